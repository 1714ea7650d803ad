#pragma once
// A carve sink that keeps the tree in memory: the root, the category folders
// (Photos, Audio, Video, made with the first type folder of their kind), the
// type folders and the carved files, in discovery order. kvscan and the tests
// use it; the program files into its found-item store instead.

#include "carving/CarveSink.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <mutex>
#include <vector>

class MemoryCarveSink : public CarveSink {
public:
    struct Item {
        int64_t Id = 0;
        int64_t ParentId = 0;
        bool IsFolder = false;
        QString Name;
        uint64_t Size = 0;
        uint64_t Start = 0;
        uint8_t Group = 0;
        QString TypeLabel;  // the type name of a carved file
        // What saving needs of the record: its date text, embedded pictures
        // and the movie parser's camera layout.
        QByteArray InfoText;
        uint64_t EmbeddedImageOffset[2] = {0, 0};
        uint32_t EmbeddedImageLength[2] = {0, 0};
        uint8_t SubFormat = 0;
        uint8_t HasSubFormat = 0;
    };

    void RootCreated() override;
    int64_t TypeFolderRequested(uint8_t group, const QString& name, const FoundFileInfo& folder) override;
    void CarvedFileAdded(const FoundFileInfo& file, const QString& name, const QString& typeName) override;

    // A copy of the items in discovery order.
    std::vector<Item> Items() const;
    // "Root/Photos/JPEG/123.JPEG" for an item; empty for an unknown id.
    QString PathOf(int64_t id) const;
    // Files filed under a folder id.
    int FileCount(int64_t folderId) const;
    // The items whose parent is parentId, in discovery order.
    std::vector<Item> Children(int64_t parentId) const;
    void Clear();

private:
    QStringList PathPartsLocked(int64_t id) const;
    mutable std::mutex mutex_;
    std::vector<Item> items_;
    QHash<int64_t, size_t> byId_;
    QHash<int64_t, int> fileCounts_;
};
