// What the results window tells and keeps at the end of things, driven by
// clicks and keys on the shown window over images made by
// tests/fixtures/results/make_outcome_images.sh: a source that stops
// answering mid-scan (served by the FUSE helper of the carving tests) is no
// completed scan, raw or file-system, in the window and in kvscan; the stop question goes with
// its scan; Space checks a row as a click does; a destination that cannot be
// written is refused with the system's reason; failed files stay checked;
// and every Recover ends with how many were written, failed and skipped.
#include "ScanLifeCycleUtil.h"
#include "tests/ClickThrough.h"
#include "tests/TestProcess.h"
#ifdef KV_FAULTY_FUSE
#include "tests/failing_media/FaultyMedia.h"
#endif

#include "app/shared/GlobalApp.h"
#include "carving/headers/DefaultHeaderTable.h"
#include "carving/headers/HeaderFile.h"
#include "devices/DriveRecord.h"
#include "platform/Source.h"
#include "ui/results/CheckMarks.h"
#include "ui/results/QSavingProgress.h"
#include "ui/results/ResultWidgets.h"
#include "ui/results/ResultsSaving.h"
#include "ui/results/ResultsToolBar.h"
#include "ui/results/ResultsViews.h"
#include "ui/results/ScanLifeCycle.h"
#include "ui/results/ScanResults.h"

#include <algorithm>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr uint64_t kGoneFrom = 16384;  // the served stop.img answers no sector from here on
constexpr uint64_t kStopImageSectors = 98304;

