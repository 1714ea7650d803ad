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
