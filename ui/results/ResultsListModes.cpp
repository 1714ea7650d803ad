// The three list modes of the folder tree, the hidden copies that keep
// each mode's tree, the file list and the filter.
#include "ui/results/ResultsListModes.h"

#include "app/shared/FileMask.h"
#include "app/shared/GlobalApp.h"
#include "session/ScanSession.h"
#include "devices/DriveRecord.h"
#include "fs/common/FsScanThread.h"
#include "ui/results/CheckMarks.h"
#include "ui/results/ResultsDetailsView.h"
#include "ui/results/ResultsToolBar.h"
#include "ui/results/ResultsViews.h"
#include "ui/results/RowColumns.h"
#include "ui/results/ResultsPane.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <climits>

namespace {

// A copy of tree a in tree b: clones of a's top-level items, in order.
void CopyTree(QTreeWidget* from, QTreeWidget* to)
{
    // Clearing deletes the target's old items, so pointers kept to them are dead afterwards. A
    // clone takes its whole subtree along, so the loop needs only the top-level items.
    to->clear();
    QList<QTreeWidgetItem*> copies;
    copies.reserve(from->topLevelItemCount());
    for (int i = 0; i < from->topLevelItemCount(); ++i) copies.append(from->topLevelItem(i)->clone());
    to->addTopLevelItems(copies);
}

// Expansion belongs to the view and not to the item, so clones arrive collapsed. The callers use
// this after a restore; on an empty tree the null check makes it do nothing.
void ExpandFirst(QTreeWidget* tree)
{
    if (QTreeWidgetItem* first = tree->topLevelItem(0)) first->setExpanded(true);
}

// Writes the mode into each item, at every depth. The tag is what later tells ShownTreeMode which
// tree stands in the window.
void TagAll(QTreeWidget* tree, int tag)
{
    // Column 6 is hidden and nothing watches it: without the model's signal
    // for each item, a tree of 50,000 folders is tagged in a few milliseconds
    // instead of a second of repaint bookkeeping.
    const QSignalBlocker quiet(tree->model());
    for (QTreeWidgetItemIterator it(tree); *it; ++it) folderitem::SetModeTag(*it, tag);
}

// The mode of the tree shown, from the first item tagged with one of the
// two other modes' tags; 0 when no item carries either.
int ShownTreeMode(QTreeWidget* tree, int tagA, int tagB)
{
    // A tree tagged 1 and searched for 2 and 3 is walked to its end and gives 0, which OnFileList
    // and OnFilteredList read as the normal tree.
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        const int tag = folderitem::ModeTag(*it);
        if (tag == tagA || tag == tagB) return tag;
    }
    return 0;
}

// Progress bars take an int, while the counts are qsizetype. A count of 3,000,000,000 becomes
// 2,147,483,647 instead of wrapping to a negative number.
int ClampToInt(qsizetype n) { return int(std::min<qsizetype>(n, INT_MAX)); }

// Image kinds whose root is named after the image file (optical images aside).
bool IsNamedByImageFile(uint32_t kind) { return kind == 5 || kind == 7 || kind == 8 || kind == 9 || kind == 16; }

}  // namespace

ResultsListModes::ResultsListModes(ScanSession& session, ResultsPane& window)
    : session_(session), window_(window), normalCopy_(std::make_unique<QTreeWidget>()),
      fileListCopy_(std::make_unique<QTreeWidget>()), filteredCopy_(std::make_unique<QTreeWidget>()),
      waitDialog_(std::make_unique<FileMask>())
{
    waitDialog_->hide();
    BuildStrip();
}

// Defined here because the header only forward-declares FileMask and QTreeWidget, and unique_ptr
// needs the complete types to delete them.
ResultsListModes::~ResultsListModes() = default;

void ResultsListModes::BuildStrip()
{
    const struct {
        QPushButton** Button;
        const char* Picture;
    } modes[] = {{&normalButton_, "Normal"}, {&fileListButton_, "FileList"}, {&filteredButton_, "FilteredList"}};
    strip_ = new QLabel();
    strip_->setFixedHeight(28);
    strip_->setPixmap(QPixmap(QStringLiteral(":/images/img_Header.png")));
    strip_->setScaledContents(true);
    auto* grid = new QGridLayout(strip_);
    int column = 0;
    for (const auto& m : modes) {
        auto* button = new QPushButton();
        button->setFixedSize(85, 28);
        // A checkable button flips its own mark on a click, and no button group keeps the three
        // exclusive. The switch code therefore has to set all three marks itself.
        button->setCheckable(true);
        button->setStyleSheet(QStringLiteral("QPushButton{border-image: url(:/images/img_%1.png)}"
                                             "QPushButton:hover { border-image: url(:/images/img_%1.png)}"
                                             "QPushButton:checked { border-image: url(:/images/img_%1Press.png);}"
                                             "QPushButton:pressed { border-image: url(:/images/img_%1Press.png);}")
                                  .arg(QLatin1String(m.Picture)));
        grid->addWidget(button, 0, column++);
        *m.Button = button;
    }
    // The buttons fill columns 0 to 2; the empty column 3 takes the spare width and keeps them at
    // the left.
    grid->setColumnStretch(3, 1);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(12);
}

