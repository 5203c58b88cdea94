// The extract-word drivers over pages of the generated glyphs read by the engine's own colour
// documents and recognition with the generated dictionary set: page recognition into a
// document result (factors, depths, clamped regions, a second pass, a reused text image), the
// text-pattern image of data-area verification, the item and data bodies and exports over a
// result of their own, the version-1 keyword pass over them, and the keyword-extraction
// body over a result as layout-structure recognition leaves it.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "O9ipocrcore_table.h"
#include "binarization_entries.h"
#include "dib_paint.h"
#include "document_builder.h"
#include "engineparam.h"
#include "ext_document_services.h"
#include "extractword.src/ext_drivers.h"
#include "extractword.src/extractword.h"
#include "globaldata.h"
#include "keyword_checks.h"
#include "make_params.h"
#include "memcorewrapper.h"
#include "profiler.h"
#include "recognizedocument.h"
#include "recognizedocument_layout.h"
#include "test_root.h"
#include "text_pages.h"

namespace {

using texttest::kGlyphH;
using texttest::kGlyphW;

// Kanji, hiragana and both width forms of digits, capitals and symbols, with the basic part.
constexpr uint32_t kCategories = 0x1 | 0x20 | 0x2 | 0x80 | 0x4 | 0x100 | 0x40 | 0x1000 | OCR_OPTION_BASIC_DICTIONARY;

ocr_rect box(int l, int t, int r, int b) { return ocr_rect{uint16_t(l), uint16_t(t), uint16_t(r), uint16_t(b)}; }
std::string str(const ocr_rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}
// The box read for a glyph drawn at `drawn` with pixels of the scale: in page pixels, each
// edge within a quarter glyph (the text image of a colour page thins and shifts strokes by a
// few of its pixels; a box left in reduced or zoomed pixels misses by far more).
::testing::AssertionResult near(const ocr_rect& read, const ocr_rect& drawn, int scale) {
    const int slack = kGlyphW / 4 * scale;
    const auto off = [&](int a, int b) { return a - b >= -slack && a - b <= slack; };
    if (off(read.left, drawn.left) && off(read.top, drawn.top) && off(read.right, drawn.right) &&
        off(read.bottom, drawn.bottom))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "read " << str(read) << ", drawn " << str(drawn);
}

// The label's Shift-JIS bytes.
const char kLabel[] = {char(texttest::kHiragana >> 8), char(texttest::kHiragana & 0xFF), 'C', 0};

char* engine_text(const char* bytes) {
    const size_t n = strlen(bytes);
    char* t = EXT_ALLOC(char, n + 1);
    memcpy(t, bytes, n);
    return t;
}

using readingtest::bind_binarization;

class PageReading : public ::testing::Test {
protected:
    void SetUp() override {
        reset_engine_params();
        ASSERT_EQ(texttest::install_dictionaries(), 0);
        bind_binarization(true);
    }
    void TearDown() override {
        release();
        bind_binarization(false);
        texttest::remove_dictionaries();
        reset_engine_params();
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
    // A line of generated glyphs ("K" the kanji, "H" the hiragana) painted black from (x, y),
    // gap pixels apart, each pixel a square of the scale; the black box of each glyph in page
    // pixels.
    std::vector<ocr_rect> text(const std::string& line, int x, int y, int scale = 1, int gap = 4) {
        const int w = page_.width(), h = page_.height();
        texttest::page glyphs(w / scale + 1, h / scale + 1);
        const uint32_t black = page_.bits() == 1 ? 1 : 0;
        std::vector<ocr_rect> boxes;
        int at = x / scale;
        for (const char c : line) {
            texttest::page one(w / scale + 1, h / scale + 1);
            const int next = one.glyph(texttest::code_of(c), at, y / scale);
            int l = one.width, t = one.height, r = -1, b = -1;
            for (int j = 0; j < one.height; ++j)
                for (int i = 0; i < one.width; ++i)
                    if (one.black(i, j)) {
                        l = std::min(l, i), t = std::min(t, j), r = std::max(r, i), b = std::max(b, j);
                        colortest::fill_rect(page_, scale * i, scale * j, scale * i + scale - 1, scale * j + scale - 1,
                                             black);
                    }
            boxes.push_back(box(scale * l, scale * t, scale * r + scale - 1, scale * b + scale - 1));
            at = next + gap;
        }
        return boxes;
    }
    ocr_status make(int mode = 0) { return ext_makeresult(&holder_, &options_, &doc_, nullptr, 0, mode); }
    std::string read_text() const {
        std::string s;
        for (uint32_t i = 0; i < doc_->char_count; ++i) s += char(texttest::narrow(doc_->chars[i]->candidates[0].code));
        return s;
    }

    testdib::dib page_ = colortest::small_page(8, 8, 1, 0);
    ocr_bitmap_image image_{};
    const ocr_bitmap_image* holder_ = &image_;
    ocr_document_params options_{40, kCategories, 0, 0, 0, 0, 0, nullptr, 0, 7, nullptr};
    ocr_document_structure* doc_ = nullptr;
};

// ---- Page recognition.

TEST_F(PageReading, ColourPagesAreReadReducedByTheirResolution) {
    const struct {
        int resolution, factor;
    } rows[] = {{300, 2}, {600, 3}, {200, 1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.resolution);
        page(360, 240, 24, r.resolution);
        const std::vector<ocr_rect> drawn = text("A", 60, 60, r.factor);
        ASSERT_EQ(make(), 0u);
        ASSERT_EQ(read_text(), "A");
        EXPECT_TRUE(near(doc_->chars[0]->rect, drawn[0], r.factor));
        EXPECT_EQ(doc_->chars[0]->block, nullptr);
        ASSERT_NE(doc_->root, nullptr);
        EXPECT_EQ(doc_->area_count, 1u);
        EXPECT_EQ(doc_->reduction, 1);
        EXPECT_EQ(ext_freeresult(doc_), 0u);
        doc_ = nullptr;
    }
    EXPECT_EQ(ext_freeresult(nullptr), 0u);
}

TEST_F(PageReading, OtherDepthsAreReadAsColourPages) {
    page(360, 240, 8, 200);
    const std::vector<ocr_rect> drawn = text("A", 60, 60);
    const BYTE* given = image_.bitmap;
    ASSERT_EQ(make(), 0u);
    ASSERT_EQ(read_text(), "A");
    EXPECT_TRUE(near(doc_->chars[0]->rect, drawn[0], 1));
    EXPECT_EQ(image_.bitmap, given);
}

TEST_F(PageReading, MonochromePagesKeepTheirResolutionWithoutBinarization) {
    bind_binarization(false);
    page(200, 100, 1, 300);
    const std::vector<ocr_rect> drawn = text("A", 10, 10);
    ASSERT_EQ(make(), 0u);
    ASSERT_EQ(read_text(), "A");
    EXPECT_TRUE(near(doc_->chars[0]->rect, drawn[0], 1));
}

// The check lets a right or bottom equal to the size pass; a 1-bit page is read unscaled, so
// the region must still end on its last column and row (the sanitizer build sees the read).
TEST_F(PageReading, MonochromeRegionToTheSizeReadsNothingPastTheImage) {
    bind_binarization(false);
    page(64, 40, 1, 400);
    image_.end_x = 64;
    image_.end_y = 40;
    const std::vector<ocr_rect> drawn = text("A", 64 - kGlyphW, 40 - kGlyphH);
    ASSERT_EQ(make(), 0u);
    ASSERT_EQ(read_text(), "A");
    EXPECT_TRUE(near(doc_->chars[0]->rect, drawn[0], 1));
    EXPECT_LE(doc_->chars[0]->rect.right, 63);
    EXPECT_LE(doc_->chars[0]->rect.bottom, 39);
    EXPECT_EQ(image_.end_x, 64);  // the caller's record stays
}

TEST_F(PageReading, SecondPassAppendsBehindTheFirstWithoutDuplicates) {
    bind_binarization(false);
    page(200, 100, 1, 400);
    text("A", 10, 10);
    ASSERT_EQ(make(), 0u);
    ASSERT_EQ(read_text(), "A");
    ocr_doc_char* first = doc_->chars[0];
    first->block = reinterpret_cast<ocr_doc_block*>(doc_->root);  // as a recognised line's
    text("B", 100, 10);
    const uint32_t lines = doc_->line_count;
    ASSERT_EQ(make(), 0u);
    ASSERT_EQ(read_text(), "AB");  // A again is the same box: dropped
    EXPECT_EQ(doc_->chars[0], first);
    EXPECT_EQ(doc_->chars[0]->block, reinterpret_cast<ocr_doc_block*>(doc_->root));
    EXPECT_EQ(doc_->chars[1]->block, nullptr);
    // The second pass's cell-tag records joined the result's list.
    ASSERT_GT(doc_->line_count, lines);
    ASSERT_NE(doc_->chars[1]->line, nullptr);
    bool listed = false;
    for (uint32_t i = lines; i < doc_->line_count; ++i) listed |= doc_->lines[i] == doc_->chars[1]->line;
    EXPECT_TRUE(listed);
}

TEST_F(PageReading, TextImageThatLayoutRecognitionLeftIsReused) {
    bind_binarization(false);  // the colour page is not converted again
    page(360, 240, 24, 300);
    doc_ = EXT_ALLOC(ocr_document_structure, 1);
    doc_->reduction = 3;
    texttest::page pattern(128, 100);
    pattern.glyph('A', 20, 20);
    ocr_image_args* image = EXT_ALLOC(ocr_image_args, 1);
    BYTE* bits = EXT_ALLOC(BYTE, pattern.bits.size());
    memcpy(bits, pattern.bits.data(), pattern.bits.size());
    image->resolution_and_stride = OCR_IMAGE_WORD(400, pattern.stride);
    image->height = uint16_t(pattern.height);
    image->bits = bits;
    image->end = OCR_POINT(127, 99);
    doc_->subpixel_image = image;
    doc_->text_params = EXT_ALLOC(ocr_text_image_param, 1);
    doc_->text_params->magnification = 2;
    ASSERT_EQ(make(1), 0u);
    ASSERT_EQ(read_text(), "A");
    // Text-image boxes over the zoom 2, times the result's factor 3: the glyph's cell from
    // (20, 20) lands at (30, 30), 1.5 times its size.
    const ocr_rect& r = doc_->chars[0]->rect;
    EXPECT_TRUE(near(r, box(30, 30, 30 + kGlyphW * 3 / 2 - 1, 30 + kGlyphH * 3 / 2 - 1), 2)) << str(r);
    EXPECT_EQ(doc_->subpixel_image, image);
}

// ---- The text image of data-area verification.

TEST_F(PageReading, TextImageRegionAndHintsEndOnTheLastColumnAndRow) {
    page(400, 300, 24, 300);
    image_.end_x = 400;
    image_.end_y = 300;
    ocr_rect hint = box(300, 200, 400, 300);
    image_.rects = &hint;
    image_.rect_count = 1;
    text("A", 60, 60, 2);
    ocr_image_args* image = nullptr;
    ocr_text_image_param* param = nullptr;
    int32_t factor = 0;
    ASSERT_EQ(ext_makebinimage(&holder_, &options_, &image, &param, &factor), 0u);
    EXPECT_EQ(factor, 2);
    EXPECT_EQ(param->magnification, 2);
    EXPECT_EQ(image->end, OCR_POINT(398, 298));  // 199 and 149 on the reduced page
    ASSERT_EQ(image->rect_count, 1);
    EXPECT_EQ(str(image->rects[0]), str(box(300, 200, 398, 298)));
    EXPECT_EQ(str(hint), str(box(300, 200, 400, 300)));  // scaled on the call's copy
    recognizedocument_free_image_pair(image, nullptr);
    ocr_mem_free(image, OCR_MEM_HERE);
    ocr_mem_free(param, OCR_MEM_HERE);

    bind_binarization(false);
    page(64, 40, 1, 300);
    image_.end_x = 64;
    image_.end_y = 40;
    text("A", 8, 2);
    ASSERT_EQ(ext_makebinimage(&holder_, &options_, &image, &param, &factor), 0u);
    EXPECT_EQ(factor, 1);
    EXPECT_EQ(param->magnification, 1);
    EXPECT_EQ(image->end, OCR_POINT(63, 39));
    recognizedocument_free_image_pair(image, nullptr);
    ocr_mem_free(image, OCR_MEM_HERE);
    ocr_mem_free(param, OCR_MEM_HERE);
}

// ---- Item and data over a result of their own.

// A 1-bit page at 400 dpi showing the label of the hiragana and C, apart enough that the
// keyword reading does not join them, and the item that finds it.
class ItemReading : public PageReading {
protected:
    void SetUp() override {
        PageReading::SetUp();
        bind_binarization(false);
        page(400, 100, 1, 400);
        label_ = text("HC", 10, 10, 1, 12);
    }
    static ext_item_entry* label_item() {
        ext_item_entry* item = EXT_ALLOC(ext_item_entry, 1);
        item->keyword = engine_text(kLabel);
        item->consistency_permille = 1000;
        item->min_match_permille = 500;
        return item;
    }
    std::vector<ocr_rect> label_;
};

TEST_F(ItemReading, ItemAndDataOverAResultOfTheirOwn) {
    const std::vector<ocr_rect> digits = text("12", 200, 10);
    ext_item_entry* item = label_item();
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
    const ocr_rect both = box(label_[0].left, std::min(label_[0].top, label_[1].top), label_[1].right,
                              std::max(label_[0].bottom, label_[1].bottom));
    EXPECT_TRUE(near(item->extract_infos[0].area, both, 1));
    ASSERT_EQ(recog_extract_data(&holder_, &options_, data), 0u);
    // The number 12 is an occurrence; the label is one too, as every glyph of the generated
    // set has digits among its later candidates.
    ASSERT_EQ(data->extract_info_count, 2);
    EXPECT_TRUE(near(data->extract_infos[0].area, both, 1));
    EXPECT_TRUE(near(data->extract_infos[1].area, box(digits[0].left, digits[0].top, digits[1].right, digits[1].bottom), 1));
    EXPECT_EQ(data->extract_infos[1].num, 2);
    // The results are released; the occurrences keep no pointer into them.
    for (const ext_extract_info* x : {&item->extract_infos[0], &data->extract_infos[0], &data->extract_infos[1]})
        for (int32_t k = 0; k < x->num; ++k) EXPECT_EQ(x->chars[k], nullptr) << k;
    // The whole-region occurrence keeps its copies, but not their links into the result.
    ext_data_entry* all = EXT_ALLOC(ext_data_entry, 1);
    all->take_all = 1;
    ASSERT_EQ(recog_extract_data(&holder_, &options_, all), 0u);
    ASSERT_EQ(all->extract_info_count, 1);
    ASSERT_EQ(all->extract_infos[0].num, 4);
    std::string copied;
    for (int32_t k = 0; k < 4; ++k) {
        const ocr_doc_char* c = all->extract_infos[0].chars[k];
        ASSERT_NE(c, nullptr) << k;
        copied += char(texttest::narrow(c->candidates[0].code));
        EXPECT_EQ(c->block, nullptr) << k;
        EXPECT_EQ(c->line, nullptr) << k;
    }
    std::string want = "\xA0" "C12";
    std::sort(copied.begin(), copied.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(copied, want);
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

// The item and data exports carry the hint list, the document and the entry as addresses;
// they reach the bodies, and the page recognition and word search of card matching read the
// same page.
TEST_F(ItemReading, ExportsAndCardMatchingReachTheBodies) {
    ext_item_entry* item = label_item();
    const ocr_document_input input{&image_, {0}, 0};
    ASSERT_EQ(zuvo_ocr_recog_extract_item(&input, &options_, item), 0u);
    EXPECT_EQ(item->extract_info_count, 1);
    ASSERT_EQ(ext_makeresult(&input, &options_, &doc_, nullptr, 0, 0), 0u);
    ASSERT_EQ(read_text(), "\xA0" "C");
    const ocr_rect hint = box(0, 0, label_[0].right, 50);  // touches the hiragana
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
    EXPECT_EQ(all->extract_infos[0].num, 1);  // C only
    ASSERT_EQ(zuvo_ocr_recog_extract_data(&input, &options_, all), 0u);
    EXPECT_EQ(all->extract_infos[0].num, 2);
    ext_freecharinfo(nullptr, 0, all, 1);
    ext_freedata(all, 1);
    EXPECT_EQ(zuvo_ocr_extract_data(400, OCR_POINT(0, 0), OCR_POINT(399, 99), nullptr, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(zuvo_ocr_recog_extract_data(nullptr, &options_, nullptr), 0x20002u);
}

// The version-1 keyword pass of the logical structure over the extract-word drivers: the page
// is read into the document, the item is found among the new characters and what no item
// uses (D) is released again.
TEST_F(ItemReading, TheVersion1KeywordPassReadsExtractsAndPrunesThePage) {
    text("D", 200, 10);
    doc_ = EXT_ALLOC(ocr_document_structure, 1);
    ASSERT_NE(doc_, nullptr);
    doc_->reduction = 1;
    ext_keyword_set* sets = EXT_ALLOC(ext_keyword_set, 1);
    sets[0].items = label_item();
    sets[0].item_count = 1;
    ext_keyword_set* list[1] = {sets};
    int32_t counts[2] = {1, 0};
    ls_params_v1 params{};
    ls_state* state = nullptr;
    ASSERT_EQ(ls_make_params_init(&state), 0u);
    *state->char_height = kGlyphH;
    const ocr_document_input input{&image_, {0}, 0};
    EXPECT_EQ(ls_keyword_pass_v1(&input, &options_, doc_, &params, state, list, counts, 1, 0), 0u);
    ls_free_params_state(state);
    ASSERT_EQ(sets[0].items[0].extract_info_count, 1);
    const ext_extract_info& x = sets[0].items[0].extract_infos[0];
    ASSERT_EQ(x.num, 2);
    ASSERT_EQ(doc_->char_count, 2u) << "D is released";
    EXPECT_EQ(x.chars[0], doc_->chars[0]);
    EXPECT_EQ(x.chars[1], doc_->chars[1]);
    EXPECT_EQ(doc_->chars[0]->candidates[0].code, texttest::kHiragana);
    EXPECT_EQ(doc_->chars[1]->candidates[0].code, 'C');
    ext_freekeyword(sets, 1);
}

// ---- The keyword-extraction body.

// A caption and a date to its right, as layout-structure recognition gives them: one text
// block, a line each.
constexpr int kPitch = 28;
ocr_document_structure* invoice_page() {
    ocrtest::DocumentBuilder b(box(0, 0, 799, 399));
    const int block = b.add_block(0, 0, box(0, 0, 799, 399));
    const int caption = b.add_line(block, box(100, 100, 100 + 3 * kPitch - 5, 123));
    b.add_text(caption, "請求日", 100, 100, 24, 24, kPitch);
    const int date = b.add_line(block, box(220, 100, 220 + 8 * kPitch - 5, 123));
    b.add_text(date, "5年12月31日", 220, 100, 24, 24, kPitch);
    return b.release();
}

// Bytes of the text in code page 932.
std::string sjis(const std::string& utf8) {
    std::string out;
    for (uint16_t c : ocrtest::sjis_codes(utf8)) {
        if (c > 0xFF) out += char(c >> 8);
        out += char(c & 0xFF);
    }
    return out;
}

// The definition of the checks in both formats: the item 請求日, horizontal, and a date of
// one- or two-digit numbers.
const char kV1[] = "1\nS1\n1\n請求日\n1\n*年*月*日\n1\ntat0\n3\nnum1\nmin1\nmax2\n0\n";
const char kV2[] = "V2\n1\nS1\n1\n請求日\n1\ntat0\n1\n*年*月*日\n3\nnum1\nmin1\nmax2\n0\n";

// The body over the caller's result on a white page (the plain reading adds nothing), with
// the definition file in a fresh current folder.
class KeywordBodyReading : public PageReading, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        PageReading::SetUp();
        bind_binarization(false);
        ASSERT_NE(getcwd(old_, sizeof old_), nullptr);
        ASSERT_EQ(chdir(root_.path().c_str()), 0);
        page(800, 400, 1, 400);
        doc_ = invoice_page();  // the caller's result, as layout-structure recognition left it
        testsupport::write_file(root_.path() + "/" + EXTRACT_WORD_FILE_NAME, sjis(GetParam()));
    }
    void TearDown() override {
        PageReading::TearDown();
        EXPECT_EQ(chdir(old_), 0);
    }
    ocr_status extract_keyword() { return ext_ocr_extract_keyword(&holder_, &options_, &doc_); }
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
    static bool same(const ocr_rect& a, const ocr_rect& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }

    testsupport::TempRoot root_;
    char old_[4096]{};
};

TEST_P(KeywordBodyReading, CaptionAndDateBecomeBlocksOfTheCurrentArea) {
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

INSTANTIATE_TEST_SUITE_P(Formats, KeywordBodyReading, ::testing::Values(kV1, kV2),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param == kV1 ? "First" : "Second");
                         });

}  // namespace
