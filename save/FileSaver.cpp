#include "save/FileSaver.h"

#include "core/StopToken.h"
#include "devices/SectorReader.h"
#include "fs/fat/CDosPartition.h"
#include "fs/fat/FatExtents.h"
#include "fs/fat/exfat/CexFAT.h"
#include "fs/fat/exfat/ExFatExtents.h"
#include "fs/ntfs/NTFileSys.h"
#include "fs/ntfs/NtfsExtents.h"
#include "platform/ByteView.h"
#include "platform/FileOps.h"
#include "platform/Source.h"
#include "platform/SourceHandle.h"
#include "save/CopyPlan.h"
#include "save/SavedNames.h"
#include "store/FoundFileInfo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

// What differs between the three file-system savers.
struct FileSaver::FsJob {
    bool SkipFolderMetadata = false;
    TimeEncoding Times = TimeEncoding::Dos;
    SourceHandle Device;  // the reader's own source
    uint32_t SectorSize = 512;
    // The data plan; false when the reader cannot say where the data is.
    std::function<bool(DataPlan&)> Plan;
    // The absolute sector where the data begins; false when none.
    std::function<bool(uint64_t&)> FirstSector;
};

void FileSaver::MarkSaved(FoundFileInfo& f) { f.FilteredListCheck = f.NormalListCheck = f.FileListCheck = kUnchecked; }

void FileSaver::NotRecovered(const QString& name, const QString& why)
{
    if (outcome_.Why.isEmpty()) outcome_.Why = why;
    if (Log && !name.isEmpty()) Log(name + QStringLiteral(" is not/partially recovered. ") + why);
}

namespace {

QString UnreadableText(uint64_t bytes)
{
    return QStringLiteral("%1 byte(s) could not be read; zeros stand in their place.").arg(bytes);
}

// Why a copy did not give the whole file; empty when it did.
QString ShortfallText(const CopyResult& c, const DataPlan& plan, uint64_t size)
{
    if (c.Stopped) return QStringLiteral("The run was stopped before it was written whole.");
    if (c.Unreadable) return UnreadableText(c.Unreadable);
    if (c.Damaged) return QStringLiteral("A compressed part of it did not expand cleanly.");
    if (plan.Short || c.Written != size)
        return QStringLiteral("Only %1 of its %2 bytes could be found on the source.").arg(c.Written).arg(size);
    return {};
}

// Whether every byte the plan copies lies inside the source, so a size
// taken from a damaged disk or scan file cannot make a read run on past it.
bool PlanInsideSource(const DataPlan& plan, uint64_t sourceBytes)
{
    auto inside = [&](uint64_t offset, uint64_t length) {
        return offset <= sourceBytes && length <= sourceBytes - offset;
    };
    for (const DataExtent& e : plan.Extents) {
        if (e.Type == DataExtent::Kind::Copy && !inside(e.Offset, e.Length)) return false;
        for (const auto& [offset, bytes] : e.Stored)
            if (!inside(offset, bytes)) return false;
    }
    return true;
}

uint64_t SourceBytes(const Source* device) { return device ? device->Size() : 0; }

// The errors a file system gives a name it cannot store.
// (a FUSE server such as fusefat answers EPERM).
bool NameRefused(int error) { return error == EINVAL || error == ENOENT || error == EILSEQ || error == EPERM; }

}  // namespace

void FileSaver::Progress(uint64_t done, uint64_t total, int& last)
{
    if (!SavingProgress || total == 0) return;
    const int p = int(std::min<uint64_t>(100, done / 100 < total ? done * 100 / total : 100));
    if (p > 2 && p > last) {
        last = p;
        SavingProgress(p);
    }
}

