/*
 * Builds small TIFF files in memory, in either byte order, and checks whether GetTiffSize accepts
 * them, how much it carves and which info text it produces. TiffBuilder appends data and
 * directories in file order, so a case can place its IFD before or behind the strips; offsets
 * inside entries are plain numbers that must agree with that order. A separate test feeds
 * AppendPhotoInfoText directly with dates, models and dimensions. The last test carves files
 * written by ImageMagick, where only a size range is checked.
 */
#include "FormatTestUtil.h"

#include <vector>

namespace {

// Lays out a TIFF byte by byte: header, then data and IFDs appended in order.
class TiffBuilder {
public:
    // One 12-byte directory entry. The value is the data itself if it fits in 4 bytes, otherwise
    // its offset in the file.
    struct E {
        uint16_t tag, type;
        uint32_t count, value;
    };
    // The IFD0 offset in bytes 4 to 7 starts as zero, so a case has to call SetIfd0 once it knows
    // where the directory lies.
    explicit TiffBuilder(bool big) : big_(big)
    {
        bytes_ = big ? QByteArray("MM\x00\x2A\0\0\0\0", 8) : QByteArray("II\x2A\x00\0\0\0\0", 8);
    }
    uint32_t End() const { return static_cast<uint32_t>(bytes_.size()); }
    uint32_t Append(const QByteArray& data)
    {
        uint32_t at = End();
        bytes_.append(data);
        return at;
    }
    uint32_t AppendU32s(const std::vector<uint32_t>& values)
    {
        uint32_t at = End();
        for (uint32_t v : values) Put32(bytes_.size(), v);
        return at;
    }
    // Writes the entry count, 12 bytes per entry and the next pointer, 6 + 12 * n bytes in all,
    // and returns the offset of the count. Entries keep the order given; nothing sorts them by
    // tag.
    uint32_t AppendIfd(const std::vector<E>& entries, uint32_t next = 0)
    {
        uint32_t at = End();
        Put16(at, static_cast<uint16_t>(entries.size()));
        for (const E& e : entries) {
            // Taken once per entry, because each Put below makes bytes_ longer.
            size_t p = bytes_.size();
            Put16(p, e.tag);
            Put16(p + 2, e.type);
            Put32(p + 4, e.count);
            // A single SHORT sits in the first two bytes of the value field. Written as 32 bits in
            // a big-endian file it would land in the last two and read as 0.
            if (e.type == 3 && e.count == 1) {
                Put16(p + 8, static_cast<uint16_t>(e.value));
                Put16(p + 10, 0);
            } else {
                Put32(p + 8, e.value);
            }
        }
        Put32(bytes_.size(), next);
        return at;
    }
    void SetIfd0(uint32_t off) { Put32(4, off); }
    // Links an IFD that is already written to a later one. The entry count is read back in the
    // file's byte order to find the pointer behind the last entry, at ifd + 2 + 12 * n.
    void SetNext(uint32_t ifd, uint32_t next)
    {
        uint16_t n = big_ ? uint16_t(uint8_t(bytes_[ifd]) << 8 | uint8_t(bytes_[ifd + 1]))
                          : uint16_t(uint8_t(bytes_[ifd + 1]) << 8 | uint8_t(bytes_[ifd]));
        Put32(ifd + 2 + 12 * n, next);
    }
    QByteArray bytes_;

private:
    // Overwrites bytes in place or extends the array when the field reaches past the end, so the
    // same method appends and patches. Callers write at the end or inside, which leaves no gaps.
    void Put(size_t off, uint64_t v, int width)
    {
        if (bytes_.size() < static_cast<qsizetype>(off + width)) bytes_.resize(off + width);
        for (int i = 0; i < width; ++i) {
            // Big-endian puts the highest byte first: for 2 bytes the shifts are 8, then 0;
            // little-endian uses 0, then 8.
            int shift = big_ ? 8 * (width - 1 - i) : 8 * i;
            bytes_[off + i] = static_cast<char>((v >> shift) & 0xFF);
        }
    }
    void Put16(size_t off, uint16_t v) { Put(off, v, 2); }
    void Put32(size_t off, uint32_t v) { Put(off, v, 4); }
    bool big_;
};

struct TiffCase {
    const char* name;
    QByteArray file;
    bool accepted;
    uint64_t size;
    const char* infoText;
};

std::vector<TiffCase> TiffCases()
{
    std::vector<TiffCase> cases;
    {  // Header, one strip from byte 8, IFD0 behind the data: size O0 + D + 8.
        TiffBuilder t(false);
        t.Append(QByteArray(5000, '\x55'));
        uint32_t ifd = t.AppendIfd({{0x100, 3, 1, 100},
                                    {0x101, 3, 1, 50},
                                    {0x102, 3, 1, 8},
                                    {0x103, 3, 1, 1},
                                    {0x106, 3, 1, 1},
                                    {0x111, 4, 1, 8},
                                    {0x115, 3, 1, 1},
                                    {0x116, 3, 1, 50},
                                    {0x117, 4, 1, 5000}});
        t.SetIfd0(ifd);
        // 5008 % 512 is 400, and nine entries add 108, so the size is 5008 + 508 + 8 = 5524. The
        // file itself ends at 5122.
        cases.push_back({"ifd_behind_data", t.bytes_, true, 5008 + (5008 % 512 + 12 * 9) + 8, "(100x50)"});
    }
    {  // Two pages, big-endian: the walk follows IFD0's next pointer and sizes from page two.
        TiffBuilder t(true);
        uint32_t ifd0 = t.AppendIfd({{0x100, 3, 1, 20}, {0x101, 3, 1, 50}, {0x111, 4, 1, 116}, {0x117, 4, 1, 1000}});
        // IFD0 takes 54 bytes from offset 8, so this one starts at 62 and the data at 116. Page
        // two's strip ends at 1116 + 2000 = 3116, while the dimensions in the text are those of
        // page one.
        uint32_t ifd1 = t.AppendIfd({{0x100, 3, 1, 40}, {0x101, 3, 1, 50}, {0x111, 4, 1, 1116}, {0x117, 4, 1, 2000}});
        t.SetIfd0(ifd0);
        t.SetNext(ifd0, ifd1);
        t.Append(QByteArray(3000, '\x11'));
        cases.push_back({"two_pages", t.bytes_, true, 3116, "(20x50)"});
    }
    {  // Four strips: the size is the last strip's end.
        TiffBuilder t(false);
        uint32_t ifd = 8;
        t.AppendIfd({{0x100, 3, 1, 64}, {0x101, 3, 1, 62}, {0x111, 4, 4, 62}, {0x117, 4, 4, 78}});
        t.SetIfd0(ifd);
        // The IFD ends at 62, the offsets fill 62 to 78 and the counts 78 to 94, where the first
        // strip begins. The entries above hold these positions as fixed numbers, so adding an
        // entry shifts them all.
        t.AppendU32s({94, 1094, 2094, 3094});
        t.AppendU32s({1000, 1000, 1000, 1000});
        t.Append(QByteArray(4000, '\x22'));
        cases.push_back({"four_strips", t.bytes_, true, 4094, "(64x62)"});
    }
    {  // As ImageMagick lays out two strips: data, the offsets array across a
        // sector boundary, the counts, then IFD0 (arrays before it: O0 + D + 8).
        TiffBuilder t(false);
        t.Append(QByteArray(498, '\x66'));
        // The array starts at 8 + 498 = 506 and ends at 514, so its second value lies behind the
        // boundary at 512.
        const uint32_t offsets = t.AppendU32s({8, 306});
        const uint32_t counts = t.AppendU32s({298, 200});
        const uint32_t ifd = t.AppendIfd(
            {{0x100, 3, 1, 40}, {0x101, 3, 1, 20}, {0x111, 4, 2, offsets}, {0x116, 3, 1, 10}, {0x117, 4, 2, counts}});
        t.SetIfd0(ifd);
        // The IFD starts at 522: 522 % 512 + 60 = 70, so the size is 600, against 588 bytes in the
        // file.
        cases.push_back({"strip_offsets_across_a_sector", t.bytes_, true, ifd + (ifd % 512 + 12 * 5) + 8, "(40x20)"});
    }
    {  // Values behind the strip, the farthest not the last entry's: carved whole.
        // The walk ends at StripByteCounts, so the DateTime after it is not read.
        TiffBuilder t(false);
        t.SetIfd0(8);
        t.AppendIfd({{0x100, 3, 1, 40},
                     {0x101, 3, 1, 30},
                     {0x10D, 2, 15, 3118},
                     {0x110, 2, 8, 3133},
                     {0x111, 4, 1, 98},
                     {0x117, 4, 1, 3000},
                     {0x132, 2, 20, 3098}});
        // The strip runs from 98 to 3098, the date to 3118, the document name to 3133 and the
        // model to 3141, which is the expected size. The text uses the document name without its
        // extension.
        t.Append(QByteArray(3000, '\x33'));
        t.Append(QByteArray("2009:03:04 14:15:00", 20));
        t.Append(QByteArray("NEWSCAN01.tiff", 15));
        t.Append(QByteArray("KV Cam1", 8));
        cases.push_back({"values_behind_strip", t.bytes_, true, 3141, "NEWSCAN01KV Cam1(40x30)"});
    }
    {  // SubIFDs in IFD0: a camera RAW; with an IPTC-NAA entry after it: a TIFF after all.
        TiffBuilder t(false);
        t.SetIfd0(8);
        // Five entries end the IFD at 74, where the strip starts; a sixth moves that to 86 in the
        // next layout, so its size is 86 + 200 = 286.
        t.AppendIfd({{0x100, 3, 1, 10}, {0x101, 3, 1, 10}, {0x111, 4, 1, 74}, {0x117, 4, 1, 200}, {0x14A, 4, 1, 8}});
        t.Append(QByteArray(200, '\x44'));
        cases.push_back({"subifds", t.bytes_, false, 0, ""});
        TiffBuilder u(false);
        u.SetIfd0(8);
        u.AppendIfd({{0x100, 3, 1, 10},
                     {0x101, 3, 1, 10},
                     {0x111, 4, 1, 86},
                     {0x117, 4, 1, 200},
                     {0x14A, 4, 1, 8},
                     {0x83BB, 7, 4, 0}});
        u.Append(QByteArray(200, '\x44'));
        cases.push_back({"subifds_then_iptc", u.bytes_, true, 286, "(10x10)"});
    }
    {  // DNGVersion in IFD0.
        TiffBuilder t(true);
        t.SetIfd0(8);
        // The version is four BYTE values packed into one number; big-endian order stores them as
        // 01 04 00 00.
        t.AppendIfd({{0x100, 3, 1, 10}, {0x111, 4, 1, 100}, {0x117, 4, 1, 100}, {0xC612, 1, 4, 0x01040000}});
        t.Append(QByteArray(200, '\x44'));
        cases.push_back({"dng", t.bytes_, false, 0, ""});
    }
    cases.push_back(
        {"no_byte_order_mark", QByteArray("IM\x2A\x00\x08\0\0\0", 8) + QByteArray(600, '\0'), false, 0, ""});
    return cases;
}

}  // namespace

