// Mamiya MEF: a big-endian TIFF whose camera text begins "Mamiya" and whose
// raw image lies in a single strip described by the first SubIFD.
#include "carving/RawFileSys.h"
#include "carving/parsers/rawcommon.h"

using namespace rawfmt;

namespace {
constexpr uint32_t kWindow = 3;
}

bool RawFileSys::GetMefSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    info.Clear();
    ByteWindow w(*this, path, sector, kWindow * SectorSize);
    if (!w.Load(0) || !w.Equals(0, "MM\0*", 4)) return false;
    const uint32_t o0 = w.U32(4, kBig);
    if (!w.Load(o0) || Stopping()) return false;

    ByteWindow spare(*this, path, sector, 2 * SectorSize);
    CameraTexts texts;
    tiff::Entry sub;
    WalkIfd(w, uint64_t(o0) + 2, w.U16(o0, kBig), kBig, [&](const tiff::Entry& e) {
        if (texts.Take(e, w, spare)) return true;
        if (e.tag == tiff::kSubIfds) sub = e;
        return true;
    });
    const QByteArray text = texts.mm.Text();
    if (!text.startsWith("Mamiya")) return false;

    uint32_t width = 0, height = 0;
    if (sub.value != 0 && w.Load(sub.value)) {
        // One SubIFD: the value is the IFD itself; several: a list of offsets.
        const uint32_t f = sub.count == 1 ? sub.value : w.U32(sub.value, kBig);
        if (w.Load(f)) {
            WalkIfd(w, uint64_t(f) + 2, w.U16(f, kBig), kBig, [&](const tiff::Entry& e) {
                if (e.tag == tiff::kImageWidth) width = EntryNumber(e, kBig);
                else if (e.tag == tiff::kImageLength) height = EntryNumber(e, kBig);
                else if (e.tag == tiff::kStripOffsets) info.Size = e.value;
                else if (e.tag == tiff::kStripByteCounts) info.Size += e.value;
                return true;
            });
        }
    }
    // Strips stored as arrays, or listed in another order, still end the file.
    CoverTiffStructure(*this, path, sector, info);
    AppendPhotoInfoText(info, texts.date, text, width, height);
    DefaultPreview(info);
    return true;
}
