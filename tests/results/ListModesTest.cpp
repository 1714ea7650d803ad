// The list modes: the tree copies, the switches, the file list by kind and
// the filter (store data from a reader thread and real FAT images).
#include "tests/results/DetailsTestUtil.h"

#include "app/shared/FileMask.h"
#include "devices/SizeText.h"
#include "ui/results/ResultWidgets.h"
#include "ui/results/ResultsDetailsView.h"
#include "ui/results/ResultsViews.h"
#include "tests/ClickThrough.h"

#include <QAbstractEventDispatcher>
#include <QLabel>
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidgetItemIterator>
#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

QStringList Names(QTreeWidget* tree)
{
    QStringList out;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) out.append((*it)->text(0));
    return out;
}

class ListModesTest : public ResultsWindowFixture {
protected:
    // Then the end of the scan.
    void Fill(const std::function<void(FoundItemStore&)>& add)
    {
        FillFat(add);
        window.ShowRootChild();
    }
    static void Folder(FoundItemStore& s, int64_t id, int64_t parent, const char* name, bool deleted = false)
    {
        FoundFileInfo f = FolderRecordOf(id, parent, deleted);
        s.AddFoundItem(f, QString::fromLatin1(name), kReaderFat, 1);
    }
    static void File(FoundItemStore& s, int64_t id, int64_t parent, const char* name, bool deleted = false)
    {
        FoundFileInfo f = FileRecord(id, parent, 1000, deleted);
        s.AddFoundItem(f, QString::fromLatin1(name), kReaderFat, 1);
    }
    std::set<int64_t> TreeIds()
    {
        std::set<int64_t> ids;
        for (QTreeWidgetItemIterator it(window.LeftTree()); *it; ++it) ids.insert((*it)->text(1).toLongLong());
        return ids;
    }
    void LargeRootFillsOverTurns(int folders, int files);
    void RunFilter()
    {
        window.ListModes().OnFilteredList();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.ListModes().FilterThread().isFinished(); }, 5000));
        QTest::qWait(20);  // the queued start of the stages
    }
};

}  // namespace

// ---- Copies ----

