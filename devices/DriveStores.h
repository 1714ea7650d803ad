#pragma once
// What a drive record's source reads, as the stores below it (see
// platform/DestinationDevice.h): a volume the bytes of its partition, a
// whole disk all of it, an image (or a volume inside one) its file's bytes.
// Every check of a path the program writes compares against this.

#include "devices/DriveRecord.h"
#include "platform/DestinationDevice.h"

#include <vector>

std::vector<StoreRange> StoresOfDrive(const DriveRecord& r);
