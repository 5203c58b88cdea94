// The T3360 edge path, the second search method, the combined mode and the areas of several
// documents on one page.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "crop_engine.h"
#include "crop_pages.h"
#include "support/test_root.h"
#include "win32/paths.h"

namespace {

using croppages::PageLayout;

// LoadSettings gets only this path, so the ini that settings() writes and the log that log() reads
// must keep its folder and base name.
const char* kModule = "C:\\Crop\\V7kCrpprTQ.dll";

// Gives each test default settings, a fresh engine table, a cleared engine state and the sine and
// cosine table. The base set-up has to run first, because settings() writes through
// plat::map_path, and the base tear-down runs last for the same reason.
class CropAreasTest : public testsupport::RootedTest {
protected:
    void SetUp() override {
        RootedTest::SetUp();
        settings("");
        // TearDown does not touch the engine table, so this reset is what keeps the fakes put in
        // by the combined-mode test from reaching the test that runs next.
        crop::ResetEngineTable();
        // The state is one global. Tests write T3360Mode and InfoFlags straight into it, so it has
        // to start from zero each time.
        crop::g_state = crop::EngineState{};
        // A fatal failure here makes gtest skip the test body, so no test runs without the table.
        ASSERT_EQ(crop::LoadSinCosTable(), 0);
    }
    void TearDown() override {
        crop::FreeSinCosTable();
        crop::LoadSettings(std::string());
        RootedTest::TearDown();
    }
    // Rewrites the whole ini before reloading it, so keys given in an earlier call are gone.
    // Several keys can be passed at once, each ended by its own newline.
    static void settings(const std::string& keys) {
        testsupport::write_file(plat::map_path("C:\\Crop\\V7kCrpprTQ.ini"), "[COMMON]\n" + keys);
        crop::LoadSettings(kModule);
    }
    // Returns the whole log as one string. A find() on it can also match a line written earlier in
    // the same test, so the text searched for has to be specific enough.
    static std::string log() { return testsupport::read_file(plat::map_path("C:\\Crop\\IPLog\\V7kCrpprTQ.log")); }
};

// Compares four corners by index, each axis on its own, so a corner may be off by tol in x and in
// y at once. Both arrays must use the same sign for y. EXPECT is used so that one run reports
// every corner that is off.
void expect_corners(const CropPoint* got, const CropPoint* want, int tol) {
    for (int i = 0; i < 4; ++i) {
        EXPECT_LE(std::abs(got[i].x - want[i].x), tol) << "corner " << i << " x " << got[i].x << " want " << want[i].x;
        EXPECT_LE(std::abs(got[i].y - want[i].y), tol) << "corner " << i << " y " << got[i].y << " want " << want[i].y;
    }
}

// An 8-bit page of one grey value whose rows have no padding. The record points into px, so px
// must not be resized, and a copied Gray would still point at the pixels of its source.
struct Gray {
    std::vector<unsigned char> px;
    ImageRecord rec{};
    Gray(int w, int h, int dpi, int value) : px(size_t(w) * h, static_cast<unsigned char>(value)) {
        // The last two fields are inclusive edges, hence w - 1 and h - 1. The row length equals
        // the width.
        rec = ImageRecord{px.data(), 8, 0, w, h, w, w * h, dpi, dpi, 0, 0, w - 1, h - 1};
    }
    // Paints the half-open rectangle from (x0, y0) up to but not including (x1, y1). Nothing is
    // clipped, and x1 must not be less than x0, since memset would take the negative length as a
    // huge one.
    void fill(int x0, int y0, int x1, int y1, int v) {
        for (int y = y0; y < y1; ++y) std::memset(&px[size_t(y) * rec.width + x0], v, x1 - x0);
    }
};

// Going from 150 to 100 dpi keeps two pixels of three. Output pixel i comes from source pixel 3 *
// i / 2 in whole numbers: 0, 1, 3, 4, 6, 7, so source columns 2, 5, 8 and so on drop out, and rows
// go the same way.
TEST_F(CropAreasTest, T3360ReductionKeepsTwoOfEveryThreePixels) {
    Gray g(1500, 2100, 150, 0);
    // Neighbouring columns differ by 7 and neighbouring rows by 13, so a pixel taken one place off
    // shows up in the comparison.
    for (int y = 0; y < 2100; ++y)
        for (int x = 0; x < 1500; ++x) g.px[size_t(y) * 1500 + x] = static_cast<unsigned char>(x * 7 + y * 13);
    ImageRecord out{};
    // Only the pixel depth is set before the call and the 100 dpi comes back from it. GetMiniImg
    // is different: its callers below also fill in the resolution they want.
    out.bpp = 8;
    ASSERT_EQ(crop::T3360_GetMiniImg(&g.rec, &out), 0);
    EXPECT_EQ(out.width, 1000);
    EXPECT_EQ(out.height, 1400);
    EXPECT_EQ(out.xres, 100);
    bool same = true;
    // Both loops stop at the first difference, which gives one failure instead of up to 1.4
    // million.
    for (int j = 0; j < 1400 && same; ++j)
        for (int i = 0; i < 1000 && same; ++i)
            same = out.data[size_t(j) * out.bytesPerLine + i] == g.px[size_t(3 * j / 2) * 1500 + 3 * i / 2];
    EXPECT_TRUE(same);
    crop::FreeMiniImg(&out);
    // With 150 dpi across and 200 down the call returns -1 and leaves data null, so there is no
    // second buffer to free.
    g.rec.yres = 200;
    ImageRecord other{};
    EXPECT_EQ(crop::T3360_GetMiniImg(&g.rec, &other), -1);
    EXPECT_EQ(other.data, nullptr);
}

TEST_F(CropAreasTest, T3360ColumnDampingAndThresholds) {
    // All YokoSujiPos 0: a gradient below the references' vanishes, above it loses theirs.
    EXPECT_EQ(crop::T3360_ZoneDamp(10, 4, 12, 100, 1000, 100), 0);
    // The stronger of the two references is taken off: 10 - 6 = 4, where the weaker one would have
    // left 6.
    EXPECT_EQ(crop::T3360_ZoneDamp(10, 4, 6, 100, 1000, 100), 4);
    // Falling edges are damped by size and keep their sign: -10 with references -4 and -6 leaves
    // -4.
    EXPECT_EQ(crop::T3360_ZoneDamp(-10, -4, -6, 100, 1000, 100), -4);
    // T3360Mode 2: nothing in the first 3.6 mm (14 rows at 100 dpi).
    crop::g_state.T3360Mode = 2;
    // Both references are 0 here, so only the row decides: 13 is still inside the band and 14 is
    // the first row past it.
    EXPECT_EQ(crop::T3360_ZoneDamp(50, 0, 0, 13, 1000, 100), 0);
    EXPECT_EQ(crop::T3360_ZoneDamp(50, 0, 0, 14, 1000, 100), 50);
    crop::g_state.T3360Mode = 1;
    // Mode 1 has no such band, so the same row 13 passes its gradient on whole.
    EXPECT_EQ(crop::T3360_ZoneDamp(50, 0, 0, 13, 1000, 100), 50);
    // The thick-paper ramp at 100 dpi.
    EXPECT_EQ(crop::T3360_TopThreshold(24, 100, 1), 4);
    // The expected values lie on a line from 4 at row 24 to 15 at row 39, cut to whole numbers.
    // Row 32 gives 4 + 8 * 11 / 15 = 9.87, so 9, and row 38 gives 14.27, so 14.
    EXPECT_EQ(crop::T3360_TopThreshold(32, 100, 1), 9);
    EXPECT_EQ(crop::T3360_TopThreshold(38, 100, 1), 14);
    EXPECT_EQ(crop::T3360_TopThreshold(39, 100, 1), 15);
    // With the last argument 0 the ramp is off and row 39 keeps the base value of 4.
    EXPECT_EQ(crop::T3360_TopThreshold(39, 100, 0), 4);
}

TEST_F(CropAreasTest, T3360Mode2FindsNoTopEdgeInTheFirst3_6Mm) {
    // A document whose top lies at row 8: mode 1 finds it there, mode 2 only from row 14 on.
    Gray g(300, 300, 100, 40);
    g.fill(60, 8, 240, 250, 230);
    // The reference data takes two values per column and two per row, here 1200 bytes. MakeStdData
    // has to fill it before T3360_Refs is built on it, and it has to stay alive while refs is in
    // use.
    std::vector<unsigned char> sd((2 * 300 + 2 * 300), 0);
    crop::T3360_MakeStdData(&g.rec, sd.data());
    const crop::T3360Refs refs = crop::T3360_Refs(&g.rec, sd.data());
    for (int mode : {1, 2}) {
        crop::g_state.T3360Mode = mode;
        // A new list for each mode keeps the points of mode 1 out of the minimum taken for mode 2.
        crop::EdgeList tb;
        ASSERT_EQ(crop::T3360_GetEdgeV(&g.rec, refs.top, refs.left, refs.right, tb, 0), 0);
        // 1000 lies below the last of the 300 rows. Mode 1 therefore fails if no top point is
        // found at all, while mode 2 passes with none or with points from row 14 down.
        int minTop = 1000;
        for (const crop::EdgePoint& p : tb)
            if (p.side == crop::kSideTop) minTop = std::min(minTop, p.y);
        if (mode == 1)
            EXPECT_LT(minTop, 14);
        else
            EXPECT_GE(minTop, 14);
    }
}

TEST_F(CropAreasTest, T3360RejectedLeftCandidateStaysRejectedInTheSearch) {
    // From row 26 on the page is 60 left of column 50 and 90 right of it; the reference
    // columns carry the same step, so the columns checked beside a candidate show no edge.
    // Row 28 is the fourth scanned row (2 mm = 7 rows): its candidates are checked and
    // rejected; rows 35 and 42 are not checked and would accept them without the list.
    Gray g(200, 150, 100, 40);
    // The step at row 26 falls between scanned rows 21 and 28, so row 28 is the first one that
    // meets it.
    g.fill(0, 26, 50, 150, 60);
    g.fill(50, 26, 200, 150, 90);
    crop::g_state.T3360Mode = 1;
    std::vector<unsigned char> sd(2 * 200 + 2 * 150, 0);
    crop::T3360_MakeStdData(&g.rec, sd.data());
    crop::EdgeList side;
    ASSERT_EQ(crop::T3360_GetEdgeH(&g.rec, crop::T3360_Refs(&g.rec, sd.data()), 200, 150, 0, side, 0), 0);
    // Any point is an error. Looping over the list instead of testing that it is empty prints
    // where each unwanted point lies and which side it was given.
    for (const crop::EdgePoint& p : side) ADD_FAILURE() << "point at " << p.x << "," << p.y << " side " << p.side;
}

TEST_F(CropAreasTest, T3360RemovesTopPointsOnlyInTheOuter10Mm) {
    // The record has a size and a resolution but null pixels, so the removal must work from the
    // points alone.
    ImageRecord im{nullptr, 8, 0, 800, 600, 800, 0, 100, 100, 0, 0, 799, 599};
    auto tops = [](std::vector<int> xs) {
        crop::EdgeList l;
        for (int x : xs) l.push_back(crop::EdgePoint{x, 50, crop::kSideTop, 0});
        return l;
    };
    // 10 mm at 100 dpi is 39 pixels. The points at 5, 20 and 35 lie inside that strip and none
    // lies between 10 and 20 mm, so these three go and 100 becomes the first.
    crop::EdgeList v = tops({5, 20, 35, 100, 200, 300});
    // These two points set the limits for the later lists: a top point left of 120 or right of 600
    // counts as outside.
    crop::EdgeList sides{{120, 100, crop::kSideLeft, 0}, {600, 100, crop::kSideRight, 0}};
    ASSERT_EQ(crop::T3360_RmvEdgeV(&im, v, sides), 0);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].x, 100);
    // A point between 10 and 20 mm keeps the outer ones.
    v = tops({5, 20, 35, 50, 200});
    // The point at 50 lies between 39 and 78 pixels, that is between 10 and 20 mm, and so protects
    // 5, 20 and 35.
    crop::T3360_RmvEdgeV(&im, v, sides);
    EXPECT_EQ(v.size(), 5u);
    // Work 1 outside the side points goes unless a sure point lies within 5 mm.
    v = tops({100, 200, 300, 700, 710});
    // 700 is outside the right limit with work 1, but 710 has work 0 and is only 10 pixels away,
    // within the 19 pixels of 5 mm. 200 also has work 1 but lies between the limits, so all five
    // stay.
    v[3].work = 1;
    v[1].work = 1;
    v[4].work = 0;
    crop::T3360_RmvEdgeV(&im, v, sides);
    ASSERT_EQ(v.size(), 5u);
    v = tops({100, 200, 300, 700});
    // Now 700 has no sure point near it, and 100, left of the limit at 120, is 100 pixels from the
    // next one. Both go, leaving 200 and 300.
    v[3].work = 1;
    v[0].work = 1;
    crop::T3360_RmvEdgeV(&im, v, sides);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].x, 200);
    EXPECT_EQ(v[1].x, 300);
    EXPECT_EQ(v[1].work, 0);
}

