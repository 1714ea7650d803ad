#include "tools/kvscan/KvscanStop.h"

#include "core/StopToken.h"

#include <atomic>
#include <csignal>
#include <cstring>

namespace {

std::atomic<int> g_signal{0};
std::atomic<StopToken*> g_token{nullptr};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<StopToken*>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");

void OnStopSignal(int sig)
{
    g_signal.store(sig);
    if (StopToken* t = g_token.load()) t->Request();
}

}  // namespace

void WatchStopSignals()
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    // Interrupted reads and writes go on (they are retried anyway); the
    // second signal takes its default action and ends the process.
    sa.sa_flags = SA_RESTART | SA_RESETHAND;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

void StopOnSignal(StopToken* token)
{
    g_token.store(token);
    // A signal that came before the token was named stops this part too.
    if (token && g_signal.load()) token->Request();
}

int StopSignal() { return g_signal.load(); }

const char* StopSignalName()
{
    switch (g_signal.load()) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "a signal";
    }
}

StopOnSignalScope::StopOnSignalScope(StopToken& token) : previous_(g_token.load()) { StopOnSignal(&token); }

StopOnSignalScope::~StopOnSignalScope() { StopOnSignal(previous_); }
