// Pictures read straight from the device (carved and HFS files), and the
// store's look at a deleted photo's first sector when it is added.
#include "tests/preview/PreviewTestUtil.h"

#include "devices/DriveRecord.h"
#include "fs/fat/CDosPartition.h"
#include "platform/Source.h"
#include "platform/SourceHandle.h"
#include "preview/EmbeddedPreview.h"

#include <QBuffer>
#include <QImage>

using namespace previewtest;

namespace {

// A source whose every byte tells its position apart.
class PatternDisk {
public:
    // Fills the buffer first and only then builds the source from it, so that reads through
    // Handle() can be compared with At(). The start value is fixed, so each run sees the same
    // bytes.
    explicit PatternDisk(size_t bytes) : bytes_(bytes)
    {
        uint32_t x = 7;
        for (auto& b : bytes_) {
            // The arithmetic wraps modulo 2^32. The top byte is taken because the low bits of such
            // a generator repeat soon: the lowest byte alone would recur every 256 steps.
            x = x * 1664525u + 1013904223u;
            b = uint8_t(x >> 24);
        }
        source_ = std::make_shared<MemorySource>(bytes_);
    }
    // The pointer is borrowed: source_ keeps its share of the ownership, so use it only while this
    // disk lives.
    Source* Handle() const { return source_.get(); }
    // Copies the expected bytes out without a range check: offset + n must stay within the size
    // given to the constructor.
    QByteArray At(uint64_t offset, uint64_t n) const
    {
        return QByteArray(reinterpret_cast<const char*>(bytes_.data()) + offset, qsizetype(n));
    }

private:
    std::vector<uint8_t> bytes_;
    std::shared_ptr<MemorySource> source_;
};

// Fills one or both picture slots; an omitted second slot has offset 0 and length 0. The id is
// 2^40 plus the start, so items with different starts get different ids.
FoundFileInfo Carved(uint64_t start, uint64_t off0, uint32_t len0, uint64_t off1 = 0, uint32_t len1 = 0)
{
    FoundFileInfo f;
    f.Start = start;
    f.EmbeddedImageOffset[0] = off0;
    f.EmbeddedImageLength[0] = len0;
    f.EmbeddedImageOffset[1] = off1;
    f.EmbeddedImageLength[1] = len1;
    f.Id = (int64_t(1) << 40) + int64_t(start);
    return f;
}

}  // namespace

