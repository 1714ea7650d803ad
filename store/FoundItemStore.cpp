/*
 * Collects the files and folders that scanning threads find and passes them on to the GUI thread.
 * An added record is copied into items_, linked into child lists by InsertChild and made findable
 * by id by InsertItem; a folder also leaves a notice for the left tree. A root has to be made
 * first, with CreateRootItem or SetDirTreeItem, since AddFoundItem stores nothing without one. One
 * recursive mutex guards the shared lists, so a method that holds it may call another that locks.
 * A timer runs EmitNow, which signals that something arrived, and the receiver then fetches the
 * notices.
 */
#include "store/FoundItemStore.h"

#include "devices/DriveRecord.h"
#include "devices/SectorReader.h"
#include "platform/SourceHandle.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstring>

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr uint64_t kScanPreviewMaxSize = 0x500000;
constexpr uint32_t kFirstJpegLimit = 10;
constexpr int kMaxNameUnits = 255;

QString Tr(const char* text) { return QCoreApplication::translate("ScanResults", text); }

QString LastPathComponent(const QString& path) { return path.section(QLatin1Char('/'), -1); }

// Root of a file-system scan: the image file's name for an image, else the
// source's own name. A source without a usable name keeps "Root" rather than
// turning into the decimal id.
QString FileSystemRootName(const DriveRecord* d)
{
    QString name;
    if (d) name = d->IsImage() ? LastPathComponent(d->GetDevicePath()) : d->GetName();
    return name.isEmpty() ? Tr("Root") : name;
}

// Root of the carving tree: a volume's or whole disk's name, an image's file
// name, else "Root".
QString CarvingRootName(const DriveRecord* d)
{
    QString name;
    if (d) {
        const uint32_t k = d->Kind;
        if (d->IsLogicalVolume != 0 || k == kKindDrive) name = d->GetName();
        else if (k == kKindImageFixed || k == kKindImageVolume || k == kKindImageRemovable || k == kKindImageIpod ||
                 k == kKindImageIpodVolume)
            name = LastPathComponent(d->GetDevicePath());
    }
    return name.isEmpty() ? Tr("Root") : name;
}

QString CategoryName(char group)
{
    switch (group) {
    case kGroupPhoto: return Tr("Photos");
    case kGroupAudio: return Tr("Audio");
    case kGroupVideo: return Tr("Video");
    default: return QString();
    }
}

FoundFileInfo FolderRecord(int64_t id, int64_t parentId)
{
    FoundFileInfo r;
    r.Id = id;
    r.ParentId = parentId;
    r.Attributes = kAttrFolder;
    r.NormalListCheck = kUnchecked;
    return r;
}

}  // namespace

FoundItemStore::FoundItemStore(QObject* parent) : QObject(parent)
{
    // The scanners post nothing to the GUI thread: it looks a few times a
    // second whether anything arrived, and only then emits.
    notifyTimer_.setInterval(kNotifyIntervalMs);
    connect(&notifyTimer_, &QTimer::timeout, this, &FoundItemStore::EmitNow);
    notifyTimer_.start();
}

FoundItemStore::~FoundItemStore() = default;

// ---- Per scan ----

void FoundItemStore::ResetForNewScan()
{
    // Forgets the root and the per-scan counters, but the stored items and their indexes stay
    // until FreeAllItems. Until a new root is made, AddFoundItem stores nothing.
    Lock lock(mutex_);
    rootItem_ = nullptr;
    hasRoot_ = false;
    foundItemAdded_ = false;
    addedItemCount_ = 0;
    firstJpegCount_ = 0;
    unknownExtensionIdCounter_ = kUnknownExtensionCounterStart;
}

void FoundItemStore::SetShowPreviewDuringScanning(bool on)
{
    Lock lock(mutex_);
    showPreviewDuringScanning_ = on;
}

void FoundItemStore::SetSource(const DriveRecord& drive)
{
    // The record is replaced as a whole. A thread that took the old one from SourceCopy keeps it
    // alive through its shared pointer, so a change of source does not pull the record out from
    // under a disk read.
    auto copy = std::make_shared<DriveRecord>(drive);
    copy->Next = nullptr;
    Lock lock(mutex_);
    source_ = std::move(copy);
}

