// The results window's item pictures: the thumbnail run over a FAT image of
// photos made at test time, the cover flow's slide pictures, and the first
// picture shown after a scan.
#include "tests/preview/PreviewTestUtil.h"

#include "devices/DriveRecord.h"
#include "fs/fat/CDosPartition.h"
#include "platform/Source.h"
#include "preview/Browser.h"
#include "ui/results/ResultWidgets.h"
#include "ui/results/ResultsIconView.h"
#include "ui/results/ResultsViews.h"
#include "ui/results/ScanResults.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <cstring>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace previewtest;

namespace {

QByteArray Jpeg(int w, int h, QColor colour) { return SolidJpeg(w, h, colour, 95); }

// The colour of photo i of the image.
QColor PhotoColour(int i) { return QColor::fromHsv((i * 37) % 360, 200, 220); }

bool Near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 &&
           std::abs(a.blue() - b.blue()) < 12;
}

QColor Middle(const QImage& image)
{
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

// A source that counts the reads made through it, notes a read on the GUI
// thread, and while held keeps its reads waiting (10 s at most, so that a
// read on the GUI thread fails the test instead of hanging it).
class CountingSource : public MemorySource {
public:
    using MemorySource::MemorySource;
    int64_t ReadAt(uint64_t off, void* buf, size_t len) override
    {
        ++Reads;
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) ReadOnGuiThread = true;
        if (held_) {
            ++Waiting;
            const QDeadlineTimer deadline(10000);
            while (held_ && !deadline.hasExpired()) QThread::yieldCurrentThread();
        }
        return MemorySource::ReadAt(off, buf, len);
    }
    void Hold(bool on) { held_ = on; }
    std::atomic<int> Reads{0};
    std::atomic<int> Waiting{0};  // reads that met the hold
    std::atomic<bool> ReadOnGuiThread{false};

private:
    std::atomic<bool> held_{false};
};

