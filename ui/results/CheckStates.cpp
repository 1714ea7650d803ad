// The results window's click handlers of the folder tree, the details view
// and the icon/list view, which mark items through its CheckMarks.
#include "ui/results/ScanResults.h"

#include "app/shared/GlobalApp.h"
#include "ui/results/QSavingProgress.h"
#include "ui/results/ResultWidgets.h"
#include "ui/results/ResultsCoverFlowView.h"
#include "ui/results/ResultsDetailsView.h"
#include "ui/results/ResultsIconView.h"
#include "ui/results/ResultsViews.h"
#include "ui/results/RowColumns.h"
#include "ui_SavingProgressDlg.h"

#include <algorithm>
#include <cstdint>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidgetItemIterator>

namespace {

bool IsFile(const FoundFileInfo* f) { return (f->Attributes & kAttrFile) != 0; }

}  // namespace

// Ends a click handler that has changed marks. The marked totals are copied first, then the check
// states are stored, and the summary text is written last. The result of the copy is ignored here,
// because the text is rewritten in any case.
void ScanResults::PublishMarkedTotals()
{
    marks_->CopyMarkedTotals();
    StoreCheckStatesAndEnableRecover();
    MarkedSummaryText();
}

void ScanResults::EnableRecover()
{
    recoverButton_->setEnabled(true);
    recoverButton_->show();
    toolBar_->RunButton()->setEnabled(true);
}

void ScanResults::StoreCheckStatesAndEnableRecover()
{
    // A running worker keeps the recover buttons as they are, but the check states are stored all
    // the same.
    if (!GlobalApp::WorkerRunning) EnableRecover();
    marks_->StoreCheckStates();
}

namespace {

// Puts a folder's box back to the state stored in its column 5; a number
// other than 0, 1 and 2 leaves it as it is.
void RestoreStoredState(QTreeWidgetItem* item)
{
    switch (folderitem::StoredState(item)) {
    case 0: item->setCheckState(0, Qt::Unchecked); break;
    case 1: item->setCheckState(0, Qt::Checked); break;
    case 2: item->setCheckState(0, Qt::PartiallyChecked); break;
    default: break;
    }
}

}  // namespace

