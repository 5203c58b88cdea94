/*
 * Works out the memory layout of a device-independent bitmap from its header alone: the row stride
 * padded to 4 bytes, the number of palette entries, and the address of the pixels, which follow
 * the header and palette. Sizes that cannot be expressed are reported as -1.
 */
#include "bitmapinfoutil.h"

#include <stdint.h>

namespace {

DWORD palette_entries(const BITMAPINFOHEADER* bitmap) {
    if (bitmap->biClrUsed != 0) return bitmap->biClrUsed;
    switch (bitmap->biBitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    // With BI_BITFIELDS three colour masks of 4 bytes stand where the palette would be.
    case 32: return bitmap->biCompression == BI_BITFIELDS ? 3 : 0;
    default: return 0;
    }
}

}  // namespace

LONG bitmapinfoutil_stride(const BITMAPINFOHEADER* bitmap) {
    const int64_t w = bitmap->biWidth;
    if (w < 0) return -1;
    int64_t stride;
    switch (bitmap->biBitCount) {
    // A row of 33 pixels needs 5 bytes and is padded to 8.
    case 1: stride = ((w + 7) / 8 + 3) / 4 * 4; break;
    case 4: stride = (w / 2 + w % 2 + 3) / 4 * 4; break;
    case 8: stride = (w + 3) / 4 * 4; break;
    case 24: stride = (3 * w + 3) / 4 * 4; break;
    case 32: stride = 4 * w; break;
    default: return -1;
    }
    return stride > INT32_MAX ? -1 : static_cast<LONG>(stride);
}

LONG bitmapinfoutil_palette_count(const BITMAPINFOHEADER* bitmap) {
    DWORD n = palette_entries(bitmap);
    return n > INT32_MAX ? -1 : static_cast<LONG>(n);
}

BYTE* bitmapinfoutil_bits(BITMAPINFOHEADER* bitmap) {
    return reinterpret_cast<BYTE*>(bitmap) + bitmap->biSize + 4 * static_cast<uint64_t>(palette_entries(bitmap));
}

const BYTE* bitmapinfoutil_bits(const BITMAPINFOHEADER* bitmap) {
    return bitmapinfoutil_bits(const_cast<BITMAPINFOHEADER*>(bitmap));
}
