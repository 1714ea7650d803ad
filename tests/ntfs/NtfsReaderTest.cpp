// The reader on volumes made by mkntfs: one filled with ntfscp at test time
// (compared with ntfsls), and the committed tree image (folders, index
// records, real deletions made through ntfs-3g), with damaged copies.
#include "core/DateHelpers.h"
#include "app/shared/GlobalApp.h"
#include "devices/DriveRecord.h"
#include "devices/SectorReader.h"
#include "fs/ntfs/NTFileSys.h"
#include "fs/ntfs/QNTFSThread.h"
#include "platform/SourceHandle.h"
#include "store/ReservedIds.h"
#include "store/FoundItemStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

namespace {

// Fixture paths are built by appending to this value, so KV_SOURCE_DIR has to be set by whatever
// starts the tests.
QString SourceDir() { return qEnvironmentVariable("KV_SOURCE_DIR"); }

// Runs a program to its end and hands back its standard output. The result is false when it cannot
// start, takes longer than 600,000 ms (ten minutes), crashes or exits with a non-zero code; out is
// then left as it was, so callers must test the result before they use it.
bool RunTool(const QString& program, const QStringList& args, QByteArray* out = nullptr)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // ntfsls prints times in the local zone. NtfsLs reads them as UTC to compare them with the
    // reader's times, so without this line they would differ by the machine's offset.
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return false;
    if (out) *out = p.readAllStandardOutput();
    return true;
}

// A copy of what the tests need from one stored item. Id is the store's id, which for items with a
// record in the $MFT is also the record number; the tests pass it to RecordByteOffset, GetFileData
// and ReadRecord.
struct Found {
    QString Name;
    uint64_t Size = 0;
    bool Folder = false;
    bool Deleted = false;
    QDateTime Modified;
    int64_t Id = 0;
};

// One scan with its results. The reader is given a raw pointer to the store, so Store must stay
// declared before Reader: members are destroyed in reverse order, and the store then outlives the
// reader.
struct Scan {
    std::unique_ptr<FoundItemStore> Store = std::make_unique<FoundItemStore>();
    NTFileSys Reader;
    std::map<QString, Found> ByPath;  // "/DCIM/100CANON/IMG_0001.JPG"
};

// Builds the path from the item upwards: IMG_0001.JPG gets 100CANON/ in front, then DCIM/, and at
// the root's id the leading slash. A parent that is not in the store gives a path starting with
// ?/, which cannot equal an expected path that starts with a slash.
QString PathOf(FoundItemStore& store, FoundFileInfo* f)
{
    QString path = f->Name;
    int64_t parent = f->ParentId;
    // The guard ends the climb after 64 levels, so parents that form a ring cannot hang the test.
    for (int guard = 0; parent != kNtfsRootId && guard < 64; ++guard) {
        FoundFileInfo* p = store.Item(parent);
        if (!p) return QStringLiteral("?/") + path;
        path = p->Name + QLatin1Char('/') + path;
        parent = p->ParentId;
    }
    return QLatin1Char('/') + path;
}

// Fills ByPath from the store and must run after the scan. Two items with the same path share one
// entry and the later one wins, so ByPath.size() counts distinct paths; tests that care about
// double items look at ItemIds() instead.
void Collect(Scan& s)
{
    for (int64_t id : s.Store->ItemIds()) {
        FoundFileInfo* f = s.Store->Item(id);
        // The root is left out, so the size checks count what lies below it.
        if (!f || id == kNtfsRootId) continue;
        Found x;
        x.Name = f->Name;
        x.Size = f->Size;
        x.Folder = f->IsFolder();
        x.Deleted = f->IsDeleted != 0;
        DateTimeFields t;
        // The 64-bit file time is kept in pieces: Times[0] is the high half and Times[2] the low
        // half. With 0x01D90000 and 0x12345678 the value decoded is 0x01D9000012345678.
        DecodeFileTime(t, (uint64_t(f->Times[0]) << 32) | f->Times[2]);
        x.Modified = QDateTime(QDate(t.Year, t.Month, t.Day), QTime(t.Hour, t.Minute, t.Second), QTimeZone::utc());
        x.Id = id;
        s.ByPath[PathOf(*s.Store, f)] = x;
    }
}

// Does a whole scan in the order the reader needs: store, headers and filter first, then
// Initialize, ScanVolume and Collect. With everyName false the filter is not touched, so one that
// a test set beforehand stays in force; the same goes for carvers.
void ScanImage(Scan& s, const QString& image, bool everyName = false)
{
    s.Store->ResetForNewScan();
    s.Reader.SetStore(s.Store.get());
    s.Reader.Scan.Headers = GlobalApp::ActiveHeaderRecords;
    // Every name but the system files' ($MFT, $Bitmap, ...), as ntfsls lists them.
    if (everyName) s.Reader.SetWantedNameFilter([](const QString& n) { return !n.startsWith(QLatin1Char('$')); });
    // Initialize gets the first and the last sector, not a count. An image of 1 MiB has 2,048
    // sectors of 512 bytes, so 0 and 2,047 are passed.
    const uint64_t sectors = uint64_t(QFileInfo(image).size()) / 512;
    s.Reader.Initialize(0, sectors - 1, image);
    s.Reader.ScanVolume();
    Collect(s);
}

// "    size Mon DD HH:MM YYYY name" lines of ntfsls -l.
std::map<QString, std::pair<uint64_t, QDateTime>> NtfsLs(const QString& image, const QString& dir)
{
    // Keyed by bare name, without the folder, so callers put the folder in front. If the tool
    // fails the map is empty, which the callers' checks on its size turn into a test failure.
    std::map<QString, std::pair<uint64_t, QDateTime>> out;
    QByteArray text;
    if (!RunTool(QStringLiteral("ntfsls"), {QStringLiteral("-l"), QStringLiteral("-p"), dir, image}, &text)) return out;
    // For a line such as "20000 Jan 15 10:30 2024 Holiday photo.jpg" the groups are size, month,
    // day, hour, minute, year and name. The name comes last and takes the rest of the line, so
    // spaces in it survive.
    static const QRegularExpression line(
        QStringLiteral(R"(^\s*(\d+)\s+(\w{3})\s+(\d+)\s+(\d\d):(\d\d)\s+(\d{4})\s+(.+)$)"));
    for (const QString& l : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        auto m = line.match(l);
        // Blank lines and others of a different shape are passed over.
        if (!m.hasMatch()) continue;
        // The parts are put in the order of the format string, for example "Jan 15 2024 10:30". No
        // seconds are printed by the tool, so they become zero here.
        QDateTime t =
            QDateTime::fromString(m.captured(2) + QLatin1Char(' ') + m.captured(3) + QLatin1Char(' ') + m.captured(6) +
                                      QLatin1Char(' ') + m.captured(4) + QLatin1Char(':') + m.captured(5),
                                  QStringLiteral("MMM d yyyy HH:mm"));
        // setTimeZone keeps the date and clock time and changes just the zone they are read in.
        // That is right here because RunTool made the tool print UTC.
        t.setTimeZone(QTimeZone::utc());
        out[m.captured(7)] = {m.captured(1).toULongLong(), t};
    }
    return out;
}

// A file that cannot be opened gives an empty array, the same as an empty file. Where fixed
// offsets are patched afterwards, the image must therefore have been written successfully before.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// Replaces the whole file. The function returns void because ASSERT_TRUE needs that; a failure
// ends this helper and marks the test as failed, but the calling test goes on with its next line.
void WriteAll(const QString& path, const QByteArray& b)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(b);
}

// Gives a test its own folder with a fresh flat.img and tree.img. googletest makes a new fixture
// object for each test, so damage done to an image in one test does not reach another.
class NtfsImages : public ::testing::Test {
protected:
    // The two images are treated differently: without the tools that make the flat volume the test
    // is skipped, while a committed tree image that cannot be unpacked is a failure.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        flat_ = dir_.filePath(QStringLiteral("flat.img"));
        // The script gets the target folder as its argument and has to leave the volume there
        // under the name flat.img.
        if (!RunTool(QStringLiteral("sh"),
                     {SourceDir() + QStringLiteral("/tests/fixtures/ntfs/make_flat.sh"), dir_.path()}))
            GTEST_SKIP() << "mkntfs/ntfscp not available";
        tree_ = dir_.filePath(QStringLiteral("tree.img"));
        QByteArray img;
        // gzip writes to standard output, so the committed file stays untouched and the image
        // passes through memory on its way to the temporary folder.
        ASSERT_TRUE(RunTool(QStringLiteral("gzip"),
                            {QStringLiteral("-dc"), SourceDir() + QStringLiteral("/tests/fixtures/ntfs/tree.img.gz")},
                            &img));
        WriteAll(tree_, img);
    }
    // Damage is applied to a copy, which leaves the original for a second scan or for the NTFS
    // tools to read.
    QString Copy(const QString& from, const QString& name)
    {
        const QString to = dir_.filePath(name);
        // QFile::copy refuses to overwrite, so an older copy of that name has to go first.
        QFile::remove(to);
        QFile::copy(from, to);
        return to;
    }
    // Byte offset of a found item's MFT record in the image.
    static uint64_t RecordOffset(Scan& s, const QString& path)
    {
        // The path must have been found by the scan, since at() throws otherwise. EXPECT_TRUE is
        // used because the ASSERT forms cannot stand in a function that returns a value; on
        // failure the offset stays 0.
        uint64_t off = 0;
        EXPECT_TRUE(s.Reader.RecordByteOffset(uint64_t(s.ByPath.at(path).Id), off));
        return off;
    }
    // Deletes the folder and the images in it when the fixture is destroyed.
    QTemporaryDir dir_;
    QString flat_, tree_;
};

}  // namespace

