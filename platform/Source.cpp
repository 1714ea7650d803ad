#include "platform/Source.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

std::unique_ptr<FileSource> FileSource::Open(const std::string& path)
{
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    return std::unique_ptr<FileSource>(new FileSource(fd, path));
}

FileSource::FileSource(int fd, std::string path) : fd_(fd), path_(std::move(path))
{
    struct stat st {};
    if (::fstat(fd_, &st) == 0) {
        if (S_ISBLK(st.st_mode)) {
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
    size_t got = 0;
    bool failed = false;
    while (got < len) {
        if (off + got > static_cast<uint64_t>(INT64_MAX)) break;
        ssize_t n = ::pread(fd_, out + got, len - got, static_cast<off_t>(off + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            failed = true;
            break;
        }
        if (n == 0) break;  // end of the source
        got += static_cast<size_t>(n);
    }
    if (got < len) std::memset(out + got, 0, len - got);
    if (failed && got == 0) return -1;
    return static_cast<int64_t>(got);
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
