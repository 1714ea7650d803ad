// The resume page: its layout and busy state, the details of images and
// saved scans, the lists rebuilt from the rings, adding files, Continue on
// images and volumes, and the start of a resume.
#include "RecoveryTestSupport.h"
#include "ResumeTestSupport.h"
#include "tests/ClickThrough.h"

#include "app/shared/LinkOpener.h"
#include "carving/headers/HeaderFile.h"
#include "carving/headers/HeaderRecord.h"
#include "devices/DriveList.h"
#include "devices/DriveLoading.h"
#include "fs/fat/CDosPartition.h"
#include "platform/Source.h"
#include "resume/QResumeRecoveryThread.h"
#include "ui/setup/MyCustomTreeWidget.h"
#include "ui/setup/ResumeRecoveryWindow.h"
#include "ui_ResumeRecoveryWindow.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>
#include <QTreeWidgetItemIterator>
#include <gtest/gtest.h>

using namespace resumetest;

namespace {

// One call of the page's BeginScan hook as a test saw it: the sector range handed over and a copy
// of the session's drive record. The copy is held by value, so it can still be compared after the
// results window or the drive list is gone.
struct ScanStart {
    quint64 First = 0, End = 0;
    DriveRecord Drive{};
};

// Gives each test its own page, settings folder and work folder, plus one whole-disk image at
// disk_. BeginScan is replaced by a recorder, so Continue on an image can be checked by its
// arguments in starts_ without a scan having to run.
class ResumePage : public ::testing::Test {
protected:
    // The settings path comes first: it affects the user-scope INI stores opened after the call,
    // so it has to be in place before the page is built or a test fills a ring. A failed fixture
    // script stops the setup here, and the test body is then not run.
    void SetUp() override
    {
        ASSERT_FALSE(FixtureDir().isEmpty()) << "the fixture script failed";
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_.path());
        LoadHeaderFile(QStringLiteral(KV_DEFAULT_HEADER_FILE));
        // With no delay the reloads end at once. Tests that need to observe the busy state raise
        // the value themselves, after InitPage, and TearDown puts 2000 back because the variable
        // is global and outlives the fixture.
        g_driveLoadDelayMs = 0;
        g_resumeContinuePending = false;
        FreeDriveList();
        page_ = std::make_unique<ResumeRecoveryWindow>();
        // The record is taken at the moment of the call. A missing window or a session without a
        // source yields a blank DriveRecord instead of a dereference, so such a start still shows
        // up in starts_ with an empty drive.
        page_->BeginScan = [this](ScanResults* results, quint64 first, quint64 end) {
            starts_.push_back(
                {first, end, results && results->Session().HasSource() ? results->Session().Drive() : DriveRecord{}});
        };
        disk_ = MakeImage(Fixture("photos_disk.img"), Out("disk.dmg"));
        ASSERT_FALSE(disk_.isEmpty());
    }
    // The order matters. Both threads are members of the page, and destroying a QThread that still
    // runs aborts the program, so they are waited for first. Then the results window goes, then
    // the page, and after them the global drive and header lists that those windows use.
    void TearDown() override
    {
        page_->LoadThread.wait();
        page_->ReloadThread.wait();
        // Current() is null when no results window was opened or the test has deleted it; deleting
        // null does nothing. The window goes before the page because the page's ResumedSession()
        // points into it.
        delete ScanResults::Current();
        page_.reset();
        FreeDriveList();
        FreeHeaderLists();
        SourceCache::Instance().Clear();
        g_driveLoadDelayMs = 2000;
        g_resumeContinuePending = false;
    }
    QString Out(const QString& name) const { return dir_.filePath(name); }
    Ui::ResumeRecoveryWindow* Form() const { return page_->Form(); }
    // Finds an entry by the path in column 4 and, unless kind is 0, by the number in column 3. The
    // iterator visits children too, parents first. A disk image and its volumes carry the same
    // path, so kind 0 gives the image and a given kind tells them apart. Null when nothing
    // matches.
    static QTreeWidgetItem* Entry(QTreeWidget* tree, const QString& path, int kind = 0)
    {
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if ((*it)->text(4) == path && (kind == 0 || (*it)->text(3).toInt() == kind)) return *it;
        return nullptr;
    }
    static QTreeWidgetItem* Volume(QTreeWidget* tree, const QString& path)
    {
        return Entry(tree, path, kResumeImageVolume);
    }
    // setCurrentItem alone doesn't emit itemClicked, so the signal is sent by hand. No mouse event
    // is involved, which lets the tests choose entries while the page is hidden.
    void Click(QTreeWidget* tree, QTreeWidgetItem* item)
    {
        tree->setCurrentItem(item);
        emit tree->itemClicked(item, 0);
    }
    // Until a reload of the page has ended.
    bool WaitIdle()
    {
        // A stopped thread is not enough: the page leaves its busy state in slots that run later
        // in this thread, so the hidden label and the enabled Add button are awaited as well. The
        // result is false when 20 seconds pass first.
        const bool ended = QTest::qWaitFor(
            [&] {
                return !page_->LoadThread.isRunning() && !page_->ReloadThread.isRunning() &&
                       Form()->ProgressLabel->isHidden() && Form()->AddButton->isEnabled();
            },
            20000);
        // The thread's two queued signals may still be on their way.
        QTest::qWait(200);
        return ended;
    }
    // Runs OnAdd with the file dialog replaced by a hook that answers path, and returns the start
    // folder the page proposed to it. An empty path stands for a cancelled dialog; an empty result
    // means the page did not ask.
    QString Add(const QString& path)
    {
        QString asked;
        page_->AskFileToAdd = [&asked, path](const QString& start) {
            asked = start;
            return path;
        };
        page_->OnAdd();
        return asked;
    }
    QString Pane() const { return Form()->InformationTextEdit->toPlainText(); }

