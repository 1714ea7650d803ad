#include "fs/fat/exfat/CexFAT.h"

#include "carving/headers/HeaderRecord.h"
#include "devices/DriveRecord.h"
#include "devices/SectorReader.h"
#include "fs/common/FsCarving.h"
#include "fs/common/TypeFilter.h"
#include "fs/fat/FatChain.h"
#include "store/FoundItemStore.h"
#include "store/ReservedIds.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>

namespace {

QString EntriesFoundText(const ScanTotals& totals)
{
    return QString::number(totals.Entries.load()) + QStringLiteral(" Entries Found");
}

}  // namespace

CexFAT::CexFAT() { Reset(); }

CexFAT::~CexFAT() { Cleanup(); }

void CexFAT::Reset()
{
    FsReader::Reset();
    DevicePath.clear();
    Drive = nullptr;
    StartSector = EndSector = VolumeLength = 0;
    UsedBackupBoot = 0;
    SectorSize = HeapOffset = BitmapCluster = 0;
    static_cast<ExFatScanState&>(*this) = ExFatScanState();
    NextId = 0;
    UnreadableClusterCount = 0;
    Totals().Reset();
}

void CexFAT::Initialize(uint64_t startSector, uint64_t endSector, DriveRecord* volume, const QString& devicePath)
{
    FsReader::Initialize(startSector, endSector, volume, devicePath);
    EndSector = endSector;
    VolumeLength = SectorCount;
    ScanRangeSectors = VolumeLength;
    FsVariant = volume ? volume->FileSystemType : 0;
    BitmapCluster = 2;
}

void CexFAT::Cleanup()
{
    RemoveTempFiles();
    WalkFound = {};
    UnreadableSectorCount = 0;
    VolumePastSource = false;
    CarvedSectors = 0;
    std::vector<uint8_t>().swap(ClusterMap);
    BitmapLength = 0;
    AddedFolderClusters.clear();
    AddedFolderIds.clear();
    WalkedFolders.clear();
    ListedFolders.clear();
    WalkedFolderRecords.clear();
    DeletedFolderQueue.clear();
    QueuedClusters.clear();
    RootMade = false;
    Owned = {};
    WalkDamaged = false;
    Reset();
}

void CexFAT::RestoreState(const VolumePlace& volume, const SourceHandle& source, ExFatScanState s)
{
    Cleanup();
    InitializeAt(volume, source);
    const uint64_t end = EndSector;
    ExFatBoot boot;
    const bool bootRead = !s.BootDamaged && (ReadBootRegion(0, boot) || ReadBootRegion(12, boot));
    // The boot region set the geometry; the saved values stand where they differ.
    static_cast<ExFatScanState&>(*this) = std::move(s);
    if (!bootRead) HeapOffset = FatOffset + FatLength;
    VolumeLength = volume.SectorCount;
    EndSector = end;
    NextId = int64_t(RootCluster) + 1;
    // Chains index the table by cluster: it holds an entry for every cluster
    // (missing ones read as free), or the reader runs without it.
    const uint64_t entries = uint64_t(ClusterCount) + 2;
    if (FatState == 2 || entries * 4 > kMaxFatBytes) {
        FatState = 2;
        std::vector<uint32_t>().swap(Fat);
    } else {
        Fat.resize(size_t(entries), 0);
    }
}

// ---- Boot sector ----

bool CexFAT::ParseBootSector(ByteView sector)
{
    FsVariant = 3;
    const uint64_t known = (EndSector > StartSector) ? EndSector - StartSector : 0;
    ExFatBoot b;
    if (!ParseExFatBootSector(sector, SectorSize, known, b)) return false;
    VolumeLength = b.VolumeLength;
    FatOffset = b.FatOffset;
    FatLength = b.FatLength;
    ClusterCount = b.ClusterCount;
    RootCluster = b.RootCluster;
    HeapOffset = b.ClusterHeapOffset;
    SectorsPerCluster = b.SectorsPerCluster;
    EndSector = StartSector + VolumeLength;
    NextId = int64_t(RootCluster) + 1;
    return true;
}

bool CexFAT::ReadBootRegion(uint64_t sector, ExFatBoot& boot)
{
    // A region past the end of a source cut short is not read: the volume's
    // end is named once (NamePastSource), not as failed reads.
    if (ScanRangeSectors != 0 && (ScanRangeSectors < 12 || sector > ScanRangeSectors - 12)) return false;
    std::vector<uint8_t> region(size_t(SectorSize) * 12);
    if (!ReadSectors(sector, 12, region.data())) return false;
    const ByteView view(region.data(), region.size());
    const uint64_t known = (EndSector > StartSector) ? EndSector - StartSector : 0;
    if (!ParseExFatBootSector(view.sub(0, SectorSize), SectorSize, known, boot)) return false;
    if (!ExFatBootChecksumMatches(view, SectorSize)) return false;
    return ParseBootSector(view.sub(0, SectorSize));
}

