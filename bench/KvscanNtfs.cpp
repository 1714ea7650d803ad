// kvscan scan --fs ntfs: the NTFS reader without a window.
#include "bench/KvscanCommon.h"

#include "app/GlobalApp.h"
#include "carving/headers/HeaderRecord.h"
#include "devices/SectorReader.h"
#include "fs/common/TypeFilter.h"
#include "fs/ntfs/NTFileSys.h"
#include "fs/ntfs/NtfsCarving.h"
#include "store/FoundItemStore.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

// A FILETIME (100 ns since 1601) as ISO 8601 UTC; empty when unset. Done by
// hand: a volume has hundreds of thousands of them.
QString FileTimeIso(uint32_t high, uint32_t low)
{
    const uint64_t t = (uint64_t(high) << 32) | low;
    if (t == 0) return {};
    // Integer division drops the part below a second, so times in the output are cut, not rounded.
    const uint64_t secs = t / 10000000u;
    // For example, t = 116444736000000000 gives secs = 11644473600, which is 134774 whole days, so
    // days is 0 and sod is 0: midnight on 1970-01-01.
    const int64_t days = int64_t(secs / 86400u) - 134774;  // 1601-01-01 to 1970-01-01
    const uint64_t sod = secs % 86400u;
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    const int64_t z = days + 719468;
    // An era is 400 years, or 146097 days. Subtracting 146096 first makes the truncating division
    // round down for a negative z; a FILETIME gives z >= 584694, so that branch does not run here.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Years are counted from 1 March, which puts the leap day last in its year. For 1970-01-01, z
    // = 719468 gives era 4, doe 135080, yoe 369 and doy 306.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March = 0. With doy 306 it is 1532 / 153 = 10, so day = 306 - 306 + 1
    // = 1 and month = 10 - 9 = 1.
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February still belong to the March-based year before, hence the extra 1: 369 + 4
    // * 400 + 1 = 1970.
    const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return QString::asprintf("%04lld-%02lld-%02lldT%02llu:%02llu:%02lluZ", static_cast<long long>(year),
                             static_cast<long long>(month), static_cast<long long>(day),
                             static_cast<unsigned long long>(sod / 3600), static_cast<unsigned long long>(sod / 60 % 60),
                             static_cast<unsigned long long>(sod % 60));
}

// Writes one found file's data; false (and nothing left behind) on any failure.
bool ExtractNtfsFile(int rootFd, NTFileSys& reader, const FoundFileInfo& f, const QStringList& folders,
                     const QString& source)
{
    NtfsFileData d;
    // The data is located and its kind checked before any folder or file is made, so a file
    // refused here leaves nothing to clean up.
    if (!reader.GetFileData(uint64_t(f.Id), d)) {
        std::fprintf(stderr, "kvscan: %s: its data cannot be located\n", qPrintable(f.Name));
        return false;
    }
    if (d.Mark != 0) {
        std::fprintf(stderr, "kvscan: %s: compressed or encrypted data is not extracted\n", qPrintable(f.Name));
        return false;
    }
    // From here on dirFd is owned by this function, and each later way out has to close it.
    const int dirFd = OpenFolderChain(rootFd, folders);
    if (dirFd < 0) {
        std::fprintf(stderr, "kvscan: cannot create the folder for %s: %s\n", qPrintable(f.Name), std::strerror(errno));
        return false;
    }
    QString used;
    // The name on disk may differ from f.Name, so the cleanup at the end removes the name held in
    // used, relative to dirFd.
    const int fd = CreateExclusive(dirFd, CleanComponent(f.Name), used);
    if (fd < 0) {
        std::fprintf(stderr, "kvscan: cannot create %s: %s\n", qPrintable(f.Name), std::strerror(errno));
        ::close(dirFd);
        return false;
    }
    bool ok = true;
    if (d.Resident) {
        ok = WriteAll(fd, d.ResidentBytes.data(), d.ResidentBytes.size());
    } else {
        // Lcn counts clusters from the start of the volume, while the source is addressed in bytes
        // from its own start. With 8 sectors of 512 bytes per cluster and a volume at sector 2048,
        // cb is 4096, base is 1048576, and Lcn 100 lies at byte 1458176.
        const uint64_t cb = uint64_t(reader.SectorsPerCluster()) * reader.SectorSize;
        const uint64_t base = reader.VolumeStartSector() * reader.SectorSize;
        // Runs are copied in pieces of at most 1 MiB, so memory use does not grow with the file: a
        // run of 2.5 MiB takes three passes.
        std::vector<uint8_t> buf(1 << 20);
        // left starts at the file's size, not at the length of its runs, which keeps the unused
        // tail of the last cluster out of the output. A 5000-byte file in one run of two 4096-byte
        // clusters gets 5000 bytes, not 8192.
        uint64_t left = d.Size;
        for (const ntfs::Run& r : d.Runs) {
            if (!ok || left == 0) break;
            // Run lengths were checked against the volume when decoded.
            uint64_t runLeft = std::min(left, r.Length * cb);
            uint64_t at = base + r.Lcn * cb;
            while (ok && runLeft) {
                const uint64_t n = std::min<uint64_t>(runLeft, buf.size());
                // A sparse run has no clusters to read, so its zeros are written out and the bytes
                // after it land at their right offset.
                if (r.Sparse) {
                    std::fill(buf.begin(), buf.begin() + ptrdiff_t(n), 0);
                } else if (ReadBytesAt(source, at, buf.data(), n) != int64_t(n)) {
                    std::fprintf(stderr, "kvscan: %s: the source cannot be read at byte %llu\n", qPrintable(f.Name),
                                 static_cast<unsigned long long>(at));
                    ok = false;
                    break;
                }
                ok = WriteAll(fd, buf.data(), size_t(n));
                at += n;
                runLeft -= n;
                left -= n;
            }
        }
        // Only a copy that met no error but still lacks bytes is reported here; a failed read has
        // already printed its own message.
        if (ok && left) {
            std::fprintf(stderr, "kvscan: %s: its runs end before its size\n", qPrintable(f.Name));
            ok = false;
        }
    }
    // close stands left of && so that it runs even when ok is already false. Its result counts
    // because a delayed write error may show up only there.
    ok = ::close(fd) == 0 && ok;
    // This must come before dirFd is closed, because the name is resolved relative to it.
    if (!ok) ::unlinkat(dirFd, used.toUtf8().constData(), 0);
    ::close(dirFd);
    return ok;
}

}  // namespace