    // Holds the INI settings of this test, and so the rings the tests fill, apart from the user's
    // own and from other tests.
    QTemporaryDir settings_;
    // Images and scan files made by the test; removed with the fixture.
    QTemporaryDir dir_;
    std::unique_ptr<ResumeRecoveryWindow> page_;
    // One entry for each BeginScan call, in order. An unchanged size is how a test shows that
    // Continue started nothing.
    std::vector<ScanStart> starts_;
    // A fixed-disk image of 131,072 sectors of 512 bytes (64 MiB) holding one FAT32 volume, which
    // starts at sector 2,048 and is 81,920 sectors long. The expected ranges and sizes further
    // down come from these numbers.
    QString disk_;
};

}  // namespace

TEST_F(ResumePage, LayoutGroupsAndStartState)
{
    EXPECT_EQ(page_->size(), QSize(850, 600));
    EXPECT_EQ(page_->windowTitle(), "Kestrin Vorlane Voroz Adorirez");
    EXPECT_EQ(g_resumeGroupsWidth, 810);
    EXPECT_EQ(g_resumeGroupsHeight, 312);
    EXPECT_EQ(page_->GroupsHolder->size(), QSize(810, 312));
    EXPECT_TRUE(Form()->ImageGroupButton->isChecked());
    EXPECT_FALSE(page_->ImageTree->isHidden());
    EXPECT_TRUE(page_->SavedScanTree->isHidden());

    // Opening the other group closes this one; clicking the open one closes it.
    const struct {
        QPushButton* Button;
        int Height;
        bool ImageOpen, ScansOpen;
    } steps[] = {{Form()->SavedScanGroupButton, 312, false, true},
                 {Form()->SavedScanGroupButton, 62, false, false},
                 {Form()->ImageGroupButton, 312, true, false}};
    // The steps build on one another, beginning with the image group open, so their order can't be
    // changed: open scans, close scans, open images. After the second step neither tree is shown
    // and the holder shrinks to 62.
    for (const auto& s : steps) {
        s.Button->click();
        EXPECT_EQ(g_resumeGroupsHeight, s.Height);
        EXPECT_EQ(page_->GroupsHolder->size(), QSize(810, s.Height));
        EXPECT_EQ(!page_->ImageTree->isHidden(), s.ImageOpen);
        EXPECT_EQ(!page_->SavedScanTree->isHidden(), s.ScansOpen);
        EXPECT_EQ(Form()->ImageGroupButton->isChecked(), s.ImageOpen);
        EXPECT_EQ(Form()->SavedScanGroupButton->isChecked(), s.ScansOpen);
    }
    // The holder is 312 high with one group open and 62 with none; the difference is the 250 a
    // tree may take.
    EXPECT_EQ(page_->ImageTree->maximumHeight(), 250);

    EXPECT_TRUE(Pane().startsWith("File Details : \n" + QString(33, '-'))) << Pane().toStdString();
    EXPECT_FALSE(Form()->ContinueButton->isEnabled());
    EXPECT_FALSE(page_->ScanButton->isEnabled());
    EXPECT_FALSE(Form()->AdvanceSettingsButton->isEnabled());
    EXPECT_EQ(page_->ScanButton->toolTip(), "Scan");

    // Escape goes on; other keys stop at the page.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(page_.get(), &escape);
    EXPECT_FALSE(escape.isAccepted());
    // QWidget's own key handler ignores a key it has no use for, so an accepted A shows that the
    // page itself stopped it.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    QApplication::sendEvent(page_.get(), &other);
    EXPECT_TRUE(other.isAccepted());
}

// The page is really shown here because the item's rectangle and the mouse click need a laid-out
// tree. InitPage chooses the image at the top level, so its volume starts out unselected and any
// selection would come from the two inputs under test.
TEST_F(ResumePage, RightClickAndSpaceSelectNothing)
{
    RememberImages({disk_});
    page_->InitPage();
    page_->show();
    QTreeWidget* tree = page_->ImageTree;
    QTreeWidgetItem* volume = Volume(tree, disk_);
    ASSERT_NE(volume, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page_.get()));
    const QRect r = tree->visualItemRect(volume);
    // visualItemRect gives viewport coordinates, so the click goes to the viewport and not to the
    // tree widget.
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, r.center());
    EXPECT_FALSE(volume->isSelected());
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    // NoUpdate makes the volume current without selecting it. With the default flags this call
    // would select it, and the check after the key press could not tell the difference.
    tree->setCurrentItem(volume, 0, QItemSelectionModel::NoUpdate);
    QApplication::sendEvent(tree, &space);
    EXPECT_FALSE(volume->isSelected());
    page_->hide();
}

TEST_F(ResumePage, BackShowsTheBusyTextAndLeavesAboutTwoSecondsLater)
{
    RememberImages({disk_});
    page_->InitPage();
    page_->show();
    // Kept to compare pointers at the end: the same item in place means that going Back left the
    // image list standing and did not rebuild it.
    QTreeWidgetItem* before = page_->ImageTree->topLevelItem(0);
    ASSERT_NE(before, nullptr);
    QSignalSpy back(page_.get(), &ResumeRecoveryWindow::OnGoBack);
    // Raised only after InitPage, so that just the reload behind Back is slowed.
    g_driveLoadDelayMs = 2000;
    QElapsedTimer clock;
    clock.start();
    page_->BackButton->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form()->ProgressLabel->isVisible(); }, 5000));
    EXPECT_EQ(Form()->ProgressLabel->text(), " Refreshing list...");
    EXPECT_TRUE(Form()->LoadingLabel->isVisible());
    for (QWidget* w : std::initializer_list<QWidget*>{page_->BackButton, page_->ScanButton, page_->AboutButton,
                                                      page_->PreferencesButton, Form()->AddButton, Form()->RemoveButton,
                                                      Form()->DefaultButton, Form()->ContinueButton})
        EXPECT_FALSE(w->isEnabled());
    // Help is the one button of the page's bar checked here that stays usable during the reload.
    EXPECT_TRUE(page_->HelpButton->isEnabled());
    EXPECT_EQ(page_->ImageTree->selectionMode(), QAbstractItemView::NoSelection);
    ASSERT_TRUE(QTest::qWaitFor([&] { return back.count() == 1; }, 20000));
    // The clock starts before the click and the delay is 2,000 ms; the bound leaves 200 ms for
    // timer slack.
    EXPECT_GE(clock.elapsed(), 1800);
    EXPECT_FALSE(page_->isVisible());
    EXPECT_EQ(page_->ImageTree->topLevelItem(0), before);
    EXPECT_EQ(page_->ImageTree->topLevelItemCount(), 1);
    EXPECT_EQ(page_->ImageTree->selectionMode(), QAbstractItemView::SingleSelection);
}

