// The HFS and HFS+ structures decided from bytes: headers, B-tree header
// checks, the node-size estimate and the extents-overflow walk.
#include "HfsTestUtil.h"
#include "fs/hfs/HfsStructures.h"

#include <QByteArray>
#include <functional>
#include <gtest/gtest.h>
#include <map>

using namespace hfstest;

namespace {

ByteView View(const QByteArray& b) { return ByteView(b.constData(), size_t(b.size())); }

// Builds a block that parses as it stands, so each test damages one field of a fresh copy. The two
// file sizes agree with their extents: 319 blocks of 1,024 bytes are 326,656 bytes.
QByteArray Mdb()
{
    QByteArray m(512, '\0');
    m[0] = 'B';
    m[1] = 'D';
    Be16(m, 18, 40952);
    Be32(m, 20, 1024);
    Be16(m, 28, 13);
    Be32(m, 130, 326656);
    Be16(m, 134, 0);  // extents file at block 0: a real extent
    Be16(m, 136, 319);
    Be32(m, 146, 326656);
    Be16(m, 150, 319);
    Be16(m, 152, 319);
    return m;
}

}  // namespace

TEST(HfsHeaders, PlusHeaderGivesBlockSizeAndComputedForkSizes)
{
    PlusLayout l;
    QByteArray h = PlusHeader(l, 1000);
    Be64(h, 272, 12345);    // a logical size that disagrees with the blocks
    Be32(h, 272 + 24, 50);  // a second catalog extent
    Be32(h, 272 + 28, 3);
    std::optional<HfsVolumeInfo> v = ParseHfsPlusVolumeHeader(View(h));
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->IsPlus);
    EXPECT_EQ(v->BlockSize, 4096u);
    EXPECT_EQ(v->TotalBlocks, 1000u);
    // The size is the fork's block count times the block size, 4 * 4096 = 16,384. Neither the
    // planted 12,345 nor the sum of both extents, 7 blocks, may show up here.
    EXPECT_EQ(v->CatalogFileSize, 4u * 4096);
    EXPECT_EQ(v->CatalogFileExtents, (std::vector<HfsExtent>{{3, 4}, {50, 3}}));
    EXPECT_EQ(v->ExtentsFileExtents, (std::vector<HfsExtent>{{1, 2}}));
    // "HX" is the second signature the parser must take; the rest of the header stays as it was.
    h[1] = 'X';
    EXPECT_TRUE(ParseHfsPlusVolumeHeader(View(h)));
}

TEST(HfsHeaders, DamagedHeadersAreRefused)
{
    struct Case {
        const char* What;
        std::function<void(QByteArray&)> Damage;
    };
    // 1000 is no power of two, and 2^27 is one but too large. A cut at 300 bytes leaves the block
    // size readable but ends inside the catalog fork, which begins at 272, so the length has to be
    // checked as well.
    const std::vector<Case> plus = {
        {"signature", [](QByteArray& h) { h[0] = 'X'; }},
        {"block size 0", [](QByteArray& h) { Be32(h, 40, 0); }},
        {"block size 1000", [](QByteArray& h) { Be32(h, 40, 1000); }},
        {"block size 2^27", [](QByteArray& h) { Be32(h, 40, 1u << 27); }},
        {"short", [](QByteArray& h) { h.truncate(300); }},
    };
    for (const Case& c : plus) {
        QByteArray h = PlusHeader({}, 100);
        c.Damage(h);
        EXPECT_FALSE(ParseHfsPlusVolumeHeader(View(h))) << c.What;
    }
    // The catalog's three extents of 4 bytes each start at 150 and end at 162, so 161 bytes is the
    // longest block that is still too short.
    const std::vector<Case> mdb = {
        {"signature", [](QByteArray& m) { m[1] = 'X'; }},
        {"block size 0", [](QByteArray& m) { Be32(m, 20, 0); }},
        {"block size 700", [](QByteArray& m) { Be32(m, 20, 700); }},
        {"short", [](QByteArray& m) { m.truncate(161); }},
    };
    for (const Case& c : mdb) {
        QByteArray m = Mdb();
        c.Damage(m);
        EXPECT_FALSE(ParseHfsMasterDirectoryBlock(View(m))) << c.What;
    }
}

