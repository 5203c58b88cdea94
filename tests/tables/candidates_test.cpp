// Character erasure and the ruled-line candidate stage of the second engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "O9iptablecore.h"
#include "candidate_fixture.h"
#include "memcorewrapper.h"
#include "ocr_pthread.h"
#include "test_root.h"
#include "win32/paths.h"

namespace {

using candtest::Map;
using candtest::Page;
using formtest::BitImage;
using formtest::FormCanvas;

// Averages the three colour bytes of one pixel with integer division. Rows are info.stride24 bytes
// apart, and x and y are not range checked, so a probe must lie inside the page.
int grey_at(const std::vector<uint8_t>& bgr, const HRIMAGEINFO& info, int x, int y) {
    const uint8_t* p = bgr.data() + y * info.stride24 + 3 * x;
    return (p[0] + p[1] + p[2]) / 3;
}

// Runs EraseChar once, in the constructor. The page's colours are copied first, so the painting
// goes into colour and p.im.rgb keeps the drawn page. rc has to be checked before class_at is
// used.
struct Erased {
    std::vector<uint8_t> colour, flags;
    Map chars, page;
    int rc;
    explicit Erased(Page& p)
        : colour(p.im.rgb), flags(static_cast<size_t>(p.info.stride8) * p.info.height), chars(1, 1), page(1, 1) {
        rc = EraseChar(&p.info, colour.data(), chars.get(), page.get(), flags.data(), &p.kp);
    }
    // Labels count from 1 and items from 0, hence l - 1. A label of 0 or below returns -1 before
    // the item array is touched. The row step is the width the map has after EraseChar, not the 1
    // it was made with.
    int class_at(int x, int y) {
        const int32_t l = chars->labels[y * chars->width + x];
        return l > 0 ? char_class(chars->items[l - 1]) : -1;
    }
};

// The blob is centred on row 93 with a reach of 8, so it runs down to row 101 and covers both rows
// of the rule, 100 and 101. The probes at rows 88 and 90 lie in the blob above the rule and must
// turn to paper.
TEST(EraseChar, ABlobOnARuleTakesItsRingColourAndTheRuleStays) {
    FormCanvas c(300, 200);
    c.hrule(20, 280, 100, 2);
    c.blob(150, 93, 8, 8);
    Page p(c);
    ASSERT_EQ(0, p.built);
    Erased e(p);
    ASSERT_EQ(0, e.rc);
    EXPECT_EQ(CHAR_CLASS_CHARACTER, e.class_at(150, 90));
    EXPECT_GT(grey_at(e.colour, p.info, 150, 90), 230);
    EXPECT_GT(grey_at(e.colour, p.info, 146, 88), 230);
    // Columns 150 and 152 lie where blob and rule meet, 60 and 240 on the bare rule. All four must
    // stay black in both rows and carry the horizontal run flag, so erasing the blob may not cut
    // the rule.
    for (int x : {60, 150, 152, 240}) {
        EXPECT_EQ(0, grey_at(e.colour, p.info, x, 100)) << x;
        EXPECT_EQ(0, grey_at(e.colour, p.info, x, 101)) << x;
        EXPECT_TRUE(e.flags[100 * p.info.stride8 + x] & ERASE_HRUN) << x;
    }
}

// The fill must come from the blob's surroundings and not from the paper: 0xB0 is 176, so 168 to
// 184 passes while white fails. The second probe is off centre, so the shade has to reach more
// than the middle.
TEST(EraseChar, ABlobInAShadedCellGetsTheShade) {
    FormCanvas c(300, 200);
    c.fill(40, 40, 260, 160, 0xB0B0B0);
    c.blob(150, 100, 8, 8);
    Page p(c);
    ASSERT_EQ(0, p.built);
    Erased e(p);
    ASSERT_EQ(0, e.rc);
    ASSERT_EQ(CHAR_CLASS_CHARACTER, e.class_at(150, 100));
    EXPECT_NEAR(0xB0, grey_at(e.colour, p.info, 150, 100), 8);
    EXPECT_NEAR(0xB0, grey_at(e.colour, p.info, 145, 97), 8);
}

TEST(EraseChar, AComponentOfOnePointSixByPointSixInchIsNoCharacter) {
    FormCanvas c(500, 260);
    c.blob(250, 130, 160, 60);  // 1.6 x 0.6 inch at 200 dpi
    // The smaller paper blob leaves a ring about 2 pixels thick. Its box is what counts: 2 * 160 +
    // 1 = 321 pixels across, although few of its pixels are ink.
    c.blob(250, 130, 158, 58, formtest::kPaper);
    c.blob(60, 40, 8, 8);  // a character beside it
    Page p(c);
    ASSERT_EQ(0, p.built);
    Map m(1, 1);
    ASSERT_EQ(0, LabelImage(m.get(), 500, 260, p.info.region_bits, p.info.bytes_per_row1, 1, 1, 498, 258, nullptr, 0,
                            0, 1, 1));
    ClassifyComponents(&p.info, p.info.region_bits, m.get(), &p.kp);
    auto class_at = [&](int x, int y) { return char_class(m->items[m->labels[y * 500 + x] - 1]); };
    // Column 90 is 250 - 160, the leftmost point of the ring. The check that follows stops the
    // test if that pixel has no label, because the index would then be -1.
    const int ring = m->labels[130 * 500 + 90] - 1;
    ASSERT_GE(ring, 0);
    EXPECT_EQ(321, m->items[ring].x2 - m->items[ring].x1 + 1);
    EXPECT_EQ(CHAR_CLASS_OTHER, class_at(90, 130));
    EXPECT_EQ(CHAR_CLASS_CHARACTER, class_at(60, 40));
}

TEST(EraseChar, FillWeightsRunFromTheCornersToTheCentre) {
    // Entries 0 and 48 are opposite corners of a table of 7 by 7 weights, and 24 = 3 * 7 + 3 is
    // its centre.
    const int32_t* w = erase_fill_weights();
    EXPECT_EQ(191, w[0]);
    EXPECT_EQ(191, w[48]);
    EXPECT_EQ(213, w[24]);
}

// The erase-flag map of one 1-bit row pattern (the rest white), inside a 1-pixel frame.
std::vector<uint8_t> erase_row(const std::string& row) {
    // Pattern column i ends up in map column i + 1 because of the frame. The pattern is put on row
    // 3 of 7, with white rows above and below, and row 3 is the one returned.
    const int W = static_cast<int>(row.size()) + 2, H = 7;
    std::vector<std::string> art(H, std::string(W, '.'));
    art[3] = "." + row + ".";
    BitImage b = BitImage::art(art);
    HRIMAGEINFO info{};
    info.width = W, info.height = H, info.stride8 = (W + 3) / 4 * 4, info.bytes_per_row1 = b.rowBytes;
    HRIMAGEPARAM prm;
    hrimageinfo_init_param(&prm, 200, -0.1, 5, 10);
    KEISENPARAM kp;
    InitKeisenParam(&kp, &prm);
    std::vector<uint8_t> map(static_cast<size_t>(info.stride8) * H);
    Map page(1, 1);
    // The region leaves out the outermost pixel on every side, so the pattern's first and last
    // columns are still inside it.
    const HRRECT rg{1, 1, W - 2, H - 2};
    EXPECT_EQ(0, BuildEraseMap(&info, b.data.data(), &rg, map.data(), page.get(), &kp));
    return std::vector<uint8_t>(map.begin() + 3 * info.stride8, map.begin() + 3 * info.stride8 + W);
}

// The ink starts at column 21: one frame column and 20 of padding. In the rows with two gaps the
// parts are 21-30, 32-41 and 43-87. Columns 32 to 87 would make 56 if counted afresh from the
// second part, but column 60 must stay unflagged: what follows the second gap is measured alone,
// and 45 does not exceed 50.
TEST(EraseMap, LongRunsAndBridges) {
    const std::string ink51(51, '#'), ink50(50, '#'), ink45(45, '#'), ink10(10, '#');
    const std::string pad(20, '.');
    struct Case {
        std::string row;
        int probe;  // a column of the row (frame included)
        bool run;
    } cases[] = {
        {pad + ink51, 22, true},                        // 51 > runLenMin (50)
        {pad + ink50, 22, false},
        {pad + ink10 + "." + ink45, 22, true},           // one one-pixel gap bridged: 56
        {pad + ink10 + "." + ink10 + "." + ink45, 22, false},  // the second gap ends it
        {pad + ink10 + "." + ink10 + "." + ink45, 60, false},
    };
    for (const Case& k : cases) {
        const std::vector<uint8_t> r = erase_row(k.row);
        EXPECT_EQ(k.run, (r[k.probe] & ERASE_HRUN) != 0) << k.row << " at " << k.probe;
        // The ink and large bits serve only while the map is being built. The whole row is
        // checked, not just the probe, since a bit left anywhere would reach the users of the map.
        for (uint8_t v : r) EXPECT_EQ(0, v & (ERASE_INK | ERASE_LARGE));
    }
}

// The vertical runs are the horizontal runs of the transposed image: on pages of random bars
// and blobs (a large ring among them), for run limits down to a negative gap limit, the map
// of the transposed image is the map transposed with the run and near bits swapped, and no
// work bit is left.
TEST(EraseMap, VerticalRunsAreTheTransposedHorizontalOnes) {
    // Neither side is a multiple of 4, so the padded rows differ from the image's width: 84 bytes
    // for 83 columns, and 72 for the 71 columns of the transposed image. Mixing up width and
    // stride would show.
    const int W = 83, H = 71;
    uint32_t seed = 5;
    // A linear congruential generator with a fixed seed, so every run draws the same page. The
    // unsigned product wraps by definition, and the shift drops the low 8 bits, which repeat
    // quickly in such a generator.
    auto rnd = [&seed](int n) { return static_cast<int>(((seed = seed * 1664525u + 1013904223u) >> 8) % n); };
    BitImage b(W, H), t(H, W);
    for (int k = 0; k < 60; ++k) {
        const bool across = rnd(2) != 0;
        const int len = 1 + rnd(40), thick = 1 + rnd(3), x0 = rnd(W), y0 = rnd(H);
        for (int i = 0; i < len; ++i)
            for (int d = 0; d < thick; ++d) {
                const int x = across ? x0 + i : x0 + d, y = across ? y0 + d : y0 + i;
                // Pixels beyond the page are skipped before rnd(12) is called. About one pixel in
                // twelve is left out, which gives the bars the one-pixel breaks that the bridging
                // has to deal with.
                if (x < W && y < H && rnd(12)) b.set(x, y);
            }
    }
    // Draws a closed ring of 50 by 50 pixels: rows 8 and 57 over columns 10 to 59, and columns 10
    // and 59 over rows 8 to 57, because i - 2 runs over those rows.
    for (int i = 10; i < 60; ++i) b.set(i, 8), b.set(i, 57), b.set(10, i - 2), b.set(59, i - 2);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) t.set(y, x, b.at(x, y));
    auto build = [](const BitImage& im, const KEISENPARAM& kp) {
        HRIMAGEINFO info{};
        info.width = im.width, info.height = im.height, info.stride8 = (im.width + 3) / 4 * 4;
        info.bytes_per_row1 = im.rowBytes;
        std::vector<uint8_t> map(static_cast<size_t>(info.stride8) * im.height);
        Map page(1, 1);
        const HRRECT rg{1, 1, im.width - 2, im.height - 2};
        EXPECT_EQ(0, BuildEraseMap(&info, im.data.data(), &rg, map.data(), page.get(), &kp));
        return map;
    };
    // The result is put together from the four run and near bits alone. A work bit left in the
    // transposed map therefore shows up as a difference, while the direct map has its own check
    // for such bits.
    auto swapped = [](uint8_t v) {
        return static_cast<uint8_t>(((v & ERASE_HRUN) ? ERASE_VRUN : 0) | ((v & ERASE_VRUN) ? ERASE_HRUN : 0) |
                                    ((v & ERASE_HNEAR) ? ERASE_VNEAR : 0) | ((v & ERASE_VNEAR) ? ERASE_HNEAR : 0));
    };
    HRIMAGEPARAM prm;
    hrimageinfo_init_param(&prm, 200, -0.1, 5, 10);
    const int limits[][2] = {{6, 3}, {12, 6}, {3, 0}, {5, -1}, {20, 2}};
    for (const auto& l : limits) {
        KEISENPARAM kp;
        InitKeisenParam(&kp, &prm);
        kp.runLenMin = l[0], kp.runGapMax = l[1];
        const std::vector<uint8_t> m = build(b, kp), mt = build(t, kp);
        const int s = (W + 3) / 4 * 4, st = (H + 3) / 4 * 4;
        // Counts the vertical run pixels, since two maps without a single run would also agree.
        // Each pair of limits must produce at least one.
        int vertical = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                vertical += (m[y * s + x] & ERASE_VRUN) != 0;
                ASSERT_EQ(0, m[y * s + x] & (ERASE_INK | ERASE_LARGE)) << "work bits left at " << x << "," << y;
                ASSERT_EQ(swapped(m[y * s + x]), mt[x * st + y]) << l[0] << "/" << l[1] << " at " << x << "," << y;
            }
        EXPECT_GT(vertical, 0);
    }
}

