/*
 * Brings the bytes of a found file, or a run of sectors, into a temporary file or into memory for
 * a preview. The functions for FAT, exFAT and NTFS each fill a Job with the device, its geometry
 * and the plan of the file's bytes, let DetectEmbeddedImages complete the record, and hand over to
 * Extract. Extract prefers an embedded picture and otherwise copies the plan, cut to the wanted
 * length. Read and write errors are not reported: a returned path does not prove that the file is
 * complete, or even there. LoadAndDelete is the other end, reading such a file as an image and
 * removing it.
 */
#include "preview/PreviewExtract.h"

#include "carving/RawFileSys.h"
#include "devices/SectorReader.h"
#include "fs/fat/CDosPartition.h"
#include "fs/fat/FatExtents.h"
#include "fs/fat/exfat/CexFAT.h"
#include "fs/fat/exfat/ExFatExtents.h"
#include "fs/ntfs/NTFileSys.h"
#include "fs/ntfs/NtfsExtents.h"
#include "platform/FileOps.h"
#include "platform/SourceHandle.h"
#include "preview/PreviewKinds.h"
#include "save/CopyPlan.h"
#include "save/FileSaver.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <algorithm>
#include <unistd.h>
#include <vector>

namespace {

// Closes a descriptor when it goes.
struct Fd {
    // Negative means nothing to close. An Fd must not be copied, or both copies would close the
    // same descriptor.
    int Value = -1;
    ~Fd()
    {
        if (Value >= 0) ::close(Value);
    }
};

// Where an extraction reads: the reader's device and geometry, its plan of
// the file's bytes, and the file's first sector (0 when unknown).
struct Job {
    SourceHandle Device;  // the reader's own source
    QString Path;         // its name, for the carving engine's look
    uint32_t SectorSize = 512;
    uint64_t ClusterBytes = 0;
    DataPlan Plan;
    uint64_t FirstSector = 0;
    // The embedded picture is given in place of any file, not only camera RAW.
    bool PictureForAnyName = false;
    // FirstSector in 512-byte units, the unit of embedded-picture offsets and
    // of the carving engine, whatever the reader's sectors are; 0 when unknown
    // or past 64 bits.
    uint64_t FirstSector512() const
    {
        const uint64_t unit = SectorSize ? SectorSize : 512;
        // The division tests for overflow before the multiplication is done. Sector 10 of 4096
        // bytes becomes 10 * 4096 / 512 = 80.
        return FirstSector <= UINT64_MAX / unit ? FirstSector * unit / 512 : 0;
    }
};

// The first length bytes of plan.
DataPlan CapPlan(const DataPlan& plan, uint64_t length)
{
    DataPlan out;
    out.Resident = plan.Resident;
    if (plan.Resident) {
        out.ResidentBytes.assign(plan.ResidentBytes.begin(),
                                 plan.ResidentBytes.begin() +
                                     ptrdiff_t(std::min<uint64_t>(plan.ResidentBytes.size(), length)));
        return out;
    }
    uint64_t left = length;
    for (const DataExtent& e : plan.Extents) {
        if (left == 0) break;
        DataExtent cut = e;
        // With two extents of 8192 bytes and a length of 10000, the first stays whole and the
        // second is cut to 1808. A plan shorter than the length comes out unchanged.
        cut.Length = std::min(e.Length, left);
        left -= cut.Length;
        out.Extents.push_back(std::move(cut));
    }
    return out;
}

// Copies plan into fd a cluster at a time (or in steps of whole clusters of
// about the place's CopyStepBytes), so that a stop request ends the copy at
// the next step; an expanded compression unit goes whole.
void CopyByClusters(const PreviewPlace& place, const Job& job, const DataPlan& plan, int fd)
{
    if (plan.Resident) {
        (void)CopyPlan(job.Device.get(), job.SectorSize, plan, fd, nullptr);
        return;
    }
    // ClusterBytes may be 0 when the geometry is unknown; the sector size then keeps the division
    // below valid.
    const uint64_t cluster = std::max<uint64_t>(job.ClusterBytes, job.SectorSize);
    // At least one cluster, else whole clusters rounded down: CopyStepBytes of 10000 with clusters
    // of 4096 gives 2 * 4096 = 8192.
    const uint64_t step = std::max<uint64_t>(1, place.CopyStepBytes / cluster) * cluster;
    DataPlan piece;
    piece.Extents.resize(1);
    for (const DataExtent& e : plan.Extents) {
        for (uint64_t done = 0; done < e.Length;) {
            if (place.Stopping()) return;
            DataExtent& p = piece.Extents[0];
            p = e;
            if (e.Type == DataExtent::Kind::Compressed) {
                done = e.Length;
            } else {
                p.Offset = e.Offset + done;
                p.Length = std::min(step, e.Length - done);
                done += p.Length;
            }
            const CopyResult r = CopyPlan(job.Device.get(), job.SectorSize, piece, fd, nullptr);
            // Only a failed write ends the copy. After any other result the loop goes on with the
            // next piece.
            if (r.WriteFailed) return;
        }
    }
}

// The dispatcher's look at the file's first sector, when a camera RAW
// file's record does not know both its pictures yet.
void DetectEmbeddedImages(const Job& job, FoundFileInfo& item, const QString& name)
{
    if (item.IsDeleted || item.IsRawFile || !IsCameraRawFile(name) || job.FirstSector == 0) return;
    // Nothing is read when both offsets are known already, so a record completed once costs no
    // further device access.
    if (item.EmbeddedImageOffset[0] && item.EmbeddedImageOffset[1]) return;
    const uint32_t size = std::clamp<uint32_t>(job.SectorSize, 512, 8192);
    std::vector<uint8_t> sector(size, 0);
    if (!job.Device || ReadSectorsFrom(*job.Device, job.FirstSector, sector.data(), size, job.SectorSize) != int(size))
        return;
    // The engine fills a record of its own, from which only the picture offsets and lengths are
    // taken. Without a match the caller's item stays as it was.
    FoundFileInfo scratch;
    // The engine counts sectors of the buffer's size: the reader's own.
    if (!MatchEmbeddedImages(sector.data(), size, job.Device, job.Path, job.FirstSector, scratch)) return;
    for (int k = 0; k < 2; ++k) {
        item.EmbeddedImageOffset[k] = scratch.EmbeddedImageOffset[k];
        item.EmbeddedImageLength[k] = scratch.EmbeddedImageLength[k];
    }
}

// Writes the first known embedded picture into a new file of the folder;
// false when the item knows none.
bool WriteEmbeddedPicture(const Job& job, const FoundFileInfo& item, const SaveFolder& folder, const QString& file,
                          QString& used)
{
    // The picture is found by its position from the file's first sector, not through the plan, so
    // an unknown first sector rules it out.
    const uint64_t first = job.FirstSector512();
    if (first == 0) return false;
    for (int k = 0; k < 2; ++k) {
        const uint64_t offset = item.EmbeddedImageOffset[k];
        const uint32_t length = item.EmbeddedImageLength[k];
        if (offset == 0 || length == 0) continue;
        // Offsets count in 512-byte units here, whatever the sector size.
        if (offset / 512 > UINT64_MAX - first) return true;
        // The offset is split into whole units and a remainder: with first = 80, offset 1300
        // starts in unit 82, 276 bytes in.
        FileSaver saver;
        saver.SourceSectorSize = job.SectorSize;
        (void)saver.WriteRawFile(job.Device.get(), first + offset / 512, length, uint32_t(offset % 512), folder, file,
                                 {}, &used);
        // True says that a picture is known, not that it was written. The caller then does not
        // fall back to copying the file.
        return true;
    }
    return false;
}

// Picks a fresh path, tries the embedded picture where the job or the name allows it, then copies
// the plan. The planned path is returned even when the folder or file cannot be made. An empty
// plan leaves an empty file.
QString Extract(const PreviewPlace& place, Job& job, FoundFileInfo& item, uint64_t length, const QString& name)
{
    const QString path = place.NextPath(item.Id, name);
    const QString folderPath = QFileInfo(path).path();
    const QString file = QFileInfo(path).fileName();
    Fd dir{OpenOrMakeFolder(folderPath)};
    if (dir.Value < 0) return path;
    const SaveFolder folder{dir.Value, folderPath};
    // Receives the name really created, which may differ from the one asked for; the returned path
    // is built from it.
    QString used;
    if (job.PictureForAnyName || IsCameraRawFile(name)) {
        if (WriteEmbeddedPicture(job, item, folder, file, used))
            return used.isEmpty() ? path : folderPath + u'/' + used;
    }
    Fd out{CreateExclusive(dir.Value, file, used)};
    if (out.Value < 0) return path;
    CopyByClusters(place, job, CapPlan(job.Plan, length), out.Value);
    return folderPath + u'/' + used;
}

// A template because both readers offer the same member names. It leaves Plan empty for the caller
// to fill, and a firstSector of 0 means unknown.
template <typename Reader>
Job FatFamilyJob(const Reader& r, const FoundFileInfo& item, uint64_t firstSector)
{
    Job job;
    job.Device = r.Handle();
    job.Path = r.DevicePath;
    job.SectorSize = r.SectorSize ? r.SectorSize : 512;
    job.ClusterBytes = uint64_t(r.SectorsPerCluster) * job.SectorSize;
    job.FirstSector = firstSector;
    job.PictureForAnyName = true;
    return job;
}

}  // namespace

