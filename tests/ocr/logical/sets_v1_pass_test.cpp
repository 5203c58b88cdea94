// The set steps on keyword sets that the version-1 keyword pass filled through the real word
// extraction: the similarity table, item sets with their contest, and the collision step.
#include <gtest/gtest.h>

#include <string>

#include "cell_matrix.h"
#include "color_alloc.h"
#include "blank_page.h"
#include "document_builder.h"
#include "keyword_checks.h"
#include "ls_alltbl.h"
#include "ls_counting_booking.h"
#include "ls_make_set.h"
#include "make_params.h"
#include "memcorewrapper.h"
#include "node_info.h"
#include "set_records_v1.h"
#include "word_extract.h"

namespace {

// Each argument is narrowed to 16 bits, so coordinates have to lie in 0 to 65535; a negative one
// would wrap to a large value.
ocr_rect box(int x0, int y0, int x1, int y1) { return ocr_rect{uint16_t(x0), uint16_t(y0), uint16_t(x1), uint16_t(y1)}; }

// The copy is made in a zeroed block one byte longer than the text, which is why memcpy can leave
// out the terminator. It comes from the engine allocator because it becomes part of a keyword set
// that ls_ext_free_keyword_sets releases.
char* engine_text(const char* t) {
    char* s = static_cast<char*>(ocr_mem_calloc(strlen(t) + 1, 1, OCR_MEM_HERE));
    memcpy(s, t, strlen(t));
    return s;
}

TEST(SetsOfTheVersion1Pass, ItemSetsAndTheirContest) {
    // Taken before the inner scope opens, so that the document builder and the page are already
    // destroyed when the count is compared at the end.
    const long before = colortest::live_blocks();
    {
        // "Name" on one line of the page, so "Na" of node 0 lies inside "Name" of node 1.
        ocrtest::DocumentBuilder b(box(0, 0, 999, 999));
        b.add_text(b.add_line(b.add_block(0, 0, box(0, 0, 600, 400)), box(100, 300, 400, 320)), "Name", 100, 300, 10,
                   20, 12);
        logicaltest::blank_page page(1000, 1000);
        auto* sets = static_cast<ext_keyword_set*>(ocr_mem_calloc(2, sizeof(ext_keyword_set), OCR_MEM_HERE));
        const char* texts[2] = {"Na", "Name"};
        for (int n = 0; n < 2; ++n) {
            sets[n].items = static_cast<ext_item_entry*>(ocr_mem_calloc(1, sizeof(ext_item_entry), OCR_MEM_HERE));
            sets[n].item_count = 1;
            sets[n].items[0].keyword = engine_text(texts[n]);
        }
        ext_keyword_set* list[1] = {sets};
        // The first count is the length of the one array in list: two keyword sets, one for each
        // node.
        int32_t counts[2] = {2, 0};
        ls_params_v1 params{};
        ls_state* state = nullptr;
        ASSERT_EQ(ls_make_params_v1(&params), 0u);
        ASSERT_EQ(ls_make_params_init(&state), 0u);
        *state->char_height = 20;
        // The pass has to find each keyword exactly once. The checks below read the sets by fixed
        // index, so a second hit would shift them.
        ASSERT_EQ(ls_keyword_pass_v1(&page.input, &page.options, b.get(), &params, state, list, counts, 1, 0), 0u);
        ASSERT_EQ(sets[0].items[0].extract_info_count, 1);
        ASSERT_EQ(sets[1].items[0].extract_info_count, 1);

        // The form's records: two nodes, one item string each.
        ls_node_def defs[2] = {};
        defs[1].node_no = 1;
        ls_string_def strings[2] = {};
        strings[1].node_index = 1;
        uint16_t conv[2] = {0, 1};
        // Both nodes name string 0, because each keyword set holds a single item and the index
        // counts within the node's own set.
        uint16_t item_strings[2][1] = {{0}, {0}};
        ls_node_strings ns[2] = {};
        for (int n = 0; n < 2; ++n) ns[n].item_strings = item_strings[n], ns[n].item_string_count = 1;
        ASSERT_EQ(ls_alltbl(defs, strings, sets, nullptr, conv, 2, ns), 0u);
        // Looks up string 0 of node 0 against string 0 of node 1. "Na" and "Name" share N and a,
        // hence 2 matches.
        const ls_string_sim* sim = ls_alltbl_find(ns, 2, 0, 0, 1, 0);
        ASSERT_NE(sim, nullptr);
        EXPECT_EQ(sim->matches, 2);

        ls_cell_matrix m{};
        ASSERT_EQ(ls_make_nodeinfo_array(&params, state, &m, defs, 2), 0u);
        // The matrix is built by hand here, so the number of keyword sets has to be written before
        // the item sets are made.
        m.keyword_count = 2;
        ASSERT_EQ(ls_make_set_item_sets(b.get(), &params, state, &m, sets, strings, conv, 2, ns), 0u);
        ASSERT_EQ(m.item_set_count, 2);
        // "Na" is contained in the overlapping "Name" (2 matches, 2 and 4 expected characters).
        EXPECT_EQ(m.item_sets[0]->flags, 0x80);
        EXPECT_EQ(m.item_sets[1]->flags, 0);
        EXPECT_EQ(m.item_sets[1]->extract->area.left, 100);
        // The flagged set stays in the matrix array at index 0, but node 0 is not given it.
        EXPECT_EQ(m.node_infos[0]->item_set_count, 0);
        EXPECT_EQ(m.node_infos[1]->item_set_count, 1);
        // The two places share the characters N and a.
        m.node_infos[0]->item_sets = m.item_sets;  // borrowed for the collision step
        m.node_infos[0]->item_set_count = 1;
        ASSERT_EQ(ls_counting_booking_collisions(&m), 0u);
        EXPECT_EQ(m.item_sets[1]->item_collision_count, 1);
        // The borrowed pointer is taken back before the release, since the array belongs to the
        // matrix.
        m.node_infos[0]->item_sets = nullptr;
        m.node_infos[0]->item_set_count = 0;

        ls_free_matrix_sets(&m);
        // This release still takes the parameters and the state, so it has to come before both are
        // freed.
        ls_free_nodeinfo_array(&params, state, &m);
        ls_free_cell_matrix(&m);
        // The similarity table is released by hand from the inside out: records, then the node
        // array, then the table, because each level is reached through the next one. Only entry 0
        // exists, as each node has one item string.
        for (ls_node_strings& s : ns) {
            for (int32_t k = 0; s.item_similarity && k < s.item_similarity[0].count; ++k)
                ocr_mem_free(s.item_similarity[0].nodes[k].records, OCR_MEM_HERE);
            if (s.item_similarity) ocr_mem_free(s.item_similarity[0].nodes, OCR_MEM_HERE);
            ocr_mem_free(s.item_similarity, OCR_MEM_HERE);
        }
        ls_free_params_state(state);
        ls_free_params_v1(&params);
        EXPECT_EQ(ls_ext_free_keyword_sets(sets, 2), 0u);
        // The array itself came from the calloc above and is given back apart from its contents.
        ocr_mem_free(sets, OCR_MEM_HERE);
    }
    EXPECT_EQ(colortest::live_blocks(), before);
}

}  // namespace
