/*
 * Drives the found-item store as a scan does: a reader thread adds file and folder records, and
 * the test then looks them up by id, parent, type folder and category, or watches the signals and
 * folder notices. A root has to exist first, because adding without one stores nothing.
 * File-system scans list a file with an extension under both its real folder and a folder for its
 * type, while carving builds its own tree of categories and type folders. Further tests cover
 * emptying the store, filter marks, batched signals, reading during a scan and the order of
 * entries in large lists.
 */
#include "StoreTestUtil.h"
#include "platform/SourceHandle.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Running previews are off by default, so a test that wants preview requests has to turn them on
// itself.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store.ResetForNewScan();
        store.SetShowPreviewDuringScanning(false);
    }
    // Adds one entry from a reader thread.
    void Add(FoundFileInfo r, const QString& name, int reader = kReaderFat, int origin = 1)
    {
        // The record is a by-value copy, so changes the store makes to it are lost; tests that
        // check those call AddFoundItem directly. The captures are references to this call's
        // arguments, so RunAsReader must finish the work before it returns.
        RunAsReader([&] { store.AddFoundItem(r, name, reader, origin); });
    }
    FoundItemStore store;
};

}  // namespace

TEST_F(StoreTest, RootIdsByReader)
{
    // The exFAT root has id 0 and parent -1, which keeps it out of its own list of children.
    // Reader 9 is none of the three named ones and gets 0 for both, so its root is its own parent.
    struct Case {
        int Reader;
        int64_t Id, Parent;
    } cases[] = {{kReaderFat, 1, 0}, {kReaderNtfs, 5, 0}, {kReaderExFat, 0, -1}, {9, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Reader);
        // Several roots share parent 0, so an earlier one left in the store would turn up in
        // Children() for a later case.
        store.FreeAllItems();
        store.ResetForNewScan();
        RunAsReader([&] { store.CreateRootItem(c.Reader); });
        ASSERT_TRUE(store.HasRoot());
        FoundFileInfo* root = store.RootItem();
        EXPECT_EQ(root->Id, c.Id);
        EXPECT_EQ(root->ParentId, c.Parent);
        EXPECT_EQ(root->Attributes, kAttrFolder);
        EXPECT_EQ(root->NormalListCheck, kUnchecked);
        EXPECT_EQ(store.ItemIds(), QList<int64_t>{c.Id});
        // The lookups return the stored record itself, so the pointers must be equal, not just the
        // contents.
        EXPECT_EQ(store.Item(c.Id), root);
        EXPECT_EQ(store.Children(c.Parent), QList<FoundFileInfo*>{root});
        EXPECT_EQ(store.ParentIds(c.Id), QList<int64_t>{c.Parent});
    }
}

TEST_F(StoreTest, RootNames)
{
    // FsRoot is the name expected from CreateRootItem, CarvingRoot the one from SetDirTreeItem.
    // Volumes and drives use the source's name, images the last part of the path, so
    // /images/old/disk.dmg gives disk.dmg. For optical images and CDs the two differ: the carving
    // tree keeps "Root".
    struct Case {
        bool Selected;
        uint32_t Kind, Volume;
        const char* FsRoot;
        const char* CarvingRoot;
    } cases[] = {
        {false, 0, 0, "Root", "Root"},
        {true, kKindVolume, 7, "Card", "Card"},
        {true, kKindDrive, 0, "Card", "Card"},
        {true, kKindImageFixed, 0, "disk.dmg", "disk.dmg"},
        {true, kKindImageIpodVolume, 0, "disk.dmg", "disk.dmg"},
        {true, kKindImageOptical, 0, "disk.dmg", "Root"},
        {true, kKindCd, 0, "Card", "Root"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Kind);
        // Held by pointer so that the first case can run with no source selected.
        std::unique_ptr<SelectedSource> source;
        if (c.Selected)
            source = std::make_unique<SelectedSource>(c.Kind, c.Volume, QStringLiteral("Card"),
                                                      QStringLiteral("/images/old/disk.dmg"), &store);
        store.FreeAllItems();
        store.CreateRootItem(kReaderFat);
        EXPECT_EQ(store.RootItem()->Name, QString::fromLatin1(c.FsRoot));
        // SetDirTreeItem makes a root as well, so the first root is removed before the second name
        // is read.
        store.FreeAllItems();
        store.SetDirTreeItem();
        EXPECT_EQ(store.RootItem()->Name, QString::fromLatin1(c.CarvingRoot));
    }
    // A source without a name keeps "Root" instead of the decimal id.
    SelectedSource unnamed(kKindVolume, 1, QString(), QString(), &store);
    store.FreeAllItems();
    store.CreateRootItem(kReaderNtfs);
    EXPECT_EQ(store.RootItem()->Name, QStringLiteral("Root"));
}