// Handles a click on a folder of the tree, or Space through ClickSelectedFolderItem. It first
// turns away clicks during a fill, a worker or a media preview, then compares the box with the
// state stored in the item to see whether the marks change, and last brings the active view to
// this folder. Marks change ahead of a fill, so that the fill reads the records after the change.
void ScanResults::OnRightTreeWidgetItemShow(QTreeWidgetItem* item, int column)
{
    Q_UNUSED(column);
    if (!item) return;
    // A click that arrives while a fill processes events is undone; the
    // folder being filled stays the selected one.
    if (GlobalApp::ViewFilling) {
        item->setSelected(false);
        RestoreStoredState(item);
        // The shown id is kept unsigned while folder ids are signed. The cast brings a negative id
        // back: -1 is stored as 2^64 - 1 and reads as -1 again.
        const int64_t shown = int64_t(views_->ShownFolderId);
        for (QTreeWidgetItemIterator it(leftTree_); *it; ++it) {
            if (folderitem::Id(*it) != shown) continue;
            (*it)->setSelected(true);
            break;
        }
        return;
    }
    // A click on the box alone leaves the selection where it was: the folder
    // whose contents the pane shows next is the highlighted one, and no view
    // keeps another folder's files under this folder's marks.
    if (leftTree_->currentItem() != item || !item->isSelected()) leftTree_->setCurrentItem(item);
    const int64_t id = folderitem::Id(item);
    views_->ShownFolderId = uint64_t(id);
    if (GlobalApp::WorkerRunning) {
        // No mark or view is touched while a worker runs; only the box is cleared.
        item->setCheckState(0, Qt::Unchecked);
        return;
    }
    if (GlobalApp::MediaPreviewRunning) {
        RestoreStoredState(item);
        return;
    }
    // A partly checked box shows what lies below it; a click on the folder
    // that leaves it so changes nothing.
    const Qt::CheckState boxState = item->checkState(0);
    // With a stored state of 1, a box now unchecked is a change, while a box still checked means
    // that only the folder's name was clicked. A partly checked box never counts as a change,
    // whatever is stored.
    const bool changed = boxState != Qt::PartiallyChecked && !folderitem::StoredStateIs(item, boxState);
    // Kept as a lambda because both branches below need it at their own point: before the view is
    // filled, but in the icon and column views after the search for the entries already shown. The
    // recount comes after the new state is applied, so that it counts the new marks.
    auto handleChange = [&] {
        marks_->PublishedFolders = 0;
        marks_->PublishedFiles = 0;
        marks_->PublishedBytes = 0;
        recoverButton_->setEnabled(true);
        toolBar_->RunButton()->setEnabled(true);
        markedSummary_->clear();
        marks_->ApplyFolderCheckState(item);
        marks_->RecountCheckedItems();
    };
    if (views_->IconsActive() || views_->ColumnsActive()) {
        // Finds out whether the list already holds the contents of a selected folder: one entry
        // whose parent id is that folder's id is enough. An empty list gives false, so the folder
        // is filled.
        bool shown = false;
        for (int i = 0; i < ListView()->count() && !shown; ++i) {
            auto* entry = dynamic_cast<ImageItem*>(ListView()->item(i));
            if (!entry) continue;
            for (QTreeWidgetItemIterator it(leftTree_); *it && !shown; ++it)
                shown = (*it)->isSelected() && folderitem::Id(*it) == entry->GetParentId();
        }
        if (changed) handleChange();
        if (shown) {
            if (changed) {
                // The list is not filled again here, so its boxes have to be set in place. The
                // stored state is read only after handleChange, to pass on the state the folder
                // ended with.
                const uint stored = folderitem::StoredState(item);
                marks_->SetListItemsCheckState(stored == 1 ? kChecked : stored == 2 ? kPartlyChecked : kUnchecked);
            }
        } else {
            views_->CurrentFolderItem = item;
            views_->Icons().ShowRightThumbAndListWidgetItem(item);
        }
    } else {
        views_->CurrentFolderItem = item;
        if (changed) handleChange();
        // The mode tag decides which filler the details view uses. The cover flow has one filler
        // for every tag.
        const int tag = folderitem::ModeTag(item);
        if (tag == 2) {
            if (views_->DetailsActive()) {
                views_->Details().ShowFileListFolder(item);
            } else {
                preview_->ClickToPreviewLabel()->hide();
                views_->CoverFlow().ShowCoverFlowWidgetItem(item);
            }
        } else if (tag == 3) {
            if (views_->DetailsActive()) {
                views_->Details().ShowFilteredRightTreeItems(id);
            } else if (views_->CoverFlowActive()) {
                preview_->ClickToPreviewLabel()->hide();
                views_->CoverFlow().ShowCoverFlowWidgetItem(item);
            }
        } else if (views_->DetailsActive()) {
            views_->Details().ShowRightTreeWidgetItem(item);
        } else {
            preview_->ClickToPreviewLabel()->hide();
            views_->CoverFlow().ShowCoverFlowWidgetItem(item);
        }
    }
    if (changed) {
        // Only a real change stores the check states. Otherwise the summary is rewritten just when
        // copying the totals reports true.
        PublishMarkedTotals();
    } else if (marks_->CopyMarkedTotals()) {
        MarkedSummaryText();
    }
}

// Clears the marks of the records alone; no box in the tree or the views is changed here. The
// total only sizes the progress bar, and without a form the records are cleared with no progress
// shown.
void ScanResults::OnUncheckAllSelectedItems(ulong total)
{
    Ui::SavingProgressDlg* form = saving_->ProgressDialog()->Form();
    if (form) {
        form->prgMsg3->setText(tr("Updating list..."));
        form->prgBarTemp->reset();
        // The bar counts items; any total fits its int range.
        form->prgBarTemp->setMaximum(int(std::min<ulong>(total, ulong(INT32_MAX))));
    }
    // After a save every item of every list mode is unmarked. Done here, on
    // the GUI thread, which alone changes records once they are added.
    ulong i = 0;
    store_->ForEachChildEntry([&](FoundFileInfo* f) {
        // Sets the bar for the first 11 items and then for every 2048th, so 100,000 items cost 59
        // updates instead of 100,000.
        if (form && (i < 11 || i % 2048 == 0)) form->prgBarTemp->setValue(int(std::min<ulong>(i, ulong(INT32_MAX))));
        f->NormalListCheck = f->FileListCheck = f->FilteredListCheck = kUnchecked;
        f->MarkedInMode = 0;
        ++i;
    });
}

