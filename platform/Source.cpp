/*
 * Reads devices, files and memory by byte offset and keeps account of sectors that cannot be read.
 * A FileSource request goes out as one plain read; when that fails, or lies near sectors known to
 * be bad, ReadSplit narrows it down and zeroes what is lost. After a run of bad sectors it jumps
 * ahead and records the region as both bad and skipped; ReadAround and RevisitSkipped return to
 * such regions. splitMutex_ lets one split read run at a time and is taken before badMutex_, which
 * guards the sector sets. SourceCache shares open sources by path.
 */
#include "platform/Source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <utility>

// A size of 0 still allocates one byte, so data_ is a real pointer. The alignment is kept because
// the aligned delete must be given the same one.
AlignedBuffer::AlignedBuffer(size_t size, size_t alignment)
    : data_(static_cast<uint8_t*>(::operator new(size ? size : 1, std::align_val_t(alignment)))), size_(size),
      alignment_(alignment)
{
    std::memset(data_, 0, size_);
}

AlignedBuffer::~AlignedBuffer()
{
    if (data_) ::operator delete(data_, std::align_val_t(alignment_));
}

// The source of the move is left with a null pointer and size 0, so its destructor frees nothing.
AlignedBuffer::AlignedBuffer(AlignedBuffer&& o) noexcept
    : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)), alignment_(o.alignment_)
{}

AlignedBuffer& AlignedBuffer::operator=(AlignedBuffer&& o) noexcept
{
    if (this != &o) {
        if (data_) ::operator delete(data_, std::align_val_t(alignment_));
        data_ = std::exchange(o.data_, nullptr);
        size_ = std::exchange(o.size_, 0);
        alignment_ = o.alignment_;
    }
    return *this;
}

// Built on ReadAt alone: the good first bytes of a short read are kept, and the rest is tried
// again in single sectors. The buffer is filled in full, with zeros for what is lost, and the
// number of lost bytes is returned.
uint64_t Source::ReadAround(uint64_t off, void* buf, size_t len)
{
    auto* out = static_cast<uint8_t*>(buf);
    const int64_t got = ReadAt(off, out, len);
    if (got == static_cast<int64_t>(len)) return 0;
    const uint64_t ss = LogicalSectorSize() ? LogicalSectorSize() : 512;
    // From the sector that failed on, one sector at a time.
    uint64_t at = got > 0 ? static_cast<uint64_t>(got) : 0;
    uint64_t lost = 0;
    while (at < len) {
        // The offset would wrap past the largest number; nothing can lie there, so the rest counts
        // as lost.
        if (off + at < off) {
            std::memset(out + at, 0, len - at);
            return lost + (len - at);
        }
        // The first piece only reaches the next sector boundary: at byte 1000 with 512-byte
        // sectors it is 512 - 488 = 24 bytes, and later pieces are whole sectors.
        const uint64_t n = std::min<uint64_t>(ss - (off + at) % ss, len - at);
        const int64_t one = ReadAt(off + at, out + at, static_cast<size_t>(n));
        if (one != static_cast<int64_t>(n)) {
            std::memset(out + at, 0, static_cast<size_t>(n));
            lost += n;
            // A short read that is no error means the end of the source: its bytes are lost, but
            // the sector is not recorded as bad.
            if (one < 0) MarkUnreadable((off + at) / ss, 1);
        }
        at += n;
    }
    return lost;
}

uint64_t Source::UnreadableSectorCount() const
{
    std::lock_guard<std::mutex> lock(badMutex_);
    return bad_.Count();
}

uint64_t Source::UnreadableSectorCount(uint64_t offset, uint64_t length) const
{
    if (length == 0) return 0;
    const uint64_t ss = LogicalSectorSize() ? LogicalSectorSize() : 512;
    // The last byte is used, not the end, so the sum can be capped without wrapping. Offset 500
    // and length 24 end at byte 523, which touches sectors 0 and 1 of 512 bytes.
    const uint64_t last = length - 1 > UINT64_MAX - offset ? UINT64_MAX : offset + length - 1;
    std::lock_guard<std::mutex> lock(badMutex_);
    return bad_.CountIn(offset / ss, last / ss + 1);
}