// Makes points on the left and right edges of a box, one pair per step, left before right. The
// rows t and b themselves get none, so the corners stay free: 100 to 1200 in steps of 10 gives
// rows 110 to 1190.
crop::EdgeList rect_points(int l, int t, int r, int b, int side0, int side2, int step) {
    crop::EdgeList out;
    for (int y = t + step; y < b; y += step) {
        out.push_back(crop::EdgePoint{l, y, side0, 0});
        out.push_back(crop::EdgePoint{r, y, side2, 0});
    }
    return out;
}

TEST_F(CropAreasTest, SkewAngleOfAStraightBoxIsZeroCoarseAndNearZeroFine) {
    crop::EdgeList side = rect_points(100, 100, 900, 1200, crop::kSideLeft, crop::kSideRight, 10);
    crop::EdgeList tb;
    for (int x = 110; x < 900; x += 10) {
        tb.push_back(crop::EdgePoint{x, 100, crop::kSideTop, 0});
        tb.push_back(crop::EdgePoint{x, 1200, crop::kSideBottom, 0});
    }
    crop::DocLine lines[4];
    double g = 0;
    ASSERT_EQ(crop::GetSkewAngle(side, tb, 0, lines, &g), 0);
    // The coarse steps are odd degrees (-45, -43, ... 43): a straight box lands next to 0.
    EXPECT_EQ(std::fabs(g), 1.0);
    // The fine pass is given the lines and the angle variable from the coarse call. It has to
    // reach exactly 0, which the odd coarse steps cannot.
    ASSERT_EQ(crop::GetSkewAngle(side, tb, 1, lines, &g), 0);
    EXPECT_GE(g, -2.0);
    EXPECT_LE(g, 1.8);
    EXPECT_EQ(g, 0.0);
    // Without side points the call gives -4, even though the top and bottom list is full.
    crop::EdgeList none;
    EXPECT_EQ(crop::GetSkewAngle(none, tb, 0, lines, &g), -4);
}

