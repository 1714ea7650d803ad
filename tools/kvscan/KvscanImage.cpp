// kvscan image: makes a disk image of a device, an image file or one of its
// volumes with the program's imaging run, without a window.
#include "tools/kvscan/Kvscan.h"
#include "tools/kvscan/KvscanCommon.h"

#include "devices/DriveList.h"
#include "devices/DriveRecord.h"
#include "devices/GetVolume.h"
#include "devices/MediaEnumeration.h"
#include "imaging/QCreateImageThread.h"
#include "platform/Source.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace {

// Turns a command line into one sector range and has an imaging thread copy it to OUT. The options
// are parsed first, the source becomes a drive record, --volume may swap that for a volume's
// record, and --start and --count are clamped inside the choice. The program's shared drive list
// is used on the way and emptied before the thread starts, so what is needed later is copied out
// of it. A bad command line returns 2; other failures return 1, apart from a refused OUT path,
// which returns WritePathAllowed's own code.
void Usage()
{
    std::fprintf(stderr, "usage: kvscan image [--volume N (1 = first row of kvscan volumes)] [--start S] [--count C]\n"
                         "                    SOURCE OUT.dmg\n");
}

// Volume 0 means the whole source, which is why --volume 0 is refused while parsing. HaveCount
// tells a given --count 0 from no --count at all.
struct ImageOptions {
    QString Source, Out;
    uint64_t Volume = 0, Start = 0, Count = 0;
    bool HaveCount = false;
};

// The record the drives code makes for the source: a block device's from
// the media enumeration, an image file (or a device the enumeration does
// not list) as a fixed disk. Left in the drive list.
DriveRecord* SourceDisk(const ImageOptions& o, const Source& src, bool blockDevice)
{
    // KvscanImage later numbers the volumes it finds in this list, so records left from before
    // would shift the --volume numbers.
    FreeDriveList();
    if (blockDevice) {
        EnumeratePhysicalMedia(*CurrentDrives());
        // Canonical paths resolve symbolic links, so a source named through a link still matches
        // its device.
        const QString want = QFileInfo(o.Source).canonicalFilePath();
        for (DriveRecord* r = CurrentDrives()->Head(); r; r = r->Next)
            if (QFileInfo(r->GetDevicePath()).canonicalFilePath() == want) return r;
        FreeDriveList();
    }
    DriveRecord* disk = NewDriveRecord();
    disk->Kind = kKindDrive;
    disk->SetDevicePath(o.Source);
    disk->SetName(QFileInfo(o.Source).fileName().left(127));
    disk->SizeBytes = src.Size();
    disk->SectorSize = src.LogicalSectorSize() ? src.LogicalSectorSize() : 512;
    // The size text is worked out in 512-byte units, whatever sector size the disk has.
    FormatDriveSize(disk->SizeBytes / 512, disk->SizeText.data(), 512);
    AppendDriveRecord(disk);
    return disk;
}

// False after saying which argument is wrong.
bool ParseImageOptions(int argc, char** argv, ImageOptions& o)
{
    std::vector<QString> plain;
    // Returns false so that a caller can report and fail in one expression.
    auto bad = [](const std::string& what) {
        std::fprintf(stderr, "kvscan: %s\n", what.c_str());
        return false;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = nullptr;
        if (a == "--volume" || a == "--start" || a == "--count") {
            if (i + 1 >= argc) return bad(a + " needs a value");
            v = argv[++i];
        }
        // Call this only in the branches of options that take a value; in the others v is still
        // null.
        auto number = [&](uint64_t& out, bool zeroAllowed) {
            return (ParseU64(v, out) && (zeroAllowed || out != 0)) ||
                   bad(a + " takes a whole number" + (zeroAllowed ? "" : " from 1") + ", not \"" + v + "\"");
        };
        if (a == "--volume") {
            if (!number(o.Volume, false)) return false;
        } else if (a == "--start") {
            if (!number(o.Start, true)) return false;
        } else if (a == "--count") {
            if (!number(o.Count, true)) return false;
            o.HaveCount = true;
        } else if (!a.empty() && a[0] == '-') {
            return bad("unknown option " + a);
        } else {
            plain.push_back(QString::fromLocal8Bit(argv[i]));
        }
    }
    // Past the first test there are at least three plain arguments, so plain[2] exists.
    if (plain.size() != 2)
        return bad(plain.size() < 2
                       ? "image needs a SOURCE and an OUT image file"
                       : "image takes one SOURCE and one OUT; " + plain[2].toStdString() + " is one too many");
    o.Source = plain[0];
    o.Out = plain[1];
    return true;
}

}  // namespace

