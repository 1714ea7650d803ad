#pragma once
// Bounds-checked view over bytes read from a disk. Every on-disk field is read
// through it: a getter whose field lies outside the view yields 0, and sub()
// yields an empty view instead of reading past the end.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

class ByteView {
public:
    constexpr ByteView() = default;
    constexpr ByteView(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}
    ByteView(const void* data, size_t size) : ByteView(static_cast<const uint8_t*>(data), size) {}

    constexpr const uint8_t* data() const { return data_; }
    constexpr size_t size() const { return size_; }
    constexpr bool empty() const { return size_ == 0; }

    // True when [off, off + len) lies inside the view; written so it cannot overflow.
    constexpr bool has(uint64_t off, uint64_t len) const { return off <= size_ && len <= size_ - off; }

    ByteView sub(uint64_t off, uint64_t len) const
    {
        if (!has(off, len)) return {};
        return ByteView(data_ + off, static_cast<size_t>(len));
    }
    // The rest of the view from off; empty when off is past the end.
    ByteView from(uint64_t off) const { return off <= size_ ? ByteView(data_ + off, size_ - off) : ByteView(); }

    uint8_t u8(uint64_t off) const { return has(off, 1) ? data_[off] : 0; }
    uint16_t le16(uint64_t off) const { return static_cast<uint16_t>(le(off, 2)); }
    uint32_t le32(uint64_t off) const { return static_cast<uint32_t>(le(off, 4)); }
    uint64_t le64(uint64_t off) const { return le(off, 8); }
    uint16_t be16(uint64_t off) const { return static_cast<uint16_t>(be(off, 2)); }
    uint32_t be32(uint64_t off) const { return static_cast<uint32_t>(be(off, 4)); }
    uint64_t be64(uint64_t off) const { return be(off, 8); }
    // Little- or big-endian of any width 1..8 (the 24- and 48-bit fields of NTFS and MPEG).
    uint64_t le(uint64_t off, unsigned width) const
    {
        if (width == 0 || width > 8 || !has(off, width)) return 0;
        uint64_t v = 0;
        for (unsigned i = width; i-- > 0;) v = (v << 8) | data_[off + i];
        return v;
    }
    uint64_t be(uint64_t off, unsigned width) const
    {
        if (width == 0 || width > 8 || !has(off, width)) return 0;
        uint64_t v = 0;
        for (unsigned i = 0; i < width; ++i) v = (v << 8) | data_[off + i];
        return v;
    }

    // True when the bytes at off equal the given text (no terminator compared).
    bool equals(uint64_t off, std::string_view text) const
    {
        return has(off, text.size()) && std::memcmp(data_ + off, text.data(), text.size()) == 0;
    }
    bool equals(uint64_t off, const void* bytes, size_t len) const
    {
        return has(off, len) && std::memcmp(data_ + off, bytes, len) == 0;
    }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};
