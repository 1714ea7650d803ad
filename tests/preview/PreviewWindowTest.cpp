// The results window's running previews: photos of a carving or HFS scan
// read from the device into the running-preview label, and a file-system
// scan whose photos the preview thread copies out while the scan goes on.
#include "tests/preview/PreviewTestUtil.h"

#include "app/shared/SettingsStores.h"
#include "devices/DriveRecord.h"
#include "fs/fat/CDosPartition.h"
#include "fs/ntfs/NTFileSys.h"
#include "platform/Source.h"
#include "preview/MovieWidget.h"
#include "ui/results/ResultWidgets.h"
#include "ui/results/ResultsViews.h"
#include "ui/results/ScanResults.h"
#include "preview/ImageConvert.h"

#include <QListWidget>
#include <QMediaPlayer>

#include <QTreeWidget>

#include <QBuffer>
#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace previewtest;

namespace {

// Runs the results window against in-memory disks and freshly made FAT and NTFS images, and checks
// the pictures and movies it ends up showing. A test registers or sets a source, fills the store
// by a scan or by hand, then emits a preview signal or selects a row. The answers come from other
// threads, so a test must let the event loop run until nothing is pending before it looks at a
// label. Expected sizes follow from the pictures made here, and the movie tests compare copied
// bytes with the disk's own. The fixtures keep settings and temporary files in folders of their
// own and check that no preview file is left.
QByteArray Jpeg(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(200, 120, 40));
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "JPEG");
    return bytes;
}

// Base of the window tests. It puts the settings and the preview files into temporary folders, so
// a test must build its window after SetUp has run.
class PreviewWindow : public HeaderRecordsFixture {
protected:
    void SetUp() override
    {
        HeaderRecordsFixture::SetUp();
        qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
        GlobalApp::TempPath = temp_.path();
    }
    void TearDown() override
    {
        // The cache is shared by the whole process and two tests register different disks under
        // the same path, so an entry left here could serve the wrong bytes to the next test.
        SourceCache::Instance().Clear();
        // No preview leaves a file behind.
        EXPECT_TRUE(QDir(temp_.path() + QStringLiteral("/.KestrinMacTemp")).entryList(QDir::Files).isEmpty());
        HeaderRecordsFixture::TearDown();
    }
    // Written to the settings store, which SetUp has pointed at the test's own folder; the value
    // holds until the next call, so tests that turn it on set it again for each pass.
    static void SetSafeMode(bool on) { OpenInfoStore()->setValue(QStringLiteral("CovertThumbPreview"), on); }
    static QSize Shown(const QLabel* label) { return label->pixmap().size(); }
    // The selection's picture, asked of the picture thread, has come.
    static bool Settled(const ScanResults& w)
    {
        // Keeps the event loop running while it waits, since the finished picture is delivered
        // through it. Gives false after ten seconds, which callers turn into a failure with
        // ASSERT_TRUE.
        return QTest::qWaitFor([&] { return !w.Preview().PicturesPending(); }, 10000);
    }

    QTemporaryDir config_, temp_;
    DriveRecord drive_;
};

}  // namespace

TEST_F(PreviewWindow, CarvedAndHfsPhotosAreShownWhileScanning)
{
    // Pictures at sectors 10, 200 and 400 of an in-memory disk.
    std::vector<uint8_t> disk(1 << 20, 0);
    // Copies a picture to its sector (sector 10 is byte 5,120) and returns its length, which the
    // record needs because the picture is cut out of the disk by offset and length.
    auto put = [&](uint64_t sector, QByteArray bytes) {
        std::copy(bytes.begin(), bytes.end(), disk.begin() + qsizetype(sector * 512));
        return uint32_t(bytes.size());
    };
    const uint32_t wide = put(10, Jpeg(1030, 380));
    const uint32_t small = put(200, Jpeg(400, 100));
    QByteArray erf = Jpeg(300, 150);
    // A JPEG starts with 0xFF 0xD8. With the first byte changed a decoder does not know the data
    // as JPEG, so the picture can appear only if that byte is put right after reading.
    erf[0] = char(0xEE);
    const uint32_t erfLength = put(400 + 1, erf);
    SourceCache::Instance().Register("/kv-test/carved-disk", std::make_shared<MemorySource>(disk));
    drive_.SetDevicePath(QStringLiteral("/kv-test/carved-disk"));

    ScanResults w;
    w.Session().SetSource(drive_);
    QLabel* label = w.Preview().RunningPreviewLabel();
    struct Case {
        uint64_t Start, Offset;
        uint32_t Length;
        const char* Name;
        bool Hfs;
        QSize Want;
    };
    // The wide picture, 1030 × 380, is halved to 515 × 190 with its shape kept; the two smaller
    // ones already fit and are not enlarged. Both signal routes, raw and HFS, and both settings of
    // the safe mode must give the same sizes.
    const Case cases[] = {
        {10, 0, wide, "a.jpg", false, QSize(515, 190)},
        {200, 0, small, "b.jpg", true, QSize(400, 100)},
        // An ERF's embedded JPEG begins 0xEE 0xD8, one sector into the file.
        {400, 512, erfLength, "c.ERF", false, QSize(300, 150)},
    };
    for (bool safe : {false, true}) {
        SetSafeMode(safe);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.Name);
            // Emptied first, so that the picture of the case before cannot pass for this one's.
            label->clear();
            FoundFileInfo record;
            record.Start = c.Start;
            record.EmbeddedImageOffset[0] = c.Offset;
            record.EmbeddedImageLength[0] = c.Length;
            // The sector is added to a high base, which gives the three records different ids.
            record.Id = (int64_t(1) << 40) + int64_t(c.Start);
            record.Name = QString::fromLatin1(c.Name);
            // No scan runs here: the threads' signals are emitted by hand, with the record a scan
            // would send, and the window's own connections do the rest.
            if (c.Hfs) emit w.VolumeThread().GetPreview(record, QStringLiteral("JPEG"));
            else emit w.RawThread().GetFilePreview(record, QStringLiteral("JPEG"));
            ASSERT_TRUE(Settled(w));
            EXPECT_EQ(Shown(label), c.Want);
        }
    }
}

