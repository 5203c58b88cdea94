// The document-position engine of the cropping module: the whole search on drawn pages, the
// line fitting on given peaks, and the edge and line steps on small point sets.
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

const char* kModule = "C:\\Crop\\V7kCrpprTQ.dll";

// The engine keeps its settings, its table and g_state outside the tests, so this fixture puts
// them back to a known start before each test. A test that needs other keys or tolerances sets
// them itself, after SetUp.
class CropEngineTest : public testsupport::RootedTest {
protected:
    void SetUp() override {
        RootedTest::SetUp();
        settings("");
        crop::ResetEngineTable();
        crop::g_state = crop::EngineState{};
        // A fatal failure in SetUp keeps the test body from running, so no search starts without
        // the table. TearDown frees it again.
        ASSERT_EQ(crop::LoadSinCosTable(), 0);
    }
    void TearDown() override {
        crop::FreeSinCosTable();
        crop::LoadSettings(std::string());
        RootedTest::TearDown();
    }
    // The file has to be written before LoadSettings, or the engine would read the old keys. Each
    // key in the argument ends with its own newline, since only the section head is added here.
    static void settings(const std::string& keys) {
        testsupport::write_file(plat::map_path("C:\\Crop\\V7kCrpprTQ.ini"), "[COMMON]\n" + keys);
        crop::LoadSettings(kModule);
    }
    static std::string log() { return testsupport::read_file(plat::map_path("C:\\Crop\\IPLog\\V7kCrpprTQ.log")); }
};

// Only the sensor position comes from the drawn page; the braces set every other field of the
// record to zero.
ScanInfo scan_for(const croppages::DrawnPage& p) {
    ScanInfo s{};
    s.SensorPositionX = p.sensorX;
    s.SensorPositionY = p.sensorY;
    return s;
}

// Corners are compared index by index and each axis by itself. The right rectangle with its
// corners in another order fails, and a difference equal to tol still passes.
void expect_corners(const CropPoint* got, const CropPoint* want, int tol) {
    for (int i = 0; i < 4; ++i) {
        EXPECT_LE(std::abs(got[i].x - want[i].x), tol) << "corner " << i << " x " << got[i].x << " want " << want[i].x;
        EXPECT_LE(std::abs(got[i].y - want[i].y), tol) << "corner " << i << " y " << got[i].y << " want " << want[i].y;
    }
}

TEST_F(CropEngineTest, TurnedA5DocumentAt200DpiIsFoundByTheFirstMethod) {
    PageLayout layout;
    layout.skew = 2.0;
    croppages::DrawnPage page = croppages::draw_page(layout);
    ScanInfo scan = scan_for(page);
    CropParam prm{};
    ASSERT_EQ(V7kGetDocPos(&page.rec, &scan, 0, &prm), 0);
    EXPECT_NEAR(prm.pos.skew, layout.skew, 0.2);
    expect_corners(prm.pos.pt, page.corners, 3);
    int32_t info = 0;
    ASSERT_EQ(V7kGetInfo(&info), 0);
    // The whole word is compared, not one bit: a corrected line or another flag beside the
    // first-method flag would fail here too.
    EXPECT_EQ(static_cast<uint32_t>(info), V7KCRPPR_INFO_FIRST_METHOD);
}

}  // namespace

