// The FAT reader over images made by mkfs.vfat and mtools (see
// tests/fixtures/fat/make_fat_images.sh), compared with what the script put
// there and, where sleuthkit is installed, with fls.
#include "app/shared/GlobalApp.h"
#include "carving/headers/DefaultHeaderTable.h"
#include "carving/headers/HeaderFile.h"
#include "fs/common/FsReader.h"
#include "fs/common/TypeFilter.h"
#include "fs/fat/CDosPartition.h"
#include "fs/fat/FatListing.h"
#include "fs/fat/QFileSysThread.h"
#include "tests/fat/FatImageSupport.h"
#include "devices/SizeText.h"
#include "platform/Source.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Owned by the suite: set before the first test and deleted after the last. The tests read the
// images and do not write to them, so they can share one set.
QTemporaryDir* g_dir = nullptr;

class FatImages : public ::testing::Test {
protected:
    // A fatal assertion in a helper returns from the helper alone; the wrapper makes it end this
    // function too, so a failed script is reported here.
    static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(MakeFixtureImages(KV_FAT_FIXTURES, &g_dir)); }
    static void TearDownTestSuite()
    {
        // Deleting the QTemporaryDir also removes the directory with its images from disk.
        delete g_dir;
        g_dir = nullptr;
    }
    // The header table is global, and List passes it to the reader to choose the wanted types.
    // Loading it before each test keeps one test's table from leaking into the next.
    void SetUp() override { LoadHeaderRecords(DefaultHeaderRecords()); }
    static QString Image(const char* name) { return g_dir->filePath(QString::fromLatin1(name)); }
    static FatListing List(const char* name) { return ListWholeFatImage(Image(name)); }
    // Compares the whole path with its case and returns the first match, or null. The result
    // points into l.Items, so the listing must outlive it; that is why the tests that keep a
    // result hold the listing in a variable.
    static const FatListedItem* Find(const FatListing& l, const QString& path)
    {
        for (const FatListedItem& it : l.Items)
            if (it.Path == path) return &it;
        return nullptr;
    }
};

// Unpacks a FAT date (Times[0]) and time (Times[2]). The date holds years since 1980 above bit 9,
// the month in bits 5 to 8 and the day below; the time holds hours, minutes and two-second steps.
// 0x5264 gives 41, 3, 4, thus 2021-03-04, and 0x28C4 gives 5, 6, 4, thus 05:06:08. Odd seconds
// cannot be expressed, so expected times are even.
QString Modified(const FatListedItem& it)
{
    const uint32_t d = it.Times[0], t = it.Times[2];
    return QString::asprintf("%04u-%02u-%02u %02u:%02u:%02u", 1980 + (d >> 9), (d >> 5) & 15, d & 31, t >> 11,
                             (t >> 5) & 63, (t & 31) * 2);
}

// Files only, lower case, deleted names without their first letter.
QSet<QString> Normalised(const QSet<QPair<QString, bool>>& files)
{
    QSet<QString> out;
    for (const auto& [path, deleted] : files) {
        QString p = path.toLower();
        if (deleted) {
            // For a file in the root lastIndexOf gives -1, so the letter removed is at 0.
            // "dcim/xmg_0001.jpg" becomes "dcim/mg_0001.jpg". Deleting a short name overwrites its
            // first byte, and two tools may put different letters in its place.
            const qsizetype slash = p.lastIndexOf(u'/');
            p.remove(slash + 1, 1);
        }
        out.insert(p);
    }
    return out;
}

