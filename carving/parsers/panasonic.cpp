// Panasonic raw photos: little-endian TIFF-like files that begin "IIU" NUL.
// The size is the end of IFD0's raw strip; the embedded image is the EXIF
// thumbnail of the large JPEG preview of entry 0x002E (or that preview).
#include "carving/RawFileSys.h"
#include "carving/parsers/rawcommon.h"

using namespace rawfmt;

namespace {
// Walks up to three directories through one window that is moved from each to the next: the main
// one gives dimensions, camera text, strip and preview position, the EXIF one gives the date, and
// the preview's own EXIF block gives a thumbnail. Offsets found during a walk are therefore only
// noted and followed after it ends. Once the signature matches, all exits go through finish(), so
// a directory that can't be loaded still yields true with what was gathered so far.
constexpr uint32_t kWindow = 3;
}

bool RawFileSys::GetPanasonicRawSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs& args)
{
    info.Clear();
    ByteWindow w(*this, path, sector, kWindow * SectorSize);
    if (!w.Load(0) || !w.Equals(0, "IIU\0", 4)) return false;

    uint32_t width = 0, height = 0, x = 0;
    tiff::MakerModelText mm(127, 127);
    std::optional<QByteArray> date;
    auto finish = [&]() {
        // The preview lies inside the file: a strip end before its end is short.
        const uint64_t previewEnd = uint64_t(info.EmbeddedImageOffset[0]) + info.EmbeddedImageLength[0];
        // Offset 0 stands for no preview, and an end beyond kMaxRawFile is ignored so a damaged
        // entry can't inflate the size. With strips ending at 0x6000 and a preview at 0x5800 of
        // 0x1000 bytes, Size becomes 0x6800.
        if (info.EmbeddedImageOffset[0] != 0 && previewEnd > info.Size && previewEnd <= kMaxRawFile)
            info.Size = previewEnd;
        AppendPhotoInfoText(info, date, mm.Text(), width, height);
        DefaultPreview(info);
        if (args.SizeIsExact) *args.SizeIsExact = 1;
        SizeChecked = true;
        return true;
    };

    const uint32_t n = w.U32(4, kLittle);
    if (!w.Load(n)) return finish();
    const int16_t e = w.I16(n, kLittle);
    if (Stopping() || !w.Holds(n, 4) || e == 0) return finish();
    ByteWindow spare(*this, path, sector, 2 * SectorSize);
    // A negative count goes in as UINT32_MAX, so the count no longer bounds the walk.
    WalkIfd(w, uint64_t(n) + 2, e < 0 ? UINT32_MAX : uint32_t(e), kLittle, [&](const tiff::Entry& ent) {
        switch (ent.tag) {
        case 0x0002: width = ent.value; break;
        case 0x0003: height = ent.value; break;
        case tiff::kMake:
        case tiff::kModel: {
            const uint64_t len = ent.ByteLength();
            if (len == 0 || len >= w.Size()) break;
            if (auto v = ValueBytes(w, spare, ent.value, len)) {
                if (ent.tag == tiff::kMake) mm.AddMake(*v);
                else mm.AddModel(*v);
            }
            break;
        }
        case tiff::kStripOffsets: info.Size = ent.value; break;
        // Adds to the offset stored by the case above, so it relies on TIFF's ascending tag order
        // (0x0111 before 0x0117).
        case tiff::kStripByteCounts: info.Size += ent.value; break;
        case 0x002E:
            info.EmbeddedImageOffset[0] = ent.value;
            info.EmbeddedImageLength[0] = ent.count;
            break;
        case tiff::kExifIfd: x = ent.value; break;
        default: break;
        }
        return true;
    });

    // The date from the EXIF IFD's DateTimeOriginal.
    if (x != 0 && w.Load(x)) {
        WalkIfd(w, uint64_t(x) + 2, w.U16(x, kLittle), kLittle, [&](const tiff::Entry& ent) {
            if (ent.tag != 0x9003) return true;
            const uint64_t len = ent.ByteLength();
            if (len == 0 || len >= w.Size()) return false;
            if (auto v = ValueBytes(w, spare, ent.value, len)) date = *v;
            return false;
        });
    }

    // The preview JPEG's EXIF block: its IFD1 holds the thumbnail.
    const uint32_t p = static_cast<uint32_t>(info.EmbeddedImageOffset[0]);
    if (p != 0 && w.Load(p)) {
        const int order = w.Equals(uint64_t(p) + 12, "MM\0*", 4) ? kBig : kLittle;
        // Twelve bytes precede the TIFF header: SOI 2, APP1 marker 2, length 2, "Exif" with two
        // NULs 6. Offsets inside the block count from b, so p = 0x800 gives b = 0x80C, and a
        // stored 8 puts IFD0 at 0x814.
        const uint64_t b = uint64_t(p) + 12;
        if (!w.Holds(b + 4, 4)) return finish();
        const uint64_t i0 = b + w.U32(b + 4, order);
        if (!w.Load(i0) || !w.Holds(i0, 2)) return finish();
        const uint64_t nextPos = i0 + 2 + 12ull * w.U16(i0, order);
        if (!w.Holds(nextPos, 4)) return finish();
        const uint32_t next = w.U32(nextPos, order);
        if (next == 0) return finish();
        const uint64_t i1 = b + next;
        if (!w.Load(i1)) return finish();
        uint32_t thumbOff = 0, thumbLen = 0;
        WalkIfd(w, i1 + 2, w.U16(i1, order), order, [&](const tiff::Entry& ent) {
            if (ent.tag == tiff::kJpegInterchangeFormat) thumbOff = ent.value;
            if (ent.tag == tiff::kJpegInterchangeFormatLength) thumbLen = ent.value;
            return true;
        });
        // The preview's own end still counts for the size.
        const uint64_t previewEnd = uint64_t(p) + info.EmbeddedImageLength[0];
        // Has to come before the replacements below, after which finish() measures the thumbnail
        // instead of the preview.
        if (previewEnd > info.Size && previewEnd <= kMaxRawFile) info.Size = previewEnd;
        if (thumbOff != 0) info.EmbeddedImageOffset[0] = thumbOff + b;
        if (thumbLen != 0) info.EmbeddedImageLength[0] = thumbLen;
    }
    return finish();
}