TEST(EmbeddedPreview, ReadsOnlyThePicture)
{
    PatternDisk disk(1 << 20);
    PreviewFolder folder;
    struct Case {
        FoundFileInfo Item;
        bool Cd;
        uint64_t FirstByte;  // of the device, where the written bytes start
        qsizetype Written;
    };
    // An offset splits into whole sectors and a skip. In the first row 0x1234 is 4,660 = 9 * 512 +
    // 52, so the bytes start in sector 109 at 0x34, and 2,048 + 1,024 - 52 = 3,020 of them are
    // expected. The second row leaves slot 0 empty, so slot 1 counts: 0x2000 is 16 sectors with no
    // skip.
    const Case cases[] = {
        {Carved(100, 0x1234, 0x800), false, 109 * 512 + 0x34, 3020},
        {Carved(100, 0, 0, 0x2000, 0x9000), false, 116 * 512, 0x9000 + 1024},
        // No picture recorded: the first 1,024 bytes of the file.
        {Carved(100, 0, 0), false, 100 * 512, 1024},
        // Optical media count in 2,048-byte units; a skip past 1,024 still
        // gets the whole picture.
        {Carved(10, 0x1000 + 1500, 0x100), true, 0, 0x100 + 1024 - 0},
    };
    for (const Case& c : cases) {
        const EmbeddedReadPlan p = PlanEmbeddedRead(c.Item, c.Cd);
        const QByteArray bytes =
            ReadEmbeddedPicture(folder.Place(), disk.Handle(), c.Item, QStringLiteral("x.NEF"), c.Cd);
        if (!c.Cd) {
            EXPECT_EQ(bytes.size(), c.Written);
            EXPECT_EQ(bytes, disk.At(c.FirstByte, uint64_t(c.Written)));
        } else {
            // In CD mode the reader wants raw 2,352-byte sectors; only the bounds matter here.
            EXPECT_EQ(p.Sector, 10u + 2u);
            EXPECT_EQ(p.Skip, 1500u);
            // The offset 5,596 is 2 * 2,048 + 1,500, hence sector 12 and skip 1,500. Length +
            // 1,024 - skip would fall below zero here (256 + 1,024 - 1,500), so the test asks for
            // at least the picture's own length.
            EXPECT_GE(uint64_t(bytes.size()), uint64_t(c.Item.EmbeddedImageLength[0]));
        }
    }
    // The buffer may take 1 GiB, not a byte more.
    EXPECT_FALSE(PlanEmbeddedRead(Carved(1, 512, (1u << 30) - 1024), false).TooLarge);
    // Offset 512 is one whole sector, so nothing is skipped and the size is the length plus 1,024:
    // exactly 2^30 in the check above, 2^30 + 512 in this one.
    EXPECT_TRUE(PlanEmbeddedRead(Carved(1, 512, (1u << 30) - 512), false).TooLarge);
    // Ten bytes are no large read, so the refusal must come from the position: 2,048 sectors added
    // to UINT64_MAX - 1 would wrap round to 2,046.
    FoundFileInfo huge = Carved(UINT64_MAX - 1, 0x100000, 10);
    EXPECT_TRUE(PlanEmbeddedRead(huge, false).TooLarge);

    // A stop request leaves the buffer as zeros.
    folder.SetStop(true);
    // The result keeps its planned 3,020 bytes, so its length does not tell a stopped read from a
    // finished one.
    EXPECT_EQ(
        ReadEmbeddedPicture(folder.Place(), disk.Handle(), Carved(100, 0x1234, 0x800), QStringLiteral("x.NEF"), false),
        QByteArray(3020, '\0'));
}

TEST(EmbeddedPreview, RepairsErfAndMrwStarts)
{
    struct Case {
        const char* Name;
        QByteArray In, Out;
    };
    // The explicit length 3 keeps a leading zero byte, at which a plain C string would end. Only
    // the first byte may change, and only for the right name: a.MRW with 0xD9 in second place and
    // a.jpg must come back as they were.
    const Case cases[] = {
        {"a.erf", QByteArray("\xEE\xD8\xFF", 3), QByteArray("\xFF\xD8\xFF", 3)},
        {"a.erf", QByteArray("\xFF\xD8\xFF", 3), QByteArray("\xFF\xD8\xFF", 3)},
        {"a.MRW", QByteArray("\x00\xD8\xFF", 3), QByteArray("\xFF\xD8\xFF", 3)},
        {"a.MRW", QByteArray("\x00\xD9\xFF", 3), QByteArray("\x00\xD9\xFF", 3)},
        {"a.jpg", QByteArray("\xEE\xD8\xFF", 3), QByteArray("\xEE\xD8\xFF", 3)},
    };
    for (const Case& c : cases) {
        // The repair works in place, so it gets a copy and the table stays constant.
        QByteArray b = c.In;
        RepairPictureStart(b, QString::fromLatin1(c.Name));
        EXPECT_EQ(b, c.Out) << c.Name;
    }
}

TEST(EmbeddedPreview, LoadedPicturesLeaveNoFile)
{
    PreviewFolder folder;
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray jpeg;
    QBuffer b(&jpeg);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "JPEG");
    for (bool convert : {false, true}) {
        // The 1,024 zeros after the JPEG imitate the surplus that a device read brings along;
        // decoding must not be upset by them.
        const QImage got =
            LoadPreviewBytes(folder.Place(), 5, QStringLiteral("p.jpg"), jpeg + QByteArray(1024, '\0'), convert);
        EXPECT_EQ(got.size(), QSize(30, 20));
        EXPECT_TRUE(folder.Files().isEmpty());
    }
    // Bytes that are no picture must give a null image and still leave nothing in the folder.
    EXPECT_TRUE(LoadPreviewBytes(folder.Place(), 6, QStringLiteral("p.jpg"), QByteArray(100, 'x'), true).isNull());
    EXPECT_TRUE(folder.Files().isEmpty());
}

