// Data-area verification over text images of the generated glyphs read by the engine's own
// recognition with the generated dictionary set: an area grows over its whole datum, two
// areas of one node each with its labels, a blank text image, a text image the extraction
// makes itself, grey and colour pages at every resolution, and the exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "O9ipocrcore_table.h"
#include "binarization_entries.h"
#include "dib_paint.h"
#include "engineparam.h"
#include "extractword.src/ext_drivers.h"
#include "globaldata.h"
#include "memcorewrapper.h"
#include "recognizedocument.h"
#include "recognizedocument_layout.h"
#include "text_pages.h"
#include "vda_definition.h"
#include "vda_verify.h"

namespace {

// Kanji, hiragana and both width forms of digits, capitals and symbols, with the basic part.
constexpr uint32_t kCategories = 0x1 | 0x20 | 0x2 | 0x80 | 0x4 | 0x100 | 0x40 | 0x1000 | OCR_OPTION_BASIC_DICTIONARY;

using vdatest::Label;

// A text image at magnification 1 showing "12-34" (left 10) and, when asked, "56-78" (left
// 200) in the generated glyphs, its document structure whose character records are the
// glyphs' boxes, a tree of DATA nodes and both forms of a definition of meta node 5 whose
// label lists are given per string record.
class VdaVerifyReading : public ::testing::TestWithParam<int>, protected vdatest::definition {
protected:
    void SetUp() override {
        reset_engine_params();
        ASSERT_EQ(texttest::install_dictionaries(), 0);
        image = text_page.whole();
        options[0] = 40;
        options[1] = kCategories;
        params.magnification = 1;
        doc.subpixel_image = &image;
        doc.text_params = &params;
    }
    void TearDown() override {
        vda_set_makebinimage(nullptr);
        texttest::remove_dictionaries();
        reset_engine_params();
    }
    // The line drawn from (left, 10) and listed in the document; the glyphs' boxes.
    std::vector<ocr_rect> page_text(const char* text, int left, bool drawn = true) {
        std::vector<ocr_rect> boxes;
        int x = left;
        for (int i = 0; text[i]; ++i) {
            texttest::page one(text_page.width, text_page.height);
            x = one.glyph(texttest::code_of(text[i]), x, 10) + 4;
            int l = one.width, t = one.height, r = -1, b = -1;
            for (int y = 0; y < one.height; ++y)
                for (int k = 0; k < one.width; ++k)
                    if (one.black(k, y)) {
                        l = std::min(l, k), t = std::min(t, y), r = std::max(r, k), b = std::max(b, y);
                        if (drawn) text_page.set(k, y);
                    }
            boxes.push_back(ocr_rect{uint16_t(l), uint16_t(t), uint16_t(r), uint16_t(b)});
            ocr_doc_char c{};
            c.block = reinterpret_cast<ocr_doc_block*>(&line_owner);
            c.candidates[0] = ocr_candidate{texttest::code_of(text[i]), 100};
            c.rect = c.rect2 = boxes.back();
            recs.push_back(c);
        }
        doc_chars.clear();
        for (auto& r : recs) doc_chars.push_back(&r);
        doc.chars = doc_chars.data();
        doc.char_count = uint32_t(doc_chars.size());
        return boxes;
    }
    static ocr_rect span(const std::vector<ocr_rect>& boxes, size_t from, size_t to) {
        ocr_rect u = boxes[from];
        for (size_t i = from; i <= to; ++i) {
            u.left = std::min(u.left, boxes[i].left), u.top = std::min(u.top, boxes[i].top);
            u.right = std::max(u.right, boxes[i].right), u.bottom = std::max(u.bottom, boxes[i].bottom);
        }
        return u;
    }
    ocr_status run(int32_t meta_id = 5, const void* opts = nullptr) {
        const ocr_status st = verify(GetParam(), meta_id, &page_image, opts ? opts : options, &doc);
        EXPECT_EQ(image.start, 0u);
        EXPECT_EQ(image.end, OCR_POINT(text_page.width - 1, text_page.height - 1));
        return st;
    }
    void clear() {
        text_page = texttest::page(420, 100);
        image = text_page.whole();
        recs.clear();
        clear_definition();
    }
    static ocr_rect box(const ls_char_info* r) { return ocr_rect{r->left, r->top, r->right, r->bottom}; }
    static std::string str(const ocr_rect& r) {
        return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
               std::to_string(r.bottom);
    }

