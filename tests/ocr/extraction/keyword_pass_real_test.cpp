// The version-2 keyword pass of the logical structure over the real word extraction: the
// conversion of the form, the item search over the page and the data searches, on the page
// and form its tests run over the fake word extraction.
#include <gtest/gtest.h>

#include <string>

#include "extractwordevaluate.src/ewe_evaluate.h"
#include "extractwordevaluate.src/ewe_extract.h"
#include "keyword_pass_fixture.h"

namespace {

using passtest::pass_form;
using passtest::pass_page;
using passtest::pass_run;

int g_readings = 0;
ocr_status no_new_characters(const ocr_document_input*, const void*, ocr_document_structure**, const uint16_t*,
                             int32_t, int32_t) {
    ++g_readings;
    return 0;
}

std::string text_of(const ls_keyword* k) {
    std::string t;
    for (int32_t i = 0; i < k->num; ++i) t += k->chars[i] ? char(k->chars[i]->candidates[0].code) : '?';
    return t;
}

bool has(const ls_node_keywords& r, const std::string& text, int top) {
    for (int32_t k = 0; k < r.keyword_count; ++k)
        if (text_of(r.keywords[k]) == text && r.keywords[k]->area.top == top) return true;
    return false;
}

TEST(KeywordPassOnTheRealExtraction, FindsTheItemsAndTheDataOfTheFakesRun) {
    for (const int32_t mode : {0, 1, 2, 3}) {
        pass_page p;
        pass_form f;
        g_readings = 0;
        ewe_set_makeresult(no_new_characters);
        ocr_doc_char** list = p.doc()->chars;
        pass_run r;
        ASSERT_EQ(r.run(p, f, mode), 0u) << "mode " << mode;
        EXPECT_EQ(g_readings, mode == 0 ? 1 : 0) << "mode 0 reads the page once more";
        EXPECT_EQ(p.doc()->chars, list);
        EXPECT_EQ(p.doc()->char_count, 13u);
        // "No" and "Code" as the fake finds them; no "Num".
        const ls_node_keywords& x = r.records[f.at(f.x)];
        ASSERT_EQ(x.item_group_count, 3);
        ASSERT_EQ(x.item_groups[0]->keyword_count, 1);
        EXPECT_EQ(x.item_groups[1]->keyword_count, 0);
        ASSERT_EQ(x.item_groups[2]->keyword_count, 1);
        const ls_keyword* no = x.item_groups[0]->keywords[0];
        EXPECT_EQ(text_of(no), "No");
        EXPECT_EQ(no->area.left, 100);
        EXPECT_NE(no->chars[0], p.b.chr(0)) << "the keyword's own copy";
        EXPECT_EQ(no->chars[0]->block, p.b.block(0));
        EXPECT_EQ(no->char_values[0], 0) << "matched at the first candidate";
        EXPECT_EQ(text_of(x.item_groups[2]->keywords[0]), "Code");
        // The data: runs of any character, the one below the first block among them.
        const ls_node_keywords& d = r.records[f.at(f.d)];
        EXPECT_TRUE(has(d, "123", 100));
        EXPECT_TRUE(has(d, "456", 450));
        EXPECT_TRUE(has(d, "7", 100));
        // "45*" two levels below is searched around the item keywords in mode 0 only; three
        // levels below never.
        EXPECT_EQ(has(r.records[f.at(f.d2)], "456", 450), mode == 0);
        EXPECT_EQ(r.records[f.at(f.d3)].keyword_count, 0);
        ewe_set_makeresult(nullptr);
    }
}

}  // namespace
