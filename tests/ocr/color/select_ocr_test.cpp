// The recognition selections of the grey text image under refused memory, on a grey page of
// the generated glyphs read back by the engine's own text recognition.
#include <gtest/gtest.h>

#include <vector>

#include "color_alloc.h"
#include "globaldata.h"
#include "graytotextimg_select.h"
#include "memcorewrapper.h"
#include "text_pages.h"

namespace {
constexpr int kM = 2;
constexpr double kBlend = 0.15, kScale = 1.0, kK = -0.1;

struct page {
    int w, h;
    std::vector<uint8_t> grey, flat, bits;
    size_t row;
    page(int w_, int h_) : w(w_), h(h_), grey(size_t(w_) * h_, 220), flat(size_t(w_) * h_, 128), row((w_ + 7) / 8) {
        bits.assign(row * h_, 0);
    }
    void dark(int x1, int y1, int x2, int y2) {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) {
                grey[size_t(y) * w + x] = 30;
                bits[y * row + x / 8] |= uint8_t(0x80 >> (x % 8));
            }
    }
    void frame(int x1, int y1, int x2, int y2) {
        dark(x1, y1, x2, y1 + 1), dark(x1, y2 - 1, x2, y2), dark(x1, y1, x1 + 1, y2), dark(x2 - 1, y1, x2, y2);
    }
    // The generated glyph of code at half its size, read at the dictionaries' size after the
    // selection's magnification by 2.
    void glyph(uint16_t code, int x, int y) {
        texttest::plot_glyph(code, x, y, 2, [&](int px, int py) { dark(px, py, px, py); });
    }
};
ocr_cc_rect box(int x1, int y1, int x2, int y2) {
    return ocr_cc_rect{1, uint16_t(x1), uint16_t(y1), uint16_t(x2), uint16_t(y2), 0, 0};
}

class RecognitionSelection : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(texttest::install_dictionaries(), 0); }
    void TearDown() override {
        texttest::remove_dictionaries();
        globaldata_end_thread();
    }
};

// The selections with every allocation refused in turn (the readings' own among them) leak
// nothing; the run that is refused nothing drops the frame round the glyphs.
TEST_F(RecognitionSelection, MemoryFailuresLeakNothing) {
    page p(110, 70);
    p.frame(2, 2, 91, 61);
    p.glyph(texttest::kHiragana, 20, 20);
    p.glyph(texttest::kHiragana, 50, 20);
    const ocr_cc_rect frame = box(2, 2, 91, 61);
    const ocr_cc_rect kept_glyphs[2] = {box(17, 17, 36, 40), box(47, 17, 66, 40)};
    ocr_cc_rect boxes[4] = {frame, kept_glyphs[0], kept_glyphs[1], box(100, 10, 95, 20)};  // last inverted
    const long start = colortest::live_blocks();
    ocr_cc_rect* kept = nullptr;
    uint16_t n = 0;
    uint8_t* bits = nullptr;
    int rc = 0;
    const auto release = [&] {
        ocr_mem_free(kept, OCR_MEM_HERE), ocr_mem_free(bits, OCR_MEM_HERE);
        kept = nullptr, bits = nullptr;
        globaldata_end_thread();  // the reading's work record of this thread
    };
    const long grey_runs = colortest::memory_sweep(
        [&] { std::copy(std::begin(kept_glyphs), std::end(kept_glyphs), boxes + 1), boxes[0] = frame; },
        [&] {
            rc = graytotextimg_select_by_ocr(p.grey.data(), p.bits.data(), p.w, p.h, boxes, 4, kM, kBlend, kScale, kK,
                                             &kept, &n);
            EXPECT_TRUE(rc == 0 || rc == 1 || rc == 0x10001) << std::hex << rc;
        },
        release);
    EXPECT_GT(grey_runs, 3);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(graytotextimg_select_by_ocr(p.grey.data(), p.bits.data(), p.w, p.h, boxes, 4, kM, kBlend, kScale, kK,
                                          &kept, &n),
              0);
    EXPECT_EQ(boxes[0].work, GRAYTOTEXTIMG_STATE_DROPPED);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(kept[0].x1, 17);
    release();
    const long colour_runs = colortest::memory_sweep(
        [] {},
        [&] {
            rc = graytotextimg_select_by_nesting(p.grey.data(), p.flat.data(), p.flat.data(), p.bits.data(), p.w, p.h,
                                                 boxes, 4, kM, kBlend, kScale, kK, &bits, &kept, &n);
        },
        release);
    EXPECT_GT(colour_runs, 3);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(colortest::live_blocks(), start);
}

}  // namespace
