// Workers that read ahead and mark signatures must not change what a scan
// finds: the free-cluster scans of FAT, exFAT and NTFS and the raw scan give
// the same rows, in the same order, over the same bytes with workers as on
// one thread, on volumes made by mkfs tools whose free space holds media
// larger than a step.
#include "carving/MemoryCarveSink.h"
#include "carving/RawFileSys.h"
#include "carving/headers/DefaultHeaderTable.h"
#include "carving/headers/HeaderFile.h"
#include "core/HeaderLists.h"
#include "core/ScanTotals.h"
#include "core/StopToken.h"
#include "fs/fat/CDosPartition.h"
#include "fs/fat/exfat/CexFAT.h"
#include "fs/ntfs/NTFileSys.h"
#include "fs/ntfs/NtfsCarving.h"
#include "store/FoundItemStore.h"
#include "store/ReservedIds.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

QTemporaryDir* g_dir = nullptr;

QString Image(const char* name) { return g_dir->filePath(QString::fromLatin1(name)); }
uint64_t Sectors(const QString& path) { return uint64_t(QFile(path).size()) / 512; }

// A found item as a row, with the bytes of a carved file (read at the
// sector its id holds) as a digest.
struct Row {
    int64_t Id = 0, ParentId = 0;
    QString Name;
    uint64_t Size = 0, Start = 0;
    bool Raw = false, Folder = false;
    QByteArray Info, Digest;
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Row& r)
{
    return o << r.Id << ' ' << r.ParentId << ' ' << r.Name.toStdString() << ' ' << r.Size << ' ' << r.Start;
}

QByteArray Digest(const QString& path, uint64_t sector, uint64_t size)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(qint64(sector * 512))) return {};
    return QCryptographicHash::hash(f.read(qint64(size)), QCryptographicHash::Sha1).toHex();
}

std::vector<Row> Rows(const FoundItemStore& store, const QString& path)
{
    std::vector<Row> rows;
    store.ForEachChildEntry([&](const FoundFileInfo* f) {
        if (!f) return;
        Row r{f->Id, f->ParentId, f->Name, f->Size, f->Start, bool(f->IsRawFile), f->IsFolder(), f->InfoText, {}};
        if (f->IsRawFile && !f->IsFolder() && f->Id >= kCarvedFileIdBase)
            r.Digest = Digest(path, uint64_t(f->Id - kCarvedFileIdBase), f->Size);
        rows.push_back(std::move(r));
    });
    return rows;
}

size_t CarvedFiles(const std::vector<Row>& rows)
{
    size_t n = 0;
    for (const Row& r : rows) n += r.Raw && !r.Folder ? 1 : 0;
    return n;
}

enum class Kind { Fat, ExFat, Ntfs };

// Scans the volume with the reader of kind, carving on threads threads;
// workers: the carving pass's worker threads.
std::vector<Row> ScanVolume(Kind kind, const QString& path, unsigned threads, unsigned* workers = nullptr)
{
    FoundItemStore store;
    StopToken stop;
    ScanTotals totals;
    std::unique_ptr<FsReader> reader;
    uint64_t end = Sectors(path);
    if (kind == Kind::Fat) {
        reader = std::make_unique<CDosPartition>();
    } else if (kind == Kind::ExFat) {
        reader = std::make_unique<CexFAT>();
    } else {
        auto n = std::make_unique<NTFileSys>();
        n->SetStore(&store);
        InstallNtfsCarving(*n, &store);
        end -= 1;  // the NTFS reader takes its last sector
        reader = std::move(n);
    }
    reader->Store = &store;
    reader->Scan.Stop = &stop;
    reader->Scan.Totals = &totals;
    reader->Scan.Headers = LoadedHeaderLists().Active;
    reader->Scan.CarveThreads = threads;
    reader->Initialize(0, end, nullptr, path);
    reader->ScanVolume();
    if (workers) *workers = totals.CarvingWorkers;
    return Rows(store, path);
}

