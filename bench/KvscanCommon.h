#pragma once
// What the kvscan scan subcommands share: the options, the choice of the
// volume, the TSV rows and the header records.

#include "devices/DriveRecord.h"

#include <QString>
#include <QtGlobal>
#include <cstdint>

class MemoryCarveSink;
struct ListedItem;

struct ScanOptions {
    QString Fs = QStringLiteral("auto");
    QString Source;
    QString ExtractDir;
    QString Headers;
    uint64_t Start = 0;
    uint64_t Count = 0;
    bool HaveCount = false;
    uint64_t Volume = 0;  // 1-based row of `kvscan volumes`; 0 none chosen
};

struct VolumeChoice {
    uint64_t Start = 0;
    uint64_t Count = 0;
    uint32_t SectorSize = 512;
    uint8_t FsByte = kFsOther;
    bool Hfs = false;  // HFS, HFS+ or HFSX (HFS+ carries no file-system byte of its own)
};

// One row of the scan TSV; empty texts print as empty fields.
struct TsvRow {
    int64_t Id = 0;
    int64_t ParentId = 0;
    bool Folder = false;
    QString Name;
    QString Path;
    uint64_t Size = 0;
    uint64_t Start = 0;
    QString Modified;  // ISO 8601
    QString Created;
    bool Deleted = false;
    bool Carved = false;
    QString TypeLabel;
};

bool ParseU64(const char* text, uint64_t& out);
// A name from the disk as one path component: no '/', NUL or control
// characters, never "." or "..", at most 255 bytes of UTF-8.
QString CleanComponent(const QString& name);
QString TsvField(const QString& text);
void PrintTsvHeader();
// A reader's listed row, times left to the caller (each reader stores its own kind).
TsvRow RowOf(const ListedItem& item);
void PrintTsvRow(const TsvRow& row);
// Opens (creating as needed) the folder chain below root, never following a link.
int OpenFolderChain(int rootFd, const QStringList& parts);
// Creates name in dirFd exclusively; a clash gets " (1)", " (2)" ... before the suffix.
int CreateExclusive(int dirFd, const QString& name, QString& used);
bool WriteAll(int fd, const uint8_t* p, size_t n);
double MegabytesPerSecond(uint64_t bytes, qint64 nanoseconds);
// A plain sequential read of the same range, for the speed ratio.
double PlainReadSpeed(const QString& source, uint64_t first, uint64_t count, uint32_t sectorSize);
// The built-in header records, then those of --headers; false (said) when that file cannot be read.
bool LoadScanHeaders(const ScanOptions& o);
// The volume to scan: row N of the partition-map readers' list, else the
// first volume of the wanted file system (wantFs, kFsOther for any), else
// the first volume of a file system kvscan reads, else the whole source as
// one volume. HFS-family volumes are wanted with wantHfs.
bool ChooseVolume(const ScanOptions& o, VolumeChoice& v, uint8_t wantFs = kFsOther, bool wantHfs = false);
// A DOS date and time word as ISO 8601; the words hold no zone, so they are shown as UTC.
QString DosIso(uint32_t date, uint32_t time);

// The rows of a carving run, and --extract of its files (sectorSize-byte
// sectors); 0 when every file was written.
void PrintCarvedRows(const MemoryCarveSink& sink);
int ExtractCarvedFiles(const ScanOptions& o, const MemoryCarveSink& sink, uint32_t sectorSize);

// One per file system, each in its own file.
int ScanRaw(const ScanOptions& o);
int ScanFat(const ScanOptions& o, const VolumeChoice& v);
int ScanExFat(const ScanOptions& o, const VolumeChoice& v);
int ScanNtfs(const ScanOptions& o, const VolumeChoice& v);
int ScanHfs(const ScanOptions& o, const VolumeChoice& v);
