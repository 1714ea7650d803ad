// The drive-loading threads and the disk-notice watcher, on a fake system
// root with one card reader that holds an MBR image.
#include "DeviceTestSupport.h"

#include "app/shared/GlobalApp.h"
#include "app/shared/SizeMissingNotice.h"
#include "devices/DriveList.h"
#include "devices/DriveLoading.h"
#include "devices/DriveRecord.h"
#include "platform/Source.h"
#include "platform/SystemRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <gtest/gtest.h>

using namespace devtest;

namespace {

void WriteText(const QString& path, const QString& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(text.toUtf8());
}

size_t ListLength()
{
    size_t n = 0;
    for (DriveRecord* r = CurrentDrives()->Head(); r; r = r->Next) ++n;
    return n;
}

// Runs the event loop until done() holds or the time is up.
bool SpinUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

class DriveLoadingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (FixtureDir().isEmpty()) GTEST_FAIL() << "tests/fixtures/devices/make_images.sh failed";
        QString image = Fixture("mbr_ext.img");
        QString r = root_.path();
        WriteText(r + "/sys/block/sdz/size", QString::number(QFileInfo(image).size() / 512));
        WriteText(r + "/sys/block/sdz/removable", "0");
        WriteText(r + "/sys/block/sdy/removable", "1");  // no size file: size missing
        WriteText(r + "/proc/self/mountinfo", "");
        SourceCache::Instance().Register("/dev/sdz", std::shared_ptr<Source>(FileSource::Open(image.toStdString())));
        SystemRoot::Set(r.toStdString());
        g_driveLoadDelayMs = 0;
        GlobalApp::ResultsWindowActive = false;
        GlobalApp::ImagingRunning = false;
        g_driveNoticesHeld = &GlobalApp::DriveNoticesHeld;
    }
    void TearDown() override
    {
        SystemRoot::Set("/");
        g_driveLoadDelayMs = 2000;
        GlobalApp::ResultsWindowActive = false;
        FreeDriveList();
        SourceCache::Instance().Clear();
    }
    QTemporaryDir root_;
};

}  // namespace

TEST_F(DriveLoadingTest, LoadAnnouncesStartThenEndWithTheListComplete)
{
    QThreadLoad load;
    QObject context;
    QStringList events;
    size_t atEnd = 0;
    QStringList missing;
    QObject::connect(&load, &QThreadLoad::OnRefreshing, &context, [&] { events << "start"; });
    QObject::connect(&load, &QThreadLoad::OnLoading, &context, [&] {
        events << "end";
        atEnd = ListLength();
    });
    QObject::connect(&load, &QThreadLoad::SizeMissing, &context, [&](const QString& n) { missing << n; });
    load.start();
    ASSERT_TRUE(SpinUntil([&] { return events.size() == 2; }, 20000));
    load.wait();
    EXPECT_EQ(events, (QStringList{"start", "end"}));
    EXPECT_EQ(atEnd, 1u + 3u);               // sdz and its three volumes
    EXPECT_EQ(missing, QStringList{"sdy"});  // reported by signal, not listed
    EXPECT_EQ(CurrentDrives()->Head()->GetDevicePath(), QStringLiteral("/dev/sdz"));
}

TEST_F(DriveLoadingTest, DiskWithoutSizeIsToldOnceOverLoadsAndLeftOut)
{
    SizeMissingNoticesShown(true);
    QWidget window;
    QThreadLoad load;
    ShowSizeMissingNotices(load, &window);
    int ends = 0;
    QObject::connect(&load, &QThreadLoad::OnLoading, &window, [&] { ++ends; });
    // The list is loaded again on every disk notice: the second load tells nothing new.
    for (int run = 1; run <= 2; ++run) {
        load.start();
        ASSERT_TRUE(SpinUntil([&] { return ends == run; }, 20000));
        load.wait();
        QCoreApplication::processEvents();
    }
    const QList<QMessageBox*> boxes = window.findChildren<QMessageBox*>();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0]->windowTitle(), QStringLiteral("Size Missing"));
    EXPECT_EQ(boxes[0]->text(), QStringLiteral("kIOMediaSizeKey property missing"));
    EXPECT_EQ(boxes[0]->standardButtons(), QMessageBox::Ok);
    EXPECT_TRUE(boxes[0]->isVisible());
    EXPECT_EQ(SizeMissingNoticesShown(true), 1);
    for (DriveRecord* r = CurrentDrives()->Head(); r; r = r->Next)
        EXPECT_NE(r->GetDevicePath(), QStringLiteral("/dev/sdy"));
}

