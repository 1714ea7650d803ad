// kvscan --extract through the savers on images made by real tools: every
// live file, fragmented ones included, and every deleted file whose
// clusters are still free comes out byte for byte, with its modification
// time and its UTF-8 name.
#include "fs/fat/CDosPartition.h"
#include "save/FileSaver.h"
#include "store/FoundFileInfo.h"
#include "store/FoundItemStore.h"
#include "tests/TestProcess.h"
#include "tests/save/SaveTestUtil.h"
#include "tests/save/SavingRunUtil.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>

#include <map>

namespace {

// Runs kvscan as a separate program on FAT, exFAT and NTFS images and holds what it extracts
// against outside references: the source files, stored checksums, ntfscat and fls. FileRows turns
// the listing on standard output into Row values, whose SavedAs is a path below the extract
// folder, so each listed file can be found on disk and its time checked by ExpectRowTimes. Two
// tests call the saving code directly, for folder metadata and for creation times. Tests that need
// outside tools they cannot find are skipped.
struct Row {
    QString Path, SavedAs, Modified;
    bool Deleted = false;
    uint64_t Size = 0;
};

// Keeps only lines of exactly 13 tab-separated fields with "file" in the third, so the empty piece
// after the last newline and rows of other kinds drop out. A size that does not parse becomes 0.
std::vector<Row> FileRows(const QByteArray& tsv)
{
    std::vector<Row> rows;
    for (const QByteArray& line : tsv.split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        if (f.size() != 13 || f[2] != "file") continue;
        rows.push_back({QString::fromUtf8(f[4]), QString::fromUtf8(f[12]), QString::fromUtf8(f[7]), f[9] == "1",
                        f[5].toULongLong()});
    }
    return rows;
}

// A missing file gives -1, which is far from the dates compared here, so the comparison fails
// instead of passing by chance.
qint64 MtimeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_mtime) : -1;
}

// Checks every extracted file's time against its row; returns how many were checked.
int ExpectRowTimes(const std::vector<Row>& rows, const QString& out)
{
    // The count matters as much as the comparisons: rows with no saved name or no time are passed
    // over, and callers check the total so that an empty listing cannot pass.
    int n = 0;
    for (const Row& r : rows) {
        if (r.SavedAs.isEmpty() || r.Modified.isEmpty()) continue;
        const QDateTime want = QDateTime::fromString(r.Modified, Qt::ISODate);
        // Two seconds of slack, because FAT keeps modification times in steps of two seconds.
        EXPECT_LE(std::abs(MtimeOf(out + QLatin1Char('/') + r.SavedAs) - want.toSecsSinceEpoch()), 2)
            << r.SavedAs.toStdString();
        ++n;
    }
    return n;
}

// Lowercase hex, 64 characters, the form in which the checksum list holds its sums.
QByteArray Sha256(const QString& path)
{
    return QCryptographicHash::hash(ReadAll(path), QCryptographicHash::Sha256).toHex();
}

// The second look in /usr/sbin is for tools such as mkfs.vfat, since that folder is often not on
// an ordinary user's PATH.
bool Have(const char* tool)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty() ||
           QFileInfo::exists(QStringLiteral("/usr/sbin/") + QString::fromLatin1(tool));
}

}  // namespace