TEST_F(PreviewWindow, PicturesOfThePreviewThreadFitThePreviewLabel)
{
    ScanResults w;
    // A pixel is left free on each side, so 517 × 192 offers 515 × 190. The height limits the 2000
    // × 1000 picture: 190 / 1000 of its width is 380. The 300 × 100 one fits and stays as it is.
    w.PreviewLabel()->setFixedSize(517, 192);
    QImage big(2000, 1000, QImage::Format_RGB32), small(300, 100, QImage::Format_RGB32);
    big.fill(Qt::red);
    small.fill(Qt::blue);
    w.Preview().GetRunningPreview(big);
    EXPECT_EQ(Shown(w.Preview().RunningPreviewLabel()), QSize(380, 190));
    w.Preview().GetRunningPreview(small);
    EXPECT_EQ(Shown(w.Preview().RunningPreviewLabel()), QSize(300, 100));
}

// An NTFS volume of 600 small JPEGs, written through ntfs-3g.
class RunningPreview : public PreviewWindow {
protected:
    // Every missing tool or right to mount leads to a skip, while a failure to make or unmount the
    // volume fails the test, as the scan would then read a broken image.
    void SetUp() override
    {
        PreviewWindow::SetUp();
        // Opened and not just looked for, because the device may exist and still be closed to this
        // user.
        const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fd < 0) GTEST_SKIP() << "/dev/fuse cannot be opened";
        ::close(fd);
        if (!Have("mkntfs") || !Have("ntfs-3g")) GTEST_SKIP() << "ntfs-3g missing";
        img_ = dir_.filePath(QStringLiteral("photos.img"));
        const QString mnt = dir_.filePath(QStringLiteral("mnt"));
        QDir().mkpath(mnt);
        ASSERT_EQ(Exec(QStringLiteral("truncate"), {"-s", "64M", img_}).Status, 0);
        ASSERT_EQ(Exec(QStringLiteral("mkntfs"), {"-F", "-Q", "-q", img_}).Status, 0);
        if (Exec(QStringLiteral("ntfs-3g"), {img_, mnt}).Status != 0) GTEST_SKIP() << "ntfs-3g cannot mount here";
        const QByteArray jpeg = Jpeg(64, 48);
        QDir().mkpath(mnt + QStringLiteral("/DCIM"));
        // The number is padded to four digits: 7 becomes IMG_0007.JPG.
        for (int i = 0; i < 600; ++i)
            WriteAllTo(mnt + QStringLiteral("/DCIM/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0')), jpeg);
        // Has to succeed before the scan: only then is everything written through the mount sure
        // to be in the image file that the reader opens.
        ASSERT_EQ(Exec(QStringLiteral("umount"), {mnt}).Status, 0);
        drive_.SetDevicePath(img_);
        drive_.SectorSize = 512;
        drive_.FileSystemType = 4;
    }
    // Scans the volume on a thread of its own, as the scan threads do, with
    // the running preview on or off; MB/s of the volume's size.
    double Scan(ScanResults& w, bool previews, int& shown)
    {
        // One window serves many scans, so the store and the previews of the last one are cleared
        // before the reader fills them again.
        w.ResetForNewScan();
        w.Store()->SetShowPreviewDuringScanning(previews);
        w.Store()->SetSectorSize(512);
        // An empty label is how the end of this function tells whether a preview came during this
        // scan.
        w.Preview().RunningPreviewLabel()->clear();
        NTFileSys& reader = *w.Session().Readers().Ntfs;
        // Both values cross from the scanning thread to this one. The time is stored before the
        // flag is raised, so whoever sees done also sees the finished time.
        std::atomic<bool> done{false};
        std::atomic<qint64> nanoseconds{0};
        std::thread scan([&] {
            // Timed on the scanning thread itself: the scan's own speed.
            QElapsedTimer t;
            t.start();
            reader.Store = w.Store();
            reader.Scan.Headers = GlobalApp::ActiveHeaderRecords;
            reader.Scan.SectorSize = 512;
            reader.Initialize(0, uint64_t(QFileInfo(img_).size()) / 512, nullptr, img_);
            reader.ScanVolume();
            nanoseconds = t.nsecsElapsed();
            done = true;
        });
        while (!done) QTest::qWait(5);
        const double seconds = double(nanoseconds) / 1e9;
        scan.join();
        // The last batch of requests, and the preview they start.
        QElapsedTimer wait;
        // Waits up to three seconds until a picture is in the label and the preview thread rests.
        // With previews off the label stays empty and the full three seconds pass; the scan's time
        // is already taken, so the speed is not affected.
        wait.start();
        while (wait.elapsed() < 3000 &&
               (w.Preview().RunningPreviewLabel()->pixmap().isNull() || w.PreviewThread().isRunning()))
            QTest::qWait(20);
        // A yes or no, not a count: 1 if the label holds any picture.
        shown = w.Preview().RunningPreviewLabel()->pixmap().isNull() ? 0 : 1;
        // The 64 MiB image is about 67.1 MB, so a scan of half a second gives about 134 MB/s.
        return double(QFileInfo(img_).size()) / 1e6 / seconds;
    }
    QTemporaryDir dir_;
    QString img_;
};

TEST_F(RunningPreview, PhotosOfAnNtfsScanReachTheLabel)
{
    ScanResults w;
    int shown = 0;
    // The same window is scanned under both settings; the photos are 64 × 48, smaller than the
    // label, and must arrive unscaled either way.
    for (bool safe : {false, true}) {
        SCOPED_TRACE(safe);
        SetSafeMode(safe);
        Scan(w, true, shown);
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(Shown(w.Preview().RunningPreviewLabel()), QSize(64, 48));
    }
    SetSafeMode(false);
    // The scan's speed with and without previews (printed, not asserted).
    // Medians of seven scans each, taken in turns.
    std::vector<double> with, without;
    for (int round = 0; round < 7; ++round) {
        with.push_back(Scan(w, true, shown));
        without.push_back(Scan(w, false, shown));
    }
    // After sorting, index 3 of the seven values has three on either side and is the median, which
    // one slow scan cannot shift far.
    std::sort(with.begin(), with.end());
    std::sort(without.begin(), without.end());
    std::printf("running preview: %.1f MB/s with previews, %.1f MB/s without\n", with[3], without[3]);
}

namespace {

// Builds a row as the selection reads it: name in column 0, kind in column 1, the store's id as
// decimal text in column 2. The view given as parent owns the row.
QTreeWidgetItem* Row(QTreeWidget* view, const QString& name, const QString& kind, int64_t id)
{
    auto* row = new QTreeWidgetItem(view);
    row->setText(0, name);
    row->setText(1, kind);
    row->setText(2, QString::number(id));
    return row;
}

// Compares pixels, not handles, so it holds only while the label shows the resource at its own
// size.
bool Same(const QPixmap& a, const char* resource)
{
    return a.toImage() == QPixmap(QString::fromLatin1(resource)).toImage();
}

}  // namespace

TEST_F(PreviewWindow, SelectingCarvedRowsPreviewsThem)
{
    std::vector<uint8_t> disk(1 << 20, 0);
    const QByteArray wide = Jpeg(1030, 190), small = Jpeg(400, 100);
    std::copy(wide.begin(), wide.end(), disk.begin() + 10 * 512);
    std::copy(small.begin(), small.end(), disk.begin() + 300 * 512);
    SourceCache::Instance().Register("/kv-test/carved-disk", std::make_shared<MemorySource>(disk));
    drive_.SetDevicePath(QStringLiteral("/kv-test/carved-disk"));
    drive_.FileSystemType = 0;

    ScanResults w;
    w.Session().SetSource(drive_);
    w.Views().SetActive(ResultsViews::View::Details);
    // Selections are ignored while this flag is set, and it is global, so an earlier test's value
    // must not carry over.
    GlobalApp::WorkerRunning = false;
    // The tree comes first, then the type folder, then the files that name that folder as their
    // parent.
    w.Store()->SetDirTreeItem();
    FoundFileInfo folder;
    folder.Id = w.Store()->NextCarvedId();
    folder.Attributes = kAttrFolder;
    w.Store()->GetDirRawRecovery(folder, QStringLiteral("JPEG"), 1);
    auto addCarved = [&](uint64_t sector, uint32_t length, const QString& name) {
        FoundFileInfo f;
        f.Id = (int64_t(1) << 40) + int64_t(sector);
        f.ParentId = folder.Id;
        f.Start = sector;
        f.Size = length;
        // The picture to preview is the carved file as a whole, so its length equals the file's
        // size.
        f.EmbeddedImageLength[0] = length;
        f.Attributes = kAttrFile;
        w.Store()->AddCarvedFile(f, name);
        return f.Id;
    };
    const int64_t a = addCarved(10, uint32_t(wide.size()), QStringLiteral("a.jpg"));
    const int64_t b = addCarved(300, uint32_t(small.size()), QStringLiteral("b.jpg"));
    QTreeWidget* view = w.DetailsView();
    QTreeWidgetItem* rowA = Row(view, QStringLiteral("a.jpg"), QStringLiteral("File"), a);
    QTreeWidgetItem* rowB = Row(view, QStringLiteral("b.jpg"), QStringLiteral("File"), b);
    QTreeWidgetItem* rowFolder = Row(view, QStringLiteral("JPEG"), QStringLiteral("Deleted Folder"), folder.Id);
    // This row carries b.jpg's id, whose data would decode well. The no-preview picture below
    // therefore comes from the name's ending alone.
    QTreeWidgetItem* rowMpg = Row(view, QStringLiteral("clip.mpg"), QStringLiteral("File"), b);

    rowA->setSelected(true);
    EXPECT_EQ(w.Views().SelectedFileId, uint64_t(a));
    ASSERT_TRUE(Settled(w));
    // 1030 × 190 is halved to 515 × 95.
    EXPECT_EQ(Shown(w.PreviewLabel()), QSize(515, 95));
    // Several rows: the first is shown.
    rowB->setSelected(true);
    ASSERT_TRUE(Settled(w));
    EXPECT_EQ(Shown(w.PreviewLabel()), QSize(515, 95));
    view->clearSelection();
    EXPECT_TRUE(Same(w.PreviewLabel()->pixmap(), ":/images/img_ClickToPreview.png"));
    rowB->setSelected(true);
    ASSERT_TRUE(Settled(w));
    EXPECT_EQ(Shown(w.PreviewLabel()), QSize(400, 100));
    view->clearSelection();
    // A folder needs no read, so its picture is in place as soon as the selection returns and
    // there is nothing to wait for.
    rowFolder->setSelected(true);
    EXPECT_TRUE(Same(w.PreviewLabel()->pixmap(), ":/images/img_ClickToPreview.png"));
    view->clearSelection();
    // Lowered first, so that finding it raised afterwards is the work of this selection.
    w.Preview().MovieLoadFailed = false;
    rowMpg->setSelected(true);
    EXPECT_TRUE(Same(w.PreviewLabel()->pixmap(), ":/images/NoPreview.png"));
    EXPECT_TRUE(w.Preview().MovieLoadFailed);
    view->clearSelection();

    // While a worker runs nothing changes, not even the selected id.
    GlobalApp::WorkerRunning = true;
    // A marker that no row here has as its id; if it is still there afterwards, the selection did
    // not touch the field.
    w.Views().SelectedFileId = 7;
    rowA->setSelected(true);
    EXPECT_EQ(w.Views().SelectedFileId, 7u);
    GlobalApp::WorkerRunning = false;
}

TEST(MovieView, ControlsSizeAndAFailingLoad)
{
    MovieWidget movie;
    EXPECT_TRUE(movie.nativeControlsVisible());
    movie.setNativeControlsVisible(false);
    EXPECT_FALSE(movie.nativeControlsVisible());
    EXPECT_EQ(movie.sizeHint(), QSize(350, 225));
    QTemporaryDir dir;
    const QString junk = dir.filePath(QStringLiteral("x.mp4"));
    QByteArray noise(64 * 1024, '\0');
    // A fixed arithmetic pattern gives bytes that are no movie and are the same in each run.
    for (qsizetype i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919) ^ (i >> 3));
    WriteAllTo(junk, noise);
    std::atomic<bool> failed{false};
    movie.FailedFlag = &failed;
    movie.loadMovie(junk);
    EXPECT_TRUE(failed);
    // The widget takes charge of the file it was told to load: stopping deletes it even when the
    // load failed.
    movie.stopMovie();
    EXPECT_FALSE(QFile::exists(junk));
}

