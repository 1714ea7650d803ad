// The pure decoders on hand-made bytes: each case is a damaged variant of a
// good structure.
#include "fs/ntfs/NtfsParse.h"

#include <gtest/gtest.h>
#include <cstring>
#include <vector>

using namespace ntfs;

namespace {

// Builds the boot sector that the tests below spoil one field at a time. Numbers are
// little-endian: bytes 11 and 12 give 0x0200, so 512 bytes a sector, and the loop puts the MFT's
// first cluster at 48, low byte first.
std::vector<uint8_t> GoodBoot(uint8_t spc)
{
    std::vector<uint8_t> s(512, 0);
    std::memcpy(&s[3], "NTFS    ", 8);
    s[11] = 0x00;
    s[12] = 0x02;
    s[13] = spc;
    const uint64_t mft = 786432;
    for (int i = 0; i < 8; ++i) s[48 + i] = uint8_t(mft >> (8 * i));
    s[56] = 2;
    s[64] = 0xF6;  // 2^10 bytes per record
    s[68] = 1;     // one cluster per index block
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

// Writes v low byte first, whatever the host's byte order. Nothing checks the offset, so o + 1
// must lie inside b.
void Put16(std::vector<uint8_t>& b, size_t o, uint16_t v)
{
    b[o] = uint8_t(v);
    b[o + 1] = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t o, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[o + i] = uint8_t(v >> (8 * i));
}

// A 1,024-byte "FILE0" record with USN 3 at 48 and entries 0x1111/0x2222,
// sector ends holding the USN, attributes from 56.
std::vector<uint8_t> GoodRecord()
{
    // The three words at 48 are the USN and one saved word for each of the two 512-byte sectors,
    // hence the count of 3 at offset 6. They end at 54, just before the first attribute at 56.
    std::vector<uint8_t> r(1024, 0);
    std::memcpy(&r[0], "FILE", 4);
    Put16(r, 4, 48);
    Put16(r, 6, 3);
    Put16(r, 48, 3);
    Put16(r, 50, 0x1111);
    Put16(r, 52, 0x2222);
    Put16(r, 510, 3);
    Put16(r, 1022, 3);
    Put16(r, 20, 56);
    Put16(r, 22, 1);
    // $STANDARD_INFORMATION, resident, 72 bytes.
    Put32(r, 56, 0x10);
    // The length covers a 24-byte header and the 72-byte value, 96 in all, so the next attribute
    // would start at 56 + 96 = 152. The end marker goes exactly there; change one length and the
    // marker must move too.
    Put32(r, 60, 96);
    Put32(r, 56 + 16, 72);
    Put16(r, 56 + 20, 24);
    Put32(r, 152, 0xFFFFFFFF);
    return r;
}

}  // namespace

TEST(NtfsBootSector, SignaturesAndClusterSize)
{
    auto b = ParseBootSector(ByteView(GoodBoot(8).data(), 512));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->SectorsPerCluster, 8);
    // 786432 clusters of 8 sectors put the MFT at sector 6291456.
    EXPECT_EQ(b->MftCluster * b->SectorsPerCluster, 6291456u);
    // 0xF6 read as a signed byte is -10, which means 2^10 bytes and not a count of clusters. The
    // index block's 1 is positive, so it does count clusters: 8 * 512 = 4096.
    EXPECT_EQ(b->RecordBytes, 1024u);
    EXPECT_EQ(b->IndexBlockBytes, 4096u);

    auto noSig = GoodBoot(8);
    noSig[510] = 0;
    EXPECT_FALSE(ParseBootSector(ByteView(noSig.data(), 512)));
    auto noName = GoodBoot(8);
    noName[3] = 'X';
    EXPECT_FALSE(ParseBootSector(ByteView(noName.data(), 512)));
    EXPECT_FALSE(ParseBootSector(ByteView(noName.data(), 300)));

