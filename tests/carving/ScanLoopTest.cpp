/*
 * Runs the raw carving scan of RawFileSys over small in-memory media and checks what it files,
 * reports and skips. A typical test loads header records, registers an image or a failing or
 * counting source in SourceCache, calls CarveSectors on a half-open sector range, and then reads
 * the results from a recording sink and from the engine's signals. ParserOverride replaces the
 * sizing of chosen files, so that jumps, stops and reads can be steered by sector number. Header
 * records and the source cache are shared between engines, while the sink, stop token, totals and
 * match results belong to one engine. Records and sources must therefore be in place before
 * CarveSectors, and the fixture drops both after each test.
 */
#include "CarvingTestUtil.h"
#include "carving/CarvedIds.h"

#include <gtest/gtest.h>
#include <climits>
#include <map>
#include <set>
#include <thread>
#include <tuple>
#include "devices/DriveRecord.h"
#include "devices/SectorReader.h"

using namespace carvetest;

namespace {

const std::string kSig = "KVTST001";

class ScanLoopTest : public ::testing::Test {
protected:
    // Wires the engine to the fixture's own members before any scan. The lambdas store what the
    // signals carry, so one test may scan several times: maxProgress_ grows by an entry per scan,
    // endText_ holds the latest text and maxDone_ the highest position seen.
    void SetUp() override
    {
        engine_.Stop = &stop_;
        engine_.Totals = &totals_;
        engine_.Sink = &sink_;
        // Previews are off by default, and the preview test replaces this function with one that
        // returns true.
        engine_.PreviewSetting = [] { return false; };
        QObject::connect(&engine_, &RawFileSys::RawRecoveryWidgetVisibility,
                         [this](const QString& t) { endText_ = t; });
        QObject::connect(&engine_, &RawFileSys::MaxProgressRange, [this](ulong v) { maxProgress_.push_back(v); });
        QObject::connect(&engine_, &RawFileSys::SectorReadLabel,
                         [this](const QString&, const QString&, ulong done, const QString&, const QString&) {
                             maxDone_ = std::max<uint64_t>(maxDone_, done);
                         });
    }
    // The header lists and the source cache outlive the fixture object. Without this a later test
    // would match against this test's records or find its images still registered.
    void TearDown() override
    {
        FreeHeaderLists();
        SourceCache::Instance().Clear();
    }
    // Returns start sectors in the order the sink holds the rows, without sorting, so a comparison
    // with this list checks the filing order as well as the set of files. Folder rows are skipped.
    std::vector<uint64_t> FileStarts() const
    {
        std::vector<uint64_t> out;
        for (const auto& it : sink_.Items())
            if (!it.IsFolder) out.push_back(it.Start);
        return out;
    }
    struct Folder {
        QString Name;
        int64_t Id, ParentId;
        char Group;
    };
    // Keeps the tree and notes the root and the type folders as asked for.
    struct RecordingSink : MemoryCarveSink {
        void RootCreated() override
        {
            ++Roots;
            MemoryCarveSink::RootCreated();
        }
        // The base sink makes the folder and its id, so it has to run first. The id is noted and
        // then returned unchanged, because the engine files rows under it.
        int64_t TypeFolderRequested(uint8_t group, const QString& name, const FoundFileInfo& folder) override
        {
            const int64_t id = MemoryCarveSink::TypeFolderRequested(group, name, folder);
            Folders.push_back({name, id, folder.ParentId, char(group)});
            return id;
        }
        int Roots = 0;
        std::vector<Folder> Folders;
    };
    RecordingSink sink_;
    StopToken stop_;
    ScanTotals totals_;
    // Declared after the sink, stop token and totals it points to, so it is destroyed before them.
    RawFileSys engine_;
    QString endText_;
    std::vector<ulong> maxProgress_;
    uint64_t maxDone_ = 0;
};

}  // namespace

