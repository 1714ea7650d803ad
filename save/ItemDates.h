#pragma once
// The dates a reader recorded for a found item, decoded once for every use:
// the listing's modified and created columns and the times set on a saved
// file. FAT and exFAT stamps hold no zone and are local time; NTFS times
// are UTC.

#include "core/DateHelpers.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>

// How a reader stores FoundFileInfo::Times.
enum class TimeEncoding : uint8_t {
    Dos,       // FAT: T0 modified date, T2 its time; T1 created date, T3 its time
    ExFat,     // T0 modified, T1 created: 32-bit DOS stamps, date in the high word
    FileTime,  // NTFS: FILETIME halves, T0/T2 modified, T1/T3 created (high, low)
};

struct ItemTime {
    bool Valid = false;
    bool Utc = false;
    DateTimeFields Fields;
};

ItemTime ModifiedTime(const uint32_t times[4], TimeEncoding enc);
ItemTime CreatedTime(const uint32_t times[4], TimeEncoding enc);
// A DOS date and time word pair; a FILETIME's halves.
ItemTime DosTime(uint32_t date, uint32_t time);
ItemTime FileTime(uint32_t high, uint32_t low);

// ISO 8601 with a "Z" (stamps without a zone are shown as they stand);
// empty when not valid. Written by hand: a volume has many of them.
QString IsoText(const ItemTime& t);
// "yyyyMMddHHmm.ss", the compact text with seconds; empty when not valid.
QByteArray CompactText(const ItemTime& t);
// The moment: local time through the compact text, or UTC.
QDateTime ToDateTime(const ItemTime& t);
// A 14-digit date text of the format parsers (yyyyMMddHHmmss), local time;
// invalid when a field is out of range.
QDateTime DateTextToDateTime(QByteArrayView text);
