// The text-block tree: judgement, noise, cuts and row statistics, and the whole extraction
// over pages of generated glyphs read with the generated dictionary set.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

#include "engineparam.h"
#include "profiler.h"
#include "segline_tree_extract4.h"
#include "segment_page.h"
#include "dict_maker.h"
#include "test_root.h"
#include "text_pages.h"

namespace {

using obj = ocr_layout_object;

// Corners are inclusive and narrowed to 16 bits, so they must lie in 0 to 65535. The caller owns
// the object until a list takes it.
obj* comp(int x1, int y1, int x2, int y2) {
    return segline_new_object_with_box(OCR_KIND_COMPONENT, OCR_STATE_FREE, 0, uint16_t(x1), uint16_t(y1),
                                       uint16_t(x2), uint16_t(y2));
}
// The children are appended before the union, because the box of the new object is computed from
// theirs. The children are linked, not copied.
obj* node(uint16_t kind, std::vector<obj*> children) {
    obj* o = segline_new_object(kind, OCR_STATE_FREE, 0);
    for (obj* c : children) segline_list_append(&o->children, c);
    segline_tree_extract4_union_box(o);
    return o;
}

// Glyph boxes of 20 x 24 at pitch 28, lines at `line_pitch`.
struct glyph {
    int x1, y1, x2, y2;
};
// Glyphs come line by line, so line l starts at index l * per_line; the tests that build blocks
// from index ranges rely on this. Eight pixels separate neighbours in a line and, at the default
// pitch, 16 separate lines.
std::vector<glyph> lines_of(int lines, int per_line, int x = 10, int y = 10, int line_pitch = 40) {
    std::vector<glyph> g;
    for (int l = 0; l < lines; ++l)
        for (int k = 0; k < per_line; ++k)
            g.push_back({x + 28 * k, y + line_pitch * l, x + 28 * k + 19, y + line_pitch * l + 23});
    return g;
}

// The value is kept outside the fixture, so Tree::TearDown resets the parameters before the next
// test.
void set_param(const char* name, const char* value) { engine_param_store(engine_param_slot(name), value); }


// The generated glyph of code drawn into the box (its 7 x 9 cells stretched to fill it); boxes
// too small for a glyph are filled.
void draw_glyph_in(testsupport::bit_page& page, uint16_t code, int x1, int y1, int x2, int y2) {
    const int w = x2 - x1 + 1, h = y2 - y1 + 1;
    int index = 0;
    while (index < dictmaker::glyph_count() && dictmaker::glyph_code(index) != code) ++index;
    // A code not found leaves index equal to the glyph count, and this test must come before
    // draw_glyph so that such an index is never drawn. Code 0 takes this way to a solid box.
    if (w < 8 || h < 8 || index == dictmaker::glyph_count()) {
        page.fill(x1, y1, x2, y2);
        return;
    }
    const dictmaker::glyph g = dictmaker::draw_glyph(index);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Each pixel takes the cell it falls in, rounding down, so the last pixel still hits
            // the last cell: with 7 cells over 20 pixels, x = 19 gives 133 / 20 = 6.
            const int gx = x * g.width / w, gy = y * g.height / h;
            if ((g.bits[size_t(gy) * g.bytes_per_line + gx / 8] >> (7 - gx % 8)) & 1) page.set(x1 + x, y1 + y);
        }
}

// Holds the page and the five lists that one extraction works on. A test adds ink and components
// together, calls run, then looks at the lists. After a run the characters, rows and blocks of the
// tree each stand in their own list, so the teardown frees list by list. A test that builds blocks
// by hand has rows and characters in no list and must free that tree itself.
class Tree : public ::testing::Test {
protected:
    testsupport::bit_page page{320, 240};
    ocr_object_list comps{}, chars{}, rows{}, blocks{}, areas{};
    tb_extract_params params = segline_tree_extract4_default_params();

