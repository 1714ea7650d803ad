// The exFAT reader on images made by mkfs.exfat and filled by a small writer
// that follows the on-disk layout, plus the pure parsers on hand-made bytes.

#include "core/DateHelpers.h"
#include "app/shared/GlobalApp.h"
#include "carving/headers/HeaderRecord.h"
#include "devices/DriveRecord.h"
#include "fs/fat/exfat/CexFAT.h"
#include "store/FoundItemStore.h"
#include "tests/exfat/ExFatImageWriter.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstring>

namespace {

QString FixtureScript()
{
    return qEnvironmentVariable("KV_SOURCE_DIR") + QStringLiteral("/tests/fixtures/exfat/make_exfat_image.sh");
}

// Both times have even seconds, because the format stores them halved and an odd second would not
// come back as it was written.
const uint32_t kModified = ExFatImageWriter::DosTime(2021, 6, 14, 10, 30, 20);
const uint32_t kCreated = ExFatImageWriter::DosTime(2020, 1, 2, 3, 4, 6);

// A volume with live, deleted, nested and looped entries; offsets are kept
// so the tests can damage chosen structures.
struct Volume {
    // Owns the folder the image lies in, so a Volume must live as long as its image is scanned.
    QTemporaryDir dir;
    QString path;
    ExFatImageWriter w;
    // First clusters the tests need again, to compare with the scan or to follow chains from.
    uint32_t photoCluster = 0, loopCluster = 0, longLoop = 0;

