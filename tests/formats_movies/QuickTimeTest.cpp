// QuickTime movies: the top-level atom walk, the movie atom's play time,
// title and camera data, and the recognition rule.
#include "MovieTestSupport.h"

using namespace movies;

namespace {

Bytes QtFtyp()
{
    // The brand is four characters wide, so the two trailing spaces are part of it. The finished
    // atom is 20 bytes.
    Bytes body;
    Put(body, 0, "qt  ");
    PutBe32(body, 4, 0x200);
    Put(body, 8, "qt  ");
    return Box("ftyp", body);
}

// The fixed seed gives the same media bytes on each run; the atom is n + 8 bytes long.
Bytes Mdat(size_t n) { return Box("mdat", RandomBytes(n, 3)); }

Bytes Mvhd(uint32_t timescale, uint32_t duration)
{
    // Offsets 12 and 16 are those of a version 0 header, whose times are 32 bits wide. Play time
    // is duration over timescale: 57000 / 600 is 95 seconds.
    Bytes body(100, 0);
    PutBe32(body, 12, timescale);
    PutBe32(body, 16, duration);
    return Box("mvhd", body);
}

// A "CNDA" atom with an Exif block (little-endian unless bigEndian) holding
// Model and DateTime.
Bytes Cnda(const std::string& model, const std::string& date, bool bigEndian = false)
{
    Bytes tiff;
    Put(tiff, 0, bigEndian ? "MM" : "II");
    auto p16 = [&](size_t off, uint16_t v) {
        if (bigEndian) PutBe16(tiff, off, v);
        else {
            // Grows the buffer but never shrinks it, as PutBe16 does for the other byte order.
            tiff.resize(std::max(tiff.size(), off + 2));
            tiff[off] = uint8_t(v);
            tiff[off + 1] = uint8_t(v >> 8);
        }
    };
    auto p32 = [&](size_t off, uint32_t v) {
        if (bigEndian) PutBe32(tiff, off, v);
        else PutLe32(tiff, off, v);
    };
    p16(2, 42);
    p32(4, 8);
    p16(8, 2);
    // The texts follow the directory: 8 bytes of TIFF header, 2 of entry count, two entries of 12
    // and 4 for the next-directory offset make 38. Another entry would move both texts.
    const uint32_t modelAt = 38, dateAt = modelAt + uint32_t(model.size());
    p16(10, 0x0110);
    p16(12, 2);
    // The count is the string's length as passed, so a terminating NUL is counted and stored only
    // if the caller includes it.
    p32(14, uint32_t(model.size()));
    p32(18, modelAt);
    p16(22, 0x0132);
    p16(24, 2);
    p32(26, uint32_t(date.size()));
    p32(30, dateAt);
    p32(34, 0);
    Put(tiff, modelAt, model);
    Put(tiff, dateAt, date);
    Bytes body = {0xFF, 0xD8, 0xFF, 0xE1};
    // The segment length counts its own 2 bytes, the 6-byte Exif mark and the TIFF block, but not
    // the marker before it.
    PutBe16(body, 4, uint16_t(tiff.size() + 8));
    // The explicit length keeps the two NULs; without it the string would end after "Exif".
    Put(body, 6, std::string("Exif\0\0", 6));
    Append(body, tiff);
    Append(body, Bytes(64, 0));
    return Box("CNDA", body);
}

Bytes Udta(const Bytes& items) { return Box("udta", items); }
Bytes TextItem(const std::string& type, const std::string& text)
{
    Bytes body;
    // The text length is a 16-bit field followed by a 16-bit language code, so the text itself
    // starts at offset 4.
    PutBe16(body, 0, uint16_t(text.size()));
    PutBe16(body, 2, 0x55C4);
    Put(body, 4, text);
    return Box(type, body);
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts) Append(out, p);
    return out;
}

