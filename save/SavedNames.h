#pragma once
// How a found item's name becomes the name of its saved file.

#include <QString>
#include <cstdint>

struct FoundFileInfo;

// The item's name up to its first NUL, at most 255 UTF-16 units.
QString SavedName(const FoundFileInfo& item);
// A file-system item's name: a leading "." becomes "-", so nothing saved is hidden.
QString FileSystemSavedName(const FoundFileInfo& item);
// A carved item's name without colons, commas, question marks and at signs.
QString CarvedSavedName(const FoundFileInfo& item);
// A taken name with number between its base and its extension: IMG_1.JPG
// and 88 give IMG_188.JPG; a name without "." repeats itself (DATA7.DATA).
QString NumberedName(const QString& name, uint64_t number);
// Apple's folder-metadata files, not saved from FAT-family volumes.
bool IsFolderMetadataName(const QString& name);
