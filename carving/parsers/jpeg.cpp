// JPEG: the file ends at the end-of-image marker that ends its scan data;
// the segments before a scan (EXIF with its thumbnail, Photoshop previews,
// tables, and between the scans of a progressive file) are stepped over by
// their lengths, so the end markers of embedded previews never end the file.
// Scan data holds no marker but restarts, stuffed and fill bytes: any other
// marker there (another file's start above all) is where the file's own data
// has stopped.
#include "carving/RawFileSys.h"
#include "carving/ScratchBuffer.h"
#include "carving/parsers/ByteWindow.h"
#include "carving/parsers/tiff.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace {

constexpr uint64_t kSearchCap = 31457280;  // 30 MiB of scan data in the first search
constexpr uint32_t kSearchRead = 1 << 20;  // one read of the end-of-image search
constexpr uint32_t kFirstSearchReads = 30;
constexpr uint32_t kFirstPiece = 64 * 1024;  // first fetch of a search read
// Past the first 30 MiB the search goes on (a large image is carved whole)
// while the data still looks like scan data (an FF byte in each read), up to
// this many reads in all.
constexpr uint32_t kMaxSearchReads = 512;
constexpr uint32_t kMaxMarkers = 1 << 16;
// Scan data never holds a mebibyte of whole zero sectors: where one follows
// it (a wiped card, a file cut off), the file's data has ended.
constexpr uint64_t kZeroRunBytes = 1 << 20;
constexpr uint64_t kMaxPosition = 0xFFFFFFFFull;  // positions are 32-bit