namespace {

// Highest byte first, as movie atoms store their sizes: 10,000 is 0x2710 and is written 00 00 27
// 10.
void PutBe32(std::vector<uint8_t>& d, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) d[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}
// Lowest byte first, for the offset in the camera's header: 5 MiB is 0x500000 and is written 00 00
// 50 00.
void PutLe32(std::vector<uint8_t>& d, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) d[at + size_t(i)] = uint8_t(v >> (8 * i));
}
// Returns a copy of n bytes. The range is not checked, so the caller must keep at + n within the
// disk.
QByteArray Slice(const std::vector<uint8_t>& d, uint64_t at, uint64_t n)
{
    return QByteArray(reinterpret_cast<const char*>(d.data()) + at, qsizetype(n));
}

// A carving tree with one type folder; carved files under it by sector.
struct CarvedTree {
    // Keeps a reference to the window, which must outlive any use of Add. The folder gets its id
    // before it is handed to the store, so that files can name it as their parent.
    explicit CarvedTree(ScanResults& w) : W(w)
    {
        w.Store()->SetDirTreeItem();
        Folder.Id = w.Store()->NextCarvedId();
        Folder.Attributes = kAttrFolder;
        w.Store()->GetDirRawRecovery(Folder, QStringLiteral("MOV"), 3);
    }
    // Takes the record by value and fills in id, parent and attributes, so callers set just the
    // place and the size. The id is made from the start sector: two files at one sector would
    // share an id.
    int64_t Add(FoundFileInfo f, const QString& name)
    {
        f.Id = (int64_t(1) << 40) + int64_t(f.Start);
        f.ParentId = Folder.Id;
        f.Attributes = kAttrFile;
        f.Name = name;
        W.Store()->AddCarvedFile(f, name);
        return f.Id;
    }
    ScanResults& W;
    FoundFileInfo Folder;
};

}  // namespace

