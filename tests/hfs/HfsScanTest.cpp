// The volume scan thread on real HFS volumes made by hformat and on a
// hand-made HFS+ volume: structures found and checked, files carved block by
// block into the found-item store, damaged headers refused, stops honoured.
#include "HfsTestUtil.h"
#include "carving/StoreCarveSink.h"
#include "carving/headers/HeaderFile.h"
#include "carving/headers/HeaderRecord.h"
#include "core/HeaderLists.h"
#include "core/ScanContext.h"
#include "core/ScanTotals.h"
#include "core/StopToken.h"
#include "fs/common/FsScanThread.h"
#include "fs/hfs/HfsReader.h"
#include "fs/hfs/QThreadScanVolume.h"
#include "platform/Source.h"
#include "platform/SourceHandle.h"
#include "store/FoundItemStore.h"

#include <QFile>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <set>

using namespace hfstest;

namespace {

// The record as the drive list hands it on: with its source open.
DriveRecord Opened(DriveRecord d)
{
    // The argument is a copy, so the handle is set on the returned record and the caller's own
    // stays as it was.
    d.Handle = OpenSourceHandle(d.GetDevicePath().toStdString());
    return d;
}

// Has ImageMagick's convert draw a picture, in the format that the name's extension asks for. The
// file stays in dir, where MakeHfs can pick it up, and its bytes are returned. The result is empty
// if convert is absent, fails or needs more than ten minutes, so callers check it first.
QByteArray Picture(const QTemporaryDir& dir, const QString& name, const QString& size)
{
    const QString path = dir.filePath(name);
    QProcess p;
    p.start(QStringLiteral("convert"), {QStringLiteral("-size"), size, QStringLiteral("plasma:fractal"),
                                        QStringLiteral("-seed"), QStringLiteral("7"), path});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) return {};
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class HfsScanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // The signature lists are global: they are loaded anew for each test and freed in
        // TearDown, so a test may load records of its own.
        ASSERT_GT(LoadHeaderFile(QStringLiteral(KV_DEFAULT_HEADER_FILE)).Loaded, 0);
        store_.ResetForNewScan();
    }
    void TearDown() override
    {
        FreeHeaderLists();
        SourceCache::Instance().Clear();
    }
    // Runs a scan to its end on the thread.
    void Scan(QThreadScanVolume& t, const DriveRecord& d, Events* ev = nullptr)
    {
        t.SetSink(&sink_);
        t.SetTotals(&totals_);
        // Attached before Start, so that no signal of the run is missed.
        if (ev) ev->Attach(t);
        // Has to be set before Start, since a run without the request ends without scanning. The
        // scan clears it at its end, as checked below, so each further scan needs it set again.
        t.VolumeScanRequested = true;
        t.Start(d);
        ASSERT_TRUE(t.wait(120000));
        EXPECT_FALSE(t.VolumeScanRequested);
    }
    // An HFS image made by hformat holding the given files; its path.
    QString MakeHfs(const QStringList& files, int mib = 40)
    {
        // The name is fixed, so a second call in one test would write over the first image.
        const QString img = dir_.filePath(QStringLiteral("hfs.img"));
        QProcess p;
        p.start(QStringLiteral(KV_MAKE_HFS), QStringList{img, QString::number(mib)} + files);
        if (!p.waitForFinished(600000) || p.exitCode() != 0) {
            // A fatal ASSERT needs a function that returns void. This one records the failure and
            // returns an empty path, which the caller has to check.
            ADD_FAILURE() << "make_hfs.sh failed: " << p.readAllStandardError().toStdString();
            return {};
        }
        return img;
    }
    QTemporaryDir dir_;
    FoundItemStore store_;
    ScanTotals totals_;
    // Built on store_, so it has to be declared after it: members are constructed in this order
    // and destroyed in reverse.
    StoreCarveSink sink_{store_};
};

}  // namespace

