// The ruled-line extraction of the second engine after the candidates: dotted lines, cell
// lines and their evidence, ruled-line assembly, pseudo border lines and the whole driver.
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "candidate_fixture.h"
#include "ekcellline.h"
#include "memcorewrapper.h"
#include "tablekernels.h"

namespace {

using candtest::Map;
using candtest::Page;
using formtest::FormCanvas;

// The lines of one extraction, freed with the engine allocator.
struct Lines {
    // The extraction calls take the addresses of these and fill them. The struct owns both arrays;
    // a copy would hold the same pointers and free them twice, so pass it by reference.
    int hCount = 0, vCount = 0;
    WORKKEISEN* h = nullptr;
    WORKKEISEN* v = nullptr;
    ~Lines() {
        ocr_mem_free(h, OCR_MEM_HERE);
        ocr_mem_free(v, OCR_MEM_HERE);
    }
    // Besides being the failure message, this text is how the in-place test compares two
    // extractions, so a field left out here would go uncompared there.
    std::string show() const {
        std::string s;
        char b[160];
        for (int pass = 0; pass < 2; ++pass) {
            const WORKKEISEN* a = pass ? v : h;
            for (int i = 0; i < (pass ? vCount : hCount); ++i) {
                snprintf(b, sizeof b, "%c (%d,%d)-(%d,%d) t%d k%d/%d s%d i%d\n", pass ? 'V' : 'H', a[i].x1, a[i].y1,
                         a[i].x2, a[i].y2, a[i].thickness, a[i].kind, a[i].kind2, a[i].score, a[i].index);
                s += b;
            }
        }
        return s;
    }
};

// Coordinates are narrowed to 16 bits, so arguments must lie within 0..65535. Both kinds start
// equal, which lets a test see when merging changes kind2 alone.
WORKKEISEN line(int x1, int y1, int x2, int y2, int kind = WORKKEISEN_SOLID, int thickness = 2) {
    WORKKEISEN k{};
    k.x1 = static_cast<uint16_t>(x1), k.y1 = static_cast<uint16_t>(y1);
    k.x2 = static_cast<uint16_t>(x2), k.y2 = static_cast<uint16_t>(y2);
    k.thickness = thickness;
    k.kind = k.kind2 = kind;
    k.score = 100;
    return k;
}

// A failed ASSERT returns from this helper alone, so the calling test goes on with the line
// missing.
void add(Lines& l, bool horizontal, const WORKKEISEN& k) {
    ASSERT_EQ(0, horizontal ? AppendWorkLine(&l.hCount, &l.h, &k) : AppendWorkLine(&l.vCount, &l.v, &k));
}

// The thresholds are derived for 200 dpi. Tests whose coordinates sit close to one first assert
// its value, such as mergeGap 3 or crossLen 30, so a changed derivation shows there and not as a
// puzzling merge result.
KEISENPARAM params200() {
    HRIMAGEPARAM p;
    hrimageinfo_init_param(&p, 200, -0.1, 5, 10);
    KEISENPARAM kp;
    InitKeisenParam(&kp, &p);
    return kp;
}

// The dotted-line stage on a drawn page: erasure first, as the driver runs it.
struct Dotted {
    // EraseChar is given this copy as its colour buffer, so one Page can serve several Dotted
    // objects in turn. flags has one byte for each pixel of the padded 8-bit rows.
    std::vector<uint8_t> colour, flags;
    Map chars{1, 1}, page{1, 1};
    KEISENAREA area{};
    Lines out;
    DOTSET h{}, v{};
    int rc = -1;
    Dotted(Page& p, bool sets) : colour(p.im.rgb), flags(static_cast<size_t>(p.info.stride8) * p.info.height) {
        // ASSERT cannot be used in a constructor, hence EXPECT and the stored rc. The order
        // matters: the dotted stage takes the area, page map and flags that these two calls were
        // handed first.
        EXPECT_EQ(0, InitKeisenArea(&area, &p.info));
        EXPECT_EQ(0, EraseChar(&p.info, colour.data(), chars.get(), page.get(), flags.data(), &p.kp));
        // With sets true the dots, chains and scored lines stay in h and v for inspection;
        // otherwise the finished lines go to out and h and v remain zeroed.
        rc = sets ? CollectDottedLines(&p.info, page.get(), &area, flags.data(), &p.kp, &h, &v)
                  : ExtractTensen(&p.info, page.get(), &out.hCount, &out.h, &out.vCount, &out.v, &area,
                                  flags.data(), &p.kp);
    }
    ~Dotted() {
        FreeDotSet(&h);
        FreeDotSet(&v);
        FreeKeisenArea(&area);
    }
};

void dots(FormCanvas& c, int x, int y, int count, int pitch, int len = 4, int cross = 4,
          uint32_t colour = formtest::kInk) {
    // The pitch runs from left edge to left edge and the fill bounds are inclusive: x 50, pitch 12
    // and len 4 give 50..53, 62..65 and so on, with 8 clear columns between.
    for (int i = 0; i < count; ++i) c.fill(x + i * pitch, y, x + i * pitch + len - 1, y + cross - 1, colour);
}

// ---------------------------------------------------------------------------------------
// The driver.

FormCanvas three_by_three(bool dottedInner) {
    // The rules are 2 pixels thick, so the right one covers columns 550..551 and the bottom one
    // rows 460..461; the crossing rules run to 551 and 461 to close the corners.
    FormCanvas c(700, 560);
    const int xs[4] = {100, 250, 400, 550}, ys[4] = {100, 220, 340, 460};
    for (int i = 0; i < 4; ++i) {
        if (dottedInner && i == 2) c.dashed_hrule(100, 551, ys[i], 3, 3, 6);
        else c.hrule(100, 551, ys[i], 2);
        c.vrule(xs[i], 100, 461, 2);
    }
    return c;
}

// The caller's own pages painted in place give the lines that copies of them give, and the
// grey page stays the grey of the painted colour one.
TEST(Driver, PaintingTheCallersPagesInPlaceFindsTheSameLines) {
    FormCanvas c = three_by_three(false);
    for (int i = 0; i < 3; ++i) c.text(115 + 150 * i, 130 + 120 * i, 5, 16, 7 + i);
    tabletest::WorkImages im(c);
    const int s24 = (3 * im.width + 3) / 4 * 4, s8 = (im.width + 3) / 4 * 4;
    // The grey page is rebuilt with the same function that checks it at the end; otherwise the two
    // pages could differ before the driver ran.
    for (int y = 0; y < im.height; ++y) table_grey_row(im.rgb.data() + y * s24, im.width, im.grey.data() + y * s8);
    HRIMAGEINFO info{};
    ASSERT_EQ(0, im.build(&info));
    const std::vector<uint8_t> colour = im.rgb;
    Lines copied, painted;
    // The copying run comes first because the second one paints over the pages both read. The
    // colour check between them makes sure that both start from the same pixels.
    ASSERT_EQ(0, ExtractKeisen(&info, &copied.hCount, &copied.h, &copied.vCount, &copied.v));
    ASSERT_EQ(colour, im.rgb);
    ASSERT_EQ(0, ExtractKeisen(&info, &painted.hCount, &painted.h, &painted.vCount, &painted.v, true));
    hrimageinfo_free(&info);
    EXPECT_NE(colour, im.rgb);  // characters were painted over
    EXPECT_EQ(4, copied.hCount);
    ASSERT_EQ(copied.show(), painted.show());
    std::vector<uint8_t> grey(static_cast<size_t>(im.width));
    for (int y = 0; y < im.height; ++y) {
        table_grey_row(im.rgb.data() + y * s24, im.width, grey.data());
        ASSERT_EQ(0, memcmp(grey.data(), im.grey.data() + y * s8, grey.size())) << "row " << y;
    }
}

// Within one pixel of a drawn rule of two pixels whose first row (column) is `pos`.
bool near_rule(int found, int pos) { return found >= pos - 1 && found <= pos + 2; }

TEST(Driver, AThreeByThreeFormWithOneDottedRule) {
    Page p(three_by_three(true));
    ASSERT_EQ(0, p.built);
    Lines l;
    ASSERT_EQ(0, ExtractKeisen(&p.info, &l.hCount, &l.h, &l.vCount, &l.v));
    ASSERT_EQ(4, l.hCount) << l.show();
    ASSERT_EQ(4, l.vCount) << l.show();
    const int ys[4] = {100, 220, 340, 460}, xs[4] = {100, 250, 400, 550};
    int dotted = 0;
    for (int i = 0; i < 4; ++i) {
        const WORKKEISEN* h = nullptr;
        // Horizontal lines are looked up by position, within 3 rows, so their order does not
        // matter here. Vertical line i is taken as the rule at xs[i], which requires ascending x.
        for (int k = 0; k < 4; ++k)
            if (abs(l.h[k].y1 - ys[i]) <= 3) h = &l.h[k];
        ASSERT_NE(nullptr, h) << i << "\n" << l.show();
        EXPECT_EQ(h->y1, h->y2);
        EXPECT_EQ(i == 2 ? WORKKEISEN_DOTTED : WORKKEISEN_SOLID, h->kind) << i;
        dotted += h->kind == WORKKEISEN_DOTTED;
        const int drawnThickness = i == 2 ? 3 : 2;
        EXPECT_TRUE(i == 2 ? abs(h->y1 - 341) <= 1 : near_rule(h->y1, ys[i])) << l.show();
        EXPECT_LE(abs(h->thickness - drawnThickness), 1) << l.show();
        // Ends stop at the crossing rule's near edge.
        EXPECT_LE(abs(h->x1 - 100), 2) << l.show();
        // The solid rules reach 551, the last column of the right border. The dotted one is
        // expected to end at 543, short of that border's first column 550.
        EXPECT_LE(abs(h->x2 - (i == 2 ? 543 : 551)), 2) << l.show();

        const WORKKEISEN& v = l.v[i];
        EXPECT_TRUE(near_rule(v.x1, xs[i]) && v.x1 == v.x2) << l.show();
        EXPECT_LE(abs(v.thickness - 2), 1) << l.show();
        EXPECT_LE(abs(v.y1 - 100), 2) << l.show();
        EXPECT_LE(abs(v.y2 - 461), 2) << l.show();
        EXPECT_EQ(WORKKEISEN_SOLID, v.kind);
        EXPECT_EQ(i, l.h[i].index);
        EXPECT_EQ(i, v.index);
    }
    EXPECT_EQ(1, dotted);
}

TEST(Driver, ABlankPageGivesNoLines) {
    Page p(FormCanvas(400, 300));
    ASSERT_EQ(0, p.built);
    Lines l;
    EXPECT_EQ(0, ExtractKeisen(&p.info, &l.hCount, &l.h, &l.vCount, &l.v));
    EXPECT_EQ(0, l.hCount);
    EXPECT_EQ(0, l.vCount);
}

TEST(Driver, WithoutVerticalCandidatesOnlyTheDottedLinesReturn) {
    FormCanvas c(600, 400);
    c.hrule(50, 550, 100, 2);
    c.hrule(50, 550, 300, 2);
    dots(c, 60, 200, 30, 12);
    Page p(c);
    ASSERT_EQ(0, p.built);
    Lines l;
    ASSERT_EQ(0, ExtractKeisen(&p.info, &l.hCount, &l.h, &l.vCount, &l.v));
    // Leaving out both solid rules is a success, not an error. The dotted line's row is the middle
    // of the dots' rows 200..203, rounded down to 201.
    ASSERT_EQ(1, l.hCount) << l.show();
    EXPECT_EQ(0, l.vCount) << l.show();
    EXPECT_EQ(WORKKEISEN_DOTTED, l.h[0].kind);
    EXPECT_EQ(201, l.h[0].y1);
}

TEST(Driver, ALineJustAboveTheRegionMovesOntoItsFirstRow) {
    Page whole(three_by_three(false));
    Lines all;
    ASSERT_EQ(0, ExtractKeisen(&whole.info, &all.hCount, &all.h, &all.vCount, &all.v));
    ASSERT_EQ(4, all.hCount) << all.show();
    // The row is measured, not assumed to be 100, since a found row may be a pixel off the drawn
    // one. The region then starts one row below it, so the line lies outside and has to be moved.
    const int top = all.h[0].y1;  // the top rule as found on the whole page

    const HRREGION region{60, static_cast<uint16_t>(top + 1), 640, 520};
    Page p(three_by_three(false), &region);
    ASSERT_EQ(0, p.built);
    Lines l;
    ASSERT_EQ(0, ExtractKeisen(&p.info, &l.hCount, &l.h, &l.vCount, &l.v));
    ASSERT_GE(l.hCount, 1) << l.show();
    EXPECT_EQ(top + 1, l.h[0].y1) << l.show();
    EXPECT_EQ(top + 1, l.h[0].y2) << l.show();
    for (int i = 0; i < l.vCount; ++i) EXPECT_GE(l.v[i].y1, top + 1) << l.show();
}

TEST(Driver, RulesDotsAndTextOnAllFourEdgesStayInsideThePage) {
    FormCanvas c(400, 300);
    // The steps add up to the page: 3 * 133 = 399 columns and 99 + 99 + 100 = 298 rows. With the
    // two rules after it, ink fills columns 398..399 and rows 298..299, where an off-by-one would
    // leave the page.
    c.grid(0, 0, {133, 133, 133}, {99, 99, 100}, 2);  // outer rules on the page's edges
    c.hrule(0, 399, 298, 2);
    c.vrule(398, 0, 299, 2);
    c.dashed_hrule(0, 399, 150, 3, 3, 6);
    c.dashed_vrule(0, 0, 299, 3, 3, 6);
    c.dashed_vrule(397, 0, 299, 3, 3, 6);
    c.text(0, 0, 12, 14, 5);
    c.text(300, 286, 8, 14, 6);
    c.blob(399, 60, 9, 9);
    c.blob(0, 200, 9, 9);
    c.specks(0, 0, 399, 299, 200, 9);
    const HRREGION whole{0, 0, 399, 299};
    // The page runs once without a region and once with one covering it whole. The cast gives both
    // elements the same pointer type, which the braced list needs.
    for (const HRREGION* region : {static_cast<const HRREGION*>(nullptr), &whole}) {
        Page p(c, region);
        ASSERT_EQ(0, p.built);
        Lines l;
        ASSERT_EQ(0, ExtractKeisen(&p.info, &l.hCount, &l.h, &l.vCount, &l.v));
        EXPECT_GT(l.hCount, 0);
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; i < (pass ? l.vCount : l.hCount); ++i) {
                const WORKKEISEN& k = (pass ? l.v : l.h)[i];
                // Coordinates are unsigned, so one that slipped below 0 would show as a value near
                // 65535 and fail these upper limits too; x1 is covered through x1 <= x2.
                EXPECT_TRUE(k.x1 <= k.x2 && k.x2 < 400 && k.y2 < 300) << l.show();
                EXPECT_EQ(i, k.index);
            }
    }
}

