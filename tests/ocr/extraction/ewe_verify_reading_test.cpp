// Area verification of evaluation occurrences over text images of the generated glyphs read
// by the engine's own recognition with the generated dictionary set: a data occurrence over
// part of a datum moves onto the whole datum, whatever the text image's magnification and the
// page's reduction, and on text images made from grey and colour pages at every resolution;
// an occurrence over the whole datum stays, and so does one over a blank text image.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "binarization_entries.h"
#include "dib_paint.h"
#include "document_builder.h"
#include "engineparam.h"
#include "ext_document_services.h"
#include "extractword.src/ext_drivers.h"
#include "extractword.src/extractword.h"
#include "extractwordevaluate.src/ewe_extract.h"
#include "extractwordevaluate.src/ewe_verify.h"
#include "globaldata.h"
#include "memcorewrapper.h"
#include "recognizedocument.h"
#include "text_pages.h"

namespace {

// Kanji, hiragana and both width forms of digits, capitals and symbols, with the basic part.
constexpr uint32_t kCategories = 0x1 | 0x20 | 0x2 | 0x80 | 0x4 | 0x100 | 0x40 | 0x1000 | OCR_OPTION_BASIC_DICTIONARY;

ocr_rect box(int l, int t, int r, int b) { return ocr_rect{uint16_t(l), uint16_t(t), uint16_t(r), uint16_t(b)}; }
std::string str(const ocr_rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

using readingtest::bind_binarization;

// The glyphs of the text drawn from (x, y) on a page of the size; their black boxes.
std::vector<ocr_rect> glyph_boxes(const char* text, int x, int y, int width, int height) {
    std::vector<ocr_rect> boxes;
    for (int i = 0; text[i]; ++i) {
        texttest::page one(width, height);
        const int next = one.glyph(texttest::code_of(text[i]), x, y);
        int l = width, t = height, r = -1, b = -1;
        for (int j = 0; j < height; ++j)
            for (int k = 0; k < width; ++k)
                if (one.black(k, j)) l = std::min(l, k), t = std::min(t, j), r = std::max(r, k), b = std::max(b, j);
        boxes.push_back(box(l, t, r, b));
        x = next + 4;
    }
    return boxes;
}

// The data label "*-*" of digits and one occurrence over the first characters of the
// document (two unless asked), as the evaluation's extraction leaves it.
struct Occurrence {
    std::string pattern = "*-*";
    std::vector<BYTE> kinds{1};
    ext_data_label label{};
    ext_data_entry entry{};
    ext_extract_info* e = nullptr;
    Occurrence(ocr_document_structure* doc, ocr_rect area, int covered = 2) {
        label.text = &pattern[0];
        label.categories = kinds.data();
        label.category_count = 1;
        label.min_length = 1;
        label.max_length = -1;
        entry.labels = &label;
        entry.label_count = 1;
        e = entry.extract_infos = EXT_ALLOC(ext_extract_info, 1);
        entry.extract_info_count = 1;
        e->chars = EXT_ALLOC(ocr_doc_char*, covered);
        e->char_values = EXT_ALLOC(int32_t, covered);
        e->marks_b = EXT_ALLOC(int32_t, covered);
        e->marks_a = EXT_ALLOC(int32_t, 3);
        e->marks_a[0] = e->marks_a[2] = 2;
        e->marks_a[1] = 1;
        e->mark_a_count = 3;
        e->num = e->mark_b_count = covered;
        for (int i = 0; i < covered; ++i) e->chars[i] = doc->chars[i];
        e->area = e->e_area = area;
    }
    ~Occurrence() {
        ext_freecharinfo(nullptr, 0, &entry, 1);
        ocr_mem_free(e->marks_a, OCR_MEM_HERE);
        ocr_mem_free(e->marks_b, OCR_MEM_HERE);
        ocr_mem_free(entry.extract_infos, OCR_MEM_HERE);
    }
    std::string read() const {
        std::string s;
        for (int i = 0; i < e->num; ++i) s += char(texttest::narrow(e->chars[i]->candidates[0].code));
        return s;
    }
};

class EvaluationReading : public ::testing::Test {
protected:
    void SetUp() override {
        reset_engine_params();
        ASSERT_EQ(texttest::install_dictionaries(), 0);
    }
    void TearDown() override {
        bind_binarization(false);
        texttest::remove_dictionaries();
        reset_engine_params();
    }
    ocr_status verify(ocr_document_structure* doc, const ocr_rect& page, Occurrence& o) {
        ocr_doc_char** copies = nullptr;
        int32_t copy_count = 0;
        EXPECT_EQ(ewe_setcharssubpixel_v1(doc, &copies, &copy_count), 0u);
        const ocr_status st = ewe_verifydataarea(options_, doc, copies, copy_count, &page, nullptr, 0, &o.entry);
        ocr_mem_free(copies, OCR_MEM_HERE);
        return st;
    }
    uint32_t options_[4] = {40, kCategories, 0, 0};
};

// The page's characters "12-34" from (20, 20); the text image is the page times the
// magnification over the reduction, the glyphs drawn at that scale.
TEST_F(EvaluationReading, AnOccurrenceMovesOntoTheWholeDatum) {
    const struct {
        int32_t magnification, reduction;
    } scales[] = {{1, 1}, {2, 1}, {3, 1}, {2, 2}};
    const ocr_rect page = box(0, 0, 299, 99);
    const std::vector<ocr_rect> g = glyph_boxes("12-34", 20, 20, 300, 100);
    for (const auto& sc : scales) {
        SCOPED_TRACE(testing::Message() << sc.magnification << "/" << sc.reduction);
        const int k = sc.magnification / sc.reduction;
        ocrtest::DocumentBuilder b(page);
        for (size_t i = 0; i < g.size(); ++i) b.add_char(-1, ocrtest::CharEntry{std::string(1, "12-34"[i]), g[i], 100});
        texttest::page drawn(300, 100), text_image(300 * k, 100 * k);
        drawn.text({"12-34"}, 20, 20);
        for (int y = 0; y < drawn.height; ++y)
            for (int x = 0; x < drawn.width; ++x)
                if (drawn.black(x, y)) text_image.fill(x * k, y * k, x * k + k - 1, y * k + k - 1);
        ocr_image_args image = text_image.whole();
        ocr_text_image_param params{};
        params.magnification = sc.magnification;
        b.get()->reduction = sc.reduction;
        b.get()->subpixel_image = &image;
        b.get()->text_params = &params;
        Occurrence o(b.get(), box(g[0].left, g[0].top, g[1].right, g[1].bottom));
        ocr_doc_char* const* old = o.e->chars;
        ASSERT_EQ(verify(b.get(), page, o), 0u);
        const ext_extract_info& e = *o.e;
        EXPECT_EQ(str(e.area), str(box(g[0].left, g[0].top, g[4].right, std::max(g[0].bottom, g[4].bottom))));
        EXPECT_EQ(str(e.e_area), str(e.area));
        ASSERT_EQ(e.num, 5);
        EXPECT_NE(e.chars, old);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(str(e.chars[i]->rect), str(b.chr(i)->rect)) << "copies in page coordinates";
            EXPECT_NE(e.chars[i], b.chr(i));
            EXPECT_EQ(e.char_values[i], 0);
        }
        EXPECT_EQ(o.read(), "12-34");
        EXPECT_EQ(std::vector<int32_t>(e.marks_b, e.marks_b + 5), (std::vector<int32_t>{2, 2, 1, 2, 2}));
        EXPECT_EQ(std::vector<int32_t>(e.marks_a, e.marks_a + 3), (std::vector<int32_t>{2, 1, 2}));
        EXPECT_EQ(e.w_num, 4);
        EXPECT_FLOAT_EQ(e.rate, 1.0f);
        EXPECT_FLOAT_EQ(e.density, 1.0f);
        b.get()->subpixel_image = nullptr;
        b.get()->text_params = nullptr;
    }
    // An occurrence over the whole datum is the answer itself: nothing changes.
    {
        ocrtest::DocumentBuilder b(page);
        for (size_t i = 0; i < g.size(); ++i) b.add_char(-1, ocrtest::CharEntry{std::string(1, "12-34"[i]), g[i], 100});
        texttest::page drawn(300, 100);
        drawn.text({"12-34"}, 20, 20);
        ocr_image_args image = drawn.whole();
        ocr_text_image_param params{};
        params.magnification = 1;
        b.get()->reduction = 1;
        b.get()->subpixel_image = &image;
        b.get()->text_params = &params;
        {
            Occurrence o(b.get(), box(g[0].left, g[0].top, g[4].right, std::max(g[0].bottom, g[4].bottom)), 5);
            ocr_doc_char* const* old = o.e->chars;
            ASSERT_EQ(verify(b.get(), page, o), 0u);
            EXPECT_EQ(o.e->chars, old);
            EXPECT_EQ(o.e->num, 5);
        }
        b.get()->subpixel_image = nullptr;
        b.get()->text_params = nullptr;
    }
    // Over a blank text image nothing is read: the occurrence stays as it was.
    ocrtest::DocumentBuilder b(page);
    for (size_t i = 0; i < g.size(); ++i) b.add_char(-1, ocrtest::CharEntry{std::string(1, "12-34"[i]), g[i], 100});
    texttest::page blank(300, 100);
    ocr_image_args image = blank.whole();
    ocr_text_image_param params{};
    params.magnification = 1;
    b.get()->reduction = 1;
    b.get()->subpixel_image = &image;
    b.get()->text_params = &params;
    {
        Occurrence o(b.get(), box(g[0].left, g[0].top, g[1].right, g[1].bottom));
        ASSERT_EQ(verify(b.get(), page, o), 0u);
        EXPECT_EQ(o.e->num, 2);
        EXPECT_EQ(str(o.e->area), str(box(g[0].left, g[0].top, g[1].right, g[1].bottom)));
    }
    b.get()->subpixel_image = nullptr;
    b.get()->text_params = nullptr;
}

// A document whose text image was made from a grey or colour page of 200, 300 or 400 dpi
// (its pixels doubled at the two higher ones), its characters in the page's own pixels: the
// occurrence over "12" moves onto the whole datum at every resolution, and its characters
// stay in page pixels.
TEST_F(EvaluationReading, SameOccurrencesOnGreyAndColourPagesAtEveryResolution) {
    bind_binarization(true);
    const ocr_document_params opts{40, kCategories, 0, 0, 0, 0, 0, nullptr, 0, 7, nullptr};
    for (const int dpi : {200, 300, 400})
        for (const int bits : {8, 24}) {
            SCOPED_TRACE(testing::Message() << dpi << " dpi, " << bits << " bits");
            const int k = dpi > 200 ? 2 : 1;
            testdib::dib picture = colortest::small_page(300 * k, 100 * k, bits, bits == 8 ? 255 : colortest::kWhite);
            texttest::page drawn(300, 100);
            drawn.text({"12-34"}, 20, 20);
            for (int y = 0; y < drawn.height; ++y)
                for (int x = 0; x < drawn.width; ++x)
                    if (drawn.black(x, y)) colortest::fill_rect(picture, x * k, y * k, x * k + k - 1, y * k + k - 1, 0);
            std::vector<ocr_rect> g = glyph_boxes("12-34", 20, 20, 300, 100);
            for (ocr_rect& r : g) r = box(r.left * k, r.top * k, r.right * k + k - 1, r.bottom * k + k - 1);
            const ocr_rect page = box(0, 0, picture.width() - 1, picture.height() - 1);
            ocrtest::DocumentBuilder b(page);
            for (size_t i = 0; i < g.size(); ++i) b.add_char(-1, ocrtest::CharEntry{std::string(1, "12-34"[i]), g[i], 100});
            const ocr_bitmap_image image{28, reinterpret_cast<const BYTE*>(picture.header()), dpi, 0, 0,
                                         page.right, page.bottom, nullptr, 0};
            const ocr_bitmap_image* holder = &image;
            ocr_image_args* text_image = nullptr;
            ocr_text_image_param* params = nullptr;
            int32_t reduction = 0;
            ASSERT_EQ(ext_makebinimage(&holder, &opts, &text_image, &params, &reduction), 0u);
            EXPECT_EQ(reduction, dpi <= 200 ? 1 : 2);
            b.get()->subpixel_image = text_image;
            b.get()->text_params = params;
            b.get()->reduction = reduction;
            {
                Occurrence o(b.get(), box(g[0].left, g[0].top, g[1].right, g[1].bottom));
                ASSERT_EQ(verify(b.get(), page, o), 0u);
                const int slack = 2 * k + 1;
                EXPECT_NEAR(o.e->area.left, g[0].left, slack);
                EXPECT_NEAR(o.e->area.top, g[0].top, slack);
                EXPECT_NEAR(o.e->area.right, g[4].right, slack);
                EXPECT_NEAR(o.e->area.bottom, std::max(g[0].bottom, g[4].bottom), slack);
                ASSERT_EQ(o.e->num, 5);
                for (int i = 0; i < 5; ++i) {
                    EXPECT_NEAR(o.e->chars[i]->rect.left, g[size_t(i)].left, slack);
                    EXPECT_NEAR(o.e->chars[i]->rect.right, g[size_t(i)].right, slack);
                }
                EXPECT_EQ(o.read(), "12-34");
            }
            b.get()->subpixel_image = nullptr;
            b.get()->text_params = nullptr;
            recognizedocument_free_image_pair(text_image, nullptr);
            ocr_mem_free(text_image, OCR_MEM_HERE);
            ocr_mem_free(params, OCR_MEM_HERE);
        }
}

}  // namespace
