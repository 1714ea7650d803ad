#pragma once
// Random access to a carved file's bytes through the engine's reads. The file
// is addressed by byte positions from its first byte; every read covers whole
// sectors (the window for position p starts at sector start + p / S), so a
// parser that walks blocks, chunks or frames asks for the bytes it needs and
// the stream re-reads only when they leave the window it holds.

#include "carving/RawFileSys.h"
#include "platform/ByteView.h"

#include <QString>
#include <algorithm>
#include <cstdint>
#include <vector>

class SectorStream {
public:
    // windowBytes is rounded up to whole sectors and is at least two sectors.
    SectorStream(RawFileSys& fs, const QString& path, uint64_t startSector, uint32_t windowBytes = 64 * 1024)
        : fs_(fs), path_(path), start_(startSector), sector_(fs.SectorSize ? fs.SectorSize : 512)
    {
        uint32_t sectors = (windowBytes + sector_ - 1) / sector_;
        if (sectors < 2) sectors = 2;
        buffer_.resize(size_t(sectors) * sector_);
    }

    uint32_t SectorSize() const { return sector_; }
    // The scan's stop request, for walks that poll it between reads.
    bool Stopping() const { return fs_.Stopping(); }

    // The len bytes at file position pos; empty when the read that should hold
    // them did not bring them in (end of the medium, a failed or short read)
    // or when len does not fit a window.
    ByteView At(uint64_t pos, uint32_t len)
    {
        if (len > buffer_.size() - sector_) return {};
        if (!Holds(pos, len) && !(Load(pos) && Holds(pos, len))) return {};
        return ByteView(buffer_.data() + (pos - base_), len);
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
    bool Load(uint64_t pos)
    {
        loaded_ = false;
        uint64_t first = pos / sector_;
        int got = fs_.ReadSectors(path_, start_ + first, buffer_.data(), static_cast<uint32_t>(buffer_.size()));
        if (got <= 0) return false;
        base_ = first * sector_;
        // Only the good bytes of a short read are data: its zeroed tail is
        // neither the file nor the medium's end.
        valid_ = std::min<uint64_t>(uint64_t(got), buffer_.size());
        loaded_ = true;
        return true;
    }
    bool Holds(uint64_t pos, uint64_t len) const
    {
        return loaded_ && pos >= base_ && pos - base_ <= valid_ && len <= valid_ - (pos - base_);
    }

    RawFileSys& fs_;
    QString path_;
    uint64_t start_;
    uint32_t sector_;
    std::vector<uint8_t> buffer_;
    bool loaded_ = false;
    uint64_t base_ = 0;
    uint64_t valid_ = 0;
};

// A window of a fixed number of whole sectors, read for a wanted position p
// at sector start + p / S; p lies at p % S in it. Fields outside it read as 0.
class SectorWindow {
public:
    SectorWindow(RawFileSys& fs, const QString& path, uint64_t startSector, uint32_t sectors)
        : fs_(fs), path_(path), start_(startSector), sector_(fs.SectorSize ? fs.SectorSize : 512),
          buffer_(size_t(sectors ? sectors : 1) * sector_)
    {
    }
    // False when the read did not reach the wanted position (nothing read, a
    // failure, or a short read that stopped before it). Only the good bytes
    // are in view; fields past them read as 0.
    bool Load(uint64_t pos)
    {
        std::fill(buffer_.begin(), buffer_.end(), 0);
        rel_ = static_cast<uint32_t>(pos % sector_);
        base_ = pos - rel_;
        const int got =
            fs_.ReadSectors(path_, start_ + pos / sector_, buffer_.data(), static_cast<uint32_t>(buffer_.size()));
        good_ = got > 0 ? std::min<size_t>(size_t(got), buffer_.size()) : 0;
        return good_ > rel_;
    }
    ByteView View() const { return ByteView(buffer_.data(), good_); }
    bool Stopping() const { return fs_.Stopping(); }
    uint32_t Rel() const { return rel_; }       // the wanted position inside the window
    uint64_t Base() const { return base_; }     // file position of the window's first byte
    uint32_t Size() const { return static_cast<uint32_t>(buffer_.size()); }

private:
    RawFileSys& fs_;
    QString path_;
    uint64_t start_;
    uint32_t sector_;
    std::vector<uint8_t> buffer_;
    uint32_t rel_ = 0;
    uint64_t base_ = 0;
    size_t good_ = 0;
};