class PreviewHooks : public HeaderRecordsFixture {};

TEST_F(PreviewHooks, DeletedPhotoGetsItsEmbeddedPictureWhenAdded)
{
    if (!Have("mkfs.vfat") || !Have("mcopy") || !Have("convert") || !Have("exiftool"))
        GTEST_SKIP() << "dosfstools, mtools, ImageMagick or exiftool missing";
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("photo.jpg")), thumb = dir.filePath(QStringLiteral("t.jpg"));
    // The fixed seed makes the random plasma the same on each run.
    ASSERT_EQ(Exec(QStringLiteral("convert"), {"-seed", "3", "-size", "320x240", "plasma:", photo}).Status, 0);
    ASSERT_EQ(Exec(QStringLiteral("convert"), {photo, "-resize", "80x60", thumb}).Status, 0);
    // With "<=" exiftool stores the content of the thumbnail file as the tag's value;
    // -overwrite_original stops it from keeping a backup copy.
    ASSERT_EQ(
        Exec(QStringLiteral("exiftool"), {"-q", "-overwrite_original", "-ThumbnailImage<=" + thumb, photo}).Status, 0);
    const QString img = dir.filePath(QStringLiteral("fat.img"));
    ASSERT_EQ(Exec(QStringLiteral("truncate"), {"-s", "16M", img}).Status, 0);
    ASSERT_EQ(Exec(QStringLiteral("/usr/sbin/mkfs.vfat"), {"-F", "16", img}).Status, 0);
    ASSERT_EQ(Exec(QStringLiteral("mcopy"), {"-i", img, photo, "::/PHOTO.JPG"}).Status, 0);
    // Deleting on FAT marks the directory entry and frees the clusters but leaves their data, so
    // the photo's first sector can still be read.
    ASSERT_EQ(Exec(QStringLiteral("mdel"), {"-i", img, "::/PHOTO.JPG"}).Status, 0);

    DriveRecord drive;
    drive.SetDevicePath(img);
    drive.SectorSize = 512;
    drive.Handle = OpenSourceHandle(img.toStdString());
    CDosPartition reader;
    FoundItemStore store;
    // The check reads the scan's own source.
    store.SetSource(drive);
    // Source and hooks must both be in place before ScanImage, since the look at the first sector
    // happens while items are being added.
    store.SetHooks(PreviewStoreHooks({&reader, nullptr, nullptr}));
    const std::vector<ListedItem> items = ScanImage(reader, store, img, kFatRootId, kFatRootParentId);
    int deleted = 0;
    const QByteArray thumbBytes = ReadAll(thumb);
    for (const ListedItem& i : items) {
        if (i.Folder || !i.Deleted) continue;
        ++deleted;
        const FoundFileInfo* f = store.Item(i.Id);
        ASSERT_TRUE(f);
        EXPECT_NE(f->EmbeddedImageOffset[0], 0u);
        EXPECT_GT(f->EmbeddedImageLength[0], 0u);
        // The recorded picture is the thumbnail exiftool put there.
        const QByteArray file = ReadAll(photo);
        // The offset counts from the start of the file, so it can be tried on the host's copy of
        // the photo; 0xFF 0xD8 is the marker that opens a JPEG.
        EXPECT_EQ(file.mid(qsizetype(f->EmbeddedImageOffset[0]), 2), QByteArray("\xFF\xD8", 2));
        EXPECT_TRUE(file.contains(thumbBytes));
    }
    // Without this count the test would pass even if the scan found no deleted file and the loop
    // checked nothing.
    EXPECT_EQ(deleted, 1);
    // The cache is shared by the whole process, so it is emptied before the temporary folder and
    // its image go.
    SourceCache::Instance().Clear();
}
