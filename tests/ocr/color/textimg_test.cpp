// Bitmaps to grey, and grey and colour pages to text images.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "bitmaptograyimg.h"
#include "bitmaptotextimg.h"
#include "color_alloc.h"
#include "memcorewrapper.h"
#include "dib_paint.h"
#include "globaldata.h"
#include "graytotextimg.h"
#include "text_pages.h"

namespace {

using testdib::dib;
using testdib::dib_options;

// Grey rows are padded to a multiple of four bytes: width 10 takes 12. The 0xAA filling makes any
// byte the conversion leaves unwritten stand out.
std::vector<uint8_t> grey_of(dib& d) {
    std::vector<uint8_t> out(size_t((d.width() + 3) & ~3) * d.height(), 0xAA);
    EXPECT_EQ(0u, zuvo_ocr_BitmapToGrayImg(d.header(), d.pixels(), out.data()));
    return out;
}

// One bitmap per depth, each a single row, so every expected byte follows from a palette entry or
// from the colour weights.
TEST(BitmapToGray, ReadsEachDepthThroughItsTable) {
    // 1 bit, palette black then white: FF C0 are ten white pixels, two padding zeros.
    dib one(dib_options{10, 1, 1, false, false});
    one.pixels()[0] = 0xFF, one.pixels()[1] = 0xC0;
    const std::vector<uint8_t> g1 = grey_of(one);
    EXPECT_EQ(std::vector<uint8_t>(10, 255), std::vector<uint8_t>(g1.begin(), g1.begin() + 10));
    // The two padding bytes of the grey row are written as 0 and do not keep the 0xAA.
    EXPECT_EQ(0, g1[10]);
    EXPECT_EQ(0, g1[11]);

    // 8 bits with 16 used colours: indexes past the table read white.
    dib eight(dib_options{4, 1, 8, false, true, 16});
    // The first entry, the last used one, the first index past the table and one far beyond it.
    const uint8_t idx[4] = {0, 15, 16, 200};
    memcpy(eight.pixels(), idx, 4);
    const std::vector<uint8_t> g8 = grey_of(eight);
    EXPECT_EQ(0, g8[0]);
    EXPECT_EQ(255, g8[1]);  // the ramp's last entry
    EXPECT_EQ(255, g8[2]);
    EXPECT_EQ(255, g8[3]);
    // Entries are four bytes, so entry 15 begins at byte 60. Three equal components come out as
    // that same grey, which shows that the bitmap's own table is read.
    eight.table()[4 * 15] = eight.table()[4 * 15 + 1] = eight.table()[4 * 15 + 2] = 100;
    EXPECT_EQ(100, grey_of(eight)[1]);

    // 24 bits: pure blue weighs 117 / 1024.
    dib rgb(dib_options{1, 1, 24});
    rgb.set(0, 0, 0x0000FF);
    // 255 x 117 / 1024 is 29.1, cut to 29.
    EXPECT_EQ(29, grey_of(rgb)[0]);

    // 4 bits, high nibble first.
    dib four(dib_options{3, 1, 4});
    // The nibbles are 0, 15 and 5, and on the 16-step ramp 5 gives 5 x 17 = 85. The last nibble is
    // beyond the width.
    four.pixels()[0] = 0x0F, four.pixels()[1] = 0x50;
    const std::vector<uint8_t> g4 = grey_of(four);
    EXPECT_EQ(0, g4[0]);
    EXPECT_EQ(255, g4[1]);
    EXPECT_EQ(85, g4[2]);
}

TEST(BitmapToGray, SkipsRowPaddingOnBothSides) {
    // Width 3 at 24 bits: 9 bytes and 3 padding per source row, 3 and 1 per grey row.
    dib rgb(dib_options{3, 2, 24});
    // Grey rows keep the order in which the source rows are stored, so the white row written first
    // here is also the first one out.
    BYTE* stored = rgb.pixels();  // storage order: the grey rows follow it
    memset(stored, 0xFF, 12);     // the first row's padding too, never read
    memset(stored + 12, 0, 12);
    const std::vector<uint8_t> g = grey_of(rgb);
    ASSERT_EQ(8u, g.size());
    // A padding byte copied from the source would show as 255 in the fourth place; the grey row's
    // own padding is 0.
    EXPECT_EQ((std::vector<uint8_t>{255, 255, 255, 0, 0, 0, 0, 0}), g);
}

TEST(BitmapToGray, CapsTheColourCountAt256AndLeavesOtherDepthsAlone) {
    // biClrUsed 300 with exactly 256 entries behind the header: no read past them.
    dib wide(dib_options{2, 1, 8, false, true, 300, 0, 256});
    // The header claims 300 used colours while the table holds the 256 that an 8-bit index can
    // reach.
    wide.pixels()[0] = 255, wide.pixels()[1] = 0;
    std::vector<uint8_t> exact(wide.size());
    memcpy(exact.data(), wide.header(), 40 + 4 * 256);
    const uint8_t pixels[4] = {255, 0, 0, 0};
    // Pixels start at 40 + 4 x 256 = 1064, directly behind the table, so a table of 300 entries
    // would run into them and past the end.
    memcpy(exact.data() + 40 + 4 * 256, pixels, 4);
    exact.resize(40 + 4 * 256 + 4);
    std::vector<uint8_t> out(4, 0xAA);
    zuvo_ocr_BitmapToGrayImg(reinterpret_cast<BITMAPINFOHEADER*>(exact.data()), exact.data() + 40 + 1024,
                             out.data());
    EXPECT_EQ(255, out[0]);
    EXPECT_EQ(0, out[1]);

    // These depths return 0 without writing a byte, so success alone does not tell a caller that
    // there is a grey image.
    for (int bits : {16, 32}) {
        dib d(dib_options{4, 2, bits});
        std::vector<uint8_t> o(8, 0xAA);
        EXPECT_EQ(0u, zuvo_ocr_BitmapToGrayImg(d.header(), d.pixels(), o.data()));
        EXPECT_EQ(std::vector<uint8_t>(8, 0xAA), o) << bits;
    }
}

// The limits belong to the lower side: 125 still gives 3 and 275 still gives 2.
TEST(ExtractTextPara, MagnificationFollowsTheResolution) {
    const struct {
        uint32_t dpi;
        int m;
    } cases[] = {{125, 3}, {126, 2}, {275, 2}, {276, 1}};
    for (const auto& c : cases) {
        ocr_text_image_param p{};
        int32_t W, H, size;
        EXPECT_EQ(0u, zuvo_ocr_ExtractTextPara(c.dpi, 100, 50, &p, &W, &H, &size));
        EXPECT_EQ(c.m, p.magnification) << c.dpi;
        EXPECT_EQ(1.0, p.window_scale);
        EXPECT_EQ(-0.1, p.niblack_k);
    }
    ocr_text_image_param p{};
    int32_t W, H, size;
    // At 100 the magnification is 3, so W = 3 x 99 + 1 = 298 and H = 3 x 49 + 1 = 148. A row takes
    // (298 + 31) / 32 = 10 words, or 40 bytes, and 40 x 148 = 5920.
    zuvo_ocr_ExtractTextPara(100, 100, 50, &p, &W, &H, &size);
    EXPECT_EQ(298, W);
    EXPECT_EQ(148, H);
    EXPECT_EQ(5920, size);
}

// A light page with dark character blobs: the text image holds bits at the blobs only.
struct text_page {
    int width = 120, height = 60;
    std::vector<uint8_t> grey;
    text_page() : grey(size_t(width) * height, 230) {
        // Four shapes 16 wide and 20 high, 9 pixels apart, on rows 20 to 39.
        for (int k = 0; k < 4; ++k) blob(10 + 25 * k, 20, 16, 20);
    }
    // Draws an H: two upright bars 4 pixels wide and a crossbar 4 rows high through the middle.
    // The background stays inside the shape, so the box has both ink and paper.
    void blob(int x, int y, int w, int h) {
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i)
                if (i - x < 4 || i - x >= w - 4 || (j - y >= h / 2 - 2 && j - y < h / 2 + 2))
                    grey[size_t(j) * width + i] = 20;
    }
};

