// kvscan over a source served by the FUSE helper. SIGINT and SIGTERM
// during scan --extract, the source held in the middle of a file: the run
// stops as a stop does, the file being written is removed, the counts are
// said, the status is 1, and no file under its final name is short, neither
// while the run is held nor after it. A long run of bad sectors: every
// count of them says the same number.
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

// The FUSE helper serving backing with the bad sectors listed (a comma
// list), unmounted when it goes.
class FuseImage {
public:
    FuseImage(const QString& dir, const QString& backing, const QString& bad, const QStringList& env = {})
        : mount_(dir + QStringLiteral("/mnt"))
    {
        const int probe = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (probe < 0) {
            why_ = "/dev/fuse cannot be opened";
            return;
        }
        ::close(probe);
        QDir().mkpath(mount_);
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const QString& kv : env) e.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
        fuse_.setProcessEnvironment(e);
        fuse_.start(QStringLiteral(KV_FAULTY_FUSE), {backing, bad, mount_});
        if (!fuse_.waitForStarted(5000)) {
            why_ = "the FUSE helper does not start";
            return;
        }
        for (int i = 0; i < 100 && !QFile::exists(Image()) && fuse_.state() != QProcess::NotRunning; ++i)
            QThread::msleep(50);
        if (!QFile::exists(Image())) why_ = "FUSE cannot be mounted here";
    }
    ~FuseImage()
    {
        if (fuse_.state() == QProcess::NotRunning) return;
        QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), mount_});
        fuse_.waitForFinished(5000);
    }
    QString Image() const { return mount_ + QStringLiteral("/image"); }
    // Why it could not be mounted; empty when it was.
    const char* Why() const { return why_; }

private:
    QString mount_;
    QProcess fuse_;
    const char* why_ = "";
};

class KvscanStop : public ::testing::TestWithParam<int> {};

TEST_P(KvscanStop, ASignalMidFileStopsTheExtractAndLeavesNoShortFile)
{
    const int signal = GetParam();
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

    const QString hold = dir.filePath(QStringLiteral("hold")), held = dir.filePath(QStringLiteral("held")),
                  out = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    // No bad sector: one far past the image.
    FuseImage fuse(dir.path(), backing, QStringLiteral("999999999999"),
                   {QStringLiteral("KV_FAULTY_FUSE_HOLD=") + hold, QStringLiteral("KV_FAULTY_FUSE_HELD=") + held});
    if (*fuse.Why()) GTEST_SKIP() << fuse.Why();
    const QString image = fuse.Image();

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
    ASSERT_TRUE(kvscan.waitForFinished(120000));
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

// A run of 10,000 bad sectors, after which the source passes over more
// that it can read: each count of unreadable sectors says 10000, in a
// file-system scan (its free space carved) and in a raw carve.
TEST(KvscanBadRun, EveryCountOfUnreadableSectorsIsTheSame)
{
    if (QStandardPaths::findExecutable(QStringLiteral("mcopy")).isEmpty()) GTEST_SKIP() << "mtools missing";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString backing = dir.filePath(QStringLiteral("fat.img")), photo = dir.filePath(QStringLiteral("P.JPG"));
    QFile img(backing);
    ASSERT_TRUE(img.open(QIODevice::WriteOnly));
    img.resize(32 << 20);
    img.close();
    ASSERT_EQ(Exec(QStringLiteral("/usr/sbin/mkfs.vfat"), {"-F", "16", backing}).Status, 0);
    QFile f(photo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(FileData(0).left(5000));
    f.close();
    ASSERT_EQ(Exec(QStringLiteral("env"), {"MTOOLS_SKIP_CHECK=1", "mcopy", "-i", backing, photo, "::/P.JPG"}).Status,
              0);
    QStringList bad;
    for (int s = 20000; s < 30000; ++s) bad << QString::number(s);
    FuseImage fuse(dir.path(), backing, bad.join(QLatin1Char(',')));
    if (*fuse.Why()) GTEST_SKIP() << fuse.Why();
    for (const char* fs : {"fat", "raw"}) {
        SCOPED_TRACE(fs);
        const ProcessResult r = Exec(QStringLiteral(KV_KVSCAN), {"scan", "--fs", fs, fuse.Image()});
        EXPECT_EQ(r.Status, 1) << r.Err.constData();
        int counts = 0;
        for (const QByteArray& line : r.Err.split('\n')) {
            const qsizetype at = line.indexOf(" unreadable sector(s)");
            if (at < 0) continue;
            ++counts;
            qsizetype from = at;
            while (from > 0 && line[from - 1] >= '0' && line[from - 1] <= '9') --from;
            EXPECT_EQ(line.mid(from, at - from), QByteArray("10000")) << line.constData();
        }
        EXPECT_GE(counts, 1) << r.Err.constData();
        EXPECT_TRUE(r.Err.contains("read as zeros: 20000-29999\n")) << r.Err.constData();
    }
}

}  // namespace
