#pragma once
// Builders of the sample files: each returns the bytes of one small file of
// its format with the structures its parser reads, plus what the parser is
// expected to find. The tests use them, and so does the seed writer of the
// fuzz corpora.

#include "RawFixture.h"

namespace rawtest {

// ---- Canon CRW (CIFF) ----
struct CrwSample {
    Bytes b{false};
    uint64_t size = 0;
    uint32_t jpegOff = 0, jpegLen = 0, thumbOff = 0, thumbLen = 0;
};

// Header of 26 bytes, a root heap whose value data hold a JPEG, a thumbnail
// and the image-properties heap; the image-properties directory (with its
// anchor entry) leads straight into the root directory, which ends the file.
inline CrwSample MakeCrw(uint32_t width = 3000, uint32_t height = 2000, uint32_t infoOffset = 0x40)
{
    CrwSample s;
    Bytes& b = s.b;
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
    b.U32(h + props + infoOffset, width);
    b.U32(h + props + infoOffset + 4, height);
    b.U32(h + props + 128, 1111);  // where a capped information offset lands
    b.U32(h + props + 132, 2222);
    size_t p = h + props + 0x200;  // the anchor entry
    b.Raw(p, {0x31, 0x10, 0x22, 0x00, 0x00, 0x00});
    auto entry = [&](size_t at, uint16_t tag, uint32_t size, uint32_t off) {
        b.U16(at, tag);
        b.U32(at + 2, size);
        b.U32(at + 6, off);
    };
    entry(p + 6, 0x0816, 16, 0x10);
    entry(p + 16, 0x1810, 48, infoOffset);
    entry(p + 26, 0x300B, 0x80, 0x100);
    b.U32(p + 36, 0x150);  // trailer of the image-properties heap
    const size_t root = p + 40;
    b.U16(root, 3);
    entry(root + 2, 0x2007, s.jpegLen, s.jpegOff - h);
    entry(root + 12, 0x2008, s.thumbLen, s.thumbOff - h);
    entry(root + 22, 0x300A, 0x300, props);
    b.U32(root + 32, static_cast<uint32_t>(root - h));  // the root heap's directory offset
    s.size = root + 36;
    return s;
}

// ---- Fujifilm RAF ----
struct RafSample {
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
    b.BE32(84, s.jpegOff);
    b.BE32(88, s.jpegLen);
    b.BE32(92, 0x3400);
    b.BE32(96, 0x100);
    b.BE32(100, 0x4000);  // CFA offset
    b.BE32(104, 0x8000);  // CFA length
    s.size = 0xC000;
    const size_t j = jpegOff;
    b.Raw(j, {0xFF, 0xD8, 0xFF, 0xE1, 0x10, 0x00});
    b.Raw(j + 6, std::string_view("Exif\0\0", 6));
    const size_t t = j + 12;
    Bytes e(exifBig);
    e.TiffHeader(0, 8);
    e.Text(0x100, "FUJIFILM");
    e.Text(0x110, "X-T1");
    e.Text(0x120, "2014:03:04 14:15:16");
    e.Ifd(8, {{0x010F, kAscii, 9, 0x100}, {0x0110, kAscii, 5, 0x110}, {0x0132, kAscii, 20, 0x120}}, 0x60);
    e.Ifd(0x60, {{0x0103, kShort, 1, 6}, {0x0201, kLong, 1, 0x200}, {0x0202, kLong, 1, 0x300}});
    s.thumbOff = t + 0x200;
    s.thumbLen = 0x300;
    b.Raw(t, std::string_view(reinterpret_cast<const char*>(e.Vec().data()), e.Size()));
    b.Grow(s.size);
    return s;
}

// ---- Minolta MRW ----
struct MrwSample {
    Bytes b{true};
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
    if (prdFirst) p = prd(p);
    // TTW block: data is a TIFF structure based at its first byte.
    const size_t ttw = p;
    Bytes t(ttwBig);
    t.TiffHeader(0, 8);
    t.Text(0x80, "MINOLTA");
    t.Text(0x90, "2005:06:07 08:09:10");
    t.Ifd(8, {{0x010F, kAscii, 8, 0x80}, {0x0110, kAscii, 6, 0xB0}, {0x0132, kAscii, 20, 0x90},
              {0x8769, kLong, 1, 0xC0}});
    t.Text(0xB0, "A200");
    t.Ifd(0xC0, {{0x829A, kRational, 1, 0}, {0x927C, kUndefined, 0x40, 0x100}});
    t.Ifd(0x100, {{0x0001, kUndefined, 4, 0}, {0x0088, kLong, 1, 0x400}, {0x0089, kLong, 1, 0x1234}});
    t.Grow(0x200);
    b.Raw(ttw, std::string_view("\0TTW", 4));
    b.U32(ttw + 4, static_cast<uint32_t>(t.Size()));
    b.Raw(ttw + 8, std::string_view(reinterpret_cast<const char*>(t.Vec().data()), t.Size()));
    p = ttw + 8 + t.Size();
    s.previewOff = ttw + 8 + 0x400;
    s.previewLen = 0x1234;
    for (const char* tag : {"\0WBG", "\0RIF", "\0PAD"}) {
        b.Raw(p, std::string_view(tag, 4));
        b.U32(p + 4, 40);
        p += 48;
    }
    if (!prdFirst) p = prd(p);
    s.d = static_cast<uint32_t>(p - 8);
    b.U32(4, s.d);
    s.size = 8ull + s.d + uint64_t(w) * h * (bits ? bits : 12) / 8;
    return s;
}

// ---- Sigma X3F ----
struct X3fSample {
    Bytes b{false};
    uint64_t size = 0;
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
    std::vector<std::pair<uint32_t, uint32_t>> dir;  // offset, length
    uint32_t p = 0x100;
    for (unsigned i = 0; i < sections; ++i) {
        uint32_t len = 0x400;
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
            std::vector<Entry> ifd0 = {{0x010F, kAscii, 6, 0x100}, {0x0110, kAscii, 11, 0x110},
                                       {0x0132, kAscii, 20, 0x120}, {0x8769, kLong, 1, 0x140}};
            if (dng) ifd0.push_back({0xC612, kByte, 4, 0x01010000});
            e.Ifd(8, ifd0);
            e.Ifd(0x140, {{0x927C, kUndefined, 0x80, 0x180}});
            e.Raw(0x180, "SIGMA\0\0\0\1\0");
            e.Ifd(0x18A, {{0x0001, kLong, 1, 0}, {0x001A, kLong, 1, 0x300}, {0x001B, kLong, 1, 0x50}});
            b.Raw(p + 40, std::string_view(reinterpret_cast<const char*>(e.Vec().data()), e.Size()));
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
        b.U32(d + 12 + 12 * i, dir[i].first);
        b.U32(d + 16 + 12 * i, dir[i].second);
        b.Raw(d + 20 + 12 * i, "IMA2");
    }
    b.U32(d + 12 + 12 * sections, d);
    s.size = d + 16 + 12ull * sections;
    return s;
}

}  // namespace rawtest
