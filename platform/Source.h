#pragma once
// One owner of the rules for reading a device or an image: a read-only
// descriptor kept for the length of a scan, pread in a loop, EINTR retried, a
// short read reported as a short count. Beside it an in-memory source and a
// faulty source (fails chosen byte ranges) for tests.
//
// Reads go in large requests while they succeed. A failed request is split
// down to single sectors, read past the page cache on block devices (a
// buffered read across a bad sector fails a whole page, and its retry fails
// the same way), so only the unreadable sectors are lost. Each source keeps
// the sectors it could not read, and does not read them again. A run of bad
// sectors is skipped ahead, in growing jumps, and the skipped sectors are
// read one by one when the scan ends (RevisitSkipped), so a dying disk is
// not hammered.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/SectorRanges.h"

class Source {
public:
    virtual ~Source() = default;
    // Reads len bytes at byte offset off. Returns the count of good bytes read
    // before the first failure or the end (0..len); -1 when nothing could be
    // read because of an error. Bytes past the good count are zeroed, or, on a
    // source that reads around bad sectors, hold the readable bytes that
    // follow (the unreadable sectors zeroed); ReadAround tells how many.
    virtual int64_t ReadAt(uint64_t off, void* buf, size_t len) = 0;
    // Reads len bytes at off around unreadable sectors: every readable byte
    // is returned; the bytes of unreadable sectors and those past the end are
    // zeroed. Returns the count of those zeroed bytes (0 when all was read).
    virtual uint64_t ReadAround(uint64_t off, void* buf, size_t len);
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
    // Advice that these bytes will be read soon: the kernel may start reading
    // them while the caller works on what it has. Only advice, as above.
    virtual bool AdviseWillNeed(uint64_t offset, uint64_t length) { return false; }
    // True for a block device, whose logical sector size is the kernel's;
    // false for files and test sources.
    virtual bool IsBlockDevice() const { return false; }
    // Reads the sectors that a run of bad ones made the reads skip, one at a
    // time; those that read are no longer counted unreadable. Returns how
    // many were still unreadable.
    virtual uint64_t RevisitSkipped() { return 0; }

    // The sectors (of LogicalSectorSize bytes) this source could not read,
    // skipped ones included.
    virtual uint64_t UnreadableSectorCount() const;
    // Those that lie in the byte range [offset, offset + length).
    virtual uint64_t UnreadableSectorCount(uint64_t offset, uint64_t length) const;
    // The first `most` of them, in order.
    virtual std::vector<uint64_t> UnreadableSectors(size_t most = SIZE_MAX) const;
    // Whether one of them lies in the byte range [offset, offset + length).
    bool AnyUnreadable(uint64_t offset, uint64_t length) const { return UnreadableSectorCount(offset, length) != 0; }

protected:
    void MarkUnreadable(uint64_t firstSector, uint64_t count);
    mutable std::mutex badMutex_;
    SectorRanges bad_;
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
    static std::unique_ptr<FileSource> Open(const std::string& path, SourceReadMode mode = SourceReadMode::Buffered);
    ~FileSource() override;
    int64_t ReadAt(uint64_t off, void* buf, size_t len) override;
    uint64_t ReadAround(uint64_t off, void* buf, size_t len) override;
    uint64_t RevisitSkipped() override;
    uint64_t Size() const override { return size_; }
    uint32_t LogicalSectorSize() const override { return sectorSize_; }
    bool AdviseDontNeed(uint64_t offset, uint64_t length) override;
    bool AdviseWillNeed(uint64_t offset, uint64_t length) override;
    bool IsBlockDevice() const override { return blockDevice_; }
    const std::string& Path() const { return path_; }
    bool IsDirect() const { return direct_.load(std::memory_order_relaxed); }
    // Sectors skipped by a run of bad ones and not read again yet.
    uint64_t SkippedSectorCount() const;

