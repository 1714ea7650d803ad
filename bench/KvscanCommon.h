#pragma once
// What the kvscan scan subcommands share: the options, the choice of the
// volume, the TSV rows and the header records.

#include "app/GlobalApp.h"
#include "devices/DriveRecord.h"
#include "fs/common/StoreListing.h"
#include "save/FileSaver.h"
#include "store/FoundItemStore.h"

#include <QHash>
#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class FoundItemStore;
class MemoryCarveSink;
struct ListedItem;

struct ScanOptions {
    QString Fs = QStringLiteral("auto");
    QString Source;
    QString ExtractDir;
    QString Headers;
    QString SaveScan;  // --save-scan: the scan-information file written after the scan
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
    QString SavedAs;  // where --extract wrote it, under DIR
};

bool ParseU64(const char* text, uint64_t& out);
QString TsvField(const QString& text);
void PrintTsvHeader();
// A reader's listed row, times left to the caller (each reader stores its own kind).
TsvRow RowOf(const ListedItem& item);
void PrintTsvRow(const TsvRow& row);

// --extract: the destination, its folders opened once each, and the savers.
// A file counts as written when the saver wrote it whole.
class Extraction {
public:
    explicit Extraction(const QString& dir);
    ~Extraction();
    Extraction(const Extraction&) = delete;
    Extraction& operator=(const Extraction&) = delete;
    bool Ok() const { return rootFd_ >= 0; }
    // The folder below the destination for parts (made when missing).
    bool Folder(const QStringList& parts, SaveFolder& out);
    // After a save into parts: counts it and gives the "saved as" path.
    QString Record(const QStringList& parts);
    // Prints the totals; 0 when every file was written whole.
    int Finish();
    FileSaver Saver;

private:
    int rootFd_ = -1;
    std::map<QString, int> folders_;
    int written_ = 0, failed_ = 0;
};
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
// The folders above each listed item, by parent id.
class ListedFolders {
public:
    explicit ListedFolders(const std::vector<ListedItem>& items);
    // The names from below the root down to the item's folder.
    QStringList PartsOf(const ListedItem& item) const;

private:
    QHash<int64_t, const ListedItem*> byId_;
};

// --extract of a reader's listed files, each through save; their saved
// paths by row. 0 when every file was written whole, 1 otherwise.
int ExtractListed(const ScanOptions& o, const std::vector<ListedItem>& items, FoundItemStore& store,
                  const std::function<void(FileSaver&, FoundFileInfo&, const SaveFolder&)>& save,
                  std::vector<QString>& savedAs);

// The modified and created columns of a reader's times.
void SetTimes(TsvRow& row, const uint32_t times[4], TimeEncoding enc);

// --extract of a carving run's files (sectorSize-byte sectors), their saved
// paths by id; 0 when every file was written. Then the rows.
int ExtractCarvedFiles(const ScanOptions& o, const MemoryCarveSink& sink, uint32_t sectorSize,
                       QHash<int64_t, QString>& savedAs);
void PrintCarvedRows(const MemoryCarveSink& sink, const QHash<int64_t, QString>& savedAs = {});

// One per file system, each in its own file.
// Scans the chosen volume with a FAT or exFAT reader into store, with the
// loaded header records, and lists what it found under rootId.
template <class Reader>
std::vector<ListedItem> ScanIntoStore(Reader& reader, FoundItemStore& store, const ScanOptions& o,
                                      const VolumeChoice& v, int64_t rootId, int64_t rootParentId)
{
    reader.Store = &store;
    reader.Scan.Headers = GlobalApp::ActiveHeaderRecords;
    reader.Scan.SectorSize = v.SectorSize;
    reader.Initialize(v.Start, v.Count > UINT64_MAX - v.Start ? UINT64_MAX : v.Start + v.Count, nullptr, o.Source);
    reader.ScanVolume();
    return ListStoreItems(store, rootId, rootParentId, GlobalApp::ActiveHeaderRecords);
}

int ScanRaw(const ScanOptions& o);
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
// The same for a carving run (raw or HFS), from its sink.
int KvscanSaveCarvedScan(const ScanOptions& o, const VolumeChoice& v, const MemoryCarveSink& sink);
