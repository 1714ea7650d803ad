// The recovery window on a drive list made by hand: its form, the drive
// tree, the refresh cycle, the ranges of each kind of source, the scan start
// and going back.
#include "RecoveryTestSupport.h"

#include "devices/DriveList.h"
#include "devices/DiskImageTrailer.h"
#include "ui/imaging/DriveListTexts.h"
#include "ui/setup/QRemovableRecovery.h"

#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMovie>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>

namespace {

// Each test gets its own window whose BeginScan only records the call in Scans. FakeDrives objects
// are declared in the test bodies, so the list is freed before the fixture destroys the window.
class RecoveryWindow : public ::testing::Test, public RecoveryFixture {};

// The texts are taken as they stand, untrimmed, so the padding of the columns is part of what the
// tests compare.
QStringList Column(const QList<QTreeWidgetItem*>& rows, int column)
{
    QStringList out;
    for (QTreeWidgetItem* r : rows) out << r->text(column);
    return out;
}

QList<QTreeWidgetItem*> TopRows(QTreeWidget* tree)
{
    QList<QTreeWidgetItem*> out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) out << tree->topLevelItem(i);
    return out;
}

QList<QTreeWidgetItem*> Children(QTreeWidgetItem* row)
{
    QList<QTreeWidgetItem*> out;
    // A null row gives an empty list, so a row that is not found shows up as a failed comparison
    // rather than a crash.
    for (int i = 0; row && i < row->childCount(); ++i) out << row->child(i);
    return out;
}

// Returns how many records of the group are enabled and puts the size of the group in total. The
// total starts from zero at each call, so callers can reuse one variable.
int CountEnabled(HeaderRecord* head, uint8_t group, int* total)
{
    int on = 0;
    *total = 0;
    for (HeaderRecord* h = head; h; h = h->Next)
        if (h->Group == group) {
            ++*total;
            on += h->IsEnabled ? 1 : 0;
        }
    return on;
}

// An image file of sectorCount 512-byte sectors (sparse) and our trailer;
// byteOrderFlag other than 1 is written over the flag byte afterwards, so
// the count stays stored little-endian.
QString WriteImage(const QTemporaryDir& dir, const QString& name, uint64_t sectorCount, uint8_t byteOrderFlag = 1)
{
    DiskImageTrailer t;
    // This count is only what the trailer claims. The data part written below is 4,096 bytes, or 8
    // sectors, for any count, so a range that matches sectorCount must have come from the trailer.
    t.SectorCount = sectorCount;
    t.MediaKind = kKindImageFixed;
    t.SectorSize = 512;
    auto bytes = SerializeDiskImageTrailer(t);
    bytes[515] = byteOrderFlag;
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.resize(4096);
    // The trailer starts right behind the data part and is the end of the file.
    f.seek(4096);
    f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    return path;
}

// An HFS+ volume header (signature, version 4, block size) at byte 1,024
// of an otherwise empty volume.
QString WriteHfsPlusHeader(const QTemporaryDir& dir, const QString& name, uint32_t blockSize)
{
    // The buffer is just long enough to hold the header at byte 1,024; the size of the volume is
    // given by the drive record, not by this file.
    QByteArray v(4096, '\0');
    v[1024] = 'H';
    v[1025] = '+';
    // The version is a big-endian 16-bit number at bytes 1,026 and 1,027, so the 4 goes into the
    // second byte.
    v[1027] = 4;
    // The block size is stored big-endian at offset 40 of the header, highest byte first: 4,096
    // becomes 00 00 10 00 and 8,192 becomes 00 00 20 00.
    for (int i = 0; i < 4; ++i) v[1024 + 40 + i] = char((blockSize >> (24 - 8 * i)) & 0xFF);
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(v);
    return path;
}

}  // namespace

