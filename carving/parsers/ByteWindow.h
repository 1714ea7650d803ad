#pragma once
// A read window of a carved file: a zero-filled buffer of whole sectors read
// through the engine at the sector that holds a file offset. Parsers address
// the file by 64-bit byte offsets from its first byte and read every field
// through the ByteView the window hands out, so nothing is read past the buffer.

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
        data_.reset(new (std::nothrow) uint8_t[size_]());
    }

    bool Allocated() const { return data_ != nullptr; }
    uint32_t Size() const { return size_; }
    uint32_t SectorSize() const { return sector_; }

    // Reads the window at the sector that holds file offset off. False when the
    // read gives no bytes or fails (the window then holds nothing).
    bool Load(uint64_t off)
    {
        loaded_ = false;
        if (!data_) return false;
        uint64_t rel = off / sector_;
        if (rel > UINT64_MAX - start_) return false;
        std::memset(data_.get(), 0, size_);
        int got = engine_.ReadSectors(path_, start_ + rel, data_.get(), size_);
        if (got <= 0) return false;
        base_ = rel * sector_;
        loaded_ = true;
        return true;
    }

    // Makes [off, off + len) lie inside the window, reading it anew at off's
    // sector only when it does not. False on a failed read or when len cannot
    // fit in one window.
    bool Cover(uint64_t off, uint32_t len)
    {
        if (len > size_ - (sector_ - 1)) return false;
        if (Holds(off, len)) return true;
        return Load(off);
    }

    // True when the loaded window holds [off, off + len).
    bool Holds(uint64_t off, uint64_t len) const
    {
        return loaded_ && off >= base_ && View().has(off - base_, len);
    }

    // The window from file offset off to its end; empty when off is outside it.
    ByteView At(uint64_t off) const
    {
        if (!loaded_ || off < base_) return {};
        return View().from(off - base_);
    }
    ByteView View() const { return loaded_ ? ByteView(data_.get(), size_) : ByteView(); }
    // File offset of the window's first byte.
    uint64_t Base() const { return base_; }
    // Offset of file position off inside the window (off must not lie before Base()).
    uint64_t Pos(uint64_t off) const { return off - base_; }

    // The largest window the engine reads.
    static constexpr uint64_t kMaxWindow = 0x1400000;

private:
    RawFileSys& engine_;
    QString path_;
    uint64_t start_;
    uint32_t sector_;
    uint32_t size_ = 0;
    uint64_t base_ = 0;
    bool loaded_ = false;
    std::unique_ptr<uint8_t[]> data_;
};
