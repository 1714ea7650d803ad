// The home window makes the one advanced-settings dialog, the way from its
// Add File Type to the add-header page, and the range that Create Image
// takes from it.
#include "app/shared/CustomButton.h"
#include "app/shared/GlobalApp.h"
#include "app/MainWindow.h"
#include "tests/setup/AdvanceTestUtil.h"
#include "ui/setup/AdvanceSettingsDlg.h"
#include "ui/setup/QxtSpanSlider.h"
#include "ui/setup/SelectRegionWidget.h"
#include "ui/setup/headers/AddHeaderHostWdgt.h"
#include "devices/DiskImageTrailer.h"
#include "devices/DriveList.h"
#include "platform/ByteView.h"
#include "platform/SourceHandle.h"
#include "tests/app/AppTestUtil.h"
#include "ui/imaging/CreateImageWindow.h"
#include "ui/imaging/ImageCreatingWindow.h"
#include "ui/setup/SectorSpinBox.h"
#include "ui_AdvanceSettingsDialog.h"
#include "ui_CreateImageWindow.h"
#include "ui_SelectRegionWidget.h"

#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <gtest/gtest.h>

// The main window creates the dialog and publishes it in GlobalApp::AdvanceSettings. The inner
// scope ends the window's life before the last checks, which expect its destruction to clear both
// that pointer and the static add-header hook.
TEST(AdvanceHome, HomeWindowMakesTheOneDialog)
{
    QTemporaryDir settings;
    // Sends the user's ini settings to the temporary directory. It comes before the window is made
    // because a QSettings object that already exists keeps its old path.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    const QString saved = GlobalApp::HeaderFilePath;
    // Set before the window is constructed, since the format list is loaded along with the dialog.
    GlobalApp::HeaderFilePath = QStringLiteral(KV_DEFAULT_HEADER_FILE);
    {
        MainWindow home;
        AdvanceSettingsDlg* dialog = GlobalApp::AdvanceSettings;
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->parent(), &home);
        EXPECT_FALSE(dialog->isVisible());
        ASSERT_NE(dialog->RegionWidget->SpanSlider, nullptr);
        EXPECT_NE(GlobalApp::HeaderRecords, nullptr) << "the format list is loaded with the dialog";

        GlobalApp::DriveRangeEnd = 8000;
        dialog->OpenWithBothPages(0);
        dialog->Form()->AddFileTypeButton->click();
        EXPECT_FALSE(dialog->isVisible());
        // findChild sees only descendants of the home window. If the host is not among them, the
        // other top-level windows are searched in turn.
        auto* host = home.findChild<AddHeaderHostWdgt*>();
        if (!host) {
            for (QWidget* w : QApplication::topLevelWidgets())
                if ((host = w->findChild<AddHeaderHostWdgt*>())) break;
        }
        ASSERT_NE(host, nullptr);
        EXPECT_TRUE(host->isVisible());
    }
    EXPECT_EQ(GlobalApp::AdvanceSettings, nullptr);
    EXPECT_FALSE(AdvanceSettingsDlg::ShowAddHeaderPage);
    GlobalApp::HeaderFilePath = saved;
    FreeHeaderLists();
}

namespace {

// The tree row whose first column reads text.
QTreeWidgetItem* RowNamed(QTreeWidget* tree, const QString& text)
{
    // The iterator also walks nested rows, so a volume listed below its disk is found. The result
    // is null if no text matches.
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(0).trimmed() == text) return *it;
    return nullptr;
}

void ClickRow(QTreeWidget* tree, QTreeWidgetItem* row)
{
    // visualItemRect is in viewport coordinates, so a row scrolled out of sight would put the
    // click outside the viewport.
    tree->scrollToItem(row);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(row).center());
}

// Replaces the text of a box as a user does: a click, select all, the digits.
void TypeInto(QWidget* box, const QString& text)
{
    QTest::mouseClick(box, Qt::LeftButton);
    // Selecting the old text makes the digits replace it rather than add to it. No Return follows,
    // so the typed number has to count without one.
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, text);
}

}  // namespace