class Outcomes : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new QTemporaryDir();
        QProcess make;
        make.start(QStringLiteral("bash"), {QStringLiteral(KV_OUTCOME_FIXTURES), dir_->path()});
        ASSERT_TRUE(make.waitForFinished(600000));
        ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override
    {
        GlobalApp::WorkerRunning = false;
        GlobalApp::SavingRunning = false;
        GlobalApp::ViewFilling = false;
        GlobalApp::MediaPreviewRunning = false;
        LoadHeaderRecords(DefaultHeaderRecords());
        w_ = std::make_unique<ScanResults>();
        w_->ResetForNewScan();
        w_->resize(1200, 800);
    }
    void TearDown() override
    {
        answers_.reset();
        w_.reset();
        ResultsSaving::ChooseFolder = nullptr;
        SourceCache::Instance().Clear();
        for (const QString& m : mounts_) Exec(QStringLiteral("umount"), {m});
        mounts_.clear();
        StopFuse();
    }
    static QString Image(const char* name) { return dir_->filePath(QString::fromLatin1(name)); }
    static DriveRecord Record(uint8_t fs, const QString& path, uint64_t bytes)
    {
        DriveRecord d;
        d.Kind = kKindImageFixed;
        d.FileSystemType = fs;
        d.SectorSize = 512;
        d.SizeBytes = bytes;
        d.SetDevicePath(path);
        d.SetName(QFileInfo(path).fileName());
        return d;
    }
    // Starts a whole-source scan as the recovery window does.
    void StartScan(DriveRecord& d)
    {
        record_ = d;
        w_->SetDriveRecord(&record_);
        w_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w_.get()));
        if (!answers_) answers_ = std::make_unique<BoxAnswerer>();
        w_->StartScan(0, d.SizeBytes / 512);
    }
    // Waits for the scan's end: its thread done and the end box come and gone.
    void FinishScan(QThread& thread)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return thread.isFinished() || !thread.isRunning(); }, 120000));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !answers_->Boxes.isEmpty() && !QApplication::activeModalWidget(); }, 30000));
    }
    void ScanFat()
    {
        DriveRecord d = Record(kFsFat, Image("fat.img"), uint64_t(QFileInfo(Image("fat.img")).size()));
        StartScan(d);
        FinishScan(w_->FatThread());
        ASSERT_FALSE(w_->ViewsFrame()->isHidden());
    }
    // Serves backing read-only with the helper; every sector from goneFrom
    // on fails as a detached device does; reads wait while hold exists.
    QString Serve(const QString& backing, uint64_t goneFrom, const QString& hold = {})
    {
#ifndef KV_FAULTY_FUSE
        Q_UNUSED(backing);
        Q_UNUSED(goneFrom);
        Q_UNUSED(hold);
        return {};
#else
        return gone_.Serve(backing, goneFrom, hold);
#endif
    }
    void StopFuse()
    {
#ifdef KV_FAULTY_FUSE
        gone_.Stop();
#endif
    }
    // A tmpfs of its own at a new folder; empty when it cannot be mounted.
    QString MountTmpfs(const QString& options)
    {
        if (::geteuid() != 0) return {};
        auto* dir = new QTemporaryDir();
        dirs_.emplace_back(dir);
        if (Exec(QStringLiteral("mount"), {"-t", "tmpfs", "-o", options, "tmpfs", dir->path()}).Status != 0) return {};
        mounts_ << dir->path();
        return dir->path();
    }
    QTreeWidgetItem* LeftItem(const QString& name) const
    {
        for (QTreeWidgetItemIterator it(w_->LeftTree()); *it; ++it)
            if ((*it)->text(0) == name) return *it;
        return nullptr;
    }
    QTreeWidgetItem* DetailsRow(const QString& name) const
    {
        for (QTreeWidgetItemIterator it(w_->DetailsView()); *it; ++it)
            if ((*it)->text(0) == name) return *it;
        return nullptr;
    }
    // Clicks the name of a folder in the left tree, as a user opens it.
    void OpenFolder(const QString& name)
    {
        QTreeWidgetItem* item = LeftItem(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        QTreeWidget* tree = w_->LeftTree();
        tree->scrollToItem(item);
        const QRect r = tree->visualItemRect(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(r.right() - 4, r.center().y()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !GlobalApp::ViewFilling && !GlobalApp::MediaPreviewRunning; }, 30000));
    }
    // The scan's one box says where it stopped and why; no completion note.
    void ExpectOnlyTheStoppedBox(uint64_t at, uint64_t of)
    {
        QStringList seen;
        for (const auto& b : answers_->Boxes) seen << b.Class + ":" + b.Text;
        EXPECT_FALSE(seen.contains("MsgInfoDlg:")) << seen.join(", ").toStdString();
        ASSERT_EQ(answers_->Boxes.size(), 1) << seen.join(", ").toStdString();
        const BoxAnswerer::Seen box = LastBox();
        EXPECT_EQ(box.Text, "\nThe scan stopped before the end of the drive.");
        EXPECT_TRUE(box.Informative.contains(QStringLiteral("It stopped at sector %1 of %2").arg(at).arg(of)))
            << box.Informative.toStdString();
        EXPECT_TRUE(box.Informative.contains("No such device or address")) << box.Informative.toStdString();
    }
    // The last message box seen: the saving dialog, which a slow run keeps
    // up long enough to be seen too, says nothing.
    BoxAnswerer::Seen LastBox() const
    {
        for (auto it = answers_->Boxes.crbegin(); it != answers_->Boxes.crend(); ++it)
            if (Says(*it)) return *it;
        return {};
    }
    static bool Says(const BoxAnswerer::Seen& s) { return !s.Text.isEmpty() || !s.Informative.isEmpty(); }
    int Messages() const { return int(std::count_if(answers_->Boxes.cbegin(), answers_->Boxes.cend(), Says)); }
    // Checks every file of DCIM with a click on its box in the details view.
    void CheckDcimByClicks()
    {
        OpenFolder(QStringLiteral("DCIM"));
        QTreeWidget* view = w_->DetailsView();
        for (QTreeWidgetItemIterator it(view); *it; ++it) {
            if (!(*it)->text(1).contains(QStringLiteral("File"))) continue;
            ClickBox(view, *it);
        }
    }
    // A click on the check box at the start of a row's first column.
    static void ClickBox(QTreeWidget* view, QTreeWidgetItem* row)
    {
        view->scrollToItem(row);
        const QRect r = view->visualItemRect(row);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 11, r.center().y()));
    }
    // Presses Recover and answers the folder chooser with dest; waits for
    // the run's end and its result box.
    void Recover(const QString& dest)
    {
        ResultsSaving::ChooseFolder = [dest](QWidget*, const QString&, const QString&) { return dest; };
        const int before = Messages();
        kvtest::ClickThroughWindow(w_->RecoverButton());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !w_->Saving().Thread().isRunning() && !GlobalApp::SavingRunning && Messages() > before &&
                       !QApplication::activeModalWidget();
            },
            60000));
    }
    static QStringList FilesUnder(const QString& dir)
    {
        QStringList out;
        QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) out << QDir(dir).relativeFilePath(it.next());
        out.sort();
        return out;
    }
    // Distinct files checked in the folder tree (the store files each under
    // its folder and under its file-list category).
    int CheckedFiles() const
    {
        QSet<int64_t> ids;
        w_->Store()->ForEachChildEntry([&](FoundFileInfo* f) {
            if (!f->IsFolder() && f->NormalListCheck == kChecked) ids.insert(f->Id);
        });
        return int(ids.size());
    }

    static inline QTemporaryDir* dir_ = nullptr;
    std::unique_ptr<ScanResults> w_;
    std::unique_ptr<BoxAnswerer> answers_;
    DriveRecord record_{};
