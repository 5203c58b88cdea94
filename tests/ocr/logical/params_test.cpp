/*
 * Checks the parameter steps of the logical-tree code: overlap ratios of two rectangles, the
 * character height estimate in two versions, the built-in parameter values, and the assignment of
 * keyword areas to table cells. Small fixtures build pages, tables and keyword lists in memory,
 * call a step and compare its status and outputs, several of which are preset to a marker so that
 * an untouched value shows. Several tests also compare live_blocks() before and after, so their
 * releases have to balance their allocations. One test swaps an entry of the global step table and
 * has to put the defaults back before others run.
 */
#include <gtest/gtest.h>

#include <vector>

#include "bookingarea.h"
#include "color_alloc.h"
#include "make_params.h"

using namespace colortest;

namespace {

// Each ratio is the shared area times 1000 over the rectangle's own area: 10 x 10 inside 20 x 10
// shares 100, giving 1000 for the first and 500 for the second. The last two cases need more than
// 32 bits, as 3000 * 3000 * 1000 is 9,000,000,000. A rectangle of zero area has to give 0 instead
// of dividing by it.
TEST(BookingArea, RatiosPerMilleOfEachRectangle) {
    struct Case {
        const char* what;
        uint16_t a[4], b[4];
        uint16_t r1, r2;
    } cases[] = {
        {"identical", {10, 10, 30, 40}, {10, 10, 30, 40}, 1000, 1000},
        {"inside one twice larger", {0, 0, 10, 10}, {0, 0, 20, 10}, 1000, 500},
        {"sharing an edge", {0, 0, 10, 10}, {10, 0, 20, 10}, 0, 0},
        {"sharing a corner", {0, 0, 10, 10}, {10, 10, 20, 20}, 0, 0},
        {"apart", {0, 0, 10, 10}, {30, 30, 40, 40}, 0, 0},
        {"zero-width first inside", {5, 0, 5, 10}, {0, 0, 20, 20}, 0, 0},
        {"3000 x 3000", {0, 0, 3000, 3000}, {0, 0, 3000, 3000}, 1000, 1000},
        {"full 16-bit", {0, 0, 65535, 65535}, {0, 0, 65535, 65535}, 1000, 1000},
    };
    for (const Case& c : cases) {
        // The preset differs from every expected ratio, so a result of 0 proves that the function
        // wrote it.
        uint16_t r1 = 0xAAAA, r2 = 0xAAAA;
        EXPECT_EQ(ls_calculate_bookingarea(OCR_POINT(c.a[0], c.a[1]), OCR_POINT(c.a[2], c.a[3]),
                                           OCR_POINT(c.b[0], c.b[1]), OCR_POINT(c.b[2], c.b[3]), &r1, &r2),
                  0u);
        EXPECT_EQ(r1, c.r1) << c.what;
        EXPECT_EQ(r2, c.r2) << c.what;
    }
}

// A page of characters of the given heights and certainties, closed by an end marker.
struct Page {
    // The records below point into these vectors and at image, so a copied Page would still refer
    // to the members of the one it was copied from. The tests pass it by reference.
    std::vector<ocr_doc_char> chars;
    std::vector<ocr_doc_char*> slots;
    ocr_document_structure doc{};
    ocr_bitmap_image image{};
    ocr_document_input input{};
    Page(int dpi, std::initializer_list<std::pair<int, uint32_t>> heights) {
        for (auto [h, certainty] : heights) {
            ocr_doc_char c{};
            // Top is fixed at 10 and bottom is 10 + h, so bottom minus top gives back the wanted
            // height.
            c.rect = ocr_rect{0, 10, 5, uint16_t(10 + h)};
            c.certainty = certainty;
            chars.push_back(c);
        }
        chars.push_back(ocr_doc_char{});  // end marker: top and bottom 0
        // Addresses are taken only after the last push_back, because growing chars may move its
        // elements and leave earlier pointers dangling.
        for (auto& c : chars) slots.push_back(&c);
        slots.push_back(nullptr);
        doc.chars = slots.data();
        // The count takes in the end marker and the null slot: a page of two characters has a
        // char_count of 4.
        doc.char_count = uint32_t(slots.size());
        image.resolution = dpi;
        input.image = &image;
    }
};

// Gives each test fresh parameters and a state whose height is preset to 77, a height that none of
// the pages contain. Reading 77 afterwards means the estimate did not write. The block count is
// taken before anything is allocated and has to be reached again after both releases.
class CharHeight : public ::testing::Test {
protected:
    void SetUp() override {
        reset();
        base = live_blocks();
        ASSERT_EQ(ls_make_params_v1(&params), 0u);
        ASSERT_EQ(ls_make_params_init(&state), 0u);
        *state->char_height = 77;
    }
    void TearDown() override {
        ls_free_params_v1(&params);
        ls_free_params_state(state);
        EXPECT_EQ(live_blocks(), base);
    }
    // Returns the height from the state and leaves the status in last, so a test can check both.
    // The state is not preset again between calls, so a call that writes nothing shows the height
    // from before it.
    uint32_t estimate(const Page& p) {
        last = ls_estimate_char_height_v1(&p.input, &p.doc, &params, state);
        return *state->char_height;
    }
    ls_params_v1 params{};
    ls_state* state = nullptr;
    ocr_status last = 0;
    long base = 0;
};

TEST_F(CharHeight, MostFrequentHeightFromTheScaledMinimum) {
    // Two of the three characters of height 30 have a certainty of 100 and are not counted, so 20
    // wins by two to one.
    EXPECT_EQ(estimate(Page(400, {{20, 900}, {20, 900}, {30, 900}, {30, 100}, {30, 100}})), 20u);
    EXPECT_EQ(last, 0u);
    // All taller than the histogram: its last slot.
    EXPECT_EQ(estimate(Page(400, {{200, 800}, {300, 701}})), 149u);
    // All below the minimum (10 at 400 dpi): height 0 stays best.
    EXPECT_EQ(estimate(Page(400, {{9, 900}, {9, 900}, {3, 900}})), 0u);
    // At 200 dpi the scan starts at 5, at 400 dpi at 10.
    EXPECT_EQ(estimate(Page(200, {{5, 900}})), 5u);
    // The minimum of 10 at 400 dpi scales with the resolution: 10 * 200 / 400 = 5, so a height of
    // 4 is not considered.
    EXPECT_EQ(estimate(Page(200, {{4, 900}})), 0u);
    EXPECT_EQ(estimate(Page(400, {{10, 900}})), 10u);
    EXPECT_EQ(estimate(Page(400, {{9, 900}})), 0u);
    // Ties keep the lower height.
    EXPECT_EQ(estimate(Page(400, {{40, 900}, {12, 900}})), 12u);
}

TEST_F(CharHeight, NoneCountedKeepsTheState) {
    EXPECT_EQ(estimate(Page(400, {{20, 700}, {20, 10}})), 77u);  // certainty must exceed 700
    EXPECT_EQ(last, 0x10000u);
    EXPECT_EQ(estimate(Page(400, {})), 77u);
    EXPECT_EQ(last, 0x10000u);
    // A failed allocation is told apart from an empty count by its status, 0x10001 against
    // 0x10000, and it too leaves the height unwritten.
    fail_at(0);
    EXPECT_EQ(estimate(Page(400, {{20, 900}})), 77u);
    EXPECT_EQ(last, 0x10001u);
}

TEST_F(CharHeight, VersionTwoReadsTheDefaultBlockAndTheMode) {
    ls_attr_general general{};
    ls_attr_string string{};
    general.resolution = 400;
    string.min_char_height = 10;
    string.histogram_size = 150;
    string.certainty_threshold = 700;
    ls_attribute defaults{};
    defaults.general = &general;
    defaults.string = &string;
    // One certain character of height 5 stands against two uncertain ones of height 8. Modes 0 and
    // 1 leave out the uncertain ones and find 5, modes 2 and 3 count them and find 8. Another mode
    // is refused with the height kept.
    const Page p(200, {{5, 900}, {8, 100}, {8, 100}});
    struct Case {
        int32_t mode;
        ocr_status status;
        uint32_t height;
    } cases[] = {{0, 0, 5}, {1, 0, 5}, {2, 0, 8}, {3, 0, 8}, {4, 0x10000u, 77}, {-1, 0x10000u, 77}};
    for (const Case& c : cases) {
        *state->char_height = 77;
        EXPECT_EQ(ls_estimate_char_height_v2(&p.input, &p.doc, &defaults, state, c.mode), c.status) << c.mode;
        EXPECT_EQ(*state->char_height, c.height) << c.mode;
    }
    // Without the string block, or without any defaults, the estimate has no limits to work with
    // and answers 0x10000.
    defaults.string = nullptr;
    EXPECT_EQ(ls_estimate_char_height_v2(&p.input, &p.doc, &defaults, state, 0), 0x10000u);
    EXPECT_EQ(ls_estimate_char_height_v2(&p.input, &p.doc, nullptr, state, 0), 0x10000u);
}

TEST(ParamsV1, BuiltInValuesAndLists) {
    reset();
    long base = live_blocks();
    ls_params_v1 p{};
    ASSERT_EQ(ls_make_params_v1(&p), 0u);
    EXPECT_EQ(p.characters->f5, 1000);
    EXPECT_EQ(p.general->resolution, 400);
    ASSERT_EQ(p.general->list_count, 14);
    // Comparing three bytes takes in the terminating zero, so a longer entry with the same start
    // would not pass.
    EXPECT_EQ(memcmp(p.general->list[8], "\x87\x56", 3), 0);
    EXPECT_EQ(memcmp(p.general->list[9], "\x87\x55", 3), 0);
    EXPECT_EQ(memcmp(p.general->list[10], "\x87\x54", 3), 0);
    EXPECT_STREQ(p.general->list[0], "|");
    EXPECT_EQ(memcmp(p.general->list[13], "\x82\x68", 3), 0);
    EXPECT_EQ(p.characters->separator_count, 5);
    EXPECT_STREQ(p.characters->separators[1], ".");
    EXPECT_EQ(p.characters->unit_count, 12);
    EXPECT_STREQ(p.characters->units[0], "\x89\x7E");
    EXPECT_EQ(p.characters->groups1, nullptr);
    EXPECT_EQ(p.characters->histogram_size, 150);
    EXPECT_EQ(p.characters->certainty_threshold, 700);
    EXPECT_FLOAT_EQ(p.characters->f12, 0.33f);
    EXPECT_EQ(p.block5->f37, -100);
    EXPECT_FLOAT_EQ(p.block7->f1, 0.085f);
    EXPECT_EQ(p.switches->f3, 3);
    ls_free_params_v1(&p);
    EXPECT_EQ(live_blocks(), base);

    long runs = memory_sweep([] {}, [&] { ls_make_params_v1(&p); }, [&] { ls_free_params_v1(&p); });
    EXPECT_GT(runs, 30);
    ls_state* s = nullptr;
    runs = memory_sweep([] {}, [&] { ls_make_params_init(&s); }, [&] {
        ls_free_params_state(s);
        // Sets the pointer back after the release, so that a later run which fails before storing
        // a new state does not release the old one twice.
        s = nullptr;
    });
    EXPECT_EQ(runs, 3);
}

}  // namespace