// A FAT image of 60 photos and some others, made once for the suite.
class FatPhotos : public HeaderRecordsFixture {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new QTemporaryDir();
        if (!Have("mkfs.vfat") || !Have("mcopy") || !Have("mattrib")) return;
        const QString img = dir_->filePath(QStringLiteral("photos.img"));
        if (Exec(QStringLiteral("truncate"), {"-s", "24M", img}).Status != 0) return;
        if (Exec(QStringLiteral("/usr/sbin/mkfs.vfat"), {"-F", "16", img}).Status != 0) return;
        const auto put = [&](const QString& name, const QByteArray& bytes) {
            const QString local = dir_->filePath(QString(name).replace(u'/', u'_'));
            return WriteAllTo(local, bytes) &&
                   Exec(QStringLiteral("mcopy"), {"-i", img, local, QStringLiteral("::/") + name}).Status == 0;
        };
        for (int i = 0; i < 60; ++i)
            if (!put(QStringLiteral("IMG_%1.JPG").arg(i, 2, 10, QChar('0')), Jpeg(64, 48, PhotoColour(i)))) return;
        if (!put(QStringLiteral("BAD.JPG"), QByteArray(3000, 'x'))) return;
        if (!put(QStringLiteral("NOARCH.JPG"), Jpeg(64, 48, Qt::red))) return;
        if (!put(QStringLiteral("WIDE.JPG"), Jpeg(1030, 380, Qt::blue))) return;
        if (Exec(QStringLiteral("mmd"), {"-i", img, "::/DCIM"}).Status != 0) return;
        if (!put(QStringLiteral("DCIM/IN.JPG"), Jpeg(64, 48, Qt::yellow))) return;
        // A file whose archive bit is clear.
        if (Exec(QStringLiteral("mattrib"), {"-i", img, "-a", "::/NOARCH.JPG"}).Status != 0) return;
        image_ = new QString(img);
    }
    static void TearDownTestSuite()
    {
        delete image_;
        image_ = nullptr;
        delete dir_;
    }
    void SetUp() override
    {
        if (!image_) GTEST_SKIP() << "dosfstools or mtools missing";
        HeaderRecordsFixture::SetUp();
        qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
        GlobalApp::TempPath = temp_.path();
        GlobalApp::ViewFilling = GlobalApp::MediaPreviewRunning = false;
        drive_.SetDevicePath(*image_);
        drive_.FileSystemType = 2;
        QFile file(*image_);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        source_ = std::make_shared<CountingSource>(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        SourceCache::Instance().Register(image_->toStdString(), source_);
        window_ = std::make_unique<ScanResults>();
        window_->Session().SetSource(drive_);
        for (const ListedItem& i :
             ScanImage(*window_->Session().Readers().Fat, *window_->Store(), *image_, kFatRootId, kFatRootParentId))
            ids_[i.Name] = i.Id;
        ASSERT_EQ(ids_.size(), 65);
    }
    void TearDown() override
    {
        if (!image_) return;
        source_->Hold(false);
        window_.reset();
        SourceCache::Instance().Clear();
        // No picture leaves a file behind.
        EXPECT_TRUE(QDir(temp_.path() + QStringLiteral("/.KestrinMacTemp")).entryList(QDir::Files).isEmpty());
        HeaderRecordsFixture::TearDown();
    }

    // The icon view as its filler makes it: entries of 62 × 62 with the file icon.
    ImageItem* Entry(const QString& name, int made = 62, uint8_t hasThumbnail = 0)
    {
        const FoundFileInfo* f = window_->Store()->Item(ids_.value(name));
        const qsizetype dot = name.lastIndexOf(u'.');
        return new ImageItem(made, made, name, dot < 0 ? QString() : name.mid(dot + 1).toUpper(), f->Attributes, 0,
                             hasThumbnail, f->ParentId, f->Id, fileIcon_, name, window_->ThumbList());
    }
    QListWidget* ShownList()
    {
        QListWidget* list = window_->ThumbList();
        window_->show();
        list->show();
        list->setFixedSize(400, 300);
        list->setViewMode(QListView::IconMode);
        list->setMovement(QListView::Static);
        list->setResizeMode(QListView::Adjust);
        list->setIconSize(QSize(100, 100));
        list->setGridSize(QSize(125, 130));
        list->doItemsLayout();
        QCoreApplication::processEvents();
        return list;
    }
    static std::vector<bool> Visible(QListWidget* list)
    {
        std::vector<bool> out;
        const int h = list->viewport()->height();
        for (int i = 0; i < list->count(); ++i) {
            const QRect r = list->visualItemRect(list->item(i));
            out.push_back(r.bottom() >= 0 && r.top() < h);
        }
        return out;
    }
    static ImageItem* At(QListWidget* list, int i) { return dynamic_cast<ImageItem*>(list->item(i)); }
    static QImage IconOf(ImageItem* item) { return item->icon().pixmap(QSize(100, 100)).toImage(); }
    uint32_t Made() const { return window_->Preview().TempFilesMade(); }
    // Every picture asked for has come and been taken.
    bool Settled()
    {
        return QTest::qWaitFor([this] { return !window_->Preview().PicturesPending(); }, 10000);
    }
    void AddPhotos(int n)
    {
        for (int i = 0; i < n; ++i) Entry(QStringLiteral("IMG_%1.JPG").arg(i, 2, 10, QChar('0')));
    }

    static QTemporaryDir* dir_;
    static QString* image_;
    QTemporaryDir config_, temp_;
    DriveRecord drive_;
    std::shared_ptr<CountingSource> source_;
    std::unique_ptr<ScanResults> window_;
    QHash<QString, int64_t> ids_;
    QIcon fileIcon_{QPixmap(QStringLiteral(":/images/img_m4r.png"))};
};

QTemporaryDir* FatPhotos::dir_ = nullptr;
QString* FatPhotos::image_ = nullptr;

}  // namespace