void FoundItemStore::ClearSource()
{
    Lock lock(mutex_);
    source_.reset();
}

std::shared_ptr<const DriveRecord> FoundItemStore::SourceCopy() const
{
    Lock lock(mutex_);
    return source_;
}

void FoundItemStore::SetHooks(const StoreHooks& hooks)
{
    Lock lock(mutex_);
    hooks_ = hooks;
}

void FoundItemStore::FreeAllItems()
{
    // Pointers handed out by RootItem, Item, Children, FileListItems or a folder notice end here,
    // so their holders must drop them first. Carved ids start again at kCarvedIdFirst, which works
    // because no stored item is left to share one.
    Lock lock(mutex_);
    itemIndex_.Clear();
    shadowedItems_.clear();
    itemEntries_ = 0;
    itemCount_ = 0;
    childHeads_.clear();
    childEntries_ = 0;
    fileListIdHashB_.clear();
    fileListIdHashC_.clear();
    idsFrom_ = 0;
    unlistedPlaces_.clear();
    typeFolderIds_.clear();
    typeFolderSet_.clear();
    firstJpegIds_.clear();
    filterFolders_.clear();
    filterMatchedIds_.clear();
    filterParentIds_.clear();
    extensionFolderIds_.clear();
    extensionById_.clear();
    folderCounts_.clear();
    folderCountIndex_.clear();
    categoryFolders_.clear();
    notices_.clear();
    items_.Clear();  // last: the hashes above pointed into these
    noticesWaiting_ = false;
    previews_.clear();
    previewsWaiting_ = false;
    rootItem_ = nullptr;
    hasRoot_ = false;
    addedItemCount_ = 0;
    firstJpegCount_ = 0;
    unknownExtensionIdCounter_ = kUnknownExtensionCounterStart;
    nextCarvedId_ = kCarvedIdFirst;
}

// ---- Helpers ----

TREEITEM* FoundItemStore::NewItem(const FoundFileInfo& record, const QString& name, uint32_t& place)
{
    // A full store drops the item: the caller gets null and returns before it links or indexes it,
    // so no list refers to a place that was not filled.
    if (items_.Full()) return nullptr;
    QString local = name;  // TREEITEM writes the id into an empty name
    place = uint32_t(items_.Size());
    return items_.Emplace(record, local);
}

void FoundItemStore::InsertItem(uint32_t place)
{
    // The index holds the newest item of an id. When an id comes again, the item it replaces moves
    // to shadowedItems_, where ParentIds and TextById still find it. Both entries count in
    // itemCount_.
    const int64_t old = itemIndex_.Put(items_, place);
    if (old >= 0) shadowedItems_.insert(items_.At(size_t(old))->Info()->Id, items_.At(size_t(old)));
    itemCount_ = ++itemEntries_;
}

void FoundItemStore::InsertChild(int64_t parent, TREEITEM* item, uint32_t place, int slot)
{
    // Child lists run newest first, and a new parent starts with head 0. A link is the place plus
    // one, with bit 31 telling which of the item's two links continues the list: place 4 in slot 1
    // gives 0x80000005. The plus one keeps place 0 apart from the end of the list.
    uint32_t& head = childHeads_[parent];
    // kLinkUsed marks the slot as taken even when the earlier head is 0, that is, when this item
    // is the last of its list. The old head has to be saved before the next line overwrites it.
    item->links_[slot] = head | kLinkUsed;
    head = (place + 1) | (slot ? 1u << 31 : 0u);
    ++childEntries_;
}

TREEITEM* FoundItemStore::Latest(int64_t id) const
{
    const int64_t place = itemIndex_.Find(items_, id);
    return place < 0 ? nullptr : items_.At(size_t(place));
}

void FoundItemStore::PostNotice(FolderNotice notice)
{
    notices_.push_back(std::move(notice));
    noticesWaiting_ = true;
}