class TiffTest : public FormatTest {};

TEST_F(TiffTest, HandBuiltLayouts)
{
    for (const TiffCase& c : TiffCases()) {
        SCOPED_TRACE(c.name);
        QString path = Plant(c.file);
        // A new object per case keeps the info text of one file out of the next.
        RawFileSys fs;
        FoundFileInfo info;
        EXPECT_EQ(fs.GetTiffSize(info, path, 16, {}), c.accepted);
        if (!c.accepted) continue;
        EXPECT_EQ(info.Size, c.size);
        // Whatever rule gave the size, the carved range must cover the whole file.
        EXPECT_GE(info.Size, static_cast<uint64_t>(c.file.size()));
        EXPECT_EQ(fs.CarvedInfoText, QString::fromLatin1(c.infoText));
        // An accepted TIFF is itself recorded as embedded image 0, from offset 0 over the full
        // carved size.
        EXPECT_EQ(info.EmbeddedImageOffset[0], 0u);
        EXPECT_EQ(info.EmbeddedImageLength[0], info.Size);
    }
}

TEST_F(TiffTest, InfoTextRules)
{
    struct Row {
        // A missing date adds nothing to the text, while one that is present but unusable leaves
        // empty brackets "()".
        std::optional<QByteArray> date;
        QByteArray model;
        // Dimensions are shown for 9999x9999, but left out when the width is 10000 or the height
        // is 0.
        uint32_t w, h;
        const char* text;
        // The digits of the date without separators. Month 13 is still copied here, although the
        // readable text shows no date for it.
        const char* compact;
    } rows[] = {
        {QByteArray("2009:03:04 14:15:00", 20), QByteArray("Maker Model\0", 12), 3008, 2000,
         "(Mar 04, 2009 02-15 PM)Maker Model(3008x2000)", "20090304141500"},
        {QByteArray(" : : ::", 8), {}, 0, 0, "()", ""},
        {std::nullopt, QByteArray("M"), 10000, 20, "M", ""},
        {std::nullopt, {}, 9999, 9999, "(9999x9999)", ""},
        {QByteArray("2009:13:04 10:00:00"), {}, 5, 0, "()", "20091304100000"},
    };
    for (const Row& r : rows) {
        RawFileSys fs;
        FoundFileInfo info;
        fs.AppendPhotoInfoText(info, r.date, r.model, r.w, r.h);
        EXPECT_EQ(fs.CarvedInfoText, QString::fromLatin1(r.text));
        EXPECT_EQ(info.InfoText, QByteArray(r.compact));
    }
}

