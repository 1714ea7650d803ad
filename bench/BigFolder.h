#pragma once
// The benchmarks' folder of N files: root, DCIM (id 10) and N files with ids
// from 1000, filed from a thread of their own as a reader files them. The
// caller names each file and may set more of its record.

#include "store/FoundItemStore.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <thread>

inline void FileBigFolder(FoundItemStore& store, int64_t files,
                          const std::function<QString(int64_t, FoundFileInfo&)>& name,
                          const std::function<void(FoundItemStore&)>& more = {})
{
    std::thread reader([&] {
        store.CreateRootItem(kReaderFat);
        FoundFileInfo folder;
        folder.Id = 10;
        folder.ParentId = 1;
        folder.Attributes = kAttrFolder;
        store.AddFoundItem(folder, QStringLiteral("DCIM"), kReaderFat, 1);
        for (int64_t i = 0; i < files; ++i) {
            FoundFileInfo f;
            f.Id = 1000 + i;
            f.ParentId = 10;
            f.Attributes = kAttrFile;
            f.Size = uint64_t((i * 7919) % 5000000 + 1);
            const QString n = name(i, f);
            store.AddFoundItem(f, n, kReaderFat, 1);
        }
        if (more) more(store);
    });
    reader.join();
}
