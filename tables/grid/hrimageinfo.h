// Image information of the second engine: everything the ruled-line stages read per pixel,
// computed once for the work images of a page region (half-size copies, Otsu thresholds,
// gradients at full and half size, Niblack threshold information, and the region binarized
// by an Otsu/extended-Niblack rule), and the ruled-line planes built from it.
//
// Work images: `rgb24` blue, green, red with rows of stride24 bytes; `gray8` rows of stride8
// bytes; 1-bit planes rows of bytes_per_row1 bytes, most significant bit first, 1 = black.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "win32/types.h"

// Parameters of the image information.
struct HRIMAGEPARAM {
    int32_t dpi;            // resolution of the analysed image, taken as a signed 16-bit value
    double niblack_weight;  // Niblack k
    int32_t window;         // odd side of the Niblack window, at least 5
    int32_t min_contrast;   // grey levels
};

// Gradient of one pixel. Packed: the planes of the work block follow each other unpadded.
struct __attribute__((packed)) SOBELINFO {
    int16_t gx;         // -255 .. 255
    int16_t gy;
    int16_t magnitude;  // 0 .. 255
};
static_assert(sizeof(SOBELINFO) == 6, "SOBELINFO is 6 bytes");

// Niblack threshold information of one pixel.
struct NIBINFO {
    uint8_t mean;
    uint8_t deviation;
    uint8_t threshold;
    uint8_t contrast;
};
static_assert(sizeof(NIBINFO) == 4, "NIBINFO is 4 bytes");

// An inclusive region, 16-bit coordinates.
struct HRREGION {
    uint16_t x1;
    uint16_t y1;
    uint16_t x2;
    uint16_t y2;
};

// An inclusive rectangle of signed coordinates.
struct HRRECT {
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
};

struct HRIMAGEINFO {
    HRIMAGEPARAM param;
    int32_t width;           // work images, pixels
    int32_t height;
    int32_t half_width;      // (width + 1) / 2
    int32_t half_height;
    int32_t bytes_per_row1;  // (width + 7) / 8
    int32_t stride8;         // (width + 3) / 4 * 4
    int32_t stride24;        // (3 * width + 3) / 4 * 4
    HRREGION region;         // analysed region, inclusive
    const uint8_t* rgb24;    // not owned
    const uint8_t* gray8;    // not owned
    const uint8_t* bits1;    // not owned
    int32_t work_size;
    uint8_t* work;           // the one owned block holding every plane below, zero-filled
    uint8_t* region_bits;    // the region binarized by the Otsu/extended-Niblack rule
    uint8_t* half_rgb24;     // rows of (3 * half_width + 3) / 4 * 4 bytes
    uint8_t* half_gray8;     // rows of (half_width + 3) / 4 * 4 bytes
    NIBINFO* nib_info;       // width * height; null in the lines-only build, which keeps the planes below
    SOBELINFO* sobel_plane;  // width * height
    SOBELINFO* half_sobel_plane;  // half_width * half_height
    uint8_t* planes;         // 2 bits per pixel, rows of 2 * bytes_per_row1 bytes; the upper bit the candidate mark
    int32_t gray_otsu;
    int32_t sobel_otsu;
    int32_t half_sobel_otsu;
    // The same values as byte planes for the row kernels (rows of width or half_width
    // bytes), in a block of their own: the gradient magnitudes, and the threshold
    // information one field to a plane. Zero wherever the planes above are.
    int32_t aux_size;
    uint8_t* aux;
    uint8_t* magnitude8;       // width x height
    uint8_t* half_magnitude8;  // half_width x half_height
    int16_t* half_gx;          // half_width x half_height each: the gradients' components
    int16_t* half_gy;
    uint8_t* nib_mean;         // width x height each
    uint8_t* nib_deviation;
    uint8_t* nib_threshold;
    uint8_t* nib_contrast;
};

// Results.
#define HRIMAGEINFO_OK 0
#define HRIMAGEINFO_NO_MEMORY 1
#define HRIMAGEINFO_INVALID 2
#define HRIMAGEINFO_THREAD_FAILED 14

