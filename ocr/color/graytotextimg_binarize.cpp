/*
 * Draws grey boxes as magnified 1-bit text. For each box it derives an Otsu threshold, votes on
 * the border to tell dark text from light, measures the stroke width and turns that into a window
 * size. Large windows on large boxes are decided against the box threshold; the others use
 * sub-pixel Niblack thresholds, computed only where a cell is not plainly background. Both ways
 * interpolate between four neighbouring pixels and share one bit writer, which serves a whole-page
 * image as well as an image of a single box. Bits are only ever set, so overlapping boxes add up
 * and the target must start out cleared.
 */
#include "graytotextimg_binarize.h"

#include <string.h>

#include <algorithm>

#include "core_services.h"
#include "graytotextimg_edges.h"
#include "subpixel_niblack.h"

namespace {

struct output {
    uint8_t* bits;
    size_t row;
    int width, height;
    int ox, oy;  // output position of the page origin's magnified sample (subtracted)
};

// Moves a page sample into the target and ignores it when it falls outside. The leftmost pixel is
// the high bit: X = 10 sets 0x20 in byte 1.
inline void set_bit(const output& o, int X, int Y) {
    X -= o.ox, Y -= o.oy;
    if (X < 0 || Y < 0 || X >= o.width || Y >= o.height) return;
    o.bits[size_t(Y) * o.row + size_t(X >> 3)] |= uint8_t(0x80u >> (X & 7));
}

int binarize_one(const uint8_t* grey, int width, int height, double blend, int m, const ocr_cc_rect& box,
                 double window_scale, double niblack_k, const output& out) {
    const int x1 = box.x1, y1 = box.y1, x2 = box.x2, y2 = box.y2;
    // A box that is reversed or reaches past the page is skipped as success; a return of 1 is kept
    // for lack of memory.
    if (x2 < x1 || y2 < y1 || x2 >= width || y2 >= height || m <= 0) return 0;
    const int bw = x2 - x1 + 1, bh = y2 - y1 + 1;
    const size_t w = size_t(width);
    int bright = 0, dark = 0;
    const int T = graytotextimg_box_thresholds(grey, width, x1, y1, x2, y2, blend, &bright, &dark);

    // Polarity vote on the border (corners twice).
    int n_bright = 0, n_dark = 0;
    for (int y = y1; y <= y2; ++y) {
        n_bright += (grey[y * w + x1] > T) + (grey[y * w + x2] > T);
        n_dark += (grey[y * w + x1] <= T) + (grey[y * w + x2] <= T);
    }
    for (int x = x1; x <= x2; ++x) {
        n_bright += (grey[y1 * w + x] > T) + (grey[y2 * w + x] > T);
        n_dark += (grey[y1 * w + x] <= T) + (grey[y2 * w + x] <= T);
    }
    // A border that is mostly dark means light text on a dark ground, and a tie also counts as
    // inverted. From here on "text" is the brighter side when inverted, otherwise the darker one.
    const bool inverted = !(n_dark < n_bright);

    const size_t area = size_t(bw) * size_t(bh);
    uint8_t* A = COLOR_ALLOC(uint8_t, area);
    uint8_t* B = COLOR_ALLOC(uint8_t, area);
    if (!A || !B) {
        COLOR_FREE(A), COLOR_FREE(B);
        return 1;
    }
    // A is the text map, 1 for text under the chosen polarity, and serves only to measure the
    // stroke width.
    for (int y = 0; y < bh; ++y) {
        const uint8_t* g = grey + (y1 + y) * w + x1;
        uint8_t* a = A + size_t(y) * bw;
        if (inverted)
            for (int x = 0; x < bw; ++x) a[x] = g[x] > T;
        else
            for (int x = 0; x < bw; ++x) a[x] = g[x] <= T;
    }
    // B holds one mark per cell of 2 x 2 pixels. A cell is 0 only when all four corners are
    // clearly background, beyond the threshold shifted toward the background mean; such cells are
    // skipped on the local path. The last row and column start no cell.
    for (int y = 0; y + 1 < bh; ++y) {
        const uint8_t* g0 = grey + (y1 + y) * w + x1;
        const uint8_t* g1 = g0 + w;
        uint8_t* b = B + size_t(y) * bw;
        if (inverted)
            for (int x = 0; x + 1 < bw; ++x)
                b[x] = !(g0[x] <= dark && g0[x + 1] <= dark && g1[x] <= dark && g1[x + 1] <= dark);
        else
            for (int x = 0; x + 1 < bw; ++x)
                b[x] = !(g0[x] > bright && g0[x + 1] > bright && g1[x] > bright && g1[x + 1] > bright);
    }

    int no_estimate = 0, error = 0;
    const float s = graytotextimg_stroke_width(A, bw, bh, &no_estimate, &error);
    COLOR_FREE(A);
    if (error) {
        COLOR_FREE(B);
        return 1;
    }
    // Without a single text run there is no stroke width, so the box stays blank and the page goes
    // on.
    if (no_estimate) {
        COLOR_FREE(B);
        return 0;
    }
    const int n = graytotextimg_window_size(m, s, window_scale);
    subpixel_niblack_param param;
    // The order matters: param is prepared only when the global path was not taken, and a failed
    // preparation falls back to the global threshold, so param is not read unfilled.
    const bool global = graytotextimg_takes_global_path(n, m, bw, bh) ||
                        subpixel_niblack_prepare(&param, m, n, niblack_k) != 0;
    const int m2 = m * m;
    if (global) {
        for (int y = y1; y < y2; ++y) {
            const uint8_t* r0 = grey + y * w;
            const uint8_t* r1 = r0 + w;
            for (int x = x1; x < x2; ++x) {
                const int g00 = r0[x], g10 = r0[x + 1], g01 = r1[x], g11 = r1[x + 1];
                // Both ends are included because the last pixel of the box has no following cell
                // to draw its samples. Samples on a shared side are computed twice with the same
                // result, since only the two pixels on that side carry weight. With m = 2, corners
                // 100 and 200 give (2 x 100 + 2 x 200) / 4 = 150 halfway between them. A box one
                // pixel wide or high has no cell and sets nothing.
                for (int j = 0; j <= m; ++j)
                    for (int i = 0; i <= m; ++i) {
                        int G = ((m - i) * (m - j) * g00 + i * (m - j) * g10 + (m - i) * j * g01 + i * j * g11) / m2;
                        if ((G <= T) != inverted) set_bit(out, x * m + i, y * m + j);
                    }
            }
        }
        COLOR_FREE(B);
        return 0;
    }

    // Local thresholds only at the corners of candidate cells; low 8 bits kept.
    uint8_t* C = COLOR_ALLOC(uint8_t, area);
    if (!C) {
        COLOR_FREE(B);
        return 1;
    }
    const bool closed = m == 3 && (n == 7 || n == 9 || n == 11 || n == 13);
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x) {
            // A pixel is a corner of up to four cells, so its threshold is needed if its own cell
            // or the one to the left, above or diagonally above-left is marked. Every corner read
            // in the loop below is thereby filled in.
            bool near = B[size_t(y) * bw + x] == 1 || (x > 0 && B[size_t(y) * bw + x - 1] == 1) ||
                        (y > 0 && B[size_t(y - 1) * bw + x] == 1) ||
                        (x > 0 && y > 0 && B[size_t(y - 1) * bw + x - 1] == 1);
            if (!near) continue;
            int32_t t = 0;
            if (closed)
                subpixel_niblack_threshold_3x(grey, width, height, param, x1 + x, y1 + y, &t);
            else
                subpixel_niblack_threshold(grey, width, height, param, x1 + x, y1 + y, &t);
            C[size_t(y) * bw + x] = uint8_t(t);
        }
    for (int y = 0; y + 1 < bh; ++y) {
        const uint8_t* r0 = grey + (y1 + y) * w + x1;
        const uint8_t* r1 = r0 + w;
        const uint8_t* c0 = C + size_t(y) * bw;
        const uint8_t* c1 = c0 + bw;
        for (int x = 0; x + 1 < bw; ++x) {
            if (B[size_t(y) * bw + x] != 1) continue;
            const int d00 = r0[x] - c0[x], d10 = r0[x + 1] - c0[x + 1];
            const int d01 = r1[x] - c1[x], d11 = r1[x + 1] - c1[x + 1];
            for (int j = 0; j <= m; ++j)
                for (int i = 0; i <= m; ++i) {
                    int D = (m - i) * (m - j) * d00 + i * (m - j) * d10 + (m - i) * j * d01 + i * j * d11;
                    // D is the interpolated grey minus threshold, scaled by m x m. Testing D < m2
                    // avoids a division and means a difference below 1, so at a corner it comes
                    // down to grey <= threshold, matching the global test.
                    if ((D < m2) != inverted) set_bit(out, (x1 + x) * m + i, (y1 + y) * m + j);
                }
        }
    }
    COLOR_FREE(C);
    COLOR_FREE(B);
    return 0;
}

}  // namespace

