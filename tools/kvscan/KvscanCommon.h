#pragma once
// What the kvscan scan subcommands share: the options, the choice of the
// volume, the TSV rows and the header records.

#include "session/ScanSession.h"
#include "core/HeaderLists.h"
#include "devices/DriveRecord.h"
#include "platform/DestinationDevice.h"
#include "fs/common/StoreListing.h"
#include "carving/CarveSink.h"
#include "carving/MemoryCarveSink.h"
#include "carving/StoreCarveSink.h"
#include "save/FileSaver.h"
#include "save/SavingWalk.h"
#include "store/FoundItemStore.h"
#include "tools/kvscan/KvscanStop.h"

#include <QHash>
#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

class FoundItemStore;
class MemoryCarveSink;
struct SourceStop;
struct ListedItem;

struct ScanOptions {
    QString Fs = QStringLiteral("auto");
    QString Source;
    SourceHandle Handle;  // SOURCE, opened once where it is named
    QString ExtractDir;
    QString Headers;
    QString SaveScan;  // --save-scan: the scan-information file written after the scan
    uint64_t Start = 0;
    uint64_t Count = 0;
    bool HaveCount = false;
    uint64_t Volume = 0;     // 1-based row of `kvscan volumes`; 0 none chosen
    unsigned Threads = 0;    // --threads: carving threads (0: one per core, 1: the scan's own only)
    bool PlainRead = false;  // --plain-read: after the scan, time a plain read of the range once more
};

struct VolumeChoice {
    uint64_t Start = 0;
    uint64_t Count = 0;
    uint32_t SectorSize = 512;
    uint8_t FsByte = kFsOther;
    bool Hfs = false;     // HFS, HFS+ or HFSX (HFS+ carries no file-system byte of its own)
    SourceHandle Handle;  // the source, in the unit its map was read in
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
    QString SavedAs;  // where --extract wrote it, under DIR
};

bool ParseU64(const char* text, uint64_t& out);
QString TsvField(const QString& text);
void PrintTsvHeader();
// A reader's listed row, times left to the caller (each reader stores its own kind).
TsvRow RowOf(const ListedItem& item);
void PrintTsvRow(const TsvRow& row);

double MegabytesPerSecond(uint64_t bytes, qint64 nanoseconds);
// A plain sequential read of the same range, for the speed ratio (only
// with --plain-read: it reads the source a second time).
double PlainReadSpeed(Source* source, uint64_t first, uint64_t count, uint32_t sectorSize);
// The built-in header records, then those of --headers; false (said) when that file cannot be read.
bool LoadScanHeaders(const ScanOptions& o);
// --headers before a run: 0 when empty or a header file of whole, sound
// records; 1 (said) when it cannot be read; 2 (said) when it is no header
// file, so that no other file replaces the built-in formats unnoticed.
int CheckHeaderFile(const QString& path);
// --start and --count against the units of the chosen source; 0, or 1 (said)
// when nothing would be scanned.
int CheckScanRange(const ScanOptions& o, uint64_t units, const char* unitName);
// After the partition-map readers ran over the drive list: says so when
// source's protective MBR announces a GPT that neither header gave.
void SayWhenGptUnlisted(Source* source, const QString& name);
// After a run that SIGINT or SIGTERM stopped: says so; 1 then, else status.
int SayWhenStopped(int status);
// The line every reader ends an empty result with.
void SayWhenNothingFound(uint64_t files);
// Where a file-system scan of v stopped, when its source stopped answering;
// true when it did (the scan then ends with status 1).
bool SayWhereScanStopped(const SourceStop& stop, const VolumeChoice& v);
// The volume to scan: row N of the partition-map readers' list, else the
// first volume of the wanted file system (wantFs, kFsOther for any), else
// the first volume of a file system kvscan reads, else the whole source as
// one volume. HFS-family volumes are wanted with wantHfs.
bool ChooseVolume(const ScanOptions& o, VolumeChoice& v, uint8_t wantFs = kFsOther, bool wantHfs = false);
// --extract: the scan's store saved under DIR by the program's saving walk,
// as a run with everything checked in list mode 1. File-system scans write
// straight into DIR, carving and HFS scans into DIR/Root (their TSV paths
// begin "Root/"). savedAs gets each written file's path under DIR by id.
// 0 when every file was written whole, 1 otherwise.
int ExtractStore(const ScanOptions& o, FoundItemStore& store, const SavingSource& source, bool rootFolder,
                 QHash<int64_t, QString>& savedAs);
