// Images in the windows: the recovery window's opener with its refusal box,
// and the image list of the resume page with the volumes inside an image,
// whose first sectors are those of the records a scan of them uses.
#include "tests/devices/DeviceTestSupport.h"
#include "tests/devices/ImageVolumesTestSupport.h"
#include "tests/app/AppTestUtil.h"

#include "app/shared/GlobalApp.h"
#include "devices/DriveList.h"
#include "devices/ImageVolumes.h"
#include "imaging/LoadImageFile.h"
#include "platform/Source.h"
#include "ui/imaging/ImageVolumeList.h"

#include <QMessageBox>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace devtest;

namespace {

class ImageVolumeListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (FixtureDir().isEmpty() || ImageFixtureDir().isEmpty()) GTEST_FAIL() << "the fixture scripts failed";
        FreeDriveList();
        tree_.setColumnCount(6);
    }
    void TearDown() override
    {
        SetImageRefusalBox({});
        FreeDriveList();
        SourceCache::Instance().Clear();
    }
    QString Out(const char* name) const { return tmp_.path() + QLatin1Char('/') + QLatin1String(name); }
    // The top-level entry the resume page makes for an image of a whole disk.
    QTreeWidgetItem* AddImageEntry(const QString& path, int kind = ImageVolumeList::kWholeDiskImageKind)
    {
        auto* item = new QTreeWidgetItem(&tree_);
        item->setText(0, QFileInfo(path).fileName());
        item->setText(3, QString::number(kind));
        item->setText(4, path);
        return item;
    }
    QTemporaryDir tmp_;
    QTreeWidget tree_;
};