// Splits the box histogram at the Otsu level and shifts that level a fraction of the way toward
// each class mean. With T = 100, blend 0.15 and means 221 and 41, bright is 118 and dark is 91.
// Level T itself is counted in the bright mean.
int graytotextimg_box_thresholds(const uint8_t* grey, int stride, int x1, int y1, int x2, int y2, double blend,
                                 int* bright, int* dark) {
    uint32_t counts[256] = {};
    for (int y = y1; y <= y2; ++y) {
        const uint8_t* r = grey + size_t(y) * size_t(stride);
        for (int x = x1; x <= x2; ++x) ++counts[r[x]];
    }
    const float area = float(x2 - x1 + 1) * float(y2 - y1 + 1);
    float p[256];
    for (int k = 0; k < 256; ++k) p[k] = area > 0 ? float(counts[k]) / area : 0.0f;
    const int T = graytotextimg_otsu(p, nullptr);
    double wb = 0, mb = 0, wd = 0, md = 0;
    for (int k = 0; k < 256; ++k) {
        if (k >= T)
            wb += p[k], mb += double(k) * p[k];
        else
            wd += p[k], md += double(k) * p[k];
    }
    // A class without pixels takes the end of the grey range as its mean. A box of one level 130
    // has T = 0 and no dark class, so dark is 0 and bright is 19.
    const double mu_b = wb > 0 ? mb / wb : 255.0;
    const double mu_d = wd > 0 ? md / wd : 0.0;
    if (bright) *bright = int(blend * mu_b + (1.0 - blend) * T);
    if (dark) *dark = int(blend * mu_d + (1.0 - blend) * T);
    return T;
}