    // Consecutive unreadable sectors after which reads skip ahead, and the
    // first and largest jump, in sectors.
    static constexpr uint64_t kSkipAfter = 16;
    static constexpr uint64_t kFirstJump = 128;
    static constexpr uint64_t kLargestJump = uint64_t(1) << 21;
    // A failed request is read again in pieces of this many sectors, and a
    // failed piece is halved down to its bad sectors.
    static constexpr uint64_t kSplitPiece = 16;

private:
    struct Outcome {
        uint64_t Prefix = 0;  // good bytes before the first lost one
        uint64_t Lost = 0;    // bytes zeroed: unreadable, skipped or past the end
        bool Error = false;   // a sector could not be read
    };
    FileSource(int fd, std::string path);
    Outcome Read(uint64_t off, uint8_t* out, size_t len, bool revisit);
    int64_t PlainRead(uint64_t off, uint8_t* out, size_t len, bool& failed);
    int64_t ReadLoop(uint64_t off, uint8_t* out, size_t len, bool& failed);
    int64_t ReadThroughAlignedBuffer(uint64_t off, uint8_t* out, size_t len, bool& failed);
    // Reads sectors [first, end) of the byte range [off, off + len) into out,
    // splitting failed requests down to single sectors. Adds the bytes it
    // could not give to lost; true when a sector was unreadable.
    bool ReadSplit(uint64_t first, uint64_t end, uint64_t off, uint8_t* out, size_t len, bool revisit,
                   std::vector<std::pair<uint64_t, uint64_t>>& lostRanges);
    // One request of count sectors past the page cache where the source
    // allows it; the whole sectors read (0..count), -1 on an error at the first.
    int64_t ReadSectorsUncached(uint64_t sector, uint64_t count, uint8_t* aligned, bool& endOfSource);
    bool Troubled(uint64_t first, uint64_t end) const;
    void DropDirect();
    int fd_;
    int uncachedFd_ = -1;  // O_DIRECT descriptor for split reads; -1 none (yet)
    bool uncachedTried_ = false;
    std::string path_;
    uint64_t size_ = 0;
    uint32_t sectorSize_ = 512;
    bool blockDevice_ = false;
    std::atomic<bool> direct_{false};
    std::atomic<bool> troubled_{false};  // a sector was unreadable or skipped
    std::mutex splitMutex_;              // the split reads and the skip state
    SectorRanges skipped_;               // under badMutex_
    uint64_t badRun_ = 0, jump_ = kFirstJump;
    uint64_t skipFirst_ = 0, skipEnd_ = 0;  // the region now skipped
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
        : inner_(std::move(inner)), bad_(std::move(badUnits)), unit_(unit)
    {}
    int64_t ReadAt(uint64_t off, void* buf, size_t len) override;
    uint64_t Size() const override { return inner_->Size(); }

private:
    std::shared_ptr<Source> inner_;
    std::set<uint64_t> bad_;
    uint32_t unit_;
};

// Process-wide cache of open sources by path, so each source keeps one
// descriptor for the length of a scan instead of an open per read. Tests may
// register an in-memory or faulty source under a path. A released source
// stays reachable while a scan, preview or save still holds it and is
// closed when the last of them lets go.
class SourceCache {
public:
    static SourceCache& Instance();
    // The source for path, opened on first use; null when it cannot be opened.
    std::shared_ptr<Source> Get(const std::string& path);
    void Register(const std::string& path, std::shared_ptr<Source> source);
    void Forget(const std::string& path);
    void Clear();
    // Lets go of every device (a path under /dev/) not in kept: each closes
    // once nothing else holds it.
    void ReleaseDevicesExcept(const std::set<std::string>& kept);
    // The paths whose source is open now, in the order first opened.
    std::vector<std::string> OpenPaths();

private:
    struct Entry {
        std::string Path;
        std::shared_ptr<Source> Held;
        std::weak_ptr<Source> Released;
    };
    std::mutex mutex_;
    std::vector<Entry> sources_;
};
