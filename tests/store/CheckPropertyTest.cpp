// Random clicks on a random found-item tree: after every click the marked
// totals of the list mode in use must equal a recount from the items' check
// codes, and in the filtered list a folder outside the filter keeps the click
// away from everything below it.
#include "StoreTestUtil.h"

#include "app/shared/GlobalApp.h"
#include "ui/results/ResultWidgets.h"
#include "ui/results/ScanResults.h"

#include <QListWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <gtest/gtest.h>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// Folder ids run from 1000 to 1199 and file ids from 100000 to 101999, so the two ranges and the
// root id can't collide. With 201 possible parents, a folder gets about ten files on average.
constexpr int kFolders = 200;
constexpr int kFiles = 2000;
constexpr int kClicks = 10000;

// A code that is neither checked nor partly checked shows as an empty box, so an item whose code
// was never set looks the same as an unchecked one.
Qt::CheckState StateOf(uint8_t code)
{
    return code == kChecked ? Qt::Checked : code == kPartlyChecked ? Qt::PartiallyChecked : Qt::Unchecked;
}

// The text form of a row's last known state, kept in column 11 of the details view. It uses the
// same numbers as LastCheckState on a list item: 1 checked, 2 partly checked, 0 otherwise.
QString LastStateText(Qt::CheckState s)
{
    return s == Qt::Checked            ? QStringLiteral("1")
           : s == Qt::PartiallyChecked ? QStringLiteral("2")
                                       : QStringLiteral("0");
}

// An item carries one check code per list mode, and a click in one mode is judged by that mode's
// code. Mode 1 reads the normal list, mode 2 the file list, and any other value falls through to
// the filtered list.
uint8_t CodeOf(const FoundFileInfo* f, int mode)
{
    return mode == 1 ? f->NormalListCheck : mode == 2 ? f->FileListCheck : f->FilteredListCheck;
}

// The byte sum needs 64 bits: 2,000 files of nearly 4 GB each come to about 8.6 * 10^12 bytes.
struct Totals {
    uint64_t Bytes = 0;
    uint64_t Files = 0;
};