TEST_F(ListModesTest, Copies)
{
    QTreeWidget* left = window.LeftTree();
    // An empty tree copies to an empty one; a restore expands nothing.
    window.ListModes().SaveFileListTree();
    EXPECT_FALSE(window.ListModes().HasFileListTree());
    window.ListModes().RestoreFileListTree();
    EXPECT_EQ(left->topLevelItemCount(), 0);

    // Check states and hidden columns survive a save and a restore.
    auto* a = new QTreeWidgetItem(left, QStringList{QStringLiteral("A"), QStringLiteral("10")});
    auto* b = new QTreeWidgetItem(a, QStringList{QStringLiteral("B"), QStringLiteral("11")});
    new QTreeWidgetItem(left, QStringList{QStringLiteral("C"), QStringLiteral("12")});
    b->setCheckState(0, Qt::PartiallyChecked);
    b->setText(5, QStringLiteral("2"));
    b->setText(8, QStringLiteral("hidden"));
    window.ListModes().SaveFileListTree();
    ASSERT_TRUE(window.ListModes().HasFileListTree());
    left->clear();
    window.ListModes().RestoreFileListTree();
    EXPECT_EQ(Names(left), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    EXPECT_TRUE(left->topLevelItem(0)->isExpanded());
    QTreeWidgetItem* b2 = left->topLevelItem(0)->child(0);
    EXPECT_EQ(b2->checkState(0), Qt::PartiallyChecked);
    EXPECT_EQ(b2->text(5), QStringLiteral("2"));
    EXPECT_EQ(b2->text(8), QStringLiteral("hidden"));

    // Pruning: a folder marked 5 goes with its unmarked children; marks
    // anywhere (the first top-level item too) go in one walk; an empty or
    // non-numeric column 7 stays.
    struct Node {
        const char* Name;
        const char* Mark;
        int Parent;  // index into nodes, -1 top level
    };
    const Node nodes[] = {{"T1", "5", -1},  {"T1a", "", 0},  {"T2", "4", -1}, {"T2a", "5", 2},
                          {"T2aa", "4", 3}, {"T2b", "x", 2}, {"T3", "", -1},  {"T3a", "5", 6}};
    QTreeWidget* filtered = window.ListModes().FilteredCopy();
    filtered->clear();
    std::vector<QTreeWidgetItem*> made;
    for (const Node& n : nodes) {
        QTreeWidgetItem* item =
            n.Parent < 0 ? new QTreeWidgetItem(filtered) : new QTreeWidgetItem(made[size_t(n.Parent)]);
        item->setText(0, QLatin1String(n.Name));
        item->setText(7, QLatin1String(n.Mark));
        made.push_back(item);
    }
    window.ListModes().PruneUnmatchedItems();
    EXPECT_EQ(Names(filtered), (QStringList{QStringLiteral("T2"), QStringLiteral("T2b"), QStringLiteral("T3")}));

    // A deleted folder satisfies neither predicate; deleted and carved files do.
    FoundFileInfo folder = FolderRecordOf(1, 0, true);
    folder.IsRawFile = 1;
    EXPECT_FALSE(ResultsListModes::IsDeletedFile(&folder));
    EXPECT_FALSE(ResultsListModes::IsCarvedFile(&folder));
    FoundFileInfo file = FileRecord(2, 1, 10, true);
    EXPECT_TRUE(ResultsListModes::IsDeletedFile(&file));
    file.IsDeleted = 0;
    file.IsRawFile = 1;
    EXPECT_TRUE(ResultsListModes::IsCarvedFile(&file));
}

// ---- Switches ----

TEST_F(ListModesTest, SwitchesKeepEachModesTree)
{
    Fill([](FoundItemStore& s) {
        Folder(s, 10, 1, "DCIM");
        File(s, 100, 10, "A.JPG");
        File(s, 101, 1, "B.MP3");
    });
    QPushButton* normal = window.ListModes().NormalButton();
    QPushButton* files = window.ListModes().FileListButton();
    QPushButton* filtered = window.ListModes().FilteredButton();
    ASSERT_TRUE(normal->isChecked());
    // The mode shown: nothing changes; the clicked button stays checked.
    normal->setChecked(false);
    window.ListModes().OnNormalList();
    EXPECT_TRUE(normal->isChecked());
    EXPECT_EQ(window.ListModes().Mode, 1);

    // During a fill or a thumbnail pass a switch is refused.
    for (std::atomic<bool>* guard : {&GlobalApp::ViewFilling, &GlobalApp::MediaPreviewRunning}) {
        *guard = true;
        files->setChecked(true);
        window.ListModes().OnFileList();
        EXPECT_EQ(window.ListModes().Mode, 1);
        EXPECT_TRUE(normal->isChecked());
        EXPECT_FALSE(files->isChecked());
        *guard = false;
    }

    window.TreeItemForId(10)->setCheckState(0, Qt::Checked);
    window.Marks().StoreCheckStates();
    window.ListModes().OnFileList();
    EXPECT_EQ(window.ListModes().Mode, 2);
    EXPECT_TRUE(files->isChecked());
    EXPECT_FALSE(normal->isChecked());
    EXPECT_FALSE(filtered->isChecked());
    const QString totals = window.ListModes().FileListTotalsText;
    EXPECT_FALSE(totals.isEmpty());
    // Checked in the file list only.
    window.LeftTree()->topLevelItem(0)->child(0)->setCheckState(0, Qt::Checked);

    window.ListModes().OnNormalList();
    EXPECT_EQ(window.ListModes().Mode, 1);
    EXPECT_EQ(window.TreeItemForId(10)->checkState(0), Qt::Checked);
    EXPECT_EQ(window.TreeItemForId(1)->checkState(0), Qt::Unchecked);
    for (QTreeWidgetItemIterator it(window.LeftTree()); *it; ++it) EXPECT_EQ((*it)->text(6), QStringLiteral("1"));
    EXPECT_EQ(TreeIds(), (std::set<int64_t>{1, 10}));

    // The file list comes back as it was left; its totals are not recomputed.
    window.ListModes().FileListTotalsText = QStringLiteral("kept");
    window.ListModes().OnFileList();
    EXPECT_EQ(window.ListModes().FileListTotalsText, QStringLiteral("kept"));
    EXPECT_EQ(window.LeftTree()->topLevelItem(0)->child(0)->checkState(0), Qt::Checked);
    EXPECT_TRUE(window.ToolBar().BackButton()->isEnabled());
    EXPECT_TRUE(window.RecoverButton()->isEnabled());
}

TEST_F(ListModesTest, SwitchDuringASaveKeepsBackAndRecoverDisabled)
{
    Fill([](FoundItemStore& s) { File(s, 100, 1, "A.JPG"); });
    GlobalApp::WorkerRunning = true;
    for (QPushButton* b : {window.ToolBar().BackButton(), window.RecoverButton(), window.ToolBar().RunButton()})
        b->setEnabled(false);
    window.ListModes().OnFileList();
    EXPECT_EQ(window.ListModes().Mode, 2);
    for (QPushButton* b : {window.ToolBar().BackButton(), window.RecoverButton(), window.ToolBar().RunButton(),
                           window.ToolBar().AboutButton()})
        EXPECT_FALSE(b->isEnabled());
    // Nor does storing the states touch the controls or column 5.
    QTreeWidgetItem* root = window.LeftTree()->topLevelItem(0);
    root->setCheckState(0, Qt::Checked);
    root->setText(5, QStringLiteral("0"));
    window.StoreCheckStatesAndEnableRecover();
    EXPECT_FALSE(window.RecoverButton()->isEnabled());
}

// ---- File list ----

TEST_F(ListModesTest, FileListOrderAndRoots)
{
    struct Case {
        const char* What;
        uint8_t Fs;
        uint32_t Kind;
        std::vector<const char*> Files;  // in the order found
        QStringList Tree;
        const char* RootId;
        const char* RootParent;
    };
    const Case cases[] = {
        {"photos, audio, video",
         2,
         0,
         {"A.JPG", "B.MP3", "C.AVI"},
         {"CARD", "Video", "AVI", "Photos", "JPEG", "Audio", "MP3"},
         "1",
         "0"},
        {"newest type first", 2, 0, {"A.JPG", "B.PNG"}, {"CARD", "Photos", "PNG", "JPEG"}, "1", "0"},
        {"NTFS", 4, 0, {"A.JPG"}, {"CARD", "Photos", "JPEG"}, "5", "0"},
        {"an opened image", 2, 5, {"A.JPG"}, {"card.img", "Photos", "JPEG"}, "1", "0"},
    };
    for (const Case& c : cases) {
        window.FreeAllItems();
        window.ResetForNewScan();
        source.Record().FileSystemType = c.Fs;
        source.Record().Kind = c.Kind;
        source.Record().SetDevicePath(QStringLiteral("/images/card.img"));
        window.Session().SetSource(source.Record());
        FoundItemStore* store = window.Store();
        RunAsReader([&] {
            store->CreateRootItem(c.Fs == 4 ? kReaderNtfs : kReaderFat);
            int64_t id = 100;
            for (const char* name : c.Files) {
                FoundFileInfo f = FileRecord(id++, c.Fs == 4 ? 5 : 1, 10);
                store->AddFoundItem(f, QString::fromLatin1(name), c.Fs == 4 ? kReaderNtfs : kReaderFat, 1);
            }
        });
        window.ProcessFolderNotices();
        window.ListModes().BuildFileList();
        QStringList tree = Names(window.LeftTree());
        for (QString& t : tree) t = t.section(QLatin1Char(' '), 0, 0);
        EXPECT_EQ(tree, c.Tree) << c.What;
        QTreeWidgetItem* root = window.LeftTree()->topLevelItem(0);
        EXPECT_EQ(root->text(1), QLatin1String(c.RootId)) << c.What;
        EXPECT_EQ(root->text(2), QLatin1String(c.RootParent)) << c.What;
        for (QTreeWidgetItemIterator it(window.LeftTree()); *it; ++it) {
            EXPECT_EQ((*it)->text(6), QStringLiteral("2")) << c.What;
            const int level = (*it)->parent() ? ((*it)->parent()->parent() ? 2 : 1) : 0;
            EXPECT_EQ((*it)->text(7), QString::number(level)) << c.What;
        }
        // Each category and type folder has a record found by its id.
        QTreeWidgetItem* category = root->child(0);
        ASSERT_NE(category, nullptr) << c.What;
        const FoundFileInfo* rec = store->Item(category->text(1).toLongLong());
        ASSERT_NE(rec, nullptr) << c.What;
        EXPECT_EQ(rec->FileListState, 1);
        EXPECT_EQ(rec->FileListCheck, kUnchecked);
        EXPECT_EQ(store->GetParentId(category->child(0)->text(1).toLongLong(), 2), category->text(1).toLongLong());
    }
}

// ---- Filter ----

TEST_F(ListModesTest, FilterMarksFoldersOfDeletedAndCarvedFiles)
{
    const int64_t carvedFolder = int64_t(1) << 33;
    const int64_t carvedFile = kCarvedFileIdBase + 777;
    Fill([&](FoundItemStore& s) {
        Folder(s, 10, 1, "A");
        Folder(s, 11, 10, "B");
        Folder(s, 12, 11, "C");
        Folder(s, 13, 11, "SIDE");
        File(s, 120, 12, "DEEP.JPG", true);
        File(s, 130, 13, "KEEP.JPG");
        Folder(s, 20, 1, "D");
        File(s, 200, 20, "ONE.JPG", true);
        File(s, 201, 20, "TWO.JPG", true);
        Folder(s, 30, 1, "GONE", true);
        File(s, 300, 30, "STAY.JPG");
        // Carved from the free space, filed under a folder of its own.
        Folder(s, carvedFolder, 1, "Raw Files");
        FoundFileInfo f = FileRecord(carvedFile, carvedFolder, 4096);
        f.IsRawFile = 1;
        s.AddFoundItem(f, QStringLiteral("f1.jpg"), kReaderFat, 2);
    });
    QStringList stages;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const QString t = window.ListModes().FilterWaitDialog()->SearchLabel()->text();
        if (!t.isEmpty() && (stages.isEmpty() || stages.last() != t)) stages.append(t);
    });
    poll.start(0);
    RunFilter();
    poll.stop();
    EXPECT_EQ(stages,
              (QStringList{QStringLiteral("Creating fresh filter list..."),
                           QStringLiteral("Removing duplicate entries..."), QStringLiteral("Filtering files..."),
                           QStringLiteral("Marking items..."), QStringLiteral("Updating list...")}));
    EXPECT_EQ(window.ListModes().Mode, 3);
    EXPECT_TRUE(window.ListModes().FilteredButton()->isChecked());
    EXPECT_EQ(TreeIds(), (std::set<int64_t>{1, 10, 11, 12, 20, carvedFolder}));
    const QList<int64_t> parents = window.Store()->FilterParentIds();
    EXPECT_EQ(parents.count(20), 2);
    EXPECT_EQ(window.Marks().FilterMatchedFiles, 4u);
    FoundItemStore* s = window.Store();
    for (QTreeWidgetItemIterator it(window.LeftTree()); *it; ++it) {
        const int64_t id = (*it)->text(1).toLongLong();
        EXPECT_EQ((*it)->checkState(0), Qt::Unchecked) << id;
        EXPECT_EQ((*it)->text(6), QStringLiteral("3")) << id;
        ASSERT_NE(s->Item(id), nullptr) << id;
        EXPECT_EQ(s->Item(id)->FilteredListCheck, kUnchecked) << id;
        EXPECT_EQ(s->Item(id)->MatchesFilter, 1) << id;
    }
    EXPECT_EQ(s->Item(carvedFile)->MatchesFilter, 1);
    EXPECT_EQ(s->Item(130)->MatchesFilter, 0);
    // The details view lists the carved file under its folder.
    window.Views().Details().ShowFilteredRightTreeItems(carvedFolder);
    ASSERT_EQ(window.DetailsView()->topLevelItemCount(), 1);
    EXPECT_EQ(window.DetailsView()->topLevelItem(0)->text(2).toLongLong(), carvedFile);

    // Leaving and coming back shows the same result without a new run; a
    // folder checked meanwhile comes back unchecked.
    window.ListModes().OnNormalList();
    EXPECT_EQ(window.ListModes().Mode, 1);
    window.ListModes().OnFilteredList();
    EXPECT_TRUE(window.ListModes().FilterThread().isFinished());
    EXPECT_EQ(TreeIds(), (std::set<int64_t>{1, 10, 11, 12, 20, carvedFolder}));
    window.TreeItemForId(20)->setCheckState(0, Qt::Checked);
    window.ListModes().OnFilteredList();
    EXPECT_EQ(window.TreeItemForId(20)->checkState(0), Qt::Unchecked);

    // Clearing the marks takes them off files, folders and ancestors alike,
    // the carved id above 2^32 included.
    s->ClearFilterMarks();
    for (int64_t id : {int64_t(10), int64_t(11), int64_t(12), int64_t(20), int64_t(120), carvedFolder, carvedFile})
        EXPECT_EQ(s->Item(id)->MatchesFilter, 0) << id;
}