TEST_F(HfsScanTest, HformatVolumeIsCheckedAndCarvedByAllocationBlock)
{
    ASSERT_FALSE(Picture(dir_, QStringLiteral("a.jpg"), QStringLiteral("320x200")).isEmpty());
    ASSERT_FALSE(Picture(dir_, QStringLiteral("b.png"), QStringLiteral("64x48")).isEmpty());
    ASSERT_FALSE(Picture(dir_, QStringLiteral("c.jpg"), QStringLiteral("200x100")).isEmpty());
    const QString img = MakeHfs({dir_.filePath(QStringLiteral("a.jpg")), dir_.filePath(QStringLiteral("b.png")),
                                 dir_.filePath(QStringLiteral("c.jpg"))});
    ASSERT_FALSE(img.isEmpty());
    QThreadScanVolume t;
    Events ev;
    // The 1 stands for HFS, where the HFS+ tests pass 0. The length is in sectors of 512 bytes: 40
    // MiB * 2048 = 81920.
    Scan(t, Volume(img, 1, 40 * 2048), &ev);

    // 40 MiB makes hformat pick 1,024-byte blocks that start at an odd sector.
    EXPECT_FALSE(t.Volume().IsPlus);
    EXPECT_EQ(t.SectorsPerBlock(), 2u);
    EXPECT_EQ(t.Volume().FirstBlockSector % 2, 1u);
    // A fresh volume's extents tree is empty (root 0): it fails its check
    // and gets no overflow lookup, which it does not need.
    EXPECT_EQ(t.ExtentsTreeHeader().RecordCount, 3u);
    EXPECT_EQ(t.ExtentsTreeHeader().RootNode, 0u);
    EXPECT_FALSE(t.ExtentsTreeWasValid());
    EXPECT_TRUE(t.CatalogTreeWasValid());
    EXPECT_EQ(t.CatalogNodeSize(), 512u);
    ASSERT_FALSE(t.CatalogExtents().empty());
    EXPECT_EQ(t.SectorsPerBlock(), 2u);

    const auto found = PhotoFiles(store_);
    // at() throws if the type was not found at all, which gtest reports as a failure of this test.
    EXPECT_EQ(found.at(QStringLiteral("JPEG")).size(), 2u);
    EXPECT_EQ(found.at(QStringLiteral("PNG")).size(), 1u);
    // Starts are measured from the first allocation block, not from sector 0. That block begins at
    // an odd sector and blocks are 2 sectors long, so each file starts at an odd sector; a carve
    // that stepped by 2 from sector 0 would miss them all.
    for (const auto& [name, starts] : found)
        for (uint64_t s : starts) EXPECT_EQ((s - t.Volume().FirstBlockSector) % 2, 0u) << name.toStdString();
    EXPECT_EQ(ev.Names, (QStringList{"NoData?", "Complete"}));
    // The static call reads the block size from the drive record without a scan and has to agree
    // with what the scan found.
    EXPECT_EQ(t.SectorsPerBlock(), QThreadScanVolume::GetSectorsPerBlock(Opened(Volume(img, 1, 40 * 2048))));
}