// ---------------------------------------------------------------------------------------
// Dotted lines at 200 dpi.

TEST(Dotted, TenDotsAtAPitchOfTwelveGiveOneLineOfScore100) {
    FormCanvas c(400, 200);
    dots(c, 50, 100, 10, 12);
    Page p(c);
    Dotted d(p, false);
    ASSERT_EQ(0, d.rc);
    ASSERT_EQ(1, d.out.hCount) << d.out.show();
    EXPECT_EQ(0, d.out.vCount);
    const WORKKEISEN& k = d.out.h[0];
    EXPECT_EQ(WORKKEISEN_DOTTED, k.kind);
    EXPECT_EQ(WORKKEISEN_DOTTED, k.kind2);
    EXPECT_EQ(100, k.score);
    // The ends are the outer edges of the first and last dot: the tenth starts at 50 + 9 * 12 =
    // 158 and ends at 161. The row is the middle of 100..103, rounded down.
    EXPECT_EQ(50, k.x1);
    EXPECT_EQ(161, k.x2);
    EXPECT_EQ(101, k.y1);
    EXPECT_EQ(101, k.y2);
    EXPECT_EQ(4, k.thickness);
    EXPECT_EQ(0, k.index);
}

TEST(Dotted, IrregularLengthsScoreFiveAndAreDropped) {
    FormCanvas c(400, 200);
    for (int i = 0, x = 50; i < 10; ++i) {
        // Lengths alternate between 4 and 12 with 8 clear columns after each dot, so starts lie 12
        // and 20 apart by turns: a mean pitch near 16 and a mean length of 8.
        const int len = i % 2 ? 12 : 4;
        c.fill(x, 100, x + len - 1, 103, formtest::kInk);
        x += len + 8;
    }
    Page p(c);
    {
        Dotted d(p, true);
        ASSERT_EQ(0, d.rc);
        ASSERT_EQ(1, d.h.lineCount);
        EXPECT_EQ(16, d.h.lines[0].pitch);
        EXPECT_EQ(8, d.h.lines[0].meanLength);
        EXPECT_EQ(5, d.h.lines[0].score);  // irregularity 2000 / 29 = 68
    }
    // The same page through the full stage: the chain that was still visible in the sets is not
    // returned as a line.
    Dotted d(p, false);
    ASSERT_EQ(0, d.rc);
    EXPECT_EQ(0, d.out.hCount);
}

