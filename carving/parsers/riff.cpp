// RIFF-style files: WAV, ATRAC3 in WAVE (AT3), the Wave64-style ACD, AVI,
// DivX/XviD AVI and SVI. A chunk is a four-byte identifier, a little-endian
// 32-bit data size and the data; only WAV trusts the RIFF size field, the
// others walk their chunks.
#include "carving/RawFileSys.h"
#include "carving/parsers/ByteWindow.h"

#include <cstring>

namespace {

constexpr uint64_t kWindow20M = 20971520;  // the window AT3 and SVI walks stay in
constexpr uint32_t kMaxChunks = 1u << 20;
constexpr uint64_t kMaxAcdSize = 64ull << 30;

bool IsId(ByteView v, uint64_t off, const char* id) { return v.equals(off, id, 4); }

// The identifier at pos of a stream, or an empty view when unreadable or
// outside limit (a field outside the window reads as zeros, which match no id).
ByteView IdAt(ByteWindow& s, uint64_t pos, uint64_t limit)
{
    if (pos + 8 > limit) return {};
    return s.At(pos, 8);
}

// Walks the chunks inside a LIST whose data is [from, end): each one a
// printable four-byte id and a size that fits its list, lists inside lists
// walked in turn. A chunk is borne out by the header that follows it: where
// one is none, the walk broke, and what the chunk before it holds (after its
// own header) is not the file's for sure. Returns that position, end when
// every chunk checked out; a chunk that runs past the source is taken as
// walked. chunks counts the chunks walked against kMaxChunks.
uint64_t WalkListChunks(ByteWindow& w, uint64_t from, uint64_t end, int depth, uint32_t& chunks)
{
    uint64_t pos = from;
    uint64_t unconfirmed = from;  // the data of the last chunk walked
    while (pos < end && chunks < kMaxChunks && !w.Stopping()) {
        ++chunks;
        if (end - pos < 8) return unconfirmed;
        if (!w.Ensure(pos, 8)) return end;  // the source ends here
        ByteView c = w.Held(pos, 8);
        for (int k = 0; k < 4; ++k)
            if (c.u8(k) < 0x20 || c.u8(k) > 0x7E) return unconfirmed;
        const uint64_t len = c.le32(4);
        if (len > end - pos - 8) return unconfirmed;
        if (IsId(c, 0, "LIST") && depth < 2 && len >= 4) {
            const uint64_t inner = WalkListChunks(w, pos + 12, pos + 8 + len, depth + 1, chunks);
            if (inner < pos + 8 + len) return inner;
        }
        unconfirmed = pos + 8;
        pos += 8 + len + (len & 1);
    }
    return std::min(pos, end);
}

}  // namespace

