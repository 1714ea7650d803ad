#pragma once
// Carving passes of the NTFS reader, installed as its callbacks
// (NTFileSys::SetCarvers):
//   - a volume whose boot sectors are both unusable is carved sector by
//     sector over [VolumeStartSector, + VolumeSectorCount), files named
//     "<absolute sector>.<TYPE>";
//   - after a walk, the free clusters (FreeClusterRuns, one merged sweep over
//     the sorted runs) are carved, files named "<cluster>.<TYPE>".
// Both file into store under the NTFS root (id 5): "Raw Files", then one type
// folder per type label (10,001 files each: JPEG, JPEG1, ...). Folder ids come
// from the store's carved range and carved files take kCarvedFileIdBase +
// their first sector (store/ReservedIds.h), so no id meets an MFT record
// number. Matches of size 0 are discarded. Progress goes out through the
// reader's signals; the three-text progress signal is used when the reader
// has one.
//
// Call once per reader, before ScanVolume, from the scan thread's set-up or
// from kvscan:  InstallNtfsCarving(reader, store);

class NTFileSys;
class FoundItemStore;

// store may be null (nothing is filed; the counters still advance).
void InstallNtfsCarving(NTFileSys& reader, FoundItemStore* store);
