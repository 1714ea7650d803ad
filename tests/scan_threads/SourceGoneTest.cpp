// A source that stops answering mid-scan (served by the FUSE helper of the
// carving tests, every sector from a chosen one on failing with ENXIO as a
// detached device does) is no completed scan: kvscan ends with status 1 and
// names the sector, and the scan threads say where they stopped before their
// end signals. That holds while a reader reads its file-system structures
// (the FAT, exFAT's FAT, the MFT) as much as while it carves, and for HFS+
// volumes as for the others. Images are made by mkfs.vfat, mkfs.exfat,
// mkntfs, mtools and xorriso at test time.
#include "carving/headers/HeaderFile.h"
#include "carving/headers/HeaderRecord.h"
#include "core/ScanTotals.h"
#include "fs/common/FsScanThread.h"
#include "fs/fat/CDosPartition.h"
#include "fs/fat/QFileSysThread.h"
#include "fs/hfs/QThreadScanVolume.h"
#include "platform/Source.h"
#include "session/ScanSession.h"
#include "store/FoundItemStore.h"
#include "tests/TestProcess.h"
#include "tests/failing_media/FaultyMedia.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

std::vector<HeaderRecord> DefaultHeaderRecords();

namespace {

constexpr uint64_t kVolumeSectors = 131072;  // the 64 MiB FAT32, exFAT and NTFS images
// The HFS+ image holds its photos below this sector and more than a raw
// scan's run of unreadable sectors after it.
constexpr uint64_t kHfsGoneFrom = 4096;
const char* const kGoneReason = "No such device or address";

QTemporaryDir* g_dir = nullptr;

// What a scan thread said at its end, in order.
struct EndSignals {
    std::mutex Mutex;
    QStringList Names;
    quint64 At = 0, End = 0;
    QString Why;
    void Stopped(quint64 at, quint64 end, const QString& why)
    {
        std::lock_guard<std::mutex> lock(Mutex);
        Names << QStringLiteral("Stopped");
        At = at;
        End = end;
        Why = why;
    }
    void Add(const char* name)
    {
        std::lock_guard<std::mutex> lock(Mutex);
        Names << QString::fromLatin1(name);
    }
    template <class Thread>
    void Attach(Thread& t)
    {
        QObject::connect(
            &t, &Thread::ScanStoppedEarly, &t, [this](quint64 a, quint64 e, const QString& w) { Stopped(a, e, w); },
            Qt::DirectConnection);
        QObject::connect(
            &t, &Thread::CompleteProcess, &t, [this] { Add("Complete"); }, Qt::DirectConnection);
        QObject::connect(
            &t, &Thread::AbortProcess, &t, [this] { Add("Abort"); }, Qt::DirectConnection);
    }
};

class SourceGone : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_dir = new QTemporaryDir();
        const QString src = qEnvironmentVariable("KV_SOURCE_DIR");
        // stopfat.img (three photos in DCIM), stopexfat.img, stopntfs.img.
        EXPECT_EQ(Spawn(QStringLiteral("bash"),
                        {src + QStringLiteral("/tests/fixtures/results/make_outcome_images.sh"), g_dir->path()}),
                  0);
        // xorriso's HFS+ volume of twenty photos, followed by 40 MiB of zeros.
        const QString jpegs = Path("jpeg");
        QFile pad(jpegs + QStringLiteral("/zpadding.bin"));
        ASSERT_TRUE(QDir().mkpath(jpegs));
        ASSERT_TRUE(pad.open(QIODevice::WriteOnly) && pad.resize(40 << 20));
        pad.close();
        EXPECT_EQ(Spawn(QStringLiteral("bash"),
                        {src + QStringLiteral("/tests/fixtures/hfs/make_hfsplus.sh"), Path("hfsplus.iso"), jpegs}),
                  0);
    }
    static void TearDownTestSuite()
    {
        delete g_dir;
        g_dir = nullptr;
    }
    void SetUp() override { LoadHeaderRecords(DefaultHeaderRecords()); }
    void TearDown() override { StopFuse(); }
    static QString Path(const char* name) { return g_dir->filePath(QLatin1String(name)); }

    // The served file's path, empty when FUSE cannot be mounted here.
    QString Serve(const QString& backing, uint64_t goneFrom) { return gone_.Serve(backing, goneFrom); }
    void StopFuse()
    {
        // The cached descriptors keep the mount busy.
        SourceCache::Instance().Clear();
        gone_.Stop();
    }

    QTemporaryDir mountDir_;
    GoneSourceMount gone_{mountDir_.filePath(QStringLiteral("mnt"))};
};

}  // namespace

