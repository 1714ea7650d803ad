// The results window's side of the store: the left tree mirrored from the
// store's notices, the counts, icons and texts.
#include "StoreTestUtil.h"

#include "app/shared/GlobalApp.h"
#include "ui/results/ScanResults.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <vector>

namespace {

// GoogleTest builds a new fixture object for each test, so each test gets its own window with its
// own store, tree and icon cache. Statics such as GlobalApp::TempPath are not covered by this and
// outlive a test.
class ResultsTest : public ::testing::Test {
protected:
    void SetUp() override { window.ResetForNewScan(); }
    // Returns null for an id that has no tree item. Several tests use that to tell a folder that
    // is only stored from one that is shown.
    QTreeWidgetItem* Tree(int64_t id) { return window.TreeItemForId(id); }
    // QIcon has no equality operator, so both icons are drawn at 16x16 and their pixels compared.
    // QImage equality also looks at the pixel format, hence the conversion of both sides to the
    // same one.
    static bool SameImage(const QIcon& icon, const char* resource)
    {
        const auto f = QImage::Format_ARGB32_Premultiplied;
        return icon.pixmap(16, 16).toImage().convertToFormat(f) ==
               QIcon(QString::fromLatin1(resource)).pixmap(16, 16).toImage().convertToFormat(f);
    }
    ScanResults window;
};

// Emits the carving engine's folder requests from its own thread.
class FakeCarver : public QObject {
    Q_OBJECT
signals:
    void CreateDirTree();
    // The record travels as a bare pointer to the sender's own working copy, so a receiver may
    // read it only while the emit is still running.
    void SetDirToTree(void* record, QString name, char group);
};

}  // namespace

TEST_F(ResultsTest, WindowOwnsTheStore)
{
    EXPECT_EQ(&window.Session().Store(), window.Store());
    EXPECT_EQ(ScanResults::Current(), &window);
    EXPECT_EQ(window.LeftTree()->columnCount(), 9);
    // Column 1 carries the item's id as text, which the window needs for itself and the user does
    // not.
    EXPECT_TRUE(window.LeftTree()->isColumnHidden(1));
    EXPECT_FALSE(window.LeftTree()->isColumnHidden(0));
}