TEST(Dotted, TwoDotsAndAScreenGiveNoLine) {
    FormCanvas two(300, 200), screen(400, 200);
    dots(two, 50, 100, 2, 12);
    // Thirty rows of sixty small dots, 4 apart both ways: each row or column alone would look like
    // a dotted line, but the area as a whole must give none.
    for (int y = 40; y < 160; y += 4) dots(screen, 40, y, 60, 4, 2, 2);
    for (FormCanvas* c : {&two, &screen}) {
        Page p(*c);
        Dotted d(p, false);
        ASSERT_EQ(0, d.rc);
        EXPECT_EQ(0, d.out.hCount) << d.out.show();
        EXPECT_EQ(0, d.out.vCount) << d.out.show();
    }
}

TEST(Dotted, ADotTouchingALongRuleIsNotUsed) {
    FormCanvas c(400, 200);
    c.fill(30, 100, 199, 103, formtest::kInk);  // the rule's run bridges into the first dot
    // Only column 200 is clear between the rule and the first dot at 201..204. That dot is lost,
    // so the chain starts at 201 + 12 = 213 with nine dots.
    dots(c, 201, 100, 10, 12);
    Page p(c);
    Dotted d(p, true);
    ASSERT_EQ(0, d.rc);
    ASSERT_EQ(9, d.h.dotCount);
    for (int i = 0; i < d.h.dotCount; ++i) EXPECT_GE(d.h.dots[i].x1, 213);
    ASSERT_EQ(1, d.h.lineCount);
}

