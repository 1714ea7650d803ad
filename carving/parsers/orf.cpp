// Olympus ORF: a TIFF-form file made by an Olympus camera. The size is the
// end of IFD0's strips; the previews are IFD1's JPEG, the maker note's
// thumbnail (0x0100) and a preview reached through the maker note's
// sub-directory 0x2010.
#include "carving/RawFileSys.h"
#include "carving/parsers/rawcommon.h"

using namespace rawfmt;

namespace {

constexpr uint32_t kWindow = 3;
// The Olympus maker note walks stop after this many entries of the sub-directory walk.
constexpr uint32_t kMaxSubEntries = 4096;

}  // namespace

bool RawFileSys::GetOrfSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs& args)
{
    info.Clear();
    ByteWindow w(*this, path, sector, kWindow * SectorSize);
    if (!w.Load(0)) return false;
    // Only the two TIFF byte orders; anything else has no tags to compare.
    int order;
    if (w.Equals(0, "II")) order = kLittle;
    else if (w.Equals(0, "MM")) order = kBig;
    else return false;

    const uint32_t o0 = w.U32(4, order);
    if (!w.Load(o0)) return false;
    const uint16_t n0 = w.U16(o0, order);
    const uint64_t nextPos = uint64_t(o0) + 2 + 12ull * n0;
    const uint32_t ifd1 = w.U32(nextPos, order);

    ByteWindow spare(*this, path, sector, 2 * SectorSize);
    CameraTexts texts;
    uint32_t width = 0, height = 0, exif = 0;
    tiff::Entry so, sb;
    bool dng = false;
    WalkIfd(w, uint64_t(o0) + 2, n0, order, [&](const tiff::Entry& e) {
        if (texts.Take(e, w, spare)) return true;
        switch (e.tag) {
        case tiff::kImageWidth: width = EntryNumber(e, order); break;
        case tiff::kImageLength: height = EntryNumber(e, order); break;
        case tiff::kStripOffsets: so = e; break;
        case tiff::kStripByteCounts: sb = e; break;
        case tiff::kExifIfd: exif = e.value; break;
        case tiff::kDngVersion: dng = true; break;
        default: break;
        }
        return true;
    });
    if (dng || !texts.mm.Text().startsWith("OLYMPUS")) return false;

    bool withSize = !args.PreviewOnly;
    auto finish = [&]() {
        if (withSize) CoverTiffStructure(*this, path, sector, info);
        AppendPhotoInfoText(info, texts.date, texts.mm.Text(), width, height);
        DefaultPreview(info);
        return true;
    };

    // Size: the last (or only) strip's offset plus its byte count; an array
    // contributes its last element.
    {
        tiff::Reader reader(*this, path, sector);
        reader.ReadHeader();
        reader.SetOrder(order);
        uint32_t lastOff = so.value, lastCount = sb.value;
        if (so.count > 1 && !LastElement(reader, so, lastOff)) return finish();
        if (sb.count > 1 && !LastElement(reader, sb, lastCount)) return finish();
        info.Size = uint64_t(lastOff) + lastCount;
    }

    // IFD1's JPEG.
    bool ifd1Jpeg = false;
    if (ifd1 != 0) {
        if (!w.Load(ifd1)) return finish();
        ifd1Jpeg = IfdJpeg(w, ifd1, order, info.EmbeddedImageOffset[1], info.EmbeddedImageLength[1]);
        if (ifd1Jpeg && args.PreviewOnly) return finish();
    }

    // The maker note: "OLYMP", its directory at 12 (12-byte header with a
    // byte-order mark at 8) or at 8; its offsets count from its first byte.
    const uint32_t m = MakerNoteOffset(w, exif, order);
    if (m == 0 || !w.Load(m) || !w.Equals(m, "OLYMP")) return finish();
    int mo = order;
    uint64_t dir = uint64_t(m) + 8;
    if (w.Equals(uint64_t(m) + 8, "II") || w.Equals(uint64_t(m) + 8, "MM")) {
        mo = w.Equals(uint64_t(m) + 8, "II") ? kLittle : kBig;
        dir = uint64_t(m) + 12;
    }
    uint64_t sub = 0;
    bool end = false;
    WalkIfd(w, dir + 2, w.U16(dir, mo), mo, [&](const tiff::Entry& e) {
        if (e.tag == 0x0100) {
            info.EmbeddedImageLength[0] = e.count;
            info.EmbeddedImageOffset[0] = uint64_t(e.value) + m;
            if (args.PreviewOnly || ifd1Jpeg) {
                end = true;
                return false;
            }
        } else if (e.tag == 0x2010) {
            sub = uint64_t(e.value) + m;
            if (sub == 0) end = true;
            return false;
        }
        return true;
    });
    if (end || sub == 0) return finish();

    // The sub-directory: an entry 0x1003 leads to a further entry, which is
    // the preview when its tag is 0x0001; otherwise the walk goes on after it.
    if (!w.Load(sub)) return finish();
    uint32_t count = std::min<uint32_t>(w.U16(sub, mo), kMaxSubEntries);
    uint64_t pos = sub + 2;
    ByteWindow pw(*this, path, sector, kWindow * SectorSize);
    const ByteWindow* cur = &w;
    for (uint32_t i = 0; i < count && cur->Holds(pos, 2) && !Stopping(); ++i) {
        tiff::Entry e = EntryAt(*cur, pos, mo);
        if (e.tag != 0x1003) {
            pos += 12;
            continue;
        }
        const uint64_t p = uint64_t(m) + 4 + e.count + e.value;
        if (!pw.Load(p)) break;
        cur = &pw;
        if (pw.U16(p, mo) == 0x0001) {
            info.EmbeddedImageOffset[1] = pw.U32(p + 4, mo);
            info.EmbeddedImageLength[1] = pw.U32(p + 8, mo);
            break;
        }
        pos = p + 12;
    }
    return finish();
}
