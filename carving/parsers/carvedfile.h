#pragma once
// Byte access to a carved file by its 64-bit offset from the file's first
// byte. Reads go through the engine's ReadSectors in whole sectors (a window
// at the sector that holds the offset), and the last window is kept, so a walk
// over small headers costs one read per window instead of one per field.

#include "platform/ByteView.h"

#include <QString>
#include <cstdint>
#include <vector>

class RawFileSys;

// Positions past this lie beyond any medium; walks end there instead of
// wrapping (2^50 bytes, a petabyte).
constexpr uint64_t kMaxCarvedOffset = uint64_t(1) << 50;

class CarvedFile {
public:
    // windowBytes: how much one read fetches at most unless asked for more
    // (rounded up to sectors); the first reads fetch less.
    CarvedFile(RawFileSys& fs, const QString& path, uint64_t firstSector, uint32_t windowBytes = 64 * 1024);

    // Up to len bytes of the file from off, fewer where the source ends. Empty
    // when the sector holding off cannot be read (end of the medium or a failed
    // read). The view stays valid until the next call on this object.
    ByteView Bytes(uint64_t off, uint32_t len);
    // True when all len bytes at off can be had.
    bool Has(uint64_t off, uint32_t len) { return Bytes(off, len).size() >= len; }

    // Numbers at a file offset, 0 when the bytes are not there.
    uint32_t Be32(uint64_t off) { return Bytes(off, 4).be32(0); }
    uint16_t Be16(uint64_t off) { return Bytes(off, 2).be16(0); }
    bool Equals(uint64_t off, const char* text, size_t len) { return Bytes(off, uint32_t(len)).equals(0, text, len); }

    uint32_t SectorSize() const { return sectorSize_; }
    // The scan's stop request, for walks that poll it between reads.
    bool Stopping() const;

    // Largest single request; callers ask for headers, never whole bodies.
    static constexpr uint32_t kMaxRequest = 16u << 20;

private:
    RawFileSys& fs_;
    QString path_;
    uint64_t first_;
    uint32_t sectorSize_;
    uint32_t window_;         // largest window
    uint32_t current_;        // the next read's window
    static constexpr uint32_t kFirstWindow = 8 * 1024;
    std::vector<uint8_t> buf_;
    uint64_t bufOff_ = 0;     // file offset of buf_[0] (a sector boundary)
    uint64_t bufGood_ = 0;    // good bytes in buf_
    bool bufShort_ = false;   // the read that filled buf_ returned fewer bytes than asked
    bool valid_ = false;
};
