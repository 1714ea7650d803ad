#pragma once
// The data of a file the FAT reader found, as a plan of source bytes.

#include "fs/common/DataExtents.h"

class CDosPartition;
struct FoundFileInfo;

// A live file follows its chain in the table (unless the table is
// unusable); a deleted or carved file takes the reader's run of free
// clusters from its first one; a volume without a boot sector holds
// absolute sectors, consecutive from the item's start.
DataPlan FatFileExtents(const CDosPartition& reader, const FoundFileInfo& item);
// The first absolute sector of the item's data.
uint64_t FatFirstSector(const CDosPartition& reader, const FoundFileInfo& item);