TEST_F(StoreTest, AddBeforeRootStoresNothing)
{
    Add(FileRecord(10, 1, 4096), QStringLiteral("a.jpg"));
    Add(FolderRecordOf(11, 1), QStringLiteral("DCIM"));
    EXPECT_EQ(store.ItemCount(), 0);
    EXPECT_TRUE(store.ItemIds().isEmpty());
    EXPECT_EQ(store.AddedItemCount(), 0u);
    // The folder still asks for a tree item (its parent may be shown).
    const auto notices = store.TakeFolderNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].Id, 11);
    // No item was stored, so the notice carries a null record; code that takes notices has to
    // expect that.
    EXPECT_EQ(notices[0].Record, nullptr);
}

TEST_F(StoreTest, JpegIsFiledUnderItsTypeFolderAndCategory)
{
    RunAsReader([&] { store.CreateRootItem(kReaderFat); });
    Add(FolderRecordOf(20, 1), QStringLiteral("DCIM"));
    Add(FileRecord(30, 20, 512), QStringLiteral("IMG_0001.JPG"));
    FoundFileInfo* f = store.Item(30);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->FileListState, 3);
    EXPECT_EQ(f->FileListId, 30);
    // This id is fixed for the JPEG type: other tests here expect the same value. It becomes a
    // second parent of the file beside the real folder 20.
    EXPECT_EQ(f->FileListParentId, 0x7FFFF5B4);
    EXPECT_EQ(f->FileListCheck, kUnchecked);
    EXPECT_EQ(f->NormalListCheck, kUnchecked);
    EXPECT_EQ(store.Children(20), QList<FoundFileInfo*>{f});
    EXPECT_EQ(store.Children(0x7FFFF5B4), QList<FoundFileInfo*>{f});
    EXPECT_EQ(store.FileListItems(0x7FFFF5B4), QList<FoundFileInfo*>{f});
    EXPECT_EQ(store.TypeFoldersOfCategory(PhotoCategoryId), QList<int64_t>{0x7FFFF5B4});
    EXPECT_EQ(store.Categories(), QList<int64_t>{PhotoCategoryId});
    EXPECT_TRUE(store.HasTypeFolder(0x7FFFF5B4));
    EXPECT_EQ(store.TypeFolderIds(), QList<uint32_t>{0x7FFFF5B4});
    EXPECT_EQ(store.FirstJpegIds(), QList<int64_t>{30});
    EXPECT_EQ(store.TextById(30), QStringLiteral("IMG_0001.JPG"));
    EXPECT_TRUE(store.TextById(20).isEmpty());  // folders have no text entry
    // Both parent entries exist; the single lookup gives the real folder.
    EXPECT_EQ(store.GetParentId(30, 1), 20);
    EXPECT_EQ(store.ParentIds(30).size(), 2);
    // The two kinds of miss differ. A known item without a parent for the given argument yields
    // -1, while an unknown id yields 0, which is also the parent id of a FAT or NTFS root.
    EXPECT_EQ(store.GetParentId(30, 4), -1);
    EXPECT_EQ(store.GetParentId(999, 1), 0);
    // The type folder and the category exist as lookup keys only; the id list holds just the root
    // and the two added entries.
    EXPECT_EQ(store.ItemIds(), (QList<int64_t>{1, 20, 30}));

    // Ten JPEGs of at least one sector are remembered, the eleventh is not;
    // a short one never counts.
    Add(FileRecord(31, 20, 511), QStringLiteral("small.jpg"));
    for (int i = 0; i < 10; ++i) Add(FileRecord(40 + i, 20, 100000), QStringLiteral("IMG_%1.jpeg").arg(i));
    const QList<int64_t> first = store.FirstJpegIds();
    EXPECT_EQ(first.size(), 10);
    // Id 30 holds the first place and ids 40 to 48 the other nine, so 49 is the eleventh and is
    // left out.
    EXPECT_EQ(first.last(), 48);
    EXPECT_FALSE(first.contains(49));
    EXPECT_FALSE(first.contains(31));
    // The type folder is listed once however many files it holds.
    EXPECT_EQ(store.TypeFolderIds().size(), 1);
}