TEST_F(FatPhotos, ThumbnailsOfTheVisibleRows)
{
    // Slider value 38: icons of 100 × 100.
    window_->Views().Icons().ThumbWidth = window_->Views().Icons().ThumbHeight = 38 + 62;
    QListWidget* list = window_->ThumbList();
    ImageItem* bad = Entry(QStringLiteral("BAD.JPG"));
    ImageItem* noArch = Entry(QStringLiteral("NOARCH.JPG"));
    ImageItem* done = Entry(QStringLiteral("IMG_00.JPG"), 100, 1);
    const QIcon sentinel(QPixmap(QStringLiteral(":/images/img_Folder.png")));
    done->setIcon(sentinel);
    ImageItem* old = Entry(QStringLiteral("IMG_01.JPG"), 62, 1);
    for (int i = 2; i < 60; ++i) Entry(QStringLiteral("IMG_%1.JPG").arg(i, 2, 10, QChar('0')));
    ShownList();
    ASSERT_EQ(list->count(), 60 + 2);
    // Photo i sits at row i + 2.
    const auto photo = [](int row) { return row - 2; };

    // Scrolled past rows 0 to 11: those are skipped, the visible ones made.
    list->scrollToItem(list->item(12), QAbstractItemView::PositionAtTop);
    QCoreApplication::processEvents();
    std::vector<bool> visible = Visible(list);
    for (int i = 0; i < 12; ++i) ASSERT_FALSE(visible[size_t(i)]) << i;
    ASSERT_TRUE(visible[12]);
    ASSERT_FALSE(visible.back());
    uint32_t before = Made();
    window_->Preview().OnVerticalSliderChanged();
    ASSERT_TRUE(Settled());
    int made = 0;
    for (int i = 0; i < list->count(); ++i) {
        ImageItem* item = At(list, i);
        if (!visible[size_t(i)]) {
            EXPECT_EQ(item->IconWidth(), i == 2 ? 100 : 62) << i;
            continue;
        }
        ++made;
        EXPECT_TRUE(item->HasThumbnail()) << i;
        EXPECT_EQ(item->IconWidth(), 100);
        EXPECT_EQ(item->IconHeight(), 100);
        const QImage icon = IconOf(item);
        EXPECT_EQ(icon.size(), QSize(100, 100)) << i;
        EXPECT_TRUE(Near(Middle(icon), PhotoColour(photo(i)))) << i;
    }
    EXPECT_EQ(Made() - before, uint32_t(made));
    EXPECT_FALSE(bad->HasThumbnail());
    EXPECT_FALSE(GlobalApp::MediaPreviewRunning);
    EXPECT_TRUE(list->verticalScrollBar()->isEnabled());

    // At the top: the made-at-100 entry is skipped, the made-at-62 one redone,
    // the undecodable one marked without an icon, the one without 0x20 left.
    std::vector<bool> madeBefore;
    for (int i = 0; i < list->count(); ++i) madeBefore.push_back(At(list, i)->IconWidth() == 100 && i != 2);
    list->scrollToTop();
    QCoreApplication::processEvents();
    visible = Visible(list);
    ASSERT_TRUE(visible[0] && visible[3]);
    uint32_t expected = 0;
    for (int i = 0; i < list->count(); ++i)
        expected += visible[size_t(i)] && i != 1 && i != 2 && !madeBefore[size_t(i)];
    before = Made();
    window_->Preview().OnVerticalSliderChanged();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Made() - before, expected);
    EXPECT_EQ(done->icon().cacheKey(), sentinel.cacheKey());
    EXPECT_EQ(old->IconWidth(), 100);
    EXPECT_TRUE(Near(Middle(IconOf(old)), PhotoColour(1)));
    EXPECT_TRUE(bad->HasThumbnail());
    EXPECT_EQ(bad->IconWidth(), 100);
    EXPECT_EQ(bad->icon().cacheKey(), fileIcon_.cacheKey());
    EXPECT_FALSE(noArch->HasThumbnail());
    EXPECT_EQ(noArch->icon().cacheKey(), fileIcon_.cacheKey());
    // Again: nothing is tried twice at one size, and the file without 0x20 never.
    before = Made();
    const int readsBefore = source_->Reads;
    window_->Preview().OnVerticalSliderChanged();
    EXPECT_FALSE(window_->Preview().PicturesPending());
    QCoreApplication::processEvents();
    EXPECT_EQ(Made(), before);
    EXPECT_EQ(source_->Reads, readsBefore);
    EXPECT_FALSE(noArch->HasThumbnail());
}

