// Adds FILES files in FOLDERS folders from a worker thread, as a file-system
// reader does, with the results window shown, and prints:
//   - items added per second by the worker, and the ratio against plain
//     inserts of the same ids into bare hashes in the same run;
//   - the longest gap between ticks of a 1 ms timer on the GUI thread while
//     the items arrive and the left tree catches up (the longest stall).
// The window shows its scan panel, and the worker sends the progress and
// status signals a file-system reader sends (every 500 items), queued.
//
// usage: bench_store [--files N] [--folders M] [--flat]
//   --flat puts every folder straight under the root (a wide, expanded level).
#include "ui/results/ScanResults.h"
#include "ui/results/ScanProgressLines.h"

#include "app/shared/GlobalApp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMultiHash>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace {

struct Plan {
    std::vector<FoundFileInfo> Records;
    std::vector<QString> Names;
};

Plan MakePlan(int64_t files, int64_t folders, bool flat)
{
    Plan p;
    p.Records.reserve(size_t(files + folders));
    p.Names.reserve(size_t(files + folders));
    const int64_t perFolder = folders ? files / folders : files;
    const int64_t topLevel = flat ? folders : std::min<int64_t>(folders, 200);
    int64_t next = 100, made = 0;
    std::vector<int64_t> folderIds;
    for (int64_t d = 0; d < folders; ++d) {
        FoundFileInfo f;
        f.Id = next++;
        f.ParentId = d < topLevel ? kFatRootId : folderIds[size_t(d % topLevel)];
        f.Attributes = kAttrFolder;
        folderIds.push_back(f.Id);
        p.Records.push_back(f);
        p.Names.push_back(QStringLiteral("Folder %1").arg(d));
        const int64_t n = d + 1 == folders ? files - made : perFolder;
        for (int64_t i = 0; i < n; ++i, ++made) {
            FoundFileInfo r;
            r.Id = next++;
            r.ParentId = f.Id;
            r.Attributes = kAttrFile;
            r.Size = 100000 + uint64_t(i);
            r.Start = uint64_t(r.Id) * 8;
            p.Records.push_back(r);
            static const char* const kExt[] = {"JPG", "CR2", "MOV", "mp3", "png", "xyz"};
            p.Names.push_back(QStringLiteral("IMG_%1.").arg(i, 4, 10, QLatin1Char('0')) + QLatin1String(kExt[i % 6]));
        }
    }
    return p;
}

