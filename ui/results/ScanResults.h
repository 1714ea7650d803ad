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

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;
class MyLeftTreeWidget;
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
    QTreeWidgetItem* TreeItemForId(int64_t id) const;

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
    const QIcon& GroupIcon(uint8_t group) const;

    FoundItemStore* store_;
    MyLeftTreeWidget* leftTree_;
    QLabel* markedSummary_;
    QLabel* itemsFoundLabel_;
    QTreeWidgetItem* rootTreeItem_ = nullptr;

    QHash<int64_t, QList<QTreeWidgetItem*>> treeItemsById_;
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