TEST_F(ResultsTest, LeftTreeMirrorsFolders)
{
    SelectedSource source(kKindVolume, 3, QStringLiteral("CARD"), QStringLiteral("/dev/sdz1"), window.Store());
    FoundItemStore* store = window.Store();
    RunAsReader([&] {
        store->CreateRootItem(kReaderFat);
        // Parent 1 is the id that the FAT root gets from CreateRootItem, as the check of the
        // root's column 1 shows.
        FoundFileInfo d = FolderRecordOf(10, 1);
        store->AddFoundItem(d, QStringLiteral("DCIM"), kReaderFat, 1);
        FoundFileInfo s = FolderRecordOf(11, 10);
        store->AddFoundItem(s, QStringLiteral("100CANON"), kReaderFat, 1);
        FoundFileInfo gone = FolderRecordOf(12, 1, true);
        store->AddFoundItem(gone, QStringLiteral("OLD"), kReaderFat, 1);
        // No record has id 777, so this folder has nowhere to hang in the tree.
        FoundFileInfo orphan = FolderRecordOf(13, 777);
        store->AddFoundItem(orphan, QStringLiteral("LOST"), kReaderFat, 1);
        FoundFileInfo f = FileRecord(20, 10, 4096);
        store->AddFoundItem(f, QStringLiteral("IMG_0001.JPG"), kReaderFat, 1);
    });
    // The event loop turned while the reader ran, so part of the tree may exist already. This call
    // builds whatever is left at once, and the checks need not wait.
    window.ProcessFolderNotices();
    QTreeWidget* tree = window.LeftTree();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* root = tree->topLevelItem(0);
    EXPECT_EQ(root, window.RootTreeWidgetItem());
    EXPECT_EQ(root->text(0), QStringLiteral("CARD"));
    EXPECT_EQ(root->toolTip(0), QStringLiteral("CARD"));
    EXPECT_EQ(root->text(1), QStringLiteral("1"));
    // Column 2 holds the parent's id as text. The root has no parent and shows 0, while DCIM below
    // shows 1.
    EXPECT_EQ(root->text(2), QStringLiteral("0"));
    EXPECT_TRUE(root->isExpanded());
    // The link runs both ways: the tree item carries the id as text, and the stored record points
    // back at its tree item.
    EXPECT_EQ(store->RootItem()->TreeWidgetItem, root);
    ASSERT_EQ(root->childCount(), 2);  // files are not in the tree
    QTreeWidgetItem* dcim = root->child(0);
    EXPECT_EQ(dcim->text(0), QStringLiteral("DCIM"));
    EXPECT_EQ(dcim->text(1), QStringLiteral("10"));
    EXPECT_EQ(dcim->text(2), QStringLiteral("1"));
    EXPECT_EQ(dcim->text(5), QStringLiteral("0"));
    EXPECT_EQ(dcim->checkState(0), Qt::Unchecked);
    EXPECT_TRUE(dcim->flags() & Qt::ItemIsUserCheckable);
    EXPECT_EQ(dcim->sizeHint(5), QSize(18, 18));
    EXPECT_EQ(store->Item(10)->TreeWidgetItem, dcim);
    ASSERT_EQ(dcim->childCount(), 1);
    EXPECT_EQ(dcim->child(0)->text(0), QStringLiteral("100CANON"));
    // Children keep the order of arrival, so child 1 is OLD, the folder recorded as deleted.
    EXPECT_TRUE(SameImage(root->child(1)->icon(0), ":/images/img_FolderDeleted.png"));
    EXPECT_TRUE(SameImage(dcim->icon(0), ":/images/img_Folder.png"));
    // A folder whose parent is not in the tree is stored without an item.
    EXPECT_EQ(Tree(13), nullptr);
    ASSERT_NE(store->Item(13), nullptr);
    EXPECT_EQ(store->Item(13)->TreeWidgetItem, nullptr);
}

