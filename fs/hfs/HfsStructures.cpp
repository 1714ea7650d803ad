#include "fs/hfs/HfsStructures.h"

#include <algorithm>
#include <unordered_set>

namespace {

bool BlockSizeUsable(uint32_t blockSize)
{
    return blockSize != 0 && blockSize % kHfsSector == 0 && blockSize <= kMaxHfsBlockSize;
}

// HFS+ fork data: logical size u64 (+0), clump size u32 (+8), total blocks
// u32 (+12), eight extents of start u32 and count u32 (+16).
void ReadPlusFork(ByteView fork, uint32_t blockSize, uint64_t& size, std::vector<HfsExtent>& extents)
{
    size = uint64_t(fork.be32(12)) * blockSize;
    for (unsigned i = 0; i < 8; ++i) {
        HfsExtent e{fork.be32(16 + 8 * i), fork.be32(20 + 8 * i)};
        if (e.StartBlock == 0 || e.BlockCount == 0) break;
        extents.push_back(e);
    }
}

// HFS extent record: three extents of start u16 and count u16. An extent of
// start and count both 0 ends the list; (0, n) is a real extent at block 0.
void ReadHfsExtents(ByteView rec, std::vector<HfsExtent>& extents)
{
    for (unsigned i = 0; i < 3; ++i) {
        HfsExtent e{rec.be16(4 * i), rec.be16(4 * i + 2)};
        if (e.StartBlock == 0 && e.BlockCount == 0) break;
        extents.push_back(e);
    }
}

}  // namespace

bool IsHfsPlusSignature(ByteView sector) { return sector.equals(0, "H+") || sector.equals(0, "HX"); }

std::optional<HfsVolumeInfo> ParseHfsPlusVolumeHeader(ByteView header)
{
    // Offsets: signature 0, block size 40, total blocks 44, extents fork 192,
    // catalog fork 272.
    if (!header.has(0, 512) || !IsHfsPlusSignature(header)) return std::nullopt;
    HfsVolumeInfo v;
    v.IsPlus = true;
    v.BlockSize = header.be32(40);
    if (!BlockSizeUsable(v.BlockSize)) return std::nullopt;
    v.TotalBlocks = header.be32(44);
    ReadPlusFork(header.sub(192, 80), v.BlockSize, v.ExtentsFileSize, v.ExtentsFileExtents);
    ReadPlusFork(header.sub(272, 80), v.BlockSize, v.CatalogFileSize, v.CatalogFileExtents);
    return v;
}

std::optional<HfsVolumeInfo> ParseHfsMasterDirectoryBlock(ByteView mdb)
{
    // Offsets: signature 0, block count u16 18, block size u32 20, first
    // block sector u16 28, extents file size 130 and extents 134, catalog
    // file size 146 and extents 150.
    if (!mdb.has(0, 162) || !mdb.equals(0, "BD")) return std::nullopt;
    HfsVolumeInfo v;
    v.IsPlus = false;
    v.TotalBlocks = mdb.be16(18);
    v.BlockSize = mdb.be32(20);
    if (!BlockSizeUsable(v.BlockSize)) return std::nullopt;
    v.FirstBlockSector = mdb.be16(28);
    v.ExtentsFileSize = mdb.be32(130);
    ReadHfsExtents(mdb.sub(134, 12), v.ExtentsFileExtents);
    v.CatalogFileSize = mdb.be32(146);
    ReadHfsExtents(mdb.sub(150, 12), v.CatalogFileExtents);
    return v;
}

std::vector<HfsExtent> ExtentsInsideVolume(const std::vector<HfsExtent>& extents, uint64_t totalBlocks)
{
    std::vector<HfsExtent> out;
    for (const HfsExtent& e : extents) {
        if (e.BlockCount == 0 || e.StartBlock >= totalBlocks || e.BlockCount > totalBlocks - e.StartBlock) break;
        out.push_back(e);
    }
    return out;
}

BTreeHeader ParseBTreeHeaderNode(ByteView node)
{
    // Node descriptor: back link 4, kind 8, record count 10; header record at
    // 14: root 16, first leaf 24, last leaf 28, node size 32, key length 34,
    // total nodes 36.
    BTreeHeader h;
    if (!node.has(0, 46)) return h;
    h.BackLink = node.be32(4);
    h.Kind = static_cast<int8_t>(node.u8(8));
    h.RecordCount = node.be16(10);
    h.RootNode = node.be32(16);
    h.FirstLeafNode = node.be32(24);
    h.LastLeafNode = node.be32(28);
    h.NodeSize = node.be16(32);
    h.MaxKeyLength = node.be16(34);
    h.TotalNodes = node.be32(36);
    return h;
}

bool BTreeHeaderFieldsValid(const BTreeHeader& h, uint64_t fileSize)
{
    const uint64_t units = fileSize / kHfsSector;
    if (h.BackLink != 0 || h.RecordCount != 3) return false;
    if (units == 0) return false;
    for (uint32_t n : {h.RootNode, h.FirstLeafNode, h.LastLeafNode})
        if (n == 0 || n > units - 1) return false;
    if (h.NodeSize < 512 || h.NodeSize % kHfsSector != 0) return false;
    if (h.TotalNodes > units) return false;
    return fileSize / h.NodeSize == h.TotalNodes;
}

bool NodeEndMarkValid(ByteView lastSector)
{
    return lastSector.size() >= 2 && lastSector.be16(lastSector.size() - 2) == 14;
}