// Refuses a path kvscan would write (option names it: "--extract",
// "--save-scan", "OUT") when a write there may land in the bytes the run
// reads: bytes [offset, offset + length) of source and every store below
// them (a loop device's backing file and every other loop device over it, a
// partition's disk, what a FUSE server holds open), or when where it lands
// cannot be told: 2 (said) before anything is created. Another volume of
// the source's disk or image is only warned about; 0 when the run may go on.
int WritePathAllowed(const QString& source, const QString& destination, const char* option, uint64_t offset = 0,
                     uint64_t length = UINT64_MAX);
int WritePathAllowed(const std::vector<StoreRange>& source, const QString& destination, const char* option);

// A carving run's finds, to the rows (memory) and to a store (the walk's
// tree), with the memory sink's own ids kept so the rows stay as they are.
class TeeCarveSink : public CarveSink {
public:
    TeeCarveSink(MemoryCarveSink& rows, StoreCarveSink& store) : rows_(rows), store_(store) {}
    void RootCreated() override;
    int64_t TypeFolderRequested(uint8_t group, const QString& name, const FoundFileInfo& folder) override;
    void CarvedFileAdded(const FoundFileInfo& file, const QString& name, const QString& typeName) override;

private:
    MemoryCarveSink& rows_;
    StoreCarveSink& store_;
    std::mutex mutex_;
    QHash<int64_t, int64_t> rowsFolder_;  // store's type-folder id -> the rows' one
};

// The modified and created columns of a reader's times.
void SetTimes(TsvRow& row, const uint32_t times[4], TimeEncoding enc);

// The rows of a carving run, with their saved paths by id.
void PrintCarvedRows(const MemoryCarveSink& sink, const QHash<int64_t, QString>& savedAs = {});

// The header records the scan commands loaded.
inline HeaderRecord* ScanHeaders() { return LoadedHeaderLists().Active; }

// Makes the chosen volume the session's source. The record carries no name,
// so the roots keep "Root" whatever the source is called.
void UseVolume(ScanSession& session, const VolumeChoice& v);

// One per file system, each in its own file.
// Scans the chosen volume with a FAT or exFAT reader into the session's
// store, with the loaded header records.
template <class Reader>
void ScanIntoStore(Reader& reader, ScanSession& session, const ScanOptions& o, const VolumeChoice& v)
{
    UseVolume(session, v);
    // The session's context: its stop token, totals and store, the loaded header records.
    ScanContext scan = session.Context(ScanHeaders());
    scan.SectorSize = v.SectorSize;
    reader.UseContext(scan);
    reader.Store = &session.Store();
    reader.SetSource(v.Handle);
    reader.Initialize(v.Start, v.Count > UINT64_MAX - v.Start ? UINT64_MAX : v.Start + v.Count, nullptr, o.Source);
    const StopOnSignalScope watch(session.Stop());
    reader.ScanVolume();
}

// The TSV listing of what a scan found under rootId, a row as each item is
// met in the store (no sort: a million rows cost no more than their printing).
// Returns the number of files listed.
uint64_t PrintStoreRows(const FoundItemStore& store, int64_t rootId, int64_t rootParentId, TimeEncoding enc,
                        const QHash<int64_t, QString>& savedAs, int maxDepth = 256);

int ScanRaw(const ScanOptions& o);
// After a scan: the skipped sectors read once more, then the source's
// unreadable sectors counted and listed on stderr. Returns 1 when there are
// some (the source could not be read whole), else status.
int ReportUnreadableSectors(Source* source, int status);
int ScanFat(const ScanOptions& o, const VolumeChoice& v);
int ScanExFat(const ScanOptions& o, const VolumeChoice& v);
int ScanNtfs(const ScanOptions& o, const VolumeChoice& v);
int ScanHfs(const ScanOptions& o, const VolumeChoice& v);

class CDosPartition;
class CexFAT;
class NTFileSys;
// --save-scan: writes the scan-information file of a finished scan; 0 when
// written or not asked for.
int KvscanSaveScan(const ScanOptions& o, const VolumeChoice& v, const FoundItemStore& store, const CDosPartition* fat,
                   const CexFAT* exfat, const NTFileSys* ntfs);
// What a file-system scan ends with: --extract through source (its FsByte
// and reader set; the path and handle are o's), the TSV rows below rootId,
// then --save-scan. Paths are made as deep as the FAT-family readers nest.
// 0, or 1 when a file or the scan-information file could not be written whole.
int FinishStoreScan(const ScanOptions& o, const VolumeChoice& v, FoundItemStore& store, SavingSource source,
                    int64_t rootId, int64_t rootParentId, TimeEncoding enc, int maxDepth = 2048);
// The same for a carving run (raw or HFS), from its sink.
int KvscanSaveCarvedScan(const ScanOptions& o, const VolumeChoice& v, const MemoryCarveSink& sink);
