// Canny edges: smoothing and gradient by the grey filter, then suppression of
// non-maxima, the automatic high threshold and hysteresis, in place on the three-byte
// working pixels.
#include <cmath>
#include <vector>

#include "ImpTransform.h"
#include "cimp_edge_internal.h"
#include "imp_internal.h"

namespace canny_impl {

namespace {

inline int magnitude(const BYTE* p) { return (p[1] << 8) | p[2]; }

// Byte offsets of the two neighbours along each sector's gradient.
struct SectorOffsets {
    ptrdiff_t a[4], b[4];
    explicit SectorOffsets(ptrdiff_t stride) {
        a[0] = -stride, b[0] = stride;          // above, below
        a[1] = -stride + 3, b[1] = stride - 3;  // upper right, lower left
        a[2] = -3, b[2] = 3;                    // left, right
        a[3] = stride + 3, b[3] = -stride - 3;  // lower right, upper left
    }
};

}  // namespace

void suppress(CImpImage& work) {
    const LONG W = work.width, H = work.height;
    if (W < 3 || H < 3) return;
    const SectorOffsets off(work.xbyte);
    for (LONG y = 1; y < H - 1; y++) {
        BYTE* row = work.lp(y);
        for (LONG x = 1; x < W - 1; x++) {
            BYTE* p = row + 3 * (ptrdiff_t)x;
            const int m = magnitude(p), s = p[0] >> 6;
            if (m == 0 || m < magnitude(p + off.a[s]) || m < magnitude(p + off.b[s])) p[0] |= kSuppress;
        }
    }
    // Only now, so that every comparison saw the unsuppressed values.
    for (LONG y = 1; y < H - 1; y++) {
        BYTE* row = work.lp(y);
        for (LONG x = 1; x < W - 1; x++) {
            BYTE* p = row + 3 * (ptrdiff_t)x;
            if (p[0] & kSuppress) p[0] = p[1] = p[2] = 0;
        }
    }
}

int otsu_high(const CImpImage& work) {
    const double N = (double)work.width * (double)work.height;
    if (!(N > 0)) throw CImpException(IMP_ERR_INVALID_ARG, "imp_image_otsu", __LINE__);
    double count[256] = {};
    for (LONG y = 0; y < work.height; y++) {
        const BYTE* row = work.lp(y);
        for (LONG x = 0; x < work.width; x++) {
            const int m = magnitude(row + 3 * (ptrdiff_t)x);
            count[m > 255 ? 255 : m] += 1;
        }
    }
    double p[256], muT = 0;
    for (int i = 0; i < 256; i++) {
        p[i] = count[i] / N;
        muT += i * p[i];
    }
    double omega = 0, mu = 0, best = -1;
    int t = 0;
    for (int i = 0; i < 256; i++) {
        omega += p[i];
        mu += i * p[i];
        const double v = omega * (1 - omega);
        if (!(v > 2.220446049250313e-16)) continue;
        const double score = (omega * muT - mu) * (omega * muT - mu) / v;
        if (score > best) {
            best = score;
            t = i;
        }
    }
    return t;
}

void hysteresis(CImpImage& work, int high, int low) {
    const LONG W = work.width, H = work.height;
    for (LONG y = 0; y < H; y++) {
        BYTE* row = work.lp(y);
        for (LONG x = 0; x < W; x++) {
            BYTE* p = row + 3 * (ptrdiff_t)x;
            if (magnitude(p) > high) p[0] |= kEdge;
        }
    }
    if (H <= 2 || W < 3) return;
    const ptrdiff_t s = work.xbyte;
    // Right, left, lower right, upper left, below, above, lower left, upper right: the
    // pairs along sectors 2, 3, 0 and 1.
    const ptrdiff_t order[8] = {3, -3, s + 3, -s - 3, s, -s, s - 3, -s + 3};
    const int skip[4] = {4, 6, 0, 2};
    // An iterative walk: every step marks a new pixel, so it ends.
    auto grow = [&](BYTE* p) {
        bool marked = false;
        for (;;) {
            const int first = skip[p[0] >> 6];
            BYTE* next = nullptr;
            for (int k = 0; k < 8 && !next; k++) {
                if (k == first || k == first + 1) continue;
                BYTE* q = p + order[k];
                if ((q[0] | q[1] | q[2]) == 0 || (q[0] & (kEdge | kGrown)) || magnitude(q) <= low) continue;
                next = q;
            }
            if (!next) return marked;
            next[0] |= kEdge;
            marked = true;
            p = next;
        }
    };
    bool changed = true;
    while (changed) {
        changed = false;
        for (LONG y = 1; y < H - 1; y++) {
            BYTE* row = work.lp(y);
            for (LONG x = 1; x < W - 1; x++) {
                BYTE* p = row + 3 * (ptrdiff_t)x;
                if ((p[0] & (kEdge | kGrown)) != kEdge) continue;
                p[0] |= kGrown;
                if (grow(p)) changed = true;
                if (grow(p)) changed = true;
            }
        }
    }
}

CImpImage edge_bits(const CImpImage& work) {
    CImpImage out;
    out.Create(work.width, work.height, work.xres, work.yres, 1);
    for (LONG y = 0; y < work.height; y++) {
        const BYTE* in = work.lp(y);
        BYTE* o = out.lp(y);
        for (LONG x = 0; x < work.width; x++)
            if (in[3 * (ptrdiff_t)x] & kEdge) o[x >> 3] |= (BYTE)(0x80 >> (x & 7));
    }
    return out;
}

}  // namespace canny_impl

namespace CImpEdge {

void canny_edge_detector(CImpImage& dst, CImpImage& src, int high, int low) {
    if (!src.img || src.bpp() != 8) IMP_RAISE(IMP_ERR_INVALID_ARG);
    // Shares src's buffer: the filter writes its result into a new one.
    CImpImage work(src);
    CImpImage::gray_filter(&work, 5, 1);
    CImpImage::gray_filter(&work, 6, 0);
    canny_impl::suppress(work);
    if (high <= 0) high = canny_impl::otsu_high(work);
    canny_impl::hysteresis(work, high, low);
    CImpImage out = canny_impl::edge_bits(work);
    dst.Set(out);
}

}  // namespace CImpEdge
