#pragma once
// Date texts of carved movies. A local stand-in for the application's date
// helpers (digit text to fields, fields to display text), which sit in a layer
// above carving; it follows the same rules.

#include <QByteArray>
#include <QString>

// The compact date of a recorded date text: its characters other than ' ',
// '-' and ':', taken from its first 32 characters up to a NUL, at most 31.
QByteArray CompactDateDigits(const QByteArray& dateText);

// "MMM dd, yyyy hh:mm AP" (English month names) of a compact date whose
// characters are year (4), month, day, hour, minute and second (2 each); a
// missing or non-decimal piece counts as 0. Empty when that is no valid date.
QString CompactDateDisplayText(const QByteArray& digits);

// Appends "(" display text ")" to text and turns every ':' in it into '-', as
// the media parsers name their files.
void AppendDateToInfoText(QString& text, const QString& display);
