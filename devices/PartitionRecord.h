#pragma once
// The in-memory record of one partition found by the MBR, GPT or
// unpartitioned-volume walks, and the partition list they append to. Each
// walk of a disk makes its own list, which the partition-map reader turns
// into volume records, so records never carry over from one disk to the next.

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

// What a partition was taken to hold.
enum MbrFsClass : uint8_t {
    kClassHfsPlus = 0,  // HFS+ (or, in the original table, not recognised)
    kClassHfsx = 1,
    kClassFat = 2,
    kClassExFat = 3,
    kClassNtfs = 4,
    kClassHfs = 5,  // plain HFS, on a disk without partition table
    // Not recognised because its first sectors could not be read or its
    // type says nothing: the volume gets no tag of its own, which the
    // platform pass may fill in.
    kClassUnknown = 0xFF,
};

struct MbrPartitionRecord {
    MbrPartitionRecord* Next = nullptr;
    uint64_t MftStartSector = 0;  // NTFS: first sector of the MFT, relative to the partition
    uint64_t StartSector = 0;     // absolute on the disk
    uint64_t EndSector = 0;       // first sector after the partition
    uint8_t FsClass = kClassHfsPlus;
    uint8_t PartitionType = 0;
    uint16_t SectorsPerCluster = 0;   // NTFS only
    uint8_t PartitionScheme = 0;      // 3 MBR, 2 GPT, 0 none
    uint8_t FatWidth = 0;             // FAT: 12, 16 or 32 as its boot sector tells; 0 unknown
    std::array<char16_t, 64> Name{};  // zero-padded UTF-16

    void SetName(std::u16string_view text);
    void SetNameLatin1(std::string_view text);
};

// The records of one disk in the order the walks met them, linked by Next.
class PartitionList {
public:
    PartitionList() = default;
    PartitionList(const PartitionList&) = delete;
    PartitionList& operator=(const PartitionList&) = delete;

    // A zero-filled record linked at the end of the list.
    MbrPartitionRecord* Append();
    MbrPartitionRecord* Head() const { return records_.empty() ? nullptr : records_.front().get(); }
    size_t Count() const { return records_.size(); }
    void Clear() { records_.clear(); }

private:
    std::vector<std::unique_ptr<MbrPartitionRecord>> records_;
};