// Id 12, counter 3 and "a.jpg" give "123Scanned.jpg" before cleaning. A name without a dot is
// appended whole, and anything from a NUL on is cut off.
QString PreviewTempFileName(int64_t id, uint32_t counter, const QString& name)
{
    QString n = name;
    n.replace(u',', u'-');
    const qsizetype dot = n.lastIndexOf(u'.');
    QByteArray ext = (dot < 0 ? n : n.mid(dot)).toUtf8();
    const qsizetype nul = ext.indexOf('\0');
    if (nul >= 0) ext.truncate(nul);
    // The extension came from disk: it may hold "/" or "..".
    return CleanComponent(QString::number(id) + QString::number(counter) + QStringLiteral("Scanned") +
                          QString::fromUtf8(ext));
}

QString PreviewPlace::NextPath(int64_t id, const QString& name) const
{
    QDir().mkdir(Folder);
    // The atomic counter gives each call its own number, even from several threads. Without one
    // the number is always 0.
    const uint32_t counter = Counter ? Counter->fetch_add(1) : 0;
    return Folder + u'/' + PreviewTempFileName(id, counter, name);
}

QString ExtractFatFileToTemp(const PreviewPlace& place, const CDosPartition& r, FoundFileInfo& item, uint64_t length,
                             QString name)
{
    Job job = FatFamilyJob(r, item, FatFirstSector(r, item));
    // Must come before Extract, which reads the offsets this may store in item. They stay in the
    // caller's record afterwards.
    DetectEmbeddedImages(job, item, name);
    // With a length of 0 the extents are not looked up; an embedded picture can still be written,
    // as it needs no plan.
    if (length) job.Plan = FatFileExtents(r, item);
    return Extract(place, job, item, length, name);
}

