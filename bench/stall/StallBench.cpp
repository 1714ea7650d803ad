// The GUI thread's longest stall while the program's long work runs beside
// it: a timer at 1 ms on the GUI thread records the longest gap between its
// ticks. Three phases, each alone and then all at once:
//   reload   - a drive-list reload on its loading thread; the GUI copies the
//              list every 20 ms as the windows do;
//   convert  - a worker converts a large photo again and again (safe mode);
//              every 100 ms the GUI asks the picture thread for a small
//              photo of the FAT image in safe mode, as its selection
//              preview does (the conversion runs on that thread);
//   preview  - the running preview copies a large JPEG out of a FAT image
//              and decodes it; the GUI asks for a preview every 20 ms.
//   thumbs    - the results window's icon view over a FAT image of large
//              JPEGs, scrolled a row every 50 ms (each pass of the thumbnail
//              size made again at a new size);
//   flow      - its cover flow over the same photos, a step every 100 ms.
// Prints each phase's longest stall and its ratio to the 50 ms goal; for
// the pictures, also the ratio to one thumbnail made on the GUI thread.
//
// usage: bench_stall PHOTO SMALLJPEG FATIMAGE [SECONDS] [PHOTOIMAGE]
//   (FATIMAGE: holds a large JPEG and SMALLJPEG as SMALL.JPG; SECONDS: 4;
//    PHOTOIMAGE: a FAT image of many large JPEGs, for thumbs and flow)
#include "carving/headers/DefaultHeaderTable.h"
#include "carving/headers/HeaderFile.h"
#include "core/HeaderLists.h"
#include "devices/DriveList.h"
#include "devices/DriveLoading.h"
#include "devices/DriveRecord.h"
#include "fs/common/StoreListing.h"
#include "fs/fat/CDosPartition.h"
#include "preview/ImageConvert.h"
#include "preview/QPictureThread.h"
#include "preview/QPreviewThread.h"
#include "store/FoundItemStore.h"
#include "store/ReservedIds.h"
#include "app/shared/GlobalApp.h"
#include "preview/Browser.h"
#include "ui/results/ResultWidgets.h"
#include "ui/results/ResultsIconView.h"
#include "ui/results/ResultsViews.h"
#include "ui/results/ScanResults.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QListWidget>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr double kGoalMs = 50.0;

// Runs the GUI loop for ms with a 1 ms timer and guiWork every everyMs;
// the longest gap between two ticks of the timer, in ms.
double LongestStall(int ms, int everyMs, const std::function<void()>& guiWork)
{
    QElapsedTimer since;
    qint64 worst = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] { worst = std::max(worst, since.nsecsElapsed()), since.restart(); });
    QTimer work;
    work.setInterval(everyMs);
    if (guiWork) QObject::connect(&work, &QTimer::timeout, guiWork);
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    since.start();
    tick.start();
    work.start();
    loop.exec();
    return double(worst) / 1e6;
}

// The drive list as the windows take it for a fill: the last published list.
size_t CopyDriveList() { return CurrentDrives()->Count(); }

// A copy of path beside it, for a conversion that deletes its input.
QString CopyOf(const QString& path, const QTemporaryDir& dir, int n)
{
    const QString out = dir.filePath(QStringLiteral("%1-%2").arg(n).arg(QFileInfo(path).fileName()));
    QFile::copy(path, out);
    return out;
}

void Report(const char* phase, double ms, const char* note)
{
    std::printf("%-10s longest stall %8.1f ms  ratio to goal %6.2f  %s\n", phase, ms, ms / kGoalMs, note);
}

