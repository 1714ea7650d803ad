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
};

const Case kCases[] = {
    {"exzfolder", "a folder's first sector zeroed"},
    {"exzroot", "the root's first sector zeroed, the bitmap's entry with it"},
    {"exempty", "files of no bytes"},
    {"exdeltree", "a deleted tree of long names"},
    {"extable", "the allocation table zeroed under a folder of several clusters"},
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
        CheckCase(Fixtures(), QString::fromLatin1(c.Name), out);
    }
}
