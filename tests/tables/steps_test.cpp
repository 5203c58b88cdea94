// Steps of the form-table pipelines: the common work record, member masks, strip segments,
// vertical lines, the stroke traces and halftone-dot areas.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "form_render.h"
#include "formsettings.h"
#include "srccmn/cmninfo.h"
#include "srccmn/segments.h"
#include "srccmn/stroketrace.h"
#include "srctablemain/sel_mask_new.h"

namespace {

using formtest::FormCanvas;
using formtest::kInk;

TEST(CommonWork, SetUpValuesFollowTheResolutionAndReleaseLeavesTheRecordZero) {
    struct Case {
        int dpi, frame, arc;
    };
    // The second case shows that fractions are dropped: 199 * 15 / 100 = 29.85 gives 29, and 199 *
    // 5 / 100 = 9.95 gives 9.
    for (const Case k : {Case{100, 15, 5}, Case{199, 29, 9}}) {
        CMNINFO c;
        // Filled with rubbish so that a field setcmn forgets does not pass as zero by luck. Only
        // hboxes gets a proper value, null, before the call.
        memset(&c, 0x5A, sizeof c);
        c.hboxes = nullptr;
        ASSERT_EQ(0, setcmn(&c, k.dpi, 7));
        EXPECT_EQ(k.frame, c.min_frame_size);
        EXPECT_EQ(k.frame, c.corner_extent);
        EXPECT_EQ(k.arc, c.min_arc_length);
        EXPECT_EQ(0, c.search_offset);
        EXPECT_EQ(0, c.hbox_count);
        EXPECT_EQ(0, c.vbox_count);
        EXPECT_EQ(100, c.box_capacity);
        EXPECT_EQ(7, c.cell_count_at_setup);
        EXPECT_EQ(0, c.area_count);
        EXPECT_EQ(1, c.extent_measured);
        EXPECT_EQ(0, c.extent_samples);
        EXPECT_EQ(0, c.extent_sum);
        ASSERT_TRUE(c.hboxes && c.vboxes && c.areas);
        // Index 99 is the last entry at a capacity of 100, so this reads the far end of the arrays
        // and shows they are cleared there.
        EXPECT_EQ(0, c.areas[99].origin);
        EXPECT_EQ(0, c.vboxes[99].y2);
        EXPECT_EQ(0, freecmn(&c));
        // The comparison is bytewise over the entire record, so every pointer, count and size has
        // to be back at zero after the release.
        const CMNINFO zero{};
        EXPECT_EQ(0, memcmp(&zero, &c, sizeof c));
        EXPECT_EQ(0, freecmn(&c));  // a zero record is accepted
        EXPECT_EQ(0, memcmp(&zero, &c, sizeof c));
    }
}

// A working image of rows of w / 8 bytes drawn on a canvas.
struct Work {
    int w, h;
    std::vector<uint8_t> bits;
    std::vector<uint8_t> candidate;
    // Scratch masks for sel_mask_new_yoko, 65536 bytes each, far more than the small canvases here
    // need.
    std::vector<uint8_t> mask1 = std::vector<uint8_t>(1 << 16), mask2 = std::vector<uint8_t>(1 << 16);
    // The width must be a multiple of 8, because rows are packed without padding. The candidate is
    // sized from bits, which works only while bits is declared before it.
    explicit Work(const FormCanvas& c) : w(c.width()), h(c.height()), bits(c.bits1(c.width() / 8)),
                                         candidate(bits.size()) {
        // The table code reads its image size and settings from globals, so each Work sets them
        // for its own canvas. The tolerance is assigned after set_table_params so that the call
        // cannot replace it.
        work_width = w;
        work_height = h;
        set_table_params();
        join_tolerance = 5;
    }
    // The leftmost pixel is the top bit of its byte: x = 13 is byte 1, shifted by 7 - 5 = 2.
    bool at(const std::vector<uint8_t>& b, int x, int y) const { return (b[y * (w / 8) + x / 8] >> (7 - x % 8)) & 1; }
    // Counts in the output image, not in the source. Both ends are included, and a negative x2
    // stands for the last column.
    int row_black(int y, int x1 = 0, int x2 = -1) const {
        int n = 0;
        for (int x = x1; x <= (x2 < 0 ? w - 1 : x2); ++x) n += at(candidate, x, y);
        return n;
    }
    int black() const {
        int n = 0;
        for (int y = 0; y < h; ++y) n += row_black(y);
        return n;
    }
    // Runs the mask building with every record except the first as a member. Record 0 is only a
    // placeholder, which is why the callers start their lists with an empty XYLABEL. The counts
    // examined and isolated must match the lengths of frames and iso.
    int32_t yoko(const std::vector<XYLABEL>& recs, int W, const LBLFRAME* frames, int32_t examined,
                 const LBLISO* iso, int32_t isolated, const LBLINF* inf = nullptr) {
        XYLABEL* labels = const_cast<XYLABEL*>(recs.data());
        std::vector<int32_t> members;
        for (size_t i = 1; i < recs.size(); ++i) members.push_back(static_cast<int32_t>(i));
        return sel_mask_new_yoko(members.data(), static_cast<int32_t>(members.size()), &labels, W, bits.data(),
                                 candidate.data(), w, inf, frames, iso, 0, isolated, examined, mask1.data(),
                                 mask2.data(), h, nullptr, 0);
    }
};

// Corners are inclusive and stored in 16 bits, so coordinates must lie between 0 and 65535.
XYLABEL rec(int label, int x1, int y1, int x2, int y2) {
    return XYLABEL{label, static_cast<uint16_t>(x1), static_cast<uint16_t>(y1), static_cast<uint16_t>(x2),
                   static_cast<uint16_t>(y2), 0};
}

TEST(CellMasks, AnIsolatedRuledLineHasItsMiddleRowCopiedOverItsWholeWidth) {
    FormCanvas c(256, 64);
    c.fill(20, 30, 219, 32, kInk);
    Work work(c);
    // The isolated entry carries the same label and box as the member itself.
    const LBLISO iso[1] = {{1, 20, 30, 219, 32}};
    ASSERT_EQ(0, work.yoko({XYLABEL{}, rec(1, 20, 30, 219, 32)}, 40, nullptr, 0, iso, 1));
    // Row 31 is the middle of 30..32, and 20..219 is 200 columns. The equal total on the next line
    // shows that rows 30 and 32 contribute nothing.
    EXPECT_EQ(200, work.row_black(31, 20, 219));
    EXPECT_EQ(200, work.black());
}

TEST(CellMasks, TextInsideAMemberNeverMakesRowsDense) {
    FormCanvas c(256, 64);
    c.grid(20, 10, {200}, {50}, 2);  // outline 20..221 x 10..61
    c.fill(40, 33, 180, 38, kInk);   // a text line inside: another component
    // Both rounds pass the same isolated entry for the text; only the frame's inner list differs.
    // So it is that list which keeps the text out of the result.
    for (const bool listed : {true, false}) {
        Work work(c);
        LBLITEM items[2] = {};
        items[0] = LBLITEM{40, 33, 180, 38, kItemInside, 0, 1, 0};
        // An item list has no count, so it needs a closing entry of kind kItemEnd.
        items[1].kind = kItemEnd;
        const LBLFRAME frames[1] = {{1, 20, 10, 221, 61, listed ? items : nullptr}};
        const LBLISO iso[1] = {{2, 40, 33, 180, 38}};
        ASSERT_EQ(0, work.yoko({XYLABEL{}, rec(1, 20, 10, 221, 61)}, 40, frames, 1, iso, 1));
        // The outline is 202 columns wide, so 150 asks for most of the row without fixing the
        // exact number.
        EXPECT_GT(work.row_black(10), 150);
        EXPECT_GT(work.row_black(60), 150);
        int textRows = 0;
        for (int y = 33; y <= 38; ++y) textRows += work.row_black(y, 40, 180);
        if (listed)
            EXPECT_EQ(0, textRows);
        else
            EXPECT_GT(textRows, 100);
    }
}

TEST(CellMasks, AMemberAtMostHalfABandWideCountsItsOneBandTwice) {
    FormCanvas c(128, 64);
    c.fill(50, 10, 50, 39, kInk);
    c.fill(50, 15, 52, 17, kInk);  // 3 pixels a row: 3 + 3 > 8 x 0.7, 3 alone is not
    Work work(c);
    // The box is 9 columns wide, under half of the 20 passed below. Rows with just the
    // single-pixel stroke reach 1 + 1 = 2 and stay below 5.6.
    const LBLISO iso[1] = {{1, 50, 10, 58, 39}};
    ASSERT_EQ(0, work.yoko({XYLABEL{}, rec(1, 50, 10, 58, 39)}, 20, nullptr, 0, iso, 1));
    // Of the dense rows 15..17 only the middle one is copied, with its 3 pixels, and the total
    // confirms that no other row follows.
    EXPECT_EQ(3, work.row_black(16));
    EXPECT_EQ(3, work.black());
}

TEST(CellMasks, AKindTwoReferenceUsesTheFullLabelNumber) {
    std::vector<LBLINF> inf(70001);
    inf[70000] = LBLINF{70000, 1, 1, 4, 2, 7, 5};
    // 70000 & 0xFFFF is 4464. A lookup by the truncated number would find this decoy and clear the
    // right half, columns 8..15, instead of columns 4..7 of rows 2..5.
    inf[70000 & 0xFFFF] = LBLINF{70000 & 0xFFFF, 1, 1, 8, 0, 15, 7};
    LBLITEM items[2] = {};
    // The 16-bit first field can hold only 4464; the full number travels in the last field.
    items[0] = LBLITEM{static_cast<int16_t>(70000 & 0xFFFF), 0, 0, 0, kItemLabel, 1, 1, 70000};
    items[1].kind = kItemEnd;
    const LBLFRAME entry = {1, 0, 0, 15, 7, items};
    // The image is blank and the mask entirely set, so cleared bits can only come from the label's
    // box.
    std::vector<uint8_t> mask(16, 0xFF), scratch(16), image(16);
    apply_inner_list(mask.data(), image.data(), scratch.data(), 16, 0, 0, 15, 7, &entry, 1, &entry, inf.data());
    // Visits all 128 pixels, so a bit cleared outside the box fails as well.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool cleared = x >= 4 && x <= 7 && y >= 2 && y <= 5;
            EXPECT_EQ(!cleared, ((mask[y * 2 + x / 8] >> (7 - x % 8)) & 1) != 0) << x << "," << y;
        }
}

