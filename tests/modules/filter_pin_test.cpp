// The clean-up filters' results on a set of generated pages, pinned by their hashes: the
// kernels were rewritten for speed, and every byte a caller receives must stay as it was.
// A changed hash means a changed result, not a test to update.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "MarkerWipe.h"
#include "SealClean.h"
#include "ShadeClean.h"
#include "filter_pages.h"
#include "win32/memory.h"

namespace {

using namespace filterpages;

// Each byte is xored in and then multiplied modulo 2^64, so the result depends on byte order as
// well as content. The pinned values rest on the seed and multiplier given here; altering either
// changes them all.
uint64_t fnv(const unsigned char* p, size_t n, uint64_t h = 1469598103934665603ull) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Fixed at 16 digits, so that a failed comparison prints a value in the same form as the case
// tables. The text takes 19 bytes with its terminator.
std::string hex(uint64_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "0x%016llx", static_cast<unsigned long long>(v));
    return b;
}

// The hash of a filter's result image, which then goes back to its heap.
std::string taken_hash(ImageRecord& dst, void (*release)(void*)) {
    // The hash has to be taken before the release. It covers imageSize bytes, so any row padding
    // in the result is pinned as well.
    const uint64_t h = fnv(dst.data, size_t(dst.imageSize));
    release(dst.data);
    dst.data = nullptr;
    return hex(h);
}