std::vector<uint64_t> Source::UnreadableSectors(size_t most) const
{
    std::lock_guard<std::mutex> lock(badMutex_);
    return bad_.List(most);
}

void Source::MarkUnreadable(uint64_t firstSector, uint64_t count)
{
    std::lock_guard<std::mutex> lock(badMutex_);
    bad_.Add(firstSector, count);
}

std::unique_ptr<FileSource> FileSource::Open(const std::string& path, SourceReadMode mode)
{
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    // From here on the object owns fd and closes it.
    std::unique_ptr<FileSource> src(new FileSource(fd, path));
    if (mode == SourceReadMode::Direct && src->blockDevice_) {
        // Set on the open descriptor, so a device that refuses O_DIRECT is
        // still read, buffered.
        int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_DIRECT) == 0) src->direct_ = true;
    }
    return src;
}

// When the size cannot be learned, size_ is not set here. Read takes a size of 0 as unknown and
// lets the reads themselves find the end.
FileSource::FileSource(int fd, std::string path) : fd_(fd), path_(std::move(path))
{
    struct stat st {};
    if (::fstat(fd_, &st) == 0) {
        if (S_ISBLK(st.st_mode)) {
            blockDevice_ = true;
            uint64_t bytes = 0;
            if (::ioctl(fd_, BLKGETSIZE64, &bytes) == 0) size_ = bytes;
            int ss = 0;
            if (::ioctl(fd_, BLKSSZGET, &ss) == 0 && ss > 0) sectorSize_ = static_cast<uint32_t>(ss);
        } else {
            size_ = static_cast<uint64_t>(st.st_size);
        }
    }
}

FileSource::~FileSource()
{
    if (uncachedFd_ >= 0) ::close(uncachedFd_);
    ::close(fd_);
}

// Gives the number of good bytes before the first lost one, or -1 when an error leaves none. It
// does not revisit, so sectors in skipped regions are given as lost without being tried.
int64_t FileSource::ReadAt(uint64_t off, void* buf, size_t len)
{
    const Outcome o = Read(off, static_cast<uint8_t*>(buf), len, false);
    if (o.Prefix == 0 && o.Error) return -1;
    return static_cast<int64_t>(o.Prefix);
}

// Asks for everything that can be had, skipped sectors included, and returns how many bytes were
// lost, those past the end among them.
uint64_t FileSource::ReadAround(uint64_t off, void* buf, size_t len)
{
    return Read(off, static_cast<uint8_t*>(buf), len, true).Lost;
}

FileSource::Outcome FileSource::Read(uint64_t off, uint8_t* out, size_t len, bool revisit)
{
    Outcome o;
    if (len == 0) return o;
    uint64_t present = len;
    // With a size of 1000, a read of 200 bytes at 900 has 100 present; the other 100 are zeroed
    // and counted as lost.
    if (size_) present = off >= size_ ? 0 : std::min<uint64_t>(len, size_ - off);
    if (present < len) std::memset(out + present, 0, len - present);
    o.Lost = len - present;
    o.Prefix = present;
    if (present == 0) return o;
    const uint64_t ss = sectorSize_;
    if (off > UINT64_MAX - present) {
        std::memset(out, 0, present);
        o.Prefix = 0;
        o.Lost = len;
        return o;
    }
    // Sectors touched, end exclusive: 100 bytes at 1000 in 512-byte sectors run to byte 1099, so
    // first is 1 and end is 3.
    const uint64_t first = off / ss, end = (off + present - 1) / ss + 1;
    uint64_t good = 0;
    // A buffered read fills whole pages: one that shares a page with a bad
    // sector fails too, so such a read goes the split way at once.
    const uint64_t page = std::max<uint64_t>(1, uint64_t(::sysconf(_SC_PAGESIZE)) / ss);
    // The range is widened to whole pages: with 4096-byte pages and 512-byte sectors, sectors 9 to
    // 11 are checked as [8, 16). The upper bound is left as it is where rounding would wrap.
    if (!Troubled(first / page * page, end > UINT64_MAX - page ? end : (end + page - 1) / page * page)) {
        bool failed = false;
        const int64_t n = PlainRead(off, out, static_cast<size_t>(present), failed);
        if (n == static_cast<int64_t>(present)) return o;
        if (!failed && n >= 0) {
            // The source ended before its size said.
            o.Prefix = static_cast<uint64_t>(n);
            o.Lost = len - o.Prefix;
            return o;
        }
        // The bytes read before the failure are kept; the split starts at the sector holding the
        // first byte not read.
        good = n > 0 ? static_cast<uint64_t>(n) : 0;
    }
    std::vector<std::pair<uint64_t, uint64_t>> lost;
    o.Error = ReadSplit((off + good) / ss, end, off, out, static_cast<size_t>(present), revisit, lost);
    for (const auto& [a, b] : lost) {
        // Byte overlap of the lost sectors with the asked range.
        const uint64_t from = std::max(a * ss, off), to = std::min(b * ss, off + present);
        if (from >= to) continue;
        o.Lost += to - from;
        // The prefix ends at the first lost byte. For a read at 1000 that loses sector 3 of 512
        // bytes, that is 1536 - 1000 = 536.
        o.Prefix = std::min(o.Prefix, from - off);
    }
    return o;
}

