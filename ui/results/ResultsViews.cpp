#include "ui/results/ResultsViews.h"
#include "ui/results/RowColumns.h"

#include "app/shared/GlobalApp.h"
#include "preview/Browser.h"
#include "ui/results/ResultWidgets.h"
#include "ui/results/ResultsColumnView.h"
#include "ui/results/ResultsCoverFlowView.h"
#include "ui/results/ResultsDetailsView.h"
#include "ui/results/ResultsIconView.h"
#include "ui/results/ScanResults.h"

#include <QLabel>
#include <QPushButton>
#include <QTreeWidgetItemIterator>

#include <initializer_list>

ResultsViews::ResultsViews(ScanSession& session, ScanResults& window)
    : window_(window),
      details_(std::make_unique<ResultsDetailsView>(session, window, *this)),
      icons_(std::make_unique<ResultsIconView>(session, window, *this)),
      columns_(std::make_unique<ResultsColumnView>(window, *this)),
      coverFlow_(std::make_unique<ResultsCoverFlowView>(session, window, *this))
{
}

ResultsViews::~ResultsViews() = default;

void ResultsViews::Connect()
{
    ResultsToolBar& bar = window_.ToolBar();
    connect(bar.IconViewButton(), &QPushButton::clicked, icons_.get(), &ResultsIconView::OnThumbViewClicked);
    connect(bar.DetailsViewButton(), &QPushButton::clicked, details_.get(), &ResultsDetailsView::OnDetailsViewClicked);
    connect(bar.ColumnViewButton(), &QPushButton::clicked, columns_.get(), &ResultsColumnView::OnColumnViewClicked);
    connect(bar.CoverFlowViewButton(), &QPushButton::clicked, coverFlow_.get(),
            &ResultsCoverFlowView::OnCoverFlowViewClicked);
    details_->Connect();
    icons_->Connect();
    coverFlow_->Connect();
}

// ---- Shared steps of the view buttons and the fillers ----

bool ResultsViews::SwitchView(View view)
{
    // The view stays while a worker, a preview or a fill runs, and when the
    // pane shows a folder of the tree in this view already.
    if (GlobalApp::WorkerRunning || GlobalApp::MediaPreviewRunning || GlobalApp::ViewFilling ||
        (active_ == view && window_.TreeItemForId(int64_t(ShownFolderId)))) {
        CheckActiveViewButton();
        return false;
    }
    window_.StopMovieView();
    active_ = view;
    CheckActiveViewButton();
    return true;
}

void ResultsViews::CheckActiveViewButton()
{
    ResultsToolBar& bar = window_.ToolBar();
    QPushButton* active = active_ == View::Details  ? bar.DetailsViewButton()
                        : active_ == View::Column   ? bar.ColumnViewButton()
                        : active_ == View::CoverFlow ? bar.CoverFlowViewButton()
                                                     : bar.IconViewButton();
    for (QPushButton* b : bar.ViewButtons())
        b->setChecked(b == active);
}

void ResultsViews::SetViewButtonsEnabled(bool on)
{
    for (QPushButton* b : window_.ToolBar().ViewButtons())
        b->setEnabled(on);
}

void ResultsViews::EnableBackAndRecoverUnlessBusy()
{
    // A list switch can fill the pane during a save; Back would then free
    // the store under the saver.
    if (GlobalApp::WorkerRunning) return;
    window_.ToolBar().BackButton()->setEnabled(true);
    window_.ToolBar().RunButton()->setEnabled(true);
    window_.RecoverButton()->setEnabled(true);
}

QTreeWidgetItem* ResultsViews::SelectTreeFolder(int64_t id)
{
    for (QTreeWidgetItemIterator it(window_.LeftTree()); *it; ++it) {
        if (folderitem::Id(*it) != id) continue;
        window_.LeftTree()->clearSelection();
        (*it)->setSelected(true);
        CurrentFolderItem = *it;
        return *it;
    }
    return nullptr;
}

QTreeWidgetItem* ResultsViews::FolderToShow(bool keepSelected) const
{
    for (QTreeWidgetItemIterator it(window_.LeftTree()); *it; ++it)
        if ((*it)->isSelected()) return *it;
    QTreeWidgetItem* first = window_.LeftTree()->topLevelItem(0);
    if (first && !keepSelected) {
        first->setSelected(true);
        first->setSelected(false);
    } else if (first) {
        first->setSelected(true);
    }
    return first;
}

