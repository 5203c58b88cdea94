// The extract-word drivers over a page, where the fake recogniser's table stands in for the
// reading: argument faults, text images that cannot be made, memory refused at every
// allocation (the counting allocator), also in the keyword-extraction body over a result as
// layout-structure recognition leaves it, and a missing definition file. Their readings of
// drawn pages are tested over the engine in ocr_keyword_reading_tests.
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
#include "page_support.h"
#include "profiler.h"
#include "recognizedocument.h"
#include "recognizedocument_layout.h"
#include "test_root.h"

namespace {

using exttest::bind_binarization;
using exttest::sjis;

ocr_rect box(int l, int t, int r, int b) { return ocr_rect{uint16_t(l), uint16_t(t), uint16_t(r), uint16_t(b)}; }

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

// Colour and grey pages need the binarization; other depths and bad regions are argument
// faults.
TEST_F(PageDrivers, PagesThatCannotBeReadAreArgumentFaults) {
    page(360, 240, 8, 200);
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

// ---- The text image of data-area verification.

// Without the binarization, or without anything black, there is no text image.
TEST_F(PageDrivers, TextImageThatCannotBeMadeLeavesNothing) {
    page(400, 300, 24, 300);
    ocr_image_args* text = nullptr;
    ocr_text_image_param* param = nullptr;
    int32_t factor = 0;
    bind_binarization(false);
    EXPECT_EQ(ext_makebinimage(&holder_, &options_, &text, &param, &factor), 0x20010u);
    EXPECT_EQ(text, nullptr);  // nothing half made is left
    EXPECT_EQ(param, nullptr);
    // A page without any black component has no text-pattern image.
    page(64, 40, 1, 300);
    EXPECT_EQ(ext_makebinimage(&holder_, &options_, &text, &param, &factor), 0x60008u);
    EXPECT_EQ(text, nullptr);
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