// The atomic flag spares reads the lock as long as ReadSplit has recorded no bad or skipped
// sector. After that, both the bad set and the region now being skipped count as trouble.
bool FileSource::Troubled(uint64_t first, uint64_t end) const
{
    if (!troubled_.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> lock(badMutex_);
    if (bad_.NextAtOrAfter(first) < end) return true;
    return skipEnd_ > skipFirst_ && skipFirst_ < end && first < skipEnd_;
}

// Reads sectors [first, end) piece by piece and copies the part that falls into the asked bytes.
// The stack is worked so that the leftmost piece comes next; thus lostRanges grows in ascending
// order and badRun_ counts bad sectors in the order they lie. Returns whether a sector was bad or
// skipped; reaching the end of the source is no error.
bool FileSource::ReadSplit(uint64_t first, uint64_t end, uint64_t off, uint8_t* out, size_t len, bool revisit,
                           std::vector<std::pair<uint64_t, uint64_t>>& lostRanges)
{
    std::lock_guard<std::mutex> split(splitMutex_);
    const uint64_t ss = sectorSize_;
    const uint64_t bufSectors = std::max<uint64_t>(1, (uint64_t(1) << 20) / ss);
    // Direct reads need an aligned address, so data goes through this buffer of at most about 1
    // MiB (at least one sector), aligned to 4096 bytes or more.
    AlignedBuffer tmp(static_cast<size_t>(std::min(end - first, bufSectors) * ss), std::max<size_t>(ss, 4096));
    // The overlap of sectors [a, b) with the asked bytes.
    auto span = [&](uint64_t a, uint64_t b, uint64_t& from, uint64_t& to) {
        from = std::max(a * ss, off);
        to = std::min(b * ss, off + len);
        return from < to;
    };
    // Zeroes the lost sectors in the output and joins them to the previous range when they follow
    // on it. The ranges are whole sectors; Read cuts them to the asked bytes.
    auto lose = [&](uint64_t a, uint64_t b) {
        uint64_t from, to;
        if (span(a, b, from, to)) std::memset(out + (from - off), 0, static_cast<size_t>(to - from));
        if (!lostRanges.empty() && lostRanges.back().second == a) lostRanges.back().second = b;
        else lostRanges.emplace_back(a, b);
    };
    bool error = false, endOfSource = false;
    std::vector<std::pair<uint64_t, uint64_t>> stack{{first, end}};
    while (!stack.empty()) {
        auto [a, e] = stack.back();
        stack.pop_back();
        // Once the end was met, all that is left on the stack lies past it: lost, but not bad.
        if (endOfSource) {
            lose(a, e);
            continue;
        }
        uint64_t stop = e;
        bool single = false;
        {
            std::lock_guard<std::mutex> lock(badMutex_);
            // A revisit ignores the skip region, as it is meant to read what was skipped.
            const bool zone = !revisit && skipEnd_ > skipFirst_;
            if (zone && a >= skipFirst_ && a < skipEnd_) {
                // Inside the region now skipped: not read, kept for the revisit.
                stop = std::min(e, skipEnd_);
                // In bad_ so that later reads keep away from it, in skipped_ so that a revisit can
                // tell it from sectors that were tried and failed.
                bad_.Add(a, stop - a);
                skipped_.Add(a, stop - a);
                troubled_ = true;
                error = true;
                lose(a, stop);
                if (stop < e) stack.emplace_back(stop, e);
                continue;
            }
            if (bad_.Contains(a)) {
                // Known unreadable: not read again, unless a skipped one is asked for in full.
                if (!(revisit && skipped_.Contains(a))) {
                    const uint64_t next = std::min(e, a + 1);
                    error = true;
                    lose(a, next);
                    if (next < e) stack.emplace_back(next, e);
                    continue;
                }
                single = true;
            }
            // A piece ends before the next known bad sector and before the skip region, so those
            // come to the top of the stack on their own and are handled above.
            stop = single ? a + 1 : std::min(e, bad_.NextAtOrAfter(a + 1));
            if (zone && skipFirst_ > a && skipFirst_ < stop) stop = skipFirst_;
        }
        stop = std::min(stop, a + bufSectors);
        if (stop < e) stack.emplace_back(stop, e);
        bool atEnd = false;
        // badMutex_ is not held during the read, which on a failing disk can take long; other
        // threads can still ask for the counts.
        const int64_t got = ReadSectorsUncached(a, stop - a, tmp.data(), atEnd);
        const uint64_t g = got > 0 ? static_cast<uint64_t>(got) : 0;
        if (g) {
            uint64_t from, to;
            if (span(a, a + g, from, to))
                std::memcpy(out + (from - off), tmp.data() + (from - a * ss), size_t(to - from));
            std::lock_guard<std::mutex> lock(badMutex_);
            // A skipped sector that proves readable leaves both sets.
            if (single) {
                bad_.Remove(a);
                skipped_.Remove(a);
            }
            // Good data ends the run: the next jump starts small again, and the skip region is
            // dropped.
            badRun_ = 0;
            jump_ = kFirstJump;
            skipFirst_ = skipEnd_ = 0;
        }
        if (g == stop - a) continue;
        const uint64_t b = a + g;
        // What lies past the end of the source is not recorded as bad.
        if (atEnd) {
            endOfSource = true;
            lose(b, stop);
            continue;
        }
        if (stop - b > kSplitPiece) {
            // Pieces of a few sectors, so that a bad sector costs few failed
            // requests; the left one first, so bad sectors are met in order.
            const uint64_t pieces = (stop - b + kSplitPiece - 1) / kSplitPiece;
            // Pushed from the last to the first, so the first is popped next. Were kSplitPiece 8,
            // 20 sectors would make three pieces of 8, 8 and 4.
            for (uint64_t i = pieces; i-- > 0;)
                stack.emplace_back(b + i * kSplitPiece, std::min(stop, b + (i + 1) * kSplitPiece));
            continue;
        }
        if (stop - b > 1) {
            // Then halves, down to the bad sector.
            const uint64_t mid = b + (stop - b) / 2;
            // The right half goes on the stack first, so the left is read first: 5 sectors split
            // into 2 and then 3.
            stack.emplace_back(mid, stop);
            stack.emplace_back(b, mid);
            continue;
        }
        error = true;
        lose(b, stop);
        std::lock_guard<std::mutex> lock(badMutex_);
        bad_.Add(b, 1);
        // It has now been tried, so it is bad and no longer skipped; later reads, revisits too,
        // leave it alone.
        skipped_.Remove(b);
        troubled_ = true;
        // badRun_ is not reset by a jump: if the next sector tried behind the region is bad as
        // well, it opens another region at once, twice as long up to kLargestJump.
        if (++badRun_ >= kSkipAfter && !revisit) {
            // A run of bad sectors: jump ahead, further each time it goes on.
            skipFirst_ = b + 1;
            skipEnd_ = jump_ > UINT64_MAX - skipFirst_ ? UINT64_MAX : skipFirst_ + jump_;
            jump_ = std::min(jump_ * 2, kLargestJump);
        }
    }
    return error;
}

// Reads whole sectors past the page cache where possible and returns how many were got, or -1 when
// an error came before any. The buffer must hold count sectors and be aligned for direct reads.
// endOfSource is only ever set to true, so the caller clears it first. Both callers hold
// splitMutex_, which also covers uncachedFd_ and uncachedTried_.
int64_t FileSource::ReadSectorsUncached(uint64_t sector, uint64_t count, uint8_t* aligned, bool& endOfSource)
{
    const uint64_t ss = sectorSize_;
    if (!uncachedTried_ && !IsDirect()) {
        uncachedTried_ = true;
        // The same open file, once more with O_DIRECT, so the split reads
        // pass the page cache while the scan's own reads stay buffered.
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        // Opening through /proc gives a separate open file with flags of its own. It is tried
        // once; if it fails, reads go on through fd_.
        int fd;
        do {
            fd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECT);
        } while (fd < 0 && errno == EINTR);
        uncachedFd_ = fd;
    }
    // Tested by division, so that neither the product nor the sum can overflow; offsets beyond
    // off_t count as past the end.
    if (sector > static_cast<uint64_t>(INT64_MAX) / ss || count > (static_cast<uint64_t>(INT64_MAX) / ss) - sector) {
        endOfSource = true;
        return 0;
    }
    const uint64_t off = sector * ss;
    const size_t want = static_cast<size_t>(count * ss);
    size_t got = 0;
    while (got < want) {
        const bool uncached = !IsDirect() && uncachedFd_ >= 0;
        const int fd = uncached ? uncachedFd_ : fd_;
        ssize_t n = ::pread(fd, aligned + got, want - got, static_cast<off_t>(off + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EINVAL && uncached) {
                // The file or device takes no direct reads: read through the cache.
                ::close(uncachedFd_);
                uncachedFd_ = -1;
                continue;
            }
            if (errno == EINVAL && IsDirect()) {
                DropDirect();
                continue;
            }
            break;
        }
        if (n == 0) {
            endOfSource = true;
            break;
        }
        got += static_cast<size_t>(n);
        if (got % ss) {
            // A last partial sector: the rest of it lies past the end.
            std::memset(aligned + got, 0, ss - got % ss);
            // With 700 bytes got and 512-byte sectors, 324 zeros fill up to 1024 and two sectors
            // are returned, so the caller takes the last partial sector as good.
            got += ss - got % ss;
            endOfSource = true;
            break;
        }
    }
    if (got == 0 && !endOfSource) return -1;
    return static_cast<int64_t>(got / ss);
}

