#include "bincore.h"

#include "memcorewrapper.h"

namespace {

int64_t input_stride64(const BITMAPINFOHEADER* header) {
    const int64_t bytes = header->biBitCount == 24 ? 3 * static_cast<int64_t>(header->biWidth)
                                                   : static_cast<int64_t>(header->biWidth);
    return (bytes + 3) / 4 * 4;
}

// Packs eight flag bytes (0 or 1, the first in the lowest address) into one byte, the
// first flag in the most significant bit.
inline BYTE pack8(const BYTE* flags) {
    uint64_t v;
    memcpy(&v, flags, 8);
    return static_cast<BYTE>((v * 0x8040201008040201ull) >> 56);
}

}  // namespace

int bincore_check_input(const BITMAPINFOHEADER* header, const void* pixels, char** out, const int* outPitch, int x0,
                        int y0, int x1, int y1, bool labelled) {
    if (!header || !pixels || !out || !outPitch) return BINCORE_UNSUPPORTED;
    if (header->biBitCount != 8 && header->biBitCount != 24) return BINCORE_UNSUPPORTED;
    const int64_t width = header->biWidth;
    const int64_t height = header->biHeight < 0 ? -static_cast<int64_t>(header->biHeight) : header->biHeight;
    if (x0 < 0 || x0 > x1 || x1 >= width || y0 < 0 || y0 > y1 || y1 >= height) return BINCORE_UNSUPPORTED;
    if (input_stride64(header) > INT32_MAX) return BINCORE_UNSUPPORTED;
    if (labelled && (x1 - x0 >= kBinLabelMaxSide || y1 - y0 >= kBinLabelMaxSide)) return BINCORE_UNSUPPORTED;
    return BINCORE_OK;
}

int bincore_input_stride(const BITMAPINFOHEADER* header) { return static_cast<int>(input_stride64(header)); }

namespace {

// One loop per formula, so that each inlines to constants. The interleaved channels
// vectorise only with byte shuffles, which the baseline instruction set lacks: an AVX2
// copy is chosen where the processor has it (BINCORE_ROW_CLONES).

// The shift form in 16-bit lanes: with v = 306 R + 601 G + 117 B + 512 = 4 A + C for
// A = 76 R + 150 G + 29 B (at most 65025) and C = 2 R + G + B + 512, v >> 10 is
// (A + (C >> 2)) >> 8, and A + (C >> 2) stays below 65536.
BINCORE_ROW_CLONES void grey_row_fast(const BYTE* __restrict bgr, BYTE* __restrict dst, int w) {
    for (int x = 0; x < w; ++x) {
        const uint16_t blue = bgr[3 * x], green = bgr[3 * x + 1], red = bgr[3 * x + 2];
        const uint16_t a = static_cast<uint16_t>(76 * red + 150 * green + 29 * blue);
        const uint16_t c = static_cast<uint16_t>(2 * red + green + blue + 512);
        dst[x] = static_cast<BYTE>(static_cast<uint16_t>(a + (c >> 2)) >> 8);
    }
}

BINCORE_ROW_CLONES void grey_row_common(const BYTE* __restrict bgr, BYTE* __restrict dst, int w) {
    for (int x = 0; x < w; ++x)
        dst[x] = static_cast<BYTE>(bincore_grey_of(bgr[3 * x], bgr[3 * x + 1], bgr[3 * x + 2], BIN_GREY_COMMON));
}

}  // namespace

