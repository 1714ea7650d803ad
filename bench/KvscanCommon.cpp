// Helpers of the kvscan scan subcommands.
#include "bench/KvscanCommon.h"

#include "app/DateHelpers.h"
#include "carving/MemoryCarveSink.h"
#include "carving/headers/DefaultHeaderTable.h"
#include "carving/headers/HeaderFile.h"
#include "devices/GetVolume.h"
#include "fs/common/StoreListing.h"
#include "devices/SectorReader.h"
#include "platform/FileOps.h"
#include "platform/Source.h"
#include "store/FoundFileInfo.h"
#include "store/FoundItemStore.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

// Accepts a whole decimal number and leaves out unchanged on failure. "12x" is refused because end
// stops at the x, and a number above the 64-bit range because strtoull sets errno.
bool ParseU64(const char* text, uint64_t& out)
{
    if (!text || !*text) return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    // strtoull takes "-1" and wraps it to a huge value without an error, so a leading minus sign
    // is refused here.
    if (errno || *end || text[0] == '-') return false;
    out = v;
    return true;
}

QString TsvField(const QString& text)
{
    QString out = text;
    // A tab or line break inside a name would split the row, so each becomes one space.
    for (QChar& c : out)
        if (c == u'\t' || c == u'\n' || c == u'\r') c = u' ';
    return out;
}

double MegabytesPerSecond(uint64_t bytes, qint64 nanoseconds)
{
    // An elapsed time of zero would divide by zero. Otherwise, 1048576 bytes in 500000000 ns give
    // 2.0, as a megabyte here is 1048576 bytes.
    if (nanoseconds <= 0) return 0;
    return static_cast<double>(bytes) / 1048576.0 / (static_cast<double>(nanoseconds) / 1e9);
}

double PlainReadSpeed(const QString& source, uint64_t first, uint64_t count, uint32_t sectorSize)
{
    std::vector<uint8_t> buf(1 << 20);
    QElapsedTimer t;
    t.start();
    uint64_t offset = first * sectorSize, left = count * sectorSize, done = 0;
    while (left) {
        uint64_t chunk = std::min<uint64_t>(left, buf.size());
        int64_t n = ReadBytesAt(source, offset, buf.data(), chunk);
        // A failed read moves on by one sector only, so the next try starts 512 bytes further on
        // with 512-byte sectors. The skipped sector still counts in done. A short read simply
        // continues where it ended.
        if (n <= 0) {
            // A bad sector: step over it as the scan does.
            n = sectorSize;
        }
        offset += static_cast<uint64_t>(n);
        done += static_cast<uint64_t>(n);
        // The last step may be longer than what is left, and the minimum keeps the unsigned count
        // from wrapping.
        left -= std::min<uint64_t>(left, static_cast<uint64_t>(n));
    }
    return MegabytesPerSecond(done, t.nsecsElapsed());
}

void PrintTsvHeader()
{
    std::printf("id\tparent id\tkind\tname\tpath\tsize\tstart\tmodified\tcreated\tdeleted\tcarved\ttype label\tsaved as\n");
}

void PrintTsvRow(const TsvRow& r)
{
    // The texts from qPrintable are temporaries that live until this call ends, so they must stay
    // inside it. The order of the arguments must match PrintTsvHeader. Folders get empty size and
    // start fields, not zeros.
    std::printf("%lld\t%lld\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%d\t%d\t%s\t%s\n", static_cast<long long>(r.Id),
                static_cast<long long>(r.ParentId), r.Folder ? "folder" : "file", qPrintable(TsvField(r.Name)),
                qPrintable(TsvField(r.Path)), r.Folder ? "" : qPrintable(QString::number(r.Size)),
                r.Folder ? "" : qPrintable(QString::number(r.Start)), qPrintable(TsvField(r.Modified)),
                qPrintable(TsvField(r.Created)), r.Deleted ? 1 : 0, r.Carved ? 1 : 0, qPrintable(TsvField(r.TypeLabel)),
                qPrintable(TsvField(r.SavedAs)));
}

