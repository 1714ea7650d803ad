// An unreadable sector inside a file, served by a FUSE file system that
// fails it with EIO: the file is saved at its full length with zeros there,
// kept, logged and not counted, and kvscan --extract ends with status 1.
#include "tests/TestProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

// Builds a small FAT16 image holding one patterned file, has a helper program serve that image
// through FUSE with one sector of the file failing, and runs kvscan on the served copy. The checks
// then compare exit status, log, listing and saved bytes with the pattern. It skips where
// /dev/fuse, mcopy or the mount is not available.
TEST(SaverReadError, FileWithABadSectorIsKeptWithZeros)
{
    const int probe = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (probe < 0) GTEST_SKIP() << "/dev/fuse cannot be opened";
    ::close(probe);
    if (QStandardPaths::findExecutable(QStringLiteral("mcopy")).isEmpty()) GTEST_SKIP() << "mtools missing";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString backing = dir.filePath(QStringLiteral("fat.img")), file = dir.filePath(QStringLiteral("P.JPG"));
    QByteArray data;
    // The i / 256 term makes each 256-byte block differ from the others; i * 31 alone would repeat
    // every 256 bytes and hide a misplaced sector.
    for (int i = 0; i < 20000; ++i) data.append(char((i * 31 + i / 256) & 0xFF));
    data.replace(0, 3, QByteArray("\xFF\xD8\xFF", 3));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    f.close();
    QFile img(backing);
    ASSERT_TRUE(img.open(QIODevice::WriteOnly));
    img.resize(16 << 20);
    img.close();
    ASSERT_EQ(Exec(QStringLiteral("/usr/sbin/mkfs.vfat"), {"-F", "16", backing}).Status, 0);
    ASSERT_EQ(Exec(QStringLiteral("env"), {"MTOOLS_SKIP_CHECK=1", "mcopy", "-i", backing, file, "::/P.JPG"}).Status, 0);
    // The file's third sector fails.
    const qsizetype at = ReadAll(backing).indexOf(data.left(4096));
    // -1 would mean the data is not in one piece in the image, and the sector computed from it
    // would be meaningless.
    ASSERT_GT(at, 0);
    const qint64 bad = at / 512 + 2;

    const QString mount = dir.filePath(QStringLiteral("mnt"));
    ASSERT_TRUE(QDir().mkpath(mount));
    QProcess fuse;
    fuse.start(QStringLiteral(KV_FAULTY_FUSE), {backing, QString::number(bad), mount});
    if (!fuse.waitForStarted(5000)) GTEST_SKIP() << "the FUSE helper does not start";
    const QString image = mount + QStringLiteral("/image");
    // Waits up to 5 seconds (100 times 50 ms) for the mount to show its file, and gives up early
    // if the helper exits.
    for (int i = 0; i < 100 && !QFile::exists(image) && fuse.state() != QProcess::NotRunning; ++i) QThread::msleep(50);
    if (!QFile::exists(image)) GTEST_SKIP() << "FUSE cannot be mounted here";

    const QString out = dir.filePath(QStringLiteral("out"));
    const ProcessResult r = Exec(QStringLiteral(KV_KVSCAN), {"scan", "--fs", "fat", "--extract", out, image});
    // Unmounting comes before the wait, since the helper serves until then, and before the
    // temporary folder is removed.
    QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), mount});
    fuse.waitForFinished(5000);

    EXPECT_EQ(r.Status, 1) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains("P.JPG is not/partially recovered.")) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains("0 file(s) written, 1 failed")) << r.Err.toStdString();
    QByteArray want = data;
    // Bytes 1024 to 1535 are the third sector.
    want.replace(2 * 512, 512, QByteArray(512, '\0'));
    EXPECT_EQ(ReadAll(out + QStringLiteral("/P.JPG")), want);
    EXPECT_TRUE(r.Out.contains("\tP.JPG\n")) << r.Out.toStdString();
}
