// The advanced-settings dialog: its two openings and sizes, the tab switch,
// confirming and leaving, the drag by its title strip, and a scan that
// carves only the chosen formats over the chosen region.
#include "app/shared/GlobalApp.h"
#include "tests/setup/AdvanceTestUtil.h"
#include "ui/setup/AdvanceSettingsDlg.h"
#include "ui/setup/FileListWidget.h"
#include "ui/setup/QxtSpanSlider.h"
#include "ui/setup/SelectRegionWidget.h"
#include "ui_AdvanceSettingsDialog.h"
#include "ui_FileListWidget.h"
#include "ui_SelectRegionWidget.h"

#include <QCheckBox>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <gtest/gtest.h>

using advtest::FindRecord;

namespace {

// The id by which JpegRow finds the JPEG line in column 3 of the photo table, and by which
// FindRecord finds the same format in either header list.
constexpr uint8_t kJpegId = 16;

// Each test gets its own header file in a temporary directory and a dialog over a drive range of
// sectors 0 to 80000. The dialog works through process-wide state in GlobalApp, so SetUp assigns
// that state afresh and TearDown undoes the parts that point into the fixture or its directory.
class AdvanceDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("HeaderFile.cfg"));
        ASSERT_TRUE(advtest::WriteHeaderFile(path_, advtest::DefaultRecords()));
        saved_ = GlobalApp::HeaderFilePath;
        // The path has to be in place before LoadHeaderFile, which takes no argument.
        GlobalApp::HeaderFilePath = path_;
        FileListWidget::LoadHeaderFile();
        // A range confirmed by an earlier test would otherwise still stand here, because these
        // globals outlive the fixture.
        GlobalApp::ScanRangeStart = 0;
        GlobalApp::ScanRangeEnd = 0;
        GlobalApp::DriveRangeStart = 0;
        GlobalApp::DriveRangeEnd = 80000;
        dialog_ = std::make_unique<AdvanceSettingsDlg>(&home_);
        dialog_->RegionWidget->CreateSpanSlider();
        // Message boxes go to the recorder instead of the screen, where a modal box would block
        // the test. Take() then returns the texts that would have been shown.
        dialog_->RegionWidget->RunBox = boxes_.Runner();
        // The hook is static but captures this fixture, so it must not outlive the test.
        AdvanceSettingsDlg::ShowAddHeaderPage = [this] { ++addHeaderShown_; };
    }
    void TearDown() override
    {
        // Cleared first, so that nothing can call into a fixture that is about to be destroyed.
        AdvanceSettingsDlg::ShowAddHeaderPage = nullptr;
        // The dialog goes before FreeHeaderLists, so no page is left over lists that have been
        // freed.
        dialog_.reset();
        GlobalApp::HeaderFilePath = saved_;
        FreeHeaderLists();
    }
    Ui::AdvanceSettingsDialog* Form() { return dialog_->Form(); }
    Ui::SelectRegionWidget* Region() { return dialog_->RegionWidget->Form(); }
    QTableWidget* Photo() { return dialog_->FileList->PhotoTable; }
    // Searches by id, so the tests do not depend on the order of the table. Returns -1 if no row
    // has the id.
    int JpegRow()
    {
        for (int row = 0; row < Photo()->rowCount(); ++row)
            if (Photo()->item(row, 3)->text().toInt() == kJpegId) return row;
        return -1;
    }
    // Does what a user's click on the check box leads to: the item takes its new state first, then
    // a click on the cell follows, so a handler of the click finds the state already changed.
    // Afterwards the format is off in HeaderRecords, the working list, but still on in
    // ActiveHeaderRecords until the dialog is confirmed.
    void UncheckJpegRow()
    {
        const int row = JpegRow();
        Photo()->item(row, 0)->setCheckState(Qt::Unchecked);
        QTest::mouseClick(Photo()->viewport(), Qt::LeftButton, {},
                          Photo()->visualRect(Photo()->model()->index(row, 0)).center());
    }
    // Parent of the dialog. It is declared before dialog_ and so destroyed after it; the other way
    // round, the parent would delete the dialog while the unique_ptr still held it.
    QWidget home_;
    QTemporaryDir dir_;
    QString path_, saved_;
    std::unique_ptr<AdvanceSettingsDlg> dialog_;
    advtest::BoxRecorder boxes_;
    int addHeaderShown_ = 0;
};

}  // namespace

