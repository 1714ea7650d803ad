/*
 * Finds deleted or lost files in a volume by their signatures, either sector by sector or only in
 * the clusters a file system calls free. FreeClusterTest answers which clusters are free from a
 * byte map, a bitmap or a list of runs, less the excluded ones. FsCarving sets up a RawFileSys
 * engine, hands it a scan range and serves as its sink: the engine asks for a type folder and
 * reports its files, and both are passed to the store and counted in the totals. Cluster scans
 * also lend the free test to the sizing of user records, so both skip the same used clusters.
 */
#include "fs/common/FsCarving.h"

#include "carving/RawFileSys.h"
#include "carving/headers/HeaderRecord.h"
#include "core/HeaderLists.h"
#include "devices/SectorReader.h"
#include "fs/common/FsReader.h"
#include "store/FoundItemStore.h"

#include <QCoreApplication>
#include <QDebug>
#include <algorithm>
#include <cstring>

namespace {

QString Tr(const char* text) { return QCoreApplication::translate("FsCarving", text); }

}  // namespace

// ---- Free test ----

FreeClusterTest FreeClusterTest::All() { return FreeClusterTest(); }

// No cluster is free by the table; after CarveUnowned, clusters outside the owned runs still are.
FreeClusterTest FreeClusterTest::Nothing()
{
    FreeClusterTest t;
    t.kind_ = Kind::Nothing;
    return t;
}

// One byte per cluster, counted from cluster 0; zero means free. The map is borrowed, not copied,
// so it must outlive this test and its copies. A null map gets length 0, which makes every cluster
// count as free by the table.
FreeClusterTest FreeClusterTest::ByteMap(const uint8_t* map, size_t len)
{
    FreeClusterTest t;
    t.kind_ = Kind::Bytes;
    t.table_ = map;
    t.length_ = map ? len : 0;
    return t;
}

// One bit per cluster from base on, lowest bit first, clear meaning free. With base 2, cluster 11
// is bit 9: byte 1, bit 1. The bits are borrowed as in ByteMap, and clusters outside the map count
// as free.
FreeClusterTest FreeClusterTest::BitMap(const uint8_t* bits, uint64_t bitCount, uint64_t base)
{
    FreeClusterTest t;
    t.kind_ = Kind::Bits;
    t.table_ = bits;
    t.length_ = bits ? bitCount : 0;
    t.base_ = base;
    return t;
}

namespace {

// Sorted, merged runs without empty or wrapping ones.
std::vector<FreeRun> MergedRuns(std::vector<FreeRun> runs)
{
    // With wrapping runs gone, First + Count can be computed on what is left without overflow,
    // here and in the lookups that use the result.
    std::erase_if(runs, [](const FreeRun& r) { return r.Count == 0 || r.First > UINT64_MAX - r.Count; });
    std::sort(runs.begin(), runs.end(), [](const FreeRun& a, const FreeRun& b) { return a.First < b.First; });
    std::vector<FreeRun> out;
    for (const FreeRun& r : runs) {
        if (!out.empty()) {
            FreeRun& last = out.back();
            // Touching runs join too: {10, 5} and {15, 3} become {10, 8}.
            if (r.First <= last.First + last.Count) {
                // A run may lie wholly inside the last one, so the farther end wins; taking the
                // new end would shorten the merged run.
                last.Count = std::max(last.First + last.Count, r.First + r.Count) - last.First;
                continue;
            }
        }
        out.push_back(r);
    }
    return out;
}

}  // namespace

FreeClusterTest FreeClusterTest::Runs(std::vector<FreeRun> runs)
{
    FreeClusterTest t;
    t.kind_ = Kind::Runs;
    t.runs_ = MergedRuns(std::move(runs));
    return t;
}

// From here on a cluster outside the owned runs counts as free even if the table marks it used;
// inside them the table still decides.
void FreeClusterTest::CarveUnowned(std::vector<FreeRun> owned)
{
    carveUnowned_ = true;
    owned_ = MergedRuns(std::move(owned));
}