int bincore_make_grey(const BITMAPINFOHEADER* header, const BYTE* pixels, int x0, int y0, int x1, int y1,
                      BinGreyFormula formula, BinGrey* grey) {
    const int w = x1 - x0 + 1;
    const int h = y1 - y0 + 1;
    const size_t inStride = static_cast<size_t>(bincore_input_stride(header));
    grey->width = w;
    grey->height = h;
    grey->stride = static_cast<int>((static_cast<int64_t>(w) + 3) / 4 * 4);
    grey->owned = nullptr;
    // biHeight is compared as stored: a top-down image (negative height) is always copied.
    if (header->biBitCount == 8 && w == header->biWidth && h == header->biHeight) {
        grey->pixels = pixels;
        return BINCORE_OK;
    }
    // Every byte is written below (the row pads as zero): no zero fill first.
    BYTE* copy = static_cast<BYTE*>(ocr_mem_malloc(static_cast<size_t>(grey->stride) * static_cast<size_t>(h), OCR_MEM_HERE));
    if (!copy) return BINCORE_NO_MEMORY;
    for (int y = 0; y < h; ++y) {
        const BYTE* src = pixels + static_cast<size_t>(y0 + y) * inStride;
        BYTE* dst = copy + static_cast<size_t>(y) * static_cast<size_t>(grey->stride);
        memset(dst + w, 0, static_cast<size_t>(grey->stride - w));
        if (header->biBitCount == 8) {
            memcpy(dst, src + x0, static_cast<size_t>(w));
        } else {
            const BYTE* bgr = src + static_cast<size_t>(x0) * 3;
            if (formula == BIN_GREY_FAST)
                grey_row_fast(bgr, dst, w);
            else
                grey_row_common(bgr, dst, w);
        }
    }
    grey->pixels = copy;
    grey->owned = copy;
    return BINCORE_OK;
}

void bincore_release_grey(BinGrey* grey) {
    if (grey->owned) ocr_mem_free(grey->owned, OCR_MEM_HERE);
    grey->owned = nullptr;
    grey->pixels = nullptr;
}

int bincore_alloc_output(int width, int height, BinOutput* out) {
    out->width = width;
    out->height = height;
    out->pitch = bincore_pitch(width);
    out->bits = static_cast<BYTE*>(ocr_mem_calloc(static_cast<size_t>(out->pitch), static_cast<size_t>(height), OCR_MEM_HERE));
    return out->bits ? BINCORE_OK : BINCORE_NO_MEMORY;
}

void bincore_release_output(BinOutput* out) {
    if (out->bits) ocr_mem_free(out->bits, OCR_MEM_HERE);
    out->bits = nullptr;
}

void bincore_clear_run(BYTE* row, int xs, int xe) {
    if (xs > xe) return;
    const int first = xs >> 3;
    const int last = xe >> 3;
    const BYTE head = static_cast<BYTE>(0xFF >> (xs & 7));          // xs and the pixels after it
    const BYTE tail = static_cast<BYTE>(0xFF << (7 - (xe & 7)));    // xe and the pixels before it
    if (first == last) {
        row[first] &= static_cast<BYTE>(~(head & tail));
        return;
    }
    row[first] &= static_cast<BYTE>(~head);
    if (last > first + 1) memset(row + first + 1, 0, static_cast<size_t>(last - first - 1));
    row[last] &= static_cast<BYTE>(~tail);
}

void bincore_pack_flags(const BYTE* flags, int count, BYTE* row, int x) {
    int i = 0;
    // Leading pixels up to a byte boundary.
    while (i < count && ((x + i) & 7) != 0) {
        const int px = x + i;
        const BYTE mask = static_cast<BYTE>(0x80 >> (px & 7));
        row[px >> 3] = flags[i] ? static_cast<BYTE>(row[px >> 3] | mask) : static_cast<BYTE>(row[px >> 3] & ~mask);
        ++i;
    }
    BYTE* dst = row + ((x + i) >> 3);
    // Whole 64-pixel stretches as one 8-byte store, the first pixel's byte first.
    for (; i + 64 <= count; i += 64) {
        uint64_t word = 0;
        for (int b = 0; b < 8; ++b) word |= static_cast<uint64_t>(pack8(flags + i + 8 * b)) << (8 * b);
        memcpy(dst, &word, 8);
        dst += 8;
    }
    for (; i + 8 <= count; i += 8) *dst++ = pack8(flags + i);
    for (; i < count; ++i) {
        const int px = x + i;
        const BYTE mask = static_cast<BYTE>(0x80 >> (px & 7));
        row[px >> 3] = flags[i] ? static_cast<BYTE>(row[px >> 3] | mask) : static_cast<BYTE>(row[px >> 3] & ~mask);
    }
}

void BinBlock::reset(void* block) {
    if (block_) ocr_mem_free(block_, OCR_MEM_HERE);
    block_ = block;
}