TEST_F(ResultsTest, CarvingRequestsRunInTheScanningThread)
{
    SelectedSource source(kKindImageRemovable, 0, QStringLiteral("/home/u/card.dmg"),
                          QStringLiteral("/home/u/card.dmg"), window.Store());
    FakeCarver carver;
    // The window lives in the GUI thread, so an automatic connection would queue these calls. The
    // direct one runs the slot inside the emit, on the scanning thread, before the scanner reuses
    // its record. qOverload<>() picks the SetDirTreeItem that takes no arguments.
    QObject::connect(&carver, &FakeCarver::CreateDirTree, &window, qOverload<>(&ScanResults::SetDirTreeItem),
                     Qt::DirectConnection);
    QObject::connect(&carver, &FakeCarver::SetDirToTree, &window, &ScanResults::GetDirRawRecovery,
                     Qt::DirectConnection);
    FoundItemStore* store = window.Store();
    // Holds the id handed to the window and then the last id found in the store right after the
    // emit. They are equal only if the folder was stored before the emit returned.
    QList<int64_t> ids;
    RunAsReader([&] {
        emit carver.CreateDirTree();
        FoundFileInfo work = FolderRecordOf(store->NextCarvedId(), PhotosFolderId);
        QString name = QStringLiteral("JPEG");
        ids.append(work.Id);
        emit carver.SetDirToTree(&work, name, char(kGroupPhoto));
        // Complete on return: the scanner overwrites its record and name.
        ids.append(store->ItemIds().last());
        work = FolderRecordOf(store->NextCarvedId(), VideoFolderId);
        name = QStringLiteral("MOV");
        emit carver.SetDirToTree(&work, name, char(kGroupVideo));
        work = FolderRecordOf(store->NextCarvedId(), PhotosFolderId);
        name = QStringLiteral("JPEG 2");
        emit carver.SetDirToTree(&work, name, char(kGroupPhoto));
        // Spoils the working record once more after the last emit. Had the store kept a pointer to
        // it instead of its contents, the checks below would meet -99 or the wrong name.
        work.Id = -99;
        name = QStringLiteral("junk");
    });
    EXPECT_EQ(ids[0], ids[1]);
    // Parents are stored before their children: root 2 first, then the Photos category, then the
    // JPEG folder. The carver never asked for Photos; it came with the first type folder that
    // needed it.
    EXPECT_EQ(store->ItemIds().mid(0, 3), (QList<int64_t>{2, PhotosFolderId, ids[0]}));
    EXPECT_EQ(store->Item(ids[0])->Name, QStringLiteral("JPEG"));

    window.ProcessFolderNotices();
    QTreeWidget* tree = window.LeftTree();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* root = tree->topLevelItem(0);
    // The source is named by its full path, and the root shows just the last part:
    // "/home/u/card.dmg" becomes "card.dmg".
    EXPECT_EQ(root->text(0), QStringLiteral("card.dmg"));
    // Three type folders make two categories, because JPEG and "JPEG 2" share Photos and MOV
    // brings in Video.
    ASSERT_EQ(root->childCount(), 2);
    QTreeWidgetItem* photos = root->child(0);
    EXPECT_EQ(photos->text(0), QStringLiteral("Photos"));
    EXPECT_EQ(photos->text(1), QString::number(PhotosFolderId));
    EXPECT_EQ(photos->text(2), QStringLiteral("2"));
    EXPECT_TRUE(photos->isExpanded());
    EXPECT_TRUE(SameImage(photos->icon(0), ":/images/img_PhotoFolder.png"));
    EXPECT_EQ(root->child(1)->text(0), QStringLiteral("Video"));
    ASSERT_EQ(photos->childCount(), 2);
    QTreeWidgetItem* jpeg = photos->child(0);
    EXPECT_EQ(jpeg->text(0), QStringLiteral("JPEG"));
    EXPECT_EQ(jpeg->toolTip(0), QStringLiteral("JPEG"));
    EXPECT_EQ(jpeg->text(2), QString::number(PhotosFolderId));
    EXPECT_EQ(store->Item(ids[0])->TreeWidgetItem, jpeg);

    // A collapsed category opens again for its next type folder.
    photos->setExpanded(false);
    RunAsReader([&] {
        FoundFileInfo work = FolderRecordOf(store->NextCarvedId(), PhotosFolderId);
        emit carver.SetDirToTree(&work, QStringLiteral("PNG"), char(kGroupPhoto));
    });
    window.ProcessFolderNotices();
    EXPECT_TRUE(photos->isExpanded());
    EXPECT_EQ(photos->childCount(), 3);
    // PNG went into the existing Photos item, so the root gained no further category.
    EXPECT_EQ(root->childCount(), 2);
}

TEST_F(ResultsTest, OtherGroupMakesAnUnnamedPhotosFolder)
{
    RunAsReader([&] {
        window.SetDirTreeItem();
        FoundFileInfo work = FolderRecordOf(window.Store()->NextCarvedId(), PhotosFolderId);
        // Group 4 has neither a category name nor an image of its own. The category item still
        // gets the id PhotosFolderId, but with an empty text and the plain folder icon, and DOC
        // hangs below it as usual.
        window.GetDirRawRecovery(&work, QStringLiteral("DOC"), 4);
    });
    window.ProcessFolderNotices();
    QTreeWidgetItem* category = Tree(PhotosFolderId);
    ASSERT_NE(category, nullptr);
    EXPECT_TRUE(category->text(0).isEmpty());
    EXPECT_TRUE(SameImage(category->icon(0), ":/images/img_Folder.png"));
    ASSERT_EQ(category->childCount(), 1);
    EXPECT_EQ(category->child(0)->text(0), QStringLiteral("DOC"));
}