void FoundItemStore::EmitNow()
{
    // No blocking lock here: the GUI thread must not wait behind an add.
    if (previewsWaiting_) {
        // If a scanner holds the mutex, the flag stays set and the next tick tries again. The
        // signals go out after this lock is released, so the slots do not run under it.
        std::vector<std::pair<int64_t, int>> previews;
        {
            std::unique_lock<std::recursive_mutex> lock(mutex_, std::try_to_lock);
            if (lock.owns_lock()) {
                previews.swap(previews_);
                previewsWaiting_ = false;
            }
        }
        for (const auto& [id, reader] : previews) emit ScanPreviewRequested(id, reader);
    }
    // The flag stays up until the notices are taken, so FoldersPending repeats on each tick while
    // the receiver fails to get the lock in TryTakeFolderNotices.
    if (noticesWaiting_) emit FoldersPending();
    const qint64 count = itemCount_;
    if (count != lastItemCountSent_) {
        lastItemCountSent_ = count;
        emit ItemsAdded(count);
    }
}

void FoundItemStore::FlushNotifications() { EmitNow(); }

// ---- File-system readers ----

void FoundItemStore::CreateRootItem(int readerCode)
{
    int64_t id = 0, parentId = 0;
    switch (readerCode) {
    case kReaderFat:
        id = kFatRootId;
        parentId = kFatRootParentId;
        break;
    case kReaderNtfs:
        id = kNtfsRootId;
        parentId = kNtfsRootParentId;
        break;
    case kReaderExFat:
        id = kExFatRootId;
        parentId = kExFatRootParentId;
        break;
    default: break;
    }
    const QString name = FileSystemRootName(SourceCopy().get());
    {
        Lock lock(mutex_);
        uint32_t place = 0;
        TREEITEM* item = NewItem(FolderRecord(id, parentId), name, place);
        if (!item) return;
        InsertChild(parentId, item, place);
        InsertItem(place);
        // ItemIds lists from this place on, so items stored before the newest root drop out of it.
        idsFrom_ = place;
        rootItem_ = item->Info();
        hasRoot_ = true;
        PostNotice({FolderNotice::FileSystemRoot, id, parentId, item->Info()->Name, 0, false, item->Info()});
    }
}

void FoundItemStore::AddFoundItem(FoundFileInfo& record, const char16_t* name, int readerCode, int origin)
{
    const size_t n = WideNameLength(name);
    AddFoundItem(record, n ? QString::fromUtf16(name, qsizetype(n)) : QString(), readerCode, origin);
}

void FoundItemStore::EmbeddedImageCheck(FoundFileInfo& record, int readerCode, const StoreHooks& hooks,
                                        const DriveRecord* source)
{
    // Runs without the mutex because it reads the disk, working on the hooks and source that
    // AddFoundItem copied. If a step fails, it returns before it writes the image fields.
    if (!hooks.FirstSectorOfFile || !hooks.MatchHeaderAndParse || !source) return;
    uint64_t sector = 0;
    if (!hooks.FirstSectorOfFile(record, readerCode, sector)) return;
    const uint32_t unit = sectorSize_;
    const uint32_t size = std::clamp<uint32_t>(unit, 512, 8192);
    std::vector<uint8_t> buffer(size, 0);
    const QString path = source->GetDevicePath();
    // The scanned source's own handle (the session opens one for every record it takes).
    const SourceHandle& src = source->Handle;
    // Only a whole sector is parsed: a short read holds no header to trust.
    if (!src || ReadSectorsFrom(*src, sector, buffer.data(), size, unit) != int(size)) return;
    FoundFileInfo scratch;
    if (!hooks.MatchHeaderAndParse(buffer.data(), size, src, path, sector, scratch)) return;
    for (int i = 0; i < 2; ++i) {
        record.EmbeddedImageOffset[i] = scratch.EmbeddedImageOffset[i];
        record.EmbeddedImageLength[i] = scratch.EmbeddedImageLength[i];
    }
}