    texttest::page text_page{420, 100};
    char line_owner = 0;
    std::deque<ocr_doc_char> recs;
    std::vector<ocr_doc_char*> doc_chars;
    ocr_image_args image{};
    ocr_text_image_param params{};
    ocr_document_structure doc{};
    uint32_t options[4] = {};
    void* page_image = nullptr;
};

TEST_P(VdaVerifyReading, AreaMovesOntoTheWholeDatum) {
    const std::vector<ocr_rect> g = page_text("12-34", 10);
    define({{{"*-*", {1}}}});
    ls_char_info* r = area(span(g, 0, 1), 2);
    ASSERT_EQ(run(), 0u);
    EXPECT_EQ(str(box(r)), str(span(g, 0, 4)));
}

TEST_P(VdaVerifyReading, TwoAreasOfOneNodeEachWithItsLabels) {
    const std::vector<ocr_rect> g = page_text("12-34", 10);
    const std::vector<ocr_rect> h = page_text("56-78", 200);
    define({{{"*-*", {1}}}, {{"56-78", {}}}});
    ls_char_info* a = area(span(g, 0, 1), 2);
    ls_char_info* b = area(span(h, 0, 1), 2, 1);
    ASSERT_EQ(run(), 0u);
    EXPECT_EQ(str(box(a)), str(span(g, 0, 4)));
    EXPECT_EQ(str(box(b)), str(span(h, 0, 4)));
}

TEST_P(VdaVerifyReading, NothingReadLeavesTheArea) {
    const std::vector<ocr_rect> g = page_text("12-34", 10, false);  // listed, not drawn
    define({{{"*-*", {1}}}});
    ls_char_info* r = area(span(g, 0, 1), 2);
    ASSERT_EQ(run(), 0u);
    EXPECT_EQ(str(box(r)), str(span(g, 0, 1)));
}

using readingtest::bind_binarization;

// The extraction makes the text image of the page itself: a 1-bit page at magnification 1.
// A failed conversion leaves the document without a text image, so a later call tries again.
TEST_P(VdaVerifyReading, TextImageOfTheExtractionWhenMissing) {
    const std::vector<ocr_rect> g = page_text("12-34", 10, false);
    define({{{"*-*", {1}}}});
    ls_char_info* r = area(span(g, 0, 1), 2);
    doc.subpixel_image = nullptr;
    doc.text_params = nullptr;
    testdib::dib mono = colortest::small_page(300, 100, 1, 0);
    texttest::page drawn(300, 100);
    drawn.text({"12-34"}, 10, 10);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 300; ++x)
            if (drawn.black(x, y)) colortest::fill_rect(mono, x, y, x, y, 1);
    ocr_bitmap_image picture{28, reinterpret_cast<const BYTE*>(mono.header()), 400, 0, 0, 299, 99, nullptr, 0};
    page_image = &picture;  // run() hands its address on as the image holder
    const ocr_document_params opts{40, 0x10001u, 0, 0, 0, 0, 0, nullptr, 0, 7, nullptr};
    const ls_char_info before = *r;
    EXPECT_EQ(run(5, &opts) == 0u, true);
    ASSERT_NE(doc.subpixel_image, nullptr);
    EXPECT_EQ(doc.subpixel_image->end, OCR_POINT(299, 99));
    ASSERT_NE(doc.text_params, nullptr);
    EXPECT_EQ(doc.text_params->magnification, 1);
    EXPECT_EQ(str(box(r)), str(span(g, 0, 4)));
    recognizedocument_free_image_pair(doc.subpixel_image, nullptr);
    ocr_mem_free(doc.subpixel_image, OCR_MEM_HERE);
    ocr_mem_free(doc.text_params, OCR_MEM_HERE);
    doc.subpixel_image = nullptr;
    doc.text_params = nullptr;
    testdib::dib colour = colortest::small_page(300, 100, 24, colortest::kWhite);
    picture.bitmap = reinterpret_cast<const BYTE*>(colour.header());
    *r = before;
    EXPECT_EQ(run(5, &opts), 0x20010u);  // no binarization entries bound here
    EXPECT_EQ(doc.subpixel_image, nullptr);
    EXPECT_EQ(doc.text_params, nullptr);
    EXPECT_EQ(str(box(r)), str(span(g, 0, 1)));
}