// A WAV's first fragment, its RIFF size covering the blocks after it, then a
// whole JPEG in the next blocks: the block carve keeps the WAV up to the JPEG
// (partial) and the JPEG whole, as a raw carve does.
TEST_F(HfsScanTest, AWavFragmentHidesNoPictureInTheBlocksAfterIt)
{
    const QByteArray jpeg = Picture(dir_, QStringLiteral("b.jpg"), QStringLiteral("320x200"));
    ASSERT_FALSE(jpeg.isEmpty());
    const QString wav = dir_.filePath(QStringLiteral("tone.wav"));
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                       "sine=frequency=440:duration=1", "-ar", "22050", "-c:a", "pcm_s16le", wav});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) GTEST_SKIP() << "ffmpeg could not make a WAV";
    QFile whole(wav);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    // One second at 22050 samples of two bytes is 44100 bytes, and the RIFF size still claims
    // them, while just 22 * 512 = 11264 bytes go onto the volume.
    const QByteArray fragment = whole.readAll().left(22 * 512);  // eleven 1,024-byte blocks
    ASSERT_TRUE(WriteFile(dir_.filePath(QStringLiteral("a.wav")), fragment));
    // The order matters: the JPEG has to land in the blocks right after the WAV fragment, inside
    // the range that the RIFF size claims.
    const QString img = MakeHfs({dir_.filePath(QStringLiteral("a.wav")), dir_.filePath(QStringLiteral("b.jpg"))});
    ASSERT_FALSE(img.isEmpty());
    QThreadScanVolume t;
    Scan(t, Volume(img, 1, 40 * 2048));

    const auto photos = PhotoFiles(store_);
    ASSERT_EQ(photos.count(QStringLiteral("JPEG")), 1u);
    ASSERT_EQ(photos.at(QStringLiteral("JPEG")).size(), 1u);
    const uint64_t jpegStart = *photos.at(QStringLiteral("JPEG")).begin();
    std::vector<FoundFileInfo*> wavs;
    // Files lie two levels down: the audio folder holds type folders, and these hold the files.
    for (FoundFileInfo* folder : store_.Children(AudioFolderId))
        for (FoundFileInfo* file : store_.Children(folder->Id)) wavs.push_back(file);
    ASSERT_EQ(wavs.size(), 1u);
    // 22 sectors are the eleven blocks of the fragment, so the JPEG follows it directly. The WAV
    // has to end there, at 11264 bytes, and not at the length in its own header.
    EXPECT_EQ(jpegStart - wavs[0]->Start, 22u);
    EXPECT_EQ(wavs[0]->Size, uint64_t(fragment.size()));
    for (FoundFileInfo* folder : store_.Children(PhotosFolderId))
        for (FoundFileInfo* file : store_.Children(folder->Id)) EXPECT_EQ(file->Size, uint64_t(jpeg.size()));
}

TEST_F(HfsScanTest, DamagedHeadersAreRefused)
{
    const QString img = MakeHfs({}, 8);
    ASSERT_FALSE(img.isEmpty());
    QFile f(img);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray good = f.readAll();
    f.close();
    struct Case {
        const char* What;
        qsizetype Offset;
        QByteArray Bytes;
    };
    // The volume header starts at byte 1024, with the signature in its first two bytes and the
    // block size in the four bytes at 20. Each case zeroes one of them in a fresh copy of the good
    // image.
    const std::vector<Case> cases = {
        {"no signature", 1024, QByteArray(2, '\0')},
        {"block size 0", 1024 + 20, QByteArray(4, '\0')},
    };
    for (const Case& c : cases) {
        QByteArray bad = good;
        bad.replace(c.Offset, c.Bytes.size(), c.Bytes);
        const QString path = dir_.filePath(QStringLiteral("bad.img"));
        ASSERT_TRUE(WriteFile(path, bad));
        // The path now holds other bytes, so a source cached for it in the case before must not be
        // used again.
        SourceCache::Instance().Clear();
        QThreadScanVolume t;
        Events ev;
        Scan(t, Volume(path, 1, 8 * 2048), &ev);
        // A refused volume is no abort: the log says that nothing was found, the run reports its
        // normal end, and the store does not even get a root.
        EXPECT_TRUE(ev.Log.contains(QStringLiteral("|Nothing is found |"))) << c.What;
        EXPECT_EQ(ev.Names, (QStringList{"NoData?", "Complete"})) << c.What;
        EXPECT_FALSE(store_.HasRoot()) << c.What;
        // With no usable header the static call falls back to 8 sectors, 4096 bytes.
        EXPECT_EQ(QThreadScanVolume::GetSectorsPerBlock(Opened(Volume(path, 1, 8 * 2048))), 8u);
    }
}

