#include "CarvingTestUtil.h"
#include "carving/headers/DefaultHeaderTable.h"
#include "carving/headers/HeaderMigration.h"

#include <gtest/gtest.h>
#include <cstring>

using namespace carvetest;

namespace {

std::string Label(const HeaderRecord& r) { return r.TypeLabel; }

bool SameBytes(const HeaderRecord& a, const HeaderRecord& b)
{
    uint8_t x[kHeaderRecordSize], y[kHeaderRecordSize];
    SerializeHeaderRecord(a, x);
    SerializeHeaderRecord(b, y);
    return std::memcmp(x, y, sizeof x) == 0;
}

}  // namespace

// A header file written by an older program: one built-in fewer, the user's own
// records numbered from the old first user id, and a built-in switched off.
TEST(HeaderMigration, AnOlderFileGainsTheNewBuiltInAndKeepsTheUsersRecords)
{
    const std::vector<HeaderRecord> builtIns = DefaultHeaderRecords();
    const size_t n = builtIns.size();
    std::vector<HeaderRecord> old(builtIns.begin(), builtIns.end() - 1);
    old[16].IsEnabled = 0;
    old.push_back(UserRecord("OWNA", 64, "OWA", 6, 0, uint8_t(n - 1)));
    old.push_back(UserRecord("OWNB", 128, "OWB", 5, 4, uint8_t(n)));

    const HeaderMigration m = MergeBuiltInRecords(old, builtIns);
    EXPECT_TRUE(m.Changed);
    EXPECT_EQ(m.AddedBuiltIns, 1);
    EXPECT_EQ(m.RenumberedUserRecords, 2);
    ASSERT_EQ(m.Records.size(), n + 2);
    for (size_t i = 0; i < m.Records.size(); ++i) EXPECT_EQ(m.Records[i].FormatId, i) << i;
    EXPECT_TRUE(SameBytes(m.Records[n - 1], builtIns[n - 1]));
    EXPECT_EQ(m.Records[16].IsEnabled, 0) << "the user's setting of a built-in stays";
    // The user's records keep everything but their ids, and take none a parser owns.
    for (size_t k = 0; k < 2; ++k) {
        HeaderRecord expected = old[n - 1 + k];
        expected.FormatId = uint8_t(kFirstUserFormatId + k);
        EXPECT_TRUE(SameBytes(m.Records[n + k], expected)) << k;
    }
    // Merging again changes nothing: a file is rewritten once.
    const HeaderMigration again = MergeBuiltInRecords(m.Records, builtIns);
    EXPECT_FALSE(again.Changed);
    EXPECT_EQ(again.AddedBuiltIns + again.RenumberedUserRecords, 0);
}

TEST(HeaderMigration, FilesThatNeedNothingOrComeFromANewerProgram)
{
    const std::vector<HeaderRecord> builtIns = DefaultHeaderRecords();
    const size_t n = builtIns.size();
    const HeaderRecord own = UserRecord("OWNA", 64, "OWA", 6, 0, kFirstUserFormatId);
    // A newer program's file: a built-in this one has no parser for, then the user's record.
    std::vector<HeaderRecord> newer = builtIns;
    newer.push_back(BuiltInRecord(uint8_t(n), Bytes("FUTURE01"), "FUT"));
    HeaderRecord ownAfter = own;
    ownAfter.FormatId = uint8_t(n + 1);
    newer.push_back(ownAfter);
    std::vector<HeaderRecord> current = builtIns;
    current.push_back(own);

    const struct {
        const char* Name;
        std::vector<HeaderRecord> File;
        std::vector<std::string> Labels;  // of the records past the built-ins
        bool Changed;
    } cases[] = {
        {"up to date", current, {"OWA"}, false},
        {"newer program", newer, {"FUT", "OWA"}, false},
        {"only the user's records", {own}, {"OWA"}, true},
    };
    for (const auto& c : cases) {
        const HeaderMigration m = MergeBuiltInRecords(c.File, builtIns);
        EXPECT_EQ(m.Changed, c.Changed) << c.Name;
        ASSERT_EQ(m.Records.size(), n + c.Labels.size()) << c.Name;
        for (size_t i = 0; i < c.Labels.size(); ++i) {
            EXPECT_EQ(Label(m.Records[n + i]), c.Labels[i]) << c.Name;
            EXPECT_GE(m.Records[n + i].FormatId, kFirstUserFormatId) << c.Name;
        }
    }
}
