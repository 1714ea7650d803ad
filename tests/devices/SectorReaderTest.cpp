/*
 * Checks that sector reads return the right bytes, report how many of them are real, and leave no
 * stale bytes in the buffer. The tests write images with known content to a temporary folder, or
 * register an in-memory source under a made-up path, and then read by path, sector number, byte
 * count and sector size. The result is the number of bytes read, 0 at the end or after a stop, and
 * -1 on failure. The source cache is shared by the process, so it is cleared after each test.
 */
#include "core/StopToken.h"
#include "devices/DriveRecord.h"
#include "devices/SectorReader.h"
#include "platform/Source.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

class SectorReaderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    void TearDown() override { SourceCache::Instance().Clear(); }
    QString Path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    static void WriteFile(const QString& path, const std::vector<uint8_t>& bytes)
    {
        FILE* f = std::fopen(path.toLocal8Bit().constData(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
    }
    QTemporaryDir dir_;
};

std::vector<uint8_t> RandomBytes(size_t n, unsigned seed)
{
    // A fixed seed gives the same bytes on every run.
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

}  // namespace

TEST_F(SectorReaderTest, ReadsTheSectorThatDdReads)
{
    auto bytes = RandomBytes(4 << 20, 1);
    QString path = Path("random.img");
    WriteFile(path, bytes);
    QString ddOut = Path("dd.out");
    // dd serves as an independent reference: skipping 2 blocks of 512 gives bytes 1024 to 1535.
    QString cmd = QStringLiteral("dd if='%1' of='%2' bs=512 skip=2 count=1 status=none").arg(path, ddOut);
    ASSERT_EQ(std::system(cmd.toLocal8Bit().constData()), 0);
    FILE* f = std::fopen(ddOut.toLocal8Bit().constData(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> expect(512);
    ASSERT_EQ(std::fread(expect.data(), 1, 512, f), 512u);
    std::fclose(f);

    std::vector<uint8_t> got(512);
    EXPECT_EQ(ReadSectors(path, 2, got.data(), 512, 512), 512);
    EXPECT_EQ(got, expect);
    // The same through the source's handle, in its own unit.
    SourceHandle h = OpenSourceHandle(path.toStdString());
    ASSERT_NE(h, nullptr);
    std::fill(got.begin(), got.end(), 0);
    EXPECT_EQ(ReadHandleSectors(*h, 2, got.data(), 512), 512);
    EXPECT_EQ(got, expect);
}

TEST_F(SectorReaderTest, SectorsPast32BitsReachTheRightOffset)
{
    QString path = Path("sparse.img");
    int fd = ::open(path.toLocal8Bit().constData(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    // The file is sparse, so its 3 TiB take up hardly any disk space.
    ASSERT_EQ(::ftruncate(fd, 3LL << 40), 0);
    // Cut to 32 bits this number would be 1, and the read would return the zeros at byte 512
    // instead of the marker just past 2 TiB.
    const uint64_t sector = (1ULL << 32) + 1;
    const char marker[] = "MARKER-AT-2^32+1";
    ASSERT_EQ(::pwrite(fd, marker, sizeof marker, static_cast<off_t>(sector * 512)),
              static_cast<ssize_t>(sizeof marker));
    ::close(fd);
    char got[512] = {};
    EXPECT_EQ(ReadSectors(path, sector, got, 512, 512), 512);
    EXPECT_STREQ(got, marker);
}

TEST_F(SectorReaderTest, FailuresAreNeverData)
{
    std::vector<uint8_t> buf(1024, 0xAB);
    EXPECT_EQ(ReadSectors(Path("missing.img"), 0, buf.data(), 512, 512), -1);
    EXPECT_EQ(buf[0], 0);  // no stale bytes offered as data

    QString path = Path("small.img");
    // 1536 bytes are three sectors, so sector 2 is the last and sector 3 is the end.
    WriteFile(path, std::vector<uint8_t>(1536, 0x11));
    std::fill(buf.begin(), buf.end(), 0xAB);
    EXPECT_EQ(ReadSectors(path, 2, buf.data(), 1024, 512), 512);  // only one sector remains
    EXPECT_EQ(buf[511], 0x11);
    EXPECT_EQ(buf[512], 0);                                    // the tail is zeroed
    EXPECT_EQ(ReadSectors(path, 3, buf.data(), 512, 512), 0);  // at the end
    // The byte offset of this sector does not fit in 64 bits; it must fail and not wrap around to
    // a valid place.
    EXPECT_EQ(ReadSectors(path, UINT64_MAX, buf.data(), 512, 512), -1);

    // A source whose third sector is bad: the good bytes before it are returned.
    auto mem = std::make_shared<MemorySource>(std::vector<uint8_t>(4096, 0x22));
    // Sectors count from 0. A read of two sectors from 1 stops before the bad one and returns 512,
    // while a read starting at 2 has nothing to return and fails.
    SourceCache::Instance().Register("fake:bad", std::make_shared<FaultySource>(mem, std::set<uint64_t>{2}));
    std::fill(buf.begin(), buf.end(), 0xAB);
    EXPECT_EQ(ReadSectors(QStringLiteral("fake:bad"), 1, buf.data(), 1024, 512), 512);
    EXPECT_EQ(buf[0], 0x22);
    EXPECT_EQ(buf[512], 0);
    EXPECT_EQ(ReadSectors(QStringLiteral("fake:bad"), 2, buf.data(), 512, 512), -1);
}

TEST_F(SectorReaderTest, RawOpticalModeGivesTheDataBytes)
{
    // Four raw sectors; each data byte tells its sector and position.
    std::vector<uint8_t> raw(4 * kRawCdSectorSize, 0xEE);
    // The data starts 16 bytes into each raw sector, and everything around it stays 0xEE. Sector 1
    // therefore begins with 16 and sector 2 with 32, so a wrong offset shows in the value.
    for (uint32_t s = 0; s < 4; ++s)
        for (uint32_t i = 0; i < kCdDataSize; ++i)
            raw[s * kRawCdSectorSize + 16 + i] = static_cast<uint8_t>(s * 16 + (i & 15));
    QString path = Path("raw.bin");
    WriteFile(path, raw);

    std::vector<uint8_t> buf(4096);
    // The 4096 bytes join the data of sectors 1 and 2 without the raw bytes between them.
    EXPECT_EQ(ReadSectors(path, 1, buf.data(), 4096, kRawCdSectorSize), 4096);
    EXPECT_EQ(buf[0], 16);
    EXPECT_EQ(buf[2047], 16 + 15);
    EXPECT_EQ(buf[2048], 32);
    EXPECT_EQ(ReadSectors(path, 0, buf.data(), 100, kRawCdSectorSize), 100);
    // Position 99 in sector 0 holds 99 & 15, which is 3.
    EXPECT_EQ(buf[99], 3);
    EXPECT_EQ(ReadSectors(path, 0, buf.data(), 0, kRawCdSectorSize), 0);
    // Past the last raw sector only what was really read counts.
    EXPECT_EQ(ReadSectors(path, 3, buf.data(), 4096, kRawCdSectorSize), 2048);
    EXPECT_EQ(buf[2048], 0);
    StopToken stop;
    // Requested before the read starts, so nothing is read; the result is 0, not the -1 of an
    // error.
    stop.Request();
    EXPECT_EQ(ReadSectors(path, 0, buf.data(), 512, kRawCdSectorSize, &stop), 0);
}
