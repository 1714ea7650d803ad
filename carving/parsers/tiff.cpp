// TIFF structure walk, the photo info text, and the size parser of TIFF images.
#include "carving/parsers/tiff.h"

#include "carving/parsers/ByteWindow.h"
#include "carving/parsers/CarvedDate.h"

#include <algorithm>
#include <set>

namespace tiff {

// Reads TIFF directories at two levels and uses them to size plain TIFF images. The parse
// functions decode a header, entry or directory from bytes already in memory, while Reader fetches
// those bytes from the carved file and follows the offsets to find how far the structure reaches.
// GetTiffSize first makes an estimate from the directory chain and then lets Reader::StructureEnd
// raise it, so ReadHeader must succeed before any directory is read, because it sets the byte
// order and IFD0 offset. The text helpers build the date, camera and dimension text shown for a
// photo.
uint32_t TypeUnit(uint16_t type)
{
    switch (type) {
    case 1:
    case 2:
    case 6:
    case 7: return 1;
    case 3:
    case 8: return 2;
    case 4:
    case 9:
    case 11: return 4;
    case 5:
    case 10:
    case 12: return 8;
    default: return 0;
    }
}

uint64_t ValueByteLength(uint16_t type, uint32_t count) { return uint64_t(count) * TypeUnit(type); }

std::optional<Header> ParseHeader(ByteView v)
{
    static const uint8_t kII[4] = {0x49, 0x49, 0x2A, 0x00};
    static const uint8_t kMM[4] = {0x4D, 0x4D, 0x00, 0x2A};
    Header h;
    if (v.equals(0, kII, 4)) h.order = 0;
    else if (v.equals(0, kMM, 4)) h.order = 1;
    else return std::nullopt;
    h.ifd0 = h.order == 1 ? v.be32(4) : v.le32(4);
    return h;
}

Entry ParseEntry(ByteView v, uint64_t off, int order)
{
    Entry e;
    ByteView b = v.sub(off, 12);
    if (b.empty()) return e;
    e.tag = order == 1 ? b.be16(0) : b.le16(0);
    e.type = order == 1 ? b.be16(2) : b.le16(2);
    e.count = order == 1 ? b.be32(4) : b.le32(4);
    e.value = order == 1 ? b.be32(8) : b.le32(8);
    // The raw bytes are kept because value is decoded as one u32: a big-endian SHORT of 1 is
    // stored as 00 01 00 00 and makes value 65536. Short inline elements have to be read from raw.
    for (int i = 0; i < 4; ++i) e.raw[i] = b.u8(8 + i);
    return e;
}

const Entry* Ifd::Find(uint16_t tag) const
{
    // With duplicate tags the first entry wins. The pointer leads into entries, so it holds only
    // while that vector is left unchanged.
    for (const Entry& e : entries)
        if (e.tag == tag) return &e;
    return nullptr;
}

bool ParseIfd(ByteView v, uint64_t off, int order, Ifd& out)
{
    out = Ifd();
    out.offset = off;
    if (!v.has(off, 2)) return false;
    uint32_t n = order == 1 ? v.be16(off) : v.le16(off);
    if (n >= kMaxIfdEntries) return false;
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t pos = off + 2 + 12ull * i;
        // A directory cut off by the end of v still counts as parsed: the entries read so far stay
        // and next remains 0, which ends the chain here.
        if (!v.has(pos, 12)) return true;
        out.entries.push_back(ParseEntry(v, pos, order));
    }
    uint64_t nextPos = off + 2 + 12ull * n;
    out.next = v.has(nextPos, 4) ? (order == 1 ? v.be32(nextPos) : v.le32(nextPos)) : 0;
    return true;
}

Reader::Reader(RawFileSys& fs, const QString& path, uint64_t startSector, uint64_t baseOffset)
    : stream_(fs, path, startSector, 128 * 1024), base_(baseOffset)
{}

bool Reader::ReadHeader()
{
    auto h = ParseHeader(stream_.At(base_, 8));
    if (!h) return false;
    header_ = *h;
    return true;
}