TEST(SaverImages, FatVolumesByMtools)
{
    for (const char* tool : {"mkfs.vfat", "mcopy", "convert"})
        if (!Have(tool)) GTEST_SKIP() << tool << " missing";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* bits : {"12", "16", "32"}) {
        SCOPED_TRACE(bits);
        // The script and the scan below go through the same helper, because FAT times carry no
        // zone and both sides must read them against one clock.
        const ProcessResult made = RunInUtc(SavingFixtures() + QStringLiteral("/save/make_fat_saves.sh"),
                                            {dir.path(), QString::fromLatin1(bits)});
        ASSERT_EQ(made.Status, 0) << made.Err.toStdString();
        const QString img = dir.filePath(QStringLiteral("fat%1.img").arg(bits));
        const QString files = dir.filePath(QStringLiteral("files%1").arg(bits));
        // The destination does not exist yet: it is made, with its parents.
        const QString out = dir.filePath(QStringLiteral("out%1/deeper").arg(bits));
        const ProcessResult r = RunInUtc(QStringLiteral(KV_KVSCAN), {"scan", "--fs", "fat", "--extract", out, img});
        ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
        const std::vector<Row> rows = FileRows(r.Out);
        std::map<QString, QString> savedAs;
        const Row* gone = nullptr;
        for (const Row& row : rows) {
            // Keys are in upper case because FAT names are matched without regard to case, and the
            // listing may spell one differently from the source file.
            savedAs[row.Path.toUpper()] = row.SavedAs;
            // The deleted file is known by its flag and size, not its name: deleting on FAT
            // overwrites the first byte of the short name. The pointer stays good because rows is
            // not changed afterwards.
            if (row.Deleted && row.Size == 3800) gone = &row;
        }
        for (const char* name : {"B.jpg", "C 写真.jpg", "DCIM/Été/Über.jpg"}) {
            const QString n = QString::fromUtf8(name);
            ASSERT_TRUE(savedAs.count(n.toUpper())) << name;
            const QString saved = out + QLatin1Char('/') + savedAs[n.toUpper()];
            EXPECT_EQ(ReadAll(saved), ReadAll(files + QLatin1Char('/') + n)) << name;
            EXPECT_LE(std::abs(MtimeOf(saved) - MtimeOf(files + QLatin1Char('/') + n)), 2) << name;
        }
        // The fragmented file is kept under its own UTF-8 name.
        EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/C 写真.jpg")));
        EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/DCIM/Été/Über.jpg")));
        ASSERT_NE(gone, nullptr);
        EXPECT_EQ(ReadAll(out + QLatin1Char('/') + gone->SavedAs), ReadAll(files + QStringLiteral("/gone.jpg")));
        // Four rows with a time: the three live files above and the deleted one.
        EXPECT_EQ(ExpectRowTimes(rows, out), 4);
    }
}

TEST(SaverImages, ExFatFragmentedAndDeleted)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString img = dir.filePath(QStringLiteral("frag.img"));
    QByteArray raw;
    // With -dc, gzip writes to standard output, so the fixture stays untouched and the image is
    // made in the temporary folder.
    const ProcessResult unz =
        Exec(QStringLiteral("gzip"), {"-dc", SavingFixtures() + QStringLiteral("/save/frag.img.gz")});
    ASSERT_EQ(unz.Status, 0);
    QFile f(img);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(unz.Out);
    // Closed before the scan, so that buffered bytes are on disk when the other process opens the
    // image.
    f.close();
    const QString out = dir.filePath(QStringLiteral("out"));
    const ProcessResult r = RunInUtc(QStringLiteral(KV_KVSCAN), {"scan", "--fs", "exfat", "--extract", out, img});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    // Every file the script wrote, the deleted one too, by its sum.
    for (const QByteArray& line : ReadAll(SavingFixtures() + QStringLiteral("/save/frag.sha256")).split('\n')) {
        // A line is 64 hex digits, two separator characters and the name from position 66.
        // Anything shorter than 68 has no room for a name after "./", which also drops the blank
        // last piece.
        if (line.size() < 68) continue;
        const QString name = QString::fromUtf8(line.mid(66));  // "./path"
        // Cutting the dot from "./path" leaves "/path", ready to append to the output folder.
        EXPECT_EQ(Sha256(out + name.mid(1)), line.left(64)) << name.toStdString();
    }
    const std::vector<Row> rows = FileRows(r.Out);
    EXPECT_EQ(ExpectRowTimes(rows, out), 4);
    // The listing's times are those of fls -m.
    if (Have("fls")) {
        const ProcessResult fls = RunInUtc(QStringLiteral("fls"), {"-m", "/", "-r", img});
        ASSERT_EQ(fls.Status, 0);
        for (const QByteArray& line : fls.Out.split('\n')) {
            // The -m output is separated by bars: field 1 is the name and field 8 the modification
            // time in epoch seconds.
            const QList<QByteArray> f2 = line.split('|');
            if (f2.size() < 11 || !f2[1].endsWith("C 写真.jpg")) continue;
            EXPECT_EQ(MtimeOf(out + QStringLiteral("/C 写真.jpg")), f2[8].toLongLong());
        }
    }
}

