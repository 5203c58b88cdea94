/*
 * Checks how a page's tree of areas, blocks and tables is flattened into lists, scaled and finally
 * released. The tests build small trees with the doc_trees helpers, hand them to the build call,
 * look at the lists and the changed tree, and free the result. Ownership moves on success: freeing
 * the structure also frees the page it was built from, while after a failed build the tree is
 * still the caller's. The fixture notes the number of live allocations before each test, and
 * comparing with it at the end reveals anything leaked.
 */
#include <gtest/gtest.h>
#include <string.h>

#include "color_alloc.h"
#include "doc_trees.h"
#include "memcorewrapper.h"
#include "recognizedocument.h"

using namespace colortest;

namespace {

class Structure : public ::testing::Test {
protected:
    // The reset comes before the count is read, so refusals armed by an earlier test cannot affect
    // this one. The base makes the later checks relative: blocks already alive beforehand do not
    // matter.
    void SetUp() override {
        reset();
        base = live_blocks();
    }
    void TearDown() override {
        // Needed when an ASSERT leaves a test early, with an allocation failure still armed.
        reset();
    }
    long base = 0;
};

// A page with a text block of two characters on one line, and a 2 x 1 table whose first
// cell area holds a text block of its own.
struct sample {
    // The pointers are only handles into the tree. The page owns what they refer to, so they
    // dangle once the page or its structure has been freed.
    ocr_doc_area* page;
    ocr_doc_block* text;
    table_parts table;
    ocr_doc_block* cell_text;
};
sample make_sample() {
    sample s{};
    s.page = make_area(box(0, 0, 199, 99));
    // Allocated with the counted allocator because releasing the tree also releases the hints.
    s.page->hints = static_cast<ocr_rect*>(ocr_mem_calloc(1, sizeof(ocr_rect), OCR_MEM_HERE));
    s.page->hints[0] = box(1, 2, 3, 4);
    s.page->hint_count = 1;
    s.text = add_block(s.page, 0, box(10, 10, 40, 20));
    s.text->char_size = 5;
    add_char(s.text, 'A', box(10, 10, 14, 20), 5);
    add_char(s.text, 'B', box(16, 10, 20, 20), 6);
    add_line(s.text, {0, 1})->char_size = 5;
    // Two columns of 20 and one row of 10 from (50, 30): vertical lines at 50, 70 and 90,
    // horizontal ones at 30 and 40. That gives the five rules and two cells the build test counts.
    s.table = add_table(s.page, 50, 30, 2, 1, 20, 10);
    s.cell_text = add_block(s.table.cell_areas[0], 0, box(52, 32, 60, 38));
    add_char(s.cell_text, 'C', box(52, 32, 56, 38), 4);
    return s;
}

}  // namespace

TEST_F(Structure, BuildScalesAndListsDepthFirst) {
    sample t = make_sample();
    ocr_document_structure* s = recognizedocument_build_structure(t.page, 2, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->root, t.page);
    // The page and the two cell areas.
    EXPECT_EQ(s->area_count, 3u);
    ASSERT_EQ(s->block_count, 3u);
    EXPECT_EQ(s->blocks[0], t.text);
    EXPECT_EQ(s->blocks[1], t.cell_text);  // a cell's blocks before its table
    EXPECT_EQ(s->blocks[2], t.table.block);
    EXPECT_EQ(s->rule_count, 5u);
    EXPECT_EQ(s->cell_count, 2u);
    EXPECT_EQ(s->line_count, 1u);
    ASSERT_EQ(s->char_count, 3u);
    // 'C' belongs to the cell's text, a block without a line. Its first candidate reads 0xFFFE
    // after the build, while 'A' on the page's line keeps its code.
    EXPECT_EQ(s->chars[2]->candidates[0].code, 0xFFFEu);
    EXPECT_EQ(s->chars[0]->candidates[0].code, 'A');
    // Everything twice its working size.
    EXPECT_EQ(t.page->rect.right, 398);
    EXPECT_EQ(t.page->hints[0].bottom, 8);
    EXPECT_EQ(t.text->rect.left, 20);
    EXPECT_DOUBLE_EQ(t.text->char_size, 10);
    EXPECT_EQ(s->chars[1]->rect.right, 40);
    // rect2 is scaled along with rect: the left edge of 'B' goes from 16 to 32.
    EXPECT_EQ(s->chars[1]->rect2.left, 32);
    EXPECT_DOUBLE_EQ(s->chars[1]->size, 12);
    EXPECT_EQ(s->lines[0]->x2, 40);
    EXPECT_DOUBLE_EQ(s->lines[0]->char_size, 10);
    EXPECT_EQ(t.table.vertical[2]->x1, 180);
    // The area starts one pixel inside the line at 70, so 71 becomes 142 and the gap to the border
    // doubles too.
    EXPECT_EQ(t.table.cell_areas[1]->rect.left, 142);
    // The cell box follows its borders.
    EXPECT_EQ(t.table.cells[1]->x1, 140);
    EXPECT_EQ(t.table.cells[1]->x2, 180);
    EXPECT_EQ(t.table.cells[1]->y2, 80);
    // This also frees the page, so none of the pointers in t may be used after it.
    recognizedocument_free_layout_structure(s, nullptr);
    EXPECT_EQ(live_blocks(), base);
}

