// MPEG program streams, MPEG video elementary streams, camcorder transport
// streams (192-byte packets with arrival times) and camcorder index files.
// None of the streams carries its length, so each walk goes unit by unit
// until the data stops looking like the format.
#include "carving/RawFileSys.h"

#include "carving/parsers/ByteWindow.h"
#include "carving/parsers/CarvedDate.h"

#include <algorithm>

namespace {

constexpr uint8_t kPackHeader = 0xBA;
constexpr uint8_t kSystemHeader = 0xBB;
constexpr uint8_t kProgramEnd = 0xB9;
constexpr uint8_t kSequenceHeader = 0xB3;
constexpr uint8_t kSequenceEnd = 0xB7;
constexpr uint8_t kGroupOfPictures = 0xB8;
constexpr uint8_t kUserData = 0xB2;
constexpr uint8_t kVideoStream0 = 0xE0;
constexpr uint8_t kAudioStream0 = 0xC0;

// Far more units than a stream of any real length holds; a walk that gets
// here has met data that only looks like a stream.
constexpr uint32_t kMaxStreamUnits = 1u << 28;
constexpr uint32_t kStreamWindow = 1u << 20;
// The elementary-stream scan covers the first 20 MiB, and past them goes on
// only while start codes keep coming: no real video stream goes a megabyte
// without one, and random data seldom shows one in that much.
constexpr uint64_t kFirstScanBytes = 0x1400000;
constexpr uint64_t kMaxStartCodeGap = 1u << 20;
constexpr uint64_t kMaxElementaryStream = uint64_t(64) << 30;

constexpr uint32_t kTransportPacket = 192;
// Arrival times count a 27 MHz clock in 30 bits and wrap every 39.8 s; a
// fall that is less than a second forward modulo 2^30 is that wrap, not the
// start of another recording.
constexpr uint32_t kArrivalTimeMask = 0x3FFFFFFF;
constexpr uint32_t kArrivalWrapTicks = 27000000;

bool IsPrefix(ByteView v, uint64_t off)
{
    return v.has(off, 3) && v.u8(off) == 0 && v.u8(off + 1) == 0 && v.u8(off + 2) == 1;
}

bool IsCode(ByteView v, uint64_t off, uint8_t code)
{
    return IsPrefix(v, off) && v.has(off, 4) && v.u8(off + 3) == code;
}

// Bytes of the pack header at the view's start: MPEG-2 packs are 14 bytes
// plus their stuffing (marker bits 01 in byte 4), MPEG-1 packs 12 (marker
// 0010); other bytes take the caller's fixed count.
uint32_t PackLength(ByteView pack, uint32_t fallback)
{
    const uint8_t b = pack.u8(4);
    if ((b & 0xC0) == 0x40) return 14 + (pack.u8(13) & 7);
    if ((b & 0xF0) == 0x20) return 12;
    return fallback;
}

// After a packet whose length field does not lead to a start code: searches
// from just after its 6-byte header, within the declared length plus 4 bytes,
// for the next video or audio packet, stepping over pack and system headers.
// Returns the offset after that packet, or where the search stopped; found
// tells which.
uint64_t Resynchronise(ByteWindow& file, uint64_t from, uint32_t length, bool& systemHeaderSeen, bool& found)
{
    found = false;
    const uint64_t limit = from + 4 + length;
    uint64_t s = from;
    while (s < limit) {
        ByteView x = file.Bytes(s, 16);
        if (x.size() < 4) break;
        if (IsCode(x, 0, kPackHeader)) {
            s += PackLength(x, 12);
        } else if (IsCode(x, 0, kVideoStream0) || IsCode(x, 0, kAudioStream0)) {
            found = true;
            return s + 6 + x.be16(4);
        } else if (IsCode(x, 0, kSystemHeader)) {
            s += 6 + x.be16(4);
            systemHeaderSeen = true;
        } else {
            ++s;
        }
    }
    return s;
}

// Program stream walk of GetMpegSize. A stream is recognised through its
// program end code, or through packets after a system header.
bool WalkProgramStream(ByteWindow& file, uint64_t& size, bool& exact)
{
    uint64_t pos = 0;
    bool systemHeaderSeen = false, recognised = false;
    for (uint32_t n = 0; n < kMaxStreamUnits; ++n) {
        if (file.Stopping()) break;
        ByteView v = file.Bytes(pos, 40);
        if (v.size() < 4 || pos >= kMaxCarvedOffset) break;
        if (IsCode(v, 0, kPackHeader)) {
            pos += PackLength(v, 12);
            continue;
        }
        if (IsCode(v, 20, kPackHeader)) {
            // 20 bytes of something else before a pack header.
            pos += 20 + PackLength(v.from(20), 12);
            continue;
        }
        if (IsCode(v, 0, kSystemHeader)) {
            pos += 6 + v.be16(4);
            systemHeaderSeen = true;
            continue;
        }
        if (IsCode(v, 0, kProgramEnd)) {
            pos += 4;
            ByteView next = file.Bytes(pos, 40);
            if (IsCode(next, 0, kPackHeader) || IsCode(next, 20, kPackHeader)) continue;
            recognised = exact = true;
            break;
        }
        if (IsPrefix(v, 0)) {
            const uint32_t length = v.be16(4);
            pos += 6 + length;
            ByteView w = file.Bytes(pos, 24);
            if (w.size() >= 24) {
                if (w.be32(0) == 0 && w.be32(20) == 0) break;
                if (!IsPrefix(w, 0) && !IsCode(w, 20, kPackHeader) && !IsPrefix(w, 20)) {
                    // The length is false: look for the next packet instead.
                    // When none follows, the packet was the stream's last
                    // (no end code) and its own length ends the file.
                    const uint64_t declaredEnd = pos;
                    pos -= length;
                    bool found = false;
                    if (!file.Stopping()) pos = Resynchronise(file, pos, length, systemHeaderSeen, found);
                    if (!found && pos >= declaredEnd + 4) pos = declaredEnd;
                }
            }
            if (systemHeaderSeen) recognised = exact = true;
            continue;
        }
        if (IsPrefix(v, 20)) {
            pos += 26 + v.be16(24);
            if (systemHeaderSeen) recognised = exact = true;
            continue;
        }
        break;
    }
    size = pos;
    return recognised;
}

// Elementary stream walk: the size ends after the sequence end code that is
// not directly followed by a new sequence header; 0 when none was met.
uint64_t WalkElementaryStream(ByteWindow& file)
{
    uint64_t size = 0, p = 0, lastPrefix = 0;
    bool checkSequenceAt = false;  // an end code closed the last window: look at p
    while (p < kMaxElementaryStream) {
        if (file.Stopping()) break;
        if (checkSequenceAt) {
            if (!IsCode(file.Bytes(p, 4), 0, kSequenceHeader)) break;
            checkSequenceAt = false;
        }
        ByteView v = file.Bytes(p, kStreamWindow);
        if (v.size() < 4) break;
        const uint8_t* d = v.data();
        const uint64_t last = v.size() - 4;  // positions 0..last have 4 bytes
        uint64_t j = 0;
        bool done = false;
        for (; j <= last; ++j) {
            if (d[j] != 0 || d[j + 1] != 0 || d[j + 2] != 1) continue;
            lastPrefix = p + j;
            if (d[j + 3] != kSequenceEnd) continue;
            size = p + j + 4;
            if (j + 8 > v.size()) {
                checkSequenceAt = true;
                j += 4;
                break;
            }
            if (!IsCode(v, j + 4, kSequenceHeader)) {
                done = true;
                break;
            }
            j += 3;  // the loop's step lands on the sequence header
        }
        if (done) break;
        p += j;
        if (p >= kFirstScanBytes && p - lastPrefix > kMaxStartCodeGap) break;
    }
    return size;
}

// Shared start of the two transport-stream parsers: sync byte 47 40 after
// the first arrival time, and a recorder tag in the second packet.
bool TransportStreamStart(ByteWindow& file, uint32_t sectorSize, std::initializer_list<const char*> tags)
{
    ByteView head = file.Bytes(0, 2 * sectorSize);
    if (head.empty() || head.u8(4) != 0x47 || head.u8(5) != 0x40) return false;
    for (const char* tag : tags)
        if (head.equals(215, tag)) return true;
    return false;
}

// The walks stop on the sync byte of the packet that is not one (size points
// at it, 4 bytes into that packet). The end rounds down to the packet's own
// start, never further into the last good packet.
uint64_t TransportEnd(uint64_t size, uint32_t sectorSize)
{
    const uint64_t within = size % sectorSize;
    if (within <= 191) size -= std::min<uint64_t>(within, 4);
    return size;
}

bool IsArrivalWrap(uint32_t before, uint32_t after)
{
    return (before >> 30) == (after >> 30) && ((after - before) & kArrivalTimeMask) < kArrivalWrapTicks;
}

// The walk of both transport-stream parsers, from the first sync byte: packet
// after packet while the sync byte is there and, with arrivalTimes, while the
// arrival times do not fall back to an earlier recording.
uint64_t WalkTransportPackets(ByteWindow& file, uint32_t sectorSize, bool arrivalTimes)
{
    uint64_t size = 4;  // the first sync byte
    for (uint32_t n = 0; n < kMaxStreamUnits; ++n) {
        if (file.Stopping()) break;
        ByteView sync = file.Bytes(size, 1);
        if (sync.empty()) break;
        if (sync.u8(0) != 0x47) {
            size = TransportEnd(size, sectorSize);
            break;
        }
        const uint32_t before = arrivalTimes ? file.Be32(size - 4) : 0;
        size += kTransportPacket;
        if (!arrivalTimes) continue;
        ByteView next = file.Bytes(size - 4, 4);
        if (next.size() < 4) break;
        const uint32_t after = next.be32(0);
        if (after < before && !IsArrivalWrap(before, after)) {
            size = TransportEnd(size, sectorSize);
            break;
        }
    }
    return size;
}

// True when a program stream found at sector, size bytes long, begins inside
// the last one this engine sized and ends where that one ends: the walk went
// from one of that stream's own packs, which the scan meets again in the last
// part of the file it does not jump over. Otherwise the stream becomes the
// last one.
bool ContinuesLastStream(RawFileSys::StreamExtent& last, const QString& path, uint64_t sector, uint32_t sectorSize,
                         uint64_t size)
{
    if (sectorSize == 0 || sector > (UINT64_MAX - size) / sectorSize) return false;
    const uint64_t end = sector * sectorSize + size;
    if (last.Valid && sector > last.FirstSector && end == last.EndByte && last.Path == path) return true;
    last = RawFileSys::StreamExtent{path, sector, end, true};
    return false;
}

}  // namespace

