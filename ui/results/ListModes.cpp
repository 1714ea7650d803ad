// The three list modes of the folder tree (the volume's own folders, the
// found files by kind and type, the folders that hold deleted or carved
// files), the hidden copies that keep each mode's tree, and the filter.
#include "ui/results/ScanResults.h"

#include "app/shared/FileMask.h"
#include "devices/SizeText.h"
#include "app/shared/GlobalApp.h"
#include "devices/DriveRecord.h"
#include "fs/common/FsScanThread.h"
#include "preview/Browser.h"
#include "ui/results/ResultWidgets.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSlider>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <climits>

namespace {

// A copy of tree a in tree b: clones of a's top-level items, in order.
void CopyTree(QTreeWidget* from, QTreeWidget* to)
{
    // Clearing deletes the target's items, so pointers into that tree are invalid after a copy.
    to->clear();
    QList<QTreeWidgetItem*> copies;
    copies.reserve(from->topLevelItemCount());
    // A clone brings its whole subtree and all column texts, including the marks in columns 6 and
    // 7. Expansion belongs to the view and is not copied, which is why the restoring methods
    // expand the first item again.
    for (int i = 0; i < from->topLevelItemCount(); ++i) copies.append(from->topLevelItem(i)->clone());
    to->addTopLevelItems(copies);
}

void ExpandFirst(QTreeWidget* tree)
{
    if (QTreeWidgetItem* first = tree->topLevelItem(0)) first->setExpanded(true);
}

// Column 6 tells which list mode a tree belongs to: 1 for the normal list, 2 for the file list, 3
// for the filtered list. ShownTreeMode reads it back.
void TagAll(QTreeWidget* tree, const QString& tag)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it) (*it)->setText(6, tag);
}

// The mode of the tree shown, from the first item tagged with one of the
// two other modes' tags; 0 when no item carries either.
int ShownTreeMode(QTreeWidget* tree, int tagA, int tagB)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        // An empty or non-numeric text converts to 0, so untagged items are passed over.
        const int tag = (*it)->text(6).toInt();
        if (tag == tagA || tag == tagB) return tag;
    }
    return 0;
}

// Progress bars count in int, so a larger count is held at INT_MAX instead of wrapping to a
// negative value.
int ClampToInt(qsizetype n) { return int(std::min<qsizetype>(n, INT_MAX)); }

// Image kinds whose root is named after the image file (optical images aside).
bool IsNamedByImageFile(uint32_t kind) { return kind == 5 || kind == 7 || kind == 8 || kind == 9 || kind == 16; }

}  // namespace

// ---- The copies ----

void ScanResults::SaveFileListTree() { CopyTree(leftTree_, fileListTreeCopy_.get()); }
void ScanResults::SaveFilteredTree() { CopyTree(leftTree_, filteredTreeCopy_.get()); }
// The filter starts from this copy. CollectFilterMatches must have written its 4 and 5 marks into
// the normal copy before, because PruneUnmatchedItems then reads them from the filtered one.
void ScanResults::CopyNormalToFilteredTree() { CopyTree(normalTreeCopy_.get(), filteredTreeCopy_.get()); }

void ScanResults::RestoreNormalList()
{
    CopyTree(normalTreeCopy_.get(), leftTree_);
    TagAll(leftTree_, QStringLiteral("1"));
}

// No tagging is needed here, since BuildFileList gives each item the tag 2 and the clones keep it.
void ScanResults::RestoreFileListTree()
{
    CopyTree(fileListTreeCopy_.get(), leftTree_);
    ExpandFirst(leftTree_);
}

// The filtered copy is made from the normal one and may still carry its tags, so every item is
// tagged anew. Otherwise the next switch would save this tree as the wrong mode.
void ScanResults::RestoreFilteredList()
{
    CopyTree(filteredTreeCopy_.get(), leftTree_);
    TagAll(leftTree_, QStringLiteral("3"));
    ExpandFirst(leftTree_);
}