int KvscanImage(int argc, char** argv)
{
    ImageOptions o;
    if (!ParseImageOptions(argc, argv, o)) {
        Usage();
        return 2;
    }
    if (QFileInfo(o.Source).isDir()) {
        std::fprintf(stderr, "kvscan: %s is a folder, not a device or disk image\n", qPrintable(o.Source));
        return 1;
    }
    std::unique_ptr<FileSource> src = FileSource::Open(o.Source.toStdString());
    struct stat st {};
    if (!src || ::stat(o.Source.toLocal8Bit().constData(), &st) != 0) {
        std::fprintf(stderr, "kvscan: cannot open %s\n", qPrintable(o.Source));
        return 1;
    }
    DriveRecord* disk = SourceDisk(o, *src, S_ISBLK(st.st_mode));
    // A copy, because FreeDriveList below ends the life of the record that disk points to.
    DriveRecord record = *disk;
    uint64_t base = 0;
    // This unit also serves for a chosen volume, whose start and count are taken as sectors of the
    // same size.
    const uint32_t unit = disk->Kind == kKindCd ? 2048 : disk->SectorSize;
    // The division drops a partial last sector: 1,000,100 bytes in 512-byte sectors give 1953,
    // leaving out the last 164 bytes.
    uint64_t total = disk->SizeBytes / unit;
    if (o.Volume) {
        GetVol vol;
        vol.ReadPartitionMaps(disk);
        std::vector<DriveRecord*> rows;
        // Hidden volumes get no number, so --volume 2 is the second visible one in list order.
        for (DriveRecord* r = CurrentDrives()->Head(); r; r = r->Next)
            if (r->IsVolume() && !r->IsHidden) rows.push_back(r);
        if (o.Volume > rows.size()) {
            std::fprintf(stderr, "kvscan: %s has %zu volume(s); --volume %llu is not one\n", qPrintable(o.Source),
                         rows.size(), static_cast<unsigned long long>(o.Volume));
            FreeDriveList();
            return 1;
        }
        record = *rows[o.Volume - 1];
        base = record.StartSector;
        total = record.SectorCount;
    }
    // The copied link would otherwise point into the list that is freed next.
    record.Next = nullptr;
    FreeDriveList();

    // --start and --count are sectors of the chosen source, kept inside it.
    if (o.HaveCount && o.Count == 0) {
        std::fprintf(stderr, "kvscan: --count 0 asks for no sectors; no image is made\n");
        return 1;
    }
    // A start equal to the total is refused too, as is an empty source. Past this point at least
    // one sector remains.
    if (o.Start >= total) {
        std::fprintf(stderr, "kvscan: --start %llu lies past the end: %s holds %llu sector(s); no image is made\n",
                     static_cast<unsigned long long>(o.Start), qPrintable(o.Source),
                     static_cast<unsigned long long>(total));
        return 1;
    }
    const uint64_t start = std::min(o.Start, total);
    // Comparing with what remains avoids adding start and count, which could overflow. With a
    // total of 1000, --start 900 and --count 500 leave 100 sectors; a volume based at 2048 then
    // gives the range 2948 to 3048.
    const uint64_t count = o.HaveCount ? std::min(o.Count, total - start) : total - start;
    const uint64_t first = base + start;
    // Against the bytes the image reads, before OUT is made.
    const bool bounded = first <= UINT64_MAX / unit && count <= UINT64_MAX / unit;
    // If a product would not fit in 64 bits, the check is given offset 0 and the largest length
    // instead of a wrapped, too small range.
    if (const int refused =
            WritePathAllowed(o.Source, o.Out, "OUT", bounded ? first * unit : 0, bounded ? count * unit : UINT64_MAX))
        return refused;

    QCreateImageThread thread;
    QObject::connect(&thread, &QCreateImageThread::SectorUnreadable, [](quint64 s) {
        std::fprintf(stderr, "kvscan: sector %llu cannot be read; written as zeros\n",
                     static_cast<unsigned long long>(s));
    });
    // The application object lives in another thread than the one that finishes, so the quit is
    // queued. A very short run that ends before exec() starts still ends the loop.
    QObject::connect(&thread, &QThread::finished, QCoreApplication::instance(), &QCoreApplication::quit);
    thread.SetRange(QString::number(first), QString::number(first + count));
    QElapsedTimer timer;
    timer.start();
    thread.Start(&record, o.Out);
    QCoreApplication::exec();
    // The finished signal comes just before the thread really ends; joining it makes the counters
    // and outcome below final.
    thread.wait();
    const qint64 ns = timer.nsecsElapsed();

    // Counts what was written, not what was asked for, so an unfinished run reports its real
    // amount.
    const uint64_t bytes = thread.SectorsWritten() * unit;
    struct rusage ru {};
    ::getrusage(RUSAGE_SELF, &ru);
    std::fprintf(stderr, "kvscan: imaged %llu sector(s) of %u bytes, %.1f MB/s, peak RSS %ld KiB\n",
                 static_cast<unsigned long long>(thread.SectorsWritten()), unit, MegabytesPerSecond(bytes, ns),
                 ru.ru_maxrss);
    if (thread.UnreadableCount())
        std::fprintf(stderr, "kvscan: %llu sector(s) could not be read and were written as zeros\n",
                     static_cast<unsigned long long>(thread.UnreadableCount()));
    FreeDriveList();
    if (thread.LastOutcome() != QCreateImageThread::Outcome::Completed) {
        std::fprintf(stderr, "kvscan: %s\n",
                     qPrintable(thread.FailureReason().isEmpty() ? QStringLiteral("the image was not finished")
                                                                 : thread.FailureReason()));
        return 1;
    }
    // An image with sectors written as zeros is not a whole copy of its source.
    return thread.UnreadableCount() ? 1 : 0;
}
