#include "carving/ScratchBuffer.h"

#include <utility>

namespace {

struct Spares {
    std::vector<std::vector<uint8_t>> Buffers;
    size_t Bytes = 0;
    ~Spares();
};

// Trivially destructible, so it can still be read after the thread's
// spares are gone (a buffer owned by a static object is released later).
thread_local bool t_sparesGone = false;
thread_local Spares t_spares;

Spares::~Spares() { t_sparesGone = true; }

// The smallest spare that holds bytes, else the largest one (it grows), else a new buffer.
std::vector<uint8_t> TakeSpare(size_t bytes)
{
    if (t_sparesGone) return {};
    Spares& s = t_spares;
    size_t best = s.Buffers.size();
    for (size_t i = 0; i < s.Buffers.size(); ++i) {
        const size_t cap = s.Buffers[i].capacity();
        if (best == s.Buffers.size()) {
            best = i;
            continue;
        }
        const size_t bestCap = s.Buffers[best].capacity();
        const bool fits = cap >= bytes, bestFits = bestCap >= bytes;
        if ((fits && (!bestFits || cap < bestCap)) || (!fits && !bestFits && cap > bestCap)) best = i;
    }
    if (best == s.Buffers.size()) return {};
    std::vector<uint8_t> out = std::move(s.Buffers[best]);
    s.Buffers[best] = std::move(s.Buffers.back());
    s.Buffers.pop_back();
    s.Bytes -= out.capacity();
    return out;
}

}  // namespace

ScratchBuffer::ScratchBuffer(ScratchBuffer&& other) noexcept
    : buf_(std::move(other.buf_)), size_(std::exchange(other.size_, 0))
{
    other.buf_.clear();
}

ScratchBuffer& ScratchBuffer::operator=(ScratchBuffer&& other) noexcept
{
    if (this != &other) {
        Release();
        buf_ = std::move(other.buf_);
        other.buf_.clear();
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void ScratchBuffer::Reset(size_t bytes)
{
    if (buf_.capacity() < bytes) {
        Release();
        buf_ = TakeSpare(bytes);
        if (buf_.capacity() < bytes) buf_.clear();  // grown below without copying what it held
    }
    // Within the capacity no new memory is touched; only bytes never
    // handed out before are zeroed by the growth.
    if (buf_.size() < bytes) buf_.resize(bytes);
    size_ = bytes;
}

void ScratchBuffer::Release()
{
    size_ = 0;
    if (buf_.capacity() == 0) return;
    std::vector<uint8_t> b = std::move(buf_);
    buf_.clear();
    if (t_sparesGone) return;
    Spares& s = t_spares;
    if (s.Bytes > kKeptBytes || b.capacity() > kKeptBytes - s.Bytes) return;  // freed here
    s.Bytes += b.capacity();
    s.Buffers.push_back(std::move(b));
}
