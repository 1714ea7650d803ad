#include "fs/fat/exfat/QExFatThread.h"

#include "fs/fat/exfat/CexFAT.h"

QExFatThread::QExFatThread(CexFAT* reader)
    : FsScanThread(
          reader,
          [reader](uint64_t start, uint64_t end, DriveRecord* drive, const QString& path) {
              reader->Initialize(start, end, drive, path);
          },
          [reader] { reader->ScanVolume(); })
{
}