TEST_F(ResultsTest, FolderCountsAndCategoryTotals)
{
    FoundItemStore* store = window.Store();
    int64_t jpeg = 0, trip = 0;
    RunAsReader([&] {
        window.SetDirTreeItem();
        // The id is kept while the record is being filled, because the counts and the tree lookups
        // further down need it after the record has been reused.
        FoundFileInfo work = FolderRecordOf(jpeg = store->NextCarvedId(), PhotosFolderId);
        window.GetDirRawRecovery(&work, QStringLiteral("DCIM"), kGroupPhoto);
        work = FolderRecordOf(trip = store->NextCarvedId(), PhotosFolderId);
        window.GetDirRawRecovery(&work, QStringLiteral("Trip (old)"), kGroupPhoto);
        work = FolderRecordOf(store->NextCarvedId(), AudioFolderId);
        window.GetDirRawRecovery(&work, QStringLiteral("MP3"), kGroupAudio);
        // Counts are set for type folders only. The category's number is never set here; it has to
        // be summed when the tree is brought up to date.
        store->SetFolderCount(jpeg, 12);
        store->SetFolderCount(trip, 5);
    });
    QSignalSpy shown(&window, &ScanResults::SetFolderFound);
    window.GetFileFoundForPID(QStringLiteral("17 files"));
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(Tree(jpeg)->text(0), QStringLiteral("DCIM (12)"));
    EXPECT_EQ(Tree(jpeg)->text(8), QStringLiteral("12"));
    // The count replaces the bracketed end of the name instead of being added to it, so "Trip
    // (old)" turns into "Trip (5)". The same rule lets "DCIM (12)" become "DCIM (13)" later
    // without a second bracket.
    EXPECT_EQ(Tree(trip)->text(0), QStringLiteral("Trip (5)"));
    // The category shows the sum of its type folders, 12 + 5 = 17. Column 8 repeats the bare
    // number.
    EXPECT_EQ(Tree(PhotosFolderId)->text(0), QStringLiteral("Photos (17)"));
    EXPECT_EQ(Tree(PhotosFolderId)->text(8), QStringLiteral("17"));
    // A category whose folders have no count still gets a number, namely 0.
    EXPECT_EQ(Tree(AudioFolderId)->text(0), QStringLiteral("Audio (0)"));

    store->SetFolderCount(jpeg, 13);
    // An unchanged count leaves its item alone.
    Tree(trip)->setText(0, QStringLiteral("renamed"));
    window.GetFileFoundForPID(QString());
    EXPECT_EQ(shown.count(), 1);  // an empty text is not shown
    EXPECT_EQ(Tree(jpeg)->text(0), QStringLiteral("DCIM (13)"));
    EXPECT_EQ(Tree(trip)->text(0), QStringLiteral("renamed"));
    // One changed folder is enough to renew the total: 13 + 5 = 18.
    EXPECT_EQ(Tree(PhotosFolderId)->text(0), QStringLiteral("Photos (18)"));

    // From the resume thread the work is done on the GUI thread.
    store->SetFolderCount(jpeg, 20);
    RunAsReader([&] { window.GetFileFoundForPID(QString()); });
    QCoreApplication::processEvents();
    EXPECT_EQ(Tree(jpeg)->text(0), QStringLiteral("DCIM (20)"));
}

