/*
 * Runs the four text-line drivers over synthetic pages and, apart from them, the single steps of
 * line and block building. Components are wrapped in characters, characters are linked and seeded
 * into lines, lines grow and merge, and blocks of lines are split at separators, merged and
 * ordered. The steps hand work on through the objects: next_h and next_v carry the candidates that
 * one step sets and the next consumes, while children, parent and state record what belongs where.
 * Measuring therefore comes before linking, and linking before merging.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <thread>
#include <vector>

#include "box_page.h"
#include "layout_doubles.h"
#include "color/recognizedocument_layout.h"
#include "memcorewrapper.h"
#include "recognition/tools.h"
#include "segline_text.h"

using testsupport::box_page;
using testsupport::glyph_layout;
using testsupport::page_box;
using testsupport::separator_kind;

namespace {

using obj = ocr_layout_object;

// The lists of one driver call, freed at the end; inputs from a box page.
struct Page {
    // Tests fill input and S; the other three start empty and are filled by a driver. All five are
    // freed by the destructor, also after a driver has failed midway.
    ocr_object_list input{}, C{}, L{}, B{}, S{};
    ~Page() {
        ocr_object_list* lists[] = {&input, &C, &L, &B, &S};
        for (ocr_object_list* l : lists) segline_free_object_list(l);
    }
    void load(const box_page& page) {
        for (const page_box& g : page.glyphs) component(g, page.width, page.height);
        for (const auto& s : page.separators) {
            // A framed area carries its sides in the low four bits of the kind; a box that names
            // no side counts as framed on all four, 15.
            uint16_t kind = s.kind == separator_kind::hrule   ? uint16_t(OCR_KIND_HRULE)
                            : s.kind == separator_kind::vrule ? uint16_t(OCR_KIND_VRULE)
                            : s.kind == separator_kind::table ? uint16_t(OCR_KIND_TABLE)
                            : s.kind == separator_kind::figure
                                ? uint16_t(OCR_KIND_FIGURE)
                                : uint16_t(OCR_KIND_FRAMED | (s.sides ? s.sides : 15));
            separator(kind, s.box);
        }
    }
    obj* component(page_box b, int w = 2480, int h = 3508) {
        obj* o = segline_new_object_with_box(OCR_KIND_COMPONENT, OCR_STATE_FREE, 0, uint16_t(b.x1), uint16_t(b.y1),
                                             uint16_t(b.x2), uint16_t(b.y2));
        o->limit = o->space = {0, 0, uint16_t(w - 1), uint16_t(h - 1)};
        segline_list_append(&input, o);
        return o;
    }
    obj* separator(uint16_t kind, page_box b) {
        obj* o = segline_new_object_with_box(kind, OCR_STATE_ATTACHED, 0, uint16_t(b.x1), uint16_t(b.y1),
                                             uint16_t(b.x2), uint16_t(b.y2));
        segline_list_append(&S, o);
        return o;
    }
    // The arguments point into this Page, so they must not outlive it.
    segline_extract_args args() { return {&input, &C, &L, &B, &S, 300, 2}; }
};

using driver_fn = int (*)(segline_extract_args*);
const driver_fn all_drivers[] = {segline_extract_text_lines, segline_extract_text_lines_layout,
                                 segline_extract_text_lines_strict, segline_extract_text_lines_hinted};

// Checks the tree from both ends: exactly one character lists each input, and the input's parent
// pointer leads to an object that lists it. A component that is lost or shared by two characters
// fails the count; a parent pointer that does not match the children fails the last check.
void expect_every_input_in_one_character(const Page& p) {
    for (int i = 0; i < p.input.count; ++i) {
        const obj* in = p.input.items[i];
        int holders = 0;
        for (int c = 0; c < p.C.count; ++c) holders += segline_list_holds(&p.C.items[c]->children, in);
        EXPECT_EQ(holders, 1) << "input " << i;
        EXPECT_EQ(in->state, OCR_STATE_ATTACHED);
        ASSERT_NE(in->parent, nullptr);
        EXPECT_TRUE(segline_list_holds(&in->parent->children, in));
    }
}

TEST(TextLineDrivers, EmptyInputGivesEmptyLists) {
    for (driver_fn run : all_drivers) {
        Page p;
        segline_extract_args a = p.args();
        EXPECT_EQ(run(&a), 0);
        EXPECT_EQ(p.C.count, 0);
        EXPECT_EQ(p.L.count, 0);
        EXPECT_EQ(p.B.count, 0);
    }
}

TEST(TextLineDrivers, OneComponentBecomesAOneCharacterLineInOneBlock) {
    for (const driver_fn& run : all_drivers) {
        // The index of the driver is found by subtracting addresses, which works because run is a
        // reference to the array element; with a copy the difference would mean nothing.
        SCOPED_TRACE(int(&run - all_drivers));
        Page p;
        p.component({100, 100, 129, 129});
        segline_extract_args a = p.args();
        ASSERT_EQ(run(&a), 0);
        ASSERT_EQ(p.C.count, 1);
        ASSERT_EQ(p.L.count, 1);
        ASSERT_EQ(p.B.count, 1);
        EXPECT_EQ(p.L.items[0]->direction, OCR_DIR_HORIZONTAL);
        EXPECT_EQ(p.L.items[0]->children.count, 1);
        EXPECT_EQ(p.L.items[0]->parent, p.B.items[0]);
        EXPECT_EQ(p.B.items[0]->children.items[0], p.L.items[0]);
        EXPECT_EQ(p.B.items[0]->direction, OCR_DIR_HORIZONTAL);  // the writing direction once ordered
        expect_every_input_in_one_character(p);
    }
}

TEST(TextLineDrivers, ASmallComponentEndsAsALineInNoBlock) {
    for (driver_fn run : all_drivers) {
        Page p;
        // This is one pixel under the 10 that a block needs, so no block is left while the line
        // stays. Its state is ATTACHED all the same, so ATTACHED does not imply that a line has a
        // parent.
        p.component({100, 100, 108, 129});  // 9 wide
        segline_extract_args a = p.args();
        ASSERT_EQ(run(&a), 0);
        ASSERT_EQ(p.L.count, 1);
        EXPECT_EQ(p.B.count, 0);
        EXPECT_EQ(p.L.items[0]->state, OCR_STATE_ATTACHED);
        EXPECT_EQ(p.L.items[0]->parent, nullptr);
        expect_every_input_in_one_character(p);
    }
}

TEST(TextLineDrivers, ParagraphGivesThreeLinesInOneBlock) {
    for (const driver_fn& run : all_drivers) {
        SCOPED_TRACE(int(&run - all_drivers));
        Page p;
        box_page page;
        page.paragraph(200, 300, 3, 10);
        p.load(page);
        segline_extract_args a = p.args();
        ASSERT_EQ(run(&a), 0);
        ASSERT_EQ(p.L.count, 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(p.L.items[i]->direction, OCR_DIR_HORIZONTAL);
            EXPECT_EQ(p.L.items[i]->children.count, 10);
        }
        ASSERT_EQ(p.B.count, 1);
        EXPECT_EQ(p.B.items[0]->children.count, 3);
        expect_every_input_in_one_character(p);
    }
}

TEST(TextLineDrivers, VerticalTextGivesVerticalLines) {
    for (driver_fn run : {segline_extract_text_lines, segline_extract_text_lines_strict}) {
        Page p;
        box_page page;
        page.paragraph(300, 200, 3, 10, glyph_layout{}, true);
        p.load(page);
        segline_extract_args a = p.args();
        ASSERT_EQ(run(&a), 0);
        ASSERT_EQ(p.L.count, 3);
        for (int i = 0; i < p.L.count; ++i) EXPECT_EQ(p.L.items[i]->direction, OCR_DIR_VERTICAL);
        ASSERT_EQ(p.B.count, 1);
        // Lines and block agree in direction once a driver has finished, although a block is built
        // with the direction across its lines.
        EXPECT_EQ(p.B.items[0]->direction, OCR_DIR_VERTICAL);
        expect_every_input_in_one_character(p);
    }
}

TEST(TextLineDrivers, TwoColumnsGiveTwoBlocksInReadingOrder) {
    Page p;
    box_page page;
    page.columns(100, 100, 2, 200, 5, 8);
    p.load(page);
    segline_extract_args a = p.args();
    ASSERT_EQ(segline_extract_text_lines(&a), 0);
    ASSERT_EQ(p.B.count, 2);
    EXPECT_LT(p.B.items[0]->x1, p.B.items[1]->x1);
    // For blocks the field excluded ends as the position in reading order, 0 for the first.
    EXPECT_EQ(p.B.items[0]->excluded, 0);
    EXPECT_EQ(p.B.items[1]->excluded, 1);
    expect_every_input_in_one_character(p);
}

TEST(TextLineDrivers, MemoryFailureAnswersOneAndLeavesListsFreeable) {
    // The allowances make the driver fail at its first allocation and at three later points. The
    // page is loaded before the limit is set, so just the driver's own requests are counted, and
    // the limit is lifted before Page's destructor frees what was built so far.
    for (long allow : {0L, 5L, 40L, 200L}) {
        Page p;
        box_page page;
        page.paragraph(200, 300, 3, 10);
        p.load(page);
        segline_extract_args a = p.args();
        layout_double::allow_allocations = allow;
        int rc = segline_extract_text_lines(&a);
        layout_double::allow_allocations = -1;
        EXPECT_EQ(rc, 1) << allow;
    }
}

// ---- Blocks split at separators.
struct Blocks : ::testing::Test {
    object_pool pool;
    ocr_object_list lines{}, blocks{}, seps{};
    // Tests call this between cases as well, to begin with empty lists. Blocks go first, while the
    // lines they refer to still exist, and the pool outlives both because it is destroyed with the
    // fixture.
    void TearDown() override {
        segline_free_object_list(&blocks);
        segline_free_object_list(&lines);
        segline_free_object_list(&seps);
    }
    obj* line(page_box b, int chars = 5, uint16_t direction = OCR_DIR_HORIZONTAL) {
        obj* l = segline_new_object_with_box(OCR_KIND_LINE, OCR_STATE_FREE, direction, uint16_t(b.x1),
                                             uint16_t(b.y1), uint16_t(b.x2), uint16_t(b.y2));
        l->limit = l->space = {0, 0, 4000, 4000};
        // Characters split the width evenly and leave one empty column: 400 pixels and 5
        // characters give a step of 80, so the first covers 100 to 178 and the next starts at 180.
        // Vertical lines are cut along x too.
        int step = (b.x2 - b.x1 + 1) / chars;
        for (int i = 0; i < chars; ++i) {
            obj* c = pool.make(OCR_KIND_CHARACTER, {b.x1 + i * step, b.y1, b.x1 + i * step + step - 2, b.y2},
                               direction, OCR_STATE_ATTACHED);
            segline_list_append(&l->children, c);
        }
        segline_list_append(&lines, l);
        return l;
    }
    obj* block_of(std::vector<obj*> ls) {
        // While blocks are being built, their direction is the one in which the lines stack, so
        // horizontal lines give a vertical block. segline_order_blocks turns it round at the end.
        uint16_t d = ls[0]->direction == OCR_DIR_HORIZONTAL ? OCR_DIR_VERTICAL : OCR_DIR_HORIZONTAL;
        obj* b = segline_new_object(OCR_KIND_TEXT_BLOCK, OCR_STATE_FREE, d);
        b->limit = b->space = {0, 0, 4000, 4000};
        for (obj* l : ls) {
            segline_list_append(&b->children, l);
            l->parent = b;
            l->state = OCR_STATE_ATTACHED;
        }
        segline_list_append(&blocks, b);
        segline_fit_boxes_to_children(&blocks);
        return b;
    }
    obj* sep(uint16_t kind, page_box b) {
        obj* o = segline_new_object_with_box(kind, OCR_STATE_ATTACHED, 0, uint16_t(b.x1), uint16_t(b.y1),
                                             uint16_t(b.x2), uint16_t(b.y2));
        segline_list_append(&seps, o);
        return o;
    }
    obj* paragraph() {
        return block_of({line({100, 100, 499, 129}), line({100, 146, 499, 175}), line({100, 192, 499, 221})});
    }
};

TEST_F(Blocks, VerticalRuleEnteringByTwelvePixelsSplits) {
    // Depth is the number of rows by which the rule enters the block: its last row is 100 + depth
    // - 1, so 12 ends at 111. Ten rows are tolerated, eleven split the block.
    struct {
        int depth;
        int blocks;
    } cases[] = {{12, 2}, {9, 1}, {10, 1}, {11, 2}};
    for (const auto& c : cases) {
        TearDown();
        paragraph();
        // From above, down into the paragraph's first rows.
        sep(OCR_KIND_VRULE, {300, 20, 302, 100 + c.depth - 1});
        ASSERT_EQ(segline_split_blocks_at_separators(&blocks, &seps), 0);
        EXPECT_EQ(blocks.count, c.blocks) << c.depth;
        for (int i = 0; i < blocks.count; ++i)
            for (int k = 0; k < blocks.items[i]->children.count; ++k)
                EXPECT_EQ(blocks.items[i]->children.items[k]->parent, blocks.items[i]);
    }
}

TEST_F(Blocks, FrameAroundTheBlockDoesNotSplitATableDoes) {
    paragraph();
    sep(OCR_KIND_FRAMED | 15, {80, 80, 520, 240});
    ASSERT_EQ(segline_split_blocks_at_separators(&blocks, &seps), 0);
    EXPECT_EQ(blocks.count, 1);
    // The same box now acts as a table: even though it encloses the block, each of the three lines
    // ends in a block of its own. An empty separator list then changes nothing.
    seps.items[0]->kind = OCR_KIND_TABLE;
    ASSERT_EQ(segline_split_blocks_at_separators(&blocks, &seps), 0);
    EXPECT_EQ(blocks.count, 3);
    ocr_object_list none{};
    EXPECT_EQ(segline_split_blocks_at_separators(&blocks, &none), 0);
    EXPECT_EQ(blocks.count, 3);
}

TEST_F(Blocks, MakeBlocksDropsBlocksUnderTenPixels) {
    line({100, 100, 300, 108}, 5);  // 9 high
    line({100, 200, 300, 209}, 5);  // 10 high
    // Rows 100 to 108 make 9 and are too few, rows 200 to 209 make 10 and are enough. The line
    // without a block stays in the list, attached but with no parent.
    ASSERT_EQ(segline_make_blocks(&lines, &blocks), 0);
    ASSERT_EQ(blocks.count, 1);
    EXPECT_EQ(lines.items[0]->parent, nullptr);
    EXPECT_EQ(lines.items[0]->state, OCR_STATE_ATTACHED);
    EXPECT_EQ(lines.items[1]->parent, blocks.items[0]);
    EXPECT_EQ(blocks.items[0]->direction, OCR_DIR_VERTICAL);
}

TEST_F(Blocks, OneLineBlocksOnOneBaselineJoinByLines) {
    // S = 40 (sizes floor at 40), G = 20 for one-line blocks: 2 x (S + G) = 120 apart.
    obj* a = block_of({line({100, 100, 299, 129}, 5)});
    obj* b = block_of({line({420, 100, 619, 129}, 5)});
    // Sizes are measured from the characters up to the blocks, before the pairing that uses them.
    // Columns 300 to 419 are empty between the two lines, which are the 120 named above.
    segline_measure_objects(&pool.all);
    segline_measure_objects(&lines);
    segline_measure_objects(&blocks);
    ASSERT_EQ(a->char_size, 40);
    ASSERT_EQ(a->gap, 20);
    ASSERT_EQ(segline_pair_blocks_by_lines(&blocks), 0);
    EXPECT_EQ(a->next_h, b);
    int status = 0;
    // The return value counts the objects absorbed into the head of a chain: here 1, while a chain
    // of three gives 2. The head a stays, takes over b's line and becomes its parent, and b leaves
    // the list.
    EXPECT_EQ(segline_merge_chains(&blocks, &status), 1);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(blocks.count, 1);
    EXPECT_EQ(blocks.items[0]->children.count, 2);
    EXPECT_EQ(lines.items[1]->parent, a);
    // Along the stacking axis the same pair is too far apart for the plain pairing.
    segline_fit_boxes_to_children(&blocks);
}

TEST_F(Blocks, ReadingOrderByPageDirection) {
    // Horizontal writing (blocks of direction 2 during the driver): top-left first.
    obj* tl = block_of({line({100, 100, 499, 129})});
    obj* tr = block_of({line({700, 100, 1099, 129})});
    obj* bl = block_of({line({100, 600, 499, 629})});
    tr->excluded = 1;  // a stale overlap mark
    // Ordering rearranges the list itself, replaces the direction of each block by that of the
    // writing and reuses excluded for the reading number, so a mark from an earlier step is gone
    // afterwards.
    segline_order_blocks(&blocks);
    EXPECT_EQ(blocks.items[0], tl);
    EXPECT_EQ(tl->excluded, 0);
    EXPECT_EQ(tl->direction, OCR_DIR_HORIZONTAL);
    EXPECT_NE(blocks.items[0], tr);
    (void)bl;
    // Vertical writing: columns of vertical lines, the top-right block first.
    TearDown();
    obj* left = block_of({line({100, 100, 129, 499}, 5, OCR_DIR_VERTICAL)});
    obj* right = block_of({line({700, 100, 729, 499}, 5, OCR_DIR_VERTICAL)});
    segline_order_blocks(&blocks);
    EXPECT_EQ(blocks.items[0], right);
    EXPECT_EQ(right->excluded, 0);
    EXPECT_EQ(left->excluded, 1);
    EXPECT_EQ(right->direction, OCR_DIR_VERTICAL);
}

TEST_F(Blocks, UnnumberedBlocksHoldZero) {
    // On a vertical page each of these blocks is preceded by another, so none gets a number;
    // none may keep its stale overlap mark.
    page_box boxes[] = {{70, 60, 89, 79}, {50, 30, 69, 79}, {20, 30, 49, 39}, {30, 40, 79, 49}};
    // Each block starts with 1, so a 0 afterwards is written by the ordering and is not a default.
    // With none numbered, all four hold the same 0, which therefore does not identify the first
    // block.
    for (const page_box& b : boxes) block_of({line(b, 1, OCR_DIR_VERTICAL)})->excluded = 1;
    segline_order_blocks(&blocks);
    for (int i = 0; i < blocks.count; ++i) {
        EXPECT_EQ(blocks.items[i]->excluded, 0);
        EXPECT_EQ(blocks.items[i]->direction, OCR_DIR_VERTICAL);
    }
}

TEST_F(Blocks, UniqueLineCheck) {
    block_of({line({100, 100, 499, 129})});
    block_of({line({100, 300, 499, 329})});
    EXPECT_EQ(segline_check_unique_lines(&blocks), 1);
    // This is a different line object with the same box as the second one, so lines count as equal
    // by position and not by address.
    block_of({line({100, 300, 499, 329})});
    EXPECT_EQ(segline_check_unique_lines(&blocks), 0);
}

// ---- Block merging.
struct Merging : Blocks {
    // A block of one line whose characters each hold one 30 x 30 component.
    obj* text_block(page_box b) {
        obj* l = line(b, 4);
        for (int i = 0; i < l->children.count; ++i) {
            obj* c = l->children.items[i];
            // The merging takes its dominant size s from the components, so each character gets
            // one of 30 x 30 whatever its own width, which makes s = 30 in these tests.
            obj* cc = pool.make(OCR_KIND_COMPONENT, {c->x1, c->y1, c->x1 + 29, c->y1 + 29}, 0, OCR_STATE_ATTACHED);
            segline_list_append(&c->children, cc);
        }
        return block_of({l});
    }
};

TEST_F(Merging, BlockInsideAnotherIsAlwaysMerged) {
    obj* outer = text_block({100, 100, 600, 400});
    obj* inner = text_block({200, 200, 400, 300});
    // The pointer is taken before the merge, since inner itself is freed by it. The inner line is
    // not handed over to outer: it lives on without a parent.
    obj* inner_line = inner->children.items[0];
    sep(OCR_KIND_HRULE, {0, 250, 1000, 252});  // consulted by no rule here
    ASSERT_EQ(segline_merge_blocks(&blocks, &seps), 0);
    ASSERT_EQ(blocks.count, 1);
    EXPECT_EQ(blocks.items[0], outer);
    EXPECT_EQ(outer->children.count, 1);  // only its own lines
    EXPECT_EQ(inner_line->parent, nullptr);  // its block was freed
    EXPECT_EQ(outer->x1, 100);
}

TEST_F(Merging, SparseOverlapIsNotMerged) {
    // Two thin crossing bars: union box 500 x 500, covered far below 40 %.
    text_block({100, 300, 599, 339});
    // Each bar covers 500 x 40 = 20000 pixels and they share 40 x 40, so 38400 of the 250000 in
    // the union box are covered, about 15 %.
    text_block({300, 100, 339, 599});
    ASSERT_EQ(segline_merge_blocks(&blocks, &seps), 0);
    EXPECT_EQ(blocks.count, 2);
}

TEST_F(Merging, RuleBetweenCloseStackedBlocksPreventsTheMerge) {
    for (int excluded : {0, 1}) {
        TearDown();
        text_block({100, 100, 299, 129});
        text_block({100, 140, 299, 169});  // 10 below: closer than s = 30
        // The rule lies in the ten empty rows 130 to 139 and reaches past both sides of the
        // blocks. With excluded set it is passed over and the blocks merge.
        obj* rule = sep(OCR_KIND_HRULE, {90, 134, 310, 135});
        rule->excluded = int16_t(excluded);
        ASSERT_EQ(segline_merge_blocks(&blocks, &seps), 0);
        EXPECT_EQ(blocks.count, excluded ? 1 : 2) << excluded;
    }
}

TEST_F(Merging, SideBySideColumnsMergeUnlessARuleStandsBetween) {
    // Narrow one-line columns (W = H = 30), 41 apart: not close (s = 30), but aligned, equal
    // line counts and within 2 x W.
    for (bool rule : {false, true}) {
        TearDown();
        // Columns 130 to 170 are empty, 41 of them: more than s, so closeness cannot join the
        // blocks, but less than 2 x 30 = 60, so the side-by-side rule can.
        text_block({100, 100, 129, 400});
        text_block({171, 100, 200, 400});
        if (rule) sep(OCR_KIND_VRULE, {150, 90, 151, 410});
        ASSERT_EQ(segline_merge_blocks(&blocks, &seps), 0);
        EXPECT_EQ(blocks.count, rule ? 2 : 1) << rule;
    }
    // Tops more than H apart: not side by side.
    TearDown();
    text_block({100, 100, 129, 400});
    text_block({171, 140, 200, 440});
    ASSERT_EQ(segline_merge_blocks(&blocks, &seps), 0);
    EXPECT_EQ(blocks.count, 2);
}

TEST_F(Merging, OneBlockStaysAndACloseSecondJoinsIt) {
    text_block({100, 100, 299, 129});
    ASSERT_EQ(segline_merge_blocks(&blocks, &seps), 0);
    EXPECT_EQ(blocks.count, 1);
    text_block({100, 140, 299, 169});
    ASSERT_EQ(segline_merge_blocks(&blocks, &seps), 0);
    EXPECT_EQ(blocks.count, 1);
}

TEST_F(Merging, MemoryFailureKeepsEveryBlock) {
    text_block({100, 100, 600, 400});
    text_block({200, 200, 400, 300});
    bool merged = false;
    // Each round allows one more allocation until the merge succeeds. A failed call must leave
    // both blocks as they were, because the next round tries the same two again without rebuilding
    // them.
    for (long allow = 0; allow < 40 && !merged; ++allow) {
        layout_double::allow_allocations = allow;
        int rc = segline_merge_blocks(&blocks, &seps);
        layout_double::allow_allocations = -1;
        if (rc == 0) {
            EXPECT_EQ(blocks.count, 1);
            merged = true;
            break;
        }
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(blocks.count, 2);
    }
    EXPECT_TRUE(merged);
}

// The component tools the block merging takes its dominant sizes from.
TEST(TextLineTools, DominantSizeFromTheComponentHistogram) {
    // Heights 30 x 4, 12 x 1, 8 x 2: the dominant size is 30.
    const segline_cc_rect boxes[] = {{1, 0, 0, 9, 29, 0, 0},  {2, 20, 0, 29, 29, 0, 0}, {3, 40, 0, 49, 29, 0, 0},
                                     {4, 60, 0, 69, 29, 0, 0}, {5, 80, 0, 89, 11, 0, 0}, {6, 99, 0, 99, 7, 0, 0},
                                     {7, 110, 0, 119, 7, 0, 0}};
    uint16_t* h = nullptr;
    int top = 0, most = 0, lo = 0, hi = 0, status = -1;
    // The third argument selects heights (1) or widths (2). The array is indexed by size, so h[30]
    // is the count of boxes 30 high, and the caller must free it. The 30 in top is here both the
    // largest height and the most frequent one, and most is the number of boxes that have it.
    ASSERT_EQ(tools_size_histogram(boxes, 7, 1, &h, &top, &most), 0);
    EXPECT_EQ(top, 30);
    EXPECT_EQ(most, 4);
    EXPECT_EQ(h[30], 4);
    EXPECT_EQ(tools_find_histogram_peaks(h, top, most, &lo, &hi, &status), 30);
    EXPECT_EQ(status, 0);
    ocr_mem_free(h, OCR_MEM_HERE);
    ASSERT_EQ(tools_size_histogram(boxes, 7, 2, &h, &top, &most), 0);
    EXPECT_EQ(top, 10);  // widths
    ocr_mem_free(h, OCR_MEM_HERE);
}

// Every driver on a paragraph, and the layout driver through block merging on columns.
TEST(TextLineDriversRealHistograms, ParagraphsAndColumns) {
    for (const driver_fn& run : all_drivers) {
        SCOPED_TRACE(int(&run - all_drivers));
        Page p;
        box_page page;
        page.paragraph(200, 300, 3, 10);
        p.load(page);
        segline_extract_args a = p.args();
        ASSERT_EQ(run(&a), 0);
        ASSERT_EQ(p.L.count, 3);
        ASSERT_EQ(p.B.count, 1);
        EXPECT_EQ(p.B.items[0]->children.count, 3);
        expect_every_input_in_one_character(p);
    }
    {
        Page p;
        box_page page;
        page.columns(100, 100, 2, 200, 5, 8);
        p.load(page);
        segline_extract_args a = p.args();
        ASSERT_EQ(segline_extract_text_lines_layout(&a), 0);
        ASSERT_EQ(p.B.count, 2);
        EXPECT_LT(p.B.items[0]->x1, p.B.items[1]->x1);
        expect_every_input_in_one_character(p);
    }
    for (bool two_columns : {false, true}) {
        Page p;
        box_page page;
        if (two_columns)
            page.columns(100, 100, 2, 200, 5, 8);
        else
            page.paragraph(200, 300, 3, 10);
        p.load(page);
        segline_extract_args a = p.args();
        ASSERT_EQ(segline_extract_text_lines_layout(&a), 0) << two_columns;
        EXPECT_EQ(p.B.count, two_columns ? 2 : 1);
    }
}

// ---- Seeds and validation.
struct Seeds : ::testing::Test {
    ocr_object_list chars{}, lines{};
    // Lines refer to characters, so they are freed first; tests also call this to start a new
    // case.
    void TearDown() override {
        segline_free_object_list(&lines);
        segline_free_object_list(&chars);
    }
    obj* ch(page_box b) {
        obj* c = segline_new_object_with_box(OCR_KIND_CHARACTER, OCR_STATE_FREE, 0, uint16_t(b.x1), uint16_t(b.y1),
                                             uint16_t(b.x2), uint16_t(b.y2));
        c->limit = c->space = {0, 0, 4000, 4000};
        segline_list_append(&chars, c);
        return c;
    }
};

TEST_F(Seeds, LoneCharacterSeedsTwoLinesThatValidationDrops) {
    ch({100, 100, 129, 129});
    segline_measure_objects(&chars);
    ASSERT_EQ(segline_link_unit_neighbours(&chars), 0);
    // A character without neighbours still seeds one line in each direction, hence two lines with
    // the same box and two owners on the character.
    ASSERT_EQ(segline_seed_lines(&chars, &lines), 0);
    ASSERT_EQ(lines.count, 2);
    EXPECT_EQ(lines.items[0]->direction, OCR_DIR_HORIZONTAL);
    EXPECT_EQ(lines.items[1]->direction, OCR_DIR_VERTICAL);
    EXPECT_EQ(chars.items[0]->owners.count, 2);
    EXPECT_EQ(lines.items[0]->x1, lines.items[1]->x1);
    // Validation has to undo the seeding in full: the lines leave the list, the character loses
    // both owners, and its state stays FREE so that a later step can still place it.
    ASSERT_EQ(segline_validate_seed_lines(&chars, &lines, 300), 0);
    EXPECT_EQ(lines.count, 0);
    EXPECT_EQ(chars.items[0]->owners.count, 0);
    EXPECT_EQ(chars.items[0]->state, OCR_STATE_FREE);
}

TEST_F(Seeds, ChainOfFourKeptWhenThreeTimesAsWideAsHigh) {
    // 25 x 25 characters; pitch 17 makes the line 76 wide (kept), pitch 16 makes it 73.
    for (int pitch : {17, 16}) {
        TearDown();
        obj* prev = nullptr;
        for (int i = 0; i < 4; ++i) {
            obj* c = ch({100 + i * pitch, 100, 124 + i * pitch, 124});
            if (prev) prev->next_h = c;
            prev = c;
        }
        ASSERT_EQ(segline_seed_lines_dir(&chars, &lines, 0), 0);
        ASSERT_EQ(lines.count, 1);
        ASSERT_EQ(segline_validate_seed_lines(&chars, &lines, 300), 0);
        // The limit is 3 x 25 = 75: three pitches of 17 plus 25 make 76, three of 16 plus 25 make
        // 73.
        EXPECT_EQ(lines.count, pitch == 17 ? 1 : 0) << pitch;
        if (pitch == 17) {
            // A kept line stays FREE while its characters become ATTACHED and take its direction.
            // Their parent is not set yet, so at this point it cannot be used to find the line.
            EXPECT_EQ(lines.items[0]->state, OCR_STATE_FREE);
            EXPECT_EQ(chars.items[0]->state, OCR_STATE_ATTACHED);
            EXPECT_EQ(chars.items[0]->direction, OCR_DIR_HORIZONTAL);
            EXPECT_EQ(chars.items[0]->parent, nullptr);
        }
    }
}

TEST_F(Seeds, NeighbourLinksSmallestX1AndSizeRule) {
    obj* a = ch({100, 100, 139, 139});
    obj* b = ch({150, 100, 189, 139});  // gap 10, below half of 40
    ch({155, 145, 194, 184});           // farther left? no: x1 155 > 150
    segline_measure_objects(&chars);
    ASSERT_EQ(segline_link_unit_neighbours(&chars), 0);
    EXPECT_EQ(a->next_h, b);
    // 50 high beside 100 high: no horizontal link, a vertical one still.
    TearDown();
    obj* small = ch({100, 100, 149, 149});
    obj* big = ch({160, 100, 259, 199});
    // below is 100 high like big but as wide as small, and for a vertical link the width is what
    // has to match.
    obj* below = ch({100, 160, 149, 259});
    segline_measure_objects(&chars);
    ASSERT_EQ(segline_link_unit_neighbours(&chars), 0);
    EXPECT_EQ(small->next_h, nullptr);
    EXPECT_EQ(small->next_v, below);
    (void)big;
}

TEST_F(Seeds, SingleLinesTypedFallbacks) {
    ch({100, 100, 129, 129});
    segline_measure_objects(&chars);
    // With no line on the page yet the fallback decides: 3 is refused with 14, 0 succeeds and
    // leaves the character without a line, 2 makes a vertical one.
    EXPECT_EQ(segline_make_single_lines_typed(&chars, &lines, 3), 14);
    EXPECT_EQ(segline_make_single_lines_typed(&chars, &lines, 0), 0);
    EXPECT_EQ(lines.count, 0);
    ASSERT_EQ(segline_make_single_lines_typed(&chars, &lines, 2), 0);
    ASSERT_EQ(lines.count, 1);
    EXPECT_EQ(lines.items[0]->direction, OCR_DIR_VERTICAL);
    EXPECT_EQ(chars.items[0]->parent, lines.items[0]);
    // The next free character takes the nearest line's direction whatever the fallback.
    ch({300, 100, 329, 129});
    // Now a line exists, so the fallback is not consulted and the 3 that was refused before is
    // accepted.
    EXPECT_EQ(segline_make_single_lines_typed(&chars, &lines, 3), 0);
    EXPECT_EQ(lines.items[1]->direction, OCR_DIR_VERTICAL);
}

TEST_F(Seeds, PageDirectionVote) {
    // columns x rows of characters 30 x 30, 100 pixels apart both ways: chain heads are the
    // rows (horizontal pairing) and the columns (vertical pairing).
    struct {
        int columns, rows;
        uint16_t expected;
    } cases[] = {
        {1, 3, OCR_DIR_VERTICAL},    // v 1, h 3
        {1, 2, OCR_DIR_VERTICAL},    // v 1, h 2: one fewer is enough at 1
        {2, 3, OCR_DIR_HORIZONTAL},  // v 2, h 3: one fewer is not
        {2, 4, OCR_DIR_VERTICAL},    // v 2, h 4
        {2, 2, OCR_DIR_HORIZONTAL},  // a tie
        {3, 1, OCR_DIR_HORIZONTAL},
    };
    for (const auto& c : cases) {
        TearDown();
        // A grid of 2 columns and 4 rows has 4 horizontal chain heads and 2 vertical ones.
        // Vertical wins only with clearly fewer chains; a tie, or 2 against 3, goes to horizontal.
        for (int x = 0; x < c.columns; ++x)
            for (int y = 0; y < c.rows; ++y) ch({100 + 100 * x, 100 + 100 * y, 129 + 100 * x, 129 + 100 * y});
        segline_measure_objects(&chars);
        ASSERT_EQ(segline_decide_page_direction(&chars, &lines), 0);
        ASSERT_EQ(lines.count, c.columns * c.rows);
        for (int i = 0; i < lines.count; ++i)
            EXPECT_EQ(lines.items[i]->direction, c.expected) << c.columns << "x" << c.rows;
    }
}

TEST_F(Seeds, FragmentMergingJoinsTheTwoPartsOfACharacter) {
    ocr_object_list input{};
    // A character in two stacked halves beside two whole ones.
    page_box boxes[] = {{100, 100, 129, 112}, {100, 116, 129, 129}, {140, 100, 169, 129}, {180, 100, 209, 129}};
    for (const page_box& b : boxes) {
        obj* o = segline_new_object_with_box(OCR_KIND_COMPONENT, OCR_STATE_FREE, 0, uint16_t(b.x1), uint16_t(b.y1),
                                             uint16_t(b.x2), uint16_t(b.y2));
        segline_list_append(&input, o);
    }
    // The halves have 3 empty rows between them and together fill 100 to 129, a 30 x 30 character
    // like its neighbours, so four components give three characters.
    ASSERT_EQ(segline_wrap_components_merged(&input, &chars, 300), 0);
    EXPECT_EQ(chars.count, 3);
    EXPECT_EQ(input.items[0]->parent, input.items[1]->parent);
    EXPECT_EQ(input.items[0]->parent->y2, 129);
    for (int i = 0; i < chars.count; ++i) EXPECT_EQ(chars.items[i]->next_h, nullptr);
    segline_free_object_list(&input);
}

// Fragments are measured against the sizes from 20 up at high resolution and in the page
// pass of a colour document, else from 15 up: twenty small marks then pull the reference size
// below what joins the two halves of a character.
TEST_F(Seeds, FragmentReferenceSizeFollowsResolutionAndTheColourPass) {
    struct {
        int32_t resolution;
        uint32_t pass;
        int characters;
    } cases[] = {{200, 0, 24}, {200, 1, 23}, {200, 2, 24}, {300, 0, 23}};
    for (const auto& k : cases) {
        ocr_object_list input{};
        auto add = [&](int x1, int y1, int x2, int y2) {
            segline_list_append(&input, segline_new_object_with_box(OCR_KIND_COMPONENT, OCR_STATE_FREE, 0, uint16_t(x1),
                                                                    uint16_t(y1), uint16_t(x2), uint16_t(y2)));
        };
        // The twenty marks are 17 x 17, so they count from 15 up but not from 20 up. With two
        // larger boxes and two halves there are 24 components: 24 characters mean that the halves
        // stayed apart, 23 that they were joined.
        for (int i = 0; i < 20; ++i) add(100 + 100 * (i % 10), 300 + 100 * (i / 10), 116 + 100 * (i % 10),
                                         316 + 100 * (i / 10));
        add(100, 600, 140, 640);
        add(300, 600, 340, 640);
        add(500, 100, 529, 112);  // the two halves
        add(500, 116, 529, 129);
        // The counter is global, so it is set just for the call and cleared at once. EXPECT lets
        // the clean-up below run even after a failure, where ASSERT would leave the test.
        colour_pass_counter = k.pass;
        EXPECT_EQ(segline_wrap_components_merged(&input, &chars, k.resolution), 0);
        colour_pass_counter = 0;
        EXPECT_EQ(chars.count, k.characters) << k.resolution << " " << k.pass;
        segline_free_object_list(&chars);
        segline_free_object_list(&input);
    }
}

// ---- Growth.
struct Growth : Seeds {
    obj* line(page_box b, int n) {
        obj* l = segline_new_object_with_box(OCR_KIND_LINE, OCR_STATE_FREE, OCR_DIR_HORIZONTAL, uint16_t(b.x1),
                                             uint16_t(b.y1), uint16_t(b.x2), uint16_t(b.y2));
        l->limit = l->space = {0, 0, 4000, 4000};
        // Characters are two columns narrower than their step: 100 pixels and 4 characters give w
        // = 25 and boxes 23 wide. They also stand in chars, ATTACHED, so the extension search has
        // to tell them from free ones.
        int w = (b.x2 - b.x1 + 1) / n;
        for (int i = 0; i < n; ++i) {
            obj* c = ch({b.x1 + i * w, b.y1, b.x1 + i * w + w - 3, b.y2});
            c->state = OCR_STATE_ATTACHED;
            c->parent = l;
            segline_list_append(&l->children, c);
        }
        segline_list_append(&lines, l);
        return l;
    }
};

TEST_F(Growth, ClaimsGoToTheSmallerGapTheEarlierOnATie) {
    struct {
        int left_gap, right_gap;
        bool left_wins;
    } cases[] = {{10, 12, true}, {12, 10, false}, {10, 10, true}};
    for (const auto& c : cases) {
        TearDown();
        // Left line ends before the character (it is that line's after candidate); the right
        // line starts after it (its before candidate).
        obj* left = line({100, 100, 199, 129}, 4);
        obj* free_char = ch({200 + c.left_gap, 100, 229 + c.left_gap, 129});
        obj* right = line({230 + c.left_gap + c.right_gap, 100, 329 + c.left_gap + c.right_gap, 129}, 4);
        // For a line, next_v holds the candidate after it and next_h the one before it. In the
        // first case the character covers 210 to 239 and the right line starts at 252: gaps 10 and
        // 12, so left wins.
        left->next_v = free_char;
        right->next_h = free_char;
        int status = -1;
        EXPECT_EQ(segline_claim_extensions(&chars, &lines, &status), 1);
        EXPECT_EQ(status, 0);
        obj* winner = c.left_wins ? left : right;
        obj* loser = c.left_wins ? right : left;
        EXPECT_TRUE(segline_list_holds(&winner->children, free_char));
        EXPECT_FALSE(segline_list_holds(&loser->children, free_char));
        EXPECT_EQ(free_char->state, OCR_STATE_ATTACHED);
        // The winner's candidates are cleared: its end has moved, and the next search has to start
        // afresh.
        EXPECT_EQ(winner->next_h, nullptr);
        EXPECT_EQ(winner->next_v, nullptr);
    }
}

TEST_F(Growth, TwoAfterClaimsSmallerGapWins) {
    obj* a = line({100, 100, 199, 129}, 4);
    obj* b = line({100, 100, 204, 129}, 4);
    obj* c = ch({220, 100, 249, 129});
    a->next_v = c;  // gap 21
    b->next_v = c;  // gap 16
    int status = 0;
    EXPECT_EQ(segline_claim_extensions(&chars, &lines, &status), 1);
    EXPECT_TRUE(segline_list_holds(&b->children, c));
    EXPECT_FALSE(segline_list_holds(&a->children, c));
}

TEST_F(Growth, ExtensionsFindTheNearestFreeCharacters) {
    obj* l = line({200, 100, 399, 129}, 5);
    obj* before = ch({160, 100, 189, 129});
    obj* after = ch({405, 100, 434, 129});
    ch({440, 100, 469, 129});  // farther after
    segline_measure_objects(&chars);
    segline_measure_objects(&lines);
    ASSERT_EQ(segline_find_extensions(&chars, &lines), 0);
    EXPECT_EQ(l->next_h, before);
    EXPECT_EQ(l->next_v, after);
    ASSERT_EQ(segline_find_extensions_aligned(&chars, &lines), 0);
    EXPECT_EQ(l->next_v, after);
}

TEST_F(Growth, ChainOfThreeLinesMergesIntoTheFirst) {
    obj* a = line({100, 100, 199, 129}, 4);
    obj* b = line({220, 100, 319, 129}, 4);
    obj* c = line({340, 100, 439, 129}, 4);
    segline_measure_objects(&chars);
    segline_measure_objects(&lines);
    ASSERT_EQ(segline_pair_lines_near(&lines), 0);
    EXPECT_EQ(a->next_h, b);
    EXPECT_EQ(b->next_h, c);
    int heads_status = 0;
    EXPECT_EQ(segline_count_chain_heads(&lines, &heads_status), 1);
    int status = -1;
    // Fetched before the merge because c leaves the list in it. Four characters from each line end
    // in a, 12 in all, and their parent pointers must follow.
    obj* moved = c->children.items[0];
    EXPECT_EQ(segline_merge_chains(&lines, &status), 2);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(lines.count, 1);
    EXPECT_EQ(lines.items[0], a);
    EXPECT_EQ(a->children.count, 12);
    EXPECT_EQ(moved->parent, a);
}

TEST_F(Growth, NearPairingSingleCharacterException) {
    for (int small_chars : {1, 4}) {
        TearDown();
        obj* big = line({100, 100, 499, 199}, 4);  // S 100
        // Sizes 100 and 50 are too different for a pair of lines, but a line of one character is
        // exempt. The sizes are asserted below because the case rests on them.
        obj* small = line({510, 150, 510 + 50 * small_chars - 1, 199}, small_chars);  // S 50
        segline_measure_objects(&chars);
        segline_measure_objects(&lines);
        ASSERT_EQ(big->char_size, 100);
        ASSERT_EQ(small->char_size, 50);
        ASSERT_EQ(segline_pair_lines_near(&lines), 0);
        EXPECT_EQ(big->next_h, small_chars == 1 ? small : nullptr) << small_chars;
    }
}

TEST_F(Growth, CyclicSuccessorLinksEndTheWalk) {
    {
        // A head whose chain runs back into itself: the walk ends at the visited line.
        obj* a = line({100, 100, 199, 129}, 2);
        obj* b = line({220, 100, 319, 129}, 2);
        obj* c = line({340, 100, 439, 129}, 2);
        a->next_h = b;
        b->next_h = c;
        // The walk goes a, b, c and meets b again. b and c are absorbed once each, so the result
        // is 2 and a holds 2 + 2 + 2 characters.
        c->next_h = b;
        int status = -1;
        EXPECT_EQ(segline_merge_chains(&lines, &status), 2);
        EXPECT_EQ(status, 0);
        ASSERT_EQ(lines.count, 1);
        EXPECT_EQ(a->children.count, 6);
    }
    TearDown();
    {
        // A cycle without a head is never walked and stays whole.
        obj* a = line({100, 100, 199, 129}, 2);
        obj* b = line({220, 100, 319, 129}, 2);
        line({340, 100, 439, 129}, 2);
        a->next_h = b;
        b->next_h = a;
        int status = -1;
        EXPECT_EQ(segline_merge_chains(&lines, &status), 0);
        EXPECT_EQ(lines.count, 3);
        EXPECT_EQ(a->children.count, 2);
    }
}

// ---- Objects from areas, nest boxes and drawn characters.
TEST(InputObjects, BorderRulesAndTinyNestBoxesMakeNoObject) {
    ocr_object_list all{}, figures{}, tables{}, rules{}, framed{}, thin{}, text{};
    // Rules at 40 from the page edge are dropped and at 41 kept, judged by y for a horizontal rule
    // and by x for a vertical one.
    segline_rule_segment r[] = {{100, 40, 800, 42, 4}, {100, 41, 800, 43, 4}, {40, 200, 42, 900, 0},
                                {41, 200, 43, 900, 0}};
    segline_rule_list rl{4, r};
    segline_area_box table{200, 200, 600, 600, 0, 0}, frame{700, 700, 900, 900, 0, 5};
    segline_area_lists areas{};
    areas.pairs[0] = {16, 1, &table};
    areas.pairs[3] = {48, 1, &frame};
    // The first box ends at row 3470 of 3508, close to the bottom edge, and makes no object; the
    // second does.
    segline_cc_rect thin_cc[] = {{0, 100, 3468, 900, 3470, 0, 0}, {0, 100, 3000, 900, 3002, 0, 0}};
    ASSERT_EQ(segline_make_objects_from_areas(&areas, &rl, thin_cc, 2, &all, &figures, &tables, &rules, &framed,
                                              &thin, 2480, 3508),
              0);
    ASSERT_EQ(rules.count, 2);
    EXPECT_EQ(rules.items[0]->y1, 41);
    EXPECT_EQ(rules.items[0]->kind, OCR_KIND_HRULE);
    EXPECT_EQ(rules.items[1]->x1, 41);
    EXPECT_EQ(rules.items[1]->kind, OCR_KIND_VRULE);
    EXPECT_EQ(tables.count, 1);
    ASSERT_EQ(framed.count, 1);
    EXPECT_EQ(framed.items[0]->kind, 0x35);
    EXPECT_EQ(thin.count, 1);
    // Two rules, one table, one frame and one thin box. The lists do not share objects, as the
    // next check shows for the table, so each list can be freed separately without freeing an
    // object twice.
    EXPECT_EQ(all.count, 5);
    EXPECT_NE(all.items[0], tables.items[0]);  // two equal objects
    segline_cc_rect nest[] = {{0, 10, 10, 12, 12, 0, 0}, {0, 20, 10, 23, 12, 0, 0}};
    ASSERT_EQ(segline_make_text_area_objects(nest, 2, 2480, 3508, &all, &text), 0);
    ASSERT_EQ(text.count, 1);
    EXPECT_EQ(text.items[0]->x1, 20);
    ocr_object_list* lists[] = {&all, &figures, &tables, &rules, &framed, &thin, &text};
    for (ocr_object_list* l : lists) segline_free_object_list(l);
}

TEST(InputObjects, DrawnCharactersSkipSpacesAndPoints) {
    ocr_result_char chars[4];
    memset(chars, 0, sizeof chars);
    auto set = [&](int i, uint16_t code, int l, int t, int r, int b) {
        chars[i].candidates[0].code = code;
        chars[i].box = {uint16_t(l), uint16_t(t), uint16_t(r), uint16_t(b)};
    };
    set(0, 0x41, 110, 110, 139, 139);
    set(1, 0x20, 150, 110, 179, 139);
    set(2, 0x8140, 190, 110, 219, 139);
    set(3, 0x42, 230, 110, 259, 139);
    ocr_image_args region{};
    // x takes the low 16 bits and y the high 16. The origin is subtracted from each box, so 110
    // becomes 10.
    region.start = 100 | (100u << 16);
    region.end = 1000 | (1000u << 16);
    ocr_object_list seps{}, out{};
    ASSERT_EQ(segline_make_char_objects(chars, 4, 900, 900, &region, &seps, &out), 0);
    ASSERT_EQ(out.count, 2);
    EXPECT_EQ(out.items[0]->x1, 10);
    EXPECT_EQ(out.items[0]->mark, 0);
    // mark is the index in the input array, 3, and not the position in the output, so an object
    // can be traced back to its character despite the skipped ones.
    EXPECT_EQ(out.items[1]->mark, 3);
    EXPECT_EQ(out.items[1]->limit.x2, 899);
    segline_free_object_list(&out);
}

// ---- The join-blocks rule switch is per thread.
TEST(JoinBlocksFlag, EachThreadReadsItsOwnLastValue) {
    segline_set_join_blocks_flag(1);
    int32_t seen_on_other = -1;
    std::thread other([&] {
        // The other thread reads before it writes and finds 0, its own initial value, not the 1
        // set here; its write does not reach this thread. join() comes before the comparison, so
        // seen_on_other is complete.
        seen_on_other = segline_join_blocks_flag();
        segline_set_join_blocks_flag(0);
    });
    other.join();
    EXPECT_EQ(seen_on_other, 0);
    EXPECT_EQ(segline_join_blocks_flag(), 1);
    segline_set_join_blocks_flag(0);
}

}  // namespace
