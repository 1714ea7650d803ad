#include "fs/fat/CDosPartition.h"

#include "fs/common/FsCarving.h"
#include "fs/common/TypeFilter.h"
#include "carving/RawFileSys.h"
#include "fs/fat/FatChain.h"

#include <QDebug>
#include <algorithm>
#include <unordered_set>
#include <utility>

CDosPartition::CDosPartition(QObject* parent) : FsReader(parent) {}

void CDosPartition::Initialize(uint64_t startSector, uint64_t endSector, DriveRecord* drive, const QString& devicePath)
{
    Cleanup();
    FsReader::Initialize(startSector, endSector, drive, devicePath);
    NextId = 2;
}

void CDosPartition::Reset()
{
    FsReader::Reset();
    static_cast<FatScanState&>(*this) = FatScanState();
    DataSectorCount = DataStart = 0;
    NextId = 2;
    Totals().Reset();
}

void CDosPartition::Cleanup()
{
    {
        std::lock_guard<std::mutex> lock(statusMutex_);
        ClusterStatusMap = {};
    }
    queue_.clear();
    queuedClusters_.clear();
    added_.clear();
    addedClusters_.clear();
    addedIds_.clear();
    walked_.clear();
    walkFound_ = {};
    folderRecords_.clear();
    owned_ = {};
    ownedWide_ = {};
    damaged_ = false;
    Reset();
}

void CDosPartition::RestoreState(const VolumePlace& volume, const SourceHandle& source, FatScanState s)
{
    InitializeAt(volume, source);
    FatBootInfo info = s;
    if (s.BootDamaged) {
        info = SectorGeometry(info);
    } else {
        // What the file does not keep comes from the boot sector the scan took.
        FatBootInfo boot;
        bool read = false;
        ReadBootInfo(boot, read);
        info.RootCluster = read ? boot.RootCluster : 0;
        info.NumberOfFats = read && boot.NumberOfFats ? boot.NumberOfFats : 2;
        info.BytesPerSector = SectorSize;
    }
    static_cast<FatScanState&>(*this) = std::move(s);
    ApplyBootInfo(info);
    AbsoluteSectors = BootDamaged != 0;
    // A deleted file's clusters skip those in use, as in the scan.
    if (!BootDamaged) BuildClusterStatusMap();
}

bool CDosPartition::ReadBootInfo(FatBootInfo& info, bool& read)
{
    std::vector<uint8_t> sector(SectorSize, 0);
    read = false;
    // The boot sector, then its backup six sectors on.
    for (uint64_t at : {uint64_t(0), uint64_t(6)}) {
        if (!ReadSectors(at, 1, sector.data())) continue;
        read = true;
        info = FatBootInfo();
        const ByteView b(sector.data(), sector.size());
        ParseFatBootSector(b, SectorSize, info);
        // A volume cut short (an image that stops early) is judged by the
        // sectors its boot sector counts, and read as far as the source goes.
        const uint64_t claimed = ClaimedSectors(b);
        if (!FatBootAccepted(info, SectorCount) && !(claimed > SectorCount && FatBootAccepted(info, claimed))) continue;
        if (!FatTablesFit(info, claimed ? claimed : SectorCount) || !CopiesStandWhereSaid(info)) {
            bootTablesMisplaced_ = true;
            continue;
        }
        bootClaimedSectors_ = claimed;
        return true;
    }
    return false;
}

bool CDosPartition::CopiesStandWhereSaid(const FatBootInfo& info)
{
    // Volumes carry one table or two; a count above that is taken only when
    // each further copy begins with a table's media bytes where the count
    // puts it. A damaged count moves the root and the data area onto the
    // tables and the root that lie there.
    if (info.NumberOfFats <= 2) return true;
    std::vector<uint8_t> s(SectorSize);
    for (uint64_t k = 2; k < info.NumberOfFats; ++k) {
        const uint64_t at = info.ReservedSectors + k * info.FatSectors;
        if (!ReadSectors(at, 1, s.data()) || !FatMediaTest(ByteView(s.data(), s.size()))) return false;
    }
    return true;
}

