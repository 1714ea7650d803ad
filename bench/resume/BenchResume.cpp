// A synthetic FAT scan (1,000,000 items in 50,000 folders by default; the
// first ROOT_FILES files lie in the root itself, the others in the folders)
// written as a scan-information file, resumed headless into a fresh store, then
// resumed into the results window (offscreen) as the resume page starts it,
// until the window is browsable: the resume's end shown, the folder tree
// filled, and the views' fill with the steps after it done. Prints the
// times, the longest the window did not answer during the window's resume
// (the longest gap between beats of a 1 ms timer, and the CPU its thread
// spent in the longest such gap), the longest single turn of the bench's own
// event loop, the file size and the peak memory.
// Usage: bench_resume [ITEMS [FOLDERS [ROOT_FILES]]] [DIR]
#include "app/shared/GlobalApp.h"
#include "resume/QResumeRecoveryThread.h"
#include "resume/ScanInformationFile.h"
#include "store/FoundItemStore.h"
#include "store/ReservedIds.h"
#include "ui/results/ResultsDetailsView.h"
#include "ui/results/ResultsViews.h"
#include "ui/results/ScanResults.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFrame>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>

namespace {

qint64 ThreadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct WindowFigures {
    double Browsable = 0, LongestStall = 0, LongestTurn = 0, LongestStallCpu = 0;
    qsizetype Items = 0;
};

WindowFigures ResumeIntoWindow(const QString& path)
{
    WindowFigures f;
    ScanResults w;
    w.ResetForNewScan();
    w.show();
    bool boxSeen = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            boxSeen = true;
            dialog->done(0);
        }
    });
    answer.start(5);
    // The window answers when a timer of its thread fires: the longest gap
    // between two beats is the longest it did not, nested event loops or not.
    QElapsedTimer beat;
    QTimer heart;
    heart.setTimerType(Qt::PreciseTimer);
    heart.setInterval(1);
    // The CPU the window's thread spent between two beats: the work the
    // program put there, apart from waiting for a core on a busy machine.
    qint64 cpuAtBeat = ThreadCpuNs();
    QObject::connect(&heart, &QTimer::timeout, [&] {
        f.LongestStall = std::max(f.LongestStall, double(beat.nsecsElapsed()) / 1e6);
        const qint64 cpu = ThreadCpuNs();
        f.LongestStallCpu = std::max(f.LongestStallCpu, double(cpu - cpuAtBeat) / 1e6);
        cpuAtBeat = cpu;
        beat.restart();
    });
    QElapsedTimer clock, turn;
    clock.start();
    beat.start();
    heart.start();
    w.StartResume(path);
    turn.start();
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        f.LongestTurn = std::max(f.LongestTurn, double(turn.nsecsElapsed()) / 1e6);
        turn.restart();
        if (boxSeen && w.ResumeThread().isFinished() && !GlobalApp::WorkerRunning && !w.ViewsFrame()->isHidden() &&
            w.LeftTree()->topLevelItemCount() > 0 && !w.Views().Details().FillPending())
            break;
        if (clock.elapsed() > 600000) break;
    }
    f.Browsable = double(clock.nsecsElapsed()) / 1e9;
    heart.stop();
    f.Items = w.Store()->ItemCount();
    return f;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir settings;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    const long items = argc > 1 ? std::atol(argv[1]) : 1000000;
    const long folders = argc > 2 ? std::atol(argv[2]) : 50000;
    // A third number (0 too) is the root's own files; anything else there is DIR.
    int next = 3;
    long rootFiles = 0;
    bool isNumber = false;
    if (argc > next) {
        const long n = QByteArray(argv[next]).toLong(&isNumber);
        if (isNumber && n < 0) {
            std::fprintf(stderr, "bench_resume: ROOT_FILES cannot be below 0\n");
            return 2;
        }
        if (isNumber) rootFiles = n, ++next;
    }
    if (items < 1 || folders < 0 || (folders == 0 && rootFiles < items - 1)) {
        std::fprintf(stderr,
                     "bench_resume: the files need a folder or the root (FOLDERS 0: ROOT_FILES >= ITEMS - 1)\n");
        return 2;
    }
    QTemporaryDir dir(argc > next ? QString::fromLocal8Bit(argv[next]) + QStringLiteral("/benchXXXXXX") : QString());
    if (!dir.isValid()) {
        std::fprintf(stderr, "bench_resume: cannot make a work folder: %s\n", qPrintable(dir.errorString()));
        return 1;
    }
    const QString path = dir.filePath(QStringLiteral("bench.kvs"));

    DriveRecord r{};
    r.Kind = kKindImageFixed;
    r.FileSystemType = kFsFat;
    r.SectorSize = 512;
    r.SectorCount = 1 << 20;
    r.SetDevicePath(path);  // present while the file exists
    FoundItemStore store;
    store.SetCheckEmbeddedImages(false);
    store.CreateRootItem(kReaderFat);
    FoundFileInfo f;
    for (long i = 0; i < items - 1; ++i) {
        f.Clear();
        const bool folder = i < folders;
        const bool inRoot = folder || i - folders < rootFiles;
        f.Id = 2 + i;
        f.ParentId = inRoot ? kFatRootId : 2 + (i % folders);
        f.Attributes = folder ? kAttrFolder : kAttrFile;
        f.Size = folder ? 0 : 4096 + uint64_t(i);
        f.Start = uint64_t(i);
        f.Times[0] = 0x5A215A21;
        store.AddFoundItem(f, folder ? QStringLiteral("Folder %1").arg(i) : QStringLiteral("IMG_%1.JPG").arg(i),
                           kReaderFat, 1);
    }

    ScanInformationSource s;
    s.Drive = &r;
    s.Store = &store;
    QElapsedTimer t;
    t.start();
    QString error;
    if (!WriteScanInformation(s, path, &error)) {
        std::fprintf(stderr, "bench_resume: %s\n", qPrintable(error));
        return 1;
    }
    const double written = double(t.nsecsElapsed()) / 1e9;

    FoundItemStore back;
    QResumeRecoveryThread resume;
    resume.SetStore(&back);
    t.restart();
    resume.Start(path);
    resume.wait();
    const double resumed = double(t.nsecsElapsed()) / 1e9;
    const bool headlessWhole = resume.ReadToEnd() && back.ItemCount() == store.ItemCount();
    back.FreeAllItems();
    store.FreeAllItems();

    const WindowFigures win = ResumeIntoWindow(path);
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    std::printf(
        "items %ld, folders %ld, files in the root %ld: written in %.2f s, resumed headless in %.2f s (%u items), "
        "browsable in the results window in %.2f s (%lld items, longest stall %.0f ms, most CPU of the "
        "window's thread between two beats %.0f ms, longest turn of the event loop %.0f ms), file %.1f MB, "
        "peak RSS %.0f MB\n",
        items, folders, rootFiles, written, resumed, resume.ItemsRead(), win.Browsable,
        static_cast<long long>(win.Items), win.LongestStall, win.LongestStallCpu, win.LongestTurn,
        double(QFileInfo(path).size()) / 1e6, double(ru.ru_maxrss) / 1024.0);
    return headlessWhole && win.Items == qsizetype(items) ? 0 : 1;
}
