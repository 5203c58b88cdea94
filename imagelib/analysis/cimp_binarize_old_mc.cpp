// The classic Niblack binarization: dark pixels by level, the rest by the statistics of a
// square window, with optional sub-windows, clean-up passes and noise cuts.
#include <algorithm>
#include <vector>

#include "cimp_binarize_internal.h"
#include "imp_clones.h"

// Binarizes a rectangle of an 8-bit image and replaces the image with the 1-bit result, which has
// the size of the rectangle. Niblack checks the parameters and lets BinarizeJob sort the pixels
// into two bitmaps: dark for those black by level alone, win for those black by window statistics.
// The optional clean-up passes, chosen by bits of flags, clear pixels in win but not in dark. They
// still read the grey image, so it is replaced only after both bitmaps are joined and the noise
// cuts have run.
#define RAISE(code) BIN_RAISE("cimp_binarize_old_mc", code)

using CImpBinarizeOld::tag_NIBLACK;

namespace {

const tag_NIBLACK kNiblackDefault = {208, 96, 0, 0, 0, 10, 30, 1, 1, 1, 0, 11, 0, 0};

// Running totals of a pixel block. The start values give an empty record a range of -255 and a
// mean of 0. The mean is rounded to nearest: sum 10 over 4 pixels gives (10 + 2) / 4 = 3.
struct Stats {
    int64_t n = 0, sum = 0;
    int mn = 255, mx = 0;
    int mean() const { return n > 0 ? (int)((sum + n / 2) / n) : 0; }
    int range() const { return mx - mn; }
};

// Sum, minimum and maximum of one row segment.
IMP_ROW_KERNEL void segment_stats(const BYTE* __restrict p, LONG n, int64_t& sum, int& mn, int& mx) {
    uint32_t s = 0;
    BYTE lo = 255, hi = 0;
    for (LONG x = 0; x < n; x++) {
        s += p[x];
        lo = std::min(lo, p[x]);
        hi = std::max(hi, p[x]);
    }
    sum += s;
    mn = std::min<int>(mn, lo);
    mx = std::max<int>(mx, hi);
}

// Rows of at most 2^24 pixels keep the 32-bit row sum exact.
void add_block(const CImpImage& g, LONG l, LONG t, LONG r, LONG b, Stats& s) {
    // All four bounds are inclusive. An empty block leaves s untouched.
    if (l > r || t > b) return;
    for (LONG y = t; y <= b; y++)
        for (LONG x0 = l; x0 <= r; x0 += 1 << 24)
            segment_stats(g.lp(y) + x0, std::min<LONG>(r - x0 + 1, 1 << 24), s.sum, s.mn, s.mx);
    s.n += (int64_t)(r - l + 1) * (b - t + 1);
}

// The record the sub-window variant chooses for the pixel (x, y).
Stats subwindow_stats(const CImpImage& g, LONG x, LONG y, LONG E, int contrast) {
    // A side that would leave the image collapses onto the pixel instead of being clipped: with x
    // = 3 and E = 5 the window starts at column 3, not 0. The limits are those of the image, not
    // of the rectangle.
    const LONG l = x - E >= 0 ? x - E : x, r = (int64_t)x + E < g.width ? x + E : x;
    const LONG t = y - E >= 0 ? y - E : y, b = (int64_t)y + E < g.height ? y + E : y;
    Stats whole;
    add_block(g, l, t, r, b, whole);
    if (whole.range() <= contrast) return whole;
    // The quadrants overlap in the row and column of the pixel, so all of them contain it.
    Stats q[4];
    add_block(g, l, t, x, y, q[0]);
    add_block(g, x, t, r, y, q[1]);
    add_block(g, l, y, x, b, q[2]);
    add_block(g, x, y, r, b, q[3]);
    // Picks the quadrant with the smallest range, the first one on a tie. A quadrant collapsed to
    // a single pixel has range 0 and would win without saying anything, hence n > 1. If even the
    // best exceeds the contrast, the whole window is used.
    int best = -1;
    for (int i = 0; i < 4; i++)
        if (q[i].n > 1 && (best < 0 || q[i].range() < q[best].range())) best = i;
    if (best < 0 || q[best].range() > contrast) return whole;
    return q[best];
}

// Worker i of n handles the rows rc.top + i, rc.top + i + n and so on, so no two workers write the
// same row of dark or win.
struct BinarizeJob {
    const CImpImage* g;
    CImpImage* dark;
    CImpImage* win;
    RECT rc;
    tag_NIBLACK p;
    int n;