#ifdef KV_FAULTY_FUSE
    QTemporaryDir mountDir_;
    GoneSourceMount gone_{mountDir_.filePath(QStringLiteral("mnt"))};
#endif
    QStringList mounts_;
    std::vector<std::unique_ptr<QTemporaryDir>> dirs_;
};

}  // namespace

// ---- A source that stops answering ----

// A volume cut short (an image that stops early) is named with the sectors
// that could not be read, and what lies inside the source is listed.
TEST_F(Outcomes, AVolumeThatRunsPastItsSourceIsNamed)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString cut = work.filePath(QStringLiteral("cut.img"));
    {
        QFile in(Image("fat.img")), out(cut);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly));
        out.write(in.read(in.size() / 2));
    }
    DriveRecord d = Record(kFsFat, cut, uint64_t(QFileInfo(cut).size()));
    StartScan(d);
    FinishScan(w_->FatThread());
    const auto named = [&] {
        for (const BoxAnswerer::Seen& b : answers_->Boxes)
            if (b.Informative.contains(QStringLiteral("The volume runs past the end of the source"))) return true;
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(named, 30000));
    // The missing end is no sector that was skipped.
    for (const BoxAnswerer::Seen& b : answers_->Boxes)
        EXPECT_FALSE(b.Informative.contains(QStringLiteral("unreadable sector(s)"))) << b.Informative.toStdString();
    EXPECT_GT(w_->LifeCycle().UnreadableSectorCount(), 0u);
    int files = 0;
    w_->Store()->ForEachChildEntry([&](FoundFileInfo* f) { files += !f->IsFolder(); });
    EXPECT_GT(files, 0);
}

TEST_F(Outcomes, ASourceThatStopsAnsweringIsNoCompletedScan)
{
    const QString image = Serve(Image("stop.img"), kGoneFrom);
    if (image.isEmpty()) GTEST_SKIP() << "FUSE cannot be mounted here";
    DriveRecord d = Record(0, image, kStopImageSectors * 512);
    StartScan(d);
    FinishScan(w_->RawThread());

    ASSERT_NO_FATAL_FAILURE(ExpectOnlyTheStoppedBox(kGoneFrom, kStopImageSectors));
    EXPECT_TRUE(w_->LifeCycle().ScanStoppedEarly());
    // What lies before the stop is there to recover; the window stays.
    int files = 0;
    w_->Store()->ForEachChildEntry([&](FoundFileInfo* f) { files += !f->IsFolder(); });
    EXPECT_EQ(files, 2);
    EXPECT_FALSE(w_->ViewsFrame()->isHidden());
    EXPECT_TRUE(w_->RecoverButton()->isEnabled());

    // kvscan: status 1, the stop named once, the unreadable run as one range
    // with one total, and no line per sector.
    const ProcessResult r = Exec(QStringLiteral(KV_KVSCAN), {"scan", "--fs", "raw", image});
    const QString err = QString::fromUtf8(r.Err);
    EXPECT_EQ(r.Status, 1) << err.toStdString();
    const QStringList lines = err.split('\n', Qt::SkipEmptyParts);
    EXPECT_LT(lines.size(), 20) << err.left(2000).toStdString();
    EXPECT_EQ(lines
                  .filter(QStringLiteral("the scan stopped at sector %1 of %2: the source cannot be read (No such "
                                         "device or address)")
                              .arg(kGoneFrom)
                              .arg(kStopImageSectors))
                  .size(),
              1)
        << err.toStdString();
    const QStringList totals = lines.filter("unreadable sector(s)");
    ASSERT_EQ(totals.size(), 1) << err.toStdString();
    EXPECT_TRUE(totals[0].contains(QStringLiteral("read as zeros: %1-").arg(kGoneFrom))) << totals[0].toStdString();
    EXPECT_TRUE(lines.filter("cannot be read; skipped").isEmpty()) << err.toStdString();
    EXPECT_EQ(QString::fromUtf8(r.Out).split('\n', Qt::SkipEmptyParts).filter("\tfile\t").size(), 2);
}

