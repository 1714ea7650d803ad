#pragma once
// The results window of one scan. So far the part that the found-item store
// needs: it owns the scan's FoundItemStore, mirrors the store's folders in the
// left tree (on the GUI thread, from the store's batched signals), and offers
// the store's presentation helpers (counts, icons, size and summary texts).
// The progress panels, views, filter and saving come with their own code.

#include "store/FoundItemStore.h"

#include <QHash>
#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QString>
#include <deque>
#include <utility>
#include <vector>

class QAction;
class QLabel;
class QListWidgetItem;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class ImageItem;
class MyLeftTreeWidget;
class MyListWidget;
class MyRightTreeWidget;
struct DriveRecord;

class ScanResults : public QMainWindow {
    Q_OBJECT
public:
    explicit ScanResults(QWidget* parent = nullptr);
    ~ScanResults() override;

    FoundItemStore* Store() const { return store_; }
    QTreeWidget* LeftTree() const;
    QLabel* MarkedSummaryLabel() const { return markedSummary_; }
    // Root item of the left tree (the last root or the carving tree's root).
    QTreeWidgetItem* RootTreeWidgetItem() const { return rootTreeItem_; }
    // The first left-tree item made for an id (tree order); null when none.
    QTreeWidgetItem* TreeItemForId(int64_t id);

    // Selects the scan source (kept in the drive list by the caller).
    void SetDriveRecord(DriveRecord* record);
    // Clears the left tree and the per-scan state before a scan or resume.
    void ResetForNewScan();

    // The store's add operations, callable from the scanning thread.
    void CreateRootItem(int readerCode) { store_->CreateRootItem(readerCode); }
    void AddFoundItem(FoundFileInfo& record, const char16_t* name, int readerCode, int origin)
    {
        store_->AddFoundItem(record, name, readerCode, origin);
    }
    void AddFoundItem(FoundFileInfo& record, const QString& name, int readerCode, int origin)
    {
        store_->AddFoundItem(record, name, readerCode, origin);
    }
    static size_t WideNameLength(const char16_t* name) { return ::WideNameLength(name); }

    // Icon of an item in the right-pane views. name becomes the text after
    // its first dot (the whole name without one).
    QIcon IconForItem(QString& name, uint8_t attributes, bool deleted, uint8_t group);
    bool HasCachedIcon(const QString& key) const;
    // Bytes in KB, MB or GB, two digits after the point at most, cut.
    static QString SizeToText(int64_t bytes);
    // "Marked <size> in <n> file(s) in <m> folder(s)", empty with no marked file.
    static QString MarkedSummaryFor(uint64_t bytes, uint32_t files, uint32_t folders);
    // Sets the marked-summary label from the published totals.
    void MarkedSummaryText();
    // Releases the store; the window is left when this runs.
    void FreeAllItems();

    // Builds the left-tree items of the waiting folder notices: all of them,
    // or for at most budgetMs, the rest in a later turn of the event loop.
    void ProcessFolderNotices(int budgetMs = -1);
    // Count of running previews asked for by the store (the preview proper
    // comes later).
    int ScanPreviewRequests() const { return scanPreviewRequests_; }

    // ---- Check states (GUI thread) ----
    MyRightTreeWidget* DetailsView() const { return detailsView_; }
    MyListWidget* ListView() const { return listView_; }
    QPushButton* RecoverButton() const { return recoverButton_; }
    QAction* RecoverAction() const { return recoverAction_; }

    // The item's parent id if its attributes share a bit with mask, else -1.
    int64_t GetParentIdOfKind(int64_t id, uint8_t mask);
    // Stores a file's code for the list mode in use and counts it.
    void SetFileCheckCode(int64_t id, uint8_t code);
    // Stores any item's code for the list mode in use; counts files.
    void SetItemCheckCode(int64_t id, uint8_t code);
    // Checks (1) or unchecks (3) everything of the list mode in use.
    void SetAllCheckStates(uint8_t code);
    // Every icon/list view item gets the widget state of the code.
    void SetListItemsCheckState(uint8_t code);
    // Recounts the marked folders of the list mode in use.
    void RecountCheckedItems();
    // -1 or 0: the parent id that marks the root.
    int RootParentValue() const;
    // Applies a folder-tree item's new state to the store and the tree.
    void ApplyFolderCheckState(QTreeWidgetItem* folder);
    // Pushes a code to every item below a folder.
    void PropagateCheckToChildren(QTreeWidgetItem* folder, uint8_t code);
    // Recomputes the state of every ancestor of a folder-tree item.
    void RefreshParentCheckState(QTreeWidgetItem* item);
    // Publishes the totals of the list mode in use.
    void PublishMarkedTotals();
    // Column 5 of every folder-tree item from its checkbox.
    void StoreCheckStates();
    void StoreCheckStatesAndEnableRecover();
    // Brings the folder tree and the file's code in line with a list item.
    void PropagateListItemCheck(ImageItem* item);
    // Space in the three views: the first selected item to its click handler.
    void ClickSelectedFolderItem();
    void ClickSelectedDetailsItem();
    void ClickSelectedListItem();

