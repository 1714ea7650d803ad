// The volume scan on volumes made by real tools: an HFS+ volume written by
// xorriso inside an Apple partition map, HFS volumes made by hformat and
// hcopy (one file removed with hdel), and a FAT volume that is no HFS volume.
// What is found is compared with the JPEGs the fixture scripts wrote.
#include "HfsTestUtil.h"
#include "carving/headers/HeaderFile.h"
#include "carving/headers/HeaderRecord.h"
#include "core/ScanTotals.h"
#include "devices/DriveList.h"
#include "devices/GetVolume.h"
#include "fs/hfs/QThreadScanVolume.h"
#include "platform/Source.h"
#include "platform/SourceHandle.h"
#include "store/FoundItemStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <set>

using namespace hfstest;

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool Have(const char* tool) { return !QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(); }

// Runs a program to its end; its standard error on failure.
bool RunTool(const QString& program, const QStringList& args, QString* error = nullptr)
{
    QProcess p;
    p.start(program, args);
    const bool ok = p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok && error) *error = QString::fromLocal8Bit(p.readAllStandardError());
    return ok;
}

// The volumes the partition-map readers find in an image.
std::vector<DriveRecord> VolumesOf(const QString& image)
{
    std::vector<DriveRecord> out;
    std::shared_ptr<Source> src = SourceCache::Instance().Get(image.toStdString());
    if (!src) return out;
    FreeDriveList();
    DriveRecord* disk = NewDriveRecord();
    disk->Kind = kKindDrive;
    disk->SetDevicePath(image);
    disk->SizeBytes = src->Size();
    disk->SectorSize = 512;
    AppendDriveRecord(disk);
    GetVol vol;
    vol.ReadPartitionMaps(disk);
    for (DriveRecord* r = CurrentDrives()->Head(); r; r = r->Next)
        if (r->IsVolume() && !r->IsHidden) out.push_back(*r);
    for (DriveRecord& r : out) r.Next = nullptr;
    FreeDriveList();
    return out;
}

// A found file: its name, start sector and size.
struct Found {
    QString Name;
    uint64_t Start = 0;
    uint64_t Size = 0;
    int64_t Id = 0;
};

std::vector<Found> JpegFiles(const FoundItemStore& store)
{
    std::vector<Found> out;
    for (FoundFileInfo* folder : store.Children(PhotosFolderId))
        if (folder->Name == QLatin1String("JPEG"))
            for (FoundFileInfo* f : store.Children(folder->Id)) out.push_back({f->Name, f->Start, f->Size, f->Id});
    return out;
}

// A carved JPEG without a name of its own is named by its first sector.
QString JpegName(uint64_t sector) { return QStringLiteral("%1.JPEG").arg(sector); }

// Every JPEG of dir found whole: some found file starts where its bytes lie
// and has its exact length and the name "<sector>.JPEG". Returns the names of
// those not found.
QStringList Missing(const QString& image, const QString& dir, const std::vector<Found>& found)
{
    const QByteArray disk = ReadAll(image);
    QStringList missing;
    for (const QString& name : QDir(dir).entryList({QStringLiteral("*.jpg")}, QDir::Files)) {
        const QByteArray jpeg = ReadAll(QDir(dir).filePath(name));
        bool ok = false;
        for (const Found& f : found)
            if (f.Size == uint64_t(jpeg.size()) && disk.mid(qsizetype(f.Start * 512), jpeg.size()) == jpeg)
                ok = f.Name == JpegName(f.Start);
        if (!ok) missing << name;
    }
    return missing;
}

class HfsToolImagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        thread_.SetTotals(&totals_);
        ASSERT_GT(LoadHeaderFile(QStringLiteral(KV_DEFAULT_HEADER_FILE)).Loaded, 0);
        store_.ResetForNewScan();
        thread_.SetStore(&store_);
        events_.Attach(thread_);
    }
    void TearDown() override
    {
        FreeHeaderLists();
        SourceCache::Instance().Clear();
    }
    void Scan(const DriveRecord& d)
    {
        {
            std::lock_guard<std::mutex> lock(events_.Mutex);
            events_.Names.clear();
            events_.Log.clear();
        }
        SourceCache::Instance().Clear();
        thread_.VolumeScanRequested = true;
        thread_.Start(d);
        ASSERT_TRUE(thread_.wait(120000));
    }
    // The xorriso image and its JPEGs; empty when the tools are missing.
    QString MakeHfsPlus()
    {
        const QString img = dir_.filePath(QStringLiteral("hfsplus.iso"));
        QString err;
        if (!RunTool(QStringLiteral(KV_MAKE_HFSPLUS), {img, jpegDir()}, &err)) {
            ADD_FAILURE() << "make_hfsplus.sh failed: " << err.toStdString();
            return {};
        }
        return img;
    }
    QString jpegDir() const { return dir_.filePath(QStringLiteral("jpeg")); }

    QTemporaryDir dir_;
    FoundItemStore store_;
    ScanTotals totals_;
    QThreadScanVolume thread_;
    Events events_;
};

}  // namespace

