// The running preview's thread takes a request under a short lock and works
// unlocked: a request made while a long copy runs returns at once and is
// answered next, and a stop ends the copy at its next cluster. The volume
// is made by mkfs.vfat and mtools; a slowed source stands in for a slow card.
#include "fs/fat/CDosPartition.h"
#include "platform/Source.h"
#include "preview/ImageConvert.h"
#include "preview/QPreviewThread.h"
#include "store/ReservedIds.h"
#include "tests/preview/PreviewTestUtil.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace previewtest;

namespace {

// The image's bytes; while slowed, each read first sleeps 4 ms.
class SlowSource final : public Source {
public:
    explicit SlowSource(std::shared_ptr<Source> inner) : inner_(std::move(inner)) {}
    int64_t ReadAt(uint64_t off, void* buf, size_t len) override
    {
        if (Slowed) std::this_thread::sleep_for(std::chrono::milliseconds(4));
        return inner_->ReadAt(off, buf, len);
    }
    uint64_t Size() const override { return inner_->Size(); }
    std::atomic<bool> Slowed{false};

private:
    std::shared_ptr<Source> inner_;
};

QByteArray Jpeg(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

class PreviewThreadRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Have("mkfs.vfat") || !Have("mcopy")) GTEST_SKIP() << "needs mkfs.vfat and mtools";
        LoadHeaderRecords(DefaultHeaderRecords());
        img_ = dir_.filePath(QStringLiteral("card.img"));
        ASSERT_EQ(Exec(QStringLiteral("mkfs.vfat"), {"-C", img_, "16384"}).Status, 0);
        // A photo of 2 MiB (a picture with a long tail): 500 clusters of 4 KiB to copy.
        QByteArray big = Jpeg(64, 48);
        big.append(QByteArray((2 << 20) - big.size(), '\x55'));
        ASSERT_TRUE(WriteAllTo(dir_.filePath("big.jpg"), big));
        ASSERT_TRUE(WriteAllTo(dir_.filePath("small.jpg"), Jpeg(40, 30)));
        for (const char* name : {"big.jpg", "small.jpg"})
            ASSERT_EQ(Exec(QStringLiteral("mcopy"), {"-i", img_, dir_.filePath(name), QStringLiteral("::/")}).Status,
                      0);
        source_ = std::make_shared<SlowSource>(std::shared_ptr<Source>(FileSource::Open(img_.toStdString())));
        SourceCache::Instance().Register(img_.toStdString(), source_);
        reader_.Scan.SectorSize = 512;
        for (const ListedItem& i : ScanImage(reader_, store_, img_, kFatRootId, kFatRootParentId))
            (i.Name.toLower() == "big.jpg" ? bigId_ : i.Name.toLower() == "small.jpg" ? smallId_ : otherId_) = i.Id;
        ASSERT_NE(bigId_, 0);
        ASSERT_NE(smallId_, 0);
        thread_.SetStore(&store_);
        thread_.Place = folder_.Place();
        thread_.Readers.Fat = &reader_;
        source_->Slowed = true;
    }
    void TearDown() override { SourceCache::Instance().Clear(); }

    QTemporaryDir dir_;
    QString img_;
    std::shared_ptr<SlowSource> source_;
    FoundItemStore store_;
    CDosPartition reader_;
    int64_t bigId_ = 0, smallId_ = 0, otherId_ = 0;
    PreviewFolder folder_;
    QPreviewThread thread_;
};

}  // namespace

TEST_F(PreviewThreadRun, ANewRequestDuringALongCopyReturnsAtOnceAndIsAnsweredNext)
{
    std::vector<QSize> shown;
    QObject::connect(
        &thread_, &QPreviewThread::SetPixmap, &thread_, [&](const QImage& i) { shown.push_back(i.size()); },
        Qt::QueuedConnection);
    thread_.Start(bigId_, kReaderFat);
    QTest::qWait(200);
    ASSERT_TRUE(thread_.isRunning()) << "the copy ended before the second request";
    QElapsedTimer t;
    t.start();
    thread_.Start(smallId_, kReaderFat);
    thread_.Start(smallId_, kReaderFat);  // the newest of those waiting is the one kept
    // The copy is slowed to seconds; a request that waited for it would take as long.
    EXPECT_LT(t.elapsed(), 1000) << "a request waited for the copy in progress";
    EXPECT_EQ(thread_.Answered(), 0u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return thread_.isFinished() && shown.size() >= 2; }, 20000));
    EXPECT_EQ(shown, (std::vector<QSize>{QSize(64, 48), QSize(40, 30)}));
    EXPECT_EQ(thread_.Answered(), 2u);
    EXPECT_EQ(thread_.LastImage().size(), QSize(40, 30));
    EXPECT_TRUE(folder_.Files().isEmpty());
}

TEST_F(PreviewThreadRun, AStopEndsTheCopyAndTheNextRequestRunsAgain)
{
    int shown = 0;
    QObject::connect(
        &thread_, &QPreviewThread::SetPixmap, &thread_, [&] { ++shown; }, Qt::QueuedConnection);
    thread_.Start(bigId_, kReaderFat);
    QTest::qWait(200);
    ASSERT_TRUE(thread_.isRunning());
    QElapsedTimer t;
    t.start();
    thread_.RequestStop();
    ASSERT_TRUE(thread_.wait(5000)) << "the copy went on after the stop";
    EXPECT_LT(t.elapsed(), 2000);
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, 0);  // a cut copy shows nothing
    source_->Slowed = false;
    thread_.Start(smallId_, kReaderFat);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown == 1; }, 10000));
    EXPECT_EQ(thread_.LastImage().size(), QSize(40, 30));
}

TEST_F(PreviewThreadRun, APictureLargerThanItsLabelIsFittedOnTheThread)
{
    // The 40 × 30 photo into labels about it: fitted (less a pixel each side)
    // only when larger than the label, as the window would fit it.
    source_->Slowed = false;
    const struct {
        QSize Label, Want;
    } cases[] = {{QSize(), QSize(40, 30)},
                 {QSize(40, 30), QSize(40, 30)},
                 {QSize(39, 30), QSize(37, 28)},
                 {QSize(22, 100), QSize(20, 15)}};
    uint64_t answered = 0;
    for (const auto& c : cases) {
        thread_.FitInto = c.Label;
        thread_.Start(smallId_, kReaderFat);
        ASSERT_TRUE(QTest::qWaitFor([&] { return thread_.Answered() > answered && thread_.isFinished(); }, 10000));
        answered = thread_.Answered();
        EXPECT_EQ(thread_.LastImage().size(), c.Want) << c.Label.width() << "x" << c.Label.height();
    }
}
