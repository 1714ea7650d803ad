/*
 * Runs carving on its worker thread against in-memory images and checks which files it finds,
 * which signals it emits and in what order, and that it can be stopped or destroyed at any moment.
 * Each test loads header records, registers an image, gives the thread a sink and a range, starts
 * it and in most cases waits for it. A log connected before the start collects the signals under a
 * lock, because they arrive on the scanning thread. The header lists and the source cache are
 * shared by the process and are emptied after each test.
 */
#include "CarvingTestUtil.h"
#include "carving/QRawRecoveryThread.h"
#include "devices/DriveRecord.h"

#include <QElapsedTimer>
#include <QStringList>
#include <gtest/gtest.h>
#include <optional>
#include <mutex>
#include <random>
#include <set>

using namespace carvetest;

namespace {

const std::string kSig = "KVTST001";

// Records the thread's signals as they are emitted, on whatever thread.
struct SignalLog {
    void Attach(QRawRecoveryThread& t)
    {
        auto add = [this](const char* name) {
            // Connected without a context object, so the lambda runs directly in the emitting
            // thread. That keeps the names in the order of emission and is why the lock is needed.
            return [this, name] {
                std::lock_guard<std::mutex> lock(mutex);
                names << QString::fromLatin1(name);
            };
        };
        QObject::connect(&t, &QRawRecoveryThread::AbortProcess, add("AbortProcess"));
        QObject::connect(&t, &QRawRecoveryThread::CompleteProcess, add("CompleteProcess"));
        QObject::connect(&t, &QRawRecoveryThread::ShowRootDirChild, add("ShowRootDirChild"));
        QObject::connect(&t, &QRawRecoveryThread::HideRawFilesWidget, add("HideRawFilesWidget"));
        QObject::connect(&t, &QRawRecoveryThread::CheckIfNoDataFound, add("CheckIfNoDataFound"));
        QObject::connect(&t, &QRawRecoveryThread::initialToolBarOptionForRawRecovery, add("Begin"));
        QObject::connect(&t, &QRawRecoveryThread::ScanReadErrors, add("ScanReadErrors"));
        // With &t as context, the default connection would queue the call to the thread that
        // created t. That thread is blocked in wait() and runs no event loop, so nothing would be
        // logged; DirectConnection avoids this.
        QObject::connect(
            &t, &QRawRecoveryThread::OnFileFoundForPID, &t,
            [this](const QString& text) {
                std::lock_guard<std::mutex> lock(mutex);
                // An empty text is logged under its own name because it marks the end of a run.
                // Ends() drops the other ones, whose number depends on the files found, and keeps
                // this one.
                names << (text.isEmpty() ? QStringLiteral("FileFound()") : QStringLiteral("FileFound"));
            },
            Qt::DirectConnection);
    }
    // The names without the per-file totals in the middle.
    QStringList Ends()
    {
        std::lock_guard<std::mutex> lock(mutex);
        QStringList out;
        for (const QString& n : names)
            if (n != QLatin1String("FileFound")) out << n;
        return out;
    }
    std::mutex mutex;
    QStringList names;
};

class RecoveryThreadTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        FreeHeaderLists();
        SourceCache::Instance().Clear();
    }
};

}  // namespace

TEST_F(RecoveryThreadTest, AScanRunsToItsEndAndSaysSo)
{
    LoadHeaderRecords({UserRecord(kSig, 1)});
    MemoryImage img("/mem/thread.img", Image(4000, kSig, {99, 100, 2099, 2100}));
    MemoryCarveSink sink;
    QRawRecoveryThread t;
    SignalLog log;
    log.Attach(t);
    t.SetSink(&sink);
    // The start is included and the end is not: of the four planted files, 100 and 2099 are found,
    // while 99 and 2100 lie one sector outside on either side.
    t.SetRange(100, 2100);
    // A start while the scan runs changes nothing: the scan goes on to its end.
    std::optional<bool> secondStart;
    // The slot runs inside the scan thread while it emits its opening signal, so the second Start
    // is certain to come during the run, with no timing involved.
    QObject::connect(
        &t, &QRawRecoveryThread::initialToolBarOptionForRawRecovery, &t,
        [&] { secondStart = t.Start(nullptr, img.QPath()); }, Qt::DirectConnection);
    EXPECT_TRUE(t.Start(nullptr, img.QPath()));
    ASSERT_TRUE(t.wait(30000));
    EXPECT_EQ(secondStart, std::optional<bool>(false));
    std::vector<uint64_t> starts;
    for (const auto& it : sink.Items())
        if (!it.IsFolder) starts.push_back(it.Start);
    EXPECT_EQ(starts, (std::vector<uint64_t>{100, 2099}));
    EXPECT_EQ(log.Ends(), (QStringList{"Begin", "HideRawFilesWidget", "ShowRootDirChild", "CheckIfNoDataFound",
                                       "CompleteProcess", "FileFound()"}));
    EXPECT_FALSE(GlobalApp::WorkerRunning);
}

// A drive of 4,096-byte sectors gives its range in its own sectors; the
// engine carves every 512-byte unit of it, not the first eighth.
TEST_F(RecoveryThreadTest, ARangeOfADrivesOwnSectorsIsCarvedWhole)
{
    LoadHeaderRecords({UserRecord(kSig, 1)});
    MemoryImage img("/mem/thread4k.img", Image(4000, kSig, {7, 799, 800, 3999}));
    for (const uint32_t unit : {512u, 4096u}) {
        SCOPED_TRACE(unit);
        DriveRecord drive;
        drive.SectorSize = unit;
        MemoryCarveSink sink;
        QRawRecoveryThread t;
        t.SetSink(&sink);
        // Units 8 to 4000 of 512 bytes: drive sectors 1 to 500 of 4,096.
        t.SetRange(unit == 512 ? 8 : 1, unit == 512 ? 4000 : 500);
        t.Start(&drive, img.QPath());
        ASSERT_TRUE(t.wait(30000));
        std::vector<uint64_t> starts;
        for (const auto& it : sink.Items())
            if (!it.IsFolder) starts.push_back(it.Start);
        EXPECT_EQ(starts, (std::vector<uint64_t>{799, 800, 3999}));
    }
}

