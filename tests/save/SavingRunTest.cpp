// The saving walk: which items it enters and saves, how folders are named,
// its bounds, its failures and its stop; and kvscan --extract through it on
// FAT16, FAT32, exFAT and NTFS volumes made by real tools.
#include "core/StopToken.h"
#include "platform/FileOps.h"
#include "platform/SourceHandle.h"
#include "save/SavingWalk.h"
#include "store/FoundItemStore.h"
#include "store/ReservedIds.h"
#include "tests/TestProcess.h"
#include "tests/save/SavingRunUtil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

// Exercises the saving walk at two levels. The first tests fill an item store by hand, mostly
// through a carving tree over a patterned source file, run the walk into a temporary folder and
// compare files, totals and log lines with what was marked. The later ones run kvscan on volumes
// built by fixture scripts and compare the output with the originals. Tests that mount something
// are skipped without root.
bool IsRoot() { return ::geteuid() == 0; }

// A source of seeded bytes and a carving tree over it.
class CarvedTree {
public:
    // At most 1 MiB is written as a pattern; a larger source is extended by resize and reads as
    // zeros beyond that, so big sizes cost little disk.
    explicit CarvedTree(const QString& dir, qint64 bytes = 1 << 20) : source_(dir + "/source.img")
    {
        QFile f(source_);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray data(int(std::min<qint64>(bytes, 1 << 20)), '\0');
        // The i / 512 term shifts each sector by one from the one before, so a save from a wrong
        // nearby sector shows. The pattern repeats after 256 sectors.
        for (int i = 0; i < data.size(); ++i) data[i] = char((i * 131 + i / 512) & 0xff);
        f.write(data);
        if (bytes > data.size()) f.resize(bytes);
        store.SetDirTreeItem();
    }
    // Hangs a type folder under its group's folder; a group that is neither audio nor video lands
    // under Photos. The group folder becomes partly checked whatever code is given, so a test that
    // wants nothing checked must unmark it afterwards.
    int64_t TypeFolder(uint8_t group, const QString& name, uint8_t code = kChecked)
    {
        FoundFileInfo folder;
        folder.Attributes = kAttrFolder;
        folder.Id = store.NextCarvedId();
        folder.ParentId = group == kGroupAudio ? AudioFolderId : group == kGroupVideo ? VideoFolderId : PhotosFolderId;
        store.GetDirRawRecovery(folder, name, char(group));
        Mark(folder.Id, code);
        Mark(folder.ParentId, kPartlyChecked);
        return folder.Id;
    }
    // The id is derived from the start sector, so each file in a tree needs its own sector, and
    // tests can find one again as kCarvedFileIdBase plus that sector. The start counts sectors,
    // the size bytes.
    int64_t File(int64_t parent, const QString& name, uint64_t sector, uint64_t size, uint8_t code = kChecked)
    {
        FoundFileInfo f;
        f.Attributes = kAttrFile;
        f.Id = kCarvedFileIdBase + int64_t(sector);
        f.ParentId = parent;
        f.Start = sector;
        f.Size = size;
        store.AddCarvedFile(f, name);
        Mark(f.Id, code);
        return f.Id;
    }
    // Sets the check in both the normal and the filtered list, so the same tree serves either
    // mode. Leaving out the filter argument marks the item as kept by the filter again.
    void Mark(int64_t id, uint8_t code, bool filter = true)
    {
        for (int64_t parent : store.ParentIds(id))
            store.ForEachChild(parent, [&](FoundFileInfo* c) {
                if (c->Id == id) {
                    c->NormalListCheck = c->FilteredListCheck = code;
                    c->MatchesFilter = filter ? 1 : 0;
                }
                return true;
            });
    }
    // The expected content of a saved file, read straight from the source without the walk. An
    // open or seek that fails gives an empty array, which then differs from a saved file that has
    // content.
    QByteArray Bytes(uint64_t sector, uint64_t size) const
    {
        QFile f(source_);
        if (!f.open(QIODevice::ReadOnly) || !f.seek(qint64(sector * 512))) return {};
        return f.read(qint64(size));
    }
    // Runs one walk into dest, made if needed. A null stop means the run cannot be stopped from
    // outside. The log gathers the walk's messages and the saver's lines in one list, in the order
    // they come.
    SavingTotals Save(const QString& dest, int mode = 1, const StopToken* stop = nullptr, QStringList* log = nullptr)
    {
        SavingSource source;
        source.DevicePath = source_;
        source.Handle = OpenSourceHandle(source_.toStdString());
        source.Kind = 5;
        SavingWalk walk(store, source, mode);
        walk.Saver.Stop = stop;
        walk.DestinationPath = dest;
        if (log) {
            walk.Log = [log](const QString&, const QString& e, const QString&) { *log << e; };
            walk.Saver.Log = [log](const QString& line) { *log << line; };
        }
        const int fd = OpenOrMakeFolder(dest);
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and do not
        // compile in a function that returns one.
        EXPECT_GE(fd, 0);
        const SavingTotals t = walk.Run(fd);
        ::close(fd);
        return t;
    }

