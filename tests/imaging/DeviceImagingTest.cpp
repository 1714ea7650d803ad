// As root: images of loop devices, of real read errors served by a FUSE
// server (directly and through a read-only loop device, compared with
// ddrescue), of a destination that fills up, and the direct reads of a
// block device. Skipped without root, loop devices or FUSE.
#include "ImagingTestSupport.h"
#include "tests/TestProcess.h"

#include "devices/DriveList.h"
#include "devices/DriveLoading.h"
#include "devices/MediaEnumeration.h"
#include "platform/SourceHandle.h"
#include "platform/SystemRoot.h"

#include <QDir>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

using namespace imagetest;

namespace {

// A loop device for the length of one test.
class Loop {
public:
    // Extra options go before the file because losetup takes the file as its last operand. A
    // failed attach is not reported here: Device() stays empty, and the test decides whether to
    // skip or to go on without the loop.
    Loop(const QString& file, const QStringList& extra)
    {
        ProcessResult r = Exec(QStringLiteral("losetup"),
                               QStringList{QStringLiteral("-f"), QStringLiteral("--show")} + extra + QStringList{file});
        // With --show, losetup prints the chosen device path and a newline. The newline has to go,
        // or the path would match no record and open nothing.
        if (r.Status == 0) device_ = QString::fromUtf8(r.Out).trimmed();
    }
    // Detaches only what was attached. Where a FaultyMount is declared before the Loop, the Loop
    // is destroyed first, so the device lets go of the mounted image before the unmount.
    ~Loop()
    {
        if (!device_.isEmpty()) Exec(QStringLiteral("losetup"), {QStringLiteral("-d"), device_});
    }
    const QString& Device() const { return device_; }

private:
    QString device_;
};

// kv_faulty_fuse serving backing as <mount>/image with the listed sectors failing.
class FaultyMount {
public:
    // sectors is a comma-separated list of 512-byte sector numbers. Nothing is thrown on failure,
    // so a test has to ask Mounted() before it uses Image().
    FaultyMount(const QString& backing, const QString& sectors, const QString& mount) : mount_(mount)
    {
        QDir().mkpath(mount);
        fuse_.start(QStringLiteral(KV_FAULTY_FUSE), {backing, sectors, mount});
        if (!fuse_.waitForStarted(5000)) return;
        // The process has started before its file system is there, so this polls for the image: up
        // to 100 waits of 50 ms, about five seconds, cut short if the server exits.
        for (int i = 0; i < 100 && !QFile::exists(Image()); ++i) {
            if (fuse_.state() == QProcess::NotRunning) break;
            QThread::msleep(50);
        }
        // The loop above also ends on a timeout or a dead server, so the image's presence is
        // checked once more rather than taken for granted.
        mounted_ = QFile::exists(Image());
    }
    // Unmounting comes first, since it lets the server end by itself. A server still running gets
    // a terminate and then a kill. kill() does not wait, so the last wait collects the process
    // before QProcess is destroyed.
    ~FaultyMount()
    {
        if (mounted_) Exec(QStringLiteral("fusermount3"), {QStringLiteral("-u"), mount_});
        if (fuse_.state() != QProcess::NotRunning) {
            fuse_.terminate();
            if (!fuse_.waitForFinished(5000)) fuse_.kill();
            fuse_.waitForFinished(5000);
        }
    }
    bool Mounted() const { return mounted_; }
    QString Image() const { return mount_ + QStringLiteral("/image"); }

private:
    QString mount_;
    QProcess fuse_;
    bool mounted_ = false;
};

// The seed is fixed, so each run sees the same bytes, and random content makes a shifted or zeroed
// sector show up in a comparison. Only whole 32-bit words are filled: with n not a multiple of 4,
// the last bytes stay zero.
QByteArray RandomBytes(qsizetype n)
{
    QByteArray b(n, '\0');
    QRandomGenerator gen(20261214);
    gen.fillRange(reinterpret_cast<quint32*>(b.data()), n / 4);
    return b;
}

// Replaces an existing file. A short write counts as failure, and f closes on return, so losetup
// or the FUSE server finds the file complete.
bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The bad 512-byte sectors of a ddrescue map file.
std::vector<uint64_t> DdrescueBadSectors(const QString& map)
{
    std::vector<uint64_t> out;
    const QStringList lines = QString::fromUtf8(FileBytes(map)).split(QLatin1Char('\n'));
    bool statusSeen = false;
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1Char('#')) || line.trimmed().isEmpty()) continue;
        if (!statusSeen) {  // the first data line is the current position and status
            statusSeen = true;
            continue;
        }
        const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // A map line holds position, size and status, and "-" is ddrescue's status for bad
        // sectors. Areas with other statuses are passed over.
        if (f.size() < 3 || f[2] != QLatin1String("-")) continue;
        // Both numbers are hexadecimal byte counts. "0xC800 0x200 -" is byte 51,200 for 512 bytes,
        // so the loop runs from 100 to below 101 and adds sector 100 alone.
        const uint64_t pos = f[0].toULongLong(nullptr, 16), size = f[1].toULongLong(nullptr, 16);
        for (uint64_t s = pos / 512; s < (pos + size) / 512; ++s) out.push_back(s);
    }
    return out;
}