TEST_F(HfsScanTest, PlusVolumeFromTheAlternateHeaderAndByBlock)
{
    const QByteArray jpeg = Picture(dir_, QStringLiteral("a.jpg"), QStringLiteral("160x120"));
    const QByteArray png = Picture(dir_, QStringLiteral("b.png"), QStringLiteral("32x32"));
    ASSERT_FALSE(jpeg.isEmpty());
    ASSERT_FALSE(png.isEmpty());
    QByteArray v = PlusVolume(4 << 20);
    // Replacing as many bytes as are put in keeps the image's length. Block 10 is sector 10 * 8 =
    // 80, the start expected below. The JPEG has ten blocks, 40960 bytes, before the PNG is
    // written at block 20.
    v.replace(10 * 4096, jpeg.size(), jpeg);
    v.replace(20 * 4096, png.size(), png);
    v.replace(30 * 4096 + 512, jpeg.size(), jpeg);  // inside a block: not looked at

    struct Case {
        const char* What;
        bool DamagePrimary;
    };
    for (const Case c : {Case{"primary", false}, Case{"alternate", true}}) {
        QByteArray img = v;
        // Wipes the header at byte 1024 and leaves the copy near the end of the volume, from which
        // the scan has to get the same results.
        if (c.DamagePrimary) img.replace(1024, 512, QByteArray(512, '\0'));
        const QString path = dir_.filePath(QStringLiteral("plus.img"));
        ASSERT_TRUE(WriteFile(path, img));
        SourceCache::Instance().Clear();
        // Store and sink are both emptied, or the files of the first case would still be there to
        // satisfy the second.
        store_.FreeAllItems();
        store_.ResetForNewScan();
        sink_.Reset();
        QThreadScanVolume t;
        Scan(t, Volume(path, 0, uint64_t(img.size()) / 512));
        EXPECT_TRUE(t.Volume().IsPlus) << c.What;
        EXPECT_EQ(t.SectorsPerBlock(), 8u);
        EXPECT_TRUE(t.CatalogTreeWasValid());
        EXPECT_EQ(t.CatalogNodeSize(), 4096u);
        const auto found = PhotoFiles(store_);
        // The whole set is compared, so a hit on the copy that lies 512 bytes into block 30 would
        // show up as an extra start.
        EXPECT_EQ(found.at(QStringLiteral("JPEG")), (std::set<uint64_t>{10 * 8})) << c.What;
        EXPECT_EQ(found.at(QStringLiteral("PNG")), (std::set<uint64_t>{20 * 8})) << c.What;
    }
}

TEST_F(HfsScanTest, BadCatalogHeaderFallsBackToTheNodeSizeEstimate)
{
    PlusLayout l;
    // Eight blocks of 4096 bytes hold four nodes of 8192, which gives the estimate several node
    // ends to go by.
    l.CatalogBlocks = 8;
    l.NodeSize = 8192;
    QByteArray v = PlusVolume(1 << 20, l);
    // A zeroed catalog header node; node ends every 16 sectors remain.
    const qsizetype cat = qsizetype(l.CatalogStart) * l.BlockSize;
    v.replace(cat, 8192, QByteArray(8192, '\0'));
    // The last two bytes of a node give the offset of its first record, 14, right behind the node
    // descriptor. Four ends are marked, at 8192, 16384, 24576 and 32768 bytes into the catalog.
    // The first lies in the zeroed node, which thus has an end mark but still no header.
    for (qsizetype end = cat + 8192; end <= cat + 8 * 4096; end += 8192) Be16(v, end - 2, 14);
    const QString path = dir_.filePath(QStringLiteral("est.img"));
    ASSERT_TRUE(WriteFile(path, v));
    QThreadScanVolume t;
    Events ev;
    Scan(t, Volume(path, 0, uint64_t(v.size()) / 512), &ev);
    EXPECT_FALSE(t.CatalogTreeWasValid());
    // Nothing is left of the header that states the node size, so 8192 can be learned only from
    // the distance between the marks.
    EXPECT_EQ(t.CatalogNodeSize(), 8192u);
    EXPECT_FALSE(ev.Log.contains(QStringLiteral("|Nothing is found |")));

    // No marks at all: no node size, the volume is refused.
    for (qsizetype end = cat + 8192; end <= cat + 8 * 4096; end += 8192) Be16(v, end - 2, 0);
    ASSERT_TRUE(WriteFile(path, v));
    SourceCache::Instance().Clear();
    QThreadScanVolume t2;
    Events ev2;
    Scan(t2, Volume(path, 0, uint64_t(v.size()) / 512), &ev2);
    EXPECT_EQ(t2.CatalogNodeSize(), 0u);
    EXPECT_TRUE(ev2.Log.contains(QStringLiteral("|Nothing is found |")));
}

