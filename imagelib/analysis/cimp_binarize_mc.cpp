// Global Otsu binarization (plain, shifted, contrast test), fixed slicing, and the extended
// Niblack method: Otsu everywhere but on strong edges, where a local threshold decides.
#include <algorithm>
#include <cmath>
#include <vector>

#include "cimp_binarize_internal.h"
#include "imp_clones.h"

// Turns 8-bit and 24-bit images into 1-bit ones by thresholds taken from histograms, given by the
// caller or computed around each edge pixel. The Otsu entry points build a histogram per channel,
// derive and clamp a threshold, and leave the pixel work to BinarizeSlice, which flags black
// pixels row by row and packs the flags. The extended Niblack path runs Otsu on a grey image, then
// replaces its verdict at the pixels of an edge mask. Edge and local steps are split among workers
// that write separate rows and so need no lock. A 1-bit source is normally just copied.
#define RAISE(code) BIN_RAISE("cimp_binarize_mc", code)

using namespace CImpBinarize;

namespace {

// The two structures below carry their own copy of these five Otsu values, so a change here does
// not reach them.
const BinarizeOtsuParam kOtsuDefault = {0, 80, 32, 204, 1};
const BinarizeOtsuContrastParam kContrastDefault = {32, {0, 80, 32, 204, 1}};
const BinarizeExtNiblackParam kExtNiblackDefault = {120, 8, 248, -0.1f, 5, {0, 80, 32, 204, 1}};

void check_source(const CImpImage& src) {
    if (!src.img) RAISE(IMP_ERR_INVALID_ARG);
    if (src.bpp() != 1 && src.bpp() != 8 && src.bpp() != 24) RAISE(IMP_ERR_INVALID_ARG);
}

// 256 bins of one channel with the levels below minLevel emptied; returns what is left.
int64_t channel_histogram(const CImpImage& src, int channel, const BinarizeOtsuParam& p, int* hist) {
    const int bytes = src.bpp() / 8;
    // A 1-bit image gives bytes 0 and is refused here, since it has no byte per channel to count.
    if (bytes == 0 || channel < 0 || channel >= bytes) RAISE(IMP_ERR_INVALID_ARG);
    // Four partial tables so that runs of one level do not serialise on one counter.
    std::vector<uint32_t> part(4 * 256, 0);
    for (LONG y = 0; y < src.height; y++) {
        const BYTE* row = src.lp(y) + channel;
        LONG x = 0;
        for (; x + 4 <= src.width; x += 4) {
            part[row[(size_t)x * bytes]]++;
            part[256 + row[(size_t)(x + 1) * bytes]]++;
            part[512 + row[(size_t)(x + 2) * bytes]]++;
            part[768 + row[(size_t)(x + 3) * bytes]]++;
        }
        for (; x < src.width; x++) part[row[(size_t)x * bytes]]++;
    }
    for (int i = 0; i < 256; i++) hist[i] = (int)(part[i] + part[256 + i] + part[512 + i] + part[768 + i]);
    int64_t count = (int64_t)src.width * src.height;
    // Clamped to 0 .. 256 so that the loop stays inside hist; 256 or more empties the whole table
    // and makes the returned count 0.
    const int minLevel = std::min(256, std::max(0, p.minLevel));
    for (int i = 0; i < minLevel; i++) {
        count -= hist[i];
        hist[i] = 0;
    }
    return count;
}

// The upper limit is applied last, so it wins if the two limits cross.
int clamp_threshold(int t, const BinarizeOtsuParam& p) { return std::min(p.maxThreshold, std::max(p.minThreshold, t)); }

// Fills out[0 .. 2]; channels the image lacks get 0. The threshold of each channel is clamped at
// the end, whether it came from Otsu, from the shift or from the default.
void shift_otsu_thresholds(const CImpImage& src, const BinarizeOtsuParam& p, double shift, LONG* out) {
    const int channels = src.bpp() / 8;
    for (int c = 0; c < 3; c++) out[c] = 0;
    for (int c = 0; c < channels; c++) {
        int hist[256];
        double prob[257];
        const int64_t count = channel_histogram(src, c, p, hist);
        int T;
        // With no pixel left at or above minLevel there is nothing to split, so the default stands
        // in.
        if (count == 0) {
            T = p.defaultThreshold;
        } else {
            const int t = CImpImage::threshold_otsu(hist, 256, (int)count, prob);
            T = t;
            if (shift != 0.0) {
                double n0 = 0, s0 = 0, n1 = 0, s1 = 0;
                for (int i = 0; i < t; i++) n0 += hist[i], s0 += (double)hist[i] * i;
                for (int i = t; i < 256; i++) n1 += hist[i], s1 += (double)hist[i] * i;
                const double m0 = n0 > 0 ? s0 / n0 : 255.0, m1 = n1 > 0 ? s1 / n1 : 0.0;
                // A positive shift moves the threshold towards the mean of the bright class, a
                // negative one towards that of the dark class. With t = 100 and m1 = 200, shift
                // 0.25 gives 75 + 50 = 125; with m0 = 40, shift -0.25 gives 75 + 10 = 85.
                const double v = shift > 0 ? (1 - shift) * t + shift * m1 : (1 + shift) * t + (-shift) * m0;
                T = imp::trunc_to_int(v);
            }
        }
        out[c] = clamp_threshold(T, p);
    }
}

// Black flags of one 8-bit row: value <= t.
IMP_ROW_KERNEL void slice_grey_row(const BYTE* __restrict p, BYTE* __restrict f, LONG n, LONG t) {
    if (t < 0) {
        std::memset(f, 0, (size_t)n);
        return;
    }
    // Limited before the cast, because 256 would wrap to 0 as a BYTE; as 255 it makes every pixel
    // black.
    const BYTE tb = (BYTE)std::min<LONG>(t, 255);
    for (LONG x = 0; x < n; x++) f[x] = p[x] <= tb;
}

// Mode 0 compares one weighted sum with t[0] alone; its weights add up to 256, so the shift by 8
// keeps the result in 0 .. 255: (100, 200, 50) gives 39150 >> 8 = 152. Mode 1 makes a pixel black
// when at least one channel is at or below its threshold, the remaining mode when all three are.
// The single | and & keep the loops free of branches.
IMP_ROW_KERNEL void slice_colour_row(const BYTE* __restrict p, BYTE* __restrict f, LONG n, const int* t, LONG mode) {
    const int t0 = t[0], t1 = t[1], t2 = t[2];
    if (mode == 0) {
        for (LONG x = 0; x < n; x++)
            f[x] = ((77 * p[3 * x] + 150 * p[3 * x + 1] + 29 * p[3 * x + 2]) >> 8) <= t0;
    } else if (mode == 1) {
        for (LONG x = 0; x < n; x++) f[x] = (p[3 * x] <= t0) | (p[3 * x + 1] <= t1) | (p[3 * x + 2] <= t2);
    } else {
        for (LONG x = 0; x < n; x++) f[x] = (p[3 * x] <= t0) & (p[3 * x + 1] <= t1) & (p[3 * x + 2] <= t2);
    }
}

// Pixel values span 0 .. 255, so -1 and 256 already act as below and above all of them, and
// nothing is lost by cutting larger values.
int clamp_int(LONG v) { return (int)std::min<LONG>(std::max<LONG>(v, -1), 256); }

// The Sobel edge mask of rows 1 .. height-2, worker i taking rows i, i + n ... (from 1).
struct EdgeJob {
    const CImpImage* src;
    CImpImage* dst;
    int32_t thr2;
    int minLevel, maxLevel;
    int n;
    std::vector<BYTE>* flags;  // one row of flags per worker

