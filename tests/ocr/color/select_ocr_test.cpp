#include <gtest/gtest.h>

#include <vector>

#include "color_alloc.h"
#include "engine_double.h"
#include "graytotextimg_select.h"
#include "memcorewrapper.h"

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
};
ocr_cc_rect box(int x1, int y1, int x2, int y2) {
    return ocr_cc_rect{1, uint16_t(x1), uint16_t(y1), uint16_t(x2), uint16_t(y2), 0, 0};
}

// The selections with every allocation refused in turn leak nothing. The readings go to the
// engine double of this program, answering one character for every box; the selections on
// the engine's own readings are tested with the text recognition.
TEST(RecognitionSelection, MemoryFailuresLeakNothing) {
    enginedouble::reset();
    enginedouble::next.chars = {enginedouble::result_char(0x82A0, {0, 0, 9, 9})};
    page p(80, 70);
    p.dark(7, 7, 26, 26);
    p.dark(37, 42, 60, 51);
    ocr_cc_rect boxes[] = {box(2, 2, 61, 61), box(32, 37, 52, 56), box(70, 10, 60, 20)};  // last inverted
    ocr_cc_rect* kept = nullptr;
    uint16_t n = 0;
    uint8_t* bits = nullptr;
    const long grey_runs = colortest::memory_sweep(
        [] {},
        [&] {
            graytotextimg_select_by_ocr(p.grey.data(), p.bits.data(), p.w, p.h, boxes, 3, kM, kBlend, kScale, kK,
                                        &kept, &n);
        },
        [&] { ocr_mem_free(kept, OCR_MEM_HERE), kept = nullptr; });
    EXPECT_GT(grey_runs, 3);
    const long colour_runs = colortest::memory_sweep(
        [] {},
        [&] {
            graytotextimg_select_by_nesting(p.grey.data(), p.flat.data(), p.flat.data(), p.bits.data(), p.w, p.h,
                                            boxes, 3, kM, kBlend, kScale, kK, &bits, &kept, &n);
        },
        [&] {
            ocr_mem_free(kept, OCR_MEM_HERE), ocr_mem_free(bits, OCR_MEM_HERE);
            kept = nullptr, bits = nullptr;
        });
    EXPECT_GT(colour_runs, 3);
    EXPECT_EQ(colortest::live_blocks(), 0);
    enginedouble::reset();
}

}  // namespace