    struct {
        uint32_t spc;
        bool ok;
    } table[] = {{0, false},   {1, true},   {3, false},  {6, false},   {128, true},
                 {255, false}, {256, true}, {512, true}, {1024, false}};
    for (auto c : table) EXPECT_EQ(IsAcceptedSectorsPerCluster(c.spc), c.ok) << c.spc;
}

TEST(NtfsFixup, AppliedCheckedAndRefused)
{
    auto r = GoodRecord();
    ASSERT_EQ(ApplyFixup(r.data(), r.size(), "FILE"), FixupResult::Ok);
    // The fix-up works in place: the 3 that closed each sector gives way to the saved word, 0x1111
    // for the first and 0x2222 for the second.
    EXPECT_EQ(r[510], 0x11);
    EXPECT_EQ(r[511], 0x11);
    EXPECT_EQ(r[1022], 0x22);
    EXPECT_EQ(r[1023], 0x22);

    // A torn record: the second sector does not end in the USN.
    auto torn = GoodRecord();
    // The first sector still ends in the USN. A decoder that restored each sector as it checked it
    // would already have changed bytes 510 and 511 before meeting this one, which the comparison
    // with the copy would show.
    torn[1022] = 9;
    const auto before = torn;
    EXPECT_EQ(ApplyFixup(torn.data(), torn.size(), "FILE"), FixupResult::Mismatch);
    EXPECT_EQ(torn, before);  // left untouched

    auto foreign = GoodRecord();
    foreign[0] = 'X';
    EXPECT_EQ(ApplyFixup(foreign.data(), foreign.size(), "FILE"), FixupResult::BadSignature);

    // Array counts and offsets that leave the record or the first stride.
    for (uint16_t count : {0, 1, 4, 60000}) {
        auto bad = GoodRecord();
        // Two sectors need exactly three words. A count of 4 would still fit between 48 and 56,
        // yet it is refused because it does not match the record's size.
        Put16(bad, 6, count);
        EXPECT_EQ(ApplyFixup(bad.data(), bad.size(), "FILE"), FixupResult::BadLayout) << count;
    }
    auto odd = GoodRecord();
    Put16(odd, 4, 49);
    EXPECT_EQ(ApplyFixup(odd.data(), odd.size(), "FILE"), FixupResult::BadLayout);
    auto far = GoodRecord();
    // Three words from 508 would run to 514, over the first sector's own closing word at 510.
    Put16(far, 4, 508);
    EXPECT_EQ(ApplyFixup(far.data(), far.size(), "FILE"), FixupResult::BadLayout);
}