    void operator()(int i) const {
        const LONG W = src->width;
        BYTE* f = (*flags).data() + (size_t)i * W;
        // Row 0 has no row above it, so worker 0 begins at n instead. With n = 3, worker 0 takes
        // rows 3, 6, 9, worker 1 rows 1, 4, 7 and worker 2 rows 2, 5, 8. The first and last rows
        // of dst are not written.
        for (LONG y = i == 0 ? n : i; y < src->height - 1; y += n) {
            edge_row(src->lp(y - 1), src->lp(y), src->lp(y + 1), f, W, thr2, minLevel, maxLevel);
            binimpl::pack_bits(f, W, dst->lp(y));
        }
    }
    static IMP_ROW_KERNEL void edge_row(const BYTE* __restrict a, const BYTE* __restrict b, const BYTE* __restrict c,
                                        BYTE* __restrict f, LONG W, int32_t thr2, int lo, int hi) {
        // The outermost columns lack a neighbour on one side and never count as edges.
        f[0] = 0;
        f[W - 1] = 0;
        for (LONG x = 1; x < W - 1; x++) {
            const int32_t gx = a[x + 1] + 2 * b[x + 1] + c[x + 1] - a[x - 1] - 2 * b[x - 1] - c[x - 1];
            const int32_t gy = c[x - 1] + 2 * c[x] + c[x + 1] - a[x - 1] - 2 * a[x] - a[x + 1];
            const int32_t v = b[x];
            // Compares squares to avoid a root. Each gradient is at most 4 * 255 = 1020 in size,
            // so the sum stays below 2,100,000 and fits 32 bits. Both level limits are exclusive.
            f[x] = (gx * gx + gy * gy > thr2) & (v > lo) & (v < hi);
        }
    }
};

// Local Niblack thresholds at the mask pixels of rows 1 .. height-2.
struct LocalJob {
    const CImpImage* g;
    const CImpImage* mask;
    CImpImage* out;
    LONG T0;
    int minT, maxT;
    double k;
    LONG half;
    int n;