// Index of the owned run that holds c, or owned_.size() for none. The runs are merged and
// disjoint, so the last one starting at or before c is the sole candidate.
size_t FreeClusterTest::OwnedRunAt(uint64_t c) const
{
    auto it =
        std::upper_bound(owned_.begin(), owned_.end(), c, [](uint64_t v, const FreeRun& r) { return v < r.First; });
    if (it == owned_.begin()) return owned_.size();
    const size_t k = size_t(it - owned_.begin()) - 1;
    // The subtraction cannot wrap, since this run starts at or before c.
    return c - owned_[k].First < owned_[k].Count ? k : owned_.size();
}

// Replaces any earlier list instead of adding to it. Excluded finds its clusters by binary search,
// so the list must stay sorted.
void FreeClusterTest::Exclude(std::vector<uint64_t> clusters)
{
    std::sort(clusters.begin(), clusters.end());
    clusters.erase(std::unique(clusters.begin(), clusters.end()), clusters.end());
    excluded_ = std::move(clusters);
}

// Takes clusters already claimed out of the free ones. A run list is cut exactly; for the other
// kinds just the first cluster of each taken run is excluded, so taken {100, 20} excludes 100 and
// leaves 101 to 119 to the table.
void FreeClusterTest::ExcludeRuns(std::vector<FreeRun> taken)
{
    std::erase_if(taken, [](const FreeRun& r) { return r.Count == 0 || r.First > UINT64_MAX - r.Count; });
    if (kind_ != Kind::Runs) {
        // Begins with the present exclusions, because Exclude would otherwise drop them.
        std::vector<uint64_t> firsts = excluded_;
        for (const FreeRun& r : taken) firsts.push_back(r.First);
        Exclude(std::move(firsts));
        return;
    }
    std::sort(taken.begin(), taken.end(), [](const FreeRun& a, const FreeRun& b) { return a.First < b.First; });
    // Both lists are sorted: one sweep cuts every taken run out of the free ones.
    std::vector<FreeRun> left;
    // First taken run that can still reach the current free run. The inner loop moves its own
    // index k, since one taken run may stretch over several free runs.
    size_t t = 0;
    for (FreeRun r : runs_) {
        uint64_t at = r.First;
        const uint64_t stop = r.First + r.Count;
        while (t < taken.size() && taken[t].First + taken[t].Count <= at) ++t;
        for (size_t k = t; k < taken.size() && taken[k].First < stop && at < stop; ++k) {
            // Free {10, 10} with taken {12, 3} leaves {10, 2} here, moves at to 15, and the rest
            // {15, 5} is added after the loop.
            const uint64_t a = taken[k].First, b = taken[k].First + taken[k].Count;
            if (b <= at) continue;
            if (a > at) left.push_back({at, a - at});
            at = std::max(at, b);
        }
        if (at < stop) left.push_back({at, stop - at});
    }
    runs_ = std::move(left);
    // The cursor indexed the old list.
    cursor_ = 0;
}

// The table's answer alone, without exclusions or owned runs. For run lists it moves cursor_, so
// one object must not be asked from two threads at once.
bool FreeClusterTest::TableFree(uint64_t c)
{
    switch (kind_) {
    case Kind::All: return true;
    case Kind::Nothing: return false;
    case Kind::Bytes: return c >= length_ || table_[c] == 0;
    case Kind::Bits: {
        if (c < base_ || c - base_ >= length_) return true;
        const uint64_t b = c - base_;
        return ((table_[b / 8] >> (b % 8)) & 1) == 0;
    }
    case Kind::Runs: {
        // Without a run there is nothing for the cursor to point at below.
        if (runs_.empty()) return false;
        // Rising queries move the cursor forward; a step back searches.
        if (cursor_ >= runs_.size() || runs_[cursor_].First > c) {
            auto it = std::upper_bound(runs_.begin(), runs_.end(), c,
                                       [](uint64_t v, const FreeRun& r) { return v < r.First; });
            // When c lies before the first run the cursor goes to run 0, and the final test then
            // fails because that run starts after c.
            cursor_ = it == runs_.begin() ? 0 : size_t(it - runs_.begin()) - 1;
        }
        while (cursor_ + 1 < runs_.size() && runs_[cursor_].First + runs_[cursor_].Count <= c) ++cursor_;
        const FreeRun& r = runs_[cursor_];
        return c >= r.First && c - r.First < r.Count;
    }
    }
    return false;
}