// A short name stored in lower case (byte 12: 0x08 the base, 0x10 the
// extension) is shown as it was written.
TEST_F(FatImages, ShortNamesKeepTheirCase)
{
    const FatListing l = List("case.img");
    struct Case {
        const char* name;
        bool deleted;
    };
    // The last case was deleted, so its first letter is lost and the reader shows an x; the
    // lower-case flag applies to that letter too.
    for (const Case& c : {Case{"track01.mp3", false}, Case{"photo.JPG", false}, Case{"CLIP.mov", false},
                          Case{"UPPER.JPG", false}, Case{"xone.jpg", true}}) {
        SCOPED_TRACE(c.name);
        const FatListedItem* f = Find(l, QString::fromLatin1(c.name));
        ASSERT_TRUE(f);
        EXPECT_EQ(f->Deleted, c.deleted);
    }
}

TEST_F(FatImages, StandardLayoutOnEveryFatType)
{
    // The same files and values are expected from each image, so a difference in table width or
    // table count must not show in the listing.
    for (const char* name : {"fat32.img", "fat16.img", "fat12.img", "floppy.img", "onefat.img"}) {
        SCOPED_TRACE(name);
        const FatListing l = List(name);
        // With a damaged boot sector there would be no named files to look for, so the remaining
        // checks would only repeat this failure.
        ASSERT_FALSE(l.BootDamaged);
        EXPECT_EQ(l.UnreadableCount, 0u);
        const FatListedItem* p3 = Find(l, QStringLiteral("p3.jpg"));
        ASSERT_TRUE(p3);
        EXPECT_FALSE(p3->Deleted);
        EXPECT_EQ(p3->Size, 3000u);
        EXPECT_EQ(Modified(*p3), QStringLiteral("2021-03-04 05:06:08"));
        EXPECT_EQ(p3->TypeLabel, QStringLiteral("JPEG, JPG"));
        // The deleted file keeps its first letter because the long-name entries hold the full
        // name; the short name below has lost its own and shows X.
        const FatListedItem* lfn = Find(l, QStringLiteral("DCIM/A long name photo.jpg"));
        ASSERT_TRUE(lfn);
        EXPECT_TRUE(lfn->Deleted);
        EXPECT_EQ(lfn->Size, 7000u);
        EXPECT_EQ(Modified(*lfn), QStringLiteral("2023-11-12 13:14:16"));
        const FatListedItem* sfn = Find(l, QStringLiteral("DCIM/XMG_0001.JPG"));
        ASSERT_TRUE(sfn);
        EXPECT_TRUE(sfn->Deleted);
        EXPECT_EQ(sfn->Size, 5000u);
        EXPECT_EQ(Modified(*sfn), QStringLiteral("2022-07-08 09:10:12"));
        const FatListedItem* keep = Find(l, QStringLiteral("DCIM/KEEP.JPG"));
        ASSERT_TRUE(keep);
        EXPECT_FALSE(keep->Deleted);
        const FatListedItem* dcim = Find(l, QStringLiteral("DCIM"));
        ASSERT_TRUE(dcim);
        EXPECT_TRUE(dcim->Folder);
        // The path text and the id link are separate fields, so the parent is checked on its own.
        EXPECT_EQ(lfn->ParentId, dcim->Id);
        // Each deleted photo's start cluster holds its JPEG start.
        CDosPartition r;
        // The listing does not give out its reader, so a second one is set up. Initialize and
        // ScanVolume must run first: reading a cluster needs the volume's geometry.
        r.Initialize(0, uint64_t(QFile(Image(name)).size()) / 512, nullptr, Image(name));
        r.ScanVolume();
        std::vector<uint8_t> s(512);
        // Reads one sector from the start of the cluster, which is what the 512-byte buffer holds.
        ASSERT_TRUE(r.ReadClusterSectors(lfn->Start, 0, 1, s.data()));
        // FF D8 opens every JPEG, so Start leads to the photo's data although its entry is
        // deleted.
        EXPECT_EQ(s[0], 0xFF);
        EXPECT_EQ(s[1], 0xD8);
    }
}