// The drive list and the source cache are shared by the whole process, so the fixture empties them
// around the tests to keep one test's records and handles from reaching the next.
class DeviceImaging : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here keeps the test body from running, but GoogleTest still calls TearDown, which
        // must therefore cope with a setup that stopped early.
        if (geteuid() != 0) GTEST_SKIP() << "needs root";
        ASSERT_TRUE(dir_.isValid());
        SystemRoot::Set("/");
        FreeDriveList();
    }
    void TearDown() override
    {
        FreeDriveList();
        SourceCache::Instance().Clear();
    }
    QString Path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

    // The media enumeration's record of a device.
    static std::optional<DriveRecord> EnumeratedRecord(const QString& device)
    {
        // Starting from an empty list means that a match below can only come from this
        // enumeration. No match gives an empty optional.
        FreeDriveList();
        EnumeratePhysicalMedia(*CurrentDrives());
        std::optional<DriveRecord> out;
        // The record is copied out, because the list it stands in is freed before the function
        // returns.
        for (DriveRecord* r = CurrentDrives()->Head(); r; r = r->Next)
            if (r->GetDevicePath() == device) out = *r;
        FreeDriveList();
        return out;
    }
    // Removed with the fixture, after the locals of the test body. Loops and mounts that use files
    // in it are gone by then.
    QTemporaryDir dir_;
};

}  // namespace