TEST(Dotted, PaperDotsInABlackBarChainApartFromInkDots) {
    FormCanvas c(300, 200);
    c.fill(40, 90, 80, 101, formtest::kInk);
    dots(c, 44, 94, 3, 12, 4, 4, formtest::kPaper);  // holes in the bar
    // The holes start at 44, 56 and 68 and these dots at 92, 104, 116 and 128: the same rows and
    // the same grid of 12, with just the place at 80 empty. Colour is what must part them.
    dots(c, 92, 94, 4, 12);                          // ink dots going on at the same pitch
    Page p(c);
    Dotted d(p, true);
    ASSERT_EQ(0, d.rc);
    ASSERT_EQ(7, d.h.dotCount);
    int paperChain = -1, inkChain = -1;
    for (int i = 0; i < d.h.dotCount; ++i) {
        const DOT& t = d.h.dots[i];
        // A dot leads to its colour through its ref entry and the item behind it. The first dot of
        // each colour sets that colour's chain id and later ones must match it; -1 means none seen
        // yet.
        const bool paper = d.h.refs[t.ref].item->flags & DOT_PAPER;
        int& chain = paper ? paperChain : inkChain;
        if (chain == -1) chain = t.chainId;
        EXPECT_EQ(chain, t.chainId) << i;
        EXPECT_EQ(paper, t.x1 < 80) << i;
    }
    EXPECT_NE(paperChain, inkChain);
    EXPECT_GT(paperChain, 0);
    EXPECT_GT(inkChain, 0);
}

// ---------------------------------------------------------------------------------------
// Ruled-line assembly and merging at 200 dpi.

TEST(Assembly, CollinearPiecesJoinEndToEnd) {
    const KEISENPARAM kp = params200();
    ASSERT_EQ(6, kp.mergeOverlap);
    Lines l;
    add(l, true, line(10, 50, 100, 50));
    add(l, true, line(103, 50, 200, 50));
    // The step from 100 to 103 is within the mergeOverlap of 6. The array pointer goes in by
    // value, so merging works inside the array and lowers the count; the last argument is 1 for
    // horizontal and 2 for vertical lines.
    ASSERT_EQ(0, MergeCollinearLines(&l.hCount, l.h, &kp, 1));
    ASSERT_EQ(1, l.hCount) << l.show();
    EXPECT_EQ(10, l.h[0].x1);
    EXPECT_EQ(200, l.h[0].x2);
    EXPECT_EQ(2, l.h[0].thickness);
    EXPECT_EQ(0, l.h[0].index);
}

TEST(Assembly, ParallelLinesFourRowsApartJoinOnlyAsKind100) {
    const KEISENPARAM kp = params200();
    ASSERT_EQ(3, kp.mergeGap);
    for (int kind : {int(WORKKEISEN_SOLID), int(WORKKEISEN_CELL_CLASS4)}) {
        Lines l;
        add(l, true, line(10, 50, 200, 50, kind));
        // Rows 50 and 54 are 4 apart, one more than mergeGap, so two solid lines stay apart while
        // the class 4 kind joins in spite of it.
        add(l, true, line(10, 54, 200, 54, kind));
        ASSERT_EQ(0, MergeCollinearLines(&l.hCount, l.h, &kp, 1));
        EXPECT_EQ(kind == WORKKEISEN_SOLID ? 2 : 1, l.hCount) << kind << "\n" << l.show();
    }
    Lines v;  // the same across columns
    add(v, false, line(50, 10, 50, 200));
    add(v, false, line(54, 10, 54, 200));
    ASSERT_EQ(0, MergeCollinearLines(&v.vCount, v.v, &kp, 2));
    EXPECT_EQ(2, v.vCount);
}

