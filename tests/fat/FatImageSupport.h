#pragma once
// What the tests over FAT images made by a fixture script share: the script
// run once for a suite, and the FAT reader over a whole image.

#include "app/shared/GlobalApp.h"
#include "fs/fat/FatListing.h"
#include "tests/TestProcess.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Makes *dir and runs the fixture script (its full path) into it; use under
// ASSERT_NO_FATAL_FAILURE.
inline void MakeFixtureImages(const char* script, QTemporaryDir** dir)
{
    *dir = new QTemporaryDir();
    const ProcessResult r = Exec(QStringLiteral("bash"), {QString::fromLocal8Bit(script), (*dir)->path()});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
}

// Every 512-byte sector of the image, with the loaded header records.
inline FatListing ListWholeFatImage(const QString& path)
{
    return ListFatVolume(path, 0, uint64_t(QFile(path).size()) / 512, GlobalApp::ActiveHeaderRecords);
}
