#pragma once
// The read window of a carved file: whole sectors read through the engine at
// the sector that holds a file offset; only the good bytes of a read are in
// view (a short read is data only up to its count, and nothing is read again
// where a short read already ended). No read reaches past what the source
// holds, and the buffer is never larger than that. Parsers address the file
// by 64-bit byte offsets from its first byte and read every field through a
// ByteView, so nothing is read past the buffer.
//
// Two ways of use:
// - Load/Cover read the whole window at a position; the field getters (U8,
//   U16, U32, Equals, Held ...) then look only at what is loaded and give 0
//   or empty outside it (the camera RAW walks rely on that).
// - At/Bytes/Has/Byte/Be32 fetch what they are asked for; their reads start
//   small (most candidates are rejected in their first sectors) and double
//   as a walk goes on, up to the window's size.

#include "carving/RawFileSys.h"
#include "platform/ByteView.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <string_view>

// Positions past this lie beyond any medium; walks end there instead of
// wrapping (2^50 bytes, a petabyte).
constexpr uint64_t kMaxCarvedOffset = uint64_t(1) << 50;

class ByteWindow {
public:
    // bytes is rounded up to whole sectors (0 or more than kMaxWindow: one sector).
    ByteWindow(RawFileSys& engine, const QString& path, uint64_t startSector, uint32_t bytes = kDefaultBytes);

    // False once a buffer could not be had; every read then fails.
    bool Allocated() const { return !allocFailed_; }
    // The scan's stop request, for walks that poll it between reads.
    bool Stopping() const { return engine_.Stopping(); }
    // The window's size as asked (what a Load reads where the source holds it).
    uint32_t Size() const { return size_; }
    uint32_t SectorSize() const { return sector_; }

    // Reads the window at the sector that holds file offset off. False when
    // the read fails or stops before off (the window then holds nothing).
    bool Load(uint64_t off);
    // Makes [off, off + len) lie inside the window, loading it at off's sector
    // only when it does not. False on a failed read, when off lies past the
    // good bytes read, or when len cannot fit in one window. Near the end of
    // the source fewer than len bytes may follow off.
    bool Cover(uint64_t off, uint32_t len);
    // Makes all of [off, off + len) lie inside the window, loading it at off
    // when it does not. False when the window cannot hold them.
    bool Ensure(uint64_t off, uint64_t len) { return Holds(off, len) || (Load(off) && Holds(off, len)); }

    // What is loaded (no read).
    bool Holds(uint64_t off, uint64_t len) const { return loaded_ && off >= base_ && View().has(off - base_, len); }
    // The good bytes of the last read.
    ByteView View() const { return loaded_ ? ByteView(data_.get(), valid_) : ByteView(); }
    // The window from file offset off to its end; empty when off is outside it.
    ByteView From(uint64_t off) const { return loaded_ && off >= base_ ? View().from(off - base_) : ByteView(); }
    // The len bytes at off when all are loaded, else empty.
    ByteView Held(uint64_t off, uint64_t len) const
    {
        return Holds(off, len) ? View().sub(off - base_, len) : ByteView();
    }
    // File offset of the window's first byte.
    uint64_t Base() const { return base_; }
    // Offset of file position off inside the window (off must not lie before Base()).
    uint64_t Pos(uint64_t off) const { return off - base_; }
    // Offset of the last loaded position inside the window.
    uint32_t Rel() const { return rel_; }
    // Fields of what is loaded; a field not wholly loaded reads 0 (false).
    // order: RawFileSys's flag, 1 big-endian, anything else little-endian.
    uint8_t U8(uint64_t off) const { return Held(off, 1).u8(0); }
    uint16_t U16(uint64_t off, int order) const
    {
        ByteView b = Held(off, 2);
        return order == 1 ? b.be16(0) : b.le16(0);
    }
    uint32_t U32(uint64_t off, int order) const
    {
        ByteView b = Held(off, 4);
        return order == 1 ? b.be32(0) : b.le32(0);
    }
    int16_t I16(uint64_t off, int order) const { return static_cast<int16_t>(U16(off, order)); }
    bool Equals(uint64_t off, std::string_view text) const { return Held(off, text.size()).equals(0, text); }
    bool Equals(uint64_t off, const void* bytes, size_t len) const { return Held(off, len).equals(0, bytes, len); }

    // Fetching (reads as needed). Up to len bytes of the file from off, fewer
    // where the source ends; empty when the sector holding off cannot be read.
    // The view stays valid until the next read of this window.
    ByteView Bytes(uint64_t off, uint32_t len);
    // All len bytes at off, or empty (also when len does not fit the window).
    ByteView At(uint64_t off, uint32_t len)
    {
        if (len > size_ - sector_) return {};
        ByteView v = Bytes(off, len);
        return v.size() >= len ? v : ByteView();
    }
    bool Has(uint64_t off, uint32_t len) { return Bytes(off, len).size() >= len; }
    // One byte at off, or -1 when it cannot be read.
    int Byte(uint64_t off)
    {
        ByteView v = At(off, 1);
        return v.empty() ? -1 : v.u8(0);
    }
    // 0 when the four bytes are not there.
    uint32_t Be32(uint64_t off) { return Bytes(off, 4).be32(0); }

    // The largest window, and the largest single fetch (headers, never whole bodies).
    static constexpr uint64_t kMaxWindow = 0x1400000;
    static constexpr uint32_t kMaxRequest = 16u << 20;
    // Window of the walks that move along a file (frames, blocks, text scans).
    static constexpr uint32_t kStreamBytes = 256 * 1024;
    static constexpr uint32_t kDefaultBytes = 64 * 1024;

private:
    // Reads bytes (whole sectors) at sector index rel of the file, no more
    // than the source holds there; false when nothing good came back.
    bool Fill(uint64_t rel, uint64_t bytes);

    RawFileSys& engine_;
    QString path_;
    uint64_t start_;
    uint32_t sector_;
    uint32_t size_ = 0;
    uint64_t sourceBytes_ = UINT64_MAX;  // what the source holds from start_; unknown: no bound
    uint32_t fetch_ = 0;                 // the next fetch's read size
    uint64_t capacity_ = 0;
    uint32_t valid_ = 0;
    uint32_t rel_ = 0;
    uint64_t base_ = 0;
    bool loaded_ = false;
    bool short_ = false;  // the last read gave fewer bytes than asked: the file (or its readable part) ends there
    bool allocFailed_ = false;
    std::unique_ptr<uint8_t[]> data_;
};
