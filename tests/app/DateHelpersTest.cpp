/*
 * Checks the date decoders against hand-worked values and Qt's calendar. The inputs are packed DOS
 * words, counts of 100 ns since 1601 and two kinds of digit string. The helpers at the top build
 * the expected counts in UTC, so the machine's time zone cannot shift them. Several tests fill or
 * reuse the fields before decoding, so that a value left behind shows up. "-NOW" and two-digit
 * years are compared with the running clock.
 */
#include "core/DateHelpers.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

constexpr uint64_t kEpochAsFileTime = 116444736000000000ULL;  // 1970-01-01 in 100 ns since 1601

uint64_t FileTimeOf(const QDateTime& utc)
{
    // Instants before 1970 have negative milliseconds, and the unsigned sum wraps back to the
    // right count: 1 January 1601 adds -116444736000000000 ticks and gives 0.
    return kEpochAsFileTime + static_cast<uint64_t>(utc.toMSecsSinceEpoch()) * 10000ULL;
}

QDateTime Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

}  // namespace

// The time word comes before the date word. 0x5A3C splits into 5, 6 and 5 bits as 11, 17 and 28,
// and seconds count in twos, so 28 means 56. 0x4A21 splits into 7, 4 and 5 bits as 37, 1 and 1,
// with years counted from 1980.
TEST(DateHelpersTest, DosWordsDecode)
{
    DateTimeFields f;
    f.Reserved1 = 0xAAAA;
    f.Reserved2 = 0xBBBB;
    ASSERT_TRUE(DecodeDosDateTime(f, 0x5A3C, 0x4A21));
    EXPECT_EQ(f.Year, 2017);
    EXPECT_EQ(f.Month, 1);
    EXPECT_EQ(f.Day, 1);
    EXPECT_EQ(f.Hour, 11);
    EXPECT_EQ(f.Minute, 17);
    EXPECT_EQ(f.Second, 56);
    EXPECT_EQ(f.Reserved1, 0xAAAA);
    EXPECT_EQ(f.Reserved2, 0xBBBB);
}

TEST(DateHelpersTest, DosFieldsOutOfRangeGiveNoDate)
{
    auto date = [](int y, int m, int d) { return static_cast<uint32_t>(((y - 1980) << 9) | (m << 5) | d); };
    // 29 two-second units are 58 s, the last valid value; 30 and 31 still fit the five bits but
    // mean 60 and 62 s.
    auto time = [](int h, int m, int twoSeconds) { return static_cast<uint32_t>((h << 11) | (m << 5) | twoSeconds); };
    struct Case {
        const char* what;
        uint32_t time, date;
        bool valid;
    };
    const Case cases[] = {
        {"last valid moment of a day", time(23, 59, 29), date(2017, 12, 31), true},
        {"midnight", time(0, 0, 0), date(2017, 1, 1), true},
        {"29 February of a leap year", time(0, 0, 0), date(2016, 2, 29), true},
        {"date word 0 (month 0, day 0)", time(12, 0, 0), 0, false},
        {"month 13", time(12, 0, 0), date(2017, 13, 1), false},
        {"month 0", time(12, 0, 0), date(2017, 0, 1), false},
        {"day 0", time(12, 0, 0), date(2017, 1, 0), false},
        {"31 April", time(12, 0, 0), date(2017, 4, 31), false},
        {"29 February of a common year", time(12, 0, 0), date(2017, 2, 29), false},
        {"hour 24", time(24, 0, 0), date(2017, 1, 1), false},
        {"minute 60", time(12, 60, 0), date(2017, 1, 1), false},
        {"minute 61", time(12, 61, 0), date(2017, 1, 1), false},
        {"second 60", time(12, 0, 30), date(2017, 1, 1), false},
        {"second 62", time(12, 0, 31), date(2017, 1, 1), false},
        {"word above 16 bits", time(12, 0, 0) | 0x10000, date(2017, 1, 1), false},
    };
    for (const auto& c : cases) {
        DateTimeFields f;
        // Non-zero values go in first, so a refused date passes only if the decoder cleared these
        // fields itself.
        f.Year = f.Month = f.Day = f.Hour = f.Minute = f.Second = 7;
        EXPECT_EQ(DecodeDosDateTime(f, c.time, c.date), c.valid) << c.what;
        if (!c.valid) {
            EXPECT_EQ(f.Year, 0) << c.what;
            EXPECT_EQ(f.Month + f.Day + f.Hour + f.Minute + f.Second, 0) << c.what;
        }
    }
}