TEST_F(StoreTest, EntriesAreNormalisedAsTheyAreStored)
{
    RunAsReader([&] { store.CreateRootItem(kReaderExFat); });
    // Deleted empty files hold nothing; a deleted empty folder is kept.
    Add(FileRecord(50, 0, 0, true), QStringLiteral("gone.jpg"), kReaderExFat);
    // The record had size 0 and was marked deleted; either alone would not be enough to show this
    // rule.
    EXPECT_EQ(store.Item(50), nullptr);
    Add(FolderRecordOf(51, 0, true), QStringLiteral("old"), kReaderExFat);
    ASSERT_NE(store.Item(51), nullptr);

    struct Case {
        int64_t Id;
        uint8_t In, Out;
    } attrs[] = {{60, 0x31, 0x10}, {61, 0x21, 0x20}, {62, 0x00, 0x20}};
    // Attributes are reduced to a single bit. 0x31 contains the folder bit 0x10 and becomes
    // exactly 0x10; 0x21 and 0x00 do not contain it and become 0x20, so an entry with no
    // attributes counts as a plain file.
    for (const Case& c : attrs) {
        FoundFileInfo r = FileRecord(c.Id, 0, 10);
        r.Attributes = c.In;
        RunAsReader([&] { store.AddFoundItem(r, QStringLiteral("x.bin"), kReaderExFat, 1); });
        EXPECT_EQ(r.Attributes, c.Out);  // the caller's record changes too
        EXPECT_EQ(store.Item(c.Id)->Attributes, c.Out) << c.Id;
    }

    // A 300-unit name without a terminator within 255 units is cut.
    std::vector<char16_t> longName(300, u'n');
    FoundFileInfo r = FileRecord(70, 0, 10);
    // This call passes a bare pointer with no length, so the store has to limit its own reading.
    // The record and the text lookup must both hold the same cut name.
    RunAsReader([&] { store.AddFoundItem(r, longName.data(), kReaderExFat, 1); });
    EXPECT_EQ(store.Item(70)->Name, QString(255, QLatin1Char('n')));
    EXPECT_EQ(store.TextById(70).size(), 255);

    // An empty name becomes the id; the caller's buffer is left alone.
    char16_t empty[4] = {0, 0, 0, 0};
    FoundFileInfo e = FileRecord(42, 0, 10);
    RunAsReader([&] { store.AddFoundItem(e, empty, kReaderExFat, 1); });
    EXPECT_EQ(store.Item(42)->Name, QStringLiteral("42"));
    EXPECT_EQ(empty[0], 0);
    EXPECT_EQ(store.TextById(42), QStringLiteral("42"));

    // The same id twice: two entries, the lookup finds the second.
    Add(FileRecord(80, 0, 1), QStringLiteral("first.txt"), kReaderExFat);
    Add(FileRecord(80, 0, 2), QStringLiteral("second.txt"), kReaderExFat);
    EXPECT_EQ(store.Item(80)->Name, QStringLiteral("second.txt"));

    // No extension: no file-list fields and no type folder.
    Add(FileRecord(90, 0, 4096), QStringLiteral("README"), kReaderExFat);
    EXPECT_EQ(store.Item(90)->FileListParentId, 0);
    // The JPEG test expects 3 here for a file with an extension; 0 shows that the file-list fields
    // were not filled in.
    EXPECT_EQ(store.Item(90)->FileListState, 0);
    EXPECT_FALSE(store.HasTypeFolder(NoExtensionFolderId));
}

TEST_F(StoreTest, FirstItemMarkFollowsTheFirstOrigin)
{
    RunAsReader([&] { store.CreateRootItem(kReaderNtfs); });
    Add(FileRecord(100, 5, 10), QStringLiteral("a.jpg"), kReaderNtfs, 2);
    EXPECT_FALSE(store.FoundItemAdded());
    Add(FileRecord(101, 5, 10), QStringLiteral("b.jpg"), kReaderNtfs, 1);
    EXPECT_FALSE(store.FoundItemAdded());  // only the first add decides
    // After emptying and resetting, the next add counts as the first again. Creating the root does
    // not use up that first place, as the origin of the file still decides.
    store.FreeAllItems();
    store.ResetForNewScan();
    RunAsReader([&] { store.CreateRootItem(kReaderNtfs); });
    Add(FileRecord(102, 5, 10), QStringLiteral("c.jpg"), kReaderNtfs, 1);
    EXPECT_TRUE(store.FoundItemAdded());
}

TEST_F(StoreTest, RunningPreviewEveryFiveHundredTwelfthCandidate)
{
    store.SetShowPreviewDuringScanning(true);
    QSignalSpy spy(&store, &FoundItemStore::ScanPreviewRequested);
    RunAsReader([&] {
        store.CreateRootItem(kReaderFat);
        for (int i = 1; i <= 1100; ++i) {
            // 0x500000 bytes is the largest size that still counts as a candidate; the file below
            // is one byte larger.
            FoundFileInfo r = FileRecord(1000 + i, 1, 0x500000);
            store.AddFoundItem(r, QStringLiteral("p%1.png").arg(i), kReaderFat, 1);
            // Never a candidate: too large, or not a preview image.
            FoundFileInfo big = FileRecord(5000 + i, 1, 0x500001);
            store.AddFoundItem(big, QStringLiteral("big.jpg"), kReaderFat, 1);
            FoundFileInfo raw = FileRecord(9000 + i, 1, 100);
            store.AddFoundItem(raw, QStringLiteral("r.nef"), kReaderFat, 1);
        }
    });
    // Requests are held back for the GUI, so they are pushed out before the spy is read.
    store.FlushNotifications();
    ASSERT_EQ(spy.count(), 2);
    // The request names the file that completed the count: the 512th candidate has i = 512 and so
    // id 1512.
    EXPECT_EQ(spy.at(0).at(0).toLongLong(), 1000 + 512);
    EXPECT_EQ(spy.at(1).at(0).toLongLong(), 1000 + 1024);
    EXPECT_EQ(spy.at(0).at(1).toInt(), kReaderFat);
    // Of the 3300 files added only the 1100 PNGs are counted. That makes two full rounds of 512,
    // with 76 left over.
    EXPECT_EQ(store.ScanPreviewCounter(), 1100u);
}

