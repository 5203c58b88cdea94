/*
 * Turns the boxes of a page into text bits of an output image enlarged m times, cutting each box
 * on one of three planes. bitmaptotextimg_binarize_boxes drives the work: per box it takes
 * thresholds on all three planes, picks the best separated one, reads the polarity from the box
 * border, marks candidate cells in B and fills cells with either one threshold or local ones from
 * the window code. Bits go straight into the shared text image. In edge mode the page-sized map E
 * gathers marks from the boxes and feeds the speck removal, which therefore runs last.
 */
#include "bitmaptotextimg_binarize.h"

#include <algorithm>

#include "bitmaptotextimg_window.h"
#include "recognition/clabel.h"
#include "core_services.h"
#include "graytotextimg_binarize.h"
#include "graytotextimg_edges.h"

namespace {

// U and L are the cut levels moved from T toward the bright and the dark mean; U2 and L2 are the
// same for the second blend factor. separability stays 1 outside edge mode.
struct box_stats {
    int T = 0, U = 0, U2 = 0, L = 0, L2 = 0;
    float separation = 0, separability = 1.0f;
};

// Stores shares instead of counts, so boxes of different size give comparable variances. Both
// corners belong to the box, and an empty box yields zeros.
void histogram(const uint8_t* plane, int stride, int x1, int y1, int x2, int y2, float p[256]) {
    uint32_t counts[256] = {};
    for (int y = y1; y <= y2; ++y) {
        const uint8_t* r = plane + size_t(y) * size_t(stride);
        for (int x = x1; x <= x2; ++x) ++counts[r[x]];
    }
    const float area = float(x2 - x1 + 1) * float(y2 - y1 + 1);
    for (int k = 0; k < 256; ++k) p[k] = area > 0 ? float(counts[k]) / area : 0.0f;
}

struct class_means {
    double bright, dark, total, total_var;
};
// A class without pixels gets the end of the range, 255 or 0, instead of a division by zero. The
// variance is the mean square minus the squared mean: half the pixels at 50 and half at 150 give
// 12500 - 10000 = 2500.
class_means means(const float p[256], int T) {
    double wb = 0, mb = 0, wd = 0, md = 0, mt = 0, m2 = 0;
    for (int k = 0; k < 256; ++k) {
        const double v = p[k];
        if (k >= T)
            wb += v, mb += k * v;
        else
            wd += v, md += k * v;
        mt += k * v, m2 += double(k) * k * v;
    }
    return {wb > 0 ? mb / wb : 255.0, wd > 0 ? md / wd : 0.0, mt, m2 - mt * mt};
}

// Blend 0 gives T and blend 1 the class mean, with the fraction dropped: T = 100, mean 180 and
// blend 0.5 give 140.
inline int blended(double blend, double mean, int T) { return int(blend * mean + (1.0 - blend) * T); }

// The leftmost pixel is the top bit, so X = 10 is mask 0x20 of byte 1. Bits are only ever set
// here, so the image must arrive cleared.
inline void set_bit(uint8_t* t, size_t row, int X, int Y) { t[size_t(Y) * row + size_t(X >> 3)] |= uint8_t(0x80u >> (X & 7)); }

}  // namespace

// The three outputs may be null, which lets bitmaptotextimg_binarize_box ask for the separation
// alone.
int bitmaptotextimg_box_thresholds(const uint8_t* plane, int stride, int x1, int y1, int x2, int y2, double blend,
                                   int* bright, int* dark, float* separation) {
    float p[256];
    histogram(plane, stride, x1, y1, x2, y2, p);
    double best = 0;
    const int T = graytotextimg_otsu(p, &best);
    const class_means cm = means(p, T);
    if (bright) *bright = blended(blend, cm.bright, T);
    if (dark) *dark = blended(blend, cm.dark, T);
    if (separation) *separation = float(best);
    return T;
}

