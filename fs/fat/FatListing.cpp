#include "fs/fat/FatListing.h"

#include "app/GlobalApp.h"
#include "carving/headers/HeaderRecord.h"
#include "fs/common/TypeFilter.h"
#include "fs/fat/CDosPartition.h"
#include "store/FoundItemStore.h"

#include <QStringList>
#include <algorithm>
#include <cstring>
#include <unordered_set>

FatListing ListFatVolume(const QString& path, uint64_t start, uint64_t count)
{
    FatListing out;
    FoundItemStore store;
    CDosPartition reader;
    reader.Store = &store;
    reader.Initialize(start, count > UINT64_MAX - start ? UINT64_MAX : start + count, nullptr, path);
    reader.ScanVolume();
    out.BootDamaged = reader.BootDamaged;
    out.UnreadableCount = reader.UnreadableCount;
    out.FatType = reader.FatType;
    out.FatState = reader.FatState;

    // The store lists a file under its folder and under its type folder; one row each.
    std::vector<const FoundFileInfo*> items;
    std::unordered_set<const FoundFileInfo*> seen;
    store.ForEachChildEntry([&](FoundFileInfo* f) {
        if ((f->Id != kFatRootId || f->ParentId != kFatRootParentId) && seen.insert(f).second) items.push_back(f);
    });
    std::stable_sort(items.begin(), items.end(),
                     [](const FoundFileInfo* a, const FoundFileInfo* b) { return a->Id < b->Id; });
    for (const FoundFileInfo* f : items) {
        FatListedItem it;
        it.Id = f->Id;
        it.ParentId = f->ParentId;
        it.Folder = f->IsFolder();
        it.Deleted = f->IsDeleted != 0;
        it.Carved = f->IsRawFile != 0;
        it.Name = f->Name;
        it.Size = f->Size;
        it.Start = f->Start;
        std::copy(std::begin(f->Times), std::end(f->Times), std::begin(it.Times));
        QStringList parts{f->Name};
        int64_t pid = f->ParentId;
        for (int depth = 0; pid != kFatRootId && depth < 256; ++depth) {
            const FoundFileInfo* p = store.Item(pid);
            if (!p || p == f) break;
            parts.prepend(p->Name);
            if (p->ParentId == pid) break;
            pid = p->ParentId;
        }
        it.Path = parts.join(QLatin1Char('/'));
        if (!it.Folder)
            if (const HeaderRecord* h = MatchedHeaderRecord(f->Name))
                it.TypeLabel = QString::fromLatin1(h->TypeLabel, qsizetype(strnlen(h->TypeLabel, sizeof h->TypeLabel)));
        out.Items.push_back(std::move(it));
    }
    return out;
}
