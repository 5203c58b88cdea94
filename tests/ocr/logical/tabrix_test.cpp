// The list-form entry: the document structure it builds from the caller's characters and
// ruled lines (seen by the first pipeline step), the cells from the delivered table library,
// and its failures.
#include <gtest/gtest.h>

#include "O9iptablecore.h"
#include "color_alloc.h"
#include "counted_table_library.h"
#include "globaldata.h"
#include "logical_services.h"
#include "step_recorder.h"
#include "win32/module.h"

namespace {

using real_table = counted_table_library;

// What the first step of the pipeline saw.
struct seen_structure {
    int calls = 0;
    uint32_t chars = 0, cells = 0, rules = 0, areas = 0;
    std::vector<std::vector<uint16_t>> page_blocks;  // codes per text block of the page area
    std::vector<int> table_cells;                    // cells per table block
    std::vector<int> table_areas;                    // cell areas per table block
    std::vector<std::vector<uint16_t>> area_texts;   // codes of each cell area's text block
};
seen_structure seen;

ocr_status inspect(ocr_document_structure* d, const ls_attribute*, ls_state*) {
    ++seen.calls;
    seen.chars = d->char_count, seen.cells = d->cell_count, seen.rules = d->rule_count, seen.areas = d->area_count;
    for (uint32_t i = 0; i < d->root->block_count; ++i) {
        const ocr_doc_block* b = d->root->blocks[i];
        if (b->kind == 1) {
            seen.table_cells.push_back(int(b->cell_count));
            seen.table_areas.push_back(int(b->area_count));
            for (uint32_t k = 0; k < b->area_count; ++k) {
                std::vector<uint16_t> codes;
                const ocr_doc_area* a = b->areas[k];
                for (uint32_t j = 0; j < a->block_count; ++j)
                    for (uint32_t c = 0; c < a->blocks[j]->char_count; ++c)
                        codes.push_back(a->blocks[j]->chars[c]->candidates[0].code);
                seen.area_texts.push_back(codes);
            }
            continue;
        }
        std::vector<uint16_t> codes;
        for (uint32_t c = 0; c < b->lines[0]->char_count; ++c) codes.push_back(b->lines[0]->chars[c]->candidates[0].code);
        seen.page_blocks.push_back(codes);
    }
    return 0x7777u;  // enough: the pipeline stops here
}

ocr_doc_char glyph(uint16_t code, int x1, int y1, int x2, int y2) {
    ocr_doc_char c{};
    c.candidates[0].code = code;
    c.rect = c.rect2 = ocr_rect{uint16_t(x1), uint16_t(y1), uint16_t(x2), uint16_t(y2)};
    return c;
}
ocr_doc_rule rule(int x1, int y1, int x2, int y2, uint32_t orientation = 0) {
    ocr_doc_rule r{};
    r.x1 = uint16_t(x1), r.y1 = uint16_t(y1), r.x2 = uint16_t(x2), r.y2 = uint16_t(y2);
    r.orientation = orientation;
    return r;
}
// The four lines of a box.
void box(std::vector<ocr_doc_rule>& out, int x1, int y1, int x2, int y2) {
    out.push_back(rule(x1, y1, x2, y1));
    out.push_back(rule(x1, y2, x2, y2));
    out.push_back(rule(x1, y1, x1, y2));
    out.push_back(rule(x2, y1, x2, y2));
}

class Tabrix : public ::testing::Test {
protected:
    void SetUp() override {
        seen = seen_structure{};
        steprec::install();
        ls_pipeline_steps s = ls_steps();
        s.ls_make_set2_exclude_mark_lines = inspect;
        ls_set_pipeline_steps(&s);
        baseline_ = colortest::live_blocks();
    }
    void TearDown() override {
        zuvo_ocr_free_logical_tree(trees_, count_);
        EXPECT_EQ(colortest::live_blocks(), baseline_);
        steprec::uninstall();
    }
    ocr_status run(std::vector<ocr_doc_char>& chars, std::vector<ocr_doc_rule>& rules,
                   const ocr_extended_param* ext = nullptr) {
        std::vector<ocr_doc_char*> cp;
        for (auto& c : chars) cp.push_back(&c);
        std::vector<ocr_doc_rule*> rp;
        for (auto& r : rules) rp.push_back(&r);
        return zuvo_ocr_recognize_logical_tree_for_tabrix(&input_, nullptr, rp.empty() ? nullptr : rp.data(),
                                                         uint32_t(rp.size()), cp.empty() ? nullptr : cp.data(),
                                                         uint32_t(cp.size()), nullptr, 0, &trees_, &count_,
                                                         ext ? ext : &ext_, 0);
    }
    ocr_bitmap_image image_{0, nullptr, 200, 0, 0, 999, 999, nullptr, 0};
    ocr_document_input input_{&image_, 0, 0};
    ls_meta_logical_structure meta_{};
    ocr_extended_param ext_{2, 0, nullptr, &meta_};
    ls_logical_tree** trees_ = nullptr;
    uint32_t count_ = 0;
    long baseline_ = 0;
};

TEST_F(Tabrix, WithoutLinesEveryCharacterIsAPageTextBlockAndTheLibraryIsNotCalled) {
    real_table library;
    ASSERT_TRUE(library.loaded());
    // A library without its cell entry would fail any call for cells.
    plat::module_set_proc_failure("O9iptablecore", "CellMain", true);
    std::vector<ocr_doc_char> chars = {glyph('A', 10, 10, 19, 19), glyph(0xFFFE, 30, 10, 39, 19),
                                       glyph('B', 0, 0, 0, 0), glyph('C', 500, 10, 509, 19)};
    chars[2].rect2 = ocr_rect{60, 10, 69, 19};  // its second box is set, its box all zero
    std::vector<ocr_doc_rule> none;
    EXPECT_EQ(run(chars, none), 0x7777u);
    EXPECT_EQ(library.allocations(), 0);
    EXPECT_EQ(seen.chars, 2u);
    EXPECT_EQ(seen.cells, 0u);
    EXPECT_EQ(seen.page_blocks, (std::vector<std::vector<uint16_t>>{{'A'}, {'C'}}));
}

TEST_F(Tabrix, CharactersJoinCloserThanTwiceTheWidthOfEither) {
    real_table library;
    ASSERT_TRUE(library.loaded());
    // A (10 wide) and B (20 wide) 19 pixels apart: 1.9 times the narrower one, they join.
    // C and D (10 wide each) 20 apart: twice the width of both, they do not.
    std::vector<ocr_doc_char> chars = {glyph('A', 0, 0, 9, 9), glyph('B', 29, 0, 48, 9), glyph('C', 0, 100, 9, 109),
                                       glyph('D', 30, 100, 39, 109), glyph('E', 45, 0, 50, 300)};
    chars[4].rect = chars[4].rect2 = ocr_rect{0, 0, 0, 0};
    chars[4].rect = ocr_rect{1, 1, 1, 1};
    chars[4].rect2 = ocr_rect{900, 500, 905, 505};
    std::vector<ocr_doc_rule> none;
    EXPECT_EQ(run(chars, none), 0x7777u);
    EXPECT_EQ(seen.page_blocks, (std::vector<std::vector<uint16_t>>{{'A', 'B'}, {'C'}, {'D'}, {'E'}}));
}

TEST_F(Tabrix, CellsGroupIntoTablesBySharedLines) {
    real_table library;
    ASSERT_TRUE(library.loaded());
    std::vector<ocr_doc_rule> rules;
    // Two cells side by side sharing the middle line, a third box far below, and a square
    // line without orientation that the library never sees.
    rules.push_back(rule(100, 100, 300, 100));
    rules.push_back(rule(100, 150, 300, 150));
    rules.push_back(rule(100, 100, 100, 150));
    rules.push_back(rule(200, 100, 200, 150));
    rules.push_back(rule(300, 100, 300, 150));
    box(rules, 100, 600, 200, 700);
    rules.push_back(rule(800, 800, 805, 805));
    std::vector<ocr_doc_char> chars = {glyph('x', 110, 110, 120, 120), glyph('y', 210, 110, 220, 120),
                                       glyph('z', 190, 110, 210, 120), glyph('w', 150, 650, 160, 660)};
    EXPECT_EQ(run(chars, rules), 0x7777u);
    EXPECT_GT(library.allocations(), 0);
    // Two tables: the library makes the two cells that share a line one block of two areas.
    EXPECT_EQ(seen.table_cells, (std::vector<int>{1, 1}));
    EXPECT_EQ(seen.table_areas, (std::vector<int>{2, 1}));
    EXPECT_EQ(seen.area_texts, (std::vector<std::vector<uint16_t>>{{'x'}, {'y'}, {'w'}}));
    // The character across the shared line lies in no cell: a page text block.
    EXPECT_EQ(seen.page_blocks, (std::vector<std::vector<uint16_t>>{{'z'}}));
    EXPECT_EQ(seen.rules, 9u);
    // The library's result and grid went back.
    EXPECT_EQ(library.live_blocks(), 0);
}

TEST_F(Tabrix, MissingEntriesFailingCellsAndWrongVersions) {
    std::vector<ocr_doc_rule> rules;
    box(rules, 10, 10, 50, 50);
    std::vector<ocr_doc_char> chars = {glyph('a', 20, 20, 25, 25)};
    for (const char* entry : {"CellMain", "FreeGrid", "FreeHYOUALL"}) {
        real_table library;
        ASSERT_TRUE(library.loaded()) << entry;
        plat::module_set_proc_failure("O9iptablecore", entry, true);
        EXPECT_EQ(run(chars, rules), 0x10001u) << entry;
        EXPECT_EQ(library.allocations(), 0) << entry;  // nothing made that could not go back
        EXPECT_EQ(seen.calls, 0) << entry;
    }
    {
        real_table library;
        ASSERT_TRUE(library.loaded());
        std::vector<ocr_doc_rule> open;  // two lines enclose nothing
        open.push_back(rule(10, 10, 50, 10));
        open.push_back(rule(10, 10, 10, 50));
        EXPECT_EQ(run(chars, open), 0x10001u);
        EXPECT_EQ(library.live_blocks(), 0);
        EXPECT_EQ(seen.calls, 0);
    }
    ls_meta_logical_structure meta{};
    zuvoocr_keyword def{};
    const ocr_extended_param v1{1, 0, &def, &meta}, empty{2, 0, nullptr, nullptr};
    EXPECT_EQ(run(chars, rules, &v1), 0x10000u);
    EXPECT_EQ(run(chars, rules, &empty), 0x10000u);
    EXPECT_EQ(seen.calls, 0);
}

}  // namespace
