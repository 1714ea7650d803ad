// Helpers of the kvscan scan subcommands.
#include "tools/kvscan/KvscanCommon.h"

#include "core/DateHelpers.h"
#include "carving/MemoryCarveSink.h"
#include "carving/headers/DefaultHeaderTable.h"
#include "carving/headers/HeaderFile.h"
#include "devices/DriveList.h"
#include "devices/GetVolume.h"
#include "devices/MbrPartitions.h"
#include "platform/ByteView.h"
#include "fs/common/StoreListing.h"
#include "devices/SectorReader.h"
#include "platform/DestinationDevice.h"
#include "platform/FileOps.h"
#include "platform/MountTable.h"
#include "save/SavedNames.h"
#include "platform/Source.h"
#include "store/FoundFileInfo.h"
#include "store/FoundItemStore.h"
#include "core/StopToken.h"

#include <QElapsedTimer>
#include <QSet>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

// Carries a kvscan run from its arguments to its exit status. The built-in and user header records
// are loaded into shared lists, and a volume is picked out of a temporary global drive list that
// is freed again before the scan. Once the scan has filled a store or a carve sink, files are
// extracted first, because the printed rows carry the paths they were saved under. Rows go to
// stdout and every message goes to stderr, so the table can be piped. Failures travel upwards as
// small integer statuses.
bool ParseU64(const char* text, uint64_t& out)
{
    // Null and empty text are refused first, since strtoull would return 0 for an empty string
    // without reporting an error. On each refusal out keeps its old value.
    if (!text || !*text) return false;
    // strtoull reports overflow only through errno and does not clear it on success, so a value
    // left by an earlier call would look like a failure here.
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    // The end pointer must have reached the terminator, so "12k" fails at the k. A leading minus
    // is refused by hand because strtoull turns "-1" into the largest 64-bit value without an
    // error.
    if (errno || *end || text[0] == '-') return false;
    out = v;
    return true;
}

QString TsvField(const QString& text)
{
    QString out = text;
    // Each character is replaced by one blank, so a carriage return and line feed pair becomes two
    // blanks and the length stays the same.
    for (QChar& c : out)
        if (c == u'\t' || c == u'\n' || c == u'\r') c = u' ';
    return out;
}

double MegabytesPerSecond(uint64_t bytes, qint64 nanoseconds)
{
    // A zero or negative time gives 0 instead of a division by zero. Otherwise 104,857,600 bytes
    // in 2,000,000,000 ns make 100 MB over 2 s, which is 50.
    if (nanoseconds <= 0) return 0;
    return static_cast<double>(bytes) / 1048576.0 / (static_cast<double>(nanoseconds) / 1e9);
}

double PlainReadSpeed(Source* source, uint64_t first, uint64_t count, uint32_t sectorSize)
{
    if (!source) return 0;
    std::vector<uint8_t> buf(1 << 20);
    QElapsedTimer t;
    t.start();
    // The range arrives in sectors and is walked in bytes. With 512-byte sectors, first 2048 and
    // count 8 start at byte 1,048,576 with 4,096 bytes left.
    uint64_t offset = first * sectorSize, left = count * sectorSize, done = 0;
    while (left) {
        uint64_t chunk = std::min<uint64_t>(left, buf.size());
        int64_t n = source->ReadAt(offset, buf.data(), chunk);
        if (n <= 0) {
            // A bad sector: step over it as the scan does.
            n = sectorSize;
        }
        offset += static_cast<uint64_t>(n);
        // Sectors stepped over count as done as well, so the speed covers the whole range and the
        // time lost on failed reads lowers it.
        done += static_cast<uint64_t>(n);
        left -= std::min<uint64_t>(left, static_cast<uint64_t>(n));
    }
    return MegabytesPerSecond(done, t.nsecsElapsed());
}

// The 13 columns must keep the order in which PrintTsvRow appends its fields; a change to one
// needs the same change in the other.
void PrintTsvHeader()
{
    std::printf(
        "id\tparent id\tkind\tname\tpath\tsize\tstart\tmodified\tcreated\tdeleted\tcarved\ttype label\tsaved as\n");
}