bool ScanResults::HasFileListTree() const { return fileListTreeCopy_->topLevelItemCount() > 0; }
// An empty copy counts as no filtered list, and OnFilteredList then runs the filter instead of
// restoring.
bool ScanResults::HasFilteredTree() const { return filteredTreeCopy_->topLevelItemCount() > 0; }

// Removes each item marked 5 in column 7. No item marked 4 is lost with it, because
// CollectFilterMatches has marked every ancestor of a kept item 4 as well.
void ScanResults::PruneUnmatchedItems()
{
    QTreeWidgetItemIterator it(filteredTreeCopy_.get());
    while (*it) {
        QTreeWidgetItem* item = *it;
        if (item->text(7).toInt() != 5) {
            ++it;
            continue;
        }
        // Past the subtree first; then the item goes with its descendants.
        QTreeWidgetItem* next = nullptr;
        // Looks for the next sibling, or failing that the next sibling of the nearest ancestor
        // that has one. For a root with children A and B, deleting A at index 0 goes on with child
        // 1, B; deleting B climbs to the root and asks for the next top-level item. An index past
        // the end gives null.
        for (QTreeWidgetItem* up = item; up && !next; up = up->parent()) {
            QTreeWidgetItem* parent = up->parent();
            const int index = parent ? parent->indexOfChild(up) : filteredTreeCopy_->indexOfTopLevelItem(up);
            next = parent ? parent->child(index + 1) : filteredTreeCopy_->topLevelItem(index + 1);
        }
        // Deleting the item also takes it out of its parent or tree, so its index had to be read
        // before this.
        delete item;
        if (!next) break;
        // The walk resumes at an item outside the deleted subtree, which is therefore still alive.
        it = QTreeWidgetItemIterator(next);
    }
}

// The file attribute is required, so a deleted folder is no match by itself; it stays in the
// filtered list only if matching files lie in it or below it.
bool ScanResults::IsDeletedFile(const FoundFileInfo* f) { return (f->Attributes & kAttrFile) && f->IsDeleted; }
bool ScanResults::IsCarvedFile(const FoundFileInfo* f) { return (f->Attributes & kAttrFile) && f->IsRawFile; }

// ---- Switches ----

void ScanResults::ConnectListModes()
{
    // Calling this again adds no second connection, so one click runs one switch. The automatic
    // type queues a signal emitted on another thread to this object's thread, where OnFilterStart
    // may work on widgets.
    const auto unique = Qt::ConnectionType(Qt::AutoConnection | Qt::UniqueConnection);
    connect(normalListButton_, &QPushButton::clicked, this, &ScanResults::OnNormalList, unique);
    connect(fileListButton_, &QPushButton::clicked, this, &ScanResults::OnFileList, unique);
    connect(filteredListButton_, &QPushButton::clicked, this, &ScanResults::OnFilteredList, unique);
    connect(&filterThread_, &QFilterThread::OnTreeFilterStart, this, &ScanResults::OnFilterStart, unique);
}

// Sets the buttons from the stored mode, which also undoes the toggle of a click that was refused.
// A mode outside 1 to 3 leaves them alone.
void ScanResults::CheckListModeButton()
{
    const int mode = GlobalApp::ListMode;
    if (mode < 1 || mode > 3) return;
    normalListButton_->setChecked(mode == 1);
    fileListButton_->setChecked(mode == 2);
    filteredListButton_->setChecked(mode == 3);
}

// False (and the buttons put back) while a fill or a media preview runs.
bool ScanResults::FreezeForListSwitch()
{
    if (GlobalApp::MediaPreviewRunning || GlobalApp::ViewFilling) {
        CheckListModeButton();
        return false;
    }
    // These stay disabled until ThawAfterListSwitch, so every path that gets true from here has to
    // end there.
    for (QPushButton* b : {toolBar_->AboutButton(), toolBar_->PreferencesButton(), toolBar_->BackButton(), toolBar_->RunButton()}) b->setEnabled(false);
    toolBar_->SetZoomVisible(false);
    StopMovieView();
    return true;
}

