/*
 * Computes gradient strength from the 3x3 pixels around a point, as a byte map of a whole image or
 * for one pixel at a time. Full Sobel and half-pixel component pairs are computed separately, then
 * turned into a scaled byte or an unscaled integer. map_span repeats the Sobel formula for runs of
 * pixels, so both copies must change together to keep sobel_edge_map and sobel_edge_at equal.
 */
#include "sobel.h"

#include <math.h>
#include <string.h>

#include "bincore.h"
#include "memcorewrapper.h"

namespace {

// Each component lies within -1020..1020, so the squares add up to at most 2080800, which fits an
// int, and the result fits a byte. Components 300 and 400 give 500, scaled to 80.
inline int scaled(int gx, int gy) { return static_cast<int>(0.16 * sqrt(static_cast<double>(gx * gx + gy * gy))); }
inline int unscaled(int gx, int gy) { return static_cast<int>(sqrt(static_cast<double>(gx * gx + gy * gy))); }

// Sobel components at (x, y) with the given left and right columns.
inline void sobel_components(const BYTE* grey, int xl, int x, int xr, int y, int stride, int* gx, int* gy) {
    const BYTE* up = grey + static_cast<ptrdiff_t>(y - 1) * stride;
    const BYTE* mid = up + stride;
    const BYTE* down = mid + stride;
    *gx = 2 * (mid[xr] - mid[xl]) + up[xr] + down[xr] - up[xl] - down[xl];
    *gy = 2 * (up[x] - down[x]) + up[xl] + up[xr] - down[xl] - down[xr];
}

// gv compares row y with the row below and gh compares column x with column xr, both weighted
// 1-2-1. Columns of 10 at xl and x and of 50 at xr give gv = 0 and gh = 4 * 40 = 160.
inline void half_components(const BYTE* grey, int xl, int x, int xr, int y, int stride, int* gv, int* gh) {
    const BYTE* up = grey + static_cast<ptrdiff_t>(y - 1) * stride;
    const BYTE* mid = up + stride;
    const BYTE* down = mid + stride;
    *gv = (mid[xl] + 2 * mid[x] + mid[xr]) - (down[xl] + 2 * down[x] + down[xr]);
    *gh = (up[xr] + 2 * mid[xr] + down[xr]) - (up[x] + 2 * mid[x] + down[x]);
}

// Scaled strength of `n` pixels whose left neighbours start the three rows.
template <int N>
inline void map_span(const BYTE* __restrict up, const BYTE* __restrict mid, const BYTE* __restrict down,
                     BYTE* __restrict out, int n) {
    const int count = N > 0 ? N : n;
    for (int i = 0; i < count; ++i) {
        // Index i is the left neighbour and i + 1 the centre, so the caller must pass out already
        // shifted by one column.
        const int gx = 2 * (mid[i + 2] - mid[i]) + up[i + 2] + down[i + 2] - up[i] - down[i];
        const int gy = 2 * (up[i + 1] - down[i + 1]) + up[i] + up[i + 2] - down[i] - down[i + 2];
        out[i] = static_cast<BYTE>(scaled(gx, gy));
    }
}

}  // namespace

int sobel_edge_map(const BYTE* grey, int width, int height, int stride, BYTE** map) {
    BYTE* m = static_cast<BYTE*>(ocr_mem_calloc(static_cast<size_t>(height), static_cast<size_t>(stride), OCR_MEM_HERE));
    if (!m) return BINCORE_NO_MEMORY;
    for (int y = 1; y + 1 < height; ++y) {
        const BYTE* up = grey + static_cast<ptrdiff_t>(y - 1) * stride;
        BYTE* out = m + static_cast<ptrdiff_t>(y) * stride;
        // Columns 1 .. width - 2.
        bincore_for_blocks(width - 2, [&](auto N, int x, int count) {
            map_span<decltype(N)::value>(up + x, up + stride + x, up + 2 * static_cast<ptrdiff_t>(stride) + x, out + x + 1,
                                         count);
        });
    }
    *map = m;
    return BINCORE_OK;
}

int sobel_edge_at(const BYTE* grey, int x, int y, int stride, BYTE* value) {
    int gx, gy;
    sobel_components(grey, x - 1, x, x + 1, y, stride, &gx, &gy);
    *value = static_cast<BYTE>(scaled(gx, gy));
    return 0;
}

int sobel_edge_half_at(const BYTE* grey, int x, int y, int stride, BYTE* value) {
    int gv, gh;
    half_components(grey, x - 1, x, x + 1, y, stride, &gv, &gh);
    *value = static_cast<BYTE>(scaled(gv, gh));
    return 0;
}

int sobel_magnitude(const BYTE* grey, int xl, int x, int xr, int y, int stride) {
    int gx, gy;
    sobel_components(grey, xl, x, xr, y, stride, &gx, &gy);
    return unscaled(gx, gy);
}

// Passing xr = x for a missing right neighbour makes gh 0, so only the step to the row below
// counts.
int sobel_half_magnitude(const BYTE* grey, int xl, int x, int xr, int y, int stride) {
    int gv, gh;
    half_components(grey, xl, x, xr, y, stride, &gv, &gh);
    return unscaled(gv, gh);
}