    FoundItemStore store;

private:
    QString source_;
};

}  // namespace

TEST(SavingWalk, RootsOfEachSource)
{
    // Bytes 0 and 1 start from three roots, ids 2, 3 and 4; the others have a single root each.
    struct Case {
        uint8_t Fs;
        std::vector<int64_t> Roots;
    } cases[] = {{2, {1}}, {3, {0}}, {4, {5}}, {0, {2, 3, 4}}, {1, {2, 3, 4}}};
    for (const Case& c : cases) EXPECT_EQ(SavingWalk::RootIds(c.Fs), c.Roots) << int(c.Fs);
}

TEST(SavingWalk, FolderNames)
{
    // Only a leading dot is replaced, so ".." becomes "-.". Lengths count UTF-16 units: 253
    // letters plus a two-unit emoji make 255, and a cut at 254 would split the pair, so the whole
    // emoji goes.
    struct Case {
        QString In, Out;
    } cases[] = {
        {"a/b", "a-b"},
        {".hidden", "-hidden"},
        {"..", "-."},
        {QString(300, QLatin1Char('n')), QString(254, QLatin1Char('n'))},
        {QString(253, QLatin1Char('n')) + QString::fromUtf16(u"\U0001F4F7"), QString(253, QLatin1Char('n'))},
        {QStringLiteral("tab\there"), QStringLiteral("tabhere")},
    };
    for (const Case& c : cases) EXPECT_EQ(SavingWalk::FolderName(c.In), c.Out) << c.In.toStdString();
}

TEST(SavingWalk, SavesTheMarkedTreeUnderRoot)
{
    QTemporaryDir dir;
    CarvedTree t(dir.path());
    const int64_t slash = t.TypeFolder(kGroupPhoto, "a/b");
    t.File(slash, "x1.jpg", 10, 3000);
    t.File(t.TypeFolder(kGroupPhoto, ".hidden"), "x2.jpg", 20, 700);
    t.File(t.TypeFolder(kGroupPhoto, QString(300, QLatin1Char('n'))), "x3.jpg", 30, 512);
    // A partly checked folder is entered, but only its checked file x4 is saved.
    const int64_t part = t.TypeFolder(kGroupAudio, "part", kPartlyChecked);
    t.File(part, "x4.mp3", 40, 1000);
    t.File(part, "x5.mp3", 50, 1000, kUnchecked);
    // The file below is checked, yet it is not expected in either mode, because its unchecked
    // folder is not entered.
    const int64_t off = t.TypeFolder(kGroupVideo, "off", kUnchecked);
    t.File(off, "x6.mov", 60, 1000);
    // Ids 3 and 4 name nothing here; what is filed under them goes to Root too.
    t.File(3, "x7.jpg", 70, 100);

    struct Case {
        int Mode;
        bool FilterOffX1;
        QStringList Files;
    } cases[] = {
        {1,
         false,
         {"Root/Audio/part/x4.mp3", "Root/Photos/-hidden/x2.jpg", "Root/Photos/a-b/x1.jpg",
          "Root/Photos/" + QString(254, QLatin1Char('n')) + "/x3.jpg", "Root/x7.jpg"}},
        // The filtered list leaves out what the filter did not keep.
        {3,
         true,
         {"Root/Audio/part/x4.mp3", "Root/Photos/-hidden/x2.jpg",
          "Root/Photos/" + QString(254, QLatin1Char('n')) + "/x3.jpg", "Root/x7.jpg"}},
    };
    for (const Case& c : cases) {
        // Sector 10 is x1.jpg. It is marked again before each run, so a case does not depend on
        // the one before it.
        t.Mark(kCarvedFileIdBase + 10, kChecked, !c.FilterOffX1);
        QTemporaryDir out;
        const SavingTotals totals = t.Save(out.path(), c.Mode);
        EXPECT_EQ(FilesUnder(out.path()), c.Files) << "mode " << c.Mode;
        EXPECT_EQ(totals.Recovered, uint32_t(c.Files.size()));
        EXPECT_EQ(totals.Failed, 0u);
        // 700 bytes is one sector and a part of the next, so this also shows that the save ends at
        // the file's size and not at a sector's end.
        EXPECT_EQ(ReadAll(out.path() + "/Root/Photos/-hidden/x2.jpg"), t.Bytes(20, 700));
        EXPECT_EQ(ReadAll(out.path() + "/Root/Audio/part/x4.mp3"), t.Bytes(40, 1000));
    }
    // The walk writes no record: the marks are the window's to clear.
    EXPECT_EQ(t.store.Item(kCarvedFileIdBase + 40)->NormalListCheck, kChecked);
}

