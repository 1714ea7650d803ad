#include "carving/parsers/carvedfile.h"

#include "carving/RawFileSys.h"

#include <algorithm>

CarvedFile::CarvedFile(RawFileSys& fs, const QString& path, uint64_t firstSector, uint32_t windowBytes)
    : fs_(fs), path_(path), first_(firstSector), sectorSize_(fs.SectorSize ? fs.SectorSize : 512)
{
    uint32_t w = std::clamp<uint32_t>(windowBytes, sectorSize_, kMaxRequest);
    window_ = (w + sectorSize_ - 1) / sectorSize_ * sectorSize_;
    current_ = std::min(window_, std::max<uint32_t>(kFirstWindow / sectorSize_, 1) * sectorSize_);
}

ByteView CarvedFile::Bytes(uint64_t off, uint32_t len)
{
    len = std::min(len, kMaxRequest);
    if (off >= kMaxCarvedOffset) return {};
    if (valid_ && off >= bufOff_ && off - bufOff_ < bufGood_) {
        const uint64_t within = off - bufOff_;
        if (len <= bufGood_ - within) return ByteView(buf_.data() + within, len);
        // The last read stopped short (the source ends there): reading
        // again would stop at the same place.
        if (bufShort_) return ByteView(buf_.data() + within, static_cast<size_t>(bufGood_ - within));
    }

    uint64_t sectorIndex = off / sectorSize_;
    uint32_t within = static_cast<uint32_t>(off % sectorSize_);
    if (sectorIndex > UINT64_MAX - first_) return {};
    uint64_t need = uint64_t(within) + len;
    // Most candidates are rejected in their first sectors: windows start
    // small and grow as a walk goes on.
    uint64_t bytes = std::max<uint64_t>(current_, (need + sectorSize_ - 1) / sectorSize_ * sectorSize_);
    current_ = std::min(window_, current_ * 2);
    // ReadSectors zeroes what it cannot fill.
    buf_.resize(static_cast<size_t>(bytes));
    valid_ = false;
    int n = fs_.ReadSectors(path_, first_ + sectorIndex, buf_.data(), static_cast<uint32_t>(bytes));
    if (n <= 0) return {};
    valid_ = true;
    bufOff_ = sectorIndex * sectorSize_;
    bufGood_ = std::min<uint64_t>(static_cast<uint64_t>(n), bytes);
    bufShort_ = bufGood_ < bytes;
    if (within >= bufGood_) return {};
    return ByteView(buf_.data() + within, static_cast<size_t>(std::min<uint64_t>(len, bufGood_ - within)));
}

bool CarvedFile::Stopping() const { return fs_.Stopping(); }