void CexFAT::ScanVolume()
{
    FsVariant = 3;
    if (SectorSize == 0) SectorSize = Scan.SectorSize ? Scan.SectorSize : 512;
    PendingRecords.Clear();
    // BytesPerSectorShift (byte 108) is the volume's unit; a copy read as a
    // file reports 512 whatever the disk had.
    if (TakeBootSectorUnit(
            [](ByteView b) -> uint64_t {
                return b.equals(3, "EXFAT   ") && b.u8(108) >= 9 && b.u8(108) <= 12 ? uint64_t(1) << b.u8(108) : 0;
            },
            [](ByteView b, uint64_t count) {
                ExFatBoot probe;
                return ParseExFatBootSector(b, 1u << b.u8(108), count, probe);
            })) {
        EndSector = StartSector + SectorCount;
        VolumeLength = SectorCount;
        ScanRangeSectors = VolumeLength;
    }
    ExFatBoot boot;
    if (!ReadBootRegion(0, boot)) {
        if (!ReadBootRegion(12, boot)) {
            // Neither boot region holds: sector numbers become absolute and
            // the volume is left to the sector-by-sector carving.
            BootDamaged = 1;
            AbsoluteSectors = true;
            NamePastSource();
            CarveVolume();
            return;
        }
        UsedBackupBoot = 1;
    }
    CheckFat();
    WalkFound.clear();
    ScanDirectories();
    if (!Stopping()) CarveFreeClusters();
}

void CexFAT::NamePastSource()
{
    // An exFAT boot sector whose volume is longer than the source: an image
    // cut short, a partition past the disk's end.
    const uint64_t known = ScanRangeSectors;
    if (known == 0 || SectorSize == 0) return;
    std::vector<uint8_t> s(SectorSize);
    if (!ReadSectors(0, 1, s.data())) return;
    const ByteView b(s.data(), s.size());
    const uint8_t shift = b.u8(108);
    if (!b.equals(3, "EXFAT   ") || shift < 9 || shift > 12) return;
    const uint64_t claimed = b.le64(72);
    const uint64_t unit = uint64_t(1) << shift;
    if (claimed == 0 || claimed > UINT64_MAX / unit) return;
    const uint64_t claimedBytes = claimed * unit;
    if (claimedBytes <= known * SectorSize) return;
    qWarning("%s: the exFAT volume at sector %llu runs past the end of the source: it takes %llu bytes, the source "
             "holds %llu; the sectors there were carved",
             qPrintable(DevicePath), static_cast<unsigned long long>(StartSector),
             static_cast<unsigned long long>(claimedBytes), static_cast<unsigned long long>(known * SectorSize));
    VolumePastSource = RunsPastSource = true;
    // Counted as a failed read: the scan could not read the volume whole.
    ++UnreadableClusterCount;
}

// ---- Carving of free space ----

CarvingSetup CexFAT::CarvingBase(uint64_t sectorCount) const
{
    CarvingSetup s = ReaderCarvingSetup(*this);
    s.SectorSize = SectorSize ? SectorSize : 512;
    s.SectorCount = sectorCount;
    s.ReaderCode = kReaderExFat;
    s.RootId = kExFatRootId;
    s.ExFatTexts = true;
    return s;
}

void CexFAT::CarveVolume()
{
    // No usable geometry: one sector per cluster and no table; the heap
    // follows the table, as a restore of this state places it.
    SectorsPerCluster = 1;
    FatLength = 1;
    FatOffset = 1;
    FatState = 2;
    HeapOffset = FatOffset + FatLength;
    CarvedSectors = ScanRangeSectors;
    FsCarving carving(CarvingBase(ScanRangeSectors), CarvingProgress::Of(this));
    carving.CarveSectors();
    UnreadableSectorCount += carving.UnreadableSectors();
}

void CexFAT::CarveFreeClusters()
{
    if (SectorsPerCluster == 0 || VolumeLength < uint64_t(FatLength) + FatOffset) return;
    CarvingSetup s = CarvingBase(VolumeLength);
    s.SectorsPerCluster = SectorsPerCluster;
    s.ClusterBase = 2;
    s.ClusterBaseSector = StartSector + HeapOffset;
    // Every valid cluster, 2 to ClusterCount + 1.
    s.FirstCluster = 2;
    s.ClusterLimit = uint64_t(ClusterCount) + 2;
    FreeClusterTest free = ClusterMap.empty()
                               ? FreeClusterTest::All()
                               : FreeClusterTest::BitMap(ClusterMap.data(), uint64_t(ClusterMap.size()) * 8, 2);
    // The walk listed these already: their clusters are free, their entry sets survive.
    free.Exclude(std::vector<uint64_t>(WalkFound.begin(), WalkFound.end()));
    // Entries the walk lost leave clusters in use that no listed item owns:
    // carved too, where the bitmap tells in use from free.
    // On a sound volume every cluster in use is owned, and nothing more is read.
    if (!ClusterMap.empty()) {
        if (WalkDamaged)
            qWarning("%s: directory entries were lost; carving the clusters in use that no entry owns",
                     qPrintable(DevicePath));
        free.CarveUnowned(OwnedRuns());
    }
    FsCarving carving(s, CarvingProgress::Of(this));
    carving.CarveFreeClusters(free);
    UnreadableSectorCount += carving.UnreadableSectors();
}

