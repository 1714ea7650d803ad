#pragma once
// The details view of the results window: one row per item of the shown
// folder (name, kind, size, dates), the fillers of the three list modes,
// the folder rows of the file list, the details button, and the first
// folder and picture shown when a scan ends. The cover flow shows its
// slides over this view's rows. GUI thread only.

#include <QFont>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>

class MyRightTreeWidget;
class QIcon;
class QTreeWidgetItem;
class ResultsViewState;
class ResultsPane;
class ScanSession;
struct FoundFileInfo;

class ResultsDetailsView : public QObject {
    Q_OBJECT
public:
    ResultsDetailsView(ScanSession& session, ResultsPane& window, ResultsViewState& views);
    ~ResultsDetailsView() override;

    MyRightTreeWidget* Widget() const { return view_; }
    // The scan threads' end of a scan to ShowRootChild.
    void Connect();

    // Fills the view with a folder's children: the normal tree (a
    // folder-tree item), one type folder of the file list, the marked
    // children of a folder of the filtered tree.
    void ShowRightTreeWidgetItem(QTreeWidgetItem* folder);
    void ShowFileListRightTreeItems(qint64 typeFolderId);
    void ShowFilteredRightTreeItems(qint64 folderId);
    // Folder rows of the file list: the categories under its root (the
    // store's folders of kind 1 under id) and the type folders of a category.
    void ShowFolderRows(qint64 id);
    void ShowTypeFolderRows(qint64 categoryId);
    // The file list's fill of a folder-tree item by its level marker.
    void ShowFileListFolder(QTreeWidgetItem* folder);
    // Selects the row of SelectedFileId, else the first row (and its id).
    void ReselectDetailsItem();
    // The creation and modification texts of a row, by the scanned file
    // system (2 FAT, 3 exFAT, 4 NTFS, other) and the record.
    static std::pair<QString, QString> DetailsDateTexts(const FoundFileInfo& f, uint8_t fileSystemType);

    // The rows of the cover flow's fill: one of an item, the view cleared
    // for a fill, and its end (sorting on, unless the cover flow shows).
    QTreeWidgetItem* MakeDetailsRow(const FoundFileInfo& f, const QString& name, int mode, uint8_t fileSystemType);
    // A folder row of the file list: a category or a type folder.
    QTreeWidgetItem* MakeFolderRow(const QString& text, qint64 id, qint64 parentId, uint8_t fileListCheck,
                                   bool hasCheck);
    // What a row of the item is named in the list mode: the category's or
    // the type folder's name in the file list, else the file's.
    QString RowNameInMode(const FoundFileInfo& f, int mode, uint level) const;
    // items in the order that this view's sort gives their rows, so that
    // the other views list a folder as this one does.
    void OrderLikeRows(QList<FoundFileInfo*>& items, int mode, uint level, uint8_t fileSystemType) const;
    void BeginDetailsRows();
    // fit: the columns fitted to the rows (a sliced fill measures them itself).
    void EndDetailsRows(bool fit = true);
    // The end of every fill: the buttons back, the views no longer filling.
    void FinishFill();
    // The click-to-preview picture when the folder is a carving category.
    void PictureForCategoryFolder(qint64 folderId);
    // The rows' font; the columns are sized in it.
    static QFont RowFont();
    // The end of a scan fills a large root over several turns of the event
    // loop; this ends that fill, and the steps after it, at once.
    void FinishPendingFill();
    // A reset: the pending fill and steps are of the last scan.
    void DropPendingFill();
    bool FillPending() const { return sliced_ != nullptr || !tail_.empty(); }
    // Kind, size and dates as wide as their longest texts, the name as wide
    // as the shown names or the width the others leave, whichever is more.
    void FitColumns();

public slots:
    // The details button.
    void OnDetailsViewClicked();
    // The end of a scan or resume: the first folder and a first picture.
    void ShowRootChild();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FitNameColumn();
    // The widest name of the rows from up to to, in the rows' font.
    int NameWidthOfRows(int from, int to) const;
    void FitColumnsTo(int nameWidth);
    int nameContent_ = 0;
    enum class DetailsFill { Normal, RootChildren, Folder, FileList, Filtered };
    // False when a later fill or a reset took over while events ran.
    bool FillDetailsRows(const QList<FoundFileInfo*>& children, DetailsFill how, qint64 folderId);
    QIcon DetailsRowIcon(const FoundFileInfo& f, const QString& name);
    // Sorting on for rows that came in the view's sorted order.
    void EndSortedDetailsRows(bool fit = true);
    void StartFill();
    // A folder's fill begins: the views' buttons and Back held until it
    // ends; the folder's id.
    int64_t HoldButtonsForFolder(QTreeWidgetItem* folder);
    // The first folder and picture when a scan ends.
    // then runs once the first folder is shown, in a later turn when its
    // fill took several.
    void SelectFirstRootFolder(std::function<void()> then);
    void ShowRootChildRightTreeItems(std::function<void()> then);
    void RootChildrenShown(bool filled);
    void RootChildShownSteps();
    // A fill of a large folder that reads, sorts and adds its rows a slice
    // per turn; whole is set by callers that need it done at once.
    struct SlicedFill;
    void StartSlicedFill(const QList<FoundFileInfo*>& children, qint64 folderId, std::function<void(bool)> then);
    void ContinueSlicedFill(bool whole);
    void ScheduleSlicedFill();
    // The steps after a sliced fill, one a turn.
    void RunTailStep();
    void SaveNormalCopyStep();
    void OpenFolderOfPreviewedItem(qint64 folderId, qint64 itemId);
    void ShowFolderRightTreeItems(QTreeWidgetItem* folder);
    // The shown folder's rows stay; the rest of its fill is done.
    void KeepFolderRows();

    ScanSession& session_;
    ResultsPane& window_;
    ResultsViewState& views_;
    MyRightTreeWidget* view_ = nullptr;  // laid out by the window
    uint64_t fillCount_ = 0;             // fills started; a fill that sees another has begun stops
    std::unique_ptr<SlicedFill> sliced_;
    uint64_t slicedSerial_ = 0;
    std::deque<std::function<void()>> tail_;
    bool tailQueued_ = false;
    bool rootFillSliced_ = false;  // the last root fill at a scan's end
};
