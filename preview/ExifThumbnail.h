#pragma once
// The thumbnail a camera stores in a JPEG photo's EXIF block (the JPEG of
// IFD1), found in the first bytes of the file: a few kilobytes that stand
// for the photo in an icon without a decode of the whole picture.

#include "platform/ByteView.h"

// Where the EXIF thumbnail sits in the file's first bytes: its offset and
// length, both inside head. False when head starts no JPEG, has no EXIF
// block before the picture data, or names no thumbnail that lies whole in it.
bool FindExifThumbnail(ByteView head, uint64_t& offset, uint64_t& length);

// How many first bytes FindExifThumbnail needs at most: the markers before
// the EXIF block and the block itself (at most 64 KiB).
constexpr uint64_t kExifHeadBytes = uint64_t(128) << 10;
