// MPEG audio frames and MP3: the frame-header decoder, the tags after the
// last frame (APE, ID3v1), and the two MP3 size parsers.
#include "carving/parsers/mpegaudio.h"

#include "carving/RawFileSys.h"
#include "carving/parsers/ByteWindow.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace mpeg {

namespace {
const uint32_t kSampleRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
// [mpeg1][layer row: 0 Layer I, 1 Layer II, 2 Layer III][index]
const uint16_t kBitrates[2][3][16] = {
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
};
}  // namespace

uint32_t SampleRate(uint32_t versionId, uint32_t index) { return index < 3 ? kSampleRates[versionId & 3][index] : 0; }

uint32_t LayerThreeBitrate(bool mpeg1, uint32_t index) { return kBitrates[mpeg1 ? 1 : 0][2][index & 15]; }

uint32_t FrameHeader::SampleRate() const { return mpeg::SampleRate(VersionId(), SampleRateIndex()); }

uint32_t FrameHeader::Bitrate() const
{
    uint32_t layer = LayerBits();
    if (layer == 0) return 0;
    return kBitrates[VersionId() & 1][3 - layer][BitrateIndex()];
}

uint32_t FrameHeader::FrameLength() const
{
    if (!IsValid()) return 0;
    uint64_t bitrate = uint64_t(Bitrate()) * 1000;
    uint32_t rate = SampleRate();
    if (bitrate == 0 || rate == 0) return 0;
    bool mpeg1 = VersionId() == 3;
    switch (LayerBits()) {
    case 3: return static_cast<uint32_t>((12 * bitrate / rate + PaddingBit()) * 4);  // Layer I: 4-byte slots
    case 2: return static_cast<uint32_t>(144 * bitrate / rate + PaddingBit());
    default: return static_cast<uint32_t>((mpeg1 ? 144 : 72) * bitrate / rate + PaddingBit());
    }
}

}  // namespace mpeg

namespace {

constexpr uint32_t kMp3Window = 524288;
constexpr uint32_t kMaxFrames = 1u << 24;
constexpr uint32_t kMaxTrailingTags = 16;
constexpr uint32_t kMaxApeTag = 16u << 20;
constexpr uint64_t kMaxSize = 0xFFFFFFFFull;  // sizes are 32-bit

QString TextUpToNul(const uint8_t* text, size_t max)
{
    size_t n = 0;
    while (n < max && text[n]) ++n;
    return QString::fromLatin1(reinterpret_cast<const char*>(text), static_cast<int>(n));
}

// Adds the APE and ID3v1 tags that follow the last frame at size to size; a
// tag's title replaces the engine's info text. Returns true when a tag was found.
bool ReadTrailingTags(RawFileSys& fs, uint64_t startSector, uint64_t& size, const QString& path)
{
    ByteWindow w(fs, path, startSector, 8 * fs.SectorSize);
    if (!w.Load(size)) return false;  // nothing read after the last frame: no tag
    ByteView v = w.View();
    uint64_t pos = w.Rel();
    uint8_t text[129] = {};
    bool found = false;
    for (uint32_t tags = 0; tags < kMaxTrailingTags && !fs.Stopping(); ++tags) {
        if (v.equals(pos, "APETAG")) {
            // An APE tag counts as 486 bytes, or its own header's length when
            // that is longer, so a large tag is carved whole.
            uint64_t length = 486;
            if (v.equals(pos, "APETAGEX")) {
                uint32_t tagSize = v.le32(pos + 12);
                uint32_t flags = v.le32(pos + 20);
                uint64_t own = (flags & (1u << 29)) ? uint64_t(tagSize) + 32 : 32;
                if (tagSize <= kMaxApeTag && own > length) length = own;
            }
            for (uint64_t q = pos + 6; q < pos + 486; ++q) {
                if (!v.has(q, 5)) break;
                if (v.equals(q, "title") || v.equals(q, "TITLE") || v.equals(q, "Title")) {
                    if (q + 134 < v.size()) std::memcpy(text, v.data() + q + 6, 128);
                    fs.CarvedInfoText = TextUpToNul(text, 128);
                    break;
                }
            }
            size += length;
            pos += length;
        } else if (v.equals(pos, "TAG")) {
            size += 128;
            if (pos + 128 < v.size()) std::memcpy(text, v.data() + pos + 3, 125);
            fs.CarvedInfoText = TextUpToNul(text, 128);
            pos += 128;
        } else {
            return found;
        }
        found = true;
        if (pos >= v.size()) {
            // A tag behind the window's end: look there too.
            if (!w.Load(size)) return true;
            v = w.View();
            pos = w.Rel();
        }
    }
    return found;
}

// Whether a trailing tag may begin at file position size: false only when
// the walk's window already holds the bytes there and they start no tag, so
// that the walk does not read the bytes after every frame once more.
bool MayStartTag(const ByteWindow& held, uint64_t size)
{
    ByteView b = held.Held(size, 6);
    return b.empty() || b.equals(0, "APETAG") || b.equals(0, "TAG");
}

}  // namespace

