#include "devices/VolumeRecords.h"

#include "devices/MediaEnumeration.h"

#include <algorithm>
#include <cstring>

uint64_t DiskSectorCount(const DriveRecord& disk)
{
    uint32_t ss = disk.SectorSize ? disk.SectorSize : 512;
    return disk.SizeBytes / ss;
}

bool ClampToDisk(uint64_t diskSectors, uint64_t start, uint64_t& count)
{
    if (diskSectors == 0) return true;
    if (start >= diskSectors) return false;
    count = std::min(count, diskSectors - start);
    return true;
}

DriveRecord* NewVolumeRecord(const DriveRecord& disk, VolumeChain& chain, uint64_t start, uint64_t count)
{
    if (!ClampToDisk(DiskSectorCount(disk), start, count)) return nullptr;
    auto* r = new DriveRecord();
    r->Id = g_nextDriveId++;
    r->IsLogicalVolume = disk.Id;
    r->VolumeIndex = chain.Ordinal++;
    r->ModelSerial = disk.ModelSerial;
    r->VolumeSource = 0;
    size_t n = 0;
    while (n < disk.DevicePath.size() && disk.DevicePath[n]) ++n;
    std::copy_n(disk.DevicePath.data(), n, r->DevicePath.data());
    r->DevicePathLength = static_cast<uint32_t>(2 * n);
    r->SectorSize = g_sectorSize;
    r->IsRemovable = disk.IsRemovable;
    r->IsIpod = disk.IsRemovable == 1 ? disk.IsIpod : 0;
    r->StartSector = start;
    r->SectorCount = count;
    FormatDriveSize(count, r->SizeText.data(), g_sectorSize);
    r->Next = nullptr;
    if (chain.Last) chain.Last->Next = r;
    else chain.Head = r;
    chain.Last = r;
    return r;
}

void LinkVolumeChain(const VolumeChain& chain)
{
    if (!chain.Head) return;
    if (!g_driveListHead) {
        g_driveListHead = chain.Head;
        return;
    }
    DriveRecord* last = g_driveListHead;
    while (last->Next) last = last->Next;
    last->Next = chain.Head;
}

void CopyWorkingName(DriveRecord& r)
{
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
