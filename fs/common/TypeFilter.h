#pragma once
// Which found entries a file-system scan reports: a file whose extension
// belongs to a format switched on in the active header records.

#include <QString>
#include <cstddef>

struct HeaderRecord;

// Units up to and including the first zero unit, at most 255; 0 for null.
size_t TerminatedNameLength(const char16_t* name);
// True when the text after the last "." names an enabled format.
bool IsWantedFileName(const char16_t* name);
// ext is upper-cased and folded in place (JPG -> JPEG ...).
bool IsWantedExtension(QString& ext);
// The enabled record a name matches; null when none.
const HeaderRecord* MatchedHeaderRecord(const QString& name);