TEST(CellMasks, ImageRectanglesLandOnTheMasksFirstBit) {
    FormCanvas c(64, 8);
    c.fill(13, 2, 13, 2, kInk);
    c.fill(22, 3, 27, 3, kInk);
    c.fill(28, 2, 40, 2, kInk);  // beyond x2: not copied
    Work work(c);
    // A non-zero filling shows that white pixels are written too and not merely the black ones
    // set.
    std::vector<uint8_t> mask(8, 0xEE);
    copy_image_rect(work.bits.data(), 64, 13, 2, 27, 3, mask.data());  // rows of 2 bytes
    // Column 13 becomes bit 0 of the row, although it is bit 5 of its byte in the image. The box
    // 13..27 is 15 columns wide and leaves the last bit of the two bytes unused.
    EXPECT_EQ(0x80, mask[0]);
    EXPECT_EQ(0x00, mask[1]);  // column 28 lies beyond the box
    EXPECT_EQ(0x00, mask[2]);
    EXPECT_EQ(0x7E, mask[3]);  // columns 22..27 = bits 9..14
}

struct Strips : ::testing::Test {
    // 256 counters of four bytes make the 1024 bytes given as the last argument of the extract
    // calls.
    std::vector<int32_t> counts = std::vector<int32_t>(256);
    void SetUp() override {
        set_table_params();
        work_width = 64;
        work_height = 40;
    }
};