int bits_set(const std::vector<uint8_t>& v) {
    int n = 0;
    for (uint8_t b : v) n += __builtin_popcount(b);
    return n;
}

// Builds the parameters directly with the scale and factor that the resolution lookup gives, so a
// case can choose the magnification itself.
ocr_text_image_param params_of(int m, double k = -0.1) { return ocr_text_image_param{m, 0, 1.0, k}; }

// Clears what a case may leave behind on its thread, the dictionaries and the engine's work
// record, so that the cases do not depend on their order.
class GrayToText : public ::testing::Test {
protected:
    void TearDown() override {
        texttest::remove_dictionaries();
        globaldata_end_thread();  // the reading made this thread's engine work record
    }
};

TEST_F(GrayToText, UniformPageGivesAClearImageAndNullGreyTouchesNothing) {
    const int w = 40, h = 30, m = 2;
    int32_t W, H, size;
    ocr_text_image_param p{};
    // Called for the buffer size; 200 falls in the range that gives magnification 2, the same m
    // that is passed to the conversion.
    zuvo_ocr_ExtractTextPara(200, w, h, &p, &W, &H, &size);
    // The text starts as 0xAA, so a count of 0 set bits proves that the conversion cleared it
    // rather than left it.
    std::vector<uint8_t> grey(size_t(w) * h, 128), text(size_t(size), 0xAA);
    const long live = colortest::live_blocks();
    EXPECT_EQ(0u, zuvo_ocr_GrayToTextImg(grey.data(), w, h, 0, params_of(m), text.data()));
    EXPECT_EQ(0, bits_set(text));
    EXPECT_EQ(live, colortest::live_blocks());

    std::vector<uint8_t> untouched(size_t(size), 0xAA);
    // The null check comes before the clearing, so on this error the caller's buffer keeps its old
    // content.
    EXPECT_EQ(0x60002u, zuvo_ocr_GrayToTextImg(nullptr, w, h, 0, params_of(m), untouched.data()));
    EXPECT_EQ(std::vector<uint8_t>(size_t(size), 0xAA), untouched);
}

