// The road of one page on an A5 form (smaller than the demo's A4, for the CI's two cores):
// scanned as the scanner's JPEG through VQ415T, then cropped, cleaned, binarized and read
// for its table and its text by the libraries loaded by name; the result against the
// form's ground truth. Damaged pages make each stage answer and the road go on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "V7kCrpprTQ.h"
#include "page_road.h"
#include "scan_session.h"
#include "support/test_root.h"
#include "test_page.h"

namespace {

using namespace pageroad;

PageSpec A5() {
    PageSpec s;
    s.paperW = 148;
    s.paperH = 210;
    return s;
}

class PageRoadTest : public testsupport::RootedTest {
protected:
    void SetUp() override {
        RootedTest::SetUp();
        std::string failure;
        ASSERT_TRUE(session.Open(&failure)) << failure;
        ASSERT_TRUE(road.Load(testsupport::from_program_folder(OCR_TEST_DICTIONARIES), &failure)) << failure;
    }
    RoadResult RunJpeg(const TestPage& page, ScannedSide* side) {
        *side = session.ScanSide(JpegSide(page.rgb, page.truth.pageW, page.truth.pageH), page.truth.dpi);
        return road.Run(side->image, {page.truth.sensorX, page.truth.sensorY});
    }
    ScanSession session;
    PageRoad road;
};

TEST(TestPage, TheGroundTruthDescribesTheDrawnPage) {
    const TestPage page = MakeTestPage(A5());
    const PageTruth& t = page.truth;
    auto grey = [&](const std::vector<uint8_t>& rgb, int width, int x, int y) {
        const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
        return (p[0] + p[1] + p[2]) / 3;
    };
    // Inside every corner lies paper, outside it the backing.
    const int cx = t.pageW / 2, cy = t.pageH / 2;
    for (const Point& c : t.corners) {
        const int ix = c.x + (c.x < cx ? 6 : -6), iy = c.y + (c.y < cy ? 6 : -6);
        const int ox = c.x + (c.x < cx ? -6 : 6), oy = c.y + (c.y < cy ? -6 : 6);
        EXPECT_GT(grey(page.rgb, t.pageW, ix, iy), 200) << c.x << "," << c.y;
        EXPECT_LT(grey(page.rgb, t.pageW, ox, oy), 60) << c.x << "," << c.y;
    }
    // Every rule is ink where the truth puts it (the dotted one on its dots), every line box
    // holds ink on its edges' rows, the merged cell spans two columns.
    for (int y : t.rows) EXPECT_LT(grey(page.sheet, t.docW, t.columns[0] + 1, y), 80) << y;
    for (int x : t.columns) EXPECT_LT(grey(page.sheet, t.docW, x, t.rows[0] + 1), 80) << x;
    ASSERT_EQ(t.cells.size(), 29u);
    int merged = 0;
    for (const TruthCell& c : t.cells) merged += c.columnSpan == 2;
    EXPECT_EQ(merged, 1);
    ASSERT_EQ(t.lines.size(), 11u);
    for (const PageTruth::Line& l : t.lines) {
        int ink = 0;
        for (int x = l.box.x1; x <= l.box.x2; ++x) ink += grey(page.sheet, t.docW, x, l.box.y1) < 128;
        EXPECT_GT(ink, 0) << l.text;
    }
    const std::string json = TruthJson(t);
    for (const char* key : {"\"corners\"", "\"angle\": 1.700", "\"cells\"", "\"lines\"", "\"dotted_row\": 5"})
        EXPECT_NE(json.find(key), std::string::npos) << key;
}

TEST_F(PageRoadTest, TheSmallerPageMeetsItsGroundTruth) {
    const TestPage page = MakeTestPage(A5());
    ScannedSide side;
    const RoadResult r = RunJpeg(page, &side);
    ASSERT_TRUE(side.error.empty()) << side.error;
    for (const Stage& s : r.stages) EXPECT_TRUE(s.ok) << s.name << " [" << s.code << "] " << s.result;
    const Comparison c = Compare(page.truth, r);
    SCOPED_TRACE(c.Line());
    EXPECT_LE(c.cornerError, 4.0);
    EXPECT_LE(c.angleError, 0.1);
    EXPECT_EQ(c.rulesFound, c.rules);
    EXPECT_EQ(c.rules, 13);
    EXPECT_EQ(c.cellsFound, c.cells);
    EXPECT_EQ(c.linesFound, c.lines);
    EXPECT_EQ(c.linesInArea, c.lines);
    EXPECT_TRUE(c.WithinTolerances());
    // The hatched cell comes out white: its dots are neither binarized nor left by the
    // hatching eraser (the cut may start a few pixels off: its edges are left out).
    {
        const Box& hb = page.truth.hatched;
        size_t black = 0, all = 0;
        for (int y = hb.y1 + 8; y <= hb.y2 - 8; ++y)
            for (int x = hb.x1 + 8; x <= hb.x2 - 8; ++x, ++all) black += (r.binary.row(y)[x / 8] >> (7 - x % 8)) & 1;
        EXPECT_LT(black * 100, all) << black << " of " << all << " black in the hatched cell";
    }
    // What the demo writes of it.
    EXPECT_NE(TableJson(r).find("\"cells\""), std::string::npos);
    EXPECT_NE(TextJson(r).find("\"lines\""), std::string::npos);
    const Image overlay = DrawOverlay(r, r.cleaned);
    EXPECT_EQ(overlay.width, r.cleaned.width);
    EXPECT_NE(overlay.px, r.cleaned.px);
}

// A grey security pattern printed over the whole sheet (wavy lines 0.2 mm wide, 1.2 mm
// apart, 50 grey levels below the paper) stays paper in the binary page: the page comes out
// about as black as without it, and nine in ten of the text lines are found as before.
TEST_F(PageRoadTest, AGreySecurityPatternStaysWhite) {
    const TestPage page = MakeTestPage(A5());
    TestPage patterned = page;
    const double mm = 25.4 / page.truth.dpi;
    for (int y = 0; y < page.truth.pageH; ++y)
        for (int x = 0; x < page.truth.pageW; ++x) {
            uint8_t* p = &patterned.rgb[(size_t(y) * page.truth.pageW + x) * 3];
            if (std::min({p[0], p[1], p[2]}) <= 200) continue;  // ink, marks and backing
            const double X = x * mm, Y = y * mm;
            const double d = std::fabs(std::remainder(Y + 0.8 * std::sin(X * 0.9), 1.2));
            if (d < 0.1)
                for (int k = 0; k < 3; ++k) p[k] = uint8_t(std::min<int>(p[k], 195));
        }
    auto blackShare = [](const RoadResult& r) {
        size_t black = 0;
        for (uint8_t b : r.binary.px) black += size_t(__builtin_popcount(b));
        return double(black) / (double(r.binary.width) * r.binary.height);
    };
    ScannedSide side;
    const RoadResult clean = RunJpeg(page, &side);
    ASSERT_TRUE(side.error.empty()) << side.error;
    const RoadResult r = RunJpeg(patterned, &side);
    ASSERT_TRUE(side.error.empty()) << side.error;
    ASSERT_FALSE(clean.binary.empty());
    ASSERT_FALSE(r.binary.empty());
    EXPECT_LT(blackShare(r), 1.25 * blackShare(clean)) << blackShare(r) << " against " << blackShare(clean);
    const Comparison c = Compare(page.truth, r), c0 = Compare(page.truth, clean);
    SCOPED_TRACE(c.Line());
    EXPECT_GE(c.linesFound * 10, c0.linesFound * 9);
}

// The cut, the cleaned page and the binary page after the hatching eraser, byte for byte:
// the cropper's and the filters' kernels were rewritten for speed, and what the road hands
// on must stay as it was. A changed hash is a changed result.
uint64_t Fnv(const std::vector<uint8_t>& v) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : v) h = (h ^ b) * 1099511628211ull;
    return h;
}

