#pragma once
// Date texts of carved files, shared by every parser that finds a recording
// or creation date: the compact digits kept in a record, and the readable
// date shown in a carved file's name. The digits are read into fields by the
// application's own date helper (DecodeDateTimeText).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The characters of a date text up to its first NUL, taken from at most its
// first 32, without ' ', '-' and ':', at most 31 kept:
// "2010-05-03 14:22:01" gives "20100503142201".
QByteArray CompactDateDigits(QByteArrayView text);

// "MMM dd, yyyy hh:mm AP" (English month names) of a digit text in the order
// year (4), month, day, hour, minute, second (2 each); a missing or
// non-numeric piece counts 0, so eight digits give midnight. Empty when the
// fields are no valid date and time (a year of other than four digits
// included).
QString CompactDateText(const QByteArray& digits);

// Appends "(" display ")" to text and turns every ':' in it into '-', as the
// parsers name their files.
void AppendDateToInfoText(QString& text, const QString& display);
