// Encapsulated PostScript. PostScript has no length field, so the size comes
// from the kind of file: the section table of a DOS EPS header, the end
// markers of the document, or a marker-driven scan of EPSF-3.0 files. The
// first title or creation-date comment names the file.
#include "carving/RawFileSys.h"
#include "carving/parsers/ByteWindow.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

constexpr uint64_t kEpsWindow = 0x1400000;  // 20 MiB: the size rules' reach
// Files larger than the window are followed this far for their end marker.
constexpr uint64_t kEpsScanLimit = 256ull << 20;

// The carved file as text, read in stream windows as the scans move on.
class EpsText {
public:
    EpsText(RawFileSys& engine, const QString& path, uint64_t sector)
        : win_(engine, path, sector, ByteWindow::kStreamBytes)
    {}
    bool Allocated() const { return win_.Allocated(); }
    // False when the byte at off cannot be read (past the end of the source).
    bool Has(uint64_t off) { return win_.Cover(off, 1); }
    uint8_t Byte(uint64_t off) { return win_.Cover(off, 1) ? win_.From(off).u8(0) : 0; }
    bool Is(uint64_t off, std::string_view text)
    {
        return Byte(off) == uint8_t(text[0]) && win_.Cover(off, uint32_t(text.size())) &&
               win_.From(off).equals(0, text);
    }
    bool Stopping() const { return win_.Stopping(); }
    // Where the text ends when off begins a whole sector of zeros (the file
    // begins at a sector, so off counts sectors from there) or lies past the
    // source's end: just after the last byte before off that is not zero.
    // 0 when off is no such place. A trimmed file followed by wiped sectors
    // ends there; zero bytes inside a file never fill a whole sector.
    uint64_t EndBefore(uint64_t off)
    {
        const uint32_t s = win_.SectorSize();
        if (off % s != 0) return 0;
        if (win_.Cover(off, s)) {
            ByteView v = win_.From(off);
            if (v.size() < s || v.u8(0) != 0 || std::memcmp(v.data(), v.data() + 1, s - 1) != 0) return 0;
        } else if (Has(off)) {
            return 0;
        }
        uint64_t end = off;
        while (end > 0 && off - end < s && Byte(end - 1) == 0) --end;
        return end;
    }

private:
    ByteWindow win_;
};

// Document structuring comments begin a line; the same text inside a
// PostScript string (a prolog that reads "(%%EOF)" from its own file) is code.
bool IsComment(EpsText& text, uint64_t off, std::string_view comment)
{
    if (!text.Is(off, comment)) return false;
    if (off == 0) return true;
    uint8_t before = text.Byte(off - 1);
    return before == '\n' || before == '\r';
}

// End of a file whose last line is "%%EOF": at least 6 bytes past the marker
// (the marker and one line end), 7 when the line ends in CR LF.
uint64_t EofEnd(EpsText& text, uint64_t q) { return text.Is(q + 5, "\r\n") ? q + 7 : q + 6; }

// First "%%EOF" at or after from that does not close an embedded document
// (between "%%BeginDocument" and "%%EndDocument"); 0 when none lies before
// limit. The search stops where the text ends before a whole zero sector or
// at the source's end, and textEnd tells where (0 when it did not).
uint64_t FindDocumentEof(EpsText& text, uint64_t from, uint64_t limit, uint64_t& textEnd)
{
    int depth = 0;
    textEnd = 0;
    for (uint64_t q = from; q < limit; ++q) {
        if ((q & 0xFFFFF) == 0 && text.Stopping()) return 0;
        uint8_t c = text.Byte(q);
        if (c != '%') {
            if (c == 0 && (textEnd = text.EndBefore(q)) != 0) return 0;
            continue;
        }
        if (IsComment(text, q, "%%BeginDocument")) ++depth;
        else if (IsComment(text, q, "%%EndDocument")) depth = std::max(depth - 1, 0);
        else if (depth == 0 && IsComment(text, q, "%%EOF")) return q;
    }
    return 0;
}

// Collects bytes of a comment value from v until one of the terminators
// begins or 128 bytes have been passed. Returns false when the window ends first.
bool CollectValue(const ByteView& r, uint64_t v, std::initializer_list<std::string_view> ends, QByteArray& out)
{
    out.clear();
    for (uint64_t j = v;; ++j) {
        if (j - v >= 128) return true;
        if (j >= r.size()) return false;
        for (std::string_view e : ends)
            if (r.equals(j, e)) return true;
        out.append(char(r.u8(j)));
    }
}

// The value without its first byte (the blank after the colon), at most 127 bytes.
QByteArray ValueText(const QByteArray& collected)
{
    return collected.size() <= 1 ? QByteArray() : collected.mid(1, 127);
}

