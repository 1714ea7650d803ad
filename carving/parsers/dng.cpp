// DNG: a TIFF whose IFD0 carries DNGVersion. The size comes from the raw
// image IFD's strips or tiles, completed by where IFD0, the raw IFD, an XMP
// packet and the preview lie; previews are the strip preview of the second
// SubIFD and a JPEG in the maker note kept in the DNG private data.
#include "carving/RawFileSys.h"
#include "carving/parsers/rawcommon.h"

#include <algorithm>

using namespace rawfmt;

namespace {

constexpr uint32_t kWindow = 3;
const uint8_t kPrivateSignature[11] = {'A', 'd', 'o', 'b', 'e', 0, 'M', 'a', 'k', 'N', 0};

}  // namespace

bool RawFileSys::GetDngSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs& args)
{
    info.Clear();
    ByteWindow w(*this, path, sector, kWindow * SectorSize);
    auto header = LoadIfd0(w);
    if (!header) return false;
    const int order = header->order;
    const uint32_t n = header->ifd0;
    const int16_t c0 = w.I16(n, order);
    if (Stopping() || c0 == 0) return false;

    // IFD0. A negative count lets the walk run to the window's end.
    ByteWindow text(*this, path, sector, 2 * SectorSize);
    CameraTexts texts(127);
    uint32_t subCount = 0, r = 0, x = 0, xl = 0, pd = 0;
    bool subSeen = false, recognised = false;
    WalkIfd(w, uint64_t(n) + 2, c0 < 0 ? UINT32_MAX : uint32_t(c0), order, [&](const tiff::Entry& e) {
        if (e.tag == tiff::kMake || e.tag == tiff::kModel || e.tag == tiff::kDateTime) {
            if (e.ByteLength() < 3ull * SectorSize) texts.Take(e, w, text);
            return true;
        }
        switch (e.tag) {
        case tiff::kSubIfds:
            subCount = e.count;
            r = e.value;
            subSeen = true;
            break;
        case 0xC62A:
            if (!subSeen) r = e.value;
            break;
        case 0xC634: pd = e.value; break;
        case 0x02BC:
            xl = e.count;
            x = e.value;
            break;
        case tiff::kDngVersion: recognised = true; break;
        default: break;
        }
        return true;
    });
    if (!recognised) return false;

    uint64_t size = 0;
    uint32_t width = 0, height = 0;
    uint32_t d = 0;
    uint64_t dl = 0;
    uint32_t p = 0;
    uint64_t rb = 0;
    auto xmpRule = [&]() {
        if (size < (1ull << 32) && x >= size) size += xl;
    };
    tiff::Reader reader(*this, path, sector);
    reader.ReadHeader();

    // Finish: every path after recognition ends here.
    auto finish = [&]() {
        info.Size = size;
        if (!args.PreviewOnly) CoverTiffStructure(*this, path, sector, info);
        DefaultPreview(info);
        CarvedInfoText.clear();
        AppendPhotoInfoText(info, texts.date, texts.mm.Text(), width, height);
        return true;
    };

    // The raw image IFD and its strip or tile rule.
    if (subCount == 1 || subCount == 2 || subCount == 3 || (!subSeen && r != 0)) {
        if (!w.Load(r)) return finish();
        if (subCount == 2 || subCount == 3) {
            const uint32_t first = w.U32(r, order);
            p = w.U32(uint64_t(r) + 4, order);
            r = first;
            if (!w.Load(r)) return finish();
        }
        const int16_t cr = w.I16(r, order);
        if (cr == 0) {
            if (!subSeen) {
                size = r >= n ? r : uint64_t(n) + 12ull * uint16_t(c0);
                xmpRule();
            }
        } else if (uint16_t(cr) <= 99) {
            rb = 12ull * uint16_t(cr);
            if (Stopping()) {
                d = 0;
            } else {
                tiff::Entry so, sb, to, tb, lin, black;
                bool linSeen = false, haveTiles = false;
                WalkIfd(w, uint64_t(r) + 2, uint16_t(cr), order, [&](const tiff::Entry& e) {
                    switch (e.tag) {
                    case tiff::kStripOffsets: so = e; break;
                    case tiff::kStripByteCounts: sb = e; return false;
                    case tiff::kTileOffsets:
                        to = e;
                        haveTiles = true;
                        break;
                    case tiff::kTileByteCounts: tb = e; break;
                    case 0xC618:
                        linSeen = true;
                        lin = e;
                        break;
                    case 0xC61A:
                        if (!linSeen) black = e;
                        break;
                    case 0xC620:
                        d = e.value;
                        dl = e.ByteLength();
                        break;
                    default: break;
                    }
                    return true;
                });
                // Strips: the last strip's offset plus its byte count, each read
                // from its own array in its own element size.
                if (so.count != 0 && sb.count != 0 && (so.count != 1 || sb.count != 1)) {
                    uint32_t lastOff = 0, lastCount = 0;
                    if (!LastElement(reader, so, lastOff) || !LastElement(reader, sb, lastCount)) return finish();
                    size = uint64_t(lastOff) + lastCount;
                } else if (so.count == 1 && sb.count == 1) {
                    size = uint64_t(so.value) + sb.value;
                }
                // Tiles: the last tile from the TileOffsets and TileByteCounts
                // arrays; without TileOffsets, the values just before the
                // TileByteCounts and 0xC618 (or 0xC61A) data stand for them.
                if (tb.value != 0) {
                    ByteWindow one(*this, path, sector, kWindow * SectorSize);
                    uint32_t lastOff = 0, lastCount = 0;
                    if (haveTiles && LastElement(reader, to, lastOff) && LastElement(reader, tb, lastCount)) {
                        size = uint64_t(lastOff) + lastCount;
                        xmpRule();
                    } else {
                        if (!one.Ensure(uint64_t(tb.value) - 4, 4)) return finish();
                        size = one.U32(uint64_t(tb.value) - 4, order);
                        const uint32_t after = linSeen && lin.value != 0 ? lin.value : black.value;
                        if (after != 0) {
                            if (!one.Ensure(uint64_t(after) - 4, 4)) return finish();
                            size += one.U32(uint64_t(after) - 4, order);
                            xmpRule();
                        }
                    }
                }
            }
        }
    }

    // Size completion: IFD0 behind the raw IFD, a raw IFD behind the size.
    // IFD0's end raises the size but never lowers what the strips gave.
    if (r < n) {
        size = std::max<uint64_t>(size, uint64_t(n) + 12ull * uint16_t(c0) + 6);
        xmpRule();
    }
    if (r > size) {
        size = r + rb + 6;
        xmpRule();
    }

    // DefaultCropSize for the pixel size; a value of four bytes or less
    // stands in the entry itself and is no offset to read at.
    if (d != 0 && (dl == 8 || dl == 16)) {
        if (!w.Load(d)) return finish();
        if (dl == 8) {
            width = w.U32(d, order);
            height = w.U32(uint64_t(d) + 4, order);
        } else if (dl == 16) {
            width = w.U32(d, order);
            height = w.U32(uint64_t(d) + 8, order);
        }
    }

    // The preview IFD (second SubIFD): its strip is the first preview.
    if (p != 0) {
        if (!w.Load(p)) return finish();
        const int16_t cp = w.I16(p, order);
        if (!Stopping() && w.Holds(p, 2) && cp != 0) {
            bool done = false;
            WalkIfd(w, uint64_t(p) + 2, cp < 0 ? UINT32_MAX : uint32_t(cp), order, [&](const tiff::Entry& e) {
                if (e.tag == tiff::kStripOffsets) info.EmbeddedImageOffset[0] = e.value;
                if (e.tag == tiff::kStripByteCounts) {
                    info.EmbeddedImageLength[0] = e.value;
                    done = true;
                    return false;
                }
                return true;
            });
            if (done && args.PreviewOnly) return finish();
        }
    }
    if (info.EmbeddedImageOffset[0] >= size && info.EmbeddedImageOffset[0] != 0)
        size = info.EmbeddedImageOffset[0] + info.EmbeddedImageLength[0];

    // The maker note in the private data: its JPEG (0x0004/0x0003) or the
    // JPEG of its preview IFD (0x0011).
    if (pd == 0) return finish();
    if (!w.Load(pd)) return finish();
    uint64_t mpos = pd, b2 = pd;
    int mo = order;
    if (w.Equals(pd, kPrivateSignature, sizeof kPrivateSignature) && w.Holds(uint64_t(pd) + 32, 1)) {
        const uint64_t at30 = uint64_t(pd) + 30, at14 = uint64_t(pd) + 14;
        if (w.Equals(at30, "II")) mpos = at30, mo = kLittle;
        else if (w.Equals(at30, "MM")) mpos = at30, mo = kBig;
        else if (w.Equals(at14, "II")) mpos = at14, mo = kLittle;
        else if (w.Equals(at14, "MM")) mpos = at14, mo = kBig;
        b2 = mpos;
    }
    if (Stopping() || !w.Holds(mpos + 8, 2)) return finish();
    const int16_t cm = w.I16(mpos + 8, mo);
    uint64_t jpeg = 0;
    uint32_t jpegLen = 0, q = 0;
    WalkIfd(w, mpos + 10, cm < 0 ? 0 : uint32_t(cm), mo, [&](const tiff::Entry& e) {
        if (e.tag == 0x0004) jpeg = uint64_t(e.value) + pd;
        else if (e.tag == 0x0003) jpegLen = e.value;
        else if (e.tag == 0x0011) q = e.value;
        return true;
    });
    if (jpeg != 0) {
        ByteWindow jw(*this, path, sector, kWindow * SectorSize);
        if (!jw.Load(jpeg)) return finish();
        if (jw.U8(jpeg) == 0xFF && jw.U8(jpeg + 1) == 0xD8) {
            info.EmbeddedImageOffset[1] = jpeg;
            info.EmbeddedImageLength[1] = jpegLen;
            return finish();
        }
    }
    if (q != 0) {
        const uint64_t qi = q + b2;
        if (!w.Load(qi)) return finish();
        const int16_t cq = w.I16(qi, mo);
        WalkIfd(w, qi + 2, cq < 0 ? UINT32_MAX : uint32_t(cq), mo, [&](const tiff::Entry& e) {
            if (e.tag == tiff::kJpegInterchangeFormat) info.EmbeddedImageOffset[1] = e.value + b2;
            if (e.tag == tiff::kJpegInterchangeFormatLength) {
                info.EmbeddedImageLength[1] = e.value;
                return false;
            }
            return true;
        });
    }
    return finish();
}
