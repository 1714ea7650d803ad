// The region page: boxes in sectors of the source, a slider in units of 8
// sectors (larger on huge sources), the file-system rule on the start, the
// warnings, and the region stored exactly as the boxes show it.
#include "app/shared/GlobalApp.h"
#include "tests/setup/AdvanceTestUtil.h"
#include "ui/setup/QxtSpanSlider.h"
#include "ui/setup/SectorSpinBox.h"
#include "ui/setup/SelectRegionWidget.h"
#include "ui_SelectRegionWidget.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>
#include <limits>

namespace {

const QString kInvalid =
    QStringLiteral("Invalid range selected. / In case of invalid range, complete sectors will be selected by default.");

class RegionPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        GlobalApp::ScanRangeStart = 0;
        GlobalApp::ScanRangeEnd = 0;
        page_.CreateSpanSlider();
        page_.RunBox = boxes_.Runner();
    }
    void Show(uint64_t start, uint64_t end, uint8_t fileSystem = 0)
    {
        GlobalApp::DriveRangeStart = start;
        GlobalApp::DriveRangeEnd = end;
        page_.ShowSelectedRegion(fileSystem);
    }
    SectorSpinBox* StartBox() { return page_.Form()->StartingSectorSpinBox; }
    SectorSpinBox* EndBox() { return page_.Form()->EndingSectorSpinBox; }
    void ExpectStored(uint64_t start, uint64_t end, bool whole)
    {
        EXPECT_EQ(GlobalApp::ScanRangeStart.load(), start);
        EXPECT_EQ(GlobalApp::ScanRangeEnd.load(), end);
        EXPECT_EQ(GlobalApp::WholeRangeSelected.load(), whole);
    }
    SelectRegionWidget page_;
    advtest::BoxRecorder boxes_;
};

}  // namespace

TEST_F(RegionPage, WholeRangeInSectorsMapsBackExactly)
{
    Show(63, 1000000);
    EXPECT_EQ(StartBox()->minimum(), 63u);
    EXPECT_EQ(StartBox()->maximum(), 1000000u);
    EXPECT_EQ(EndBox()->minimum(), 63u);
    EXPECT_EQ(EndBox()->maximum(), 1000000u);
    EXPECT_EQ(StartBox()->value(), 63u);
    EXPECT_EQ(EndBox()->value(), 1000000u);
    EXPECT_EQ(StartBox()->cleanText(), "63");
    EXPECT_EQ(EndBox()->cleanText(), "1000000");
    EXPECT_EQ(page_.SpanSlider->lowerValue(), 7);
    EXPECT_EQ(page_.SpanSlider->upperValue(), 125000);
    // The stored range is untouched until validated.
    EXPECT_EQ(GlobalApp::ScanRangeStart.load(), 0u);
    EXPECT_EQ(GlobalApp::ScanRangeEnd.load(), 0u);
    page_.ValidateRegion();
    ExpectStored(63, 1000000, true);
    EXPECT_TRUE(boxes_.Take().isEmpty());
}

TEST_F(RegionPage, MovedStartIsStoredWhereNoFileSystemFixesIt)
{
    Show(63, 1000000, 0);
    StartBox()->setValue(101);
    EXPECT_EQ(page_.SpanSlider->lowerValue(), 12);
    page_.ValidateRegion();
    ExpectStored(101, 1000000, false);
    // A lowered end on NTFS is kept, to the sector.
    Show(63, 1000000, 4);
    EndBox()->setValue(40001);
    page_.ValidateRegion();
    ExpectStored(63, 40001, false);
    EXPECT_TRUE(boxes_.Take().isEmpty());
}

// Typed as a user types, digit by digit and without Return: the range is the
// typed one, not the start of its unit.
TEST_F(RegionPage, TypedSectorsAreStoredExactly)
{
    Show(0, 1024);
    page_.show();
    page_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page_));
    for (auto [box, text] : {std::pair{StartBox(), "101"}, std::pair{EndBox(), "612"}}) {
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, text);
    }
    // Each keystroke is not a value: "6" below the start swapped nothing.
    EXPECT_EQ(StartBox()->value(), 101u);
    page_.ValidateRegion();
    ExpectStored(101, 612, false);
    EXPECT_EQ(StartBox()->cleanText(), "101");
    EXPECT_EQ(EndBox()->cleanText(), "612");
    EXPECT_EQ(page_.SpanSlider->lowerValue(), 12);
    EXPECT_EQ(page_.SpanSlider->upperValue(), 76);
    // A dragged handle sets its box to the first sector of its unit, and the
    // last unit to the end of the range.
    page_.SpanSlider->setUpperValue(50);
    EXPECT_EQ(EndBox()->value(), 400u);
    page_.SpanSlider->setUpperValue(128);
    EXPECT_EQ(EndBox()->value(), 1024u);
    EXPECT_TRUE(boxes_.Take().isEmpty());
}