// Colour noise of +-amp around each pixel, the page's own light and dark kept apart.
void noise(ColourPage& page, std::mt19937& gen, int amp) {
    for (int y = 0; y < page.rec.height; ++y)
        for (int x = 0; x < page.rec.width; ++x) {
            unsigned char* p = page.at(x, y);
            for (int k = 0; k < 3; ++k) {
                // The remainder lies in 0 to 2 * amp, so amp 5 shifts a channel by -5 to +5. Each
                // channel takes one draw in row order, which makes the loop order part of the
                // generated page.
                const int v = p[k] + int(gen() % unsigned(2 * amp + 1)) - amp;
                // Without the clamp, white paper plus a positive shift would wrap round to near
                // black.
                p[k] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
}

// Text-like strokes: short bars in rows over a box.
void strokes(ColourPage& page, Box area, std::mt19937& gen, std::vector<Box>* out) {
    // Strokes reach at most 16 pixels right and 29 down from their start, so the loop limits of 20
    // and 30 keep them inside the box. A box too small for one stroke gets none.
    for (int y = area.top; y + 30 < area.bottom; y += 45)
        for (int x = area.left; x + 20 < area.right; x += 28 + int(gen() % 9)) {
            // Braces evaluate their initialisers left to right, so the width is drawn before the
            // height; the step to the next stroke is drawn after both.
            const Box s{x, y, x + 3 + int(gen() % 14), y + 8 + int(gen() % 22)};
            page.fill(s.left, s.top, s.right, s.bottom, {0, 0, 0});
            if (out) out->push_back(s);
        }
}

// The name selects the drawing in hatch_page, and an unknown name would leave the page white. The
// expected hash covers the 1-bit page, padding included.
struct HatchCase {
    const char* name;
    int width, height, bitLine;  // bitLine 0: (width + 7) / 8
    uint64_t expected;
};

// The pages: lattices of either pitch (alone, together, under strokes and noise), a frame of
// dots for the general method, speckle only, and odd widths with padded 1-bit rows.
BitPage hatch_page(const HatchCase& c, ColourPage& colour) {
    // Seeding from the size gives a case the same page on every run. Adding, dropping or
    // reordering a draw changes everything drawn after it, and with it the pinned hash.
    std::mt19937 gen(unsigned(c.width * 7919 + c.height));
    const std::string name = c.name;
    const int w = c.width, h = c.height;
    std::vector<Box> s;
    if (name == "pitch4" || name == "pitch8" || name == "odd4") {
        const int pitch = name == "pitch8" ? 8 : 4;
        // The strokes come first so that their boxes are known when the lattice is laid; dots with
        // centres within 5 pixels of a box are left out.
        strokes(colour, {w / 5, h / 4, w * 4 / 5, h * 3 / 4}, gen, &s);
        lattice(colour, {20, 30, w - 40, h - 25}, pitch, {60, 60, 60}, s, 5, nullptr);
        for (const Box& b : s) colour.fill(b.left, b.top, b.right, b.bottom, {0, 0, 0});
    } else if (name == "both") {
        strokes(colour, {30, 30, w - 30, h - 30}, gen, &s);
        lattice(colour, {16, 16, w / 2 - 8, h - 40}, 4, {70, 70, 80}, s, 4, nullptr);
        // This half gets no list of strokes, so its bars run across them; the loop below paints
        // the strokes black again on top.
        lattice(colour, {w / 2 + 8, 40, w - 20, h - 16}, 8, {60, 60, 60}, {}, 0, nullptr);
        for (const Box& b : s) colour.fill(b.left, b.top, b.right, b.bottom, {0, 0, 0});
        noise(colour, gen, 5);
    } else if (name == "noisy4") {
        lattice(colour, {10, 10, w - 10, h - 10}, 4, {90, 90, 90}, {}, 0, nullptr);
        strokes(colour, {40, 40, w - 40, h - 40}, gen, nullptr);
        // With amplitude 40 the white paper stays at 215 or above, while dots of 90 spread over 50
        // to 130. A dot can therefore, though rarely, end up above the 128 limit and vanish from
        // the 1-bit page.
        noise(colour, gen, 40);
    } else if (name == "frame") {
        // A 21 mm frame with grey and coloured dots inside and around it.
        colour.frame(50, 40, 300, 110, 3, {100, 100, 100});
        for (int k = 0; k < 12; ++k)
            for (int i = 0; i < 40; ++i) {
                const int x = 20 + 9 * i, y = 20 + 9 * k + int(gen() % 3);
                // About one dot in five is red. Its darkest channel is 20, so it is black in the
                // 1-bit page like the grey ones and differs only in the colour page.
                const Colour col = gen() % 5 ? Colour{40, 40, 40} : Colour{230, 20, 20};
                colour.fill(x, y, x + int(gen() % 3), y + int(gen() % 3), col);
            }
        strokes(colour, {20, 150, w - 20, h - 20}, gen, nullptr);
    } else if (name == "small4" || name == "small8") {
        // Pages about as small as the pattern's margins: the lattice over the whole page.
        lattice(colour, {2, 0, w - 1, h - 1}, name == "small8" ? 8 : 4, {60, 60, 60}, {}, 0, nullptr);
        noise(colour, gen, 6);
    } else if (name == "speckle") {
        for (int k = 0; k < w * h / 60; ++k) {
            // The start is at most w - 4 and h - 4, so a speck of up to 3 x 3 pixels stays on the
            // page, whose setters check no bounds.
            const int x = int(gen() % unsigned(w - 3)), y = int(gen() % unsigned(h - 3));
            // Values run from 0 to 139 and render goes by the darkest channel, so specks of 128
            // and above show in the colour page but not in the 1-bit one.
            const unsigned char v = static_cast<unsigned char>(gen() % 140);
            colour.fill(x, y, x + int(gen() % 3), y + int(gen() % 3), {v, v, static_cast<unsigned char>(v + 20)});
        }
    }
    // Rendering comes after all drawing and noise, so the two pages handed to the filter agree.
    BitPage plain = render(colour);
    if (!c.bitLine) return plain;
    BitPage padded(w, h, 300, c.bitLine);
    for (int y = 0; y < h; ++y) {
        std::memcpy(&padded.px[size_t(y) * c.bitLine], &plain.px[size_t(y) * plain.rec.bytesPerLine],
                    size_t(plain.rec.bytesPerLine));
        // Padding gets a fixed non-zero pattern: 613 pixels need 77 bytes, so rows of 84 carry 7
        // such bytes. They are hashed too, so a filter that changes its treatment of the padding
        // changes the result.
        for (int b = plain.rec.bytesPerLine; b < c.bitLine; ++b) padded.px[size_t(y) * c.bitLine + b] = 0xA5;
    }
    return padded;
}

class HatchingPin : public ::testing::TestWithParam<HatchCase> {};

TEST_P(HatchingPin, ResultKeepsItsHash) {
    const HatchCase& c = GetParam();
    ColourPage colour(c.width, c.height);
    BitPage bits = hatch_page(c, colour);
    // The filter works in place: bits is both its input and the image that is hashed.
    ASSERT_EQ(ShadeCleanRun(&colour.rec, &bits.rec, ShadeCleanContext{}), 0);
    EXPECT_EQ(hex(fnv(bits.px.data(), bits.px.size())), hex(c.expected)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, HatchingPin,
    ::testing::Values(HatchCase{"pitch4", 640, 480, 0, 0x886b805bc81f91dcull},
                      HatchCase{"pitch8", 700, 520, 0, 0x22dca232f91543b6ull},
                      HatchCase{"both", 820, 600, 0, 0xaa6e796c88ecf90full},
                      HatchCase{"noisy4", 500, 450, 0, 0x7f16faa769394f9eull},
                      HatchCase{"frame", 420, 330, 0, 0x5500cc4c1b76e44dull},
                      HatchCase{"speckle", 390, 300, 0, 0xdb0b063955269544ull},
                      HatchCase{"odd4", 613, 411, 84, 0xecd87e9cb78482e0ull},
                      HatchCase{"pitch4", 2480, 3508, 0, 0x670953ff30220635ull},
                      HatchCase{"frame", 2480, 3508, 0, 0x619d844474d9d421ull},
                      HatchCase{"frame", 1001, 777, 130, 0x7b8dd86a0e107283ull},
                      HatchCase{"speckle", 1700, 1300, 0, 0x9c617664202440c7ull},
                      HatchCase{"small4", 5, 5, 0, 0x74653dc4c599a741ull},
                      HatchCase{"small4", 6, 17, 0, 0x377c7903c1a588d9ull},
                      HatchCase{"small4", 17, 6, 0, 0x24c4b8392edfeb9bull},
                      HatchCase{"small4", 40, 33, 0, 0xbb5e5b658aac1029ull},
                      HatchCase{"small8", 70, 33, 0, 0x0b3ef82d2fbcbd39ull},
                      HatchCase{"small8", 130, 41, 0, 0x15cd9431072c1ac3ull},
                      HatchCase{"small4", 67, 150, 0, 0xd2e265949fc4e12bull},
                      HatchCase{"small8", 250, 90, 0, 0x555b46a7b9b3a783ull},
                      HatchCase{"small8", 41, 400, 0, 0xfc2659bfbc942bc3ull},
                      HatchCase{"small4", 36, 220, 0, 0x37b4647e3dd7db93ull}),
    [](const ::testing::TestParamInfo<HatchCase>& i) {
        // Names recur in the table, as pitch4 and frame do, and test names within a suite must be
        // unique, so the size is appended.
        return std::string(i.param.name) + "_" + std::to_string(i.param.width) + "x" + std::to_string(i.param.height);
    });

struct StampCase {
    const char* name;
    int width, height;
    int areaMode, dropout;
    uint64_t expected;
    // Placed last with a default, so that cases using the usual 8 mm can leave it out.
    int sizeMin = 8;  // millimetres; 0 lets areas of a few reduced pixels count
};

// Cream pages with text, red rings and discs of several sizes and shades (one too small,
// one too large to count), noise, odd sizes with padded rows.
ColourPage stamp_page(const StampCase& c) {
    std::mt19937 gen(unsigned(c.width * 31 + c.height));
    ColourPage page(c.width, c.height);
    page.fill(0, 0, c.width - 1, c.height - 1, {250, 247, 238});
    strokes(page, {20, 20, c.width - 20, c.height - 20}, gen, nullptr);
    struct Ring {
        int cx, cy, outer, inner;
        Colour colour;
    };
    const int w = c.width, h = c.height;
    // Radii are in pixels and an inner radius of 0 makes a full disc. At 300 dpi the third ring is
    // 81 pixels across, about 6.9 mm and so under the 8 mm minimum; the fourth is 601 pixels,
    // about 51 mm.
    const Ring rings[] = {{w / 3, h / 3, 118, 104, {220, 30, 30}},   {2 * w / 3, h / 2, 150, 0, {200, 60, 70}},
                          {w / 4, 3 * h / 4, 40, 30, {230, 20, 40}}, {3 * w / 4, 4 * h / 5, 300, 280, {210, 40, 30}},
                          {w / 2, h / 8, 90, 70, {180, 90, 80}}};
    // Centres scale with the page but radii do not, so the loops are clipped: on the 901 x 700
    // page the fourth ring is centred on row 560 and would reach row 860. Where rings overlap, the
    // later one covers the earlier.
    for (const Ring& r : rings)
        for (int y = std::max(0, r.cy - r.outer); y <= std::min(h - 1, r.cy + r.outer); ++y)
            for (int x = std::max(0, r.cx - r.outer); x <= std::min(w - 1, r.cx + r.outer); ++x) {
                const double d = std::hypot(x - r.cx, y - r.cy);
                if (d <= r.outer && d >= r.inner) page.set(x, y, r.colour);
            }
    // Noise goes on last, so it affects paper, text and rings alike.
    if (std::string(c.name) == "noisy") noise(page, gen, 25);
    return page;
}

class StampPin : public ::testing::TestWithParam<StampCase> {};

TEST_P(StampPin, ResultKeepsItsHash) {
    const StampCase& c = GetParam();
    ColourPage page = stamp_page(c);
    SealCleanSettings settings;
    settings.areaMode = c.areaMode;
    settings.dropout = c.dropout;
    settings.sizeMin = c.sizeMin;
    // Starts empty; the filter supplies the pixel memory, which is released with std::free once
    // hashed.
    ImageRecord dst{};
    ASSERT_EQ(SealCleanRun(&page.rec, &dst, settings, nullptr), 0);
    EXPECT_EQ(taken_hash(dst, std::free), hex(c.expected)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, StampPin,
    ::testing::Values(StampCase{"plain", 901, 700, 0, 1, 0xfe363aa1bbf496e6ull},
                      StampCase{"plain", 1202, 1001, 0, 0, 0x33544fef97c36937ull},
                      StampCase{"noisy", 1000, 800, 0, 1, 0xb845aa3034ec64f0ull},
                      StampCase{"noisy", 613, 941, 1, 1, 0x0a61e323b16f2496ull},
                      StampCase{"plain", 2480, 3508, 0, 1, 0xe2002545b019a752ull},
                      StampCase{"plain", 8, 5, 0, 1, 0xe0282acabc747e83ull},
                      StampCase{"plain", 2, 2, 0, 1, 0x18d4cca011682903ull},
                      // Pages a few blocks wide, whose dilation is all frame (no interior column).
                      StampCase{"noisy", 10, 60, 0, 1, 0xbcfdf9609abb228dull, 0}, StampCase{"noisy", 12, 45, 0, 0, 0x127257dc14791086ull, 0},
                      StampCase{"plain", 14, 33, 0, 1, 0x552cd635f520951bull, 0}, StampCase{"noisy", 40, 50, 0, 1, 0x456db5367b04228eull, 0},
                      StampCase{"noisy", 20, 60, 0, 1, 0xe67fcc5008c29ac3ull, 0}, StampCase{"plain", 24, 48, 0, 0, 0x477afe82f2556b2bull, 0}),
    [](const ::testing::TestParamInfo<StampCase>& i) {
        // The two digits are areaMode and dropout, and the minimum size is added only when it is
        // not 8: the 10 x 60 case becomes noisy_10x60_01_min0.
        return std::string(i.param.name) + "_" + std::to_string(i.param.width) + "x" + std::to_string(i.param.height) +
               "_" + std::to_string(i.param.areaMode) + std::to_string(i.param.dropout) +
               (i.param.sizeMin != 8 ? "_min" + std::to_string(i.param.sizeMin) : "");
    });

// The flags go to the filter unchanged and play no part in drawing, so the two 1240 x 1754 cases
// run on the same page and pin the effect of the flag alone.
struct BandCase {
    const char* name;
    int width, height;
    uint32_t flags;
    uint64_t expected;
};

// Rows of words with highlighter bands of four pens (holes where the pen skipped), on white
// or noisy paper, bands along the rows or, turned, along the columns.
ColourPage band_page(const BandCase& c) {
    std::mt19937 gen(unsigned(c.width * 131 + c.height));
    ColourPage page(c.width, c.height);
    const bool vertical = std::string(c.name) == "vertical";
    // Takes coordinates along and across the text rows and swaps them for a turned page, so the
    // drawing code below is written once. It also clips to the page, because ColourPage::fill
    // writes without checking bounds.
    auto fill = [&](int x0, int y0, int x1, int y1, Colour col) {
        if (vertical) std::swap(x0, y0), std::swap(x1, y1);
        page.fill(std::max(x0, 0), std::max(y0, 0), std::min(x1, c.width - 1), std::min(y1, c.height - 1), col);
    };
    const Colour pens[] = {{220, 60, 120}, {60, 90, 200}, {40, 160, 60}, {240, 220, 40}};
    // Lengths in the drawing direction: the 1500 x 1100 vertical page has rows 1100 long, stacked
    // over 1500.
    const int along = vertical ? c.height : c.width, across = vertical ? c.width : c.height;
    int row = 0;
    for (int y = 40; y + 100 < across; y += 150, ++row) {
        // Every third row, beginning with the second, gets a band. That second row starts at 190,
        // so its band covers 175 to 265 around words at 190 to 245.
        if (row % 3 == 1) {
            const int x0 = 60 + int(gen() % 80), x1 = along - 60 - int(gen() % 200);
            fill(x0, y - 15, x1, y + 75, pens[gen() % 4]);
            for (int hole = 0; hole < 2; ++hole) {
                // The hole begins at least 60 pixels inside the band and at most 61 before its
                // end, so its 36 pixels stay within it. The max keeps the divisor from reaching
                // zero on a short band.
                const int hx = x0 + 60 + int(gen() % unsigned(std::max(1, x1 - x0 - 120)));
                fill(hx, y + 10, hx + 35, y + 40, {250, 245, 235});
            }
        }
        // Words are painted after bands and holes, so they stay solid black across both: 25 pixels
        // wide with gaps of 20.
        for (int x = 30; x + 30 < along; x += 45) fill(x, y, x + 24, y + 55, {0, 0, 0});
    }
    if (std::string(c.name) == "noisy") noise(page, gen, 20);
    return page;
}

class HighlightPin : public ::testing::TestWithParam<BandCase> {};

TEST_P(HighlightPin, ResultKeepsItsHash) {
    const BandCase& c = GetParam();
    ColourPage page = band_page(c);
    ImageRecord dst{};
    ASSERT_EQ(RemoveHighlightRun(&page.rec, &dst, c.flags), 0);
    // This filter's result is released with GlobalFree, unlike the stamp filter's. The lambda
    // drops GlobalFree's return value to fit the release signature.
    EXPECT_EQ(taken_hash(dst, [](void* p) { GlobalFree(p); }), hex(c.expected)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, HighlightPin,
    ::testing::Values(BandCase{"plain", 1240, 1754, 0, 0xdc7335cc345b632cull},
                      BandCase{"plain", 1240, 1754, 1, 0x32cdfbe869d50f2cull},
                      BandCase{"noisy", 1001, 1403, 0, 0x2d55d7ea72c5bfb7ull},
                      BandCase{"vertical", 1500, 1100, 0, 0xa2cc17ef96e203d8ull},
                      BandCase{"plain", 2480, 3508, 1, 0xe99e66fd872b88a3ull}),
    [](const ::testing::TestParamInfo<BandCase>& i) {
        // The flags have to be part of the name, since two cases share both page name and size.
        return std::string(i.param.name) + "_" + std::to_string(i.param.width) + "x" + std::to_string(i.param.height) +
               "_" + std::to_string(i.param.flags);
    });

}  // namespace
