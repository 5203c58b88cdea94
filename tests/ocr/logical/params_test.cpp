#include <gtest/gtest.h>

#include <vector>

#include "bookingarea.h"
#include "color_alloc.h"
#include "make_params.h"

using namespace colortest;

namespace {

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
    std::vector<ocr_doc_char> chars;
    std::vector<ocr_doc_char*> slots;
    ocr_document_structure doc{};
    ocr_bitmap_image image{};
    ocr_document_input input{};
    Page(int dpi, std::initializer_list<std::pair<int, uint32_t>> heights) {
        for (auto [h, certainty] : heights) {
            ocr_doc_char c{};
            c.rect = ocr_rect{0, 10, 5, uint16_t(10 + h)};
            c.certainty = certainty;
            chars.push_back(c);
        }
        chars.push_back(ocr_doc_char{});  // end marker: top and bottom 0
        for (auto& c : chars) slots.push_back(&c);
        slots.push_back(nullptr);
        doc.chars = slots.data();
        doc.char_count = uint32_t(slots.size());
        image.resolution = dpi;
        input.image = &image;
    }
};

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
    EXPECT_EQ(estimate(Page(400, {{20, 900}, {20, 900}, {30, 900}, {30, 100}, {30, 100}})), 20u);
    EXPECT_EQ(last, 0u);
    // All taller than the histogram: its last slot.
    EXPECT_EQ(estimate(Page(400, {{200, 800}, {300, 701}})), 149u);
    // All below the minimum (10 at 400 dpi): height 0 stays best.
    EXPECT_EQ(estimate(Page(400, {{9, 900}, {9, 900}, {3, 900}})), 0u);
    // At 200 dpi the scan starts at 5, at 400 dpi at 10.
    EXPECT_EQ(estimate(Page(200, {{5, 900}})), 5u);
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
        s = nullptr;
    });
    EXPECT_EQ(runs, 3);
}

}  // namespace

#include "logical_services.h"

namespace {

// Cells known to the double: character pointers paired with an entry.
const ocr_doc_char* g_in_table[2];
ocr_status find_double(ls_cell_matrix**, int32_t, const ocr_doc_char* c, ls_cell_matrix** m, ls_matrix_cell** e) {
    *m = nullptr, *e = nullptr;
    for (const ocr_doc_char* t : g_in_table)
        if (t == c) *m = reinterpret_cast<ls_cell_matrix*>(0x10), *e = reinterpret_cast<ls_matrix_cell*>(0x20);
    return 0;
}

TEST(LocateItemChars, CharactersOutsideTablesAreRemoved) {
    ocr_doc_char a{}, b{}, c{};
    g_in_table[0] = &b;
    g_in_table[1] = nullptr;
    ls_pipeline_steps steps{nullptr, find_double};
    ls_set_pipeline_steps(&steps);
    ocr_doc_char* chars1[] = {&a, &b, &c};
    ls_cell_matrix* m1[3] = {};
    ls_matrix_cell* e1[3] = {};
    ls_keyword_item mixed{chars1, 3, m1, e1, 0};
    ocr_doc_char* chars2[] = {&a, &c};
    ls_keyword_item none{chars2, 2, nullptr, nullptr, 0};
    ls_keyword_item* keywords[] = {&mixed, &none};
    ls_keyword_item_set sets[] = {{keywords, 2}};
    ls_meta_logical_structure definition{};
    definition.node_count = 1;
    EXPECT_EQ(ls_make_params_locate_item_chars(nullptr, &definition, nullptr, sets, nullptr, 0), 0u);
    ASSERT_EQ(mixed.char_count, 1);
    EXPECT_EQ(mixed.chars[0], &b);
    EXPECT_NE(mixed.cells[0], nullptr);
    EXPECT_EQ(mixed.empty, 0);
    EXPECT_EQ(none.char_count, 0);
    EXPECT_EQ(none.empty, 1);

    // The placeholder answers 0x10000 and the search code is handed on.
    ls_set_pipeline_steps(nullptr);
    ocr_doc_char* chars3[] = {&a};
    ls_keyword_item one{chars3, 1, nullptr, nullptr, 0};
    ls_keyword_item* k3[] = {&one};
    ls_keyword_item_set s3[] = {{k3, 1}};
    EXPECT_EQ(ls_make_params_locate_item_chars(nullptr, &definition, nullptr, s3, nullptr, 0), 0x10000u);
    EXPECT_EQ(one.empty, 1);
    ls_keyword source{}, target{};
    target.num = 7;
    EXPECT_EQ(ls_copy_keyword(&source, &target), 0u) << "the deep copy is linked";
    EXPECT_EQ(target.num, 0);
}

}  // namespace
