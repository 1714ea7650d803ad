/*
 * Checks how the engine picks a header record for a block of bytes and what it reports about the
 * file found. A test loads records into the global header list, plants a signature in a
 * zero-filled buffer and calls MatchHeaderAndParse, which answers with a size, type name, group
 * and exact flag. ParserOverride takes the place of the format parsers, so acceptance is scripted
 * and the order of calls can be recorded. The header list outlives the engine objects, so the
 * tests that load it free it at their end.
 */
#include "CarvingTestUtil.h"
#include "carving/SignatureRules.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>

using namespace carvetest;

namespace {

// A built-in record's parser as the tests want it: accept or reject with a size.
struct FakeParser {
    bool Accept = false;
    uint64_t Size = 0;
    bool SetsExact = false;
};

// One row of the table. The inputs give the records, the scripted parsers and a buffer of zeros
// with sectorBytes planted at offset at; the expected values default to a miss with no parser
// called and the exact flag clear.
struct Case {
    const char* what;
    std::vector<HeaderRecord> records;
    // An id with no entry here rejects. User records carry a fixed size instead, so their ids are
    // not expected in called.
    std::map<uint8_t, FakeParser> parsers;  // by FormatId
    std::string sectorBytes;
    int at = 0;
    // Passed as the length, while the buffer may be longer. With at = 522 and six opcode bytes the
    // buffer has 528 bytes but only 512 are shown, so a dispatcher that looked past the length
    // would find the opcode and fail the case.
    size_t shown = 512;  // bytes of the unit shown to the dispatcher
    bool stop = false;
    // Expected:
    bool found = false;
    uint64_t size = 0;
    const char* typeName = "";
    uint8_t group = 1;
    // Compared for misses too, so leaving it empty asserts that no parser ran.
    std::vector<uint8_t> called;  // FormatIds whose parser ran, in order
    uint8_t exact = 0;
};

// Takes the record by value, so the shared gif and pict records stay enabled for the other cases.
HeaderRecord Disabled(HeaderRecord r)
{
    r.IsEnabled = 0;
    return r;
}

}  // namespace

