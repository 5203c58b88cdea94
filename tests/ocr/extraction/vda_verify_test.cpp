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
#include "vda_drawn_page.h"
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

TEST_P(VdaVerify, AreaMovesOntoTheWholeDatum) {
    page_text("12/34", 10);
    define({{{"*/*", {1}}}});
    ls_char_info* r = area({10, 10, 40, 30}, 2);
    ASSERT_EQ(run(), 0u);
    EXPECT_TRUE(same(box(r), {10, 10, 100, 30}));
}

TEST_P(VdaVerify, TwoAreasOfOneNodeEachWithItsLabels) {
    page_text("12/34", 10);
    page_text("56/78", 200);
    define({{{"*/*", {1}}}, {{"56/78", {}}}});
    ls_char_info* a = area({10, 10, 40, 30}, 2);
    ls_char_info* b = area({200, 10, 230, 30}, 2, 1);
    ASSERT_EQ(run(), 0u);
    EXPECT_TRUE(same(box(a), {10, 10, 100, 30}));
    EXPECT_TRUE(same(box(b), {200, 10, 290, 30}));
}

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

TEST_P(VdaVerify, NothingReadLeavesTheArea) {
    page_text("12/34", 10);
    page.glyphs.clear();  // the document lists them, the recogniser reads nothing
    define({{{"*/*", {1}}}});
    ls_char_info* r = area({10, 10, 40, 30}, 2);
    ASSERT_EQ(run(), 0u);
    EXPECT_GT(page.text_calls, 0);
    EXPECT_TRUE(same(box(r), {10, 10, 40, 30}));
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

// The extraction makes the text image of the page itself: a 1-bit page at magnification 1.
// A failed conversion leaves the document without a text image, so a later call tries again.
TEST_P(VdaVerify, TextImageOfTheExtractionWhenMissing) {
    page_text("12/34", 10);
    define({{{"*/*", {1}}}});
    ls_char_info* r = area({10, 10, 40, 30}, 2);
    doc.subpixel_image = nullptr;
    doc.text_params = nullptr;
    testdib::dib mono = colortest::small_page(300, 100, 1, 0);
    for (const vdatest::Glyph& g : page.glyphs)
        colortest::fill_rect(mono, g.box.left, g.box.top, g.box.right, g.box.bottom, 1);
    ocr_bitmap_image picture{28, reinterpret_cast<const BYTE*>(mono.header()), 400, 0, 0, 299, 99, nullptr, 0};
    page_image = &picture;  // run() hands its address on as the image holder
    const ocr_document_params opts{40, 0x10001u, 0, 0, 0, 0, 0, nullptr, 0, 7, nullptr};
    // The builder as the engine binds it at load.
    ASSERT_TRUE(ext_bind_export_bodies());
    ASSERT_EQ(run(5, &opts), 0u);
    ASSERT_NE(doc.subpixel_image, nullptr);
    EXPECT_EQ(doc.subpixel_image->end, OCR_POINT(299, 99));
    ASSERT_NE(doc.text_params, nullptr);
    EXPECT_EQ(doc.text_params->magnification, 1);
    EXPECT_TRUE(same(box(r), {10, 10, 100, 30}));
    recognizedocument_free_image_pair(doc.subpixel_image, nullptr);
    ocr_mem_free(doc.subpixel_image, OCR_MEM_HERE);
    ocr_mem_free(doc.text_params, OCR_MEM_HERE);
    doc.subpixel_image = nullptr;
    doc.text_params = nullptr;
    testdib::dib colour = colortest::small_page(300, 100, 24, colortest::kWhite);
    picture.bitmap = reinterpret_cast<const BYTE*>(colour.header());
    r->right = 40;
    EXPECT_EQ(run(5, &opts), 0x20010u);  // no binarization entries bound here
    EXPECT_EQ(doc.subpixel_image, nullptr);
    EXPECT_EQ(doc.text_params, nullptr);
    EXPECT_TRUE(same(box(r), {10, 10, 40, 30}));
}

// Grey and colour pages above 200 dpi are reduced before their text image is made, and the
// text image is magnified again: the areas, in the page's own pixels, must be read again at
// their own place whatever the reduction. The page "12/34" is drawn at 200, 300 and 400 dpi;
// the area over "12" grows over the whole datum, the same at every resolution.
TEST_P(VdaVerify, SameAreasOnGreyAndColourPagesAtEveryResolution) {
    ASSERT_TRUE(ext_bind_export_bodies());
    exttest::bind_binarization(true);
    const ocr_document_params opts{40, 0x10001u, 0, 0, 0, 0, 0, nullptr, 0, 7, nullptr};
    for (const int dpi : {200, 300, 400})
        for (const int bits : {8, 24}) {
            SCOPED_TRACE(testing::Message() << dpi << " dpi, " << bits << " bits");
            clear();
            vdatest::DrawnRow row = vdatest::drawn_row("12/34", dpi, bits);
            testdib::dib& picture = row.picture;
            const std::vector<vdatest::Glyph>& drawn = row.glyphs;
            recs = vdatest::records(drawn);  // the page's characters, in its own pixels
            doc_chars = vdatest::pointers(recs);
            doc.chars = doc_chars.data();
            doc.char_count = uint32_t(doc_chars.size());
            define({{{"*/*", {1}}}});
            const ocr_rect first_two{drawn[0].box.left, drawn[0].box.top, drawn[1].box.right, drawn[1].box.bottom};
            ls_char_info* r = area(first_two, 2);
            doc.subpixel_image = nullptr;
            doc.text_params = nullptr;
            doc.reduction = 1;
            ocr_bitmap_image image_record{28, reinterpret_cast<const BYTE*>(picture.header()), dpi, 0, 0,
                                          picture.width() - 1, picture.height() - 1, nullptr, 0};
            page_image = &image_record;
            // The first call makes the text image, which the recogniser then reads.
            ASSERT_EQ(run(5, &opts), 0u);
            ASSERT_NE(doc.subpixel_image, nullptr);
            ASSERT_NE(doc.text_params, nullptr);
            EXPECT_EQ(doc.reduction, dpi <= 200 ? 1 : 2);
            page.glyphs = vdatest::glyphs_of(*doc.subpixel_image, "12/34");
            ASSERT_EQ(page.glyphs.size(), 5u);
            *r = ls_char_info{};
            r->left = first_two.left, r->top = first_two.top, r->right = first_two.right, r->bottom = first_two.bottom;
            r->char_count = 2;
            ASSERT_EQ(run(5, &opts), 0u);
            // The datum in page pixels, within a text-image pixel or two of the drawing.
            const int slack = 2 * dpi / 200 + 1;
            const ocr_rect want{drawn[0].box.left, drawn[0].box.top, drawn[4].box.right, drawn[4].box.bottom};
            EXPECT_NEAR(r->left, want.left, slack);
            EXPECT_NEAR(r->top, want.top, slack);
            EXPECT_NEAR(r->right, want.right, slack);
            EXPECT_NEAR(r->bottom, want.bottom, slack);
            recognizedocument_free_image_pair(doc.subpixel_image, nullptr);
            ocr_mem_free(doc.subpixel_image, OCR_MEM_HERE);
            ocr_mem_free(doc.text_params, OCR_MEM_HERE);
            doc.subpixel_image = nullptr;
            doc.text_params = nullptr;
        }
    exttest::bind_binarization(false);
}

// The verification exports run these bodies; an unknown version, or a version without its
// definition, does nothing.
TEST_P(VdaVerify, ExportsRunTheBodies) {
    page_text("12/34", 10);
    define({{{"*/*", {1}}}});
    ls_char_info* r = area({10, 10, 40, 30}, 2);
    node.Node_TYPE = 1;
    node.Meta_Node_ID = 5;
    node.connected = node_records.data();
    node.connected_count = 1;
    node_ptr = &node;
    tree.nodes = &node_ptr;
    tree.node_count = 1;
    const uintptr_t words[6] = {reinterpret_cast<uintptr_t>(&page_image), reinterpret_cast<uintptr_t>(options),
                                reinterpret_cast<uintptr_t>(&doc),        reinterpret_cast<uintptr_t>(&tree),
                                reinterpret_cast<uintptr_t>(&node_ptr),   1};
    auto extended = [&](const ocr_extended_param& p) {
        return zuvo_ocr_extended_verify_data_area(words[0], words[1], words[2], &p, words[3], words[4], words[5]);
    };
    const ocr_extended_param idle[3] = {{3, 0, &keyword, &meta}, {2, 0, &keyword, nullptr}, {1, 0, nullptr, &meta}};
    for (const ocr_extended_param& p : idle) {
        EXPECT_EQ(extended(p), 0u) << p.version;
        EXPECT_TRUE(same(box(r), {10, 10, 40, 30})) << p.version;
    }
    EXPECT_EQ(page.text_calls + page.char_calls, 0);

    if (GetParam() == 1)
        EXPECT_EQ(zuvo_ocr_verify_data_area(words[0], words[1], words[2], &keyword, words[3], words[4], words[5]), 0u);
    else
        EXPECT_EQ(extended({2, 0, nullptr, &meta}), 0u);
    EXPECT_TRUE(same(box(r), {10, 10, 100, 30}));
    EXPECT_EQ(image.end, OCR_POINT(299, 99));
    r->right = 40;
    EXPECT_EQ(extended({uint32_t(GetParam()), 0, &keyword, &meta}), 0u);
    EXPECT_TRUE(same(box(r), {10, 10, 100, 30}));
}

INSTANTIATE_TEST_SUITE_P(Versions, VdaVerify, ::testing::Values(1, 2));

}  // namespace
