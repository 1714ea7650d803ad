#pragma once
// HFS and HFS+ on-disk structures, decided from bytes alone: the HFS+ volume
// header, the HFS master directory block, B-tree header nodes and the walk of
// the extents-overflow tree. All fields are big-endian and read through
// ByteView; nothing here reads a disk (the tree walk asks a callback for
// nodes), so tests and fuzz targets call these directly.

#include "core/StopToken.h"
#include "platform/ByteView.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// One extent of a special file, in allocation blocks.
struct HfsExtent {
    uint32_t StartBlock = 0;
    uint32_t BlockCount = 0;
    bool operator==(const HfsExtent&) const = default;
};

// What the reader needs of a volume header or master directory block.
struct HfsVolumeInfo {
    bool IsPlus = false;            // HFS+ / HFSX; false for HFS
    uint32_t BlockSize = 0;         // allocation block size in bytes
    uint64_t FirstBlockSector = 0;  // 512-byte sectors from the volume start to block 0 (HFS only)
    uint32_t TotalBlocks = 0;       // allocation blocks the header claims
    uint64_t ExtentsFileSize = 0;   // bytes: HFS+ total blocks x block size, HFS the MDB's size
    uint64_t CatalogFileSize = 0;
    std::vector<HfsExtent> ExtentsFileExtents;  // from the header, in file order
    std::vector<HfsExtent> CatalogFileExtents;
};

constexpr uint32_t kHfsSector = 512;  // HFS structures count 512-byte sectors
constexpr uint64_t kHfsPlusHeaderOffset = 1024;
constexpr uint32_t kMaxHfsBlockSize = 1u << 26;  // 64 MiB: far above any real volume
constexpr size_t kMaxExtentsPerFile = 4096;      // header extents plus overflow records
constexpr uint32_t kMaxTreeNodeVisits = 65536;   // nodes one overflow lookup may read

// True when the sector starts with "H+" or "HX".
bool IsHfsPlusSignature(ByteView sector);
// The HFS+ volume header (512 bytes at byte 1,024 of the volume); empty when
// the signature is wrong or the block size is unusable (0, not a multiple of
// 512, or above kMaxHfsBlockSize). Each fork's logical size is taken as total
// blocks x block size. Extents: at most 8, up to the first with a zero start
// or count.
std::optional<HfsVolumeInfo> ParseHfsPlusVolumeHeader(ByteView header);
// The HFS master directory block (sector 2 of the volume); empty when the
// signature is not "BD" or the block size is unusable. Extents: three per
// file, skipping those of start and count both 0... up to the first such one.
std::optional<HfsVolumeInfo> ParseHfsMasterDirectoryBlock(ByteView mdb);

// Keeps the extents that lie inside a volume of totalBlocks blocks, up to the
// first that does not (an extent past the end is damage, not data).
std::vector<HfsExtent> ExtentsInsideVolume(const std::vector<HfsExtent>& extents, uint64_t totalBlocks);

// Fields of a B-tree header node.
struct BTreeHeader {
    uint32_t BackLink = 0;
    uint16_t RecordCount = 0;
    int8_t Kind = 0;
    uint32_t RootNode = 0;
    uint32_t FirstLeafNode = 0;
    uint32_t LastLeafNode = 0;
    uint16_t NodeSize = 0;
    uint16_t MaxKeyLength = 0;
    uint32_t TotalNodes = 0;
};
// From the first bytes (at least 46) of a header node; a short view gives zeros.
BTreeHeader ParseBTreeHeaderNode(ByteView node);
// The header checks that need no further read: back link 0 and 3 records;
// root, first and last leaf inside the file; a node size of at least 512 and
// a multiple of 512; total nodes that the file size implies.
bool BTreeHeaderFieldsValid(const BTreeHeader& h, uint64_t fileSize);
// The last sector of a node: its last two bytes hold 14, the first record's offset.
bool NodeEndMarkValid(ByteView lastSector);

// Catalog node size from the distances between sectors that end like a node:
// counts[d] is how often two marks lay d sectors apart (counts[i + 1] for
// a first mark in sector i). The smallest distance with the largest count
// wins; no marks at all give 0.
uint32_t NodeSizeFromMarkCounts(const std::array<uint32_t, 65>& counts);
// Adds the marks of one extent (marked[i]: sector i ends like a node).
void CountNodeMarks(const std::vector<bool>& marked, std::array<uint32_t, 65>& counts);

// Where a node of a tree file lies: the extent that holds it and the node's
// index inside that extent. Empty when the extents run out first.
struct NodeLocation {
    size_t ExtentIndex = 0;
    uint64_t NodeInExtent = 0;
};
std::optional<NodeLocation> LocateNode(const std::vector<HfsExtent>& extents, uint32_t node, uint32_t blockSize,
                                       uint32_t nodeSize);

// A node of nodeSize bytes of the extents tree; false when it cannot be read.
using NodeFetch = std::function<bool(uint32_t node, std::vector<uint8_t>& out)>;

// The overflow extents of (fileId, forkType) in the extents-overflow tree
// starting at its root; isPlus picks the HFS+ or HFS record layout. The walk
// never reads a node twice, reads at most kMaxTreeNodeVisits nodes and keeps
// at most kMaxExtentsPerFile extents; it returns what it found when a node
// cannot be read or is of the wrong kind, or when stop is set.
std::vector<HfsExtent> FindOverflowExtents(bool isPlus, uint32_t root, uint16_t nodeSize, uint32_t fileId,
                                           uint8_t forkType, const NodeFetch& fetch, const StopToken* stop = nullptr);