// Frame headers (SOF0 to SOF15 but DHT, JPG and DAC): every one gives the
// image's size.
bool IsFrameHeader(uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

bool StartsWithAppSegment(ByteView v, uint64_t off)
{
    if (v.u8(off) != 0xFF || v.u8(off + 1) != 0xD8 || v.u8(off + 2) != 0xFF || !v.has(off, 4)) return false;
    switch (v.u8(off + 3)) {
    case 0xE0:
    case 0xFE:
    case 0xE2:
    case 0xEC:
    case 0xED:
    case 0xEE: return true;
    default: return false;
    }
}

// A quantisation table segment: one or more tables of 64 one- or two-byte
// entries, each after a byte of precision (0 or 1) and table number (0 to 3).
bool ValidQuantTables(ByteView seg)
{
    uint64_t p = 4, end = 2 + uint64_t(seg.be16(2));
    if (end <= p) return false;
    while (p < end) {
        const uint8_t pq = seg.u8(p) >> 4, tq = seg.u8(p) & 0x0F;
        if (pq > 1 || tq > 3) return false;
        p += 1 + (pq ? 128 : 64);
    }
    return p == end;
}

// A Huffman table segment: tables of class 0 or 1 and number 0 to 3, each
// 16 code counts (at most 256 codes in all) and as many code values.
bool ValidHuffmanTables(ByteView seg)
{
    uint64_t p = 4, end = 2 + uint64_t(seg.be16(2));
    if (end <= p || !seg.has(0, end)) return false;
    while (p < end) {
        const uint8_t tc = seg.u8(p) >> 4, th = seg.u8(p) & 0x0F;
        if (tc > 1 || th > 3 || !seg.has(p, 17)) return false;
        uint32_t codes = 0;
        for (int i = 1; i <= 16; ++i) codes += seg.u8(p + i);
        if (codes == 0 || codes > 256) return false;
        p += 17 + codes;
    }
    return p == end;
}

// A start with a table segment in place of an APP segment (files stripped of
// their metadata, many web and messaging saves) or with a rarer APP segment
// first: taken only when the walk that follows is a JPEG's, tables whose
// lengths fit their contents up to a frame header and the start of the scan,
// so that stray FF D8 FF DB bytes stay refused.
bool StartsWithTables(RawFileSys& fs, const QString& path, uint64_t sector, ByteView first)
{
    if (first.u8(0) != 0xFF || first.u8(1) != 0xD8 || first.u8(2) != 0xFF || !first.has(0, 4)) return false;
    const uint8_t m0 = first.u8(3);
    if (m0 != 0xDB && m0 != 0xC4 && (m0 < 0xE0 || m0 > 0xEF)) return false;
    ByteWindow w(fs, path, sector);
    uint64_t pos = 2;
    bool frame = false, quant = false;
    for (int markers = 0; markers < 64; ++markers) {
        ByteView head = w.At(pos, 4);
        if (head.empty() || head.u8(0) != 0xFF) return false;
        const uint8_t m = head.u8(1);
        const uint32_t len = head.be16(2);
        if (m == 0xDA) return frame && quant;
        if (len < 2) return false;
        ByteView seg = w.At(pos, len + 2);
        if (seg.empty()) return false;
        if (m == 0xDB) {
            if (!ValidQuantTables(seg)) return false;
            quant = true;
        } else if (m == 0xC4) {
            if (!ValidHuffmanTables(seg)) return false;
        } else if (IsFrameHeader(m)) {
            // Precision, height, width, then three bytes per component.
            const uint32_t components = seg.u8(9);
            if (frame || components == 0 || components > 4 || len != 8 + 3 * components || seg.be16(7) == 0)
                return false;
            frame = true;
        } else if (m != 0xDD && m != 0xFE && (m < 0xE0 || m > 0xEF)) {
            return false;
        }
        pos += uint64_t(len) + 2;
    }
    return false;
}

bool IsExifStart(ByteView v, uint64_t off)
{
    static const uint8_t kExif[4] = {0xFF, 0xD8, 0xFF, 0xE1};
    return v.equals(off, kExif, 4);
}

// Segments the walk steps over by their lengths: every APPn (the Photoshop
// APP13 has its own step), comments, tables and restart intervals.
bool SteppedOver(uint8_t m)
{
    return (m >= 0xE0 && m <= 0xEF && m != 0xED) || m == 0xFE || m == 0xDB || m == 0xC4 || m == 0xDD || m == 0xCC;
}

// Bytes that may follow FF inside scan data: a stuffed zero, a restart
// marker, or another fill byte.
bool StandsInScanData(uint8_t b) { return b == 0x00 || (b >= 0xD0 && b <= 0xD7) || b == 0xFF; }

// Segments that may stand between the scans of a progressive or multi-scan
// file: tables, restart intervals, line counts, comments and APPn.
bool BetweenScans(uint8_t m)
{
    return m == 0xC4 || m == 0xCC || m == 0xDB || m == 0xDD || m == 0xDC || m == 0xFE || (m >= 0xE0 && m <= 0xEF);
}

// Whether the segment of marker m at pos (segLen its length field) is one
// that stands between scans, whole and well formed: the tables are checked.
bool BetweenScansSegment(RawFileSys& fs, const QString& path, uint64_t sector, uint64_t pos, uint8_t m, uint32_t segLen)
{
    if (m == 0xDA) return true;  // the next scan: its header is checked where it is read
    if (!BetweenScans(m) || segLen < 2) return false;
    if ((m == 0xDD || m == 0xDC) && segLen != 4) return false;
    if (m != 0xDB && m != 0xC4) return true;
    ByteWindow w(fs, path, sector);
    ByteView seg = w.At(pos, segLen + 2);
    if (seg.empty()) return false;
    return m == 0xDB ? ValidQuantTables(seg) : ValidHuffmanTables(seg);
}

bool IsSoi3(ByteView v, uint64_t p)
{
    return v.u8(p) == 0xFF && v.u8(p + 1) == 0xD8 && v.u8(p + 2) == 0xFF && v.has(p, 3);
}
bool IsEoi(ByteView v, uint64_t p) { return v.u8(p) == 0xFF && v.u8(p + 1) == 0xD9 && v.has(p, 2); }

// Images that a Multi-Picture (MPF) APP2 segment places after the primary
// image (camera previews, second frames): the end of the last of them, 0 when
// there are none. marker is the file position of the FF E2 marker.
uint64_t MultiPictureEnd(RawFileSys& fs, const QString& path, uint64_t sector, uint64_t marker, uint32_t segLen)
{
    ByteWindow s(fs, path, sector);
    ByteView seg = s.At(marker, segLen + 2);
    if (seg.empty() || !seg.equals(4, "MPF\0", 4)) return 0;
    const uint64_t base = 8;  // TIFF header after the identifier; offsets count from it
    auto header = tiff::ParseHeader(seg.from(base));
    if (!header) return 0;
    tiff::Ifd ifd;
    if (!tiff::ParseIfd(seg, base + header->ifd0, header->order, ifd)) return 0;
    const tiff::Entry* entries = ifd.Find(0xB002);
    if (!entries || entries->ByteLength() < 16) return 0;
    uint32_t n = std::min<uint32_t>(entries->count / 16, 64);
    uint64_t end = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t e = base + entries->value + 16ull * i;
        if (!seg.has(e, 16)) break;
        uint32_t size = RawFileSys::ReadU32(seg.data() + e + 4, header->order);
        uint32_t offset = RawFileSys::ReadU32(seg.data() + e + 8, header->order);
        if (offset == 0) continue;  // the primary image
        uint64_t start = marker + base + offset;
        ByteView soi = s.At(start, 2);
        if (soi.u8(0) != 0xFF || soi.u8(1) != 0xD8) continue;
        end = std::max<uint64_t>(end, start + size);
    }
    return end;
}