// Dividing by the total variance takes the contrast out of the measure: two pure levels give 1
// however close they are, while a box of one single value has no variance and is given 0.
int bitmaptotextimg_box_thresholds2(const uint8_t* plane, int stride, int x1, int y1, int x2, int y2, double b1,
                                    double b2, int* bright1, int* bright2, int* dark1, int* dark2, float* separation,
                                    float* separability) {
    float p[256];
    histogram(plane, stride, x1, y1, x2, y2, p);
    double best = 0;
    const int T = graytotextimg_otsu(p, &best);
    const class_means cm = means(p, T);
    *bright1 = blended(b1, cm.bright, T), *bright2 = blended(b2, cm.bright, T);
    *dark1 = blended(b1, cm.dark, T), *dark2 = blended(b2, cm.dark, T);
    *separation = float(best);
    *separability = cm.total_var > 0 ? float(best / cm.total_var) : 0.0f;
    return T;
}

int bitmaptotextimg_vertical_edge(const uint8_t* plane, int width, int height, uint8_t** out) {
    *out = nullptr;
    // The loops below skip the outermost rows and columns, so the zero border depends on
    // COLOR_ALLOC returning cleared memory. An empty plane still gets one byte, which keeps the
    // result non-null on success.
    uint8_t* e = COLOR_ALLOC(uint8_t, width > 0 && height > 0 ? size_t(width) * size_t(height) : 1);
    if (!e) return 1;
    const size_t w = size_t(width);
    for (int y = 1; y + 1 < height; ++y) {
        const uint8_t* up = plane + (y - 1) * w;
        const uint8_t* down = plane + (y + 1) * w;
        uint8_t* o = e + y * w;
        for (int x = 1; x + 1 < width; ++x) {
            // Rows of 120 above and 100 below give |400 - 480| = 80. The largest possible value is
            // 4 * 255 = 1020, hence the cap before the cast to a byte.
            int d = (down[x - 1] + 2 * down[x] + down[x + 1]) - (up[x - 1] + 2 * up[x] + up[x + 1]);
            d = d < 0 ? -d : d;
            o[x] = uint8_t(d > 255 ? 255 : d);
        }
    }
    *out = e;
    return 0;
}

int bitmaptotextimg_choose_plane(float grey, float red_blue, float green_blue) {
    if (grey >= red_blue && grey >= green_blue) return 0;
    return red_blue >= green_blue ? 1 : 2;
}

// Bilinear weights: m = 2, i = 0, j = 1 gives 128, 128, 0, 0. Integer division can leave the sum
// short of 256 (m = 3, i = j = 1 gives 113 + 56 + 56 + 28 = 253), which is acceptable because the
// caller tests only the sign of the weighted sum.
void bitmaptotextimg_weights(int m, int i, int j, int32_t w[4]) {
    const int m2 = m * m;
    w[0] = 256 * (m - i) * (m - j) / m2;
    w[1] = 256 * (m - i) * j / m2;
    w[2] = 256 * i * (m - j) / m2;
    w[3] = 256 * i * j / m2;
}

int bitmaptotextimg_remove_specks(uint8_t* text, int W, int H, const uint8_t* E, int width, int height, int m) {
    const size_t row = size_t((W + 31) / 32) * 4;
    ocr_cc_rect* comps = nullptr;
    int count = 0;
    int rc = clabel_label_components(&comps, &count, text, uint16_t(W), uint16_t(H), uint16_t(row), nullptr, nullptr,
                                     nullptr);
    // Code 8 without components is taken as an image with nothing to remove, not as a failure.
    if (rc == 8 && count == 0) return 0;
    if (rc) return rc;
    for (int c = 0; c < count; ++c) {
        const ocr_cc_rect& r = comps[c];
        // The corners are inclusive, so a difference of 5 means 6 pixels: components up to 6 x 6
        // are examined and anything 7 wide or high is kept.
        if (r.x2 - r.x1 >= 6 || r.y2 - r.y1 >= 6) continue;
        bool marked = false;
        // Dividing by m leads from text-image pixels back to page cells. Only origins (1) count;
        // the corner marks (2) do not condemn a component.
        for (int y = r.y1 / m; y <= r.y2 / m && y < height && !marked; ++y)
            for (int x = r.x1 / m; x <= r.x2 / m && x < width; ++x)
                if (E[size_t(y) * size_t(width) + x] == 1) {
                    marked = true;
                    break;
                }
        if (!marked) continue;
        for (int y = r.y1; y <= r.y2; ++y)
            for (int x = r.x1; x <= r.x2; ++x) text[size_t(y) * row + (x >> 3)] &= uint8_t(~(0x80u >> (x & 7)));
    }
    COLOR_FREE(comps);
    return 0;
}