TEST_F(DriveLoadingTest, CardWithoutPartitionTableLoadsAsTheOneVolumeKvscanLists)
{
    // A second reader holding a FAT32 card formatted without any map.
    QString card = Fixture("bare_fat32.img");
    WriteText(root_.path() + "/sys/block/sdx/size", QString::number(QFileInfo(card).size() / 512));
    WriteText(root_.path() + "/sys/block/sdx/removable", "1");
    SourceCache::Instance().Register("/dev/sdx", std::shared_ptr<Source>(FileSource::Open(card.toStdString())));
    LoadDriveList();
    std::vector<DriveRecord> loaded;
    uint32_t cardId = 0;
    for (DriveRecord* r = CurrentDrives()->Head(); r; r = r->Next) {
        if (!r->IsVolume() && r->GetDevicePath() == QLatin1String("/dev/sdx")) cardId = r->Id;
        if (r->IsVolume() && cardId && r->IsLogicalVolume == cardId) loaded.push_back(*r);
    }
    ASSERT_NE(cardId, 0u);
    std::vector<DriveRecord> listed = VolumesOf(card);
    ASSERT_EQ(loaded.size(), 1u);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(loaded[0].GetFsTag(), QStringLiteral("FAT32"));
    EXPECT_EQ(loaded[0].GetFsTag(), listed[0].GetFsTag());
    EXPECT_EQ(loaded[0].FileSystemType, listed[0].FileSystemType);
    EXPECT_EQ(loaded[0].StartSector, 0u);
    EXPECT_EQ(loaded[0].SectorCount, listed[0].SectorCount);
    EXPECT_EQ(loaded[0].PartitionScheme, 0);
}

TEST_F(DriveLoadingTest, OverlappingLoadsAreSerialised)
{
    for (int round = 0; round < 5; ++round) {
        QThreadLoad a;
        QThreadLoad b(QThreadLoad::Mode::ReLoad);
        QThreadLoad c(QThreadLoad::Mode::DevicesLoad);
        a.start();
        b.start();
        c.start();
        a.wait();
        b.wait();
        c.wait();
        ASSERT_EQ(ListLength(), 4u);
        uint32_t id = 1;
        for (DriveRecord* r = CurrentDrives()->Head(); r; r = r->Next) EXPECT_EQ(r->Id, id++);
    }
}

TEST_F(DriveLoadingTest, WatcherGivesOneNoticeAtStartAndStopsAtOnce)
{
    int notices = 0;
    QObject context;
    auto conn =
        QObject::connect(&g_driveInsertEjectInfo, &DriveInsertEjectInfo::OnDriveRefresh, &context, [&] { ++notices; });
    {
        QAutoRefreshDriveThread watcher;
        watcher.start();
        EXPECT_TRUE(SpinUntil([&] { return notices >= 1; }, 5000));
        QElapsedTimer t;
        t.start();
        watcher.Stop();
        watcher.wait();
        EXPECT_LT(t.elapsed(), 10000);  // a hang never ends; a busy machine is slow
    }
    // While a results window is active the notice is held back.
    notices = 0;
    GlobalApp::ResultsWindowActive = true;
    {
        QAutoRefreshDriveThread watcher;
        watcher.start();
        SpinUntil([] { return false; }, 300);
        QElapsedTimer t;
        t.start();
    }  // the destructor stops and joins
    EXPECT_EQ(notices, 0);
    QObject::disconnect(conn);
}

namespace {

// A fake enumerator that lists one disk, says when it is mid-way and then
// waits until released or stopped.
struct HeldEnumerator {
    std::mutex m;
    std::condition_variable cv;
    bool midway = false, release = false;
    std::atomic<bool> sawStop{false};

    DriveEnumerator Enumerator()
    {
        return [this](DriveList& list, const StopToken& stop) {
            DriveRecord* r = list.NewRecord();
            r->Kind = kKindDrive;
            r->SetName(QStringLiteral("Fake Disk"));
            list.AppendDrive(r);
            std::unique_lock<std::mutex> lock(m);
            midway = true;
            cv.notify_all();
            while (!release && !stop.Requested()) cv.wait_for(lock, std::chrono::milliseconds(5));
            sawStop = stop.Requested();
            return QStringList();
        };
    }
    bool WaitMidway()
    {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return midway; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
        cv.notify_all();
    }
};

QString FirstName(const DriveList& list) { return list.Head() ? list.Head()->GetName() : QString(); }

}  // namespace