namespace {

// Whether a sector reads as the start of a directory cluster: every slot
// holds an entry type of a directory, and one at least an entry of a file
// (random file data passes with odds of about 1e-18).
bool LooksLikeDirectorySector(ByteView s)
{
    static constexpr uint8_t kTypes[] = {0x00, 0x01, 0x02, 0x03, 0x05, 0x20, 0x21, 0x22, 0x40, 0x41,
                                         0x81, 0x82, 0x83, 0x85, 0xA0, 0xA1, 0xA2, 0xC0, 0xC1};
    bool file = false;
    for (uint64_t p = 0; p + 32 <= s.size(); p += 32) {
        const uint8_t t = s.u8(p);
        if (std::find(std::begin(kTypes), std::end(kTypes), t) == std::end(kTypes)) return false;
        file = file || t == kExFatFileEntry || t == kExFatStreamEntry || t == kExFatNameEntry;
    }
    return file;
}

}  // namespace

namespace {

// Clusters [first, end) as merged runs, keyed by their first cluster.
using ClusterRuns = std::map<uint64_t, uint64_t>;

void AddRun(ClusterRuns& runs, uint64_t first, uint64_t end)
{
    if (first >= end) return;
    auto it = runs.upper_bound(first);
    if (it != runs.begin() && std::prev(it)->second >= first) {
        --it;
        first = it->first;
        end = std::max(end, it->second);
        it = runs.erase(it);
    }
    while (it != runs.end() && it->first <= end) {
        end = std::max(end, it->second);
        it = runs.erase(it);
    }
    runs[first] = end;
}

bool InRuns(const ClusterRuns& runs, uint64_t c)
{
    auto it = runs.upper_bound(c);
    if (it == runs.begin()) return false;
    return c < std::prev(it)->second;
}

// Whether a directory cluster holds its directory's end: an entry of type 0
// (never used; every entry after it is unused too).
bool HoldsDirectoryEnd(ByteView cluster)
{
    for (uint64_t p = 0; p + 32 <= cluster.size(); p += 32)
        if (cluster.u8(p) == 0) return true;
    return false;
}

}  // namespace

std::vector<uint32_t> CexFAT::DirectoryChain(uint32_t firstCluster, uint64_t length)
{
    std::vector<uint32_t> chain = FollowFatChain(firstCluster);
    const uint64_t cb = ClusterBytes();
    if (cb == 0 || chain.empty()) return chain;
    const uint64_t want = (length + cb - 1) / cb;
    if (uint64_t(chain.size()) >= want) return chain;
    // The table ends the chain before the length the stream entry gives: a
    // damaged table. The folder's other clusters follow its last one, past
    // the files written between them: each cluster in use whose first sector
    // reads as directory entries, within a bounded look-ahead.
    WalkDamaged = true;
    std::vector<uint8_t> data(static_cast<size_t>(cb));
    const ByteView view(data.data(), data.size());
    // The clusters of the entries in this folder's clusters (its files and
    // folders, taken as contiguous: the table cannot say): passed over.
    ClusterRuns own;
    auto noteEntries = [&](ClusterRuns& runs, std::unordered_set<uint32_t>* folders) {
        for (size_t p = 0; p + 32 <= view.size();) {
            ExFatEntrySet set;
            if (!ParseExFatEntrySet(view, p, set) || set.Deleted) {
                p += 32;
                continue;
            }
            if (IsValidCluster(set.FirstCluster)) {
                const uint64_t n = std::max<uint64_t>(1, (set.DataLength + cb - 1) / cb);
                AddRun(runs, set.FirstCluster, set.FirstCluster + std::min<uint64_t>(n, ClusterCount));
                if (folders && set.IsFolder()) folders->insert(set.FirstCluster);
            }
            p += size_t(set.EntryCount) * 32;
        }
    };
    for (const uint32_t c : chain)
        if (ReadClusterSectors(c, 0, data.data(), SectorsPerCluster)) noteEntries(own, nullptr);
    // Folders met in the look-ahead that are not this one's: their own
    // folders are not this one's either.
    std::unordered_set<uint32_t> foreign;
    ClusterRuns passed;
    uint64_t looked = 0;
    for (uint64_t c = uint64_t(chain.back()) + 1; chain.size() < want && IsValidCluster(c) && !Stopping(); ++c) {
        if (++looked > kDirectoryLookAhead) break;
        if (!ClusterMap.empty() && !IsClusterAllocated(uint32_t(c))) continue;
        if (InRuns(own, c)) continue;
        const bool other = ListedFolders.count(uint32_t(c)) || foreign.count(uint32_t(c));
        if (!other && InRuns(passed, c)) continue;
        if (!ReadClusterSectors(uint32_t(c), 0, data.data(), 1)) continue;
        if (!other && !LooksLikeDirectorySector(ByteView(data.data(), SectorSize))) continue;
        if (!ReadClusterSectors(uint32_t(c), 0, data.data(), SectorsPerCluster)) continue;
        if (other) {
            // Another listed folder's cluster. One that ends in it is passed
            // over, and so are its folders; one that goes on has clusters
            // nothing here can tell from this folder's: the run ends.
            if (!HoldsDirectoryEnd(view)) break;
            noteEntries(passed, &foreign);
            continue;
        }
        chain.push_back(uint32_t(c));
        noteEntries(own, nullptr);
        looked = 0;
    }
    return chain;
}

void CexFAT::NoteOwned(uint32_t firstCluster, uint64_t length, bool contiguous)
{
    if (!IsValidCluster(firstCluster) || Owned.size() >= (size_t(1) << 24)) return;
    Owned.push_back({firstCluster, length, contiguous});
}

