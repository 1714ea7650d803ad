/*
 * Turns the items a scan filed in a store into plain rows with a path and a type label, and runs a
 * reader with no window to fill such a store. ListWithoutWindow gives the reader a store local to
 * the call, scans, copies the totals, then builds the rows while that store still lives.
 * ListStoreItems collects and sorts what ForEachStoreItem hands out one by one. Ancestor chains
 * and labels are cached for the length of one ForEachStoreItem call.
 */
#include "fs/common/StoreListing.h"

#include "carving/headers/HeaderRecord.h"
#include "fs/common/FsReader.h"
#include "fs/common/TypeFilter.h"
#include "store/FoundItemStore.h"

#include <QHash>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <unordered_map>

std::vector<ListedItem> ListStoreItems(const FoundItemStore& store, int64_t rootId, int64_t rootParentId,
                                       const HeaderRecord* headers)
{
    std::vector<ListedItem> out;
    out.reserve(size_t(store.ItemCount()));
    ForEachStoreItem(store, rootId, rootParentId, headers, [&out](const ListedItem& it) { out.push_back(it); });
    // Rows come in the store's order; a stable sort keeps that order between equal ids.
    std::stable_sort(out.begin(), out.end(), [](const ListedItem& a, const ListedItem& b) { return a.Id < b.Id; });
    return out;
}

void ForEachStoreItem(const FoundItemStore& store, int64_t rootId, int64_t rootParentId, const HeaderRecord* headers,
                      const std::function<void(const ListedItem&)>& row, int maxDepth)
{
    // The folders above a parent id, nearest first, as the walk up from an
    // item meets them; a folder holds many items, so each is walked once.
    struct Ancestors {
        std::vector<const FoundFileInfo*> Chain;
        QString Prefix;  // their names joined from the top, or empty
    };
    // References into an unordered_map survive later insertions, so ancestorsOf can return one
    // without copying the chain.
    std::unordered_map<int64_t, Ancestors> ancestors;
    auto ancestorsOf = [&](int64_t parentId) -> const Ancestors& {
        auto it = ancestors.find(parentId);
        if (it != ancestors.end()) return it->second;
        Ancestors a;
        int64_t pid = parentId;
        // The root never enters the chain, and a parent the store lacks ends it early. With root
        // 5, folder a (11) under 5 and b (12) under 11, parent 12 gives the chain b, a and the
        // prefix "a/b". A loop of several folders ends only through maxDepth.
        for (int depth = 0; pid != rootId && depth < maxDepth; ++depth) {
            const FoundFileInfo* p = store.Item(pid);
            if (!p) break;
            a.Chain.push_back(p);
            // A folder that is its own parent enters the chain once.
            if (p->ParentId == pid) break;
            pid = p->ParentId;
        }
        QStringList parts;
        for (auto c = a.Chain.crbegin(); c != a.Chain.crend(); ++c) parts.append((*c)->Name);
        a.Prefix = parts.join(QLatin1Char('/'));
        return ancestors.emplace(parentId, std::move(a)).first->second;
    };

    // Files of one folder mostly share an extension: its label is looked up once.
    QString lastExt, lastLabel;
    bool haveLast = false;
    QHash<QString, QString> labels;
    auto labelOf = [&](const QString& name) -> QString {
        const qsizetype dot = name.lastIndexOf(u'.');
        if (dot < 0) return QString();
        const QStringView ext = QStringView(name).mid(dot + 1);
        if (haveLast && ext == QStringView(lastExt)) return lastLabel;
        lastExt = ext.toString();
        auto it = labels.constFind(lastExt);
        if (it == labels.cend()) {
            QString label;
            // The label may fill its field without a NUL, so the field's size bounds its length.
            if (const HeaderRecord* h = MatchedHeaderRecord(headers, name))
                label = QString::fromLatin1(h->TypeLabel, qsizetype(strnlen(h->TypeLabel, sizeof h->TypeLabel)));
            it = labels.insert(lastExt, label);
        }
        lastLabel = it.value();
        haveLast = true;
        return lastLabel;
    };

    // The store holds each item once, though it lists a file under its folder
    // and under its type folder.
    ListedItem it;
    // One row object serves all items and each pass sets every field, so a callback that keeps a
    // row must copy it.
    store.ForEachItem([&](const FoundFileInfo* f) {
        if (f->Id == rootId && f->ParentId == rootParentId) return;
        it.Id = f->Id;
        it.ParentId = f->ParentId;
        it.Folder = f->IsFolder();
        it.Deleted = f->IsDeleted != 0;
        it.Carved = f->IsRawFile != 0;
        it.Name = f->Name;
        it.Size = f->Size;
        it.Start = f->Start;
        std::copy(std::begin(f->Times), std::end(f->Times), std::begin(it.Times));
        // The walk up stops before the item itself, should a damaged volume
        // list it among its own ancestors.
        const Ancestors& a = ancestorsOf(f->ParentId);
        // Found by address. If X lies in Y and Y in X, the chain for X's parent is Y, X, Y and so
        // on; cut before X, it gives the path "Y/X".
        const auto self = std::find(a.Chain.begin(), a.Chain.end(), f);
        if (self == a.Chain.end()) {
            it.Path = a.Chain.empty() ? f->Name.toString() : a.Prefix + QLatin1Char('/') + f->Name;
        } else {
            QStringList parts{f->Name};
            for (auto c = a.Chain.begin(); c != self; ++c) parts.prepend((*c)->Name);
            it.Path = parts.join(QLatin1Char('/'));
        }
        it.TypeLabel = it.Folder ? QString() : labelOf(f->Name);
        row(it);
    });
}

void ListWithoutWindow(FsReader& reader, const ListingRequest& request, int64_t rootId, int64_t rootParentId,
                       VolumeListing& out, const std::function<void()>& keep)
{
    FoundItemStore store;
    reader.Store = &store;
    reader.Scan.Headers = request.Headers;
    reader.Scan.SectorSize = request.SectorSize;
    // The end saturates: start 2048 with count 1000 gives 3048, while a count of UINT64_MAX would
    // wrap to 2047.
    const uint64_t end = request.Count > UINT64_MAX - request.Start ? UINT64_MAX : request.Start + request.Count;
    reader.SetSource(request.Handle);
    // No drive record is passed; the sector size and the handle were set on the reader above.
    reader.Initialize(request.Start, end, nullptr, request.Path);
    reader.ScanVolume();
    out.UnreadableCount = reader.UnreadableCount;
    out.FoundBytes = reader.Totals().FoundBytes;
    out.FoundFiles = reader.Totals().FoundFiles;
    out.FoundFolders = reader.Totals().FoundFolders;
    // Runs while the reader still points at the filled store; it may be empty.
    if (keep) keep();
    out.Items = ListStoreItems(store, rootId, rootParentId, request.Headers);
    // The reader outlives the store.
    reader.Store = nullptr;
}