// The pointer leads into this object's own members. Null for a mode outside 1 to 3 is a normal
// answer: SaveShownTree uses it to skip the save.
QString* ResultsListModes::StatusTextOf(int mode)
{
    switch (mode) {
    case 1: return &NormalStatusText;
    case 2: return &FileListStatusText;
    case 3: return &FilteredStatusText;
    default: return nullptr;
    }
}

void ResultsListModes::Reset()
{
    Mode = 1;
    // An unfinished sliced copy holds pointers to the folder tree's items, so it is dropped before
    // a new scan can replace them.
    DropSlicedCopy();
    for (QString* text : {&NormalTotalsText, &FileListTotalsText, &FilteredTotalsText, &NormalStatusText,
                          &FileListStatusText, &FilteredStatusText})
        text->clear();
    // Empty copies also mean "not built yet": after this the next switch builds the file list anew
    // or runs the filter again.
    for (QTreeWidget* copy : {normalCopy_.get(), fileListCopy_.get(), filteredCopy_.get()}) copy->clear();
    for (QPushButton* mode : {normalButton_, fileListButton_, filteredButton_}) {
        mode->setEnabled(false);
        mode->setChecked(false);
    }
}

void ResultsListModes::ShowNormalMode()
{
    // Enables the buttons that Reset disabled. Only the widgets change here; Mode is left as it
    // is.
    strip_->show();
    for (QPushButton* b : {normalButton_, fileListButton_, filteredButton_}) {
        b->show();
        b->setEnabled(true);
        b->setChecked(b == normalButton_);
    }
}

void ResultsListModes::SetStripVisible(bool visible)
{
    // The list type is spelled out because the elements are of two classes, QPushButton and
    // QLabel, from which no common type would be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{normalButton_, fileListButton_, filteredButton_, strip_})
        w->setVisible(visible);
}

// ---- The copies ----

void ResultsListModes::DropSlicedCopy()
{
    // The stack holds bare pointers, into the folder tree and into the unfinished copies, so it is
    // emptied before the roots. Clearing copyRoots_ deletes the copied roots still owned there,
    // with the children already hung under them. Calling this with no copy under way changes
    // nothing.
    for (const QMetaObject::Connection& c : copyWatch_) QObject::disconnect(c);
    copyWatch_.clear();
    copyStack_.clear();
    copyRoots_.clear();
    copying_ = false;
    treeChanged_ = false;
}

