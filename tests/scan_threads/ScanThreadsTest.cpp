// The scan threads, the saving thread and the imaging thread stop and go
// away mid-run through their own stop without holding up the GUI thread, and two scans in one process share nothing: each gives the rows it
// gives alone. Images are made by mkfs.vfat, mkfs.exfat, mkntfs, hformat and
// mtools.
#include "app/shared/GlobalApp.h"
#include "carving/MemoryCarveSink.h"
#include "carving/QRawRecoveryThread.h"
#include "carving/headers/HeaderFile.h"
#include "carving/headers/HeaderRecord.h"
#include "fs/common/FsScanThread.h"
#include "fs/fat/CDosPartition.h"
#include "fs/fat/FatListing.h"
#include "fs/fat/QFileSysThread.h"
#include "fs/fat/exfat/CexFAT.h"
#include "fs/fat/exfat/ExFatListing.h"
#include "fs/fat/exfat/QExFatThread.h"
#include "fs/hfs/QThreadScanVolume.h"
#include "fs/ntfs/NTFileSys.h"
#include "fs/ntfs/QNTFSThread.h"
#include "imaging/QCreateImageThread.h"
#include "platform/Source.h"
#include "platform/SourceHandle.h"
#include "save/QSavingFilesThread.h"
#include "session/ScanSession.h"
#include "store/ReservedIds.h"
#include "store/FoundItemStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFileInfo>
#include "tests/TestProcess.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

std::vector<HeaderRecord> DefaultHeaderRecords();

namespace {

// ThreadSanitizer runs the code several times slower; the bounds are the
// plain build's, scaled.
#if defined(__SANITIZE_THREAD__)
constexpr qint64 kSlowdown = 4;
#else
constexpr qint64 kSlowdown = 1;
#endif
// A stop request only sets a flag: one that waited for a lock held across
// the scan would take seconds. The bounds leave room for a machine running
// the whole suite at twice its cores beside a CPU burner, where a thread
// that is ready to run may wait hundreds of milliseconds for a core.
constexpr qint64 kAnswerMs = 1000 * kSlowdown;
// Destroying joins: the GUI thread waits out the read or parse the worker is
// in when the stop comes, and the carving workers' reads of the steps ahead;
// a destructor that waited for the scan itself takes many seconds.
constexpr qint64 kJoinMs = 3000 * kSlowdown;
// Destroying a save also removes the partial file, and the kernel first
// finishes writing back the pages already on their way to the disk.
constexpr qint64 kSaveJoinMs = 4000 * kSlowdown;
// A stopped run ends at its next check of the stop flag.
constexpr qint64 kEndMs = 5000 * kSlowdown;

bool RunProgram(const QString& program, const QStringList& args)
{
    if (Spawn(program, args) == 0) return true;
    ADD_FAILURE() << qPrintable(program) << " failed";
    return false;
}

QTemporaryDir* g_dir = nullptr;

class ScanThreads : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_dir = new QTemporaryDir();
        // Large sparse volumes: the free-space carving runs long enough to be stopped.
        const QString fat = Path("big-fat.img"), exfat = Path("big-exfat.img"), ntfs = Path("big-ntfs.img");
        RunProgram(QStringLiteral("mkfs.vfat"),
                   {QStringLiteral("-C"), fat, QStringLiteral("-F"), QStringLiteral("32"), QStringLiteral("4194304")});
        RunProgram(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("4G"), exfat});
        RunProgram(QStringLiteral("mkfs.exfat"), {exfat});
        RunProgram(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("4G"), ntfs});
        RunProgram(QStringLiteral("mkntfs"), {QStringLiteral("-F"), QStringLiteral("-Q"), QStringLiteral("-q"), ntfs});
        // An empty HFS volume is carved block by block; a sparse file of
        // zeros is carved whole by the raw scan.
        const QString hfs = Path("big-hfs.img"), raw = Path("big-raw.img");
        RunProgram(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("4G"), hfs});
        // hformat keeps its state file in HOME.
        Spawn(QStringLiteral("hformat"), {QStringLiteral("-l"), QStringLiteral("Big"), hfs}, QString(),
              {QStringLiteral("HOME=") + g_dir->path()});
        RunProgram(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("16G"), raw});
        // Two small volumes with files, for the scans side by side.
        RunProgram(QStringLiteral("bash"),
                   {qEnvironmentVariable("KV_SOURCE_DIR") + QStringLiteral("/tests/fixtures/fat/make_fat_images.sh"),
                    g_dir->path()});
        Spawn(QStringLiteral("gzip"),
              {QStringLiteral("-dc"),
               qEnvironmentVariable("KV_SOURCE_DIR") + QStringLiteral("/tests/fixtures/exfat/fuse.img.gz")},
              Path("fuse.img"));
    }
    static void TearDownTestSuite()
    {
        delete g_dir;
        g_dir = nullptr;
    }
    void SetUp() override { LoadHeaderRecords(DefaultHeaderRecords()); }
    static QString Path(const char* name) { return g_dir->filePath(QLatin1String(name)); }
    static uint64_t Sectors(const QString& path) { return uint64_t(QFileInfo(path).size()) / 512; }

    // Starts the thread, lets it scan, then stops it (or destroys it at
    // once), and checks that the GUI thread takes its events afterwards.
    static void StopMidScan(std::unique_ptr<FsScanThread> thread, const QString& image, bool destroy)
    {
        FsScanThread* t = thread.get();
        StopMidRun(
            std::move(thread), [t, image] { t->Start(0, Sectors(image), nullptr, image); }, destroy);
    }
    template <class Thread, class StartFn>
    static void StopMidRun(std::unique_ptr<Thread> thread, StartFn start, bool destroy, qint64 joinMs = kJoinMs)
    {
        SCOPED_TRACE(thread->metaObject()->className());
        start();
        // Let it get into its work; every run here takes far longer than this.
        QTest::qWait(300);
        ASSERT_TRUE(thread->isRunning()) << "the scan ended before it could be stopped";
        QElapsedTimer t;
        t.start();
        if (destroy) {
            thread.reset();  // requests a stop and joins
            EXPECT_LT(t.elapsed(), joinMs) << "the destructor held the GUI thread";
        } else {
            thread->RequestStop();
            EXPECT_LT(t.elapsed(), kAnswerMs) << "the stop request held the GUI thread";
            EXPECT_TRUE(QTest::qWaitFor([&] { return thread->isFinished(); }, int(kEndMs * 6)));
            EXPECT_LT(t.elapsed(), kEndMs) << "the scan did not end soon after the stop";
            thread.reset();
        }
        // The GUI thread still takes its events.
        bool answered = false;
        QTimer::singleShot(0, [&] { answered = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 10000)) << "the GUI thread did not answer";
    }
};

