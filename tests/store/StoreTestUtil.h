#pragma once
// Helpers of the store tests: a reader thread, records, a selected source.

#include "devices/DriveRecord.h"
#include "store/FoundItemStore.h"

#include <QCoreApplication>
#include <functional>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

// Runs fn on a thread of its own, as a scanner would, while this (GUI)
// thread keeps its event loop turning. A plain std::thread, so that the
// thread sanitizer sees its start and join.
inline void RunAsReader(const std::function<void()>& fn)
{
    std::atomic<bool> done{false};
    std::thread t([&] {
        fn();
        done = true;
    });
    while (!done) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    t.join();
    QCoreApplication::processEvents();
}

inline FoundFileInfo FileRecord(int64_t id, int64_t parentId, uint64_t size, bool deleted = false)
{
    FoundFileInfo r;
    r.Id = id;
    r.ParentId = parentId;
    r.Size = size;
    r.Attributes = kAttrFile;
    r.IsDeleted = deleted ? 1 : 0;
    return r;
}

inline FoundFileInfo FolderRecordOf(int64_t id, int64_t parentId, bool deleted = false)
{
    FoundFileInfo r;
    r.Id = id;
    r.ParentId = parentId;
    r.Attributes = kAttrFolder;
    r.IsDeleted = deleted ? 1 : 0;
    return r;
}

// A source record of a test; given a store, it is that scan's own source.
class SelectedSource {
public:
    SelectedSource(uint32_t kind, uint32_t logicalVolume, const QString& name, const QString& path,
                   FoundItemStore* store = nullptr)
    {
        record_.Kind = kind;
        record_.IsLogicalVolume = logicalVolume;
        record_.SetName(name);
        record_.SetDevicePath(path);
        record_.SectorSize = 512;
        if (store) store->SetSource(record_);
    }
    DriveRecord& Record() { return record_; }

private:
    DriveRecord record_;
};
