// Nikon NEF: a TIFF structure whose IFD0 carries the camera texts, whose
// SubIFDs hold the raw image (and in some files a JPEG preview), and whose
// EXIF IFD holds a Nikon maker note with a TIFF header of its own at +10, a
// preview IFD and the Quality text that must begin "RAW".
#include "carving/RawFileSys.h"
#include "carving/parsers/rawcommon.h"

using namespace rawfmt;

namespace {

constexpr uint32_t kWindow = 3;  // sectors per window

// The byte order of the maker note's own TIFF header at its byte 10; -1
// when there is none.
int MakerNoteOrder(const ByteWindow& w, uint64_t m)
{
    if (w.Equals(m + 10, "II*\0", 4)) return kLittle;
    if (w.Equals(m + 10, "MM\0*", 4)) return kBig;
    return -1;
}

}  // namespace

bool RawFileSys::GetNefSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs& args)
{
    info.Clear();
    ByteWindow w(*this, path, sector, kWindow * SectorSize);
    auto header = LoadIfd0(w);
    if (!header) return false;
    const int order = header->order;
    const uint64_t o0 = header->ifd0;

    // IFD0: texts, SubIFDs, the EXIF IFD; DNGVersion refuses the file.
    ByteWindow spare(*this, path, sector, 2 * SectorSize);
    const int16_t n0 = w.I16(o0, order);
    if (Stopping() || n0 < 0 || !w.Holds(o0, 4)) return false;
    CameraTexts texts;
    bool reject = false;
    tiff::Entry subIfds;
    uint32_t exif = 0;
    WalkIfd(w, o0 + 2, uint32_t(n0), order, [&](const tiff::Entry& e) {
        if (texts.Take(e, w, spare)) return true;
        if (e.tag == tiff::kDngVersion) reject = true;
        else if (e.tag == tiff::kSubIfds) subIfds = e;
        else if (e.tag == tiff::kExifIfd) exif = e.value;
        return true;
    });
    if (reject) return false;

    // EXIF IFD, maker note and its Quality text. Without them the file is no NEF.
    const uint32_t m = MakerNoteOffset(w, exif, order);
    if (m == 0 || !w.Load(m)) return false;
    const int mo = MakerNoteOrder(w, m);
    if (mo < 0) return false;
    const int16_t nm = w.I16(m + 18, mo);
    if (Stopping() || nm < 0 || !w.Holds(m + 20, 2)) return false;
    bool raw = false;
    bool notRaw = false;
    uint32_t p = 0;
    WalkIfd(w, m + 20, uint32_t(nm), mo, [&](const tiff::Entry& e) {
        if (e.tag == 0x0011) {
            p = e.value;
            return false;
        }
        if (e.tag == 0x0004) {
            const uint64_t q = uint64_t(m) + 10 + e.value;
            auto quality = ValueBytes(w, spare, q, 3);
            if (quality && *quality == "RAW") {
                raw = true;
            } else {
                notRaw = true;
                return false;
            }
        }
        return true;
    });
    if (notRaw || !raw) return false;

    uint32_t width = 0, height = 0;
    auto finish = [&](bool withSize) {
        if (withSize && !args.PreviewOnly) CoverTiffStructure(*this, path, sector, info);
        AppendPhotoInfoText(info, texts.date, texts.mm.Text(), width, height);
        DefaultPreview(info);
        return true;
    };

    // The maker note's preview IFD (offsets from the maker note's TIFF header).
    const uint64_t mbase = uint64_t(m) + 10;
    if (p != 0) {
        const uint64_t pi = mbase + p;
        if (!w.Load(pi)) return finish(true);
        bool done = false;
        WalkIfd(w, pi + 2, w.U16(pi, mo), mo, [&](const tiff::Entry& e) {
            if (e.tag == tiff::kJpegInterchangeFormat) info.EmbeddedImageOffset[0] = e.value + mbase;
            if (e.tag == tiff::kJpegInterchangeFormatLength) {
                info.EmbeddedImageLength[0] = e.value;
                done = true;
                return false;
            }
            return true;
        });
        if (done && args.PreviewOnly) return finish(false);
    }

    // SubIFDs: the raw image, and with two of them a JPEG first.
    const uint32_t v = subIfds.value;
    const uint32_t k = subIfds.count;
    if (!w.Load(v)) return finish(true);
    uint64_t rawIfd = 0;
    bool stripsOnly = false;
    if (k == 1) {
        rawIfd = v;
    } else if (k == 2) {
        const uint32_t a1 = w.U32(v, order);
        const uint32_t a2 = w.U32(v + 4, order);
        if (a1 != 0) {
            ByteWindow jw(*this, path, sector, kWindow * SectorSize);
            if (!jw.Load(a1)) return finish(true);
            bool found = false;
            WalkIfd(jw, uint64_t(a1) + 2, jw.U16(a1, order), order, [&](const tiff::Entry& e) {
                if (e.tag == tiff::kJpegInterchangeFormat) info.EmbeddedImageOffset[1] = e.value;
                if (e.tag == tiff::kJpegInterchangeFormatLength) {
                    info.EmbeddedImageLength[1] = e.value;
                    found = true;
                    return false;
                }
                return true;
            });
            if (found && args.PreviewOnly) return finish(false);
        }
        rawIfd = a2;
    } else if (k == 3) {
        rawIfd = w.U32(v + 4, order);
        stripsOnly = true;
    }
    if (rawIfd == 0) return finish(true);

    ByteWindow rw(*this, path, sector, kWindow * SectorSize);
    if (!rw.Load(rawIfd)) return finish(true);
    tiff::Entry so, sb;
    bool haveSo = false;
    WalkIfd(rw, rawIfd + 2, rw.U16(rawIfd, order), order, [&](const tiff::Entry& e) {
        if (!stripsOnly && e.tag == tiff::kImageWidth) width = EntryNumber(e, order);
        else if (!stripsOnly && e.tag == tiff::kImageLength) height = EntryNumber(e, order);
        else if (e.tag == tiff::kStripOffsets) {
            so = e;
            haveSo = true;
        } else if (e.tag == tiff::kStripByteCounts) {
            sb = e;
            if (haveSo && so.count == 1 && sb.count == 1) {
                info.Size = uint64_t(so.value) + sb.value;
                return false;
            }
        } else if (e.tag == 0x011A && haveSo && sb.count != 0) {
            // Several strips: the file ends with the last one, read from the arrays.
            tiff::Reader reader(*this, path, sector);
            uint32_t lastOff = 0, lastCount = 0;
            if (reader.ReadHeader() && LastElement(reader, so, lastOff) && LastElement(reader, sb, lastCount))
                info.Size = uint64_t(lastOff) + lastCount;
            return false;
        }
        return true;
    });
    if (stripsOnly) width = height = 0;
    return finish(true);
}
