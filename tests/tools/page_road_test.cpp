// The road of one page on an A5 form (smaller than the demo's A4, for the CI's two cores):
// scanned as the scanner's JPEG through VQ415T, then cropped, cleaned, binarized and read
// for its table and its text by the libraries loaded by name; the result against the
// form's ground truth. Damaged pages make each stage answer and the road go on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "V7kCrpprTQ.h"
#include "page_road.h"
#include "road_digest.h"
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
        const PageTruth& t = page.truth;
        *side = session.ScanSide(JpegSide(page.rgb, t.pageW, t.pageH, 1.0, ScanPlace{t.sensorX, t.sensorY}), t.dpi);
        return road.Run(side->image, side->place);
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
    // Every cell but the hatched one holds one printed line, inside the cell and inked.
    size_t cellLines = 0;
    for (const TruthCell& c : t.cells)
        for (const TruthLine& l : c.lines) {
            ++cellLines;
            EXPECT_TRUE(l.box.x1 > c.inside.x1 && l.box.y1 > c.inside.y1 && l.box.x2 < c.inside.x2 &&
                        l.box.y2 < c.inside.y2)
                << l.text;
            int ink = 0;
            for (int x = l.box.x1; x <= l.box.x2; ++x) ink += grey(page.sheet, t.docW, x, l.box.y2) < 128;
            EXPECT_GT(ink, 0) << l.text;
        }
    EXPECT_EQ(cellLines, t.cells.size() - 1);
    const std::string json = TruthJson(t);
    for (const char* key : {"\"corners\"", "\"angle\": 1.700", "\"cells\"", "\"lines\"", "\"dotted_row\": 5",
                            "\"text\": \"PART 107\""})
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
    // Every cell's printed line is read in its cell, none of the cells' text among the
    // lines outside the table.
    EXPECT_EQ(c.cellLines, 28);
    EXPECT_EQ(c.cellLinesFound, c.cellLines);
    // The small test dictionaries read few letters: the cells' text is read no worse than
    // the text outside (no rule read as characters).
    EXPECT_LE(double(c.cellTextEdits) / double(c.cellTextChars), double(c.textEdits) / double(c.textChars));
    EXPECT_EQ(r.lines.size(), page.truth.lines.size());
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
    // What the demo writes of it: the cells with the lines read in them.
    const std::string table = TableJson(r);
    EXPECT_NE(table.find("\"cells\""), std::string::npos);
    size_t reads = 0, cellLines = 0;
    for (size_t at = table.find("\"read\""); at != std::string::npos; at = table.find("\"read\"", at + 1)) ++reads;
    for (const FoundCell& cell : r.cells) cellLines += cell.lines.size();
    EXPECT_GE(cellLines, 28u);
    EXPECT_EQ(reads, cellLines) << table;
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

// The page as a scanner reading half as many rows as columns per inch gives it: each row the
// mean of two, the truth's rows (page and sheet) halved with it.
TestPage HalfRows(TestPage p) {
    PageTruth& t = p.truth;
    const int w = t.pageW, h = t.pageH / 2;
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (size_t i = 0; i < size_t(w) * 3; ++i)
            rgb[size_t(y) * w * 3 + i] =
                uint8_t((p.rgb[size_t(2 * y) * w * 3 + i] + p.rgb[size_t(2 * y + 1) * w * 3 + i] + 1) / 2);
    p.rgb = std::move(rgb);
    auto half = [](Box& b) { b.y1 /= 2, b.y2 /= 2; };
    t.ydpi = t.dpi / 2;
    t.pageH = h;
    t.docH /= 2;
    for (Point& c : t.corners) c.y /= 2;
    for (int& y : t.rows) y /= 2;
    half(t.table);
    for (TruthCell& c : t.cells) {
        half(c.inside);
        for (TruthLine& l : c.lines) half(l.box);
    }
    for (Box& a : t.areas) half(a);
    for (PageTruth::Line& l : t.lines) half(l.box);
    for (Box* b : {&t.highlight, &t.stamp, &t.hatched}) half(*b);
    return p;
}