TsvRow RowOf(const ListedItem& f)
{
    TsvRow r;
    r.Id = f.Id;
    r.ParentId = f.ParentId;
    r.Folder = f.Folder;
    r.Name = f.Name;
    r.Path = f.Path;
    r.Size = f.Size;
    r.Start = f.Start;
    r.Deleted = f.Deleted;
    r.Carved = f.Carved;
    r.TypeLabel = f.TypeLabel;
    return r;
}

bool LoadScanHeaders(const ScanOptions& o)
{
    // The built-in records are loaded first, so a run without --headers has them too. A file that
    // opens but has refused records is reported and the scan goes on.
    LoadHeaderRecords(DefaultHeaderRecords());
    if (o.Headers.isEmpty()) return true;
    HeaderLoadResult r = LoadHeaderFile(o.Headers);
    if (!r.Opened) {
        std::fprintf(stderr, "kvscan: %s\n", qPrintable(r.Message));
        return false;
    }
    if (r.Refused) std::fprintf(stderr, "kvscan: %s\n", qPrintable(r.Message));
    return true;
}

// Puts the source as a single disk into the global drive list, lets the partition-map readers add
// its volumes, and copies the chosen one into v. The list is emptied before and after, so nothing
// may keep a DriveRecord pointer across this call. False means that the source cannot be opened or
// that --volume names no row.
bool ChooseVolume(const ScanOptions& o, VolumeChoice& v, uint8_t wantFs, bool wantHfs)
{
    std::shared_ptr<Source> src = SourceCache::Instance().Get(o.Source.toStdString());
    if (!src) {
        std::fprintf(stderr, "kvscan: cannot open %s\n", qPrintable(o.Source));
        return false;
    }
    FreeDriveList();
    DriveRecord* disk = NewDriveRecord();
    disk->Kind = kKindDrive;
    disk->SetDevicePath(o.Source);
    disk->SizeBytes = src->Size();
    disk->SectorSize = src->LogicalSectorSize() ? src->LogicalSectorSize() : 512;
    AppendDriveRecord(disk);
    g_driveListTail = disk;
    GetVol vol;
    vol.ReadPartitionMaps(disk);
    std::vector<DriveRecord*> rows;
    for (DriveRecord* r = g_driveListHead; r; r = r->Next)
        if (r->IsVolume() && !r->IsHidden) rows.push_back(r);
    DriveRecord* pick = nullptr;
    if (o.Volume) {
        if (o.Volume > rows.size()) {
            std::fprintf(stderr, "kvscan: %s has %zu volume(s); --volume %llu is not one\n", qPrintable(o.Source),
                         rows.size(), static_cast<unsigned long long>(o.Volume));
            FreeDriveList();
            return false;
        }
        // Rows count from 1 and leave out hidden volumes, so --volume 1 takes rows[0].
        pick = rows[o.Volume - 1];
    } else {
        // "HFS", "HFS+", "HFSX": an HFS+ volume carries no file-system byte of its own.
        auto isHfs = [](const DriveRecord* r) {
            return r->FileSystemType == kFsHfs || r->GetFsTag().startsWith(QLatin1String("HFS"));
        };
        // The first pass takes the wanted file system only; with wantFs at kFsOther and no wantHfs
        // it matches nothing. The second pass then takes the first volume with a known file-system
        // byte or an HFS tag. The test of pick keeps the earliest match.
        for (DriveRecord* r : rows)
            if (!pick && (wantHfs ? isHfs(r) : wantFs != kFsOther && r->FileSystemType == wantFs)) pick = r;
        for (DriveRecord* r : rows)
            if (!pick && (r->FileSystemType != kFsOther || isHfs(r))) pick = r;
    }
    v.SectorSize = disk->SectorSize;
    if (pick) {
        v.Start = pick->StartSector;
        v.Count = pick->SectorCount;
        v.FsByte = pick->FileSystemType;
        v.Hfs = pick->FileSystemType == kFsHfs || pick->GetFsTag().startsWith(QLatin1String("HFS"));
        if (pick->SectorSize) v.SectorSize = pick->SectorSize;
    } else {
        v.Start = 0;
        // Division drops a partial last sector: 1000000 bytes at 512 per sector give 1953 sectors.
        v.Count = src->Size() / v.SectorSize;
        // A bare HFS-family volume with no map: its signature at byte 1,024.
        uint8_t sig[2] = {};
        if (ReadBytesAt(o.Source, 1024, sig, 2) == 2) {
            v.Hfs = (sig[0] == 'B' && sig[1] == 'D') || (sig[0] == 'H' && (sig[1] == '+' || sig[1] == 'X'));
            // Only "BD" sets the file-system byte; "H+" and "HX" are told by Hfs alone.
            if (sig[0] == 'B' && sig[1] == 'D') v.FsByte = kFsHfs;
        }
    }
    FreeDriveList();
    return true;
}