uint64_t CDosPartition::ClaimedSectors(ByteView boot) const
{
    const uint64_t total = boot.le16(19) ? boot.le16(19) : boot.le32(32);
    const uint32_t unit = boot.le16(11);
    if (unit == 0 || SectorSize == 0) return 0;
    return total * unit / SectorSize;
}

void CDosPartition::NotePastSource(uint64_t claimed)
{
    qWarning("%s: the FAT volume at sector %llu runs past the end of the source: it takes %llu bytes, the source "
             "holds %llu; what lies past the end is lost",
             qPrintable(DevicePath), static_cast<unsigned long long>(StartSector),
             static_cast<unsigned long long>(claimed * SectorSize),
             static_cast<unsigned long long>(SectorCount * SectorSize));
    VolumePastSource = RunsPastSource = true;
    // Counted as a failed read: the scan could not read the volume whole.
    ++UnreadableCount;
}

FatBootInfo CDosPartition::SectorGeometry(FatBootInfo b) const
{
    b.SectorsPerCluster = 1;
    b.FatSectors = 1;
    b.RootDirSectors = 1;
    b.ReservedSectors = 0;
    b.NumberOfFats = 0;
    b.RootCluster = 0;
    b.BytesPerSector = SectorSize;
    return b;
}

void CDosPartition::BuildClusterStatusMap()
{
    // Made aside and swapped in: a copy may be reading the old map.
    std::vector<uint8_t> map;
    uint64_t count = 0;
    const uint64_t dataClusters = DataClusters();
    if (FatState != 2 && !FatBuffer.empty()) {
        count = std::min<uint64_t>(uint64_t(FatEntriesPerSector(FatType, SectorSize)) * FatSectors, dataClusters + 2);
        map.assign(count + 1, 0);
        const ByteView table(FatBuffer.data(), FatBuffer.size());
        const uint32_t bad = FatBadCluster(FatType);
        for (uint64_t n = 2; n < count && !Stopping(); ++n) {
            const uint32_t v = FatEntry(table, FatType, n);
            if (v != 0 && v != bad) map[n] = 1;
        }
    } else {
        count = dataClusters + 2;
        map.assign(dataClusters + 3, 1);
    }
    std::lock_guard<std::mutex> lock(statusMutex_);
    ClusterCount = count;
    ClusterStatusMap.swap(map);
}

void CDosPartition::ApplyBootInfo(const FatBootInfo& b)
{
    static_cast<FatBootInfo&>(*this) = b;
    DataStart = FatDataStart(b);
    DataSectorCount = SectorCount > DataStart ? SectorCount - DataStart : 0;
}

uint64_t CDosPartition::DataClusters() const { return SectorsPerCluster ? DataSectorCount / SectorsPerCluster : 0; }

uint64_t CDosPartition::ClusterToSector(uint64_t cluster) const
{
    return (cluster < 2 ? 0 : (cluster - 2) * SectorsPerCluster) + DataStart;
}

bool CDosPartition::ReadClusterSectors(uint64_t cluster, uint32_t k, uint32_t count, void* buffer)
{
    if (cluster < 2 || cluster - 2 >= DataClusters()) return false;
    return ReadSectors(ClusterToSector(cluster) + k, count, buffer);
}

void CDosPartition::ScanVolume()
{
    // A volume copied from a disk of other sectors is read in its own.
    TakeBootSectorUnit([](ByteView b) -> uint64_t { return b.le16(11); },
                       [](ByteView b, uint64_t count) {
                           FatBootInfo probe;
                           return ParseFatBootSector(b, b.le16(11), probe) && FatBootAccepted(probe, count);
                       });
    FatBootInfo info;
    bool read = false;
    VolumePastSource = false;
    CarvedSectors = 0;
    bootClaimedSectors_ = 0;
    bootTablesMisplaced_ = false;
    const bool accepted = ReadBootInfo(info, read);
    if (read) ApplyBootInfo(info);
    if (accepted && bootClaimedSectors_ > SectorCount) NotePastSource(bootClaimedSectors_);
    if (!accepted) {
        BootDamaged = 1;
        qWarning("%s: no usable FAT boot sector at %llu%s; carving the volume's %llu sectors", qPrintable(DevicePath),
                 static_cast<unsigned long long>(StartSector),
                 bootTablesMisplaced_ ? " (its tables and data area cannot lie where it puts them)" : "",
                 static_cast<unsigned long long>(SectorCount));
        CarveVolume();
        return;
    }
    SelectFatCopy();
    if (Stopping()) return;
    walkFound_.clear();
    ScanDirectories();
    if (Stopping()) return;
    CarveFreeClusters();
}

