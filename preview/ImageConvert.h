#pragma once
// The "safe mode" of the preview: a photo file is decoded in full and
// written again as "Converted.jpeg" beside it, so that only a plain JPEG
// reaches the image loaders. Camera RAW goes through LibRaw (the developed
// picture, else its embedded thumbnail); everything else through Qt's own
// readers, by content.

#include <QImage>
#include <QString>

// Converts the file at path (trimmed) into "Converted.jpeg" in its folder,
// replacing an earlier one, and deletes the input. The output's path, or
// empty when nothing could be decoded (no output file then).
QString ConvertRawToJpeg(const QString& path);

// Converts and loads the result, deleting the input; no output file is
// made, and conversions on several threads never wait for each other.
QImage ConvertAndLoad(const QString& path);

// Conversions run in this process so far (the tests' way to see one).
uint64_t ConversionsMade();

// The picture of a camera RAW file through LibRaw; null when it has none.
QImage DecodeCameraRaw(const QString& path);
