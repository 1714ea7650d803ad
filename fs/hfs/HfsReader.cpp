#include "fs/hfs/HfsReader.h"

#include "carving/CarveSink.h"
#include "carving/CarvedIds.h"
#include "carving/RawFileSys.h"
#include "platform/Source.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <algorithm>
#include <array>
#include <cstring>
#include <tuple>
#include <utility>

namespace {

constexpr uint32_t kFolderFileLimit = 2499;  // files after the first in one type folder
// HFS: the alternate master directory block and a reserved sector end the volume.
constexpr uint64_t kHfsTailSectors = 2;
// The node-size estimate reads at most this many catalog sectors (4 GiB).
constexpr uint64_t kMaxEstimateSectors = uint64_t(1) << 23;
constexpr uint64_t kEstimateChunkSectors = 128;

// Sectors the source holds from sector start on; 0 when it cannot be opened.
uint64_t SourceSectorsFrom(const Source* src, uint64_t start)
{
    if (!src) return 0;
    const uint64_t sectors = src->Size() / kHfsSector;
    return sectors > start ? sectors - start : 0;
}

// The source seen only up to a byte limit, as if it ended there: the
// format parsers size a carved file by reading on from its first block, and
// must not take in the sectors of whatever follows the volume.
class VolumeWindow final : public Source {
public:
    VolumeWindow(std::shared_ptr<Source> inner, uint64_t end) : inner_(std::move(inner)), end_(end) {}
    int64_t ReadAt(uint64_t off, void* buf, size_t len) override
    {
        if (off >= end_) {
            std::memset(buf, 0, len);
            return 0;
        }
        const size_t inside = size_t(std::min<uint64_t>(len, end_ - off));
        const int64_t got = inner_->ReadAt(off, buf, inside);
        if (inside < len) std::memset(static_cast<uint8_t*>(buf) + inside, 0, len - inside);
        return got;
    }
    uint64_t Size() const override { return std::min(end_, inner_->Size()); }

private:
    std::shared_ptr<Source> inner_;
    uint64_t end_;
};

// 512-byte sectors in one sector of the record's disk: the record counts its
// start and length in the disk's own sectors (4,096 bytes on a 4Kn disk),
// taken from the record or else from the source itself.
uint64_t HfsSectorsPerDiskSector(const DriveRecord& d, const Source* src)
{
    uint32_t ss = d.SectorSize;
    if (!ss) ss = src ? src->LogicalSectorSize() : kHfsSector;
    return ss >= kHfsSector && ss % kHfsSector == 0 ? ss / kHfsSector : 1;
}

// The volume's first and count of 512-byte sectors; a count of 0 in the
// record takes what the source holds, and no count reaches past it.
std::pair<uint64_t, uint64_t> HfsVolumeSectors(const DriveRecord& d, const Source* src)
{
    const uint64_t per = HfsSectorsPerDiskSector(d, src);
    if (d.StartSector > UINT64_MAX / per || d.SectorCount > UINT64_MAX / per) return {0, 0};
    const uint64_t start = d.StartSector * per;
    const uint64_t held = SourceSectorsFrom(src, start);
    return {start, d.SectorCount ? std::min(d.SectorCount * per, held) : held};
}

}  // namespace

HfsReader::HfsReader(QObject* parent) : FsReader(parent) {}
HfsReader::~HfsReader() = default;

void HfsReader::Initialize(uint64_t startSector, uint64_t endSector, DriveRecord* drive, const QString& devicePath)
{
    if (!drive) {
        drive_ = {};
        drive_.SetDevicePath(devicePath);
        drive_.StartSector = startSector;
        drive_.SectorCount = endSector > startSector ? endSector - startSector : 0;
    } else if (drive != &drive_) {
        drive_ = *drive;
    }
    FsReader::Initialize(startSector, endSector, &drive_, devicePath);
    std::tie(StartSector, SectorCount) = HfsVolumeSectors(drive_, Handle().get());
    SectorSize = kHfsSector;
    Scan.SectorSize = kHfsSector;
}

void HfsReader::Reset()
{
    FsReader::Reset();
    carver_.reset();
    unreadableBlocks_ = 0;
    SourceStopped = {};
}

int64_t HfsReader::ReadAt(uint64_t sector, void* buffer, uint64_t bytes) const
{
    if (sector > UINT64_MAX / kHfsSector) {
        std::memset(buffer, 0, bytes);
        return -1;
    }
    // A source that went while its structures are read stops the scan there.
    return ReadSourceBytes(sector * kHfsSector, buffer, bytes);
}

