/*
 * Fills only the null reader slots in GlobalApp, so repeated calls keep existing readers, and
 * installs their cleanup.
 */
#include "ui/results/FileSystemReaders.h"

#include "app/shared/GlobalApp.h"
#include "fs/fat/CDosPartition.h"
#include "fs/fat/exfat/CexFAT.h"
#include "fs/ntfs/NTFileSys.h"

void EnsureFileSystemReaders()
{
    if (!GlobalApp::FatReader) GlobalApp::FatReader = new CDosPartition();
    if (!GlobalApp::ExFatReader) GlobalApp::ExFatReader = new CexFAT();
    if (!GlobalApp::NtfsReader) GlobalApp::NtfsReader = new NTFileSys();
    // Set even when nothing was created, so readers made elsewhere are freed too.
    GlobalApp::DeleteReaders = [] {
        delete GlobalApp::FatReader;
        delete GlobalApp::ExFatReader;
        delete GlobalApp::NtfsReader;
        // Nulling makes a second cleanup a no-op and lets EnsureFileSystemReaders create readers
        // again.
        GlobalApp::FatReader = nullptr;
        GlobalApp::ExFatReader = nullptr;
        GlobalApp::NtfsReader = nullptr;
    };
}