TEST_F(DeviceImaging, LoopDeviceIsImagedWithItsTrailer)
{
    if (!QFile::exists(QStringLiteral("/dev/loop-control"))) GTEST_SKIP() << "no loop devices";
    // 64 MiB is 131,072 sectors of 512 bytes, the count handed to RunImage and expected in the
    // first eight bytes of the trailer.
    const QByteArray data = RandomBytes(64 << 20);
    ASSERT_TRUE(WriteFile(Path("disk.img"), data));
    Loop loop(Path("disk.img"), {});
    if (loop.Device().isEmpty()) GTEST_SKIP() << "losetup could not attach the image";
    std::optional<DriveRecord> disk = EnumeratedRecord(loop.Device());
    ASSERT_TRUE(disk);
    ASSERT_EQ(disk->SectorSize, 512u);
    disk->FileSystemType = kFsNtfs;
    disk->SetName(QString(70, QLatin1Char('n')));  // longer than the trailer keeps

    // The same loop device is imaged in each case. Only the record's flags change, so a different
    // Kind can come from nothing but those flags.
    struct Case {
        const char* Name;
        uint8_t Removable, Ipod;
        uint32_t Volume;
        uint32_t Kind;
    } cases[] = {
        {"fixed disk", 0, 0, 0, 5},     {"removable disk", 1, 0, 0, 8}, {"volume", 0, 0, 1, 7},
        {"removable iPod", 1, 1, 0, 9}, {"iPod volume", 1, 1, 1, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        DriveRecord src = *disk;
        src.IsRemovable = c.Removable;
        src.IsIpod = c.Ipod;
        src.IsLogicalVolume = c.Volume;
        QCreateImageThread t;
        const QString out = Path("loop.dmg");
        // Removes the image of the case before, so that the checks below can only pass on what
        // this run wrote.
        QFile::remove(out);
        RunImage(t, src, out, 0, 131072);
        ASSERT_EQ(t.LastOutcome(), QCreateImageThread::Outcome::Completed) << t.FailureReason().toStdString();
        const QByteArray img = FileBytes(out);
        ASSERT_EQ(img.size(), data.size() + 516);
        EXPECT_TRUE(img.left(data.size()) == data);
        ByteView tr(img.constData() + data.size(), 516);
        EXPECT_EQ(tr.le64(0), 131072u);
        EXPECT_EQ(tr.le32(8), c.Kind);
        EXPECT_EQ(tr.u8(12), kFsNtfs);
        // The name field runs from byte 13 to 140: 64 UTF-16 units. The 70-letter name fills it
        // whole, with no terminator, and the signature at 141 must still be intact.
        EXPECT_TRUE(tr.equals(13, src.Name.data(), 128));
        EXPECT_TRUE(tr.equals(141, "MEDIAIMAGEKESTRINVORLANEPHOTO"));
        EXPECT_TRUE(tr.equals(170, QByteArray(277, '\0').constData(), 277));
        const QString created = QStringLiteral("Mon Dec 14 2026 , 14:21:16");
        // The text has 26 units, so it takes 52 of the 64 bytes at 447. The next check wants the
        // other 12 to be zero, up to the sector size at 511.
        EXPECT_TRUE(tr.equals(447, created.utf16(), size_t(created.size()) * 2));
        EXPECT_TRUE(tr.equals(447 + created.size() * 2, QByteArray(64 - created.size() * 2, '\0').constData(),
                              size_t(64 - created.size() * 2)));
        EXPECT_EQ(tr.le32(511), 512u);
        EXPECT_EQ(tr.u8(515), 1u);
        FreeDriveList();
    }
}

// The source is addressed in 4,096-byte sectors, while the trailer counts 512-byte ones. The two
// units must not be mixed up when the sizes here are changed.
TEST_F(DeviceImaging, FourKilobyteSectorLoopDevice)
{
    if (!QFile::exists(QStringLiteral("/dev/loop-control"))) GTEST_SKIP() << "no loop devices";
    const QByteArray data = RandomBytes(64 << 20);
    ASSERT_TRUE(WriteFile(Path("disk4k.img"), data));
    Loop loop(Path("disk4k.img"), {QStringLiteral("--sector-size"), QStringLiteral("4096")});
    if (loop.Device().isEmpty()) GTEST_SKIP() << "losetup could not attach with 4,096-byte sectors";
    std::optional<DriveRecord> disk = EnumeratedRecord(loop.Device());
    ASSERT_TRUE(disk);
    ASSERT_EQ(disk->SectorSize, 4096u);
    // Through the handle the drive list opened, and by the path of a record
    // that came without one: the same bytes and trailer.
    for (bool handle : {true, false}) {
        SCOPED_TRACE(handle);
        DriveRecord src = *disk;
        // The second round sets the handle to null in the copied record, so the run has only the
        // device path to open the source by.
        src.Handle = handle ? OpenSourceHandle(loop.Device().toStdString()) : nullptr;
        if (handle) {
            ASSERT_TRUE(src.Handle);
            ASSERT_EQ(src.Handle->LogicalSectorSize(), 4096u);
        }
        QCreateImageThread t;
        const QString out = Path("loop4k.dmg");
        QFile::remove(out);
        // 64 MiB / 4,096 gives 16,384 source sectors to copy. The trailer is expected to say
        // 131,072, which is 16,384 × 8.
        RunImage(t, src, out, 0, data.size() / 4096);
        const QByteArray img = FileBytes(out);
        ASSERT_EQ(img.size(), data.size() + 516);
        EXPECT_TRUE(img.left(data.size()) == data);
        auto tr = TrailerOf(img);
        ASSERT_TRUE(tr);
        EXPECT_EQ(tr->SectorSize, 4096u);
        EXPECT_EQ(tr->SectorCount, 131072u);
        FreeDriveList();
    }
}

TEST_F(DeviceImaging, RealReadErrorsMatchDdrescue)
{
    // The device node can exist and still refuse to open, as in a container, so the test tries to
    // open it instead of looking for the file.
    int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) GTEST_SKIP() << "/dev/fuse cannot be opened";
    ::close(fd);
    const QByteArray data = RandomBytes(20000 * 512);
    ASSERT_TRUE(WriteFile(Path("backing.img"), data));
    FaultyMount mount(Path("backing.img"), QStringLiteral("100,1500"), Path("mnt"));
    if (!mount.Mounted()) GTEST_SKIP() << "FUSE cannot be mounted here";
    // If this loop cannot be attached, the test goes on with the mounted file as its only source.
    Loop loop(mount.Image(), {QStringLiteral("-r")});
    const QString ddrescue = QStandardPaths::findExecutable(QStringLiteral("ddrescue"));

    QByteArray want = data;
    // An unreadable sector must come out as 512 zero bytes in its own place, with the data after
    // it not shifted: sector 100 at byte 51,200, sector 1500 at byte 768,000.
    for (int s : {100, 1500}) want.replace(s * 512, 512, QByteArray(512, '\0'));
    QStringList sources{mount.Image()};
    if (!loop.Device().isEmpty()) sources << loop.Device();
    for (const QString& source : sources) {
        SCOPED_TRACE(source.toStdString());
        QCreateImageThread t;
        Recorder rec(t);
        const QString out = Path("faulty.dmg");
        QFile::remove(out);
        RunImage(t, DiskRecord(source), out, 0, 20000);
        ASSERT_EQ(t.LastOutcome(), QCreateImageThread::Outcome::Completed) << t.FailureReason().toStdString();
        const QByteArray img = FileBytes(out);
        ASSERT_EQ(img.size(), data.size() + 516);
        EXPECT_TRUE(img.left(data.size()) == want);
        // The list names single sectors, not the three-sector chunks they were read in. From zero,
        // sector 100 is in chunk 100 / 3 = 33 and sector 1500 in chunk 500, while the recorder
        // below counts chunks from one.
        EXPECT_EQ(t.UnreadableSectors(), (QList<uint64_t>{100, 1500}));
        // Chunks of three sectors: the bad ones are the 34th and the 501st.
        EXPECT_EQ(rec.Bad, (std::vector<uint>{34, 501}));

        if (ddrescue.isEmpty()) continue;
        const QString rescued = Path("rescued.img"), map = Path("rescued.map");
        // ddrescue resumes from a map it finds. The map of the previous source would make it take
        // the work as done, so both files go before each run.
        QFile::remove(rescued);
        QFile::remove(map);
        ProcessResult r = Exec(ddrescue, {QStringLiteral("-d"), QStringLiteral("-q"), source, rescued, map});
        if (r.Status != 0) {  // a file that takes no direct reads
            // The failed direct attempt may have left a map, which the buffered attempt would
            // otherwise resume from.
            QFile::remove(map);
            r = Exec(ddrescue, {QStringLiteral("-q"), source, rescued, map});
        }
        ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
        EXPECT_EQ(DdrescueBadSectors(map), (std::vector<uint64_t>{100, 1500}));
        // ddrescue does not write the sectors it could not read, and in a fresh output file those
        // gaps read as zeros. That is why its copy can be compared byte for byte with the
        // zero-filled image.
        EXPECT_TRUE(FileBytes(rescued) == img.left(data.size()));
    }
}