TEST_F(FatImages, MatchesSleuthkitApartFromCase)
{
    const QString fls = QStandardPaths::findExecutable(QStringLiteral("fls"));
    if (fls.isEmpty()) GTEST_SKIP() << "sleuthkit (fls) is not installed";
    for (const char* name : {"fat32.img", "fat16.img", "fat12.img", "floppy.img", "onefat.img", "spc1.img"}) {
        SCOPED_TRACE(name);
        QProcess p;
        p.start(fls, {QStringLiteral("-r"), QStringLiteral("-p"), Image(name)});
        // Also false when fls could not be started, not just after the ten minutes have passed.
        ASSERT_TRUE(p.waitForFinished(600000));
        QSet<QPair<QString, bool>> theirs, ours;
        for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
            // Takes the lines for regular files; folders and other kinds of entry are passed over,
            // as they are on our side below.
            if (!line.startsWith("r/r")) continue;
            const qsizetype tab = line.indexOf('\t');
            const QString path = QString::fromUtf8(line.mid(tab + 1));
            QString ext = path.mid(path.lastIndexOf(u'.') + 1);
            // The reader lists the wanted types alone, so the other list needs the same filter
            // before they can be equal. Without a dot, ext would be the whole path, hence the
            // first test.
            if (!path.contains(u'.') || !IsWantedExtension(GlobalApp::ActiveHeaderRecords, ext)) continue;
            theirs.insert({path, line.contains(" * ")});
        }
        // Binding the loop to a data member keeps the temporary listing alive until the loop ends;
        // a function returning a reference to the items would not.
        for (const FatListedItem& it : List(name).Items)
            if (!it.Folder) ours.insert({it.Path, it.Deleted});
        // The deleted flag is not in the result, yet a disagreement still shows: a live p3.jpg
        // stays as it is, a deleted one becomes 3.jpg.
        EXPECT_EQ(Normalised(ours), Normalised(theirs));
    }
}

TEST_F(FatImages, LostFolderPassFindsDeletedTree)
{
    const FatListing l = List("deltree.img");
    // Each part of the path begins with X because the folders were deleted along with their files
    // and every short name lost its first letter.
    const FatListedItem* a = Find(l, QStringLiteral("XRIP/XMG_0001.JPG"));
    const FatListedItem* b = Find(l, QStringLiteral("XRIP/XAY1/XEEP.JPG"));
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_TRUE(a->Deleted);
    EXPECT_TRUE(b->Deleted);
    // The sizes come from the directory entries, which deletion leaves in place apart from the
    // first byte.
    EXPECT_EQ(a->Size, 5000u);
    EXPECT_EQ(b->Size, 4000u);
    EXPECT_TRUE(Find(l, QStringLiteral("p3.jpg")));
}

TEST_F(FatImages, BackupBootSectorAndSecondTable)
{
    const FatListing noboot = List("noboot.img");
    EXPECT_FALSE(noboot.BootDamaged);
    EXPECT_TRUE(Find(noboot, QStringLiteral("DCIM/A long name photo.jpg")));
    const FatListing badfat = List("badfat1.img");
    EXPECT_EQ(badfat.FatState, 1);
    EXPECT_TRUE(Find(badfat, QStringLiteral("DCIM/KEEP.JPG")));
    // The healthy image reads 0, which shows that the 1 above is a result and not the default.
    const FatListing good = List("fat32.img");
    EXPECT_EQ(good.FatState, 0);
}