TEST_F(GrayToText, BinarisesTheTextBoxesOnly) {
    text_page page;
    const int m = 2;
    int32_t W, H, size;
    ocr_text_image_param p{};
    zuvo_ocr_ExtractTextPara(200, page.width, page.height, &p, &W, &H, &size);
    std::vector<uint8_t> text(size_t(size), 0xAA);
    ASSERT_EQ(0u, zuvo_ocr_GrayToTextImg(page.grey.data(), page.width, page.height, 0, params_of(m), text.data()));
    EXPECT_GT(bits_set(text), 200);
    // Text rows are whole 32-bit words: W is 2 x 119 + 1 = 239, so 8 words or 32 bytes. The 30
    // rows tested end above text row 40, where the blobs begin.
    const size_t row = size_t((W + 31) / 32) * 4;
    // Above the blobs (page rows 0..15) nothing is set.
    for (size_t i = 0; i < row * 15 * m; ++i) ASSERT_EQ(0, text[i]) << i;
    // Smoothing only changes the edge image: the same page converts alike with 0x10.
    std::vector<uint8_t> smoothed(static_cast<size_t>(size));
    ASSERT_EQ(0u, zuvo_ocr_GrayToTextImg(page.grey.data(), page.width, page.height, 0x10, params_of(m),
                                         smoothed.data()));
    EXPECT_GT(bits_set(smoothed), 200);
}