TEST(SavingWalk, NothingCheckedStillMakesRoot)
{
    QTemporaryDir dir, out;
    CarvedTree t(dir.path());
    t.File(t.TypeFolder(kGroupPhoto, "JPEG", kUnchecked), "x.jpg", 10, 100, kUnchecked);
    // Undoes the partly checked mark that TypeFolder put on the group folder.
    t.Mark(PhotosFolderId, kUnchecked);
    const SavingTotals totals = t.Save(out.path());
    EXPECT_TRUE(QFileInfo(out.path() + "/Root").isDir());
    EXPECT_TRUE(FilesUnder(out.path()).isEmpty());
    EXPECT_EQ(totals.Recovered, 0u);
    EXPECT_TRUE(totals.TopFolderMade);
}

TEST(SavingWalk, ANameHeldByAFileIsNotEntered)
{
    QTemporaryDir dir, out;
    CarvedTree t(dir.path());
    const int64_t jpeg = t.TypeFolder(kGroupPhoto, "JPEG");
    t.File(jpeg, "a.jpg", 10, 100);
    t.File(jpeg, "b.jpg", 20, 100);
    t.File(t.TypeFolder(kGroupAudio, "MP3"), "c.mp3", 30, 100);
    QDir().mkpath(out.path() + "/Root");
    QFile block(out.path() + "/Root/Photos");
    ASSERT_TRUE(block.open(QIODevice::WriteOnly));
    block.write("mine");
    block.close();
    QStringList log;
    const SavingTotals totals = t.Save(out.path(), 1, nullptr, &log);
    // The failures count the files that could not be reached, a.jpg and b.jpg, not the one folder
    // that stood in the way. The audio branch is still saved.
    EXPECT_EQ(totals.Failed, 2u);
    EXPECT_EQ(totals.Recovered, 1u);
    EXPECT_EQ(ReadAll(out.path() + "/Root/Photos"), QByteArray("mine"));
    EXPECT_EQ(FilesUnder(out.path()), (QStringList{"Root/Audio/MP3/c.mp3", "Root/Photos"}));
    EXPECT_TRUE(log.join('\n').contains("The folder Photos could not be made")) << log.join('\n').toStdString();
    // A link in its place is not followed either.
    QTemporaryDir out2, elsewhere;
    QDir().mkpath(out2.path() + "/Root");
    // Following this link would write outside the destination, so the target folder must stay
    // empty.
    QFile::link(elsewhere.path(), out2.path() + "/Root/Photos");
    EXPECT_EQ(t.Save(out2.path()).Failed, 2u);
    EXPECT_TRUE(FilesUnder(elsewhere.path()).isEmpty());
}

