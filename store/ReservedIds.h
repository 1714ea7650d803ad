#pragma once
// Every id the program reserves for itself, and the ranges that the readers
// and the carving engine take their ids from. Ids are 64-bit; nothing else in
// the program invents ids.
//
//   [0, 2^32)            file-system record ids (FAT, exFAT, NTFS, HFS+),
//                        except the reserved block below
//   [0x7FFF0000, 0x80004000)  reserved block: category folders, type folders,
//                        the unknown-extension countdown
//   [2^32, 2^40)         carving type folders (FoundItemStore::NextCarvedId)
//   [2^40, 2^62)         carved files: kCarvedFileIdBase + their first sector
//
// So a carved file's id never equals a folder's id or a file-system record's
// id, and the reserved ids fit in 32 bits (the file-list mode keeps them as
// unsigned 32-bit values).

#include <cstdint>

// Roots by reader code (1 FAT, 2 NTFS, 3 exFAT) and of the carving tree.
constexpr int64_t kFatRootId = 1;
constexpr int64_t kFatRootParentId = 0;
constexpr int64_t kNtfsRootId = 5;
constexpr int64_t kNtfsRootParentId = 0;
constexpr int64_t kExFatRootId = 0;
constexpr int64_t kExFatRootParentId = -1;
constexpr int64_t kCarvingRootId = 2;
constexpr int64_t kCarvingRootParentId = 0;

// Reader codes passed to the store and the preview.
enum ReaderCode : int { kReaderFat = 1, kReaderNtfs = 2, kReaderExFat = 3 };

// Category folders of the carving tree.
constexpr int64_t PhotosFolderId = 0x7FFFF8C8;
constexpr int64_t AudioFolderId = 0x7FFFF8C6;
constexpr int64_t VideoFolderId = 0x7FFFF8C7;

// Categories of the file-list mode.
constexpr int64_t PhotoCategoryId = 0x7FFFF8C9;
constexpr int64_t AudioCategoryId = 0x7FFFF8CA;
constexpr int64_t VideoCategoryId = 0x7FFFF8CB;
// The store files the file list's categories under this id, not under the
// root, so the folder tree and its walks never meet them.
constexpr int64_t FileListCategoryParentId = 0x7FFFF8CC;

// Type folders of the file-list mode: the fixed table (kTypeRows in
// TypeFolderTable.cpp) gives the extensions it names ids in [first, last] and
// NrwTypeFolderId; names without a dot go to NoExtensionFolderId. The ids are
// stored in scan files, so the table only ever grows at its end. A carving
// format needs no row: an extension the table lacks gets a counted-down id
// below, and its category from the header records' groups.
// kFixedTypeFolderLast is the table's highest id but NRW's; kFixedTypeFolderCount
// is the number of distinct ids in the table, NRW's included (the type-folder
// test holds both to the table).
constexpr int64_t kFixedTypeFolderFirst = 0x7FFFF5A8;
constexpr int64_t kFixedTypeFolderLast = 0x7FFFF62C;
constexpr int64_t NrwTypeFolderId = 0x80003FE0;
constexpr int64_t NoExtensionFolderId = 0x7FFFF606;
constexpr int kFixedTypeFolderCount = 105;

// Unknown extensions get ids counted down: the counter starts here and the
// first extension gets one less. The countdown stops at the floor, so a volume
// with countless distinct extensions cannot run it into other ids; extensions
// met after that share the floor id, shown as "OTHER FILES".
constexpr int64_t kUnknownExtensionCounterStart = 0x7FFFCE98;
constexpr int64_t kUnknownExtensionFirstId = kUnknownExtensionCounterStart - 1;
constexpr int64_t kUnknownExtensionFloorId = 0x7FFF0000;

// The reserved block as a whole.
constexpr int64_t kReservedIdFirst = 0x7FFF0000;
constexpr int64_t kReservedIdEnd = 0x80004000;  // one past the last

// Carved files and carving type folders.
constexpr int64_t kCarvedIdFirst = int64_t(1) << 32;
constexpr int64_t kCarvedIdEnd = int64_t(1) << 62;

// Carved files take kCarvedFileIdBase + their first sector (Start keeps the
// sector); the store's counter hands type folders the ids below it.
constexpr int64_t kCarvedFileIdBase = int64_t(1) << 40;

constexpr bool IsReservedId(int64_t id) { return id >= kReservedIdFirst && id < kReservedIdEnd; }
constexpr bool IsCarvedId(int64_t id) { return id >= kCarvedIdFirst && id < kCarvedIdEnd; }

// Groups of FoundFileInfo::Group.
enum ItemGroup : uint8_t { kGroupPhoto = 1, kGroupAudio = 2, kGroupVideo = 3 };

static_assert(PhotosFolderId > kFixedTypeFolderLast && FileListCategoryParentId < NrwTypeFolderId);
static_assert(IsReservedId(kUnknownExtensionFloorId) && IsReservedId(NrwTypeFolderId));
static_assert(kReservedIdEnd < kCarvedIdFirst);
static_assert(kCarvedIdFirst < kCarvedFileIdBase && kCarvedFileIdBase < kCarvedIdEnd);