TEST_F(ListModesTest, NothingToFilterRunsAgainNextTime)
{
    Fill([](FoundItemStore& s) {
        Folder(s, 10, 1, "A");
        File(s, 100, 10, "A.JPG");
    });
    RunFilter();
    EXPECT_EQ(window.LeftTree()->topLevelItemCount(), 0);
    EXPECT_FALSE(window.ListModes().HasFilteredTree());
    EXPECT_EQ(window.ListModes().FilteredTotalsText, TotalsText(0, 0, 0));
    EXPECT_FALSE(window.PreviewPicture()->pixmap().isNull());
    window.ListModes().OnNormalList();
    RunFilter();  // a second run, not a restore
    EXPECT_EQ(window.ListModes().Mode, 3);
}

// ---- A real FAT image ----

class ListModesImage : public ListModesTest {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new QTemporaryDir();
        image_ = MakeFixtureImage(QStringLiteral(KV_LISTMODES_FIXTURES), *dir_, QStringLiteral("listmodes.img"));
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    static inline QTemporaryDir* dir_ = nullptr;
    static inline QString image_;
};

TEST_F(ListModesImage, ButtonsSwitchTheFolderTree)
{
    // The first preview after the scan may be a sound, whose partial-preview note is modal.
    QTimer notes;
    QObject::connect(&notes, &QTimer::timeout, [] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->done(0);
    });
    notes.start(20);
    ScanFatImage(window, source, image_);
    notes.stop();
    ASSERT_FALSE(window.ListModes().NormalButton()->isHidden());
    const std::set<int64_t> normal = TreeIds();
    EXPECT_EQ(normal, (std::set<int64_t>{1, 2, 3, 4, 7, 10}));

    window.ListModes().FileListButton()->click();
    QStringList tree = Names(window.LeftTree());
    for (QString& t : tree) t = t.section(QLatin1Char(' '), 0, 0);
    EXPECT_EQ(tree, (QStringList{QStringLiteral("CARD"), QStringLiteral("Photos"), QStringLiteral("JPEG"),
                                 QStringLiteral("Audio"), QStringLiteral("MP3")}));
    EXPECT_EQ(window.LeftTree()->topLevelItem(0)->text(1), QStringLiteral("1"));
    EXPECT_EQ(window.LeftTree()->topLevelItem(0)->text(2), QStringLiteral("0"));
    // Root, two categories and two type folders.
    EXPECT_EQ(window.ListModes().FileListTotalsText,
              TotalsText(window.Session().Totals().FoundBytes, window.Session().Totals().FoundFiles, 5));

    window.ListModes().FilteredButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.ListModes().FilterThread().isFinished(); }, 5000));
    QTest::qWait(20);
    // DEEP.JPG three levels down brings C, B and A; ONE and TWO bring D.
    EXPECT_EQ(TreeIds(), (std::set<int64_t>{1, 2, 3, 4, 7}));
    EXPECT_EQ(window.Marks().FilterMatchedFiles, 3u);

    window.ListModes().NormalButton()->click();
    EXPECT_EQ(TreeIds(), normal);
    EXPECT_TRUE(window.ListModes().NormalButton()->isChecked());
}