// A frame round two generated hiragana drawn at half size, so that the selection's
// magnification by 2 reads them at the dictionaries' size.
struct framed_word {
    // The frame's outer edge runs from (10, 10) to (139, 59) and its lines are two pixels thick.
    // Passing false leaves out the glyphs and keeps the frame.
    int width = 160, height = 70;
    std::vector<uint8_t> grey;
    explicit framed_word(bool word = true) : grey(size_t(width) * height, 220) {
        dark(10, 10, 139, 11), dark(10, 58, 139, 59), dark(10, 10, 11, 59), dark(138, 10, 139, 59);
        if (!word) return;
        glyph(texttest::kHiragana, 40, 25);
        glyph(texttest::kHiragana, 70, 25);
    }
    // Both corners are inclusive and nothing is clipped, so the rectangle must lie within the
    // page.
    void dark(int x1, int y1, int x2, int y2) {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) grey[size_t(y) * width + x] = 30;
    }
    void glyph(uint16_t code, int x, int y) {
        // The plotter calls back for the pixels of the glyph, and each call darkens one of them.
        texttest::plot_glyph(code, x, y, 2, [&](int px, int py) { dark(px, py, px, py); });
    }
};
// Set bits of the text image (W pixels wide) in page rectangle x1..x2 x y1..y2 at m.
int ink_at(const std::vector<uint8_t>& text, int W, int m, int x1, int y1, int x2, int y2) {
    // Page pixel p lies at text pixel m x p, and both ends are counted. The leftmost pixel of a
    // byte is its highest bit, hence the shift by 7 - x % 8.
    const size_t row = size_t((W + 31) / 32) * 4;
    int n = 0;
    for (int y = m * y1; y <= m * y2; ++y)
        for (int x = m * x1; x <= m * x2; ++x) n += (text[size_t(y) * row + size_t(x / 8)] >> (7 - x % 8)) & 1;
    return n;
}

// Flag 1 turns the selection on. The case compares the same page with and without it, then repeats
// this with a frame that has no word inside.
TEST_F(GrayToText, RecognitionSelectionDropsWhatDoesNotReadAsText) {
    // The selection reads with these dictionaries, so they must be in place before the first
    // conversion with flag 1; TearDown removes them.
    ASSERT_EQ(texttest::install_dictionaries(), 0);
    framed_word page;
    int32_t W, H, size;
    ocr_text_image_param p{};
    zuvo_ocr_ExtractTextPara(200, page.width, page.height, &p, &W, &H, &size);
    std::vector<uint8_t> text(static_cast<size_t>(size));
    // Without the selection the frame's edges are candidates that reach the text image.
    ASSERT_EQ(0u, zuvo_ocr_GrayToTextImg(page.grey.data(), page.width, page.height, 0, params_of(2), text.data()));
    // The top edge covers 259 x 3 = 777 text pixels, of which more than 200 must be ink for the
    // later 0 to mean anything.
    EXPECT_GT(ink_at(text, W, 2, 10, 10, 139, 11), 200);
    // Kept so that the count can be compared exactly: the selection drops whole boxes and must not
    // change the bits of those it keeps.
    const int word = ink_at(text, W, 2, 40, 25, 90, 45);
    EXPECT_GT(word, 100);
    // The selection reads the boxes back with the engine's text recognition: a character
    // read inside the frame drops the frame, and the word stays.
    ASSERT_EQ(0u, zuvo_ocr_GrayToTextImg(page.grey.data(), page.width, page.height, 1, params_of(2), text.data()));
    // The buffer still held the frame from the first conversion, so 0 also shows that the image is
    // cleared on each call.
    EXPECT_EQ(ink_at(text, W, 2, 10, 10, 139, 11), 0);
    EXPECT_EQ(ink_at(text, W, 2, 40, 25, 90, 45), word);

    // An empty frame encloses nothing that reads as text: the selection keeps it.
    framed_word frame(false);
    ASSERT_EQ(0u, zuvo_ocr_GrayToTextImg(frame.grey.data(), frame.width, frame.height, 0, params_of(2), text.data()));
    // The reference for the same frame converted with the selection, which must give exactly this
    // count.
    const int unselected = bits_set(text);
    EXPECT_GT(unselected, 200);
    ASSERT_EQ(0u, zuvo_ocr_GrayToTextImg(frame.grey.data(), frame.width, frame.height, 1, params_of(2), text.data()));
    EXPECT_EQ(bits_set(text), unselected);
}

