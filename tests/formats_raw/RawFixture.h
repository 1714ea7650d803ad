#pragma once
// Hand-made camera RAW structures for the parser tests: a byte builder with
// both byte orders, a TIFF IFD writer, and an image in memory in which a file
// is planted at a sector after random bytes and followed by random bytes.

#include "app/shared/GlobalApp.h"
#include "carving/RawFileSys.h"
#include "devices/DriveRecord.h"
#include "platform/Source.h"

#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace rawtest {

struct Entry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;
};

enum : uint16_t { kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kUndefined = 7 };

class Bytes {
public:
    explicit Bytes(bool big = false, size_t size = 0) : big_(big), v_(size, 0) {}
    std::vector<uint8_t>& Vec() { return v_; }
    const std::vector<uint8_t>& Vec() const { return v_; }
    size_t Size() const { return v_.size(); }
    bool Big() const { return big_; }
    void Grow(size_t end)
    {
        if (v_.size() < end) v_.resize(end, 0);
    }
    void U8(size_t off, uint8_t x)
    {
        Grow(off + 1);
        v_[off] = x;
    }
    void U16(size_t off, uint16_t x)
    {
        Grow(off + 2);
        if (big_) {
            v_[off] = uint8_t(x >> 8);
            v_[off + 1] = uint8_t(x);
        } else {
            v_[off] = uint8_t(x);
            v_[off + 1] = uint8_t(x >> 8);
        }
    }
    void U32(size_t off, uint32_t x)
    {
        Grow(off + 4);
        for (int i = 0; i < 4; ++i) v_[off + (big_ ? 3 - i : i)] = uint8_t(x >> (8 * i));
    }
    void BE32(size_t off, uint32_t x)
    {
        bool b = big_;
        big_ = true;
        U32(off, x);
        big_ = b;
    }
    void Raw(size_t off, std::string_view text)
    {
        Grow(off + text.size());
        std::memcpy(v_.data() + off, text.data(), text.size());
    }
    void Raw(size_t off, std::initializer_list<uint8_t> bytes)
    {
        Grow(off + bytes.size());
        size_t i = 0;
        for (uint8_t b : bytes) v_[off + i++] = b;
    }
    // A NUL-terminated text; returns its byte length with the NUL.
    uint32_t Text(size_t off, std::string_view text)
    {
        Raw(off, text);
        U8(off + text.size(), 0);
        return static_cast<uint32_t>(text.size() + 1);
    }
    // TIFF header "II*\0" / "MM\0*" at off with the IFD0 offset.
    void TiffHeader(size_t off, uint32_t ifd0)
    {
        Raw(off, big_ ? std::string_view("MM\0*", 4) : std::string_view("II*\0", 4));
        U32(off + 4, ifd0);
    }
    // An IFD at off: count, entries, next-IFD offset. Returns the offset after it.
    size_t Ifd(size_t off, const std::vector<Entry>& entries, uint32_t next = 0)
    {
        U16(off, static_cast<uint16_t>(entries.size()));
        size_t p = off + 2;
        for (const Entry& e : entries) {
            U16(p, e.tag);
            U16(p + 2, e.type);
            U32(p + 4, e.count);
            U32(p + 8, e.value);
            p += 12;
        }
        U32(p, next);
        return p + 4;
    }

private:
    bool big_;
    std::vector<uint8_t> v_;
};

