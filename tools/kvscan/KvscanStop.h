#pragma once
// SIGINT and SIGTERM stop kvscan's run as a stop of the program does: the
// handler only requests the stop tokens of the run (an atomic store each),
// the scan or the saving ends at its next chunk, the file being written is
// removed, and the counts are said. A second signal ends the process at once.

class StopToken;

// Installs the handlers; called once, before any run begins.
void WatchStopSignals();
// The run's stop token, requested by a signal (also one that came before).
// Cleared by StopOnSignal(nullptr) or when the token goes.
void StopOnSignal(StopToken* token);
// The signal that stopped the run; 0 when none came.
int StopSignal();
// "SIGINT", "SIGTERM".
const char* StopSignalName();

// The token of a part of the run, watched while it lives.
class StopOnSignalScope {
public:
    explicit StopOnSignalScope(StopToken& token);
    ~StopOnSignalScope();
    StopOnSignalScope(const StopOnSignalScope&) = delete;
    StopOnSignalScope& operator=(const StopOnSignalScope&) = delete;

private:
    StopToken* previous_;
};
