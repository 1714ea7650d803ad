/*
 * Checks how FoundItemStore sorts a file, by its name alone, into a type folder and a category.
 * The text after the last dot is matched without regard to case against a fixed table, and an
 * extension not found there takes the next id of a countdown that ends at a floor. The category is
 * found separately: a fixed list first, then the header records given to the store, then photos as
 * the fallback. Countdown ids and header records belong to one store object, so each test that
 * needs them builds its own, and the order of lookups decides which id an extension gets.
 */
#include "store/FoundItemStore.h"

#include <gtest/gtest.h>
#include <QSet>

namespace {

struct NameCase {
    const char* Name;
    int64_t TypeFolder;
    int64_t Category;
    // The name of the type folder, which can differ from the file's own extension: scan.tif goes
    // to TIFF and notes.txt to RTF.
    const char* FolderName;
};

}  // namespace

TEST(TypeFolders, FixedTableByName)
{
    const NameCase cases[] = {
        {"IMG_0001.JPG", 0x7FFFF5B4, PhotoCategoryId, "JPEG"}, {"a.jpeg", 0x7FFFF5B4, PhotoCategoryId, "JPEG"},
        {"b.Jpg", 0x7FFFF5B4, PhotoCategoryId, "JPEG"},        {"scan.tif", 0x7FFFF5B5, PhotoCategoryId, "TIFF"},
        {"clip.mpg", 0x7FFFF617, VideoCategoryId, "MPEG"},     {"book.m4b", 0x7FFFF624, VideoCategoryId, "M4B"},
        {"pic.nrw", NrwTypeFolderId, PhotoCategoryId, "NRW"},  {"tune.aif", 0x7FFFF5CB, AudioCategoryId, "AIFF"},
        {"tune.mid", 0x7FFFF5CD, AudioCategoryId, "MIDI"},     {"notes.txt", 0x7FFFF5E8, PhotoCategoryId, "RTF"},
        {"report.pdf", 0x7FFFF5E1, PhotoCategoryId, "PDF"},    {"real.rm", 0x7FFFF60D, AudioCategoryId, "RM"},
        {"x.3gp", 0x7FFFF5D5, VideoCategoryId, "3GP"},         {"README", NoExtensionFolderId, 0, "NO EXTENSION FILES"},
    };
    FoundItemStore store;
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString name = QString::fromLatin1(c.Name);
        EXPECT_EQ(store.TypeFolderIdForFile(name), c.TypeFolder);
        EXPECT_EQ(store.CategoryIdForFile(name), c.Category);
        EXPECT_EQ(store.GetExtensionName(uint32_t(c.TypeFolder)), QString::fromLatin1(c.FolderName));
    }
    EXPECT_TRUE(store.ExtensionFolderIds().isEmpty());  // nothing above was unknown
}

