// Data-area verification over a scripted page (the fake recogniser's table), for what only a
// stand-in shows: records left alone and areas that cannot grow are not read at all (the
// readings are counted), a failing reading and refused memory keep the region, and a failing
// text-image maker ends the call. Readings of drawn pages are tested over the engine in
// ocr_keyword_reading_tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "color_alloc.h"
#include "dib_paint.h"
#include "ext_document_services.h"
#include "extraction_helpers.h"
#include "extractword.src/ext_drivers.h"
#include "page_support.h"
#include "recognizedocument.h"
#include "recognizedocument_layout.h"
#include "vda_page_double.h"
#include "vda_verify.h"

namespace {

struct Label {
    std::string text;
    std::vector<BYTE> kinds;
};

// A page "12/34" (left 10) and, when asked, "56/78" (left 200), its document structure with
// the text image at magnification 1, a tree of DATA nodes and both forms of a definition of
// meta node 5 whose label lists are given per string record.
class VdaVerify : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        vdatest::bind(&page);
        image.end = OCR_POINT(299, 99);
        params.magnification = 1;
        doc.subpixel_image = &image;
        doc.text_params = &params;
    }
    void TearDown() override {
        vdatest::unbind();
        vda_set_makebinimage(nullptr);
    }
    void page_text(const char* text, uint16_t left) {
        for (const auto& g : vdatest::row(text, left)) page.glyphs.push_back(g);
        recs = vdatest::records(page.glyphs);
        doc_chars = vdatest::pointers(recs);
        doc.chars = doc_chars.data();
        doc.char_count = uint32_t(doc_chars.size());
    }
    // One string record per label list, one group each.
    void define(std::vector<std::vector<Label>> lists) {
        for (auto& list : lists) {
            std::vector<ls_meta_char_string> ls;
            for (auto& l : list) {
                label_storage.push_back(l);
                Label& kept = label_storage.back();
                ls_meta_char_string c{};
                c.text = &kept.text[0];
                c.categories = kept.kinds.data();
                c.category_count = int32_t(kept.kinds.size());
                c.min_length = 1;
                c.max_length = -1;
                ls.push_back(c);
            }
            label_lists.push_back(ls);
            sets.push_back(ls_meta_string_set{label_lists.back().data(), int32_t(label_lists.back().size())});
        }
        for (auto& s : sets) {
            zuvoocr_keyword_string k{};
            k.data_count = 1;
            k.data = &s;
            v1_strings.push_back(k);
            ls_meta_logical_data d{};
            d.candidates = &s;
            v2_data.push_back(d);
        }
        for (size_t i = 0; i < sets.size(); ++i) {
            v1_string_ptrs.push_back(&v1_strings[i]);
            ls_meta_string m{};
            m.data = &v2_data[i];
            m.data_count = 1;
            v2_strings.push_back(m);
        }
        for (auto& s : v2_strings) v2_string_ptrs.push_back(&s);
        entry.meta_node_id = 5;
        entry.strings = v1_string_ptrs.data();
        entry.string_count = int32_t(v1_string_ptrs.size());
        entry_ptr = &entry;
        keyword.nodes = &entry_ptr;
        keyword.node_count = 1;
        meta_node.Meta_Node_ID = 5;
        meta_node.strings = v2_string_ptrs.data();
        meta_node.string_count = int32_t(v2_string_ptrs.size());
        meta_ptr = &meta_node;
        meta.nodes = &meta_ptr;
        meta.node_count = 1;
    }
    ls_char_info* area(ocr_rect r, uint32_t chars, int32_t st_no = 0) {
        ls_char_info c{};
        c.left = r.left;
        c.top = r.top;
        c.right = r.right;
        c.bottom = r.bottom;
        c.char_count = chars;
        c.meta_st_no = st_no;
        c.meta_id_no = 0;
        records.push_back(c);
        node_records.push_back(&records.back());
        return &records.back();
    }
    ocr_status run(int32_t meta_id = 5, const void* opts = nullptr) {
        if (!opts) opts = options;
        node.Node_TYPE = 1;
        node.Meta_Node_ID = meta_id;
        node.connected = node_records.data();
        node.connected_count = uint32_t(node_records.size());
        node_ptr = &node;
        tree.nodes = &node_ptr;
        tree.node_count = 1;
        const ocr_status st =
            GetParam() == 1 ? vda_verifydataarea_v1(&page_image, opts, &doc, &keyword, &tree, &node_ptr, 1)
                            : vda_verifydataarea_v2(&page_image, opts, &doc, &meta, &tree, &node_ptr, 1);
        EXPECT_EQ(image.start, 0u);
        EXPECT_EQ(image.end, OCR_POINT(299, 99));
        return st;
    }
    void clear() {
        page = vdatest::Page{};
        label_storage.clear();
        label_lists.clear();
        sets.clear();
        v1_strings.clear();
        v1_string_ptrs.clear();
        v2_data.clear();
        v2_strings.clear();
        v2_string_ptrs.clear();
        records.clear();
        node_records.clear();
    }
    static ocr_rect box(const ls_char_info* r) { return ocr_rect{r->left, r->top, r->right, r->bottom}; }
    static bool same(const ocr_rect& a, const ocr_rect& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }

    vdatest::Page page;
    std::vector<ocr_doc_char> recs;
    std::vector<ocr_doc_char*> doc_chars;
    ocr_image_args image{};
    ocr_text_image_param params{};
    ocr_document_structure doc{};
    uint32_t options[4] = {};
    void* page_image = nullptr;
    std::deque<Label> label_storage;
    std::deque<std::vector<ls_meta_char_string>> label_lists;
    std::deque<ls_meta_string_set> sets;
    std::deque<zuvoocr_keyword_string> v1_strings;
    std::vector<zuvoocr_keyword_string*> v1_string_ptrs;
    std::deque<ls_meta_logical_data> v2_data;
    std::deque<ls_meta_string> v2_strings;
    std::vector<ls_meta_string*> v2_string_ptrs;
    zuvoocr_keyword_entry entry{};
    zuvoocr_keyword_entry* entry_ptr = nullptr;
    zuvoocr_keyword keyword{};
    ls_meta_node meta_node{};
    ls_meta_node* meta_ptr = nullptr;
    ls_meta_logical_structure meta{};
    std::deque<ls_char_info> records;
    std::vector<ls_char_info*> node_records;
    ls_logical_node node{};
    ls_logical_node* node_ptr = nullptr;
    ls_logical_tree tree{};
};

