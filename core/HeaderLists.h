#pragma once
// The header records the program loaded from its header file: every record
// in file order, and the active copy the dispatcher walks. carving/ builds
// and frees them (carving/headers/HeaderFile.h); a scan is handed the active
// list it uses, and the windows know the lists by GlobalApp's names.

#include <QString>

struct HeaderRecord;

struct HeaderLists {
    HeaderRecord* Records = nullptr;
    HeaderRecord* RecordsTail = nullptr;
    HeaderRecord* Active = nullptr;
    HeaderRecord* ActiveTail = nullptr;
    // The file they were loaded from.
    QString FilePath;
};

// The one set of lists the program loads.
HeaderLists& LoadedHeaderLists();
