// Scan files saved by kvscan for each reader (FAT, exFAT, NTFS and a raw
// carve), damaged one way at a time and resumed with --extract: each run
// stays small, ends with status 1 and says what is wrong, and every file it
// lists is written or counted as failed.
#include "tests/TestProcess.h"
#include "tests/resume/ScanFileLayout.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <sys/resource.h>

namespace {

using namespace scan_file_layout;

// A file below a folder that is not the root: the pair the tree damages edit.
bool FileInFolder(const Layout& l, size_t& file, size_t& folder)
{
    // Picks the first pair in item order and never uses item 0 for either half. A folder whose own
    // ParentId is 0 is passed over, so a file directly below such a folder does not match.
    for (size_t f = 1; f < l.Items.size(); ++f) {
        if (l.Items[f].Folder) continue;
        for (size_t g = 1; g < l.Items.size(); ++g)
            if (l.Items[g].Folder && l.Items[g].Id == l.Items[f].ParentId && l.Items[g].ParentId != 0) {
                file = f;
                folder = g;
                return true;
            }
    }
    // On false, file and folder keep the caller's values, so the caller must check the result
    // before indexing with them.
    return false;
}

// Each value needs a row in the damages table and a case in the switch; without a case the copy
// would be resumed undamaged.
enum class Damage {
    SectorSizeAllOnes,
    CutAfterCount,
    CountTooLarge,
    OtherReadersByte,
    FolderParentMissing,
    OwnParent,
    EachOthersParent,
    RepeatedId,
    FileIdZero,
    CutInsideItems,
    BytesPastTheEnd,
};

struct Reader {
    const char* Name;
    QStringList ScanArgs;  // before the image
    const char* Image;
    // Must differ from the byte this reader's own scan saves, or OtherReadersByte would change
    // nothing.
    uint8_t OtherFsByte;
};

class DamagedScanFile : public ::testing::Test {
protected:
    // Runs once for the suite, so all readers share these images. gzip -dc writes to stdout, which
    // the last Spawn argument turns into the image file.
    static void SetUpTestSuite()
    {
        dir_ = new QTemporaryDir();
        const QString fixtures = QStringLiteral(KV_FIXTURES);
        Spawn(QStringLiteral("bash"), {fixtures + QStringLiteral("/fat/make_fat_images.sh"), Path("fat")});
        Spawn(QStringLiteral("gzip"), {QStringLiteral("-dc"), fixtures + QStringLiteral("/exfat/fuse.img.gz")},
              Path("fuse.img"));
        Spawn(QStringLiteral("gzip"), {QStringLiteral("-dc"), fixtures + QStringLiteral("/ntfs/tree.img.gz")},
              Path("tree.img"));
    }
    static void TearDownTestSuite()
    {
        // QTemporaryDir removes the folder with all images, scan files and output in its
        // destructor.
        delete dir_;
        dir_ = nullptr;
    }
    static QString Path(const QString& name) { return dir_->filePath(name); }
    // Null outside the suite's set-up and tear-down, so Path may only be called between them.
    static inline QTemporaryDir* dir_ = nullptr;
};

TEST_F(DamagedScanFile, EachDamageOfEachReaderEndsWithStatusOneAndEveryListedFileAccounted)
{
    const Reader readers[] = {
        {"fat", {}, "fat/fat16.img", 4},
        {"exfat", {}, "fuse.img", 2},
        {"ntfs", {}, "tree.img", 3},
        {"raw", {QStringLiteral("--fs"), QStringLiteral("raw")}, "fat/fat16.img", 2},
    };
    const struct {
        Damage What;
        const char* Name;
        const char* Said;  // a part of what stderr must hold
    } damages[] = {
        {Damage::SectorSizeAllOnes, "sector size 0xFFFFFFFF", "sector size is no disk's"},
        {Damage::CutAfterCount, "cut after the item count", "whole item(s) of the"},
        {Damage::CountTooLarge, "item count larger than the items", "whole item(s) of the"},
        {Damage::OtherReadersByte, "another reader's file-system byte", "kvscan: "},
        {Damage::FolderParentMissing, "a folder's parent names no item", "name a folder the file does not hold"},
        {Damage::OwnParent, "a folder its own parent", "their own folder or in a loop"},
        {Damage::EachOthersParent, "two items each other's parent", "put under the root"},
        {Damage::RepeatedId, "an id repeated", "repeat the id of another"},
        // NTFS would take id 0 for MFT record 0, $MFT itself.
        {Damage::FileIdZero, "a file's id 0", "1 item(s) have an id no found item can have; left out"},
        {Damage::CutInsideItems, "cut inside the items", "whole item(s) of the"},
        {Damage::BytesPastTheEnd, "bytes past the last item", "follow its last counted item"},
    };
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.Name);
        const QString saved = Path(QString::fromLatin1(reader.Name) + QStringLiteral(".kvs"));
        QStringList args{QStringLiteral("scan")};
        args << reader.ScanArgs << QStringLiteral("--save-scan") << saved << Path(QString::fromLatin1(reader.Image));
        const ProcessResult scan = Exec(KV_KVSCAN, args);
        // Every damage below edits this scan's file, so a failed scan ends the whole test, later
        // readers included.
        ASSERT_EQ(scan.Status, 0) << scan.Err.constData();
        const QByteArray good = ReadAll(saved);
        const Layout layout = Parse(good);
        size_t file = 0, folder = 0;
        ASSERT_TRUE(FileInFolder(layout, file, folder)) << "no file below a folder";
        // Keeps whole items ahead of the CutInsideItems cut: with 4 items it falls in item 2,
        // leaving items 0 and 1 complete.
        ASSERT_GE(layout.Items.size(), 4u);
        const Item& fi = layout.Items[file];
        const Item& fo = layout.Items[folder];