TEST_F(PreviewWindow, CameraMoviesAreRebuiltOnRemovableMedia)
{
    // The header at sector 20480; its movie data ("mdat", 10,000 bytes, a
    // "skip" atom of 100 after it) 5 MiB earlier, as model 1 says at 1,886.
    const uint32_t start = 20480, headerSize = 64 * 1024 - 24;
    // 200 sectors, or 102,400 bytes, follow the start of the header: room for the 65,536 bytes of
    // the header and for the 50,000 carved ones.
    std::vector<uint8_t> disk(size_t(start + 200) * 512);
    // i * 31 alone repeats every 256 bytes, which would make all sectors alike. Adding the sector
    // number makes neighbours differ, so bytes read from the wrong sector show up.
    for (size_t i = 0; i < disk.size(); ++i) disk[i] = uint8_t(i * 31 + (i >> 9));
    const uint64_t h = uint64_t(start) * 512;
    // 65,512 is written 24 bytes into the header; with those 24 bytes the header part is 65,536
    // bytes long.
    PutBe32(disk, size_t(h + 24), headerSize);
    PutLe32(disk, size_t(h + 1886), 5u << 20);
    // 20,480 - 10,120 - 16 gives sector 10,344, byte 5,296,128, which is 10,136 sectors before the
    // header.
    const uint64_t m = start - 1265 * 8 - 16, mdat = m * 512;
    // The size counts the atom from its own first byte, so the next atom is looked for exactly
    // 10,000 bytes on, where the "skip" atom is placed.
    PutBe32(disk, size_t(mdat), 10000);
    std::memcpy(disk.data() + mdat + 4, "mdat", 4);
    PutBe32(disk, size_t(mdat + 10000), 100);
    std::memcpy(disk.data() + mdat + 10004, "skip", 4);
    SourceCache::Instance().Register("/kv-test/camera-card", std::make_shared<MemorySource>(disk));
    drive_.SetDevicePath(QStringLiteral("/kv-test/camera-card"));
    drive_.FileSystemType = 0;

    ScanResults w;
    w.SetDriveRecord(&drive_);
    CarvedTree tree(w);
    auto movie = [&](uint8_t model) {
        FoundFileInfo f;
        f.Start = start + model;  // one item per model; only model 1's header is real
        f.Size = 50000;
        f.HasSubFormat = 1;
        f.SubFormat = model;
        return tree.Add(f, QStringLiteral("M%1.MOV").arg(model));
    };
    // Models 0 and 9 yield no path, so there is no file to remove afterwards.
    EXPECT_EQ(w.Preview().ExtractMediaFileToTemp(movie(0), QString()), QString());
    EXPECT_EQ(w.Preview().ExtractMediaFileToTemp(movie(9), QString()), QString());
    FoundFileInfo real;
    real.Start = start;
    real.Size = 50000;
    real.HasSubFormat = 1;
    real.SubFormat = 1;
    const int64_t id = tree.Add(real, QStringLiteral("M.MOV"));

    // A fixed disk: the carved bytes as they are, under "-".
    drive_.IsRemovable = 0;
    // Handed over again after each change of IsRemovable, so that the test does not depend on
    // whether the window keeps the record or a copy.
    w.SetDriveRecord(&drive_);
    QString path = w.Preview().ExtractMediaFileToTemp(id, QString());
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("-0000000M.MOV"))) << path.toStdString();
    EXPECT_EQ(ReadAll(path), Slice(disk, h, 50000));
    QFile::remove(path);
    // Removable media: the header, then the movie data and its skip atom.
    drive_.IsRemovable = 1;
    w.SetDriveRecord(&drive_);
    path = w.Preview().ExtractMediaFileToTemp(id, QString());
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("0000000M.MOV"));
    // 65,536 + 10,100 makes 75,636 bytes, more than the 50,000 of the record: the length of a
    // rebuilt movie comes from its parts, not from the carved size.
    EXPECT_EQ(ReadAll(path), Slice(disk, h, headerSize + 24) + Slice(disk, mdat, 10100));
    QFile::remove(path);
}