TEST_F(HfsScanTest, StopMidScanEndsAsAnAbort)
{
    // A 1 GiB sparse HFS+ volume: far more blocks than the scan reaches.
    const QString path = dir_.filePath(QStringLiteral("big.img"));
    const qsizetype size = qsizetype(1) << 30;
    {
        QByteArray head = PlusVolume(1 << 20);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Growing the file before writing leaves a hole that reads as zeros, so the image takes up
        // little disk space.
        ASSERT_TRUE(f.resize(size));
        ASSERT_EQ(f.write(head.left(1 << 19)), 1 << 19);
        // The small volume's header would describe 1 MiB. It is replaced by one that claims 2^30 /
        // 4096 = 262144 blocks, so that the scan has the whole file to go through.
        const QByteArray h = PlusHeader({}, uint32_t(size / 4096));
        ASSERT_TRUE(f.seek(1024));
        ASSERT_EQ(f.write(h), 512);
    }
    QThreadScanVolume t;
    Events ev;
    // The direct connection runs the lambda on the scan thread while the signal is being emitted.
    // A queued one would wait for this thread's event loop, which stands still inside wait().
    QObject::connect(
        &t, &QThreadScanVolume::DeletedScanSectorRead, &t,
        [&t](const QString&, const QString&, ulong done, const QString&, const QString&) {
            // A count above 0 means that the scan is under way, so this tests a stop in the middle
            // and not one before the start.
            if (done > 0) t.RequestStop();
        },
        Qt::DirectConnection);
    Scan(t, Volume(path, 0, uint64_t(size) / 512), &ev);
    EXPECT_TRUE(t.LastScanStopped());
    // An aborted scan sends Abort alone, without the two signals of a normal end.
    EXPECT_EQ(ev.Names, (QStringList{"Abort"}));
    EXPECT_TRUE(ev.Log.contains(QStringLiteral("|Process Aborted by User|t")));

    // A thread destroyed during a scan stops and joins.
    {
        // Nothing waits for this thread, so its destructor has to end the scan at the closing
        // brace. Qt ends the whole process when a QThread is destroyed while still running.
        QThreadScanVolume t2;
        t2.VolumeScanRequested = true;
        t2.Start(Volume(path, 0, uint64_t(size) / 512));
    }
    SUCCEED();
}

TEST_F(HfsScanTest, NoScanWithoutTheRequestAndTheLogNamesTheVolume)
{
    QThreadScanVolume t;
    Events ev;
    ev.Attach(t);
    t.VolumeScanRequested = false;
    t.Start(Volume(dir_.filePath(QStringLiteral("missing.img")), 0, 100));
    ASSERT_TRUE(t.wait(10000));
    // A run without the request still reports a normal end, and its first log line still names the
    // volume.
    EXPECT_EQ(ev.Names, (QStringList{"NoData?", "Complete"}));
    ASSERT_FALSE(ev.Log.isEmpty());
    EXPECT_EQ(ev.Log.first(), QStringLiteral("Logical Volume : Test volume Selected|Drive Size : |t"));
}

