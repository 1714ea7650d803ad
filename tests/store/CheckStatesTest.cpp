// Check codes per list mode, the marked totals, and the click and key
// handlers of the three views.
#include "StoreTestUtil.h"

#include "app/shared/GlobalApp.h"
#include "ui/results/ResultWidgets.h"
#include "ui/results/ScanResults.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <tuple>

namespace {

// A FAT scan: root 1 holds DCIM (10, with 100CANON 11 below it) and OLD (12).
// DCIM holds files 100 (1,000 bytes) and 101 (2,000); 100CANON holds 110
// (4,000); OLD holds 120 (8,000).
class CheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GlobalApp::ViewFilling = false;
        GlobalApp::MediaPreviewRunning = false;
        GlobalApp::WorkerRunning = false;
        window.ResetForNewScan();
        FoundItemStore* store = window.Store();
        RunAsReader([&] {
            store->CreateRootItem(kReaderFat);
            // Parents stand before their children, so DCIM is there when 100CANON is added below
            // it.
            const std::tuple<int, int, const char*> folders[] = {{10, 1, "DCIM"}, {11, 10, "100CANON"}, {12, 1, "OLD"}};
            for (auto [id, parent, name] : folders) {
                FoundFileInfo f = FolderRecordOf(id, parent);
                store->AddFoundItem(f, QString::fromLatin1(name), kReaderFat, 1);
            }
            const std::tuple<int, int, int> files[] = {
                {100, 10, 1000}, {101, 10, 2000}, {110, 11, 4000}, {120, 12, 8000}};
            for (auto [id, parent, size] : files) {
                FoundFileInfo f = FileRecord(id, parent, uint64_t(size));
                store->AddFoundItem(f, QStringLiteral("IMG_%1.JPG").arg(id), kReaderFat, 1);
            }
        });
        window.ProcessFolderNotices();
        // Set by hand to agree with the four files (1,000 + 2,000 + 4,000 + 8,000) and with the
        // four folders, the root included. A root click is expected to give these same figures as
        // marked totals, so a change to the files needs a change here.
        window.Session().Totals().FoundBytes = 15000;
        window.Session().Totals().FoundFiles = 4;
        window.Session().Totals().FoundFolders = 4;
    }
    // The flags are static and would carry over into whatever test runs next; ListViewClicks, for
    // one, ends with WorkerRunning still set.
    void TearDown() override
    {
        GlobalApp::ViewFilling = false;
        GlobalApp::MediaPreviewRunning = false;
        GlobalApp::WorkerRunning = false;
    }
    QTreeWidgetItem* Tree(int64_t id) { return window.TreeItemForId(id); }
    FoundFileInfo* Rec(int64_t id) { return window.Store()->Item(id); }
    // Sets the box to the given state, then calls the handler directly, which works from that new
    // state.
    void Click(QTreeWidgetItem* folder, Qt::CheckState s)
    {
        folder->setCheckState(0, s);
        window.OnRightTreeWidgetItemShow(folder, 0);
    }
    // The details view showing a folder's files, all unchecked.
    void ShowFilesInDetails(int64_t folder, std::initializer_list<int64_t> files)
    {
        window.DetailsView()->clear();
        for (int64_t id : files) {
            auto* row = new QTreeWidgetItem(window.DetailsView());
            row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
            // The columns form the row's contract with the click handler: the kind of item in 1,
            // its id in 2, the folder shown in 3 and the last known state in 11. The "0" there has
            // to agree with the unchecked box, or the first click would be compared with the wrong
            // state.
            row->setCheckState(0, Qt::Unchecked);
            row->setText(1, QStringLiteral("File"));
            row->setText(2, QString::number(id));
            row->setText(3, QString::number(folder));
            row->setText(11, QStringLiteral("0"));
        }
    }
    ScanResults window;
};

}  // namespace