bool RawFileSys::GetMpegSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs& args)
{
    info.Clear();
    ByteWindow file(*this, path, sector, kStreamWindow);
    ByteView head = file.Bytes(0, 2 * SectorSize);
    if (head.empty()) return false;
    if (IsCode(head, 0, kPackHeader)) {
        uint64_t size = 0;
        bool exact = false;
        if (!WalkProgramStream(file, size, exact)) return false;
        if (ContinuesLastStream(LastProgramStream, path, sector, SectorSize, size)) return false;
        info.Size = size;
        if (exact && args.SizeIsExact) *args.SizeIsExact = 1;
        return true;
    }
    if (IsCode(head, 0, kSequenceHeader)) {
        if (!IsCode(head, 12, kGroupOfPictures) && !IsCode(head, 12, kUserData) && !IsCode(head, 76, kUserData))
            return false;
        if (Stopping()) return true;
        info.Size = WalkElementaryStream(file);
        return true;
    }
    return false;
}

bool RawFileSys::GetVobSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs& args)
{
    info.Clear();
    ByteWindow file(*this, path, sector);
    ByteView head = file.Bytes(0, 2 * SectorSize);
    if (head.empty() || !IsCode(head, 0, kPackHeader)) return false;
    uint64_t pos = PackLength(head, 14);
    bool found = false;
    for (uint32_t n = 0; n < kMaxStreamUnits; ++n) {
        if (Stopping()) break;
        ByteView v = file.Bytes(pos, 16);
        if (v.size() < 4) break;
        if (IsCode(v, 0, kPackHeader)) {
            pos += PackLength(v, 14);
        } else if (IsCode(v, 0, kProgramEnd)) {
            // The stream's last 4 bytes; what follows is not part of it.
            pos += 4;
            break;
        } else if (IsPrefix(v, 0)) {
            if (v.size() < 6) break;
            pos += 6 + v.be16(4);
            found = true;
        } else {
            break;
        }
        if (pos >= kMaxCarvedOffset) break;
    }
    if (!found) return false;
    if (ContinuesLastStream(LastProgramStream, path, sector, SectorSize, pos)) return false;
    info.Size = pos;
    if (args.SizeIsExact) *args.SizeIsExact = 1;
    return true;
}

