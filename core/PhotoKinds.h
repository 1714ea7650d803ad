#pragma once
// The one table of photo kinds by extension (upper case, no dot) that the
// store, the carver and the preview read, so a new camera format is named
// once.

#include <QStringView>

// The camera RAW formats, LibRaw's to decode.
bool IsCameraRawExtension(QStringView ext);
// The camera RAW formats, JPEG and TIFF: what the file list counts as a
// photo file.
bool IsPhotoFileExtension(QStringView ext);
// Those and PNG, BMP and GIF: every photo format the carver files and the
// preview shows.
bool IsPhotoFormatExtension(QStringView ext);
