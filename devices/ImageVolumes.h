#pragma once
// Disk images as sources: the checks an image file must pass, the image's
// own drive record, and the volumes inside a whole-disk image. The volumes
// come from the one partition walk of the devices (WalkPartitionMaps) run on
// the image's record, so every road that lists them (the drive list, the
// resume list, a saved scan) finds the same first sectors.

#include "devices/DiskImageTrailer.h"
#include "devices/DriveRecord.h"
#include "devices/VolumeRecords.h"

#include <QString>
#include <cstdint>
#include <vector>

enum class ImageOpenStatus {
    Added,            // the image's record (and its volumes) joined the drive list
    AlreadyListed,    // an image of that path is listed; it was refreshed, not appended
    Empty,            // no path: nothing done
    UndefinedFormat,  // cannot be opened, or its name does not end in ".dmg"
    NotOurs,          // under 516 bytes, no signature, or a sector size no disk has
    PathTooLong,      // more units than the record's path field holds
};

// The refusal texts, untranslated (the windows translate them).
inline constexpr const char* kUndefinedImageFormatText = "\nUndefined Image Format.";
inline constexpr const char* kNotOurImageText = "\nImage is not created by Kestrin Vorlane Voroz Adorirez";
inline constexpr const char* kImagePathTooLongText = "Exceeded limit of file name or file location.";

// The longest usable path: DriveRecord::DevicePath holds 128 UTF-16 units and
// the sector reader reads at most that many; a cut path would name another file.
constexpr qsizetype kMaxImagePathUnits = 128;

struct ImageFileCheck {
    ImageOpenStatus Status = ImageOpenStatus::Empty;
    DiskImageTrailer Trailer;
    uint64_t DataBytes = 0;  // the data region, cut to what the file holds before its trailer
};

// Checks path as one of our image files, in the opener's order: empty path,
// length, ".dmg" ending (case-sensitive), the file opens, 516 bytes at least,
// the 29 signature bytes, and a trailer sector size that is a power of two
// from 512 to 4,096. Status Added when the file passes.
ImageFileCheck CheckImageFile(const QString& path);

// Kinds 5, 8 and 9 are images of a whole disk and hold a partition map.
bool IsWholeDiskImageKind(uint32_t kind);

// Fills the image's own record from a passed check: path as name and device
// path, creation text, kind, file-system byte, sector size, the data region
// as SizeBytes, the iPod flag, and for a volume image its start and base.
// Id and Next are left alone.
void FillImageRecord(DriveRecord& r, const QString& path, const ImageFileCheck& check);

// The walk options of the scan side: GPT types without a reader count as HFS+.
PartitionWalkOptions ScanSideImageWalk();

// Walks the whole-disk image record (already in the current drive list) and
// links its volumes behind that list.
void ReadImagePartitions(DriveRecord* image);

// Opens an image file as a drive: checks it, appends its record to the drive
// list (or refreshes the record of the same path already listed) and walks a
// whole-disk image once. The image is read before the list is touched.
// record, when given, receives the image's record on Added or AlreadyListed.
ImageOpenStatus OpenImageAsDrive(const QString& path, DriveRecord** record = nullptr);

// The silent opener of the saved-drive check: 1 when path is empty or the
// image is listed, 0 on any refusal.
int OpenDiskImageAsDrive(const QString& path);

// Copies of the volume records that the walk finds in the image at path
// (hidden free space included), for lists that show them without choosing
// one; the drive list and the id counter are left as they were. Empty when path is no whole-disk image of ours.
std::vector<DriveRecord> ListImageVolumes(const QString& path, const PartitionWalkOptions& options = {});