namespace {

// A field's text as UTF-8, its tabs and line breaks made blanks (as TsvField does).
void AppendField(QByteArray& line, const QString& text)
{
    // Only the bytes added by this call are cleaned; starting earlier would blank the tabs that
    // already separate the fields. Working on UTF-8 bytes is sound because tab, line feed and
    // carriage return never occur inside a multi-byte sequence.
    const qsizetype from = line.size();
    line += text.toUtf8();
    char* p = line.data();
    for (qsizetype i = from; i < line.size(); ++i)
        if (p[i] == '\t' || p[i] == '\n' || p[i] == '\r') p[i] = ' ';
}

}  // namespace

void PrintTsvRow(const TsvRow& r)
{
    // A million rows: one buffer built and written at once, not a format per row.
    static thread_local QByteArray line;
    line.clear();
    line += QByteArray::number(static_cast<qlonglong>(r.Id));
    line += '\t';
    line += QByteArray::number(static_cast<qlonglong>(r.ParentId));
    line += r.Folder ? "\tfolder\t" : "\tfile\t";
    AppendField(line, r.Name);
    line += '\t';
    AppendField(line, r.Path);
    line += '\t';
    // A folder leaves size and start empty but still gets its tabs, so later columns do not shift.
    // An empty file prints 0, which keeps it apart from a folder.
    if (!r.Folder) line += QByteArray::number(static_cast<qulonglong>(r.Size));
    line += '\t';
    if (!r.Folder) line += QByteArray::number(static_cast<qulonglong>(r.Start));
    line += '\t';
    AppendField(line, r.Modified);
    line += '\t';
    AppendField(line, r.Created);
    line += r.Deleted ? "\t1\t" : "\t0\t";
    line += r.Carved ? "1\t" : "0\t";
    AppendField(line, r.TypeLabel);
    line += '\t';
    AppendField(line, r.SavedAs);
    line += '\n';
    // The length is passed explicitly, so a zero character inside a name does not cut the row
    // short.
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
}

// Modified, Created and SavedAs stay empty here; PrintStoreRows fills them, since they need the
// time encoding and the extraction result.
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

uint64_t PrintStoreRows(const FoundItemStore& store, int64_t rootId, int64_t rootParentId, TimeEncoding enc,
                        const QHash<int64_t, QString>& savedAs, int maxDepth)
{
    PrintTsvHeader();
    uint64_t files = 0;
    ForEachStoreItem(
        store, rootId, rootParentId, ScanHeaders(),
        [&](const ListedItem& item) {
            TsvRow r = RowOf(item);
            SetTimes(r, item.Times, enc);
            // An id that was not saved yields an empty string and so an empty last column.
            if (!savedAs.isEmpty()) r.SavedAs = savedAs.value(item.Id);
            PrintTsvRow(r);
            files += item.Folder ? 0 : 1;
        },
        maxDepth);
    return files;
}

bool LoadScanHeaders(const ScanOptions& o)
{
    // The built-in records go in before the option is looked at, so a run without --headers
    // already has its formats.
    LoadHeaderRecords(DefaultHeaderRecords());
    if (o.Headers.isEmpty()) return true;
    HeaderLoadResult r = LoadHeaderFile(o.Headers);
    if (!r.Opened) {
        std::fprintf(stderr, "kvscan: %s\n", qPrintable(r.Message));
        return false;
    }
    // A file that opened but was refused is reported and the run goes on; only a file that could
    // not be opened returns false.
    if (r.Refused) std::fprintf(stderr, "kvscan: %s\n", qPrintable(r.Message));
    return true;
}

