// Ogg audio (Vorbis, Speex, Opus, FLAC) and Ogg video (Theora, OGM, Skeleton):
// the chain of pages is walked until the capture pattern is missing. The
// first Vorbis comment header gives a date (from the encoder's vendor text)
// and a title.
#include "carving/RawFileSys.h"
#include "carving/parsers/ByteWindow.h"
#include "carving/parsers/CarvedDate.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr uint32_t kMaxPages = 1u << 26;
constexpr uint32_t kMaxComments = 1u << 16;
constexpr uint32_t kPageHeader = 27 + 255 + 8;  // fixed header, the largest segment table, a packet's start

bool IsDigits(const ByteView& v, uint64_t at, uint64_t count)
{
    if (!v.has(at, count)) return false;
    for (uint64_t i = 0; i < count; ++i)
        if (v.u8(at + i) < '0' || v.u8(at + i) > '9') return false;
    return true;
}

bool IsTitleKey(const ByteView& v, uint64_t at)
{
    return v.equals(at, "title") || v.equals(at, "TITLE") || v.equals(at, "Title");
}

struct OggWalk {
    uint64_t End = 0;  // offset of the first position that held no page
    bool PageRead = false;
    bool CommentsRead = false;
    QByteArray DateDigits;  // yyyymmdd from the vendor text
};

// The date that the encoder put at the end of its vendor text ("... I 20090709");
// where the end holds no date, the first eight-digit run of the text.
QByteArray VendorDate(const ByteView& vendor)
{
    uint64_t n = vendor.size();
    auto digits = [&](uint64_t at) { return QByteArray(reinterpret_cast<const char*>(vendor.data() + at), 8); };
    if (n >= 8 && IsDigits(vendor, n - 8, 8)) return digits(n - 8);
    for (uint64_t i = 0; i + 8 <= n; ++i)
        if (IsDigits(vendor, i, 8) && (i + 8 == n || vendor.u8(i + 8) < '0' || vendor.u8(i + 8) > '9'))
            return digits(i);
    return {};
}

// Reads the Vorbis comment header that starts at packet (relative to the view
// r); returns false when the walk must end (the header's fixed fields lie
// outside the window).
bool ReadComments(const ByteView& r, uint64_t packet, bool emptyTitleOutside, OggWalk& walk, QString& infoText)
{
    // Packet type, "vorbis", the vendor text's length and the text.
    uint64_t vendorAt = packet + 11;
    if (!r.has(packet + 7, 4) || !r.has(vendorAt, 4)) return false;
    uint64_t vendorLength = r.le32(packet + 7);
    if (!r.equals(vendorAt, "Xiph")) return true;
    walk.CommentsRead = true;
    walk.DateDigits = VendorDate(r.sub(vendorAt, std::min<uint64_t>(vendorLength, r.size() - vendorAt)));
    uint64_t countAt = vendorAt + vendorLength;
    if (!r.has(countAt, 4)) return false;
    uint32_t count = r.le32(countAt);
    uint64_t q = countAt + 4;
    for (uint32_t c = 0; c < count && c < kMaxComments; ++c) {
        if (!r.has(q, 4)) break;
        uint64_t len = r.le32(q);
        uint64_t text = q + 4;
        if (r.has(text, 5) && IsTitleKey(r, text)) {
            if (r.has(text, len)) {
                uint64_t valueLength = len > 6 ? std::min<uint64_t>(len - 6, 128) : 0;
                ByteView value = r.sub(text + 6, valueLength);
                infoText = QString::fromUtf8(reinterpret_cast<const char*>(value.data()), qsizetype(value.size()));
            } else if (emptyTitleOutside) {
                infoText.clear();
            }
            break;
        }
        if (!r.has(text, len)) break;
        q = text + len;
    }
    return true;
}

void WalkPages(ByteWindow& win, OggWalk& walk, bool video, uint8_t* sizeIsExact, QString& infoText)
{
    uint64_t p = 0;
    for (uint32_t i = 0; i < kMaxPages && !win.Stopping(); ++i) {
        if (!win.Cover(p, kPageHeader)) break;
        ByteView r = win.From(p);
        if (!r.equals(0, "OggS")) break;
        // A page that may hold the comment header is read at its own sector,
        // so the header's window is the same wherever the page falls.
        uint64_t table = 26 + uint64_t(r.u8(26));
        if (!walk.CommentsRead && r.equals(table + 2, "vorbis") &&
            win.Base() != p / win.SectorSize() * win.SectorSize()) {
            if (!win.Load(p)) break;
            r = win.From(p);
        }
        walk.PageRead = true;
        if (sizeIsExact) *sizeIsExact = 1;
        uint32_t segments = r.u8(26);
        uint64_t body = 0;
        for (uint32_t s = 0; s < segments; ++s) body += r.u8(27 + s);
        p += 27 + segments + body;
        walk.End = p;
        uint64_t last = 26 + segments;  // the last byte of the segment table
        if (!r.has(last + 8, 1)) break;
        if (!walk.CommentsRead && r.equals(last + 2, "vorbis")) {
            if (!ReadComments(r, last + 1, video, walk, infoText)) break;
        }
    }
}

void FinishOgg(FoundFileInfo& info, const OggWalk& walk, QString& infoText)
{
    info.Size = walk.End;
    if (walk.DateDigits.isEmpty()) return;
    info.InfoText = walk.DateDigits;
    AppendDateToInfoText(infoText, CompactDateText(walk.DateDigits));
}

}  // namespace

// Returns true when the first page announces an audio codec (and no Theora
// stream follows it); Size is the end of the last page in the chain.
bool RawFileSys::GetOggSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs& args)
{
    info.Clear();
    ByteWindow win(*this, path, sector, 50 * SectorSize);
    if (!win.Allocated() || !win.Load(0)) return false;
    ByteView v = win.From(0);
    bool vorbis = v.equals(29, "vorbis");
    bool audio = vorbis || v.equals(29, "peex") || v.equals(28, "OpusHead") ||
                 v.equals(28, "\x7F"
                              "FLAC");
    if (!audio || (vorbis && v.equals(87, "theora"))) return false;
    OggWalk walk;
    WalkPages(win, walk, false, args.SizeIsExact, CarvedInfoText);
    FinishOgg(info, walk, CarvedInfoText);
    return true;
}

// Returns true when the first page announces a video stream and at least one
// page was walked; Size is the end of the last page in the chain.
bool RawFileSys::GetOgmSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    info.Clear();
    ByteWindow win(*this, path, sector, 2 * SectorSize);
    if (!win.Allocated() || !win.Load(0)) return false;
    ByteView v = win.From(0);
    static const uint8_t kSkeletonSerial[4] = {0x60, 0xAE, 0xA6, 0x46};
    bool video = v.equals(29, "theora") || v.equals(29, "video") || v.equals(28, "fish") ||
                 v.equals(14, kSkeletonSerial, 4) ||
                 // Vorbis first and Theora second: the audio parser leaves such a file to this one.
                 (v.equals(29, "vorbis") && v.equals(87, "theora"));
    if (!video) return false;
    OggWalk walk;
    WalkPages(win, walk, true, nullptr, CarvedInfoText);
    if (!walk.PageRead) return false;
    FinishOgg(info, walk, CarvedInfoText);
    return true;
}