namespace {
struct PageCase {
    double skew;
    int xres, yres, bpp;
};

// CropEngineTest already brings the gtest base class, so only the parameter interface is added;
// TestWithParam would bring in a second one.
class CropEnginePages : public CropEngineTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(CropEnginePages, DocumentPositionAndSkew) {
    const PageCase c = GetParam();
    PageLayout layout;
    layout.skew = c.skew;
    layout.xres = c.xres;
    layout.yres = c.yres;
    layout.bpp = c.bpp;
    croppages::DrawnPage page = croppages::draw_page(layout);
    ScanInfo scan = scan_for(page);
    CropParam prm{};
    ASSERT_EQ(V7kGetDocPos(&page.rec, &scan, 0, &prm), 0);
    EXPECT_NEAR(prm.pos.skew, c.skew, 0.2);
    // The pixel tolerance grows with the resolution but not the distance on paper: 3 pixels at 200
    // dpi are about 0.38 mm, 4 pixels at 300 dpi about 0.34 mm.
    expect_corners(prm.pos.pt, page.corners, c.xres <= 200 ? 3 : 4);
}

// The list mixes both signs of skew, no skew, gray and colour, and one page with 200 dpi across
// but 100 down, where a turned edge has a different slope in pixels than on paper.
INSTANTIATE_TEST_SUITE_P(Drawn, CropEnginePages,
                         ::testing::Values(PageCase{0, 200, 200, 24}, PageCase{1.5, 200, 200, 24},
                                           PageCase{-1.5, 200, 200, 8}, PageCase{3, 300, 300, 8},
                                           PageCase{-3, 300, 300, 24}, PageCase{1.5, 150, 150, 8},
                                           PageCase{-3, 150, 150, 24}, PageCase{2, 200, 100, 24},
                                           PageCase{0, 300, 300, 24}));
}  // namespace