TEST_F(ScanThreads, StopAndDestroyMidScan)
{
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "stopped");
        {
            FoundItemStore store;
            CDosPartition reader;
            reader.Store = &store;
            reader.Scan.Headers = GlobalApp::ActiveHeaderRecords;
            StopMidScan(std::make_unique<QFileSysThread>(&reader), Path("big-fat.img"), destroy);
        }
        {
            FoundItemStore store;
            CexFAT reader;
            reader.Store = &store;
            reader.Scan.Headers = GlobalApp::ActiveHeaderRecords;
            StopMidScan(std::make_unique<QExFatThread>(&reader), Path("big-exfat.img"), destroy);
        }
        {
            FoundItemStore store;
            NTFileSys reader;
            reader.SetStore(&store);
            reader.Scan.Headers = GlobalApp::ActiveHeaderRecords;
            StopMidScan(std::make_unique<QNTFSThread>(&reader), Path("big-ntfs.img"), destroy);
        }
        {
            FoundItemStore store;
            auto hfs = std::make_unique<QThreadScanVolume>();
            hfs->SetStore(&store);
            QThreadScanVolume* t = hfs.get();
            DriveRecord d{};
            d.SetDevicePath(Path("big-hfs.img"));
            d.IsLogicalVolume = 1;
            d.FileSystemType = kFsHfs;
            d.SectorCount = Sectors(Path("big-hfs.img"));
            StopMidRun(
                std::move(hfs),
                [t, d] {
                    t->VolumeScanRequested = true;
                    t->Start(d);
                },
                destroy);
        }
        {
            MemoryCarveSink sink;
            auto raw = std::make_unique<QRawRecoveryThread>();
            raw->SetSink(&sink);
            QRawRecoveryThread* t = raw.get();
            raw->SetRange(0, Sectors(Path("big-raw.img")));
            StopMidRun(
                std::move(raw), [t] { t->Start(nullptr, Path("big-raw.img")); }, destroy);
        }
        {
            // One marked carved movie of 8 GiB, saved from the sparse image.
            FoundItemStore store;
            store.SetDirTreeItem();
            FoundFileInfo folder;
            folder.Attributes = kAttrFolder;
            folder.Id = store.NextCarvedId();
            folder.ParentId = VideoFolderId;
            store.GetDirRawRecovery(folder, QStringLiteral("MOV"), char(kGroupVideo));
            FoundFileInfo movie;
            movie.Attributes = kAttrFile;
            movie.Id = kCarvedFileIdBase + 8;
            movie.ParentId = folder.Id;
            movie.Start = 8;
            movie.Size = uint64_t(8) << 30;
            store.AddCarvedFile(movie, QStringLiteral("8.MOV"));
            store.ForEachChildEntry([](FoundFileInfo* r) { r->NormalListCheck = kChecked; });
            const QString out = Path("saved");
            QDir(out).removeRecursively();
            auto saving = std::make_unique<QSavingFilesThread>();
            saving->SetStore(&store);
            QSavingFilesThread* t = saving.get();
            DriveRecord source{};
            source.SetDevicePath(Path("big-raw.img"));
            source.Handle = OpenSourceHandle(Path("big-raw.img").toStdString());
            const DriveRecord* from = &source;
            StopMidRun(
                std::move(saving), [t, out, from] { t->Start(from->GetDevicePath(), out, 0, from); }, destroy,
                kSaveJoinMs);
            QDir(out).removeRecursively();
        }
        {
            DriveRecord d{};
            d.SetDevicePath(Path("big-raw.img"));
            d.SectorSize = 512;
            d.SectorCount = Sectors(Path("big-raw.img"));
            const QString out = Path("copy.dmg");
            QFile::remove(out);
            auto imaging = std::make_unique<QCreateImageThread>();
            imaging->SetSourceOpener([](const std::string& p) { return std::shared_ptr<Source>(FileSource::Open(p)); });
            imaging->SetRange(QStringLiteral("0"), QString::number(d.SectorCount));
            QCreateImageThread* t = imaging.get();
            StopMidRun(
                std::move(imaging), [t, d, out] { t->Start(&d, out); }, destroy);
            QFile::remove(out);
        }
    }
}

