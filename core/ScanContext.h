#pragma once
// What one scan hands down to its reader, the carving engine and the
// parsers, in place of process-wide state: two scans in one process share
// nothing through it.

#include "core/ScanTotals.h"
#include "core/StopToken.h"

#include <cstdint>
#include <string>

class Source;
class FoundItemStore;
struct HeaderRecord;

struct ScanContext {
    // The scan's one stop token: whoever stops the scan requests it, and
    // every reader, engine and parser of the scan polls it. Never null while
    // a scan runs.
    StopToken* Stop = nullptr;
    // The source and the size of its logical sectors.
    Source* Src = nullptr;
    uint32_t SectorSize = 512;
    // Optical media read as raw 2,352-byte sectors.
    bool CdRawMode = false;
    // The header records enabled for this scan (a list owned by the caller).
    HeaderRecord* Headers = nullptr;
    // Where found items go.
    FoundItemStore* Store = nullptr;
    // Where the scan counts what it found.
    ScanTotals* Totals = nullptr;
    // The program's private temporary folder; empty when none.
    std::string TempPath;
    // Threads of the free-space carving, its own included (0: one per core).
    unsigned CarveThreads = 0;

    bool Stopping() const { return Stop && Stop->Requested(); }
};
