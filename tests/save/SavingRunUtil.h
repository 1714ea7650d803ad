#pragma once
// What the saving-run tests share: the fixture scripts, a tool run in UTC
// (local stamps then read back as written) and the files below a folder.

#include "tests/TestProcess.h"

#include <QDir>
#include <QDirIterator>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

inline QString SavingFixtures() { return qEnvironmentVariable("KV_SOURCE_DIR") + QStringLiteral("/tests/fixtures"); }

inline ProcessResult RunInUtc(const QString& program, const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    ProcessResult r;
    if (!p.waitForFinished(600000)) return r;
    r.Status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = p.readAllStandardOutput();
    r.Err = p.readAllStandardError();
    return r;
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
