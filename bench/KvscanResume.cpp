// kvscan resume: reads a scan-information file back, as the program's resume
// does, and prints the scan's TSV; and the --save-scan of kvscan scan.
#include "bench/Kvscan.h"
#include "bench/KvscanCommon.h"

#include "app/GlobalApp.h"
#include "fs/common/StoreListing.h"
#include "fs/fat/CDosPartition.h"
#include "fs/fat/exfat/CexFAT.h"
#include "fs/ntfs/NTFileSys.h"
#include "resume/QResumeRecoveryThread.h"
#include "resume/SavedDrive.h"
#include "resume/ScanInformationFile.h"
#include "store/FoundItemStore.h"
#include "store/ReservedIds.h"

#include <QFileInfo>
#include <cstdio>
#include <string>

DriveRecord KvscanScanRecord(const ScanOptions& o, const VolumeChoice& v)
{
    // An image file is kept as an image: the whole file (kind 5), or a volume
    // inside it (taken from an image file).
    DriveRecord d{};
    // The absolute path keeps the saved record valid when the scan is resumed from another working
    // directory.
    d.SetDevicePath(QFileInfo(o.Source).absoluteFilePath());
    d.SetName(QFileInfo(o.Source).fileName().left(127));
    d.FileSystemType = v.FsByte;
    d.StartSector = v.Start;
    d.SectorCount = v.Count;
    // A sector size of 0 becomes 512. The next line multiplies by d.SectorSize, not v.SectorSize,
    // so 2048 sectors then give 1048576 bytes instead of 0.
    d.SectorSize = v.SectorSize ? v.SectorSize : 512;
    d.SizeBytes = v.Count * d.SectorSize;
    // Only the start decides the kind: a volume that begins at sector 0 is recorded as a whole
    // image, whatever its length.
    if (v.Start == 0) {
        d.Kind = kKindImageFixed;
    } else {
        d.Kind = kKindVolume;
        d.IsLogicalVolume = 1;
        d.VolumeSource = 2;
    }
    return d;
}

// Returns 0 without writing when no save file was asked for, so callers need not test for the
// option themselves.
int KvscanSaveScan(const ScanOptions& o, const VolumeChoice& v, const FoundItemStore& store, const CDosPartition* fat,
                   const CexFAT* exfat, const NTFileSys* ntfs)
{
    if (o.SaveScan.isEmpty()) return 0;
    const DriveRecord d = KvscanScanRecord(o, v);
    ScanInformationSource s;
    // The source struct only borrows these objects; d has to stay alive until WriteScanInformation
    // returns.
    s.Drive = &d;
    s.Store = &store;
    s.Fat = fat;
    s.ExFat = exfat;
    s.Ntfs = ntfs;
    QString error;
    if (!WriteScanInformation(s, o.SaveScan, &error)) {
        std::fprintf(stderr, "kvscan: --save-scan: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}

// Reads the saved scan on the resume thread, picks the root ids, time encoding and save function
// by file system, extracts if asked, and prints the rows last. It returns 2 for a bad command line
// and 1 when the scan cannot be used, was not read to its end or extraction fails.
int KvscanResume(int argc, char** argv)
{
    ScanOptions o;
    QString scanFile;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option given last, without its value, fails this test and ends in the usage branch
        // below.
        if ((a == "--extract" || a == "--headers") && i + 1 < argc) {
            (a == "--extract" ? o.ExtractDir : o.Headers) = QString::fromUtf8(argv[++i]);
        } else if (a == "--help" || a == "-h") {
            KvscanUsage(stdout);
            return 0;
        } else if (!a.empty() && a[0] != '-' && scanFile.isEmpty()) {
            scanFile = QString::fromUtf8(argv[i]);
        } else {
            KvscanUsage(stderr);
            return 2;
        }
    }
    if (scanFile.isEmpty()) {
        KvscanUsage(stderr);
        return 2;
    }
    if (!LoadScanHeaders(o)) return 1;
    FoundItemStore store;
    QResumeRecoveryThread resume;
    resume.SetStore(&store);
    // A stop request left set from earlier must be cleared before the thread starts.
    GlobalApp::StopRequested = false;
    resume.Start(scanFile);
    // The error, the drive record and the store are read only after the thread has finished.
    resume.wait();
    if (!resume.LastError().isEmpty()) {
        std::fprintf(stderr, "kvscan: %s: %s\n", qPrintable(scanFile), qPrintable(resume.LastError()));
        // An error is fatal only when nothing was read. Otherwise the items read so far are still
        // listed, and ReadToEnd decides the exit status.
        if (!resume.ItemsRead()) return 1;
    }
    const DriveRecord& d = resume.Drive();
    // The data source comes from the saved drive record, since the command line names only the
    // scan file.
    o.Source = SavedDevicePath(d);
    int64_t rootId = 0, rootParentId = 0;
    TimeEncoding enc = TimeEncoding::Dos;
    // The functions stored here capture resume by reference and use its reader, so resume must
    // outlive the extraction.
    std::function<void(FileSaver&, FoundFileInfo&, const SaveFolder&)> save;
    switch (d.FileSystemType) {
    case kFsFat:
        rootId = kFatRootId, rootParentId = kFatRootParentId;
        save = [&](FileSaver& s, FoundFileInfo& f, const SaveFolder& to) { s.SaveFatFile(*resume.FatReader(), f, to); };
        break;
    case kFsExFat:
        rootId = kExFatRootId, rootParentId = kExFatRootParentId, enc = TimeEncoding::ExFat;
        save = [&](FileSaver& s, FoundFileInfo& f, const SaveFolder& to) { s.SaveExFatFile(*resume.ExFatReader(), f, to); };
        break;
    default:
        std::fprintf(stderr, "kvscan: resume lists FAT and exFAT scans only\n");
        return 1;
    }
    const std::vector<ListedItem> items = ListStoreItems(store, rootId, rootParentId, GlobalApp::ActiveHeaderRecords);
    int status = resume.ReadToEnd() ? 0 : 1;
    // savedAs runs parallel to items, index by index. Extraction comes before printing so that a
    // row can show the name its file was saved under.
    std::vector<QString> savedAs(items.size());
    if (!o.ExtractDir.isEmpty() && ExtractListed(o, items, store, save, savedAs) != 0) status = 1;
    PrintTsvHeader();
    for (size_t i = 0; i < items.size(); ++i) {
        TsvRow r = RowOf(items[i]);
        SetTimes(r, items[i].Times, enc);
        r.SavedAs = savedAs[i];
        PrintTsvRow(r);
    }
    std::fflush(stdout);
    std::fprintf(stderr, "kvscan: %u item(s) read back from %s\n", resume.ItemsRead(), qPrintable(scanFile));
    return status;
}
