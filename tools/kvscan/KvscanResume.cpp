// kvscan resume: reads a scan-information file back, as the program's resume
// does, and prints the scan's TSV; and the --save-scan of kvscan scan.
#include "tools/kvscan/Kvscan.h"
#include "tools/kvscan/KvscanCommon.h"

#include "carving/CarvedIds.h"
#include "carving/MemoryCarveSink.h"
#include "devices/DriveList.h"
#include "devices/DriveLoading.h"
#include "fs/common/StoreListing.h"
#include "fs/fat/CDosPartition.h"
#include "fs/fat/exfat/CexFAT.h"
#include "fs/ntfs/NTFileSys.h"
#include "platform/SourceHandle.h"
#include "resume/QResumeRecoveryThread.h"
#include "resume/SavedDrive.h"
#include "resume/ScanInformationFile.h"
#include "store/FoundItemStore.h"
#include "store/ReservedIds.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <string>
#include <sys/stat.h>

namespace {

bool IsBlockDevice(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISBLK(st.st_mode);
}

// A block device is saved as the drives code lists it: the disk of the media
// enumeration (model and serial from sysfs, a loop device's backing file),
// or the volume walk's record at the scanned start, so that a resume finds
// it again under another device name. False when the lists do not hold it.
bool ListedDeviceRecord(const ScanOptions& o, const VolumeChoice& v, DriveRecord& out)
{
    g_driveLoadDelayMs = 0;
    LoadDriveList();
    const QString want = QFileInfo(o.Source).canonicalFilePath();
    const DriveRecord* disk = nullptr;
    for (const DriveRecord* r = CurrentDrives()->Head(); r && !disk; r = r->Next)
        if (!r->IsLogicalVolume && QFileInfo(r->GetDevicePath()).canonicalFilePath() == want) disk = r;
    const bool wholeDisk = v.Start == 0 && v.FsByte == kFsOther && !v.Hfs;
    const DriveRecord* pick = nullptr;
    if (disk) {
        for (const DriveRecord* r = CurrentDrives()->Head(); r && !pick && !wholeDisk; r = r->Next)
            if (r->IsLogicalVolume == disk->Id && r->StartSector == v.Start) pick = r;
        if (!pick) pick = disk;
    }
    if (pick) {
        out = *pick;
        out.Next = nullptr;
        // A file system the walk did not list (a bare one on the whole disk)
        // is still the one scanned.
        if (pick == disk && !wholeDisk) out.FileSystemType = v.FsByte;
    }
    FreeDriveList();
    return pick != nullptr;
}

bool IsDeviceRecord(const DriveRecord& r)
{
    return (r.IsLogicalVolume && r.VolumeSource == 0) || (!r.IsLogicalVolume && r.Kind == kKindDrive);
}

}  // namespace

DriveRecord KvscanScanRecord(const ScanOptions& o, const VolumeChoice& v)
{
    DriveRecord d{};
    if (IsBlockDevice(o.Source) && ListedDeviceRecord(o, v, d)) return d;
    // An image file is kept as an image: the whole file (kind 5), or a volume
    // inside it (taken from an image file).
    d.SetDevicePath(QFileInfo(o.Source).absoluteFilePath());
    d.SetName(QFileInfo(o.Source).fileName().left(127));
    d.FileSystemType = v.FsByte;
    d.StartSector = v.Start;
    d.SectorCount = v.Count;
    d.SectorSize = v.SectorSize ? v.SectorSize : 512;
    d.SizeBytes = v.Count * d.SectorSize;
    if (v.Start == 0) {
        d.Kind = kKindImageFixed;
    } else {
        d.Kind = kKindVolume;
        d.IsLogicalVolume = 1;
        d.VolumeSource = 2;
    }
    return d;
}