uint32_t NodeSizeFromMarkCounts(const std::array<uint32_t, 65>& counts)
{
    size_t best = 0;
    for (size_t i = 1; i < counts.size(); ++i)
        if (counts[i] > counts[best]) best = i;
    return uint32_t(best) * kHfsSector;
}

void CountNodeMarks(const std::vector<bool>& marked, std::array<uint32_t, 65>& counts)
{
    bool seen = false;
    uint64_t previous = 0;
    for (uint64_t i = 0; i < marked.size(); ++i) {
        if (!marked[i]) continue;
        if (!seen) {
            // Node 0 ends in sector i, so it is i + 1 sectors long.
            if (i + 1 <= 64) ++counts[i + 1];
            seen = true;
        } else {
            const uint64_t d = i - previous;
            if (d <= 64) ++counts[d];
        }
        previous = i;
    }
}

std::optional<NodeLocation> LocateNode(const std::vector<HfsExtent>& extents, uint32_t node, uint32_t blockSize,
                                       uint32_t nodeSize)
{
    if (nodeSize == 0) return std::nullopt;
    uint64_t rest = node;
    for (size_t i = 0; i < extents.size(); ++i) {
        const uint64_t inExtent = uint64_t(blockSize) * extents[i].BlockCount / nodeSize;
        if (rest < inExtent) return NodeLocation{i, rest};
        rest -= inExtent;
    }
    return std::nullopt;
}

namespace {

struct RecordLayout {
    bool Plus;
    uint64_t FileId(ByteView rec) const
    {
        return Plus ? (rec.has(0, 12) ? rec.be32(4) : 0) : (rec.has(0, 8) ? rec.be32(2) : 0);
    }
    uint8_t ForkType(ByteView rec) const { return rec.u8(Plus ? 2 : 1); }
    uint64_t ChildOffset() const { return Plus ? 12 : 8; }
};

// Record k of a node as a view to the node's end; empty when its offset lies
// outside the node's record area.
ByteView Record(ByteView node, uint16_t k)
{
    const uint64_t slot = 2 + 2 * uint64_t(k);
    if (slot + 2 > node.size()) return {};
    const uint16_t off = node.be16(node.size() - slot);
    if (off < 14 || off >= node.size() - slot) return {};
    return node.sub(off, node.size() - slot - off);
}

}  // namespace

std::vector<HfsExtent> FindOverflowExtents(bool isPlus, uint32_t root, uint16_t nodeSize, uint32_t fileId,
                                           uint8_t forkType, const NodeFetch& fetch, const StopToken* stop)
{
    std::vector<HfsExtent> found;
    if (nodeSize < 512 || !fetch) return found;
    const RecordLayout layout{isPlus};
    std::unordered_set<uint32_t> visited;
    std::vector<uint8_t> buf;
    auto stopping = [stop] { return stop && stop->Requested(); };
    // Appends one leaf record's extents; true when its list ended.
    auto takeExtents = [&](ByteView rec) {
        const uint64_t at = layout.ChildOffset();
        for (unsigned i = 0; i < (isPlus ? 8u : 3u); ++i) {
            HfsExtent e = isPlus ? HfsExtent{rec.be32(at + 8 * i), rec.be32(at + 8 * i + 4)}
                                 : HfsExtent{rec.be16(at + 4 * i), rec.be16(at + 4 * i + 2)};
            if (!rec.has(at, isPlus ? 8 * (i + 1) : 4 * (i + 1))) return true;
            if (e.StartBlock == 0 && e.BlockCount == 0) return true;
            if (found.size() >= kMaxExtentsPerFile) return true;
            found.push_back(e);
        }
        return false;
    };

    uint32_t current = root;
    bool followingLink = false;
    while (!stopping()) {
        if (visited.size() >= kMaxTreeNodeVisits || !visited.insert(current).second) return found;
        buf.assign(nodeSize, 0);
        if (!fetch(current, buf) || buf.size() != nodeSize) return followingLink ? found : std::vector<HfsExtent>{};
        const ByteView node(buf.data(), buf.size());
        const int8_t kind = static_cast<int8_t>(node.u8(8));
        // No more records than the node's offset table can hold (two bytes
        // each after the 14-byte descriptor): the count comes from the disk.
        const uint16_t records = uint16_t(std::min<uint32_t>(node.be16(10), (nodeSize - 14u) / 2u));
        if (kind == 0 && !followingLink) {
            // Index node: the child of the last key not above the wanted file.
            std::optional<uint32_t> next;
            uint32_t lastChild = 0;
            bool haveLast = false;
            for (uint16_t j = 0; j < records && !next; ++j) {
                ByteView rec = Record(node, j);
                const uint64_t id = layout.FileId(rec);
                const bool childFits = rec.has(layout.ChildOffset(), 4);
                const uint32_t child = rec.be32(layout.ChildOffset());
                if (id == fileId && layout.ForkType(rec) == forkType && childFits) {
                    next = child;
                } else if (id > fileId) {
                    if (j == 0 || !haveLast) return found;
                    next = lastChild;
                }
                if (childFits) {
                    lastChild = child;
                    haveLast = true;
                }
            }
            if (!next) {
                if (!haveLast) return found;
                next = lastChild;
            }
            current = *next;
            continue;
        }
        if (kind != -1) return found;
        for (uint16_t j = 0; j < records; ++j) {
            ByteView rec = Record(node, j);
            if (layout.FileId(rec) == fileId && layout.ForkType(rec) == forkType) {
                if (takeExtents(rec)) return found;
            } else if (!found.empty() || followingLink) {
                return found;
            }
        }
        const uint32_t link = node.be32(0);
        if (link == 0) return found;
        current = link;
        followingLink = true;
    }
    return {};
}