TEST_F(PreviewWindow, CarvedPicturesByNameAndState)
{
    std::vector<uint8_t> disk(1 << 20, 0);
    const QByteArray kodak = Jpeg(160, 120);
    // The same picture lies at six places, so different results below come from the name or the
    // state and not from the data.
    for (uint64_t s : {100, 200, 300, 400, 500, 600})
        std::copy(kodak.begin(), kodak.end(), disk.begin() + qsizetype(s * 512));
    SourceCache::Instance().Register("/kv-test/kodak-disk", std::make_shared<MemorySource>(disk));
    drive_.SetDevicePath(QStringLiteral("/kv-test/kodak-disk"));
    drive_.FileSystemType = 0;
    ScanResults w;
    w.Session().SetSource(drive_);
    w.Views().SetActive(ResultsViews::View::Details);
    CarvedTree tree(w);
    QTreeWidget* view = w.DetailsView();
    // Stores a carved file and adds its row; returns both, as some checks look at the label and
    // others at the stored record.
    auto row = [&](const QString& name, uint64_t sector, uint32_t length) {
        FoundFileInfo f;
        f.Start = sector;
        f.Size = length;
        f.EmbeddedImageLength[0] = length;
        const int64_t id = tree.Add(f, name);
        auto* r = new QTreeWidgetItem(view);
        r->setText(0, name);
        r->setText(1, QStringLiteral("File"));
        r->setText(2, QString::number(id));
        return std::make_pair(r, id);
    };
    const auto select = [&](QTreeWidgetItem* r) {
        // Cleared first because with several rows selected the first one stays shown.
        view->clearSelection();
        r->setSelected(true);
    };
    const uint32_t n = uint32_t(kodak.size());
    // Kodak's small previews at 100 on their short side; other names as they are.
    struct Case {
        const char* Name;
        QSize Want;
    };
    // The short side goes from 120 to 100, so the width is 160 × 100 / 120 = 133.3, cut to 133.
    // NEF is left at its full 160 × 120.
    const Case cases[] = {{"a.K25", QSize(133, 100)}, {"b.kdc", QSize(133, 100)}, {"c.NEF", QSize(160, 120)}};
    uint64_t sector = 100;
    for (const Case& c : cases) {
        auto [r, id] = row(QString::fromLatin1(c.Name), sector, n);
        Q_UNUSED(id);
        select(r);
        ASSERT_TRUE(Settled(w));
        EXPECT_EQ(w.PreviewLabel()->pixmap().size(), c.Want) << c.Name;
        sector += 100;
    }
    // The first length of a ".dcr" (by its ending) is not the preview's.
    auto [dcr, dcrId] = row(QStringLiteral("x.Dcr"), 400, n);
    select(dcr);
    // The selection changes the stored record itself, and does so before it returns, so no wait is
    // needed here.
    EXPECT_EQ(w.Store()->Item(dcrId)->EmbeddedImageLength[0], 0u);
    auto [notDcr, notDcrId] = row(QStringLiteral("x.DCR.jpg"), 500, n);
    select(notDcr);
    ASSERT_TRUE(Settled(w));
    // "x.DCR.jpg" ends in jpg, so its length stays.
    EXPECT_EQ(w.Store()->Item(notDcrId)->EmbeddedImageLength[0], n);

    // Stop already set: nothing read, the no-preview picture.
    auto [stopped, stoppedId] = row(QStringLiteral("s.jpg"), 600, n);
    Q_UNUSED(stoppedId);
    // Requested before the selection, so that the picture's read meets a stop that is already set.
    w.Preview().CopyStop().Request();
    select(stopped);
    ASSERT_TRUE(Settled(w));
    // The stop stays set until it is lifted. Lifting it before the picture has settled could let
    // the read go through.
    w.Preview().CopyStop().Reset();
    EXPECT_TRUE(Same(w.PreviewLabel()->pixmap(), ":/images/NoPreview.png"));
    // An id the store does not hold keeps the picture shown.
    auto* ghost = new QTreeWidgetItem(view);
    ghost->setText(0, QStringLiteral("g.jpg"));
    ghost->setText(1, QStringLiteral("File"));
    ghost->setText(2, QStringLiteral("99999999999999"));
    view->clearSelection();
    // Taken after the selection was cleared, because clearing changes the picture too.
    const QImage before = w.PreviewLabel()->pixmap().toImage();
    ghost->setSelected(true);
    EXPECT_EQ(w.PreviewLabel()->pixmap().toImage(), before);
    EXPECT_EQ(w.Preview().PreviewItem, nullptr);
}

