#pragma once
// Byte buffers that a thread keeps for its next use. A scan step, a record
// chunk or a copy run is fresh memory when it is allocated anew, and every
// fresh page costs a fault on first touch (a buffer over 128 KiB is a mapping
// of its own under the sanitizers); the readers carve range after range, read
// chunk after chunk and copy file after file, so a thread keeps the buffers
// it let go of, up to kKeptBytes, and hands them out again.

#include <cstddef>
#include <cstdint>
#include <vector>

class ScratchBuffer {
public:
    ScratchBuffer() = default;
    explicit ScratchBuffer(size_t bytes) { Reset(bytes); }
    ~ScratchBuffer() { Release(); }
    ScratchBuffer(ScratchBuffer&& other) noexcept;
    ScratchBuffer& operator=(ScratchBuffer&& other) noexcept;
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;

    // Makes room for bytes. What the buffer holds then is left from an
    // earlier use: the caller writes every byte before it reads it.
    void Reset(size_t bytes);
    // Gives the memory back to the thread's spares.
    void Release();

    uint8_t* data() { return buf_.data(); }
    const uint8_t* data() const { return buf_.data(); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // Spare bytes a thread keeps at most.
    static constexpr size_t kKeptBytes = size_t(16) << 20;

private:
    std::vector<uint8_t> buf_;
    size_t size_ = 0;
};
