/*
 * Checks the colour comparison in three steps: a pair of colours and a requested type choose a
 * comparison class, the class decides how the distance is measured, and the class's margin decides
 * whether the colours are near. The internal functions are tested beside the exported ones, which
 * take the type and go through the same steps.
 */
#include <gtest/gtest.h>

#include "O9ipocrcore.h"
#include "ocrapi_color.h"

namespace {

// The bytes are in the order blue, green, red, so pure red is {0, 0, 255}.
struct Bgr {
    BYTE c[3];
};
constexpr Bgr white{{255, 255, 255}}, black{{0, 0, 0}}, near_white{{250, 250, 250}};

TEST(ColorCompare, WhiteAndBlackChooseTheirClassUnderTypesTwoAndThree) {
    struct Case {
        Bgr a, b;
        int type, cls;
    } cases[] = {
        {white, near_white, 3, 129}, {white, near_white, 2, 131}, {near_white, white, 3, 129},
        {black, white, 3, 130},      {white, black, 2, 131},      {near_white, near_white, 2, 2},
        {near_white, near_white, 3, 3}, {white, white, 7, 7},
    };
    for (const Case& k : cases) EXPECT_EQ(ocrapi_color_class(k.a.c, k.b.c, k.type), k.cls) << k.type;
    // Class 129 compares thirds of the lumas with margin 0.1, class 131 whole lumas with 0.02:
    // (240, 240, 240) is near white under type 3 only, (250, 250, 250) under both.
    const Bgr grey{{240, 240, 240}};
    // The lumas differ by 15 / 255 = 0.059. A third of that, 0.020, is within 0.1, but the whole
    // difference is over 0.02.
    EXPECT_EQ(zuvo_ocr_get_color_is_near(white.c, grey.c, 3), 1);
    EXPECT_EQ(zuvo_ocr_get_color_is_near(white.c, grey.c, 2), 0);
    EXPECT_EQ(zuvo_ocr_get_color_is_near(grey.c, white.c, 2), 0);
    EXPECT_EQ(zuvo_ocr_get_color_is_near(white.c, near_white.c, 2), 1);
    EXPECT_NEAR(ocrapi_color_distance(white.c, near_white.c, 129), 5.0 / 255 / 3, 1e-6);
    EXPECT_NEAR(zuvo_ocr_get_color_distance(white.c, near_white.c, 0), 5.0 / 255, 1e-6);
}

TEST(ColorCompare, IdenticalColoursHaveDistanceZeroAndAreNearUnderEveryClassButOneHundredTwentyEight) {
    const Bgr colours[] = {white, black, near_white, {{200, 30, 10}}, {{10, 200, 90}}};
    const int classes[] = {0, 1, 2, 3, 4, 5, 14, 128, 129, 130, 131, 132, 133, 200};
    for (const Bgr& c : colours) {
        for (int mode : {0, 1, 5}) EXPECT_EQ(zuvo_ocr_get_color_distance(c.c, c.c, mode), 0.0f);
        for (int cls : classes) {
            EXPECT_EQ(ocrapi_color_distance(c.c, c.c, cls), 0.0);
            // Nearness needs a distance below the margin, so even distance 0 fails when the margin
            // is not positive, as for class 128.
            EXPECT_EQ(1.25 * ocrapi_color_margin(cls) > 0.0, cls != 128) << cls;
        }
        // Through the export, for the types that keep their class.
        for (int type : {1, 4, 5, 14, 128, 132, 133, 200})
            EXPECT_EQ(zuvo_ocr_get_color_is_near(c.c, c.c, type), type != 128) << type;
    }
}

TEST(ColorCompare, DistanceFollowsLumaChromaAndHue) {
    // Pure red against pure green: both hues and chromas differ.
    const Bgr red{{0, 0, 255}}, green{{0, 255, 0}}, blue{{255, 0, 0}};
    EXPECT_NEAR(zuvo_ocr_get_color_distance(white.c, black.c, 0), 1.0, 1e-6);
    // Class 130 takes a third of the luma difference, as class 129 does, so the full range from
    // white to black counts as 1/3.
    EXPECT_NEAR(ocrapi_color_distance(white.c, black.c, 130), 1.0 / 3, 1e-6);
    const double d = ocrapi_color_distance(red.c, green.c, 0);
    EXPECT_GT(d, 0.5);
    EXPECT_NEAR(d, ocrapi_color_distance(green.c, red.c, 0), 1e-9);
    EXPECT_GT(ocrapi_color_distance(red.c, blue.c, 0), 0.5);
    EXPECT_EQ(zuvo_ocr_get_color_is_near(red.c, green.c, 4), 0);
    // Margins by class, the default 0.162 for any other class.
    const std::pair<int, double> margins[] = {{1, 0.08}, {2, 0.114}, {3, 0.115}, {4, 0.3}, {132, 0.3},
                                              {5, 0.15}, {14, 0.02}, {131, 0.02}, {129, 0.1}, {130, 0.11},
                                              {133, 0.05}, {0, 0.162}, {6, 0.162}};
    // The comparison is exact, so the margins have to be kept as doubles; 0.08f widened to double
    // is not equal to 0.08.
    for (auto [cls, m] : margins) EXPECT_EQ(ocrapi_color_margin(cls), m) << cls;
}

}  // namespace
