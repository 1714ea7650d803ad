// The imaging run on sources of known bytes: chunking, progress and texts,
// unreadable sectors, stop, failures, the trailer and the drive list.
#include "ImagingTestSupport.h"
#include "tests/TestProcess.h"

#include "devices/DriveList.h"
#include "platform/SourceHandle.h"
#include "devices/DriveLoading.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <set>
#include <unistd.h>

using namespace imagetest;

namespace {

// Fails every read that touches a bad sector as a whole, as a direct read of
// a block device does: no good bytes before the bad sector are returned.
class AllOrNothingSource final : public Source {
public:
    // The bad sector numbers count in units of the given size in bytes, which need not be 512.
    AllOrNothingSource(std::shared_ptr<Source> inner, std::set<uint64_t> bad, uint32_t unit)
        : inner_(std::move(inner)), bad_(std::move(bad)), unit_(unit)
    {}
    // Returns -1 with a zeroed buffer when the range touches a bad sector, and otherwise passes
    // the read through unchanged.
    int64_t ReadAt(uint64_t off, void* buf, size_t len) override
    {
        // The first bad sector at or after the start decides: the read fails if it is not past the
        // sector of the last byte. With 512-byte units and sector 100 bad, 1,024 bytes at 50,688
        // span sectors 99 to 100 and fail, while 512 bytes there end in sector 99 and succeed.
        // Testing len first keeps off + len - 1 from wrapping on an empty read at 0.
        auto it = bad_.lower_bound(off / unit_);
        if (len && it != bad_.end() && *it <= (off + len - 1) / unit_) {
            std::memset(buf, 0, len);
            return -1;
        }
        return inner_->ReadAt(off, buf, len);
    }
    uint64_t Size() const override { return inner_->Size(); }

private:
    std::shared_ptr<Source> inner_;
    std::set<uint64_t> bad_;
    uint32_t unit_;
};

// Returns only half of any read longer than eight sectors, with no error:
// every byte is readable, yet a large read comes back short.
class HalfReadSource final : public Source {
public:
    explicit HalfReadSource(std::shared_ptr<Source> inner) : inner_(std::move(inner)) {}
    // Reads everything first, then cuts the result, so errors of the inner source pass through as
    // they are.
    int64_t ReadAt(uint64_t off, void* buf, size_t len) override
    {
        int64_t n = inner_->ReadAt(off, buf, len);
        // A read of 8,192 bytes reports 4,096 and clears the rest, while one of 4,096 bytes or
        // less comes back whole. A caller that took the full buffer for data would write zeros
        // where the pattern belongs.
        if (len > 8 * 512 && n > 0) {
            n = n / 2;
            std::memset(static_cast<uint8_t*>(buf) + n, 0, len - size_t(n));
        }
        return n;
    }
    uint64_t Size() const override { return inner_->Size(); }

private:
    std::shared_ptr<Source> inner_;
};

// The drive list is shared by the whole process, so it is emptied before and after each test;
// otherwise records left by one test would spoil the counts of the next. Output files go to a
// temporary folder of the test's own.
class ImagingRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        FreeDriveList();
    }
    void TearDown() override { FreeDriveList(); }
    QString Out(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    // Counts the records whose name is the given path, which is the name an image's record gets.
    // One means added and not doubled, zero means that the run left the list alone.
    static int RecordsNamed(const QString& path)
    {
        int n = 0;
        for (DriveRecord* r = CurrentDrives()->Head(); r; r = r->Next)
            if (r->GetName() == path) ++n;
        return n;
    }
    QTemporaryDir dir_;
};

}  // namespace

