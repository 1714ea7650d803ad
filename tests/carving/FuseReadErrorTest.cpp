// A scan of an image whose sector 5000 fails with EIO, through a FUSE file
// system: the read error is a real one from the kernel. Skipped where FUSE
// cannot be mounted.
#include "CarvingTestUtil.h"
#include "tests/failing_media/FaultyMedia.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

using namespace carvetest;

namespace {

const std::string kSig = "KVTST001";

class FuseReadErrorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        const QString backing = dir_.filePath(QStringLiteral("backing.img"));
        // Sector 5000 holds a signature too, between files that start right before and right after
        // it. Losing only that one shows that the scan skips the failing sector itself and neither
        // neighbour, and 9000 shows that it keeps going well beyond.
        std::vector<uint8_t> img = Image(10000, kSig, {100, 4999, 5000, 5001, 9000});
        QFile f(backing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(img.data()), qsizetype(img.size()));
        f.close();
        fuse_ = std::make_unique<FaultyMount>(backing, std::set<uint64_t>{5000}, dir_.filePath(QStringLiteral("mnt")));
        // A non-empty Why() ends SetUp here and leaves image_ empty. GoogleTest then leaves out
        // the test body but still runs TearDown, so the cleanup must also work with a mount that
        // never came up.
        if (!fuse_->Why().empty()) GTEST_SKIP() << fuse_->Why();
        image_ = fuse_->Image();
    }
    void TearDown() override
    {
        SourceCache::Instance().Clear();  // closes the image before the unmount
        FreeHeaderLists();
        fuse_.reset();
    }
    QTemporaryDir dir_;
    QString image_;
    std::unique_ptr<FaultyMount> fuse_;
};

}  // namespace

TEST_F(FuseReadErrorTest, TheScanSkipsTheBadSectorAndFindsTheFilesAfterIt)
{
    // The sector really fails.
    int fd = ::open(QFile::encodeName(image_).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    char buf[512];
    // Reading 4999 first rules out a mount that fails everywhere, which would also pass the EIO
    // check below.
    EXPECT_EQ(::pread(fd, buf, 512, 4999 * 512), 512);
    EXPECT_EQ(::pread(fd, buf, 512, 5000 * 512), -1);
    EXPECT_EQ(errno, EIO);
    ::close(fd);

    LoadHeaderRecords({UserRecord(kSig, 4)});
    MemoryCarveSink sink;
    RawFileSys engine;
    engine.Sink = &sink;
    engine.PreviewSetting = [] { return false; };
    QString endText;
    QObject::connect(&engine, &RawFileSys::RawRecoveryWidgetVisibility, [&](const QString& t) { endText = t; });
    engine.CarveSectors(0, 10000, image_);

    std::vector<uint64_t> starts;
    for (const auto& it : sink.Items())
        if (!it.IsFolder) starts.push_back(it.Start);
    EXPECT_EQ(starts, (std::vector<uint64_t>{100, 4999, 5001, 9000}));
    EXPECT_EQ(engine.UnreadableSectors, std::vector<uint64_t>{5000});
    // One bad sector must not count as losing the source: the scan notes 5000 and carries on
    // through the rest of the range.
    EXPECT_FALSE(engine.SourceUnavailable);
    EXPECT_TRUE(endText.contains(QStringLiteral("1 unreadable sector(s) skipped"))) << endText.toStdString();
}