    void SetUp() override {
        ASSERT_EQ(texttest::install_dictionaries(), 0);
    }
    void TearDown() override {
        texttest::remove_dictionaries();
        for (ocr_object_list* l : {&comps, &chars, &rows, &blocks, &areas}) segline_free_object_list(l);
        reset_engine_params();
    }
    // Components of the glyph of code drawn into each box (code 0: filled boxes).
    void add(const std::vector<glyph>& g, uint16_t code = 0x41) {
        for (const glyph& b : g) {
            draw_glyph_in(page, code, b.x1, b.y1, b.x2, b.y2);
            segline_list_append(&comps, comp(b.x1, b.y1, b.x2, b.y2));
        }
    }
    // The region is the whole page with an inclusive end corner. The pixels go in as an argument
    // of their own, so the bits of the image arguments stay null.
    int run(int mode = 2, int only_horizontal = 0) {
        ocr_image_args a{};
        a.resolution_and_stride = OCR_IMAGE_WORD(300, page.stride);
        a.height = page.height;
        a.start = OCR_POINT(0, 0);
        a.end = OCR_POINT(page.width - 1, page.height - 1);
        return segline_tree_extract4_extract_blocks(&comps, &chars, &rows, &blocks, &areas, a, params,
                                                    page.bits.data(), mode, only_horizontal, nullptr, 0);
    }
    // Hand-written areas also end up in the block list, so blocks.count alone may be more than the
    // number of text blocks.
    int text_blocks() const {
        int n = 0;
        for (int i = 0; i < blocks.count; ++i) n += blocks.items[i]->kind == OCR_KIND_TEXT_BLOCK;
        return n;
    }
};

