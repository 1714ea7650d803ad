#pragma once
// The found-item store of one scan: every found file and folder, indexed by
// id and by parent id, the file-list grouping by extension, the carving tree's
// folders and the per-folder counts.
//
// Scanner threads (the file-system readers, the carving engine, the HFS+
// deleted-file scan, the resume reader) add from their own thread; the GUI
// thread reads. One mutex guards every container. The store never touches a
// widget: folders that the left tree should show are queued as notices, and
// the store's own thread (the GUI thread) looks for them a few times a
// second and emits batched signals; scanners post no events.
//
// Records handed out as FoundFileInfo pointers stay valid until FreeAllItems.
// A scanner never touches a record once it is added; after that only the GUI
// thread changes it (check codes, filter flag, tree item).

#include "platform/SourceHandle.h"
#include "store/FoundFileInfo.h"
#include "store/ItemPool.h"
#include "store/ReservedIds.h"

struct DriveRecord;

#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// A folder that the left tree should show, in the order the store made them.
struct FolderNotice {
    enum Kind : uint8_t {
        FileSystemRoot,  // CreateRootItem
        CarvingRoot,     // SetDirTreeItem()
        Folder,          // a folder of AddFoundItem
        Category,        // SetDirTreeItem(group, id)
        TypeFolder,      // GetDirRawRecovery
    };
    Kind NoticeKind = Folder;
    int64_t Id = 0;
    int64_t ParentId = 0;  // the tree parent's id (for a type folder: its category folder)
    QString Name;
    uint8_t Group = 0;
    bool Deleted = false;
    FoundFileInfo* Record = nullptr;  // the store's copy; null when the add stored nothing
};

// One node of the per-folder count list.
struct FolderCount {
    int64_t FolderId = 0;
    uint32_t Count = 0;
};

// What the store needs from layers above it, set by the results window.
// Called on the adding thread, outside the store's mutex.
struct StoreHooks {
    // Device sector of the first data byte of a found file of a reader
    // (1 FAT, 2 NTFS, 3 exFAT); false when it cannot be told.
    std::function<bool(const FoundFileInfo& record, int readerCode, uint64_t& sector)> FirstSectorOfFile;
    // Signature check of one sector of source (named path): true when a
    // format was recognised; the check fills the scratch record's
    // embedded-image fields.
    std::function<bool(const uint8_t* data, uint32_t size, const SourceHandle& source, const QString& path,
                       uint64_t sector, FoundFileInfo& scratch)>
        MatchHeaderAndParse;
};

class FoundItemStore : public QObject {
    Q_OBJECT
public:
    explicit FoundItemStore(QObject* parent = nullptr);
    ~FoundItemStore() override;

    // ---- Per scan (GUI thread, no scan running) ----

    // Nulls the root and restarts the counters and the unknown-extension
    // countdown; the scan's settings stay as set.
    void ResetForNewScan();
    // Releases every item and empties every container; the countdown and the
    // carved-id range start again.
    void FreeAllItems();
    // Whether found photos are offered to the running preview (the scan's
    // setting, handed in by its session; off until set).
    void SetShowPreviewDuringScanning(bool on);
    // The scan's own source (copied): it names the roots, and the
    // embedded-image check reads it. Without one the roots are "Root" and
    // no photo is read.
    void SetSource(const DriveRecord& drive);
    void ClearSource();
    // The header records' type labels and groups (6 photo, 5 audio, 3 video),
    // in file order; categories of extensions outside the fixed table.
    void SetHeaderTypeGroups(const QList<QPair<QString, int>>& labelsAndGroups);
    void SetHooks(const StoreHooks& hooks);

    // ---- File-system readers and the resume reader (any thread) ----

    // The source's sector size: the unit of the embedded-image check's read
    // and of the first-JPEG and preview steps (512 until set).
    void SetSectorSize(uint32_t bytes) { sectorSize_ = bytes ? bytes : 512; }
    uint32_t SectorSize() const { return sectorSize_; }
    // Whether deleted photos are read for their embedded images (on, except
    // while a saved scan's information file is still to be written).
    void SetCheckEmbeddedImages(bool on) { checkEmbeddedImages_ = on; }