// Compares names, sizes and times with an independent reader of the same volume, then repeats the
// scan without a name filter of its own to see what the default type test keeps.
TEST_F(NtfsImages, FlatVolumeMatchesNtfsls)
{
    Scan s;
    ScanImage(s, flat_, true);
    // True would mean that no usable NTFS volume was recognised and the reader went over plain
    // sectors instead.
    EXPECT_FALSE(s.Reader.RawSectorScan());
    // Eight sectors of 512 bytes make clusters of 4,096 bytes.
    EXPECT_EQ(s.Reader.SectorsPerCluster(), 8);
    auto ls = NtfsLs(flat_, QStringLiteral("/"));
    // Stops here if the tool gave nothing; the loop below would otherwise pass without checking a
    // single file.
    ASSERT_EQ(ls.size(), 4u);
    for (const auto& [name, sizeTime] : ls) {
        const QString path = QLatin1Char('/') + name;
        ASSERT_TRUE(s.ByPath.count(path)) << path.toStdString();
        const Found& f = s.ByPath.at(path);
        EXPECT_EQ(f.Size, sizeTime.first) << path.toStdString();
        EXPECT_FALSE(f.Deleted);
        const QDateTime t = f.Modified;
        // Compared to the minute, because the seconds the reader knows are missing from the
        // listing.
        EXPECT_EQ(t.toString(QStringLiteral("yyyyMMddHHmm")), sizeTime.second.toString(QStringLiteral("yyyyMMddHHmm")))
            << path.toStdString();
    }
    // Each listed name was found above, so equal counts mean that the reader has nothing extra.
    EXPECT_EQ(s.ByPath.size(), ls.size());  // no system files, no folders
    EXPECT_TRUE(s.Reader.Log().isEmpty()) << s.Reader.Log().join(QLatin1Char('\n')).toStdString();

    // The default type test: names with an extension only.
    Scan d;
    ScanImage(d, flat_);
    // Of the four files, /notes has no extension and drops out, which leaves three.
    EXPECT_EQ(d.ByPath.size(), 3u);
    EXPECT_FALSE(d.ByPath.count(QStringLiteral("/notes")));
}

// Checks the reader's free runs in two ways: their total against the count ntfsinfo reports, and
// their form, which has to be sorted, non-empty and merged.
TEST_F(NtfsImages, FreeClustersMatchTheBitmap)
{
    Scan s;
    ScanImage(s, flat_);
    QByteArray info;
    ASSERT_TRUE(RunTool(QStringLiteral("ntfsinfo"), {QStringLiteral("-m"), flat_}, &info));
    auto m = QRegularExpression(QStringLiteral(R"(Free Clusters:\s+(\d+))")).match(QString::fromUtf8(info));
    ASSERT_TRUE(m.hasMatch());
    uint64_t free = 0;
    uint64_t last = 0;
    for (const auto& r : s.Reader.FreeClusterRuns()) {
        EXPECT_GT(r.FirstCluster, last);  // merged: runs never touch
        EXPECT_GT(r.ClusterCount, 0u);
        free += r.ClusterCount;
        // This is the first cluster after the run. A run of 5 clusters at 10 gives 15, and a next
        // run starting at 15 fails the test above, since the two should have been one; 16 is the
        // first start allowed.
        last = r.FirstCluster + r.ClusterCount;
    }
    EXPECT_EQ(free, m.captured(1).toULongLong());
}

TEST_F(NtfsImages, ScanReadsTheDrivesOwnSourceNotItsPath)
{
    // The record's path names nothing that opens: every byte must come
    // through the source the record holds.
    Scan s;
    s.Reader.SetStore(s.Store.get());
    s.Reader.Scan.Headers = GlobalApp::ActiveHeaderRecords;
    // Value-initialised, so fields not set below are zero or null.
    DriveRecord drive{};
    drive.SectorSize = 512;
    drive.Handle = OpenSourceHandle(tree_.toStdString());
    ASSERT_TRUE(drive.Handle);
    // gone.img is not created by the test, so a reader that opened the path instead of the
    // record's handle would have nothing to read.
    s.Reader.Initialize(0, uint64_t(QFileInfo(tree_).size()) / 512, &drive, dir_.filePath(QStringLiteral("gone.img")));
    s.Reader.ScanVolume();
    Collect(s);
    EXPECT_EQ(s.Reader.Handle(), drive.Handle);
    EXPECT_FALSE(s.Reader.RawSectorScan());
    // Reaching a folder two levels down takes the boot sector, the $MFT and the folder indexes, so
    // more than the first read has gone through the handle.
    EXPECT_TRUE(s.ByPath.count(QStringLiteral("/DCIM/100CANON"))) << s.ByPath.size();
}

// Live files are checked against ntfsls folder by folder; the deleted ones are checked against
// fixed names and sizes, since a listing of live folders does not show them.
TEST_F(NtfsImages, TreeWithIndexRecordsAndDeletions)
{
    Scan s;
    ScanImage(s, tree_, true);
    ASSERT_FALSE(s.Reader.RawSectorScan());
    // Live files as ntfsls lists them, in every folder the walk reached.
    for (const QString& dir : {QStringLiteral("/DCIM/100CANON"), QStringLiteral("/Music"), QStringLiteral("/Docs"),
                               QStringLiteral("/Many")}) {
        auto ls = NtfsLs(tree_, dir);
        // The tool lists the folder itself and its parent, for which the reader has no entries
        // under these names.
        ls.erase(QStringLiteral("."));
        ls.erase(QStringLiteral(".."));
        ASSERT_FALSE(ls.empty()) << dir.toStdString();
        for (const auto& [name, sizeTime] : ls) {
            const QString path = dir + QLatin1Char('/') + name;
            ASSERT_TRUE(s.ByPath.count(path)) << path.toStdString();
            EXPECT_EQ(s.ByPath.at(path).Size, sizeTime.first) << path.toStdString();
            EXPECT_FALSE(s.ByPath.at(path).Deleted) << path.toStdString();
        }
    }
    int many = 0;
    // The slash at the end of the prefix keeps the folder /Many itself out of the count.
    for (const auto& [path, f] : s.ByPath) many += path.startsWith(QStringLiteral("/Many/")) ? 1 : 0;
    EXPECT_EQ(many, 200);  // a folder of index records
    // Deleted: a file in a live folder, and a folder chain with its file.
    const QString gone = QStringLiteral("/DCIM/100CANON/IMG_0002.JPG");
    ASSERT_TRUE(s.ByPath.count(gone));
    EXPECT_TRUE(s.ByPath.at(gone).Deleted);
    // The size is still available after the deletion, because it is read from the record that the
    // deletion left in place.
    EXPECT_EQ(s.ByPath.at(gone).Size, 18000u);
    const QString beach = QStringLiteral("/Trip/Day1/beach.jpg");
    ASSERT_TRUE(s.ByPath.count(beach));
    EXPECT_TRUE(s.ByPath.at(beach).Deleted);
    EXPECT_TRUE(s.ByPath.at(QStringLiteral("/Trip")).Deleted);
    EXPECT_TRUE(s.ByPath.at(QStringLiteral("/Trip/Day1")).Folder);
    // All parents of the lost entries could be found, so no placeholder folder had to be made.
    EXPECT_FALSE(s.ByPath.count(QStringLiteral("/Lost Folder(s)")));

    // With the default type test, a folder without wanted files stays out.
    Scan d;
    ScanImage(d, tree_);
    // The files in /Docs are not of a wanted type, so with the default test the folder is not
    // stored either.
    EXPECT_FALSE(d.ByPath.count(QStringLiteral("/Docs")));
    EXPECT_TRUE(d.ByPath.count(QStringLiteral("/Music/tune.mp3")));
}

TEST_F(NtfsImages, FileDeletedFromAFolderTheWalkDidNotStoreComesBackUnderIt)
{
    // Only the deleted photos are wanted, so the walk stores no folder of
    // DCIM; the lost search places IMG_0002 under the folders its record
    // names, which still exist, and beach.jpg under its deleted folders.
    Scan s;
    // Has to be set before ScanImage, which is called without everyName and so keeps this filter.
    s.Reader.SetWantedNameFilter(
        [](const QString& n) { return n == QLatin1String("IMG_0002.JPG") || n == QLatin1String("beach.jpg"); });
    ScanImage(s, tree_);
    const QString gone = QStringLiteral("/DCIM/100CANON/IMG_0002.JPG");
    ASSERT_TRUE(s.ByPath.count(gone));
    EXPECT_TRUE(s.ByPath.at(gone).Deleted);
    EXPECT_EQ(s.ByPath.at(gone).Size, 18000u);
    for (const QString& dir : {QStringLiteral("/DCIM"), QStringLiteral("/DCIM/100CANON")}) {
        ASSERT_TRUE(s.ByPath.count(dir)) << dir.toStdString();
        EXPECT_TRUE(s.ByPath.at(dir).Folder);
        // These two folders come into the store through a deleted file but are themselves in use,
        // so they must not take over its deleted state.
        EXPECT_FALSE(s.ByPath.at(dir).Deleted) << dir.toStdString();
    }
    EXPECT_TRUE(s.ByPath.count(QStringLiteral("/Trip/Day1/beach.jpg")));
    EXPECT_TRUE(s.ByPath.at(QStringLiteral("/Trip")).Deleted);
    for (const auto& [path, f] : s.ByPath)
        EXPECT_FALSE(path.startsWith(QStringLiteral("/Lost Folder(s)"))) << path.toStdString();
}

