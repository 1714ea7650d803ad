// LZNT1: chunks stored and compressed, back-references at the edges of
// their bit split, and malformed input that must stop without reading or
// writing out of bounds.
#include "fs/ntfs/Lznt1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void Header(Bytes& b, uint16_t h)
{
    b.push_back(uint8_t(h));
    b.push_back(uint8_t(h >> 8));
}

// A compressed chunk from its body (flag bytes and tokens).
Bytes Compressed(const Bytes& body)
{
    Bytes b;
    Header(b, uint16_t(0x8000 | (body.size() + 2 - 3)));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes Stored(uint8_t fill, uint16_t lengthField = 0x0FFF)
{
    Bytes b;
    Header(b, lengthField);
    b.insert(b.end(), size_t(lengthField) + 3 - 2, fill);
    return b;
}

struct Expansion {
    bool Ok;
    uint32_t Count;
    Bytes Out;
};

Expansion Expand(const Bytes& src, uint32_t capacity = 65536)
{
    Expansion r;
    r.Out.assign(capacity, 0xCC);
    r.Count = capacity;
    r.Ok = DecompressLznt1(r.Out.data(), r.Count, src.data(), uint32_t(src.size()));
    return r;
}

}  // namespace

TEST(Lznt1, StoredAndCompressedChunks)
{
    const Expansion stored = Expand(Stored(0x5A));
    EXPECT_TRUE(stored.Ok);
    ASSERT_EQ(stored.Count, 4096u);
    EXPECT_EQ(stored.Out[0], 0x5A);
    EXPECT_EQ(stored.Out[4095], 0x5A);

    // 'a', then displacement 1 length 10: eleven 'a'. The token with
    // 4 displacement bits: (1 - 1) << 12 | (10 - 3).
    const Expansion rep = Expand(Compressed({0x02, 'a', 0x07, 0x00}));
    EXPECT_TRUE(rep.Ok);
    ASSERT_EQ(rep.Count, 11u);
    EXPECT_EQ(Bytes(rep.Out.begin(), rep.Out.begin() + 11), Bytes(11, 'a'));
    // The rest of the chunk's space is zeros, not counted.
    EXPECT_EQ(rep.Out[11], 0);
    EXPECT_EQ(rep.Out[4095], 0);

    // Two chunks: the second one starts at 4,096 whatever the first gave.
    Bytes two = Compressed({0x00, 'x', 'y'});
    const Bytes second = Stored(0x11);
    two.insert(two.end(), second.begin(), second.end());
    const Expansion both = Expand(two);
    EXPECT_TRUE(both.Ok);
    EXPECT_EQ(both.Count, 2u + 4096u);
    EXPECT_EQ(both.Out[0], 'x');
    EXPECT_EQ(both.Out[2], 0);
    EXPECT_EQ(both.Out[4096], 0x11);
}

TEST(Lznt1, DisplacementBitsGrowWithThePosition)
{
    // 16 literals, then a reference at position 16 (p = 15: 4/12 split)
    // and, after one more literal, at position 17 (p = 16: 5/11 split).
    Bytes body;
    for (int g = 0; g < 2; ++g) {
        body.push_back(0x00);
        for (int i = 0; i < 8; ++i) body.push_back(uint8_t('A' + g * 8 + i));
    }
    // Flags: reference, literal, reference.
    body.push_back(0x05);
    // Displacement 16 length 3 in 4/12 bits: (15 << 12) | 0.
    body.push_back(0x00);
    body.push_back(0xF0);
    body.push_back('!');
    // Position 20 (p = 19, k = 1): displacement 20 length 4 in 5/11 bits: (19 << 11) | 1.
    const uint16_t t = uint16_t((19 << 11) | 1);
    body.push_back(uint8_t(t));
    body.push_back(uint8_t(t >> 8));
    const Expansion r = Expand(Compressed(body));
    ASSERT_TRUE(r.Ok);
    ASSERT_EQ(r.Count, 24u);
    const std::string got(r.Out.begin(), r.Out.begin() + 24);
    EXPECT_EQ(got, "ABCDEFGHIJKLMNOPABC!ABCD");
}

TEST(Lznt1, MalformedInputStopsWithWhatCameBefore)
{
    struct Case {
        const char* What;
        Bytes Src;
        uint32_t Capacity;
        bool Ok;
        uint32_t Count;
    };
    Bytes trailing = Stored(1);
    trailing.push_back(0x01);  // a chunk that would start within 5 bytes of the end
    Bytes past = Compressed({0x00, 'a', 'b'});
    past[0] = 0x40;  // length field beyond the source
    const std::vector<Case> cases = {
        {"empty source", {}, 65536, true, 0},
        {"zero header", {0, 0, 1, 2, 3, 4}, 65536, true, 0},
        {"zero capacity", Stored(1), 0, true, 0},
        {"stored chunk of another length", Stored(1, 0x0FFE), 65536, false, 0},
        {"first token a reference", Compressed({0x01, 0x00, 0x00}), 65536, false, 0},
        {"reference before the chunk", Compressed({0x02, 'a', 0x00, 0x10}), 65536, false, 1},
        {"capacity below one chunk", Stored(1), 4095, false, 0},
        {"chunk end past the source", past, 65536, false, 0},
        {"chunk too close to the end", trailing, 65536, false, 4096},
        {"reference past the chunk's space", Compressed({0x02, 'a', 0xFF, 0x0F}), 65536, false, 1},
    };
    for (const Case& c : cases) {
        const Expansion r = Expand(c.Src, c.Capacity);
        EXPECT_EQ(r.Ok, c.Ok) << c.What;
        EXPECT_EQ(r.Count, c.Count) << c.What;
    }
}

TEST(Lznt1, AFullDestinationEndsCleanly)
{
    Bytes many;
    for (int i = 0; i < 20; ++i) {
        const Bytes c = Stored(uint8_t(i));
        many.insert(many.end(), c.begin(), c.end());
    }
    const Expansion r = Expand(many, 65536);
    EXPECT_TRUE(r.Ok);
    EXPECT_EQ(r.Count, 65536u);
    EXPECT_EQ(r.Out[65535], 15);
}