bool FileSaver::PlaceNumbered(const SaveFolder& folder, const QString& part, const NewFile& file, QString& used)
{
    const QString& wanted = file.Name;
    const uint64_t number = file.Number;
    const bool checkFirst = file.CheckFirst;
    // What the destination cannot hold is replaced first.
    const QString name = wanted.isEmpty() ? wanted : DestinationName(wanted, Destination);
    auto place = [&](const QString& n) {
        // An empty name is taken: it names the folder itself.
        const bool taken = n.isEmpty() || (checkFirst && NameExistsAt(folder.Fd, CleanComponent(n)));
        if (!taken) {
            if (PlaceFileOnce(folder.Fd, part, CleanComponent(n), used)) return true;
            if (errno != EEXIST) return false;
        }
        // The item's number first, then " (1)", " (2)" ... when that is taken too.
        return PlaceExclusive(folder.Fd, part, CleanComponent(NumberedName(n, number)), used);
    };
    bool placed = place(name);
    bool ascii = false;
    // A destination that still refuses the name (a FAT volume mounted with
    // an ASCII character set, or served by FUSE) gets it in ASCII.
    if (!placed && NameRefused(errno) && AsciiName(name) != name) {
        placed = place(AsciiName(name));
        ascii = true;
    }
    if (!placed || !Renamed) return placed;
    if (ascii || CleanComponent(name) != CleanComponent(wanted)) Renamed(file.Own.isEmpty() ? wanted : file.Own, used);
    else if (!file.Own.isEmpty() && CleanComponent(name) != file.Own) Renamed(file.Own, used);
    return placed;
}

bool FileSaver::WriteNewFile(const SaveFolder& folder, const NewFile& file, Source* device, uint32_t sectorSize,
                             const DataPlan& plan, CopyResult& copy)
{
    outcome_.Name.clear();
    if (!plan.Resident && !PlanInsideSource(plan, SourceBytes(device))) {
        NotRecovered(file.Label, QStringLiteral("Its data would run past the end of the source (%1 bytes); "
                                                "nothing was written.")
                                     .arg(SourceBytes(device)));
        return false;
    }
    // Written under a hidden name and given its own when whole: a stop or
    // a kill leaves no short file under a name that looks recovered.
    QString part;
    const int fd = CreatePartFile(folder.Fd, file.Name, part);
    if (fd < 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        NotRecovered(file.Label, QStringLiteral("It could not be created: %1.").arg(why));
        return false;
    }
    if (FileSavingStart) FileSavingStart(folder.Path);
    if (SavingProgress) SavingProgress(2);
    int last = 2;
    const uint64_t total = plan.Bytes();
    copy = CopyPlan(device, sectorSize, plan, fd, Stop, [&](uint64_t done) { Progress(done, total, last); });
    const bool closed = CloseFile(fd);
    if (copy.WriteFailed || !closed) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        RemoveFileAt(folder.Fd, part);
        NotRecovered(file.Label, QStringLiteral("It could not be written whole (%1); nothing of it is kept.").arg(why));
        return false;
    }
    if (copy.Stopped) {
        RemoveFileAt(folder.Fd, part);
        NotRecovered(file.Label, QStringLiteral("The run was stopped before it was written whole; nothing of it is "
                                                "kept."));
        return false;
    }
    if (!PlaceNumbered(folder, part, file, outcome_.Name)) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        RemoveFileAt(folder.Fd, part);
        outcome_.Name.clear();
        NotRecovered(file.Label, QStringLiteral("It could not be created: %1.").arg(why));
        return false;
    }
    UnreadableBytes += copy.Unreadable;
    return true;
}

void FileSaver::Count(const QString& label, const QString& shortfall)
{
    if (shortfall.isEmpty()) {
        ++RecoveredFileCount;
        outcome_.Counted = true;
    } else {
        NotRecovered(label, shortfall);
    }
}

