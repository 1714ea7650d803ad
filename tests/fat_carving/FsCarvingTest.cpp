// The shared free-space carving on small in-memory volumes holding JPEGs
// written by Qt's encoder: the loops stay inside the volume, skip what
// cannot be read, never stand still, and file what they find.
#include "carving/RawFileSys.h"
#include "carving/headers/HeaderRecord.h"
#include "carving/headers/HeaderFile.h"
#include "carving/headers/HeaderRecord.h"
#include "core/ScanTotals.h"
#include "devices/DriveRecord.h"
#include "fs/common/FsCarving.h"
#include "platform/Source.h"
#include "store/FoundItemStore.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

#include <cstring>
#include <map>

// From carving/headers/DefaultHeaderTable.h, whose group constants clash with the store's.
std::vector<HeaderRecord> DefaultHeaderRecords();

namespace {

// The colours change from pixel to pixel, so the encoder cannot shrink the picture to almost
// nothing; the test at the volume's end needs a file of more than four sectors. The same size
// gives the same bytes on each call within a run.
QByteArray Jpeg(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb((x * 37) & 255, (y * 91) & 255, ((x ^ y) * 13) & 255));
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "JPEG", 90);
    return out;
}

// An in-memory volume registered under a path of its own.
struct MemVolume {
    QString Path;
    std::vector<uint8_t> Bytes;
    // The name becomes the key in the shared source cache, so two volumes alive at once need
    // different names.
    MemVolume(const char* name, uint64_t sectors)
        : Path(QStringLiteral("mem:") + QLatin1String(name)), Bytes(sectors * 512, 0)
    {}
    // Copies without checking the length: the caller keeps the data inside the volume. Later data
    // overwrites earlier data where they overlap.
    void Put(uint64_t sector, const QByteArray& data)
    {
        std::memcpy(Bytes.data() + sector * 512, data.constData(), size_t(data.size()));
    }
    // Makes the volume readable under Path. Sectors listed in bad fail when read, although their
    // bytes are still in Bytes.
    void Register(std::set<uint64_t> bad = {})
    {
        auto mem = std::make_shared<MemorySource>(Bytes);
        if (bad.empty()) SourceCache::Instance().Register(Path.toStdString(), mem);
        else SourceCache::Instance().Register(Path.toStdString(), std::make_shared<FaultySource>(mem, bad));
    }
    // Takes the volume out of the cache. The tests declare it before the carving that reads it, so
    // it goes after it.
    ~MemVolume() { SourceCache::Instance().Forget(Path.toStdString()); }
};

class Carving : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadHeaderRecords(DefaultHeaderRecords());
        store_.ResetForNewScan();
    }
    // Covers count sectors from first, which may be less than the whole source. Results go to the
    // fixture's store and totals, so two scans in one test add to the same ones. The cluster
    // fields keep their defaults.
    CarvingSetup Setup(const MemVolume& v, uint64_t first, uint64_t count)
    {
        CarvingSetup s;
        s.DevicePath = v.Path;
        s.FirstSector = first;
        s.SectorCount = count;
        s.Store = &store_;
        s.Totals = &totals_;
        return s;
    }
    // Carved files by name, with their sizes.
    std::map<QString, uint64_t> Carved() const
    {
        // Keyed by name, so two files of the same name would appear as one; the tests use starts
        // that give different names.
        std::map<QString, uint64_t> out;
        store_.ForEachChildEntry([&](FoundFileInfo* f) {
            if (f->IsRawFile && !f->IsFolder()) out[f->Name] = f->Size;
        });
        return out;
    }
    FoundItemStore store_;
    ScanTotals totals_;
};