// kvscan on each file system, the source going inside the structures its
// reader walks (the first FAT, exFAT's FAT, the MFT, the HFS+ volume header)
// or inside the carved blocks of the HFS+ volume: status 1, one line naming the sector and the reason,
// and the files listed before the stop.
TEST_F(SourceGone, KvscanSaysWhereEachScanStopped)
{
    struct Case {
        const char* Fs;
        const char* Image;
        uint64_t GoneFrom;
        uint64_t End;                  // the end sector named (0: not checked; xorriso's volume varies in length)
        int Files;                     // listed before the stop
        const char* Volume = nullptr;  // --volume
    };
    const Case cases[] = {
        {"fat", "stopfat.img", 100, kVolumeSectors, 0},       // the first FAT spans sectors 32-1040
        {"exfat", "stopexfat.img", 2100, kVolumeSectors, 0},  // the FAT spans sectors 2048-2175
        {"ntfs", "stopntfs.img", 40, kVolumeSectors, 0},      // the MFT starts at sector 32
        {"hfs", "hfsplus.iso", kHfsGoneFrom, 0, 20},
        // The volume header, past the map (the volume starts at sector 128):
        // the volume list no longer names its file system, so it is chosen by number.
        {"hfs", "hfsplus.iso", 130, 0, 0, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Fs);
        const QString image = Serve(Path(c.Image), c.GoneFrom);
        if (image.isEmpty()) GTEST_SKIP() << "FUSE cannot be mounted here";
        QStringList args{"scan", "--fs", c.Fs};
        if (c.Volume) args << "--volume" << c.Volume;
        const ProcessResult r = Exec(QStringLiteral(KV_KVSCAN), args << image);
        const QString err = QString::fromUtf8(r.Err);
        EXPECT_EQ(r.Status, 1) << err.left(3000).toStdString();
        EXPECT_FALSE(err.contains("lies past the end")) << err.left(3000).toStdString();
        const QString stop = QStringLiteral("kvscan: the scan stopped at sector %1 of ").arg(c.GoneFrom);
        const QStringList lines = err.split('\n', Qt::SkipEmptyParts).filter(stop);
        ASSERT_EQ(lines.size(), 1) << err.left(3000).toStdString();
        if (c.End) {
            EXPECT_TRUE(lines[0].contains(QStringLiteral(" of %1:").arg(c.End))) << lines[0].toStdString();
        }
        EXPECT_TRUE(lines[0].contains(QLatin1String(kGoneReason))) << lines[0].toStdString();
        EXPECT_EQ(QString::fromUtf8(r.Out).split('\n', Qt::SkipEmptyParts).filter("\tfile\t").size(), c.Files);
        StopFuse();
    }
}

// The scan threads alike: the FAT walk and the HFS+ carving each say where
// they stopped, then end as a completed run (not an abort), so the window
// tells the stop instead of a complete scan.
TEST_F(SourceGone, ScanThreadsSayWhereTheyStoppedBeforeTheirEnd)
{
    const QString fat = Serve(Path("stopfat.img"), 100);
    if (fat.isEmpty()) GTEST_SKIP() << "FUSE cannot be mounted here";
    {
        ScanSession session;
        EndSignals ev;
        QFileSysThread t(session.Readers().Fat);
        ev.Attach(t);
        t.Start(0, kVolumeSectors, nullptr, fat);
        ASSERT_TRUE(t.wait(120000));
        EXPECT_EQ(ev.Names, QStringList({"Stopped", "Complete"}));
        EXPECT_EQ(ev.At, 100u);
        EXPECT_EQ(ev.End, kVolumeSectors);
        EXPECT_EQ(ev.Why, QLatin1String(kGoneReason));
    }
    // The session and the thread are gone with their hold on the mount.
    StopFuse();
    {
        const QString image = Serve(Path("hfsplus.iso"), kHfsGoneFrom);
        ASSERT_FALSE(image.isEmpty());
        FoundItemStore store;
        ScanTotals totals;
        EndSignals ev;
        QThreadScanVolume t;
        t.SetStore(&store);
        t.SetTotals(&totals);
        t.PreviewSetting = [] { return false; };
        ev.Attach(t);
        // The HFS+ volume as the Apple map lists it: its first 512-byte block and count.
        const ProcessResult vols = Exec(QStringLiteral(KV_KVSCAN), {"volumes", Path("hfsplus.iso")});
        const QStringList row = QString::fromUtf8(vols.Out).split('\n', Qt::SkipEmptyParts).value(1).split('\t');
        ASSERT_GE(row.size(), 6) << vols.Out.toStdString();
        DriveRecord d{};
        d.SetDevicePath(image);
        d.SetName(image);
        d.IsLogicalVolume = 1;
        d.StartSector = row[3].toULongLong();
        d.SectorCount = row[4].toULongLong();
        d.SectorSize = row[5].toUInt();
        t.VolumeScanRequested = true;
        t.Start(d);
        ASSERT_TRUE(t.wait(120000));
        EXPECT_EQ(ev.Names, QStringList({"Stopped", "Complete"}));
        ASSERT_TRUE(d.SectorSize);
        EXPECT_EQ(ev.At, kHfsGoneFrom * 512 / d.SectorSize);
        EXPECT_EQ(ev.End, d.StartSector + d.SectorCount);
        EXPECT_EQ(ev.Why, QLatin1String(kGoneReason));
        EXPECT_EQ(totals.FoundFiles.load(), 20u);
    }
}
