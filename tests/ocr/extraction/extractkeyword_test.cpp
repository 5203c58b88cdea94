// The keyword extraction driver over a painted colour page read by the fake recogniser's
// table, with keyword files written into a fresh current folder: memory exhaustion at every
// allocation (the counting allocator refuses each in turn), the argument checks and the
// reduction. Its readings of pages are tested over the engine in ocr_keyword_reading_tests.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bitmapinfoutil.h"
#include "color_alloc.h"
#include "dib_paint.h"
#include "dibutil.h"
#include "ext_document_services.h"
#include "document_builder.h"
#include "keyword.src/keywordocr.h"
#include "keyword.src/wordmatching.h"
#include "page_support.h"
#include "recognizedocument.h"
#include "recognizedocument_layout.h"
#include "test_root.h"

namespace {

using exttest::bind_binarization;
using exttest::sjis;

// The keyword of the checks: 合計, a number to its right (4/8 inch) or below (2/8 inch), a
// colon as separator.
const char kKeywordFile[] = "1\nTOTAL\nR4\nD2\nnum10\nper10\n0\n1\n合計\n0\n1\n：\n";

ocr_rect box(int l, int t, int r, int b) { return ocr_rect{uint16_t(l), uint16_t(t), uint16_t(r), uint16_t(b)}; }

class ExtractKeyword : public ::testing::Test {
protected:
    void SetUp() override {
        fakeocr::reset();
        enginedouble::answering = exttest::fake_recognition();
        bind_binarization(true);
        ASSERT_NE(getcwd(old_, sizeof old_), nullptr);
        ASSERT_EQ(chdir(root_.path().c_str()), 0);
        keywords(kKeywordFile);
        start_ = colortest::live_blocks();
    }
    void TearDown() override {
        release();
        EXPECT_EQ(colortest::live_blocks(), start_);
        enginedouble::answering = nullptr;
        bind_binarization(false);
        EXPECT_EQ(chdir(old_), 0);
    }
    void keywords(const std::string& utf8) { testsupport::write_file(root_.path() + "/mitsumori_keyword.txt", sjis(utf8)); }

    // One character painted black on the page and scripted in the text image: page pixels
    // times the zoom over the reduction (2 at 200 dpi, 1 at 301).
    void put(const std::string& utf8, ocr_rect r) {
        colortest::fill_rect(page_, r.left, r.top, r.right, r.bottom, colortest::kBlack);
        const int s = scale_;
        fakeocr::recogniser().table.push_back(
            {box(s * r.left, s * r.top, s * r.right, s * r.bottom), {ocrtest::sjis_code(utf8)}, {100}, 900});
    }
    // 合計 at (x, y), characters 24 px wide with a gap of 4.
    void label(int x, int y) {
        put("合", box(x, y, x + 23, y + 23));
        put("計", box(x + 28, y, x + 51, y + 23));
    }
    // 1,234 from x, then 円.
    void amount(int x, int y) {
        put("1", box(x, y, x + 13, y + 23));
        put(",", box(x + 16, y + 4, x + 21, y + 27));  // the reading keeps boxes over 30 px at 400 dpi
        put("2", box(x + 24, y, x + 37, y + 23));
        put("3", box(x + 40, y, x + 53, y + 23));
        put("4", box(x + 56, y, x + 69, y + 23));
        put("円", box(x + 74, y, x + 97, y + 23));
    }
    ocr_status run(int resolution = 200) {
        ocr_bitmap_image* p = &image_;
        image_.first_word = 28;
        image_.bitmap = reinterpret_cast<const BYTE*>(page_.header());
        image_.resolution = resolution;
        image_.end_x = uint16_t(page_.width() - 1);
        image_.end_y = uint16_t(page_.height() - 1);
        return ocr_extract_keyword(&p, &options_, &result_);
    }
    void release() {
        if (result_) recognizedocument_free_layout_structure(result_, nullptr);
        result_ = nullptr;
    }
    std::vector<int> kinds(uint32_t from = 0) const {
        std::vector<int> out;
        for (uint32_t i = from; i < result_->block_count; ++i) out.push_back(result_->blocks[i]->kind);
        return out;
    }
    std::vector<uint16_t> codes(uint32_t block) const {
        std::vector<uint16_t> out;
        const ocr_doc_block* b = result_->blocks[block];
        for (uint32_t e = 0; e < b->char_count; ++e) out.push_back(b->chars[e]->candidates[0].code);
        return out;
    }

