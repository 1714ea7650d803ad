#pragma once
// A carve sink that files into a found-item store: the carving root (id 2),
// the category folders, the type folders and the carved files, with the
// store's folder-tree rules. Type folders take their ids from the store's
// carved range (the id the engine proposes is a per-run counter that could
// meet another reader's ids); carved files keep theirs (kCarvedFileIdBase +
// first sector), so no file id equals a folder id.

#include "carving/CarveSink.h"

#include <atomic>

class FoundItemStore;

class StoreCarveSink : public CarveSink {
public:
    // The store is not owned and must outlive the scans that use the sink.
    explicit StoreCarveSink(FoundItemStore& store) : store_(store) {}

    void RootCreated() override;
    int64_t TypeFolderRequested(uint8_t group, const QString& name, const FoundFileInfo& folder) override;
    void CarvedFileAdded(const FoundFileInfo& file, const QString& name, const QString& typeName) override;

    // Lets the next scan make its root again (the store was emptied).
    void Reset() { rootMade_ = false; }

private:
    FoundItemStore& store_;
    std::atomic<bool> rootMade_{false};
};