// The file-system scans alike: FAT32, exFAT and NTFS volumes whose source
// answers no sector from kVolumeGoneFrom on stop there, in kvscan and in
// the window, instead of calling the scan complete.
TEST_F(Outcomes, AFileSystemScanOfASourceThatStopsAnsweringSaysWhereItStopped)
{
    constexpr uint64_t kVolumeGoneFrom = 32768, kVolumeSectors = 131072;
    const QString stopLine = QStringLiteral("kvscan: the scan stopped at sector %1 of %2: the source cannot be read "
                                            "(No such device or address)")
                                 .arg(kVolumeGoneFrom)
                                 .arg(kVolumeSectors);
    struct Case {
        const char* Fs;
        const char* Image;
        int Files;  // listed before the stop
    };
    const Case cases[] = {{"fat", "stopfat.img", 3}, {"exfat", "stopexfat.img", 0}, {"ntfs", "stopntfs.img", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Fs);
        const QString image = Serve(Image(c.Image), kVolumeGoneFrom);
        if (image.isEmpty()) GTEST_SKIP() << "FUSE cannot be mounted here";
        const ProcessResult r = Exec(QStringLiteral(KV_KVSCAN), {"scan", "--fs", c.Fs, image});
        const QString err = QString::fromUtf8(r.Err);
        EXPECT_EQ(r.Status, 1) << err.toStdString();
        const QStringList lines = err.split('\n', Qt::SkipEmptyParts);
        EXPECT_EQ(lines.filter(stopLine).size(), 1) << err.left(3000).toStdString();
        // One total of what could not be read, its runs as ranges.
        EXPECT_EQ(lines.filter(QStringLiteral("read as zeros: %1-").arg(kVolumeGoneFrom)).size(), 1)
            << err.left(3000).toStdString();
        EXPECT_TRUE(lines.filter("read(s) failed").isEmpty()) << err.left(3000).toStdString();
        EXPECT_EQ(QString::fromUtf8(r.Out).split('\n', Qt::SkipEmptyParts).filter("\tfile\t").size(), c.Files);
        StopFuse();
    }

    const QString image = Serve(Image("stopfat.img"), kVolumeGoneFrom);
    ASSERT_FALSE(image.isEmpty());
    DriveRecord d = Record(kFsFat, image, kVolumeSectors * 512);
    StartScan(d);
    FinishScan(w_->FatThread());
    ASSERT_NO_FATAL_FAILURE(ExpectOnlyTheStoppedBox(kVolumeGoneFrom, kVolumeSectors));
    EXPECT_TRUE(w_->LifeCycle().ScanStoppedEarly());
    // The photos listed before the stop are there to recover.
    EXPECT_NE(LeftItem(QStringLiteral("DCIM")), nullptr);
    int files = 0;
    w_->Store()->ForEachChildEntry([&](FoundFileInfo* f) { files += !f->IsFolder(); });
    EXPECT_GE(files, 3);
    EXPECT_FALSE(w_->ViewsFrame()->isHidden());
    EXPECT_TRUE(w_->RecoverButton()->isEnabled());
}