TEST_F(ScanLoopTest, UserHeaderFilesLandInTheirTypeFolder)
{
    // The second argument is the file size in KB: 4 gives each find 4,096 bytes, whatever follows
    // the signature on the medium.
    LoadHeaderRecords({UserRecord(kSig, 4)});
    MemoryImage img("/mem/three.img", Image(10000, kSig, {100, 5000, 9000}));
    engine_.CarveSectors(0, 10000, img.QPath());

    EXPECT_EQ(FileStarts(), (std::vector<uint64_t>{100, 5000, 9000}));
    // 3 files of 4,096 bytes make 12,288 bytes, or 12 KB. The folder count covers the one type
    // folder and leaves out Root and Photos, although the sink holds rows for them too.
    EXPECT_EQ(endText_, QStringLiteral("Total 12 KB in 3 File(s) in 1 Folder(s)"));
    EXPECT_EQ(engine_.TotalsText(), endText_);
    EXPECT_EQ(maxProgress_, std::vector<ulong>{10000});
    EXPECT_EQ(sink_.Roots, 1);
    ASSERT_EQ(sink_.Folders.size(), 1u);
    EXPECT_EQ(sink_.Folders[0].Name, QStringLiteral("LABEL"));
    EXPECT_EQ(sink_.Folders[0].ParentId, CarveIds::PhotosFolderId);
    EXPECT_EQ(sink_.Folders[0].Group, 1);

    auto items = sink_.Items();
    // Six rows: Root, Photos and LABEL at indexes 0 to 2, then the three files. The fixed order is
    // what lets the checks below use items[2] as the type folder and start the file loop at 3.
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(sink_.PathOf(items[2].Id), QStringLiteral("Root/Photos/LABEL"));
    EXPECT_EQ(sink_.FileCount(items[2].Id), 3);
    for (size_t i = 3; i < items.size(); ++i) {
        EXPECT_EQ(items[i].ParentId, items[2].Id);
        EXPECT_EQ(items[i].Size, 4096u);
        // A file's id is a fixed base plus its start sector, so it is unique as long as a sector
        // is filed once. The inner loop checks that no folder id collides with this range.
        EXPECT_EQ(items[i].Id, CarveIds::CarvedFileIdBase + int64_t(items[i].Start));
        EXPECT_EQ(items[i].Name, QString::number(items[i].Start) + QStringLiteral(".LABEL"));
        EXPECT_EQ(sink_.PathOf(items[i].Id), QStringLiteral("Root/Photos/LABEL/") + items[i].Name);
        for (const auto& f : items) {
            if (f.IsFolder) {
                EXPECT_NE(f.Id, items[i].Id);
            }
        }
    }
    EXPECT_EQ(totals_.FoundFiles.load(), 3u);
    EXPECT_EQ(totals_.FoundBytes.load(), 12288u);
    EXPECT_FALSE(engine_.ScanStopped);
}

TEST_F(ScanLoopTest, AFolderHolds2500FilesThenTheNextOneOpens)
{
    LoadHeaderRecords({UserRecord(kSig, 0 + 1, "LABEL", 5)});
    std::vector<uint64_t> at;
    // Every sector from 0 to 5000 carries the signature. The 1 KB files overlap by a sector, yet
    // each start is still filed, so a size taken from a user record causes no jump. 5,001 files
    // split into 2,500, 2,500 and 1.
    for (uint64_t s = 0; s < 5001; ++s) at.push_back(s);
    MemoryImage img("/mem/many.img", Image(5001, kSig, at));
    engine_.CarveSectors(0, 5001, img.QPath());
    ASSERT_EQ(sink_.Folders.size(), 3u);
    EXPECT_EQ(sink_.Folders[0].Name, QStringLiteral("LABEL"));
    EXPECT_EQ(sink_.Folders[1].Name, QStringLiteral("LABEL1"));
    EXPECT_EQ(sink_.Folders[2].Name, QStringLiteral("LABEL2"));
    EXPECT_EQ(sink_.Folders[0].ParentId, CarveIds::AudioFolderId);
    EXPECT_EQ(sink_.FileCount(sink_.Folders[0].Id), 2500);
    EXPECT_EQ(sink_.FileCount(sink_.Folders[1].Id), 2500);
    EXPECT_EQ(sink_.FileCount(sink_.Folders[2].Id), 1);
    // Folder ids are handed out one after the other, so the overflow folder follows its
    // predecessor directly.
    EXPECT_EQ(sink_.Folders[1].Id, sink_.Folders[0].Id + 1);
    EXPECT_EQ(sink_.Roots, 1);
    EXPECT_EQ(sink_.Items()[1].Name, QStringLiteral("Audio"));
}

