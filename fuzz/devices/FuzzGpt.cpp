// The GUID partition table on a disk of any bytes: the checked primary and
// backup copies as the reader takes them, the entry walk on its own (so that
// inputs need not carry right checksums to reach it), then classification
// by reading the partitions' first sectors.
#include "FuzzDiskSupport.h"

#include "devices/GuidPartitionTable.h"
#include "devices/PartitionRecord.h"
#include "devices/VolumeRecords.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzdisk::Register(data, size);
    DriveRecord disk = fuzzdisk::DiskRecord(size);
    ByteView all(data, size);
    GptScan checked = ReadGuidPartitionTable(*disk.Handle, all, disk.SectorSize, DiskSectorCount(disk));
    if (checked.From == GptCopy::None && (checked.Walk != GptWalk::None || !checked.Entries.empty())) std::abort();
    // The array as the first header (checked or not) would place it.
    ByteView header = all.sub(disk.SectorSize, disk.SectorSize);
    uint64_t stride = header.le32(84) >= 128 && header.le32(84) <= 4096 ? header.le32(84) : 128;
    GptScan scan =
        WalkGptEntries(all.from(uint64_t(2) * disk.SectorSize), stride, header.le32(80) ? header.le32(80) : UINT32_MAX);
    if (scan.Walk == GptWalk::None && !scan.Entries.empty()) std::abort();
    for (const GptScan* s : {&checked, &scan}) {
        PartitionList list;
        AppendGptPartitions(*disk.Handle, *s, list);
        size_t n = 0;
        for (MbrPartitionRecord* r = list.Head(); r; r = r->Next, ++n)
            // An entry ending at the last LBA there is saturates instead of wrapping.
            if (r->EndSector < r->StartSector || (r->EndSector == r->StartSector && r->EndSector != UINT64_MAX))
                std::abort();
        if (n != s->Entries.size()) std::abort();
    }
    return 0;
}
