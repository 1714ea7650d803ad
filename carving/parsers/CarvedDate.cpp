#include "carving/parsers/CarvedDate.h"

#include <QDateTime>

QByteArray CompactDateDigits(const char* text, size_t len)
{
    QByteArray out;
    if (!text) return out;
    for (size_t i = 0; i < len && i < 32 && text[i] != 0; ++i) {
        char c = text[i];
        if (c == ' ' || c == '-' || c == ':') continue;
        if (out.size() == 31) break;
        out.append(c);
    }
    return out;
}

namespace {

// Decimal value of digits[from, from + count); 0 when a character is missing or not a digit.
int DigitField(const QByteArray& digits, int from, int count)
{
    if (digits.size() < from + count) return 0;
    int v = 0;
    for (int i = from; i < from + count; ++i) {
        char c = digits[i];
        if (c < '0' || c > '9') return 0;
        v = v * 10 + (c - '0');
    }
    return v;
}

} // namespace

QString CompactDateText(const QByteArray& digits)
{
    int year = DigitField(digits, 0, 4);
    int month = DigitField(digits, 4, 2);
    int day = DigitField(digits, 6, 2);
    int hour = DigitField(digits, 8, 2);
    int minute = DigitField(digits, 10, 2);
    int second = DigitField(digits, 12, 2);
    // Printed and read back as month, day, year, time, so a year that is not
    // four digits long makes no date.
    QString printed = QString::asprintf("%.2d%.2d%d %.2d%.2d%.2d", month, day, year, hour, minute, second);
    QDateTime when = QDateTime::fromString(printed, QStringLiteral("MMddyyyy' 'hhmmss"));
    if (!when.isValid()) return {};
    return when.toString(QStringLiteral("MMM dd, yyyy hh:mm AP"));
}