    // Formats an image with the fixture script and fills it through the writer; false when the
    // script or the loading fails. Clusters are handed out first-fit, so the order of the steps
    // below decides where things lie.
    bool Make()
    {
        path = dir.filePath(QStringLiteral("vol.img"));
        QProcess p;
        p.start(QStringLiteral("/bin/sh"), {FixtureScript(), path});
        if (!p.waitForFinished(600000) || p.exitCode() != 0) return false;
        if (!w.Load(path)) return false;
        // Bytes per cluster, used to choose sizes that need a known number of clusters.
        const uint32_t cb = w.SectorSize * w.SectorsPerCluster;

        // A live photo of two clusters in a FAT chain.
        photoCluster = w.AllocateClusters(2);
        w.Chain({photoCluster, photoCluster + 1});
        // The size is 100 bytes more than one cluster, so the second link of the chain is really
        // needed.
        w.AddEntry(w.RootCluster,
                   {QStringLiteral("photo1.jpg"), 0x20, photoCluster, cb + 100, false, kCreated, kModified});
        // A contiguous file without a chain.
        const uint32_t clip = w.AllocateClusters(3);
        // No Chain call is made for this file: the flag in its entry says that its three clusters
        // follow one another. The name has 29 units and so fills two name entries.
        w.AddEntry(w.RootCluster,
                   {QStringLiteral("Holiday picture number 2.JPEG"), 0x20, clip, 3ull * cb, true, kCreated, kModified});
        // A file of an unwanted type.
        const uint32_t txt = w.AllocateClusters(1);
        w.Chain({txt});
        w.AddEntry(w.RootCluster, {QStringLiteral("notes.txt"), 0x20, txt, 10, false, kCreated, kModified});
        // A deleted photo: in-use bits cleared, clusters freed.
        const uint32_t gone = w.AllocateClusters(1);
        w.Chain({gone});
        // AddEntry returns where the set begins in the folder, which is what MarkDeleted needs to
        // find it again.
        const int goneAt =
            w.AddEntry(w.RootCluster, {QStringLiteral("gone.jpg"), 0x20, gone, 1234, false, kCreated, kModified});
        w.MarkDeleted(w.RootCluster, goneAt);
        // A subfolder with a photo in it.
        const uint32_t dcim = w.AllocateClusters(1);
        w.Chain({dcim});
        w.AddEntry(w.RootCluster, {QStringLiteral("DCIM"), 0x10, dcim, cb, false, kCreated, kModified});
        const uint32_t img = w.AllocateClusters(1);
        w.Chain({img});
        // Written into DCIM's own cluster. AllocateClusters has zeroed it, so the folder is empty
        // and this set becomes its first.
        w.AddEntry(dcim, {QStringLiteral("IMG_0001.JPG"), 0x20, img, 4000, false, kCreated, kModified});
        // A deleted folder holding a photo: found by the lost-folder pass.
        const uint32_t old = w.AllocateClusters(1);
        w.Chain({old});
        const int oldAt = w.AddEntry(w.RootCluster, {QStringLiteral("OLD"), 0x10, old, cb, false, kCreated, kModified});
        const uint32_t oldImg = w.AllocateClusters(1);
        w.Chain({oldImg});
        // This entry keeps its in-use bits; only the folder's entry in the root is cleared. The
        // scan must still report the photo as deleted.
        w.AddEntry(old, {QStringLiteral("lost.jpg"), 0x20, oldImg, 777, false, kCreated, kModified});
        w.MarkDeleted(w.RootCluster, oldAt);
        // A folder whose chain loops back onto itself, with one photo and a
        // subfolder entry that leads back to the root.
        loopCluster = w.AllocateClusters(2);
        // The two links point at each other, so the chain has no end mark and a reader has to
        // notice the return by itself.
        w.SetFat(loopCluster, loopCluster + 1);
        w.SetFat(loopCluster + 1, loopCluster);
        w.AddEntry(w.RootCluster, {QStringLiteral("LOOP"), 0x10, loopCluster, 2ull * cb, false, kCreated, kModified});
        const uint32_t loopImg = w.AllocateClusters(1);
        w.Chain({loopImg});
        w.AddEntry(loopCluster, {QStringLiteral("loop.jpg"), 0x20, loopImg, 55, false, kCreated, kModified});
        w.AddEntry(loopCluster, {QStringLiteral("UP"), 0x10, w.RootCluster, cb, false, kCreated, kModified});
        // A long chain whose last cluster links back into its middle.
        longLoop = w.AllocateClusters(100);
        // No directory entry names this run; the tests reach it by its cluster number. Chain first
        // ends it properly, then its last link is turned back to the cluster at index 50.
        std::vector<uint32_t> run;
        for (uint32_t i = 0; i < 100; ++i) run.push_back(longLoop + i);
        w.Chain(run);
        w.SetFat(longLoop + 99, longLoop + 50);
        // Deleted clusters are freed last, so nothing above reuses them.
        w.FreeClusters(gone, 1);
        // old and oldImg were taken one after the other from a fresh volume, so they are
        // neighbours and one call frees both.
        w.FreeClusters(old, 2);
        return w.Save(path);
    }
};

// A scan needs a store, a header record and a reader, and googletest makes a new set of them for
// each test. The single JPEG record makes photos the wanted type, so notes.txt serves as the file
// to be passed over.
class ExFatScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One label lists both spellings of the extension, which lets .jpg and .JPEG files match
        // the same record.
        std::strcpy(jpeg_.TypeLabel, "JPEG, JPG");
        jpeg_.IsEnabled = 1;
        GlobalApp::ActiveHeaderRecords = &jpeg_;
        // The store is readied before the reader gets it, so that a scan starts with no items.
        store_.ResetForNewScan();
        reader_.Store = &store_;
        reader_.Scan.Headers = &jpeg_;
    }
    // The global points at a member of this object, so it has to be cleared before the object
    // goes.
    void TearDown() override { GlobalApp::ActiveHeaderRecords = nullptr; }
    // Scans the image from its first sector to its last and tells whether a usable boot region was
    // found.
    bool Scan(const QString& path)
    {
        const uint64_t sectors = uint64_t(QFile(path).size()) / 512;
        reader_.Initialize(0, sectors, nullptr, path);
        reader_.ScanVolume();
        return !reader_.BootDamaged;
    }
    // Looks among the direct children of a folder, not deeper. It gives nullptr when the name is
    // not there, so the tests check the result before using it.
    const FoundFileInfo* Child(int64_t parent, const QString& name) const
    {
        for (FoundFileInfo* f : store_.Children(parent))
            if (f->Name == name) return f;
        return nullptr;
    }

    HeaderRecord jpeg_;
    FoundItemStore store_;
    // Declared after the store and the record it points to, and therefore destroyed before them.
    CexFAT reader_;
};

