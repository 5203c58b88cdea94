/*
 * Checks three values worked out from a BITMAPINFOHEADER: row length, number of colour table
 * entries and the address of the pixels. A small builder makes a header for each table row, and
 * the tests compare the helpers' answers with it.
 */
#include "bitmapinfoutil.h"

#include <gtest/gtest.h>

namespace {

BITMAPINFOHEADER header(LONG width, WORD bits, DWORD colorsUsed = 0, DWORD compression = BI_RGB) {
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = 3;
    h.biPlanes = 1;
    h.biBitCount = bits;
    h.biCompression = compression;
    h.biClrUsed = colorsUsed;
    return h;
}

struct StrideCase {
    LONG width;
    WORD bits;
    LONG stride;
};

TEST(BitmapInfoUtil, RowLengthIsPaddedToFourBytes) {
    // Bits are rounded up to whole 4-byte units: 5 pixels of 24 bits are 15 bytes, so 16. An
    // unsupported depth, a negative width or a length too large for the result gives -1, while
    // width 0 gives 0.
    const StrideCase cases[] = {
        {1, 1, 4},   {32, 1, 4},  {33, 1, 8},  {3, 4, 4},   {9, 4, 8},   {4, 8, 4},  {5, 8, 8},
        {5, 24, 16}, {4, 24, 12}, {5, 32, 20}, {0, 8, 0},   {5, 16, -1}, {5, 2, -1}, {5, 0, -1},
        {-4, 8, -1}, {0x7FFFFFFF, 32, -1},
    };
    for (const StrideCase& c : cases) {
        BITMAPINFOHEADER h = header(c.width, c.bits);
        EXPECT_EQ(c.stride, bitmapinfoutil_stride(&h)) << c.width << " x " << c.bits << " bits";
    }
}

struct PaletteCase {
    WORD bits;
    DWORD colorsUsed;
    DWORD compression;
    LONG count;
};

TEST(BitmapInfoUtil, PixelsStartAfterTheHeaderAndTheColourTable) {
    const PaletteCase cases[] = {
        {1, 0, BI_RGB, 2},  {4, 0, BI_RGB, 16},      {8, 0, BI_RGB, 256}, {8, 5, BI_RGB, 5},
        {24, 0, BI_RGB, 0}, {32, 0, BI_BITFIELDS, 3}, {32, 0, BI_RGB, 0},  {16, 0, BI_RGB, 0},
    };
    for (const PaletteCase& c : cases) {
        BITMAPINFOHEADER h = header(8, c.bits, c.colorsUsed, c.compression);
        EXPECT_EQ(c.count, bitmapinfoutil_palette_count(&h)) << c.bits << " bits";
        // Just the address is compared; no colour table or pixels follow this header in memory, so
        // nothing past it may be read.
        EXPECT_EQ(reinterpret_cast<const BYTE*>(&h) + 40 + 4 * c.count, bitmapinfoutil_bits(&h)) << c.bits << " bits";
    }
    BITMAPINFOHEADER eight = header(8, 8, 5);
    EXPECT_EQ(60, bitmapinfoutil_bits(&eight) - reinterpret_cast<BYTE*>(&eight));
    eight.biClrUsed = 0;
    const BITMAPINFOHEADER& constant = eight;
    EXPECT_EQ(1064, bitmapinfoutil_bits(&constant) - reinterpret_cast<const BYTE*>(&constant));
}

}  // namespace
