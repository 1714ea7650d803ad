#pragma once
// The three long-lived file-system readers (FAT, exFAT, NTFS) in GlobalApp.
// The home window makes them at start-up; a results window made without one
// (a test) makes them here, so a scan thread is never handed a null reader.

// Makes every reader that GlobalApp does not hold yet and has
// GlobalApp::DeleteReaders free them.
void EnsureFileSystemReaders();
