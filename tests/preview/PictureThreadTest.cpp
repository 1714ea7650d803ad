// The picture thread: its lanes' order and replacement, and a stop that
// ends a long read at its next chunk. Pictures lie on a memory disk as a
// carving scan finds them; a slowed source stands in for a slow card.
#include "core/ThreadEnd.h"
#include "platform/Source.h"
#include "preview/QPictureThread.h"
#include "tests/preview/PreviewTestUtil.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace previewtest;

namespace {

// A memory disk; while slowed, each read first sleeps 4 ms.
class SlowDisk final : public MemorySource {
public:
    using MemorySource::MemorySource;
    int64_t ReadAt(uint64_t off, void* buf, size_t len) override
    {
        ++Reads;
        if (Slowed) std::this_thread::sleep_for(std::chrono::milliseconds(4));
        return MemorySource::ReadAt(off, buf, len);
    }
    std::atomic<bool> Slowed{false};
    std::atomic<int> Reads{0};
};

class PictureThreadRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registered under no path: every read goes through the job's handle.
        disk_ = std::make_shared<SlowDisk>(std::vector<uint8_t>(8 << 20, 0));
        folder_ = temp_.filePath(QStringLiteral("pictures"));
    }
    void TearDown() override
    {
        SourceCache::Instance().Clear();
        EXPECT_TRUE(QDir(folder_).entryList(QDir::Files).isEmpty());
    }
    // A picture at sector, its job of lane with ticket; id = sector.
    PictureJob Job(uint64_t sector, uint32_t length, PictureLane lane, uint64_t ticket = 0)
    {
        PictureJob job;
        job.Lane = lane;
        job.Ticket = ticket;
        job.Item.Id = int64_t(sector);
        job.Item.Start = sector;
        job.Item.Size = length;
        job.Item.EmbeddedImageLength[0] = length;
        job.Name = QStringLiteral("f%1.jpg").arg(sector);
        job.Source = disk_;
        job.Place.Folder = folder_;
        job.Place.Counter = &counter_;
        return job;
    }
    PictureJob Photo(uint64_t sector, PictureLane lane, QColor colour = Qt::darkCyan)
    {
        const QByteArray bytes = SolidJpeg(40, 30, colour);
        std::copy(bytes.begin(), bytes.end(), disk_->Bytes().begin() + qsizetype(sector * 512));
        return Job(sector, uint32_t(bytes.size()), lane);
    }
    static std::vector<int64_t> Ids(const QSignalSpy& spy)
    {
        std::vector<int64_t> out;
        for (const QList<QVariant>& call : spy) out.push_back(call.at(0).value<PictureAnswer>().Id);
        return out;
    }

    QTemporaryDir temp_;
    QString folder_;
    std::atomic<uint32_t> counter_{0};
    std::shared_ptr<SlowDisk> disk_;
};

}  // namespace

TEST_F(PictureThreadRun, LanesInOrderTheNewestViewAndSelectionWin)
{
    QPictureThread thread;
    QSignalSpy answers(&thread, &QPictureThread::PictureReady);
    // A long read holds the thread while the others are asked for.
    disk_->Slowed = true;
    // The pictures are made first: encoding them is slow under the sanitizers,
    // and the asks must all come while the long read still holds the thread.
    std::vector<PictureJob> view = {Photo(100, PictureLane::Thumbnail), Photo(200, PictureLane::Thumbnail)};
    std::vector<PictureJob> nextView = {Photo(300, PictureLane::Thumbnail), Photo(400, PictureLane::Thumbnail)};
    const PictureJob slide1 = Photo(500, PictureLane::Slide), slide2 = Photo(600, PictureLane::Slide);
    const PictureJob pick1 = Photo(700, PictureLane::Selection), pick2 = Photo(800, PictureLane::Selection, Qt::red);
    thread.AskThumbnails({Job(8000, 1 << 20, PictureLane::Thumbnail)});
    QTRY_VERIFY_WITH_TIMEOUT(disk_->Reads > 0, 5000);
    thread.AskThumbnails(view);
    thread.AskThumbnails(nextView);
    thread.AskSlide(slide1);
    thread.AskSlide(slide2);
    thread.AskSelection(pick1);
    thread.AskSelection(pick2);
    disk_->Slowed = false;
    QTRY_COMPARE_WITH_TIMEOUT(thread.Waiting(), size_t(0), 10000);
    // The long read was left for a view without it; the first view and the
    // first selection were replaced; slides newest first.
    EXPECT_EQ(Ids(answers), (std::vector<int64_t>{800, 600, 500, 300, 400}));
    EXPECT_EQ(thread.Answered(), 5u);
    const PictureAnswer chosen = answers.at(0).at(0).value<PictureAnswer>();
    EXPECT_EQ(chosen.Lane, PictureLane::Selection);
    EXPECT_EQ(chosen.Image.size(), QSize(40, 30));
    EXPECT_GT(chosen.Image.pixelColor(20, 15).red(), 200);
}

