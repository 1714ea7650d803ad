/*
 * Checks the Epson, Panasonic, Sony SRF and Mamiya parsers, and carves a whole image in which
 * damaged RAW files stand before intact JPEGs. The parser tests plant one sample and call one
 * parser directly. The carving test builds its own image, loads the header table, runs
 * CarveSectors over all of it and inspects what the sink collected. It needs the ImageMagick
 * convert program and is skipped if that does not run.
 */
#include "RawSamples.h"
#include "carving/MemoryCarveSink.h"
#include "carving/headers/DefaultHeaderTable.h"
#include "carving/headers/HeaderFile.h"
#include "tests/TestProcess.h"

using namespace rawtest;

using ErfTest = RawParserTest;
using PanasonicTest = RawParserTest;
using SrfTest = RawParserTest;
using MefTest = RawParserTest;

TEST_F(ErfTest, RecognitionAndSize)
{
    // EPSON has to appear in the make or the model. With the make left out of the file, the model
    // "EPSON R-D1" passes and "R-D1" does not. The last row's make begins with EPSON but is 135
    // characters long, and it is refused.
    struct Case {
        ErfOptions o;
        bool accepted;
        const char* text;
    } cases[] = {
        {{}, true, "(Jul 08, 2006 09-10 AM)EPSON DSC Picture R-D1"},
        {{true}, true, "(Jul 08, 2006 09-10 AM)EPSON DSC Picture R-D1"},
        // Without the maker-note preview the strips still size the file.
        {{false, "EPSON DSC Picture", true, "R-D1", false}, true, "(Jul 08, 2006 09-10 AM)EPSON DSC Picture R-D1"},
        {{false, "EPSON DSC Picture", false, "EPSON R-D1"}, true, "(Jul 08, 2006 09-10 AM)EPSON R-D1"},
        {{false, "EPSON DSC Picture", false, "R-D1"}, false, ""},
        {{false, "EPSON" + std::string(130, ' ')}, false, ""},
    };
    for (const Case& c : cases) {
        ErfSample s = MakeErf(c.o);
        Plant(s.t.b.Vec());
        FoundFileInfo info;
        ASSERT_EQ(Run(&RawFileSys::GetErfSize, info), c.accepted) << c.text;
        if (!c.accepted) continue;
        EXPECT_EQ(info.Size, s.size) << c.text;
        EXPECT_EQ(info.EmbeddedImageOffset[0], s.previewOff);
        EXPECT_EQ(info.EmbeddedImageLength[0], s.previewLen);
        EXPECT_EQ(Text(), QString::fromLatin1(c.text));
    }
}