void FoundItemStore::AddFoundItem(FoundFileInfo& record, const QString& nameIn, int readerCode, int origin)
{
    // The name is settled before the item is stored, so the extension lookup and the folder notice
    // use the same text as the item. A file with id 42 and no name is called "42".
    QString name = nameIn.left(kMaxNameUnits);
    if (name.isEmpty()) name = QString::number(record.Id);
    const bool folder = record.IsFolder();

    StoreHooks hooks;
    std::shared_ptr<const DriveRecord> source;
    bool hasRoot;
    {
        Lock lock(mutex_);
        if (addedItemCount_ == 0) {
            if (origin == 1) foundItemAdded_ = true;
            else if (origin == 2) foundItemAdded_ = false;
        }
        hasRoot = hasRoot_;
        // Hooks and source are copied under the lock but used after it is released. For other
        // records they stay empty, and EmbeddedImageCheck then returns at once.
        if (record.IsDeleted && !folder && hasRoot) {
            hooks = hooks_;
            source = source_;
        }
    }

    record.NormalListCheck = kUnchecked;
    // A deleted empty file holds nothing to recover.
    if (!folder && record.IsDeleted && record.Size == 0) return;
    // For exFAT just the folder or file bit is kept. The folder flag was read from the old
    // attributes above, so this has to come after it.
    if (readerCode == kReaderExFat) record.Attributes = folder ? kAttrFolder : kAttrFile;

    if (!hasRoot) {
        // Nothing is stored, but the folder may still be shown when its
        // parent is in the tree.
        if (folder) {
            {
                Lock lock(mutex_);
                PostNotice({FolderNotice::Folder, record.Id, record.ParentId, name, 0, record.IsDeleted != 0, nullptr});
            }
        }
        return;
    }

    bool hasDot = false;
    const QString ext = ExtensionOf(name, &hasDot);
    // Reads the disk: done before the lock is taken.
    if (record.IsDeleted && checkEmbeddedImages_ && IsPhotoExtension(ext, hasDot))
        EmbeddedImageCheck(record, readerCode, hooks, source.get());

    {
        Lock lock(mutex_);
        uint32_t place = 0;
        TREEITEM* item = NewItem(record, name, place);
        if (!item) return;
        ++addedItemCount_;
        FoundFileInfo* info = item->Info();
        int64_t category = 0, typeFolder = 0;
        if (!folder) {
            category = CategoryIdForExtension(ext, hasDot);
            typeFolder = TypeFolderIdForExtension(ext, hasDot);
            // A file enters the by-type list only when both ids are nonzero. The fields are set on
            // the stored copy, where ParentIds later reads them to report the type folder as a
            // second parent.
            if (category && typeFolder) {
                info->FileListState = 3;
                info->FileListId = info->Id;
                info->FileListParentId = typeFolder;
                info->FileListCheck = kUnchecked;
                const uint32_t tf32 = uint32_t(typeFolder);
                // The set lets a type folder enter the list and its category once, while
                // typeFolderIds_ keeps the order of first appearance.
                if (!typeFolderSet_.contains(tf32)) {
                    typeFolderSet_.insert(tf32);
                    typeFolderIds_.append(tf32);
                    fileListIdHashB_.insert(category, typeFolder);
                }
                fileListIdHashC_.insert(category, category);
                // The file ends up in two child lists: the type folder's through link 1 and its
                // parent's through link 0, added below. One link could not serve both.
                InsertChild(typeFolder, item, place, 1);
            }
        }
        InsertChild(info->ParentId, item, place);
        InsertItem(place);

        const uint32_t unit = sectorSize_;
        // Notes the first 10 JPEG files that are at least one sector long. With 512-byte sectors a
        // 300-byte file is passed over and does not use up a place.
        if (category && firstJpegCount_ < kFirstJpegLimit && info->Size >= unit && IsJpegExtension(ext, hasDot)) {
            firstJpegIds_.append(info->Id);
            ++firstJpegCount_;
        }
        if (showPreviewDuringScanning_ && category && info->Size <= kScanPreviewMaxSize &&
            ScanPreviewImageIdOfExtension(ext, hasDot) == PhotoCategoryId) {
            // The counter moves for each photo that qualifies, and a request is queued when it
            // reaches a multiple of the sector size: with 512, at 512, 1024 and so on. EmitNow
            // sends the request later.
            ++scanPreviewCounter_;
            if (scanPreviewCounter_ % unit == 0 && readerCode >= kReaderFat && readerCode <= kReaderExFat) {
                previews_.emplace_back(info->Id, readerCode);
                previewsWaiting_ = true;
            }
        }
        if (folder) PostNotice({FolderNotice::Folder, info->Id, info->ParentId, name, 0, info->IsDeleted != 0, info});
    }
}

