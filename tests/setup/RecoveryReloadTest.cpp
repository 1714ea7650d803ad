// The drive tree of the recovery window as the user meets it while disks come
// and go: reloads of the list keep the row, the scroll and the range the user
// chose, Scan Now waits for the new list, and keys move in the tree.
#include "RecoveryTestSupport.h"

#include "tests/ClickThrough.h"
#include "app/shared/SettingsStores.h"
#include "devices/DriveList.h"

#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class RecoveryReload : public ::testing::Test, public RecoveryFixture {
protected:
    ~RecoveryReload() override
    {
        g_driveLoadDelayMs = 2000;
        OpenGeometryStore()->remove("RecoveryWindow");
    }

    // Twelve cards with one FAT volume each, as a load lists them; each load
    // makes new records with new ids, card 0 last in the list when reversed.
    static void ListCards(DriveList& list, bool reversed)
    {
        for (int k = 0; k < 12; ++k) {
            const int n = reversed ? 11 - k : k;
            DriveRecord* d = list.NewRecord();
            d->Kind = kKindDrive;
            d->SetName(QStringLiteral("Card %1").arg(n, 2, 10, QLatin1Char('0')));
            d->SetDevicePath(QStringLiteral("/dev/kv-none-%1").arg(n));
            d->SetModelSerial(QByteArray("SERIAL-").append(QByteArray::number(n)).constData());
            d->SizeBytes = uint64_t(1) << 30;
            d->SectorSize = 512;
            d->SectorCount = d->SizeBytes / 512;
            d->IsRemovable = 0;
            list.AppendDrive(d);
            DriveRecord* v = list.NewRecord();
            v->Kind = kKindVolume;
            v->IsLogicalVolume = d->Id;
            v->SetName(QStringLiteral("VOL%1").arg(n));
            v->SetDevicePath(d->GetDevicePath());
            v->ModelSerial = d->ModelSerial;
            v->SectorSize = 512;
            v->StartSector = 2048;
            v->SectorCount = 409600;
            v->FileSystemType = kFsFat;
            v->SetFsTag("msdos");
            list.Append(v);
        }
    }

    QRect RowRect(QTreeWidgetItem* row) const { return Tree()->visualItemRect(row); }

    // A real click on the row's name, through the window.
    void ClickRow(QTreeWidgetItem* row)
    {
        Tree()->scrollToItem(row);
        QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, RowRect(row).center());
        QCoreApplication::processEvents();
    }

    // Runs the window's own reload with a list built by ListCards; returns
    // once the reload has started (the tree greyed).
    void StartReload(bool reversed)
    {
        g_driveLoadDelayMs = 400;
        Window->DriveLoader.SetEnumerator([reversed](DriveList& list, const StopToken&) {
            ListCards(list, reversed);
            return QStringList();
        });
        Window->DriveLoader.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return GlobalApp::DrivesRefreshing.load(); }, 5000));
    }
    void WaitForReload()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Window->DriveLoader.isRunning(); }, 10000));
        ASSERT_TRUE(kvtest::DeliverPosted());
        ASSERT_FALSE(GlobalApp::DrivesRefreshing);
    }
    QString SelectedName() const
    {
        const QList<QTreeWidgetItem*> rows = Tree()->selectedItems();
        return rows.size() == 1 ? rows[0]->text(0).trimmed() : QString();
    }
};

}  // namespace

