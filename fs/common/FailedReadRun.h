#pragma once
// When a source counts as gone: the rule that the file-system readers and the
// HFS scan apply to their own reads (the carving engine applies its own to
// the sectors it carves).

#include <cstdint>

// A scan that ended because its source stopped answering: the first of the
// failed sectors, in sectors of Unit bytes, and the reason of the last
// failed read (0: none given).
struct SourceStop {
    bool Gone = false;
    uint64_t AtSector = 0;
    uint32_t Unit = 512;
    int Error = 0;
};

// The run of failed reads so far, nothing read between them.
class FailedReadRun {
public:
    // Failed reads in a row that answer "no such device" (ENODEV, ENXIO)
    // after which the source counts as gone: a detached device answers every
    // read so, while a bad sector answers EIO and costs only itself.
    static constexpr uint64_t kGoneReads = 4;

    void Reset() { *this = {}; }
    // Counts one read of `bytes` at a byte offset of a source of sourceBytes
    // (0: unknown), of which the first `good` came in; the failure's reason
    // is error (0: none given, as for sectors the source already knows to be
    // unreadable: the failure joins the run under the last reason). True when the run now says the
    // source went: kGoneReads reads that answer ENODEV or ENXIO, or as many
    // failed bytes, of those and EIO, as a raw scan takes for a source that
    // went. Then stop holds the lowest failed sector of the run in sectors of
    // unit bytes: a walk may meet its failures out of order.
    bool Note(uint64_t byteOffset, uint64_t bytes, uint64_t good, int error, uint64_t sourceBytes, uint32_t unit,
              SourceStop& stop);

private:
    // A new run; the last reason stays.
    void Restart() { firstByte_ = bytes_ = goneReads_ = 0; }

    uint64_t firstByte_ = 0;  // the lowest failed byte of the run
    uint64_t bytes_ = 0;
    uint64_t goneReads_ = 0;
    int lastError_ = 0;  // the last reason the source gave, kept across runs
};