// While a worker runs the buttons stay as FreezeForListSwitch left them, which is disabled.
void ScanResults::ThawAfterListSwitch()
{
    // During a save Back would free the store under the saver.
    if (GlobalApp::WorkerRunning) return;
    for (QPushButton* b : {toolBar_->AboutButton(), toolBar_->PreferencesButton(), toolBar_->BackButton(), toolBar_->RunButton(), recoverButton_})
        b->setEnabled(true);
}

// Keeps the shown tree together with its status line, so that returning to the mode brings back
// both. It has to run before the tree is refilled or markedSummary_ is changed.
void ScanResults::SaveShownTree(int shownMode)
{
    // An empty tree would overwrite the mode's good copy with nothing.
    if (leftTree_->topLevelItemCount() == 0) return;
    switch (shownMode) {
    case 1:
        SaveNormalList();
        GlobalApp::NormalListStatusText = markedSummary_->text();
        break;
    case 2:
        SaveFileListTree();
        GlobalApp::FileListStatusText = markedSummary_->text();
        break;
    case 3:
        SaveFilteredTree();
        GlobalApp::FilteredListStatusText = markedSummary_->text();
        break;
    // Mode 0 means that no known tag was found, and nothing is saved.
    default: break;
    }
}

// Shows and hides the panes for the active view; the first view flag that is set decides.
// folderSelected says whether the tree had a selection, and normalSwitch is true only for the
// switch to the normal list.
void ScanResults::ArrangeRightPane(bool folderSelected, bool normalSwitch)
{
    auto hide = [](std::initializer_list<QWidget*> ws) {
        for (QWidget* w : ws) w->hide();
    };
    auto show = [](std::initializer_list<QWidget*> ws) {
        for (QWidget* w : ws) w->show();
    };
    if (GlobalApp::DetailsViewActive) {
        // With nothing selected, a switch to the file list or the filtered list leaves the details
        // view's panes as they are.
        if (!folderSelected && !normalSwitch) return;
        hide({clickToPreviewLabel_, thumbListPlaceholder_});
        listView_->clear();
        listView_->hide();
        coverFlow_->clear();
        coverFlow_->hide();
        show({previewFrame_, previewLabel_, detailsView_});
    } else if (GlobalApp::ThumbViewActive) {
        if (folderSelected) {
            hide({clickToPreviewLabel_, previewFrame_, detailsView_, previewLabel_, mediaPreviewLabel_,
                  previewHolderLabel_});
            coverFlow_->clear();
            coverFlow_->hide();
            listView_->show();
        } else {
            // Without a selection only the preview parts go, and the thumbnail list keeps its
            // present state.
            hide({clickToPreviewLabel_, previewLabel_, previewFrame_});
            if (normalSwitch) previewHolderLabel_->hide();
        }
    } else if (GlobalApp::ColumnViewActive) {
        if (folderSelected) {
            hide({clickToPreviewLabel_, detailsView_, mediaPreviewLabel_, previewHolderLabel_});
            coverFlow_->clear();
            coverFlow_->hide();
        } else {
            hide({clickToPreviewLabel_, previewHolderLabel_});
        }
        show({previewFrame_, previewLabel_, listView_});
    } else if (GlobalApp::CoverFlowViewActive) {
        // The cover flow view is arranged alike for each switch, whatever the two arguments say.
        hide({previewFrame_, previewLabel_});
        listView_->clear();
        listView_->hide();
        show({detailsView_, coverFlow_, coverFlowCaption_});
    }
}