float graytotextimg_stroke_width(const uint8_t* map, int bw, int bh, int* no_estimate, int* error) {
    *no_estimate = 0, *error = 0;
    // A run can be as long as the longer side, hence the extra bin. The counters are never cleared
    // here, so the allocation has to come back zeroed.
    const int bins = std::max(bw, bh) + 1;
    uint32_t* hist = COLOR_ALLOC(uint32_t, bins);
    if (!hist) {
        *error = 1;
        return 0;
    }
    for (int y = 0; y < bh; ++y) {
        int run = 0;
        const uint8_t* r = map + size_t(y) * bw;
        for (int x = 0; x < bw; ++x) {
            if (r[x]) {
                ++run;
            } else if (run) {
                ++hist[run], run = 0;
            }
        }
        // A run that touches the edge meets no closing 0 and must be counted here; the column pass
        // does the same.
        if (run) ++hist[run];
    }
    for (int x = 0; x < bw; ++x) {
        int run = 0;
        for (int y = 0; y < bh; ++y) {
            if (map[size_t(y) * bw + x]) {
                ++run;
            } else if (run) {
                ++hist[run], run = 0;
            }
        }
        if (run) ++hist[run];
    }
    auto mean_upto = [&](int last, uint64_t* sum, uint64_t* cnt) {
        *sum = 0, *cnt = 0;
        for (int b = 0; b <= last && b < bins; ++b) *sum += uint64_t(b) * hist[b], *cnt += hist[b];
        return *cnt != 0;
    };
    uint64_t s = 0, c = 0;
    float result = 0;
    if (!mean_upto(bins - 1, &s, &c)) {
        *no_estimate = 1;
    } else {
        // Long runs from bars or merged strokes pull the mean up, so it is retaken over runs up to
        // twice its whole part. Runs 2, 2, 2, 30 average 9, giving a limit of 18; the next mean is
        // 2, the limit 4, and the result 2.0. Narrowing stops early if a limit exceeds the longer
        // side or would grow.
        const uint64_t l1 = 2 * (s / c);
        if (l1 > uint64_t(std::max(bw, bh))) {
            result = float(s) / float(c);
        } else if (!mean_upto(int(l1), &s, &c)) {
            *no_estimate = 1;
        } else {
            const uint64_t l2 = 2 * (s / c);
            if (l2 > l1) {
                result = float(s) / float(c);
            } else if (!mean_upto(int(l2), &s, &c)) {
                *no_estimate = 1;
            } else {
                result = float(s) / float(c);
            }
        }
    }
    COLOR_FREE(hist);
    return *no_estimate ? 0.0f : result;
}

