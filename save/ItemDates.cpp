/*
 * Turns a found item's raw time words into decoded fields, then into text or a QDateTime. The
 * encoding picks the decoder, whose result carries the Valid and Utc flags that the later
 * conversions go by. Local stamps become a QDateTime by way of the compact text, UTC ones directly
 * from their fields.
 */
#include "save/ItemDates.h"

#include <cstdio>

ItemTime DosTime(uint32_t date, uint32_t time)
{
    ItemTime t;
    t.Valid = DecodeDosDateTime(t.Fields, time, date);
    return t;
}

ItemTime FileTime(uint32_t high, uint32_t low)
{
    ItemTime t;
    const uint64_t v = (uint64_t(high) << 32) | low;
    // Zero would otherwise decode as 1 January 1601, the FILETIME epoch, so it stays invalid.
    if (v == 0) return t;
    DecodeFileTime(t.Fields, v);
    t.Valid = t.Fields.Year >= 1601;
    t.Utc = true;
    return t;
}

namespace {

// Modified: T0 (and T2); created: T1 (and T3).
ItemTime TimeAt(const uint32_t times[4], TimeEncoding enc, int k)
{
    switch (enc) {
    case TimeEncoding::Dos: return DosTime(times[k], times[k + 2]);
    // One word holds both halves: 0x58210800 gives date 0x5821 and time 0x0800, 1 January 2024 at
    // 01:00.
    case TimeEncoding::ExFat: return DosTime(times[k] >> 16, times[k] & 0xFFFF);
    case TimeEncoding::FileTime: return FileTime(times[k], times[k + 2]);
    }
    return {};
}

}  // namespace

ItemTime ModifiedTime(const uint32_t times[4], TimeEncoding enc) { return TimeAt(times, enc, 0); }

ItemTime CreatedTime(const uint32_t times[4], TimeEncoding enc) { return TimeAt(times, enc, 1); }

QString IsoText(const ItemTime& t)
{
    if (!t.Valid) return {};
    char16_t s[20];
    const auto put = [&s](int at, unsigned v, int width) {
        // Fills from the right, so 7 at width 2 becomes 07.
        for (int i = width - 1; i >= 0; --i, v /= 10) s[at + i] = char16_t(u'0' + v % 10);
    };
    const DateTimeFields& f = t.Fields;
    put(0, f.Year, 4);
    s[4] = u'-';
    put(5, f.Month, 2);
    s[7] = u'-';
    put(8, f.Day, 2);
    s[10] = u'T';
    put(11, f.Hour, 2);
    s[13] = u':';
    put(14, f.Minute, 2);
    s[16] = u':';
    put(17, f.Second, 2);
    s[19] = u'Z';
    return QString(reinterpret_cast<const QChar*>(s), 20);
}

QByteArray CompactText(const ItemTime& t)
{
    // A four-digit year keeps the text at exactly the 15 characters returned below: 12 digits, the
    // dot and 2 digits.
    if (!t.Valid || t.Fields.Year < 1000 || t.Fields.Year > 9999) return {};
    const DateTimeFields& f = t.Fields;
    char text[40];
    std::snprintf(text, sizeof text, "%04u%02u%02u%02u%02u.%02u", unsigned(f.Year), unsigned(f.Month) % 100,
                  unsigned(f.Day) % 100, unsigned(f.Hour) % 100, unsigned(f.Minute) % 100, unsigned(f.Second) % 100);
    return QByteArray(text, 15);
}

QDateTime ToDateTime(const ItemTime& t)
{
    if (!t.Valid) return {};
    if (!t.Utc) return ParseCompactDate(CompactText(t));
    const DateTimeFields& f = t.Fields;
    const QDate d(f.Year, f.Month, f.Day);
    const QTime c(f.Hour, f.Minute, f.Second);
    // A day such as 30 February makes the QDate invalid and gives a null QDateTime.
    if (!d.isValid() || !c.isValid()) return {};
    return QDateTime(d, c, Qt::UTC);
}

QDateTime DateTextToDateTime(QByteArrayView text)
{
    ItemTime t;
    DecodeDateTimeText(t.Fields, text);
    t.Valid = true;
    return ToDateTime(t);
}