namespace {

TEST_F(CropEngineTest, BlankPageHasNoEdge) {
    PageLayout layout;
    // A document of zero width leaves only background on the page, so the search must answer with
    // its error code and not with a box.
    layout.docW = 0;
    croppages::DrawnPage page = croppages::draw_page(layout);
    ScanInfo scan = scan_for(page);
    CropParam prm{};
    EXPECT_EQ(V7kGetDocPos(&page.rec, &scan, 0, &prm), V7KCRPPR_ERR_NO_EDGE);
}

TEST_F(CropEngineTest, CardUnderThreeInchesIsSearchedInDetail) {
    // The switch to the detailed search shows only in the log, so logging is turned on before the
    // search runs.
    settings("LogMode=3\nLogMax=1\n");
    PageLayout layout;
    layout.pageW = 120;
    layout.pageH = 100;
    // In inches the card is about 3.37 by 2.13, so only its short side is below three; that is
    // enough for the detailed search.
    layout.docW = 85.6;
    layout.docH = 54;
    layout.cx = 60;
    layout.cy = 50;
    layout.skew = 1.5;
    croppages::DrawnPage page = croppages::draw_page(layout);
    ScanInfo scan = scan_for(page);
    CropParam prm{};
    EXPECT_EQ(V7kGetDocPos(&page.rec, &scan, 0, &prm), 0);
    const std::string text = log();
    EXPECT_NE(text.find("Small Image -> Detailed Mode"), std::string::npos);
    // rfind takes the last start of the edge search. It has to come after the message, which shows
    // that the edges were searched again once the small size was known.
    EXPECT_LT(text.find("Small Image -> Detailed Mode"), text.rfind("GetEdge 1st START"));
    expect_corners(prm.pos.pt, page.corners, 3);
}

// ---- line fitting ----

crop::EdgeList points_on_row(int row, int x0, int x1, int step, int side) {
    // Both ends count: 10 to 60 in steps of 10 gives six points, 10 to 70 gives seven.
    crop::EdgeList l;
    for (int x = x0; x <= x1; x += step) l.push_back(crop::EdgePoint{x, row, side, 0});
    return l;
}

TEST_F(CropEngineTest, FewerThanSevenVotesGiveNoLineAndLeaveTheSkew) {
    // SetUp cleared the state, so a test that calls the line fitting directly must supply the peak
    // tolerance itself.
    crop::g_state.PeakRhoTol = 25;
    crop::DocLine lines[4]{};
    // A value no fit would give, so that any write to the skew by a call that finds no line is
    // noticed.
    double skew = 123.0;
    EXPECT_EQ(crop::GetStraightLine(points_on_row(50, 10, 60, 10, crop::kSideTop), {}, false, lines, &skew, 1.0, 200), 0);
    EXPECT_EQ(skew, 123.0);
    // Seven points on the row make a line at that row.
    EXPECT_EQ(crop::GetStraightLine(points_on_row(50, 10, 70, 10, crop::kSideTop), {}, false, lines, &skew, 1.0, 200), 1);
    EXPECT_FALSE(lines[0].vertical);
    EXPECT_NEAR(lines[0].slope, 0.0, 1e-9);
    // Lines count y upwards while rows count downwards, so a horizontal line at row 50 has the
    // intercept -50.
    EXPECT_NEAR(lines[0].intercept, -50.0, 1e-9);
}

// One call of LinesFromPeaks: the peaks, whether it is the fine call, and the expected number of
// lines, skew and first line. A first line left at zero means that it is not checked.
struct PeakCase {
    const char* name;
    bool fine;
    std::vector<crop::HoughPeak> peaks;
    int lines;
    double skew;
    crop::DocLine first;
};

TEST_F(CropEngineTest, PeakGroupingSelectionAndSkew) {
    // The peaks have rho 2 and, seen from the opposite direction, 4, so their mean is 3. The foot
    // of the normal is at (2.598, 1.5) and the line meets x = 0 at 3 / 0.5 = 6, hence the slope
    // (1.5 - 6) / 2.598 = -1.732.
    const double s30 = (0.5 * 3 - 6.0) / (std::cos(30 * crop::kPi / 180) * 3);  // rho 3 at 30 degrees
    // A peak is its votes, its angle in tenths of a degree and its rho. The skew is the distance
    // from the upright angle with the sign turned: 910 against 900 and 10 against 0 both give
    // -1.0, and 300, taken as a vertical line, gives -30.0.
    const PeakCase cases[] = {
        // 300 and -1500 (rho -4 at 300) with rhos below half the tolerance: one group at 300.
        {"opposite", false, {{20, 300, 2}, {18, 300, -4}}, 1, -30.0, {s30, 6.0, 0, 0.0}},
        // 12 tenths away in the fine call: neither averaged nor a new group.
        {"dropped", true, {{20, 900, -100}, {19, 912, -100}}, 1, 0.0, {0.0, -100.0, 0, 0.0}},
        {"upright", false, {{30, 900, -100}, {29, 900, -500}, {28, 0, 50}, {27, 0, 400}}, 4, 0.0, {0.0, -100.0, 0, 0.0}},
        {"one degree", false, {{30, 910, -100}, {29, 910, -500}, {28, 10, 50}, {27, 10, 400}}, 4, -1.0, {}},
    };
    for (const PeakCase& c : cases) {
        crop::g_state.PeakRhoTol = 25;
        crop::DocLine lines[4]{};
        // Every case expects a skew, so a call that left this start value in place would fail.
        double skew = 99.0;
        ASSERT_EQ(crop::LinesFromPeaks(c.peaks, c.fine, lines, &skew, 1.0, 10, 10), c.lines) << c.name;
        EXPECT_NEAR(skew, c.skew, 1e-9) << c.name;
        // An empty expected line skips the check; "one degree" uses this and tests only the count
        // and the skew.
        if (c.first.slope != 0.0 || c.first.intercept != 0.0) {
            EXPECT_NEAR(lines[0].slope, c.first.slope, 1e-6) << c.name;
            EXPECT_NEAR(lines[0].intercept, c.first.intercept, 1e-6) << c.name;
        }
    }
}

TEST_F(CropEngineTest, StrongTopLineReadsTheFirstPeaksOfTheTwoHorizontalGroups) {
    crop::g_state.PeakRhoTol = 25;
    crop::DocLine lines[4]{};
    double skew = 0;
    // Top at row 100 (30 votes), bottom at row 500 (14 votes): 30 / 14 > 0.5.
    ASSERT_EQ(crop::LinesFromPeaks({{30, 900, -100}, {14, 900, -500}}, true, lines, &skew, 1.0, 0, 0), 2);
    EXPECT_EQ(crop::g_state.StrongTopLine, 1);
    // A call that finds no strong top leaves the word alone, so it is cleared by hand before each
    // further call. Otherwise the 1 from the call before would pass for a new result.
    crop::g_state.StrongTopLine = 0;
    // The top found second: 22 / 30 is strong, 10 / 30 is not and the word keeps its value.
    ASSERT_EQ(crop::LinesFromPeaks({{30, 900, -500}, {22, 900, -100}}, true, lines, &skew, 1.0, 0, 0), 2);
    EXPECT_EQ(crop::g_state.StrongTopLine, 1);
    crop::g_state.StrongTopLine = 0;
    ASSERT_EQ(crop::LinesFromPeaks({{30, 900, -500}, {10, 900, -100}}, true, lines, &skew, 1.0, 0, 0), 2);
    EXPECT_EQ(crop::g_state.StrongTopLine, 0);
}

// ---- edge search and checks ----

TEST_F(CropEngineTest, ReceiptSizeFromTheCountsOfScanLines) {
    // The longer count over the shorter is 2.0, 1.33, 3.0 and 3.0; only 1.33 is no receipt. The
    // last two are the same shape turned, so either direction may be the long one.
    struct {
        int columns, rows, receipt;
    } cases[] = {{20, 40, 1}, {30, 40, 0}, {30, 90, 1}, {90, 30, 1}};
    for (const auto& c : cases) {
        // One point for each column here and one for each row below, so the number of points
        // equals the number of scan lines crossed.
        const crop::EdgeList tb = points_on_row(10, 0, c.columns - 1, 1, crop::kSideTop);
        crop::EdgeList side;
        for (int i = 0; i < c.rows; ++i) side.push_back(crop::EdgePoint{5, i, crop::kSideLeft, 0});
        EXPECT_EQ(crop::CheckRecieptSize(1, side, tb), c.receipt) << c.columns << " x " << c.rows;
    }
}

// A one-channel page with rows of exactly width bytes and no padding. rec points into bytes, so
// the object must stay alive and in place while the engine uses the record; a copy would still
// point at the first object's buffer.
struct Gray {
    std::vector<unsigned char> bytes;
    ImageRecord rec{};
    Gray(int w, int h, int dpi, unsigned char fill) : bytes(static_cast<size_t>(w) * h, fill) {
        rec = ImageRecord{bytes.data(), 8, 0, w, h, w, w * h, dpi, dpi, 0, 0, w - 1, h - 1};
    }
    // Both corners belong to the rectangle, and nothing is clipped: the caller keeps it within the
    // page.
    void fill(int x0, int y0, int x1, int y1, unsigned char v) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) bytes[static_cast<size_t>(y) * rec.width + x] = v;
    }
};

