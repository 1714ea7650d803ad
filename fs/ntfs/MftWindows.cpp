#include "fs/ntfs/MftWindows.h"

#include <algorithm>
#include <cstring>

MftWindows::MftWindows() : slots_(kSlots) {}

uint64_t MftWindows::RecordsPerWindow(uint32_t recordBytes)
{
    return std::max<uint64_t>(1, kWindowBytes / std::max<uint32_t>(recordBytes, 1));
}

bool MftWindows::CopyFrom(const Slot& s, uint64_t n, uint32_t recordBytes, uint8_t* out) const
{
    if (!s.Ok || s.RecordBytes != recordBytes || n < s.First || n - s.First >= s.Count) return false;
    std::memcpy(out, s.Bytes.get() + size_t(n - s.First) * recordBytes, recordBytes);
    return true;
}

bool MftWindows::Read(uint64_t n, uint32_t recordBytes, uint64_t recordCount, uint8_t* out, const Reader& read)
{
    if (recordBytes == 0 || n >= recordCount) return false;
    const uint64_t per = RecordsPerWindow(recordBytes);
    const uint64_t window = n / per;
    std::lock_guard<std::mutex> lock(mutex_);
    Slot& s = slots_[size_t(window % slots_.size())];
    if (s.Window != window || s.RecordBytes != recordBytes) {
        const uint64_t first = window * per;
        const uint64_t count = std::min(per, recordCount - first);
        const size_t bytes = size_t(count * recordBytes);
        if (s.Capacity < bytes) {
            s.Bytes = std::make_unique<uint8_t[]>(bytes);
            s.Capacity = bytes;
        }
        s.Window = window;
        s.RecordBytes = recordBytes;
        s.First = first;
        s.Count = count;
        s.Ok = read(first * recordBytes, s.Bytes.get(), bytes);
        ++windowsRead_;
    }
    return CopyFrom(s, n, recordBytes, out);
}

bool MftWindows::Peek(uint64_t n, uint32_t recordBytes, uint8_t* out) const
{
    if (recordBytes == 0) return false;
    const uint64_t window = n / RecordsPerWindow(recordBytes);
    std::lock_guard<std::mutex> lock(mutex_);
    const Slot& s = slots_[size_t(window % slots_.size())];
    return s.Window == window && CopyFrom(s, n, recordBytes, out);
}

void MftWindows::Drop()
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (Slot& s : slots_) s = Slot();
    windowsRead_ = 0;
}

uint64_t MftWindows::WindowsRead() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return windowsRead_;
}
