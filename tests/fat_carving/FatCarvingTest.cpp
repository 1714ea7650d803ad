// The FAT reader's carving on an image made by mkfs.vfat and mtools whose
// photos were partly wiped by hand (tests/fixtures/fat_carving): compared
// with what the script wrote, never with another recovery program.
#include "app/shared/GlobalApp.h"
#include "carving/headers/DefaultHeaderTable.h"
#include "carving/headers/HeaderFile.h"
#include "fs/fat/FatListing.h"
#include "tests/fat/FatImageSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// One row of truth.tsv. The members stand in the order of its columns, since each row is built
// from a plain brace list; reordering them would mix up the values.
struct Truth {
    QString Name, State;
    uint64_t Cluster = 0, Sector = 0, Size = 0;
};

QTemporaryDir* g_dir = nullptr;
std::vector<Truth> g_truth;

class FatCarving : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(MakeFixtureImages(KV_FAT_CARVING_FIXTURES, &g_dir));
        QFile t(g_dir->filePath(QStringLiteral("truth.tsv")));
        ASSERT_TRUE(t.open(QIODevice::ReadOnly));
        g_truth.clear();
        for (const QByteArray& line : t.readAll().split('\n')) {
            const QList<QByteArray> f = line.split('\t');
            // Drops the empty piece after the last newline, and any row without exactly five
            // columns.
            if (f.size() != 5) continue;
            g_truth.push_back({QString::fromUtf8(f[0]), QString::fromUtf8(f[1]), f[2].toULongLong(), f[3].toULongLong(),
                               f[4].toULongLong()});
        }
        // The tests rely on the number and the order of the rows: one of them takes g_truth[3] as
        // the deleted photo.
        ASSERT_EQ(g_truth.size(), 6u);
    }
    static void TearDownTestSuite()
    {
        delete g_dir;
        g_dir = nullptr;
    }
    void SetUp() override { LoadHeaderRecords(DefaultHeaderRecords()); }
    static QString Image(const char* name) { return g_dir->filePath(QString::fromLatin1(name)); }
    static FatListing List(const char* name) { return ListWholeFatImage(Image(name)); }
};

TEST_F(FatCarving, FreeClustersGiveExactlyTheWipedPhotos)
{
    const FatListing l = List("fat.img");
    ASSERT_FALSE(l.BootDamaged);
    // The pointers lead into l.Items, which stays unchanged for the rest of the test.
    std::map<QString, const FatListedItem*> carved;
    int walkRows = 0;
    for (const FatListedItem& it : l.Items) {
        if (!it.Carved) {
            ++walkRows;
            continue;
        }
        // The folders made for carved files are marked as carved too, and are left out here.
        if (!it.Folder) carved[it.Path] = &it;
    }
    std::map<QString, uint64_t> want;
    // A photo found in free clusters is named after its start cluster, so a wiped one at cluster
    // 40 is expected as Raw Files/JPEG/40.JPEG.
    for (const Truth& t : g_truth)
        if (t.State == QLatin1String("wiped")) want[QStringLiteral("Raw Files/JPEG/%1.JPEG").arg(t.Cluster)] = t.Size;
    // Equal counts together with every wanted path being found mean that nothing extra was carved.
    ASSERT_EQ(carved.size(), want.size());
    for (const auto& [path, size] : want) {
        ASSERT_TRUE(carved.count(path)) << path.toStdString();
        EXPECT_EQ(carved[path]->Size, size) << path.toStdString();
        EXPECT_EQ(carved[path]->TypeLabel, QStringLiteral("JPEG, JPG"));
    }
    // The file deleted with mdel is listed once, by the walk, not carved again.
    int deleted = 0;
    for (const FatListedItem& it : l.Items)
        if (it.Deleted && !it.Folder) {
            ++deleted;
            EXPECT_FALSE(it.Carved);
            EXPECT_EQ(it.Size, g_truth[3].Size);
        }
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(walkRows, 4);  // DCIM, two kept photos, the deleted one
}