// A depth-first copy with its own stack instead of recursion, so it can stop after an item and go
// on at the next call. copyStack_ and copyRoots_ carry the progress between calls.
bool ResultsListModes::SaveNormalListSlice(int budgetMs)
{
    QTreeWidget* tree = window_.LeftTree();
    // After a change of rows the stacked item pointers may be dead, so the partial copy is thrown
    // away and begun again from the tree as it is now.
    if (copying_ && treeChanged_) DropSlicedCopy();
    if (!copying_) {
        copying_ = true;
        QAbstractItemModel* model = tree->model();
        auto changed = [this] { treeChanged_ = true; };
        // The signals that come before a change are watched. The lambda only sets a flag; the work
        // is dropped at the next slice, not inside the model's own change.
        copyWatch_ = {
            QObject::connect(model, &QAbstractItemModel::rowsAboutToBeInserted, changed),
            QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, changed),
            QObject::connect(model, &QAbstractItemModel::rowsAboutToBeMoved, changed),
            QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, changed),
            QObject::connect(model, &QAbstractItemModel::layoutAboutToBeChanged, changed),
        };
        // Pushed last to first, because the stack gives back the last one pushed. For roots A, B,
        // C the pops yield A, all of A's descendants, then B, so copies are appended in tree
        // order.
        for (int i = tree->topLevelItemCount() - 1; i >= 0; --i)
            copyStack_.emplace_back(tree->topLevelItem(i), nullptr);
    }
    QElapsedTimer clock;
    clock.start();
    int done = 0;
    // The tree is tagged as it is copied, each item after its copy, as the
    // copy made at once leaves it; quiet for the reason TagAll is.
    const QSignalBlocker quiet(tree->model());
    while (!copyStack_.empty()) {
        const auto [from, parent] = copyStack_.back();
        copyStack_.pop_back();
        // Values and flags, as a clone copies them; the children follow.
        auto* copy = new QTreeWidgetItem(*from);
        folderitem::SetModeTag(from, 1);
        // A child's copy belongs to its parent's copy at once. A root has no parent, so copyRoots_
        // owns it until the finished copy is handed over.
        if (parent) parent->addChild(copy);
        else copyRoots_.emplace_back(copy);
        for (int i = from->childCount() - 1; i >= 0; --i) copyStack_.emplace_back(from->child(i), copy);
        // The clock is read once per 256 items. With 600 items it is read after 256 and 512, so
        // even a budget of 0 moves the copy on by 256 items a call. The test for an empty stack
        // lets a copy that has just become whole finish now instead of reporting false.
        if ((++done & 255) == 0 && clock.elapsed() >= budgetMs && !copyStack_.empty()) return false;
    }
    // Ownership leaves copyRoots_ before DropSlicedCopy runs; in the other order the finished
    // items would be deleted. The old normal copy is replaced only here, so it stays usable while
    // slices are still being made.
    QList<QTreeWidgetItem*> copies;
    copies.reserve(qsizetype(copyRoots_.size()));
    for (std::unique_ptr<QTreeWidgetItem>& r : copyRoots_) copies.append(r.release());
    DropSlicedCopy();
    normalCopy_->clear();
    normalCopy_->addTopLevelItems(copies);
    return true;
}

void ResultsListModes::SaveNormalList()
{
    // A full copy replaces one being made in slices, whose state would otherwise still be pending.
    DropSlicedCopy();
    QTreeWidget* tree = window_.LeftTree();
    normalCopy_->clear();
    QList<QTreeWidgetItem*> copies;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) copies.append(tree->topLevelItem(i)->clone());
    normalCopy_->addTopLevelItems(copies);
    // Tagged after the cloning, so the copy does not get this tag. RestoreNormalList therefore
    // tags the shown tree again.
    TagAll(tree, 1);
}

// No tagging is needed for the file list: BuildFileList gives its items tag 2 and clones keep it.
// The filtered tree gets its tag 3 in RestoreFilteredList.
void ResultsListModes::SaveFileListTree() { CopyTree(window_.LeftTree(), fileListCopy_.get()); }
void ResultsListModes::SaveFilteredTree() { CopyTree(window_.LeftTree(), filteredCopy_.get()); }
void ResultsListModes::CopyNormalToFilteredTree() { CopyTree(normalCopy_.get(), filteredCopy_.get()); }

void ResultsListModes::RestoreNormalList()
{
    CopyTree(normalCopy_.get(), window_.LeftTree());
    TagAll(window_.LeftTree(), 1);
}

void ResultsListModes::RestoreFileListTree()
{
    CopyTree(fileListCopy_.get(), window_.LeftTree());
    ExpandFirst(window_.LeftTree());
}

void ResultsListModes::RestoreFilteredList()
{
    CopyTree(filteredCopy_.get(), window_.LeftTree());
    // The filtered copy starts as a clone of the normal one, so its items may carry another tag.
    // Without tag 3 the shown tree could be taken for the normal list and saved over it.
    TagAll(window_.LeftTree(), 3);
    ExpandFirst(window_.LeftTree());
}

bool ResultsListModes::HasFileListTree() const { return fileListCopy_->topLevelItemCount() > 0; }
bool ResultsListModes::HasFilteredTree() const { return filteredCopy_->topLevelItemCount() > 0; }

