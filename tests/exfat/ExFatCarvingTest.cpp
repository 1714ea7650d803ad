// The exFAT reader on an image filled through the file system itself
// (mount.exfat-fuse; tests/fixtures/exfat/make_fuse_image.sh made the
// committed fuse.img.gz): the walk compared with sleuthkit's fls, the free
// clusters carved, the temporary files, the raw scan and the scan thread.
#include "app/shared/GlobalApp.h"
#include "carving/headers/HeaderRecord.h"
#include "carving/headers/HeaderFile.h"
#include "devices/DriveRecord.h"
#include "fs/fat/exfat/CexFAT.h"
#include "fs/fat/exfat/ExFatListing.h"
#include "fs/fat/exfat/QExFatThread.h"
#include "platform/ByteView.h"
#include "store/FoundItemStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// From carving/headers/DefaultHeaderTable.h, whose group constants clash with the store's.
std::vector<HeaderRecord> DefaultHeaderRecords();

namespace {

// Builds the path of a fixture from the KV_SOURCE_DIR environment variable, so the tests can run
// from another working directory.
QString Fixture(const char* name)
{
    return qEnvironmentVariable("KV_SOURCE_DIR") + QStringLiteral("/tests/fixtures/exfat/") + QLatin1String(name);
}

// Shared by the whole suite: made before its first test and deleted after its last, which also
// removes the unpacked image and the altered copies the tests put beside it.
QTemporaryDir* g_dir = nullptr;

// Unpacking is slow, so it is done once for the suite. Tests read fuse.img and must not write to
// it: one that needs a damaged or changed volume saves it under another name in g_dir, which keeps
// the tests independent of their order.
class ExFatFuse : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_dir = new QTemporaryDir();
        QProcess p;
        // gzip -dc writes to its standard output, which goes straight to the file, so the image is
        // not held in memory and the committed archive stays as it is.
        p.setStandardOutputFile(g_dir->filePath(QStringLiteral("fuse.img")));
        p.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), Fixture("fuse.img.gz")});
        ASSERT_TRUE(p.waitForFinished(600000));
        ASSERT_EQ(p.exitCode(), 0);
    }
    static void TearDownTestSuite()
    {
        delete g_dir;
        g_dir = nullptr;
    }
    void SetUp() override { LoadHeaderRecords(DefaultHeaderRecords()); }
    static QString Image() { return g_dir->filePath(QStringLiteral("fuse.img")); }
    // The readers take lengths in sectors of 512 bytes, so a file of 1 MiB counts as 2048.
    static uint64_t Sectors(const QString& path) { return uint64_t(QFile(path).size()) / 512; }
    // A reader that files into store with the loaded records and the program's temporary folder.
    static void Prepare(CexFAT& reader, FoundItemStore& store)
    {
        reader.Store = &store;
        reader.Scan.Headers = GlobalApp::ActiveHeaderRecords;
        reader.TempPath = GlobalApp::TempPath;
    }
    // Prepare must have run on the reader before this, since the scan files what it finds into the
    // store and matches it with the headers set there.
    static void ScanImage(CexFAT& reader)
    {
        reader.Initialize(0, Sectors(Image()), nullptr, Image());
        reader.ScanVolume();
    }
    static ExFatListing List(const QString& path)
    {
        return ListExFatVolume(path, 0, Sectors(path), GlobalApp::ActiveHeaderRecords);
    }
    // The wiped photo: name, first cluster, size.
    static QList<QByteArray> Truth()
    {
        QFile f(Fixture("fuse.truth"));
        if (!f.open(QIODevice::ReadOnly)) return {};
        // trimmed drops the line's end, which would otherwise stay on the last field, the size. An
        // unreadable file gives an empty list, and callers that use value() on it then get 0 from
        // the conversion.
        return f.readAll().trimmed().split('\t');
    }
};