TEST_F(CheckTest, RootCheckMarksEverything)
{
    QTreeWidgetItem* root = Tree(1);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(window.Marks().RootParentValue(), 0);
    Click(root, Qt::Checked);
    for (QTreeWidgetItemIterator it(window.LeftTree()); *it; ++it) {
        EXPECT_EQ((*it)->checkState(0), Qt::Checked) << (*it)->text(0).toStdString();
        // Column 5 of a tree item repeats its box as text, with 1 for checked and 2 for partly
        // checked.
        EXPECT_EQ((*it)->text(5), QStringLiteral("1"));
    }
    for (int64_t id : {10, 11, 12, 100, 101, 110, 120}) {
        EXPECT_EQ(Rec(id)->NormalListCheck, kChecked) << id;
        EXPECT_EQ(Rec(id)->MarkedInMode, 1) << id;
    }
    EXPECT_EQ(window.Marks().NormalMarkedBytes, 15000u);
    EXPECT_EQ(window.Marks().NormalMarkedFiles, 4u);
    // The root counts along with DCIM, 100CANON and OLD.
    EXPECT_EQ(window.Marks().MarkedFolderItems, 4u);
    EXPECT_EQ(window.Marks().PublishedBytes, 15000u);
    EXPECT_TRUE(window.RecoverButton()->isEnabled());

    // A partly checked root only rewrites column 5.
    root->setCheckState(0, Qt::PartiallyChecked);
    window.Marks().ApplyFolderCheckState(root);
    EXPECT_EQ(root->text(5), QStringLiteral("2"));
    EXPECT_EQ(Rec(100)->NormalListCheck, kChecked);
    EXPECT_EQ(window.Marks().NormalMarkedBytes, 15000u);

    Click(root, Qt::Unchecked);
    for (int64_t id : {10, 100, 120}) EXPECT_EQ(Rec(id)->NormalListCheck, kUnchecked) << id;
    EXPECT_EQ(window.Marks().NormalMarkedBytes, 0u);
    EXPECT_EQ(window.Marks().NormalMarkedFiles, 0u);
    EXPECT_EQ(window.Marks().MarkedFolderItems, 0u);
    EXPECT_EQ(Tree(11)->checkState(0), Qt::Unchecked);
}

TEST_F(CheckTest, FilteredRootUsesTheFilterTotals)
{
    window.ListModes().Mode = 3;
    // The filter is set up by hand: file 100 and its folder DCIM match, nothing else does. The two
    // matched totals must describe that one file of 1,000 bytes, because the root click is
    // expected to take them over as the marked totals.
    Rec(100)->MatchesFilter = 1;
    Rec(10)->MatchesFilter = 1;
    window.Marks().FilterMatchedBytes = 1000;
    window.Marks().FilterMatchedFiles = 1;
    Click(Tree(1), Qt::Checked);
    EXPECT_EQ(window.Marks().FilteredMarkedBytes, 1000u);
    EXPECT_EQ(window.Marks().FilteredMarkedFiles, 1u);
    EXPECT_EQ(window.Marks().MarkedFolderItems, 4u);  // the found folders, as before
    EXPECT_EQ(Rec(100)->FilteredListCheck, kChecked);
    EXPECT_EQ(Rec(101)->FilteredListCheck, 0);  // not matched: left alone
    // The click in the filtered list leaves the normal list's code alone.
    EXPECT_EQ(Rec(101)->NormalListCheck, kUnchecked);
}

