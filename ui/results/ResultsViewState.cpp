#include "ui/results/ResultsViewState.h"

#include "app/shared/GlobalApp.h"
#include "store/FoundFileInfo.h"
#include "ui/results/ResultsPane.h"
#include "ui/results/ResultsToolBar.h"
#include "ui/results/RowColumns.h"

#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

ResultsViewState::ResultsViewState(ResultsPane& pane) : pane_(pane) {}

// ---- Shared steps of the view buttons and the fillers ----

bool ResultsViewState::SwitchView(View view)
{
    // The view stays while a worker, a preview or a fill runs, and when the
    // pane shows a folder of the tree in this view already.
    if (GlobalApp::WorkerRunning || GlobalApp::MediaPreviewRunning || GlobalApp::ViewFilling ||
        (active_ == view && pane_.TreeItemForId(int64_t(ShownFolderId)))) {
        CheckActiveViewButton();
        return false;
    }
    pane_.StopMovieView();
    active_ = view;
    CheckActiveViewButton();
    return true;
}

void ResultsViewState::CheckActiveViewButton()
{
    ResultsToolBar& bar = pane_.ToolBar();
    QPushButton* active = active_ == View::Details     ? bar.DetailsViewButton()
                          : active_ == View::Column    ? bar.ColumnViewButton()
                          : active_ == View::CoverFlow ? bar.CoverFlowViewButton()
                                                       : bar.IconViewButton();
    for (QPushButton* b : bar.ViewButtons()) b->setChecked(b == active);
}

void ResultsViewState::SetViewButtonsEnabled(bool on)
{
    for (QPushButton* b : pane_.ToolBar().ViewButtons()) b->setEnabled(on);
}

void ResultsViewState::EnableBackAndRecoverUnlessBusy()
{
    // A list switch can fill the pane during a save; Back would then free
    // the store under the saver.
    if (GlobalApp::WorkerRunning) return;
    pane_.ToolBar().BackButton()->setEnabled(true);
    pane_.ToolBar().RunButton()->setEnabled(true);
    pane_.RecoverButton()->setEnabled(true);
}

QTreeWidgetItem* ResultsViewState::SelectTreeFolder(int64_t id)
{
    for (QTreeWidgetItemIterator it(pane_.LeftTree()); *it; ++it) {
        if (folderitem::Id(*it) != id) continue;
        pane_.LeftTree()->clearSelection();
        (*it)->setSelected(true);
        CurrentFolderItem = *it;
        return *it;
    }
    return nullptr;
}

QTreeWidgetItem* ResultsViewState::FolderToShow(bool keepSelected) const
{
    for (QTreeWidgetItemIterator it(pane_.LeftTree()); *it; ++it)
        if ((*it)->isSelected()) return *it;
    QTreeWidgetItem* first = pane_.LeftTree()->topLevelItem(0);
    if (first && !keepSelected) {
        first->setSelected(true);
        first->setSelected(false);
    } else if (first) {
        first->setSelected(true);
    }
    return first;
}

bool ResultsViewState::ListedInMode(const FoundFileInfo& f, uint level) const
{
    switch (pane_.ListMode()) {
    case 1: return f.Id != 0 || f.ParentId != 0;
    // The file list: a folder of level 0, 1, 2 lists the items of kind 1, 2, 3.
    case 2: return (f.FileListId != 0 || f.FileListParentId != 0) && level <= 2 && f.FileListState == level + 1;
    case 3: return f.MatchesFilter && (f.Id != 0 || f.ParentId != 0);
    default: return false;
    }
}
