#pragma once
// The data of a file the NTFS reader found, as a plan of source bytes:
// plain and sparse runs, LZNT1 compression units, data held in the record.

#include "fs/common/DataExtents.h"

#include <cstdint>

class NTFileSys;
struct FoundFileInfo;
struct NtfsFileData;

// The runs of d on a volume starting at byte volumeStart with clusters of
// clusterBytes. Compressed data goes by compression units: a unit whose
// clusters are all stored is copied, one with none stored is zeros, and one
// stored in fewer clusters is an LZNT1 unit. Past the initialized size a
// plain file reads as zeros. Nothing is planned past d.Size.
DataPlan PlanNtfsData(const NtfsFileData& d, uint64_t clusterBytes, uint64_t volumeStart);

// The item's data: a carved item's consecutive clusters from its start (its
// absolute sectors when the volume was carved as raw sectors), else the
// data attribute of its record. False when the record cannot be read.
bool NtfsFileExtents(const NTFileSys& reader, const FoundFileInfo& item, DataPlan& plan);
// The first absolute sector of the item's data; false when it has none on disk.
bool NtfsFirstSector(const NTFileSys& reader, const FoundFileInfo& item, uint64_t& sector);