// ---- Details and icon/list views ----

void ScanResults::CheckedRightTreeWidgetItem(QTreeWidgetItem* row, int column)
{
    if (row) {
        const int prev = detailsrow::State(row);
        const Qt::CheckState state = row->checkState(0);
        // The handler also runs when nothing was toggled, so the box is compared with the state
        // kept in the row. Kept 1 and still checked is no change; kept 2 and now checked is one. A
        // box that is partly checked now never counts.
        const bool real = (state == Qt::Checked && prev != 1) || (state == Qt::Unchecked && prev != 0);
        if (real) {
            EnableRecover();
            if (column == 0) {
                const QString kind = detailsrow::Kind(row);
                const bool checked = state == Qt::Checked;
                // The kind is a translated text, so it is searched for the same translated words.
                // Searching inside it also catches "Deleted File" and "Deleted Folder".
                const bool isFile = kind.contains(tr("File"));
                const bool isFolder = kind.contains(tr("Folder"));
                if (isFile) {
                    marks_->SetFileCheckCode(detailsrow::Id(row), checked ? kChecked : kUnchecked);
                    detailsrow::SetState(row, checked ? Qt::Checked : Qt::Unchecked);
                }
                // The folder of this row, or the folder that holds this file.
                QTreeWidgetItem* folder = nullptr;
                if (isFolder) folder = TreeItemForId(detailsrow::Id(row));
                else if (isFile) folder = TreeItemForId(detailsrow::ParentId(row));
                // A folder row passes its state down through the folder's item in the tree. If the
                // tree has no such item, the folder steps are skipped.
                if (folder && isFolder) {
                    detailsrow::SetState(row, checked ? Qt::Checked : Qt::Unchecked);
                    folder->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
                    marks_->ApplyFolderCheckState(folder);
                } else if (folder) {
                    // The state of the file's folder is worked out from the boxes of all rows in
                    // the view, the clicked one already with its new state. Of three unchecked
                    // rows, checking one makes the folder partly checked, and checking all three
                    // makes it checked. Unchecking the last marked one makes it unchecked.
                    bool allChecked = true, anyMarked = false;
                    QTreeWidgetItemIterator it(DetailsView());
                    for (; *it; ++it) {
                        const Qt::CheckState s = (*it)->checkState(0);
                        allChecked = allChecked && s == Qt::Checked;
                        anyMarked = anyMarked || s != Qt::Unchecked;
                    }
                    const Qt::CheckState next = checked ? (allChecked ? Qt::Checked : Qt::PartiallyChecked)
                                                        : (anyMarked ? Qt::PartiallyChecked : Qt::Unchecked);
                    folder->setCheckState(0, next);
                    // The box, the stored state and the record's code change together. If the
                    // stored state lagged behind, the next click on the folder's name would look
                    // like a change of its box.
                    folderitem::SetStoredState(folder, next);
                    marks_->SetItemCheckCode(folderitem::Id(folder), CheckMarks::CodeOfState(next));
                    // The parents are refreshed only once the folder itself has its new state.
                    marks_->RefreshParentCheckState(folder);
                }
                marks_->RecountCheckedItems();
            }
        }
    }
    // Reached for a null row and for an unchanged box too, so the totals and states are published
    // on every call.
    PublishMarkedTotals();
}

void ScanResults::ListItemSelectionChanged(QListWidgetItem* listItem)
{
    auto* item = dynamic_cast<ImageItem*>(listItem);
    if (!item) return;
    const int prev = item->LastCheckState;
    // A click during a fill or a preview is undone from the state the entry remembers. A running
    // worker does not stop the handler here, unlike in the folder tree.
    if (GlobalApp::ViewFilling || GlobalApp::MediaPreviewRunning) {
        if (prev == 1) item->setCheckState(Qt::Checked);
        else if (prev == 2) item->setCheckState(Qt::PartiallyChecked);
        else if (prev == 0) item->setCheckState(Qt::Unchecked);
        return;
    }
    const Qt::CheckState state = item->checkState();
    if ((state == Qt::Checked && prev != 1) || (state == Qt::Unchecked && prev != 0)) {
        const bool checked = state == Qt::Checked;
        // Remembered before the marks change, so that another call with the same box finds nothing
        // to do.
        item->LastCheckState = checked ? 1 : 0;
        // Only files get their code here; a folder entry is handled by PropagateListItemCheck.
        // That method returns at once while a worker runs, so this code is then the only mark that
        // changes.
        if (FoundFileInfo* f = store_->Item(item->GetItemId()); f && IsFile(f))
            marks_->SetListedFileCode(f, checked ? kChecked : kUnchecked, GlobalApp::WorkerRunning);
        PropagateListItemCheck(item);
    }
    PublishMarkedTotals();
}

