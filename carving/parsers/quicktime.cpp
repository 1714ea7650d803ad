// QuickTime movies: the top-level atoms are walked from the first byte and the
// end of the last known atom is the file's size. The movie atom gives the
// play time (mvhd), a title (udta) and, in some still cameras' movies, the
// camera model and recording date from an Exif block in a "CNDA" atom.
#include "carving/RawFileSys.h"

#include "carving/parsers/atoms.h"
#include "carving/parsers/CarvedDate.h"
#include "carving/parsers/tiff.h"

#include <algorithm>
#include <cstring>

namespace {

// Model texts compared with the Exif Model value, NUL included, so the value
// must end right after the text.
struct MovieCameraModel {
    uint8_t Code;
    const char* Text;
};
constexpr MovieCameraModel kMovieCameraModelTable[] = {
    {1, "Canon EOS 60D"},        {2, "Canon EOS REBEL T3i"}, {3, "Canon EOS 1100D"}, {4, "Canon PowerShot A2200"},
    {5, "Canon PowerShot A810"}, {6, "Canon EOS 650D"},      {7, "Canon EOS 70D"},
};

// A movie atom this large is not a movie atom.
constexpr uint64_t kMaxMovieAtom = 0x3FFFFFFF;
constexpr uint32_t kScanChunk = 1u << 20;
constexpr uint32_t kMaxUserDataItems = 4096;
constexpr uint32_t kMaxMovieChildren = 65536;
constexpr uint32_t kTitleBytes = 128;
constexpr uint32_t kDateBytes = 64;

// What the movie atom yields besides its size.
struct MovieFacts {
    uint32_t Seconds = 0;
    QByteArray DateText;  // the last Exif DateTime, ':' turned into '-'
    bool HaveDate = false;
};

// The byte scan of a movie atom for "mvhd" and "CNDA" markers. Offsets are
// relative to the sector boundary at or before the atom (base); span bytes
// from there hold the whole atom.
class MovieScan {
public:
    MovieScan(ByteWindow& fields, uint64_t base, uint64_t span, FoundFileInfo& info, MovieFacts& facts)
        : f_(fields), base_(base), m_(span), info_(info), facts_(facts)
    {}

    static constexpr uint64_t kEndScan = UINT64_MAX;

    void Mvhd(uint64_t i)
    {
        uint32_t timescale = i + 20 < m_ ? U32(i + 16, 1) : 0;
        uint32_t duration = i + 24 < m_ ? U32(i + 20, 1) : 0;
        if (timescale != 0) facts_.Seconds = duration / timescale;
    }