// ---- Carving tree ----

void FoundItemStore::SetDirTreeItem()
{
    const QString name = CarvingRootName(SourceCopy().get());
    {
        Lock lock(mutex_);
        uint32_t place = 0;
        TREEITEM* item = NewItem(FolderRecord(kCarvingRootId, kCarvingRootParentId), name, place);
        if (!item) return;
        InsertChild(kCarvingRootParentId, item, place);
        InsertItem(place);
        rootItem_ = item->Info();
        hasRoot_ = true;
        idsFrom_ = place;
        PostNotice({FolderNotice::CarvingRoot, kCarvingRootId, kCarvingRootParentId, name, 0, false, item->Info()});
    }
}

void FoundItemStore::MakeCategoryFolderLocked(char group, uint32_t folderId)
{
    // The caller holds the mutex. The folder id enters categoryFolders_ after the item is stored,
    // so if the store is full, GetDirRawRecovery finds the id missing and tries again on its next
    // call.
    FoundFileInfo r = FolderRecord(folderId, kCarvingRootId);
    r.Group = uint8_t(group);
    const QString name = CategoryName(group);
    uint32_t place = 0;
    TREEITEM* item = NewItem(r, name, place);
    if (!item) return;
    InsertChild(kCarvingRootId, item, place);
    InsertItem(place);
    categoryFolders_.insert(folderId);
    PostNotice({FolderNotice::Category, int64_t(folderId), kCarvingRootId, name, uint8_t(group), false, item->Info()});
}

void FoundItemStore::SetDirTreeItem(char group, uint32_t folderId)
{
    {
        Lock lock(mutex_);
        MakeCategoryFolderLocked(group, folderId);
    }
}

void FoundItemStore::GetDirRawRecovery(FoundFileInfo& record, const QString& name, char group)
{
    {
        Lock lock(mutex_);
        foundItemAdded_ = false;
        record.Group = uint8_t(group);
        // The category first: the id list names a folder before its type folders.
        const int64_t category = group == kGroupAudio   ? AudioFolderId
                                 : group == kGroupVideo ? VideoFolderId
                                                        : PhotosFolderId;
        if (!categoryFolders_.contains(category)) MakeCategoryFolderLocked(group, uint32_t(category));
        uint32_t place = 0;
        TREEITEM* item = NewItem(record, name, place);
        if (!item) return;
        FoundFileInfo* info = item->Info();
        // The notice places the folder under its category, while the child list below goes by the
        // record's own ParentId. The two agree when the caller has set ParentId to that category.
        PostNotice({FolderNotice::TypeFolder, info->Id, category, info->Name, uint8_t(group), false, info});
        InsertChild(info->ParentId, item, place);
        InsertItem(place);
    }
}

void FoundItemStore::AddCarvedFile(const FoundFileInfo& record, const QString& name, bool countInFolder)
{
    {
        Lock lock(mutex_);
        uint32_t place = 0;
        // An empty name becomes the decimal id in the stored item. Unlike AddFoundItem, this needs
        // no root, posts no notice and leaves addedItemCount_ alone.
        TREEITEM* item = NewItem(record, name.left(kMaxNameUnits), place);
        if (!item) return;
        FoundFileInfo* info = item->Info();
        InsertChild(info->ParentId, item, place);
        InsertItem(place);
        if (countInFolder) AddToFolderCount(info->ParentId, 1);
    }
}

void FoundItemStore::AddToFolderCount(int64_t folderId, uint32_t n)
{
    Lock lock(mutex_);
    const auto it = folderCountIndex_.constFind(folderId);
    if (it == folderCountIndex_.cend()) {
        folderCountIndex_.insert(folderId, folderCounts_.size());
        folderCounts_.append({folderId, n});
    } else {
        FolderCount& c = folderCounts_[it.value()];
        // The sum stops at UINT32_MAX instead of wrapping: at a count of 4294967290 just 5 more
        // fit, so adding 10 gives 4294967295.
        c.Count = n > UINT32_MAX - c.Count ? UINT32_MAX : c.Count + n;
    }
}

