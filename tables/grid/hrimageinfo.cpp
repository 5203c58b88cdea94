// Image information: half-size images, Otsu thresholds, gradients, Niblack threshold
// information and the binarized region, computed once per page region.
#include "hrimageinfo.h"

#include <math.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "memcorewrapper.h"
#include "niblackutil.h"
#include "tablememory.h"
#include "tablekernels.h"
#include "tablethreads.h"

namespace {

inline int imin(int a, int b) { return a < b ? a : b; }
inline int imax(int a, int b) { return a > b ? a : b; }
inline int iabs(int a) { return a < 0 ? -a : a; }

int floor_div(int a, int b) {
    const int q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Otsu level of a 256-bin histogram: `empty` without pixels, 127 when every pixel is 0 or
// 255, else the first bin with the strictly largest between-class value.
int otsu_level(const uint32_t* hist, int empty) {
    uint64_t total = 0;
    for (int i = 0; i < 256; ++i) total += hist[i];
    if (total == 0) return empty;
    if (static_cast<uint64_t>(hist[0]) + hist[255] == total) return 127;
    const double n = static_cast<double>(total);
    double muT = 0.0;
    for (int i = 0; i < 256; ++i) muT += i * (hist[i] / n);
    double omega = 0.0, mu = 0.0, best = -1.0;
    int level = 0;
    for (int i = 0; i < 256; ++i) {
        const double p = hist[i] / n;
        omega += p;
        mu += i * p;
        const double denom = omega * (1.0 - omega);
        double between = 0.0;
        if (!(denom < 1e-5)) {
            const double d = muT * omega - mu;
            between = d * d / denom;
        }
        if (between > best) {
            best = between;
            level = i;
        }
    }
    return level;
}

// k * 64 truncated toward zero. Beyond +-2^20 every threshold it makes is out of the grey
// range either way, so the bound changes no result; NaN counts as 0.
int weight64(double k) {
    const double v = k * 64.0;
    if (!(v == v)) return 0;
    if (v >= 1048576.0) return 1048576;
    if (v <= -1048576.0) return -1048576;
    return static_cast<int>(v);
}

// T = m + (k64 * s) / 64, truncating toward zero.
inline int niblack_threshold(int m, int k64, int s) {
    return m + static_cast<int>((static_cast<int64_t>(k64) * s) / 64);
}

inline uint8_t stored_threshold(int t) { return (t >= 0 && t < 255) ? static_cast<uint8_t>(t) : 255; }

// The rows of [first, last] that belong to one share: y mod count == index.
inline int first_share_row(int first, int index, int count) {
    const int shift = ((index - first % count) % count + count) % count;
    return first + shift;
}

}  // namespace

void hrimageinfo_init_param(HRIMAGEPARAM* param, int dpi, double k, int ignored, int minContrast) {
    (void)ignored;
    if (!param) return;
    const int d = static_cast<int16_t>(dpi);
    param->dpi = d;
    param->niblack_weight = k;
    param->window = imax(2 * floor_div(d + 24, 96) + 1, 5);
    param->min_contrast = minContrast;
}

int hrimageinfo_isqrt(int v) {
    if (v < 1024) return v <= 0 ? 0 : niblack_small_roots[v];
    return v <= 65024 ? niblack_isqrt_table[(v + 128) >> 8] : 255;
}

int hrimageinfo_block_stats(const uint8_t* pixels, int stride, int columns, int rows, int count, int k64,
                            int* threshold, int* mean, int* deviation) {
    if (count == 0) return -1;
    int64_t sum = 0, squares = 0;
    for (int y = 0; y < rows; ++y) {
        const uint8_t* p = pixels + static_cast<ptrdiff_t>(y) * stride;
        int32_t s = 0, q = 0;
        for (int x = 0; x < columns; ++x) {
            s += p[x];
            q += p[x] * p[x];
        }
        sum += s;
        squares += q;
    }
    int m = static_cast<int>(sum / count);
    if (m > 255) m = 255;
    int s = 0, t = m;
    if (k64 != 0) {
        int64_t variance = squares / count - static_cast<int64_t>(m) * m;
        if (variance < 0) variance = 0;
        s = hrimageinfo_isqrt(variance > 65025 ? 65025 : static_cast<int>(variance));
        t = niblack_threshold(m, k64, s);
    }
    *threshold = t;
    *mean = m;
    *deviation = s;
    return 0;
}

void hrimageinfo_class_contrast(const uint8_t* pixels, int stride, int columns, int rows, int t, int* contrast,
                                int* highCount, int* lowCount) {
    int64_t sumHi = 0, sumLo = 0;
    int nHi = 0, nLo = 0;
    // Row sums of the dark side and of all pixels, as selects: the pixels of an edge window
    // fall on both sides of t in no order a branch could learn.
    for (int y = 0; y < rows; ++y) {
        const uint8_t* p = pixels + static_cast<ptrdiff_t>(y) * stride;
        int32_t lo = 0, all = 0, dark = 0;
        for (int x = 0; x < columns; ++x) {
            const int v = p[x];
            const int below = v < t;
            lo += below ? v : 0;
            dark += below;
            all += v;
        }
        sumLo += lo;
        sumHi += all - lo;
        nLo += dark;
        nHi += (columns > 0 ? columns : 0) - dark;
    }
    *contrast = (nHi == 0 || nLo == 0) ? 0 : static_cast<int>(llabs(sumHi / nHi - sumLo / nLo));
    *highCount = nHi;
    *lowCount = nLo;
}

// ---------------------------------------------------------------------------------------------
// Half-size images.

namespace {

inline uint8_t half_value(int sum) { return sum == 252 ? 255 : static_cast<uint8_t>(sum); }

// The same for the row kernels, in bytes (the sum of four quarters is at most 252), so that
// the vector loops stay in byte lanes.
inline uint8_t quarter_sum(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return static_cast<uint8_t>((a >> 2) + (b >> 2) + (c >> 2) + (d >> 2));
}
inline uint8_t half_byte(uint8_t sum) { return static_cast<uint8_t>(sum | (0 - (sum == 252))); }

// The half pixels of two whole rows that have all four sources: grey, and blue, green, red.
TABLE_ROW_KERNEL
void half_grey_row(int n, const uint8_t* __restrict g0, const uint8_t* __restrict g1, uint8_t* __restrict out) {
    for (int X = 0; X < n; ++X)
        out[X] = half_byte(quarter_sum(g0[2 * X], g0[2 * X + 1], g1[2 * X], g1[2 * X + 1]));
}

// Every byte of the pair sums, a vector loop; the blue, green and red of each pair are
// the first three of its six.
TABLE_ROW_KERNEL
void half_colour_sums(int n, const uint8_t* __restrict c0, const uint8_t* __restrict c1, uint8_t* __restrict out) {
    for (int i = 0; i < n; ++i)
        out[i] = half_byte(quarter_sum(c0[i], c0[i + 3], c1[i], c1[i + 3]));
}

void half_colour_row(int n, const uint8_t* c0, const uint8_t* c1, uint8_t* out) {
    constexpr int kChunk = 256;  // half pixels
    uint8_t sums[6 * kChunk + 1];
    for (int X0 = 0; X0 < n; X0 += kChunk) {
        const int m = n - X0 < kChunk ? n - X0 : kChunk;
        // The last pair's byte 3 .. 5 are not needed: the sums stop at its third byte.
        half_colour_sums(6 * (m - 1) + 3, c0 + 6 * X0, c1 + 6 * X0, sums);
        uint8_t* o = out + 3 * X0;
        // Four bytes a store, the fourth overwritten by the next pixel; the last one alone.
        for (int X = 0; X + 1 < m; ++X) memcpy(o + 3 * X, sums + 6 * X, 4);
        memcpy(o + 3 * (m - 1), sums + 6 * (m - 1), 3);
    }
}

void make_half_images(HRIMAGEINFO* info) {
    const int w = info->width, h = info->height, hw = info->half_width, hh = info->half_height;
    const int fullW = w / 2, fullH = h / 2;  // half pixels with all four sources
    const int s8 = info->stride8, s24 = info->stride24;
    const int hs8 = (hw + 3) / 4 * 4, hs24 = (3 * hw + 3) / 4 * 4;
    const bool colour = info->half_rgb24 != nullptr;
    for (int Y = 0; Y < hh; ++Y) {
        const bool twoRows = 2 * Y + 1 < h;
        const uint8_t* g0 = info->gray8 + static_cast<size_t>(2 * Y) * s8;
        const uint8_t* g1 = twoRows ? g0 + s8 : g0;
        const uint8_t* c0 = info->rgb24 + static_cast<size_t>(2 * Y) * s24;
        const uint8_t* c1 = twoRows ? c0 + s24 : c0;
        uint8_t* __restrict hg = info->half_gray8 + static_cast<size_t>(Y) * hs8;
        uint8_t* __restrict hc = colour ? info->half_rgb24 + static_cast<size_t>(Y) * hs24 : nullptr;
        if (twoRows) {
            half_grey_row(fullW, g0, g1, hg);
            if (colour) half_colour_row(fullW, c0, c1, hc);
            if (fullW < hw) {  // odd width: the last column's two pixels, doubled
                const int x = 2 * fullW;
                hg[fullW] = half_value(((g0[x] >> 2) + (g1[x] >> 2)) * 2);
                for (int ch = 0; ch < 3 && colour; ++ch)
                    hc[3 * fullW + ch] = half_value(((c0[3 * x + ch] >> 2) + (c1[3 * x + ch] >> 2)) * 2);
            }
        } else {  // odd height: the last row's two pixels doubled, the corner's one twice
            for (int X = 0; X < fullW; ++X)
                hg[X] = half_value(((g0[2 * X] >> 2) + (g0[2 * X + 1] >> 2)) * 2);
            for (int X = 0; X < fullW && colour; ++X)
                for (int ch = 0; ch < 3; ++ch)
                    hc[3 * X + ch] = half_value(((c0[6 * X + ch] >> 2) + (c0[6 * X + 3 + ch] >> 2)) * 2);
            if (fullW < hw) {
                const int x = 2 * fullW;
                hg[fullW] = half_value((g0[x] >> 2) * 4);
                for (int ch = 0; ch < 3 && colour; ++ch) hc[3 * fullW + ch] = half_value((c0[3 * x + ch] >> 2) * 4);
            }
        }
    }
    (void)fullH;
    (void)w;
}

}  // namespace

int hrimageinfo_gray_otsu(const HRIMAGEINFO* info) {
    const HRREGION& r = info->region;
    if (r.x1 > r.x2 || r.y1 > r.y2) return 128;
    uint32_t parts[4][256];
    memset(parts, 0, sizeof parts);
    const int n = r.x2 - r.x1 + 1;
    for (int y = r.y1; y <= r.y2; ++y) {
        const uint8_t* p = info->gray8 + static_cast<size_t>(y) * info->stride8 + r.x1;
        int x = 0;
        // Eight equal pixels (paper, a solid stroke) counted at once.
        for (; x + 8 <= n; x += 8) {
            uint64_t eight;
            memcpy(&eight, p + x, 8);
            if (eight == 0x0101010101010101ull * p[x]) {
                parts[0][p[x]] += 8;
                continue;
            }
            for (int k = 0; k < 8; k += 4) {
                ++parts[0][p[x + k]];
                ++parts[1][p[x + k + 1]];
                ++parts[2][p[x + k + 2]];
                ++parts[3][p[x + k + 3]];
            }
        }
        for (; x < n; ++x) ++parts[0][p[x]];
    }
    uint32_t hist[256];
    for (int i = 0; i < 256; ++i) hist[i] = parts[0][i] + parts[1][i] + parts[2][i] + parts[3][i];
    return otsu_level(hist, 128);
}

// ---------------------------------------------------------------------------------------------
// Gradients.

namespace {

struct SobelJob {
    const uint8_t* grey;   // full or half grey image
    int stride;
    int width;             // of the plane
    SOBELINFO* plane;
    uint8_t* magnitudes;   // the byte plane of the magnitudes, the same width
    int16_t* gxPlane;      // planes of the components, the same width (null: none)
    int16_t* gyPlane;
    int x1, x2, y1, y2;    // pixels computed
    bool half;             // the widened kernel of the half-size image
    uint32_t* hists;       // 256 per participant
};

// The gradients of n pixels of a row of the full-size (3 x 3 kernel) or half-size image
// (the widened kernel), each divided as the plane keeps it, then magnitude and level: the
// components only when kept (Components), their magnitudes as 16-bit values only for the
// records (Magnitudes).
template <bool Half, bool Components, bool Magnitudes>
__attribute__((always_inline)) inline void sobel_pixels(int n, const uint8_t* c, ptrdiff_t s,
                                                        int16_t* __restrict across, int16_t* __restrict along,
                                                        int16_t* __restrict gxs, int16_t* __restrict gys,
                                                        int16_t* __restrict mags, uint8_t* __restrict levels,
                                                        uint8_t* __restrict mag8) {
    const auto finish = [&](int i, int gx, int gy) __attribute__((always_inline)) {
        if (Components) {
            gxs[i] = static_cast<int16_t>(gx);
            gys[i] = static_cast<int16_t>(gy);
        }
        const int ax = iabs(gx), ay = iabs(gy);
        const int big = imax(ax, ay), small = imin(ax, ay);
        const int mag = imin(big + (small >> 1), 255);
        if (Magnitudes) mags[i] = static_cast<int16_t>(mag);
        mag8[i] = static_cast<uint8_t>(mag);
        levels[i] = static_cast<uint8_t>(imin(big, 255));
    };
    // The kernels are separable: each column's smoothed sum (across) and difference (along)
    // once, from the columns `Half ? 2 : 1` before the first pixel to as many after the last;
    // then the gradients from the columns around each pixel.
    const uint8_t* u1 = c - s;
    const uint8_t* d1 = c + s;
    if (!Half) {
        for (int i = -1; i <= n; ++i) {
            across[i + 1] = static_cast<int16_t>(u1[i] + 2 * c[i] + d1[i]);
            along[i + 1] = static_cast<int16_t>(d1[i] - u1[i]);
        }
        const int16_t* __restrict v = across + 1;
        const int16_t* __restrict h = along + 1;
        for (int i = 0; i < n; ++i) {
            const int16_t gx = static_cast<int16_t>(v[i + 1] - v[i - 1]);
            const int16_t gy = static_cast<int16_t>(h[i - 1] + 2 * h[i] + h[i + 1]);
            finish(i, static_cast<int16_t>(gx / 4), static_cast<int16_t>(gy / 4));
        }
    } else {
        const uint8_t* u2 = c - 2 * s;
        const uint8_t* d2 = c + 2 * s;
        for (int i = -2; i <= n + 1; ++i) {
            across[i + 2] = static_cast<int16_t>(u1[i] + 2 * c[i] + d1[i]);
            along[i + 2] = static_cast<int16_t>(d2[i] + d1[i] - u1[i] - u2[i]);
        }
        const int16_t* __restrict v = across + 2;
        const int16_t* __restrict h = along + 2;
        for (int i = 0; i < n; ++i) {
            const int16_t gx = static_cast<int16_t>(v[i + 2] + v[i + 1] - v[i - 1] - v[i - 2]);
            const int16_t gy = static_cast<int16_t>(2 * h[i] + h[i - 1] + h[i + 1]);
            finish(i, static_cast<int16_t>(gx / 8), static_cast<int16_t>(gy / 8));
        }
    }
}

// One row of gradients: the components into gxs and gys when those are not null, the
// records when `out` is not null (which takes the components and mags as its work rows);
// across and along are work rows of n + 4.
TABLE_ROW_KERNEL
void sobel_row(int n, const uint8_t* c, ptrdiff_t s, bool half, int16_t* __restrict across,
               int16_t* __restrict along, int16_t* __restrict gxs, int16_t* __restrict gys,
               int16_t* __restrict mags, uint8_t* __restrict levels, SOBELINFO* __restrict out,
               uint8_t* __restrict mag8) {
    if (out) {
        if (half)
            sobel_pixels<true, true, true>(n, c, s, across, along, gxs, gys, mags, levels, mag8);
        else
            sobel_pixels<false, true, true>(n, c, s, across, along, gxs, gys, mags, levels, mag8);
        for (int i = 0; i < n; ++i) {
            out[i].gx = gxs[i];
            out[i].gy = gys[i];
            out[i].magnitude = mags[i];
        }
    } else if (gxs) {
        if (half)
            sobel_pixels<true, true, false>(n, c, s, across, along, gxs, gys, mags, levels, mag8);
        else
            sobel_pixels<false, true, false>(n, c, s, across, along, gxs, gys, mags, levels, mag8);
    } else {
        if (half)
            sobel_pixels<true, false, false>(n, c, s, across, along, gxs, gys, mags, levels, mag8);
        else
            sobel_pixels<false, false, false>(n, c, s, across, along, gxs, gys, mags, levels, mag8);
    }
}

int sobel_rows(void* jobPtr, int index, int count) {
    SobelJob* job = static_cast<SobelJob*>(jobPtr);
    uint32_t* hist = job->hists + static_cast<size_t>(index) * 256;
    const int n = job->x2 - job->x1 + 1;
    if (n <= 0) return 0;
    int16_t* const scratch = static_cast<int16_t*>(
        ocr_mem_malloc(sizeof(int16_t) * (6 * n + 8) + sizeof(uint32_t) * 1024, OCR_MEM_HERE));
    if (!scratch) return 1;
    int16_t* __restrict gxs = scratch;
    int16_t* __restrict gys = scratch + n;
    int16_t* __restrict mags = scratch + 2 * n;
    uint8_t* __restrict levels = reinterpret_cast<uint8_t*>(scratch + 3 * n);
    uint32_t* const part = reinterpret_cast<uint32_t*>(scratch + 4 * n);
    int16_t* const across = reinterpret_cast<int16_t*>(part + 1024);  // the column rows, n + 4 each
    int16_t* const along = across + n + 4;
    memset(part, 0, sizeof(uint32_t) * 1024);
    const ptrdiff_t s = job->stride;
    for (int y = first_share_row(job->y1, index, count); y <= job->y2; y += count) {
        const uint8_t* c = job->grey + static_cast<ptrdiff_t>(y) * s + job->x1;
        const ptrdiff_t at = static_cast<ptrdiff_t>(y) * job->width + job->x1;
        // The components straight into their planes when those are kept, into the work rows
        // when only the records take them, not at all without either.
        int16_t* const gx = job->gxPlane ? job->gxPlane + at : job->plane ? gxs : nullptr;
        int16_t* const gy = job->gyPlane ? job->gyPlane + at : job->plane ? gys : nullptr;
        sobel_row(n, c, s, job->half, across, along, gx, gy, mags, levels, job->plane ? job->plane + at : nullptr,
                  job->magnitudes + at);
        // Four partial histograms: most levels fall in a few bins, and one counter would make
        // every pixel wait for the last one's increment. Level 0 is not counted (the
        // threshold leaves those pixels out), so eight of them at once are skipped.
        int i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t eight;
            memcpy(&eight, levels + i, 8);
            if (!eight) continue;
            for (int k = 0; k < 8; k += 4) {
                ++part[levels[i + k]];
                ++part[256 + levels[i + k + 1]];
                ++part[512 + levels[i + k + 2]];
                ++part[768 + levels[i + k + 3]];
            }
        }
        for (; i < n; ++i) ++part[levels[i]];
    }
    for (int b = 0; b < 256; ++b) hist[b] += part[b] + part[256 + b] + part[512 + b] + part[768 + b];
    ocr_mem_free(scratch, OCR_MEM_HERE);
    return 0;
}

// One gradient plane through the thread scheme; its Otsu threshold, or -1 on failure.
int sobel_plane(SobelJob& job) {
    const int participants = table_thread_participants();
    job.hists = static_cast<uint32_t*>(ocr_mem_calloc(static_cast<size_t>(participants) * 256, sizeof(uint32_t),
                                                      OCR_MEM_HERE));
    if (!job.hists) return -1;
    const int rc = table_share_run(participants, setSobelInfoSubThread, sobel_rows, &job, 1);
    uint32_t hist[256] = {};
    for (int p = 0; p < participants; ++p)
        for (int i = 0; i < 256; ++i) hist[i] += job.hists[static_cast<size_t>(p) * 256 + i];
    hist[0] = 0;  // pixels without gradient take no part
    ocr_mem_free(job.hists, OCR_MEM_HERE);
    job.hists = nullptr;
    if (rc != 0) return -1;
    return otsu_level(hist, 0);
}

// The pixels the gradient step writes, full or half size: every row y1 .. y2 from x1 to x2
// (nothing when x1 > x2 or y1 > y2).
HRRECT sobel_rect(const HRIMAGEINFO* info, bool half) {
    const HRREGION& r = info->region;
    if (!half)
        return HRRECT{imax(1, r.x1 - 1), imax(1, r.y1 - 1), imin(info->width - 2, r.x2 + 1),
                      imin(info->height - 2, r.y2 + 1)};
    return HRRECT{r.x1 < 6 ? 2 : r.x1 / 2 - 1, r.y1 < 6 ? 2 : r.y1 / 2 - 1, imin(info->half_width - 3, (r.x2 + 1) / 2 + 1),
                  imin(info->half_height - 3, (r.y2 + 1) / 2 + 1)};
}

// The pixels the threshold-information step writes, the same way.
HRRECT nib_rect(const HRIMAGEINFO* info) {
    const HRREGION& rg = info->region;
    const int w = info->width, h = info->height, r = info->param.window / 2;
    return HRRECT{imax(r, rg.x1 - r), imax(r, rg.y1 - r), imin(w - r - 1, rg.x2 + r), imin(h - r - 1, rg.y2 + r)};
}

// Zeroes what a step leaves unwritten in a plane of width x height elements of `size`
// bytes: everything outside the rectangle it writes whole (all of it when that is empty).
void zero_outside(void* plane, size_t size, int width, int height, const HRRECT& written) {
    uint8_t* p = static_cast<uint8_t*>(plane);
    const size_t row = size * static_cast<size_t>(width);
    if (written.x1 > written.x2 || written.y1 > written.y2) {
        memset(p, 0, row * static_cast<size_t>(height));
        return;
    }
    memset(p, 0, row * static_cast<size_t>(written.y1));
    for (int y = written.y1; y <= written.y2; ++y) {
        uint8_t* r = p + row * static_cast<size_t>(y);
        memset(r, 0, size * static_cast<size_t>(written.x1));
        memset(r + size * static_cast<size_t>(written.x2 + 1), 0, size * static_cast<size_t>(width - 1 - written.x2));
    }
    memset(p + row * static_cast<size_t>(written.y2 + 1), 0, row * static_cast<size_t>(height - 1 - written.y2));
}

}  // namespace

