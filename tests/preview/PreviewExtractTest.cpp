// Copies of found files for display, from the savers' FAT, exFAT and NTFS
// images: whole files byte for byte, embedded pictures alone, names made
// from the id, the counter and the extension, and unreadable sectors and
// stop requests handled as the savers handle them.
#include "tests/preview/PreviewTestUtil.h"

#include "fs/fat/CDosPartition.h"
#include "fs/fat/FatExtents.h"
#include "fs/fat/exfat/CexFAT.h"
#include "fs/ntfs/NTFileSys.h"
#include "platform/Source.h"
#include "platform/SourceHandle.h"
#include "preview/PreviewKinds.h"

#include <QCryptographicHash>

using namespace previewtest;

namespace {

// The fixture keeps images in dir_ and extracts in folder_. A test passes folder_.Place() to an
// extract function and the returned path to Take, which removes the file, so TearDown can require
// an empty folder.
class PreviewExtract : public HeaderRecordsFixture {
protected:
    void TearDown() override
    {
        // Every test removes what it extracted.
        EXPECT_TRUE(folder_.Files().isEmpty()) << folder_.Files().join(u' ').toStdString();
        // The cache is shared by the whole process, so it is emptied here to keep one test's
        // sources from reaching the next.
        SourceCache::Instance().Clear();
        HeaderRecordsFixture::TearDown();
    }
    // The extract's bytes; the file is removed.
    static QByteArray Take(const QString& path)
    {
        // The bytes are read before the file is removed. The existence check makes an expected
        // empty result still require a file on disk, which the stop case in the FAT test relies
        // on.
        const QByteArray bytes = ReadAll(path);
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
        QFile::remove(path);
        return bytes;
    }
    QTemporaryDir dir_;
    PreviewFolder folder_;
};

// The match is exact, case included, and skips folders. The result points into items, so it holds
// only while that vector lives unchanged; a path that isn't listed gives nullptr, which callers
// assert against before use.
const ListedItem* Find(const std::vector<ListedItem>& items, const QString& path)
{
    for (const ListedItem& i : items)
        if (!i.Folder && i.Path == path) return &i;
    return nullptr;
}

}  // namespace