// Continue on an image hands the results window a session that starts from
// the chosen image; the page holds it only while that window lives.
TEST_F(ResumePage, TheResultsWindowScansOnTheSessionThePageBuilt)
{
    EXPECT_EQ(page_->ResumedSession(), nullptr);
    RememberImages({disk_});
    page_->InitPage();
    Click(page_->ImageTree, page_->ImageTree->topLevelItem(0));
    Form()->ContinueButton->click();
    ASSERT_EQ(starts_.size(), 1u);
    ScanResults* results = ScanResults::Current();
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(page_->ResumedSession(), &results->Session());
    EXPECT_TRUE(results->Session().HasSource());
    EXPECT_EQ(results->Session().Drive().GetDevicePath(), disk_);
    // The session's FAT reader is tied to the store of this very window, so what it finds lands in
    // the list the window shows.
    EXPECT_EQ(results->Session().Readers().Fat->Store, results->Store());
    // Deleting the window must also clear the page's pointer to its session and Current(). Without
    // that, ResumedSession() would point into freed memory, and TearDown would delete the window a
    // second time.
    delete results;
    EXPECT_EQ(page_->ResumedSession(), nullptr);
    EXPECT_EQ(ScanResults::Current(), nullptr);
}

TEST_F(ResumePage, ReturningFromAResultsWindowReloadsBothLists)
{
    RememberImages({disk_});
    page_->InitPage();
    const QString scan = WriteScanOf(disk_, Out("added.kvs"));
    ASSERT_FALSE(scan.isEmpty());
    // Added by hand and not put in the ring, so the later count of one scan can only come from the
    // page's own memory of added files.
    Add(scan);
    ASSERT_EQ(page_->SavedScanTree->topLevelItemCount(), 1);
    Click(page_->ImageTree, page_->ImageTree->topLevelItem(0));
    Form()->ContinueButton->click();
    ASSERT_EQ(starts_.size(), 1u);
    ScanResults* results = ScanResults::Current();
    ASSERT_NE(results, nullptr);
    EXPECT_FALSE(page_->isVisible());

    // Opens the scan group first, so that finding the image tree visible after the return proves
    // the page switched groups.
    Form()->SavedScanGroupButton->click();
    g_driveLoadDelayMs = 500;  // long enough to see the busy state
    emit results->OnGoBack();
    EXPECT_TRUE(page_->isVisible());
    EXPECT_FALSE(page_->ImageTree->isHidden());  // the image group opened
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form()->ProgressLabel->text().isEmpty(); }, 5000));
    EXPECT_EQ(Form()->ProgressLabel->text(), " Refreshing list...");
    ASSERT_TRUE(WaitIdle());
    // Rebuilt from the rings and the files added by hand: the added scan
    // stays, the image is chosen again.
    EXPECT_EQ(page_->SavedScanTree->topLevelItemCount(), 1);
    ASSERT_EQ(page_->ImageTree->topLevelItemCount(), 1);
    EXPECT_TRUE(page_->ImageTree->topLevelItem(0)->isSelected());
    // The reload makes new drive records, so the chosen image must have been read again and its
    // record set anew, not just highlighted in the tree.
    ASSERT_NE(page_->SelectedImageDrive(), nullptr);
    EXPECT_EQ(page_->SelectedImageDrive()->GetName(), disk_);
    EXPECT_TRUE(Form()->ContinueButton->isEnabled());
    page_->hide();
}

// An image added by hand stays listed after a scan of it and Back, and a
// file whose add ends while the page reloads (a disk came meanwhile) is kept;
// Reset lists the remembered files only.
TEST_F(ResumePage, FilesAddedByHandOutliveTheReloads)
{
    // No ring is filled in this test. Everything listed later was added by hand, which is why the
    // Reset at the end is expected to leave neither file.
    page_->InitPage();
    page_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page_.get()));
    page_->AskFileToAdd = [this](const QString&) { return disk_; };
    kvtest::ClickThroughWindow(Form()->AddButton);
    ASSERT_NE(Entry(page_->ImageTree, disk_, kResumeDiskImage), nullptr);
    kvtest::ClickThroughWindow(Form()->ContinueButton);
    ASSERT_EQ(starts_.size(), 1u);
    ScanResults* results = ScanResults::Current();
    ASSERT_NE(results, nullptr);
    emit results->OnGoBack();
    ASSERT_TRUE(WaitIdle());
    EXPECT_NE(Entry(page_->ImageTree, disk_, kResumeDiskImage), nullptr);
    EXPECT_NE(Volume(page_->ImageTree, disk_), nullptr);

    // The file dialog is answered while a reload runs behind it.
    const QString scan = WriteScanOf(disk_, Out("during.kvs"));
    ASSERT_FALSE(scan.isEmpty());
    g_driveLoadDelayMs = 300;
    page_->AskFileToAdd = [&](const QString&) {
        // Starts the reload from inside the dialog hook and returns the file only once the busy
        // text shows. With a 300 ms delay the add then finishes while the lists are still due to
        // be rebuilt.
        page_->LoadThread.start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return Form()->ProgressLabel->text() == " Refreshing list..."; }, 5000));
        return scan;
    };
    kvtest::ClickThroughWindow(Form()->AddButton);
    ASSERT_TRUE(WaitIdle());
    EXPECT_NE(Entry(page_->SavedScanTree, scan), nullptr);
    EXPECT_NE(Entry(page_->ImageTree, disk_, kResumeDiskImage), nullptr);

    kvtest::ClickThroughWindow(Form()->DefaultButton);
    EXPECT_EQ(Entry(page_->SavedScanTree, scan), nullptr);
    EXPECT_EQ(Entry(page_->ImageTree, disk_), nullptr);
    page_->hide();
}

