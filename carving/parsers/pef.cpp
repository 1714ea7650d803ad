// Pentax PEF: a big-endian TIFF whose Make begins "PENTAX". The file's size
// comes from the JPEG preview of its third directory; the maker note holds a
// second preview.
#include "carving/RawFileSys.h"
#include "carving/parsers/rawcommon.h"

using namespace rawfmt;

namespace {
// Follows the chain of directories from IFD0 through IFD1 to IFD2, then turns to the maker note,
// whose offset comes from the EXIF pointer noted in IFD0. Preview slot 0 takes the IFD2 JPEG and
// slot 1 the maker note's. After the camera check, every exit runs finish(), which settles the
// size before it builds the text.
constexpr uint32_t kWindow = 3;
}

bool RawFileSys::GetPefSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs& args)
{
    info.Clear();
    ByteWindow w(*this, path, sector, kWindow * SectorSize);
    if (!w.Load(0) || !w.Equals(0, "MM\0*", 4)) return false;
    const int order = kBig;

    const uint32_t o0 = w.U32(4, order);
    if (!w.Load(o0)) return false;
    const uint16_t n0 = w.U16(o0, order);
    // The link to the next directory sits right after the entries: with o0 = 8 and 10 entries it
    // is read at 8 + 2 + 120 = 130.
    const uint32_t ifd1 = w.U32(uint64_t(o0) + 2 + 12ull * n0, order);
    ByteWindow spare(*this, path, sector, 2 * SectorSize);
    CameraTexts texts;
    uint32_t width = 0, height = 0, exif = 0;
    bool dng = false;
    WalkIfd(w, uint64_t(o0) + 2, n0, order, [&](const tiff::Entry& e) {
        if (texts.Take(e, w, spare)) return true;
        if (e.tag == tiff::kImageWidth) width = EntryNumber(e, order);
        else if (e.tag == tiff::kImageLength) height = EntryNumber(e, order);
        else if (e.tag == tiff::kExifIfd) exif = e.value;
        else if (e.tag == tiff::kDngVersion) dng = true;
        return true;
    });
    if (dng || !texts.mm.Text().startsWith("PENTAX")) return false;

    auto finish = [&]() {
        if (!args.PreviewOnly) {
            // The maker-note preview may lie behind the IFD2 JPEG.
            const uint64_t secondEnd = info.EmbeddedImageOffset[1] + info.EmbeddedImageLength[1];
            if (info.EmbeddedImageOffset[1] != 0 && info.EmbeddedImageLength[1] != 0 && secondEnd > info.Size &&
                secondEnd <= kMaxRawFile)
                info.Size = secondEnd;
            CoverTiffStructure(*this, path, sector, info);
        }
        // Must follow the size corrections above: a slot 0 without a length takes the whole file
        // size, cut to 32 bits.
        if (info.EmbeddedImageLength[0] == 0) info.EmbeddedImageLength[0] = static_cast<uint32_t>(info.Size);
        CarvedInfoText.clear();
        AppendPhotoInfoText(info, texts.date, texts.mm.Text(), width, height);
        return true;
    };

    // IFD1 only leads to IFD2, whose JPEG ends the file.
    if (ifd1 != 0) {
        if (!w.Load(ifd1)) return finish();
        // IFD1's entries are skipped unread; just its count is needed to find the link behind
        // them.
        const uint32_t ifd2 = w.U32(uint64_t(ifd1) + 2 + 12ull * w.U16(ifd1, order), order);
        if (ifd2 != 0) {
            if (!w.Load(ifd2)) return finish();
            const bool done = IfdJpeg(w, ifd2, order, info.EmbeddedImageOffset[0], info.EmbeddedImageLength[0]);
            // A first value for Size, which finish() can still raise when the second preview ends
            // later.
            if (done) info.Size = info.EmbeddedImageOffset[0] + info.EmbeddedImageLength[0];
            if (done && args.PreviewOnly) return finish();
        }
    }

    // The maker note: six header bytes, the count at 6, entries from 8.
    const uint32_t m = MakerNoteOffset(w, exif, order);
    if (m == 0 || !w.Load(m)) return finish();
    WalkIfd(w, uint64_t(m) + 8, w.U16(uint64_t(m) + 6, order), order, [&](const tiff::Entry& e) {
        if (e.tag == 0x0003) {
            info.EmbeddedImageLength[1] = e.value;
            if (args.PreviewOnly) return false;
        }
        if (e.tag == 0x0004) {
            // The offset is taken as stored, without adding m. The walk ends here, so the length
            // (0x0003) has to come earlier, as it does in ascending tag order.
            info.EmbeddedImageOffset[1] = e.value;
            return false;
        }
        return true;
    });
    return finish();
}
