// The scan panel on a real X screen (the test command runs this under Xvfb)
// while the FAT reader scans a 2 GiB image made by mkfs.vfat and mtools:
// the progress lines are on screen while it runs, and Cancel Scan ends it.
// With KV_SCREENSHOT set, the window during the scan is saved there.
#include "ScanLifeCycleUtil.h"
#include "app/shared/GlobalApp.h"
#include "carving/headers/DefaultHeaderTable.h"
#include "carving/headers/HeaderFile.h"
#include "devices/DriveRecord.h"
#include "platform/Source.h"
#include "ui/results/ScanResults.h"

#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <thread>

namespace {

// Reads at about 250 MB/s, so the scan is still running when it is looked
// at, however fast the disk and the carving are.
class PacedSource final : public Source {
public:
    explicit PacedSource(std::shared_ptr<Source> inner) : inner_(std::move(inner)) {}
    int64_t ReadAt(uint64_t off, void* buf, size_t len) override
    {
        std::this_thread::sleep_for(std::chrono::microseconds(len / 256));
        return inner_->ReadAt(off, buf, len);
    }
    uint64_t Size() const override { return inner_->Size(); }

private:
    std::shared_ptr<Source> inner_;
};

}  // namespace

TEST(ScanPanel, ShowsTheRunningScanAndCancelEndsIt)
{
    QTemporaryDir dir;
    QProcess make;
    make.start(QStringLiteral("bash"), {QStringLiteral(KV_RESULTS_FIXTURES), dir.path(), QStringLiteral("big")});
    ASSERT_TRUE(make.waitForFinished(600000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    const QString image = dir.filePath(QStringLiteral("big.img"));
    std::shared_ptr<Source> file = FileSource::Open(image.toStdString());
    ASSERT_TRUE(file);
    SourceCache::Instance().Register(image.toStdString(), std::make_shared<PacedSource>(file));

    LoadHeaderRecords(DefaultHeaderRecords());
    GlobalApp::WholeRangeSelected = true;
    DriveRecord d;
    d.IsLogicalVolume = 1;
    d.FileSystemType = kFsFat;
    d.SectorSize = 512;
    d.SizeBytes = uint64_t(QFileInfo(image).size());
    d.SetName(QStringLiteral("NO NAME"));
    d.SetSizeText("2 GB");
    d.SetFsTag("FAT32");
    d.SetDevicePath(image);
    {
        ScanResults w;
        w.ResetForNewScan();
        w.SetDriveRecord(&d);
        w.resize(1000, 720);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.StartScan(0, d.SizeBytes / 512);
        // Well into the free-space carving: the time lines are up.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !(w.Progress().RemainingLine()->isHidden()); }, 30000));
        QTest::qWait(1200);
        ASSERT_TRUE(w.FatThread().isRunning()) << "the scan ended before it could be looked at";
        EXPECT_TRUE(w.Progress().StatusLine()->isVisible());
        EXPECT_TRUE(w.Progress().ProgressLine()->isVisible());
        EXPECT_TRUE(w.Progress().ElapsedLine()->isVisible());
        EXPECT_TRUE(w.Progress().ScanTypeLine()->text().endsWith(QStringLiteral("Full Disk")));
        EXPECT_TRUE(w.Progress().Bar()->isVisible());
        EXPECT_FALSE(w.ToolBar().BackButton()->isEnabled());
        const QString path = qEnvironmentVariable("KV_SCREENSHOT");
        if (!path.isEmpty()) {
            EXPECT_TRUE(w.grab().save(path));
        }

        BoxAnswerer answers;
        answers.Pick = [](const BoxAnswerer::Seen&) { return QMessageBox::Yes; };
        w.CancelScanButton()->click();
        ASSERT_TRUE(w.FatThread().wait(5000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !(answers.Count(QStringLiteral("\nScan aborted.")) == 0); }, 30000));
        EXPECT_EQ(answers.Count(QStringLiteral("\nScan aborted.")), 1);
        EXPECT_TRUE(w.isVisible());  // photos were found before the stop
    }
    SourceCache::Instance().Clear();
}
