/*
 * Fills a strip of slides and the details view's rows from one folder in a single pass, then keeps
 * the two in step. Slides and rows are matched by item id, not by position, and the shared view
 * state remembers the chosen id across views. The view button and a double-click on a folder row
 * both end in the same fill. That fill runs events while it works, so it raises the ViewFilling
 * flag and holds the buttons until its last step.
 */
#include "ui/results/ResultsCoverFlowView.h"

#include "app/shared/GlobalApp.h"
#include "preview/Browser.h"
#include "ui/results/CheckMarks.h"
#include "ui/results/ResultWidgets.h"
#include "ui/results/ResultsDetailsView.h"
#include "ui/results/ResultsLook.h"
#include "ui/results/RowColumns.h"
#include "ui/results/ResultsPane.h"
#include "ui/results/ResultsToolBar.h"
#include "ui/results/ResultsViewState.h"
#include "session/ScanSession.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <climits>

ResultsCoverFlowView::ResultsCoverFlowView(ScanSession& session, ResultsPane& window, ResultsViewState& views,
                                           ResultsDetailsView& details)
    : session_(session), window_(window), views_(views), details_(details)
{
    flow_ = new Browser(&window_.PaneWindow());
    flow_->setFocusPolicy(Qt::StrongFocus);
    flow_->setGeometry(0, 253, 200, 500);
    flow_->setMinimumSize(500, 200);
    caption_ = new QLabel(flow_);
    QPalette captionPalette = caption_->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        captionPalette.setColor(group, QPalette::WindowText,
                                group == QPalette::Disabled ? QColor(69, 69, 69) : QColor(Qt::white));
        // Alpha 0 keeps the caption's background transparent, so the slides show behind its text.
        captionPalette.setColor(group, QPalette::Base, QColor(255, 255, 255, 0));
        captionPalette.setColor(group, QPalette::Window, QColor(255, 255, 255, 0));
    }
    caption_->setPalette(captionPalette);
    caption_->setFont(resultslook::PanelFont(11));
    caption_->show();
    flow_->setSlideSize(QSize(120, 100));
    flow_->setCenterIndex(flow_->slideCount() / 2);
    flow_->setBackgroundColor(Qt::black);
    flow_->hide();
}

// These are not unique connections: a second call would make each slot run twice per signal.
void ResultsCoverFlowView::Connect()
{
    // Direct: the details view follows inside the cover flow's own handling.
    connect(flow_, qOverload<ulong>(&Browser::showSlide), this, &ResultsCoverFlowView::PressedSlideIndex,
            Qt::DirectConnection);
    QTreeWidget* rows = details_.Widget();
    connect(rows, &QTreeWidget::currentItemChanged, this, &ResultsCoverFlowView::SelectFlowViewSlide);
    connect(rows, &QTreeWidget::itemDoubleClicked, this, &ResultsCoverFlowView::OpenFolderContents);
}

QImage ResultsCoverFlowView::SlidePicture(const FoundFileInfo& f)
{
    // Until slides get their item's picture, each shows its type icon.
    QString name = f.Name;
    const QIcon icon =
        f.IsFolder() ? window_.FolderIcon() : window_.IconForItem(name, f.Attributes, f.IsDeleted != 0, f.Group);
    // Items whose icons have the same cache key share one converted image. Null icons share the
    // key -1 and an empty image.
    const qint64 key = icon.isNull() ? -1 : icon.cacheKey();
    auto made = slidePictures_.constFind(key);
    if (made == slidePictures_.cend())
        made = slidePictures_.insert(key, icon.isNull() ? QImage() : icon.pixmap(flow_->slideSize()).toImage());
    return *made;
}