// Pages of half as many rows as columns per inch: found where they lie, cut upright with
// square pixels, and their table and text found. Rows at half the resolution place a corner
// to a row of the page, two pixels across; at 200 x 100 dpi the form's thin rules, averaged
// into one row, are not all found, and the judgement there is of the position, the cut and
// the text of the cells found.
TEST_F(PageRoadTest, PagesOfUnequalResolutionsMeetTheirGroundTruth) {
    struct Case {
        int dpi;
        double angle, cornerTolerance, angleTolerance;
        bool wholeForm;
    } cases[] = {{200, 2.5, 4, 0.1, false}, {300, 2.5, 6, 0.15, true}, {300, -1.2, 6, 0.15, true}};
    for (const Case& k : cases) {
        PageSpec spec = A5();
        spec.dpi = k.dpi;
        spec.angle = k.angle;
        const TestPage page = HalfRows(MakeTestPage(spec));
        Image scanned = Image::Make(page.truth.pageW, page.truth.pageH, 24, k.dpi);
        scanned.ydpi = k.dpi / 2;
        scanned.px = page.rgb;
        const RoadResult r = road.Run(scanned, {page.truth.sensorX, page.truth.sensorY});
        const Comparison c = Compare(page.truth, r);
        SCOPED_TRACE(testing::Message() << k.dpi << " x " << k.dpi / 2 << " dpi, " << k.angle << " deg: " << c.Line());
        ASSERT_TRUE(r.located);
        EXPECT_EQ(r.cut.dpi, k.dpi);
        EXPECT_NEAR(double(r.cut.height) / r.cut.width, 210.0 / 148, 0.01);
        EXPECT_LE(c.cornerError, k.cornerTolerance);
        EXPECT_LE(c.angleError, k.angleTolerance);
        if (k.wholeForm) {
            EXPECT_EQ(c.cellLinesFound, c.cellLines);
            EXPECT_EQ(c.rulesFound, c.rules);
            EXPECT_EQ(c.cellsFound, c.cells);
            EXPECT_EQ(c.linesInArea, c.lines);
        } else {
            EXPECT_GE(c.cellLinesFound * 2, c.cellLines);  // the cells found are read
        }
    }
}

// A blank sheet with a few specks of dust, turned on the dark backing with the shadow below
// its trailing edge, as MakeTestPage lays its form; the truth's corners and feed position.
TestPage BlankSheet(int dpi, double wMm, double hMm, double angle, double barMm = 0) {
    TestPage p;
    PageTruth& t = p.truth;
    const double px = dpi / 25.4, a = angle * M_PI / 180, ca = std::cos(a), sa = std::sin(a);
    t.dpi = dpi;
    t.angle = angle;
    t.docW = int(std::lround(wMm * px));
    t.docH = int(std::lround(hMm * px));
    const int W = t.docW, H = t.docH, margin = int(std::lround(6 * px)), shadow = int(std::lround(1 * px));
    p.sheet.assign(size_t(W) * H * 3, 0);
    for (size_t i = 0; i < p.sheet.size(); i += 3) p.sheet[i] = 246, p.sheet[i + 1] = 244, p.sheet[i + 2] = 238;
    const int specks[][2] = {{W / 5, H / 7}, {W / 2, H / 3}, {3 * W / 4, H / 2}, {W / 3, 4 * H / 5}, {4 * W / 5, 6 * H / 7}};
    for (const auto& d : specks)
        for (int y = d[1]; y < d[1] + 2; ++y)
            for (int x = d[0]; x < d[0] + 2; ++x) std::memset(&p.sheet[(size_t(y) * W + x) * 3], 150, 3);
    // A dark band of the given height across the sheet's top, as some cards print.
    for (int y = 0; y < int(std::lround(barMm * px)); ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t* q = &p.sheet[(size_t(y) * W + x) * 3];
            q[0] = 20, q[1] = 40, q[2] = 70;
        }
    t.pageW = int(std::ceil(W * ca + H * std::fabs(sa))) + 2 * margin;
    t.pageH = int(std::ceil(H * ca + W * std::fabs(sa))) + 2 * margin;
    const double cx = t.pageW / 2.0, cy = t.pageH / 2.0;
    p.rgb.assign(size_t(t.pageW) * t.pageH * 3, 40);
    for (int y = 0; y < t.pageH; ++y)
        for (int x = 0; x < t.pageW; ++x) {
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            const double u = dx * ca + dy * sa + W / 2.0, v = -dx * sa + dy * ca + H / 2.0;
            uint8_t* out = &p.rgb[(size_t(y) * t.pageW + x) * 3];
            if (v > H + 0.5 && v <= H + shadow && u >= 0 && u <= W) {
                std::memset(out, 0, 3);
                continue;
            }
            // The sheet's share of the pixel, from its distance to the sheet's sides.
            const double cover = std::clamp(std::min(u, W - u) + 0.5, 0.0, 1.0) * std::clamp(std::min(v, H - v) + 0.5, 0.0, 1.0);
            if (cover <= 0) continue;
            const int su = std::clamp(int(u), 0, W - 1), sv = std::clamp(int(v), 0, H - 1);
            const uint8_t* in = &p.sheet[(size_t(sv) * W + su) * 3];
            for (int ch = 0; ch < 3; ++ch) out[ch] = uint8_t(std::lround(cover * in[ch] + (1 - cover) * 40));
        }
    auto corner = [&](double u, double v) {
        return Point{int(std::lround(cx + u * ca - v * sa - 0.5)), int(std::lround(cy + u * sa + v * ca - 0.5))};
    };
    t.corners[0] = corner(-W / 2.0, -H / 2.0);
    t.corners[1] = corner(-W / 2.0, H / 2.0);
    t.corners[2] = corner(W / 2.0, H / 2.0);
    t.corners[3] = corner(W / 2.0, -H / 2.0);
    t.sensorX = cx / px;
    t.sensorY = (cy - (H / 2.0) / ca) / px;
    return p;
}

