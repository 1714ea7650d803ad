#pragma once
// Copies a file's planned bytes from its source into an open file.

#include "fs/common/DataExtents.h"

#include <QString>
#include <cstdint>
#include <functional>

class Source;
class StopToken;

struct CopyResult {
    uint64_t Written = 0;     // bytes written to the file
    uint64_t Unreadable = 0;  // bytes of the plan that could not be read (written as zeros)
    bool Damaged = false;     // a compression unit that did not expand cleanly
    bool WriteFailed = false;
    bool Stopped = false;
};

// Where copied bytes go: false when they could not be written.
using CopyOutput = std::function<bool(const uint8_t* p, size_t n)>;

// Copies plan to out, reading the source in runs of up to 1 MiB. A run
// that cannot be read whole is read again sector by sector (sectorSize
// bytes), and what still fails is written as zeros. progress gets the bytes
// written after each run but the last. A null source reads nothing: every
// byte counts as unreadable.
CopyResult CopyPlan(Source* src, uint32_t sectorSize, const DataPlan& plan, const CopyOutput& out,
                    const StopToken* stop, const std::function<void(uint64_t)>& progress = {});
// The same into an open file.
CopyResult CopyPlan(Source* src, uint32_t sectorSize, const DataPlan& plan, int fd, const StopToken* stop,
                    const std::function<void(uint64_t)>& progress = {});

// Reads size bytes at offset into buf, sector by sector where the whole
// read fails; returns the bytes that could not be read (left zero).
uint64_t ReadWithRetry(Source* src, uint32_t sectorSize, uint64_t offset, uint8_t* buf, uint64_t size);