// Fills the parameters: dpi as a signed 16-bit value, the window 2 * floor((dpi + 24) / 96)
// + 1 but at least 5. `ignored` is not read.
void hrimageinfo_init_param(HRIMAGEPARAM* param, int dpi, double k, int ignored, int minContrast);

// Builds the whole record for work images of width x height and the region (null: the whole
// image; one reaching past the images is clipped). `resolution` is not read. 0; 1 no
// memory; 2 invalid input (null record, image or parameters, a size below 1 or too large
// for the record, a region that is empty or outside the images) or a failed gradient step;
// 14 a failed thread step. A failed build leaves the record zeroed.
int hrimageinfo_build(HRIMAGEINFO* info, int width, int height, int resolution, const HRREGION* region,
                      const uint8_t* rgb24, const uint8_t* gray8, const uint8_t* bits1, const HRIMAGEPARAM* param);
// The same record as the ruled-line extraction reads it (ExtractKeisen and the planes): the
// packed gradient planes, the half colour image and the packed threshold records are not
// made (null; the threshold information is read from its byte planes), the rest is the
// same, in smaller blocks.
int hrimageinfo_build_for_lines(HRIMAGEINFO* info, int width, int height, const HRREGION* region,
                                const uint8_t* rgb24, const uint8_t* gray8, const uint8_t* bits1,
                                const HRIMAGEPARAM* param);
// Releases the work block and zeroes the record; null is accepted.
void hrimageinfo_free(HRIMAGEINFO* info);
// Releases the work blocks and clears the block pointers and sizes only.
void hrimageinfo_release(HRIMAGEINFO* info);

// 1 when pixel (x, y) of the 1-bit rows is black.
inline int hrimageinfo_bit(const uint8_t* bits, int x, int y, int bytesPerRow) {
    return (bits[static_cast<size_t>(y) * bytesPerRow + (x >> 3)] >> (7 - (x & 7))) & 1;
}

// Integer square root of a variance: exact below 1024, from the binarization engine's table
// up to 65024, 255 above.
int hrimageinfo_isqrt(int v);

// Statistics of a block of columns x rows grey pixels: mean m (at most 255), deviation s and
// threshold T = m + (k64 * s) / 64 (s = 0, T = m when k64 is 0). 0, or -1 for a count of 0.
int hrimageinfo_block_stats(const uint8_t* pixels, int stride, int columns, int rows, int count, int k64,
                            int* threshold, int* mean, int* deviation);
// Contrast of a block at threshold t: |mean of the pixels at or above t - mean of those
// below| (0 when either group is empty), with the two counts.
void hrimageinfo_class_contrast(const uint8_t* pixels, int stride, int columns, int rows, int t, int* contrast,
                                int* highCount, int* lowCount);

// The steps of the build, each over the record's region (exposed for the tests).
int hrimageinfo_gray_otsu(const HRIMAGEINFO* info);
int hrimageinfo_set_sobel_info(HRIMAGEINFO* info);
int hrimageinfo_set_nib_threshold_info(HRIMAGEINFO* info);
int hrimageinfo_binarize_region(HRIMAGEINFO* info);

// Ruled-line plane of direction 1 (horizontal) or 2 (vertical) over the inclusive region,
// limited to the pixels whose mask byte (rows of stride8) has one of its three low bits:
// 255 on dark line-like structures, 128 where runs were extended, 0 elsewhere; candidate
// marks go to the record's mark plane. a: run length, b: extension base, c: contrast
// tolerance. *plane (stride8 x height bytes) is allocated when null. 0; 2 bad direction,
// missing grey or gradient plane or null plane pointer; 1 no memory; or a thread-scheme code.
int hrimageinfo_ruled_line_niblack(HRIMAGEINFO* info, const HRRECT* region, int a, int b, int c, const uint8_t* mask,
                                   int direction, uint8_t** plane);