TEST(PreviewNames, IdCounterScannedAndExtension)
{
    struct Case {
        int64_t Id;
        uint32_t Counter;
        const char* Name;
        const char* File;
    };
    // The name is the id's digits, the counter's digits, "Scanned", then the text from the last
    // dot: 4711 and 3 with IMG_1.NEF give 47113Scanned.NEF. A comma in the extension becomes a
    // dash, a counter of 0 is still written, and a name without a dot is appended whole. In
    // x./../etc the last dot is followed by /etc, and the slash is dropped.
    const Case cases[] = {
        {41, 27, "IMG.JPG", "4127Scanned.JPG"},
        {4711, 3, "IMG_1.NEF", "47113Scanned.NEF"},
        {1, 0, "a,b.c,d", "10Scanned.c-d"},
        {2, 5, "noext", "25Scannednoext"},
        // The extension comes from disk: no folder can be named in it.
        {3, 1, "x./../etc", "31Scanned.etc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = PreviewTempFileName(c.Id, c.Counter, QString::fromUtf8(c.Name));
        EXPECT_EQ(file, QString::fromUtf8(c.File));
        EXPECT_FALSE(file.contains(u'/'));
    }
}

TEST_F(PreviewExtract, FatFilesWholeAndPictures)
{
    if (!Have("mkfs.vfat") || !Have("mcopy") || !Have("convert"))
        GTEST_SKIP() << "dosfstools, mtools or ImageMagick missing";
    // The script's argument 16 matches the fat16.img and files16 used below; files16 holds the
    // originals that the extracts are compared with.
    const ProcessResult made = Exec(Fixtures() + QStringLiteral("/save/make_fat_saves.sh"), {dir_.path(), "16"});
    ASSERT_EQ(made.Status, 0) << made.Err.toStdString();
    const QString img = dir_.filePath(QStringLiteral("fat16.img"));
    const QString files = dir_.filePath(QStringLiteral("files16"));
    CDosPartition reader;
    FoundItemStore store;
    const std::vector<ListedItem> items = ScanImage(reader, store, img, kFatRootId, kFatRootParentId);

    int compared = 0;
    // Short names as the volume keeps them, case bits and all; the deleted file lost its first letter.
    const std::pair<const char*, const char*> pairs[] = {{"B.jpg", "B.jpg"},
                                                         {"C 写真.jpg", "C 写真.jpg"},
                                                         {"DCIM/Été/Über.jpg", "DCIM/Été/Über.jpg"},
                                                         {"xone.jpg", "gone.jpg"}};
    for (const auto& [path, original] : pairs) {
        SCOPED_TRACE(path);
        const ListedItem* listed = Find(items, QString::fromUtf8(path));
        ASSERT_TRUE(listed);
        // This is a copy of the store's record, so a test can change its fields without altering
        // what the store gives for the same id later.
        FoundFileInfo item = *store.Item(listed->Id);
        const QString out = ExtractFatFileToTemp(folder_.Place(), reader, item, item.Size, listed->Name);
        EXPECT_TRUE(QFileInfo(out).fileName().endsWith(QStringLiteral("Scanned.jpg"), Qt::CaseInsensitive));
        EXPECT_EQ(Take(out), ReadAll(files + u'/' + QString::fromUtf8(original)));
        ++compared;
    }
    EXPECT_EQ(compared, 4);

    const ListedItem* c = Find(items, QStringLiteral("C 写真.jpg"));
    ASSERT_TRUE(c);
    const QByteArray whole = ReadAll(files + QStringLiteral("/C 写真.jpg"));

    // Two extractions of one item are two files.
    FoundFileInfo item = *store.Item(c->Id);
    // Both extracts exist at the same time, since neither is taken until the second is made. The
    // id and extension are the same for both, so the names have to differ by something else.
    const QString first = ExtractFatFileToTemp(folder_.Place(), reader, item, item.Size, c->Name);
    const QString second = ExtractFatFileToTemp(folder_.Place(), reader, item, item.Size, c->Name);
    EXPECT_NE(first, second);
    EXPECT_EQ(Take(first), Take(second));

    // A length cap; a JPEG whose record knows a picture gives the picture.
    EXPECT_EQ(Take(ExtractFatFileToTemp(folder_.Place(), reader, item, 5000, c->Name)), whole.left(5000));
    // The picture covers bytes 700 to 3699 of the file. The check is startsWith, so it fixes where
    // the extract begins and its first 3000 bytes, but not its exact length.
    item.EmbeddedImageOffset[0] = 700;
    item.EmbeddedImageLength[0] = 3000;
    EXPECT_TRUE(
        Take(ExtractFatFileToTemp(folder_.Place(), reader, item, item.Size, c->Name)).startsWith(whole.mid(700, 3000)));

    // An unreadable sector inside the file: the full length, zeros there.
    item = *store.Item(c->Id);
    // The record was copied afresh above to drop the picture fields, so the whole file is
    // extracted again. Sector 9 after the first holds file bytes 4608 to 5119, the range zeroed in
    // want; this needs the file's first ten sectors to lie in one run.
    const uint64_t bad = FatFirstSector(reader, item) + 9;
    // The extraction reads through the reader's own source, not a path.
    const std::shared_ptr<Source> held = reader.Handle();
    // The faulty source wraps the reader's own, with bad as its one listed sector. It is swapped
    // in for a single extraction and held is put back afterwards, so the stop case below runs on
    // the plain source.
    reader.SetSource(std::make_shared<FaultySource>(held, std::set<uint64_t>{bad}));
    QByteArray want = whole;
    want.replace(9 * 512, 512, QByteArray(512, '\0'));
    EXPECT_EQ(Take(ExtractFatFileToTemp(folder_.Place(), reader, item, item.Size, c->Name)), want);
    reader.SetSource(held);

    // A stop request ends the copy before its next cluster.
    folder_.SetStop(true);
    // The stop is set before the extraction starts, so no cluster is copied, yet Take still
    // expects the file to exist, with no bytes in it.
    EXPECT_EQ(Take(ExtractFatFileToTemp(folder_.Place(), reader, item, item.Size, c->Name)), QByteArray());
}

TEST_F(PreviewExtract, ExFatFilesWholeAndPictures)
{
    const QString img = Unpack(dir_, QStringLiteral("save/frag.img.gz"), QStringLiteral("frag.img"));
    ASSERT_FALSE(img.isEmpty());
    CexFAT reader;
    FoundItemStore store;
    const std::vector<ListedItem> items = ScanImage(reader, store, img, kExFatRootId, kExFatRootParentId);
    int compared = 0;
    // Each line is 64 hex digits, two separator characters, then ./ and the path, so the path
    // starts at byte 68. Shorter pieces, such as the empty one after a final newline, are skipped.
    for (const QByteArray& line : ReadAll(Fixtures() + QStringLiteral("/save/frag.sha256")).split('\n')) {
        if (line.size() < 68) continue;
        const QString path = QString::fromUtf8(line.mid(66)).mid(2);  // after "  ./"
        SCOPED_TRACE(path.toStdString());
        const ListedItem* listed = Find(items, path);
        ASSERT_TRUE(listed);
        FoundFileInfo item = *store.Item(listed->Id);
        const QByteArray bytes = Take(ExtractExFatFileToTemp(folder_.Place(), reader, item, item.Size, listed->Name));
        EXPECT_EQ(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(), line.left(64));
        // The picture case runs for the first file alone; the same increment counts the files, so
        // the total checked after the loop includes it.
        if (compared++ == 0) {
            // The picture fields go into a second copy, and the expected 600 bytes come from the
            // extract whose hash was just checked.
            FoundFileInfo withPicture = item;
            withPicture.EmbeddedImageOffset[0] = 1000;
            withPicture.EmbeddedImageLength[0] = 600;
            EXPECT_TRUE(Take(ExtractExFatFileToTemp(folder_.Place(), reader, withPicture, item.Size, listed->Name))
                            .startsWith(bytes.mid(1000, 600)));
        }
    }
    EXPECT_EQ(compared, 4);
}

TEST_F(PreviewExtract, NtfsDataKindsAndPictures)
{
    if (!Have("ntfscat")) GTEST_SKIP() << "ntfs-3g's tools missing";
    for (const char* fixture : {"save/kinds.img.gz", "ntfs/dcim.img.gz"}) {
        SCOPED_TRACE(fixture);
        const QString img = Unpack(dir_, QString::fromLatin1(fixture), QStringLiteral("ntfs.img"));
        ASSERT_FALSE(img.isEmpty());
        NTFileSys reader;
        FoundItemStore store;
        const std::vector<ListedItem> items = ScanImage(reader, store, img, kNtfsRootId, kNtfsRootParentId);
        int compared = 0, seen = 0;
        for (const ListedItem& listed : items) {
            if (listed.Folder || listed.Deleted) continue;
            // With more than 50 items, one file in ten is compared: seen values 0, 10, 20 and so
            // on pass. Paths starting with frag are compared whatever their turn. A smaller
            // listing is compared in full, because the size test fails first and seen is never
            // advanced.
            if (items.size() > 50 && seen++ % 10 && !listed.Path.startsWith(QLatin1String("frag"))) continue;
            // ntfscat reads the same path from the image independently of the reader under test,
            // and its output is the expected content. Files it fails on are skipped.
            const ProcessResult cat = Exec(QStringLiteral("ntfscat"), {img, u'/' + listed.Path});
            if (cat.Status != 0) continue;
            SCOPED_TRACE(listed.Path.toStdString());
            FoundFileInfo item = *store.Item(listed.Id);
            const QByteArray bytes = Take(ExtractNtfsFileToTemp(folder_.Place(), reader, item, item.Size, listed.Name));
            EXPECT_EQ(bytes, cat.Out);
            if (listed.Path == QLatin1String("small.jpg")) {
                EXPECT_EQ(bytes.size(), 300);
            }
            ++compared;
            if (listed.Path != QLatin1String("plain.jpg")) continue;
            // A JPEG with a recorded picture is copied whole on NTFS...
            item.EmbeddedImageOffset[0] = 1000;
            // Two pictures are recorded, 2000 bytes at 1000 and 100 bytes at 5000. The RAW case
            // below expects the extract to begin with the first, the longer one.
            item.EmbeddedImageLength[0] = 2000;
            item.EmbeddedImageOffset[1] = 5000;
            item.EmbeddedImageLength[1] = 100;
            EXPECT_EQ(Take(ExtractNtfsFileToTemp(folder_.Place(), reader, item, item.Size, listed.Name)), cat.Out);
            // ...a camera RAW file gives the picture alone.
            const QString raw =
                ExtractNtfsFileToTemp(folder_.Place(), reader, item, item.Size, QStringLiteral("x.NEF"));
            // The item is the same as in the JPEG case; only the name passed in differs, so the
            // extension decides between whole file and picture.
            EXPECT_TRUE(raw.endsWith(QStringLiteral("Scanned.NEF")));
            const QByteArray picture = Take(raw);
            EXPECT_TRUE(picture.startsWith(cat.Out.mid(1000, 2000)));
            // Being shorter than the file rules out a copy that runs from the picture to some
            // full-length extract.
            EXPECT_LT(picture.size(), cat.Out.size());
        }
        // The loop skips files for several reasons, so this minimum keeps a fixture from passing
        // with little or nothing compared.
        EXPECT_GE(compared, 5);
        // Both fixtures unpack to the name ntfs.img in the same folder, so the cache is emptied
        // before that path holds the other image.
        SourceCache::Instance().Clear();
    }
}

// A FAT16 volume of 4,096-byte sectors: read as a file (which reports 512,
// so the reader takes the unit its boot sector records) and as a source of
// 4,096-byte sectors (a loop device of that size would be one). Preview
// gives the files' bytes, the deleted one's too, either way.
TEST_F(PreviewExtract, VolumeOf4KSectorsGivesTheFilesBytes)
{
    if (!Have("mkfs.vfat") || !Have("mcopy") || !Have("convert"))
        GTEST_SKIP() << "dosfstools, mtools or ImageMagick missing";
    // 24 MiB in clusters of one 4096-byte sector is at most 6144 clusters, enough for FAT16, which
    // needs 4085. The folder is passed as $1, with the dash taking $0, so its path needs no
    // quoting inside the script. lost.jpg is deleted only after both files are copied in; the
    // copies outside the image stay as the expected bytes.
    const ProcessResult made =
        Exec(QStringLiteral("bash"),
             {QStringLiteral("-c"),
              QStringLiteral("set -e; export PATH=$PATH:/usr/sbin:/sbin MTOOLS_SKIP_CHECK=1; cd \"$1\";"
                             "truncate -s 24M v.img; mkfs.vfat -F 16 -S 4096 -s 1 v.img >/dev/null;"
                             "convert -seed 5 -size 160x120 plasma:fractal -quality 85 kept.jpg;"
                             "convert -size 90x60 gradient:red-blue -quality 80 lost.jpg;"
                             "mcopy -i v.img kept.jpg lost.jpg :: 2>/dev/null; mdel -i v.img ::/lost.jpg 2>/dev/null"),
              QStringLiteral("-"), dir_.path()});
    ASSERT_EQ(made.Status, 0) << made.Err.toStdString();
    const QString img = dir_.filePath(QStringLiteral("v.img"));
    const QByteArray kept = ReadAll(dir_.filePath(QStringLiteral("kept.jpg")));
    const QByteArray lost = ReadAll(dir_.filePath(QStringLiteral("lost.jpg")));
    for (const bool asFile : {true, false}) {
        SCOPED_TRACE(asFile ? "as a file" : "as a 4 KiB source");
        CDosPartition reader;
        FoundItemStore store;
        // The reader is set up by hand because the unit differs per pass. The scan's sector size,
        // the source's unit and the sector count must agree: 24 MiB is 49152 sectors of 512 bytes
        // or 6144 of 4096.
        reader.Store = &store;
        reader.Scan.Headers = GlobalApp::ActiveHeaderRecords;
        const uint32_t unit = asFile ? 512 : 4096;
        reader.Scan.SectorSize = unit;
        reader.SetSource(WithUnit(OpenSourceHandle(img.toStdString()), unit));
        reader.Initialize(0, uint64_t(QFileInfo(img).size()) / unit, nullptr, img);
        reader.ScanVolume();
        // In the 512-byte pass this shows that the reader took its sector size from the volume,
        // since it was given 512.
        EXPECT_EQ(reader.SectorSize, 4096u);
        EXPECT_FALSE(reader.BootDamaged);
        const std::vector<ListedItem> items =
            ListStoreItems(store, kFatRootId, kFatRootParentId, GlobalApp::ActiveHeaderRecords);
        // Deletion loses the first letter of the short name, so lost.jpg is listed with an X in
        // its place.
        for (const auto& [path, bytes] :
             {std::pair{QStringLiteral("KEPT.JPG"), kept}, std::pair{QStringLiteral("XOST.JPG"), lost}}) {
            SCOPED_TRACE(qPrintable(path));
            const ListedItem* listed = nullptr;
            // Case is ignored here, unlike in Find, so the check doesn't depend on how the listing
            // writes short names.
            for (const ListedItem& i : items)
                if (!i.Folder && i.Path.compare(path, Qt::CaseInsensitive) == 0) listed = &i;
            ASSERT_TRUE(listed);
            FoundFileInfo item = *store.Item(listed->Id);
            EXPECT_EQ(Take(ExtractFatFileToTemp(folder_.Place(), reader, item, item.Size, listed->Name)), bytes);
        }
    }
}