// ---------------------------------------------------------------------------------------
// The candidate stage on drawn pages.

struct Stage {
    // Runs the whole candidate stage in the constructor. The area and the flag map are needed
    // during the call only and go at its end, while the two maps live as long as the object. The
    // check is an EXPECT because a fatal assertion cannot return from a constructor.
    Map h{1, 1}, v{1, 1};
    int rc = -1;
    Stage(Page& p, const LABELMAP* chars = nullptr) {
        KEISENAREA area{};
        EXPECT_EQ(0, InitKeisenArea(&area, &p.info));
        std::vector<uint8_t> flags(static_cast<size_t>(p.info.stride8) * p.info.height);
        rc = ExtractKeisenCandidate(&p.info, chars, h.get(), v.get(), nullptr, 0, nullptr, 0, &p.kp, &area,
                                    flags.data());
        FreeKeisenArea(&area);
    }
};

// Four rules each way, 2 pixels thick: vertical ones start at columns 100, 250, 400 and 550,
// horizontal ones at rows 100, 220, 340 and 460. The tests on this page rely on these numbers.
FormCanvas table_page() {
    FormCanvas c(720, 620);
    c.grid(100, 100, {150, 150, 150}, {120, 120, 120}, 2);
    return c;
}

// Turns a map into bytes: the count, the item records and the label of every pixel. Comparing two
// dumps is therefore stricter than comparing boxes, as the order of the items and the numbering of
// the labels must agree too. Null arrays add nothing.
std::vector<uint8_t> dump(const LABELMAP& m) {
    std::vector<uint8_t> out;
    auto put = [&](const void* p, size_t n) {
        out.insert(out.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    };
    put(&m.count, sizeof m.count);
    if (m.items) put(m.items, sizeof(LABELITEM) * m.count);
    if (m.labels) put(m.labels, sizeof(int32_t) * m.width * m.height);
    return out;
}

// Besides the boxes this fixes the order of the items: horizontal candidates from top to bottom,
// vertical ones from left to right. Edges may be off by 2 pixels.
TEST(Candidates, ADrawnTableGivesOneCandidatePerRule) {
    Page p(table_page());
    ASSERT_EQ(0, p.built);
    Stage s(p);
    ASSERT_EQ(0, s.rc);
    ASSERT_EQ(4, s.h->count);
    ASSERT_EQ(4, s.v->count);
    for (int i = 0; i < 4; ++i) {
        const LABELITEM& h = s.h->items[i];
        EXPECT_NEAR(100 + 120 * i, h.y1, 2) << i;
        EXPECT_NEAR(101 + 120 * i, h.y2, 2) << i;
        EXPECT_NEAR(100, h.x1, 2) << i;
        EXPECT_NEAR(551, h.x2, 2) << i;
        const LABELITEM& v = s.v->items[i];
        EXPECT_NEAR(100 + 150 * i, v.x1, 2) << i;
        EXPECT_NEAR(101 + 150 * i, v.x2, 2) << i;
        EXPECT_NEAR(100, v.y1, 2) << i;
        EXPECT_NEAR(461, v.y2, 2) << i;
    }
}

// Stands in for the thread creation call. A non-zero result means failure, and the start routine
// is never run.
int failing_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return 11; }

