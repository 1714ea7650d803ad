/*
 * Reads directory entries and the values they point at through byte windows, and can extend a
 * carved size to the end of a TIFF structure. A caller loads a window on a directory, then the
 * walking helpers decode its entries from there. Values outside that window are fetched through a
 * second, spare one, so the directory stays loaded while its walk goes on.
 */
#include "carving/parsers/rawcommon.h"

namespace rawfmt {

tiff::Entry EntryAt(const ByteWindow& w, uint64_t pos, int order)
{
    tiff::Entry e;
    e.tag = w.U16(pos, order);
    e.type = w.U16(pos + 2, order);
    e.count = w.U32(pos + 4, order);
    e.value = w.U32(pos + 8, order);
    // The value field is also kept as stored, because EntryNumber needs the byte positions that
    // the 32-bit read loses.
    ByteView raw = w.Held(pos + 8, 4);
    for (int i = 0; i < 4 && !raw.empty(); ++i) e.raw[i] = raw.u8(i);
    return e;
}

std::optional<tiff::Header> LoadIfd0(ByteWindow& w)
{
    if (!w.Load(0)) return std::nullopt;
    auto header = tiff::ParseHeader(w.View());
    if (!header || !w.Load(header->ifd0)) return std::nullopt;
    return header;
}

// Takes the position of the directory's count word; entries start 2 bytes later. The first match
// ends the walk, and 0 means either a missing tag or a stored zero.
uint32_t FindEntryValue(const ByteWindow& w, uint64_t pos, int order, uint16_t tag)
{
    uint32_t v = 0;
    WalkIfd(w, pos + 2, w.U16(pos, order), order, [&](const tiff::Entry& e) {
        if (e.tag != tag) return true;
        v = e.value;
        return false;
    });
    return v;
}

uint32_t MakerNoteOffset(ByteWindow& w, uint32_t exif, int order)
{
    if (exif == 0 || !w.Load(exif)) return 0;
    return FindEntryValue(w, exif, order, tiff::kMakerNote);
}

// The walk stops at the length, so an offset entry stored after it is not seen. On false, offset
// may already have been changed.
bool IfdJpeg(const ByteWindow& w, uint64_t pos, int order, uint64_t& offset, uint32_t& length)
{
    bool met = false;
    WalkIfd(w, pos + 2, w.U16(pos, order), order, [&](const tiff::Entry& e) {
        if (e.tag == tiff::kJpegInterchangeFormat) offset = e.value;
        if (e.tag == tiff::kJpegInterchangeFormatLength) {
            length = e.value;
            met = true;
            return false;
        }
        return true;
    });
    return met;
}

std::optional<QByteArray> ValueBytes(const ByteWindow& w, uint64_t pos, uint64_t len)
{
    ByteView v = w.Held(pos, len);
    if (v.empty() || len == 0) return std::nullopt;
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(len));
}

std::optional<QByteArray> ValueBytes(const ByteWindow& w, ByteWindow& spare, uint64_t pos, uint64_t len)
{
    if (w.Holds(pos, len)) return ValueBytes(w, pos, len);
    if (len != 0 && spare.Ensure(pos, len)) return ValueBytes(spare, pos, len);
    return std::nullopt;
}

uint32_t EntryNumber(const tiff::Entry& e, int order)
{
    // A 16-bit value fills the first two bytes: big-endian 01 02 00 00 gives 258, where e.value
    // would be 0x01020000.
    if (e.type == 3 || e.type == 8)
        return order == kBig ? uint32_t(e.raw[0]) << 8 | e.raw[1] : uint32_t(e.raw[1]) << 8 | e.raw[0];
    return e.value;
}

// True means the tag was one of these three, even when its text could not be read.
bool CameraTexts::Take(const tiff::Entry& e, const ByteWindow& w, ByteWindow& spare, uint64_t base, uint16_t dateTag)
{
    if (e.tag != tiff::kMake && e.tag != tiff::kModel && e.tag != dateTag) return false;
    const uint64_t len = e.ByteLength();
    if (len == 0 || len >= w.Size()) return true;
    auto v = ValueBytes(w, spare, base + e.value, len);
    if (!v) return true;
    if (e.tag == tiff::kMake) mm.AddMake(*v);
    else if (e.tag == tiff::kModel) mm.AddModel(*v);
    else date = *v;
    return true;
}

bool LastElement(tiff::Reader& r, const tiff::Entry& e, uint32_t& out)
{
    // A zero count would wrap to index 0xFFFFFFFF.
    return e.count != 0 && r.ArrayElement(e, e.count - 1, out);
}

void AppendDimensions(QString& text, uint32_t width, uint32_t height)
{
    if (width >= 1 && width <= 9999 && height >= 1 && height <= 9999)
        text += QStringLiteral("(%1x%2)").arg(width).arg(height);
}

void CoverTiffStructure(RawFileSys& fs, const QString& path, uint64_t sector, FoundFileInfo& info)
{
    tiff::Reader reader(fs, path, sector);
    if (!reader.ReadHeader()) return;
    bool image = false;
    const uint64_t end = reader.StructureEnd(&image);
    // The size only grows; an end beyond both it and kMaxRawFile leaves SizeChecked false.
    if (image && end > info.Size && end <= kMaxRawFile) info.Size = end;
    // The image data the directories point at lies inside the size.
    fs.SizeChecked = image && end <= info.Size;
}

}  // namespace rawfmt
