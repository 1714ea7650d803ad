#pragma once
// Reading HeaderFile.cfg into a list the header page edits, and writing the
// whole file back. The records come through the one parser of the header
// file (whole 321-byte records, unsafe signatures refused); the program's
// two header lists are rebuilt afterwards by LoadHeaderFile, never here.

#include "carving/headers/HeaderRecord.h"

#include <QString>
#include <vector>

// The records of the file at path, in file order, with their stored ids.
// Empty when the file cannot be read.
std::vector<HeaderRecord> ReloadHeaderRecords(const QString& path);
// The same, each record's format id set to its position.
std::vector<HeaderRecord> LoadNumberedHeaderRecords(const QString& path);

// Replaces the file at path with the records, in order: written to a
// temporary file beside it, synced, and renamed over it, so the old file
// stays whole if anything fails. Returns true when the new file is in place;
// otherwise false with the reason in *error.
bool RewriteHeaderFile(const QString& path, const std::vector<HeaderRecord>& records, QString* error);

// Removes the first user record (after the first record of the file) with
// the given id and an average size, and lowers the ids of the user records
// after it by one, so ids keep following positions. Built-in records are
// never removed or renumbered. False when no record matched.
bool RemoveUserRecord(std::vector<HeaderRecord>& records, int formatId);

// Brings the user's copy of the header file up to this program's built-in
// formats (MergeBuiltInRecords against the shipped table): new built-ins are
// added, the user's settings and own records kept, and own records renumbered
// past the built-ins. Rewritten only when something changes; a file holding
// records that cannot be read whole is left as it is. False with the reason in
// *error when the file should change but could not be rewritten.
bool UpdateHeaderFileBuiltIns(const QString& path, QString* error);