// ---- Carving of free space ----

CarvingSetup CDosPartition::CarvingBase() const
{
    CarvingSetup s = ReaderCarvingSetup(*this);
    s.ReaderCode = kReaderFat;
    s.RootId = kFatRootId;
    return s;
}

void CDosPartition::CarveVolume()
{
    // No usable geometry: one sector per cluster, no table, absolute sectors.
    ApplyBootInfo(SectorGeometry(*this));
    FatState = 2;
    AbsoluteSectors = true;
    FsCarving carving(CarvingBase(), CarvingProgress::Of(this));
    CarvedSectors = SectorCount;
    carving.CarveSectors();
    UnreadableCount += carving.UnreadableSectors();
}

void CDosPartition::CarveFreeClusters()
{
    if (SectorsPerCluster == 0 || SectorCount < DataStart) return;
    CarvingSetup s = CarvingBase();
    s.SectorsPerCluster = SectorsPerCluster;
    s.ClusterBase = 2;
    s.ClusterBaseSector = StartSector + DataStart;
    s.FirstCluster = 2;
    s.ClusterLimit = DataClusters() + 2;
    FreeClusterTest free = FreeClusterTest::ByteMap(ClusterStatusMap.data(), ClusterStatusMap.size());
    // The walk listed these already (their clusters are free, their entries
    // survive). Handed over, not copied: a million deleted files make 8 MB.
    free.Exclude(std::exchange(walkFound_, {}));
    // Entries the walk lost (a directory cluster unreadable, a zeroed
    // start) leave clusters in use that no listed item owns: carved too. On
    // a sound volume every cluster in use is owned, and nothing more is
    // read. Only a trusted table tells in use from owned.
    if (FatState != 2) {
        if (damaged_)
            qWarning("%s: directory entries were lost; carving the clusters in use that no entry owns",
                     qPrintable(DevicePath));
        free.CarveUnowned(OwnedRuns());
    }
    // The runs hold what the entries told; the carving needs its memory more.
    owned_ = {};
    ownedWide_ = {};
    FsCarving carving(s, CarvingProgress::Of(this));
    carving.CarveFreeClusters(free);
    UnreadableCount += carving.UnreadableSectors();
}

// ---- Allocation tables ----

uint32_t CDosPartition::LoadedFatSectors() const
{
    // Only the entries of clusters that exist: a table field claiming more
    // cannot make the reader allocate or read beyond the volume's need.
    const uint64_t entries = DataClusters() + 2;
    const uint64_t bytes = FatEntryOffset(FatType, entries) + 4;
    const uint64_t need = (bytes + SectorSize - 1) / SectorSize;
    return static_cast<uint32_t>(std::min<uint64_t>(FatSectors, need));
}

bool CDosPartition::CompareFatCopies(uint32_t& firstDiffering)
{
    emit ProcessInfo(tr("Comparing FAT copies"));
    const uint32_t total = LoadedFatSectors();
    const uint32_t chunk = 64;
    emit SetMaxProgressValue(total / chunk + 1);
    emit SetProgressValue(1);
    // The first copy is read straight into the table: when the copies match,
    // that is the table, and it need not be read a second time.
    FatBuffer.assign(size_t(total) * SectorSize, 0);
    std::vector<uint8_t> b(size_t(chunk) * SectorSize);
    for (uint32_t s = 0; s < total; s += chunk) {
        const uint32_t n = std::min(chunk, total - s);
        const size_t bytes = size_t(n) * SectorSize;
        uint8_t* a = FatBuffer.data() + size_t(s) * SectorSize;
        // An unreadable chunk compares as zeros.
        if (!ReadSectors(CopySector(0) + s, n, a)) std::fill_n(a, bytes, 0);
        if (!ReadSectors(CopySector(1) + s, n, b.data())) std::fill_n(b.begin(), bytes, 0);
        emit StepProgressBar();
        for (uint32_t i = 0; i < n; ++i)
            if (!std::equal(a + size_t(i) * SectorSize, a + size_t(i + 1) * SectorSize,
                            b.begin() + size_t(i) * SectorSize)) {
                firstDiffering = s + i;
                FatBuffer = {};
                return false;
            }
    }
    return true;
}