TEST_F(FatPhotos, TheRunSurvivesItsListChanging)
{
    window_->Views().Icons().ThumbWidth = window_->Views().Icons().ThumbHeight = 100;
    QListWidget* list = window_->ThumbList();
    AddPhotos(60);
    ShownList();
    // Cleared before the answers are taken (they wait for the event loop):
    // they are dropped, nothing is touched.
    window_->Preview().OnVerticalSliderChanged();
    EXPECT_TRUE(window_->Preview().PicturesPending());
    list->clear();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(list->count(), 0);
    // Refilled with entries of the same items: answers asked for the old
    // entries never land on the new ones.
    AddPhotos(60);
    QCoreApplication::processEvents();
    window_->Preview().OnVerticalSliderChanged();
    list->clear();
    AddPhotos(60);
    ASSERT_TRUE(Settled());
    for (int i = 0; i < list->count(); ++i) EXPECT_FALSE(At(list, i)->HasThumbnail()) << i;
    EXPECT_TRUE(list->verticalScrollBar()->isEnabled());
    // A fill in progress: no run at all.
    GlobalApp::ViewFilling = true;
    window_->Preview().OnVerticalSliderChanged();
    EXPECT_FALSE(window_->Preview().PicturesPending());
    GlobalApp::ViewFilling = false;
    // The conversion thread's signal starts the run on the GUI thread.
    window_->OnVerticalSliderChangedThread();
    QTRY_VERIFY_WITH_TIMEOUT(At(list, 0)->HasThumbnail(), 10000);
    EXPECT_TRUE(Near(Middle(IconOf(At(list, 0))), PhotoColour(0)));
}

TEST_F(FatPhotos, TheEventLoopTurnsWhileThumbnailsAreRead)
{
    window_->Views().Icons().ThumbWidth = window_->Views().Icons().ThumbHeight = 100;
    QListWidget* list = window_->ThumbList();
    AddPhotos(60);
    ShownList();
    const std::vector<bool> top = Visible(list);
    source_->ReadOnGuiThread = false;
    // Reads wait until released: a pass that read on the GUI thread would stall here.
    source_->Hold(true);
    QElapsedTimer pass;
    pass.start();
    window_->Preview().OnVerticalSliderChanged();
    EXPECT_LT(pass.elapsed(), 10000);  // held reads never end; a busy machine is slow
    QTRY_VERIFY_WITH_TIMEOUT(source_->Waiting > 0, 5000);
    bool turned = false;
    QTimer::singleShot(0, list, [&] { turned = true; });
    QTRY_VERIFY_WITH_TIMEOUT(turned, 5000);
    EXPECT_TRUE(window_->Preview().PicturesPending());
    for (int i = 0; i < list->count(); ++i) EXPECT_FALSE(At(list, i)->HasThumbnail()) << i;

    // Scrolled to the end meanwhile: the rows left behind are not made.
    list->scrollToBottom();
    QCoreApplication::processEvents();
    const std::vector<bool> bottom = Visible(list);
    ASSERT_FALSE(bottom[0]);
    window_->Preview().OnVerticalSliderChanged();
    source_->Hold(false);
    ASSERT_TRUE(Settled());
    EXPECT_FALSE(source_->ReadOnGuiThread);
    for (int i = 0; i < list->count(); ++i) {
        ImageItem* item = At(list, i);
        if (bottom[size_t(i)]) {
            EXPECT_TRUE(item->HasThumbnail()) << i;
            EXPECT_TRUE(Near(Middle(IconOf(item)), PhotoColour(i))) << i;
        } else if (top[size_t(i)]) {
            EXPECT_FALSE(item->HasThumbnail()) << i;
        }
    }
}