int CheckHeaderFile(const QString& path)
{
    if (path.isEmpty()) return 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "kvscan: --headers %s cannot be opened: %s\n", qPrintable(path),
                     qPrintable(file.errorString()));
        return 1;
    }
    auto refuse = [&](const QString& why) {
        std::fprintf(stderr, "kvscan: --headers %s is not a header file: %s; the built-in formats are not replaced\n",
                     qPrintable(path), qPrintable(why));
        return 2;
    };
    constexpr qint64 kMaxBytes = 16 << 20;
    // The size is tested before readAll so that a huge file named by mistake is not pulled into
    // memory. The limit is 16 shifted left by 20, or 16,777,216 bytes.
    if (file.size() > kMaxBytes) return refuse(QStringLiteral("it is larger than any header file"));
    const QByteArray bytes = file.readAll();
    // An empty file has to be named separately, because 0 is a multiple of any record size and
    // would otherwise pass with no record checked.
    if (bytes.isEmpty() || bytes.size() % qsizetype(kHeaderRecordSize) != 0)
        return refuse(
            QStringLiteral("its %1 bytes are not whole %2-byte records").arg(bytes.size()).arg(kHeaderRecordSize));
    for (qsizetype at = 0; at < bytes.size(); at += qsizetype(kHeaderRecordSize)) {
        const HeaderRecord r =
            ParseHeaderRecord(ByteView(reinterpret_cast<const uint8_t*>(bytes.constData() + at), kHeaderRecordSize));
        // Records are counted from 1 in messages: an offset of two record sizes is reported as
        // record 3.
        const qsizetype n = at / qsizetype(kHeaderRecordSize) + 1;
        if (const char* problem = HeaderRecordProblem(r))
            return refuse(QStringLiteral("record %1: %2").arg(n).arg(problem));
        // A record without signature bytes matches every sector.
        if (r.SignatureLength == 0) return refuse(QStringLiteral("record %1 has no signature bytes").arg(n));
        if (r.Group != kRecordGroupPhoto && r.Group != kRecordGroupAudio && r.Group != kRecordGroupVideo)
            return refuse(QStringLiteral("record %1 has group %2, not photo, audio or video").arg(n).arg(r.Group));
        // The label is measured with strnlen because one that fills its field has no terminator.
        const QByteArray label(r.TypeLabel, qsizetype(strnlen(r.TypeLabel, sizeof r.TypeLabel)));
        // The enabled flag is folded into the same test, so a value above 1 is refused with the
        // same message as an empty label or one with bytes outside 0x20 to 0x7E.
        bool printable = !label.isEmpty() && r.IsEnabled <= 1;
        for (char c : label) printable = printable && c >= 0x20 && c < 0x7F;
        if (!printable) return refuse(QStringLiteral("record %1 has no readable type label or enabled flag").arg(n));
    }
    return 0;
}

void SayWhenGptUnlisted(Source* source, const QString& name)
{
    if (!source) return;
    // One GPT row in the list proves that a GPT header was usable, so there is nothing to report.
    // The current drive list must therefore still hold the rows of this source when the function
    // is called.
    for (const DriveRecord* r = CurrentDrives()->Head(); r; r = r->Next)
        if (r->PartitionScheme == kSchemeGpt) return;
    uint8_t first[512] = {};
    // A source that cannot deliver its first 512 bytes ends the check without a message.
    if (source->ReadAt(0, first, sizeof first) != int64_t(sizeof first)) return;
    const ByteView mbr(first, sizeof first);
    if (HasBootSignature(mbr) && HasProtectiveEntry(mbr))
        std::fprintf(stderr,
                     "kvscan: %s has a protective MBR for a GPT, but neither its primary nor its backup GPT "
                     "header is usable; its GPT partitions cannot be listed\n",
                     qPrintable(name));
}