QString ExtractExFatFileToTemp(const PreviewPlace& place, const CexFAT& r, FoundFileInfo& item, uint64_t length,
                               QString name)
{
    Job job = FatFamilyJob(r, item, ExFatFirstSector(r, item));
    DetectEmbeddedImages(job, item, name);
    if (length) job.Plan = ExFatFileExtents(r, item);
    return Extract(place, job, item, length, name);
}

QString ExtractNtfsFileToTemp(const PreviewPlace& place, NTFileSys& r, FoundFileInfo& item, uint64_t length,
                              QString name)
{
    Job job;
    job.Device = r.Handle();
    job.Path = r.DevicePath();
    job.SectorSize = r.BytesPerSector() ? r.BytesPerSector() : 512;
    job.ClusterBytes = uint64_t(r.SectorsPerCluster()) * job.SectorSize;
    // Only a camera RAW file's first sector is looked for.
    if (IsCameraRawFile(name) && !NtfsFirstSector(r, item, job.FirstSector)) job.FirstSector = 0;
    DetectEmbeddedImages(job, item, name);
    // A failed look-up may have filled part of the plan, so it is replaced by an empty one.
    if (length && !NtfsFileExtents(r, item, job.Plan)) job.Plan = DataPlan();
    return Extract(place, job, item, length, name);
}