// The unit changes at exactly 1048576 and 1073741824 bytes, and GB is the largest. Decimals past
// the second are cut, not rounded: 123456789 / 1048576 = 117.7375..., shown as 117.73. One byte
// below 1 GB is 1023.999999 MB, which eight significant digits already round up to 1024 before the
// cut. Zero has a text of its own, without decimals.
TEST_F(ResultsTest, SizeTexts)
{
    struct Case {
        int64_t Bytes;
        const char* Text;
    } cases[] = {{0, "0 KB"},
                 {1, "0.00 KB"},
                 {1023, "0.99 KB"},
                 {1536, "1.5 KB"},
                 {1048575, "1023.99 KB"},
                 {1073741823, "1024 MB"},  // eight digits first, then cut
                 {3221225472, "3 GB"},
                 {1048576, "1 MB"},
                 {1572864, "1.5 MB"},
                 {123456789, "117.73 MB"},
                 {1073741824, "1 GB"},
                 {int64_t(1) << 62, "4294967296.00 GB"}};
    for (const Case& c : cases) EXPECT_EQ(ScanResults::SizeToText(c.Bytes), QString::fromLatin1(c.Text)) << c.Bytes;
}

TEST_F(ResultsTest, MarkedSummary)
{
    EXPECT_EQ(ScanResults::MarkedSummaryFor(1572864, 3, 2),
              QStringLiteral("Marked 1.5 MB in 3 file(s) in 2 folder(s)"));
    EXPECT_EQ(ScanResults::MarkedSummaryFor(2048, 1, 1), QStringLiteral("Marked 2 KB in 1 file(s) in 1 folder(s)"));
    // Counts past 32 bits of a signed long stay whole.
    EXPECT_EQ(ScanResults::MarkedSummaryFor(uint64_t(5) << 30, 4000000000u, 3000000000u),
              QStringLiteral("Marked 5 GB in 4000000000 file(s) in 3000000000 folder(s)"));
    window.Marks().PublishedBytes = 0;
    window.Marks().PublishedFiles = 0;
    // Marked folders with no files and no bytes do not bring up a summary, so the label has to
    // stay empty despite the 4.
    window.Marks().PublishedFolders = 4;
    window.MarkedSummaryText();
    EXPECT_TRUE(window.MarkedSummaryLabel()->text().isEmpty());
    window.Marks().PublishedBytes = 1572864;
    window.Marks().PublishedFiles = 3;
    window.Marks().PublishedFolders = 2;
    window.MarkedSummaryText();
    EXPECT_EQ(window.MarkedSummaryLabel()->text(), QStringLiteral("Marked 1.5 MB in 3 file(s) in 2 folder(s)"));
    window.Marks().PublishedBytes = 0;
    window.Marks().PublishedFiles = 0;
    window.Marks().PublishedFolders = 0;
}

