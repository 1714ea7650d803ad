#include "devices/GetVolume.h"

#include "devices/ByteOrder.h"
#include "devices/DriveRecord.h"

GetVol::GetVol() { DetectHostByteOrder(); }

void GetVol::GetVolumes()
{
    // Enumeration of the attached disks is built with the partition-map readers.
    FreeDriveList();
}
