// Preview and saving copy found files through the scan session's own FAT,
// exFAT and NTFS readers while the scan still runs (a click on a photo the
// scan has just listed), and after a scan was stopped. Every copy must give
// the file's own bytes, and under ThreadSanitizer no copy may touch what
// the scan writes. Volumes are made by make_volumes.sh (mkfs.vfat, mtools,
// mkntfs, ntfscp, mkfs.exfat) before the test; the exFAT one is filled here
// by the exFAT tests' writer.
#include "session/ScanSession.h"
#include "carving/headers/DefaultHeaderTable.h"
#include "carving/headers/HeaderFile.h"
#include "core/HeaderLists.h"
#include "fs/fat/CDosPartition.h"
#include "fs/fat/exfat/CexFAT.h"
#include "fs/ntfs/NTFileSys.h"
#include "fs/ntfs/NtfsCarving.h"
#include "preview/PreviewExtract.h"
#include "store/FoundItemStore.h"
#include "store/ReservedIds.h"
#include "tests/exfat/ExFatImageWriter.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

QTemporaryDir* g_dir = nullptr;
QString g_made;  // the fixture script's folder

QString Image(const char* name) { return g_dir->filePath(QLatin1String(name)); }
uint64_t Sectors(const QString& path) { return uint64_t(QFile(path).size()) / 512; }

QByteArray ReadWhole(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A found name's key: lower case, without its first character, which a
// deleted FAT entry loses.
QString Key(const QString& name) { return name.mid(1).toLower(); }

enum class Kind { Fat, ExFat, Ntfs };

struct Volume {
    const char* Name;
    Kind Fs;
    const char* File;
    int ReaderCode;
    QHash<QString, QByteArray>* Files;  // key -> bytes
};

QHash<QString, QByteArray> g_fatFiles, g_exFatFiles, g_ntfsFiles;

void LoadFiles(const QString& folder, QHash<QString, QByteArray>& out)
{
    for (const QString& n : QDir(folder).entryList(QDir::Files)) out.insert(Key(n), ReadWhole(folder + u'/' + n));
}

// Fills the empty exFAT volume: live files in FAT chains over interleaved
// clusters, live contiguous files flagged as such, and deleted files of
// contiguous clusters freed at the end.
void FillExFat(const QString& path)
{
    ExFatImageWriter w;
    ASSERT_TRUE(w.Load(path));
    const uint32_t cb = w.SectorSize * w.SectorsPerCluster;
    QRandomGenerator rng(21);
    auto bytes = [&](uint64_t size) {
        QByteArray b(qsizetype(size), '\0');
        for (char& c : b) c = char(rng.generate() & 0xFF);
        return b;
    };
    auto write = [&](const std::vector<uint32_t>& clusters, const QByteArray& b) {
        for (size_t i = 0; i < clusters.size(); ++i) {
            const qsizetype at = qsizetype(i * cb), n = std::min<qsizetype>(cb, b.size() - at);
            std::memcpy(w.ClusterData(clusters[i]), b.constData() + at, size_t(n));
        }
    };
    std::vector<std::pair<uint32_t, uint32_t>> freed;
    for (int i = 0; i < 30; ++i) {
        const QString name = QStringLiteral("e%1%2.jpg").arg(QChar(u"acd"[i % 3])).arg(i, 3, 10, QChar(u'0'));
        const uint64_t size = 300 + rng.bounded(60000u);
        const uint32_t count = uint32_t((size + cb - 1) / cb);
        const QByteArray b = bytes(size);
        ExFatImageWriter::Entry e{name, 0x20, 0, size, false, 0, 0};
        std::vector<uint32_t> clusters;
        if (i % 3 == 0) {
            // Every other cluster of a run: the chain is fragmented.
            const uint32_t first = w.AllocateClusters(2 * count);
            ASSERT_NE(first, 0u);
            for (uint32_t k = 0; k < count; ++k) clusters.push_back(first + 2 * k);
            w.Chain(clusters);
            w.FreeClusters(first + 1, 1);  // a hole the next file may not take
        } else {
            const uint32_t first = w.AllocateClusters(count);
            ASSERT_NE(first, 0u);
            for (uint32_t k = 0; k < count; ++k) clusters.push_back(first + k);
            e.NoFatChain = true;
        }
        e.FirstCluster = clusters.front();
        write(clusters, b);
        const int at = w.AddEntry(w.RootCluster, e);
        ASSERT_GE(at, 0) << name.toStdString();
        if (i % 3 == 2) {
            w.MarkDeleted(w.RootCluster, at);
            freed.push_back({clusters.front(), count});
        }
        g_exFatFiles.insert(Key(name), b);
    }
    for (const auto& [first, count] : freed) w.FreeClusters(first, count);
    ASSERT_TRUE(w.Save(path));
}

class ReaderThreads : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_dir = new QTemporaryDir();
        g_made = qEnvironmentVariable("KV_READER_VOLUMES");
        ASSERT_FALSE(g_made.isEmpty()) << "run through ctest: the volumes are made by its fixture";
        for (const char* name : {"fat32.img", "exfat.img", "ntfs.img"})
            ASSERT_TRUE(QFile::copy(g_made + u'/' + QLatin1String(name), Image(name))) << name;
        LoadFiles(g_made + QStringLiteral("/files/fat"), g_fatFiles);
        LoadFiles(g_made + QStringLiteral("/files/ntfs"), g_ntfsFiles);
        FillExFat(Image("exfat.img"));
        LoadHeaderRecords(DefaultHeaderRecords());
    }
    static void TearDownTestSuite()
    {
        delete g_dir;
        g_dir = nullptr;
    }
};

