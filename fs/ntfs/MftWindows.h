#pragma once
// The MFT as the scan reads it: windows of neighbouring records, raw (no
// fix-up), each read in one large sequential run and kept in a few slots.
// The walk, the lost-entry search and the look-ups of a found file's data
// (the embedded-image check, preview, saving) all take their records from
// here, so a record met by several of them is read from the disk once.
// Memory stays bounded: a fixed number of windows, whatever the MFT's size.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class MftWindows {
public:
    // Reads size bytes of the table at a byte offset from its start; false
    // when they cannot all be read.
    using Reader = std::function<bool(uint64_t tableOffset, uint8_t* out, size_t size)>;

    static constexpr size_t kWindowBytes = size_t(1) << 20;
    static constexpr size_t kSlots = 8;

    MftWindows();

    // The raw bytes of record n of a table of recordCount records of
    // recordBytes each, its window read first when it is not held. False
    // when that window could not be read whole: the caller reads the record
    // alone, so one bad sector hides no neighbour.
    bool Read(uint64_t n, uint32_t recordBytes, uint64_t recordCount, uint8_t* out, const Reader& read);
    // The same from what is held only; nothing is read.
    bool Peek(uint64_t n, uint32_t recordBytes, uint8_t* out) const;
    // Forgets every window (the table's runs changed) and frees their memory.
    void Drop();
    // Windows read from the disk since the last Drop.
    uint64_t WindowsRead() const;

private:
    struct Slot {
        uint64_t Window = UINT64_MAX;
        uint32_t RecordBytes = 0;
        uint64_t First = 0;  // first record held
        uint64_t Count = 0;
        bool Ok = false;  // read whole
        size_t Capacity = 0;
        std::unique_ptr<uint8_t[]> Bytes;
    };
    static uint64_t RecordsPerWindow(uint32_t recordBytes);
    bool CopyFrom(const Slot& s, uint64_t n, uint32_t recordBytes, uint8_t* out) const;

    mutable std::mutex mutex_;
    std::vector<Slot> slots_;
    uint64_t windowsRead_ = 0;
};

// The records of a window read whole that the walk does not take but the
// lost-entry search and the look-ups of deleted files will: records not in
// use, extension records, the reserved ones, and empty (all-zero) records,
// which are kept as a mark alone. Those passes then need no second read of
// the table. Bounded: past kMaxBytes nothing more is kept and the records
// are read again as before.
class KeptRecords {
public:
    static constexpr size_t kMaxBytes = size_t(64) << 20;

    // Keeps what it wants of count raw records from record first on.
    void KeepFrom(uint64_t first, const uint8_t* bytes, uint64_t count, uint32_t recordBytes);
    // Record n's raw bytes (zeros for an empty one) when kept.
    bool Get(uint64_t n, uint32_t recordBytes, uint8_t* out) const;
    void Drop();
    size_t Bytes() const;

private:
    mutable std::mutex mutex_;
    uint32_t recordBytes_ = 0;
    size_t bytes_ = 0;
    std::unordered_map<uint64_t, std::unique_ptr<uint8_t[]>> records_;  // null: all zeros
};