uint64_t FileSource::SkippedSectorCount() const
{
    std::lock_guard<std::mutex> lock(badMutex_);
    return skipped_.Count();
}

// Tries the skipped regions from their edges inward, to find where the damage really begins and
// ends. The data read is thrown away: only the sets change, so a caller reads again for the
// contents. Returns how many sectors of those regions are still bad.
uint64_t FileSource::RevisitSkipped()
{
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    {
        std::lock_guard<std::mutex> lock(badMutex_);
        // A copy, since tryOne takes sectors out of skipped_ while the loop runs.
        ranges = skipped_.Ranges();
        skipFirst_ = skipEnd_ = 0;
        badRun_ = 0;
        jump_ = kFirstJump;
    }
    if (ranges.empty()) return 0;
    std::lock_guard<std::mutex> split(splitMutex_);
    AlignedBuffer one(sectorSize_, std::max<size_t>(sectorSize_, 4096));
    uint64_t still = 0;
    // One sector at a time from each edge of a skipped region inward; a
    // run of bad ones from an edge leaves the rest of the region unread.
    auto tryOne = [&](uint64_t s, uint64_t& run) {
        bool atEnd = false;
        // A sector past the end of the source is no bad one, so it counts as fine and leaves the
        // bad set.
        const bool ok = ReadSectorsUncached(s, 1, one.data(), atEnd) == 1 || atEnd;
        std::lock_guard<std::mutex> lock(badMutex_);
        skipped_.Remove(s);
        if (ok) {
            bad_.Remove(s);
            run = 0;
        } else {
            ++run;
        }
        return ok;
    };
    for (const auto& [a, b] : ranges) {
        uint64_t lo = a, hi = b, run = 0;
        while (lo < hi && run < kSkipAfter) tryOne(lo++, run);
        run = 0;
        while (lo < hi && run < kSkipAfter) tryOne(--hi, run);
        std::lock_guard<std::mutex> lock(badMutex_);
        // The untried middle leaves skipped_ but stays in bad_: from now on it counts as
        // unreadable and is not read again.
        skipped_.RemoveRange(lo, hi);
        still += bad_.CountIn(a, b);
    }
    return still;
}

