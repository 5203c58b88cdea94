// The grey levels the road binarizes from: every colour gets the engine's level, and a page
// binarized from them under a bottom-up header with its rows stored top first gets, byte for
// byte, the bits of its colour bitmap.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "O9ipbincore.h"
#include "grey_rows.h"
#include "win32/module.h"

namespace {

TEST(GreyRows, EveryColourGetsTheEnginesLevel) {
    // One row per red level, of every green and blue level; odd widths leave a tail.
    std::vector<uint8_t> rgb(3 * 65536), out(65536);
    for (int width : {65536, 65531}) {
        for (int red = 0; red < 256; ++red) {
            for (int i = 0; i < 65536; ++i) {
                rgb[3 * i] = uint8_t(red), rgb[3 * i + 1] = uint8_t(i >> 8), rgb[3 * i + 2] = uint8_t(i);
            }
            pageroad::GreyRow(rgb.data(), out.data(), width);
            for (int i = 0; i < width; ++i) {
                const int expected = (306 * red + 601 * (i >> 8) + 117 * (i & 255) + 512) >> 10;
                ASSERT_EQ(out[i], expected) << "red " << red << " green " << (i >> 8) << " blue " << (i & 255);
            }
        }
    }
}

// A bitmap of w x h pixels: 24-bit top-down (blue, green, red), or 8-bit from GreyRow with a
// positive height and the rows in the same order.
std::vector<uint8_t> Bitmap(const std::vector<uint8_t>& rgb, int w, int h, bool grey, size_t* head) {
    const size_t row = grey ? size_t(w + 3) / 4 * 4 : (size_t(w) * 3 + 3) / 4 * 4;
    *head = 40 + (grey ? 1024 : 0);
    std::vector<uint8_t> dib(*head + row * size_t(h), 0);
    BITMAPINFOHEADER hd{};
    hd.biSize = 40;
    hd.biWidth = w;
    hd.biHeight = grey ? h : -h;
    hd.biPlanes = 1;
    hd.biBitCount = grey ? 8 : 24;
    std::memcpy(dib.data(), &hd, sizeof hd);
    for (int i = 0; grey && i < 256; ++i) std::memset(&dib[40 + 4 * size_t(i)], i, 3);
    for (int y = 0; y < h; ++y) {
        const uint8_t* in = &rgb[3 * size_t(w) * size_t(y)];
        uint8_t* out = &dib[*head + row * size_t(y)];
        if (grey) {
            pageroad::GreyRow(in, out, w);
        } else {
            for (int x = 0; x < w; ++x) out[3 * x] = in[3 * x + 2], out[3 * x + 1] = in[3 * x + 1], out[3 * x + 2] = in[3 * x];
        }
    }
    return dib;
}

TEST(GreyRows, BinarizingTheGreyBitmapGivesTheColourBitmapsBits) {
    HMODULE bincore = LoadLibraryA(BINCORE_LIBRARY_NAME);
    ASSERT_NE(bincore, nullptr);
    auto binarize =
        plat::proc_cast<Niblack_DeltaG_NoizeRemove_fastFn>(GetProcAddress(bincore, "Niblack_DeltaG_NoizeRemove_fast"));
    auto release = plat::proc_cast<FreeBinImgFn>(GetProcAddress(bincore, "FreeBinImg"));
    ASSERT_TRUE(binarize && release);
    // Tinted paper with noise, coloured strokes and blots, darker towards the bottom, so that
    // a page turned upside down would binarize differently. A width off the row padding.
    const int w = 613, h = 401;
    std::vector<uint8_t> rgb(3 * size_t(w) * h);
    std::mt19937 rng(7);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgb[3 * (size_t(y) * w + x)];
            const int base = 235 - y / 8 + int(rng() % 11);
            const bool stroke = (x % 37 < 3 && y % 50 < 30) || (y % 29 < 2 && x > 40 && x < w - 40);
            const bool blot = (x - 300) * (x - 300) + (y - 200) * (y - 200) < 900;
            p[0] = uint8_t(stroke ? 40 + rng() % 30 : blot ? 200 : base);
            p[1] = uint8_t(stroke ? 30 + rng() % 30 : blot ? 120 : base - 5);
            p[2] = uint8_t(stroke ? 90 + rng() % 30 : blot ? 60 : base - 12);
        }
    }
    for (int window : {7, 15, 31}) {
        SCOPED_TRACE(window);
        std::vector<uint8_t> bits[2];
        for (int grey = 0; grey < 2; ++grey) {
            size_t head = 0;
            const std::vector<uint8_t> dib = Bitmap(rgb, w, h, grey != 0, &head);
            char* out = nullptr;
            int pitch = 0;
            ASSERT_EQ(binarize(reinterpret_cast<const BITMAPINFOHEADER*>(dib.data()), dib.data() + head, window, -0.7f,
                               64.0f, 24.0f, 6, &out, &pitch, 0, 0, w - 1, h - 1),
                      BINCORE_OK);
            ASSERT_NE(out, nullptr);
            bits[grey].assign(out, out + size_t(pitch) * h);
            release(out);
        }
        size_t black = 0;
        for (uint8_t b : bits[0]) black += size_t(__builtin_popcount(b));
        EXPECT_GT(black, 1000u);
        EXPECT_EQ(bits[0], bits[1]);
    }
    FreeLibrary(bincore);
}

}  // namespace