TEST_F(PictureThreadRun, AViewThatKeepsTheRowInProgressIsAnsweredOnce)
{
    QPictureThread thread;
    QSignalSpy answers(&thread, &QPictureThread::PictureReady);
    disk_->Slowed = true;
    PictureJob slow = Job(8000, 256 << 10, PictureLane::Thumbnail);
    slow.Scale = QSize(10, 10);
    thread.AskThumbnails({slow});
    QTRY_VERIFY_WITH_TIMEOUT(disk_->Reads > 0, 5000);
    // The same row again (scrolled by a little), with a new one below it.
    thread.AskThumbnails({slow, Photo(100, PictureLane::Thumbnail)});
    disk_->Slowed = false;
    QTRY_COMPARE_WITH_TIMEOUT(thread.Waiting(), size_t(0), 10000);
    EXPECT_EQ(Ids(answers), (std::vector<int64_t>{8000, 100}));
    // At another size it is another thumbnail: made again.
    answers.clear();
    disk_->Slowed = true;
    thread.AskThumbnails({slow});
    QTRY_VERIFY_WITH_TIMEOUT(thread.Waiting() == 1 && disk_->Reads > 0, 5000);
    PictureJob larger = slow;
    larger.Scale = QSize(20, 20);
    thread.AskThumbnails({larger});
    disk_->Slowed = false;
    QTRY_COMPARE_WITH_TIMEOUT(thread.Waiting(), size_t(0), 10000);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers.at(0).at(0).value<PictureAnswer>().Scale, QSize(20, 20));
}

TEST_F(PictureThreadRun, AStopEndsALongReadAtItsNextChunk)
{
    // 4 MiB read 4 KiB at a time at 4 ms each: about 4 s unstopped. By a
    // stop request, then by the destructor.
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy);
        auto thread = std::make_unique<QPictureThread>();
        QSignalSpy answers(thread.get(), &QPictureThread::PictureReady);
        disk_->Slowed = true;
        disk_->Reads = 0;
        thread->AskSelection(Job(2000, 4 << 20, PictureLane::Selection));
        QTRY_VERIFY_WITH_TIMEOUT(disk_->Reads > 2, 5000);
        QElapsedTimer stopping;
        stopping.start();
        if (destroy) {
            thread.reset();
        } else {
            thread->RequestStop();
            // A stop only sets a flag; the unstopped read takes about 4 s.
            EXPECT_LT(stopping.elapsed(), 1000);
            EXPECT_TRUE(thread->wait(5000));
        }
        EXPECT_LT(stopping.elapsed(), 2000);
        EXPECT_LT(disk_->Reads, 200);
        EXPECT_EQ(answers.size(), 0);
        // A stopped thread takes nothing more.
        if (!destroy) {
            thread->AskSelection(Photo(100, PictureLane::Selection));
            EXPECT_FALSE(thread->isRunning());
            EXPECT_EQ(answers.size(), 0);
        }
        disk_->Slowed = false;
    }
}

TEST_F(PictureThreadRun, ReadsThroughTheHandleOfARenamedFourKilobyteImage)
{
    // A photo carved at 4 KiB sector 37 of an image of a 4 KiB-sector card:
    // its Start counts 512-byte units whatever the image's unit.
    const QByteArray photo = SolidJpeg(40, 30, Qt::darkGreen);
    QByteArray image(1 << 20, '\0');
    image.replace(37 * 4096, photo.size(), photo);
    const QString path = temp_.filePath(QStringLiteral("card4k.img"));
    const QString moved = temp_.filePath(QStringLiteral("moved.img"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(image), image.size());
    }
    const SourceHandle handle = WithUnit(SourceHandle(FileSource::Open(path.toStdString())), 4096);
    ASSERT_TRUE(handle);
    ASSERT_EQ(UnitOf(handle.get()), 4096u);
    // The session opened it; then the file went away under its name.
    ASSERT_TRUE(QFile::rename(path, moved));

    PictureJob job = Job(37 * 8, uint32_t(photo.size()), PictureLane::Selection);
    job.Source = handle;
    QPictureThread thread;
    QSignalSpy answers(&thread, &QPictureThread::PictureReady);
    // The spy fills on the thread: read it once the run has ended.
    auto answered = [&thread] {
        const bool ended = thread.wait(5000);
        MarkJoined(&thread);
        return ended;
    };
    thread.AskSelection(job);
    ASSERT_TRUE(answered());
    ASSERT_EQ(answers.size(), 1);
    const PictureAnswer read = answers.at(0).at(0).value<PictureAnswer>();
    ASSERT_EQ(read.Image.size(), QSize(40, 30));
    EXPECT_GT(read.Image.pixelColor(20, 15).green(), 80);
    EXPECT_LT(read.Image.pixelColor(20, 15).red(), 40);

    // Without the handle nothing is read: no path is looked up, the old one
    // included.
    job.Source = nullptr;
    thread.AskSelection(job);
    ASSERT_TRUE(answered());
    ASSERT_EQ(answers.size(), 2);
    EXPECT_TRUE(answers.at(1).at(0).value<PictureAnswer>().Image.isNull());
}