TEST_F(CheckTest, FolderCheckGoesDownAndUp)
{
    Click(Tree(10), Qt::Checked);
    EXPECT_EQ(Tree(11)->checkState(0), Qt::Checked);
    for (int64_t id : {10, 11, 100, 101, 110}) EXPECT_EQ(Rec(id)->NormalListCheck, kChecked) << id;
    EXPECT_EQ(Rec(120)->NormalListCheck, kUnchecked);
    // DCIM's own 1,000 and 2,000 bytes plus the 4,000 in 100CANON below it.
    EXPECT_EQ(window.Marks().NormalMarkedBytes, 7000u);
    EXPECT_EQ(window.Marks().NormalMarkedFiles, 3u);
    // OLD is unchecked, so the root is partly checked.
    EXPECT_EQ(Tree(1)->checkState(0), Qt::PartiallyChecked);
    EXPECT_EQ(Tree(1)->text(5), QStringLiteral("2"));
    EXPECT_EQ(window.Marks().MarkedFolderItems, 3u);  // DCIM, 100CANON and the root
    EXPECT_EQ(window.Marks().PublishedFiles, 3u);

    // Unchecking the last checked folder empties the totals.
    Click(Tree(10), Qt::Unchecked);
    // With DCIM and OLD both unchecked, the root goes from partly checked back to unchecked.
    EXPECT_EQ(Tree(1)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(window.Marks().NormalMarkedBytes, 0u);
    EXPECT_EQ(window.Marks().NormalMarkedFiles, 0u);
}

TEST_F(CheckTest, ParentStateFollowsItsFiles)
{
    // Only the box is set and no handler is called, so the refresh below is the one thing that can
    // change DCIM.
    Tree(11)->setCheckState(0, Qt::Checked);
    Rec(100)->NormalListCheck = kChecked;
    Rec(101)->NormalListCheck = kUnchecked;
    // Takes the child and updates its parent. DCIM is judged by the box of 100CANON and the codes
    // of its own files: checked, checked and unchecked give partly checked.
    window.Marks().RefreshParentCheckState(Tree(11));
    EXPECT_EQ(Tree(10)->checkState(0), Qt::PartiallyChecked);
    EXPECT_EQ(Rec(10)->NormalListCheck, kPartlyChecked);
    Rec(101)->NormalListCheck = kChecked;
    window.Marks().RefreshParentCheckState(Tree(11));
    EXPECT_EQ(Tree(10)->checkState(0), Qt::Checked);
    EXPECT_EQ(Rec(10)->NormalListCheck, kChecked);
    // A file never set keeps nothing from being checked or unchecked.
    Rec(101)->NormalListCheck = kCheckNever;
    window.Marks().RefreshParentCheckState(Tree(11));
    EXPECT_EQ(Tree(10)->checkState(0), Qt::Checked);
    Tree(11)->setCheckState(0, Qt::Unchecked);
    Rec(100)->NormalListCheck = kUnchecked;
    // The folder and file 100 are now both unchecked. File 101, whose code was never set, has no
    // say, so DCIM ends up unchecked and not partly checked.
    window.Marks().RefreshParentCheckState(Tree(11));
    EXPECT_EQ(Tree(10)->checkState(0), Qt::Unchecked);
}

TEST_F(CheckTest, TotalsNeverCountAFileTwiceOrGoBelowZero)
{
    window.Marks().SetFileCheckCode(100, kChecked);
    // Setting the same code again must not add the file again: the total stays at 1,000, not
    // 2,000.
    window.Marks().SetFileCheckCode(100, kChecked);
    EXPECT_EQ(window.Marks().NormalMarkedBytes, 1000u);
    EXPECT_EQ(window.Marks().NormalMarkedFiles, 1u);
    // A file that was never counted does not come off the totals.
    window.Marks().SetFileCheckCode(101, kUnchecked);
    EXPECT_EQ(window.Marks().NormalMarkedBytes, 1000u);
    EXPECT_EQ(window.Marks().NormalMarkedFiles, 1u);
    window.Marks().SetFileCheckCode(100, kUnchecked);
    // The totals are unsigned, so taking the file off a second time would wrap round to a huge
    // number instead of going below zero.
    window.Marks().SetFileCheckCode(100, kUnchecked);
    EXPECT_EQ(window.Marks().NormalMarkedBytes, 0u);
    EXPECT_EQ(window.Marks().NormalMarkedFiles, 0u);
    // Unknown ids change nothing.
    window.Marks().SetFileCheckCode(999, kChecked);
    window.Marks().SetItemCheckCode(999, kChecked);
    EXPECT_EQ(window.Marks().NormalMarkedFiles, 0u);
    EXPECT_EQ(window.Marks().GetParentIdOfKind(100, kAttrFile), 10);
    // File 100 is asked for as a folder here; the kind does not fit, and the answer is -1 instead
    // of a parent.
    EXPECT_EQ(window.Marks().GetParentIdOfKind(100, kAttrFolder), -1);
    // The same question has another answer in the file list, where a file's parent is its type
    // folder and not its folder on disk.
    window.ListModes().Mode = 2;
    EXPECT_EQ(window.Marks().GetParentIdOfKind(100, kAttrFile), 0x7FFFF5B4);  // its JPEG type folder
}

TEST_F(CheckTest, FolderLoopOnDiskEndsThePropagation)
{
    // A damaged volume whose folder 30 lists its own ancestor 31 as a child.
    RunAsReader([&] {
        FoundFileInfo a = FolderRecordOf(30, 12);
        window.AddFoundItem(a, QStringLiteral("A"), kReaderFat, 1);
        FoundFileInfo b = FolderRecordOf(31, 30);
        window.AddFoundItem(b, QStringLiteral("B"), kReaderFat, 1);
        // Folder 30 comes a second time, now with 31 as its parent, which would close the circle
        // 30, 31, 30. A walk downwards that followed it would not end.
        FoundFileInfo again = FolderRecordOf(30, 31);
        window.AddFoundItem(again, QStringLiteral("A again"), kReaderFat, 1);
    });
    window.ProcessFolderNotices();
    Click(Tree(12), Qt::Checked);  // returns
    EXPECT_EQ(Rec(31)->NormalListCheck, kChecked);
    // Just file 120 in OLD adds bytes; folders 30 and 31 hold no files.
    EXPECT_EQ(window.Marks().NormalMarkedBytes, 8000u);
}

TEST_F(CheckTest, DetailsViewClicks)
{
    ShowFilesInDetails(10, {100, 101});
    QTreeWidgetItem* a = window.DetailsView()->topLevelItem(0);
    QTreeWidgetItem* b = window.DetailsView()->topLevelItem(1);
    // A click that leaves the box as it was changes no code.
    window.CheckedRightTreeWidgetItem(a, 1);
    EXPECT_EQ(Rec(100)->NormalListCheck, kUnchecked);

    a->setCheckState(0, Qt::Checked);
    window.CheckedRightTreeWidgetItem(a, 0);
    EXPECT_EQ(a->text(11), QStringLiteral("1"));
    EXPECT_EQ(Rec(100)->NormalListCheck, kChecked);
    // File 101 is still unchecked, so one checked file makes DCIM partly checked.
    EXPECT_EQ(Tree(10)->checkState(0), Qt::PartiallyChecked);
    EXPECT_EQ(Tree(10)->text(5), QStringLiteral("2"));
    EXPECT_EQ(window.Marks().PublishedBytes, 1000u);

    b->setCheckState(0, Qt::Checked);
    window.CheckedRightTreeWidgetItem(b, 0);
    // DCIM is expected to be fully checked once both files shown are, although its subfolder
    // 100CANON, which is not among the rows, was not checked in this test.
    EXPECT_EQ(Tree(10)->checkState(0), Qt::Checked);
    EXPECT_EQ(Rec(10)->NormalListCheck, kChecked);
    EXPECT_EQ(window.Marks().PublishedBytes, 3000u);
    EXPECT_EQ(window.Marks().PublishedFiles, 2u);

    // Unchecking one while the other is still checked leaves it partly checked.
    a->setCheckState(0, Qt::Unchecked);
    window.CheckedRightTreeWidgetItem(a, 0);
    EXPECT_EQ(Tree(10)->checkState(0), Qt::PartiallyChecked);
    // The 1,000 bytes of file 100 come off the 3,000 again.
    EXPECT_EQ(window.Marks().PublishedBytes, 2000u);

    // A folder row checks its folder and everything below it.
    window.DetailsView()->clear();
    auto* row = new QTreeWidgetItem(window.DetailsView());
    row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    // The text in column 1 marks this row as a folder. Column 11 is left empty here, and the
    // handler is expected to fill it in.
    row->setText(1, QStringLiteral("Folder"));
    row->setText(2, QStringLiteral("12"));
    row->setText(3, QStringLiteral("1"));
    row->setCheckState(0, Qt::Checked);
    window.CheckedRightTreeWidgetItem(row, 0);
    EXPECT_EQ(Tree(12)->checkState(0), Qt::Checked);
    EXPECT_EQ(Rec(120)->NormalListCheck, kChecked);
    EXPECT_EQ(row->text(11), QStringLiteral("1"));
}

TEST_F(CheckTest, ListViewClicks)
{
    auto* a = new ImageItem(kAttrFile, 100, 10, QStringLiteral("IMG_100.JPG"), 0, window.ListView());
    auto* b = new ImageItem(kAttrFile, 101, 10, QStringLiteral("IMG_101.JPG"), 0, window.ListView());
    // The constructor takes the item's own id before the id of the folder it is shown in.
    EXPECT_EQ(a->GetItemId(), 100);
    EXPECT_EQ(a->GetParentId(), 10);
    EXPECT_EQ(a->GetName(), QStringLiteral("IMG_100.JPG"));

    // While the views fill, a click is undone at once.
    GlobalApp::ViewFilling = true;
    a->setCheckState(Qt::Checked);
    window.ListItemSelectionChanged(a);
    // Both the box and the code must stay as they were; a box left checked would no longer agree
    // with the record.
    EXPECT_EQ(a->checkState(), Qt::Unchecked);
    EXPECT_EQ(Rec(100)->NormalListCheck, kUnchecked);
    GlobalApp::ViewFilling = false;

    a->setCheckState(Qt::Checked);
    window.ListItemSelectionChanged(a);
    // The handler brings the last state up to date, so that the next click is compared with this
    // one.
    EXPECT_EQ(a->LastCheckState, 1);
    EXPECT_EQ(Rec(100)->NormalListCheck, kChecked);
    EXPECT_EQ(Tree(10)->checkState(0), Qt::PartiallyChecked);
    EXPECT_EQ(window.Marks().NormalMarkedBytes, 1000u);
    b->setCheckState(Qt::Checked);
    window.ListItemSelectionChanged(b);
    EXPECT_EQ(Tree(10)->checkState(0), Qt::Checked);
    EXPECT_EQ(window.Marks().NormalMarkedBytes, 3000u);

    // While a worker runs the code is kept but neither counted nor shown.
    GlobalApp::WorkerRunning = true;
    b->setCheckState(Qt::Unchecked);
    window.ListItemSelectionChanged(b);
    EXPECT_EQ(Rec(101)->NormalListCheck, kUnchecked);
    // Still includes the 2,000 bytes of file 101, whose code already says unchecked.
    EXPECT_EQ(window.Marks().NormalMarkedBytes, 3000u);
    EXPECT_EQ(Tree(10)->checkState(0), Qt::Checked);
}

TEST_F(CheckTest, SpaceKeyFollowsTheClickPath)
{
    // A window made later takes no keys of this one's views.
    ScanResults later;
    ShowFilesInDetails(10, {100, 101});
    MyRightTreeWidget* details = window.DetailsView();
    QTreeWidgetItem* a = details->topLevelItem(0);
    // The row is made both current and selected before the key is sent, so the key has a definite
    // row to act on.
    details->setCurrentItem(a);
    a->setSelected(true);
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    // sendEvent delivers the event before it returns, so the result can be checked on the next
    // line and the event can live on the stack.
    QCoreApplication::sendEvent(details, &space);
    EXPECT_EQ(a->checkState(0), Qt::Checked);
    EXPECT_EQ(Rec(100)->NormalListCheck, kChecked);
    EXPECT_EQ(Tree(10)->checkState(0), Qt::PartiallyChecked);

    // Arrow keys move and mark nothing.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(details, &down);
    EXPECT_EQ(details->currentItem(), details->topLevelItem(1));
    EXPECT_EQ(Rec(101)->NormalListCheck, kUnchecked);

    // Refused while the views fill: the key goes on to the parent.
    GlobalApp::ViewFilling = true;
    QKeyEvent refused(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(window.LeftTree(), &refused);
    // A key event starts out accepted, so false here shows that the view turned it down.
    EXPECT_FALSE(refused.isAccepted());
    GlobalApp::ViewFilling = false;

    // In the folder tree Space checks the selected folder and applies it.
    QTreeWidgetItem* old = Tree(12);
    window.LeftTree()->setCurrentItem(old);
    QKeyEvent treeSpace(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    // Goes through the same path as a click in the tree: the box changes and the files below the
    // folder get their codes.
    QCoreApplication::sendEvent(window.LeftTree(), &treeSpace);
    EXPECT_EQ(old->checkState(0), Qt::Checked);
    EXPECT_EQ(Rec(120)->NormalListCheck, kChecked);
}