TEST_F(ExFatFuse, WalkListsWhatFlsLists)
{
    const QString fls = QStandardPaths::findExecutable(QStringLiteral("fls"));
    if (fls.isEmpty()) GTEST_SKIP() << "sleuthkit's fls is not installed";
    QProcess p;
    p.start(fls, {QStringLiteral("-r"), Image()});
    ASSERT_TRUE(p.waitForFinished(600000));
    // Photos by path, with their deleted flag; the folders on the way come from the indentation.
    QSet<QString> want;
    // The names of the folders that lead to the current line. With BURST on the stack, a line with
    // one plus sign and the name A.JPG becomes BURST/A.JPG.
    QStringList stack;
    for (const QByteArray& raw : p.readAllStandardOutput().split('\n')) {
        QString line = QString::fromUtf8(raw);
        // fls -r puts one plus sign before an entry for each folder level above it, so the count
        // of them is the depth.
        int depth = 0;
        while (depth < line.size() && line[depth] == u'+') ++depth;
        line = line.mid(depth).trimmed();
        // The name starts after the tab, so names with spaces stay whole. Lines without a tab,
        // such as the empty piece after the last newline, are no entries.
        const qsizetype tab = line.indexOf(u'\t');
        if (tab < 0) continue;
        const QString kind = line.left(3), name = line.mid(tab + 1);
        // fls puts a star between the type and the address of a deleted entry. After this the
        // stack is cut back to the line's depth, which leaves the folders that were closed since
        // the line before.
        const bool deleted = line.contains(QStringLiteral(" * "));
        while (stack.size() > depth) stack.removeLast();
        if (kind == QLatin1String("d/d")) {
            stack.append(name);
            continue;
        }
        if (kind == QLatin1String("r/r") && name.toLower().endsWith(QStringLiteral(".jpg")))
            want.insert((stack + QStringList{name}).join(u'/') + (deleted ? QStringLiteral(" *") : QString()));
    }
    // Without this floor, a failed or empty fls run could agree with a walk that found nothing.
    ASSERT_GT(want.size(), 100);
    // Carved items are left out because they have no directory entry that fls could list.
    // Comparing sets shows both missing and surplus photos, whatever order the two tools list them
    // in.
    QSet<QString> got;
    for (const ExFatListedItem& it : List(Image()).Items)
        if (!it.Folder && !it.Carved) got.insert(it.Path + (it.Deleted ? QStringLiteral(" *") : QString()));
    EXPECT_EQ(got, want);
}

TEST_F(ExFatFuse, FolderOfHundredFilesAndTheWipedPhotoCarved)
{
    const ExFatListing l = List(Image());
    EXPECT_EQ(l.SectorsPerCluster, 8u);  // mkfs.exfat -c 4096
    int burst = 0;
    // The pointers lead into l.Items, which is const and outlives them.
    std::vector<const ExFatListedItem*> carved;
    for (const ExFatListedItem& it : l.Items) {
        if (!it.Folder && it.Path.startsWith(QStringLiteral("BURST/"))) ++burst;
        if (!it.Folder && it.Carved) carved.push_back(&it);
    }
    EXPECT_EQ(burst, 100);
    const QList<QByteArray> truth = Truth();
    // Checked before truth is indexed below; a missing truth file gives an empty list.
    ASSERT_EQ(truth.size(), 3);
    // Only the photo whose entry set is gone: the deleted ones the walk
    // found are not listed a second time.
    ASSERT_EQ(carved.size(), 1u);
    // With the geometry known, a carved file is named after its first cluster, which is also its
    // Start.
    EXPECT_EQ(carved[0]->Path, QStringLiteral("Raw Files/JPEG/%1.JPEG").arg(QString::fromLatin1(truth[1])));
    EXPECT_EQ(carved[0]->Size, truth[2].toULongLong());
    EXPECT_EQ(carved[0]->Start, truth[1].toULongLong());
}