TEST_F(CropEngineTest, ShinyFrontTopEdgeOfThickPaperMovesToTheSecondEdge) {
    // Window of 19 rows from row 26: rows up to 30 at 215, then 225, so the averaged
    // column steps by 10 at position 5 with the value 220 there.
    Gray page(40, 80, 100, 215);
    page.fill(0, 31, 39, 79, 225);
    for (int thick : {1, 0}) {
        // GetEdgeV2 changes the list in place, so each round starts with a fresh point.
        crop::EdgeList tb{{20, 30, crop::kSideTop, 0}};
        ASSERT_EQ(crop::GetEdgeV2(&page.rec, tb, 0, thick, 1), 0);
        // Thick paper gives row 36, five rows past the brightness step; otherwise the point lies
        // on the step at row 31.
        EXPECT_EQ(tb[0].y, thick ? 26 + 10 : 26 + 5) << thick;
    }
    crop::EdgeList tb{{20, 30, crop::kSideTop, 0}};
    ASSERT_EQ(crop::GetEdgeV2(&page.rec, tb, 0, 1, 0), 0);  // no shine side: the edge itself
    EXPECT_EQ(tb[0].y, 31);
}

TEST_F(CropEngineTest, BottomPointWithoutAShadowStepIsDroppedOnlyWhenAsked) {
    Gray page(40, 80, 100, 40);
    page.fill(0, 0, 39, 40, 230);  // a bright sheet ending at row 40, no shadow below
    // The same point is tried with and without the request to drop it: the first call must empty
    // the list, the second must keep the point near the end of the sheet.
    for (int del : {1, 0}) {
        crop::EdgeList tb{{20, 42, crop::kSideBottom, 0}};
        ASSERT_EQ(crop::GetEdgeV2(&page.rec, tb, del, 0, 0), 0);
        ASSERT_EQ(tb.size(), del ? 0u : 1u);
        if (!del) {
            EXPECT_NEAR(tb[0].y, 41, 1);
        }
    }
    // Rows 41 to 44 become black and row 45 is background again, a step of 40. The point starts at
    // row 45 and must move up to the end of the sheet, about row 41, even though dropping is asked
    // for.
    page.fill(0, 41, 39, 44, 0);  // the shadow: the edge is the step above it
    // (background 40: the step from the shadow exceeds 32)
    crop::EdgeList tb{{20, 45, crop::kSideBottom, 0}};
    ASSERT_EQ(crop::GetEdgeV2(&page.rec, tb, 1, 0, 0), 0);
    ASSERT_EQ(tb.size(), 1u);
    EXPECT_NEAR(tb[0].y, 41, 1);
}

