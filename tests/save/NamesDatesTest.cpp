// Names of saved files and the dates they get.
#include "save/ItemDates.h"
#include "save/SavedNames.h"
#include "store/FoundFileInfo.h"
#include "tests/save/SaveTestUtil.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

namespace {

// Checks the names and dates that saved files get. The pure string tests compare the naming
// functions with worked-out results. The others create real files in a temporary Destination
// folder and read back names, bytes and stat times. Named wraps a bare name in a record, because
// the saver families' naming functions take a FoundFileInfo and not a string. The test that sets
// dates on disk holds a Zone for its whole run, since the same clock reading gives different epoch
// seconds in different zones, and reads the result through Mtime.
FoundFileInfo Named(const QString& name)
{
    FoundFileInfo f;
    f.Name = name;
    return f;
}

// Runs with TZ set, and puts the old zone back.
class Zone {
public:
    // The old value is copied into a std::string before setenv runs, because the pointer from
    // getenv need not outlive a change of the environment.
    explicit Zone(const char* tz) : had_(std::getenv("TZ") != nullptr), old_(had_ ? std::getenv("TZ") : "")
    {
        setenv("TZ", tz, 1);
        tzset();
    }
    ~Zone()
    {
        // An unset TZ is removed again, not set to an empty string: unset means the system's zone,
        // while an empty value means UTC.
        if (had_) setenv("TZ", old_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    // Must stay declared before old_, whose initializer reads it; members are initialized in the
    // order of declaration.
    bool had_;
    std::string old_;
};

// Whole seconds. A failed stat gives 0, which cannot match the 2012 times expected below.
time_t Mtime(const QString& path)
{
    struct stat st {};
    return ::stat(path.toUtf8().constData(), &st) == 0 ? st.st_mtime : 0;
}

}  // namespace

TEST(SavedNames, RulesOfEachSaverFamily)
{
    // The name ends at its first NUL, so the nine characters before it stay and "junk" is dropped.
    EXPECT_EQ(SavedName(Named(QStringLiteral("IMG_1.JPG") + QChar(0) + QStringLiteral("junk"))), "IMG_1.JPG");
    EXPECT_EQ(SavedName(Named(QString(300, u'a'))).size(), 255);
    EXPECT_EQ(SavedName(Named(QString())), QString());
    // Only the leading dot turns into a dash, so the saved file is not hidden; the second dot of
    // "._.DS_Store" stays.
    EXPECT_EQ(FileSystemSavedName(Named(QStringLiteral(".DS_Store"))), "-DS_Store");
    EXPECT_EQ(FileSystemSavedName(Named(QStringLiteral("._.DS_Store"))), "-_.DS_Store");
    // The check takes the name after its leading dot was replaced, so it is asked about
    // "-_.DS_Store" and not "._.DS_Store".
    EXPECT_FALSE(IsFolderMetadataName(QStringLiteral("-DS_Store")));
    EXPECT_TRUE(IsFolderMetadataName(QStringLiteral("-_.DS_Store")));
    // The carved family drops these characters and puts nothing in their place.
    EXPECT_EQ(CarvedSavedName(Named(QStringLiteral("A:B?.JPG"))), "AB.JPG");
    EXPECT_EQ(CarvedSavedName(Named(QStringLiteral("a,b@c.mov"))), "abc.mov");

    // The number goes before the last dot with no separator: IMG_1 and 88 give IMG_188, and
    // a.tar.gz with 3 gives a.tar3.gz. A name with no dot comes back as its own extension, so DATA
    // with 7 is DATA7.DATA, and an empty name with 100 is "100.".
    const struct {
        const char* Name;
        uint64_t Number;
        const char* Want;
    } numbered[] = {
        {"IMG_1.JPG", 88, "IMG_188.JPG"}, {"IMG_1.JPG", 5000, "IMG_15000.JPG"},
        {"DATA", 7, "DATA7.DATA"},        {"", 100, "100."},
        {"a.tar.gz", 3, "a.tar3.gz"},
    };
    for (const auto& c : numbered)
        EXPECT_EQ(NumberedName(QString::fromUtf8(c.Name), c.Number), QString::fromUtf8(c.Want)) << c.Name;

    // Long names are bounded to 255 bytes of UTF-8 in their base: the extension stays.
    const QString longBase = QString(300, u'a'), wide = QString(200, QChar(0x00E9));  // 2 bytes each in UTF-8
    const struct {
        QString Name;
        QString WantEnd;
    } bounded[] = {
        {longBase + QStringLiteral(".JPG"), QStringLiteral("aaa.JPG")},
        {wide + QStringLiteral(".mov"), QString(QChar(0x00E9)) + QStringLiteral(".mov")},
        {QStringLiteral("\U0001F4F7").repeated(100) + QStringLiteral(".heic"), QStringLiteral("\U0001F4F7.heic")},
        {longBase, QStringLiteral("aaa")},
    };
    for (const auto& c : bounded) {
        const QString saved = SavedName(Named(c.Name));
        EXPECT_LE(saved.toUtf8().size(), 255) << c.Name.toStdString();
        // The lower bound shows that no more is cut than whole characters require. For the camera
        // names, 62 characters of 4 bytes and ".heic" make 253 bytes; a 63rd would make 257.
        EXPECT_GT(saved.toUtf8().size(), 250) << c.Name.toStdString();
        EXPECT_TRUE(saved.endsWith(c.WantEnd)) << saved.toStdString();
        EXPECT_FALSE(saved.isEmpty() || saved.back().isHighSurrogate());
        const QString withNumber = NumberedName(saved, 123456);
        // A name that already fills 255 bytes must give up part of its base again to make room for
        // the six digits.
        EXPECT_LE(withNumber.toUtf8().size(), 255) << withNumber.toStdString();
        // The extension is taken from WantEnd: "aaa.JPG" gives ".JPG", so the end must be
        // "123456.JPG". The long name without a dot ends in the number itself, unlike DATA above.
        EXPECT_TRUE(withNumber.endsWith(c.Name.contains(u'.')
                                            ? QStringLiteral("123456") + c.WantEnd.mid(c.WantEnd.lastIndexOf(u'.'))
                                            : QStringLiteral("123456")))
            << withNumber.toStdString();
    }
}

TEST(SavedNames, HostileNamesLandInsideTheFolder)
{
    Destination d;
    const QString names[] = {
        QStringLiteral("a/b.jpg"),
        QStringLiteral("../../x.jpg"),
        QStringLiteral(".."),
        QStringLiteral("."),
        QStringLiteral("nul") + QChar(0) + QStringLiteral("x.jpg"),
        QString(300, u'n') + QStringLiteral(".jpg"),
        QString(200, QChar(0x5199)),  // 600 bytes of UTF-8
    };
    for (const QString& n : names) {
        QString used;
        // Two steps: CleanComponent makes a single path component of the name, then
        // CreateExclusive creates it relative to the folder's descriptor and reports the name it
        // took in used.
        const int fd = CreateExclusive(d.Folder().Fd, CleanComponent(n), used);
        ASSERT_GE(fd, 0) << n.toStdString();
        ::close(fd);
        EXPECT_FALSE(used.contains(u'/'));
        EXPECT_LE(used.toUtf8().size(), 255);
        EXPECT_TRUE(QFileInfo(d.Path(used)).isFile()) << used.toStdString();
    }
    // One file for each input: two names that clean to the same text must still end up as separate
    // files.
    EXPECT_EQ(d.Files().size(), qsizetype(std::size(names)));
    EXPECT_FALSE(QFile::exists(d.Path(QStringLiteral("../x.jpg"))));
}

TEST(SavedNames, WhatTheDestinationCannotHoldIsReplaced)
{
    // The destination's file system, from the mount table's type and, for
    // fuseblk, the type its device holds.
    EXPECT_EQ(DestinationFsOfType("vfat", ""), DestinationFs::Fat);
    EXPECT_EQ(DestinationFsOfType("fuse.fusefat", ""), DestinationFs::Fat);
    EXPECT_EQ(DestinationFsOfType("exfat", ""), DestinationFs::ExFat);
    EXPECT_EQ(DestinationFsOfType("fuseblk", "exfat"), DestinationFs::ExFat);
    EXPECT_EQ(DestinationFsOfType("fuseblk", "ntfs"), DestinationFs::Ntfs);
    EXPECT_EQ(DestinationFsOfType("ntfs3", ""), DestinationFs::Ntfs);
    EXPECT_EQ(DestinationFsOfType("ext4", ""), DestinationFs::Other);
    // With no type known for the device behind fuseblk, the answer is Other, where the table below
    // changes nothing but a lone surrogate.
    EXPECT_EQ(DestinationFsOfType("fuseblk", ""), DestinationFs::Other);

    // A lone surrogate has no UTF-8 form and becomes U+FFFD on each file system; the pair is one
    // valid character and stays.
    const QString lone = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b.jpg");
    const QString pair = QStringLiteral("x") + QChar(0xD83D) + QChar(0xDE00) + QStringLiteral(".jpg");
    // On the three restricted kinds each forbidden character becomes a dash, and trailing dots and
    // spaces go, with "_" if nothing is left. A device name is matched without regard to case on
    // the part before the first dot, and the underscore goes there: COM1.tar.gz gives
    // COM1_.tar.gz. "NUL. " needs both rules and gives NUL_.
    const struct {
        QString Name;
        QString OnFat;  // FAT, exFAT and NTFS alike
        QString Elsewhere;
    } cases[] = {
        {QStringLiteral("a\\b:c*d?e\"f<g>h|i.jpg"), QStringLiteral("a-b-c-d-e-f-g-h-i.jpg"),
         QStringLiteral("a\\b:c*d?e\"f<g>h|i.jpg")},
        {QStringLiteral("trailing. . "), QStringLiteral("trailing"), QStringLiteral("trailing. . ")},
        {QStringLiteral("..."), QStringLiteral("_"), QStringLiteral("...")},
        {lone, QStringLiteral("a\uFFFDb.jpg"), QStringLiteral("a\uFFFDb.jpg")},
        {pair, pair, pair},
        {QStringLiteral("IMG_0001.JPG"), QStringLiteral("IMG_0001.JPG"), QStringLiteral("IMG_0001.JPG")},
        // The device names of DOS and Windows name no file on their volumes.
        {QStringLiteral("CON"), QStringLiteral("CON_"), QStringLiteral("CON")},
        {QStringLiteral("aux.jpg"), QStringLiteral("aux_.jpg"), QStringLiteral("aux.jpg")},
        {QStringLiteral("COM1.tar.gz"), QStringLiteral("COM1_.tar.gz"), QStringLiteral("COM1.tar.gz")},
        {QStringLiteral("NUL. "), QStringLiteral("NUL_"), QStringLiteral("NUL. ")},
        {QStringLiteral("COM0.jpg"), QStringLiteral("COM0.jpg"), QStringLiteral("COM0.jpg")},
        {QStringLiteral("CONSOLE.jpg"), QStringLiteral("CONSOLE.jpg"), QStringLiteral("CONSOLE.jpg")},
    };
    for (const auto& c : cases) {
        for (DestinationFs fs : {DestinationFs::Fat, DestinationFs::ExFat, DestinationFs::Ntfs})
            EXPECT_EQ(DestinationName(c.Name, fs), c.OnFat) << c.Name.toStdString();
        EXPECT_EQ(DestinationName(c.Name, DestinationFs::Other), c.Elsewhere) << c.Name.toStdString();
    }
    EXPECT_EQ(AsciiName(QStringLiteral("Caf\u00e9 \u5199.jpg")), QStringLiteral("Caf_ _.jpg"));
}

TEST(SavedNames, ACreateNeverOverwrites)
{
    Destination d;
    QString used;
    int fd = CreateExclusive(d.Folder().Fd, QStringLiteral("IMG_1.JPG"), used);
    ASSERT_GE(fd, 0);
    WriteAll(fd, reinterpret_cast<const uint8_t*>("first"), 5);
    ::close(fd);
    // CreateFileOnce tries just the given name and fails if it is taken, while CreateExclusive
    // goes on to a free one.
    fd = CreateFileOnce(d.Folder().Fd, QStringLiteral("IMG_1.JPG"), used);
    EXPECT_LT(fd, 0);
    EXPECT_EQ(errno, EEXIST);
    fd = CreateExclusive(d.Folder().Fd, QStringLiteral("IMG_1.JPG"), used);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(used, "IMG_1 (1).JPG");
    // The first file's bytes show that neither later call truncated it.
    EXPECT_EQ(d.Read(QStringLiteral("IMG_1.JPG")), "first");
}

TEST(SavedDates, DecodedPerReader)
{
    // FAT: 2012-05-29 12:34:56 modified (T0 date, T2 time), 2001-02-03 04:05:06 created.
    const uint32_t date = (32u << 9) | (5u << 5) | 29u, time = (12u << 11) | (34u << 5) | 28u;
    const uint32_t cdate = (21u << 9) | (2u << 5) | 3u, ctime = (4u << 11) | (5u << 5) | 3u;
    // Modified takes words 0 and 2, created words 1 and 3.
    const uint32_t fat[4] = {date, cdate, time, ctime};
    EXPECT_EQ(IsoText(ModifiedTime(fat, TimeEncoding::Dos)), "2012-05-29T12:34:56Z");
    EXPECT_EQ(IsoText(CreatedTime(fat, TimeEncoding::Dos)), "2001-02-03T04:05:06Z");
    EXPECT_EQ(CompactText(ModifiedTime(fat, TimeEncoding::Dos)), "201205291234.56");
    // Here one word holds a whole stamp, date in the upper half and time in the lower: word 0 is
    // modified, word 1 created.
    const uint32_t exfat[4] = {(date << 16) | time, (cdate << 16) | ctime, 0, 0};
    EXPECT_EQ(IsoText(ModifiedTime(exfat, TimeEncoding::ExFat)), "2012-05-29T12:34:56Z");
    EXPECT_EQ(IsoText(CreatedTime(exfat, TimeEncoding::ExFat)), "2001-02-03T04:05:06Z");
    // NTFS: 2012-05-29 12:34:56 UTC as a FILETIME.
    const uint64_t ft = (uint64_t(1338294896) + 11644473600ull) * 10000000ull + 1234567;
    // The high half goes in word 0 and the low half in word 2. Words 1 and 3 stay zero, which
    // reads as no creation time and gives an empty text.
    const uint32_t ntfs[4] = {uint32_t(ft >> 32), 0, uint32_t(ft), 0};
    EXPECT_EQ(IsoText(ModifiedTime(ntfs, TimeEncoding::FileTime)), "2012-05-29T12:34:56Z");
    EXPECT_EQ(ToDateTime(ModifiedTime(ntfs, TimeEncoding::FileTime)).toSecsSinceEpoch(), 1338294896);
    EXPECT_EQ(IsoText(CreatedTime(ntfs, TimeEncoding::FileTime)), QString());
    // Words out of range decode to nothing.
    const uint32_t bad[4] = {(32u << 9) | (13u << 5) | 1u, 0, 0, 0};
    EXPECT_FALSE(ModifiedTime(bad, TimeEncoding::Dos).Valid);
}

TEST(SavedDates, SetOnTheSavedFileToTheSecond)
{
    Zone berlin("Europe/Berlin");
    Destination d;
    QString used;
    for (const char* n : {"text.jpg", "month13.jpg", "fat.jpg", "ntfs.jpg"}) {
        const int fd = CreateExclusive(d.Folder().Fd, QString::fromLatin1(n), used);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    // Kept so that the refused date can be shown to leave the file's time as it was.
    const time_t before = Mtime(d.Path(QStringLiteral("month13.jpg")));
    // Local time: 12:34:56 in Berlin in summer is 10:34:56 UTC.
    EXPECT_TRUE(FileSaver::SetFileDates(d.Folder().Fd, QStringLiteral("text.jpg"), QByteArrayView("20120529123456")));
    EXPECT_EQ(Mtime(d.Path(QStringLiteral("text.jpg"))), 1338287696);
    EXPECT_FALSE(
        FileSaver::SetFileDates(d.Folder().Fd, QStringLiteral("month13.jpg"), QByteArrayView("20121329123456")));
    EXPECT_EQ(Mtime(d.Path(QStringLiteral("month13.jpg"))), before);

    FoundFileInfo f;
    f.Times[0] = (32u << 9) | (5u << 5) | 29u;
    f.Times[2] = (12u << 11) | (34u << 5) | 28u;
    EXPECT_TRUE(FileSaver::SetFileDates(d.Folder().Fd, QStringLiteral("fat.jpg"), f, TimeEncoding::Dos));
    EXPECT_EQ(Mtime(d.Path(QStringLiteral("fat.jpg"))), 1338287696);
    // NTFS times are UTC whatever the zone.
    const uint64_t ft = (uint64_t(1338294896) + 11644473600ull) * 10000000ull;
    // The same record is reused, with the FILETIME halves replacing the DOS words. The result is
    // 7200 seconds later than for FAT, since 12:34:56 is now read as UTC and not as Berlin summer
    // time.
    f.Times[0] = uint32_t(ft >> 32);
    f.Times[2] = uint32_t(ft);
    EXPECT_TRUE(FileSaver::SetFileDates(d.Folder().Fd, QStringLiteral("ntfs.jpg"), f, TimeEncoding::FileTime));
    EXPECT_EQ(Mtime(d.Path(QStringLiteral("ntfs.jpg"))), 1338294896);
}