TEST_F(StoreTest, DeletedPhotoGetsTheEmbeddedImagesOfItsFirstSector)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("card.img"));
    {
        // The inner block closes the file, so its bytes are written before the source is opened
        // for reading.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray data(512 * 8, '\0');
        data[512 * 3] = 'S';  // the photo's first sector
        f.write(data);
    }
    SelectedSource source(kKindVolume, 1, QStringLiteral("CARD"), path);
    // As the session gives it: the record with its open source.
    source.Record().Handle = OpenSourceHandle(path.toStdString());
    store.SetSource(source.Record());
    int checks = 0;
    StoreHooks hooks;
    // For the photo this gives sector 3: Start is 2 and the FAT reader adds 1. With the wrong
    // reader the sector would be 2, which holds only zeros and fails the header check below.
    hooks.FirstSectorOfFile = [](const FoundFileInfo& r, int reader, uint64_t& sector) {
        sector = r.Start + (reader == kReaderFat ? 1 : 0);
        return true;
    };
    // Accepts only a whole 512-byte sector that starts with 'S', which proves that the right
    // sector was read. The counter tells a check that was skipped from one that ran and failed.
    hooks.MatchHeaderAndParse = [&checks](const uint8_t* data, uint32_t size, const SourceHandle&, const QString&,
                                          uint64_t, FoundFileInfo& scratch) {
        ++checks;
        if (size != 512 || data[0] != 'S') return false;
        scratch.EmbeddedImageOffset[0] = 0x200;
        scratch.EmbeddedImageLength[0] = 0x1000;
        scratch.EmbeddedImageOffset[1] = 0x4000;
        scratch.EmbeddedImageLength[1] = 0x80;
        scratch.Size = 77;  // not taken over
        return true;
    };
    store.SetHooks(hooks);
    RunAsReader([&] { store.CreateRootItem(kReaderFat); });

    FoundFileInfo photo = FileRecord(200, 1, 9000, true);
    photo.Start = 2;
    RunAsReader([&] { store.AddFoundItem(photo, QStringLiteral("IMG_1.CR2"), kReaderFat, 1); });
    // Both the caller's record and the stored item receive the offsets and lengths from the
    // scratch record, while the size stays at 9000.
    EXPECT_EQ(photo.EmbeddedImageOffset[0], 0x200u);
    EXPECT_EQ(photo.EmbeddedImageLength[1], 0x80u);
    EXPECT_EQ(store.Item(200)->EmbeddedImageOffset[1], 0x4000u);
    EXPECT_EQ(store.Item(200)->Size, 9000u);

    // Not deleted, not a photo file, or a resumed scan without its file
    // written: no check.
    FoundFileInfo live = FileRecord(201, 1, 9000);
    FoundFileInfo png = FileRecord(202, 1, 9000, true);
    RunAsReader([&] {
        store.AddFoundItem(live, QStringLiteral("IMG_2.CR2"), kReaderFat, 1);
        store.AddFoundItem(png, QStringLiteral("a.png"), kReaderFat, 1);
    });
    store.SetCheckEmbeddedImages(false);
    FoundFileInfo resumed = FileRecord(203, 1, 9000, true);
    RunAsReader([&] { store.AddFoundItem(resumed, QStringLiteral("IMG_3.JPG"), kReaderFat, 2); });
    store.SetCheckEmbeddedImages(true);
    // The one call was for id 200; the three later entries never reached the hook.
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(store.Item(203)->EmbeddedImageOffset[0], 0u);
}