TEST(DateHelpersTest, FileTimeHighHalfGivesTheUtcDate)
{
    struct Case {
        QDateTime instant;
        int y, m, d;
    };
    const Case cases[] = {
        {Utc(2012, 5, 29, 12), 2012, 5, 29},
        // The low half drops up to 429.5 s: 00:10 must not fall into the 28th.
        {Utc(2012, 5, 29, 0, 10), 2012, 5, 29},
        {Utc(2000, 2, 29, 23, 59, 59), 2000, 2, 29},
        {Utc(1601, 1, 1), 1601, 1, 1},
        {Utc(2100, 3, 1, 8), 2100, 3, 1},
    };
    for (const auto& c : cases) {
        DateTimeFields f;
        f.Hour = f.Minute = f.Second = 9;
        // The low half is set to its largest value to prove that it is ignored. For 23:59:59 on 29
        // February 2000 the high half alone stands for about 23:59:23, and another 429.5 s would
        // carry the date into 1 March.
        DecodeFileTimeDate(f, 0xFFFFFFFF, static_cast<uint32_t>(FileTimeOf(c.instant) >> 32));
        EXPECT_EQ(f.Year, c.y) << c.instant.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(f.Month, c.m);
        EXPECT_EQ(f.Day, c.d);
        EXPECT_EQ(f.Hour + f.Minute + f.Second, 0);
    }
    DateTimeFields f;
    DecodeFileTimeDate(f, 0, 0);
    EXPECT_EQ(f.Year, 1601);
    EXPECT_EQ(f.Month, 1);
    EXPECT_EQ(f.Day, 1);

    // Every day boundary over four centuries agrees with Qt's calendar.
    for (int64_t day = 0; day < 146097; day += 1) {
        // Adding 2^32 picks the first high half after the day's midnight, at most 429.5 s into the
        // day: for day 0 it is 1, or 00:07:09. 146097 days make one 400-year Gregorian cycle, here
        // 1601 to 2000.
        const uint64_t ticks = static_cast<uint64_t>(day) * 864000000000ULL + 0xFFFFFFFFULL + 1;
        const uint32_t high = static_cast<uint32_t>(ticks >> 32);
        const QDate expect =
            QDate(1601, 1, 1).addDays(static_cast<qint64>((static_cast<uint64_t>(high) << 32) / 864000000000ULL));
        DecodeFileTimeDate(f, 0, high);
        ASSERT_EQ(QDate(f.Year, f.Month, f.Day), expect) << day;
    }
}

TEST(DateHelpersTest, FullFileTime)
{
    auto decoded = [](uint64_t fileTime) {
        DateTimeFields f;
        f.Reserved1 = 0xAAAA;
        DecodeFileTime(f, fileTime);
        EXPECT_EQ(f.Reserved1, 0xAAAA);
        return QDateTime(QDate(f.Year, f.Month, f.Day), QTime(f.Hour, f.Minute, f.Second), QTimeZone::utc());
    };
    EXPECT_EQ(decoded(FileTimeOf(Utc(2012, 5, 29, 12, 34, 56))), Utc(2012, 5, 29, 12, 34, 56));
    // Parts of a second are dropped, never rounded up into the next one.
    EXPECT_EQ(decoded(FileTimeOf(Utc(2000, 2, 29, 23, 59, 59)) + 9999999), Utc(2000, 2, 29, 23, 59, 59));
    EXPECT_EQ(decoded(0), Utc(1601, 1, 1));
    // The largest count still lands in a year the 16-bit field holds.
    EXPECT_EQ(decoded(UINT64_MAX), Utc(60056, 5, 28, 5, 36, 10));
}