// Relies on CollectFilterMatches having marked every ancestor of a wanted folder. An unwanted item
// then has no wanted descendant, and its whole subtree can go with it.
void ResultsListModes::PruneUnmatchedItems()
{
    QTreeWidgetItemIterator it(filteredCopy_.get());
    while (*it) {
        QTreeWidgetItem* item = *it;
        if (folderitem::Level(item) != folderitem::kFilterUnwanted) {
            ++it;
            continue;
        }
        // Past the subtree first; then the item goes with its descendants.
        QTreeWidgetItem* next = nullptr;
        // Looks for the next sibling, or else the next sibling of the nearest ancestor that has
        // one. If B and C are A's children and D follows A, deleting B goes on at C, and deleting
        // C goes on at D. This must run before the delete, while the item's place can still be
        // read.
        for (QTreeWidgetItem* up = item; up && !next; up = up->parent()) {
            QTreeWidgetItem* parent = up->parent();
            const int index = parent ? parent->indexOfChild(up) : filteredCopy_->indexOfTopLevelItem(up);
            next = parent ? parent->child(index + 1) : filteredCopy_->topLevelItem(index + 1);
        }
        delete item;
        // No later sibling at any level means that the deleted subtree was the end of the tree.
        if (!next) break;
        it = QTreeWidgetItemIterator(next);
    }
}

// Both tests ask for the file attribute, so a deleted folder is no match by itself. It reaches the
// filtered list only as the parent or an ancestor of a matching file.
bool ResultsListModes::IsDeletedFile(const FoundFileInfo* f) { return (f->Attributes & kAttrFile) && f->IsDeleted; }
bool ResultsListModes::IsCarvedFile(const FoundFileInfo* f) { return (f->Attributes & kAttrFile) && f->IsRawFile; }

// ---- Switches ----

void ResultsListModes::Connect()
{
    // Qt can recognise a repeated connection only between member functions, so these slots must
    // not become lambdas. The automatic type queues a signal emitted in another thread to this
    // object's thread, where OnFilterStart may touch widgets.
    const auto unique = Qt::ConnectionType(Qt::AutoConnection | Qt::UniqueConnection);
    connect(normalButton_, &QPushButton::clicked, this, &ResultsListModes::OnNormalList, unique);
    connect(fileListButton_, &QPushButton::clicked, this, &ResultsListModes::OnFileList, unique);
    connect(filteredButton_, &QPushButton::clicked, this, &ResultsListModes::OnFilteredList, unique);
    connect(&filterThread_, &QFilterThread::OnTreeFilterStart, this, &ResultsListModes::OnFilterStart, unique);
}

void ResultsListModes::CheckModeButton()
{
    const int mode = Mode;
    if (mode < 1 || mode > 3) return;
    normalButton_->setChecked(mode == 1);
    fileListButton_->setChecked(mode == 2);
    filteredButton_->setChecked(mode == 3);
}

// On false the caller must return without changing anything; on true it has to end with
// ThawAfterSwitch, which enables the tool bar's buttons again.
bool ResultsListModes::FreezeForSwitch()
{
    // While the end of a scan still fills the views and copies the normal tree.
    if (GlobalApp::MediaPreviewRunning || GlobalApp::ViewFilling || window_.Views().Details().FillPending()) {
        // The click has already flipped the button's mark, so the marks are set back to the mode
        // still shown.
        CheckModeButton();
        return false;
    }
    ResultsToolBar& bar = window_.ToolBar();
    for (QPushButton* b : {bar.AboutButton(), bar.PreferencesButton(), bar.BackButton(), bar.RunButton()})
        b->setEnabled(false);
    bar.SetZoomVisible(false);
    window_.StopMovieView();
    return true;
}

void ResultsListModes::ThawAfterSwitch()
{
    // During a save Back would free the store under the saver.
    if (GlobalApp::WorkerRunning) return;
    ResultsToolBar& bar = window_.ToolBar();
    for (QPushButton* b :
         {bar.AboutButton(), bar.PreferencesButton(), bar.BackButton(), bar.RunButton(), window_.RecoverButton()})
        b->setEnabled(true);
}

void ResultsListModes::SaveShownTree(int shownMode)
{
    // An empty tree is not saved, so it cannot replace an earlier copy with nothing.
    if (window_.LeftTree()->topLevelItemCount() == 0) return;
    // Null for mode 0, which ShownTreeMode returns when it finds neither tag; nothing is saved
    // then. It also leaves 3 as the only value for the default branch below.
    QString* status = StatusTextOf(shownMode);
    if (!status) return;
    switch (shownMode) {
    case 1: SaveNormalList(); break;
    case 2: SaveFileListTree(); break;
    default: SaveFilteredTree(); break;
    }
    *status = window_.MarkedSummaryLabel()->text();
}