// Compares three ways of working: without threads, with 4, and with 4 while every thread creation
// fails. The result may not depend on which of them did the work.
TEST(Candidates, MapsAreTheSameWithAndWithoutThreads) {
    Page p(table_page());
    ASSERT_EQ(0, p.built);
    auto run = [&](int threads) {
        SetTableEnableThread(threads);
        Stage s(p);
        EXPECT_EQ(0, s.rc);
        std::vector<uint8_t> all = dump(s.h.m), v = dump(s.v.m);
        all.insert(all.end(), v.begin(), v.end());
        return all;
    };
    const std::vector<uint8_t> single = run(0);
    ASSERT_EQ(1, ocr_pthread_load(plat::unmap_path(testsupport::program_folder()).c_str()));
    EXPECT_TRUE(single == run(4));
    // The creation function is a shared pointer, so it has to be set back before the thread
    // library is unloaded. The thread count also returns to 0 at the end, because later tests use
    // the same setting.
    flat_thread_create = failing_create;
    EXPECT_TRUE(single == run(4));
    flat_thread_create = ocr_pthread_create;
    ocr_pthread_unload();
    SetTableEnableThread(0);
}

// A page with nothing that crosses the rule is a success without candidates: the result is 0 and
// both counts are 0, unlike the error codes of a failing stage.
TEST(Candidates, OneRuleGivesTwoEmptyMaps) {
    FormCanvas c(600, 300);
    c.hrule(50, 550, 150, 2);
    Page p(c);
    Stage s(p);
    EXPECT_EQ(0, s.rc);
    EXPECT_EQ(0, s.h->count);
    EXPECT_EQ(0, s.v->count);
}