TEST_F(ExFatScan, FindsLiveDeletedAndNestedEntries)
{
    Volume v;
    ASSERT_TRUE(v.Make());
    ASSERT_TRUE(Scan(v.path));
    EXPECT_EQ(reader_.FsVariant, 3);
    EXPECT_EQ(reader_.UsedBackupBoot, 0);
    // State 0 goes with a table whose links are followed; the test with the broken table expects
    // 2.
    EXPECT_EQ(reader_.FatState, 0);
    EXPECT_EQ(reader_.SectorsPerCluster, v.w.SectorsPerCluster);
    // Cluster 2 is the first of the heap and the next one begins a whole cluster later, which
    // checks both the base and the step of the conversion.
    EXPECT_EQ(reader_.ClusterToSector(2), v.w.HeapOffset);
    EXPECT_EQ(reader_.ClusterToSector(3), v.w.HeapOffset + v.w.SectorsPerCluster);
    EXPECT_TRUE(reader_.IsClusterAllocated(v.photoCluster));
    const uint32_t cb = v.w.SectorSize * v.w.SectorsPerCluster;

    const FoundFileInfo* photo = Child(kExFatRootId, QStringLiteral("photo1.jpg"));
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(photo->Size, cb + 100);
    EXPECT_EQ(photo->Start, v.photoCluster);
    EXPECT_EQ(photo->IsDeleted, 0);
    // 1 stands for a file read through the table and 0, as for the clip below, for one whose
    // clusters follow one another.
    EXPECT_EQ(photo->ChainFlag, 1);
    DateTimeFields modified, created;
    // Times[0] is the modification time and Times[1] the creation time. The low half holds the
    // time of day and the high half the date, as DosTime packs them.
    ASSERT_TRUE(DecodeDosDateTime(modified, photo->Times[0] & 0xFFFF, photo->Times[0] >> 16));
    EXPECT_EQ(QDate(modified.Year, modified.Month, modified.Day), QDate(2021, 6, 14));
    EXPECT_EQ(QTime(modified.Hour, modified.Minute, modified.Second), QTime(10, 30, 20));
    ASSERT_TRUE(DecodeDosDateTime(created, photo->Times[1] & 0xFFFF, photo->Times[1] >> 16));
    EXPECT_EQ(QDate(created.Year, created.Month, created.Day), QDate(2020, 1, 2));
    // The last argument says whether the run is contiguous. With false the clusters come from the
    // table, and the size of one cluster and 100 bytes asks for two.
    EXPECT_EQ(reader_.GetClusterChain(uint32_t(photo->Start), photo->Size, false),
              (std::vector<uint32_t>{v.photoCluster, v.photoCluster + 1}));

    const FoundFileInfo* clip = Child(kExFatRootId, QStringLiteral("Holiday picture number 2.JPEG"));
    ASSERT_NE(clip, nullptr);  // a name over two name entries
    EXPECT_EQ(clip->ChainFlag, 0);
    // No links were written for this file, so its three clusters have to follow from its start and
    // its size of three clusters.
    EXPECT_EQ(reader_.GetClusterChain(uint32_t(clip->Start), clip->Size, true).size(), 3u);

    // The file is live and whole; it is missing from the store because its type is not wanted.
    EXPECT_EQ(Child(kExFatRootId, QStringLiteral("notes.txt")), nullptr);

    const FoundFileInfo* gone = Child(kExFatRootId, QStringLiteral("gone.jpg"));
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->IsDeleted, 1);
    // Deleting changes only the type bytes of the set, so the size can still be read from it.
    EXPECT_EQ(gone->Size, 1234u);

    const FoundFileInfo* dcim = Child(kExFatRootId, QStringLiteral("DCIM"));
    ASSERT_NE(dcim, nullptr);
    EXPECT_TRUE(dcim->IsFolder());
    const FoundFileInfo* img = Child(dcim->Id, QStringLiteral("IMG_0001.JPG"));
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->Size, 4000u);

    const FoundFileInfo* old = Child(kExFatRootId, QStringLiteral("OLD"));
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->IsDeleted, 1);
    const FoundFileInfo* lost = Child(old->Id, QStringLiteral("lost.jpg"));
    ASSERT_NE(lost, nullptr);
    // The photo's own entry still looks live; it counts as deleted because the folder above it is.
    EXPECT_EQ(lost->IsDeleted, 1);

    // The looped folder is read once and its way back up to the root ends.
    const FoundFileInfo* loop = Child(kExFatRootId, QStringLiteral("LOOP"));
    ASSERT_NE(loop, nullptr);
    // The one child is loop.jpg: reading the second cluster does not list it again, and UP is not
    // shown.
    EXPECT_EQ(store_.Children(loop->Id).size(), 1);
    // The chain stops before it would come to a cluster it already has, so both clusters appear
    // once.
    EXPECT_EQ(reader_.FollowFatChain(v.loopCluster), (std::vector<uint32_t>{v.loopCluster, v.loopCluster + 1}));
    EXPECT_EQ(reader_.FollowFatChain(v.longLoop).size(), 100u);
    EXPECT_EQ(reader_.FollowFatChain(v.longLoop + 98).size(), 50u);  // 98, 99, then 50 .. 97
    // 0 is no cluster number, so there is nothing to follow.
    EXPECT_EQ(reader_.FollowFatChain(0), std::vector<uint32_t>{});
    // photo1.jpg, the clip, gone.jpg, IMG_0001.JPG, lost.jpg and loop.jpg. Folders and notes.txt
    // do not count.
    EXPECT_EQ(reader_.Totals().FoundFiles.load(), 6u);
    // A folder left waiting here would mean that the scan ended before it had read everything it
    // found.
    EXPECT_TRUE(reader_.PendingFolders().Empty());
}