// Fills the right pane as if the first top-level item had been chosen. The new tree must already
// be in leftTree_; an empty tree leaves the pane as it was.
void ScanResults::FillFromFirstItem(int mode)
{
    QTreeWidgetItem* first = leftTree_->topLevelItem(0);
    if (!first) return;
    const int64_t id = first->text(1).toLongLong();
    if (mode == 3) {
        if (GlobalApp::CoverFlowViewActive) ShowCoverFlowWidgetItem(first);
        else if (GlobalApp::DetailsViewActive) ShowFilteredRightTreeItems(id);
        else if (GlobalApp::ThumbViewActive || GlobalApp::ColumnViewActive) ShowRightThumbAndListWidgetItem(first);
        first->setExpanded(true);
        return;
    }
    if (GlobalApp::DetailsViewActive) {
        if (mode == 1) {
            ShowRightTreeWidgetItem(first);
        } else {
            // In the file list column 7 holds the level that BuildFileList wrote: 0 for the root,
            // whose content is the categories, 1 for a category with its type folders, 2 for a
            // type folder with its files.
            switch (first->text(7).toUInt()) {
            case 0: ShowFileListCategories(id); break;
            case 1: ShowFileListTypeFolders(id); break;
            case 2: ShowFileListRightTreeItems(id); break;
            default: break;
            }
        }
    } else if (GlobalApp::CoverFlowViewActive) {
        ShowCoverFlowWidgetItem(first);
    } else if (GlobalApp::ThumbViewActive || GlobalApp::ColumnViewActive) {
        ShowRightThumbAndListWidgetItem(first);
    }
    // The file list needs no expanding here, as building or restoring it has already opened its
    // root.
    if (mode == 1) first->setExpanded(true);
}

// The text is set into markup, so it is escaped first; a "<" or "&" in it would otherwise be read
// as HTML.
void ScanResults::ShowTotals(const QString& text)
{
    // Every list mode shows its totals as the first fill does.
    totalsLabel_->setText(QStringLiteral("<html><body style=\"font-family:'Lucida Grande'; font-size:13pt;\">"
                                         "<p style=\"margin:0px;\"><span style=\"font-size:13pt; font-weight:600; "
                                         "color:#333333;\">%1</span></p></body></html>")
                              .arg(text.toHtmlEscaped()));
}

// The tree on show is saved before RestoreNormalList clears it, and the status line is replaced
// only after SaveShownTree has read it.
void ScanResults::OnNormalList()
{
    // Already in this mode and idle, a click only puts the buttons back. While a fill or preview
    // runs, the refusal is left to FreezeForListSwitch.
    if (GlobalApp::ListMode == 1 && !GlobalApp::MediaPreviewRunning && !GlobalApp::ViewFilling) {
        CheckListModeButton();
        return;
    }
    if (!FreezeForListSwitch()) return;
    GlobalApp::ListMode = 1;
    CheckListModeButton();
    // Read now, because restoring the tree replaces its items and with them the selection.
    const bool folderSelected = !leftTree_->selectedItems().isEmpty();
    ArrangeRightPane(folderSelected, true);
    // A filter without matches leaves the tree empty; that gives 0 here, and nothing is saved.
    SaveShownTree(ShownTreeMode(leftTree_, 2, 3));
    RestoreNormalList();
    FillFromFirstItem(1);
    markedSummary_->setText(GlobalApp::NormalListStatusText);
    ShowTotals(GlobalApp::NormalListTotalsText);
    ThawAfterListSwitch();
}

// The first visit builds the list and stores a copy, and later visits restore that copy with its
// check boxes. The totals text is made only when the list is built.
void ScanResults::OnFileList()
{
    if (GlobalApp::ListMode == 2 && !GlobalApp::MediaPreviewRunning && !GlobalApp::ViewFilling) {
        CheckListModeButton();
        return;
    }
    if (!FreezeForListSwitch()) return;
    GlobalApp::ListMode = 2;
    CheckListModeButton();
    const bool folderSelected = !leftTree_->selectedItems().isEmpty();
    ArrangeRightPane(folderSelected, false);
    const int shown = ShownTreeMode(leftTree_, 2, 3);
    // A tree with neither tag is taken to be the normal list, which may not have been tagged yet
    // because only RestoreNormalList writes the tag 1 here.
    SaveShownTree(shown == 0 ? 1 : shown);
    if (HasFileListTree()) {
        RestoreFileListTree();
    } else {
        BuildFileList();
        SaveFileListTree();
        qsizetype items = 0;
        // Every item counts, the root included: a root, two categories and three type folders make
        // 6.
        for (QTreeWidgetItemIterator it(leftTree_); *it; ++it) ++items;
        GlobalApp::FileListTotalsText =
            TotalsText(session_.Totals().FoundBytes, session_.Totals().FoundFiles, uint32_t(items));
    }
    markedSummary_->setText(GlobalApp::FileListStatusText);
    FillFromFirstItem(2);
    ShowTotals(GlobalApp::FileListTotalsText);
    ThawAfterListSwitch();
}

