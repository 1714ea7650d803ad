// Audio formats outside the MPEG, RIFF and IFF families: Core Audio (CAF),
// AMR, DSS dictation, standard MIDI, AU, NRA and SND sound banks.
#include "carving/RawFileSys.h"
#include "carving/parsers/ByteWindow.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr uint32_t kMaxChunks = 1u << 20;
constexpr uint32_t kMaxTracks = 1u << 16;
// Frame and block walks end here at the latest (positions are 32-bit in these formats).
constexpr uint64_t kWalkLimit = 0xFFFFFFFFull;
// An AU whose data length is left open (all ones) gets this much sound after its header.
constexpr uint64_t kOpenEndedAu = 0x1400000;

bool IsCafChunk(const ByteView& type)
{
    static const char* const kTypes[] = {"desc", "kuki", "uuid", "info", "free", "pakt", "chan", "strg", "mark",
                                         "regn", "inst", "midi", "ovvw", "peak", "edct", "umid", "ldsc"};
    for (const char* t : kTypes)
        if (type.equals(0, t)) return true;
    return false;
}

// Byte length of the AMR frame whose header byte is b (header included); 0
// when b is no frame header. Speech frames must carry the good-quality bit, so
// zeroed space after a file never reads as frames.
uint32_t AmrFrameLength(uint8_t b, bool wide)
{
    if ((b & 0x83) != 0 || (b & 0x04) == 0) return 0;
    static const uint8_t kNarrow[16] = {13, 14, 16, 18, 20, 21, 27, 32, 6, 0, 0, 0, 0, 0, 0, 1};
    static const uint8_t kWide[16] = {18, 24, 33, 37, 41, 47, 51, 59, 61, 6, 0, 0, 0, 0, 1, 1};
    unsigned type = (b >> 3) & 0x0Fu;
    return wide ? kWide[type] : kNarrow[type];
}

}  // namespace

// Returns true once chunks follow the "caff" header (Size 0 when no "data"
// chunk is met); Size is the end of the data chunk and of the known chunks after it.
bool RawFileSys::GetCafSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    info.Clear();
    ByteWindow win(*this, path, sector, ByteWindow::kStreamBytes);
    if (!win.Allocated() || !win.Load(0)) return false;
    if (!win.From(0).equals(0, "caff") || Stopping()) return false;

    QString duration;
    bool found = false;
    bool data = false;
    uint64_t size = 0;
    uint64_t p = 8;
    for (uint32_t i = 0; i < kMaxChunks; ++i) {
        if (!win.Cover(p, 28)) break;
        ByteView c = win.From(p);
        ByteView type = c.sub(0, 4);
        uint64_t chunkSize = c.be64(4);
        if (type.equals(0, "data")) {
            if (c.be32(8) == 0xFFFFFFFF) {
                // Length left open by the writer: the rule of the format's open end.
                size = p + 24 + c.be32(20);
                data = true;
                break;
            }
            if (chunkSize > kWalkLimit) break;
            p += 12 + chunkSize;
            size = p;
            data = true;
        } else if (IsCafChunk(type)) {
            if (chunkSize > kWalkLimit) break;
            if (type.equals(0, "pakt")) duration = DurationText(c.be32(24) / 44100);
            p += 12 + chunkSize;
            // Chunks written after the sound (a packet table, free space) belong to the file.
            if (data) size = p;
        } else {
            break;
        }
        found = true;
        if (Stopping()) break;
    }
    if (!data) return found;
    info.Size = size;
    if (!duration.isEmpty()) {
        duration.replace(QLatin1Char(':'), QLatin1Char('-'));
        CarvedInfoText = duration;
    }
    return true;
}

// Returns true when a frame follows the "#!AMR" or "#!AMR-WB" line; Size is
// the end of the last frame in the run of valid frames.
bool RawFileSys::GetAmrSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    info.Clear();
    ByteWindow win(*this, path, sector, ByteWindow::kStreamBytes);
    if (!win.Allocated() || !win.Load(0)) return false;
    ByteView v = win.From(0);
    if (!v.equals(0, "#!AMR") || Stopping()) return false;
    bool wide = v.equals(0, "#!AMR-WB\n");
    if (!wide && !v.equals(0, "#!AMR\n")) return false;
    uint64_t p = wide ? 9 : 6;
    // The first frame must be one that carries sound or comfort noise.
    uint32_t first = AmrFrameLength(v.u8(p), wide);
    if (first <= 1) return false;
    // Frames of any mode follow each other (rate changes, silence frames).
    for (uint64_t frames = 0; p < kWalkLimit; ++frames) {
        if ((frames & 0xFFFF) == 0 && Stopping()) break;
        if (!win.Cover(p, 1)) break;
        uint32_t len = AmrFrameLength(win.From(p).u8(0), wide);
        if (len == 0) break;
        p += len;
    }
    info.Size = p;
    return true;
}