    // The Exif block of a "CNDA" atom: FF D8 FF E1, the APP1 length and
    // identifier, then a TIFF header at i + 16 whose first directory is taken
    // to follow the header. Returns where the scan goes on.
    uint64_t Cnda(uint64_t i)
    {
        if (!(m_ > i + 8)) return kEndScan;
        static const uint8_t kSoiApp1[] = {0xFF, 0xD8, 0xFF, 0xE1};
        if (!f_.Bytes(base_ + i + 4, 4).equals(0, kSoiApp1, 4)) return i + 1;
        const uint64_t t = i + 16;
        int order = 0;
        if (i + 18 < m_) {
            ByteView bo = f_.Bytes(base_ + t, 2);
            if (bo.equals(0, "MM")) order = 1;
        }
        uint32_t n = i + 26 < m_ ? static_cast<uint16_t>(I16(t + 8, order)) : 0;
        if (n == 0 || !(i + 28 < m_)) return i + 25;
        if (f_.Stopping()) return kEndScan;
        const uint64_t areaEnd = t + 8 + 12 * uint64_t(n);
        for (uint64_t e = t + 10;; e += 12) {
            Entry(e, t, order);
            if (e + 12 >= areaEnd || f_.Stopping() || !(e + 14 < m_)) break;
        }
        return i + 25;
    }

private:
    // Tags compared as stored: they match little-endian directories only.
    void Entry(uint64_t e, uint64_t t, int order)
    {
        ByteView tag = f_.Bytes(base_ + e, 2);
        if (tag.size() < 2 || tag.u8(1) != 0x01) return;
        const uint8_t which = tag.u8(0);
        if (which != 0x0F && which != 0x10 && which != 0x32) return;
        uint32_t type = e + 4 < m_ ? static_cast<uint16_t>(I16(e + 2, order)) : 0;
        uint32_t count = e + 8 < m_ ? U32(e + 4, order) : 0;
        uint32_t offset = e + 12 < m_ ? U32(e + 8, order) : 0;
        uint64_t length = uint64_t(count) * tiff::TypeUnit(static_cast<uint16_t>(type));
        const uint64_t value = t + offset;  // read there even when it would fit in the entry
        if (!(value + length < m_ && length < m_)) return;
        if (which == 0x32) {
            ByteView v = f_.Bytes(base_ + value, static_cast<uint32_t>(std::min<uint64_t>(length, kDateBytes)));
            QByteArray text(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
            qsizetype nul = text.indexOf('\0');
            if (nul >= 0) text.truncate(nul);
            text.replace(':', '-');
            facts_.DateText = text;
            facts_.HaveDate = true;
        } else if (which == 0x10) {
            info_.SubFormat = 0;
            if (value + 22 < m_) {
                ByteView v = f_.Bytes(base_ + value, 22);
                for (const auto& row : kMovieCameraModelTable) {
                    if (v.equals(0, row.Text, std::strlen(row.Text) + 1)) {
                        info_.SubFormat = row.Code;
                        info_.HasSubFormat = 1;
                        break;
                    }
                }
            }
        }
    }

    uint32_t U32(uint64_t i, int order)
    {
        ByteView v = f_.Bytes(base_ + i, 4);
        return v.size() < 4 ? 0 : RawFileSys::ReadU32(v.data(), order);
    }
    int32_t I16(uint64_t i, int order)
    {
        ByteView v = f_.Bytes(base_ + i, 2);
        return v.size() < 2 ? 0 : RawFileSys::ReadI16(v.data(), order);
    }

    ByteWindow& f_;
    uint64_t base_;
    uint64_t m_;
    FoundFileInfo& info_;
    MovieFacts& facts_;
};

// Scans the movie atom's bytes; false when its first bytes cannot be read.
bool ScanMovieAtom(ByteWindow& scan, ByteWindow& fields, const Atom& moov, uint32_t sectorSize, FoundFileInfo& info,
                   MovieFacts& facts)
{
    const uint64_t r = moov.Pos % sectorSize;
    const uint64_t base = moov.Pos - r;
    const uint64_t span = (r + moov.Size + sectorSize - 1) / sectorSize * sectorSize;
    MovieScan ms(fields, base, span, info, facts);
    uint64_t i = 0;
    bool first = true;
    while (i + 4 < span) {
        if (scan.Stopping()) break;
        ByteView v = scan.Bytes(base + i, static_cast<uint32_t>(std::min<uint64_t>(kScanChunk, span - i)));
        if (v.size() < 4) return !first;
        first = false;
        bool jumped = false;
        uint64_t j = 0;
        for (; j + 4 <= v.size() && i + j + 4 < span; ++j) {
            const uint8_t* p = v.data() + j;
            if (p[0] == 'm' && std::memcmp(p, "mvhd", 4) == 0) {
                ms.Mvhd(i + j);
            } else if (p[0] == 'C' && std::memcmp(p, "CNDA", 4) == 0) {
                uint64_t next = ms.Cnda(i + j);
                if (next == MovieScan::kEndScan) return true;
                i = next;
                jumped = true;
                break;
            }
        }
        if (!jumped) {
            if (j == 0) break;
            i += j;
        }
    }
    return true;
}

// The title: the first "udta" child of the movie atom holds items of a
// 2-byte text length, a 2-byte language and the text; the first "©nam" or
// "©snk" gives it.
void FindMovieTitle(ByteWindow& f, const Atom& moov, QString& infoText)
{
    static const char kName[] = "\xA9nam";
    static const char kSink[] = "\xA9snk";
    const uint64_t end = moov.End();
    uint64_t c = moov.Pos + moov.HeaderLength;
    for (uint32_t n = 0; n < kMaxMovieChildren && c + 8 <= end && c + 8 > c; ++n) {
        uint32_t size = f.Be32(c);
        ByteView type = f.Bytes(c + 4, 4);
        if (type.size() < 4) return;
        if (type.equals(0, "udta")) {
            if (size <= 12) return;
            int64_t budget = int64_t(size) - 12;
            uint64_t item = c + 8;
            for (uint32_t k = 0; k < kMaxUserDataItems && item + 8 <= end; ++k) {
                uint32_t itemSize = f.Be32(item);
                ByteView itemType = f.Bytes(item + 4, 4);
                if (itemType.equals(0, kName, 4) || itemType.equals(0, kSink, 4)) {
                    uint32_t want = itemSize < 12 ? kTitleBytes : std::min<uint32_t>(itemSize - 12, kTitleBytes);
                    const uint64_t from = item + 12;
                    if (from >= end) return;
                    want = static_cast<uint32_t>(std::min<uint64_t>(want, end - from));
                    ByteView text = f.Bytes(from, want);
                    const char* s = reinterpret_cast<const char*>(text.data());
                    infoText = QString::fromLatin1(s, static_cast<qsizetype>(strnlen(s ? s : "", text.size())));
                    return;
                }
                budget -= itemSize;
                if (itemSize == 0 || budget <= 0) return;
                item += itemSize;
            }
            return;
        }
        if (type.equals(0, "prfl") || type.equals(0, "clip") || type.equals(0, "trak") || type.equals(0, "ctab") ||
            type.equals(0, "cmov") || type.equals(0, "rmra") || type.equals(0, "mvhd")) {
            if (size == 0) return;
            c += size;
            continue;
        }
        return;
    }
}

}  // namespace

bool RawFileSys::GetMovSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs& args)
{
    info.Clear();
    const uint32_t ss = SectorSize;
    ByteWindow file(*this, path, sector, 2 * ss);
    ByteView head = file.Bytes(0, 2 * ss);
    if (head.empty()) return false;
    uint64_t pos = 0;
    if (head.equals(4, "ftyp")) {
        // Other ftyp brands are ISO base media files.
        if (!head.equals(8, "qt  ") && !head.equals(16, "qt  ")) return false;
        pos = head.be32(0);
    }

    bool headerSeen = false, mediaSeen = false;
    MovieFacts facts;
    ByteWindow scan(*this, path, sector, kScanChunk);
    ByteWindow fields(*this, path, sector, 2 * ss);
    bool accepted = WalkAtoms(file, pos, [&](const Atom& a) {
        if (a.Is("moov")) {
            if (a.Size == 0) return AtomStep::End;
            if ((a.Size + ss - 1) / ss * ss > kMaxMovieAtom) return AtomStep::Reject;
            if (!ScanMovieAtom(scan, fields, a, ss, info, facts)) return AtomStep::End;
            FindMovieTitle(fields, a, CarvedInfoText);
            headerSeen = true;
            return AtomStep::Next;
        }
        if (a.Is("mdat")) {
            mediaSeen = true;
            return AtomStep::Next;
        }
        if (a.Is("free")) {
            headerSeen = true;
            return AtomStep::Next;
        }
        if (a.IsOneOf({"ftyp", "wide", "skip", "pict", "junk", "pnot", "uuid", "PICT"})) return AtomStep::Next;
        return AtomStep::End;
    });
    if (!accepted) {
        info.Clear();
        return false;
    }
    if (!(headerSeen && mediaSeen) && info.HasSubFormat != 1) return false;

    if (args.SizeIsExact) *args.SizeIsExact = 1;
    info.Size = pos;
    if (facts.HaveDate) {
        QByteArray digits = CompactDateDigits(facts.DateText);
        SetCompactDate(info, digits);
        AppendDateToInfoText(CarvedInfoText, CompactDateText(digits));
    }
    if (facts.Seconds != 0) {
        if (!CarvedInfoText.isEmpty()) CarvedInfoText += QLatin1Char(' ');
        else CarvedInfoText += QString::number(sector);
        CarvedInfoText += QLatin1Char('(') + QString::number(facts.Seconds) + QStringLiteral(" sec)");
    }
    return true;
}