// The expected values come from the image's own boot sector and not from constants, so the test
// still holds for an image made with another layout.
TEST_F(ExFatFuse, GeometryFromTheBootSector)
{
    QFile f(Image());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray boot = f.read(512);
    const ByteView b(reinterpret_cast<const uint8_t*>(boot.constData()), size_t(boot.size()));
    FoundItemStore store;
    CexFAT reader;
    Prepare(reader, store);
    ScanImage(reader);
    ASSERT_FALSE(reader.BootDamaged);
    // Byte 109 holds the cluster size as a power of two: a value of 3 means 8 sectors.
    EXPECT_EQ(reader.SectorsPerCluster, 1u << b.u8(109));
    EXPECT_EQ(reader.ClusterHeapOffset(), b.le32(88));
    EXPECT_EQ(reader.ClusterCount, b.le32(92));
    // Cluster numbers start at 2, so cluster 2 lies right at the heap offset and the highest valid
    // number is ClusterCount + 1. With 1000 clusters, 1001 is valid while 1 and 1002 are not.
    EXPECT_EQ(reader.ClusterToSector(2), b.le32(88));
    EXPECT_FALSE(reader.IsValidCluster(1));
    EXPECT_TRUE(reader.IsValidCluster(reader.ClusterCount + 1));
    EXPECT_FALSE(reader.IsValidCluster(reader.ClusterCount + 2));
}

