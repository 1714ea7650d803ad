// Carved files, their embedded pictures and camera movies, saved from an
// in-memory disk.
#include "core/StopToken.h"
#include "store/FoundFileInfo.h"
#include "tests/save/SaveTestUtil.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

FoundFileInfo Carved(const QString& name, uint64_t start, uint64_t size, int64_t id = 1000)
{
    FoundFileInfo f;
    f.Name = name;
    f.Start = start;
    f.Size = size;
    f.Id = id;
    f.IsRawFile = 1;
    return f;
}

QByteArray Slice(const std::vector<uint8_t>& v, uint64_t at, uint64_t n)
{
    return QByteArray(reinterpret_cast<const char*>(v.data() + at), qsizetype(n));
}

void PutBe32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    v[at] = uint8_t(x >> 24);
    v[at + 1] = uint8_t(x >> 16);
    v[at + 2] = uint8_t(x >> 8);
    v[at + 3] = uint8_t(x);
}

void PutLe32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}

}  // namespace

TEST(CarvedSaver, WritesWholeWithRisingProgress)
{
    const std::vector<uint8_t> disk = Pattern(2 << 20);
    MemoryDisk src("mem:carved-whole", disk);
    Destination d;
    FileSaver s;
    std::vector<int> progress;
    int finished = 0;
    s.SavingProgress = [&](int p) { progress.push_back(p); };
    s.SavingFinish = [&] { ++finished; };
    FoundFileInfo f = Carved(QStringLiteral("A:B?.JPG"), 7, 10000);
    ASSERT_TRUE(s.SaveCarvedFile(f, src.Handle(), d.Folder()));
    EXPECT_EQ(d.Read(QStringLiteral("AB.JPG")), Slice(disk, 7 * 512, 10000));
    EXPECT_EQ(s.RecoveredFileCount, 1u);
    // Said by the outcome: the item is the window's to uncheck.
    EXPECT_TRUE(s.LastOutcome().Counted);
    EXPECT_EQ(finished, 1);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 2);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_LE(progress.back(), 100);

    // Larger than one run: progress rises and stays within 100.
    progress.clear();
    FoundFileInfo big = Carved(QStringLiteral("big.mov"), 0, 3 << 19);
    ASSERT_TRUE(s.SaveCarvedFile(big, src.Handle(), d.Folder()));
    EXPECT_EQ(d.Read(QStringLiteral("big.mov")), Slice(disk, 0, 3 << 19));
    EXPECT_GT(progress.size(), 1u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_LE(progress.back(), 100);

    // Id 1 is not saved; no name gives "<Start>.".
    FoundFileInfo one = Carved(QStringLiteral("one.jpg"), 1, 100, 1);
    EXPECT_FALSE(s.SaveCarvedFile(one, src.Handle(), d.Folder()));
    EXPECT_FALSE(d.Exists(QStringLiteral("one.jpg")));
    FoundFileInfo unnamed = Carved(QString(), 42, 100);
    ASSERT_TRUE(s.SaveCarvedFile(unnamed, src.Handle(), d.Folder()));
    EXPECT_EQ(d.Read(QStringLiteral("42.")), Slice(disk, 42 * 512, 100));
    EXPECT_EQ(s.RecoveredFileCount, 3u);

    StopToken stop;
    stop.Request();
    s.Stop = &stop;
    FoundFileInfo stopped = Carved(QStringLiteral("stopped.jpg"), 1, 100);
    EXPECT_FALSE(s.SaveCarvedFile(stopped, src.Handle(), d.Folder()));
    EXPECT_FALSE(d.Exists(QStringLiteral("stopped.jpg")));
}