TEST(SaverImages, NtfsDataKinds)
{
    if (!Have("ntfscat")) GTEST_SKIP() << "ntfs-3g's tools missing";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* fixture : {"save/kinds.img.gz", "ntfs/dcim.img.gz"}) {
        SCOPED_TRACE(fixture);
        // Both fixtures are unpacked to this one path; opening with WriteOnly truncates, so no
        // tail of the first image is left behind the second.
        const QString img = dir.filePath(QStringLiteral("ntfs.img"));
        const ProcessResult unz =
            Exec(QStringLiteral("gzip"), {"-dc", SavingFixtures() + QLatin1Char('/') + QLatin1String(fixture)});
        ASSERT_EQ(unz.Status, 0);
        QFile f(img);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(unz.Out);
        f.close();
        // The fixture's first path part names the folder, giving out-save and out-ntfs, so files
        // of the two runs cannot collide.
        const QString out =
            dir.filePath(QStringLiteral("out-%1").arg(QString::fromLatin1(fixture).section(u'/', 0, 0)));
        const ProcessResult r = RunInUtc(QStringLiteral(KV_KVSCAN), {"scan", "--fs", "ntfs", "--extract", out, img});
        ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
        const std::vector<Row> rows = FileRows(r.Out);
        int live = 0, seen = 0;
        for (const Row& row : rows) {
            if (row.Deleted || row.SavedAs.isEmpty()) continue;
            // The card has hundreds of photos: every eighth, and the fragmented one.
            if (rows.size() > 50 && seen++ % 8 && !row.Path.startsWith(QLatin1String("frag"))) continue;
            QByteArray want;
            const ProcessResult cat = Exec(QStringLiteral("ntfscat"), {img, QLatin1Char('/') + row.Path});
            if (cat.Status != 0) continue;  // a name ntfscat cannot take
            EXPECT_EQ(ReadAll(out + QLatin1Char('/') + row.SavedAs), cat.Out) << row.Path.toStdString();
            ++live;
        }
        // At least five files must really have been compared, since the skips above could
        // otherwise empty the loop unnoticed.
        EXPECT_GE(live, 5);
        // Times are checked on all saved rows that have one, including deleted and unsampled ones,
        // so this count may exceed live.
        EXPECT_GE(ExpectRowTimes(rows, out), live);
    }
}

TEST(SaverImages, FolderMetadataOnFatVolumes)
{
    if (!Have("mkfs.vfat")) GTEST_SKIP() << "dosfstools missing";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString img = dir.filePath(QStringLiteral("small.img"));
    QFile f(img);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 1440 * 1024 bytes are the 2880 sectors of 512 bytes passed to Initialize below.
    f.resize(1440 * 1024);
    f.close();
    ASSERT_EQ(Exec(QStringLiteral("/usr/sbin/mkfs.vfat"), {"-F", "12", img}).Status, 0);
    CDosPartition reader;
    FoundItemStore store;
    // Set before Initialize and ScanVolume, so the reader has its store when the scan starts.
    reader.Store = &store;
    reader.Initialize(0, 2880, nullptr, img);
    reader.ScanVolume();
    Destination d;
    FileSaver s;
    for (const char* name : {".DS_Store", "._.DS_Store"}) {
        FoundFileInfo item;
        item.Name = QString::fromLatin1(name);
        item.Id = 9;
        // The call returns true for the second item too, though it writes nothing for it; only the
        // folder and the counter tell the two apart.
        ASSERT_TRUE(s.SaveFatFile(reader, item, d.Folder()));
    }
    // The first is saved visible; the second, Apple's resource file of it, is not saved.
    EXPECT_EQ(d.Files(), QStringList{QStringLiteral("-DS_Store")});
    EXPECT_EQ(s.RecoveredFileCount, 1u);
}