bool Reader::ReadIfd(uint64_t off, Ifd& out)
{
    ByteView countField = stream_.At(base_ + off, 2);
    if (countField.empty()) return false;
    uint32_t n = header_.order == 1 ? countField.be16(0) : countField.le16(0);
    if (n >= kMaxIfdEntries) return false;
    // n is at most 4095 here, so this asks for no more than 2 + 49140 + 4 = 49146 bytes, well
    // inside the 128 KiB window, and the 32-bit sum cannot wrap.
    ByteView whole = stream_.At(base_ + off, 2 + 12 * n + 4);
    if (whole.empty()) return false;
    bool ok = ParseIfd(whole, 0, header_.order, out);
    // ParseIfd saw the directory at position 0 of its view, so the real offset is put back;
    // Ifd::End() counts from it.
    out.offset = off;
    return ok;
}

QByteArray Reader::Value(const Entry& e, uint32_t maxLen)
{
    uint64_t len = e.ByteLength();
    if (len == 0) return {};
    maxLen = std::min<uint32_t>(maxLen, 64 * 1024);
    uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(len, maxLen));
    // Values of up to four bytes sit in the entry itself and are copied in stored order, not
    // decoded. An ASCII value with a count of 3 gives the first three bytes of raw.
    if (len <= 4) return QByteArray(reinterpret_cast<const char*>(e.raw), static_cast<int>(take));
    ByteView v = stream_.At(base_ + e.value, take);
    if (v.empty()) return {};
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<int>(take));
}

// SHORT and LONG arrays, and the IFD type (13) that SubIFDs may carry.
static uint32_t ArrayUnit(uint16_t type)
{
    if (type == 3 || type == 8) return 2;
    if (type == 4 || type == 9 || type == 13) return 4;
    return 0;
}

bool Reader::ArrayElement(const Entry& e, uint32_t i, uint32_t& out)
{
    uint32_t unit = ArrayUnit(e.type);
    if (unit == 0 || i >= e.count) return false;
    // The length comes from unit and not from ByteLength(), which is 0 for type 13 because
    // TypeUnit does not know it. Two offsets of type 13 make 8 bytes and are therefore read out of
    // line.
    uint64_t len = uint64_t(e.count) * unit;
    int order = header_.order;
    if (len <= 4) {
        const uint8_t* p = e.raw + i * unit;
        // The cast drops any sign extension, so a SHORT of 40000 stays 40000 and does not widen to
        // 4294941760.
        out = unit == 2 ? static_cast<uint16_t>(RawFileSys::ReadI16(p, order)) : RawFileSys::ReadU32(p, order);
        return true;
    }
    ByteView v = stream_.At(base_ + e.value + uint64_t(i) * unit, unit);
    if (v.empty()) return false;
    out =
        unit == 2 ? static_cast<uint16_t>(RawFileSys::ReadI16(v.data(), order)) : RawFileSys::ReadU32(v.data(), order);
    return true;
}

void Reader::AddArrayExtent(const Entry& offsets, const Entry& counts, uint64_t& end, bool& image)
{
    // Offsets and counts are paired by index, so the shorter array sets the limit. A strip at 5000
    // with 3000 bytes moves end to at least 8000; a pair that cannot be read stops the scan but
    // keeps what was found.
    uint32_t n = std::min<uint32_t>(std::min(offsets.count, counts.count), 1u << 20);
    for (uint32_t i = 0; i < n; ++i) {
        // Stopping() is asked once every 4096 elements, starting with the first.
        if ((i & 0xFFF) == 0 && Stopping()) return;
        uint32_t o = 0, c = 0;
        if (!ArrayElement(offsets, i, o) || !ArrayElement(counts, i, c)) return;
        image = true;
        end = std::max<uint64_t>(end, uint64_t(o) + c);
    }
}