// Visiting the file list leaves the folder tree as it was: no category folder
// joins the root's items, to be listed, checked with it and saved empty.
TEST_F(ListModesImage, TheFileListAddsNothingToTheFolderTree)
{
    QTimer notes;
    QObject::connect(&notes, &QTimer::timeout, [] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->done(0);
    });
    notes.start(20);
    ScanFatImage(window, source, image_);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto rootRows = [&] {
        QStringList names;
        for (FoundFileInfo* f : window.Store()->Children(kFatRootId)) names << f->Name;
        names.sort();
        return names;
    };
    const QStringList before = rootRows();
    kvtest::ClickThroughWindow(window.ListModes().FileListButton());
    ASSERT_EQ(window.ListModes().Mode, 2);
    ASSERT_GE(window.LeftTree()->topLevelItem(0)->childCount(), 2);  // Photos and Audio
    kvtest::ClickThroughWindow(window.ListModes().NormalButton());
    ASSERT_EQ(window.ListModes().Mode, 1);
    notes.stop();
    EXPECT_EQ(rootRows(), before);
    for (FoundFileInfo* f : window.Store()->Children(kFatRootId))
        EXPECT_FALSE(IsReservedId(f->Id)) << f->Name.toString().toStdString();
    // Back in the file list, the categories and their check boxes still answer.
    kvtest::ClickThroughWindow(window.ListModes().FileListButton());
    EXPECT_GE(window.LeftTree()->topLevelItem(0)->childCount(), 2);
}

