/*
 * Prepares an NTFS reader, which may be null, for the base scan.
 */
#include "fs/ntfs/QNTFSThread.h"

#include "fs/ntfs/NTFileSys.h"
#include "fs/ntfs/NtfsCarving.h"

QNTFSThread::QNTFSThread(NTFileSys* reader)
    : FsScanThread(reader, reader ? CallsOf(reader) : ReaderCalls{}), ntfs_(reader)
{
    if (reader) reader->UseEnabledFormats();
}

void QNTFSThread::run()
{
    // Store is read at run time, so it can be set after construction.
    if (ntfs_) InstallNtfsCarving(*ntfs_, ntfs_->Store);
    FsScanThread::run();
}
