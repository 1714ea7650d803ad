#include "fs/fat/exfat/ExFatListing.h"

#include "app/GlobalApp.h"
#include "carving/headers/HeaderRecord.h"
#include "fs/common/TypeFilter.h"
#include "fs/fat/exfat/CexFAT.h"
#include "store/FoundItemStore.h"

#include <QStringList>
#include <algorithm>
#include <cstring>
#include <unordered_set>

ExFatListing ListExFatVolume(const QString& path, uint64_t start, uint64_t count)
{
    ExFatListing out;
    FoundItemStore store;
    FoundItemStore* previous = GlobalApp::Store;
    GlobalApp::Store = &store;
    {
        CexFAT reader;
        reader.Initialize(start, count > UINT64_MAX - start ? UINT64_MAX : start + count, nullptr, path);
        reader.ScanVolume();
        out.BootDamaged = reader.BootDamaged != 0;
        out.UnreadableCount = reader.UnreadableClusterCount + reader.UnreadableSectorCount;
        out.FatState = reader.FatState;
        out.SectorsPerCluster = reader.SectorsPerCluster;
    }
    GlobalApp::Store = previous;

    // The store lists a file under its folder and under its type folder; one row each.
    std::vector<const FoundFileInfo*> items;
    std::unordered_set<const FoundFileInfo*> seen;
    store.ForEachChildEntry([&](FoundFileInfo* f) {
        if ((f->Id != kExFatRootId || f->ParentId != kExFatRootParentId) && seen.insert(f).second) items.push_back(f);
    });
    std::stable_sort(items.begin(), items.end(),
                     [](const FoundFileInfo* a, const FoundFileInfo* b) { return a->Id < b->Id; });
    for (const FoundFileInfo* f : items) {
        ExFatListedItem it;
        it.Id = f->Id;
        it.ParentId = f->ParentId;
        it.Folder = f->IsFolder();
        it.Deleted = f->IsDeleted != 0;
        it.Carved = f->IsRawFile != 0;
        it.Name = f->Name;
        it.Size = f->Size;
        it.Start = f->Start;
        it.Modified = f->Times[0];
        it.Created = f->Times[1];
        QStringList parts{f->Name};
        int64_t pid = f->ParentId;
        for (int depth = 0; pid != kExFatRootId && depth < 256; ++depth) {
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