TEST_F(CropAreasTest, SecondMethodFindsAStraightAndATurnedPage) {
    for (double skew : {0.0, 1.0}) {
        PageLayout layout;
        layout.skew = skew;
        croppages::DrawnPage page = croppages::draw_page(layout);
        ImageRecord reduced{};
        reduced.bpp = 24;
        // GetMiniImg takes the wanted depth and resolution from the record it is about to fill, so
        // these have to be set first.
        reduced.xres = reduced.yres = 100;
        ASSERT_EQ(crop::GetMiniImg(&page.rec, &reduced), 0);
        ScanInfo scan{};
        DocPosition pos{};
        // The full page comes before the reduced one here, while the first method takes the
        // reduced one first. Both are ImageRecord pointers, so the compiler accepts a swap.
        EXPECT_EQ(crop::GetDocPos2(&page.rec, &reduced, &scan, &pos, 0), 0) << skew;
        // The written skew is minus the fine angle; the drawn page turns by the layout's angle.
        EXPECT_NEAR(std::fabs(pos.skew), skew, 0.25);
        expect_corners(pos.pt, page.corners, 4);
        crop::FreeMiniImg(&reduced);
    }
}

TEST_F(CropAreasTest, DestinationSizeCheck) {
    ImageRecord full{nullptr, 8, 0, 1000, 1000, 1000, 0, 200, 200, 0, 0, 999, 999};
    // Builds an upright box with y going negative down the page, as in the engine's own corners.
    // Width and height are the differences of the coordinates, with no pixel added.
    auto box = [](int w, int h) {
        std::vector<CropPoint> c(4);
        c[CROP_UL] = {0, 0};
        c[CROP_DL] = {0, -h};
        c[CROP_DR] = {w, -h};
        c[CROP_UR] = {w, 0};
        return c;
    };
    // 20 mm at 200 dpi is 157 pixels; twice the page is 2000.
    struct Case {
        // Both limits are exclusive: 158 and 1999 pass, 157 and 2000 fail, and height is held to
        // the same limits as width.
        int w, h, want;
    } cases[] = {{158, 500, 0}, {157, 500, -4}, {1999, 500, 0}, {2000, 500, -4}, {500, 157, -4}, {500, 2000, -4}};
    // The vector returned by box() lives until the call has finished, so its data pointer stays
    // valid for the check.
    for (const Case& k : cases) EXPECT_EQ(crop::CheckDstSize(&full, box(k.w, k.h).data()), k.want) << k.w << "x" << k.h;
}

