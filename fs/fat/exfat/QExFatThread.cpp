/*
 * Binds an exFAT reader to the shared scan thread.
 */
#include "fs/fat/exfat/QExFatThread.h"

#include "fs/fat/exfat/CexFAT.h"

// A null reader gets a default ReaderCalls; CallsOf is skipped.
QExFatThread::QExFatThread(CexFAT* reader) : FsScanThread(reader, reader ? CallsOf(reader) : ReaderCalls{}) {}
