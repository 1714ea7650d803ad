// The results window's side of its views: their widgets for its other
// parts, the information panel's slots, and its key handling.

#include "ui/results/ScanResults.h"

#include "app/shared/GlobalApp.h"
#include "devices/DriveRecord.h"
#include "preview/Browser.h"
#include "ui/results/ResultWidgets.h"
#include "ui/results/ResultsCoverFlowView.h"
#include "ui/results/ResultsDetailsView.h"
#include "ui/results/ResultsIconView.h"
#include "ui/results/ResultsViews.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidgetItemIterator>

// ---- The views' widgets ----

MyRightTreeWidget* ScanResults::DetailsView() const { return views_->Details().Widget(); }
MyListWidget* ScanResults::ListView() const { return views_->Icons().Widget(); }
Browser* ScanResults::CoverFlow() const { return views_->CoverFlow().Widget(); }
QLabel* ScanResults::CoverFlowCaption() const { return views_->CoverFlow().Caption(); }

void ScanResults::ShowRootChild() { views_->Details().ShowRootChild(); }

void ScanResults::StopMovieView()
{
    // A movie left in the preview would play on over the new folder.
    RemoveMovieView();
}

int ScanResults::ListMode() const { return listModes_->Mode; }
void ScanResults::SetListMode(int mode) { listModes_->Mode = mode; }
QList<FoundFileInfo*> ScanResults::ChildrenInMode(int64_t folderId) const
{
    return listModes_->ChildrenInMode(folderId);
}
void ScanResults::SaveNormalList() { listModes_->SaveNormalList(); }
bool ScanResults::SaveNormalListSlice(int budgetMs) { return listModes_->SaveNormalListSlice(budgetMs); }
void ScanResults::ShowNormalMode() { listModes_->ShowNormalMode(); }

uint8_t ScanResults::SourceFileSystem() const { return session_.HasSource() ? session_.Drive().FileSystemType : 0; }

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
        QCoreApplication::sendEvent(CoverFlow(), &step);
        QCoreApplication::processEvents();
    }
}

void ScanResults::resizeEvent(QResizeEvent*) {}

void ScanResults::ShowListTotals(const QString& text)
{
    // Every list mode shows its totals as the first fill does.
    totalsLabel_->setText(QStringLiteral("<html><body style=\"font-family:'Lucida Grande'; font-size:13pt;\">"
                                         "<p style=\"margin:0px;\"><span style=\"font-size:13pt; font-weight:600; "
                                         "color:#333333;\">%1</span></p></body></html>")
                              .arg(text.toHtmlEscaped()));
}