TEST_F(StoreTest, CarvingTreeFilesTypeFoldersUnderCategories)
{
    // The scanner draws ids from the store and puts them in its own records. This works before any
    // root exists.
    const int64_t photoFolder = store.NextCarvedId();
    const int64_t audioFolder = store.NextCarvedId();
    EXPECT_TRUE(IsCarvedId(photoFolder));
    RunAsReader([&] {
        store.SetDirTreeItem();
        FoundFileInfo work = FolderRecordOf(photoFolder, PhotosFolderId);
        QString name = QStringLiteral("JPEG");
        // The category folder is created the first time it is needed, ahead of the type folder
        // that needs it. "JPEG 2" below finds Photos already there and adds only itself.
        store.GetDirRawRecovery(work, name, kGroupPhoto);
        // The scanner reuses its record and name at once.
        work = FolderRecordOf(audioFolder, AudioFolderId);
        name = QStringLiteral("MP3");
        store.GetDirRawRecovery(work, name, kGroupAudio);
        work = FolderRecordOf(store.NextCarvedId(), PhotosFolderId);
        name = QStringLiteral("JPEG 2");
        store.GetDirRawRecovery(work, name, kGroupPhoto);
    });
    const QList<int64_t> ids = store.ItemIds();
    // Six entries: the root, the two categories and the three type folders.
    ASSERT_EQ(ids.size(), 6);
    EXPECT_EQ(ids.mid(0, 5), (QList<int64_t>{2, PhotosFolderId, photoFolder, AudioFolderId, audioFolder}));
    EXPECT_EQ(store.Item(PhotosFolderId)->Name, QStringLiteral("Photos"));
    EXPECT_EQ(store.Item(PhotosFolderId)->Group, kGroupPhoto);
    EXPECT_EQ(store.Item(PhotosFolderId)->ParentId, 2);
    EXPECT_EQ(store.Item(AudioFolderId)->Name, QStringLiteral("Audio"));
    EXPECT_EQ(store.Item(photoFolder)->Name, QStringLiteral("JPEG"));
    EXPECT_EQ(store.Item(photoFolder)->Group, kGroupPhoto);
    EXPECT_EQ(store.Item(audioFolder)->Name, QStringLiteral("MP3"));
    EXPECT_EQ(store.Children(2).size(), 2);
    EXPECT_EQ(store.Children(PhotosFolderId).size(), 2);
    // Folders of the carving tree do not set the first-item mark.
    EXPECT_FALSE(store.FoundItemAdded());

    // Carved files under their type folder, counted per folder.
    RunAsReader([&] {
        for (int i = 0; i < 3; ++i) {
            FoundFileInfo f = FileRecord(store.NextCarvedId(), photoFolder, 4096);
            store.AddCarvedFile(f, QStringLiteral("f%1.jpg").arg(i));
        }
    });
    EXPECT_EQ(store.Children(photoFolder).size(), 3);
    // The three files raise one counter to 3; they do not add three counters.
    ASSERT_EQ(store.FolderCounts().size(), 1);
    EXPECT_EQ(store.FolderCounts()[0].FolderId, photoFolder);
    EXPECT_EQ(store.FolderCounts()[0].Count, 3u);
    // File and folder ids never meet the reserved or file-system ranges.
    for (int64_t id : store.ItemIds()) {
        // The root with id 2 and the reserved category ids are exempt; the rest must lie in the
        // carved range.
        if (id != 2 && !IsReservedId(id)) {
            EXPECT_TRUE(IsCarvedId(id)) << id;
        }
    }
}

TEST_F(StoreTest, OtherGroupsGoUnderPhotos)
{
    for (char group : {char(0), char(4)}) {
        SCOPED_TRACE(int(group));
        store.FreeAllItems();
        // The id is drawn after FreeAllItems because emptying the store restarts the carved ids;
        // one drawn earlier could be handed out twice.
        FoundFileInfo work = FolderRecordOf(store.NextCarvedId(), PhotosFolderId);
        RunAsReader([&] {
            store.SetDirTreeItem();
            store.GetDirRawRecovery(work, QStringLiteral("XYZ"), group);
        });
        FoundFileInfo* category = store.Item(PhotosFolderId);
        ASSERT_NE(category, nullptr);
        // The category takes over the group passed in, even though it is the Photos folder.
        EXPECT_EQ(category->Group, uint8_t(group));
        EXPECT_EQ(store.Item(work.Id)->Group, uint8_t(group));
        const auto notices = store.TakeFolderNotices();
        // The notices are for the root, the category and the type folder in that order, so each
        // parent is announced before its child.
        ASSERT_EQ(notices.size(), 3u);
        // The category has no name of its own in the tree.
        EXPECT_EQ(notices[1].NoticeKind, FolderNotice::Category);
        EXPECT_TRUE(notices[1].Name.isEmpty());
        EXPECT_EQ(notices[2].ParentId, PhotosFolderId);
    }
}

TEST_F(StoreTest, FreeAllItemsEmptiesEverything)
{
    RunAsReader([&] {
        store.CreateRootItem(kReaderFat);
        FoundFileInfo d = FolderRecordOf(3, 1);
        store.AddFoundItem(d, QStringLiteral("DCIM"), kReaderFat, 1);
        FoundFileInfo f = FileRecord(4, 3, 5000);
        store.AddFoundItem(f, QStringLiteral("a.abc"), kReaderFat, 1);
        FoundFileInfo j = FileRecord(5, 3, 5000);
        store.AddFoundItem(j, QStringLiteral("a.jpg"), kReaderFat, 1);
        // Each list needs some content first, or finding it empty afterwards would prove nothing.
        store.AddToFolderCount(3, 2);
    });
    store.AddFilterMatchedId(4);
    store.AddFilterFolder(3, store.Item(3));
    // Ids for unknown extensions count down. Adding a.abc took 0x7FFFCE97, so .def gets the next
    // one below.
    EXPECT_EQ(store.TypeFolderIdForFile(QStringLiteral("b.def")), 0x7FFFCE96);
    store.FreeAllItems();
    EXPECT_FALSE(store.HasRoot());
    EXPECT_EQ(store.RootItem(), nullptr);
    EXPECT_EQ(store.ItemCount(), 0);
    EXPECT_EQ(store.ChildEntryCount(), 0);
    EXPECT_TRUE(store.ItemIds().isEmpty());
    EXPECT_TRUE(store.TextById(4).isEmpty());
    EXPECT_TRUE(store.TypeFolderIds().isEmpty());
    EXPECT_TRUE(store.Categories().isEmpty());
    EXPECT_TRUE(store.TypeFoldersOfCategory(PhotoCategoryId).isEmpty());
    EXPECT_TRUE(store.FileListItems(0x7FFFF5B4).isEmpty());
    EXPECT_TRUE(store.FirstJpegIds().isEmpty());
    EXPECT_TRUE(store.FolderCounts().isEmpty());
    EXPECT_TRUE(store.ExtensionFolderIds().isEmpty());
    EXPECT_TRUE(store.FilterMatchedIds().isEmpty());
    EXPECT_TRUE(store.FilterFolderIds().isEmpty());
    EXPECT_TRUE(store.TakeFolderNotices().empty());
    // The call itself draws an id, and it must be the very first of the carved range again.
    EXPECT_EQ(store.NextCarvedId(), kCarvedIdFirst);
    // The next scan hands out unknown-extension ids from the start again.
    store.ResetForNewScan();
    // .def now gets the id that .abc had before, so an id for an unknown extension means something
    // only within one scan.
    EXPECT_EQ(store.TypeFolderIdForFile(QStringLiteral("b.def")), 0x7FFFCE97);
}

