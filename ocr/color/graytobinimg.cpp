/*
 * Turns grey images, or bitmaps converted to grey first, into enlarged 1-bit images. A global
 * threshold from mean and deviation rules out light regions cheaply; elsewhere each pixel gets a
 * local threshold, and the difference between grey and threshold is interpolated across every cell
 * of four pixels. graytobinimg_para picks the parameters by resolution and gives the output size,
 * which the caller must allocate before converting.
 */
#include "graytobinimg.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "bitmaptograyimg.h"
#include "core_services.h"
#include "subpixel_niblack.h"

namespace {

constexpr ocr_status kConversion = OCR_STAGE_CONVERSION;

// Grey rows are padded to four bytes, so width 10 takes 12.
inline size_t grey_row(int width) { return (size_t(width) + 3) & ~size_t(3); }
inline size_t bin_row(size_t bin_width) { return ((bin_width + 31) >> 5) * 4; }

inline void set_bit(uint8_t* row, int x) { row[x >> 3] |= uint8_t(0x80u >> (x & 7)); }

// Threshold of pixel (x, y) as the kept byte, so a cached and a fresh value agree.
inline uint8_t kept_threshold(const uint8_t* grey, int width, int height, const subpixel_niblack_param& p, int x,
                              int y) {
    int32_t t = 0;
    subpixel_niblack_dispatch(grey, width, height, p, x, y, &t);
    // Zero doubles as the mark for not computed, so a threshold clamped to zero is worked out
    // again at each use.
    return uint8_t(std::min<int32_t>(255, std::max<int32_t>(0, t)));
}

}  // namespace

ocr_status graytobinimg_para(uint32_t resolution, int32_t width, int32_t height, ocr_bin_image_param* param,
                             int32_t* out_width, int32_t* out_height, int32_t* out_size) {
    // The bounds are inclusive: 85 takes the first set and 86 the second. In each set the third
    // number is twice the second plus one, as in 8 and 17.
    ocr_bin_image_param p;
    if (resolution <= 85)
        p = {-0.5, 8, 17, -0.03};
    else if (resolution <= 95)
        p = {-0.7, 6, 13, -0.01};
    else if (resolution <= 125)
        p = {-0.6, 6, 13, -0.1};
    else if (resolution <= 175)
        p = {-0.9, 3, 7, -0.1};
    else
        p = {-1.1, 2, 5, -0.1};
    if (param) *param = p;
    // The enlargement spans the gaps between pixels, so 10 pixels at magnification 3 take 9 * 3 +
    // 1 = 28, not 30. Unsigned arithmetic lets an overflow wrap instead of being undefined.
    const int32_t w = int32_t(uint32_t(width - 1) * uint32_t(p.magnification) + 1u);
    const int32_t h = int32_t(uint32_t(height - 1) * uint32_t(p.magnification) + 1u);
    if (out_width) *out_width = w;
    if (out_height) *out_height = h;
    if (out_size) *out_size = int32_t(((uint32_t(w) + 31u) >> 5) * uint32_t(h) * 4u);
    return 0;
}

int graytobinimg_global_threshold(const uint8_t* grey, int width, int height, int* threshold, double k0) {
    // The padding bytes of each row count as pixels, so they must be initialised and they
    // influence the threshold.
    const size_t count = grey_row(width) * size_t(height);
    double sum = 0, squares = 0;
    // Integer partial sums per row keep the loop vectorisable; they are exact in a double.
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = grey + size_t(y) * grey_row(width);
        uint64_t s = 0, q = 0;
        for (size_t x = 0; x < grey_row(width); ++x) {
            const uint32_t g = row[x];
            s += g;
            q += g * g;
        }
        sum += double(s);
        squares += double(q);
    }
    const float n = float(count);
    const float mean = float(sum) / n;
    const float variance = float(squares) / n - mean * mean;
    // Float rounding can push the variance of a flat image just below zero, where the root would
    // not be a number.
    const float deviation = variance < 0 ? 0.0f : float(sqrt(double(variance)));
    *threshold = int(double(deviation) * k0 + double(mean));
    return 0;
}

