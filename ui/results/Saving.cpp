// The window's side of Recover: the views' Recover of their selection, the
// tool bar and the marks while a save runs and when it ends. The run itself,
// its dialog and the destination checks are ResultsSaving's.
#include "ui/results/ScanResults.h"

#include "ui/results/QSavingProgress.h"
#include "ui/results/ResultWidgets.h"
#include "ui/results/ResultsViews.h"
#include "ui/results/RowColumns.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace {

// Visits the items depth first, parents before their children, collapsed and hidden ones included.
// A null tree is skipped, so callers can pass a list mode's copy without testing it.
template <class F>
void ForEachTreeItem(QTreeWidget* tree, F&& f)
{
    if (!tree) return;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) f(*it);
}

}  // namespace

// ---- Start ----

void ScanResults::OnRecoverFilesOnRightClick()
{
    // The button's guard: a second start on a running saver would stop it.
    if (!saving_->MayStart()) return;
    // At most one of the two gets set: details and cover flow look in the details tree, icons and
    // columns in the list. The loops stop at the first selected item in display order, so with
    // rows 2 and 5 selected, row 2 is taken.
    QTreeWidgetItem* row = nullptr;
    QListWidgetItem* entry = nullptr;
    if (views_->DetailsActive() || views_->CoverFlowActive()) {
        for (QTreeWidgetItemIterator it(DetailsView()); *it && !row; ++it)
            if ((*it)->isSelected()) row = *it;
    } else if (views_->IconsActive() || views_->ColumnsActive()) {
        for (int i = 0; i < ListView()->count() && !entry; ++i)
            if (ListView()->item(i)->isSelected()) entry = ListView()->item(i);
    }
    if (!row && !entry) return;
    // The lambda refers to this method's locals, so it is good only until the method returns and
    // must not be kept for later.
    saving_->RecoverSelection([&] {
        if (row) {
            row->setCheckState(0, Qt::Checked);
            CheckedRightTreeWidgetItem(row, 0);
        } else {
            entry->setCheckState(Qt::Checked);
            ListItemSelectionChanged(entry);
        }
    });
}

// ---- End ----

void ScanResults::SetToolBarOptionsForSavings()
{
    marks_->ClearTotals();
    markedSummary_->clear();
    // Stored states are reset before UncheckAllItems touches the boxes: setCheckState emits
    // itemChanged at once, and a slot that compares box and stored state then finds both
    // unchecked. An item whose column was still empty gets "0" as well, so StoredStateIs matches
    // Unchecked for it from here on.
    for (QTreeWidget* tree : {static_cast<QTreeWidget*>(leftTree_), listModes_->NormalCopy(),
                              listModes_->FileListCopy(), listModes_->FilteredCopy()})
        ForEachTreeItem(tree, [](QTreeWidgetItem* i) { folderitem::SetStoredState(i, Qt::Unchecked); });
    ForEachTreeItem(DetailsView(), [](QTreeWidgetItem* i) { detailsrow::SetState(i, Qt::Unchecked); });
    for (int i = 0; i < ListView()->count(); ++i)
        if (auto* entry = dynamic_cast<ImageItem*>(ListView()->item(i))) entry->LastCheckState = 0;
    UncheckAllItems();
    EnableCommandButtons(true);
    // Undoes the disabling done by SetInitialToolBarSettings and the ProgressShown slot; the loops
    // in OnSavingWidgetHide bring back buttons, not these actions.
    for (QAction* a : toolBar_->MenuActions()) a->setEnabled(true);
    saving_->ProgressDialog()->hide();
}