TEST(DateHelpersTest, DateTimeText)
{
    DateTimeFields f;
    DecodeDateTimeText(f, "20120529123456");
    EXPECT_EQ(f.Year, 2012);
    EXPECT_EQ(f.Month, 5);
    EXPECT_EQ(f.Day, 29);
    EXPECT_EQ(f.Hour, 12);
    EXPECT_EQ(f.Minute, 34);
    EXPECT_EQ(f.Second, 56);

    // The fields are reused, so the absent minute and second must overwrite the 34 and 56 from
    // above.
    DecodeDateTimeText(f, "2012052912");
    EXPECT_EQ(f.Hour, 12);
    EXPECT_EQ(f.Minute, 0);
    EXPECT_EQ(f.Second, 0);

    // The text is cut by position into "2012", ":5", "-2", "91", "2x" and "4". A pair with a stray
    // or absent character gives 0, but ranges are not checked, so hour 91 stands.
    DecodeDateTimeText(f, "2012:5-2912x4");
    EXPECT_EQ(f.Year, 2012);
    EXPECT_EQ(f.Month, 0);  // ":5"
    EXPECT_EQ(f.Day, 0);    // "-2"
    EXPECT_EQ(f.Hour, 91);
    EXPECT_EQ(f.Minute, 0);  // "2x"
    EXPECT_EQ(f.Second, 0);  // only "4" left

    DecodeDateTimeText(f, "");
    EXPECT_EQ(f.Year, 0);
}

TEST(DateHelpersTest, CompactDates)
{
    // Twelve digits carry a four-digit year and ten a two-digit one; a dot and two digits may add
    // seconds. Fourteen plain digits are refused, and an empty QDateTime means no date.
    EXPECT_EQ(ParseCompactDate("201205291230"), QDateTime(QDate(2012, 5, 29), QTime(12, 30)));
    EXPECT_EQ(ParseCompactDate("20120529123045"), QDateTime());
    EXPECT_EQ(ParseCompactDate("20120529123.45"), QDateTime());  // 15 long only with the dot at 12
    EXPECT_EQ(ParseCompactDate("201205291230.45"), QDateTime(QDate(2012, 5, 29), QTime(12, 30, 45)));
    EXPECT_EQ(ParseCompactDate("1205291230.45"), QDateTime(QDate(2012, 5, 29), QTime(12, 30, 45)));
    EXPECT_EQ(ParseCompactDate("1205291230"), QDateTime(QDate(2012, 5, 29), QTime(12, 30)));
    // Out-of-range fields and stray characters give no date, not a shifted one.
    EXPECT_FALSE(ParseCompactDate("201213291230").isValid());
    EXPECT_FALSE(ParseCompactDate("201202301230").isValid());
    EXPECT_FALSE(ParseCompactDate("201205291260").isValid());
    EXPECT_FALSE(ParseCompactDate("2012-5291230").isValid());
    EXPECT_FALSE(ParseCompactDate("").isValid());

    // Taken before the call, so the difference cannot be negative.
    const QDateTime before = QDateTime::currentDateTime();
    const QDateTime now = ParseCompactDate("-NOW");
    ASSERT_TRUE(now.isValid());
    EXPECT_LE(before.secsTo(now), 2);
    EXPECT_GE(before.secsTo(now), 0);
    EXPECT_TRUE(ParseCompactDate("-now").isValid());
    EXPECT_FALSE(ParseCompactDate("now").isValid());
}

TEST(DateHelpersTest, TwoDigitYearsFallInAHundredYearWindow)
{
    const int thisYear = QDate::currentDate().year();
    // The window runs from 80 years back to 19 ahead. In 2025, "45" would mean 1945 and "44" would
    // mean 2044.
    for (int back : {0, 1, 79, 80}) {
        const int year = thisYear - back;
        const QByteArray text = QByteArray::number(year % 100).rightJustified(2, '0') + "01011200";
        EXPECT_EQ(ParseCompactDate(text).date().year(), year) << back;
    }
    const int ahead = thisYear + 19;
    const QByteArray text = QByteArray::number(ahead % 100).rightJustified(2, '0') + "01011200";
    EXPECT_EQ(ParseCompactDate(text).date().year(), ahead);
}