// Returns true for a DSS file whose first block is marked; Size is the end of
// the last marked 512-byte block.
bool RawFileSys::GetDssSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    info.Clear();
    ByteWindow win(*this, path, sector, ByteWindow::kStreamBytes);
    if (!win.Allocated() || !win.Load(0)) return false;
    ByteView v = win.From(0);
    if (!v.equals(0,
                  "\x02"
                  "dss",
                  4) ||
        Stopping() || v.u8(1539) != 0xFF)
        return false;
    uint64_t p = 2048;
    for (uint64_t blocks = 0; p < kWalkLimit; ++blocks) {
        if ((blocks & 0xFFF) == 0 && Stopping()) break;
        if (!win.Cover(p, 4) || win.From(p).u8(3) != 0xFF) break;
        p += 512;
    }
    info.Size = p;
    return true;
}

// Returns true when at least one "MTrk" chunk follows the header; Size is the
// end of the last track.
bool RawFileSys::GetMidiSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    info.Clear();
    ByteWindow win(*this, path, sector, 2 * SectorSize);
    if (!win.Allocated() || !win.Load(0)) return false;
    if (!win.From(0).equals(0, "MThd")) return false;
    uint64_t p = 8 + uint64_t(win.From(0).be32(4));
    bool found = false;
    for (uint32_t i = 0; i < kMaxTracks && !Stopping(); ++i) {
        if (!win.Load(p)) break;
        ByteView t = win.From(p);
        if (!t.equals(0, "MTrk")) break;
        uint64_t len = t.be32(4);
        // A track name at time 0 names the file (the last such track wins).
        if (t.size() > 11 && t.u8(8) == 0x00 && t.u8(9) == 0xFF && t.u8(10) == 0x03) {
            ByteView name = t.sub(12, std::min<uint64_t>(t.u8(11), t.size() - 12));
            QString text;
            for (uint64_t j = 0; j < name.size() && j < 128 && name.u8(j) != 0; ++j) text.append(QChar(name.u8(j)));
            CarvedInfoText = text;
        }
        p += len + 8;
        found = true;
        if (len == 0) break;
    }
    if (!found) return false;
    info.Size = p;
    return true;
}

// Returns true for ".snd"; Size is the data offset + the data length.
bool RawFileSys::GetAuSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    if (Stopping()) return false;
    info.Clear();
    ByteWindow win(*this, path, sector, SectorSize);
    if (!win.Allocated() || !win.Load(0)) return false;
    ByteView v = win.From(0);
    if (!v.equals(0, ".snd")) return false;
    uint64_t offset = v.be32(4);
    uint32_t length = v.be32(8);
    info.Size = offset + (length == 0xFFFFFFFF ? kOpenEndedAu : length);
    return true;
}

// Returns true when a "GEPM" or "BUST" block was walked; Size is the end of the last one.
bool RawFileSys::GetNraSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    info.Clear();
    ByteWindow win(*this, path, sector, ByteWindow::kStreamBytes);
    if (!win.Allocated() || !win.Load(0)) return false;
    ByteView v = win.From(0);
    uint64_t p = 512;
    for (uint64_t i = 0; i < 512; ++i) {
        if (v.equals(i, "GULP") || v.equals(i, "WPMT") || v.equals(i, "GEPM")) {
            p = i;
            break;
        }
    }
    if (Stopping()) return false;

    bool found = false;
    uint64_t size = 0;
    for (uint32_t i = 0; i < kMaxChunks && !Stopping(); ++i) {
        if (!win.Cover(p, 8)) break;
        ByteView b = win.From(p);
        uint64_t len = b.le32(4);
        if (b.equals(0, "GULP") || b.equals(0, "WPMT")) {
            p += 8 + len;
        } else if (b.equals(0, "GEPM")) {
            p += 8 + len;
            size = p;
            found = true;
        } else if (b.equals(0, "BUST")) {
            // The length counts itself: the block ends where the next one begins.
            p += 4 + len;
            size = p;
            found = true;
        } else {
            break;
        }
    }
    if (!found) return false;
    info.Size = size;
    return true;
}

// Returns true when a sound bank's sub-files were walked (or an AU-style
// header gives a length); Size is the end of the last sub-file (exact).
bool RawFileSys::GetSndSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs& args)
{
    info.Clear();
    ByteWindow win(*this, path, sector, ByteWindow::kStreamBytes);
    if (!win.Allocated() || !win.Load(0)) return false;
    ByteView v = win.From(0);
    uint64_t p = 0;
    uint64_t size = 0;
    bool found = false;
    if (v.equals(0, "ElecbyteSnd\0", 12)) {
        p = 512;  // the first sub-file follows the 512-byte header
    } else if (v.equals(0, ".snd")) {
        p = uint64_t(v.be32(8)) + 32;
        size = p;
        found = true;
    }
    for (uint32_t i = 0; i < kMaxChunks && !Stopping(); ++i) {
        if (!win.Cover(p, 20)) break;
        ByteView s = win.From(p);
        uint64_t next;
        if (s.equals(16, "RIFF")) {
            // A sub-file: 16-byte header with its length at 4, then a RIFF sound.
            next = p + 16 + s.le32(4);
        } else if (p >= 24 && win.Cover(p - 24, 28) && win.From(p - 24).equals(0, "data")) {
            next = p + win.From(p).le32(0);
        } else {
            break;
        }
        if (next <= p) break;  // a length of 0 would not advance
        p = next;
        size = p;
        found = true;
    }
    if (!found) return false;
    if (args.SizeIsExact) *args.SizeIsExact = 1;
    info.Size = size;
    return true;
}