// ---- The stop question ----

TEST_F(Outcomes, TheStopQuestionGoesWithItsScan)
{
    QTemporaryDir holdDir;
    const QString hold = holdDir.filePath(QStringLiteral("hold"));
    ASSERT_TRUE(QFile(hold).open(QIODevice::WriteOnly));
    const QString image = Serve(Image("stop.img"), UINT32_MAX, hold);
    if (image.isEmpty()) GTEST_SKIP() << "FUSE cannot be mounted here";
    answers_ = std::make_unique<BoxAnswerer>();
    // The question is left open; once it is up, the source answers again
    // and the scan runs to its end under it.
    answers_->Pick = [&](const BoxAnswerer::Seen& s) {
        if (s.Informative != "Do you want to abort the current Scan?") return QMessageBox::NoButton;
        QFile::remove(hold);
        return QMessageBox::Ignore;
    };
    // Should the window itself wait on the held source, the hold goes after
    // a minute and the test fails instead of hanging.
    struct Guard {
        std::atomic<bool> Done{false};
        std::thread Thread;
        ~Guard()
        {
            Done = true;
            if (Thread.joinable()) Thread.join();
        }
    } guard;
    guard.Thread = std::thread([&] {
        for (int i = 0; i < 600 && !guard.Done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        QFile::remove(hold);
    });
    DriveRecord d = Record(0, image, 16384 * 512);
    StartScan(d);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return w_->RawThread().isRunning() && w_->CancelScanButton()->isVisible(); }, 30000));
    kvtest::ClickThroughWindow(w_->CancelScanButton());
    FinishScan(w_->RawThread());

    QStringList seen;
    for (const auto& b : answers_->Boxes) seen << b.Class + ":" + b.Informative;
    EXPECT_EQ(seen, (QStringList{"QMessageBox:Do you want to abort the current Scan?", "MsgInfoDlg:"}));
    EXPECT_FALSE(w_->LifeCycle().StopQuestionBox()->isVisible());
    EXPECT_FALSE(w_->LifeCycle().StopQuestionShown());
    // Browsing, whole: the views can be changed and Recover pressed.
    for (QPushButton* b : w_->ToolBar().ViewButtons()) EXPECT_TRUE(b->isEnabled());
    EXPECT_TRUE(w_->RecoverButton()->isEnabled());
    EXPECT_FALSE(w_->ViewsFrame()->isHidden());
    EXPECT_TRUE(w_->CancelScanButton()->isHidden());
}

// ---- Space ----