bool FreeClusterTest::Excluded(uint64_t c) const
{
    return !excluded_.empty() && std::binary_search(excluded_.begin(), excluded_.end(), c);
}

bool FreeClusterTest::TableFreeKept(uint64_t c) { return TableFree(c) && !Excluded(c); }

// Free by the table, or outside the owned runs when those are set. An exclusion overrules both.
bool FreeClusterTest::IsFree(uint64_t c)
{
    if (TableFreeKept(c)) return true;
    return carveUnowned_ && OwnedRunAt(c) == owned_.size() && !Excluded(c);
}

// The first free cluster from c on and below limit, or limit when there is none. It must agree
// with IsFree, but passes over used stretches faster than asking cluster by cluster.
uint64_t FreeClusterTest::NextFree(uint64_t c, uint64_t limit)
{
    if (!carveUnowned_) return NextTableFree(c, limit);
    while (c < limit) {
        const size_t k = OwnedRunAt(c);
        if (k == owned_.size()) {
            // Outside every owned run: free whatever the table says.
            if (!Excluded(c)) return c;
            ++c;
            continue;
        }
        // Inside an owned run only the table's free clusters count.
        const FreeRun& r = owned_[k];
        // Ends the table search at the run's border, because beyond it the table may no longer
        // decide.
        const uint64_t end = std::min(limit, r.First + r.Count);
        const uint64_t t = NextTableFree(c, end);
        // A result equal to end means the run has no free cluster left, not that end is free.
        if (t < end) return t;
        c = end;
    }
    return limit;
}

// NextFree by table and exclusions alone, with the same limit convention. Run lists jump from run
// to run and bitmaps without exclusions skip full bytes; the rest is stepped through.
uint64_t FreeClusterTest::NextTableFree(uint64_t c, uint64_t limit)
{
    if (kind_ == Kind::Nothing) return limit;
    if (kind_ == Kind::Runs) {
        while (c < limit) {
            if (runs_.empty()) return limit;
            if (TableFreeKept(c)) return c;
            // Jump to the next run instead of stepping cluster by cluster;
            // TableFreeKept left the cursor on the run at or before c.
            const FreeRun& r = runs_[cursor_];
            if (c < r.First) c = r.First;
            else if (c - r.First < r.Count) ++c;  // inside a run, excluded
            else if (cursor_ + 1 < runs_.size()) c = runs_[cursor_ + 1].First;
            else return limit;
        }
        return limit;
    }
    if (kind_ == Kind::Bits && excluded_.empty()) {
        // Whole bytes of used clusters are passed over at once.
        while (c < limit) {
            if (c < base_ || c - base_ >= length_) return c;
            const uint64_t b = c - base_;
            // The whole byte must lie inside the map, as clusters past its end are free. With 12
            // bits and b = 8, a byte of 0xFF is stepped through instead, and b = 12 is returned as
            // free.
            if (b % 8 == 0 && table_[b / 8] == 0xFF && b + 8 <= length_) {
                c += 8;
                continue;
            }
            if (((table_[b / 8] >> (b % 8)) & 1) == 0) return c;
            ++c;
        }
        // A jump of eight may have passed limit, so limit is returned and not c.
        return limit;
    }
    while (c < limit && !TableFreeKept(c)) ++c;
    return std::min(c, limit);
}

// ---- Engine ----

