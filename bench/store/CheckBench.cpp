// Checks the root of a large scan in the folder tree, as a click on its box
// does, and prints how long the click takes (target: under a second for
// 100,000 files in 5,000 folders), the same for unchecking it and for a top
// folder holding part of the tree, and the ratio against a plain pass that
// reads every record.
//
// usage: bench_check [--files N] [--folders M]
#include "ui/results/ScanResults.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

double Click(ScanResults& window, QTreeWidgetItem* item, Qt::CheckState state)
{
    QElapsedTimer t;
    t.start();
    item->setCheckState(0, state);
    window.OnRightTreeWidgetItemShow(item, 0);
    return double(t.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int64_t files = 100000, folders = 5000;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--files") && i + 1 < argc) files = std::atoll(argv[++i]);
        else if (!std::strcmp(argv[i], "--folders") && i + 1 < argc) folders = std::atoll(argv[++i]);
        else {
            std::fprintf(stderr, "usage: bench_check [--files N] [--folders M]\n");
            return 2;
        }
    }
    if (folders < 1) folders = 1;

    ScanResults window;
    window.ResetForNewScan();
    FoundItemStore* store = window.Store();
    store->CreateRootItem(kReaderFat);
    // 50 top folders under the root, the rest spread below them.
    std::vector<int64_t> folderIds;
    int64_t next = 100;
    uint64_t bytes = 0;
    for (int64_t d = 0; d < folders; ++d) {
        FoundFileInfo f;
        f.Id = next++;
        f.ParentId =
            d < 50 ? kFatRootId : folderIds[size_t(((uint64_t(d) * 0x9E3779B97F4A7C15u) >> 33) % folderIds.size())];
        f.Attributes = kAttrFolder;
        store->AddFoundItem(f, QStringLiteral("Folder %1").arg(d), kReaderFat, 1);
        folderIds.push_back(f.Id);
    }
    static const char* const kExt[] = {"JPG", "CR2", "MOV", "MP3", "PNG", "WAV"};
    for (int64_t i = 0; i < files; ++i) {
        FoundFileInfo r;
        r.Id = next++;
        r.ParentId = folderIds[size_t(i % folders)];
        r.Attributes = kAttrFile;
        r.Size = 100000 + uint64_t(i);
        bytes += r.Size;
        store->AddFoundItem(r, QStringLiteral("IMG_%1.").arg(i) + QLatin1String(kExt[i % 6]), kReaderFat, 1);
    }
    window.ProcessFolderNotices();
    window.Session().Totals().FoundBytes = bytes;
    window.Session().Totals().FoundFiles = uint32_t(files);
    window.Session().Totals().FoundFolders = uint32_t(folders + 1);
    int treeItems = 0;
    for (QTreeWidgetItemIterator it(window.LeftTree()); *it; ++it) ++treeItems;

    // The floor: a plain read of every record the store holds.
    QElapsedTimer plain;
    plain.start();
    uint64_t touched = 0;
    volatile uint64_t sizeSum = 0;
    store->ForEachChildEntry([&](FoundFileInfo* f) {
        sizeSum = sizeSum + f->Size;
        ++touched;
    });
    const double plainMs = double(plain.nsecsElapsed()) / 1e6;

    QTreeWidgetItem* root = window.TreeItemForId(kFatRootId);
    const double checkMs = Click(window, root, Qt::Checked);
    const CheckMarks& marks = window.Marks();
    const bool allMarked = marks.NormalMarkedFiles == uint32_t(files) && marks.NormalMarkedBytes == bytes;
    const double uncheckMs = Click(window, root, Qt::Unchecked);
    const bool noneMarked = window.Marks().NormalMarkedFiles == 0 && window.Marks().NormalMarkedBytes == 0;
    QTreeWidgetItem* top = window.TreeItemForId(folderIds.front());
    const double topMs = Click(window, top, Qt::Checked);
    const uint32_t topFiles = window.Marks().NormalMarkedFiles;
    const double topUncheckMs = Click(window, top, Qt::Unchecked);

    std::printf("files\t%lld\n", (long long)files);
    std::printf("folders_in_tree\t%d\n", treeItems);
    std::printf("check_root_ms\t%.1f\n", checkMs);
    std::printf("uncheck_root_ms\t%.1f\n", uncheckMs);
    std::printf("check_top_folder_ms\t%.1f\t(%u files)\n", topMs, topFiles);
    std::printf("uncheck_top_folder_ms\t%.1f\n", topUncheckMs);
    std::printf("plain_pass_ms\t%.2f\t(%llu entries)\n", plainMs, (unsigned long long)touched);
    std::printf("check_root_ratio_to_plain\t%.1f\n", plainMs > 0 ? checkMs / plainMs : 0.0);
    std::printf("totals_ok\t%d\n", int(allMarked && noneMarked && window.Marks().NormalMarkedFiles == 0));
    return allMarked && noneMarked ? 0 : 1;
}