// Grey and colour pages above 200 dpi are reduced before their text image is made, and the
// text image is magnified again: the areas, in the page's own pixels, must be read again at
// their own place whatever the reduction. The page "12-34" is drawn at 200, 300 and 400 dpi
// (its pixels doubled at the two higher ones); the area over "12" grows over the whole
// datum, the same at every resolution.
TEST_P(VdaVerifyReading, SameAreasOnGreyAndColourPagesAtEveryResolution) {
    bind_binarization(true);
    const ocr_document_params opts{40, kCategories, 0, 0, 0, 0, 0, nullptr, 0, 7, nullptr};
    for (const int dpi : {200, 300, 400})
        for (const int bits : {8, 24}) {
            SCOPED_TRACE(testing::Message() << dpi << " dpi, " << bits << " bits");
            clear();
            const int scale = dpi > 200 ? 2 : 1;
            testdib::dib picture = colortest::small_page(440 * scale, 100 * scale, bits, bits == 8 ? 255 : colortest::kWhite);
            page_text("12-34", 20, false);
            for (ocr_doc_char& c : recs) {  // the page's characters, in its own pixels
                c.rect = ocr_rect{uint16_t(c.rect.left * scale), uint16_t(c.rect.top * scale),
                                  uint16_t(c.rect.right * scale + scale - 1), uint16_t(c.rect.bottom * scale + scale - 1)};
                c.rect2 = c.rect;
            }
            texttest::page drawn(420, 100);
            drawn.text({"12-34"}, 20, 10);
            for (int y = 0; y < drawn.height; ++y)
                for (int x = 0; x < drawn.width; ++x)
                    if (drawn.black(x, y))
                        colortest::fill_rect(picture, x * scale, y * scale, x * scale + scale - 1, y * scale + scale - 1, 0);
            define({{{"*-*", {1}}}});
            const ocr_rect first_two = span(std::vector<ocr_rect>{recs[0].rect, recs[1].rect}, 0, 1);
            const ocr_rect whole = span(std::vector<ocr_rect>{recs[0].rect, recs[4].rect}, 0, 1);
            ls_char_info* r = area(first_two, 2);
            doc.subpixel_image = nullptr;
            doc.text_params = nullptr;
            doc.reduction = 1;
            ocr_bitmap_image image_record{28, reinterpret_cast<const BYTE*>(picture.header()), dpi, 0, 0,
                                          uint16_t(picture.width() - 1), uint16_t(picture.height() - 1), nullptr, 0};
            page_image = &image_record;
            // The first call makes the text image and reads it.
            ASSERT_EQ(run(5, &opts), 0u);
            ASSERT_NE(doc.subpixel_image, nullptr);
            ASSERT_NE(doc.text_params, nullptr);
            EXPECT_EQ(doc.reduction, dpi <= 200 ? 1 : 2);
            EXPECT_EQ(str(box(r)), str(whole));
            recognizedocument_free_image_pair(doc.subpixel_image, nullptr);
            ocr_mem_free(doc.subpixel_image, OCR_MEM_HERE);
            ocr_mem_free(doc.text_params, OCR_MEM_HERE);
            doc.subpixel_image = nullptr;
            doc.text_params = nullptr;
        }
    bind_binarization(false);
}

// The verification exports run these bodies; an unknown version, or a version without its
// definition, does nothing.
TEST_P(VdaVerifyReading, ExportsRunTheBodies) {
    const std::vector<ocr_rect> g = page_text("12-34", 10);
    define({{{"*-*", {1}}}});
    ls_char_info* r = area(span(g, 0, 1), 2);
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
        EXPECT_EQ(str(box(r)), str(span(g, 0, 1))) << p.version;
    }
    if (GetParam() == 1)
        EXPECT_EQ(zuvo_ocr_verify_data_area(words[0], words[1], words[2], &keyword, words[3], words[4], words[5]), 0u);
    else
        EXPECT_EQ(extended({2, 0, nullptr, &meta}), 0u);
    EXPECT_EQ(str(box(r)), str(span(g, 0, 4)));
    EXPECT_EQ(image.end, OCR_POINT(text_page.width - 1, text_page.height - 1));
    r->right = span(g, 0, 1).right;
    EXPECT_EQ(extended({uint32_t(GetParam()), 0, &keyword, &meta}), 0u);
    EXPECT_EQ(str(box(r)), str(span(g, 0, 4)));
}

INSTANTIATE_TEST_SUITE_P(Versions, VdaVerifyReading, ::testing::Values(1, 2));

}  // namespace