bool ChooseVolume(const ScanOptions& o, VolumeChoice& v, uint8_t wantFs, bool wantHfs)
{
    const SourceHandle& src = o.Handle;
    if (!src) {
        std::fprintf(stderr, "kvscan: cannot open %s\n", qPrintable(o.Source));
        return false;
    }
    // The drive list is global, so rows left by an earlier use are dropped first; they would
    // otherwise be numbered among this source's volumes.
    FreeDriveList();
    DriveRecord* disk = NewDriveRecord();
    disk->Kind = kKindDrive;
    disk->SetDevicePath(o.Source);
    disk->SizeBytes = src->Size();
    disk->SectorSize = src->LogicalSectorSize() ? src->LogicalSectorSize() : 512;
    disk->Handle = src;
    AppendDriveRecord(disk);
    GetVol vol;
    vol.ReadPartitionMaps(disk);
    // The rows are borrowed pointers into the drive list and die with FreeDriveList, which is why
    // each exit below frees the list only after its last use of them.
    std::vector<DriveRecord*> rows;
    for (DriveRecord* r = CurrentDrives()->Head(); r; r = r->Next)
        if (r->IsVolume() && !r->IsHidden) rows.push_back(r);
    SayWhenGptUnlisted(src.get(), o.Source);
    DriveRecord* pick = nullptr;
    if (o.Volume) {
        if (o.Volume > rows.size()) {
            std::fprintf(stderr, "kvscan: %s has %zu volume(s); --volume %llu is not one\n", qPrintable(o.Source),
                         rows.size(), static_cast<unsigned long long>(o.Volume));
            FreeDriveList();
            return false;
        }
        // The number counts rows before empty ones are removed, so it is checked against the full
        // list: with three rows, 3 takes index 2 and 4 is refused.
        pick = rows[o.Volume - 1];
        if (pick->SectorCount == 0) {
            std::fprintf(stderr,
                         "kvscan: volume %llu of %s has 0 sectors in its partition table entry; nothing to scan\n",
                         static_cast<unsigned long long>(o.Volume), qPrintable(o.Source));
            FreeDriveList();
            return false;
        }
    } else {
        // An entry of 0 sectors holds nothing to scan; it is said and passed over.
        std::vector<DriveRecord*> sized;
        // Messages use the position in the unfiltered list. If row 1 has 0 sectors and row 2 has
        // 100, volume 1 is reported as passed over, and volume 2 keeps its number for --volume.
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i]->SectorCount) sized.push_back(rows[i]);
            else
                std::fprintf(stderr,
                             "kvscan: volume %zu of %s has 0 sectors in its partition table entry; passed over\n",
                             i + 1, qPrintable(o.Source));
        }
        rows.swap(sized);
        // "HFS", "HFS+", "HFSX": an HFS+ volume carries no file-system byte of its own.
        auto isHfs = [](const DriveRecord* r) {
            return r->FileSystemType == kFsHfs || r->GetFsTag().startsWith(QLatin1String("HFS"));
        };
        // First pass: the first row of the wanted kind. With wantHfs set, wantFs is ignored; with
        // kFsOther and no wantHfs nothing matches, and the choice falls to the second pass.
        for (DriveRecord* r : rows)
            if (!pick && (wantHfs ? isHfs(r) : wantFs != kFsOther && r->FileSystemType == wantFs)) pick = r;
        // Second pass, which does nothing once pick is set: the first row with any recognised file
        // system. If this finds none either, the whole source is used below.
        for (DriveRecord* r : rows)
            if (!pick && (r->FileSystemType != kFsOther || isHfs(r))) pick = r;
    }
    v.SectorSize = disk->SectorSize;
    v.Handle = disk->Handle;
    if (pick) {
        v.Start = pick->StartSector;
        v.Count = pick->SectorCount;
        v.FsByte = pick->FileSystemType;
        v.Hfs = pick->FileSystemType == kFsHfs || pick->GetFsTag().startsWith(QLatin1String("HFS"));
        // Start and Count are taken from the row, so a sector size or handle the row brings along
        // must replace the disk's, or the numbers would be read in the wrong unit.
        if (pick->SectorSize) v.SectorSize = pick->SectorSize;
        if (pick->Handle) v.Handle = pick->Handle;
    } else {
        v.Start = 0;
        // The division drops a partial last sector: 1,000,100 bytes in 512-byte sectors give
        // 1,953.
        v.Count = src->Size() / v.SectorSize;
        // A bare HFS-family volume with no map: its signature at byte 1,024.
        uint8_t sig[2] = {};
        if (src->ReadAt(1024, sig, 2) == 2) {
            // "BD" also sets the file-system byte, while "H+" and "HX" set only the Hfs flag, so
            // callers have to test both fields.
            v.Hfs = (sig[0] == 'B' && sig[1] == 'D') || (sig[0] == 'H' && (sig[1] == '+' || sig[1] == 'X'));
            if (sig[0] == 'B' && sig[1] == 'D') v.FsByte = kFsHfs;
        }
    }
    // Everything needed has been copied into v by now, including the handle, so the rows may go.
    FreeDriveList();
    return true;
}

