#pragma once
// Running a program or a fixture script from a test, and reading a file whole.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

struct ProcessResult {
    int Status = -1;  // -1: did not finish in time, or crashed
    QByteArray Out, Err;
};

// Runs program to its end through posix_spawn, not fork: after a fork of a
// test process ThreadSanitizer loses the order its mutexes give and reports
// races that are not there. Its output goes into outFile (discarded without
// one) and its errors into errFile (the test's own without one); env entries
// ("NAME=value") are added to the test's environment. The exit status; -1
// when it could not run, did not exit, or ran past timeoutMs. It runs in a
// process group of its own, all of which is killed past the time: a stuck
// fixture's children (a Python loop, a FUSE server) end with it.
inline int Spawn(const QString& program, const QStringList& args, const QString& outFile = QString(),
                 const QStringList& env = QStringList(), const QString& errFile = QString(), int timeoutMs = -1)
{
    std::vector<std::string> argText{program.toStdString()}, envText;
    for (const QString& a : args) argText.push_back(a.toStdString());
    for (const QString& e : env) envText.push_back(e.toStdString());
    std::vector<char*> argv, envp;
    for (std::string& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : envText) envp.push_back(e.data());
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string out = outFile.isEmpty() ? std::string("/dev/null") : outFile.toStdString();
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string err = errFile.toStdString();
    if (!err.empty()) posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return -1;
    int status = 0;
    for (int waited = 0;;) {
        const pid_t r = waitpid(pid, &status, timeoutMs < 0 ? 0 : WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) return -1;
        if (r == 0) {
            if (waited >= timeoutMs) {
                kill(-pid, SIGKILL);
                while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
                return -1;
            }
            usleep(5000);
            waited += 5;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The bound is for a process that hangs; fixtures made on a busy machine take minutes.
inline ProcessResult Exec(const QString& program, const QStringList& args, int timeoutMs = 600000,
                          const QStringList& env = QStringList())
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out")), err = dir.filePath(QStringLiteral("err"));
    ProcessResult r;
    r.Status = Spawn(program, args, out, env, err, timeoutMs);
    QFile o(out), e(err);
    if (o.open(QIODevice::ReadOnly)) r.Out = o.readAll();
    if (e.open(QIODevice::ReadOnly)) r.Err = e.readAll();
    return r;
}

inline QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file below root by its path under root, with its bytes.
inline std::map<QString, QByteArray> FilesBelow(const QString& root)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[path.mid(root.size() + 1)] = ReadAll(path);
    }
    return files;
}

// Runs tests/fixtures/<script> once into a temporary folder of its own, kept
// until the test binary exits. Empty when the script failed. Callers keep the
// answer in a static, so each script runs once per binary.
inline QString RunFixtureScript(const QString& script, int timeoutMs)
{
    static std::vector<QTemporaryDir*> dirs;
    if (dirs.empty())
        std::atexit([] {
            for (QTemporaryDir* d : dirs) delete d;
        });
    auto* dir = new QTemporaryDir();
    dirs.push_back(dir);
    const QString log = dir->path() + QStringLiteral(".log");  // beside the folder, not in it
    const int status =
        Spawn(QStringLiteral("bash"),
              {qEnvironmentVariable("KV_SOURCE_DIR") + QStringLiteral("/tests/fixtures/") + script, dir->path()}, log,
              QStringList(), QString(), timeoutMs);
    if (status != 0) {
        QFile f(log);
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(script),
                     f.open(QIODevice::ReadOnly) ? f.readAll().constData() : "");
        return {};
    }
    QFile::remove(log);
    return dir->path();
}