TEST(Candidates, TheLabelLimitGives8AndFreesBothMaps) {
    Page p(table_page());
    // One label is far too few for a page with eight rules. The limit outlives the call, so it is
    // set back to 0 before the checks. The maps are freed again when s goes, so freeing an already
    // freed map must work.
    SetTableMaxLabel(1);
    Stage s(p);
    SetTableMaxLabel(0);
    EXPECT_EQ(8, s.rc);
    EXPECT_EQ(nullptr, s.h->labels);
    EXPECT_EQ(nullptr, s.v->labels);
}

// ---------------------------------------------------------------------------------------
// Plane filters.

std::string filtered(const std::string& pattern, int n, int g) {
    // The plane is 4 bytes longer than the pattern, and the region, whose bounds are inclusive,
    // ends at the pattern's last byte. The extra bytes stay 0 and outside the region.
    std::vector<uint8_t> plane(pattern.size() + 4, 0);
    for (size_t i = 0; i < pattern.size(); ++i) plane[i] = pattern[i] == '#' ? 255 : 0;
    const HRRECT rg{0, 0, static_cast<int>(pattern.size()) - 1, 0};
    FilterRuns(plane.data(), static_cast<int>(plane.size()), &rg, n, g, 1);
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) out += plane[i] ? '#' : '.';
    return out;
}

