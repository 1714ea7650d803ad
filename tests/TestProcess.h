#pragma once
// Running a program or a fixture script from a test, and reading a file whole.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <vector>

struct ProcessResult {
    int Status = -1;  // -1: did not finish in time, or crashed
    QByteArray Out, Err;
};

inline ProcessResult Exec(const QString& program, const QStringList& args, int timeoutMs = 120000)
{
    QProcess p;
    p.start(program, args);
    ProcessResult r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.Status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = p.readAllStandardOutput();
    r.Err = p.readAllStandardError();
    return r;
}

inline QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs tests/fixtures/<script> once into a temporary folder of its own, kept
// until the test binary exits. Empty when the script failed. Callers keep the
// answer in a static, so each script runs once per binary.
inline QString RunFixtureScript(const QString& script, int timeoutMs)
{
    static std::vector<QTemporaryDir*> dirs;
    if (dirs.empty()) std::atexit([] {
            for (QTemporaryDir* d : dirs) delete d;
        });
    auto* dir = new QTemporaryDir();
    dirs.push_back(dir);
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("bash"),
            {qEnvironmentVariable("KV_SOURCE_DIR") + QStringLiteral("/tests/fixtures/") + script, dir->path()});
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(script), p.readAllStandardOutput().constData());
        return {};
    }
    return dir->path();
}