TEST_F(Strips, ExactlyTheFillRatioOverTheWindowGivesNoSegmentOneMorePixelOpensOne) {
    // The comparison is strict: 14 black pixels in the row are not enough, 15 are.
    for (const int pixels : {14, 15}) {
        FormCanvas c(64, 40);
        c.fill(0, 10, pixels - 1, 10, kInk);
        const std::vector<uint8_t> bits = c.bits1();
        std::vector<HSEGMENT> segs(10);
        // Starts at -1 so that the 0 expected in the first round must have been written by the
        // call.
        int32_t n = -1;
        const XYLABEL cand = rec(1, 0, 5, 15, 15);  // narrower than the strip: scanned once
        ASSERT_EQ(0, extract_hsegments(20, 1, &n, &cand, segs.data(), bits.data(), 8, counts.data(), 1024));
        if (pixels == 14) {
            EXPECT_EQ(0, n);
            continue;
        }
        ASSERT_EQ(1, n);
        // The segment is clipped to the candidate, ending at 15 and not at 19, and spans two rows
        // on each side of row 10.
        EXPECT_EQ(0, segs[0].x1);
        EXPECT_EQ(15, segs[0].x2);
        EXPECT_EQ(8, segs[0].y1);
        EXPECT_EQ(12, segs[0].y2);
        EXPECT_EQ(-1, segs[0].line);
    }
}