    // Marked totals per list mode (1 normal, 2 file list, 3 filtered).
    uint64_t NormalMarkedBytes = 0;
    uint32_t NormalMarkedFiles = 0;
    uint32_t MarkedFolderItems = 0;  // list modes 1 and 3
    uint64_t FileListMarkedBytes = 0;
    uint32_t FileListMarkedFiles = 0;
    uint32_t FileListMarkedFolders = 0;
    uint64_t FilteredMarkedBytes = 0;
    uint64_t FilteredMarkedFiles = 0;
    uint64_t CurrentMarkedBytes = 0;
    uint32_t CurrentMarkedFiles = 0;
    uint32_t CurrentMarkedFolders = 0;
    uint64_t FilterMatchedBytes = 0;  // written by the filter
    uint32_t FilterMatchedFiles = 0;

    // Time slice of one turn of left-tree work, in milliseconds.
    static constexpr int kTreeSliceMs = 8;
    // Wait before asking a busy store again, in milliseconds.
    static constexpr int kBusyRetryMs = 5;

public slots:
    // Carving-tree requests; connected as direct connections, they run in
    // the scanning thread and touch only the store.
    void SetDirTreeItem();
    void SetDirTreeItem(char group, uint folderId);
    void GetDirRawRecovery(void* record, QString name, char group);
    // Writes the per-folder counts into the left tree. From another thread
    // the work is passed to the GUI thread.
    void GetFileFoundForPID(QString text);
    QString GetExtensionName(uint id);
    void OnSetFolderFound(QString text);
    // The folder tree's click handler.
    void OnRightTreeWidgetItemShow(QTreeWidgetItem* item, int column);
    // Check changes in the details view and the icon/list view.
    void CheckedRightTreeWidgetItem(QTreeWidgetItem* row, int column);
    void ListItemSelectionChanged(QListWidgetItem* item);
    // The pass after a save that unchecks every item.
    void OnUncheckAllSelectedItems(ulong total);

signals:
    void SetFolderFound(QString text);

private slots:
    void OnFoldersPending();
    void OnScanPreviewRequested(qint64 id, int readerCode);

private:
    void ApplyNotice(const FolderNotice& n);
    void FlushFolderBatch();
    QTreeWidgetItem* NewTreeItem(const FolderNotice& n, const QIcon& icon, int formattedColumns);
    void Register(QTreeWidgetItem* item, int64_t id, int64_t parentId);
    void EnsureTreeIndex();
    void CountFile(FoundFileInfo* f, uint8_t code, int mode);
    void EnableRecover();
    const QIcon& GroupIcon(uint8_t group) const;

    FoundItemStore* store_;
    MyLeftTreeWidget* leftTree_;
    MyRightTreeWidget* detailsView_;
    MyListWidget* listView_;
    QPushButton* recoverButton_;
    QAction* recoverAction_;
    QLabel* savingMessage_;
    QProgressBar* savingFileProgress_;
    QLabel* markedSummary_;
    QLabel* itemsFoundLabel_;
    QTreeWidgetItem* rootTreeItem_ = nullptr;

    // Left-tree items by their column 1, in tree order. Rebuilt from the
    // tree when anyone but this window changed it.
    QHash<int64_t, QList<QTreeWidgetItem*>> treeItemsById_;
    bool treeIndexDirty_ = false;
    bool selfInserting_ = false;
    // Left-tree items whose parent column holds a category folder's id.
    QHash<int64_t, QList<QTreeWidgetItem*>> treeItemsByCategory_;
    std::deque<FolderNotice> waiting_;
    bool sliceQueued_ = false;
    // Folders of consecutive notices with one parent, added in one call.
    QTreeWidgetItem* batchParent_ = nullptr;
    QList<QTreeWidgetItem*> batch_;
    // Tree items not yet recorded in their records (the store was busy).
    std::vector<std::pair<FoundFileInfo*, QTreeWidgetItem*>> treePointers_;

    QHash<QString, QIcon> iconCache_;
    QIcon folderIcon_, folderDeletedIcon_, photoFolderIcon_, audioFolderIcon_, videoFolderIcon_;
    QIcon fileIcon_, fileDeletedIcon_, audioTrackIcon_;
    QFont itemFont_;
    int scanPreviewRequests_ = 0;
};