std::vector<FreeRun> CexFAT::OwnedRuns() const
{
    std::vector<FreeRun> runs;
    const uint64_t cb = ClusterBytes();
    for (const OwnedData& o : Owned) {
        if (Stopping()) break;
        const uint64_t length = std::max<uint64_t>(o.Length, cb);
        // The clusters the walk reads or saves for the entry.
        const std::vector<uint32_t> chain =
            o.Length == 0 && !o.Contiguous ? FollowFatChain(o.First) : GetClusterChain(o.First, length, o.Contiguous);
        for (const uint32_t c : chain) {
            if (!runs.empty() && runs.back().First + runs.back().Count == c) ++runs.back().Count;
            else runs.push_back({c, 1});
        }
    }
    return runs;
}

// ---- Temporary files ----

void CexFAT::RemoveTempFiles()
{
    if (!FatTempPath.isEmpty()) QFile::remove(FatTempPath);
    if (!ClusterMapPath.isEmpty()) QFile::remove(ClusterMapPath);
    FatTempPath.clear();
    ClusterMapPath.clear();
}

namespace {
// Creates name afresh in the private temporary folder; empty when there is none.
QString OpenTempFile(const QString& folder, const QString& name, QFile& f)
{
    if (folder.isEmpty()) return {};
    const QString path = QDir(folder).filePath(name);
    QFile::remove(path);
    f.setFileName(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        qWarning("exFAT: temporary file %s cannot be created", qPrintable(path));
        return {};
    }
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
}
}  // namespace

void CexFAT::WriteFatTempFile()
{
    if (!FatTempPath.isEmpty()) QFile::remove(FatTempPath);
    FatTempPath.clear();
    QFile f;
    const QString path = OpenTempFile(TempPath, QStringLiteral("exFat"), f);
    if (path.isEmpty()) return;
    // Entry of cluster k at offset 4k, little-endian, as on the volume.
    std::vector<uint8_t> chunk;
    bool ok = true;
    for (size_t i = 0; i < Fat.size() && ok; i += 1u << 18) {
        const size_t n = std::min<size_t>(1u << 18, Fat.size() - i);
        chunk.resize(n * 4);
        for (size_t j = 0; j < n; ++j) {
            const uint32_t v = Fat[i + j];
            chunk[j * 4] = uint8_t(v);
            chunk[j * 4 + 1] = uint8_t(v >> 8);
            chunk[j * 4 + 2] = uint8_t(v >> 16);
            chunk[j * 4 + 3] = uint8_t(v >> 24);
        }
        ok = f.write(reinterpret_cast<const char*>(chunk.data()), qint64(chunk.size())) == qint64(chunk.size());
    }
    f.close();
    if (!ok) {
        QFile::remove(path);
        return;
    }
    FatTempPath = path;
}

void CexFAT::WriteClusterMapFile()
{
    if (!ClusterMapPath.isEmpty()) QFile::remove(ClusterMapPath);
    ClusterMapPath.clear();
    QFile f;
    const QString path = OpenTempFile(TempPath, QStringLiteral("ClusterMap"), f);
    if (path.isEmpty()) return;
    // Byte p tells cluster p: 1 in use, 0 free; clusters 0 and 1 do not exist.
    const uint64_t total = uint64_t(ClusterCount) + 2;
    std::vector<char> chunk;
    bool ok = true;
    for (uint64_t p = 0; p < total && ok; p += 1u << 20) {
        const uint64_t n = std::min<uint64_t>(1u << 20, total - p);
        chunk.assign(size_t(n), 0);
        for (uint64_t j = 0; j < n; ++j)
            if (p + j >= 2 && IsClusterAllocated(uint32_t(p + j))) chunk[size_t(j)] = 1;
        ok = f.write(chunk.data(), qint64(n)) == qint64(n);
    }
    f.close();
    if (!ok) {
        QFile::remove(path);
        return;
    }
    ClusterMapPath = path;
}

// ---- Sectors and clusters ----

uint64_t CexFAT::ClusterToSector(uint32_t cluster) const
{
    const uint64_t k = cluster >= 2 ? cluster - 2u : 0;
    return k * SectorsPerCluster + HeapOffset;
}

bool CexFAT::ReadClusterSectors(uint32_t cluster, uint16_t k, void* buffer, uint32_t count)
{
    if (!IsValidCluster(cluster) || k >= SectorsPerCluster) return false;
    return ReadSectors(ClusterToSector(cluster) + k, count, buffer);
}

// ---- Allocation table ----