TEST_F(HfsToolImagesTest, XorrisoHfsPlusVolumeGivesEveryJpeg)
{
    if (!Have("xorriso") || !Have("convert")) GTEST_SKIP() << "xorriso or ImageMagick missing";
    const QString img = MakeHfsPlus();
    ASSERT_FALSE(img.isEmpty());

    // The HFS+ volume is found through the Apple partition map.
    std::optional<DriveRecord> volume;
    for (const DriveRecord& r : VolumesOf(img))
        if (r.GetFsTag() == QLatin1String("HFS+")) volume = r;
    ASSERT_TRUE(volume) << "no HFS+ volume in the partition map";
    EXPECT_EQ(volume->FileSystemType, kFsOther);  // byte 0: the HFS+ path
    EXPECT_GT(volume->StartSector, 0u);
    const QByteArray disk = ReadAll(img);
    const qsizetype volumeByte = qsizetype(volume->StartSector * 512);

    struct Case {
        const char* What;
        qsizetype Zero;  // bytes from the volume start zeroed first; -1 none
        bool CatalogHeaderValid;
    };
    // xorriso writes 2,048-byte allocation blocks (4 sectors) and a catalog
    // of 4,096-byte nodes starting at block 1.
    const std::vector<Case> cases = {
        {"as written", -1, true},
        {"sector 2 zeroed: the alternate header", 2 * 512, true},
        {"first sector of catalog node 0 zeroed: the node-size estimate", 2048, false},
    };
    size_t itemsFirst = 0, childrenFirst = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        QByteArray bytes = disk;
        if (c.Zero >= 0) bytes.replace(volumeByte + c.Zero, 512, QByteArray(512, '\0'));
        const QString path = dir_.filePath(QStringLiteral("case.iso"));
        ASSERT_TRUE(WriteFile(path, bytes));
        DriveRecord d = *volume;
        d.SetDevicePath(path);
        // The record now names the rewritten file: the handle must be that
        // file's, not the one the partition map was read from.
        SourceCache::Instance().Clear();
        d.Handle = OpenSourceHandle(path.toStdString());
        Scan(d);

        EXPECT_TRUE(thread_.Volume().IsPlus);
        EXPECT_EQ(thread_.Volume().BlockSize, 2048u);
        EXPECT_EQ(thread_.SectorsPerBlock(), 4u);
        EXPECT_EQ(thread_.CatalogTreeWasValid(), c.CatalogHeaderValid);
        EXPECT_EQ(thread_.CatalogNodeSize(), 4096u);
        EXPECT_EQ(events_.Names, (QStringList{"NoData?", "Complete"}));
        EXPECT_TRUE(events_.Log.contains(QStringLiteral("|Process Completed|t")));

        const std::vector<Found> jpegs = JpegFiles(store_);
        EXPECT_EQ(jpegs.size(), 20u);
        EXPECT_EQ(Missing(path, jpegDir(), jpegs), QStringList());
        // Files take ids of the carved range, never a folder's.
        std::set<int64_t> folderIds;
        for (FoundFileInfo* f : store_.Children(PhotosFolderId)) folderIds.insert(f->Id);
        for (const Found& f : jpegs) {
            EXPECT_EQ(f.Id, kCarvedFileIdBase + int64_t(f.Start));
            EXPECT_EQ(folderIds.count(f.Id), 0u);
        }
        // Each scan starts from an empty store: the same volume gives the same count.
        if (!itemsFirst) {
            itemsFirst = size_t(store_.ItemCount());
            childrenFirst = size_t(store_.ChildEntryCount());
        }
        EXPECT_EQ(size_t(store_.ItemCount()), itemsFirst);
        EXPECT_EQ(size_t(store_.ChildEntryCount()), childrenFirst);
    }

    // A volume where nothing is found leaves nothing of the scans before.
    const QString empty = dir_.filePath(QStringLiteral("zero.img"));
    ASSERT_TRUE(WriteFile(empty, QByteArray(1 << 20, '\0')));
    Scan(Volume(empty, 0, 2048));
    EXPECT_TRUE(events_.Log.contains(QStringLiteral("|Nothing is found |")));
    EXPECT_FALSE(store_.HasRoot());
    EXPECT_EQ(store_.ItemCount(), 0);
    EXPECT_EQ(store_.ChildEntryCount(), 0);
    EXPECT_TRUE(store_.ItemIds().isEmpty());
    EXPECT_TRUE(store_.Children(PhotosFolderId).isEmpty());
}