// The session's reader of kind, pointed at the session as the results
// window points it.
FsReader& PointReader(ScanSession& s, Kind kind)
{
    FsReader* r = kind == Kind::Fat     ? static_cast<FsReader*>(s.Readers().Fat)
                  : kind == Kind::ExFat ? static_cast<FsReader*>(s.Readers().ExFat)
                                        : static_cast<FsReader*>(s.Readers().Ntfs);
    r->Store = &s.Store();
    r->Scan.Headers = LoadedHeaderLists().Active;
    r->Scan.Totals = &s.Totals();
    r->Scan.CarveThreads = 2;
    r->ResetStop();
    if (kind == Kind::Ntfs) {
        s.Readers().Ntfs->UseEnabledFormats();
        InstallNtfsCarving(*s.Readers().Ntfs, &s.Store());
    }
    return *r;
}

// The whole scan of the volume at path on a thread of its own, as the scan
// threads run it; done is set at its end.
std::thread StartScan(FsReader& reader, const QString& path, std::atomic<bool>& done)
{
    return std::thread([&reader, path, &done] {
        reader.Initialize(0, Sectors(path), nullptr, path);
        reader.ScanVolume();
        done = true;
    });
}

// Copies of the files of the volume's table the store holds now, taken
// under its lock; each once, though the store lists it under its folder and
// its type.
std::vector<FoundFileInfo> KnownFound(const FoundItemStore& store, const QHash<QString, QByteArray>& files)
{
    std::vector<FoundFileInfo> out;
    QSet<int64_t> seen;
    store.ForEachChildEntry([&](const FoundFileInfo* f) {
        if (f && !f->IsFolder() && !f->IsRawFile && files.contains(Key(f->Name)) && !seen.contains(f->Id)) {
            seen.insert(f->Id);
            out.push_back(*f);
        }
    });
    return out;
}

// Copies the item the way the preview does, whole; empty on failure.
QByteArray CopyThroughReaders(const ScanSession& s, const PreviewPlace& place, int readerCode, FoundFileInfo item)
{
    const ScanReaders& r = s.Readers();
    const PreviewReaders readers{r.Fat, r.ExFat, r.Ntfs};
    const QString name = item.Name;
    const QString path = ExtractFileToTemp(place, readers, readerCode, item, item.Size, name);
    const QByteArray bytes = ReadWhole(path);
    QFile::remove(path);
    return bytes;
}