uint64_t Reader::StructureEnd(bool* hasImageData, uint32_t maxIfds)
{
    uint64_t end = 8;
    bool image = false;
    // A stack of offsets still to visit replaces recursion, so deeply nested directories cannot
    // exhaust the call stack.
    std::vector<uint64_t> todo{header_.ifd0};
    std::set<uint64_t> seen;
    uint32_t visited = 0;
    while (!todo.empty() && visited < maxIfds && !Stopping()) {
        uint64_t off = todo.back();
        todo.pop_back();
        // Each offset is tried once, so directories that point back at one another cannot loop.
        // Offset 0 means no directory. One that cannot be read is skipped without counting towards
        // maxIfds.
        if (off == 0 || !seen.insert(off).second) continue;
        Ifd ifd;
        if (!ReadIfd(off, ifd)) continue;
        ++visited;
        end = std::max(end, ifd.End());
        // Offsets and lengths sit in separate entries that may come in either order, so both are
        // remembered and paired only after the loop. The pointers lead into ifd.entries, which
        // must not change until then.
        const Entry* so = nullptr;
        const Entry* sbc = nullptr;
        const Entry* to = nullptr;
        const Entry* tbc = nullptr;
        const Entry* jpeg = nullptr;
        const Entry* jpegLen = nullptr;
        for (const Entry& e : ifd.entries) {
            // An entry of unknown type has a byte length of 0 and so passes as inline: its value
            // is not taken for an offset and cannot push end outwards.
            if (!e.IsInline()) end = std::max<uint64_t>(end, uint64_t(e.value) + e.ByteLength());
            switch (e.tag) {
            case kStripOffsets: so = &e; break;
            case kStripByteCounts: sbc = &e; break;
            case kTileOffsets: to = &e; break;
            case kTileByteCounts: tbc = &e; break;
            case kJpegInterchangeFormat: jpeg = &e; break;
            case kJpegInterchangeFormatLength: jpegLen = &e; break;
            case kExifIfd:
            case kGpsIfd:
            case kInteropIfd: todo.push_back(e.value); break;
            case kSubIfds: {
                uint32_t n = std::min<uint32_t>(e.count, 64);
                for (uint32_t i = 0; i < n; ++i) {
                    uint32_t sub = 0;
                    if (ArrayElement(e, i, sub)) todo.push_back(sub);
                }
                break;
            }
            default: break;
            }
        }
        if (so && sbc) AddArrayExtent(*so, *sbc, end, image);
        if (to && tbc) AddArrayExtent(*to, *tbc, end, image);
        // A JPEG thumbnail extends the end but leaves image untouched, so a structure with nothing
        // but a thumbnail does not report strips or tiles.
        if (jpeg && jpegLen && jpeg->value != 0) end = std::max<uint64_t>(end, uint64_t(jpeg->value) + jpegLen->value);
        if (ifd.next) todo.push_back(ifd.next);
    }
    if (hasImageData) *hasImageData = image;
    return end;
}

void MakerModelText::AddMake(const QByteArray& value)
{
    uint32_t n = static_cast<uint32_t>(value.size());
    if (n < 1 || n > maxMake_) return;
    // The last byte is dropped as the terminating NUL, so the six bytes "Canon\0" become "Canon ".
    // This assignment replaces the whole text, so Make has to be added before Model.
    text_ = value.left(static_cast<int>(n - 1));
    text_.append(' ');
}

void MakerModelText::AddModel(const QByteArray& value)
{
    uint32_t n = static_cast<uint32_t>(value.size());
    if (uint64_t(text_.size()) + n > maxTotal_) return;
    text_.append(value);
}

}  // namespace tiff

void RawFileSys::AppendPhotoInfoText(FoundFileInfo& info, const std::optional<QByteArray>& dateValue,
                                     const QByteArray& makerModel, uint32_t width, uint32_t height)
{
    // The parts are appended to CarvedInfoText in a fixed order: date, camera, dimensions. Text
    // that a caller has already put there stays in front.
    if (dateValue) {
        QByteArray digits = CompactDateDigits(*dateValue);
        SetCompactDate(info, digits);
        AppendDateToInfoText(CarvedInfoText, CompactDateText(digits));
    }
    int nul = makerModel.indexOf('\0');
    QByteArray text = nul >= 0 ? makerModel.left(nul) : makerModel;
    // "Canon Canon EOS 550D": a model that already begins with the make is named alone.
    for (qsizetype sp = text.indexOf(' '); sp > 0; sp = text.indexOf(' ', sp + 1)) {
        const QByteArray make = text.left(sp);
        const QByteArray model = text.mid(sp + 1);
        // Every space is tried as the border between make and model, which also covers makes of
        // several words. In "AB CD AB CD 5" the first space fails, since "CD AB CD 5" does not
        // begin with "AB"; the second gives make "AB CD" and leaves "AB CD 5".
        if (model.size() >= make.size() && model.left(make.size()).compare(make, Qt::CaseInsensitive) == 0) {
            text = model;
            break;
        }
    }
    if (!text.isEmpty()) CarvedInfoText += QString::fromLatin1(text);
    if (width != 0 && height != 0 && width <= 9999 && height <= 9999)
        CarvedInfoText += QStringLiteral("(%1x%2)").arg(width).arg(height);
}