TEST_F(PreviewWindow, FatPhotosInBothViews)
{
    if (!Have("mkfs.vfat") || !Have("mcopy")) GTEST_SKIP() << "dosfstools or mtools missing";
    QTemporaryDir dir;
    const QString img = dir.filePath(QStringLiteral("fat.img"));
    ASSERT_EQ(Exec(QStringLiteral("truncate"), {"-s", "16M", img}).Status, 0);
    ASSERT_EQ(Exec(QStringLiteral("/usr/sbin/mkfs.vfat"), {"-F", "16", img}).Status, 0);
    // WIDE must shrink, SMALL fits with room to spare, and EXACT is the limit itself: 515 × 190 is
    // the largest picture shown unscaled.
    const std::pair<const char*, QSize> photos[] = {
        {"WIDE.JPG", QSize(1030, 190)}, {"SMALL.JPG", QSize(400, 100)}, {"EXACT.JPG", QSize(515, 190)}};
    for (const auto& [name, size] : photos) {
        const QString local = dir.filePath(QString::fromLatin1(name));
        WriteAllTo(local, Jpeg(size.width(), size.height()));
        ASSERT_EQ(Exec(QStringLiteral("mcopy"), {"-i", img, local, QStringLiteral("::/") + QLatin1String(name)}).Status,
                  0);
    }
    drive_.SetDevicePath(img);
    drive_.FileSystemType = 2;
    ScanResults w;
    w.Session().SetSource(drive_);
    w.Views().SetActive(ResultsViews::View::Details);
    QHash<QString, int64_t> ids;
    // The scan gives the ids, which the rows below need to lead back to the stored files.
    for (const ListedItem& i : ScanImage(*w.Session().Readers().Fat, *w.Store(), img, kFatRootId, kFatRootParentId))
        if (!i.Folder) ids[i.Name] = i.Id;
    QTreeWidget* view = w.DetailsView();
    QHash<QString, QTreeWidgetItem*> rows;
    for (const auto& [name, size] : photos) {
        auto* r = new QTreeWidgetItem(view);
        r->setText(0, QString::fromLatin1(name));
        r->setText(1, QStringLiteral("File"));
        r->setText(2, QString::number(ids.value(QString::fromLatin1(name))));
        rows[QString::fromLatin1(name)] = r;
    }
    auto* folderRow = new QTreeWidgetItem(view);
    folderRow->setText(0, QStringLiteral("DCIM"));
    folderRow->setText(1, QStringLiteral("Folder"));
    folderRow->setText(2, QStringLiteral("3"));
    const QSize shown[] = {QSize(515, 95), QSize(400, 100), QSize(515, 190)};
    for (bool safe : {false, true}) {
        SCOPED_TRACE(safe);
        SetSafeMode(safe);
        // The counter keeps running across selections, so the difference is what counts: one
        // conversion for each of the three photos in safe mode, none without it.
        const uint64_t conversions = ConversionsMade();
        int k = 0;
        for (const auto& [name, size] : photos) {
            view->clearSelection();
            rows.value(QString::fromLatin1(name))->setSelected(true);
            ASSERT_TRUE(Settled(w));
            EXPECT_EQ(Shown(w.PreviewLabel()), shown[k++]) << name;
        }
        EXPECT_EQ(ConversionsMade() - conversions, safe ? 3u : 0u);
    }
    SetSafeMode(false);
    view->clearSelection();
    folderRow->setSelected(true);
    EXPECT_TRUE(Same(w.PreviewLabel()->pixmap(), ":/images/img_ClickToPreview.png"));

    // The list's selection means nothing while the details view is shown.
    QListWidget* list = w.ListView();
    // Both items point at the same file and folder as the details rows, so the two views can be
    // compared by what the label shows.
    auto* wide =
        new ImageItem(kAttrFile, ids.value(QStringLiteral("WIDE.JPG")), 1, QStringLiteral("WIDE.JPG"), 0, list);
    auto* folder = new ImageItem(kAttrFolder, 3, 1, QStringLiteral("DCIM"), 1, list);
    w.Views().SelectedFileId = 0;
    wide->setSelected(true);
    EXPECT_EQ(w.Views().SelectedFileId, 0u);
    // The column view: files previewed, folders click-to-preview, nothing selected nothing done.
    w.Views().SetActive(ResultsViews::View::Column);
    // The item is still selected from the step before, and selecting it again would signal no
    // change; it has to be cleared first.
    list->clearSelection();
    wide->setSelected(true);
    ASSERT_TRUE(Settled(w));
    EXPECT_EQ(Shown(w.PreviewLabel()), QSize(515, 95));
    EXPECT_EQ(w.Views().SelectedFileId, uint64_t(ids.value(QStringLiteral("WIDE.JPG"))));
    list->clearSelection();
    // Unlike the details view, the column view keeps the last picture when its selection is
    // cleared.
    EXPECT_EQ(Shown(w.PreviewLabel()), QSize(515, 95));
    folder->setSelected(true);
    EXPECT_TRUE(Same(w.PreviewLabel()->pixmap(), ":/images/img_ClickToPreview.png"));
    w.Views().SetActive(ResultsViews::View::Details);
}

TEST(MovieView, TheFirstMovieGoesOnlyOnceTheSecondIsIn)
{
    if (!Have("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.mp4")), b = dir.filePath(QStringLiteral("b.mp4"));
    for (const QString& p : {a, b})
        ASSERT_EQ(Exec(QStringLiteral("ffmpeg"), {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                                  "testsrc=d=2:s=160x120", "-pix_fmt", "yuv420p", p})
                      .Status,
                  0);
    MovieWidget movie;
    // Starts out true, so that finding it false shows that the load lowered it.
    std::atomic<bool> failed{true};
    movie.FailedFlag = &failed;
    movie.loadMovie(a);
    EXPECT_FALSE(failed);
    bool firstThereWhenSecondLoaded = false;
    // Connected before the second load, to catch the moment the player reports b as loaded. The
    // check for a must be made in that moment, as a is gone once loadMovie returns.
    QObject::connect(movie.Player(), &QMediaPlayer::mediaStatusChanged, [&](QMediaPlayer::MediaStatus s) {
        if (s == QMediaPlayer::LoadedMedia && movie.Player()->source() == QUrl::fromLocalFile(b))
            firstThereWhenSecondLoaded = QFile::exists(a);
    });
    movie.loadMovie(b);
    EXPECT_FALSE(failed);
    EXPECT_TRUE(firstThereWhenSecondLoaded);
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_TRUE(QFile::exists(b));
    // Stopping removes the movie that is loaded now; the first one went when it was replaced.
    movie.stopMovie();
    EXPECT_FALSE(QFile::exists(b));
}

