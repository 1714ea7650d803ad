#pragma once
// Item ids of the carved-file tree. Kept here until the store's table of
// reserved ids takes them over.

#include <cstdint>

namespace CarveIds {
// The root and the three category folders of a raw scan.
constexpr int64_t RootId = 2;
constexpr int64_t PhotosFolderId = 0x7FFFF8C8;
constexpr int64_t AudioFolderId = 0x7FFFF8C6;
constexpr int64_t VideoFolderId = 0x7FFFF8C7;
// Type folders are numbered from here by the engine that opens them.
constexpr int64_t FirstTypeFolderId = 6;
// Carved files take ids from 2^40 up (2^40 + their first sector): above every
// folder id and every id a file system's records use, so a file's id never
// equals a folder's. Start keeps the sector itself.
constexpr int64_t CarvedFileIdBase = int64_t(1) << 40;

// The category folder of a kind (1 photo, 2 audio, 3 video; anything else photo).
constexpr int64_t CategoryFolderId(uint8_t group)
{
    return group == 2 ? AudioFolderId : group == 3 ? VideoFolderId : PhotosFolderId;
}
} // namespace CarveIds