TEST_F(FatPhotos, SlidePictures)
{
    ScanResults& w = *window_;
    const QImage none(QStringLiteral(":/images/img_m4r.png"));
    ASSERT_FALSE(none.isNull());
    // Names that are no pictures are answered at once, without reading the device.
    // (The reader lists media files only: two photos take these names.)
    w.Store()->Item(ids_.value(QStringLiteral("IMG_58.JPG")))->Name = QStringLiteral("README");
    w.Store()->Item(ids_.value(QStringLiteral("IMG_59.JPG")))->Name = QStringLiteral("NOTES.TXT");
    ids_[QStringLiteral("README")] = ids_.value(QStringLiteral("IMG_58.JPG"));
    ids_[QStringLiteral("NOTES.TXT")] = ids_.value(QStringLiteral("IMG_59.JPG"));
    Browser* flow = w.CoverFlow();
    flow->clear();
    const auto add = [&](const QString& name) { flow->addSlide(QImage(), ulong(ids_.value(name, 987654321)), name); };
    source_->Reads = 0;
    for (const char* name : {"DCIM", "README", "NOTES.TXT", "NOARCH.JPG"}) add(QString::fromLatin1(name));
    const QVector<QImage*>& slides = flow->State().SlideImages;
    EXPECT_EQ(*slides[0], QImage(QStringLiteral(":/images/img_Folder.png")));
    // Each with its type's picture, as in the other views; an id the store
    // does not hold with the placeholder.
    const auto typePicture = [&](const QString& name) {
        const FoundFileInfo* f = w.Store()->Item(ids_.value(name));
        QString shown = name;
        return w.IconForItem(shown, f->Attributes, f->IsDeleted != 0, f->Group).pixmap(flow->slideSize()).toImage();
    };
    EXPECT_EQ(*slides[1], typePicture(QStringLiteral("README")));
    EXPECT_EQ(*slides[2], typePicture(QStringLiteral("NOTES.TXT")));
    EXPECT_NE(*slides[1], none);
    EXPECT_EQ(*slides[3], none);
    EXPECT_EQ(source_->Reads, 0);
    EXPECT_FALSE(w.Preview().PicturesPending());
    // A photo is read and decoded off the GUI thread at the slide's size; one
    // that does not decode is the placeholder; an unknown id has no picture.
    source_->ReadOnGuiThread = false;
    add(QStringLiteral("IMG_07.JPG"));
    add(QStringLiteral("BAD.JPG"));
    add(QStringLiteral("GONE.JPG"));
    ASSERT_EQ(flow->slideCount(), 7);
    ASSERT_TRUE(Settled());
    EXPECT_GT(source_->Reads, 0);
    EXPECT_FALSE(source_->ReadOnGuiThread);
    EXPECT_EQ(slides[4]->size(), flow->slideSize());
    EXPECT_TRUE(Near(Middle(*slides[4]), PhotoColour(7)));
    EXPECT_EQ(*slides[5], typePicture(QStringLiteral("BAD.JPG")));
    EXPECT_TRUE(!slides[6] || slides[6]->isNull());
    // A slide asked for before the flow was cleared does not come back into it.
    flow->clear();
    add(QStringLiteral("IMG_03.JPG"));
    flow->clear();
    ASSERT_TRUE(Settled());
    add(QStringLiteral("DCIM"));
    QCoreApplication::processEvents();
    EXPECT_EQ(*slides[0], QImage(QStringLiteral(":/images/img_Folder.png")));
}

