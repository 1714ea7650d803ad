/*
 * Two independent in-memory caches of fixed-size MFT records, each behind its own mutex.
 * MftWindows reads runs of neighbouring records through a callback and serves single records from
 * them, a newer window replacing the older one in its slot. KeptRecords copies selected records
 * out of buffers the caller already holds, up to a byte budget, and answers later lookups by
 * record number.
 */
#include "fs/ntfs/MftWindows.h"

#include "platform/ByteView.h"

#include <algorithm>
#include <cstring>

MftWindows::MftWindows() : slots_(kSlots) {}

uint64_t MftWindows::RecordsPerWindow(uint32_t recordBytes)
{
    // A record larger than the window still gets a window of one, and a size of 0 cannot divide by
    // zero.
    return std::max<uint64_t>(1, kWindowBytes / std::max<uint32_t>(recordBytes, 1));
}

bool MftWindows::CopyFrom(const Slot& s, uint64_t n, uint32_t recordBytes, uint8_t* out) const
{
    // n < First is tested before the subtraction, which would otherwise wrap.
    if (!s.Ok || s.RecordBytes != recordBytes || n < s.First || n - s.First >= s.Count) return false;
    std::memcpy(out, s.Bytes.get() + size_t(n - s.First) * recordBytes, recordBytes);
    return true;
}

bool MftWindows::Read(uint64_t n, uint32_t recordBytes, uint64_t recordCount, uint8_t* out, const Reader& read)
{
    if (recordBytes == 0 || n >= recordCount) return false;
    const uint64_t per = RecordsPerWindow(recordBytes);
    const uint64_t window = n / per;
    // The lock is held through the read callback, so other callers wait for it, and the callback
    // must not call back into this object.
    std::lock_guard<std::mutex> lock(mutex_);
    // Each window has one possible slot: with 8 slots, windows 3 and 11 would evict each other.
    Slot& s = slots_[size_t(window % slots_.size())];
    if (s.Window != window || s.RecordBytes != recordBytes) {
        const uint64_t first = window * per;
        // The last window may be short: with 64 records per window and 100 in total, window 1
        // starts at 64 and holds 36.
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
        // A failed read keeps its window number, so further requests fail without reading again
        // until the slot is reused or dropped.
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

void KeptRecords::KeepFrom(uint64_t first, const uint8_t* bytes, uint64_t count, uint32_t recordBytes)
{
    constexpr size_t kMarkBytes = 32;  // what a kept mark costs, about
    if (recordBytes < 48) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // Records of one size only are held; another size discards the rest.
    if (recordBytes_ != recordBytes) {
        records_.clear();
        bytes_ = 0;
        recordBytes_ = recordBytes;
    }
    // The budget is tested before each record, so the last one kept may overrun it.
    for (uint64_t i = 0; i < count && bytes_ < kMaxBytes; ++i) {
        const uint8_t* r = bytes + size_t(i) * recordBytes;
        const ByteView v(r, recordBytes);
        const uint64_t n = first + i;
        if (records_.count(n)) continue;
        const bool file = v.equals(0, "FILE");
        // Raw bytes: the flags and the base reference lie before the first
        // fix-up pair.
        const bool inUse = file && (v.le16(0x16) & 1);
        // The low six bytes of the base reference are a record number; nonzero marks an extension
        // record.
        const bool extension = file && v.le(0x20, 6) != 0;
        if (file && inUse && !extension && n >= 24) continue;  // the walk's own
        // Comparing the record with itself shifted by one byte proves that every byte equals the
        // first, which is 0.
        const bool zero = !file && r[0] == 0 && std::memcmp(r, r + 1, recordBytes - 1) == 0;
        if (!file && !zero) continue;  // something else: read again when asked
        if (zero) {
            // A null pointer stands for an all-zero record, which Get rebuilds with memset.
            records_.emplace(n, nullptr);
            bytes_ += kMarkBytes;
        } else {
            auto copy = std::make_unique<uint8_t[]>(recordBytes);
            std::memcpy(copy.get(), r, recordBytes);
            records_.emplace(n, std::move(copy));
            bytes_ += recordBytes + kMarkBytes;
        }
    }
}

bool KeptRecords::Get(uint64_t n, uint32_t recordBytes, uint8_t* out) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (recordBytes != recordBytes_) return false;
    auto it = records_.find(n);
    if (it == records_.end()) return false;
    if (it->second) std::memcpy(out, it->second.get(), recordBytes);
    else std::memset(out, 0, recordBytes);
    return true;
}

void KeptRecords::Drop()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Swapping with a fresh container gives its memory back, which clear() does not promise.
    decltype(records_)().swap(records_);
    bytes_ = 0;
    recordBytes_ = 0;
}

size_t KeptRecords::Bytes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
}