TEST_F(CropAreasTest, SecondMethodGivesMinus4ForTooFewSidePointsAndLogsTheStep) {
    settings("LogMode=3\nLogMax=1\n");
    PageLayout layout;
    layout.docH = 8;  // a strip: fewer than five rows with side points
    croppages::DrawnPage page = croppages::draw_page(layout);
    ImageRecord reduced{};
    reduced.bpp = 24;
    reduced.xres = reduced.yres = 100;
    ASSERT_EQ(crop::GetMiniImg(&page.rec, &reduced), 0);
    ScanInfo scan{};
    DocPosition pos{};
    // A marker value: after the failure the skew must still be 7, which shows that the result is
    // left as it was.
    pos.skew = 7;
    EXPECT_EQ(crop::GetDocPos2(&page.rec, &reduced, &scan, &pos, 0), -4);
    EXPECT_EQ(pos.skew, 7);
    EXPECT_NE(log().find("STEP 02 : GetEdge 2st START"), std::string::npos);
    crop::FreeMiniImg(&reduced);
}

// Combined mode with both methods replaced by fixed answers.
int g_rA, g_rB;
DocPosition g_A, g_B;
// Fills in the record even when it returns an error. The combined mode therefore has to go by the
// code, or the rejected record would reach the caller.
int fake_a(ImageRecord*, ImageRecord*, ScanInfo*, DocPosition* r, int, int) {
    *r = g_A;
    return g_rA;
}
int fake_b(ImageRecord*, ImageRecord*, ScanInfo*, DocPosition* r, int) {
    *r = g_B;
    return g_rB;
}
// Only the skew and the x of the lower left corner vary; the other three corners are fixed. How
// far apart two of these lie is thus decided by dlx alone.
DocPosition doc(double skew, int dlx) {
    DocPosition d{};
    d.skew = skew;
    d.pt[CROP_UL] = {10, -10};
    d.pt[CROP_DL] = {dlx, -900};
    d.pt[CROP_DR] = {800, -900};
    d.pt[CROP_UR] = {800, -10};
    return d;
}

