// The helpers that run fixtures: a run past its time fails in its time and
// leaves none of the processes it started behind.
#include "tests/TestProcess.h"
#include "tests/save/SavingRunUtil.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <signal.h>

namespace {

// True once pid has ended: gone, or dead and not yet reaped by its new parent.
bool Ended(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return true;
    const QByteArray stat = f.readAll();
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0 || close + 2 >= stat.size()) return true;
    const char state = stat[close + 2];
    return state == 'Z' || state == 'X';
}

}  // namespace

TEST(TestProcess, AStuckFixtureEndsWithEveryChild)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pids = dir.filePath(QStringLiteral("pids"));
    // Stuck as a fixture whose search never ends: a Python loop spinning and
    // a sleeping child, which the shell waits for.
    const QString script = dir.filePath(QStringLiteral("stuck.sh"));
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("python3 -c 'while True: pass' &\necho $! >>\"$1\"\nsleep 600 &\necho $! >>\"$1\"\n"
                "echo $$ >>\"$1\"\nwait\n");
    }
    const int limitMs = 3000;
    const struct {
        const char* what;
        std::function<int()> run;
    } runs[] = {
        {"Spawn",
         [&] {
             return Spawn("bash", {script, pids}, QString(), QStringList(), QString(), limitMs);
         }},
        {"Exec",
         [&] {
             return Exec("bash", {script, pids}, limitMs).Status;
         }},
        {"RunInUtc",
         [&] {
             return RunInUtc("bash", {script, pids}, limitMs).Status;
         }},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.what);
        QFile::remove(pids);
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(r.run(), -1);
        EXPECT_LT(timer.elapsed(), limitMs + 10000);
        QFile f(pids);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        std::vector<pid_t> started;
        for (const QByteArray& l : lines)
            if (l.toInt() > 0) started.push_back(pid_t(l.toInt()));
        ASSERT_EQ(started.size(), 3u) << "the script did not start its children in time";
        for (pid_t pid : started) {
            for (int i = 0; i < 100 && !Ended(pid); ++i) QThread::msleep(50);
            EXPECT_TRUE(Ended(pid)) << "process " << pid << " outlived the run";
            if (!Ended(pid)) ::kill(pid, SIGKILL);
        }
    }
}