    // Makes the root of a reader (1 FAT: id 1 parent 0; 2 NTFS: 5/0;
    // 3 exFAT: 0/-1; other: 0/0), named after the selected source.
    void CreateRootItem(int readerCode);
    // Files one found entry; ignored before a root exists. Changes the
    // caller's record: NormalListCheck 3, exFAT attributes reduced to 0x10 or
    // 0x20, embedded-image fields of a deleted photo. At most 255 units of the
    // name are used; an empty name becomes the decimal id (the caller's
    // buffer is not written). origin 1: file-system walk, 2: carved from
    // free space.
    void AddFoundItem(FoundFileInfo& record, const char16_t* name, int readerCode, int origin);
    void AddFoundItem(FoundFileInfo& record, const QString& name, int readerCode, int origin);

    // ---- Carving tree (any thread; complete when they return) ----

    // The carving root: id 2, parent 0.
    void SetDirTreeItem();
    // A category folder (group 1 "Photos", 2 "Audio", 3 "Video") under id 2.
    void SetDirTreeItem(char group, uint32_t folderId);
    // A type folder opened by a scanner, under the category folder of its
    // group (made on first use). The record and name are copied; the caller
    // may reuse them on return. Writes the group into the caller's record.
    void GetDirRawRecovery(FoundFileInfo& record, const QString& name, char group);
    // A carved file (or an HFS+ deleted file) under its type folder's id;
    // countInFolder adds 1 to that folder's count.
    void AddCarvedFile(const FoundFileInfo& record, const QString& name, bool countInFolder = true);
    // The per-folder count list.
    void AddToFolderCount(int64_t folderId, uint32_t n = 1);
    void SetFolderCount(int64_t folderId, uint32_t count);
    // Next id of the carved range (files and carving type folders).
    int64_t NextCarvedId();

    // ---- Type folders by extension ----

    // Text after the last "." in upper case; hasDot tells a name without one.
    static QString ExtensionOf(const QString& name, bool* hasDot = nullptr);
    // Type-folder id of a file name; never 0. Unknown extensions get ids
    // counted down from kUnknownExtensionFirstId, one per extension.
    int64_t TypeFolderIdForFile(const QString& name);
    // PhotoCategoryId, AudioCategoryId, VideoCategoryId, or 0 without a dot.
    int64_t CategoryIdForFile(const QString& name) const;
    // Display name of a type folder.
    QString GetExtensionName(uint32_t id) const;
    static bool IsJpegFile(const QString& name);
    static bool IsPhotoFile(const QString& name);
    static int64_t ScanPreviewImageId(const QString& name);
    // The same from an extension as ExtensionOf gives it.
    static bool IsJpegExtension(const QString& ext, bool hasDot);
    static bool IsPhotoExtension(const QString& ext, bool hasDot);
    static int64_t ScanPreviewImageIdOfExtension(const QString& ext, bool hasDot);
    // The fixed table: type-folder id of an upper-case extension, 0 if none.
    static int64_t FixedTypeFolderId(const QString& upperExtension);

    // ---- Reading (any thread) ----

