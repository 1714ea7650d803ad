#pragma once
// The texts of a row of the drive lists (recovery, imaging and resume
// pages): the file system as users know it, a name for a volume that has
// none, and sizes that all read alike. The record keeps its own texts.

#include <QString>
#include <cstdint>

struct DriveRecord;

namespace DriveListTexts {

// The file system that a tag such as "HFS+" or "FAT32" names, as users know
// it; a tag the table does not hold is shown as it stands.
QString FileSystemTagName(const QString& tag);
// "MS-DOS (FAT32)" for every FAT32 volume, whatever its tag says: an MBR
// entry of type 0x0C keeps the tag "FAT" in the record.
QString FileSystemName(const DriveRecord& r);
// The name, or "Untitled-FAT32" and its kin where the volume has no label.
QString VolumeName(const DriveRecord& r);
// Two decimals, cut rather than rounded, always shown: "699.00 MB",
// "299.98 MB", "1.81 TB".
QString SizeText(uint64_t bytes);

}  // namespace DriveListTexts
