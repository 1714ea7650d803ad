// Carving of an NTFS volume made by mkntfs: a JPEG written with dd into a
// free cluster is carved by the free-cluster pass; with both boot sectors
// zeroed the raw pass carves every photo on the volume.
#include "carving/headers/HeaderFile.h"
#include "carving/headers/HeaderRecord.h"
#include "devices/DriveRecord.h"
#include "fs/ntfs/NTFileSys.h"
#include "fs/ntfs/NtfsCarving.h"
#include "store/FoundItemStore.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

// From carving/headers/DefaultHeaderTable.h, whose group constants clash with the store's.
std::vector<HeaderRecord> DefaultHeaderRecords();

namespace {

class NtfsCarving : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadHeaderRecords(DefaultHeaderRecords());
        QProcess p;
        p.start(QStringLiteral("/bin/sh"), {qEnvironmentVariable("KV_SOURCE_DIR") +
                                                QStringLiteral("/tests/fixtures/ntfs_carving/make_ntfs_carving.sh"),
                                            dir_.path()});
        ASSERT_TRUE(p.waitForFinished(600000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        image_ = dir_.filePath(QStringLiteral("ntfs.img"));
    }
    uint64_t Sectors() const { return uint64_t(QFileInfo(image_).size()) / 512; }
    // Scans the image; carved files by name with their sizes and "Raw Files/<folder>" paths.
    std::map<QString, uint64_t> Scan(NTFileSys& reader, FoundItemStore& store, QStringList* paths = nullptr)
    {
        store.ResetForNewScan();
        reader.SetStore(&store);
        InstallNtfsCarving(reader, &store);
        reader.Initialize(0, Sectors() - 1, image_);
        reader.ScanVolume();
        std::map<QString, uint64_t> out;
        store.ForEachChildEntry([&](FoundFileInfo* f) {
            if (!f->IsRawFile || f->IsFolder() || out.count(f->Name)) return;
            out[f->Name] = f->Size;
            EXPECT_TRUE(IsCarvedId(f->Id));
            if (!paths) return;
            const FoundFileInfo* type = store.Item(f->ParentId);
            const FoundFileInfo* raw = type ? store.Item(type->ParentId) : nullptr;
            if (type && raw && raw->ParentId == kNtfsRootId)
                paths->append(raw->Name + u'/' + type->Name + u'/' + f->Name);
        });
        return out;
    }
    bool Dd(const char* file, uint64_t sector)
    {
        QProcess p;
        p.start(QStringLiteral("dd"),
                {QStringLiteral("if=") + dir_.filePath(QLatin1String(file)), QStringLiteral("of=") + image_,
                 QStringLiteral("bs=512"), QStringLiteral("seek=%1").arg(sector), QStringLiteral("conv=notrunc"),
                 QStringLiteral("status=none")});
        return p.waitForFinished(600000) && p.exitCode() == 0;
    }
    qint64 SizeOf(const char* file) const { return QFileInfo(dir_.filePath(QLatin1String(file))).size(); }

    QTemporaryDir dir_;
    QString image_;
};

TEST_F(NtfsCarving, JpegInAFreeClusterIsCarvedByItsCluster)
{
    uint64_t cluster = 0, spc = 0;
    {
        FoundItemStore store;
        NTFileSys reader;
        EXPECT_TRUE(Scan(reader, store).empty());  // the live photo's clusters are in use
        ASSERT_FALSE(reader.RawSectorScan());
        spc = reader.SectorsPerCluster();
        ASSERT_EQ(spc, 4u);
        // The middle of the largest free run.
        FreeClusterRun best;
        for (const FreeClusterRun& r : reader.FreeClusterRuns())
            if (r.ClusterCount > best.ClusterCount) best = r;
        ASSERT_GT(best.ClusterCount, 100u);
        cluster = best.FirstCluster + best.ClusterCount / 2;
    }
    ASSERT_TRUE(Dd("loose.jpg", cluster * spc));
    FoundItemStore store;
    NTFileSys reader;
    QStringList paths;
    const auto got = Scan(reader, store, &paths);
    const std::map<QString, uint64_t> want{{QStringLiteral("%1.JPEG").arg(cluster), uint64_t(SizeOf("loose.jpg"))}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(paths, QStringList{QStringLiteral("Raw Files/JPEG/%1.JPEG").arg(cluster)});
}

TEST_F(NtfsCarving, WithoutBootSectorsTheRawPassCarvesEverySector)
{
    uint64_t loose = 0;
    {
        FoundItemStore store;
        NTFileSys reader;
        Scan(reader, store);
        const FreeClusterRun r = reader.FreeClusterRuns().back();
        loose = (r.FirstCluster + 1) * reader.SectorsPerCluster();
    }
    ASSERT_TRUE(Dd("loose2.jpg", loose));
    // The boot sector and its copy in the volume's last sector.
    QFile f(image_);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QByteArray zero(512, 0);
    for (uint64_t s : {uint64_t(0), Sectors() - 1}) {
        ASSERT_TRUE(f.seek(qint64(s * 512)));
        ASSERT_EQ(f.write(zero), 512);
    }
    f.close();
    FoundItemStore store;
    NTFileSys reader;
    const auto got = Scan(reader, store);
    EXPECT_TRUE(reader.RawSectorScan());
    ASSERT_TRUE(got.count(QStringLiteral("%1.JPEG").arg(loose)));
    EXPECT_EQ(got.at(QStringLiteral("%1.JPEG").arg(loose)), uint64_t(SizeOf("loose2.jpg")));
    // The live photo too, wherever ntfscp put it.
    bool live = false;
    for (const auto& [name, size] : got) live = live || size == uint64_t(SizeOf("live.jpg"));
    EXPECT_TRUE(live);
    EXPECT_EQ(got.size(), 2u);
}

TEST_F(NtfsCarving, ADeletedFileTheWalkListedIsNotCarvedAgain)
{
    // Its clusters are free, yet the walk already lists it: carving them
    // would list the same photo twice. A photo written into other free
    // clusters is still carved.
    QProcess p;
    p.start(QStringLiteral("/bin/sh"), {qEnvironmentVariable("KV_SOURCE_DIR") +
                                            QStringLiteral("/tests/fixtures/ntfs_carving/make_ntfs_deleted.sh"),
                                        dir_.path()});
    ASSERT_TRUE(p.waitForFinished(600000));
    if (p.exitCode() == 2) GTEST_SKIP() << "ntfs-3g cannot mount here (FUSE, root)";
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    image_ = dir_.filePath(QStringLiteral("deleted.img"));
    uint64_t loose = 0;
    {
        FoundItemStore store;
        NTFileSys reader;
        EXPECT_TRUE(Scan(reader, store).empty());
        int deleted = 0;
        store.ForEachChildEntry([&](FoundFileInfo* f) {
            if (f->IsDeleted && !f->IsFolder() && f->Name == QLatin1String("gone.jpg")) ++deleted;
        });
        EXPECT_GE(deleted, 1);
        const FreeClusterRun r = reader.FreeClusterRuns().back();
        loose = (r.FirstCluster + r.ClusterCount / 2) * reader.SectorsPerCluster();
    }
    ASSERT_TRUE(Dd("loose.jpg", loose));
    FoundItemStore store;
    NTFileSys reader;
    const std::map<QString, uint64_t> want{{QStringLiteral("%1.JPEG").arg(loose / 4), uint64_t(SizeOf("loose.jpg"))}};
    EXPECT_EQ(Scan(reader, store), want);
}

}  // namespace