TEST_F(GrayToText, EveryMemoryFailureOfTheSelectionIsReportedAndLeaksNothing) {
    ASSERT_EQ(texttest::install_dictionaries(), 0);
    framed_word page;
    int32_t W, H, size;
    ocr_text_image_param p{};
    zuvo_ocr_ExtractTextPara(200, page.width, page.height, &p, &W, &H, &size);
    std::vector<uint8_t> text(static_cast<size_t>(size));
    // The first reading makes this thread's engine work record, which stays until TearDown.
    ASSERT_EQ(0u, zuvo_ocr_GrayToTextImg(page.grey.data(), page.width, page.height, 1, params_of(2), text.data()));
    // Written by the run and read by the check that follows it, both of which capture it by
    // reference.
    ocr_status rc = 0;
    int selection_failures = 0;
    long leak_at = -1;
    const long runs = colortest::memory_sweep(
        [] {}, [&] { rc = zuvo_ocr_GrayToTextImg(page.grey.data(), page.width, page.height, 1, params_of(2),
                                                 text.data()); },
        [&] {
            // 0x70001: the conversion stage with the selection's own memory code.
            EXPECT_TRUE(rc == 0 || (rc & 0xFFFF0000u) == 0x60000u || rc == 0x10001u || rc == 0x70001u)
                << std::hex << rc;
            // Counted apart, because this code proves that the refused allocation was one inside
            // the selection.
            if (rc == 0x70001u) ++selection_failures;
        }, &leak_at);
    EXPECT_GT(runs, 5) << "leak at allocation " << leak_at;
    // Without this the sweep could pass while no refusal ever reached the selection.
    EXPECT_GT(selection_failures, 0);
}

// The same sweep with flag 0, where no dictionaries are needed and the selection's code 0x70001
// must not appear.
TEST_F(GrayToText, EveryMemoryFailureIsReportedAndLeaksNothing) {
    text_page page;
    // The size written out by hand: ((2 x 119 + 32) >> 5) x 4 = 32 bytes a row and 2 x 59 + 1 =
    // 119 rows.
    std::vector<uint8_t> text(size_t(((2 * (page.width - 1) + 32) >> 5) * 4) * (2 * (page.height - 1) + 1));
    ocr_status rc = 0;
    const long runs = colortest::memory_sweep(
        [] {}, [&] { rc = zuvo_ocr_GrayToTextImg(page.grey.data(), page.width, page.height, 0, params_of(2),
                                                 text.data()); },
        [&] { EXPECT_TRUE(rc == 0 || (rc & 0xFFFF0000u) == 0x60000u || rc == 0x10001u) << std::hex << rc; });
    EXPECT_GT(runs, 5);
}

// ---- Colour pages.

dib colour_page(int width, int height) {
    // A light page with dark bluish glyphs in boxes 17 wide and 21 high, one every 25 columns, so
    // that grey and colour differences both separate ink from paper.
    dib d(dib_options{width, height, 24});
    colortest::fill_rect(d, 0, 0, width - 1, height - 1, 0xE0E0F0);
    for (int k = 0; k < 4; ++k) colortest::glyph(d, 10 + 25 * k, 20, 26 + 25 * k, 40, 0x202060);
    return d;
}

// The size comes from the converter's own row and height functions. Cases that check for clearing
// pass a filling other than 0.
std::vector<uint8_t> text_buffer(int width, int height, int m, uint8_t fill = 0) {
    return std::vector<uint8_t>(graytotextimg_text_row(width, m) * size_t(graytotextimg_text_height(height, m)), fill);
}

TEST(BitmapToText, UnconvertedDepthsAndBottomlessHeightsAreRefusedWithAClearImage) {
    for (int bits : {16, 32})
        for (uint32_t flags : {0u, 2u}) {
            // Flag 2 takes the grey route, and the grey conversion returns 0 for these depths
            // without writing. The refusal therefore has to come from the text conversion itself.
            dib d(dib_options{20, 10, bits});
            std::vector<uint8_t> text = text_buffer(20, 10, 2, 0xAA);
            EXPECT_EQ(0x60008u, zuvo_ocr_BitmapToTextImg(d.header(), d.pixels(), flags, params_of(2), text.data()))
                << bits << " " << flags;
            // Unlike the null grey page, a refused bitmap still leaves the text image cleared.
            EXPECT_EQ(0, bits_set(text));
        }
    // 24 bits are supported, so here the refusal is due to the fourth option alone.
    dib top(dib_options{20, 10, 24, true});
    std::vector<uint8_t> text = text_buffer(20, 10, 2, 0xAA);
    EXPECT_EQ(0x60008u, zuvo_ocr_BitmapToTextImg(top.header(), top.pixels(), 0, params_of(2), text.data()));
    EXPECT_EQ(0, bits_set(text));
}

