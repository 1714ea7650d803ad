/*
 * Hands the FAT reader to FsScanThread, adding no steps itself.
 */
#include "fs/fat/QFileSysThread.h"

#include "fs/fat/CDosPartition.h"

QFileSysThread::QFileSysThread(CDosPartition* reader) : FsScanThread(reader) {}
