#pragma once
// The icon/list view of the results window: its entries (one per item of
// the shown folder), the icon view button, the thumbnail size slider, and
// the double-click that opens a folder entry. The column view shows the
// same list in list mode. GUI thread only.

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class ImageItem;
class MiddleElider;
class MyListWidget;
class QListWidgetItem;
class QPixmap;
class QTreeWidgetItem;
class ResultsViewState;
class ResultsPane;
class ScanSession;
struct FoundFileInfo;

class ResultsIconView : public QObject {
    Q_OBJECT
public:
    ResultsIconView(ScanSession& session, ResultsPane& window, ResultsViewState& views);

    MyListWidget* Widget() const { return list_; }

    // Puts a folder's items in the details view's order (set by the views).
    std::function<void(QList<FoundFileInfo*>& items, int mode, uint level)> OrderItems;

    // The thumbnails' size, which the slider sets: 62x62 in a new window
    // and at every new scan.
    int ThumbWidth = 62;
    int ThumbHeight = 62;

    // Fills the list from a folder-tree item: thumbnails in the icon view,
    // small icons in the column view.
    void ShowRightThumbAndListWidgetItem(QTreeWidgetItem* folder);
    // The list in icon (or list) mode with icons of a side.
    void ArrangeListView(bool iconMode, int iconSide);
    // Fills the list from the selected folder, else the first.
    void FillListFromSelectedFolder();
    // Whether a name is that of a sound or a movie, by the type texts it
    // contains anywhere (letter case ignored).
    static bool IsAudioVideoFile(const QString& name);
    // The double-click and the size slider's links.
    void Connect();
    // The end of a fill in the column view (the column view's own step).
    std::function<void(qint64 folderId)> ColumnFillEnded;

public slots:
    // The icon view button.
    void OnThumbViewClicked();
    // The size slider: in the icon view with thumbnails on, new sizes and a pass.
    void OnThumbSliderValueUpdate(int value);
    // A double-click on a folder entry opens it in the view it is in.
    void OpenFolderContentsInColumnView(QListWidgetItem* entry);

private:
    // One entry of a store item.
    ImageItem* MakeListEntry(const FoundFileInfo& f, int iconSide, const QPixmap& folderPicture, MiddleElider& elider);

    ScanSession& session_;
    ResultsPane& window_;
    ResultsViewState& views_;
    MyListWidget* list_ = nullptr;  // laid out by the window
    int thumbTextWidth_ = 112;      // what a thumbnail's cell gives its name
    QHash<qint64, QIcon> entryIcons_;
};
