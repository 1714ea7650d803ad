#include "fs/ntfs/MftWindows.h"

#include <gtest/gtest.h>
#include <cstring>
#include <set>
#include <vector>

namespace {

// A table whose record n holds the byte n & 0xFF throughout, with the reads
// that reach it counted and some offsets refusing to read.
struct FakeTable {
    uint32_t RecordBytes = 1024;
    uint64_t Records = 5000;
    std::vector<std::pair<uint64_t, size_t>> Reads;
    std::set<uint64_t> Bad;  // records whose bytes cannot be read
    MftWindows::Reader Reader()
    {
        return [this](uint64_t at, uint8_t* out, size_t size) {
            Reads.emplace_back(at, size);
            for (uint64_t n = at / RecordBytes; n < (at + size) / RecordBytes; ++n)
                if (Bad.count(n)) return false;
            for (size_t i = 0; i < size; ++i) out[i] = uint8_t((at + i) / RecordBytes);
            return true;
        };
    }
};

bool Holds(const std::vector<uint8_t>& rec, uint64_t n)
{
    for (uint8_t b : rec)
        if (b != uint8_t(n)) return false;
    return true;
}

}  // namespace

TEST(MftWindows, ReadsEachWindowOnceInOneRunAndServesLookUpsFromIt)
{
    FakeTable t;
    MftWindows w;
    std::vector<uint8_t> rec(t.RecordBytes);
    const uint64_t per = MftWindows::kWindowBytes / t.RecordBytes;
    // The walk and the lost search meet records in order: one read a window.
    for (uint64_t n = 0; n < t.Records; ++n) {
        ASSERT_TRUE(w.Read(n, t.RecordBytes, t.Records, rec.data(), t.Reader())) << n;
        ASSERT_TRUE(Holds(rec, n)) << n;
    }
    ASSERT_EQ(t.Reads.size(), size_t((t.Records + per - 1) / per));
    EXPECT_EQ(t.Reads[0], std::make_pair(uint64_t(0), MftWindows::kWindowBytes));
    // The last window stops at the table's end.
    EXPECT_EQ(t.Reads.back().second, size_t((t.Records % per) * t.RecordBytes));
    EXPECT_EQ(w.WindowsRead(), t.Reads.size());

    // A look-up of a record just met reads nothing; one long gone is not held:
    // the windows kept are bounded, whatever the table's size.
    t.Reads.clear();
    EXPECT_TRUE(w.Peek(t.Records - 1, t.RecordBytes, rec.data()));
    EXPECT_TRUE(Holds(rec, t.Records - 1));
    MftWindows big;
    const uint64_t many = per * (MftWindows::kSlots + 2);
    for (uint64_t n = 0; n < many; n += per) big.Read(n, t.RecordBytes, many, rec.data(), t.Reader());
    EXPECT_FALSE(big.Peek(0, t.RecordBytes, rec.data()));
    EXPECT_TRUE(big.Peek(many - 1, t.RecordBytes, rec.data()));
    EXPECT_FALSE(w.Peek(t.Records, t.RecordBytes, rec.data()));  // past the table
    EXPECT_FALSE(w.Peek(0, 4096, rec.data()));                   // another record size
    w.Drop();
    EXPECT_FALSE(w.Peek(t.Records - 1, t.RecordBytes, rec.data()));
    EXPECT_EQ(w.WindowsRead(), 0u);
}

TEST(MftWindows, AWindowNotReadWholeServesNoRecord)
{
    FakeTable t;
    t.Bad.insert(3);
    MftWindows w;
    std::vector<uint8_t> rec(t.RecordBytes, 0xEE);
    // The caller reads such records alone, so one bad sector hides no neighbour.
    EXPECT_FALSE(w.Read(5, t.RecordBytes, t.Records, rec.data(), t.Reader()));
    EXPECT_FALSE(w.Peek(5, t.RecordBytes, rec.data()));
    EXPECT_EQ(t.Reads.size(), 1u);
    EXPECT_FALSE(w.Read(6, t.RecordBytes, t.Records, rec.data(), t.Reader()));
    EXPECT_EQ(t.Reads.size(), 1u);  // not retried for every record
    EXPECT_FALSE(w.Read(t.Records, t.RecordBytes, t.Records, rec.data(), t.Reader()));
    EXPECT_FALSE(w.Read(0, 0, t.Records, rec.data(), t.Reader()));
    // A window elsewhere reads as usual.
    EXPECT_TRUE(w.Read(2000, t.RecordBytes, t.Records, rec.data(), t.Reader()));
    EXPECT_TRUE(Holds(rec, 2000));
}