// WAV: the size is the RIFF size + 8; the chunk walk looks for the INFO list
// that names the file and refuses a WAVE with a fact chunk (an AT3 file).
bool RawFileSys::GetWavSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    if (Stopping()) return false;
    info.Clear();
    ByteWindow w(*this, path, sector, 2 * SectorSize);
    if (!w.Load(0)) return false;
    ByteView v = w.View();
    if (!IsId(v, 0, "RIFF") || !IsId(v, 8, "WAVE") || !IsId(v, 12, "fmt ")) return false;
    uint64_t F = v.le32(16);
    if (F + 24 >= v.size()) return false;
    uint64_t size = uint64_t(v.le32(4)) + 8;
    info.Size = size;
    SizeFromStructure = true;
    SizeClaimedOnly = true;  // the RIFF size field alone
    QString duration;
    if (size != 0) {
        uint32_t byteRate = v.le32(28);
        duration = DurationText(byteRate ? static_cast<uint32_t>(std::min<uint64_t>(size / byteRate, 0xFFFFFFFFu)) : 0);
    }

    uint64_t pos = F + 20 + (F & 1);  // chunks are word-aligned
    for (uint32_t chunks = 0; chunks < kMaxChunks && !Stopping() && pos < size; ++chunks) {
        if (!w.Load(pos)) break;
        ByteView c = w.View();
        uint64_t r = w.Rel();
        uint64_t len = c.le32(r + 4);
        uint64_t next = pos + 8 + len + (len & 1);
        if (IsId(c, r, "data") || IsId(c, r, "smpl")) {
            pos = next;
        } else if (IsId(c, r, "fact")) {
            info.Clear();
            return false;
        } else if (IsId(c, r, "LIST") && !IsId(c, r + 8, "INFO")) {
            pos = next;
        } else if (IsId(c, r, "LIST")) {
            // The first sub-chunk's text, or after an artist the product's.
            uint64_t wo = r;
            uint64_t s1 = c.le32(wo + 16);
            uint64_t textAt = wo + 20;
            uint64_t textLen = s1;
            if (IsId(c, wo + 12, "IART")) {
                uint64_t second = wo + 20 + s1 + (s1 & 1);
                if (second + 4 > c.size() || wo + 20 > c.size()) break;
                if (IsId(c, second, "IPRD")) {
                    textLen = c.le32(second + 4);
                    textAt = second + 8;
                }
            }
            char text[257] = {};
            uint64_t n = std::min<uint64_t>(textLen, 256);
            if (textAt < c.size()) n = std::min<uint64_t>(n, c.size() - textAt);
            else n = 0;
            if (n) std::memcpy(text, c.data() + textAt, n);
            CarvedInfoText = QString::fromLatin1(text, static_cast<int>(strnlen(text, 256)));
            break;
        } else {
            break;
        }
    }
    if (!duration.isEmpty()) {
        duration.replace(QLatin1Char(':'), QLatin1Char('-'));
        CarvedInfoText += duration;
    }
    return true;
}

// ATRAC3 in WAVE: recognised by a fact chunk after fmt; sized by walking the
// fact, smpl and data chunks (and list or junk chunks after them) within the
// first 20 MiB.
bool RawFileSys::GetAt3Size(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    info.Clear();
    ByteWindow s(*this, path, sector);
    ByteView h = s.At(0, 12);
    if (h.empty() || !IsId(h, 0, "RIFF") || Stopping()) return false;
    bool found = false;
    uint64_t pos = 8;
    uint64_t next = 12;
    uint64_t size = 0;
    for (uint32_t chunks = 0; chunks < kMaxChunks && !Stopping(); ++chunks) {
        ByteView c = IdAt(s, pos, kWindow20M);
        if (IsId(c, 0, "WAVE")) {
            ByteView f = IdAt(s, next, kWindow20M);
            if (f.empty()) break;
            uint64_t len = f.le32(4);
            if (IsId(f, 0, "fmt ")) found = IsId(IdAt(s, next + 8 + len, kWindow20M), 0, "fact");
            pos = next + 8 + len;
            c = IdAt(s, pos, kWindow20M);
        }
        if (c.empty()) break;
        if (IsId(c, 0, "fact")) found = true;
        else if (!IsId(c, 0, "smpl") && !IsId(c, 0, "data") && !(found && (IsId(c, 0, "LIST") || IsId(c, 0, "JUNK"))))
            break;
        pos += 8 + uint64_t(c.le32(4));
        size = pos;
        next = pos + 4;
        if (next >= kWindow20M) break;
    }
    if (found) info.Size = size;
    return found;
}

// ACD: the Wave64-style container's own 64-bit size.
bool RawFileSys::GetAcdSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    info.Clear();
    ByteWindow w(*this, path, sector, 2 * SectorSize);
    if (!w.Load(0)) return false;
    static const uint8_t kGuid[8] = {0x72, 0x69, 0x66, 0x66, 0x2E, 0x91, 0xCF, 0x11};
    if (!w.View().equals(0, kGuid, 8)) return false;
    uint64_t size = w.View().le64(16);
    // Larger than any real recording: a damaged field, taken as 20 MiB.
    info.Size = size <= kMaxAcdSize ? size : kWindow20M;
    return true;
}

