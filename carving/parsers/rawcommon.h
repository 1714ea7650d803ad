#pragma once
// Small pieces shared by the camera RAW parsers, on top of the TIFF walk and
// the read window: the copy of a value that may lie outside the window at
// hand, and the last steps every RAW parser takes (its own preview, the
// extent of its TIFF structure).

#include "carving/RawFileSys.h"
#include "carving/parsers/ByteWindow.h"
#include "carving/parsers/tiff.h"
#include "platform/ByteView.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <string_view>

namespace rawfmt {

// Byte-order flag of the TIFF structures (1 big-endian, 0 little-endian).
constexpr int kLittle = 0;
constexpr int kBig = 1;

// No camera writes a RAW file this large: a structure end past it comes from
// a corrupt pointer and is not taken.
constexpr uint64_t kMaxRawFile = 1ull << 30;

// The TIFF entry at pos of what w holds; its fields that lie outside the window read 0.
tiff::Entry EntryAt(const ByteWindow& w, uint64_t pos, int order);

// A copy of the len bytes at file offset pos: from w when it holds them, else
// from spare, read at pos for the purpose. Nothing when neither can hold them.
std::optional<QByteArray> ValueBytes(const ByteWindow& w, ByteWindow& spare, uint64_t pos, uint64_t len);
// The same from w alone.
std::optional<QByteArray> ValueBytes(const ByteWindow& w, uint64_t pos, uint64_t len);

// Calls fn(entry) for the entries of an IFD, the first at pos first, at most
// count of them, while each entry's tag lies inside w and no stop is
// requested. fn returns false to end the walk. Bounded by count and window.
template <class Fn>
void WalkIfd(const ByteWindow& w, uint64_t first, uint32_t count, int order, Fn&& fn)
{
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t pos = first + 12ull * i;
        if (!w.Holds(pos, 2) || w.Stopping()) return;
        if (!fn(EntryAt(w, pos, order))) return;
    }
}

// Reads the TIFF header at the file's first byte and then w at IFD0. Nothing
// when either read fails or the file does not begin with a TIFF header.
std::optional<tiff::Header> LoadIfd0(ByteWindow& w);

// The value of the first entry with the tag in the IFD at pos (w holds it);
// 0 when there is none.
uint32_t FindEntryValue(const ByteWindow& w, uint64_t pos, int order, uint16_t tag);

// The maker note's offset from the EXIF IFD at exif, read into w; 0 when exif
// is 0, its window cannot be read, or it names no maker note.
uint32_t MakerNoteOffset(ByteWindow& w, uint32_t exif, int order);

// The JPEG of the IFD at pos (w holds it): JPEGInterchangeFormat into offset,
// JPEGInterchangeFormatLength into length, where the walk ends. True when the
// length was met.
bool IfdJpeg(const ByteWindow& w, uint64_t pos, int order, uint64_t& offset, uint32_t& length);

// The number an entry holds: a SHORT from its first two bytes, anything
// else as the u32 value field (a SHORT read as a u32 would be 65536 times
// too large in a big-endian file).
uint32_t EntryNumber(const tiff::Entry& e, int order);

// Make, Model and DateTime of a directory, taken as the RAW parsers take
// them: a value of unknown type, of length 0 or of at least a window's size
// is skipped; the value field is an offset (from base) even for short texts.
class CameraTexts {
public:
    explicit CameraTexts(uint32_t maxMake = 128) : mm(maxMake, 127) {}
    // True when e is one of the three tags (taken or skipped). The value is
    // read from w when it holds it, else from spare.
    bool Take(const tiff::Entry& e, const ByteWindow& w, ByteWindow& spare, uint64_t base = 0,
              uint16_t dateTag = tiff::kDateTime);
    tiff::MakerModelText mm;
    std::optional<QByteArray> date;
};

// The last element of a SHORT or LONG array entry; false when unreadable.
bool LastElement(tiff::Reader& r, const tiff::Entry& e, uint32_t& out);

// The dimension part alone: "(" w "x" h ")" when both are 1..9999.
void AppendDimensions(QString& text, uint32_t width, uint32_t height);

// When no preview was found the file stands as its own preview.
inline void DefaultPreview(FoundFileInfo& info)
{
    if (info.EmbeddedImageOffset[0] == 0) info.EmbeddedImageLength[0] = static_cast<uint32_t>(info.Size);
}

// A recognised TIFF-form RAW file is carved at least to the end of everything
// its TIFF structure (at the file's first byte) points at, when that
// structure holds image data: a size rule that stops short of the raw strips
// or a preview, or finds no size at all, must not lose the rest of the file.
// Sets the engine's SizeChecked when the image data lies inside the size.
void CoverTiffStructure(RawFileSys& fs, const QString& path, uint64_t sector, FoundFileInfo& info);

}  // namespace rawfmt
