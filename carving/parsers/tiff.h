#pragma once
// The TIFF structure shared by the photo parsers: TIFF itself, the EXIF block
// of a JPEG and the camera RAW formats that are TIFF at heart.
//
// Terms: the TIFF base is the byte the header stands at (every stored offset
// counts from it); the byte-order flag is 1 for MM (big-endian) and 0 for II,
// handed to RawFileSys::ReadU32/ReadI16; an IFD is a u16 entry count, that many
// 12-byte entries (u16 tag, u16 type, u32 count, u32 value-or-offset) and the
// u32 offset of the next IFD.

#include "carving/RawFileSys.h"
#include "carving/parsers/ByteWindow.h"
#include "platform/ByteView.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace tiff {

// Tags the photo parsers read.
enum Tag : uint16_t {
    kImageWidth = 0x0100,
    kImageLength = 0x0101,
    kDocumentName = 0x010D,
    kMake = 0x010F,
    kModel = 0x0110,
    kStripOffsets = 0x0111,
    kStripByteCounts = 0x0117,
    kDateTime = 0x0132,
    kTileOffsets = 0x0144,
    kTileByteCounts = 0x0145,
    kSubIfds = 0x014A,
    kJpegInterchangeFormat = 0x0201,
    kJpegInterchangeFormatLength = 0x0202,
    kIptcNaa = 0x83BB,
    kExifIfd = 0x8769,
    kDateTimeOriginal = 0x9003,
    kGpsIfd = 0x8825,
    kMakerNote = 0x927C,
    kInteropIfd = 0xA005,
    kDngVersion = 0xC612,
};

// Entry counts at or above this are taken as a corrupt IFD.
constexpr uint32_t kMaxIfdEntries = 4096;

// Bytes per element of a TIFF type: 1 (BYTE, ASCII, SBYTE, UNDEFINED), 2 (SHORT,
// SSHORT), 4 (LONG, SLONG, FLOAT), 8 (RATIONAL, SRATIONAL, DOUBLE), 0 otherwise.
uint32_t TypeUnit(uint16_t type);
// count x unit, in 64 bits so it cannot wrap; 0 for an unknown type.
uint64_t ValueByteLength(uint16_t type, uint32_t count);

struct Header {
    int order = 0;      // 1 big-endian (MM), 0 little-endian (II)
    uint32_t ifd0 = 0;  // offset of IFD0 from the TIFF base
};
// The byte-order mark and IFD0 offset of the 8 bytes at the start of v;
// nothing when v does not begin with 49 49 2A 00 or 4D 4D 00 2A.
std::optional<Header> ParseHeader(ByteView v);

struct Entry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    uint32_t value = 0;   // value-or-offset as a u32 in the file's byte order
    uint8_t raw[4] = {};  // the value field's bytes as stored
    uint64_t ByteLength() const { return ValueByteLength(type, count); }
    bool IsInline() const { return ByteLength() <= 4; }
};
// Reads the 12-byte entry at off of v (zeros outside v).
Entry ParseEntry(ByteView v, uint64_t off, int order);

struct Ifd {
    uint64_t offset = 0;  // from the TIFF base
    std::vector<Entry> entries;
    uint32_t next = 0;  // next IFD offset, 0 for the last
    // Position just past the next-IFD field.
    uint64_t End() const { return offset + 2 + 12ull * entries.size() + 4; }
    const Entry* Find(uint16_t tag) const;
};
// Parses the IFD at off of v. False when its count field lies outside v or
// the count is kMaxIfdEntries or more; entries that run past v end the list.
bool ParseIfd(ByteView v, uint64_t off, int order, Ifd& out);

// Random access to a TIFF structure of a carved file through the engine's
// reads; positions are offsets from the TIFF base, which lies at byte
// baseOffset of the file that starts at startSector.
class Reader {
public:
    Reader(RawFileSys& fs, const QString& path, uint64_t startSector, uint64_t baseOffset = 0);

    // Reads and checks the header at the base.
    bool ReadHeader();
    bool Stopping() const { return stream_.Stopping(); }
    const Header& GetHeader() const { return header_; }
    int Order() const { return header_.order; }
    void SetOrder(int order) { header_.order = order; }

    // The IFD at off; false when unreadable or corrupt.
    bool ReadIfd(uint64_t off, Ifd& out);
    // The value bytes of an entry (inline, or at the offset it holds), at most
    // maxLen of them; empty when unreadable or the entry's type is unknown.
    QByteArray Value(const Entry& e, uint32_t maxLen = 64 * 1024);
    // Element i of a SHORT or LONG array (inline or out of line); false when
    // outside the array or unreadable.
    bool ArrayElement(const Entry& e, uint32_t i, uint32_t& out);
    uint32_t U32(uint64_t off)
    {
        ByteView v = stream_.At(base_ + off, 4);
        return header_.order == 1 ? v.be32(0) : v.le32(0);
    }
    ByteView Bytes(uint64_t off, uint32_t len) { return stream_.At(base_ + off, len); }

    // The end (from the base) of everything the structure points at: every IFD
    // reachable from IFD0 (the next chain, SubIFDs, EXIF, GPS and interop IFDs),
    // out-of-line values, strips, tiles and JPEG thumbnails. Bounded: at most
    // maxIfds directories, a visited set, arrays of at most 1M elements.
    // hasImageData (optional) tells whether strips or tiles were met.
    uint64_t StructureEnd(bool* hasImageData = nullptr, uint32_t maxIfds = 256);

private:
    void AddArrayExtent(const Entry& offsets, const Entry& counts, uint64_t& end, bool& image);

    ByteWindow stream_;
    uint64_t base_;
    Header header_;
};

// The camera text built from Make (without its last byte, then a space) and
// Model, in a buffer of fixed capacity; a value its limit leaves out is not
// copied and does not count.
class MakerModelText {
public:
    // A Make of 1..maxMake bytes starts the text; a Model is appended when the
    // text's length plus the Model's stays at most maxTotal.
    explicit MakerModelText(uint32_t maxMake = 128, uint32_t maxTotal = 127) : maxMake_(maxMake), maxTotal_(maxTotal) {}
    void AddMake(const QByteArray& value);
    void AddModel(const QByteArray& value);
    // The counted text (it may hold the Model's NUL; the info text stops there).
    QByteArray Text() const { return text_; }

private:
    uint32_t maxMake_;
    uint32_t maxTotal_;
    QByteArray text_;
};

}  // namespace tiff