// AVI: the chunks after the RIFF header up to the first one that is none of
// the AVI's own; OpenDML extension chunks (RIFF AVIX) belong to the file.
bool RawFileSys::GetAviSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    info.Clear();
    ByteWindow w(*this, path, sector, 2 * SectorSize);
    if (!w.Load(0)) return false;
    ByteView v = w.View();
    if (!IsId(v, 0, "RIFF") || !IsId(v, 8, "AVI ")) return false;
    uint32_t width = v.size() > 68 ? v.le32(64) : 0;
    uint32_t height = v.size() > 72 ? v.le32(68) : 0;

    bool found = false;
    bool ended = false;  // the walk met a chunk of something else: the file ends before it
    uint64_t pos = 12;
    bool retried = false;
    uint64_t lastLen = 0;
    // Where the chunks inside a list stopped being chunks (0: they never did):
    // the frames before it are the file's own, what lies after is not borne out.
    uint64_t brokeAt = 0;
    uint32_t inner = 0;
    ByteWindow lists(*this, path, sector, 2 * SectorSize);
    for (uint32_t chunks = 0; chunks < kMaxChunks && !Stopping(); ++chunks) {
        // A file that reaches the medium's end is taken as walked.
        if (!w.Load(pos)) break;
        ByteView c = w.View();
        uint64_t r = w.Rel();
        if (r + 8 >= c.size()) break;
        uint64_t len = c.le32(r + 4);
        if (IsId(c, r, "LIST") || IsId(c, r, "JUNK")) {
            if (c.equals(r + 20, "PotEncoder")) return found;
            if (IsId(c, r, "LIST") && brokeAt == 0 && len >= 4) {
                const uint64_t listEnd = pos + 8 + len;
                const uint64_t walked = WalkListChunks(lists, pos + 12, listEnd, 0, inner);
                if (walked < listEnd) brokeAt = walked;
            }
        } else if (!(IsId(c, r, "idx1") || IsId(c, r, "DISP") || IsId(c, r, "_PMX") || IsId(c, r, "ULSC") ||
                     IsId(c, r, "PrmA") || IsId(c, r, "JUNQ") || (IsId(c, r, "RIFF") && IsId(c, r + 8, "AVIX")))) {
            // A chunk of odd size is followed by a pad byte.
            if ((lastLen & 1) && !retried) {
                retried = true;
                pos += 1;
                continue;
            }
            ended = true;
            break;
        }
        retried = false;
        lastLen = len;
        pos += 8 + len;
        found = true;
    }
    if (found) {
        info.Size = pos;
        // A walk that ends where the source does has reached the file's end;
        // one whose chunks run past it holds all that is left of the file.
        const uint64_t from = sector > UINT64_MAX / SectorSize ? UINT64_MAX : sector * SectorSize;
        const uint64_t source = SourceBytes(path);
        if (!ended && source > from && source - from <= pos) {
            ended = true;
            if (brokeAt == 0 && source - from < pos) BorneOutBytes = source - from;
        }
        SizeFromStructure = ended || brokeAt != 0;
        SizeChecked = ended && brokeAt == 0;
        if (brokeAt != 0) {
            SizeClaimedOnly = true;
            BorneOutBytes = brokeAt;
        }
        if (width >= 1 && width <= 9999 && height >= 1 && height <= 9999)
            CarvedInfoText += QStringLiteral("(%1x%2)").arg(width).arg(height);
    }
    return found;
}