void ResultsListModes::OnNormalList()
{
    QTreeWidget* tree = window_.LeftTree();
    // While a fill or preview runs this shortcut is passed over, and FreezeForSwitch refuses the
    // click and puts the marks back.
    if (Mode == 1 && !GlobalApp::MediaPreviewRunning && !GlobalApp::ViewFilling) {
        CheckModeButton();
        return;
    }
    if (!FreezeForSwitch()) return;
    Mode = 1;
    CheckModeButton();
    // Read before the restore, which clears the tree and its selection with it.
    const bool folderSelected = !tree->selectedItems().isEmpty();
    window_.Views().ArrangeRightPane(folderSelected, true);
    // The shown tree is saved before RestoreNormalList overwrites it. Its tag decides where it
    // goes, because Mode already names the new list.
    SaveShownTree(ShownTreeMode(tree, 2, 3));
    RestoreNormalList();
    window_.Views().FillFromFirstItem(1);
    window_.MarkedSummaryLabel()->setText(NormalStatusText);
    window_.ShowListTotals(NormalTotalsText);
    ThawAfterSwitch();
}

void ResultsListModes::OnFileList()
{
    QTreeWidget* tree = window_.LeftTree();
    if (Mode == 2 && !GlobalApp::MediaPreviewRunning && !GlobalApp::ViewFilling) {
        CheckModeButton();
        return;
    }
    if (!FreezeForSwitch()) return;
    Mode = 2;
    CheckModeButton();
    const bool folderSelected = !tree->selectedItems().isEmpty();
    window_.Views().ArrangeRightPane(folderSelected, false);
    const int shown = ShownTreeMode(tree, 2, 3);
    // Neither tag means the normal tree. A tree tagged 1 gives 0 here and is saved as mode 1, and
    // a filtered tree is saved as mode 3.
    SaveShownTree(shown == 0 ? 1 : shown);
    if (HasFileListTree()) {
        RestoreFileListTree();
    } else {
        // Built on the first switch and cloned at once; later switches restore that copy with its
        // check marks. The build clears the window's tree, so the save above has to come first.
        BuildFileList();
        SaveFileListTree();
        // Counts every item, the root included: a root, two categories and three type folders make
        // 6.
        qsizetype items = 0;
        for (QTreeWidgetItemIterator it(tree); *it; ++it) ++items;
        FileListTotalsText =
            ResultsPane::TotalsText(session_.Totals().FoundBytes, session_.Totals().FoundFiles, uint32_t(items));
    }
    window_.MarkedSummaryLabel()->setText(FileListStatusText);
    window_.Views().FillFromFirstItem(2);
    window_.ShowListTotals(FileListTotalsText);
    ThawAfterSwitch();
}

// ---- The file list ----

QList<FoundFileInfo*> ResultsListModes::ChildrenInMode(int64_t folderId) const
{
    // In mode 2 the root gets its stored children plus the categories whose file-list parent it
    // is. A category asked for its own children gets its type folders, which are stored directly
    // under it.
    QList<FoundFileInfo*> children = session_.Store().Children(folderId);
    if (Mode != 2) return children;
    // The file list's categories are filed apart from the folder tree.
    for (FoundFileInfo* f : session_.Store().Children(FileListCategoryParentId))
        if (f && f->FileListParentId == folderId) children.append(f);
    return children;
}