TEST_F(RecoveryWindow, FormAndKeys)
{
    PhotoRecoveryWindow& w = *Window;
    auto* f = w.Form();
    // It opens at 850 x 600 and may grow.
    EXPECT_EQ(w.size(), QSize(850, 600));
    EXPECT_EQ(w.minimumSize(), QSize(850, 600));
    // QWIDGETSIZE_MAX is Qt's default and means no upper limit.
    EXPECT_EQ(w.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    EXPECT_EQ(w.windowTitle(), "Kestrin Vorlane Voroz Adorirez");
    for (QCheckBox* box : {f->PhotoCheckBox, f->AudioCheckBox, f->VideoCheckBox}) EXPECT_TRUE(box->isChecked());
    EXPECT_FALSE(f->AdvanceSettingsButton->isEnabled());
    EXPECT_EQ(f->AdvanceSettingsButton->text(), " Advanced Settings");
    EXPECT_EQ(GlobalApp::PhotoRecoveryWindowPtr, &w);
    EXPECT_EQ(w.ToolBar()->windowTitle(), "Show ToolBar");
    EXPECT_EQ(w.BackButton()->toolTip(), "Back");
    EXPECT_EQ(w.ScanNowToolButton()->toolTip(), "Scan Now");
    EXPECT_EQ(w.HelpButton()->size(), QSize(43, 25));
    EXPECT_TRUE(f->TopDescLabel->text().contains("Select Storage Media"));
    EXPECT_FALSE(w.RemovableDialog()->isVisible());

    // No key acts: Escape goes on unhandled, any other key is swallowed.
    w.show();
    FakeDrives drives;
    DriveRecord* disk = drives.Disk("Disk", "/dev/kv-none-z", 1 << 30);
    w.FillDriveTree();
    // With a disk chosen and the formats checked, Scan Now would start, so a key that triggered it
    // would leave an entry in Scans.
    Click(Row("Disk"));
    for (int key : {int(Qt::Key_Escape), int(Qt::Key_Return), int(Qt::Key_Space), int(Qt::Key_A)}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // sendEvent() delivers at once, so the accepted flag can be read on the next line. The
        // event goes to the window itself and not to the tree, which has keys of its own.
        QApplication::sendEvent(&w, &press);
        EXPECT_EQ(press.isAccepted(), key != Qt::Key_Escape) << key;
    }
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(Scans.empty());
    EXPECT_EQ(w.SelectedDrive, disk);
}

// The list holds each kind of record that must be shown or left out. Comparing the whole columns
// proves both at once, and the order as well.
TEST_F(RecoveryWindow, DriveTreeListsWhatCanBeScanned)
{
    FakeDrives drives;
    DriveRecord* fixed = drives.Disk("Fixed", "/dev/kv-none-z", 1000204886016);
    DriveRecord* ipod = drives.Disk("Pod", "/dev/kv-none-y", 8ull << 30, 1, 1);
    DriveRecord* optical = drives.Disk("Disc", "/dev/kv-none-sr", 700ull << 20);
    // Changed after the record was added; the kind is read when the tree is filled.
    optical->Kind = kKindCd;
    DriveRecord* fat = drives.Volume(fixed, "PHOTOS", "FAT32", kFsFat, 2048, 409600);
    drives.Volume(fixed, "Hidden", "FAT32", kFsFat, 411648, 100)->IsHidden = 1;
    drives.Volume(fixed, "Boot", "HFS+", kFsOther, 411748, 100)->IsAppleBoot = 1;
    // NTFS volumes are listed elsewhere, so it is the name that keeps this one out of the tree.
    drives.Volume(fixed, "My kestrinvorlane disk", "NTFS", kFsNtfs, 411848, 100);
    drives.Volume(fixed, "Mac", "HFS+", kFsOther, 411948, 100);
    drives.Volume(fixed, "Linux", "ext4", kFsOther, 412048, 100);
    // FAT32 in an MBR entry of type 0x0C keeps the tag "FAT"; no label.
    drives.Volume(fixed, "", "FAT", kFsFat, 412148, 614400)->PartitionType = 0x0C;
    // The iPod's volume is an ordinary FAT32 one, yet it is not listed, since its disk has no row.
    drives.Volume(ipod, "PodVol", "FAT32", kFsFat, 0, 100);
    for (uint32_t kind : {kKindImageOptical, kKindImageIpod, kKindImageIpodVolume})
        drives.Image(kind, QStringLiteral("/tmp/kind%1.dmg").arg(kind), 1 << 20);
    DriveRecord* image = drives.Image(kKindImageFixed, "/tmp/fixed.dmg", 1610612736);
    // Origin 2 marks a volume from the image's own map. Such volumes become children of the
    // image's row, as those of a disk do.
    drives.Volume(image, "Image one", "FAT32", kFsFat, 63, 1000, 2);
    drives.Volume(image, "Image two", "NTFS", kFsNtfs, 2048, 2000, 2);

    Window->FillDriveTree();
    QTreeWidget* tree = Tree();
    EXPECT_EQ(Column(TopRows(tree), 0), QStringList({"Fixed", "/tmp/fixed.dmg"}));
    QTreeWidgetItem* disk = tree->topLevelItem(0);
    EXPECT_EQ(Column(Children(disk), 0), QStringList({"PHOTOS", "Mac", "Linux", "Untitled-FAT32"}));
    EXPECT_EQ(Column(Children(disk), 3),
              QStringList({"  MS-DOS (FAT32)", "  HFS+ (Mac OS Extended)", "  ext4", "  MS-DOS (FAT32)"}));
    // Every size with two decimals, the disk's and its volumes' alike.
    EXPECT_EQ(Column(Children(disk), 2), QStringList({QString(21, ' ') + "200.00 MB", QString(21, ' ') + "50.00 KB",
                                                      QString(21, ' ') + "50.00 KB", QString(21, ' ') + "300.00 MB"}));
    EXPECT_EQ(disk->text(1), QString::number(fixed->Id));
    // Units are powers of 1,024: 1,000,204,886,016 bytes divided by 2^30 is 931.51. In the same
    // way 409,600 sectors of 512 bytes make 200.00 MB.
    EXPECT_EQ(disk->text(2), QString(21, ' ') + "931.51 GB");
    EXPECT_TRUE(disk->isExpanded());
    QTreeWidgetItem* img = tree->topLevelItem(1);
    EXPECT_EQ(Column(Children(img), 0), QStringList({"Image one", "Image two"}));
    EXPECT_EQ(img->text(2), QString(21, ' ') + "1.50 GB");
    EXPECT_EQ(img->toolTip(0), "/tmp/fixed.dmg");
    EXPECT_EQ(img->child(1)->text(3), "  Windows NT Filesystem (NTFS)");

    QTreeWidgetItem* header = tree->headerItem();
    EXPECT_EQ(header->text(0), "               Media Name");
    EXPECT_EQ(header->text(2), "  Size");
    EXPECT_EQ(header->text(3), "   File System");
    // Column 1 holds the record's id. It is hidden from the user but ties a row to its record,
    // since names can repeat.
    EXPECT_TRUE(tree->isColumnHidden(1));
    EXPECT_TRUE(tree->isColumnHidden(4));

    // The first volume listed is chosen, with no row selected.
    EXPECT_EQ(Window->SelectedDrive, fat);
    // The two states are separate: SelectedDrive is set here although the tree shows no selection,
    // and Scan Now still asks for a disk until a row is chosen.
    EXPECT_TRUE(tree->selectedItems().isEmpty());
    EXPECT_EQ(GlobalApp::ScanRangeStart.load(), 2048u);
    EXPECT_EQ(GlobalApp::ScanRangeEnd.load(), 411648u);
    // "Pod" is marked removable and iPod at once, and it is not counted.
    EXPECT_EQ(Window->RemovableDiskCount, 0);
}

TEST_F(RecoveryWindow, NamesAndSizeTexts)
{
    const std::pair<const char*, const char*> names[] = {
        {"HFS+", "HFS+ (Mac OS Extended)"},
        {"HFSX", "HFSX (Mac OS Extended, Case-sensitive)"},
        {"FAT32", "MS-DOS (FAT32)"},
        {"ExFAT", "ExFAT"},
        {"NTFS", "Windows NT Filesystem (NTFS)"},
        {"FAT16", "FAT16"},
        {"crypto_LUKS", "crypto_LUKS"},
        {"", ""},
    };
    // A tag without a longer name comes back unchanged, the empty one included.
    for (const auto& [tag, shown] : names) EXPECT_EQ(PhotoRecoveryWindow::FileSystemDisplayName(tag), shown) << tag;

    // Decimals are cut, not rounded, and trailing zeros go: 500 / 1,024 is 0.488 and shows as
    // 0.48, while exactly 2^30 bytes show as "1 GB".
    const std::pair<uint64_t, const char*> sizes[] = {
        {1610612736, "1.5 GB"}, {500, "0.48 KB"}, {1073741824, "1 GB"}, {2000000000, "1.86 GB"}, {1000000, "976.56 KB"},
    };
    DriveRecord image;
    image.Kind = kKindImageFixed;
    for (const auto& [bytes, text] : sizes) {
        image.SizeBytes = bytes;
        EXPECT_EQ(PhotoRecoveryWindow::ImageSizeText(&image), text) << bytes;
    }
    // A volume counts its own sectors, whatever SizeBytes says.
    DriveRecord volume;
    volume.IsLogicalVolume = 1;
    // 393,216 sectors of 4,096 bytes are 1,610,612,736 bytes, which is 1.5 GB. Had the 12 in
    // SizeBytes been used, the text would be in KB.
    volume.SectorCount = 393216;
    volume.SectorSize = 4096;
    volume.SizeBytes = 12;
    EXPECT_EQ(PhotoRecoveryWindow::ImageSizeText(&volume), "1.5 GB");
}

TEST_F(RecoveryWindow, DriveListTexts)
{
    // Unlike ImageSizeText, two decimals are kept throughout, again cut and not rounded. One byte
    // below 2^30 must read 1023.99 MB, not 1024.00, and the largest value stays in TB as there is
    // no higher unit.
    const std::pair<uint64_t, const char*> sizes[] = {
        {0, "0.00 KB"},
        {500, "0.48 KB"},
        {732954624, "699.00 MB"},
        {314551829, "299.98 MB"},
        {1073741823, "1023.99 MB"},
        {1073741824, "1.00 GB"},
        {1000204886016, "931.51 GB"},
        {2000398934016, "1.81 TB"},
        {UINT64_MAX, "16777215.99 TB"},
    };
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(DriveListTexts::SizeText(bytes), text) << bytes;

    // For the bare tag "FAT" the partition type decides the width: 0x0B and 0x0C give FAT32, 0x06
    // gives FAT16, 0x01 gives FAT12, and 0x00 leaves "FAT". An empty name, a blank one and "NO
    // NAME" count as no label and become "Untitled-" with the short type.
    const struct {
        const char* Tag;
        uint8_t Type;
        const char* Name;
        const char* Shown;
        const char* FileSystem;
    } volumes[] = {
        {"FAT32", 0x0B, "PHOTOS", "PHOTOS", "MS-DOS (FAT32)"},
        {"FAT32", 0x0B, "", "Untitled-FAT32", "MS-DOS (FAT32)"},
        {"FAT", 0x0C, "NO NAME", "Untitled-FAT32", "MS-DOS (FAT32)"},
        {"FAT", 0x0B, "CARD", "CARD", "MS-DOS (FAT32)"},
        {"FAT", 0x06, "", "Untitled-FAT16", "FAT16"},
        {"FAT", 0x01, "", "Untitled-FAT12", "FAT12"},
        {"FAT", 0x00, "", "Untitled-FAT", "FAT"},
        {"FAT16", 0x04, "  ", "Untitled-FAT16", "FAT16"},
        {"ExFAT", 0x07, "", "Untitled-ExFAT", "ExFAT"},
        {"HFS+", 0, "Mac", "Mac", "HFS+ (Mac OS Extended)"},
    };
    for (const auto& v : volumes) {
        DriveRecord r;
        // Any value but 0 makes the record a volume; in a real list it is the id of the disk.
        r.IsLogicalVolume = 1;
        r.SetFsTag(v.Tag);
        r.PartitionType = v.Type;
        r.SetName(v.Name);
        EXPECT_EQ(DriveListTexts::VolumeName(r), v.Shown) << v.Tag << " " << v.Name;
        EXPECT_EQ(DriveListTexts::FileSystemName(r), v.FileSystem) << v.Tag << " " << v.Name;
    }
}

TEST_F(RecoveryWindow, RefreshDisablesTheWindowAndRebuildsTheTree)
{
    PhotoRecoveryWindow& w = *Window;
    auto* f = w.Form();
    FakeDrives drives;
    drives.Disk("First", "/dev/kv-none-z", 1 << 30);
    w.show();
    w.FillDriveTree();

    // The refresh has two halves: OnWidgetDisable() locks the window and sets DrivesRefreshing,
    // and OnLoadingDrive() rebuilds the tree from the current list and unlocks it. Both are called
    // directly here, so no loader thread is involved.
    w.OnWidgetDisable();
    w.OnWidgetDisable();  // two notices: one animation
    EXPECT_TRUE(GlobalApp::DrivesRefreshing);
    EXPECT_EQ(f->LoadingLabel->text(), "Refreshing drive, please wait...");
    EXPECT_TRUE(f->LoadingLabel->isVisible());
    ASSERT_NE(w.ScanAnimation(), nullptr);
    EXPECT_EQ(w.ScanAnimation()->fileName(), ":/images/img_Scan.gif");
    // A second animation from the repeated notice would be found here as another child of the
    // window.
    EXPECT_EQ(w.findChildren<QMovie*>().size(), 1);
    EXPECT_EQ(f->ProgressLabel->movie(), w.ScanAnimation());
    for (QWidget* c : std::initializer_list<QWidget*>{w.BackButton(), w.ScanNowToolButton(), f->ScanNowButton,
                                                      w.PreferencesButton(), w.AboutButton(), f->PhotoCheckBox,
                                                      f->AudioCheckBox, f->VideoCheckBox, f->AdvanceSettingsButton})
        EXPECT_FALSE(c->isEnabled()) << c->objectName().toStdString();
    EXPECT_EQ(Tree()->selectionMode(), QAbstractItemView::NoSelection);
    EXPECT_FALSE(Tree()->verticalScrollBar()->isEnabled());

    // Clicks and double clicks do nothing meanwhile.
    w.SelectedDrive = nullptr;
    // Emitting the signals by hand gets past the disabled selection, so this checks that the
    // window's own handlers refuse while the refresh lasts.
    Click(Row("First"));
    emit Tree()->itemDoubleClicked(Row("First"), 0);
    EXPECT_EQ(w.SelectedDrive, nullptr);
    EXPECT_TRUE(Scans.empty());

    // Added in the middle of the refresh, so it can appear only if the tree is built anew.
    drives.Disk("Second", "/dev/kv-none-y", 1 << 30);
    w.OnLoadingDrive();
    EXPECT_EQ(Column(TopRows(Tree()), 0), QStringList({"First", "Second"}));
    EXPECT_FALSE(GlobalApp::DrivesRefreshing);
    EXPECT_FALSE(f->LoadingLabel->isVisible());
    // The animation is stopped but kept, ready for the next refresh.
    EXPECT_EQ(w.ScanAnimation()->state(), QMovie::NotRunning);
    EXPECT_TRUE(f->ScanNowButton->isEnabled());
    EXPECT_TRUE(w.BackButton()->isEnabled());
    // No disk was chosen before the refresh, so this button stays off while the others come back.
    EXPECT_FALSE(f->AdvanceSettingsButton->isEnabled());
    EXPECT_EQ(Tree()->selectionMode(), QAbstractItemView::SingleSelection);

    // Hidden, the window ignores both notices.
    w.hide();
    w.OnWidgetDisable();
    EXPECT_FALSE(GlobalApp::DrivesRefreshing);
}

// The image just made stays listed when a disk notice reloads the drives.
TEST_F(RecoveryWindow, TheCreatedImageOutlivesAReload)
{
    QTemporaryDir dir;
    FakeDrives drives;
    drives.Disk("First", "/dev/kv-none-z", 1 << 30);
    // Set before InitPage(), which puts the image into the list by this path. The file needs a
    // valid trailer to be opened as an image.
    GlobalApp::CreatedImagePath = WriteImage(dir, "made.dmg", 2048);
    Window->show();
    Window->InitPage();
    EXPECT_EQ(Column(TopRows(Tree()), 0), QStringList({"First", GlobalApp::CreatedImagePath}));

    // The reload lists what is attached, now one disk more.
    FreeDriveList();
    // The list is made again without the image, as a load of the attached disks would make it. Its
    // row below can then only come from the window adding it once more, behind the disks.
    drives.Disk("First", "/dev/kv-none-z", 1 << 30);
    drives.Disk("Second", "/dev/kv-none-y", 1 << 30);
    Window->OnWidgetDisable();
    Window->OnLoadingDrive();
    EXPECT_EQ(Column(TopRows(Tree()), 0), QStringList({"First", "Second", GlobalApp::CreatedImagePath}));
    GlobalApp::CreatedImagePath.clear();
}

TEST_F(RecoveryWindow, RangesOfEachKindOfSource)
{
    QTemporaryDir dir;
    FakeDrives drives;
    DriveRecord* disk = drives.Disk("Big", "/dev/kv-none-z", 1000204886016);
    DriveRecord* fat = drives.Volume(disk, "FAT", "FAT32", kFsFat, 2048, 409600);
    // The disk's path is a real file, so the block size can be read from its header. The volume
    // starts at sector 0, which puts that header at byte 1,024 of the file.
    DriveRecord* hfsDisk = drives.Disk("MacDisk", WriteHfsPlusHeader(dir, "4k.img", 4096), 409600ull * 512);
    DriveRecord* hfs = drives.Volume(hfsDisk, "Mac", "HFS+", kFsOther, 0, 409600);
    DriveRecord* hfs8kDisk = drives.Disk("MacDisk8K", WriteHfsPlusHeader(dir, "8k.img", 8192), 409600ull * 512);
    DriveRecord* hfs8k = drives.Volume(hfs8kDisk, "Mac8K", "HFS+", kFsOther, 0, 409600);
    // Eight GiB in sectors of 4,096 bytes, to show in which unit a range is counted: the disk's
    // comes out in 512-byte sectors, its volume's in the volume's own.
    DriveRecord* k4 = drives.Disk("Native4K", "/dev/kv-none-x", 8ull << 30, 0, 0, 4096);
    DriveRecord* k4vol = drives.Volume(k4, "K4", "NTFS", kFsNtfs, 256, 1000);
    DriveRecord* image = drives.Image(kKindImageFixed, WriteImage(dir, "le.dmg", 123456), 4096);
    // Eight different bytes, so a wrong or partial swap cannot give the expected number by chance.
    const uint64_t stored = 0x0102030405060708ull;
    // With flag 0 the count is taken in the other byte order, so the range must end at
    // 0x0807060504030201.
    DriveRecord* swapped = drives.Image(kKindImageVolume, WriteImage(dir, "be.dmg", stored, 0), 4096, kFsFat, "FAT32");
    Window->FillDriveTree();

    struct Case {
        QString Row;
        DriveRecord* Record;
        uint64_t First, End;
    };
    // HFS+ volumes are counted in allocation blocks from 0: 409,600 sectors are 51,200 blocks of
    // 4,096 bytes or 25,600 of 8,192. The other volumes run from their start sector to start plus
    // count, as 2,048 to 411,648. Images end at the count in their trailer.
    const Case cases[] = {
        {"Big", disk, 0, 1953525168},
        {"FAT", fat, 2048, 411648},
        {"Mac", hfs, 0, 51200},
        {"Mac8K", hfs8k, 0, 25600},
        {"Native4K", k4, 0, (8ull << 30) / 512},
        {"K4", k4vol, 256, 1256},
        {image->GetDevicePath(), image, 0, 123456},
        {swapped->GetDevicePath(), swapped, 0, __builtin_bswap64(stored)},
    };
    for (const Case& c : cases) {
        // The second click falls on the row already chosen and must set the whole range again.
        for (int click = 0; click < 2; ++click) {
            GlobalApp::WholeRangeSelected = false;
            // A wrong end, and the flag cleared above, so values left from an earlier click cannot
            // pass.
            GlobalApp::ScanRangeEnd = 7;
            QTreeWidgetItem* row = Row(c.Row);
            ASSERT_NE(row, nullptr) << c.Row.toStdString();
            Click(row);
            EXPECT_EQ(Window->SelectedDrive, c.Record) << c.Row.toStdString();
            EXPECT_EQ(GlobalApp::DriveRangeStart.load(), c.First) << c.Row.toStdString();
            EXPECT_EQ(GlobalApp::DriveRangeEnd.load(), c.End) << c.Row.toStdString();
            EXPECT_EQ(GlobalApp::ScanRangeStart.load(), c.First) << c.Row.toStdString();
            EXPECT_EQ(GlobalApp::ScanRangeEnd.load(), c.End) << c.Row.toStdString();
            EXPECT_TRUE(GlobalApp::WholeRangeSelected) << c.Row.toStdString();
            EXPECT_TRUE(Window->Form()->AdvanceSettingsButton->isEnabled()) << c.Row.toStdString();
            EXPECT_EQ(GlobalApp::ImageFileSource.load(), c.Record->IsImage()) << c.Row.toStdString();
        }
    }
    // A chosen volume's size is its own sectors', 4,096 bytes each here.
    EXPECT_EQ(k4vol->SizeBytes, 1000u * 4096);
    EXPECT_EQ(fat->SizeBytes, 409600u * 512);
}

// Two ways to fail: a file that does not exist, and one of 100 bytes, too short to hold a trailer.
// Either must also take away the choice made before.
TEST_F(RecoveryWindow, UnopenableImageLeavesNoChoice)
{
    QTemporaryDir dir;
    FakeDrives drives;
    DriveRecord* disk = drives.Disk("Disk", "/dev/kv-none-z", 1 << 30);
    drives.Image(kKindImageFixed, dir.filePath("gone.dmg"), 1 << 20);
    QFile shortFile(dir.filePath("short.dmg"));
    shortFile.open(QIODevice::WriteOnly);
    shortFile.write(QByteArray(100, 'x'));
    // Closed now so that the 100 bytes are on disk before the window opens the file.
    shortFile.close();
    drives.Image(kKindImageRemovable, shortFile.fileName(), 100);
    Window->FillDriveTree();

    for (const QString& name : {dir.filePath("gone.dmg"), shortFile.fileName()}) {
        // A good choice is made first, so the null SelectedDrive below shows that the failure
        // cleared it.
        Click(Row("Disk"));
        ASSERT_EQ(Window->SelectedDrive, disk);
        // Made anew in each round, so its boxes count from zero, and before the click, as the
        // message box blocks until the driver closes it.
        ModalDriver modal;
        Click(Row(name));
        ASSERT_EQ(modal.Boxes.size(), 1u) << name.toStdString();
        EXPECT_EQ(modal.Boxes[0].Title, "Kestrin Vorlane Voroz Adorirez");
        EXPECT_EQ(modal.Boxes[0].Text, "\nUnable to open Image File");
        EXPECT_EQ(modal.Boxes[0].Icon, QMessageBox::Critical);
        EXPECT_EQ(Window->SelectedDrive, nullptr);
        EXPECT_FALSE(GlobalApp::ImageFileSource);
        EXPECT_FALSE(Window->Form()->AdvanceSettingsButton->isEnabled());
        // Scan Now with the row still selected starts nothing.
        Window->Form()->ScanNowButton->click();
        // A selected row is not enough: SelectedDrive is null, so the start is refused just as
        // with no row at all.
        EXPECT_EQ(modal.Texts().last(), "\nNo disk selected, please select a disk to continue.");
        EXPECT_TRUE(Scans.empty());
    }
}

TEST_F(RecoveryWindow, KindBoxesSwitchWholeGroupsInBothLists)
{
    auto* f = Window->Form();
    int total = 0;
    // With no enabled photo format to begin with, the checks for zero below would prove nothing.
    ASSERT_GT(CountEnabled(GlobalApp::HeaderRecords, kRecordGroupPhoto, &total), 0);
    // One photo format switched off alone, as the advanced settings can.
    for (HeaderRecord* h : {GlobalApp::HeaderRecords, GlobalApp::ActiveHeaderRecords})
        for (; h; h = h->Next)
            if (h->Group == kRecordGroupPhoto) {
                h->IsEnabled = 0;
                // Only the first photo record of each list is switched off; the rest of the group
                // stays on.
                break;
            }
    f->PhotoCheckBox->click();
    EXPECT_FALSE(f->PhotoCheckBox->isChecked());
    for (HeaderRecord* list : {GlobalApp::HeaderRecords, GlobalApp::ActiveHeaderRecords}) {
        EXPECT_EQ(CountEnabled(list, kRecordGroupPhoto, &total), 0);
        int audio = 0;
        // The audio group must be untouched: all of it on, and not empty.
        const int audioOn = CountEnabled(list, kRecordGroupAudio, &audio);
        EXPECT_EQ(audioOn, audio);
        EXPECT_GT(audio, 0);
    }
    // Checking the box again enables the whole group, including the one format switched off alone.
    // The single choice is not remembered.
    f->PhotoCheckBox->click();
    for (HeaderRecord* list : {GlobalApp::HeaderRecords, GlobalApp::ActiveHeaderRecords})
        EXPECT_EQ(CountEnabled(list, kRecordGroupPhoto, &total), total);
    // A box the format tables left partly checked becomes fully checked.
    f->VideoCheckBox->setCheckState(Qt::PartiallyChecked);
    // The slot is called directly, because a click would change the partly checked state itself
    // before the slot ran.
    Window->OnVideoChecked(true);
    EXPECT_EQ(f->VideoCheckBox->checkState(), Qt::Checked);
}

TEST_F(RecoveryWindow, StartNeedsAFormatAndARow)
{
    auto* f = Window->Form();
    FakeDrives drives;
    drives.Disk("Disk", "/dev/kv-none-z", 1 << 30);
    Window->show();
    Window->FillDriveTree();
    ModalDriver modal;

    f->ScanNowButton->click();
    Window->ScanNowToolButton()->click();
    // The button on the form and the one in the tool bar give the same message. FillDriveTree()
    // selected no row, so both attempts fail.
    EXPECT_EQ(modal.Texts(), QStringList(2, "\nNo disk selected, please select a disk to continue."));

    Click(Row("Disk"));
    // The boxes start checked, so one click on each turns all formats off. A row is chosen by now,
    // which leaves the formats as the only reason to refuse.
    for (QCheckBox* box : {f->PhotoCheckBox, f->AudioCheckBox, f->VideoCheckBox}) box->click();
    f->ScanNowButton->click();
    // Two boxes came from the attempts without a row; the third, at index 2, is the one about
    // formats.
    ASSERT_EQ(modal.Boxes.size(), 3u);
    EXPECT_EQ(modal.Boxes[2].Text, "\nNo photo, audio & video format selected");
    EXPECT_EQ(modal.Boxes[2].Informative, "Please select at least one format to start scan.");
    EXPECT_EQ(modal.Boxes[2].Icon, QMessageBox::Warning);
    EXPECT_TRUE(Scans.empty());
    EXPECT_TRUE(Window->isVisible());

    // A refresh keeps the row chosen.
    f->AudioCheckBox->click();
    // The tree is rebuilt between the choice and the start, so the start succeeds only if the new
    // tree has the row selected again.
    Window->OnWidgetDisable();
    Window->OnLoadingDrive();
    f->ScanNowButton->click();
    ASSERT_EQ(Scans.size(), 1u);
    // Starting swaps the windows: this one hides and the results window shows.
    EXPECT_FALSE(Window->isVisible());
    EXPECT_TRUE(Scans[0].Results->isVisible());
}

// The route decides the unit of the range. ByFileSystem gets absolute sectors, while HFS and HFS+
// volumes of a disk take the Volume route with blocks counted from 0.
TEST_F(RecoveryWindow, ScannerChoiceAndRange)
{
    QTemporaryDir dir;
    FakeDrives drives;
    DriveRecord* disk = drives.Disk("Disk", "/dev/kv-none-z", 1000204886016);
    drives.Volume(disk, "FAT", "FAT32", kFsFat, 2048, 409600);
    drives.Volume(disk, "EXFAT", "ExFAT", kFsExFat, 500000, 1000);
    drives.Volume(disk, "WIN", "NTFS", kFsNtfs, 600000, 2000);
    drives.Volume(disk, "Plus", "HFS+", kFsOther, 700000, 8000);
    drives.Volume(disk, "Old", "HFS", kFsHfs, 800000, 8000);
    drives.Image(kKindImageVolume, WriteImage(dir, "fat.dmg", 4000), 4096, kFsFat, "FAT32");
    // The same HFS+ tag on an image of a volume takes the ByFileSystem route, with the sector
    // count from the trailer.
    drives.Image(kKindImageVolume, WriteImage(dir, "hfs.dmg", 5000), 4096, kFsOther, "HFS+");
    Window->show();
    Window->FillDriveTree();

    struct Case {
        QString Row;
        ScanRoute Route;
        quint64 First, End;
    };
    // Without a readable header a block is taken as 4,096 bytes, so 8,000 sectors of 512 bytes
    // become 1,000 blocks. For the FAT volume 2,048 + 409,600 gives the end 411,648.
    const Case cases[] = {
        {"Disk", ScanRoute::ByFileSystem, 0, 1953525168},
        {"FAT", ScanRoute::ByFileSystem, 2048, 411648},
        {"EXFAT", ScanRoute::ByFileSystem, 500000, 501000},
        {"WIN", ScanRoute::ByFileSystem, 600000, 602000},
        {"Plus", ScanRoute::Volume, 0, 1000},  // no header: 8 sectors a block
        {"Old", ScanRoute::Volume, 0, 1000},
        {dir.filePath("fat.dmg"), ScanRoute::ByFileSystem, 0, 4000},
        {dir.filePath("hfs.dmg"), ScanRoute::ByFileSystem, 0, 5000},
    };
    QPointer<ScanResults> previous;
    for (const Case& c : cases) {
        // The start of the round before hid the window and left its row selected; this shows the
        // page again with no row chosen.
        Window->OnThisPage();
        QTreeWidgetItem* row = Row(c.Row);
        ASSERT_NE(row, nullptr) << c.Row.toStdString();
        Click(row);
        // Compared by id, because the scan works on its own copy of the record and the pointers
        // would differ.
        const uint32_t id = row->text(1).toUInt();
        Window->Form()->ScanNowButton->click();
        ASSERT_FALSE(Scans.empty());
        const ScanCall& s = Scans.back();
        EXPECT_EQ(s.Route, c.Route) << c.Row.toStdString();
        EXPECT_EQ(s.First, c.First) << c.Row.toStdString();
        EXPECT_EQ(s.End, c.End) << c.Row.toStdString();
        EXPECT_EQ(s.DriveId, id) << c.Row.toStdString();
        EXPECT_EQ(ScanResults::Current(), s.Results);
        // Each start replaces the results window.
        EXPECT_TRUE(previous.isNull()) << c.Row.toStdString();
        // The QPointer turns null when its window is deleted, which the next round checks after
        // its start. In the first round it is null from the beginning.
        previous = s.Results;
    }
    EXPECT_EQ(Scans.size(), std::size(cases));

    // The results window's Back shows this window again, keeping the choice.
    DriveRecord* chosen = Window->SelectedDrive;
    // "previous" is now the window of the last case, which nothing has replaced.
    emit previous->OnGoBack();
    EXPECT_TRUE(Window->isVisible());
    EXPECT_EQ(Window->SelectedDrive, chosen);
    // Going back clears the row and turns the settings button off, although SelectedDrive still
    // points to the same record.
    EXPECT_TRUE(Tree()->selectedItems().isEmpty());
    EXPECT_FALSE(Window->Form()->AdvanceSettingsButton->isEnabled());
}

// Back takes out the images of fixed and removable disks, the image of a volume, and the volumes
// from an image's map. Attached disks with their volumes and the optical and iPod images stay, in
// their old order.
TEST_F(RecoveryWindow, BackRemovesTheImagesItAdded)
{
    for (bool tailIsImageVolume : {false, true}) {
        FakeDrives drives;
        DriveRecord* disk = drives.Disk("Disk", "/dev/kv-none-z", 1 << 30);
        drives.Volume(disk, "Vol", "FAT32", kFsFat, 2048, 1000);
        DriveRecord* keep6 = drives.Image(kKindImageOptical, "/tmp/cd.dmg", 1 << 20);
        DriveRecord* image = drives.Image(kKindImageFixed, "/tmp/disk.dmg", 1 << 20);
        drives.Volume(image, "In image", "FAT32", kFsFat, 63, 100, 2);
        drives.Image(kKindImageVolume, "/tmp/vol.dmg", 1 << 20);
        drives.Image(kKindImageRemovable, "/tmp/stick.dmg", 1 << 20);
        DriveRecord* keep9 = drives.Image(kKindImageIpod, "/tmp/pod.dmg", 1 << 20);
        DriveRecord* keep16 = drives.Image(kKindImageIpodVolume, "/tmp/podvol.dmg", 1 << 20);
        // In the second round the last record is itself removed, so the list's tail has to move
        // back to the record before it.
        if (tailIsImageVolume) drives.Volume(image, "Last", "NTFS", kFsNtfs, 200, 100, 2);
        Window->show();
        Window->FillDriveTree();
        // The chosen volume is one of those to be removed, so SelectedDrive has to be cleared or
        // it would point to a record no longer in the list.
        Click(Row("In image"));

        bool wentBack = false;
        // The lambda refers to a local of this round while the window lives on, so the connection
        // is cut at the end of the round.
        const auto back = QObject::connect(Window.get(), &PhotoRecoveryWindow::OnGoBack, [&] { wentBack = true; });
        Window->BackButton()->click();
        EXPECT_TRUE(wentBack);
        EXPECT_FALSE(Window->isVisible());
        EXPECT_EQ(Window->SelectedDrive, nullptr);

        QStringList names;
        DriveRecord* last = nullptr;
        // Walking the links finds the true last record, which is then held against what Tail()
        // reports. A stale tail would make the next append go wrong.
        for (DriveRecord* r = CurrentDrives()->Head(); r; r = r->Next) {
            names << r->GetName();
            last = r;
        }
        EXPECT_EQ(names, QStringList({"Disk", "Vol", "/tmp/cd.dmg", "/tmp/pod.dmg", "/tmp/podvol.dmg"}));
        EXPECT_EQ(CurrentDrives()->Head(), disk);
        EXPECT_EQ(CurrentDrives()->Tail(), last);
        EXPECT_EQ(last, keep16);
        (void)keep6;
        (void)keep9;
        QObject::disconnect(back);
    }

    // With no image in the list, nothing changes.
    FakeDrives drives;
    DriveRecord* disk = drives.Disk("Disk", "/dev/kv-none-z", 1 << 30);
    // Called directly, without a click; head, tail and the disk's own link must all be as before.
    Window->OnBack();
    EXPECT_EQ(CurrentDrives()->Head(), disk);
    EXPECT_EQ(CurrentDrives()->Tail(), disk);
    EXPECT_EQ(disk->Next, nullptr);
}

TEST_F(RecoveryWindow, ImageChosenByItsPath)
{
    QTemporaryDir dir;
    FakeDrives drives;
    drives.Disk("Disk", "/dev/kv-none-z", 1 << 30);
    DriveRecord* image = drives.Image(kKindImageFixed, WriteImage(dir, "made.dmg", 2048), 4096);
    Window->FillDriveTree();

    // An unknown path selects nothing and leaves the tree as it was.
    Window->SelectDriveByName(dir.filePath("nothing.dmg"));
    EXPECT_TRUE(Tree()->selectedItems().isEmpty());
    // Choosing by path must have the full effect of a click: the row selected, SelectedDrive set,
    // the source marked as an image and the range read from the trailer. The path matches because
    // Image() uses it as the name too.
    Window->SelectDriveByName(image->GetDevicePath());
    ASSERT_EQ(Tree()->selectedItems().size(), 1);
    EXPECT_EQ(Tree()->selectedItems()[0]->text(0), image->GetDevicePath());
    EXPECT_EQ(Window->SelectedDrive, image);
    EXPECT_TRUE(GlobalApp::ImageFileSource);
    EXPECT_EQ(GlobalApp::ScanRangeEnd.load(), 2048u);
}

TEST_F(RecoveryWindow, PreferencesWaitWhileBusy)
{
    int shown = 0;
    // A static hook called in place of the real dialog. It refers to a local, so it is cleared at
    // the end, before that local goes.
    ScanResults::ShowPreferences = [&] { ++shown; };
    // One flag is set at a time and cleared before the next, so each is shown to block the button
    // by itself.
    for (std::atomic<bool>* flag :
         {&GlobalApp::WorkerRunning, &GlobalApp::ViewFilling, &GlobalApp::MediaPreviewRunning}) {
        *flag = true;
        Window->PreferencesButton()->click();
        *flag = false;
    }
    EXPECT_EQ(shown, 0);
    // With the flags down again the same click opens the dialog once; the refused clicks were
    // dropped, not kept for later.
    Window->PreferencesButton()->click();
    EXPECT_EQ(shown, 1);
    ScanResults::ShowPreferences = nullptr;
}
