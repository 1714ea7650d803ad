// SIGINT and SIGTERM during kvscan scan --extract, with the source held by
// a FUSE file system in the middle of a file: the run stops as a stop does,
// the file being written is removed, the counts are said, the status is 1,
// and no file under its final name is short, neither while the run is held
// nor after it.
#include "tests/TestProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

constexpr int kFiles = 24;
constexpr int kFileBytes = 3 << 20;

QByteArray FileData(int n)
{
    QByteArray data(kFileBytes, '\0');
    uint32_t x = 0x9E3779B9u * uint32_t(n + 1);
    for (char& c : data) {
        x = x * 1664525u + 1013904223u;
        c = char(x >> 24);
    }
    data.replace(0, 3, QByteArray("\xFF\xD8\xFF", 3));
    return data;
}

QString FileName(int n) { return QStringLiteral("IMG_%1.JPG").arg(n, 4, 10, QLatin1Char('0')); }

// Waits until a name for which match holds is made in dir (by inotify), or
// one is there already; false after timeoutMs.
template <typename Match>
bool WaitForName(const QString& dir, Match match, int timeoutMs)
{
    const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd < 0) return false;
    const int watch = inotify_add_watch(fd, QFile::encodeName(dir).constData(), IN_CREATE | IN_MOVED_TO);
    bool seen = false;
    for (const QString& n : QDir(dir).entryList(QDir::Files | QDir::Hidden)) seen = seen || match(n);
    for (int waited = 0; !seen && watch >= 0 && waited < timeoutMs; waited += 100) {
        struct pollfd p = {fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        alignas(struct inotify_event) char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const struct inotify_event*>(buf + at);
            if (e->len && match(QFile::decodeName(e->name))) seen = true;
            at += ssize_t(sizeof *e + e->len);
        }
    }
    ::close(fd);
    return seen;
}

bool IsPart(const QString& name) { return name.startsWith(QLatin1Char('.')) && name.contains("kvpart-"); }

// The final names in out whose bytes are not the file's whole.
QStringList ShortFiles(const QString& out)
{
    QStringList bad;
    for (const QString& n : QDir(out).entryList(QDir::Files)) {
        bool number = false;
        const int i = n.mid(4, 4).toInt(&number);
        if (!number || ReadAll(out + QLatin1Char('/') + n) != FileData(i)) bad << n;
    }
    return bad;
}

QStringList Parts(const QString& out)
{
    QStringList parts;
    for (const QString& n : QDir(out).entryList(QDir::Files | QDir::Hidden))
        if (IsPart(n)) parts << n;
    return parts;
}

class KvscanStop : public ::testing::TestWithParam<int> {};

TEST_P(KvscanStop, ASignalMidFileStopsTheExtractAndLeavesNoShortFile)
{
    const int signal = GetParam();
    const int probe = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (probe < 0) GTEST_SKIP() << "/dev/fuse cannot be opened";
    ::close(probe);
    if (QStandardPaths::findExecutable(QStringLiteral("mcopy")).isEmpty()) GTEST_SKIP() << "mtools missing";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString backing = dir.filePath(QStringLiteral("fat.img"));
    QFile img(backing);
    ASSERT_TRUE(img.open(QIODevice::WriteOnly));
    img.resize(qint64(kFiles) * kFileBytes + (12 << 20));
    img.close();
    ASSERT_EQ(Exec(QStringLiteral("/usr/sbin/mkfs.vfat"), {"-F", "32", backing}).Status, 0);
    QStringList copyArgs{"MTOOLS_SKIP_CHECK=1", "mcopy", "-i", backing};
    for (int i = 0; i < kFiles; ++i) {
        const QString path = dir.filePath(FileName(i));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(FileData(i));
        f.close();
        copyArgs << path;
    }
    copyArgs << "::/";
    ASSERT_EQ(Exec(QStringLiteral("env"), copyArgs).Status, 0);

    const QString mount = dir.filePath(QStringLiteral("mnt")), hold = dir.filePath(QStringLiteral("hold")),
                  held = dir.filePath(QStringLiteral("held")), out = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(mount));
    ASSERT_TRUE(QDir().mkpath(out));
    QProcess fuse;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KV_FAULTY_FUSE_HOLD"), hold);
    env.insert(QStringLiteral("KV_FAULTY_FUSE_HELD"), held);
    fuse.setProcessEnvironment(env);
    // No bad sector: one far past the image.
    fuse.start(QStringLiteral(KV_FAULTY_FUSE), {backing, QStringLiteral("999999999999"), mount});
    if (!fuse.waitForStarted(5000)) GTEST_SKIP() << "the FUSE helper does not start";
    const QString image = mount + QStringLiteral("/image");
    for (int i = 0; i < 100 && !QFile::exists(image) && fuse.state() != QProcess::NotRunning; ++i) QThread::msleep(50);
    if (!QFile::exists(image)) GTEST_SKIP() << "FUSE cannot be mounted here";

    QProcess kvscan;
    kvscan.start(QStringLiteral(KV_KVSCAN), {"scan", "--fs", "fat", "--extract", out, image});
    ASSERT_TRUE(kvscan.waitForStarted(5000));
    // The scan is over once the first file is being written; then the
    // source holds its next read, in the middle of some file.
    const bool writing = WaitForName(out, IsPart, 120000);
    QFile holdFile(hold);
    EXPECT_TRUE(holdFile.open(QIODevice::WriteOnly));
    holdFile.close();
    const bool isHeld = writing && WaitForName(
                                       dir.path(), [](const QString& n) { return n == QLatin1String("held"); }, 60000);
    EXPECT_TRUE(isHeld) << "the extract was not held";
    if (isHeld) {
        // Held mid-file: it is there under its hidden name alone.
        EXPECT_EQ(Parts(out).size(), 1) << Parts(out).join(',').toStdString();
        EXPECT_TRUE(ShortFiles(out).isEmpty()) << ShortFiles(out).join(',').toStdString();
    }
    ::kill(pid_t(kvscan.processId()), signal);
    QFile::remove(hold);
    const bool ended = kvscan.waitForFinished(120000);
    QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), mount});
    fuse.waitForFinished(5000);
    ASSERT_TRUE(ended);
    const QByteArray err = kvscan.readAllStandardError();
    EXPECT_EQ(kvscan.exitStatus(), QProcess::NormalExit) << err.constData();
    EXPECT_EQ(kvscan.exitCode(), 1) << err.constData();
    const QStringList saved = QDir(out).entryList(QDir::Files);
    EXPECT_LT(saved.size(), kFiles);
    EXPECT_TRUE(ShortFiles(out).isEmpty()) << ShortFiles(out).join(',').toStdString();
    EXPECT_TRUE(Parts(out).isEmpty()) << Parts(out).join(',').toStdString();
    const QByteArray name = signal == SIGINT ? "SIGINT" : "SIGTERM";
    EXPECT_TRUE(
        err.contains(QStringLiteral("kvscan: %1 file(s) written, 0 failed, 0 skipped\n").arg(saved.size()).toUtf8()))
        << err.constData();
    EXPECT_TRUE(err.contains("kvscan: --extract stopped by " + name + ": " +
                             QByteArray::number(kFiles - int(saved.size())) + " file(s) not saved"))
        << err.constData();
    EXPECT_TRUE(err.contains("kvscan: stopped by " + name + " before the end of the run")) << err.constData();
}

INSTANTIATE_TEST_SUITE_P(Signals, KvscanStop, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return std::string(i.param == SIGINT ? "Sigint" : "Sigterm");
                         });

}  // namespace