TEST(SavingWalk, ADeepFolderChainIsBounded)
{
    QTemporaryDir out;
    FoundItemStore store;
    store.CreateRootItem(kReaderFat);
    // Ids run from 100 to 100099, each folder the parent of the next, and the first hangs under id
    // 1, the root that FsByte 2 starts from. The one file sits in the last folder.
    const int depth = 100000;
    for (int i = 0; i < depth; ++i) {
        FoundFileInfo f;
        f.Id = 100 + i;
        f.ParentId = i == 0 ? 1 : 100 + i - 1;
        f.Attributes = kAttrFolder;
        store.AddFoundItem(f, QStringLiteral("d"), kReaderFat, 1);
    }
    FoundFileInfo file;
    file.Id = 100 + depth;
    file.ParentId = 100 + depth - 1;
    file.Attributes = kAttrFile;
    file.Size = 10;
    store.AddFoundItem(file, QStringLiteral("deep.jpg"), kReaderFat, 1);
    store.ForEachChildEntry([](FoundFileInfo* f) { f->NormalListCheck = kChecked; });
    SavingSource source;
    source.FsByte = 2;  // no reader: nothing is read, the walk alone is tried
    SavingWalk walk(store, source, 1);
    QStringList log;
    walk.Log = [&](const QString&, const QString& e, const QString&) { log << e; };
    const int fd = OpenOrMakeFolder(out.path());
    const SavingTotals t = walk.Run(fd);
    ::close(fd);
    EXPECT_EQ(t.Failed, 1u);
    EXPECT_TRUE(log.join('\n').contains("1 file(s) in it are not recovered")) << log.join('\n').toStdString();
    // Counted folder by folder: the chain is longer than any path.
    size_t made = 0;
    int at = ::open(QFile::encodeName(out.path() + "/Root").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Goes down one folder at a time with a single descriptor open, and ends when openat finds no
    // further "d".
    while (at >= 0) {
        const int next = ::openat(at, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(at);
        at = next;
        made += next >= 0 ? 1 : 0;
    }
    // Root takes one level of the bound, so one fewer "d" folder is made below it.
    EXPECT_EQ(made, SavingWalk::kMaxDepth - 1);
    // rm walks relative to each folder; the chain is too deep for QDir.
    EXPECT_EQ(Exec("rm", {"-rf", out.path()}).Status, 0);
}

TEST(SavingWalk, StopEndsWithinAChunk)
{
    QTemporaryDir dir, out;
    // The save must still be running when the stop comes 30 ms in; the source is mostly a hole, so
    // its size costs little disk.
    const qint64 size = qint64(300) << 20;
    CarvedTree t(dir.path(), size + (1 << 20));
    t.File(t.TypeFolder(kGroupVideo, "MOV"), "big.mov", 0, uint64_t(size));
    StopToken stop;
    std::atomic<qint64> requestedAt{0};
    QElapsedTimer clock;
    clock.start();
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // Taken before the request, so the measured time covers the whole answer to it.
        requestedAt = clock.nsecsElapsed();
        stop.Request();
    });
    const SavingTotals totals = t.Save(out.path(), 1, &stop);
    // Read before the join, so waiting for the helper thread is not counted.
    const qint64 endedAt = clock.nsecsElapsed();
    stopper.join();
    EXPECT_TRUE(totals.Stopped);
    EXPECT_EQ(totals.Recovered, 0u);
    EXPECT_EQ(totals.Failed, 0u);  // a stopped file is not a failure
    EXPECT_LT((endedAt - requestedAt) / 1000000, 500);
    // The cut file is not left looking recovered.
    EXPECT_FALSE(QFile::exists(out.path() + "/Root/Video/MOV/big.mov"));
}

TEST(SavingWalk, AFullDestinationKeepsWhatFitted)
{
    if (!IsRoot()) GTEST_SKIP() << "needs root to mount a small tmpfs";
    QTemporaryDir dir, out;
    // 96 KiB is 98304 bytes: one file of 60000 fits, two need 120000 and do not.
    ASSERT_EQ(Exec("mount", {"-t", "tmpfs", "-o", "size=96k", "tmpfs", out.path()}).Status, 0);
    CarvedTree t(dir.path());
    const int64_t jpeg = t.TypeFolder(kGroupPhoto, "JPEG");
    t.File(jpeg, "a.jpg", 0, 60000);
    t.File(jpeg, "b.jpg", 200, 60000);
    // Each file covers 118 sectors, so starts at 0, 200 and 400 do not overlap and their contents
    // differ.
    t.File(jpeg, "c.jpg", 400, 60000);
    QStringList log;
    const SavingTotals totals = t.Save(out.path(), 1, nullptr, &log);
    EXPECT_EQ(totals.Recovered, 1u);
    EXPECT_EQ(totals.Failed, 2u);
    const QStringList files = FilesUnder(out.path());
    // One file on disk means the partial copies of the two failed ones were removed.
    ASSERT_EQ(files.size(), 1);
    // Which file is saved first is not assumed; the sector is looked up from the name that was
    // found.
    const uint64_t sector = files[0].endsWith("a.jpg") ? 0 : files[0].endsWith("b.jpg") ? 200 : 400;
    EXPECT_EQ(ReadAll(out.path() + "/" + files[0]), t.Bytes(sector, 60000));
    EXPECT_EQ(log.filter("is not/partially recovered.").size(), 2) << log.join('\n').toStdString();
    Exec("umount", {out.path()});
}

// ---- kvscan --extract through the walk on volumes made by real tools ----

namespace {

QByteArray Sha(const QString& path) { return QCryptographicHash::hash(ReadAll(path), QCryptographicHash::Sha256); }

}  // namespace