// Direct reads need offset, length and memory address to be multiples of the sector size; if one
// is not, the read goes through an aligned buffer.
int64_t FileSource::PlainRead(uint64_t off, uint8_t* out, size_t len, bool& failed)
{
    if (IsDirect() && len) {
        const uint64_t a = sectorSize_;
        if (off % a || len % a || reinterpret_cast<uintptr_t>(out) % a)
            return ReadThroughAlignedBuffer(off, out, len, failed);
    }
    return ReadLoop(off, out, len, failed);
}

// Reads until len bytes, the end or an error, and zeroes the rest. A short count with failed unset
// means the source ended; -1 means an error before the first byte. failed is only set, so the
// caller clears it.
int64_t FileSource::ReadLoop(uint64_t off, uint8_t* out, size_t len, bool& failed)
{
    size_t got = 0;
    while (got < len) {
        if (off + got > static_cast<uint64_t>(INT64_MAX)) break;
        ssize_t n = ::pread(fd_, out + got, len - got, static_cast<off_t>(off + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            // A device that took O_DIRECT at the open but refuses the read.
            if (errno == EINVAL && IsDirect()) {
                DropDirect();
                continue;
            }
            failed = true;
            break;
        }
        if (n == 0) break;  // end of the source
        got += static_cast<size_t>(n);
        // A direct read can only go on at a sector boundary.
        if (IsDirect() && got % sectorSize_) break;
    }
    if (got < len) std::memset(out + got, 0, len - got);
    if (failed && got == 0) return -1;
    return static_cast<int64_t>(got);
}

int64_t FileSource::ReadThroughAlignedBuffer(uint64_t off, uint8_t* out, size_t len, bool& failed)
{
    // Whole sectors around the asked range, at most 1 MiB at a time.
    const uint64_t a = sectorSize_;
    const size_t piece = std::max<size_t>(a, (size_t(1) << 20) / a * a);
    // Two sectors more than len / a, for the partial ones at either end of the range.
    AlignedBuffer tmp(std::min<uint64_t>(piece, (len / a + 2) * a), a);
    size_t done = 0;
    while (done < len) {
        const uint64_t pos = off + done;
        // For 100 bytes at 1000 with 512-byte sectors: start is 512, head 488, need 588 and want
        // 1024; the asked bytes then begin 488 into the buffer.
        const uint64_t start = pos - pos % a;
        const size_t head = static_cast<size_t>(pos - start);
        const uint64_t need = uint64_t(len - done) + head;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(tmp.size(), (need + a - 1) / a * a));
        const int64_t n = ReadLoop(start, tmp.data(), want, failed);
        if (n < 0) {
            if (done == 0) {
                std::memset(out, 0, len);
                return -1;
            }
            break;
        }
        // Bytes before head were read only for alignment and do not count as progress.
        const size_t good = static_cast<size_t>(n) > head ? static_cast<size_t>(n) - head : 0;
        const size_t take = std::min(good, len - done);
        std::memcpy(out + done, tmp.data() + head, take);
        done += take;
        if (static_cast<size_t>(n) < want) break;  // short: the good bytes end here
    }
    if (done < len) std::memset(out + done, 0, len - done);
    return static_cast<int64_t>(done);
}