TEST_F(HfsToolImagesTest, HformatVolumeGivesCopiedAndDeletedJpegs)
{
    if (!Have("hformat") || !Have("convert")) GTEST_SKIP() << "hfsutils or ImageMagick missing";
    ASSERT_TRUE(QDir().mkpath(jpegDir()));
    const QString kept = QDir(jpegDir()).filePath(QStringLiteral("kept.jpg"));
    const QString gone = QDir(jpegDir()).filePath(QStringLiteral("gone.jpg"));
    ASSERT_TRUE(RunTool(QStringLiteral("convert"), {"-size", "300x200", "plasma:fractal", "-seed", "3", kept}));
    ASSERT_TRUE(RunTool(QStringLiteral("convert"), {"-size", "420x260", "plasma:fractal", "-seed", "4", gone}));
    const QString img = dir_.filePath(QStringLiteral("hfs.img"));
    QString err;
    ASSERT_TRUE(RunTool(QStringLiteral(KV_MAKE_HFS), {img, "16", kept, gone, "--delete", "gone.jpg"}, &err))
        << err.toStdString();

    Scan(Volume(img, kFsHfs, 16 * 2048));

    EXPECT_FALSE(thread_.Volume().IsPlus);
    const std::vector<Found> jpegs = JpegFiles(store_);
    ASSERT_EQ(jpegs.size(), 2u);
    // Both whole, the removed one too, named by their sector.
    EXPECT_EQ(Missing(img, jpegDir(), jpegs), QStringList());
    EXPECT_EQ(events_.Names, (QStringList{"NoData?", "Complete"}));
    ASSERT_GE(events_.Log.size(), 3);
    EXPECT_EQ(events_.Log[1], QStringLiteral("Searching File Formats|Process Started|t"));
    EXPECT_EQ(events_.Log.last(), QStringLiteral("|Process Completed|t"));
}

TEST_F(HfsToolImagesTest, HformatVolumeGivesGifAndMp3sAsWritten)
{
    // Small allocation blocks put the files back to back, with only the zero
    // slack of each one's last block between them: a GIF, then two MP3s with
    // ID3v2 tags. Each comes out at the length written, not running on into
    // the slack or the next file.
    if (!Have("hformat") || !Have("convert") || !Have("ffmpeg"))
        GTEST_SKIP() << "hfsutils, ImageMagick or ffmpeg missing";
    const QDir media(dir_.filePath(QStringLiteral("media")));
    ASSERT_TRUE(QDir().mkpath(media.path()));
    const QString gif = media.filePath(QStringLiteral("a.gif"));
    ASSERT_TRUE(
        RunTool(QStringLiteral("convert"), {"-size", "160x120", "-seed", "5", "plasma:fractal", "-colors", "32", gif}));
    QStringList written{gif};
    for (const char* tone : {"440", "660"}) {
        const QString mp3 = media.filePath(QStringLiteral("%1.mp3").arg(QLatin1String(tone)));
        ASSERT_TRUE(RunTool(
            QStringLiteral("ffmpeg"),
            {"-y", "-f", "lavfi", "-i", QStringLiteral("sine=frequency=%1:duration=3").arg(QLatin1String(tone)), "-c:a",
             "libmp3lame", "-b:a", "128k", "-id3v2_version", "3", "-metadata", "title=Tone", "-bitexact", mp3}));
        written << mp3;
    }
    const QString img = dir_.filePath(QStringLiteral("media.img"));
    QString err;
    ASSERT_TRUE(RunTool(QStringLiteral(KV_MAKE_HFS), QStringList{img, "4"} + written, &err)) << err.toStdString();

    Scan(Volume(img, kFsHfs, 4 * 2048));

    std::map<uint64_t, uint64_t> sizeAt;  // start sector -> size of what was found there
    for (int64_t category : {PhotosFolderId, AudioFolderId})
        for (FoundFileInfo* folder : store_.Children(category))
            for (FoundFileInfo* f : store_.Children(folder->Id)) sizeAt[f->Start] = f->Size;
    const QByteArray disk = ReadAll(img);
    for (const QString& path : written) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray bytes = ReadAll(path);
        const qsizetype at = disk.indexOf(bytes.left(4096));
        ASSERT_GE(at, 0);
        ASSERT_EQ(at % 512, 0);
        ASSERT_TRUE(sizeAt.count(uint64_t(at) / 512)) << "not found";
        EXPECT_EQ(sizeAt[uint64_t(at) / 512], uint64_t(bytes.size()));
    }
    EXPECT_EQ(sizeAt.size(), written.size());
}