// The folder's index still names the file after this change, so the deleted state can come only
// from the flag in the file's own record.
TEST_F(NtfsImages, ClearedInUseFlagShowsAsDeleted)
{
    Scan s;
    ScanImage(s, flat_);
    // The first scan serves to find where the record lies. The copy has the same layout, so the
    // offset holds there too.
    const uint64_t off = RecordOffset(s, QStringLiteral("/Holiday photo.jpg"));
    const QString img = Copy(flat_, QStringLiteral("cleared.img"));
    QByteArray b = ReadAll(img);
    // Makes sure that the offset points at a file record before a byte in it is changed.
    ASSERT_EQ(b.mid(qsizetype(off), 4), QByteArray("FILE"));
    // Byte 22 starts the record's flags, where bit 0 means in use and bit 1 a folder: 0x01 becomes
    // 0x00. The byte is not among the last two of a sector, so the update sequence stays valid and
    // needs no repair.
    b[qsizetype(off + 22)] = char(b[qsizetype(off + 22)] & ~1);  // in-use bit off
    WriteAll(img, b);
    Scan c;
    ScanImage(c, img);
    ASSERT_TRUE(c.ByPath.count(QStringLiteral("/Holiday photo.jpg")));
    EXPECT_TRUE(c.ByPath.at(QStringLiteral("/Holiday photo.jpg")).Deleted);
    EXPECT_EQ(c.ByPath.at(QStringLiteral("/Holiday photo.jpg")).Size, 20000u);
    // The neighbour was not touched and has to stay live.
    EXPECT_FALSE(c.ByPath.at(QStringLiteral("/song.mp3")).Deleted);
}

// Breaks one record of a live folder and one of a deleted file, then checks what is lost, what
// comes back elsewhere and what is unaffected.
TEST_F(NtfsImages, DamagedRecordsAreSkippedAndLogged)
{
    Scan s;
    ScanImage(s, tree_, true);
    // Both offsets and the folder's number are taken from the undamaged tree, since the damaged
    // scan will not list these two items under their paths.
    const uint64_t dirOff = RecordOffset(s, QStringLiteral("/DCIM/100CANON"));
    const uint64_t delOff = RecordOffset(s, QStringLiteral("/DCIM/100CANON/IMG_0002.JPG"));
    const int64_t dirId = s.ByPath.at(QStringLiteral("/DCIM/100CANON")).Id;
    const QString img = Copy(tree_, QStringLiteral("damaged.img"));
    QByteArray b = ReadAll(img);
    // A sector end that no longer holds the update sequence number.
    b[qsizetype(dirOff + 510)] = char(b[qsizetype(dirOff + 510)] ^ 0x5A);
    // A 1,024-byte record covers two sectors, whose check bytes lie at 510 and 1,022. The folder
    // is broken in its first sector and the file in its second, so both ends are tested. XOR with
    // a non-zero value is certain to change the byte.
    b[qsizetype(delOff + 1022)] = char(b[qsizetype(delOff + 1022)] ^ 0x5A);
    WriteAll(img, b);
    Scan d;
    ScanImage(d, img, true);
    EXPECT_TRUE(d.Reader.Log().join(QLatin1Char('\n')).contains(QStringLiteral("update sequence")));
    // The folder's record is refused, so its live files are found as lost
    // entries under a placeholder of its number; the damaged deleted file
    // is not found at all.
    const QString lost = QStringLiteral("/Lost Folder(s)/Folder %1/").arg(dirId);
    EXPECT_TRUE(d.ByPath.count(lost + QStringLiteral("IMG_0001.JPG")));
    EXPECT_TRUE(d.ByPath.count(lost + QStringLiteral("IMG_0003.JPG")));
    // Looks at names rather than one path, so the file would also be noticed under a placeholder
    // folder.
    for (const auto& [path, f] : d.ByPath) EXPECT_NE(f.Name, QStringLiteral("IMG_0002.JPG")) << path.toStdString();
    EXPECT_TRUE(d.ByPath.count(QStringLiteral("/Music/tune.mp3")));
}

// NTFS keeps a copy of the boot sector in the last sector of the volume. With both copies gone the
// reader has no geometry; with just the first one gone it has to work as usual.
TEST_F(NtfsImages, UnusableVolumeFallsBackToRawSectors)
{
    const QString img = Copy(flat_, QStringLiteral("noboot.img"));
    QByteArray b = ReadAll(img);
    b.replace(0, 512, QByteArray(512, '\0'));               // primary boot sector
    b.replace(b.size() - 512, 512, QByteArray(512, '\0'));  // its backup
    WriteAll(img, b);
    Scan s;
    bool carved = false;
    // The first callback belongs to the raw-sector scan, the second to the free clusters of a
    // volume that was read. Here the first one alone is of interest.
    s.Reader.SetCarvers([&](NTFileSys&) { carved = true; }, nullptr);
    ScanImage(s, img);
    EXPECT_TRUE(s.Reader.RawSectorScan());
    EXPECT_TRUE(carved);
    // Without a boot sector there is no cluster size to use, so a cluster counts as one sector.
    EXPECT_EQ(s.Reader.SectorsPerCluster(), 1);
    // Only the primary gone: the backup at the end still gives the geometry.
    QByteArray one = ReadAll(flat_);
    one.replace(0, 512, QByteArray(512, '\0'));
    const QString img2 = dir_.filePath(QStringLiteral("backup.img"));
    WriteAll(img2, one);
    Scan t;
    ScanImage(t, img2);
    EXPECT_FALSE(t.Reader.RawSectorScan());
    EXPECT_EQ(t.ByPath.size(), 3u);
}

TEST_F(NtfsImages, UnreadableMftIsAFailureNotData)
{
    // The image cut off inside the $MFT: records past the end cannot be read
    // and are not taken as zeros.
    Scan s;
    ScanImage(s, flat_);
    // This record's start becomes the end of the file, so the record itself and the ones behind it
    // in the image are missing.
    const uint64_t off = RecordOffset(s, QStringLiteral("/song.mp3"));
    const QString img = Copy(flat_, QStringLiteral("cut.img"));
    QFile f(img);
    ASSERT_TRUE(f.resize(qint64(off)));
    Scan c;
    // Accepts all names, system files included, so the filter cannot be the reason why something
    // is missing.
    c.Reader.SetWantedNameFilter([](const QString&) { return true; });
    // The steps of ScanImage are repeated by hand here, because that helper would take the
    // volume's size from the shortened file.
    c.Store->ResetForNewScan();
    c.Reader.SetStore(c.Store.get());
    // The volume keeps its declared size; the source holds less.
    c.Reader.Initialize(0, uint64_t(QFileInfo(flat_).size()) / 512 - 1, img);
    c.Reader.ScanVolume();
    EXPECT_GT(c.Reader.ReadFailures(), 0u);
    EXPECT_TRUE(c.Reader.Log().join(QLatin1Char('\n')).contains(QStringLiteral("unreadable")));
}

namespace {

// Stores the value with its low byte first, as NTFS does: 0x1234 becomes 34 12. Like the two
// below, it overwrites bytes in place, so the array must already reach past the last byte written.
void Put16(QByteArray& b, qsizetype o, uint16_t v)
{
    b[o] = char(v);
    b[o + 1] = char(v >> 8);
}
// Same byte order for four bytes: 0x20 becomes 20 00 00 00.
void Put32(QByteArray& b, qsizetype o, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[o + i] = char(v >> (8 * i));
}
// Also used for file references, whose low six bytes are the record number and whose top two are
// the sequence number.
void Put64(QByteArray& b, qsizetype o, uint64_t v)
{
    for (int i = 0; i < 8; ++i) b[o + i] = char(v >> (8 * i));
}

// Writes the update sequence back over a 1,024-byte record held in fixed form.
void Protect(QByteArray& r)
{
    // The reverse of ntfs::ApplyFixup. It must be the last step after all edits, because a later
    // change to the last two bytes of a sector would destroy the check. Bytes 4 and 5 hold the
    // offset of the update sequence array.
    const uint16_t usaOff = uint16_t(uint8_t(r[4]) | uint8_t(r[5]) << 8);
    for (int i = 1; i <= 2; ++i) {
        // The sector's real last bytes are saved before the sequence number replaces them. With
        // the array at 48, bytes 510 and 511 go to 50 and 51, and bytes 1,022 and 1,023 go to 52
        // and 53.
        r[usaOff + 2 * i] = r[i * 512 - 2];
        r[usaOff + 2 * i + 1] = r[i * 512 - 1];
        // The number itself, kept in the first two bytes of the array, now ends both sectors,
        // which is what a reader compares.
        r[i * 512 - 2] = r[usaOff];
        r[i * 512 - 1] = r[usaOff + 1];
    }
}

// A resident $ATTRIBUTE_LIST at p naming the given records for $DATA.
qsizetype PutAttributeList(QByteArray& r, qsizetype p, const std::vector<uint64_t>& records)
{
    // A resident attribute header of 24 bytes and 32 bytes for each entry: five records give 24 +
    // 160 = 184 bytes, two give 88. The returned offset is the first byte behind the attribute,
    // where the caller has to put the end marker.
    const uint32_t len = 24 + 32 * uint32_t(records.size());
    Put32(r, p, 0x20);
    Put32(r, p + 4, len);
    // Zero in the non-resident byte means that the value follows within the record; its length and
    // its offset, 24, are written next.
    r[p + 8] = 0;
    Put32(r, p + 16, len - 24);
    Put16(r, p + 20, 24);
    for (size_t i = 0; i < records.size(); ++i) {
        const qsizetype e = p + 24 + qsizetype(32 * i);
        // Each entry says that a part of the $DATA attribute (type 0x80) is in the record named at
        // byte 16 of the entry. The callers pass plain record numbers, so the sequence part of the
        // reference is zero.
        Put32(r, e, 0x80);
        Put16(r, e + 4, 32);
        Put64(r, e + 16, records[i]);
    }
    return p + len;
}

}  // namespace

