// A synthetic FAT scan (1,000,000 items in 50,000 folders by default) written
// as a scan-information file and resumed headless into a fresh store; prints
// the times, the file size and the peak memory. Usage: bench_resume [ITEMS [FOLDERS]] [DIR]
#include "resume/QResumeRecoveryThread.h"
#include "resume/ScanInformationFile.h"
#include "store/FoundItemStore.h"
#include "store/ReservedIds.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const long items = argc > 1 ? std::atol(argv[1]) : 1000000;
    const long folders = argc > 2 ? std::atol(argv[2]) : 50000;
    QTemporaryDir dir(argc > 3 ? QString::fromLocal8Bit(argv[3]) + QStringLiteral("/benchXXXXXX") : QString());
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
        f.Id = 2 + i;
        f.ParentId = folder ? kFatRootId : 2 + (i % folders);
        f.Attributes = folder ? kAttrFolder : kAttrFile;
        f.Size = folder ? 0 : 4096 + uint64_t(i);
        f.Start = uint64_t(i);
        f.Times[0] = 0x5A215A21;
        store.AddFoundItem(f, folder ? QStringLiteral("Folder %1").arg(i) : QStringLiteral("IMG_%1.JPG").arg(i), kReaderFat, 1);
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
    g_selectedDrive = &r;
    t.restart();
    resume.Start(path);
    resume.wait();
    const double resumed = double(t.nsecsElapsed()) / 1e9;
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("items %ld, folders %ld: written in %.2f s, resumed headless in %.2f s (%u items), file %.1f MB, peak RSS %.0f MB\n",
                items, folders, written, resumed, resume.ItemsRead(), double(QFileInfo(path).size()) / 1e6,
                double(ru.ru_maxrss) / 1024.0);
    return resume.ReadToEnd() && back.ItemCount() == store.ItemCount() ? 0 : 1;
}