void FoundItemStore::SetFolderCount(int64_t folderId, uint32_t count)
{
    Lock lock(mutex_);
    const auto it = folderCountIndex_.constFind(folderId);
    if (it == folderCountIndex_.cend()) {
        folderCountIndex_.insert(folderId, folderCounts_.size());
        folderCounts_.append({folderId, count});
    } else {
        folderCounts_[it.value()].Count = count;
    }
}

int64_t FoundItemStore::NextCarvedId()
{
    // fetch_add returns the value before the addition, so threads get different ids without taking
    // the mutex.
    int64_t id = nextCarvedId_.fetch_add(1);
    // 2^62 ids are out of reach of any scan; stay in the range regardless.
    return id < kCarvedIdEnd ? id : kCarvedIdEnd - 1;
}

// ---- Reading ----

bool FoundItemStore::HasRoot() const
{
    Lock lock(mutex_);
    return hasRoot_;
}

FoundFileInfo* FoundItemStore::RootItem() const
{
    Lock lock(mutex_);
    return rootItem_;
}

bool FoundItemStore::FoundItemAdded() const
{
    Lock lock(mutex_);
    return foundItemAdded_;
}

FoundFileInfo* FoundItemStore::Item(int64_t id) const
{
    Lock lock(mutex_);
    // The pointer outlives the lock, and other threads may still change the item through the
    // store. CopyItem serves a reader that needs a stable view.
    TREEITEM* item = Latest(id);
    return item ? item->Info() : nullptr;
}

bool FoundItemStore::CopyItem(int64_t id, FoundFileInfo& out) const
{
    Lock lock(mutex_);
    TREEITEM* item = Latest(id);
    if (!item) return false;
    out = *item->Info();
    // The copy stands alone: no link into the store's tree.
    out.TreeWidgetItem = nullptr;
    return true;
}

QList<FoundFileInfo*> FoundItemStore::Children(int64_t parentId) const
{
    QList<FoundFileInfo*> out;
    ForEachChild(parentId, [&out](FoundFileInfo* f) {
        out.append(f);
        return true;
    });
    return out;
}

int64_t FoundItemStore::GetParentId(int64_t id, int listMode) const
{
    // The mode is checked for its range and not used further: 0 or 4 gives -1, while 1 to 3 give
    // the same answer. An unknown id gives 0.
    if (listMode < 1 || listMode > 3) return -1;
    Lock lock(mutex_);
    // Every entry of an id was added with its parent, so the latest item
    // holds the parent that the latest parent entry would.
    const TREEITEM* item = Latest(id);
    return item ? item->Info()->ParentId : 0;
}

QList<int64_t> FoundItemStore::ParentIds(int64_t id) const
{
    // As a multi-hash of parents would list them: the latest entry first,
    // and within one entry its folder before the type folder it was filed in.
    QList<int64_t> out;
    Lock lock(mutex_);
    const TREEITEM* latest = Latest(id);
    if (!latest) return out;
    auto add = [&out](const FoundFileInfo* f) {
        out.append(f->ParentId);
        // The type folder counts as a parent only for an entry that AddFoundItem filed by type. A
        // file in folder 5 and type folder 900 gives 5, then 900.
        if (f->FileListState == 3 && f->FileListId == f->Id && f->FileListParentId) out.append(f->FileListParentId);
    };
    add(latest->Info());
    for (auto s = shadowedItems_.constFind(id); s != shadowedItems_.cend() && s.key() == id; ++s)
        add(s.value()->Info());
    return out;
}

bool FoundItemStore::HasTypeFolder(int64_t typeFolderId) const
{
    Lock lock(mutex_);
    return typeFolderSet_.contains(uint32_t(typeFolderId));
}

// Read without the mutex. It counts entries, so an id stored twice counts twice.
qsizetype FoundItemStore::ItemCount() const { return itemCount_; }

qsizetype FoundItemStore::ChildEntryCount() const
{
    Lock lock(mutex_);
    return childEntries_;
}