TEST_F(HfsScanTest, TypeFoldersHold2500FilesEach)
{
    // A fixed-size user format of one block, planted in 2,501 blocks.
    HeaderRecord r;
    SetHeaderTexts(r, "Test Files", "KVT");
    const std::string sig = "KVTST001";
    SetSignature(r, 0, std::vector<uint8_t>(sig.begin(), sig.end()));
    r.FormatId = kFirstUserFormatId;
    // The size is in KB: 4 * 1024 = 4096 bytes, one block, so no planted file reaches into the
    // next one.
    r.FixedSize = 4;
    r.ExactSize = 0;
    r.Group = 6;
    r.IsEnabled = 1;
    // This is the one record loaded here, so the counts below depend on no other signature.
    ASSERT_EQ(LoadHeaderRecords({r}).Loaded, 1);
    QByteArray v = PlusVolume(2600 * 4096);
    // Blocks 40 to 2540 get the signature, clear of the structures at the front and of the end of
    // the 2600 blocks.
    for (qsizetype b = 40; b < 40 + 2501; ++b)
        v.replace(b * 4096, qsizetype(sig.size()), QByteArray::fromStdString(sig));
    const QString path = dir_.filePath(QStringLiteral("many.img"));
    ASSERT_TRUE(WriteFile(path, v));
    QThreadScanVolume t;
    Scan(t, Volume(path, 0, uint64_t(v.size()) / 512));
    const auto found = PhotoFiles(store_);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found.at(QStringLiteral("KVT")).size(), 2500u);
    // The first folder is full with 2500 files, so the last one opens a second folder, whose name
    // gets a number. It lies at block 40 + 2500 = 2540, which is sector 20320.
    EXPECT_EQ(found.at(QStringLiteral("KVT1")), (std::set<uint64_t>{(40 + 2500) * 8}));
    EXPECT_EQ(totals_.FoundFiles, 2501u);
    EXPECT_EQ(totals_.FoundFolders, 2u);
}

TEST_F(HfsScanTest, ReaderRunsOnThePlainScanThreadWithTheScansContext)
{
    ASSERT_FALSE(Picture(dir_, QStringLiteral("a.jpg"), QStringLiteral("320x200")).isEmpty());
    ASSERT_FALSE(Picture(dir_, QStringLiteral("b.jpg"), QStringLiteral("200x100")).isEmpty());
    ASSERT_FALSE(Picture(dir_, QStringLiteral("c.png"), QStringLiteral("64x48")).isEmpty());
    const QString img = MakeHfs({dir_.filePath(QStringLiteral("a.jpg")), dir_.filePath(QStringLiteral("b.jpg")),
                                 dir_.filePath(QStringLiteral("c.png"))});
    ASSERT_FALSE(img.isEmpty());
    // The context's own header list: the PNG record alone.
    HeaderRecord png;
    bool havePng = false;
    for (HeaderRecord* r = LoadedHeaderLists().Active; r && !havePng; r = r->Next)
        if (std::strncmp(r->TypeLabel, "PNG", 3) == 0) {
            png = *r;
            // The copy still points into the loaded list. Without this the context's list would
            // run on into the records behind PNG, and JPEG might be found as well.
            png.Next = nullptr;
            havePng = true;
        }
    ASSERT_TRUE(havePng);

    struct Case {
        const char* Name;
        HeaderRecord* Headers;  // null: the loaded list
        std::map<QString, size_t> Expected;
    };
    for (const Case& c : {Case{"loaded list", nullptr, {{QStringLiteral("JPEG"), 2}, {QStringLiteral("PNG"), 1}}},
                          Case{"context's list", &png, {{QStringLiteral("PNG"), 1}}}}) {
        SCOPED_TRACE(c.Name);
        FoundItemStore store;
        store.ResetForNewScan();
        StoreCarveSink sink(store);
        StopToken stop;
        ScanTotals totals;
        ScanContext scan;
        scan.Stop = &stop;
        scan.Totals = &totals;
        scan.Headers = c.Headers;
        HfsReader reader;
        reader.UseContext(scan);
        reader.Sink = &sink;
        reader.CarveRequested = true;
        // Declared after the reader, the sink and the context that it works with, so the thread is
        // destroyed before them.
        FsScanThread t(&reader);
        // Direct connections run the two lambdas on whichever thread emits the signal, so the
        // counters are atomic.
        std::atomic<int> completed{0}, aborted{0};
        QObject::connect(
            &t, &FsScanThread::CompleteProcess, &t, [&] { ++completed; }, Qt::DirectConnection);
        QObject::connect(
            &t, &FsScanThread::AbortProcess, &t, [&] { ++aborted; }, Qt::DirectConnection);
        // Start takes the address of this record, which therefore lives until after the wait.
        DriveRecord d = Volume(img, 1, 40 * 2048);
        t.Start(0, 40 * 2048, &d, img);
        ASSERT_TRUE(t.wait(120000));

        EXPECT_EQ(completed.load(), 1);
        EXPECT_EQ(aborted.load(), 0);
        EXPECT_EQ(reader.SectorsPerBlock(), 2u);
        std::map<QString, size_t> found;
        for (const auto& [name, starts] : PhotoFiles(store)) found[name] = starts.size();
        EXPECT_EQ(found, c.Expected);
        // Counted in the context's totals, not the reader's own.
        size_t files = 0;
        for (const auto& [name, n] : c.Expected) files += n;
        EXPECT_EQ(totals.FoundFiles.load(), files);
        // A scan that ends by itself leaves the token alone, so whoever shares it sees no stop.
        EXPECT_FALSE(stop.Requested());
    }
}