#include <initializer_list>

#include "cells/cell_matrix.h"
#include "doc_trees.h"
#include "grid_doc.h"
#include "logical_builders.h"
#include "logical_services.h"
#include "memcorewrapper.h"
#include "recognizedocument.h"

namespace {

// Two table areas of a page, each with its filled cell matrix (in one array, as the driver
// holds them), and a text block on the page outside both.
struct two_tables {
    grid_doc d = make_grid_doc();
    // Members are initialised in the order they are declared. Both area pointers have to come
    // before the tables, whose initialisers fill them; declared later, their own null initialisers
    // would wipe the result.
    ocr_doc_block* left_area = nullptr;
    ocr_doc_block* right_area = nullptr;
    grid_table left = add_grid_area(d.page, {{0, 100, 200}, {0, 100}, "AB"}, &left_area);
    grid_table right = add_grid_area(d.page, {{300, 400}, {0, 100, 200}, "C/D"}, &right_area);
    ocr_doc_block* page_text = add_block(d.page, 0, box(0, 300, 200, 340));
    ls_cell_matrix matrices[2] = {};
    two_tables() {
        // The left table has to be first, since matrix_of() maps its cells to matrices[0] and the
        // others to matrices[1].
        const ocr_doc_block* areas[] = {left_area, right_area};
        for (int i = 0; i < 2; ++i) {
            int32_t not_built = 0;
            ls_cornertomatrix(areas[i]->cells, uint16_t(areas[i]->cell_count), &matrices[i], 4, 1, 1, &not_built);
            ls_cell_fill(&matrices[i]);
        }
    }
    ~two_tables() {
        // The matrix cells point at document cells through source_cell, so the matrices go before
        // the page tree.
        for (ls_cell_matrix& m : matrices) ls_free_cell_matrix(&m);
        recognizedocument_free_area_tree(d.page, nullptr);
    }
    // A copy would hold the same raw pointers, and both destructors would release them.
    two_tables(const two_tables&) = delete;
    two_tables& operator=(const two_tables&) = delete;
    // The text block of a cell, the layout area of the cell's characters.
    const ocr_doc_block* text(char name) const {
        const ocr_doc_area* c = left.cell(name) ? left.cell(name) : right.cell(name);
        return c->blocks[0];
    }
    ls_cell_matrix* matrix_of(char name) { return left.cell(name) ? &matrices[0] : &matrices[1]; }
    ls_matrix_cell* cell(char name) {
        const grid_table& g = left.cell(name) ? left : right;
        // The position of the letter in the grid's names serves as the cell index, which relies on
        // the matrix keeping its cells in that order.
        return &matrix_of(name)->table_cells[0][g.names.find(name)];
    }
};

// The four area arrays as the keyword-area step leaves them (engine-allocated, the matrix
// and cell entries zero); the group label of entry i is 100 + i.
void give_areas(ls_keyword* k, const std::vector<const ocr_doc_block*>& areas) {
    const size_t n = areas.size();
    k->area_count = int32_t(n);
    // An empty list leaves all four arrays as they were, so a keyword without areas has no arrays.
    if (!n) return;
    k->area_matrices = static_cast<ls_cell_matrix**>(ocr_mem_calloc(n, sizeof(void*), OCR_MEM_HERE));
    k->table_groups = static_cast<int32_t*>(ocr_mem_calloc(n, sizeof(int32_t), OCR_MEM_HERE));
    k->areas = static_cast<const ocr_doc_block**>(ocr_mem_calloc(n, sizeof(void*), OCR_MEM_HERE));
    k->area_cells = static_cast<ls_matrix_cell**>(ocr_mem_calloc(n, sizeof(void*), OCR_MEM_HERE));
    // The labels make the groups traceable: when the second of three areas is dropped, 100 and 102
    // have to remain, not 100 and 101.
    for (size_t i = 0; i < n; ++i) k->areas[i] = areas[i], k->table_groups[i] = int32_t(100 + i);
}

// One item node with a DATA child, and a class.
struct locate_form {
    formtest::form_v2 form;
    ls_meta_node* item = form.node(nullptr, 0, 1, "item");
    ls_meta_node* data = form.node(item, 1, 2, "data");
    ls_meta_string* is = form.string(item, {"A"});
    ls_meta_string* ds = form.string(data, {}, {{"*"}});
    ls_meta_class* cls = form.add_class(1, "class", {{"C*"}});
    // Built after the nodes and the class have been added, because the lists are laid out from the
    // form as it stands at this point.
    formtest::keyword_lists lists{form.get()};
    ls_keyword_group* item_group = formtest::add_item_group(lists[form.index_of(item)], &is->items[0]);
    ls_keyword_group* data_group = formtest::add_data_group(lists[form.index_of(data)], &ds->data[0]);
    ls_keyword* add(bool of_item, ocr_rect r = box(10, 10, 60, 30)) {
        return formtest::add_keyword(lists[form.index_of(of_item ? item : data)], of_item ? item_group : data_group,
                                     formtest::make_keyword(r));
    }
    ocr_status run(two_tables& t) {
        return ls_make_params_locate_item_chars(&t.d.doc, form.get(), nullptr, lists.data(), t.matrices, 2);
    }
};

TEST(LocateKeywordAreas, AreasInTablesTakeTheirCellsTheOthersAreRemoved) {
    const long before = live_blocks();
    {
        two_tables t;
        locate_form f;
        struct Case {
            const char* what;
            std::vector<const ocr_doc_block*> areas;
            int32_t no_area_before;
            const char* kept;  // the cells of the areas left, in order
            std::vector<int32_t> groups;
            int32_t no_area;
        };
        const std::vector<Case> cases = {
            {"in a cell of the first table", {t.text('A')}, 0, "A", {100}, 0},
            {"one outside between two tables", {t.text('A'), t.page_text, t.text('D')}, 0, "AD", {100, 102}, 0},
            {"a table area stands on the page", {t.left_area, t.text('B'), t.right_area}, 0, "B", {101}, 0},
            {"none in a table", {t.page_text, t.right_area}, 0, "", {}, 1},
            {"no area at all", {}, 0, "", {}, 1},
            {"marked without areas, yet in a table", {t.text('C')}, 1, "C", {100}, 0},
        };
        std::vector<ls_keyword*> keywords;
        for (size_t i = 0; i < cases.size(); ++i) {
            // Even cases go to the item node and odd ones to the data node, so the lists of both
            // are walked.
            ls_keyword* k = f.add(i % 2 == 0);
            give_areas(k, cases[i].areas);
            // The flag is worked out anew from the areas left: the last case starts with 1 and
            // ends with 0, because its area lies in a table.
            k->no_area = cases[i].no_area_before;
            keywords.push_back(k);
        }
        // Class keywords are not located.
        ls_node_keywords* class_list = f.lists[f.form.get()->node_count];
        ls_keyword* class_keyword = formtest::add_keyword(
            class_list, formtest::add_data_group(class_list, &f.cls->entries[0]),
            formtest::make_keyword(box(0, 300, 50, 340)));
        // This area lies outside both tables and would be removed if the keyword were located, so
        // a count of 1 afterwards shows that class lists are skipped.
        give_areas(class_keyword, {t.page_text});

        ASSERT_EQ(f.run(t), 0u);
        for (size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            const ls_keyword* k = keywords[i];
            SCOPED_TRACE(c.what);
            const std::string kept(c.kept);
            ASSERT_EQ(k->area_count, int32_t(kept.size()));
            for (size_t a = 0; a < kept.size(); ++a) {
                EXPECT_EQ(k->areas[a], t.text(kept[a])) << a;
                EXPECT_EQ(k->area_matrices[a], t.matrix_of(kept[a])) << a;
                EXPECT_EQ(k->area_cells[a], t.cell(kept[a])) << a;
                EXPECT_EQ(k->area_cells[a]->source_cell, t.text(kept[a])->area) << a;
                EXPECT_EQ(k->table_groups[a], c.groups[a]) << a;
            }
            EXPECT_EQ(k->no_area, c.no_area);
        }
        EXPECT_EQ(class_keyword->area_count, 1);
        EXPECT_EQ(class_keyword->area_matrices[0], nullptr);
        EXPECT_EQ(class_keyword->no_area, 0);
    }
    EXPECT_EQ(live_blocks(), before) << "arrays keep their blocks until the keywords go";
}

// The search through the table, answering its codes in turn.
std::vector<ocr_status> g_codes;
int g_searches = 0;
// Runs the real search first, so the outputs are filled as usual, and replaces only its status.
// Calls beyond the end of g_codes answer 0.
ocr_status scripted_search(ls_cell_matrix* matrices, uint16_t count, const ocr_doc_area* cell, ls_cell_matrix** m,
                           ls_matrix_cell** c) {
    ls_default_steps().find_cell_matrix_of(matrices, count, cell, m, c);
    const size_t i = size_t(g_searches++);
    return i < g_codes.size() ? g_codes[i] : 0;
}

TEST(LocateKeywordAreas, TheFirstCodeOfTheSearchIsReturnedAndEveryAreaIsSearched) {
    two_tables t;
    locate_form f;
    std::vector<ls_keyword*> keywords;
    for (char cell : {'A', 'B', 'D'}) {
        keywords.push_back(f.add(cell != 'D'));
        give_areas(keywords.back(), {t.text(cell)});
    }
    ls_pipeline_steps steps = ls_default_steps();
    steps.find_cell_matrix_of = scripted_search;
    ls_set_pipeline_steps(&steps);
    // The second and third searches answer 7 and 9. The result has to be 7, the first code that is
    // not 0, while the count of three searches shows that the loop did not stop there.
    g_codes = {0, 7, 9};
    g_searches = 0;
    EXPECT_EQ(f.run(t), 7u);
    // Restored before the remaining calls, which would otherwise still go through scripted_search,
    // as would later tests.
    ls_set_pipeline_steps(nullptr);
    EXPECT_EQ(g_searches, 3);
    EXPECT_EQ(keywords[2]->area_cells[0], t.cell('D')) << "the search goes on after a code";

    EXPECT_EQ(ls_make_params_locate_item_chars(&t.d.doc, nullptr, nullptr, f.lists.data(), t.matrices, 2), 0x10000u);
    EXPECT_EQ(ls_make_params_locate_item_chars(&t.d.doc, f.form.get(), nullptr, nullptr, t.matrices, 2), 0x10000u);
    // Without matrices every area lies outside.
    ASSERT_EQ(ls_make_params_locate_item_chars(&t.d.doc, f.form.get(), nullptr, f.lists.data(), nullptr, 0), 0u);
    EXPECT_EQ(keywords[0]->area_count, 0);
    EXPECT_EQ(keywords[0]->no_area, 1);
}

TEST(SharedCalls, TheKeywordCopyIsTheDeepCopy) {
    ls_keyword source{}, target{};
    // Both records are otherwise zero, so the 7 is what tells a real copy from a call that does
    // nothing.
    target.num = 7;
    EXPECT_EQ(ls_copy_keyword(&source, &target), 0u);
    EXPECT_EQ(target.num, 0);
}

}  // namespace