// Clears O_DIRECT on the open descriptor, so the failed read can be repeated at once and later
// ones are buffered.
void FileSource::DropDirect()
{
    int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_DIRECT);
    direct_ = false;
}

bool FileSource::AdviseDontNeed(uint64_t offset, uint64_t length)
{
    if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
    const uint64_t room = static_cast<uint64_t>(INT64_MAX) - offset;
    // Cut to what off_t can hold. A length of 0 means up to the end of the file to posix_fadvise.
    const off_t len = static_cast<off_t>(length > room ? room : length);
    return ::posix_fadvise(fd_, static_cast<off_t>(offset), len, POSIX_FADV_DONTNEED) == 0;
}

bool FileSource::AdviseWillNeed(uint64_t offset, uint64_t length)
{
    // Direct reads pass the page cache: nothing read ahead would serve them.
    if (IsDirect() || length == 0 || offset > static_cast<uint64_t>(INT64_MAX)) return false;
    const uint64_t room = static_cast<uint64_t>(INT64_MAX) - offset;
    const off_t len = static_cast<off_t>(length > room ? room : length);
    // posix_fadvise returns the error number itself, 0 on success; it does not set errno.
    return ::posix_fadvise(fd_, static_cast<off_t>(offset), len, POSIX_FADV_WILLNEED) == 0;
}