TEST_F(StoreTest, SecondFilterClearsTheFirstFiltersMarks)
{
    const int64_t carvedFolder = store.NextCarvedId();
    const int64_t carvedFile = store.NextCarvedId();
    RunAsReader([&] {
        store.CreateRootItem(kReaderFat);
        FoundFileInfo d = FolderRecordOf(3, 1);
        store.AddFoundItem(d, QStringLiteral("DCIM"), kReaderFat, 1);
        for (int64_t id : {10, 11}) {
            FoundFileInfo f = FileRecord(id, 3, 5000);
            store.AddFoundItem(f, QStringLiteral("a.jpg"), kReaderFat, 1);
        }
        // A carved folder and file sit beside file-system ones, so clearing has to reach ids from
        // both ranges.
        FoundFileInfo cd = FolderRecordOf(carvedFolder, 1);
        store.AddFoundItem(cd, QStringLiteral("Raw Files"), kReaderFat, 2);
        FoundFileInfo cf = FileRecord(carvedFile, carvedFolder, 5000);
        store.AddFoundItem(cf, QStringLiteral("f.jpg"), kReaderFat, 2);
    });
    // The first filter matched 10 and the carved file, with their folders.
    for (int64_t id : {int64_t(10), carvedFile}) {
        store.Item(id)->FilteredListCheck = kChecked;
        store.Item(id)->MarkedInMode = 3;
        store.SetItemFilterFlag(id, 1);
        store.AddFilterMatchedId(id);
        // Each matched file is also listed under its type folder, but this lookup gives the real
        // one: 3 for file 10 and carvedFolder for the carved file.
        const int64_t folder = store.GetParentId(id, 1);
        store.SetItemFilterFlag(folder, 1);
        store.AddFilterFolder(folder, store.Item(folder));
    }
    EXPECT_EQ(store.Item(10)->MatchesFilter, 1);
    EXPECT_EQ(store.Item(carvedFolder)->MatchesFilter, 1);
    EXPECT_EQ(store.Item(11)->MatchesFilter, 0);

    store.ClearFilterMarks();
    // The two folders were given only the filter flag above, yet they must end with the same
    // cleared check and mode as the files.
    for (int64_t id : {int64_t(10), carvedFile, int64_t(3), carvedFolder}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(store.Item(id)->MatchesFilter, 0);
        EXPECT_EQ(store.Item(id)->FilteredListCheck, kUnchecked);
        EXPECT_EQ(store.Item(id)->MarkedInMode, 0);
    }
    EXPECT_EQ(store.Item(11)->FilteredListCheck, 0);  // never matched, left alone
    EXPECT_TRUE(store.FilterFolderIds().isEmpty());
    // The filter clears its own list of matches.
    EXPECT_EQ(store.FilterMatchedIds().size(), 2);
    // Clearing with nothing marked changes nothing.
    store.ClearFilterMatchedIds();
    store.ClearFilterMarks();
    EXPECT_EQ(store.Item(11)->FilteredListCheck, 0);
}

TEST_F(StoreTest, SignalsAreBatched)
{
    QSignalSpy folders(&store, &FoundItemStore::FoldersPending);
    QSignalSpy items(&store, &FoundItemStore::ItemsAdded);
    QElapsedTimer clock;
    clock.start();
    RunAsReader([&] {
        store.CreateRootItem(kReaderFat);
        QElapsedTimer t;
        t.start();
        int64_t id = 100;
        // A steady trickle for 0.8 s: one folder and a few files each ms.
        while (t.elapsed() < 800) {
            const int64_t folder = id++;
            FoundFileInfo d = FolderRecordOf(folder, 1);
            store.AddFoundItem(d, QStringLiteral("d"), kReaderFat, 1);
            for (int i = 0; i < 3; ++i) {
                FoundFileInfo f = FileRecord(id++, folder, 10);
                store.AddFoundItem(f, QStringLiteral("f.jpg"), kReaderFat, 1);
            }
            // The pause spreads the adds over many notify intervals instead of one burst.
            QThread::usleep(1000);
        }
    });
    const qint64 ms = clock.elapsed();
    // Running the event loop for one more interval lets the last held-back signal arrive.
    QTest::qWait(FoundItemStore::kNotifyIntervalMs + 50);
    // At most one emission per interval, plus the first one.
    const int limit = int(ms / FoundItemStore::kNotifyIntervalMs) + 2;
    EXPECT_GE(folders.count(), 2);
    EXPECT_LE(folders.count(), limit);
    EXPECT_LE(items.count(), limit);
    ASSERT_FALSE(items.isEmpty());
    // Signals in between may be merged, but the last must carry the final count, or a view that
    // relies on it would stay behind.
    EXPECT_EQ(items.last().at(0).toLongLong(), store.ItemCount());
}

