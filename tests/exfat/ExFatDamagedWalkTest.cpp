// exFAT volumes whose directories or table are damaged as cards are (see
// tests/fixtures/exfat/make_damaged_walks.sh), scanned and saved by kvscan:
// the paths and bytes that come out are those that were written, and what
// the damage took from the entries comes back carved. Needs root and FUSE
// for the fixtures; skipped without.
#include "tests/fat/DamagedWalks.h"

#include <unistd.h>

namespace {

using namespace damaged_walks;

const QString& Fixtures()
{
    static const QString dir =
        ::geteuid() == 0 ? RunFixtureScript(QStringLiteral("exfat/make_damaged_walks.sh"), 600000) : QString();
    return dir;
}

struct Case {
    const char* Name;
    const char* Why;
    // Every file listed by name is one the fixture wrote there (no folder's
    // entries are listed under another).
    bool OnlyWritten = false;
    // What stderr must say, when the case has something to say.
    const char* Said = nullptr;
};

const Case kCases[] = {
    {"exzfolder", "a folder's first sector zeroed"},
    {"exzroot", "the root's first sector zeroed, the bitmap's entry with it"},
    {"exempty", "files of no bytes"},
    {"exdeltree", "a deleted tree of long names"},
    {"extable", "the allocation table zeroed under a folder of several clusters"},
    {"exgap", "the table zeroed, other folders' clusters in a folder's gap", true},
    {"exlen1", "a boot region whose volume length is 1, its checksum sound", false,
     "no usable exFAT boot region; the volume's 16384 sectors were carved"},
};

}  // namespace

TEST(ExFatDamagedWalks, WhatWasWrittenComesBack)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for the fixture's FUSE mounts";
    ASSERT_FALSE(Fixtures().isEmpty());
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.Name) + ": " + c.Why);
        QTemporaryDir out;
        ASSERT_TRUE(out.isValid());
        const ScanResult s = CheckCase(Fixtures(), QString::fromLatin1(c.Name), out);
        if (c.Said) {
            EXPECT_NE(s.Err.find(c.Said), std::string::npos) << s.Err;
        }
        if (!c.OnlyWritten) continue;
        QSet<QString> written;
        for (const Expected& e : ReadExpect(Fixtures(), QString::fromLatin1(c.Name)))
            if (!e.Carved) written.insert(e.Listed);
        for (const Row& r : s.Rows)
            if (r.Kind == u"file" && !r.Carved) {
                EXPECT_TRUE(written.contains(r.Path)) << r.Path.toStdString();
            }
    }
}