// The column search reads every sampled column's profile; its points are those of
// ColumnProfiles and the first and last candidates in each channel, on pages of one and
// three channels, of a few rows and of many, with sheets that end inside and beyond the page.
TEST_F(CropEngineTest, TopAndBottomPointsAreThoseOfEachColumnsOwnProfile) {
    struct Case {
        // The sheet may reach past the page, as from column -1 to 130 on a page 120 wide; its edge
        // is then not on the page at all. The pages of 4, 5 and 7 rows leave hardly any rows
        // between the first and the last.
        int w, h, bpp, x0, y0, x1, y1;
    } cases[] = {{120, 160, 24, 10, 12, 100, 140}, {120, 160, 8, -1, 30, 130, 200}, {90, 5, 24, 5, 1, 80, 3},
                 {90, 4, 8, 5, 1, 80, 3},         {64, 90, 24, 20, -5, 50, 70},   {200, 7, 8, 0, 2, 150, 5}};
    // A fixed seed gives the same noise in every run, so a failure can be repeated.
    uint32_t seed = 7;
    auto noise = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // The remainder 0 to 8 less 4 gives noise from -4 to 4.
        return static_cast<int>((seed >> 16) % 9) - 4;
    };
    for (const Case& c : cases) {
        const int bp = c.bpp / 8, stride = c.w * bp;
        std::vector<unsigned char> bytes(static_cast<size_t>(stride) * c.h);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                for (int k = 0; k < bp; ++k) {
                    const bool sheet = x >= c.x0 && x <= c.x1 && y >= c.y0 && y <= c.y1;
                    // The channels are 200, 170 and 140 on the sheet and 40, 50 and 60 beside it.
                    // With the noise the values stay between 36 and 204, so the cast to a byte
                    // loses nothing.
                    const int v = (sheet ? 200 - 30 * k : 40 + 10 * k) + noise();
                    bytes[static_cast<size_t>(y) * stride + x * bp + k] = static_cast<unsigned char>(v);
                }
        ImageRecord page{bytes.data(), c.bpp, 0, c.w, c.h, stride, stride * c.h, 100, 100, 0, 0, c.w - 1, c.h - 1};
        std::vector<unsigned char> ref(static_cast<size_t>(stride));
        // The reference holds one value for each column, channel after channel, and not
        // interleaved as in the page; the lookup below therefore uses ch * w + x.
        crop::MakeStdData(&page, ref.data());
        for (int coarse : {1, 0}) {
            crop::EdgeList expected;
            std::vector<unsigned char> col(static_cast<size_t>(c.h) * bp);
            for (int k = 1;; ++k) {
                // Columns lie 4 mm apart in the coarse search and 2 mm in the other. Each is
                // worked out from k, so rounding does not add up: at 100 dpi the coarse ones are
                // 15, 31, 47.
                const int x = static_cast<int>(100.0 * (coarse ? 4 : 2) * k / 25.4);
                if (x >= c.w - 2) break;
                if (x <= 1) continue;
                crop::ColumnProfiles(&page, x, col.data());
                int lo = -1, hi = -1;
                for (int ch = 0; ch < bp; ++ch) {
                    const unsigned char* p = col.data() + static_cast<size_t>(ch) * c.h;
                    auto cand = [&](int i) {
                        // A candidate differs from the reference by more than 6 and has neighbours
                        // that differ by more than 4. It reads the rows above and below, which is
                        // why the scans run from 1 to h - 2.
                        return std::abs(p[i] - ref[static_cast<size_t>(ch) * c.w + x]) > 6 && std::abs(p[i + 1] - p[i - 1]) > 4;
                    };
                    int t = -1, b = -1;
                    for (int i = 1; i <= c.h - 2 && t < 0; ++i)
                        if (cand(i)) t = i;
                    // The scan from below runs only when one from above found something. If it
                    // stops at the same row, the channel has a single candidate and gives no
                    // bottom.
                    for (int i = c.h - 2; t >= 0 && i >= 1; --i)
                        if (cand(i)) {
                            if (i != t) b = i;
                            break;
                        }
                    // Across the channels the highest top and the lowest bottom win, so an edge
                    // seen in one channel alone still counts.
                    for (int v : {t, b})
                        if (v >= 0) lo = lo < 0 ? v : std::min(lo, v), hi = std::max(hi, v);
                }
                if (lo < 0) continue;
                // The top comes before the bottom within a column, and the columns run from left
                // to right; the comparison goes by index and depends on this order. A single row
                // gives only a top point.
                expected.push_back({x, lo, crop::kSideTop, 0});
                if (hi != lo) expected.push_back({x, hi, crop::kSideBottom, 0});
            }
            crop::EdgeList got;
            ASSERT_EQ(crop::GetEdgeV1(&page, ref.data(), coarse, got), 0);
            ASSERT_EQ(got.size(), expected.size()) << c.w << "x" << c.h << " " << c.bpp;
            for (size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].x, expected[i].x);
                EXPECT_EQ(got[i].y, expected[i].y);
                EXPECT_EQ(got[i].side, expected[i].side);
            }
            // Two empty lists would also agree, so the tall pages must yield at least one point.
            if (c.h >= 100) {
                EXPECT_FALSE(got.empty());
            }
        }
    }
}