// The fields a listing row is compared by.
std::vector<QString> Rows(const std::vector<ListedItem>& items)
{
    std::vector<QString> rows;
    for (const ListedItem& i : items)
        rows.push_back(QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
                           .arg(i.Id)
                           .arg(i.ParentId)
                           .arg(i.Path)
                           .arg(i.Size)
                           .arg(i.Start)
                           .arg(int(i.Deleted))
                           .arg(int(i.Carved))
                           .arg(i.TypeLabel));
    return rows;
}

TEST_F(ScanThreads, TwoScansAtOnceGiveTheRowsOfEachAlone)
{
    const QString fat = Path("fat16.img"), exfat = Path("fuse.img");
    HeaderRecord* headers = GlobalApp::ActiveHeaderRecords;
    const auto fatAlone = Rows(ListFatVolume(fat, 0, Sectors(fat), headers).Items);
    const auto exfatAlone = Rows(ListExFatVolume(exfat, 0, Sectors(exfat), headers).Items);
    ASSERT_FALSE(fatAlone.empty());
    ASSERT_FALSE(exfatAlone.empty());
    for (int round = 0; round < 3; ++round) {
        std::vector<QString> fatTogether, exfatTogether;
        std::thread a([&] { fatTogether = Rows(ListFatVolume(fat, 0, Sectors(fat), headers).Items); });
        std::thread b([&] { exfatTogether = Rows(ListExFatVolume(exfat, 0, Sectors(exfat), headers).Items); });
        a.join();
        b.join();
        EXPECT_EQ(fatTogether, fatAlone) << "round " << round;
        EXPECT_EQ(exfatTogether, exfatAlone) << "round " << round;
    }
}

}  // namespace

// A scan has one stop token: the session's stop reaches its readers and the
// threads that run them, and a thread's stop is its reader's, so stopping
// the session stops a file-system scan as it stops the others.
TEST_F(ScanThreads, OneStopTokenForTheSessionItsReadersAndTheirThreads)
{
    ScanSession session;
    FsReader* readers[] = {session.Readers().Fat, session.Readers().ExFat, session.Readers().Ntfs};
    QFileSysThread fat(session.Readers().Fat);
    QNTFSThread ntfs(session.Readers().Ntfs);
    session.Stop().Request();
    for (FsReader* r : readers) EXPECT_TRUE(r->Stopping());
    EXPECT_TRUE(fat.StopRequested());
    EXPECT_TRUE(ntfs.StopRequested());
    session.ResetForNewScan();
    for (FsReader* r : readers) EXPECT_FALSE(r->Stopping());
    ntfs.RequestStop();
    EXPECT_TRUE(session.Stop().Requested());
    EXPECT_TRUE(session.Readers().Fat->Stopping());
    session.Stop().Reset();

    // The HFS scan too: stopping the session ends it as an abort.
    QThreadScanVolume hfs;
    hfs.SetStore(&session.Store());
    hfs.UseContext(session.Context(nullptr));
    session.AddThread(&hfs);
    std::atomic<bool> aborted{false};
    QObject::connect(
        &hfs, &QThreadScanVolume::AbortProcess, &hfs, [&] { aborted = true; }, Qt::DirectConnection);
    DriveRecord d{};
    d.SetDevicePath(Path("big-hfs.img"));
    d.IsLogicalVolume = 1;
    d.FileSystemType = kFsHfs;
    d.SectorCount = Sectors(Path("big-hfs.img"));
    hfs.VolumeScanRequested = true;
    hfs.Start(d);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hfs.isRunning() || hfs.isFinished(); }, 10000));
    session.StopAndWait();
    EXPECT_TRUE(hfs.isFinished());
    EXPECT_TRUE(aborted);
    EXPECT_TRUE(hfs.LastScanStopped());
}