TEST(Dispatcher, TableOfCases)
{
    const std::vector<uint8_t> sig = {'S', 'I', 'G', '1'};
    const HeaderRecord gif = BuiltInRecord(20, sig, "GIF");
    // The lengths are given because the opcodes can hold zero bytes: built from the bare literal,
    // pictV2 would stop at its leading zero and be empty.
    const std::string pictV2("\x00\x11\x02\xFF\x0C\x00", 6), pictV1("\x11\x01", 2);
    // Its own signature sits at 139, so the cases that plant an opcode at 522 (512 + 10) can match
    // only through the extra plain-picture forms the dispatcher tries for this format id.
    const HeaderRecord pict = BuiltInRecord(kPictFormatId, {'V', 'j', 'p', 'e', 'g'}, "PCT", 6, 139);
    // Each case names only what it sets; the rest keeps its default.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
    const Case cases[] = {
        {.what = "a disabled record is never compared",
         .records = {Disabled(gif), UserRecord("SIG1", 2, "B")},
         .parsers = {{20, {true, 10}}},
         .sectorBytes = "SIG1",
         .found = true,
         .size = 2048,
         .typeName = "B"},
        {.what = "the first accepting record wins",
         .records = {UserRecord("SIG1", 1, "A"), UserRecord("SIG1", 2, "B")},
         .sectorBytes = "SIG1",
         .found = true,
         .size = 1024,
         .typeName = "A"},
        {.what = "a rejecting parser does not hide the records after it",
         .records = {gif, BuiltInRecord(19, sig, "BMP"), UserRecord("SIG1", 3, "C", 5)},
         .parsers = {{20, {false}}, {19, {false}}},
         .sectorBytes = "SIG1",
         .found = true,
         .size = 3072,
         .typeName = "C",
         .group = 2,
         .called = {20, 19}},
        {.what = "a built-in parser that accepts names the type, and user records do not go before it",
         .records = {BuiltInRecord(16, sig, "JPEG, JPG"), UserRecord("SIG1", 3, "C")},
         .parsers = {{16, {true, 777}}},
         .sectorBytes = "SIG1",
         .found = true,
         .size = 777,
         .typeName = "JPEG",
         .called = {16}},
        {.what = "CRW signatures stand at 6 whatever the record says",
         .records = {BuiltInRecord(2, Bytes("HEAPCCDR"), "CRW", 6, 0)},
         .parsers = {{2, {true, 99}}},
         .sectorBytes = "HEAPCCDR",
         .at = 6,
         .found = true,
         .size = 99,
         .typeName = "CRW",
         .called = {2}},
        {.what = "a CRW signature at 0 is not a CRW",
         .records = {BuiltInRecord(2, Bytes("HEAPCCDR"), "CRW", 6, 0)},
         .parsers = {{2, {true, 99}}},
         .sectorBytes = "HEAPCCDR",
         .found = false},
        {.what = "a fixed size of 500 KB carves 512,000 bytes",
         .records = {UserRecord("SIG1", 500, "X", 6, 0, 115)},
         .sectorBytes = "SIG1",
         .found = true,
         .size = 512000,
         .typeName = "X"},
        {.what = "length 0 matches every sector",
         .records = {UserRecord("", 1, "ANY")},
         .found = true,
         .size = 1024,
         .typeName = "ANY"},
        {.what = "group 4 files as photo",
         .records = {UserRecord("SIG1", 1, "G", 4)},
         .sectorBytes = "SIG1",
         .found = true,
         .size = 1024,
         .typeName = "G",
         .group = 1},
        {.what = "group 3 files as video",
         .records = {UserRecord("SIG1", 1, "G", 3)},
         .sectorBytes = "SIG1",
         .found = true,
         .size = 1024,
         .typeName = "G",
         .group = 3},
        {.what = "a stop request calls no parser",
         .records = {gif, UserRecord("SIG1", 1)},
         .parsers = {{20, {true, 10}}},
         .sectorBytes = "SIG1",
         .stop = true,
         .found = false},
        {.what = "a set exact flag survives its parser's rejection",
         .records = {gif, UserRecord("SIG1", 1, "B")},
         .parsers = {{20, {false, 0, true}}},
         .sectorBytes = "SIG1",
         .found = true,
         .size = 1024,
         .typeName = "B",
         .called = {20},
         .exact = 1},
        {.what = "lower-case labels are not shortened",
         .records = {UserRecord("SIG1", 1, "jpeg, jpg")},
         .sectorBytes = "SIG1",
         .found = true,
         .size = 1024,
         .typeName = "jpeg, jpg"},
        {.what = "the five long labels are shortened",
         .records = {UserRecord("SIG1", 1, "MIDI, MID")},
         .sectorBytes = "SIG1",
         .found = true,
         .size = 1024,
         .typeName = "MIDI"},
        {.what = "a different signature is no match",
         .records = {UserRecord("SIG2", 1, "B")},
         .sectorBytes = "SIG1",
         .found = false},
        {.what = "a plain PICT's version 2 opcode stands past its 512-byte application header",
         .records = {pict},
         .parsers = {{kPictFormatId, {true, 600, true}}},
         .sectorBytes = pictV2,
         .at = 522,
         .shown = 1024,
         .found = true,
         .size = 600,
         .typeName = "PCT",
         .called = {kPictFormatId},
         .exact = 1},
        {.what = "so does its version 1 opcode",
         .records = {pict},
         .parsers = {{kPictFormatId, {true, 600}}},
         .sectorBytes = pictV1,
         .at = 522,
         .shown = 1024,
         .found = true,
         .size = 600,
         .typeName = "PCT",
         .called = {kPictFormatId}},
        {.what = "the PICT record still matches its own signature",
         .records = {pict},
         .parsers = {{kPictFormatId, {true, 700}}},
         .sectorBytes = "Vjpeg",
         .at = 139,
         .shown = 1024,
         .found = true,
         .size = 700,
         .typeName = "PCT",
         .called = {kPictFormatId}},
        {.what = "a PICT opcode in the first sector is no picture",
         .records = {pict},
         .parsers = {{kPictFormatId, {true, 600}}},
         .sectorBytes = pictV2,
         .at = 10,
         .shown = 1024,
         .found = false},
        {.what = "a PICT opcode past the bytes shown is not compared",
         .records = {pict},
         .parsers = {{kPictFormatId, {true, 600}}},
         .sectorBytes = pictV2,
         .at = 522,
         .found = false},
        {.what = "the PICT record's switch turns its plain-picture forms off as well",
         .records = {Disabled(pict)},
         .parsers = {{kPictFormatId, {true, 600}}},
         .sectorBytes = pictV1,
         .at = 522,
         .shown = 1024,
         .found = false},
        {.what = "a user record with a PICT opcode gains no form past its own offset",
         .records = {UserRecord(pictV2, 2, "OPC", 6, 10)},
         .sectorBytes = pictV2,
         .at = 522,
         .shown = 1024,
         .found = false},
        {.what = "a signature is compared at its offset",
         .records = {UserRecord("SIG1", 1, "B", 6, 100)},
         .sectorBytes = "SIG1",
         .at = 100,
         .found = true,
         .size = 1024,
         .typeName = "B"},
    };
#pragma GCC diagnostic pop
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces the list left by the previous case, so one FreeHeaderLists after the loop is
        // enough.
        LoadHeaderRecords(c.records);
        // A new engine for each case, so a type name or group set by an earlier match cannot
        // satisfy a later check.
        RawFileSys engine;
        std::vector<uint8_t> called;
        engine.ParserOverride = [&](const HeaderRecord& rec, FoundFileInfo& info, uint64_t,
                                    uint8_t* exact) -> std::optional<bool> {
            called.push_back(rec.FormatId);
            info.Clear();
            auto it = c.parsers.find(rec.FormatId);
            if (it == c.parsers.end()) return false;
            // Written before the verdict is returned, so a parser that rejects can still leave the
            // flag at 1. The case with {false, 0, true} expects exact to be 1 even though user
            // record B wins.
            if (it->second.SetsExact) *exact = 1;
            info.Size = it->second.Size;
            return it->second.Accept;
        };
        std::vector<uint8_t> sector(std::max(c.shown, size_t(c.at) + c.sectorBytes.size()), 0);
        std::memcpy(sector.data() + c.at, c.sectorBytes.data(), c.sectorBytes.size());
        StopToken stop;
        // Requested before the call, so the dispatcher meets it ahead of the first parser; the
        // matching user record in that case must not be found either.
        if (c.stop) stop.Request();
        engine.Stop = &stop;
        FoundFileInfo info;
        uint8_t exact = 0;
        bool found = engine.MatchHeaderAndParse(sector.data(), c.shown, info, QStringLiteral("/none"), 7, &exact, 0);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(called, c.called);
        EXPECT_EQ(exact, c.exact);
        if (c.found) {
            EXPECT_EQ(info.Size, c.size);
            EXPECT_EQ(engine.TypeName.toStdString(), c.typeName);
            EXPECT_EQ(engine.CurrentTypeLabel, engine.TypeName);
            EXPECT_EQ(engine.CarvedGroup, c.group);
        }
    }
    FreeHeaderLists();
}