uint32_t CDosPartition::VerifyFatCopy(uint32_t fromSector, int copyIndex)
{
    emit ProcessInfo(tr("Verifying FAT ") + QString::number(copyIndex + 1));
    const uint32_t total = LoadedFatSectors();
    emit SetMaxProgressValue(total);
    emit SetProgressValue(1);
    if (total == 0 || Stopping()) return 0;
    // The copy is read whole so that a FAT12 entry across two sectors keeps its value.
    std::vector<uint8_t> table(size_t(total) * SectorSize, 0);
    uint32_t count = 0;
    for (uint32_t s = fromSector; s < total && !Stopping(); ++s) {
        if (!ReadSectors(CopySector(copyIndex) + s, 1, table.data() + size_t(s) * SectorSize)) ++count;
        emit StepProgressBar();
    }
    const ByteView t(table.data(), table.size());
    const uint64_t eoc = FatEndOfChain(FatType), highest = DataClusters() + 2;
    const uint64_t firstByte = uint64_t(fromSector) * SectorSize;
    for (uint64_t n = 0;; ++n) {
        const uint64_t off = FatEntryOffset(FatType, n);
        if (off >= table.size()) break;
        if (off < firstByte) continue;
        const uint64_t v = FatEntry(t, FatType, n);
        if (v < eoc && v > highest) ++count;
    }
    return count;
}

void CDosPartition::UseFatCopy(uint8_t state)
{
    FatState = state;
    LoadFat();
}

bool CDosPartition::LoadFat()
{
    FatBuffer = {};
    if (FatState == 2) return false;
    emit ProcessInfo(tr("Loading FAT"));
    const uint32_t total = LoadedFatSectors();
    FatBuffer.assign(size_t(total) * SectorSize, 0);
    const int source = FatState == 0 ? 0 : 1;
    const bool haveFallback = NumberOfFats >= 2;
    const int fallback = 1 - source;
    emit SetMaxProgressValue(total);
    emit SetProgressValue(1);
    std::vector<uint8_t> other(SectorSize);
    for (uint32_t i = 0; i < total && !Stopping(); ++i) {
        uint8_t* dst = FatBuffer.data() + size_t(i) * SectorSize;
        bool ok = ReadSectors(CopySector(source) + i, 1, dst);
        if (!ok) std::fill_n(dst, SectorSize, 0);
        bool replace = !ok;
        if (ok && FatType != kFat12) {
            // A sector whose entries are all alike looks cleared; the other copy may still hold it.
            const ByteView v(dst, std::min<uint32_t>(512, SectorSize));
            const unsigned w = FatType == kFat32 ? 4 : 2;
            const uint64_t first = v.le(0, w);
            bool uniform = true;
            for (uint64_t off = w; off + w <= v.size() && uniform; off += w) uniform = v.le(off, w) == first;
            replace = uniform;
        }
        if (replace && haveFallback && ReadSectors(CopySector(fallback) + i, 1, other.data()))
            std::copy(other.begin(), other.end(), dst);
        emit StepProgressBar();
    }
    return true;
}

void CDosPartition::SelectFatCopy()
{
    std::vector<uint8_t> s(SectorSize);
    const bool pass1 = ReadSectors(CopySector(0), 1, s.data()) && FatMediaTest(ByteView(s.data(), s.size()));
    // With one table (byte 16 says 1) there is no second copy to consult.
    const bool pass2 =
        NumberOfFats >= 2 && ReadSectors(CopySector(1), 1, s.data()) && FatMediaTest(ByteView(s.data(), s.size()));
    if (pass1 && pass2) {
        uint32_t d = 0;
        if (CompareFatCopies(d)) {
            // The comparison left the first copy in the table.
            FatState = 0;
            return;
        }
        const uint32_t e1 = VerifyFatCopy(d, 0);
        const uint32_t e2 = VerifyFatCopy(d, 1);
        UseFatCopy(e2 < e1 ? 1 : 0);
    } else if (pass1) {
        UseFatCopy(0);
    } else if (pass2) {
        UseFatCopy(1);
    } else {
        UseFatCopy(2);
    }
}