// The map holds pointers into items, so that vector must outlive this object and must not be
// changed meanwhile. For a repeated folder id the first row wins.
ListedFolders::ListedFolders(const std::vector<ListedItem>& items)
{
    for (const ListedItem& i : items)
        if (i.Folder && !byId_.contains(i.Id)) byId_.insert(i.Id, &i);
}

// Climbs by parent id and puts each name in front. A file under folder "B", itself under "A",
// gives {"A", "B"} when the parent of "A" is not listed. The item must be an element of the vector
// given to the constructor, since the test against itself compares addresses.
QStringList ListedFolders::PartsOf(const ListedItem& item) const
{
    // Bounded as the listing's paths are: a damaged volume may loop.
    QStringList parts;
    int64_t pid = item.ParentId;
    for (int depth = 0; depth < 256; ++depth) {
        const ListedItem* p = byId_.value(pid);
        if (!p || p == &item) break;
        parts.prepend(p->Name);
        // A folder that is its own parent adds its name once and ends the climb.
        if (p->ParentId == pid) break;
        pid = p->ParentId;
    }
    return parts;
}

int ExtractListed(const ScanOptions& o, const std::vector<ListedItem>& items, FoundItemStore& store,
                  const std::function<void(FileSaver&, FoundFileInfo&, const SaveFolder&)>& save,
                  std::vector<QString>& savedAs)
{
    // Sized before anything can fail, so that the caller may index savedAs by row even when the
    // destination cannot be used.
    savedAs.assign(items.size(), QString());
    Extraction x(o.ExtractDir);
    if (!x.Ok()) return 1;
    const ListedFolders folders(items);
    for (size_t i = 0; i < items.size(); ++i) {
        FoundFileInfo* f = items[i].Folder ? nullptr : store.Item(items[i].Id);
        if (!f) continue;
        const QStringList parts = folders.PartsOf(items[i]);
        SaveFolder to;
        // Folder has already counted and reported this failure.
        if (!x.Folder(parts, to)) continue;
        save(x.Saver, *f, to);
        // Record reads the saver's last outcome, so it must follow each save before the next one
        // starts.
        savedAs[i] = x.Record(parts);
    }
    return x.Finish();
}

void SetTimes(TsvRow& row, const uint32_t times[4], TimeEncoding enc)
{
    row.Modified = IsoText(ModifiedTime(times, enc));
    row.Created = IsoText(CreatedTime(times, enc));
}

Extraction::Extraction(const QString& dir)
{
    // On failure rootFd_ stays negative and Ok() is false; callers test that before using Folder.
    rootFd_ = OpenOrMakeFolder(dir);
    if (rootFd_ < 0) {
        std::fprintf(stderr, "kvscan: cannot use %s as the destination: %s\n", qPrintable(dir), std::strerror(errno));
        return;
    }
    Saver.Log = [](const QString& line) { std::fprintf(stderr, "kvscan: %s\n", qPrintable(line)); };
}

Extraction::~Extraction()
{
    for (const auto& [path, fd] : folders_) ::close(fd);
    if (rootFd_ >= 0) ::close(rootFd_);
}