int KvscanSaveScan(const ScanOptions& o, const VolumeChoice& v, const FoundItemStore& store, const CDosPartition* fat,
                   const CexFAT* exfat, const NTFileSys* ntfs)
{
    if (o.SaveScan.isEmpty()) return 0;
    if (StopSignal()) {
        std::fprintf(stderr, "kvscan: --save-scan %s is not written: the run was stopped by %s\n",
                     qPrintable(o.SaveScan), StopSignalName());
        return 1;
    }
    const DriveRecord d = KvscanScanRecord(o, v);
    ScanInformationSource s;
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

int KvscanSaveCarvedScan(const ScanOptions& o, const VolumeChoice& v, const MemoryCarveSink& sink)
{
    if (o.SaveScan.isEmpty()) return 0;
    // The carving tree as the program's store holds it.
    FoundItemStore store;
    for (const MemoryCarveSink::Item& it : sink.Items()) {
        FoundFileInfo f;
        f.Id = it.Id;
        f.ParentId = it.ParentId;
        f.Size = it.Size;
        f.Start = it.Start;
        f.Group = it.Group;
        f.Attributes = it.IsFolder ? kAttrFolder : kAttrFile;
        f.IsRawFile = it.IsFolder ? 0 : 1;
        f.InfoText = it.InfoText;
        for (int k = 0; k < 2; ++k) {
            f.EmbeddedImageOffset[k] = it.EmbeddedImageOffset[k];
            f.EmbeddedImageLength[k] = it.EmbeddedImageLength[k];
        }
        f.SubFormat = it.SubFormat;
        f.HasSubFormat = it.HasSubFormat;
        if (it.Id == CarveIds::RootId) store.SetDirTreeItem();
        else if (it.IsFolder && it.Id == CarveIds::CategoryFolderId(it.Group))
            store.SetDirTreeItem(char(it.Group), uint32_t(it.Id));
        else if (it.IsFolder) store.GetDirRawRecovery(f, it.Name, char(it.Group));
        else store.AddCarvedFile(f, it.Name, true);
    }
    return KvscanSaveScan(o, v, store, nullptr, nullptr, nullptr);
}

namespace {

// The carving tree read back, as the carving run's sink held it: a carved
// file's type label is its type folder's name.
void RebuildCarvedSink(const FoundItemStore& store, MemoryCarveSink& sink)
{
    QHash<int64_t, QString> folderNames;
    for (int64_t id : store.ItemIds()) {
        const FoundFileInfo* f = store.Item(id);
        if (!f) continue;
        if (f->Id == CarveIds::RootId && f->IsFolder()) {
            sink.RootCreated();
        } else if (f->IsFolder()) {
            folderNames.insert(f->Id, f->Name);
            if (f->Id != CarveIds::CategoryFolderId(f->Group)) sink.TypeFolderRequested(f->Group, f->Name, *f);
        } else {
            sink.CarvedFileAdded(*f, f->Name, folderNames.value(f->ParentId));
        }
    }
}

}  // namespace

namespace {

int ResumeRun(int argc, char** argv)
{
    ScanOptions o;
    QString scanFile;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto bad = [](const QString& what) {
            std::fprintf(stderr, "kvscan: %s\n", qPrintable(what));
            KvscanUsage(stderr);
            return 2;
        };
        if (a == "--extract" || a == "--headers") {
            if (i + 1 >= argc) return bad(QStringLiteral("%1 needs a value").arg(QString::fromStdString(a)));
            (a == "--extract" ? o.ExtractDir : o.Headers) = QString::fromUtf8(argv[++i]);
        } else if (a == "--help" || a == "-h") {
            KvscanUsage(stdout);
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            return bad(QStringLiteral("unknown option %1").arg(QString::fromUtf8(argv[i])));
        } else if (scanFile.isEmpty()) {
            scanFile = QString::fromUtf8(argv[i]);
        } else {
            return bad(QStringLiteral("resume takes one SCANFILE; %1 is one too many").arg(QString::fromUtf8(argv[i])));
        }
    }
    if (scanFile.isEmpty()) {
        std::fprintf(stderr, "kvscan: resume needs a SCANFILE\n");
        KvscanUsage(stderr);
        return 2;
    }
    if (const int bad = CheckHeaderFile(o.Headers)) return bad;
    if (QFileInfo(scanFile).isDir()) {
        std::fprintf(stderr, "kvscan: %s is a folder, not a scan-information file\n", qPrintable(scanFile));
        return 1;
    }
    if (!LoadScanHeaders(o)) return 1;
    // A saved disk or volume is looked for among the attached ones, as the
    // program's drive list holds them.
    DriveRecord saved{};
    if (scaninfo::ReadHeadAndDriveRecord(scanFile, saved) && IsDeviceRecord(saved)) {
        g_driveLoadDelayMs = 0;
        LoadDriveList();
    }
    ScanSession session;
    FoundItemStore& store = session.Store();
    QResumeRecoveryThread resume;
    resume.SetStore(&store);
    // The thread's own running and saved flags; the session's totals.
    resume.SetContext({nullptr, nullptr, &session.Totals()});
    resume.Start(scanFile);
    resume.wait();
    for (const QString& fault : resume.Faults())
        std::fprintf(stderr, "kvscan: %s: %s\n", qPrintable(scanFile), qPrintable(fault));
    if (!resume.LastError().isEmpty()) {
        std::fprintf(stderr, "kvscan: %s: %s\n", qPrintable(scanFile), qPrintable(resume.LastError()));
        if (!resume.ItemsRead()) return 1;
    }
    const DriveRecord& d = resume.Drive();
    o.Source = SavedDevicePath(d);
    // The recorded drive is opened here once, for every save that follows.
    o.Handle = OpenSourceHandle(o.Source.toStdString());
    // The saved volume's bytes of the device it is read from now.
    const uint64_t unit = d.SectorSize ? d.SectorSize : 512;
    const bool bounded = d.IsVolume() && d.SectorCount && d.StartSector <= UINT64_MAX / unit &&
                         d.SectorCount <= UINT64_MAX / unit && !d.IsUnlocked;
    if (const int refused = WritePathAllowed(o.Source, o.ExtractDir, "--extract", bounded ? d.StartSector * unit : 0,
                                             bounded ? d.SectorCount * unit : UINT64_MAX))
        return refused;
    const bool whole = resume.ReadToEnd() && !resume.ItemsPastSource();
    if (resume.ItemsPastSource())
        std::fprintf(stderr, "kvscan: %s: %u file(s) claim more bytes than %s holds; left out\n", qPrintable(scanFile),
                     resume.ItemsPastSource(), qPrintable(o.Source));
    int64_t rootId = 0, rootParentId = 0;
    TimeEncoding enc = TimeEncoding::Dos;
    SavingSource source;
    source.FsByte = d.FileSystemType;
    source.DevicePath = o.Source;
    source.Handle = o.Handle;
    source.SectorSize = 512;
    switch (d.FileSystemType) {
    case kFsFat:
        rootId = kFatRootId, rootParentId = kFatRootParentId;
        source.Fat = resume.FatReader();
        break;
    case kFsExFat:
        rootId = kExFatRootId, rootParentId = kExFatRootParentId, enc = TimeEncoding::ExFat;
        source.ExFat = resume.ExFatReader();
        break;
    case kFsNtfs:
        rootId = kNtfsRootId, rootParentId = kNtfsRootParentId, enc = TimeEncoding::FileTime;
        source.Ntfs = resume.NtfsReader();
        break;
    default: {
        // A carving run (raw or HFS): its tree, printed and saved as the run did.
        MemoryCarveSink sink;
        RebuildCarvedSink(store, sink);
        int status = whole ? 0 : 1;
        QHash<int64_t, QString> savedAs;
        if (!o.ExtractDir.isEmpty() && ExtractStore(o, store, source, true, savedAs) != 0) status = 1;
        PrintCarvedRows(sink, savedAs);
        std::fflush(stdout);
        uint64_t files = 0;
        for (const MemoryCarveSink::Item& it : sink.Items()) files += it.IsFolder ? 0 : 1;
        SayWhenNothingFound(files);
        return status;
    }
    }
    int status = whole ? 0 : 1;
    QHash<int64_t, QString> savedAs;
    if (!o.ExtractDir.isEmpty() && ExtractStore(o, store, source, false, savedAs) != 0) status = 1;
    const uint64_t files = PrintStoreRows(store, rootId, rootParentId, enc, savedAs);
    std::fflush(stdout);
    std::fprintf(stderr, "kvscan: %u item(s) read back from %s\n", resume.ItemsRead(), qPrintable(scanFile));
    SayWhenNothingFound(files);
    return status;
}

}  // namespace

int KvscanResume(int argc, char** argv)
{
    WatchStopSignals();
    return SayWhenStopped(ResumeRun(argc, argv));
}