TEST(BitmapToText, PlanesOfPaletteAndTrueColourPixels) {
    dib rgb(dib_options{2, 1, 24});
    // The colour planes hold 128 plus half the difference, cut towards zero: (10 - 13) / 2 is -1,
    // giving 127, where rounding down would give 126. The swapped pixel gives 129.
    rgb.set(0, 0, 0x0A000D);  // red 10, blue 13
    rgb.set(1, 0, 0x0D000A);
    uint8_t g[2] = {}, rb[2] = {}, gb[2] = {};
    ASSERT_TRUE(bitmaptotextimg_fill_planes(rgb.header(), rgb.pixels(), g, rb, gb));
    EXPECT_EQ(127, rb[0]);
    EXPECT_EQ(129, rb[1]);
    // Green 0 less blue 13, halved to -6, gives 122.
    EXPECT_EQ(128 + (0 - 13) / 2, gb[0]);

    dib one(dib_options{2, 1, 1, false, false});
    one.set(1, 0, 1);
    uint8_t g1[2] = {}, rb1[2] = {9, 9}, gb1[2] = {9, 9};
    // Both colour planes start at 0 and must still read 0 after a palette bitmap, not the 128 that
    // stands for no difference in true colour.
    memset(rb1, 0, 2), memset(gb1, 0, 2);
    ASSERT_TRUE(bitmaptotextimg_fill_planes(one.header(), one.pixels(), g1, rb1, gb1));
    EXPECT_EQ(0, g1[0]);
    EXPECT_EQ(255, g1[1]);
    // The combined value is 0 only when both planes are.
    EXPECT_EQ(0, rb1[1] | gb1[1]);
}

TEST(BitmapToText, ReductionHalvesTheSearchAndWidensTheBoxesBack) {
    uint8_t src[7 * 3], dst[4 * 2];
    for (int i = 0; i < 21; ++i) src[i] = uint8_t(i);
    // A factor of 2 takes every second pixel of every second row, starting at 0. Width 7 gives 4
    // and height 3 gives 2, so the second output row is source row 2, which begins at 14.
    bitmaptotextimg_subsample(src, 7, 3, dst, 4, 2, 2);
    EXPECT_EQ((std::vector<uint8_t>{0, 2, 4, 6, 14, 16, 18, 20}), std::vector<uint8_t>(dst, dst + 8));
    // In the reduced image the box covers columns 1 to 3 and rows 0 to 1. Each coordinate is
    // doubled and then limited to the full image's size.
    ocr_cc_rect b{1, 1, 0, 3, 1, 0, 0};
    bitmaptotextimg_enlarge_box(&b, 2, 7, 3);
    EXPECT_EQ(2, b.x1);
    EXPECT_EQ(6, b.x2);  // min(7, 6)
    EXPECT_EQ(2, b.y2);  // min(3, 2)
}

