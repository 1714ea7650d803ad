/*
 * Turns the date forms found on file systems and in metadata into DateTimeFields or a QDateTime.
 * FILETIME counts are split into days and seconds, and CivilFromDays turns the days into a
 * calendar date. Text goes through DigitsAt, whose -1 each caller must handle before using the
 * number. DOS words and compact dates are checked against the calendar, while DecodeDateTimeText
 * copies its digits without a range check.
 */
#include "core/DateHelpers.h"

namespace {

constexpr int kDaysPerMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// month must be 1 to 12, since it indexes the table; callers test it first.
int DaysInMonth(int year, int month) { return month == 2 && IsLeapYear(year) ? 29 : kDaysPerMonth[month - 1]; }

// Proleptic Gregorian date of a day count from 1970-01-01 (the inverse of
// the usual days-from-civil; exact for every 64-bit count that fits a year).
void CivilFromDays(int64_t days, int64_t& year, int& month, int& day)
{
    // Moves day 0 to March 1 of year 0, so a leap day comes last in its shifted year. For days = 0
    // this gives era 4, dayOfEra 135080, yearOfEra 369 and dayOfYear 306, hence shiftedMonth 10
    // and 1970-01-01.
    days += 719468;
    // Division truncates toward zero, so negative counts are lowered first to round down; dayOfEra
    // then stays within 0 to 146096.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    // January and February belong to the shifted year that began the March before, so they need
    // one more.
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t kDaysFrom1601To1970 = 134774;

// Value of text[offset, offset + length) when every character is a decimal
// digit; -1 when a character is missing or not a digit.
int DigitsAt(QByteArrayView text, qsizetype offset, qsizetype length)
{
    if (offset + length > text.size()) return -1;
    int value = 0;
    for (qsizetype i = offset; i < offset + length; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

bool DecodeDosDateTime(DateTimeFields& fields, uint32_t time, uint32_t date)
{
    // Words come from a 16-bit field; anything above is not a DOS word.
    const int year = 1980 + static_cast<int>((date >> 9) & 0x7F);
    const int month = static_cast<int>((date >> 5) & 0x0F);
    const int day = static_cast<int>(date & 0x1F);
    const int hour = static_cast<int>((time >> 11) & 0x1F);
    const int minute = static_cast<int>((time >> 5) & 0x3F);
    // Five bits reach 62, which the range check below turns away.
    const int second = 2 * static_cast<int>(time & 0x1F);
    // The month test must stand before DaysInMonth, which would otherwise read outside its table.
    // Date 0x5A21 splits into 45, 1 and 1, which is 2025-01-01.
    const bool valid = date <= 0xFFFF && time <= 0xFFFF && month >= 1 && month <= 12 && day >= 1 &&
                       day <= DaysInMonth(year, month) && hour <= 23 && minute <= 59 && second <= 59;
    fields.Year = valid ? static_cast<uint16_t>(year) : 0;
    fields.Month = valid ? static_cast<uint16_t>(month) : 0;
    fields.Day = valid ? static_cast<uint16_t>(day) : 0;
    fields.Hour = valid ? static_cast<uint16_t>(hour) : 0;
    fields.Minute = valid ? static_cast<uint16_t>(minute) : 0;
    fields.Second = valid ? static_cast<uint16_t>(second) : 0;
    return valid;
}

void DecodeFileTime(DateTimeFields& fields, uint64_t fileTime)
{
    const uint64_t secs = fileTime / 10000000u;
    // Goes negative for dates before 1970, which CivilFromDays accepts.
    const int64_t days = static_cast<int64_t>(secs / 86400u) - kDaysFrom1601To1970;
    const uint64_t secondOfDay = secs % 86400u;
    int64_t year;
    int month, day;
    CivilFromDays(days, year, month, day);
    // Any 64-bit count keeps the year below 60,057, inside the 16-bit field.
    fields.Year = static_cast<uint16_t>(year);
    fields.Month = static_cast<uint16_t>(month);
    fields.Day = static_cast<uint16_t>(day);
    fields.Hour = static_cast<uint16_t>(secondOfDay / 3600);
    fields.Minute = static_cast<uint16_t>(secondOfDay / 60 % 60);
    fields.Second = static_cast<uint16_t>(secondOfDay % 60);
}

void DecodeFileTimeDate(DateTimeFields& fields, uint32_t /*ignored*/, uint32_t high)
{
    // Widened before the shift, because shifting a 32-bit value by 32 is undefined. One step of
    // high is about 429.5 seconds, too coarse for a time of day, so the time is cleared.
    DecodeFileTime(fields, static_cast<uint64_t>(high) << 32);
    fields.Hour = 0;
    fields.Minute = 0;
    fields.Second = 0;
}

void DecodeDateTimeText(DateTimeFields& fields, QByteArrayView text)
{
    auto piece = [&](qsizetype offset, qsizetype length) {
        const int v = DigitsAt(text, offset, length);
        // Without this, -1 would be stored as 65535. "20240131" gives the date and a time of
        // 00:00:00.
        return static_cast<uint16_t>(v < 0 ? 0 : v);
    };
    fields.Year = piece(0, 4);
    fields.Month = piece(4, 2);
    fields.Day = piece(6, 2);
    fields.Hour = piece(8, 2);
    fields.Minute = piece(10, 2);
    fields.Second = piece(12, 2);
}

QDateTime ParseCompactDate(QByteArrayView text)
{
    QByteArray digits;
    bool fourDigitYear = false;
    bool withSeconds = false;
    // The dot is cut out so that every accepted form becomes plain digits at fixed offsets after
    // the year.
    if (text.size() == 15 && text[12] == '.') {
        digits = text.first(12).toByteArray() + text.sliced(13).toByteArray();
        fourDigitYear = withSeconds = true;
    } else if (text.size() == 12) {
        digits = text.toByteArray();
        fourDigitYear = true;
    } else if (text.size() == 13 && text[10] == '.') {
        digits = text.first(10).toByteArray() + text.sliced(11).toByteArray();
        withSeconds = true;
    } else if (text.size() == 10) {
        digits = text.toByteArray();
    } else {
        if (text.size() == 4 && QByteArray(text.data(), 4).toLower() == "-now") return QDateTime::currentDateTime();
        return {};
    }

    const qsizetype yearLength = fourDigitYear ? 4 : 2;
    int year = DigitsAt(digits, 0, yearLength);
    const int month = DigitsAt(digits, yearLength, 2);
    const int day = DigitsAt(digits, yearLength + 2, 2);
    const int hour = DigitsAt(digits, yearLength + 4, 2);
    const int minute = DigitsAt(digits, yearLength + 6, 2);
    const int second = withSeconds ? DigitsAt(digits, yearLength + 8, 2) : 0;
    // Must come before the century is added, which would turn a failed year of -1 into a plausible
    // one.
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return {};
    if (!fourDigitYear) {
        // With 2025 as the current year the window starts at 1945: "45" stays 1945, while "44"
        // becomes 1944, falls below the start and moves to 2044.
        const int windowStart = QDate::currentDate().year() - 80;
        year += (windowStart / 100) * 100;
        if (year < windowStart) year += 100;
    }
    const QDate date(year, month, day);
    const QTime clock(hour, minute, second);
    // DigitsAt proves digits only; month 13 or February 30 is caught here.
    if (!date.isValid() || !clock.isValid()) return {};
    return QDateTime(date, clock);
}