// Builds attribute lists that lead back to records already visited. Following them without a check
// would not end, so the return of the scan is itself part of what is tested.
TEST_F(NtfsImages, LoopedAttributeListEnds)
{
    Scan s;
    ScanImage(s, flat_);
    const QString small = QStringLiteral("/small.jpg");
    const uint64_t n = uint64_t(s.ByPath.at(small).Id);
    const uint64_t off = RecordOffset(s, small);
    // The last record of the $MFT is overwritten to serve as the extension. The count of three
    // files at the end shows that no wanted file was lost by this.
    const uint64_t ext = s.Reader.RecordCount() - 1;
    uint64_t extOff = 0;
    ASSERT_TRUE(s.Reader.RecordByteOffset(ext, extOff));
    const QString img = Copy(flat_, QStringLiteral("looped.img"));
    QByteArray b = ReadAll(img);

    // The file's record gets a list naming itself, the extension twice, the
    // $MFT's record (not its extension) and itself again.
    QByteArray rec = b.mid(qsizetype(off), 1024);
    std::vector<uint8_t> fixed(rec.begin(), rec.end());
    // Edits must be made on the form with the sectors' real last bytes put back, since Protect
    // saves whatever it finds there.
    ASSERT_EQ(ntfs::ApplyFixup(fixed.data(), fixed.size(), "FILE"), ntfs::FixupResult::Ok);
    auto attrs = ntfs::ParseAttributes(ByteView(fixed.data(), fixed.size()));
    ASSERT_FALSE(attrs.empty());
    rec = QByteArray(reinterpret_cast<const char*>(fixed.data()), 1024);
    // The end of the last attribute is where the record's end marker stood, so the new list starts
    // over it.
    qsizetype p = attrs.back().Offset + attrs.back().Length;
    p = PutAttributeList(rec, p, {n, ext, ext, 0, n});
    // The list and its marker must fit in the record without reaching the check bytes at 1,022.
    ASSERT_LT(p + 8, 1016);
    Put32(rec, p, 0xFFFFFFFF);
    // Bytes 24 to 27 of the record hold the number of bytes in use. It has to grow with the list,
    // marker included, or the list would lie outside the used part.
    Put32(rec, 24, uint32_t(p + 8));
    Protect(rec);
    b.replace(qsizetype(off), 1024, rec);

    // The extension names its base and itself in a list of its own.
    QByteArray e(1024, '\0');
    e.replace(0, 4, "FILE");
    // The update sequence array starts at 48 and has three words: the number and one saved word
    // for each of the two sectors. It ends at 54, and the first attribute starts at the next
    // multiple of eight, 56.
    Put16(e, 4, 48);
    Put16(e, 6, 3);
    // The sequence number that Protect copies to the end of both sectors; the two saved words are
    // zero until then.
    Put16(e, 48, 7);
    Put16(e, 20, 56);
    // Marks the record as in use.
    Put16(e, 22, 1);
    // The base reference makes this a true extension of the file. The $MFT's own record in the
    // list above has none to the file, which is what the log line checked below is about.
    Put64(e, 32, n);
    // Two entries take 88 bytes, so the marker goes to 144 and 152 bytes are in use.
    qsizetype q = PutAttributeList(e, 56, {n, ext});
    Put32(e, q, 0xFFFFFFFF);
    Put32(e, 24, uint32_t(q + 8));
    Protect(e);
    b.replace(qsizetype(extOff), 1024, e);
    WriteAll(img, b);

    Scan l;
    ScanImage(l, img);
    ASSERT_TRUE(l.ByPath.count(small));
    // The file's own resident data still counts, and the repeated entries add nothing to its size.
    EXPECT_EQ(l.ByPath.at(small).Size, 300u);
    EXPECT_TRUE(l.Reader.Log().join(QLatin1Char('\n')).contains(QStringLiteral("is not its extension")));
    EXPECT_EQ(l.ByPath.size(), 3u);
}

// Puts a file together from the reader's description of its data and compares it with the bytes
// ntfscat gives, so a wrong run, order or size shows up.
TEST_F(NtfsImages, FileDataMatchesNtfscat)
{
    Scan s;
    ScanImage(s, tree_);
    for (const QString& path :
         {QStringLiteral("/Music/tune.mp3"), QStringLiteral("/Many/picture_with_a_long_name_7.jpg")}) {
        NtfsFileData d;
        ASSERT_TRUE(s.Reader.GetFileData(uint64_t(s.ByPath.at(path).Id), d)) << path.toStdString();
        QByteArray got;
        // Small files have their bytes in the record itself and no runs to read.
        if (d.Resident) {
            got = QByteArray(reinterpret_cast<const char*>(d.ResidentBytes.data()), qsizetype(d.ResidentBytes.size()));
        } else {
            const uint64_t cb = uint64_t(s.Reader.SectorsPerCluster()) * 512;
            for (const auto& r : d.Runs) {
                // The part starts as zeros, so a sparse run, which has no clusters on disk, is
                // already right without a read.
                QByteArray part(qsizetype(r.Length * cb), '\0');
                if (!r.Sparse) {
                    ASSERT_EQ(ReadBytesAt(tree_, r.Lcn * cb, part.data(), uint64_t(part.size())), part.size());
                }
                got += part;
            }
            // Runs cover whole clusters. A file of 5,000 bytes in two clusters of 4,096 gives
            // 8,192 bytes, of which the last 3,192 are not part of it.
            got.truncate(qsizetype(d.Size));
        }
        QByteArray want;
        ASSERT_TRUE(RunTool(QStringLiteral("ntfscat"), {tree_, path}, &want));
        EXPECT_EQ(got, want) << path.toStdString();
    }
}

// Asks for a stop from inside the walk, through the name filter, and checks that the later stages
// are left out.
TEST_F(NtfsImages, StopDuringTheWalkEndsTheScan)
{
    Scan s;
    int seen = 0;
    s.Reader.SetWantedNameFilter([&](const QString&) {
        // The stop comes with the second name tested; the filter still accepts that name, so the
        // end of the scan is not caused by a lack of wanted files.
        if (++seen == 2) s.Reader.RequestStop();
        return true;
    });
    s.Store->ResetForNewScan();
    s.Reader.SetStore(s.Store.get());
    bool carved = false;
    s.Reader.SetCarvers(nullptr, [&](NTFileSys&) { carved = true; });
    s.Reader.Initialize(0, uint64_t(QFileInfo(tree_).size()) / 512 - 1, tree_);
    s.Reader.ScanVolume();
    Collect(s);
    // A full scan finds 200 files under /Many alone, so a handful shows that the walk broke off
    // early.
    EXPECT_LE(s.ByPath.size(), 6u);
    // Neither the lost-entry search, nor the free-cluster list, nor the carving ran.
    EXPECT_EQ(s.Reader.Timings().LostSearch, 0.0);
    // /Trip is deleted and no live folder leads to it, so its presence would mean that the
    // lost-entry search ran.
    EXPECT_FALSE(s.ByPath.count(QStringLiteral("/Trip")));
    EXPECT_TRUE(s.Reader.FreeClusterRuns().empty());
    EXPECT_FALSE(carved);
}

// ---- The card image: 300 photos, deletions, links and names made by ntfs-3g ----

