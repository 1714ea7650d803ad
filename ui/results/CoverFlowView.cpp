// The cover-flow view: its filler (details rows and slides of one folder),
// its button, and the details view's double-click on a folder row.
#include "ui/results/ScanResults.h"

#include "app/shared/GlobalApp.h"
#include "devices/DriveRecord.h"
#include "preview/Browser.h"
#include "ui/results/ResultWidgets.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <climits>

namespace {

// Cuts a name at its first NUL and then to 255 units: a 300-unit name without a NUL keeps 255,
// while "a.jpg" followed by a NUL and leftovers keeps 5.
QString RowName(const QString& name)
{
    qsizetype n = name.indexOf(QChar(u'\0'));
    if (n < 0) n = name.size();
    return name.left(std::min<qsizetype>(n, 255));
}

}  // namespace

// Slides with the same icon share one picture, found by the icon's cache key, so a large folder
// converts each icon only once. A missing icon is kept under -1 as an empty image. Each fill
// empties the cache, so pictures are made anew at the current slide size.
QImage ScanResults::SlidePicture(const FoundFileInfo& f)
{
    // Until slides get their item's picture, each shows its type icon.
    QString name = f.Name;
    const QIcon icon = f.IsFolder() ? folderIcon_ : IconForItem(name, f.Attributes, f.IsDeleted != 0, f.Group);
    const qint64 key = icon.isNull() ? -1 : icon.cacheKey();
    auto made = slidePictures_.constFind(key);
    if (made == slidePictures_.cend())
        made = slidePictures_.insert(key, icon.isNull() ? QImage() : icon.pixmap(coverFlow_->slideSize()).toImage());
    return *made;
}

// Fills the details rows and the slides of one folder in a single pass over its children. Events
// run during the pass, so the flag and the disabled buttons have to be in place before it and are
// reset by FinishFill.
void ScanResults::ShowCoverFlowWidgetItem(QTreeWidgetItem* folder)
{
    if (!folder) return;
    coverFlowCaption_->clear();
    coverFlow_->clear();
    slidePictures_.clear();
    detailsView_->setIconSize(QSize(16, 16));
    // Set before any event can run: the click handlers test this flag and undo or refuse a click
    // that would start a second fill.
    GlobalApp::ViewFilling = true;
    const int64_t folderId = folder->text(1).toLongLong();
    GlobalApp::ShownFolderId = uint64_t(folderId);
    SetViewButtonsEnabled(false);
    // The loop holds record pointers while events run, and Back would free those records.
    toolBar_->BackButton()->setEnabled(false);
    BeginDetailsRows();
    // Read once before events run, so that all rows follow the same folder state.
    const Qt::CheckState folderState = folder->checkState(0);
    const uint level = folder->text(7).toUInt();
    const QList<FoundFileInfo*> children = listModes_->ChildrenInMode(folderId);
    QProgressBar* bar = toolBar_->ThumbProgressBar();
    bar->show();
    bar->reset();
    bar->setMaximum(int(std::min<qsizetype>(children.size(), INT_MAX)));

    const int mode = GlobalApp::ListMode;
    const uint8_t fs = SourceFileSystem();
    // Rows join the view in batches that at least double it: each insertion
    // makes the view lay out all its rows again at the next turn of the
    // event loop.
    QList<QTreeWidgetItem*> pending;
    auto flush = [&] {
        detailsView_->addTopLevelItems(pending);
        pending.clear();
    };
    for (qsizetype i = 0; i < children.size(); ++i) {
        FoundFileInfo* f = children.at(i);
        if (!f || !ListedInMode(*f, level)) continue;
        if (i % 20 == 0 || i == 1) {
            // With every child listed, the view grows to 1, 20, 40, 80 and 160 rows. At child 60
            // only 20 rows wait against 40 shown, so they stay back until child 80.
            if (pending.size() >= detailsView_->topLevelItemCount()) flush();
            bar->setValue(int(std::min<qsizetype>(i, INT_MAX)));
            QCoreApplication::processEvents();
        }
        const QString name = mode == 2 ? store_->TextById(f->FileListId) : RowName(f->Name);
        QTreeWidgetItem* row = MakeDetailsRow(*f, name, mode, fs);
        uint8_t* byte = mode == 2 ? &f->FileListCheck : mode == 3 ? &f->FilteredListCheck : &f->NormalListCheck;
        // A fully checked or unchecked folder overrides the child's own code in the current list
        // mode, and column 11 follows the box. Under a partly checked folder each row keeps the
        // state its record gave it.
        if (folderState == Qt::Checked) {
            row->setCheckState(0, Qt::Checked);
            row->setText(11, QStringLiteral("1"));
            *byte = kChecked;
        } else if (folderState == Qt::Unchecked) {
            row->setCheckState(0, Qt::Unchecked);
            row->setText(11, QStringLiteral("0"));
            *byte = kUnchecked;
        }
        pending.append(row);
        // The slide carries the whole 64-bit id, so it meets its row again.
        const int64_t id = mode == 2 ? f->FileListId : f->Id;
        coverFlow_->addSlide(SlidePicture(*f), ulong(id), f->Name);
    }
    // The rows still waiting have to join before the remembered one is looked for below.
    flush();
    bar->hide();
    EndDetailsRows();
    coverFlow_->setCenterIndex(0);
    coverFlow_->showSlide(0);
    // If the remembered item is not in this folder, the first slide stays in the centre and no row
    // is selected here.
    const ulong remembered = ulong(GlobalApp::SelectedFileId.load());
    for (int i = 0; i < coverFlow_->slideCount(); ++i) {
        if (coverFlow_->slideId(i) != remembered) continue;
        coverFlow_->showSlide(i);
        coverFlowCaption_->setText(coverFlow_->slideTitle(i));
        break;
    }
    for (QTreeWidgetItemIterator it(detailsView_); *it; ++it) {
        if ((*it)->text(2).toLongLong() != int64_t(remembered)) continue;
        (*it)->setSelected(true);
        GlobalApp::SelectedFileId = remembered;
        detailsView_->scrollToItem(*it);
        break;
    }
    // The only early return comes before the filling flag is set, so every fill that sets it also
    // clears it here.
    FinishFill();
}