TEST_F(HfsToolImagesTest, FatVolumeIsNothingFound)
{
    if (!Have("mkfs.vfat")) GTEST_SKIP() << "dosfstools missing";
    const QString img = dir_.filePath(QStringLiteral("fat.img"));
    ASSERT_TRUE(WriteFile(img, QByteArray(8 << 20, '\0')));
    ASSERT_TRUE(RunTool(QStringLiteral("mkfs.vfat"), {img}));
    // By either path: no "H+"/"HX" header (nor an alternate), no "BD" block.
    for (uint8_t fsByte : {uint8_t(kFsOther), uint8_t(kFsHfs)}) {
        Scan(Volume(img, fsByte, 8 * 2048));
        EXPECT_EQ(events_.Log.value(2), QStringLiteral("|Nothing is found |")) << int(fsByte);
        EXPECT_EQ(events_.Log.last(), QStringLiteral("|Process Completed|t"));
        EXPECT_EQ(events_.Names, (QStringList{"NoData?", "Complete"}));
        EXPECT_FALSE(store_.HasRoot());
    }
}

namespace {

// A source that counts the cache advice it is given and notes how far it was read.
class AdviceSpy : public Source {
public:
    explicit AdviceSpy(std::vector<uint8_t> bytes) : inner_(std::move(bytes)) {}
    int64_t ReadAt(uint64_t off, void* buf, size_t len) override
    {
        MaxReadEnd = std::max<uint64_t>(MaxReadEnd, off + len);
        return inner_.ReadAt(off, buf, len);
    }
    uint64_t Size() const override { return inner_.Size(); }
    bool AdviseDontNeed(uint64_t offset, uint64_t length) override
    {
        Calls.push_back({offset, length});
        return true;
    }
    std::vector<std::pair<uint64_t, uint64_t>> Calls;
    std::atomic<uint64_t> MaxReadEnd{0};

private:
    MemorySource inner_;
};

}  // namespace

TEST_F(HfsToolImagesTest, CacheIsDroppedEveryIntervalOfFiles)
{
    // A fixed-size user format planted in 5 blocks of a hand-made volume that
    // begins at sector 64 of its source.
    HeaderRecord r;
    SetHeaderTexts(r, "Test Files", "KVT");
    const std::string sig = "KVTST001";
    SetSignature(r, 0, std::vector<uint8_t>(sig.begin(), sig.end()));
    r.FormatId = kFirstUserFormatId;
    r.FixedSize = 4;
    r.ExactSize = 0;
    r.Group = 6;
    r.IsEnabled = 1;
    ASSERT_EQ(LoadHeaderRecords({r}).Loaded, 1);
    QByteArray v = PlusVolume(64 * 4096);
    for (qsizetype b = 20; b < 25; ++b) v.replace(b * 4096, qsizetype(sig.size()), QByteArray::fromStdString(sig));
    const QByteArray image = QByteArray(64 * 512, '\0') + v;
    auto spy = std::make_shared<AdviceSpy>(std::vector<uint8_t>(image.begin(), image.end()));
    const QString path = QStringLiteral("/nonexistent/advice-spy");
    thread_.CacheDropInterval = 2;
    DriveRecord d = Volume(path, 0, uint64_t(v.size()) / 512);
    d.StartSector = 64;
    {
        std::lock_guard<std::mutex> lock(events_.Mutex);
        events_.Names.clear();
    }
    SourceCache::Instance().Clear();
    SourceCache::Instance().Register(path.toStdString(), spy);
    thread_.VolumeScanRequested = true;
    thread_.Start(d);
    ASSERT_TRUE(thread_.wait(60000));
    EXPECT_EQ(totals_.FoundFiles, 5u);
    // After the 2nd and the 4th file; the volume's own bytes only.
    ASSERT_EQ(spy->Calls.size(), 2u);
    EXPECT_EQ(spy->Calls[0], (std::pair<uint64_t, uint64_t>{64 * 512, uint64_t(v.size())}));
    EXPECT_EQ(thread_.CacheDrops(), 2u);

    // The real source asks the kernel; a regular file accepts the advice.
    const QString file = dir_.filePath(QStringLiteral("plain.img"));
    ASSERT_TRUE(WriteFile(file, image));
    std::unique_ptr<FileSource> fs = FileSource::Open(file.toStdString());
    ASSERT_TRUE(fs);
    EXPECT_TRUE(fs->AdviseDontNeed(0, 0));
    EXPECT_TRUE(fs->AdviseDontNeed(uint64_t(1) << 62, uint64_t(1) << 63));  // no overflow
}