namespace {

// A source whose sectors answer as fail() says: 0 reads, else the read fails
// with that errno (-1: fails without a reason, as a source refuses sectors it
// already knows to be unreadable).
class AnsweringSource final : public Source {
public:
    explicit AnsweringSource(std::function<int(uint64_t)> fail) : fail_(std::move(fail)) {}
    int64_t ReadAt(uint64_t off, void* buf, size_t len) override
    {
        std::memset(buf, 0, len);
        for (uint64_t s = off / 512; s < (off + len + 511) / 512; ++s)
            if (const int e = fail_(s)) {
                errno = e < 0 ? 0 : e;
                const uint64_t good = s * 512 > off ? s * 512 - off : 0;
                return good ? int64_t(good) : -1;
            }
        return int64_t(len);
    }
    uint64_t Size() const override { return uint64_t(1) << 20; }

private:
    std::function<int(uint64_t)> fail_;
};

class WalkOnly final : public FsReader {
public:
    void ScanVolume() override {}
};

}  // namespace

// The reads of a walk tell a source that went from one with bad sectors: a
// run of reads answering "no such device" stops the walk at the lowest
// sector of the run; EIO, other errors and a good read between do not.
TEST(WalkReads, ARunOfNoSuchDeviceAnswersStopsTheWalk)
{
    constexpr int kRefused = -1;
    const uint64_t n = FsReader::kGoneReads;
    // How sectors answer: ENXIO at 50, `error` from 100 on, else they read.
    auto answers = [](int error) { return [error](uint64_t s) { return s == 50 ? ENXIO : s >= 100 ? error : 0; }; };
    struct Case {
        const char* Name;
        std::function<int(uint64_t)> Answer;
        std::vector<uint64_t> Reads;  // one sector each, in order
        bool Gone;
        uint64_t At;
        int Error;  // the reason the stop gives
    };
    auto from = [](uint64_t first, uint64_t count) {
        std::vector<uint64_t> v;
        for (uint64_t i = 0; i < count; ++i) v.push_back(first + i);
        return v;
    };
    auto join = [](std::vector<uint64_t> a, const std::vector<uint64_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Sectors from 100 on refused without a reason, from 200 on ENXIO.
    auto refusedThenGone = [](uint64_t s) { return s >= 200 ? ENXIO : s >= 100 ? kRefused : 0; };
    const Case cases[] = {
        {"one read short of the run", answers(ENXIO), from(100, n - 1), false, 0, 0},
        {"the run", answers(ENXIO), from(100, n), true, 100, ENXIO},
        {"a detached device", answers(ENODEV), from(100, n + 1), true, 100, ENODEV},
        {"bad sectors", answers(EIO), from(100, 200), false, 0, 0},
        {"another error", answers(EINVAL), from(100, 200), false, 0, 0},
        {"a good read between", answers(ENXIO), join(join(from(100, n - 1), {5}), from(200, n - 1)), false, 0, 0},
        {"out of order", answers(ENXIO), join({300, 250}, from(100, n - 2)), true, 100, ENXIO},
        // The first failure gave the reason; the source refuses the rest without one.
        {"refused after the reason", answers(kRefused), join(join({50}, {5}), from(100, n)), true, 100, ENXIO},
        // Refused sectors join the run that the device's answers then end.
        {"refused before the reason", refusedThenGone, join(from(100, 2), from(200, n)), true, 100, ENXIO},
        {"refused alone", refusedThenGone, from(100, 50), false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto src = std::make_shared<AnsweringSource>(c.Answer);
        WalkOnly reader;
        reader.SetSource(src);
        reader.Initialize(0, 2048, nullptr, QString());
        uint8_t sector[512];
        for (uint64_t s : c.Reads) {
            if (reader.Stopping()) break;
            reader.ReadSectors(s, 1, sector);
        }
        EXPECT_EQ(reader.SourceStopped.Gone, c.Gone);
        EXPECT_EQ(reader.Stopping(), c.Gone);
        EXPECT_FALSE(reader.StopRequested());
        if (c.Gone) {
            EXPECT_EQ(reader.SourceStopped.AtSector, c.At);
            EXPECT_EQ(reader.SourceStopped.Error, c.Error);
        }
        // A new scan starts with the source answering again.
        reader.Initialize(0, 2048, nullptr, QString());
        EXPECT_FALSE(reader.Stopping());
    }
}