TEST_F(StoreTest, ReaderThreadAddsWhileTheGuiReads)
{
    constexpr int kFolders = 10000;
    constexpr int kFilesPerFolder = 10;
    std::atomic<bool> done{false};
    // A plain thread is used because this thread has to go on reading while the adds run.
    std::thread reader([&] {
        store.CreateRootItem(kReaderNtfs);
        int64_t next = 100;
        for (int d = 0; d < kFolders; ++d) {
            const int64_t folder = next++;
            // A hundred folders under the root, the rest below them.
            FoundFileInfo r = FolderRecordOf(folder, d < 100 ? 5 : 100 + (d % 100) * kFilesPerFolder);
            store.AddFoundItem(r, QStringLiteral("Folder %1").arg(d), kReaderNtfs, 1);
            for (int f = 0; f < kFilesPerFolder - 1; ++f) {
                FoundFileInfo file = FileRecord(next++, folder, 1000 + f, f == 3);
                // Odd f gives JPG, even f one of fifty made-up extensions, q0 to q49, so type
                // folders are also being created while the other thread reads.
                const QString ext = f % 2 ? QStringLiteral("JPG") : QStringLiteral("q%1").arg(d % 50);
                store.AddFoundItem(file, QStringLiteral("IMG_%1.").arg(f) + ext, kReaderNtfs, 1);
            }
        }
        done = true;
    });
    // The GUI side reads and takes notices as it would for the views.
    size_t notices = 0;
    qint64 reads = 0;
    while (!done) {
        for (const FolderNotice& n : store.TakeFolderNotices()) {
            ++notices;
            // This side writes as well, setting a value on a record while the reader adds others.
            store.SetTreeWidgetItem(n.Record, nullptr);
        }
        if (FoundFileInfo* root = store.RootItem()) reads += store.Children(root->Id).size();
        reads += store.Item(100) != nullptr;
        (void)store.GetExtensionName(0x7FFFCE97);
        QCoreApplication::processEvents();
        QThread::usleep(200);
    }
    reader.join();
    // After the join no new notice can come, so this picks up whatever was queued since the last
    // pass of the loop.
    notices += store.TakeFolderNotices().size();
    // One notice per folder plus one for the root; none may be lost or repeated between takes.
    EXPECT_EQ(notices, size_t(kFolders + 1));
    EXPECT_EQ(store.ItemCount(), 1 + kFolders * kFilesPerFolder);
    EXPECT_EQ(store.ItemIds().size(), 1 + kFolders * kFilesPerFolder);
    // Only the first hundred folders name the root, id 5, as their parent.
    EXPECT_EQ(store.Children(5).size(), 100);
    EXPECT_GT(reads, 0);
    store.FreeAllItems();
    EXPECT_EQ(store.ItemCount(), 0);
}

