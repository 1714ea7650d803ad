// The one reading path of a source: a failed request is split down to the
// bad sectors, a run of bad sectors is skipped ahead and revisited at the
// end, and each unreadable sector is kept once. Over real EIO sectors from
// the faulty FUSE server, as a file and through a read-only loop device.
#include "FaultyMedia.h"

#include "platform/SectorRanges.h"
#include "platform/Source.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr uint64_t kSector = 512;

TEST(SectorRanges, AddRemoveAndCount)
{
    SectorRanges r;
    r.Add(10, 5);  // 10..14
    r.Add(15, 5);  // touches: 10..19
    r.Add(30, 1);
    r.Add(12, 20);  // spans both: 10..31
    EXPECT_EQ(r.Ranges(), (std::vector<std::pair<uint64_t, uint64_t>>{{10, 32}}));
    EXPECT_EQ(r.Count(), 22u);
    r.Remove(20);
    r.RemoveRange(25, 28);
    EXPECT_EQ(r.Ranges(), (std::vector<std::pair<uint64_t, uint64_t>>{{10, 20}, {21, 25}, {28, 32}}));
    EXPECT_EQ(r.Count(), 18u);
    struct {
        uint64_t First, End, Count;
    } counts[] = {{0, 10, 0}, {0, 11, 1}, {19, 22, 2}, {25, 28, 0}, {0, UINT64_MAX, 18}};
    for (const auto& c : counts) EXPECT_EQ(r.CountIn(c.First, c.End), c.Count) << c.First << ".." << c.End;
    EXPECT_EQ(r.NextAtOrAfter(0), 10u);
    EXPECT_EQ(r.NextAtOrAfter(20), 21u);
    EXPECT_EQ(r.NextAtOrAfter(26), 28u);
    EXPECT_EQ(r.NextAtOrAfter(32), UINT64_MAX);
    EXPECT_TRUE(r.Contains(31));
    EXPECT_FALSE(r.Contains(20));
    r.Add(UINT64_MAX - 2, 10);  // clipped at the top
    EXPECT_TRUE(r.Contains(UINT64_MAX - 1));
}

