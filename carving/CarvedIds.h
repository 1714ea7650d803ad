#pragma once
// Item ids of the carved-file tree, as the carving engine names them. The
// values come from the store's table of reserved ids (store/ReservedIds.h),
// which is the one place that defines them.

#include "store/ReservedIds.h"

#include <cstdint>

namespace CarveIds {
// The root and the three category folders of a raw scan.
constexpr int64_t RootId = kCarvingRootId;
constexpr int64_t PhotosFolderId = ::PhotosFolderId;
constexpr int64_t AudioFolderId = ::AudioFolderId;
constexpr int64_t VideoFolderId = ::VideoFolderId;
// The engine proposes type-folder ids counted from here; a sink that files
// into the found-item store replaces them with ids of the store's carved
// range (StoreCarveSink), so they never meet a file system's record ids.
constexpr int64_t FirstTypeFolderId = 6;
// Carved files take ids from 2^40 up (2^40 + their first sector): above every
// folder id and every id a file system's records use, so a file's id never
// equals a folder's. Start keeps the sector itself.
constexpr int64_t CarvedFileIdBase = kCarvedFileIdBase;

// The category folder of a kind (1 photo, 2 audio, 3 video; anything else photo).
constexpr int64_t CategoryFolderId(uint8_t group)
{
    return group == 2 ? AudioFolderId : group == 3 ? VideoFolderId : PhotosFolderId;
}
}  // namespace CarveIds
