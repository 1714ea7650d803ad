#pragma once
// Date texts of carved files. The application's own date helpers are built
// apart from carving; these two small functions give the parsers the same
// results until then: the compact digits kept in a record, and the readable
// date shown in a carved file's name.

#include <QByteArray>
#include <QString>
#include <cstddef>

// The characters of text up to its first NUL (at most len, at most 31 kept)
// without ' ', '-' and ':': "2010-05-03 14:22:01" gives "20100503142201".
QByteArray CompactDateDigits(const char* text, size_t len);

// "MMM dd, yyyy hh:mm AP" of a digit text in the order year (4), month, day,
// hour, minute, second (2 each); a missing or non-numeric field counts 0, so
// eight digits give midnight. Empty when the fields are no valid date and time.
QString CompactDateText(const QByteArray& digits);