// With n = 21 the part before the first break must itself have 21 pixels; 20 vanish even with 30
// more behind a one-pixel gap. Once a run has qualified, the piece behind its bridged gap stays
// however short it is, as c10 does. A piece behind the second break is measured alone: 30 stay, 10
// go.
TEST(Filters, RunFilterBridgesOneBreak) {
    const std::string a21(21, '#'), a20(20, '#'), b30(30, '#'), c10(10, '#');
    struct Case {
        std::string in, out;
    } cases[] = {
        {a21 + "." + b30, a21 + "#" + b30},                       // kept whole, the gap filled
        {a20 + "." + b30, std::string(21, '.') + b30},            // short first part vanishes
        {a21 + "." + c10 + "." + b30, a21 + "#" + c10 + "." + b30},  // the second break ends the run
        {a21 + "." + c10 + "." + c10, a21 + "#" + c10 + "." + std::string(10, '.')},
        {a21 + ".." + b30, a21 + ".." + b30},                     // a two-pixel gap is not bridged
        // Short runs erased in place, what lies before them untouched.
        {a21 + ".###.##", a21 + "####..."},
        {"........###...." + b30, "..............." + b30},
    };
    for (const Case& k : cases) EXPECT_EQ(k.out, filtered(k.in, 21, 0)) << k.in;
    // The gap limit g counts from zero: 0 bridges one pixel, 1 bridges two. The same two-pixel gap
    // was left open above with g = 0.
    EXPECT_EQ(a21 + "##" + b30, filtered(a21 + ".." + b30, 21, 1));
}

TEST(Filters, RowsAreFilteredAsColumnsAre) {
    // Patterned lines: gaps, runs shorter and longer than the filter's length, neighbouring
    // runs of other values. The rows' filter (which clears stretches of short runs at once)
    // and the columns' one (byte by byte) on the same lines.
    std::mt19937 rng(77);
    const int W = 700, H = 24;
    for (int n : {2, 3, 16, 21, 33, 34, 61, 81, 97, 98, 130})
        for (int g : {0, 1, 2}) {
            // The second plane holds the same lines turned by 90 degrees, with H as its row step.
            // Direction 1 on the first and direction 2 on the second must then give the same
            // bytes.
            std::vector<uint8_t> rows(static_cast<size_t>(W) * H, 0), columns(rows.size(), 0);
            const uint8_t values[] = {255, 128, 1, 4, 8};
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W;) {
                    const unsigned kind = rng() % 8;
                    // Of eight kinds three are gaps of 1 to 4 pixels, four are runs of 1 to n - 1,
                    // too short by themselves, and one is a run of n to n + 39. For n = 2 the
                    // maximum keeps the divisor at 1.
                    int len = kind < 3 ? 1 + static_cast<int>(rng() % 4)            // a gap
                              : kind < 7 ? 1 + static_cast<int>(rng() % std::max(1, n - 1))  // short
                                         : n + static_cast<int>(rng() % 40);        // long
                    // Every third line uses the value 255 alone; the others draw from five values,
                    // so runs of different values may touch without a gap between them.
                    const uint8_t v = kind < 3 ? 0 : values[rng() % (y % 3 == 0 ? 1 : 5)];
                    for (; len > 0 && x < W; --len, ++x) rows[static_cast<size_t>(y) * W + x] = v;
                }
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) columns[static_cast<size_t>(x) * H + y] = rows[static_cast<size_t>(y) * W + x];
            const HRRECT alongRows{0, 0, W - 1, H - 1}, alongColumns{0, 0, H - 1, W - 1};
            FilterRuns(rows.data(), W, &alongRows, n, g, 1);
            FilterRuns(columns.data(), H, &alongColumns, n, g, 2);
            int differ = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    differ += rows[static_cast<size_t>(y) * W + x] != columns[static_cast<size_t>(x) * H + y];
            EXPECT_EQ(0, differ) << "n " << n << " g " << g;
        }
}

// The line covers rows 8 to 10 and the hole is in its middle row. The hole must get the class bit
// of its neighbours, not just any non-zero value, and rows 7 and 11 must stay empty, so closing
// may not thicken the line.
TEST(Filters, AOnePixelHoleAcrossAThreePixelLineIsClosed) {
    const int W = 60, H = 20, S = 60;
    std::vector<uint8_t> line(S * H, 0), scratch(S * H, 0);
    for (int y = 8; y <= 10; ++y)
        for (int x = 5; x <= 50; ++x) line[y * S + x] = CAND_CLASS4;
    line[9 * S + 30] = 0;
    const HRRECT sr{2, 2, W - 3, H - 3};
    CloseAcrossGaps(line.data(), scratch.data(), S, W, H, &sr, 1);
    EXPECT_EQ(CAND_CLASS4, line[9 * S + 30]);
    EXPECT_EQ(0, line[7 * S + 30]);
    EXPECT_EQ(0, line[11 * S + 30]);
}

TEST(Filters, DottedLinesFrom60AreErasedFromTheEdgePlane) {
    HRIMAGEPARAM prm;
    hrimageinfo_init_param(&prm, 200, -0.1, 5, 10);
    KEISENPARAM kp;
    InitKeisenParam(&kp, &prm);
    const int W = 300, H = 60;
    // The scores lie on both sides of the limit: at 59 the band keeps its 240, at 60 it becomes 0.
    // Row 10 is far from the band at rows 30 and 31 and must keep its value either way.
    for (int score : {59, 60}) {
        std::vector<uint8_t> edge(W * H, 240);
        WORKKEISEN dot{};
        dot.x1 = 20, dot.x2 = 260, dot.y1 = 30, dot.y2 = 31, dot.score = score;
        EraseDottedBands(edge.data(), W, W, H, &dot, 1, &kp, 1);
        EXPECT_EQ(score >= 60 ? 0 : 240, edge[30 * W + 100]) << score;
        EXPECT_EQ(240, edge[10 * W + 100]) << score;
    }
}

