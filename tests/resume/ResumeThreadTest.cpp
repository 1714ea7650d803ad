// The resume thread reading hand-made scan files into a store: the root of
// each reader, the carving tree with its counts, the end signals in order,
// and a stop.
#include "resume/QResumeRecoveryThread.h"
#include "resume/ScanInformationFile.h"
#include "store/FoundItemStore.h"
#include "store/ReservedIds.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>

namespace {

// Builds small scan files byte by byte and runs the resume thread on them, with no window and no
// event loop. Items given as short rows are written after a head, a drive record and, for FAT and
// exFAT, an empty block. RunResume then starts the thread, waits for it and returns the names of
// its signals in the order they came. The tests check that order together with the tree and the
// counts left in the store, for full runs, for a file that cannot be opened and for a run that is
// stopped.
struct Item {
    int64_t Id, ParentId;
    uint8_t Attributes;
    const char* Name;
    uint8_t Group = 0;
};

// A file whose source is the file itself (an image of kind 5, present while it exists).
QString MakeFile(const QTemporaryDir& d, uint8_t fs, const std::vector<Item>& items)
{
    // The name is fixed, so a second call with the same directory replaces the first file.
    const QString path = d.filePath(QStringLiteral("scan.kvs"));
    DriveRecord r{};
    r.Kind = kKindImageFixed;
    r.FileSystemType = fs;
    r.SectorSize = 512;
    r.SectorCount = 64;
    r.SetDevicePath(path);
    // The Serialize calls for head and record write into memory they are given, so both buffers
    // have their full size beforehand.
    std::vector<uint8_t> f(scaninfo::kHeadSize);
    scaninfo::SerializeHead(QDateTime::currentDateTime(), f.data());
    std::vector<uint8_t> rec(DriveRecord::kSize);
    SerializeDriveRecord(r, rec.data());
    f.insert(f.end(), rec.begin(), rec.end());
    // Only these two kinds get a block here. In a carving file (kFsOther) the item count follows
    // the drive record directly.
    if (fs == kFsFat) scaninfo::SerializeFatBlock(scaninfo::FatBlock(), r, f);
    if (fs == kFsExFat) scaninfo::SerializeExFatBlock(scaninfo::ExFatBlock(), r, f);
    // The count takes 4 bytes, lowest first: 23 items are written as 17 00 00 00.
    for (int i = 0; i < 4; ++i) f.push_back(uint8_t(items.size() >> (8 * i)));
    for (const Item& it : items) {
        FoundFileInfo x;
        x.Id = it.Id;
        x.ParentId = it.ParentId;
        x.Attributes = it.Attributes;
        x.Group = it.Group;
        x.Size = 100;
        x.Name = QString::fromLatin1(it.Name);
        // Items have one form for file systems and another for carving, so the choice must come
        // from the same record that was written above.
        scaninfo::SerializeItem(x, scaninfo::IsFileSystemMode(r), f);
    }
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // when its path is returned.
    std::ofstream(path.toStdString(), std::ios::binary)
        .write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
    return path;
}

// Use a thread object for one call only: the connections stay on it and refer to the local list,
// which is gone after the return.
QStringList RunResume(QResumeRecoveryThread& t, const QString& path)
{
    QStringList order;
    // Each slot keeps its own copy of the name pointer and a reference to the list. The direct
    // connections run it inside the emitting call; queued ones would wait for an event loop that
    // does not run here.
    auto note = [&](const char* s) { return [&order, s] { order << QString::fromLatin1(s); }; };
    QObject::connect(&t, &QResumeRecoveryThread::ResumeRecoveryInitialSettings, &t, note("initial"),
                     Qt::DirectConnection);
    QObject::connect(&t, &QResumeRecoveryThread::AbortProcess, &t, note("abort"), Qt::DirectConnection);
    QObject::connect(&t, &QResumeRecoveryThread::OnRawRecoveryWidgetHide, &t, note("hide"), Qt::DirectConnection);
    QObject::connect(&t, &QResumeRecoveryThread::ShowRootDirChild, &t, note("root"), Qt::DirectConnection);
    QObject::connect(&t, &QResumeRecoveryThread::CheckIfNoDataFound, &t, note("nothing"), Qt::DirectConnection);
    QObject::connect(&t, &QResumeRecoveryThread::CompleteProcess, &t, note("complete"), Qt::DirectConnection);
    // An error is noted by its text, so the expected lists show both the message and its place
    // among the signals.
    QObject::connect(
        &t, &QResumeRecoveryThread::ErrorInFile, &t, [&](const QString& e) { order << e; }, Qt::DirectConnection);
    t.Start(path);
    // Only after the wait is the list read, when the thread can no longer append to it.
    t.wait();
    return order;
}

}  // namespace

