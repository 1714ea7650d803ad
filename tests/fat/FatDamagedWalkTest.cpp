// FAT volumes whose directories are damaged as cards are (see
// tests/fixtures/fat/make_damaged_walks.sh), scanned and saved by kvscan: the
// paths and bytes that come out are those that were written, under the
// folder names the disk still holds, at least what fls lists, and what the
// damage took from the entries comes back carved.
#include "tests/fat/DamagedWalks.h"

#include <algorithm>

namespace {

using namespace damaged_walks;

const QString& Fixtures()
{
    static const QString dir = RunFixtureScript(QStringLiteral("fat/make_damaged_walks.sh"), 600000);
    return dir;
}

struct Case {
    const char* Name;
    const char* Why;
    // A folder listed with an empty date, when the case has one.
    const char* UndatedFolder = nullptr;
    // A file listed with an empty modified date; every other named file has its own.
    const char* UndatedFile = nullptr;
    // What stderr must say, when the case has something to say.
    const char* Said = nullptr;
};

const Case kCases[] = {
    {"zfolder32", "a folder's first cluster zeroed (one sector per cluster)"},
    {"zfolder16", "a folder's first sector zeroed, the rest of its cluster sound"},
    {"zroot32", "the root cluster's first sector zeroed"},
    {"zroot16", "the fixed root's first sector zeroed"},
    {"date0", "a root folder written with date 0", "TRIP"},
    {"empty", "files of no bytes"},
    {"deltree", "a deleted tree of long names whose outer folder holds only a folder"},
    {"deep", "folders nested 70 deep"},
    {"date13", "a root folder and a file in it dated month 13, day 0", "DCIM", "DCIM/IMG_0002.JPG"},
    {"created16", "a FAT16 file with its creation time"},
    {"size0", "a live photo whose entry says 0 bytes over its whole chain", nullptr, nullptr,
     "BIG.JPG: its entry gives 0 bytes, its cluster chain holds 15360; sized by its format at"},
    {"bootfat1", "a 16 MB FAT16 whose table size says 1 sector", nullptr, nullptr,
     "no usable FAT boot sector; the volume's 32768 sectors were carved"},
    {"boot128", "a FAT32 whose boot sector and backup count 128 tables", nullptr, nullptr, "carving it raw"},
    {"gpt255", "a FAT16 in a GUID partition counting 255 tables", nullptr, nullptr,
     "no usable FAT boot sector; the volume's 32768 sectors were carved"},
};

// A FAT16 entry's creation fields are read as on FAT32: the fixture wrote
// 2021-03-04 12:50:48 into p1.jpg's.
TEST(FatDamagedWalks, Fat16CreationTimeIsRead)
{
    ASSERT_FALSE(Fixtures().isEmpty());
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const ScanResult s = Scan(Fixtures() + QStringLiteral("/created16.img"), out.filePath(QStringLiteral("x")));
    const auto it = std::find_if(s.Rows.begin(), s.Rows.end(), [](const Row& r) { return r.Path == u"p1.jpg"; });
    ASSERT_NE(it, s.Rows.end());
    EXPECT_EQ(it->Created, QStringLiteral("2021-03-04T12:50:48Z"));
}

// The rows of a scan with the dates of folders left out: mmd dates them when
// the fixture is made.
std::string WithoutFolderDates(const QByteArray& tsv)
{
    std::string out;
    for (const QByteArray& line : tsv.split('\n')) {
        QList<QByteArray> f = line.split('\t');
        if (f.size() >= 9 && f[2] == "folder") f[7] = f[8] = QByteArray();
        out += f.join('\t').toStdString() + "\n";
    }
    return out;
}

}  // namespace

TEST(FatDamagedWalks, WhatWasWrittenComesBackUnderItsFolders)
{
    ASSERT_FALSE(Fixtures().isEmpty());
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.Name) + ": " + c.Why);
        QTemporaryDir out;
        ASSERT_TRUE(out.isValid());
        const QStringList undated = c.UndatedFile ? QStringList{QLatin1String(c.UndatedFile)} : QStringList{};
        const ScanResult s = CheckCase(Fixtures(), QString::fromLatin1(c.Name), out, true, undated);
        if (c.Said) {
            EXPECT_NE(s.Err.find(c.Said), std::string::npos) << s.Err;
        }
        if (c.UndatedFolder) {
            const Row* folder = nullptr;
            for (const Row& r : s.Rows)
                if (r.Path == QLatin1String(c.UndatedFolder)) folder = &r;
            ASSERT_TRUE(folder);
            EXPECT_EQ(folder->Kind, QStringLiteral("folder"));
            EXPECT_TRUE(folder->Modified.isEmpty()) << folder->Modified.toStdString();
        }
    }
}

// A sound volume lists what it always listed: the rows of the images before
// their damage are kept in tests/fat/clean*.tsv.
TEST(FatDamagedWalks, SoundVolumesListAsBefore)
{
    ASSERT_FALSE(Fixtures().isEmpty());
    for (const char* name : {"clean32", "clean16"}) {
        SCOPED_TRACE(name);
        const QString image = Fixtures() + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".img");
        const ProcessResult r = Exec(QStringLiteral(KV_KVSCAN), {QStringLiteral("scan"), image});
        EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
        const QByteArray want = ReadAll(qEnvironmentVariable("KV_SOURCE_DIR") + QStringLiteral("/tests/fat/") +
                                        QLatin1String(name) + QStringLiteral(".tsv"));
        ASSERT_FALSE(want.isEmpty());
        EXPECT_EQ(WithoutFolderDates(r.Out), WithoutFolderDates(want));
    }
}