TEST_F(ResumePage, UntickingPhotoClearsThePhotoRecordsAndTheirActiveCopies)
{
    ASSERT_NE(GlobalApp::HeaderRecords, nullptr);
    // Finds the active copy of a record by its FormatId, or null when that format has none. The
    // cast at the end is needed because both returns of a lambda must deduce the same type, and a
    // bare nullptr would not.
    auto activeOf = [](const HeaderRecord* h) {
        for (HeaderRecord* a = GlobalApp::ActiveHeaderRecords; a; a = a->Next)
            if (a->FormatId == h->FormatId) return a;
        return static_cast<HeaderRecord*>(nullptr);
    };
    // The box starts ticked, so the first click clears it and the second sets it again. Each pass
    // checks the full record list and, where a copy exists, the active list too: a scan would
    // otherwise go by stale flags.
    for (bool ticked : {false, true}) {
        Form()->PhotoCheckBox->click();
        EXPECT_EQ(Form()->PhotoCheckBox->checkState(), ticked ? Qt::Checked : Qt::Unchecked);
        int photos = 0;
        for (const HeaderRecord* h = GlobalApp::HeaderRecords; h; h = h->Next) {
            if (h->Group == kRecordGroupPhoto) {
                ++photos;
                EXPECT_EQ(h->IsEnabled, ticked ? 1 : 0);
                if (const HeaderRecord* a = activeOf(h)) {
                    EXPECT_EQ(a->IsEnabled, ticked ? 1 : 0);
                }
            } else {
                EXPECT_EQ(h->IsEnabled, 1) << "audio and video are untouched";
            }
        }
        // Guards against an empty pass: with no photo record loaded, the checks in the loop would
        // hold without testing anything.
        EXPECT_GT(photos, 0);
    }
}

TEST(ResumeSizes, ThePageShowsTheSharedSizeTexts)
{
    ResumeRecoveryWindow page;
    // 1,610,612,736 is 1.5 times 1024 cubed, so the units are binary.
    EXPECT_EQ(page.SizeOfDrive(1610612736), "1.5 GB");
    // 1000 / 1024 is 0.976, shown as 0.97: the second decimal is cut off, not rounded up to 0.98.
    EXPECT_EQ(page.SizeOfDrive(1000), "0.97 KB");
    // 14,000,000,000,000 / 1024 cubed is 13,038.5, shown as a whole number rounded up. This
    // function stays in GB where FormatDriveSize goes on to TB.
    EXPECT_EQ(ResumeRecoveryWindow::FormatSize(14000000000000ULL), "13039 GB");
    // Sizes given in 512-byte sectors. 2,097,152 sectors are exactly 1 GB, and the two spaces in
    // that text are part of what is expected. 3,000,000,000 sectors are 1.397 TB, cut to 1.39.
    const struct {
        uint64_t Sectors;
        const char* Text;
    } drives[] = {{2097152, "1  GB"}, {3000000000ULL, "1.39 TB"}};
    for (const auto& d : drives) {
        char text[32] = {};
        ResumeRecoveryWindow::FormatDriveSize(d.Sectors, text, 512);
        EXPECT_STREQ(text, d.Text);
    }
}