// Totals keep their framed look through list switches; a click on a folder
// whose box is partly checked changes no mark.
TEST_F(ListModesImage, TotalsAndPartlyCheckedFolders)
{
    QTimer notes;
    QObject::connect(&notes, &QTimer::timeout, [] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->done(0);
    });
    notes.start(20);
    ScanFatImage(window, source, image_);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QString first = window.TotalsLabel()->text();
    ASSERT_TRUE(first.startsWith(QStringLiteral("<html>")));
    for (QPushButton* b : {window.ListModes().FileListButton(), window.ListModes().NormalButton()}) {
        kvtest::ClickThroughWindow(b);
        EXPECT_TRUE(window.TotalsLabel()->text().startsWith(QStringLiteral("<html>"))) << b->text().toStdString();
    }
    EXPECT_EQ(window.TotalsLabel()->text(), first);

    // Folder A holds B and a photo: B checked leaves A partly checked.
    QTreeWidgetItem* a = window.TreeItemForId(2);
    QTreeWidgetItem* b = window.TreeItemForId(3);
    ASSERT_TRUE(a && b);
    a->setExpanded(true);
    b->setCheckState(0, Qt::Checked);
    window.OnRightTreeWidgetItemShow(b, 0);
    ASSERT_EQ(a->checkState(0), Qt::PartiallyChecked);
    const QString summary = window.MarkedSummaryLabel()->text();
    // The stored state as a list switch leaves it.
    a->setText(5, QStringLiteral("0"));
    QTreeWidget* tree = window.LeftTree();
    const QRect row = tree->visualItemRect(a);
    kvtest::ClickThroughWindow(tree->viewport(), QPoint(row.right() - 4, row.center().y()));
    notes.stop();
    EXPECT_EQ(a->checkState(0), Qt::PartiallyChecked);
    EXPECT_EQ(window.MarkedSummaryLabel()->text(), summary);
    EXPECT_EQ(b->checkState(0), Qt::Checked);
}