uint64_t HfsReader::BlockSector(uint64_t block) const
{
    return StartSector + volume_.FirstBlockSector + block * sectorsPerBlock_;
}

uint32_t HfsReader::GetSectorsPerBlock(const DriveRecord& drive)
{
    // A record without a handle has nothing to read: the usual block size stands.
    const SourceHandle& src = drive.Handle;
    uint32_t spb = 0;
    uint8_t sector[kHfsSector] = {};
    auto read = [&](uint64_t s) {
        std::memset(sector, 0, sizeof sector);
        return src && s <= UINT64_MAX / kHfsSector &&
               src->ReadAt(s * kHfsSector, sector, sizeof sector) == int64_t(sizeof sector);
    };
    const ByteView view(sector, sizeof sector);
    const auto [start, count] = HfsVolumeSectors(drive, src.get());
    if (drive.FileSystemType == 0) {
        std::optional<HfsVolumeInfo> v;
        if (read(start + 2)) v = ParseHfsPlusVolumeHeader(view);
        const uint64_t end = start + count;
        for (uint64_t s = end >= 8 ? end - 8 : 0; !v && s < end + 8; ++s)
            if (read(s) && IsHfsPlusSignature(view)) v = ParseHfsPlusVolumeHeader(view);
        if (v) spb = v->BlockSize / kHfsSector;
    } else if (read(start + 2)) {
        if (auto v = ParseHfsMasterDirectoryBlock(view)) spb = v->BlockSize / kHfsSector;
    }
    if (spb == 0) spb = 8;
    return spb;
}

BTreeHeader HfsReader::ReadTreeHeader(const std::vector<HfsExtent>& extents) const
{
    if (extents.empty()) return {};
    uint8_t sector[kHfsSector] = {};
    // A failed or short read leaves the header zero, which fails its check.
    if (ReadAt(BlockSector(extents[0].StartBlock), sector, sizeof sector) != int64_t(sizeof sector)) return {};
    return ParseBTreeHeaderNode(ByteView(sector, sizeof sector));
}

bool HfsReader::TreeValid(const BTreeHeader& h, const std::vector<HfsExtent>& extents, uint64_t fileSize) const
{
    if (extents.empty() || !BTreeHeaderFieldsValid(h, fileSize)) return false;
    // The header node must lie inside its first extent, and its last sector
    // must end with the first record's offset.
    const uint64_t nodeSectors = h.NodeSize / kHfsSector;
    if (nodeSectors > uint64_t(extents[0].BlockCount) * sectorsPerBlock_) return false;
    uint8_t sector[kHfsSector] = {};
    const uint64_t last = BlockSector(extents[0].StartBlock) + nodeSectors - 1;
    if (ReadAt(last, sector, sizeof sector) != int64_t(sizeof sector)) return false;
    return NodeEndMarkValid(ByteView(sector, sizeof sector));
}

std::vector<HfsExtent> HfsReader::OverflowExtents(uint32_t fileId)
{
    const uint16_t nodeSize = extentsTree_.NodeSize;
    const std::vector<HfsExtent> extents = extentsExtents_;
    NodeFetch fetch = [&](uint32_t node, std::vector<uint8_t>& out) {
        std::optional<NodeLocation> at = LocateNode(extents, node, volume_.BlockSize, nodeSize);
        if (!at) return false;
        const uint64_t sector =
            BlockSector(extents[at->ExtentIndex].StartBlock) + at->NodeInExtent * (nodeSize / kHfsSector);
        if (sector == 0 || sector >= StartSector + SectorCount) return false;
        out.assign(nodeSize, 0);
        return ReadAt(sector, out.data(), nodeSize) == int64_t(nodeSize);
    };
    std::vector<HfsExtent> found =
        FindOverflowExtents(volume_.IsPlus, extentsTree_.RootNode, nodeSize, fileId, 0, fetch, Scan.Stop);
    return ExtentsInsideVolume(found, volumeBlocks_);
}

