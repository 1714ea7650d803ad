// A scan of an image whose sector 5000 fails with EIO, through a FUSE file
// system: the read error is a real one from the kernel. Skipped where FUSE
// cannot be mounted.
#include "CarvingTestUtil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace carvetest;

namespace {

const std::string kSig = "KVTST001";

class FuseReadErrorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fd < 0) GTEST_SKIP() << "/dev/fuse cannot be opened";
        ::close(fd);
        ASSERT_TRUE(dir_.isValid());
        backing_ = dir_.filePath(QStringLiteral("backing.img"));
        mount_ = dir_.filePath(QStringLiteral("mnt"));
        ASSERT_TRUE(QDir().mkpath(mount_));
        std::vector<uint8_t> img = Image(10000, kSig, {100, 4999, 5000, 5001, 9000});
        QFile f(backing_);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(img.data()), qsizetype(img.size()));
        f.close();
        fuse_.start(QStringLiteral(KV_FAULTY_FUSE), {backing_, QStringLiteral("5000"), mount_});
        if (!fuse_.waitForStarted(5000)) GTEST_SKIP() << "the FUSE helper does not start";
        image_ = mount_ + QStringLiteral("/image");
        for (int i = 0; i < 100 && !QFile::exists(image_); ++i) {
            if (fuse_.state() == QProcess::NotRunning) break;
            QThread::msleep(50);
        }
        if (!QFile::exists(image_))
            GTEST_SKIP() << "FUSE cannot be mounted here: " << fuse_.readAllStandardError().toStdString();
        mounted_ = true;
    }
    void TearDown() override
    {
        SourceCache::Instance().Clear();  // closes the image before the unmount
        FreeHeaderLists();
        if (mounted_) QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), mount_});
        if (fuse_.state() != QProcess::NotRunning) {
            fuse_.terminate();
            if (!fuse_.waitForFinished(5000)) fuse_.kill();
            fuse_.waitForFinished(5000);
        }
    }
    QTemporaryDir dir_;
    QString backing_, mount_, image_;
    QProcess fuse_;
    bool mounted_ = false;
};

} // namespace

TEST_F(FuseReadErrorTest, TheScanSkipsTheBadSectorAndFindsTheFilesAfterIt)
{
    // The sector really fails.
    int fd = ::open(QFile::encodeName(image_).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    char buf[512];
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
    EXPECT_FALSE(engine.SourceUnavailable);
    EXPECT_TRUE(endText.contains(QStringLiteral("1 unreadable sector(s) skipped"))) << endText.toStdString();
}