const Volume kVolumes[] = {
    {"FAT32: live files in folders, fragmented chains, deleted one-cluster files", Kind::Fat, "fat32.img", kReaderFat,
     &g_fatFiles},
    {"exFAT: chained, contiguous and deleted files", Kind::ExFat, "exfat.img", kReaderExFat, &g_exFatFiles},
    {"NTFS: resident and non-resident files", Kind::Ntfs, "ntfs.img", kReaderNtfs, &g_ntfsFiles},
};

TEST_F(ReaderThreads, CopiesBesideARunningScanGiveTheFilesBytes)
{
    for (const Volume& v : kVolumes) {
        SCOPED_TRACE(v.Name);
        const QString path = Image(v.File);
        int copies = 0, duringScan = 0;
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            ScanSession session;
            FsReader& reader = PointReader(session, v.Fs);
            std::atomic<bool> done{false};
            std::thread scan = StartScan(reader, path, done);
            // Two copiers, as the preview and the picture thread.
            std::atomic<int> bad{0}, made{0}, early{0};
            std::atomic<uint32_t> counter{0};
            auto copier = [&](int which) {
                const PreviewPlace place{g_dir->filePath(QStringLiteral("copies%1").arg(which)), &counter, nullptr,
                                         nullptr};
                size_t next = size_t(which);
                for (bool last = false; !last;) {
                    last = done;
                    const std::vector<FoundFileInfo> found = KnownFound(session.Store(), *v.Files);
                    if (found.empty()) {
                        std::this_thread::yield();
                        continue;
                    }
                    // A spread of the files listed so far, then a fresh look at the store.
                    for (int k = 0; k < 8; ++k, next += 7) {
                        const FoundFileInfo& item = found[next % found.size()];
                        const bool running = !done;
                        const QByteArray got = CopyThroughReaders(session, place, v.ReaderCode, item);
                        if (got != v.Files->value(Key(item.Name))) {
                            ++bad;
                            ADD_FAILURE() << item.Name.toString().toStdString() << ": " << got.size() << " bytes, not "
                                          << v.Files->value(Key(item.Name)).size();
                        }
                        ++made;
                        if (running) ++early;
                    }
                }
            };
            std::thread a(copier, 0), b(copier, 1);
            a.join();
            b.join();
            scan.join();
            EXPECT_EQ(bad, 0);
            copies += made;
            duringScan += early;
            // The scan listed every file of the table.
            EXPECT_EQ(KnownFound(session.Store(), *v.Files).size(), size_t(v.Files->size()));
        }
        EXPECT_GT(copies, 0);
        // Carving the wide free space gives the copiers time beside the scan.
        EXPECT_GT(duringScan, 0);
    }
}

TEST_F(ReaderThreads, CopiesAfterAStoppedScanGiveTheFilesBytes)
{
    for (const Volume& v : kVolumes) {
        SCOPED_TRACE(v.Name);
        const QString path = Image(v.File);
        ScanSession session;
        FsReader& reader = PointReader(session, v.Fs);
        std::atomic<bool> done{false};
        std::thread scan = StartScan(reader, path, done);
        // Stopped once the walk has listed every file, in its carving (or
        // after its end: the request stays on the reader all the same).
        while (!done && KnownFound(session.Store(), *v.Files).size() < size_t(v.Files->size()))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        reader.RequestStop();
        scan.join();
        ASSERT_TRUE(reader.Stopping());
        std::atomic<uint32_t> counter{0};
        const PreviewPlace place{g_dir->filePath(QStringLiteral("stopped")), &counter, nullptr, nullptr};
        const std::vector<FoundFileInfo> found = KnownFound(session.Store(), *v.Files);
        ASSERT_EQ(found.size(), size_t(v.Files->size()));
        for (const FoundFileInfo& item : found)
            EXPECT_EQ(CopyThroughReaders(session, place, v.ReaderCode, item), v.Files->value(Key(item.Name)))
                << item.Name.toString().toStdString();
    }
}

}  // namespace
