#pragma once
// One owner of the rules for reading a device or an image: a read-only
// descriptor kept for the length of a scan, pread in a loop, EINTR retried, a
// short read reported as a short count. Beside it an in-memory source and a
// faulty source (fails chosen byte ranges) for tests.
//
// A block device may be read with O_DIRECT: a buffered read across a bad
// sector fails or shortens a whole page, so the reader could not tell which
// sector is bad; a direct read fails only the sectors it asked for.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class Source {
public:
    virtual ~Source() = default;
    // Reads len bytes at byte offset off. Returns the count of good bytes read
    // before the first failure or the end (0..len); -1 when nothing could be
    // read because of an error. Bytes past the good count are zeroed.
    virtual int64_t ReadAt(uint64_t off, void* buf, size_t len) = 0;
    // Byte size of the source, 0 when it cannot be told.
    virtual uint64_t Size() const = 0;
    // Bytes per logical sector that the device reports (512 for files).
    virtual uint32_t LogicalSectorSize() const { return 512; }
    // Tells the kernel that the cached pages of [offset, offset + length)
    // will not be read again, so a long scan does not fill the page cache
    // with the source; a length of 0 means to the end. Only advice: nothing
    // is written and no data changes. False when the source has no cache to
    // drop or the kernel refused.
    virtual bool AdviseDontNeed(uint64_t offset, uint64_t length) { return false; }
    // True for a block device, whose logical sector size is the kernel's;
    // false for files and test sources.
    virtual bool IsBlockDevice() const { return false; }
};

enum class SourceReadMode { Buffered, Direct };

// A zero-filled heap buffer whose address is a multiple of alignment (a
// power of two), for reads that go straight to a device.
class AlignedBuffer {
public:
    AlignedBuffer() = default;
    AlignedBuffer(size_t size, size_t alignment);
    ~AlignedBuffer();
    AlignedBuffer(AlignedBuffer&& o) noexcept;
    AlignedBuffer& operator=(AlignedBuffer&& o) noexcept;
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t alignment_ = 1;
};

class FileSource final : public Source {
public:
    // Opens path O_RDONLY | O_CLOEXEC; null when it cannot be opened. With
    // Direct a block device is read with O_DIRECT; files, and devices that
    // refuse it (at the open or at the first read), are read buffered.
    static std::unique_ptr<FileSource> Open(const std::string& path,
                                            SourceReadMode mode = SourceReadMode::Buffered);
    ~FileSource() override;
    int64_t ReadAt(uint64_t off, void* buf, size_t len) override;
    uint64_t Size() const override { return size_; }
    uint32_t LogicalSectorSize() const override { return sectorSize_; }
    bool AdviseDontNeed(uint64_t offset, uint64_t length) override;
    bool IsBlockDevice() const override { return blockDevice_; }
    const std::string& Path() const { return path_; }
    bool IsDirect() const { return direct_.load(std::memory_order_relaxed); }
    // The alignment of offset, length and buffer address with which a read
    // goes straight to the device (the logical sector size); other reads of
    // a direct source pass through an aligned buffer of its own.
    size_t DirectAlignment() const { return sectorSize_; }

private:
    FileSource(int fd, std::string path);
    int64_t ReadLoop(uint64_t off, uint8_t* out, size_t len);
    int64_t ReadThroughAlignedBuffer(uint64_t off, uint8_t* out, size_t len);
    void DropDirect();
    int fd_;
    std::string path_;
    uint64_t size_ = 0;
    uint32_t sectorSize_ = 512;
    bool blockDevice_ = false;
    std::atomic<bool> direct_{false};
};

class MemorySource : public Source {
public:
    explicit MemorySource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    int64_t ReadAt(uint64_t off, void* buf, size_t len) override;
    uint64_t Size() const override { return bytes_.size(); }
    std::vector<uint8_t>& Bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// Fails every read that touches a chosen 512-byte unit, as a disk with bad
// sectors does: the good bytes before the bad unit are returned, the rest is zero.
class FaultySource final : public Source {
public:
    FaultySource(std::shared_ptr<Source> inner, std::set<uint64_t> badUnits, uint32_t unit = 512)
        : inner_(std::move(inner)), bad_(std::move(badUnits)), unit_(unit) {}
    int64_t ReadAt(uint64_t off, void* buf, size_t len) override;
    uint64_t Size() const override { return inner_->Size(); }

private:
    std::shared_ptr<Source> inner_;
    std::set<uint64_t> bad_;
    uint32_t unit_;
};

// Process-wide cache of open sources by path, so each source keeps one
// descriptor for the length of a scan instead of an open per read. Tests may
// register an in-memory or faulty source under a path.
class SourceCache {
public:
    static SourceCache& Instance();
    // The source for path, opened on first use; null when it cannot be opened.
    std::shared_ptr<Source> Get(const std::string& path);
    void Register(const std::string& path, std::shared_ptr<Source> source);
    void Forget(const std::string& path);
    void Clear();

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::shared_ptr<Source>>> sources_;
};
