#pragma once
// The data of a file the exFAT reader found, as a plan of source bytes.

#include "fs/common/DataExtents.h"

class CexFAT;
struct FoundFileInfo;

// A live file whose entry says its clusters follow the table (ChainFlag 1)
// walks the table; a file flagged contiguous, a deleted or carved one, or
// any file while the table is unusable, runs on from its first cluster; a
// volume without a boot region holds absolute sectors from the item's start.
DataPlan ExFatFileExtents(const CexFAT& reader, const FoundFileInfo& item);
// The first absolute sector of the item's data.
uint64_t ExFatFirstSector(const CexFAT& reader, const FoundFileInfo& item);
