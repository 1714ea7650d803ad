// Carved sizes of files in the forms that cameras and programs really write,
// made by ImageMagick, Ghostscript, ffmpeg and exiftool at test time and laid
// in one image as on a wiped card: each at a 4 KiB boundary with zeros
// between, every one followed by another file, the last cut off by the end
// of the image.
#include "CarvingTestUtil.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <cstring>

using namespace carvetest;

namespace {

std::vector<HeaderRecord> DefaultRecords()
{
    QFile f(QStringLiteral(KV_DEFAULT_HEADER_FILE));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << KV_DEFAULT_HEADER_FILE;
    const QByteArray bytes = f.readAll();
    return ParseHeaderFile(ByteView(bytes.constData(), static_cast<size_t>(bytes.size()))).Records;
}

QByteArray Pattern(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    QByteArray b(n, '\0');
    for (char& c : b) c = static_cast<char>(rng() | 1);  // no zero bytes
    return b;
}

void PutBe32(QByteArray& b, int at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

// The marker segments of a JPEG before its scan, and the rest from the scan on.
struct JpegParts {
    std::vector<QByteArray> Segments;
    QByteArray Scan;
};

JpegParts SplitJpeg(const QByteArray& jpeg)
{
    JpegParts parts;
    int pos = 2;
    while (pos + 4 <= jpeg.size() && uint8_t(jpeg[pos + 1]) != 0xDA) {
        const int len = (uint8_t(jpeg[pos + 2]) << 8) | uint8_t(jpeg[pos + 3]);
        parts.Segments.push_back(jpeg.mid(pos, len + 2));
        pos += len + 2;
    }
    parts.Scan = jpeg.mid(pos);
    return parts;
}

QByteArray JoinJpeg(const std::vector<QByteArray>& segments, const QByteArray& scan)
{
    QByteArray out("\xFF\xD8", 2);
    for (const QByteArray& s : segments) out += s;
    return out + scan;
}

QByteArray Segment(uint8_t marker, const QByteArray& body)
{
    QByteArray s(4, '\0');
    s[0] = '\xFF';
    s[1] = static_cast<char>(marker);
    s[2] = static_cast<char>((body.size() + 2) >> 8);
    s[3] = static_cast<char>(body.size() + 2);
    return s + body;
}

void AppendBe16(QByteArray& b, int v)
{
    b.append(static_cast<char>(v >> 8));
    b.append(static_cast<char>(v));
}

void AppendRect(QByteArray& b, int top, int left, int bottom, int right)
{
    for (int v : {top, left, bottom, right}) AppendBe16(b, v);
}

// A version 1 picture as early Macintosh programs saved it, made by hand as
// no tool at hand writes version 1: an application header of anything, then
// a short comment, a clip region, a painted rectangle, an unpacked and a
// packed bit image; its size word is its length.
QByteArray Version1Pict()
{
    QByteArray p;
    AppendBe16(p, 0);
    AppendRect(p, 0, 0, 10, 64);
    p.append("\x11\x01", 2);
    p.append('\xA0');
    AppendBe16(p, 130);
    p.append('\x01');
    AppendBe16(p, 10);
    AppendRect(p, 0, 0, 10, 64);
    p.append('\x31');
    AppendRect(p, 2, 2, 8, 30);
    p.append('\x90');
    AppendBe16(p, 4);  // rows of 4 bytes: unpacked
    for (int i = 0; i < 3; ++i) AppendRect(p, 0, 0, 10, 32);
    AppendBe16(p, 0);
    p.append(Pattern(40, 8));
    p.append('\x98');
    AppendBe16(p, 8);  // rows of 8 bytes: one PackBits run each
    for (int i = 0; i < 3; ++i) AppendRect(p, 0, 0, 10, 64);
    AppendBe16(p, 0);
    for (int r = 0; r < 10; ++r) p.append("\x02\xF9", 2).append(static_cast<char>(0x11 * r + 1));
    p.append('\xFF');
    p[0] = static_cast<char>(p.size() >> 8);
    p[1] = static_cast<char>(p.size());
    return Pattern(512, 9) + p;
}

// A version 2 picture without an application header whose compressed
// QuickTime opcode holds a JPEG, its image description at 136. The PICT
// record sizes it by the opcode's data length and a fixed margin that runs
// 126 bytes past the end opcode, into the zeros that follow it here.
QByteArray QuickTimeJpegPict(const QByteArray& jpeg)
{
    QByteArray data(68, '\0');
    data += QByteArray("\x00\x00\x00\x56jpeg", 8) + QByteArray(78, '\0') + jpeg;
    QByteArray p;
    AppendBe16(p, 0);
    AppendRect(p, 0, 0, 60, 80);
    p.append("\x00\x11\x02\xFF\x0C\x00", 6).append(QByteArray(24, '\0'));
    p.append("\x00\x1E\x00\x01\x00\x0A", 6).append(QByteArray(8, '\0'));
    p.append("\x00\xA0\x00\x82\x00\xA0\x00\x83", 8);  // two short comments
    p.append("\x82\x00", 2);
    p.append(QByteArray(4, '\0'));
    PutBe32(p, p.size() - 4, uint32_t(data.size()));
    p += data;
    p.append("\x00\xFF", 2);
    return p + QByteArray(126, '\0');
}

class CarvedFormsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        for (const char* tool : {"convert", "ffmpeg", "exiftool", "gs"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        engine_.Stop = &stop_;
        engine_.Totals = &totals_;
        engine_.Sink = &sink_;
        engine_.PreviewSetting = [] { return false; };
        LoadHeaderRecords(DefaultRecords());
    }
    void TearDown() override
    {
        FreeHeaderLists();
        SourceCache::Instance().Clear();
    }
    // Runs a tool that writes the file name (where an argument holds "%o",
    // else as its last argument); the file's bytes.
    QByteArray Make(const QString& name, QStringList args)
    {
        const QString out = dir_.filePath(name);
        bool placed = false;
        for (QString& a : args)
            if (a.contains(QLatin1String("%o"))) {
                a.replace(QLatin1String("%o"), out);
                placed = true;
            }
        if (!placed) args << out;
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString tool = args.takeFirst();
        p.start(tool, args);
        EXPECT_TRUE(p.waitForFinished(600000)) << tool.toStdString();
        EXPECT_EQ(p.exitCode(), 0) << tool.toStdString();
        return Read(out);
    }
    QByteArray Read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QByteArray Exiftool(const QString& name, const QByteArray& bytes, const QStringList& options)
    {
        const QString path = dir_.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        QProcess p;
        p.start(QStringLiteral("exiftool"),
                QStringList{QStringLiteral("-q"), QStringLiteral("-overwrite_original")} << options << path);
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0);
        return Read(path);
    }

    QTemporaryDir dir_;
    MemoryCarveSink sink_;
    StopToken stop_;
    ScanTotals totals_;
    RawFileSys engine_;
};

}  // namespace