void ScanResults::UncheckAllItems()
{
    for (QTreeWidget* tree : {static_cast<QTreeWidget*>(leftTree_), static_cast<QTreeWidget*>(DetailsView()),
                              listModes_->NormalCopy(), listModes_->FileListCopy(), listModes_->FilteredCopy()})
        ForEachTreeItem(tree, [](QTreeWidgetItem* i) {
            // An item without a check box also reads as Unchecked, and setting a state would give
            // it one; the test leaves such items alone and spares needless itemChanged signals.
            if (i->checkState(0) != Qt::Unchecked) i->setCheckState(0, Qt::Unchecked);
        });
    for (int i = 0; i < ListView()->count(); ++i) {
        QListWidgetItem* item = ListView()->item(i);
        // Reset before the box, so that a slot run by the change already sees the new last state.
        if (auto* entry = dynamic_cast<ImageItem*>(item)) entry->LastCheckState = 0;
        item->setCheckState(Qt::Unchecked);
    }
    markedSummary_->clear();
    if (QString* status = listModes_->StatusTextOf(listModes_->Mode)) status->clear();
}

void ScanResults::ConnectSavingThread()
{
    // OnUncheckAllSelectedItem is wired with the window's other signals.
    QSavingFilesThread& thread = saving_->Thread();
    connect(&thread, &QSavingFilesThread::initialToolBarOptionforSaving, this, &ScanResults::SetInitialToolBarSettings);
    connect(&thread, &QSavingFilesThread::HideSavingFilesWidget, this, &ScanResults::OnSavingWidgetHide);
    connect(&thread, &QSavingFilesThread::ToolBarOptionsForSaving, this, &ScanResults::SetToolBarOptionsForSavings);
    // After the marks were cleared: what could not be saved stays checked,
    // so that it can be saved elsewhere without marking it again.
    connect(&thread, &QSavingFilesThread::RunSummary, this, [this](const SavingSummary& summary) {
        // The failed ids belong to the list mode the save ran in. If the user has switched since,
        // say from mode 0 to 1, nothing is checked again.
        if (summary.FailedIds.isEmpty() || summary.ListMode != listModes_->Mode) return;
        marks_->KeepChecked(summary.FailedIds, DetailsView());
        // The totals were cleared with the marks, so they are published anew once the failed items
        // are checked again.
        PublishMarkedTotals();
    });
    // A second start would stop the running save.
    connect(saving_.get(), &ResultsSaving::ProgressShown, this, [this] {
        for (QAction* a : toolBar_->MenuActions()) a->setEnabled(false);
    });
}

// ---- During the run ----

void ScanResults::SetInitialToolBarSettings()
{
    EnableCommandButtons(false);
    for (QPushButton* b : toolBar_->ViewButtons()) b->setEnabled(false);
    for (QAction* a : toolBar_->MenuActions()) a->setEnabled(false);
}

void ScanResults::OnSavingWidgetHide()
{
    HideProgressPanel();
    for (QLabel* line : StatusLines()) line->clear();
    UncheckAllAfterSaving();
    for (QPushButton* b : {toolBar_->RunButton(), recoverButton_}) b->setEnabled(true);
    for (QPushButton* b : toolBar_->ViewButtons()) b->setEnabled(true);
}

// Clears the boxes on show and the store's marks. The list modes' copies and the stored last
// states are left to SetToolBarOptionsForSavings.
void ScanResults::UncheckAllAfterSaving()
{
    ForEachTreeItem(leftTree_, [](QTreeWidgetItem* i) { i->setData(0, Qt::CheckStateRole, Qt::Unchecked); });
    if (views_->IconsActive()) {
        for (int i = 0; i < ListView()->count(); ++i) ListView()->item(i)->setData(Qt::CheckStateRole, Qt::Unchecked);
    } else {
        ForEachTreeItem(DetailsView(), [](QTreeWidgetItem* i) { i->setData(0, Qt::CheckStateRole, Qt::Unchecked); });
    }
    // The store keeps its own mark for each entry, which clearing the widgets' boxes does not by
    // itself reset.
    store_->ForEachChildEntry([](FoundFileInfo* f) { f->NormalListCheck = kUnchecked; });
    toolBar_->RunButton()->setEnabled(true);
    recoverButton_->setEnabled(true);
}