// SetFixedSize turns kilobytes into bytes (500 x 1024 = 512,000) and lists the whole file as its
// first embedded image, at offset 0 with the full length. Start and Name are filled beforehand to
// show that old values do not survive.
TEST(Dispatcher, FixedSizeFileIsItsOwnPreview)
{
    FoundFileInfo info;
    info.Start = 5;
    info.Name = QStringLiteral("stale");
    EXPECT_TRUE(RawFileSys::SetFixedSize(info, 500));
    EXPECT_EQ(info.Size, 512000u);
    EXPECT_EQ(info.EmbeddedImageOffset[0], 0u);
    EXPECT_EQ(info.EmbeddedImageLength[0], 512000u);
    EXPECT_EQ(info.Start, 0u);
    EXPECT_TRUE(info.Name.isEmpty());
    // A negative size still succeeds but gives 0 bytes; -4 KB converted straight to the unsigned
    // size would become an enormous length.
    EXPECT_TRUE(RawFileSys::SetFixedSize(info, -4));
    EXPECT_EQ(info.Size, 0u);
}

// One engine serves all the calls, so whatever it keeps between them has to follow a new list, a
// flag changed in place and a freed list.
TEST(Dispatcher, NeverReadsPastTheBytesItIsGiven)
{
    // TAIL covers bytes 508 to 511, the last four of a 512-byte sector, so it fits exactly; HEAD
    // is enabled but matches nothing in the buffer.
    LoadHeaderRecords({UserRecord("TAIL", 1, "T", 6, 508), UserRecord("HEAD", 1, "H")});
    RawFileSys engine;
    std::vector<uint8_t> sector(512, 0);
    std::memcpy(sector.data() + 508, "TAIL", 4);
    FoundFileInfo info;
    uint8_t exact = 0;
    EXPECT_TRUE(engine.MatchHeaderAndParse(sector.data(), 512, info, QStringLiteral("/none"), 0, &exact, 0));
    // The same bytes with only 510 of them read: the signature is out of reach.
    EXPECT_FALSE(engine.MatchHeaderAndParse(sector.data(), 510, info, QStringLiteral("/none"), 0, &exact, 0));
    // A rebuilt list is noticed.
    LoadHeaderRecords({UserRecord("TAIL", 1, "NEW", 6, 508)});
    EXPECT_TRUE(engine.MatchHeaderAndParse(sector.data(), 512, info, QStringLiteral("/none"), 0, &exact, 0));
    EXPECT_EQ(engine.TypeName, QStringLiteral("NEW"));
    // A record disabled in place is skipped without a rebuild, and enabled again.
    GlobalApp::ActiveHeaderRecords->IsEnabled = 0;
    EXPECT_FALSE(engine.MatchHeaderAndParse(sector.data(), 512, info, QStringLiteral("/none"), 0, &exact, 0));
    GlobalApp::ActiveHeaderRecords->IsEnabled = 1;
    EXPECT_TRUE(engine.MatchHeaderAndParse(sector.data(), 512, info, QStringLiteral("/none"), 0, &exact, 0));
    FreeHeaderLists();
    // With the list freed there is nothing left to match, and records met in earlier calls must
    // not be used.
    EXPECT_FALSE(engine.MatchHeaderAndParse(sector.data(), 512, info, QStringLiteral("/none"), 0, &exact, 0));
}

