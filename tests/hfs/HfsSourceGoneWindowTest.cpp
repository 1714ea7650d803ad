// The results window over an HFS+ volume whose source stops answering
// mid-scan (served by the FUSE helper of the carving tests): the scan is no
// completed one; the window says where it stopped and why, and keeps the
// photos found before the stop. The volume is xorriso's, made at test time.
#include "tests/TestProcess.h"
#include "tests/failing_media/FaultyMedia.h"
#include "tests/results/ScanLifeCycleUtil.h"

#include "app/shared/GlobalApp.h"
#include "carving/headers/DefaultHeaderTable.h"
#include "carving/headers/HeaderFile.h"
#include "devices/DriveRecord.h"
#include "platform/Source.h"
#include "store/FoundItemStore.h"
#include "ui/results/ScanLifeCycle.h"
#include "ui/results/ScanResults.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The volume lies at sector 128 of the image, 82,688 sectors long; its
// photos lie below kGoneFrom, and more than a raw scan's run of unreadable
// sectors after it.
constexpr uint64_t kVolumeStart = 128, kVolumeSectors = 82688, kGoneFrom = 4096;

class HfsSourceGoneWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        GlobalApp::WorkerRunning = false;
        GlobalApp::SavingRunning = false;
        GlobalApp::ViewFilling = false;
        GlobalApp::MediaPreviewRunning = false;
        LoadHeaderRecords(DefaultHeaderRecords());
    }
    void TearDown() override
    {
        answers_.reset();
        w_.reset();
        SourceCache::Instance().Clear();
        gone_.Stop();
    }
    // The served file's path, empty when FUSE cannot be mounted here.
    QString Serve(const QString& backing, uint64_t goneFrom) { return gone_.Serve(backing, goneFrom); }

    QTemporaryDir dir_;
    GoneSourceMount gone_{dir_.filePath(QStringLiteral("mnt"))};
    std::unique_ptr<ScanResults> w_;
    std::unique_ptr<BoxAnswerer> answers_;
    DriveRecord record_{};
};

}  // namespace

TEST_F(HfsSourceGoneWindow, TheWindowSaysWhereTheVolumeScanStopped)
{
    // xorriso's HFS+ volume of twenty photos, followed by 40 MiB of zeros.
    const QString jpegs = dir_.filePath(QStringLiteral("jpeg")), iso = dir_.filePath(QStringLiteral("hfsplus.iso"));
    ASSERT_TRUE(QDir().mkpath(jpegs));
    QFile pad(jpegs + QStringLiteral("/zpadding.bin"));
    ASSERT_TRUE(pad.open(QIODevice::WriteOnly) && pad.resize(40 << 20));
    pad.close();
    const ProcessResult made = Exec(QStringLiteral(KV_MAKE_HFSPLUS), {iso, jpegs});
    ASSERT_EQ(made.Status, 0) << made.Err.toStdString();
    const QString image = Serve(iso, kGoneFrom);
    if (image.isEmpty()) GTEST_SKIP() << "FUSE cannot be mounted here";

    record_.Kind = kKindImageVolume;
    record_.IsLogicalVolume = 1;
    record_.FileSystemType = 0;  // HFS+
    record_.SectorSize = 512;
    record_.StartSector = kVolumeStart;
    record_.SectorCount = kVolumeSectors;
    record_.SizeBytes = kVolumeSectors * 512;
    record_.SetDevicePath(image);
    record_.SetName(QStringLiteral("hfsplus"));
    w_ = std::make_unique<ScanResults>();
    w_->ResetForNewScan();
    w_->resize(1200, 800);
    w_->SetDriveRecord(&record_);
    w_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w_.get()));
    answers_ = std::make_unique<BoxAnswerer>();
    w_->StartVolumeScan(0, 0);

    QThread& thread = w_->VolumeThread();
    ASSERT_TRUE(QTest::qWaitFor([&] { return thread.isFinished() || !thread.isRunning(); }, 120000));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !answers_->Boxes.isEmpty() && !QApplication::activeModalWidget(); }, 30000));
    QStringList seen;
    for (const auto& b : answers_->Boxes) seen << b.Class + ":" + b.Text;
    EXPECT_FALSE(seen.contains("MsgInfoDlg:")) << seen.join(", ").toStdString();
    ASSERT_EQ(answers_->Boxes.size(), 1) << seen.join(", ").toStdString();
    const BoxAnswerer::Seen box = answers_->Boxes.last();
    EXPECT_EQ(box.Text, "\nThe scan stopped before the end of the drive.");
    EXPECT_TRUE(box.Informative.contains(
        QStringLiteral("It stopped at sector %1 of %2").arg(kGoneFrom).arg(kVolumeStart + kVolumeSectors)))
        << box.Informative.toStdString();
    EXPECT_TRUE(box.Informative.contains("No such device or address")) << box.Informative.toStdString();
    EXPECT_TRUE(w_->LifeCycle().ScanStoppedEarly());
    // The photos found before the stop are there to recover.
    int files = 0;
    w_->Store()->ForEachChildEntry([&](FoundFileInfo* f) { files += !f->IsFolder(); });
    EXPECT_EQ(files, 20);
}
