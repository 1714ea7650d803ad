/*
 * Passes carve results on to the found-item store, making the root once and giving each type
 * folder an id from the store before filing it under its category folder.
 */
#include "carving/StoreCarveSink.h"

#include "carving/CarvedIds.h"
#include "store/FoundItemStore.h"

void StoreCarveSink::RootCreated()
{
    // A second call would clear the store's id list; one root per scan.
    if (rootMade_.exchange(true)) return;
    store_.SetDirTreeItem();
}

int64_t StoreCarveSink::TypeFolderRequested(uint8_t group, const QString& name, const FoundFileInfo& folder)
{
    // The folder's parents need the root, so a request that comes first makes it.
    if (!rootMade_) RootCreated();
    FoundFileInfo record = folder;
    record.Id = store_.NextCarvedId();
    record.ParentId = CarveIds::CategoryFolderId(group);
    record.Attributes = 0x10;
    store_.GetDirRawRecovery(record, name, static_cast<char>(group));
    return record.Id;
}

void StoreCarveSink::CarvedFileAdded(const FoundFileInfo& file, const QString& name, const QString& typeName)
{
    Q_UNUSED(typeName);
    store_.AddCarvedFile(file, name);
}