int graytotextimg_window_size(int m, float stroke, double window_scale) {
    const double v = double(float(m) * stroke) * window_scale;
    int n = int(v);
    // Windows from 15 up are widened by a fifth before being made odd: m = 3 and stroke 6 give 18,
    // then 21. Small ones are raised: m = 2 and stroke 2 give 4, then 5, then 7.
    if (n >= 15) n = int(v * 1.2);
    if (n < 2 * m) n = 2 * m + 1;
    if (n % 2 == 0) ++n;
    return std::max(n, 7);
}

// Both conditions must hold: with m = 2 and a window of 31, a shorter side of 51 goes global (102)
// while 50 stays local (100).
bool graytotextimg_takes_global_path(int n, int m, int bw, int bh) { return !(n < 30 || m * std::min(bw, bh) <= 100); }

int graytotextimg_binarize_boxes(const uint8_t* grey, int width, int height, double blend, int m,
                                 const ocr_cc_rect* boxes, uint16_t count, double window_scale, double niblack_k,
                                 uint8_t* text_image, int* out_width, int* out_height) {
    const int W = m * (width - 1) + 1, H = m * (height - 1) + 1;
    if (out_width) *out_width = W;
    if (out_height) *out_height = H;
    const output out{text_image, size_t((W + 31) / 32) * 4, W, H, 0, 0};
    // Running out of memory stops at that box; what earlier boxes have drawn stays in the image.
    for (uint16_t b = 0; b < count; ++b)
        if (binarize_one(grey, width, height, blend, m, boxes[b], window_scale, niblack_k, out)) return 1;
    return 0;
}

int graytotextimg_binarize_box(const uint8_t* grey, int width, int height, double blend, int m,
                               const ocr_cc_rect& box, double window_scale, double niblack_k, uint8_t** image,
                               int* out_width, int* out_height) {
    *image = nullptr;
    const int W = (int(box.x2) - int(box.x1)) * m + 1, H = (int(box.y2) - int(box.y1)) * m + 1;
    if (out_width) *out_width = W;
    if (out_height) *out_height = H;
    const size_t row = W > 0 ? size_t(W + 7) / 8 : 0;
    // A reversed box still yields a one-byte image and success; nothing is drawn into it because
    // its size is clamped to 0.
    uint8_t* bits = COLOR_ALLOC(uint8_t, W > 0 && H > 0 ? row * size_t(H) : 1);
    if (!bits) return 1;
    // The origin is the magnified top-left corner of the box, so that sample lands at (0, 0) of
    // the new image, which the caller then owns.
    const output out{bits, row, std::max(W, 0), std::max(H, 0), box.x1 * m, box.y1 * m};
    if (binarize_one(grey, width, height, blend, m, box, window_scale, niblack_k, out)) {
        COLOR_FREE(bits);
        return 1;
    }
    *image = bits;
    return 0;
}