void CexFAT::CheckFat()
{
    Fat.clear();
    FatState = 2;
    std::vector<uint8_t> first(SectorSize);
    if (!ReadSectors(FatOffset, 1, first.data())) return;
    const ByteView v(first.data(), first.size());
    if (v.u8(0) != 0xF8 || v.u8(1) != 0xFF || v.u8(2) != 0xFF) return;
    const uint64_t entries = uint64_t(ClusterCount) + 2;
    if (entries * 4 > kMaxFatBytes) return;  // too large to hold: walk without it

    emit ProcessInfo(QStringLiteral("Verify FAT"));
    const uint64_t tableSectors = (entries * 4 + SectorSize - 1) / SectorSize;
    emit SetMaxProgressValue(ulong(tableSectors));
    emit SetProgressValue(1);
    Fat.assign(size_t(entries), 0);
    const uint32_t chunkSectors = std::max<uint32_t>(1, (1u << 20) / SectorSize);
    std::vector<uint8_t> buf(size_t(chunkSectors) * SectorSize);
    for (uint64_t s = 0; s < tableSectors; s += chunkSectors) {
        const uint32_t n = uint32_t(std::min<uint64_t>(chunkSectors, tableSectors - s));
        // An unreadable piece of the table stays zero: its chains end there.
        if (!ReadSectors(FatOffset + s, n, buf.data())) continue;
        const ByteView chunk(buf.data(), size_t(n) * SectorSize);
        const uint64_t firstEntry = s * SectorSize / 4;
        for (uint64_t i = 0; i < uint64_t(n) * SectorSize / 4 && firstEntry + i < entries; ++i)
            Fat[size_t(firstEntry + i)] = chunk.le32(i * 4);
        for (uint32_t i = 0; i < n; ++i) emit StepProgressBar();
    }
    FatState = 0;
    WriteFatTempFile();
}

namespace {

// The loaded table as the chain walk reads it.
class ExFat : public FatAccess {
public:
    explicit ExFat(const CexFAT& r) : r_(r) {}
    bool InDataArea(uint64_t c) const override { return r_.IsValidCluster(c); }
    std::optional<uint64_t> Entry(uint32_t c) const override
    {
        if (r_.FatState == 2 || c >= r_.Fat.size()) return std::nullopt;
        return r_.Fat[c];
    }

private:
    const CexFAT& r_;
};

}  // namespace

std::vector<uint32_t> CexFAT::FollowFatChain(uint32_t firstCluster) const
{
    return ::FollowFatChain(ExFat(*this), firstCluster);
}

std::vector<uint32_t> CexFAT::ContiguousRun(uint32_t firstCluster, uint64_t size) const
{
    std::vector<uint32_t> run;
    const uint64_t cb = ClusterBytes();
    if (size == 0 || cb == 0 || !IsValidCluster(firstCluster)) return run;
    uint64_t n = size / cb + (size % cb ? 1 : 0);
    // Clamped to the end of the cluster heap.
    n = std::min<uint64_t>(n, uint64_t(ClusterCount) + 2 - firstCluster);
    run.reserve(size_t(n));
    for (uint64_t i = 0; i < n; ++i) run.push_back(uint32_t(firstCluster + i));
    return run;
}

std::vector<uint32_t> CexFAT::GetClusterChain(uint32_t firstCluster, uint64_t size, bool contiguous) const
{
    if (contiguous || FatState == 2) return ContiguousRun(firstCluster, size);
    std::vector<uint32_t> chain = FollowFatChain(firstCluster);
    // A chain shorter than the length its entry gives ends in a damaged
    // (zeroed, unreadable) piece of the table: the rest is taken to follow
    // its last cluster, as a deleted file's clusters are.
    const uint64_t cb = ClusterBytes();
    if (cb == 0 || chain.empty() || uint64_t(chain.size()) >= (size + cb - 1) / cb) return chain;
    const uint64_t want = (size + cb - 1) / cb;
    for (uint64_t c = uint64_t(chain.back()) + 1; chain.size() < want && IsValidCluster(c); ++c)
        chain.push_back(uint32_t(c));
    return chain;
}

// ---- Cluster map ----

void CexFAT::FindBitmapCluster()
{
    // The bitmap's own entry in the root gives its place; cluster 2 otherwise.
    BitmapCluster = 2;
    BitmapLength = 0;
    std::vector<uint8_t> buf(ClusterBytes());
    if (buf.empty() || !ReadClusterSectors(RootCluster, 0, buf.data(), SectorsPerCluster)) return;
    const ByteView dir(buf.data(), buf.size());
    for (uint64_t p = 0; p + 32 <= dir.size(); p += 32) {
        if (dir.u8(p) != kExFatBitmapEntry) continue;
        const uint32_t c = dir.le32(p + 20);
        if (IsValidCluster(c)) {
            BitmapCluster = c;
            BitmapLength = dir.le64(p + 24);
        }
        return;
    }
}

bool CexFAT::BuildClusterMap()
{
    ClusterMap.clear();
    UsedClusterCount = 0;
    const uint64_t need = (uint64_t(ClusterCount) + 7) / 8;
    if (need == 0 || need > kMaxBitmapBytes || ClusterBytes() == 0) return false;
    FindBitmapCluster();
    const uint64_t cb = ClusterBytes();
    const uint64_t clusters = (need + cb - 1) / cb;
    emit ProcessInfo(QStringLiteral("Searching Critical Information"));
    emit SetMaxProgressValue(ulong(clusters * SectorsPerCluster));
    emit SetProgressValue(2);

    std::vector<uint32_t> chain = FollowFatChain(BitmapCluster);
    if (chain.size() < clusters) chain = ContiguousRun(BitmapCluster, need);
    std::vector<uint8_t> map(size_t(clusters * cb), 0);
    uint64_t filled = 0;
    for (uint32_t c : chain) {
        if (filled >= need || Stopping()) break;
        // An unreadable piece stays zero (clusters taken as free).
        if (!ReadClusterSectors(c, 0, map.data() + filled, SectorsPerCluster)) ++UnreadableClusterCount;
        filled += cb;
        for (uint32_t i = 0; i < SectorsPerCluster; ++i) emit StepProgressBar();
    }
    map.resize(size_t(need));
    // Bits past the last cluster are not clusters.
    if (ClusterCount % 8) map.back() &= uint8_t((1u << (ClusterCount % 8)) - 1);
    ClusterMap.swap(map);
    uint64_t used = 0;
    for (uint8_t b : ClusterMap) used += unsigned(__builtin_popcount(b));
    UsedClusterCount = uint32_t(std::min<uint64_t>(used, ClusterCount));
    WriteClusterMapFile();
    return true;
}