TEST_F(RegionPage, FileSystemsWithAFixedStartRefuseAMovedStart)
{
    const QString reset =
        QStringLiteral(" / Doing so will reset the default values and complete range will be selected.");
    const struct {
        uint8_t Byte;
        QString Text;
    } cases[] = {
        {2, QStringLiteral("Do not change the starting sector in case of FAT32.") + reset},
        {3, QStringLiteral("Do not change the starting sector in case of exFAT.") + reset},
        {4, QStringLiteral("Do not change the starting sector in case of NTFS.") + reset},
    };
    for (const auto& c : cases) {
        Show(2048, 204800, c.Byte);
        StartBox()->setValue(2400);
        EndBox()->setValue(160000);
        page_.ValidateRegion();
        EXPECT_EQ(boxes_.Take(), QStringList{c.Text}) << int(c.Byte);
        ExpectStored(2048, 204800, true);
        EXPECT_EQ(StartBox()->value(), 2048u);
        EXPECT_EQ(EndBox()->value(), 204800u);
    }
}

TEST_F(RegionPage, InvalidRangesWarnAndStoreTheWholeRange)
{
    // A start equal to the end.
    Show(0, 8000);
    EndBox()->setValue(500);
    StartBox()->setValue(500);
    page_.ValidateRegion();
    EXPECT_EQ(boxes_.Take(), QStringList{kInvalid});
    ExpectStored(0, 8000, true);

    // An emptied start box, on a range that starts at unit 0.
    Show(0, 8000);
    StartBox()->findChild<QLineEdit*>()->clear();
    page_.ValidateRegion();
    EXPECT_EQ(boxes_.Take(), QStringList{kInvalid});
    ExpectStored(0, 8000, true);

    // An emptied end box shows the whole range again.
    Show(0, 8000);
    EndBox()->findChild<QLineEdit*>()->clear();
    page_.ValidateRegion();
    EXPECT_EQ(boxes_.Take(), QStringList{kInvalid});
    ExpectStored(0, 8000, true);
    EXPECT_EQ(EndBox()->cleanText(), "8000");

    // A source whose whole range lies within one slider unit is still a range.
    Show(17, 22);
    page_.ValidateRegion();
    EXPECT_TRUE(boxes_.Take().isEmpty());
    ExpectStored(17, 22, true);
}

TEST_F(RegionPage, TypedStartPastTheEndReordersThePair)
{
    Show(0, 800);
    StartBox()->setValue(10);
    EndBox()->setValue(20);
    StartBox()->setValue(25);
    EXPECT_EQ(StartBox()->value(), 20u);
    EXPECT_EQ(EndBox()->value(), 25u);
    EXPECT_EQ(page_.SpanSlider->lowerValue(), 2);
    EXPECT_EQ(page_.SpanSlider->upperValue(), 3);
}

TEST_F(RegionPage, HugeSourcesGetALargerUnitAndRoundTrip)
{
    // 32 TiB of 512-byte sectors, with remainders at both ends.
    const uint64_t start = 2048 + 5;
    const uint64_t end = (uint64_t(1) << 36) + 3;
    Show(start, end);
    EXPECT_EQ(EndBox()->maximum(), end);
    EXPECT_LE(page_.SpanSlider->maximum(), std::numeric_limits<int32_t>::max());
    EXPECT_GT(page_.SpanSlider->maximum(), std::numeric_limits<int32_t>::max() / 2) << "the unit is larger than needed";
    EXPECT_EQ(page_.UnitSectors, 64);
    page_.ValidateRegion();
    ExpectStored(start, end, true);

    // A narrowed region past 32 bits is stored to the sector.
    Show(start, end);
    EndBox()->setValue(end / 2 + 1);
    page_.ValidateRegion();
    ExpectStored(start, end / 2 + 1, false);

    // One unit of 8 sectors below the limit keeps 8.
    Show(0, uint64_t(std::numeric_limits<int32_t>::max()) * 8);
    EXPECT_EQ(page_.UnitSectors, 8);
    Show(0, uint64_t(std::numeric_limits<int32_t>::max()) * 8 + 8);
    EXPECT_EQ(page_.UnitSectors, 16);
}

TEST_F(RegionPage, ReopeningShowsTheWholeRangeAgain)
{
    Show(0, 8000);
    EndBox()->setValue(3200);
    page_.ValidateRegion();
    ExpectStored(0, 3200, false);
    Show(0, 8000);
    EXPECT_EQ(EndBox()->value(), 8000u);
    page_.ValidateRegion();
    ExpectStored(0, 8000, true);
}