TEST_F(ImageVolumeListTest, LoadImageFileShowsEachRefusalInABox)
{
    QStringList shown;
    SetImageRefusalBox(
        [&](QWidget*, const QString& title, const QString& text) { shown << title + QLatin1Char('|') + text; });
    QFile f(Out("foreign.dmg"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    f.close();
    EXPECT_EQ(LoadImageFile(nullptr, QString()), 1);
    EXPECT_EQ(LoadImageFile(nullptr, Out("missing.dmg")), 0);
    EXPECT_EQ(LoadImageFile(nullptr, Out("foreign.dmg")), 0);
    EXPECT_EQ(LoadImageFile(nullptr,
                            tmp_.path() + QLatin1Char('/') + QString(200, QLatin1Char('a')) + QStringLiteral(".dmg")),
              0);
    EXPECT_EQ(shown,
              QStringList({QStringLiteral("Kestrin Vorlane|\nUndefined Image Format."),
                           QStringLiteral("Kestrin Vorlane|\nImage is not created by Kestrin Vorlane Voroz Adorirez"),
                           QStringLiteral("Kestrin Vorlane|Exceeded limit of file name or file location.")}));
    EXPECT_EQ(CurrentDrives()->Head(), nullptr);

    const QString dmg = MakeDmg(Fixture("mbr_ntfs.img"), Out("ntfs.dmg"));
    EXPECT_EQ(LoadImageFile(nullptr, dmg), 1);
    ASSERT_NE(CurrentDrives()->Head(), nullptr);
    EXPECT_EQ(CurrentDrives()->Head()->GetDevicePath(), dmg);
    int volumes = 0;
    for (DriveRecord* r = CurrentDrives()->Head(); r; r = r->Next)
        volumes += r->IsLogicalVolume == CurrentDrives()->Head()->Id;
    EXPECT_EQ(volumes, 2);
    EXPECT_EQ(shown.size(), 3);
}

// Column 1 of each child entry is the StartSector of the record that the
// scan side makes for the same volume, in the same order.
TEST_F(ImageVolumeListTest, ChildEntriesMatchTheScanSideRecords)
{
    const QString names[] = {Fixture("mac.img"),      Fixture("mac_patched.img"), Fixture("gpt.img"),
                             Fixture("mbr_ext.img"),  Fixture("mbr_ntfs.img"),    Fixture("vfat.img"),
                             Mine("gpt_efi_hfs.img"), Mine("gpt_msr.img"),        Mine("mbr_logical.img"),
                             Mine("bare_foo.img")};
    int n = 0;
    for (const QString& bare : names) {
        SCOPED_TRACE(bare.toStdString());
        const QString dmg =
            MakeDmg(bare, Out("x.dmg").replace(QLatin1String("x."), QString::number(n++) + QLatin1Char('.')));
        tree_.clear();
        QTreeWidgetItem* item = AddImageEntry(dmg);
        ImageVolumeList::AddImageWithVolumes(&tree_, dmg);

        FreeDriveList();
        DriveRecord* image = nullptr;
        ASSERT_EQ(OpenImageAsDrive(dmg, &image), ImageOpenStatus::Added);
        std::vector<const DriveRecord*> records;
        for (DriveRecord* r = CurrentDrives()->Head(); r; r = r->Next)
            if (r->IsLogicalVolume == image->Id) records.push_back(r);
        ASSERT_EQ(item->childCount(), int(records.size()));
        EXPECT_EQ(item->isExpanded(), !records.empty());
        for (int i = 0; i < item->childCount(); ++i) {
            SCOPED_TRACE(i);
            QTreeWidgetItem* c = item->child(i);
            EXPECT_EQ(c->text(1), QString::number(records[i]->StartSector));
            EXPECT_EQ(c->text(0), records[i]->GetName());
            EXPECT_EQ(c->text(3), QStringLiteral("8"));
            EXPECT_EQ(c->text(4), dmg);
            // Unknown GPT types show no text in the list; the scan side calls them HFS+.
            if (records[i]->PartitionScheme == kSchemeGpt && c->text(5).isEmpty())
                EXPECT_EQ(records[i]->GetFsTag(), QStringLiteral("HFS+"));
            else EXPECT_EQ(c->text(5), ImageVolumeList::VolumeFsText(*records[i]));
        }
    }
}

TEST_F(ImageVolumeListTest, TheListShowsWhatTheUserPicksFrom)
{
    const QString efi = MakeDmg(Mine("gpt_efi_hfs.img"), Out("efi.dmg"));
    QTreeWidgetItem* item = AddImageEntry(efi);
    // The volume found again through an entry that is a child itself.
    auto* nested = new QTreeWidgetItem(item);
    nested->setText(3, QStringLiteral("5"));
    ImageVolumeList::AddImageWithVolumes(&tree_, efi);
    ASSERT_EQ(item->childCount(), 2);
    EXPECT_EQ(item->child(1)->text(0), QStringLiteral("MacData"));
    EXPECT_EQ(item->child(1)->text(1), QStringLiteral("409640"));
    EXPECT_EQ(item->child(1)->text(5), QStringLiteral("HFS+"));

    // A partition at LBA 40 to 409,639 shows 40 and the size of 209,715,200 bytes.
    auto sizeOf = [&](const QString& bare, const char* out, int index) {
        tree_.clear();
        const QString dmg = MakeDmg(bare, Out(out));
        QTreeWidgetItem* it = AddImageEntry(dmg);
        ImageVolumeList::AddImageWithVolumes(&tree_, dmg);
        return it->childCount() > index ? it->child(index)->text(2) + QLatin1Char('|') + it->child(index)->text(5)
                                        : QString();
    };
    EXPECT_EQ(sizeOf(Mine("gpt_lba40.img"), "lba40.dmg", 0),
              GlobalApp::FormatSize(209715200) + QStringLiteral("|HFS+"));
    EXPECT_EQ(tree_.topLevelItem(0)->child(0)->text(1), QStringLiteral("40"));
    EXPECT_EQ(sizeOf(Mine("mbr_logical.img"), "mbr.dmg", 0),
              GlobalApp::FormatSize(81920LL * 512) + QStringLiteral("|FAT32"));

    // Entries that get no children: a volume image, a name in capitals, an
    // image without any map; their entries stay collapsed.
    tree_.clear();
    const QString volumeImage = MakeDmg(Fixture("vfat.img"), Out("vol.dmg"), 512, kKindImageVolume);
    QTreeWidgetItem* vol = AddImageEntry(volumeImage);
    ImageVolumeList::AddImageWithVolumes(&tree_, volumeImage);
    EXPECT_EQ(vol->childCount(), 0);
    const QString upper = MakeDmg(Fixture("vfat.img"), Out("upper.DMG"));
    QTreeWidgetItem* up = AddImageEntry(upper);
    ImageVolumeList::AddImageWithVolumes(&tree_, upper);
    EXPECT_EQ(up->childCount(), 0);
    const QString zeros = MakeDmg(Mine("zeros.img"), Out("zeros.dmg"));
    QTreeWidgetItem* z = AddImageEntry(zeros);
    ImageVolumeList::AddImageWithVolumes(&tree_, zeros);
    EXPECT_EQ(z->childCount(), 0);
    EXPECT_FALSE(z->isExpanded());
    // No entry of the path: nothing is added anywhere.
    ImageVolumeList::AddImageWithVolumes(&tree_, MakeDmg(Fixture("vfat.img"), Out("unlisted.dmg")));
    EXPECT_EQ(tree_.topLevelItemCount(), 3);
    EXPECT_EQ(CurrentDrives()->Head(), nullptr);  // the list walks leave the drive list alone
}

}  // namespace