// Returns an empty path only when the folder or the file cannot be made. A stop request, a failed
// read or a failed write ends the loop, and the path of the shorter file is still returned.
QString CopySectorsToFile(const PreviewPlace& place, Source* source, bool cdMode, uint64_t start, uint64_t length,
                          const QString& fileName)
{
    QDir().mkdir(place.Folder);
    Fd dir{OpenOrMakeFolder(place.Folder)};
    if (dir.Value < 0) return QString();
    QString used;
    Fd out{CreateExclusive(dir.Value, CleanComponent(fileName), used)};
    if (out.Value < 0) return QString();
    // Carved and HFS starts count 512-byte units (2,048 on optical media),
    // whatever the source's own sectors are.
    const uint32_t unit = RawFileSys::CarvingUnit(cdMode);
    // Each turn reads 64 units and moves sector by 64, so the two numbers must change together.
    // With 512-byte units that is 32768 bytes.
    const uint32_t chunk = 64 * unit;
    std::vector<uint8_t> buf(chunk);
    uint64_t sector = start;
    for (uint64_t left = length; left && !place.Stopping(); sector += 64) {
        // After a short read the rest of the buffer holds zeros instead of bytes from the chunk
        // before.
        std::fill(buf.begin(), buf.end(), 0);
        if (!source || ReadSectorsFrom(*source, sector, buf.data(), chunk, cdMode ? kRawCdSectorSize : unit) <= 0)
            break;
        // The read is always a full chunk, but only what is left gets written: 40000 bytes go out
        // as 32768 and then 7232.
        const uint64_t n = std::min<uint64_t>(chunk, left);
        if (!WriteAll(out.Value, buf.data(), size_t(n))) break;
        left -= n;
    }
    return place.Folder + u'/' + used;
}

// Limits how much of a file is fetched, by its extension in any letter case: 15 MiB for the video
// list, 10 MiB for the audio list, 2 MiB for the rest. A 40 MiB ".MOV" gives 15 MiB, while a 1 MiB
// file keeps its size.
uint64_t MediaCap(const QString& name, uint64_t size)
{
    static const char* const video[] = {".mp4", ".mov", ".avi", ".m4v", ".m4b", ".3gp", ".dv"};
    static const char* const audio[] = {".aiff", ".wav", ".m4a", ".midi", ".au", ".mp3"};
    uint64_t cap = 2u << 20;
    for (const char* e : audio)
        if (name.endsWith(QLatin1String(e), Qt::CaseInsensitive)) cap = 10u << 20;
    for (const char* e : video)
        if (name.endsWith(QLatin1String(e), Qt::CaseInsensitive)) cap = 15u << 20;
    return std::min(size, cap);
}