// ---- The file list ----

QList<FoundFileInfo*> ScanResults::ChildrenInMode(int64_t folderId) const
{
    QList<FoundFileInfo*> children = store_->Children(folderId);
    // In the other modes the folder tree's own children are the whole answer, so the categories
    // never appear among them.
    if (GlobalApp::ListMode != 2) return children;
    // The file list's categories are filed apart from the folder tree.
    for (FoundFileInfo* f : store_->Children(FileListCategoryParentId))
        if (f && f->FileListParentId == folderId) children.append(f);
    return children;
}

// Builds the tree and the store's records side by side with the same ids: one root, the categories
// that have files, and their type folders. The files themselves are not tree items.
void ScanResults::BuildFileList()
{
    leftTree_->clear();
    leftTree_->setIconSize(QSize(16, 16));
    const uint8_t fs = SourceFileSystem();
    // The root takes the id that its file system uses for its root folder; any other source takes
    // the carving root.
    const int64_t rootId = fs == 2 ? kFatRootId : fs == 3 ? kExFatRootId : fs == 4 ? kNtfsRootId : kCarvingRootId;
    const int64_t rootParent = fs == 3 ? kExFatRootParentId : 0;
    QString rootText;
    if (session_.HasSource()) {
        const DriveRecord& drive = session_.Drive();
        // For an image file at "/backup/disk.img" the root reads "disk.img"; other kinds show the
        // drive's name. Without a source the text stays empty.
        rootText = IsNamedByImageFile(drive.Kind) ? QFileInfo(drive.GetDevicePath()).fileName() : drive.GetName();
    }
    // Besides the visible text an item carries its id in column 1, its parent's id in column 2,
    // the check state in 5, the list mode in 6 and its level in 7. Other methods read these
    // columns by number.
    auto makeItem = [&](const QString& text, int64_t id, int64_t parent, int level) {
        auto* item = new QTreeWidgetItem();
        item->setText(0, text);
        if (level > 0 && !text.isEmpty()) item->setToolTip(0, text);
        item->setIcon(0, folderIcon_);
        item->setFont(0, itemFont_);
        item->setSizeHint(0, QSize(18, 18));
        item->setCheckState(0, Qt::Unchecked);
        item->setText(1, QString::number(id));
        item->setText(2, QString::number(parent));
        // The stored state of the box, as the check handling compares it.
        item->setText(5, QStringLiteral("0"));
        item->setText(6, QStringLiteral("2"));
        item->setText(7, QString::number(level));
        // Stating the flags drops the drag and drop that a tree item allows by default.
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
        // The kind equals the item's level in column 7: 1 for a category, 2 for a type folder.
        r.FileListState = kind;
        r.FileListCheck = kUnchecked;
        store_->AddFileListFolder(r, text, storeParent);
    };
    QTreeWidgetItem* root = makeItem(rootText, rootId, rootParent, 0);
    // The root gets no new record. The store's own root item takes on the file-list ids, so the
    // categories' file-list parent leads to it.
    if (FoundFileInfo* storeRoot = store_->RootItem()) {
        storeRoot->FileListId = rootId;
        storeRoot->FileListParentId = rootParent;
        storeRoot->FileListCheck = kUnchecked;
    }
    // A stated order, not a hash's: Video, Photos, Audio among those present.
    const QList<int64_t> present = store_->Categories();
    for (int64_t category : {VideoCategoryId, PhotoCategoryId, AudioCategoryId}) {
        // A category without an entry in the store gets neither an item nor a record.
        if (!present.contains(category)) continue;
        const QString text = category == PhotoCategoryId ? tr("Photos") : category == AudioCategoryId ? tr("Audio") : tr("Video");
        QTreeWidgetItem* categoryItem = makeItem(text, category, rootId, 1);
        root->addChild(categoryItem);
        registerFolder(text, category, rootId, 1);
        for (int64_t typeFolder : store_->TypeFoldersOfCategory(category)) {
            // The type folder's id also serves as the code from which its name is looked up.
            const QString name = GetExtensionName(uint(typeFolder));
            categoryItem->addChild(makeItem(name, typeFolder, category, 2));
            // A type folder is stored under its category directly, so ChildrenInMode finds it
            // among the category's ordinary children.
            registerFolder(name, typeFolder, category, 2);
        }
    }
    // The finished subtree goes in as one insertion. Expanding must wait until then, because an
    // item outside a tree has no view to expand in.
    leftTree_->addTopLevelItem(root);
    root->setExpanded(true);
    root->setSelected(false);
}

