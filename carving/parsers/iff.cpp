// The big-endian IFF chunk family: AIFF and AIFC audio, IFF images, DjVu documents and RPS files.
#include "carving/RawFileSys.h"
#include "carving/parsers/ByteWindow.h"
#include "carving/parsers/CarvedDate.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr uint32_t kIffMaxChunks = 1u << 16;

void AppendPictureSize(QString& text, int32_t width, int32_t height)
{
    if (width >= 1 && width <= 9999 && height >= 1 && height <= 9999)
        text += QStringLiteral("(%1x%2)").arg(width).arg(height);
}

bool IsImageChunk(const ByteView& id)
{
    static const char* const kIds[] = {"CLUT", "ANNO", "CMAP", "DPPV", "CRNG", "CAMG", "NAME", "DPI ",
                                       "CHAN", "DPPS", "GRAB", "ASDG", "CCRT", "DRNG", "SHAM", "PCHG",
                                       "CTBL", "AUTH", "(c) ", "TEXT", "FVER", "DEST", "SPRT"};
    for (const char* k : kIds)
        if (id.equals(0, k)) return true;
    return false;
}

bool IsKnownChunk(const ByteView& id) { return id.equals(0, "BODY") || IsImageChunk(id); }

}  // namespace

// Returns true when "FORM" and an "AIFF" or "AIFC" type stand in the first two
// sectors; Size is the FORM size + 8 (exact).
bool RawFileSys::GetAiffSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs& args)
{
    info.Clear();
    ByteWindow win(*this, path, sector, 2 * SectorSize);
    if (!win.Allocated() || !win.Load(0)) return false;
    ByteView v = win.View();
    if (!v.equals(0, "FORM") || Stopping()) return false;

    bool found = false;
    uint64_t size = 0;
    QByteArray annotation;
    bool annotated = false;
    // Identifiers are looked for at every even offset, so chunks are found
    // wherever the writer put them inside the first two sectors.
    for (uint64_t t = 8; t + 4 < v.size(); t += 2) {
        if (Stopping()) break;
        if (v.equals(t, "AIFF") || v.equals(t, "AIFC")) {
            found = true;
            size = uint64_t(v.be32(4)) + 8;
        } else if (v.equals(t, "(c) ")) {
            // Copyright chunk: its text (at most 23 characters, to its first NUL) names the file.
            int32_t declared = static_cast<int32_t>(v.be32(t + 4));
            int64_t len = int64_t(declared) - 5;
            if (len > 24 || len < 0) len = 24;
            if (v.has(t + 8, uint64_t(len))) {
                QString text;
                for (int64_t j = 0; j < len && j < 23 && v.u8(t + 8 + j) != 0; ++j) text.append(QChar(v.u8(t + 8 + j)));
                CarvedInfoText = text;
            }
            if (declared == 5) break;
        } else if (v.equals(t, "ANNO")) {
            // An annotation whose text, 10 bytes into the chunk's data, holds the recording date.
            if (t + 40 < v.size()) {
                annotation = QByteArray(reinterpret_cast<const char*>(v.data() + t + 18), 20);
                annotated = true;
            }
        }
    }
    if (!found) return false;
    info.Size = size;
    if (args.SizeIsExact) *args.SizeIsExact = 1;
    SizeClaimedOnly = true;  // the FORM size field alone
    if (annotated) {
        QByteArray digits = CompactDateDigits(annotation);
        SetCompactDate(info, digits);
        AppendDateToInfoText(CarvedInfoText, CompactDateText(digits));
    }
    return true;
}

// Returns true for "FORM" with the "RPS2" type; Size is the FORM size + 8.
bool RawFileSys::GetRpsSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    info.Clear();
    ByteWindow win(*this, path, sector, SectorSize);
    if (!win.Allocated() || !win.Load(0)) return false;
    ByteView v = win.View();
    if (!v.equals(0, "FORM") || !v.equals(8, "RPS2")) return false;
    info.Size = uint64_t(v.be32(4)) + 8;
    return true;
}

// Returns true for "AT&T"; Size is the FORM size + 12, the picture size from
// the first page's INFO chunk.
bool RawFileSys::GetDjvuSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    info.Clear();
    ByteWindow win(*this, path, sector, 2 * SectorSize);
    if (!win.Allocated() || !win.Load(0)) return false;
    ByteView v = win.View();
    if (!v.equals(0, "AT&T")) return false;
    uint64_t formSize = v.be32(8);
    int32_t width = 0, height = 0;
    if (v.equals(12, "DJVMDIRM")) {
        // A bundled document: the directory lists the components' offsets; the
        // first chunk of the component at 31 holds the picture size.
        uint64_t e = uint64_t(v.be32(31)) + 12;
        if (win.Cover(e, 12) && win.From(e).equals(0, "INFO")) {
            ByteView c = win.From(e);
            width = static_cast<int16_t>(c.be16(8));
            height = static_cast<int16_t>(c.be16(10));
        }
    } else if (v.equals(12, "DJVUINFO")) {
        width = static_cast<int16_t>(v.be16(24));
        height = static_cast<int16_t>(v.be16(26));
    }
    // The size comes from the first sector alone, so an unreadable page does not lose the file.
    info.Size = formSize + 12;
    AppendPictureSize(CarvedInfoText, width, height);
    if (info.EmbeddedImageOffset[0] == 0)
        info.EmbeddedImageLength[0] = static_cast<uint32_t>(std::min<uint64_t>(info.Size, UINT32_MAX));
    return true;
}

// Returns true for "FORM" followed by known picture chunks; Size is the end of
// the "BODY" chunk and of the known chunks after it (0 when no BODY was met).
bool RawFileSys::GetIffSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    info.Clear();
    ByteWindow win(*this, path, sector, 2 * SectorSize);
    if (!win.Allocated() || !win.Load(0)) return false;
    ByteView v = win.View();
    if (!v.equals(0, "FORM")) return false;
    int32_t width = static_cast<int16_t>(v.be16(20));
    int32_t height = static_cast<int16_t>(v.be16(22));

    bool found = false;
    bool body = false;
    uint64_t p = 20 + uint64_t(v.be32(16));
    for (uint32_t i = 0; i < kIffMaxChunks && !Stopping(); ++i) {
        if (!win.Cover(p, 16)) break;
        ByteView c = win.From(p);
        ByteView id = c.sub(0, 4);
        bool isBody = id.equals(0, "BODY");
        if (!isBody && !IsImageChunk(id)) break;
        uint64_t dataSize = c.be32(4);
        uint64_t next = p + 8 + dataSize;
        // Chunks are padded to an even length; a writer that left the pad out
        // is followed by an identifier right at the unpadded end.
        if (dataSize & 1) {
            if (win.Cover(next + 1, 4) && IsKnownChunk(win.From(next + 1).sub(0, 4))) ++next;
            else if (!(win.Cover(next, 4) && IsKnownChunk(win.From(next).sub(0, 4)))) ++next;
        }
        p = next;
        found = true;
        if (isBody) body = true;
        if (body) info.Size = p;
    }
    if (!found) return false;
    AppendPictureSize(CarvedInfoText, width, height);
    return true;
}