bool CexFAT::IsClusterAllocated(uint32_t cluster) const
{
    if (!IsValidCluster(cluster)) return false;
    const uint64_t bit = cluster - 2u;
    if (bit / 8 >= ClusterMap.size()) return false;
    return (ClusterMap[size_t(bit / 8)] >> (bit % 8)) & 1;
}

// ---- Type test ----

int CexFAT::TerminatedNameLength(const char16_t* name)
{
    if (!name) return 0;
    for (int i = 0; i < 255; ++i)
        if (name[i] == 0) return i + 1;
    return 255;
}

bool CexFAT::IsWantedFileName(const HeaderRecord* headers, const char16_t* name)
{
    const int n = TerminatedNameLength(name);
    QString s = QString::fromUtf16(name, n);
    // The terminator that the length counts plays no part in the comparison.
    s.truncate(TypedName(s).size());
    const qsizetype dot = s.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return false;
    QString ext = s.mid(dot + 1);
    return IsWantedExtension(headers, ext);
}

bool CexFAT::IsWantedExtension(const HeaderRecord* headers, QString& extension)
{
    static const char* const kLabelFolds[][2] = {{"JPEG, JPG", "JPEG"},
                                                 {"MPEG, MPG", "MPEG"},
                                                 {"AIFF, AIF", "AIFF"},
                                                 {"MIDI, MID", "MIDI"},
                                                 {"TIFF, TIF", "TIFF"}};
    static const char* const kExtFolds[][2] = {
        {"JPG", "JPEG"}, {"MPG", "MPEG"}, {"AIF", "AIFF"}, {"MID", "MIDI"}, {"TIF", "TIFF"}};
    for (const HeaderRecord* r = headers; r; r = r->Next) {
        if (!r->IsEnabled) continue;
        // A label that fills its field without a NUL ends at the field's end.
        const char* end = static_cast<const char*>(std::memchr(r->TypeLabel, 0, sizeof r->TypeLabel));
        QByteArray label(r->TypeLabel, end ? int(end - r->TypeLabel) : int(sizeof r->TypeLabel));
        for (const auto& f : kLabelFolds)
            if (label == f[0]) {
                label = f[1];
                break;
            }
        const QString upperLabel = QString::fromLatin1(label).toUpper();
        extension = extension.toUpper();
        for (const auto& f : kExtFolds)
            if (extension == QLatin1String(f[0])) {
                extension = QLatin1String(f[1]);
                break;
            }
        // Compared as NUL-terminated texts: a kept terminator does not count.
        QByteArray a = extension.toLatin1(), b = upperLabel.toLatin1();
        a.truncate(qsizetype(std::strlen(a.constData())));
        b.truncate(qsizetype(std::strlen(b.constData())));
        if (a == b) return true;
    }
    return false;
}

// ---- Pending folders ----

void CexFAT::AddFileRecord(const FoundFileInfo& record, const char16_t* name)
{
    PendingRecords.AddFileRecord(record, name);
}

void CexFAT::PopFileRecord() { PendingRecords.PopFileRecord(); }

void CexFAT::AddPendingFolders()
{
    FoundItemStore* store = Store;
    for (; !PendingRecords.Empty(); PendingRecords.PopOldest()) {
        if (Stopping()) break;
        FileRecordNode& node = PendingRecords.Oldest();
        FoundFileInfo& r = node.Record;
        if (Totals().LostEntrySearch && r.ParentId != kExFatRootId && !AddedFolderIds.count(r.ParentId))
            AddMissingParents(r.ParentId);
        AddedFolderClusters.insert(uint32_t(r.Start));
        AddedFolderIds.insert(r.Id);
        Totals().FoundFolders += 1;
        if (store) store->AddFoundItem(r, node.Name, kReaderExFat, 1);
        emit StepProgressBar();
        emit SetStatusMsg();
        emit ProcessInfo(EntriesFoundText(Totals()));
    }
}

void CexFAT::RememberWalkedFolder(const FoundFileInfo& record, const char16_t* name)
{
    if (WalkedFolderRecords.size() >= kMaxQueuedFolders) return;
    FileRecordNode& node = WalkedFolderRecords[record.Id];
    node.Record = record;
    const int n = TerminatedNameLength(name);
    std::copy(name, name + std::min<int>(n, int(std::size(node.Name)) - 1), node.Name);
}