// ---- The filtered list and the filter ----

void ScanResults::SetFilterStage(const QString& text)
{
    filterWaitDialog_->SearchLabel()->setText(text);
    // The dialog shows each stage it reaches.
    QCoreApplication::processEvents();
}

// Restores the filtered list if a copy exists, and otherwise starts the filter thread, whose
// signal leads to OnFilterStart. A second click in this mode is not turned away early; it restores
// the copy again.
void ScanResults::OnFilteredList()
{
    if (!FreezeForListSwitch()) return;
    if (HasFilteredTree()) {
        // A tree that already shows the filtered list has neither of these tags and gives 0, so it
        // is restored without being saved first.
        const int shown = ShownTreeMode(leftTree_, 1, 2);
        SaveShownTree(shown);
        normalListButton_->setChecked(false);
        fileListButton_->setChecked(false);
        filteredListButton_->setChecked(true);
        GlobalApp::ListMode = 3;
        RestoreFilteredList();
        FillFromFirstItem(3);
        markedSummary_->setText(GlobalApp::FilteredListStatusText);
        qsizetype n = 0;
        for (QTreeWidgetItemIterator it(leftTree_); *it; ++it) ++n;
        // Both totals at zero are taken as not counted yet, and are summed again from the matching
        // files directly under each folder in the tree.
        if (marks_->FilterMatchedBytes == 0 && marks_->FilterMatchedFiles == 0) {
            for (QTreeWidgetItemIterator it(leftTree_); *it; ++it) {
                store_->ForEachChild((*it)->text(1).toLongLong(), [this](FoundFileInfo* f) {
                    if ((f->Attributes & kAttrFile) && f->MatchesFilter) {
                        marks_->FilterMatchedBytes += f->Size;
                        ++marks_->FilterMatchedFiles;
                    }
                    return true;
                });
            }
        }
        ShowTotals(TotalsText(marks_->FilterMatchedBytes, marks_->FilterMatchedFiles, uint32_t(n)));
    } else {
        // The modality is set before show, since a window that is already visible does not take up
        // the change.
        filterWaitDialog_->setWindowModality(Qt::ApplicationModal);
        filterWaitDialog_->show();
        QCoreApplication::processEvents();
        const int shown = ShownTreeMode(leftTree_, 2, 3);
        // A filtered tree on show is not worth saving, as the filter is about to make a new one.
        // An untagged tree is saved as the normal list, the one the filter works from.
        if (shown != 3) SaveShownTree(shown == 0 ? 1 : shown);
        markedSummary_->clear();
        // Starting the thread does not wait for the filter, so the buttons are enabled again below
        // while the application-modal dialog still keeps input from the other windows.
        filterThread_.start(QThread::InheritPriority);
    }
    ThawAfterListSwitch();
}

