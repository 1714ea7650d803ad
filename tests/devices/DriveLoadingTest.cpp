// The drive-loading threads and the disk-notice watcher, on a fake system
// root with one card reader that holds an MBR image.
#include "DeviceTestSupport.h"

#include "app/shared/GlobalApp.h"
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
#include <QTemporaryDir>
#include <QTimer>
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
    for (DriveRecord* r = g_driveListHead; r; r = r->Next) ++n;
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
        WriteText(r + "/sys/block/sdy/removable", "1");   // no size file: size missing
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

} // namespace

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
    EXPECT_EQ(atEnd, 1u + 3u);                       // sdz and its three volumes
    EXPECT_EQ(missing, QStringList{"sdy"});          // reported by signal, not listed
    EXPECT_EQ(g_driveListHead->GetDevicePath(), QStringLiteral("/dev/sdz"));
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
    for (DriveRecord* r = g_driveListHead; r; r = r->Next) {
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
        QThreadReLoad b;
        QThreadDevicesLoad c;
        a.start();
        b.start();
        c.start();
        a.wait();
        b.wait();
        c.wait();
        ASSERT_EQ(ListLength(), 4u);
        uint32_t id = 1;
        for (DriveRecord* r = g_driveListHead; r; r = r->Next) EXPECT_EQ(r->Id, id++);
    }
}

TEST_F(DriveLoadingTest, WatcherGivesOneNoticeAtStartAndStopsAtOnce)
{
    int notices = 0;
    QObject context;
    auto conn = QObject::connect(&g_driveInsertEjectInfo, &DriveInsertEjectInfo::OnDriveRefresh, &context, [&] { ++notices; });
    {
        QAutoRefreshDriveThread watcher;
        watcher.start();
        EXPECT_TRUE(SpinUntil([&] { return notices >= 1; }, 5000));
        QElapsedTimer t;
        t.start();
        watcher.Stop();
        watcher.wait();
        EXPECT_LT(t.elapsed(), 1000);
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
