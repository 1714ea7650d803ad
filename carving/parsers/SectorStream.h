#pragma once
// Random access to a carved file's bytes through the engine's reads. The file
// is addressed by byte positions from its first byte; every read covers whole
// sectors (the window for position p starts at sector start + p / S), so a
// parser that walks blocks, chunks or frames asks for the bytes it needs and
// the stream re-reads only when they leave the window it holds.

#include "carving/RawFileSys.h"
#include "carving/parsers/ByteWindow.h"
#include "platform/ByteView.h"

#include <QString>
#include <algorithm>
#include <cstdint>

class SectorStream {
public:
    // windowBytes is rounded up to whole sectors and is at least two sectors.
    SectorStream(RawFileSys& fs, const QString& path, uint64_t startSector, uint32_t windowBytes = 64 * 1024)
        : w_(fs, path, startSector, WindowBytes(fs, windowBytes))
    {
    }

    uint32_t SectorSize() const { return w_.SectorSize(); }
    // The scan's stop request, for walks that poll it between reads.
    bool Stopping() const { return w_.Stopping(); }

    // The len bytes at file position pos; empty when the read that should hold
    // them did not bring them in (end of the medium, a failed or short read)
    // or when len does not fit a window.
    ByteView At(uint64_t pos, uint32_t len)
    {
        if (!w_.Allocated() || len > w_.Size() - w_.SectorSize()) return {};
        if (!w_.Holds(pos, len) && !(w_.Load(pos) && w_.Holds(pos, len))) return {};
        return w_.View().sub(w_.Pos(pos), len);
    }
    // One byte at pos, or -1 when unreadable.
    int Byte(uint64_t pos)
    {
        ByteView v = At(pos, 1);
        return v.empty() ? -1 : v.u8(0);
    }
    bool Readable(uint64_t pos) { return !At(pos, 1).empty(); }
    uint32_t U32(uint64_t pos, int order)
    {
        ByteView v = At(pos, 4);
        return v.empty() ? 0 : RawFileSys::ReadU32(v.data(), order);
    }

private:
    static uint32_t WindowBytes(const RawFileSys& fs, uint32_t windowBytes)
    {
        const uint32_t sector = fs.SectorSize ? fs.SectorSize : 512;
        return std::max(windowBytes, 2 * sector);
    }
    ByteWindow w_;
};