namespace {

// Gives each test a fresh copy of the committed card image. Unlike NtfsImages it makes no volume
// itself, so gzip is enough to set it up; the tests look for other tools on their own.
class NtfsCard : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        card_ = dir_.filePath(QStringLiteral("dcim.img"));
        QByteArray img;
        ASSERT_TRUE(RunTool(QStringLiteral("gzip"),
                            {QStringLiteral("-dc"), SourceDir() + QStringLiteral("/tests/fixtures/ntfs/dcim.img.gz")},
                            &img));
        WriteAll(card_, img);
    }
    // Rewrites the $FILE_NAME parent references of a record in a copy of the card.
    QString WithParent(Scan& s, const QString& path, uint64_t parent, const QString& name)
    {
        uint64_t off = 0;
        EXPECT_TRUE(s.Reader.RecordByteOffset(uint64_t(s.ByPath.at(path).Id), off));
        const QString img = dir_.filePath(name);
        QFile::copy(card_, img);
        QByteArray b = ReadAll(img);
        // A copy of the record is changed and written back whole, with its update sequence
        // renewed, so the reader accepts it as an undamaged record.
        std::vector<uint8_t> fixed(b.begin() + qsizetype(off), b.begin() + qsizetype(off) + 1024);
        EXPECT_EQ(ntfs::ApplyFixup(fixed.data(), fixed.size(), "FILE"), ntfs::FixupResult::Ok);
        QByteArray rec(reinterpret_cast<const char*>(fixed.data()), 1024);
        for (const ntfs::Attribute& a : ntfs::ParseAttributes(ByteView(fixed.data(), fixed.size()))) {
            if (a.Type != ntfs::kAttrFileName) continue;
            // The attribute's value is a view into fixed, so the difference of the pointers is the
            // offset of the same bytes in rec.
            const qsizetype v = qsizetype(a.Value.data() - fixed.data());
            // The parent reference opens the $FILE_NAME value. The six low bytes take the new
            // number, so 70 is written as 46 00 00 00 00 00, and the two bytes of the sequence
            // number behind them stay.
            for (int i = 0; i < 6; ++i) rec[v + i] = char(parent >> (8 * i));
        }
        Protect(rec);
        b.replace(qsizetype(off), 1024, rec);
        WriteAll(img, b);
        return img;
    }
    QTemporaryDir dir_;
    QString card_;
};

// Every name but the system files'.
void ScanCard(Scan& s, const QString& image) { ScanImage(s, image, true); }

// Namespaces of the $FILE_NAME attributes of a record (base record only).
std::vector<uint8_t> NameSpaces(NTFileSys& r, int64_t id)
{
    // The attributes are views into buf, so buf has to live until the loop is done. A record that
    // cannot be read gives an empty list, which differs from the lists the tests expect.
    std::vector<uint8_t> out, buf;
    if (r.ReadRecord(uint64_t(id), buf) != NTFileSys::RecordStatus::Ok) return out;
    for (const ntfs::Attribute& a : ntfs::ParseAttributes(ByteView(buf.data(), buf.size())))
        if (a.Type == ntfs::kAttrFileName)
            if (auto f = ntfs::ParseFileName(a.Value)) out.push_back(f->NameSpace);
    return out;
}

// Clusters of a file's unnamed $DATA as istat lists them.
std::vector<uint64_t> IstatClusters(const QString& image, int64_t record)
{
    // Empty when istat cannot be run, which callers use to skip the comparison.
    std::vector<uint64_t> out;
    QByteArray text;
    if (!RunTool(QStringLiteral("istat"), {image, QString::number(record)}, &text)) return out;
    bool inData = false;
    for (const QString& l : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        if (l.startsWith(QStringLiteral("Type: "))) {
            // A line starting with "Type: " opens an attribute, and the lines after it up to the
            // next one belong to it. Cluster numbers are taken just while the unnamed $DATA is
            // open, so those of the attribute list or of named streams stay out.
            inData = l.startsWith(QStringLiteral("Type: $DATA (128-")) && l.contains(QStringLiteral("Name: N/A"));
            continue;
        }
        if (!inData) continue;
        // A line "120 121 122" adds three clusters. A word that is no number would be added as 0.
        for (const QString& w : l.split(QLatin1Char(' '), Qt::SkipEmptyParts)) out.push_back(w.toULongLong());
    }
    return out;
}

std::vector<uint64_t> ReaderClusters(NTFileSys& r, int64_t record, size_t* runCount = nullptr)
{
    // Expands the runs into single cluster numbers in file order, the form istat prints. Sparse
    // clusters become 0. Resident files and failed lookups give an empty list and leave runCount
    // alone.
    std::vector<uint64_t> out;
    NtfsFileData d;
    if (!r.GetFileData(uint64_t(record), d) || d.Resident) return out;
    const uint64_t cb = uint64_t(r.SectorsPerCluster()) * 512;
    // Rounds up, so clusters allocated beyond the end of the data are not listed. A size of 60,000
    // with clusters of 4,096 gives 64,095 / 4,096, which is 15.
    const uint64_t clusters = (d.Size + cb - 1) / cb;
    for (const ntfs::Run& run : d.Runs)
        for (uint64_t i = 0; i < run.Length && out.size() < clusters; ++i) out.push_back(run.Sparse ? 0 : run.Lcn + i);
    if (runCount) *runCount = d.Runs.size();
    return out;
}

}  // namespace

// Compares the reader with two other programs: fls for paths, folders and deleted state below
// /DCIM, and ntfsundelete for the deleted files of the whole volume.
TEST_F(NtfsCard, DcimMatchesFlsAndNtfsundelete)
{
    Scan s;
    ScanCard(s, card_);
    ASSERT_FALSE(s.Reader.RawSectorScan());
    int live = 0, deleted = 0;
    std::map<QString, std::pair<bool, bool>> ours;  // path below the root -> deleted, folder
    for (const auto& [path, f] : s.ByPath) {
        if (!path.startsWith(QStringLiteral("/DCIM/"))) continue;
        // fls prints paths without the leading slash, so it is cut off here.
        ours[path.mid(1)] = {f.Deleted, f.Folder};
        // Just the photos are counted; the other names in the folder take part in the comparison
        // with fls alone.
        if (f.Name.startsWith(QStringLiteral("IMG_"))) (f.Deleted ? deleted : live) += 1;
    }
    EXPECT_EQ(live, 250);
    EXPECT_EQ(deleted, 50);

    QByteArray text;
    // The counts above need no extra tool and have been checked by now; from here on the test
    // depends on one.
    if (!RunTool(QStringLiteral("fls"), {QStringLiteral("-r"), QStringLiteral("-p"), card_}, &text))
        GTEST_SKIP() << "sleuthkit's fls not available";
    // "r/r 66-128-2:\tDCIM/IMG_0001.JPG", "-/r * 70-128-2:\tDCIM/IMG_0006.JPG"
    static const QRegularExpression row(QStringLiteral(R"(^(\S)/(\S) (\* )?\d+(?:-\d+-\d+)?:\t(.+)$)"));
    std::map<QString, std::pair<bool, bool>> fls;
    for (const QString& l : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        auto m = row.match(l);
        if (!m.hasMatch() || !m.captured(4).startsWith(QStringLiteral("DCIM/"))) continue;
        // An asterisk marks a deleted entry, and the second type letter is d for a folder.
        fls[m.captured(4)] = {!m.captured(3).isEmpty(), m.captured(2) == QLatin1String("d")};
    }
    EXPECT_EQ(ours, fls);

    // The deleted files with names, as ntfsundelete lists them: record, name, size.
    ASSERT_TRUE(RunTool(QStringLiteral("ntfsundelete"), {QStringLiteral("-s"), card_}, &text));
    // The columns used are the first (record number), the size and the name at the end; the flags,
    // the percentage, the date and the time between them are matched but not kept.
    static const QRegularExpression undel(QStringLiteral(R"(^(\d+)\s+\S+\s+\d+%\s+\S+\s+\S+\s+(\d+)\s+(.+)$)"));
    // Sets, because the two sources list the files in different orders. The record number keeps
    // files of equal name and size apart.
    std::set<std::tuple<int64_t, QString, uint64_t>> want, got;
    for (const QString& l : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        auto m = undel.match(l);
        // Records whose name is gone are left out, as the comparison is by name.
        if (m.hasMatch() && m.captured(3) != QLatin1String("<none>"))
            want.insert({m.captured(1).toLongLong(), m.captured(3), m.captured(2).toULongLong()});
    }
    for (const auto& [path, f] : s.ByPath)
        if (f.Deleted) got.insert({f.Id, f.Name, f.Size});
    EXPECT_EQ(got, want);

    // A deleted file inside a deleted folder is listed under that folder.
    ASSERT_TRUE(s.ByPath.count(QStringLiteral("/DCIM/OLD")));
    EXPECT_TRUE(s.ByPath.at(QStringLiteral("/DCIM/OLD")).Deleted);
    EXPECT_TRUE(s.ByPath.at(QStringLiteral("/DCIM/OLD")).Folder);
    ASSERT_TRUE(s.ByPath.count(QStringLiteral("/DCIM/OLD/old1.jpg")));
    EXPECT_TRUE(s.ByPath.at(QStringLiteral("/DCIM/OLD/old1.jpg")).Deleted);
}