// Takes the first of the "%%Title:" and "%%CreationDate:" comments from file
// offset f on into the info text. Returns the engine's EPS state: 1 when a
// title or date was taken, else 0 (unchanged when the comments cannot be read).
uint8_t ReadEpsComments(RawFileSys& engine, const QString& path, uint64_t sector, uint64_t f)
{
    ByteWindow win(engine, path, sector, 2 * engine.SectorSize);
    if (!win.Allocated() || !win.Load(f)) return engine.EpsState;
    ByteView r = win.From(f);

    uint64_t w = 0;
    bool at = false;
    for (; w + 15 < r.size() && !engine.Stopping(); ++w) {
        if (r.equals(w, "%%Title:") || r.equals(w, "%%CreationDate:")) {
            at = true;
            break;
        }
    }
    bool titleTaken = false, dateTaken = false;
    QByteArray title, date;
    if (at) {
        engine.EpsState = 1;
        auto takeTitle = [&]() {
            uint64_t v = r.equals(w + 8, " (") ? w + 9 : w + 8;
            QByteArray collected;
            titleTaken = true;
            if (CollectValue(r, v, {"%%", ".EPS", ".eps", ".ai", ".AI"}, collected)) {
                title = ValueText(collected);
                int nl = title.indexOf('\n');
                if (nl >= 0) title[nl] = ' ';
            }
            w = v + 1;
        };
        if (r.equals(w, "%%Title:")) takeTitle();
        if (r.equals(w, "%%CreationDate:")) {
            QByteArray collected;
            dateTaken = true;
            if (!engine.Stopping() && CollectValue(r, w + 15, {"%%"}, collected)) date = ValueText(collected);
            w = w + 16;
        }
        if (!titleTaken && r.equals(w, "%%Title:")) takeTitle();
    }
    if (titleTaken) engine.CarvedInfoText = QString::fromLatin1(title);
    else if (dateTaken) engine.CarvedInfoText = QString::fromLatin1(date);
    engine.EpsState = titleTaken || dateTaken ? 1 : 0;
    return engine.EpsState;
}

// The end of an EPSF-3.0 file whose header ends at a: the first "%%EOF" after
// the prolog or the binary data, and after the setup section with its
// gradients' hex lines when there is one.
uint64_t ScanEpsSize(RawFileSys& engine, const QString& path, uint64_t sector, uint64_t a)
{
    EpsText text(engine, path, sector);
    if (!text.Allocated()) return 0;
    if (!text.Has(a)) return a;
    const uint64_t base = a / engine.SectorSize * engine.SectorSize;
    const uint64_t end = base + kEpsScanLimit;

    // Phase one: to the start of the prolog or past the binary data.
    uint64_t p = a + 14;
    if (!engine.Stopping()) {
        for (; p + 13 < end && text.Has(p); ++p) {
            if ((p & 0xFFFFF) == 0 && engine.Stopping()) return p;
            uint8_t c = text.Byte(p);
            if (c == 0) {
                if (uint64_t e = text.EndBefore(p)) return e;  // no end comment came
                continue;
            }
            if (c != '%') continue;
            if (IsComment(text, p, "%%BeginData")) {
                if (!text.Has(p + 27)) {
                    p += 12;
                    break;
                }
                uint64_t n = 0;
                uint64_t i = p + 12;
                while (i < p + 27 && (text.Byte(i) == ' ' || text.Byte(i) == '\t')) ++i;
                while (i < p + 27 && text.Byte(i) >= '0' && text.Byte(i) <= '9') n = n * 10 + (text.Byte(i++) - '0');
                p = p + 35 + n;
                break;
            }
            if (IsComment(text, p, "%%BeginProlog")) {
                p += 25;
                break;
            }
            if (IsComment(text, p, "%%EOF")) return EofEnd(text, p);
        }
    }

    // Phase two: past the setup section; its gradient data (hex lines) may hold anything.
    if (engine.Stopping()) return p;
    bool setupEnded = false;
    uint64_t polls = 0;
    auto inside = [&](uint64_t q) {
        if ((++polls & 0xFFFFF) == 0 && engine.Stopping()) return false;
        return q < end && text.Has(q);
    };
    while (p + 12 < end && text.Has(p + 12)) {
        if ((p & 0xFFFFF) == 0 && engine.Stopping()) return p;
        if (text.Byte(p) == 0) {
            if (uint64_t e = text.EndBefore(p)) return e;
        }
        if (IsComment(text, p, "%%BeginSetup")) {
            p += 13;
            while (inside(p)) {
                if (text.Is(p, "Begin_NonPrinting")) {
                    p += 18;
                    while (inside(p)) {
                        if (text.Is(p, "_BeginGradient")) {
                            p += 15;
                            bool gradientOpen = true;
                            while (gradientOpen && inside(p)) {
                                if (text.Is(p, "<\n")) {
                                    if (!inside(p + 83)) {
                                        p = end;
                                        break;
                                    }
                                    if (text.Byte(p + 82) == '\n') {
                                        uint64_t last = p + 82;
                                        while (inside(last + 81) && text.Byte(last + 81) == '\n') last += 81;
                                        p = last + 2;
                                    } else {
                                        p += 3;
                                    }
                                } else if (text.Is(p, "_EndGradient")) {
                                    p += 14;
                                    gradientOpen = false;
                                } else {
                                    ++p;
                                }
                            }
                        } else if (text.Is(p, "End_NonPrinting")) {
                            p += 17;
                            break;
                        } else {
                            ++p;
                        }
                    }
                } else if (IsComment(text, p, "%%EndSetup")) {
                    p += 11;
                    setupEnded = true;
                    break;
                } else {
                    ++p;
                }
            }
        }
        if (IsComment(text, p, "%%EOF")) return EofEnd(text, p);
        if (setupEnded) break;
        ++p;
    }

    // Last: the next "%%EOF"; without one the end of the text, else the window.
    uint64_t textEnd = 0;
    uint64_t q = FindDocumentEof(text, p, end, textEnd);
    if (q) return EofEnd(text, q);
    return textEnd ? textEnd : std::max(p, kEpsWindow);
}

}  // namespace