// Pins the exit statuses scripts can rely on: 0 for a finished run or help, 1 for a source that is
// a folder, 2 for wrong arguments. Help goes to standard output, while the usage text after a bad
// option goes to standard error.
TEST(SaverImages, CommandLine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ProcessResult help = Exec(QStringLiteral(KV_KVSCAN), {"--help"});
    EXPECT_EQ(help.Status, 0);
    EXPECT_TRUE(help.Out.contains("usage: kvscan")) << help.Out.toStdString();
    const ProcessResult scanHelp = Exec(QStringLiteral(KV_KVSCAN), {"scan", "--help"});
    EXPECT_EQ(scanHelp.Status, 0);
    EXPECT_TRUE(scanHelp.Out.contains("--extract DIR"));
    const ProcessResult unknown = Exec(QStringLiteral(KV_KVSCAN), {"scan", "--bogus", dir.path()});
    EXPECT_EQ(unknown.Status, 2);
    EXPECT_TRUE(unknown.Err.contains("usage: kvscan"));

    // A folder as the source is refused.
    const ProcessResult folder = Exec(QStringLiteral(KV_KVSCAN), {"scan", dir.path()});
    EXPECT_EQ(folder.Status, 1);
    EXPECT_TRUE(folder.Err.contains("is a folder")) << folder.Err.toStdString();
    const ProcessResult vols = Exec(QStringLiteral(KV_KVSCAN), {"volumes", dir.path()});
    EXPECT_EQ(vols.Status, 1);

    // Zeros: no volume, no file system; carved raw, and said.
    const QString zeros = dir.filePath(QStringLiteral("zeros.img"));
    QFile z(zeros);
    ASSERT_TRUE(z.open(QIODevice::WriteOnly));
    // Growing an empty file fills it with zeros, so nothing need be written.
    z.resize(1 << 20);
    z.close();
    const ProcessResult raw = Exec(QStringLiteral(KV_KVSCAN), {"scan", zeros});
    EXPECT_EQ(raw.Status, 0);
    EXPECT_TRUE(raw.Err.contains("carving it raw")) << raw.Err.toStdString();

    // --extract onto a file is refused; a missing folder is made.
    const ProcessResult onFile = Exec(QStringLiteral(KV_KVSCAN), {"scan", "--extract", zeros, zeros});
    EXPECT_EQ(onFile.Status, 2);
    EXPECT_TRUE(onFile.Err.contains("not a folder")) << onFile.Err.toStdString();
    const QString made = dir.filePath(QStringLiteral("a/b/c"));
    // The folders are made, parents included, even though the image holds nothing but zeros.
    EXPECT_EQ(Exec(QStringLiteral(KV_KVSCAN), {"scan", "--extract", made, zeros}).Status, 0);
    EXPECT_TRUE(QFileInfo(made).isDir());
}

TEST(SaverImages, CreationTimeOnAnNtfs3gDestination)
{
    // Mounting needs read and write access to the FUSE device, so having the tools alone is not
    // enough.
    if (!Have("mkntfs") || !Have("ntfs-3g") || ::access("/dev/fuse", R_OK | W_OK) != 0)
        GTEST_SKIP() << "ntfs-3g or FUSE missing";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString dest = dir.filePath(QStringLiteral("dest.img")), mnt = dir.filePath(QStringLiteral("mnt"));
    QFile f(dest);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.resize(8 << 20);
    f.close();
    ASSERT_TRUE(QDir().mkpath(mnt));
    // -F lets mkntfs format a plain file, which is not a block device, and -f skips zeroing the
    // volume.
    if (Exec(QStringLiteral("/usr/sbin/mkntfs"), {"-q", "-F", "-f", dest}).Status != 0 ||
        Exec(QStringLiteral("ntfs-3g"), {dest, mnt}).Status != 0)
        GTEST_SKIP() << "an ntfs-3g volume cannot be mounted here";
    {
        // Both descriptors opened in this block are closed within it, because umount refuses a
        // volume that is still in use.
        const int fd = OpenOrMakeFolder(mnt);
        ASSERT_GE(fd, 0);
        QString used;
        const int file = CreateExclusive(fd, QStringLiteral("a.jpg"), used);
        ASSERT_GE(file, 0);
        ::close(file);
        // The two dates lie more than two years apart, so swapped arguments would show in both
        // checks at the end.
        const QDateTime modified = QDateTime::fromSecsSinceEpoch(1338294896, Qt::UTC);
        const QDateTime created = QDateTime::fromSecsSinceEpoch(1262304000, Qt::UTC);
        EXPECT_TRUE(SetFileTimes(fd, used, modified, created));
        ::close(fd);
    }
    uint8_t v[8] = {};
    // ntfs-3g offers the creation time as an extended attribute holding the raw 8-byte FILETIME,
    // which stat does not give.
    const ssize_t n =
        ::getxattr(QFile::encodeName(mnt + QStringLiteral("/a.jpg")).constData(), "system.ntfs_crtime", v, sizeof v);
    const qint64 mtime = MtimeOf(mnt + QStringLiteral("/a.jpg"));
    // Unmounted before the results are asserted, because a failing ASSERT leaves the test at once
    // and would leave the volume mounted. The attribute and the time must therefore be read first.
    Exec(QStringLiteral("umount"), {mnt});
    ASSERT_EQ(n, 8);
    int64_t t = 0;
    std::memcpy(&t, v, 8);
    // Back from 100 ns ticks since 1601 to seconds since 1970.
    EXPECT_EQ(t / 10000000 - 11644473600ll, 1262304000);
    EXPECT_EQ(mtime, 1338294896);
}