void* setSobelInfoSubThread(void* block) { return table_share_body(block); }

int hrimageinfo_set_sobel_info(HRIMAGEINFO* info) {
    const int w = info->width;
    SobelJob full{};
    full.grey = info->gray8;
    full.stride = info->stride8;
    full.width = w;
    full.plane = info->sobel_plane;
    full.magnitudes = info->magnitude8;
    const HRRECT fr = sobel_rect(info, false);
    full.x1 = fr.x1;
    full.x2 = fr.x2;
    full.y1 = fr.y1;
    full.y2 = fr.y2;
    const int otsu = sobel_plane(full);
    if (otsu < 0) return HRIMAGEINFO_INVALID;
    info->sobel_otsu = otsu;

    const int hw = info->half_width;
    SobelJob half{};
    half.grey = info->half_gray8;
    half.stride = (hw + 3) / 4 * 4;
    half.width = hw;
    half.plane = info->half_sobel_plane;
    half.magnitudes = info->half_magnitude8;
    half.gxPlane = info->half_gx;
    half.gyPlane = info->half_gy;
    half.half = true;
    const HRRECT hr = sobel_rect(info, true);
    half.x1 = hr.x1;
    half.x2 = hr.x2;
    half.y1 = hr.y1;
    half.y2 = hr.y2;
    const int halfOtsu = sobel_plane(half);
    if (halfOtsu < 0) return HRIMAGEINFO_INVALID;
    info->half_sobel_otsu = halfOtsu;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Niblack threshold information.

namespace {

struct NibJob {
    HRIMAGEINFO* info;
    int x1, x2, y1, y2;
    int r, k64;
};

inline int exact_quotient(int x, int n) { return static_cast<int>(static_cast<float>(x) / static_cast<float>(n)); }

// The roots of the variances of edge windows, one table look-up each (in 32-bit lanes the
// look-ups cost less than the flat pixels' bit search and its narrowing).
constexpr int kFlatRoots = 16384;
struct FlatRoots {
    int32_t wide[kFlatRoots];  // 32-bit entries, for gathered look-ups
    FlatRoots() {
        for (int v = 0; v < kFlatRoots; ++v) wide[v] = hrimageinfo_isqrt(v);
    }
};
const FlatRoots flat_roots;

// The roots of n variances in place, a vector loop of look-ups; a variance past the table
// takes the full root afterwards.
TABLE_ROW_KERNEL
void flat_roots_row(int n, int32_t* __restrict v) {
    int32_t beyond = 0;
    const int32_t* __restrict wide = flat_roots.wide;
    for (int i = 0; i < n; ++i) {
        const int32_t x = v[i];
        const int32_t outside = x >= kFlatRoots;
        beyond |= outside;
        const int32_t r = wide[x & (kFlatRoots - 1)];
        v[i] = outside ? x : r;
    }
    if (beyond)
        for (int i = 0; i < n; ++i)
            if (v[i] >= kFlatRoots) v[i] = hrimageinfo_isqrt(v[i]);
}

// The roots of the variances of the threshold information without table look-ups (a
// vector look-up is a gather, slow here): below 1024 the exact root; above, the
// binarization engine's table at (v + 128) / 256, which is the exact root of that index's
// value 256 j (its floor) plus one on a few runs of indexes. Those runs, read from the
// table once: the kernels add them by comparisons. A table needing more runs than kept
// (or a variance from index 64 on) takes the scalar path.
constexpr int kRootRuns = 4;
constexpr int kRootIndexes = 64;  // the indexes the runs cover; a flat pixel's v < 15700 gives below 62
struct RootRuns {
    uint16_t first[kRootRuns];
    uint16_t span[kRootRuns];  // last - first of each run
    bool usable;
    RootRuns() : first(), span(), usable(true) {
        for (int k = 0; k < kRootRuns; ++k) first[k] = 0xFFFF;  // empty: no index reaches it
        int runs = 0;
        for (int j = 4; j < kRootIndexes; ++j) {
            int r = 0;
            while ((r + 1) * (r + 1) <= 256 * j) ++r;
            const int extra = niblack_isqrt_table[j] - r;
            if (extra == 0) continue;
            if (extra != 1) {
                usable = false;
                return;
            }
            if (runs > 0 && first[runs - 1] + span[runs - 1] + 1 == j) {
                ++span[runs - 1];
                continue;
            }
            if (runs == kRootRuns) {
                usable = false;
                return;
            }
            first[runs] = static_cast<uint16_t>(j);
            span[runs] = 0;
            ++runs;
        }
    }
};
const RootRuns root_runs;

// The variance from which a flat pixel takes the scalar path.
constexpr int kFlatScalarVariance = 256 * kRootIndexes - 128;

// One flat pixel's threshold information from its five samples by the block rules.
NIBINFO flat_nib_pixel(const uint8_t* samples, int k64) {
    int t = 0, m = 0, sd = 0, contrast = 0, hi = 0, lo = 0;
    hrimageinfo_block_stats(samples, 5, 5, 1, 5, k64, &t, &m, &sd);
    hrimageinfo_class_contrast(samples, 5, 5, 1, t, &contrast, &hi, &lo);
    NIBINFO nb;
    nb.mean = static_cast<uint8_t>(imin(m, 255));
    nb.deviation = static_cast<uint8_t>(imax(0, imin(sd, 255)));
    nb.threshold = static_cast<uint8_t>((t >= 0 && t < 255) ? t : 255);
    nb.contrast = static_cast<uint8_t>(imin(contrast, 255));
    return nb;
}

// x / n for 0 <= x <= 1020 and n = 1 .. 4 given as the masks of n == 1, 2, 3: x / 3 is the
// high half of x * 21846, exact in that range.
inline uint16_t quotient_by_masks(uint16_t x, bool one, bool two, bool three) {
    const uint16_t third = static_cast<uint16_t>((static_cast<uint32_t>(x) * 21846u) >> 16);
    return one ? x : two ? static_cast<uint16_t>(x >> 1) : three ? third : static_cast<uint16_t>(x >> 2);
}

// Flat pixels go in blocks of kFlatBlock through 16-bit work rows: the samples are first
// widened, so that every step runs in 16-bit lanes (but the sum of squares): the mean is
// the high half of sum * 13108 (exact below 16384), the squares' quotient a single-precision
// product by 0.2 truncated (exact below 400 000, and they stay below 325 126), v = q - m^2
// never negative (the squares are at least 5 m^2). The root a single-precision square root
// truncated (exact: every value is an integer below 2^24) and the table's runs.
constexpr int kFlatBlock = 256;
struct FlatRows {
    uint16_t a[5][kFlatBlock];  // the samples
    uint16_t sum[kFlatBlock];
    uint16_t mean[kFlatBlock], dev[kFlatBlock], thr[kFlatBlock], con[kFlatBlock];
    int16_t t[kFlatBlock];  // the threshold clamped to 0 .. 256
};

// The mean and variance of each pixel's samples.
__attribute__((always_inline)) inline void flat_moments(int n, FlatRows& w, uint16_t* __restrict var) {
    const uint16_t* __restrict a0s = w.a[0];
    const uint16_t* __restrict a1s = w.a[1];
    const uint16_t* __restrict a2s = w.a[2];
    const uint16_t* __restrict a3s = w.a[3];
    const uint16_t* __restrict a4s = w.a[4];
    uint16_t* __restrict sums = w.sum;
    uint16_t* __restrict mean = w.mean;
    for (int i = 0; i < n; ++i) {
        const uint16_t a0 = a0s[i], a1 = a1s[i], a2 = a2s[i], a3 = a3s[i], a4 = a4s[i];
        const uint16_t sum = static_cast<uint16_t>(a0 + a1 + a2 + a3 + a4);
        const uint16_t m = static_cast<uint16_t>((static_cast<uint32_t>(sum) * 13108u) >> 16);
        const int32_t squares = static_cast<uint16_t>(a0 * a0) + static_cast<uint16_t>(a1 * a1) +
                                static_cast<uint16_t>(a2 * a2) + static_cast<uint16_t>(a3 * a3) +
                                static_cast<uint16_t>(a4 * a4);
        const uint16_t q = static_cast<uint16_t>(static_cast<int32_t>(static_cast<float>(squares) * 0.2f));
        sums[i] = sum;
        mean[i] = m;
        var[i] = static_cast<uint16_t>(q - static_cast<uint16_t>(m * m));
    }
}

// The deviations of the variances (0 without a weight); 1 when one of them takes the
// scalar path.
__attribute__((always_inline)) inline int flat_deviations(int n, int16_t weighted, const uint16_t* __restrict var,
                                                     uint16_t* __restrict dev) {
    const uint16_t f0 = root_runs.first[0], f1 = root_runs.first[1], f2 = root_runs.first[2],
                   f3 = root_runs.first[3];
    const uint16_t s0 = root_runs.span[0], s1 = root_runs.span[1], s2 = root_runs.span[2], s3 = root_runs.span[3];
    uint16_t top = 0;
    for (int i = 0; i < n; ++i) {
        const uint16_t v = var[i];
        top = v > top ? v : top;
        const bool big = v >= 1024;
        const uint16_t rounded = static_cast<uint16_t>(v + 128);
        const uint16_t u = big ? static_cast<uint16_t>(rounded & ~255) : v;
        const int16_t r = static_cast<int16_t>(static_cast<int32_t>(sqrtf(static_cast<float>(u))));
        const uint16_t j = static_cast<uint16_t>(rounded >> 8);
        const bool run = (static_cast<uint16_t>(j - f0) <= s0) | (static_cast<uint16_t>(j - f1) <= s1) |
                         (static_cast<uint16_t>(j - f2) <= s2) | (static_cast<uint16_t>(j - f3) <= s3);
        dev[i] = static_cast<uint16_t>((r + (big & run)) & weighted);
    }
    return top >= kFlatScalarVariance;
}

// The thresholds: as stored, and clamped to 0 .. 256. Narrow: |k64| <= 128, the weight's
// product fits 16 bits.
template <bool Narrow>
__attribute__((always_inline)) inline void flat_thresholds(int n, int k64, FlatRows& w) {
    const int16_t k16 = static_cast<int16_t>(Narrow ? k64 : 0);
    const uint16_t* __restrict mean = w.mean;
    const uint16_t* __restrict dev = w.dev;
    uint16_t* __restrict thr = w.thr;
    int16_t* __restrict tcs = w.t;
    for (int i = 0; i < n; ++i) {
        const int16_t m = static_cast<int16_t>(mean[i]), sd = static_cast<int16_t>(dev[i]);
        if (Narrow) {
            // t within -510 .. 765: as unsigned 16 bits a negative one is above 255 too.
            const int16_t p = static_cast<int16_t>(k16 * sd);
            const int16_t t = static_cast<int16_t>(m + p / 64);
            const uint16_t bits = static_cast<uint16_t>(t);
            thr[i] = bits < 255 ? bits : static_cast<uint16_t>(255);
            tcs[i] = t < 0 ? static_cast<int16_t>(0) : t > 256 ? static_cast<int16_t>(256) : t;
        } else {
            const int t = m + (k64 * sd) / 64;
            thr[i] = static_cast<uint16_t>(static_cast<unsigned>(t) < 255u ? static_cast<unsigned>(t) : 255u);
            tcs[i] = static_cast<int16_t>(imin(imax(t, 0), 256));
        }
    }
}

// The contrast of each pixel's five samples at its clamped threshold: the comparison with
// it is the mask.
__attribute__((always_inline)) inline void flat_contrast(int n, FlatRows& w) {
    const int16_t* __restrict a0s = reinterpret_cast<const int16_t*>(w.a[0]);
    const int16_t* __restrict a1s = reinterpret_cast<const int16_t*>(w.a[1]);
    const int16_t* __restrict a2s = reinterpret_cast<const int16_t*>(w.a[2]);
    const int16_t* __restrict a3s = reinterpret_cast<const int16_t*>(w.a[3]);
    const int16_t* __restrict a4s = reinterpret_cast<const int16_t*>(w.a[4]);
    const uint16_t* __restrict sums = w.sum;
    const int16_t* __restrict tcs = w.t;
    uint16_t* __restrict con = w.con;
    for (int i = 0; i < n; ++i) {
        const int16_t tc = tcs[i];
        const int16_t v0 = a0s[i], v1 = a1s[i], v2 = a2s[i], v3 = a3s[i], v4 = a4s[i];
        const uint16_t l0 = v0 < tc ? 0xFFFF : 0, l1 = v1 < tc ? 0xFFFF : 0, l2 = v2 < tc ? 0xFFFF : 0,
                       l3 = v3 < tc ? 0xFFFF : 0, l4 = v4 < tc ? 0xFFFF : 0;
        const uint16_t sumLo = static_cast<uint16_t>((v0 & l0) + (v1 & l1) + (v2 & l2) + (v3 & l3) + (v4 & l4));
        const uint16_t nLo = static_cast<uint16_t>(0 - (l0 + l1 + l2 + l3 + l4));
        // nHi = 5 - nLo: its masks are nLo's read backwards.
        const bool lo1 = nLo == 1, lo2 = nLo == 2, lo3 = nLo == 3, lo4 = nLo == 4;
        const int16_t lo = static_cast<int16_t>(quotient_by_masks(sumLo, lo1, lo2, lo3));
        const int16_t hi = static_cast<int16_t>(quotient_by_masks(static_cast<uint16_t>(sums[i] - sumLo), lo4, lo3, lo2));
        // Both means are grey values: their difference needs no clamp.
        const int16_t diff = static_cast<int16_t>(lo - hi);
        const bool both = static_cast<uint16_t>(nLo - 1) <= 3;
        con[i] = both ? static_cast<uint16_t>(diff < 0 ? -diff : diff) : 0;
    }
}

// n bytes of v, a whole block of kFlatBlock as 32-byte stores: the compiler makes a memset
// of a few hundred bytes a string store, whose start costs about as much as the block.
typedef uint8_t FillBytes __attribute__((vector_size(32)));
__attribute__((always_inline)) inline void fill_block(uint8_t* p, uint8_t v, int n) {
    if (n != kFlatBlock) {
        memset(p, v, static_cast<size_t>(n));
        return;
    }
    const FillBytes bytes = FillBytes{} + v;
    for (int k = 0; k < kFlatBlock; k += 32) memcpy(p + k, &bytes, 32);
}

// Threshold information of n flat pixels from c on (rows of `stride` bytes) from their five
// samples, the centre and the ends of the window across and along (r away): into the byte
// planes and, when `out` is not null, the packed records.
TABLE_ROW_KERNEL void flat_nib_row(int n, int k64, const uint8_t* c, int r, ptrdiff_t stride, NIBINFO* __restrict out,
                                   uint8_t* __restrict mean, uint8_t* __restrict dev, uint8_t* __restrict thr,
                                   uint8_t* __restrict con) {
    static_assert(sizeof(NIBINFO) == 4 && offsetof(NIBINFO, mean) == 0 && offsetof(NIBINFO, contrast) == 3,
                  "a record is its four bytes in field order");
    FlatRows w;
    const bool narrow = k64 >= -128 && k64 <= 128;
    for (int b0 = 0; b0 < n; b0 += kFlatBlock) {
        const int bn = n - b0 < kFlatBlock ? n - b0 : kFlatBlock;
        const uint8_t* const centre = c + b0;
        const uint8_t* const rows[5] = {centre, centre - r, centre + r, centre - r * stride, centre + r * stride};
        // A block whose samples are all one grey value g (paper, a solid area) has mean and
        // threshold g, deviation and contrast 0. Tested eight samples at a time, up to the
        // first that differ: the centre row's from r before the block to r after it (the
        // samples across), the rows r above and below.
        const uint8_t g = centre[0];
        const uint64_t eight = 0x0101010101010101ull * g;
        const uint8_t* const ranges[3] = {centre - r, rows[3], rows[4]};
        const int lengths[3] = {bn + 2 * r, bn, bn};
        bool uniform = true;
        for (int k = 0; k < 3 && uniform; ++k) {
            const uint8_t* p = ranges[k];
            int i = 0;
            for (; i + 8 <= lengths[k] && uniform; i += 8) {
                uint64_t word;
                memcpy(&word, p + i, 8);
                uniform = word == eight;
            }
            for (; i < lengths[k] && uniform; ++i) uniform = p[i] == g;
        }
        if (uniform) {
            fill_block(mean + b0, g, bn);
            fill_block(dev + b0, 0, bn);
            fill_block(thr + b0, g, bn);
            fill_block(con + b0, 0, bn);
            if (out) {
                const NIBINFO same{g, 0, g, 0};
                for (int i = 0; i < bn; ++i) out[b0 + i] = same;
            }
            continue;
        }
        {
            const uint8_t* __restrict s0 = rows[0];
            const uint8_t* __restrict s1 = rows[1];
            const uint8_t* __restrict s2 = rows[2];
            const uint8_t* __restrict s3 = rows[3];
            const uint8_t* __restrict s4 = rows[4];
            uint16_t* __restrict d0 = w.a[0];
            uint16_t* __restrict d1 = w.a[1];
            uint16_t* __restrict d2 = w.a[2];
            uint16_t* __restrict d3 = w.a[3];
            uint16_t* __restrict d4 = w.a[4];
            for (int i = 0; i < bn; ++i) {
                d0[i] = s0[i];
                d1[i] = s1[i];
                d2[i] = s2[i];
                d3[i] = s3[i];
                d4[i] = s4[i];
            }
        }
        uint16_t var[kFlatBlock];
        flat_moments(bn, w, var);
        const int scalar = flat_deviations(bn, k64 == 0 ? 0 : -1, var, w.dev) && k64 != 0;
        if (narrow)
            flat_thresholds<true>(bn, k64, w);
        else
            flat_thresholds<false>(bn, k64, w);
        flat_contrast(bn, w);
        if (scalar || !root_runs.usable)
            for (int i = 0; i < bn; ++i) {
                uint8_t s[5];
                for (int k = 0; k < 5; ++k) s[k] = rows[k][i];
                const int sq = s[0] * s[0] + s[1] * s[1] + s[2] * s[2] + s[3] * s[3] + s[4] * s[4];
                const int m = (s[0] + s[1] + s[2] + s[3] + s[4]) / 5;
                if (root_runs.usable && sq / 5 - m * m < kFlatScalarVariance) continue;
                const NIBINFO nb = flat_nib_pixel(s, k64);
                w.mean[i] = nb.mean;
                w.dev[i] = nb.deviation;
                w.thr[i] = nb.threshold;
                w.con[i] = nb.contrast;
            }
        uint8_t* __restrict db = dev + b0;
        uint8_t* __restrict tb = thr + b0;
        uint8_t* __restrict cb = con + b0;
        uint8_t* __restrict mb = mean + b0;
        for (int i = 0; i < bn; ++i) {
            mb[i] = static_cast<uint8_t>(w.mean[i]);
            db[i] = static_cast<uint8_t>(w.dev[i]);
            tb[i] = static_cast<uint8_t>(w.thr[i]);
            cb[i] = static_cast<uint8_t>(w.con[i]);
        }
        if (!out) continue;
        // Records have byte alignment only: each is stored as one word through memcpy.
        uint8_t* __restrict o = reinterpret_cast<uint8_t*>(out + b0);
        for (int i = 0; i < bn; ++i) {
            const uint16_t lo = static_cast<uint16_t>(w.mean[i] | (w.dev[i] << 8));
            const uint16_t hi = static_cast<uint16_t>(w.thr[i] | (w.con[i] << 8));
            const uint32_t v = static_cast<uint32_t>(lo) | (static_cast<uint32_t>(hi) << 16);
            memcpy(o + 4 * i, &v, 4);
        }
    }
}

// The widest window whose sums stay below 2^24 (win^2 * 255^2): their quotients are then
// exact as single-precision divisions truncated, so the edge rows below vectorise.
constexpr int kVectorWindow = 15;

// Edge pixels are looked for in blocks of this many.
constexpr int kEdgeBlock = 16;
static_assert(kEdgeBlock == 16, "the block scan reads a block as two 64-bit words");
// Edge spans are computed in multiples of this many pixels where the row allows.
constexpr int kSpanUnit = 32;


// Window sums of n pixels from their column sums (win columns apart, win <= kVectorWindow):
// for the usual windows each pixel's W columns in registers (W fixed: the loop unrolls).
template <int W>
__attribute__((always_inline)) inline void window_columns(int n, const int32_t* __restrict colSum,
                                                          const int32_t* __restrict colSq, int32_t* __restrict sum,
                                                          int32_t* __restrict sq) {
    for (int i = 0; i < n; ++i) {
        int32_t s = 0, q = 0;
        for (int dx = 0; dx < W; ++dx) {
            s += colSum[i + dx];
            q += colSq[i + dx];
        }
        sum[i] = s;
        sq[i] = q;
    }
}

TABLE_ROW_KERNEL void window_sums(int n, int win, const int32_t* __restrict colSum, const int32_t* __restrict colSq,
                                  int32_t* __restrict sum, int32_t* __restrict sq) {
    switch (win) {
        case 5: window_columns<5>(n, colSum, colSq, sum, sq); return;
        case 7: window_columns<7>(n, colSum, colSq, sum, sq); return;
        case 9: window_columns<9>(n, colSum, colSq, sum, sq); return;
        default: break;
    }
    for (int i = 0; i < n; ++i) sum[i] = sq[i] = 0;
    for (int dx = 0; dx < win; ++dx)
        for (int i = 0; i < n; ++i) {
            sum[i] += colSum[i + dx];
            sq[i] += colSq[i + dx];
        }
}

// The dark side of each pixel's window under its own threshold: the count and the sum of the
// pixels below it. t is clamped to 0 .. 256, which keeps every comparison with a grey value.
// The sign of v - t (-256 .. 255) is the mask, everything in 16-bit lanes; a window row's W
// pixels in one pass over the span (W fixed: the position loop unrolls), one pass a row.
template <int W>
__attribute__((always_inline)) inline void dark_rows(int n, const uint8_t* first, ptrdiff_t stride,
                                                     const int16_t* __restrict t, uint16_t* __restrict sumLo,
                                                     uint16_t* __restrict nLo) {
    for (int i = 0; i < n; ++i) sumLo[i] = nLo[i] = 0;
    for (int dy = 0; dy < W; ++dy) {
        const uint8_t* __restrict row = first + dy * stride;
        for (int i = 0; i < n; ++i) {
            uint16_t lo = sumLo[i], count = nLo[i];
            for (int dx = 0; dx < W; ++dx) {
                const uint8_t v = row[i + dx];
                const int16_t d = static_cast<int16_t>(static_cast<int16_t>(v) - t[i]);
                const uint16_t below = static_cast<uint16_t>(d >> 15);
                lo = static_cast<uint16_t>(lo + (v & below));
                count = static_cast<uint16_t>(count - below);
            }
            sumLo[i] = lo;
            nLo[i] = count;
        }
    }
}

TABLE_ROW_KERNEL void dark_sides(int n, int win, const uint8_t* first, ptrdiff_t stride,
                                 const int16_t* __restrict t, uint16_t* __restrict sumLo, uint16_t* __restrict nLo) {
    switch (win) {
        case 5: dark_rows<5>(n, first, stride, t, sumLo, nLo); return;
        case 7: dark_rows<7>(n, first, stride, t, sumLo, nLo); return;
        case 9: dark_rows<9>(n, first, stride, t, sumLo, nLo); return;
        case 11: dark_rows<11>(n, first, stride, t, sumLo, nLo); return;
        case 13: dark_rows<13>(n, first, stride, t, sumLo, nLo); return;
        case 15: dark_rows<15>(n, first, stride, t, sumLo, nLo); return;
        default: break;
    }
    for (int i = 0; i < n; ++i) sumLo[i] = nLo[i] = 0;
    for (int dy = 0; dy < win; ++dy)
        for (int dx = 0; dx < win; ++dx) {
            const uint8_t* __restrict v = first + dy * stride + dx;
            for (int i = 0; i < n; ++i) {
                const int16_t d = static_cast<int16_t>(static_cast<int16_t>(v[i]) - t[i]);
                const uint16_t below = static_cast<uint16_t>(d >> 15);
                sumLo[i] = static_cast<uint16_t>(sumLo[i] + (v[i] & below));
                nLo[i] = static_cast<uint16_t>(nLo[i] - below);
            }
        }
}

// Threshold information of the edge pixels of a row span [0, n) from their whole windows,
// every pixel of the span computed and only the edge ones stored; the same values as
// hrimageinfo_block_stats and hrimageinfo_class_contrast give for one pixel: into the records
// (when `out` is not null) and the byte planes.
TABLE_ROW_KERNEL
void edge_nib_span(int n, int r, int k64, const uint8_t* centre, ptrdiff_t stride, const uint8_t* __restrict edge,
                   int32_t* scratch, NIBINFO* __restrict out, uint8_t* __restrict meanPlane,
                   uint8_t* __restrict devPlane, uint8_t* __restrict thrPlane, uint8_t* __restrict conPlane) {
    const int win = 2 * r + 1, count2 = win * win, cols = n + 2 * r;
    int32_t* __restrict colSum = scratch;
    int32_t* __restrict colSq = colSum + cols;
    int32_t* __restrict sum = colSq + cols;
    int32_t* __restrict sq = sum + n;
    int32_t* __restrict thr = sq + n;
    int32_t* __restrict dev = thr + n;
    int16_t* __restrict t16 = reinterpret_cast<int16_t*>(dev + n);
    uint16_t* __restrict lo = reinterpret_cast<uint16_t*>(t16 + n);
    uint16_t* __restrict nlo = lo + n;
    const uint8_t* topLeft = centre - r * stride - r;
    // The column sums from the first row, then two rows a pass (the window is odd).
    {
        const uint8_t* __restrict p = topLeft;
        for (int i = 0; i < cols; ++i) {
            colSum[i] = p[i];
            colSq[i] = p[i] * p[i];
        }
    }
    for (int dy = 1; dy < win; dy += 2) {
        const uint8_t* __restrict p = topLeft + dy * stride;
        const uint8_t* __restrict q = p + stride;
        for (int i = 0; i < cols; ++i) {
            colSum[i] += p[i] + q[i];
            colSq[i] += p[i] * p[i] + q[i] * q[i];
        }
    }
    window_sums(n, win, colSum, colSq, sum, sq);
    // Mean and deviation (the root a table look-up), then the threshold. The column sums are
    // done with: the means stay in colSum.
    int32_t* __restrict mean = colSum;
    for (int i = 0; i < n; ++i) {
        const int m = exact_quotient(sum[i], count2);
        const int v = exact_quotient(sq[i], count2) - m * m;
        mean[i] = m;
        thr[i] = m;
        dev[i] = v < 0 ? 0 : v;
    }
    // (The root of any variance above 65024 is 255, clamped or not.)
    if (k64 == 0) {
        for (int i = 0; i < n; ++i) dev[i] = 0;
    } else {
        flat_roots_row(n, dev);
    }
    for (int i = 0; i < n; ++i) {
        const int t = k64 == 0 ? thr[i] : thr[i] + (k64 * dev[i]) / 64;
        thr[i] = t;
        t16[i] = static_cast<int16_t>(t < 0 ? 0 : t > 256 ? 256 : t);
    }
    dark_sides(n, win, topLeft, stride, t16, lo, nlo);
    // Every pixel of the span computed, the edge ones stored over their flat values; an empty
    // side divides by 1 and gives contrast 0.
    // The records are made whole as 32-bit words (in sq, done with), then stored over the
    // edge pixels' ones in passes of their own: selects of whole words or bytes by masks
    // vectorise, one of interleaved bytes does not.
    uint32_t* __restrict record = reinterpret_cast<uint32_t*>(sq);
    static_assert(sizeof(NIBINFO) == 4 && offsetof(NIBINFO, mean) == 0 && offsetof(NIBINFO, contrast) == 3,
                  "a record is its four bytes in field order");
    for (int i = 0; i < n; ++i) {
        // Minima, maxima and masks only: nested selects would keep the loop scalar.
        const int m = mean[i], sd = dev[i], t = thr[i];
        const int nLo = nlo[i], nHi = count2 - nLo, sumLo = lo[i], sumHi = sum[i] - sumLo;
        const int both = (nHi != 0) & (nLo != 0);
        const int d = exact_quotient(sumHi, imax(nHi, 1)) - exact_quotient(sumLo, imax(nLo, 1));
        const int c = iabs(d) & (0 - both);
        const uint32_t bm = static_cast<uint32_t>(imin(m, 255));
        const uint32_t bs = static_cast<uint32_t>(imin(imax(sd, 0), 255));
        const uint32_t bt = static_cast<uint32_t>(t) < 255u ? static_cast<uint32_t>(t) : 255u;
        const uint32_t bc = static_cast<uint32_t>(imin(c, 255));
        record[i] = bm | (bs << 8) | (bt << 16) | (bc << 24);
    }
    if (out) {
        uint8_t* __restrict o = reinterpret_cast<uint8_t*>(out);
        for (int i = 0; i < n; ++i) {
            uint32_t old;
            memcpy(&old, o + 4 * i, 4);
            const uint32_t v = edge[i] != 0 ? record[i] : old;
            memcpy(o + 4 * i, &v, 4);
        }
    }
    // The planes in one pass, each record read as its four bytes (in field order).
    const uint8_t* __restrict fields = reinterpret_cast<const uint8_t*>(record);
    for (int i = 0; i < n; ++i) {
        const uint8_t take = static_cast<uint8_t>(0 - (edge[i] != 0));
        meanPlane[i] = static_cast<uint8_t>((fields[4 * i] & take) | (meanPlane[i] & ~take));
        devPlane[i] = static_cast<uint8_t>((fields[4 * i + 1] & take) | (devPlane[i] & ~take));
        thrPlane[i] = static_cast<uint8_t>((fields[4 * i + 2] & take) | (thrPlane[i] & ~take));
        conPlane[i] = static_cast<uint8_t>((fields[4 * i + 3] & take) | (conPlane[i] & ~take));
    }
}

// The edge test of n pixels of a row from x1: full-size magnitude above its limit, or that
// of the half-size pixel above its own. `half` is the half row, `spread` a work row of n + 1.
TABLE_ROW_KERNEL
void edge_row(int n, int x1, const uint8_t* __restrict full, const uint8_t* __restrict half, int edgeLimit,
              int halfLimit, uint8_t* __restrict spread, uint8_t* __restrict edges) {
    // The limits as bytes, so that the comparisons stay in byte lanes: one below 0 passes
    // every magnitude, one from 255 on none.
    const uint8_t fullBelow = edgeLimit < 0, halfBelow = halfLimit < 0;
    const uint8_t fullByte = static_cast<uint8_t>(imin(imax(edgeLimit, 0), 255));
    const uint8_t halfByte = static_cast<uint8_t>(imin(imax(halfLimit, 0), 255));
    // Half pixels x1 / 2 .. (x1 + n - 1) / 2, each spread to its two columns.
    const int X1 = x1 >> 1, X2 = (x1 + n - 1) >> 1;
    for (int X = X1; X <= X2; ++X)
        spread[2 * (X - X1)] = spread[2 * (X - X1) + 1] = static_cast<uint8_t>((half[X] > halfByte) | halfBelow);
    const uint8_t* __restrict h = spread + (x1 & 1);
    for (int i = 0; i < n; ++i) edges[i] = static_cast<uint8_t>((full[i] > fullByte) | fullBelow | h[i]);
}

int nib_rows(void* jobPtr, int index, int count) {
    const NibJob* job = static_cast<const NibJob*>(jobPtr);
    const HRIMAGEINFO* info = job->info;
    const int w = info->width, hw = info->half_width, r = job->r, k64 = job->k64, win = 2 * r + 1;
    const ptrdiff_t s = info->stride8;
    const int edgeLimit = info->sobel_otsu / 2, halfLimit = info->half_sobel_otsu / 2;
    const int count2 = win * win;
    const int n = job->x2 - job->x1 + 1;
    if (n <= 0) return 0;
    // For a window the vector edge path takes, its row work areas; the row's edge flags.
    const bool vectorEdges = win <= kVectorWindow;
    const size_t edgeWords = (vectorEdges ? static_cast<size_t>(8) * n + 2 * win : 0) + (2 * n + 2 + 3) / 4;
    int32_t* edgeScratch = static_cast<int32_t*>(ocr_mem_malloc(sizeof(int32_t) * edgeWords, OCR_MEM_HERE));
    if (!edgeScratch) return HRIMAGEINFO_NO_MEMORY;
    uint8_t* edges = reinterpret_cast<uint8_t*>(edgeScratch + (vectorEdges ? 8 * n + 2 * win : 0));
    uint8_t* spread = edges + n;
    for (int y = first_share_row(job->y1, index, count); y <= job->y2; y += count) {
        const uint8_t* row = info->gray8 + static_cast<ptrdiff_t>(y) * s;
        const ptrdiff_t at = static_cast<ptrdiff_t>(y) * w;
        // The records (when kept) and planes from the first pixel.
        const ptrdiff_t o = at + job->x1;
        NIBINFO* const records = info->nib_info ? info->nib_info + o : nullptr;
        uint8_t* const mean = info->nib_mean + o;
        uint8_t* const dev = info->nib_deviation + o;
        uint8_t* const thr = info->nib_threshold + o;
        uint8_t* const con = info->nib_contrast + o;
        // Every pixel as a flat one, in one vector pass...
        flat_nib_row(n, k64, row + job->x1, r, s, records, mean, dev, thr, con);
        // ...then the pixels on an edge from their whole window.
        edge_row(n, job->x1, info->magnitude8 + at + job->x1,
                 info->half_magnitude8 + static_cast<ptrdiff_t>(y / 2) * hw, edgeLimit, halfLimit, spread, edges);
        if (vectorEdges) {
            // Edge pixels gather along strokes: the runs of consecutive blocks that hold one
            // are computed whole, in vector passes of whole blocks (only the edge pixels are
            // stored), the flat stretches between them skipped.
            int first = -1;
            for (int b = 0; b < n + kEdgeBlock; b += kEdgeBlock) {
                uint64_t any = 0;
                if (b + kEdgeBlock <= n) {
                    // A whole block as two words.
                    uint64_t w0, w1;
                    memcpy(&w0, edges + b, 8);
                    memcpy(&w1, edges + b + 8, 8);
                    any = w0 | w1;
                } else {
                    for (int i = b; i < n; ++i) any |= edges[i];
                }
                if (any) {
                    if (first < 0) first = b;
                    continue;
                }
                if (first >= 0) {
                    // The span widened to whole vectors of the kernels (kSpanUnit pixels),
                    // to the left and, at the row's start, to the right: the pixels added
                    // are computed and, not being edge ones, not stored (an edge pixel of a
                    // neighbouring span gets its own values again).
                    const int end = imin(n, b), want = (end - first + kSpanUnit - 1) / kSpanUnit * kSpanUnit;
                    const int from = imax(0, end - want), to = imin(n, from + want);
                    edge_nib_span(to - from, r, k64, row + job->x1 + from, s, edges + from, edgeScratch,
                                  records ? records + from : nullptr, mean + from, dev + from,
                                  thr + from, con + from);
                    first = -1;
                }
            }
        } else {
            for (int i = 0; i < n; ++i) {
                if (!edges[i]) continue;
                const int x = job->x1 + i;
                int m = 0, sd = 0, t = 0, c = 0;
                const uint8_t* block = row - r * s + (x - r);
                hrimageinfo_block_stats(block, static_cast<int>(s), win, win, count2, k64, &t, &m, &sd);
                int hi, lo;
                hrimageinfo_class_contrast(block, static_cast<int>(s), win, win, t, &c, &hi, &lo);
                NIBINFO nb;
                nb.mean = static_cast<uint8_t>(imin(m, 255));
                nb.deviation = static_cast<uint8_t>(imax(0, imin(sd, 255)));
                nb.threshold = stored_threshold(t);
                nb.contrast = static_cast<uint8_t>(imin(c, 255));
                if (records) records[i] = nb;
                mean[i] = nb.mean;
                dev[i] = nb.deviation;
                thr[i] = nb.threshold;
                con[i] = nb.contrast;
            }
        }
    }
    ocr_mem_free(edgeScratch, OCR_MEM_HERE);
    return 0;
}

}  // namespace

void* setNibThresholdInfoThread(void* block) { return table_share_body(block); }

int hrimageinfo_set_nib_threshold_info(HRIMAGEINFO* info) {
    if (!info || !info->gray8 || !info->nib_mean || !info->nib_deviation || !info->nib_threshold ||
        !info->nib_contrast)
        return HRIMAGEINFO_THREAD_FAILED;
    NibJob job{};
    job.info = info;
    job.r = info->param.window / 2;
    job.k64 = weight64(info->param.niblack_weight);
    const HRRECT nr = nib_rect(info);
    job.x1 = nr.x1;
    job.x2 = nr.x2;
    job.y1 = nr.y1;
    job.y2 = nr.y2;
    if (job.x1 > job.x2 || job.y1 > job.y2) return 0;
    return table_share_run(table_thread_participants(), setNibThresholdInfoThread, nib_rows, &job,
                           HRIMAGEINFO_NO_MEMORY);
}

// ---------------------------------------------------------------------------------------------
// Region binarization.

namespace {

struct BinJob {
    HRIMAGEINFO* info;
    int x1, x2, y1, y2;
    int r, edgeLimit;
};

// The threshold of one pixel of the edge zone from its threshold information and its four
// neighbours' r away (those outside the image are not taken); `at` its offset in the planes.
int edge_threshold(const HRIMAGEINFO* info, ptrdiff_t at, int x, int w, int r, bool up, bool down, int minContrast) {
    const uint8_t* thr = info->nib_threshold;
    const uint8_t* dev = info->nib_deviation;
    const uint8_t* con = info->nib_contrast;
    const int t0 = thr[at];
    int c = t0;
    const ptrdiff_t rows = static_cast<ptrdiff_t>(r) * w;
    const bool exists[4] = {x - r >= 0, x + r < w, up, down};
    const ptrdiff_t offsets[4] = {-r, r, -rows, rows};
    for (int k = 0; k < 4; ++k) {
        if (!exists[k]) continue;
        const ptrdiff_t n = at + offsets[k];
        if (dev[n] < dev[at] && thr[n] != 0 && (con[n] > minContrast || iabs(con[at] - con[n]) < minContrast) &&
            thr[n] > c)
            c = thr[n];
    }
    return (t0 + 3 * c) >> 2;
}

// A neighbour's threshold lends itself when its deviation is smaller, its threshold not 0
// and above the one so far, and its contrast high or close to the pixel's; as selects over
// byte planes, in byte lanes. The contrast tests take byte limits: `high` passes above
// highLimit, `close` below closeLimit, and `always` passes both (a limit out of the byte
// range).
inline void lend_threshold(uint8_t nt, uint8_t nd, uint8_t nc, uint8_t dev, uint8_t c0, uint8_t highLimit,
                           uint8_t closeLimit, bool always, uint8_t& c) {
    const uint8_t diff = static_cast<uint8_t>(c0 > nc ? c0 - nc : nc - c0);
    const bool take = (nd < dev) & (nt != 0) & ((nc > highLimit) | (diff < closeLimit) | always) & (nt > c);
    c = take ? nt : c;
}

// floor((a + b) / 2) in bytes.
inline uint8_t floor_average(uint8_t a, uint8_t b) { return static_cast<uint8_t>((a & b) + ((a ^ b) >> 1)); }

// The thresholds of n pixels of a row whose neighbours left and right both exist: the edge
// rule where the 3 x 3 magnitude maximum passes the limit, the page's Otsu level elsewhere.
// The minimum contrast minC is clamped to -1 .. 256 and the limit g to -1 .. 255.
TABLE_ROW_KERNEL
void binarize_thresholds(int n, int r, ptrdiff_t w, bool up, bool down, int16_t minC, int16_t g, int16_t otsu,
                         const uint8_t* __restrict colMax, const uint8_t* __restrict thr,
                         const uint8_t* __restrict dev, const uint8_t* __restrict con, uint8_t* __restrict out) {
    // A row outside the image is read as the pixel's own, whose deviation is not smaller:
    // it is never taken.
    const ptrdiff_t upAt = up ? -r * w : 0, dnAt = down ? r * w : 0;
    const uint8_t* __restrict upThr = thr + upAt;
    const uint8_t* __restrict upDev = dev + upAt;
    const uint8_t* __restrict upCon = con + upAt;
    const uint8_t* __restrict dnThr = thr + dnAt;
    const uint8_t* __restrict dnDev = dev + dnAt;
    const uint8_t* __restrict dnCon = con + dnAt;
    // nc > minC: always below 0, never from 255 on; diff < minC: never from 0 down, always
    // from 256 on.
    const uint8_t limit = static_cast<uint8_t>(minC < 0 ? 0 : minC > 255 ? 255 : minC);
    const bool always = minC < 0 || minC > 255;
    const uint8_t edge = static_cast<uint8_t>(g < 0 ? 0 : g > 255 ? 255 : g), otsuByte = static_cast<uint8_t>(otsu);
    const bool everyEdge = g < 0;
    for (int i = 0; i < n; ++i) {
        const uint8_t m3a = colMax[i] > colMax[i + 1] ? colMax[i] : colMax[i + 1];
        const uint8_t m3 = m3a > colMax[i + 2] ? m3a : colMax[i + 2];
        const uint8_t t0 = thr[i], d0 = dev[i], c0 = con[i];
        uint8_t c = t0;
        lend_threshold(thr[i - r], dev[i - r], con[i - r], d0, c0, limit, limit, always, c);
        lend_threshold(thr[i + r], dev[i + r], con[i + r], d0, c0, limit, limit, always, c);
        lend_threshold(upThr[i], upDev[i], upCon[i], d0, c0, limit, limit, always, c);
        lend_threshold(dnThr[i], dnDev[i], dnCon[i], d0, c0, limit, limit, always, c);
        // (t0 + 3 c) / 4 as floor((floor((t0 + c) / 2) + c) / 2).
        const uint8_t t = floor_average(floor_average(t0, c), c);
        out[i] = ((m3 > edge) | everyEdge) ? t : otsuByte;
    }
}

// Sets the bits of the pixels x1 .. x1 + n - 1 of a 1-bit row whose grey value lies below
// their threshold (the flags are made in `t` itself).
TABLE_ROW_KERNEL
void pack_below(int n, int x1, const uint8_t* __restrict grey, uint8_t* __restrict t, uint8_t* __restrict bits) {
    for (int i = 0; i < n; ++i) t[i] = grey[i] < t[i];
    int i = 0, x = x1;
    for (; i < n && (x & 7); ++i, ++x) bits[x >> 3] |= static_cast<uint8_t>(t[i] << (7 - (x & 7)));
    // Eight flags of 0 or 1 to a byte, the first the highest bit: the product gathers byte
    // j's low bit into bit 63 - j.
    for (; i + 8 <= n; i += 8, x += 8) {
        uint64_t f;
        memcpy(&f, t + i, 8);
        bits[x >> 3] |= static_cast<uint8_t>((f * 0x8040201008040201ull) >> 56);
    }
    for (; i < n; ++i, ++x) bits[x >> 3] |= static_cast<uint8_t>(t[i] << (7 - (x & 7)));
}

// Whether any pixel of each block of kBusyBlock among n takes the edge rule: the largest
// of the three column maxima around a pixel (colMax[i .. i + 2]) above g. Over a block
// b .. b + 31 that is the largest of colMax[b .. b + 33].
constexpr int kBusyBlock = 32;

TABLE_ROW_KERNEL
void busy_blocks(int n, const uint8_t* __restrict colMax, int g, uint8_t* __restrict busy) {
    const uint8_t limit = static_cast<uint8_t>(g < 0 ? 0 : g > 255 ? 255 : g);
    const bool never = g >= 255, always = g < 0;
    int b = 0, k = 0;
    for (; b + kBusyBlock <= n; b += kBusyBlock, ++k) {
        uint8_t top = 0;
        for (int i = 0; i < kBusyBlock + 2; ++i) top = colMax[b + i] > top ? colMax[b + i] : top;
        busy[k] = always || (!never && top > limit);
    }
    if (b < n) {
        uint8_t top = 0;
        for (int i = b; i < n + 2; ++i) top = colMax[i] > top ? colMax[i] : top;
        busy[k] = always || (!never && top > limit);
    }
}

int binarize_rows(void* jobPtr, int index, int count) {
    const BinJob* job = static_cast<const BinJob*>(jobPtr);
    HRIMAGEINFO* info = job->info;
    const int w = info->width, h = info->height, r = job->r, g = job->edgeLimit;
    const int minContrast = info->param.min_contrast, otsu = info->gray_otsu;
    const int n = job->x2 - job->x1 + 1;
    if (n <= 0) return 0;
    // Per row: the largest magnitude of each column over the three rows, then each pixel's
    // threshold.
    const int blocks = (n + kBusyBlock - 1) / kBusyBlock;
    uint8_t* colMax =
        static_cast<uint8_t*>(ocr_mem_malloc(static_cast<size_t>(2) * n + 2 + blocks, OCR_MEM_HERE));
    if (!colMax) return HRIMAGEINFO_THREAD_FAILED;
    uint8_t* thresholds = colMax + n + 2;
    uint8_t* busy = thresholds + n;
    const int16_t minC = static_cast<int16_t>(minContrast < -1 ? -1 : minContrast > 256 ? 256 : minContrast);
    // The pixels whose neighbours left and right lie inside the image.
    const int inner1 = imax(job->x1, r), inner2 = imin(job->x2, w - 1 - r);
    for (int y = first_share_row(job->y1, index, count); y <= job->y2; y += count) {
        const uint8_t* m0 = info->magnitude8 + static_cast<ptrdiff_t>(y - 1) * w + job->x1 - 1;
        const uint8_t* m1 = m0 + w;
        const uint8_t* m2 = m1 + w;
        for (int i = 0; i < n + 2; ++i) {
            const uint8_t a = m0[i] > m1[i] ? m0[i] : m1[i];
            colMax[i] = a > m2[i] ? a : m2[i];
        }
        const uint8_t* grey = info->gray8 + static_cast<ptrdiff_t>(y) * info->stride8;
        uint8_t* bits = info->region_bits + static_cast<ptrdiff_t>(y) * info->bytes_per_row1;
        const bool up = y - r >= 0, down = y + r < h;
        if (inner1 <= inner2) {
            // Blocks without an edge pixel take the Otsu level whole; the runs of the others
            // go through the edge rule.
            busy_blocks(n, colMax, g, busy);
            const int e1 = inner1 - job->x1, e2 = inner2 - job->x1 + 1;  // of the row's n
            for (int k0 = 0; k0 < blocks;) {
                const int b0 = k0 * kBusyBlock;
                int k1 = k0 + 1;
                while (k1 < blocks && busy[k1] == busy[k0]) ++k1;
                const int a = imax(b0, e1), z = imin(k1 * kBusyBlock, e2);
                if (a < z) {
                    if (busy[k0]) {
                        const ptrdiff_t o = static_cast<ptrdiff_t>(y) * w + job->x1 + a;
                        binarize_thresholds(z - a, r, w, up, down, minC, static_cast<int16_t>(g),
                                            static_cast<int16_t>(otsu), colMax + a, info->nib_threshold + o,
                                            info->nib_deviation + o, info->nib_contrast + o, thresholds + a);
                    } else {
                        memset(thresholds + a, otsu, static_cast<size_t>(z - a));
                    }
                }
                k0 = k1;
            }
        }
        // The few pixels near the left and right edges of the image, one at a time.
        const auto border = [&](int xa, int xb) {
            for (int x = xa; x <= xb; ++x) {
                const int i = x - job->x1;
                const int m3 = imax(colMax[i], imax(colMax[i + 1], colMax[i + 2]));
                thresholds[i] =
                    static_cast<uint8_t>(m3 > g ? edge_threshold(info, static_cast<ptrdiff_t>(y) * w + x, x, w, r, up,
                                                                 down, minContrast)
                                                : otsu);
            }
        };
        if (inner1 > inner2) {
            border(job->x1, job->x2);
        } else {
            border(job->x1, inner1 - 1);
            border(inner2 + 1, job->x2);
        }
        pack_below(n, job->x1, grey + job->x1, thresholds, bits);
    }
    ocr_mem_free(colMax, OCR_MEM_HERE);
    return 0;
}

}  // namespace

void* binarizeOtsuNibExtThread(void* block) { return table_share_body(block); }

int hrimageinfo_binarize_region(HRIMAGEINFO* info) {
    if (!info || !info->gray8 || !info->magnitude8) return HRIMAGEINFO_INVALID;
    const HRREGION& rg = info->region;
    BinJob job{};
    job.info = info;
    job.r = info->param.window / 2;
    job.edgeLimit = info->sobel_otsu / 2;
    job.x1 = imax(1, rg.x1);
    job.x2 = imin(info->width - 2, rg.x2);
    job.y1 = imax(1, rg.y1);
    job.y2 = imin(info->height - 2, rg.y2);
    if (job.x1 > job.x2 || job.y1 > job.y2) return 0;
    return table_share_run(table_thread_participants(), binarizeOtsuNibExtThread, binarize_rows, &job,
                           HRIMAGEINFO_THREAD_FAILED);
}

// ---------------------------------------------------------------------------------------------
// The record.

void hrimageinfo_release(HRIMAGEINFO* info) {
    if (!info) return;
    table_block_give(info->work, static_cast<size_t>(info->work_size));
    info->work = nullptr;
    info->work_size = 0;
    info->region_bits = nullptr;
    info->half_rgb24 = nullptr;
    info->half_gray8 = nullptr;
    info->nib_info = nullptr;
    info->sobel_plane = nullptr;
    info->half_sobel_plane = nullptr;
    info->planes = nullptr;
    table_block_give(info->aux, static_cast<size_t>(info->aux_size));
    info->aux = nullptr;
    info->aux_size = 0;
    info->magnitude8 = nullptr;
    info->half_magnitude8 = nullptr;
    info->half_gx = nullptr;
    info->half_gy = nullptr;
    info->nib_mean = nullptr;
    info->nib_deviation = nullptr;
    info->nib_threshold = nullptr;
    info->nib_contrast = nullptr;
}

void hrimageinfo_free(HRIMAGEINFO* info) {
    if (!info) return;
    hrimageinfo_release(info);
    memset(info, 0, sizeof *info);
}

namespace {

// The whole record (full) or only what the ruled-line extraction reads: without the packed
// gradient planes and the half colour image, which it never looks at, and with the threshold
// information as byte planes only (no packed records).
int build_record(HRIMAGEINFO* info, int width, int height, const HRREGION* region, const uint8_t* rgb24,
                 const uint8_t* gray8, const uint8_t* bits1, const HRIMAGEPARAM* param, bool full) {
    if (!info || width < 1 || height < 1 || !rgb24 || !gray8 || !bits1 || !param) return HRIMAGEINFO_INVALID;
    // The region is 16-bit and the work block's size a 32-bit count.
    if (width > 65536 || height > 65536) return HRIMAGEINFO_INVALID;
    // A window needs a neighbour on each side, and its sums must fit 32 bits.
    if (param->window < 2 || param->window > 32767) return HRIMAGEINFO_INVALID;
    HRREGION rg;
    if (region) {
        if (region->x1 > region->x2 || region->y1 > region->y2 || region->x1 >= width || region->y1 >= height)
            return HRIMAGEINFO_INVALID;
        rg = *region;
        if (rg.x2 > width - 1) rg.x2 = static_cast<uint16_t>(width - 1);
        if (rg.y2 > height - 1) rg.y2 = static_cast<uint16_t>(height - 1);
    } else {
        rg.x1 = rg.y1 = 0;
        rg.x2 = static_cast<uint16_t>(width - 1);
        rg.y2 = static_cast<uint16_t>(height - 1);
    }
    const int64_t w = width, h = height, hw = (w + 1) / 2, hh = (h + 1) / 2;
    const int64_t bpr1 = (w + 7) / 8, half24 = full ? (3 * hw + 3) / 4 * 4 : 0, half8 = (hw + 3) / 4 * 4;
    const int64_t sobelSize = full ? 6 * w * h : 0, halfSobelSize = full ? 6 * hw * hh : 0;
    const int64_t recordSize = full ? 4 * w * h : 0;
    const int64_t size = 3 * bpr1 * h + half24 * hh + half8 * hh + recordSize + sobelSize + halfSobelSize;
    const int64_t auxSize = 5 * w * h + 5 * hw * hh;
    if (size > INT32_MAX || auxSize > INT32_MAX) return HRIMAGEINFO_INVALID;

    hrimageinfo_release(info);
    memset(info, 0, sizeof *info);
    info->param = *param;
    info->width = width;
    info->height = height;
    info->half_width = static_cast<int32_t>(hw);
    info->half_height = static_cast<int32_t>(hh);
    info->bytes_per_row1 = static_cast<int32_t>(bpr1);
    info->stride8 = static_cast<int32_t>((w + 3) / 4 * 4);
    info->stride24 = static_cast<int32_t>((3 * w + 3) / 4 * 4);
    info->region = rg;
    info->rgb24 = rgb24;
    info->gray8 = gray8;
    info->bits1 = bits1;

    // The steps below write most of the block; only what they leave is cleared, so that the
    // block reads as zero-filled without a whole second pass over it.
    uint8_t* work = static_cast<uint8_t*>(table_block_take_hinted(static_cast<size_t>(size)));
    if (!work) {
        memset(info, 0, sizeof *info);
        return HRIMAGEINFO_NO_MEMORY;
    }
    info->work = work;
    info->work_size = static_cast<int32_t>(size);
    uint8_t* p = work;
    info->region_bits = p;
    p += bpr1 * h;
    info->half_rgb24 = full ? p : nullptr;
    p += half24 * hh;
    info->half_gray8 = p;
    p += half8 * hh;
    info->nib_info = full ? reinterpret_cast<NIBINFO*>(p) : nullptr;
    p += recordSize;
    info->sobel_plane = full ? reinterpret_cast<SOBELINFO*>(p) : nullptr;
    p += sobelSize;
    info->half_sobel_plane = full ? reinterpret_cast<SOBELINFO*>(p) : nullptr;
    p += halfSobelSize;
    info->planes = p;

    uint8_t* aux = static_cast<uint8_t*>(table_block_take_hinted(static_cast<size_t>(auxSize)));
    if (!aux) {
        hrimageinfo_free(info);
        return HRIMAGEINFO_NO_MEMORY;
    }
    info->aux = aux;
    info->aux_size = static_cast<int32_t>(auxSize);
    // The 16-bit planes first, on the block's alignment.
    info->half_gx = reinterpret_cast<int16_t*>(aux);
    info->half_gy = info->half_gx + hw * hh;
    info->magnitude8 = reinterpret_cast<uint8_t*>(info->half_gy + hw * hh);
    info->half_magnitude8 = info->magnitude8 + w * h;
    uint8_t* q = info->half_magnitude8 + hw * hh;
    info->nib_mean = q;
    info->nib_deviation = q + w * h;
    info->nib_threshold = info->nib_deviation + w * h;
    info->nib_contrast = info->nib_threshold + w * h;

    memset(info->region_bits, 0, static_cast<size_t>(bpr1 * h));
    memset(info->planes, 0, static_cast<size_t>(2 * bpr1 * h));
    // Half images: every pixel is written, the row ends are padding.
    for (int64_t y = 0; y < hh; ++y) {
        if (full) memset(info->half_rgb24 + y * half24 + 3 * hw, 0, static_cast<size_t>(half24 - 3 * hw));
        memset(info->half_gray8 + y * half8 + hw, 0, static_cast<size_t>(half8 - hw));
    }
    if (full) {
        zero_outside(info->sobel_plane, sizeof(SOBELINFO), width, height, sobel_rect(info, false));
        zero_outside(info->half_sobel_plane, sizeof(SOBELINFO), info->half_width, info->half_height,
                     sobel_rect(info, true));
    }
    if (full) zero_outside(info->nib_info, sizeof(NIBINFO), width, height, nib_rect(info));
    zero_outside(info->magnitude8, 1, width, height, sobel_rect(info, false));
    zero_outside(info->half_magnitude8, 1, info->half_width, info->half_height, sobel_rect(info, true));
    zero_outside(info->half_gx, sizeof(int16_t), info->half_width, info->half_height, sobel_rect(info, true));
    zero_outside(info->half_gy, sizeof(int16_t), info->half_width, info->half_height, sobel_rect(info, true));
    for (uint8_t* plane : {info->nib_mean, info->nib_deviation, info->nib_threshold, info->nib_contrast})
        if (plane) zero_outside(plane, 1, width, height, nib_rect(info));
    make_half_images(info);
    info->gray_otsu = hrimageinfo_gray_otsu(info);
    int rc = hrimageinfo_set_sobel_info(info);
    if (rc == 0) rc = hrimageinfo_set_nib_threshold_info(info);
    if (rc == 0) rc = hrimageinfo_binarize_region(info);
    if (rc != 0) hrimageinfo_free(info);
    return rc;
}

}  // namespace

int hrimageinfo_build(HRIMAGEINFO* info, int width, int height, int resolution, const HRREGION* region,
                      const uint8_t* rgb24, const uint8_t* gray8, const uint8_t* bits1, const HRIMAGEPARAM* param) {
    (void)resolution;
    return build_record(info, width, height, region, rgb24, gray8, bits1, param, true);
}

int hrimageinfo_build_for_lines(HRIMAGEINFO* info, int width, int height, const HRREGION* region,
                                const uint8_t* rgb24, const uint8_t* gray8, const uint8_t* bits1,
                                const HRIMAGEPARAM* param) {
    return build_record(info, width, height, region, rgb24, gray8, bits1, param, false);
}
