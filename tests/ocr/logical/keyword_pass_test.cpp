// The keyword pass over the fake word extraction: the fake itself, the release of keyword
// sets and the version-2 pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "color_alloc.h"
#include "doc_trees.h"
#include "document_builder.h"
#include "fake_word_extract.h"
#include "keyword_checks.h"
#include "logical_builders.h"
#include "make_params.h"
#include "memcorewrapper.h"
#include "word_extract_steps.h"

namespace {

using colortest::box;

// The matched texts of the fake's places.
std::vector<std::string> spelled(ocr_document_structure* doc, const char* text, int32_t first = 0,
                                 const ocr_rect* boxes = nullptr, int32_t box_count = 0,
                                 const ocr_rect* excluded = nullptr, int32_t excluded_count = 0) {
    std::vector<std::string> out;
    for (const auto& at : ocrtest::fake_matches(doc, text, first, boxes, box_count, excluded, excluded_count)) {
        std::string s;
        for (int32_t i : at) s += char(doc->chars[i]->candidates[0].code);
        out.push_back(s);
    }
    return out;
}

TEST(FakeWordExtraction, ExactMatchesOnOneLineWithWildcardRuns) {
    ocrtest::DocumentBuilder b(box(0, 0, 999, 999));
    const int block = b.add_block(0, 0, box(0, 0, 600, 200));
    b.add_text(b.add_line(block, box(10, 10, 400, 30)), "No:123", 10, 10, 10, 20, 12);
    b.add_text(b.add_line(block, box(46, 50, 400, 70)), "45No", 46, 50, 10, 20, 12);
    ocr_document_structure* doc = b.get();
    EXPECT_EQ(spelled(doc, "No"), (std::vector<std::string>{"No", "No"}));
    EXPECT_EQ(spelled(doc, "No:*"), (std::vector<std::string>{"No:123"})) << "a run as long as the line allows";
    EXPECT_EQ(spelled(doc, "3*4"), std::vector<std::string>{}) << "never across lines";
    EXPECT_EQ(spelled(doc, "*"), (std::vector<std::string>{"No:123", "45No"}));
    EXPECT_EQ(spelled(doc, "No", 1), (std::vector<std::string>{"No"}));
    // Search boxes take characters by their centre; excluded rectangles leave them out.
    const ocr_rect digits = box(40, 0, 66, 80);
    EXPECT_EQ(spelled(doc, "*", 0, &digits, 1), (std::vector<std::string>{"12", "45"}));
    const ocr_rect second_line = box(0, 45, 999, 80);
    EXPECT_EQ(spelled(doc, "*", 0, &digits, 1, &second_line, 1), (std::vector<std::string>{"12"}));
}

TEST(FakeWordExtraction, SetsFollowTheFormAndTheReleaseFreesThemWhole) {
    const long before = colortest::live_blocks();
    {
        formtest::form_v2 form;
        ls_meta_node* item = form.node(nullptr, 0, 10, "item");
        ls_meta_node* tuple = form.node(item, 1, 11, "tuple", 1);
        ls_meta_node* data = form.node(item, 1, 12, "data");
        form.string(item, {"No", "Number"});
        form.string(item, {"Num"});
        form.string(data, {}, {{"*", "#"}, {"12*"}});
        form.string(tuple, {}, {{"X"}});
        form.add_class(3, "class", {{"A*"}});
        ocrtest::FakeWordExtraction fake;
        ext_ex_keyword_set* sets = nullptr;
        int32_t nodes = 0, classes = 0;
        ASSERT_EQ(ls_word_extract().ext_set_zuvoocr_keyword_from_meta(form.get(), &sets, &nodes, &classes, 0), 0u);
        ASSERT_EQ(nodes, form.get()->node_count);
        ASSERT_EQ(classes, 1);
        const ext_ex_keyword_set& is = sets[form.index_of(item)];
        ASSERT_EQ(is.item_count, 3);
        EXPECT_STREQ(is.items[1].keyword, "Number");
        EXPECT_STREQ(is.items[2].keyword, "Num");
        EXPECT_EQ(is.items[0].node_id, 10);
        const ext_ex_keyword_set& ds = sets[form.index_of(data)];
        ASSERT_EQ(ds.data_count, 2);
        ASSERT_EQ(ds.data[0].label_count, 2);
        EXPECT_STREQ(ds.data[0].labels[1].text, "#");
        EXPECT_EQ(sets[form.index_of(tuple)].data_count, 1) << "every node keeps its place";
        EXPECT_EQ(sets[nodes].data_count, 1);
        EXPECT_STREQ(sets[nodes].data[0].labels[0].text, "A*");
        // Extracts of every kind go with the release, the array stays the caller's.
        ocrtest::DocumentBuilder b(box(0, 0, 999, 999));
        b.add_text(b.add_line(b.add_block(0, 0, box(0, 0, 600, 200)), box(10, 10, 400, 30)), "No:12", 10, 10, 10, 20,
                   12);
        ext_ex_item_entry* items[1] = {&sets[form.index_of(item)].items[0]};
        ASSERT_EQ(ls_word_extract().extract_items_all(nullptr, nullptr, b.get(), nullptr, items, 1, 0), 0u);
        ASSERT_EQ(items[0]->extract_info_count, 1);
        EXPECT_EQ(items[0]->extract_infos[0].chars[1].source_record, b.chr(1));
        EXPECT_EQ(items[0]->extract_infos[0].rate, 1.0f);
        ext_ex_data_entry* data_entries[2] = {&sets[form.index_of(data)].data[0], &sets[form.index_of(data)].data[1]};
        const ocr_rect page = box(0, 0, 999, 999);
        ASSERT_EQ(ls_word_extract().extract_data_for_item(nullptr, nullptr, b.get(), nullptr, nullptr, &page, 1,
                                                          nullptr, 0, data_entries, 2, 1),
                  0u);
        EXPECT_EQ(data_entries[0]->extract_info_count, 1);
        EXPECT_EQ(data_entries[1]->extract_info_count, 1);
        EXPECT_EQ(ls_free_data_extracts(sets[form.index_of(data)].data, 2), 0u);
        EXPECT_EQ(data_entries[0]->extract_infos, nullptr);
        EXPECT_EQ(data_entries[0]->extract_info_count, 0);
        EXPECT_EQ(ls_free_keyword_sets(sets, nodes + classes), 0u);
        EXPECT_EQ(sets[form.index_of(item)].items, nullptr);
        ocr_mem_free(sets, OCR_MEM_HERE);
    }
    EXPECT_EQ(colortest::live_blocks(), before);
}

// The version-1 pass over the fake: recognition appends, extraction reads from the added
// characters, the cut keeps what an extract uses; the release frees the version-1 sets.
TEST(FakeWordExtraction, Version1PassRecognisesExtractsAndCuts) {
    const long before = colortest::live_blocks();
    {
        ocrtest::DocumentBuilder b(box(0, 0, 999, 999));
        b.add_text(b.add_line(b.add_block(0, 0, box(0, 0, 600, 200)), box(10, 10, 400, 30)), "No", 10, 10, 10, 20, 12);
        ocrtest::FakeWordExtraction fake;
        for (const char c : std::string("xNoy")) {
            ocr_doc_char r{};
            r.candidates[0].code = uint8_t(c);
            r.rect = box(10 + 12 * int(fake.recognised.size()), 300, 20 + 12 * int(fake.recognised.size()), 320);
            fake.recognised.push_back(r);
        }
        auto* sets = static_cast<ext_keyword_set*>(ocr_mem_calloc(1, sizeof(ext_keyword_set), OCR_MEM_HERE));
        sets[0].items = static_cast<ext_item_entry*>(ocr_mem_calloc(1, sizeof(ext_item_entry), OCR_MEM_HERE));
        sets[0].item_count = 1;
        sets[0].items[0].keyword = static_cast<char*>(ocr_mem_calloc(3, 1, OCR_MEM_HERE));
        sets[0].items[0].keyword[0] = 'N', sets[0].items[0].keyword[1] = 'o';
        ext_keyword_set* list[1] = {sets};
        int32_t counts[2] = {1, 0};
        ls_params_v1 params{};
        ls_state* state = nullptr;
        ASSERT_EQ(ls_make_params_init(&state), 0u);
        EXPECT_EQ(ls_keyword_pass_v1(nullptr, nullptr, b.get(), &params, state, list, counts, 1, 0), 0u);
        ls_free_params_state(state);
        EXPECT_EQ(fake.calls, (std::vector<std::string>{"makeresult", "extract_word", "cut"}));
        ASSERT_EQ(sets[0].items[0].extract_info_count, 1) << "only the added characters are read";
        EXPECT_EQ(sets[0].items[0].extract_infos[0].area.top, 300);
        ASSERT_EQ(b.get()->char_count, 4u) << "x and y are released";
        EXPECT_EQ(b.chr(2), sets[0].items[0].extract_infos[0].chars[0]);
        EXPECT_EQ(ls_ext_free_keyword_sets(sets, 1), 0u);
        ocr_mem_free(sets, OCR_MEM_HERE);
    }
    EXPECT_EQ(colortest::live_blocks(), before);
}

}  // namespace
