#pragma once
// What one scan has found so far: the counts its progress texts show and the
// phase flag of the lost-folder pass. Each scan has its own; the windows
// point their scan at the one they display.

#include <atomic>
#include <cstdint>

struct ScanTotals {
    std::atomic<uint64_t> FoundBytes{0};
    std::atomic<uint32_t> FoundFiles{0};
    std::atomic<uint32_t> FoundFolders{0};
    // Files and folders together, the root included.
    std::atomic<uint32_t> Entries{0};
    std::atomic<uint32_t> ItemsSinceRefresh{0};
    // Set while a reader walks deleted folders whose parent is gone.
    std::atomic<bool> LostEntrySearch{false};
    // Worker threads of the last carving pass (0: the scan's thread alone).
    std::atomic<uint32_t> CarvingWorkers{0};

    // Zeroes the four found counts.
    void Reset() noexcept
    {
        FoundBytes = 0;
        FoundFiles = 0;
        FoundFolders = 0;
        Entries = 0;
    }
};