TEST_F(Structure, PagesWithoutTablesOrCharacters) {
    ocr_doc_area* page = make_area(box(0, 0, 9, 9));
    add_block(page, 2, box(1, 1, 5, 5));
    ocr_document_structure* s = recognizedocument_build_structure(page, 1, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->area_count, 1u);
    EXPECT_EQ(s->block_count, 1u);
    // A list without entries is a null pointer with a count of 0, not an empty allocation, so
    // readers must go by the count.
    EXPECT_EQ(s->rules, nullptr);
    EXPECT_EQ(s->cells, nullptr);
    EXPECT_EQ(s->chars, nullptr);
    EXPECT_EQ(s->rule_count + s->cell_count + s->char_count + s->line_count, 0u);
    EXPECT_EQ(page->rect.right, 9);
    recognizedocument_free_layout_structure(s, nullptr);
    EXPECT_EQ(live_blocks(), base);
}

TEST_F(Structure, CellBordersSettleAgainstTheirBackground) {
    ocr_doc_area* page = make_area(box(0, 0, 99, 99));
    table_parts t = add_table(page, 0, 0, 1, 1, 20, 20);
    table_parts corner = add_table(page, 50, 0, 1, 1, 20, 20);
    ocr_palette_color* grey = make_colour(128, 128, 128);
    // Differs from grey by 1 in a single component, which is enough for the border to count as
    // another colour and be shown.
    ocr_palette_color* other = make_colour(128, 128, 129);
    // Hidden borders of the cell's own colour stay hidden; the others are shown.
    t.cells[0]->background.color = grey;
    t.horizontal[0]->kind = 7;
    t.horizontal[0]->color.color = grey;
    t.vertical[0]->kind = 6;
    t.vertical[0]->color.color = other;
    t.horizontal[1]->kind = 8;  // no colour of its own
    // A colour-corner cell hides its borders and drops its areas and lines.
    corner.cells[0]->flags = OCR_CELL_FLAG_CORNER_CLASS;
    ocr_document_structure* s = recognizedocument_build_structure(page, 1, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(t.horizontal[0]->kind, 7u);
    EXPECT_EQ(t.vertical[0]->kind, 0u);
    EXPECT_EQ(t.horizontal[1]->kind, 4u);
    EXPECT_EQ(t.vertical[1]->kind, 1u);
    // The four borders end hidden: 7 is the hidden form of kind 1, as HideAndShowKinds lists.
    for (ocr_doc_rule* r : corner.cells[0]->borders) EXPECT_EQ(r->kind, 7u);
    // The cell only refers to its area, which the table block owns. Dropping the list therefore
    // loses nothing, as the live count at the end confirms.
    EXPECT_EQ(corner.cells[0]->areas, nullptr);
    EXPECT_EQ(corner.cells[0]->area_count, 0u);
    EXPECT_EQ(corner.cells[0]->rules, nullptr);
    EXPECT_EQ(corner.cells[0]->rule_count, 0u);
    EXPECT_EQ(t.cells[0]->area_count, 1u);
    recognizedocument_free_layout_structure(s, nullptr);
    // The cell and the lines merely share these colours. Freeing the structure leaves them alone,
    // so the test has to release them itself.
    free_colour(grey);
    free_colour(other);
    EXPECT_EQ(live_blocks(), base);
}

TEST_F(Structure, HideAndShowKinds) {
    // Each row is a kind, its hidden form and its shown form. 0, 1 and 4 pair with 6, 7 and 8;
    // kinds outside the pairs, such as 2 and 5, pass through both calls unchanged. Hiding a hidden
    // kind or showing a shown one changes nothing.
    const uint32_t kinds[][3] = {{0, 6, 0}, {1, 7, 1}, {4, 8, 4}, {6, 6, 0}, {7, 7, 1}, {8, 8, 4}, {5, 5, 5}, {2, 2, 2}};
    for (const auto& k : kinds) {
        EXPECT_EQ(recognizedocument_hide_kind(k[0]), k[1]) << k[0];
        EXPECT_EQ(recognizedocument_show_kind(k[0]), k[2]) << k[0];
    }
}

TEST_F(Structure, BuildSurvivesEveryRefusedAllocation) {
    sample t{};
    ocr_document_structure* s = nullptr;
    long leak = -1;
    const long refused = memory_sweep([&] { t = make_sample(); },
                                      [&] { s = recognizedocument_build_structure(t.page, 1, nullptr); },
                                      [&] {
                                          // A null s means the build was refused and the tree was
                                          // not taken over, so it is freed directly. Otherwise the
                                          // structure takes the tree with it, and freeing both
                                          // would release the page twice.
                                          if (s) recognizedocument_free_layout_structure(s, nullptr);
                                          else recognizedocument_free_area_tree(t.page, nullptr);
                                          s = nullptr;
                                      },
                                      &leak);
    // The sample fills all six lists: areas, blocks, rules, cells, lines and characters. A page
    // without tables or text would need fewer allocations, because its empty lists stay null.
    EXPECT_EQ(refused, 7) << "header and six arrays";
    EXPECT_EQ(leak, -1);
}

TEST_F(Structure, FreeReleasesEverythingOnce) {
    sample t = make_sample();
    // Owned extras: a block frame, an area's cell tag, linked frames, images and colours.
    t.table.block->frame = static_cast<ocr_doc_extra*>(ocr_mem_calloc(1, sizeof(ocr_doc_extra), OCR_MEM_HERE));
    t.table.block->frame->buffer1 = ocr_mem_malloc(8, OCR_MEM_HERE);
    t.table.block->frame->buffer2 = ocr_mem_malloc(8, OCR_MEM_HERE);
    ocr_cell_tag* tag = static_cast<ocr_cell_tag*>(ocr_mem_calloc(1, sizeof(ocr_cell_tag), OCR_MEM_HERE));
    tag->names = static_cast<ocr_item_name**>(ocr_mem_calloc(1, sizeof(void*), OCR_MEM_HERE));
    tag->values = static_cast<ocr_item_value**>(ocr_mem_calloc(1, sizeof(void*), OCR_MEM_HERE));
    t.table.cell_areas[1]->extra = tag;
    ocr_document_structure* s = recognizedocument_build_structure(t.page, 1, nullptr);
    ASSERT_NE(s, nullptr);
    s->attachment = static_cast<ocr_doc_extra*>(ocr_mem_calloc(1, sizeof(ocr_doc_extra), OCR_MEM_HERE));
    s->attachment->buffer2 = ocr_mem_malloc(4, OCR_MEM_HERE);
    for (ocr_image_args** image : {&s->page_image, &s->subpixel_image}) {
        *image = static_cast<ocr_image_args*>(ocr_mem_calloc(1, sizeof(ocr_image_args), OCR_MEM_HERE));
        (*image)->bits = static_cast<BYTE*>(ocr_mem_malloc(16, OCR_MEM_HERE));
        (*image)->rects = static_cast<ocr_rect*>(ocr_mem_calloc(2, sizeof(ocr_rect), OCR_MEM_HERE));
    }
    s->text_params = static_cast<ocr_text_image_param*>(ocr_mem_calloc(1, 24, OCR_MEM_HERE));
    s->color_table = static_cast<ocr_palette_color**>(ocr_mem_calloc(2, sizeof(void*), OCR_MEM_HERE));
    s->color_table[0] = make_colour(1, 2, 3);
    s->color_table[1] = make_colour(4, 5, 6);
    s->color_count = 2;
    s->page_dib = static_cast<BITMAPINFOHEADER*>(ocr_mem_calloc(1, 64, OCR_MEM_HERE));
    // A character listed twice in the flat array and in no block.
    ocr_doc_char* orphan = static_cast<ocr_doc_char*>(ocr_mem_calloc(1, sizeof(ocr_doc_char), OCR_MEM_HERE));
    // The new array has 3 + 2 = 5 entries, with the orphan at indexes 3 and 4. The release has to
    // notice the repeated pointer and free it once, and must still find a character that no block
    // lists.
    auto** chars = static_cast<ocr_doc_char**>(ocr_mem_calloc(s->char_count + 2, sizeof(void*), OCR_MEM_HERE));
    memcpy(chars, s->chars, sizeof(void*) * s->char_count);
    chars[s->char_count] = orphan;
    chars[s->char_count + 1] = orphan;
    // The structure keeps just one array pointer, so the old array has to go before it is
    // replaced; the characters themselves carry over.
    ocr_mem_free(s->chars, OCR_MEM_HERE);
    s->chars = chars;
    s->char_count += 2;
    // A logical structure of one name and one value.
    auto* logical = static_cast<ocr_logical_structure*>(ocr_mem_calloc(1, sizeof(ocr_logical_structure), OCR_MEM_HERE));
    logical->names = static_cast<ocr_item_name**>(ocr_mem_calloc(1, sizeof(void*), OCR_MEM_HERE));
    logical->names[0] = static_cast<ocr_item_name*>(ocr_mem_calloc(1, sizeof(ocr_item_name), OCR_MEM_HERE));
    logical->names[0]->text = static_cast<char*>(ocr_mem_calloc(257, 1, OCR_MEM_HERE));
    logical->names[0]->buffer1 = ocr_mem_malloc(3, OCR_MEM_HERE);
    logical->name_count = 1;
    logical->values = static_cast<ocr_item_value**>(ocr_mem_calloc(1, sizeof(void*), OCR_MEM_HERE));
    logical->values[0] = static_cast<ocr_item_value*>(ocr_mem_calloc(1, sizeof(ocr_item_value), OCR_MEM_HERE));
    logical->values[0]->text = static_cast<char*>(ocr_mem_calloc(257, 1, OCR_MEM_HERE));
    logical->value_count = 1;
    // One call releases the structure, its tree, the attached extras and the logical structure.
    EXPECT_EQ(recognizedocument_free_layout_structure(s, logical), 0);
    EXPECT_EQ(live_blocks(), base);
    EXPECT_EQ(recognizedocument_free_layout_structure(nullptr, nullptr), 0);
}

TEST_F(Structure, FreeingAnAreaClearsTheFlatLists) {
    sample t = make_sample();
    ocr_document_structure* s = recognizedocument_build_structure(t.page, 1, nullptr);
    ASSERT_NE(s, nullptr);
    ocr_doc_area* cell = t.table.cell_areas[0];
    // The cell area is the table block's; free it and take it out of the block first.
    t.table.block->areas[0] = nullptr;
    // Releases the area with its text and sets the matching entries of the flat lists to null. The
    // lists are not closed up: 'C' leaves a hole at index 2, so code walking them must expect null
    // entries.
    recognizedocument_free_structure_area(s, cell);
    EXPECT_EQ(s->areas[1], nullptr);
    EXPECT_EQ(s->chars[2], nullptr);
    EXPECT_NE(s->chars[0], nullptr);
    // The cell record holds the same pointer, now freed, and it must be gone before the final
    // release walks the tree.
    t.table.cells[0]->areas[0] = nullptr;
    recognizedocument_free_layout_structure(s, nullptr);
    EXPECT_EQ(live_blocks(), base);
}

TEST_F(Structure, RemoveBlockShiftsTheList) {
    ocr_doc_area* page = make_area(box(0, 0, 99, 99));
    ocr_doc_block* a = add_block(page, 0, box(0, 0, 1, 1));
    ocr_doc_block* b = add_block(page, 0, box(2, 2, 3, 3));
    ocr_doc_block* c = add_block(page, 2, box(4, 4, 5, 5));
    add_char(b, 'x', box(2, 2, 3, 3));
    add_line(b, {0});
    // Takes b out of its area and frees it with its character and line; c moves from index 2 to
    // index 1. The pointer b is invalid from here on.
    recognizedocument_remove_block(b);
    ASSERT_EQ(page->block_count, 2u);
    EXPECT_EQ(page->blocks[0], a);
    EXPECT_EQ(page->blocks[1], c);
    recognizedocument_free_area_tree(page, nullptr);
    EXPECT_EQ(live_blocks(), base);
}

TEST_F(Structure, FreeImagePairZeroesTheRecords) {
    ocr_image_args one{}, two{};
    one.bits = static_cast<BYTE*>(ocr_mem_malloc(4, OCR_MEM_HERE));
    one.rects = static_cast<ocr_rect*>(ocr_mem_calloc(1, sizeof(ocr_rect), OCR_MEM_HERE));
    one.rect_count = 1;
    one.height = 3;
    // The records live on the stack, so just their buffers are freed and the fields set to zero.
    // An empty record and null pointers are accepted.
    recognizedocument_free_image_pair(&one, &two);
    recognizedocument_free_image_pair(nullptr, nullptr);
    EXPECT_EQ(one.bits, nullptr);
    EXPECT_EQ(one.rect_count, 0);
    EXPECT_EQ(one.height, 0);
    EXPECT_EQ(live_blocks(), base);
}

TEST_F(Structure, LinkFrameLinesWithinOnePixel) {
    ocr_doc_area* page = make_area(box(0, 0, 199, 99));
    table_parts t = add_table(page, 0, 0, 1, 1, 100, 50);
    ocr_doc_area* cell = t.cell_areas[0];  // (1, 1)-(99, 49), framed by the table lines
    // Distances are taken from the area's edges. In the last row, left is 2 - 1, right 99 - 98 and
    // bottom 49 - 48, each 1 pixel and linked; top is 20 - 1 = 19 and is not.
    struct row {
        ocr_rect block;
        int32_t count;
    } rows[] = {
        {box(2, 20, 50, 30), 1},   // 1 pixel from the left frame
        {box(3, 20, 50, 30), 0},   // 2 pixels: not linked
        {box(1, 1, 99, 49), 4},    // every side
        {box(2, 20, 98, 48), 3},   // left, right, bottom
    };
    for (const row& r : rows) add_block(cell, 0, r.block);
    // Touches all four sides but has kind 2, and ends without links, unlike the kind 0 blocks.
    ocr_doc_block* figure = add_block(cell, 2, box(1, 1, 99, 49));
    // A frame line that does not list the area links nothing.
    ocr_doc_area* loose = make_area(box(120, 10, 180, 40));
    loose->frames[0] = t.vertical[0];
    add_block(loose, 0, box(120, 10, 150, 20));
    ASSERT_EQ(recognizedocument_link_frame_lines(page), 1);
    ASSERT_EQ(recognizedocument_link_frame_lines(loose), 1);
    for (size_t i = 0; i < 4; ++i) {
        ocr_doc_block* b = cell->blocks[i];
        EXPECT_EQ(b->linked_frame_count, rows[i].count) << i;
        EXPECT_EQ(b->linked_frames == nullptr, rows[i].count == 0) << i;
    }
    EXPECT_EQ(cell->blocks[0]->linked_frames[0], t.vertical[0]);
    // Links are stored in a fixed order: with no top line here, the bottom one comes third, after
    // left and right.
    EXPECT_EQ(cell->blocks[3]->linked_frames[2], t.horizontal[1]);
    EXPECT_EQ(figure->linked_frames, nullptr);
    EXPECT_EQ(loose->blocks[0]->linked_frames, nullptr);
    // Memory failure is reported.
    fail_at(0);
    EXPECT_EQ(recognizedocument_link_frame_lines(cell), 0);
    // Ends the refusal before the trees are released and the live count is read.
    reset();
    recognizedocument_free_area_tree(loose, nullptr);
    recognizedocument_free_area_tree(page, nullptr);
    EXPECT_EQ(live_blocks(), base);
}