TEST(Filters, ASmallRegionBecomesClassFourAndTheSearchStartsAtHalfTheWindow) {
    FormCanvas c(200, 200);
    const HRREGION small{0, 60, 70, 120};  // under lenP5x4 (80) both ways, x1 = 0
    Page p(c, &small);
    ASSERT_EQ(0, p.built);
    // The search area grows by the window of 5 where there is room: 60 - 5 = 55 at the top. On the
    // left 0 - 5 would leave the page, so it begins at column 2, half the window rounded down.
    const HRRECT sr = cand_search_region(&p.info, &p.kp);
    EXPECT_EQ(2, sr.x1);  // window 5
    EXPECT_EQ(55, sr.y1);
    std::vector<uint8_t> block(cand_planes_size(200, 200));
    const size_t SH = static_cast<size_t>(p.info.stride8) * 200;
    CANDPLANES pl{};
    pl.width = pl.height = 200;
    pl.base = block.data();
    // All planes are cut from one block and must not overlap: three of SH bytes, then two more SH
    // for halfPlanes, then 800 bytes of profile (200 values of 4 bytes), then halfPlane. A change
    // to one size moves everything after it.
    pl.linePlane = block.data(), pl.edgePlane = block.data() + SH, pl.searchMask = block.data() + 2 * SH;
    pl.halfPlanes = block.data() + 3 * SH, pl.profile = reinterpret_cast<int32_t*>(block.data() + 5 * SH);
    pl.halfPlane = block.data() + 5 * SH + 800;
    // The mask goes in filled with 7, so the checks below have to hold without a cleared mask.
    memset(pl.searchMask, 7, SH);
    Map m(200, 200);
    ASSERT_EQ(0, ExtractCandidateDir(&p.info, nullptr, m.get(), nullptr, 0, &pl, &p.kp, 1));
    for (int y = sr.y1; y <= sr.y2; y += 7)
        for (int x = sr.x1; x <= sr.x2; x += 5) ASSERT_TRUE(pl.linePlane[y * p.info.stride8 + x] & CAND_CLASS4);
    // Column 1 is one short of sr.x1, so nothing may be written there although it belongs to the
    // page's region.
    EXPECT_EQ(0, pl.linePlane[60 * p.info.stride8 + 1]);
    // 74 x 73 pixels: shorter than 5 times its thickness, so the size filter drops it.
    EXPECT_EQ(0, m->count);
}

// ---------------------------------------------------------------------------------------
// Flat-line check on hand-made candidates over drawn lines.

struct Flat {
    // A drawn page and an empty map of the same size. add labels only the dark pixels of a box, so
    // the candidate follows the drawing, not its box. The map is altered by check, so every case
    // needs a fresh object.
    Page p;
    Map m;
    Flat(const FormCanvas& c) : p(c), m(c.width(), c.height()) {}
    int add(int flags, int x1, int y1, int x2, int y2) {
        return m.add(flags, x1, y1, x2, y2, [&](int x, int y) { return p.im.grey[y * p.info.stride8 + x] < 128; });
    }
    void check(int mask) {
        // chkFlatLabel returns 1 for success, unlike the stages that return 0. A failure here
        // leaves this helper only, and the calling test goes on.
        ASSERT_EQ(1, chkFlatLabel(&p.info, m.get(), 0, m->count, &p.kp, 1, mask));
    }
};

// The line is 12 pixels thick over its whole length, so there is no thin stretch to follow. A
// rejected candidate stays in the array with the label -2 instead of being taken out at once.
TEST(FlatCheck, ThickEverywhereIsRejected) {
    FormCanvas c(300, 120);
    c.hrule(40, 239, 50, 12);
    Flat f(c);
    ASSERT_EQ(0, f.p.built);
    const int i = f.add(1 | CAND_CLASS4, 40, 50, 239, 61);
    f.check(CAND_CLASS4);
    EXPECT_EQ(-2, f.m->items[i].label);
}

TEST(FlatCheck, ACleanTopAndARaggedBottomKeepTheTopTwoRows) {
    FormCanvas c(300, 120);
    c.hrule(40, 239, 50, 4);
    // Hangs blocks 12 columns wide under the line every 18 columns, leaving 6 clean columns
    // between them. The top edge at row 50 stays straight, so the box may shrink to rows 50 and 51
    // but the candidate must survive.
    for (int x = 40; x <= 239; x += 18) c.fill(x + 6, 54, x + 17, 63, 0x282828);
    Flat f(c);
    ASSERT_EQ(0, f.p.built);
    const int i = f.m.add(1 | CAND_CLASS4, 40, 50, 239, 53, [](int, int) { return true; });
    f.check(CAND_CLASS4);
    const LABELITEM& it = f.m->items[i];
    EXPECT_GT(it.label, 0);
    EXPECT_EQ(50, it.y1);
    EXPECT_EQ(51, it.y2);
}

