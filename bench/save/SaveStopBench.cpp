// Stop of a saving run: a carved file of SIZE MiB from SOURCE is saved into
// DEST by the saving walk, and a timer requests the stop after DELAY ms;
// prints how long the walk took to return after the request.
// Usage: kv_save_stop_bench SOURCE DEST [SIZE_MIB] [DELAY_MS]
#include "core/StopToken.h"
#include "platform/FileOps.h"
#include "platform/SourceHandle.h"
#include "save/SavingWalk.h"
#include "store/FoundItemStore.h"
#include "store/ReservedIds.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: kv_save_stop_bench SOURCE DEST [SIZE_MIB] [DELAY_MS]\n");
        return 2;
    }
    // The shift turns MiB into bytes: the default 300 becomes 314,572,800.
    const uint64_t size = (argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 300) << 20;
    const int delay = argc > 4 ? std::atoi(argv[4]) : 200;
    FoundItemStore store;
    store.SetDirTreeItem();
    FoundFileInfo folder;
    folder.Attributes = kAttrFolder;
    folder.Id = store.NextCarvedId();
    // The folder needs its id before the file is added, since the file's ParentId refers to it.
    folder.ParentId = VideoFolderId;
    store.GetDirRawRecovery(folder, QStringLiteral("MOV"), char(kGroupVideo));
    FoundFileInfo f;
    f.Attributes = kAttrFile;
    f.Id = kCarvedFileIdBase;
    f.ParentId = folder.Id;
    f.Size = size;
    store.AddCarvedFile(f, QStringLiteral("film.mov"));
    store.ForEachChildEntry([](FoundFileInfo* r) { r->NormalListCheck = kChecked; });

    SavingSource source;
    source.DevicePath = QString::fromLocal8Bit(argv[1]);
    source.Handle = OpenSourceHandle(argv[1]);
    SavingWalk walk(store, source, 1);
    StopToken stop;
    walk.Saver.Stop = &stop;
    const int fd = OpenOrMakeFolder(QString::fromLocal8Bit(argv[2]));
    // Leaving here is still simple, as the timer thread has not been started and needs no join.
    if (fd < 0) {
        std::perror("destination");
        return 1;
    }
    QElapsedTimer clock;
    // -1 stands for no request yet; atomic because the timer thread writes it while this thread
    // runs the walk.
    std::atomic<qint64> requested{-1};
    clock.start();
    std::thread timer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        // The time is taken before the request is made, so the printed delay covers the whole
        // reaction of the walk.
        requested = clock.nsecsElapsed();
        stop.Request();
    });
    const SavingTotals t = walk.Run(fd);
    const qint64 ended = clock.nsecsElapsed();
    // The join comes before requested is read and before the locals the thread refers to go away.
    // If the walk ends first, this waits out the remaining delay.
    timer.join();
    ::close(fd);
    // A walk done at 150 ms with a 200 ms delay gives requested > ended: no stop was measured, so
    // the run counts as failed.
    if (requested < 0 || requested > ended) {
        std::printf("the run ended before the stop (%.3f s); use a larger size\n", double(ended) / 1e9);
        return 1;
    }
    std::printf("stop requested at %.3f s, run ended %.3f s later (stopped: %s, recovered %u)\n",
                double(requested) / 1e9, double(ended - requested) / 1e9, t.Stopped ? "yes" : "no",
                unsigned(t.Recovered));
    return 0;
}