// Builds three levels: the root at 0, categories at 1 and type folders at 2. Each category and
// type folder is made twice under the same id, as a tree item and as a store record, so that a
// look-up by the item's id finds the record.
void ResultsListModes::BuildFileList()
{
    QTreeWidget* tree = window_.LeftTree();
    tree->clear();
    tree->setIconSize(QSize(16, 16));
    const uint8_t fs = window_.SourceFileSystem();
    // A file system other than 2, 3 or 4 uses the carving root. Only exFAT has a root parent other
    // than 0.
    const int64_t rootId = fs == 2 ? kFatRootId : fs == 3 ? kExFatRootId : fs == 4 ? kNtfsRootId : kCarvingRootId;
    const int64_t rootParent = fs == 3 ? kExFatRootParentId : 0;
    QString rootText;
    if (session_.HasSource()) {
        const DriveRecord& drive = session_.Drive();
        rootText = IsNamedByImageFile(drive.Kind) ? QFileInfo(drive.GetDevicePath()).fileName() : drive.GetName();
    }
    auto makeItem = [&](const QString& text, int64_t id, int64_t parent, int level) {
        auto* item = new QTreeWidgetItem();
        item->setText(0, text);
        if (level > 0 && !text.isEmpty()) item->setToolTip(0, text);
        item->setIcon(0, window_.FolderIcon());
        item->setFont(0, window_.ItemFont());
        item->setSizeHint(0, QSize(18, 18));
        item->setCheckState(0, Qt::Unchecked);
        folderitem::SetId(item, id);
        folderitem::SetParentId(item, parent);
        // The stored state of the box, as the check handling compares it.
        folderitem::SetStoredState(item, Qt::Unchecked);
        folderitem::SetModeTag(item, 2);
        folderitem::SetLevel(item, uint(level));
        // Setting the flags outright also takes away the default drag and drop flags, so type
        // folders can only be selected and checked.
        if (level == 2) item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        return item;
    };
    // The folder's own record: found by its file-list id. Its Id and ParentId
    // are those ids too, so the store's id-to-parent look-up finds its parent.
    auto registerFolder = [&](const QString& text, int64_t id, int64_t parent, uint8_t kind) {
        // A category stays out of the root's children, which are the folder
        // tree's; its file-list parent is still the root.
        const int64_t storeParent = kind == 1 ? FileListCategoryParentId : parent;
        FoundFileInfo r;
        r.Attributes = kAttrFolder;
        r.Id = id;
        r.ParentId = storeParent;
        r.FileListId = id;
        r.FileListParentId = parent;
        r.FileListState = kind;
        r.FileListCheck = kUnchecked;
        session_.Store().AddFileListFolder(r, text, storeParent);
    };
    QTreeWidgetItem* root = makeItem(rootText, rootId, rootParent, 0);
    // The root already has a record in the store, so it gets the file-list ids in place and no
    // second record.
    if (FoundFileInfo* storeRoot = session_.Store().RootItem()) {
        storeRoot->FileListId = rootId;
        storeRoot->FileListParentId = rootParent;
        storeRoot->FileListCheck = kUnchecked;
    }
    // A stated order, not a hash's: Video, Photos, Audio among those present.
    const QList<int64_t> present = session_.Store().Categories();
    for (int64_t category : {VideoCategoryId, PhotoCategoryId, AudioCategoryId}) {
        if (!present.contains(category)) continue;
        const QString text = category == PhotoCategoryId   ? tr("Photos")
                             : category == AudioCategoryId ? tr("Audio")
                                                           : tr("Video");
        QTreeWidgetItem* categoryItem = makeItem(text, category, rootId, 1);
        root->addChild(categoryItem);
        registerFolder(text, category, rootId, 1);
        for (int64_t typeFolder : session_.Store().TypeFoldersOfCategory(category)) {
            const QString name = window_.GetExtensionName(uint(typeFolder));
            categoryItem->addChild(makeItem(name, typeFolder, category, 2));
            registerFolder(name, typeFolder, category, 2);
        }
    }
    // The tree is attached when complete, so the view is not told of each child. Expanding comes
    // after, because it has no effect on an item that is in no view.
    tree->addTopLevelItem(root);
    root->setExpanded(true);
    root->setSelected(false);
}

// ---- The filtered list and the filter ----

void ResultsListModes::SetFilterStage(const QString& text)
{
    waitDialog_->SearchLabel()->setText(text);
    // The dialog shows each stage it reaches.
    QCoreApplication::processEvents();
}

// Shows a filtered list already made, or starts the filter thread. In the second case Mode and the
// button marks change only when the thread's signal reaches OnFilterStart.
void ResultsListModes::OnFilteredList()
{
    QTreeWidget* tree = window_.LeftTree();
    if (!FreezeForSwitch()) return;
    if (HasFilteredTree()) {
        const int shown = ShownTreeMode(tree, 1, 2);
        SaveShownTree(shown);
        normalButton_->setChecked(false);
        fileListButton_->setChecked(false);
        filteredButton_->setChecked(true);
        Mode = 3;
        RestoreFilteredList();
        window_.Views().FillFromFirstItem(3);
        window_.MarkedSummaryLabel()->setText(FilteredStatusText);
        qsizetype n = 0;
        for (QTreeWidgetItemIterator it(tree); *it; ++it) ++n;
        CheckMarks& marks = window_.Marks();
        // Two zeros are taken as totals not yet counted, and they are summed again from the
        // folders shown. A folder with a matching file of 4096 bytes and one that does not match
        // adds 4096 bytes and 1 file. Folders can carry the filter flag too, hence the test for
        // the file attribute.
        if (marks.FilterMatchedBytes == 0 && marks.FilterMatchedFiles == 0) {
            for (QTreeWidgetItemIterator it(tree); *it; ++it) {
                session_.Store().ForEachChild(folderitem::Id(*it), [&marks](FoundFileInfo* f) {
                    if ((f->Attributes & kAttrFile) && f->MatchesFilter) {
                        marks.FilterMatchedBytes += f->Size;
                        ++marks.FilterMatchedFiles;
                    }
                    return true;
                });
            }
        }
        window_.ShowListTotals(
            ResultsPane::TotalsText(marks.FilterMatchedBytes, marks.FilterMatchedFiles, uint32_t(n)));
    } else {
        // Application-modal, so the user cannot work in the other windows while the filter
        // processes events between its steps.
        waitDialog_->setWindowModality(Qt::ApplicationModal);
        waitDialog_->show();
        QCoreApplication::processEvents();
        const int shown = ShownTreeMode(tree, 2, 3);
        // The filter works on normalCopy_, not on the tree shown, so a normal tree must be saved
        // before it starts. When coming from the file list, that list is saved instead.
        if (shown != 3) SaveShownTree(shown == 0 ? 1 : shown);
        window_.MarkedSummaryLabel()->clear();
        filterThread_.start(QThread::InheritPriority);
    }
    ThawAfterSwitch();
}