void SetTimes(TsvRow& row, const uint32_t times[4], TimeEncoding enc)
{
    row.Modified = IsoText(ModifiedTime(times, enc));
    row.Created = IsoText(CreatedTime(times, enc));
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
        // Deleted and both times are never set for these rows, so they print as 0 and as empty
        // fields.
        r.Carved = !it.IsFolder;
        r.TypeLabel = it.TypeLabel;
        r.SavedAs = savedAs.value(it.Id);
        PrintTsvRow(r);
    }
}

void TeeCarveSink::RootCreated()
{
    rows_.RootCreated();
    store_.RootCreated();
}

// Both sinks create the folder under ids of their own, and the caller gets the store's. If the
// rows return 5 and the store 12, the map keeps 12 to 5, and files handed in with parent 12 can be
// placed under 5 in the rows.
int64_t TeeCarveSink::TypeFolderRequested(uint8_t group, const QString& name, const FoundFileInfo& folder)
{
    const int64_t rowsId = rows_.TypeFolderRequested(group, name, folder);
    const int64_t storeId = store_.TypeFolderRequested(group, name, folder);
    std::lock_guard<std::mutex> lock(mutex_);
    rowsFolder_.insert(storeId, rowsId);
    return storeId;
}

void TeeCarveSink::CarvedFileAdded(const FoundFileInfo& file, const QString& name, const QString& typeName)
{
    FoundFileInfo row = file;
    {
        // The lock covers the map alone and is released before either sink is called.
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the copy for the rows gets the translated parent; the store receives the file
        // unchanged. A parent missing from the map is passed through as it is.
        row.ParentId = rowsFolder_.value(file.ParentId, file.ParentId);
    }
    rows_.CarvedFileAdded(row, name, typeName);
    store_.CarvedFileAdded(file, name, typeName);
}