// The fields are slope, intercept, the vertical flag and x; a vertical line uses only x.
crop::DocLine vline(double x) { return crop::DocLine{0.0, 0.0, 1, x}; }
// The row is negated because the intercept counts upwards.
crop::DocLine hline(double row) { return crop::DocLine{0.0, -row, 0, 0.0}; }

TEST_F(CropEngineTest, BottomEdgeRunningOnLeftOfTheCornerMovesTheLeftLine) {
    Gray page(400, 400, 100, 30);
    page.fill(100, 100, 300, 300, 230);
    // The order is left, bottom, right, top, and the corners are worked out from the same lines.
    const crop::DocLine lines[4] = {vline(100), hline(300), vline(300), hline(100)};
    CropPoint corners[4], left, right;
    ASSERT_EQ(crop::GetAllXPoints4(lines, corners), 0);
    EXPECT_EQ(crop::CheckVertSLs(&page.rec, lines, corners, &left, &right), 0);
    page.fill(40, 260, 99, 300, 230);  // the bottom edge runs on 60 pixels to the left
    // The strip covers columns 40 to 99, so the left point must move from 100 to about 40 while it
    // stays on the bottom row 300.
    EXPECT_EQ(crop::CheckVertSLs(&page.rec, lines, corners, &left, &right), -6);
    EXPECT_NEAR(left.x, 40, 2);
    EXPECT_EQ(left.y, 300);
    // The strip on the left is still there, so both sides now run on and the answer changes from
    // -6 to -10.
    page.fill(301, 260, 360, 300, 230);
    EXPECT_EQ(crop::CheckVertSLs(&page.rec, lines, corners, &left, &right), -10);
}

