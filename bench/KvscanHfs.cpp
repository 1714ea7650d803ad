// kvscan scan --fs hfs: the HFS and HFS+ scan without a window. The volume is
// checked as the program checks it (header, alternate header, B-trees) and
// carved allocation block by allocation block; --start and --count count
// allocation blocks of the volume, as the program's scan region does.
#include "bench/KvscanCommon.h"

#include "app/GlobalApp.h"
#include "carving/MemoryCarveSink.h"
#include "carving/RawFileSys.h"
#include "devices/GetVolume.h"
#include "devices/SectorReader.h"
#include "fs/hfs/QThreadScanVolume.h"
#include "platform/Source.h"

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

bool IsHfsTag(const QString& tag)
{
    // "HFS", "HFS+", "HFSX" and their encrypted forms name no other file system.
    return tag.contains(QLatin1String("HFS"));
}

// The first HFS-family volume of the partition-map readers' list; false when none.
bool FirstHfsVolume(const QString& source, VolumeChoice& v)
{
    // Fills v only when a volume is found; otherwise the caller's start and count stand. The
    // global drive list is rebuilt for the search and emptied again.
    std::shared_ptr<Source> src = SourceCache::Instance().Get(source.toStdString());
    if (!src) return false;
    FreeDriveList();
    DriveRecord* disk = NewDriveRecord();
    disk->Kind = kKindDrive;
    disk->SetDevicePath(source);
    disk->SizeBytes = src->Size();
    disk->SectorSize = src->LogicalSectorSize() ? src->LogicalSectorSize() : 512;
    AppendDriveRecord(disk);
    g_driveListTail = disk;
    GetVol vol;
    vol.ReadPartitionMaps(disk);
    bool found = false;
    for (DriveRecord* r = g_driveListHead; r && !found; r = r->Next) {
        if (!r->IsVolume() || r->IsHidden || !IsHfsTag(r->GetFsTag())) continue;
        // Copied out of the record now, because FreeDriveList below ends its life.
        v.Start = r->StartSector;
        v.Count = r->SectorCount;
        v.FsByte = r->FileSystemType;
        found = true;
    }
    FreeDriveList();
    return found;
}

// Copies one carved file out of the source; false (and no file left) on any failure.
bool ExtractFile(int rootFd, const QString& source, const MemoryCarveSink& sink, const MemoryCarveSink::Item& item)
{
    // Opens the folder, creates a new file and copies the item in chunks of up to 1 MiB. Each way
    // out closes the folder's descriptor. An item of size 0 skips the loop and leaves an empty
    // file that counts as written.
    int dirFd = OpenFolderChain(rootFd, sink.PathParts(item.ParentId));
    if (dirFd < 0) {
        std::fprintf(stderr, "kvscan: cannot create the folder for %s: %s\n", qPrintable(item.Name), std::strerror(errno));
        return false;
    }
    QString used;
    // The name really used comes back in used, and the removal below needs that one rather than
    // the item's name.
    const int fd = CreateExclusive(dirFd, CleanComponent(item.Name), used);
    if (fd < 0) {
        std::fprintf(stderr, "kvscan: cannot create %s: %s\n", qPrintable(item.Name), std::strerror(errno));
        ::close(dirFd);
        return false;
    }
    std::vector<uint8_t> buf(1 << 20);
    // Start counts 512-byte sectors. One too large to turn into a byte offset clears ok, which
    // skips the loop and removes the empty file below.
    bool ok = item.Start <= UINT64_MAX / 512;
    uint64_t offset = ok ? item.Start * 512 : 0, left = item.Size;
    while (left && ok) {
        const uint64_t chunk = std::min<uint64_t>(left, buf.size());
        const int64_t n = ReadBytesAt(source, offset, buf.data(), chunk);
        // A short read fails the file as well. With 512 bytes read at offset 4096, the message
        // names byte 4608.
        if (n != static_cast<int64_t>(chunk)) {
            std::fprintf(stderr, "kvscan: %s: the source cannot be read at byte %llu\n", qPrintable(item.Name),
                         static_cast<unsigned long long>(offset + (n > 0 ? static_cast<uint64_t>(n) : 0)));
            ok = false;
            break;
        }
        ok = WriteAll(fd, buf.data(), static_cast<size_t>(chunk));
        if (!ok) std::fprintf(stderr, "kvscan: %s: write failed: %s\n", qPrintable(used), std::strerror(errno));
        offset += chunk;
        left -= chunk;
    }
    // close stands first so that it runs even after a failure, and an error that it reports also
    // fails the file.
    ok = ::close(fd) == 0 && ok;
    if (!ok) ::unlinkat(dirFd, used.toUtf8().constData(), 0);
    ::close(dirFd);
    return ok;
}

} // namespace

