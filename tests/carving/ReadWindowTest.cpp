// The parsers' reading window: what a short read brings in is all it shows.
#include "CarvingTestUtil.h"
#include "carving/parsers/ByteWindow.h"
#include "carving/parsers/SectorStream.h"
#include "carving/parsers/rawcommon.h"

#include <gtest/gtest.h>

using namespace carvetest;

TEST(ReadWindow, AShortReadShowsOnlyItsBytesAndAReadEndingBeforeThePositionLoadsNothing)
{
    // 1,000 bytes: one whole sector and 488 bytes of the next.
    std::vector<uint8_t> bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 3);
    MemoryImage img("/mem/window.img", bytes);
    RawFileSys engine;

    ByteWindow w(engine, img.QPath(), 0, 2 * 512);
    ASSERT_TRUE(w.Load(0));
    EXPECT_EQ(w.View().size(), 1000u);  // not the 1,024 bytes asked for
    ASSERT_TRUE(w.Load(999));
    EXPECT_EQ(w.Base(), 512u);
    EXPECT_EQ(w.Rel(), 487u);
    EXPECT_EQ(w.View().size(), 488u);
    EXPECT_EQ(w.View().u8(w.Rel()), bytes[999]);
    // The read for 1,000 stops right before it; the one for 1,100 brings nothing.
    EXPECT_FALSE(w.Load(1000));
    EXPECT_TRUE(w.View().empty());
    EXPECT_FALSE(w.Load(1100));
    EXPECT_FALSE(w.Cover(1010, 4));

    SectorStream s(engine, img.QPath(), 0);
    EXPECT_EQ(s.At(990, 10).size(), 10u);
    EXPECT_TRUE(s.At(990, 11).empty());  // no zeroed tail passes for data
    EXPECT_EQ(s.Byte(999), bytes[999]);
    EXPECT_EQ(s.Byte(1000), -1);

    rawfmt::RawWindow r(engine, img.QPath(), 0, 2);
    EXPECT_TRUE(r.Ensure(996, 4));
    EXPECT_FALSE(r.Ensure(997, 4));
    EXPECT_EQ(r.U32(997, rawfmt::kBig), 0u);
    SourceCache::Instance().Clear();
}
