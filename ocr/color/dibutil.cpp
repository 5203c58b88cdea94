/*
 * Locates, sizes, checks, copies and alters packed bitmaps held in one block. The helpers build on
 * one layout calculation: colour count and row stride come from the header, and from them follow
 * the place of the pixels and the size of the block. The row count ignores the sign of the height,
 * so both row orders are handled alike, and the in-place changes leave the header untouched.
 */
#include "dibutil.h"

#include <string.h>

#include "memcorewrapper.h"

namespace {
constexpr size_t kHeader = 40;

// Rounds the bytes of a row up to a multiple of four: 33 pixels take 5 bytes at 1 bit and are
// stored in 8, and 5 pixels at 4 bits take 3 and are stored in 4.
size_t stride_for(LONG width, WORD bits) {
    const size_t w = width > 0 ? size_t(width) : 0;
    switch (bits) {
    case 1: return ((w + 7) / 8 + 3) / 4 * 4;
    case 4: return (w / 2 + w % 2 + 3) / 4 * 4;
    case 8: return (w + 3) / 4 * 4;
    case 24: return (3 * w + 3) / 4 * 4;
    default: return 0;
    }
}

// Rows stored, whichever order: a top-down block is copied and sized whole.
size_t rows_of(const BITMAPINFOHEADER* dib) {
    // Widened before the sign change, because the most negative 32-bit height has no positive
    // counterpart in its own type.
    return dib->biHeight < 0 ? size_t(-int64_t(dib->biHeight)) : size_t(dib->biHeight);
}

// Does not check for null itself; dibutil_duplicate does so before calling it.
size_t block_size(const BITMAPINFOHEADER* dib) {
    return kHeader + 4 * dibutil_get_color_count(dib) + dibutil_image_size(dib);
}
}  // namespace

size_t dibutil_get_color_count(const BITMAPINFOHEADER* dib) {
    if (!dib) return 0;
    switch (dib->biBitCount) {
    case 1:
    case 4:
    case 8: return dib->biClrUsed ? size_t(dib->biClrUsed) : size_t(1) << dib->biBitCount;
    default: return 0;
    }
}

size_t dibutil_row_stride(const BITMAPINFOHEADER* dib) { return dib ? stride_for(dib->biWidth, dib->biBitCount) : 0; }

size_t dibutil_image_size(const BITMAPINFOHEADER* dib) { return dib ? dibutil_row_stride(dib) * rows_of(dib) : 0; }

// Needs a real block, unlike the size helpers: null is not answered with null.
BYTE* dibutil_get_bits(BITMAPINFOHEADER* dib) {
    return reinterpret_cast<BYTE*>(dib) + kHeader + 4 * dibutil_get_color_count(dib);
}
const BYTE* dibutil_get_bits(const BITMAPINFOHEADER* dib) {
    return reinterpret_cast<const BYTE*>(dib) + kHeader + 4 * dibutil_get_color_count(dib);
}

int dibutil_is_valid_dib(const BITMAPINFOHEADER* dib) {
    if (!dib || dib->biSize < kHeader || dib->biCompression != 0 || dib->biHeight == 0 || dib->biWidth <= 0) return 0;
    const WORD bits = dib->biBitCount;
    if ((bits == 1 || bits == 4 || bits == 8) && dib->biClrUsed > (DWORD(1) << bits)) return 0;
    const size_t stride = stride_for(dib->biWidth, bits);
    // The product is taken in 64 bits so that an oversized image is seen rather than wrapped to a
    // small number.
    const uint64_t rows = dib->biHeight < 0 ? uint64_t(-int64_t(dib->biHeight)) : uint64_t(dib->biHeight);
    if (uint64_t(stride) * rows > 0xFFFFFFFFull) return 0;
    return 1;
}

BITMAPINFOHEADER* dibutil_duplicate(const BITMAPINFOHEADER* dib) {
    if (!dib) return nullptr;
    const size_t size = block_size(dib);
    void* copy = ocr_mem_calloc(1, size, OCR_MEM_HERE);
    if (!copy) return nullptr;
    // Copies everything in one run, so the colour table and the rows must directly follow the
    // header in the source.
    memcpy(copy, dib, size);
    return static_cast<BITMAPINFOHEADER*>(copy);
}

void dibutil_free_dib(BITMAPINFOHEADER* dib) { ocr_mem_free(dib, OCR_MEM_HERE); }

void dibutil_invert_mono(BITMAPINFOHEADER* dib) {
    if (!dib || dib->biWidth <= 0) return;
    const WORD bits = dib->biBitCount;
    const bool two_colours = bits == 1 ? dib->biClrUsed == 0 || dib->biClrUsed == 2
                                       : (bits == 4 || bits == 8) && dib->biClrUsed == 2;
    if (!two_colours) return;
    const size_t w = size_t(dib->biWidth);
    const size_t stride = dibutil_row_stride(dib);
    const size_t data = (w + 7) / 8;
    if (stride < data || stride - data > 3) return;
    // Mask of the last four bytes of a row: data bytes whole, the last one's used bits, padding 0.
    BYTE mask[4];
    for (size_t i = 0; i < 4; ++i) {
        const size_t at = stride - 4 + i;  // stride is at least 4
        // For a 1-bit row of 10 pixels, data is 2 and stride 4, which gives the masks FF, C0, 00,
        // 00.
        if (at + 1 < data) mask[i] = 0xFF;
        else if (at + 1 == data) mask[i] = BYTE(0xFF << (8 * data - w));
        else mask[i] = 0;
    }
    BYTE* row = dibutil_get_bits(dib);
    for (size_t y = 0; y < rows_of(dib); ++y, row += stride) {
        for (size_t x = 0; x < stride; ++x) row[x] = BYTE(~row[x]);
        // The complement has just turned the padding bits to 1; this sets them back to 0.
        for (size_t i = 0; i < 4; ++i) row[stride - 4 + i] &= mask[i];
    }
    BYTE* table = reinterpret_cast<BYTE*>(dib) + kHeader;
    BYTE entry[4];
    memcpy(entry, table, 4);
    // Exchanging the two colours along with the bits keeps the picture looking the same: a pixel
    // that was 0 is now 1 and finds its old colour there.
    memcpy(table, table + 4, 4);
    memcpy(table + 4, entry, 4);
}

int dibutil_flip_rows(BITMAPINFOHEADER* dib) {
    const size_t stride = dibutil_row_stride(dib);
    // The stride is 0 for null, so calling for it before the null check is harmless. Having
    // nothing to reverse counts as success.
    if (!dib || stride == 0 || rows_of(dib) < 2) return 1;
    // Taken before any row moves, so a failure leaves the bitmap as it was.
    BYTE* buffer = static_cast<BYTE*>(ocr_mem_malloc(stride, OCR_MEM_HERE));
    if (!buffer) return 0;
    BYTE* bits = dibutil_get_bits(dib);
    const long height = long(rows_of(dib));
    // Stops short of the middle: with 5 rows, 0 and 4, then 1 and 3 change places, and row 2
    // stays.
    for (long i = 0; i < height - i - 1; ++i) {
        BYTE* a = bits + size_t(i) * stride;
        BYTE* b = bits + size_t(height - 1 - i) * stride;
        memcpy(buffer, a, stride);
        memcpy(a, b, stride);
        memcpy(b, buffer, stride);
    }
    ocr_mem_free(buffer, OCR_MEM_HERE);
    return 1;
}