// Through the record's handle, whose reads skip ahead over a run of bad
// sectors: the run costs only its own sectors, and the good ones the skip
// passed over are read and copied.
TEST_F(DeviceImaging, ARunOfBadSectorsThroughTheHandleCostsOnlyItself)
{
    int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) GTEST_SKIP() << "/dev/fuse cannot be opened";
    ::close(fd);
    const QByteArray data = RandomBytes(20000 * 512);
    ASSERT_TRUE(WriteFile(Path("backing.img"), data));
    // 40 bad in a row, well past the run after which reads skip ahead.
    QList<uint64_t> bad;
    QStringList listed;
    for (uint64_t s = 100; s < 140; ++s) bad << s;
    // Kept in ascending order, because the comparison with UnreadableSectors() depends on order as
    // well as content.
    bad << 1500;
    for (uint64_t s : bad) listed << QString::number(s);
    // The lone sector 1500 is not part of the run, hence the minus one. If kSkipAfter grew to 40
    // or more, the run would no longer trigger the skip this test is about.
    ASSERT_GT(uint64_t(bad.size() - 1), FileSource::kSkipAfter);
    FaultyMount mount(Path("backing.img"), listed.join(QLatin1Char(',')), Path("mnt"));
    if (!mount.Mounted()) GTEST_SKIP() << "FUSE cannot be mounted here";
    Loop loop(mount.Image(), {QStringLiteral("-r")});

    QByteArray want = data;
    for (uint64_t s : bad) want.replace(qsizetype(s * 512), 512, QByteArray(512, '\0'));
    QStringList sources{mount.Image()};
    if (!loop.Device().isEmpty()) sources << loop.Device();
    for (const QString& source : sources) {
        SCOPED_TRACE(source.toStdString());
        // The handle counts the bad sectors it has met, and that count is checked below. One
        // cached earlier for this path could bring in old findings.
        SourceCache::Instance().Forget(source.toStdString());
        DriveRecord disk = DiskRecord(source);
        disk.Handle = OpenSourceHandle(source.toStdString());
        ASSERT_TRUE(disk.Handle);
        QCreateImageThread t;
        const QString out = Path("run.dmg");
        QFile::remove(out);
        RunImage(t, disk, out, 0, 20000);
        ASSERT_EQ(t.LastOutcome(), QCreateImageThread::Outcome::Completed) << t.FailureReason().toStdString();
        const QByteArray img = FileBytes(out);
        ASSERT_EQ(img.size(), data.size() + 516);
        EXPECT_TRUE(img.left(data.size()) == want);
        EXPECT_EQ(t.UnreadableSectors(), bad);
        // The handle keeps what it met, for the scans that read it next.
        EXPECT_EQ(disk.Handle->UnreadableSectorCount(), uint64_t(bad.size()));
        FreeDriveList();
    }
}