TEST(CarvedSaver, TakenNamesGetTheStartSector)
{
    if (QStandardPaths::findExecutable(QStringLiteral("convert")).isEmpty()) GTEST_SKIP() << "ImageMagick missing";
    // Three photos made by ImageMagick, put at sectors 100, 5000 and 9000.
    std::vector<uint8_t> disk(10000 * 512, 0);
    std::vector<QByteArray> jpegs;
    for (int i = 0; i < 3; ++i) {
        QProcess p;
        p.start(QStringLiteral("convert"),
                {QStringLiteral("-seed"), QString::number(i + 1), QStringLiteral("-size"), QStringLiteral("160x120"),
                 QStringLiteral("plasma:"), QStringLiteral("jpg:-")});
        ASSERT_TRUE(p.waitForFinished(600000));
        jpegs.push_back(p.readAllStandardOutput());
        ASSERT_GT(jpegs.back().size(), 1000);
    }
    const uint64_t at[3] = {100, 5000, 9000};
    for (int i = 0; i < 3; ++i) std::memcpy(disk.data() + at[i] * 512, jpegs[i].data(), size_t(jpegs[i].size()));
    MemoryDisk src("mem:carved-three", disk);
    Destination d;
    FileSaver s;
    for (int i = 0; i < 3; ++i) {
        FoundFileInfo f = Carved(QStringLiteral("IMG_1.JPG"), at[i], uint64_t(jpegs[i].size()));
        ASSERT_TRUE(s.SaveCarvedFile(f, src.Handle(), d.Folder()));
    }
    EXPECT_EQ(d.Read(QStringLiteral("IMG_1.JPG")), jpegs[0]);
    EXPECT_EQ(d.Read(QStringLiteral("IMG_15000.JPG")), jpegs[1]);
    EXPECT_EQ(d.Read(QStringLiteral("IMG_19000.JPG")), jpegs[2]);
    // The same sector again: its numbered name is taken too, so the next free one.
    FoundFileInfo again = Carved(QStringLiteral("IMG_1.JPG"), 5000, uint64_t(jpegs[1].size()));
    ASSERT_TRUE(s.SaveCarvedFile(again, src.Handle(), d.Folder()));
    EXPECT_EQ(s.LastOutcome().Name, "IMG_15000 (1).JPG");
    EXPECT_EQ(d.Read(QStringLiteral("IMG_15000 (1).JPG")), jpegs[1]);
    EXPECT_EQ(d.Read(QStringLiteral("IMG_1.JPG")), jpegs[0]);
    EXPECT_EQ(d.Read(QStringLiteral("IMG_15000.JPG")), jpegs[1]);
    EXPECT_EQ(s.RecoveredFileCount, 4u);
}

TEST(CarvedSaver, UnreadableSectorsAreZerosAndTheFileIsKept)
{
    const std::vector<uint8_t> disk = Pattern(64 * 512);
    // Sector 13 fails, as a bad sector does.
    MemoryDisk src("mem:carved-bad",
                   std::make_shared<FaultySource>(std::make_shared<MemorySource>(disk), std::set<uint64_t>{13}));
    Destination d;
    FileSaver s;
    QStringList log;
    s.Log = [&](const QString& l) { log << l; };
    FoundFileInfo f = Carved(QStringLiteral("bad.jpg"), 10, 10 * 512);
    ASSERT_TRUE(s.SaveCarvedFile(f, src.Handle(), d.Folder()));
    QByteArray want = Slice(disk, 10 * 512, 10 * 512);
    want.replace(3 * 512, 512, QByteArray(512, '\0'));
    EXPECT_EQ(d.Read(QStringLiteral("bad.jpg")), want);
    EXPECT_EQ(s.RecoveredFileCount, 0u);
    EXPECT_FALSE(s.LastOutcome().Counted);
    EXPECT_EQ(log, QStringList{QStringLiteral("bad.jpg is not/partially recovered. 512 byte(s) could not be read; "
                                              "zeros stand in their place.")});
    EXPECT_EQ(s.UnreadableBytes, 512u);
}

// Sizes and places from a damaged scan file or disk: nothing is read or
// written past the source, and the log says why.
TEST(CarvedSaver, NothingRunsPastTheSource)
{
    const std::vector<uint8_t> disk = Pattern(64 * 512);
    MemoryDisk src("mem:carved-past", disk);
    Destination d;
    FileSaver s;
    QStringList log;
    s.Log = [&](const QString& l) { log << l; };
    const struct {
        const char* Name;
        uint64_t Start, Size;
    } cases[] = {
        {"huge.jpg", 10, uint64_t(1e16)},     // a size 8 changed bytes can give
        {"tail.jpg", 60, 5 * 512},            // one sector past the end
        {"far.jpg", uint64_t(1) << 40, 512},  // starts past the end
    };
    for (const auto& c : cases) {
        log.clear();
        FoundFileInfo f = Carved(QString::fromLatin1(c.Name), c.Start, c.Size);
        s.SaveCarvedFile(f, src.Handle(), d.Folder());
        EXPECT_FALSE(d.Exists(QString::fromLatin1(c.Name))) << c.Name;
        ASSERT_EQ(log.size(), 1) << c.Name;
        EXPECT_TRUE(log[0].startsWith(QString::fromLatin1(c.Name) +
                                      " is not/partially recovered. Its data would run past "
                                      "the end of the source"))
            << log[0].toStdString();
    }
    EXPECT_EQ(s.RecoveredFileCount, 0u);
    // The last whole sector still saves.
    FoundFileInfo last = Carved(QStringLiteral("last.jpg"), 63, 512);
    ASSERT_TRUE(s.SaveCarvedFile(last, src.Handle(), d.Folder()));
    EXPECT_EQ(d.Read(QStringLiteral("last.jpg")), Slice(disk, 63 * 512, 512));
}