TEST_F(CropEngineTest, ModSkewLine4MovesTheLineThroughTheMostCommonDistance) {
    Gray page(10, 10, 300, 0);
    // Nine points lie three rows below the line, so the line moves by exactly 3, from row 100 to
    // 103.
    crop::EdgeList pts = points_on_row(103, 10, 50, 5, crop::kSideTop);
    crop::DocLine top = hline(100);
    ASSERT_EQ(crop::ModSkewLine4(&page.rec, pts, top), 0);
    EXPECT_DOUBLE_EQ(top.intercept, -103.0);
    crop::EdgeList side;
    // Nine points are 3 to the right and one is 110 to the left. A plain mean would move the line
    // by (27 - 110) / 10 = -8.3, away from the nine.
    for (int r = 0; r < 50; r += 5) side.push_back(crop::EdgePoint{r == 0 ? 90 : 203, r, crop::kSideLeft, 0});
    crop::DocLine left = vline(200);
    ASSERT_EQ(crop::ModSkewLine4(&page.rec, side, left), 0);
    EXPECT_DOUBLE_EQ(left.x, 203.0);  // the point 110 away is beyond 2 mm and does not count
}

TEST_F(CropEngineTest, AdjustDocLineAt300Dpi) {
    Gray page(10, 10, 300, 0);
    crop::DocLine lines[4] = {hline(100), vline(100), hline(900), vline(800)};  // any order
    crop::AdjustDocLine(&page.rec, lines);
    // The lines come back as left, bottom, right, top, each moved inwards: one pixel for the left,
    // right and top, three for the bottom.
    EXPECT_DOUBLE_EQ(lines[0].x, 101.0);
    EXPECT_DOUBLE_EQ(lines[1].intercept, -897.0);
    EXPECT_DOUBLE_EQ(lines[2].x, 799.0);
    EXPECT_DOUBLE_EQ(lines[3].intercept, -101.0);
}

TEST_F(CropEngineTest, OutOfLinePointsMoveTheLeftLineAndMarkTheInfoWord) {
    Gray page(1000, 700, 100, 0);
    crop::EdgeList side, tb;
    for (int r = 100; r <= 400; r += 10) {
        side.push_back(crop::EdgePoint{50, r, crop::kSideLeft, 0});
        side.push_back(crop::EdgePoint{800, r, crop::kSideRight, 0});
    }
    for (int x = 50; x <= 800; x += 10) {
        tb.push_back(crop::EdgePoint{x, 100, crop::kSideTop, 0});
        tb.push_back(crop::EdgePoint{x, 500, crop::kSideBottom, 0});
    }
    // Only the left line is wrong, 150 pixels inside its points at column 50. The other three
    // already lie on theirs and must not move.
    crop::DocLine lines[4] = {vline(200), hline(500), vline(800), hline(100)};
    crop::g_state.InfoFlags = 0;
    ASSERT_EQ(crop::ModOutLine4(&page.rec, side, tb, lines), 0);
    EXPECT_DOUBLE_EQ(lines[0].x, 50.0);
    EXPECT_DOUBLE_EQ(lines[2].x, 800.0);
    EXPECT_DOUBLE_EQ(lines[1].intercept, -500.0);
    int32_t info = 0;
    ASSERT_EQ(V7kGetInfo(&info), 0);
    EXPECT_EQ(static_cast<uint32_t>(info), V7KCRPPR_INFO_LINE_CORRECTED);
}

TEST_F(CropEngineTest, RmvBadEdge2KeepsSidePointsWithTopBottomPointsBesideThem) {
    Gray page(10, 10, 100, 0);  // 5 mm = 19 pixels
    crop::EdgeList side, tb = points_on_row(10, 100, 300, 10, crop::kSideTop);
    // Six rows on each side, 5 pixels away from the nearest top point and so within the 19, make
    // the twelve that must stay. The extra point at column 5 is 95 pixels away.
    for (int r = 0; r < 6; ++r) {
        side.push_back(crop::EdgePoint{95, r, crop::kSideLeft, 0});
        side.push_back(crop::EdgePoint{305, r, crop::kSideRight, 0});
    }
    side.push_back(crop::EdgePoint{5, 9, crop::kSideLeft, 0});  // nothing beside it
    ASSERT_EQ(crop::RmvBadEdge2(&page.rec, side, tb), 0);
    EXPECT_EQ(side.size(), 12u);
    // The call reorders the caller's top and bottom list as well, so the order from before cannot
    // be relied on afterwards.
    EXPECT_EQ(tb.front().x, 300);  // sorted, then reversed
    // The four points left all have neighbours, but they are too few to go on with, and the call
    // says so by its error code.
    side.resize(4);
    EXPECT_EQ(crop::RmvBadEdge2(&page.rec, side, tb), V7KCRPPR_ERR_FEW_EDGES);
}

}  // namespace