namespace {

// A source whose reads wait until it is opened (as a failing disk's retries
// do), of 4,096-byte sectors; every read is counted.
class HeldSource final : public Source {
public:
    explicit HeldSource(std::vector<uint8_t> bytes) : inner_(std::move(bytes)) {}
    // The read is counted before it waits, so Reads() above zero tells a test that a thread has
    // reached the disk and is being held there. The lock is let go before the bytes are copied.
    int64_t ReadAt(uint64_t off, void* buf, size_t len) override
    {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ++reads_;
            // Bounded, so a broken test cannot hang the suite.
            opened_.wait_for(lock, std::chrono::seconds(30), [this] { return open_; });
        }
        return inner_.ReadAt(off, buf, len);
    }
    uint64_t Size() const override { return inner_.Size(); }
    // Differs from the 512-byte unit of the carved records, so a mix-up of the two would read from
    // the wrong place.
    uint32_t LogicalSectorSize() const override { return 4096; }
    // Releases the waiting reads and lets later ones pass at once. There is no way to close it
    // again, so a test that needs holding once more makes a new source.
    void Open()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    int Reads()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return reads_;
    }

private:
    MemorySource inner_;
    // Guards open_ and reads_, which the test's thread and the copying thread both use.
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    int reads_ = 0;
};

// Carved movies on a held 4 KiB-sector disk, in a window whose source it is
// while another session holds another drive.
class HeldMovies : public PreviewWindow {
protected:
    void SetUp() override
    {
        PreviewWindow::SetUp();
        GlobalApp::WorkerRunning = false;
        GlobalApp::CdRawMode = false;
        // Another session's: a FAT volume the window never reads.
        drive_.SetDevicePath(QStringLiteral("/kv-test/not-this-one"));
        drive_.FileSystemType = 2;
        // A second session with its own drive: a window that took its drive from anywhere but its
        // own session would fail to find the movie's bytes.
        elsewhere_.SetSource(drive_);
        disk_.resize(2u << 20);
        // The number of the 4,096-byte sector goes into the pattern, so that neighbouring sectors
        // differ.
        for (size_t i = 0; i < disk_.size(); ++i) disk_[i] = uint8_t(i * 7 + (i >> 12));
        held_ = std::make_shared<HeldSource>(disk_);
        scanned_.SetDevicePath(QStringLiteral("/kv-test/held-4k"));
        scanned_.FileSystemType = 0;
        scanned_.SectorSize = 4096;
        // The source travels in the drive record itself; its path is not registered in the source
        // cache.
        scanned_.Handle = held_;
    }
    void TearDown() override
    {
        // A test that ended early may have left a read waiting; it is let go before anything else
        // is taken down.
        held_->Open();
        PreviewWindow::TearDown();
        // Movie copies have a folder of their own, apart from the one the base class checks.
        EXPECT_TRUE(QDir(temp_.path() + QStringLiteral("/KestrinPhotoTmp")).entryList(QDir::Files).isEmpty());
    }
    // A carved movie row at a 512-byte sector.
    QTreeWidgetItem* Row(ScanResults& w, CarvedTree& tree, const QString& name, uint64_t sector, uint32_t size)
    {
        FoundFileInfo f;
        f.Start = sector;
        f.Size = size;
        const int64_t id = tree.Add(f, name);
        auto* r = new QTreeWidgetItem(w.DetailsView());
        r->setText(0, name);
        r->setText(1, QStringLiteral("File"));
        r->setText(2, QString::number(id));
        return r;
    }
    static void Select(ScanResults& w, QTreeWidgetItem* row)
    {
        w.DetailsView()->clearSelection();
        // Without a row this just clears the selection, which is how the tests take the movie
        // away.
        if (row) row->setSelected(true);
    }
    QByteArray Bytes(uint64_t sector, uint32_t size) const { return Slice(disk_, sector * 512, size); }

    std::vector<uint8_t> disk_;
    std::shared_ptr<HeldSource> held_;
    DriveRecord scanned_;
    ScanSession elsewhere_;
};

}  // namespace