int ExtractStore(const ScanOptions& o, FoundItemStore& store, const SavingSource& source, bool rootFolder,
                 QHash<int64_t, QString>& savedAs)
{
    const int fd = OpenOrMakeFolder(o.ExtractDir);
    if (fd < 0) {
        std::fprintf(stderr, "kvscan: cannot use %s as the destination: %s\n", qPrintable(o.ExtractDir),
                     std::strerror(errno));
        return 1;
    }
    // Everything found is checked, as a user who checks the root would.
    // The files, each once: the file list files them a second time.
    QSet<int64_t> files;
    // An item can be met more than once, so ids are gathered in a set; a plain counter would
    // inflate the number of unsaved files reported after a stop.
    store.ForEachChildEntry([&files](FoundFileInfo* f) {
        f->NormalListCheck = kChecked;
        if (!f->IsFolder()) files.insert(f->Id);
    });
    const uint64_t checked = uint64_t(files.size());
    SavingWalk walk(store, source, 1);
    StopToken stop;
    // The scope has to stay alive through walk.Run, as it connects the signals to the token the
    // saver watches.
    const StopOnSignalScope watch(stop);
    walk.Saver.Stop = &stop;
    walk.TopFolder = rootFolder ? QStringLiteral("Root") : QString();
    walk.DestinationPath = o.ExtractDir;
    walk.Saver.Log = [](const QString& line) { std::fprintf(stderr, "kvscan: %s\n", qPrintable(line)); };
    walk.Log = [](const QString& a, const QString& b, const QString& c) {
        QStringList parts;
        for (const QString& p : {a, b, c})
            if (!p.isEmpty()) parts << p;
        std::fprintf(stderr, "kvscan: %s\n", qPrintable(parts.join(QLatin1Char(' '))));
    };
    QSet<QString> renamed;
    walk.Saver.Renamed = [&](const QString& wanted, const QString& made) {
        // Remembered so that the Saved callback does not report the same file again as a name that
        // was taken.
        renamed.insert(made);
        std::fprintf(stderr, "kvscan: %s cannot be stored on the destination as it is; saved as %s\n",
                     qPrintable(TsvField(wanted)), qPrintable(TsvField(made)));
    };
    walk.Saved = [&](const FoundFileInfo& item, const QString& path, bool) {
        savedAs.insert(item.Id, path);
        // The name the file should have had is rebuilt by the rule for its source: FsByte 2 to 4
        // use the file-system name, other values the carved one. A different name on disk that was
        // not announced as renamed means the wanted one was already in use.
        const QString wanted = CleanComponent(source.FsByte >= 2 && source.FsByte <= 4 ? FileSystemSavedName(item)
                                                                                       : CarvedSavedName(item));
        const QString made = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        if (made != wanted && !renamed.contains(made))
            std::fprintf(stderr, "kvscan: %s was taken; saved as %s\n", qPrintable(wanted), qPrintable(path));
    };
    const SavingTotals t = walk.Run(fd);
    ::close(fd);
    std::fprintf(stderr, "kvscan: %u file(s) written, %u failed, %u skipped\n", unsigned(t.Recovered),
                 unsigned(t.Failed), unsigned(t.Skipped));
    if (t.Stopped) {
        // What is left is the checked files minus those dealt with: 10 checked, 3 written and 1
        // failed leave 6. The subtraction is guarded below because unsigned values would wrap if
        // the totals were larger.
        const uint64_t done = uint64_t(t.Recovered) + t.Failed + t.Skipped;
        std::fprintf(stderr,
                     "kvscan: --extract stopped by %s: %llu file(s) not saved; no file was left cut short under its "
                     "name\n",
                     StopSignalName(), static_cast<unsigned long long>(checked > done ? checked - done : 0));
    }
    // Embedded pictures count too: their unreadable bytes are zeros in what was written.
    if (walk.Saver.UnreadableBytes)
        std::fprintf(stderr, "kvscan: %llu byte(s) could not be read and were written as zeros\n",
                     static_cast<unsigned long long>(walk.Saver.UnreadableBytes));
    // Zero-filled bytes make the status 1 even when each file was written, since its content is
    // not whole.
    return t.Stopped || t.Failed || t.SyncFailed || !t.TopFolderMade || walk.Saver.UnreadableBytes ? 1 : 0;
}

int FinishStoreScan(const ScanOptions& o, const VolumeChoice& v, FoundItemStore& store, SavingSource source,
                    int64_t rootId, int64_t rootParentId, TimeEncoding enc, int maxDepth)
{
    int status = 0;
    QHash<int64_t, QString> savedAs;
    if (!o.ExtractDir.isEmpty()) {
        // source was passed by value, so the caller's copy is not changed by these two
        // assignments.
        source.DevicePath = o.Source;
        source.Handle = o.Handle;
        status = ExtractStore(o, store, source, false, savedAs);
    }
    // Rows are printed even after a failed extraction, with empty saved paths for the files that
    // were not written.
    PrintStoreRows(store, rootId, rootParentId, enc, savedAs, maxDepth);
    std::fflush(stdout);
    // A failed save raises the status to 1, but a successful one does not clear a 1 left by the
    // extraction.
    if (KvscanSaveScan(o, v, store, source.Fat, source.ExFat, source.Ntfs) != 0) status = 1;
    return status;
}