// Where the scan data plainly stops: whole zero sectors after the last
// sector that holds any other byte. Fed the search's sectors in file order.
class ZeroRun {
public:
    explicit ZeroRun(uint32_t sectorSize) : S_(sectorSize) {}
    // Looks at the whole sectors of data (file position base) from data
    // offset from to filled (from and base at sector boundaries); true once
    // the run is long enough, with limit the data offset where it was.
    bool Feed(const uint8_t* data, uint64_t base, uint32_t from, uint32_t filled, uint32_t& limit)
    {
        for (uint32_t o = from; o < filled && filled - o >= S_; o += S_) {
            const uint8_t* p = data + o;
            if (p[0] == 0 && std::memcmp(p, p + 1, S_ - 1) == 0) {
                run_ += S_;
                if (run_ >= kZeroRunBytes) {
                    limit = o;
                    return true;
                }
                continue;
            }
            run_ = 0;
            uint32_t last = S_;
            while (last > 0 && p[last - 1] == 0) --last;
            dataEnd_ = base + o + last;
        }
        return false;
    }
    // The file position after the last byte that is not zero.
    uint64_t DataEnd() const { return dataEnd_; }

private:
    uint32_t S_;
    uint64_t run_ = 0;
    uint64_t dataEnd_ = 0;
};

