#pragma once
// The scan thread of an NTFS volume.

#include "fs/common/FsScanThread.h"

class NTFileSys;

class QNTFSThread : public FsScanThread {
    Q_OBJECT
public:
    // Files are wanted by the shared type test (enabled formats).
    explicit QNTFSThread(NTFileSys* reader);

private:
    NTFileSys* ntfs_;

protected:
    // Installs the carving passes (into the reader's store of this scan), then runs.
    void run() override;
    // The lost-entry search sets and clears the flag itself.
    bool ClearsLostEntrySearch() const override { return false; }
};
