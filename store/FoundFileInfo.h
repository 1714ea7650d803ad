#pragma once
// The record of one found file or folder, and the store's item that owns a
// copy of it. Texts are held by value (QString, QByteArray), so a record never
// points into a reader's buffer and a copy is a deep copy in effect.

#include <QByteArray>
#include <QString>
#include <cstdint>

class QTreeWidgetItem;

struct FoundFileInfo {
    // Laid out widest first: a million of these make up most of a scan's memory.
    uint64_t Start = 0;                 // first cluster, sector or reader-defined start
    uint64_t Size = 0;                  // bytes
    uint64_t EmbeddedImageOffset[2] = {0, 0};  // from the file's first byte; 0 when absent
    uint32_t EmbeddedImageLength[2] = {0, 0};
    uint32_t Times[4] = {0, 0, 0, 0};   // in the filling reader's encoding
    uint8_t MatchesFilter = 0;
    uint8_t MarkedInMode = 0;           // 0, or the list mode it is counted in
    uint8_t Attributes = 0;             // 0x10 folder, 0x20 file, 0x40/0x80 audio track
    uint8_t Group = 0;                  // 1 photo, 2 audio, 3 video
    uint8_t FileListState = 0;
    uint8_t IsDeleted = 0;
    uint8_t IsRawFile = 0;              // carved from free space during a file-system scan
    uint8_t ChainFlag = 0;              // reader-specific
    uint8_t SubFormat = 0;              // parser sub-format (also the camera-model code of movies)
    uint8_t HasSubFormat = 0;
    uint8_t NormalListCheck = 0;        // 1 checked, 2 partly, 3 unchecked, 0 never set
    uint8_t FilteredListCheck = 0;
    uint8_t FileListCheck = 0;
    QString Name;
    QTreeWidgetItem* TreeWidgetItem = nullptr;  // left-tree item of a folder or the root
    QByteArray InfoText;                // compact date of a carved file, or empty
    int64_t Id = 0;
    int64_t ParentId = 0;
    int64_t FileListId = 0;
    int64_t FileListParentId = 0;

    bool IsFolder() const { return (Attributes & 0x10) != 0; }
    // Clears every field (a work record is reused between entries).
    void Clear() { *this = FoundFileInfo(); }
};
static_assert(sizeof(void*) != 8 || sizeof(FoundFileInfo) == 160, "a found file's record grew");

constexpr uint8_t kAttrFolder = 0x10;
constexpr uint8_t kAttrFile = 0x20;

// Check codes of a list mode.
enum CheckCode : uint8_t { kCheckNever = 0, kChecked = 1, kPartlyChecked = 2, kUnchecked = 3 };

// The store's item: its own copy of a record and of the name. The copy is
// held inline, so the store can keep items in large blocks.
class TREEITEM {
public:
    // Copies the record; an empty name becomes the decimal id, and the
    // caller's name is changed to it.
    TREEITEM(const FoundFileInfo& record, QString& name);
    FoundFileInfo* Info() { return &info_; }
    const FoundFileInfo* Info() const { return &info_; }

private:
    friend class FoundItemStore;
    FoundFileInfo info_;
    // The store's child lists run through the items: the next entry of each
    // list this item is in (a folder's, a type folder's), as the store codes it.
    uint32_t links_[2] = {0, 0};
};

// Units of a NUL-terminated UTF-16 name before the first zero, at most 255.
size_t WideNameLength(const char16_t* name);
