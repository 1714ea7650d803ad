// Sony ARW and SR2: little-endian TIFF-form raw photos. ARW is sized from
// its maker note (0x0040 of the "MLT0" directory, counted from the SubIFD)
// or else from the SubIFD's strip; SR2 (the DSC-R1) from its SubIFD's strip.
#include "carving/RawFileSys.h"
#include "carving/parsers/rawcommon.h"

using namespace rawfmt;

namespace {

struct SonyIfd0 {
    CameraTexts texts;
    bool dng = false;
    bool hasSub = false;
    uint32_t sub = 0;
    uint32_t exif = 0;
    uint32_t priv = 0;
    uint32_t ifd1 = 0;
};

// IFD0 of either format; false when the file or IFD0 cannot be read or has
// no TIFF header. arw adds the EXIF and private-data entries.
bool ReadSonyIfd0(RawFileSys& fs, const QString& path, uint64_t sector, uint32_t windowSectors, bool arw,
                  FoundFileInfo& info, SonyIfd0& out)
{
    ByteWindow w(fs, path, sector, windowSectors * fs.SectorSize);
    if (!w.Load(0) || !w.Equals(0, "II*\0", 4)) return false;
    const uint32_t o0 = w.U32(4, kLittle);
    if (!w.Load(o0)) return false;
    const uint16_t n = w.U16(o0, kLittle);
    out.ifd1 = w.U32(uint64_t(o0) + 2 + 12ull * n, kLittle);
    ByteWindow spare(fs, path, sector, 2 * fs.SectorSize);
    WalkIfd(w, uint64_t(o0) + 2, n, kLittle, [&](const tiff::Entry& e) {
        if (out.texts.Take(e, w, spare)) return true;
        switch (e.tag) {
        case tiff::kDngVersion: out.dng = true; break;
        case tiff::kJpegInterchangeFormat: info.EmbeddedImageOffset[0] = e.value; break;
        case tiff::kJpegInterchangeFormatLength: info.EmbeddedImageLength[0] = e.value; break;
        case tiff::kSubIfds:
            out.sub = e.value;
            out.hasSub = true;
            break;
        case tiff::kExifIfd:
            if (arw) out.exif = e.value;
            break;
        case 0xC634:
            if (arw) {
                out.priv = e.value;
                return false;
            }
            break;
        default: break;
        }
        return true;
    });
    return true;
}

// IFD1's JPEG as the second preview; false when its window cannot be read.
bool ReadIfd1(ByteWindow& w, uint32_t ifd1, FoundFileInfo& info)
{
    if (ifd1 == 0) return true;
    if (!w.Load(ifd1)) return false;
    IfdJpeg(w, ifd1, kLittle, info.EmbeddedImageOffset[1], info.EmbeddedImageLength[1]);
    return true;
}

// The first directory entry with the tag, in the IFD at pos; 0 when absent.
uint32_t FindValue(ByteWindow& w, uint64_t pos, uint16_t tag) { return FindEntryValue(w, pos, kLittle, tag); }

}  // namespace

bool RawFileSys::GetSonyArwSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs& args)
{
    info.Clear();
    SonyIfd0 d;
    if (!ReadSonyIfd0(*this, path, sector, 3, true, info, d)) return false;
    const QByteArray text = d.texts.mm.Text();
    if (d.dng || !d.hasSub || !text.startsWith("SONY") || text.startsWith("SONY DSC-R1") ||
        text.startsWith("SONY DSC-F828"))
        return false;

    uint32_t width = 0, height = 0;
    ByteWindow w(*this, path, sector, 3 * SectorSize);
    [&] {
        // Size by the maker note: EXIF -> 0x927C at K, directory at K + 12 ->
        // 0xB028 at M, "MLT0" at M + 10 -> 0x0040 + the SubIFD offset.
        bool chain = false;
        if (d.exif != 0) {
            if (!w.Load(d.exif)) return;
            const uint32_t k = FindValue(w, d.exif, tiff::kMakerNote);
            if (k != 0) {
                if (!w.Load(uint64_t(k) + 12)) return;
                const uint32_t m = FindValue(w, uint64_t(k) + 12, 0xB028);
                if (m != 0) {
                    if (!w.Load(m)) return;
                    if (w.Equals(uint64_t(m) + 10, "MLT0")) {
                        chain = true;
                        WalkIfd(w, uint64_t(m) + 2, w.U16(m, kLittle), kLittle, [&](const tiff::Entry& e) {
                            if (e.tag != 0x0040) return true;
                            info.Size = uint64_t(e.value) + d.sub;
                            return false;
                        });
                    }
                }
            }
        }
        if (chain) {
            // The private-data block: 00 "MRI", 00 "PRD" at 8, width and height at 26 and 28.
            if (!w.Load(d.priv)) return;
            if (w.Holds(d.priv, 12) && w.Equals(d.priv, std::string_view("\0MRI", 4)) &&
                w.Equals(uint64_t(d.priv) + 8, std::string_view("\0PRD", 4))) {
                width = w.U16(uint64_t(d.priv) + 26, kLittle);
                height = w.U16(uint64_t(d.priv) + 28, kLittle);
            }
        } else {
            // Size by the SubIFD's strip.
            if (!w.Load(d.sub)) return;
            uint32_t stripOffset = 0;
            WalkIfd(w, uint64_t(d.sub) + 2, w.U16(d.sub, kLittle), kLittle, [&](const tiff::Entry& e) {
                if (e.tag == tiff::kStripOffsets) stripOffset = e.value;
                if (e.tag != tiff::kStripByteCounts) return true;
                info.Size = uint64_t(e.value) + stripOffset;
                return false;
            });
        }
        if (!ReadIfd1(w, d.ifd1, info)) width = height = 0;
    }();

    if (!args.PreviewOnly) CoverTiffStructure(*this, path, sector, info);
    AppendPhotoInfoText(info, d.texts.date, text, width, height);
    DefaultPreview(info);
    return true;
}

bool RawFileSys::GetSonySr2Size(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs& args)
{
    info.Clear();
    SonyIfd0 d;
    if (!ReadSonyIfd0(*this, path, sector, 4, false, info, d)) return false;
    const QByteArray text = d.texts.mm.Text();
    if (d.dng || !text.startsWith("SONY DSC-R1")) return false;

    uint32_t width = 0, height = 0;
    ByteWindow w(*this, path, sector, 4 * SectorSize);
    if (d.sub != 0 && w.Load(d.sub)) {
        uint32_t stripOffset = 0;
        WalkIfd(w, uint64_t(d.sub) + 2, w.U16(d.sub, kLittle), kLittle, [&](const tiff::Entry& e) {
            if (e.tag == tiff::kImageWidth) width = EntryNumber(e, kLittle);
            else if (e.tag == tiff::kImageLength) height = EntryNumber(e, kLittle);
            else if (e.tag == tiff::kStripOffsets) stripOffset = e.value;
            else if (e.tag == tiff::kStripByteCounts) {
                info.Size = uint64_t(e.value) + stripOffset;
                return false;
            }
            return true;
        });
        if (!ReadIfd1(w, d.ifd1, info)) width = height = 0;
    } else if (d.sub == 0) {
        ReadIfd1(w, d.ifd1, info);
    }

    if (!args.PreviewOnly) CoverTiffStructure(*this, path, sector, info);
    AppendPhotoInfoText(info, d.texts.date, text, width, height);
    DefaultPreview(info);
    return true;
}
