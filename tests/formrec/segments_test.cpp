// Segment steps on hand-made edge maps, and the whole extraction on rendered pages.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <filesystem>

#include "formrec_support.h"

namespace fs = std::filesystem;
using formtest::DrawnRule;
using formtest::FormCanvas;

namespace {

// Edge maps of W x H with set pixels of horizontal-edge (or vertical-edge) direction.
struct Maps {
    // W is also the row stride of bin and dir: pixel (x, y) sits at y * W + x.
    int W, H;
    std::vector<uint8_t> bin;
    // Radians per pixel: -pi/2 for a horizontal edge, just under pi for a vertical one. Unset
    // pixels keep 0.0, which is neither.
    std::vector<double> dir;
    std::vector<uint8_t> page;
    // The page is a canvas of the same size with nothing drawn on it, so colour sums depend on the
    // background alone; the runs test expects 255 of red per column.
    Maps(int w, int h) : W(w), H(h), bin(w * h, 0), dir(w * h, 0.0) {
        FormCanvas c(w, h);
        page = c.packed_dib24(300);
    }
    // Both ends are included, so x2 - x1 + 1 pixels are set. Nothing is clipped: the caller must
    // stay within W x H.
    void hedge(int x1, int x2, int y) {
        for (int x = x1; x <= x2; ++x) bin[y * W + x] = 255, dir[y * W + x] = -kHalfPi;
    }
    void vedge(int x, int y1, int y2) {
        for (int y = y1; y <= y2; ++y) bin[y * W + x] = 255, dir[y * W + x] = kPi - 0.01;
    }
    // Points into page, so it holds only while this Maps lives and page is not resized.
    const BITMAPINFOHEADER* dib() const { return reinterpret_cast<const BITMAPINFOHEADER*>(page.data()); }
};

// Coordinates are narrowed to int16_t, so they must stay below 32768.
ComponentBox box(int l, int t, int r, int b) { return ComponentBox{1, (int16_t)l, (int16_t)t, (int16_t)r, (int16_t)b, 0, 0}; }

TEST(Segments, RunsNeedSeventeenColumnsOrFourRows) {
    // The two lengths straddle the limit: columns 20 to 36 give a line, columns 20 to 35 give
    // none.
    for (int len : {17, 16}) {
        Maps m(120, 40);
        m.hedge(20, 20 + len - 1, 20);
        // The box spans rows 19 to 21 around the run's row 20, while its left and right of 1 and 2
        // are not the run's pixel columns.
        const ComponentBox c = box(1, 19, 2, 21);
        Lines h;
        fp_runs_h(&c, 1, 32, 16, m.W, m.H, m.bin.data(), m.dir.data(), m.dib(), 9446, h);
        ASSERT_EQ(len == 17 ? 1u : 0u, h.size()) << len;
        // The 16-column case leaves the list empty, so h[0] may be read only behind this check.
        if (!h.empty()) {
            EXPECT_EQ(20, h[0].x1);
            EXPECT_EQ(20 + len - 1, h[0].x2);
            EXPECT_EQ(20, h[0].y1);
            EXPECT_EQ(len, h[0].length);
            EXPECT_EQ(255.0 * len, h[0].red);  // sums until the extension divides them
        }
    }
    // The same limit for vertical runs: rows 20 to 23 are enough, rows 20 to 22 are not.
    for (int len : {4, 3}) {
        Maps m(60, 60);
        m.vedge(30, 20, 20 + len - 1);
        const ComponentBox c = box(29, 1, 31, 1);
        Lines v;
        fp_runs_v(&c, 1, m.W, m.H, m.bin.data(), m.dir.data(), m.dib(), 9446, v);
        EXPECT_EQ(len == 4 ? 1u : 0u, v.size()) << len;
    }
}

TEST(Segments, ExtensionBridgesThreeMissesAndShortLinesGo) {
    Maps m(200, 60);
    m.hedge(50, 80, 30);
    m.hedge(84, 90, 30);  // after a gap of three columns
    m.hedge(95, 99, 30);  // after a gap of four
    // The starting line covers columns 60 to 70 of the first stretch, so the extension has to work
    // outwards in both directions.
    Lines h{make_line(60, 30, 70, 30, 11)}, v;
    fp_extend(h, v, m.W, m.H, m.bin.data(), m.dir.data(), m.dib());
    EXPECT_EQ(50, h[0].x1);
    // Columns 81 to 83 are missing and get bridged to 84; columns 91 to 94 are one miss too many,
    // so the line ends at 90 and never reaches 95.
    EXPECT_EQ(90, h[0].x2);
    EXPECT_EQ(41, h[0].length);
    // The 27 columns are 50 to 59, 71 to 80 and 84 to 90. The starting line's 11 columns and the 3
    // bridged ones add nothing to the sum but count in the extent: 27 + 11 + 3 = 41, giving a mean
    // of about 167.9.
    EXPECT_DOUBLE_EQ(27 * 255.0 / 41, h[0].red);  // 27 passing columns summed, divided by the extent

    // One loop tests two limits: a horizontal line needs 34 columns, and the vertical one, made 13
    // shorter, needs 21 rows.
    for (int len : {34, 33}) {
        Lines hs{make_line(0, 5, len - 1, 5, len)}, vs{make_line(5, 0, 5, len - 14, len - 13)};
        fp_drop_short(hs, vs);
        EXPECT_EQ(len == 34 ? 1u : 0u, hs.size()) << len;
        EXPECT_EQ(len == 34 ? 1u : 0u, vs.size()) << len;  // 21 rows stay, 20 go
    }
}

TEST(Segments, EndsSnapWithinFourPixels) {
    for (int gap : {4, 5}) {
        // The vertical line at column 100 crosses row 50, so the horizontal line's left end at 104
        // is pulled onto it, while one at 105 stays. The length of 0 is a filler that no assertion
        // reads.
        Lines h{make_line(100 + gap, 50, 300, 50, 0)}, v{make_line(100, 10, 100, 200, 0)};
        fp_snap(h, v, 400, 400);
        EXPECT_EQ(gap == 4 ? 100 : 100 + gap, h[0].x1) << gap;
        // The same rule with the directions swapped: a vertical line starting at row 54 is pulled
        // up to the horizontal line at row 50, and one starting at row 55 stays.
        Lines h2{make_line(90, 50, 300, 50, 0)}, v2{make_line(150, 50 + gap, 150, 200, 0)};
        fp_snap(h2, v2, 400, 400);
        EXPECT_EQ(gap == 4 ? 50 : 50 + gap, v2[0].y1) << gap;
    }
}

TEST(Segments, OverlappingLinesMergeKeepingTheFirstColours) {
    // The first two share columns 40 to 50 and become one line from 10 to 90; the third starts 110
    // columns further on and must survive by itself.
    Lines h{make_line(10, 5, 50, 5, 41), make_line(40, 5, 90, 5, 51), make_line(200, 5, 260, 5, 61)};
    h[0].red = 7;
    h[1].red = 99;
    fp_merge(h, true);
    ASSERT_EQ(2u, h.size());
    EXPECT_EQ(10, h[0].x1);
    EXPECT_EQ(90, h[0].x2);
    EXPECT_EQ(81, h[0].length);
    // Neither 99 nor an average of the two: the absorbed line's colour is dropped.
    EXPECT_EQ(7, h[0].red);
}

TEST(Segments, CrossingLinesDivideWithinNineRows) {
    for (int gap : {9, 10}) {
        // The vertical line stops short of the horizontal one at row 100. Ending at row 91 it
        // still cuts it at column 150; ending at row 90 it leaves it whole.
        Lines h{make_line(0, 100, 300, 100, 301)}, v{make_line(150, 100 - gap - 80, 150, 100 - gap, 81)};
        Lines dh, dv;
        fp_divide(h, v, dh, dv);
        ASSERT_EQ(gap == 9 ? 2u : 1u, dh.size()) << gap;
        EXPECT_EQ(gap == 9 ? 150 : 300, dh[0].x2);
        EXPECT_EQ(dh[0].x2 - dh[0].x1, dh[0].length);
    }
}

TEST(Segments, FrameLinesOnAnEmptyPageStayUncut) {
    Lines h, v, dh, dv;
    // With no detected lines, the 0x2000 bit alone supplies two horizontal and two vertical lines
    // along the page edges.
    fp_frame_and_sort(h, v, 80, 60, 0x2000);
    fp_divide(h, v, dh, dv);
    ASSERT_EQ(2u, h.size());
    ASSERT_EQ(2u, v.size());
    // The frame lines meet at the corners, and a meeting at an end must not create further pieces.
    ASSERT_EQ(2u, dh.size());
    ASSERT_EQ(2u, dv.size());
    EXPECT_EQ(80, h[0].length);
    EXPECT_EQ(5.0, h[1].green);
    EXPECT_EQ(79, dh[1].length);
    EXPECT_EQ(59, dh[1].y1);
    EXPECT_EQ(60, v[1].length);
    EXPECT_EQ(59, dv[0].length);
    // Divided pieces do not inherit colours: the frame's long lines carry 5.0, their pieces 0.
    EXPECT_EQ(0.0, dv[0].red);
}

// ---- the whole extraction on rendered pages -------------------------------------------------

int scale_of(int dpi) { return fp_scale_factor(static_cast<LONG>(dpi / 0.0254 + 0.5)); }

// A long line within one reduced pixel of the drawn rule.
// With `covers`, the line need only reach over the rule's ends (noise may extend it).
bool found(const RuledLine* lines, int n, const DrawnRule& r, int k, int tolerance, int endTolerance, bool covers) {
    for (int i = 0; i < n; ++i) {
        const RuledLine& l = lines[i];
        // Folds both directions into one test: pos lies across the line, a and b are its ends
        // along it.
        const double pos = r.horizontal ? l.y1 : l.x1, a = r.horizontal ? l.x1 : l.y1, b = r.horizontal ? l.x2 : l.y2;
        const double rulePos = r.pos / k, first = r.from / k, last = r.to / k;
        // Drawn coordinates are divided by k to match the reduced page. Thickness widens the
        // allowance: at k 3, a rule 4 pixels thick gets one reduced pixel more.
        if (fabs(pos - rulePos) > tolerance + (r.thickness - 1) / k) continue;
        if (covers ? (a <= first + endTolerance && b >= last - endTolerance)
                   : (fabs(a - first) <= endTolerance && fabs(b - last) <= endTolerance))
            return true;
    }
    return false;
}

void expect_grid(const FormCanvas& c, int dpi, const fptest::LineLists& L, bool exactCount, int endTolerance = 1,
                 bool covers = false) {
    const int tolerance = 1;
    const int k = scale_of(dpi);
    int hs = 0, vs = 0;
    // A rule that is not found does not stop the loop, so one run reports each missing rule. Two
    // rules may match the same line, so surplus lines show up only through the counts below.
    for (const DrawnRule& r : c.drawn()) {
        (r.horizontal ? hs : vs)++;
        EXPECT_TRUE(r.horizontal ? found(L.lh, L.nlh, r, k, tolerance, endTolerance, covers)
                         : found(L.lv, L.nlv, r, k, tolerance, endTolerance, covers))
            << (r.horizontal ? "horizontal" : "vertical") << " rule at " << r.pos << " from " << r.from << " to "
            << r.to << " (" << dpi << " dpi)";
    }
    if (exactCount) {
        // The 2 extra in each direction are the frame lines, so exactCount suits only extractions
        // run with the 0x2000 bit, which 9446 (0x24E6) contains.
        EXPECT_EQ(hs + 2, L.nlh) << dpi;
        EXPECT_EQ(vs + 2, L.nlv) << dpi;
    }
}

TEST(Extraction, SeededGridsAtEveryScale) {
    for (int dpi : {300, 200, 100}) {
        // Multiplying before dividing keeps the proportions: 1500 x 1100 at 300 dpi becomes 1000 x
        // 733 at 200 and 500 x 366 at 100.
        const int w = 1500 * dpi / 300, h = 1100 * dpi / 300;
        FormCanvas c(w, h);
        // Rules up to n pixels thick: thicker ones show both their edges at n 1 and 2.
        formtest::draw_layout(c, formtest::seeded_grid(55 + dpi, w, h, 6, 4, scale_of(dpi)));
        fptest::LineLists L;
        ASSERT_EQ(0, L.extract(c.packed_dib24(dpi), 9446)) << dpi;
        expect_grid(c, dpi, L, true);
        // Divided lines end at crossings: every inner end lies on a long line across.
        for (int i = 0; i < L.ndh; ++i) {
            // The right end must equal a vertical line's column exactly, with no tolerance, since
            // a piece takes its end from the line that cuts it or that it snapped to. The frame's
            // verticals count too.
            const RuledLine& p = L.dh[i];
            bool onCross = false;
            for (int j = 0; j < L.nlv; ++j) onCross |= L.lv[j].x1 == p.x2;
            EXPECT_TRUE(onCross) << "piece " << i << " ends at " << p.x2;
            EXPECT_EQ(fabs(p.x2 - p.x1), p.length);
            EXPECT_EQ(0.0, p.red);
        }
    }
}

TEST(Extraction, SameFormVariantsWithNoiseKeepTheirRules) {
    const int dpi = 300, w = 1500, h = 1100;
    // Both variants derive from this one layout; only the seed passed to same_form differs.
    const formtest::FormLayout form = formtest::seeded_grid(3, w, h, 6, 4);
    for (uint32_t seed : {1u, 2u}) {
        FormCanvas c(w, h);
        formtest::draw_layout(c, formtest::same_form(form, seed, 1, 1));
        // The clean page is extracted before noise is added to the same canvas, so both checks
        // compare against the same drawn rules.
        fptest::LineLists clean;
        ASSERT_EQ(0, clean.extract(c.packed_dib24(dpi), 9446));
        expect_grid(c, dpi, clean, false, 5);  // an added rule's ends may snap to a crossing line
        // Noise sets edge pixels everywhere, so lines may run on past their rules.
        c.noise(12, seed);
        c.specks(0, 0, w - 1, h - 1, 200, seed);
        fptest::LineLists noisy;
        ASSERT_EQ(0, noisy.extract(c.packed_dib24(dpi), 9446));
        // Covering mode accepts a line that overshoots its rule but still fails one that falls
        // more than 5 reduced pixels short.
        expect_grid(c, dpi, noisy, false, 5, true);
    }
}

TEST(Extraction, ColouredRuleKeepsItsMeans) {
    FormCanvas c(1500, 1100);
    c.grid(150, 110, {200, 200, 200, 200, 200, 200}, {220, 220, 220, 220}, 2);
    c.hrule(150, 1352, 700, 3, 0xC81E1E);  // (200, 30, 30)
    fptest::LineLists L;
    ASSERT_EQ(0, L.extract(c.packed_dib24(300), 9446));
    expect_grid(c, 300, L, false);
    bool coloured = false;
    for (int i = 0; i < L.nlh; ++i)
        if (fabs(L.lh[i].y1 - 700 / 3) <= 1) {
            // 700 / 3 is 233, so lines on rows 232 to 234 are examined. The flag makes the test
            // fail if no line lies there, when the colour checks would never run.
            coloured = true;
            EXPECT_NEAR(200, L.lh[i].red, 2);
            EXPECT_NEAR(30, L.lh[i].green, 2);
            EXPECT_NEAR(30, L.lh[i].blue, 2);
        }
    EXPECT_TRUE(coloured);
}

TEST(Extraction, OneRuleWithoutFrameLines) {
    FormCanvas c(900, 600);
    c.hrule(100, 800, 300, 2);
    fptest::LineLists L;
    // Clearing 0x2000 leaves out the frame lines, so the counts below are exactly what was drawn.
    ASSERT_EQ(0, L.extract(c.packed_dib24(300), 9446 & ~0x2000));
    ASSERT_EQ(1, L.nlh);
    ASSERT_EQ(1, L.ndh);
    EXPECT_EQ(0, L.nlv);
    EXPECT_EQ(L.lh[0].x1, L.dh[0].x1);
    EXPECT_EQ(L.lh[0].x2, L.dh[0].x2);
    EXPECT_EQ(L.lh[0].length - 1, L.dh[0].length);
    EXPECT_EQ(0.0, L.dh[0].red + L.dh[0].green + L.dh[0].blue);
    // The rule runs from 100 to 800 on the page, which is 33 to 266 after reduction by 3.
    EXPECT_NEAR(100 / 3, L.lh[0].x1, 1);
    EXPECT_NEAR(800 / 3, L.lh[0].x2, 1);
}

TEST(Extraction, BlankAndUnsupportedPagesGiveNoLists) {
    FormCanvas blank(600, 400);
    fptest::LineLists L;
    // The 0x2000 bit is set here too, yet a page without rules yields code 8 and no lists, not a
    // bare frame.
    EXPECT_EQ(8, L.extract(blank.packed_dib24(300), 9446));
    EXPECT_EQ(nullptr, L.lh);
    EXPECT_EQ(nullptr, L.dv);
    EXPECT_EQ(0, L.nlh + L.nlv + L.ndh + L.ndv);

    std::vector<uint8_t> topDown = blank.packed_dib24(300);
    // A negative height marks a top-down bitmap, which is refused with 54.
    reinterpret_cast<BITMAPINFOHEADER*>(topDown.data())->biHeight *= -1;
    EXPECT_EQ(54, L.extract(topDown, 9446));
    std::vector<uint8_t> grey = topDown;
    // The copy came from the top-down page, so its height is flipped back to positive; the bit
    // depth is then the one thing left to cause the refusal.
    reinterpret_cast<BITMAPINFOHEADER*>(grey.data())->biHeight *= -1;
    reinterpret_cast<BITMAPINFOHEADER*>(grey.data())->biBitCount = 8;
    EXPECT_EQ(54, L.extract(grey, 9446));
    EXPECT_EQ(nullptr, L.lh);

    FormCanvas tiny(1, 1);
    EXPECT_EQ(8, L.extract(tiny.packed_dib24(300), 9446 | 0x1000));
}

TEST(Extraction, ImageLogHoldsEveryStage) {
    testsupport::TempRoot root;
    fptest::LogSetup log(root, 0x20000080);
    const LogContext ctx{0, 0x0500, 1};
    const std::string base = fp_log_folder();
    // The folder is set with the same context that the extraction receives below, and before it
    // runs.
    SetImageLogFolder(base.c_str(), (base + "img_05\\").c_str(), 0, 0, &ctx);
    FormCanvas c(600, 450);
    c.grid(60, 45, {160, 160, 160}, {120, 120, 120}, 2);
    fptest::LineLists L;
    ASSERT_EQ(0, L.extract(c.packed_dib24(300), 9446, &ctx));
    const char* files[] = {"01a_reduce_image.ppm", "02a_pow2.pgm", "03a_dir2.pgm", "04a_histram_pow2.csv",
                           "05a_otsu_binary.pgm", "06a_after_closing_binary.pgm", "07a_masked_dir.ppm",
                           "08a_histo_horiz.ppm", "09a_reduce_image_h.pgm", "10a_reduce_image_h2.pgm",
                           "11a_reduce_image_v0.pgm", "12a_histo_vert.ppm", "13a_reduce_image_v.pgm",
                           "14a_segments.ppm", "15a_segments2.ppm", "16a_delete_small_segments.ppm",
                           "17a_adjast_edge_segments.ppm", "18a_divided_segments.ppm",
                           "19a_detected_line_list.csv", "20a_ruled_line2.ppm"};
    const std::string folder = log.page_folder(0x0500);
    for (const char* f : files) {
        // A stage that wrote nothing gives an empty string here; the .ppm files are checked for
        // their header as well.
        const std::string bytes = testsupport::read_file(folder + "/" + f);
        EXPECT_FALSE(bytes.empty()) << f;
        const std::string name = f;
        if (name.size() > 4 && name.substr(name.size() - 4) == ".ppm") {
            // The reduced page is 200 x 150, already a multiple of 4 pixels wide.
            EXPECT_EQ(0u, bytes.find("P3\n200 150 255\n")) << f;
        }
    }
    EXPECT_FALSE(fs::exists(folder + "/00s_reduce_image0.ppm"));
    const std::string csv = testsupport::read_file(folder + "/19a_detected_line_list.csv");
    // Position 0 means the file opens with this header, whose counts must agree with the lists
    // returned to the caller.
    EXPECT_EQ(0u, csv.find("[NewFile]\nline_num, " + std::to_string(L.nlh) + "," + std::to_string(L.nlv) + "," +
                           std::to_string(L.ndh) + "," + std::to_string(L.ndv) + "\n"));
    // The top frame line: columns 0 to 199 of row 0, length 200, with the frame's colour of 5.
    EXPECT_NE(std::string::npos, csv.find("\nlongline_h,0,299, 0,0,199,0, 200, 0, 5.000000,5.000000,5.000000\n"));
    TermLog();
}

}  // namespace