TEST(HfsHeaders, MdbExtentsKeepBlockZeroAndStopAtAnEmptyOne)
{
    QByteArray m = Mdb();
    Be16(m, 154, 0);  // catalog's second extent (0, 5), then (700, 2)
    Be16(m, 156, 5);
    Be16(m, 158, 700);
    Be16(m, 160, 2);
    std::optional<HfsVolumeInfo> v = ParseHfsMasterDirectoryBlock(View(m));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->FirstBlockSector, 13u);
    EXPECT_EQ(v->BlockSize, 1024u);
    // A count of zero ends the list, not a start of zero: block 0 is a valid start here, and the
    // empty pair at 138 stops the reading.
    EXPECT_EQ(v->ExtentsFileExtents, (std::vector<HfsExtent>{{0, 319}}));
    EXPECT_EQ(v->CatalogFileExtents, (std::vector<HfsExtent>{{319, 319}, {0, 5}, {700, 2}}));
    // Inside a volume of 701 blocks the last extent no longer fits.
    EXPECT_EQ(ExtentsInsideVolume(v->CatalogFileExtents, 701), (std::vector<HfsExtent>{{319, 319}, {0, 5}}));
    // An extent may end exactly at the volume's end: 700 + 2 = 702.
    EXPECT_EQ(ExtentsInsideVolume(v->CatalogFileExtents, 702).size(), 3u);
    // In 32 bits this start plus 2 would wrap round to 1 and seem to fit.
    EXPECT_TRUE(ExtentsInsideVolume({{UINT32_MAX, 2}}, UINT32_MAX).empty());
}

TEST(HfsBTree, HeaderChecks)
{
    QByteArray node(4096, '\0');
    HeaderNode(node, 0, 4096, 4);
    const uint64_t fileSize = 4 * 4096;
    const BTreeHeader good = ParseBTreeHeaderNode(View(node));
    EXPECT_EQ(good.NodeSize, 4096u);
    EXPECT_EQ(good.TotalNodes, 4u);
    EXPECT_TRUE(BTreeHeaderFieldsValid(good, fileSize));
    EXPECT_TRUE(NodeEndMarkValid(View(node).sub(4096 - 512, 512)));

    struct Case {
        const char* What;
        std::function<void(BTreeHeader&)> Damage;
    };
    // Each case changes one field of a good header. Node numbers are held against the file's
    // length in sectors, 16,384 / 512 = 32, so 32 is the first root refused. Five nodes of 4,096
    // bytes would need 20,480 bytes, more than the file has.
    const std::vector<Case> cases = {
        {"record count 2", [](BTreeHeader& h) { h.RecordCount = 2; }},
        {"back link", [](BTreeHeader& h) { h.BackLink = 1; }},
        {"root 0", [](BTreeHeader& h) { h.RootNode = 0; }},
        {"root past the file", [](BTreeHeader& h) { h.RootNode = 32; }},
        {"last leaf past the file", [](BTreeHeader& h) { h.LastLeafNode = 1000; }},
        {"node size 256", [](BTreeHeader& h) { h.NodeSize = 256; }},
        {"node size 1000", [](BTreeHeader& h) { h.NodeSize = 1000; }},
        {"total nodes", [](BTreeHeader& h) { h.TotalNodes = 5; }},
    };
    for (const Case& c : cases) {
        BTreeHeader h = good;
        c.Damage(h);
        EXPECT_FALSE(BTreeHeaderFieldsValid(h, fileSize)) << c.What;
    }
    BTreeHeader edge = good;
    // Root 31 passes although the tree has only four nodes, so this bound does not come from
    // TotalNodes.
    edge.RootNode = 31;  // U - 1 with U = 32 sectors
    EXPECT_TRUE(BTreeHeaderFieldsValid(edge, fileSize));
    EXPECT_FALSE(BTreeHeaderFieldsValid(good, 0));
    // The node size at offset 32 lies within these 45 bytes, yet a view this short must give 0 and
    // not a partly filled header.
    EXPECT_EQ(ParseBTreeHeaderNode(View(node).sub(0, 45)).NodeSize, 0u);
}

