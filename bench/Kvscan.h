#pragma once
// Subcommands of kvscan; each returns the process exit status.
int KvscanVolumes(int argc, char** argv);
int KvscanScan(int argc, char** argv);
int KvscanImage(int argc, char** argv);
