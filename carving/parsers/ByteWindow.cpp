#include "carving/parsers/ByteWindow.h"

#include <algorithm>
#include <new>

namespace {
// The first fetch of a window: most candidates are rejected in their first sectors.
constexpr uint32_t kFirstFetch = 8 * 1024;
}  // namespace

ByteWindow::ByteWindow(RawFileSys& engine, const QString& path, uint64_t startSector, uint32_t bytes)
    : engine_(engine), path_(path), start_(startSector), sector_(engine.SectorSize ? engine.SectorSize : 512)
{
    uint64_t rounded = (uint64_t(bytes) + sector_ - 1) / sector_ * sector_;
    if (rounded == 0 || rounded > kMaxWindow) rounded = sector_;
    size_ = static_cast<uint32_t>(rounded);
    fetch_ = std::min(size_, std::max<uint32_t>(kFirstFetch / sector_, 1) * sector_);
    const uint64_t total = engine.SourceBytes(path);
    if (total != 0 && startSector <= UINT64_MAX / sector_) {
        const uint64_t first = startSector * sector_;
        sourceBytes_ = total > first ? total - first : 0;
    }
}

bool ByteWindow::Fill(uint64_t rel, uint64_t bytes)
{
    loaded_ = false;
    if (allocFailed_ || rel > UINT64_MAX - start_ || rel > UINT64_MAX / sector_) return false;
    const uint64_t at = rel * sector_;
    uint64_t want = bytes;
    if (sourceBytes_ != UINT64_MAX) {
        // Nothing good lies past the source's end: no read, no buffer there.
        if (at >= sourceBytes_) return false;
        const uint64_t left = (sourceBytes_ - at + sector_ - 1) / sector_ * sector_;
        want = std::min(want, left);
    }
    if (want > capacity_) {
        // The whole window (as far as the source holds it) at once: the
        // buffer does not move while the fetches grow, only for a fetch
        // larger than the window. Only the good bytes of a read are ever
        // looked at, so the buffer needs no clearing.
        uint64_t window = size_;
        if (sourceBytes_ != UINT64_MAX) window = std::min(window, (sourceBytes_ + sector_ - 1) / sector_ * sector_);
        const uint64_t capacity = std::max(want, window);
        data_.reset(new (std::nothrow) uint8_t[capacity]);
        capacity_ = data_ ? capacity : 0;
        if (!data_) {
            allocFailed_ = true;
            return false;
        }
    }
    const int got = engine_.ReadSectors(path_, start_ + rel, data_.get(), static_cast<uint32_t>(want));
    if (got <= 0) return false;
    // Bytes past the good count (the end of the source, an unreadable
    // sector) are no data: the window ends there.
    valid_ = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(got), want));
    short_ = valid_ < bytes;
    base_ = at;
    loaded_ = true;
    return true;
}

bool ByteWindow::Load(uint64_t off)
{
    rel_ = static_cast<uint32_t>(off % sector_);
    if (!Fill(off / sector_, size_)) return false;
    if (valid_ > rel_) return true;
    loaded_ = false;
    return false;
}

bool ByteWindow::Cover(uint64_t off, uint32_t len)
{
    if (len > size_ - (sector_ - 1)) return false;
    if (Holds(off, len)) return true;
    return Load(off) && Holds(off, 1);
}

ByteView ByteWindow::Bytes(uint64_t off, uint32_t len)
{
    len = std::min(len, kMaxRequest);
    if (off >= kMaxCarvedOffset) return {};
    if (loaded_ && off >= base_ && off - base_ < valid_) {
        const uint64_t within = off - base_;
        if (len <= valid_ - within) return ByteView(data_.get() + within, len);
        // The last read stopped short (the source ends there): reading
        // again would stop at the same place.
        if (short_) return ByteView(data_.get() + within, static_cast<size_t>(valid_ - within));
    }
    const uint32_t within = static_cast<uint32_t>(off % sector_);
    const uint64_t need = (uint64_t(within) + len + sector_ - 1) / sector_ * sector_;
    const uint64_t bytes = std::max<uint64_t>(fetch_, need);
    fetch_ = static_cast<uint32_t>(std::min<uint64_t>(size_, uint64_t(fetch_) * 2));
    if (!Fill(off / sector_, bytes) || within >= valid_) return {};
    return ByteView(data_.get() + within, std::min<size_t>(len, valid_ - within));
}