// Builds a piece on rows y and y + 1 whose line row is y. The crossing fields hold columns, so -1
// stands for no crossing. Pieces share candidate 1 unless a test changes it.
CELLLINE cell(int x1, int x2, int y, int cls) {
    CELLLINE c{};
    c.candidate = 1;
    c.bx1 = c.lx1 = x1, c.bx2 = c.lx2 = x2;
    c.by1 = y, c.by2 = y + 1, c.ly1 = c.ly2 = y;
    c.cellClass = c.cellClass2 = cls;
    c.lineThickness = 2;
    c.direction = 1;
    c.startCross = c.endCross = -1;
    return c;
}

TEST(Assembly, KindHundredPiecesLeaveAsKindZeroClippedToTheRegion) {
    const KEISENPARAM kp = params200();
    CELLLINE cells[2] = {cell(5, 100, 3, 4), cell(103, 300, 3, 4)};
    CELLLINELIST h{nullptr, 2, cells, 2}, v{nullptr, 0, nullptr, 0};
    const HRREGION region{10, 5, 250, 200};
    Lines l;
    ASSERT_EQ(0, AssembleRuledLines(&h, &v, &l.hCount, &l.h, &l.vCount, &l.v, &region, &kp));
    ASSERT_EQ(1, l.hCount) << l.show();
    EXPECT_EQ(WORKKEISEN_SOLID, l.h[0].kind);
    EXPECT_EQ(10, l.h[0].x1);
    EXPECT_EQ(250, l.h[0].x2);
    EXPECT_EQ(5, l.h[0].y1);
    EXPECT_EQ(5, l.h[0].y2);
}

TEST(Assembly, ADottedLineCutsACoincidingShorterSolidOneToItsStub) {
    const KEISENPARAM kp = params200();
    Lines l;
    add(l, true, line(10, 50, 200, 50, WORKKEISEN_DOTTED));
    add(l, true, line(14, 50, 203, 50, WORKKEISEN_SOLID));  // 190 long against 191
    ASSERT_EQ(0, MergeCollinearLines(&l.hCount, l.h, &kp, 1));
    ASSERT_EQ(2, l.hCount) << l.show();
    // The dotted line is longer by one column and keeps its full extent; the solid one loses the
    // shared columns and keeps 201..203.
    EXPECT_EQ(WORKKEISEN_DOTTED, l.h[0].kind);
    EXPECT_EQ(10, l.h[0].x1);
    EXPECT_EQ(200, l.h[0].x2);
    EXPECT_EQ(WORKKEISEN_SOLID, l.h[1].kind);
    EXPECT_EQ(201, l.h[1].x1);
    EXPECT_EQ(203, l.h[1].x2);

    Lines k;  // a longer solid line absorbs the dotted one
    add(k, true, line(10, 50, 200, 50, WORKKEISEN_DOTTED));
    // 8..203 is 196 columns against 191, so the outcome turns round: the solid line stays and
    // kind2 records the dotted one it absorbed.
    add(k, true, line(8, 50, 203, 50, WORKKEISEN_SOLID));
    ASSERT_EQ(0, MergeCollinearLines(&k.hCount, k.h, &kp, 1));
    ASSERT_EQ(1, k.hCount) << k.show();
    EXPECT_EQ(WORKKEISEN_SOLID, k.h[0].kind);
    EXPECT_EQ(WORKKEISEN_DOTTED, k.h[0].kind2);
    EXPECT_EQ(8, k.h[0].x1);
    EXPECT_EQ(203, k.h[0].x2);
}

// ---------------------------------------------------------------------------------------
// Pseudo lines at 200 dpi.

struct PseudoCase {
    Lines l;
    KEISENAREA area{};
    KEISENPARAM kp = params200();
    PseudoCase() { area.xmin = 0, area.xmax = 599, area.ymin = 0, area.ymax = 499; }
    // The horizontal lines are input, passed with a plain count, while the new borders are
    // appended to the vertical array, whose count and pointer may both change.
    int run() { return AddPseudoLines(l.hCount, l.h, &l.vCount, &l.v, &area, &kp); }
};

TEST(Pseudo, ThreeFullRulesGiveTwoBorders) {
    PseudoCase p;
    for (int y : {100, 200, 300}) add(p.l, true, line(50, y, 550, y));
    ASSERT_EQ(0, p.run());
    ASSERT_EQ(2, p.l.vCount) << p.l.show();
    for (int i = 0; i < 2; ++i) {
        const WORKKEISEN& k = p.l.v[i];
        // The borders stand at the rules' common ends, 50 and 550, and span from the first rule to
        // the last. Three rules are the fewest that give them, as the next test shows.
        EXPECT_EQ(i == 0 ? 50 : 550, k.x1);
        EXPECT_EQ(k.x1, k.x2);
        EXPECT_EQ(100, k.y1);
        EXPECT_EQ(300, k.y2);
        EXPECT_EQ(WORKKEISEN_PSEUDO, k.kind);
        EXPECT_EQ(0, k.kind2);
        EXPECT_EQ(2, k.thickness);
        EXPECT_EQ(0, k.score);
        EXPECT_EQ(i, k.index);
    }
}