// 20,000 sectors, each stamped with its number; a dead run of 2,000 and two
// single bad sectors. The server counts every failed request, whoever asks:
// while the test runs, other programs (the drive lists of tests beside it)
// list its loop device and probe the first half megabyte for partition maps
// and signatures, so no bad sector lies there, or their retries would count
// as the test's.
class ReadingPath : public ::testing::Test {
protected:
    static constexpr uint64_t kSectors = 20000, kRunFirst = 6000, kRunEnd = 8000, kLoneBad = 4000;
    void SetUp() override
    {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root for FUSE and loop devices";
        ASSERT_TRUE(dir_.isValid());
        backing_ = dir_.filePath(QStringLiteral("disk.img"));
        bytes_.assign(kSectors * kSector, 0);
        for (uint64_t s = 0; s < kSectors; ++s)
            for (uint64_t k = 0; k < kSector; k += 8) std::memcpy(&bytes_[s * kSector + k], &s, sizeof s);
        QFile f(backing_);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes_.data()), qsizetype(bytes_.size()));
        f.close();
        bad_ = {kLoneBad, 12000};
        for (uint64_t s = kRunFirst; s < kRunEnd; ++s) bad_.insert(s);
        log_ = dir_.filePath(QStringLiteral("failed.log"));
        fuse_ = std::make_unique<FaultyMount>(backing_, bad_, dir_.filePath(QStringLiteral("m")), log_);
        if (!fuse_->Why().empty()) GTEST_SKIP() << fuse_->Why();
    }
    // Requests the server failed since the last call.
    int FailedRequests()
    {
        const int all = int(ReadAll(log_).count('\n'));
        const int n = all - seen_;
        seen_ = all;
        return n;
    }
    void Check(const QString& path)
    {
        std::unique_ptr<FileSource> src = FileSource::Open(QFile::encodeName(path).toStdString());
        ASSERT_TRUE(src);
        ASSERT_EQ(src->Size(), kSectors * kSector);
        FailedRequests();
        // As the carver reads: 1 MiB at a time, from the start.
        std::vector<uint8_t> got(bytes_.size());
        const size_t step = size_t(1) << 20;
        for (uint64_t off = 0; off < got.size(); off += step) {
            const size_t n = std::min<uint64_t>(step, got.size() - off);
            const int64_t r = src->ReadAt(off, got.data() + off, n);
            // The good count covers good bytes only, and all of a chunk without bad sectors.
            ASSERT_GE(r, -1);
            if (r > 0) {
                EXPECT_TRUE(std::memcmp(got.data() + off, &bytes_[off], size_t(r)) == 0) << off;
            }
            const bool clean = std::none_of(bad_.begin(), bad_.end(),
                                            [&](uint64_t s) { return s * kSector >= off && s * kSector < off + n; });
            if (clean && (off + n <= kRunFirst * kSector || off >= (kRunEnd + FileSource::kLargestJump) * kSector)) {
                EXPECT_EQ(r, int64_t(n)) << off;
            }
        }
        // Every sector outside the run and not skipped came in; the lost ones are zeros.
        for (uint64_t s = 0; s < kSectors; ++s) {
            const uint8_t* p = got.data() + s * kSector;
            const bool zero = std::all_of(p, p + kSector, [](uint8_t b) { return b == 0; });
            if (bad_.count(s)) {
                EXPECT_TRUE(zero) << s;
            } else if (s < kRunFirst || s >= kRunEnd + FileSource::kLargestJump) {
                EXPECT_TRUE(std::memcmp(p, &bytes_[s * kSector], kSector) == 0) << s;
            }
        }
        // The run cost about a hundred failed requests, not one per sector or more.
        EXPECT_LT(FailedRequests(), 150);
        EXPECT_GT(src->SkippedSectorCount(), 0u);
        // At the end the skipped sectors are read once more from each edge
        // inward: the good ones past the run come back; the inside of the
        // run is not hammered.
        src->RevisitSkipped();
        EXPECT_LT(FailedRequests(), 200);
        EXPECT_EQ(src->SkippedSectorCount(), 0u);
        const std::vector<uint64_t> named = src->UnreadableSectors();
        EXPECT_EQ(std::set<uint64_t>(named.begin(), named.end()), bad_);
        EXPECT_EQ(src->UnreadableSectorCount(kRunFirst * kSector, 10 * kSector), 10u);
        // A read that needs every byte (a saved file) gets all around the
        // bad sectors, and asks the device for none of them again.
        std::vector<uint8_t> all(bytes_.size());
        EXPECT_EQ(src->ReadAround(0, all.data(), all.size()), bad_.size() * kSector);
        EXPECT_EQ(FailedRequests(), 0);
        std::vector<uint8_t> want = bytes_;
        for (uint64_t s : bad_) std::memset(&want[s * kSector], 0, kSector);
        EXPECT_TRUE(all == want);
        // An unaligned read across a bad sector: the bytes before it count, the rest around it come in.
        std::vector<uint8_t> piece(3000);
        const uint64_t before = (kLoneBad - 1) * kSector + 7;
        EXPECT_EQ(src->ReadAt(before, piece.data(), piece.size()), int64_t(kSector - 7));
        EXPECT_TRUE(std::memcmp(piece.data() + 2 * kSector - 7, &bytes_[(kLoneBad + 1) * kSector], 1000) == 0);
        EXPECT_EQ(src->ReadAround(before, piece.data(), piece.size()), kSector);
    }
    QTemporaryDir dir_;
    QString backing_, log_;
    std::vector<uint8_t> bytes_;
    std::set<uint64_t> bad_;
    std::unique_ptr<FaultyMount> fuse_;
    int seen_ = 0;
};

TEST_F(ReadingPath, AsAFile) { Check(fuse_->Image()); }

TEST_F(ReadingPath, ThroughALoopDevice)
{
    ReadOnlyLoop loop(fuse_->Image());
    if (loop.Device().isEmpty()) GTEST_SKIP() << "no loop device";
    Check(loop.Device());
}

}  // namespace