TEST_F(DriveLoadingTest, StopEndsTheSettleDelayAndTheDestructorJoins)
{
    // A ten-second delay: the destructor must not sit it out, and the
    // stopped load publishes nothing and announces no end.
    g_driveLoadDelayMs = 10000;
    auto before = std::make_shared<DriveList>();
    PublishDrives(before);
    std::atomic<bool> ended{false};
    QElapsedTimer t;
    {
        QThreadLoad load;
        load.SetEnumerator([](DriveList& list, const StopToken&) {
            list.AppendDrive(list.NewRecord());
            return QStringList();
        });
        QObject::connect(&load, &QThreadLoad::OnLoading, [&] { ended = true; });
        load.start();
        ASSERT_TRUE(SpinUntil([&] { return load.isRunning(); }, 5000));
        QThread::msleep(50);  // well inside the delay
        t.start();
    }
    EXPECT_LT(t.elapsed(), 10000);  // a hang never ends; a busy machine is slow
    EXPECT_FALSE(ended);
    EXPECT_EQ(CurrentDrives(), before);
}

TEST_F(DriveLoadingTest, StopReachesTheEnumerationAndNothingIsPublished)
{
    HeldEnumerator held;
    auto before = CurrentDrives();
    QElapsedTimer t;
    {
        QThreadLoad load;
        load.SetEnumerator(held.Enumerator());
        load.start();
        ASSERT_TRUE(held.WaitMidway());
        t.start();
    }                               // never released: only the stop can end the enumeration
    EXPECT_LT(t.elapsed(), 10000);  // a hang never ends; a busy machine is slow
    EXPECT_TRUE(held.sawStop);
    EXPECT_EQ(CurrentDrives(), before);
}

TEST_F(DriveLoadingTest, ReadersTakeTheLastListAtOnceWhileALoadRuns)
{
    auto old = std::make_shared<DriveList>();
    DriveRecord* oldDisk = old->NewRecord();
    oldDisk->SetName(QStringLiteral("Old Disk"));
    old->AppendDrive(oldDisk);
    PublishDrives(old);
    old.reset();

    HeldEnumerator held;
    QThreadLoad load;
    load.SetEnumerator(held.Enumerator());
    load.start();
    ASSERT_TRUE(held.WaitMidway());

    // Mid-load, the GUI's read of the list neither waits nor sees the half
    // built one.
    std::shared_ptr<DriveList> shown;
    qint64 longestNs = 0;
    for (int i = 0; i < 1000; ++i) {
        QElapsedTimer t;
        t.start();
        shown = CurrentDrives();
        longestNs = std::max(longestNs, t.nsecsElapsed());
    }
    EXPECT_LT(longestNs, 20'000'000);  // 20 ms, against a load that would never end
    EXPECT_EQ(FirstName(*shown), QStringLiteral("Old Disk"));

    held.Release();
    ASSERT_TRUE(load.wait(10000));
    EXPECT_EQ(FirstName(*CurrentDrives()), QStringLiteral("Fake Disk"));
    // The list the reader holds outlives the reload: its records are intact.
    EXPECT_EQ(shown->Head()->GetName(), QStringLiteral("Old Disk"));
}

TEST_F(DriveLoadingTest, ModesAnnounceTheirLoads)
{
    struct Case {
        QThreadLoad::Mode mode;
        QStringList events;
    };
    const Case cases[] = {
        {QThreadLoad::Mode::Load, {"start", "end"}},
        {QThreadLoad::Mode::ReLoad, {"start", "end"}},
        {QThreadLoad::Mode::DevicesLoad, {"end"}},  // the start-up dialog has no controls to disable
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        QThreadLoad load(c.mode);
        QStringList events;
        size_t listedAtEnd = 0;
        QObject context;
        QObject::connect(&load, &QThreadLoad::OnRefreshing, &context, [&] { events << "start"; });
        QObject::connect(&load, &QThreadLoad::OnLoading, &context, [&] {
            events << "end";
            listedAtEnd = ListLength();
        });
        load.start();
        ASSERT_TRUE(SpinUntil([&] { return events.endsWith("end"); }, 20000));
        load.wait();
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(listedAtEnd, 4u);  // the published list is whole when the end is announced
    }
}