// Deleted folders whose parent held no wanted file: the live folder TRIP
// holds only a text file and the deleted DAY1; the deleted OLDER holds only
// the deleted INNER. Their photos must keep the path they had on the card.
TEST_F(ExFatScan, LostFoldersKeepTheirPathWhenTheParentHeldNoPhoto)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lost.img"));
    QProcess p;
    p.start(QStringLiteral("/bin/sh"), {FixtureScript(), path});
    ASSERT_TRUE(p.waitForFinished(600000) && p.exitCode() == 0);
    ExFatImageWriter w;
    ASSERT_TRUE(w.Load(path));
    const uint32_t cb = w.SectorSize * w.SectorsPerCluster;
    // Adds a folder of one cluster and returns that cluster, which serves as the parent for what
    // goes inside. Entries can still be added after the folder is marked deleted, since they go
    // into its cluster and not through its entry. The bitmap bits stay set, so the deletion shows
    // in the entries alone.
    auto folder = [&](uint32_t parent, const QString& name, bool deleted) {
        const uint32_t c = w.AllocateClusters(1);
        w.Chain({c});
        const int at = w.AddEntry(parent, {name, 0x10, c, cb, false, kCreated, kModified});
        if (deleted) w.MarkDeleted(parent, at);
        return c;
    };
    // Every file gets 900 bytes and one cluster; what matters here is its place and whether its
    // entry is cleared.
    auto file = [&](uint32_t parent, const QString& name, bool deleted) {
        const uint32_t c = w.AllocateClusters(1);
        w.Chain({c});
        const int at = w.AddEntry(parent, {name, 0x20, c, 900, false, kCreated, kModified});
        if (deleted) w.MarkDeleted(parent, at);
    };
    const uint32_t trip = folder(w.RootCluster, QStringLiteral("TRIP"), false);
    file(trip, QStringLiteral("notes.txt"), false);
    const uint32_t day1 = folder(trip, QStringLiteral("DAY1"), true);
    file(day1, QStringLiteral("beach.jpg"), true);
    const uint32_t older = folder(w.RootCluster, QStringLiteral("OLDER"), true);
    const uint32_t inner = folder(older, QStringLiteral("INNER"), true);
    file(inner, QStringLiteral("cake.jpg"), true);
    ASSERT_TRUE(w.Save(path));
    ASSERT_TRUE(Scan(path));

    // No made-up "Root N" folder anywhere in the results.
    std::vector<int64_t> todo{kExFatRootId};
    while (!todo.empty()) {
        const int64_t id = todo.back();
        todo.pop_back();
        for (const FoundFileInfo* f : store_.Children(id)) {
            EXPECT_FALSE(f->Name.toString().startsWith(QStringLiteral("Root "))) << f->Name.toString().toStdString();
            // A folder listed as its own child would keep this loop running for ever, so it is not
            // put on the list again.
            if (f->IsFolder() && f->Id != id) todo.push_back(f->Id);
        }
    }
    // A photo and the two folders that lead to it, from the root down.
    struct Case {
        const char* folders[2];
        const char* photo;
    };
    for (const Case& c : {Case{{"TRIP", "DAY1"}, "beach.jpg"}, Case{{"OLDER", "INNER"}, "cake.jpg"}}) {
        SCOPED_TRACE(c.photo);
        const FoundFileInfo* top = Child(kExFatRootId, QString::fromLatin1(c.folders[0]));
        ASSERT_NE(top, nullptr);
        // Whether the upper folder is deleted is not compared, as the cases differ: TRIP is live
        // and OLDER is not.
        EXPECT_TRUE(top->IsFolder());
        const FoundFileInfo* sub = Child(top->Id, QString::fromLatin1(c.folders[1]));
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(sub->IsDeleted, 1);
        const FoundFileInfo* photo = Child(sub->Id, QString::fromLatin1(c.photo));
        ASSERT_NE(photo, nullptr);
        EXPECT_EQ(photo->IsDeleted, 1);
    }
    // The live folder with no photo of its own is shown only as DAY1's way up.
    EXPECT_EQ(store_.Children(Child(kExFatRootId, QStringLiteral("TRIP"))->Id).size(), 1);
    // The two photos; the text file in TRIP is not counted.
    EXPECT_EQ(reader_.Totals().FoundFiles.load(), 2u);
}

