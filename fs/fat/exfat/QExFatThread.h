#pragma once
// The scan thread of an exFAT volume.

#include "fs/common/FsScanThread.h"

class CexFAT;

class QExFatThread : public FsScanThread {
    Q_OBJECT
public:
    explicit QExFatThread(CexFAT* reader);
};
