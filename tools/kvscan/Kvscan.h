#pragma once

#include "platform/SourceHandle.h"
// Subcommands of kvscan; each returns the process exit status.
#include <cstdio>

int KvscanVolumes(int argc, char** argv);
int KvscanScan(int argc, char** argv);
int KvscanImage(int argc, char** argv);
int KvscanResume(int argc, char** argv);
// The usage text, to stdout for --help, to stderr after a bad argument.
void KvscanUsage(FILE* to);
// Whether source, opened as handle (null when it could not be), can be
// scanned; says why not on stderr.
bool KvscanSourceUsable(const char* source, const SourceHandle& handle);
// Whether handle holds at least one 512-byte sector; says why not on stderr.
class QString;
bool KvscanSourceHoldsASector(const QString& source, const SourceHandle& handle);