uint32_t HfsReader::EstimateCatalogNodeSize()
{
    emit GetCatalogFileNode_BadHeader();
    uint64_t total = 0;
    for (const HfsExtent& e : catalogExtents_) {
        if (e.StartBlock == 0) break;
        total += uint64_t(e.BlockCount) * sectorsPerBlock_;
    }
    total = std::min(total, kMaxEstimateSectors);
    emit SetMaxProgressForCatalogNodeSize(static_cast<ulong>(total));
    std::array<uint32_t, 65> counts{};
    std::vector<uint8_t> chunk(kEstimateChunkSectors * kHfsSector);
    uint64_t done = 0;
    for (const HfsExtent& e : catalogExtents_) {
        if (e.StartBlock == 0) continue;
        const uint64_t n = std::min<uint64_t>(uint64_t(e.BlockCount) * sectorsPerBlock_, total - done);
        std::vector<bool> marked(n, false);
        for (uint64_t i = 0; i < n && !Stopping(); i += kEstimateChunkSectors) {
            const uint64_t want = std::min(kEstimateChunkSectors, n - i);
            std::fill_n(chunk.begin(), want * kHfsSector, 0);
            const int64_t got = ReadAt(BlockSector(e.StartBlock) + i, chunk.data(), want * kHfsSector);
            // Only whole sectors that came in are looked at; unreadable ones stay unmarked.
            const uint64_t good = got > 0 ? uint64_t(got) / kHfsSector : 0;
            for (uint64_t k = 0; k < good; ++k)
                marked[i + k] = NodeEndMarkValid(ByteView(chunk.data() + k * kHfsSector, kHfsSector));
            done += want;
            emit GetCatalogFileNodeSize_BadHeaderProgress(static_cast<ulong>(done));
        }
        CountNodeMarks(marked, counts);
        if (done >= total || Stopping()) break;
    }
    return NodeSizeFromMarkCounts(counts);
}

bool HfsReader::HfsFindVolumeHeader()
{
    volume_ = {};
    catalogExtents_.clear();
    extentsExtents_.clear();
    extentsTree_ = {};
    catalogTree_ = {};
    extentsValid_ = catalogValid_ = false;
    catalogNodeSize_ = 0;
    sectorsPerBlock_ = 0;
    volumePastSource_ = false;

    uint8_t sector[kHfsSector];
    const ByteView view(sector, sizeof sector);
    auto read = [&](uint64_t s) {
        std::memset(sector, 0, sizeof sector);
        return ReadAt(s, sector, sizeof sector) == int64_t(sizeof sector);
    };
    std::optional<HfsVolumeInfo> v;
    if (drive_.FileSystemType == 0) {
        if (read(StartSector + 2)) v = ParseHfsPlusVolumeHeader(view);
        // The alternate header lies 1,024 bytes before the volume end; the
        // recorded size may be a little off, so look 8 sectors either way.
        const uint64_t end = StartSector + SectorCount;
        for (uint64_t s = end >= 8 ? end - 8 : 0; !v && s < end + 8; ++s) {
            if (Stopping()) return false;
            if (read(s) && IsHfsPlusSignature(view)) {
                v = ParseHfsPlusVolumeHeader(view);
                if (!v) return false;
            }
        }
    } else if (read(StartSector + 2)) {
        v = ParseHfsMasterDirectoryBlock(view);
    }
    if (!v) return false;
    // A block larger than the volume the source holds is a damaged header:
    // nothing of the volume could be read through it.
    if (v->BlockSize / kHfsSector > SectorCount) {
        Log(QString(),
            tr("The volume header gives allocation blocks of %1 bytes, more than the %2 bytes of the volume")
                .arg(v->BlockSize)
                .arg(SectorCount * kHfsSector),
            QString());
        return false;
    }
    volume_ = *v;
    sectorsPerBlock_ = volume_.BlockSize / kHfsSector;
    // Blocks that lie inside both what the header claims and what the source holds.
    const uint64_t sectorsAfterBase =
        SectorCount > volume_.FirstBlockSector ? SectorCount - volume_.FirstBlockSector : 0;
    volumeBlocks_ = sectorsAfterBase / sectorsPerBlock_;
    // A volume cut short (an image cut off, a partition smaller than its
    // file system) is scanned as far as the source holds it, and said.
    if (volume_.TotalBlocks > volumeBlocks_) {
        volumePastSource_ = true;
        Log(QString(),
            tr("The volume runs past the end of the source: its header gives %1 allocation blocks, the source holds %2")
                .arg(volume_.TotalBlocks)
                .arg(volumeBlocks_),
            QString());
    } else if (!volume_.IsPlus && volume_.TotalBlocks &&
               sectorsAfterBase - volume_.TotalBlocks * sectorsPerBlock_ < kHfsTailSectors) {
        // HFS keeps its alternate master directory block and a reserved
        // sector after the allocation blocks; HFS+ keeps its alternate
        // header inside them.
        volumePastSource_ = true;
        Log(QString(),
            tr("The volume runs past the end of the source: %1 of the 2 sectors that end it (its alternate master "
               "directory block and a reserved sector) are not on the source")
                .arg(kHfsTailSectors - (sectorsAfterBase - volume_.TotalBlocks * sectorsPerBlock_)),
            QString());
    }
    if (volume_.TotalBlocks) volumeBlocks_ = std::min<uint64_t>(volumeBlocks_, volume_.TotalBlocks);

    extentsExtents_ = ExtentsInsideVolume(volume_.ExtentsFileExtents, volumeBlocks_);
    catalogExtents_ = ExtentsInsideVolume(volume_.CatalogFileExtents, volumeBlocks_);
    auto blocksOf = [](const std::vector<HfsExtent>& l) {
        uint64_t n = 0;
        for (const HfsExtent& e : l) n += e.BlockCount;
        return n;
    };
    const uint64_t xb = blocksOf(extentsExtents_), cb = blocksOf(catalogExtents_);

    extentsTree_ = ReadTreeHeader(extentsExtents_);
    catalogTree_ = ReadTreeHeader(catalogExtents_);
    extentsValid_ = TreeValid(extentsTree_, extentsExtents_, volume_.ExtentsFileSize);
    catalogValid_ = TreeValid(catalogTree_, catalogExtents_, volume_.CatalogFileSize);

    auto append = [](std::vector<HfsExtent>& to, const std::vector<HfsExtent>& more) {
        for (const HfsExtent& e : more) {
            if (to.size() >= kMaxExtentsPerFile) break;
            to.push_back(e);
        }
    };
    if (extentsValid_ && volume_.ExtentsFileSize / kHfsSector > uint64_t(sectorsPerBlock_) * xb)
        append(extentsExtents_, OverflowExtents(3));
    if (extentsValid_ && catalogValid_ && volume_.CatalogFileSize / kHfsSector > uint64_t(sectorsPerBlock_) * cb)
        append(catalogExtents_, OverflowExtents(4));

    catalogNodeSize_ = catalogValid_ ? catalogTree_.NodeSize : EstimateCatalogNodeSize();
    if (!catalogValid_) catalogTree_.NodeSize = static_cast<uint16_t>(std::min<uint32_t>(catalogNodeSize_, 0xFFFF));
    return catalogNodeSize_ >= 512 && catalogNodeSize_ % kHfsSector == 0;
}

