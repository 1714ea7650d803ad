// Fujifilm RAF: "FUJIFILM", a header of big-endian u32 fields, an embedded
// JPEG preview with an EXIF block, then the sensor data (CFA).
#include "carving/RawFileSys.h"
#include "carving/parsers/rawcommon.h"

using namespace rawfmt;

namespace {

// Header fields (big-endian u32 at fixed offsets from the file's start).
constexpr uint64_t kJpegOffsetField = 84;
constexpr uint64_t kJpegLengthField = 88;
constexpr uint64_t kCfaOffsetField = 100;
constexpr uint64_t kCfaLengthField = 104;
// Cameras with two sensor readouts per shot put the second raw plane's
// offset and length 28 bytes after the first's; zero elsewhere.
constexpr uint64_t kSecondCfaOffsetField = 128;
constexpr uint64_t kSecondCfaLengthField = 132;
// A second plane is taken only where it could be one: after the first and
// not past this.
constexpr uint64_t kMaxRafBytes = 1ull << 31;

const uint8_t kJpegApp1[4] = {0xFF, 0xD8, 0xFF, 0xE1};

// First position of FF D8 FF E1 in the window, or -1.
int64_t FindJpeg(ByteView v)
{
    for (uint64_t p = 0; p + 5 <= v.size(); ++p)
        if (v.equals(p, kJpegApp1, 4)) return static_cast<int64_t>(p);
    return -1;
}

}  // namespace

bool RawFileSys::GetRafSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs& args)
{
    info.Clear();
    ByteWindow w(*this, path, sector, 3 * SectorSize);
    if (!w.Load(0) || !w.Equals(0, "FUJIFILM")) return false;

    // The header's own fields: the preview, and the sensor data that ends the
    // file. Both are taken so that the carved file covers the one further on.
    const uint32_t jpegOff = w.U32(kJpegOffsetField, kBig);
    const uint32_t jpegLen = w.U32(kJpegLengthField, kBig);
    const uint64_t cfaEnd = uint64_t(w.U32(kCfaOffsetField, kBig)) + w.U32(kCfaLengthField, kBig);
    info.Size = std::max<uint64_t>(cfaEnd, uint64_t(jpegOff) + jpegLen);
    const uint32_t secondOff = w.U32(kSecondCfaOffsetField, kBig);
    const uint32_t secondLen = w.U32(kSecondCfaLengthField, kBig);
    const uint64_t secondEnd = uint64_t(secondOff) + secondLen;
    // Older headers end where the JPEG begins, at 108: the fields are its bytes there.
    if (jpegOff >= kSecondCfaLengthField + 4 && secondOff >= cfaEnd && secondLen != 0 && secondEnd <= kMaxRafBytes)
        info.Size = std::max(info.Size, secondEnd);
    info.EmbeddedImageOffset[0] = jpegOff;
    info.EmbeddedImageLength[0] = jpegLen;

    std::optional<QByteArray> date;
    tiff::MakerModelText mm;
    if (!Stopping() && !args.PreviewOnly) {
        // The JPEG with its APP1 segment: searched in the first window, else
        // taken where the header says it is.
        int64_t found = FindJpeg(w.View());
        uint64_t j = found >= 0 ? static_cast<uint64_t>(found) : jpegOff;
        ByteWindow jw(*this, path, sector, 3 * SectorSize);
        const ByteWindow* jpegWin = &w;
        if (found < 0) {
            if (jpegOff != 0 && jw.Load(jpegOff) && jw.Equals(j, kJpegApp1, 4)) jpegWin = &jw;
            else jpegWin = nullptr;
        }
        if (jpegWin) {
            const uint64_t base = j + 12;  // the EXIF block's TIFF header
            const int order = jpegWin->Equals(base, std::string_view("MM\0*", 4)) ? kBig : kLittle;
            const uint32_t ifd0 = jpegWin->U32(j + 16, order);
            ByteWindow iw(*this, path, sector, 3 * SectorSize);
            ByteWindow text(*this, path, sector, 2 * SectorSize);
            uint32_t ifd1 = 0;
            if (ifd0 != 0 && iw.Load(base + ifd0)) {
                const uint64_t at = base + ifd0;
                const uint16_t n = iw.U16(at, order);
                ifd1 = iw.U32(at + 2 + 12ull * n, order);
                for (uint32_t i = 0; i < n && iw.Holds(at + 2 + 12ull * i, 2); ++i) {
                    tiff::Entry e = EntryAt(iw, at + 2 + 12ull * i, order);
                    if (e.tag == tiff::kMake || e.tag == tiff::kModel || e.tag == tiff::kDateTime) {
                        const uint64_t len = e.ByteLength();
                        if (len != 0 && len < iw.Size()) {
                            // Values are offsets from the EXIF base, short ones too.
                            if (auto v = ValueBytes(iw, text, base + e.value, len)) {
                                if (e.tag == tiff::kMake) mm.AddMake(*v);
                                else if (e.tag == tiff::kModel) mm.AddModel(*v);
                                else date = *v;
                            }
                        }
                    }
                    if (Stopping()) break;
                }
            }
            if (ifd1 != 0 && iw.Load(base + ifd1)) {
                const uint64_t at = base + ifd1;
                const uint16_t n = iw.U16(at, order);
                for (uint32_t i = 0; i < n && iw.Holds(at + 2 + 12ull * i, 2) && !Stopping(); ++i) {
                    tiff::Entry e = EntryAt(iw, at + 2 + 12ull * i, order);
                    if (e.tag == 0x0201) info.EmbeddedImageOffset[1] = e.value + base;
                    if (e.tag == 0x0202) {
                        info.EmbeddedImageLength[1] = e.value;
                        break;
                    }
                }
            }
        }
    }

    DefaultPreview(info);
    CarvedInfoText.clear();
    AppendPhotoInfoText(info, date, mm.Text(), 0, 0);
    return true;
}