TEST_F(ResultsTest, IconsComeFromTheNameWithoutProbeFiles)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // TempPath is shared by the whole test program and is put back further down. The checks in
    // between are EXPECTs, which carry on after a failure; an ASSERT there would leave the
    // function and skip the restoring line.
    const QString previousTemp = GlobalApp::TempPath;
    GlobalApp::TempPath = temp.path();

    struct Case {
        const char* Name;
        // In the rows, 0x10 leads to the folder images and 0x20 to the file images. An added 0x40
        // or 0x80 takes precedence over both and gives the audio track image.
        uint8_t Attributes;
        bool Deleted;
        // Chooses the image of an intact folder: 1 photo, 2 audio, 3 video, 0 plain. A deleted
        // folder ignores it, as DCIM shows, and so does a folder with a dot in its name: "a.b"
        // with group 1 gets the plain image.
        uint8_t Group;
        const char* Resource;  // null: not one of our fixed images
        // What IconForItem leaves in the name passed to it: the text after the first dot, or the
        // whole name if there is no dot.
        const char* Rest;
    } cases[] = {
        {"track01", 0x20 | 0x40, false, 0, ":/images/audiotrack.png", "track01"},
        {"Album", 0x10 | 0x80, false, 0, ":/images/audiotrack.png", "Album"},
        {"DCIM", 0x10, true, 1, ":/images/img_FolderDeleted.png", "DCIM"},
        {"JPEG", 0x10, false, 1, ":/images/img_PhotoFolder.png", "JPEG"},
        {"MP3", 0x10, false, 2, ":/images/img_AudioFolder.png", "MP3"},
        {"MOV", 0x10, false, 3, ":/images/img_VideoFolder.png", "MOV"},
        {"Misc", 0x10, false, 0, ":/images/img_Folder.png", "Misc"},
        {"README", 0x20, false, 0, ":/images/img_File.png", "README"},
        {"README", 0x20, true, 0, ":/images/img_FileInfoDeleted.png", "README"},
        {"a.b", 0x10, true, 0, ":/images/img_FolderDeleted.png", "b"},
        {"a.b", 0x10, false, 1, ":/images/img_Folder.png", "b"},
        {"gone.jpg", 0x20, true, 0, ":/images/img_FileInfoDeleted.png", "jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QString name = QString::fromLatin1(c.Name);
        const QIcon icon = window.IconForItem(name, c.Attributes, c.Deleted, c.Group);
        EXPECT_EQ(name, QString::fromLatin1(c.Rest));
        EXPECT_TRUE(SameImage(icon, c.Resource));
    }
    QString none = QStringLiteral("x");
    // Attributes 0 mean neither file nor folder, so there is no icon, with or without an
    // extension.
    EXPECT_TRUE(window.IconForItem(none, 0, false, 0).isNull());
    QString noKind = QStringLiteral("x.jpg");
    EXPECT_TRUE(window.IconForItem(noKind, 0, false, 0).isNull());
    // Neither gone.jpg, which took the fixed deleted image, nor x.jpg, which got no icon, may have
    // left a cache entry.
    EXPECT_FALSE(window.HasCachedIcon(QStringLiteral("1.jpg")));

    // Files with an extension: one cache entry per extension text, as typed.
    QString a = QStringLiteral("photo.backup.jpg");
    EXPECT_FALSE(window.IconForItem(a, 0x20, false, 1).isNull());
    // The cut is at the first dot, so everything behind it counts as the extension here, and the
    // cache key below is "1.backup.jpg".
    EXPECT_EQ(a, QStringLiteral("backup.jpg"));
    EXPECT_TRUE(window.HasCachedIcon(QStringLiteral("1.backup.jpg")));
    QString upper = QStringLiteral("a.JPG"), lower = QStringLiteral("b.jpg");
    window.IconForItem(upper, 0x20, false, 1);
    window.IconForItem(lower, 0x20, false, 1);
    EXPECT_TRUE(window.HasCachedIcon(QStringLiteral("1.JPG")));
    EXPECT_TRUE(window.HasCachedIcon(QStringLiteral("1.jpg")));
    QString track = QStringLiteral("01.cda");
    EXPECT_FALSE(window.IconForItem(track, 0x40, false, 0).isNull());
    // The leading "1." is not the group: this call passed group 0 and the ones above group 1, yet
    // the keys start alike.
    EXPECT_TRUE(window.HasCachedIcon(QStringLiteral("1.cda")));
    // A name from disk never becomes a file or folder of ours.
    EXPECT_TRUE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    GlobalApp::TempPath = previousTemp;

    // Freeing the items empties the icon cache as well.
    window.FreeAllItems();
    EXPECT_FALSE(window.HasCachedIcon(QStringLiteral("1.jpg")));
}

