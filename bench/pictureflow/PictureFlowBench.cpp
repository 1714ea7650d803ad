// Two figures of the item pictures:
//  - frames composed per second by the cover flow's software renderer at
//    500 × 200 with 13 slides while the row moves (target: 200 or more),
//    against a plain fill of the same frame buffer;
//  - the longest stall of the GUI thread (and the most CPU it spent in one
//    stall) while the thumbnail run makes the icons of 60 photos of 3 to
//    8 MB on a FAT image (made here with mkfs.vfat and mcopy), with the
//    run's time against a plain read of the same files; with --exif N every
//    Nth photo carries a 160 x 120 EXIF thumbnail (exiftool), as a camera's.
//
// usage: bench_pictureflow [--frames N] [--photos N] [--exif N] [--work DIR]
#include "ui/results/ResultsIconView.h"
#include "ui/results/ResultsViews.h"
#include "ui/results/ScanResults.h"

#include "app/shared/GlobalApp.h"
#include "carving/headers/DefaultHeaderTable.h"
#include "carving/headers/HeaderFile.h"
#include "devices/DriveRecord.h"
#include "fs/fat/CDosPartition.h"
#include "preview/Browser.h"
#include "preview/PictureFlowSoftwareRenderer.h"
#include "ui/results/ResultWidgets.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

qint64 ThreadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

QImage Slide(int seed)
{
    QImage image(120, 100, QImage::Format_RGB32);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 120; ++x)
            image.setPixel(x, y, qRgb((x * 2 + seed * 37) & 255, (y * 2 + seed * 11) & 255, (x + y) & 255));
    return image;
}

void BenchFrames(int frames)
{
    Browser flow;
    flow.resize(500, 200);
    flow.setSlideSize(QSize(120, 100));
    flow.setBackgroundColor(Qt::black);
    for (int i = 0; i < 13; ++i) flow.addSlide(Slide(i), ulong(i), QString());
    flow.showSlide(6);
    while (flow.Animator().Timer.isActive()) flow.updateAnimation();
    PictureFlowSoftwareRenderer& r = flow.Renderer();
    r.UpdateForFrame();
    r.ComposeFrame();  // surfaces built once, as on screen

    QElapsedTimer t;
    t.start();
    for (int i = 0; i < frames; ++i) {
        // Keep the row moving back and forth between slides 4 and 8.
        if (!flow.Animator().Timer.isActive()) {
            if (flow.centerIndex() >= 8) flow.showSlide(4);
            else flow.showSlide(8);
        }
        flow.updateAnimation();
        r.UpdateForFrame();
        r.ComposeFrame();
    }
    const double composeMs = double(t.nsecsElapsed()) / 1e6;

    QImage plain(500, 200, QImage::Format_RGB32);
    t.restart();
    for (int i = 0; i < frames; ++i) plain.fill(qRgb(i & 255, 0, 0));
    const double fillMs = double(t.nsecsElapsed()) / 1e6;
    std::printf("compose: %d frames of 500 x 200, 13 slides: %.0f frames/s (target 200); "
                "ratio to a plain fill of the buffer: %.1f\n",
                frames, frames * 1000.0 / composeMs, composeMs / std::max(fillMs, 1e-6));
}

// Runs a tool; on failure says which and why, on stderr.
bool Run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) return true;
    std::fprintf(stderr, "bench_pictureflow: %s %s failed (%s): %s\n", qPrintable(program),
                 qPrintable(args.join(QLatin1Char(' '))),
                 p.error() == QProcess::FailedToStart ? "it could not be started"
                                                      : qPrintable(QStringLiteral("exit code %1").arg(p.exitCode())),
                 p.readAll().trimmed().constData());
    return false;
}

bool Fail(const QString& what)
{
    std::fprintf(stderr, "bench_pictureflow: %s\n", qPrintable(what));
    return false;
}

// A photo of 3 to 8 MB: noise compresses badly, so the size follows the pixels.
QByteArray BigJpeg(int i)
{
    const int w = 2400 + 160 * (i % 10), h = w * 3 / 4;
    QImage image(w, h, QImage::Format_RGB32);
    QRandomGenerator rng(uint32_t(i + 1));
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) line[x] = rng.generate() | 0xFF000000u;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 70);
    return bytes;
}

