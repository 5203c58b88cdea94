// Pieces of the colour-determination tests: 1-bit masks drawn from rectangles, colour pages
// stored top row first, and the binarization engine bound from a folder of its own as the
// engine core binds it at start-up.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "O9ipocrcore.h"
#include "dib_paint.h"
#include "fake_memcore.h"

namespace colordet {

// A w x h mask (rows padded to 32 bits, 1 foreground) as an ocr_image_args.
struct mask {
    int width, height, stride;
    std::vector<BYTE> bits;
    ocr_image_args args{};
    mask(int w, int h) : width(w), height(h), stride((w + 31) / 32 * 4), bits(size_t(stride) * size_t(h)) {
        args.resolution_and_stride = OCR_IMAGE_WORD(200, stride);
        args.height = h;
        args.bits = bits.data();
    }
    void set(int x, int y) { bits[size_t(y) * size_t(stride) + size_t(x / 8)] |= BYTE(0x80 >> (x % 8)); }
    void fill(int x1, int y1, int x2, int y2) {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) set(x, y);
    }
    const ocr_image_args* get() const { return &args; }
};

// A 24-bit page of the colour, rows stored top first, at the resolution.
inline testdib::dib page(int w, int h, uint32_t colour, int dpi = 300) {
    testdib::dib d = colortest::small_page(w, h, 24, colour, true);
    d.header()->biXPelsPerMeter = LONG(dpi * 100 / 2.54 + 0.5);  // 11811 at 300 dpi
    return d;
}

// The binarization library copied into a fresh folder and bound into the engine globals;
// unbound again when it goes. Given the fake memory-control library, it is copied beside
// the engine, which then allocates every block through it: the test sees the engine's
// blocks and can refuse one of them.
class bound_bincore {
public:
    bound_bincore(const std::string& built_file, const std::string& folder, const std::string& memcore_file = {});
    ~bound_bincore();
    bool ok() const { return module_ != nullptr; }
    // The memory-control library was bound beside the engine.
    bool accounted() const { return count_ != nullptr; }
    // Allocations the engine made, and its blocks not released.
    int allocations() const;
    int live_blocks() const;
    // The engine's n-th allocation from now on fails, once (0: none).
    void fail_nth(int n) const;

private:
    void* module_ = nullptr;
    fake_memcore_count_fn count_ = nullptr;
    fake_memcore_call_fn call_ = nullptr;
    fake_memcore_fail_nth_fn fail_nth_ = nullptr;
};

}  // namespace colordet