qint64 ThreadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The same ids into bare hashes: the floor under any store.
double PlainInsertsPerSecond(const Plan& p)
{
    QMultiHash<int64_t, const FoundFileInfo*> byId, byParent;
    QMultiHash<int64_t, int64_t> parentOf;
    QElapsedTimer t;
    t.start();
    for (const FoundFileInfo& r : p.Records) {
        byId.insert(r.Id, &r);
        byParent.insert(r.ParentId, &r);
        parentOf.insert(r.Id, r.ParentId);
    }
    return double(p.Records.size()) / (double(t.nsecsElapsed()) / 1e9);
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int64_t files = 1000000, folders = 50000;
    bool flat = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--files") && i + 1 < argc) files = std::atoll(argv[++i]);
        else if (!std::strcmp(argv[i], "--folders") && i + 1 < argc) folders = std::atoll(argv[++i]);
        else if (!std::strcmp(argv[i], "--flat")) flat = true;
        else {
            std::fprintf(stderr, "usage: bench_store [--files N] [--folders M] [--flat]\n");
            return 2;
        }
    }
    if (folders < 1) folders = 1;
    std::fprintf(stderr, "preparing %lld files in %lld folders (%s)...\n", (long long)files, (long long)folders,
                 flat ? "flat" : "nested");
    Plan plan = MakePlan(files, folders, flat);
    if (qEnvironmentVariableIsSet("KV_BENCH_RAW")) {
        FoundItemStore raw;
        raw.ResetForNewScan();
        QElapsedTimer t;
        t.start();
        raw.CreateRootItem(kReaderFat);
        for (size_t i = 0; i < plan.Records.size(); ++i)
            raw.AddFoundItem(plan.Records[i], plan.Names[i], kReaderFat, 1);
        std::printf("raw_items_per_second\t%.0f\n", double(plan.Records.size()) / (double(t.nsecsElapsed()) / 1e9));
        std::printf("plain\t%.0f\n", PlainInsertsPerSecond(plan));
        return 0;
    }

    const double plain = PlainInsertsPerSecond(plan);
    ScanResults window;
    window.resize(900, 700);
    window.show();
    window.ResetForNewScan();
    window.LifeCycle().OnInitialSettings();
    window.Progress().OnProgressMaxValueForFile(ulong(plan.Records.size()));
    FoundItemStore* store = window.Store();
    QTreeWidget* tree = window.LeftTree();

    // GUI-thread heartbeat.
    QElapsedTimer beat;
    qint64 lastBeat = -1, longestGap = 0, longestGapAt = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = beat.nsecsElapsed();
        if (lastBeat >= 0 && now - lastBeat > longestGap) {
            longestGap = now - lastBeat;
            longestGapAt = now;
        }
        lastBeat = now;
    });

    std::atomic<qint64> workerNs{0}, workerCpuNs{0};
    ScanProgressLines& progress = window.Progress();
    std::atomic<qint64> sent{0};
    qint64 delivered = 0;  // GUI thread only
    std::unique_ptr<QThread> worker(QThread::create([&] {
        QElapsedTimer t;
        t.start();
        store->CreateRootItem(kReaderFat);
        for (size_t i = 0; i < plan.Records.size(); ++i) {
            store->AddFoundItem(plan.Records[i], plan.Names[i], kReaderFat, 1);
            if (i % 500 == 0) {
                window.Session().Totals().FoundFiles = uint32_t(i);
                // Bound at compile time: a slot that moves cannot silently drop the load.
                ScanProgressLines* lines = &progress;
                QMetaObject::invokeMethod(
                    lines,
                    [lines, &delivered] {
                        lines->SetStatusMsg();
                        ++delivered;
                    },
                    Qt::QueuedConnection);
                QMetaObject::invokeMethod(
                    lines,
                    [lines, i, &delivered] {
                        lines->OnProgressValueForSearching(ulong(i));
                        ++delivered;
                    },
                    Qt::QueuedConnection);
                const QString text = QStringLiteral("Reading entry %1").arg(i);
                QMetaObject::invokeMethod(
                    lines,
                    [lines, text, &delivered] {
                        lines->OnProcessInfo(text);
                        ++delivered;
                    },
                    Qt::QueuedConnection);
                sent += 3;
            }
        }
        workerNs = t.nsecsElapsed();
        workerCpuNs = ThreadCpuNs();
    }));

    // The window's first paint (fonts, styles) is not part of the scan; the
    // longest gap of an idle second after it shows what the machine's own
    // scheduling costs the GUI thread.
    QElapsedTimer warm;
    warm.start();
    while (warm.elapsed() < 300) app.processEvents(QEventLoop::AllEvents, 5);
    beat.start();
    ticker.start();
    while (warm.elapsed() < 1300) app.processEvents(QEventLoop::AllEvents, 5);
    const qint64 idleGap = longestGap;
    longestGap = 0;
    QElapsedTimer wall;
    wall.start();
    worker->start();
    const int64_t lastFolderId = [&] {
        int64_t id = 0;
        for (const FoundFileInfo& r : plan.Records)
            if (r.IsFolder()) id = r.Id;
        return id;
    }();
    qint64 caughtUpMs = -1;
    qint64 longestTurnNs = 0, longestTurnCpuNs = 0;
    while (true) {
        QElapsedTimer turn;
        turn.start();
        const qint64 cpu0 = ThreadCpuNs();
        app.processEvents(QEventLoop::AllEvents, 5);
        const qint64 cpu = ThreadCpuNs() - cpu0;
        if (cpu > longestTurnCpuNs) longestTurnCpuNs = cpu;
        if (turn.nsecsElapsed() > longestTurnNs) longestTurnNs = turn.nsecsElapsed();
        if (worker->isFinished() && window.TreeItemForId(lastFolderId)) {
            caughtUpMs = wall.elapsed();
            break;
        }
        if (wall.elapsed() > 600000) break;
    }
    // A few more beats after the last slice, then stop.
    const qint64 settle = wall.elapsed() + 100;
    while (wall.elapsed() < settle) app.processEvents(QEventLoop::AllEvents, 5);
    ticker.stop();
    worker->wait();
    QCoreApplication::sendPostedEvents();  // what is still queued counts as sent, not as lost

    const double seconds = double(workerNs.load()) / 1e9;
    const double rate = double(plan.Records.size()) / seconds;
    int treeFolders = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) ++treeFolders;
    std::printf("items\t%zu\n", plan.Records.size());
    std::printf("folders_in_tree\t%d\n", treeFolders);
    std::printf("worker_seconds\t%.3f\n", seconds);
    std::printf("items_per_second\t%.0f\n", rate);
    std::printf("worker_cpu_seconds\t%.3f\n", double(workerCpuNs.load()) / 1e9);
    std::printf("items_per_worker_cpu_second\t%.0f\n",
                double(plan.Records.size()) / (double(workerCpuNs.load()) / 1e9));
    std::printf("plain_hash_inserts_per_second\t%.0f\n", plain);
    std::printf("ratio_to_plain\t%.3f\n", rate / plain);
    std::printf("tree_caught_up_ms\t%lld\n", (long long)caughtUpMs);
    std::printf("longest_gui_stall_ms\t%.1f\n", double(longestGap) / 1e6);
    std::printf("longest_stall_ended_ms_after_start\t%.0f\n", double(longestGapAt) / 1e6 - 1000);
    std::printf("longest_idle_gap_ms\t%.1f\n", double(idleGap) / 1e6);
    // CPU the GUI thread spent in its longest turn: the work the program
    // itself put there, apart from waiting for a core on a busy machine.
    std::printf("longest_gui_turn_cpu_ms\t%.1f\n", double(longestTurnCpuNs) / 1e6);
    std::printf("longest_gui_turn_wall_ms\t%.1f\n", double(longestTurnNs) / 1e6);
    std::printf("store_items\t%lld\n", (long long)store->ItemCount());
    std::printf("progress_calls_sent\t%lld\n", (long long)sent.load());
    std::printf("progress_calls_delivered\t%lld\n", (long long)delivered);
    if (delivered != sent.load() || sent.load() == 0) {
        std::fprintf(stderr,
                     "bench_store: %lld of %lld progress calls reached the window; the figures leave that load out\n",
                     (long long)delivered, (long long)sent.load());
        return 1;
    }
    if (store->ItemCount() != qsizetype(plan.Records.size() + 1)) {
        std::fprintf(stderr, "bench_store: the store holds %lld items, %zu were sent\n", (long long)store->ItemCount(),
                     plan.Records.size() + 1);
        return 1;
    }
    return 0;
}
