/*
 * Turns a data plan into output bytes, in the order its extents are listed. Resident data goes out
 * in one call; otherwise each extent is read, expanded or filled with zeros and handed to the
 * output callback, and the descriptor overload only wraps WriteAll as that callback. Failures
 * gather in one CopyResult: unreadable bytes and units that expand badly let the copy go on, while
 * a refused write or a stop request ends it with the counts reached so far.
 */
#include "save/CopyPlan.h"

#include "carving/ScratchBuffer.h"
#include "core/StopToken.h"
#include "devices/SectorReader.h"
#include "fs/ntfs/Lznt1.h"
#include "platform/FileOps.h"
#include "platform/Source.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Also the size of the shared block of zeros, so a run may not be longer than this.
constexpr uint64_t kRunBytes = uint64_t(1) << 20;

}  // namespace

uint64_t ReadWithRetry(Source* src, uint32_t sectorSize, uint64_t offset, uint8_t* buf, uint64_t size)
{
    if (size == 0) return 0;
    // The end would wrap: offset UINT64_MAX - 511 with size 512 sums to 0. The whole range is
    // zeroed and counted as unreadable.
    if (offset > UINT64_MAX - size) {
        std::memset(buf, 0, size_t(size));
        return size;
    }
    // The source splits a failed read down to its sectors itself.
    if (!src) {
        std::memset(buf, 0, size_t(size));
        return size;
    }
    return src->ReadAround(offset, buf, size_t(size));
}

CopyResult CopyPlan(Source* src, uint32_t sectorSize, const DataPlan& plan, int fd, const StopToken* stop,
                    const std::function<void(uint64_t)>& progress)
{
    return CopyPlan(
        src, sectorSize, plan, [fd](const uint8_t* p, size_t n) { return WriteAll(fd, p, n); }, stop, progress);
}

CopyResult CopyPlan(Source* src, uint32_t sectorSize, const DataPlan& plan, const CopyOutput& out,
                    const StopToken* stop, const std::function<void(uint64_t)>& progress)
{
    CopyResult r;
    if (plan.Resident) {
        r.WriteFailed = !out(plan.ResidentBytes.data(), plan.ResidentBytes.size());
        if (!r.WriteFailed) r.Written = plan.ResidentBytes.size();
        return r;
    }
    const uint64_t total = plan.Bytes();
    // Runs are read into the thread's buffer from its last copy; holes are
    // written from one block of zeros.
    static const std::vector<uint8_t> zeros(size_t(kRunBytes), 0);
    ScratchBuffer run;
    std::vector<uint8_t> buf;
    std::vector<uint8_t> packed;
    auto write = [&](const uint8_t* p, uint64_t n) {
        if (!out(p, size_t(n))) {
            r.WriteFailed = true;
            return false;
        }
        r.Written += n;
        // Written already includes this run, so the run that reaches total is not reported.
        if (progress && r.Written < total) progress(r.Written);
        return true;
    };
    for (const DataExtent& e : plan.Extents) {
        uint64_t done = 0;
        while (done < e.Length) {
            if (stop && stop->Requested()) {
                r.Stopped = true;
                return r;
            }
            if (e.Type == DataExtent::Kind::Compressed) {
                // One unit: its stored clusters, expanded into the unit's bytes.
                uint64_t storedBytes = 0;
                for (const auto& s : e.Stored) storedBytes += s.second;
                // The expander is given 32-bit counts. A larger unit ends the copy here, unlike
                // one that merely expands badly.
                if (storedBytes > UINT32_MAX || e.Length > UINT32_MAX) {
                    r.Damaged = true;
                    return r;
                }
                packed.assign(size_t(storedBytes), 0);
                uint64_t at = 0;
                for (const auto& [off, bytes] : e.Stored) {
                    r.Unreadable += ReadWithRetry(src, sectorSize, off, packed.data() + at, bytes);
                    at += bytes;
                }
                // Room for whole 4,096-byte chunks; only Length bytes are written.
                const uint64_t room = (e.Length + 4095) / 4096 * 4096;
                // A Length of 5,000 gives a room of 8,192; the last 3,192 bytes are never written.
                buf.assign(size_t(room), 0);
                uint32_t count = uint32_t(room);
                // A unit may end early (a zero header): the rest of it is zeros.
                if (!DecompressLznt1(buf.data(), count, packed.data(), uint32_t(storedBytes))) r.Damaged = true;
                // A damaged unit is still written at full Length, so later extents keep their
                // place in the output.
                if (!write(buf.data(), e.Length)) return r;
                done = e.Length;
                continue;
            }
            // An extent of 2.5 MiB goes out as runs of 1, 1 and 0.5 MiB, with a stop check before
            // each.
            const uint64_t n = std::min(kRunBytes, e.Length - done);
            const uint8_t* bytes = zeros.data();
            if (e.Type != DataExtent::Kind::Zero) {
                if (run.size() < n) run.Reset(size_t(n));
                r.Unreadable += ReadWithRetry(src, sectorSize, e.Offset + done, run.data(), n);
                bytes = run.data();
            }
            if (!write(bytes, n)) return r;
            done += n;
        }
    }
    return r;
}