TEST_F(CropAreasTest, CombinedModeChoosesBetweenTheMethods) {
    settings("LogMode=3\nLogMax=1\n");
    crop::g_engine.GetDocPos = fake_a;
    crop::g_engine.GetDocPos2 = fake_b;
    ImageRecord full{nullptr, 8, 0, 1000, 1000, 1000, 0, 200, 200, 0, 0, 999, 999};  // 1 mm = 7 px
    ScanInfo scan{};
    struct Case {
        int rA, rB, dlB, want;
        double skew;  // of the record written
        const char* type;
    } cases[] = {
        {0, 0, 17, 0, 1.0, "CropType = 1"},    // DL 7 apart
        {0, 0, 18, 0, 2.0, "CropType = 3"},    // 8 apart
        {0, -4, 10, 0, 1.0, "CropType = 0"},   // only the first succeeds
        {-4, 0, 10, 0, 2.0, "CropType = 0"},   // only the second
        {-9, -4, 10, -4, 0.0, "CropType = 0"}, // both fail: the second's code, nothing written
    };
    // With both codes 0, a lower left corner 17 - 10 = 7 pixels apart still counts as agreement
    // and the first result is used. At 8 pixels the second one wins.
    for (const Case& k : cases) {
        g_rA = k.rA;
        g_rB = k.rB;
        g_A = doc(1.0, 10);
        g_B = doc(2.0, k.dlB);
        DocPosition out{};
        // Cleared in each round so that both bits must be set by this very call. The driver tests
        // see 0x10000000 when only the first method ran and 0x30000000 when both did.
        crop::g_state.InfoFlags = 0;
        EXPECT_EQ(crop::GetDocPosNonSepareteMode(&full, &full, &scan, &out), k.want);
        EXPECT_EQ(out.skew, k.skew);
        EXPECT_EQ(crop::g_state.InfoFlags & 0x30000000u, 0x30000000u);
        // The log may still hold earlier rounds. No two cases share the same pair of codes and
        // type, so a match can only come from the round being checked.
        EXPECT_NE(log().find(std::string("Result RectCrop = ") + std::to_string(k.rA) + ", Non-RectCrop = " +
                             std::to_string(k.rB) + ", " + k.type),
                  std::string::npos)
            << k.type;
    }
    EXPECT_NE(log().find(">>>_GetDocPosNonSepareteMode: stV7kDocPos2"), std::string::npos);
    // Crop type 2 keeps the second result, 1 takes the first even when the corners differ.
    g_rA = g_rB = 0;
    // 290 pixels apart would make the default choice take the second result, so skew 1.0 under
    // mode 1 can only come from the setting.
    g_B = doc(2.0, 300);
    for (auto [mode, skew] : {std::pair<int, double>{2, 2.0}, {1, 1.0}}) {
        settings("NonSepDocPosMode=" + std::to_string(mode) + "\n");
        DocPosition out{};
        EXPECT_EQ(crop::GetDocPosNonSepareteMode(&full, &full, &scan, &out), 0);
        EXPECT_EQ(out.skew, skew);
    }
}

