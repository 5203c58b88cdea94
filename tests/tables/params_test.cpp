// The ruled-line extraction's parameter block and page area.
#include <gtest/gtest.h>

#include "extractkeisen.h"
#include "O9iptablecore.h"
#include "memcorewrapper.h"
#include "tablesettings.h"

namespace {

// Fills the image block first, because the ruled-line block is derived from it: dpi, k of -0.1,
// window 5 and minimum contrast 10 pass through. The lengths also follow the table settings in
// force at the time of the call.
KEISENPARAM params_at(int dpi) {
    HRIMAGEPARAM p;
    hrimageinfo_init_param(&p, dpi, -0.1, 5, 10);
    KEISENPARAM kp;
    InitKeisenParam(&kp, &p);
    return kp;
}

TEST(KeisenParam, At200DpiWithTheDefaults) {
    const KEISENPARAM kp = params_at(200);
    EXPECT_EQ(200, kp.dpi);
    EXPECT_EQ(5, kp.window);
    EXPECT_EQ(5, kp.window2);
    EXPECT_EQ(5, kp.window3);
    EXPECT_EQ(10, kp.contrastMin);
    EXPECT_DOUBLE_EQ(-0.1, kp.niblackK);
    // Lengths are set in pixels at 200 dpi, so here they come back unscaled: (200 * 20 + 100) /
    // 200 = 20 for p5.
    EXPECT_EQ(100, kp.lenP6);
    EXPECT_EQ(100, kp.cellSpan);
    EXPECT_EQ(100, kp.pseudoLen);
    EXPECT_EQ(20, kp.lenP5);
    EXPECT_EQ(80, kp.lenP5x4);
    EXPECT_EQ(12, kp.lenP4);
    EXPECT_EQ(12, kp.joinGap);
    EXPECT_EQ(16, kp.dotLenMax);
    EXPECT_EQ(12, kp.dotGapMax);
    EXPECT_EQ(3, kp.mergeGap);
    // One and a half times p5, in integers: 3 * 20 / 2 = 30.
    EXPECT_EQ(30, kp.shortLen);
    EXPECT_EQ(30, kp.len3P5);
    EXPECT_EQ(30, kp.crossLen);
    EXPECT_EQ(1000, kp.charAreaMax);
    EXPECT_EQ(300, kp.charAreaSmall);
    EXPECT_EQ(3, kp.charAreaMin);
    // Half of p6: 100 / 2 = 50.
    EXPECT_EQ(50, kp.runLenMin);
    EXPECT_EQ(25, kp.runGapMax);
    EXPECT_EQ(300, kp.charSideMax);
    EXPECT_EQ(100, kp.charSideLimit);
    EXPECT_EQ(5, kp.charSideMin);
    EXPECT_EQ(7, kp.len0035);
    EXPECT_EQ(2, kp.len0010);
    EXPECT_EQ(1, kp.dotSizeMin);  // round(0.005) = 1
    EXPECT_EQ(12, kp.areaSmall);  // 3 x 4
    EXPECT_EQ(25, kp.gapReach);
    EXPECT_EQ(3, kp.dotChainMin);
    EXPECT_EQ(5, kp.count5);
}

TEST(KeisenParam, RoundsHalfUpAndKeepsTheSmallLimitsAtOne) {
    // 100 dpi: round(0.035) = 3.5 -> 4, round(0.005) = 0.5 -> 1, round(0.015) = 1.5 -> 2.
    const KEISENPARAM kp = params_at(100);
    EXPECT_EQ(4, kp.len0035);
    EXPECT_EQ(1, kp.dotSizeMin);
    EXPECT_EQ(2, kp.mergeGap);
    EXPECT_EQ(10, kp.lenP5);    // (100 * 20 + 100) / 200 = 10.5 -> 10
    // Areas go with the square of the resolution: half of 200 dpi leaves a quarter of 1000.
    EXPECT_EQ(250, kp.charAreaMax);
    // 40 dpi: round(0.005) = 0.2 -> 0, raised to 1.
    const KEISENPARAM small = params_at(40);
    EXPECT_EQ(1, small.dotSizeMin);
    EXPECT_EQ(1, small.dotLenMin);
    EXPECT_EQ(1, small.dotGapMin);
}

TEST(KeisenParam, FollowsTheSettingsAndSurvivesHugeOnes) {
    // p4 24; p5 7: 3 * 7 / 2 = 10 before the length; p6 51: 51 / 2 = 25.
    SetTableExtractParam(5, -1, 10, 24, 7, 51, 8, 10, 10);
    // The settings are read while the block is filled, so they have to be in place before this
    // call.
    KEISENPARAM kp = params_at(200);
    EXPECT_EQ(24, kp.lenP4);
    EXPECT_EQ(7, kp.lenP5);
    EXPECT_EQ(10, kp.shortLen);
    EXPECT_EQ(51, kp.lenP6);
    EXPECT_EQ(25, kp.runLenMin);
    // At 600 dpi each length triples, which neither extreme can do within 32 bits; the results are
    // expected to stop at the ends of the range instead of wrapping.
    SetTableExtractParam(5, -1, 10, 24, INT32_MAX, INT32_MIN, 8, 10, 10);
    kp = params_at(600);
    EXPECT_EQ(INT32_MAX, kp.lenP5);
    EXPECT_EQ(INT32_MIN, kp.lenP6);
    // The settings outlive the test, so p4, p5 and p6 go back to the 12, 20 and 100 that the first
    // test expects.
    SetTableExtractParam(5, -1, 10, 12, 20, 100, 8, 10, 10);
}

TEST(KeisenArea, BandsAroundTheRegion) {
    HRIMAGEINFO info{};
    info.width = 100;
    info.height = 80;
    info.region = HRREGION{10, 20, 60, 70};
    KEISENAREA area;
    ASSERT_EQ(0, InitKeisenArea(&area, &info));
    // The area reaches one pixel beyond the region on each side: 10 - 1 = 9 and 60 + 1 = 61.
    EXPECT_EQ(9, area.xmin);
    EXPECT_EQ(19, area.ymin);
    EXPECT_EQ(61, area.xmax);
    EXPECT_EQ(71, area.ymax);
    ASSERT_EQ(4, area.outsideCount);
    // Top, bottom, left, right, with inclusive ends. Each band runs the full length of the page,
    // so they overlap in the corners.
    const HRRECT expected[4] = {{0, 0, 99, 19}, {0, 71, 99, 79}, {0, 0, 9, 79}, {61, 0, 99, 79}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(expected[i].x1, area.outside[i].x1) << i;
        EXPECT_EQ(expected[i].y1, area.outside[i].y1) << i;
        EXPECT_EQ(expected[i].x2, area.outside[i].x2) << i;
        EXPECT_EQ(expected[i].y2, area.outside[i].y2) << i;
    }
    EXPECT_EQ(1, area.topCount);
    EXPECT_EQ(1, area.bottomCount);
    EXPECT_EQ(1, area.leftCount);
    EXPECT_EQ(1, area.rightCount);
    FreeKeisenArea(&area);
    // The pointer is cleared as well as freed, and a null area is accepted.
    EXPECT_EQ(nullptr, area.outside);
    FreeKeisenArea(nullptr);
}

TEST(KeisenArea, ARegionOnTheBorderLeavesOnePixelBands) {
    HRIMAGEINFO info{};
    info.width = 100;
    info.height = 80;
    info.region = HRREGION{0, 0, 99, 79};
    KEISENAREA area;
    ASSERT_EQ(0, InitKeisenArea(&area, &info));
    // The step outwards stops at the page edge: 0 stays 0 and 99 stays 99.
    EXPECT_EQ(0, area.xmin);
    EXPECT_EQ(0, area.ymin);
    EXPECT_EQ(99, area.xmax);
    EXPECT_EQ(79, area.ymax);
    // Top band one row high, left band one column wide, and so on: none empty.
    EXPECT_EQ(0, area.outside[0].y2 - area.outside[0].y1);
    EXPECT_EQ(0, area.outside[1].y2 - area.outside[1].y1);
    EXPECT_EQ(0, area.outside[2].x2 - area.outside[2].x1);
    EXPECT_EQ(0, area.outside[3].x2 - area.outside[3].x1);
    FreeKeisenArea(&area);
}

}  // namespace