void ScanResults::PropagateListItemCheck(ImageItem* item)
{
    if (GlobalApp::WorkerRunning) return;
    const bool checked = item->checkState() == Qt::Checked;
    // An entry that stands for a folder of the tree hands its state to that folder and to what
    // lies below it.
    if (QTreeWidgetItem* folder = TreeItemForId(item->GetItemId())) {
        item->LastCheckState = checked ? 1 : 0;
        folder->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
        marks_->ApplyFolderCheckState(folder);
    }
    if (item->GetAttributes() & kAttrFile) {
        item->LastCheckState = checked ? 1 : 0;
        marks_->SetFileCheckCode(item->GetItemId(), checked ? kChecked : kUnchecked);
    }
    // The folder whose contents the view shows.
    if (ListView()->count() > 0) {
        // One entry that differs from the new state is enough to make the shown folder partly
        // checked, so the search stops at the first. A partly checked entry differs in both
        // directions. With one of five entries just checked, an unchecked one is found and the
        // folder becomes partly checked.
        ImageItem* odd = nullptr;
        for (int i = 0; i < ListView()->count() && !odd; ++i) {
            auto* other = dynamic_cast<ImageItem*>(ListView()->item(i));
            if (!other) continue;
            const Qt::CheckState s = other->checkState();
            if (checked ? s != Qt::Checked : s != Qt::Unchecked) odd = other;
        }
        auto* first = dynamic_cast<ImageItem*>(ListView()->item(0));
        // The entry serves only to give the parent id, so without a differing one the first will
        // do. In an empty list there is no parent to update.
        ImageItem* basis = odd ? odd : first;
        if (basis) {
            if (QTreeWidgetItem* shown = TreeItemForId(basis->GetParentId())) {
                const Qt::CheckState next = odd ? Qt::PartiallyChecked : checked ? Qt::Checked : Qt::Unchecked;
                shown->setCheckState(0, next);
                marks_->SetItemCheckCode(folderitem::Id(shown), CheckMarks::CodeOfState(next));
                marks_->RefreshParentCheckState(shown);
            }
        }
    }
    marks_->RecountCheckedItems();
}

// ---- Space in the views ----

// Space toggles the box of the view's current item, which need not be
// selected (focus gives a view a current row without selecting it): that
// item is the one handled, as a click on its box would be.

void ScanResults::ClickSelectedFolderItem()
{
    QTreeWidgetItem* item = leftTree_->currentItem();
    for (QTreeWidgetItemIterator it(leftTree_); *it && !item; ++it)
        if ((*it)->isSelected()) item = *it;
    // The handler does not toggle the box. It acts on a box that already differs from its stored
    // state, so the toggle has to come first. The same holds for the two methods below.
    if (item) OnRightTreeWidgetItemShow(item, 0);
}

void ScanResults::ClickSelectedDetailsItem()
{
    QTreeWidgetItem* row = DetailsView()->currentItem();
    for (QTreeWidgetItemIterator it(DetailsView()); *it && !row; ++it)
        if ((*it)->isSelected()) row = *it;
    // Column 0 is needed here: with another column the handler would leave the marks unchanged.
    if (row) CheckedRightTreeWidgetItem(row, 0);
}

void ScanResults::ClickSelectedListItem()
{
    QListWidgetItem* item = ListView()->currentItem();
    for (int i = 0; i < ListView()->count() && !item; ++i)
        if (ListView()->item(i)->isSelected()) item = ListView()->item(i);
    if (item) ListItemSelectionChanged(item);
}
