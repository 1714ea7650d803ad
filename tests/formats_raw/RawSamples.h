/*
 * Lays out minimal raw files by hand at computed offsets and returns each with the values a parser
 * should report for it. CRW, RAF, MRW and X3F are written field by field into Bytes; the TIFF-like
 * formats go through TiffBuilder, where texts, arrays and child directories come first because a
 * parent entry needs their offsets, and the file header is written once IFD0 has its place.
 * Picture data are mostly just address ranges: a few JPEG marker bytes are set and the rest is
 * growth. Options change the bytes and the expected values together, so an edit to one side of a
 * builder needs the matching edit to the other. Added structures must stay below the fixed data
 * offsets, such as 0x1000 or 0x4000, that the same builder uses.
 */
#pragma once
// Builders of the sample files: each returns the bytes of one small file of
// its format with the structures its parser reads, plus what the parser is
// expected to find. The tests use them, and so does the seed writer of the
// fuzz corpora.

#include "RawFixture.h"

namespace rawtest {

// ---- Canon CRW (CIFF) ----
struct CrwSample {
    // The flag selects the byte order of multi-byte writes: false is little-endian, in keeping
    // with the "II" mark at the start of the file.
    Bytes b{false};
    uint64_t size = 0;
    // Counted from the start of the file, while the directory entries hold the same places counted
    // from the root heap, 26 bytes less.
    uint32_t jpegOff = 0, jpegLen = 0, thumbOff = 0, thumbLen = 0;
};

// Header of 26 bytes, a root heap whose value data hold a JPEG, a thumbnail
// and the image-properties heap; the image-properties directory (with its
// anchor entry) leads straight into the root directory, which ends the file.
inline CrwSample MakeCrw(uint32_t width = 3000, uint32_t height = 2000, uint32_t infoOffset = 0x40)
{
    CrwSample s;
    Bytes& b = s.b;
    // End of the header and start of the root heap. Offsets inside the heap are relative to this
    // point, so h is added when writing bytes and left out when writing entries.
    const uint32_t h = 26;
    b.Raw(0, "II");
    b.U32(2, h);
    b.Raw(6, "HEAPCCDR");
    b.U32(14, 0x00010002);
    s.jpegOff = h + 0x100;
    s.jpegLen = 0x400;
    b.Raw(s.jpegOff, {0xFF, 0xD8, 0xFF, 0xDB});
    s.thumbOff = h + 0x600;
    s.thumbLen = 0x200;
    b.Raw(s.thumbOff, {0xFF, 0xD8, 0xFF, 0xDB});
    const uint32_t props = 0x1000;  // image-properties heap, relative to the root heap
    // Width and height take 8 bytes at infoOffset. To survive the later writes they must end
    // before 0x200, where the heap's directory starts, and must not touch bytes 128 to 135, so an
    // infoOffset from 121 to 135 is replaced in part or in full by the markers below.
    b.U32(h + props + infoOffset, width);
    b.U32(h + props + infoOffset + 4, height);
    b.U32(h + props + 128, 1111);  // where a capped information offset lands
    b.U32(h + props + 132, 2222);
    size_t p = h + props + 0x200;  // the anchor entry
    b.Raw(p, {0x31, 0x10, 0x22, 0x00, 0x00, 0x00});
    // A directory entry takes 10 bytes: tag, size, offset. That fixes the steps of 10 in the calls
    // below, and both directories must keep them.
    auto entry = [&](size_t at, uint16_t tag, uint32_t size, uint32_t off) {
        b.U16(at, tag);
        b.U32(at + 2, size);
        b.U32(at + 6, off);
    };
    // The three entries follow the 6-byte anchor at p + 6, p + 16 and p + 26, so the trailer falls
    // at p + 36 and the root directory at p + 40 without a gap.
    entry(p + 6, 0x0816, 16, 0x10);
    entry(p + 16, 0x1810, 48, infoOffset);
    entry(p + 26, 0x300B, 0x80, 0x100);
    b.U32(p + 36, 0x150);  // trailer of the image-properties heap
    const size_t root = p + 40;
    b.U16(root, 3);
    entry(root + 2, 0x2007, s.jpegLen, s.jpegOff - h);
    entry(root + 12, 0x2008, s.thumbLen, s.thumbOff - h);
    // The properties heap is itself an entry of the root heap: 0x300 bytes from 0x1000, which take
    // in its values and its directory at 0x200.
    entry(root + 22, 0x300A, 0x300, props);
    // The last four bytes of the file. With the fixed layout the value is 0x1000 + 0x200 + 40 =
    // 0x1228, and the file ends at 26 + 0x1228 + 36 = 4710 bytes. Whatever is appended after this
    // field moves the end from which the root directory is found.
    b.U32(root + 32, static_cast<uint32_t>(root - h));  // the root heap's directory offset
    s.size = root + 36;
    return s;
}

// ---- Fujifilm RAF ----
struct RafSample {
    // The outer file is big-endian whatever order the EXIF block uses; that block is built in a
    // buffer of its own.
    Bytes b{true};
    uint64_t size = 0;
    uint32_t jpegOff = 0, jpegLen = 0;
    uint64_t thumbOff = 0;
    uint32_t thumbLen = 0;
};

// The header with its big-endian fields, the JPEG at jpegOff with an EXIF
// block in the given byte order (IFD0 texts, IFD1 thumbnail), then the CFA.
inline RafSample MakeRaf(bool exifBig, uint32_t jpegOff = 148)
{
    RafSample s;
    Bytes& b = s.b;
    b.Raw(0, "FUJIFILMCCD-RAW 0201FF383501");
    b.Raw(28, "X-T1");
    s.jpegOff = jpegOff;
    s.jpegLen = 0x3000;
    // The JPEG runs for 0x3000 bytes and the next area starts at 0x3400, so jpegOff can go up to
    // 0x400 before the two overlap. The default 148 ends at 0x3094.
    b.BE32(84, s.jpegOff);
    b.BE32(88, s.jpegLen);
    b.BE32(92, 0x3400);
    b.BE32(96, 0x100);
    b.BE32(100, 0x4000);  // CFA offset
    b.BE32(104, 0x8000);  // CFA length
    // End of the CFA data, 0x4000 + 0x8000, which is also the end of the file.
    s.size = 0xC000;
    const size_t j = jpegOff;
    // Start-of-image marker, then an APP1 segment whose length bytes 0x10 0x00 mean 0x1000. That
    // is enough to cover the thumbnail, which ends 0x500 bytes into the TIFF part.
    b.Raw(j, {0xFF, 0xD8, 0xFF, 0xE1, 0x10, 0x00});
    // The length is passed because the text holds NUL bytes; built from the bare literal, the view
    // would stop at the first of them.
    b.Raw(j + 6, std::string_view("Exif\0\0", 6));
    // Base of the EXIF offsets: 2 marker bytes, 4 of APP1 marker and length, and 6 of "Exif" with
    // its NULs come before it. For jpegOff 148 the base is 160, so the thumbnail at 0x200 is
    // expected at 672 in the file.
    const size_t t = j + 12;
    Bytes e(exifBig);
    e.TiffHeader(0, 8);
    e.Text(0x100, "FUJIFILM");
    e.Text(0x110, "X-T1");
    e.Text(0x120, "2014:03:04 14:15:16");
    // Text counts include the closing NUL, hence 9 for "FUJIFILM". The last argument links to IFD1
    // at 0x60; this directory takes 2 + 3 * 12 + 4 = 42 bytes from 8 and ends at 50, well before
    // it.
    e.Ifd(8, {{0x010F, kAscii, 9, 0x100}, {0x0110, kAscii, 5, 0x110}, {0x0132, kAscii, 20, 0x120}}, 0x60);
    e.Ifd(0x60, {{0x0103, kShort, 1, 6}, {0x0201, kLong, 1, 0x200}, {0x0202, kLong, 1, 0x300}});
    s.thumbOff = t + 0x200;
    s.thumbLen = 0x300;
    b.Raw(t, std::string_view(reinterpret_cast<const char*>(e.Vec().data()), e.Size()));
    // Extends the buffer to the end of the CFA data, so the ranges named in the header lie inside
    // the file.
    b.Grow(s.size);
    return s;
}

// ---- Minolta MRW ----
struct MrwSample {
    Bytes b{true};
    // Length of all blocks after the 8-byte file header; the picture data start at 8 + d.
    uint32_t d = 0;
    uint64_t size = 0;
    uint64_t previewOff = 0;
    uint32_t previewLen = 0;
};

// 00 MRM, then the blocks PRD, TTW (big-endian TIFF with Make, DateTime,
// an EXIF IFD and a maker note with the preview), WBG, RIF and PAD.
inline MrwSample MakeMrw(uint16_t w = 3016, uint16_t h = 2008, uint8_t bits = 12, bool ttwBig = true,
                         bool prdFirst = true)
{
    MrwSample s;
    Bytes& b = s.b;
    b.Raw(0, std::string_view("\0MRM", 4));
    // Writes the PRD block at p and returns the place after it: 8 bytes of tag and length plus 24
    // of data. Height comes before width in both size pairs. MakeSony relies on the same layout
    // for its private data.
    auto prd = [&](size_t p) {
        b.Raw(p, std::string_view("\0PRD", 4));
        b.U32(p + 4, 24);
        b.Raw(p + 8, "21810002");
        b.U16(p + 16, h);
        b.U16(p + 18, w);
        b.U16(p + 20, h);
        b.U16(p + 22, w);
        b.U8(p + 24, bits);
        b.U8(p + 25, 12);
        b.U8(p + 26, 0x59);
        return p + 32;
    };
    size_t p = 8;
    // The PRD block is written either here or after PAD. The total d is the same both ways, but
    // the TTW block moves from 40 to 8, and the expected preview offset moves with it.
    if (prdFirst) p = prd(p);
    // TTW block: data is a TIFF structure based at its first byte.
    const size_t ttw = p;
    Bytes t(ttwBig);
    t.TiffHeader(0, 8);
    t.Text(0x80, "MINOLTA");
    t.Text(0x90, "2005:06:07 08:09:10");
    t.Ifd(8,
          {{0x010F, kAscii, 8, 0x80}, {0x0110, kAscii, 6, 0xB0}, {0x0132, kAscii, 20, 0x90}, {0x8769, kLong, 1, 0xC0}});
    t.Text(0xB0, "A200");
    // The EXIF directory sends the parser to a maker note at 0x100 that has no header of its own:
    // a plain directory whose offsets count from the TTW data, as the other directories' do.
    t.Ifd(0xC0, {{0x829A, kRational, 1, 0}, {0x927C, kUndefined, 0x40, 0x100}});
    t.Ifd(0x100, {{0x0001, kUndefined, 4, 0}, {0x0088, kLong, 1, 0x400}, {0x0089, kLong, 1, 0x1234}});
    // Fixes the TTW block at 0x200 bytes. The preview at 0x400 lies outside the block on purpose
    // of the layout: its offset is merely based on the block's data, so it is expected at ttw + 8
    // + 0x400, or 1072 with PRD first.
    t.Grow(0x200);
    b.Raw(ttw, std::string_view("\0TTW", 4));
    b.U32(ttw + 4, static_cast<uint32_t>(t.Size()));
    b.Raw(ttw + 8, std::string_view(reinterpret_cast<const char*>(t.Vec().data()), t.Size()));
    p = ttw + 8 + t.Size();
    s.previewOff = ttw + 8 + 0x400;
    s.previewLen = 0x1234;
    // The tags start with a NUL, so their length of 4 has to be given. Each block declares 40
    // bytes of data, which with the 8 of its head makes the step of 48.
    for (const char* tag : {"\0WBG", "\0RIF", "\0PAD"}) {
        b.Raw(p, std::string_view(tag, 4));
        b.U32(p + 4, 40);
        p += 48;
    }
    if (!prdFirst) p = prd(p);
    // With the 32 bytes of PRD, 520 of TTW and 3 * 48 of the others, d is 696. It can be stored
    // once the last block is placed.
    s.d = static_cast<uint32_t>(p - 8);
    b.U32(4, s.d);
    // Header, blocks and packed pixels: the defaults give 8 + 696 + 3016 * 2008 * 12 / 8 =
    // 9084896. Zero bits count as 12. The cast keeps the product of two 16-bit sizes from
    // overflowing int. The buffer is not grown to this length, so size tells more bytes than b
    // holds.
    s.size = 8ull + s.d + uint64_t(w) * h * (bits ? bits : 12) / 8;
    return s;
}

// ---- Sigma X3F ----
struct X3fSample {
    Bytes b{false};
    uint64_t size = 0;
    // These four stay 0 when the file has fewer than two sections, since the JPEG is in the
    // second.
    uint64_t previewOff = 0;
    uint32_t previewLen = 0;
    uint64_t secondOff = 0;
    uint32_t secondLen = 0;
};

// "FOVb", a few sections (the second an image section holding a JPEG with
// EXIF), the directory of `sections` entries and the back pointer.
inline X3fSample MakeX3f(unsigned sections = 5, bool dng = false)
{
    X3fSample s;
    Bytes& b = s.b;
    b.Raw(0, "FOVb");
    b.U32(4, 0x00020003);
    // Collected while the sections are laid out and written afterwards, because the directory
    // follows them and its position depends on their lengths.
    std::vector<std::pair<uint32_t, uint32_t>> dir;  // offset, length
    uint32_t p = 0x100;
    for (unsigned i = 0; i < sections; ++i) {
        uint32_t len = 0x400;
        // The section starts at 0x500, after one section of 0x400 bytes. Its header takes 28
        // bytes, and the JPEG fills the rest of the 0x800, so the expected preview is 2020 bytes
        // at 0x51C.
        if (i == 1) {
            // The preview section: header, then the JPEG.
            b.Raw(p, {'S', 'E', 'C', 'i', 0, 0, 2, 0});
            b.U32(p + 8, 2);
            b.U32(p + 12, 18);
            b.U32(p + 16, 640);
            b.U32(p + 20, 480);
            b.U32(p + 24, 640 * 3);
            b.Raw(p + 28, {0xFF, 0xD8, 0xFF, 0xE1, 0x08, 0x00});
            b.Raw(p + 34, std::string_view("Exif\0\0", 6));
            Bytes e(false);
            e.TiffHeader(0, 8);
            e.Text(0x100, "SIGMA");
            e.Text(0x110, "SIGMA SD14");
            e.Text(0x120, "2008:01:02 03:04:05");
            std::vector<Entry> ifd0 = {{0x010F, kAscii, 6, 0x100},
                                       {0x0110, kAscii, 11, 0x110},
                                       {0x0132, kAscii, 20, 0x120},
                                       {0x8769, kLong, 1, 0x140}};
            // Appended at the end, which keeps the tags in ascending order.
            if (dng) ifd0.push_back({0xC612, kByte, 4, 0x01010000});
            e.Ifd(8, ifd0);
            e.Ifd(0x140, {{0x927C, kUndefined, 0x80, 0x180}});
            e.Raw(0x180, "SIGMA\0\0\0\1\0");
            // The maker note's directory stands 10 bytes after the note's start at 0x180, but its
            // offsets count from the TIFF header at p + 40. The second preview is therefore
            // expected at p + 40 + 0x300, which is 0x828 in the file.
            e.Ifd(0x18A, {{0x0001, kLong, 1, 0}, {0x001A, kLong, 1, 0x300}, {0x001B, kLong, 1, 0x50}});
            b.Raw(p + 40, std::string_view(reinterpret_cast<const char*>(e.Vec().data()), e.Size()));
            // Must be set before the preview length is taken from it and before the directory
            // entry is stored; the other sections keep 0x400.
            len = 0x800;
            s.previewOff = p + 28;
            s.previewLen = len - 28;
            s.secondOff = p + 40 + 0x300;
            s.secondLen = 0x50;
        } else {
            b.Raw(p, {'S', 'E', 'C', 'p', 0, 0, 2, 0});
        }
        dir.push_back({p, len});
        p += len;
    }
    const uint32_t d = p;
    b.Raw(d, {'S', 'E', 'C', 'd', 0, 0, 2, 0});
    b.U32(d + 8, sections);
    for (unsigned i = 0; i < sections; ++i) {
        // Directory entries are 12 bytes from d + 12: offset, length and a four-character type.
        // All of them carry "IMA2", so the type does not tell the preview section from the others.
        b.U32(d + 12 + 12 * i, dir[i].first);
        b.U32(d + 16 + 12 * i, dir[i].second);
        b.Raw(d + 20 + 12 * i, "IMA2");
    }
    // The last four bytes of the file hold the position of the directory, which is how it is
    // found. For five sections d is 0x1900 and the file is 6400 + 16 + 60 = 6476 bytes long.
    b.U32(d + 12 + 12 * sections, d);
    s.size = d + 16 + 12ull * sections;
    return s;
}

// ---- Nikon NEF and NRW ----
struct NikonOptions {
    bool big = true;
    // Values other than 2 and 3 build the single raw SubIFD.
    unsigned subIfds = 1;             // 1: raw; 2: JPEG then raw; 3: ?, raw, ?
    std::string quality = "RAW    ";  // the maker note's Quality text
    std::string make = "NIKON CORPORATION";
    // Offsets and counts are read in pairs by index, so stripCounts needs at least as many
    // elements as stripOffsets. The strip that ends last sets the file size.
    std::vector<uint32_t> stripOffsets{0x4000};
    std::vector<uint32_t> stripCounts{0x10000};
    bool dng = false;
    bool secondJpegGivesSize = false;  // NRW: the first SubIFD's JPEG ends the file
};
// The preview is the JPEG of the maker note; the second one is the JPEG of the first SubIFD and is
// reported with two SubIFDs, otherwise it is zero.
struct NikonSample {
    TiffBuilder t{true};
    uint64_t size = 0;
    uint64_t previewOff = 0;
    uint32_t previewLen = 0;
    uint64_t secondOff = 0;
    uint32_t secondLen = 0;
};

// Builds the maker note in its own buffer, copies it in, then chains SubIFDs and IFD0 to it. The
// size follows from the strips alone: strips that end before 0x1800 give a size that cuts into the
// maker note's preview.
inline NikonSample MakeNikon(const NikonOptions& o)
{
    NikonSample s;
    // Replaces the sample's default builder, since the byte order is known from the options.
    // Directories and texts are placed from 0x10 on, clear of the header.
    s.t = TiffBuilder(o.big, 0x10);
    TiffBuilder& t = s.t;
    Entry make = t.Ascii(0x010F, o.make);
    Entry model = t.Ascii(0x0110, "NIKON D90");
    Entry date = t.Date();

    // The maker note with its own TIFF header at +10.
    const uint32_t m = t.Alloc(0x100);
    t.b.Raw(m, std::string_view("Nikon\0\x02\x10\0\0", 10));
    Bytes mn(o.big);
    mn.TiffHeader(0, 8);
    // The text has the bytes from 0x60 to 0x7F: more than 31 characters with their NUL would run
    // into the directory written at 0x80 below.
    mn.Text(0x60, o.quality);
    mn.Ifd(8, {{0x0001, kUndefined, 4, 0x30323130},
               {0x0004, kAscii, uint32_t(o.quality.size() + 1), 0x60},
               {0x0011, kLong, 1, 0x80}});
    s.previewOff = 0x1000;
    s.previewLen = 0x800;
    // A SHORT sits in the first two bytes of the four-byte value field. In big-endian order 6 has
    // to be written as 0x00060000 to give the bytes 00 06 00 00; in little-endian order plain 6
    // does.
    mn.Ifd(0x80, {{0x0103, kShort, 1, o.big ? 6u << 16 : 6u},
                  {0x0201, kLong, 1, uint32_t(s.previewOff - (m + 10))},
                  {0x0202, kLong, 1, s.previewLen}});
    t.b.Raw(m + 10, std::string_view(reinterpret_cast<const char*>(mn.Vec().data()), mn.Size()));
    const uint32_t exif = t.Ifd({{0x829A, kRational, 1, t.Alloc(8)}, {0x927C, kUndefined, 0x100, m}});

    // SubIFDs.
    Entry so = t.LongArray(0x0111, o.stripOffsets);
    Entry sb = t.LongArray(0x0117, o.stripCounts);
    const uint32_t xres = t.Alloc(8);
    const uint32_t rawIfd = t.Ifd({{0x00FE, kLong, 1, 0},
                                   TiffBuilder::Long(0x0100, 4288),
                                   TiffBuilder::Long(0x0101, 2848),
                                   so,
                                   sb,
                                   {0x011A, kRational, 1, xres}});
    s.secondOff = 0x2000;
    s.secondLen = 0x1000;
    const uint32_t jpegIfd = t.Ifd({{0x00FE, kLong, 1, 1},
                                    TiffBuilder::Long(0x0201, uint32_t(s.secondOff)),
                                    TiffBuilder::Long(0x0202, s.secondLen)});
    Entry sub{0x014A, kLong, 1, rawIfd};
    // With two SubIFDs the JPEG comes first and the raw image second. With three the same JPEG
    // directory is listed twice around the raw one, so position does not identify the raw image.
    if (o.subIfds == 2) sub = t.LongArray(0x014A, {jpegIfd, rawIfd});
    if (o.subIfds == 3) sub = t.LongArray(0x014A, {jpegIfd, rawIfd, jpegIfd});
    std::vector<Entry> ifd0 = {{0x00FE, kLong, 1, 1}, make, model, sub, date, TiffBuilder::Long(0x8769, exif)};
    if (o.dng) ifd0.push_back({0xC612, kByte, 4, 0x01040000});
    const uint32_t i0 = t.Ifd(ifd0);
    t.b.TiffHeader(0, i0);
    // The largest strip end, not the last: strips may be given in any order. Adding in 64 bits
    // keeps offset plus count from wrapping. The defaults give 0x4000 + 0x10000 = 0x14000.
    uint64_t end = 0;
    for (size_t i = 0; i < o.stripOffsets.size(); ++i)
        end = std::max<uint64_t>(end, uint64_t(o.stripOffsets[i]) + o.stripCounts[i]);
    s.size = end;
    t.b.Grow(end);
    // The JPEG directory is built for every option, but its picture is expected when there are
    // exactly two SubIFDs, so the fields are cleared in the other cases.
    if (o.subIfds != 2) s.secondOff = s.secondLen = 0;
    return s;
}

// ---- Canon CR2 ----
struct Cr2Options {
    // Position of IFD0. The header uses the first 16 bytes, so a lower value would let the header
    // overwrite the directory.
    uint32_t ifd0 = 0x10;
    uint32_t j = 0, x = 0;  // maker-note trailing block (0x0083 offset, 0x0015 length)
    uint32_t trailer = 0;   // a "CANON " trailer of this length field at the computed size
    bool dng = false;
};
// The offsets and lengths here serve twice: MakeCr2 writes them into the directories and the tests
// compare against them, so a changed default changes both sides.
struct Cr2Sample {
    TiffBuilder t{false};
    uint64_t size = 0;
    uint32_t previewOff = 0x1000, previewLen = 0x2000, thumbOff = 0x3000, thumbLen = 0x400;
};

inline Cr2Sample MakeCr2(const Cr2Options& o = {})
{
    Cr2Sample s;
    TiffBuilder& t = s.t;
    t.SetCursor(o.ifd0);
    // IFD0 must stand at the offset the caller chose, so its room is taken before anything else
    // and filled at the end. It holds up to 10 entries; 8 are used, or 9 with the DNG tag.
    const uint32_t ifd0 = t.Alloc(2 + 12 * 10 + 4);
    Entry make = t.Ascii(0x010F, "Canon");
    Entry model = t.Ascii(0x0110, "Canon EOS 5D Mark II");
    Entry date = t.Date("2010:11:12 13:14:15");
    const uint32_t ifd1 = t.Ifd({TiffBuilder::Long(0x0201, s.thumbOff), TiffBuilder::Long(0x0202, s.thumbLen)});
    const uint32_t mn =
        t.Ifd({{0x0001, kShort, 4, 0}, {0x0015, kAscii, 4, 0x00002000u}, TiffBuilder::Long(0x0083, o.j)});
    // 0x0015's value field read big-endian: the bytes of X in that order.
    const uint32_t xField = (o.x >> 24) | ((o.x >> 8) & 0xFF00) | ((o.x << 8) & 0xFF0000) | (o.x << 24);
    // Address of the value field of the second entry: 2 bytes of entry count, 12 of the first
    // entry, then 8 of tag, type and count. The write replaces the placeholder 0x2000, so it has
    // to come after the directory. An x of 0x00012345 becomes 0x45230100, which little-endian
    // order stores as 00 01 23 45.
    t.b.U32(mn + 2 + 12 + 8, xField);
    const uint32_t exif =
        t.Ifd({{0x927C, kUndefined, 0x40, mn}, TiffBuilder::Long(0xA002, 5616), TiffBuilder::Long(0xA003, 3744)});
    const uint32_t raw = t.Ifd(
        {TiffBuilder::Short(0x0103, 6, false), TiffBuilder::Long(0x0111, 0x8000), TiffBuilder::Long(0x0117, 0x10000)});
    // Linked afterwards because the raw directory is built later than IFD1. The chain is IFD0,
    // IFD1, raw, and the header also points at the raw one directly.
    t.SetNext(ifd1, raw);  // the RAW IFD ends the IFD chain, as in camera files
    std::vector<Entry> e0 = {TiffBuilder::Short(0x0100, 5616, false),
                             TiffBuilder::Short(0x0101, 3744, false),
                             make,
                             model,
                             TiffBuilder::Long(0x0111, s.previewOff),
                             TiffBuilder::Long(0x0117, s.previewLen),
                             date,
                             TiffBuilder::Long(0x8769, exif)};
    // Goes in before the last element, so the EXIF pointer remains the final entry.
    if (o.dng) e0.insert(e0.end() - 1, Entry{0xC612, kByte, 4, 0x01010000});
    t.b.Ifd(ifd0, e0, ifd1);
    t.b.Raw(0, "II*\0");
    t.b.U32(4, o.ifd0);
    t.b.Raw(8, {0x43, 0x52, 0x02, 0x00});
    t.b.U32(12, raw);
    s.size = 0x18000;
    // The raw strip ends at 0x8000 + 0x10000 = 0x18000. A trailing block that starts there or
    // later extends the file to j + x, for instance 0x18100 for j = 0x18000 and x = 0x100; one
    // that starts earlier leaves the size alone.
    if (o.j >= s.size) s.size = uint64_t(o.j) + o.x;
    t.b.Grow(s.size);
    if (o.trailer) {
        // The trailer starts at the size computed so far, so size may be raised only after both
        // writes. Its length field is big-endian although the file is little-endian, and 92 bytes
        // are added to it: a field of 0x100 adds 348 bytes.
        t.b.Raw(s.size, "CANON ");
        t.b.BE32(s.size + 24, o.trailer);
        s.size += o.trailer + 92;
        t.b.Grow(s.size);
    }
    return s;
}

// ---- Olympus ORF ----
struct OrfOptions {
    bool big = false;
    std::string make = "OLYMPUS IMAGING CORP.  ";
    std::vector<uint32_t> stripOffsets{0x4000};
    std::vector<uint32_t> stripCounts{0x10000};
    bool ifd1Jpeg = true;
    bool olympHeader = true;
    bool dng = false;
    // Stores the strip counts as 16-bit values when there are several. Counts must then be below
    // 0x10000, as larger ones lose their upper bits in the directory while the size still uses
    // them in full.
    bool shortArrays = false;
};
// The thumbnail comes from the maker note. The second preview comes from IFD1 if it is linked,
// else from the maker note's sub-directory.
struct OrfSample {
    TiffBuilder t{false};
    uint64_t size = 0;
    uint64_t thumbOff = 0, secondOff = 0;
    uint32_t thumbLen = 0, secondLen = 0;
};

inline OrfSample MakeOrf(const OrfOptions& o = {})
{
    OrfSample s;
    s.t = TiffBuilder(o.big, 0x10);
    TiffBuilder& t = s.t;
    Entry make = t.Ascii(0x010F, o.make);
    Entry model = t.Ascii(0x0110, "E-M5");
    Entry date = t.Date("2012:05:06 07:08:09");
    Entry so = t.LongArray(0x0111, o.stripOffsets);
    Entry sb = t.LongArray(0x0117, o.stripCounts);
    if (o.shortArrays && o.stripCounts.size() > 1) {
        std::vector<uint16_t> counts(o.stripCounts.begin(), o.stripCounts.end());
        sb = t.ShortArray(0x0117, counts);
    }
    // The maker note: "OLYMPUS" NUL, a byte-order mark, version; its
    // directory at 12; offsets from its first byte.
    const uint32_t m = t.Alloc(0x200);
    // Both texts are 8 bytes, so the directory stays at 12 either way. Without the Olympus text
    // the note is not to be recognised, and the expected values at the end change to match.
    t.b.Raw(m, o.olympHeader ? std::string_view("OLYMPUS\0", 8) : std::string_view("NIKON\0\0\0", 8));
    t.b.Raw(m + 8, o.big ? "MM" : "II");
    t.b.U16(m + 10, 3);
    s.thumbOff = m + 0x400;
    s.thumbLen = 0x600;
    const uint32_t sub = 0x100;  // sub-directory, from m
    t.b.Ifd(m + 12, {{0x0000, kUndefined, 4, 0x30313030},
                     {0x0100, kUndefined, s.thumbLen, uint32_t(s.thumbOff - m)},
                     {0x2010, 13, 1, sub}});
    // 0x1003 leads to m + 4 + count + value, where an entry 0x0001 gives the preview.
    t.b.Ifd(m + sub, {{0x0000, kUndefined, 4, 0x30313030}, {0x1003, kLong, 0x20, 0x1A0 - 4 - 0x20}});
    s.secondOff = 0x3000;
    s.secondLen = 0x800;
    // This lone entry uses its fields unusually: the preview's offset stands where the count would
    // be and its length where the value would be. The offset counts from the start of the file,
    // not from m.
    t.b.U16(m + 0x1A0, 0x0001);
    t.b.U16(m + 0x1A2, kLong);
    t.b.U32(m + 0x1A4, uint32_t(s.secondOff));
    t.b.U32(m + 0x1A8, s.secondLen);
    const uint32_t exif = t.Ifd({{0x927C, kUndefined, 0x200, m}});
    const uint32_t ifd1 = t.Ifd({TiffBuilder::Long(0x0201, 0x2000), TiffBuilder::Long(0x0202, 0x700)});
    std::vector<Entry> e0 = {{0x00FE, kLong, 1, 0},
                             TiffBuilder::Long(0x0100, 4032),
                             TiffBuilder::Long(0x0101, 3024),
                             make,
                             model,
                             so,
                             sb,
                             date,
                             TiffBuilder::Long(0x8769, exif)};
    if (o.dng) e0.push_back({0xC612, kByte, 4, 0x01010000});
    // IFD1 is in the file in both cases; the option decides whether IFD0 links to it.
    const uint32_t i0 = t.Ifd(e0, o.ifd1Jpeg ? ifd1 : 0);
    t.b.Raw(0, o.big ? "MMOR" : "IIRO");
    t.b.U32(4, i0);
    uint64_t end = 0;
    for (size_t i = 0; i < o.stripOffsets.size(); ++i)
        end = std::max<uint64_t>(end, uint64_t(o.stripOffsets[i]) + o.stripCounts[i]);
    s.size = end;
    t.b.Grow(end);
    // A linked IFD1 takes precedence over the preview of the maker note, so it replaces the 0x3000
    // set above.
    if (o.ifd1Jpeg) {
        s.secondOff = 0x2000;
        s.secondLen = 0x700;
    }
    // With an unknown maker note the expected thumbnail is the whole file, offset 0 and full
    // length, so this has to run after size is final. The second preview is left to IFD1, or zero
    // without it.
    if (!o.olympHeader) {
        s.thumbOff = 0;
        s.thumbLen = static_cast<uint32_t>(s.size);
        if (!o.ifd1Jpeg) s.secondOff = s.secondLen = 0;
    }
    return s;
}

// ---- Pentax PEF ----
struct PefOptions {
    bool big = true;
    bool ifd2 = true;
    uint32_t makerPreviewOff = 0x2000;
    std::string make = "PENTAX Corporation ";
};
// The JPEG is the one of IFD2, the maker fields describe the preview named in the maker note.
// MakePef writes the JPEG defaults into the file as well.
struct PefSample {
    TiffBuilder t{true};
    uint64_t size = 0;
    uint32_t jpegOff = 0x14000, jpegLen = 0x8000, makerOff = 0, makerLen = 0x1000;
};

inline PefSample MakePef(const PefOptions& o = {})
{
    PefSample s;
    s.t = TiffBuilder(o.big, 0x10);
    TiffBuilder& t = s.t;
    s.makerOff = o.makerPreviewOff;
    Entry make = t.Ascii(0x010F, o.make);
    Entry model = t.Ascii(0x0110, "PENTAX K10D");
    Entry date = t.Date("2007:08:09 10:11:12");
    const uint32_t m = t.Alloc(0x80);
    t.b.Raw(m, std::string_view("AOC\0MM", 6));
    // The directory follows the 6-byte maker-note header at once. The preview offset it holds
    // counts from the start of the file, so no base is taken off.
    t.b.Ifd(
        m + 6,
        {{0x0000, kByte, 4, 0x03000000}, TiffBuilder::Long(0x0003, s.makerLen), TiffBuilder::Long(0x0004, s.makerOff)});
    const uint32_t exif = t.Ifd({{0x927C, kUndefined, 0x80, m}});
    const uint32_t ifd2 = t.Ifd({TiffBuilder::Long(0x0201, s.jpegOff), TiffBuilder::Long(0x0202, s.jpegLen)});
    // IFD1's own JPEG of 0x400 bytes is there whether or not IFD2 is linked; it is not among the
    // expected values.
    const uint32_t ifd1 =
        t.Ifd({TiffBuilder::Long(0x0201, 0x3000), TiffBuilder::Long(0x0202, 0x400)}, o.ifd2 ? ifd2 : 0);
    const uint32_t i0 = t.Ifd({{0x00FE, kLong, 1, 0},
                               TiffBuilder::Long(0x0100, 3872),
                               TiffBuilder::Long(0x0101, 2592),
                               make,
                               model,
                               TiffBuilder::Long(0x0111, 0x4000),
                               TiffBuilder::Long(0x0117, 0x10000),
                               date,
                               TiffBuilder::Long(0x8769, exif)},
                              ifd1);
    t.b.TiffHeader(0, i0);
    s.size = o.ifd2 ? uint64_t(s.jpegOff) + s.jpegLen : 0x14000;
    // Lets a test move the maker preview past everything else: with the default IFD2 the file ends
    // at 0x1C000, and a preview at 0x1C000 raises that to 0x1D000.
    s.size = std::max<uint64_t>(s.size, uint64_t(s.makerOff) + s.makerLen);
    t.b.Grow(s.size);
    // Without IFD2 the whole file is the expected JPEG. This must follow the size computation,
    // which still needs the original fields.
    if (!o.ifd2) s.jpegOff = 0, s.jpegLen = static_cast<uint32_t>(s.size);
    return s;
}

// ---- Sony ARW and SR2 ----
struct SonyOptions {
    std::string model = "DSLR-A700";
    bool subIfds = true;
    bool exif = true;
    bool mlt0 = true;
    uint32_t sizeField = 0;  // the 0x0040 value; 0: the one that ends the strip
    bool dng = false;
};
// sub is the file offset of the SubIFD, kept so that a test can work out values relative to it, as
// the 0x0040 field is.
struct SonySample {
    TiffBuilder t{false};
    uint64_t size = 0;
    uint32_t sub = 0;
    uint32_t jpegOff = 0x1000, jpegLen = 0x3000, thumbOff = 0x4000, thumbLen = 0x800;
};

inline SonySample MakeSony(const SonyOptions& o = {})
{
    SonySample s;
    TiffBuilder& t = s.t;
    Entry make = t.Ascii(0x010F, "SONY");
    Entry model = t.Ascii(0x0110, o.model);
    Entry date = t.Date("2008:02:03 04:05:06");
    const uint32_t stripOff = 0x8000, stripLen = 0x20000;
    s.sub = t.Ifd({TiffBuilder::Long(0x0100, 3872), TiffBuilder::Long(0x0101, 2592),
                   TiffBuilder::Long(0x0111, stripOff), TiffBuilder::Long(0x0117, stripLen)});
    // The field counts from the SubIFD, so sub plus field gives the strip's end at 0x28000. A
    // value from the options is written as it is, and the expected size does not follow it.
    const uint32_t field = o.sizeField ? o.sizeField : stripOff + stripLen - s.sub;
    // Second maker-note directory: "MLT0" in its first entry's value field.
    const uint32_t m2 = t.Ifd({{0x0001, kUndefined, 4, 0}, TiffBuilder::Long(0x0040, field)});
    // The value field of the first entry lies 2 + 8 bytes into the directory. The mark has to be
    // written after the directory, which fills that field with 0.
    if (o.mlt0) t.b.Raw(m2 + 10, "MLT0");
    const uint32_t k = t.Alloc(12);
    t.b.Raw(k, std::string_view("SONY DSC \0\0\0", 12));
    // The returned offset is dropped: this directory has to follow the 12-byte maker-note header
    // directly, so nothing may be allocated between the two.
    t.Ifd({{0x0102, kLong, 1, 0}, TiffBuilder::Long(0xB028, m2)});
    const uint32_t exif = t.Ifd({{0x927C, kUndefined, 0x100, k}});
    const uint32_t priv = t.Alloc(32);
    // A small MRW-like block: "MRI" with its length, then PRD at priv + 8. By the layout in
    // MakeMrw, width is 18 and height 20 bytes into PRD, which gives priv + 26 and priv + 28.
    t.b.Raw(priv, std::string_view("\0MRI\0\0\0\0\0PRD", 12));
    t.b.U16(priv + 26, 3872);
    t.b.U16(priv + 28, 2592);
    const uint32_t ifd1 = t.Ifd({TiffBuilder::Long(0x0201, s.thumbOff), TiffBuilder::Long(0x0202, s.thumbLen)});
    std::vector<Entry> e0 = {{0x00FE, kLong, 1, 0}, make, model, date};
    // Without this entry the SubIFD is still in the file, and so is the 0x0040 field that leads to
    // the strip's end.
    if (o.subIfds) e0.push_back(TiffBuilder::Long(0x014A, s.sub));
    e0.push_back(TiffBuilder::Long(0x0201, s.jpegOff));
    e0.push_back(TiffBuilder::Long(0x0202, s.jpegLen));
    if (o.exif) e0.push_back(TiffBuilder::Long(0x8769, exif));
    if (o.dng) e0.push_back({0xC612, kByte, 4, 0x01010000});
    e0.push_back(TiffBuilder::Long(0xC634, priv));
    const uint32_t i0 = t.Ifd(e0, ifd1);
    t.b.TiffHeader(0, i0);
    s.size = uint64_t(stripOff) + stripLen;
    t.b.Grow(s.size);
    return s;
}

// ---- DNG ----
struct DngOptions {
    bool big = false;
    unsigned subIfds = 1;
    bool tiles = false;
    std::vector<uint32_t> stripOffsets{0x4000};
    std::vector<uint32_t> stripCounts{0x20000};
    uint16_t cropType = kLong;  // DefaultCropSize type (tiled files only reach it)
    int makerPreview = 1;       // 0 none, 1 through the preview IFD 0x0011, 2 JPEG at 0x0004
    bool xmp = true;
    bool dngVersion = true;
};
// The preview belongs to the second SubIFD, the second picture to the maker note in the private
// data; each stays 0 if its option leaves it out.
struct DngSample {
    TiffBuilder t{false};
    uint64_t size = 0;
    uint64_t previewOff = 0, secondOff = 0;
    uint32_t previewLen = 0, secondLen = 0;
};

inline DngSample MakeDng(const DngOptions& o = {})
{
    DngSample s;
    s.t = TiffBuilder(o.big, 0x10);
    TiffBuilder& t = s.t;
    const bool big = o.big;
    Entry make = t.Ascii(0x010F, "Canon");
    Entry model = t.Ascii(0x0110, "Canon EOS 5D");
    Entry date = t.Date("2011:01:02 03:04:05");

    // Private data: "Adobe" NUL "MakN", a big-endian count, the original byte
    // order, the original offset, then a maker note with a TIFF header at +10.
    const uint32_t pd = t.Alloc(0x100);
    t.b.Raw(pd, std::string_view("Adobe\0MakN", 10));
    // Count and original offset are big-endian whatever the file's order, so they use BE32 while
    // the rest follows the options.
    t.b.BE32(pd + 10, 0xF0);
    t.b.Raw(pd + 14, big ? "MM" : "II");
    t.b.BE32(pd + 16, 0x1234);
    t.b.Raw(pd + 20, std::string_view("Nikon\0\x02\x10\0\0", 10));
    // The inner TIFF header stands 30 bytes into the private data: 20 of Adobe header and 10 of
    // maker-note header.
    const uint32_t b2 = pd + 30;
    t.b.TiffHeader(b2, 8);
    if (o.makerPreview == 1) {
        t.b.Ifd(b2 + 8, {{0x0001, kUndefined, 4, 0}, TiffBuilder::Long(0x0011, 0x40)});
        // Here the offset counts from the inner TIFF header, so b2 is taken off to reach 0x2000 in
        // the file.
        t.b.Ifd(b2 + 0x40, {TiffBuilder::Long(0x0201, 0x2000 - b2), TiffBuilder::Long(0x0202, 0x1000)});
        s.secondOff = 0x2000;
        s.secondLen = 0x1000;
    } else if (o.makerPreview == 2) {
        // This variant gives length and offset directly, with the offset counted from the start of
        // the private data, and puts JPEG marker bytes at the target.
        t.b.Ifd(b2 + 8, {TiffBuilder::Long(0x0003, 0x1000), TiffBuilder::Long(0x0004, 0x2000 - pd)});
        t.b.Raw(0x2000, {0xFF, 0xD8, 0xFF, 0xDB});
        s.secondOff = 0x2000;
        s.secondLen = 0x1000;
    }

    // The raw image IFD: strips, or tiles with the crop size after them.
    std::vector<Entry> raw = {{0x00FE, kLong, 1, 0}, TiffBuilder::Long(0x0100, 4400), TiffBuilder::Long(0x0101, 2920)};
    uint64_t rawEnd = 0;
    if (!o.tiles) {
        raw.push_back(t.LongArray(0x0111, o.stripOffsets));
        raw.push_back(t.LongArray(0x0117, o.stripCounts));
        for (size_t i = 0; i < o.stripOffsets.size(); ++i)
            rawEnd = std::max<uint64_t>(rawEnd, uint64_t(o.stripOffsets[i]) + o.stripCounts[i]);
    } else {
        raw.push_back(TiffBuilder::Long(0x0142, 256));
        raw.push_back(TiffBuilder::Long(0x0143, 256));
        raw.push_back(t.LongArray(0x0144, {0x4000, 0xC000, 0x14000, 0x1C000}));
        raw.push_back(t.LongArray(0x0145, {0x8000, 0x8000, 0x8000, 0x8000}));
        // The four tiles lie end to end, 0x4000 + 4 * 0x8000. The strip options have no effect on
        // a tiled file.
        rawEnd = 0x24000;
    }
    if (o.cropType == kLong) {
        raw.push_back(t.LongArray(0xC620, {4368, 2912}));
    } else if (o.cropType == kRational) {
        // Two rationals of 8 bytes do not fit the value field, so they are stored apart as 4368/1
        // and 2912/1.
        uint32_t at = t.Alloc(16);
        t.b.U32(at, 4368);
        t.b.U32(at + 4, 1);
        t.b.U32(at + 8, 2912);
        t.b.U32(at + 12, 1);
        raw.push_back({0xC620, kRational, 2, at});
    } else {
        raw.push_back(t.ShortArray(0xC620, {4368, 2912}));
    }
    const uint32_t rawIfd = t.Ifd(raw);
    uint64_t end = rawEnd;
    s.previewOff = 0;
    Entry sub{0x014A, kLong, 1, rawIfd};
    if (o.subIfds == 2) {
        // The preview starts where the raw data end: with the defaults it takes 0x24000 to
        // 0x28000.
        s.previewOff = rawEnd;
        s.previewLen = 0x4000;
        const uint32_t prev = t.Ifd({{0x00FE, kLong, 1, 1},
                                     TiffBuilder::Long(0x0111, uint32_t(s.previewOff)),
                                     TiffBuilder::Long(0x0117, s.previewLen)});
        sub = t.LongArray(0x014A, {rawIfd, prev});
        end = s.previewOff + s.previewLen;
    }
    // Uses end before it is raised, so the block starts right after the last picture and then
    // becomes the file's tail. With two SubIFDs it runs from 0x28000 to 0x28300.
    Entry xmp{0x02BC, kUndefined, 0x300, uint32_t(end)};
    if (o.xmp) end += 0x300;
    std::vector<Entry> e0 = {{0x00FE, kLong, 1, 1},
                             make,
                             model,
                             TiffBuilder::Long(0x0111, 0x1000),
                             TiffBuilder::Long(0x0117, 0x800),
                             date,
                             sub};
    if (o.xmp) e0.push_back(xmp);
    if (o.dngVersion) e0.push_back({0xC612, kByte, 4, 0x00000401});
    e0.push_back({0xC634, kByte, 0x100, pd});
    const uint32_t i0 = t.Ifd(e0);
    t.b.TiffHeader(0, i0);
    s.size = end;
    t.b.Grow(end);
    return s;
}

// ---- Kodak ----
// Little-endian, IFD0 with the Model and the JPEG preview (format id 9).
inline TiffBuilder MakeKodakPreview(std::string_view model = "KODAK DC290 ZOOM DIGITAL CAMERA", bool jpegFirst = false)
{
    TiffBuilder t(false);
    Entry m = t.Ascii(0x0110, model);
    std::vector<Entry> e = {TiffBuilder::Long(0x0201, 0x1000), TiffBuilder::Long(0x0202, 0x6000)};
    // Puts the Model after the JPEG tags, against ascending tag order, so that a parser meets the
    // preview before it knows the camera.
    if (jpegFirst) e.push_back(m);
    else e.insert(e.begin(), m);
    t.b.TiffHeader(0, t.Ifd(e));
    t.b.Grow(0x7000);
    return t;
}

// Big-endian, found by tag search: IFD0 with 0x00FE, Make, Model and SubIFDs.
struct KodakRawSample {
    TiffBuilder t{true};
    uint64_t size = 0;
};
inline KodakRawSample MakeKodakRaw(std::string_view maker, std::string_view model, unsigned subIfds = 1,
                                   bool stripTags = true)
{
    KodakRawSample s;
    TiffBuilder& t = s.t;
    // Both texts with their NULs have to fit these 64 bytes, 62 characters in all; the model's
    // address is derived from the maker's length.
    const uint32_t texts = t.Alloc(64);
    t.b.Text(texts, maker);  // the maker text right before the model text
    const uint32_t modelAt = texts + static_cast<uint32_t>(maker.size() + 1);
    t.b.Text(modelAt, model);
    std::vector<uint32_t> subs;
    for (unsigned i = 0; i < subIfds; ++i) {
        // Strips stand 0x10000 apart and are 0x8000 long, so there are gaps between them. The
        // first directory is flagged 1, the later ones 0.
        const uint32_t off = 0x4000 + 0x10000 * i;
        std::vector<Entry> e = {{0x00FE, kLong, 1, i == 0 ? 1u : 0u}};
        if (stripTags) {
            e.push_back(TiffBuilder::Long(0x0111, off));
            e.push_back(TiffBuilder::Long(0x0117, 0x8000));
        }
        subs.push_back(t.Ifd(e));
    }
    Entry sub = t.LongArray(0x014A, subs);
    const uint32_t i0 = t.Ifd({{0x00FE, kLong, 1, 0},
                               {0x010F, kAscii, uint32_t(maker.size() + 1), texts},
                               {0x0110, kAscii, uint32_t(model.size() + 1), modelAt},
                               sub});
    t.b.TiffHeader(0, i0);
    // subIfds must be at least 1, because the subtraction is unsigned and would wrap at 0.
    const uint32_t lastOff = 0x4000 + 0x10000 * (subIfds - 1);
    // One SubIFD gives 0xC000. With several the expected size is the last strip's end plus one,
    // 0x1C001 for two, while the buffer is grown to 0x1C000.
    s.size = subIfds == 1 ? 0x4000 + 0x8000 : lastOff + 0x8000 + 1;
    t.b.Grow(lastOff + 0x8000);
    return s;
}

// ---- Leaf MOS ----
struct MosOptions {
    bool big = true;
    unsigned tiles = 1;
    std::string profile = "camera_profile";
    bool jpeg = true;
};
struct MosSample {
    TiffBuilder t{true};
    uint64_t size = 0;
    uint64_t previewOff = 0;
    uint32_t previewLen = 0;
};
inline MosSample MakeMos(const MosOptions& o = {})
{
    MosSample s;
    s.t = TiffBuilder(o.big, 0x10);
    TiffBuilder& t = s.t;
    // Three PKTS blocks.
    const uint32_t p = t.Alloc(0x400);
    // Writes a block head of 52 bytes and returns the place after its data, so calls can be
    // chained. The name has the 40 bytes between 8 and 48. In little-endian files the mark is
    // reversed, as a 32-bit number would be.
    auto block = [&](uint32_t at, std::string_view name, uint32_t len) {
        t.b.Raw(at, o.big ? "PKTS" : "STKP");
        t.b.U32(at + 4, 1);
        t.b.Raw(at + 8, name);
        t.b.U32(at + 48, len);
        return at + 52 + len;
    };
    uint32_t q = block(p, o.profile, 0x40);
    uint32_t r = block(q, "NeutObj_neutrals", 0x20);
    // The preview is the data of the third block: 116 + 84 + 52 = 252 bytes after p, ending at 508
    // and so inside the 0x400 allocated.
    s.previewOff = r + 52;
    s.previewLen = 0x100;
    block(r, "JPEG_preview_data", s.previewLen);
    if (o.jpeg) t.b.Raw(r + 52, {0xFF, 0xD8, 0xFF, 0xDB});
    std::vector<uint32_t> offs, counts;
    for (unsigned i = 0; i < o.tiles; ++i) {
        offs.push_back(0x4000 + 0x4000 * i);
        counts.push_back(0x4000);
    }
    Entry to = t.LongArray(0x0144, offs);
    Entry tc = t.LongArray(0x0145, counts);
    // Short is told the byte order because a two-byte value has to land in the first half of the
    // four-byte field.
    const uint32_t i0 = t.Ifd({TiffBuilder::Short(0x0100, 4080, o.big),
                               TiffBuilder::Short(0x0101, 5440, o.big),
                               to,
                               tc,
                               {0x8606, kByte, 0x400, p}});
    t.b.TiffHeader(0, i0);
    s.size = 0x4000 + 0x4000ull * o.tiles;
    t.b.Grow(s.size);
    // The JPEG block remains but has no marker bytes, so the whole file is expected instead. The
    // size must be known by then.
    if (!o.jpeg) s.previewOff = 0, s.previewLen = static_cast<uint32_t>(s.size);
    return s;
}

// ---- Epson ERF ----
struct ErfOptions {
    bool big = false;
    std::string description = "EPSON DSC Picture";
    bool hasDescription = true;
    std::string model = "R-D1";
    bool makerPreview = true;
};
struct ErfSample {
    TiffBuilder t{false};
    uint64_t size = 0;
    uint32_t previewOff = 0x14000, previewLen = 0x6000;
};
inline ErfSample MakeErf(const ErfOptions& o = {})
{
    ErfSample s;
    s.t = TiffBuilder(o.big, 0x10);
    TiffBuilder& t = s.t;
    Entry desc = t.Ascii(0x010E, o.description);
    Entry make = t.Ascii(0x010F, "SEIKO EPSON CORP.");
    Entry model = t.Ascii(0x0110, o.model);
    Entry date = t.Date("2006:07:08 09:10:11");
    const uint32_t k = t.Alloc(8);
    t.b.Raw(k, std::string_view("EPSON\0\1\0", 8));
    std::vector<Entry> mn = {{0x0200, kLong, 3, 0}};
    // The entry's count is the preview's length and its value the offset, both from the sample's
    // defaults, which must not be reset before this point.
    if (o.makerPreview) mn.push_back({0x0280, kUndefined, s.previewLen, s.previewOff});
    // Follows the 8-byte maker-note header directly; an allocation in between would separate the
    // two.
    t.Ifd(mn);
    const uint32_t exif = t.Ifd({{0x927C, kUndefined, 0x100, k}});
    std::vector<Entry> e0;
    if (o.hasDescription) e0.push_back(desc);
    e0.insert(e0.end(), {make, model, TiffBuilder::Long(0x0111, 0x4000), TiffBuilder::Long(0x0117, 0x10000), date,
                         TiffBuilder::Long(0x8769, exif)});
    t.b.TiffHeader(0, t.Ifd(e0));
    // The maker preview starts at 0x14000, where the strip ends, and brings the file to 0x1A000.
    // Without it the file ends at the strip and is itself the expected preview.
    s.size = o.makerPreview ? uint64_t(s.previewOff) + s.previewLen : 0x14000;
    t.b.Grow(s.size);
    if (!o.makerPreview) s.previewOff = 0, s.previewLen = 0x14000;
    return s;
}

// ---- Panasonic ----
struct PanasonicOptions {
    bool preview = true;
    bool thumbnail = true;
};
struct PanasonicSample {
    TiffBuilder t{false};
    uint64_t size = 0x14000;
    // The innermost picture to be found: the thumbnail inside the preview's EXIF, else the
    // preview, else the whole file.
    uint64_t embOff = 0;
    uint32_t embLen = 0;
};
inline PanasonicSample MakePanasonic(const PanasonicOptions& o = {})
{
    PanasonicSample s;
    TiffBuilder& t = s.t;
    Entry make = t.Ascii(0x010F, "Panasonic");
    Entry model = t.Ascii(0x0110, "DMC-GH2");
    Entry date = t.Ascii(0x9003, "2011:04:05 06:07:08");
    const uint32_t exif = t.Ifd({date});
    // The JPEG preview with its EXIF block; IFD1 holds the thumbnail.
    const uint32_t p = 0x1000, plen = 0x2000;
    t.b.Raw(p, {0xFF, 0xD8, 0xFF, 0xE1, 0x10, 0x00});
    t.b.Raw(p + 6, std::string_view("Exif\0\0", 6));
    Bytes e(false);
    e.TiffHeader(0, 8);
    // Without the thumbnail option the link is 0 and the directory at 0x40 stays in the block
    // unreached.
    e.Ifd(8, {{0x0112, kShort, 1, 1}}, o.thumbnail ? 0x40 : 0);
    e.Ifd(0x40, {TiffBuilder::Long(0x0201, 0x100), TiffBuilder::Long(0x0202, 0x300)});
    t.b.Raw(p + 12, std::string_view(reinterpret_cast<const char*>(e.Vec().data()), e.Size()));
    std::vector<Entry> e0 = {TiffBuilder::Short(0x0002, 4608, false), TiffBuilder::Short(0x0003, 3456, false)};
    if (o.preview) e0.push_back({0x002E, kUndefined, plen, p});
    e0.insert(e0.end(), {make, model, TiffBuilder::Long(0x0111, 0x4000), TiffBuilder::Long(0x0117, 0x10000),
                         TiffBuilder::Long(0x8769, exif)});
    const uint32_t i0 = t.Ifd(e0);
    t.b.Raw(0, "IIU\0");
    t.b.U32(4, i0);
    t.b.Grow(s.size);
    // The thumbnail's offset counts from the TIFF header 12 bytes into the JPEG: 0x1000 + 12 +
    // 0x100 = 0x110C. The thumbnail is out of reach without the preview entry, hence both
    // conditions.
    if (o.preview && o.thumbnail) s.embOff = p + 12 + 0x100, s.embLen = 0x300;
    else if (o.preview) s.embOff = p, s.embLen = plen;
    else s.embLen = static_cast<uint32_t>(s.size);
    return s;
}

// ---- Sony SRF ----
struct SrfOptions {
    std::string model = "DSC-R1";
    bool big = false;
    bool subIfds = false;
    bool dng = false;
    bool makerNote = true;
};
struct SrfSample {
    TiffBuilder t{false};
    // End of the strip, 0x2000 + 0x20000. MakeSrf grows the file to it whatever the options.
    uint64_t size = 0x22000;
    uint32_t previewOff = 0x800, previewLen = 0x400;
};
inline SrfSample MakeSrf(const SrfOptions& o = {})
{
    SrfSample s;
    s.t = TiffBuilder(o.big, 0x10);
    TiffBuilder& t = s.t;
    Entry make = t.Ascii(0x010F, "SONY");
    Entry model = t.Ascii(0x0110, o.model);
    Entry date = t.Date("2006:01:02 03:04:05");
    const uint32_t q = t.Ifd({TiffBuilder::Long(0x0201, s.previewOff), TiffBuilder::Long(0x0202, s.previewLen)});
    std::vector<Entry> ex = {{0x829A, kRational, 1, t.Alloc(8)}};
    // The note's range, 0x1000 to 0x2000, ends where the strip starts.
    if (o.makerNote) ex.push_back({0x927C, kUndefined, 0x1000, 0x1000});
    const uint32_t exif = t.Ifd(ex);
    std::vector<Entry> e0 = {TiffBuilder::Long(0x0100, 3888),   TiffBuilder::Long(0x0101, 2592),    make, model,
                             TiffBuilder::Long(0x0111, 0x2000), TiffBuilder::Long(0x0117, 0x20000), date};
    // Both tags lead to the same JPEG directory, so the expected preview does not depend on this
    // option.
    if (o.subIfds) e0.push_back(TiffBuilder::Long(0x014A, q));
    e0.push_back(TiffBuilder::Long(0x0286, q));
    e0.push_back(TiffBuilder::Long(0x8769, exif));
    if (o.dng) e0.push_back({0xC612, kByte, 4, 0x01010000});
    t.b.TiffHeader(0, t.Ifd(e0));
    t.b.Grow(s.size);
    return s;
}

// ---- Mamiya MEF ----
struct MefOptions {
    bool big = true;
    unsigned subCount = 2;  // 1: the value is the SubIFD; 2: a list of offsets
    bool countsFirst = false;
    unsigned strips = 1;
};
struct MefSample {
    TiffBuilder t{true};
    uint64_t size = 0;
};
inline MefSample MakeMef(const MefOptions& o = {})
{
    MefSample s;
    s.t = TiffBuilder(o.big, 0x10);
    TiffBuilder& t = s.t;
    Entry make = t.Ascii(0x010F, "Mamiya");
    Entry model = t.Ascii(0x0110, "ZD");
    Entry date = t.Date("2005:10:11 12:13:14");
    std::vector<uint32_t> offs, counts;
    for (unsigned i = 0; i < o.strips; ++i) {
        // Strips lie end to end, so the size is 0x4000 + 0x8000 for each: two strips end at
        // 0x14000.
        offs.push_back(0x4000 + 0x8000 * i);
        counts.push_back(0x8000);
    }
    Entry so = t.LongArray(0x0111, offs);
    Entry sb = t.LongArray(0x0117, counts);
    std::vector<Entry> e = {TiffBuilder::Short(0x0100, 4000, o.big), TiffBuilder::Short(0x0101, 5344, o.big)};
    // Swaps the two tags so that the counts are met before the offsets, against ascending order;
    // the arrays they lead to are the same.
    if (o.countsFirst) {
        e.push_back({0x0117, sb.type, sb.count, sb.value});
        e.push_back({0x0111, so.type, so.count, so.value});
    } else {
        e.push_back(so);
        e.push_back(sb);
    }
    const uint32_t sub = t.Ifd(e);
    const uint32_t thumb = t.Ifd({TiffBuilder::Long(0x0201, 0x3000), TiffBuilder::Long(0x0202, 0x100)});
    // A single offset fits in the entry itself. In the list the raw directory comes first and the
    // JPEG thumbnail second.
    Entry subs = o.subCount == 1 ? Entry{0x014A, kLong, 1, sub} : t.LongArray(0x014A, {sub, thumb});
    t.b.TiffHeader(0, t.Ifd({make, model, date, subs}));
    s.size = 0x4000 + 0x8000ull * o.strips;
    t.b.Grow(s.size);
    return s;
}

}  // namespace rawtest
