// The scan-information file: the item record and the blocks written and read
// back, and a table of damaged files, each refused with the program's text
// or read up to its last complete record.
#include "resume/ScanInformationFile.h"

#include "fs/fat/CDosPartition.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <csignal>
#include <fstream>
#include <sys/resource.h>

using namespace scaninfo;

namespace {

// Head, a FAT record, a FAT block, an item count and items.
std::vector<uint8_t> FatFile(uint32_t items, std::vector<uint8_t> block = {})
{
    // SerializeHead and SerializeDriveRecord write through a bare pointer, so their buffers get
    // their full size first.
    std::vector<uint8_t> f(kHeadSize);
    SerializeHead(QDateTime::currentDateTime(), f.data());
    DriveRecord r{};
    r.FileSystemType = kFsFat;
    r.SectorSize = 512;
    std::vector<uint8_t> rec(DriveRecord::kSize);
    SerializeDriveRecord(r, rec.data());
    // The parts go in the order ReadAll asks for them: head, drive record, block, item count,
    // items.
    f.insert(f.end(), rec.begin(), rec.end());
    if (block.empty()) {
        FatBlock b;
        b.FatSectors = 2;
        b.FatType = 1;
        b.FatState = 0;
        b.FatBuffer = {0xF8, 0xFF, 0xFF, 0xFF};
        SerializeFatBlock(b, r, block);
    }
    f.insert(f.end(), block.begin(), block.end());
    // The count is stored low byte first, so 3 becomes 03 00 00 00.
    for (int i = 0; i < 4; ++i) f.push_back(uint8_t(items >> (8 * i)));
    for (uint32_t i = 0; i < items; ++i) {
        FoundFileInfo it;
        it.Id = int64_t(1) << 40 | i;
        it.ParentId = 1;
        it.Attributes = kAttrFile;
        it.ChainFlag = 1;
        // Name and text are both longer than the format keeps, so the cut is exercised.
        // DamagedFiles counts on the results, 510 name bytes and 32 text bytes, to find its
        // offsets; shorter strings here would shift them.
        it.Name = QString(300, QChar(u'a' + i));
        it.InfoText = QByteArray(40, 'x');
        SerializeItem(it, true, f);
    }
    return f;
}

// The file name is fixed, so a second call with the same directory replaces the first file. The
// stream is a temporary that closes at the end of its statement, so the bytes are written out
// before the path is returned.
QString Put(const QTemporaryDir& d, const std::vector<uint8_t>& bytes)
{
    const QString p = d.filePath(QStringLiteral("f.kvs"));
    std::ofstream(p.toStdString(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p;
}

// Reads the file through; the items read and whether a count was refused.
struct ReadResult {
    Reader::Status Opened;
    bool BlockOk = false;
    int Items = 0;
    // Set only by a negative ReadItem result. A file that simply ends inside an item leaves it
    // false.
    bool Refused = false;
    std::vector<FoundFileInfo> Read;
};
ReadResult ReadAll(const QString& path)
{
    ReadResult out;
    Reader in;
    out.Opened = in.Open(path);
    if (out.Opened != Reader::Status::Ok) return out;
    DriveRecord r{};
    FatBlock b;
    uint32_t count = 0;
    // The order matters: the drive record fills r, which ReadFatBlock needs, and the count lies
    // behind the block. The first failure skips the remaining reads.
    out.BlockOk = in.ReadDriveRecord(r) && in.ReadFatBlock(r, b) && in.ReadItemCount(count);
    if (!out.BlockOk) return out;
    FoundFileInfo f;
    for (uint32_t i = 0; i < count; ++i) {
        // A positive result is an item, zero means no further complete item, and a negative one is
        // a refused count. Items read before either stop are kept.
        const int got = in.ReadItem(true, f);
        if (got < 0) out.Refused = true;
        if (got <= 0) break;
        out.Read.push_back(f);
        ++out.Items;
    }
    return out;
}

}  // namespace

TEST(ScanInformationFile, ItemsComeBackWithIdsChainFlagAndBoundedTexts)
{
    QTemporaryDir d;
    // With two items, checking the second also shows that the reader stepped correctly over the
    // first one's variable-length texts.
    const ReadResult r = ReadAll(Put(d, FatFile(2)));
    ASSERT_EQ(r.Opened, Reader::Status::Ok);
    ASSERT_EQ(r.Items, 2);
    EXPECT_EQ(r.Read[1].Id, (int64_t(1) << 40) | 1);  // carved ids above 2^32 unchanged
    EXPECT_EQ(r.Read[1].ChainFlag, 1);
    EXPECT_EQ(r.Read[1].Name.size(), 255);               // 300 units kept as 510 bytes
    EXPECT_EQ(r.Read[1].InfoText, QByteArray(31, 'x'));  // 40 characters kept as 31 and a NUL
    EXPECT_EQ(r.Read[1].NormalListCheck, 3);
}

TEST(ScanInformationFile, DamagedFiles)
{
    const std::vector<uint8_t> good = FatFile(3);
    // Counted back from the end of the file, and pointing at the item count rather than the first
    // item. Besides its fixed record, each item takes 4 + 510 + 4 + 32 = 550 bytes.
    const size_t items = good.size() - 3 * (kItemRecordSize + 4 + 510 + 4 + 32) - 4;
    // The name's byte count is the four bytes before this offset, and the text's byte count starts
    // 510 bytes after it.
    const size_t firstName = items + 4 + kItemRecordSize + 4;  // the first item's name bytes
    struct Case {
        const char* What;
        std::function<void(std::vector<uint8_t>&)> Damage;
        Reader::Status Opened;
        bool BlockOk;
        int Items;
        bool Refused;
    } cases[] = {
        {"good", [](auto&) {}, Reader::Status::Ok, true, 3, false},
        {"wrong tag", [](auto& f) { f[3] ^= 1; }, Reader::Status::NotValid, false, 0, false},
        {"tag differs after its NUL", [](auto& f) { f[27] = 'z'; }, Reader::Status::Ok, true, 3, false},
        {"wrong maker text", [](auto& f) { f[40] ^= 1; }, Reader::Status::NotValid, false, 0, false},
        {"maker differs after its NUL", [](auto& f) { f[95] = 'z'; }, Reader::Status::Ok, true, 3, false},
        {"short head", [](auto& f) { f.resize(100); }, Reader::Status::NotValid, false, 0, false},
        {"no record", [](auto& f) { f.resize(kHeadSize + 10); }, Reader::Status::Ok, false, 0, false},
        {"truncated in the third item", [](auto& f) { f.resize(f.size() - std::min<size_t>(f.size(), 20)); },
         Reader::Status::Ok, true, 2, false},
        {"name count 511",
         [=](auto& f) {
             // The stored count 510 is FE 01, low byte first. FF 01 makes it 511, one above the
             // limit. The odd-count row changes only the low byte to FD, giving 509, which is
             // within the limit but ends in half a UTF-16 unit.
             f[firstName - 4] = 0xFF;
             f[firstName - 3] = 0x01;
         },
         Reader::Status::Ok, true, 0, true},
        {"name count odd", [=](auto& f) { f[firstName - 4] = 0xFD; }, Reader::Status::Ok, true, 0, true},
        {"text count 33", [=](auto& f) { f[firstName + 510] = 33; }, Reader::Status::Ok, true, 0, true},
        {"FAT copy past the file", [](auto& f) { f[kBlockOffset + 1] = 0x10; }, Reader::Status::Ok, false, 0, false},
        {"FAT copy overflowing 32 bits",
         [](auto& f) {
             // The block opens with its sector count. At 512 bytes a sector, 0xFFFFFFFF needs 2^41
             // - 512 bytes, which does not fit in 32 bits. The row before makes the count 0x1002,
             // or 2,098,176 bytes, far more than the file holds.
             for (int i = 0; i < 4; ++i) f[kBlockOffset + i] = 0xFF;
         },
         Reader::Status::Ok, false, 0, false},
    };
    QTemporaryDir d;
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so damages do not add up.
        std::vector<uint8_t> f = good;
        c.Damage(f);
        const ReadResult r = ReadAll(Put(d, f));
        EXPECT_EQ(r.Opened, c.Opened) << c.What;
        EXPECT_EQ(r.BlockOk, c.BlockOk) << c.What;
        // The truncated case loses 20 bytes, all from the third item's 32 text bytes, so two items
        // remain.
        EXPECT_EQ(r.Items, c.Items) << c.What;
        EXPECT_EQ(r.Refused, c.Refused) << c.What;
    }
    Reader in;
    EXPECT_EQ(in.Open(d.filePath(QStringLiteral("missing"))), Reader::Status::CannotOpen);
    EXPECT_EQ(Reader::ErrorText(Reader::Status::CannotOpen),
              QStringLiteral("Unable to open file containing scan information"));
    EXPECT_EQ(Reader::ErrorText(Reader::Status::NotValid), QStringLiteral("It is not a valid scan file."));
}

TEST(ScanInformationFile, NtfsRunsAndTheVolumeLengthFollowTheStoredKind)
{
    for (uint32_t kind : {0u, 1u, 5u, 7u, 8u}) {
        DriveRecord r{};
        r.Kind = kind;
        r.FileSystemType = kFsNtfs;
        NtfsBlock b;
        // A volume that holds the $MFT and its runs: a block past its volume is refused.
        b.VolumeLength = uint64_t(1) << 44;
        // At 8 sectors a cluster, the run at cluster 2^40 starts at sector 2^43, below the 2^44
        // set above. Such large values would also expose a field cut to 32 bits.
        b.SectorsPerCluster = 8;
        b.MftStartSector = 0x1234567890ull;
        b.MftRuns = {{0, 16, uint64_t(1) << 40, false}, {16, 4, 0, true}};
        std::vector<uint8_t> bytes(kHeadSize);
        SerializeHead(QDateTime::currentDateTime(), bytes.data());
        std::vector<uint8_t> rec(DriveRecord::kSize);
        SerializeDriveRecord(r, rec.data());
        bytes.insert(bytes.end(), rec.begin(), rec.end());
        SerializeNtfsBlock(b, r, bytes);
        // Only kinds 5 and 7 of those tried store the volume length, as 8 extra bytes that push
        // the rest of the block back.
        const bool withLength = kind == 5 || kind == 7;
        EXPECT_EQ(bytes.size(), kBlockOffset + (withLength ? 8 : 0) + 35 + 2 * kRunSize + 1) << kind;
        QTemporaryDir d;
        Reader in;
        ASSERT_EQ(in.Open(Put(d, bytes)), Reader::Status::Ok);
        DriveRecord back{};
        NtfsBlock nb;
        // The drive record must be read first, since its kind tells whether the block begins with
        // the volume length.
        ASSERT_TRUE(in.ReadDriveRecord(back));
        ASSERT_TRUE(in.ReadNtfsBlock(back, nb)) << kind;
        ASSERT_EQ(nb.MftRuns.size(), 2u);
        EXPECT_EQ(nb.MftRuns[0].Lcn, uint64_t(1) << 40);
        EXPECT_TRUE(nb.MftRuns[1].Sparse);
        EXPECT_EQ(nb.MftStartSector, 0x1234567890ull);
        // Where the length is not stored it reads back as 0, although the block written had one.
        EXPECT_EQ(nb.VolumeLength, withLength ? uint64_t(1) << 44 : 0u);
        // A run byte count that disagrees with the run count is refused.
        bytes[kBlockOffset + (withLength ? 8 : 0) + 24] = 49;
        // 49 is odd, so the damaged byte count cannot equal two whole runs whatever kRunSize is.
        Reader bad;
        ASSERT_EQ(bad.Open(Put(d, bytes)), Reader::Status::Ok);
        ASSERT_TRUE(bad.ReadDriveRecord(back));
        EXPECT_FALSE(bad.ReadNtfsBlock(back, nb));
    }
}

TEST(ScanInformationFile, AFailedWriteLeavesTheOlderFileAsItWas)
{
    QTemporaryDir d;
    const QString path = d.filePath(QStringLiteral("saved.kvs"));
    DriveRecord r{};
    r.FileSystemType = kFsFat;
    r.SectorSize = 512;
    CDosPartition fat;
    fat.FatSectors = 2048;  // a 1 MiB table
    fat.FatBuffer.assign(size_t(2048) * 512, 0xAB);
    SaveSource s;
    // The source holds pointers, so r and fat must outlive both writes.
    s.Drive = &r;
    s.Fat = &fat;
    QString error;
    ASSERT_TRUE(Write(s, path, &error)) << qPrintable(error);
    const qint64 before = QFileInfo(path).size();
    // The file must exceed the table alone, and so lies far above the 64 KiB limit that the second
    // write meets.
    EXPECT_GT(before, 1 << 20);

    // The disk fills up after 64 KiB: the write fails, and nothing is left behind.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    // By default SIGXFSZ ends the process when a write crosses the limit. Ignored, it lets the
    // write fail with an error that the saver can report.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be put back
    // without privileges.
    small.rlim_cur = 64 * 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool ok = Write(s, path, &error);
    // Restored before the checks, so that later file output is not held to 64 KiB.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(QFileInfo(path).size(), before);
    // Hidden files are listed too, so a leftover temporary file with a leading dot would also be
    // counted.
    EXPECT_EQ(QDir(d.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    const ReadResult back = ReadAll(path);
    EXPECT_EQ(back.Opened, Reader::Status::Ok);
    EXPECT_TRUE(back.BlockOk);
}

// The tree of items read back: every chain of folders ends at the root,
// whether the ids lie close (as readers hand them out) or far apart.
TEST(ScanInformationFile, ItemsWhoseFoldersAreNotThereAreFiledUnderTheRoot)
{
    for (const int64_t scale : {int64_t(1), int64_t(1000003), int64_t(-7)}) {
        SCOPED_TRACE(scale);
        // Id and parent are scaled alike, so the tree keeps its shape while the ids become close,
        // sparse or negative.
        auto item = [scale](int64_t id, int64_t parent, bool folder) {
            FoundFileInfo f;
            f.Id = id * scale;
            f.ParentId = parent * scale;
            f.Attributes = folder ? kAttrFolder : kAttrFile;
            return f;
        };
        // The root's place (1), a folder 10 with a file, then the damages.
        std::vector<FoundFileInfo> items{item(1, 0, true),    item(10, 1, true),   item(11, 10, false),
                                         item(20, 99, true),  item(21, 20, false),  // folder 99 missing
                                         item(30, 30, true),  item(31, 30, false),  // its own folder
                                         item(40, 41, true),  item(41, 40, true),  item(42, 41, false),  // a loop
                                         item(50, 11, false),                                            // below a file
                                         item(11, 10, false)};                                           // id repeated
        const int64_t root = scale;
        const TreeMending m = MendItemTree(items, 1, root, root);
        EXPECT_EQ(m.RepeatedIds, 1u);
        // The two are folder 20, whose parent 99 is missing, and item 50, whose parent 11 is a
        // file.
        EXPECT_EQ(m.Orphans, 2u);
        // Two fits folder 30, its own parent, plus the loop of 40 and 41 counted once. Their
        // children 31 and 42 add nothing.
        EXPECT_EQ(m.Looped, 2u);
        ASSERT_EQ(items.size(), 11u);
        QHash<int64_t, int64_t> parent;
        for (const FoundFileInfo& f : items) parent.insert(f.Id, f.ParentId);
        for (const FoundFileInfo& f : items) {
            // The walk is capped at 20 steps, more than the 11 items, so a remaining loop fails
            // the check instead of hanging. A missing parent gives -1, which is no id or root at
            // these scales.
            int64_t at = f.Id;
            int depth = 0;
            while (at != root && depth++ < 20) at = parent.value(at, -1);
            EXPECT_EQ(at, root) << f.Id;
        }
        // What was sound is left as it was, in its order.
        EXPECT_EQ(parent.value(11 * scale), 10 * scale);
        // Item 21 stays in folder 20; only the folder itself moves to the root.
        EXPECT_EQ(parent.value(21 * scale), 20 * scale);
        EXPECT_EQ(parent.value(20 * scale), root);
        // Index 10 is where item 50 stood before, so the later of the two items numbered 11 was
        // dropped. Losing the earlier one would have put 50 at index 9.
        EXPECT_EQ(items[10].Id, 50 * scale);
    }
}