// CameraCode 0 also means that no sub-format may be reported: the loop derives the expected
// HasSubFormat from it.
struct MovCase {
    const char* Name;
    Bytes File;
    bool Recognised;
    uint64_t Size;  // 0: the whole file
    QString InfoText;
    uint8_t CameraCode = 0;
    QByteArray CompactDate = {};
};

}  // namespace

TEST(QuickTimeTest, FfmpegMoviesAreCarvedWhole)
{
    struct Row {
        const char* File;
        QString InfoText;
    };
    const Row rows[] = {
        {"movie.mov", QStringLiteral("Holiday (1 sec)")},
        // No title: the start sector stands before the play time.
        {"movie_faststart.mov", QStringLiteral("16(1 sec)")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.File);
        Bytes file = Fixtures::Instance().Load(QString::fromLatin1(row.File));
        if (file.empty()) {
            GTEST_SKIP() << "ffmpeg could not make " << row.File;
        }
        Carved c = Carve(file, &RawFileSys::GetMovSize);
        ASSERT_TRUE(c.Recognised);
        EXPECT_EQ(c.Info.Size, file.size());
        EXPECT_EQ(c.Exact, 1);
        EXPECT_EQ(c.InfoText, row.InfoText);
    }
    // An MP4's ftyp names another brand: not a QuickTime movie.
    Bytes mp4 = Fixtures::Instance().Load(QStringLiteral("movie.mp4"));
    // A missing MP4 just leaves this check out, since the movies above have already been tested.
    if (!mp4.empty()) {
        EXPECT_FALSE(Carve(mp4, &RawFileSys::GetMovSize).Recognised);
    }
}

TEST(QuickTimeTest, AtomWalkAndMovieAtomTable)
{
    // Another text item stands before the title, so taking the first item would give "x" instead
    // of "Trip". A hex escape takes in every hex digit after it, so an item type whose second
    // letter is a to f needs its literal split after \xA9.
    const Bytes moov =
        Box("moov", Cat({Mvhd(600, 57000), Udta(Cat({TextItem("\xA9swr", "x"), TextItem("\xA9nam", "Trip")}))}));
    const Bytes longTitle = Box("moov", Udta(TextItem("\xA9nam", std::string(200, 'a'))));
    Bytes zeroMdat = Box("mdat", {});
    // Box writes the real size, so it is overwritten here. The walk must stop before this atom,
    // leaving moov and the first mdat of 108 bytes.
    PutBe32(zeroMdat, 0, 0);
    // A movie atom with media passes, and so does free with media, but mdat alone does not.
    // Without media, a camera model ended by NUL is what gets the file accepted. With no title the
    // text opens with the start sector, so 50 / 10 gives "16(5 sec)". An impossible date leaves
    // empty brackets, yet its digits still reach the compact date.
    const MovCase cases[] = {
        {"ftyp wide mdat moov", Cat({QtFtyp(), Box("wide", {}), Mdat(3000), moov}), true, 0,
         QStringLiteral("Trip (95 sec)")},
        {"free then mdat, no moov", Cat({Box("free", Bytes(20)), Mdat(1000)}), true, 0, QString()},
        {"mdat alone", Mdat(5000), false, 0, QString()},
        {"mdat of size 0 ends the walk", Cat({moov, Mdat(100), zeroMdat, Mdat(100)}), true, moov.size() + 108,
         QStringLiteral("Trip (95 sec)")},
        {"title cut at 128 bytes", Cat({longTitle, Mdat(100)}), true, 0, QString(128, QLatin1Char('a'))},
        {"timescale 0 gives no play time", Cat({Box("moov", Mvhd(0, 100)), Mdat(100)}), true, 0, QString()},
        {"later mvhd wins", Cat({Box("moov", Cat({Mvhd(10, 20), Mvhd(10, 50)})), Mdat(10)}), true, 0,
         QStringLiteral("16(5 sec)")},
        {"camera movie without media",
         Cat({QtFtyp(),
              Box("moov", Cnda(std::string("Canon EOS 650D\0", 15), std::string("2012:03:04 10:20:30\0", 20)))}),
         true, 0, QStringLiteral("(Mar 04, 2012 10-20 AM)"), 6, "20120304102030"},
        {"model not ended by NUL",
         Cat({QtFtyp(), Box("moov", Cnda("Canon EOS 650D  ", std::string("2012:03:04 10:20:30\0", 20)))}), false, 0,
         QString()},
        {"big-endian Exif is not matched",
         Cat({QtFtyp(), Box("moov", Cnda(std::string("Canon EOS 60D\0", 14), "x", true)), Mdat(10)}), true, 0,
         QString()},
        {"invalid camera date",
         Cat({Box("moov", Cnda(std::string("Canon EOS 70D\0", 14), std::string("2012:13:44 10:20:30\0", 20)))}), true,
         0, QStringLiteral("()"), 7, "20121344102030"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.Name);
        Carved c = Carve(k.File, &RawFileSys::GetMovSize);
        ASSERT_EQ(c.Recognised, k.Recognised);
        if (!k.Recognised) continue;
        EXPECT_EQ(c.Info.Size, k.Size ? k.Size : k.File.size());
        EXPECT_EQ(c.Exact, 1);
        EXPECT_EQ(c.InfoText, k.InfoText);
        EXPECT_EQ(c.Info.SubFormat, k.CameraCode);
        EXPECT_EQ(c.Info.HasSubFormat, k.CameraCode ? 1 : 0);
        EXPECT_EQ(c.Info.InfoText, k.CompactDate);
    }
}

