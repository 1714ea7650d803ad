// Epson ERF: a TIFF-form file whose ImageDescription (with the Model after
// it) begins "EPSON". It ends where the maker note's preview (0x0280) ends.
#include "carving/RawFileSys.h"
#include "carving/parsers/rawcommon.h"

using namespace rawfmt;

namespace {
constexpr uint32_t kWindow = 3;
}

bool RawFileSys::GetErfSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    info.Clear();
    ByteWindow w(*this, path, sector, kWindow * SectorSize);
    auto header = LoadIfd0(w);
    if (!header) return false;
    const int order = header->order;
    const uint32_t n = header->ifd0;
    const int16_t e = w.I16(n, order);
    if (Stopping() || !w.Holds(n, 4) || e == 0) return false;

    // ImageDescription takes the place Make has in the other camera texts.
    ByteWindow spare(*this, path, sector, 2 * SectorSize);
    tiff::MakerModelText text(127, 127);
    std::optional<QByteArray> date;
    uint32_t x = 0;
    WalkIfd(w, uint64_t(n) + 2, e < 0 ? UINT32_MAX : uint32_t(e), order, [&](const tiff::Entry& ent) {
        if (ent.tag == 0x010E || ent.tag == tiff::kModel || ent.tag == tiff::kDateTime) {
            const uint64_t len = ent.ByteLength();
            if (len == 0 || len >= w.Size()) return true;
            auto v = ValueBytes(w, spare, ent.value, len);
            if (!v) return true;
            if (ent.tag == 0x010E) text.AddMake(*v);
            else if (ent.tag == tiff::kModel) text.AddModel(*v);
            else date = *v;
        } else if (ent.tag == tiff::kExifIfd) {
            x = ent.value;
        }
        return true;
    });
    if (!text.Text().startsWith("EPSON")) return false;

    // EXIF IFD -> maker note (8-byte header, then an IFD) -> 0x0280: count is
    // the preview's length, value its offset in the file.
    const uint32_t k = MakerNoteOffset(w, x, order);
    if (k != 0 && w.Load(k)) {
        WalkIfd(w, uint64_t(k) + 10, w.U16(uint64_t(k) + 8, order), order, [&](const tiff::Entry& ent) {
            if (ent.tag != 0x0280) return true;
            info.EmbeddedImageOffset[0] = ent.value;
            info.EmbeddedImageLength[0] = ent.count;
            info.Size = uint32_t(ent.value + ent.count);
            return false;
        });
    }

    // The raw strips may lie behind the preview; a file without the preview
    // entry is still carved to the end of its structure.
    CoverTiffStructure(*this, path, sector, info);
    if (info.EmbeddedImageLength[0] == 0) info.EmbeddedImageLength[0] = static_cast<uint32_t>(info.Size);
    CarvedInfoText.clear();
    AppendPhotoInfoText(info, date, text.Text(), 0, 0);
    return true;
}
