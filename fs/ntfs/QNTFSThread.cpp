#include "fs/ntfs/QNTFSThread.h"

#include "fs/ntfs/NTFileSys.h"

QNTFSThread::QNTFSThread(NTFileSys* reader) : FsScanThread(reader)
{
    if (reader) reader->SetWantedNameFilter(&NTFileSys::WantedByEnabledFormats, true);
}