void HfsReader::CarveBlocks()
{
    Totals().Reset();
    Totals().ItemsSinceRefresh = 0;
    unreadableBlocks_ = 0;
    cacheDrops_ = 0;

    const uint64_t first = FirstBlock;
    uint64_t end = EndBlock;
    if (end == 0 || end > volumeBlocks_) end = volumeBlocks_;
    const uint64_t total = end > first ? end - first : 0;
    emit DeletedScanMaxProgress(static_cast<ulong>(std::min<uint64_t>(total, INT32_MAX)));

    // The carver reads through a window that ends with the volume's last
    // allocation block, handed to it as its source. The key names the scan
    // for the engine; it holds a NUL, so it is no path of a real file.
    const QString carvePath = DevicePath + QChar(u'\0') + QStringLiteral("hfs-volume-%1").arg(quintptr(this));
    const uint64_t endSector = BlockSector(volumeBlocks_);
    std::shared_ptr<Source> window;
    if (Handle() && endSector <= UINT64_MAX / kHfsSector)
        window = std::make_shared<VolumeWindow>(Handle(), endSector * kHfsSector);

    // The one carving loop, over allocation blocks: each block's bytes are
    // shown to the dispatcher, sizes are cut at the volume's end, files are
    // named by the name the parser found in the file's own data, else by
    // their sector (the info text stays the record's, not its name).
    carver_ = std::make_unique<RawFileSys>();
    RawFileSys& e = *carver_;
    e.SectorSize = kHfsSector;
    // Null when the source cannot be opened: the engine then finds nothing
    // under the window's key and reports the source unavailable.
    e.Src = window;
    e.Stop = Scan.Stop;
    e.Headers = Scan.Headers;
    e.Sink = Sink;
    e.Totals = Scan.Totals;
    e.FolderCapacity = kFolderFileLimit;
    e.PreviewSetting = [this] { return PreviewSetting && PreviewSetting(); };
    connect(&e, &RawFileSys::GetPreview, this, &HfsReader::GetPreview, Qt::DirectConnection);
    connect(&e, &RawFileSys::FileFoundForPID, this, &HfsReader::FileFoundForPID, Qt::DirectConnection);
    QElapsedTimer clock;
    clock.start();

    RawFileSys::UnitScan scan;
    scan.Path = carvePath;
    scan.FirstUnit = first;
    scan.EndUnit = end;
    scan.BaseSector = BlockSector(0);
    scan.UnitSectors = sectorsPerBlock_;
    scan.MatchBytes = uint64_t(sectorsPerBlock_) * kHfsSector;
    scan.ClampToEnd = true;
    scan.EndSector = endSector;
    scan.KeepEmpty = true;
    scan.NameFromParser = true;
    scan.Tick = [&](uint64_t b, uint64_t) {
        const uint64_t done = b - first;
        QString elapsed, left;
        if (done) {
            const uint64_t s = uint64_t(clock.elapsed() / 1000);
            elapsed = RawFileSys::ElapsedText(s);
            left = RawFileSys::RemainingText(s * (total - done) / done);
        }
        emit DeletedScanSectorRead(tr("Reading Sector: "),
                                   QString::number(b * sectorsPerBlock_) + QStringLiteral(" of  ") +
                                       QString::number(end * sectorsPerBlock_),
                                   static_cast<ulong>(done), elapsed, left);
    };
    scan.FileFiled = [this] {
        if (CacheDropInterval && carver_->FoundFiles % CacheDropInterval == 0) DropSourceCache();
    };
    e.CarveUnits(scan);
    // A block whose first sector cannot be read is skipped whole.
    unreadableBlocks_ = (e.UnreadableCount + sectorsPerBlock_ - 1) / sectorsPerBlock_;
    if (e.SourceUnavailable && !StopRequested())
        SourceStopped = SourceStop{true, e.StoppedAtSector, kHfsSector, e.LastReadError};
}

