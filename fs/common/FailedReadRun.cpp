#include "fs/common/FailedReadRun.h"

#include "carving/RawFileSys.h"

#include <cerrno>

bool FailedReadRun::Note(uint64_t byteOffset, uint64_t bytes, uint64_t good, int error, uint64_t sourceBytes,
                         uint32_t unit, SourceStop& stop)
{
    if (bytes == 0 || stop.Gone) return stop.Gone;
    // Something came in: the source still answers; a run starts again at
    // what did not.
    if (good) Restart();
    if (good >= bytes) return false;
    // The end of the source is no failure.
    if (sourceBytes && byteOffset + good >= sourceBytes) return false;
    // A failure without a reason (sectors the source already knows to be
    // unreadable, refused unread) joins the run under the last reason given.
    if (error == 0) error = lastError_;
    if (error) lastError_ = error;
    const bool gone = error == ENODEV || error == ENXIO;
    if (error && !gone && error != EIO) {
        // Another cause (a bad request) tells nothing of the device.
        Restart();
        return false;
    }
    if (bytes_ == 0 || byteOffset + good < firstByte_) firstByte_ = byteOffset + good;
    bytes_ += bytes - good;
    if (gone) ++goneReads_;
    if (unit == 0) unit = 512;
    if (goneReads_ < kGoneReads && bytes_ < RawFileSys::kMaxUnreadableRun * unit) return false;
    stop = SourceStop{true, firstByte_ / unit, unit, lastError_};
    return true;
}
