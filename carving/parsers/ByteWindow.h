#pragma once
// A read window of a carved file: a buffer of whole sectors read through the
// engine at the sector that holds a file offset; only the good bytes of the
// read are in view (a short read is data only up to its count). Parsers
// address the file by 64-bit byte offsets from its first byte and read every
// field through the ByteView the window hands out, so nothing is read past
// the buffer, and a field past the good bytes reads as 0.

#include "carving/RawFileSys.h"
#include "platform/ByteView.h"

#include <QString>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

class ByteWindow {
public:
    // bytes is rounded up to whole sectors; Allocated() tells whether the buffer exists.
    ByteWindow(RawFileSys& engine, const QString& path, uint64_t startSector, uint32_t bytes)
        : engine_(engine), path_(path), start_(startSector), sector_(engine.SectorSize ? engine.SectorSize : 512)
    {
        uint64_t rounded = (uint64_t(bytes) + sector_ - 1) / sector_ * sector_;
        if (rounded == 0 || rounded > kMaxWindow) rounded = sector_;
        size_ = static_cast<uint32_t>(rounded);
        // Only the good bytes of a read are ever looked at, so the buffer needs no clearing.
        data_.reset(new (std::nothrow) uint8_t[size_]);
    }

    bool Allocated() const { return data_ != nullptr; }
    // The scan's stop request, for walks that poll it between reads.
    bool Stopping() const { return engine_.Stopping(); }
    uint32_t Size() const { return size_; }
    uint32_t SectorSize() const { return sector_; }

    // Reads the window at the sector that holds file offset off. False when the
    // read fails or stops before off (the window then holds nothing).
    bool Load(uint64_t off)
    {
        loaded_ = false;
        rel_ = static_cast<uint32_t>(off % sector_);
        if (!data_) return false;
        uint64_t rel = off / sector_;
        if (rel > UINT64_MAX - start_) return false;
        int got = engine_.ReadSectors(path_, start_ + rel, data_.get(), size_);
        if (got <= 0 || static_cast<uint32_t>(got) <= rel_) return false;
        // Bytes past the good count (the end of the source, an unreadable
        // sector) are no data: the window ends there.
        valid_ = static_cast<uint32_t>(got) < size_ ? static_cast<uint32_t>(got) : size_;
        base_ = rel * sector_;
        loaded_ = true;
        return true;
    }

    // Makes [off, off + len) lie inside the window, reading it anew at off's
    // sector only when it does not. False on a failed read, when off lies past
    // the good bytes read, or when len cannot fit in one window. Near the end
    // of the source fewer than len bytes may follow off; fields past the good
    // bytes read as 0.
    bool Cover(uint64_t off, uint32_t len)
    {
        if (len > size_ - (sector_ - 1)) return false;
        if (Holds(off, len)) return true;
        return Load(off) && Holds(off, 1);
    }

    // True when the loaded window holds [off, off + len).
    bool Holds(uint64_t off, uint64_t len) const { return loaded_ && off >= base_ && View().has(off - base_, len); }

    // The window from file offset off to its end; empty when off is outside it.
    ByteView At(uint64_t off) const
    {
        if (!loaded_ || off < base_) return {};
        return View().from(off - base_);
    }
    // The good bytes of the last read.
    ByteView View() const { return loaded_ ? ByteView(data_.get(), valid_) : ByteView(); }
    // File offset of the window's first byte.
    uint64_t Base() const { return base_; }
    // Offset of file position off inside the window (off must not lie before Base()).
    uint64_t Pos(uint64_t off) const { return off - base_; }
    // Offset of the last loaded position inside the window.
    uint32_t Rel() const { return rel_; }

    // The largest window the engine reads.
    static constexpr uint64_t kMaxWindow = 0x1400000;
    // Window of the walks that move along a file (frames, blocks, text scans).
    static constexpr uint32_t kStreamBytes = 256 * 1024;

private:
    RawFileSys& engine_;
    QString path_;
    uint64_t start_;
    uint32_t sector_;
    uint32_t size_ = 0;
    uint32_t valid_ = 0;
    uint32_t rel_ = 0;
    uint64_t base_ = 0;
    bool loaded_ = false;
    std::unique_ptr<uint8_t[]> data_;
};