TEST_F(ResumePage, ImageDetailsRecordsAndRefusals)
{
    const QString bad = Out("bad.dmg");
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    // One image and what the page must make of it. A filled Box means refusal, and the remaining
    // fields are then not looked at; otherwise they describe the record, the pane's type text and
    // the end of the scan range.
    struct Case {
        QString Path;
        QString Box;  // the warning, if any
        uint32_t Kind = 0;
        uint64_t SizeBytes = 0;
        uint8_t Ipod = 0;
        QString Type;
        uint64_t ScanEnd = 0;
    };
    const uint64_t million = 1000000;
    // Count is in 512-byte units although the sectors are 4,096 bytes: 1,000,000 x 512 is
    // 512,000,000 bytes, and divided by 4,096 that gives a scan end of 125,000.
    const ImageLayout big5{kKindImageFixed, kFsOther, 4096, 1, million};
    const ImageLayout big9{kKindImageIpod, kFsOther, 4096, 1, million};
    // upper.DMG and volume.dmg have the same contents and layout, so the refusal of the first
    // comes from the case of its suffix alone. The last case stores its count and kind big-endian
    // and must still be read as kind 8 with 131,072 sectors.
    const Case cases[] = {
        {MakeImage(Fixture("photos_volume.img"), Out("upper.DMG"), {kKindImageVolume, kFsFat}),
         "\nUndefined Image Format.",
         0,
         0,
         0,
         {},
         0},
        {bad, "\nImage is not created by Kestrin Vorlane Voroz Adorirez", 0, 0, 0, {}, 0},
        // The trailer counts 512-byte units whatever the sector size; the
        // scan runs over the image's own 4,096-byte sectors.
        {MakeEmptyImage(Out("big5.dmg"), million * 512, big5), {}, 5, 512000000, 0, "Physical Disk Image ", 125000},
        {MakeEmptyImage(Out("big9.dmg"), million * 512, big9), {}, 9, 512000000, 1, "", 125000},
        {MakeImage(Fixture("photos_volume.img"), Out("volume.dmg"), {kKindImageVolume, kFsFat}),
         {},
         7,
         41943040,
         0,
         "Local Disk Image ",
         81920},
        {MakeImage(Fixture("photos_disk.img"), Out("flag0.dmg"), {kKindImageRemovable, kFsOther, 512, 0}),
         {},
         8,
         67108864,
         0,
         "Removable Disk Image ",
         131072},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.Path.isEmpty());
        SCOPED_TRACE(c.Path.toStdString());
        FakeDrives drives;
        // A disk that is listed beforehand. A refused image must leave it in place, while an
        // accepted one replaces the whole list by its own record.
        DriveRecord* listed = drives.Disk("Disk", "/dev/kv-none", 1 << 30);
        // Cleared for each case, so that a true value afterwards was set by this image and not by
        // the one before.
        GlobalApp::ImageFileSource = false;
        ModalDriver boxes;
        page_->ShowImageDetails(c.Path);
        if (!c.Box.isEmpty()) {
            ASSERT_EQ(boxes.Boxes.size(), 1u);
            EXPECT_EQ(boxes.Boxes[0].Text, c.Box);
            EXPECT_EQ(boxes.Boxes[0].Title, "Kestrin Vorlane");
            EXPECT_EQ(page_->SelectedImageDrive(), nullptr);
            EXPECT_EQ(CurrentDrives()->Head(), listed);  // the drive list is untouched
            EXPECT_EQ(listed->Next, nullptr);
            continue;
        }
        EXPECT_TRUE(boxes.Boxes.empty());
        const DriveRecord* r = page_->SelectedImageDrive();
        ASSERT_NE(r, nullptr);
        ASSERT_NE(CurrentDrives()->Head(), nullptr);
        EXPECT_EQ(CurrentDrives()->Head()->Next, nullptr);  // the image's record alone
        EXPECT_EQ(CurrentDrives()->Head()->Id, 1u);
        EXPECT_EQ(r->Id, 1u);
        // A next id of 2 shows that numbering started over with the new list, as the image's
        // record has id 1.
        EXPECT_EQ(CurrentDrives()->NextId(), 2u);
        EXPECT_EQ(r->Kind, c.Kind);
        EXPECT_EQ(r->SizeBytes, c.SizeBytes);
        EXPECT_EQ(r->IsIpod, c.Ipod);
        EXPECT_EQ(r->StartSector, 0u);
        EXPECT_EQ(r->VolumeBaseSector, c.Kind == 7 ? 2u : 0u);
        EXPECT_TRUE(GlobalApp::ImageFileSource);
        const QStringList lines = Pane().split('\n');
        ASSERT_EQ(lines.size(), 4);
        EXPECT_EQ(lines[0], "Image Details: -");
        EXPECT_EQ(lines[1], "Image Location:        " + QFileInfo(c.Path).absolutePath());
        EXPECT_EQ(lines[2], "Image Created On:   Mon Dec 14 2026 , 14:21:16");
        EXPECT_EQ(lines[3], "Image Type:               " + c.Type);
        // The range comes from the image chosen above, counted in the image's own sectors. For
        // volume.dmg that is 41,943,040 / 512 = 81,920.
        page_->SetScanRangeFromImage();
        EXPECT_EQ(GlobalApp::ScanRangeStart.load(), 0u);
        EXPECT_EQ(GlobalApp::ScanRangeEnd.load(), c.ScanEnd);
        EXPECT_EQ(GlobalApp::DriveRangeEnd.load(), c.ScanEnd);
    }
}

TEST_F(ResumePage, SavedScanDetailsNameTheSource)
{
    const QString scan = WriteScanOf(disk_, Out("disk.kvs"));
    ASSERT_FALSE(scan.isEmpty());
    ASSERT_TRUE(page_->ReadScanFileHeader(scan));
    EXPECT_EQ(page_->ScanFileSourceName, disk_);  // an image source: its path
    EXPECT_FALSE(page_->ScanFileDate.isEmpty());
    page_->ShowScanFileDetails(scan);
    const QStringList lines = Pane().split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], "File Details : ");
    EXPECT_EQ(lines[1], "File Location:                " + dir_.path());
    EXPECT_EQ(lines[2], "Scan Information:        " + disk_);
    EXPECT_EQ(lines[3], "Scan Date:                     " + page_->ScanFileDate);

    // A volume source shows its name; a name length past the record is no scan file.
    DriveRecord volume{};
    // The name differs from the device path, so the check can tell which of the two the page
    // shows. For an image source both lookups lead to the file's path.
    volume.Kind = kKindVolume;
    volume.SetName(QStringLiteral("PHOTOS"));
    volume.SetDevicePath(QStringLiteral("/dev/sdz1"));
    scaninfo::SaveSource s;
    s.Drive = &volume;
    ASSERT_TRUE(scaninfo::Write(s, Out("volume.kvs")));
    ASSERT_TRUE(page_->ReadScanFileHeader(Out("volume.kvs")));
    EXPECT_EQ(page_->ScanFileSourceName, "PHOTOS");
    // The writer accepts this length, so the refusal has to come from the reading side.
    volume.NameLength = 2652;
    ASSERT_TRUE(scaninfo::Write(s, Out("long.kvs")));
    EXPECT_FALSE(page_->ReadScanFileHeader(Out("long.kvs")));
    // Read-only: a file without write permission is still read.
    QFile::setPermissions(Out("volume.kvs"), QFile::ReadOwner);
    EXPECT_TRUE(page_->ReadScanFileHeader(Out("volume.kvs")));
}