// An embedded picture with a bad sector is kept with zeros there, and said;
// one said to lie past the source is not made (no 4 GiB buffer for it).
TEST(CarvedSaver, EmbeddedPictureWithABadSectorIsLogged)
{
    const std::vector<uint8_t> disk = Pattern(64 * 512);
    MemoryDisk src("mem:embedded-bad",
                   std::make_shared<FaultySource>(std::make_shared<MemorySource>(disk), std::set<uint64_t>{30}));
    Destination d;
    FileSaver s;
    QStringList log;
    s.Log = [&](const QString& l) { log << l; };
    FoundFileInfo f = Carved(QStringLiteral("IMG.NEF"), 20, 4 * 512);
    f.EmbeddedImageOffset[0] = 9 * 512;  // sectors 29..32, 30 bad
    f.EmbeddedImageLength[0] = 4 * 512;
    f.EmbeddedImageOffset[1] = 512;
    f.EmbeddedImageLength[1] = 0xFFFFFFF0u;
    ASSERT_TRUE(s.SaveCarvedFile(f, src.Handle(), d.Folder()));
    EXPECT_EQ(s.RecoveredFileCount, 1u);
    QByteArray want = Slice(disk, 29 * 512, 4 * 512) + Slice(disk, 33 * 512, 1024);
    want.replace(512, 512, QByteArray(512, '\0'));
    EXPECT_EQ(d.Read(QStringLiteral("T1-IMG.NEF")), want);
    EXPECT_FALSE(d.Exists(QStringLiteral("T2-IMG.NEF")));
    EXPECT_EQ(s.UnreadableBytes, 512u);
    EXPECT_TRUE(log.contains(QStringLiteral("T1-IMG.NEF is not/partially recovered. 512 byte(s) could not be read; "
                                            "zeros stand in their place.")))
        << log.join('\n').toStdString();
    EXPECT_TRUE(log.filter(QStringLiteral("T2-IMG.NEF is not/partially recovered. It would run past")).size() == 1)
        << log.join('\n').toStdString();
}

TEST(CarvedSaver, EmbeddedPictures)
{
    std::vector<uint8_t> disk = Pattern(400 * 512);
    // An ERF preview whose first byte is 0xEE, an MRW one beginning 00 D8 FF.
    disk[100 * 512 + 700] = 0xEE;
    disk[200 * 512 + 700] = 0x00;
    disk[200 * 512 + 701] = 0xD8;
    disk[200 * 512 + 702] = 0xFF;
    MemoryDisk src("mem:carved-embedded", disk);
    Destination d;
    FileSaver s;
    auto item = [](const QString& name, uint64_t start) {
        FoundFileInfo f = Carved(name, start, 2048);
        f.EmbeddedImageOffset[0] = 700;
        f.EmbeddedImageLength[0] = 5000;
        return f;
    };
    FoundFileInfo nef = item(QStringLiteral("IMG_1.NEF"), 100);
    ASSERT_TRUE(s.SaveCarvedFile(nef, src.Handle(), d.Folder()));
    // Whole 512-byte units and two more, from 188 bytes into sector 101.
    EXPECT_EQ(d.Read(QStringLiteral("T1-IMG_1.NEF")), Slice(disk, 101 * 512 + 188, 5444));
    // A second photo of that name is numbered, and so is its picture.
    FoundFileInfo nef2 = item(QStringLiteral("IMG_1.NEF"), 100);
    ASSERT_TRUE(s.SaveCarvedFile(nef2, src.Handle(), d.Folder()));
    EXPECT_TRUE(d.Exists(QStringLiteral("T1-IMG_1100.NEF")));
    // A picture name taken while the photo's is free takes the start sector.
    ASSERT_TRUE(QFile::remove(d.Path(QStringLiteral("IMG_1.NEF"))));
    FoundFileInfo nef3 = item(QStringLiteral("IMG_1.NEF"), 100);
    ASSERT_TRUE(s.SaveCarvedFile(nef3, src.Handle(), d.Folder()));
    EXPECT_EQ(d.Read(QStringLiteral("T1-100-IMG_1.NEF")), Slice(disk, 101 * 512 + 188, 5444));

    const struct {
        const char* Name;
        uint64_t Start;
        const char* Picture;
        QByteArray Head;
    } repairs[] = {
        {"X.ERF", 100, "T1-X.ERF", QByteArray("\xFF", 1)},
        {"X.ERF.JPG", 100, "T1-X.ERF.JPG", QByteArray("\xEE", 1)},
        {"Y.MRW", 200, "T1-Y.MRW", QByteArray("\xFF\xD8\xFF", 3)},
    };
    for (const auto& r : repairs) {
        FoundFileInfo f = item(QString::fromLatin1(r.Name), r.Start);
        ASSERT_TRUE(s.SaveCarvedFile(f, src.Handle(), d.Folder()));
        EXPECT_EQ(d.Read(QString::fromLatin1(r.Picture)).left(r.Head.size()), r.Head) << r.Name;
    }
}

