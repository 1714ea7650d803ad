// Fills the icon view with one folder of N files (100,000 and 10,000 by
// default) in a shown window and prints the time of the fill, the longest
// stall between two turns of event processing, counted until the list has
// been laid out and drawn (targets: under 3 s, no stall over 50 ms), the
// time per entry (equal per-entry times for both sizes: linear growth) and
// the ratio against a plain pass that reads every record.
//
// usage: bench_views [--files N]... [--view icon|column|coverflow]
#include "ui/results/ResultsCoverFlowView.h"
#include "ui/results/ResultsIconView.h"
#include "ui/results/ResultsViews.h"
#include "ui/results/ScanResults.h"

#include "bench/BigFolder.h"

#include "app/shared/GlobalApp.h"
#include "devices/DriveRecord.h"
#include "preview/Browser.h"
#include "ui/results/ResultWidgets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Figures {
    double FillMs = 0, SettledMs = 0, LongestStallMs = 0, StallAfterFillMs = 0, PlainMs = 0;
    int Entries = 0;
};

Figures Run(int64_t files, const std::string& view, const DriveRecord& drive)
{
    ScanResults window;
    window.Session().SetSource(drive);
    window.ResetForNewScan();
    window.resize(1200, 800);
    window.show();
    FoundItemStore* store = window.Store();
    FileBigFolder(*store, files, [](int64_t i, FoundFileInfo&) {
        // Mostly photos, some movies and sounds: a few type icons.
        const char* type = i % 10 == 0 ? "MOV" : i % 10 == 1 ? "MP3" : i % 10 == 2 ? "CR2" : "JPG";
        return QStringLiteral("IMG_%1.%2").arg((i * 7919) % 1000003).arg(QLatin1String(type));
    });
    // Browsing, as at the end of a scan: the views are on screen.
    window.LifeCycle().HideMacFileProgressWidget(QString());
    // The window is shown and drawn before the clock starts.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300) QCoreApplication::processEvents();
    window.Views().SetActive(view == "icon"     ? ResultsViews::View::Icon
                             : view == "column" ? ResultsViews::View::Column
                                                : ResultsViews::View::CoverFlow);
    if (view == "coverflow") {
        window.ThumbList()->hide();
        window.DetailsView()->show();
        window.CoverFlow()->show();
    } else {
        window.ThumbList()->setViewMode(view == "icon" ? QListView::IconMode : QListView::ListMode);
        window.ThumbList()->show();
        window.DetailsView()->hide();
    }

    Figures out;
    QElapsedTimer plain;
    plain.start();
    uint64_t sum = 0;
    for (FoundFileInfo* f : store->Children(10)) sum += f->Size + uint64_t(f->Name.size());
    out.PlainMs = double(plain.nsecsElapsed()) / 1e6 + double(sum == 0);

    // A zero-time timer fires at every turn of event processing; the gaps
    // between its firings are the stalls. After the fill it runs on until
    // the list has been laid out and painted (a few quiet turns).
    QElapsedTimer clock;
    qint64 last = -1;
    bool filled = false;
    int quietTurns = 0;
    // A loop of its own: quitting the application would close the window,
    // which asks whether to save the scan.
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0) out.LongestStallMs = std::max(out.LongestStallMs, double(now - last) / 1e6);
        if (filled) out.StallAfterFillMs = std::max(out.StallAfterFillMs, double(now - last) / 1e6);
        const bool quiet = now - last < 2000000;
        last = now;
        if (!filled) return;
        quietTurns = quiet ? quietTurns + 1 : 0;
        if (quietTurns == 20) {
            out.SettledMs = double(now) / 1e6;
            loop.quit();
        }
    });
    QTimer::singleShot(0, [&] {
        clock.start();
        last = 0;
        if (view == "coverflow") window.Views().CoverFlow().ShowCoverFlowWidgetItem(window.TreeItemForId(10));
        else window.Views().Icons().ShowRightThumbAndListWidgetItem(window.TreeItemForId(10));
        out.FillMs = double(clock.nsecsElapsed()) / 1e6;
        const qint64 now = clock.nsecsElapsed();
        out.LongestStallMs = std::max(out.LongestStallMs, double(now - last) / 1e6);
        last = now;
        filled = true;
    });
    tick.start();
    loop.exec();
    tick.stop();
    out.Entries = view == "coverflow" ? window.CoverFlow()->slideCount() : window.ThumbList()->count();
    if (!window.ThumbList()->isVisible() && view != "coverflow") std::printf("the list was not on screen\n");
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<int64_t> sizes;
    std::string view = "icon";
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--files") && i + 1 < argc) sizes.push_back(std::atoll(argv[++i]));
        else if (!std::strcmp(argv[i], "--view") && i + 1 < argc) view = argv[++i];
    }
    if (sizes.empty()) sizes = {100000, 10000};
    DriveRecord drive;
    drive.FileSystemType = 2;
    std::printf("view %s\n", view.c_str());
    for (int64_t files : sizes) {
        const Figures f = Run(files, view, drive);
        std::printf("files %lld: entries %d, fill %.0f ms, laid out and drawn at %.0f ms, longest stall %.1f ms (after "
                    "the fill %.1f ms), "
                    "%.2f us per entry, plain pass %.1f ms (fill/plain %.0fx)\n",
                    static_cast<long long>(files), f.Entries, f.FillMs, f.SettledMs, f.LongestStallMs,
                    f.StallAfterFillMs, files ? f.FillMs * 1000.0 / double(files) : 0.0, f.PlainMs,
                    f.PlainMs > 0 ? f.FillMs / f.PlainMs : 0.0);
    }
    return 0;
}