int bitmaptotextimg_binarize_boxes(const uint8_t* grey, const uint8_t* red_blue, const uint8_t* green_blue, int width,
                                   int height, double blend, int m, const ocr_cc_rect* boxes, uint16_t count,
                                   double window_scale, double niblack_k, uint8_t* text, int* out_width,
                                   int* out_height, float* timings[4], int edge_selector, int, int force_normal,
                                   int edge_enable) {
    // The outer pixels of the page map to the outer pixels of the text image, with m steps between
    // neighbours: a width of 10 at m = 2 gives 19. Both sizes are reported even when the call
    // fails later.
    const int W = m * (width - 1) + 1, H = m * (height - 1) + 1;
    if (out_width) *out_width = W;
    if (out_height) *out_height = H;
    const size_t row = size_t((W + 31) / 32) * 4;
    const size_t w = size_t(width);
    const bool edge_mode = edge_selector != 0 && edge_enable != 0;
    const uint8_t* planes[3] = {grey, red_blue, green_blue};

    int rc = 0;
    int32_t* weights = COLOR_ALLOC(int32_t, size_t(m + 1) * (m + 1) * 4);
    uint8_t* E = COLOR_ALLOC(uint8_t, w * size_t(height));
    uint8_t* edges[3] = {};
    int edge_thr[3] = {};
    // All pointers start null and return to null after each release in the loop, so the shared
    // cleanup at the end never frees a block twice.
    uint8_t *A = nullptr, *B = nullptr;
    int16_t* D = nullptr;
    if (!weights || !E) {
        rc = 1;
        goto done;
    }
    // One table entry of four weights for each offset pair. Offsets run to m inclusive because a
    // cell also writes its far edges.
    for (int i = 0; i <= m; ++i)
        for (int j = 0; j <= m; ++j) bitmaptotextimg_weights(m, i, j, weights + (i * (m + 1) + j) * 4);
    if (edge_mode)
        for (int p = 0; p < 3; ++p) {
            if (bitmaptotextimg_vertical_edge(planes[p], width, height, &edges[p])) {
                rc = 1;
                goto done;
            }
            // The edge threshold is taken once from the entire plane, not per box.
            edge_thr[p] = graytotextimg_edge_threshold(edges[p], width, height, nullptr, nullptr);
        }

    for (uint16_t b = 0; b < count; ++b) {
        const int x1 = boxes[b].x1, y1 = boxes[b].y1, x2 = boxes[b].x2, y2 = boxes[b].y2;
        // Empty boxes and boxes reaching past the right or bottom edge are passed over without an
        // error.
        if (x2 < x1 || y2 < y1 || x2 >= width || y2 >= height) continue;
        const int bw = x2 - x1 + 1, bh = y2 - y1 + 1;
        const size_t area = size_t(bw) * size_t(bh);
        A = COLOR_ALLOC(uint8_t, area);
        B = COLOR_ALLOC(uint8_t, area);
        if (!A || !B) {
            rc = 1;
            goto done;
        }
        box_stats st[3];
        for (int p = 0; p < 3; ++p) {
            box_stats& s = st[p];
            if (edge_mode) {
                s.T = bitmaptotextimg_box_thresholds2(planes[p], width, x1, y1, x2, y2, blend, 0.6, &s.U, &s.U2, &s.L,
                                                      &s.L2, &s.separation, &s.separability);
            } else {
                s.T = bitmaptotextimg_box_thresholds(planes[p], width, x1, y1, x2, y2, blend, &s.U, &s.L,
                                                     &s.separation);
                s.U2 = s.U, s.L2 = s.L, s.separability = 1.0f;
            }
        }
        const int chosen = bitmaptotextimg_choose_plane(st[0].separation, st[1].separation, st[2].separation);
        const uint8_t* P = planes[chosen];
        const box_stats& s = st[chosen];
        const int T = s.T;
        // The border votes on the background. Corner pixels vote more than once, so a 10 x 5 box
        // casts 30 votes. A dark majority, or a tie, means light text on dark, unless force_normal
        // is set.
        int n_bright = 0, n_dark = 0;
        for (int y = y1; y <= y2; ++y) {
            n_bright += (P[y * w + x1] > T) + (P[y * w + x2] > T);
            n_dark += (P[y * w + x1] <= T) + (P[y * w + x2] <= T);
        }
        for (int x = x1; x <= x2; ++x) {
            n_bright += (P[y1 * w + x] > T) + (P[y2 * w + x] > T);
            n_dark += (P[y1 * w + x] <= T) + (P[y2 * w + x] <= T);
        }
        const bool inverted = !(n_dark < n_bright || force_normal);
        // A holds 1 for the text side of T under the chosen polarity and serves only to measure
        // the stroke width.
        for (int y = 0; y < bh; ++y) {
            const uint8_t* g = P + (y1 + y) * w + x1;
            uint8_t* a = A + size_t(y) * bw;
            if (inverted)
                for (int x = 0; x < bw; ++x) a[x] = g[x] > T;
            else
                for (int x = 0; x < bw; ++x) a[x] = g[x] <= T;
        }
        // Edge help is kept for boxes whose two classes overlap; well separated ones use U and L
        // throughout.
        const bool help = edge_mode && s.separability < 0.85f;
        const uint8_t* S = help ? edges[chosen] : nullptr;
        const int Ts = edge_thr[chosen];
        // A cell is the square between four neighbouring pixels, named by its upper left one. It
        // is a candidate when at least one corner lies on the text side of the blended level, so a
        // box one pixel wide or high has no cells.
        for (int y = 0; y + 1 < bh; ++y) {
            const uint8_t* g0 = P + (y1 + y) * w + x1;
            const uint8_t* g1 = g0 + w;
            for (int x = 0; x + 1 < bw; ++x) {
                const bool strong = S && S[(y1 + y) * w + x1 + x] > Ts;
                const int u = strong ? s.U2 : s.U, l = strong ? s.L2 : s.L;
                bool cand = inverted ? (g0[x] > l || g0[x + 1] > l || g1[x] > l || g1[x + 1] > l)
                                     : (g0[x] <= u || g0[x + 1] <= u || g1[x] <= u || g1[x + 1] <= u);
                if (!cand) continue;
                uint8_t* c = B + size_t(y) * bw + x;
                // 1 marks a cell origin, 2 a pixel needed only as a corner. An origin must not be
                // downgraded to 2, or its cell would be lost; the row below has not been visited
                // yet, so it can be written without a test.
                c[0] = 1;
                if (c[1] != 1) c[1] = 2;
                c[bw] = 2, c[bw + 1] = 2;
                if (strong) {
                    // Unlike B, E outlives the box, and an overlapping box may already have put
                    // origins in the row below, so each corner is tested.
                    uint8_t* e = E + (y1 + y) * w + x1 + x;
                    e[0] = 1;
                    if (e[1] != 1) e[1] = 2;
                    if (e[w] != 1) e[w] = 2;
                    if (e[w + 1] != 1) e[w + 1] = 2;
                }
            }
        }
        int none = 0, err = 0;
        const float sw = graytotextimg_stroke_width(A, bw, bh, &none, &err);
        COLOR_FREE(A), A = nullptr;
        if (err) {
            rc = 1;
            goto done;
        }
        // Without a measurable stroke there is no window size, and the box adds nothing to the
        // text image.
        if (none) {
            COLOR_FREE(B), B = nullptr;
            continue;
        }
        const int n = graytotextimg_window_size(m, sw, window_scale);
        const int m2 = m * m;
        if (graytotextimg_takes_global_path(n, m, bw, bh)) {
            // Each enlarged pixel is interpolated and compared with T: at m = 2, neighbours 90 and
            // 121 give 422 / 4 = 105 halfway, which is not dark text for T = 100. Adjacent cells
            // compute equal values on their common edge, so writing it twice does no harm.
            for (int y = y1; y < y2; ++y) {
                const uint8_t* r0 = P + y * w;
                const uint8_t* r1 = r0 + w;
                for (int x = x1; x < x2; ++x)
                    for (int i = 0; i <= m; ++i)
                        for (int j = 0; j <= m; ++j) {
                            int G = ((m - i) * (m - j) * r0[x] + (m - i) * j * r0[x + 1] + i * (m - j) * r1[x] +
                                     i * j * r1[x + 1]) / m2;
                            if ((G <= T) != inverted) set_bit(text, row, m * x + j, m * y + i);
                        }
            }
        } else {
            const bitmaptotextimg_window_param wp{m, n, niblack_k};
            // At m = 1 page and text image share one grid, so the window code can write the bits
            // itself. For larger m it delivers differences at page resolution, which are
            // interpolated here.
            if (m == 1) {
                rc = bitmaptotextimg_local_binarize(P, width, height, &wp, x1, y1, x2, y2, text, B, inverted);
                if (rc) goto done;
            } else {
                D = COLOR_ALLOC(int16_t, area);
                if (!D) {
                    rc = 1;
                    goto done;
                }
                rc = bitmaptotextimg_window_differences(P, width, height, &wp, x1, y1, x2, y2, D, B, 1);
                if (rc) goto done;
                for (int y = 0; y + 1 < bh; ++y)
                    for (int x = 0; x + 1 < bw; ++x) {
                        // Only origins are expanded. Their four corners all carry a mark in B, so
                        // every difference read below has been computed.
                        if (B[size_t(y) * bw + x] != 1) continue;
                        const int16_t* d = D + size_t(y) * bw + x;
                        for (int i = 0; i <= m; ++i)
                            for (int j = 0; j <= m; ++j) {
                                const int32_t* wt = weights + (i * (m + 1) + j) * 4;
                                // V has the sign of the interpolated pixel minus its interpolated
                                // threshold. With m = 2, d[0] = -10 and d[1] = 6, the middle pixel
                                // gets 128 * -10 + 128 * 6 = -512 and counts as dark text.
                                int V = wt[0] * d[0] + wt[1] * d[1] + wt[2] * d[bw] + wt[3] * d[bw + 1];
                                if ((V <= 0) != inverted) set_bit(text, row, m * (x1 + x) + j, m * (y1 + y) + i);
                            }
                    }
                COLOR_FREE(D), D = nullptr;
            }
        }
        COLOR_FREE(B), B = nullptr;
    }
    if (edge_mode) rc = bitmaptotextimg_remove_specks(text, W, H, E, width, height, m);
done:
    COLOR_FREE(A), COLOR_FREE(B), COLOR_FREE(D);
    for (auto* e : edges) COLOR_FREE(e);
    COLOR_FREE(E), COLOR_FREE(weights);
    if (timings)
        for (int t = 0; t < 4; ++t)
            if (timings[t]) *timings[t] = 0.0f;
    return rc;
}

// A box outside the page leaves the three separations at 0, which selects the grey plane; the grey
// routine then receives the box unchanged.
int bitmaptotextimg_binarize_box(const uint8_t* grey, const uint8_t* red_blue, const uint8_t* green_blue, int width,
                                 int height, double blend, int m, const ocr_cc_rect& box, double window_scale,
                                 double niblack_k, uint8_t** image, int* out_width, int* out_height) {
    const uint8_t* planes[3] = {grey, red_blue, green_blue};
    float sep[3] = {};
    if (box.x1 <= box.x2 && box.y1 <= box.y2 && box.x2 < width && box.y2 < height)
        for (int p = 0; p < 3; ++p)
            bitmaptotextimg_box_thresholds(planes[p], width, box.x1, box.y1, box.x2, box.y2, blend, nullptr, nullptr,
                                           &sep[p]);
    const uint8_t* P = planes[bitmaptotextimg_choose_plane(sep[0], sep[1], sep[2])];
    return graytotextimg_binarize_box(P, width, height, blend, m, box, window_scale, niblack_k, image, out_width,
                                      out_height);
}