    void operator()(int i) const {
        const LONG W = g->width, H = g->height;
        for (LONG y = i == 0 ? n : i; y < H - 1; y += n) {
            const BYTE* m = mask->lp(y);
            const BYTE* gr = g->lp(y);
            BYTE* o = out->lp(y);
            // Computed in 64 bits because a large half could overflow y + half. The window is cut
            // at the image border, and cnt below uses the size that remains.
            const LONG top = (LONG)std::max<int64_t>(0, (int64_t)y - half);
            const LONG bottom = (LONG)std::min<int64_t>(H - 1, (int64_t)y + half);
            for (LONG xb = 0; xb < W; xb += 8) {
                const BYTE byte = m[xb >> 3];
                // Passes over eight pixels at once where the mask is empty, which pays off because
                // edges are usually sparse.
                if (!byte) continue;
                for (LONG x = xb; x < xb + 8 && x < W; x++) {
                    if (!((byte >> (7 - (x - xb))) & 1)) continue;
                    const int v = gr[x];
                    LONG T = T0;
                    // Pixels at or beyond either limit skip the costly window and are judged by
                    // the global threshold T0.
                    if (v > minT && v < maxT) {
                        const LONG left = (LONG)std::max<int64_t>(0, (int64_t)x - half);
                        const LONG right = (LONG)std::min<int64_t>(W - 1, (int64_t)x + half);
                        int64_t s = 0, q = 0;
                        for (LONG yy = top; yy <= bottom; yy++) window_row(g->lp(yy) + left, right - left + 1, s, q);
                        const double cnt = (double)(right - left + 1) * (double)(bottom - top + 1);
                        const double mean = (double)s / cnt;
                        const double var = (double)q / cnt - mean * mean;
                        // Rounding can push the variance of a flat window slightly below zero,
                        // which must not reach the root.
                        const double sd = var > 0 ? std::sqrt(var) : 0.0;
                        // The sums were taken on values less 128, so 128 is added back. Window
                        // mean 150, deviation 20 and k = -0.1 give -2 + 22 + 0.5 = 20.5, cut to
                        // 20, so T = 148 and levels up to 148 turn black.
                        T = (LONG)imp::trunc_to_int(sd * k + mean + 0.5) + 128;
                    }
                    if (v <= T) binimpl::set_bit(o, x);
                }
            }
        }
    }
    static void window_row(const BYTE* __restrict p, LONG n, int64_t& s, int64_t& q) {
        // Row sums fit 32 bits for rows up to 2^17 pixels; longer rows go in pieces.
        for (LONG start = 0; start < n; start += 65536) {
            const LONG end = std::min<LONG>(n, start + 65536);
            int32_t rs = 0;
            uint32_t rq = 0;
            for (LONG x = start; x < end; x++) {
                // Centring on 128 keeps each square at or below 16384, so a piece of 65536 pixels
                // sums to at most 2^30. The variance is unaffected by the offset.
                const int32_t d = (int32_t)p[x] - 128;
                rs += d;
                rq += (uint32_t)(d * d);
            }
            s += rs;
            q += rq;
        }
    }
};

// Expects out as a white 1-bit image of the size of src. An image under 3 pixels in either
// direction has no inner pixel, and out stays as it was.
void make_edge_image(CImpImage& out, const CImpImage& src, LONG edgeThreshold, LONG minLevel, LONG maxLevel) {
    if (src.height < 3 || src.width < 3) return;
    const int n = binimpl::workers_for(src.height, (int64_t)src.width * src.height, 10);
    std::vector<BYTE> flags((size_t)src.width * n);
    const int64_t t2 = (int64_t)edgeThreshold * edgeThreshold;
    // The square is formed in 64 bits and capped at INT32_MAX, which no gradient sum reaches, so a
    // huge threshold simply finds no edges. Squaring also drops the sign: -50 acts like 50.
    EdgeJob job{&src, &out, (int32_t)std::min<int64_t>(t2, INT32_MAX), clamp_int(minLevel), clamp_int(maxLevel), n,
                &flags};
    imp::run_workers(n, job);
}

// Shared body of both BinarizeExtNiblack forms; a null edge means the mask is computed here, a
// null given means the defaults. dst is set only as the last step of each path.
void ext_niblack_main(CImpImage& dst, const CImpImage& src, const CImpImage* edge, const BinarizeExtNiblackParam* given) {
    check_source(src);
    if (src.bpp() == 1) {
        dst.Set(binimpl::deep_copy(src));
        return;
    }
    if (edge && (edge->bpp() != 1 || !edge->img || edge->width != src.width || edge->height != src.height))
        RAISE(IMP_ERR_INVALID_ARG);
    // From 1024 on, edges are not looked for and plain Otsu runs on the source itself, in colour
    // if it has colour. This holds only without a mask from the caller.
    if (!edge && given && given->edgeThreshold >= 1024) {
        CImpImage out;
        BinarizeOtsu(out, src, &given->otsu, nullptr);
        dst.Set(out);
        return;
    }
    const BinarizeExtNiblackParam& p = given ? *given : kExtNiblackDefault;
    if (p.halfWindow < 0) RAISE(IMP_ERR_INVALID_ARG);

    CImpImage g;
    if (src.bpp() == 8) {
        g.Set(src);
    } else if (p.otsu.sliceMode == 1) {
        g = binimpl::blank_like(src, 8);
        for (LONG y = 0; y < src.height; y++) {
            const BYTE* s = src.lp(y);
            BYTE* d = g.lp(y);
            // The darkest channel stands for the pixel, in keeping with slice mode 1: under one
            // common threshold, some channel is at or below it exactly when the minimum is.
            for (LONG x = 0; x < src.width; x++) d[x] = std::min(std::min(s[3 * x], s[3 * x + 1]), s[3 * x + 2]);
        }
    } else {
        g = binimpl::deep_copy(src);
        g.Dropout(0, nullptr);
    }

    CImpImage otsu;
    LONG T0[3] = {0, 0, 0};
    // g has a single channel, so only T0[0] is filled; the local step falls back on it.
    BinarizeOtsu(otsu, g, &p.otsu, T0);

    CImpImage mask;
    if (edge) {
        mask = edge->Copy(nullptr, 1);
    } else {
        mask = binimpl::blank_like(g, 1);
        make_edge_image(mask, g, p.edgeThreshold, p.edgeMinLevel, p.edgeMaxLevel);
        // Expanding the inverted mask shrinks the mask itself, so the two expansions together
        // close small gaps between edge pixels. A mask from the caller is used without this step.
        mask.Expand(1).Not().Expand(1).Not();
    }

    CImpImage local = binimpl::blank_like(g, 1);
    if (g.height >= 3) {
        const int n = binimpl::workers_for(g.height, (int64_t)g.width * g.height, 32);
        LocalJob job{&g, &mask, &local, T0[0], p.otsu.minThreshold, p.otsu.maxThreshold, (double)p.k, p.halfWindow, n};
        imp::run_workers(n, job);
    }
    // The order matters: Otsu's black is first removed under the mask, then the local black is
    // added. With Or alone, a pixel black by Otsu but white by its local threshold would stay
    // black.
    otsu.Andnot(mask).Or(local);
    dst.Set(otsu);
}

}  // namespace