bool FileSaver::SaveFileSystemItem(FoundFileInfo& f, const SaveFolder& folder, const FsJob& job)
{
    outcome_ = Outcome();
    if (Stop && Stop->Requested()) return false;
    const QString name = FileSystemSavedName(f);
    if (job.SkipFolderMetadata && IsFolderMetadataName(name)) {
        // Left out, as the folder metadata it is named like, but said.
        outcome_.Skipped = true;
        outcome_.Why = QStringLiteral("Its name holds \".DS_Store\", the folder metadata of another system.");
        if (Log) Log(name + QStringLiteral(" is skipped. ") + outcome_.Why);
        return true;
    }
    outcome_.Handled = true;
    if (!name.isEmpty() && SectorReadLabel) SectorReadLabel(name, RecoveredFileCount);

    DataPlan plan;
    if (!job.Plan(plan)) {
        NotRecovered(name, QStringLiteral("Its reader cannot say where its data lies."));
        MarkSaved(f);
        return true;
    }
    CopyResult c;
    const uint64_t number = uint64_t(ListMode == 2 ? f.FileListId : f.Id);
    if (!WriteNewFile(folder, {name, name, number, false, f.Name}, job.Device.get(), job.SectorSize, plan, c)) {
        MarkSaved(f);
        return true;
    }
    const QString used = outcome_.Name;
    if (f.IsRawFile) {
        if (!f.InfoText.isEmpty()) SetFileDates(folder.Fd, used, f.InfoText);
    } else {
        SetFileDates(folder.Fd, used, f, job.Times);
    }
    uint64_t first = 0;
    if ((f.IsRawFile || f.IsDeleted) && job.FirstSector(first) && first <= UINT64_MAX / job.SectorSize)
        SaveEmbeddedImages(f, used, first * job.SectorSize, job.Device.get(), folder, true, job.Times);
    Count(name, ShortfallText(c, plan, f.Size));
    MarkSaved(f);
    return true;
}

namespace {

// The FAT-family members: the reader's own plan and first sector.
template <typename Reader, typename PlanOf, typename FirstOf>
void FatFamilyJob(const Reader& r, const FoundFileInfo& f, PlanOf planOf, FirstOf firstOf, SourceHandle& device,
                  uint32_t& sectorSize, std::function<bool(DataPlan&)>& plan, std::function<bool(uint64_t&)>& first)
{
    device = r.Handle();
    sectorSize = r.SectorSize ? r.SectorSize : 512;
    plan = [&r, &f, planOf](DataPlan& p) {
        p = planOf(r, f);
        return true;
    };
    first = [&r, &f, firstOf](uint64_t& s) {
        s = firstOf(r, f);
        return true;
    };
}

}  // namespace

bool FileSaver::SaveFatFile(const CDosPartition& r, FoundFileInfo& f, const SaveFolder& folder)
{
    FsJob job;
    job.SkipFolderMetadata = true;
    job.Times = TimeEncoding::Dos;
    FatFamilyJob(r, f, FatFileExtents, FatFirstSector, job.Device, job.SectorSize, job.Plan, job.FirstSector);
    return SaveFileSystemItem(f, folder, job);
}

bool FileSaver::SaveExFatFile(const CexFAT& r, FoundFileInfo& f, const SaveFolder& folder)
{
    FsJob job;
    job.SkipFolderMetadata = true;
    job.Times = TimeEncoding::ExFat;
    FatFamilyJob(r, f, ExFatFileExtents, ExFatFirstSector, job.Device, job.SectorSize, job.Plan, job.FirstSector);
    return SaveFileSystemItem(f, folder, job);
}

bool FileSaver::SaveNtfsFile(NTFileSys& r, FoundFileInfo& f, const SaveFolder& folder)
{
    FsJob job;
    job.Times = TimeEncoding::FileTime;
    job.Device = r.Handle();
    job.SectorSize = r.BytesPerSector() ? r.BytesPerSector() : 512;
    job.Plan = [&](DataPlan& p) { return NtfsFileExtents(r, f, p); };
    job.FirstSector = [&](uint64_t& s) { return NtfsFirstSector(r, f, s); };
    return SaveFileSystemItem(f, folder, job);
}