TEST_F(ExFatFuse, TemporaryFilesLiveInThePrivateFolderUntilCleanup)
{
    QTemporaryDir temp;
    // TempPath is global, so it is put back at the end for the tests that follow. The new value
    // must be set before Prepare, which copies it into the reader.
    const QString previous = GlobalApp::TempPath;
    GlobalApp::TempPath = temp.path();
    FoundItemStore store;
    {
        // The inner scope ends the reader before the path is restored and the temporary folder
        // goes away.
        CexFAT reader;
        Prepare(reader, store);
        ScanImage(reader);
        ASSERT_FALSE(reader.BootDamaged);
        const QString map = reader.ClusterMapFilePath(), fat = reader.FatTempFilePath();
        EXPECT_EQ(map, QDir(temp.path()).filePath(QStringLiteral("ClusterMap")));
        EXPECT_EQ(fat, QDir(temp.path()).filePath(QStringLiteral("exFat")));
        QFile m(map), t(fat);
        ASSERT_TRUE(m.open(QIODevice::ReadOnly));
        ASSERT_TRUE(t.open(QIODevice::ReadOnly));
        // The map tells about the user's volume, so neither the group nor others may read it.
        EXPECT_EQ(QFileInfo(map).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
        const QByteArray bytes = m.readAll();
        // One byte per cluster, plus two at the front for the numbers 0 and 1, which name no
        // cluster. That lets a cluster number serve directly as the index.
        ASSERT_EQ(uint64_t(bytes.size()), uint64_t(reader.ClusterCount) + 2);
        EXPECT_EQ(bytes[0], 0);
        EXPECT_EQ(bytes[1], 0);
        const uint32_t wiped = Truth().value(1).toUInt();
        EXPECT_EQ(bytes[wiped], 0);  // freed
        // The file and the reader's own answer must agree for the whole heap, from cluster 2 to
        // ClusterCount + 1.
        for (uint32_t c = 2; c < reader.ClusterCount + 2; ++c)
            ASSERT_EQ(bytes[c] != 0, reader.IsClusterAllocated(c)) << c;
        const QByteArray table = t.readAll();
        // The table copy has the same two leading places, with four bytes to an entry.
        ASSERT_EQ(uint64_t(table.size()), (uint64_t(reader.ClusterCount) + 2) * 4);
        const ByteView tv(reinterpret_cast<const uint8_t*>(table.constData()), size_t(table.size()));
        // The low byte of the table's first entry is the media type, 0xF8 on exFAT.
        EXPECT_EQ(tv.le32(0) & 0xFF, 0xF8u);
        // Both files are closed first, so that Cleanup does not have to delete files that are
        // still open.
        m.close();
        t.close();
        reader.Cleanup();
        EXPECT_FALSE(QFile::exists(map));
        EXPECT_FALSE(QFile::exists(fat));
    }
    GlobalApp::TempPath = previous;
}

TEST_F(ExFatFuse, WithoutBootRegionsEverySectorIsCarved)
{
    // Where the wiped photo begins, as the walk's geometry says.
    uint64_t wipedSector = 0;
    {
        FoundItemStore store;
        CexFAT reader;
        Prepare(reader, store);
        ScanImage(reader);
        ASSERT_FALSE(reader.BootDamaged);
        // Without a boot sector there are no cluster numbers, and carved files are named by
        // sector. The number is therefore worked out here, while the geometry is still readable.
        wipedSector = reader.ClusterToSector(Truth().value(1).toUInt());
    }
    const QString broken = g_dir->filePath(QStringLiteral("noboot.img"));
    // QFile::copy does not overwrite, so a copy left by an earlier run has to go first.
    QFile::remove(broken);
    ASSERT_TRUE(QFile::copy(Image(), broken));
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QByteArray zero(512, 0);
    // Sectors 0 and 12 are where the main and the backup boot region begin; with one of them left,
    // the reader could still learn the geometry.
    for (qint64 s : {0, 12}) {
        f.seek(s * 512);
        f.write(zero);
    }
    // Closing flushes the zeros to the file before List opens it by its path.
    f.close();
    const ExFatListing l = List(broken);
    EXPECT_TRUE(l.BootDamaged);
    int files = 0;
    bool wipedFound = false;
    for (const ExFatListedItem& it : l.Items) {
        // This holds for the folders too, since with no geometry there is no directory to walk.
        EXPECT_TRUE(it.Carved);
        if (it.Folder) continue;
        ++files;
        if (it.Name == QStringLiteral("%1.JPEG").arg(wipedSector))
            wipedFound = it.Size == Truth().value(2).toULongLong();
    }
    EXPECT_EQ(files, 107);  // every photo whose data is still there
    EXPECT_TRUE(wipedFound);
}

TEST_F(ExFatFuse, KvscanScansExFat)
{
    // Naming the file system and letting the tool detect it must give the same counts.
    for (const char* fs : {"exfat", "auto"}) {
        QProcess p;
        p.start(qEnvironmentVariable("KV_BINARY_DIR") + QStringLiteral("/tools/kvscan/kvscan"),
                {QStringLiteral("scan"), QStringLiteral("--fs"), QLatin1String(fs), Image()});
        ASSERT_TRUE(p.waitForFinished(600000));
        EXPECT_EQ(p.exitCode(), 0) << fs;
        const QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
        int photos = 0, carved = 0;
        for (const QByteArray& line : lines) {
            const QList<QByteArray> f = line.split('\t');
            // A found file is a row of 13 tab-separated fields with its kind in the third and the
            // carved flag in the eleventh. Other rows and the empty piece after the last newline
            // are passed over.
            if (f.size() != 13 || f[2] != "file") continue;
            ++photos;
            if (f[10] == "1") ++carved;
        }
        EXPECT_EQ(photos, 107) << fs;  // 106 by the walk, 1 carved
        EXPECT_EQ(carved, 1) << fs;
    }
}

TEST_F(ExFatFuse, ScanThreadRelaysAndCompletes)
{
    FoundItemStore store;
    CexFAT reader;
    Prepare(reader, store);
    // The lambdas below have no receiver object, so Qt runs them in the thread that emits. Both
    // variables may therefore be read only once wait() has returned.
    QStringList order;
    int threeText = 0;
    {
        // The thread holds a pointer to the reader, so it is destroyed first, at the end of this
        // scope.
        QExFatThread thread(&reader);
        QObject::connect(&thread, qOverload<QString, QString, QString>(&FsScanThread::ShowProcessInfo),
                         [&](const QString& t, const QString&, const QString&) {
                             if (t.startsWith(QStringLiteral("Reading Cluster"))) ++threeText;
                         });
        QObject::connect(&thread, &FsScanThread::HideMacFileSysWidget, [&](const QString&) { order << "totals"; });
        QObject::connect(&thread, &FsScanThread::CompleteProcess, [&] { order << "complete"; });
        QObject::connect(&thread, &FsScanThread::AbortProcess, [&] { order << "abort"; });
        thread.Start(0, Sectors(Image()), nullptr, Image());
        ASSERT_TRUE(thread.wait(60000));
        // Delivers whatever is still queued for this thread before the order is checked.
        QCoreApplication::processEvents();
    }
    // Comparing the whole list also rules out an abort and a signal that comes twice.
    EXPECT_EQ(order, (QStringList{"totals", "complete"}));
    EXPECT_GT(threeText, 0);
}

}  // namespace