int graytobinimg_binarize(const uint8_t* grey, int width, int height, int n, double k, uint8_t* out, int threshold,
                          int m) {
    if (n <= 1) return 14;
    if (!out) return 2;
    const size_t bw = size_t(width - 1) * size_t(m) + 1, bh = size_t(height - 1) * size_t(m) + 1;
    const size_t out_row = bin_row(bw);
    memset(out, 0, out_row * bh);
    subpixel_niblack_param p;
    if (subpixel_niblack_prepare(&p, m, n, k) != 0) return 14;
    // Without a 2 x 2 cell there is nothing to interpolate; the output stays cleared and the call
    // succeeds.
    if (width < 2 || height < 2) return 0;

    // The kernels read rows of exactly width pixels: padded rows are packed first.
    const size_t stride = grey_row(width), w = size_t(width);
    const uint8_t* packed = grey;
    uint8_t* copy = nullptr;
    if (stride != w) {
        copy = COLOR_ALLOC(uint8_t, w * size_t(height));
        if (!copy) return 1;
        for (int y = 0; y < height; ++y) memcpy(copy + size_t(y) * w, grey + size_t(y) * stride, w);
        packed = copy;
    }
    // Upper thresholds are the bytes kept from the previous cell row (0: not computed yet);
    // lower ones are computed at most once per row.
    uint8_t* upper = COLOR_ALLOC(uint8_t, 2 * w);
    if (!upper) {
        COLOR_FREE(copy);
        return 1;
    }
    uint8_t* lower = upper + w;
    const int m2 = m * m;
    for (int y = 0; y + 1 < height; ++y) {
        const uint8_t* r0 = grey + size_t(y) * stride;
        const uint8_t* r1 = r0 + stride;
        memset(lower, 0, w);
        auto upper_at = [&](int x) {
            if (upper[x] == 0) upper[x] = kept_threshold(packed, width, height, p, x, y);
            return int(upper[x]);
        };
        auto lower_at = [&](int x) {
            if (lower[x] == 0) lower[x] = kept_threshold(packed, width, height, p, x, y + 1);
            return int(lower[x]);
        };
        for (int x = 1; x < width; ++x) {
            const int darkest = std::min(std::min(r0[x - 1], r0[x]), std::min(r1[x - 1], r1[x]));
            // A cell whose darkest corner is above the global threshold stays clear, which also
            // saves computing its local thresholds.
            if (darkest > threshold) continue;
            const int da = r0[x - 1] - upper_at(x - 1), db = r0[x] - upper_at(x);
            const int dc = r1[x - 1] - lower_at(x - 1), dd = r1[x] - lower_at(x);
            const int ox = m * (x - 1);
            for (int i = 0; i <= m; ++i) {
                // Interpolation stays in integers scaled by m * m, so -m2 stands for one grey
                // level below the threshold. With m = 2, da = -10 and the other three differences
                // 6, the top row gives -40, -8 and 24 against -4, which sets the first two bits.
                const int left = (m - i) * da + i * dc, right = (m - i) * db + i * dd;
                uint8_t* row = out + (size_t(m) * size_t(y) + size_t(i)) * out_row;
                for (int j = 0; j <= m; ++j)
                    if ((m - j) * left + j * right <= -m2) set_bit(row, ox + j);
            }
        }
        // The thresholds of row y + 1 become the upper ones of the next pass, which clears the
        // other row before use.
        std::swap(upper, lower);
    }
    // After the swaps either pointer may hold the start of the shared block; the smaller address
    // is the one that was allocated.
    COLOR_FREE(std::min(upper, lower));
    COLOR_FREE(copy);
    return 0;
}

ocr_status graytobinimg_convert(const uint8_t* grey, int32_t width, int32_t height, ocr_bin_image_param param,
                                uint8_t* out) {
    if (!grey) return kConversion | OCR_DETAIL_NULL_POINTER;
    if (param.global_k == 0 || param.magnification == 0 || param.window == 0 || param.niblack_k == 0)
        return kConversion | OCR_DETAIL_BAD_POINTER;
    if (width < 1 || height < 1 || param.magnification < 0) return kConversion | OCR_DETAIL_BAD_POINTER;
    int threshold = 0;
    graytobinimg_global_threshold(grey, width, height, &threshold, param.global_k);
    const int rc = graytobinimg_binarize(grey, width, height, param.window, param.niblack_k, out, threshold,
                                         param.magnification);
    return rc ? kConversion | ocr_status(rc) : 0;
}

ocr_status graytobinimg_convert_bitmap(const BITMAPINFOHEADER* header, const uint8_t* bits,
                                       ocr_bin_image_param param, uint8_t* out) {
    if (!header || !bits) return kConversion | OCR_DETAIL_NULL_POINTER;
    if (!bitmaptograyimg_converts(header->biBitCount) || header->biHeight < 0)
        return kConversion | OCR_DETAIL_UNSUPPORTED;
    const int width = header->biWidth, height = header->biHeight;
    if (width < 1 || height < 1) return kConversion | OCR_DETAIL_BAD_POINTER;
    uint8_t* grey = COLOR_ALLOC(uint8_t, ((size_t(width) + 31) & ~size_t(31)) * size_t(height));
    if (!grey) return OCR_DETAIL_MEMORY;
    bitmaptograyimg_convert(header, bits, grey);
    const ocr_status rc = graytobinimg_convert(grey, width, height, param, out);
    COLOR_FREE(grey);
    return rc;
}

ocr_status graytobinimg_color_to_gray(const uint8_t* bgr, int32_t width, int32_t height, uint8_t* grey) {
    if (!bgr || !grey) return kConversion | OCR_DETAIL_NULL_POINTER;
    if (width < 1 || height < 1) return kConversion | OCR_DETAIL_BAD_POINTER;
    // The source is read as one run of three-byte pixels with the grey padding included, so each
    // of its rows must hold grey_row(width) pixels: width 10 reads 12 pixels or 36 bytes per row.
    const size_t n = grey_row(width) * size_t(height);
    for (size_t i = 0; i < n; ++i)
        grey[i] = uint8_t(int(0.114 * bgr[3 * i] + 0.587 * bgr[3 * i + 1] + 0.299 * bgr[3 * i + 2]));
    return 0;
}