TEST_F(ExFatScan, DamagedMainBootRegionFallsBackToBackup)
{
    // Each damage leaves the backup region at sector 12 to be used.
    for (int damage = 0; damage < 2; ++damage) {
        SCOPED_TRACE(damage);
        Volume v;
        ASSERT_TRUE(v.Make());
        // Zeros make the boot sector itself unreadable. The other damage changes one byte in
        // sector 3, so sector 0 still parses and only the region's checksum can tell that
        // something is wrong.
        if (damage == 0) std::memset(v.w.Image.data(), 0, 512);  // main boot sector zeroed
        else v.w.Image[3 * 512 + 7] ^= 0x5A;                     // checksum of the region broken
        ASSERT_TRUE(v.w.Save(v.path));
        // The reader and the store are used again in the second round. The temporary files and the
        // items of the first must go before the next scan, or its photo1.jpg could be taken for a
        // new find.
        reader_.Cleanup();
        store_.FreeAllItems();
        store_.ResetForNewScan();
        ASSERT_TRUE(Scan(v.path));
        EXPECT_EQ(reader_.UsedBackupBoot, 1);
        EXPECT_NE(Child(kExFatRootId, QStringLiteral("photo1.jpg")), nullptr);
    }
}

TEST_F(ExFatScan, BothBootRegionsBadMeansNoWalk)
{
    Volume v;
    ASSERT_TRUE(v.Make());
    std::memset(v.w.Image.data(), 0, 512);
    // The backup region starts at sector 12, so this leaves neither of the two boot sectors.
    std::memset(v.w.Image.data() + 12 * 512, 0, 512);
    ASSERT_TRUE(v.w.Save(v.path));
    EXPECT_FALSE(Scan(v.path));
    EXPECT_EQ(reader_.BootDamaged, 1);
    // The store has not even a root folder, which shows that the walk did not begin.
    EXPECT_FALSE(store_.HasRoot());
}