// Create Image on a volume of a disk of 4,096-byte sectors: Advanced
// Settings shows the volume's sectors, and the range typed there is exactly
// the range imaged.
TEST(AdvanceHome, CreateImageRangeIsTheTypedSectorsOfA4KSource)
{
    QTemporaryDir tmp;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, tmp.path() + "/settings");
    const QString saved = GlobalApp::HeaderFilePath;
    GlobalApp::HeaderFilePath = QStringLiteral(KV_DEFAULT_HEADER_FILE);
    // The drive list is global; the test starts from an empty one so that its own two records are
    // the ones it holds.
    FreeDriveList();

    constexpr uint64_t kSector = 4096, kSectors = 1024;
    QByteArray bytes(qsizetype(kSector * kSectors), '\0');
    // 131 * i repeats every 256 bytes and would make all sectors alike, so the sector number is
    // added. Sector 101 then starts with byte 101 and sector 102 with 102, and an image shifted by
    // one sector would not compare equal.
    for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 131 + i / 4096) & 0xFF);
    const QString diskPath = tmp.path() + "/disk4k.img";
    {
        QFile f(diskPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The image is an ordinary file; WithUnit makes its handle report sectors of 4,096 bytes, as
    // the check below confirms.
    const SourceHandle handle = WithUnit(OpenSourceHandle(diskPath.toStdString()), kSector);
    ASSERT_TRUE(handle);
    ASSERT_EQ(handle->LogicalSectorSize(), kSector);
    DriveRecord* disk = NewDriveRecord();
    disk->SetName("Disk 4K");
    disk->Kind = kKindDrive;
    disk->SetDevicePath(diskPath);
    disk->SizeBytes = kSector * kSectors;
    disk->SectorSize = kSector;
    disk->Handle = handle;
    AppendDriveRecord(disk);
    DriveRecord* volume = NewDriveRecord();
    volume->SetName("DATA");
    volume->Kind = kKindDrive;
    // Takes the disk's Id, or 1 if that is 0, so that the field is nonzero in either case.
    volume->IsLogicalVolume = disk->Id ? disk->Id : 1;
    volume->SetDevicePath(diskPath);
    volume->StartSector = 16;
    volume->SectorCount = 900;
    volume->SectorSize = kSector;
    volume->SetFsTag("HFS+");
    // Type 0 leaves the start free to move. With 2, 3 or 4 the region page would refuse the typed
    // start and reset to the whole range.
    volume->FileSystemType = 0;
    volume->Handle = handle;
    AppendDriveRecord(volume);
    {
        MainWindow home;
        home.show();
        home.CreateImageButton->click();
        CreateImageWindow* page = home.CreateImageWin;
        ASSERT_TRUE(page->isVisible());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page));
        QTreeWidget* tree = page->Form()->DriveTreeWidget;
        QTreeWidgetItem* row = RowNamed(tree, "DATA");
        ASSERT_NE(row, nullptr);
        ClickRow(tree, row);
        ASSERT_TRUE(page->Form()->AdvanceSettingsButton->isEnabled());
        QTest::mouseClick(page->Form()->AdvanceSettingsButton, Qt::LeftButton);

        AdvanceSettingsDlg* dialog = GlobalApp::AdvanceSettings;
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->isVisible(); }, 5000));
        Ui::SelectRegionWidget* region = dialog->RegionWidget->Form();
        // The volume's own sectors, not units of eight.
        EXPECT_EQ(region->StartingSectorSpinBox->cleanText(), "16");
        // 916 is the start 16 plus the count 900: the end is the sector after the last one.
        EXPECT_EQ(region->EndingSectorSpinBox->cleanText(), "916");
        // Neither number is a multiple of 8, so rounding to the slider's unit would show up as 96
        // and 608.
        TypeInto(region->StartingSectorSpinBox, "101");
        TypeInto(region->EndingSectorSpinBox, "612");
        QTest::mouseClick(dialog->Form()->OkButton, Qt::LeftButton);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(GlobalApp::ScanRangeStart.load(), 101u);
        EXPECT_EQ(GlobalApp::ScanRangeEnd.load(), 612u);

        const QString image = tmp.path() + "/range.dmg";
        page->AskImagePath = [&](const QString&) { return image; };
        // The destination is reported as a different disk with 1 TiB free, so the outcome does not
        // depend on the machine that runs the test.
        page->DestinationHooks.Place = [](const QString&) {
            return DestinationPlace{QStringLiteral("/media/x"), QStringLiteral("sdz1"), QStringLiteral("sdz")};
        };
        page->DestinationHooks.FreeSpace = [](const QString&) { return uint64_t(1) << 40; };
        QString shown;
        // Asking for the recovery page marks the end of the imaging; the wait below watches for
        // the path it passes.
        page->ImagingWindow->ShowRecoveryPage = [&](const QString& p) { shown = p; };
        // Has to be arranged before the click, because a modal box runs its own event loop and
        // would hold the test there.
        WhenModalShows([](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w)) box->accept();
            else w->close();
        });
        QTest::mouseClick(page->Form()->ContinueButton, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 30000));
        QFile out(image);
        ASSERT_TRUE(out.open(QIODevice::ReadOnly));
        const QByteArray written = out.readAll();
        // The end is exclusive: 612 - 101 = 511 sectors, or 2,093,056 bytes, followed by the
        // trailer. The data is compared from byte 413,696 of the disk, so the typed sectors count
        // from the start of the disk and not of the volume.
        ASSERT_EQ(uint64_t(written.size()), 511 * kSector + DiskImageTrailer::kSize);
        EXPECT_TRUE(written.left(qsizetype(511 * kSector)) ==
                    bytes.mid(qsizetype(101 * kSector), qsizetype(511 * kSector)));
        const auto trailer = ParseDiskImageTrailer(
            ByteView(reinterpret_cast<const uint8_t*>(written.constData()) + 511 * kSector, DiskImageTrailer::kSize));
        ASSERT_TRUE(trailer);
        // The trailer keeps the source's sector size although its count uses smaller units: 511
        // sectors of 4,096 bytes are counted as 4088.
        EXPECT_EQ(trailer->SectorSize, kSector);
        // The trailer counts the data in 512-byte units.
        EXPECT_EQ(trailer->SectorCount, 511u * kSector / 512);
        GlobalApp::ImagingRunning = false;
    }
    // The records hold the source handle, so they are released before the cache is cleared.
    FreeDriveList();
    SourceCache::Instance().Clear();
    GlobalApp::HeaderFilePath = saved;
    FreeHeaderLists();
}