TEST_P(VdaVerify, RecordsLeftAlone) {
    struct Case {
        const char* what;
        int32_t meta_id;
        uint32_t area_flag;
        int32_t st_no;
        Label label;
    };
    const Case cases[] = {
        {"no meta node", 6, 0, 0, {"*/*", {1}}},
        {"cell-based", 5, 1, 0, {"*/*", {1}}},
        {"no string record", 5, 0, -1, {"*/*", {1}}},
        {"string record out of range", 5, 0, 1, {"*/*", {1}}},
        {"any character", 5, 0, 0, {"***", {8}}},
    };
    for (const Case& c : cases) {
        clear();
        page_text("12/34", 10);
        define({{c.label}});
        ls_char_info* r = area({10, 10, 40, 30}, 2, c.st_no);
        r->Area_flag = c.area_flag;
        EXPECT_EQ(run(c.meta_id), 0u) << c.what;
        EXPECT_TRUE(same(box(r), {10, 10, 40, 30})) << c.what;
        EXPECT_EQ(page.text_calls + page.char_calls, 0) << c.what;
    }
}

TEST_P(VdaVerify, AreaThatCannotGrowIsNotRead) {
    page_text("12/34", 10);
    define({{{"*/*", {1}}}});
    ls_char_info* r = area({10, 10, 40, 30}, 2);
    area({45, 10, 55, 30}, 1, -1);  // another data area in the way, not verified itself
    ASSERT_EQ(run(), 0u);
    EXPECT_TRUE(same(box(r), {10, 10, 40, 30}));
    EXPECT_EQ(page.text_calls, 0);
}

TEST_P(VdaVerify, FailuresKeepTheRegion) {
    page_text("12/34", 10);
    define({{{"*/*", {1}}}});
    ls_char_info* r = area({10, 10, 40, 30}, 2);
    page.char_status = 0x10007;
    EXPECT_EQ(run(), 0x10007u);
    EXPECT_TRUE(same(box(r), {10, 10, 40, 30}));
    page.char_status = 0;

    ocr_status st = 0;
    const long refused = colortest::memory_sweep(
        [&] {
            r->left = 10;
            r->right = 40;
        },
        [&] { st = run(); }, [&] { EXPECT_TRUE(st == 0 || st == 0x10001u) << st; });
    EXPECT_GT(refused, 0);
}

// Without a text image the page is converted first; its failure ends the call at once.
ocr_image_args* g_made_image = nullptr;
ocr_text_image_param* g_made_params = nullptr;
ocr_status g_make_status = 0;
int g_make_calls = 0;
ocr_status make_text_image(const void*, const void*, ocr_image_args** image, ocr_text_image_param** param, int32_t* reduction) {
    ++g_make_calls;
    *reduction = 1;
    if (g_make_status) return g_make_status;
    *image = g_made_image;
    *param = g_made_params;
    return 0;
}

TEST_P(VdaVerify, TextImageIsMadeWhenMissing) {
    page_text("12/34", 10);
    define({{{"*/*", {1}}}});
    ls_char_info* r = area({10, 10, 40, 30}, 2);
    doc.subpixel_image = nullptr;
    doc.text_params = nullptr;
    g_made_image = &image;
    g_made_params = &params;
    g_make_calls = 0;
    vda_set_makebinimage(make_text_image);
    g_make_status = 0x60003;
    EXPECT_EQ(run(), 0x60003u);
    EXPECT_EQ(page.text_calls, 0);
    EXPECT_TRUE(same(box(r), {10, 10, 40, 30}));
    g_make_status = 0;
    ASSERT_EQ(run(), 0u);
    EXPECT_EQ(doc.subpixel_image, &image);
    EXPECT_TRUE(same(box(r), {10, 10, 100, 30}));
    ASSERT_EQ(run(), 0u);
    EXPECT_EQ(g_make_calls, 2);  // the text image is kept in the document
}

INSTANTIATE_TEST_SUITE_P(Versions, VdaVerify, ::testing::Values(1, 2));

}  // namespace
