#pragma once
// The scan thread of a FAT volume.

#include "fs/common/FsScanThread.h"

class CDosPartition;

class QFileSysThread : public FsScanThread {
    Q_OBJECT
public:
    explicit QFileSysThread(CDosPartition* reader);
};