FsCarving::FsCarving(const CarvingSetup& setup, CarvingProgress progress)
    : setup_(setup), totals_(setup.Totals ? setup.Totals : &ownTotals_), progress_(std::move(progress)),
      engine_(std::make_unique<RawFileSys>())
{
    // Zero would break the divisions by sector and cluster size further down.
    if (setup_.SectorSize == 0) setup_.SectorSize = 512;
    if (setup_.SectorsPerCluster == 0) setup_.SectorsPerCluster = 1;
    // The readers' rules of the one dispatcher and loop: signatures at their
    // stored offsets, user records sized here, filing under "Raw Files".
    RawFileSys& e = *engine_;
    e.SectorSize = setup_.SectorSize;
    e.Src = setup_.Src;
    e.Stop = setup_.Stop;
    e.Headers = setup_.Headers;
    // The engine keeps this pointer here and in SizeUserRecord, so the object must stay at its
    // address while the engine is in use.
    e.Sink = this;
    e.FolderCapacity = setup_.FolderCapacity;
    e.StoredSignatureOffsets = true;
    e.UserRecordsNeedSignature = true;
    e.PreviewSetting = [] { return false; };
    e.SizeUserRecord = [this](const HeaderRecord& rec, FoundFileInfo& work, uint64_t sector, uint8_t* exact) {
        SizeUserFile(rec, work, sector);
        *exact = 1;
    };
    e.RunSectors = kChunkSectors;
    e.CarveThreads = setup_.CarveThreads;
}

FsCarving::~FsCarving() = default;

bool FsCarving::Stopping() const { return setup_.Stop && setup_.Stop->Requested(); }

// Sector after the volume's last, held at UINT64_MAX when the sum would overflow.
uint64_t FsCarving::VolumeEnd() const
{
    return setup_.SectorCount > UINT64_MAX - setup_.FirstSector ? UINT64_MAX : setup_.FirstSector + setup_.SectorCount;
}

// First absolute sector of cluster c. With ClusterBase 2 at sector 1,000 and 8 sectors per
// cluster, cluster 5 starts at 1,000 + 3 * 8 = 1,024. UINT64_MAX stands for no sector, and
// ReadOneSector refuses it because VolumeEnd is never larger.
uint64_t FsCarving::ClusterSector(uint64_t c) const
{
    if (c < setup_.ClusterBase) return UINT64_MAX;
    const uint64_t k = c - setup_.ClusterBase;
    if (k > (UINT64_MAX - setup_.ClusterBaseSector) / setup_.SectorsPerCluster) return UINT64_MAX;
    return setup_.ClusterBaseSector + k * setup_.SectorsPerCluster;
}

bool FsCarving::SignatureMatches(const uint8_t* data, size_t len) { return engine_->SignatureMatches(data, len); }

uint64_t FsCarving::UnreadableSectors() const { return engine_->UnreadableCount; }
bool FsCarving::SourceGone() const { return engine_->SourceUnavailable; }

// Rebuilt from the engine's folders at each call, so the contents behind a reference from an
// earlier call change with it.
const std::vector<RawTypeFolderNode>& FsCarving::TypeFolders() const
{
    folders_.clear();
    for (const RawFileSys::RawFolderNode& n : engine_->Folders)
        folders_.push_back(RawTypeFolderNode{n.Name, rawFilesId_, n.FolderId, n.FileCount});
    return folders_;
}

bool FsCarving::ReadOneSector(uint64_t abs, uint8_t* buf)
{
    const uint64_t S = setup_.SectorSize;
    // The second test keeps the sector's byte offset within 64 bits.
    if (abs >= VolumeEnd() || abs > UINT64_MAX / S) return false;
    // Served from the scan's step when it holds the sector.
    return engine_->ReadSectors(setup_.DevicePath, abs, buf, uint32_t(S)) == int(S);
}