QList<int64_t> FoundItemStore::ItemIds() const
{
    Lock lock(mutex_);
    QList<int64_t> out;
    // The min keeps the unsigned difference from wrapping if idsFrom_ lies beyond the end. The
    // result is an upper bound, since unlisted places are skipped below.
    out.reserve(qsizetype(items_.Size() - std::min(items_.Size(), idsFrom_)));
    size_t place = idsFrom_;
    // The unlisted places are in ascending order, so one walk can step through them and the items
    // together. With places 10 to 14 and 12 unlisted, the ids at 10, 11, 13 and 14 come out.
    // Places below idsFrom_ have to be passed first, or the comparison would stick on one of them.
    auto unlisted = std::lower_bound(unlistedPlaces_.begin(), unlistedPlaces_.end(), uint32_t(idsFrom_));
    items_.ForEach(
        [&](const TREEITEM* item) {
            if (unlisted != unlistedPlaces_.end() && *unlisted == place) ++unlisted;
            else out.append(item->Info()->Id);
            ++place;
        },
        idsFrom_);
    return out;
}

QString FoundItemStore::TextById(int64_t id) const
{
    // The name of the latest file entry of the id; folders have no text.
    Lock lock(mutex_);
    const TREEITEM* latest = Latest(id);
    if (!latest) return QString();
    if (!latest->Info()->IsFolder()) return latest->Info()->Name;
    for (auto s = shadowedItems_.constFind(id); s != shadowedItems_.cend() && s.key() == id; ++s)
        if (!s.value()->Info()->IsFolder()) return s.value()->Info()->Name;
    return QString();
}

QList<uint32_t> FoundItemStore::TypeFolderIds() const
{
    Lock lock(mutex_);
    return typeFolderIds_;
}

QList<int64_t> FoundItemStore::TypeFoldersOfCategory(int64_t categoryId) const
{
    Lock lock(mutex_);
    return fileListIdHashB_.values(categoryId);
}

QList<int64_t> FoundItemStore::Categories() const
{
    Lock lock(mutex_);
    return fileListIdHashC_.keys();
}

QList<FoundFileInfo*> FoundItemStore::FileListItems(int64_t typeFolderId) const
{
    Lock lock(mutex_);
    QList<FoundFileInfo*> out;
    const auto it = childHeads_.constFind(typeFolderId);
    if (it == childHeads_.cend()) return out;
    // The folder's list holds its file-list entries and any item filed under
    // it by its parent id; the file-list ones are the second links of theirs.
    for (uint32_t link = it.value(); link & kLinkPlace;) {
        // Undoes the coding of InsertChild: 0x80000005 is the item at place 4, reached through its
        // link 1.
        TREEITEM* c = items_.At((link & kLinkPlace) - 1);
        const int slot = int(link >> 31);
        if (slot == 1) out.append(c->Info());
        // The next link is read from the slot that led here, because the item's other link belongs
        // to a different list. Clearing kLinkUsed gives back the head that InsertChild saved.
        link = c->links_[slot] & ~kLinkUsed;
    }
    return out;
}

QList<int64_t> FoundItemStore::FirstJpegIds() const
{
    Lock lock(mutex_);
    return firstJpegIds_;
}

QList<FolderCount> FoundItemStore::FolderCounts() const
{
    Lock lock(mutex_);
    return folderCounts_;
}

QHash<QString, int64_t> FoundItemStore::ExtensionFolderIds() const
{
    Lock lock(mutex_);
    return extensionFolderIds_;
}

uint32_t FoundItemStore::AddedItemCount() const
{
    Lock lock(mutex_);
    return addedItemCount_;
}

uint64_t FoundItemStore::FirstJpegCount() const
{
    Lock lock(mutex_);
    return firstJpegCount_;
}

uint32_t FoundItemStore::ScanPreviewCounter() const
{
    Lock lock(mutex_);
    return scanPreviewCounter_;
}

// ---- Left tree ----

std::vector<FolderNotice> FoundItemStore::TakeFolderNotices()
{
    std::vector<FolderNotice> out;
    Lock lock(mutex_);
    out.swap(notices_);
    noticesWaiting_ = false;
    return out;
}

bool FoundItemStore::TryTakeFolderNotices(std::vector<FolderNotice>& out)
{
    std::unique_lock<std::recursive_mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    if (out.empty()) {
        out.swap(notices_);
    } else {
        // Notices the caller still holds from an earlier take stay in front, so the order of
        // posting is kept.
        for (FolderNotice& n : notices_) out.push_back(std::move(n));
        notices_.clear();
    }
    noticesWaiting_ = false;
    return true;
}

