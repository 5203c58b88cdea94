// 3 x 3 median filter of 8-bit images, in bands on up to four workers.
#include <algorithm>

#include "ImpUtil.h"
#include "imp_clones.h"
#include "imp_internal.h"
#include "imp_workers.h"

namespace {

inline BYTE min3(BYTE a, BYTE b, BYTE c) { return std::min(std::min(a, b), c); }
inline BYTE max3(BYTE a, BYTE b, BYTE c) { return std::max(std::max(a, b), c); }
inline BYTE med3(BYTE a, BYTE b, BYTE c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

// Column sorts of three rows: the low, middle and high value of every column.
inline void sort_columns(const BYTE* __restrict r0, const BYTE* __restrict r1, const BYTE* __restrict r2,
                         BYTE* __restrict lo, BYTE* __restrict mid, BYTE* __restrict hi, LONG n) {
    for (LONG x = 0; x < n; x++) {
        const BYTE a = r0[x], b = r1[x], c = r2[x];
        const BYTE l = std::min(a, b), h = std::max(a, b);
        lo[x] = std::min(l, c);
        const BYTE t = std::max(l, c);
        mid[x] = std::min(h, t);
        hi[x] = std::max(h, t);
    }
}

// The median of nine from three sorted columns: the middle of the largest low, the middle
// of the middles and the smallest high.
inline void median_row(const BYTE* __restrict lo, const BYTE* __restrict mid, const BYTE* __restrict hi,
                       BYTE* __restrict out, LONG n) {
    for (LONG x = 1; x + 1 < n; x++) {
        const BYTE a = max3(lo[x - 1], lo[x], lo[x + 1]);
        const BYTE b = med3(mid[x - 1], mid[x], mid[x + 1]);
        const BYTE c = min3(hi[x - 1], hi[x], hi[x + 1]);
        out[x] = med3(a, b, c);
    }
}

// One interior row: the columns are sorted once, then reused as the window moves right.
IMP_ROW_KERNEL void median_of_rows(const BYTE* r0, const BYTE* r1, const BYTE* r2, BYTE* out, BYTE* lo, BYTE* mid,
                                   BYTE* hi, LONG n) {
    sort_columns(r0, r1, r2, lo, mid, hi, n);
    median_row(lo, mid, hi, out, n);
}

struct MedianJob {
    const CImpImage* src;
    CImpImage* dst;
    int bands;
    BYTE* scratch;  // three column arrays per band
    size_t scratchStride;

    void operator()(int band) const {
        const LONG h = src->height / bands;
        const LONG first = h * band, last = band == bands - 1 ? src->height - 1 : h * (band + 1) - 1;
        const LONG W = src->width;
        BYTE* lo = scratch + scratchStride * 3 * band;
        BYTE* mid = lo + scratchStride;
        BYTE* hi = mid + scratchStride;
        for (LONG y = first; y <= last; y++) {
            BYTE* out = dst->lp(y);
            const BYTE* in = src->lp(y);
            if (y == 0 || y == src->height - 1 || W < 3) {
                std::memcpy(out, in, (size_t)W);
                continue;
            }
            median_of_rows(src->lp(y - 1), in, src->lp(y + 1), out, lo, mid, hi, W);
            out[0] = in[0];
            out[W - 1] = in[W - 1];
        }
    }
};

}  // namespace

// Every band reads the unchanged source with its context rows and writes its own rows of
// the result, so the workers share nothing writable and the result is that of one band.
CImpImage& CImpImage::Median() {
    if (!img || m_bitcnt != 8) IMP_RAISE(IMP_ERR_INVALID_ARG);
    int bands = imp::workers_for(height, (int64_t)width * height, 10);
    if (bands < 1) bands = 1;
    // Every pixel of the result is written below.
    CImpImage out;
    out.create_buffer(width, height, xres, yres, 8, false);
    for (LONG y = 0; y < height; y++) std::memset(out.lp(y) + width, 0xFF, (size_t)(xbyte - width));
    const size_t stride = ((size_t)width + 63) & ~(size_t)63;
    BYTE* scratch = static_cast<BYTE*>(imp::work_alloc(stride * 3 * (size_t)bands));
    ImpAutoRelease freeScratch(std::free, scratch);
    MedianJob job{this, &out, bands, scratch, stride};
    imp::run_workers(bands, job);
    return Set(out);
}