class KvscanRestore : public ::testing::TestWithParam<const char*> {};

TEST_P(KvscanRestore, EveryFileAtItsNameFolderAndDate)
{
    const QString kind = QString::fromLatin1(GetParam());
    if ((kind == "exfat" || kind == "ntfs") && !IsRoot()) GTEST_SKIP() << "the image is made on a mounted loop device";
    QTemporaryDir dir;
    // The script and kvscan both run in UTC because FAT stores local time without a zone;
    // different zones would shift the dates by hours.
    const ProcessResult made = RunInUtc("bash", {SavingFixtures() + "/save/make_restore_images.sh", dir.path(), kind});
    ASSERT_EQ(made.Status, 0) << made.Err.toStdString();
    const QString out = dir.path() + "/out";
    const ProcessResult r = RunInUtc(KV_KVSCAN, {"scan", "--extract", out, dir.path() + "/" + kind + ".img"});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    const QString written = dir.path() + "/files-" + kind;
    // The loop goes over the originals, so a file missing from the output fails; the wiped ones
    // lie in another folder and are checked below.
    QDirIterator it(written + "/DCIM/100TEST", QDir::Files);
    int checked = 0;
    while (it.hasNext()) {
        const QFileInfo want(it.next());
        const QFileInfo got(out + "/DCIM/100TEST/" + want.fileName());
        ASSERT_TRUE(got.exists()) << want.fileName().toStdString() << "\n" << r.Err.toStdString();
        EXPECT_EQ(Sha(got.filePath()), Sha(want.filePath())) << want.fileName().toStdString();
        // FAT keeps two-second stamps; the others keep finer ones.
        EXPECT_LE(std::abs(got.lastModified().toSecsSinceEpoch() - want.lastModified().toSecsSinceEpoch()), 2)
            << want.fileName().toStdString();
        EXPECT_TRUE(r.Out.contains(("\tDCIM/100TEST/" + want.fileName() + "\n").toUtf8())) << "saved as";
        ++checked;
    }
    // Without this count an empty folder of originals would pass, as the loop would check nothing.
    EXPECT_EQ(checked, 12);
    // The wiped ones come back through carving, byte for byte.
    QSet<QByteArray> saved;
    // Carved files are looked for by content, since the test does not rely on the names or folders
    // they are saved under.
    for (const QString& f : FilesUnder(out)) saved.insert(Sha(out + "/" + f));
    for (const char* w : {"WIPE1.JPG", "WIPE2.JPG"}) EXPECT_TRUE(saved.contains(Sha(written + "/wiped/" + w))) << w;
}

INSTANTIATE_TEST_SUITE_P(Volumes, KvscanRestore, ::testing::Values("fat16", "fat32", "exfat", "ntfs"));

// A photo 300 folders down is saved at its path, and so is one the walk
// meets after climbing back up the chain.
TEST(KvscanDeep, AFileThreeHundredFoldersDownIsSavedAtItsPath)
{
    QTemporaryDir dir;
    const QString image = dir.path() + "/deep.img", out = dir.path() + "/out";
    const ProcessResult made = Exec("bash", {SavingFixtures() + "/save/make_deep_fat.sh", image});
    ASSERT_EQ(made.Status, 0) << made.Err.toStdString();
    const ProcessResult r = Exec(KV_KVSCAN, {"scan", "--extract", out, image});
    EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains("kvscan: 2 file(s) written, 0 failed")) << r.Err.toStdString();
    QString deep;
    for (int i = 0; i < 300; ++i) deep += "d/";
    deep += "deep.jpg";
    // The literal is split because a hex escape takes every hex digit that follows: joined, "\xE0"
    // would swallow the "dee" of "deep". The same goes for the "af" of "after" below.
    EXPECT_EQ(ReadAll(out + "/" + deep), QByteArray("\xFF\xD8\xFF\xE0"
                                                    "deep photo"));
    // This branches off after nine folders, so the walk has to return to the right level of the
    // chain to place it.
    const QString after = "d/d/d/d/d/d/d/d/d/e/after.jpg";
    EXPECT_EQ(ReadAll(out + "/" + after), QByteArray("\xFF\xD8\xFF\xE0"
                                                     "after photo"));
    // Listed at its whole path, and saved there.
    EXPECT_TRUE(r.Out.contains(("\t" + deep + "\t").toUtf8())) << "path";
    EXPECT_TRUE(r.Out.contains(("\t" + deep + "\n").toUtf8())) << "saved as";
}