TEST_F(ScanLoopTest, OnlyTheRangeAndTheSectorsReallyReadAreExamined)
{
    // A record of signature length 0 matches every sector it is shown.
    LoadHeaderRecords({UserRecord("", 1, "ANY")});
    // Ten whole sectors and 100 bytes of an eleventh. That incomplete sector is examined as well,
    // which is why sector 10 is expected although it is not full.
    std::vector<uint8_t> bytes(10 * 512 + 100, 0xEE);
    MemoryImage img("/mem/short.img", bytes);

    engine_.CarveSectors(0, 4096, img.QPath());  // the range runs past the medium
    EXPECT_EQ(FileStarts(), (std::vector<uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

    // Rows pile up in the sink from scan to scan, so it is emptied to leave just the next range's
    // files.
    sink_.Clear();
    // The end is exclusive: sectors 3 to 6 are examined and 7 is not.
    engine_.CarveSectors(3, 7, img.QPath());
    EXPECT_EQ(FileStarts(), (std::vector<uint64_t>{3, 4, 5, 6}));

    // A file larger than the range it was found in is kept up to the range's end.
    sink_.Clear();
    // The record asks for 1 KB, which is two sectors, but the range holds one. The size is cut to
    // 512 bytes and the name says so.
    engine_.CarveSectors(3, 4, img.QPath());
    ASSERT_EQ(FileStarts(), (std::vector<uint64_t>{3}));
    EXPECT_EQ(sink_.Items().back().Size, 512u);
    EXPECT_TRUE(sink_.Items().back().Name.contains(QLatin1String(" (partial)")));

    sink_.Clear();
    endText_.clear();
    // An empty range still runs to its closing signals. The zero totals, after scans that did find
    // files, show that the counts start anew with each scan.
    engine_.CarveSectors(5, 5, img.QPath());
    EXPECT_TRUE(FileStarts().empty());
    EXPECT_EQ(endText_, QStringLiteral("Total 0 KB in 0 File(s) in 0 Folder(s)"));
    EXPECT_EQ(maxProgress_.back(), 0u);
    // A range whose end lies before its start is treated as empty. Taken as an unsigned
    // difference, 2 - 9 would be a huge sector count.
    engine_.CarveSectors(9, 2, img.QPath());
    EXPECT_EQ(maxProgress_.back(), 0u);
    EXPECT_TRUE(FileStarts().empty());
}

TEST_F(ScanLoopTest, TheLastStepStopsAtTheRangeEnd)
{
    LoadHeaderRecords({UserRecord(kSig, 1)});
    // Signatures sit on both sides of the range end. A last step of the full 2,048 sectors would
    // run to 6143 and file 5000 and 5001 too.
    MemoryImage img("/mem/end.img", Image(8192, kSig, {4999, 5000, 5001}));
    engine_.CarveSectors(0, 5000, img.QPath());  // steps of 2048, 2048, then 904
    EXPECT_EQ(FileStarts(), std::vector<uint64_t>{4999});
}

TEST_F(ScanLoopTest, JumpsOverExactlySizedFilesAndNeverBackwards)
{
    LoadHeaderRecords(
        {BuiltInRecord(16, {0xFF, 0xD8, 0xFF}, "JPEG, JPG"), BuiltInRecord(58, {0x1F, 0x07, 0x00, 0x3F}, "DV", 3)});
    // Signatures inside a file (200, 3770, 4006, 4105, 5699) are part of it.
    std::map<uint64_t, uint64_t> sizes = {{100, 2000000}, {200, 60000}, {3770, 60000}, {4006, 50000},
                                          {4007, 50000},  {4105, 1000}, {4106, 100},   {4107, 1000},
                                          {5000, 358400}, {5699, 1000}, {5700, 1000}};
    std::vector<uint8_t> img(8192 * 512, 0);
    for (auto [s, size] : sizes) {
        // The lengths are given by hand because the DV signature contains a zero byte, at which a
        // string function would stop.
        const uint8_t* sig = s >= 5000 ? reinterpret_cast<const uint8_t*>("\x1F\x07\x00\x3F")
                                       : reinterpret_cast<const uint8_t*>("\xFF\xD8\xFF");
        std::memcpy(img.data() + s * 512, sig, s >= 5000 ? 4 : 3);
    }
    MemoryImage m("/mem/jump.img", img);
    std::vector<uint64_t> parsed;
    // Stands in for the real parsers and notes each sector it is asked about. Setting *exact is
    // what allows the scan to jump over the file. sizes.at throws for a sector without a planted
    // signature, so a stray match cannot pass unnoticed.
    engine_.ParserOverride = [&](const HeaderRecord&, FoundFileInfo& info, uint64_t s,
                                 uint8_t* exact) -> std::optional<bool> {
        parsed.push_back(s);
        info.Clear();
        info.Size = sizes.at(s);
        *exact = 1;
        return true;
    };
    engine_.CarveSectors(0, 8192, m.QPath());
    // 100: 2,000,000 bytes end in sector 4006; the jump crosses a step and the
    // next step's examination begins at 4007, the first sector after the file.
    // 4007: 50,000 bytes in 98 sectors: on at 4105, right after it.
    // 4105: 1,000 bytes, 2 sectors: 4106 lies inside it, 4107 is next.
    // 5000: DV, 358,400 / 512 = 700 sectors: the sector right after the file is examined.
    EXPECT_EQ(parsed, (std::vector<uint64_t>{100, 4007, 4105, 4107, 5000, 5700}));
    EXPECT_EQ(FileStarts(), parsed);
}

TEST_F(ScanLoopTest, AnUnreadableSectorIsLoggedSkippedAndTheScanGoesOn)
{
    LoadHeaderRecords({UserRecord(kSig, 1)});
    // The neighbours 4999 and 5001 carry signatures too, so the test fails if one bad sector costs
    // more than itself. Sector 7000 has no signature and must still be reported. The 1 KB file at
    // 4999 reaches into 5000 and is filed all the same.
    auto inner = std::make_shared<MemorySource>(Image(10000, kSig, {100, 4999, 5000, 5001, 9000}));
    SourceCache::Instance().Register("/mem/bad.img",
                                     std::make_shared<FaultySource>(inner, std::set<uint64_t>{5000, 7000}));
    engine_.CarveSectors(0, 10000, QStringLiteral("/mem/bad.img"));

    EXPECT_EQ(FileStarts(), (std::vector<uint64_t>{100, 4999, 5001, 9000}));  // 5000's bytes were never read
    EXPECT_EQ(engine_.UnreadableSectors, (std::vector<uint64_t>{5000, 7000}));
    EXPECT_EQ(engine_.UnreadableCount, 2u);
    EXPECT_TRUE(endText_.contains(QStringLiteral("2 unreadable sector(s)"))) << endText_.toStdString();
    EXPECT_FALSE(engine_.SourceUnavailable);
}

TEST_F(ScanLoopTest, AShortReadInsideAFileGivesNoFileFromItsZeroedTail)
{
    // A PNG whose end chunk lies in a sector that cannot be read: the parser's
    // read stops short there, and the zeroed tail of that read must not pass
    // for the file's last chunk (a PNG cut at the bad sector). The same PNG
    // readable is carved whole.
    auto chunk = [](std::vector<uint8_t>& out, const char* type, size_t len) {
        const uint8_t n[4] = {uint8_t(len >> 24), uint8_t(len >> 16), uint8_t(len >> 8), uint8_t(len)};
        out.insert(out.end(), n, n + 4);
        out.insert(out.end(), type, type + 4);
        for (size_t i = 0; i < len; ++i) out.push_back(uint8_t(i * 13 + 1));
        out.insert(out.end(), 4, 0x5A);
    };
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    chunk(png, "IHDR", 13);
    chunk(png, "IDAT", 3000);
    const uint64_t iend = png.size();
    chunk(png, "IEND", 0);
    LoadHeaderRecords({BuiltInRecord(21, {0x89, 0x50, 0x4E, 0x47}, "PNG")});
    std::vector<uint8_t> bytes(4096 * 512, 0);
    std::copy(png.begin(), png.end(), bytes.begin() + 100 * 512);
    // The 8-byte signature, the 25-byte IHDR and the 3,012-byte IDAT put the end chunk at byte
    // 3045. 3045 / 512 is 5, so sector 105 fails. The file ends at byte 3057, so the whole end
    // chunk is in that sector.
    const uint64_t badSector = 100 + iend / 512;

    for (bool readable : {true, false}) {
        SCOPED_TRACE(readable ? "readable" : "end chunk unreadable");
        sink_.Clear();
        auto inner = std::make_shared<MemorySource>(bytes);
        SourceCache::Instance().Register(
            "/mem/shortpng.img",
            std::make_shared<FaultySource>(inner, readable ? std::set<uint64_t>{} : std::set<uint64_t>{badSector}));
        engine_.CarveSectors(0, 4096, QStringLiteral("/mem/shortpng.img"));
        // Both passes use the same path, so the source is dropped before the next pass registers
        // its own.
        SourceCache::Instance().Forget("/mem/shortpng.img");
        if (readable) {
            ASSERT_EQ(FileStarts(), std::vector<uint64_t>{100});
            // For a folder row the expected size is compared with itself, so the check has an
            // effect on file rows alone.
            for (const auto& it : sink_.Items()) EXPECT_EQ(it.IsFolder ? png.size() : it.Size, uint64_t(png.size()));
        } else {
            EXPECT_TRUE(FileStarts().empty());
            EXPECT_EQ(engine_.UnreadableCount, 1u);
        }
    }
}

TEST_F(ScanLoopTest, ASourceThatStopsAnsweringEndsTheScan)
{
    LoadHeaderRecords({UserRecord(kSig, 1)});
    std::set<uint64_t> bad;
    // The bad run is ten sectors longer than the limit, so it is the limit that ends the scan and
    // not the return of readable sectors. The count checked below is therefore exactly the limit.
    for (uint64_t s = 1000; s < 1000 + RawFileSys::kMaxUnreadableRun + 10; ++s) bad.insert(s);
    auto inner = std::make_shared<MemorySource>(Image(80000, kSig, {10, 79000}));
    SourceCache::Instance().Register("/mem/dead.img", std::make_shared<FaultySource>(inner, bad));
    engine_.CarveSectors(0, 80000, QStringLiteral("/mem/dead.img"));
    EXPECT_TRUE(engine_.SourceUnavailable);
    EXPECT_EQ(engine_.UnreadableCount, RawFileSys::kMaxUnreadableRun);
    // What was filed before the source failed stays filed, while 79000 is not reached.
    EXPECT_EQ(FileStarts(), std::vector<uint64_t>{10});

    RawFileSys other;
    // A path that cannot be opened is reported by the same flag as a source that dies midway, here
    // on an engine that has no sink.
    other.CarveSectors(0, 100, QStringLiteral("/no/such/image"));
    EXPECT_TRUE(other.SourceUnavailable);
}

TEST_F(ScanLoopTest, AStopRequestFilesNothingFurther)
{
    LoadHeaderRecords({BuiltInRecord(16, {0xFF, 0xD8, 0xFF}, "JPEG, JPG")});
    MemoryImage m("/mem/stop.img", Image(10000, "\xFF\xD8\xFF", {100, 5000, 9000}));
    engine_.ParserOverride = [&](const HeaderRecord&, FoundFileInfo& info, uint64_t s,
                                 uint8_t*) -> std::optional<bool> {
        info.Clear();
        info.Size = 1000;
        // The parser still returns true after the request, so the file is a valid find. That 5000
        // is missing from the result shows that the stop is checked between parsing and filing.
        if (s == 5000) stop_.Request();  // the user stops while this file is parsed
        return true;
    };
    engine_.CarveSectors(0, 10000, m.QPath());
    EXPECT_EQ(FileStarts(), std::vector<uint64_t>{100});
    EXPECT_TRUE(engine_.ScanStopped);
    // A stopped scan also sends its totals text.
    EXPECT_FALSE(endText_.isEmpty());
}

TEST_F(ScanLoopTest, ParsersReadTheStepBufferNotTheSourceAgain)
{
    LoadHeaderRecords({BuiltInRecord(16, {0xFF, 0xD8, 0xFF}, "JPEG, JPG")});
    std::vector<uint8_t> bytes = Image(4096, "\xFF\xD8\xFF", {100, 2046});
    // Fills everything but the first three bytes of each sector, so that no further sector gets a
    // signature. The value depends on the position, so data taken from a wrong sector would fail
    // the memcmp.
    for (size_t i = 0; i < bytes.size(); ++i)
        if (i % 512 >= 3) bytes[i] = uint8_t(i * 31 >> 9);
    auto counting = std::make_shared<CountingSource>(std::make_shared<MemorySource>(bytes));
    SourceCache::Instance().Register("/mem/count.img", counting);
    std::map<uint64_t, int> readsDuringParse;
    engine_.ParserOverride = [&](const HeaderRecord&, FoundFileInfo& info, uint64_t s,
                                 uint8_t*) -> std::optional<bool> {
        // The counter is compared around the parser's own read, which leaves the scan's step reads
        // out of the result.
        int before = counting->Reads;
        std::vector<uint8_t> buf(4 * 512);
        // Four sectors from 100 end at 103, inside the first step of 0 to 2047. From 2046 they end
        // at 2049, two sectors beyond it.
        EXPECT_EQ(engine_.ReadSectors(QStringLiteral("/mem/count.img"), s, buf.data(), uint32_t(buf.size())), 2048);
        EXPECT_EQ(std::memcmp(buf.data(), bytes.data() + s * 512, buf.size()), 0) << s;
        readsDuringParse[s] = counting->Reads - before;
        info.Clear();
        return false;
    };
    engine_.CarveSectors(0, 4096, QStringLiteral("/mem/count.img"));
    EXPECT_EQ(readsDuringParse[100], 0);   // inside the step
    EXPECT_EQ(readsDuringParse[2046], 1);  // runs past the step: read from the source
}

TEST_F(ScanLoopTest, APreviewIsOfferedForEveryHundredthFile)
{
    LoadHeaderRecords({UserRecord(kSig, 1, "PNG")});
    std::vector<uint64_t> at;
    // File n, counted from 0, starts at sector 4n. A preview at 400 is therefore n = 100 and one
    // at 800 is n = 200; the very first file gets none.
    for (uint64_t s = 0; s < 250; ++s) at.push_back(s * 4);
    MemoryImage m("/mem/preview.img", Image(1000, kSig, at));
    engine_.PreviewSetting = [] { return true; };
    std::vector<uint64_t> previews;
    QObject::connect(&engine_, &RawFileSys::GetPreview, [&](const FoundFileInfo& f, const QString& type) {
        previews.push_back(f.Start);
        EXPECT_EQ(type, QStringLiteral("PNG"));
    });
    engine_.CarveSectors(0, 1000, m.QPath());
    EXPECT_EQ(previews, (std::vector<uint64_t>{400, 800}));  // the 101st and the 201st file
}

TEST_F(ScanLoopTest, ProgressBeyondTwoTebibytesFitsTheBar)
{
    LoadHeaderRecords({UserRecord(kSig, 1)});
    MemoryImage m("/mem/tiny.img", Image(4096, kSig, {}));
    // 2^34 sectors do not fit an int, so the engine has to scale the maximum down. Dividing by 8
    // gives 2^31, one more than INT_MAX. Dividing by 16 gives 2^30 = 1,073,741,824, just above
    // INT_MAX / 2, so the two bounds also rule out a needlessly coarse scale.
    engine_.CarveSectors(0, uint64_t(1) << 34, m.QPath());  // 8 TiB of sectors on a 2 MiB image
    ASSERT_EQ(maxProgress_.size(), 1u);
    EXPECT_LE(maxProgress_[0], ulong(INT_MAX));
    EXPECT_GT(maxProgress_[0], ulong(INT_MAX / 2));
    // The positions must use the same scale as the maximum, or the bar would run past its end.
    EXPECT_LE(maxDone_, uint64_t(maxProgress_[0]));
}

TEST_F(ScanLoopTest, OpticalMediaAreCarvedByTheirDataSectors)
{
    // Raw 2,352-byte sectors: a 16-byte header, 2,048 data bytes, the rest.
    std::vector<uint8_t> raw(20 * kRawCdSectorSize, 0x11);
    for (uint64_t s : {3, 10})
        std::memcpy(raw.data() + s * kRawCdSectorSize + kRawCdDataOffset, kSig.data(), kSig.size());
    MemoryImage m("/mem/cd.img", raw);
    LoadHeaderRecords({UserRecord(kSig, 2)});
    RawFileSys cd;
    cd.SetCdRawMode(true);
    MemoryCarveSink sink;
    cd.Sink = &sink;
    cd.PreviewSetting = [] { return false; };
    // The range and the reported starts count raw CD sectors, not 512-byte ones.
    cd.CarveSectors(0, 20, m.QPath());
    std::vector<uint64_t> starts;
    for (const auto& it : sink.Items())
        if (!it.IsFolder) starts.push_back(it.Start);
    EXPECT_EQ(starts, (std::vector<uint64_t>{3, 10}));
}

TEST_F(ScanLoopTest, TwoEnginesAtOnceKeepTheirOwnState)
{
    // Both records are in the shared lists that the two engines read at the same time. They differ
    // in label and group, so a result leaking from one engine into the other would show.
    LoadHeaderRecords({UserRecord(kSig, 1, "SCAN"), UserRecord("PREVIEW1", 1, "OTHER", 3)});
    MemoryImage img("/mem/two.img", Image(20000, kSig, {10, 5000, 15000, 19999}));
    std::atomic<bool> done{false};
    std::thread scan([&] {
        engine_.CarveSectors(0, 20000, img.QPath());
        done = true;
    });
    // Meanwhile another engine matches a file of another kind (as a preview does).
    RawFileSys preview;
    std::vector<uint8_t> sector(512, 0);
    std::memcpy(sector.data(), "PREVIEW1", 8);
    int matches = 0;
    // The second condition guarantees at least one match even when the scan finishes before this
    // loop begins.
    while (!done || matches == 0) {
        FoundFileInfo info;
        uint8_t exact = 0;
        if (preview.MatchHeaderAndParse(sector.data(), info, QStringLiteral("/none"), 0, &exact, 1)) ++matches;
        EXPECT_EQ(preview.TypeName, QStringLiteral("OTHER"));
        EXPECT_EQ(preview.CarvedGroup, 3);
    }
    // The fixture's signal lambdas have no context object and so run on the scan thread. Its
    // members and the sink may be read from here on, after the join.
    scan.join();
    EXPECT_EQ(FileStarts(), (std::vector<uint64_t>{10, 5000, 15000, 19999}));
    for (const auto& it : sink_.Items()) {
        if (!it.IsFolder) {
            EXPECT_EQ(it.TypeLabel, QStringLiteral("SCAN"));
        }
    }
    EXPECT_EQ(engine_.TypeName, QStringLiteral("SCAN"));
    EXPECT_EQ(engine_.CarvedGroup, 1);
    EXPECT_EQ(engine_.RawFolderIdCounter, 7);
    // The preview engine matches headers but files nothing, so its folder counter has not moved,
    // while the scan's has advanced to 7.
    EXPECT_EQ(preview.RawFolderIdCounter, 5);
}

namespace {

// What one scan gives: every filed item, the unreadable sectors met, the
// progress positions and totals texts it emitted, and what the parsers saw.
struct ScanRecord {
    // Id, parent id, folder flag, name, size, start and type label, in the order CarveWithThreads
    // appends them. A tuple gives the whole list a ready equality check.
    std::vector<std::tuple<int64_t, int64_t, bool, QString, uint64_t, uint64_t, QString>> Items;
    std::vector<uint64_t> Unreadable, Parsed;
    std::vector<ulong> Progress;
    std::vector<QString> Found;
    QString End;
    bool SourceUnavailable = false;
};

// Scans one range with the given thread count and returns everything observable about it. Engine,
// sink and stop token are new for each call, so two records can differ only through the thread
// count. The header records and the source at path must be set up by the caller.
ScanRecord CarveWithThreads(unsigned threads, const QString& path, uint64_t first, uint64_t end,
                            const std::map<uint64_t, uint64_t>& exactSizes)
{
    MemoryCarveSink sink;
    StopToken stop;
    RawFileSys engine;
    engine.Sink = &sink;
    engine.Stop = &stop;
    engine.PreviewSetting = [] { return false; };
    engine.CarveThreads = threads;
    ScanRecord r;
    QObject::connect(&engine, &RawFileSys::SectorReadLabel,
                     [&](const QString&, const QString&, ulong done, const QString&, const QString&) {
                         r.Progress.push_back(done);
                     });
    QObject::connect(&engine, &RawFileSys::FileFoundForPID, [&](const QString& t) { r.Found.push_back(t); });
    QObject::connect(&engine, &RawFileSys::RawRecoveryWidgetVisibility, [&](const QString& t) { r.End = t; });
    engine.ParserOverride = [&](const HeaderRecord&, FoundFileInfo& info, uint64_t s,
                                uint8_t* exact) -> std::optional<bool> {
        // Sectors listed in exactSizes get an exact size, which permits a jump, and are noted in
        // Parsed. Others return nullopt and are sized by their record, so they do not appear in
        // Parsed.
        auto it = exactSizes.find(s);
        if (it == exactSizes.end()) return std::nullopt;  // the record's own sizing
        r.Parsed.push_back(s);
        info.Clear();
        info.Size = it->second;
        *exact = 1;
        return true;
    };
    engine.CarveSectors(first, end, path);
    for (const auto& it : sink.Items())
        r.Items.emplace_back(it.Id, it.ParentId, it.IsFolder, it.Name, it.Size, it.Start, it.TypeLabel);
    r.Unreadable = engine.UnreadableSectors;
    r.SourceUnavailable = engine.SourceUnavailable;
    // The scanning loop counts as one of the threads: 5 threads mean 4 workers, and 1 means none.
    EXPECT_EQ(engine.LastScanWorkers, threads == 1 ? 0u : threads - 1);
    return r;
}

}  // namespace

TEST_F(ScanLoopTest, WorkerThreadsGiveTheSameScanAsOneThread)
{
    // Steps read ahead by workers must not change a thing: the same rows in
    // the same order, the same jumps over files that end in later steps
    // (some past steps the workers have read already), the same unreadable
    // sectors (steps the workers could not read whole are read by the loop),
    // the same progress and totals texts.
    struct Case {
        const char* Name;
        uint64_t Sectors;        // of the source
        uint64_t First, End;     // the scanned range (past the source: the medium ends)
        std::set<uint64_t> Bad;  // unreadable sectors
    };
    const Case cases[] = {
        {"readable", 40000, 0, 40000, {}},
        {"bad sectors, one at a step's start", 40000, 0, 40000, {2048, 9000, 9001, 30001}},
        {"range past the source's end", 30000, 100, 40000, {}},
        {"range off a step boundary, bad sector in a jumped-over file", 40000, 777, 39000, {12000}},
    };
    LoadHeaderRecords({UserRecord(kSig, 3), BuiltInRecord(16, {0xFF, 0xD8, 0xFF}, "JPEG, JPG")});
    size_t unreadableMet = 0;
    for (const Case& c : cases) {
        std::vector<uint64_t> users;
        std::map<uint64_t, uint64_t> sizes;
        std::vector<uint8_t> img(c.Sectors * 512, 0);
        // Starts are 50, 147, 244 and so on. Since 97 leaves 22 when divided by 25, every 25th of
        // them is a multiple of 25 and becomes a JPEG: 50, 2475, 4900.
        for (uint64_t s = 50; s < c.Sectors; s += 97) {
            if (s % 25 == 0) {
                // An exactly sized file of up to 3 MiB: jumps that cross steps.
                std::memcpy(img.data() + s * 512, "\xFF\xD8\xFF", 3);
                // Sector 50 gives 395,950 + 1,000 = 396,950 bytes, or 776 sectors. Sector 4900
                // gives 1,055,364 bytes, or 2,062 sectors, so its file runs to sector 6961. The
                // largest possible size covers a little over three steps of 1 MiB.
                sizes[s] = 1000 + (s * 7919) % (3u << 20);
            } else {
                std::memcpy(img.data() + s * 512, kSig.data(), kSig.size());
            }
        }
        // c refers to an element of the array, so the pointer difference is the case's index and
        // gives each case its own path.
        const std::string path = std::string("/mem/threads-") + std::to_string(&c - cases) + ".img";
        SourceCache::Instance().Register(path,
                                         std::make_shared<FaultySource>(std::make_shared<MemorySource>(img), c.Bad));
        const QString qpath = QString::fromStdString(path);
        const ScanRecord one = CarveWithThreads(1, qpath, c.First, c.End, sizes);
        // Two empty scans would compare equal, so the single-threaded run must first have filed a
        // fair number of rows.
        ASSERT_GT(one.Items.size(), 20u) << c.Name;
        for (unsigned threads : {2u, 5u}) {
            const ScanRecord many = CarveWithThreads(threads, qpath, c.First, c.End, sizes);
            EXPECT_EQ(many.Items, one.Items) << c.Name << ", " << threads << " threads";
            EXPECT_EQ(many.Parsed, one.Parsed) << c.Name;
            EXPECT_EQ(many.Unreadable, one.Unreadable) << c.Name;
            EXPECT_EQ(many.Progress, one.Progress) << c.Name;
            EXPECT_EQ(many.Found, one.Found) << c.Name;
            EXPECT_EQ(many.End, one.End) << c.Name;
            EXPECT_EQ(many.SourceUnavailable, one.SourceUnavailable) << c.Name;
        }
        EXPECT_LE(one.Unreadable.size(), c.Bad.size()) << c.Name;  // none inside a jumped-over file
        unreadableMet += one.Unreadable.size();
        SourceCache::Instance().Forget(path);
    }
    // Makes sure that the comparison of unreadable sectors had something to compare across the
    // cases.
    EXPECT_GE(unreadableMet, 3u);
}