// Works without a temporary file. An unknown reader code, an absent reader or a failed NTFS
// look-up gives an empty array, and a copy that breaks off gives fewer bytes than asked for. It
// takes no PreviewPlace, so no stop request is looked at here.
QByteArray ReadFileHead(const PreviewReaders& readers, int readerCode, const FoundFileInfo& item, uint64_t length)
{
    Job job;
    switch (readerCode) {
    case kReaderFat:
        if (!readers.Fat) return QByteArray();
        // The first sector is passed as 0 because only the plan is used here.
        job = FatFamilyJob(*readers.Fat, item, 0);
        job.Plan = FatFileExtents(*readers.Fat, item);
        break;
    case kReaderExFat:
        if (!readers.ExFat) return QByteArray();
        job = FatFamilyJob(*readers.ExFat, item, 0);
        job.Plan = ExFatFileExtents(*readers.ExFat, item);
        break;
    case kReaderNtfs:
        if (!readers.Ntfs) return QByteArray();
        job.Device = readers.Ntfs->Handle();
        job.SectorSize = readers.Ntfs->BytesPerSector() ? readers.Ntfs->BytesPerSector() : 512;
        if (!NtfsFileExtents(*readers.Ntfs, item, job.Plan)) return QByteArray();
        break;
    default: return QByteArray();
    }
    QByteArray head;
    // CopyPlan hands its bytes to this sink piece by piece; returning true accepts them.
    const auto out = [&head](const uint8_t* p, size_t n) {
        head.append(reinterpret_cast<const char*>(p), qsizetype(n));
        return true;
    };
    (void)CopyPlan(job.Device.get(), job.SectorSize, CapPlan(job.Plan, length), out, nullptr);
    return head;
}

// Chooses the extraction by reader code. An absent reader or another code gives an empty path,
// which LoadAndDelete turns into a null image.
QString ExtractFileToTemp(const PreviewPlace& place, const PreviewReaders& readers, int readerCode, FoundFileInfo& item,
                          uint64_t length, const QString& name)
{
    switch (readerCode) {
    case kReaderFat: return readers.Fat ? ExtractFatFileToTemp(place, *readers.Fat, item, length, name) : QString();
    case kReaderNtfs: return readers.Ntfs ? ExtractNtfsFileToTemp(place, *readers.Ntfs, item, length, name) : QString();
    case kReaderExFat:
        return readers.ExFat ? ExtractExFatFileToTemp(place, *readers.ExFat, item, length, name) : QString();
    default: return QString();
    }
}

bool MatchEmbeddedImages(const uint8_t* data, uint32_t size, const SourceHandle& source, const QString& device,
                         uint64_t sector, FoundFileInfo& scratch)
{
    // A fresh engine: a running scan's carving state stays its own.
    RawFileSys engine;
    // The engine counts sectors of this size, so sector must be given in units of size bytes.
    engine.SectorSize = size;
    engine.Src = source;
    uint8_t exact = 0;
    return engine.MatchHeaderAndParse(data, size, scratch, device, sector, &exact, 1);
}

StoreHooks PreviewStoreHooks(const PreviewReaders& readers)
{
    StoreHooks hooks;
    // The lambda holds its own copy of readers, so it can run after this function has returned.
    // The FAT and exFAT cases return true whatever sector they got, so a caller must still check
    // for 0.
    hooks.FirstSectorOfFile = [readers](const FoundFileInfo& record, int readerCode, uint64_t& sector) {
        switch (readerCode) {
        case kReaderFat:
            if (!readers.Fat) return false;
            sector = FatFirstSector(*readers.Fat, record);
            return true;
        case kReaderExFat:
            if (!readers.ExFat) return false;
            sector = ExFatFirstSector(*readers.ExFat, record);
            return true;
        case kReaderNtfs: return readers.Ntfs && NtfsFirstSector(*readers.Ntfs, record, sector);
        default: return false;
        }
    };
    hooks.MatchHeaderAndParse = MatchEmbeddedImages;
    return hooks;
}

QImage LoadAndDelete(const QString& path)
{
    QImage image;
    if (path.isEmpty()) return image;
    image.load(path);
    // The file is removed even when loading failed; the image no longer needs it, being held in
    // memory.
    QFile::remove(path);
    return image;
}