namespace {

// The exFAT set checksum: the sum is rotated right by one bit and the next byte added. From 0x0001
// and a byte of 0x02 it becomes 0x8000 + 0 + 2 = 0x8002. Bytes 2 and 3 are passed over because the
// checksum itself is stored there.
uint16_t EntrySetChecksum(const uint8_t* set, size_t bytes)
{
    uint16_t sum = 0;
    for (size_t i = 0; i < bytes; ++i) {
        if (i == 2 || i == 3) continue;
        sum = uint16_t(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + set[i]);
    }
    return sum;
}

}  // namespace

// The 100-file folder BURST spans three clusters linked by the table. Made
// contiguous and marked "no FAT chain" (flags 3), as cameras write folders,
// it must still give its 100 files: the folder is read over its whole data
// length, not only its first cluster.
TEST_F(ExFatFuse, ContiguousFolderGivesTheSameFiles)
{
    QFile f(Image());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray img = f.readAll();
    f.close();
    auto* d = reinterpret_cast<uint8_t*>(img.data());
    // The view and d cover the same bytes, so v sees what is written through d. img must keep its
    // size while they are in use.
    const ByteView v(d, size_t(img.size()));
    const uint64_t fatAt = uint64_t(v.le32(80)) * 512, heapAt = uint64_t(v.le32(88)) * 512;
    const uint64_t clusterBytes = 512ull << v.u8(109);
    int patched = 0;
    // Entries are 32 bytes long and aligned to 32, so the folder's set is found by trying each
    // such place in the image. The 96 bytes are the smallest set: file, stream extension and one
    // name entry.
    for (qsizetype p = 0; p + 96 <= img.size(); p += 32) {
        uint8_t* e = d + p;
        const int secondaries = e[1];
        // A set has a stream entry and 1 to 17 name entries, hence 2 to 18 secondaries. Bit 0x10
        // of the attributes marks a folder.
        if (e[0] != 0x85 || secondaries < 2 || secondaries > 18 || e[32] != 0xC0 || (e[4] & 0x10) == 0) continue;
        const size_t bytes = size_t(secondaries + 1) * 32;
        // File data can look like an entry by chance; the checksum sorts such places out before
        // anything is patched.
        if (p + qsizetype(bytes) > img.size() || EntrySetChecksum(e, bytes) != uint16_t(e[2] | e[3] << 8)) continue;
        // The name starts 2 bytes into the third entry, at 66, with two bytes to a letter: 66 is
        // B, 68 is U and 74 is the fifth letter, T.
        if (v.le16(size_t(p) + 66) != 'B' || v.le16(size_t(p) + 68) != 'U' || v.le16(size_t(p) + 74) != 'T') continue;
        ASSERT_EQ(e[33], 1) << "BURST already uses no FAT chain";
        const uint32_t first = v.le32(size_t(p) + 52);
        std::vector<uint32_t> chain{first};
        // The limit of 16 ends the loop even on a chain that runs in a circle. Values below 2 name
        // no cluster, and those from 0xFFFFFFF7 up mark a bad cluster or the chain's end.
        while (chain.size() < 16) {
            const uint32_t next = v.le32(size_t(fatAt + uint64_t(chain.back()) * 4));
            if (next < 2 || next >= 0xFFFFFFF7) break;
            chain.push_back(next);
        }
        ASSERT_EQ(chain.size(), 3u);
        ASSERT_NE(chain[1], first + 1) << "already contiguous";
        // Cluster c begins (c - 2) clusters into the heap, so for k = 1 the target is cluster
        // first + 1. What lay there is overwritten, and the comparison below looks at BURST's
        // paths alone.
        for (size_t k = 1; k < chain.size(); ++k)
            std::memmove(d + heapAt + (first + k - 2) * clusterBytes, d + heapAt + (chain[k] - 2) * clusterBytes,
                         size_t(clusterBytes));
        e[33] = 3;
        // Byte 33 is covered by the checksum, so the sum is made anew after the flag is set and
        // stored low byte first.
        const uint16_t sum = EntrySetChecksum(e, bytes);
        e[2] = uint8_t(sum);
        e[3] = uint8_t(sum >> 8);
        ++patched;
    }
    ASSERT_EQ(patched, 1);
    const QString flagged = g_dir->filePath(QStringLiteral("flags3.img"));
    QFile out(flagged);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(out.write(img), img.size());
    out.close();

    auto burst = [](const ExFatListing& l) {
        QSet<QString> s;
        for (const ExFatListedItem& it : l.Items)
            if (!it.Folder && !it.Carved && it.Path.startsWith(QStringLiteral("BURST/"))) s.insert(it.Path);
        return s;
    };
    const QSet<QString> before = burst(List(Image())), after = burst(List(flagged));
    // Makes sure that the two sets do not agree merely by both being empty.
    EXPECT_EQ(before.size(), 100);
    EXPECT_EQ(after, before);
}