// Settles which volume to scan, runs the scanner into a memory sink, prints the rows, then
// compares the speed with a plain read and extracts if asked. The status is 1 when the headers
// cannot be loaded, nothing is found, the destination cannot be opened or a file fails.
int ScanHfs(const ScanOptions& o, const VolumeChoice& chosen)
{
    if (!LoadScanHeaders(o)) return 1;
    // A copy, since the search below may replace the start, count and file-system byte of the
    // caller's choice.
    VolumeChoice v = chosen;
    // Without --volume, the first volume that a partition map calls HFS,
    // HFS+ or HFSX (an HFS+ volume carries no file-system byte of its own).
    if (!o.Volume && v.FsByte != kFsHfs && !FirstHfsVolume(o.Source, v)) {
        // A bare volume with no partition map: its own signature at sector 2
        // tells HFS ("BD") from HFS+.
        uint8_t sector[512] = {};
        // The bound keeps (Start + 2) * 512 within 64 bits. A failed or short read leaves the byte
        // as it was, and the volume then takes the HFS+ path.
        if (v.Start <= UINT64_MAX / 512 - 2 &&
            ReadBytesAt(o.Source, (v.Start + 2) * 512, sector, sizeof sector) == int64_t(sizeof sector) &&
            sector[0] == 'B' && sector[1] == 'D')
            v.FsByte = kFsHfs;
    }

    DriveRecord d{};
    d.SetDevicePath(o.Source);
    d.SetName(o.Source);
    d.IsLogicalVolume = 1;
    d.FileSystemType = v.FsByte == kFsHfs ? kFsHfs : kFsOther;  // 0 takes the HFS+ path
    d.StartSector = v.Start;
    d.SectorCount = v.Count;
    // These flags are shared by the whole process, so they are set before the scan starts.
    GlobalApp::ImageFileSource = false;
    GlobalApp::StopRequested = false;
    GlobalApp::VolumeScanRequested = true;

    // Declared before the scanner, which holds a pointer to it, so that it is destroyed after the
    // scanner.
    MemoryCarveSink sink;
    QThreadScanVolume scan;
    scan.SetSink(&sink);
    scan.PreviewSetting = [] { return false; };
    scan.SetDrive(d);
    const uint64_t first = o.Start;
    // The end is exclusive, and 0 stands for no limit. --start 100 with --count 50 gives 100 to
    // 150, and a sum that would overflow is held at the highest value.
    const uint64_t end = o.HaveCount ? (o.Count > UINT64_MAX - first ? UINT64_MAX : first + o.Count) : 0;
    scan.SetRange(QString::number(first), QString::number(end));
    bool nothing = false;
    // Connected without a receiver object, the lambda runs directly in the code that emits the
    // signal, so nothing is already set for messages sent before ScanVolume returns.
    QObject::connect(&scan, &QThreadScanVolume::CreateMacFileSysLog,
                     [&nothing](const QString& a, const QString& b, const QString& c) {
                         // Compared before trimming: the trailing space is part of the text that
                         // must match.
                         if (b == QLatin1String("Nothing is found ")) nothing = true;
                         QStringList parts;
                         for (const QString& p : {a, b, c})
                             if (!p.isEmpty()) parts << p.trimmed();
                         std::fprintf(stderr, "kvscan: %s\n", qPrintable(parts.join(QLatin1Char(' '))));
                     });

    QElapsedTimer t;
    t.start();
    scan.ScanVolume();
    // Taken before the rows are printed, so that output does not slow the measured speed.
    const qint64 ns = t.nsecsElapsed();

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
        PrintTsvRow(r);
    }
    std::fflush(stdout);

    const uint64_t spb = scan.SectorsPerBlock();
    std::fprintf(stderr, "kvscan: %s\n", qPrintable(RawFileSys::TotalSummaryText()));
    // Zero sectors per block means that there is no block size to work with, so the volume line
    // and the speed comparison are left out.
    if (spb) {
        std::fprintf(stderr, "kvscan: %s, %u-byte allocation blocks (%llu sectors each), catalog nodes of %u bytes\n",
                     scan.Volume().IsPlus ? "HFS+" : "HFS", scan.Volume().BlockSize, static_cast<unsigned long long>(spb),
                     scan.CatalogNodeSize());
        // The carved range in bytes against a plain read of the same sectors.
        const uint64_t blocks = std::min<uint64_t>(end ? end : UINT64_MAX, scan.Volume().TotalBlocks);
        // Blocks are cut to the volume's total: start 100, end 150 and a total of 120 with 8
        // sectors each give 20 * 8 = 160 sectors. A start at or past the end gives 0 instead of
        // wrapping.
        const uint64_t sectors = blocks > first ? (blocks - first) * spb : 0;
        // The first carved sector on the source: a volume at 2048 whose first block is at sector
        // 0, with start 100 and 8 sectors per block, gives 2848.
        const uint64_t base = v.Start + scan.Volume().FirstBlockSector + first * spb;
        const double carve = MegabytesPerSecond(sectors * 512, ns);
        const double plain = PlainReadSpeed(o.Source, base, sectors, 512);
        // A plain speed of 0, as for an empty range, prints a ratio of 0.00 instead of dividing by
        // it.
        std::fprintf(stderr, "kvscan: carving %.1f MB/s, plain read %.1f MB/s, ratio %.2f\n", carve, plain,
                     plain > 0 ? carve / plain : 0.0);
    }
    if (scan.UnreadableBlocks())
        std::fprintf(stderr, "kvscan: %llu allocation block(s) could not be read and were skipped\n",
                     static_cast<unsigned long long>(scan.UnreadableBlocks()));
    int status = nothing ? 1 : 0;

    if (!o.ExtractDir.isEmpty()) {
        // The folder must exist already; it is not made here. The rows are out by now, so a
        // failure costs only the extraction.
        const int rootFd = ::open(QFile::encodeName(o.ExtractDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (rootFd < 0) {
            std::fprintf(stderr, "kvscan: cannot open %s: %s\n", qPrintable(o.ExtractDir), std::strerror(errno));
            return 1;
        }
        int failed = 0, written = 0;
        for (const MemoryCarveSink::Item& it : sink.Items()) {
            if (it.IsFolder) continue;
            if (ExtractFile(rootFd, o.Source, sink, it))
                ++written;
            else
                ++failed;
        }
        ::close(rootFd);
        std::fprintf(stderr, "kvscan: %d file(s) written, %d failed\n", written, failed);
        // One failed file is enough for status 1, but the loop has still tried all the others.
        if (failed) status = 1;
    }
    return status;
}
