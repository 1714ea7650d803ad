// Times, in one window, the filter over D deleted files in F folders (target:
// under a second for 100,000 in 5,000), a switch to the file list and back
// with a tree of S folders, and the build of the file list for N files, with
// the ratio of each against a plain pass that reads every record.
//
// usage: bench_listmodes [--deleted D] [--folders F] [--switch-folders S] [--files N]
#include "ui/results/ScanResults.h"

#include "app/shared/FileMask.h"
#include "devices/DriveRecord.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTreeWidget>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// FillStore picks from these by i % 6, so the modulus has to stay equal to the number of entries:
// file 8 takes index 2 and is named F8.MP3.
const char* kExt[] = {"JPG", "PNG", "MP3", "AVI", "CR2", "WAV"};

// A FAT root with folders (each under the previous tenth) and files spread
// over them; every file deleted when asked.
void FillStore(ScanResults& window, int64_t folders, int64_t files, bool deleted)
{
    // The store pointer is taken only after the reset, and the reader is joined before the window
    // is used again, so the two threads never work on the store at once.
    window.ResetForNewScan();
    FoundItemStore* store = window.Store();
    std::thread reader([&] {
        store->CreateRootItem(kReaderFat);
        for (int64_t i = 0; i < folders; ++i) {
            FoundFileInfo f;
            f.Id = 10 + i;
            // Folder i has id 10 + i. The first ten hang under id 1, later ones under folder i /
            // 10: folder 57 (id 67) gets parent 15, which is folder 5. A parent is thus added
            // before its children.
            f.ParentId = i < 10 ? 1 : 10 + i / 10;
            f.Attributes = kAttrFolder;
            store->AddFoundItem(f, QStringLiteral("D%1").arg(i), kReaderFat, 1);
        }
        for (int64_t i = 0; i < files; ++i) {
            FoundFileInfo f;
            // File ids start right after the last folder id, so the two ranges cannot overlap. The
            // files go round the folders in turn, which needs at least one folder as the modulo
            // divides by their number: with 5,000, file 5,001 lands in folder 1.
            f.Id = 10 + folders + i;
            f.ParentId = 10 + (i % folders);
            f.Attributes = kAttrFile;
            f.Size = 4096;
            f.IsDeleted = deleted ? 1 : 0;
            store->AddFoundItem(f, QStringLiteral("F%1.%2").arg(i).arg(QLatin1String(kExt[i % 6])), kReaderFat, 1);
        }
    });
    reader.join();
    window.ProcessFolderNotices();
    window.ShowRootChild();
}

double PlainPass(ScanResults& window)
{
    QElapsedTimer t;
    t.start();
    uint64_t sum = 0;
    for (int64_t id : window.Store()->ItemIds())
        if (FoundFileInfo* f = window.Store()->Item(id)) sum += f->Size;
    // Adding the comparison makes the result depend on the sum, so the compiler cannot drop the
    // loop as having no effect. It adds 1 ms only if the sum is exactly 1.
    return double(t.nsecsElapsed()) / 1e6 + double(sum == 1);
}

double Ms(QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

}  // namespace

int main(int argc, char** argv)
{
    // Set before QApplication is constructed, because Qt chooses its platform plugin there; a
    // platform already chosen in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int64_t deleted = 100000, folders = 5000, switchFolders = 50000, files = 100000;
    // The bound guarantees that an option has a value after it, so an option in last place is
    // ignored and keeps its default.
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--deleted")) deleted = std::atoll(argv[++i]);
        else if (!std::strcmp(argv[i], "--folders")) folders = std::atoll(argv[++i]);
        else if (!std::strcmp(argv[i], "--switch-folders")) switchFolders = std::atoll(argv[++i]);
        else if (!std::strcmp(argv[i], "--files")) files = std::atoll(argv[++i]);
    }
    DriveRecord drive;
    drive.FileSystemType = 2;
    drive.SetName(QStringLiteral("CARD"));
    {
        // Each measurement has a window of its own, destroyed at the end of its block, so no list
        // or mode carries over into the next figure.
        ScanResults window;
        window.Session().SetSource(drive);
        FillStore(window, folders, deleted, true);
        const double plain = PlainPass(window);
        QElapsedTimer t;
        t.start();
        window.ListModes().OnFilteredList();
        // The filter has its own thread, so the wait keeps events running here until that thread
        // has ended, the mode is 3 and the wait dialog is hidden. After 10 minutes it gives up,
        // and the figures printed below then cover only the time waited.
        const bool ended = QTest::qWaitFor(
            [&] {
                return window.ListModes().FilterThread().isFinished() && window.ListModes().Mode == 3 &&
                       !window.ListModes().FilterWaitDialog()->isVisible();
            },
            600000);
        const double ms = Ms(t);
        if (!ended) std::printf("filter: did not end\n");
        std::printf("filter: %lld deleted files in %lld folders: %.0f ms (plain pass %.1f ms, ratio %.0fx), "
                    "%lld files matched\n",
                    static_cast<long long>(deleted), static_cast<long long>(folders), ms, plain,
                    plain > 0 ? ms / plain : 0.0, static_cast<long long>(window.Marks().FilterMatchedFiles));
    }
    {
        ScanResults window;
        window.Session().SetSource(drive);
        // As many files as folders, so each folder holds exactly one file.
        FillStore(window, switchFolders, switchFolders, false);
        const double plain = PlainPass(window);
        QElapsedTimer t;
        t.start();
        window.ListModes().OnFileList();
        const double toList = Ms(t);
        // Restarted so that the way back is timed alone, without the list build counted in toList.
        t.restart();
        window.ListModes().OnNormalList();
        const double back = Ms(t);
        std::printf("switch with %lld folders: to the file list %.0f ms (build included), back %.0f ms "
                    "(plain pass %.1f ms)\n",
                    static_cast<long long>(switchFolders), toList, back, plain);
    }
    {
        ScanResults window;
        window.Session().SetSource(drive);
        FillStore(window, 100, files, false);
        const double plain = PlainPass(window);
        QElapsedTimer t;
        t.start();
        // Calls the build directly, without the mode switch timed above. With 100 folders, the
        // default 100,000 files make 1,000 per folder.
        window.ListModes().BuildFileList();
        const double ms = Ms(t);
        std::printf("file-list build for %lld files: %.1f ms (plain pass %.1f ms, ratio %.1fx)\n",
                    static_cast<long long>(files), ms, plain, plain > 0 ? ms / plain : 0.0);
    }
    return 0;
}