// ---- Chains and the status map ----

namespace {

// The loaded table copy as the chain walk reads it.
class DosFat : public FatAccess {
public:
    explicit DosFat(const CDosPartition& r) : r_(r), eoc_(FatEndOfChain(r.FatType)) {}
    bool InDataArea(uint64_t c) const override { return c >= 2 && c < eoc_ && c < r_.ClusterCount; }
    std::optional<uint64_t> Entry(uint32_t c) const override
    {
        if (r_.FatState == 2 || FatEntryOffset(r_.FatType, c) >= r_.FatBuffer.size()) return std::nullopt;
        const uint32_t e = FatEntry(ByteView(r_.FatBuffer.data(), r_.FatBuffer.size()), r_.FatType, c);
        return r_.FatType == kFat32 ? e & 0x0FFFFFFF : e;
    }

private:
    const CDosPartition& r_;
    const uint64_t eoc_;
};

}  // namespace

std::vector<uint32_t> CDosPartition::FollowFatChain(uint32_t firstCluster) const
{
    return ::FollowFatChain(DosFat(*this), firstCluster);
}

uint64_t CDosPartition::ChainLengthUpTo(uint32_t firstCluster, uint64_t limit) const
{
    const DosFat fat(*this);
    if (!fat.InDataArea(firstCluster)) return 0;
    uint64_t n = 1;
    // A looped table stops at the limit, which callers keep small.
    for (uint32_t k = firstCluster; n < limit; ++n) {
        const std::optional<uint64_t> next = fat.Entry(k);
        if (!next || !fat.InDataArea(*next)) break;
        k = uint32_t(*next);
    }
    return n;
}

void CDosPartition::SizeFromChain(FoundFileInfo& r, const char16_t* name)
{
    const uint64_t cb = ClusterBytes();
    if (FatState == 2 || cb == 0 || r.Start < 2 || r.Start > UINT32_MAX) return;
    const uint64_t need = (r.Size + cb - 1) / cb;
    if (ChainLengthUpTo(uint32_t(r.Start), need + 1) <= need) return;
    // The chain runs past what the size field needs: the field was damaged
    // (a write cut short, a flipped bit) while the chain and the data stand.
    // The file's own format sizes it where its clusters follow each other;
    // otherwise it keeps the whole chain.
    const std::vector<uint32_t> chain = FollowFatChain(uint32_t(r.Start));
    const uint64_t chainBytes = std::min<uint64_t>(uint64_t(chain.size()) * cb, UINT32_MAX);
    bool contiguous = true;
    for (size_t i = 1; i < chain.size() && contiguous; ++i) contiguous = chain[i] == chain[i - 1] + 1;
    uint64_t size = chainBytes;
    bool byFormat = false;
    std::vector<uint8_t> first(SectorSize);
    if (contiguous && ReadClusterSectors(r.Start, 0, 1, first.data())) {
        RawFileSys engine;
        engine.SectorSize = SectorSize;
        engine.Src = Handle();
        engine.Headers = Scan.Headers;
        engine.Stop = Scan.Stop;
        FoundFileInfo sized;
        uint8_t exact = 0;
        const uint64_t sector = StartSector + ClusterToSector(r.Start);
        if (engine.MatchHeaderAndParse(first.data(), SectorSize, sized, DevicePath, sector, &exact, 0) && exact &&
            sized.Size > 0 && sized.Size <= chainBytes) {
            size = sized.Size;
            byFormat = true;
        }
    }
    qWarning("%s: %s: its entry gives %llu bytes, its cluster chain holds %llu; %s %llu bytes", qPrintable(DevicePath),
             qPrintable(QString::fromUtf16(name, qsizetype(TerminatedNameLength(name)))),
             static_cast<unsigned long long>(r.Size), static_cast<unsigned long long>(chainBytes),
             byFormat ? "sized by its format at" : "kept whole at", static_cast<unsigned long long>(size));
    r.Size = size;
}