// Sizes a file of a user-defined type, which has no parser to tell its length. The result is a
// whole number of sectors or clusters, at least one: FixedSize 3 asks for 3,072 bytes, which gives
// 4,096 with clusters of 2,048. A FixedSize of zero or less gives that one unit.
void FsCarving::SizeUserFile(const HeaderRecord& rec, FoundFileInfo& work, uint64_t sector)
{
    work.Clear();
    const uint64_t S = setup_.SectorSize;
    const uint64_t want = rec.FixedSize > 0 ? uint64_t(rec.FixedSize) * 1024 : 0;
    std::vector<uint8_t> probe(S, 0);
    if (!ClusterCarving) {
        // Sector by sector up to the fixed size, the next signature, the
        // volume's end or a sector that cannot be read.
        uint64_t size = S;
        for (uint64_t next = sector + 1; size < want && !Stopping(); ++next) {
            if (!ReadOneSector(next, probe.data())) break;
            if (engine_->SignatureMatches(probe.data(), S)) break;
            size += S;
        }
        work.Size = size;
        return;
    }
    const uint64_t cb = S * setup_.SectorsPerCluster;
    uint64_t size = cb;
    // The cluster after the one holding sector; in the example at ClusterSector, sector 1,024 lies
    // in cluster 5, so next is 6.
    uint64_t next = setup_.ClusterBase + (sector - setup_.ClusterBaseSector) / setup_.SectorsPerCluster + 1;
    while (size < want && !Stopping()) {
        // Clusters in use are passed over: the file went on in free space.
        next = free_ ? free_->NextFree(next, setup_.ClusterLimit) : next;
        if (next >= setup_.ClusterLimit) break;
        if (!ReadOneSector(ClusterSector(next), probe.data())) break;
        // Probing the cluster's first sector is enough, as this mode looks for file starts at
        // cluster borders.
        if (engine_->SignatureMatches(probe.data(), S)) break;
        // Just the clusters taken count, not the used ones skipped between them, so the size can
        // be less than the distance covered.
        size += cb;
        ++next;
    }
    work.Size = size;
}

// ---- Filing ----

int64_t FsCarving::NextFolderId()
{
    // The store hands out ids when there is one. The local counter stays below kCarvedFileIdBase,
    // where file ids begin; once used up, it repeats the last folder id.
    if (setup_.Store) return setup_.Store->NextCarvedId();
    return localFolderId_ < kCarvedFileIdBase ? localFolderId_++ : kCarvedFileIdBase - 1;
}

void FsCarving::EntriesText()
{
    if (progress_.SetStatusMsg) progress_.SetStatusMsg();
    if (progress_.ProcessInfo)
        progress_.ProcessInfo(QString::number(totals_->Entries.load()) + u' ' + Tr("Entries Found"));
}

// Builds the file name from the parser's text up to its first NUL, else the hint, else the start
// number, followed by the type label as suffix.
QString FsCarving::CarvedName(const QString& parserName, const QString& hint, const QString& label, uint64_t start)
{
    // The base comes from the file's own data: bounded, then cleaned. A base
    // that cleans to nothing (or to dots only) gives way to the start.
    QString base =
        parserName.left(parserName.indexOf(QChar(0)) >= 0 ? parserName.indexOf(QChar(0)) : parserName.size());
    if (base.isEmpty()) base = hint;
    base = base.left(kMaxNameBase);
    QString cleaned = RawFileSys::CarvedFileName(base, QString(), start);
    if (cleaned.endsWith(u'.')) cleaned.chop(1);  // the empty type name's dot
    cleaned = cleaned.trimmed();
    bool onlyDots = true;
    for (QChar c : cleaned) onlyDots = onlyDots && c == u'.';
    if (cleaned.isEmpty() || onlyDots) cleaned = QString::number(start);
    const QString suffix = QLatin1Char('.') + RawFileSys::CarvedFileName(QStringLiteral("x"), label, 0).mid(2);
    // At most 255 bytes of UTF-8, the suffix kept whole.
    while (!cleaned.isEmpty() && (cleaned + suffix).toUtf8().size() > 255) cleaned.chop(1);
    if (cleaned.isEmpty()) cleaned = QString::number(start);
    return cleaned + suffix;
}

// Nothing to do: TypeFolderRequested makes the root when the first type folder needs it.
void FsCarving::RootCreated() {}