// TIFF images. Plain TIFFs only: SubIFDs or DNGVersion in IFD0 mark a camera
// RAW or DNG file, which their own parsers size. The size is taken at the
// StripByteCounts entry from where the last entry's data, the strips and the
// IFD lie; it is then raised to the end of everything the structure points at,
// so a file whose values or strips lie past that estimate is carved whole.
bool RawFileSys::GetTiffSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    info.Clear();
    const uint32_t S = SectorSize;
    ByteWindow first(*this, path, sector, 2 * SectorSize);
    if (!first.Load(0)) return false;
    auto header = tiff::ParseHeader(first.View());
    if (!header) return false;
    const int order = header->order;
    const uint32_t O0 = header->ifd0;

    ByteWindow w(*this, path, sector, 2 * SectorSize);
    if (!w.Load(O0)) return false;
    ByteView v = w.View();
    auto inside = [&](uint64_t pos) { return pos < v.size(); };
    // Both readers return 0 for a field outside the view, so callers that must tell a missing
    // field from a zero one test the position first.
    auto u16 = [&](ByteView b, uint64_t off) -> uint32_t {
        return b.has(off, 2) ? static_cast<uint16_t>(ReadI16(b.data() + off, order)) : 0;
    };
    auto u32 = [&](ByteView b, uint64_t off) -> uint32_t { return b.has(off, 4) ? ReadU32(b.data() + off, order) : 0; };

    uint64_t p0 = w.Rel();
    uint64_t n = u16(v, p0);
    // D is a fixed point from which the directory's tail is reached. The last entry starts at D -
    // 10, so its type is at D - 8, its count at D - 6 and its value at D - 2; the next-IFD field
    // is at D + 2. With p0 = 8 and n = 10, D is 128 and that field stands at 130.
    uint64_t D = p0 + 12 * n;
    if (Stopping()) return false;

    // Kind test over IFD0.
    bool reject = false;
    uint32_t exifOffset = 0;
    for (uint64_t i = 0; i < n; ++i) {
        uint64_t pos = p0 + 2 + 12 * i;
        if (!v.has(pos, 2)) break;
        uint32_t tag = u16(v, pos);
        // The entries are judged in file order and a later one can overrule an earlier one: an
        // IPTC entry clears a rejection made by SubIFDs before it, while a DNGVersion after it
        // rejects again.
        if (tag == tiff::kSubIfds || tag == tiff::kDngVersion) reject = true;
        else if (tag == tiff::kIptcNaa) reject = false;
        else if (tag == tiff::kExifIfd) exifOffset = u32(v, pos + 8);
    }
    if (reject) return false;

    uint64_t size = 0;
    bool refine = true;
    bool texts = true;
    uint32_t width = 0, height = 0;
    bool widthTaken = false, heightTaken = false, nameTaken = false, dateTaken = false, modelTaken = false;
    std::optional<QByteArray> date;
    QByteArray model;
    uint32_t soValue = 0, soCount = 0, sbcValue = 0, sbcCount = 0;
    uint16_t soType = 0;

    if (!inside(p0 + 4)) {
        refine = false;
        texts = false;
    } else {
        std::set<uint64_t> visited{O0};
        uint64_t pos = p0 + 2;
        while (!Stopping() && v.has(pos, 2)) {
            uint32_t tag = u16(v, pos);
            if (tag == tiff::kImageWidth || tag == tiff::kImageLength) {
                // The first directory that holds a dimension supplies it; directories further down
                // the chain do not replace it.
                bool& taken = tag == tiff::kImageWidth ? widthTaken : heightTaken;
                if (!taken) {
                    taken = true;
                    // A LONG value holds the number in all four bytes.
                    uint32_t value = u16(v, pos + 2) == 4 ? u32(v, pos + 8) : u16(v, pos + 8);
                    (tag == tiff::kImageWidth ? width : height) = value & 0xFFFF;
                }
            } else if ((tag == tiff::kDocumentName && !nameTaken) || (tag == tiff::kDateTime && !dateTaken) ||
                       (tag == tiff::kModel && !modelTaken)) {
                uint32_t count = u32(v, pos + 4);
                uint16_t type = static_cast<uint16_t>(u16(v, pos + 2));
                uint32_t V = u32(v, pos + 8);
                uint64_t L = tiff::ValueByteLength(type, count);
                ByteWindow vw(*this, path, sector, 2 * SectorSize);
                if (!vw.Load(V)) {
                    // A size of 0 is not yet a refusal: the structure walk at the end can still
                    // supply one when it meets readable strips or tiles.
                    size = 0;
                    refine = false;
                    break;
                }
                // A longer value is passed over without being marked as taken, so a later
                // directory may still supply that text.
                if (L < 2ull * S) {
                    QByteArray value(static_cast<int>(L), '\0');
                    ByteView src = vw.View().sub(vw.Rel(), L);
                    if (!src.empty() && L) std::copy(src.data(), src.data() + L, value.data());
                    if (tag == tiff::kDocumentName) {
                        nameTaken = true;
                        if (value.size() >= 3 && value.startsWith("NEW")) {
                            int nul = value.indexOf('\0');
                            QString name = QString::fromLatin1(nul >= 0 ? value.left(nul) : value);
                            name.remove(QStringLiteral(".tiff"));
                            // This replaces the info text, so it must happen before
                            // AppendPhotoInfoText adds to it. "NEWphoto.tiff" becomes "NEWphoto".
                            CarvedInfoText = name;
                        }
                    } else if (tag == tiff::kDateTime) {
                        dateTaken = true;
                        date = value;
                    } else {
                        modelTaken = true;
                        model = value;
                    }
                }
            } else if (tag == tiff::kStripOffsets) {
                soType = static_cast<uint16_t>(u16(v, pos + 2));
                soCount = u32(v, pos + 4);
                soValue = u32(v, pos + 8);
            } else if (tag == tiff::kStripByteCounts) {
                // The size is settled at this tag. StripOffsets has the lower tag number, so in a
                // directory sorted by tag its fields are already filled.
                sbcCount = u32(v, pos + 4);
                sbcValue = u32(v, pos + 8);
                uint32_t LV = (inside(D + 2) && D >= 2) ? u32(v, D - 2) : 0;
                if (!inside(D + 6)) {
                    size = 0;
                    refine = false;
                    break;
                }
                uint32_t N = u32(v, D + 2);
                if (N != 0 && N >= O0) {
                    // Follow the next IFD forward; a chain that comes back ends the walk.
                    if (!visited.insert(N).second || visited.size() > 256) break;
                    if (!w.Load(N)) {
                        size = 0;
                        refine = false;
                        break;
                    }
                    // The view and every position derived from it belong to the previous load, so
                    // all of them are renewed together before the walk goes on.
                    v = w.View();
                    p0 = w.Rel();
                    n = u16(v, p0);
                    D = p0 + 12 * n;
                    pos = p0 + 2;
                    // Skips the step of 12 at the loop's end, since pos already stands at the new
                    // directory's first entry.
                    continue;
                }
                uint64_t lastLength =
                    D >= 8 ? tiff::ValueByteLength(static_cast<uint16_t>(u16(v, D - 8)), u32(v, D - 6)) : 0;
                if (N != 0) {
                    size = uint64_t(LV) + lastLength;
                } else if (LV > sbcValue && LV > soValue && LV > O0) {
                    // The last entry's data lies behind everything else.
                    size = uint64_t(LV) + lastLength;
                    // Keeps the EXIF directory's start inside the size when it lies behind the
                    // last entry's data.
                    if (size < exifOffset) size = uint64_t(exifOffset) + 4;
                    // An embedded JPEG in that data becomes the preview.
                    ByteWindow data(*this, path, sector);
                    uint64_t endPos = uint64_t(LV) + std::min<uint64_t>(lastLength, 256ull << 20);
                    // The scan stops at the first FF D9, and each start marker before it
                    // overwrites the one found earlier, so the preview begins at the last start
                    // ahead of that end. A start at 9000 and an end marker at 9500 give a length
                    // of 502, the marker's two bytes included.
                    for (uint64_t q = LV; q + 4 <= endPos && !Stopping(); ++q) {
                        ByteView b = data.At(q, 4);
                        if (b.empty()) break;
                        if (b.u8(0) == 0xFF && b.u8(1) == 0xD8 && b.u8(2) == 0xFF) {
                            uint8_t m = b.u8(3);
                            if (m == 0xE0 || m == 0xFE || m == 0xE2 || m == 0xEC || m == 0xED || m == 0xEE)
                                info.EmbeddedImageOffset[0] = q;
                        }
                        if (b.u8(0) == 0xFF && b.u8(1) == 0xD9) {
                            if (info.EmbeddedImageOffset[0] != 0)
                                info.EmbeddedImageLength[0] =
                                    static_cast<uint32_t>(q - info.EmbeddedImageOffset[0] + 2);
                            break;
                        }
                    }
                } else if (sbcValue < O0 && soValue < O0) {
                    size = D + O0 + 8;
                } else {
                    // With a single strip the two fields hold its length and offset themselves:
                    // 100000 bytes at 4000 give 104000. An offset of 8 means the data follows the
                    // header directly, so D + 8 is added in its place to allow for the directory.
                    size = uint64_t(sbcValue) + (soValue == 8 ? D + 8 : soValue);
                }
                break;
            }
            pos += 12;
        }
    }

    // With more than one strip the fields point at arrays, and the last element of each gives the
    // end of the last strip. Ten LONG offsets make B = 40, so the last one stands 36 bytes into
    // its array. The result can only raise the size.
    if (refine && soCount > 1 && sbcCount != 0 && sbcCount != 1) {
        uint64_t B = tiff::ValueByteLength(soType, soCount);
        uint64_t lastOffsetPos = uint64_t(soValue) + B - 4;
        uint64_t lastCountPos = uint64_t(sbcValue) + B - 4;
        // Two sectors each: a value may straddle a sector boundary.
        ByteWindow one(*this, path, sector, 2 * SectorSize);
        ByteWindow two(*this, path, sector, 2 * SectorSize);
        // B >= 4 is tested first, so a position computed from a shorter array, which would fall
        // before its start, is not loaded.
        if (B >= 4 && one.Load(lastOffsetPos) && two.Load(lastCountPos) && one.View().has(one.Rel(), 4) &&
            two.View().has(two.Rel(), 4)) {
            const uint64_t stripEnd = uint64_t(u32(one.View(), one.Rel())) + u32(two.View(), two.Rel());
            if (stripEnd > size) size = stripEnd;
        }
    }

    if (texts) AppendPhotoInfoText(info, date, model, width, height);

    // Everything the directories point at lies inside the file.
    tiff::Reader reader(*this, path, sector);
    if (reader.ReadHeader()) {
        bool image = false;
        uint64_t end = reader.StructureEnd(&image);
        // The end counts only when strips or tiles were read; otherwise the estimate stands, since
        // directories and values alone do not show where the image data stops.
        if (image && end > size) size = end;
        SizeChecked = image && size != 0;  // the strips lie inside the size
    }

    info.Size = size;
    // Without an embedded JPEG the offset stays 0 and the length covers the whole file, so the
    // TIFF serves as its own preview.
    if (info.EmbeddedImageOffset[0] == 0) info.EmbeddedImageLength[0] = static_cast<uint32_t>(size);
    return size != 0;
}