TEST(Pseudo, TwoRulesGiveNone) {
    PseudoCase p;
    for (int y : {100, 200}) add(p.l, true, line(50, y, 550, y));
    ASSERT_EQ(0, p.run());
    EXPECT_EQ(0, p.l.vCount);
}

TEST(Pseudo, ALeftBorderSuppressesOrShortensTheLeftOne) {
    struct Case {
        int y1, y2;
        // The count includes the given border at index 0, so new lines start at index 1. A border
        // over 90..310 leaves just the right pseudo line; one over 90..200 leaves 200..300 open,
        // where the rules at 200, 250 and 300 are still three.
        int count;
        int pseudoY1;  // of the left pseudo line when there is one
    } cases[] = {{90, 310, 2, -1}, {90, 200, 3, 200}};
    for (const Case& k : cases) {
        PseudoCase p;  // the lower part keeps three supporting rules
        for (int y : {100, 150, 200, 250, 300}) add(p.l, true, line(50, y, 550, y));
        add(p.l, false, line(50, k.y1, 50, k.y2));
        ASSERT_EQ(0, p.run());
        ASSERT_EQ(k.count, p.l.vCount) << p.l.show();
        if (k.pseudoY1 < 0) {
            EXPECT_EQ(550, p.l.v[1].x1);
        } else {
            EXPECT_EQ(50, p.l.v[1].x1);
            EXPECT_EQ(k.pseudoY1, p.l.v[1].y1);
            EXPECT_EQ(300, p.l.v[1].y2);
            EXPECT_EQ(550, p.l.v[2].x1);
        }
    }
}

TEST(Pseudo, ARuleStartingFarFurtherLeftSuppressesTheLeftOne) {
    for (int start : {0, 10}) {
        PseudoCase p;
        for (int y : {100, 200, 300}) add(p.l, true, line(60, y, 550, y));
        add(p.l, true, line(start, 400, 80, 400));  // short, 60 or 50 left of the others
        ASSERT_EQ(0, p.run());
        // Starting 60 columns left of the others drops the left border and 50 does not, so the
        // limit lies between these. The right border is the last line in both cases.
        ASSERT_EQ(start == 0 ? 1 : 2, p.l.vCount) << start << "\n" << p.l.show();
        EXPECT_EQ(550, p.l.v[p.l.vCount - 1].x1);
    }
}

// ---------------------------------------------------------------------------------------
// Cell lines and their evidence at 200 dpi.

struct SplitCase {
    HRIMAGEINFO info{};
    KEISENPARAM kp = params200();
    Map h{700, 300}, v{700, 300};
    CELLLINELIST list{nullptr, 0, nullptr, 0};
    SplitCase() {
        // Just the page size is set and no pixels are supplied: these splits are decided from the
        // two maps, with the rule at columns 100..551 on rows 100..101.
        info.width = 700, info.height = 300;
        h.add(1, 100, 100, 551, 101, [](int, int) { return true; });
    }
    ~SplitCase() { FreeCellLineList(&list); }
    void vertical(int x, int y1 = 20, int y2 = 180) {
        v.add(2, x, y1, x + 1, y2, [](int, int) { return true; });
    }
    int run() {
        list.map = h.get();
        return SplitCandidate(&info, h.get(), 0, v.get(), &list, &kp, 1);
    }
};

TEST(CellLines, ThreeLongCrossingsCutARuleIntoFour) {
    SplitCase s;
    for (int x : {200, 300, 400}) s.vertical(x);
    ASSERT_EQ(0, s.run());
    ASSERT_EQ(4, s.list.count);
    // Neighbouring pieces share the crossing column: the first is 100..200, the next 200..300.
    // Inner pieces are connected at both ends, while the outer ends at 100 and 551 meet no
    // crossing.
    const int ends[5] = {100, 200, 300, 400, 551};
    for (int i = 0; i < 4; ++i) {
        const CELLLINE& c = s.list.lines[i];
        EXPECT_EQ(ends[i], c.bx1) << i;
        EXPECT_EQ(ends[i + 1], c.bx2) << i;
        EXPECT_EQ(100, c.by1);
        EXPECT_EQ(101, c.by2);
        EXPECT_EQ(1, c.candidate);
        EXPECT_EQ(0, c.whole);
        if (i == 1 || i == 2) {
            EXPECT_EQ(1, c.startConnected) << i;
            EXPECT_EQ(1, c.endConnected) << i;
            EXPECT_EQ(ends[i], c.startCross);
            EXPECT_EQ(ends[i + 1], c.endCross);
        }
    }
    EXPECT_EQ(0, s.list.lines[0].startConnected);
    EXPECT_EQ(0, s.list.lines[3].endConnected);
}

TEST(CellLines, ACrossingLeavingAPieceOfCrossLenDoesNotSplit) {
    ASSERT_EQ(30, params200().crossLen);
    struct Case {
        int x;  // crossing columns x, x + 1: the cut is at x
        int count;
    } cases[] = {{130, 1}, {131, 2}, {521, 1}, {520, 2}};
    // On the left 130 - 100 = 30 equals crossLen and does not cut, while 131 leaves 31 and does;
    // on the right 551 - 521 = 30 and 551 - 520 = 31 mirror this. An uncut rule is marked whole.
    for (const Case& k : cases) {
        SplitCase s;
        s.vertical(k.x);
        ASSERT_EQ(0, s.run());
        EXPECT_EQ(k.count, s.list.count) << k.x;
        EXPECT_EQ(k.count == 1, s.list.lines[0].whole) << k.x;
    }
}