// The end-of-image search from file position from: the position after the
// first FF D9 pair (found set); the position of the first marker that scan
// data cannot hold (atMarker set); else where the search gave up. When the
// scan data plainly stopped first (a long run of zero sectors), the position
// after its last byte that is not zero, with dataStopped set. The search goes
// by reads of kSearchRead bytes at sector boundaries; each read is fetched in
// growing pieces, so a small image costs what it holds, not a whole read,
// and nothing is cleared that a read overwrites.
uint64_t SearchEndOfImage(RawFileSys& fs, const QString& path, uint64_t sector, uint64_t from, bool& found,
                          bool& dataStopped, bool& atMarker)
{
    atMarker = false;
    const uint32_t S = fs.SectorSize;
    ScratchBuffer buf(kSearchRead);
    uint8_t* data = buf.data();
    uint64_t searchPos = from;
    bool prevFF = false;
    found = false;
    dataStopped = false;
    ZeroRun zeros(S);
    for (uint32_t reads = 0; reads < kMaxSearchReads; ++reads) {
        const uint64_t base = (searchPos / S) * S;
        uint32_t i = static_cast<uint32_t>(searchPos - base);
        uint32_t filled = 0;
        uint32_t piece = kFirstPiece;
        bool anyFF = false;
        bool shortRead = false;
        while (filled < kSearchRead && !shortRead) {
            const uint32_t want = std::min(piece, kSearchRead - filled);
            piece = std::min(piece * 2, kSearchRead);
            const int got = fs.ReadSectors(path, sector + (base + filled) / S, data + filled, want);
            if (got <= 0) {
                if (filled == 0) return searchPos;  // nothing read at this position
                shortRead = true;
                break;
            }
            const uint32_t before = filled;
            filled += static_cast<uint32_t>(std::min<int64_t>(got, want));
            shortRead = static_cast<uint32_t>(got) < want;
            // A pair lies before the zeros or not at all.
            uint32_t limit = filled;
            const bool stopped = zeros.Feed(data, base, before, filled, limit);
            // Scan what came in; a pair may straddle two pieces.
            while (i < limit) {
                if (prevFF) {
                    // data[i] follows an FF (the byte before it, maybe in the last piece).
                    const uint8_t b = data[i];
                    if (b == 0xD9) {
                        found = true;
                        return base + i + 1;
                    }
                    if (!StandsInScanData(b)) {
                        atMarker = true;
                        return base + i - 1;
                    }
                    prevFF = b == 0xFF;  // a fill byte may itself begin a marker
                    ++i;
                    continue;
                }
                const void* ff = std::memchr(data + i, 0xFF, limit - i);
                if (!ff) break;
                anyFF = true;
                i = static_cast<uint32_t>(static_cast<const uint8_t*>(ff) - data) + 1;
                prevFF = true;
            }
            if (stopped) {
                dataStopped = true;
                return std::max(zeros.DataEnd(), from);
            }
            i = std::max(i, filled);
        }
        // A read that came back short is zeros past its good bytes.
        if (shortRead) prevFF = false;
        searchPos = base + kSearchRead;
        if (fs.Stopping()) break;
        if (reads + 1 >= kFirstSearchReads && !anyFF) break;
        if (searchPos > kMaxPosition) break;
    }
    return searchPos;
}

}  // namespace