TEST_F(ImagingRun, ChunksProgressAndTexts)
{
    // The chunk is the sector count divided by 6695, rounded up, so there are at most 6695 chunks.
    // 6,695 sectors give chunks of 1; one sector more gives chunks of 2. 13,391 sectors give
    // chunks of 3: 4,463 full ones cover 13,389 and the last holds 2.
    struct Case {
        uint64_t First, Count, Chunk, LastChunk;
    } cases[] = {
        {0, 6695, 1, 1},
        {2048, 6696, 2, 2},
        {100, 6697, 2, 1},
        {0, 13391, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Count);
        QCreateImageThread t;
        ServeSource(t, std::make_shared<PatternSource>(uint64_t(1) << 30));
        Recorder rec(t);
        const QString out = Out("chunks.dmg");
        // Without the replace argument a run refuses an existing file, so the output of the case
        // before has to go.
        QFile::remove(out);
        const uint64_t end = c.First + c.Count;
        RunImage(t, DiskRecord(QStringLiteral("/dev/pattern")), out, c.First, end);

        // Rounded up, so a partly filled last chunk counts: 6,697 sectors in chunks of 2 make
        // 3,349.
        const uint64_t chunks = (c.Count + c.Chunk - 1) / c.Chunk;
        ASSERT_EQ(uint64_t(rec.SectorTexts.size()), chunks);
        EXPECT_EQ(rec.SectorTexts.front(), QStringLiteral("Reading Sector  %1 of  %2").arg(c.First).arg(end));
        EXPECT_EQ(rec.SectorTexts[1], QStringLiteral("Reading Sector  %1 of  %2").arg(c.First + c.Chunk).arg(end));
        // The last chunk shows where it ends, with two blanks before "of".
        EXPECT_EQ(rec.SectorTexts.back(), QStringLiteral("Reading Sector  %1  of  %2").arg(end).arg(end));
        // The megabyte text tells where the last chunk starts, not where it ends. 2,048 sectors of
        // 512 bytes are one megabyte, rounded down: in the last case 13,389 and 13,391 both give
        // 6.
        const uint64_t lastStart = end - c.LastChunk;
        EXPECT_EQ(rec.MegabyteTexts.back(),
                  QStringLiteral("Processed %1 MB of %2MB").arg(lastStart / 2048).arg(end / 2048));
        EXPECT_TRUE(rec.Has(QStringLiteral("label Test Disk %1 %2 0").arg(c.First).arg(end)));

        // A leading 0, one counter for each chunk from 1 up, and a closing 6694. The case with
        // 3,349 chunks thus has 3,351 values, with 3349 next to last.
        ASSERT_EQ(rec.Progress.size(), chunks + 2);
        EXPECT_EQ(rec.Progress.front(), 0u);
        EXPECT_EQ(rec.Progress[chunks], chunks);
        EXPECT_EQ(rec.Progress.back(), 6694u);
        EXPECT_LE(chunks, 6695u);
        EXPECT_TRUE(rec.Bad.empty());

        const QByteArray img = FileBytes(out);
        // The trailer adds 516 bytes after the last sector.
        ASSERT_EQ(uint64_t(img.size()), c.Count * 512 + 516);
        // The expected bytes begin at the range's first sector, so an image that started at sector
        // 0 of the source would fail for the cases with an offset.
        EXPECT_TRUE(img.left(qsizetype(c.Count * 512)) == Pattern(c.First * 512, c.Count * 512));
        auto tr = TrailerOf(img);
        ASSERT_TRUE(tr);
        EXPECT_EQ(tr->SectorCount, c.Count);
        EXPECT_EQ(t.LastOutcome(), QCreateImageThread::Outcome::Completed);
        EXPECT_TRUE(rec.Has(QStringLiteral("success")));
        FreeDriveList();
    }
}

// Equal start and end are a valid range: the run completes and the file holds just the 516 trailer
// bytes.
TEST_F(ImagingRun, EmptyRangeWritesOnlyTheTrailer)
{
    QCreateImageThread t;
    ServeSource(t, std::make_shared<PatternSource>(1 << 20));
    Recorder rec(t);
    const QString out = Out("empty.dmg");
    RunImage(t, DiskRecord(QStringLiteral("/dev/pattern")), out, 500, 500);
    const QByteArray img = FileBytes(out);
    ASSERT_EQ(img.size(), 516);
    auto tr = TrailerOf(img);
    ASSERT_TRUE(tr);
    EXPECT_EQ(tr->SectorCount, 0u);
    // With no chunks, just the opening and closing values remain.
    EXPECT_EQ(rec.Progress, (std::vector<ulong>{0, 6694}));
    // The run completes, yet an image without sectors does not join the drive list.
    EXPECT_EQ(CurrentDrives()->Head(), nullptr);
    EXPECT_EQ(t.LastOutcome(), QCreateImageThread::Outcome::Completed);
}