// Covers two rules for names: files that differ just in case are separate items, and a file with
// both a long and a short name appears once, under the long one.
TEST_F(NtfsCard, PosixNamesCountAsWin32AndLongNamesWin)
{
    Scan s;
    ScanCard(s, card_);
    const QString upper = QStringLiteral("/DCIM/Case.jpg"), lower = QStringLiteral("/DCIM/case.jpg");
    ASSERT_TRUE(s.ByPath.count(upper));
    ASSERT_TRUE(s.ByPath.count(lower));
    EXPECT_NE(s.ByPath.at(upper).Id, s.ByPath.at(lower).Id);
    // The record has a single name, and it is in the POSIX namespace, so the file would be missing
    // if the reader accepted Win32 names alone.
    EXPECT_EQ(NameSpaces(s.Reader, s.ByPath.at(upper).Id), std::vector<uint8_t>{ntfs::kNsPosix});

    const QString longName = QStringLiteral("/DCIM/Long file name photo.jpg");
    ASSERT_TRUE(s.ByPath.count(longName));
    // The long name became a Win32 one; the DOS name sits in an extension record.
    EXPECT_EQ(NameSpaces(s.Reader, s.ByPath.at(longName).Id), std::vector<uint8_t>{ntfs::kNsWin32});
    QByteArray info;
    // An extra check that the short name really exists in the image. Without istat it is left out
    // and the rest of the test still runs.
    if (RunTool(QStringLiteral("istat"), {card_, QString::number(s.ByPath.at(longName).Id)}, &info)) {
        EXPECT_TRUE(info.contains("Name: LONGFI~1.JPG"));
    }
    // Listed once: no item under the short name, one item of that record.
    const QList<int64_t> ids = s.Store->ItemIds();
    EXPECT_EQ(ids.count(s.ByPath.at(longName).Id), 1);
    for (const auto& [path, f] : s.ByPath) EXPECT_NE(f.Name, QStringLiteral("LONGFI~1.JPG"));

    // The same rules when the entries are found without their folder's index:
    // the folder's record is damaged, so the lost-entry search finds them.
    uint64_t off = 0;
    ASSERT_TRUE(s.Reader.RecordByteOffset(uint64_t(s.ByPath.at(QStringLiteral("/DCIM")).Id), off));
    const QString img = dir_.filePath(QStringLiteral("noindex.img"));
    QFile::copy(card_, img);
    QByteArray b = ReadAll(img);
    // Spoils the check bytes of the record's first sector, so the folder's record is refused and
    // its index cannot be used.
    b[qsizetype(off + 510)] = char(b[qsizetype(off + 510)] ^ 0x5A);
    WriteAll(img, b);
    Scan l;
    ScanCard(l, img);
    const QString lost = QStringLiteral("/Lost Folder(s)/Folder %1/").arg(s.ByPath.at(QStringLiteral("/DCIM")).Id);
    EXPECT_TRUE(l.ByPath.count(lost + QStringLiteral("Case.jpg")));
    EXPECT_TRUE(l.ByPath.count(lost + QStringLiteral("case.jpg")));
    EXPECT_TRUE(l.ByPath.count(lost + QStringLiteral("Long file name photo.jpg")));
    // Without the index the names come from the files' own records, where the short name must
    // again not become an item.
    for (const auto& [path, f] : l.ByPath) EXPECT_NE(f.Name, QStringLiteral("LONGFI~1.JPG"));
}

// Checks the cluster lists of a fragmented file and of one whose attributes are spread over
// several records.
TEST_F(NtfsCard, RunsMatchIstat)
{
    Scan s;
    ScanCard(s, card_);
    const int64_t frag = s.ByPath.at(QStringLiteral("/frag.jpg")).Id;
    const int64_t linked = s.ByPath.at(QStringLiteral("/Links/base.jpg")).Id;
    // The linked file's 121 names need extension records and an attribute
    // list too long to stay in the record.
    std::vector<uint8_t> buf;
    ASSERT_EQ(s.Reader.ReadRecord(uint64_t(linked), buf), NTFileSys::RecordStatus::Ok);
    bool listNonResident = false;
    for (const ntfs::Attribute& a : ntfs::ParseAttributes(ByteView(buf.data(), buf.size())))
        listNonResident = listNonResident || (a.Type == ntfs::kAttrAttributeList && a.NonResident);
    EXPECT_TRUE(listNonResident);
    // Many links lead to the file, but they share one record and therefore one id.
    EXPECT_EQ(s.Store->ItemIds().count(linked), 1);  // one item, not one per link

    size_t fragRuns = 0;
    const std::vector<uint64_t> fragClusters = ReaderClusters(s.Reader, frag, &fragRuns);
    // Makes sure that the file is in fact fragmented; with a single run the comparison would say
    // little.
    EXPECT_GT(fragRuns, 1u);
    const std::vector<uint64_t> istatFrag = IstatClusters(card_, frag);
    if (istatFrag.empty()) GTEST_SKIP() << "sleuthkit's istat not available";
    EXPECT_EQ(fragClusters, istatFrag);
    const std::vector<uint64_t> linkedClusters = ReaderClusters(s.Reader, linked);
    // Two empty lists would compare as equal, so this has to be checked first.
    EXPECT_FALSE(linkedClusters.empty());
    EXPECT_EQ(linkedClusters, IstatClusters(card_, linked));
}

TEST_F(NtfsCard, IdsAreUniqueAndFromTheStoreRanges)
{
    Scan s;
    ScanCard(s, card_);
    // A lost folder whose parent is itself, and a lost file whose parent
    // number is a file the walk stored.
    const QString looped =
        WithParent(s, QStringLiteral("/DCIM/OLD"), uint64_t(s.ByPath.at(QStringLiteral("/DCIM/OLD")).Id),
                   QStringLiteral("looped.img"));
    // OLD now names itself as its parent, so a climb to the root would not end. The folder is
    // expected directly under the placeholder for lost folders, with its file still inside.
    Scan l;
    ScanCard(l, looped);
    ASSERT_TRUE(l.ByPath.count(QStringLiteral("/Lost Folder(s)/OLD/old1.jpg")));
    EXPECT_TRUE(l.Reader.Log().join(QLatin1Char('\n')).contains(QStringLiteral("loops")));

    Scan p;
    ScanCard(p, card_);
    const int64_t fileId = p.ByPath.at(QStringLiteral("/frag.jpg")).Id;
    const QString onFile =
        WithParent(p, QStringLiteral("/DCIM/OLD/old2.jpg"), uint64_t(fileId), QStringLiteral("onfile.img"));
    Scan f;
    ScanCard(f, onFile);
    // The parent number belongs to a file, which cannot hold others. The lost file goes directly
    // under the placeholder, and frag.jpg keeps its id and stays a file.
    EXPECT_TRUE(f.ByPath.count(QStringLiteral("/Lost Folder(s)/old2.jpg")));
    EXPECT_FALSE(f.ByPath.at(QStringLiteral("/frag.jpg")).Folder);

    for (Scan* x : {&s, &l, &f}) {
        const QList<int64_t> ids = x->Store->ItemIds();
        std::set<int64_t> unique(ids.begin(), ids.end());
        // A set drops repeated values, so equal sizes mean that no id occurs twice.
        EXPECT_EQ(unique.size(), size_t(ids.size()));
        for (int64_t id : ids) {
            EXPECT_FALSE(IsReservedId(id)) << id;
            EXPECT_FALSE(IsCarvedId(id)) << id;
            // Apart from the one fixed id of the lost-folders item, an id is a record number and
            // so lies below the record count.
            EXPECT_TRUE(id == NTFileSys::LostFoldersId || uint64_t(id) < x->Reader.RecordCount()) << id;
        }
    }
}

// NTFS keeps a copy of the first $MFT records in $MFTMirr. With the signature of record 0 spoiled,
// the reader has to take the $MFT's description from there and then find the same files.
TEST_F(NtfsImages, MirrorServesWhenRecordZeroIsBroken)
{
    Scan s;
    ScanImage(s, flat_);
    const QString img = Copy(flat_, QStringLiteral("nomft.img"));
    QByteArray b = ReadAll(img);
    const qsizetype mft = qsizetype(s.Reader.MftStartSector() * 512);
    // Shows that the computed start of the $MFT is right before it is overwritten.
    ASSERT_EQ(b.mid(mft, 4), QByteArray("FILE"));
    b.replace(mft, 4, "XILE");
    WriteAll(img, b);
    Scan m;
    ScanImage(m, img);
    EXPECT_FALSE(m.Reader.RawSectorScan());
    EXPECT_TRUE(m.Reader.Log().join(QLatin1Char('\n')).contains(QStringLiteral("mirror")));
    EXPECT_EQ(m.ByPath.size(), 3u);
}

// The data of a small file lies inside its record, in a space that may be larger than the file, so
// the length has to be exact.
TEST_F(NtfsImages, ResidentFileGivesExactlyItsBytes)
{
    Scan s;
    ScanImage(s, flat_);
    NtfsFileData d;
    ASSERT_TRUE(s.Reader.GetFileData(uint64_t(s.ByPath.at(QStringLiteral("/small.jpg")).Id), d));
    EXPECT_TRUE(d.Resident);
    // An ASSERT, since the comparison below reads 300 bytes from this buffer.
    ASSERT_EQ(d.ResidentBytes.size(), 300u);
    EXPECT_EQ(d.Size, 300u);
    QByteArray want;
    ASSERT_TRUE(RunTool(QStringLiteral("ntfscat"), {flat_, QStringLiteral("/small.jpg")}, &want));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(d.ResidentBytes.data()), 300), want);
}

void LoadDefaultHeaders();  // NtfsTestHeaders.cpp