TEST(TypeFolders, TableHoldsTheReservedIds)
{
    const char* extensions[] = {
        "NEF",  "CRW", "CR2",  "ORF", "SR2",  "K25", "KDC",  "DCR", "RAF",  "MRW",  "PEF", "X3F", "JPEG", "JPG",
        "TIFF", "TIF", "BMP",  "GIF", "PNG",  "XCF", "PAT",  "PSD", "EPS",  "INDD", "ARW", "DNG", "ERF",  "FH3",
        "FH5",  "FH7", "FH8",  "FH9", "FH11", "MCD", "VWX",  "PSP", "PCT",  "RAW",  "MOS", "SRF", "TGA",  "MEF",
        "JP2",  "PGM", "DJVU", "NRW", "WAV",  "MP3", "AIFF", "AIF", "RPS",  "MIDI", "MID", "M4A", "AU",   "OGG",
        "WMA",  "RFL", "RNS",  "ACC", "RA",   "RM",  "NRA",  "SND", "ACD",  "AT3",  "AMR", "CAF", "DSS",  "3GP",
        "AVI",  "MP4", "MOV",  "MXF", "WMV",  "M4V", "MKV",  "MTS", "DIVX", "OGM",  "MOI", "VOB", "MPEG", "MPG",
        "M4B",  "SVI", "3G2",  "DV",  "AJP",  "VID", "TOD",  "F4V", "MQV",  "DOC",  "PPT", "XLS", "CWK",  "PDF",
        "QBB",  "QXD", "QXP",  "QBW", "PS",   "RTF", "TXT",  "ZIP", "SIT",  "SITX", "BZ2", "RAR", "HQX"};
    // A set, because several spellings share one id, such as JPEG and JPG. The number of distinct
    // ids has to equal kFixedTypeFolderCount, so a new spelling of a known type leaves it alone
    // while a new type changes it.
    QSet<int64_t> ids;
    for (const char* e : extensions) {
        const int64_t id = FoundItemStore::FixedTypeFolderId(QString::fromLatin1(e));
        ASSERT_NE(id, 0) << e;
        EXPECT_TRUE(IsReservedId(id)) << e;
        // NRW is the one type whose id may lie outside the continuous range.
        EXPECT_TRUE((id >= kFixedTypeFolderFirst && id <= kFixedTypeFolderLast) || id == NrwTypeFolderId) << e;
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), kFixedTypeFolderCount);
    EXPECT_FALSE(ids.contains(NoExtensionFolderId));
    // Extensions must match as a whole: IFF has no fixed folder although AIFF and TIFF do.
    EXPECT_EQ(FoundItemStore::FixedTypeFolderId(QStringLiteral("IFF")), 0);
}

TEST(TypeFolders, UnknownExtensionsCountDown)
{
    FoundItemStore store;
    store.ResetForNewScan();
    // Each new extension takes the next lower id, so the numbers below depend on all lookups
    // before them. An extra lookup of an unknown extension in between would shift every later one.
    EXPECT_EQ(store.TypeFolderIdForFile(QStringLiteral("a.xyz")), 0x7FFFCE97);
    EXPECT_EQ(store.TypeFolderIdForFile(QStringLiteral("b.abc")), 0x7FFFCE96);
    // Differs from a.xyz only in case, so it gets the same id back and uses up none. The next new
    // extension, GZ, therefore gets 0x7FFFCE95.
    EXPECT_EQ(store.TypeFolderIdForFile(QStringLiteral("c.XYZ")), 0x7FFFCE97);
    EXPECT_EQ(store.GetExtensionName(0x7FFFCE96), QStringLiteral("ABC"));
    EXPECT_EQ(store.CategoryIdForFile(QStringLiteral("b.abc")), PhotoCategoryId);
    // Last dot only; an empty extension is an extension of its own.
    EXPECT_EQ(store.TypeFolderIdForFile(QStringLiteral("archive.tar.gz")), 0x7FFFCE95);
    EXPECT_EQ(store.GetExtensionName(0x7FFFCE95), QStringLiteral("GZ"));
    const int64_t empty = store.TypeFolderIdForFile(QStringLiteral("name."));
    EXPECT_EQ(empty, 0x7FFFCE94);
    EXPECT_EQ(store.GetExtensionName(uint32_t(empty)), QStringLiteral("OTHER FILES"));
    // An id that stands for no extension gets the same fallback name as the empty extension.
    EXPECT_EQ(store.GetExtensionName(uint32_t(PhotoCategoryId)), QStringLiteral("OTHER FILES"));
    // A leading dot counts like any other.
    EXPECT_EQ(store.TypeFolderIdForFile(QStringLiteral(".DS_Store")), 0x7FFFCE93);
    EXPECT_EQ(store.GetExtensionName(0x7FFFCE93), QStringLiteral("DS_STORE"));
    // Fixed categories without a fixed type folder.
    const int64_t m4r = store.TypeFolderIdForFile(QStringLiteral("song.m4r"));
    EXPECT_EQ(m4r, 0x7FFFCE92);
    EXPECT_EQ(store.GetExtensionName(uint32_t(m4r)), QStringLiteral("M4R"));
    EXPECT_EQ(store.CategoryIdForFile(QStringLiteral("song.m4r")), AudioCategoryId);
    EXPECT_EQ(store.CategoryIdForFile(QStringLiteral("x.iff")), PhotoCategoryId);
    EXPECT_EQ(store.CategoryIdForFile(QStringLiteral("x.hdmov")), VideoCategoryId);
}

