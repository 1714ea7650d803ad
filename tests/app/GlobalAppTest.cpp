#include "app/shared/GlobalApp.h"

#include <gtest/gtest.h>

TEST(GlobalAppTest, FormatSizeSteps)
{
    struct Case {
        int64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "0 KB"},
        {1023, "0.99 KB"},
        {1024, "1 KB"},
        // Four significant digits round up at the top of a step.
        {1048575, "1024 KB"},
        {1048576, "1 MB"},
        {1572864, "1.5 MB"},
        {1000LL << 20, "1000 MB"},
        {(1LL << 30) - 1, "1024 MB"},
        {1LL << 30, "1 GB"},
        {(1LL << 30) + (1LL << 29), "1.5 GB"},
        {9999LL << 30, "9999 GB"},
        // Four digits no longer hold these; the integral part must survive.
        {10240LL << 30, "10240 GB"},
        {123456LL << 30, "123456 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(GlobalApp::FormatSize(c.bytes).toStdString(), c.text) << c.bytes;
}
