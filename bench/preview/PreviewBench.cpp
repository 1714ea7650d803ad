// A scan's speed with the running preview on and off, in the results window
// as the program runs it (offscreen), on an image of photos made by
// make_photo_image.sh: the FAT scan (its listing and the carve of its free
// space) and the carving scan of the whole image. Runs alternate off / on;
// the medians are printed as MB/s of the image, against a plain read of the
// image in the same run, with the number of previews shown.
//
// usage: bench_preview IMAGE [RUNS]   (RUNS: 5)
#include "ui/results/ScanResults.h"

#include "app/shared/GlobalApp.h"
#include "app/shared/SettingsStores.h"
#include "carving/headers/DefaultHeaderTable.h"
#include "carving/headers/HeaderFile.h"
#include "devices/DriveRecord.h"
#include "platform/Source.h"
#include "preview/QPreviewThread.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// MB/s of a sequential read of the whole file in 1 MiB pieces.
double PlainRead(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::vector<char> buffer(1 << 20);
    QElapsedTimer t;
    t.start();
    uint64_t total = 0;
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) total += uint64_t(n);
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    ::close(fd);
    return double(total) / 1e6 / seconds;
}

struct Run {
    double MBps = 0;
    int Previews = 0;
};

// One scan of the record in a new results window, as the recovery window
// starts it; timed from the start to the scanning thread's end.
Run Scan(DriveRecord& d, bool previews)
{
    OpenInfoStore()->setValue(QStringLiteral("ShowPreviewDuringScanning"), previews);
    ScanResults w;
    w.ResetForNewScan();
    w.SetDriveRecord(&d);
    w.show();
    QThread& thread = d.FileSystemType ? static_cast<QThread&>(w.FatThread()) : static_cast<QThread&>(w.RawThread());
    Run r;
    QObject::connect(&w.PreviewThread(), &QPreviewThread::SetPixmap, &w, [&] { ++r.Previews; });
    QObject::connect(&w.RawThread(), &QRawRecoveryThread::GetFilePreview, &w, [&] { ++r.Previews; });
    // The end of the scan puts up its box; close it as a user would.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->done(0);
    });
    answer.start(5);
    bool done = false;
    qint64 ns = 0;
    QElapsedTimer clock;
    QObject::connect(&thread, &QThread::finished, &w, [&] {
        ns = clock.nsecsElapsed();
        done = true;
    });
    clock.start();
    w.StartScan(0, d.SizeBytes / 512);
    while (!done || GlobalApp::WorkerRunning) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The last requests and the preview they start, untimed.
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    w.PreviewThread().wait();
    r.MBps = double(d.SizeBytes) / 1e6 / (double(ns) / 1e9);
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_preview IMAGE [RUNS]\n");
        return 2;
    }
    const QString image = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    QTemporaryDir settings, temp;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    GlobalApp::TempPath = temp.path();
    LoadHeaderRecords(DefaultHeaderRecords());

    std::vector<double> plain;
    for (int i = 0; i < 3; ++i) plain.push_back(PlainRead(image));  // the first also fills the page cache
    std::printf("image %s, %.1f MB; plain read %.1f MB/s\n", qPrintable(image), double(QFileInfo(image).size()) / 1e6,
                Median(plain));
    std::printf("scan\tpreviews\tMB/s (median of %d)\tof plain read\tpreviews shown\n", runs);

    struct Mode {
        const char* Name;
        uint8_t Fs;
    } modes[] = {{"FAT", kFsFat}, {"carving", 0}};
    for (const Mode& m : modes) {
        DriveRecord d;
        d.Kind = kKindImageFixed;
        d.FileSystemType = m.Fs;
        d.SectorSize = 512;
        d.SizeBytes = uint64_t(QFileInfo(image).size());
        d.SetDevicePath(image);
        std::vector<double> speed[2];
        int shown[2] = {0, 0};
        Scan(d, false);  // warm-up, not counted
        for (int i = 0; i < runs; ++i)
            for (int on = 0; on < 2; ++on) {
                const Run r = Scan(d, on != 0);
                speed[on].push_back(r.MBps);
                shown[on] = std::max(shown[on], r.Previews);
            }
        const double off = Median(speed[0]), on = Median(speed[1]);
        for (int k = 0; k < 2; ++k)
            std::printf("%s\t%s\t%.1f\t%.3f\t%d\n", m.Name, k ? "on" : "off", Median(speed[k]),
                        Median(speed[k]) / Median(plain), shown[k]);
        std::printf("%s: with previews %.1f %% of the speed without\n", m.Name, 100.0 * on / off);
        SourceCache::Instance().Clear();
    }
    return 0;
}