TEST_F(FatPhotos, FirstPreviewOfAFileSystemScan)
{
    ScanResults& w = *window_;
    EXPECT_TRUE(w.ShowItemPreview(ids_.value(QStringLiteral("WIDE.JPG"))));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(w.PreviewLabel()->pixmap().size(), QSize(515, 190));
    EXPECT_FALSE(w.PreviewLabel()->isHidden());
    EXPECT_TRUE(w.Preview().MediaLabel()->isHidden());
    const QSize small = QSize(64, 48);
    EXPECT_TRUE(w.ShowItemPreview(ids_.value(QStringLiteral("IMG_09.JPG"))));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(w.PreviewLabel()->pixmap().size(), small);
    // Nothing to show: the label keeps its picture.
    EXPECT_TRUE(w.ShowItemPreview(ids_.value(QStringLiteral("BAD.JPG"))));
    ASSERT_TRUE(Settled());
    EXPECT_FALSE(w.ShowItemPreview(123456789));
    EXPECT_EQ(w.PreviewLabel()->pixmap().size(), small);
}

TEST_F(FatPhotos, AnAnswerForAnEarlierChoiceIsDropped)
{
    ScanResults& w = *window_;
    QPictureThread& thread = w.Preview().PictureThread();
    const int64_t wide = ids_.value(QStringLiteral("WIDE.JPG")), small = ids_.value(QStringLiteral("IMG_09.JPG"));
    // The earlier picture's answer already sent (waiting in the event queue), or still being read.
    for (bool reading : {false, true}) {
        SCOPED_TRACE(reading);
        w.PreviewLabel()->setPixmap(QPixmap());
        const uint64_t answered = thread.Answered();
        int waiting = source_->Waiting;
        if (reading) source_->Hold(true);
        ASSERT_TRUE(w.ShowItemPreview(wide));
        if (reading) {
            QTRY_VERIFY_WITH_TIMEOUT(source_->Waiting > waiting, 5000);
        } else {
            // Without turning the event loop, so that the answer is not taken yet.
            QDeadlineTimer deadline(10000);
            while (thread.Answered() == answered && !deadline.hasExpired()) QThread::yieldCurrentThread();
            ASSERT_GT(thread.Answered(), answered);
            source_->Hold(true);
        }
        waiting = source_->Waiting;
        ASSERT_TRUE(w.ShowItemPreview(small));
        // While the later one waits to be read, the earlier answer has no say.
        if (!reading) QTRY_VERIFY_WITH_TIMEOUT(source_->Waiting > waiting, 5000);
        QCoreApplication::processEvents();
        EXPECT_TRUE(w.PreviewLabel()->pixmap().isNull());
        source_->Hold(false);
        ASSERT_TRUE(Settled());
        QTRY_COMPARE_WITH_TIMEOUT(thread.Waiting(), size_t(0), 10000);
        QCoreApplication::processEvents();
        EXPECT_EQ(w.PreviewLabel()->pixmap().size(), QSize(64, 48));
        // One answer each: the one read in part is never sent.
        EXPECT_EQ(thread.Answered() - answered, reading ? 1u : 2u);
    }
}

