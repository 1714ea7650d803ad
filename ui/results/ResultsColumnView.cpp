#include "ui/results/ResultsColumnView.h"

#include "preview/Browser.h"
#include "ui/results/ResultWidgets.h"
#include "ui/results/ResultsCoverFlowView.h"
#include "ui/results/ResultsDetailsView.h"
#include "ui/results/ResultsIconView.h"
#include "ui/results/ResultsViews.h"
#include "ui/results/ScanResults.h"

#include <QLabel>
#include <QPushButton>

ResultsColumnView::ResultsColumnView(ScanResults& window, ResultsViews& views) : window_(window), views_(views)
{
}

void ResultsColumnView::OnColumnViewClicked()
{
    if (!views_.SwitchView(ResultsViews::View::Column)) return;
    window_.ToolBar().SetZoomVisible(false);
    window_.PreviewPicture()->show();
    for (QWidget* w : {static_cast<QWidget*>(window_.AudioPicture()), static_cast<QWidget*>(window_.MediaArea()),
                       static_cast<QWidget*>(views_.Details().Widget())})
        w->hide();
    views_.CoverFlow().Widget()->clear();
    views_.CoverFlow().Widget()->hide();
    window_.PreviewFrame()->show();
    views_.Icons().Widget()->show();
    views_.Icons().ArrangeListView(false, 16);
    views_.Icons().FillListFromSelectedFolder();
}

void ResultsColumnView::EndColumnFill(qint64 folderId)
{
    if (views_.Icons().Widget()->count() > 0) {
        const int64_t remembered = int64_t(views_.SelectedFileId);
        QListWidgetItem* chosen = views_.Icons().Widget()->item(0);
        for (int i = 0; i < views_.Icons().Widget()->count(); ++i) {
            auto* entry = static_cast<ImageItem*>(views_.Icons().Widget()->item(i));
            if (entry->GetItemId() == remembered) {
                chosen = entry;
                break;
            }
        }
        // The selection change previews the entry and remembers it.
        chosen->setSelected(true);
        views_.Icons().Widget()->scrollToItem(chosen);
    }
    views_.Details().PictureForCategoryFolder(folderId);
}