bool ResultsViews::ListedInMode(const FoundFileInfo& f, uint level) const
{
    switch (window_.ListModes().Mode) {
    case 1: return f.Id != 0 || f.ParentId != 0;
    // The file list: a folder of level 0, 1, 2 lists the items of kind 1, 2, 3.
    case 2: return (f.FileListId != 0 || f.FileListParentId != 0) && level <= 2 && f.FileListState == level + 1;
    case 3: return f.MatchesFilter && (f.Id != 0 || f.ParentId != 0);
    default: return false;
    }
}

// ---- The views' side of the list modes ----

void ResultsViews::ArrangeRightPane(bool folderSelected, bool normalSwitch)
{
    auto hide = [](std::initializer_list<QWidget*> ws) {
        for (QWidget* w : ws) w->hide();
    };
    auto show = [](std::initializer_list<QWidget*> ws) {
        for (QWidget* w : ws) w->show();
    };
    if (DetailsActive()) {
        if (!folderSelected && !normalSwitch) return;
        hide({window_.ClickToPreviewPicture(), window_.ListPlaceholder()});
        icons_->Widget()->clear();
        icons_->Widget()->hide();
        coverFlow_->Widget()->clear();
        coverFlow_->Widget()->hide();
        show({window_.PreviewFrame(), window_.PreviewPicture(), details_->Widget()});
    } else if (IconsActive()) {
        if (folderSelected) {
            hide({window_.ClickToPreviewPicture(), window_.PreviewFrame(), details_->Widget(),
                  window_.PreviewPicture(), window_.AudioPicture(), window_.MediaArea()});
            coverFlow_->Widget()->clear();
            coverFlow_->Widget()->hide();
            icons_->Widget()->show();
        } else {
            hide({window_.ClickToPreviewPicture(), window_.PreviewPicture(), window_.PreviewFrame()});
            if (normalSwitch) window_.MediaArea()->hide();
        }
    } else if (ColumnsActive()) {
        if (folderSelected) {
            hide({window_.ClickToPreviewPicture(), details_->Widget(), window_.AudioPicture(), window_.MediaArea()});
            coverFlow_->Widget()->clear();
            coverFlow_->Widget()->hide();
        } else {
            hide({window_.ClickToPreviewPicture(), window_.MediaArea()});
        }
        show({window_.PreviewFrame(), window_.PreviewPicture(), icons_->Widget()});
    } else if (CoverFlowActive()) {
        hide({window_.PreviewFrame(), window_.PreviewPicture()});
        icons_->Widget()->clear();
        icons_->Widget()->hide();
        show({details_->Widget(), coverFlow_->Widget(), coverFlow_->Caption()});
    }
}

void ResultsViews::FillFromFirstItem(int mode)
{
    QTreeWidgetItem* first = window_.LeftTree()->topLevelItem(0);
    if (!first) return;
    const int64_t id = folderitem::Id(first);
    if (mode == 3) {
        if (CoverFlowActive()) coverFlow_->ShowCoverFlowWidgetItem(first);
        else if (DetailsActive()) details_->ShowFilteredRightTreeItems(id);
        else if (IconsActive() || ColumnsActive()) icons_->ShowRightThumbAndListWidgetItem(first);
        first->setExpanded(true);
        return;
    }
    if (DetailsActive()) {
        if (mode == 1) {
            details_->ShowRightTreeWidgetItem(first);
        } else {
            details_->ShowFileListFolder(first);
        }
    } else if (CoverFlowActive()) {
        coverFlow_->ShowCoverFlowWidgetItem(first);
    } else if (IconsActive() || ColumnsActive()) {
        icons_->ShowRightThumbAndListWidgetItem(first);
    }
    if (mode == 1) first->setExpanded(true);
}

void ResultsViews::ClearFolderTreeAndViews()
{
    details_->Widget()->clear();
    window_.LeftTree()->clear();
    window_.MarkedSummaryLabel()->clear();
    icons_->Widget()->clear();
    coverFlow_->Widget()->clear();
    coverFlow_->Caption()->clear();
}

void ResultsViews::ShowNothingToPreview()
{
    window_.StopMovieView();
    window_.ClickToPreviewPicture()->hide();
    window_.ListPlaceholder()->hide();
    for (QLabel* l : {window_.PreviewPicture(), window_.AudioPicture(), window_.MediaArea()}) {
        l->clear();
        l->hide();
    }
    window_.PreviewPicture()->setPixmap(QPixmap(QStringLiteral(":/images/img_ClickToPreview.png")));
    window_.PreviewPicture()->show();
}