TEST(NtfsAttributes, WalkIsBounded)
{
    auto r = GoodRecord();
    bool ok = false;
    auto attrs = ParseAttributes(ByteView(r.data(), r.size()), &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(attrs.size(), 1u);
    EXPECT_EQ(attrs[0].Value.size(), 72u);

    struct {
        uint32_t length;
        const char* what;
    } bad[] = {{0, "zero length would loop"}, {16, "shorter than a header"}, {2000, "past the record"}};
    for (auto c : bad) {
        auto b = GoodRecord();
        // From 56, a length of 2000 would reach 2056 in a 1,024-byte record. The damage is in the
        // first attribute, so nothing precedes it and the result is empty.
        Put32(b, 60, c.length);
        EXPECT_TRUE(ParseAttributes(ByteView(b.data(), b.size()), &ok).empty()) << c.what;
        EXPECT_FALSE(ok) << c.what;
    }
    // Resident value pointing outside its attribute.
    auto v = GoodRecord();
    // A 500-byte value starting 24 bytes in would end at 524, though its attribute is only 96
    // bytes long.
    Put32(v, 56 + 16, 500);
    EXPECT_TRUE(ParseAttributes(ByteView(v.data(), v.size()), &ok).empty());
    // No end marker: the walk stops at the record's end.
    auto noEnd = GoodRecord();
    // A type with zero length replaces the marker. The attribute before it is still returned, so a
    // false ok can come with a list that is not empty.
    Put32(noEnd, 152, 0x80);
    Put32(noEnd, 156, 0);
    auto some = ParseAttributes(ByteView(noEnd.data(), noEnd.size()), &ok);
    EXPECT_EQ(some.size(), 1u);
    EXPECT_FALSE(ok);
    // Many tiny attributes stop at the count cap.
    std::vector<uint8_t> big(65536, 0);
    std::memcpy(&big[0], "FILE", 4);
    Put16(big, 20, 56);
    // This lays down 2,728 well-formed attributes of 24 bytes, so the cap and not a bad length has
    // to end the walk.
    for (size_t p = 56; p + 24 <= big.size(); p += 24) {
        Put32(big, p, 0x40);
        Put32(big, p + 4, 24);
    }
    EXPECT_EQ(ParseAttributes(ByteView(big.data(), big.size())).size(), size_t(kMaxAttributes));
}

TEST(NtfsRunList, DecodesAndRefuses)
{
    std::vector<ntfs::Run> runs;
    // In the header 0x21 the low digit says one length byte and the high digit two offset bytes:
    // 0x18 clusters at 0x5634. A zero header ends the list.
    const uint8_t one[] = {0x21, 0x18, 0x34, 0x56, 0x00};
    ASSERT_EQ(DecodeRunList(ByteView(one, sizeof one), 0, 1u << 20, runs), RunListResult::Ok);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].Length, 0x18u);
    EXPECT_EQ(runs[0].Lcn, 0x5634u);

    // Second run one-byte delta 0xF0: 16 clusters back; then a sparse run.
    runs.clear();
    const uint8_t back[] = {0x11, 0x04, 0x40, 0x11, 0x02, 0xF0, 0x01, 0x05, 0x00};
    ASSERT_EQ(DecodeRunList(ByteView(back, sizeof back), 0, 1000, runs), RunListResult::Ok);
    ASSERT_EQ(runs.size(), 3u);
    // Deltas are signed: 0xF0 is -16, so 0x40 becomes 0x30. The VCN just adds up lengths, 4 and
    // then 4 + 2 = 6, and the sparse run has no offset bytes at all.
    EXPECT_EQ(runs[1].Lcn, 0x30u);
    EXPECT_EQ(runs[1].Vcn, 4u);
    EXPECT_TRUE(runs[2].Sparse);
    EXPECT_EQ(runs[2].Vcn, 6u);

    struct {
        std::vector<uint8_t> bytes;
        RunListResult want;
        const char* what;
    } bad[] = {
        {{0x91, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}, RunListResult::BadHeader, "nine offset bytes"},
        {{0x10, 0x05, 0}, RunListResult::BadHeader, "no length bytes"},
        {{0x11, 0x00, 0x05, 0}, RunListResult::BadHeader, "zero length"},
        {{0x21, 0x10, 0xE8, 0x03, 0}, RunListResult::PastVolume, "starts past the volume"},
        {{0x11, 0x10, 0x7F, 0x11, 0x10, 0x60, 0}, RunListResult::PastVolume, "second run ends past it"},
        {{0x11, 0x04, 0x10, 0x11, 0x01, 0x80, 0}, RunListResult::PastVolume, "delta below cluster 0"},
        {{0x81, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x81,
          0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0},
         RunListResult::PastVolume,
         "huge offsets"},
        {{0x21, 0x10}, RunListResult::Truncated, "cut off"},
    };
    for (auto& c : bad) {
        runs.clear();
        // The volume here has 200 clusters. A start of 0x03E8 is 1000; 0x7F + 0x60 is 223; 0x10
        // with a delta of -128 falls to -112.
        EXPECT_EQ(DecodeRunList(ByteView(c.bytes.data(), c.bytes.size()), 0, 200, runs), c.want) << c.what;
    }
    // The sum of two in-range deltas that overflows 64 bits.
    runs.clear();
    // The same bytes as the huge offsets above, but with a volume limit that lets the first run at
    // 2^63 - 1 pass. Adding that delta again gives 2^64 - 2, more than a signed 64-bit number
    // holds.
    const uint8_t ovf[] = {0x81, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x81,
                           0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0};
    EXPECT_EQ(DecodeRunList(ByteView(ovf, sizeof ovf), 0, UINT64_MAX, runs), RunListResult::Overflow);
    // Count cap at N-1, N, N+1 runs.
    std::vector<uint8_t> many;
    for (int i = 0; i < 5; ++i) {
        // Each pair is a sparse run of one cluster. The closing zero is not a run, so a cap of
        // exactly 5 still succeeds.
        many.push_back(0x01);
        many.push_back(0x01);
    }
    many.push_back(0);
    for (size_t cap : {4u, 5u, 6u}) {
        runs.clear();
        EXPECT_EQ(DecodeRunList(ByteView(many.data(), many.size()), 0, 10, runs, cap),
                  cap < 5 ? RunListResult::TooMany : RunListResult::Ok)
            << cap;
    }
}

