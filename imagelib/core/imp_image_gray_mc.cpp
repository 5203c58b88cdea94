// Neighbourhood filters of grey images: Laplacian, line detection, Sobel, Roberts, mean,
// Gaussian and the gradient image. Runs of rows are spread over up to four workers; a
// colour image is filtered plane by plane.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ImpUtil.h"
#include "imp_clones.h"
#include "imp_internal.h"
#include "imp_workers.h"

namespace {

// Filters 8-bit pixels with small neighbourhood kernels and writes the result into a new image
// that then replaces the old one. The short members near the end pass a kind and a parameter to
// gray_filter, which checks them and splits a 24-bit image into three planes. filter_run makes the
// result, fills its border, allocates scratch memory and lets FilterJob hand runs of interior rows
// to the row kernels. The kernels take their pixels from the source alone, so rows can be computed
// in any order. The result may replace the source only after the workers have finished.
enum Kind { kLaplacian = 0, kLine = 1, kSobel = 2, kRoberts = 3, kMean = 4, kGauss = 5, kGradient = 6 };

// Kernel reach: 2 for the 5 x 5 kernels, else 1.
int reach_of(int kind, int param) {
    // The two kinds read param differently: the Gaussian is 5 x 5 for exactly 1, so 2 gives the 3
    // x 3 kernel, while the gradient is 5 x 5 for 1 and above. The interior, the scratch size and
    // the row loop all depend on this answer.
    if (kind == kGauss) return param == 1 ? 2 : 1;
    if (kind == kGradient) return param >= 1 ? 2 : 1;
    return 1;
}

inline BYTE clip_byte(int v) { return (BYTE)(v < 0 ? 0 : v > 255 ? 255 : v); }

// Arithmetic in 16-bit lanes where every intermediate fits, so that a vector holds 16 or
// more pixels.
typedef int16_t s16;
// The 5 x 5 Gaussian sum reaches 159 * 255 = 40545, which a signed 16-bit lane could not hold.
typedef uint16_t u16;

// Row a lies above b, and c below it. In each variant the weights add up to 0, so a flat area
// gives 0; a positive value means that the centre is darker than its surroundings, and negative
// ones are cut to 0. The extremes are 2040 and -2040, within 16 bits. Columns x0 - 1 and x1 + 1
// are read and must exist.
IMP_ROW_KERNEL void row_laplacian(const BYTE* __restrict a, const BYTE* __restrict b, const BYTE* __restrict c, BYTE* __restrict out,
                   LONG x0, LONG x1, int variant) {
    if (variant == 0) {
        for (LONG x = x0; x <= x1; x++) {
            const s16 v = (s16)(a[x] + c[x] + b[x - 1] + b[x + 1] - 4 * b[x]);
            out[x] = (BYTE)(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    } else if (variant == 2) {
        // Corners weigh 2, sides -1 and the centre -4: 8 - 4 - 4 = 0.
        for (LONG x = x0; x <= x1; x++) {
            const s16 v = (s16)(2 * (a[x - 1] + a[x + 1] + c[x - 1] + c[x + 1]) - (a[x] + c[x] + b[x - 1] + b[x + 1]) -
                                4 * b[x]);
            out[x] = (BYTE)(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    } else if (variant == 3) {
        // Here the sides weigh 2 and the corners -1, with the centre again at -4.
        for (LONG x = x0; x <= x1; x++) {
            const s16 v = (s16)(2 * (a[x] + c[x] + b[x - 1] + b[x + 1]) - (a[x - 1] + a[x + 1] + c[x - 1] + c[x + 1]) -
                                4 * b[x]);
            out[x] = (BYTE)(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    } else {
        // Any other variant, 1 included, weighs all eight neighbours alike.
        for (LONG x = x0; x <= x1; x++) {
            const s16 v = (s16)(a[x - 1] + a[x] + a[x + 1] + b[x - 1] + b[x + 1] + c[x - 1] + c[x] + c[x + 1] - 8 * b[x]);
            out[x] = (BYTE)(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
}

// Shows thin dark lines as dark pixels on white. The 3 x 3 square is summed by columns (L, M, R)
// and by rows (T, H, B), and a middle sum below both of its neighbours lowers the result from 255.
// With M = 300 and L = R = 330, dv is -60 and va is 225.
IMP_ROW_KERNEL void row_line(const BYTE* __restrict a, const BYTE* __restrict b, const BYTE* __restrict c, BYTE* __restrict out,
              LONG x0, LONG x1) {
    for (LONG x = x0; x <= x1; x++) {
        const s16 L = (s16)(a[x - 1] + b[x - 1] + c[x - 1]), M = (s16)(a[x] + b[x] + c[x]),
                  R = (s16)(a[x + 1] + b[x + 1] + c[x + 1]);
        const s16 T = (s16)(a[x - 1] + a[x] + a[x + 1]), H = (s16)(b[x - 1] + b[x] + b[x + 1]),
                  B = (s16)(c[x - 1] + c[x] + c[x + 1]);
        const s16 dv = (s16)(2 * M - L - R), dh = (s16)(2 * H - T - B);
        // The comparison is strict on both sides, so a plain edge, darker than one neighbour only,
        // stays white. dv is negative when it is used, so the value never exceeds 255; it can fall
        // to -510, which the clamp below turns into 0.
        const s16 va = (M < L && M < R) ? (s16)(255 + dv / 2) : (s16)255;
        const s16 vb = (H < T && H < B) ? (s16)(255 + dh / 2) : (s16)255;
        const s16 v = va < vb ? va : vb;
        out[x] = (BYTE)(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

// The two Sobel components as magnitudes.
inline void sobel_ab(const BYTE* a, const BYTE* b, const BYTE* c, LONG x, s16& ga, s16& gb) {
    // Each component lies within -1020 .. 1020, so the magnitudes and even their sum, 2040, fit in
    // 16 bits.
    const s16 gx = (s16)((a[x + 1] + 2 * b[x + 1] + c[x + 1]) - (a[x - 1] + 2 * b[x - 1] + c[x - 1]));
    const s16 gy = (s16)((c[x - 1] + 2 * c[x] + c[x + 1]) - (a[x - 1] + 2 * a[x] + a[x + 1]));
    ga = gx < 0 ? (s16)-gx : gx;
    gb = gy < 0 ? (s16)-gy : gy;
}

// The mode decides how the two magnitudes become one value: up to 2 and for 5 they are added, 4
// takes the larger, 6 estimates the root of the sum of squares, 7 computes it, and any other mode
// iterates toward it.
IMP_ROW_KERNEL void row_sobel(const BYTE* __restrict a, const BYTE* __restrict b, const BYTE* __restrict c, BYTE* __restrict out,
               LONG x0, LONG x1, int mode) {
    if (mode <= 2 || mode == 5) {
        for (LONG x = x0; x <= x1; x++) {
            s16 ga, gb;
            sobel_ab(a, b, c, x, ga, gb);
            const s16 v = (s16)(ga + gb);
            out[x] = (BYTE)(v > 255 ? 255 : v);
        }
    } else if (mode == 4) {
        for (LONG x = x0; x <= x1; x++) {
            s16 ga, gb;
            sobel_ab(a, b, c, x, ga, gb);
            const s16 v = ga > gb ? ga : gb;
            out[x] = (BYTE)(v > 255 ? 255 : v);
        }
    } else if (mode == 6) {
        for (LONG x = x0; x <= x1; x++) {
            s16 ga, gb;
            sobel_ab(a, b, c, x, ga, gb);
            const s16 hi = ga > gb ? ga : gb, lo = ga > gb ? gb : ga;
            // The larger plus 5/16 of the smaller, rounded: 100 and 48 give 100 + (248 >> 4) =
            // 115, where the true root is about 110.9.
            const s16 v = (s16)(hi + ((5 * lo + 8) >> 4));
            out[x] = (BYTE)(v > 255 ? 255 : v);
        }
    } else if (mode == 7) {
        for (LONG x = x0; x <= x1; x++) {
            s16 ga, gb;
            sobel_ab(a, b, c, x, ga, gb);
            // The squares need int: together they can reach 2 * 1020 * 1020 = 2080800.
            const int q = ga * ga + gb * gb;
            // Single precision is exact enough: q < 2^22, so a square root short of an
            // integer stays short of it when rounded.
            const int v = (int)std::sqrt((float)q);
            out[x] = (BYTE)(v > 255 ? 255 : v);
        }
    } else {
        // Two Newton steps toward the square root from the larger component. The unsigned
        // quotients are taken in single precision: the dividend stays below 2^22 and the
        // divisor below 2^11, so a rounded quotient never reaches the next integer.
        for (LONG x = x0; x <= x1; x++) {
            const int gx = (a[x + 1] + 2 * b[x + 1] + c[x + 1]) - (a[x - 1] + 2 * b[x - 1] + c[x - 1]);
            const int gy = (c[x - 1] + 2 * c[x] + c[x + 1]) - (a[x - 1] + 2 * a[x] + a[x + 1]);
            const int ga = gx < 0 ? -gx : gx, gb = gy < 0 ? -gy : gy;
            const int hi = ga > gb ? ga : gb, lo = ga > gb ? gb : ga;
            const int q = ga * ga + gb * gb;
            const float fq = (float)q;
            // In a flat area hi is 0, and 0 / 0 would yield a NaN whose conversion to int is
            // undefined; dividing by 1 gives 0 instead. e guards the second step in the same way.
            const int d = hi > 0 ? hi : 1;
            // For components 100 and 100, q is 20000: s1 = (100 + 200) >> 1 = 150 and s2 = (150 +
            // 133) >> 1 = 141, against a true root of 141.4.
            const int s1 = (hi + (int)(fq / (float)d)) >> 1;
            const int e = s1 > 0 ? s1 : 1;
            const int s2 = (s1 + (int)(fq / (float)e)) >> 1;
            const int v = lo == 0 ? hi : s2;
            out[x] = (BYTE)(v > 255 ? 255 : v);
        }
    }
}

// Adds the absolute differences along both diagonals of the 2 x 2 square that starts at x in row
// b. The sum is at most 510 and never negative, so only the upper limit needs a test.
IMP_ROW_KERNEL void row_roberts(const BYTE* __restrict b, const BYTE* __restrict c, BYTE* __restrict out, LONG x0, LONG x1) {
    for (LONG x = x0; x <= x1; x++) {
        const s16 d1 = (s16)(b[x + 1] - c[x]), d2 = (s16)(b[x] - c[x + 1]);
        const s16 v = (s16)((d1 < 0 ? -d1 : d1) + (d2 < 0 ? -d2 : d2));
        out[x] = (BYTE)(v > 255 ? 255 : v);
    }
}

IMP_ROW_KERNEL void row_mean(const BYTE* __restrict a, const BYTE* __restrict b, const BYTE* __restrict c, BYTE* __restrict out,
              LONG x0, LONG x1) {
    for (LONG x = x0; x <= x1; x++) {
        // The sum is at most 9 * 255 = 2295, and the division below truncates: a sum of 17 gives
        // 1.
        const u16 s = (u16)(a[x - 1] + a[x] + a[x + 1] + b[x - 1] + b[x] + b[x + 1] + c[x - 1] + c[x] + c[x + 1]);
        out[x] = (BYTE)(s / 9);
    }
}

// The 3 x 3 kernel along a run of rows: (1 2 1) down is the sum of two sums of neighbouring
// rows, and each such sum serves two output rows, so a worker reads each source row once per
// run. `pairs` is the sum of a row and the one below it.
IMP_ROW_KERNEL void pair_rows(u16* __restrict pairs, const BYTE* __restrict a, const BYTE* __restrict b, LONG width) {
    for (LONG x = 0; x < width; x++) pairs[x] = (u16)(a[x] + b[x]);
}

IMP_ROW_KERNEL void gauss3_from_pairs(const u16* __restrict above, const u16* __restrict below, u16* __restrict v,
                                      BYTE* __restrict out, LONG x0, LONG x1, LONG width) {
    // Covers the full width, not just x0 .. x1, because the pass across also reads v one column to
    // either side.
    for (LONG x = 0; x < width; x++) v[x] = (u16)(above[x] + below[x]);
    // The weights total 16: a flat area of 100 gives pair sums of 200, v = 400 and 1600 >> 4 =
    // 100. The largest sum is 4080.
    for (LONG x = x0; x <= x1; x++) out[x] = (BYTE)((u16)(v[x - 1] + 2 * v[x] + v[x + 1]) >> 4);
}

// The 5 x 5 kernel is symmetric: per column three vertical sums (the weights of the outer,
// the next and the middle column), then five of them across.
IMP_ROW_KERNEL void row_gauss5(const BYTE* const r[5], BYTE* __restrict out, LONG x0, LONG x1, u16* __restrict v2, u16* __restrict v1,
                u16* __restrict v0, LONG width) {
    const BYTE* __restrict r0 = r[0];
    const BYTE* __restrict r1 = r[1];
    const BYTE* __restrict r2 = r[2];
    const BYTE* __restrict r3 = r[3];
    const BYTE* __restrict r4 = r[4];
    for (LONG x = 0; x < width; x++) {
        // Rows at the same distance from the middle share a weight, so they are added before
        // multiplying.
        const u16 o = (u16)(r0[x] + r4[x]), m = (u16)(r1[x] + r3[x]), c = r2[x];
        // The three column sums carry weights of 17, 38 and 49 in total, and 2 * 17 + 2 * 38 + 49
        // = 159 is the divisor below. A change to one weight must change the divisor too, or flat
        // areas would shift in brightness.
        v2[x] = (u16)(2 * o + 4 * m + 5 * c);
        v1[x] = (u16)(4 * o + 9 * m + 12 * c);
        v0[x] = (u16)(5 * o + 12 * m + 15 * c);
    }
    for (LONG x = x0; x <= x1; x++) {
        const u16 s = (u16)(v2[x - 2] + v2[x + 2] + v1[x - 1] + v1[x + 1] + v0[x]);
        out[x] = (BYTE)(s / 159);
    }
}

// Packs a gradient into three bytes, highest first: two bits of direction, then 22 bits of
// truncated magnitude. For gx = 3 and gy = 4 the magnitude is 5 and the direction 3, stored as C0
// 00 05. A zero gradient is stored as three zero bytes.
inline void store_gradient(BYTE* p, int gx, int gy) {
    uint32_t v = 0;
    if (gx != 0 || gy != 0) {
        const uint32_t mag = (uint32_t)std::sqrt((double)gx * gx + (double)gy * gy);
        const int ax = std::abs(gx), ay = std::abs(gy);
        const double t = 0.41421356237309515;
        uint32_t dir;
        // t is the tangent of 22.5 degrees: 2 means a gradient within that angle of the x axis, 0
        // one that near the y axis, and the diagonals differ by whether the signs agree. Since gx
        // and gy are not both 0, the larger one, which is the divisor, is never 0.
        if (ax >= ay && (double)ay / ax <= t) dir = 2;
        else if (ax < ay && (double)ax / ay <= t) dir = 0;
        else dir = (gx < 0) == (gy < 0) ? 3 : 1;
        // The magnitude must stay below 2^22 or it would run into the direction bits. The 5 x 5
        // components reach 3 * 16 * 255 = 12240, so it stays below 17311.
        v = (dir << 22) + mag;
    }
    p[0] = (BYTE)(v >> 16);
    p[1] = (BYTE)(v >> 8);
    p[2] = (BYTE)v;
}

// Takes the same differences as the Sobel kernel but keeps their signs, which store_gradient needs
// for the direction.
void row_gradient3(const BYTE* a, const BYTE* b, const BYTE* c, BYTE* out, LONG x0, LONG x1) {
    for (LONG x = x0; x <= x1; x++) {
        const int gx = (a[x + 1] + 2 * b[x + 1] + c[x + 1]) - (a[x - 1] + 2 * b[x - 1] + c[x - 1]);
        const int gy = (c[x - 1] + 2 * c[x] + c[x + 1]) - (a[x - 1] + 2 * a[x] + a[x + 1]);
        store_gradient(out + 3 * (ptrdiff_t)x, gx, gy);
    }
}

// Separable 5 x 5 derivatives: smoothing (1 4 6 4 1) across the derivative (-1 -2 0 2 1).
void row_gradient5(const BYTE* const r[5], BYTE* out, LONG x0, LONG x1, int* __restrict smooth, int* __restrict deriv,
                   LONG width) {
    // The vertical half, again over the full width because the pass across reads two columns to
    // either side. The middle row has weight 0 in deriv.
    for (LONG x = 0; x < width; x++) {
        smooth[x] = r[0][x] + 4 * r[1][x] + 6 * r[2][x] + 4 * r[3][x] + r[4][x];
        deriv[x] = -r[0][x] - 2 * r[1][x] + 2 * r[3][x] + r[4][x];
    }
    for (LONG x = x0; x <= x1; x++) {
        // gx differentiates across what was smoothed down, and gy smooths across what was
        // differentiated down.
        const int gx = -smooth[x - 2] - 2 * smooth[x - 1] + 2 * smooth[x + 1] + smooth[x + 2];
        const int gy = deriv[x - 2] + 4 * deriv[x - 1] + 6 * deriv[x] + 4 * deriv[x + 1] + deriv[x + 2];
        store_gradient(out + 3 * (ptrdiff_t)x, gx, gy);
    }
}

// One job object describes the work for all workers. Calls change no member: a worker writes just
// to its own scratch block and to the result rows of the runs it took, so no locking is needed
// here.
struct FilterJob {
    const CImpImage* src;
    CImpImage* dst;
    int kind, param, reach;
    BYTE* scratch;  // per worker
    // Has to cover the largest layout that rows() places in a block, at most three rows of int for
    // reach 2.
    size_t scratchBytes;

    // Runs of the interior rows k .. H-1-k, counted from row k.
    void operator()(int w, imp::RowRuns& runs) const {
        // Runs are half open: end is the first row after the run.
        long begin, end;
        while (runs.take(begin, end)) rows(w, interior_row(begin), interior_row(end));
    }
    LONG interior_row(long i) const { return (LONG)(reach + i); }

    void rows(int w, LONG from, LONG to) const {
        const LONG W = src->width, k = reach;
        const LONG x0 = k, x1 = W - 1 - k;
        BYTE* mine = scratch + scratchBytes * (size_t)w;
        if (kind == kGauss && k == 1) {
            u16* above = reinterpret_cast<u16*>(mine);
            u16* below = above + W;
            u16* v = below + W;
            // Each run builds its first pair sum itself, so a run may start at any interior row.
            // from is at least 1, so the row above exists.
            pair_rows(above, src->lp(from - 1), src->lp(from), W);
            for (LONG y = from; y < to; y++) {
                pair_rows(below, src->lp(y), src->lp(y + 1), W);
                gauss3_from_pairs(above, below, v, dst->lp(y), x0, x1, W);
                // The sum of rows y and y + 1 is the upper pair of row y + 1; the former upper
                // buffer is refilled in the next round.
                std::swap(above, below);
            }
            return;
        }
        for (LONG y = from; y < to; y++) {
            const BYTE* r[5];
            // The centre row is always r[2]. With reach 1 only r[1] .. r[3] are set, so r[0] and
            // r[4] are for the 5 x 5 kernels alone.
            for (LONG i = -k; i <= k; i++) r[i + 2] = src->lp(y + i);
            BYTE* out = dst->lp(y);
            const BYTE *a = r[1], *b = r[2], *c = r[3];
            switch (kind) {
            case kLaplacian: row_laplacian(a, b, c, out, x0, x1, param); break;
            case kLine: row_line(a, b, c, out, x0, x1); break;
            case kSobel: row_sobel(a, b, c, out, x0, x1, param); break;
            case kRoberts: row_roberts(b, c, out, x0, x1); break;
            case kMean: row_mean(a, b, c, out, x0, x1); break;
            case kGauss: {  // the 5 x 5 kernel; the 3 x 3 one runs above
                u16* v = reinterpret_cast<u16*>(mine);
                row_gauss5(r, out, x0, x1, v, v + W, v + 2 * W, W);
                break;
            }
            case kGradient:
                if (k == 2) {
                    int* v = reinterpret_cast<int*>(mine);
                    row_gradient5(r, out, x0, x1, v, v + W, W);
                } else {
                    row_gradient3(a, b, c, out, x0, x1);
                }
                break;
            }
        }
    }
};

// The border rings of the source copied into the result (same depth).
void copy_rings(const CImpImage& src, CImpImage& dst, LONG n) {
    // With fewer than n rows or columns nothing is copied, and the result keeps the white that
    // filter_run asked for.
    if (src.width < n || src.height < n) return;
    const size_t row = (size_t)src.width;
    for (LONG i = 0; i < n; i++) {
        std::memcpy(dst.lp(i), src.lp(i), row);
        std::memcpy(dst.lp(src.height - 1 - i), src.lp(src.height - 1 - i), row);
    }
    // The corners are written a second time with the same bytes, and in a narrow image the two
    // strips may overlap harmlessly.
    for (LONG y = 0; y < src.height; y++) {
        std::memcpy(dst.lp(y), src.lp(y), (size_t)n);
        std::memcpy(dst.lp(y) + src.width - n, src.lp(y) + src.width - n, (size_t)n);
    }
}

// Makes the result image; `white` false leaves the pixels for a filter that writes them all.
typedef CImpImage (*ResultMaker)(const CImpImage& src, int bpp, bool white);

// One 8-bit image through one kind; the image takes the result.
void filter_run(CImpImage& image, int kind, int param, ResultMaker make) {
    if (!image.img || image.bpp() != 8) IMP_RAISE(IMP_ERR_INVALID_ARG);
    const int k = reach_of(kind, param);
    // At least one pixel needs its whole neighbourhood: with k = 2 both sides must be 5 or more.
    const bool interior = image.width > 2 * k && image.height > 2 * k;
    const int bpp = kind == kGradient ? 24 : 8;
    // Without an interior the white result keeps what the border does not reach; with one,
    // border and interior write every pixel and only the row padding is made white.
    CImpImage out = make(image, bpp, !interior);
    if (interior) {
        const size_t used = (size_t)image.width * (size_t)(bpp / 8);
        for (LONG y = 0; y < out.height; y++) std::memset(out.lp(y) + used, 0xFF, (size_t)out.xbyte - used);
    }
    if (kind == kMean || kind == kGauss) {
        // This width must equal k for both kinds, or a ring would be left that neither the copy
        // nor the workers write. Average passes 0, which gives 1.
        copy_rings(image, out, param == 1 ? 2 : 1);
    } else {
        out.Mizohori(k, 0);
    }
    // Every result byte reads its 3 x 3 (or 5 x 5) neighbourhood.
    const int workers =
        imp::workers_for(image.height, (int64_t)image.width * image.height * (bpp / 8), k == 2 ? 12 : 6);
    // The 64 extra bytes keep the size above zero for kinds without scratch rows. The total stays
    // a multiple of the element size, so the block of each worker is aligned if the first one is.
    const size_t scratchBytes = (k == 2 ? (size_t)image.width * 3 * sizeof(int)
                                 : kind == kGauss ? (size_t)image.width * 3 * sizeof(u16)
                                                  : 0) +
                                64;
    BYTE* scratch = static_cast<BYTE*>(imp::work_alloc(scratchBytes * (size_t)workers));
    ImpAutoRelease freeScratch(std::free, scratch);
    if (interior) {
        // The initialisers follow the order of the fields. The job holds plain pointers to image,
        // out and scratch, so the workers must be done before Set below and before the scratch is
        // freed.
        FilterJob job{&image, &out, kind, param, k, scratch, scratchBytes};
        imp::run_rows(workers, (long)image.height - 2 * k, job);
    }
    // The source stays unchanged up to here, so an error raised earlier leaves the image with its
    // old pixels.
    image.Set(out);
}

// Byte 0 of each pixel goes to plane 0, byte 1 to plane 1 and byte 2 to plane 2; merge_planes
// relies on the same order.
void split_planes(const CImpImage& rgb, CImpImage planes[3]) {
    if (!rgb.img || rgb.bpp() != 24) IMP_RAISE(IMP_ERR_MISSING);
    for (int p = 0; p < 3; p++) planes[p].Create(rgb.width, rgb.height, rgb.xres, rgb.yres, 8);
    for (LONG y = 0; y < rgb.height; y++) {
        const BYTE* __restrict s = rgb.lp(y);
        BYTE* __restrict r = planes[0].lp(y);
        BYTE* __restrict g = planes[1].lp(y);
        BYTE* __restrict b = planes[2].lp(y);
        for (LONG x = 0; x < rgb.width; x++) {
            r[x] = s[3 * x];
            g[x] = s[3 * x + 1];
            b[x] = s[3 * x + 2];
        }
    }
}

// The planes must agree in size and still be 8 bits deep, since one width drives the loop for all
// three. The resolution comes from plane 0.
CImpImage merge_planes(const CImpImage planes[3]) {
    for (int p = 0; p < 3; p++) {
        if (!planes[p].img || planes[p].bpp() != 8 || planes[p].width != planes[0].width ||
            planes[p].height != planes[0].height)
            IMP_RAISE(IMP_ERR_MISSING);
    }
    CImpImage out(planes[0].width, planes[0].height, planes[0].xres, planes[0].yres, 24);
    for (LONG y = 0; y < out.height; y++) {
        BYTE* __restrict d = out.lp(y);
        const BYTE* __restrict r = planes[0].lp(y);
        const BYTE* __restrict g = planes[1].lp(y);
        const BYTE* __restrict b = planes[2].lp(y);
        for (LONG x = 0; x < out.width; x++) {
            d[3 * x] = r[x];
            d[3 * x + 1] = g[x];
            d[3 * x + 2] = b[x];
        }
    }
    return out;
}

}  // namespace

CImpImage& CImpImage::gray_filter(CImpImage* image, int kind, int param) {
    if (!image || !image->img || (image->m_bitcnt != 8 && image->m_bitcnt != 24)) IMP_RAISE(IMP_ERR_INVALID_ARG);
    // The range test relies on kLaplacian and kGradient being the first and last values of Kind.
    if (kind < kLaplacian || kind > kGradient) IMP_RAISE(IMP_ERR_MISSING);  // unknown operation
    // A gradient result is itself 24 bits deep, so three of them could not be merged as planes.
    if (kind == kGradient && image->m_bitcnt == 24) IMP_RAISE(IMP_ERR_INVALID_ARG);
    // Captures nothing, so it converts to the plain function pointer that filter_run expects.
    ResultMaker make = [](const CImpImage& src, int bpp, bool white) {
        CImpImage out;
        out.create_buffer(src.width, src.height, src.xres, src.yres, bpp, white);
        return out;
    };
    if (image->m_bitcnt == 8) {
        filter_run(*image, kind, param, make);
        return *image;
    }
    CImpImage planes[3];
    split_planes(*image, planes);
    // Works on the copies; the colour image is replaced only once all three planes have succeeded.
    for (int p = 0; p < 3; p++) filter_run(planes[p], kind, param, make);
    return image->Set(merge_planes(planes));
}

CImpImage& CImpImage::Laplacian(int variant) { return gray_filter(this, kLaplacian, variant); }
CImpImage& CImpImage::Linedetect() { return gray_filter(this, kLine, 0); }
// A mode of 0 or below becomes 3, which selects the iterated root in row_sobel rather than the
// plain sum.
CImpImage& CImpImage::Sobel(int mode) { return gray_filter(this, kSobel, mode <= 0 ? 3 : mode); }
CImpImage& CImpImage::Roberts() { return gray_filter(this, kRoberts, 0); }
CImpImage& CImpImage::Average() { return gray_filter(this, kMean, 0); }
// size is a selector, not a width: 1 means 5 x 5 and any other value 3 x 3.
CImpImage& CImpImage::Gaussian(int size) { return gray_filter(this, kGauss, size); }
CImpImage& CImpImage::Gradient(int size) { return gray_filter(this, kGradient, size); }

// The Laplacian of a single pixel, with the weights and clamping of row_laplacian; the two must be
// changed together. p needs readable neighbours on all sides, and stride is the distance in bytes
// between rows.
LONG CImpImage::lap8(const unsigned char* p, LONG stride, int variant) {
    const ptrdiff_t s = stride;
    const int cross = p[-s] + p[s] + p[-1] + p[1];
    // With neighbours adding up to 400 and a centre of 90 the result is 400 - 360 = 40. This
    // variant returns before the corners are read.
    if (variant == 0) return clip_byte(cross - 4 * p[0]);
    const int diag = p[-s - 1] + p[-s + 1] + p[s - 1] + p[s + 1];
    int v;
    if (variant == 2) v = 2 * diag - cross - 4 * p[0];
    else if (variant == 3) v = 2 * cross - diag - 4 * p[0];
    else v = cross + diag - 8 * p[0];
    return clip_byte(v);
}