TEST_F(ResumePage, ListsHoldExactlyTheUsableRememberedFiles)
{
    const QString volume = MakeImage(Fixture("photos_volume.img"), Out("volume.dmg"), {kKindImageVolume, kFsFat});
    const QString flag0 =
        MakeImage(Fixture("photos_disk.img"), Out("flag0.dmg"), {kKindImageRemovable, kFsOther, 512, 0});
    const QString upper = MakeImage(Fixture("photos_volume.img"), Out("UPPER.DMG"), {kKindImageVolume, kFsFat});
    const QString optical = MakeEmptyImage(Out("optical.dmg"), 1 << 20, {kKindImageOptical});
    const QString ipod = MakeEmptyImage(Out("ipod.dmg"), 1 << 20, {kKindImageIpod});
    const QString ipodVolume = MakeEmptyImage(Out("ipodvol.dmg"), 1 << 20, {kKindImageIpodVolume});
    const QString scan = WriteScanOf(disk_, Out("disk.kvs"));
    const QString badHead = Out("bad.kvs");
    {
        QFile f(badHead);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'k'));
    }
    for (const QString& p : {volume, flag0, upper, optical, ipod, ipodVolume, scan}) ASSERT_FALSE(p.isEmpty());
    // Nine entries, of which three are usable: disk_ (listed once although remembered twice),
    // volume and flag0. The missing file, the upper-case suffix, the optical image and both iPod
    // kinds are passed over without an entry.
    RememberImages({disk_, disk_, Out("missing.dmg"), upper, optical, volume, ipod, ipodVolume, flag0});
    RememberScans({scan, badHead, Out("missing.kvs"), scan});

    // The lists take no clicks while an image is walked.
    int disabledWalks = 0;
    // Counts how often the tree is switched off. It looks only at changes to disabled, so
    // switching it back on adds nothing, and it returns false so that the tree still gets the
    // event.
    struct Watch : QObject {
        int* Count;
        explicit Watch(int* c) : Count(c) {}
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::EnabledChange && !static_cast<QWidget*>(o)->isEnabled()) ++*Count;
            return false;
        }
    } watch(&disabledWalks);
    page_->ImageTree->installEventFilter(&watch);
    page_->InitPage();
    page_->ImageTree->removeEventFilter(&watch);
    // Two walks for three listed images: disk_ and flag0 are whole disks whose volumes are looked
    // up, while volume.dmg is itself a volume and needs no walk.
    EXPECT_EQ(disabledWalks, 2);

    QStringList images;
    for (int i = 0; i < page_->ImageTree->topLevelItemCount(); ++i)
        images << page_->ImageTree->topLevelItem(i)->text(3) + ' ' + page_->ImageTree->topLevelItem(i)->text(4);
    // Column 3 holds the page's own kind, not the trailer's: 7 for a whole-disk image, 6 for a
    // volume image, and 5 for a saved scan in the other tree. The order is that of the ring.
    EXPECT_EQ(images, (QStringList{"7 " + disk_, "6 " + volume, "7 " + flag0}));
    ASSERT_EQ(page_->SavedScanTree->topLevelItemCount(), 1);
    EXPECT_EQ(page_->SavedScanTree->topLevelItem(0)->text(4), scan);
    EXPECT_EQ(page_->SavedScanTree->topLevelItem(0)->text(3), "5");

    QTreeWidgetItem* first = page_->ImageTree->topLevelItem(0);
    EXPECT_TRUE(first->isSelected());
    EXPECT_EQ(page_->SelectedPath, disk_);
    EXPECT_EQ(page_->SelectedKind, 7);
    EXPECT_FALSE(page_->ImageTree->isHidden());
    EXPECT_TRUE(page_->SavedScanTree->isHidden());
    EXPECT_EQ(first->text(0), "disk.dmg\n(" + disk_ + ")");
    // The size of the whole file, trailer included, whereas the volume below is sized from its
    // sector count.
    EXPECT_EQ(first->text(2), page_->SizeOfDrive(QFileInfo(disk_).size()));
    ASSERT_EQ(first->childCount(), 1);
    QTreeWidgetItem* drive = first->child(0);
    EXPECT_EQ(drive->text(0), "Drive 1");
    // Column 1 holds the volume's first sector, which is also what the page later finds the
    // volume's record by.
    EXPECT_EQ(drive->text(1), "2048");
    // Sized as the image above it is.
    EXPECT_EQ(drive->text(2), page_->SizeOfDrive(81920LL * 512));
    EXPECT_EQ(drive->text(5), "FAT32");
    EXPECT_EQ(page_->ImageTree->topLevelItem(1)->childCount(), 0);
    EXPECT_EQ(page_->ImageTree->topLevelItem(2)->childCount(), 1);  // big-endian kind read right

    // The page never writes the rings.
    EXPECT_EQ(OpenInfoStore()->value("Imaging/size").toInt(), 9);
}

TEST_F(ResumePage, AddingFiles)
{
    RememberImages({disk_});
    page_->InitPage();
    const QString scan = WriteScanOf(disk_, Out("disk.kvs"));
    // A real scan file under an image's suffix. It is judged as an image by its name and refused
    // with the image text, not the scan text.
    const QString scanAsImage = Out("x.dmg");
    ASSERT_TRUE(QFile::copy(scan, scanAsImage));
    const QString upper = MakeImage(Fixture("photos_volume.img"), Out("X.DMG"), {kKindImageVolume, kFsFat});
    const QString volume = MakeImage(Fixture("photos_volume.img"), Out("volume.dmg"), {kKindImageVolume, kFsFat});
    const QString text = Out("notes.txt");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a scan\n");
    }
    const std::optional<InvokingUser> user = FindInvokingUser(LaunchContext::Current());
    // The page is expected to start in the home of the user who launched the program, and in the
    // process's own home when there is no such user or that folder doesn't exist.
    const QString home = user && QFileInfo(user->Home).isDir() ? user->Home : QDir::homePath();

    // The cases run on one page, so the counts add up and the order matters. An image that is
    // already listed is chosen again without a second entry. A refused file clears the selection,
    // and X.DMG is turned away without any box.
    const struct {
        QString Path;
        QString Box, Informative;
        int Images, Scans;
        bool Selected;
    } cases[] = {
        {disk_, {}, {}, 1, 0, true},
        {scanAsImage, "\nImage is not created by Kestrin Vorlane Voroz Adorirez", {}, 1, 0, false},
        {upper, {}, {}, 1, 0, false},
        {text,
         "It is not a valid scan file.\nPlease select a valid scan file or Image that is created by Kestrin Vorlane "
         "Voroz Adorirez.",
         {},
         1,
         0,
         false},
        {scan, {}, {}, 1, 1, true},
        {volume, {}, {}, 2, 1, true},
    };
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path.toStdString());
        ModalDriver boxes;
        const QString asked = Add(c.Path);
        // The first dialog starts at home, later ones where the last added file is.
        if (first) {
            EXPECT_EQ(asked, home);
        }
        first = false;
        EXPECT_EQ(boxes.Texts(), c.Box.isEmpty() ? QStringList() : QStringList{c.Box});
        EXPECT_EQ(page_->ImageTree->topLevelItemCount(), c.Images);
        EXPECT_EQ(page_->SavedScanTree->topLevelItemCount(), c.Scans);
        const bool selected =
            !page_->ImageTree->selectedItems().isEmpty() || !page_->SavedScanTree->selectedItems().isEmpty();
        EXPECT_EQ(selected, c.Selected);
    }
    // A cancelled dialog: nothing is added, and the proposed folder is now that of the files added
    // before.
    EXPECT_EQ(Add(QString()), dir_.path());
    QTreeWidgetItem* added = Entry(page_->ImageTree, volume);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->text(3), "6");
    EXPECT_EQ(added->childCount(), 0);
    EXPECT_EQ(page_->SelectedKind, 6);
    EXPECT_TRUE(Form()->ContinueButton->isEnabled());

    // Reset goes back to the ring, which holds only disk_; the scan and the volume image added by
    // hand disappear.
    Form()->DefaultButton->click();  // Reset
    EXPECT_EQ(page_->ImageTree->topLevelItemCount(), 1);
    EXPECT_EQ(page_->SavedScanTree->topLevelItemCount(), 0);
}

