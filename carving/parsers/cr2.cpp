// Canon CR2: a little-endian TIFF with the CR2 extension (43 52 02 00 at 8
// and the RAW IFD's offset at 12). IFD0 holds the camera texts and the
// full-size JPEG, IFD1 a thumbnail, the EXIF IFD the pixel size and the
// Canon maker note, the RAW IFD the raw data.
#include "carving/RawFileSys.h"
#include "carving/parsers/rawcommon.h"

using namespace rawfmt;

namespace {

constexpr uint32_t kWindow = 3;
const uint8_t kCr2Mark[4] = {0x43, 0x52, 0x02, 0x00};

}  // namespace

bool RawFileSys::GetCr2Size(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs& args)
{
    info.Clear();
    ByteWindow first(*this, path, sector, kWindow * SectorSize);
    if (!first.Load(0)) return false;
    if (!first.Equals(0, "II*\0", 4) || !first.Equals(8, kCr2Mark, 4)) return false;
    const uint32_t r = first.U32(12, kLittle);  // RAW IFD
    const uint32_t f = first.U32(4, kLittle);   // IFD0

    ByteWindow spare(*this, path, sector, 2 * SectorSize);
    ByteWindow w(*this, path, sector, kWindow * SectorSize);
    CameraTexts texts;
    uint32_t width = 0, height = 0;
    bool keepCamera = true;  // false: only the date part is shown
    bool withSize = !args.PreviewOnly;

    auto finish = [&]() {
        if (withSize) CoverTiffStructure(*this, path, sector, info);
        AppendPhotoInfoText(info, texts.date, keepCamera ? texts.mm.Text() : QByteArray(), keepCamera ? width : 0,
                            keepCamera ? height : 0);
        DefaultPreview(info);
        return true;
    };

    // IFD0, read from the first window.
    if (!first.Holds(f, 1)) {
        if (withSize) CoverTiffStructure(*this, path, sector, info);
        DefaultPreview(info);
        return true;
    }
    const int16_t n0 = first.I16(f, kLittle);
    const uint64_t ifd1Pos = uint64_t(f) + 2 + 12ull * uint16_t(n0);
    uint32_t ifd1 = 0;
    if (first.Holds(ifd1Pos, 4)) ifd1 = first.U32(ifd1Pos, kLittle);
    else if (spare.Ensure(ifd1Pos, 4)) ifd1 = spare.U32(ifd1Pos, kLittle);
    uint32_t exif = 0, makerNote = 0;
    if (!Stopping() && n0 >= 0 && first.Holds(f, 4)) {
        bool dng = false;
        bool previewDone = false;
        WalkIfd(first, uint64_t(f) + 2, uint32_t(n0), kLittle, [&](const tiff::Entry& e) {
            if (texts.Take(e, first, spare)) return true;
            switch (e.tag) {
            case tiff::kStripOffsets: info.EmbeddedImageOffset[0] = e.value; break;
            case tiff::kStripByteCounts:
                info.EmbeddedImageLength[0] = e.value;
                if (args.PreviewOnly) {
                    previewDone = true;
                    return false;
                }
                break;
            case tiff::kDngVersion: dng = true; break;
            case tiff::kExifIfd: exif = e.value; return false;
            default: break;
            }
            return true;
        });
        if (previewDone || dng) {
            keepCamera = false;
            return finish();
        }

        // EXIF IFD: the pixel size and the maker note.
        if (exif != 0) {
            if (!w.Load(exif)) return finish();
            const int16_t n = w.I16(exif, kLittle);
            if (!Stopping() && n >= 0 && w.Holds(exif, 4)) {
                WalkIfd(w, uint64_t(exif) + 2, uint32_t(n), kLittle, [&](const tiff::Entry& e) {
                    if (e.tag == tiff::kMakerNote) makerNote = e.value;
                    else if (e.tag == 0xA002) width = EntryNumber(e, kLittle);
                    else if (e.tag == 0xA003) height = EntryNumber(e, kLittle);
                    return true;
                });
            }
        }
    }

    // Canon maker note: a plain IFD; 0x0083 gives a data block behind the
    // raw strip, 0x0015 (big-endian) its length.
    uint32_t x = 0, j = 0;
    if (makerNote != 0) {
        if (!w.Load(makerNote)) return finish();
        WalkIfd(w, uint64_t(makerNote) + 2, w.U16(makerNote, kLittle), kLittle, [&](const tiff::Entry& e) {
            if (e.tag == 0x0015)
                x = uint32_t(e.raw[0]) << 24 | uint32_t(e.raw[1]) << 16 | uint32_t(e.raw[2]) << 8 | e.raw[3];
            if (e.tag == 0x0083) {
                j = e.value;
                if (j != 0) return false;
            }
            return true;
        });
    }

    // RAW IFD: the strip, stretched to the trailing block and a Canon trailer.
    if (!w.Load(r)) return finish();
    const int16_t nr = w.I16(r, kLittle);
    if (!Stopping() && nr >= 0 && w.Holds(r, 4)) {
        bool readFailed = false;
        WalkIfd(w, uint64_t(r) + 2, uint32_t(nr), kLittle, [&](const tiff::Entry& e) {
            if (e.tag == tiff::kStripOffsets) info.Size = e.value;
            if (e.tag != tiff::kStripByteCounts) return true;
            info.Size += e.value;
            if (info.Size <= j) info.Size = uint64_t(j) + x;
            ByteWindow tw(*this, path, sector, kWindow * SectorSize);
            if (!tw.Load(info.Size)) {
                readFailed = true;
                return false;
            }
            if (tw.Equals(info.Size, "CANON ")) info.Size += uint64_t(tw.U32(info.Size + 24, kBig)) + 92;
            return false;
        });
        if (readFailed) return finish();
    }

    // IFD1: the thumbnail.
    if (ifd1 != 0) {
        if (!w.Load(ifd1)) return finish();
        IfdJpeg(w, ifd1, kLittle, info.EmbeddedImageOffset[1], info.EmbeddedImageLength[1]);
    }
    return finish();
}