// TIFFs as ImageMagick writes them: carved whole, at most a sector past the end.
TEST_F(TiffTest, ImageMagickFiles)
{
    SKIP_WITHOUT("convert");
    struct Row {
        const char* name;
        QStringList args;
    } rows[] = {
        {"plain.tif", {"-size", "300x200", "gradient:red-blue", "-compress", "none"}},
        {"lzw.tif", {"-size", "640x480", "plasma:", "-compress", "lzw"}},
        {"msb.tif", {"-size", "200x100", "xc:green", "-endian", "MSB", "-compress", "zip"}},
        {"pages.tif", {"-size", "120x80", "xc:red", "xc:blue", "xc:white"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QString out = Path(QString::fromLatin1(r.name));
        // The row is const and << changes its left side, so the output name is added to a copy of
        // the arguments.
        ASSERT_TRUE(Run(QStringLiteral("convert"), QStringList(r.args) << out));
        QByteArray file = ReadFile(out);
        RawFileSys fs;
        FoundFileInfo info;
        ASSERT_TRUE(fs.GetTiffSize(info, Plant(file), 16, {}));
        EXPECT_GE(info.Size, static_cast<uint64_t>(file.size()));
        // With the IFD last in the file, the O0 + D + 8 rule overshoots by O0 % 512 + 2 bytes, at
        // most 513: the 5008 case above gives 402. The limit of 1024 leaves room for that.
        EXPECT_LE(info.Size, static_cast<uint64_t>(file.size()) + 1024);
    }
}