TEST_F(FatImages, RegressionImages)
{
    // A root file without the archive bit.
    EXPECT_TRUE(Find(List("noarchive.img"), QStringLiteral("p3.jpg")));
    // Photos after a first cluster of text files only.
    const FatListing spc1 = List("spc1.img");
    EXPECT_TRUE(Find(spc1, QStringLiteral("DCIM/KEEP.JPG")));
    EXPECT_TRUE(Find(spc1, QStringLiteral("DCIM/IMG_0001.JPG")));
    // A looped directory chain ends, with each entry once.
    const FatListing loop = List("loop.img");
    int keeps = 0;
    // Each match adds 1. A count of 0 would mean the folder was lost, 2 or more that a cluster of
    // the loop was read again.
    for (const FatListedItem& it : loop.Items) keeps += it.Path == QStringLiteral("DCIM/KEEP.JPG");
    EXPECT_EQ(keeps, 1);
    // A folder pointing at its parent ends; the rest of the volume is still read.
    const FatListing parent = List("parentloop.img");
    EXPECT_TRUE(Find(parent, QStringLiteral("p3.jpg")));
    // An upper bound is enough: descending into the parent again and again would list the same
    // files many times over.
    EXPECT_LT(parent.Items.size(), 10u);
}

TEST_F(FatImages, FailedReadsAreSkippedNotParsed)
{
    // Every sector of DCIM's cluster fails: its entries must not appear from a stale buffer.
    const QString path = Image("fat32.img");
    const FatListing good = List("fat32.img");
    const FatListedItem* keep = Find(good, QStringLiteral("DCIM/KEEP.JPG"));
    ASSERT_TRUE(keep);
    CDosPartition probe;
    probe.Initialize(0, uint64_t(QFile(path).size()) / 512, nullptr, path);
    probe.ScanVolume();
    const FatListedItem* dcim = Find(good, QStringLiteral("DCIM"));
    ASSERT_TRUE(dcim);
    // The volume starts at sector 0 of the image, so this number can be used directly as a sector
    // of the source.
    const uint64_t bad = probe.ClusterToSector(dcim->Start);
    auto file = SourceCache::Instance().Get(path.toStdString());
    ASSERT_TRUE(file);
    // This key is not a file name. The reader finds the source through the cache, so registering
    // under it puts the failing source in the file's place.
    const std::string faulty = "faulty:fat32";
    SourceCache::Instance().Register(faulty, std::make_shared<FaultySource>(file, std::set<uint64_t>{bad}));
    // The sector count is taken from the real image, since the key has no file whose size could be
    // asked.
    const FatListing l = ListFatVolume(QString::fromStdString(faulty), 0, uint64_t(QFile(path).size()) / 512,
                                       GlobalApp::ActiveHeaderRecords);
    EXPECT_GT(l.UnreadableCount, 0u);
    EXPECT_TRUE(Find(l, QStringLiteral("p3.jpg")));
    EXPECT_FALSE(Find(l, QStringLiteral("DCIM/KEEP.JPG")));
    // The cache is shared by the process. After Register there are EXPECT checks and no ASSERT, so
    // a failed check still reaches this line.
    SourceCache::Instance().Forget(faulty);
}

TEST_F(FatImages, ScanThreadRunsReaderAndReportsEnd)
{
    // Declared before the reader and the thread that use it, so it is destroyed after them.
    ScanTotals found;
    CDosPartition reader;
    reader.Scan.Headers = GlobalApp::ActiveHeaderRecords;
    reader.Scan.Totals = &found;
    QFileSysThread thread(&reader);
    QStringList order;
    QString totals;
    // Without a receiver object the lambdas run directly in the thread that emits. The strings are
    // therefore read only after wait has returned.
    QObject::connect(&thread, &FsScanThread::HideMacFileSysWidget,
                     [&](const QString& t) { totals = t, order << "totals"; });
    QObject::connect(&thread, &FsScanThread::CompleteProcess, [&] { order << "complete"; });
    QObject::connect(&thread, &FsScanThread::AbortProcess, [&] { order << "abort"; });
    const QString path = Image("fat16.img");
    thread.Start(0, uint64_t(QFile(path).size()) / 512, nullptr, path);
    ASSERT_TRUE(thread.wait(60000));
    // Comparing the whole list checks the order, that each signal came once, and that no abort was
    // reported.
    EXPECT_EQ(order, (QStringList{"totals", "complete"}));
    EXPECT_TRUE(totals.startsWith(QStringLiteral("Total ")));
    // The two kept and the two deleted photos that the standard layout test looks up.
    EXPECT_EQ(found.FoundFiles, 4u);
}