TEST_F(Strips, StripsOverlapByHalfAndTheLastEndsAtTheCandidatesEdge) {
    FormCanvas c(64, 40);
    c.fill(0, 10, 39, 10, kInk);
    // The vertical stroke adds one pixel to every row, too few to open a horizontal segment; it is
    // there for the vertical extraction further down.
    c.fill(30, 0, 30, 39, kInk);
    const std::vector<uint8_t> bits = c.bits1();
    std::vector<HSEGMENT> h(10);
    int32_t n = 0;
    const XYLABEL cand = rec(1, 0, 0, 39, 39);
    ASSERT_EQ(0, extract_hsegments(20, 1, &n, &cand, h.data(), bits.data(), 8, counts.data(), 1024));
    ASSERT_EQ(4, n);
    // Strips of 20 advance by 10. The closing one starts at 39 - 20 = 19, so it is one column
    // wider than the others and nearly repeats the third.
    const int spans[4][2] = {{0, 19}, {10, 29}, {20, 39}, {19, 39}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(spans[i][0], h[i].x1);
        EXPECT_EQ(spans[i][1], h[i].x2);
        EXPECT_EQ(8, h[i].y1);
    }
    std::vector<VSEGMENT> v(10);
    // Same lengths turned by 90 degrees: the stroke at column 30 gives 28..32, and the strips now
    // divide the rows.
    const XYLABEL column = rec(1, 20, 0, 40, 39);
    ASSERT_EQ(0, extract_vsegments(&column, 20, 1, v.data(), &n, bits.data(), 8, counts.data(), 1024));
    ASSERT_EQ(4, n);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(28, v[i].x1);
        EXPECT_EQ(32, v[i].x2);
        EXPECT_EQ(spans[i][0], v[i].y1);
        EXPECT_EQ(spans[i][1], v[i].y2);
    }
}

TEST_F(Strips, TheSixThousandAndFirstSegmentGivesTwentyAndNoCount) {
    work_width = 64;
    work_height = 30000;
    std::vector<uint8_t> bits(8 * 30000);
    // Rows 0, 4, 8 and so on up to 29988 fall inside the candidate, which makes 7498 bands and is
    // well past the limit.
    for (int y = 0; y < 30000; y += 4) memset(&bits[y * 8], 0xFF, 8);  // 7500 separate bands
    std::vector<HSEGMENT> segs(kMaxSegments);
    // One counter per row is needed here, more than the fixture's 256.
    std::vector<int32_t> big(30000);
    int32_t n = -7;
    const XYLABEL cand = rec(1, 0, 0, 15, 29990);
    EXPECT_EQ(20, extract_hsegments(20, 0, &n, &cand, segs.data(), bits.data(), 8, big.data(), 4 * 30000));
    // On this error the count is left as it was, so a caller must look at the return code before
    // using it.
    EXPECT_EQ(-7, n);
}

// A segment that belongs to no line yet. Its trace runs one column inside each edge, so a segment
// three columns wide is traced down its middle: 10..12 gives 11.
VSEGMENT vseg(int x1, int x2, int y1, int y2, int traced) {
    VSEGMENT s{};
    s.x1 = x1, s.x2 = x2, s.y1 = y1, s.y2 = y2, s.trace = traced, s.line = -1;
    s.tracedStartY = y1, s.tracedEndY = y2, s.tracedStartX = x1 + 1, s.tracedEndX = x2 - 1;
    return s;
}