bool FileSaver::SaveRun(FoundFileInfo& f, Source* device, const SaveFolder& folder, bool movie)
{
    const QString label = SavedName(f);
    if (!label.isEmpty() && SectorReadLabel) SectorReadLabel(label, RecoveredFileCount);
    const uint32_t ss = SourceSectorSize ? SourceSectorSize : 512;
    const DataPlan plan = PlanFromSector(f.Start, ss, f.Size);
    CopyResult c;
    // Carved files look for a taken name first; movies learn it from the create.
    if (!WriteNewFile(folder, {CarvedSavedName(f), label, f.Start, !movie, {}}, device, ss, plan, c)) return movie;
    const QString used = outcome_.Name;
    if (!movie && f.Start <= UINT64_MAX / ss)
        SaveEmbeddedImages(f, used, f.Start * ss, device, folder, false, TimeEncoding::Dos);
    if (!f.InfoText.isEmpty()) SetFileDates(folder.Fd, used, f.InfoText);
    if (SavingFinish) SavingFinish();
    Count(label, ShortfallText(c, plan, f.Size));
    MarkSaved(f);
    return true;
}

bool FileSaver::SaveCarvedFile(FoundFileInfo& f, Source* device, const SaveFolder& folder)
{
    outcome_ = Outcome();
    if ((Stop && Stop->Requested()) || f.Id < 2) return false;
    outcome_.Handled = true;
    return SaveRun(f, device, folder, false);
}

bool FileSaver::SaveContiguousMovie(FoundFileInfo& f, Source* device, const SaveFolder& folder)
{
    outcome_ = Outcome();
    if (Stop && Stop->Requested()) return false;
    outcome_.Handled = true;
    SaveRun(f, device, folder, true);
    return true;
}