TEST_F(FatImages, KvscanAutoPicksFatVolume)
{
    QProcess p;
    p.start(QStringLiteral(KV_KVSCAN),
            {QStringLiteral("scan"), QStringLiteral("--fs"), QStringLiteral("auto"), Image("disk.img")});
    ASSERT_TRUE(p.waitForFinished(600000));
    EXPECT_EQ(p.exitCode(), 0);
    const QList<QByteArray> rows = p.readAllStandardOutput().split('\n');
    // Guards the two indexes below. The output ends in a newline, so split also gives an empty
    // last row.
    ASSERT_GE(rows.size(), 2);
    EXPECT_EQ(
        rows[0],
        QByteArray(
            "id\tparent id\tkind\tname\tpath\tsize\tstart\tmodified\tcreated\tdeleted\tcarved\ttype label\tsaved as"));
    // The row ends in a tab because its last column, "saved as", is empty.
    EXPECT_EQ(
        rows[1],
        QByteArray(
            "2\t1\tfile\tp3.jpg\tp3.jpg\t3000\t3\t2021-03-04T05:06:08Z\t2021-03-04T05:06:08Z\t0\t0\tJPEG, JPG\t"));
}

TEST(FatThread, TotalsText)
{
    EXPECT_EQ(TotalsText(0, 0, 0), QStringLiteral("Total 0 KB in 0 File(s) in 0 Folder(s)"));
    // 1023 / 1024 is 0.999 and shows as 0.99; likewise 5366336 bytes are 5.117 MB and show as
    // 5.11. The decimals are cut, not rounded.
    EXPECT_EQ(TotalsText(1023, 1, 1), QStringLiteral("Total 0.99 KB in 1 File(s) in 1 Folder(s)"));
    // One byte short of a megabyte still counts in KB. Fields 1 to 2 are the number and its unit.
    EXPECT_EQ(TotalsText(1048575, 0, 0).section(u' ', 1, 2), QStringLiteral("1024 KB"));
    EXPECT_EQ(TotalsText(5366336, 0, 0).section(u' ', 1, 2), QStringLiteral("5.11 MB"));
    EXPECT_EQ(TotalsText(1073741824, 0, 0).section(u' ', 1, 2), QStringLiteral("1 GB"));
}

TEST(FatPending, StartsEmptyEachScan)
{
    // A stopped scan may leave pending folders; Initialize drops them.
    struct Probe : CDosPartition {
        // Derives from the reader to reach its pending list; the cast lets this const method call
        // Size.
        size_t Pending() const { return const_cast<Probe*>(this)->PendingRecords.Size(); }
        void Leave()
        {
            FoundFileInfo r;
            PendingRecords.AddFileRecord(r, u"A");
        }
    } p;
    p.Leave();
    EXPECT_EQ(p.Pending(), 1u);
    // Nothing exists at this path, so the list is emptied without any volume being read.
    p.Initialize(0, 10, nullptr, QStringLiteral("/nonexistent"));
    EXPECT_EQ(p.Pending(), 0u);
}

TEST(FatTypeFilter, Names)
{
    LoadHeaderRecords(DefaultHeaderRecords());
    EXPECT_TRUE(IsWantedFileName(GlobalApp::ActiveHeaderRecords, u"IMG_0001.JPG"));
    // One header record can carry several extensions, and letter case does not matter.
    EXPECT_TRUE(IsWantedFileName(GlobalApp::ActiveHeaderRecords, u"img_0001.jpeg"));
    EXPECT_FALSE(IsWantedFileName(GlobalApp::ActiveHeaderRecords, u"README"));
    EXPECT_FALSE(IsWantedFileName(GlobalApp::ActiveHeaderRecords, u"notes.txt"));
}

}  // namespace