// Runs the reader through its thread class twice, once to the end and once with a stop asked for
// before the start, and checks which signals come in which order.
TEST_F(NtfsImages, ScanThreadRunsTheReader)
{
    LoadDefaultHeaders();
    const uint64_t sectors = uint64_t(QFileInfo(tree_).size()) / 512;
    {
        ScanTotals found;
        NTFileSys reader;
        reader.Scan.Headers = GlobalApp::ActiveHeaderRecords;
        reader.Scan.Totals = &found;
        QNTFSThread thread(&reader);
        QStringList order;
        QString totals;
        // Carries the text with the totals. The lambdas have no receiver object, so they run
        // directly in the thread that emits; order and totals may be read here only after wait()
        // has returned.
        QObject::connect(&thread, &FsScanThread::HideMacFileSysWidget,
                         [&](const QString& t) { totals = t, order << "totals"; });
        QObject::connect(&thread, &FsScanThread::CompleteProcess, [&] { order << "complete"; });
        QObject::connect(&thread, &FsScanThread::AbortProcess, [&] { order << "abort"; });
        // No drive record is given, so the image is opened by its path.
        thread.Start(0, sectors, nullptr, tree_);
        ASSERT_TRUE(thread.wait(60000));
        EXPECT_EQ(order, (QStringList{"totals", "complete"}));
        // Wanted by enabled formats: the photos and the song, not the notes.
        EXPECT_EQ(found.FoundFiles, 200u + 2u + 1u + 1u + 1u) << totals.toStdString();
        EXPECT_FALSE(reader.RawSectorScan());
        EXPECT_FALSE(reader.FreeClusterRuns().empty());
    }
    {
        // A stop before the run: no scan; the lost-entry flag is the search's own.
        NTFileSys reader;
        QNTFSThread thread(&reader);
        QStringList order;
        QObject::connect(&thread, &FsScanThread::CompleteProcess, [&] { order << "complete"; });
        QObject::connect(&thread, &FsScanThread::AbortProcess, [&] { order << "abort"; });
        // Set beforehand, so that a stopped run which resets the flag would be noticed.
        reader.Totals().LostEntrySearch = true;
        // The request comes before Start, so Start must not clear it.
        thread.RequestStop();
        thread.Start(0, sectors, nullptr, tree_);
        ASSERT_TRUE(thread.wait(60000));
        EXPECT_EQ(order, QStringList{"abort"});
        EXPECT_TRUE(reader.Totals().LostEntrySearch);
        // No records are known, so the volume was not even opened for a scan.
        EXPECT_EQ(reader.RecordCount(), 0u);
    }
}

