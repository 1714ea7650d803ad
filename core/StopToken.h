#pragma once
// A scan's stop request. Its owner sets it before taking any lock; the
// readers, the carving engine and the format parsers poll it and return at
// once when it is set.

#include <atomic>

class StopToken {
public:
    void Request() noexcept { stop_.store(true, std::memory_order_relaxed); }
    void Reset() noexcept { stop_.store(false, std::memory_order_relaxed); }
    bool Requested() const noexcept { return stop_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> stop_{false};
};
