#pragma once
// The check marks of one scan: each item's code per list mode (1 normal,
// 2 file list, 3 filtered) in its record, the marked totals per list mode,
// and the folder tree's boxes and stored states that mirror them. It works
// on the session's store and on the folder tree and icon/list view it is
// given; its links give the list mode in use, a folder's children in it and
// the folder tree's items. GUI thread only.

#include "store/FoundItemStore.h"

#include <QList>
#include <QSet>
#include <QString>
#include <Qt>

#include <cstdint>
#include <functional>

class QListWidget;
class QTreeWidget;
class QTreeWidgetItem;
class ScanSession;

class CheckMarks {
public:
    // What the marks read of the list modes and the folder tree.
    struct Links {
        // The list mode in use.
        std::function<int()> Mode;
        // The records a folder lists in the list mode in use.
        std::function<QList<FoundFileInfo*>(int64_t folderId)> ChildrenInMode;
        // The first folder-tree item of an id; null when none.
        std::function<QTreeWidgetItem*(int64_t id)> TreeItemForId;
    };

    CheckMarks(ScanSession& session, Links links, QTreeWidget& folderTree, QListWidget& listView);

    // The record's code of a box state and the text column 5 keeps of it.
    static uint8_t CodeOfState(Qt::CheckState state);
    static QString StoredStateText(Qt::CheckState state);
    // A record's code byte of a list mode: 2 the file list, 3 the filtered
    // list, any other the normal tree.
    static uint8_t& CodeInMode(FoundFileInfo& f, int mode);
    static uint8_t CodeInMode(const FoundFileInfo& f, int mode)
    {
        return CodeInMode(const_cast<FoundFileInfo&>(f), mode);
    }

    // The item's parent id if its attributes share a bit with mask, else -1.
    int64_t GetParentIdOfKind(int64_t id, uint8_t mask);
    // Stores a file's code for the list mode in use and counts it.
    void SetFileCheckCode(int64_t id, uint8_t code);
    // Stores any item's code for the list mode in use; counts files.
    void SetItemCheckCode(int64_t id, uint8_t code);
    // A file of the icon/list view gets the code of the list mode in use:
    // counted, or while a worker runs only recorded (the file remembers that
    // the totals still hold its earlier code).
    void SetListedFileCode(FoundFileInfo* file, uint8_t code, bool workerRunning);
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
    // Column 5 of every folder-tree item from its checkbox.
    void StoreCheckStates();
    // The totals of the list mode in use into the current and the published
    // ones; false outside list modes 1 to 3.
    bool CopyMarkedTotals();
    // Every total zero, the published ones too.
    void ClearTotals();
    // The files of ids (in the list mode in use) checked again, and the
    // folders that hold them, up to the root, partly checked: in the store,
    // the totals, the folder tree and the views. Returns the folders marked.
    QSet<int64_t> KeepChecked(const QList<qint64>& ids, QTreeWidget* details);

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
    // What the marked summary shows: the list mode in use's totals as last published.
    uint64_t PublishedBytes = 0;
    uint32_t PublishedFiles = 0;
    uint32_t PublishedFolders = 0;
    uint64_t FilterMatchedBytes = 0;  // written by the filter
    uint32_t FilterMatchedFiles = 0;

private:
    void CountFile(FoundFileInfo* f, uint8_t code, int mode);
    // The list mode in use.
    int Mode() const;

    ScanSession& session_;
    FoundItemStore& store_;
    Links links_;
    QTreeWidget& tree_;
    QListWidget& list_;
};
