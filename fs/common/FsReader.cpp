#include "fs/common/FsReader.h"

#include "devices/DriveRecord.h"
#include "devices/SectorReader.h"
#include "platform/Source.h"

#include <QDebug>
#include <algorithm>
#include <cstring>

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
    if (name)
        for (size_t i = 0; i < 260 && name[i]; ++i) node.Name[i] = name[i];
}

void FileRecordList::PopFileRecord()
{
    if (!nodes_.empty()) nodes_.pop_back();
}

FsReader::FsReader(QObject* parent) : QObject(parent)
{
    Scan.Stop = &ownStop_;
    Scan.Totals = &ownTotals_;
}
FsReader::~FsReader() = default;

void FsReader::Initialize(uint64_t startSector, uint64_t endSector, DriveRecord* drive, const QString& devicePath)
{
    StartSector = startSector;
    SectorCount = endSector > startSector ? endSector - startSector : 0;
    Drive = drive;
    DevicePath = devicePath;
    if (drive && drive->SectorSize) Scan.SectorSize = drive->SectorSize;
    if (Scan.SectorSize == 0) Scan.SectorSize = 512;
    SectorSize = Scan.SectorSize;
    OpenSource(devicePath);

    AbsoluteSectors = false;
    UnreadableCount = 0;
    PendingRecords.Clear();
}

void FsReader::OpenSource(const QString& path)
{
    if (!sourceGiven_) source_ = SourceCache::Instance().Get(path.toStdString());
    Scan.Src = source_.get();
}

int64_t FsReader::ReadSourceBytes(uint64_t byteOffset, void* buffer, uint64_t size)
{
    if (!source_) {
        std::memset(buffer, 0, size);
        return -1;
    }
    return source_->ReadAt(byteOffset, buffer, size);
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
    const uint64_t lost = source_->ReadAround(off, buffer, bytes);
    if (lost >= bytes) return false;
    auto* p = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; lost && i < count; ++i)
        if (source_->AnyUnreadable(off + uint64_t(i) * SectorSize, SectorSize))
            std::memset(p + uint64_t(i) * SectorSize, fill, SectorSize);
    return true;
}

void FsReader::Cleanup() { Reset(); }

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