TEST_F(ImagingRun, UnreadableSectorsBecomeZerosAndOnlyTheirChunksAreBad)
{
    // Bad sectors at the range's first and last sector, inside chunks, and
    // on chunk edges; sources that give the good bytes before a bad sector
    // and ones that fail the whole read; small chunks read many at once, and
    // chunks larger than one read.
    const std::set<uint64_t> bad = {0, 100, 1500, 1501, 4095, 9999};
    // A MaxRead of 0 leaves the thread's own limit in place. 10,000 sectors make chunks of 2, or
    // 1,024 bytes, so one read can hold many. 66,950 sectors make chunks of 10, or 5,120 bytes,
    // which a limit of 4,096 forces into more than one read.
    struct Case {
        const char* Name;
        bool WholeReadFails;
        size_t MaxRead;
        uint64_t Count;
    } cases[] = {
        {"prefix, grouped chunks", false, 0, 10000},
        {"whole read fails, grouped chunks", true, 0, 10000},
        {"prefix, chunk in pieces", false, 4096, 6695 * 10},
        {"whole read fails, chunk in pieces", true, 4096, 6695 * 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto pattern = std::make_shared<PatternSource>(uint64_t(1) << 30);
        std::shared_ptr<Source> src;
        if (c.WholeReadFails) src = std::make_shared<AllOrNothingSource>(pattern, bad, 512);
        else src = std::make_shared<FaultySource>(pattern, bad);
        QCreateImageThread t;
        ServeSource(t, src);
        if (c.MaxRead) t.SetMaxReadBytes(c.MaxRead);
        Recorder rec(t);
        const QString out = Out("bad.dmg");
        QFile::remove(out);
        RunImage(t, DiskRecord(QStringLiteral("/dev/pattern")), out, 0, c.Count);

        // The expected image is the plain pattern with precisely the bad sectors zeroed, so a good
        // neighbour lost to a failed read shows up as a difference.
        QByteArray want = Pattern(0, c.Count * 512);
        for (uint64_t s : bad) want.replace(qsizetype(s * 512), 512, QByteArray(512, '\0'));
        const QByteArray img = FileBytes(out);
        ASSERT_EQ(uint64_t(img.size()), c.Count * 512 + 516);
        EXPECT_TRUE(img.left(qsizetype(c.Count * 512)) == want);

        // Each bad sector is reported once and in ascending order, even where a failed read had to
        // be tried again in smaller parts.
        EXPECT_EQ(rec.Unreadable, std::vector<uint64_t>(bad.begin(), bad.end()));
        EXPECT_EQ(t.UnreadableCount(), bad.size());
        EXPECT_EQ(t.UnreadableSectors(), QList<uint64_t>(bad.begin(), bad.end()));
        // The same rounding up as in the run: (10000 + 6694) / 6695 is 2. Sector 1500 then falls
        // in chunk 750 with counter 751, and so does 1501, so six bad sectors give five bad
        // chunks.
        const uint64_t chunk = (c.Count + 6694) / 6695;
        std::set<uint> wantBad;
        for (uint64_t s : bad) wantBad.insert(uint(s / chunk + 1));  // chunk j has counter j + 1
        EXPECT_EQ(std::set<uint>(rec.Bad.begin(), rec.Bad.end()), wantBad);
        // Equal sizes rule out a chunk that is reported twice, which the comparison of sets would
        // hide.
        EXPECT_EQ(rec.Bad.size(), wantBad.size());
        // A bad chunk sends its counter as bad and not as progress. 6694 is exempt because it is
        // also the closing value of a completed run.
        for (ulong v : rec.Progress) EXPECT_FALSE(v != 6694 && wantBad.count(uint(v))) << "progress " << v;
        EXPECT_TRUE(t.BadSectorChunk());
        // Unreadable sectors do not make the run a failure.
        EXPECT_EQ(t.LastOutcome(), QCreateImageThread::Outcome::Completed);
        FreeDriveList();
    }
}

// The half that is missing carries no error, so the run has to fetch it again, without writing the
// cleared bytes and without counting sectors as unreadable.
TEST_F(ImagingRun, AShortReadIsNotTakenAsData)
{
    QCreateImageThread t;
    ServeSource(t, std::make_shared<HalfReadSource>(std::make_shared<PatternSource>(uint64_t(1) << 30)));
    const QString out = Out("short.dmg");
    RunImage(t, DiskRecord(QStringLiteral("/dev/pattern")), out, 0, 20000);
    EXPECT_TRUE(FileBytes(out).left(20000 * 512) == Pattern(0, 20000 * 512));
    EXPECT_EQ(t.UnreadableCount(), 0u);
}

// Range and bad sector count in 4,096-byte units here. Sector 37 of the source is reported under
// that number, but lies at 37 - 10 = 27 in the image. The trailer counts 1,000 * 8 = 8,000
// sectors.
TEST_F(ImagingRun, FourKilobyteSectorsAreImagedByteForByte)
{
    auto pattern = std::make_shared<PatternSource>(uint64_t(1) << 30);
    QCreateImageThread t;
    ServeSource(t, std::make_shared<FaultySource>(pattern, std::set<uint64_t>{37}, 4096));
    const QString out = Out("4k.dmg");
    RunImage(t, DiskRecord(QStringLiteral("/dev/pattern"), 4096), out, 10, 1010);
    QByteArray want = Pattern(10 * 4096, 1000 * 4096);
    want.replace(27 * 4096, 4096, QByteArray(4096, '\0'));
    const QByteArray img = FileBytes(out);
    EXPECT_TRUE(img.left(1000 * 4096) == want);
    auto tr = TrailerOf(img);
    ASSERT_TRUE(tr);
    EXPECT_EQ(tr->SectorCount, 8000u);  // in 512-byte units
    EXPECT_EQ(tr->SectorSize, 4096u);
    EXPECT_EQ(t.UnreadableSectors(), QList<uint64_t>{37});
}

TEST_F(ImagingRun, StopWritesATrailerForTheSectorsWritten)
{
    auto src = std::make_shared<PatternSource>(uint64_t(1) << 30);
    QCreateImageThread t;
    // Called from the source's read, so the stop arrives in the middle of the run, at the first
    // read that starts at sector 3000 or later.
    src->OnRead = [&t](uint64_t off, size_t) {
        if (off >= 3000 * 512) t.RequestStop();
    };
    ServeSource(t, src);
    // A larger read could take in the whole range before the stop request is looked at.
    t.SetMaxReadBytes(64 * 512);  // several reads before the stop
    Recorder rec(t);
    const QString out = Out("stopped.dmg");
    RunImage(t, DiskRecord(QStringLiteral("/dev/pattern")), out, 0, 20000);

    EXPECT_EQ(t.LastOutcome(), QCreateImageThread::Outcome::Aborted);
    EXPECT_TRUE(rec.Has(QStringLiteral("abort")));
    EXPECT_FALSE(rec.Has(QStringLiteral("success")));
    EXPECT_TRUE(rec.Log.back().startsWith(QStringLiteral("|Process Aborted by User|Aborted on : ")));
    // The thread's own count has to agree with the file size, the bytes and the trailer; a trailer
    // naming the full 20,000 sectors would describe data that is not there.
    const uint64_t written = t.SectorsWritten();
    EXPECT_GE(written, 3000u);
    EXPECT_LT(written, 20000u);
    const QByteArray img = FileBytes(out);
    ASSERT_EQ(uint64_t(img.size()), written * 512 + 516);
    EXPECT_TRUE(img.left(qsizetype(written * 512)) == Pattern(0, written * 512));
    auto tr = TrailerOf(img);
    ASSERT_TRUE(tr);
    EXPECT_EQ(tr->SectorCount, written);
    // The closing value belongs to completed runs, so an aborted one must not end on it.
    EXPECT_NE(rec.Progress.back(), 6694u);
    // A stopped image is still an image of what it holds.
    EXPECT_EQ(RecordsNamed(out), 1);
}

TEST_F(ImagingRun, FailuresAddNoRecord)
{
    auto src = std::make_shared<PatternSource>(1 << 20);
    const DriveRecord disk = DiskRecord(QStringLiteral("/dev/pattern"));
    {
        // A folder that does not exist.
        QCreateImageThread t;
        // The source is good in this block, so the failure can come only from the output path.
        ServeSource(t, src);
        Recorder rec(t);
        const QString out = dir_.filePath(QStringLiteral("missing/a.dmg"));
        RunImage(t, disk, out, 0, 100);
        EXPECT_EQ(t.LastOutcome(), QCreateImageThread::Outcome::Failed);
        EXPECT_TRUE(rec.Has(QStringLiteral("failure")));
        EXPECT_FALSE(rec.Has(QStringLiteral("success")));
        EXPECT_TRUE(t.FailureReason().contains(QStringLiteral("cannot be created")));
        EXPECT_TRUE(rec.Log.back().startsWith(QStringLiteral("|Process Failed : ")));
        EXPECT_FALSE(QFile::exists(out));
    }
    {
        // An existing file is not replaced unless the user said so.
        const QString out = Out("exists.dmg");
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
        f.close();
        QCreateImageThread t;
        ServeSource(t, src);
        RunImage(t, disk, out, 0, 100);
        EXPECT_EQ(t.LastOutcome(), QCreateImageThread::Outcome::Failed);
        EXPECT_EQ(FileBytes(out), QByteArray("keep me"));
        // The last argument allows replacing. The same thread runs again after its failure, so
        // this also shows that a failed run leaves nothing behind that blocks the next.
        RunImage(t, disk, out, 0, 100, true);
        EXPECT_EQ(t.LastOutcome(), QCreateImageThread::Outcome::Completed);
        EXPECT_EQ(FileBytes(out).size(), 100 * 512 + 516);
        // One record after a refused run and a completed one: the refusal added none.
        EXPECT_EQ(RecordsNamed(out), 1);
    }
    {
        // A source that cannot be opened creates no file.
        QCreateImageThread t;
        // An opener that returns null stands for a device that cannot be opened. The output must
        // not be created before the source is there.
        t.SetSourceOpener([](const std::string&) { return std::shared_ptr<Source>(); });
        const QString out = Out("nosource.dmg");
        RunImage(t, disk, out, 0, 100);
        EXPECT_EQ(t.LastOutcome(), QCreateImageThread::Outcome::Failed);
        EXPECT_FALSE(QFile::exists(out));
    }
    EXPECT_EQ(RecordsNamed(Out("nosource.dmg")) + RecordsNamed(dir_.filePath(QStringLiteral("missing/a.dmg"))), 0);
}

// Checks the log, the trailer and the drive record of one run against each other, then images to
// the same path again.
TEST_F(ImagingRun, LogLinesAndTheNewRecord)
{
    QCreateImageThread t;
    ServeSource(t, std::make_shared<PatternSource>(1 << 20));
    Recorder rec(t);
    const QString out = Out("log.dmg");
    // The log splits this name at the comma: the part before it is the drive, the part after it
    // the size. The trailer keeps the name whole.
    DriveRecord disk = DiskRecord(QStringLiteral("/dev/pattern"), 512, QStringLiteral("Maker Disk, 64 MB"));
    disk.FileSystemType = kFsExFat;
    RunImage(t, disk, out, 16, 32);
    // The expected time is fixed, so the lines can be compared exactly. The trailer and the record
    // write the same moment with blanks around the comma.
    const QString stamp = QStringLiteral("Mon Dec 14 2026,14:21:16");
    EXPECT_EQ(rec.Log, (QStringList{
                           QStringLiteral("Physical Drive : Maker DiskSelected|Drive Size : 64 MB|") + stamp,
                           QStringLiteral("Creating Image|Starting Sector: 16,Ending Sector: 32|Path: ") + out,
                           QStringLiteral("|Process Started |Started On : ") + stamp,
                           QStringLiteral("|Process Completed|Completed on : ") + stamp,
                       }));
    auto tr = TrailerOf(FileBytes(out));
    ASSERT_TRUE(tr);
    EXPECT_EQ(tr->GetCreatedOn(), QStringLiteral("Mon Dec 14 2026 , 14:21:16"));
    EXPECT_EQ(tr->GetSourceName(), QStringLiteral("Maker Disk, 64 MB"));
    EXPECT_EQ(tr->FileSystemType, kFsExFat);

    ASSERT_EQ(RecordsNamed(out), 1);
    const DriveRecord* r = CurrentDrives()->Head();
    EXPECT_EQ(r->GetDevicePath(), out);
    EXPECT_EQ(r->Kind, uint32_t(kKindImageFixed));
    // The range 16 to 32 excludes its end: 16 sectors of 512 bytes, 8,192 in all.
    EXPECT_EQ(r->SizeBytes, 16u * 512);
    EXPECT_EQ(r->SectorSize, 512u);
    EXPECT_EQ(r->FileSystemType, kFsExFat);
    EXPECT_EQ(r->GetCreatedOn(), QStringLiteral("Mon Dec 14 2026 , 14:21:16"));
    EXPECT_EQ(r->IsLogicalVolume, 0u);
    // The length counts bytes of UTF-16 text, two for each QChar, and not characters.
    EXPECT_EQ(r->NameLength, uint32_t(out.size() * 2));
    EXPECT_FALSE(t.IsImagingRunning());
    // The range is cleared after a run, while the path of the image just made stays readable.
    EXPECT_TRUE(t.ImageRangeStartText().isEmpty());
    EXPECT_EQ(t.CreatedImagePath(), out);

    // The same path again, now from a volume: the record is updated, not doubled.
    DriveRecord volume = disk;
    // The kind of the source decides the kind of the image: a volume gives a volume image where
    // the disk gave a fixed one. Size and sector size have to follow too, 4 * 4,096 = 16,384
    // bytes.
    volume.Kind = kKindVolume;
    volume.IsLogicalVolume = 1;
    volume.SectorSize = 4096;
    RunImage(t, volume, out, 0, 4, true);
    ASSERT_EQ(RecordsNamed(out), 1);
    EXPECT_EQ(CurrentDrives()->Head()->Kind, uint32_t(kKindImageVolume));
    EXPECT_EQ(CurrentDrives()->Head()->SizeBytes, 4u * 4096);
    EXPECT_EQ(CurrentDrives()->Head()->SectorSize, 4096u);
    // No second record may follow the first, under this name or another.
    EXPECT_EQ(CurrentDrives()->Head()->Next, nullptr);
}

// A record that names no sector size is copied in its handle's unit (an
// image's agreed one, though the file itself reports 512), and the trailer
// and the drive list say that unit.
TEST_F(ImagingRun, ARecordWithoutASectorSizeTakesItsHandlesUnit)
{
    auto src = std::make_shared<PatternSource>(1 << 20);
    QCreateImageThread t;
    ServeSource(t, src);
    // A sector size of 0 means that the record names none.
    DriveRecord disk = DiskRecord(QStringLiteral("/dev/pattern"), 0);
    disk.Handle = WithUnit(src, 4096);
    const QString out = Out("unit.dmg");
    // Sectors 1 to 3 in units of 4,096 are bytes 4,096 to 12,288, so the image holds 8,192 bytes
    // and its trailer counts 16 sectors of 512. In units of 512 the same range would give only
    // 1,024 bytes.
    RunImage(t, disk, out, 1, 3);
    const QByteArray img = FileBytes(out);
    ASSERT_EQ(img.size(), 2 * 4096 + 516);
    EXPECT_TRUE(img.left(2 * 4096) == Pattern(4096, 2 * 4096));
    auto tr = TrailerOf(img);
    ASSERT_TRUE(tr);
    EXPECT_EQ(tr->SectorSize, 4096u);
    EXPECT_EQ(tr->SectorCount, 16u);
    ASSERT_EQ(RecordsNamed(out), 1);
    EXPECT_EQ(CurrentDrives()->Head()->SectorSize, 4096u);
}

// The run reads the handle its record brought, opened where the source
// entered the program: an image of a 4 KiB-sector disk, renamed since, is
// copied in the agreed unit, and no path is opened again.
TEST_F(ImagingRun, TheRecordsHandleIsReadNotItsPath)
{
    const QString path = Out("card4k.img"), moved = Out("moved.img");
    const QByteArray data = Pattern(0, 300 * 4096);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(data), data.size());
    }
    DriveRecord image = DiskRecord(path, 4096);
    image.Kind = kKindImageFixed;
    image.Handle = WithUnit(SourceHandle(FileSource::Open(path.toStdString())), 4096);
    ASSERT_TRUE(image.Handle);
    // An open file survives a rename, so the handle still reads the data while the record's path
    // leads nowhere.
    ASSERT_TRUE(QFile::rename(path, moved));
    QCreateImageThread t;
    int opened = 0;
    // Counts its calls and returns null, so a run that went back to the path would fail as well as
    // show up in the count.
    t.SetSourceOpener([&opened](const std::string&) {
        ++opened;
        return std::shared_ptr<Source>();
    });
    const QString out = Out("card4k.dmg");
    RunImage(t, image, out, 20, 300);
    ASSERT_EQ(t.LastOutcome(), QCreateImageThread::Outcome::Completed) << t.FailureReason().toStdString();
    EXPECT_EQ(opened, 0);
    const QByteArray img = FileBytes(out);
    ASSERT_EQ(img.size(), 280 * 4096 + 516);
    // The range starts at sector 20, so the image must equal the data from byte 81,920 on.
    EXPECT_TRUE(img.left(280 * 4096) == data.mid(20 * 4096));
    auto tr = TrailerOf(img);
    ASSERT_TRUE(tr);
    EXPECT_EQ(tr->SectorSize, 4096u);
    EXPECT_EQ(tr->SectorCount, 280u * 8);
}

