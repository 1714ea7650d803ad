#pragma once
// Dates of found files arrive as DOS date and time words (FAT), 64-bit counts
// of 100 ns since 1601 (NTFS, exFAT) and digit texts (photo and media
// metadata). These turn them into one record, or into a QDateTime.

#include <QByteArrayView>
#include <QDateTime>
#include <cstdint>

struct DateTimeFields {
    uint16_t Year = 0;
    uint16_t Month = 0;
    uint16_t Reserved1 = 0;
    uint16_t Day = 0;
    uint16_t Hour = 0;
    uint16_t Minute = 0;
    uint16_t Second = 0;
    uint16_t Reserved2 = 0;
};
static_assert(sizeof(DateTimeFields) == 16, "eight 16-bit fields");

// Fills the six date and time fields from a FAT entry's words (date: bits
// 9-15 years since 1980, 5-8 month, 0-4 day; time: 11-15 hour, 5-10 minute,
// 0-4 two-second units). Returns false, with the six fields 0, when any field
// is out of range (month 0 or 13, day 0 or past the month's end, hour 24,
// minute 60, second 60 or 62), so a damaged entry never shows a wrong date.
// The reserved fields are left as they were.
bool DecodeDosDateTime(DateTimeFields& fields, uint32_t time, uint32_t date);

// The UTC calendar date of high * 2^32 * 100 ns after 1601-01-01, where high
// is the upper half of an NTFS/exFAT timestamp; the time fields are set to 0.
// The second argument is not used (the lower half plays no part).
void DecodeFileTimeDate(DateTimeFields& fields, uint32_t ignored, uint32_t high);

// The UTC date and time, to the second, of a full 64-bit count of 100 ns
// since 1601-01-01 00:00:00; every count gives a year from 1601 to 60,056.
// The reserved fields are left as they were.
void DecodeFileTime(DateTimeFields& fields, uint64_t fileTime);

// A digit text laid out yyyyMMddHHmmss: each piece that is missing or not all
// decimal digits gives 0. Fills the six fields; the reserved ones stay.
void DecodeDateTimeText(DateTimeFields& fields, QByteArrayView text);

// A compact date to be set on a saved file, local time, chosen by length:
// "yyyyMMddHHmmss" written as 15 characters with a "." before the seconds,
// "yyyyMMddHHmm" (12), "yyMMddHHmmss" as 13 with a "." before the seconds,
// "yyMMddHHmm" (10). Two-digit years fall in the hundred years starting 80
// years before now. "-now" (any case) gives the current time. Returns an
// invalid QDateTime for any other text or for fields out of range.
QDateTime ParseCompactDate(QByteArrayView text);
