#pragma once
// The scan thread of an NTFS volume.

#include "fs/common/FsScanThread.h"

class NTFileSys;

class QNTFSThread : public FsScanThread {
    Q_OBJECT
public:
    // Files are wanted by the shared type test (enabled formats).
    explicit QNTFSThread(NTFileSys* reader);

protected:
    // The lost-entry search sets and clears the flag itself.
    bool ClearsLostEntrySearch() const override { return false; }
};