TEST_F(RecoveryReload, AReloadKeepsTheChosenRowItsScrollAndANarrowedRange)
{
    auto list = std::make_shared<DriveList>();
    ListCards(*list, false);
    PublishDrives(list);
    list.reset();
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    Window->InitPage();

    // The user scrolls down, clicks a volume far down and narrows its range
    // as the region page does.
    QTreeWidgetItem* row = Row("VOL9");
    ASSERT_NE(row, nullptr);
    ClickRow(row);
    ASSERT_EQ(SelectedName(), "VOL9");
    ASSERT_NE(Window->SelectedDrive, nullptr);
    EXPECT_EQ(GlobalApp::ScanRangeStart.load(), 2048u);
    const int scroll = Tree()->verticalScrollBar()->value();
    EXPECT_GT(scroll, 0);
    GlobalApp::ScanRangeStart = 4096;
    GlobalApp::ScanRangeEnd = 8192;
    GlobalApp::WholeRangeSelected = false;

    // A disk notice reloads the list, now in another order with new ids.
    ASSERT_NO_FATAL_FAILURE(StartReload(true));
    EXPECT_FALSE(Window->Form()->ScanNowButton->isEnabled());
    EXPECT_FALSE(Window->ScanNowToolButton()->isEnabled());
    ASSERT_NO_FATAL_FAILURE(WaitForReload());

    EXPECT_EQ(SelectedName(), "VOL9");
    ASSERT_NE(Window->SelectedDrive, nullptr);
    EXPECT_EQ(Window->SelectedDrive->GetName(), "VOL9");
    EXPECT_EQ(Window->SelectedDrive, CurrentDrives()->FindById(Window->SelectedDrive->Id));
    EXPECT_EQ(Tree()->verticalScrollBar()->value(), scroll);
    EXPECT_EQ(GlobalApp::ScanRangeStart.load(), 4096u);
    EXPECT_EQ(GlobalApp::ScanRangeEnd.load(), 8192u);
    EXPECT_FALSE(GlobalApp::WholeRangeSelected);
    EXPECT_TRUE(Window->Form()->AdvanceSettingsButton->isEnabled());

    // Scan Now scans it, with no "No disk selected".
    ModalDriver modal;
    kvtest::ClickThroughWindow(Window->Form()->ScanNowButton);
    EXPECT_TRUE(modal.Boxes.empty()) << modal.Texts().join('|').toStdString();
    ASSERT_EQ(Scans.size(), 1u);
    EXPECT_EQ(Scans[0].First, 4096u);
    EXPECT_EQ(Scans[0].End, 8192u);
}

// A results window's Back during a reload shows the page with Scan Now still
// off; the image that Create Image made, asked for meanwhile, comes back
// chosen.
TEST_F(RecoveryReload, ScanNowWaitsForTheReloadAndTheMadeImageComesBackChosen)
{
    auto list = std::make_shared<DriveList>();
    ListCards(*list, false);
    PublishDrives(list);
    list.reset();
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    Window->InitPage();

    ASSERT_NO_FATAL_FAILURE(StartReload(false));
    Window->OnThisPage();
    EXPECT_FALSE(Window->Form()->ScanNowButton->isEnabled());
    Window->SelectDriveByName("VOL3");
    ASSERT_NO_FATAL_FAILURE(WaitForReload());
    EXPECT_TRUE(Window->Form()->ScanNowButton->isEnabled());
    EXPECT_EQ(SelectedName(), "VOL3");
    ASSERT_NE(Window->SelectedDrive, nullptr);
    EXPECT_EQ(Window->SelectedDrive->GetName(), "VOL3");
}

// End and type-ahead move in the tree and choose what they reach; the window
// grows and opens again at the size the user gave it.
TEST_F(RecoveryReload, KeysMoveInTheTreeAndTheWindowKeepsItsSize)
{
    auto list = std::make_shared<DriveList>();
    ListCards(*list, false);
    PublishDrives(list);
    list.reset();
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    Window->InitPage();

    ClickRow(Row("Card 00"));
    ASSERT_EQ(SelectedName(), "Card 00");
    QTest::keyClick(Tree(), Qt::Key_Down);
    EXPECT_EQ(SelectedName(), "VOL0");
    ASSERT_NE(Window->SelectedDrive, nullptr);
    EXPECT_EQ(Window->SelectedDrive->GetName(), "VOL0");
    QTest::keyClick(Tree(), Qt::Key_End);
    EXPECT_EQ(SelectedName(), "VOL11");
    ASSERT_NE(Window->SelectedDrive, nullptr);
    EXPECT_EQ(Window->SelectedDrive->GetName(), "VOL11");
    QTest::keyClicks(Tree(), "Card 04");
    EXPECT_EQ(SelectedName(), "Card 04");
    ASSERT_NE(Window->SelectedDrive, nullptr);
    EXPECT_EQ(Window->SelectedDrive->GetName(), "Card 04");

    const int rowsBefore = Tree()->viewport()->height();
    Window->resize(1100, 800);
    QCoreApplication::processEvents();
    EXPECT_EQ(Window->size(), QSize(1100, 800));
    EXPECT_GT(Tree()->viewport()->height(), rowsBefore + 150);
    Window.reset();
    PhotoRecoveryWindow again;
    EXPECT_EQ(again.size(), QSize(1100, 800));
}
