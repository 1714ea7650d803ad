// Sony SRF: the little-endian TIFF-form RAW files of the DSC-R1 and the
// DSC-F828. The maker note is followed by the raw data, so the file ends at
// the maker note's offset plus its length plus the raw data's byte count.
#include "carving/RawFileSys.h"
#include "carving/parsers/rawcommon.h"

using namespace rawfmt;

namespace {
// Sizes a little-endian TIFF whose camera text begins with SONY DSC-R1 or SONY DSC-F828 by
// following its directories from IFD0. The walk over IFD0 gathers the camera text, the strip byte
// count and the offsets of two further directories; the EXIF walk then adds the maker note's
// offset and count to that byte count, and the directory from tag 0x0286 is searched for the
// preview. One window is reloaded for each directory in turn, so what later steps need is first
// copied out of IFD0 into locals.
constexpr uint32_t kWindow = 4;
}

bool RawFileSys::GetSonySrfSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    info.Clear();
    ByteWindow w(*this, path, sector, SectorSize);
    if (!w.Load(0) || !w.Equals(0, "II*\0", 4)) return false;
    const uint32_t o0 = w.U32(4, kLittle);

    ByteWindow iw(*this, path, sector, kWindow * SectorSize);
    if (!iw.Load(o0) || Stopping()) return false;
    ByteWindow spare(*this, path, sector, 2 * SectorSize);
    CameraTexts texts;
    uint32_t width = 0, height = 0, b = 0, e = 0, q = 0;
    bool refuse = false, subIfds = false;
    WalkIfd(iw, uint64_t(o0) + 2, iw.U16(o0, kLittle), kLittle, [&](const tiff::Entry& ent) {
        if (texts.Take(ent, iw, spare)) return true;
        switch (ent.tag) {
        case tiff::kImageWidth: width = EntryNumber(ent, kLittle); break;
        case tiff::kImageLength: height = EntryNumber(ent, kLittle); break;
        case tiff::kStripByteCounts: b = ent.value; break;
        case tiff::kExifIfd: e = ent.value; break;
        case 0x0286: q = ent.value; break;
        case tiff::kDngVersion: refuse = true; break;
        case tiff::kSubIfds: subIfds = true; return false;
        default: break;
        }
        return true;
    });
    const QByteArray text = texts.mm.Text();
    // Nothing is written to the size, the preview or the info text before this test, so a refused
    // candidate leaves info as Clear() set it.
    if (subIfds || refuse || !(text.startsWith("SONY DSC-R1") || text.startsWith("SONY DSC-F828"))) return false;

    uint32_t size = 0;
    if (iw.Load(e)) {
        WalkIfd(iw, uint64_t(e) + 2, iw.U16(e, kLittle), kLittle, [&](const tiff::Entry& ent) {
            if (ent.tag != tiff::kMakerNote) return true;
            // A maker note at offset 1000 with a count of 500 and b = 20000 gives 21500.
            size = ent.value + ent.count + b;
            return false;
        });
    }
    if (iw.Load(q)) {
        IfdJpeg(iw, q, kLittle, info.EmbeddedImageOffset[0], info.EmbeddedImageLength[0]);
    }
    info.Size = size;
    CoverTiffStructure(*this, path, sector, info);
    AppendPhotoInfoText(info, texts.date, text, width, height);
    DefaultPreview(info);
    return true;
}