// The tmpfs holds 1 MiB and the run asks for 8,192 × 512 bytes, 4 MiB. The 64 MiB source cannot
// run out first, so the failure has to come from the destination.
TEST_F(DeviceImaging, AFullDestinationIsAFailure)
{
    const QString mnt = Path("small");
    QDir().mkpath(mnt);
    if (Exec(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                       QStringLiteral("size=1m"), QStringLiteral("tmpfs"), mnt})
            .Status != 0)
        GTEST_SKIP() << "tmpfs cannot be mounted";
    QCreateImageThread t;
    ServeSource(t, std::make_shared<PatternSource>(64 << 20));
    Recorder rec(t);
    const QString out = mnt + QStringLiteral("/full.dmg");
    RunImage(t, DiskRecord(QStringLiteral("/dev/pattern")), out, 0, 8192);
    EXPECT_EQ(t.LastOutcome(), QCreateImageThread::Outcome::Failed);
    EXPECT_TRUE(t.FailureReason().contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
        << t.FailureReason().toStdString();
    EXPECT_TRUE(rec.Has(QStringLiteral("failure")));
    EXPECT_TRUE(rec.Has(QStringLiteral("diskfull")));
    EXPECT_FALSE(rec.Has(QStringLiteral("success")));
    // A failed image must leave no record on the drive list.
    EXPECT_EQ(CurrentDrives()->Head(), nullptr);
    // Reached because the checks above are EXPECTs. An ASSERT among them would return early and
    // leave the tmpfs mounted inside the temporary directory.
    Exec(QStringLiteral("umount"), {mnt});
}

TEST_F(DeviceImaging, BlockDevicesAreReadDirect)
{
    if (!QFile::exists(QStringLiteral("/dev/loop-control"))) GTEST_SKIP() << "no loop devices";
    const QByteArray data = RandomBytes(1 << 20);
    ASSERT_TRUE(WriteFile(Path("small.img"), data));
    Loop loop(Path("small.img"), {});
    if (loop.Device().isEmpty()) GTEST_SKIP() << "losetup could not attach the image";

    auto direct = FileSource::Open(loop.Device().toStdString(), SourceReadMode::Direct);
    ASSERT_TRUE(direct);
    EXPECT_TRUE(direct->IsDirect());
    // Direct reading needs both the mode and a block device: the default mode on the loop and
    // Direct on a plain file each give a source that is not direct.
    EXPECT_FALSE(FileSource::Open(loop.Device().toStdString())->IsDirect());
    EXPECT_FALSE(FileSource::Open(Path("small.img").toStdString(), SourceReadMode::Direct)->IsDirect());

    // Aligned reads go straight through; any other read still gives the bytes.
    AlignedBuffer aligned(8192, 4096);
    ASSERT_EQ(direct->ReadAt(4096, aligned.data(), 8192), 8192);
    EXPECT_EQ(std::memcmp(aligned.data(), data.constData() + 4096, 8192), 0);
    // The cases cover an unaligned start, a read across a sector boundary, and the end of the 1
    // MiB device: 3 MiB asked gives 1 MiB, 100 bytes asked ten before the end gives 10, and a
    // start past the end gives 0.
    struct Case {
        uint64_t Off;
        size_t Len;
        int64_t Want;
    } cases[] = {
        {100, 1000, 1000}, {511, 2, 2}, {0, 3 << 20, 1 << 20}, {(1 << 20) - 10, 100, 10}, {(1 << 20) + 512, 512, 0}};
    for (const Case& c : cases) {
        // The extra byte in front makes the destination address odd, which a direct read cannot
        // use as it is. The 0xEE filling shows bytes that were never written.
        std::vector<uint8_t> buf(c.Len + 1, 0xEE);
        ASSERT_EQ(direct->ReadAt(c.Off, buf.data() + 1, c.Len), c.Want) << c.Off;
        if (c.Want > 0) {
            EXPECT_EQ(std::memcmp(buf.data() + 1, data.constData() + c.Off, size_t(c.Want)), 0) << c.Off;
        }
        // The part of the buffer past the returned count must be zeroed. With 100 bytes asked and
        // 10 given, buf[1] to buf[10] hold data and buf[11] to buf[100] must be 0.
        for (size_t i = size_t(c.Want) + 1; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0) << "stale byte at " << c.Off;
    }
}