// Runs the stages in an order they depend on: matches are marked in the normal copy, that copy
// becomes the filtered one, unmatched items are pruned, the boxes are cleared, the store is
// marked, and only then is the result shown. The dialog closes whether or not anything matched.
void ScanResults::OnFilterStart()
{
    normalListButton_->setChecked(false);
    fileListButton_->setChecked(false);
    filteredListButton_->setChecked(true);
    GlobalApp::ListMode = 3;
    filterWaitDialog_->StartAnimation();
    filterWaitDialog_->show();
    SetFilterStage(tr("Creating fresh filter list..."));
    QCoreApplication::processEvents();
    CollectFilterMatches();
    // No parent id means no match. The views are emptied, and the stored filtered copy is left as
    // it was.
    if (store_->FilterParentIds().isEmpty()) {
        detailsView_->clear();
        leftTree_->clear();
        markedSummary_->clear();
        listView_->clear();
        coverFlow_->clear();
        coverFlowCaption_->clear();
        ArrangeRightPane(false, false);
    } else {
        SetFilterStage(tr("Removing duplicate entries..."));
        CopyNormalToFilteredTree();
        SetFilterStage(tr("Filtering files..."));
        PruneUnmatchedItems();
        SetFilterStage(tr("Marking items..."));
        UncheckFilteredStore();
        SetFilterStage(tr("Updating list..."));
        // The marks go into the hidden copy first, because RestoreFilteredList clones it and the
        // shown tree would otherwise lack them.
        MarkFilteredList();
        RestoreFilteredList();
        ArrangeRightPane(false, false);
        FillFromFirstItem(3);
    }
    filterWaitDialog_->StopAnimation();
    filterWaitDialog_->close();
    // After a run without matches the tree is empty and this count is 0.
    qsizetype n = 0;
    for (QTreeWidgetItemIterator it(leftTree_); *it; ++it) ++n;
    GlobalApp::FilteredListTotalsText = TotalsText(marks_->FilterMatchedBytes, marks_->FilterMatchedFiles, uint32_t(n));
    ShowTotals(GlobalApp::FilteredListTotalsText);
    // Nothing is left to preview, so old pictures are cleared from all three labels, and
    // previewLabel_ alone is shown again with its prompt picture.
    if (marks_->FilterMatchedFiles == 0) {
        StopMovieView();
        clickToPreviewLabel_->hide();
        thumbListPlaceholder_->hide();
        for (QLabel* l : {previewLabel_, mediaPreviewLabel_, previewHolderLabel_}) {
            l->clear();
            l->hide();
        }
        previewLabel_->setPixmap(QPixmap(QStringLiteral(":/images/img_ClickToPreview.png")));
        previewLabel_->show();
    }
}

