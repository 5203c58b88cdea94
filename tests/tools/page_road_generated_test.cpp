// Generated pages of several kinds (drawn with the font packages, turned and resampled as a
// scan) and the road on small ones: the generator's truth against its own drawing, and what
// the real road, with every library loaded by name, finds on them against that truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "page_gen.h"
#include "page_road.h"
#include "page_score.h"
#include "support/test_root.h"

namespace {

using namespace pageroad;
using pagegen::Kind;
using pagegen::MakePage;
using pagegen::Page;
using pagegen::PageOptions;

int GreyAt(const std::vector<uint8_t>& rgb, int width, int x, int y) {
    const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
    return (p[0] + p[1] + p[2]) / 3;
}

bool In(const Box& b, int x, int y) { return x >= b.x1 && x <= b.x2 && y >= b.y1 && y <= b.y2; }

TEST(PageGenerator, ThePageIsMadeFromItsSeedAlone) {
    const PageOptions o{Kind::DeliveryNote, 150, 0, 1.2, 0.5, 42, ""};
    const Page a = MakePage(o), b = MakePage(o);
    ASSERT_TRUE(a.error.empty()) << a.error;
    EXPECT_EQ(a.rgb, b.rgb);
    EXPECT_EQ(a.ink, b.ink);
    EXPECT_EQ(pageroad::TruthJson(a.truth), pageroad::TruthJson(b.truth));
    PageOptions other = o;
    other.seed = 43;
    EXPECT_NE(MakePage(other).rgb, a.rgb);
}

// For each kind: the ink mask holds exactly the printed text and rules (the grey marks —
// pattern, dot screen, fills, pens, stamp, dust — are not ink), every truth line has ink on
// it, the cells' lines lie in their cells, and the corners sit between paper and backing.
TEST(PageGenerator, TheTruthDescribesTheDrawing) {
    const struct {
        Kind kind;
        int dpi, ydpi;
        double scale;
    } cases[] = {
        {Kind::Invoice, 150, 0, 0.5},     {Kind::ApplicationForm, 150, 0, 0.5}, {Kind::Report, 150, 0, 0.6},
        {Kind::DeliveryNote, 200, 100, 0.6}, {Kind::SecurityForm, 150, 0, 0.5}, {Kind::Receipt, 150, 0, 0.7},
        {Kind::BusinessCard, 300, 0, 1.0}, {Kind::Blank, 150, 0, 0.5},          {Kind::Timetable, 150, 0, 0.5},
    };
    for (const auto& c : cases) {
        const Page p = MakePage({c.kind, c.dpi, c.ydpi, -1.3, c.scale, 5, ""});
        SCOPED_TRACE(p.name);
        ASSERT_TRUE(p.error.empty()) << p.error;
        const PageTruth& t = p.truth;
        ASSERT_EQ(p.ink.size(), size_t(t.docW) * t.docH);
        ASSERT_EQ(p.rgb.size(), size_t(t.pageW) * t.pageH * 3);
        EXPECT_EQ(t.ydpi, c.ydpi);
        // Ink only where text or a rule was drawn (the card's accent bar is print too).
        std::vector<Box> printed;
        for (const PageTruth::Line& l : t.lines) printed.push_back(l.box);
        for (const TruthCell& cell : t.cells)
            for (const TruthLine& l : cell.lines) printed.push_back(l.box);
        const int accent = c.kind == Kind::BusinessCard ? int(std::lround(7 * c.dpi / 25.4)) : 0;
        size_t stray = 0, ink = 0;
        for (int y = 0; y < t.docH; ++y)
            for (int x = 0; x < t.docW; ++x) {
                if (!p.ink[size_t(y) * t.docW + x]) continue;
                ++ink;
                bool known = x < accent;
                for (const Box& b : printed) known = known || In(b, x, y);
                for (int r : t.rows) known = known || (std::abs(y - r) <= t.thickness && x >= t.table.x1 && x <= t.table.x2);
                for (int k : t.columns) known = known || (std::abs(x - k) <= t.thickness && y >= t.table.y1 && y <= t.table.y2);
                stray += !known;
            }
        EXPECT_EQ(stray, 0u);
        EXPECT_EQ(ink == 0, c.kind == Kind::Blank);
        // Each box is the ink's own: ink on its top and bottom rows.
        for (const Box& b : printed) {
            int top = 0, bottom = 0;
            for (int x = b.x1; x <= b.x2; ++x) top += p.ink[size_t(b.y1) * t.docW + x], bottom += p.ink[size_t(b.y2) * t.docW + x];
            EXPECT_GT(top, 0);
            EXPECT_GT(bottom, 0);
        }
        for (const TruthCell& cell : t.cells)
            for (const TruthLine& l : cell.lines) {
                EXPECT_TRUE(In(cell.inside, l.box.x1, l.box.y1) && In(cell.inside, l.box.x2, l.box.y2)) << l.text;
            }
        // Paper just inside each corner, backing just outside.
        const int cx = t.pageW / 2, cy = t.pageH / 2;
        for (const Point& k : t.corners) {
            const int sx = k.x < cx ? 1 : -1, sy = k.y < cy ? 1 : -1, dx = std::max(3, c.dpi / 50), dy = std::max(3, (c.ydpi ? c.ydpi : c.dpi) / 50);
            EXPECT_GT(GreyAt(p.rgb, t.pageW, k.x + sx * dx + (c.kind == Kind::BusinessCard && sx > 0 ? accent : 0), k.y + sy * dy), 150)
                << k.x << "," << k.y;
            EXPECT_LT(GreyAt(p.rgb, t.pageW, k.x - sx * dx, k.y - sy * dy), 60) << k.x << "," << k.y;
        }
    }
}

TEST(PageGenerator, UnequalResolutionsKeepTheSheetsShape) {
    const Page square = MakePage({Kind::Invoice, 200, 0, 2.0, 0.5, 3, ""});
    const Page flat = MakePage({Kind::Invoice, 200, 100, 2.0, 0.5, 3, ""});
    ASSERT_TRUE(flat.error.empty()) << flat.error;
    EXPECT_EQ(flat.truth.docW, square.truth.docW);
    EXPECT_NEAR(flat.truth.docH * 2, square.truth.docH, 1);
    // The turn is the sheet's own: a corner's row moves half as far at half the resolution.
    EXPECT_NEAR(flat.truth.corners[3].y - flat.truth.corners[0].y,
                (square.truth.corners[3].y - square.truth.corners[0].y) / 2.0, 1.5);
    EXPECT_EQ(flat.truth.corners[3].x - flat.truth.corners[0].x, square.truth.corners[3].x - square.truth.corners[0].x);
    EXPECT_EQ(flat.truth.rows.size(), square.truth.rows.size());
}

TEST(PageGenerator, OptionsOutOfRangeAreRefused) {
    for (const PageOptions& o : {PageOptions{Kind::Invoice, 0, 0, 1, 1, 1, ""}, PageOptions{Kind::Invoice, 300, 30, 1, 1, 1, ""},
                                 PageOptions{Kind::Invoice, 300, 0, 45, 1, 1, ""}, PageOptions{Kind::Invoice, 300, 0, 1, 40, 1, ""},
                                 PageOptions{Kind::Invoice, 300, 0, 1, -1, 1, ""}, PageOptions{Kind(99), 300, 0, 1, 1, 1, ""}}) {
        const Page p = MakePage(o);
        EXPECT_FALSE(p.error.empty());
        EXPECT_TRUE(p.rgb.empty() && p.ink.empty());
    }
}

// The counting of cell lines takes a found line inside the cell that overlaps the truth's,
// and not a line that is the whole cell with its rules.
TEST(PageScore, CellLinesAreFoundByLinesInsideTheirCells) {
    PageTruth t;
    t.dpi = 300;
    TruthCell cell;
    cell.inside = {100, 100, 400, 160};
    cell.lines = {{{110, 110, 300, 130}, "first"}, {{110, 135, 250, 155}, "second"}};
    t.cells.push_back(cell);
    const struct {
        std::vector<Box> found;
        int expected;
    } cases[] = {
        {{}, 0},
        {{{112, 111, 298, 129}}, 1},                        // the first line
        {{{112, 111, 298, 129}, {108, 134, 252, 156}}, 2},  // both
        {{{96, 96, 404, 164}}, 0},                          // the whole cell, rules and all
        {{{112, 111, 180, 129}}, 0},                        // a third of the line
        {{{110, 110, 300, 130}}, 1},
    };
    for (const auto& c : cases) {
        const pagegen::CellLines n = pagegen::CountCellLines(t, c.found, {});
        EXPECT_EQ(n.lines, 2);
        EXPECT_EQ(n.found, c.expected);
    }
    // Moved with the cut.
    EXPECT_EQ(pagegen::CountCellLines(t, {{102, 101, 288, 119}}, {10, 10}).found, 1);
}

TEST(PageScore, InkIsScoredOnTheAlignedCut) {
    const Page p = MakePage({Kind::Receipt, 150, 0, 0.0, 0.5, 4, ""});
    ASSERT_TRUE(p.error.empty()) << p.error;
    const int W = p.truth.docW, H = p.truth.docH;
    // The sheet's own ink as the binary page of a cut two pixels to the right and one down.
    Image cut = Image::Make(W, H, 24, 150);
    std::vector<uint8_t> black(size_t(W) * H, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int sx = std::min(W - 1, x + 2), sy = std::min(H - 1, y + 1);
            std::copy_n(&p.sheet[(size_t(sy) * W + sx) * 3], 3, cut.row(y) + 3 * x);
            black[size_t(y) * W + x] = p.ink[size_t(sy) * W + sx];
        }
    const pagegen::InkScore unaligned = pagegen::ScoreInk(p, black, W, H, pagegen::Alignment{64, 0, 0, {}, {}});
    EXPECT_LT(unaligned.F(), 0.8);
    const pagegen::InkScore aligned = pagegen::ScoreInk(p, black, W, H, pagegen::Align(p, cut, {}));
    EXPECT_GT(aligned.F(), 0.99);
    // A white page finds no ink; a black one all of it, with the paper as false black.
    const pagegen::InkScore white = pagegen::ScoreInk(p, std::vector<uint8_t>(black.size(), 0), W, H, {});
    EXPECT_EQ(white.tp + white.fp, 0u);
    EXPECT_EQ(white.F(), 0.0);
    const pagegen::InkScore all = pagegen::ScoreInk(p, std::vector<uint8_t>(black.size(), 1), W, H, {});
    EXPECT_EQ(all.fn, 0u);
    EXPECT_EQ(all.tp + all.fp, black.size());
}

class GeneratedRoadTest : public testsupport::RootedTest {
protected:
    void SetUp() override {
        RootedTest::SetUp();
        std::string failure;
        ASSERT_TRUE(road.Load(testsupport::from_program_folder(OCR_TEST_DICTIONARIES), &failure)) << failure;
    }
    PageRoad road;
};

// What the road finds today on the small generated pages, as floors: corners and skew within
// the given errors, at least so many rules, cells, text lines (in their areas) and text lines
// read in the cells. The binary page's ink is reported and only loosely held. The small
// application form's dotted rules (dots of 2 pixels) bound all of its cells.
TEST_F(GeneratedRoadTest, TheRoadHoldsItsFiguresOnGeneratedPages) {
    const struct {
        const char* name;
        double corner, angle;
        int rules, cells, lines, cellLines;
        double inkF;
    } floors[] = {
        {"small invoice", 3, 0.15, 12, 25, 13, 25, 0.6},
        {"small application form", 4, 0.15, 11, 19, 6, 16, 0.6},
        {"small timetable", 5, 0.15, 16, 49, 1, 85, 0.6},
        {"receipt", 4, 0.15, 0, 0, 65, 0, 0.6},
        {"business card", 5, 0.15, 0, 0, 5, 0, 0.2},  // the accent bar is ink a local threshold hollows
    };
    const std::vector<PageOptions> pages = pagegen::TestPages();
    ASSERT_EQ(pages.size(), std::size(floors));
    for (size_t i = 0; i < pages.size(); ++i) {
        const auto& f = floors[i];
        const Page p = MakePage(pages[i]);
        ASSERT_EQ(p.name, f.name);
        ASSERT_TRUE(p.error.empty()) << p.error;
        const RoadResult r = road.Run(p.Scanned(), {p.truth.sensorX, p.truth.sensorY});
        const Comparison c = Compare(p.truth, r);
        const pagegen::CellLines cells = pagegen::CountCellLines(p.truth, r);
        const std::vector<uint8_t> black = pagegen::Unpack(r.binary);
        const pagegen::InkScore ink = pagegen::ScoreInk(p, black, r.binary.width, r.binary.height,
                                                         pagegen::Align(p, r.cut, pagegen::OffsetOf(p.truth, r)));
        char line[160];
        std::snprintf(line, sizeof line, "cell text lines %d/%d, ink F %.3f", cells.found, cells.lines, ink.F());
        std::printf("%s: %s; %s\n", f.name, c.Line().c_str(), line);
        RecordProperty(std::string(f.name), line);
        SCOPED_TRACE(std::string(f.name) + ": " + c.Line() + "; " + line);
        EXPECT_TRUE(r.located);
        EXPECT_LE(c.cornerError, f.corner);
        EXPECT_LE(c.angleError, f.angle);
        EXPECT_GE(c.rulesFound, f.rules);
        EXPECT_GE(c.cellsFound, f.cells);
        EXPECT_GE(c.linesFound, f.lines);
        EXPECT_GE(c.linesInArea, f.lines);
        EXPECT_GE(c.cellLinesFound, f.cellLines);
        EXPECT_GE(cells.found, f.cellLines);
        EXPECT_GE(ink.F(), f.inkF);
        // What is read in the cells is their print, not the slivers that the ragged edges of
        // the rules around them leave: a line of three pixels' height or less.
        for (const FoundCell& cell : r.cells)
            for (const FoundLine& l : cell.lines)
                EXPECT_GT(l.box.y2 - l.box.y1, 2) << "'" << l.text << "' at (" << l.box.x1 << ", " << l.box.y1
                                                  << ") in the cell at (" << cell.box.x1 << ", " << cell.box.y1 << ")";
    }
}

// The binary page handed out is the stages' page with strokes nearer their printed width: it
// holds no pixel the stages' page lacks (what the hatching eraser took from that page is gone
// from it too), scores higher against the drawn ink, and loses little of the ink.
TEST_F(GeneratedRoadTest, TheBinaryPageHandedOutIsThinnerThanTheStagesPage) {
    for (const PageOptions& o : pagegen::TestPages()) {
        if (o.kind != pagegen::Kind::Invoice && o.kind != pagegen::Kind::Timetable) continue;
        const Page p = MakePage(o);
        ASSERT_TRUE(p.error.empty()) << p.error;
        SCOPED_TRACE(p.name);
        const RoadResult r = road.Run(p.Scanned(), {p.truth.sensorX, p.truth.sensorY});
        ASSERT_FALSE(r.binary.empty());
        ASSERT_EQ(r.reading.px.size(), r.binary.px.size());
        ASSERT_EQ(r.reading.stride, r.binary.stride);
        size_t outside = 0;
        for (size_t i = 0; i < r.binary.px.size(); ++i) outside += size_t(__builtin_popcount(r.binary.px[i] & ~r.reading.px[i]));
        EXPECT_EQ(outside, 0u);
        const pagegen::Alignment where = pagegen::Align(p, r.cut, pagegen::OffsetOf(p.truth, r));
        const pagegen::InkScore handed = pagegen::ScoreInk(p, pagegen::Unpack(r.binary), r.binary.width, r.binary.height, where);
        const pagegen::InkScore read = pagegen::ScoreInk(p, pagegen::Unpack(r.reading), r.reading.width, r.reading.height, where);
        EXPECT_GT(handed.F(), read.F());
        EXPECT_GT(handed.Precision(), read.Precision());
        EXPECT_GT(handed.Recall(), 0.85 * read.Recall());
    }
}

}  // namespace