    bool HasRoot() const;
    FoundFileInfo* RootItem() const;
    bool FoundItemAdded() const;
    // The item last added under an id; null when absent.
    FoundFileInfo* Item(int64_t id) const;
    // A copy of that item, taken under the store's lock; false when absent.
    bool CopyItem(int64_t id, FoundFileInfo& out) const;
    // Every child of a parent id, in lookup order (the latest first).
    QList<FoundFileInfo*> Children(int64_t parentId) const;
    // Calls f(FoundFileInfo*) for each child in lookup order, under the
    // store's mutex, until f returns false. f must not wait for another thread.
    template <class F>
    void ForEachChild(int64_t parentId, F&& f) const
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        const auto it = childHeads_.constFind(parentId);
        if (it == childHeads_.cend()) return;
        for (uint32_t link = it.value(); link & kLinkPlace;) {
            TREEITEM* c = items_.At((link & kLinkPlace) - 1);
            if (!f(c->Info())) return;
            link = c->links_[link >> 31] & ~kLinkUsed;
        }
    }
    // Calls f(FoundFileInfo*) for every item held as a child (each entry).
    template <class F>
    void ForEachChildEntry(F&& f) const
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        items_.ForEach([&f](TREEITEM* c) {
            for (uint32_t link : c->links_)
                if (link & kLinkUsed) f(c->Info());
        });
    }
    // Calls f(FoundFileInfo*) once for every item, in the order they were
    // added, under the store's mutex.
    template <class F>
    void ForEachItem(F&& f) const
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        items_.ForEach([&f](TREEITEM* c) { f(c->Info()); });
    }
    // Parent id of an item in list modes 1 to 3 (0 when absent); -1 in any
    // other list mode.
    int64_t GetParentId(int64_t id, int listMode) const;
    // Every parent id recorded for an item, in lookup order.
    QList<int64_t> ParentIds(int64_t id) const;
    // The type-folder id (as unsigned 32-bit) has received a file.
    bool HasTypeFolder(int64_t typeFolderId) const;
    qsizetype ItemCount() const;        // entries of the id index
    qsizetype ChildEntryCount() const;  // entries of the parent index
    QList<int64_t> ItemIds() const;
    QString TextById(int64_t id) const;
    QList<uint32_t> TypeFolderIds() const;
    QList<int64_t> TypeFoldersOfCategory(int64_t categoryId) const;
    QList<int64_t> Categories() const;
    QList<FoundFileInfo*> FileListItems(int64_t typeFolderId) const;
    QList<int64_t> FirstJpegIds() const;
    QList<FolderCount> FolderCounts() const;
    QHash<QString, int64_t> ExtensionFolderIds() const;
    uint32_t AddedItemCount() const;
    uint64_t FirstJpegCount() const;
    uint32_t ScanPreviewCounter() const;

    // ---- The left tree's side (GUI thread) ----

    // Folder notices made since the last call, in order.
    std::vector<FolderNotice> TakeFolderNotices();
    // The same without waiting: false (and nothing taken) while a scanning
    // thread holds the store, so the GUI thread never stalls behind an add.
    bool TryTakeFolderNotices(std::vector<FolderNotice>& out);
    // Records a folder's left-tree item in its record.
    void SetTreeWidgetItem(FoundFileInfo* record, QTreeWidgetItem* item);
    // Records several; false (nothing done) when the store is busy.
    bool TrySetTreeWidgetItems(const std::vector<std::pair<FoundFileInfo*, QTreeWidgetItem*>>& items);
    // Emits the pending signals now instead of at the next batch.
    void FlushNotifications();

    // ---- Filter records (GUI thread) ----

    // Sets MatchesFilter of the first child of the item's parent with that id.
    void SetItemFilterFlag(int64_t id, uint8_t flag);
    // Removes the previous filter's marks and empties the folder set.
    void ClearFilterMarks();
    void AddFilterMatchedId(int64_t fileId);
    void ClearFilterMatchedIds();
    QList<int64_t> FilterMatchedIds() const;
    void AddFilterFolder(int64_t folderId, FoundFileInfo* folder);
    QList<int64_t> FilterFolderIds() const;
    // The parent id of every file the filter selected, repeats kept.
    void AddFilterParentId(int64_t parentId);
    void ClearFilterParentIds();
    QList<int64_t> FilterParentIds() const;

    // ---- File list (GUI thread) ----

    // Files a category or type folder of the file list: an item of its own
    // under parentId, found by record.Id.
    void AddFileListFolder(const FoundFileInfo& record, const QString& name, int64_t parentId);

    // Most signals per second of each kind.
    static constexpr int kNotifyIntervalMs = 200;

signals:
    // New folder notices wait in TakeFolderNotices.
    void FoldersPending();
    // Items were added; total entries of the id index.
    void ItemsAdded(qint64 itemCount);
    // A file found during the scan qualifies for the running preview.
    void ScanPreviewRequested(qint64 id, int readerCode);