// What the planes of the two directions over one region have in common, made by the first
// call given it and read by the next: the blocks of pixels the window test can pass over,
// which depend on the grey and threshold planes and the window only, and the adjusted
// thresholds of the pixels of the other blocks, which depend on the threshold information,
// the contrast tolerance and the minimum contrast too (none of them may change between the
// calls). Zero-initialise; free with hrimageinfo_line_share_free.
struct HRLINESHARE {
    int32_t valid;  // 1 once `quiet` holds the rows of the range below
    const uint8_t* gray8;
    const uint8_t* threshold;
    int32_t r, x1, x2, y1, y2, blocks;
    uint8_t* quiet;  // blocks bytes a row of the range, 1 for a block that gives nothing
    size_t quiet_size;
    // With `valid`, 1 when `adjusted` holds, for every pixel of the range outside the quiet
    // blocks, three planes of the range's size: the blended threshold, the depth limit and
    // the blended contrast, made with contrast tolerance c and minimum contrast minC.
    int32_t adjusted_valid;
    int32_t c, minC;
    uint8_t* adjusted;
    size_t adjusted_size;
};
// The plane as hrimageinfo_ruled_line_niblack makes it, with the shared work: `share` (may
// be null) is filled when it holds nothing for this range, and read when it does.
int hrimageinfo_ruled_line_niblack_shared(HRIMAGEINFO* info, const HRRECT* region, int a, int b, int c,
                                          const uint8_t* mask, int direction, uint8_t** plane, HRLINESHARE* share);
void hrimageinfo_line_share_free(HRLINESHARE* share);
// Line flags of the pixel at `centre` in a grey plane: `step` walks along the direction's
// line, `across` to the neighbouring line; window 2r + 1, threshold t, deep threshold d,
// count limits n and L. Bits 1, 2, 4 and 8.
int hrimageinfo_line_flags(const uint8_t* centre, ptrdiff_t step, ptrdiff_t across, int r, int t, int d, int n, int L,
                           int direction);
// The same flags for `count` pixels of one row from `first`, each with its own thresholds
// t[i] and d[i], into flags[i]: for every pixel whose keep[i] is non-zero, or for all when
// keep is null (the others get flags that mean nothing).
void hrimageinfo_line_row_flags(const uint8_t* first, ptrdiff_t step, ptrdiff_t across, int r, const uint8_t* t,
                                const uint8_t* d, const uint8_t* keep, int n, int L, int direction, int count,
                                uint8_t* flags);
// Run extension of a ruled-line plane over the range, forward and then backward along every
// row (direction 1) or column (2): after a run of at least a non-zero pixels, up to b / 2 + 1
// following zero pixels that carry the candidate mark become 128. 0, or 1 when its work
// rows cannot be allocated.
int hrimageinfo_extend_runs(const HRIMAGEINFO* info, const HRRECT* range, int a, int b, int direction,
                            uint8_t* plane);
// Edge plane of the direction over the region: 15 or 240 on the two edges of line strokes,
// found on the half-size gradients. The caller's buffers: `smoothed` half_width x
// half_height values, `sums` max(width, height) integers, `halfMarks` rows of
// (half_width + 3) / 4 * 4 bytes; `edge` stride8 x height bytes.
void hrimageinfo_edge_plane(HRIMAGEINFO* info, const HRRECT* region, int ignored, int a, const uint8_t* mask,
                            int16_t* smoothed, int* sums, uint8_t* halfMarks, int direction, uint8_t* edge);
// The edge plane's hysteresis along one half row of direction 1, forward then backward: a
// chain starts at a marked masked pixel and marks the masked pixels after it whose value
// keeps the sign of the one before and passes 5 (15 positive, 240 negative), up to any other
// pixel. n pixels of `values` (one more readable on each side), of `mask2` (every other
// byte, mask bits 0-2) and of `marks`.
void hrimageinfo_chain_row(int n, const int16_t* values, const uint8_t* mask2, uint8_t* marks);

// Thread bodies (start routines of the threads binding).
void* setSobelInfoSubThread(void* block);
void* setNibThresholdInfoThread(void* block);
void* binarizeOtsuNibExtThread(void* block);
void* binarizeNiblackForRuledLineThread(void* block);
