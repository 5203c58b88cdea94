// The extract-word drivers over a page: page recognition into a document result (factors,
// depths, clamped regions, a second pass, a reused text image), the text-pattern image of
// data-area verification, the item and data bodies over a result of their own, and the
// keyword-extraction body over a result as layout-structure recognition leaves it, with
// definition files written into a fresh current folder.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "color_alloc.h"
#include "dib_paint.h"
#include "document_builder.h"
#include "ext_document_services.h"
#include "extraction_helpers.h"
#include "extractword.src/ext_drivers.h"
#include "extractword.src/extractword.h"
#include "keyword_checks.h"
#include "make_params.h"
#include "page_support.h"
#include "profiler.h"
#include "recognizedocument.h"
#include "recognizedocument_layout.h"
#include "test_root.h"

// The binding of the logical-structure steps to the page recognition, word extraction and
// pruning (linked whole into the engine, where it runs at load).

namespace {

using exttest::bind_binarization;
using exttest::sjis;

ocr_rect box(int l, int t, int r, int b) { return ocr_rect{uint16_t(l), uint16_t(t), uint16_t(r), uint16_t(b)}; }
bool same(const ocr_rect& a, const ocr_rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
std::string str(const ocr_rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// An engine-allocated copy of the bytes, as the definition readers leave texts.
char* engine_text(const std::string& bytes) {
    char* t = EXT_ALLOC(char, bytes.size() + 1);
    memcpy(t, bytes.data(), bytes.size());
    return t;
}

constexpr int kPitch = 28;

// A caption and a date to its right, as layout-structure recognition gives them: one text
// block, a line each.
ocr_document_structure* invoice_page() {
    ocrtest::DocumentBuilder b(box(0, 0, 799, 399));
    const int block = b.add_block(0, 0, box(0, 0, 799, 399));
    const int caption = b.add_line(block, box(100, 100, 100 + 3 * kPitch - 5, 123));
    b.add_text(caption, "請求日", 100, 100, 24, 24, kPitch);
    const int date = b.add_line(block, box(220, 100, 220 + 8 * kPitch - 5, 123));
    b.add_text(date, "5年12月31日", 220, 100, 24, 24, kPitch);
    return b.release();
}

// The definition of the checks in both formats: the item 請求日, horizontal, and a date of
// one- or two-digit numbers.
const char kV1[] = "1\nS1\n1\n請求日\n1\n*年*月*日\n1\ntat0\n3\nnum1\nmin1\nmax2\n0\n";
const char kV2[] = "V2\n1\nS1\n1\n請求日\n1\ntat0\n1\n*年*月*日\n3\nnum1\nmin1\nmax2\n0\n";

class PageDrivers : public ::testing::Test {
protected:
    void SetUp() override {
        fakeocr::reset();
        enginedouble::answering = exttest::fake_recognition();
        bind_binarization(true);
        ASSERT_NE(getcwd(old_, sizeof old_), nullptr);
        ASSERT_EQ(chdir(root_.path().c_str()), 0);
        start_ = colortest::live_blocks();
    }
    void TearDown() override {
        release();
        EXPECT_EQ(colortest::live_blocks(), start_);
        enginedouble::answering = nullptr;
        bind_binarization(false);
        EXPECT_EQ(chdir(old_), 0);
    }
    void release() {
        if (doc_) recognizedocument_free_layout_structure(doc_, nullptr);
        doc_ = nullptr;
    }

    // A white page of the depth; the image record covers it whole.
    void page(int width, int height, int bits, int resolution) {
        page_ = colortest::small_page(width, height, bits, bits == 1 ? 0 : bits == 8 ? 255 : colortest::kWhite);
        image_ = ocr_bitmap_image{28,      reinterpret_cast<const BYTE*>(page_.header()), resolution, 0, 0,
                                  uint16_t(width - 1), uint16_t(height - 1), nullptr, 0};
    }
    // The text-image box of a page box: over the reduction, times the zoom.
    static ocr_rect in_text_image(ocr_rect r, int factor, int zoom) {
        return box(r.left / factor * zoom, r.top / factor * zoom, (r.right + 1) / factor * zoom - 1,
                   (r.bottom + 1) / factor * zoom - 1);
    }
    // A character scripted at its text-image box, painted black on the page unless asked.
    void glyph(const std::string& utf8, ocr_rect r, int factor, int zoom, bool painted = true) {
        if (painted) colortest::fill_rect(page_, r.left, r.top, r.right, r.bottom, page_.bits() == 1 ? 1 : 0);
        fakeocr::recogniser().table.push_back(
            {in_text_image(r, factor, zoom), {ocrtest::sjis_code(utf8)}, {100}, 900});
    }
    ocr_status make(int mode = 0) { return ext_makeresult(&holder_, &options_, &doc_, nullptr, 0, mode); }
    std::vector<uint16_t> codes(const ocr_doc_block* b) const {
        std::vector<uint16_t> out;
        for (uint32_t e = 0; e < b->char_count; ++e) out.push_back(b->chars[e]->candidates[0].code);
        return out;
    }
    std::vector<int> kinds(uint32_t from) const {
        std::vector<int> out;
        for (uint32_t i = from; i < doc_->block_count; ++i) out.push_back(doc_->blocks[i]->kind);
        return out;
    }
    // A 1-bit page showing 金額, and the item that finds it.
    void amount_page() {
        bind_binarization(false);
        page(400, 100, 1, 400);
        glyph("金", box(10, 10, 49, 49), 1, 1);
        glyph("額", box(54, 10, 93, 49), 1, 1);
    }
    static ext_item_entry* amount_item() {
        ext_item_entry* item = EXT_ALLOC(ext_item_entry, 1);
        item->keyword = engine_text(sjis("金額"));
        item->consistency_permille = 1000;
        item->min_match_permille = 500;
        return item;
    }
    ocr_status extract_keyword() { return ext_ocr_extract_keyword(&holder_, &options_, &doc_); }
    void definition(const std::string& utf8) {
        testsupport::write_file(root_.path() + "/" + EXTRACT_WORD_FILE_NAME, sjis(utf8));
    }

    testsupport::TempRoot root_;
    char old_[4096]{};
    long start_ = 0;
    testdib::dib page_ = colortest::small_page(8, 8, 1, 0);
    ocr_bitmap_image image_{};
    const ocr_bitmap_image* holder_ = &image_;
    ocr_document_params options_{40, 0x10001u, 0, 0, 0, 0, 0, nullptr, 0, 7, nullptr};
    ocr_document_structure* doc_ = nullptr;
};

// ---- Page recognition.

TEST_F(PageDrivers, ColourPagesAreReadReducedByTheirResolution) {
    const struct {
        int resolution, factor;
    } rows[] = {{300, 2}, {600, 3}, {200, 1}};
    for (const auto& r : rows) {
        fakeocr::reset();
        page(360, 240, 24, r.resolution);
        glyph("A", box(60, 60, 119, 119), r.factor, 2);  // the reduced page is read zoomed by 2
        ASSERT_EQ(make(), 0u) << r.resolution;
        ASSERT_EQ(doc_->char_count, 1u) << r.resolution;
        EXPECT_EQ(doc_->chars[0]->candidates[0].code, 'A');
        EXPECT_TRUE(same(doc_->chars[0]->rect, box(60, 60, 120, 120))) << r.resolution << ": " << str(doc_->chars[0]->rect);
        EXPECT_EQ(doc_->chars[0]->block, nullptr);
        ASSERT_NE(doc_->root, nullptr);
        EXPECT_EQ(doc_->area_count, 1u);
        EXPECT_EQ(doc_->reduction, 1);
        EXPECT_EQ(ext_freeresult(doc_), 0u);
        doc_ = nullptr;
    }
    EXPECT_EQ(ext_freeresult(nullptr), 0u);
}

TEST_F(PageDrivers, OtherDepthsAreReadAsColourPages) {
    page(360, 240, 8, 200);
    glyph("A", box(60, 60, 119, 119), 1, 2);
    const BYTE* given = image_.bitmap;
    ASSERT_EQ(make(), 0u);
    ASSERT_EQ(doc_->char_count, 1u);
    EXPECT_TRUE(same(doc_->chars[0]->rect, box(60, 60, 120, 120))) << str(doc_->chars[0]->rect);
    EXPECT_EQ(image_.bitmap, given);
    release();
    bind_binarization(false);
    EXPECT_EQ(make(), 0x20010u);
    release();
    testdib::dib_options sixteen;  // a depth the conversion does not know
    sixteen.width = 40, sixteen.height = 30, sixteen.bits = 16;
    page_ = testdib::dib(sixteen);
    image_.bitmap = reinterpret_cast<const BYTE*>(page_.header());
    image_.end_x = 39, image_.end_y = 29;
    EXPECT_EQ(make(), 0x20008u);
    // Argument faults come back with the stage; the result is made all the same.
    image_.end_x = 41;
    EXPECT_EQ(make(), 0x20009u);
    ASSERT_NE(doc_, nullptr);
    EXPECT_NE(doc_->root, nullptr);
    EXPECT_EQ(ext_makeresult(&holder_, nullptr, &doc_, nullptr, 0, 0), 0x20002u);
    EXPECT_EQ(ext_makeresult(&holder_, &options_, nullptr, nullptr, 0, 0), 0x20002u);
}

TEST_F(PageDrivers, MonochromePagesKeepTheirResolutionWithoutBinarization) {
    bind_binarization(false);
    page(200, 100, 1, 300);
    glyph("A", box(10, 10, 49, 49), 1, 1);
    ASSERT_EQ(make(), 0u);
    ASSERT_EQ(doc_->char_count, 1u);
    EXPECT_TRUE(same(doc_->chars[0]->rect, box(10, 10, 49, 49))) << str(doc_->chars[0]->rect);
}

// The check lets a right or bottom equal to the size pass; a 1-bit page is read unscaled, so
// the region must still end on its last column and row (the sanitizer build sees the read).
TEST_F(PageDrivers, MonochromeRegionToTheSizeReadsNothingPastTheImage) {
    bind_binarization(false);
    page(64, 40, 1, 400);
    image_.end_x = 64;
    image_.end_y = 40;
    glyph("A", box(24, 0, 63, 39), 1, 1);
    ASSERT_EQ(make(), 0u);
    ASSERT_EQ(doc_->char_count, 1u);
    EXPECT_TRUE(same(doc_->chars[0]->rect, box(24, 0, 63, 39))) << str(doc_->chars[0]->rect);
    EXPECT_EQ(image_.end_x, 64);  // the caller's record stays
}

TEST_F(PageDrivers, SecondPassAppendsBehindTheFirstWithoutDuplicates) {
    bind_binarization(false);
    page(200, 100, 1, 400);
    glyph("A", box(10, 10, 49, 49), 1, 1);
    glyph("B", box(100, 10, 139, 49), 1, 1, false);
    ASSERT_EQ(make(), 0u);
    ASSERT_EQ(doc_->char_count, 1u);
    ocr_doc_char* first = doc_->chars[0];
    first->block = reinterpret_cast<ocr_doc_block*>(doc_->root);  // as a recognised line's
    colortest::fill_rect(page_, 100, 10, 139, 49, 1);
    const uint32_t lines = doc_->line_count;
    ASSERT_EQ(make(), 0u);
    ASSERT_EQ(doc_->char_count, 2u);  // A again is the same box: dropped
    EXPECT_EQ(doc_->chars[0], first);
    EXPECT_EQ(doc_->chars[0]->block, reinterpret_cast<ocr_doc_block*>(doc_->root));
    EXPECT_EQ(doc_->chars[1]->candidates[0].code, 'B');
    EXPECT_EQ(doc_->chars[1]->block, nullptr);
    // The second pass's cell-tag records joined the result's list.
    ASSERT_GT(doc_->line_count, lines);
    ASSERT_NE(doc_->chars[1]->line, nullptr);
    bool listed = false;
    for (uint32_t i = lines; i < doc_->line_count; ++i) listed |= doc_->lines[i] == doc_->chars[1]->line;
    EXPECT_TRUE(listed);
}

TEST_F(PageDrivers, TextImageThatLayoutRecognitionLeftIsReused) {
    bind_binarization(false);  // the colour page is not converted again
    page(360, 240, 24, 300);
    doc_ = EXT_ALLOC(ocr_document_structure, 1);
    doc_->reduction = 3;
    testdib::mono_page pattern(128, 100);
    pattern.fill(20, 20, 59, 59);
    ocr_image_args* image = EXT_ALLOC(ocr_image_args, 1);
    BYTE* bits = EXT_ALLOC(BYTE, pattern.bits.size());
    memcpy(bits, pattern.bits.data(), pattern.bits.size());
    image->resolution_and_stride = OCR_IMAGE_WORD(400, pattern.stride);
    image->height = pattern.height;
    image->bits = bits;
    image->end = OCR_POINT(127, 99);
    doc_->subpixel_image = image;
    doc_->text_params = EXT_ALLOC(ocr_text_image_param, 1);
    doc_->text_params->magnification = 2;
    fakeocr::recogniser().table.push_back({box(20, 20, 59, 59), {'A'}, {100}, 900});
    ASSERT_EQ(make(1), 0u);
    ASSERT_EQ(doc_->char_count, 1u);
    // Text-image boxes over the zoom 2, times the result's factor 3.
    EXPECT_TRUE(same(doc_->chars[0]->rect, box(30, 30, 90, 90))) << str(doc_->chars[0]->rect);
    EXPECT_EQ(doc_->subpixel_image, image);
}

// ---- The text image of data-area verification.

TEST_F(PageDrivers, TextImageRegionAndHintsEndOnTheLastColumnAndRow) {
    page(400, 300, 24, 300);
    image_.end_x = 400;
    image_.end_y = 300;
    ocr_rect hint = box(300, 200, 400, 300);
    image_.rects = &hint;
    image_.rect_count = 1;
    glyph("A", box(60, 60, 119, 119), 2, 2);
    ocr_image_args* text = nullptr;
    ocr_text_image_param* param = nullptr;
    int32_t factor = 0;
    ASSERT_EQ(ext_makebinimage(&holder_, &options_, &text, &param, &factor), 0u);
    EXPECT_EQ(factor, 2);
    EXPECT_EQ(param->magnification, 2);
    EXPECT_EQ(text->end, OCR_POINT(398, 298));  // 199 and 149 on the reduced page
    ASSERT_EQ(text->rect_count, 1);
    EXPECT_TRUE(same(text->rects[0], box(300, 200, 398, 298))) << str(text->rects[0]);
    EXPECT_TRUE(same(hint, box(300, 200, 400, 300)));  // scaled on the call's copy
    recognizedocument_free_image_pair(text, nullptr);
    ocr_mem_free(text, OCR_MEM_HERE);
    ocr_mem_free(param, OCR_MEM_HERE);

    bind_binarization(false);
    EXPECT_EQ(ext_makebinimage(&holder_, &options_, &text, &param, &factor), 0x20010u);
    EXPECT_EQ(text, nullptr);  // nothing half made is left
    EXPECT_EQ(param, nullptr);
    page(64, 40, 1, 300);
    image_.end_x = 64;
    image_.end_y = 40;
    glyph("A", box(8, 8, 40, 30), 1, 1);
    ASSERT_EQ(ext_makebinimage(&holder_, &options_, &text, &param, &factor), 0u);
    EXPECT_EQ(factor, 1);
    EXPECT_EQ(param->magnification, 1);
    EXPECT_EQ(text->end, OCR_POINT(63, 39));
    recognizedocument_free_image_pair(text, nullptr);
    ocr_mem_free(text, OCR_MEM_HERE);
    ocr_mem_free(param, OCR_MEM_HERE);
    // A page without any black component has no text-pattern image.
    page(64, 40, 1, 300);
    EXPECT_EQ(ext_makebinimage(&holder_, &options_, &text, &param, &factor), 0x60008u);
    EXPECT_EQ(text, nullptr);
}

// ---- Item and data over a result of their own.

TEST_F(PageDrivers, ItemAndDataOverAResultOfTheirOwn) {
    amount_page();
    glyph("1", box(200, 10, 229, 49), 1, 1);
    glyph("2", box(234, 10, 263, 49), 1, 1);
    ext_item_entry* item = amount_item();
    ext_data_entry* data = EXT_ALLOC(ext_data_entry, 1);
    data->labels = EXT_ALLOC(ext_data_label, 1);
    data->label_count = 1;
    ext_data_label& label = data->labels[0];
    label.text = engine_text("*");
    label.categories = EXT_ALLOC(BYTE, 1);
    label.categories[0] = EXT_KIND_NUM;
    label.category_count = 1;
    label.min_length = 1;
    label.max_length = -1;
    ASSERT_EQ(recog_extract_item(&holder_, &options_, item), 0u);
    ASSERT_EQ(item->extract_info_count, 1);
    EXPECT_TRUE(same(item->extract_infos[0].area, box(10, 10, 93, 49))) << str(item->extract_infos[0].area);
    ASSERT_EQ(recog_extract_data(&holder_, &options_, data), 0u);
    ASSERT_EQ(data->extract_info_count, 1);
    EXPECT_EQ(data->extract_infos[0].num, 2);
    // The results are released (the fixture counts the blocks); the occurrences keep no
    // pointer into them.
    for (const ext_extract_info* x : {&item->extract_infos[0], &data->extract_infos[0]})
        for (int32_t k = 0; k < x->num; ++k) EXPECT_EQ(x->chars[k], nullptr) << k;
    // The whole-region occurrence keeps its copies, but not their links into the result.
    ext_data_entry* all = EXT_ALLOC(ext_data_entry, 1);
    all->take_all = 1;
    ASSERT_EQ(recog_extract_data(&holder_, &options_, all), 0u);
    ASSERT_EQ(all->extract_info_count, 1);
    ASSERT_EQ(all->extract_infos[0].num, 4);
    for (int32_t k = 0; k < 4; ++k) {
        const ocr_doc_char* c = all->extract_infos[0].chars[k];
        ASSERT_NE(c, nullptr) << k;
        EXPECT_NE(c->candidates[0].code, 0) << k;
        EXPECT_EQ(c->block, nullptr) << k;
        EXPECT_EQ(c->line, nullptr) << k;
    }
    ext_freecharinfo(nullptr, 0, all, 1);
    ext_freedata(all, 1);
    // A bad page: the argument fault.
    image_.resolution = 0;
    EXPECT_EQ(recog_extract_item(&holder_, &options_, item), 0x20008u);
    EXPECT_EQ(recog_extract_data(nullptr, &options_, data), 0x20002u);
    EXPECT_EQ(item->extract_info_count, 1);
    ext_freecharinfo(item, 1, data, 1);
    ext_freeitem(item, 1);
    ext_freedata(data, 1);
}

// The version-1 keyword pass of the logical structure over the extract-word drivers: the page
// is read into the document, the item is found among the new characters and what no item
// uses (円) is released again.
TEST_F(PageDrivers, TheVersion1KeywordPassReadsExtractsAndPrunesThePage) {
    amount_page();
    glyph("円", box(200, 10, 239, 49), 1, 1);
    doc_ = EXT_ALLOC(ocr_document_structure, 1);
    ASSERT_NE(doc_, nullptr);
    doc_->reduction = 1;
    ext_keyword_set* sets = EXT_ALLOC(ext_keyword_set, 1);
    sets[0].items = amount_item();
    sets[0].item_count = 1;
    ext_keyword_set* list[1] = {sets};
    int32_t counts[2] = {1, 0};
    ls_params_v1 params{};
    ls_state* state = nullptr;
    ASSERT_EQ(ls_make_params_init(&state), 0u);
    *state->char_height = 40;
    const ocr_document_input input{&image_, {0}, 0};
    EXPECT_EQ(ls_keyword_pass_v1(&input, &options_, doc_, &params, state, list, counts, 1, 0), 0u);
    ls_free_params_state(state);
    ASSERT_EQ(sets[0].items[0].extract_info_count, 1);
    const ext_extract_info& x = sets[0].items[0].extract_infos[0];
    ASSERT_EQ(x.num, 2);
    ASSERT_EQ(doc_->char_count, 2u) << "円 is released";
    EXPECT_EQ(x.chars[0], doc_->chars[0]);
    EXPECT_EQ(x.chars[1], doc_->chars[1]);
    EXPECT_EQ(doc_->chars[0]->candidates[0].code, ocrtest::sjis_code("金"));
    ext_freekeyword(sets, 1);
}

// The item and data exports carry the hint list, the document and the entry as addresses;
// they reach the bodies, and the page recognition and word search of card matching read the
// same page.
TEST_F(PageDrivers, ExportsAndCardMatchingReachTheBodies) {
    amount_page();
    ext_item_entry* item = amount_item();
    const ocr_document_input input{&image_, {0}, 0};
    ASSERT_EQ(zuvo_ocr_recog_extract_item(&input, &options_, item), 0u);
    EXPECT_EQ(item->extract_info_count, 1);
    ASSERT_EQ(ext_makeresult(&input, &options_, &doc_, nullptr, 0, 0), 0u);
    ASSERT_EQ(doc_->char_count, 2u);
    const ocr_rect hint = box(0, 0, 50, 50);  // touches 金
    ASSERT_EQ(zuvo_ocr_extract_item(400, OCR_POINT(0, 0), OCR_POINT(399, 99), &hint, 1, doc_, item), 0u);
    EXPECT_EQ(item->extract_info_count, 1);
    ASSERT_EQ(zuvo_ocr_extract_item(400, OCR_POINT(0, 0), OCR_POINT(399, 99), nullptr, 0, doc_, item), 0u);
    EXPECT_EQ(item->extract_info_count, 2);
    ext_keyword_set* sets = EXT_ALLOC(ext_keyword_set, 1);
    sets[0].items = item;
    sets[0].item_count = 1;
    ASSERT_EQ(extract_word(400, OCR_POINT(0, 0), OCR_POINT(399, 99), nullptr, 0, doc_, sets, 1,
                           int32_t(doc_->char_count)),
              0u);
    EXPECT_EQ(item->extract_info_count, 3);
    ext_freekeyword(sets, 1);
    // A second reading in the keyword passes' mode adds no repeated character.
    const uint32_t chars = doc_->char_count;
    EXPECT_EQ(ext_makeresult(&input, &options_, &doc_, nullptr, 0, 1), 0u);
    EXPECT_EQ(doc_->char_count, chars);
    ext_data_entry* all = EXT_ALLOC(ext_data_entry, 1);
    all->take_all = 1;
    ASSERT_EQ(zuvo_ocr_extract_data(400, OCR_POINT(0, 0), OCR_POINT(399, 99), nullptr, 0, doc_, all), 0u);
    ASSERT_EQ(all->extract_info_count, 1);
    EXPECT_EQ(all->extract_infos[0].num, 2);
    ASSERT_EQ(zuvo_ocr_extract_data(400, OCR_POINT(0, 0), OCR_POINT(399, 99), &hint, 1, doc_, all), 0u);
    EXPECT_EQ(all->extract_infos[0].num, 1);  // 額 only
    ASSERT_EQ(zuvo_ocr_recog_extract_data(&input, &options_, all), 0u);
    EXPECT_EQ(all->extract_infos[0].num, 2);
    ext_freecharinfo(nullptr, 0, all, 1);
    ext_freedata(all, 1);
    EXPECT_EQ(zuvo_ocr_extract_data(400, OCR_POINT(0, 0), OCR_POINT(399, 99), nullptr, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(zuvo_ocr_recog_extract_data(nullptr, &options_, nullptr), 0x20002u);
}

// Every refused block of the page drivers is 0x10001 and leaves nothing behind.
TEST_F(PageDrivers, RefusedMemoryInThePageDriversGives10001AndLeaksNothing) {
    page(360, 240, 24, 300);
    glyph("A", box(60, 60, 119, 119), 2, 2);
    glyph("B", box(200, 60, 259, 119), 2, 2);
    ocr_image_args* text = nullptr;
    ocr_text_image_param* param = nullptr;
    ext_item_entry* item = nullptr;
    ext_data_entry* data = nullptr;
    const struct {
        const char* what;
        std::function<void()> setup;
        std::function<ocr_status()> attempt;
    } drivers[] = {
        {"first pass", [] {}, [&] { return make(); }},
        {"second pass", [&] { ASSERT_EQ(make(), 0u); }, [&] { return make(1); }},
        {"text image", [] {}, [&] { return ext_makebinimage(&holder_, &options_, &text, &param, nullptr); }},
        {"item",
         [&] {
             item = EXT_ALLOC(ext_item_entry, 1);
             item->keyword = engine_text("AB");
             item->consistency_permille = 1000;
             item->min_match_permille = 500;
         },
         [&] { return recog_extract_item(&holder_, &options_, item); }},
        {"data",
         [&] {
             data = EXT_ALLOC(ext_data_entry, 1);
             data->take_all = 1;
         },
         [&] { return recog_extract_data(&holder_, &options_, data); }},
    };
    for (const auto& d : drivers) {
        long leak_at = -1;
        const long refused = colortest::memory_sweep(
            d.setup,
            [&] {
                const ocr_status st = d.attempt();
                if (st) {
                    EXPECT_EQ(st, 0x10001u) << d.what;
                }
            },
            [&] {
                release();
                if (text) recognizedocument_free_image_pair(text, nullptr);
                ocr_mem_free(text, OCR_MEM_HERE);
                ocr_mem_free(param, OCR_MEM_HERE);
                text = nullptr;
                param = nullptr;
                if (item) {
                    ext_freecharinfo(item, 1, nullptr, 0);
                    ext_freeitem(item, 1);
                }
                if (data) {
                    ext_freecharinfo(nullptr, 0, data, 1);
                    ext_freedata(data, 1);
                }
                item = nullptr;
                data = nullptr;
            },
            &leak_at);
        EXPECT_GT(refused, 5) << d.what << ", leak at " << leak_at;
    }
}

// ---- The keyword-extraction body.

class ExtractWordExport : public PageDrivers, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        PageDrivers::SetUp();
        bind_binarization(false);
        page(800, 400, 1, 400);  // white: keyword recognition adds nothing
        doc_ = invoice_page();  // the caller's result, as layout-structure recognition left it
        definition(GetParam());
    }
};

TEST_P(ExtractWordExport, CaptionAndDateBecomeBlocksOfTheCurrentArea) {
    ocr_profile_enable(1);
    ocr_doc_block* const layout_block = doc_->blocks[0];
    ASSERT_EQ(extract_keyword(), 0u);
    ASSERT_NE(doc_, nullptr);
    EXPECT_EQ(doc_->blocks[0], layout_block);  // searched as it is, not recognised again
    const uint32_t page_chars = 11;
    // A keyword block, a value block and one result block per character, under the root.
    std::vector<int> want = {8, 9};
    want.insert(want.end(), page_chars, -10);
    EXPECT_EQ(kinds(1), want);
    EXPECT_EQ(codes(doc_->blocks[1]), ocrtest::sjis_codes("請求日"));
    EXPECT_EQ(codes(doc_->blocks[2]), ocrtest::sjis_codes("5年12月31日"));
    EXPECT_TRUE(same(doc_->blocks[2]->rect, box(220, 100, 439, 123))) << str(doc_->blocks[2]->rect);
    ASSERT_EQ(doc_->root->block_count, 1 + want.size());
    for (uint32_t i = 1; i < doc_->block_count; ++i) {
        EXPECT_EQ(doc_->root->blocks[i], doc_->blocks[i]) << i;
        EXPECT_EQ(doc_->blocks[i]->area, doc_->root) << i;
    }
    // The page's characters keep their owner; the copies belong to their new blocks and
    // joined the character list.
    for (uint32_t e = 0; e < layout_block->char_count; ++e) EXPECT_EQ(layout_block->chars[e]->block, layout_block) << e;
    EXPECT_EQ(doc_->blocks[1]->chars[0]->block, doc_->blocks[1]);
    EXPECT_EQ(doc_->char_count, page_chars + 3 + 8 + page_chars);
    // The timing table.
    EXPECT_EQ(ocr_profile_section_count(sjis("文書構造単語抽出合計").c_str()), 2u);
    EXPECT_EQ(ocr_profile_section_count(sjis("文書構造合計").c_str()), 1u);
    EXPECT_EQ(ocr_profile_section_count(sjis("単語抽出合計").c_str()), 2u);
    EXPECT_EQ(ocr_profile_section_count(sjis("単純認識").c_str()), 1u);
    EXPECT_EQ(ocr_profile_section_count(sjis("単語抽出").c_str()), 1u);
    ocr_profile_enable(0);
    // Section names in Shift-JIS, as the header.
    const std::string table = testsupport::read_file(root_.path() + "/" + EXTRACT_WORD_TIME_FILE_NAME);
    EXPECT_NE(table.find("\r\n\"" + sjis("単語抽出") + "\","), std::string::npos) << table;

    // The result the caller gives is searched again, not recognised again.
    const uint32_t first = doc_->block_count;
    ASSERT_EQ(extract_keyword(), 0u);
    EXPECT_EQ(doc_->blocks[0], layout_block);
    bool date_found = false;
    for (uint32_t i = first; i < doc_->block_count; ++i)
        date_found |= doc_->blocks[i]->kind == 9 && codes(doc_->blocks[i]) == ocrtest::sjis_codes("5年12月31日");
    EXPECT_TRUE(date_found);
    for (uint32_t e = 0; e < layout_block->char_count; ++e) EXPECT_EQ(layout_block->chars[e]->block, layout_block) << e;
}

TEST_P(ExtractWordExport, RefusedMemoryAnywhereGives10001AndLeaksNothing) {
    release();
    long leak_at = -1;
    const long refused = colortest::memory_sweep(
        [&] { doc_ = invoice_page(); },
        [&] {
            const ocr_status st = extract_keyword();
            if (st) {
                EXPECT_EQ(st, 0x10001u);
            }
        },
        [&] { release(); },
        &leak_at);
    EXPECT_GT(refused, 20) << leak_at;
}

INSTANTIATE_TEST_SUITE_P(Formats, ExtractWordExport, ::testing::Values(kV1, kV2),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param == kV1 ? "First" : "Second");
                         });

TEST_F(PageDrivers, MissingDefinitionFileRecognisesNothingButLeavesAResult) {
    page(200, 100, 1, 400);
    ocr_profile_enable(1);
    EXPECT_EQ(extract_keyword(), 0x10000u);
    ocr_profile_enable(0);
    EXPECT_EQ(fakeocr::recogniser().text3_calls + fakeocr::recogniser().char4_calls, 0);
    ASSERT_NE(doc_, nullptr);
    ASSERT_NE(doc_->root, nullptr);
    EXPECT_EQ(doc_->areas[0], doc_->root);
    EXPECT_EQ(doc_->block_count, 0u);
    const std::string table = testsupport::read_file(root_.path() + "/" + EXTRACT_WORD_TIME_FILE_NAME);
    EXPECT_EQ(table.rfind("\"\x8b\xe6\x8a\xd4\x96\xbc\",", 0), 0u) << table;  // the header
    // While profiling is off nothing is written.
    ASSERT_EQ(unlink((root_.path() + "/" + EXTRACT_WORD_TIME_FILE_NAME).c_str()), 0);
    EXPECT_EQ(extract_keyword(), 0x10000u);
    EXPECT_EQ(access((root_.path() + "/" + EXTRACT_WORD_TIME_FILE_NAME).c_str(), F_OK), -1);
    EXPECT_EQ(ext_ocr_extract_keyword(&holder_, &options_, nullptr), 0x20002u);
}

}  // namespace