// The height follows the page and the opening: 515 with the formats, 365 with the region under the
// tabs, and 345 with the region alone. The width stays 427.
TEST_F(AdvanceDialog, SizesOfEachState)
{
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_TRUE(dialog_->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(dialog_->windowModality(), Qt::ApplicationModal);
    dialog_->OpenWithBothPages(0);
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_EQ(dialog_->size(), QSize(427, 515));
    EXPECT_TRUE(Form()->FileListButton->isChecked());
    EXPECT_TRUE(Form()->AddFileTypeButton->isVisible());
    EXPECT_TRUE(dialog_->FileList->isVisible());
    EXPECT_TRUE(Photo()->isVisible()) << "the photo table opens expanded";
    Form()->SelectRegionButton->click();
    EXPECT_EQ(dialog_->size(), QSize(427, 365));
    EXPECT_TRUE(dialog_->RegionWidget->isVisible());
    EXPECT_FALSE(Form()->AddFileTypeButton->isVisible());
    EXPECT_TRUE(Form()->SelectRegionButton->isChecked());
    EXPECT_FALSE(Form()->FileListButton->isChecked());
    // Leaves the first opening, so that the second one starts from a hidden dialog.
    dialog_->OnOk();
    dialog_->OpenRegionOnly(0);
    EXPECT_EQ(dialog_->size(), QSize(427, 345));
}

// A plain QDialog rejects itself on Escape and hides. Zero is what result() gives both before a
// dialog has finished and after a rejection, so the visibility is the check that tells the two
// apart.
TEST_F(AdvanceDialog, EscapeDoesNotCloseIt)
{
    dialog_->OpenWithBothPages(0);
    QTest::keyClick(dialog_.get(), Qt::Key_Escape);
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_EQ(dialog_->result(), 0);
}

TEST_F(AdvanceDialog, TitleStripDragsTheDialog)
{
    dialog_->OpenWithBothPages(0);
    dialog_->move(100, 100);
    // Read back rather than taken as (100, 100), since the window system may place the window
    // elsewhere.
    const QPoint start = dialog_->pos();
    const QPoint grab(200, 12);
    advtest::SendMouse(dialog_.get(), QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
    // The dialog moves under the pointer: later positions are relative to
    // where it stood at the press.
    QMouseEvent move(QEvent::MouseMove, QPointF(grab + QPoint(40, 25)), QPointF(start + grab + QPoint(40, 25)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    // With the dialog at (100, 100), the pointer was pressed at (300, 112) on the screen and is
    // now at (340, 137), so the dialog has to end at (140, 125).
    QApplication::sendEvent(dialog_.get(), &move);
    EXPECT_EQ(dialog_->pos(), start + QPoint(40, 25));
    advtest::SendMouse(dialog_.get(), QEvent::MouseButtonRelease, grab, Qt::LeftButton, Qt::NoButton);

    // A press below the strip does not drag.
    const QPoint moved = dialog_->pos();
    // Row 30 is the first one below the strip, so the same movement of the pointer has to leave
    // the dialog where it is.
    const QPoint below(200, 30);
    advtest::SendMouse(dialog_.get(), QEvent::MouseButtonPress, below, Qt::LeftButton, Qt::LeftButton);
    QMouseEvent move2(QEvent::MouseMove, QPointF(below + QPoint(40, 25)), QPointF(moved + below + QPoint(40, 25)),
                      Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(dialog_.get(), &move2);
    EXPECT_EQ(dialog_->pos(), moved);
    advtest::SendMouse(dialog_.get(), QEvent::MouseButtonRelease, below, Qt::LeftButton, Qt::NoButton);
    // The strip ends between rows 29 and 30. Column 799 lies beyond the dialog's width of 427 and
    // still counts, so the row decides here.
    EXPECT_TRUE(AdvanceSettingsDlg::InDragArea(QPoint(799, 29)));
    EXPECT_FALSE(AdvanceSettingsDlg::InDragArea(QPoint(10, 30)));
}

TEST_F(AdvanceDialog, RegionOnlyOpeningHidesTheTabsUntilTheNextFullOpening)
{
    dialog_->OpenWithBothPages(0);
    dialog_->OnOk();
    // The file-system byte is handed on to the region page, where 4 makes the NTFS rule on the
    // starting sector apply.
    dialog_->OpenRegionOnly(4);
    EXPECT_FALSE(Form()->FileListButton->isVisible());
    EXPECT_FALSE(Form()->SelectRegionButton->isVisible());
    EXPECT_FALSE(Form()->AddFileTypeButton->isVisible());
    EXPECT_TRUE(dialog_->RegionWidget->isVisible());
    EXPECT_TRUE(Region()->CreateImageLabel->isVisible());
    EXPECT_FALSE(Region()->Label1->isVisible());
    EXPECT_EQ(dialog_->FileTypesShown, 0);
    EXPECT_EQ(dialog_->RegionShown, 1);
    EXPECT_EQ(dialog_->RegionWidget->FileSystemType, 4);
    dialog_->OnOk();

    dialog_->OpenWithBothPages(0);
    EXPECT_TRUE(Form()->FileListButton->isVisible());
    EXPECT_TRUE(Form()->SelectRegionButton->isVisible());
    EXPECT_TRUE(Form()->AddFileTypeButton->isVisible());
    EXPECT_FALSE(Form()->FileListFrame->pixmap().isNull());
    // The full opening starts on the formats, so the region page is hidden and isVisible() would
    // be false for both labels. isVisibleTo asks whether a label would show once its page does.
    EXPECT_FALSE(Region()->CreateImageLabel->isVisibleTo(dialog_->RegionWidget));
    EXPECT_TRUE(Region()->Label1->isVisibleTo(dialog_->RegionWidget));
}

TEST_F(AdvanceDialog, TabSwitchKeepsChecksAndDropsAnUnconfirmedRange)
{
    dialog_->OpenWithBothPages(0);
    UncheckJpegRow();
    Form()->SelectRegionButton->click();
    // This value is never confirmed. Returning to the tab fills the boxes from the drive range
    // again, so 4000 gives way to 80000, while the unchecked format survives the same switch.
    Region()->EndingSectorSpinBox->setValue(4000);
    Form()->FileListButton->click();
    EXPECT_EQ(Photo()->item(JpegRow(), 0)->checkState(), Qt::Unchecked);
    EXPECT_TRUE(Photo()->isVisible());
    Form()->SelectRegionButton->click();
    EXPECT_EQ(Region()->EndingSectorSpinBox->value(), 80000u);
}

TEST_F(AdvanceDialog, OkStoresTheRegionAppliesTheFormatsAndReturnsTheFocus)
{
    QWidget recovery;
    // The dialog is given no pointer to this window, so the object name is what identifies it.
    recovery.setObjectName(QStringLiteral("PhotoRecoveryWindow"));
    recovery.setFocusPolicy(Qt::StrongFocus);
    recovery.show();
    dialog_->OpenWithBothPages(0);
    UncheckJpegRow();
    Region()->EndingSectorSpinBox->setValue(4000);
    Form()->OkButton->click();
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(GlobalApp::ScanRangeEnd.load(), 4000u);
    // The end was lowered from 80000 to 4000, so the stored range is no longer the whole drive
    // range.
    EXPECT_FALSE(GlobalApp::WholeRangeSelected.load());
    EXPECT_EQ(FindRecord(GlobalApp::ActiveHeaderRecords, kJpegId)->IsEnabled, 0);
    // A window remembers its focus widget even while it is inactive, so this holds whether or not
    // the platform activates the window. The check after the events have run accepts either sign
    // of activation for the same reason.
    EXPECT_EQ(recovery.focusWidget(), &recovery);
    QApplication::processEvents();
    EXPECT_TRUE(recovery.isActiveWindow() || QApplication::focusWidget() == &recovery);
}

TEST_F(AdvanceDialog, ClosingAppliesAsOkDoes)
{
    dialog_->OpenWithBothPages(0);
    UncheckJpegRow();
    Region()->EndingSectorSpinBox->setValue(4800);
    // Closing the window is not a way to cancel: both the region and the formats are taken over,
    // just as with the button.
    dialog_->close();
    EXPECT_EQ(GlobalApp::ScanRangeEnd.load(), 4800u);
    EXPECT_EQ(FindRecord(GlobalApp::ActiveHeaderRecords, kJpegId)->IsEnabled, 0);
}

TEST_F(AdvanceDialog, RegionOnlyOkNeverTouchesTheHeaderLists)
{
    dialog_->OpenWithBothPages(0);
    UncheckJpegRow();  // in the working list only
    // Leaving by this way applies nothing, so the two lists now differ: JPEG is off in the working
    // list and on in the active one. Were they equal, a copy from one to the other would go
    // unnoticed below.
    dialog_->OnAddHeaderPage();
    const auto working = advtest::EnabledFlags(GlobalApp::HeaderRecords);
    const auto active = advtest::EnabledFlags(GlobalApp::ActiveHeaderRecords);
    dialog_->OpenRegionOnly(0);
    Region()->StartingSectorSpinBox->setValue(800);
    dialog_->OnOk();
    EXPECT_EQ(GlobalApp::ScanRangeStart.load(), 800u);
    EXPECT_EQ(advtest::EnabledFlags(GlobalApp::HeaderRecords), working);
    EXPECT_EQ(advtest::EnabledFlags(GlobalApp::ActiveHeaderRecords), active);
    EXPECT_EQ(FindRecord(GlobalApp::ActiveHeaderRecords, kJpegId)->IsEnabled, 1);
}

TEST_F(AdvanceDialog, AddFileTypeLeavesWithoutApplying)
{
    // A range confirmed earlier, different from both the drive range and the value typed below, so
    // that a change from either source would show.
    GlobalApp::ScanRangeStart = 2048;
    GlobalApp::ScanRangeEnd = 51200;
    dialog_->OpenWithBothPages(2);
    UncheckJpegRow();
    Form()->SelectRegionButton->click();
    Region()->EndingSectorSpinBox->setValue(3000);
    Form()->FileListButton->click();
    Form()->AddFileTypeButton->click();
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(addHeaderShown_, 1);
    // The previous sector range stands: the page's boxes never left it.
    EXPECT_EQ(GlobalApp::ScanRangeStart.load(), 2048u);
    EXPECT_EQ(GlobalApp::ScanRangeEnd.load(), 51200u);
    EXPECT_EQ(FindRecord(GlobalApp::ActiveHeaderRecords, kJpegId)->IsEnabled, 1);
    // The unchecked box stays in the working list although it was not applied to the active one.
    EXPECT_EQ(FindRecord(GlobalApp::HeaderRecords, kJpegId)->IsEnabled, 0);
    EXPECT_TRUE(boxes_.Take().isEmpty());
}

// Enabling only JPEG and narrowing the region to the first half of an image
// that holds JPEGs and PNGs in both halves: the carving finds only the first
// half's JPEGs.
TEST_F(AdvanceDialog, ScanCarvesOnlyTheChosenFormatsOverTheRegion)
{
    QTemporaryDir media;
    ASSERT_TRUE(media.isValid());
    const int made = QProcess::execute(QStringLiteral("sh"), {QStringLiteral(KV_REGION_MEDIA), media.path()});
    // The script's exit code 2 stands for the missing tool and skips the test; another nonzero
    // code fails it.
    if (made == 2) GTEST_SKIP() << "ImageMagick's convert is missing";
    ASSERT_EQ(made, 0);
    auto read = [&](const char* name) {
        QFile f(QDir(media.path()).filePath(QLatin1String(name)));
        // A file that cannot be opened gives an empty array, which the check before the copy
        // catches together with an empty file.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // The middle is sector 2048, so the a files at 64 and 512 lie in the first half and the b
    // files at 2200 and 3000 in the second.
    constexpr uint64_t kSectors = 4096;
    const struct {
        const char* Name;
        uint64_t Sector;
    } placed[] = {{"a.jpg", 64}, {"a.png", 512}, {"b.jpg", 2200}, {"b.png", 3000}};
    std::vector<uint8_t> image(kSectors * 512, 0);
    for (const auto& p : placed) {
        const QByteArray bytes = read(p.Name);
        ASSERT_FALSE(bytes.isEmpty()) << p.Name;
        // Each picture has to fit into the gap behind its start: a.jpg has 448 sectors before
        // a.png begins, and b.png has 1096 before the image ends.
        std::memcpy(image.data() + p.Sector * 512, bytes.constData(), size_t(bytes.size()));
    }

    GlobalApp::DriveRangeStart = 0;
    GlobalApp::DriveRangeEnd = kSectors;
    dialog_->OpenWithBothPages(0);
    // One click on each group turns its formats off, which leaves JPEG, checked again below, as
    // the single enabled format.
    for (QCheckBox* box : {dialog_->FileList->Form()->PhotoCheckBox, dialog_->FileList->Form()->AudioCheckBox,
                           dialog_->FileList->Form()->VideoCheckBox}) {
        box->click();
        ASSERT_EQ(box->checkState(), Qt::Unchecked);
    }
    const int row = JpegRow();
    Photo()->item(row, 0)->setCheckState(Qt::Checked);
    QTest::mouseClick(Photo()->viewport(), Qt::LeftButton, {},
                      Photo()->visualRect(Photo()->model()->index(row, 0)).center());
    Region()->EndingSectorSpinBox->setValue(kSectors / 2);
    Form()->OkButton->click();
    ASSERT_EQ(GlobalApp::ScanRangeStart.load(), 0u);
    ASSERT_EQ(GlobalApp::ScanRangeEnd.load(), kSectors / 2);

    std::vector<uint64_t> starts;
    for (const auto& item : advtest::CarveImage(std::move(image), GlobalApp::ScanRangeStart, GlobalApp::ScanRangeEnd)) {
        EXPECT_TRUE(item.TypeLabel.contains(QStringLiteral("JP"))) << item.TypeLabel.toStdString();
        starts.push_back(item.Start);
    }
    // Each other picture fails one condition or both: a.png is inside the region but its format is
    // off, b.jpg has the right format but starts past sector 2048, and b.png misses on both
    // counts.
    EXPECT_EQ(starts, std::vector<uint64_t>{64});
}

// The two pages as the documentation shows them (KV_SCREENSHOT_DIR set).
TEST_F(AdvanceDialog, Screenshots)
{
    const QString shots = qEnvironmentVariable("KV_SCREENSHOT_DIR");
    if (shots.isEmpty()) GTEST_SKIP() << "KV_SCREENSHOT_DIR is not set";
    GlobalApp::DriveRangeStart = 2048;
    GlobalApp::DriveRangeEnd = 62521344;  // a 32 GB card
    dialog_->OpenWithBothPages(0);
    UncheckJpegRow();
    Photo()->item(2, 0)->setCheckState(Qt::Unchecked);
    // The window has to be on screen, with a moment to settle, before it is grabbed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
    QTest::qWait(200);
    EXPECT_TRUE(dialog_->grab().save(shots + "/advanced-settings-formats.png"));
    Form()->SelectRegionButton->click();
    // The handles stand at about a quarter and three quarters of the card.
    Region()->StartingSectorSpinBox->setValue(15627264);
    Region()->EndingSectorSpinBox->setValue(46884608);
    QTest::qWait(200);
    EXPECT_TRUE(dialog_->grab().save(shots + "/advanced-settings-region.png"));
}