TEST(VerticalLines, TracedSegmentsChainDownIntoOneLine) {
    // Segments 0, 2 and 3 follow each other without a gap in y, each shifted one column to the
    // right. Segment 1 lies apart and has no trace.
    std::vector<VSEGMENT> s = {vseg(10, 12, 0, 19, 1), vseg(40, 42, 0, 19, 0), vseg(11, 13, 20, 39, 1),
                               vseg(12, 14, 40, 59, 1)};
    std::vector<VLINE> lines(4);
    int32_t n = -1;
    ASSERT_EQ(0, build_vlines(4, &n, 0, s.data(), lines.data(), 1));
    ASSERT_EQ(1, n);
    const VLINE& L = lines[0];
    EXPECT_EQ(10, L.x1);
    EXPECT_EQ(14, L.x2);
    EXPECT_EQ(0, L.y1);
    EXPECT_EQ(59, L.y2);
    // The end points come from the traces, not from the box: the top is the first segment's 10 + 1
    // = 11, the bottom the last one's 14 - 1 = 13.
    EXPECT_EQ(0, L.topY);
    EXPECT_EQ(11, L.topX);
    EXPECT_EQ(59, L.bottomY);
    EXPECT_EQ(13, L.bottomX);
    EXPECT_EQ(3, L.thicknessInt);
    // The untraced segment is marked with -1 and joins no line, while the chained ones store the
    // index of theirs.
    EXPECT_EQ(-1, s[1].used);
    EXPECT_EQ(0, s[3].line);
}

TEST(VerticalLines, TheThreeThousandthLineGivesThirty) {
    std::vector<VSEGMENT> s;
    // All segments cover the same rows, so none can continue another and each would need a line of
    // its own.
    for (int i = 0; i < 3001; ++i) s.push_back(vseg(3 * i, 3 * i, 0, 10, 1));
    std::vector<VLINE> lines(3001);
    int32_t n = -1;
    EXPECT_EQ(30, build_vlines(3001, &n, 0, s.data(), lines.data(), 0));
    // The count stays untouched on this error as well.
    EXPECT_EQ(-1, n);
}

TEST(VerticalLines, AShorterDuplicateIsAbsorbedButNotAcrossDottedKinds) {
    join_tolerance = 5;
    for (const int kind : {0, 1}) {
        VLINE lines[2] = {};
        // The second line lies within the rows of the first and overlaps its columns, so only the
        // kind decides between the rounds.
        lines[0].x1 = 10, lines[0].x2 = 12, lines[0].y1 = 0, lines[0].y2 = 100, lines[0].bottomY = 100;
        lines[1].x1 = 11, lines[1].x2 = 14, lines[1].y1 = 20, lines[1].y2 = 60, lines[1].bottomY = 60;
        lines[1].kind = kind;
        VSEGMENT segs[1] = {};
        segs[0].line = 1;
        absorb_vlines(2, lines, 1, segs);
        if (kind == 1) {
            EXPECT_EQ(0, lines[1].link);
            continue;
        }
        EXPECT_EQ(-1, lines[1].link);
        EXPECT_EQ(14, lines[0].x2);
        EXPECT_EQ(0, segs[0].line);
    }
}

struct Traces : ::testing::Test {
    void SetUp() override {
        work_width = 128;
        work_height = 32;
    }
};

TEST_F(Traces, AForkIsFollowedUpFirstThenDownFromTheFork) {
    // With 60 the lower branch outlasts the upper one; with 24 it ends a column earlier than the
    // upper one, at 25.
    for (const int lowerEnd : {60, 24}) {
        FormCanvas c(128, 32);
        c.fill(0, 10, 20, 10, kInk);
        c.fill(21, 9, 25, 9, kInk);        // upper branch, dies
        c.fill(21, 11, lowerEnd, 11, kInk);  // lower branch
        const std::vector<uint8_t> bits = c.bits1();
        int32_t x = 0, y = 0, up = -1, down = -1, bridged = -1;
        trace_hstroke(0, 100, 10, 8, 12, &x, &y, 1, 3, bits.data(), 16);
        if (lowerEnd == 60) {
            EXPECT_EQ(61, x);
            EXPECT_EQ(11, y);
        } else {
            EXPECT_EQ(28, x);  // the upper branch's stop wins
            EXPECT_EQ(9, y);
        }
        int32_t cx = 0, cy = 0;
        // Both versions of the trace must report the same end point.
        count_trace_hstroke(0, 100, 10, 8, 12, &cx, &cy, 1, 3, bits.data(), 16, &up, &down, &bridged);
        EXPECT_EQ(x, cx);
        EXPECT_EQ(y, cy);
        // The counters read the same in both rounds, even in the one whose end point lies on the
        // upper branch.
        EXPECT_EQ(0, up);  // the upward move is taken back at the fork
        EXPECT_EQ(1, down);
        EXPECT_EQ(0, bridged);
    }
}