TEST(HfsBTree, NodeSizeEstimateFromMarks)
{
    std::array<uint32_t, 65> counts{};
    std::vector<bool> every16(160, false);
    // Marks in sectors 15, 31, 47 and so on stand for nodes ending there. They lie 16 sectors
    // apart, and 16 * 512 = 8,192.
    for (size_t i = 15; i < every16.size(); i += 16) every16[i] = true;
    CountNodeMarks(every16, counts);
    EXPECT_EQ(NodeSizeFromMarkCounts(counts), 8192u);

    // Node 0 ending in sector 64 or later does not count its first distance.
    std::array<uint32_t, 65> late{};
    std::vector<bool> m(200, false);
    // Node 0 would be 65 sectors long, beyond the last index of the table, and must not be put
    // into slot 64 instead. The step from 64 to 68 still counts as a distance of 4.
    m[64] = m[68] = true;
    CountNodeMarks(m, late);
    EXPECT_EQ(late[65 - 1], 0u);
    EXPECT_EQ(late[4], 1u);
    std::array<uint32_t, 65> edge{};
    std::vector<bool> m63(70, false);
    // A first mark in sector 63 makes node 0 64 sectors long, the largest distance the table
    // holds.
    m63[63] = true;
    CountNodeMarks(m63, edge);
    EXPECT_EQ(edge[64], 1u);

    std::array<uint32_t, 65> none{};
    CountNodeMarks(std::vector<bool>(100, false), none);
    EXPECT_EQ(NodeSizeFromMarkCounts(none), 0u);
}

TEST(HfsBTree, LocateNodeAcrossExtents)
{
    const std::vector<HfsExtent> extents = {{10, 1}, {40, 2}};  // 4 KiB blocks, 4 KiB nodes
    EXPECT_EQ(LocateNode(extents, 0, 4096, 4096)->ExtentIndex, 0u);
    // Node 0 fills the single block of the first extent, so node 2 is the second node of the next
    // one, in block 41.
    std::optional<NodeLocation> at = LocateNode(extents, 2, 4096, 4096);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->ExtentIndex, 1u);
    EXPECT_EQ(at->NodeInExtent, 1u);
    EXPECT_FALSE(LocateNode(extents, 3, 4096, 4096));
    EXPECT_FALSE(LocateNode(extents, 0, 4096, 0));
}

namespace {

// An extents-overflow tree in memory: node number -> bytes of 512.
struct Tree {
    bool Plus = true;
    std::map<uint32_t, QByteArray> Nodes;
    // Counts failed fetches too, so the tests can show that a cycle ends without a second read.
    int Reads = 0;
    // Starts node n afresh, wiping one already there. The reference stays good while other nodes
    // are added, because std::map does not move its elements.
    QByteArray& Node(uint32_t n, int8_t kind, uint32_t forward = 0)
    {
        QByteArray& b = Nodes[n];
        b = QByteArray(512, '\0');
        Be32(b, 0, forward);
        b[8] = char(kind);
        Be16(b, 510, 14);
        return b;
    }
    // Appends a record of key (fileId, start) and a payload: a child or extents.
    static void Add(QByteArray& b, bool plus, uint32_t fileId, uint32_t start, const std::vector<uint32_t>& payload)
    {
        const uint16_t n = uint16_t((uint8_t(b[10]) << 8) | uint8_t(b[11]));
        // Offsets are stored backwards from the node's end, and entry n gives the free space after
        // n records. It is 14 for an empty node; after one HFS+ index record of 16 bytes, the
        // entry at 508 holds 30. Nothing checks that a record fits.
        qsizetype off = uint16_t((uint8_t(b[510 - 2 * n]) << 8) | uint8_t(b[511 - 2 * n]));
        if (plus) {
            // The key length leaves out its own two bytes: 1 + 1 + 4 + 4 = 10, so the payload
            // starts at 12.
            Be16(b, off, 10);
            b[off + 2] = 0;
            Be32(b, off + 4, fileId);
            Be32(b, off + 8, start);
            for (size_t i = 0; i < payload.size(); ++i) Be32(b, off + 12 + 4 * qsizetype(i), payload[i]);
            off += 12 + 4 * qsizetype(payload.size());
        } else {
            b[off] = 7;
            b[off + 1] = 0;
            Be32(b, off + 2, fileId);
            Be16(b, off + 6, uint16_t(start));
            // A single value is a 32-bit child number; extents are 16-bit values, so a leaf
            // payload needs more than one.
            if (payload.size() == 1) {
                Be32(b, off + 8, payload[0]);
                off += 12;
            } else {
                for (size_t i = 0; i < payload.size(); ++i) Be16(b, off + 8 + 2 * qsizetype(i), uint16_t(payload[i]));
                off += 8 + 2 * qsizetype(payload.size());
            }
        }
        Be16(b, 10, uint16_t(n + 1));
        Be16(b, 510 - 2 * (n + 1), uint16_t(off));
    }
    NodeFetch Fetch()
    {
        // The function keeps a pointer to this Tree, which must outlive it.
        return [this](uint32_t n, std::vector<uint8_t>& out) {
            ++Reads;
            auto it = Nodes.find(n);
            if (it == Nodes.end()) return false;
            out.assign(it->second.begin(), it->second.end());
            return true;
        };
    }
};

std::vector<uint32_t> PlusExtents(std::vector<uint32_t> pairs)
{
    // An HFS+ record has eight extents of two values each; the zero pairs mark the unused ones.
    pairs.resize(16, 0);
    return pairs;
}

}  // namespace