// A root larger than one turn fills: its rows and the normal tree's copy
// come over several turns, no switch goes through before the copy is whole,
// and the result is the one of the fill done at once. Of many folders, or of
// many files beside a few folders.
TEST_F(ListModesTest, LargeRootFillsOverTurns)
{
    const struct {
        const char* Shape;
        int Folders, Files;
    } shapes[] = {{"folders", 5000, 0}, {"files", 10, 5000}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.Shape);
        window.FreeAllItems();
        TearDown();
        SetUp();
        LargeRootFillsOverTurns(shape.Folders, shape.Files);
    }
}

void ListModesTest::LargeRootFillsOverTurns(int folders, int files)
{
    const int rowCount = folders + files;
    FillFat([&](FoundItemStore& s) {
        for (int i = 0; i < folders; ++i) Folder(s, 100 + i, 1, ("D" + QByteArray::number(i)).constData());
        for (int i = 0; i < files; ++i) File(s, 100000 + i, 1, ("F" + QByteArray::number(i) + ".JPG").constData());
    });
    ResultsDetailsView& details = window.Views().Details();
    window.ShowRootChild();
    ASSERT_TRUE(details.FillPending());
    EXPECT_LT(window.DetailsView()->topLevelItemCount(), rowCount);
    window.ListModes().OnFileList();
    EXPECT_EQ(window.ListModes().Mode, 1);
    // A click once the rows are in but the copy is not: at every pass.
    int modeAfterClick = 0;
    QTimer click;
    click.setInterval(0);
    QObject::connect(&click, &QTimer::timeout, [&] {
        if (modeAfterClick != 0 || GlobalApp::ViewFilling || !details.FillPending()) return;
        window.ListModes().OnFileList();
        modeAfterClick = window.ListModes().Mode;
    });
    click.start();
    // The steps after the fill, each in a turn of its own: a turn begins
    // with the copy whole and the mode buttons not yet shown.
    bool copyBeforeModes = false;
    const QMetaObject::Connection turns =
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, [&] {
            if (window.ListModes().NormalCopy()->topLevelItemCount() > 0 &&
                window.ListModes().NormalButton()->isHidden())
                copyBeforeModes = true;
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !details.FillPending(); }, 120000));
    QObject::disconnect(turns);
    click.stop();
    EXPECT_EQ(modeAfterClick, 1);
    EXPECT_TRUE(copyBeforeModes);
    EXPECT_EQ(window.DetailsView()->topLevelItemCount(), rowCount);
    EXPECT_FALSE(GlobalApp::ViewFilling);
    EXPECT_FALSE(window.ListModes().NormalButton()->isHidden());
    EXPECT_EQ(Names(window.ListModes().NormalCopy()), Names(window.LeftTree()));
    const QStringList sliced = Names(window.DetailsView());
    const QList<QTreeWidgetItem*> selected = window.DetailsView()->selectedItems();
    ASSERT_EQ(selected.size(), 1);
    const QString selectedName = selected[0]->text(0);

    window.ShowRootChild();
    details.FinishPendingFill();
    EXPECT_FALSE(details.FillPending());
    EXPECT_EQ(Names(window.DetailsView()), sliced);
    ASSERT_EQ(window.DetailsView()->selectedItems().size(), 1);
    EXPECT_EQ(window.DetailsView()->selectedItems()[0]->text(0), selectedName);
    window.ListModes().OnFileList();
    EXPECT_EQ(window.ListModes().Mode, 2);
}

// A folder that joins the tree while its copy is under way: the copy starts
// again and holds it.
TEST_F(ListModesTest, SlicedCopyIsOfOneTree)
{
    Fill([&](FoundItemStore& s) {
        for (int i = 0; i < 1000; ++i) Folder(s, 100 + i, 1, ("D" + QByteArray::number(i)).constData());
    });
    QTreeWidget* tree = window.LeftTree();
    ASSERT_FALSE(window.ListModes().SaveNormalListSlice(0));
    tree->topLevelItem(0)->insertChild(0, new QTreeWidgetItem(QStringList{QStringLiteral("late")}));
    while (!window.ListModes().SaveNormalListSlice(0)) {}
    EXPECT_EQ(Names(window.ListModes().NormalCopy()), Names(tree));
    EXPECT_TRUE(Names(window.ListModes().NormalCopy()).contains(QStringLiteral("late")));
}