TEST_F(PageRoadTest, TheRoadsPagesKeepTheirBytes) {
    const TestPage page = MakeTestPage(A5());
    ScannedSide side;
    const RoadResult colour = RunJpeg(page, &side);
    ASSERT_TRUE(colour.located);
    std::vector<uint8_t> grey(page.rgb.size() / 3);
    for (size_t i = 0; i < grey.size(); ++i)
        grey[i] = uint8_t((page.rgb[3 * i] * 77 + page.rgb[3 * i + 1] * 150 + page.rgb[3 * i + 2] * 29) >> 8);
    const ScannedSide greySide = session.ScanSide(GreySide(grey, page.truth.pageW, page.truth.pageH), page.truth.dpi);
    ASSERT_TRUE(greySide.error.empty()) << greySide.error;
    const RoadResult mono = road.Run(greySide.image, {page.truth.sensorX, page.truth.sensorY});
    ASSERT_TRUE(mono.located);
    char found[256];
    std::snprintf(found, sizeof found, "%016llx %016llx %016llx %016llx %016llx",
                  (unsigned long long)Fnv(colour.cut.px), (unsigned long long)Fnv(colour.cleaned.px),
                  (unsigned long long)Fnv(colour.binary.px), (unsigned long long)Fnv(mono.cut.px),
                  (unsigned long long)Fnv(mono.binary.px));
    EXPECT_EQ(std::string(found), "16e4528bc19c1e07 54d9dc6a47d93e36 955fd82ecbcba72a 13bf748abe13561d 3d1419c84e439a73");
}

