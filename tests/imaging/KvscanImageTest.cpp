// kvscan image: the source records it builds (an image file as a fixed
// disk, a volume row, a block device's enumerated record), its range
// options, what it prints and its exit status.
#include "ImagingTestSupport.h"
#include "tests/TestProcess.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

using namespace imagetest;

namespace {

// Runs the program under test with the image subcommand put in front, so the tests pass just the
// options, the source and the output path.
ProcessResult Kvscan(const QStringList& args)
{
    return Exec(QStringLiteral(KV_KVSCAN), QStringList{QStringLiteral("image")} + args);
}

// GoogleTest builds a new fixture object for each test, so a test starts with its own folder, disk
// file and expected bytes, and no output of one test can collide with that of another.
class KvscanImage : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        disk_ = dir_.filePath(QStringLiteral("card.img"));
        // Two MBR partitions on 8 MiB of known bytes.
        data_.resize(8 << 20);
        for (qsizetype i = 0; i < data_.size(); ++i) data_[i] = char(PatternByte(uint64_t(i)));
        QFile f(disk_);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data_);
        f.close();
        // Without sfdisk the disk keeps its plain pattern bytes and partitioned_ stays false.
        // Tests that need no partition table still run, because data_ matches the file either way.
        if (QStandardPaths::findExecutable(QStringLiteral("sfdisk")).isEmpty()) return;
        QProcess p;
        p.start(QStringLiteral("sfdisk"), {QStringLiteral("-q"), disk_});
        p.waitForStarted();
        // Starts and sizes are in 512-byte sectors: the first partition covers 2048 to 6143 and
        // the second 8192 to 12287, both inside the disk's 16384 sectors.
        p.write("label: dos\nstart=2048, size=4096, type=c\nstart=8192, size=4096, type=7\n");
        // sfdisk reads its script up to end of input, so without this it would go on waiting and
        // waitForFinished would time out.
        p.closeWriteChannel();
        p.waitForFinished();
        partitioned_ = p.exitCode() == 0;
        // sfdisk has written its table into the disk file, so the expected bytes are read back;
        // the pattern alone would no longer match a whole-file copy.
        data_ = FileBytes(disk_);
    }
    QString Out(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir_;
    QString disk_;
    QByteArray data_;
    bool partitioned_ = false;
};

}  // namespace

TEST_F(KvscanImage, WholeFileAndRanges)
{
    // From and Bytes give the expected slice of the disk in bytes. The last two cases check the
    // end of the disk: a start of 16000 without a count runs on for 384 sectors, and a count of 99
    // from 16380 is cut to the 4 sectors left.
    struct Case {
        QStringList Args;
        qsizetype From, Bytes;
    } cases[] = {
        {{}, 0, 8 << 20},
        {{QStringLiteral("--start"), QStringLiteral("100"), QStringLiteral("--count"), QStringLiteral("50")},
         100 * 512,
         50 * 512},
        {{QStringLiteral("--start"), QStringLiteral("16000")}, 16000 * 512, (16384 - 16000) * 512},
        {{QStringLiteral("--start"), QStringLiteral("16380"), QStringLiteral("--count"), QStringLiteral("99")},
         16380 * 512,
         4 * 512},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args.join(QLatin1Char(' ')).toStdString());
        // Each case needs a fresh name, since the command refuses to write over an existing image.
        const QString out = Out("out") + QString::number(i++) + QStringLiteral(".dmg");
        ProcessResult r = Kvscan(c.Args + QStringList{disk_, out});
        ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
        EXPECT_TRUE(r.Err.contains("MB/s")) << r.Err.toStdString();
        const QByteArray img = FileBytes(out);
        // The trailer data follows the copied sectors, so 50 sectors give 25600 + 516 = 26116
        // bytes.
        ASSERT_EQ(img.size(), c.Bytes + 516);
        EXPECT_TRUE(img.left(c.Bytes) == data_.mid(c.From, c.Bytes));
        auto tr = TrailerOf(img);
        ASSERT_TRUE(tr);
        EXPECT_EQ(tr->MediaKind, 5u);  // an image file is a fixed disk
        // The count is that of the sectors copied, not of the whole source: 50 for the second
        // case, not 16384.
        EXPECT_EQ(tr->SectorCount, uint64_t(c.Bytes / 512));
        EXPECT_EQ(tr->GetSourceName(), QStringLiteral("card.img"));
    }
}

TEST_F(KvscanImage, VolumeRow)
{
    if (!partitioned_) GTEST_SKIP() << "sfdisk is missing";
    const QString out = Out("volume.dmg");
    ProcessResult r = Kvscan({QStringLiteral("--volume"), QStringLiteral("2"), QStringLiteral("--start"),
                              QStringLiteral("8"), QStringLiteral("--count"), QStringLiteral("16"), disk_, out});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    const QByteArray img = FileBytes(out);
    ASSERT_EQ(img.size(), 16 * 512 + 516);
    // With --volume, --start counts from the volume's first sector: 8192 + 8 = 8200, which is byte
    // 4198400 of the disk.
    EXPECT_TRUE(img.left(16 * 512) == data_.mid((8192 + 8) * 512, 16 * 512));
    auto tr = TrailerOf(img);
    ASSERT_TRUE(tr);
    EXPECT_EQ(tr->MediaKind, 7u);
    // The partition holds pattern bytes and no file system, so its contents could not supply this
    // value.
    EXPECT_EQ(tr->FileSystemType, kFsNtfs);  // from the partition type
    // The table has two partitions. Row 3 is a valid number that finds nothing, hence 1, whereas
    // row 0 is refused as an argument with 2.
    EXPECT_EQ(Kvscan({QStringLiteral("--volume"), QStringLiteral("3"), disk_, Out("none.dmg")}).Status, 1);
}

