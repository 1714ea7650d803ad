// Fills the details view with one folder of N files (100,000 and 10,000 by
// default) in a shown window and prints the time of the fill, the longest
// stall between two turns of event processing (targets: under 2 s, no stall
// over 50 ms), and the ratio against a plain pass that reads every record.
// The rows must come out in the view's sorted order.
//
// usage: bench_details [--files N]...
#include "ui/results/ResultsDetailsView.h"
#include "ui/results/ResultsViews.h"
#include "ui/results/ScanResults.h"

#include "bench/BigFolder.h"

#include "app/shared/GlobalApp.h"
#include "devices/DriveRecord.h"
#include "ui/results/ResultWidgets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

struct Figures {
    double FillMs = 0, FillCpuMs = 0, LongestStallMs = 0, LongestCpuStallMs = 0, PlainMs = 0, LeaveMs = 0;
    bool Sorted = true;
    int Rows = 0;
};

Figures Run(int64_t files, const DriveRecord& drive)
{
    ScanResults window;
    window.Session().SetSource(drive);
    window.ResetForNewScan();
    window.show();
    FoundItemStore* store = window.Store();
    FileBigFolder(
        *store, files,
        [](int64_t i, FoundFileInfo& f) {
            f.Times[0] = 0x3C25;
            f.Times[2] = 0x78E0;
            // Names in no particular order, as a camera's folder after edits.
            return QStringLiteral("IMG_%1.JPG").arg((i * 7919) % 1000003);
        },
        [](FoundItemStore& s) {
            // A small folder to go to afterwards.
            FoundFileInfo folder;
            folder.Id = 11;
            folder.ParentId = 1;
            folder.Attributes = kAttrFolder;
            s.AddFoundItem(folder, QStringLiteral("MISC"), kReaderFat, 1);
            FoundFileInfo one;
            one.Id = 999;
            one.ParentId = 11;
            one.Attributes = kAttrFile;
            s.AddFoundItem(one, QStringLiteral("ONE.JPG"), kReaderFat, 1);
        });
    window.ProcessFolderNotices();
    window.DetailsView()->sortByColumn(0, Qt::AscendingOrder);

    Figures out;
    QElapsedTimer plain;
    plain.start();
    uint64_t sum = 0;
    for (FoundFileInfo* f : store->Children(10)) sum += f->Size + uint64_t(f->Name.size());
    out.PlainMs = double(plain.nsecsElapsed()) / 1e6 + double(sum == 0);

    // A zero-time timer fires at every turn of event processing; the gaps
    // between its firings are the stalls, by the clock and by the time the
    // GUI thread itself ran (a loaded machine stalls the first, not the second).
    QElapsedTimer clock;
    qint64 last = -1, lastCpu = 0;
    auto cpuNow = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    };
    auto stallEnds = [&] {
        const qint64 now = clock.nsecsElapsed(), cpu = cpuNow();
        if (last >= 0) {
            out.LongestStallMs = std::max(out.LongestStallMs, double(now - last) / 1e6);
            out.LongestCpuStallMs = std::max(out.LongestCpuStallMs, double(cpu - lastCpu) / 1e6);
        }
        last = now;
        lastCpu = cpu;
    };
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, stallEnds);
    // A loop of its own: quitting the application would close the window,
    // which asks whether to save the scan.
    QEventLoop loop;
    QTimer::singleShot(0, [&] {
        clock.start();
        last = 0;
        lastCpu = cpuNow();
        const qint64 cpuStart = lastCpu;
        window.Views().Details().ShowRightTreeWidgetItem(window.TreeItemForId(10));
        out.FillMs = double(clock.nsecsElapsed()) / 1e6;
        out.FillCpuMs = double(cpuNow() - cpuStart) / 1e6;
        stallEnds();
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
    });
    tick.start();
    loop.exec();
    tick.stop();

    QString previous;
    for (QTreeWidgetItemIterator it(window.DetailsView()); *it; ++it, ++out.Rows) {
        const QString name = (*it)->text(0).toLower();
        if (out.Rows > 0 && name < previous) out.Sorted = false;
        previous = name;
    }
    // Going from the large folder to a small one frees its rows.
    QElapsedTimer leave;
    leave.start();
    window.Views().Details().ShowRightTreeWidgetItem(window.TreeItemForId(11));
    out.LeaveMs = double(leave.nsecsElapsed()) / 1e6;
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<int64_t> sizes;
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--files") && i + 1 < argc) sizes.push_back(std::atoll(argv[++i]));
    if (sizes.empty()) sizes = {100000, 10000};
    DriveRecord drive;
    drive.FileSystemType = 2;
    for (int64_t files : sizes) {
        const Figures f = Run(files, drive);
        std::printf("files %lld: rows %d, fill %.0f ms (GUI thread running %.0f ms), longest stall %.1f ms (GUI thread "
                    "running %.1f ms of it), "
                    "plain pass %.1f ms (fill/plain %.0fx), sorted %s, leaving the folder %.1f ms\n",
                    static_cast<long long>(files), f.Rows, f.FillMs, f.FillCpuMs, f.LongestStallMs, f.LongestCpuStallMs,
                    f.PlainMs, f.PlainMs > 0 ? f.FillMs / f.PlainMs : 0.0, f.Sorted ? "yes" : "NO", f.LeaveMs);
        std::fflush(stdout);
    }
    return 0;
}
