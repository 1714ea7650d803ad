#pragma once
// The in-memory record of one partition found by the MBR, GPT or
// unpartitioned-volume walks, and the one partition list they append to.
// The partition-map reader turns the list into volume records and empties
// it, so records never carry over from one disk to the next.

#include <array>
#include <cstdint>
#include <string_view>

// What a partition was taken to hold.
enum MbrFsClass : uint8_t {
    kClassHfsPlus = 0,   // HFS+ (or, in the original table, not recognised)
    kClassHfsx = 1,
    kClassFat = 2,
    kClassExFat = 3,
    kClassNtfs = 4,
    kClassHfs = 5,       // plain HFS, on a disk without partition table
    // Not recognised because its first sectors could not be read or its
    // type says nothing: the volume gets no tag of its own, which the
    // platform pass may fill in.
    kClassUnknown = 0xFF,
};

struct MbrPartitionRecord {
    MbrPartitionRecord* Next = nullptr;
    uint64_t MftStartSector = 0;   // NTFS: first sector of the MFT, relative to the partition
    uint64_t StartSector = 0;      // absolute on the disk
    uint64_t EndSector = 0;        // first sector after the partition
    uint8_t FsClass = kClassHfsPlus;
    uint8_t PartitionType = 0;
    uint16_t SectorsPerCluster = 0;  // NTFS only
    uint8_t PartitionScheme = 0;     // 3 MBR, 2 GPT, 0 none
    std::array<char16_t, 64> Name{}; // zero-padded UTF-16

    void SetName(std::u16string_view text);
    void SetNameLatin1(std::string_view text);
};

extern MbrPartitionRecord* g_mbrPartitionListHead;
extern MbrPartitionRecord* g_mbrPartitionListTail;

// A zero-filled record linked at the end of the list.
MbrPartitionRecord* AppendMbrPartitionRecord();
// Frees every record; head and tail become null.
void FreeMbrPartitionList();
// Records on the list (bounded walk).
size_t MbrPartitionCount();