// Works in two halves: first every deleted or carved file is flagged in the store along with its
// parent folder, then those folders and their ancestors are marked 4 in column 7 of the normal
// copy, with all other items left at 5.
void ScanResults::CollectFilterMatches()
{
    // Emptied first, because OnFilterStart takes an empty list afterwards to mean that nothing
    // matched.
    store_->ClearFilterParentIds();
    const QList<int64_t> keys = store_->ItemIds();
    marks_->FilterMatchedBytes = 0;
    marks_->FilterMatchedFiles = 0;
    QProgressBar* bar = filterWaitDialog_->ProgressBar();
    bar->reset();
    bar->show();
    bar->setMaximum(ClampToInt(keys.size()));
    // Old marks are cleared only once, ahead of the first new one; clearing later would wipe marks
    // made in this run.
    bool first = true;
    // An id added twice is one key of the store's id index.
    QSet<int64_t> seen;
    seen.reserve(keys.size());
    for (qsizetype j = 0; j < keys.size(); ++j) {
        if (seen.contains(keys.at(j))) continue;
        seen.insert(keys.at(j));
        FoundFileInfo* f = store_->Item(keys.at(j));
        if (!f || !(IsDeletedFile(f) || IsCarvedFile(f))) continue;
        if (first) {
            // The marks of an earlier result go first.
            store_->ClearFilterMarks();
            first = false;
        }
        // The bar moves for each of the first 20 positions and then at every fiftieth, if the
        // entry there matches. For 1000 keys that is at most 39 updates, which keeps event
        // handling from dominating the loop.
        if (j <= 19 || j % 50 == 0) {
            QCoreApplication::processEvents();
            bar->setValue(ClampToInt(j));
        }
        f->MatchesFilter = 1;
        store_->SetItemFilterFlag(f->Id, 1);
        store_->AddFilterFolder(f->Id, f);
        marks_->FilterMatchedBytes += f->Size;
        ++marks_->FilterMatchedFiles;
        // Only the direct parent is flagged in the store here. Folders higher up are marked on the
        // tree items below, and MarkFilteredList later carries that to their records.
        if (FoundFileInfo* parent = store_->Item(f->ParentId)) {
            parent->MatchesFilter = 1;
            store_->SetItemFilterFlag(f->ParentId, 1);
            store_->AddFilterFolder(f->ParentId, parent);
        }
        store_->AddFilterParentId(f->ParentId);
    }
    const QList<int64_t> parents = store_->FilterParentIds();
    if (!parents.isEmpty()) {
        // One pass builds the id-to-item index of the stored tree (first item
        // of an id in tree order), so marking is linear in the tree.
        QHash<int64_t, QTreeWidgetItem*> byId;
        // Every item starts as unmatched, which also wipes the marks that an earlier run left in
        // this copy.
        for (QTreeWidgetItemIterator it(normalTreeCopy_.get()); *it; ++it) {
            (*it)->setText(7, QStringLiteral("5"));
            const int64_t id = (*it)->text(1).toLongLong();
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
            // A parent id without an item in the tree gives null and is passed over.
            if (QTreeWidgetItem* item = byId.value(parents.at(k))) item->setText(7, QStringLiteral("4"));
        }
        // Ancestors come before their descendants in tree order: a climb
        // may stop at the first ancestor already marked.
        for (QTreeWidgetItemIterator it(normalTreeCopy_.get()); *it; ++it) {
            // With A under the root and B and C under A, a marked B makes the climb mark A and the
            // root. A marked C then finds A already at 4 and stops there.
            if ((*it)->text(7) != QLatin1String("4")) continue;
            for (QTreeWidgetItem* up = (*it)->parent(); up && up->text(7) != QLatin1String("4"); up = up->parent())
                up->setText(7, QStringLiteral("4"));
        }
    }
    bar->reset();
    bar->hide();
}

void ScanResults::UncheckFilteredStore()
{
    // The copy came from the normal list with that list's boxes. The box and its stored state in
    // column 5 are reset together, so that they agree when the check handling compares them.
    for (QTreeWidgetItemIterator it(filteredTreeCopy_.get()); *it; ++it) {
        (*it)->setCheckState(0, Qt::Unchecked);
        (*it)->setText(5, QStringLiteral("0"));
    }
}

// Turns the 4 that pruning left on each item into 1, and flags the matching folder records in the
// store, including the ancestors that CollectFilterMatches marked only in the tree.
void ScanResults::MarkFilteredList()
{
    // The one list of the result's folders; the previous result's marks were
    // taken off when this run selected its first file.
    store_->ClearFilterMatchedIds();
    for (QTreeWidgetItemIterator it(filteredTreeCopy_.get()); *it; ++it) {
        QTreeWidgetItem* item = *it;
        if (item->text(7) == QLatin1String("1")) continue;
        item->setText(7, QStringLiteral("1"));
        const int64_t id = item->text(1).toLongLong();
        QCoreApplication::processEvents();
        if (FoundFileInfo* f = store_->Item(id)) {
            f->MatchesFilter = 1;
            store_->SetItemFilterFlag(id, 1);
            const Qt::CheckState s = item->checkState(0);
            // The filtered list keeps its own check state in the record. It is taken from the box,
            // which UncheckFilteredStore has just cleared, so an earlier filter's state does not
            // linger.
            f->FilteredListCheck = s == Qt::Checked ? kChecked : s == Qt::PartiallyChecked ? kPartlyChecked : kUnchecked;
        }
        // The id is listed even when the store holds no record for it.
        store_->AddFilterMatchedId(id);
    }
}