TEST_F(CropAreasTest, PartAreaNeedsRealRecordsAndABlankPageHasNoArea) {
    // Each entry here is a marker for a row where nothing was found, while cols holds one real
    // pair at x 7, from 20 to 90. Real entries in one list are not enough, whichever way round the
    // lists are passed.
    crop::EdgeList rows{{crop::kNoLeft, 0, 0, 0}, {crop::kNoRight, 0, 2, 0}, {crop::kNoLeft, 7, 0, 0}, {crop::kNoRight, 7, 2, 0}};
    crop::EdgeList cols{{0, crop::kNoLeft, 3, 0}, {0, crop::kNoRight, 1, 0}, {7, 20, 3, 0}, {7, 90, 1, 0}};
    DocPosition a{};
    EXPECT_FALSE(crop::GetPartArea(rows, cols, &a));
    EXPECT_FALSE(crop::GetPartArea(cols, rows, &a));
    Gray g(600, 800, 100, 40);
    ScanInfo scan{};
    DocProcArea out;
    // Filled with a non-zero pattern so that a count of 0 proves the call wrote it.
    std::memset(&out, 0x55, sizeof out);
    EXPECT_EQ(crop::GetDocProcArea(&g.rec, &scan, &out), 0);
    EXPECT_EQ(out.areas.count, 0);
}

TEST_F(CropAreasTest, AreasFindTwoDocumentsAndDropANarrowOne) {
    // 100 dpi: a wide document, a strip 15 mm wide beside it and one below.
    PageLayout page;
    page.pageW = 220;
    page.pageH = 250;
    page.xres = page.yres = 100;
    page.bpp = 8;
    PageLayout a, strip, b;
    // The first document covers 15 to 95 mm across and the strip 132.5 to 147.5 mm. The gap
    // between them keeps the two from merging into one area.
    a.docW = 80, a.docH = 90, a.cx = 55, a.cy = 60;
    strip.docW = 15, strip.docH = 90, strip.cx = 140, strip.cy = 60;
    b.docW = 100, b.docH = 80, b.cx = 70, b.cy = 180;
    croppages::MultiPage m = croppages::draw_multi_page(page, {a, strip, b});
    ScanInfo scan{};
    DocProcArea out;
    ASSERT_EQ(crop::GetDocProcArea(&m.rec, &scan, &out), 0);
    ASSERT_EQ(out.areas.count, 2);
    for (int i = 0; i < 2; ++i) {
        // The second area found is the third document drawn, because the strip at index 1 is
        // dropped.
        const CropPoint* want = m.docs[i == 0 ? 0 : 2].corners;
        const CropPoint* got = out.areas.doc[i].pt;
        // Areas are in rows (positive) and reach one scan step past the document.
        EXPECT_NEAR(got[CROP_UL].x, want[CROP_UL].x, 9) << i;
        EXPECT_NEAR(got[CROP_UL].y, -want[CROP_UL].y, 9) << i;
        EXPECT_NEAR(got[CROP_DR].x, want[CROP_DR].x, 9) << i;
        EXPECT_NEAR(got[CROP_DR].y, -want[CROP_DR].y, 9) << i;
    }
}