bool FileSaver::SaveSplitCameraMovie(FoundFileInfo& f, Source* device, const SaveFolder& folder)
{
    outcome_ = Outcome();
    if (Stop && Stop->Requested()) return false;
    outcome_.Handled = true;
    const uint32_t ss = SourceSectorSize ? SourceSectorSize : 512;
    const uint64_t chunk = 8ull * ss;
    const uint64_t sourceBytes = device ? device->Size() : 0;
    auto readChunk = [&](uint64_t sector, std::vector<uint8_t>& buf) {
        buf.assign(size_t(chunk), 0);
        // A short read is no chunk: its layout fields would be zeros taken for data.
        return sector <= UINT64_MAX / ss && device && device->ReadAt(sector * ss, buf.data(), chunk) == int64_t(chunk);
    };
    std::vector<uint8_t> first, at;
    if (f.Start > UINT64_MAX / ss || !readChunk(f.Start, first)) return SaveContiguousMovie(f, device, folder);

    // The header: 24 bytes and the atom after them. L, where the movie data
    // lies back from it, sits where the camera's layout puts it.
    const ByteView head(first.data(), first.size());
    const uint64_t headerBytes = uint64_t(head.be32(24)) + 24;
    uint64_t l = 0;
    switch (f.SubFormat) {
    case 1: l = head.le32(1886); break;
    case 2:
    case 3: l = head.le32(1862); break;
    case 4: l = head.le32(3576); break;
    case 5: {
        std::vector<uint8_t> ten(10u * ss, 0);
        if (device && device->ReadAt(f.Start * ss, ten.data(), ten.size()) == int64_t(ten.size()))
            l = ByteView(ten.data(), ten.size()).le32(4542);
        break;
    }
    case 6:
    case 7:
    case 8: l = head.le32(1910); break;
    default: break;
    }
    // Where the data lies after the header (d < 0) is not a split layout: one run.
    const int64_t d = int64_t(l / chunk) - int64_t(headerBytes / chunk);
    const uint64_t back = d > 0 ? uint64_t(d) * 8 : 0;
    uint64_t m = UINT64_MAX;
    if (d >= 0 && back <= f.Start) {
        const uint64_t s0 = f.Start - back;
        for (uint64_t t = 0; t < 5 && 8 * t <= s0 && m == UINT64_MAX; ++t) {
            if (!readChunk(s0 - 8 * t, at)) break;
            if (std::memcmp(at.data() + 4, "mdat", 4) == 0) m = s0 - 8 * t;
        }
    }
    uint64_t r = 0;
    if (m != UINT64_MAX) r = ByteView(at.data(), at.size()).be32(0);
    if (m == UINT64_MAX || r == 0) return SaveContiguousMovie(f, device, folder);

    // Header, then the movie data, then a "skip" atom right after it; the
    // atom header is read only inside the chunk that holds the data's end,
    // and nothing is read past the source.
    const uint64_t mdatAt = m * ss;
    uint64_t tail = 0;
    const uint64_t rem = r % chunk;
    if (rem && rem + 8 <= chunk && readChunk(m + (r - rem) / ss, at)) {
        const ByteView v(at.data(), at.size());
        if (std::memcmp(at.data() + rem + 4, "skip", 4) == 0) tail = v.be32(size_t(rem));
    }
    auto within = [&](uint64_t offset, uint64_t length) {
        if (offset >= sourceBytes) return uint64_t(0);
        return std::min(length, sourceBytes - offset);
    };
    DataPlan plan;
    plan.AddCopy(f.Start * ss, within(f.Start * ss, headerBytes));
    const uint64_t dataBytes = r + std::min(tail, UINT64_MAX - r);
    plan.AddCopy(mdatAt, within(mdatAt, dataBytes));

    const QString label = SavedName(f);
    if (!label.isEmpty() && SectorReadLabel) SectorReadLabel(label, RecoveredFileCount);
    CopyResult c;
    if (!WriteNewFile(folder, {CarvedSavedName(f), label, f.Start, false, {}}, device, ss, plan, c)) return true;
    if (!f.InfoText.isEmpty()) SetFileDates(folder.Fd, outcome_.Name, f.InfoText);
    if (SavingFinish) SavingFinish();
    QString shortfall = ShortfallText(c, plan, plan.Bytes());
    if (shortfall.isEmpty() && plan.Bytes() != headerBytes + dataBytes)
        shortfall =
            QStringLiteral("Only %1 of its %2 bytes lie on the source.").arg(plan.Bytes()).arg(headerBytes + dataBytes);
    Count(label, shortfall);
    MarkSaved(f);
    return true;
}

bool FileSaver::WriteRawFile(Source* device, uint64_t sector, uint32_t length, uint32_t skip, const SaveFolder& folder,
                             const QString& name, QByteArrayView dateText, QString* used)
{
    const uint64_t unit = CdRawMode ? 2048 : 512;
    // Whole 512-byte units and two more, and never less than the picture.
    const uint64_t size = std::max<uint64_t>(uint64_t(length) / 512 * 512 + 1024, uint64_t(skip) + length);
    if (sector > UINT64_MAX / unit || sector * unit > UINT64_MAX - skip) return false;
    // A picture's place and length come from the disk: it must lie inside the source.
    const uint64_t sourceBytes = SourceBytes(device), at = sector * unit + skip;
    if (at > sourceBytes || length > sourceBytes - at) {
        NotRecovered(name, QStringLiteral("It would run past the end of the source; nothing was written."));
        return false;
    }
    std::vector<uint8_t> buf(size_t(size), 0);
    // A picture cut short by a bad sector is still worth having; its gap stays
    // zero, and it is said. The padding past the picture may lie past the
    // source's end and counts for nothing.
    const uint64_t bad = ReadWithRetry(device, SourceSectorSize, at, buf.data() + skip, length);
    if (size > uint64_t(skip) + length) {
        const uint64_t pad = std::min<uint64_t>(size - skip - length, sourceBytes - at - length);
        ReadWithRetry(device, SourceSectorSize, at + length, buf.data() + skip + length, pad);
    }
    const size_t n = size_t(size - skip);
    uint8_t* p = buf.data() + skip;
    const QString tail = name.right(4);
    if (tail.contains(QLatin1String("ERF")) && n >= 1 && p[0] == 0xEE) p[0] = 0xFF;
    if (tail.contains(QLatin1String("MRW")) && n >= 3 && p[1] == 0xD8 && p[2] == 0xFF) {
        p[0] = 0xFF;
        p[1] = 0xD8;
    }
    QString part, made;
    const int fd = CreatePartFile(folder.Fd, name, part);
    if (fd < 0) return false;
    const bool ok = WriteAll(fd, p, n);
    if (!CloseFile(fd) || !ok ||
        !PlaceExclusive(folder.Fd, part, CleanComponent(DestinationName(name, Destination)), made)) {
        RemoveFileAt(folder.Fd, part);
        return false;
    }
    if (!dateText.isEmpty()) SetFileDates(folder.Fd, made, dateText);
    if (used) *used = made;
    UnreadableBytes += bad;
    if (bad) NotRecovered(made, UnreadableText(bad));
    return true;
}