// Makes a type folder and returns its id to the engine. Parents are made first, so that a scan
// without finds leaves no empty folders behind.
int64_t FsCarving::TypeFolderRequested(uint8_t, const QString& name, const FoundFileInfo&)
{
    // The reader's root and "Raw Files" come with the first type folder.
    FoundItemStore* store = setup_.Store;
    // Without a store, a count other than zero is the sign that the root was already counted.
    const bool haveRoot = store ? store->HasRoot() : totals_->Entries != 0;
    if (!haveRoot) {
        totals_->Entries = 1;
        ++totals_->FoundFolders;
        if (store) store->CreateRootItem(setup_.ReaderCode);
        EntriesText();
    }
    // Both scans clear this flag at their start, so the first type folder of a new scan gets a new
    // "Raw Files" above it.
    if (!rawFilesMade_) {
        FoundFileInfo f;
        f.Attributes = kAttrFolder;
        f.Id = NextFolderId();
        f.ParentId = setup_.RootId;
        f.Start = uint64_t(f.Id);
        f.IsRawFile = 1;
        rawFilesId_ = f.Id;
        if (store) store->AddFoundItem(f, Tr("Raw Files"), setup_.ReaderCode, 2);
        rawFilesMade_ = true;
        ++totals_->Entries;
        ++totals_->FoundFolders;
    }
    FoundFileInfo f;
    f.Attributes = kAttrFolder;
    f.Id = NextFolderId();
    f.ParentId = rawFilesId_;
    f.Start = uint64_t(f.Id);
    f.IsRawFile = 1;
    ++totals_->Entries;
    ++totals_->FoundFolders;
    if (store) store->AddFoundItem(f, name, setup_.ReaderCode, 2);
    EntriesText();
    if (progress_.StepProgressBar) progress_.StepProgressBar();
    return f.Id;
}

// Files one carved file in store and totals. A fresh record takes over chosen fields, so nothing
// else the engine left in its work record reaches the store.
void FsCarving::CarvedFileAdded(const FoundFileInfo& file, const QString&, const QString& typeName)
{
    FoundFileInfo f;
    f.Attributes = kAttrFile;
    f.IsRawFile = 1;
    f.ParentId = file.ParentId;
    f.Start = file.Start;
    f.Size = file.Size;
    for (int i = 0; i < 2; ++i) {
        f.EmbeddedImageOffset[i] = file.EmbeddedImageOffset[i];
        f.EmbeddedImageLength[i] = file.EmbeddedImageLength[i];
    }
    f.InfoText = file.InfoText.left(31);
    // The engine's id carries the sector above kCarvedFileIdBase. The remainder below keeps ids
    // under kCarvedIdEnd; sectors exactly one span apart therefore share an id.
    const uint64_t sector = uint64_t(file.Id - kCarvedFileIdBase);
    const uint64_t span = uint64_t(kCarvedIdEnd - kCarvedFileIdBase);
    f.Id = kCarvedFileIdBase + int64_t(sector % span);
    // The engine's info text (picture size, camera, title) describes the file
    // but is no name of it: the name is the parser's, else the start.
    const QString name = CarvedName(file.Name, QString(), typeName, file.Start);
    ++totals_->Entries;
    ++totals_->FoundFiles;
    totals_->FoundBytes += f.Size;
    if (setup_.Store) setup_.Store->AddFoundItem(f, name, setup_.ReaderCode, 2);
    EntriesText();
    if (progress_.StepProgressBar) progress_.StepProgressBar();
}

// Files a match found outside this object's own scans, so that it gets the same folders, name
// rules and counts.
void FsCarving::AddCarvedFile(const CarvedFileRecord& rec, const QString& parserName)
{
    // Through the engine's filing, as the scans file their matches.
    FoundFileInfo work;
    work.Size = rec.Size;
    for (int i = 0; i < 2; ++i) {
        work.EmbeddedImageOffset[i] = rec.EmbeddedImageOffset[i];
        work.EmbeddedImageLength[i] = rec.EmbeddedImageLength[i];
    }
    work.InfoText = rec.InfoText.left(31);
    work.Name = parserName;
    // The label may fill its 16 bytes without a closing zero, hence strnlen. FileCarvedFile has no
    // parameter for label or group, so both fields must be set before the call.
    engine_->TypeName = QString::fromLatin1(rec.TypeLabel, qsizetype(strnlen(rec.TypeLabel, 16)));
    engine_->CarvedGroup = 1;
    engine_->FileCarvedFile(work, rec.FirstSector, rec.Start, true);
}

// ---- Scans ----