// The SRF record is loaded last but tried first, because its signature matches wherever TIFF's
// does. Each scripted parser accepts, so the first one called decides the type, and trying them in
// load order would give the file to TIFF.
TEST(Dispatcher, AGeneralRecordYieldsToALaterOneItsSignatureCovers)
{
    // TIFF accepts any TIFF-form file; the SRF record after it owns some.
    LoadHeaderRecords({BuiltInRecord(17, {'I', 'I', '*', 0}, "TIFF, TIF"), BuiltInRecord(19, {'B', 'M'}, "BMP"),
                       BuiltInRecord(57, {'I', 'I', '*', 0}, "SRF")});
    RawFileSys engine;
    std::vector<uint8_t> order;
    engine.ParserOverride = [&](const HeaderRecord& rec, FoundFileInfo& info, uint64_t,
                                uint8_t*) -> std::optional<bool> {
        order.push_back(rec.FormatId);
        info.Clear();
        info.Size = 1;
        return true;
    };
    std::vector<uint8_t> sector(512, 0);
    std::memcpy(sector.data(), "II*\0", 4);
    FoundFileInfo info;
    uint8_t exact = 0;
    ASSERT_TRUE(engine.MatchHeaderAndParse(sector.data(), 512, info, QStringLiteral("/none"), 0, &exact, 0));
    EXPECT_EQ(engine.TypeName, QStringLiteral("SRF"));
    EXPECT_EQ(order, std::vector<uint8_t>{57});
    std::vector<uint8_t> ids;
    for (HeaderRecord* r : DispatchOrder(GlobalApp::ActiveHeaderRecords)) ids.push_back(r->FormatId);
    // Only 57 moves, to just before the record that covers it: load order 17, 19, 57 becomes 57,
    // 17, 19, and BMP stays behind TIFF.
    EXPECT_EQ(ids, (std::vector<uint8_t>{57, 17, 19}));
    FreeHeaderLists();
}