namespace CImpBinarize {

const BinarizeOtsuParam* BinarizeOtsuDefaultParam() { return &kOtsuDefault; }
const BinarizeOtsuContrastParam* BinarizeOtsuContrastDefaultParam() { return &kContrastDefault; }
const BinarizeExtNiblackParam* BinarizeExtNiblackDefaultParam() { return &kExtNiblackDefault; }

// threshold receives the values after shift and clamping: one for an 8-bit source, three for a
// 24-bit one, so the array must have room for them. A 1-bit source leaves it untouched.
void BinarizeShiftOtsu(CImpImage& dst, const CImpImage& src, const BinarizeOtsuParam* param, double shift,
                       LONG* threshold) {
    check_source(src);
    if (src.bpp() == 1) {
        dst.Set(binimpl::deep_copy(src));
        return;
    }
    const BinarizeOtsuParam& p = param ? *param : kOtsuDefault;
    LONG T[3];
    shift_otsu_thresholds(src, p, shift, T);
    CImpImage out;
    BinarizeSlice(out, src, T, p.sliceMode);
    if (threshold) {
        threshold[0] = T[0];
        if (src.bpp() == 24) threshold[1] = T[1], threshold[2] = T[2];
    }
    dst.Set(out);
}

void BinarizeOtsu(CImpImage& dst, const CImpImage& src, const BinarizeOtsuParam* param, LONG* threshold) {
    BinarizeShiftOtsu(dst, src, param, 0.0, threshold);
}

// Returns 1 when the image has enough contrast to be split. A 1-bit image or a minContrast of 0 or
// less passes without a look at the pixels.
int CheckOtsuContrast(const CImpImage& src, const BinarizeOtsuContrastParam* param) {
    const BinarizeOtsuContrastParam& p = param ? *param : kContrastDefault;
    if (src.bpp() > 8) RAISE(IMP_ERR_INVALID_ARG);
    if (src.bpp() < 8 || p.minContrast <= 0) return 1;
    if (!src.img) RAISE(IMP_ERR_INVALID_ARG);
    int hist[256];
    double prob[257];
    const int64_t count = channel_histogram(src, 0, p.otsu, hist);
    const int t = CImpImage::threshold_otsu(hist, 256, (int)count, prob);
    if (t < p.otsu.minThreshold || t > p.otsu.maxThreshold) return 0;
    double n0 = 0, s0 = 0, n1 = 0, s1 = 0;
    // Level t belongs to the dark class, as in slicing, where values up to and including t turn
    // black.
    for (int i = 0; i <= t; i++) n0 += hist[i], s0 += (double)hist[i] * i;
    for (int i = t + 1; i < 256; i++) n1 += hist[i], s1 += (double)hist[i] * i;
    // An image of one level, or one emptied by minLevel, has no second class to compare and fails.
    if (!(n0 > 0 && n1 > 0)) return 0;
    // Class means of 60 and 100 differ by 40 and pass a minContrast of 32; means of 60 and 90 do
    // not.
    return s1 / n1 - s0 / n0 >= (double)p.minContrast ? 1 : 0;
}

void BinarizeSlice(CImpImage& dst, const CImpImage& src, const LONG* thresholds, LONG mode) {
    check_source(src);
    CImpImage out;
    // Tested before the depth, so mode 3 gives a white image even for a 1-bit source, and
    // thresholds may be null.
    if (mode == 3) {
        out = binimpl::blank_like(src, 1);
        dst.Set(out);
        return;
    }
    if (src.bpp() == 1) {
        dst.Set(binimpl::deep_copy(src));
        return;
    }
    if (src.bpp() == 24 && (mode < 0 || mode > 2)) RAISE(IMP_ERR_INVALID_ARG);
    if (!thresholds) RAISE(IMP_ERR_INVALID_ARG);
    out = binimpl::blank_like(src, 1);
    std::vector<BYTE> flags((size_t)std::max<LONG>(src.width, 1));
    int t[3] = {clamp_int(thresholds[0]), 0, 0};
    // A 24-bit source needs three thresholds in the array whatever the mode; an 8-bit source reads
    // only the first and ignores modes other than 3.
    if (src.bpp() == 24) t[1] = clamp_int(thresholds[1]), t[2] = clamp_int(thresholds[2]);
    for (LONG y = 0; y < src.height; y++) {
        if (src.bpp() == 8)
            slice_grey_row(src.lp(y), flags.data(), src.width, t[0]);
        else
            slice_colour_row(src.lp(y), flags.data(), src.width, t, mode);
        binimpl::pack_bits(flags.data(), src.width, out.lp(y));
    }
    dst.Set(out);
}

void BinarizeSlice(CImpImage& dst, const CImpImage& src, LONG threshold, LONG mode) {
    const LONG t[3] = {threshold, threshold, threshold};
    BinarizeSlice(dst, src, t, mode);
}

// Gives the raw edge mask, without the gap closing that BinarizeExtNiblack applies to its own.
// Images under 3 pixels in either direction come out all white.
void MakeNiblackEdgeImage(CImpImage& dst, const CImpImage& src, LONG edgeThreshold, LONG minLevel, LONG maxLevel) {
    if (!src.img || src.bpp() != 8) RAISE(IMP_ERR_INVALID_ARG);
    dst.Set(binimpl::blank_like(src, 1));
    make_edge_image(dst, src, edgeThreshold, minLevel, maxLevel);
}

// edge must be 1-bit and as large as src; its black pixels are the ones judged locally. The edge
// threshold and edge levels in param then have no effect.
void BinarizeExtNiblack(CImpImage& dst, const CImpImage& src, const CImpImage& edge,
                        const BinarizeExtNiblackParam* param) {
    ext_niblack_main(dst, src, &edge, param);
}

void BinarizeExtNiblack(CImpImage& dst, const CImpImage& src, const BinarizeExtNiblackParam* param) {
    ext_niblack_main(dst, src, nullptr, param);
}

}  // namespace CImpBinarize