TEST_F(Outcomes, SpaceChecksARowAsAClickDoesInEveryView)
{
    ScanFat();
    struct Case {
        const char* Name;
        ResultsViews::View View;
    } cases[] = {
        {"details", ResultsViews::View::Details},
        {"icons", ResultsViews::View::Icon},
        {"columns", ResultsViews::View::Column},
        {"cover flow", ResultsViews::View::CoverFlow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QPushButton* button = c.View == ResultsViews::View::Details  ? w_->ToolBar().DetailsViewButton()
                              : c.View == ResultsViews::View::Icon   ? w_->ToolBar().IconViewButton()
                              : c.View == ResultsViews::View::Column ? w_->ToolBar().ColumnViewButton()
                                                                     : w_->ToolBar().CoverFlowViewButton();
        kvtest::ClickThroughWindow(button);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !GlobalApp::ViewFilling; }, 30000));
        OpenFolder(QStringLiteral("DCIM"));
        QAbstractItemView* view = c.View == ResultsViews::View::Icon || c.View == ResultsViews::View::Column
                                      ? static_cast<QAbstractItemView*>(w_->ListView())
                                      : static_cast<QAbstractItemView*>(w_->DetailsView());
        ASSERT_TRUE(view->isVisible());
        view->setFocus();
        // Home, then Space, as a user walks there with the keys.
        QTest::keyClick(view, Qt::Key_Home);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !GlobalApp::MediaPreviewRunning && !GlobalApp::ViewFilling; }, 30000));
        QTest::keyClick(view, Qt::Key_Space);
        EXPECT_EQ(CheckedFiles(), 1);
        EXPECT_TRUE(w_->MarkedSummaryLabel()->text().contains("in 1 file(s)"))
            << w_->MarkedSummaryLabel()->text().toStdString();
        QTreeWidgetItem* dcim = LeftItem(QStringLiteral("DCIM"));
        ASSERT_NE(dcim, nullptr);
        EXPECT_EQ(dcim->checkState(0), Qt::PartiallyChecked);
        // A second Space takes it back.
        QTest::keyClick(view, Qt::Key_Space);
        EXPECT_EQ(CheckedFiles(), 0);
        EXPECT_TRUE(w_->MarkedSummaryLabel()->text().isEmpty()) << w_->MarkedSummaryLabel()->text().toStdString();
        EXPECT_EQ(dcim->checkState(0), Qt::Unchecked);
    }
    // In the left tree, Space checks the whole folder.
    QTreeWidget* left = w_->LeftTree();
    left->setFocus();
    left->setCurrentItem(LeftItem(QStringLiteral("DCIM")), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !GlobalApp::ViewFilling && !GlobalApp::MediaPreviewRunning; }, 30000));
    QTest::keyClick(left, Qt::Key_Space);
    EXPECT_EQ(CheckedFiles(), 4);
    EXPECT_TRUE(w_->MarkedSummaryLabel()->text().contains("in 4 file(s)"))
        << w_->MarkedSummaryLabel()->text().toStdString();
}

// ---- Destinations and the result of Recover ----

TEST_F(Outcomes, ADestinationThatCannotBeWrittenIsRefusedWithItsReason)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount tmpfs";
    ScanFat();
    CheckDcimByClicks();
    ASSERT_EQ(CheckedFiles(), 4);
    struct Case {
        const char* Options;
        const char* Reason;
    } cases[] = {
        {"ro,size=1m", "Read-only file system"},
        {"size=1m,nr_inodes=1", "No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Options);
        const QString dest = MountTmpfs(QString::fromLatin1(c.Options));
        ASSERT_FALSE(dest.isEmpty());
        const int before = Messages();
        ResultsSaving::ChooseFolder = [dest](QWidget*, const QString&, const QString&) { return dest; };
        kvtest::ClickThroughWindow(w_->RecoverButton());
        ASSERT_TRUE(QTest::qWaitFor([&] { return Messages() > before && !QApplication::activeModalWidget(); }, 10000));
        const BoxAnswerer::Seen box = LastBox();
        EXPECT_EQ(box.Text, "The destination cannot be written.");
        EXPECT_TRUE(box.Informative.contains(dest + ": " + c.Reason)) << box.Informative.toStdString();
        EXPECT_FALSE(w_->Saving().Thread().isRunning());
        EXPECT_EQ(w_->Saving().Thread().LastStart().Count, 0);
        EXPECT_TRUE(FilesUnder(dest).isEmpty());
        EXPECT_EQ(CheckedFiles(), 4);
    }
}

