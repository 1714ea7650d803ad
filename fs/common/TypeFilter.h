#pragma once
// Which found entries a file-system scan reports: a file whose extension
// belongs to a format switched on in the scan's header records (head: the
// first of the list, null for none).

#include <QString>
#include <cstddef>

struct HeaderRecord;

// Units up to and including the first zero unit, at most 255; 0 for null.
size_t TerminatedNameLength(const char16_t* name);
// The part of a name its type is told by: up to its first zero unit,
// without the trailing dots and blanks that Windows drops ("trail.jpg."
// and "trail2.jpg " are JPEGs).
QStringView TypedName(QStringView name);
// True when the text after the last "." of its typed name names an enabled format.
bool IsWantedFileName(const HeaderRecord* head, const char16_t* name);
// ext is upper-cased and folded in place (JPG -> JPEG ...).
bool IsWantedExtension(const HeaderRecord* head, QString& ext);
// The enabled record a name matches; null when none.
const HeaderRecord* MatchedHeaderRecord(const HeaderRecord* head, const QString& name);