QString FsCarving::ProgressText(const QString& what, uint64_t at, uint64_t end) const
{
    const QString of = setup_.ExFatTexts ? QStringLiteral(" ") + Tr("of") + QStringLiteral(" ")
                                         : QStringLiteral("  ") + Tr("of") + QStringLiteral("  ");
    return what + QLatin1Char(' ') + QString::number(at) + of + QString::number(end);
}

// Estimates the time left from the pace so far: 30 seconds for 100 of 400 units gives 30 * 300 /
// 100 = 90 seconds. Both texts stay empty during the first second.
void FsCarving::TimeTexts(uint64_t seconds, uint64_t done, uint64_t total, QString& elapsed, QString& left)
{
    elapsed.clear();
    left.clear();
    if (seconds == 0) return;
    elapsed = RawFileSys::ElapsedText(seconds);
    // Guards the division and keeps total - done from wrapping.
    if (done == 0 || done > total) return;
    const double r = double(seconds) * (double(total - done) / double(done));
    left = RawFileSys::RemainingText(uint64_t(r));
}

RawFileSys::UnitScan FsCarving::ScanBase() const
{
    RawFileSys::UnitScan scan;
    scan.Path = setup_.DevicePath;
    scan.ClampToEnd = true;
    scan.EndSector = VolumeEnd();
    scan.KeepEmpty = !setup_.DiscardEmpty;
    scan.NameFromParser = true;
    return scan;
}

void FsCarving::ScanEnded()
{
    // A stop noted earlier is kept, so the first sector and reason recorded are the ones reported.
    if (engine_->SourceUnavailable && setup_.Stopped && !setup_.Stopped->Gone) {
        *setup_.Stopped = SourceStop{true, engine_->StoppedAtSector, setup_.SectorSize, engine_->LastReadError};
    }
    engine_->RecountUnreadable(setup_.FirstSector, VolumeEnd());
    if (engine_->UnreadableCount)
        qWarning("carving: %llu unreadable sector(s) of %s skipped",
                 static_cast<unsigned long long>(engine_->UnreadableCount), qPrintable(setup_.DevicePath));
}

// Carves the whole volume without regard to clusters. It starts the totals afresh, whereas
// CarveFreeClusters adds to what the reader has counted.
void FsCarving::CarveSectors()
{
    ClusterCarving = 0;
    totals_->Reset();
    rawFilesMade_ = false;

    const uint64_t S = setup_.SectorSize;
    const uint64_t first = setup_.FirstSector, end = VolumeEnd();
    // Beyond this bound byte offsets of the last sectors would not fit 64 bits.
    if (end <= first || end > UINT64_MAX / S) return;
    const uint64_t chunks = (end - first + kChunkSectors - 1) / kChunkSectors;
    const int shift = RawFileSys::ProgressShift(chunks);
    // Maximum and positions must be scaled by the same shift, or the bar would not end at its
    // maximum.
    if (progress_.SetMaxProgressValue) progress_.SetMaxProgressValue(ulong(chunks >> shift));
    if (progress_.SetProgressValue) progress_.SetProgressValue(0);
    const QString prefix = Tr("Reading Sector") + QLatin1Char(' ');
    const QString tail = QLatin1Char(' ') + Tr("of") + QLatin1Char(' ') + QString::number(end);

    RawFileSys::UnitScan scan = ScanBase();
    scan.FirstUnit = first;
    scan.EndUnit = end;
    uint64_t done = 0;
    // Captures locals by reference, so it may run only while this function does.
    scan.StepStarted = [&](uint64_t b) {
        if (progress_.SetProgressValue) progress_.SetProgressValue(ulong(done >> shift));
        ++done;
        if (progress_.ProcessInfo) progress_.ProcessInfo(prefix + QString::number(b) + tail);
    };
    engine_->CarveUnits(scan);
    totals_->CarvingWorkers = engine_->LastScanWorkers;
    ScanEnded();
}