// RAW files whose sizes the bytes do not bear out, each followed by ten JPEGs
// made by ImageMagick: a Panasonic RAW whose strips lie past the end of the
// source (all but its first sectors lost), and a Minolta MRW whose sensor
// size claims far more than its header (its image data gone). The RAW is
// kept up to the first JPEG, partial, and every JPEG comes out whole.
TEST_F(PanasonicTest, ARawClaimHidesNoJpegAfterIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<QByteArray> jpegs;
    // Seed and width change with i, from 48x40 to 120x40, so the JPEGs differ and a mix-up between
    // them can show in the sizes.
    for (int i = 0; i < 10; ++i) {
        const QString out = dir.filePath(QStringLiteral("%1.jpg").arg(i));
        const int made = Spawn(QStringLiteral("convert"), {"-seed", QString::number(i), "-size",
                                                           QStringLiteral("%1x40").arg(48 + 8 * i), "plasma:", out});
        if (made != 0) GTEST_SKIP() << "convert is missing";
        jpegs.push_back(ReadAll(out));
    }
    const PanasonicSample rw2 = MakePanasonic();
    const MrwSample mrw = MakeMrw(640, 480);
    struct Case {
        const char* what;
        std::vector<uint8_t> kept;  // the RAW's bytes that are left, whole sectors
        uint64_t claimed;
        size_t tail;  // random bytes after the JPEGs
    } cases[] = {
        {"strips past the end", {rw2.t.b.Vec().begin(), rw2.t.b.Vec().begin() + 0x3000}, rw2.size, 0},
        // The sectors up to the end of the preview the header points at, past them nothing of it.
        {"sensor size past the header", mrw.b.Vec(), mrw.size, 1 << 20},
    };
    // Rounds the end of the preview up to a whole sector, so 1000 bytes would become 1024. The
    // next file has to start on a sector boundary, since starts counts in sectors.
    cases[1].kept.resize((mrw.previewOff + mrw.previewLen + 511) / 512 * 512, 0x5A);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Same lead-in as Plant, 16 random sectors, but put together by hand because eleven files
        // have to follow one another.
        std::vector<uint8_t> image = RandomBytes(kSector * 512, 7);
        image.insert(image.end(), c.kept.begin(), c.kept.end());
        std::vector<uint64_t> starts;
        for (size_t i = 0; i < jpegs.size(); ++i) {
            starts.push_back(image.size() / 512);
            image.insert(image.end(), jpegs[i].begin(), jpegs[i].end());
            // Pads to the sector end and then adds 0, 1 or 2 whole sectors in turn, so JPEGs are
            // tested both back to back and with gaps between them.
            image.resize((image.size() + 511) / 512 * 512 + (i % 3) * 512, 0x5A);
        }
        ASSERT_LT(image.size() - kSector * 512, c.claimed);  // the claim covers every JPEG
        std::vector<uint8_t> rest = RandomBytes(c.tail, 11);
        image.insert(image.end(), rest.begin(), rest.end());
        // Counted before the image is moved into the source, as the vector's size cannot be relied
        // on afterwards.
        const uint64_t sectors = image.size() / 512;
        SourceCache::Instance().Register(kPath, std::make_shared<MemorySource>(std::move(image)));
        // The header lists are loaded for each case and freed right after carving, ahead of the
        // checks below that may leave the test early.
        ASSERT_GT(LoadHeaderRecords(DefaultHeaderRecords()).Loaded, 0);
        MemoryCarveSink sink;
        // A new engine per case, so nothing carries over from the previous carve. The sink is a
        // local object and has to live until CarveSectors returns.
        fs_ = std::make_unique<RawFileSys>();
        fs_->Sink = &sink;
        fs_->PreviewSetting = [] { return false; };
        fs_->CarveSectors(0, sectors, Path());
        FreeHeaderLists();

        // Random bytes can look like a file header by chance. Finds before sector 16, or eight and
        // more sectors after the last JPEG's start, are therefore left out.
        std::vector<MemoryCarveSink::Item> files;
        for (const auto& it : sink.Items())
            if (!it.IsFolder && it.Start >= kSector && it.Start < starts.back() + 8) files.push_back(it);
        // One RAW and ten JPEGs. The RAW's own preview must not turn up as a separate file.
        ASSERT_EQ(files.size(), 11u);
        EXPECT_EQ(files[0].Start, kSector);
        // The RAW stops where the first JPEG begins, 0x3000 bytes in the first case, and not at
        // the size it claims.
        EXPECT_EQ(files[0].Size, c.kept.size());
        EXPECT_TRUE(files[0].Name.contains(QLatin1String(" (partial)"))) << files[0].Name.toStdString();
        for (size_t k = 0; k < jpegs.size(); ++k) {
            EXPECT_EQ(files[k + 1].Start, starts[k]) << k;
            // The exact byte length, without the padding up to the sector end.
            EXPECT_EQ(files[k + 1].Size, uint64_t(jpegs[k].size())) << k;
        }
    }
}