TEST(NtfsAttributeList, EntriesBounded)
{
    // Entries naming records 70 and 71 over and over, then a zero length.
    std::vector<uint8_t> list(32 * 100, 0);
    for (int i = 0; i < 99; ++i) {
        Put32(list, i * 32, 0x80);
        Put16(list, i * 32 + 4, 32);
        Put32(list, i * 32 + 16, 70 + (i & 1));
    }
    auto e = ParseAttributeList(ByteView(list.data(), list.size()));
    // Repeated record numbers are not merged here: every one of the 99 entries comes back.
    EXPECT_EQ(e.size(), 99u);
    EXPECT_EQ(e[1].Record, 71u);
    // With the first length zero the walk cannot advance, so the good entries after it are not
    // reached.
    Put16(list, 4, 0);
    EXPECT_TRUE(ParseAttributeList(ByteView(list.data(), list.size())).empty());
}

TEST(NtfsIndex, EntriesOfANode)
{
    // Index header at 0: first entry at 16, length 16 + 90 + 16.
    std::vector<uint8_t> node(16 + 88 + 16, 0);
    Put32(node, 0, 16);
    Put32(node, 4, uint32_t(node.size()));
    const size_t e = 16;
    Put32(node, e, 64);           // record 64
    Put16(node, e + 8, 88);       // entry length
    // The key is 66 fixed bytes and three UTF-16 units, 72 in all; with the 16-byte entry header
    // that makes the 88 above.
    Put16(node, e + 10, 66 + 6);  // key length: name of 3 units
    Put32(node, e + 16, 5);       // parent
    Put32(node, e + 16 + 48, 1234);
    node[e + 16 + 64] = 3;
    node[e + 16 + 65] = kNsWin32;
    for (int i = 0; i < 3; ++i) node[e + 16 + 66 + 2 * i] = uint8_t("a.b"[i]);
    const size_t end = e + 88;
    Put16(node, end + 8, 16);
    // Flag 2 marks the closing entry, which carries no key and is not returned; hence one entry
    // below and not two.
    Put32(node, end + 12, 2);
    bool ok = false;
    auto entries = ParseIndexNode(ByteView(node.data(), node.size()), 0, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Record, 64u);
    EXPECT_EQ(entries[0].Key.DataSize, 1234u);
    EXPECT_EQ(entries[0].Key.Name, u"a.b");

    auto looped = node;
    Put16(looped, e + 8, 0);  // a zero length would never advance
    EXPECT_TRUE(ParseIndexNode(ByteView(looped.data(), looped.size()), 0, &ok).empty());
    EXPECT_FALSE(ok);
    auto longKey = node;
    Put16(longKey, e + 10, 200);  // key longer than its entry
    EXPECT_TRUE(ParseIndexNode(ByteView(longKey.data(), longKey.size()), 0, &ok).empty());
    auto longName = node;
    // The length counts UTF-16 units, so 200 would need 66 + 400 bytes of a 72-byte key.
    longName[e + 16 + 64] = 200;  // name longer than its key
    EXPECT_TRUE(ParseIndexNode(ByteView(longName.data(), longName.size()), 0, &ok).empty());
}