TEST(BitmapToText, ComponentFilterDropsFlatSmallBoxes) {
    const int w = 60, h = 30;
    std::vector<uint8_t> g(size_t(w) * h, 100), rb(size_t(w) * h, 128), gb(size_t(w) * h, 128);
    std::vector<uint8_t> bits(size_t((w + 7) / 8) * h, 0);
    // The first 50 bits fill row 3 across the box, the other 30 lie on row 13.
    for (int i = 0; i < 80; ++i) {  // 80 pixels inside the 50 x 20 box
        const int x = 2 + i % 50, y = 3 + (i / 50) * 10;
        // This bitmap's rows are whole bytes, (60 + 7) / 8 = 8, not the 32-bit words of a text
        // image.
        bits[size_t(y) * ((w + 7) / 8) + x / 8] |= uint8_t(0x80 >> (x % 8));
    }
    const ocr_cc_rect box{1, 2, 3, 51, 22, 0, 0};
    for (int range : {70, 71}) {
        // One pixel in the box sets its grey range, since all else is 100. A range of 70 drops the
        // box and 71 keeps it.
        g[size_t(10) * w + 10] = uint8_t(100 + range);
        uint8_t* out_bits = nullptr;
        ocr_cc_rect* out = nullptr;
        // Starts at 9, so a count of 0 must have been written by the filter.
        uint16_t n = 9;
        ASSERT_EQ(0, bitmaptotextimg_filter_components(g.data(), rb.data(), gb.data(), bits.data(), w, h, &box, 1, 100,
                                                       70, &out_bits, &out, &n, 0));
        EXPECT_EQ(range == 70 ? 0 : 1, n) << range;
        int left = 0;
        // Dropping a box also clears its pixels in the output bitmap, and a kept box retains all
        // 80. The input bitmap is used again in the second round, so the filter must leave it
        // alone.
        for (size_t i = 0; i < bits.size(); ++i) left += __builtin_popcount(out_bits[i]);
        EXPECT_EQ(range == 70 ? 0 : 80, left);
        // Both outputs pass to the caller, who frees them in either round, also when no box is
        // left.
        ocr_mem_free(out_bits, __FILE__, __LINE__);
        ocr_mem_free(out, __FILE__, __LINE__);
    }
}

TEST(BitmapToText, ColourPageAndItsGreyRoute) {
    dib page = colour_page(120, 60);
    std::vector<uint8_t> text = text_buffer(120, 60, 2, 0xAA);
    const long live = colortest::live_blocks();
    ASSERT_EQ(0u, zuvo_ocr_BitmapToTextImg(page.header(), page.pixels(), 0, params_of(2), text.data()));
    EXPECT_GT(bits_set(text), 200);
    EXPECT_EQ(live, colortest::live_blocks());
    // At half resolution for the search the same glyphs are found.
    std::vector<uint8_t> reduced = text_buffer(120, 60, 2);
    // The reduction applies to the search for boxes; the text image keeps its full size, so an
    // equally large buffer is needed.
    ASSERT_EQ(0u, bitmaptotextimg_convert(page.header(), page.pixels(), 0, params_of(2), reduced.data(), 2, 1));
    EXPECT_GT(bits_set(reduced), 200);

    // Flag 0x02 is the grey conversion of the bitmap's grey image.
    std::vector<uint8_t> grey(size_t(120) * 60);
    // The width 120 is a multiple of four, so the grey rows have no padding and 120 x 60 bytes
    // hold the image exactly.
    zuvo_ocr_BitmapToGrayImg(page.header(), page.pixels(), grey.data());
    std::vector<uint8_t> via_grey = text_buffer(120, 60, 2), direct = text_buffer(120, 60, 2);
    ASSERT_EQ(0u, zuvo_ocr_BitmapToTextImg(page.header(), page.pixels(), 2, params_of(2), via_grey.data()));
    ASSERT_EQ(0u, zuvo_ocr_GrayToTextImg(grey.data(), 120, 60, 2, params_of(2), direct.data()));
    // Compared byte for byte: the bitmap's grey route must add nothing of its own to the grey
    // conversion.
    EXPECT_EQ(direct, via_grey);
}

// Each run must end in success, a code of the 0x60000 group or the plain memory code 0x10001.
TEST(BitmapToText, EveryMemoryFailureIsReportedAndLeaksNothing) {
    dib page = colour_page(80, 50);
    std::vector<uint8_t> text = text_buffer(80, 50, 2);
    ocr_status rc = 0;
    const long runs = colortest::memory_sweep(
        [] {}, [&] { rc = zuvo_ocr_BitmapToTextImg(page.header(), page.pixels(), 0, params_of(2), text.data()); },
        [&] { EXPECT_TRUE(rc == 0 || (rc & 0xFFFF0000u) == 0x60000u || rc == 0x10001u) << std::hex << rc; });
    EXPECT_GT(runs, 5);
}

}  // namespace