bool RawFileSys::GetJpegSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs& args)
{
    info.Clear();
    info.Size = kSearchCap;
    const uint32_t S = SectorSize;
    ByteWindow w(*this, path, sector, 2 * SectorSize);
    if (!w.Load(0)) return false;
    ByteView v = w.View();

    uint64_t pos = 0;
    bool found = false;
    bool exif = false;
    uint64_t A = 0;  // position of the APP1 length field
    if (StartsWithAppSegment(v, 0)) {
        uint32_t L1 = v.be16(4);
        pos = uint64_t(L1) + 4;
        found = true;
        if (uint64_t(L1) + 8 < 2ull * S) {
            if (v.u8(L1 + 4) == 0xFF && v.u8(L1 + 5) == 0xE1) {
                exif = true;
                A = uint64_t(L1) + 6;
            } else if (IsExifStart(v, L1 + 4)) {
                exif = true;
                A = uint64_t(L1) + 8;
            }
        }
    } else if (IsExifStart(v, 0)) {
        exif = true;
        A = 4;
    } else if (StartsWithTables(*this, path, sector, v)) {
        pos = 2;
        found = true;
    }

    std::optional<QByteArray> date;
    tiff::MakerModelText makerModel(128, 127);
    uint32_t width = 0, height = 0;
    bool ended = false;
    bool atEndMarker = false;

    if (exif) {
        uint64_t E = A + v.be16(A);
        // The read fills it whole (its tail zeroed past the good bytes).
        ScratchBuffer blockBytes(((E + S - 1) / S) * S);
        if (blockBytes.empty() ||
            ReadSectors(path, sector, blockBytes.data(), static_cast<uint32_t>(blockBytes.size())) <= 0) {
            pos = E;
            ended = true;
        } else {
            ByteView block(blockBytes.data(), blockBytes.size());
            // Thumbnail and second preview: the first FF D8 FF ... FF D9 span
            // of the segment, then the next one.
            bool second = false;
            for (uint64_t p = A + 2; p <= E + 1 && p + 3 <= block.size(); ++p) {
                if (Stopping()) break;
                if (!second) {
                    if (IsSoi3(block, p)) {
                        info.EmbeddedImageOffset[0] = p;
                    } else if (IsEoi(block, p) && info.EmbeddedImageOffset[0] != 0) {
                        info.EmbeddedImageLength[0] = static_cast<uint32_t>(p - info.EmbeddedImageOffset[0] + 2);
                        second = true;
                    }
                } else {
                    if (IsSoi3(block, p)) info.EmbeddedImageOffset[1] = p;
                    else if (IsEoi(block, p) && info.EmbeddedImageOffset[1] != 0)
                        info.EmbeddedImageLength[1] = static_cast<uint32_t>(p - info.EmbeddedImageOffset[1] + 2);
                }
            }
            // The TIFF structure after the six bytes of the EXIF identifier.
            uint64_t T = A + 8;
            static const uint8_t kMM[4] = {0x4D, 0x4D, 0x00, 0x2A};
            int order = block.equals(T, kMM, 4) ? 1 : 0;
            auto u16 = [&](uint64_t off) -> uint32_t {
                return block.has(off, 2) ? static_cast<uint16_t>(ReadI16(block.data() + off, order)) : 0;
            };
            auto u32 = [&](uint64_t off) -> uint32_t {
                return block.has(off, 4) ? ReadU32(block.data() + off, order) : 0;
            };
            uint64_t ifd0 = block.has(T + 4, 4) ? T + u32(T + 4) : T;
            uint32_t count = block.has(ifd0, 6) ? u16(ifd0) : 0;
            uint64_t exifIfd = 0;
            if (block.has(ifd0, 5) && !Stopping()) {
                for (uint32_t i = 0; i < count; ++i) {
                    uint64_t e = ifd0 + 2 + 12ull * i;
                    if (!block.has(e, 2) || Stopping()) break;
                    uint32_t tag = u16(e);
                    if (tag == tiff::kExifIfd) exifIfd = T + u32(e + 8);
                    if (tag != tiff::kMake && tag != tiff::kModel && tag != tiff::kDateTime) continue;
                    uint16_t type = static_cast<uint16_t>(u16(e + 2));
                    uint32_t n = u32(e + 4);
                    uint64_t at = T + u32(e + 8);
                    uint64_t L = tiff::ValueByteLength(type, n);
                    auto valueOf = [&](uint64_t len) {
                        QByteArray value(static_cast<int>(len), '\0');
                        ByteView src = block.sub(at, len);
                        if (!src.empty()) std::copy(src.data(), src.data() + len, value.data());
                        return value;
                    };
                    if (tag == tiff::kDateTime) {
                        if (L < block.size()) date = valueOf(L);
                    } else if (tag == tiff::kMake) {
                        makerModel.AddMake(L <= 256 ? valueOf(L) : QByteArray(257, '\0'));
                    } else {
                        makerModel.AddModel(L <= 256 ? valueOf(L) : QByteArray(257, '\0'));
                    }
                }
            }
            // Many phones write only the EXIF IFD's DateTimeOriginal.
            const uint32_t exifCount = exifIfd > T && block.has(exifIfd, 2) ? u16(exifIfd) : 0;
            for (uint32_t i = 0; !date && i < std::min<uint32_t>(exifCount, 512) && !Stopping(); ++i) {
                const uint64_t e = exifIfd + 2 + 12ull * i;
                if (!block.has(e, 12)) break;
                if (u16(e) != tiff::kDateTimeOriginal) continue;
                const uint64_t at = T + u32(e + 8);
                const uint64_t L = tiff::ValueByteLength(static_cast<uint16_t>(u16(e + 2)), u32(e + 4));
                ByteView src = block.sub(at, L);
                if (L >= 20 && L < 64 && !src.empty())
                    date = QByteArray(reinterpret_cast<const char*>(src.data()), static_cast<int>(L));
            }
            found = true;
            pos = E;
        }
    }

    // Marker walk.
    uint64_t multiPictureEnd = 0;
    uint64_t scanEnd = 0;    // where the last scan's data met a marker (0: no scan yet)
    uint64_t foreignAt = 0;  // where data that is not this file's begins
    uint32_t markers = 0;
    while (!ended && !Stopping() && markers++ < kMaxMarkers && pos <= kMaxPosition) {
        if (!w.Load(pos)) break;
        v = w.View();
        uint64_t r = w.Rel();
        uint8_t b0 = v.u8(r), b1 = v.u8(r + 1);
        uint32_t segLen = v.be16(r + 2);
        if (b0 == 0xFF && b1 == 0xFF) {
            pos += 1;  // a fill byte before a marker
        } else if (b0 == 0xFF && scanEnd != 0 && !BetweenScansSegment(*this, path, sector, pos, b1, segLen)) {
            foreignAt = scanEnd;
            break;
        } else if (b0 == 0xFF && SteppedOver(b1)) {
            if (b1 == 0xE2 && multiPictureEnd == 0) multiPictureEnd = MultiPictureEnd(*this, path, sector, pos, segLen);
            pos += uint64_t(segLen) + 2;
        } else if (b0 == 0xFF && IsFrameHeader(b1)) {
            pos += uint64_t(segLen) + 2;
            height = v.be16(r + 5);
            width = v.be16(r + 7);
        } else if (b0 == 0xFF && b1 == 0xED) {
            // Photoshop segment: its preview becomes the second image.
            uint64_t marker = pos;
            pos += uint64_t(segLen) + 2;
            ByteWindow seg(*this, path, sector);
            bool started = false;
            for (uint64_t q = marker + 2; q < marker + 2 + segLen + 2; ++q) {
                if (Stopping()) break;
                ByteView b = seg.At(q, 3);
                if (b.empty()) {
                    ended = true;
                    break;
                }
                if (IsSoi3(b, 0)) {
                    info.EmbeddedImageOffset[1] = q;
                    started = true;
                } else if (IsEoi(b, 0)) {
                    if (started)
                        info.EmbeddedImageLength[1] = static_cast<uint32_t>(q - info.EmbeddedImageOffset[1] + 2);
                    break;
                }
            }
        } else if (b0 == 0xFF && b1 == 0xDA) {
            // The scan header: component count, then two bytes a component and three more.
            const uint32_t components = v.u8(r + 4);
            const bool header = components >= 1 && components <= 4 && segLen == 6 + 2 * components;
            if (scanEnd != 0 && !header) {
                foreignAt = scanEnd;
                break;
            }
            pos += header && scanEnd != 0 ? uint64_t(segLen) + 2 : 2;
            bool dataStopped = false, atMarker = false;
            const uint64_t searchEnd = SearchEndOfImage(*this, path, sector, pos, atEndMarker, dataStopped, atMarker);
            if (dataStopped) {
                // Cut off: what is left of the file ends where its data does.
                pos = searchEnd;
                found = true;
                SizeCutOff = true;
                break;
            }
            if (atEndMarker) {
                pos = searchEnd;
                found = true;
                // The images of a Multi-Picture file follow the primary one.
                if (multiPictureEnd > pos && multiPictureEnd - pos <= (256ull << 20)) pos = multiPictureEnd;
                break;
            }
            pos = searchEnd;
            // A marker after the scan data: the segments of the next scan, or
            // data that is no longer this file's. A search that gave up
            // leaves the walk as it was.
            scanEnd = atMarker ? searchEnd : 0;
        } else {
            if (scanEnd != 0) {
                foreignAt = scanEnd;
                break;
            }
            pos += 1;
            break;
        }
    }
    if (foreignAt != 0) {
        // Another file (or a fragment of one) begins at a sector boundary: the
        // file's own data ends at the last sector that holds none of it.
        pos = foreignAt / S * S;
        if (pos == 0) pos = foreignAt;
        found = true;
        SizeEndsAtForeignData = true;
    }

    if (found) {
        info.Size = pos;
        if (info.EmbeddedImageLength[0] == 0) info.EmbeddedImageLength[0] = static_cast<uint32_t>(pos);
        // Only an end marker found by the search is the file's exact end; a
        // walk that stopped elsewhere leaves the scan to look at what follows.
        if ((atEndMarker || SizeEndsAtForeignData) && args.SizeIsExact) *args.SizeIsExact = 1;
        SizeChecked = atEndMarker && !SizeEndsAtForeignData;
        CarvedInfoText.clear();
        AppendPhotoInfoText(info, date, makerModel.Text(), width, height);
    }
    return found;
}
