#pragma once
// The two header lists of the application (LoadedHeaderLists() in core/:
// every record in file order, and the active copy the dispatcher walks) and
// the file they are loaded from.
//
// The lists are changed only on the GUI thread while no scan runs; every
// change goes through these functions, which bump a generation number so that
// an engine's signature index notices a rebuilt list.

#include "carving/headers/HeaderRecord.h"

#include <QString>
#include <cstdint>
#include <vector>

struct HeaderLoadResult {
    bool Opened = false;    // the file could be opened and read
    int Loaded = 0;         // records now in both lists
    int Refused = 0;        // records left out: signature outside the sector
    int TrailingBytes = 0;  // an incomplete last record, ignored
    QString Message;        // empty when everything was loaded; otherwise why not
};

// Rebuilds both lists from the path in LoadedHeaderLists().
void LoadHeaderFile();
// Rebuilds both lists from path. A missing or unreadable file leaves both
// lists empty and says so in the result (and in the log).
HeaderLoadResult LoadHeaderFile(const QString& path);
// Rebuilds both lists from records already in memory (checked the same way).
HeaderLoadResult LoadHeaderRecords(const std::vector<HeaderRecord>& records);
// Frees both lists.
void FreeHeaderLists();
// Appends one record to both lists (a field-by-field copy in the active list).
void AppendHeaderRecord(const HeaderRecord& record);
// Number of records in the active list.
int ActiveHeaderRecordCount();
// Changes whenever the lists are rebuilt or appended to.
uint64_t HeaderListsGeneration();
// Tells the engines that records were changed in place (enabled flags excepted,
// which are read at every match).
void HeaderListsChanged();

// The program never writes the installed header file: it works on a copy in
// its data folder. Returns dataDir/HeaderFile.cfg, first copying the installed
// file there when no copy exists yet (written to a file created exclusively,
// then linked into place, so a half-written copy is never used). Empty when
// no copy exists and none could be made.
QString EnsureWritableHeaderFile(const QString& installedPath, const QString& dataDir);
// The data folder of the program (the application data location).
QString HeaderDataFolder();

// The FormatId a new user record takes: one more than the highest id in
// the loaded records, and never below kFirstUserFormatId (a lower id
// would hand the record's matches to a built-in parser). -1 when the id would
// pass 255: FormatId is one byte, and a wrapped id would select a parser.
int NextUserFormatId();

// Outcome of appending one record to a header file.
struct HeaderAppendResult {
    bool Written = false;  // the whole record is in the file and was read back
    bool Restored = true;  // after a failure: the file has its old length again
    QString Message;       // empty when written; otherwise why not
};
// Appends the record's 321 bytes to the end of the file at path in one write,
// syncs and reads them back. Any failure (the file cannot be opened, a short
// or failed write, a failed sync, bytes that do not read back) cuts the file
// back to the length it had, so it never keeps part of a record.
HeaderAppendResult AppendRecordToHeaderFile(const QString& path, const HeaderRecord& record);
