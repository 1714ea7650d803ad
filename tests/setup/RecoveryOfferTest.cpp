// The offer of the one removable disk attached, made on page entry and after
// every reload of the drive list.
#include "RecoveryTestSupport.h"
#include "devices/DriveList.h"

#include "ui/imaging/DriveListTexts.h"
#include "ui/setup/QRemovableRecovery.h"
#include "ui_RemovableDlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// RecoveryFixture brings the window, its drive tree and the record of started scans. The tests
// fill a fake drive list first and then enter the page with InitPage; a reload is OnWidgetDisable
// followed by OnLoadingDrive, with changes to the drives made in between.
class RecoveryOffer : public ::testing::Test, public RecoveryFixture {
protected:
    QRemovableRecovery* Offer() const { return Window->RemovableDialog(); }
};

// A whole number of 512-byte sectors, 15633408, which is the end of the scan range expected for
// this disk.
constexpr uint64_t kStickBytes = 8004304896;

}  // namespace

TEST_F(RecoveryOffer, OneRemovableDiskIsOffered)
{
    FakeDrives drives;
    drives.Disk("Fixed", "/dev/kv-none-a", 500107862016);
    // Marked like the stick but with one more flag set, which keeps it out of the count:
    // RemovableDiskCount must be 1 below, not 2.
    drives.Disk("Pod", "/dev/kv-none-b", 8ull << 30, 1, 1);
    DriveRecord* stick = drives.Disk("Stick", "/dev/kv-none-c", kStickBytes, 1);
    // A volume on the stick is not a second disk. The offer still selects the disk itself and its
    // full range.
    drives.Volume(stick, "CARD", "FAT32", kFsFat, 8192, 100000);
    Window->show();
    Window->InitPage();

    ASSERT_TRUE(Offer()->isVisible());
    EXPECT_EQ(Offer()->windowTitle(), "Scan Removable Media");
    EXPECT_EQ(Offer()->size(), QSize(702, 494));
    EXPECT_EQ(Offer()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(Offer()->parentWidget(), Window.get());
    EXPECT_EQ(Offer()->Form()->DriveNameLabel->text(), "Stick\n(" + DriveListTexts::SizeText(stick->SizeBytes) + ")");
    EXPECT_EQ(Window->RemovableDiskCount, 1);
    EXPECT_EQ(Window->SelectedDrive, stick);
    EXPECT_EQ(GlobalApp::ScanRangeStart.load(), 0u);
    EXPECT_EQ(GlobalApp::ScanRangeEnd.load(), kStickBytes / 512);
    // The offer selects its disk without a row in the tree, so the selected drive and the selected
    // row can differ.
    EXPECT_TRUE(Tree()->selectedItems().isEmpty());

    // Scan Now in the offer scans the whole disk at once.
    Offer()->Form()->m_pStartScanButton->click();
    EXPECT_FALSE(Offer()->isVisible());
    ASSERT_EQ(Scans.size(), 1u);
    EXPECT_EQ(Scans[0].DriveId, stick->Id);
    EXPECT_EQ(Scans[0].Route, ScanRoute::ByFileSystem);
    EXPECT_EQ(Scans[0].End, kStickBytes / 512);
}

TEST_F(RecoveryOffer, NoOfferWithoutExactlyOneDiskOrFromImaging)
{
    struct Case {
        const char* Name;
        int Sticks;
        bool FromImaging;
    };
    const Case cases[] = {{"none", 0, false}, {"two", 2, false}, {"imaging page", 1, true}};
    for (const Case& c : cases) {
        FakeDrives drives;
        drives.Disk("Fixed", "/dev/kv-none-a", 500107862016);
        // The sticks share one device path and differ in name only, yet two of them must count as
        // two.
        for (int i = 0; i < c.Sticks; ++i)
            drives.Disk(QStringLiteral("Stick %1").arg(i), "/dev/kv-none-s", kStickBytes, 1);
        GlobalApp::ScanFromImagingPage = c.FromImaging;
        Window->show();
        Window->InitPage();
        EXPECT_FALSE(Offer()->isVisible()) << c.Name;
        // The count is kept even when no offer is made: coming from the imaging page it is 1 while
        // the dialog stays hidden.
        EXPECT_EQ(Window->RemovableDiskCount, c.Sticks) << c.Name;
        // From the imaging page the next reload makes the offer.
        Window->OnWidgetDisable();
        Window->OnLoadingDrive();
        EXPECT_EQ(Offer()->isVisible(), c.Sticks == 1) << c.Name;
        // The window serves all the cases, so an offer left open would spoil the next one's first
        // check.
        Offer()->hide();
    }
    // The flag is global and the last case sets it, so it is reset for the tests that follow.
    GlobalApp::ScanFromImagingPage = false;
}

TEST_F(RecoveryOffer, ReloadHidesTheOfferAndMakesItAgain)
{
    FakeDrives drives;
    drives.Disk("Fixed", "/dev/kv-none-a", 500107862016);
    DriveRecord* stick = drives.Disk("Stick", "/dev/kv-none-c", kStickBytes, 1);
    Window->show();
    Window->InitPage();
    ASSERT_TRUE(Offer()->isVisible());

    Window->OnWidgetDisable();
    EXPECT_FALSE(Offer()->isVisible());
    Window->OnLoadingDrive();
    EXPECT_TRUE(Offer()->isVisible());

    // The disk is pulled while the offer is up.
    Window->OnWidgetDisable();
    EXPECT_FALSE(Offer()->isVisible());
    // Removed between the two halves of the reload, as when a disk goes away while the list is
    // being read. The record is matched by its address, not its name.
    CurrentDrives()->RemoveIf([&](const DriveRecord& r) { return &r == stick; });
    Window->OnLoadingDrive();
    EXPECT_FALSE(Offer()->isVisible());
    EXPECT_EQ(Window->RemovableDiskCount, 0);
}

TEST_F(RecoveryOffer, ListButtonAndFormatCheck)
{
    FakeDrives drives;
    drives.Disk("Stick", "/dev/kv-none-c", kStickBytes, 1);
    Window->show();
    Window->InitPage();
    ASSERT_TRUE(Offer()->isVisible());
    EXPECT_EQ(Offer()->Form()->ShowDrivesButton->toolTip(), "View complete drive list & advance option");

    // The list button leaves the choice to the tree: Scan Now wants a row.
    Tree()->setCurrentItem(Row("Stick"));
    // A row was selected just before, so the empty selection afterwards is the button's doing and
    // not the starting state.
    Offer()->Form()->ShowDrivesButton->click();
    EXPECT_FALSE(Offer()->isVisible());
    EXPECT_TRUE(Tree()->selectedItems().isEmpty());
    // Created before the first click that raises a message box, as it has to be in place to answer
    // it. It keeps the boxes of the whole test, so the format message further down is entry 1,
    // after the one about the missing disk.
    ModalDriver modal;
    Window->Form()->ScanNowButton->click();
    EXPECT_EQ(modal.Texts(), QStringList({"\nNo disk selected, please select a disk to continue."}));

    // Scan Now in the offer still checks the formats.
    for (QCheckBox* box : {Window->Form()->PhotoCheckBox, Window->Form()->AudioCheckBox, Window->Form()->VideoCheckBox})
        box->click();
    // The list button has hidden the offer; a reload brings it back, this time with all three
    // format boxes switched off.
    Window->OnWidgetDisable();
    Window->OnLoadingDrive();
    ASSERT_TRUE(Offer()->isVisible());
    Offer()->Form()->m_pStartScanButton->click();
    ASSERT_EQ(modal.Boxes.size(), 2u);
    EXPECT_EQ(modal.Boxes[1].Text, "\nNo photo, audio & video format selected");
    // The format check comes before the scan: none is started and the window stays open.
    EXPECT_TRUE(Scans.empty());
    EXPECT_TRUE(Window->isVisible());
}