bool BenchThumbnails(int photos, int exifEvery, const QString& work)
{
    int withExif = 0;
    QTemporaryDir temp(work + QStringLiteral("/kv-bench-XXXXXX"));
    if (!temp.isValid())
        return Fail(QStringLiteral("cannot make a work folder in %1: %2").arg(work, temp.errorString()));
    const QString img = temp.filePath(QStringLiteral("photos.img"));
    qint64 total = 0;
    if (!Run(QStringLiteral("truncate"), {"-s", QString::number(photos * 9 + 64) + "M", img})) return false;
    if (!Run(QStringLiteral("/usr/sbin/mkfs.vfat"), {"-F", "32", img})) return false;
    for (int i = 0; i < photos; ++i) {
        const QByteArray bytes = BigJpeg(i);
        if (bytes.isEmpty()) return Fail(QStringLiteral("photo %1 could not be encoded as JPEG").arg(i));
        total += bytes.size();
        const QString local = temp.filePath(QStringLiteral("P%1.JPG").arg(i));
        QFile f(local);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return Fail(QStringLiteral("cannot write %1: %2").arg(local, f.errorString()));
        f.close();
        if (exifEvery > 0 && i % exifEvery == 0) {
            // A camera's photo: a 160 x 120 thumbnail in its EXIF block.
            const QString thumb = temp.filePath(QStringLiteral("T%1.JPG").arg(i));
            if (!QImage(QImage::fromData(bytes).scaled(160, 120)).save(thumb, "JPEG", 80))
                return Fail(QStringLiteral("cannot write %1").arg(thumb));
            if (!Run(QStringLiteral("exiftool"),
                     {"-q", "-overwrite_original", "-Make=Bench", "-ThumbnailImage<=" + thumb, local}))
                return false;
            QFile::remove(thumb);
            total += QFileInfo(local).size() - bytes.size();
            ++withExif;
        }
        if (!Run(QStringLiteral("mcopy"), {"-i", img, local, QStringLiteral("::/P%1.JPG").arg(i)})) return false;
        QFile::remove(local);
    }

    LoadHeaderRecords(DefaultHeaderRecords());
    GlobalApp::TempPath = temp.path();
    DriveRecord drive;
    drive.SetDevicePath(img);
    drive.FileSystemType = 2;
    {
        ScanResults window;
        window.Session().SetSource(drive);
        window.show();
        CDosPartition& reader = *window.Session().Readers().Fat;
        reader.Store = window.Store();
        reader.Scan.Headers = GlobalApp::ActiveHeaderRecords;
        reader.Scan.SectorSize = 512;
        reader.Initialize(0, uint64_t(QFileInfo(img).size()) / 512, nullptr, img);
        reader.ScanVolume();

        QListWidget* list = window.ThumbList();
        list->show();
        list->setFixedSize(1400, 900);
        list->setViewMode(QListView::IconMode);
        list->setGridSize(QSize(110, 120));
        window.Views().Icons().ThumbWidth = window.Views().Icons().ThumbHeight = 100;
        int n = 0;
        const QIcon icon(QPixmap(QStringLiteral(":/images/img_m4r.png")));
        for (int64_t id : window.Store()->ItemIds()) {
            const FoundFileInfo* f = window.Store()->Item(id);
            if (!f || !(f->Attributes & kAttrFile)) continue;
            new ImageItem(62, 62, f->Name, QStringLiteral("JPG"), f->Attributes, 0, 0, f->ParentId, f->Id, icon,
                          f->Name, list);
            ++n;
        }
        QCoreApplication::processEvents();
        int shown = 0;
        for (int i = 0; i < list->count(); ++i)
            shown += list->visualItemRect(list->item(i)).top() < list->viewport()->height();

        // The longest gap between two turns of the event loop during the run,
        // and the most CPU this thread spent in one gap: a gap with little CPU
        // in it is the machine's (no free core), not work of the program.
        QElapsedTimer sinceTurn, run;
        double longest = 0, longestCpu = 0;
        qint64 cpuAtTurn = ThreadCpuNs();
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest = std::max(longest, double(sinceTurn.nsecsElapsed()) / 1e6);
            const qint64 cpu = ThreadCpuNs();
            longestCpu = std::max(longestCpu, double(cpu - cpuAtTurn) / 1e6);
            cpuAtTurn = cpu;
            sinceTurn.restart();
        });
        ticker.start(0);
        sinceTurn.start();
        run.start();
        window.Preview().OnVerticalSliderChanged();
        // The pictures are made on the picture thread and taken on this one:
        // the run lasts until the last has been taken.
        QElapsedTimer limit;
        limit.start();
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        } while (window.Preview().PicturesPending() && limit.elapsed() < 600000);
        const double runMs = double(run.nsecsElapsed()) / 1e6;
        ticker.stop();
        if (window.Preview().PicturesPending())
            return Fail(QStringLiteral("the thumbnails did not come in 10 minutes"));
        int made = 0;
        for (int i = 0; i < list->count(); ++i)
            if (auto* item = dynamic_cast<ImageItem*>(list->item(i)); item && item->HasThumbnail()) ++made;

        // A plain read of the same bytes.
        QElapsedTimer plain;
        plain.start();
        QFile image(img);
        image.open(QIODevice::ReadOnly);
        QByteArray chunk;
        qint64 read = 0;
        while (read < total && !(chunk = image.read(1 << 20)).isEmpty()) read += chunk.size();
        const double plainMs = double(plain.nsecsElapsed()) / 1e6;
        std::printf("thumbnails: %d of %d photos (%d with an EXIF thumbnail, %d in view, %.1f MB) in %.0f ms; longest "
                    "GUI stall %.0f ms (most CPU of the GUI thread in one gap %.0f ms); ratio to a plain read of the "
                    "bytes: %.1f\n",
                    made, n, withExif, shown, double(total) / 1e6, runMs, longest, longestCpu,
                    runMs / std::max(plainMs, 1e-6));
        if (n != photos) return Fail(QStringLiteral("the scan found %1 of the %2 photos").arg(n).arg(photos));
        if (made == 0 || made < shown)
            return Fail(QStringLiteral("%1 thumbnails made for %2 photos in view").arg(made).arg(shown));
    }
    FreeHeaderLists();
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // Without a display unless one is chosen, as the other window benches.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int frames = 2000, photos = 60, exifEvery = 0;
    QString work = QDir::tempPath();
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--frames")) frames = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--photos")) photos = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--exif")) exifEvery = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--work")) work = QString::fromLocal8Bit(argv[i + 1]);
    }
    BenchFrames(frames);
    if (photos > 0 && !BenchThumbnails(photos, exifEvery, work)) return 1;
    return 0;
}