TEST_F(CarvedFormsTest, EachFormIsCarvedWholeOrCutAtTheEnd)
{
    const QString plasma = QStringLiteral("plasma:fractal");
    const QByteArray jfif =
        Make(QStringLiteral("a.jpg"), {"convert", "-seed", "5", "-size", "320x240", plasma, "-quality", "85"});
    // No APP segment at all: the quantisation tables come first.
    const QByteArray bare = Exiftool(QStringLiteral("bare.jpg"), jfif, {QStringLiteral("-all=")});
    ASSERT_EQ(bare.mid(0, 4), QByteArray("\xFF\xD8\xFF\xDB", 4));
    JpegParts parts = SplitJpeg(bare);
    // Huffman tables first.
    std::vector<QByteArray> dhtFirst;
    for (const QByteArray& s : parts.Segments)
        if (uint8_t(s[1]) == 0xC4) dhtFirst.push_back(s);
    for (const QByteArray& s : parts.Segments)
        if (uint8_t(s[1]) != 0xC4) dhtFirst.push_back(s);
    // Extended sequential frame header (SOF1) and APP segments the walk
    // knows nothing of: JPEG XT (APP11), APP10, APP15 and a comment, after
    // the JFIF segment.
    std::vector<QByteArray> rare = SplitJpeg(jfif).Segments;
    for (QByteArray& s : rare)
        if (uint8_t(s[1]) == 0xC0) s[1] = '\xC1';
    rare.insert(rare.begin() + 1, {Segment(0xEA, Pattern(3000, 1)), Segment(0xEB, QByteArray("JP") + Pattern(900, 2)),
                                   Segment(0xEF, Pattern(20, 3)), Segment(0xFE, QByteArray("made by hand"))});
    std::vector<QByteArray> rareFirst(rare.begin() + 1, rare.end());  // APP10 where JFIF was

    const QByteArray pgm8 = Make(QStringLiteral("a8.pgm"), {"convert", "-seed", "6", "-size", "333x217", plasma,
                                                            "-colorspace", "gray", "-depth", "8"});
    const QByteArray pgm16 = Make(QStringLiteral("a16.pgm"), {"convert", "-seed", "6", "-size", "41x29", plasma,
                                                              "-colorspace", "gray", "-depth", "16"});
    const QByteArray tga = Make(QStringLiteral("a.tga"), {"convert", "-seed", "7", "-size", "97x61", plasma});
    QFile ps(dir_.filePath(QStringLiteral("in.ps")));
    ASSERT_TRUE(ps.open(QIODevice::WriteOnly));
    ps.write("%!PS\n/Helvetica findfont 12 scalefont setfont 10 10 moveto (Found) show\n"
             "newpath 0 0 moveto 50 50 lineto stroke showpage\n");
    ps.close();
    const QByteArray eps = Make(QStringLiteral("a.eps"), {"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER",
                                                          "-sDEVICE=eps2write", "-sOutputFile=%o", ps.fileName()});
    ASSERT_TRUE(eps.endsWith("%%EOF\n"));
    const QByteArray epsNoEof = eps.left(eps.size() - 6);
    const QByteArray wma =
        Make(QStringLiteral("a.wma"), {"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                       "sine=frequency=440:duration=2", "-c:a", "wmav2", "-bitexact"});
    const QByteArray wmv =
        Make(QStringLiteral("a.wmv"), {"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                       "testsrc=size=160x120:rate=10:duration=1", "-c:v", "wmv2", "-bitexact"});
    const QByteArray wav = Make(QStringLiteral("a.wav"),
                                {"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                 "sine=frequency=440:duration=2", "-ar", "22050", "-c:a", "pcm_s16le", "-bitexact"});
    // A camera RAF of two sensor readouts: the second raw plane ends the file.
    QByteArray raf = QByteArray("FUJIFILMCCD-RAW 0201FF383501X-S1") + QByteArray(116, '\0');
    raf += QByteArray("\xFF\xD8\xFF\xE1\x00\x10", 6) + QByteArray("Exif\0\0MM\0*\0\0\0\x08", 14);
    raf += Pattern(0x1200 - raf.size(), 4);
    PutBe32(raf, 84, 148);
    PutBe32(raf, 88, 0x1000);
    PutBe32(raf, 100, 0x1200);
    PutBe32(raf, 104, 0x4000);
    PutBe32(raf, 128, 0x5200);
    PutBe32(raf, 132, 0x4016);
    raf += Pattern(0x4000 + 0x4016, 5);
    const QByteArray cut = jfif.left(jfif.size() / 2);
    const QByteArray pictDirect =
        Make(QStringLiteral("direct.pict"), {"convert", "-seed", "8", "-size", "61x47", plasma});
    const QByteArray pictIndexed = Make(QStringLiteral("indexed.pict"), {"convert", "-seed", "9", "-size", "300x20",
                                                                         plasma, "-colors", "16", "-type", "Palette"});
    const QByteArray pictBilevel =
        Make(QStringLiteral("bilevel.pict"), {"convert", "-seed", "10", "-size", "45x33", plasma, "-type", "Bilevel"});
    const QByteArray pictJpeg =
        Make(QStringLiteral("jpeg.pict"), {"convert", "-seed", "11", "-size", "80x60", plasma, "-compress", "JPEG"});
    ASSERT_EQ(pictDirect.mid(522, 6), QByteArray("\x00\x11\x02\xFF\x0C\x00", 6));

    struct Form {
        const char* What;
        QByteArray Bytes;
        bool Sized = true;  // false: only found (its header claims more than it holds)
        const char* Label = nullptr;
    };
    const std::vector<Form> forms = {
        {"JPEG with JFIF", jfif},
        {"JPEG stripped of its metadata", bare},
        {"JPEG with its Huffman tables first", JoinJpeg(dhtFirst, parts.Scan)},
        {"JPEG with APP10, APP11, APP15, a comment and SOF1", JoinJpeg(rare, SplitJpeg(jfif).Scan)},
        {"JPEG that starts with APP10", JoinJpeg(rareFirst, SplitJpeg(jfif).Scan)},
        {"8-bit PGM", pgm8},
        {"16-bit PGM", pgm16},
        {"TGA without a footer", tga},
        {"EPS", eps},
        {"EPS without %%EOF", epsNoEof},
        {"WMA followed by a WMV", wma, true, "WMA"},
        {"WMV of one video stream", wmv, true, "WMV"},
        {"WAV trimmed to half, its RIFF size kept", wav.left(wav.size() / 2), false},
        {"JPEG inside the trimmed WAV's claimed size", bare},
        {"RAF with a second raw plane", raf},
        {"PICT version 2 of direct colour", pictDirect, true, "PCT"},
        {"PICT version 2 of 16 colours", pictIndexed, true, "PCT"},
        {"PICT version 2 of two colours", pictBilevel, true, "PCT"},
        {"PICT version 2 holding a QuickTime JPEG", pictJpeg, true, "PCT"},
        {"PICT version 1", Version1Pict(), true, "PCT"},
        {"PICT holding a QuickTime JPEG, no application header", QuickTimeJpegPict(bare), true, "PCT"},
        {"JPEG cut off by the end of the image", cut},
    };
    QByteArray image(8192, '\0');
    std::map<uint64_t, size_t> at;
    for (size_t i = 0; i < forms.size(); ++i) {
        ASSERT_FALSE(forms[i].Bytes.isEmpty()) << forms[i].What;
        at[uint64_t(image.size()) / 512] = i;
        image += forms[i].Bytes;
        if (i + 1 < forms.size()) image += QByteArray(4096 - image.size() % 4096 + 4096, '\0');
    }
    image += QByteArray(3000, '\0');  // the cut file's end lies past the image
    MemoryImage m("/mem/forms.img", std::vector<uint8_t>(image.begin(), image.end()));
    engine_.CarveSectors(0, (uint64_t(image.size()) + 511) / 512, m.QPath());

    std::map<uint64_t, MemoryCarveSink::Item> found;
    for (const MemoryCarveSink::Item& it : sink_.Items())
        if (!it.IsFolder) found[it.Start] = it;
    for (const auto& [sector, i] : at) {
        SCOPED_TRACE(forms[i].What);
        auto it = found.find(sector);
        if (it == found.end()) {
            ADD_FAILURE() << "not found";
            continue;
        }
        const bool last = i + 1 == forms.size();
        if (last) {
            EXPECT_EQ(it->second.Size, uint64_t(image.size()) - sector * 512);
            EXPECT_TRUE(it->second.Name.contains(QLatin1String(" (partial)"))) << it->second.Name.toStdString();
        } else if (forms[i].Sized) {
            EXPECT_EQ(it->second.Size, uint64_t(forms[i].Bytes.size()));
            if (forms[i].Label) {
                EXPECT_EQ(it->second.TypeLabel, QString::fromLatin1(forms[i].Label));
            }
            EXPECT_FALSE(it->second.Name.contains(QLatin1String("partial")));
        }
        found.erase(it);
    }
    for (const auto& [sector, it] : found)
        ADD_FAILURE() << "extra file at sector " << sector << ": " << it.Name.toStdString();
}

// A JPEG cut short on a wiped card: zeros follow what is left of it, up to
// the source's end or up to the next file. It ends where its data does and
// is marked partial, however many zeros follow; the file after them is found
// whole. The images are sparse, so the zeros cost no disk.
TEST_F(CarvedFormsTest, CutJpegBeforeZerosEndsWhereItsDataStops)
{
    const QByteArray jfif = Make(QStringLiteral("z.jpg"),
                                 {"convert", "-seed", "11", "-size", "320x240", "plasma:fractal", "-quality", "85"});
    const QByteArray cut = jfif.left(jfif.size() * 2 / 3);
    qsizetype dataEnd = cut.size();
    while (dataEnd > 0 && cut[dataEnd - 1] == '\0') --dataEnd;
    const QByteArray png =
        Make(QStringLiteral("z.png"), {"convert", "-seed", "12", "-size", "64x48", "plasma:fractal"});

    struct Case {
        const char* What;
        qint64 Zeros;
        bool FileAfter;
    };
    const Case cases[] = {
        {"40 MiB of zeros to the source's end", qint64(40) << 20, false},
        {"40 MiB of zeros, then a PNG", qint64(40) << 20, true},
        {"2 MiB of zeros to the source's end", qint64(2) << 20, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const QString path = dir_.filePath(QStringLiteral("zeros%1.img").arg(n++));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(8192));
        ASSERT_TRUE(f.seek(8192));
        ASSERT_EQ(f.write(cut), cut.size());
        const qint64 pngAt = (8192 + cut.size() + c.Zeros + 511) / 512 * 512;
        ASSERT_TRUE(f.resize(pngAt));
        if (c.FileAfter) {
            ASSERT_TRUE(f.seek(pngAt));
            ASSERT_EQ(f.write(png), png.size());
            ASSERT_TRUE(f.resize(pngAt + png.size() + 4096));
        }
        f.close();

        sink_.Clear();
        SourceCache::Instance().Clear();
        engine_.CarveSectors(0, uint64_t(QFileInfo(path).size() + 511) / 512, path);
        std::map<uint64_t, MemoryCarveSink::Item> found;
        for (const MemoryCarveSink::Item& it : sink_.Items())
            if (!it.IsFolder) found[it.Start] = it;
        ASSERT_TRUE(found.count(16));
        EXPECT_EQ(found[16].Size, uint64_t(dataEnd));
        EXPECT_TRUE(found[16].Name.contains(QLatin1String(" (partial)"))) << found[16].Name.toStdString();
        found.erase(16);
        if (c.FileAfter) {
            ASSERT_TRUE(found.count(uint64_t(pngAt) / 512));
            EXPECT_EQ(found[uint64_t(pngAt) / 512].Size, uint64_t(png.size()));
            found.erase(uint64_t(pngAt) / 512);
        }
        for (const auto& [sector, it] : found)
            ADD_FAILURE() << "extra file at sector " << sector << ": " << it.Name.toStdString();
    }
}

// Random bytes after a PICT version opcode, at the place a picture's would
// be, make no picture: the frame, the header and the opcode walk must all be
// a picture's.
TEST_F(CarvedFormsTest, RandomBytesAfterAVersionOpcodeMakeNoPicture)
{
    std::mt19937 rng(13);
    std::vector<uint8_t> image(size_t(16) << 20);
    for (uint8_t& b : image) b = static_cast<uint8_t>(rng());
    static const uint8_t v2[] = {0x00, 0x11, 0x02, 0xFF, 0x0C, 0x00};
    static const uint8_t v1[] = {0x11, 0x01};
    for (size_t s = 0; s + 2 <= image.size() / 512; ++s) {
        uint8_t* at = image.data() + s * 512 + 522;
        if (s % 2) std::memcpy(at, v2, sizeof v2);
        else std::memcpy(at, v1, sizeof v1);
        if (s % 4 < 2) {  // half of them with a plausible frame of 0, 0, 480, 640
            static const uint8_t frame[] = {0, 0, 0, 0, 0x01, 0xE0, 0x02, 0x80};
            std::memcpy(at - 8, frame, sizeof frame);
        }
    }
    MemoryImage m("/mem/random-pict.img", image);
    engine_.CarveSectors(0, image.size() / 512, m.QPath());
    for (const MemoryCarveSink::Item& it : sink_.Items())
        EXPECT_NE(it.TypeLabel, QStringLiteral("PCT")) << "at sector " << it.Start;
}

// A picture's signature lies in its second sector: one that starts in the
// last sector of a scan step is found through the bytes read after the step,
// with and without the threads that read steps ahead.
TEST_F(CarvedFormsTest, PictureAtTheLastSectorOfAStepIsFound)
{
    const QByteArray pict =
        Make(QStringLiteral("step.pict"), {"convert", "-seed", "14", "-size", "33x21", "plasma:fractal"});
    std::vector<uint8_t> image(size_t(4) << 20, 0);
    const uint64_t starts[] = {100, 2047, 4095, 6143};
    for (uint64_t s : starts) std::memcpy(image.data() + s * 512, pict.constData(), size_t(pict.size()));
    MemoryImage m("/mem/step-pict.img", image);
    for (unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        sink_.Clear();
        engine_.CarveThreads = threads;
        engine_.CarveSectors(0, image.size() / 512, m.QPath());
        EXPECT_EQ(engine_.LastScanWorkers, threads - 1);
        std::map<uint64_t, uint64_t> found;
        for (const MemoryCarveSink::Item& it : sink_.Items())
            if (!it.IsFolder) found[it.Start] = it.Size;
        std::map<uint64_t, uint64_t> expected;
        for (uint64_t s : starts) expected[s] = uint64_t(pict.size());
        EXPECT_EQ(found, expected);
    }
}