int ReportUnreadableSectors(Source* src, int status)
{
    if (!src) return status;
    // A stopped run ends without reading the bad places once more.
    if (!StopSignal()) src->RevisitSkipped();
    // Counted after the revisit, so that the figure reflects the second reading.
    const uint64_t n = src->UnreadableSectorCount();
    if (n == 0) return status;
    // Runs of sectors as ranges, the first of them named.
    constexpr size_t kListedRuns = 100;
    // Caps the sectors fetched for the listing at 1,048,576; the total in the message still comes
    // from the full count.
    constexpr size_t kSectorsLooked = size_t(1) << 20;
    QStringList listed;
    uint64_t runFirst = 0, runLast = 0;
    size_t runs = 0;
    auto flush = [&] {
        // Runs past the hundredth are counted but not listed, so 103 runs print 100 ranges and
        // "and 3 more run(s)".
        if (runs++ >= kListedRuns) return;
        listed << (runFirst == runLast ? QString::number(runFirst)
                                       : QStringLiteral("%1-%2").arg(runFirst).arg(runLast));
    };
    bool open = false;
    for (uint64_t s : src->UnreadableSectors(kSectorsLooked)) {
        // Neighbours are joined, which relies on the sectors coming in ascending order: 5, 6, 7, 9
        // become "5-7 9".
        if (open && s == runLast + 1) {
            runLast = s;
            continue;
        }
        if (open) flush();
        runFirst = runLast = s;
        open = true;
    }
    // The last run has no successor to close it, so it is flushed here.
    if (open) flush();
    if (runs > kListedRuns) listed << QStringLiteral("and %1 more run(s)").arg(runs - kListedRuns);
    if (n > kSectorsLooked) listed << QStringLiteral("and more past sector %1").arg(runLast);
    std::fprintf(stderr, "kvscan: %llu unreadable sector(s) of %u bytes, read as zeros: %s\n",
                 static_cast<unsigned long long>(n), unsigned(src->LogicalSectorSize()),
                 qPrintable(listed.join(QLatin1Char(' '))));
    return 1;
}

int WritePathAllowed(const std::vector<StoreRange>& source, const QString& destination, const char* option)
{
    // An empty path means the option was not given, so there is nothing to refuse.
    if (destination.isEmpty()) return 0;
    const DestinationVerdict v =
        CheckDestination(source, QFile::encodeName(destination).toStdString(), MountTable::Load());
    // A destination that cannot be placed is refused just like one on the source volume; only a
    // different volume of the same disk passes with a warning.
    switch (v.Relation) {
    case DestinationRelation::SameVolume:
        std::fprintf(stderr, "kvscan: %s %s %s; writing there would overwrite what is lost\n", option,
                     qPrintable(destination), v.Why.c_str());
        return 2;
    case DestinationRelation::Unknown:
        std::fprintf(stderr,
                     "kvscan: %s %s: %s; it may lie on the source, and writing there would overwrite what is lost\n",
                     option, qPrintable(destination), v.Why.c_str());
        return 2;
    case DestinationRelation::SameDrive:
        std::fprintf(stderr, "kvscan: %s %s is on another volume of the scanned disk; a damaged disk may lose data\n",
                     option, qPrintable(destination));
        return 0;
    case DestinationRelation::Elsewhere: return 0;
    }
    return 0;
}

int WritePathAllowed(const QString& source, const QString& destination, const char* option, uint64_t offset,
                     uint64_t length)
{
    // Tested here too, so that the stores below the source are not looked up for an option that is
    // not in use.
    if (destination.isEmpty()) return 0;
    return WritePathAllowed(StoresOfSource(QFile::encodeName(source).toStdString(), offset, length), destination,
                            option);
}

void UseVolume(ScanSession& session, const VolumeChoice& v)
{
    DriveRecord d{};
    d.Handle = v.Handle;
    d.SectorSize = v.SectorSize;
    d.StartSector = v.Start;
    d.SectorCount = v.Count;
    d.FileSystemType = v.FsByte;
    session.SetSource(d);
    // SetRange takes the end, not the length: start 2048 and count 1000 give 3048, one past the
    // last sector. A sum that would overflow is held at UINT64_MAX instead of wrapping to a small
    // end.
    session.SetRange(v.Start, v.Count > UINT64_MAX - v.Start ? UINT64_MAX : v.Start + v.Count);
}
