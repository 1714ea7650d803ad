/*
 * Turns a reader's sector numbers into byte reads on one source and keeps the state its scan
 * depends on. Initialize fixes the volume's start, length, unit and source, and clears what an
 * earlier scan left behind, so it comes before the reads. Sector reads add StartSector unless
 * AbsoluteSectors is set, multiply by SectorSize and report their outcome to NoteRead, which can
 * end the walk through SourceStopped. The unit may be exchanged afterwards for the one the volume
 * records; start, count and SectorSize then change together, because each is meaningless without
 * the others.
 */
#include "fs/common/FsReader.h"

#include "devices/DriveRecord.h"
#include "devices/SectorReader.h"
#include "platform/Source.h"

#include <QDebug>
#include <algorithm>
#include <cerrno>
#include <cstring>

// Fields not copied here keep FoundFileInfo's defaults in the pending node.
void FileRecordList::AddFileRecord(const FoundFileInfo& record, const char16_t* name)
{
    FileRecordNode& node = nodes_.emplace_back();
    FoundFileInfo& r = node.Record;
    r.Start = record.Start;
    r.Id = record.Id;
    r.ParentId = record.ParentId;
    std::copy(std::begin(record.Times), std::end(record.Times), std::begin(r.Times));
    r.Attributes = record.Attributes;
    r.IsDeleted = record.IsDeleted;
    r.IsRawFile = record.IsRawFile;
    r.NormalListCheck = record.NormalListCheck;
    r.ChainFlag = record.ChainFlag;  // exFAT: the folder's NoFatChain flag
    r.Size = record.Size;
    // Name holds 261 zeroed units and at most 260 are written, so even a cut name stays
    // terminated.
    if (name)
        for (size_t i = 0; i < 260 && name[i]; ++i) node.Name[i] = name[i];
}

void FileRecordList::PopFileRecord()
{
    if (!nodes_.empty()) nodes_.pop_back();
}

FsReader::FsReader(QObject* parent) : QObject(parent)
{
    // RequestStop, ResetStop and Totals dereference these pointers unchecked, so they must never
    // be null.
    Scan.Stop = &ownStop_;
    Scan.Totals = &ownTotals_;
}
FsReader::~FsReader() = default;

void FsReader::UseContext(const ScanContext& scan)
{
    // Saved first, because the assignment below replaces the whole context, Src included.
    Source* src = Scan.Src;
    Scan = scan;
    if (!Scan.Stop) Scan.Stop = &ownStop_;
    if (!Scan.Totals) Scan.Totals = &ownTotals_;
    if (source_) Scan.Src = src;
}

void FsReader::Initialize(uint64_t startSector, uint64_t endSector, DriveRecord* drive, const QString& devicePath)
{
    StartSector = startSector;
    // endSector is exclusive; an end at or before the start gives an empty volume instead of a
    // wrapped count.
    SectorCount = endSector > startSector ? endSector - startSector : 0;
    Drive = drive;
    DevicePath = devicePath;
    if (drive && drive->SectorSize) Scan.SectorSize = drive->SectorSize;
    if (Scan.SectorSize == 0) Scan.SectorSize = 512;
    SectorSize = Scan.SectorSize;
    if (!sourceGiven_ && drive && drive->Handle) {
        source_ = drive->Handle;
        Scan.Src = source_.get();
    } else if (!sourceGiven_ && placed_) {
        source_ = placed_;
        Scan.Src = source_.get();
    } else {
        OpenSource(devicePath);
    }

    AbsoluteSectors = false;
    UnreadableCount = 0;
    // A Gone left from an earlier scan would make Stopping true at once and NoteRead ignore every
    // read.
    SourceStopped = {};
    RunsPastSource = false;
    failedRun_.Reset();
    PendingRecords.Clear();
}

void FsReader::InitializeAt(const VolumePlace& v, SourceHandle source)
{
    // Initialize gets no drive here and so falls back on this unit.
    Scan.SectorSize = v.SectorSize ? v.SectorSize : 512;
    const uint64_t end = v.SectorCount > UINT64_MAX - v.StartSector ? UINT64_MAX : v.StartSector + v.SectorCount;
    placed_ = std::move(source);
    Initialize(v.StartSector, end, nullptr, v.DevicePath);
    // Dropped so that a later Initialize cannot pick up this volume's source.
    placed_.reset();
}

void FsReader::OpenSource(const QString& path)
{
    if (!sourceGiven_) source_ = SourceCache::Instance().Get(path.toStdString());
    Scan.Src = source_.get();
}

int64_t FsReader::ReadSourceBytes(uint64_t byteOffset, void* buffer, uint64_t size) const
{
    if (!source_) {
        std::memset(buffer, 0, size);
        return -1;
    }
    // Cleared so that an error left by some earlier call is not reported as this read's.
    errno = 0;
    const int64_t n = source_->ReadAt(byteOffset, buffer, size);
    NoteRead(byteOffset, size, n > 0 ? uint64_t(n) : 0, errno);
    return n;
}

void FsReader::NoteRead(uint64_t byteOffset, uint64_t bytes, uint64_t good, int error) const
{
    // The first stop is final: its sector and error stay as recorded, and the warning appears
    // once.
    if (SourceStopped.Gone) return;
    const uint64_t size = source_ ? source_->Size() : 0;
    if (!failedRun_.Note(byteOffset, bytes, good, error, size, SectorSize, SourceStopped)) return;
    qWarning("%s: the source stopped answering at sector %llu (%s); the walk ends there", qPrintable(DevicePath),
             static_cast<unsigned long long>(SourceStopped.AtSector), std::strerror(SourceStopped.Error));
}

