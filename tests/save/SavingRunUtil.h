#pragma once
// What the saving-run tests share: the fixture scripts, a tool run in UTC
// (local stamps then read back as written) and the files below a folder.

#include "tests/TestProcess.h"

#include <QDir>
#include <QDirIterator>
#include <QString>
#include <QStringList>

inline QString SavingFixtures() { return qEnvironmentVariable("KV_SOURCE_DIR") + QStringLiteral("/tests/fixtures"); }

// Past its time the run's whole process group is killed (see Spawn).
inline ProcessResult RunInUtc(const QString& program, const QStringList& args, int timeoutMs = 600000)
{
    return Exec(program, args, timeoutMs, {QStringLiteral("TZ=UTC")});
}

// Paths relative to dir, sorted; hidden files included.
inline QStringList FilesUnder(const QString& dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) files << QDir(dir).relativeFilePath(it.next());
    files.sort();
    return files;
}