// Each listed child gives one row and one slide under the same id. A null folder leaves the
// current contents in place.
void ResultsCoverFlowView::ShowCoverFlowWidgetItem(QTreeWidgetItem* folder)
{
    if (!folder) return;
    caption_->clear();
    flow_->clear();
    slidePictures_.clear();
    details_.Widget()->setIconSize(QSize(16, 16));
    // Stays set until FinishFill. Meanwhile OpenFolderContents refuses double-clicks that arrive
    // through processEvents below.
    GlobalApp::ViewFilling = true;
    const int64_t folderId = folderitem::Id(folder);
    views_.ShownFolderId = uint64_t(folderId);
    views_.SetViewButtonsEnabled(false);
    // The child list holds pointers to the store's records, and Back would free them while events
    // run in the loop.
    window_.ToolBar().BackButton()->setEnabled(false);
    details_.BeginDetailsRows();
    const Qt::CheckState folderState = folder->checkState(0);
    const uint level = folderitem::Level(folder);
    const int mode = window_.ListMode();
    const uint8_t fs = window_.SourceFileSystem();
    // In the order of the details view's rows, which the slides follow.
    QList<FoundFileInfo*> children = window_.ChildrenInMode(folderId);
    // Sorts by the header's current column. EndDetailsRows leaves sorting off while the cover flow
    // is active, so the rows keep this order beside the slides.
    details_.OrderLikeRows(children, mode, level, fs);
    QProgressBar* bar = window_.ToolBar().ThumbProgressBar();
    bar->show();
    bar->reset();
    bar->setMaximum(int(std::min<qsizetype>(children.size(), INT_MAX)));

    // Rows join the view in batches that at least double it: each insertion
    // makes the view lay out all its rows again at the next turn of the
    // event loop.
    QList<QTreeWidgetItem*> pending;
    auto flush = [&] {
        details_.Widget()->addTopLevelItems(pending);
        pending.clear();
    };
    for (qsizetype i = 0; i < children.size(); ++i) {
        FoundFileInfo* f = children.at(i);
        if (!f || !views_.ListedInMode(*f, level)) continue;
        if (i % 20 == 0 || i == 1) {
            // With every child listed, the view grows to 1 row at i = 1, 20 at i = 20 and 40 at i
            // = 40. At i = 60 only 20 rows wait against 40, so they are held until i = 80, which
            // makes 80.
            if (pending.size() >= details_.Widget()->topLevelItemCount()) flush();
            bar->setValue(int(std::min<qsizetype>(i, INT_MAX)));
            QCoreApplication::processEvents();
        }
        const QString name = details_.RowNameInMode(*f, mode, level);
        // The file list's categories and type folders get the details view's folder rows.
        const bool listFolder = mode == 2 && level < 2;
        // In the file list, level 0 shows categories and level 1 type folders; from level 2 on the
        // children are files and get ordinary rows.
        QTreeWidgetItem* row = listFolder
                                   ? details_.MakeFolderRow(name, f->FileListId, folderId, f->FileListCheck, true)
                                   : details_.MakeDetailsRow(*f, name, mode, fs);
        uint8_t* byte = &CheckMarks::CodeInMode(*f, mode);
        // A fully checked or unchecked folder passes its state to each listed child: the check
        // box, the row's state column and the record's own code for this mode. A partly checked
        // folder leaves the children's own states alone.
        if (folderState == Qt::Checked) {
            row->setCheckState(0, Qt::Checked);
            detailsrow::SetState(row, Qt::Checked);
            *byte = kChecked;
        } else if (folderState == Qt::Unchecked) {
            row->setCheckState(0, Qt::Unchecked);
            detailsrow::SetState(row, Qt::Unchecked);
            *byte = kUnchecked;
        }
        pending.append(row);
        // The slide carries the whole 64-bit id, so it meets its row again.
        const int64_t id = mode == 2 ? f->FileListId : f->Id;
        flow_->addSlide(SlidePicture(*f), ulong(id), name);
    }
    // Adds the rows still waiting since the last batch, before the selection below searches the
    // view.
    flush();
    bar->hide();
    details_.EndDetailsRows();
    flow_->setCenterIndex(0);
    flow_->showSlide(0);
    const ulong remembered = ulong(views_.SelectedFileId);
    // If no slide has the remembered id, for instance after a change of folder, the strip stays at
    // its first slide.
    for (int i = 0; i < flow_->slideCount(); ++i) {
        if (flow_->slideId(i) != remembered) continue;
        flow_->showSlide(i);
        caption_->setText(flow_->slideTitle(i));
        break;
    }
    for (QTreeWidgetItemIterator it(details_.Widget()); *it; ++it) {
        if (detailsrow::Id(*it) != int64_t(remembered)) continue;
        (*it)->setSelected(true);
        views_.SelectedFileId = remembered;
        details_.Widget()->scrollToItem(*it);
        break;
    }
    // Comes last because it enables the view buttons again and clears ViewFilling, which lets
    // another fill start.
    details_.FinishFill();
}