// The clean share falls on either side of three quarters: 37 of 50 is 0.74 and the candidate goes,
// 37 of 49 is about 0.755 and it stays.
TEST(FlatCheck, HalfTheCellSpanNeedsThreeQuartersConsistent) {
    // 37 clean positions, then a part too thick to trace.
    for (int n : {50, 49}) {
        FormCanvas c(200, 120);
        c.hrule(40, 40 + 36, 50, 4);
        c.hrule(40 + 37, 40 + n - 1, 50, 12);
        Flat f(c);
        ASSERT_EQ(0, f.p.built);
        const int i = f.add(1 | CAND_CLASS4, 40, 50, 40 + n - 1, 61);
        f.check(CAND_CLASS4);
        if (n == 50)
            EXPECT_EQ(-2, f.m->items[i].label);
        else
            EXPECT_GT(f.m->items[i].label, 0);
    }
}

TEST(FlatCheck, AnEdgeCandidateWithShortSegmentsIsLeftAlone) {
    FormCanvas c(300, 120);
    // Two periods of 40 thin columns followed by 60 thick ones, so 80 of the 200 columns are thin.
    // With CAND_CLASS4 this is rejected; with CAND_CLASS8 the label and the box must come back as
    // they were.
    for (int x = 40; x < 240; x += 100) {
        c.hrule(x, x + 39, 50, 4);
        c.hrule(x + 40, x + 99, 50, 12);
    }
    for (int mask : {CAND_CLASS8, CAND_CLASS4}) {
        Flat f(c);
        ASSERT_EQ(0, f.p.built);
        const int i = f.add(1 | mask, 40, 50, 239, 61);
        f.check(mask);
        const LABELITEM& it = f.m->items[i];
        if (mask == CAND_CLASS8) {
            EXPECT_EQ(i + 1, it.label);
            EXPECT_EQ(40, it.x1);
            EXPECT_EQ(239, it.x2);
            EXPECT_EQ(61, it.y2);
        } else {
            EXPECT_EQ(-2, it.label);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Splits, merges and table rows.

TEST(Splits, ValleysBetweenParallelRules) {
    struct Case {
        int thick, gap, len2;
        bool split;
    } cases[] = {
        {4, 0, 200, false},   // 4 pixels thick: never split
        {3, 3, 100, true},    // unlike parts 3 pixels apart
        {3, 3, 200, false},   // mostly black, narrow gap, parts alike
    };
    for (const Case& k : cases) {
        FormCanvas c(300, 120);
        c.hrule(40, 239, 50, k.thick);
        // The second rule starts at 50 + 3 + 3 = 56 and covers rows 56 to 58. With gap 0 there is
        // no second rule and the box ends at row 53.
        const int y2 = 50 + k.thick + k.gap;
        if (k.gap) c.hrule(40, 40 + k.len2 - 1, y2, 3);
        Flat f(c);
        const int bottom = k.gap ? y2 + 2 : 50 + k.thick - 1;
        // Besides the dark pixels, row 54 gets single labelled pixels at every 50th column. They
        // tie the two rules together inside the valley, so the split has to find a nearly empty
        // row, not an empty one.
        const int i = f.m.add(1 | CAND_CLASS4, 40, 50, 239, bottom, [&](int x, int y) {
            return f.p.im.grey[y * f.p.info.stride8 + x] < 128 || (y == 54 && x % 50 == 0);
        });
        ASSERT_EQ(0, SplitAtValleys(&f.p.info, f.m.get(), 1));
        EXPECT_EQ(k.split ? 2 : 1, f.m->count) << k.gap << " " << k.len2;
        if (!k.split) continue;
        EXPECT_EQ(50, f.m->items[i].y1);
        EXPECT_EQ(52, f.m->items[i].y2);
        // The first part keeps its index and the second is appended. Its box fits its own pixels,
        // so it ends at column 139 and not at 239. The tie pixel at column 100 of row 54 belongs
        // to neither part and loses its label.
        EXPECT_EQ(56, f.m->items[1].y1);
        EXPECT_EQ(58, f.m->items[1].y2);
        EXPECT_EQ(139, f.m->items[1].x2);
        EXPECT_EQ(0, f.m->labels[54 * 300 + 100]);
    }
}

TEST(Merges, ParallelPairModeTwoOnlyWhenTheOverlapIsPsLength) {
    HRIMAGEINFO info{};
    HRIMAGEPARAM prm;
    hrimageinfo_init_param(&prm, 200, -0.1, 5, 10);
    KEISENPARAM kp;
    InitKeisenParam(&kp, &prm);
    const LABELITEM q{1, 5, 0, 10, 100, 12, 300};
    // Both pieces share columns 60 to 100 with q, 41 counted with both ends. For beyond, x2 - x1
    // is 41 as well and the result is 2; for inside it is 40 and the result is 1. One column more
    // or less decides.
    const LABELITEM inside{2, 5, 60, 12, 100, 14, 100}, beyond{2, 5, 60, 12, 101, 14, 100};
    EXPECT_EQ(2, CheckParallelPair(&info, nullptr, &q, &beyond, &kp, 1));
    EXPECT_EQ(1, CheckParallelPair(&info, nullptr, &q, &inside, &kp, 1));
}

// The reach across differs by direction: horizontal pieces join up to an offset of 3, vertical
// ones only up to 2. Along the line a gap of 1 joins and a gap of 3 does not. A merged piece
// leaves the array, so the count drops to 1.
TEST(Merges, CollinearPiecesJoinWithinTheirReach) {
    HRIMAGEPARAM prm;
    hrimageinfo_init_param(&prm, 200, -0.1, 5, 10);
    KEISENPARAM kp;
    InitKeisenParam(&kp, &prm);
    struct Case {
        int d, gapAlong, offAcross;
        bool merged;
    } cases[] = {
        {1, 1, 2, true}, {1, 3, 2, false}, {1, 1, 3, true}, {1, 1, 4, false},
        {2, 1, 1, true}, {2, 1, 2, true}, {2, 1, 3, false},
    };
    for (const Case& k : cases) {
        Map m(400, 400);
        // A along 20 .. 120, across 50 .. 51; B starts gapAlong + 1 later, offAcross below A's end.
        const int b1 = 121 + k.gapAlong, c1 = 51 + k.offAcross;
        if (k.d == 1) {
            m.add_box(1 | CAND_CLASS4, 20, 50, 120, 51);
            m.add_box(1 | CAND_CLASS4, b1, c1, b1 + 100, c1 + 1);
        } else {
            m.add_box(2 | CAND_CLASS4, 50, 20, 51, 120);
            m.add_box(2 | CAND_CLASS4, c1, b1, c1 + 1, b1 + 100);
        }
        MergeCollinear(nullptr, m.get(), &kp, CAND_CLASS4, k.d);
        EXPECT_EQ(k.merged ? 1 : 2, m->count) << k.d << " " << k.gapAlong << " " << k.offAcross;
    }
}

// The space between the two rules is rows 102 to 199. The stroke at 300 covers 41 of these 98
// rows, the one at 400 misses both rules by 8 or more, and the one at 450 comes within a pixel or
// so of both. The stub at 99 is as short as the first stroke but lies on the row's left edge,
// which is what saves it.
TEST(Rows, ShortStrokesInsideARowGoAndBorderStubsStay) {
    FormCanvas c(600, 300);
    c.hrule(100, 500, 100, 2);
    c.hrule(100, 500, 200, 2);
    c.vrule(300, 130, 170, 2);  // inside, covering too little of the row
    c.vrule(400, 110, 190, 2);  // inside, ending short of both lines
    c.vrule(450, 103, 198, 2);  // inside, reaching both lines
    c.vrule(99, 102, 150, 2);   // the left border stub
    Page p(c);
    ASSERT_EQ(0, p.built);
    Map h(600, 300), v(600, 300);
    auto black = [&](int x, int y) { return p.im.grey[y * p.info.stride8 + x] < 128; };
    h.add(1 | CAND_CLASS4, 100, 100, 500, 101, black);
    h.add(1 | CAND_CLASS4, 100, 200, 500, 201, black);
    const int inside = v.add(2 | CAND_CLASS4, 300, 130, 301, 170, black);
    const int shortOf = v.add(2 | CAND_CLASS4, 400, 110, 401, 190, black);
    const int reaching = v.add(2 | CAND_CLASS4, 450, 103, 451, 198, black);
    const int stub = v.add(2 | CAND_CLASS4, 99, 102, 100, 150, black);
    // Copies of the two items that should stay, taken before the call because the array is closed
    // up there: they end as items 0 and 1, in their old order.
    const LABELITEM keepReaching = v->items[reaching], keepStub = v->items[stub];
    (void)inside, (void)shortOf;
    ASSERT_EQ(0, CheckVerticalInRows(&p.info, h.get(), v.get(), nullptr, 0, nullptr, 0, &p.kp));
    ASSERT_EQ(2, v->count);
    EXPECT_EQ(keepReaching.x1, v->items[0].x1);
    EXPECT_EQ(keepReaching.y1, v->items[0].y1);
    EXPECT_EQ(keepStub.x1, v->items[1].x1);
}

TEST(Rows, LinesFourRowsApartMakeNoRow) {
    HRIMAGEPARAM prm;
    hrimageinfo_init_param(&prm, 200, -0.1, 5, 10);
    KEISENPARAM kp;
    InitKeisenParam(&kp, &prm);
    // The distance is from the last row of the upper line to the first row of the lower one: 105 -
    // 101 = 4 makes no row, 106 - 101 = 5 makes one. The row list belongs to the caller, who frees
    // it in both cases.
    for (int apart : {4, 5}) {
        const HLINEREF list[2] = {{0, 100, 100, 500, 101, 0, 1}, {1, 100, 101 + apart, 500, 102 + apart, 1, 1}};
        TABLEROW* rows = nullptr;
        int n = 0;
        ASSERT_EQ(0, FindRowsBelow(list, 0, 2, 100, 500, 1, &rows, &n, &kp));
        EXPECT_EQ(apart == 4 ? 0 : 1, n) << apart;
        ocr_mem_free(rows, OCR_MEM_HERE);
    }
}

}  // namespace
