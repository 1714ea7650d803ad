#pragma once
// A QThread's end and its wait() meet inside Qt, which ThreadSanitizer does
// not see: a wait() that finds the thread already finished gives the checker
// no order, and it then reports the owner's reads of what the run wrote. The
// run marks its end and the waiter marks the join; in other builds both are
// nothing.

#if defined(__SANITIZE_THREAD__)
#define KV_THREAD_END_MARKS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KV_THREAD_END_MARKS 1
#endif
#endif

#ifdef KV_THREAD_END_MARKS
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

// Declared first in run(): marks the end however the run returns.
class RunEndMark {
public:
    explicit RunEndMark(const void* thread) : thread_(thread) {}
    ~RunEndMark()
    {
#ifdef KV_THREAD_END_MARKS
        __tsan_release(const_cast<void*>(thread_));
#endif
    }
    RunEndMark(const RunEndMark&) = delete;
    RunEndMark& operator=(const RunEndMark&) = delete;

private:
    [[maybe_unused]] const void* thread_;  // read only in ThreadSanitizer builds
};

// After wait() has returned for the thread.
inline void MarkJoined(const void* thread)
{
#ifdef KV_THREAD_END_MARKS
    __tsan_acquire(const_cast<void*>(thread));
#else
    (void)thread;
#endif
}