TEST(ResumeThread, RootsOfEachReaderAndTheEndSignals)
{
    struct Case {
        uint8_t Fs;
        int64_t RootId, RootParent;
    } cases[] = {{kFsFat, kFatRootId, kFatRootParentId}, {kFsExFat, kExFatRootId, kExFatRootParentId}};
    for (const Case& c : cases) {
        QTemporaryDir d;
        const QString path = MakeFile(d, c.Fs,
                                      {{77, 77, kAttrFolder, "first record"},
                                       {9, c.RootId, kAttrFolder, "DCIM"},
                                       {10, 9, kAttrFile, "a.jpg"},
                                       {11, 9, 0, "no-archive-bit.jpg"}});
        FoundItemStore store;
        QResumeRecoveryThread t;
        t.SetStore(&store);
        // The error text would stand in this list too, so equality also shows that no error was
        // reported.
        EXPECT_EQ(RunResume(t, path), (QStringList{"initial", "hide", "root", "nothing", "complete"})) << int(c.Fs);
        ASSERT_NE(store.RootItem(), nullptr);
        // The root's ids come from the reader's constants: the file's first record carries 77 for
        // both.
        EXPECT_EQ(store.RootItem()->Id, c.RootId);
        EXPECT_EQ(store.RootItem()->ParentId, c.RootParent);
        EXPECT_EQ(store.Item(77), nullptr);  // the first record's place is the root's
        EXPECT_EQ(store.Children(9).size(), 2);
        EXPECT_TRUE(t.ReadToEnd());
        // Item 11 has no attribute bit set and still counts as a file. The 2 folders are the first
        // record and DCIM.
        EXPECT_EQ(t.Totals().FoundFiles, 2u);
        EXPECT_EQ(t.Totals().FoundFolders, 2u);
    }
}

TEST(ResumeThread, CarvingTreeComesBackWithItsCounts)
{
    QTemporaryDir d;
    // A folder id from the carved range, used for the type folder between Photos and the files.
    const int64_t jpeg = kCarvedIdFirst + 1;
    const QString path = MakeFile(d, kFsOther,
                                  {{kCarvingRootId, 0, kAttrFolder, "Root"},
                                   {PhotosFolderId, kCarvingRootId, kAttrFolder, "Photos", 1},
                                   {jpeg, PhotosFolderId, kAttrFolder, "JPEG", 1},
                                   {kCarvedFileIdBase + 5, jpeg, kAttrFile, "5.JPEG", 1},
                                   {kCarvedFileIdBase + 9, jpeg, kAttrFile, "9.JPEG", 1}});
    FoundItemStore store;
    QResumeRecoveryThread t;
    t.SetStore(&store);
    EXPECT_EQ(RunResume(t, path), (QStringList{"initial", "hide", "root", "nothing", "complete"}));
    ASSERT_NE(store.RootItem(), nullptr);
    EXPECT_EQ(store.RootItem()->Id, kCarvingRootId);
    EXPECT_EQ(store.Children(jpeg).size(), 2);
    ASSERT_NE(store.Item(kCarvedFileIdBase + 9), nullptr);
    // Stays false both when the folder has no count and when the count is not 2.
    bool counted = false;
    for (const FolderCount& fc : store.FolderCounts())
        if (fc.FolderId == jpeg) counted = fc.Count == 2;
    EXPECT_TRUE(counted);
}

TEST(ResumeThread, ErrorsAndAStopStillEndTheRun)
{
    QTemporaryDir d;
    FoundItemStore store;
    {
        QResumeRecoveryThread t;
        t.SetStore(&store);
        // A file that does not open gives its message in place of "initial", and the rest of the
        // end still follows.
        EXPECT_EQ(
            RunResume(t, d.filePath(QStringLiteral("missing"))),
            (QStringList{"Unable to open file containing scan information", "hide", "root", "nothing", "complete"}));
    }
    {
        QResumeRecoveryThread t;
        t.SetStore(&store);
        // Asked for before the start, the stop still holds: the run gives no "initial" and ends
        // with "abort" and "root" alone.
        t.RequestStop();
        EXPECT_EQ(RunResume(t, MakeFile(d, kFsFat, {{1, 0, kAttrFolder, "r"}})), (QStringList{"abort", "root"}));
        // The run clears the request, so the thread does not report an old stop afterwards.
        EXPECT_FALSE(t.StopRequested());
    }
}

// A stop asked for while a carving tree is filed ends the filing there, as
// it does for a file system's records.
TEST(ResumeThread, StopEndsTheCarvingFiling)
{
    QTemporaryDir d;
    const int64_t jpeg = kCarvedIdFirst + 1;
    std::vector<Item> items = {{kCarvingRootId, 0, kAttrFolder, "Root"},
                               {PhotosFolderId, kCarvingRootId, kAttrFolder, "Photos", 1},
                               {jpeg, PhotosFolderId, kAttrFolder, "JPEG", 1}};
    // Enough files that a stop at the first report leaves some of them unfiled.
    for (int64_t k = 0; k < 20; ++k) items.push_back({kCarvedFileIdBase + k, jpeg, kAttrFile, "N.JPEG", 1});
    const QString path = MakeFile(d, kFsOther, items);
    FoundItemStore store;
    QResumeRecoveryThread t;
    t.SetStore(&store);
    // The first progress report comes with the first item filed.
    QObject::connect(
        &t, &QResumeRecoveryThread::ResumeProgress, &t, [&t] { t.RequestStop(); }, Qt::DirectConnection);
    // The slot runs inside the thread's own emission, so the stop is set before the filing goes
    // on. "hide", "nothing" and "complete" do not come after a stop.
    EXPECT_EQ(RunResume(t, path), (QStringList{"initial", "abort", "root"}));
    // How many items are filed before the stop is noticed is left open; only the full 20 would be
    // wrong.
    EXPECT_LT(store.Children(jpeg).size(), 20);
    EXPECT_FALSE(t.ReadToEnd());
}