void CexFAT::AddMissingParents(int64_t parentId)
{
    // The walked folders between the lost folder and the nearest folder that
    // is in the results (or the root), innermost first.
    std::vector<FileRecordNode*> chain;
    int64_t id = parentId;
    while (id != kExFatRootId && !AddedFolderIds.count(id) && chain.size() < kMaxDepth) {
        const auto it = WalkedFolderRecords.find(id);
        if (it == WalkedFolderRecords.end()) break;
        chain.push_back(&it->second);
        id = it->second.Record.ParentId;
    }
    FoundItemStore* store = Store;
    if (id != kExFatRootId && !AddedFolderIds.count(id)) {
        // A parent that was never walked: a placeholder under the root, as the
        // FAT reader makes one.
        FoundFileInfo ph;
        ph.Attributes = kAttrFolder;
        ph.IsDeleted = 1;
        ph.Start = uint64_t(id);
        ph.Id = id;
        ph.ParentId = kExFatRootId;
        AddedFolderIds.insert(ph.Id);
        if (store) store->AddFoundItem(ph, QStringLiteral("Root ") + QString::number(id), kReaderExFat, 1);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        FileRecordNode& n = **it;
        if (AddedFolderIds.count(n.Record.Id)) continue;  // a chain that loops
        AddedFolderClusters.insert(uint32_t(n.Record.Start));
        AddedFolderIds.insert(n.Record.Id);
        Totals().FoundFolders += 1;
        if (store) store->AddFoundItem(n.Record, n.Name, kReaderExFat, 1);
    }
}

// ---- Directory walk ----

int64_t CexFAT::TakeId()
{
    if (NextId >= kReservedIdFirst && NextId < kReservedIdEnd) NextId = kReservedIdEnd;
    return NextId++;
}

void CexFAT::FillRecord(const ExFatEntrySet& set, int64_t id, int64_t parentId, bool deleted, FoundFileInfo& r) const
{
    r.Clear();
    r.Attributes = set.Attributes;
    r.Times[0] = set.ModifyTime;
    r.Times[1] = set.CreateTime;
    r.IsDeleted = deleted ? 1 : 0;
    r.ParentId = parentId;
    r.Id = id;
    r.ChainFlag = set.NoFatChain ? 0 : 1;
    r.Size = set.ValidDataLength;
    r.Start = set.FirstCluster;
}

std::vector<uint8_t> CexFAT::ReadDirectory(uint32_t firstCluster, bool noFatChain, uint64_t dataLength,
                                           bool firstClusterOnly)
{
    std::vector<uint8_t> dir;
    const uint64_t cb = ClusterBytes();
    if (!IsValidCluster(firstCluster) || cb == 0) return dir;
    std::vector<uint32_t> chain;
    const uint64_t length = std::min(std::max<uint64_t>(dataLength, cb), kMaxDirectoryBytes);
    if (noFatChain) chain = ContiguousRun(firstCluster, length);
    else if (firstClusterOnly) chain.push_back(firstCluster);
    else if (dataLength != 0) chain = DirectoryChain(firstCluster, length);
    else chain = FollowFatChain(firstCluster);
    const uint64_t maxClusters = kMaxDirectoryBytes / cb;
    if (chain.size() > maxClusters) chain.resize(size_t(maxClusters));
    for (uint32_t c : chain) {
        if (Stopping()) break;
        const size_t at = dir.size();
        dir.resize(at + size_t(cb), 0);
        // A cluster that cannot be read whole keeps the entries of its
        // readable sectors; the unreadable ones stay zero, which no entry set
        // is parsed from.
        if (!ReadClusterSectors(c, 0, dir.data() + at, SectorsPerCluster)) {
            if (!IsValidCluster(c) || !ReadSectorsAround(ClusterToSector(c), SectorsPerCluster, dir.data() + at, 0))
                std::fill(dir.begin() + std::ptrdiff_t(at), dir.end(), uint8_t(0));
            ++UnreadableClusterCount;
            WalkDamaged = true;
        }
        emit StepProgressBar();
    }
    return dir;
}

void CexFAT::ScanDirectories()
{
    if (!BuildClusterMap()) {
        ClusterMap.clear();
        UsedClusterCount = 0;
    }
    WalkedFolders.clear();
    WalkedFolders.insert(RootCluster);
    ListedFolders.clear();
    ListedFolders.insert(RootCluster);
    Owned.clear();
    WalkDamaged = false;
    NoteOwned(RootCluster, 0, false);
    const std::vector<uint8_t> root = ReadDirectory(RootCluster, false, 0, false);
    ScanDirectoryBuffer(ByteView(root.data(), root.size()), kExFatRootId, true, false, 0);
    if (!Stopping()) ScanLostFolders();
    WalkedFolderRecords = {};
    DeletedFolderQueue.clear();
    QueuedClusters.clear();
}

void CexFAT::WalkDirectory(bool noFatChain, int64_t folderId, uint32_t firstCluster, uint64_t dataLength,
                           bool deletedWalk, unsigned depth)
{
    if (depth >= kMaxDepth || !IsValidCluster(firstCluster)) return;
    // Each folder is walked once: a folder entry that leads back up ends here.
    if (!WalkedFolders.insert(firstCluster).second) return;
    const std::vector<uint8_t> dir = ReadDirectory(firstCluster, noFatChain, dataLength, deletedWalk);
    ScanDirectoryBuffer(ByteView(dir.data(), dir.size()), folderId, false, deletedWalk, depth);
}

