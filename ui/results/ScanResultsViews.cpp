// The results window's own slots of the information panel and
// the cover flow, and its key handling.

#include "ui/results/ScanResults.h"

#include "app/shared/GlobalApp.h"
#include "preview/Browser.h"
#include "ui/results/ResultWidgets.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidgetItemIterator>

// ---- Information panel and list-mode strip ----

void ScanResults::OnHideInfoClicked()
{
    smallInfoIcon_->show();
    smallInfoSpacer_->show();
    driveIconLabel_->hide();
    driveTextLabel_->hide();
    hideInfoButton_->hide();
    showInfoButton_->show();
}

void ScanResults::OnShowInfoClicked()
{
    smallInfoIcon_->hide();
    smallInfoSpacer_->hide();
    driveIconLabel_->show();
    driveTextLabel_->show();
    hideInfoButton_->show();
    showInfoButton_->hide();
}

void ScanResults::OnFileTypeVisible(bool visible)
{
    if (listModes_) listModes_->Strip()->setVisible(visible);
}

// ---- Details view and cover flow ----

namespace {

// Column 2 of a details row: the item's full 64-bit id (carved files take
// ids above 2^32); a text that is not a number reads as 0.
ulong RowId(const QTreeWidgetItem* row) { return row->text(2).toULong(); }

}  // namespace

void ScanResults::PressedSlideIndex(ulong id)
{
    QString caption;
    detailsView_->clearSelection();
    for (int i = 0; i < coverFlow_->slideCount(); ++i) {
        if (coverFlow_->slideId(i) == id) {
            caption = coverFlow_->slideTitle(i);
            break;
        }
    }
    for (QTreeWidgetItemIterator it(detailsView_); *it; ++it) {
        if (RowId(*it) != id) continue;
        GlobalApp::SelectedFileId = id;
        if (!caption.isEmpty()) coverFlowCaption_->setText(caption);
        (*it)->setSelected(true);
        detailsView_->scrollToItem(*it, QAbstractItemView::EnsureVisible);
        return;
    }
}

void ScanResults::SelectFlowViewSlide(QTreeWidgetItem* current, QTreeWidgetItem*)
{
    if (!current) return;
    const ulong id = RowId(current);
    for (int i = 0; i < coverFlow_->slideCount(); ++i) {
        if (coverFlow_->slideId(i) != id) continue;
        GlobalApp::SelectedFileId = id;
        coverFlow_->showSlide(i);
        coverFlowCaption_->setText(coverFlow_->slideTitle(i));
    }
}

void ScanResults::keyPressEvent(QKeyEvent* event)
{
    // Escape goes on to the parent. While a view fills or a preview is made,
    // keys go on as well, as the views themselves refuse them then: a step
    // of the cover flow would move the selection under the running fill.
    if (event->key() == Qt::Key_Escape || GlobalApp::ViewFilling || GlobalApp::MediaPreviewRunning) {
        event->ignore();
        return;
    }
    event->accept();
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        // One plain step of the cover flow; its showSlide(ulong) brings the
        // details view along.
        QKeyEvent step(QEvent::KeyPress, event->key(), Qt::NoModifier, QString(), false, 1);
        QCoreApplication::sendEvent(coverFlow_, &step);
        QCoreApplication::processEvents();
    }
}

void ScanResults::resizeEvent(QResizeEvent*) {}

// ---- The views' side of the list modes ----

void ScanResults::ArrangeRightPane(bool folderSelected, bool normalSwitch)
{
    auto hide = [](std::initializer_list<QWidget*> ws) {
        for (QWidget* w : ws) w->hide();
    };
    auto show = [](std::initializer_list<QWidget*> ws) {
        for (QWidget* w : ws) w->show();
    };
    if (GlobalApp::DetailsViewActive) {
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
        hide({previewFrame_, previewLabel_});
        listView_->clear();
        listView_->hide();
        show({detailsView_, coverFlow_, coverFlowCaption_});
    }
}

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
    if (mode == 1) first->setExpanded(true);
}

void ScanResults::ShowListTotals(const QString& text)
{
    // Every list mode shows its totals as the first fill does.
    totalsLabel_->setText(QStringLiteral("<html><body style=\"font-family:'Lucida Grande'; font-size:13pt;\">"
                                         "<p style=\"margin:0px;\"><span style=\"font-size:13pt; font-weight:600; "
                                         "color:#333333;\">%1</span></p></body></html>")
                              .arg(text.toHtmlEscaped()));
}

void ScanResults::ClearFolderTreeAndViews()
{
    detailsView_->clear();
    leftTree_->clear();
    markedSummary_->clear();
    listView_->clear();
    coverFlow_->clear();
    coverFlowCaption_->clear();
}

void ScanResults::ShowNothingToPreview()
{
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