TEST(HfsBTree, OverflowExtentsAcrossAForwardLink)
{
    Tree t;
    // Only child 3 leads to file 4. Nodes 2 and 5 are never made, so a walk turning there gets a
    // failed read.
    QByteArray& root = t.Node(1, 0);
    Tree::Add(root, true, 3, 0, {2});
    Tree::Add(root, true, 4, 8, {3});
    Tree::Add(root, true, 9, 0, {5});
    QByteArray& leafA = t.Node(3, -1, 4);
    Tree::Add(leafA, true, 4, 8, PlusExtents({100, 5, 200, 1, 210, 1, 220, 1, 230, 1, 240, 1, 250, 1, 260, 1}));
    QByteArray& leafB = t.Node(4, -1, 0);
    Tree::Add(leafB, true, 4, 16, PlusExtents({300, 2}));
    Tree::Add(leafB, true, 5, 0, PlusExtents({400, 9}));
    std::vector<HfsExtent> got = FindOverflowExtents(true, 1, 512, 4, 0, t.Fetch());
    // Eight extents come from node 3 and one from node 4, where the zero count ends the record and
    // file 5 ends the search.
    ASSERT_EQ(got.size(), 9u);
    EXPECT_EQ(got[0], (HfsExtent{100, 5}));
    EXPECT_EQ(got[8], (HfsExtent{300, 2}));
    EXPECT_TRUE(FindOverflowExtents(true, 1, 512, 2, 0, t.Fetch()).empty());  // before every key
    EXPECT_TRUE(FindOverflowExtents(true, 1, 512, 4, 0, {}).empty());

    // The HFS layout: 16-bit extents, child at 8.
    Tree h;
    h.Plus = false;
    QByteArray& hroot = h.Node(1, 0);
    Tree::Add(hroot, false, 4, 3, {7});
    QByteArray& hleaf = h.Node(7, -1);
    Tree::Add(hleaf, false, 4, 3, {50, 4, 60, 2, 0, 0});
    EXPECT_EQ(FindOverflowExtents(false, 1, 512, 4, 0, h.Fetch()), (std::vector<HfsExtent>{{50, 4}, {60, 2}}));
}

TEST(HfsBTree, CyclesAndBadNodesEndTheWalk)
{
    Tree t;
    QByteArray& loop = t.Node(1, 0);  // an index node that points at itself
    Tree::Add(loop, true, 4, 0, {1});
    EXPECT_TRUE(FindOverflowExtents(true, 1, 512, 4, 0, t.Fetch()).empty());
    EXPECT_EQ(t.Reads, 1);

    Tree l;
    QByteArray& leaf = l.Node(2, -1, 2);  // a leaf whose forward link is itself
    Tree::Add(leaf, true, 4, 8, PlusExtents({10, 1, 11, 1, 12, 1, 13, 1, 14, 1, 15, 1, 16, 1, 17, 1}));
    // The walk may start at a leaf, and what it gathered before meeting the cycle is kept.
    EXPECT_EQ(FindOverflowExtents(true, 2, 512, 4, 0, l.Fetch()).size(), 8u);
    EXPECT_EQ(l.Reads, 1);

    Tree m;  // a map node is no tree node
    m.Node(1, 2);
    EXPECT_TRUE(FindOverflowExtents(true, 1, 512, 4, 0, m.Fetch()).empty());

    // Record offsets past the node are not followed.
    Tree bad;
    QByteArray& b = bad.Node(1, -1);
    // 200 records would put the offset table's start at 510 - 400 = 110, and record 0 would end at
    // 65,535 in a node of 512 bytes.
    Be16(b, 10, 200);
    Be16(b, 508, 0xFFFF);
    EXPECT_TRUE(FindOverflowExtents(true, 1, 512, 4, 0, bad.Fetch()).empty());
}