TEST_F(ExFatScan, UnusableTableMakesChainsContiguous)
{
    Volume v;
    ASSERT_TRUE(v.Make());
    // Zeroes just the first entry of the table, which stands for no cluster. The links after it
    // are untouched, yet the reader must no longer rely on the table.
    std::memset(v.w.Image.data() + uint64_t(v.w.FatOffset) * 512, 0, 4);
    ASSERT_TRUE(v.w.Save(v.path));
    ASSERT_TRUE(Scan(v.path));
    EXPECT_EQ(reader_.FatState, 2);
    // The photo does have a link to a second cluster, but it is not followed, so the chain is its
    // start alone.
    EXPECT_EQ(reader_.FollowFatChain(v.photoCluster).size(), 1u);
    // The size, rounded up to whole clusters, now gives the length. With clusters of 4096 bytes,
    // 100000 bytes need 104095 / 4096 = 25.
    EXPECT_EQ(reader_.GetClusterChain(v.photoCluster, 100000, false).size(),
              size_t((100000 + reader_.ClusterBytes() - 1) / reader_.ClusterBytes()));
    // A run never leaves the cluster heap.
    const uint32_t last = reader_.ClusterCount + 1;
    // A run of 1 TiB is asked for from the last cluster, and that one cluster is what comes back.
    // A start outside the heap gives an empty run.
    EXPECT_EQ(reader_.ContiguousRun(last, 1ull << 40), (std::vector<uint32_t>{last}));
    EXPECT_TRUE(reader_.ContiguousRun(last + 1, 100).empty());
    // The walk itself goes on without the table.
    EXPECT_NE(Child(kExFatRootId, QStringLiteral("photo1.jpg")), nullptr);
}

TEST_F(ExFatScan, UnreadableSourceIsNoData)
{
    // A source that cannot be opened must end like a volume without boot regions, with no items
    // filed.
    reader_.Initialize(0, 100, nullptr, QStringLiteral("/nonexistent/exfat.img"));
    reader_.ScanVolume();
    EXPECT_TRUE(reader_.BootDamaged);
    EXPECT_FALSE(store_.HasRoot());
}

// ---- Pure parsers ----

std::vector<uint8_t> ValidBootRegion()
{
    // Twelve sectors make up a boot region: the boot sector, ten more under the checksum, and the
    // sector that holds it.
    std::vector<uint8_t> r(12 * 512, 0);
    uint8_t* b = r.data();
    b[0] = 0xEB;
    b[1] = 0x76;
    b[2] = 0x90;
    std::memcpy(b + 3, "EXFAT   ", 8);
    // Stores a number low byte first, as the format has it.
    auto put32 = [&](size_t off, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[off + i] = uint8_t(v >> (8 * i));
    };
    put32(72, 16384);  // volume length (low half)
    put32(80, 2048);   // FAT offset
    put32(84, 16);     // FAT length
    put32(88, 4096);   // heap offset
    // The figures fit exactly: 1536 clusters of 8 sectors are 12288, and with the heap offset of
    // 4096 that is the volume length of 16384. The table's 16 sectors hold 2048 entries, enough
    // for the 1538 needed.
    put32(92, 1536);   // cluster count
    put32(96, 5);      // root cluster
    // Shifts again: sectors of 512 bytes, and 8 of them to a cluster.
    b[108] = 9;
    b[109] = 3;
    b[510] = 0x55;
    b[511] = 0xAA;
    // Made after the fields are set, since it covers them. The last sector then holds the same
    // four bytes 128 times over.
    const uint32_t sum = ExFatBootChecksum(ByteView(r.data(), r.size()), 512);
    for (size_t off = 11 * 512; off < 12 * 512; off += 4) put32(off, sum);
    return r;
}

