// Each reader's scan of a volume made by mkfs, saved and read back: the
// restored reader holds the state the scan left, its block lies at the
// format's offsets, and saving the restored reader gives the same bytes.
#include "resume/ScanInformationFile.h"

#include "platform/SourceHandle.h"
#include "store/FoundItemStore.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

#include "tests/TestProcess.h"

using namespace scaninfo;

namespace {

// Makes small FAT, exFAT and NTFS images with the system's own mkfs tools, scans each, and carries
// the result through a save, a load into fresh readers and a second save. Three things are
// compared on the way: the reader state before and after, the block's bytes against a layout built
// here field by field, and the two saved files. Because the expected layout is worked out from the
// state alone, an error shared by the writing and the reading code still shows up. The second test
// starts instead from files written by the kvscan program, and compares them only up to the end of
// the block.
bool RunTool(const QString& program, const QStringList& args) { return Spawn(program, args) == 0; }

// Given a list of directories, findExecutable looks in those alone and not in PATH, so a tool
// installed elsewhere counts as missing.
bool Have(const char* tool)
{
    const QStringList dirs{QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin")};
    return !QStandardPaths::findExecutable(QString::fromLatin1(tool), dirs).isEmpty();
}

// Opening drops any old content and resize then grows the empty file, so the mkfs tools get an
// image of a known size that reads as zeros.
bool Truncate(const QString& path, qint64 bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.resize(bytes);
}

// Zero-fills 512-byte sectors of an image.
bool Wipe(const QString& path, std::initializer_list<qint64> sectors)
{
    QFile f(path);
    // ReadWrite keeps the rest of the image; WriteOnly on its own would make QFile empty it first.
    if (!f.open(QIODevice::ReadWrite)) return false;
    const QByteArray zero(512, '\0');
    // Sectors are counted from the start of the image: sector 6 begins at byte 3072. A short write
    // counts as a failure too.
    for (qint64 s : sectors)
        if (!f.seek(s * 512) || f.write(zero) != 512) return false;
    return true;
}

// The && chain ends at the first tool that fails. It leaves a volume with a deleted file, A.JPG,
// in the root and a live one, B.JPG, in a subfolder. The size goes to mkfs.vfat in KiB: "4096"
// gives 4 MiB, or 8192 sectors.
bool MakeFat(const QString& img, const char* type, const char* kib, const QString& photo)
{
    // mkfs.vfat -C creates the image itself and refuses a file that is already there. The result
    // is not checked, as there is normally nothing to remove.
    QFile::remove(img);
    return RunTool(QStringLiteral("mkfs.vfat"), {QStringLiteral("-C"), img, QStringLiteral("-F"),
                                                 QString::fromLatin1(type), QString::fromLatin1(kib)}) &&
           RunTool(QStringLiteral("mcopy"), {QStringLiteral("-i"), img, photo, QStringLiteral("::A.JPG")}) &&
           RunTool(QStringLiteral("mmd"), {QStringLiteral("-i"), img, QStringLiteral("::DCIM")}) &&
           RunTool(QStringLiteral("mcopy"), {QStringLiteral("-i"), img, photo, QStringLiteral("::DCIM/B.JPG")}) &&
           RunTool(QStringLiteral("mdel"), {QStringLiteral("-i"), img, QStringLiteral("::A.JPG")});
}

// mkfs.exfat formats a file that exists and takes its size from it, so the 8 MiB are set first.
bool MakeExFat(const QString& img) { return Truncate(img, 8 << 20) && RunTool(QStringLiteral("mkfs.exfat"), {img}); }

bool MakeNtfs(const QString& img)
{
    // -F makes mkntfs accept a plain file in place of a block device, and -Q skips the zeroing of
    // the volume, which a new file does not need.
    return Truncate(img, 16 << 20) &&
           RunTool(QStringLiteral("mkntfs"), {QStringLiteral("-F"), QStringLiteral("-Q"), QStringLiteral("-q"), img});
}

// Little-endian bytes, as the format's tables give them.
struct Bytes {
    std::vector<uint8_t> V;
    // Lowest byte first: Le(0x1234, 4) appends 34 12 00 00. Bits above the width are dropped
    // without notice, and the width must not go past 8, as a shift by 64 is undefined.
    Bytes& Le(uint64_t v, unsigned width)
    {
        for (unsigned i = 0; i < width; ++i) V.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    // Appends the bytes with no length in front; where a count is wanted, the caller writes it as
    // a field of its own.
    Bytes& Raw(const uint8_t* p, size_t n)
    {
        V.insert(V.end(), p, p + n);
        return *this;
    }
};

// The blocks laid out field by field from their tables, 512-byte sectors.
std::vector<uint8_t> FatLayout(const FatScanState& s, uint64_t length)
{
    // A copy, since the reader may hold less of the table than FatSectors whole sectors; the
    // resize fills the rest with zeros.
    std::vector<uint8_t> table = s.FatBuffer;
    table.resize(size_t(s.FatSectors) * 512, 0);
    Bytes b;
    b.Le(length, 8).Le(s.FatSectors, 4).Le(s.FatType, 1).Le(s.FatState, 1).Le(s.ClusterCount, 4);
    b.Raw(table.data(), table.size()).Le(s.SectorsPerCluster, 1).Le(s.RootDirSectors, 4).Le(s.ReservedSectors, 4);
    return b.Le(s.BootDamaged, 1).V;
}

// The FAT section between ClusterCount and the final BootDamaged byte is there only when FatState
// is not 2.
std::vector<uint8_t> ExFatLayout(const ExFatScanState& s, uint64_t length)
{
    Bytes b;
    b.Le(length, 8).Le(s.SectorsPerCluster, 4).Le(s.UsedClusterCount, 4).Le(s.FsVariant, 1).Le(s.FatState, 1);
    b.Le(s.FatLength, 4).Le(s.RootCluster, 4).Le(s.FatOffset, 4).Le(s.ClusterCount, 4);
    if (s.FatState != 2) {
        const size_t at = b.V.size();
        // An entry goes in only if all 4 bytes fit: with a FatLength of 1 there is room for 512
        // bytes, so entries after the 128th are left out.
        for (uint32_t e : s.Fat)
            if (b.V.size() - at + 4 <= size_t(s.FatLength) * 512) b.Le(e, 4);
        // With fewer entries than the sectors hold, zeros fill the section up, so its size depends
        // on FatLength alone.
        b.V.resize(at + size_t(s.FatLength) * 512, 0);
    }
    return b.Le(s.BootDamaged, 1).V;
}

std::vector<uint8_t> NtfsLayout(const NtfsScanState& s, uint64_t length)
{
    Bytes b;
    // With damaged boot sectors the block has no runs, even if the state still lists some.
    const size_t runs = s.BootDamaged ? 0 : s.MftRuns.size();
    // The 4-byte field holds two values: the cluster size below and the low 16 bits of the MFT's
    // start sector above. A cluster of 8 sectors and a start at 32 give 0x00200008.
    b.Le(length, 8).Le(s.SectorsPerCluster | (s.MftStartSector & 0xFFFF) << 16, 4);
    // Each run takes 25 bytes, three 8-byte numbers and a flag byte, so 3 runs are announced as a
    // count of 3 and a length of 75.
    b.Le(s.MftStartSector, 8).Le(s.MftMirrorSector, 8).Le(runs, 4).Le(runs * 25, 4).Le(0, 2).Le(0, 4);
    b.Le(runs ? 1 : 0, 1);
    for (size_t i = 0; i < runs; ++i) {
        const ntfs::Run& r = s.MftRuns[i];
        b.Le(r.Vcn, 8).Le(r.Length, 8).Le(r.Lcn, 8).Le(r.Sparse ? 1 : 0, 1);
    }
    return b.Le(s.BootDamaged, 1).V;
}

// The file with its date text blanked: the one field a second save changes.
QByteArray Undated(const QString& path)
{
    QByteArray b = ReadAll(path);
    // A file shorter than the head is returned as it is. The replacement is as long as the field,
    // so the offsets after it stay the same.
    if (b.size() >= qsizetype(kHeadSize))
        b.replace(qsizetype(kDateOffset), qsizetype(kDateField), QByteArray(kDateField, '\0'));
    return b;
}

// One reader of each kind; Scan runs it over the image, Save writes the
// file, Load reads it back into a fresh reader.
struct Readers {
    CDosPartition Fat;
    CexFAT ExFat;
    NTFileSys Ntfs;
    // The casts give both sides of each choice the one type FsReader&. A value that is neither FAT
    // nor exFAT ends at the NTFS reader.
    FsReader& Of(uint8_t fs)
    {
        return fs == kFsFat ? static_cast<FsReader&>(Fat) : fs == kFsExFat ? static_cast<FsReader&>(ExFat) : Ntfs;
    }
    // The result only points at the record, the store and these readers, so all of them must
    // outlive the Write call that uses it.
    SaveSource Source(const DriveRecord& r, const FoundItemStore& store) const
    {
        SaveSource s;
        s.Drive = &r;
        s.Store = &store;
        s.Fat = &Fat;
        s.ExFat = &ExFat;
        s.Ntfs = &Ntfs;
        return s;
    }
};

// Reads the block of the file back into the reader, as a resume does; r is
// the stored record.
bool Load(const QString& path, const QString& image, Readers& out, std::vector<uint8_t>& block, DriveRecord& r)
{
    Reader in;
    r = DriveRecord{};
    if (in.Open(path) != Reader::Status::Ok || !in.ReadDriveRecord(r)) return false;
    // Right after the drive record, so this is where the block begins; the position after the
    // block has been read is its end.
    const uint64_t at = in.Position();
    const SourceHandle source = OpenSourceHandle(image.toStdString());
    bool ok = false;
    // A reader is restored only from a block that was read in full. For a file system other than
    // these three, ok stays false and the block comes out empty.
    switch (r.FileSystemType) {
    case kFsFat: {
        FatBlock b;
        ok = in.ReadFatBlock(r, b);
        if (ok) out.Fat.RestoreState(SavedVolume(r, image, b.VolumeLength), source, std::move(b));
        break;
    }
    case kFsExFat: {
        ExFatBlock b;
        ok = in.ReadExFatBlock(r, b);
        if (ok) out.ExFat.RestoreState(SavedVolume(r, image, b.VolumeLength), source, std::move(b));
        break;
    }
    case kFsNtfs: {
        NtfsBlock b;
        ok = in.ReadNtfsBlock(r, b);
        if (ok) out.Ntfs.RestoreState(SavedVolume(r, image, b.VolumeLength), source, std::move(b));
        break;
    }
    }
    const QByteArray all = ReadAll(path);
    block.assign(all.begin() + qsizetype(at), all.begin() + qsizetype(in.Position()));
    return ok;
}

}  // namespace

TEST(ReaderStateRoundTrip, EachReaderComesBackAsItsScanLeftIt)
{
    // Without the tools the test is skipped, not failed. mmd and mdel belong to mtools like mcopy
    // and are not asked for separately.
    if (!Have("mkfs.vfat") || !Have("mcopy") || !Have("mkfs.exfat") || !Have("mkntfs"))
        GTEST_SKIP() << "dosfstools, mtools, exfatprogs or ntfs-3g missing";
    QTemporaryDir d;
    const QString photo = d.filePath(QStringLiteral("p.jpg"));
    {
        QFile f(photo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The JPEG start and end markers around filler, 6006 bytes in all. The lengths are given
        // so that the markers do not depend on a terminating zero.
        f.write(QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(6000, 'j') + QByteArray("\xFF\xD9", 2));
    }
    // BootDamaged is what the scan is expected to find; the damage itself is done by Make.
    struct Case {
        const char* What;
        uint8_t Fs;
        std::function<bool(const QString&)> Make;
        bool BootDamaged;
    } cases[] = {
        {"FAT12", kFsFat, [&](const QString& i) { return MakeFat(i, "12", "4096", photo); }, false},
        {"FAT16", kFsFat, [&](const QString& i) { return MakeFat(i, "16", "32768", photo); }, false},
        {"FAT32", kFsFat, [&](const QString& i) { return MakeFat(i, "32", "40960", photo); }, false},
        {"FAT without boot sectors", kFsFat,
         [&](const QString& i) {
             return MakeFat(i, "12", "4096", photo) && Wipe(i, {0, 6});
         },
         true},
        {"exFAT", kFsExFat, MakeExFat, false},
        {"exFAT without boot regions", kFsExFat,
         [](const QString& i) {
             // An exFAT volume has two boot regions of 12 sectors each, so sectors 0 and 12 are
             // the main boot sector and its backup.
             return MakeExFat(i) && Wipe(i, {0, 12});
         },
         true},
        {"NTFS", kFsNtfs, MakeNtfs, false},
        {"NTFS without boot sectors", kFsNtfs,
         [](const QString& i) {
             // NTFS keeps a copy of its boot sector in the last sector of the volume: 16 MiB are
             // 32768 sectors, so that is sector 32767.
             return MakeNtfs(i) && Wipe(i, {0, (16 << 20) / 512 - 1});
         },
         true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // A name of its own: sources stay open by path for the run.
        const QString image = d.filePath(QStringLiteral("v%1.img").arg(++n));
        const QString saved = d.filePath(QStringLiteral("a.kvs")), again = d.filePath(QStringLiteral("b.kvs"));
        ASSERT_TRUE(c.Make(image));
        const uint64_t sectors = uint64_t(QFileInfo(image).size()) / 512;
        // A whole image (kind 5): the block starts with the volume length.
        DriveRecord r{};
        r.Kind = kKindImageFixed;
        r.FileSystemType = c.Fs;
        r.SectorSize = 512;
        r.SectorCount = sectors;
        r.SetDevicePath(image);

        FoundItemStore store;
        Readers scanned;
        FsReader& reader = scanned.Of(c.Fs);
        // The same store goes into both Write calls below, so the items are equal in both files
        // and a difference can only come from the reader or the head.
        reader.Store = &store;
        reader.Initialize(0, sectors, nullptr, image);
        reader.ScanVolume();
        ASSERT_TRUE(Write(scanned.Source(r, store), saved));

        // Fresh readers, so whatever they hold after Load came out of the file.
        Readers loaded;
        std::vector<uint8_t> block;
        DriveRecord stored{};
        ASSERT_TRUE(Load(saved, image, loaded, block, stored));
        FsReader& back = loaded.Of(c.Fs);
        EXPECT_EQ(back.StartSector, reader.StartSector);
        EXPECT_EQ(back.SectorCount, reader.SectorCount);
        EXPECT_EQ(back.SectorSize, reader.SectorSize);
        switch (c.Fs) {
        case kFsFat: {
            EXPECT_EQ(scanned.Fat.BootDamaged != 0, c.BootDamaged);
            // The file keeps the table as whole sectors, zeros where the reader held none.
            FatScanState kept = scanned.Fat.State();
            kept.FatBuffer.resize(size_t(kept.FatSectors) * 512, 0);
            EXPECT_TRUE(loaded.Fat.State() == kept);
            // FatLayout pads the table itself and therefore gets the state as the scan left it,
            // not the padded copy.
            EXPECT_EQ(block, FatLayout(scanned.Fat.State(), sectors));
            // DataStart is not among the fields of the block, so the restored reader must arrive
            // at it from what the file does hold.
            EXPECT_EQ(loaded.Fat.DataStart, scanned.Fat.DataStart);
            break;
        }
        case kFsExFat:
            EXPECT_EQ(scanned.ExFat.BootDamaged != 0, c.BootDamaged);
            // Keeps the sound case from passing with an empty state on both sides; without boot
            // sectors a count is not asked for.
            if (!c.BootDamaged) {
                EXPECT_GT(scanned.ExFat.UsedClusterCount, 0u);
            }
            EXPECT_TRUE(loaded.ExFat.State() == scanned.ExFat.State());
            EXPECT_EQ(block, ExFatLayout(scanned.ExFat.State(), sectors));
            EXPECT_EQ(loaded.ExFat.ClusterHeapOffset(), scanned.ExFat.ClusterHeapOffset());
            break;
        case kFsNtfs:
            EXPECT_EQ(scanned.Ntfs.RawSectorScan(), c.BootDamaged);
            // As for exFAT, a sound volume must have given runs, or the comparison below would say
            // little.
            if (!c.BootDamaged) {
                EXPECT_FALSE(scanned.Ntfs.MftRuns().empty());
            }
            EXPECT_TRUE(loaded.Ntfs.State() == scanned.Ntfs.State());
            EXPECT_EQ(block, NtfsLayout(scanned.Ntfs.State(), sectors));
            break;
        }

        // The restored reader saves the same file (the date text aside).
        ASSERT_TRUE(Write(loaded.Source(r, store), again));
        // Two files that are both empty or cut short would compare equal, so the first must reach
        // past the start of the block.
        EXPECT_GT(Undated(saved).size(), qsizetype(kBlockOffset));
        // Compared inside EXPECT_TRUE so that a mismatch does not print both files.
        EXPECT_TRUE(Undated(saved) == Undated(again));
    }
}

// kvscan's --save-scan of the committed images: the state a resume restores
// from its file is written back byte for byte (head, record and block; the
// items are the store's, not the reader's).
TEST(ReaderStateRoundTrip, KvscanSavedScansKeepTheirReaderState)
{
    QTemporaryDir d;
    const char* images[] = {"exfat/fuse.img.gz", "ntfs/dcim.img.gz", "ntfs/tree.img.gz"};
    int n = 0;
    for (const char* gz : images) {
        SCOPED_TRACE(gz);
        const QString image = d.filePath(QStringLiteral("k%1.img").arg(++n));
        const QString saved = d.filePath(QStringLiteral("k%1.kvs").arg(n)),
                      again = d.filePath(QStringLiteral("k%1b.kvs").arg(n));
        // gzip -dc leaves the packed fixture alone and writes to standard output, which goes into
        // the image file.
        ASSERT_EQ(Spawn(QStringLiteral("gzip"),
                        {QStringLiteral("-dc"), QStringLiteral(KV_FIXTURES "/") + QString::fromLatin1(gz)}, image),
                  0);
        ASSERT_TRUE(
            RunTool(QStringLiteral(KV_KVSCAN), {QStringLiteral("scan"), QStringLiteral("--save-scan"), saved, image}));

        Readers loaded;
        std::vector<uint8_t> block;
        DriveRecord stored{};
        ASSERT_TRUE(Load(saved, image, loaded, block, stored));
        ASSERT_TRUE(IsFileSystemMode(stored));
        // With an empty store the second file ends after its item count, so its size is known
        // exactly.
        const FoundItemStore none;
        ASSERT_TRUE(Write(loaded.Source(stored, none), again));
        // The block's length comes from Load. The items kvscan saved lie behind this point and are
        // cut off before the comparison.
        const qsizetype end = qsizetype(kBlockOffset + block.size());
        EXPECT_TRUE(Undated(saved).left(end) == Undated(again).left(end));
        EXPECT_EQ(Undated(again).size(), end + 4);  // an item count of 0 follows
    }
}