// Returns true for a DOS EPS header or a "%!PS-Adobe" file with an EPSF
// version (Size 0 for versions it has no rule for).
bool RawFileSys::GetEpsSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    info.Clear();
    EpsState = 0;
    ByteWindow head(*this, path, sector, 2 * SectorSize);
    if (!head.Allocated() || !head.Load(0)) return false;
    ByteView v = head.From(0);

    static const uint8_t kDosEps[4] = {0xC5, 0xD0, 0xD3, 0xC6};
    if (v.equals(0, kDosEps, 4)) {
        // Section table: PostScript, Windows metafile and TIFF previews, offset and length each.
        uint64_t psOffset = v.le32(4), psLength = v.le32(8);
        uint64_t wmfOffset = v.le32(12), wmfLength = v.le32(16);
        uint64_t tiffOffset = v.le32(20), tiffLength = v.le32(24);

        ByteWindow titles(*this, path, sector, 10 * SectorSize);
        if (!titles.Allocated() || !titles.Load(psOffset)) return false;
        if (!Stopping()) {
            ByteView r = titles.From(psOffset);
            for (uint64_t i = 0; i + 9 < r.size(); ++i) {
                if (!r.equals(i, "%%Title: ")) continue;
                EpsState = 1;
                QByteArray title;
                if (CollectValue(r, i + 9, {".EPS", ".eps"}, title)) {
                    title = title.left(127);
                    int nl = title.indexOf('\n');
                    if (nl >= 0) title[nl] = ' ';
                    CarvedInfoText = QString::fromLatin1(title);
                }
                break;
            }
        }
        // The file ends with the last of its sections.
        if (psOffset != tiffOffset) {
            uint64_t size = psOffset + psLength;
            if (tiffOffset) size = std::max(size, tiffOffset + tiffLength);
            if (wmfOffset) size = std::max(size, wmfOffset + wmfLength);
            info.Size = size;
        }
        return true;
    }

    if (!v.equals(0, "%!PS-Adobe")) return false;
    if (v.equals(15, "EPSF-1.2")) {
        ReadEpsComments(*this, path, sector, 15);
        EpsText text(*this, path, sector);
        if (!text.Allocated() || !text.Has(0)) return true;
        if (Stopping()) {
            info.Size = 15;
            return true;
        }
        // "%%EOF" ends the document; "showpage" only when no end comment
        // follows, since a prolog may name the operator long before the end.
        uint64_t showpage = 0;
        uint64_t q = 15;
        for (; q + 8 < kEpsScanLimit && text.Has(q); ++q) {
            if ((q & 0xFFFFF) == 0 && Stopping()) break;
            uint8_t c = text.Byte(q);
            if (c == '%' && IsComment(text, q, "%%EOF")) {
                info.Size = q + 8;
                return true;
            }
            if (c == 's' && showpage == 0 && text.Is(q, "showpage")) showpage = q;
            if (showpage && q + 8 >= kEpsWindow) break;
        }
        info.Size = showpage ? showpage + 11 : kEpsWindow - 8;
        return true;
    }
    if (v.equals(15, "EPSF-2.0")) {
        ReadEpsComments(*this, path, sector, 15);
        // Sized by the end comment where one is found, else the window.
        EpsText text(*this, path, sector);
        uint64_t textEnd = 0;
        uint64_t q = text.Allocated() ? FindDocumentEof(text, 15, kEpsScanLimit, textEnd) : 0;
        info.Size = q ? EofEnd(text, q) : textEnd ? textEnd : kEpsWindow;
        return true;
    }
    if (v.equals(15, "EPSF-3.0")) {
        ReadEpsComments(*this, path, sector, 24);
        info.Size = ScanEpsSize(*this, path, sector, 24);
        return true;
    }
    return v.equals(15, "EPSF");
}