TEST(ExFatParse, BootSectorChecks)
{
    // One byte at off is replaced by value in an otherwise valid boot sector, so a refusal can
    // have just one cause.
    struct Case {
        const char* what;
        size_t off;
        uint8_t value;
        bool ok;
    };
    const Case cases[] = {
        {"valid", 0, 0xEB, true},
        {"name", 3, 'F', false},
        {"signature", 510, 0x00, false},
        {"sector shift", 108, 13, false},
        {"cluster shift", 109, 20, false},
        {"FAT before boot regions", 81, 0, false},      // FAT offset 0
        {"heap past the volume", 90, 0x10, false},      // heap offset beyond 16384
        {"clusters past the volume", 93, 0x40, false},  // cluster count 0x4000 + ...
        {"root cluster outside", 96, 0xFF, false},      // still in range: 255 < 1538
        {"FAT field in old BPB area", 20, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new region for each case keeps the changes from adding up. The checksum need not be
        // made again, because the parser is given the boot sector alone.
        std::vector<uint8_t> r = ValidBootRegion();
        r[c.off] = c.value;
        ExFatBoot b;
        const bool ok = ParseExFatBootSector(ByteView(r.data(), 512), 512, 16384, b);
        // The changed byte makes the root cluster 255, which is a cluster of this volume, so this
        // row is expected to parse and its ok field is not used.
        if (std::strcmp(c.what, "root cluster outside") == 0) EXPECT_TRUE(ok);
        else EXPECT_EQ(ok, c.ok);
    }
    std::vector<uint8_t> r = ValidBootRegion();
    ExFatBoot b;
    ASSERT_TRUE(ParseExFatBootSector(ByteView(r.data(), 512), 512, 16384, b));
    EXPECT_EQ(b.SectorsPerCluster, 8u);
    // The volume says it has 16384 sectors, more than the 16000 the source is given as.
    EXPECT_FALSE(ParseExFatBootSector(ByteView(r.data(), 512), 512, 16000, b));  // longer than the source
    EXPECT_FALSE(ParseExFatBootSector(ByteView(r.data(), 512), 4096, 0, b));     // other sector size
    EXPECT_FALSE(ParseExFatBootSector(ByteView(r.data(), 511), 512, 0, b));
    EXPECT_TRUE(ExFatBootChecksumMatches(ByteView(r.data(), r.size()), 512));
    r[106] ^= 1;  // volume flags are outside the checksum
    r[112] ^= 1;
    EXPECT_TRUE(ExFatBootChecksumMatches(ByteView(r.data(), r.size()), 512));
    // Byte 2000 lies in sector 3, which the checksum covers though it is not part of the boot
    // sector.
    r[2000] ^= 1;
    EXPECT_FALSE(ExFatBootChecksumMatches(ByteView(r.data(), r.size()), 512));
    // Eleven sectors do not include the one with the stored checksum, so there is nothing to
    // compare with.
    EXPECT_FALSE(ExFatBootChecksumMatches(ByteView(r.data(), 11 * 512), 512));
}

// An entry set of secondaries secondary entries with a name of nameLength
// units spread over nameEntries name entries.
std::vector<uint8_t> EntrySet(uint8_t type, int secondaries, int nameLength, int nameEntries)
{
    // The buffer is sized by nameEntries and not by secondaries, so a test can let the set claim
    // more entries than there are.
    std::vector<uint8_t> s(size_t(2 + nameEntries) * 32, 0);
    s[0] = type;
    s[1] = uint8_t(secondaries);
    s[4] = 0x20;
    // The top bit of a type byte means in use. The secondaries follow the first entry, so that a
    // deleted set is deleted throughout.
    const bool del = (type & 0x80) == 0;
    s[32] = del ? 0x40 : 0xC0;
    s[33] = 0x03;
    s[35] = uint8_t(nameLength);
    s[32 + 8] = 0x10;   // valid data length 16
    s[32 + 24] = 0x10;  // data length 16
    s[32 + 20] = 9;     // first cluster
    for (int e = 0; e < nameEntries; ++e) {
        s[64 + e * 32] = del ? 0x41 : 0xC1;
        // The letters run on from one entry to the next and fill the entry beyond nameLength, so
        // the length has to come from the stream entry and not from a terminator.
        for (int c = 0; c < 15; ++c) s[64 + e * 32 + 2 + c * 2] = uint8_t('a' + (e * 15 + c) % 26);
    }
    return s;
}

TEST(ExFatParse, EntrySetBounds)
{
    struct Case {
        const char* what;
        uint8_t type;
        int secondaries, nameLength, nameEntries;
        bool ok;
        unsigned units;
    };
    // A name of 20 units needs two name entries and thus 3 secondaries with the stream entry, so a
    // count of 2 is refused. In the cut set, 3 secondaries call for 128 bytes while the buffer has
    // 96. The longest name, 255 units, takes 17 entries and so 18 secondaries.
    const Case cases[] = {
        {"two name entries, 20 units", 0x85, 3, 20, 2, true, 20},
        {"deleted set", 0x05, 2, 5, 1, true, 5},
        {"full name", 0x85, 18, 255, 17, true, 255},
        {"too many secondaries", 0x85, 19, 255, 17, false, 0},
        {"no name", 0x85, 2, 0, 1, false, 0},
        {"name needs more entries than counted", 0x85, 2, 20, 2, false, 0},
        {"set cut by the end of the view", 0x85, 3, 20, 1, false, 0},
        {"not a file entry", 0x86, 2, 5, 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> s = EntrySet(c.type, c.secondaries, c.nameLength, c.nameEntries);
        ExFatEntrySet set;
        EXPECT_EQ(ParseExFatEntrySet(ByteView(s.data(), s.size()), 0, set), c.ok);
        // A refused set has no fields worth checking.
        if (!c.ok) continue;
        EXPECT_EQ(set.NameLength, c.units);
        EXPECT_EQ(set.Deleted, c.type == 0x05);
        EXPECT_TRUE(set.NoFatChain);
        EXPECT_EQ(set.FirstCluster, 9u);
        // The file entry and the stream entry count too, hence the 2.
        EXPECT_EQ(set.EntryCount, size_t(2 + c.nameEntries));
    }
    // A live set does not take deleted secondaries.
    std::vector<uint8_t> s = EntrySet(0x85, 2, 5, 1);
    s[32] = 0x40;
    ExFatEntrySet set;
    EXPECT_FALSE(ParseExFatEntrySet(ByteView(s.data(), s.size()), 0, set));
}

TEST(ExFatTypeTest, ExtensionsAreFolded)
{
    // Two records linked through Next, so the lookup has to go past the first one to find the
    // second.
    HeaderRecord jpeg, aif;
    std::strcpy(jpeg.TypeLabel, "JPEG, JPG");
    std::strcpy(aif.TypeLabel, "AIF");
    jpeg.Next = &aif;
    GlobalApp::ActiveHeaderRecords = &jpeg;
    EXPECT_TRUE(CexFAT::IsWantedFileName(GlobalApp::ActiveHeaderRecords, u"IMG_0001.JPG"));
    EXPECT_TRUE(CexFAT::IsWantedFileName(GlobalApp::ActiveHeaderRecords, u"img_0001.jpeg"));
    // A name without a dot has no extension that could match.
    EXPECT_FALSE(CexFAT::IsWantedFileName(GlobalApp::ActiveHeaderRecords, u"README"));
    EXPECT_FALSE(CexFAT::IsWantedFileName(GlobalApp::ActiveHeaderRecords, u"a.aif"));  // folded to AIFF first
    // A record that is switched off no longer makes its extensions wanted.
    jpeg.IsEnabled = 0;
    EXPECT_FALSE(CexFAT::IsWantedFileName(GlobalApp::ActiveHeaderRecords, u"x.jpg"));
    // The comparison has to stop at the end of the field, as no zero byte ends the label.
    std::memset(aif.TypeLabel, 'Z', sizeof aif.TypeLabel);  // no terminator in the field
    EXPECT_TRUE(CexFAT::IsWantedFileName(GlobalApp::ActiveHeaderRecords, u"y.ZZZZZZZZZZZZZZZZ"));
    // The records are local to this test, so the global must not go on pointing at them.
    GlobalApp::ActiveHeaderRecords = nullptr;
    EXPECT_EQ(CexFAT::TerminatedNameLength(nullptr), 0);
    std::vector<char16_t> longName(300, u'a');
    // None of the 300 units is a terminator, so the count stops at 255, the longest name exFAT
    // allows.
    EXPECT_EQ(CexFAT::TerminatedNameLength(longName.data()), 255);
}

}  // namespace
