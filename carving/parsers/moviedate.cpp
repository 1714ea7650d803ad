/*
 * Turns a recorded date text into a readable one by dropping its separators, cutting the rest at
 * fixed positions and formatting it, then adds such a text to an info text.
 */
#include "carving/parsers/moviedate.h"

#include <QDateTime>
#include <QLocale>

QByteArray CompactDateDigits(const QByteArray& dateText)
{
    QByteArray out;
    for (qsizetype i = 0; i < dateText.size() && i < 32; ++i) {
        char c = dateText[i];
        if (c == 0) break;
        if (c == ' ' || c == '-' || c == ':') continue;
        out.append(c);
    }
    // Without separators the loop can keep 32 characters, so this cut still matters.
    return out.left(31);
}

namespace {

int Piece(const QByteArray& digits, qsizetype from, qsizetype length)
{
    // Past the end mid() is empty and toInt fails, giving 0.
    bool ok = false;
    int v = digits.mid(from, length).toInt(&ok);
    return ok ? v : 0;
}

} // namespace

QString CompactDateDisplayText(const QByteArray& digits)
{
    const int year = Piece(digits, 0, 4), month = Piece(digits, 4, 2), day = Piece(digits, 6, 2);
    const int hour = Piece(digits, 8, 2), minute = Piece(digits, 10, 2), second = Piece(digits, 12, 2);
    // Month, day and year, then the time, as the readable form is parsed back.
    QString text = QString::asprintf("%.2d%.2d%d %.2d%.2d%.2d", month, day, year, hour, minute, second);
    // Parsing is the range check: 20090704 alone gives midnight, but 2009 alone has month 00 and
    // fails.
    QDateTime when = QDateTime::fromString(text, QStringLiteral("MMddyyyy' 'hhmmss"));
    if (!when.isValid()) return {};
    return QLocale::c().toString(when, QStringLiteral("MMM dd, yyyy hh:mm AP"));
}

void AppendDateToInfoText(QString& text, const QString& display)
{
    // The replacement also changes colons that text held before.
    text += QLatin1Char('(') + display + QLatin1Char(')');
    text.replace(QLatin1Char(':'), QLatin1Char('-'));
}