// The order of the stages matters. The wanted and unwanted marks are set in the normal copy,
// cloning carries them to the filtered copy, and pruning reads them. MarkFilteredList overwrites
// them and so has to follow the pruning.
void ResultsListModes::OnFilterStart()
{
    QTreeWidget* tree = window_.LeftTree();
    normalButton_->setChecked(false);
    fileListButton_->setChecked(false);
    filteredButton_->setChecked(true);
    Mode = 3;
    waitDialog_->StartAnimation();
    waitDialog_->show();
    SetFilterStage(tr("Creating fresh filter list..."));
    QCoreApplication::processEvents();
    CollectFilterMatches();
    // No parent id was collected, so no file matched. The filtered copy is not filled, and the
    // window's tree and views are emptied instead.
    if (session_.Store().FilterParentIds().isEmpty()) {
        window_.Views().ClearFolderTreeAndViews();
        window_.Views().ArrangeRightPane(false, false);
    } else {
        SetFilterStage(tr("Removing duplicate entries..."));
        CopyNormalToFilteredTree();
        SetFilterStage(tr("Filtering files..."));
        PruneUnmatchedItems();
        SetFilterStage(tr("Marking items..."));
        UncheckFilteredStore();
        SetFilterStage(tr("Updating list..."));
        MarkFilteredList();
        RestoreFilteredList();
        window_.Views().ArrangeRightPane(false, false);
        window_.Views().FillFromFirstItem(3);
    }
    waitDialog_->StopAnimation();
    waitDialog_->close();
    // Counted in the window's tree after the restore or the clearing, so an empty result shows 0
    // folders.
    qsizetype n = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) ++n;
    const CheckMarks& marks = window_.Marks();
    FilteredTotalsText = ResultsPane::TotalsText(marks.FilterMatchedBytes, marks.FilterMatchedFiles, uint32_t(n));
    window_.ShowListTotals(FilteredTotalsText);
    if (marks.FilterMatchedFiles == 0) window_.Views().ShowNothingToPreview();
}