TEST_F(Traces, WhiteStepsBetweenBlackPixelsCountAsBridgedExceptAsTheLastStep) {
    FormCanvas c(128, 32);
    c.fill(0, 10, 29, 10, kInk);
    // Column 30 is white on row 10 but black directly above and below it.
    c.fill(30, 9, 30, 9, kInk);
    c.fill(30, 11, 30, 11, kInk);
    c.fill(31, 10, 60, 10, kInk);
    const std::vector<uint8_t> bits = c.bits1();
    int32_t x, y, up, down, bridged;
    count_trace_hstroke(0, 50, 10, 10, 10, &x, &y, 1, 2, bits.data(), 16, &up, &down, &bridged);
    // The stroke goes on to column 60, so the walk ended at its limit of 50 and not for lack of
    // ink.
    EXPECT_EQ(50, x);
    EXPECT_EQ(1, bridged);
    // With the limit at 31 the white column is the final step, so it is not counted.
    count_trace_hstroke(0, 31, 10, 10, 10, &x, &y, 1, 2, bits.data(), 16, &up, &down, &bridged);
    EXPECT_EQ(30, x);
    EXPECT_EQ(0, bridged);
    // The vertical trace is the same walk on columns.
    FormCanvas t(32, 128);
    t.fill(10, 0, 10, 29, kInk);
    t.fill(9, 30, 9, 30, kInk);
    t.fill(11, 30, 11, 30, kInk);
    t.fill(10, 31, 10, 60, kInk);
    const std::vector<uint8_t> tb = t.bits1();
    // The fixture set 128 by 32; the turned image needs the sizes swapped before it is traced, and
    // its rows take 4 bytes.
    work_width = 32;
    work_height = 128;
    int32_t left, right;
    count_trace_vstroke(0, 10, 10, 10, 0, 50, 1, &x, &y, 2, tb.data(), 4, &left, &right, &bridged);
    EXPECT_EQ(10, x);
    EXPECT_EQ(50, y);
    EXPECT_EQ(1, bridged);
}

// Fields without a parameter stay zero. Cells are halftone unless the caller says otherwise.
CELLFRAME cell(int left, int right, int top, int bottom, int topLine, int bottomLine, int leftLine, int rightLine,
               int corners, int halftone = 1) {
    CELLFRAME c{};
    c.left = left, c.right = right, c.top = top, c.bottom = bottom;
    c.topLine = topLine, c.bottomLine = bottomLine, c.leftLine = leftLine, c.rightLine = rightLine;
    c.corners = corners;
    c.halftone = halftone;
    return c;
}

TEST(HalftoneAreas, NeighbouringHalftoneCellsBecomeOneArea) {
    CMNINFO cmn{};
    ASSERT_EQ(0, setcmn(&cmn, 100, 0));
    cmn.areas[0] = FREQAREA{0, 2, 5, 2, 0, 0, 0, 0, 0x20, 0};  // from the cell building, same bottom right
    cmn.area_count = 1;
    // The first two cells sit side by side above the third, which spans both. The fourth is not
    // halftone and must stay out, so the right edge remains at 90.
    const std::vector<CELLFRAME> cells = {
        cell(10, 50, 10, 40, 0, 1, 0, 1, 0x80), cell(50, 90, 10, 40, 0, 1, 1, 2, 0x40),
        cell(10, 90, 40, 70, 1, 2, 0, 2, 0x10), cell(100, 140, 10, 40, 0, 1, 2, 3, 0, 0)};
    ASSERT_EQ(1, sel_makeamiteninf(cells.data(), 4, &cmn));
    // The existing entry is kept and the new area is appended behind it.
    ASSERT_EQ(2, cmn.area_count);
    const FREQAREA& a = cmn.areas[1];
    EXPECT_EQ(1, a.origin);
    EXPECT_EQ(10, a.left_x);
    EXPECT_EQ(90, a.right_x);
    EXPECT_EQ(10, a.top_y);
    EXPECT_EQ(70, a.bottom_y);
    EXPECT_EQ(0, a.top_line);
    EXPECT_EQ(2, a.bottom_line);
    EXPECT_EQ(0, a.left_line);
    EXPECT_EQ(2, a.right_line);
    // The cells bring 0x80 | 0x40 | 0x10 = 0xD0; the missing 0x20 is the flag of the area that was
    // already there.
    EXPECT_EQ(0xF0, a.corner_flags);
    EXPECT_EQ(50, cells[0].right);  // the caller's cells are untouched
    // Releases the arrays that setcmn allocated.
    freecmn(&cmn);
}

}  // namespace