void CexFAT::ScanDirectoryBuffer(ByteView dir, int64_t folderId, bool inRoot, bool deletedWalk, unsigned depth)
{
    // The folders of this directory are known before the first is walked:
    // one rebuilt past a damaged table does not take a sibling's cluster.
    if (!deletedWalk && ListedFolders.size() < kMaxListedFolders) {
        for (size_t q = 0; q + 32 <= dir.size();) {
            ExFatEntrySet set;
            if (!ParseExFatEntrySet(dir, q, set)) {
                q += 32;
                continue;
            }
            if (!set.Deleted && set.IsFolder() && IsValidCluster(set.FirstCluster))
                ListedFolders.insert(set.FirstCluster);
            q += size_t(set.EntryCount) * 32;
        }
    }
    size_t p = 0;
    bool endMet = false;
    while (p + 32 <= dir.size() && !Stopping()) {
        if (NextId >= kCarvedIdFirst) return;  // ids would run into the carved range
        const uint8_t t = dir.u8(p);
        if (t == kExFatBitmapEntry || t == kExFatUpcaseEntry) {
            // The bitmap's and the up-case table's clusters are the volume's own.
            if (inRoot) NoteOwned(dir.le32(p + 20), dir.le64(p + 24), false);
            p += 32;
            continue;
        }
        if (t == kExFatLabelEntry) {
            p += 32;
            continue;
        }
        if (t == 0) endMet = true;
        if (t == kExFatFileEntry || t == kExFatDeletedFileEntry) {
            ExFatEntrySet set;
            if (ParseExFatEntrySet(dir, p, set)) {
                // A sound set after an end mark: the entries before it were lost.
                if (endMet) WalkDamaged = true;
                if (!set.Deleted && !deletedWalk) NoteOwned(set.FirstCluster, set.DataLength, set.NoFatChain);
                HandleEntrySet(set, TakeId(), inRoot ? kExFatRootId : folderId, deletedWalk, depth);
                p += set.EntryCount * 32;
                continue;
            }
        }
        p += 16;
    }
}

void CexFAT::QueueFolder(const ExFatEntrySet& set, int64_t id, int64_t parentId)
{
    const uint32_t c = set.FirstCluster;
    if (!IsValidCluster(c) || AddedFolderClusters.count(c) || WalkedFolders.count(c) || QueuedClusters.count(c)) return;
    if (DeletedFolderQueue.size() >= kMaxQueuedFolders) return;
    QueuedClusters.insert(c);
    DeletedFolderQueue.push_back({c, parentId, set, id});
}

void CexFAT::HandleEntrySet(const ExFatEntrySet& set, int64_t id, int64_t parentId, bool deletedWalk, unsigned depth)
{
    const bool deleted = set.Deleted || deletedWalk;
    FoundFileInfo record;
    FillRecord(set, id, parentId, deleted, record);
    if (set.IsFolder()) {
        if (deleted) {
            QueueFolder(set, id, parentId);
            return;
        }
        if (AddedFolderClusters.count(set.FirstCluster)) return;
        if (QueuedClusters.erase(set.FirstCluster)) {
            const uint32_t c = set.FirstCluster;
            std::erase_if(DeletedFolderQueue, [c](const QueuedFolderNode& n) { return n.FirstCluster == c; });
        }
        const size_t pendingBefore = PendingRecords.Size();
        AddFileRecord(record, set.Name);
        RememberWalkedFolder(record, set.Name);
        WalkDirectory(set.NoFatChain, id, set.FirstCluster, set.DataLength, false, depth + 1);
        // The folder's record is gone already when a file below it was found.
        PendingRecords.Truncate(pendingBefore);
        return;
    }
    if (!IsWantedFileName(Scan.Headers, set.Name)) return;
    ReportFile(record, set.Name);
}

void CexFAT::ReportFile(FoundFileInfo& record, const char16_t* name)
{
    FoundItemStore* store = Store;
    if (!RootMade) {
        RootMade = true;
        emit SetMaxProgressValue(100000);
        emit SetProgressValue(1);
        Totals().Entries += 1;
        Totals().FoundFolders += 1;
        if (store) store->CreateRootItem(kReaderExFat);
    }
    if (!PendingRecords.Empty()) AddPendingFolders();
    if (record.IsDeleted && WalkFound.size() < (size_t(1) << 24)) WalkFound.push_back(uint32_t(record.Start));
    Totals().Entries += 1;
    Totals().FoundFiles += 1;
    Totals().FoundBytes += record.Size;
    if (store) store->AddFoundItem(record, name, kReaderExFat, 1);
    emit SetStatusMsg();
    emit ProcessInfo(EntriesFoundText(Totals()));
}

void CexFAT::ScanLostFolders()
{
    Totals().LostEntrySearch = true;
    // Walking a lost folder can queue the folders inside it; they are visited in turn.
    while (!DeletedFolderQueue.empty() && !Stopping()) {
        QueuedFolderNode node = DeletedFolderQueue.front();
        DeletedFolderQueue.pop_front();
        QueuedClusters.erase(node.FirstCluster);
        if (AddedFolderClusters.count(node.FirstCluster) || WalkedFolders.count(node.FirstCluster)) continue;
        FoundFileInfo record;
        FillRecord(node.Set, node.Id, node.ParentId, true, record);
        const size_t pendingBefore = PendingRecords.Size();
        AddFileRecord(record, node.Set.Name);
        RememberWalkedFolder(record, node.Set.Name);
        WalkDirectory(node.Set.NoFatChain, node.Id, node.FirstCluster, node.Set.DataLength, true, 1);
        PendingRecords.Truncate(pendingBefore);
    }
    Totals().LostEntrySearch = false;
}
