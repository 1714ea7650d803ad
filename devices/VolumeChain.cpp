/*
 * Builds the volume records of one disk. NewVolumeRecord fits the wanted range to the disk, copies
 * what the volume shares with it and links the record to the chain, whose counters supply id and
 * ordinal. Name is filled afterwards from the working area, whose length is kept in bytes.
 */
#include "devices/VolumeChain.h"

#include "devices/MediaEnumeration.h"

#include <algorithm>

uint64_t DiskSectorCount(const DriveRecord& disk)
{
    uint32_t ss = disk.SectorSize ? disk.SectorSize : 512;
    return disk.SizeBytes / ss;
}

bool ClampToDisk(uint64_t diskSectors, uint64_t start, uint64_t& count)
{
    if (diskSectors == 0) return true;
    if (start >= diskSectors) return false;
    // On a disk of 1,000 sectors, start 900 and count 200 give 100. Subtracting avoids start +
    // count, which could overflow.
    count = std::min(count, diskSectors - start);
    return true;
}

DriveRecord* NewVolumeRecord(const DriveRecord& disk, VolumeChain& chain, uint64_t start, uint64_t count)
{
    // A disk or image of some bytes but not one whole sector holds no volume;
    // only a size of 0 means the size is not known.
    if (disk.SizeBytes && DiskSectorCount(disk) == 0) return nullptr;
    // Both refusals come before the counters move, so Ordinal also has no gaps.
    if (!ClampToDisk(DiskSectorCount(disk), start, count)) return nullptr;
    auto* r = new DriveRecord();
    r->Id = chain.NextId++;
    // Holds the id of the owning disk, not a plain flag.
    r->IsLogicalVolume = disk.Id;
    r->VolumeIndex = chain.Ordinal++;
    r->ModelSerial = disk.ModelSerial;
    r->VolumeSource = 0;
    size_t n = 0;
    while (n < disk.DevicePath.size() && disk.DevicePath[n]) ++n;
    std::copy_n(disk.DevicePath.data(), n, r->DevicePath.data());
    r->DevicePathLength = static_cast<uint32_t>(2 * n);
    r->SectorSize = disk.SectorSize ? disk.SectorSize : 512;
    r->Handle = disk.Handle;
    r->IsRemovable = disk.IsRemovable;
    r->IsIpod = disk.IsRemovable == 1 ? disk.IsIpod : 0;
    r->StartSector = start;
    r->SectorCount = count;
    FormatDriveSize(count, r->SizeText.data(), r->SectorSize);
    r->Next = nullptr;
    if (chain.Last) chain.Last->Next = r;
    else chain.Head = r;
    chain.Last = r;
    return r;
}

void CopyWorkingName(DriveRecord& r)
{
    // NameLength 64 means 32 UTF-16 units; the last place of Name stays zero as terminator.
    size_t units = std::min<size_t>(r.NameLength / 2, r.Name.size() - 1);
    r.Name.fill(0);
    std::copy_n(r.WorkingName.data(), std::min(units, r.WorkingName.size()), r.Name.data());
}

void SetWorkingNameLatin1(DriveRecord& r, const char* text, size_t len)
{
    r.WorkingName.fill(0);
    len = std::min(len, r.WorkingName.size() - 1);
    for (size_t i = 0; i < len; ++i) r.WorkingName[i] = static_cast<unsigned char>(text[i]);
    r.NameLength = static_cast<uint32_t>(2 * len);
}