// Holds the window under test and a second, plain record of the tree (the id lists and maps), so
// that expectations don't rest on the window's own bookkeeping. GoogleTest makes a new fixture for
// each test and the seed is fixed, so both tests build the same random tree.
class CheckPropertyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These flags are static and outlive the fixture, so an earlier test could leave one set.
        // A click is undone while ViewFilling is set and isn't counted while WorkerRunning is set,
        // and either would upset the totals.
        GlobalApp::ViewFilling = false;
        GlobalApp::MediaPreviewRunning = false;
        GlobalApp::WorkerRunning = false;
        window.ResetForNewScan();
    }

    // Folders 1000.. under random earlier folders (the root is 1), files
    // 100000.. in random folders, with random sizes up to 4 GB.
    void BuildTree()
    {
        FoundItemStore* store = window.Store();
        static const char* const kExt[] = {"JPG", "CR2", "PNG", "MP3", "WAV", "MOV", "MP4", "AVI"};
        RunAsReader([&] {
            store->CreateRootItem(kReaderFat);
            folderIds.push_back(kFatRootId);
            for (int i = 0; i < kFolders; ++i) {
                const int64_t id = 1000 + i;
                // The parent is drawn from the folders added so far, so it exists by the time its
                // child is added and no loop can form. For the first folder the root is the only
                // choice.
                const int64_t parent = folderIds[size_t(rng() % folderIds.size())];
                FoundFileInfo f = FolderRecordOf(id, parent, rng() % 8 == 0);
                store->AddFoundItem(f, QStringLiteral("Dir%1").arg(id), kReaderFat, 1);
                folderIds.push_back(id);
                parentOf[id] = parent;
            }
            for (int i = 0; i < kFiles; ++i) {
                const int64_t id = 100000 + i;
                const int64_t parent = folderIds[size_t(rng() % folderIds.size())];
                // About one file in five is empty. Such files change the file count but not the
                // byte sum, which is why the tests compare both.
                const uint64_t size = rng() % 5 == 0 ? 0 : uint64_t(rng() % (uint64_t(1) << 32));
                FoundFileInfo f = FileRecord(id, parent, size, rng() % 4 == 0);
                store->AddFoundItem(f, QStringLiteral("F%1.%2").arg(id).arg(QLatin1String(kExt[rng() % 8])), kReaderFat,
                                    1);
                parentOf[id] = parent;
            }
        });
        // Has to come after the folders are added and before the first TreeItemForId lookup, which
        // the clicks and ShowTreeFromCodes depend on.
        window.ProcessFolderNotices();
        // The store passes over deleted empty files.
        window.Session().Totals().FoundBytes = 0;
        for (int i = 0; i < kFiles; ++i) {
            const FoundFileInfo* f = store->Item(100000 + i);
            // A null item is a file the store did not keep. Just the kept ones enter fileIds and
            // filesOf, so later loops can use store->Item(id) for these ids without a null check.
            // parentOf also has entries for the ones left out.
            if (!f) continue;
            fileIds.push_back(f->Id);
            filesOf[f->ParentId].push_back(f->Id);
            window.Session().Totals().FoundBytes += f->Size;
        }
        window.Session().Totals().FoundFiles = uint32_t(fileIds.size());
        // folderIds starts with the root, so the root counts as a found folder here: 201 in all.
        window.Session().Totals().FoundFolders = uint32_t(folderIds.size());
        // The root is left out because it has no entry in parentOf; looking it up with [] would
        // add one with parent 0 and list the root as a subfolder of it.
        for (int64_t id : folderIds)
            if (id != kFatRootId) subfoldersOf[parentOf[id]].push_back(id);

        // The file-list tree: categories and their type folders, after the
        // normal tree so that the root stays the first item.
        for (int64_t category : store->Categories()) {
            auto* cat = new QTreeWidgetItem(window.LeftTree());
            cat->setText(0, QStringLiteral("Category"));
            // Column 1 holds the item's own id, which the click code reads back to find a type
            // folder's files. Column 2 holds "2" for a category and the category's id for a type
            // folder.
            cat->setText(1, QString::number(category));
            cat->setText(2, QStringLiteral("2"));
            cat->setCheckState(0, Qt::Unchecked);
            categoryItems.push_back(cat);
            for (int64_t tf : store->TypeFoldersOfCategory(category)) {
                auto* t = new QTreeWidgetItem(cat);
                t->setText(0, QStringLiteral("Type"));
                t->setText(1, QString::number(tf));
                t->setText(2, QString::number(category));
                t->setCheckState(0, Qt::Unchecked);
                typeItems.push_back(t);
            }
        }
        // Keyed by the type folder's id, the same number as column 1 of its tree item.
        for (int64_t id : fileIds) typeFilesOf[window.Store()->Item(id)->FileListParentId].push_back(id);
        window.Marks().StoreCheckStates();
    }

    // A new filter: random files match, and so do their folders.
    void ApplyFilter()
    {
        FoundItemStore* store = window.Store();
        // The old marks must go first: the loop below only sets marks, so a file that the new
        // filter passes over would otherwise still count as matched.
        store->ClearFilterMarks();
        store->ClearFilterMatchedIds();
        window.Marks().FilterMatchedBytes = 0;
        window.Marks().FilterMatchedFiles = 0;
        window.Marks().FilteredMarkedBytes = 0;
        window.Marks().FilteredMarkedFiles = 0;
        // From 10 to 69 percent of the files match. With percent 25, for example, draws 0 to 24
        // match and 25 to 99 are passed over.
        const unsigned percent = 10 + rng() % 60;
        for (int64_t id : fileIds) {
            if (rng() % 100 >= percent) continue;
            FoundFileInfo* f = store->Item(id);
            store->SetItemFilterFlag(id, 1);
            // A matched file starts unchecked, which agrees with the filtered marked totals set to
            // zero above.
            f->FilteredListCheck = kUnchecked;
            store->AddFilterMatchedId(id);
            window.Marks().FilterMatchedBytes += f->Size;
            ++window.Marks().FilterMatchedFiles;
            // Only the folder that directly holds a matched file is marked, not the folders above
            // it. A matched folder can therefore sit below an unmatched one, and that is the case
            // Shielded looks for.
            const int64_t folder = parentOf[id];
            FoundFileInfo* d = store->Item(folder);
            d->MatchesFilter = 1;
            store->SetItemFilterFlag(folder, 1);
            store->AddFilterFolder(folder, d);
        }
    }

    // The left tree as a switch of list mode shows it: from the codes.
    void ShowTreeFromCodes(int mode)
    {
        FoundItemStore* store = window.Store();
        for (int64_t id : folderIds) {
            QTreeWidgetItem* item = window.TreeItemForId(id);
            // A failed ASSERT returns from this helper only, not from the test, so the caller
            // checks HasFatalFailure afterwards.
            ASSERT_NE(item, nullptr);
            item->setCheckState(0, StateOf(CodeOf(store->Item(id), mode)));
        }
        // Type folders take their boxes from the file-list codes whatever the mode is. With three
        // files of which one is checked, any is true and all is false, so the box is partly
        // checked.
        for (QTreeWidgetItem* t : typeItems) {
            bool any = false, all = true;
            for (int64_t id : typeFilesOf[t->text(1).toLongLong()]) {
                const bool on = store->Item(id)->FileListCheck == kChecked;
                any = any || on;
                all = all && on;
            }
            t->setCheckState(0, all ? Qt::Checked : any ? Qt::PartiallyChecked : Qt::Unchecked);
        }
        // Runs after the type folders because it reads their boxes. A partly checked child sets
        // any but clears all, so it makes its category partly checked too.
        for (QTreeWidgetItem* c : categoryItems) {
            bool any = false, all = true;
            for (int i = 0; i < c->childCount(); ++i) {
                any = any || c->child(i)->checkState(0) != Qt::Unchecked;
                all = all && c->child(i)->checkState(0) == Qt::Checked;
            }
            c->setCheckState(0, all ? Qt::Checked : any ? Qt::PartiallyChecked : Qt::Unchecked);
        }
        // These two calls come last, once the boxes of folders, type folders and categories are
        // final. The published folder count is later compared with a count over the whole left
        // tree.
        window.Marks().StoreCheckStates();
        window.Marks().RecountCheckedItems();
    }

    // Adds up the totals from scratch, with no use of the running counters it is compared with. In
    // mode 3 a file outside the filter is left out whatever its code says, and a partly checked
    // code does not count in any mode.
    Totals Recount(int mode)
    {
        Totals t;
        for (int64_t id : fileIds) {
            const FoundFileInfo* f = window.Store()->Item(id);
            if (mode == 3 && !f->MatchesFilter) continue;
            if (CodeOf(f, mode) != kChecked) continue;
            t.Bytes += f->Size;
            ++t.Files;
        }
        return t;
    }

    Totals Kept(int mode) const
    {
        // The braces fill Totals in the order of its fields, bytes before files.
        switch (mode) {
        case 1: return {window.Marks().NormalMarkedBytes, window.Marks().NormalMarkedFiles};
        case 2: return {window.Marks().FileListMarkedBytes, window.Marks().FileListMarkedFiles};
        default: return {window.Marks().FilteredMarkedBytes, window.Marks().FilteredMarkedFiles};
        }
    }

    // Counts partly checked items as well as checked ones, over the whole left tree: root,
    // folders, categories and type folders.
    uint32_t MarkedTreeItems()
    {
        uint32_t n = 0;
        for (QTreeWidgetItemIterator it(window.LeftTree()); *it; ++it)
            if ((*it)->checkState(0) != Qt::Unchecked) ++n;
        return n;
    }

    // The other state of a box, as a click leaves it.
    static Qt::CheckState Toggled(Qt::CheckState s) { return s == Qt::Checked ? Qt::Unchecked : Qt::Checked; }

    // The box is changed before the handler is called, since the handler works from the new state.
    // A partly checked box becomes checked.
    void ClickFolder(QTreeWidgetItem* item)
    {
        item->setCheckState(0, Toggled(item->checkState(0)));
        window.OnRightTreeWidgetItemShow(item, 0);
    }

    // The details view showing a folder's subfolders and files (file-list
    // ids and the type folder in list mode 2), then a click on one row.
    void ClickDetailsRow(int64_t shown, const std::vector<int64_t>& folders, const std::vector<int64_t>& files,
                         int mode)
    {
        MyRightTreeWidget* details = window.DetailsView();
        // Deletes the rows of the click before, as the tree widget owns its items. Pointers in
        // rows are good only until the next clear.
        details->clear();
        std::vector<QTreeWidgetItem*> rows;
        auto add = [&](int64_t id, bool folder) {
            auto* row = new QTreeWidgetItem(details);
            row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
            const FoundFileInfo* f = window.Store()->Item(id);
            const Qt::CheckState s = StateOf(CodeOf(f, mode));
            row->setCheckState(0, s);
            row->setText(1, folder ? (f->IsDeleted ? QStringLiteral("Deleted Folder") : QStringLiteral("Folder"))
                                   : (f->IsDeleted ? QStringLiteral("Deleted File") : QStringLiteral("File")));
            // In list mode 2 the row carries the file-list id, not the item's own id, so the
            // handler has to work out which file is meant.
            row->setText(2, QString::number(mode == 2 ? f->FileListId : f->Id));
            row->setText(3, QString::number(shown));
            // Holds the state before the click and must be written before the box is toggled. A
            // handler that finds the box equal to the last state treats the click as no change.
            row->setText(11, LastStateText(s));
            rows.push_back(row);
        };
        for (int64_t id : folders) add(id, true);
        for (int64_t id : files) add(id, false);
        // A folder may hold nothing. Returning here also avoids a modulo by zero below; the round
        // then goes on to compare totals that no click has changed.
        if (rows.empty()) return;
        QTreeWidgetItem* row = rows[size_t(rng() % rows.size())];
        row->setCheckState(0, Toggled(row->checkState(0)));
        window.CheckedRightTreeWidgetItem(row, 0);
    }

    // The same kind of click through the list view. Unlike a details row, a list item is given the
    // item's own id in list mode 2 as well, and its last state is a number in a member instead of
    // a text column.
    void ClickListItem(int64_t shown, const std::vector<int64_t>& folders, const std::vector<int64_t>& files, int mode)
    {
        MyListWidget* list = window.ListView();
        list->clear();
        std::vector<ImageItem*> items;
        auto add = [&](int64_t id) {
            const FoundFileInfo* f = window.Store()->Item(id);
            auto* item = new ImageItem(f->Attributes, id, shown, QStringLiteral("x"), 0, list);
            const Qt::CheckState s = StateOf(CodeOf(f, mode));
            item->setCheckState(s);
            item->LastCheckState = s == Qt::Checked ? 1 : s == Qt::PartiallyChecked ? 2 : 0;
            items.push_back(item);
        };
        for (int64_t id : folders) add(id);
        for (int64_t id : files) add(id);
        if (items.empty()) return;
        ImageItem* item = items[size_t(rng() % items.size())];
        item->setCheckState(Toggled(item->checkState()));
        window.ListItemSelectionChanged(item);
    }

    // Everything below a folder that sits under a folder outside the filter,
    // on the way down from start.
    std::unordered_set<int64_t> Shielded(int64_t start)
    {
        // Walks down with a stack of folders, each with a flag for being shielded. The start
        // folder goes in unshielded, even if it is itself outside the filter. With 1000 started,
        // 1001 below it unmatched and 1002 below that matched, the result holds 1001, 1002 and the
        // files of both.
        std::unordered_set<int64_t> out;
        std::vector<std::pair<int64_t, bool>> stack{{start, false}};
        while (!stack.empty()) {
            // The pair is copied out, so it stays valid after pop_back removes the original.
            auto [id, shielded] = stack.back();
            stack.pop_back();
            for (int64_t f : filesOf[id])
                if (shielded) out.insert(f);
            for (int64_t d : subfoldersOf[id]) {
                // Once set, the flag is handed on to all levels below, so a matched folder further
                // down does not lift it.
                const bool below = shielded || !window.Store()->Item(d)->MatchesFilter;
                if (below) out.insert(d);
                stack.push_back({d, below});
            }
        }
        return out;
    }

    ScanResults window;
    // The fixed seed makes a failing click number repeatable. Adding or removing a single draw
    // shifts the whole sequence after it.
    std::mt19937_64 rng{20261215};
    std::vector<int64_t> folderIds, fileIds;
    std::unordered_map<int64_t, int64_t> parentOf;
    std::unordered_map<int64_t, std::vector<int64_t>> filesOf, subfoldersOf, typeFilesOf;
    std::vector<QTreeWidgetItem*> categoryItems, typeItems;
};

}  // namespace