TEST_F(KvscanImage, ExitStatus)
{
    // Status 2 stands for a command line that cannot be accepted, 1 for a well-formed request that
    // cannot be carried out. A start of 16384 is one past the last sector, 16383.
    struct Case {
        QStringList Args;
        int Status;
    } cases[] = {
        {{disk_}, 2},
        {{QStringLiteral("--volume"), QStringLiteral("0"), disk_, Out("a.dmg")}, 2},
        {{QStringLiteral("--count"), disk_, Out("a.dmg")}, 2},
        {{QStringLiteral("--bogus"), disk_, Out("a.dmg")}, 2},
        {{Out("missing.img"), Out("a.dmg")}, 1},
        {{disk_, Out("no/such/folder/a.dmg")}, 1},
        // Nothing to copy is said, and no image is made.
        {{QStringLiteral("--count"), QStringLiteral("0"), disk_, Out("none.dmg")}, 1},
        {{QStringLiteral("--start"), QStringLiteral("16384"), disk_, Out("none.dmg")}, 1},
    };
    for (const Case& c : cases) {
        ProcessResult r = Kvscan(c.Args);
        EXPECT_EQ(r.Status, c.Status) << c.Args.join(QLatin1Char(' ')).toStdString() << "\n" << r.Err.toStdString();
    }
    // An existing image is not overwritten.
    const QString out = Out("twice.dmg");
    ASSERT_EQ(Kvscan({QStringLiteral("--count"), QStringLiteral("4"), disk_, out}).Status, 0);
    const QByteArray first = FileBytes(out);
    // The second run asks for 8 sectors instead of 4, so a rewrite would change the file's length
    // and show in the comparison below.
    EXPECT_EQ(Kvscan({QStringLiteral("--count"), QStringLiteral("8"), disk_, out}).Status, 1);
    EXPECT_EQ(FileBytes(out), first);
}

TEST_F(KvscanImage, BlockDeviceRecordAndUnreadableSectors)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    if (QStringLiteral(KV_FAULTY_FUSE).isEmpty()) GTEST_SKIP() << "no FUSE server built";
    // Opened just to learn whether FUSE can be used here; the descriptor is closed at once.
    int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) GTEST_SKIP() << "/dev/fuse cannot be opened";
    ::close(fd);
    const QString mnt = Out("mnt");
    QDir().mkpath(mnt);
    QProcess fuse;
    fuse.start(QStringLiteral(KV_FAULTY_FUSE), {disk_, QStringLiteral("7,9000"), mnt});
    const QString image = mnt + QStringLiteral("/image");
    // The server mounts in its own time, so this polls for the served file for about 5 seconds
    // (100 waits of 50 ms) and stops early if the server exits.
    for (int i = 0; i < 100 && !QFile::exists(image) && fuse.state() != QProcess::NotRunning; ++i) QThread::msleep(50);
    if (!QFile::exists(image)) GTEST_SKIP() << "FUSE cannot be mounted here";
    // -f picks a free loop device and --show prints its path, which is read from the output below
    // without its newline. -r attaches it read-only.
    ProcessResult attach =
        Exec(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), QStringLiteral("-r"), image});
    const QString device = QString::fromUtf8(attach.Out).trimmed();
    if (attach.Status == 0) {
        const QString out = Out("device.dmg");
        ProcessResult r = Kvscan({device, out});
        // Every readable sector is copied, but the image is not whole: status 1.
        EXPECT_EQ(r.Status, 1) << r.Err.toStdString();
        EXPECT_TRUE(r.Err.contains("sector 7 cannot be read")) << r.Err.toStdString();
        EXPECT_TRUE(r.Err.contains("sector 9000 cannot be read")) << r.Err.toStdString();
        // An unreadable sector is filled with zeros in its place, so what follows keeps its
        // offset: sector 7 is bytes 3584 to 4095 of the image.
        QByteArray want = data_;
        want.replace(7 * 512, 512, QByteArray(512, '\0'));
        want.replace(9000 * 512, 512, QByteArray(512, '\0'));
        const QByteArray img = FileBytes(out);
        EXPECT_TRUE(img.left(want.size()) == want);
        auto tr = TrailerOf(img);
        ASSERT_TRUE(tr);
        // The enumerated record of a loop device names its backing file.
        EXPECT_EQ(tr->GetSourceName(), QStringLiteral("image"));
        EXPECT_EQ(tr->MediaKind, 5u);
        // The loop device holds the served file open, so it is detached before the unmount, which
        // would otherwise find the mount busy.
        Exec(QStringLiteral("losetup"), {QStringLiteral("-d"), device});
    }
    Exec(QStringLiteral("fusermount3"), {QStringLiteral("-u"), mnt});
    fuse.terminate();
    fuse.waitForFinished(5000);
}