// As the distance grows the answer goes from 1 (accepted) through -1 (doubtful) to 0 (rejected).
// Several cases sit on both sides of a limit: for 0x21, 816 is still accepted and 817 is doubtful;
// for 0xEAA1, 1300 is doubtful and 1301 rejected.
TEST(TreeJudgement, TableRowsThenCodeRanges) {
    struct Case {
        uint16_t code;
        int distance, expected;
    } cases[] = {{0x21, 816, 1},    {0x21, 817, -1},   {0x21, 1001, 0},  {0xEAA1, 1200, 1}, {0xEAA1, 1300, -1},
                 {0xEAA1, 1301, 0}, {0x20, 978, 1},    {0x20, 1111, 0},  {0x20, 1110, -1},  {0x93FA, 1022, 1},
                 {0x9000, 1374, 1}, {0x9000, 1554, 0}, {0xE000, 1640, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(segline_tree_extract4_judge_char(c.code, c.distance), c.expected) << std::hex << c.code << " "
                                                                                  << std::dec << c.distance;
    int n = 0;
    const tb_char_distance_row* t = segline_tree_extract4_distance_table(&n);
    // The strict comparison also rules out a code listed twice.
    for (int i = 1; i < n; ++i) EXPECT_LT(t[i - 1].code, t[i].code) << "sorted by code";
}

TEST(TreeNoise, ThinTinyAndFrameTouchingComponents) {
    const tb_extract_params p = segline_tree_extract4_default_params();
    struct Case {
        int x1, y1, x2, y2;
        bool noise;
    } cases[] = {
        {10, 10, 60, 10, true},    // one pixel thick
        {10, 10, 12, 12, true},    // 3 x 3
        {10, 10, 13, 12, false},   // 4 x 3
        {1, 50, 200, 57, true},    // 200 x 8 on the frame line: ratio 25
        {20, 50, 219, 57, false},  // the same away from it
        {1, 50, 6, 89, false},     // 6 x 40 on the frame: ratio 6, no side of 5
        {1, 50, 5, 89, true},      // 5 x 40 on the frame
        {20, 50, 24, 89, false},   // 5 x 40 away from it
    };
    for (const Case& c : cases) {
        obj* o = comp(c.x1, c.y1, c.x2, c.y2);
        // The frame runs from (1, 1) to (299, 199), so the boxes with x1 = 1 touch its left side.
        // Sizes count both end pixels: 10 to 13 is four wide, which is enough to keep a component
        // three high.
        EXPECT_EQ(segline_tree_extract4_is_noise(o, 1, 1, 299, 199, p), c.noise ? 1 : 0)
            << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
        segline_free_object(o);
    }
}

TEST_F(Tree, OnlyNoiseGivesNoBlockAndSucceeds) {
    const std::vector<glyph> thin = {{10, 10, 60, 10}, {80, 10, 80, 50}}, tiny = {{10, 10, 12, 12}, {40, 40, 42, 41}};
    for (const std::vector<glyph>& boxes : {thin, tiny}) {
        // The second pass can reuse the lists because the first must leave them empty. These boxes
        // are too small for a glyph, so they are drawn solid whatever the code.
        add(boxes);
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(blocks.count, 0);
        EXPECT_EQ(comps.count, 0) << "noise is removed and freed";
    }
}

TEST(TreeCuts, ChildCutSplitsAComponentAcrossTheCut) {
    // [10, 30] at x = 20, side 0: [10, 20] stays, [21, 30] goes to a new character.
    ocr_object_list cl{};
    obj* c = comp(10, 0, 30, 9);
    segline_list_append(&cl, c);
    obj* ch = node(OCR_KIND_CHARACTER, {c});
    obj* row = node(OCR_KIND_LINE, {ch});
    ASSERT_EQ(segline_tree_extract4_cut_children(&row->children, ch, 20, 2, 0, 1, &cl), 0);
    ASSERT_EQ(row->children.count, 2);
    EXPECT_EQ(ch->children.count, 1);
    EXPECT_EQ(ch->children.items[0]->x1, 10);
    EXPECT_EQ(ch->children.items[0]->x2, 20);
    const obj* other = row->children.items[1];
    ASSERT_EQ(other->children.count, 1);
    EXPECT_EQ(other->children.items[0]->x1, 21);
    EXPECT_EQ(other->children.items[0]->x2, 30);
    EXPECT_EQ(other->x1, 21);
    // The component list has to follow the cut: the right part is added to it and the left part
    // stays, so the list and the tree name the same components.
    EXPECT_EQ(cl.count, 2) << "the parts replace the cut component";
    // Components belong to this list and characters to the row's children, so each level is freed
    // on its own and nothing is freed twice.
    segline_free_object_list(&cl);
    segline_free_object_list(&row->children);
    segline_free_object(row);

    // [20, 30]: the one-pixel part [20, 20] is dropped and no node is made.
    c = comp(20, 0, 30, 9);
    segline_list_append(&cl, c);
    ch = node(OCR_KIND_CHARACTER, {c});
    row = node(OCR_KIND_LINE, {ch});
    ASSERT_EQ(segline_tree_extract4_cut_children(&row->children, ch, 20, 2, 0, 1, &cl), 0);
    ASSERT_EQ(row->children.count, 1);
    ASSERT_EQ(ch->children.count, 1);
    EXPECT_EQ(ch->children.items[0]->x1, 21);
    EXPECT_EQ(ch->children.items[0]->x2, 30);
    // The dropped pixel column leaves no entry behind; only the part from 21 to 30 remains listed.
    EXPECT_EQ(cl.count, 1);
    segline_free_object_list(&cl);
    segline_free_object_list(&row->children);
    segline_free_object(row);
}

TEST(TreeCuts, BlockCutBetweenRowsAndAStraddlingCharacter) {
    obj* a = node(OCR_KIND_CHARACTER, {comp(0, 0, 19, 23)});
    obj* b = node(OCR_KIND_CHARACTER, {comp(0, 40, 19, 63)});
    obj* tall = node(OCR_KIND_CHARACTER, {comp(30, 0, 49, 63)});
    obj* block = node(OCR_KIND_TEXT_BLOCK, {node(OCR_KIND_LINE, {a}), node(OCR_KIND_LINE, {b})});
    ocr_object_list bl{};
    segline_list_append(&bl, block);
    segline_tree_extract4_set_direction(block, 1);
    // The rows cover y 0 to 23 and 40 to 63, so a cut at 31 falls in the white between them and
    // each row goes whole to one side.
    ASSERT_EQ(segline_tree_extract4_cut_block(&bl, block, 31, 1, 0), 0);
    ASSERT_EQ(bl.count, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(bl.items[i]->direction, 1);
        EXPECT_EQ(bl.items[i]->children.count, 1);
        // Both sides are measured again after the cut: 23 - 0 + 1 and 63 - 40 + 1 are both 24.
        EXPECT_EQ(bl.items[i]->char_size, 24) << "the row height";
    }
    EXPECT_EQ(bl.items[0], block) << "the block keeps its identity";
    EXPECT_EQ(bl.items[1]->y1, 40);
    // A character across the cut prevents it.
    segline_list_append(&block->children.items[0]->children, tall);
    // The tall character covers y 0 to 63 and so lies on both sides of 31. A cut that is not made
    // still counts as success and returns 0.
    ASSERT_EQ(segline_tree_extract4_cut_block(&bl, block, 31, 1, 0), 0);
    EXPECT_EQ(bl.count, 2);
    // Kind 0 frees the components along with the tree, as no other list holds them here. The tall
    // character goes too, since it was hung into the first row.
    segline_tree_extract4_free_list(&bl, 0);
}

TEST(TreeRows, PitchByHeadsOfOverlappingGroupsAndMedianByArea) {
    struct Case {
        std::vector<int> centres;
        int direction, pitch;
    } cases[] = {{{10, 30, 50}, 1, 20}, {{10, 11, 30}, 1, 10}, {{10}, 1, 0}, {{10, 30}, 0, -1}, {{10, 30, 50}, 2, 0}};
    for (const Case& c : cases) {
        std::vector<obj*> cs;
        for (int m : c.centres) cs.push_back(node(OCR_KIND_CHARACTER, {comp(m - 5, 0, m + 5, 9)}));
        obj* row = node(OCR_KIND_LINE, cs);
        row->direction = uint16_t(c.direction);
        EXPECT_EQ(segline_tree_extract4_row_pitch(row), c.pitch) << c.centres.size() << " " << c.direction;
        segline_tree_extract4_free_object(row, 0);
    }
    std::vector<obj*> cs;
    // Each box is 10 by area / 10 when measured as x2 - x1 and y2 - y1, without the extra pixel.
    // Sorted, the areas are 10, 20, 30 and 40; with an even count the upper of the two middle
    // ones, 30, is the median.
    for (int area : {40, 10, 30, 20}) cs.push_back(node(OCR_KIND_CHARACTER, {comp(0, 0, 10, area / 10)}));
    obj* block = node(OCR_KIND_TEXT_BLOCK, {node(OCR_KIND_LINE, cs)});
    const obj* m = segline_tree_extract4_median_char(block);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ((m->x2 - m->x1) * (m->y2 - m->y1), 30);
    segline_tree_extract4_free_object(block, 0);
}

TEST_F(Tree, OneComponentIsOneBlockRowAndCharacter) {
    add({{40, 40, 59, 63}});
    ASSERT_EQ(run(), 0);
    ASSERT_EQ(blocks.count, 1);
    const obj* b = blocks.items[0];
    EXPECT_EQ(b->spacing_a, 0);
    EXPECT_EQ(b->spacing_b, 0);
    ASSERT_EQ(b->children.count, 1);
    ASSERT_EQ(b->children.items[0]->children.count, 1);
    EXPECT_EQ(rows.count, 1);
    EXPECT_EQ(chars.count, 1);
    // The character must point at the very object in the component list, not at a copy, and the
    // parent links must lead back up to the block.
    EXPECT_EQ(chars.items[0]->children.items[0], comps.items[0]);
    EXPECT_EQ(chars.items[0]->parent, rows.items[0]);
    EXPECT_EQ(rows.items[0]->parent, b);
}

TEST_F(Tree, EquallySpacedLineEndsAsOneBlockHoldingEachGlyphOnce) {
    add(lines_of(1, 8));
    ASSERT_EQ(run(), 0);
    ASSERT_EQ(text_blocks(), 1);
    const obj* b = blocks.items[0];
    ASSERT_EQ(b->children.count, 1);
    const obj* row = b->children.items[0];
    ASSERT_EQ(row->children.count, 8);
    std::vector<const obj*> held;
    for (int k = 0; k < row->children.count; ++k) {
        ASSERT_EQ(row->children.items[k]->children.count, 1);
        held.push_back(row->children.items[k]->children.items[0]);
    }
    // Counting by address shows that no glyph was lost and none was put into two characters.
    for (int i = 0; i < comps.count; ++i)
        EXPECT_EQ(std::count(held.begin(), held.end(), comps.items[i]), 1) << i;
    EXPECT_EQ(b->direction, 1);
    // The gap of a block is the step from one character to the next, here the pitch of 28, not the
    // eight white pixels between boxes.
    EXPECT_EQ(b->gap, 28);
}

TEST_F(Tree, ThreeLinesOfTenByDirectionMode) {
    // Mode 2 finds the three lines as they run. Mode 1 reads the same grid as ten columns of
    // three, in direction 2, unless only_horizontal is set, which brings back the three rows.
    struct Case {
        int mode, only_horizontal, rows, per_row, direction;
    } cases[] = {{2, 0, 3, 10, 1}, {1, 0, 10, 3, 2}, {1, 1, 3, 10, 1}};
    for (const Case& c : cases) {
        // Every case needs fresh ink and empty lists, since the previous run left its components
        // and tree in them.
        page = testsupport::bit_page(320, 240);
        segline_free_object_list(&comps);
        segline_free_object_list(&chars);
        segline_free_object_list(&rows);
        segline_free_object_list(&blocks);
        add(lines_of(3, 10));
        ASSERT_EQ(run(c.mode, c.only_horizontal), 0);
        ASSERT_EQ(blocks.count, 1) << c.mode;
        const obj* b = blocks.items[0];
        EXPECT_EQ(b->direction, c.direction) << c.mode;
        ASSERT_EQ(b->children.count, c.rows) << c.mode;
        for (int r = 0; r < b->children.count; ++r) EXPECT_EQ(b->children.items[r]->children.count, c.per_row);
        EXPECT_EQ(chars.count, 30);
    }
}

// A block holding every component as a character in one row, as the column step leaves it.
obj* one_row_block(const ocr_object_list& cs) {
    // The position of the components plays no part here: glyphs of several lines all land in one
    // row, and the line step has to sort them out. The block only borrows the components, so it
    // must be freed with OCR_KIND_COMPONENT while their list still owns them.
    std::vector<obj*> ch;
    for (int i = 0; i < cs.count; ++i) ch.push_back(node(OCR_KIND_CHARACTER, {cs.items[i]}));
    return node(OCR_KIND_TEXT_BLOCK, {node(OCR_KIND_LINE, ch)});
}

TEST_F(Tree, LineStepCutsOffARowAfterThreeTimesTheGap) {
    std::vector<glyph> g = lines_of(3, 10);
    // The third line covers y 90 to 113, and the usual white between lines is 40 - 24 = 16.
    // Starting the fourth at 162 leaves 48 white rows, exactly three times that.
    for (const glyph& k : lines_of(1, 10, 10, 10 + 80 + 24 + 48)) g.push_back(k);
    add(g);
    segline_list_append(&blocks, one_row_block(comps));
    ocr_image_args a{};
    a.resolution_and_stride = OCR_IMAGE_WORD(300, page.stride);
    a.bits = page.bits.data();
    a.end = OCR_POINT(page.width - 1, page.height - 1);
    ASSERT_EQ(segline_tree_extract4_extract_lines(&blocks, &comps, &areas, &a, params, 2), 0);
    ASSERT_EQ(blocks.count, 2);
    EXPECT_EQ(blocks.items[0]->children.count, 3);
    ASSERT_EQ(blocks.items[1]->children.count, 1);
    EXPECT_EQ(blocks.items[1]->y1, 162);
    // The hand-built tree must be gone before run fills the same list. Stopping at the components
    // keeps them for that run.
    segline_tree_extract4_free_list(&blocks, OCR_KIND_COMPONENT);

    // The whole extraction keeps them apart as well.
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(blocks.count, 2);
    EXPECT_EQ(rows.count, 4);
}

TEST_F(Tree, UnderlineBandMakesNoRow) {
    std::vector<glyph> g = lines_of(1, 6, 0, 0);
    // A bar 70 wide and 2 high, six rows below the glyphs, which end at y = 23. It reaches under
    // the first three of them only.
    g.push_back({0, 30, 69, 31});
    add(g);
    obj* underline = comps.items[6];
    segline_list_append(&blocks, one_row_block(comps));
    ocr_image_args a{};
    a.resolution_and_stride = OCR_IMAGE_WORD(300, page.stride);
    a.bits = page.bits.data();
    a.end = OCR_POINT(page.width - 1, page.height - 1);
    ASSERT_EQ(segline_tree_extract4_extract_lines(&blocks, &comps, &areas, &a, params, 2), 0);
    ASSERT_EQ(blocks.count, 1);
    ASSERT_EQ(blocks.items[0]->children.count, 1);
    const obj* row = blocks.items[0]->children.items[0];
    EXPECT_EQ(row->children.count, 6);
    // The bar must not turn up as a character of the glyph row either, even though one_row_block
    // had put it into the same row.
    for (int k = 0; k < row->children.count; ++k) EXPECT_NE(row->children.items[k]->children.items[0], underline);
    EXPECT_EQ(comps.count, 7) << "the underline stays a component";
    segline_tree_extract4_free_list(&blocks, OCR_KIND_COMPONENT);
}

TEST_F(Tree, LineAtTheRegionsTopEdgeKeepsItsRow) {
    // Six glyphs along x: the y segments come from the pixel profile, whose run starts at 0.
    add(lines_of(1, 6, 0, 0));
    segline_list_append(&blocks, one_row_block(comps));
    ocr_image_args a{};
    a.resolution_and_stride = OCR_IMAGE_WORD(300, page.stride);
    a.bits = page.bits.data();
    a.end = OCR_POINT(page.width - 1, page.height - 1);
    ASSERT_EQ(segline_tree_extract4_extract_lines(&blocks, &comps, &areas, &a, params, 0), 0);
    ASSERT_EQ(blocks.count, 1);
    ASSERT_EQ(blocks.items[0]->children.count, 1);
    EXPECT_EQ(blocks.items[0]->children.items[0]->children.count, 6);
    segline_tree_extract4_free_list(&blocks, OCR_KIND_COMPONENT);
}

// The set files the dot over the stem as "i": the union reads better than the stem alone.
TEST_F(Tree, DetachedDotJoinsItsStemWhenTheUnionReadsBetter) {
    texttest::page i(6, 29);
    i.fill(0, 0, 5, 4);
    i.fill(0, 8, 5, 28);
    testsupport::TempRoot root;
    ASSERT_EQ(texttest::install_basic_with(root.path(), {{0x69, i}}), 0);
    // Solid boxes five and 21 high with three white rows between them. Their union, y 42 to 70, is
    // 29 high and has the same shape as the glyph stored under 0x69.
    add({{40, 42, 45, 46}, {40, 50, 45, 70}}, 0);
    ASSERT_EQ(run(), 0);
    ASSERT_EQ(chars.count, 1);
    EXPECT_EQ(chars.items[0]->children.count, 2);
    EXPECT_EQ(chars.items[0]->y1, 42);
    EXPECT_EQ(chars.items[0]->y2, 70);
}

TEST_F(Tree, LineStepCutsWhereTheCharacterPitchDoubles) {
    std::vector<glyph> g = lines_of(1, 5);
    // The first five glyphs start 28 apart, the last of them at 122. The next starts at 178, so
    // the step is already 56 there, and it stays 56 to the end.
    for (int k = 1; k <= 5; ++k) g.push_back({122 + 56 * k, 10, 141 + 56 * k, 33});
    // The page is widened before anything is drawn, because the last glyph ends at x = 421 and the
    // fixture's page is only 320 wide.
    page = testsupport::bit_page(448, 60);
    add(g);
    segline_list_append(&blocks, one_row_block(comps));
    ocr_image_args a{};
    a.resolution_and_stride = OCR_IMAGE_WORD(300, page.stride);
    a.bits = page.bits.data();
    a.end = OCR_POINT(page.width - 1, page.height - 1);
    ASSERT_EQ(segline_tree_extract4_extract_lines(&blocks, &comps, &areas, &a, params, 2), 0);
    ASSERT_EQ(blocks.count, 2);
    EXPECT_EQ(blocks.items[0]->x2, 10 + 28 * 4 + 19);
    EXPECT_EQ(blocks.items[1]->x1, 178);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(blocks.items[i]->children.items[0]->children.count, 5);
    segline_tree_extract4_free_list(&blocks, OCR_KIND_COMPONENT);
}

// Runs the Tree tests' set-up with the hand-writing check switched on. OutputHandText, set by the
// tests that need it, decides whether a row judged hand-written comes out as an area or
// disappears. The inherited teardown resets both parameters.
class HandWritten : public Tree {
protected:
    void SetUp() override {
        Tree::SetUp();
        set_param("UseHandTypeCheck", "true");
    }
};

TEST_F(HandWritten, UnreadRowBecomesAnAreaAfterTheBlocksOrVanishes) {
    for (const char* output : {"true", "false"}) {
        page = testsupport::bit_page(320, 240);
        // The area list is not among those emptied, because the run itself must leave it empty, as
        // checked at the end of the loop.
        for (ocr_object_list* l : {&comps, &chars, &rows, &blocks}) segline_free_object_list(l);
        set_param("OutputHandText", output);
        add(lines_of(1, 10, 10, 10));
        add(lines_of(1, 10, 10, 60), 0);  // blots: read above every doubtful limit
        ASSERT_EQ(run(), 0);
        const bool out = output[0] == 't';
        // With output on there is the printed line's block and, after it, the hand-written area;
        // with output off only the printed block is left.
        ASSERT_EQ(blocks.count, out ? 2 : 1) << output;
        EXPECT_EQ(blocks.items[0]->kind, OCR_KIND_TEXT_BLOCK);
        if (out) {
            const obj* h = blocks.items[1];
            EXPECT_EQ(h->kind, TB_KIND_HAND_WRITTEN);
            // The area carries only its box; the row and characters it was made from are gone.
            EXPECT_EQ(h->children.count, 0);
            EXPECT_EQ(h->y1, 60);
            EXPECT_EQ(h->x2, 10 + 28 * 9 + 19);
        }
        // Twenty components went in and the ten of the lower line are taken out, whether or not
        // the area is put out.
        EXPECT_EQ(comps.count, 10) << "the hand-written row's components leave the list";
        EXPECT_EQ(rows.count, 1);
        EXPECT_EQ(chars.count, 10);
        EXPECT_EQ(areas.count, 0) << "hand-written areas leave the area list again";
    }
}

TEST_F(HandWritten, EveryRowHandWrittenEndsAfterTheCheckWithEmptyLists) {
    add(lines_of(1, 10, 10, 60), 0);
    set_param("OutputHandText", "true");
    // No printed row is left for the later steps, and that must still count as success.
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(rows.count, 0);
    EXPECT_EQ(chars.count, 0);
    ASSERT_EQ(blocks.count, 1);
    EXPECT_EQ(blocks.items[0]->kind, TB_KIND_HAND_WRITTEN);
    EXPECT_EQ(comps.count, 0);
}

TEST_F(HandWritten, ConfidentlyReadRowStaysPrinted) {
    // The same boxes as in the test before, now with real glyphs in them, so only the quality of
    // the reading makes the difference.
    add(lines_of(1, 10, 10, 60));
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(text_blocks(), 1);
    EXPECT_EQ(chars.count, 10);
}

// Converts into a fixed 64-byte buffer, enough for the labels here, whose longest take 18 bytes.
// iconv lowers room by what it writes, so the size less room is the length of the result. Without
// a converter the result is empty.
std::string shift_jis(const char* utf8) {
    iconv_t cd = iconv_open("SHIFT_JIS", "UTF-8");
    if (cd == iconv_t(-1)) return {};
    std::string in(utf8), out(64, '\0');
    char* src = in.data();
    char* dst = out.data();
    size_t left = in.size(), room = out.size();
    iconv(cd, &src, &left, &dst, &room);
    iconv_close(cd);
    out.resize(out.size() - room);
    return out;
}

TEST_F(Tree, StepsAreProfiledUnderTheirLabels) {
    const char* names[7] = {"TB前処理（TB抽出）", "段抽出（TB抽出）", "行抽出（TB抽出）", "結合分配（TB抽出）",
                            "手活（TB抽出）",     "グループ（TB抽出）", "TB後処理（TB抽出）"};
    for (int i = 0; i < 7; ++i) {
        const std::string want = shift_jis(names[i]);
        // An empty string means the conversion failed, so the test stops here rather than blame
        // the label.
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(std::string(kTreeExtractLabels[i]), want) << i;
    }
    ocr_profile_enable(1);
    add(lines_of(1, 3));
    ASSERT_EQ(run(), 0);
    // One run enters each of the seven steps exactly once, even for a single short line.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(ocr_profile_section_count(kTreeExtractLabels[i]), 1u) << i;
    ocr_profile_enable(0);
}

TEST_F(Tree, BlobReadBackAsItselfEndsTheColumnStep) {
    // Doubtful as a character; the text reading hands back the blob's own box.
    add({{40, 40, 89, 63}}, 0);
    ASSERT_EQ(run(), 0);
    // The count stays at one and the box is unchanged, so a reading that gives the blob back
    // unaltered neither multiplies it nor keeps the step from finishing.
    ASSERT_EQ(comps.count, 1);
    const obj* c = comps.items[0];
    EXPECT_EQ(c->x1, 40);
    EXPECT_EQ(c->x2, 89);
    ASSERT_EQ(blocks.count, 1);
    EXPECT_EQ(chars.count, 1);
}

TEST_F(Tree, TouchingPairIsReplacedByTheCharactersTheTextReadingFinds) {
    // "A" and "B" drawn side by side without a gap: one component.
    draw_glyph_in(page, 0x41, 40, 40, 59, 63);
    draw_glyph_in(page, 0x42, 60, 40, 79, 63);
    // The component is appended by hand because add would make one for each glyph, and the test
    // needs a single box over both.
    segline_list_append(&comps, comp(40, 40, 79, 63));
    ASSERT_EQ(run(), 0);
    ASSERT_EQ(comps.count, 2);
    // The pair is cut where the reading cuts it, near its middle, and nothing is lost.
    const obj *left = comps.items[0], *right = comps.items[1];
    EXPECT_EQ(left->x1, 40);
    EXPECT_EQ(right->x2, 79);
    // The parts must meet without a missing or shared column. The glyphs were drawn to meet after
    // x = 59, but the exact cut is up to the reading, so anything from 51 to 64 passes.
    EXPECT_EQ(left->x2 + 1, right->x1);
    EXPECT_GT(left->x2, 50);
    EXPECT_LT(left->x2, 65);
    EXPECT_EQ(chars.count, 2);
    EXPECT_EQ(blocks.count, 1);
}


// Tests the joining and grouping steps on blocks built by hand. Components are added first, since
// block_of takes them by index from the list; then the blocks are made, and join or the grouping
// call changes the block list in place.
class Joining : public Tree {
protected:
    ocr_image_args work() {
        ocr_image_args a{};
        a.resolution_and_stride = OCR_IMAGE_WORD(300, page.stride);
        a.height = page.height;
        a.bits = page.bits.data();
        a.end = OCR_POINT(page.width - 1, page.height - 1);
        return a;
    }
    // A block of the given components (a range of the component list), one row.
    obj* block_of(int from, int to, int direction) {
        // The new characters refer to components that comps goes on owning, while the block and
        // everything above the components belongs to the block list.
        std::vector<obj*> ch;
        for (int i = from; i < to; ++i) ch.push_back(node(OCR_KIND_CHARACTER, {comps.items[i]}));
        obj* b = node(OCR_KIND_TEXT_BLOCK, {node(OCR_KIND_LINE, ch)});
        segline_tree_extract4_set_direction(b, direction);
        segline_list_append(&blocks, b);
        return b;
    }
    int join(int mode) {
        ocr_image_args a = work();
        return segline_tree_extract4_join_distribute(&blocks, &comps, &areas, &a, params, mode, nullptr, 0);
    }
    void TearDown() override {
        // This has to come before the base teardown: the rows and characters stand in no other
        // list, and their children would point to freed components once comps is emptied.
        segline_tree_extract4_free_list(&blocks, OCR_KIND_COMPONENT);
        Tree::TearDown();
    }
};

TEST_F(Joining, HalvesOfOneLineBecomeOneRow) {
    add(lines_of(1, 10));
    // The left half ends at x = 141 and the right half starts at 150, the same eight white pixels
    // as inside each half, so nothing but the block border parts them.
    block_of(0, 5, 1);
    block_of(5, 10, 1);
    ASSERT_EQ(join(2), 0);
    ASSERT_EQ(blocks.count, 1);
    ASSERT_EQ(blocks.items[0]->children.count, 1);
    EXPECT_EQ(blocks.items[0]->children.items[0]->children.count, 10);
}

TEST_F(Joining, SingleCharacterAttachedAlongTheLineUnlessVerticalOnly) {
    for (int mode : {2, 1}) {
        // The tree is released before the components it refers to, in the same order as in the
        // teardown.
        segline_tree_extract4_free_list(&blocks, OCR_KIND_COMPONENT);
        segline_free_object_list(&comps);
        add(lines_of(1, 6));
        block_of(0, 5, 1);
        // A lone character has no line direction of its own, hence 0. In mode 2 it joins the
        // horizontal line beside it; in mode 1 it stays a block by itself.
        block_of(5, 6, 0);
        ASSERT_EQ(join(mode), 0);
        ASSERT_EQ(blocks.count, mode == 2 ? 1 : 2) << mode;
        if (mode == 2) {
            EXPECT_EQ(blocks.items[0]->children.items[0]->children.count, 6);
        }
    }
}

TEST_F(Joining, BlockReachingIntoAHintAreaIsCutAtItsEdge) {
    add(lines_of(1, 8));
    // The sixth glyph starts at 10 + 28 * 5 = 150, right on the hint's left edge, and the fifth
    // ends at 141. The cut therefore leaves five characters outside and three inside without
    // splitting one. The area list owns the hint and the teardown frees it.
    segline_list_append(&areas, segline_new_object_with_box(TB_KIND_HINT, OCR_STATE_FREE, 0, 150, 0, 300, 100));
    block_of(0, 8, 1);
    ASSERT_EQ(join(2), 0);
    ASSERT_EQ(blocks.count, 2);
    int inside = 0;
    for (int i = 0; i < blocks.count; ++i) {
        const obj* b = blocks.items[i];
        ASSERT_EQ(b->children.count, 1);
        if (b->x1 >= 150) {
            ++inside;
            EXPECT_EQ(b->children.items[0]->children.count, 3);
        } else {
            EXPECT_EQ(b->children.items[0]->children.count, 5);
        }
    }
    EXPECT_EQ(inside, 1);
}

TEST_F(Joining, GroupingKeepsApartBlocksOfDifferentLineSizes) {
    for (int h : {26, 30}) {
        segline_tree_extract4_free_list(&blocks, OCR_KIND_COMPONENT);
        segline_free_object_list(&comps);
        add(lines_of(1, 5));
        // These components have no ink on the page, which is enough because the grouping step is
        // given only lists and parameters. The second line starts at y = 40, six white rows below
        // the first.
        for (int k = 0; k < 5; ++k) segline_list_append(&comps, comp(10 + 28 * k, 40, 29 + 28 * k, 40 + h - 1));
        block_of(0, 5, 1);
        block_of(5, 10, 1);
        ASSERT_EQ(segline_tree_extract4_group_blocks(&blocks, &areas, params), 0);
        // The first line is 24 high. A second line of 26 is close enough to be grouped with it,
        // while one of 30, a quarter more, stays a block of its own.
        EXPECT_EQ(blocks.count, h == 26 ? 1 : 2) << h;
    }
}

}  // namespace
