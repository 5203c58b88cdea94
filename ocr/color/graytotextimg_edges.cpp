/*
 * Supplies the image steps that lead from grey pixels to an edge bit map: a five-pixel median,
 * several Sobel-based filters, an Otsu threshold and the packing into bits. The filters share one
 * row template, whose parameter selects how the two gradients are combined into a byte.
 * Whole-image calls allocate their result and hand it to the caller, while the row variants write
 * an interleaved share of the rows into an image the caller provides. Filters read neighbouring
 * pixels of the input, so input and output must be different buffers. Apart from a square-root
 * table built at start-up, no state is shared.
 */
#include "graytotextimg_edges.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <chrono>

#include "core_services.h"

namespace {

// Square roots for large gradients: entry i is 16 x sqrt(i), which is the root of 256 x i, so a
// squared sum can be looked up by its value divided by 256.
struct sqrt_table {
    uint8_t v[256];
    sqrt_table() {
        for (int i = 0; i < 256; ++i) {
            int s = int(floor(16.0 * sqrt(double(i))));
            v[i] = uint8_t(std::min(s, 255));
        }
        // Rounded up where the truncated root falls just short of the next unit.
        v[101] = 161;
        v[252] = 254;
        v[254] = 255;
    }
};
const sqrt_table g_sqrt;

uint8_t* new_image(int width, int height) {
    // An empty image still gets one byte, so callers can treat null as lack of memory alone.
    if (width <= 0 || height <= 0) return COLOR_ALLOC(uint8_t, 1);
    return COLOR_ALLOC(uint8_t, size_t(width) * size_t(height));
}

enum class edge_kind { magnitude, balanced, sum, suppressed, anisotropy };

inline int isqrt_small(int s) {
    // The floating-point root is only a first guess; the two loops settle it on the exact whole
    // part.
    int r = int(sqrt(double(s)));
    while (r * r > s) --r;
    while ((r + 1) * (r + 1) <= s) ++r;
    return r;
}

// One output row of an edge filter; plain loops over three input rows.
template <edge_kind K>
void edge_row(const uint8_t* up, const uint8_t* mid, const uint8_t* down, uint8_t* out, int width) {
    // The first and last columns lack a neighbour and are left unwritten.
    for (int x = 1; x < width - 1; ++x) {
        int a = up[x - 1], b = up[x], c = up[x + 1];
        int d = mid[x - 1], e = mid[x], f = mid[x + 1];
        int g = down[x - 1], h = down[x], i = down[x + 1];
        int gx = (c + 2 * f + i) - (a + 2 * d + g);
        int gy = (g + 2 * h + i) - (a + 2 * b + c);
        int agx = gx < 0 ? -gx : gx, agy = gy < 0 ? -gy : gy;
        int v;
        if constexpr (K == edge_kind::magnitude) {
            int s = gx * gx + gy * gy;
            if (s < 1024)
                v = isqrt_small(s);
            else if (s < 65025)
                v = g_sqrt.v[(s + 128) >> 8];
            else
                v = 255;
        } else if constexpr (K == edge_kind::balanced) {
            // ux and uy measure only the first half of the step, from the left or upper line to
            // the centre. A gradient is dropped when the centre already lies near the brighter
            // side, which keeps the response on the dark side of an edge. For gx = 100, ux = 90 is
            // dropped and ux = 10 kept; for gx = -100, ux = -10 is dropped and ux = -90 kept.
            int ux = (b + 2 * e + h) - (a + 2 * d + g);
            int uy = (d + 2 * e + f) - (a + 2 * b + c);
            bool zy = (gy >= 0 && 85 * gy < 100 * uy) || (gy < 0 && 15 * gy < 100 * uy);
            bool zx = (gx >= 0 && 85 * gx < 100 * ux) || (gx < 0 && 15 * gx < 100 * ux);
            int px = zx ? 0 : agx, py = zy ? 0 : agy;
            int r = int(sqrt(double(px * px + py * py)));
            v = r > 255 ? 255 : r;
        } else if constexpr (K == edge_kind::sum) {
            // One and a half times the gradient sum in whole numbers: 100 gives 150, and from 170
            // on the result is 255.
            int t = 3 * (agx + agy);
            v = t > 511 ? 255 : t >> 1;
        } else if constexpr (K == edge_kind::suppressed) {
            int ux = (b + 2 * e + h) - (a + 2 * d + g);
            int uy = (d + 2 * e + f) - (a + 2 * b + c);
            // The same dark-side rule with limits of 224/256 and 40/256. For gx = 200, ux = 180 is
            // dropped and 170 kept; for gx = -200, ux = -30 is dropped and -40 kept.
            bool zx = (gx >= 0 && ux > 0 && 224 * gx < 256 * ux) || (gx < 0 && (ux > 0 || 256 * -ux < 40 * -gx));
            bool zy = (gy >= 0 && uy > 0 && 224 * gy < 256 * uy) || (gy < 0 && (uy > 0 || 256 * -uy < 40 * -gy));
            int t = 3 * ((zx ? 0 : agx) + (zy ? 0 : agy));
            v = t > 511 ? 255 : t >> 1;
        } else {
            // Favours horizontal and vertical edges: equal gradients, as on a diagonal, give 0,
            // and a difference of 32 already saturates.
            int t = 8 * (std::max(agx, agy) - std::min(agx, agy));
            v = t > 255 ? 255 : t;
        }
        out[x] = uint8_t(v);
    }
}

template <edge_kind K>
void edge_rows(const uint8_t* grey, int width, int height, uint8_t* out, int share, int shares) {
    if (width < 3 || height < 3) return;
    if (shares < 1) shares = 1;
    const size_t w = size_t(width);
    for (int y = 1; y < height - 1; ++y) {
        // Deals out interior rows so that shares 0 to shares - 1 together cover each one once.
        // With 3 shares, share 0 takes rows 3, 6, share 1 rows 2, 5 and share 2 rows 1, 4.
        if ((share + y) % shares != 0) continue;
        edge_row<K>(grey + (y - 1) * w, grey + y * w, grey + (y + 1) * w, out + y * w, width);
    }
}

template <edge_kind K>
int edge_image(const uint8_t* grey, int width, int height, uint8_t** out) {
    *out = nullptr;
    uint8_t* img = new_image(width, height);
    if (!img) return 1;
    // The one-pixel border is not written, yet the histogram and thresholding read it later, so it
    // relies on the allocation being zeroed.
    edge_rows<K>(grey, width, height, img, 0, 1);
    *out = img;
    return 0;
}

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

const uint8_t* graytotextimg_sqrt_table() { return g_sqrt.v; }

// Filters one share of the interior rows; shares must be at least 1, as it is not clamped here.
int graytotextimg_median_cross_rows(const uint8_t* grey, int width, int height, uint8_t* o_img, int share,
                                    int shares) {
    const size_t w = size_t(width);
    for (int y = 1; y < height - 1; ++y) {
        if ((y + share) % shares) continue;
        const uint8_t* up = grey + (y - 1) * w;
        const uint8_t* mid = grey + y * w;
        const uint8_t* down = grey + (y + 1) * w;
        uint8_t* o = o_img + y * w;
        for (int x = 1; x < width - 1; ++x) {
            // Vertical triple sorted once, then the median of it with left and right.
            int b = up[x], e = mid[x], h = down[x];
            int lo = std::min(b, h), hi = std::max(b, h);
            int v0 = std::min(lo, e), v2 = std::max(hi, e);
            int v1 = std::max(lo, std::min(hi, e));
            int d = mid[x - 1], f = mid[x + 1];
            int dl = std::min(d, f), dh = std::max(d, f);
            // Discards the smallest and largest of the five, leaving the median of v1, lo2 and
            // hi2. A column of 10, 200, 12 with sides 11 and 13 leaves 12, 11, 13 and so gives 12.
            int lo2 = std::max(v0, dl), hi2 = std::min(v2, dh);
            int m = std::max(std::min(v1, lo2), std::min(std::max(v1, lo2), hi2));
            o[x] = uint8_t(m);
        }
    }
    return 0;
}

// Copies just the pixels that the row variant leaves out, to complete an image filtered in shares.
void graytotextimg_median_cross_border(const uint8_t* grey, int width, int height, uint8_t* out) {
    if (width <= 0 || height <= 0) return;
    const size_t w = size_t(width);
    memcpy(out, grey, w);
    memcpy(out + (height - 1) * w, grey + (height - 1) * w, w);
    for (int y = 1; y < height - 1; ++y) {
        out[y * w] = grey[y * w];
        out[y * w + w - 1] = grey[y * w + w - 1];
    }
}

int graytotextimg_median_cross(const uint8_t* grey, int width, int height, uint8_t** out) {
    *out = nullptr;
    uint8_t* img = new_image(width, height);
    if (!img) return 1;
    // The full copy comes first so that the border, and images too small to have an interior, pass
    // through unchanged.
    if (width > 0 && height > 0) memcpy(img, grey, size_t(width) * size_t(height));
    graytotextimg_median_cross_rows(grey, width, height, img, 0, 1);
    *out = img;
    return 0;
}

int graytotextimg_sobel_magnitude(const uint8_t* g, int w, int h, uint8_t** out, void*) { return edge_image<edge_kind::magnitude>(g, w, h, out); }
int graytotextimg_sobel_balanced(const uint8_t* g, int w, int h, uint8_t** out, void*) { return edge_image<edge_kind::balanced>(g, w, h, out); }
int graytotextimg_sobel_sum(const uint8_t* g, int w, int h, uint8_t** out, void*) { return edge_image<edge_kind::sum>(g, w, h, out); }
int graytotextimg_sobel_suppressed(const uint8_t* g, int w, int h, uint8_t** out, void*) { return edge_image<edge_kind::suppressed>(g, w, h, out); }
int graytotextimg_sobel_anisotropy(const uint8_t* g, int w, int h, uint8_t** out, void*) { return edge_image<edge_kind::anisotropy>(g, w, h, out); }

int graytotextimg_sobel_magnitude_rows(const uint8_t* g, int w, int h, uint8_t* o, int s, int n) { edge_rows<edge_kind::magnitude>(g, w, h, o, s, n); return 0; }
int graytotextimg_sobel_balanced_rows(const uint8_t* g, int w, int h, uint8_t* o, int s, int n) { edge_rows<edge_kind::balanced>(g, w, h, o, s, n); return 0; }
int graytotextimg_sobel_sum_rows(const uint8_t* g, int w, int h, uint8_t* o, int s, int n) { edge_rows<edge_kind::sum>(g, w, h, o, s, n); return 0; }
int graytotextimg_sobel_suppressed_rows(const uint8_t* g, int w, int h, uint8_t* o, int s, int n) { edge_rows<edge_kind::suppressed>(g, w, h, o, s, n); return 0; }

// Finds the level k that best separates levels up to k from those above, given a histogram
// normalised to 1. Halves at 50 and 200 score 5625 at every k from 50 to 199; the strict
// comparison keeps the first, 50. A histogram with a single level returns 0.
int graytotextimg_otsu(const float* p, double* best) {
    double mu_t = 0;
    for (int k = 0; k < 256; ++k) mu_t += double(k) * double(p[k]);
    double omega = 0, mu = 0, top = 0;
    int threshold = 0;
    for (int k = 0; k < 256; ++k) {
        omega += double(p[k]);
        mu += double(k) * double(p[k]);
        double den = omega * (1.0 - omega);
        double s = 0;
        // At either end one class is nearly empty and the division would blow up, so such levels
        // score 0.
        if (den >= 0.00001) {
            double n = mu_t * omega - mu;
            s = n * n / den;
        }
        if (s > top) top = s, threshold = k;
    }
    if (best) *best = top;
    return threshold;
}

int graytotextimg_edge_threshold(const uint8_t* image, int width, int height, float* ms_histogram, float* ms_threshold) {
    auto t0 = std::chrono::steady_clock::now();
    uint32_t counts[256] = {};
    const size_t total = width > 0 && height > 0 ? size_t(width) * size_t(height) : 0;
    // Above 100000 pixels only every 250th is counted: a page of 2000000 pixels gives 8000
    // samples. Dividing by the sampled count keeps the histogram normalised.
    const size_t step = total <= 100000 ? 1 : 250;
    size_t counted = 0;
    for (size_t i = 0; i < total; i += step, ++counted) ++counts[image[i]];
    float p[256];
    for (int k = 0; k < 256; ++k) p[k] = counted ? float(counts[k]) / float(counted) : 0.0f;
    double h_ms = ms_since(t0);
    auto t1 = std::chrono::steady_clock::now();
    int t = graytotextimg_otsu(p, nullptr);
    // The timings are written only when both pointers are given.
    if (ms_histogram && ms_threshold) *ms_histogram = float(h_ms), *ms_threshold = float(ms_since(t1));
    return t;
}

int graytotextimg_threshold_image(const uint8_t* image, int width, int height, int threshold, uint8_t** out) {
    *out = nullptr;
    const size_t row = width > 0 ? (size_t(width) + 7) / 8 : 0;
    uint8_t* bits = COLOR_ALLOC(uint8_t, height > 0 && row ? row * size_t(height) : 1);
    if (!bits) return 1;
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = image + size_t(y) * size_t(width);
        uint8_t* dst = bits + size_t(y) * row;
        // Values equal to the threshold are set, high bit first. Bits are ORed in, so the buffer
        // must start zeroed, which also leaves the padding bits at the row ends clear.
        for (int x = 0; x < width; ++x)
            dst[x >> 3] |= uint8_t((src[x] >= threshold) << (7 - (x & 7)));
    }
    *out = bits;
    return 0;
}