namespace {

// An A4 sheet turned a few degrees, scanned at 200 dpi across and 100 dpi down (and the
// other way round): each search method finds it where it lies, or answers that it cannot
// (-4); neither answers success with a box that is not the sheet's.
TEST_F(CropEngineTest, TurnedA4SheetAtUnequalResolutionsIsFoundWhereItLies) {
    struct Case {
        double skew;
        int xres, yres;
    } cases[] = {{2.0, 200, 100}, {2.5, 200, 100}, {3.0, 200, 100}, {-2.5, 200, 100}, {2.5, 100, 200}, {2.5, 200, 200}};
    for (const Case& c : cases) {
        // Names the case in every failure message, since the checks below are shared by all of
        // them.
        SCOPED_TRACE(testing::Message() << c.skew << " deg at " << c.xres << " x " << c.yres << " dpi");
        PageLayout layout;
        // The sheet sits in the middle of a larger page. At 3 degrees it takes up about 225 by 308
        // mm, so all four corners stay within the 236 by 326 mm drawn.
        layout.pageW = 236, layout.pageH = 326, layout.docW = 210, layout.docH = 297;
        layout.cx = 118, layout.cy = 163, layout.skew = c.skew;
        layout.xres = c.xres, layout.yres = c.yres;
        croppages::DrawnPage page = croppages::draw_page(layout);
        ScanInfo scan = scan_for(page);
        // The whole search: the first method, the second where the first gives up.
        CropParam prm{};
        ASSERT_EQ(V7kGetDocPos(&page.rec, &scan, 0, &prm), 0);
        EXPECT_NEAR(prm.pos.skew, c.skew, 0.2);
        expect_corners(prm.pos.pt, page.corners, 3);
        // The same with the adjust step, which turns the corners upright and back: the
        // sheet's own rectangle.
        CropParam adjusted{};
        ASSERT_EQ(V7kGetDocPos2(&page.rec, &scan, V7KCRPPR_MOD_NORMAL, 0, &adjusted), 0);
        CropPoint rows[4];
        // This call answers with y counted upwards, unlike the one above, so the drawn rows are
        // negated before they are compared.
        for (int i = 0; i < 4; ++i) rows[i] = {page.corners[i].x, -page.corners[i].y};
        expect_corners(adjusted.pos.pt, rows, 4);
        // The second method on its own, on the reduced page the driver makes.
        ImageRecord reduced{};
        reduced.bpp = 24;
        // Each axis is reduced by itself: 200 by 100 dpi becomes 100 by 75, so the reduced page
        // has another ratio of resolutions than the full one.
        reduced.xres = c.xres <= 150 ? 75 : 100;
        reduced.yres = c.yres <= 150 ? 75 : 100;
        ASSERT_EQ(crop::GetMiniImg(&page.rec, &reduced), 0);
        DocPosition second{};
        const int r = crop::GetDocPos2(&page.rec, &reduced, &scan, &second, 0);
        // Freed before the result is looked at, so that both outcomes release the reduced image.
        crop::FreeMiniImg(&reduced);
        if (r == 0) {
            EXPECT_NEAR(second.skew, c.skew, 0.25);
            expect_corners(second.pt, page.corners, 4);
        } else {
            // Giving up is allowed, but only with this code; any other error fails the test.
            EXPECT_EQ(r, V7KCRPPR_ERR_FEW_EDGES);
        }
    }
}

}  // namespace