// Past the end it returns 0 and a zeroed buffer; it never reports an error.
int64_t MemorySource::ReadAt(uint64_t off, void* buf, size_t len)
{
    auto* out = static_cast<uint8_t*>(buf);
    size_t got = 0;
    if (off < bytes_.size()) {
        got = std::min<uint64_t>(len, bytes_.size() - off);
        std::memcpy(out, bytes_.data() + off, got);
    }
    if (got < len) std::memset(out + got, 0, len - got);
    return static_cast<int64_t>(got);
}

// Fails on the units listed in bad_ and passes other reads on to inner_. With units of 512 and
// unit 3 bad, 2000 bytes at 1000 give the 536 up to byte 1536 and zeros after; a read that starts
// in a bad unit gives -1.
int64_t FaultySource::ReadAt(uint64_t off, void* buf, size_t len)
{
    auto* out = static_cast<uint8_t*>(buf);
    if (len == 0) return 0;
    uint64_t first = off / unit_;
    uint64_t last = (off + len - 1) / unit_;
    auto it = bad_.lower_bound(first);
    if (it == bad_.end() || *it > last) return inner_->ReadAt(off, buf, len);
    uint64_t goodEnd = *it * unit_;  // first bad byte
    size_t good = goodEnd > off ? static_cast<size_t>(goodEnd - off) : 0;
    int64_t n = good ? inner_->ReadAt(off, buf, good) : 0;
    std::memset(out + good, 0, len - good);
    if (n <= 0) return -1;
    return n;
}

SourceCache& SourceCache::Instance()
{
    static SourceCache cache;
    return cache;
}

// The lock is held over the open, so two threads asking for one path get the same source. Null
// when the open fails; for a new path nothing is stored then, and the next call tries again.
std::shared_ptr<Source> SourceCache::Get(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (Entry& e : sources_) {
        if (e.Path != path) continue;
        if (e.Held) return e.Held;
        // Still in use since its release: the same descriptor, not a second one.
        if (std::shared_ptr<Source> s = e.Released.lock()) return s;
        e.Held = FileSource::Open(path);
        return e.Held;
    }
    std::shared_ptr<Source> s = FileSource::Open(path);
    if (s) sources_.push_back({path, s, {}});
    return s;
}

void SourceCache::Register(const std::string& path, std::shared_ptr<Source> source)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (Entry& e : sources_)
        if (e.Path == path) {
            // Whoever still holds the earlier source keeps it; only later calls of Get see the new
            // one.
            e.Held = std::move(source);
            e.Released.reset();
            return;
        }
    sources_.push_back({path, std::move(source), {}});
}

// Drops the cache's entry only; the source lives on while others hold it.
void SourceCache::Forget(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(sources_, [&](const Entry& e) { return e.Path == path; });
}

void SourceCache::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    sources_.clear();
}

// Gives up the cache's hold on sources under /dev/ that are not in kept. A weak reference stays
// behind, so Get can find a source that is still in use elsewhere.
void SourceCache::ReleaseDevicesExcept(const std::set<std::string>& kept)
{
    std::vector<std::shared_ptr<Source>> closing;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Entry& e : sources_) {
            if (!e.Held || !e.Path.starts_with("/dev/") || kept.count(e.Path)) continue;
            e.Released = e.Held;
            closing.push_back(std::move(e.Held));
            e.Held.reset();
        }
    }
    // Closed here, outside the lock, where nothing else holds them.
    closing.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    // Entries that nobody holds any more go. One that Get has opened again since the first lock
    // has Held set and stays.
    std::erase_if(sources_, [](const Entry& e) { return !e.Held && e.Released.expired(); });
}

std::vector<std::string> SourceCache::OpenPaths()
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const Entry& e : sources_)
        if (e.Held || !e.Released.expired()) out.push_back(e.Path);
    return out;
}
