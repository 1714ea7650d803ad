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
    if (listModeStrip_) listModeStrip_->setVisible(visible);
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