TEST_F(HeldMovies, AMovieOnAHeldDiskLeavesTheWindowGoing)
{
    ScanResults w;
    w.resize(1100, 700);
    w.show();
    w.SetDriveRecord(&scanned_);
    CarvedTree tree(w);
    // Sector 24 of 512 bytes is byte 12,288; in the disk's own unit it would be byte 98,304.
    QTreeWidgetItem* clip = Row(w, tree, QStringLiteral("clip.mp4"), 24, 300000);
    QSignalSpy chosen(&w.Preview(), &ResultsPreview::movieChosen);
    w.Preview().ShowPartialNote = false;

    // The timer fires from the window's event loop, so ticks that go on counting show that the
    // loop is not blocked.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    QElapsedTimer clock;
    clock.start();
    Select(w, clip);
    // The disk stays held until it is opened below: a selection that waited for it would never return.
    EXPECT_LT(clock.elapsed(), 5000) << "the selection waited for the disk";
    ASSERT_TRUE(QTest::qWaitFor([&] { return held_->Reads() > 0; }, 20000));
    // Counted from the moment a read is known to be held; ten more ticks of 10 ms must follow
    // while the disk is still shut.
    const int before = ticks;
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= before + 10; }, 20000))
        << "the window stopped while the disk was held";
    EXPECT_TRUE(w.Preview().MediaCopyPending());
    EXPECT_EQ(chosen.count(), 0);
    EXPECT_TRUE(!w.MovieView() || !w.MovieView()->isVisible());

    held_->Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.Preview().MediaCopyPending(); }, 20000));
    ASSERT_EQ(chosen.count(), 1);
    // The signal's first argument is the path of the finished copy.
    const QString path = chosen.at(0).at(0).toString();
    EXPECT_EQ(ReadAll(path), Bytes(24, 300000));
    ASSERT_TRUE(w.MovieView());
    EXPECT_EQ(w.MovieView()->CurrentPath(), path);
    // Not a movie: the no-preview picture, as before the copy left the GUI
    // thread. The player's verdict may come after the load.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.Preview().MovieLoadFailed.load(); }, 20000));
    Select(w, nullptr);
    // The copy lasts as long as the movie is selected; clearing the selection deletes it.
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(HeldMovies, TheLateAnswerOfAMovedOnSelectionIsDropped)
{
    enum class Then { OtherMovie, Nothing, NewScan, WindowGoes };
    struct Case {
        const char* What;
        Then Next;
    };
    const Case cases[] = {
        {"another movie", Then::OtherMovie},
        {"no selection", Then::Nothing},
        {"a new scan", Then::NewScan},
        {"the window closed", Then::WindowGoes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // A source once opened stays open, so each case needs a fresh one to hold its first read.
        held_ = std::make_shared<HeldSource>(disk_);
        scanned_.Handle = held_;
        // On the heap, so that one case can destroy the window while its copy is under way.
        auto w = std::make_unique<ScanResults>();
        w->SetDriveRecord(&scanned_);
        CarvedTree tree(*w);
        QTreeWidgetItem* first = Row(*w, tree, QStringLiteral("first.mp4"), 8, 200000);
        QTreeWidgetItem* second = Row(*w, tree, QStringLiteral("second.mov"), 1000, 150000);
        QSignalSpy chosen(&w->Preview(), &ResultsPreview::movieChosen);
        w->Preview().ShowPartialNote = false;
        QMediaCopyThread& copies = w->Preview().MediaCopyThread();

        Select(*w, first);
        // The selection must move on while the first movie's read is held, not before the copy
        // thread has begun it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return held_->Reads() > 0; }, 5000));
        switch (c.Next) {
        case Then::OtherMovie: Select(*w, second); break;
        case Then::Nothing: Select(*w, nullptr); break;
        case Then::NewScan: w->ResetForNewScan(); break;
        case Then::WindowGoes: break;
        }
        if (c.Next == Then::WindowGoes) {
            // The held read ends, the copy stops and the window goes at once.
            held_->Open();
            // The spy, the tree and the copies reference all belong to this window, so the case
            // ends here without using them again.
            w.reset();
            EXPECT_TRUE(QDir(temp_.path() + QStringLiteral("/KestrinPhotoTmp")).entryList(QDir::Files).isEmpty());
            continue;
        }
        held_->Open();
        // Only a second movie leaves something to answer; the first movie's copy is given up in
        // each case.
        const uint64_t want = c.Next == Then::OtherMovie ? 1 : 0;
        // Both are needed: the thread may have ended while its answer is still on the way to the
        // window.
        ASSERT_TRUE(QTest::qWaitFor([&] { return copies.isFinished() && !w->Preview().MediaCopyPending(); }, 20000));
        QTest::qWait(50);  // any queued answer has come
        EXPECT_EQ(copies.Answered(), want);
        ASSERT_EQ(uint64_t(chosen.count()), want);
        if (want) {
            // Compared with the bytes at sector 1000, which shows that the answer is the second
            // movie's and not a late one for the first at sector 8.
            EXPECT_EQ(ReadAll(chosen.at(0).at(0).toString()), Bytes(1000, 150000));
            // Only the second movie's copy is left, and it goes with the view.
            EXPECT_EQ(QDir(temp_.path() + QStringLiteral("/KestrinPhotoTmp")).entryList(QDir::Files).size(), 1);
            Select(*w, nullptr);
        } else {
            EXPECT_FALSE(w->MovieView());
        }
        EXPECT_TRUE(QDir(temp_.path() + QStringLiteral("/KestrinPhotoTmp")).entryList(QDir::Files).isEmpty());
    }

    // An answer already sent, waiting in the window's queue, when the
    // selection moves on: the window drops it and its file.
    held_ = std::make_shared<HeldSource>(disk_);
    // Opened at once: here the copy is meant to finish, and only its delivery is held back.
    held_->Open();
    scanned_.Handle = held_;
    ScanResults w;
    w.SetDriveRecord(&scanned_);
    CarvedTree tree(w);
    QTreeWidgetItem* clip = Row(w, tree, QStringLiteral("late.mp4"), 16, 100000);
    QSignalSpy chosen(&w.Preview(), &ResultsPreview::movieChosen);
    w.Preview().ShowPartialNote = false;
    Select(w, clip);
    // No event loop meanwhile: the answer stays queued.
    for (int i = 0; i < 2000 && w.Preview().MediaCopyThread().Answered() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Up to 2000 sleeps of 5 ms allow ten seconds. Sleeping, unlike qWait, delivers no events, so
    // the thread has answered while the window knows nothing of it yet.
    ASSERT_EQ(w.Preview().MediaCopyThread().Answered(), 1u);
    EXPECT_EQ(QDir(temp_.path() + QStringLiteral("/KestrinPhotoTmp")).entryList(QDir::Files).size(), 1);
    Select(w, nullptr);
    // Now the queued answer is delivered, after the selection has gone; the window must neither
    // announce the movie nor keep its file.
    QTest::qWait(50);
    EXPECT_EQ(chosen.count(), 0);
    EXPECT_FALSE(w.MovieView());
    EXPECT_TRUE(QDir(temp_.path() + QStringLiteral("/KestrinPhotoTmp")).entryList(QDir::Files).isEmpty());
}
