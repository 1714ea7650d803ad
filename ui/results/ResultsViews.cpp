/*
 * Owns the four views of the right pane and ties them together on the shared ResultsViewState it
 * derives from. The constructor makes the views and publishes their widgets, and Connect() then
 * links the tool bar's buttons to them. When the list mode or folder changes, ArrangeRightPane
 * picks the visible widgets and FillFromFirstItem sends the tree's first item to the active view's
 * filler. Icon and column view share one list widget, and the cover flow keeps the details rows
 * beneath it, so clearing or hiding one widget can affect two views.
 */
#include "ui/results/ResultsViews.h"
#include "ui/results/RowColumns.h"

#include "preview/Browser.h"
#include "ui/results/ResultWidgets.h"
#include "ui/results/ResultsColumnView.h"
#include "ui/results/ResultsCoverFlowView.h"
#include "ui/results/ResultsDetailsView.h"
#include "ui/results/ResultsIconView.h"
#include "ui/results/ResultsPane.h"
#include "ui/results/ResultsToolBar.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <initializer_list>

// The column view and the cover flow take references to the details and icon views, so details_
// and icons_ must be declared ahead of them in the class. While the views are being constructed,
// the shared widget pointers are still null; they are set in the body.
ResultsViews::ResultsViews(ScanSession& session, ResultsPane& window)
    : ResultsViewState(window), window_(window), details_(std::make_unique<ResultsDetailsView>(session, window, *this)),
      icons_(std::make_unique<ResultsIconView>(session, window, *this)),
      columns_(std::make_unique<ResultsColumnView>(window, *this, *details_, *icons_)),
      coverFlow_(std::make_unique<ResultsCoverFlowView>(session, window, *this, *details_))
{
    DetailsWidget = details_->Widget();
    // Lets the icon list sort its items as the details rows are sorted. The source file system is
    // asked for at each call, not kept from construction.
    icons_->OrderItems = [this](QList<FoundFileInfo*>& items, int mode, uint level) {
        details_->OrderLikeRows(items, mode, level, window_.SourceFileSystem());
    };
    ListWidget = icons_->Widget();
    FlowWidget = coverFlow_->Widget();
    FlowCaption = coverFlow_->Caption();
    // The column view selects the remembered entry at the end of the list's fill.
    icons_->ColumnFillEnded = [this](qint64 folderId) { columns_->EndColumnFill(folderId); };
}

// Defined here, where the view classes are complete, as unique_ptr needs that to delete them.
ResultsViews::~ResultsViews() = default;

// To be called once: Qt does not merge repeated connections, so a second call would run each
// view's click slot twice.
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
        // With neither flag set the pane stays as it is, including the contents of the other
        // views.
        if (!folderSelected && !normalSwitch) return;
        hide({window_.ClickToPreviewPicture(), window_.ListPlaceholder()});
        icons_->Widget()->clear();
        icons_->Widget()->hide();
        coverFlow_->Widget()->clear();
        coverFlow_->Widget()->hide();
        show({window_.PreviewFrame(), window_.PreviewPicture(), details_->Widget()});
    } else if (IconsActive()) {
        if (folderSelected) {
            hide({window_.ClickToPreviewPicture(), window_.PreviewFrame(), details_->Widget(), window_.PreviewPicture(),
                  window_.AudioPicture(), window_.MediaArea()});
            coverFlow_->Widget()->clear();
            coverFlow_->Widget()->hide();
            icons_->Widget()->show();
        } else {
            // Without a folder selection the details, list and cover flow widgets keep their
            // visibility; only preview parts are hidden.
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
        // The column view shows its entries in the icon view's list widget, next to the preview.
        show({window_.PreviewFrame(), window_.PreviewPicture(), icons_->Widget()});
    } else if (CoverFlowActive()) {
        // Both flags are ignored here. The details rows are shown, not cleared, because the slides
        // are shown over them.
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
    // Mode 3 lists what matches the filter. The details view takes the folder's id here, while the
    // other fillers take the tree item.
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
    // Only the folder tree of mode 1 is expanded; the file list of mode 2 keeps its first item as
    // it was.
    if (mode == 1) first->setExpanded(true);
}

void ResultsViews::ClearFolderTreeAndViews()
{
    details_->Widget()->clear();
    // Clearing the tree deletes its items, so an item pointer taken earlier must not be used
    // afterwards.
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
    // Must follow the loop, which clears and hides this same label; set earlier, the picture would
    // be lost.
    window_.PreviewPicture()->setPixmap(QPixmap(QStringLiteral(":/images/img_ClickToPreview.png")));
    window_.PreviewPicture()->show();
}