// The thumbnails and the cover flow of a results window over a FAT image
// of photos: the longest stall of each, and what one thumbnail costs when
// made on the GUI thread (copied out and decoded at its size).
void PicturePhases(const QString& photoImage, int ms, const QTemporaryDir& dir)
{
    GlobalApp::TempPath = dir.path();
    DriveRecord drive;
    drive.SetDevicePath(photoImage);
    drive.FileSystemType = 2;
    drive.SectorSize = 512;
    ScanResults w;
    w.Session().SetSource(drive);
    CDosPartition& reader = *w.Session().Readers().Fat;
    reader.Store = w.Store();
    reader.Scan.Headers = LoadedHeaderLists().Active;
    reader.Scan.SectorSize = 512;
    reader.Initialize(0, uint64_t(QFileInfo(photoImage).size()) / 512, nullptr, photoImage);
    reader.ScanVolume();
    std::vector<ListedItem> photos;
    for (const ListedItem& i : ListStoreItems(*w.Store(), kFatRootId, kFatRootParentId, LoadedHeaderLists().Active))
        if (!i.Folder) photos.push_back(i);
    if (photos.empty()) {
        std::fprintf(stderr, "no photo found in %s\n", qPrintable(photoImage));
        return;
    }

    // One thumbnail the way the GUI thread once made each of them.
    QElapsedTimer one;
    one.start();
    {
        FoundFileInfo copy = *w.Store()->Item(photos.front().Id);
        PreviewPlace place = w.Preview().PlaceOfRun();
        const QString path = ExtractFatFileToTemp(place, reader, copy, copy.Size, photos.front().Name);
        QImageReader decoder(path);
        decoder.setScaledSize(QSize(100, 100));
        (void)decoder.read();
        QFile::remove(path);
    }
    const double oneMs = double(one.nsecsElapsed()) / 1e6;

    w.resize(1000, 700);
    w.show();
    QListWidget* list = w.ThumbList();
    list->show();
    list->setFixedSize(600, 400);
    list->setViewMode(QListView::IconMode);
    list->setMovement(QListView::Static);
    list->setResizeMode(QListView::Adjust);
    list->setGridSize(QSize(130, 130));
    const QIcon fileIcon(QPixmap(QStringLiteral(":/images/img_m4r.png")));
    for (const ListedItem& f : photos)
        new ImageItem(62, 62, f.Name, QStringLiteral("JPG"), kAttrFile, 0, 0, f.ParentId, f.Id, fileIcon, f.Name, list);
    w.Views().SetActive(ResultsViews::View::Icon);
    ResultsIconView& iconView = w.Views().Icons();
    iconView.ThumbWidth = iconView.ThumbHeight = 100;
    QCoreApplication::processEvents();
    int passes = 0;
    const double thumbs = LongestStall(ms, 50, [&] {
        QScrollBar* bar = list->verticalScrollBar();
        if (bar->value() >= bar->maximum()) {
            // From the top again at another size: every icon is made anew.
            bar->setValue(0);
            iconView.ThumbWidth = iconView.ThumbHeight = iconView.ThumbWidth == 100 ? 101 : 100;
        } else {
            bar->setValue(bar->value() + 40);
        }
        w.Preview().OnVerticalSliderChanged();
        ++passes;
    });
    const uint64_t icons = w.Preview().PictureThread().Answered();
    Report("thumbs", thumbs,
           qPrintable(QStringLiteral("(%1 passes, %2 icons of %3 photos; one icon on the GUI thread %4 ms, ratio %5)")
                          .arg(passes)
                          .arg(icons)
                          .arg(photos.size())
                          .arg(oneMs, 0, 'f', 1)
                          .arg(thumbs / oneMs, 0, 'f', 2)));
    list->clear();
    list->hide();

    Browser* flow = w.CoverFlow();
    flow->show();
    flow->resize(600, 200);
    const auto fill = [&] {
        flow->clear();
        for (const ListedItem& f : photos) flow->addSlide(QImage(), ulong(f.Id), f.Name);
        flow->setCenterIndex(0);
        flow->showSlide(0);
    };
    fill();
    int steps = 0;
    const uint64_t before = w.Preview().PictureThread().Answered();
    const double flowStall = LongestStall(ms, 100, [&] {
        if (flow->centerIndex() >= flow->slideCount() - 1) fill();
        else flow->showNext();
        ++steps;
    });
    Report("flow", flowStall,
           qPrintable(QStringLiteral("(%1 steps, %2 slides made; ratio to one GUI-thread icon %3)")
                          .arg(steps)
                          .arg(w.Preview().PictureThread().Answered() - before)
                          .arg(flowStall / oneMs, 0, 'f', 2)));
    w.Preview().PictureThread().RequestStop();
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_stall PHOTO SMALLJPEG FATIMAGE [SECONDS] [PHOTOIMAGE]\n");
        return 2;
    }
    const QString photo = QString::fromLocal8Bit(argv[1]), small = QString::fromLocal8Bit(argv[2]),
                  fatImage = QString::fromLocal8Bit(argv[3]);
    const int ms = (argc > 4 ? std::max(1, std::atoi(argv[4])) : 4) * 1000;
    QTemporaryDir dir;
    LoadHeaderRecords(DefaultHeaderRecords());

    // The image plugins load on first use: once before any phase.
    ConvertAndLoad(CopyOf(small, dir, -1));
    // The idle loop, for scale.
    Report("idle", LongestStall(1000, 1000, {}), "");

    // Reload: the loading thread's real wait and enumeration, started again when done.
    double reload = 0;
    {
        QThreadLoad load(QThreadLoad::Mode::ReLoad);
        QObject::connect(&load, &QThread::finished, &load, [&load] { load.start(); });
        load.start();
        reload = LongestStall(ms, 20, [] { CopyDriveList(); });
        QObject::disconnect(&load, &QThread::finished, nullptr, nullptr);
        load.wait();
    }
    Report("reload", reload, "(GUI copies the drive list)");

    // Convert: a large photo on a worker, a small one on the picture thread.
    std::atomic<bool> stop{false};
    std::atomic<int> converted{0};
    const auto converter = [&] {
        for (int n = 0; !stop; ++n) {
            if (!ConvertAndLoad(CopyOf(photo, dir, n)).isNull()) ++converted;
        }
    };
    // The FAT scan whose photos the small conversion and the preview read:
    // its largest file and its smallest.
    FoundItemStore store;
    CDosPartition reader;
    reader.Store = &store;
    reader.Scan.Headers = LoadedHeaderLists().Active;
    reader.Scan.SectorSize = 512;
    reader.Initialize(0, uint64_t(QFileInfo(fatImage).size()) / 512, nullptr, fatImage);
    reader.ScanVolume();
    int64_t id = 0, smallId = 0;
    uint64_t size = 0, smallSize = UINT64_MAX;
    QString smallName;
    for (const ListedItem& i : ListStoreItems(store, kFatRootId, kFatRootParentId, LoadedHeaderLists().Active)) {
        if (i.Folder) continue;
        if (i.Size > size) id = i.Id, size = i.Size;
        if (i.Size < smallSize) smallId = i.Id, smallSize = i.Size, smallName = i.Name;
    }
    if (!id || smallId == id) {
        std::fprintf(stderr, "no large and small file found in %s\n", argv[3]);
        return 1;
    }

    // The small conversion as the results window asks it: a safe-mode
    // selection job of the picture thread, which copies, converts and
    // decodes; the GUI only asks.
    QPictureThread pictures;
    std::atomic<uint32_t> pictureCounter{0};
    PictureJob smallJob;
    smallJob.Lane = PictureLane::Selection;
    smallJob.Item = *store.Item(smallId);
    smallJob.Name = smallName;
    smallJob.ReaderCode = kReaderFat;
    smallJob.Readers.Fat = &reader;
    smallJob.Convert = true;
    smallJob.Place.Folder = dir.filePath(QStringLiteral("pictures"));
    smallJob.Place.Counter = &pictureCounter;
    int guiN = 0;
    const auto guiConvert = [&] {
        smallJob.Ticket = uint64_t(++guiN);
        pictures.AskSelection(smallJob);
    };
    double convert = 0;
    {
        std::thread worker(converter);
        const uint64_t before = pictures.Answered();
        convert = LongestStall(ms, 100, guiConvert);
        stop = true;
        worker.join();
        Report("convert", convert,
               qPrintable(QStringLiteral("(%1 large conversions, %2 small ones on the picture thread)")
                              .arg(converted.load())
                              .arg(pictures.Answered() - before)));
    }

    // Preview: the running preview of a FAT scan's largest photo.
    QPreviewThread preview;
    preview.SetStore(&store);
    preview.Place.Folder = dir.filePath(QStringLiteral("preview"));
    std::atomic<uint32_t> counter{0};
    preview.Place.Counter = &counter;
    preview.Readers.Fat = &reader;
    const auto ask = [&] { preview.Start(id, kReaderFat); };
    const double previewStall = LongestStall(ms, 20, ask);
    preview.RequestStop();
    preview.wait();
    Report("preview", previewStall,
           qPrintable(
               QStringLiteral("(%1 previews of %2 MB)").arg(preview.Answered()).arg(double(size) / 1e6, 0, 'f', 1)));

    // All at once.
    double all = 0;
    {
        stop = false;
        QThreadLoad load(QThreadLoad::Mode::ReLoad);
        QObject::connect(&load, &QThread::finished, &load, [&load] { load.start(); });
        load.start();
        std::thread worker(converter);
        // The longest of each GUI step, to tell which one stalled.
        qint64 longest[3] = {0, 0, 0};
        const auto timed = [&](int k, const std::function<void()>& step) {
            QElapsedTimer t;
            t.start();
            step();
            longest[k] = std::max(longest[k], t.nsecsElapsed());
        };
        all = LongestStall(ms, 20, [&] {
            timed(0, [] { CopyDriveList(); });
            timed(1, ask);
            if (guiN % 5 == 0) timed(2, guiConvert);
            else ++guiN;
        });
        std::printf(
            "all: longest GUI step: list copy %.1f ms, preview request %.1f ms, small conversion request %.1f ms\n",
            double(longest[0]) / 1e6, double(longest[1]) / 1e6, double(longest[2]) / 1e6);
        stop = true;
        worker.join();
        QObject::disconnect(&load, &QThread::finished, nullptr, nullptr);
        load.wait();
        preview.RequestStop();
        preview.wait();
    }
    pictures.RequestStop();
    pictures.wait();
    Report("all", all, "");

    if (argc > 5) PicturePhases(QString::fromLocal8Bit(argv[5]), ms, dir);
    return 0;
}