void HfsReader::DropSourceCache()
{
    // Only the volume's pages are dropped; the advice changes no data.
    const std::shared_ptr<Source>& src = Handle();
    if (!src || StartSector > UINT64_MAX / kHfsSector) return;
    const uint64_t bytes = SectorCount > UINT64_MAX / kHfsSector ? 0 : SectorCount * kHfsSector;
    if (src->AdviseDontNeed(StartSector * kHfsSector, bytes)) ++cacheDrops_;
}

QString HfsReader::DateTimeText()
{
    const QDateTime now = QDateTime::currentDateTime();
    return now.date().toString(Qt::TextDate) + QLatin1Char(',') + now.time().toString(Qt::TextDate);
}

void HfsReader::Log(const QString& first, const QString& event, const QString& when)
{
    emit CreateMacFileSysLog(first, event, when);
}

void HfsReader::ScanVolume()
{
    carver_.reset();
    emit initialToolBarSettingsForMacFileSys();
    emit ShowRawRecoveryFiles();

    QString label;
    if (drive_.IsLogicalVolume) {
        label = tr("Logical Volume : ");
    } else {
        switch (drive_.Kind) {
        case 1: label = tr("Physical Drive : "); break;
        case 2: label = tr("CD : "); break;
        case 5: label = tr("Physical Drive Image : "); break;
        case 6: label = tr("CD Image : "); break;
        case 7: label = tr("Logical Volume Image : "); break;
        default: break;
        }
    }
    const QString startText = DateTimeText();
    Log(label + drive_.GetName().section(QLatin1Char(','), 0, 0) + tr(" Selected"),
        tr("Drive Size : ") + QString::fromLatin1(drive_.SizeText.data(),
                                                  qsizetype(strnlen(drive_.SizeText.data(), drive_.SizeText.size()))),
        startText);

    if (CarveRequested) {
        Log(tr("Searching File Formats"), tr("Process Started"), tr("Started on : ") + startText);
        if (HfsFindVolumeHeader() && !Stopping()) CarveBlocks();
        else if (!Stopping()) Log(QString(), tr("Nothing is found "), QString());
    }
}

uint64_t HfsReader::CarvedUnreadableSectors() const { return carver_ ? carver_->UnreadableCount : 0; }

std::pair<uint64_t, uint64_t> HfsReader::StopPlace() const
{
    const Source* src = Handle().get();
    const uint64_t per = HfsSectorsPerDiskSector(drive_, src);
    const uint64_t held = src ? src->Size() / (per * kHfsSector) : 0;
    const uint64_t count =
        drive_.SectorCount ? drive_.SectorCount : (held > drive_.StartSector ? held - drive_.StartSector : 0);
    const uint64_t end = count > UINT64_MAX - drive_.StartSector ? UINT64_MAX : drive_.StartSector + count;
    return {SourceStopped.AtSector / per, end};
}