private:
    // Null (nothing stored) once the pool is full.
    TREEITEM* NewItem(const FoundFileInfo& record, const QString& name, uint32_t& place);
    void InsertItem(uint32_t place);
    // slot 1 is the type-folder entry of a file of the file list, 0 any other.
    void InsertChild(int64_t parent, TREEITEM* item, uint32_t place, int slot = 0);
    TREEITEM* Latest(int64_t id) const;
    int64_t TypeFolderIdForExtension(const QString& ext, bool hasDot);
    int64_t CategoryIdForExtension(const QString& ext, bool hasDot) const;
    void MakeCategoryFolderLocked(char group, uint32_t folderId);
    void PostNotice(FolderNotice notice);
    void EmitNow();
    void EmbeddedImageCheck(FoundFileInfo& record, int readerCode, const StoreHooks& hooks, const DriveRecord* source);
    std::shared_ptr<const DriveRecord> SourceCopy() const;
    void ClearFilterMarkOf(int64_t id);

    mutable std::recursive_mutex mutex_;

    // The indexes keep every entry, as multi-hashes would, without a heap
    // node per entry: the latest entry of an id in the id index, earlier
    // ones (the same id added again) in a side hash. A parent's children are
    // a list through the items themselves, latest first: a link holds the
    // entry's pool place plus one (0 ends the list) and, in its top bit,
    // which of that item's two links goes on.
    static constexpr uint32_t kLinkPlace = (1u << 30) - 1;
    static constexpr uint32_t kLinkUsed = 1u << 30;  // in an item's link: that list holds it
    ItemPool items_;                                 // owns every item; addresses stay put
    ItemIdIndex itemIndex_;
    QMultiHash<int64_t, TREEITEM*> shadowedItems_;
    qsizetype itemEntries_ = 0;
    std::atomic<qint64> itemCount_{0};  // itemEntries_, readable without the lock
    QHash<int64_t, uint32_t> childHeads_;
    qsizetype childEntries_ = 0;
    // The ids in order of addition since the last root are the pool's items
    // from the root on, less the file list's own folders.
    size_t idsFrom_ = 0;
    std::vector<uint32_t> unlistedPlaces_;  // ascending
    QList<uint32_t> typeFolderIds_;
    QSet<uint32_t> typeFolderSet_;
    QMultiHash<int64_t, int64_t> fileListIdHashB_;
    QHash<int64_t, int64_t> fileListIdHashC_;
    QList<int64_t> firstJpegIds_;
    QHash<QString, int64_t> extensionFolderIds_;
    QHash<int64_t, QString> extensionById_;
    QList<FolderCount> folderCounts_;
    QHash<int64_t, qsizetype> folderCountIndex_;
    QSet<int64_t> categoryFolders_;
    QHash<int64_t, FoundFileInfo*> filterFolders_;
    QList<int64_t> filterMatchedIds_;
    QList<int64_t> filterParentIds_;
    QHash<QString, int64_t> headerCategories_;
    std::vector<FolderNotice> notices_;
    std::atomic<bool> noticesWaiting_{false};

    FoundFileInfo* rootItem_ = nullptr;
    bool hasRoot_ = false;
    bool foundItemAdded_ = false;
    bool showPreviewDuringScanning_ = false;
    std::atomic<uint32_t> sectorSize_{512};
    std::atomic<bool> checkEmbeddedImages_{true};
    uint32_t addedItemCount_ = 0;
    uint64_t firstJpegCount_ = 0;
    uint32_t scanPreviewCounter_ = 0;  // for the life of the store
    int64_t unknownExtensionIdCounter_ = kUnknownExtensionCounterStart;
    std::atomic<int64_t> nextCarvedId_{kCarvedIdFirst};
    StoreHooks hooks_;
    // Replaced whole, read under the mutex: a scanner keeps the copy it took.
    std::shared_ptr<const DriveRecord> source_;

    // Batching of the signals: a timer on the store's (GUI) thread looks at
    // these flags; the scanners only set them.
    std::vector<std::pair<int64_t, int>> previews_;  // id, reader code
    std::atomic<bool> previewsWaiting_{false};
    QTimer notifyTimer_;
    qint64 lastItemCountSent_ = -1;
};
