// The parsers' reading window: what a short read brings in is all it shows.
#include "CarvingTestUtil.h"
#include "carving/parsers/ByteWindow.h"
#include "carving/parsers/rawcommon.h"
#include "platform/Source.h"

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

    ByteWindow s(engine, img.QPath(), 0);
    EXPECT_EQ(s.At(990, 10).size(), 10u);
    EXPECT_TRUE(s.At(990, 11).empty());  // no zeroed tail passes for data
    EXPECT_EQ(s.Byte(999), bytes[999]);
    EXPECT_EQ(s.Byte(1000), -1);

    ByteWindow r(engine, img.QPath(), 0, 2 * 512);
    EXPECT_TRUE(r.Ensure(996, 4));
    EXPECT_FALSE(r.Ensure(997, 4));
    EXPECT_EQ(r.U32(997, rawfmt::kBig), 0u);
    SourceCache::Instance().Clear();
}

TEST(ReadWindow, NoReadReachesPastTheSourceAndFetchesGrowFromTheirFirstSectors)
{
    std::vector<uint8_t> bytes(3000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 5 + 1);
    const std::string path = "/mem/counted.img";
    auto counted = std::make_shared<CountingSource>(std::make_shared<MemorySource>(bytes));
    SourceCache::Instance().Register(path, counted);
    const QString qpath = QString::fromStdString(path);
    RawFileSys engine;

    // A window of the largest size over 3,000 bytes reads (and holds) 3,072 at most.
    ByteWindow big(engine, qpath, 0, uint32_t(ByteWindow::kMaxWindow));
    ASSERT_TRUE(big.Load(0));
    EXPECT_EQ(big.View().size(), 3000u);
    EXPECT_EQ(counted->Largest, 3072u);
    ByteWindow late(engine, qpath, 4, uint32_t(ByteWindow::kMaxWindow));  // from byte 2,048 on
    ASSERT_TRUE(late.Load(0));
    EXPECT_EQ(late.View().size(), 952u);
    EXPECT_EQ(counted->Largest, 3072u);
    // Past the end nothing is read at all.
    const int before = counted->Reads;
    ByteWindow past(engine, qpath, 6, 4096);
    EXPECT_FALSE(past.Load(0));
    EXPECT_TRUE(past.Bytes(0, 4).empty());
    EXPECT_EQ(counted->Reads, before);

    // Fetches: fewer bytes where the source ends, and no second read of a
    // short one; Has and At want them all.
    ByteWindow f(engine, qpath, 0);
    counted->Reads = 0;
    EXPECT_EQ(f.Bytes(2990, 100).size(), 10u);
    EXPECT_EQ(f.Bytes(2995, 100).size(), 5u);
    EXPECT_FALSE(f.Has(2995, 6));
    EXPECT_TRUE(f.At(2995, 6).empty());
    EXPECT_EQ(f.Be32(2998), 0u);
    EXPECT_EQ(f.Be32(2990),
              uint32_t(bytes[2990]) << 24 | uint32_t(bytes[2991]) << 16 | uint32_t(bytes[2992]) << 8 | bytes[2993]);
    EXPECT_EQ(counted->Reads, 1);
    EXPECT_EQ(f.Byte(3000), -1);
    SourceCache::Instance().Forget(path);

    // Over a large source the first fetch reads 8 KiB, the next ones double.
    const std::string large = "/mem/large.img";
    auto grown = std::make_shared<CountingSource>(std::make_shared<MemorySource>(std::vector<uint8_t>(1 << 20, 0x5A)));
    SourceCache::Instance().Register(large, grown);
    ByteWindow g(engine, QString::fromStdString(large), 0, 64 * 1024);
    EXPECT_EQ(g.Bytes(0, 4).size(), 4u);
    EXPECT_EQ(grown->Largest, 8192u);
    EXPECT_EQ(g.Bytes(8192, 4).size(), 4u);
    EXPECT_EQ(grown->Largest, 16384u);
    EXPECT_EQ(g.At(100000, 20000).size(), 20000u);  // a request larger than the fetch is read whole
    EXPECT_EQ(grown->Reads, 3);
    EXPECT_TRUE(g.At(0, 64 * 1024).empty());  // more than one window
    SourceCache::Instance().Forget(large);
}

TEST(ReadWindow, ParsersWithLargeWindowsReadNoMoreThanTheSourceHolds)
{
    // Candidates of the formats whose windows reach 20 MiB or walk 512 KiB
    // windows, at the start of a 1,536-byte source.
    auto header = [](std::string_view text) {
        std::vector<uint8_t> b(1536, 0x20);
        std::memcpy(b.data(), text.data(), text.size());
        return b;
    };
    std::vector<uint8_t> crw = header(std::string_view("II\x1a\0\0\0HEAPCCDR", 14));
    std::vector<uint8_t> mp3 = header(std::string_view("ID3\x03\0\0\0\0\0\0", 10));
    for (size_t i = 10; i + 418 <= mp3.size(); i += 418) {  // 128 kbit/s, 44.1 kHz frames
        mp3[i] = 0xFF, mp3[i + 1] = 0xFB, mp3[i + 2] = 0x90, mp3[i + 3] = 0x00;
    }
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool (RawFileSys::*parse)(FoundFileInfo&, const QString&, uint64_t, const ParseArgs&);
    } cases[] = {
        {"crw", crw, &RawFileSys::GetCrwSize},
        {"x3f", header("FOVb"), &RawFileSys::GetX3fSize},
        {"eps", header("%!PS-Adobe-3.0 EPSF-3.0\n%%BeginProlog\n"), &RawFileSys::GetEpsSize},
        {"mp3", mp3, &RawFileSys::GetMp3Size},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string("/mem/large-window-") + c.name;
        auto counted = std::make_shared<CountingSource>(std::make_shared<MemorySource>(c.bytes));
        SourceCache::Instance().Register(path, counted);
        RawFileSys engine;
        FoundFileInfo info;
        uint8_t exact = 0;
        ParseArgs args;
        args.SizeIsExact = &exact;
        (engine.*c.parse)(info, QString::fromStdString(path), 0, args);
        EXPECT_GT(counted->Reads, 0);
        EXPECT_LE(counted->Largest, 1536u);
        SourceCache::Instance().Forget(path);
    }
}