TEST_F(HfsToolImagesTest, CarvingStaysInsideTheVolume)
{
    // Files in the last blocks of a volume that the source continues past:
    // a JPEG whose bytes run on, and a format of a fixed 64 KiB. Neither the
    // scan nor the format parsers read past the volume, and no found file
    // ends beyond it.
    if (!Have("convert")) GTEST_SKIP() << "ImageMagick missing";
    const QString jpg = dir_.filePath(QStringLiteral("long.jpg"));
    ASSERT_TRUE(RunTool(QStringLiteral("convert"), {"-size", "400x300", "plasma:fractal", "-seed", "9", jpg}));
    const QByteArray jpeg = ReadAll(jpg);
    ASSERT_GT(jpeg.size(), 3 * 4096);
    HeaderRecord r;
    SetHeaderTexts(r, "Test Files", "KVT");
    const std::string sig = "KVTST001";
    SetSignature(r, 0, std::vector<uint8_t>(sig.begin(), sig.end()));
    r.FormatId = kFirstUserFormatId;
    r.FixedSize = 64;
    r.ExactSize = 0;
    r.Group = 6;
    r.IsEnabled = 1;
    const int before = ActiveHeaderRecordCount();
    AppendHeaderRecord(r);
    ASSERT_EQ(ActiveHeaderRecordCount(), before + 1);

    struct Case {
        const char* What;
        qsizetype Block;
        QByteArray Bytes;
    };
    const QByteArray kvt = QByteArray::fromStdString(sig);
    for (const Case& c : {Case{"JPEG", 61, jpeg}, Case{"fixed size", 63, kvt}}) {
        SCOPED_TRACE(c.What);
        const QByteArray v = PlusVolume(64 * 4096);
        QByteArray image = v + QByteArray(32 * 4096, '\0');
        image.replace(c.Block * 4096, c.Bytes.size(), c.Bytes);
        image.replace(1024, 512, v.mid(1024, 512));
        auto spy = std::make_shared<AdviceSpy>(std::vector<uint8_t>(image.begin(), image.end()));
        const QString path = QStringLiteral("/nonexistent/edge");
        SourceCache::Instance().Clear();
        SourceCache::Instance().Register(path.toStdString(), spy);
        thread_.VolumeScanRequested = true;
        thread_.Start(Volume(path, 0, uint64_t(v.size()) / 512));
        ASSERT_TRUE(thread_.wait(60000));
        EXPECT_LE(spy->MaxReadEnd.load(), uint64_t(v.size()));
        uint64_t files = 0;
        for (FoundFileInfo* folder : store_.Children(PhotosFolderId))
            for (FoundFileInfo* f : store_.Children(folder->Id)) {
                ++files;
                EXPECT_LE(f->Start * 512 + f->Size, uint64_t(v.size())) << folder->Name.toString().toStdString();
            }
        if (c.Block == 63) {
            ASSERT_EQ(files, 1u);
            const FoundFileInfo* f = store_.Children(store_.Children(PhotosFolderId).value(0)->Id).value(0);
            EXPECT_EQ(f->Size, 4096u);
            // A format whose parser names nothing: the file is named by its sector.
            EXPECT_EQ(f->Name, QStringLiteral("504.KVT"));
        }
    }
}
