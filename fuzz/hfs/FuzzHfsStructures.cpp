// HFS structures from hostile bytes: the input is read as a volume header,
// a master directory block, a B-tree header node, node-end marks, and as an
// extents-overflow tree of 512-byte nodes walked in both record layouts.
#include "fs/hfs/HfsStructures.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ByteView in(data, size);
    for (uint64_t off : {uint64_t(0), kHfsPlusHeaderOffset}) {
        if (auto v = ParseHfsPlusVolumeHeader(in.from(off))) {
            if (v->BlockSize == 0 || v->BlockSize % kHfsSector || v->ExtentsFileExtents.size() > 8) std::abort();
            for (const HfsExtent& e : ExtentsInsideVolume(v->CatalogFileExtents, v->TotalBlocks))
                if (uint64_t(e.StartBlock) + e.BlockCount > v->TotalBlocks) std::abort();
        }
        if (auto m = ParseHfsMasterDirectoryBlock(in.from(off)))
            if (m->BlockSize == 0 || m->CatalogFileExtents.size() > 3) std::abort();
    }
    const BTreeHeader h = ParseBTreeHeaderNode(in);
    if (BTreeHeaderFieldsValid(h, size) && (h.NodeSize < 512 || h.TotalNodes * uint64_t(h.NodeSize) > size))
        std::abort();
    if (size >= 512) NodeEndMarkValid(in.sub(0, 512));

    std::vector<bool> marks;
    for (uint64_t s = 0; s + 512 <= size; s += 512) marks.push_back(NodeEndMarkValid(in.sub(s, 512)));
    std::array<uint32_t, 65> counts{};
    CountNodeMarks(marks, counts);
    if (NodeSizeFromMarkCounts(counts) > 64 * 512) std::abort();

    // Node n is bytes [n * 512, n * 512 + 512) of the input.
    uint64_t reads = 0;
    NodeFetch fetch = [&](uint32_t node, std::vector<uint8_t>& out) {
        ++reads;
        const ByteView n = in.sub(uint64_t(node) * 512, 512);
        if (n.empty()) return false;
        out.assign(n.data(), n.data() + n.size());
        return true;
    };
    for (bool plus : {true, false}) {
        for (uint32_t file : {3u, 4u}) {
            reads = 0;
            std::vector<HfsExtent> got = FindOverflowExtents(plus, size ? data[0] % 8 : 0, 512, file, 0, fetch);
            if (got.size() > kMaxExtentsPerFile || reads > kMaxTreeNodeVisits) std::abort();
        }
    }
    return 0;
}