void ScanResults::OnCoverFlowViewClicked()
{
    if (!SwitchView(GlobalApp::CoverFlowViewActive)) return;
    toolBar_->SetZoomVisible(false);
    listView_->clear();
    listView_->hide();
    previewFrame_->hide();
    previewLabel_->hide();
    detailsView_->show();
    coverFlow_->show();
    coverFlowCaption_->show();
    // An empty tree has no first item for the fallback below to select.
    if (leftTree_->topLevelItemCount() == 0) return;
    CurrentFolderItem = nullptr;
    for (QTreeWidgetItemIterator it(leftTree_); *it; ++it) {
        if (!(*it)->isSelected()) continue;
        CurrentFolderItem = *it;
        break;
    }
    // Selected again, the first row becomes the remembered selection.
    if (QTreeWidgetItem* first = detailsView_->topLevelItem(0)) {
        first->setSelected(false);
        first->setSelected(true);
    }
    // With no folder selected, the first top-level one is selected and shown.
    if (!CurrentFolderItem) {
        CurrentFolderItem = leftTree_->topLevelItem(0);
        CurrentFolderItem->setSelected(true);
    }
    clickToPreviewLabel_->hide();
    ShowCoverFlowWidgetItem(CurrentFolderItem);
}

void ScanResults::OpenFolderContents(QTreeWidgetItem* row, int column)
{
    Q_UNUSED(column);
    // A double-click during a fill or a preview would start a second fill
    // inside the running one.
    if (!row || GlobalApp::WorkerRunning || GlobalApp::ViewFilling || GlobalApp::MediaPreviewRunning) return;
    // The kind text also matches "Deleted File", so only folder rows go on.
    if (row->text(1).contains(tr("File"))) return;
    // Column 2 holds the id that fits the list mode the row was made in, and column 1 of the tree
    // items is compared with it. If no folder has that id, the double-click does nothing.
    const int64_t id = row->text(2).toLongLong();
    for (QTreeWidgetItemIterator it(leftTree_); *it; ++it) {
        if ((*it)->text(1).toLongLong() != id) continue;
        leftTree_->clearSelection();
        (*it)->setSelected(true);
        CurrentFolderItem = *it;
        ShowCoverFlowWidgetItem(*it);
        return;
    }
}