TEST_F(CropAreasTest, AreaMarginsStayClearOfTheNeighbour) {
    ImageRecord im{nullptr, 8, 0, 800, 800, 800, 0, 100, 100, 0, 0, 799, 799};
    auto area = [](int l, int t, int r, int b) {
        DocPosition d{};
        d.pt[CROP_UL] = {l, t};
        d.pt[CROP_DL] = {l, b};
        d.pt[CROP_DR] = {r, b};
        d.pt[CROP_UR] = {r, t};
        return d;
    };
    // The two areas overlap in x from 150 to 300 and lie 24 rows apart, so neither can grow by the
    // full 19 rows towards the other.
    std::vector<DocPosition> areas{area(100, 100, 300, 200), area(150, 224, 350, 400)};
    std::vector<double> mm;
    // The half pixel on top keeps rounding in the change to millimetres from ending at 18 instead
    // of 19.
    crop::SetAreaOvs(&im, areas, 19.5 * 25.4 / 100, mm);  // 19 pixels
    // The first area takes half of the 24 free rows: 200 + 12 = 212.
    EXPECT_EQ(areas[0].pt[CROP_DL].y, 212);
    EXPECT_EQ(areas[0].pt[CROP_DR].y, 212);
    EXPECT_EQ(areas[0].pt[CROP_UL].y, 81);
    // The second area meets the first one already widened, so only 224 - 212 = 12 rows are left
    // and it takes half of them: 224 - 6 = 218.
    EXPECT_EQ(areas[1].pt[CROP_UL].y, 218);
    EXPECT_EQ(areas[1].pt[CROP_UR].y, 218);
    EXPECT_EQ(areas[1].pt[CROP_DR].x, 369);
    EXPECT_DOUBLE_EQ(mm[0], 12 * 25.4 / 100);
    // The second area reports the full 19 pixels although its upper edge moved by only 6.
    EXPECT_DOUBLE_EQ(mm[1], 19 * 25.4 / 100);
}

TEST_F(CropAreasTest, ResultSortByTheHigherTopCornerIsStable) {
    DocProcArea a;
    std::memset(&a, 0, sizeof a);
    a.areas.count = 3;
    // The smaller row of each pair is the key: 300, 120 and 120. Sorting by the left corner alone
    // would put 125 before 130, so the tie also proves that equal keys keep their order.
    const int tops[3][2] = {{300, 310}, {130, 120}, {125, 120}};
    for (int i = 0; i < 3; ++i) {
        a.areas.doc[i].pt[CROP_UL] = {i, -tops[i][0]};
        a.areas.doc[i].pt[CROP_UR] = {i, -tops[i][1]};
        // Tags each document with its first place. The condition has to move together with its
        // corners, which the last check confirms.
        a.areas.condition[i] = 10 + i;
    }
    crop::SortDocProcArea(&a);
    EXPECT_EQ(a.areas.condition[0], 11);
    EXPECT_EQ(a.areas.condition[1], 12);
    EXPECT_EQ(a.areas.condition[2], 10);
    EXPECT_EQ(a.areas.doc[2].pt[CROP_UL].y, -300);
}

TEST_F(CropAreasTest, MultiCallFindsTwoDocumentsAt300DpiSortedByTheirTop) {
    PageLayout page;
    page.pageW = 200;
    page.pageH = 150;
    page.xres = page.yres = 300;
    page.bpp = 8;
    PageLayout left, right;
    left.docW = 80, left.docH = 100, left.cx = 50, left.cy = 25.4 + 50;   // top at row 300
    right.docW = 70, right.docH = 90, right.cx = 145, right.cy = 10.16 + 45;  // top at row 120
    croppages::MultiPage m = croppages::draw_multi_page(page, {left, right});
    ScanInfo scan{};
    scan.SensorPositionY = 3;
    MultiCropParam result{};
    ASSERT_EQ(V7kGetDocPosMulti(&m.rec, &scan, V7KCRPPR_MOD_NORMAL, 0, &result), 0);
    ASSERT_EQ(result.count, 2);
    // The normal adjust mode answers rows.
    for (int d = 0; d < 2; ++d)
        for (CropPoint& c : m.docs[d].corners) c.y = -c.y;
    // The right-hand document was drawn second but starts higher, at row 120, so it has to come
    // out first.
    expect_corners(result.doc[0].pt, m.docs[1].corners, 6);
    expect_corners(result.doc[1].pt, m.docs[0].corners, 6);
}