TEST(TypeFolders, CountdownStopsAtItsFloor)
{
    FoundItemStore store;
    store.ResetForNewScan();
    // The number of ids above the floor, each of which can be given to one extension.
    const int64_t span = kUnknownExtensionFirstId - kUnknownExtensionFloorId;
    int64_t last = 0;
    // Three rounds more than there are ids. Round 0 gets the first id, round span - 1 the one just
    // above the floor, and the last three all share the floor itself.
    for (int64_t i = 0; i < span + 3; ++i) {
        last = store.TypeFolderIdForFile(QStringLiteral("f.e%1").arg(i));
        ASSERT_GE(last, kUnknownExtensionFloorId);
    }
    EXPECT_EQ(last, kUnknownExtensionFloorId);
    EXPECT_EQ(store.GetExtensionName(uint32_t(kUnknownExtensionFloorId)), QStringLiteral("OTHER FILES"));
    // Extensions that ended on the floor are not listed, so the list stops at span entries.
    EXPECT_EQ(store.ExtensionFolderIds().size(), span);
    // Ids already handed out keep their extension.
    EXPECT_EQ(store.TypeFolderIdForFile(QStringLiteral("g.E0")), kUnknownExtensionFirstId);
}

TEST(TypeFolders, HeaderRecordsDecideOtherCategories)
{
    FoundItemStore store;
    EXPECT_EQ(store.CategoryIdForFile(QStringLiteral("report.pdf")), PhotoCategoryId);
    // Group 7 is passed over; the next record labelled pdf decides.
    store.SetHeaderTypeGroups({{QStringLiteral("pdf"), 7},
                               {QStringLiteral("PDF"), 5},
                               {QStringLiteral("PDF"), 3},
                               {QStringLiteral("qqq"), 3},
                               {QStringLiteral("JPG"), 5}});
    // Group 5 means audio, and the first usable record wins. The later PDF record with group 3,
    // which would give video as it does for qqq, is not reached.
    EXPECT_EQ(store.CategoryIdForFile(QStringLiteral("report.pdf")), AudioCategoryId);
    EXPECT_EQ(store.CategoryIdForFile(QStringLiteral("a.qqq")), VideoCategoryId);
    EXPECT_EQ(store.CategoryIdForFile(QStringLiteral("a.JPG")), PhotoCategoryId);  // fixed list first
    // Without a dot there is no extension to look up, and the category is 0, not the photo
    // fallback.
    EXPECT_EQ(store.CategoryIdForFile(QStringLiteral("README")), 0);
}

// The three answers are independent of each other: a.tif is a photo without a preview image, while
// a.png has a preview image but is not counted as a photo. Only the text after the last dot
// matters, so "a.jpg.gz" fails all three, and so does "JPG", which has no dot.
TEST(TypeFolders, Predicates)
{
    struct Case {
        const char* Name;
        bool Jpeg, Photo;
        int64_t Preview;
    } cases[] = {
        {"a.tif", false, true, 0},
        {"a.png", false, false, PhotoCategoryId},
        {"a.JPG", true, true, PhotoCategoryId},
        {"a.jpeg", true, true, PhotoCategoryId},
        {"a.bmp", false, false, PhotoCategoryId},
        {"a.nrw", false, true, 0},
        {"JPG", false, false, 0},
        {"a.jpg.gz", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString n = QString::fromLatin1(c.Name);
        EXPECT_EQ(FoundItemStore::IsJpegFile(n), c.Jpeg);
        EXPECT_EQ(FoundItemStore::IsPhotoFile(n), c.Photo);
        EXPECT_EQ(FoundItemStore::ScanPreviewImageId(n), c.Preview);
    }
}
