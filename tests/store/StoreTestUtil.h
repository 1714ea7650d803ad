#pragma once
// Helpers of the store tests: a reader thread, records, a selected source.

#include "devices/DriveRecord.h"
#include "store/FoundItemStore.h"

#include <QCoreApplication>
#include <QThread>
#include <functional>
#include <memory>

// Runs fn on a thread of its own, as a scanner would, while this (GUI)
// thread keeps its event loop turning.
inline void RunAsReader(const std::function<void()>& fn)
{
    std::unique_ptr<QThread> t(QThread::create(fn));
    t->start();
    while (!t->wait(5)) QCoreApplication::processEvents();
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

// Selects a source record for the duration of a test.
class SelectedSource {
public:
    SelectedSource(uint32_t kind, uint32_t logicalVolume, const QString& name, const QString& path)
    {
        record_.Kind = kind;
        record_.IsLogicalVolume = logicalVolume;
        record_.SetName(name);
        record_.SetDevicePath(path);
        record_.SectorSize = 512;
        previous_ = g_selectedDrive;
        g_selectedDrive = &record_;
    }
    ~SelectedSource() { g_selectedDrive = previous_; }
    DriveRecord& Record() { return record_; }

private:
    DriveRecord record_;
    DriveRecord* previous_ = nullptr;
};