TEST_F(CropAreasTest, Model7At150DpiMatchesModel0) {
    PageLayout layout;
    layout.xres = layout.yres = 150;
    layout.skew = 1.0;
    croppages::DrawnPage page = croppages::draw_page(layout);
    // Both runs use the same page record and pixels, so the second is only comparable if the first
    // leaves the page as it found it.
    auto run = [&](int model, DocPosition* out) {
        ScanInfo scan{};
        scan.SensorPositionX = page.sensorX;
        scan.SensorPositionY = page.sensorY;
        scan.ScannerModel = model;
        CropParam r{};
        const int code = V7kGetDocPos(&page.rec, &scan, 0, &r);
        // Copies the leading part of CropParam, which works only while the position is its first
        // member.
        std::memcpy(out, &r, sizeof *out);
        return code;
    };
    DocPosition p0{}, p7{};
    ASSERT_EQ(run(0, &p0), 0);
    ASSERT_EQ(run(7, &p7), 0);
    expect_corners(p7.pt, p0.pt, 4);
    expect_corners(p7.pt, page.corners, 5);
}

TEST_F(CropAreasTest, ColourPageAt150DpiReducesAllThreeBytes) {
    PageLayout layout;
    layout.xres = layout.yres = 150;
    croppages::DrawnPage page = croppages::draw_page(layout);
    // The added 0 to 6 makes the three bytes of an evenly coloured pixel differ, so mixed-up
    // colour bytes are noticed.
    for (size_t i = 0; i < page.bytes.size(); ++i) page.bytes[i] = static_cast<unsigned char>(page.bytes[i] + i % 7);
    ImageRecord out{};
    out.bpp = 24;
    ASSERT_EQ(crop::T3360_GetMiniImg(&page.rec, &out), 0);
    EXPECT_EQ(out.bpp, 24);
    // Only whole groups of three columns count, each giving two: a width of 1000 would give 333 *
    // 2 = 666.
    EXPECT_EQ(out.width, page.rec.width / 3 * 2);
    EXPECT_EQ(out.bytesPerLine, out.width * 3);
    bool same = true;
    for (int j = 0; j < out.height && same; ++j)
        for (int i = 0; i < out.width * 3 && same; ++i)
            same = out.data[size_t(j) * out.bytesPerLine + i] ==
                   page.bytes[size_t(3 * j / 2) * page.rec.bytesPerLine + size_t(3 * (i / 3) / 2) * 3 + i % 3];
    EXPECT_TRUE(same);
    crop::FreeMiniImg(&out);
}

TEST_F(CropAreasTest, OtherModelsAt150DpiMatchModel0OnAColourPage) {
    PageLayout layout;
    layout.xres = layout.yres = 150;
    layout.skew = -0.8;
    const croppages::DrawnPage page = croppages::draw_page(layout);
    auto run = [&](int model, DocPosition* out) {
        croppages::DrawnPage copy = page;
        // The copied record still points at the pixels of page, so it has to be set to the copy's
        // own bytes. Each model then starts from the same untouched picture.
        copy.rec.data = copy.bytes.data();
        ScanInfo scan{};
        scan.SensorPositionX = page.sensorX;
        scan.SensorPositionY = page.sensorY;
        scan.ScannerModel = model;
        scan.ScanSide = 1;
        CropParam r{};
        const int code = V7kGetDocPos(&copy.rec, &scan, 0, &r);
        std::memcpy(out, &r, sizeof *out);
        return code;
    };
    DocPosition p0{};
    ASSERT_EQ(run(0, &p0), 0);
    for (int model : {9, 3}) {
        DocPosition p{};
        ASSERT_EQ(run(model, &p), 0) << model;
        expect_corners(p.pt, p0.pt, 4);
        expect_corners(p.pt, page.corners, 5);
    }
}

}  // namespace