// Movies past 4 GiB carry a 64-bit media size; the walk goes on after it.
TEST(QuickTimeTest, SixtyFourBitMediaSizeReachesTheMovieAtom)
{
    // This counts the 16-byte atom header as well. It splits into a high word of 1 and a low word
    // of 0x2000, so a parser that dropped the high word would look for moov far too early.
    const uint64_t mdatSize = (uint64_t(4) << 30) + 8192;
    Bytes head = Cat({QtFtyp(), Box("wide", {})});
    // Must be read before the mdat header is appended to head; it is 20 + 8 = 28.
    const uint64_t mdatAt = head.size();
    Bytes mdat;
    // A 32-bit size of 1 says that the real size follows the type as a 64-bit value.
    PutBe32(mdat, 0, 1);
    Put(mdat, 4, "mdat");
    PutBe32(mdat, 8, uint32_t(mdatSize >> 32));
    PutBe32(mdat, 12, uint32_t(mdatSize));
    Append(head, mdat);
    const Bytes moov = Box("moov", Mvhd(1000, 3600000));
    const uint64_t start = kPlantSector * 512, end = start + mdatAt + mdatSize + moov.size();
    // Only the two ends of the movie are planted; the media between them reads as zeros and takes
    // no memory.
    auto src = std::make_shared<PlantedSource>(end + 4096);
    src->Plant(start, head);
    src->Plant(start + mdatAt + mdatSize, moov);
    // Random bytes right behind moov check that the walk ends there and adds nothing to the size.
    src->Plant(end, RandomBytes(4096, 5));
    Carved c = CarveSource(src, &RawFileSys::GetMovSize, kPlantSector);
    ASSERT_TRUE(c.Recognised);
    EXPECT_EQ(c.Info.Size, end - start);
    EXPECT_EQ(c.InfoText, QStringLiteral("16(3600 sec)"));
}

TEST(QuickTimeTest, MovieAtomOverOneGibibyteIsNotAMovie)
{
    Bytes moov;
    // Only the 8-byte header exists, declaring 1 GiB. The table above accepts free followed by
    // mdat, so it is this atom that turns the result to a rejection.
    PutBe32(moov, 0, 0x40000000);
    Put(moov, 4, "moov");
    Carved c = Carve(Cat({Box("free", {}), Mdat(100), moov}), &RawFileSys::GetMovSize);
    EXPECT_FALSE(c.Recognised);
}
