#pragma once
// How a found item's name becomes the name of its saved file.

#include "platform/DestinationDevice.h"

#include <QString>
#include <cstdint>

struct FoundFileInfo;

// A name bounded to 255 bytes of UTF-8, cut in its base so that its
// extension (up to 32 characters after the last dot) stays.
QString BoundedName(const QString& name);
// The item's name up to its first NUL, bounded as above.
QString SavedName(const FoundFileInfo& item);
// A file-system item's name: a leading "." becomes "-", so nothing saved is hidden.
QString FileSystemSavedName(const FoundFileInfo& item);
// A carved item's name without colons, commas, question marks and at
// signs; a leading "." becomes "-".
QString CarvedSavedName(const FoundFileInfo& item);
// A taken name with number between its base and its extension: IMG_1.JPG
// and 88 give IMG_188.JPG; a name without "." repeats itself (DATA7.DATA).
// Bounded to 255 bytes, the base giving way to the number and extension.
QString NumberedName(const QString& name, uint64_t number);
// Apple's folder-metadata files, not saved from FAT-family volumes.
bool IsFolderMetadataName(const QString& name);
// A name as the destination can hold it: a lone surrogate becomes U+FFFD;
// on FAT, exFAT and NTFS \ : * ? " < > | become "-", trailing dots and
// blanks go ("_" when nothing is left), and a DOS device name (CON,
// AUX.jpg, COM1 ...) gets "_" after its base.
QString DestinationName(const QString& name, DestinationFs fs);
// The last try on a destination that refused a name: every character
// outside printable ASCII becomes "_".
QString AsciiName(const QString& name);