TEST(CellLines, MergesOfPiecesAndParallels) {
    const KEISENPARAM kp = params200();
    ASSERT_EQ(4, kp.crossReach);
    {  // pieces of one candidate with a short gap
        CELLLINE cells[2] = {cell(100, 200, 50, 1), cell(203, 300, 50, 4)};
        CELLLINELIST l{nullptr, 2, cells, 2};
        // The step from 200 to 203 is within the crossReach of 4. The merged piece takes the outer
        // ends of both and the lower class, 1 and not 4.
        MergeCellLines(&l, &kp, 1);
        ASSERT_EQ(1, l.count);
        EXPECT_EQ(100, cells[0].bx1);
        EXPECT_EQ(300, cells[0].bx2);
        EXPECT_EQ(300, cells[0].lx2);
        EXPECT_EQ(1, cells[0].cellClass);
    }
    for (int second : {1, 4}) {  // parallels: two of class 1 stay apart, a class 4 joins
        CELLLINE cells[2] = {cell(100, 300, 50, 1), cell(102, 298, 53, second)};
        // A different candidate makes this a second rule and not a piece of the first. When it
        // joins, the box covers rows 50..54 and the thickness becomes 54 - 50 + 1 = 5.
        cells[1].candidate = 2;
        CELLLINELIST l{nullptr, 2, cells, 2};
        MergeCellLines(&l, &kp, 1);
        ASSERT_EQ(second == 1 ? 2 : 1, l.count) << second;
        EXPECT_EQ(1, cells[0].cellClass);
        if (second == 4) {
            EXPECT_EQ(50, cells[0].by1);
            EXPECT_EQ(54, cells[0].by2);
            EXPECT_EQ(5, cells[0].lineThickness);
            EXPECT_EQ(1, cells[0].whole);
        }
    }
}

struct Segment {
    FormCanvas c{200, 100};
    std::vector<uint8_t> bgr, grey, bits;
    CELLLINE line{};
    SEGPROFILE prof;
    SEGRESULT r{};
    Segment() {
        line.direction = 1;
        line.bx1 = 20, line.bx2 = 180, line.by1 = 50, line.by2 = 51;
    }
    int classify(int l0, int l1, int w0, int w1) {
        // The pages are rendered anew at each call, so a test draws first and classifies
        // afterwards. The span along the line is fixed at 50..120; l0..l1 bounds the segment
        // across and w0..w1 the window.
        bgr = c.bgr24(), grey = c.grey8(), bits = c.bits1();
        const SEGPAGES pages{bgr.data(), grey.data(), bits.data(), 200, 100};
        ClassifySegment(&pages, &line, 50, l0, 120, l1, w0, w1, &r, &prof);
        return r.segClass;
    }
};

TEST(CellLines, SegmentClasses) {
    for (uint32_t paper : {formtest::kPaper, formtest::kInk}) {
        Segment s;  // uniform: one plain run
        s.c.fill(0, 0, 199, 99, paper);
        // Plain paper and plain ink are both class 4, so the class depends on the lack of change
        // across the line and not on brightness.
        EXPECT_EQ(4, s.classify(50, 51, 34, 67)) << paper;
        EXPECT_EQ(50, s.r.alongStart);
        EXPECT_EQ(120, s.r.alongEnd);
    }
    Segment t;  // light, dark, light
    t.c.hrule(20, 180, 50, 2);
    EXPECT_EQ(1, t.classify(42, 59, 34, 67));
    EXPECT_EQ(50, t.r.centre);
    // The rule covers rows 50 and 51, yet this thickness is 1, unlike lineThickness, which counts
    // 2 for two rows.
    EXPECT_EQ(1, t.r.thickness);
}

