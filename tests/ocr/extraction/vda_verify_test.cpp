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
#include "vda_definition.h"
#include "vda_verify.h"

namespace {

using vdatest::Label;

// A page "12/34" (left 10) and, when asked, "56/78" (left 200), its document structure with
// the text image at magnification 1, a tree of DATA nodes and both forms of a definition of
// meta node 5 whose label lists are given per string record.
class VdaVerify : public ::testing::TestWithParam<int>, protected vdatest::definition {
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
    ocr_status run(int32_t meta_id = 5, const void* opts = nullptr) {
        const ocr_status st = verify(GetParam(), meta_id, &page_image, opts ? opts : options, &doc);
        EXPECT_EQ(image.start, 0u);
        EXPECT_EQ(image.end, OCR_POINT(299, 99));
        return st;
    }
    void clear() {
        page = vdatest::Page{};
        clear_definition();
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