void FoundItemStore::SetTreeWidgetItem(FoundFileInfo* record, QTreeWidgetItem* item)
{
    if (!record) return;
    Lock lock(mutex_);
    record->TreeWidgetItem = item;
}

bool FoundItemStore::TrySetTreeWidgetItems(const std::vector<std::pair<FoundFileInfo*, QTreeWidgetItem*>>& items)
{
    std::unique_lock<std::recursive_mutex> lock(mutex_, std::try_to_lock);
    // Nothing has been set when this returns false, so the caller can try again later with the
    // same list.
    if (!lock.owns_lock()) return false;
    for (const auto& [record, item] : items)
        if (record) record->TreeWidgetItem = item;
    return true;
}

// ---- Filter records ----

void FoundItemStore::SetItemFilterFlag(int64_t id, uint8_t flag)
{
    // Any mode from 1 to 3 would do, as GetParentId uses it for its range check alone. The flag
    // then goes on the first child met with this id.
    const int64_t parent = GetParentId(id, 1);
    ForEachChild(parent, [id, flag](FoundFileInfo* f) {
        if (f->Id != id) return true;
        f->MatchesFilter = flag;
        return false;
    });
}

void FoundItemStore::ClearFilterMarkOf(int64_t id)
{
    FoundFileInfo* f = Item(id);
    if (!f) return;
    {
        Lock lock(mutex_);
        // Tested before the flag is zeroed below: an item that was not a match keeps its check
        // code and its mode mark.
        if (f->MatchesFilter) {
            f->FilteredListCheck = kUnchecked;
            f->MarkedInMode = 0;
        }
        f->MatchesFilter = 0;
    }
    SetItemFilterFlag(id, 0);
}

void FoundItemStore::ClearFilterMarks()
{
    // ClearFilterMarkOf locks again under this lock. The matched ids are read here but not
    // cleared, so ClearFilterMatchedIds must come after this call, or the marks of those items
    // would stay.
    Lock lock(mutex_);
    // Full 64-bit ids: carved items live above 2^32 and must lose their marks too.
    for (int64_t id : std::as_const(filterMatchedIds_)) ClearFilterMarkOf(id);
    const QList<int64_t> folders = filterFolders_.keys();
    for (int64_t id : folders) ClearFilterMarkOf(id);
    filterFolders_.clear();
}

void FoundItemStore::AddFilterMatchedId(int64_t fileId)
{
    Lock lock(mutex_);
    filterMatchedIds_.append(fileId);
}

void FoundItemStore::ClearFilterMatchedIds()
{
    Lock lock(mutex_);
    filterMatchedIds_.clear();
}

QList<int64_t> FoundItemStore::FilterMatchedIds() const
{
    Lock lock(mutex_);
    return filterMatchedIds_;
}

void FoundItemStore::AddFilterFolder(int64_t folderId, FoundFileInfo* folder)
{
    Lock lock(mutex_);
    filterFolders_.insert(folderId, folder);
}

QList<int64_t> FoundItemStore::FilterFolderIds() const
{
    Lock lock(mutex_);
    return filterFolders_.keys();
}

void FoundItemStore::AddFilterParentId(int64_t parentId)
{
    Lock lock(mutex_);
    filterParentIds_.append(parentId);
}

void FoundItemStore::ClearFilterParentIds()
{
    Lock lock(mutex_);
    filterParentIds_.clear();
}

QList<int64_t> FoundItemStore::FilterParentIds() const
{
    Lock lock(mutex_);
    return filterParentIds_;
}

void FoundItemStore::AddFileListFolder(const FoundFileInfo& record, const QString& name, int64_t parentId)
{
    Lock lock(mutex_);
    uint32_t place = 0;
    TREEITEM* item = NewItem(record, name, place);
    if (!item) return;
    // The child list goes by the parentId argument, but GetParentId answers from the record's own
    // ParentId, so the caller has to set both alike for them to agree.
    InsertChild(parentId, item, place);
    InsertItem(place);
    // ItemIds leaves this place out. Appending under the same lock that gave out the place keeps
    // the list ascending, which the lower_bound there needs.
    unlistedPlaces_.push_back(place);
}
