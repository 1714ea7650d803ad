#include "session/ScanSession.h"
#include "fs/fat/CDosPartition.h"
#include "fs/fat/exfat/CexFAT.h"
#include "fs/ntfs/NTFileSys.h"
#include "tests/store/StoreTestUtil.h"

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A card image whose sector 3 starts with tag; the rest is zero.
QString CardImage(const QTemporaryDir& dir, const QString& name, char tag)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return QString();
    QByteArray data(512 * 8, '\0');
    data[512 * 3] = tag;
    f.write(data);
    return path;
}

DriveRecord CardRecord(const QString& name, const QString& path)
{
    DriveRecord r;
    r.Kind = kKindVolume;
    r.IsLogicalVolume = 1;
    r.SetName(name);
    r.SetDevicePath(path);
    r.SectorSize = 512;
    return r;
}

}  // namespace

// A scanner thread's check of a deleted photo reads the scan's own source,
// whatever another session holds meanwhile.
TEST(ScanSession, EmbeddedCheckReadsTheScanSourceNotAnotherSessions)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString scanned = CardImage(dir, QStringLiteral("scanned.img"), 'S');
    const QString other = CardImage(dir, QStringLiteral("other.img"), 'O');
    ASSERT_FALSE(scanned.isEmpty());
    ASSERT_FALSE(other.isEmpty());

    enum Elsewhere { None, Other, Same };
    struct Case {
        const char* What;
        bool SessionSource;
        Elsewhere Gui;  // the source of a second session
        char Read;      // first byte the check saw; 0: no check
        const char* Root;
    } cases[] = {
        {"another session holds another card", true, Other, 'S', "CARD"},
        {"no other session", true, None, 'S', "CARD"},
        {"another session holds the scan's card", true, Same, 'S', "CARD"},
        {"a session without a source", false, Same, 0, "Root"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ScanSession session;
        if (c.SessionSource) session.SetSource(CardRecord(QStringLiteral("CARD"), scanned));
        ScanSession elsewhere;
        if (c.Gui != None) elsewhere.SetSource(CardRecord(QStringLiteral("OTHER"), c.Gui == Other ? other : scanned));

        char seen = 0;
        QString seenPath;
        StoreHooks hooks;
        hooks.FirstSectorOfFile = [](const FoundFileInfo& r, int, uint64_t& sector) {
            sector = r.Start;
            return true;
        };
        hooks.MatchHeaderAndParse = [&](const uint8_t* data, uint32_t, const SourceHandle&, const QString& path,
                                        uint64_t, FoundFileInfo& scratch) {
            seen = char(data[0]);
            seenPath = path;
            scratch.EmbeddedImageOffset[0] = 0x200;
            return true;
        };
        FoundItemStore& store = session.Store();
        store.SetHooks(hooks);
        FoundFileInfo photo = FileRecord(200, 1, 9000, true);
        photo.Start = 3;
        RunAsReader([&] {
            store.CreateRootItem(kReaderFat);
            store.AddFoundItem(photo, QStringLiteral("IMG_1.CR2"), kReaderFat, 1);
        });

        EXPECT_EQ(seen, c.Read);
        if (c.Read) {
            EXPECT_EQ(seenPath, scanned);
        }
        EXPECT_EQ(photo.EmbeddedImageOffset[0], c.Read ? 0x200u : 0u);
        ASSERT_NE(store.RootItem(), nullptr);
        EXPECT_EQ(store.RootItem()->Name, QString::fromLatin1(c.Root));
    }
}

// The session keeps its own copy of the source: the drive list may free or
// rebuild the record it came from while the scan runs.
TEST(ScanSession, SourceIsACopyAndTheContextPointsIntoTheSession)
{
    ScanSession session;
    auto listed = std::make_unique<DriveRecord>(CardRecord(QStringLiteral("CARD"), QStringLiteral("/dev/sdz1")));
    listed->SectorSize = 4096;
    listed->Next = listed.get();  // a list link the copy must not keep
    session.SetSource(*listed);
    listed.reset();

    EXPECT_TRUE(session.HasSource());
    EXPECT_EQ(session.Drive().GetDevicePath(), QStringLiteral("/dev/sdz1"));
    EXPECT_EQ(session.Drive().Next, nullptr);
    EXPECT_EQ(session.SectorSize(), 4096u);
    EXPECT_EQ(session.Store().SectorSize(), 4096u);

    const ScanContext c = session.Context(nullptr);
    EXPECT_EQ(c.Stop, &session.Stop());
    EXPECT_EQ(c.Totals, &session.Totals());
    EXPECT_EQ(c.Store, &session.Store());
    EXPECT_EQ(c.SectorSize, 4096u);

    session.ClearSource();
    EXPECT_FALSE(session.HasSource());
    EXPECT_EQ(session.SectorSize(), 512u);
}

// Stopping the session reaches a thread that polls only the session's token,
// and a new scan starts with the request and the totals cleared.
TEST(ScanSession, StopReachesItsThreadsAndANewScanStartsClean)
{
    ScanSession session;
    std::unique_ptr<QThread> worker(QThread::create([&session] {
        while (!session.Stop().Requested()) {
            session.Totals().FoundFiles++;
            QThread::msleep(1);
        }
    }));
    session.AddThread(worker.get());
    session.AddThread(worker.get());  // once only
    ASSERT_EQ(session.Threads().size(), 1u);
    worker->start();
    while (session.Totals().FoundFiles.load() == 0) QThread::msleep(1);

    session.StopAndWait();
    EXPECT_TRUE(worker->isFinished());

    session.Totals().FoundBytes = 7;
    session.Totals().LostEntrySearch = true;
    session.ResetForNewScan();
    EXPECT_FALSE(session.Stop().Requested());
    EXPECT_EQ(session.Totals().FoundFiles.load(), 0u);
    EXPECT_EQ(session.Totals().FoundBytes.load(), 0u);
    EXPECT_FALSE(session.Totals().LostEntrySearch.load());
}

// Each session owns its readers: they file into its store, no two sessions
// share one, and they go (once) with the session.
TEST(ScanSession, OwnsReadersThatFileIntoItsStoreAndGoWithIt)
{
    QPointer<CDosPartition> fat;
    QPointer<CexFAT> exFat;
    QPointer<NTFileSys> ntfs;
    {
        ScanSession first;
        ScanSession second;
        const ScanReaders& r = first.Readers();
        ASSERT_TRUE(r.Fat && r.ExFat && r.Ntfs);
        EXPECT_EQ(r.Fat->Store, &first.Store());
        EXPECT_EQ(r.ExFat->Store, &first.Store());
        EXPECT_EQ(r.Ntfs->Store, &first.Store());
        EXPECT_NE(second.Readers().Fat, r.Fat);
        EXPECT_NE(second.Readers().ExFat, r.ExFat);
        EXPECT_NE(second.Readers().Ntfs, r.Ntfs);
        EXPECT_EQ(second.Readers().Fat->Store, &second.Store());
        fat = r.Fat;
        exFat = r.ExFat;
        ntfs = r.Ntfs;
    }
    EXPECT_TRUE(fat.isNull());
    EXPECT_TRUE(exFat.isNull());
    EXPECT_TRUE(ntfs.isNull());
}