TEST(CameraMovie, SplitLayoutJoinsHeaderDataAndSkip)
{
    // With 512-byte sectors a chunk is 4,096 bytes. The header sits at
    // sector 20480; its movie data ("mdat", 10,000 bytes, then a "skip" atom
    // of 100) lies 5 MiB earlier, which L at byte 1886 says.
    const uint32_t chunk = 4096, start = 20480, headerSize = 64 * 1024 - 24;
    std::vector<uint8_t> disk = Pattern(size_t(start + 200) * 512, 7);
    const uint64_t h = uint64_t(start) * 512;
    PutBe32(disk, size_t(h + 24), headerSize);
    PutLe32(disk, size_t(h + 1886), 5u << 20);
    // d = L / chunk - H / chunk = 1280 - 15 = 1265 chunks back, tested first
    // at S0 = start - 10120 and then 8 sectors further back each time.
    const uint64_t s0 = start - 1265 * 8, m = s0 - 16;
    const uint64_t mdat = m * 512;
    PutBe32(disk, size_t(mdat), 10000);
    std::memcpy(disk.data() + mdat + 4, "mdat", 4);
    const uint64_t skip = mdat + 10000;
    PutBe32(disk, size_t(skip), 100);
    std::memcpy(disk.data() + skip + 4, "skip", 4);
    MemoryDisk src("mem:movie-split", disk);
    Destination d;
    FileSaver s;
    FoundFileInfo f = Carved(QStringLiteral("M.MOV"), start, 9 << 20);
    f.SubFormat = 1;
    f.HasSubFormat = 1;
    ASSERT_TRUE(s.SaveSplitCameraMovie(f, src.Handle(), d.Folder()));
    EXPECT_EQ(d.Read(QStringLiteral("M.MOV")), Slice(disk, h, headerSize + 24) + Slice(disk, mdat, 10100));
    EXPECT_EQ(s.RecoveredFileCount, 1u);
    (void)chunk;

    // A skip size pointing past the source: the copy ends at the source's end.
    std::vector<uint8_t> corrupt = disk;
    PutBe32(corrupt, size_t(skip), 0xFFFFFFF0u);
    MemoryDisk src2("mem:movie-corrupt-skip", corrupt);
    FoundFileInfo g = Carved(QStringLiteral("C.MOV"), start, 9 << 20);
    g.SubFormat = 1;
    ASSERT_TRUE(s.SaveSplitCameraMovie(g, src2.Handle(), d.Folder()));
    EXPECT_EQ(d.Read(QStringLiteral("C.MOV")),
              Slice(corrupt, h, headerSize + 24) + Slice(corrupt, mdat, corrupt.size() - mdat));
    EXPECT_FALSE(s.LastOutcome().Counted);

    // No "mdat" in the five places: Size bytes from the start.
    std::vector<uint8_t> none = disk;
    std::memcpy(none.data() + mdat + 4, "free", 4);
    MemoryDisk src3("mem:movie-none", none);
    FoundFileInfo n = Carved(QStringLiteral("N.MOV"), start, 50000);
    n.SubFormat = 1;
    ASSERT_TRUE(s.SaveSplitCameraMovie(n, src3.Handle(), d.Folder()));
    EXPECT_EQ(d.Read(QStringLiteral("N.MOV")), Slice(none, h, 50000));

    // On a fixed disk: one run from the start.
    FoundFileInfo c = Carved(QStringLiteral("F.MOV"), start, 50000);
    ASSERT_TRUE(s.SaveContiguousMovie(c, src.Handle(), d.Folder()));
    EXPECT_EQ(d.Read(QStringLiteral("F.MOV")), Slice(disk, h, 50000));
}