TEST_F(ResultsTest, FoldersArriveInBatchesWithoutAStall)
{
    window.show();
    FoundItemStore* store = window.Store();
    QSignalSpy pending(store, &FoundItemStore::FoldersPending);
    RunAsReader([&] {
        store->CreateRootItem(kReaderNtfs);
        for (int d = 0; d < 20000; ++d) {
            // The first 50 folders hang from 5, the NTFS root, and the others are spread below
            // those 50. For d = 19999 the parent is 100 + 49 = 149, which was added long before.
            FoundFileInfo r = FolderRecordOf(100 + d, d < 50 ? 5 : 100 + d % 50);
            store->AddFoundItem(r, QStringLiteral("F%1").arg(d), kReaderNtfs, 1);
        }
    });
    // Left to the event loop: slices of the work until every folder is in.
    QElapsedTimer clock;
    clock.start();
    while (window.LeftTree()->topLevelItemCount() == 0 || Tree(100 + 19999) == nullptr) {
        // Ends the test after 20 seconds, so a build that stalls shows up as a failure and not as
        // an endless loop.
        ASSERT_LT(clock.elapsed(), 20000);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_GE(pending.count(), 1);
    EXPECT_EQ(window.RootTreeWidgetItem()->childCount(), 50);
    EXPECT_EQ(Tree(100 + 19999)->parent(), Tree(100 + 19999 % 50));
    window.hide();
}

TEST_F(ResultsTest, StepsAfterTheFoldersWaitForTheWholeTreeInOrder)
{
    FoundItemStore* store = window.Store();
    constexpr int kFolders = 20000;  // far more than one slice builds
    RunAsReader([&] {
        store->CreateRootItem(kReaderNtfs);
        for (int d = 0; d < kFolders; ++d) {
            FoundFileInfo r = FolderRecordOf(100 + d, d < 50 ? 5 : 100 + d % 50);
            store->AddFoundItem(r, QStringLiteral("F%1").arg(d), kReaderNtfs, 1);
        }
    });
    // Each step sees every folder in the tree, and they run as asked; one
    // asked from inside a step runs after it.
    std::vector<int> ran;
    bool wholeEachTime = true;
    auto step = [&](int n) {
        // The folder with the highest id was added last, so its presence stands for the whole
        // tree. Once false, the flag stays false.
        wholeEachTime = wholeEachTime && Tree(100 + kFolders - 1) != nullptr;
        ran.push_back(n);
    };
    window.AfterFolderNotices([&] {
        step(1);
        // Asked for while step 1 runs, when step 4 is already waiting, so it goes behind that one.
        // The order is therefore 1, 2, 4, 3; running it on the spot would give 1, 3, 2, 4.
        window.AfterFolderNotices([&] { step(3); });
        step(2);
    });
    window.AfterFolderNotices([&] { step(4); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran.size() == 4; }, 60000));
    EXPECT_TRUE(wholeEachTime);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 4, 3}));

    // With no backlog a step runs at once, as the plain call would.
    bool now = false;
    window.AfterFolderNotices([&] { now = true; });
    EXPECT_TRUE(now);
}

TEST_F(ResultsTest, FreeAllItemsClearsTheStoreAndCounters)
{
    FoundItemStore* store = window.Store();
    // The totals are given non-zero values by hand, so that the zeros checked later can only come
    // from FreeAllItems.
    window.Session().Totals().FoundFiles = 9;
    window.Session().Totals().FoundFolders = 2;
    window.Session().Totals().FoundBytes = 1000;
    RunAsReader([&] {
        store->CreateRootItem(kReaderFat);
        FoundFileInfo f = FileRecord(3, 1, 10);
        store->AddFoundItem(f, QStringLiteral("a.qqq"), kReaderFat, 1);
    });
    // Whether the root is in the tree yet depends on how far the event loop got during the read.
    // The count is therefore noted here and compared later, not assumed.
    const int shown = window.LeftTree()->topLevelItemCount();
    window.FreeAllItems();
    EXPECT_EQ(store->ItemCount(), 0);
    EXPECT_EQ(window.Session().Totals().FoundFiles, 0u);
    EXPECT_EQ(window.Session().Totals().FoundFolders, 0u);
    EXPECT_EQ(window.Session().Totals().FoundBytes, 0u);
    // Nothing waits that points at the freed records.
    window.ProcessFolderNotices();
    EXPECT_EQ(window.LeftTree()->topLevelItemCount(), shown);
}

#include "ScanResultsStoreTest.moc"