std::vector<uint32_t> CDosPartition::GetClusterChain(uint32_t firstCluster, int64_t size, bool contiguous) const
{
    if (!contiguous && FatState != 2) return FollowFatChain(firstCluster);
    std::vector<uint32_t> run;
    if (size <= 0 || SectorsPerCluster == 0) return run;
    const uint64_t clusterBytes = uint64_t(SectorsPerCluster) * SectorSize;
    const uint64_t n = (uint64_t(size) + clusterBytes - 1) / clusterBytes;
    uint64_t a = firstCluster;
    // The walk marks found clusters in the map while preview and saving
    // plan through it; the run is short work in memory.
    std::lock_guard<std::mutex> lock(statusMutex_);
    while (run.size() < n) {
        if (a < 2 || a >= ClusterCount) break;
        run.push_back(uint32_t(a));
        if (ClusterStatusMap.empty()) {
            ++a;
            continue;
        }
        ++a;
        while (a < ClusterStatusMap.size() && ClusterStatusMap[a] != 0) ++a;
        if (a >= ClusterStatusMap.size()) break;
    }
    return run;
}

void CDosPartition::PrepareClusterStatusMap()
{
    if (FatState != 2 && !FatBuffer.empty()) {
        emit ProcessInfo(tr("Searching critical information..."));
        emit SetMaxProgressValue(FatSectors);
        emit SetProgressValue(1);
    }
    BuildClusterStatusMap();
    emit ProcessInfo(QStringLiteral("0 ") + tr("Entries Found"));
}

void CDosPartition::NoteOwned(uint64_t firstCluster, uint64_t size, bool folder)
{
    if (firstCluster < 2 || owned_.size() + ownedWide_.size() >= (size_t(1) << 24)) return;
    if (folder) size = 0;
    if (firstCluster <= UINT32_MAX && size <= UINT32_MAX) owned_.push_back({uint32_t(firstCluster), uint32_t(size)});
    else ownedWide_.emplace_back(firstCluster, size);
}

bool CDosPartition::ClusterInUse(uint64_t cluster) const
{
    std::lock_guard<std::mutex> lock(statusMutex_);
    return cluster < ClusterStatusMap.size() && ClusterStatusMap[cluster] != 0;
}

std::vector<FreeRun> CDosPartition::OwnedRuns() const
{
    std::vector<FreeRun> runs;
    const uint64_t cb = ClusterBytes();
    // Without a table, the clusters its size needs from the first (one for a folder).
    auto bySize = [&](uint64_t first, uint64_t size) {
        const uint64_t n = size == 0 || cb == 0 ? 1 : (size + cb - 1) / cb;
        runs.push_back({first, n});
    };
    // The chain as runs: a file's clusters mostly follow each other.
    auto byChain = [&](uint32_t first) {
        for (const uint32_t c : FollowFatChain(first)) {
            if (!runs.empty() && runs.back().First + runs.back().Count == c) ++runs.back().Count;
            else runs.push_back({c, 1});
        }
    };
    for (const OwnedEntry& e : owned_) {
        if (Stopping()) break;
        if (FatState == 2) bySize(e.First, e.Size);
        else byChain(e.First);
    }
    for (const auto& [first, size] : ownedWide_) {
        if (Stopping()) break;
        if (FatState == 2 || first > UINT32_MAX) bySize(first, size);
        else byChain(uint32_t(first));
    }
    return runs;
}

void CDosPartition::MarkClusterFound(uint64_t cluster)
{
    // Kept apart from the map too: the map leaves cluster 2 alone, and a
    // deleted file there must not be carved a second time.
    if (walkFound_.size() < (size_t(1) << 24)) walkFound_.push_back(cluster);
    std::lock_guard<std::mutex> lock(statusMutex_);
    if (ClusterStatusMap.empty() || cluster == 2 || cluster > ClusterCount || cluster >= ClusterStatusMap.size())
        return;
    ClusterStatusMap[cluster] = 2;
}
