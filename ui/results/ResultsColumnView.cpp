/*
 * Switches the results window to its column layout and settles the selection once the list is
 * filled. The button handler swaps the visible widgets, empties the slides, sets the icon view's
 * list to 16-pixel icons and has it refill from the selected folder. EndColumnFill needs a filled
 * list, because it looks there for the id kept in the shared view state.
 */
#include "ui/results/ResultsColumnView.h"

#include "preview/Browser.h"
#include "ui/results/ResultWidgets.h"
#include "ui/results/ResultsDetailsView.h"
#include "ui/results/ResultsIconView.h"
#include "ui/results/ResultsPane.h"
#include "ui/results/ResultsToolBar.h"
#include "ui/results/ResultsViewState.h"

#include <QLabel>
#include <QPushButton>

ResultsColumnView::ResultsColumnView(ResultsPane& window, ResultsViewState& views, ResultsDetailsView& details,
                                     ResultsIconView& icons)
    : window_(window), views_(views), details_(details), icons_(icons)
{}

void ResultsColumnView::OnColumnViewClicked()
{
    // A refused switch leaves every widget as it was.
    if (!views_.SwitchView(ResultsViewState::View::Column)) return;
    window_.ToolBar().SetZoomVisible(false);
    window_.PreviewPicture()->show();
    for (QWidget* w : {static_cast<QWidget*>(window_.AudioPicture()), static_cast<QWidget*>(window_.MediaArea()),
                       static_cast<QWidget*>(details_.Widget())})
        w->hide();
    views_.FlowWidget->clear();
    views_.FlowWidget->hide();
    window_.PreviewFrame()->show();
    icons_.Widget()->show();
    icons_.ArrangeListView(false, 16);
    icons_.FillListFromSelectedFolder();
}

void ResultsColumnView::EndColumnFill(qint64 folderId)
{
    if (icons_.Widget()->count() > 0) {
        const int64_t remembered = int64_t(views_.SelectedFileId);
        // The first entry stands in when the remembered id is not in this folder.
        QListWidgetItem* chosen = icons_.Widget()->item(0);
        for (int i = 0; i < icons_.Widget()->count(); ++i) {
            auto* entry = static_cast<ImageItem*>(icons_.Widget()->item(i));
            if (entry->GetItemId() == remembered) {
                chosen = entry;
                break;
            }
        }
        // The selection change previews the entry and remembers it.
        chosen->setSelected(true);
        icons_.Widget()->scrollToItem(chosen);
    }
    // This also runs for an empty list; it changes the picture only for the Photos, Audio and
    // Video folders.
    details_.PictureForCategoryFolder(folderId);
}