// Opens each folder once and keeps its descriptor under the joined path. The descriptor in out
// belongs to this object and is closed by the destructor, so the caller must not close it. A
// failed open is not kept, so each further file for that folder tries again and counts as failed.
bool Extraction::Folder(const QStringList& parts, SaveFolder& out)
{
    const QString key = parts.join(QLatin1Char('/'));
    auto it = folders_.find(key);
    if (it == folders_.end()) {
        const int fd = OpenFolderChain(rootFd_, parts);
        if (fd < 0) {
            std::fprintf(stderr, "kvscan: cannot create the folder %s: %s\n", qPrintable(key), std::strerror(errno));
            ++failed_;
            return false;
        }
        it = folders_.emplace(key, fd).first;
    }
    out.Fd = it->second;
    out.Path = key;
    return true;
}

// An outcome that was not handled counts neither way and gives an empty path. A file that failed
// may still give a path when the outcome has a name. The parts are cleaned here because the key
// used by Folder holds them as listed.
QString Extraction::Record(const QStringList& parts)
{
    const FileSaver::Outcome& o = Saver.LastOutcome();
    if (!o.Handled) return {};
    if (o.Counted) ++written_;
    else ++failed_;
    if (o.Name.isEmpty()) return {};
    QStringList clean;
    for (const QString& p : parts) clean << CleanComponent(p);
    clean << o.Name;
    return clean.join(QLatin1Char('/'));
}

int Extraction::Finish()
{
    std::fprintf(stderr, "kvscan: %d file(s) written, %d failed\n", written_, failed_);
    return failed_ ? 1 : 0;
}

void PrintCarvedRows(const MemoryCarveSink& sink, const QHash<int64_t, QString>& savedAs)
{
    PrintTsvHeader();
    for (const MemoryCarveSink::Item& it : sink.Items()) {
        TsvRow r;
        r.Id = it.Id;
        r.ParentId = it.ParentId;
        r.Folder = it.IsFolder;
        r.Name = it.Name;
        r.Path = sink.PathOf(it.Id);
        r.Size = it.Size;
        r.Start = it.Start;
        r.Carved = !it.IsFolder;
        r.TypeLabel = it.TypeLabel;
        // An id without an entry, such as a folder's, gives an empty field.
        r.SavedAs = savedAs.value(it.Id);
        PrintTsvRow(r);
    }
}

int ExtractCarvedFiles(const ScanOptions& o, const MemoryCarveSink& sink, uint32_t sectorSize,
                       QHash<int64_t, QString>& savedAs)
{
    Extraction x(o.ExtractDir);
    if (!x.Ok()) return 1;
    // Set before the first save, because each Start below is a sector number.
    x.Saver.SourceSectorSize = sectorSize;
    for (const MemoryCarveSink::Item& it : sink.Items()) {
        if (it.IsFolder) continue;
        const QStringList parts = sink.PathParts(it.ParentId);
        SaveFolder folder;
        if (!x.Folder(parts, folder)) continue;
        // A carving run has no store to look the item up in, so the record for the saver is filled
        // from the sink's item.
        FoundFileInfo f;
        f.Id = it.Id;
        f.ParentId = it.ParentId;
        f.Name = it.Name;
        f.Start = it.Start;
        f.Size = it.Size;
        f.IsRawFile = 1;
        f.InfoText = it.InfoText;
        for (int k = 0; k < 2; ++k) {
            f.EmbeddedImageOffset[k] = it.EmbeddedImageOffset[k];
            f.EmbeddedImageLength[k] = it.EmbeddedImageLength[k];
        }
        f.SubFormat = it.SubFormat;
        f.HasSubFormat = it.HasSubFormat;
        // An image is read as a fixed disk: a camera movie is one run.
        if (f.HasSubFormat)
            x.Saver.SaveContiguousMovie(f, o.Source, folder);
        else
            x.Saver.SaveCarvedFile(f, o.Source, folder);
        savedAs.insert(it.Id, x.Record(parts));
    }
    return x.Finish();
}