// MP3 that begins with a frame: frame after frame by the headers' lengths;
// at least three valid frames.
bool RawFileSys::GetMp3FramesSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs& args)
{
    info.Clear();
    ByteWindow s(*this, path, sector);
    uint64_t offset = 0;
    uint32_t frames = 0;
    bool accepted = false;
    while (!Stopping() && frames < kMaxFrames && offset <= kMaxSize) {
        ByteView b = s.At(offset, 4);
        if (b.empty()) {
            // The medium ended (or cannot be read) inside the stream: the file
            // as walked, not marked exact.
            if (!accepted) return false;
            info.Size = std::min(offset, kMaxSize);
            return true;
        }
        mpeg::FrameHeader h = mpeg::FrameHeader::FromBytes(b.data());
        MpegFrameHeader = h.word;
        if (!h.IsValid()) {
            ReadTrailingTags(*this, sector, offset, path);
            break;
        }
        ++frames;
        if (frames > 2) accepted = true;
        uint32_t length = h.FrameLength();
        if (length == 0) break;
        offset += length;
    }
    if (!accepted) return false;
    info.Size = std::min(offset, kMaxSize);
    if (args.SizeIsExact) *args.SizeIsExact = 1;
    return true;
}

// MP3 that may begin with an ID3v2 tag: a constant-bitrate frame walk through
// a 512 KiB read window that honours a Xing header, then the trailing tags; the
// play time is appended to the info text.
bool RawFileSys::GetMp3Size(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs& args)
{
    info.Clear();
    const uint32_t S = SectorSize;
    // Only the good bytes of a read are looked at: the zeroed tail of a short
    // read is no part of the stream.
    ByteWindow win(*this, path, sector, kMp3Window);
    if (!win.Load(0)) return false;
    ByteView good = win.View();
    auto W = [&](uint64_t i) -> uint8_t { return good.u8(i); };

    uint64_t winBase = 0;  // file position of the window's first byte
    uint64_t p = 0;
    uint64_t total = 0;
    if (W(0) == 'I' && W(1) == 'D' && W(2) == '3') {
        uint64_t tag = 10 + (uint64_t(W(6) & 0x7F) << 21 | uint64_t(W(7) & 0x7F) << 14 | uint64_t(W(8) & 0x7F) << 7 |
                             (W(9) & 0x7F));
        p = total = tag;
    }
    int expected = -1;
    if (p < kMp3Window && W(p) == 0xFF && (W(p + 1) == 0xFA || W(p + 1) == 0xFB)) expected = W(p + 2) >> 4;

    uint32_t frames = 0;
    uint32_t mismatch = 0;
    uint64_t lastEnd = 0;  // file position just after the last plain frame
    uint64_t skipped = 0;
    uint64_t lastBitrate = 0;
    bool exact = false;
    bool done = false;
    bool xingFound = false;
    bool junkSinceFrame = false;  // a byte other than 0 stepped over since the last frame
    for (uint64_t steps = 0; !done && steps < (1ull << 32); ++steps) {
        if (Stopping()) break;
        // Refill when a frame header (and a Xing field) would not lie in the
        // window: the walk goes on at the same file position.
        if (p + 64 > kMp3Window) {
            uint64_t cur = total + skipped;
            if (cur > kMaxSize) break;
            if (!win.Load(cur)) break;
            good = win.View();
            winBase = win.Base();
            p = cur - winBase;
        }
        // A short read ended the window (the source's end or an unreadable
        // sector): nothing past its good bytes can begin a frame.
        if (p >= good.size()) break;
        // FF F3 (MPEG-2 Layer III without CRC, the usual form) sets it too,
        // or such files could never match a frame.
        if (expected < 0 && W(p) == 0xFF &&
            (W(p + 1) == 0xFA || W(p + 1) == 0xFB || W(p + 1) == 0xF2 || W(p + 1) == 0xF3))
            expected = W(p + 2) >> 4;
        uint8_t b0 = W(p), b1 = W(p + 1), b2 = W(p + 2), b3 = W(p + 3);
        auto m = [&](uint8_t x) { return expected >= 0 && (x >> 4) == expected; };
        int shift = -1;
        if (b0 == 0xFF && b1 == 0xFB) shift = m(b2) ? 0 : -1;
        else if (b1 == 0xFF && b2 == 0xFB && m(b3)) shift = 1;
        else if (b0 == 0xFF && b1 == 0xFA) shift = m(b2) ? 0 : -1;
        else if (b1 == 0xFF && b2 == 0xFA && m(b3)) shift = 1;
        else if (b0 == 0xFF && (b1 == 0xF2 || b1 == 0xF3)) shift = m(b2) ? 0 : -1;
        if (shift < 0 && frames > 0 && winBase + p == lastEnd && b0 == 0xFF &&
            (b1 == 0xFB || b1 == 0xFA || b1 == 0xF3 || b1 == 0xF2)) {
            // A frame that starts exactly where the last one ended, of the
            // same version, sample rate and channels but another bitrate: a
            // variable-bitrate stream without a Xing header goes on.
            const uint8_t bytes[4] = {b0, b1, b2, b3};
            mpeg::FrameHeader next = mpeg::FrameHeader::FromBytes(bytes);
            uint8_t mono = (b3 >> 6) == 3 ? 1 : 0;
            if (next.IsValid() && next.LayerBits() == 1 && next.VersionId() == PreviousFrameFormat[0] &&
                next.SampleRateIndex() == PreviousFrameFormat[2] && mono == PreviousFrameFormat[3])
                shift = 0;
        }
        if (shift < 0) {
            uint64_t cur = winBase + p;
            if (lastEnd != 0 && cur > lastEnd + S + lastEnd % S) break;
            // No frame yet within a window's length after the tag: no MP3.
            if (frames == 0 && skipped > kMp3Window) break;
            // Files lie back to back in a volume's blocks: the ID3v2 tag of
            // another MP3 after the last frame ends this one.
            if (frames > 0 && b0 == 'I' && b1 == 'D' && b2 == '3' && b3 >= 2 && b3 <= 4) break;
            if (W(p) != 0) junkSinceFrame = true;
            ++p;
            ++skipped;
            continue;
        }
        // A frame after nothing but zeros, at a sector boundary, is the first
        // frame of another file: the zeros were the slack of this one's last
        // sector.
        if (frames > 0 && skipped > 0 && !junkSinceFrame && (winBase + p + uint64_t(shift)) % S == 0) break;
        if (shift == 1) {
            // The frame starts one byte on; that byte counts like any stepped over.
            ++p;
            ++skipped;
        }
        b1 = W(p + 1);
        b2 = W(p + 2);
        b3 = W(p + 3);
        uint8_t version = (b1 >> 3) & 3, layer = (b1 >> 1) & 3, bitrateIndex = b2 >> 4, rateIndex = (b2 >> 2) & 3;
        uint8_t padding = (b2 >> 1) & 1, channelMode = b3 >> 6;
        bool mono = channelMode == 3;
        FrameFormat[0] = version;
        FrameFormat[1] = layer;
        FrameFormat[2] = rateIndex;
        FrameFormat[3] = mono ? 1 : 0;
        if (version == 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3 || layer != 1) {
            mismatch = 0;
            break;
        }
        if (frames == 0) {
            frames = 1;
            mismatch = 0;
        } else if (std::memcmp(FrameFormat, PreviousFrameFormat, 4) == 0) {
            ++frames;
            mismatch = 0;
        } else {
            mismatch = 1;
        }
        // Xing header: its byte count covers the stream from this frame on.
        // Its place depends on version and channels; the byte count follows
        // the flags, after the frame count when that is present.
        uint64_t xing = version == 3 ? (mono ? 21 : 36) : (mono ? 13 : 21);
        if (W(p + xing) == 'X' && W(p + xing + 1) == 'i' && W(p + xing + 2) == 'n' && W(p + xing + 3) == 'g') {
            uint32_t flags = uint32_t(W(p + xing + 4)) << 24 | uint32_t(W(p + xing + 5)) << 16 |
                             uint32_t(W(p + xing + 6)) << 8 | W(p + xing + 7);
            if (flags & 2) {
                uint64_t at = p + xing + 8 + ((flags & 1) ? 4 : 0);
                uint8_t bytes[4] = {W(at), W(at + 1), W(at + 2), W(at + 3)};
                uint32_t value = ReadU32(bytes, 1);
                total += value + skipped;
                frames += 1;
                xingFound = true;
                ReadTrailingTags(*this, sector, total, path);
                exact = false;
                std::memcpy(PreviousFrameFormat, FrameFormat, 4);
                done = true;
                break;
            }
        }
        // Plain frame of the Layer III formula (72 per sample-rate unit for
        // the lower sampling rates, 144 for MPEG-1).
        uint64_t bitrate = 1000ull * mpeg::LayerThreeBitrate(version == 3, bitrateIndex);
        uint64_t rate = mpeg::SampleRate(version, rateIndex);
        uint64_t length = (version == 3 ? 144 : 72) * bitrate / rate + padding;
        lastBitrate = bitrate;
        total += skipped + length;
        p += length;
        lastEnd = total;
        exact = true;
        skipped = 0;
        junkSinceFrame = false;
        if (MayStartTag(win, total) && ReadTrailingTags(*this, sector, total, path)) done = true;
        std::memcpy(PreviousFrameFormat, FrameFormat, 4);
        if (total > kMaxSize) break;
    }

    // Three frames in a row (or a Xing header's count) make an MP3 whatever
    // its length: a short tagged file is carved whole like a long one.
    if (frames == 0 || (frames < 3 && !xingFound)) return false;
    uint64_t size = std::min(total - mismatch, kMaxSize);
    info.Size = size;
    if (args.SizeIsExact && exact) *args.SizeIsExact = 1;
    if (size != 0 && lastBitrate != 0) {
        double seconds = double(size) * 8.0 / double(lastBitrate);
        seconds = std::clamp(seconds, 0.0, 4294967295.0);
        QString d = DurationText(static_cast<uint32_t>(seconds));
        d.replace(QLatin1Char(':'), QLatin1Char('-'));
        CarvedInfoText += d;
    }
    return true;
}