void ResultsCoverFlowView::OnCoverFlowViewClicked()
{
    // The switch precedes the fill because EndDetailsRows asks which view is active to decide
    // about sorting.
    if (!views_.SwitchView(ResultsViewState::View::CoverFlow)) return;
    window_.ToolBar().SetZoomVisible(false);
    views_.ListWidget->clear();
    views_.ListWidget->hide();
    window_.PreviewFrame()->hide();
    window_.PreviewPicture()->hide();
    details_.Widget()->show();
    flow_->show();
    caption_->show();
    // With no folders there is nothing to fill, but the cover flow's widgets are already showing.
    if (window_.LeftTree()->topLevelItemCount() == 0) return;
    views_.CurrentFolderItem = nullptr;
    for (QTreeWidgetItemIterator it(window_.LeftTree()); *it; ++it) {
        if (!(*it)->isSelected()) continue;
        views_.CurrentFolderItem = *it;
        break;
    }
    // Selected again, the first row becomes the remembered selection.
    if (QTreeWidgetItem* first = details_.Widget()->topLevelItem(0)) {
        // Selecting a row that is already selected signals no change in Qt, so it is deselected
        // first. The rows here are still those from before the switch; the fill below replaces
        // them.
        first->setSelected(false);
        first->setSelected(true);
    }
    if (!views_.CurrentFolderItem) {
        // The tree is known to have a top-level item here, since an empty one returned above.
        views_.CurrentFolderItem = window_.LeftTree()->topLevelItem(0);
        views_.CurrentFolderItem->setSelected(true);
    }
    window_.ClickToPreviewPicture()->hide();
    ShowCoverFlowWidgetItem(views_.CurrentFolderItem);
}

void ResultsCoverFlowView::OpenFolderContents(QTreeWidgetItem* row, int column)
{
    Q_UNUSED(column);
    // A double-click during a fill or a preview would start a second fill
    // inside the running one.
    if (!row || GlobalApp::WorkerRunning || GlobalApp::ViewFilling || GlobalApp::MediaPreviewRunning) return;
    // The test goes by the text of the kind column. In English both "File" and "Deleted File"
    // contain "File" and stop here, while "Folder" and "Deleted Folder" go on.
    if (detailsrow::Kind(row).contains(QCoreApplication::translate("ScanResults", "File"))) return;
    if (QTreeWidgetItem* folder = views_.SelectTreeFolder(detailsrow::Id(row))) ShowCoverFlowWidgetItem(folder);
}

// ---- One item selected in the slides and the rows ----

namespace {

// A details row's full 64-bit id (carved files take ids above 2^32), as the
// slides carry it.
ulong RowId(const QTreeWidgetItem* row) { return ulong(detailsrow::Id(row)); }

}  // namespace

// Carries a choice from the slides to the rows. The caption and the remembered id change only once
// a matching row is found; otherwise the rows are just left unselected. Selecting a row this way
// does not make it the current item, so SelectFlowViewSlide is not called back.
void ResultsCoverFlowView::PressedSlideIndex(ulong id)
{
    QString caption;
    details_.Widget()->clearSelection();
    for (int i = 0; i < flow_->slideCount(); ++i) {
        if (flow_->slideId(i) == id) {
            caption = flow_->slideTitle(i);
            break;
        }
    }
    for (QTreeWidgetItemIterator it(details_.Widget()); *it; ++it) {
        if (RowId(*it) != id) continue;
        views_.SelectedFileId = id;
        if (!caption.isEmpty()) caption_->setText(caption);
        (*it)->setSelected(true);
        details_.Widget()->scrollToItem(*it, QAbstractItemView::EnsureVisible);
        return;
    }
}

// Carries a change of the current row to the slides. The id is remembered here only if a slide has
// it, so with the slides cleared this does nothing.
void ResultsCoverFlowView::SelectFlowViewSlide(QTreeWidgetItem* current, QTreeWidgetItem*)
{
    if (!current) return;
    const ulong id = RowId(current);
    // The loop does not stop at a match: if two slides had the same id, the later one would end up
    // shown.
    for (int i = 0; i < flow_->slideCount(); ++i) {
        if (flow_->slideId(i) != id) continue;
        views_.SelectedFileId = id;
        flow_->showSlide(i);
        caption_->setText(flow_->slideTitle(i));
    }
}