    int scale_ = 2;
    testsupport::TempRoot root_;
    char old_[4096]{};
    long start_ = 0;
    testdib::dib page_ = colortest::small_page(400, 300, 24, colortest::kWhite);
    ocr_bitmap_image image_{};
    ocr_document_params options_{40, 0x10001u, 0, 0, 0, 0, 0, nullptr, 0, 7, nullptr};
    ocr_document_structure* result_ = nullptr;
};

TEST_F(ExtractKeyword, RefusedMemoryAnywhereGives10001AndLeaksNothing) {
    label(20, 20);
    amount(82, 20);
    long leak_at = -1;
    const long refused = colortest::memory_sweep(
        [] {},
        [&] {
            const ocr_status st = run();
            if (st) {
                EXPECT_EQ(st, 0x10001u);
            }
        },
        [&] { release(); }, &leak_at);
    EXPECT_GT(refused, 20) << leak_at;
}

TEST_F(ExtractKeyword, ArgumentsAreCheckedInOrder) {
    label(20, 20);
    struct row {
        const char* what;
        void (*change)(ocr_bitmap_image&, ocr_document_params&);
        ocr_status code;
    } const rows[] = {
        {"size 29", [](ocr_bitmap_image& i, ocr_document_params&) { i.first_word = 29; }, 0x2000eu},
        {"options 41", [](ocr_bitmap_image&, ocr_document_params& o) { o.size = 41; }, 0x2000eu},
        {"right past the width", [](ocr_bitmap_image& i, ocr_document_params&) { i.end_x = 401; }, 0x20009u},
        {"inverted", [](ocr_bitmap_image& i, ocr_document_params&) { i.start_y = 200, i.end_y = 100; }, 0x20009u},
        {"mode 3", [](ocr_bitmap_image&, ocr_document_params& o) { o.reading_mode = 3; }, 0x2000au},
        {"mode 6", [](ocr_bitmap_image&, ocr_document_params& o) { o.reading_mode = 6; }, 0x2000au},
        {"no selector", [](ocr_bitmap_image&, ocr_document_params& o) { o.categories = 1; }, 0x2000bu},
        {"no category", [](ocr_bitmap_image&, ocr_document_params& o) { o.categories = 0x10000u; }, 0x2000cu},
        {"reserved", [](ocr_bitmap_image&, ocr_document_params& o) { o.reserved_count = 1; }, 0x2000eu},
        {"steps", [](ocr_bitmap_image&, ocr_document_params& o) { o.steps = 8; }, 0x2000eu},
        {"resolution", [](ocr_bitmap_image& i, ocr_document_params&) { i.resolution = 0; }, 0x20008u},
    };
    for (const row& r : rows) {
        ocr_bitmap_image image{28, reinterpret_cast<const BYTE*>(page_.header()), 200, 0, 0, 399, 299, nullptr, 0};
        ocr_document_params options = options_;
        r.change(image, options);
        const ocr_bitmap_image* p = &image;
        EXPECT_EQ(ocr_extract_keyword(&p, &options, &result_), r.code) << r.what;
    }
    // The region may end at the width itself.
    ocr_bitmap_image image{28, reinterpret_cast<const BYTE*>(page_.header()), 200, 0, 0, 400, 299, nullptr, 0};
    const ocr_bitmap_image* p = &image;
    ocr_bitmap_image copy{};
    uint32_t words[16]{};
    EXPECT_EQ(ocr_extract_keyword_check_args(&p, &options_, &copy, words), 0);
    EXPECT_EQ(copy.first_word, 28u);
    EXPECT_EQ(words[0], 40u);
    image.end_x = 401;
    EXPECT_EQ(ocr_extract_keyword_check_args(&p, &options_, &copy, words), 9);
    ocr_rect outside = box(0, 0, 10, 300);
    image.end_x = 399, image.rects = &outside, image.rect_count = 1;
    EXPECT_EQ(ocr_extract_keyword_check_args(&p, &options_, &copy, words), 9);
    // Null records.
    EXPECT_EQ(ocr_extract_keyword(nullptr, &options_, &result_), 0x20002u);
    const ocr_bitmap_image* none = nullptr;
    EXPECT_EQ(ocr_extract_keyword(&none, &options_, &result_), 0x20002u);
    EXPECT_EQ(ocr_extract_keyword(&p, nullptr, &result_), 0x20002u);
    // Only 24-bit pages, and only with the binarization bound.
    testdib::dib grey = colortest::small_page(40, 30, 8, 0);
    ocr_bitmap_image g{28, reinterpret_cast<const BYTE*>(grey.header()), 200, 0, 0, 39, 29, nullptr, 0};
    const ocr_bitmap_image* gp = &g;
    EXPECT_EQ(ocr_extract_keyword(&gp, &options_, &result_), 0x20008u);
    bind_binarization(false);
    EXPECT_EQ(run(), 0x20010u);
    // The failed calls made the result and its area record, and nothing else.
    ASSERT_NE(result_, nullptr);
    EXPECT_EQ(result_->block_count, 0u);
    EXPECT_NE(result_->root, nullptr);
}

TEST_F(ExtractKeyword, ReductionFactorAndKeywordResolution) {
    struct row {
        int resolution, factor, keyword;
    } const rows[] = {{200, 1, 200}, {201, 2, 200}, {400, 2, 400}, {401, 3, 399}, {301, 2, 300}, {150, 1, 150}};
    for (const row& r : rows) {
        int32_t f = 0;
        EXPECT_EQ(ocr_extract_keyword_reduction(r.resolution, &f), r.keyword) << r.resolution;
        EXPECT_EQ(f, r.factor) << r.resolution;
    }
    ocr_rect rect = box(3, 5, 100, 98);
    ocr_extract_keyword_scale_rect(&rect, 3, 300, 100);
    EXPECT_EQ(rect.left, 1);
    EXPECT_EQ(rect.top, 1);
    EXPECT_EQ(rect.right, 34);
    EXPECT_EQ(rect.bottom, 33);  // clamped to the reduced height - 1
}

}  // namespace