// Tests the command-line program from outside: its table on standard output and the files it
// extracts. Its results are compared with a scan made in this process and with ntfscat.
TEST_F(NtfsCard, KvscanListsAndExtracts)
{
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    QProcess p;
    // KV_KVSCAN is a macro that must expand to a string literal with the program's path, set when
    // the test is built.
    p.start(QStringLiteral(KV_KVSCAN), {QStringLiteral("scan"), QStringLiteral("--fs"), QStringLiteral("auto"),
                                        QStringLiteral("--extract"), out.path(), card_});
    ASSERT_TRUE(p.waitForFinished(600000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QList<QByteArray> rows = p.readAllStandardOutput().split('\n');
    ASSERT_GE(rows.size(), 2);
    EXPECT_EQ(
        rows[0],
        QByteArray(
            "id\tparent id\tkind\tname\tpath\tsize\tstart\tmodified\tcreated\tdeleted\tcarved\ttype label\tsaved as"));
    Scan s;
    ScanCard(s, card_);
    const int64_t frag = s.ByPath.at(QStringLiteral("/frag.jpg")).Id;
    static const QRegularExpression iso(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$)"));
    int files = 0, deleted = 0;
    bool sawFrag = false;
    for (const QByteArray& r : rows) {
        const QList<QByteArray> f = r.split('\t');
        // The table has 13 columns, and the header row and the empty piece behind the last newline
        // are dropped here. The indexes used below follow the header: 4 is the path, 5 the size, 9
        // the deleted flag and 11 the type label.
        if (f.size() != 13 || f[2] != "file") continue;
        ++files;
        deleted += f[9] == "1" ? 1 : 0;
        if (f[4] == "frag.jpg") {
            sawFrag = true;
            EXPECT_EQ(f[0].toLongLong(), frag);
            EXPECT_EQ(f[5], QByteArray("60000"));
            EXPECT_TRUE(iso.match(QString::fromLatin1(f[7])).hasMatch()) << f[7].toStdString();
            EXPECT_TRUE(iso.match(QString::fromLatin1(f[8])).hasMatch()) << f[8].toStdString();
            EXPECT_EQ(f[11], QByteArray("JPEG, JPG"));
        }
    }
    EXPECT_TRUE(sawFrag);
    EXPECT_EQ(files, 307);  // the photos (250 + 50 deleted), OLD's two, the names, frag and the linked file
    // The 50 photos and the two files in OLD; the deleted folder itself is not of kind file.
    EXPECT_EQ(deleted, 52);
    // Extracted through the reader's runs: the fragmented file whole, and a resident one.
    for (const QString& path : {QStringLiteral("/frag.jpg"), QStringLiteral("/DCIM/Case.jpg")}) {
        QByteArray want;
        ASSERT_TRUE(RunTool(QStringLiteral("ntfscat"), {card_, path}, &want));
        EXPECT_EQ(ReadAll(out.path() + path), want) << path.toStdString();
    }
    // This file is deleted, so there is no live path for ntfscat to read it by, and the length is
    // checked instead.
    EXPECT_EQ(ReadAll(out.path() + QStringLiteral("/DCIM/OLD/old1.jpg")).size(), 524);
}

// Puts a photo into free space, where no record names it, and expects the thread to find it by its
// content after the normal walk.
TEST_F(NtfsImages, ScanThreadCarvesFreeClusters)
{
    LoadDefaultHeaders();
    QByteArray jpeg;
    if (!RunTool(QStringLiteral("convert"),
                 {QStringLiteral("-size"), QStringLiteral("64x48"), QStringLiteral("gradient:red-blue"),
                  QStringLiteral("jpg:-")},
                 &jpeg))
        GTEST_SKIP() << "ImageMagick not available";
    Scan s;
    ScanImage(s, flat_);
    ASSERT_FALSE(s.Reader.FreeClusterRuns().empty());
    // A photo left in the first free cluster that has room after it.
    const uint64_t cb = uint64_t(s.Reader.SectorsPerCluster()) * 512;
    // Zero stands for "no run found". Cluster 0 holds the boot sector and is not free, so it
    // cannot be a real result.
    uint64_t at = 0;
    // Takes the first run that holds the photo and one more cluster. A photo of 700 bytes with
    // clusters of 4,096 needs 4,796 bytes, so a run of two clusters is enough and one is not.
    for (const FreeClusterRun& r : s.Reader.FreeClusterRuns())
        if (r.ClusterCount * cb >= uint64_t(jpeg.size()) + cb) {
            at = r.FirstCluster * cb;
            break;
        }
    ASSERT_GT(at, 0u);
    const QString img = Copy(flat_, QStringLiteral("carve.img"));
    QByteArray b = ReadAll(img);
    // Replaces as many bytes as it puts in, so the image keeps its size and nothing behind the
    // photo moves.
    b.replace(qsizetype(at), jpeg.size(), jpeg);
    WriteAll(img, b);

    FoundItemStore store;
    ScanTotals found;
    NTFileSys reader;
    // The test keeps the store itself, so the items can still be looked at after the thread is
    // gone.
    reader.SetStore(&store);
    reader.Scan.Headers = GlobalApp::ActiveHeaderRecords;
    reader.Scan.Totals = &found;
    {
        QNTFSThread thread(&reader);
        thread.Start(0, uint64_t(b.size()) / 512, nullptr, img);
        ASSERT_TRUE(thread.wait(60000));
    }
    // A carved item has no name to look for; it is known by its raw flag and by a size that
    // matches the photo to the byte.
    bool carved = false;
    for (int64_t id : store.ItemIds())
        if (FoundFileInfo* f = store.Item(id); f && f->IsRawFile && f->Size == uint64_t(jpeg.size())) carved = true;
    EXPECT_TRUE(carved);
    EXPECT_EQ(found.FoundFiles, 3u + 1u);  // the jpg, jpg and mp3 of the walk, and the carved photo
}

TEST_F(NtfsImages, DamagedIndexBlockAndAncestorEntry)
{
    Scan s;
    ScanImage(s, tree_, true);
    // A bad update sequence in one index block of /Many: the block is
    // skipped and logged, and its files still come from the lost-entry
    // search, under /Many, since the folder was stored.
    QByteArray b = ReadAll(tree_);
    const QByteArray marker = QString(QStringLiteral("picture_with")).toUtf8();
    QByteArray wide;
    // Names in an index are UTF-16 with the low byte first, so "pi" is searched for as 70 00 69
    // 00.
    for (char c : marker) wide += c, wide += '\0';
    qsizetype block = -1;
    // Goes through the image in steps of 4,096, the size of an index block here, and stops at the
    // first block that has both the signature and one of the folder's names.
    for (qsizetype off = 0; off + 4096 <= b.size() && block < 0; off += 4096)
        if (b.mid(off, 4) == "INDX" && b.mid(off, 4096).contains(wide)) block = off;
    ASSERT_GE(block, 0);
    const QString img = Copy(tree_, QStringLiteral("indx.img"));
    QByteArray d = b;
    // The last two bytes of each sector in an index block are protected like those of a file
    // record; byte 510 lies at the end of the block's first sector.
    d[block + 510] = char(d[block + 510] ^ 0x5A);
    WriteAll(img, d);
    Scan x;
    ScanImage(x, img, true);
    EXPECT_TRUE(x.Reader.Log().join(QLatin1Char('\n')).contains(QStringLiteral("bad update sequence")));
    int many = 0;
    for (const auto& [path, f] : x.ByPath) many += path.startsWith(QStringLiteral("/Many/")) ? 1 : 0;
    EXPECT_EQ(many, 200);

    // An index entry of /DCIM/100CANON that names its parent folder /DCIM as
    // a subfolder: the walk does not go round again.
    uint64_t off = 0;
    ASSERT_TRUE(s.Reader.RecordByteOffset(uint64_t(s.ByPath.at(QStringLiteral("/DCIM/100CANON")).Id), off));
    std::vector<uint8_t> fixed(b.begin() + qsizetype(off), b.begin() + qsizetype(off) + 1024);
    ASSERT_EQ(ntfs::ApplyFixup(fixed.data(), fixed.size(), "FILE"), ntfs::FixupResult::Ok);
    QByteArray rec(reinterpret_cast<const char*>(fixed.data()), 1024);
    qsizetype entry = -1;
    for (const ntfs::Attribute& a : ntfs::ParseAttributes(ByteView(fixed.data(), fixed.size())))
        if (a.Type == ntfs::kAttrIndexRoot) {
            const qsizetype v = qsizetype(a.Value.data() - fixed.data());
            // The value of $INDEX_ROOT has a header of 16 bytes, followed by the index header,
            // whose first field gives the distance from itself to the first entry. If that field
            // is 16, the entry starts 32 bytes into the value.
            entry = v + 16 + qsizetype(a.Value.le32(16));
        }
    ASSERT_GT(entry, 0);
    const uint64_t dcim = uint64_t(s.ByPath.at(QStringLiteral("/DCIM")).Id);
    // The first entry now refers to /DCIM: the record number is in the low 48 bits and sequence
    // number 1 in the 16 above.
    Put64(rec, entry, dcim | (uint64_t(1) << 48));
    // The entry's key, a $FILE_NAME, starts at byte 16 and has its flags at byte 56, so the flags
    // lie 72 bytes into the entry.
    Put32(rec, entry + 16 + 56, 0x10000000);  // the key says: a folder
    Protect(rec);
    const QString loop = Copy(tree_, QStringLiteral("ancestor.img"));
    // Starts from the undamaged bytes, so the broken index block of the first part plays no role
    // here.
    QByteArray l = b;
    l.replace(qsizetype(off), 1024, rec);
    WriteAll(loop, l);
    Scan y;
    ScanImage(y, loop, true);
    EXPECT_TRUE(y.Reader.Log().join(QLatin1Char('\n')).contains(QStringLiteral("names folder %1 again").arg(dcim)));
    for (const auto& [path, f] : y.ByPath)
        EXPECT_FALSE(path.contains(QStringLiteral("100CANON/DCIM"))) << path.toStdString();
    // The repeated folder is passed over and the rest of the walk goes on.
    EXPECT_TRUE(y.ByPath.count(QStringLiteral("/Music/tune.mp3")));
}

namespace {

// The image's bytes, with the reads that touch [BadFrom, BadEnd) failing and
// the reads of each index block counted.
class IndexReadSpy : public Source {
public:
    // Holds its own copy of the bytes, so the array it was made from may change or go away.
    explicit IndexReadSpy(const QByteArray& b) : inner_(std::vector<uint8_t>(b.begin(), b.end())) {}
    // Counts first and fails afterwards, so a read that hits the bad range appears in the counters
    // too.
    int64_t ReadAt(uint64_t off, void* buf, size_t len) override
    {
        // Reads may come from more than one thread, and the counters are changed on each of them.
        std::lock_guard<std::mutex> lock(mutex_);
        bool touches = false;
        // Both ranges exclude their end. For a block at 8,192, a read of 4,096 bytes from 4,096
        // stops just before it and does not count, while one byte more would.
        for (uint64_t block : Blocks)
            if (off < block + 4096 && block < off + len) ++Reads[block], touches = true;
        // One read counts once here however many blocks it covers; comparing this with Reads tells
        // joint reads from single ones.
        Requests += touches ? 1 : 0;
        // With the default of 0 for both bounds the first test is false for all offsets, so
        // nothing fails.
        if (off < BadEnd && BadFrom < off + len) {
            // The buffer is cleared, so code that ignored the error would see zeros and not the
            // image's real bytes.
            std::memset(buf, 0, len);
            return -1;
        }
        return inner_.ReadAt(off, buf, len);
    }
    uint64_t Size() const override { return inner_.Size(); }
    // To be filled in before the scan starts, as are BadFrom and BadEnd; ReadAt compares each read
    // with them.
    std::vector<uint64_t> Blocks;
    std::map<uint64_t, int> Reads;
    int Requests = 0;  // reads that touch any of the blocks
    uint64_t BadFrom = 0, BadEnd = 0;

private:
    std::mutex mutex_;
    MemorySource inner_;
};

}  // namespace

TEST_F(NtfsImages, IndexBlocksAreReadTogetherAndABadOneCostsOnlyItself)
{
    const QByteArray b = ReadAll(tree_);
    const QByteArray marker = QString(QStringLiteral("picture_with")).toUtf8();
    QByteArray wide;
    for (char c : marker) wide += c, wide += '\0';
    std::vector<uint64_t> many;  // /Many's index blocks
    for (qsizetype off = 0; off + 4096 <= b.size(); off += 4096)
        if (b.mid(off, 4) == "INDX" && b.mid(off, 4096).contains(wide)) many.push_back(uint64_t(off));
    // With three or more blocks the middle one has a neighbour on both sides, which the second
    // half of the test relies on.
    ASSERT_GE(many.size(), 3u);

    // Does the same steps as ScanImage with every name wanted, but gives the reader the spy as its
    // source before Initialize. The spy is returned so that the test can read its counters.
    auto scan = [&](Scan& s, uint64_t badFrom, uint64_t badEnd) {
        auto spy = std::make_shared<IndexReadSpy>(b);
        spy->Blocks = many;
        spy->BadFrom = badFrom;
        spy->BadEnd = badEnd;
        s.Store->ResetForNewScan();
        s.Reader.SetStore(s.Store.get());
        s.Reader.SetWantedNameFilter([](const QString& n) { return !n.startsWith(QLatin1Char('$')); });
        s.Reader.SetSource(spy);
        s.Reader.Initialize(0, uint64_t(b.size()) / 512 - 1, tree_);
        s.Reader.ScanVolume();
        Collect(s);
        return spy;
    };
    Scan plain;
    ScanImage(plain, tree_, true);
    Scan whole;
    // Equal bounds make an empty bad range, so this scan has no failing reads.
    auto spy = scan(whole, 0, 0);
    // The same rows, and each of the folder's blocks read once, in one
    // request with its neighbours rather than one request a block.
    std::vector<std::tuple<QString, uint64_t, bool, bool>> rows, wholeRows;
    for (const auto& [path, f] : plain.ByPath) rows.emplace_back(path, f.Size, f.Folder, f.Deleted);
    for (const auto& [path, f] : whole.ByPath) wholeRows.emplace_back(path, f.Size, f.Folder, f.Deleted);
    EXPECT_EQ(rows, wholeRows);
    // The index operator adds a missing key with the value 0, so a block that was not read at all
    // fails here as well.
    for (uint64_t block : many) EXPECT_EQ(spy->Reads[block], 1) << block;
    // One request can cover all the blocks only because they lie next to each other in this image.
    EXPECT_EQ(spy->Requests, 1) << many.size() << " blocks";
    EXPECT_EQ(whole.Reader.ReadFailures(), 0u);

    // One unreadable sector in the middle block: that block alone is
    // skipped and named, its neighbours' entries still come from the walk.
    const uint64_t bad = many[many.size() / 2];
    Scan hurt;
    // The range covers 512 bytes, the third sector of the block, so the blocks before and after it
    // stay readable.
    spy = scan(hurt, bad + 1024, bad + 1536);
    const QString log = hurt.Reader.Log().join(QLatin1Char('\n'));
    // Counted in the joined log, so a neighbour that was given up along with the bad block would
    // raise the number to 2 or more.
    EXPECT_EQ(log.count(QStringLiteral("unreadable, skipped")), 1) << log.toStdString();
    // One bad block is one failure: the joint request that runs into the same sector must not be
    // added to it.
    EXPECT_EQ(hurt.Reader.ReadFailures(), 1u);
    int under = 0;
    for (const auto& [path, f] : hurt.ByPath) under += path.startsWith(QStringLiteral("/Many/")) ? 1 : 0;
    EXPECT_EQ(under, 200);  // the bad block's files come back from the lost-entry search
}
