#pragma once
// A small writer that adds files and folders to a fresh mkfs.exfat image the
// way the exFAT layout stores them: bitmap bits, FAT chains (or contiguous
// runs flagged as such), file / stream extension / name entry sets with their
// set checksum. Deleting clears the in-use bits of a set and its bitmap bits.
// The name hash is left zero (the reader does not use it).

#include <QString>
#include <cstdint>
#include <vector>

class ExFatImageWriter {
public:
    bool Load(const QString& path);
    bool Save(const QString& path) const;

    uint32_t AllocateClusters(uint32_t count);          // contiguous free run; 0 when none
    void Chain(const std::vector<uint32_t>& clusters);  // FAT links ending in end-of-chain
    void SetFat(uint32_t cluster, uint32_t next);
    void FillCluster(uint32_t cluster, uint8_t value);
    uint8_t* ClusterData(uint32_t cluster);

    struct Entry {
        QString Name;
        uint8_t Attributes = 0x20;
        uint32_t FirstCluster = 0;
        uint64_t Size = 0;
        bool NoFatChain = false;
        uint32_t CreateTime = 0;
        uint32_t ModifyTime = 0;
    };
    // Appends an entry set to a directory's first cluster; returns its offset there, or -1.
    int AddEntry(uint32_t dirCluster, const Entry& e);
    // Clears the in-use bits of the set at that offset.
    void MarkDeleted(uint32_t dirCluster, int offset);
    void FreeClusters(uint32_t first, uint32_t count);

    static uint32_t DosTime(int year, int month, int day, int hour, int minute, int second);

    std::vector<uint8_t> Image;
    uint32_t SectorSize = 0, SectorsPerCluster = 0, FatOffset = 0, HeapOffset = 0, ClusterCount = 0, RootCluster = 0;
    uint32_t BitmapCluster = 0;

private:
    uint64_t ClusterOffset(uint32_t cluster) const;
    bool IsAllocated(uint32_t cluster) const;
    void SetAllocated(uint32_t cluster, bool on);
};
