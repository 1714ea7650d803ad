// Fills the details view with one folder of N files (100,000 and 10,000 by
// default) in a shown window and prints the time of the fill, the longest
// stall between two turns of event processing (targets: under 2 s, no stall
// over 50 ms), and the ratio against a plain pass that reads every record.
// The rows must come out in the view's sorted order.
//
// usage: bench_details [--files N]...
#include "ui/results/ScanResults.h"

#include "app/GlobalApp.h"
#include "devices/DriveRecord.h"
#include "ui/results/ResultWidgets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

struct Figures {
    double FillMs = 0, LongestStallMs = 0, PlainMs = 0;
    bool Sorted = true;
    int Rows = 0;
};

Figures Run(int64_t files)
{
    ScanResults window;
    window.ResetForNewScan();
    window.show();
    FoundItemStore* store = window.Store();
    std::thread reader([&] {
        store->CreateRootItem(kReaderFat);
        FoundFileInfo folder;
        folder.Id = 10;
        folder.ParentId = 1;
        folder.Attributes = kAttrFolder;
        store->AddFoundItem(folder, QStringLiteral("DCIM"), kReaderFat, 1);
        for (int64_t i = 0; i < files; ++i) {
            FoundFileInfo f;
            f.Id = 1000 + i;
            f.ParentId = 10;
            f.Attributes = kAttrFile;
            f.Size = uint64_t((i * 7919) % 5000000 + 1);
            f.Times[0] = 0x3C25;
            f.Times[2] = 0x78E0;
            // Names in no particular order, as a camera's folder after edits.
            store->AddFoundItem(f, QStringLiteral("IMG_%1.JPG").arg((i * 7919) % 1000003), kReaderFat, 1);
        }
    });
    reader.join();
    window.ProcessFolderNotices();
    window.DetailsView()->sortByColumn(0, Qt::AscendingOrder);

    Figures out;
    QElapsedTimer plain;
    plain.start();
    uint64_t sum = 0;
    for (FoundFileInfo* f : store->Children(10)) sum += f->Size + uint64_t(f->Name.size());
    out.PlainMs = double(plain.nsecsElapsed()) / 1e6 + double(sum == 0);

    // A zero-time timer fires at every turn of event processing; the gaps
    // between its firings are the stalls.
    QElapsedTimer clock;
    qint64 last = -1;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0) out.LongestStallMs = std::max(out.LongestStallMs, double(now - last) / 1e6);
        last = now;
    });
    QTimer::singleShot(0, [&] {
        clock.start();
        last = 0;
        window.ShowRightTreeWidgetItem(window.TreeItemForId(10));
        out.FillMs = double(clock.nsecsElapsed()) / 1e6;
        const qint64 now = clock.nsecsElapsed();
        out.LongestStallMs = std::max(out.LongestStallMs, double(now - last) / 1e6);
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    });
    tick.start();
    QCoreApplication::exec();
    tick.stop();

    QString previous;
    for (QTreeWidgetItemIterator it(window.DetailsView()); *it; ++it, ++out.Rows) {
        const QString name = (*it)->text(0).toLower();
        if (out.Rows > 0 && name < previous) out.Sorted = false;
        previous = name;
    }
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
    g_selectedDrive = &drive;
    for (int64_t files : sizes) {
        const Figures f = Run(files);
        std::printf("files %lld: rows %d, fill %.0f ms, longest stall %.1f ms, plain pass %.1f ms (fill/plain %.0fx), "
                    "sorted %s\n",
                    static_cast<long long>(files), f.Rows, f.FillMs, f.LongestStallMs, f.PlainMs,
                    f.PlainMs > 0 ? f.FillMs / f.PlainMs : 0.0, f.Sorted ? "yes" : "NO");
    }
    g_selectedDrive = nullptr;
    return 0;
}
