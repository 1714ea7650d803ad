/*
 * Builds a tree of carved items as a flat list in arrival order, linked by parent ids. A hash maps
 * each id to its position in that list, and a second hash counts files per parent folder. The
 * calls that file items append to the list, and the queries read it by position or by a linear
 * pass. One mutex guards all three containers, so queries may run on another thread during a scan.
 */
#include "carving/MemoryCarveSink.h"

#include "carving/CarvedIds.h"

namespace {
QString CategoryName(uint8_t group)
{
    switch (group) {
    case 1: return QStringLiteral("Photos");
    case 2: return QStringLiteral("Audio");
    case 3: return QStringLiteral("Video");
    default: return {};
    }
}
}  // namespace

void MemoryCarveSink::RootCreated()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A repeated call leaves the existing root in place.
    if (byId_.contains(CarveIds::RootId)) return;
    Item root;
    root.Id = CarveIds::RootId;
    // Parent 0 marks the top of the tree; the path walk stops there.
    root.ParentId = 0;
    root.IsFolder = true;
    root.Name = QStringLiteral("Root");
    // The size before the append is the new item's index, so the insert must come before
    // push_back.
    byId_.insert(root.Id, items_.size());
    items_.push_back(root);
}

int64_t MemoryCarveSink::TypeFolderRequested(uint8_t group, const QString& name, const FoundFileInfo& folder)
{
    std::lock_guard<std::mutex> lock(mutex_);
    int64_t category = CarveIds::CategoryFolderId(group);
    if (!byId_.contains(category)) {
        Item c;
        c.Id = category;
        c.ParentId = CarveIds::RootId;
        c.IsFolder = true;
        c.Name = CategoryName(group);
        c.Group = group;
        byId_.insert(c.Id, items_.size());
        items_.push_back(c);
    }
    Item f;
    f.Id = folder.Id;
    f.ParentId = category;
    f.IsFolder = true;
    f.Name = name;
    f.Group = group;
    byId_.insert(f.Id, items_.size());
    items_.push_back(f);
    // The proposed id is kept unchanged, so later files carry it as their ParentId.
    return f.Id;
}

void MemoryCarveSink::CarvedFileAdded(const FoundFileInfo& file, const QString& name, const QString& typeName)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Item it;
    it.Id = file.Id;
    it.ParentId = file.ParentId;
    it.Name = name;
    it.Size = file.Size;
    it.Start = file.Start;
    it.Group = file.Group;
    it.TypeLabel = typeName;
    it.InfoText = file.InfoText;
    for (int k = 0; k < 2; ++k) {
        it.EmbeddedImageOffset[k] = file.EmbeddedImageOffset[k];
        it.EmbeddedImageLength[k] = file.EmbeddedImageLength[k];
    }
    it.SubFormat = file.SubFormat;
    it.HasSubFormat = file.HasSubFormat;
    byId_.insert(it.Id, items_.size());
    items_.push_back(it);
    // A missing key starts at 0, so a folder's first file makes its count 1.
    fileCounts_[file.ParentId] += 1;
}

std::vector<MemoryCarveSink::Item> MemoryCarveSink::Items() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return items_;
}

// The caller must hold mutex_, which is not recursive; locking again here would deadlock.
QStringList MemoryCarveSink::PathPartsLocked(int64_t id) const
{
    QStringList parts;
    // The tree is three levels deep; the bound only guards against a bad parent chain.
    for (int depth = 0; depth < 16 && byId_.contains(id); ++depth) {
        const Item& it = items_[byId_.value(id)];
        // Walking upward, each name goes in front: JPEG, then Photos/JPEG, then Root/Photos/JPEG.
        parts.prepend(it.Name);
        if (it.ParentId == 0) break;
        id = it.ParentId;
    }
    return parts;
}

QString MemoryCarveSink::PathOf(int64_t id) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return PathPartsLocked(id).join(QLatin1Char('/'));
}

int MemoryCarveSink::FileCount(int64_t folderId) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return fileCounts_.value(folderId, 0);
}

std::vector<MemoryCarveSink::Item> MemoryCarveSink::Children(int64_t parentId) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Item> out;
    for (const Item& it : items_)
        if (it.ParentId == parentId && it.Id != parentId) out.push_back(it);
    return out;
}

void MemoryCarveSink::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Emptied together, because byId_ holds positions in items_.
    items_.clear();
    byId_.clear();
    fileCounts_.clear();
}