class CarvingThreads : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_dir = new QTemporaryDir();
        // Copies of the volumes made before the test (the NTFS one gets
        // the pack written in); made here only when run on its own.
        const QString made = qEnvironmentVariable("KV_CARVING_VOLUMES");
        if (!made.isEmpty()) {
            for (const char* name : {"fat.img", "exfat.img", "ntfs.img", "raw.img", "pack.bin"})
                ASSERT_TRUE(QFile::copy(made + QLatin1Char('/') + QLatin1String(name), Image(name))) << name;
        } else {
            QProcess p;
            p.start(QStringLiteral("bash"), {qEnvironmentVariable("KV_SOURCE_DIR") +
                                                 QStringLiteral("/tests/fixtures/carving_threads/make_volumes.sh"),
                                             g_dir->path()});
            ASSERT_TRUE(p.waitForFinished(600000));
            ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        }
        LoadHeaderRecords(DefaultHeaderRecords());
        PlantPackInNtfsFreeSpace();
    }
    static void TearDownTestSuite()
    {
        delete g_dir;
        g_dir = nullptr;
    }
    // The pack goes into the largest free run of the NTFS volume, a few
    // clusters in, so that the walk's clusters stay as they are.
    static void PlantPackInNtfsFreeSpace()
    {
        FoundItemStore store;
        NTFileSys reader;
        reader.SetStore(&store);
        reader.Scan.Headers = LoadedHeaderLists().Active;
        reader.Initialize(0, Sectors(Image("ntfs.img")) - 1, Image("ntfs.img"));
        reader.ScanVolume();
        FreeClusterRun best;
        for (const FreeClusterRun& r : reader.FreeClusterRuns())
            if (r.ClusterCount > best.ClusterCount) best = r;
        QFile pack(Image("pack.bin"));
        ASSERT_TRUE(pack.open(QIODevice::ReadOnly));
        const QByteArray bytes = pack.readAll();
        const uint64_t cb = uint64_t(reader.SectorsPerCluster()) * 512;
        ASSERT_GT(cb, 0u);
        ASSERT_GT(best.ClusterCount * cb, uint64_t(bytes.size()) + 16 * cb);
        QFile img(Image("ntfs.img"));
        ASSERT_TRUE(img.open(QIODevice::ReadWrite));
        ASSERT_TRUE(img.seek(qint64((best.FirstCluster + 8) * cb)));
        ASSERT_EQ(img.write(bytes), bytes.size());
    }
};

TEST_F(CarvingThreads, FreeClusterScansFindTheSameWithWorkers)
{
    struct Case {
        const char* Name;
        Kind Fs;
        const char* File;
        size_t MinCarved;  // each copy of the pack gives some twenty
    };
    const Case cases[] = {
        {"FAT16, media in deleted files between live ones", Kind::Fat, "fat.img", 36},
        {"exFAT, media in an empty cluster heap", Kind::ExFat, "exfat.img", 36},
        {"NTFS, media in the largest free run", Kind::Ntfs, "ntfs.img", 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        unsigned workers = 0;
        const std::vector<Row> one = ScanVolume(c.Fs, Image(c.File), 1, &workers);
        EXPECT_EQ(workers, 0u);
        EXPECT_GE(CarvedFiles(one), c.MinCarved);
        for (unsigned threads : {2u, 5u}) {
            SCOPED_TRACE(threads);
            EXPECT_EQ(ScanVolume(c.Fs, Image(c.File), threads, &workers), one);
            EXPECT_EQ(workers, threads - 1);
        }
    }
}

TEST_F(CarvingThreads, RawScanFindsTheSameWithWorkers)
{
    auto carve = [](unsigned threads, unsigned* workers) {
        MemoryCarveSink sink;
        StopToken stop;
        RawFileSys engine;
        engine.Sink = &sink;
        engine.Stop = &stop;
        engine.Headers = LoadedHeaderLists().Active;
        engine.PreviewSetting = [] { return false; };
        engine.CarveThreads = threads;
        const QString path = Image("raw.img");
        engine.CarveSectors(0, Sectors(path), path);
        *workers = engine.LastScanWorkers;
        std::vector<Row> rows;
        for (const MemoryCarveSink::Item& it : sink.Items())
            rows.push_back({it.Id, it.ParentId, it.Name, it.Size, it.Start, true, it.IsFolder, it.InfoText,
                            it.IsFolder ? QByteArray() : Digest(path, it.Start, it.Size)});
        return rows;
    };
    unsigned workers = 0;
    const std::vector<Row> one = carve(1, &workers);
    EXPECT_EQ(workers, 0u);
    EXPECT_GE(CarvedFiles(one), 18u);
    const std::vector<Row> many = carve(5, &workers);
    EXPECT_EQ(workers, 4u);
    EXPECT_EQ(many, one);
}

}  // namespace
