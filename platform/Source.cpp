#include "platform/Source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

AlignedBuffer::AlignedBuffer(size_t size, size_t alignment)
    : data_(static_cast<uint8_t*>(::operator new(size ? size : 1, std::align_val_t(alignment)))),
      size_(size), alignment_(alignment)
{
    std::memset(data_, 0, size_);
}

AlignedBuffer::~AlignedBuffer()
{
    if (data_) ::operator delete(data_, std::align_val_t(alignment_));
}

AlignedBuffer::AlignedBuffer(AlignedBuffer&& o) noexcept
    : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)), alignment_(o.alignment_)
{
}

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

std::unique_ptr<FileSource> FileSource::Open(const std::string& path, SourceReadMode mode)
{
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    std::unique_ptr<FileSource> src(new FileSource(fd, path));
    if (mode == SourceReadMode::Direct && src->blockDevice_) {
        // Set on the open descriptor, so a device that refuses O_DIRECT is
        // still read, buffered.
        int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_DIRECT) == 0) src->direct_ = true;
    }
    return src;
}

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

FileSource::~FileSource() { ::close(fd_); }

int64_t FileSource::ReadAt(uint64_t off, void* buf, size_t len)
{
    auto* out = static_cast<uint8_t*>(buf);
    if (IsDirect() && len) {
        const uint64_t a = sectorSize_;
        if (off % a || len % a || reinterpret_cast<uintptr_t>(out) % a) return ReadThroughAlignedBuffer(off, out, len);
    }
    return ReadLoop(off, out, len);
}

int64_t FileSource::ReadLoop(uint64_t off, uint8_t* out, size_t len)
{
    size_t got = 0;
    bool failed = false;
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

int64_t FileSource::ReadThroughAlignedBuffer(uint64_t off, uint8_t* out, size_t len)
{
    // Whole sectors around the asked range, at most 1 MiB at a time.
    const uint64_t a = sectorSize_;
    const size_t piece = std::max<size_t>(a, (size_t(1) << 20) / a * a);
    AlignedBuffer tmp(std::min<uint64_t>(piece, (len / a + 2) * a), a);
    size_t done = 0;
    while (done < len) {
        const uint64_t pos = off + done;
        const uint64_t start = pos - pos % a;
        const size_t head = static_cast<size_t>(pos - start);
        const uint64_t need = uint64_t(len - done) + head;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(tmp.size(), (need + a - 1) / a * a));
        const int64_t n = ReadLoop(start, tmp.data(), want);
        if (n < 0) {
            if (done == 0) {
                std::memset(out, 0, len);
                return -1;
            }
            break;
        }
        const size_t good = static_cast<size_t>(n) > head ? static_cast<size_t>(n) - head : 0;
        const size_t take = std::min(good, len - done);
        std::memcpy(out + done, tmp.data() + head, take);
        done += take;
        if (static_cast<size_t>(n) < want) break;  // short: the good bytes end here
    }
    if (done < len) std::memset(out + done, 0, len - done);
    return static_cast<int64_t>(done);
}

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
    const off_t len = static_cast<off_t>(length > room ? room : length);
    return ::posix_fadvise(fd_, static_cast<off_t>(offset), len, POSIX_FADV_DONTNEED) == 0;
}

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

std::shared_ptr<Source> SourceCache::Get(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [p, s] : sources_)
        if (p == path) return s;
    std::shared_ptr<Source> s = FileSource::Open(path);
    if (s) sources_.emplace_back(path, s);
    return s;
}

void SourceCache::Register(const std::string& path, std::shared_ptr<Source> source)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [p, s] : sources_)
        if (p == path) {
            s = std::move(source);
            return;
        }
    sources_.emplace_back(path, std::move(source));
}

void SourceCache::Forget(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(sources_, [&](const auto& e) { return e.first == path; });
}

void SourceCache::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    sources_.clear();
}