    void operator()(int i) const {
        const LONG E = (p.windowSize - 1) / 2;
        // The smoothing test reads all eight neighbours, so the outermost pixels of the image are
        // left out and stay white in both bitmaps.
        const LONG x0 = std::max<LONG>(1, rc.left), x1 = std::min<LONG>(g->width - 2, rc.right);
        const LONG yEnd = std::min<LONG>(g->height - 2, rc.bottom);
        LONG y = rc.top + i;
        // Skipping a whole step of n, not one row, keeps this worker off the rows of the others.
        if (y == 0) y += n;
        for (; y <= yEnd; y += n) {
            const BYTE* a = g->lp(y - 1);
            const BYTE* b = g->lp(y);
            const BYTE* c = g->lp(y + 1);
            BYTE* d = dark->lp(y - rc.top);
            BYTE* w = win->lp(y - rc.top);
            for (LONG x = x0; x <= x1; x++) {
                const int v = b[x];
                if (v >= p.whiteLevel) continue;
                if (p.smoothTest) {
                    // The centre weighs 4 of 12, and 6 rounds to nearest. With v = 200, eight
                    // neighbours of 230 and a whiteLevel of 210, (1840 + 800 + 6) / 12 = 220, so
                    // the pixel stays white although v is below the level.
                    const int s = (a[x - 1] + a[x] + a[x + 1] + b[x - 1] + b[x + 1] + c[x - 1] + c[x] + c[x + 1] + 4 * v +
                                   6) / 12;
                    if (s >= p.whiteLevel) continue;
                }
                if (v <= p.blackLevel) {
                    binimpl::set_bit(d, x - rc.left);
                    continue;
                }
                Stats s;
                if (p.flags & 1) {
                    s = subwindow_stats(*g, x, y, E, p.contrastLevel);
                } else {
                    // Unlike the sub-window variant, this window is clipped to the rectangle. The
                    // 64-bit sums keep a huge windowSize from overflowing.
                    add_block(*g, std::max<LONG>(rc.left, x - E), std::max<LONG>(rc.top, y - E),
                              (LONG)std::min<int64_t>(rc.right, (int64_t)x + E),
                              (LONG)std::min<int64_t>(rc.bottom, (int64_t)y + E), s);
                }
                const int M = s.mean();
                // In a window with contrast the pixel is compared with the mean: M = 150 and a
                // meanOffset of 10 make values up to 139 black. In a flat window the mean alone
                // decides, whatever v is.
                const bool black = s.range() > p.contrastLevel ? v < M - p.meanOffset : M < p.flatLevel;
                if (black) binimpl::set_bit(w, x - rc.left);
            }
        }
    }
};

}  // namespace

namespace CImpBinarizeOld {

const tag_NIBLACK* getDefNiblackParam() { return &kNiblackDefault; }

void Niblack(CImpImage& image, const tag_NIBLACK* param, const RECT* rect) {
    if (image.bpp() == 1) return;
    if (!image.img || image.bpp() != 8) RAISE(IMP_ERR_INVALID_ARG);
    RECT rc;
    const LONG bad = CImpImage::checkRect(&image, rect, &rc);
    if (bad) RAISE(bad);
    tag_NIBLACK p = param ? *param : kNiblackDefault;
    if (p.windowSize <= 2 || p.windowSize % 2 == 0) RAISE(IMP_ERR_INVALID_ARG);
    // Must precede the job, which takes a copy of p. The default is the midpoint of the two
    // levels: 96 and 208 give 152.
    if (p.flatLevel <= 0) p.flatLevel = (p.blackLevel + p.whiteLevel + 1) / 2;

    const LONG W = rc.right - rc.left + 1, H = rc.bottom - rc.top + 1;
    CImpImage dark, win;
    dark.Create(W, H, image.xres, image.yres, 1);
    win.Create(W, H, image.xres, image.yres, 1);
    const int n = binimpl::workers_for(H, (int64_t)W * H, 32);
    BinarizeJob job{&image, &dark, &win, rc, p, n};
    imp::run_workers(n, job);

    const LONG E = (p.windowSize - 1) / 2;
    if (p.flags & 6) {
        CImpImage grown = binimpl::deep_copy(dark);
        grown.Expand(1);
        // Checks win pixels outside the expanded dark areas again with the sub-window statistics
        // and clears those in a flat, bright surrounding. If bit 1 of flags is set too, the
        // statistics equal those of the first pass and nothing is cleared.
        if (p.flags & 4) {
            CImpImage cand = binimpl::deep_copy(win);
            cand.Andnot(grown);
            for (LONG y = 0; y < H; y++) {
                const BYTE* cr = cand.lp(y);
                for (LONG x = 0; x < W; x++) {
                    if (!binimpl::bit_at(cr, x)) continue;
                    const Stats s = subwindow_stats(image, rc.left + x, rc.top + y, E, p.contrastLevel);
                    if (s.range() <= p.contrastLevel && s.mean() >= p.flatLevel) binimpl::clear_bit(win.lp(y), x);
                }
            }
        }
        // Clears an edge pixel unless it is darker than all its white neighbours inside the
        // rectangle. u is a snapshot taken after the pass above, so clearing bits in win does not
        // affect later pixels.
        if (p.flags & 2) {
            CImpImage u = binimpl::deep_copy(dark);
            u.Or(win);
            CImpImage cand = binimpl::deep_copy(u);
            cand.Edge(0, "a");
            cand.Andnot(grown);
            for (LONG y = 0; y < H; y++) {
                const BYTE* cr = cand.lp(y);
                for (LONG x = 0; x < W; x++) {
                    if (!binimpl::bit_at(cr, x)) continue;
                    const int v = image.lp(rc.top + y)[rc.left + x];
                    bool clear = false;
                    for (int dy = -1; dy <= 1 && !clear; dy++)
                        for (int dx = -1; dx <= 1 && !clear; dx++) {
                            if (!dx && !dy) continue;
                            const LONG nx = x + dx, ny = y + dy;
                            if (nx < 0 || ny < 0 || nx >= W || ny >= H) continue;
                            if (binimpl::bit_at(u.lp(ny), nx)) continue;
                            const LONG sx = rc.left + nx, sy = rc.top + ny;
                            if (sx < 0 || sy < 0 || sx >= image.width || sy >= image.height) continue;
                            if (image.lp(sy)[sx] <= v) clear = true;
                        }
                    if (clear) binimpl::clear_bit(win.lp(y), x);
                }
            }
        }
    }
    dark.Or(win);
    if (p.blackNoise > 0) dark.Noisecut(p.blackNoise, p.blackNoise);
    // Inverting before and after lets the same call work on the white parts. It sees the result of
    // the black cut.
    if (p.whiteNoise > 0) dark.Not().Noisecut(p.whiteNoise, p.whiteNoise).Not();
    image.Set(dark);
}

}  // namespace CImpBinarizeOld
