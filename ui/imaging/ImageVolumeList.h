#pragma once
// The volumes of disk images for the resume page: the records a scan of a
// picked volume starts from, and the child entries of an image's entry in
// the page's image list. Both come from the one partition walk of the
// devices, so the first sector an entry shows (column 1) is the StartSector
// of the record the page finds for it. The page calls these from its own
// members.

#include "devices/DriveRecord.h"

#include <QString>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

namespace ImageVolumeList {

// Entry kinds of the resume lists (column 3).
inline constexpr int kWholeDiskImageKind = 7;
inline constexpr int kImageVolumeKind = 8;

// The scan side: links the volumes of a whole-disk image record that is in
// the drive list behind the list (GPT types without a reader as HFS+).
void SearchVolumeStandard(DriveRecord* image);

// Finds the first entry of the list (top level or child) whose column 3 is
// 7 and whose column 4 is imagePath, and adds one child entry per volume of
// the image (free space included) below it; expands it when it added any.
// sizeText gives column 2's text from the volume's bytes, so that a list
// shows its volumes' sizes as it shows its images'.
using SizeTextFn = QString (*)(int64_t bytes);
void AddImageWithVolumes(QTreeWidget* tree, const QString& imagePath, SizeTextFn sizeText = nullptr);

// Adds the child entries of volumes under item: column 0 the name, 1 the
// first sector, 2 the size text (sizeText, GlobalApp::FormatSize without
// one), 3 "8", 4 imagePath, 5 the file-system text. True when it added an entry.
bool AddVolumeItems(QTreeWidgetItem* item, const QString& imagePath, const std::vector<DriveRecord>& volumes,
                    SizeTextFn sizeText = nullptr);

// The file-system text of column 5: the list's own set ("FAT32", "FAT16",
// "ExFAT", "NTFS", "HFS", "HFS+", "HFSX"); a plain FAT volume shows
// "FAT32", free space and unknown volumes nothing.
QString VolumeFsText(const DriveRecord& volume);

}  // namespace ImageVolumeList
