#pragma once
// Small pieces shared by the camera RAW parsers: a window of whole sectors of
// the carved file addressed by file offsets, the 128-byte maker-model text,
// and the last step that turns what a parser found into the photo info text.

#include "carving/RawFileSys.h"
#include "platform/ByteView.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <string_view>
#include <vector>

namespace rawfmt {

// Byte-order flag of the TIFF structures (1 big-endian, 0 little-endian).
constexpr int kLittle = 0;
constexpr int kBig = 1;

// A buffer of whole sectors of the carved file. Positions are file offsets
// (bytes from the file's first byte); a window read for position p starts at
// the sector that holds p. A field that does not lie wholly inside the
// window reads as 0.
class SectorWindow {
public:
    SectorWindow(RawFileSys& fs, const QString& path, uint64_t firstSector, uint32_t sectors);

    // Reads the window at the sector holding pos. False when the read returns
    // 0 or fails, or when the sector number would not fit 64 bits; the window
    // is then empty.
    bool Load(uint64_t pos);
    bool Loaded() const { return loaded_; }
    bool Holds(uint64_t pos, uint64_t len) const
    {
        return loaded_ && pos >= base_ && View().has(pos - base_, len);
    }
    // Makes sure [pos, pos + len) is held, reading the window at pos if needed.
    bool Ensure(uint64_t pos, uint64_t len) { return Holds(pos, len) || (Load(pos) && Holds(pos, len)); }

    uint64_t Base() const { return base_; }
    uint64_t Size() const { return buf_.size(); }
    ByteView View() const { return loaded_ ? ByteView(buf_.data(), buf_.size()) : ByteView(); }
    ByteView Bytes(uint64_t pos, uint64_t len) const
    {
        return Holds(pos, len) ? View().sub(pos - base_, len) : ByteView();
    }
    bool Equals(uint64_t pos, std::string_view text) const
    {
        return Holds(pos, text.size()) && View().equals(pos - base_, text);
    }
    uint8_t U8(uint64_t pos) const { return Holds(pos, 1) ? View().u8(pos - base_) : 0; }
    uint16_t U16(uint64_t pos, int order) const;
    uint32_t U32(uint64_t pos, int order) const;
    int16_t I16(uint64_t pos, int order) const { return static_cast<int16_t>(U16(pos, order)); }

private:
    RawFileSys& fs_;
    QString path_;
    uint64_t first_;
    std::vector<uint8_t> buf_;
    uint64_t base_ = 0;
    bool loaded_ = false;
};

// One 12-byte IFD entry as read from a window (fields outside it read 0).
struct IfdEntry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    uint32_t value = 0;
};
IfdEntry ReadEntry(const SectorWindow& w, uint64_t pos, int order);

// The bytes [pos, pos + len) of the file: from w when it holds them, else
// from spare, read at pos for the purpose. Empty when neither can hold them.
// The view lives until spare is read again.
ByteView ValueBytes(const SectorWindow& w, SectorWindow& spare, uint64_t pos, uint64_t len);

// Value byte length of a TIFF entry: count times the unit of its type; 0 for
// an unknown type. 64-bit so that a corrupt count cannot wrap.
uint64_t TiffValueBytes(uint16_t type, uint32_t count);
// Unit of a TIFF type (1, 2, 4, 8), 0 when unknown.
unsigned TiffTypeUnit(uint16_t type);

// The camera text: Make without its last byte and a space, then Model, in a
// 128-byte buffer. A value that its limit leaves out is not copied and does
// not change the length.
class MakerModelText {
public:
    // Make of byte length L: taken when 1 <= L <= maxLength.
    void AddMake(ByteView value, uint32_t maxLength = 128);
    // Model of byte length L: taken when length + L <= 127.
    void AddModel(ByteView value);
    bool Met() const { return met_; }
    uint32_t Length() const { return length_; }
    bool StartsWith(std::string_view text) const;
    // The text as an 8-bit C string (up to its first NUL).
    QString Text() const;

private:
    uint8_t buf_[128] = {};
    uint32_t length_ = 0;
    bool met_ = false;
};

// Compact date of a DateTime value: its characters up to the first NUL, from
// the first 32 at most, without spaces, '-' and ':' (at most 31 kept).
QByteArray CompactDate(const QByteArray& dateValue);

// The photo info text step: the compact date into the record's InfoText,
// then the date, camera and pixel-size parts appended to the engine's info
// text. hasDate false: no date part.
void AddPhotoText(RawFileSys& fs, FoundFileInfo& info, bool hasDate, const QByteArray& dateValue,
                  const QString& makerModel, uint32_t width, uint32_t height);

// The dimension part alone: "(" w "x" h ")" when both are 1..9999.
void AppendDimensions(QString& text, uint32_t width, uint32_t height);

// When no preview was found the file stands as its own preview.
inline void DefaultPreview(FoundFileInfo& info)
{
    if (info.EmbeddedImageOffset[0] == 0) info.EmbeddedImageLength[0] = static_cast<uint32_t>(info.Size);
}

}  // namespace rawfmt