// The binarization's share of black and the hatching's cleared pixels, recounted bit by bit:
// the stages' binary page before the hatching held what it holds now and what the hatching
// cleared.
TEST_F(PageRoadTest, TheBinaryStagesCountTheirPixels) {
    const TestPage page = MakeTestPage(A5());
    ScannedSide side;
    const RoadResult r = RunJpeg(page, &side);
    ASSERT_TRUE(side.error.empty()) << side.error;
    const Stage* bin = r.stage("binarize");
    const Stage* hatching = r.stage("hatching");
    ASSERT_TRUE(bin && hatching && bin->ok && hatching->ok);
    unsigned long long cleared = 0;
    ASSERT_EQ(std::sscanf(hatching->result.c_str(), "%llu black pixels cleared", &cleared), 1) << hatching->result;
    EXPECT_GT(cleared, 0u);
    size_t black = 0;
    for (uint8_t b : r.reading.px)
        for (int k = 0; k < 8; ++k) black += (b >> k) & 1;
    char want[64];
    std::snprintf(want, sizeof want, "%.1f%% black",
                  100.0 * double(black + cleared) / (double(r.reading.width) * r.reading.height));
    EXPECT_EQ(bin->result, want);
}

// A blank sheet's binary page holds its dust and nothing of the backing around the cut.
TEST_F(PageRoadTest, ABlankSheetGivesAWhiteBinaryPage) {
    const struct {
        int dpi;
        double angle;
    } cases[] = {{300, 1.7}, {300, -2.4}, {300, 0.0}, {200, 0.3}, {150, 0.8}, {150, -2.9}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.angle << " deg at " << k.dpi << " dpi");
        const TestPage page = BlankSheet(k.dpi, 148, 210, k.angle);
        Image scanned = Image::Make(page.truth.pageW, page.truth.pageH, 24, k.dpi);
        scanned.px = page.rgb;
        const RoadResult r = road.Run(scanned, {page.truth.sensorX, page.truth.sensorY});
        ASSERT_TRUE(r.located);
        ASSERT_FALSE(r.binary.empty());
        size_t black = 0, edge = 0;
        const int band = k.dpi / 25;
        for (int y = 0; y < r.binary.height; ++y)
            for (int x = 0; x < r.binary.width; ++x)
                if ((r.binary.row(y)[x >> 3] >> (7 - (x & 7))) & 1) {
                    ++black;
                    edge += x < band || y < band || x >= r.binary.width - band || y >= r.binary.height - band;
                }
        EXPECT_EQ(edge, 0u) << black << " black pixels";
        EXPECT_LE(black, 5u * 4u);
        EXPECT_TRUE(r.cells.empty());
        EXPECT_TRUE(r.lines.empty());
    }
}

// A business card with a dark band across its top, scanned through the device library:
// the scanned side carries where the sheet lay, and the road finds the card's own top edge
// there, as it finds the other three.
TEST_F(PageRoadTest, ACardIsFoundAtItsOwnPlace) {
    for (double angle : {1.2, -0.8}) {
        SCOPED_TRACE(angle);
        const TestPage card = BlankSheet(300, 85.6, 54, angle, 6);
        const PageTruth& t = card.truth;
        const ScannedSide side =
            session.ScanSide(JpegSide(card.rgb, t.pageW, t.pageH, 1.0, ScanPlace{t.sensorX, t.sensorY}), t.dpi);
        ASSERT_TRUE(side.error.empty()) << side.error;
        EXPECT_EQ(side.place.sensorY, t.sensorY);
        const RoadResult r = road.Run(side.image, side.place);
        const Comparison c = Compare(t, r);
        EXPECT_LE(c.cornerError, 4.0) << c.Line();
        EXPECT_LE(c.angleError, 0.1) << c.Line();
    }
}

// The cut, the cleaned page and the binary page after the hatching eraser, byte for byte:
// the cropper's and the filters' kernels were rewritten for speed, and what the road hands
// on must stay as it was. A changed hash is a changed result.
uint64_t Fnv(const std::vector<uint8_t>& v) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : v) h = (h ^ b) * 1099511628211ull;
    return h;
}