void FileSaver::SaveEmbeddedImages(const FoundFileInfo& f, const QString& savedName, uint64_t firstByte, Source* device,
                                   const SaveFolder& folder, bool setDosDatesWhenNoText, TimeEncoding enc)
{
    const uint64_t unit = CdRawMode ? 2048 : 512;
    const QByteArray dateText = f.InfoText;
    for (int k = 0; k < 2; ++k) {
        const uint64_t offset = f.EmbeddedImageOffset[k];
        const uint32_t length = f.EmbeddedImageLength[k];
        if (offset == 0 || length == 0) continue;
        const QString prefix = k == 0 ? QStringLiteral("T1-") : QStringLiteral("T2-");
        QString name = prefix + savedName;
        if (NameExistsAt(folder.Fd, CleanComponent(name)))
            name = prefix + QString::number(f.Start) + QLatin1Char('-') + savedName;
        if (offset > UINT64_MAX - firstByte) continue;
        const uint64_t at = firstByte + offset;
        QString used;
        if (!WriteRawFile(device, at / unit, length, uint32_t(at % unit), folder, name, dateText, &used)) continue;
        if (setDosDatesWhenNoText && f.IsDeleted && dateText.isEmpty()) SetFileDates(folder.Fd, used, f, enc);
    }
}

bool FileSaver::SetFileDates(int dirFd, const QString& name, const FoundFileInfo& f, TimeEncoding enc)
{
    const QDateTime modified = ToDateTime(ModifiedTime(f.Times, enc));
    const QDateTime created = ToDateTime(CreatedTime(f.Times, enc));
    return SetFileTimes(dirFd, name, modified, created);
}

bool FileSaver::SetFileDates(int dirFd, const QString& name, QByteArrayView dateText)
{
    const QDateTime when = DateTextToDateTime(dateText);
    if (!when.isValid()) return false;
    return SetFileTimes(dirFd, name, when, when);
}

int FileSaver::DestinationWriteError(const QString& path)
{
    const int dir = OpenOrMakeFolder(path);
    if (dir < 0) return errno ? errno : EACCES;
    QString used;
    int error = 0;
    const int fd = CreateExclusive(dir, QStringLiteral(".write-check"), used);
    if (fd < 0) {
        error = errno ? errno : EACCES;
    } else {
        // One byte: a full disk takes the name but not the data.
        const uint8_t byte = 0;
        const bool wrote = WriteAll(fd, &byte, 1);
        if (!wrote) error = errno ? errno : ENOSPC;
        if (!CloseFile(fd) && !error) error = errno ? errno : EIO;
        RemoveFileAt(dir, used);
    }
    ::close(dir);
    return error;
}