// Finds the deleted and carved files in the store, flags them and their parent folders, and adds
// up their number and size. It then marks, in the normal copy, the folders that lead to them.
void ResultsListModes::CollectFilterMatches()
{
    session_.Store().ClearFilterParentIds();
    const QList<int64_t> keys = session_.Store().ItemIds();
    window_.Marks().FilterMatchedBytes = 0;
    window_.Marks().FilterMatchedFiles = 0;
    QProgressBar* bar = waitDialog_->ProgressBar();
    bar->reset();
    bar->show();
    bar->setMaximum(ClampToInt(keys.size()));
    bool first = true;
    // An id added twice is one key of the store's id index.
    QSet<int64_t> seen;
    seen.reserve(keys.size());
    for (qsizetype j = 0; j < keys.size(); ++j) {
        // Without this a repeated id would be counted again: a 10-byte file listed twice would add
        // 20 bytes and 2 files.
        if (seen.contains(keys.at(j))) continue;
        seen.insert(keys.at(j));
        FoundFileInfo* f = session_.Store().Item(keys.at(j));
        if (!f || !(IsDeletedFile(f) || IsCarvedFile(f))) continue;
        if (first) {
            // The marks of an earlier result go first.
            session_.Store().ClearFilterMarks();
            first = false;
        }
        // Only matches get this far. Those among the first 20 keys refresh the bar one by one,
        // later ones only at an index divisible by 50, such as 50 or 100.
        if (j <= 19 || j % 50 == 0) {
            QCoreApplication::processEvents();
            bar->setValue(ClampToInt(j));
        }
        f->MatchesFilter = 1;
        session_.Store().SetItemFilterFlag(f->Id, 1);
        session_.Store().AddFilterFolder(f->Id, f);
        window_.Marks().FilterMatchedBytes += f->Size;
        ++window_.Marks().FilterMatchedFiles;
        // The folder holding the match is flagged as well. If the store has no record of it, its
        // id is still collected below, and the tree search decides whether it counts.
        if (FoundFileInfo* parent = session_.Store().Item(f->ParentId)) {
            parent->MatchesFilter = 1;
            session_.Store().SetItemFilterFlag(f->ParentId, 1);
            session_.Store().AddFilterFolder(f->ParentId, parent);
        }
        session_.Store().AddFilterParentId(f->ParentId);
    }
    const QList<int64_t> parents = session_.Store().FilterParentIds();
    if (!parents.isEmpty()) {
        // One pass builds the id-to-item index of the stored tree (first item
        // of an id in tree order), so marking is linear in the tree.
        QHash<int64_t, QTreeWidgetItem*> byId;
        for (QTreeWidgetItemIterator it(normalCopy_.get()); *it; ++it) {
            // Everything begins as unwanted, and only the folders found below are raised. This is
            // the same level field that BuildFileList uses for depth.
            folderitem::SetLevel(*it, folderitem::kFilterUnwanted);
            const int64_t id = folderitem::Id(*it);
            if (!byId.contains(id)) byId.insert(id, *it);
        }
        bar->reset();
        bar->show();
        bar->setMaximum(ClampToInt(parents.size()));
        for (qsizetype k = 0; k < parents.size(); ++k) {
            if (k % 50 == 0) {
                QCoreApplication::processEvents();
                bar->setValue(ClampToInt(k));
            }
            // An id with no item in the tree gives null and is skipped. A parent listed several
            // times is only marked again with the same value.
            if (QTreeWidgetItem* item = byId.value(parents.at(k)))
                folderitem::SetLevel(item, folderitem::kFilterWanted);
        }
        // Ancestors come before their descendants in tree order: a climb
        // may stop at the first ancestor already marked.
        for (QTreeWidgetItemIterator it(normalCopy_.get()); *it; ++it) {
            // With folders root/A/B/C and both A and C wanted, the visit to A marks the root. The
            // visit to C then marks B and stops at A, whose own ancestors are already done.
            if (folderitem::Level(*it) != folderitem::kFilterWanted) continue;
            for (QTreeWidgetItem* up = (*it)->parent(); up && folderitem::Level(up) != folderitem::kFilterWanted;
                 up = up->parent())
                folderitem::SetLevel(up, folderitem::kFilterWanted);
        }
    }
    bar->reset();
    bar->hide();
}

void ResultsListModes::UncheckFilteredStore()
{
    // Works on the filtered copy's items and not on the store. Box and stored state are cleared
    // together because the check handling compares the two.
    for (QTreeWidgetItemIterator it(filteredCopy_.get()); *it; ++it) {
        (*it)->setCheckState(0, Qt::Unchecked);
        folderitem::SetStoredState(*it, Qt::Unchecked);
    }
}

void ResultsListModes::MarkFilteredList()
{
    // The one list of the result's folders; the previous result's marks were
    // taken off when this run selected its first file.
    session_.Store().ClearFilterMatchedIds();
    for (QTreeWidgetItemIterator it(filteredCopy_.get()); *it; ++it) {
        QTreeWidgetItem* item = *it;
        // Pruning leaves only wanted items; each one turns to listed as it is handled, so none is
        // handled twice.
        if (folderitem::Level(item) == folderitem::kFilterListed) continue;
        folderitem::SetLevel(item, folderitem::kFilterListed);
        const int64_t id = folderitem::Id(item);
        QCoreApplication::processEvents();
        if (FoundFileInfo* f = session_.Store().Item(id)) {
            f->MatchesFilter = 1;
            session_.Store().SetItemFilterFlag(id, 1);
            // Copies the item's box into the record, so that tree and store agree. In the filter
            // run each box was cleared just before, which makes this unchecked throughout.
            const Qt::CheckState s = item->checkState(0);
            f->FilteredListCheck = s == Qt::Checked            ? kChecked
                                   : s == Qt::PartiallyChecked ? kPartlyChecked
                                                               : kUnchecked;
        }
        session_.Store().AddFilterMatchedId(id);
    }
}