TEST_F(HfsScanTest, EachRunOfOneThreadReportsOnce)
{
    const QByteArray jpeg = Picture(dir_, QStringLiteral("a.jpg"), QStringLiteral("160x100"));
    ASSERT_FALSE(jpeg.isEmpty());
    QByteArray v = PlusVolume(1 << 20);
    // The volume has 256 blocks and the picture starts at block 40, so below 200 blocks it ends
    // before block 240.
    ASSERT_LT(jpeg.size(), 200 * 4096);
    v.replace(40 * 4096, jpeg.size(), jpeg);
    const QString path = dir_.filePath(QStringLiteral("one.img"));
    ASSERT_TRUE(WriteFile(path, v));
    const DriveRecord d = Volume(path, 0, uint64_t(v.size()) / 512);

    QThreadScanVolume t;
    t.SetSink(&sink_);
    t.SetTotals(&totals_);
    t.PreviewSetting = [] { return false; };
    Events ev;
    ev.Attach(t);
    auto clear = [&ev] {
        // The handlers may write to these lists from the scan thread, so they are touched under
        // the lock.
        std::lock_guard<std::mutex> lock(ev.Mutex);
        ev.Names.clear();
        ev.Log.clear();
    };
    auto lines = [&ev](const QString& part) {
        std::lock_guard<std::mutex> lock(ev.Mutex);
        // filter() with a string matches it literally as a part of the line, so the bars in the
        // patterns below are plain characters.
        return ev.Log.filter(part).size();
    };

    // A stop asked for before the scan begins ends it as an abort, and
    // ends that scan only.
    t.VolumeScanRequested = true;
    t.SetDrive(d);
    t.RequestStop();
    // Called directly, without Start, so the scan runs on the test's own thread and the stop is
    // certain to be in place before its first step.
    t.ScanVolume();
    EXPECT_TRUE(t.LastScanStopped());
    EXPECT_EQ(ev.Names, (QStringList{"Abort"}));
    EXPECT_EQ(lines(QStringLiteral("|Process Aborted by User|")), 1);
    EXPECT_EQ(totals_.FoundFiles.load(), 0u);
    // An abort uses up the request too, so the next scan has to ask again.
    EXPECT_FALSE(t.VolumeScanRequested);

    // Then two whole scans on the thread: the relays of one run are not
    // added to the next one's.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        clear();
        t.VolumeScanRequested = true;
        t.Start(d);
        ASSERT_TRUE(t.wait(120000));
        // The earlier stop must not carry over: it would end this run as an abort.
        EXPECT_FALSE(t.LastScanStopped());
        EXPECT_EQ(ev.Names, (QStringList{"NoData?", "Complete"}));
        // If a run connected its relays on top of those of the run before, the second run would
        // log each line twice and count 2 here.
        EXPECT_EQ(lines(QStringLiteral(" Selected|")), 1);
        EXPECT_EQ(lines(QStringLiteral("|Process Started|")), 1);
        EXPECT_EQ(lines(QStringLiteral("|Process Completed|")), 1);
        // Still 1 after the second run: the totals start again with each scan and do not add up.
        EXPECT_EQ(totals_.FoundFiles.load(), 1u);
    }
}