// Lays out a TIFF structure: values and directories are placed one after the
// other from a cursor, so a test names only the entries it needs.
class TiffBuilder {
public:
    explicit TiffBuilder(bool big, uint32_t cursor = 0x10) : b(big), next_(cursor) {}
    Bytes b;
    uint32_t Cursor() const { return next_; }
    void SetCursor(uint32_t at) { next_ = at; }
    // Reserves len bytes (kept 4-aligned) and returns their offset.
    uint32_t Alloc(uint32_t len)
    {
        uint32_t at = next_;
        next_ += (len + 3) & ~3u;
        b.Grow(next_);
        return at;
    }
    // An ASCII entry whose text is placed at the cursor; base: what its offset counts from.
    Entry Ascii(uint16_t tag, std::string_view text, uint32_t base = 0)
    {
        uint32_t at = Alloc(static_cast<uint32_t>(text.size() + 1));
        uint32_t n = b.Text(at, text);
        return {tag, kAscii, n, at - base};
    }
    Entry Date(std::string_view text = "2009:03:04 14:15:16") { return Ascii(0x0132, text); }
    static Entry Long(uint16_t tag, uint32_t v) { return {tag, kLong, 1, v}; }
    static Entry Short(uint16_t tag, uint16_t v, bool big)
    {
        // A SHORT sits in the value field's first two bytes.
        return {tag, kShort, 1, big ? uint32_t(v) << 16 : v};
    }
    Entry LongArray(uint16_t tag, const std::vector<uint32_t>& values, uint16_t type = kLong)
    {
        if (values.size() == 1) return {tag, type, 1, values[0]};
        uint32_t at = Alloc(static_cast<uint32_t>(values.size() * 4));
        for (size_t i = 0; i < values.size(); ++i) b.U32(at + 4 * i, values[i]);
        return {tag, type, static_cast<uint32_t>(values.size()), at};
    }
    Entry ShortArray(uint16_t tag, const std::vector<uint16_t>& values)
    {
        if (values.size() <= 2) {
            // Four bytes or less stand in the value field itself.
            uint32_t a = values.size() > 0 ? values[0] : 0, c = values.size() > 1 ? values[1] : 0;
            return {tag, kShort, static_cast<uint32_t>(values.size()), b.Big() ? (a << 16 | c) : (c << 16 | a)};
        }
        uint32_t at = Alloc(static_cast<uint32_t>(values.size() * 2));
        for (size_t i = 0; i < values.size(); ++i) b.U16(at + 2 * i, values[i]);
        return {tag, kShort, static_cast<uint32_t>(values.size()), at};
    }
    // An IFD at the cursor; returns its offset (from the file's start).
    uint32_t Ifd(const std::vector<Entry>& entries, uint32_t next = 0)
    {
        uint32_t at = Alloc(static_cast<uint32_t>(2 + 12 * entries.size() + 4));
        b.Ifd(at, entries, next);
        return at;
    }
    void SetNext(uint32_t ifd, uint32_t next)
    {
        size_t n =
            b.Big() ? (size_t(b.Vec()[ifd]) << 8 | b.Vec()[ifd + 1]) : (size_t(b.Vec()[ifd + 1]) << 8 | b.Vec()[ifd]);
        b.U32(ifd + 2 + 12 * n, next);
    }

private:
    uint32_t next_;
};

inline std::vector<uint8_t> RandomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// Engine and in-memory image for one test: the file planted at sector 16
// (random bytes before it), random bytes after it.
class RawParserTest : public ::testing::Test {
protected:
    static constexpr uint64_t kSector = 16;
    void SetUp() override
    {
        GlobalApp::CdRawMode = false;
        fs_ = std::make_unique<RawFileSys>();
    }
    void TearDown() override { SourceCache::Instance().Forget(kPath); }
    // Registers the image; tail random bytes follow the file.
    void Plant(const std::vector<uint8_t>& file, size_t tail = 64 * 1024)
    {
        std::vector<uint8_t> image = RandomBytes(kSector * 512, 7);
        image.insert(image.end(), file.begin(), file.end());
        std::vector<uint8_t> rest = RandomBytes(tail, 11);
        image.insert(image.end(), rest.begin(), rest.end());
        SourceCache::Instance().Register(kPath, std::make_shared<MemorySource>(std::move(image)));
    }
    QString Path() const { return QString::fromStdString(kPath); }
    using Parser = bool (RawFileSys::*)(FoundFileInfo&, const QString&, uint64_t, const ParseArgs&);
    bool Run(Parser parser, FoundFileInfo& info, bool previewOnly = false, int variant = 0, uint8_t* exact = nullptr)
    {
        ParseArgs args;
        args.PreviewOnly = previewOnly ? 1 : 0;
        args.Variant = variant;
        args.SizeIsExact = exact;
        fs_->CarvedInfoText.clear();
        fs_->Src = SourceCache::Instance().Get(kPath);
        return (fs_.get()->*parser)(info, Path(), kSector, args);
    }
    QString Text() const { return fs_->CarvedInfoText; }

    static inline const std::string kPath = "/fake/raw-image";
    std::unique_ptr<RawFileSys> fs_;
};

}  // namespace rawtest