TEST_F(RecoveryThreadTest, AStopRequestedBeforeTheScanBeginsAbortsWithoutScanning)
{
    LoadHeaderRecords({UserRecord(kSig, 1)});
    // Sector 1 lies inside the range and holds a signature, so an empty sink can only mean that
    // the stop came before any scanning.
    MemoryImage img("/mem/thread.img", Image(100, kSig, {1}));
    MemoryCarveSink sink;
    QRawRecoveryThread t;
    SignalLog log;
    log.Attach(t);
    t.SetSink(&sink);
    t.SetRange(0, 100);
    // The stop reaches the thread's own token before its engine scans.
    QObject::connect(
        &t, &QRawRecoveryThread::initialToolBarOptionForRawRecovery, &t, [&t] { t.RequestStop(); },
        Qt::DirectConnection);
    t.Start(nullptr, img.QPath());
    ASSERT_TRUE(t.wait(30000));
    // An aborted run emits neither CompleteProcess nor CheckIfNoDataFound, but still ends with the
    // empty file text, as a complete one does.
    EXPECT_EQ(log.Ends(), (QStringList{"Begin", "AbortProcess", "ShowRootDirChild", "FileFound()"}));
    EXPECT_TRUE(sink.Items().empty());
}

TEST_F(RecoveryThreadTest, AScanThatMetBadSectorsSaysSoBeforeItCompletes)
{
    LoadHeaderRecords({UserRecord(kSig, 1)});
    auto inner = std::make_shared<MemorySource>(Image(3000, kSig, {10, 2500}));
    SourceCache::Instance().Register("/mem/bad.img", std::make_shared<FaultySource>(inner, std::set<uint64_t>{1500}));
    MemoryCarveSink sink;
    QRawRecoveryThread t;
    SignalLog log;
    log.Attach(t);
    t.SetSink(&sink);
    t.SetRange(0, 3000);
    t.Start(nullptr, QStringLiteral("/mem/bad.img"));
    ASSERT_TRUE(t.wait(30000));
    QStringList ends = log.Ends();
    // Only the last three names are compared, because the order of the error report and the
    // completion is the point here.
    EXPECT_EQ(ends.mid(ends.size() - 3), (QStringList{"ScanReadErrors", "CompleteProcess", "FileFound()"}));
    EXPECT_EQ(t.LastUnreadableCount(), 1u);
    // Two of the five items are the files at 10 and 2500, one on each side of the bad sector, and
    // the others are folder entries. A scan that gave up at 1500 would not reach the second file.
    EXPECT_EQ(sink.Items().size(), 5u);
}

TEST_F(RecoveryThreadTest, StartStopAndDestructionMidScanNeverHang)
{
    LoadHeaderRecords({UserRecord(kSig, 1), UserRecord("", 1, "EVERY")});
    std::vector<uint8_t> bytes(64 << 20);
    // The fixed seed gives the same bytes on every run of the test. The 64 MiB make 131,072
    // sectors, enough work for stops to land while the scan is still going.
    std::mt19937 rng(3);
    for (auto& b : bytes) b = uint8_t(rng());
    MemoryImage img("/mem/big.img", bytes);
    QElapsedTimer total;
    total.start();
    for (int i = 0; i < 100; ++i) {
        MemoryCarveSink sink;
        auto t = std::make_unique<QRawRecoveryThread>();
        SignalLog log;
        log.Attach(*t);
        t->SetSink(&sink);
        t->SetRange(0, bytes.size() / 512);
        t->Start(nullptr, img.QPath());
        switch (i % 4) {
        case 0: break;  // destroyed at once
        // Sleeps between 200 and 500 microseconds, so that destruction meets the scan at different
        // points: for i = 5 it is 200 + 50 * 5 = 450.
        case 1: QThread::usleep(200 + 50 * (i % 7)); break;
        case 2:
            QThread::usleep(1000);
            t->Start(nullptr, img.QPath());  // a second start during the scan changes nothing
            t->RequestStop();
            break;
        case 3: t->RequestStop(); break;
        }
        QElapsedTimer one;
        one.start();
        // Only cases 2 and 3 asked for a stop, so only they can be waited for briefly. Cases 0 and
        // 1 go straight to the destructor with the scan possibly still running.
        if (i % 4 >= 2) {
            ASSERT_TRUE(t->wait(10000)) << "run " << i;
            QStringList ends = log.Ends();
            ASSERT_FALSE(ends.isEmpty());
            // Either ending is accepted, because the request may arrive after the scan has already
            // finished.
            EXPECT_TRUE(ends.contains(QStringLiteral("AbortProcess")) ||
                        ends.contains(QStringLiteral("CompleteProcess")));
            EXPECT_EQ(ends.last(), QStringLiteral("FileFound()"));
        }
        // Has to happen before the end of the loop body: log and sink were declared around t, and
        // a thread still running would go on writing to both.
        t.reset();  // the destructor stops and joins
        // The timer was started before the wait, so the limit covers the wait and the destruction
        // together.
        EXPECT_LT(one.elapsed(), 10000) << "run " << i;
        EXPECT_FALSE(GlobalApp::WorkerRunning) << "run " << i;
    }
    EXPECT_LT(total.elapsed(), 120000);
}