TEST_F(ResumePage, ContinueOnImagesAndVolumes)
{
    RememberImages({disk_});
    page_->InitPage();
    QTreeWidget* tree = page_->ImageTree;
    QTreeWidgetItem* image = tree->topLevelItem(0);
    ASSERT_NE(image, nullptr);

    // No format enabled: the warning, and both buttons enabled again.
    std::vector<HeaderRecord*> wereOn;
    for (HeaderRecord* a = GlobalApp::ActiveHeaderRecords; a; a = a->Next)
        if (a->IsEnabled) {
            wereOn.push_back(a);
            a->IsEnabled = 0;
        }
    {
        ModalDriver boxes;
        Click(tree, Volume(tree, disk_));
        Form()->ContinueButton->click();
        ASSERT_EQ(boxes.Boxes.size(), 1u);
        EXPECT_EQ(boxes.Boxes[0].Text, "\nNo photo, audio & video format selected");
        EXPECT_EQ(boxes.Boxes[0].Informative, "Please select at least one format to start scan.");
        EXPECT_EQ(boxes.Boxes[0].Icon, QMessageBox::Warning);
    }
    for (HeaderRecord* a : wereOn) a->IsEnabled = 1;
    EXPECT_TRUE(Form()->ContinueButton->isEnabled());
    EXPECT_TRUE(page_->ScanButton->isEnabled());
    EXPECT_TRUE(starts_.empty());
    EXPECT_EQ(ScanResults::Current(), nullptr);

    // A whole image: 0 to its sector count, on the image's record.
    Click(tree, image);
    page_->ScanButton->click();
    // The Scan button in the bar does the same as Continue. Later steps use either one, and
    // starts_ grows by one with each start.
    ASSERT_EQ(starts_.size(), 1u);
    EXPECT_EQ(starts_[0].First, 0u);
    EXPECT_EQ(starts_[0].End, 131072u);
    EXPECT_EQ(starts_[0].Drive.Kind, uint32_t(kKindImageFixed));
    EXPECT_EQ(starts_[0].Drive.GetDevicePath(), disk_);
    ScanResults* results = ScanResults::Current();
    ASSERT_NE(results, nullptr);
    EXPECT_FALSE(page_->isVisible());

    // The volume: [start, start + count), on the volume's record.
    Click(tree, Volume(tree, disk_));
    // A volume can't be removed on its own, only together with its image.
    EXPECT_FALSE(Form()->RemoveButton->isEnabled());
    Form()->ContinueButton->click();
    ASSERT_EQ(starts_.size(), 2u);
    EXPECT_EQ(starts_[1].First, 2048u);
    // The end is exclusive: 2,048 + 81,920 = 83,968, one past the volume's last sector.
    EXPECT_EQ(starts_[1].End, 2048u + 81920u);
    EXPECT_EQ(starts_[1].Drive.FileSystemType, kFsFat);

    // A first sector that matches no volume: Continue starts nothing.
    QTreeWidgetItem* volume = Volume(tree, disk_);
    // Changes the text that the lookup goes by, so the click finds no record and the chosen drive
    // becomes null. Continue stays enabled all the same and has to cope with the null itself.
    volume->setText(1, QStringLiteral("12345"));
    Click(tree, volume);
    EXPECT_EQ(page_->SelectedImageDrive(), nullptr);
    EXPECT_TRUE(Form()->ContinueButton->isEnabled());
    Form()->ContinueButton->click();
    EXPECT_EQ(starts_.size(), 2u);

    // A double-click chooses and continues.
    volume->setText(1, QStringLiteral("2048"));
    emit tree->itemDoubleClicked(volume, 0);
    EXPECT_EQ(starts_.size(), 3u);

    // Removing a whole-disk image takes its volumes with it.
    Click(tree, image);
    EXPECT_TRUE(Form()->RemoveButton->isEnabled());
    Form()->RemoveButton->click();
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    // The path must be forgotten along with the entry, or the same image could not be added again.
    EXPECT_FALSE(page_->AlreadyAdded(disk_));
    EXPECT_FALSE(Form()->ContinueButton->isEnabled());
    EXPECT_TRUE(Pane().isEmpty());
}