bool FsReader::ReadSectorsAround(uint64_t sector, uint32_t count, void* buffer, uint8_t fill)
{
    uint64_t abs = sector;
    if (!AbsoluteSectors) {
        if (sector > UINT64_MAX - StartSector) return false;
        abs = StartSector + sector;
    }
    if (!source_ || count == 0 || abs > UINT64_MAX / SectorSize) return false;
    const uint64_t off = abs * SectorSize, bytes = uint64_t(count) * SectorSize;
    errno = 0;
    // The result counts lost bytes, not sectors. With 512-byte sectors, a request for 8 that loses
    // sectors 2 and 5 gives lost = 1024 and firstLost = 1024.
    const uint64_t lost = source_->ReadAround(off, buffer, bytes);
    // The lost sectors may lie anywhere in the request; the run is counted
    // from the first of them.
    uint64_t firstLost = 0;
    for (uint32_t i = 0; lost && i < count; ++i)
        if (source_->AnyUnreadable(off + uint64_t(i) * SectorSize, SectorSize)) {
            firstLost = uint64_t(i) * SectorSize;
            break;
        }
    const int error = errno;
    // A partly readable request is noted twice, the success first, so that the failure is the last
    // thing the run sees.
    if (lost < bytes) NoteRead(off, bytes, bytes, 0);
    if (lost) NoteRead(off + firstLost, lost, 0, error);
    if (lost >= bytes) return false;
    auto* p = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; lost && i < count; ++i)
        if (source_->AnyUnreadable(off + uint64_t(i) * SectorSize, SectorSize))
            std::memset(p + uint64_t(i) * SectorSize, fill, SectorSize);
    return true;
}

// Every check comes before the first assignment, so false leaves the volume untouched. From 512 to
// 4096 bytes, start 2048 becomes 256, while start 2049 is refused because byte 1049088 is no
// multiple of 4096.
bool FsReader::AdoptVolumeUnit(uint64_t bps)
{
    const uint64_t unit = SectorSize ? SectorSize : 512;
    // Optical media keep their own rule for reads.
    if (unit == kRawCdSectorSize || bps == unit || bps < 512 || bps > 4096 || (bps & (bps - 1))) return false;
    uint64_t startByte = 0, bytes = 0;
    if (__builtin_mul_overflow(StartSector, unit, &startByte) || startByte % bps) return false;
    // A byte length beyond 64 bits is capped, and the division below rounds down to whole new
    // sectors.
    if (__builtin_mul_overflow(SectorCount, unit, &bytes)) bytes = UINT64_MAX;
    StartSector = startByte / bps;
    SectorCount = bytes / bps;
    SectorSize = static_cast<uint32_t>(bps);
    Scan.SectorSize = SectorSize;
    return true;
}

bool FsReader::TakeBootSectorUnit(const std::function<uint64_t(ByteView)>& unitOf,
                                  const std::function<bool(ByteView, uint64_t)>& accept)
{
    const uint64_t unit = SectorSize ? SectorSize : 512;
    uint8_t boot[512] = {};
    uint64_t off = 0;
    if (AbsoluteSectors || __builtin_mul_overflow(StartSector, unit, &off)) return false;
    // Read by byte offset, since the sector unit is the very thing in question; a failure here
    // does not raise UnreadableCount.
    if (ReadSourceBytes(off, boot, sizeof boot) != int64_t(sizeof boot)) return false;
    const ByteView view(boot, sizeof boot);
    const uint64_t own = unitOf(view);
    if (own == 0 || own == unit) return false;
    // Kept because the conversion cannot be undone by arithmetic: 8001 sectors of 512 bytes become
    // 1000 of 4096, which would convert back to 8000.
    const uint64_t start = StartSector, count = SectorCount;
    if (!AdoptVolumeUnit(own)) return false;
    if (accept(view, SectorCount)) {
        qInfo("%s: the volume at byte %llu records %llu-byte sectors; read in them", qPrintable(DevicePath),
              static_cast<unsigned long long>(off), static_cast<unsigned long long>(own));
        return true;
    }
    StartSector = start;
    SectorCount = count;
    SectorSize = static_cast<uint32_t>(unit);
    Scan.SectorSize = SectorSize;
    return false;
}

void FsReader::Cleanup() { Reset(); }

// The source and the volume's place stay, so Handle still serves preview and saving afterwards.
void FsReader::Reset()
{
    PendingRecords.Clear();
    AbsoluteSectors = false;
}

bool FsReader::ReadSectors(uint64_t sector, uint32_t count, void* buffer)
{
    const uint64_t bytes = uint64_t(count) * SectorSize;
    uint64_t abs = sector;
    if (!AbsoluteSectors) {
        // Sector numbers whose sum or byte offset would wrap are refused before the source is
        // touched, and are neither logged nor counted.
        if (sector > UINT64_MAX - StartSector) return false;
        abs = StartSector + sector;
    }
    if (abs > UINT64_MAX / SectorSize) return false;
    const int64_t n = count ? ReadSourceBytes(abs * SectorSize, buffer, bytes) : 0;
    if (count && n == static_cast<int64_t>(bytes)) return true;
    ++UnreadableCount;
    qWarning("%s: %u sector(s) at %llu cannot be read; skipped", qPrintable(DevicePath), count,
             static_cast<unsigned long long>(abs));
    return false;
}
