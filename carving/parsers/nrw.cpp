// Nikon NRW: a little-endian TIFF with a Nikon maker note (own TIFF header
// at +10) whose Quality text begins "NRW", and two SubIFDs: the first a JPEG
// whose end sizes the file, the second the raw image.
#include "carving/RawFileSys.h"
#include "carving/parsers/rawcommon.h"

using namespace rawfmt;

namespace {

constexpr uint32_t kWindow = 3;

// Walks the IFD at off, reading the window on to each entry that runs past
// its end. fn returns false to end the walk; false when a read failed.
template <class Fn>
bool WalkFollowing(ByteWindow& w, uint64_t off, Fn&& fn)
{
    if (!w.Ensure(off, 2)) return false;
    const uint16_t n = w.U16(off, kLittle);
    for (uint32_t i = 0; i < n; ++i) {
        if (w.Stopping()) return true;
        const uint64_t pos = off + 2 + 12ull * i;
        if (!w.Ensure(pos, 12)) return false;
        if (!fn(EntryAt(w, pos, kLittle))) return true;
    }
    return true;
}

}  // namespace

bool RawFileSys::GetNrwSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs& args)
{
    info.Clear();
    ByteWindow w(*this, path, sector, kWindow * SectorSize);
    if (!w.Load(0) || !w.Equals(0, "II*\0", 4)) return false;

    // IFD0 (read where it lies, also past the first window).
    const uint32_t o0 = w.U32(4, kLittle);
    ByteWindow iw(*this, path, sector, kWindow * SectorSize);
    if (!iw.Ensure(o0, 4)) return false;
    ByteWindow spare(*this, path, sector, 2 * SectorSize);
    CameraTexts texts;
    uint32_t e = 0, a1 = 0, a2 = 0;
    const int16_t n0 = iw.I16(o0, kLittle);
    if (n0 > 0 && !Stopping()) {
        bool failed = false;
        WalkIfd(iw, uint64_t(o0) + 2, uint32_t(n0), kLittle, [&](const tiff::Entry& ent) {
            if (texts.Take(ent, iw, spare)) return true;
            if (ent.tag == tiff::kSubIfds) {
                ByteWindow uw(*this, path, sector, kWindow * SectorSize);
                if (!uw.Ensure(ent.value, 8)) {
                    failed = true;
                    return false;
                }
                a1 = uw.U32(ent.value, kLittle);
                a2 = uw.U32(uint64_t(ent.value) + 4, kLittle);
            } else if (ent.tag == tiff::kExifIfd) {
                e = ent.value;
            }
            return true;
        });
        if (failed) return false;
    }

    // EXIF IFD and maker note; its Quality text must be "NRW".
    const uint32_t m = MakerNoteOffset(w, e, kLittle);
    if (m == 0 || !w.Load(m) || !w.Equals(uint64_t(m) + 10, "II*\0", 4)) return false;

    bool nrw = false;
    uint32_t width = 0, height = 0;
    auto finish = [&]() {
        if (!args.PreviewOnly) CoverTiffStructure(*this, path, sector, info);
        if (info.EmbeddedImageLength[0] == 0) info.EmbeddedImageLength[0] = static_cast<uint32_t>(info.Size);
        CarvedInfoText.clear();
        AppendPhotoInfoText(info, texts.date, texts.mm.Text(), width, height);
        return true;
    };
    auto endWalks = [&]() { return nrw ? finish() : false; };

    uint32_t p = 0;
    bool ended = false;
    const uint16_t nm = w.Holds(uint64_t(m) + 20, 2) ? w.U16(uint64_t(m) + 18, kLittle) : 0;
    WalkIfd(w, uint64_t(m) + 20, nm, kLittle, [&](const tiff::Entry& ent) {
        if (ent.tag == 0x0011) {
            p = ent.value;
            return false;
        }
        if (ent.tag == 0x0004) {
            const uint64_t q = uint64_t(m) + 10 + ent.value;
            auto quality = ValueBytes(w, spare, q, 3);
            if (!quality) return false;
            if (*quality == "NRW") {
                nrw = true;
            } else {
                ended = true;
                return false;
            }
        }
        return true;
    });
    if (ended) return endWalks();

    // The maker note's preview IFD (offsets from the maker note's TIFF header).
    const uint64_t mbase = uint64_t(m) + 10;
    if (p != 0) {
        if (!w.Load(mbase + p)) return endWalks();
        bool done = false;
        WalkIfd(w, mbase + p + 2, w.U16(mbase + p, kLittle), kLittle, [&](const tiff::Entry& ent) {
            if (ent.tag == tiff::kJpegInterchangeFormat) info.EmbeddedImageOffset[0] = ent.value + mbase;
            if (ent.tag == tiff::kJpegInterchangeFormatLength) {
                info.EmbeddedImageLength[0] = ent.value;
                done = true;
                return false;
            }
            return true;
        });
        if (done && nrw && args.PreviewOnly) return finish();
    }

    // SubIFD A2: the raw image's pixel size.
    ByteWindow sw(*this, path, sector, kWindow * SectorSize);
    if (!WalkFollowing(sw, a2, [&](const tiff::Entry& ent) {
            if (ent.tag == tiff::kImageWidth) width = EntryNumber(ent, kLittle);
            else if (ent.tag == tiff::kImageLength) height = EntryNumber(ent, kLittle);
            return true;
        })) {
        width = height = 0;
        return endWalks();
    }

    // SubIFD A1: its JPEG ends the file.
    bool done = false;
    WalkFollowing(sw, a1, [&](const tiff::Entry& ent) {
        if (ent.tag == tiff::kJpegInterchangeFormat) info.EmbeddedImageOffset[1] = ent.value;
        if (ent.tag == tiff::kJpegInterchangeFormatLength) {
            info.EmbeddedImageLength[1] = ent.value;
            if (info.EmbeddedImageOffset[1] != 0 && info.EmbeddedImageLength[1] != 0) {
                info.Size = info.EmbeddedImageOffset[1] + info.EmbeddedImageLength[1];
                done = true;
                return false;
            }
            if (nrw && args.PreviewOnly) {
                done = true;
                return false;
            }
        }
        return true;
    });
    return done ? finish() : endWalks();
}