TEST_F(FatCarving, DeletedFileAtClusterTwoIsNotCarvedAgain)
{
    // The first file of a FAT16 volume starts at cluster 2, which the status
    // map never marks as found; the walk's list keeps it from being carved.
    const QString img = g_dir->filePath(QStringLiteral("first.img"));
    // mkfs.vfat -C creates the image itself and refuses a file that already exists.
    QFile::remove(img);
    // True only when the program started, ended in time and returned 0. The variable is added to a
    // copy of the current environment, so PATH still works.
    auto run = [](const QString& program, const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MTOOLS_SKIP_CHECK"), QStringLiteral("1"));
        p.setProcessEnvironment(env);
        p.start(program, args);
        return p.waitForFinished(600000) && p.exitCode() == 0;
    };
    // mkfs.vfat often lies in /sbin, outside an ordinary user's PATH, hence the second try. The
    // size is in blocks of 1024 bytes: 16384 make 16 MB.
    ASSERT_TRUE(run(QStringLiteral("mkfs.vfat"),
                    {QStringLiteral("-C"), QStringLiteral("-F"), QStringLiteral("16"), img, QStringLiteral("16384")}) ||
                run(QStringLiteral("/sbin/mkfs.vfat"),
                    {QStringLiteral("-C"), QStringLiteral("-F"), QStringLiteral("16"), img, QStringLiteral("16384")}));
    ASSERT_TRUE(
        run(QStringLiteral("mcopy"), {QStringLiteral("-i"), img, g_dir->filePath(QStringLiteral("src/wipe2.jpg")),
                                      QStringLiteral("::first.jpg")}));
    ASSERT_TRUE(run(QStringLiteral("mdel"), {QStringLiteral("-i"), img, QStringLiteral("::first.jpg")}));
    const FatListing l = ListWholeFatImage(img);
    // A second item would be the same photo carved again from cluster 2.
    ASSERT_EQ(l.Items.size(), 1u);
    EXPECT_TRUE(l.Items[0].Deleted);
    EXPECT_FALSE(l.Items[0].Carved);
    EXPECT_EQ(l.Items[0].Start, 2u);
}

TEST_F(FatCarving, WithoutBootSectorsEverySectorIsCarved)
{
    const FatListing l = List("noboot.img");
    EXPECT_TRUE(l.BootDamaged);
    std::map<QString, uint64_t> got;
    for (const FatListedItem& it : l.Items) {
        EXPECT_TRUE(it.Carved);
        if (!it.Folder) got[it.Path] = it.Size;
    }
    std::map<QString, uint64_t> want;
    // Without a boot sector there is no cluster numbering, so the names use the sector. All six
    // photos are expected whatever their state, because no directory entries are read that could
    // tell kept, deleted and wiped apart.
    for (const Truth& t : g_truth) want[QStringLiteral("Raw Files/JPEG/%1.JPEG").arg(t.Sector)] = t.Size;
    EXPECT_EQ(got, want);
}

TEST_F(FatCarving, KvscanListsCarvedRows)
{
    QProcess p;
    p.start(QStringLiteral(KV_KVSCAN),
            {QStringLiteral("scan"), QStringLiteral("--fs"), QStringLiteral("fat"), Image("fat.img")});
    ASSERT_TRUE(p.waitForFinished(600000));
    EXPECT_EQ(p.exitCode(), 0);
    const QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
    int carvedFiles = 0;
    for (const QByteArray& line : lines) {
        const QList<QByteArray> f = line.split('\t');
        // A row has 13 columns; counted from 0, column 2 is the kind, 4 the path, 10 the carved
        // flag and 11 the type label. The header row fails the test for "file".
        if (f.size() != 13 || f[2] != "file" || f[10] != "1") continue;
        ++carvedFiles;
        EXPECT_TRUE(f[4].startsWith("Raw Files/JPEG/")) << f[4].toStdString();
        EXPECT_EQ(f[11], "JPEG, JPG");
    }
    // Of the six photos two are kept and one is deleted but still has its entry, which leaves
    // three to carve.
    EXPECT_EQ(carvedFiles, 3);
}

}  // namespace