TEST_F(ResumePage, ResumeStartsWhenTheDriveIsAttached)
{
    const QString scan = WriteScanOf(disk_, Out("disk.kvs"));
    RememberScans({scan});
    page_->InitPage();
    page_->show();
    ASSERT_EQ(page_->SavedScanTree->topLevelItemCount(), 1);
    // With no image remembered, InitPage opens the scan group and chooses its first entry.
    EXPECT_FALSE(page_->SavedScanTree->isHidden());
    EXPECT_EQ(page_->SelectedKind, 5);
    EXPECT_TRUE(Form()->SettingsFrame->findChild<QCheckBox*>("PhotoCheckBox")->isHidden());
    ModalDriver boxes;
    Form()->ContinueButton->click();
    EXPECT_TRUE(g_resumeContinuePending);
    // The check of the drives may end before this loop sees its text, so a page that is already
    // hidden counts as well; the text is compared only while the page is still up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form()->ProgressLabel->text().isEmpty() || !page_->isVisible(); }, 5000));
    if (page_->isVisible()) {
        EXPECT_EQ(Form()->ProgressLabel->text(), " Checking connected drives...");
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page_->isVisible(); }, 20000));
    ScanResults* results = ScanResults::Current();
    ASSERT_NE(results, nullptr);
    EXPECT_TRUE(results->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return results->ResumeThread().isFinished(); }, 20000));
    EXPECT_EQ(results->ResumeThread().LastError(), QString());
    EXPECT_EQ(results->ResumeThread().Drive().GetDevicePath(), disk_);
    // The window runs the resume on the session the page built.
    EXPECT_EQ(page_->ResumedSession(), &results->Session());
    EXPECT_FALSE(g_resumeContinuePending);
    EXPECT_EQ(page_->SavedScanTree->topLevelItemCount(), 1);
    results->hide();
    // No box is expected on this path. Any that appeared is reported with its text, which tells
    // more than a bare count.
    for (const auto& b : boxes.Boxes) ADD_FAILURE() << b.Text.toStdString();
}

TEST_F(ResumePage, ADetachedDriveIsNamedOnceAndTheListsStay)
{
    const QString gone = MakeImage(Fixture("photos_volume.img"), Out("gone.dmg"), {kKindImageVolume, kFsFat});
    // Written while the image still exists, because WriteScanOf has to read the image to fill the
    // record. Only then is the file removed.
    const QString scan = WriteScanOf(gone, Out("gone.kvs"));
    ASSERT_FALSE(scan.isEmpty());
    QFile::remove(gone);
    RememberImages({disk_});
    RememberScans({scan});
    page_->InitPage();
    page_->show();
    Click(page_->SavedScanTree, page_->SavedScanTree->topLevelItem(0));
    ModalDriver boxes;
    page_->ScanButton->click();
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Boxes.empty(); }, 5000));
    // Leaves time for a second box to appear, since the count that follows must prove that the
    // warning came just once.
    QTest::qWait(100);
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text,
              "Please make sure to connect the media whose scan information is being used for recovery.");
    EXPECT_EQ(boxes.Boxes[0].Informative,
              "If scan information is of an image file please verify that it is present at the same location.\n"
              "Drive/Media or Image Name : " +
                  gone);
    EXPECT_EQ(boxes.Boxes[0].Icon, QMessageBox::Warning);
    EXPECT_TRUE(page_->isVisible());
    EXPECT_EQ(page_->ImageTree->topLevelItemCount(), 1);
    EXPECT_EQ(page_->SavedScanTree->topLevelItemCount(), 1);
    EXPECT_EQ(page_->SelectedPath, scan);
    EXPECT_TRUE(Form()->ContinueButton->isEnabled());
    EXPECT_TRUE(page_->ScanButton->isEnabled());
    // The results window has already been built when the drive turns out to be missing, but it
    // must not be shown; TearDown deletes it.
    ASSERT_NE(ScanResults::Current(), nullptr);
    EXPECT_FALSE(ScanResults::Current()->isVisible());
    EXPECT_FALSE(g_resumeContinuePending);
    page_->hide();
}

TEST_F(ResumePage, TheResumeReadersErrorsAppearInAWarning)
{
    // A head and record that pass, then a file-system byte that asks for a
    // FAT block the file does not hold.
    const QString scan = WriteScanOf(disk_, Out("broken.kvs"));
    {
        QFile f(scan);
        // ReadWrite keeps the rest of the file. WriteOnly would empty it, and the head would then
        // fail before the reader got as far as the changed byte.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(160 + 2529));
        f.write(QByteArray(1, char(kFsFat)));
    }
    RememberScans({scan});
    page_->InitPage();
    ModalDriver boxes;
    // No click is needed: the scan is the only remembered file, so InitPage has chosen it.
    Form()->ContinueButton->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.Texts().contains("It is not a valid scan file."); }, 20000))
        << boxes.Texts().join('|').toStdString();
    if (ScanResults::Current()) ScanResults::Current()->hide();
}

TEST_F(ResumePage, AfterAReloadContinueUsesNoFreedRecord)
{
    RememberImages({disk_});
    page_->InitPage();
    // Chooses the volume, not the image, so the end of the later start tells which record was
    // used: 83,968 for the old choice, 131,072 for the image chosen after the reload.
    Click(page_->ImageTree, Volume(page_->ImageTree, disk_));
    ASSERT_NE(page_->SelectedImageDrive(), nullptr);
    // The reload frees the drive list the record came from.
    page_->OnThisPage();
    ASSERT_TRUE(WaitIdle());
    page_->hide();
    ASSERT_TRUE(Form()->ContinueButton->isEnabled());
    Form()->ContinueButton->click();
    ASSERT_EQ(starts_.size(), 1u);
    EXPECT_EQ(starts_[0].Drive.GetDevicePath(), disk_);
    EXPECT_EQ(starts_[0].End, 131072u);  // the list's first entry, chosen again
    ScanResults* results = ScanResults::Current();
    ASSERT_NE(results, nullptr);
    // The results window's record is its own: emptying the drive list leaves it.
    FreeDriveList();
    EXPECT_EQ(results->Session().Drive().GetDevicePath(), disk_);
    // This also clears Current(), so the delete in TearDown gets null.
    delete ScanResults::Current();
}