TEST_F(PanasonicTest, SizeThumbnailAndExactFlag)
{
    struct Case {
        PanasonicOptions o;
        const char* what;
    } cases[] = {{{}, "EXIF thumbnail"}, {{true, false}, "preview without IFD1"}, {{false}, "no preview"}};
    for (const Case& c : cases) {
        PanasonicSample s = MakePanasonic(c.o);
        Plant(s.t.b.Vec());
        FoundFileInfo info;
        // Starts at 0, so a 1 afterwards proves that the parser wrote the flag.
        uint8_t exact = 0;
        ASSERT_TRUE(Run(&RawFileSys::GetPanasonicRawSize, info, false, 0, &exact)) << c.what;
        EXPECT_EQ(exact, 1);
        EXPECT_EQ(info.Size, s.size) << c.what;
        EXPECT_EQ(info.EmbeddedImageOffset[0], s.embOff) << c.what;
        EXPECT_EQ(info.EmbeddedImageLength[0], s.embLen) << c.what;
        EXPECT_EQ(Text(), QStringLiteral("(Apr 05, 2011 06-07 AM)Panasonic DMC-GH2(4608x3456)")) << c.what;
    }
    {
        // IFD0 out of reach: still the file's own, with size 0.
        PanasonicSample s = MakePanasonic();
        // Bytes 4 to 7 of the header hold the IFD0 offset, and this one points almost 2 GiB ahead.
        // Success here means the type was recognised; a caller still has to look for size 0.
        s.t.b.U32(4, 0x7FFFFFF0);
        Plant(s.t.b.Vec());
        FoundFileInfo info;
        uint8_t exact = 0;
        EXPECT_TRUE(Run(&RawFileSys::GetPanasonicRawSize, info, false, 0, &exact));
        EXPECT_EQ(info.Size, 0u);
        EXPECT_EQ(exact, 1);
    }
    PanasonicSample s = MakePanasonic();
    // The literal becomes a string_view that stops at the NUL, so three bytes are written and the
    // fourth stays as built. That plain TIFF mark is enough for a refusal.
    s.t.b.Raw(0, "II*\0");
    Plant(s.t.b.Vec());
    FoundFileInfo info;
    EXPECT_FALSE(Run(&RawFileSys::GetPanasonicRawSize, info));
}

TEST_F(SrfTest, Recognition)
{
    // "DSC-R1 extra" passes, so text after a known model name does no harm, while the DSLR model
    // is refused.
    struct Case {
        SrfOptions o;
        bool accepted;
    } cases[] = {
        {{}, true},
        {{"DSC-F828"}, true},
        {{"DSC-R1 extra"}, true},
        {{"DSLR-A100"}, false},
        {{"DSC-R1", true}, false},         // big-endian
        {{"DSC-R1", false, true}, false},  // SubIFDs
        {{"DSC-R1", false, false, true}, false},
        // No maker note: no size from it, but the strip still sizes the file.
        {{"DSC-R1", false, false, false, false}, true},
    };
    for (const Case& c : cases) {
        SrfSample s = MakeSrf(c.o);
        Plant(s.t.b.Vec());
        FoundFileInfo info;
        ASSERT_EQ(Run(&RawFileSys::GetSonySrfSize, info), c.accepted) << c.o.model;
        if (!c.accepted) continue;
        EXPECT_EQ(info.Size, s.size);
        EXPECT_EQ(info.EmbeddedImageOffset[0], s.previewOff);
        EXPECT_EQ(info.EmbeddedImageLength[0], s.previewLen);
        // The model is expected in full, including anything after the known name.
        EXPECT_EQ(Text(), QStringLiteral("(Jan 02, 2006 03-04 AM)SONY ") + QString::fromStdString(c.o.model) +
                              QStringLiteral("(3888x2592)"));
    }
}

TEST_F(MefTest, SizeFromTheFirstSubIfd)
{
    // A single SubIFD offset fits in the entry's value field, while two or more need a list that
    // the value points to. The parser has to handle both, and strip tags in either order.
    struct Case {
        MefOptions o;
        const char* what;
    } cases[] = {
        {{}, "list of SubIFDs"},
        {{true, 1}, "one SubIFD named by the value itself"},
        {{true, 2, true}, "StripByteCounts before StripOffsets"},
        {{true, 2, false, 3}, "three strips"},
    };
    for (const Case& c : cases) {
        MefSample s = MakeMef(c.o);
        Plant(s.t.b.Vec());
        FoundFileInfo info;
        ASSERT_TRUE(Run(&RawFileSys::GetMefSize, info)) << c.what;
        EXPECT_EQ(info.Size, s.size) << c.what;
        EXPECT_EQ(info.EmbeddedImageLength[0], uint32_t(s.size));
        EXPECT_EQ(Text(), QStringLiteral("(Oct 11, 2005 12-13 PM)Mamiya ZD(4000x5344)")) << c.what;
    }
    // The same sample in little-endian order is refused.
    MefOptions le;
    le.big = false;
    Plant(MakeMef(le).t.b.Vec());
    FoundFileInfo info;
    EXPECT_FALSE(Run(&RawFileSys::GetMefSize, info));
}