TEST_F(PageRoadTest, DamagedPagesAnswerAtEveryStageAndTheRoadGoesOn) {
    // A JPEG stream cut off halfway is no image: the image library refuses it, and the
    // cropper refuses the empty record (no pixels: under its 20 mm minimum).
    const TestPage page = MakeTestPage(A5());
    const PageTruth& t = page.truth;
    const ScannedSide cut = session.ScanSide(JpegSide(page.rgb, t.pageW, t.pageH, 0.5), t.dpi);
    EXPECT_EQ(cut.status, 8);
    EXPECT_NE(cut.error.find("JPEG"), std::string::npos) << cut.error;
    EXPECT_TRUE(cut.image.empty());
    const RoadResult none = road.Run(cut.image, {t.sensorX, t.sensorY});
    ASSERT_NE(none.stage("position"), nullptr);
    EXPECT_EQ(none.stage("position")->code, V7KCRPPR_ERR_SMALL_IMAGE);
    for (const Stage& s : none.stages) EXPECT_FALSE(s.ok) << s.name;

    // A page of one colour: no document, and every later stage runs on the whole page and
    // finds nothing.
    const int w = 600, h = 800;
    const ScannedSide flat = session.ScanSide(JpegSide(std::vector<uint8_t>(size_t(w) * h * 3, 200), w, h), t.dpi);
    ASSERT_TRUE(flat.error.empty()) << flat.error;
    const RoadResult empty = road.Run(flat.image, {w * 12.7 / t.dpi, 0});
    EXPECT_FALSE(empty.located);
    EXPECT_EQ(empty.stage("position")->code, V7KCRPPR_ERR_NO_EDGE);
    for (const char* name : {"highlight", "stamp", "binarize", "hatching", "table", "layout"}) {
        ASSERT_NE(empty.stage(name), nullptr) << name;
        EXPECT_TRUE(empty.stage(name)->ok) << name << " [" << empty.stage(name)->code << "] " << empty.stage(name)->result;
    }
    EXPECT_EQ(empty.binary.width, w);
    EXPECT_TRUE(empty.hrules.empty() && empty.vrules.empty() && empty.cells.empty());
    EXPECT_TRUE(empty.areas.empty() && empty.lines.empty());
    EXPECT_FALSE(empty.stage("text")->ok);

    // The next sheet reads as ever.
    ScannedSide good;
    const RoadResult r = RunJpeg(page, &good);
    EXPECT_TRUE(r.located);
    EXPECT_FALSE(r.cells.empty());
}

}  // namespace