TEST_F(StoreTest, ManyItemsKeepEveryEntryLatestFirst)
{
    // Past the first blocks of the pool and several growths of the id index,
    // with ids spread over the whole 64-bit range (carved ids live above 2^62).
    constexpr int kFiles = 20000;
    const int64_t kTypeFolder = 0x7FFFF5B4;
    RunAsReader([&] {
        store.CreateRootItem(kReaderFat);
        FoundFileInfo folder = FolderRecordOf(20, 1);
        store.AddFoundItem(folder, QStringLiteral("DCIM"), kReaderFat, 1);
        for (int i = 0; i < kFiles; ++i) {
            // Odd i gives small ids and even i carved ones: i = 3 becomes 1003 and i = 4 becomes
            // kCarvedIdFirst + 4. The two ranges do not meet.
            FoundFileInfo f = FileRecord(i % 2 ? 1000 + i : kCarvedIdFirst + i, 20, 4096);
            store.AddFoundItem(f, QStringLiteral("IMG_%1.JPG").arg(i), kReaderFat, 1);
        }
        // The same id again: the latest is the one found by id, both stay children.
        FoundFileInfo again = FileRecord(1001, 20, 777);
        store.AddFoundItem(again, QStringLiteral("AGAIN.JPG"), kReaderFat, 1);
        // A file whose folder has the type folder's id: listed twice there, once in the file list.
        FoundFileInfo odd = FileRecord(5, kTypeFolder, 4096);
        store.AddFoundItem(odd, QStringLiteral("ODD.JPG"), kReaderFat, 1);
        // A carved file filed under that id: a child, not a file-list entry.
        FoundFileInfo carved = FileRecord(6, kTypeFolder, 4096);
        store.AddCarvedFile(carved, QStringLiteral("CARVED.JPG"));
    });
    // The 2 are the root and DCIM, the 3 are AGAIN, ODD and CARVED.
    EXPECT_EQ(store.ItemCount(), 2 + kFiles + 3);
    ASSERT_NE(store.Item(1001), nullptr);
    EXPECT_EQ(store.Item(1001)->Size, 777u);
    EXPECT_EQ(store.ParentIds(1001).size(), 4);  // two entries, each with its folder and type folder
    // The step is odd, so the samples alternate between small and carved ids.
    for (int i = 0; i < kFiles; i += 997) {
        const int64_t id = i % 2 ? 1000 + i : kCarvedIdFirst + i;
        ASSERT_NE(store.Item(id), nullptr) << id;
        if (id != 1001) {
            EXPECT_EQ(store.Item(id)->Name, QStringLiteral("IMG_%1.JPG").arg(i));
        }
    }
    EXPECT_EQ(store.Item(999), nullptr);

    const QList<FoundFileInfo*> children = store.Children(20);
    ASSERT_EQ(children.size(), kFiles + 1);
    EXPECT_EQ(children.first()->Name, QStringLiteral("AGAIN.JPG"));
    EXPECT_EQ(children.last()->Name, QStringLiteral("IMG_0.JPG"));
    // Index 0 is AGAIN.JPG, so index i must hold file number kFiles - i: index 1 is IMG_19999.JPG.
    // The first and last entries were checked above.
    for (qsizetype i = 1; i + 1 < children.size(); ++i)
        ASSERT_EQ(children[i]->Name, QStringLiteral("IMG_%1.JPG").arg(kFiles - i)) << i;

    const QList<FoundFileInfo*> typeFolder = store.Children(kTypeFolder);
    // All the numbered files and AGAIN, then two entries for ODD and one for CARVED.
    ASSERT_EQ(typeFolder.size(), kFiles + 1 + 3);
    EXPECT_EQ(typeFolder[0]->Name, QStringLiteral("CARVED.JPG"));
    EXPECT_EQ(typeFolder[1]->Name, QStringLiteral("ODD.JPG"));
    EXPECT_EQ(typeFolder[2]->Name, QStringLiteral("ODD.JPG"));
    const QList<FoundFileInfo*> fileList = store.FileListItems(kTypeFolder);
    // ODD counts once here and CARVED not at all, so only 2 come on top of the numbered files.
    ASSERT_EQ(fileList.size(), kFiles + 2);
    EXPECT_EQ(fileList[0]->Name, QStringLiteral("ODD.JPG"));
    EXPECT_EQ(fileList[1]->Name, QStringLiteral("AGAIN.JPG"));
    EXPECT_EQ(fileList.last()->Name, QStringLiteral("IMG_0.JPG"));
    // One entry each for the root, DCIM and CARVED, and two for each of the other 20002 files:
    // 40007 in all.
    EXPECT_EQ(store.ChildEntryCount(), 1 + 1 + 2 * (kFiles + 2) + 1);

    // Each item once, in the order it was added.
    QStringList names;
    // This walk goes from oldest to newest, the reverse of the child lists.
    store.ForEachItem([&names](const FoundFileInfo* f) { names.append(f->Name); });
    ASSERT_EQ(names.size(), 2 + kFiles + 3);
    EXPECT_EQ(names[1], QStringLiteral("DCIM"));
    EXPECT_EQ(names[2], QStringLiteral("IMG_0.JPG"));
    EXPECT_EQ(names.last(), QStringLiteral("CARVED.JPG"));
    qsizetype entries = 0;
    // An item with two parents is visited twice here, unlike in ForEachItem.
    store.ForEachChildEntry([&entries](FoundFileInfo*) { ++entries; });
    EXPECT_EQ(entries, store.ChildEntryCount());

    // The id list: every add since the root, in order, less the file list's own folders.
    store.AddFileListFolder(FolderRecordOf(PhotoCategoryId, 1), QStringLiteral("Photos"), 1);
    const QList<int64_t> ids = store.ItemIds();
    // The list records adds, not distinct ids, so 1001 counts twice; the file-list folder just
    // added does not count.
    ASSERT_EQ(ids.size(), 2 + kFiles + 3);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], 20);
    EXPECT_EQ(ids[2], kCarvedIdFirst);
    EXPECT_EQ(ids.last(), 6);
    // A new root starts the id list over even when the store was not emptied first.
    RunAsReader([&] { store.CreateRootItem(kReaderFat); });
    EXPECT_EQ(store.ItemIds(), QList<int64_t>{1});

    store.FreeAllItems();
    EXPECT_EQ(store.Item(1001), nullptr);
    EXPECT_TRUE(store.Children(20).isEmpty());
    EXPECT_TRUE(store.FileListItems(kTypeFolder).isEmpty());
}