// No source is served here, so the run opens the disc image by the record's path. The test is
// skipped where xorriso is not installed.
TEST_F(ImagingRun, OpticalDiscIsCopiedInDataSectors)
{
    const QString xorriso = QStandardPaths::findExecutable(QStringLiteral("xorriso"));
    if (xorriso.isEmpty()) GTEST_SKIP() << "xorriso is missing";
    QDir().mkpath(Out("tree"));
    QFile f(Out("tree/photo.jpg"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Pattern(0, 1 << 20));
    f.close();
    const QString iso = Out("disc.iso");
    // With this option xorriso stops at the first failure, so a zero status can be relied on
    // below.
    ProcessResult made =
        Exec(xorriso, {QStringLiteral("-abort_on"), QStringLiteral("FAILURE"), QStringLiteral("-outdev"), iso,
                       QStringLiteral("-map"), Out("tree"), QStringLiteral("/")});
    ASSERT_EQ(made.Status, 0) << made.Err.toStdString();
    // Padded to 1,000 sectors of 2,048 bytes, as a disc's lead-out would be.
    ASSERT_LE(QFile(iso).size(), 1000 * 2048);
    ASSERT_TRUE(QFile::resize(iso, 1000 * 2048));

    DriveRecord cd;
    cd.Kind = kKindCd;
    cd.SectorSize = 2048;
    cd.SetDevicePath(iso);
    cd.SetName(QStringLiteral("PHOTOS"));
    QCreateImageThread t;
    const QString out = Out("disc.dmg");
    RunImage(t, cd, out, 0, 1000);
    const QByteArray img = FileBytes(out);
    ASSERT_EQ(img.size(), 2048000 + 516);
    EXPECT_TRUE(img.left(2048000) == FileBytes(iso));
    auto tr = TrailerOf(img);
    ASSERT_TRUE(tr);
    // 1,000 sectors of 2,048 bytes count as 4,000 of 512. Unlike for a disk with 4 KiB sectors,
    // the trailer of a disc also names 512 as its sector size.
    EXPECT_EQ(tr->SectorCount, 4000u);
    EXPECT_EQ(tr->MediaKind, 6u);
    EXPECT_EQ(tr->SectorSize, 512u);
}

TEST_F(ImagingRun, RangeBeyondTwoTebibytes)
{
    // A sparse 3 TiB file with a marker at sector 2^32.
    const QString disk = Out("big.img");
    // At 512 bytes a sector this is the 2 TiB mark, the first sector number that does not fit in
    // 32 bits; cut to 32 bits it would become 0.
    const uint64_t marker = uint64_t(1) << 32;
    {
        int fd = ::open(QFile::encodeName(disk).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        // Growing the file takes almost no space, but some file systems refuse this length, and
        // then the test is skipped.
        if (::ftruncate(fd, off_t(3) << 40) != 0) {
            ::close(fd);
            GTEST_SKIP() << "no sparse 3 TiB file here";
        }
        ASSERT_EQ(::pwrite(fd, "MARKER", 6, off_t(marker * 512)), 6);
        ::close(fd);
    }
    QCreateImageThread t;
    const QString out = Out("big.dmg");
    // The range reaches 8 sectors to each side of the marker, so start and end lie on different
    // sides of the 32-bit limit. In the image the marker sits at 8 * 512 = 4,096, after zeros from
    // the sparse part.
    RunImage(t, DiskRecord(disk), out, marker - 8, marker + 8);
    const QByteArray img = FileBytes(out);
    ASSERT_EQ(img.size(), 16 * 512 + 516);
    EXPECT_EQ(img.mid(4096, 6), QByteArray("MARKER"));
    EXPECT_EQ(img.left(4096), QByteArray(4096, '\0'));
    auto tr = TrailerOf(img);
    ASSERT_TRUE(tr);
    EXPECT_EQ(tr->SectorCount, 16u);
}

// Two ways to end a run early, each tried while the source is being read: a second Start on the
// same thread object, and its destruction.
TEST_F(ImagingRun, StartDuringARunAndTheDestructorStopIt)
{
    const DriveRecord disk = DiskRecord(QStringLiteral("/dev/pattern"));
    auto src = std::make_shared<PatternSource>(uint64_t(1) << 30);
    // Set on the imaging thread and polled by the test, hence atomic. Waiting for it ensures that
    // the run is really reading before it is stopped.
    std::atomic<bool> reading{false};
    src->OnRead = [&reading](uint64_t, size_t) {
        reading = true;
        QThread::msleep(1);  // a slow disk
    };
    {
        QCreateImageThread t;
        ServeSource(t, src);
        // At 64 sectors a read, 2,000,000 sectors take at least 31,250 reads of a millisecond or
        // more each, over 31 seconds. The run cannot finish by itself before the stop reaches it.
        t.SetMaxReadBytes(64 * 512);
        t.SetRange(QStringLiteral("0"), QStringLiteral("2000000"));
        t.Start(&disk, Out("first.dmg"));
        while (!reading) QThread::msleep(1);
        t.Start(&disk, Out("second.dmg"));  // a stop request, not a second run
        t.wait();
        EXPECT_EQ(t.LastOutcome(), QCreateImageThread::Outcome::Aborted);
        EXPECT_FALSE(QFile::exists(Out("second.dmg")));
        EXPECT_LT(t.SectorsWritten(), 2000000u);
    }
    // The first run left this true; without the reset the next wait would pass before the new run
    // had read anything.
    reading = false;
    QElapsedTimer timer;
    {
        auto t = std::make_unique<QCreateImageThread>();
        ServeSource(*t, src);
        t->SetMaxReadBytes(64 * 512);
        t->SetRange(QStringLiteral("0"), QStringLiteral("2000000"));
        t->Start(&disk, Out("third.dmg"));
        while (!reading) QThread::msleep(1);
        timer.start();
        t.reset();  // stops the run and joins
    }
    // Far below the 31 seconds of a full run, so a destructor that merely waited for the end would
    // fail here.
    EXPECT_LT(timer.elapsed(), 5000);  // room for a busy machine
    // The trailer is there even when the destructor ends the run, so the thread closed its file
    // properly before it was joined.
    auto tr = TrailerOf(FileBytes(Out("third.dmg")));
    EXPECT_TRUE(tr);
}