namespace {

// A carving scan of a memory disk: photos at chosen sectors, items in a type folder.
class CarvedPictures : public HeaderRecordsFixture {
protected:
    void SetUp() override
    {
        HeaderRecordsFixture::SetUp();
        qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
        GlobalApp::TempPath = temp_.path();
        GlobalApp::CdRawMode = false;
        disk_ = std::make_shared<CountingSource>(std::vector<uint8_t>(4 << 20, 0));
        SourceCache::Instance().Register("/kv-test/carved-disk", disk_);
        drive_.SetDevicePath(QStringLiteral("/kv-test/carved-disk"));
        drive_.FileSystemType = 0;
        window_ = std::make_unique<ScanResults>();
        window_->Session().SetSource(drive_);
        window_->Store()->SetDirTreeItem();
        folder_.Id = window_->Store()->NextCarvedId();
        folder_.Attributes = kAttrFolder;
        window_->Store()->GetDirRawRecovery(folder_, QStringLiteral("JPEG"), 1);
    }
    void TearDown() override
    {
        window_.reset();
        SourceCache::Instance().Clear();
        EXPECT_TRUE(QDir(temp_.path() + QStringLiteral("/.KestrinMacTemp")).entryList(QDir::Files).isEmpty());
        HeaderRecordsFixture::TearDown();
    }
    // A carved item at sector with an embedded picture of length bytes; its
    // details row. Ids lie above 2^32, as carved ids do.
    int64_t Add(uint64_t sector, uint32_t length, const QString& name)
    {
        FoundFileInfo f;
        f.Start = sector;
        f.Size = length;
        f.EmbeddedImageLength[0] = length;
        f.Id = (int64_t(1) << 40) + int64_t(sector);
        f.ParentId = folder_.Id;
        f.Attributes = kAttrFile;
        f.Name = name;
        window_->Store()->AddCarvedFile(f, name);
        auto* row = new QTreeWidgetItem(window_->DetailsView());
        row->setText(0, name);
        row->setText(1, QStringLiteral("File"));
        row->setText(2, QString::number(f.Id));
        return f.Id;
    }
    bool Settled()
    {
        return QTest::qWaitFor(
            [this] { return !window_->Preview().PicturesPending() && !window_->Preview().FirstPictureWalking(); },
            10000);
    }
    // The picture of a slide for an id, as the cover flow gets it.
    QImage Slide(int64_t id)
    {
        Browser* flow = window_->CoverFlow();
        flow->clear();
        flow->addSlide(QImage(), ulong(id), QString());
        if (!Settled() || !flow->State().SlideImages[0]) return QImage();
        return *flow->State().SlideImages[0];
    }
    void Put(uint64_t sector, const QByteArray& bytes)
    {
        std::copy(bytes.begin(), bytes.end(), disk_->Bytes().begin() + qsizetype(sector * 512));
    }

    QTemporaryDir config_, temp_;
    DriveRecord drive_;
    std::shared_ptr<CountingSource> disk_;
    std::unique_ptr<ScanResults> window_;
    FoundFileInfo folder_;
};

}  // namespace

TEST_F(CarvedPictures, SlidesAndFirstPreview)
{
    ScanResults& w = *window_;
    const QByteArray wide = Jpeg(1030, 380, Qt::green);
    Put(6000, wide);
    const int64_t picture = Add(6000, uint32_t(wide.size()), QStringLiteral("f6000.jpg"));
    ASSERT_GT(picture, int64_t(1) << 32);
    // The slide of a carved id above 2^32 is its embedded picture.
    const QImage slide = Slide(picture);
    EXPECT_EQ(slide.size(), w.CoverFlow()->slideSize());
    EXPECT_TRUE(Near(Middle(slide), Qt::green));
    // A carved item's picture is not the file-system first preview's.
    const QPixmap shown = w.PreviewLabel()->pixmap();
    EXPECT_FALSE(w.ShowItemPreview(picture));
    EXPECT_EQ(w.PreviewLabel()->pixmap().toImage(), shown.toImage());
    // The first preview of the rows: 1,030 × 380 fitted to 515 × 190.
    EXPECT_TRUE(w.PreviewFirstRawItem());
    ASSERT_TRUE(Settled());
    EXPECT_EQ(w.PreviewLabel()->pixmap().size(), QSize(515, 190));
}