// A road reserved for a kind of page (the libraries take and touch what such a page needs,
// by a white page of that kind) reads its pages as a road that was not.
TEST_F(PageRoadTest, AReservedRoadReadsItsPagesAsAnyRoad) {
    PageSpec spec = A5();
    spec.dpi = 260;
    const TestPage page = MakeTestPage(spec);
    Image scanned = Image::Make(page.truth.pageW, page.truth.pageH, 24, page.truth.dpi);
    scanned.px = page.rgb;
    const ScanPlace place{page.truth.sensorX, page.truth.sensorY};
    const uint64_t plain = Digest(road.Run(scanned, place));
    PageRoad reserved;
    std::string failure;
    ASSERT_TRUE(reserved.Load(testsupport::from_program_folder(OCR_TEST_DICTIONARIES), &failure)) << failure;
    reserved.Reserve(scanned, place);
    EXPECT_EQ(Digest(reserved.Run(scanned, place)), plain);
    EXPECT_EQ(Digest(reserved.Run(scanned, place)), plain);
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
    std::snprintf(found, sizeof found, "%016llx %016llx %016llx %016llx %016llx %016llx %016llx",
                  (unsigned long long)Fnv(colour.cut.px), (unsigned long long)Fnv(colour.cleaned.px),
                  (unsigned long long)Fnv(colour.reading.px), (unsigned long long)Fnv(colour.binary.px),
                  (unsigned long long)Fnv(mono.cut.px), (unsigned long long)Fnv(mono.reading.px),
                  (unsigned long long)Fnv(mono.binary.px));
    EXPECT_EQ(std::string(found), "b90ad049fe061bbd 4cf53cde18315028 955fd82ecbcba72a 73e9b8edb427ce9e "
                                  "d7ab29eb3fb4e0a3 3d1419c84e439a73 06c896fe4b783798");
}

// What the erasers report (rows changed, black pixels cleared) on the drawn page with its
// highlight, stamp and hatching, in colour and scanned at a slant: the counts come from the
// road's own passes over the pages, which were folded into fewer.
TEST_F(PageRoadTest, TheErasersCountsKeepTheirValues) {
    PageSpec slanted = A5();
    slanted.angle = 1.5;
    std::string found;
    for (const PageSpec& spec : {A5(), slanted}) {
        ScannedSide side;
        const RoadResult r = RunJpeg(MakeTestPage(spec), &side);
        ASSERT_TRUE(r.located);
        for (const char* name : {"highlight", "stamp", "hatching"}) {
            ASSERT_NE(r.stage(name), nullptr) << name;
            EXPECT_TRUE(r.stage(name)->ok) << name;
            found += std::string(name) + ": " + r.stage(name)->result + "; ";
        }
    }
    EXPECT_EQ(found,
              "highlight: 67 rows changed; stamp: 322 rows changed; hatching: 16 black pixels cleared; "
              "highlight: 70 rows changed; stamp: 322 rows changed; hatching: 0 black pixels cleared; ");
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

namespace {

// Pages the erasers refuse or leave as they were (tiny, a single row or column): the cleaned
// page, which the highlight eraser's pass makes from the cut, is then the cut byte for byte,
// and the binary page is made from it.
TEST_F(PageRoadTest, TheCleanedPageIsTheCutWhereTheErasersLeftIt) {
    for (const auto& size : {std::pair<int, int>{3, 2}, {17, 9}, {1, 40}, {41, 1}}) {
        SCOPED_TRACE(std::to_string(size.first) + " x " + std::to_string(size.second));
        Image page = Image::Make(size.first, size.second, 24, 300);
        for (size_t i = 0; i < page.px.size(); ++i) page.px[i] = uint8_t(i * 37 % 251);
        const RoadResult r = road.Run(page, {0, 0});
        ASSERT_FALSE(r.cut.empty());
        const Stage* highlight = r.stage("highlight");
        const Stage* stamp = r.stage("stamp");
        ASSERT_TRUE(highlight && stamp);
        // Refused (a page under the highlight eraser's minimum) or left as it was.
        for (const Stage* st : {highlight, stamp})
            EXPECT_TRUE(!st->ok || st->result == "0 rows changed") << st->name << ": " << st->result;
        EXPECT_FALSE(highlight->ok && size.first == 3);
        EXPECT_EQ(r.cleaned.width, r.cut.width);
        EXPECT_EQ(r.cleaned.height, r.cut.height);
        EXPECT_EQ(r.cleaned.stride, r.cut.stride);
        EXPECT_EQ(r.cleaned.px, r.cut.px);
        EXPECT_EQ(r.binary.width, r.cut.width);
        EXPECT_EQ(r.binary.height, r.cut.height);
    }
}

}  // namespace