// mkfs.exfat -c 32K on 64 MiB: 64 sectors per cluster, and the cluster heap
// where byte 88 puts it (a division of the volume's figures would say 66).
TEST(ExFatGeometry, ThirtyTwoKilobyteClustersOnSixtyFourMegabytes)
{
    if (QStandardPaths::findExecutable(QStringLiteral("mkfs.exfat")).isEmpty()) GTEST_SKIP() << "exfatprogs missing";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString img = dir.filePath(QStringLiteral("c32k.img"));
    {
        QFile f(img);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Growing the empty file to 64 MiB gives mkfs.exfat a volume of 131072 sectors to format.
        // The scope closes it before the tool runs.
        ASSERT_TRUE(f.resize(64ll << 20));
    }
    QProcess p;
    p.start(QStringLiteral("mkfs.exfat"), {QStringLiteral("-c"), QStringLiteral("32K"), img});
    ASSERT_TRUE(p.waitForFinished(600000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QFile f(img);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray boot = f.read(512);
    const ByteView b(reinterpret_cast<const uint8_t*>(boot.constData()), size_t(boot.size()));

    FoundItemStore store;
    CexFAT reader;
    reader.Store = &store;
    reader.Scan.Headers = GlobalApp::ActiveHeaderRecords;
    reader.TempPath = GlobalApp::TempPath;
    reader.Initialize(0, (64ull << 20) / 512, nullptr, img);
    reader.ScanVolume();
    ASSERT_FALSE(reader.BootDamaged);
    // 32768 bytes in sectors of 512 make 64.
    EXPECT_EQ(reader.SectorsPerCluster, 64u);
    EXPECT_EQ(reader.ClusterHeapOffset(), b.le32(88));
    EXPECT_EQ(reader.ClusterToSector(2), b.le32(88));
    EXPECT_EQ(ListExFatVolume(img, 0, (64ull << 20) / 512, GlobalApp::ActiveHeaderRecords).SectorsPerCluster, 64u);
}
