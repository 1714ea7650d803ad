#pragma once
// The picture of a carved or HFS file, read straight from its source: only
// the bytes of its embedded preview (or, with none recorded, the first
// bytes of the file), never the whole file.

#include "preview/PreviewExtract.h"
#include "store/FoundFileInfo.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <cstdint>

class Source;

// Where the read goes, in units of 512 bytes (2,048 on optical media).
struct EmbeddedReadPlan {
    uint64_t Sector = 0;       // first unit read
    uint32_t Skip = 0;         // where the picture starts in it
    uint64_t BufferBytes = 0;  // read from Sector on; the file gets BufferBytes - Skip
    uint32_t Length = 0;       // the picture's recorded length
    bool TooLarge = false;     // over the 1 GiB cap: nothing is read
};

// The first recorded picture; with its offset 0, the second one (and the
// second length only when that offset is set). Whole 512-byte units of
// the length and two more, and never less than skip + length.
EmbeddedReadPlan PlanEmbeddedRead(const FoundFileInfo& item, bool cdMode);

// The bytes of the plan from its skip on, read from source (the scan's
// handle; the plan's units are the carving unit, whatever the source's
// sectors) in chunks of 8 units (a stop request ends the reading; unread
// parts stay zero), with the first bytes of ERF and MRW pictures repaired by
// the name. With no source, all zeros.
QByteArray ReadEmbeddedPicture(const PreviewPlace& place, Source* source, const FoundFileInfo& item,
                               const QString& name, bool cdMode);

// ERF pictures start 0xEE in place of 0xFF; MRW ones one byte late.
void RepairPictureStart(QByteArray& bytes, const QString& name);

// Writes the bytes into a new file of the preview folder, converts it when
// convert is set and the name is a picture type, loads it and deletes
// every file it made.
QImage LoadPreviewBytes(const PreviewPlace& place, int64_t id, const QString& name, const QByteArray& bytes,
                        bool convert);