bool RawFileSys::GetMtsSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs& args)
{
    info.Clear();
    ByteWindow file(*this, path, sector);
    if (!TransportStreamStart(file, SectorSize, {"HDMV", "HDPR"})) return false;
    info.Size = WalkTransportPackets(file, SectorSize, true);
    if (args.SizeIsExact) *args.SizeIsExact = 1;
    return true;
}

bool RawFileSys::GetTodSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs& args)
{
    info.Clear();
    ByteWindow file(*this, path, sector);
    if (!TransportStreamStart(file, SectorSize, {"SDVC", "TSHV", "SDVS"})) return false;
    info.Size = WalkTransportPackets(file, SectorSize, false);
    if (args.SizeIsExact) *args.SizeIsExact = 1;
    return true;
}

bool RawFileSys::GetMoiSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    info.Clear();
    ByteWindow file(*this, path, sector);
    ByteView head = file.Bytes(0, 2 * SectorSize);
    // Index file header: "V6", the size less 2, the recording date and time,
    // and one 16-bit value stored twice (at 218 and 230).
    if (head.empty() || !head.equals(0, "V6") || head.size() <= 232) return false;
    if (head.be16(218) != head.be16(230)) return false;
    info.Size = uint64_t(head.be32(2)) + 2;

    const int year = static_cast<int16_t>(head.be16(6));
    const QString dateText = QStringLiteral("%1-%2-%3%4:%5:%6")
                                 .arg(year)
                                 .arg(int(head.u8(8)), 2, 10, QLatin1Char('0'))
                                 .arg(int(head.u8(9)), 2, 10, QLatin1Char('0'))
                                 .arg(int(head.u8(10)), 2, 10, QLatin1Char('0'))
                                 .arg(int(head.u8(11)), 2, 10, QLatin1Char('0'))
                                 .arg(int(head.be16(12)) / 1000);
    const QByteArray text = dateText.toLatin1().left(127);
    const QByteArray digits = CompactDateDigits(text);
    SetCompactDate(info, digits);
    const QString display = CompactDateText(digits);
    if (!display.isEmpty()) AppendDateToInfoText(CarvedInfoText, display);
    else if (!text.isEmpty()) AppendDateToInfoText(CarvedInfoText, QString::fromLatin1(text));
    return true;
}