void FsCarving::CarveFreeClusters(FreeClusterTest& free)
{
    ClusterCarving = 1;
    rawFilesMade_ = false;
    // Lends the caller's test to SizeUserFile for the scan.
    free_ = &free;

    const uint64_t S = setup_.SectorSize, spc = setup_.SectorsPerCluster;
    const uint64_t end = VolumeEnd();
    if (end > UINT64_MAX / S) return;
    // Only clusters that lie wholly inside the volume.
    uint64_t limit = setup_.ClusterLimit;
    if (setup_.ClusterBaseSector < end) {
        // With ClusterBase 2 at sector 1,000, 8 sectors per cluster and the volume's end at 1,020,
        // two clusters fit, so limit is 4 and the last four sectors are left out.
        const uint64_t whole = (end - setup_.ClusterBaseSector) / spc;
        if (whole <= UINT64_MAX - setup_.ClusterBase) limit = std::min(limit, setup_.ClusterBase + whole);
    } else {
        limit = 0;
    }
    const uint64_t cFirst = std::max(setup_.FirstCluster, setup_.ClusterBase);
    // Written back because SizeUserFile stops at this same limit.
    setup_.ClusterLimit = limit;
    const uint64_t total = limit > cFirst ? limit - cFirst : 0;
    const int shift = RawFileSys::ProgressShift(total);
    if (progress_.SetMaxProgressValue) progress_.SetMaxProgressValue(ulong(total >> shift));
    if (progress_.SetProgressValue) progress_.SetProgressValue(0);
    clock_.start();
    if (progress_.ProcessInfo) {
        const QString count =
            setup_.ExFatTexts ? QStringLiteral("0 ") : QString::number(totals_->Entries.load()) + QStringLiteral("   ");
        progress_.ProcessInfo(count + Tr("Entries Found"));
    }
    if (total == 0) {
        free_ = nullptr;
        return;
    }

    // Clusters in use are neither read nor examined; a step holds whole
    // clusters (one when a cluster is larger than a step).
    RawFileSys::UnitScan scan = ScanBase();
    scan.FirstUnit = cFirst;
    scan.EndUnit = limit;
    scan.BaseUnit = setup_.ClusterBase;
    scan.BaseSector = setup_.ClusterBaseSector;
    scan.UnitSectors = uint32_t(spc);
    scan.StartIsUnit = true;
    // The scan's choice of clusters may be asked on a worker thread while
    // the sizing of user records asks free_: each has its own cursor.
    auto plan = std::make_shared<FreeClusterTest>(free);
    // Both callbacks share this one copy and its cursor. The copy still points to the caller's
    // map, which must live until the scan is over.
    scan.NextUnit = [plan](uint64_t c, uint64_t lim) { return plan->NextFree(c, lim); };
    scan.WantedUnit = [plan](uint64_t c) { return plan->IsFree(c); };
    const QString what = Tr("Reading Cluster");
    bool firstChunk = true;
    scan.StepStarted = [&](uint64_t c0) {
        if (progress_.SetProgressValue) progress_.SetProgressValue(ulong((c0 - cFirst) >> shift));
        QString elapsed, left;
        // No times at the first step, where there is no pace to judge by yet. Progress is the
        // position in the range, used clusters included.
        if (!firstChunk) TimeTexts(uint64_t(clock_.elapsed() / 1000), c0 - cFirst, total, elapsed, left);
        firstChunk = false;
        if (progress_.ProcessInfo3) progress_.ProcessInfo3(ProgressText(what, c0, limit), elapsed, left);
    };
    engine_->CarveUnits(scan);
    totals_->CarvingWorkers = engine_->LastScanWorkers;
    free_ = nullptr;
    ScanEnded();
}

// Copies what a reader already knows. Cluster layout, reader code and root id are not set here and
// are left to the caller. Stopped points into the reader, which must therefore outlive the setup
// and the carving made from it.
CarvingSetup ReaderCarvingSetup(const FsReader& reader)
{
    CarvingSetup s;
    s.DevicePath = reader.DevicePath;
    s.Src = reader.Handle();
    s.SectorSize = reader.SectorSize;
    s.FirstSector = reader.StartSector;
    s.SectorCount = reader.SectorCount;
    s.Store = reader.Store;
    s.Stop = reader.Scan.Stop;
    s.Totals = reader.Scan.Totals;
    s.Headers = reader.Scan.Headers;
    s.CarveThreads = reader.Scan.CarveThreads;
    s.Stopped = &reader.SourceStopped;
    return s;
}