TEST(CarvingTexts, TimeTexts)
{
    // The time left is the elapsed time multiplied by what remains and divided by what is done:
    // 3725 * 3 / 1 = 11175 seconds, or 3 hours 6 minutes 15 seconds. Units of zero are left out,
    // and there is no text before a second has passed or once all is done.
    struct Row {
        uint64_t s, done, total;
        const char *elapsed, *left;
    } rows[] = {
        {3725, 1, 4, "1 hour 2 minutes 5 seconds", "3 hours 6 minutes 15 seconds"},
        {3725, 250, 1000, "1 hour 2 minutes 5 seconds", "3 hours 6 minutes 15 seconds"},
        {0, 1, 4, "", ""},
        {60, 4, 4, "1 minute", ""},
        {7, 1, 2, "7 seconds", "7 seconds"},
    };
    for (const Row& r : rows) {
        QString e, l;
        FsCarving::TimeTexts(r.s, r.done, r.total, e, l);
        EXPECT_EQ(e, QString::fromLatin1(r.elapsed)) << r.s;
        EXPECT_EQ(l, QString::fromLatin1(r.left)) << r.s;
    }
}

TEST(CarvingTexts, NamesFromDiskDataAreCleanedAndBounded)
{
    // The name may come from the file's parser or from the hint; the type is added as the
    // extension. Slashes and control characters go, so the result stays a single file name, and a
    // zero character ends it. When nothing usable remains, or just "." or "..", the start number
    // takes its place.
    struct Row {
        QString parser, hint;
        const char* want;
    } rows[] = {
        {QString(), QString(), "123456.JPEG"},
        {QStringLiteral("Holiday"), QString(), "Holiday.JPEG"},
        {QString(), QStringLiteral("Holiday"), "Holiday.JPEG"},
        {QStringLiteral("../../etc/passwd"), QString(), "....etcpasswd.JPEG"},
        {QStringLiteral(".."), QString(), "123456.JPEG"},
        {QStringLiteral("."), QString(), "123456.JPEG"},
        {QStringLiteral("\x01\x02/"), QString(), "123456.JPEG"},
        {QStringLiteral("a\nb\tc"), QString(), "abc.JPEG"},
        {QString(QStringLiteral("x") + QChar(0) + QStringLiteral("y")), QString(), "x.JPEG"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(FsCarving::CarvedName(r.parser, r.hint, QStringLiteral("JPEG"), 123456), QString::fromLatin1(r.want));
    // A long name keeps its type and stays within 255 bytes of UTF-8.
    const QString longName = FsCarving::CarvedName(QString(300, QChar(0x00E9)), QString(), QStringLiteral("JPEG"), 1);
    // The limit counts bytes, not characters: é takes two in UTF-8, so 300 of them make 600. The
    // five bytes of ".JPEG" leave at most 250 for the name, or 125 letters.
    EXPECT_LE(longName.toUtf8().size(), 255);
    EXPECT_TRUE(longName.endsWith(QStringLiteral(".JPEG")));
}

TEST_F(Carving, FilingOpensRootRawFilesTypeFolderThenJpeg1)
{
    MemVolume v("filing", 16);
    // The volume is never registered: filing a record touches the store and the totals, not the
    // disk.
    FsCarving c(Setup(v, 0, 16), {});
    CarvedFileRecord r;
    std::strcpy(r.TypeLabel, "JPEG");
    r.Size = 1000;
    r.Start = r.FirstSector = 1;
    c.AddCarvedFile(r, QString());
    // The first file brings its folders with it: the root, Raw Files and JPEG, then the file
    // itself. Three of the four entries are folders.
    EXPECT_EQ(totals_.Entries.load(), 4u);
    EXPECT_EQ(totals_.FoundFolders.load(), 3u);
    ASSERT_TRUE(store_.HasRoot());
    const QList<FoundFileInfo*> top = store_.Children(kFatRootId);
    ASSERT_EQ(top.size(), 1);
    EXPECT_EQ(top[0]->Name, QStringLiteral("Raw Files"));
    EXPECT_TRUE(IsCarvedId(top[0]->Id));
    // Adds 2500 files to the one above. The first type folder is full at 2500, so number 2501 must
    // open JPEG1.
    for (uint64_t i = 2; i <= 2501; ++i) {
        r.Start = r.FirstSector = i;
        c.AddCarvedFile(r, QString());
    }
    ASSERT_EQ(c.TypeFolders().size(), 2u);
    EXPECT_EQ(c.TypeFolders()[0].Name, QStringLiteral("JPEG"));
    EXPECT_EQ(c.TypeFolders()[1].Name, QStringLiteral("JPEG1"));
    EXPECT_EQ(store_.Children(c.TypeFolders()[0].Id).size(), 2500);
    const QList<FoundFileInfo*> second = store_.Children(c.TypeFolders()[1].Id);
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(second[0]->Name, QStringLiteral("2501.JPEG"));
    // The id is a fixed base plus the start number, so a file's id depends on where it lies and
    // not on the order of filing.
    EXPECT_EQ(second[0]->Id, kCarvedFileIdBase + 2501);
    EXPECT_EQ(totals_.FoundFiles.load(), 2501u);

    // NTFS folders take 10,001 files.
    CarvingSetup ntfs = Setup(v, 0, 16);
    ntfs.FolderCapacity = 10000;
    ntfs.RootId = kNtfsRootId;
    FsCarving n(ntfs, {});
    for (uint64_t i = 1; i <= 10002; ++i) {
        // Both carvings file into one store. Starting at 100001 keeps the names and ids apart from
        // 1 to 2501 above.
        r.Start = r.FirstSector = 100000 + i;
        n.AddCarvedFile(r, QString());
    }
    ASSERT_EQ(n.TypeFolders().size(), 2u);
    EXPECT_EQ(n.TypeFolders()[0].FileCount, 10000u);
}

TEST_F(Carving, RawScanStaysInsideTheVolume)
{
    const QByteArray a = Jpeg(40, 30), b = Jpeg(200, 150);
    // The picture placed at 96 must need more than the four sectors left before 100, or the cut
    // would not show.
    ASSERT_GT(b.size(), 4 * 512);
    // The source goes on past the end of the volume, so reads beyond sector 100 would succeed.
    // Only the limit in the setup can stop the scan there.
    MemVolume v("inside", 300);
    v.Put(10, a);   // inside
    v.Put(96, b);   // runs past the end at 100
    v.Put(100, a);  // the next volume's data
    v.Put(205, a);
    v.Register();
    // The volume: sectors [0, 100).
    FsCarving c(Setup(v, 0, 100), {});
    c.CarveSectors();
    const auto got = Carved();
    // The photos at 100 and 205 are missing although their data is whole and readable.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got.at(QStringLiteral("10.JPEG")), uint64_t(a.size()));
    EXPECT_EQ(got.at(QStringLiteral("96.JPEG")), 4u * 512);  // cut at the volume's end
}

TEST_F(Carving, UnreadableSectorsAreSkippedNotParsed)
{
    const QByteArray a = Jpeg(40, 30);
    MemVolume v("faulty", 4200);
    v.Put(5, a);   // read well in the first chunk
    v.Put(20, a);  // on a bad sector
    v.Put(30, a);  // same chunk, readable
    // Sector 2053 lies as far into the second chunk of 2048 sectors as the photo at 5 lies into
    // the first. If the buffer still held the old bytes after the failed read, that photo would
    // turn up again as 2053.JPEG.
    v.Register({20, 2048 + 5});
    FsCarving c(Setup(v, 0, 4200), {});
    c.CarveSectors();
    const auto got = Carved();
    // Nothing at 20 (unreadable) and nothing at 2053: the failed read of the
    // second chunk does not hand on the first chunk's bytes.
    std::map<QString, uint64_t> want{{QStringLiteral("5.JPEG"), uint64_t(a.size())},
                                     {QStringLiteral("30.JPEG"), uint64_t(a.size())}};
    EXPECT_EQ(got, want);
    // Counts the two bad sectors alone, not the chunks they are in; the readable sectors around
    // them are still examined, as the photo at 30 shows.
    EXPECT_EQ(c.UnreadableSectors(), 2u);
}

TEST_F(Carving, SkipOfSizeZeroMovesOnByOneSector)
{
    MemVolume v("zero", 64);
    // The bare signature with no picture behind it: it is enough to have the sector examined, and
    // the parser set below decides the rest.
    const QByteArray sig("\xFF\xD8\xFF\xE0", 4);
    for (uint64_t s : {50, 51, 52}) v.Put(s, sig);
    v.Put(10, sig);
    v.Register();
    FsCarving c(Setup(v, 0, 64), {});
    // Takes the place of the format parsers and returns whether the sector is a match, with the
    // size in info. It accepts 10 and everything from 50 on, and refuses the other sectors.
    c.Engine().ParserOverride = [](const HeaderRecord&, FoundFileInfo& info, uint64_t sector,
                                   uint8_t* exact) -> std::optional<bool> {
        info.Clear();
        *exact = 1;
        // Sector 10 claims a size beyond 32 bits and beyond the volume.
        info.Size = sector == 10 ? 5000000000ull : 0;
        return sector == 10 || sector >= 50;
    };
    c.CarveSectors();
    const auto got = Carved();
    // The claim at 10 is cut to the volume and skips to its end; nothing else.
    ASSERT_EQ(got.size(), 1u);
    // Sectors 10 to 63 are 54 sectors. The scan goes on after the end of the file it found, so the
    // signatures at 50 to 52 are not reached.
    EXPECT_EQ(got.at(QStringLiteral("10.JPEG")), 54u * 512);

    store_.FreeAllItems();
    // Without emptying the store, Carved would still return the files of the scan before.
    store_.ResetForNewScan();
    // Starts at sector 20, past the large claim, so that the signatures at 50 to 52 are reached
    // this time.
    FsCarving d(Setup(v, 20, 44), {});
    d.Engine().ParserOverride = c.Engine().ParserOverride;
    d.CarveSectors();
    // Each of the three is found once. Moving on by the size of the file, here 0, would examine
    // sector 50 forever.
    std::map<QString, uint64_t> want{
        {QStringLiteral("50.JPEG"), 0}, {QStringLiteral("51.JPEG"), 0}, {QStringLiteral("52.JPEG"), 0}};
    EXPECT_EQ(Carved(), want);
    // NTFS discards such matches.
    store_.FreeAllItems();
    store_.ResetForNewScan();
    CarvingSetup n = Setup(v, 20, 44);
    // The same range and parser as before, so the empty result comes from this flag alone.
    n.DiscardEmpty = true;
    FsCarving e(n, {});
    e.Engine().ParserOverride = c.Engine().ParserOverride;
    e.CarveSectors();
    EXPECT_TRUE(Carved().empty());
}

TEST_F(Carving, UserHeadersAreSizedOrRefused)
{
    std::vector<HeaderRecord> defaults = DefaultHeaderRecords();
    HeaderRecord jpeg;
    // Picks the JPEG record out of the default table by its format id; the check below stops the
    // test if the table has none.
    for (const HeaderRecord& r : defaults)
        if (r.FormatId == 16) jpeg = r;
    ASSERT_EQ(jpeg.FormatId, 16);
    HeaderRecord user;
    SetHeaderTexts(user, "user", "KVU");
    SetSignature(user, 0, {'K', 'V', 'U', 'H'});
    user.FormatId = kFirstUserFormatId;
    // 10 KB are 10240 bytes or 20 sectors, so the file at 10 runs to the end of sector 29.
    user.FixedSize = 10;  // KB
    MemVolume v("user", 200);
    v.Put(10, QByteArray("KVUH"));
    v.Put(100, QByteArray("KVUH"));
    v.Put(104, Jpeg(40, 30));  // four sectors on: ends the user file
    v.Register();
    // The JPEG record has to be loaded as well: a user file ends early only where another known
    // header is recognised.
    LoadHeaderRecords({user, jpeg});
    {
        FsCarving c(Setup(v, 0, 200), {});
        c.CarveSectors();
        const auto got = Carved();
        EXPECT_EQ(got.at(QStringLiteral("10.KVU")), 10240u);
        // Its fixed size would reach sector 119, but the JPEG at 104 cuts it to 4 * 512 bytes.
        EXPECT_EQ(got.at(QStringLiteral("100.KVU")), 2048u);
    }
    // Refused: no signature of its own, or one that reaches past the sector.
    HeaderRecord empty = user, past = user;
    SetSignature(empty, 0, {});
    // Four bytes from offset 510 would end at 514, beyond the 512 bytes of a sector.
    SetSignature(past, 510, {'K', 'V', 'U', 'H'});
    // Each record is loaded alone, so nothing else can produce a result.
    for (const HeaderRecord& bad : {empty, past}) {
        store_.FreeAllItems();
        store_.ResetForNewScan();
        LoadHeaderRecords({bad});
        FsCarving c(Setup(v, 0, 200), {});
        c.CarveSectors();
        EXPECT_TRUE(Carved().empty());
        // Asks the comparison directly, on a sector that does hold KVUH. An empty signature must
        // not count as equal to any data, and one that crosses the sector's end must not be
        // compared.
        EXPECT_FALSE(c.SignatureMatches(v.Bytes.data() + 10 * 512, 512));
    }
}

TEST(FreeClusters, RunsBitsAndBytes)
{
    // Each pair is a start and a length. They are given unsorted, and {4, 8} and {10, 3} overlap:
    // clusters 4 to 11 and 10 to 12 become one run of 4 to 12.
    FreeClusterTest runs = FreeClusterTest::Runs({{20, 5}, {4, 8}, {10, 3}});
    std::vector<uint64_t> free;
    for (uint64_t c = 0; c < 30; ++c)
        if (runs.IsFree(c)) free.push_back(c);
    std::vector<uint64_t> want{4, 5, 6, 7, 8, 9, 10, 11, 12, 20, 21, 22, 23, 24};
    EXPECT_EQ(free, want);
    // NextFree returns the first free cluster from the given one on, that one included, or the
    // limit when there is none.
    EXPECT_EQ(runs.NextFree(0, 100), 4u);
    EXPECT_EQ(runs.NextFree(13, 100), 20u);
    EXPECT_EQ(runs.NextFree(25, 100), 100u);
    EXPECT_FALSE(runs.IsFree(12 + 1));
    EXPECT_TRUE(runs.IsFree(5));  // a step back is answered too
    runs.Exclude({21});
    EXPECT_FALSE(runs.IsFree(21));
    EXPECT_EQ(runs.NextFree(21, 100), 22u);
    // An empty list of runs means that nothing is free, unlike a cluster outside a bitmap or byte
    // map, which counts as free.
    EXPECT_EQ(FreeClusterTest::Runs({}).NextFree(0, 10), 10u);

    const uint8_t bits[2] = {0xFF, 0x05};  // clusters 2..9 used, 10 and 12 used
    // Bit 0 of the first byte stands for cluster 2, lowest bit first. In 0x05 bits 0 and 2 are
    // set, so 10 and 12 are in use and 11 is the first free cluster.
    FreeClusterTest b = FreeClusterTest::BitMap(bits, 16, 2);
    EXPECT_EQ(b.NextFree(2, 100), 11u);
    EXPECT_FALSE(b.IsFree(12));
    EXPECT_TRUE(b.IsFree(13));
    EXPECT_TRUE(b.IsFree(40));  // outside the bitmap

    const uint8_t map[4] = {0, 1, 2, 0};
    // Any value other than 0 means in use, so 1 and 2 give the same answer.
    FreeClusterTest m = FreeClusterTest::ByteMap(map, 4);
    EXPECT_FALSE(m.IsFree(1));
    EXPECT_FALSE(m.IsFree(2));
    EXPECT_TRUE(m.IsFree(3));
    EXPECT_TRUE(m.IsFree(9));
    EXPECT_EQ(FreeClusterTest::Nothing().NextFree(0, 10), 10u);
}

TEST_F(Carving, FreeClusterScanExaminesFreeClustersInsideTheVolume)
{
    // Four sectors per cluster, cluster 2 at sector 8; the volume ends at
    // sector 8 + 4 * 10 = 48 although the cluster range says 20 clusters.
    const QByteArray a = Jpeg(40, 30);
    MemVolume v("clusters", 200);
    // Turns a cluster into its first sector: 3 lies at 12, 5 at 20, 7 at 28. Cluster 12 lies at
    // 48, the first sector after the volume.
    auto at = [](uint64_t c) { return 8 + (c - 2) * 4; };
    v.Put(at(3), a);
    v.Put(at(5), a);  // in use
    v.Put(at(7), a);
    v.Put(at(12), a);  // past the volume
    v.Register();
    CarvingSetup s = Setup(v, 0, 48);
    s.SectorsPerCluster = 4;
    s.ClusterBase = 2;
    s.ClusterBaseSector = 8;
    s.FirstCluster = 2;
    // The limit is exclusive: clusters 2 to 21 make the 20 that the range claims.
    s.ClusterLimit = 22;
    // Indexed by cluster number, with entries 0 and 1 unused, so status[5] is cluster 5.
    std::vector<uint8_t> status(30, 0);
    status[5] = 1;
    FreeClusterTest free = FreeClusterTest::ByteMap(status.data(), status.size());
    free.Exclude({7});  // the walk found a deleted file there
    FsCarving c(s, {});
    c.CarveFreeClusters(free);
    // Files from a cluster scan are named after the cluster, here 3, and not after sector 12.
    std::map<QString, uint64_t> want{{QStringLiteral("3.JPEG"), uint64_t(a.size())}};
    EXPECT_EQ(Carved(), want);
    for (const RawTypeFolderNode& n : c.TypeFolders()) EXPECT_EQ(n.Name, QStringLiteral("JPEG"));
}

TEST(CarvingTexts, ProgressTexts)
{
    CarvingSetup fat;
    FsCarving f(fat, {});
    // The default text has two spaces on each side of "of"; the exFAT form has one. The text
    // depends on the setup alone, so no volume is needed.
    EXPECT_EQ(f.ProgressText(QStringLiteral("Reading Cluster"), 4, 100), QStringLiteral("Reading Cluster 4  of  100"));
    CarvingSetup exfat;
    exfat.ExFatTexts = true;
    FsCarving e(exfat, {});
    EXPECT_EQ(e.ProgressText(QStringLiteral("Reading Cluster"), 4, 100), QStringLiteral("Reading Cluster 4 of 100"));
}

// The clusters from a up to but not including b; Span(4, 6) gives 4 and 5.
std::vector<uint64_t> Span(uint64_t a, uint64_t b)
{
    std::vector<uint64_t> v;
    for (uint64_t c = a; c < b; ++c) v.push_back(c);
    return v;
}

// Puts the parts one after another without sorting. The caller lists them in rising order, because
// ExpectFree compares element by element.
std::vector<uint64_t> Join(std::vector<std::vector<uint64_t>> parts)
{
    std::vector<uint64_t> v;
    for (auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

// The free clusters below limit as the lookups tell them, and as the sweep
// finds them: the two must agree with free.
void ExpectFree(FreeClusterTest& t, uint64_t limit, const std::vector<uint64_t>& free, const char* name)
{
    std::vector<uint64_t> looked;
    for (uint64_t k = 0; k < limit; ++k)
        if (t.IsFree(k)) looked.push_back(k);
    EXPECT_EQ(looked, free) << name;
    std::vector<uint64_t> swept;
    // Goes on from k + 1, as NextFree(k) would return k again. The limit as a result means that
    // nothing more is free, and ends the loop.
    for (uint64_t k = t.NextFree(0, limit); k < limit; k = t.NextFree(k + 1, limit)) swept.push_back(k);
    EXPECT_EQ(swept, free) << name;
}

}  // namespace

TEST(FreeClusters, TakenRunsAreCutOutOfTheFreeOnes)
{
    // Free: 4..12, 20..24, 40..59. Each case takes runs (unsorted, touching,
    // overlapping, outside) and lists what stays free below 70.
    struct Case {
        const char* Name;
        std::vector<FreeRun> Taken;
        std::vector<uint64_t> Free;
    };
    // In the unsorted case the taken runs cover 10 to 21 and 50 to 55, which shortens two free
    // runs and splits the third. In the wrapping case the end of the last run overflows to 3; it
    // must not take anything from the low clusters.
    const Case cases[] = {
        {"nothing taken", {}, Join({Span(4, 13), Span(20, 25), Span(40, 60)})},
        {"the middle of a run", {{6, 2}}, Join({Span(4, 6), Span(8, 13), Span(20, 25), Span(40, 60)})},
        {"a whole run and the start of the next", {{20, 5}, {38, 4}}, Join({Span(4, 13), Span(42, 60)})},
        {"unsorted, overlapping, one over two runs",
         {{50, 3}, {10, 12}, {51, 5}},
         Join({Span(4, 10), Span(22, 25), Span(40, 50), Span(56, 60)})},
        {"outside every run, empty and wrapping",
         {{0, 4}, {13, 7}, {30, 0}, {UINT64_MAX - 1, 5}},
         Join({Span(4, 13), Span(20, 25), Span(40, 60)})},
        {"everything", {{0, 100}}, {}},
    };
    for (const Case& c : cases) {
        // Made anew for each case, since taking runs out changes the test object.
        FreeClusterTest t = FreeClusterTest::Runs({{20, 5}, {4, 9}, {40, 20}});
        t.ExcludeRuns(c.Taken);
        ExpectFree(t, 70, c.Free, c.Name);
    }
    // A table test without runs excludes each taken run's first cluster.
    FreeClusterTest all = FreeClusterTest::All();
    // Cluster 7 is taken out while 8 stays free, although the run covers 7 to 9.
    all.ExcludeRuns({{7, 3}});
    EXPECT_FALSE(all.IsFree(7));
    EXPECT_TRUE(all.IsFree(8));
}

TEST(FreeClusters, ClustersInUseThatNobodyOwnsAreCarved)
{
    // Clusters 0..39; each table marks 10..29 in use (bits, bytes, runs of
    // free space). The owned runs are the listed files' clusters; what stays
    // in use outside them was held by entries the walk lost.
    uint8_t bits[5] = {0x00, 0xFC, 0xFF, 0x3F, 0x00};  // bits 10..29
    std::vector<uint8_t> bytes(40, 0);
    for (int c = 10; c < 30; ++c) bytes[c] = 1;
    struct Case {
        const char* Name;
        std::vector<FreeRun> Owned;
        std::vector<uint64_t> Excluded;
        std::vector<uint64_t> Free;
    };
    // A cluster is expected when it is free, or in use without an owner, and not excluded. In the
    // last case 10 to 14 are owned, so 15 to 29 are added except 16, and 33 is missing from the
    // free space.
    const Case cases[] = {
        {"everything in use is owned", {{10, 20}}, {}, Join({Span(0, 10), Span(30, 40)})},
        {"owned runs touching, unsorted", {{20, 10}, {10, 10}}, {}, Join({Span(0, 10), Span(30, 40)})},
        {"a lost file in the middle", {{10, 5}, {18, 12}}, {}, Join({Span(0, 10), Span(15, 18), Span(30, 40)})},
        {"nothing owned", {}, {}, Span(0, 40)},
        {"an owned run over free space changes nothing there",
         {{5, 10}, {25, 10}},
         {},
         Join({Span(0, 10), Span(15, 25), Span(30, 40)})},
        {"a deleted file's cluster stays out",
         {{10, 5}},
         {16, 33},
         Join({Span(0, 10), Span(15, 16), Span(17, 33), Span(34, 40)})},
    };
    for (const Case& c : cases) {
        // Three forms of the same state, with 10 to 29 in use, must give the same answer for each
        // case. They are rebuilt each time because the two calls below change them.
        std::vector<FreeClusterTest> tests{FreeClusterTest::BitMap(bits, 40, 0),
                                           FreeClusterTest::ByteMap(bytes.data(), 40),
                                           FreeClusterTest::Runs({{0, 10}, {30, 10}})};
        for (FreeClusterTest& t : tests) {
            // Excluded first: adding the unowned clusters afterwards must not bring an excluded
            // one back.
            t.Exclude(c.Excluded);
            t.CarveUnowned(c.Owned);
            ExpectFree(t, 40, c.Free, c.Name);
        }
    }
    // Without free-space information, only the unowned clusters are examined.
    FreeClusterTest none = FreeClusterTest::Nothing();
    // The owned runs cover 0 to 9 and 12 to 39, which leaves 10 and 11. From 12 on nothing is
    // left, so the limit comes back.
    none.CarveUnowned({{0, 10}, {12, 28}});
    EXPECT_EQ(none.NextFree(0, 40), 10u);
    EXPECT_EQ(none.NextFree(12, 40), 40u);
}