TEST_F(CarvedPictures, FirstPreviewTriesAtMost101Rows)
{
    ScanResults& w = *window_;
    for (int i = 0; i < 150; ++i)
        Add(100 + uint64_t(i) * 4, 1500, QStringLiteral("f%1.jpg").arg(i, 3, 10, QChar(u'0')));
    w.Preview().MovieLoadFailed = false;
    const uint32_t before = w.Preview().TempFilesMade();
    // Row after row, each when the one before it gave no picture.
    EXPECT_TRUE(w.PreviewFirstRawItem());
    EXPECT_TRUE(w.Preview().FirstPictureWalking());
    ASSERT_TRUE(Settled());
    EXPECT_EQ(w.Preview().TempFilesMade() - before, 101u);
    EXPECT_EQ(w.PreviewLabel()->pixmap().toImage(), QPixmap(QStringLiteral(":/images/NoPreview.png")).toImage());
    EXPECT_TRUE(w.Preview().MovieLoadFailed);
    // A picture on the third row ends the walk there.
    const QByteArray jpeg = Jpeg(40, 30, Qt::red);
    // The view keeps its own order: the third row's item, whichever it is.
    const int64_t third = w.DetailsView()->topLevelItem(2)->text(2).toLongLong();
    Put(uint64_t(third - (int64_t(1) << 40)), jpeg);
    const uint32_t again = w.Preview().TempFilesMade();
    EXPECT_TRUE(w.PreviewFirstRawItem());
    ASSERT_TRUE(Settled());
    EXPECT_EQ(w.Preview().TempFilesMade() - again, 3u);
    EXPECT_EQ(w.PreviewLabel()->pixmap().size(), QSize(40, 30));
}

TEST_F(CarvedPictures, OpticalMediaCountInTheThumbnailUnit)
{
    // A raw optical image: 2,352-byte sectors of 2,048 data bytes after a
    // 16-byte header. The picture lies 4,196 bytes into a file at data sector 10.
    const QByteArray jpeg = Jpeg(80, 60, Qt::magenta);
    std::vector<uint8_t> raw(2352 * 40, 0);
    QByteArray data(2048 * 40, 0);
    data.replace(10 * 2048 + 4196, jpeg.size(), jpeg);
    for (int s = 0; s < 40; ++s) std::memcpy(raw.data() + s * 2352 + 16, data.constData() + s * 2048, 2048);
    SourceCache::Instance().Register("/kv-test/optical", std::make_shared<MemorySource>(raw));
    drive_.SetDevicePath(QStringLiteral("/kv-test/optical"));
    window_->Session().SetSource(drive_);
    FoundFileInfo f;
    f.Start = 10;
    f.Size = 100000;
    f.EmbeddedImageOffset[0] = 4196;
    f.EmbeddedImageLength[0] = uint32_t(jpeg.size());
    f.Id = (int64_t(1) << 40) + 10;
    f.ParentId = folder_.Id;
    f.Attributes = kAttrFile;
    f.Name = QStringLiteral("DSC_0001.NEF");
    window_->Store()->AddCarvedFile(f, f.Name);
    GlobalApp::CdRawMode = true;
    // The cover flow and the thumbnail run read the same place.
    const QImage slide = Slide(f.Id);
    EXPECT_EQ(slide.size(), window_->CoverFlow()->slideSize());
    EXPECT_TRUE(Near(Middle(slide), Qt::magenta));
    window_->Views().Icons().ThumbWidth = window_->Views().Icons().ThumbHeight = 100;
    QListWidget* list = window_->ThumbList();
    auto* item =
        new ImageItem(62, 62, f.Name, QStringLiteral("NEF"), kAttrFile, 0, 0, f.ParentId, f.Id, QIcon(), f.Name, list);
    window_->show();
    list->show();
    list->setFixedSize(300, 300);
    QCoreApplication::processEvents();
    window_->Preview().OnVerticalSliderChanged();
    ASSERT_TRUE(Settled());
    GlobalApp::CdRawMode = false;
    ASSERT_TRUE(item->HasThumbnail());
    EXPECT_TRUE(Near(Middle(item->icon().pixmap(QSize(100, 100)).toImage()), Qt::magenta));
}
