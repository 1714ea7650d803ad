// The region page: units of 8 sectors (larger on huge sources), the file-system
// rule on the start, the warnings, and the region stored in sectors.
#include "app/shared/GlobalApp.h"
#include "tests/setup/AdvanceTestUtil.h"
#include "ui/setup/QxtSpanSlider.h"
#include "ui/setup/SelectRegionWidget.h"
#include "ui_SelectRegionWidget.h"

#include <QLineEdit>
#include <QSpinBox>
#include <gtest/gtest.h>
#include <limits>

namespace {

const QString kInvalid = QStringLiteral(
    "Invalid range selected. / In case of invalid range, complete sectors will be selected by default.");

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
    QSpinBox* StartBox() { return page_.Form()->StartingSectorSpinBox; }
    QSpinBox* EndBox() { return page_.Form()->EndingSectorSpinBox; }
    void ExpectStored(uint64_t start, uint64_t end, bool whole)
    {
        EXPECT_EQ(GlobalApp::ScanRangeStart.load(), start);
        EXPECT_EQ(GlobalApp::ScanRangeEnd.load(), end);
        EXPECT_EQ(GlobalApp::WholeRangeSelected.load(), whole);
    }
    SelectRegionWidget page_;
    advtest::BoxRecorder boxes_;
};

} // namespace

TEST_F(RegionPage, WholeRangeInUnitsMapsBackExactly)
{
    Show(63, 1000000);
    EXPECT_EQ(StartBox()->minimum(), 7);
    EXPECT_EQ(StartBox()->maximum(), 125000);
    EXPECT_EQ(EndBox()->minimum(), 7);
    EXPECT_EQ(EndBox()->maximum(), 125000);
    EXPECT_EQ(StartBox()->value(), 7);
    EXPECT_EQ(EndBox()->value(), 125000);
    EXPECT_EQ(page_.SpanSlider->lowerValue(), 7);
    EXPECT_EQ(page_.SpanSlider->upperValue(), 125000);
    // The units stay in the page: the stored range is untouched until validated.
    EXPECT_EQ(GlobalApp::ScanRangeStart.load(), 0u);
    EXPECT_EQ(GlobalApp::ScanRangeEnd.load(), 0u);
    page_.ValidateRegion();
    ExpectStored(63, 1000000, true);
    EXPECT_TRUE(boxes_.Take().isEmpty());
}

TEST_F(RegionPage, MovedStartIsStoredWhereNoFileSystemFixesIt)
{
    Show(63, 1000000, 0);
    StartBox()->setValue(10);
    page_.ValidateRegion();
    ExpectStored(87, 1000000, false);
    // A lowered end on NTFS is kept.
    Show(63, 1000000, 4);
    EndBox()->setValue(5000);
    page_.ValidateRegion();
    ExpectStored(63, 40000, false);
    EXPECT_TRUE(boxes_.Take().isEmpty());
}

TEST_F(RegionPage, FileSystemsWithAFixedStartRefuseAMovedStart)
{
    const QString reset = QStringLiteral(" / Doing so will reset the default values and complete range will be selected.");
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
        StartBox()->setValue(300);
        EndBox()->setValue(20000);
        page_.ValidateRegion();
        EXPECT_EQ(boxes_.Take(), QStringList{c.Text}) << int(c.Byte);
        ExpectStored(2048, 204800, true);
        EXPECT_EQ(StartBox()->value(), 256);
        EXPECT_EQ(EndBox()->value(), 25600);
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

    // A source whose whole range lies within one unit.
    Show(17, 22);
    page_.ValidateRegion();
    EXPECT_EQ(boxes_.Take(), QStringList{kInvalid});
    ExpectStored(17, 22, true);
}

TEST_F(RegionPage, TypedStartPastTheEndReordersThePair)
{
    Show(0, 800);
    StartBox()->setValue(10);
    EndBox()->setValue(20);
    StartBox()->setValue(25);
    EXPECT_EQ(StartBox()->value(), 20);
    EXPECT_EQ(EndBox()->value(), 25);
    EXPECT_EQ(page_.SpanSlider->lowerValue(), 20);
    EXPECT_EQ(page_.SpanSlider->upperValue(), 25);
}

TEST_F(RegionPage, HugeSourcesGetALargerUnitAndRoundTrip)
{
    // 32 TiB of 512-byte sectors, with remainders at both ends.
    const uint64_t start = 2048 + 5;
    const uint64_t end = (uint64_t(1) << 36) + 3;
    Show(start, end);
    EXPECT_LE(EndBox()->maximum(), std::numeric_limits<int32_t>::max());
    EXPECT_GT(EndBox()->maximum(), std::numeric_limits<int32_t>::max() / 2) << "the unit is larger than needed";
    EXPECT_EQ(page_.UnitSectors, 64);
    page_.ValidateRegion();
    ExpectStored(start, end, true);

    // A narrowed region is stored in whole units.
    Show(start, end);
    EndBox()->setValue(EndBox()->maximum() / 2);
    page_.ValidateRegion();
    EXPECT_EQ(GlobalApp::ScanRangeStart.load(), start);
    EXPECT_EQ(GlobalApp::ScanRangeEnd.load(), uint64_t(EndBox()->maximum() / 2) * 64 + 3);
    EXPECT_FALSE(GlobalApp::WholeRangeSelected.load());

    // One unit of 8 sectors below the limit keeps 8.
    Show(0, uint64_t(std::numeric_limits<int32_t>::max()) * 8);
    EXPECT_EQ(page_.UnitSectors, 8);
    Show(0, uint64_t(std::numeric_limits<int32_t>::max()) * 8 + 8);
    EXPECT_EQ(page_.UnitSectors, 16);
}

TEST_F(RegionPage, ReopeningShowsTheWholeRangeAgain)
{
    Show(0, 8000);
    EndBox()->setValue(400);
    page_.ValidateRegion();
    ExpectStored(0, 3200, false);
    Show(0, 8000);
    EXPECT_EQ(EndBox()->value(), 1000);
    page_.ValidateRegion();
    ExpectStored(0, 8000, true);
}