        for (const auto& damage : damages) {
            SCOPED_TRACE(damage.Name);
            // Each damage starts from a fresh copy, so damages never add up.
            QByteArray d = good;
            switch (damage.What) {
            case Damage::SectorSizeAllOnes: Put(d, kRecord + 2508, 0xFFFFFFFFu, 4); break;
            // Keeps the 4-byte count but drops all that follows, so the count promises items that
            // are gone.
            case Damage::CutAfterCount: d.truncate(layout.CountAt + 4); break;
            // With 4 items the count says 1004, while the file's length stays the same.
            case Damage::CountTooLarge: Put(d, layout.CountAt, layout.Items.size() + 1000, 4); break;
            case Damage::OtherReadersByte: d[kRecord + 2529] = char(reader.OtherFsByte); break;
            case Damage::FolderParentMissing: Put(d, fo.At + 56, 0x7123456, 8); break;
            case Damage::OwnParent: Put(d, fo.At + 56, uint64_t(fo.Id), 8); break;
            // The file already names the folder as its parent, so pointing the folder at the file
            // is what closes the loop.
            case Damage::EachOthersParent:
                Put(d, fo.At + 56, uint64_t(fi.Id), 8);
                Put(d, fi.At + 56, uint64_t(fo.Id), 8);
                break;
            case Damage::RepeatedId: Put(d, layout.Items[file].At + 64, uint64_t(layout.Items[folder].Id), 8); break;
            case Damage::FileIdZero: Put(d, fi.At + 64, 0, 8); break;
            // The id at offset 64 is 8 bytes wide, so 40 bytes in is still inside the item.
            case Damage::CutInsideItems: d.truncate(layout.Items[layout.Items.size() / 2].At + 40); break;
            case Damage::BytesPastTheEnd: d.append(QByteArray(100, '\0')); break;
            }
            const QString damaged = Path(QStringLiteral("damaged.kvs"));
            const QString out = Path(QStringLiteral("out"));
            // All runs share one output folder; files left by the previous damage must not be
            // there for the next.
            QDir(out).removeRecursively();
            {
                // The block closes the file, flushing its buffer, before the child process reads
                // it.
                QFile f(damaged);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                f.write(d);
            }
            const ProcessResult r =
                Exec(KV_KVSCAN, {QStringLiteral("resume"), QStringLiteral("--extract"), out, damaged});
            EXPECT_EQ(r.Status, 1) << r.Err.constData();
            EXPECT_TRUE(r.Err.contains(damage.Said)) << r.Err.constData();
            // The biggest child so far: a 4-byte field taken as a size once
            // made a resume of a small file take gigabytes.
            struct rusage ru {};
            // This is the peak of the largest child waited for so far, scans and set-up included,
            // and it never drops. Once one run passes the limit of 1048576 KiB (1 GiB), later
            // rounds fail too, so look at the first failure.
            getrusage(RUSAGE_CHILDREN, &ru);
            EXPECT_LT(ru.ru_maxrss, 1L << 20) << "KiB at most";
            // Counts stdout lines whose third tab-separated field is "file"; value(2) gives an
            // empty field for shorter lines.
            int listed = 0;
            for (const QByteArray& line : r.Out.split('\n'))
                if (line.split('\t').value(2) == "file") ++listed;
            const QRegularExpression totals(QStringLiteral("kvscan: (\\d+) file\\(s\\) written, (\\d+) failed"));
            const QRegularExpressionMatch m = totals.match(QString::fromUtf8(r.Err));
            // With 5 files listed, 4 written and 1 failed agree. A run that prints no totals must
            // not have listed any file.
            if (m.hasMatch()) EXPECT_EQ(listed, m.captured(1).toInt() + m.captured(2).toInt()) << r.Err.constData();
            else EXPECT_EQ(listed, 0) << r.Err.constData();
        }
    }
}

}  // namespace
