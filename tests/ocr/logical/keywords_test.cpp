// Keyword records and their helpers, the first check of the class sets, the release of the
// keyword lists and the nearest cell of an area.
#include <gtest/gtest.h>

#include <vector>

#include "color_alloc.h"
#include "convert_record.h"
#include "keyword_records.h"
#include "logical_services.h"
#include "memcorewrapper.h"

namespace {

// The ints are narrowed to uint16_t, so coordinates must lie within 0 to 65535; a larger or
// negative value would wrap.
ocr_rect rect(int l, int t, int r, int b) { return {uint16_t(l), uint16_t(t), uint16_t(r), uint16_t(b)}; }

// Puts a value into a block of its own from the engine's allocator, so that the release functions
// under test can free it. The copy is shallow: pointers inside v are shared with the new block.
// The allocation is not checked, so call this only while no refusal is armed.
template <class T>
T* engine_copy(const T& v) {
    T* p = static_cast<T*>(ocr_mem_calloc(1, sizeof(T), OCR_MEM_HERE));
    *p = v;
    return p;
}
// Makes the array in one engine block, with the elements in list order. For an array of pointers
// only the pointers are copied, so the blocks they name must be made by engine_copy if the array's
// owner is to release them.
template <class T>
T* engine_array(std::initializer_list<T> v) {
    T* p = static_cast<T*>(ocr_mem_calloc(v.size(), sizeof(T), OCR_MEM_HERE));
    size_t i = 0;
    for (const T& x : v) p[i++] = x;
    return p;
}

TEST(Keywords, ShiftJisCodes) {
    struct sjis_case {
        std::vector<uint8_t> bytes;
        std::vector<uint16_t> codes;
    };
    // A lead byte and its trail byte join into one code, high byte first: 0x82, 0xA0 becomes
    // 0x82A0, so the three bytes of the second case give two codes.
    const sjis_case cases[] = {
        {{'A', 'B', 'C'}, {0x41, 0x42, 0x43}},
        {{0x82, 0xA0, 'x'}, {0x82A0, 'x'}},
        {{'x', 0x82}, {'x'}},                 // a trailing lead byte is dropped
        {{0xE0, 0x40, 0xB1}, {0xE040, 0xB1}},  // half-width kana is one byte
    };
    for (const sjis_case& c : cases) {
        uint16_t codes[8] = {};
        // Starting at 99, which no case expects, shows up a call that leaves the count unwritten.
        uint16_t n = 99;
        EXPECT_EQ(ls_sjis_to_codes(c.bytes.data(), codes, uint16_t(c.bytes.size()), &n), 0u);
        ASSERT_EQ(n, c.codes.size());
        for (size_t i = 0; i < c.codes.size(); ++i) EXPECT_EQ(codes[i], c.codes[i]);
    }
}

TEST(Keywords, DeepCopyOwnsEverythingAndFailsCleanly) {
    colortest::reset();
    // Taken before the first allocation, so the comparison at the end covers the source, the copy
    // and whatever a refused copy might have kept.
    const long live = colortest::live_blocks();
    ls_keyword_char ch{};
    ch.rect = rect(1, 2, 3, 4);
    ls_keyword source{};
    source.area = rect(10, 10, 50, 20);
    source.num = 2;
    // The null in the second slot counts towards num; the copy has to keep it as null at the same
    // index.
    source.chars = engine_array<ls_keyword_char*>({engine_copy(ch), nullptr});
    source.char_values = engine_array<int32_t>({7, 0xFFFF});
    source.part_marks = engine_array<int32_t>({1});
    source.part_mark_count = 1;
    source.char_marks = engine_array<int32_t>({0, 2});
    source.char_mark_count = 2;
    // area_count is still 0 at this point, so the copy is expected to hold null for all four area
    // arrays.
    ls_keyword copy{};
    ASSERT_EQ(ls_copy_keyword(&source, &copy), 0u);
    EXPECT_NE(copy.chars, source.chars);
    EXPECT_NE(copy.chars[0], source.chars[0]);
    EXPECT_EQ(copy.chars[1], nullptr);
    EXPECT_EQ(copy.chars[0]->rect.right, 3);
    EXPECT_EQ(copy.area_matrices, nullptr);
    EXPECT_EQ(copy.table_groups, nullptr);
    EXPECT_EQ(copy.areas, nullptr);
    EXPECT_EQ(copy.area_cells, nullptr);
    // Writing to the copy and reading the source shows that nothing is shared: a shared
    // char_values would read 9 instead of 7 in the source.
    copy.char_values[0] = 9;
    copy.chars[0]->rect.right = 30;
    copy.char_marks[1] = 5;
    EXPECT_EQ(source.char_values[0], 7);
    EXPECT_EQ(source.chars[0]->rect.right, 3);
    EXPECT_EQ(source.char_marks[1], 2);
    ls_free_keyword_contents(&copy);

    // With areas, every refused allocation gives 0x10001 and keeps nothing.
    source.area_count = 1;
    // One entry per array, to match area_count. The matrix, area and cell pointers may be null
    // because these arrays refer to objects that the keyword does not own; the group number 3 is
    // there to be recognised in the copy.
    source.area_matrices = engine_array<ls_cell_matrix*>({nullptr});
    source.table_groups = engine_array<int32_t>({3});
    source.areas = engine_array<const ocr_doc_block*>({nullptr});
    source.area_cells = engine_array<ls_matrix_cell*>({nullptr});
    const long refused = colortest::memory_sweep(
        [] {},
        [&] {
            ls_keyword target{};
            const ocr_status s = ls_copy_keyword(&source, &target);
            if (s) {
                EXPECT_EQ(s, 0x10001u);
                // A refused copy has to undo its own work. The target is therefore not freed on
                // this branch, and blocks left behind would raise the live count checked at the
                // end.
                EXPECT_EQ(target.chars, nullptr);
            } else {
                EXPECT_EQ(target.table_groups[0], 3);
                ls_free_keyword_contents(&target);
            }
        },
        [] {});
    // The source is built from nine blocks: five for the characters, values and marks, and four
    // for the area arrays. Requiring at least seven refusals fails a sweep that stopped early.
    EXPECT_GT(refused, 6);
    ls_free_keyword_contents(&source);
    EXPECT_EQ(colortest::live_blocks(), live);
}

TEST(Keywords, OverlappingAreasAndTheCornerUnion) {
    struct corner_case {
        const char* what;
        std::vector<ocr_rect> areas;
        ocr_rect expect;
        int listed;
    };
    const ocr_rect r = rect(100, 100, 300, 200);
    // One near corner is enough: in the first case the top left corner is 119 - 100 = 19 off on
    // both axes, while the right edge is 50 away. In the union case the first area matches at the
    // top left (5 off) and the second at the bottom right (10 and 5 off), giving left 95, top 95,
    // right 310 and bottom 205.
    const corner_case cases[] = {
        {"corner 19 pixels off", {rect(119, 119, 250, 210)}, rect(119, 119, 250, 210), 1},
        {"corner 20 pixels off", {rect(120, 120, 250, 210)}, r, 1},
        {"two corner areas: their union", {rect(95, 95, 200, 150), rect(210, 150, 310, 205)}, rect(95, 95, 310, 205), 2},
        {"an area holding the rectangle is listed only", {rect(0, 0, 1000, 1000)}, r, 1},
        {"far away", {rect(1000, 1000, 1100, 1100)}, r, 0},
        {"the page itself, which holds the rectangle, is never examined", {}, r, 0},
    };
    for (const corner_case& c : cases) {
        // Sized in full before addresses are taken, because growing the vector later would move
        // the blocks and leave the slots dangling.
        std::vector<ocr_doc_block> blocks(c.areas.size());
        std::vector<ocr_doc_block*> slots;
        for (size_t i = 0; i < c.areas.size(); ++i) blocks[i].rect = c.areas[i], slots.push_back(&blocks[i]);
        ocr_doc_area root{};
        root.rect = rect(0, 0, 2000, 2000);
        root.blocks = slots.data();
        root.block_count = uint32_t(slots.size());
        ocr_document_structure doc{};
        doc.root = &root;
        // The rectangle is both input and result, so each case starts from a fresh copy of r.
        ocr_rect area = r;
        const ocr_doc_block** listed = nullptr;
        int32_t n = -1;
        EXPECT_EQ(ls_find_overlapping_areas(&doc, &area, &listed, &n), 0u) << c.what;
        EXPECT_EQ(n, c.listed) << c.what;
        EXPECT_EQ(area.left, c.expect.left) << c.what;
        EXPECT_EQ(area.right, c.expect.right) << c.what;
        EXPECT_EQ(area.bottom, c.expect.bottom) << c.what;
        for (int32_t i = 0; i < n; ++i) EXPECT_NE(listed[i], nullptr);
        // The caller owns the returned array, but not the areas it points to, which belong to the
        // vector above.
        ocr_mem_free(listed, OCR_MEM_HERE);
    }
}

TEST(Keywords, CharactersInAnItemKeywordsArea) {
    ocr_doc_block text{};
    ocr_doc_char page_chars[4] = {};
    page_chars[0].rect = rect(12, 12, 18, 18);  // inside, not the keyword's
    page_chars[1].rect = rect(22, 12, 28, 18);  // the keyword's own character
    page_chars[2].rect = rect(45, 12, 60, 18);  // a third inside only
    page_chars[3].rect = rect(30, 12, 36, 18);  // inside, in no layout area
    ocr_doc_char* slots[4];
    for (int i = 0; i < 4; ++i) slots[i] = &page_chars[i], page_chars[i].block = i == 3 ? nullptr : &text;
    ocr_document_structure doc{};
    doc.chars = slots;
    doc.char_count = 4;
    ls_meta_logical_item item{};
    ls_keyword_group group{};
    group.candidate.item = &item;
    // This is a copy at another address, so the keyword's character cannot be matched to the
    // page's by pointer.
    ls_keyword_char own = page_chars[1];
    ls_keyword_char* chars[] = {&own, nullptr};
    ls_keyword k{};
    k.area = rect(10, 10, 50, 20);
    k.chars = chars;
    k.num = 2;
    int32_t n = -1;
    EXPECT_EQ(ls_collect_area_chars(&doc, &k, &n), 0u);
    EXPECT_EQ(n, 1) << "a data keyword counts its own characters only";
    // Only the group changes between the two calls. The count rises from 1 to 2 through the first
    // page character; the keyword's own one must not be counted again, the third has just 5 of its
    // 15 pixels inside, and the last has no block.
    k.item_group = &group;
    EXPECT_EQ(ls_collect_area_chars(&doc, &k, &n), 0u);
    EXPECT_EQ(n, 2) << "an item keyword counts the foreign character inside its area too";
}

// ---- Class sets, keyword lists, nearest cell.

TEST(ConvertSets, IdenticalClassKeywordsFlagTheEarlierClassOnly) {
    ls_keyword k[4] = {};
    k[0].area = rect(10, 10, 50, 20);  // class 0, same as k[2]
    k[1].area = rect(100, 10, 150, 20);  // class 0, merely overlaps k[3]
    k[2].area = rect(10, 10, 50, 20);
    k[3].area = rect(120, 15, 180, 30);
    ls_class_member m[4] = {};
    ls_class_member* a[] = {&m[0], &m[1]};
    ls_class_member* b[] = {&m[2], &m[3]};
    for (int i = 0; i < 4; ++i) m[i].keyword = &k[i];
    ls_class_set sa{a, 2, nullptr, nullptr}, sb{b, 2, nullptr, nullptr};
    // The null set in the middle is part of the count of 3 and has to be stepped over.
    ls_class_set* sets[] = {&sa, nullptr, &sb};
    ls_conversion conv{};
    conv.class_sets = sets;
    conv.class_set_count = 3;
    EXPECT_EQ(ls_make_set2_check_sets(&conv), 0u);
    EXPECT_EQ(k[0].flags, 0x10000u);
    // k[1] and k[3] share the region 120 to 150 by 15 to 20, yet no flag is set: the rectangles
    // have to be equal, not just overlap.
    EXPECT_EQ(k[1].flags, 0u);
    EXPECT_EQ(k[2].flags, 0u) << "the later class is never flagged";
    EXPECT_EQ(ls_make_set2_check_sets(nullptr), 0u);
}

TEST(ConvertSets, KeywordListsAndTheConversionReleaseTwice) {
    colortest::reset();
    const long live = colortest::live_blocks();
    // Slot 1 stays null, so the release meets a gap. List 0 gets an item group and list 2 a data
    // group, which covers both kinds.
    ls_node_keywords* lists[3] = {};
    for (int i : {0, 2}) {
        ls_node_keywords* l = engine_copy(ls_node_keywords{});
        ls_keyword* kw = engine_copy(ls_keyword{});
        kw->num = 1;
        kw->chars = engine_array<ls_keyword_char*>({engine_copy(ls_keyword_char{})});
        ls_keyword_group* g = engine_copy(ls_keyword_group{});
        // The same keyword hangs in the group's array and in the list's own array. The two arrays
        // are separate blocks, but the keyword must be freed once only.
        g->keywords = engine_array<ls_keyword*>({kw});
        g->keyword_count = 1;
        l->keywords = engine_array<ls_keyword*>({kw});
        l->keyword_count = 1;
        (i ? l->data_groups : l->item_groups) = engine_array<ls_keyword_group*>({g});
        (i ? l->data_group_count : l->item_group_count) = 1;
        lists[i] = l;
    }
    ls_free_convert_sets(lists, 3);
    EXPECT_EQ(lists[0], nullptr);
    EXPECT_EQ(lists[2], nullptr);
    // The second call relies on the first having set the slots to null. The array itself is on the
    // stack, so only its entries may be released.
    ls_free_convert_sets(lists, 3);
    ls_free_convert_sets(nullptr, 3);
    EXPECT_EQ(colortest::live_blocks(), live);

    ls_conversion conv{};
    conv.nodes = engine_array<ls_conv_node*>({engine_copy(ls_conv_node{})});
    conv.node_count = 1;
    // The root is an alias of the first node, not a second block, so releasing it separately would
    // free it twice.
    conv.root_node = conv.nodes[0];
    ls_free_convert_all(&conv);
    ls_free_convert_all(&conv);
    ls_free_convert_all(nullptr);
    EXPECT_EQ(conv.nodes, nullptr);
    EXPECT_EQ(conv.node_count, 0);
    EXPECT_EQ(colortest::live_blocks(), live);
}

// A page area holding one table area with the given cells.
struct cell_page {
    ocr_doc_area page{};
    ocr_doc_block area{};
    // This and table_slot point into the object itself, so a copied cell_page would still refer to
    // the original's members.
    ocr_doc_block* area_slot = &area;
    ocr_doc_cell table{};
    ocr_doc_cell* table_slot = &table;
    std::vector<ocr_doc_area> cells;
    std::vector<ocr_doc_area*> slots;
    explicit cell_page(std::initializer_list<ocr_rect> rects) : cells(rects.size()) {
        page.rect = rect(0, 0, 1999, 1999);
        size_t i = 0;
        for (const ocr_rect& r : rects) cells[i].rect = r, slots.push_back(&cells[i++]);
        table.areas = slots.data();
        table.area_count = uint32_t(slots.size());
        area.kind = 1;
        area.cells = &table_slot;
        area.cell_count = 1;
        page.blocks = &area_slot;
        page.block_count = 1;
    }
    const ocr_doc_area* nearest(ocr_rect a, const ocr_doc_area* start = nullptr) {
        // The pointer is read as the best cell so far and overwritten with the result; null
        // afterwards means that nothing fitted.
        const ocr_doc_area* best = start;
        EXPECT_EQ(ls_find_nearest_cell(&best, a, &page), 0u);
        return best;
    }
};

TEST(NearestCell, MarginsCentreReachAndTies) {
    // Widths 11 and 12: margins 5 and 11 (the page itself fits nothing here).
    cell_page only_cells({rect(100, 100, 111, 200)});
    only_cells.page.rect = rect(1000, 1000, 1999, 1999);  // the page fits nothing here
    // The area starts 105 - 100 = 5 pixels inside the cell's left edge, exactly the margin, so the
    // limit is inclusive. Running far past the right edge does not rule the cell out.
    EXPECT_EQ(only_cells.nearest(rect(105, 100, 600, 200)), &only_cells.cells[0]) << "margin 5 covered";
    EXPECT_EQ(only_cells.nearest(rect(106, 100, 600, 200)), nullptr) << "6 uncovered is beyond margin 5";
    cell_page wide({rect(100, 100, 112, 200)});
    wide.page.rect = rect(1000, 1000, 1999, 1999);
    // Here 111 - 100 = 11 pixels are uncovered and still fit; starting at 112 makes it 12.
    EXPECT_EQ(wide.nearest(rect(111, 100, 700, 200)), &wide.cells[0]) << "margin 11 covered";
    EXPECT_EQ(wide.nearest(rect(112, 100, 700, 200)), nullptr);
    // The centre 11 pixels right of the cell fits, 12 does not.
    EXPECT_EQ(wide.nearest(rect(123, 150, 123, 150)), &wide.cells[0]);
    // The rectangle is a single point, so it is its own centre: 124 - 112 = 12 is past the limit,
    // while 123 gave 11.
    EXPECT_EQ(wide.nearest(rect(124, 150, 124, 150)), nullptr);
    // Two cells at the same corner distance: the one met first stays.
    cell_page tie({rect(100, 100, 200, 200), rect(100, 100, 200, 200)});
    // The page keeps its 0 to 1999 rectangle here and holds the area too, but the cell must win.
    // Both cells are at distance 0, so only a strictly smaller distance may replace the one
    // already held.
    EXPECT_EQ(tie.nearest(rect(100, 100, 200, 200)), &tie.cells[0]);
}

}  // namespace