// A segment of a horizontal cell line and the same segment of a vertical one in the pages
// transposed give the same profile and result, on random pages, for spans along of every
// length class and windows across at the pages' edges.
TEST(CellLines, SegmentProfilesAlongRowsAndColumnsAgree) {
    const int W = 150, H = 60;
    uint32_t seed = 3;
    // Unsigned arithmetic wraps, so the fixed seed gives the same pages in each run. The top byte
    // is used because the low bits of such a generator repeat quickly.
    auto rnd = [&seed] { return static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24); };
    struct Pages {
        int w, h;
        std::vector<uint8_t> bgr, grey, bits;
        // Colour and grey rows are padded to 4 bytes, bit rows to whole bytes. Width 150 gives
        // 452, 152 and 19 bytes, width 60 gives 180, 60 and 8, so a stride taken from the wrong
        // page would show.
        Pages(int w_, int h_)
            : w(w_), h(h_), bgr(static_cast<size_t>((3 * w_ + 3) / 4 * 4) * h_),
              grey(static_cast<size_t>((w_ + 3) / 4 * 4) * h_), bits(static_cast<size_t>((w_ + 7) / 8) * h_) {}
        uint8_t* px(int x, int y) { return bgr.data() + y * ((3 * w + 3) / 4 * 4) + 3 * x; }
        uint8_t& g(int x, int y) { return grey[y * ((w + 3) / 4 * 4) + x]; }
        void set_bit(int x, int y, bool on) {
            uint8_t& b = bits[y * ((w + 7) / 8) + x / 8];
            b = static_cast<uint8_t>(on ? b | (0x80 >> (x % 8)) : b & ~(0x80 >> (x % 8)));
        }
    } a(W, H), t(H, W);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Smooth bands with noise, so that the classes vary.
            const bool ink = ((x / 7 + y / 5) % 3 == 0) != (rnd() < 30);
            // One random value goes to both pages, which keeps the second an exact transpose. Ink
            // is 0..63 and paper 200..251. The grey byte is simply the green channel, enough here
            // because both pages use it alike.
            for (int c = 0; c < 3; ++c) a.px(x, y)[c] = t.px(y, x)[c] = static_cast<uint8_t>(ink ? rnd() / 4 : 200 + rnd() / 5);
            a.g(x, y) = t.g(y, x) = a.px(x, y)[1];
            a.set_bit(x, y, ink);
            t.set_bit(y, x, ink);
        }
    const SEGPAGES pa{a.bgr.data(), a.grey.data(), a.bits.data(), W, H};
    const SEGPAGES pt{t.bgr.data(), t.grey.data(), t.bits.data(), H, W};
    // The spans go from the full 150 pixels down to a single one, and 7..8 straddles two bytes of
    // the bit page. The windows 0..20 and 30..59 touch the page's edges.
    const int spans[][2] = {{0, 149}, {3, 70}, {10, 12}, {7, 8}, {64, 130}, {1, 66}, {5, 5}};
    const int windows[][2] = {{0, 20}, {5, 55}, {30, 59}, {12, 14}};
    for (const auto& sp : spans)
        for (const auto& wn : windows) {
            CELLLINE h{}, v{};
            h.direction = 1, h.by1 = wn[0] + 2, h.by2 = wn[0] + 3;
            v.direction = 2, v.bx1 = wn[0] + 2, v.bx2 = wn[0] + 3;
            SEGRESULT rh{}, rv{};
            SEGPROFILE ph, pv;
            ClassifySegment(&pa, &h, sp[0], wn[0] + 1, sp[1], wn[1] - 1, wn[0], wn[1], &rh, &ph);
            ClassifySegment(&pt, &v, wn[0] + 1, sp[0], wn[1] - 1, sp[1], wn[0], wn[1], &rv, &pv);
            // ph and pv are declared without an initializer, so this bytewise comparison needs the
            // call to write the whole profile, including entries a short span does not use.
            EXPECT_EQ(0, memcmp(&ph, &pv, sizeof ph)) << sp[0] << ".." << sp[1] << " across " << wn[0];
            EXPECT_EQ(0, memcmp(&rh, &rv, sizeof rh)) << sp[0] << ".." << sp[1] << " across " << wn[0];
        }
}

// A one-bit page whose region binarization is drawn by hand.
struct Traced {
    formtest::BitImage b{30, 30};
    HRIMAGEINFO info{};
    Traced() {
        info.width = 30, info.height = 30, info.bytes_per_row1 = b.rowBytes;
    }
    int trace(int from, int to, int lo, int hi) {
        // The bits are attached here and not in the constructor, so an object that never calls
        // trace has no binary page; the last check of the next test relies on that.
        info.region_bits = b.data.data();
        return TraceContinuity(&info, from, to, lo, hi, 0, 25, 1);
    }
};

TEST(CellLines, ADriftingPathConnectsAndALineGapDoesNot) {
    Traced t;
    for (int x = 5; x <= 25; ++x) t.b.set(x, x);  // one row further per column
    // The path starts in the middle of the band 3..7 and is below it from column 8 on, so the
    // trace has to follow the drift. The reverse run starts from the band 23..27 round row 25.
    EXPECT_EQ(1, t.trace(5, 25, 3, 7));
    EXPECT_EQ(1, t.trace(25, 5, 23, 27));
    t.b.set(15, 15, false);  // a column without the path
    EXPECT_EQ(0, t.trace(5, 25, 3, 7));
    Traced none;
    EXPECT_EQ(0, TraceContinuity(&none.info, 5, 25, 3, 7, 0, 25, 1));  // no binary page
}

TEST(CellLines, AnEndWhoseCrossingIsBeyondGapReachLosesBothFlags) {
    const KEISENPARAM kp = params200();
    ASSERT_EQ(25, kp.gapReach);
    formtest::BitImage b(200, 60);
    for (int x = 30; x <= 180; ++x) b.set(x, 30), b.set(x, 31);
    HRIMAGEINFO info{};
    info.width = 200, info.height = 60, info.bytes_per_row1 = b.rowBytes, info.region_bits = b.data.data();
    struct Case {
        int startCross, endCross;
        bool keep;
    } cases[] = {{40, 180, true}, {34, 180, false}, {40, 186, false}};
    // With gapReach 25 the limits are 60 - 25 = 35 and 160 + 25 = 185. Crossings at 40 and 180 are
    // 20 away and hold; 34 and 186 are 26 away and fail. A failing end leaves the other one
    // connected.
    for (const Case& k : cases) {
        CELLLINE c = cell(60, 160, 30, 1);
        // The flags are preset to 1 and the connected fields start at 0, so a kept end shows that
        // the call sets the connection and a lost end that it clears the flags.
        c.startFlagA = c.startFlagB = 1, c.endFlagA = c.endFlagB = 1;
        c.startCross = k.startCross, c.endCross = k.endCross;
        CheckCellLineEnds(&info, &c, kp.gapReach, &kp, 1);
        const bool startKept = k.startCross >= 35, endKept = k.endCross <= 185;
        EXPECT_EQ(startKept, c.startFlagA && c.startFlagB) << k.startCross;
        EXPECT_EQ(startKept, c.startConnected == 1) << k.startCross;
        EXPECT_EQ(endKept, c.endFlagA && c.endFlagB) << k.endCross;
        EXPECT_EQ(endKept, c.endConnected == 1) << k.endCross;
        (void)k.keep;
    }
}

}  // namespace
