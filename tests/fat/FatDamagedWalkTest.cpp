// FAT volumes whose directories are damaged as cards are (see
// tests/fixtures/fat/make_damaged_walks.sh), scanned and saved by kvscan: the
// paths and bytes that come out are those that were written, under the
// folder names the disk still holds, at least what fls lists, and what the
// damage took from the entries comes back carved.
#include "tests/fat/DamagedWalks.h"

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
};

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
        const ScanResult s = CheckCase(Fixtures(), QString::fromLatin1(c.Name), out);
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
