// The column view: its button, the end of its fill, and the double-click
// that opens a folder entry of the icon/list view.
#include "ui/results/ScanResults.h"

#include "app/shared/GlobalApp.h"
#include "preview/Browser.h"
#include "ui/results/ResultWidgets.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTreeWidgetItemIterator>

void ScanResults::OnColumnViewClicked()
{
    // A refused switch leaves all widgets as they are.
    if (!SwitchView(GlobalApp::ColumnViewActive)) return;
    toolBar_->SetZoomVisible(false);
    previewLabel_->show();
    // The casts give the three pointers one common type, which the braced list needs.
    for (QWidget* w : {static_cast<QWidget*>(mediaPreviewLabel_), static_cast<QWidget*>(previewHolderLabel_),
                       static_cast<QWidget*>(detailsView_)})
        w->hide();
    coverFlow_->clear();
    coverFlow_->hide();
    previewFrame_->show();
    listView_->show();
    ArrangeListView(false, 16);
    FillListFromSelectedFolder();
}

// Selects the remembered item, or the first entry when the list does not hold it. An empty list
// skips the selection, but a category folder still gets its picture.
void ScanResults::EndColumnFill(qint64 folderId)
{
    if (listView_->count() > 0) {
        const int64_t remembered = int64_t(GlobalApp::SelectedFileId.load());
        QListWidgetItem* chosen = listView_->item(0);
        for (int i = 0; i < listView_->count(); ++i) {
            // The cast is unchecked, so every entry of this list has to be an ImageItem.
            auto* entry = static_cast<ImageItem*>(listView_->item(i));
            if (entry->GetItemId() == remembered) {
                chosen = entry;
                break;
            }
        }
        // The selection change previews the entry and remembers it.
        chosen->setSelected(true);
        listView_->scrollToItem(chosen);
    }
    PictureForCategoryFolder(folderId);
}

void ScanResults::OpenFolderContentsInColumnView(QListWidgetItem* listEntry)
{
    if (GlobalApp::ViewFilling || GlobalApp::MediaPreviewRunning || GlobalApp::WorkerRunning) return;
    auto* entry = dynamic_cast<ImageItem*>(listEntry);
    // This compares the whole attribute value, so a file with further bits set passes; the
    // record's IsFolder below then stops it.
    if (!entry || entry->GetAttributes() == kAttrFile) return;
    const FoundFileInfo* f = store_->Item(entry->GetItemId());
    if (!f || !f->IsFolder()) return;
    const int mode = GlobalApp::ListMode;
    if (mode < 1 || mode > 3) return;
    // In the file list (mode 2) the tree holds file-list ids, in modes 1 and 3 the record's own
    // ids.
    const int64_t id = mode == 2 ? f->FileListId : f->Id;
    // Folders are found by their whole 64-bit id: carved folders lie above 2^32.
    for (QTreeWidgetItemIterator it(leftTree_); *it; ++it) {
        if ((*it)->text(1).toLongLong() != id) continue;
        // Cleared first, because other handlers take the first selected folder in tree order as
        // the current one.
        leftTree_->clearSelection();
        (*it)->setSelected(true);
        CurrentFolderItem = *it;
        ShowRightThumbAndListWidgetItem(*it);
        return;
    }
}