TEST_F(CheckPropertyTest, TotalsFollowTheCodesThroughRandomClicks)
{
    BuildTree();
    // The clicks in list mode 2 draw an index modulo the number of type folders, so there has to
    // be at least one.
    ASSERT_FALSE(typeItems.empty());
    FoundItemStore* store = window.Store();
    // A switch to mode 3 draws a new filter only half the time, so one must be in place
    // beforehand.
    ApplyFilter();
    int mode = 1;
    int shieldChecks = 0;
    for (int click = 0; click < kClicks; ++click) {
        // About one round in a hundred draws a mode, possibly the same one again, so codes and
        // totals pile up over many clicks before the tree is set anew.
        if (rng() % 100 == 0) {
            mode = 1 + int(rng() % 3);
            window.ListModes().Mode = mode;
            if (mode == 3 && rng() % 2 == 0) ApplyFilter();
            ShowTreeFromCodes(mode);
            if (HasFatalFailure()) return;
        }
        // Stays empty in modes 1 and 2 and for root clicks, which turns off the comparison of
        // filtered codes further down.
        std::vector<uint8_t> filteredBefore;
        std::unordered_set<int64_t> shielded;
        const unsigned kind = unsigned(rng() % 100);
        std::string what;
        // Out of 100 draws, 2 click the root. In mode 2 the rest split into 4 for a category, 34
        // for a type folder, 30 for a details row and 30 for a list item; in the other modes into
        // 38, 30 and 30, with no category.
        if (kind < 2) {
            what = "root";
            ClickFolder(window.TreeItemForId(kFatRootId));
        } else if (mode == 2) {
            if (kind < 6) {
                what = "category";
                ClickFolder(categoryItems[size_t(rng() % categoryItems.size())]);
            } else {
                QTreeWidgetItem* t = typeItems[size_t(rng() % typeItems.size())];
                const int64_t tf = t->text(1).toLongLong();
                if (kind < 40) {
                    what = "type folder";
                    ClickFolder(t);
                } else if (kind < 70) {
                    what = "details row of a type folder";
                    ClickDetailsRow(tf, {}, typeFilesOf[tf], mode);
                } else {
                    what = "list item of a type folder";
                    ClickListItem(tf, {}, typeFilesOf[tf], mode);
                }
            }
        } else {
            // Index 0 is the root, which has its own branch, so the draw covers 1 to 200.
            const int64_t folder = folderIds[1 + size_t(rng() % (folderIds.size() - 1))];
            if (mode == 3) {
                // Files first, then folders: the comparison after the click walks both lists in
                // this order with one running index.
                for (int64_t id : fileIds) filteredBefore.push_back(store->Item(id)->FilteredListCheck);
                for (int64_t id : folderIds) filteredBefore.push_back(store->Item(id)->FilteredListCheck);
            }
            if (kind < 40) {
                what = "folder " + std::to_string(folder);
                // Only a click in the tree fills this set. For details rows and list items it
                // stays empty, and just the items outside the filter are compared.
                if (mode == 3) shielded = Shielded(folder);
                ClickFolder(window.TreeItemForId(folder));
            } else if (kind < 70) {
                what = "details row in " + std::to_string(folder);
                ClickDetailsRow(folder, subfoldersOf[folder], filesOf[folder], mode);
            } else {
                what = "list item in " + std::to_string(folder);
                ClickListItem(folder, subfoldersOf[folder], filesOf[folder], mode);
            }
        }
        window.PublishMarkedTotals();

        const Totals want = Recount(mode);
        const Totals kept = Kept(mode);
        ASSERT_EQ(kept.Files, want.Files) << "click " << click << " mode " << mode << ": " << what;
        ASSERT_EQ(kept.Bytes, want.Bytes) << "click " << click << " mode " << mode << ": " << what;
        ASSERT_EQ(window.Marks().PublishedFiles, uint32_t(want.Files)) << "click " << click;
        ASSERT_EQ(window.Marks().PublishedBytes, want.Bytes) << "click " << click;
        ASSERT_EQ(window.Marks().PublishedFolders, MarkedTreeItems()) << "click " << click << ": " << what;

        if (mode == 3 && !filteredBefore.empty()) {
            // Items outside the filter keep their filtered-list code, and so
            // does everything shielded by a folder outside it.
            size_t i = 0;
            for (int64_t id : fileIds) {
                const FoundFileInfo* f = store->Item(id);
                if (!f->MatchesFilter || shielded.count(id)) {
                    ASSERT_EQ(f->FilteredListCheck, filteredBefore[i]) << "click " << click << " file " << id;
                }
                // Advances for skipped files too, or the index would no longer line up with the
                // saved codes.
                ++i;
            }
            for (int64_t id : folderIds) {
                const FoundFileInfo* f = store->Item(id);
                if (!f->MatchesFilter || shielded.count(id)) {
                    ASSERT_EQ(f->FilteredListCheck, filteredBefore[i]) << "click " << click << " folder " << id;
                }
                ++i;
            }
            shieldChecks += int(shielded.size());
        }
    }
    // The filter left some matched items below unmatched folders.
    EXPECT_GT(shieldChecks, 0);
}