// Runs the reader over the chosen volume, prints the rows sorted by Id, then the statistics, and
// extracts last. It returns 1 when the headers do not load, the extract folder does not open or at
// least one file fails to extract; failed reads during the scan are only reported.
int ScanNtfs(const ScanOptions& o, const VolumeChoice& v)
{
    if (!LoadScanHeaders(o)) return 1;
    FoundItemStore store;
    NTFileSys reader;
    // The store, headers, sector size, formats and carving are all set on the reader before
    // Initialize and ScanVolume run.
    reader.SetStore(&store);
    reader.Scan.Headers = GlobalApp::ActiveHeaderRecords;
    reader.Scan.SectorSize = v.SectorSize;
    reader.UseEnabledFormats();
    InstallNtfsCarving(reader, &store);
    QElapsedTimer t;
    t.start();
    // The second argument is the end sector, not a count. It is held at UINT64_MAX when Start +
    // Count would wrap round to a small number.
    reader.Initialize(v.Start, v.Count > UINT64_MAX - v.Start ? UINT64_MAX : v.Start + v.Count, nullptr, o.Source);
    reader.ScanVolume();
    const qint64 ns = t.nsecsElapsed();

    // The store lists a file under its folder and under its type folder; one row each.
    std::vector<const FoundFileInfo*> items;
    std::unordered_set<const FoundFileInfo*> seen;
    store.ForEachChildEntry([&](FoundFileInfo* f) {
        // The root's own entry is left out, recognised by its Id and ParentId together.
        // insert(f).second is true only the first time a pointer is met, which drops the second
        // listing.
        if ((f->Id != kNtfsRootId || f->ParentId != kNtfsRootParentId) && seen.insert(f).second) items.push_back(f);
    });
    // Being stable, the sort keeps items with equal Ids in the order the store gave them.
    std::stable_sort(items.begin(), items.end(),
                     [](const FoundFileInfo* a, const FoundFileInfo* b) { return a->Id < b->Id; });
    // Builds the folder path by climbing ParentId; prepending puts the outermost folder first. For
    // a file in B, which lies in A under the root, parts goes from [B] to [A, B]. Both the Path
    // column and extraction use it.
    auto foldersOf = [&](const FoundFileInfo* f) {
        QStringList parts;
        int64_t pid = f->ParentId;
        // Damaged records can make folders each other's parent, and the limit of 512 levels ends
        // such a loop.
        for (int depth = 0; pid != kNtfsRootId && depth < 512; ++depth) {
            const FoundFileInfo* p = store.Item(pid);
            // When a parent is not in the store the climb stops, and the path begins at the
            // topmost folder that was found.
            if (!p || p == f) break;
            parts.prepend(p->Name);
            if (p->ParentId == pid) break;
            pid = p->ParentId;
        }
        return parts;
    };
    PrintTsvHeader();
    QHash<QString, QString> labels;
    for (const FoundFileInfo* f : items) {
        TsvRow r;
        r.Id = f->Id;
        r.ParentId = f->ParentId;
        r.Folder = f->IsFolder();
        r.Name = f->Name;
        QStringList parts = foldersOf(f);
        parts.append(f->Name);
        r.Path = parts.join(QLatin1Char('/'));
        r.Size = f->Size;
        r.Start = f->Start;
        // Each time is split over two slots: 0 and 2 are the high and low halves of the modified
        // time, 1 and 3 those of the created time.
        r.Modified = FileTimeIso(f->Times[0], f->Times[2]);
        r.Created = FileTimeIso(f->Times[1], f->Times[3]);
        r.Deleted = f->IsDeleted != 0;
        r.Carved = !r.Folder && f->IsRawFile != 0;
        if (!r.Folder) {
            // The label depends on the extension only.
            const qsizetype dot = f->Name.lastIndexOf(QLatin1Char('.'));
            // The key keeps the dot and is upper-cased, so a.jpg and b.JPG share one lookup; names
            // without a dot share the empty key.
            const QString ext = dot >= 0 ? f->Name.mid(dot).toUpper() : QString();
            auto it = labels.constFind(ext);
            if (it == labels.constEnd()) {
                QString label;
                // TypeLabel may fill its array without a terminating zero, hence strnlen. When no
                // header matches, the empty label is cached too, so the search is not repeated for
                // that extension.
                if (const HeaderRecord* h = MatchedHeaderRecord(reader.Scan.Headers, f->Name))
                    label = QString::fromLatin1(h->TypeLabel, qsizetype(strnlen(h->TypeLabel, sizeof h->TypeLabel)));
                it = labels.insert(ext, label);
            }
            r.TypeLabel = it.value();
        }
        PrintTsvRow(r);
    }
    std::fflush(stdout);

    const uint64_t volumeBytes = v.Count * v.SectorSize;
    std::fprintf(stderr, "kvscan: %u file(s), %u folder(s), %llu bytes; %llu MFT record(s) in %.3f s (%.1f MB/s of volume)\n",
                 unsigned(reader.Totals().FoundFiles), unsigned(reader.Totals().FoundFolders),
                 static_cast<unsigned long long>(reader.Totals().FoundBytes),
                 static_cast<unsigned long long>(reader.RecordCount()), double(ns) / 1e9,
                 MegabytesPerSecond(volumeBytes, ns));
    const NTFileSys::PassTimings& pt = reader.Timings();
    std::fprintf(stderr, "kvscan: walk %.3f s, lost-entry search %.3f s, free-cluster list %.3f s, carving %.3f s\n",
                 pt.Walk, pt.LostSearch, pt.FreeList, pt.Carving);
    if (reader.RawSectorScan()) std::fprintf(stderr, "kvscan: NTFS structures unusable; the volume is raw sectors\n");
    for (const QString& line : reader.Log()) std::fprintf(stderr, "kvscan: %s\n", qPrintable(line));
    if (reader.ReadFailures())
        std::fprintf(stderr, "kvscan: %llu read(s) failed and were skipped\n",
                     static_cast<unsigned long long>(reader.ReadFailures()));

    // A volume carved as raw sectors was still scanned to its end.
    int status = 0;
    if (!o.ExtractDir.isEmpty()) {
        // O_DIRECTORY makes the open fail on anything but a folder. The rows are already printed
        // by then, so a failure here loses only the extraction.
        const int rootFd = ::open(QFile::encodeName(o.ExtractDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (rootFd < 0) {
            std::fprintf(stderr, "kvscan: cannot open %s: %s\n", qPrintable(o.ExtractDir), std::strerror(errno));
            return 1;
        }
        int written = 0, failed = 0;
        for (const FoundFileInfo* f : items) {
            // Folders and carved items are passed over and count neither as written nor as failed.
            if (f->IsFolder() || f->IsRawFile) continue;
            if (ExtractNtfsFile(rootFd, reader, *f, foldersOf(f), o.Source)) ++written;
            else ++failed;
        }
        ::close(rootFd);
        std::fprintf(stderr, "kvscan: %d file(s) written, %d failed\n", written, failed);
        if (failed) status = 1;
    }
    return status;
}
