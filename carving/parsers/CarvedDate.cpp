#include "carving/parsers/CarvedDate.h"

#include "core/DateHelpers.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

QByteArray CompactDateDigits(QByteArrayView text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size() && i < 32 && text[i] != 0; ++i) {
        const char c = text[i];
        if (c == ' ' || c == '-' || c == ':') continue;
        if (out.size() == 31) break;
        out.append(c);
    }
    return out;
}

QString CompactDateText(const QByteArray& digits)
{
    DateTimeFields f;
    DecodeDateTimeText(f, digits);
    // Printed month, day, year and read back as "MMddyyyy' 'hhmmss", so a
    // year of other than four digits, or a field out of range, gives no date.
    // Read as UTC: no change of the local clock can make a stored time invalid.
    const QString dateText = QString::asprintf("%.2d%.2d%d", f.Month, f.Day, f.Year);
    const QString timeText = QString::asprintf("%.2d%.2d%.2d", f.Hour, f.Minute, f.Second);
    const QDate date = QDate::fromString(dateText, QStringLiteral("MMddyyyy"));
    const QTime time = QTime::fromString(timeText, QStringLiteral("hhmmss"));
    if (!date.isValid() || !time.isValid()) return {};
    return QDateTime(date, time, QTimeZone::utc()).toString(QStringLiteral("MMM dd, yyyy hh:mm AP"));
}

void AppendDateToInfoText(QString& text, const QString& display)
{
    text += QLatin1Char('(') + display + QLatin1Char(')');
    text.replace(QLatin1Char(':'), QLatin1Char('-'));
}