// DivX/XviD AVI: the video handler code of the standard header names it; the
// file ends with its index (and any OpenDML extension chunks after it).
bool RawFileSys::GetDivxSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    info.Clear();
    ByteWindow w(*this, path, sector, 2 * SectorSize);
    if (!w.Load(0)) return false;
    ByteView v = w.View();
    if (!IsId(v, 0, "RIFF")) return false;
    if (!(IsId(v, 112, "DIVX") || IsId(v, 112, "divx") || IsId(v, 112, "xvid"))) return false;
    if (Stopping()) return false;

    bool found = false;
    bool indexed = false;
    uint64_t pos = 12;
    for (uint32_t chunks = 0; chunks < kMaxChunks; ++chunks) {
        if (!w.Load(pos)) break;  // a file that reaches the medium's end is taken as walked
        ByteView c = w.View();
        uint64_t r = w.Rel();
        uint64_t len = c.le32(r + 4);
        if (!indexed && (IsId(c, r, "LIST") || IsId(c, r, "JUNK") || IsId(c, r, "MTDA"))) {
            pos += 8 + len;
            found = true;
            if (Stopping()) break;
        } else if (IsId(c, r, "idx1") && !indexed) {
            pos += 8 + len;
            found = indexed = true;
        } else if (indexed && IsId(c, r, "RIFF") && IsId(c, r + 8, "AVIX")) {
            pos += 8 + len;
        } else {
            break;
        }
    }
    if (found) info.Size = pos;
    return found;
}

// SVI: a block form (49 49 8A 00) sized from its blocks, or a chunk form.
bool RawFileSys::GetSviSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    info.Clear();
    ByteWindow s(*this, path, sector);
    ByteView h = s.At(0, 8);
    if (h.empty()) return false;
    bool found = false;
    // Every field must lie in the first 20 MiB; one outside ends the walk.
    auto fits = [](uint64_t off, uint64_t len) { return off + len <= kWindow20M; };
    auto u32 = [&](uint64_t off) -> uint32_t { return fits(off, 4) ? s.At(off, 4).le32(0) : 0; };
    auto bytesAre = [&](uint64_t off, uint8_t a, uint8_t b) {
        ByteView x = fits(off, 2) ? s.At(off, 2) : ByteView();
        return x.u8(0) == a && x.u8(1) == b && x.size() == 2;
    };
    static const uint8_t kBlock[4] = {0x49, 0x49, 0x8A, 0x00};
    if (h.equals(0, kBlock, 4)) {
        uint64_t D = h.le32(4);
        if (D + 2 >= kWindow20M) return false;
        ByteView e = s.At(D, 2);
        uint64_t E = (12u * e.le16(0)) & 0xFFFF;
        if (Stopping()) return false;
        uint64_t r = 0, q = 0;
        for (uint32_t steps = 0; D < E && steps < 65536; ++steps) {
            if (!bytesAre(r, 0x31, 0x01)) {
                r = u32(r + 174) & 0xFFFF;
                ByteView sv = fits(r, 12) ? s.At(r, 12) : ByteView();
                if (!sv.equals(0, "Sound Vision")) return found;
            }
            if (!bytesAre(D, 0xFE, 0x00)) D = u32(D + 8);
            if (bytesAre(q, 0x02, 0x02)) return found;
            uint64_t nq = u32(q + 198);
            if (nq == q && found) return found;  // no progress
            q = nq;
            info.Size = (D + q) & 0xFFFFFFFFu;
            found = true;
            if (Stopping()) return true;
        }
        // The chunk walk of the block form starts on its own header and ends at once.
        return found;
    }
    uint64_t off = IsId(h, 0, "RIFF") ? 148 : 0;
    for (uint32_t chunks = 0; chunks < kMaxChunks; ++chunks) {
        if (off + 4 >= kWindow20M) return found;
        ByteView c = s.At(off, 8);
        static const uint8_t kFill[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        if (c.equals(0, kFill, 4)) {
            off += 64;
            if (off + 4 >= kWindow20M) return found;
            c = s.At(off, 8);
        }
        if (!(IsId(c, 0, "JUNK") || IsId(c, 0, "LIST") || IsId(c, 0, "idx1"))) return found;
        off += 8 + uint64_t(c.le32(4));
        info.Size = off;
        found = true;
        if (Stopping() || off + 4 >= kWindow20M) return true;
    }
    return found;
}