TEST_F(CheckPropertyTest, CodesRecordedWhileAWorkerRunsAreCountedOnceLater)
{
    BuildTree();
    int64_t folder = 0;
    // Takes the last folder with at least three files, since the steps below use items 0 to 2. Id
    // 0 belongs to no folder here and means none was found.
    for (int64_t id : folderIds)
        if (filesOf[id].size() >= 3) folder = id;
    ASSERT_NE(folder, 0);
    const std::vector<int64_t>& files = filesOf[folder];
    MyListWidget* list = window.ListView();
    std::vector<ImageItem*> items;
    for (int64_t id : files) {
        auto* item = new ImageItem(kAttrFile, id, folder, QStringLiteral("x"), 0, list);
        item->setCheckState(Qt::Unchecked);
        items.push_back(item);
    }
    auto click = [&](ImageItem* item) {
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        window.ListItemSelectionChanged(item);
    };
    // Checked with no worker, then toggled once or twice while one runs, then
    // clicked again after it ended: each file is in the totals at most once,
    // and exactly while its code says checked.
    click(items[0]);
    click(items[1]);
    GlobalApp::WorkerRunning = true;
    click(items[0]);  // unchecked, still counted
    click(items[1]);
    click(items[1]);  // back to checked
    click(items[2]);  // checked, not yet counted
    GlobalApp::WorkerRunning = false;
    // Items 0 and 1 are still the counted ones, although the codes now say 1 and 2.
    EXPECT_EQ(window.Marks().NormalMarkedFiles, 2u);
    click(items[0]);  // checked again
    click(items[2]);  // unchecked
    click(items[1]);  // unchecked
    click(items[2]);  // checked
    // Item 0 was still counted, so checking it again adds nothing; item 2 was not, so unchecking
    // it takes nothing off. Item 1 then comes off and item 2 goes on, which leaves 0 and 2.
    const Totals want = Recount(1);
    EXPECT_EQ(want.Files, 2u);
    EXPECT_EQ(window.Marks().NormalMarkedFiles, want.Files);
    EXPECT_EQ(window.Marks().NormalMarkedBytes, want.Bytes);
    click(items[0]);
    click(items[2]);
    EXPECT_EQ(window.Marks().NormalMarkedFiles, 0u);
    EXPECT_EQ(window.Marks().NormalMarkedBytes, 0u);
}