TEST_F(Outcomes, FailedFilesStayCheckedAndTheResultSaysWhy)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount tmpfs";
    ScanFat();
    CheckDcimByClicks();
    ASSERT_EQ(CheckedFiles(), 4);
    // Inodes for the tmpfs root, Root, DCIM and one photo: the probe (its
    // file removed at once) and the free-space check pass, the run meets
    // ENOSPC at the second photo.
    const QString small = MountTmpfs(QStringLiteral("size=4m,nr_inodes=4"));
    ASSERT_FALSE(small.isEmpty());
    Recover(small);
    BoxAnswerer::Seen box = LastBox();
    const QStringList written = FilesUnder(small + "/Root");
    ASSERT_FALSE(written.isEmpty()) << box.Text.toStdString() << " " << box.Informative.toStdString();
    const int failed = 3 - int(written.size());
    ASSERT_GT(failed, 0);
    EXPECT_EQ(box.Text, QStringLiteral("%1 of the checked file(s) could not be recovered.").arg(failed));
    EXPECT_TRUE(box.Informative.contains(QStringLiteral("%1 file(s) written, %2 failed, 1 skipped, in %3/Root.")
                                             .arg(written.size())
                                             .arg(failed)
                                             .arg(small)))
        << box.Informative.toStdString();
    EXPECT_TRUE(box.Informative.contains("No space left on device")) << box.Informative.toStdString();
    EXPECT_TRUE(box.Informative.contains("IMG_0004.DS_Store.JPG")) << box.Informative.toStdString();
    // The failed ones stay checked, counted and shown; the rest are not.
    EXPECT_EQ(CheckedFiles(), failed);
    EXPECT_TRUE(w_->MarkedSummaryLabel()->text().contains(QStringLiteral("in %1 file(s)").arg(failed)))
        << w_->MarkedSummaryLabel()->text().toStdString();
    EXPECT_EQ(LeftItem(QStringLiteral("DCIM"))->checkState(0), Qt::PartiallyChecked);
    for (QTreeWidgetItemIterator it(w_->DetailsView()); *it; ++it) {
        if (!(*it)->text(1).contains("File")) continue;
        const bool saved = written.contains("DCIM/" + (*it)->text(0));
        const FoundFileInfo* f = w_->Store()->Item((*it)->text(2).toLongLong());
        ASSERT_NE(f, nullptr);
        EXPECT_EQ((*it)->checkState(0), f->NormalListCheck == kChecked ? Qt::Checked : Qt::Unchecked);
        if (saved) {
            EXPECT_EQ(f->NormalListCheck, kUnchecked) << (*it)->text(0).toStdString();
        }
    }

    // Recover again, elsewhere: exactly the failed ones are written.
    QTemporaryDir roomy;
    Recover(roomy.path());
    box = LastBox();
    EXPECT_EQ(box.Text, "Recovery completed.");
    EXPECT_TRUE(box.Informative.contains(
        QStringLiteral("%1 file(s) written, 0 failed, 0 skipped, in %2/Root.").arg(failed).arg(roomy.path())))
        << box.Informative.toStdString();
    EXPECT_EQ(FilesUnder(roomy.path() + "/Root").size(), failed);
    EXPECT_EQ(CheckedFiles(), 0);
}

TEST_F(Outcomes, ARecoverEndsWithHowManyWhereAndWhatWasSkipped)
{
    ScanFat();
    CheckDcimByClicks();
    QTemporaryDir out;
    Recover(out.path());
    const BoxAnswerer::Seen box = LastBox();
    EXPECT_EQ(box.Text, "Recovery completed.");
    EXPECT_TRUE(
        box.Informative.contains(QStringLiteral("3 file(s) written, 0 failed, 1 skipped, in %1/Root.").arg(out.path())))
        << box.Informative.toStdString();
    EXPECT_TRUE(box.Informative.contains("IMG_0004.DS_Store.JPG: Its name holds \".DS_Store\""))
        << box.Informative.toStdString();
    EXPECT_EQ(FilesUnder(out.path() + "/Root"),
              (QStringList{"DCIM/IMG_0001.JPG", "DCIM/IMG_0002.JPG", "DCIM/IMG_0003.JPG"}));
    EXPECT_TRUE(w_->Saving().Log.contains("3 file(s) written, 0 failed, 1 skipped"))
        << w_->Saving().Log.join('\n').toStdString();
    EXPECT_EQ(CheckedFiles(), 0);

    // kvscan counts and names the skip alike, never as written.
    QTemporaryDir extract;
    const ProcessResult r =
        Exec(QStringLiteral(KV_KVSCAN), {"scan", "--extract", extract.filePath("x"), Image("fat.img")});
    const QString err = QString::fromUtf8(r.Err);
    EXPECT_EQ(r.Status, 0) << err.toStdString();
    EXPECT_TRUE(err.contains("kvscan: 3 file(s) written, 0 failed, 1 skipped")) << err.toStdString();
    EXPECT_TRUE(err.contains("IMG_0004.DS_Store.JPG is skipped.")) << err.toStdString();
}
