// Niblack delta-G by the grid method, then noise removal band by band: components too
// small, or whose outline averages below the edge minimum in unscaled Sobel units, go.
#include <math.h>

#include "bincore.h"
#include "clabel.h"
#include "components.h"
#include "niblackutil.h"
#include "sobel.h"

BINCORE_EXPORT int WINAPI Niblack_DeltaG_NoizeRemove_fast(const BITMAPINFOHEADER* header, const BYTE* pixels,
                                                          int window, float k, float deltaMin, float edgeMin,
                                                          int areaMin, char** out, int* outPitch, int x0, int y0,
                                                          int x1, int y1) {
    BinCall call;
    int rc = call.start(header, pixels, out, outPitch, x0, y0, x1, y1, BIN_GREY_FAST, true);
    if (rc != BINCORE_OK) return rc;
    const BinGrey& g = call.grey;
    BinOutput& image = call.image;
    if (niblack_deltag_grid(g.pixels, g.width, g.height, g.stride, window, k, 0, deltaMin, image.bits, image.pitch) != 0)
        return BINCORE_NO_MEMORY;

    // The edge minimum in unscaled gradient units (1 / 0.16 = 6.25), rounded.
    const double m = trunc(static_cast<double>(edgeMin) * 6.25 + 0.5);
    const int w = g.width, h = g.height;
    const auto judge = [&](const CLABELCOMP& c, int top) {
        if (component_box_sum(c) <= 6 || component_area(c) < areaMin) {
            component_erase(c, image.bits, image.pitch, 0, top);
            return;
        }
        const bool large = component_is_large(c, areaMin);
        int64_t sum = 0;
        int64_t count = 0;
        for (int i = 0; i < c.runCount; ++i) {
            const CLABELRUN& r = c.runs[i];
            const int y = top + r.row;
            if (y == 0 || y == h - 1) continue;  // no row beyond the rectangle to measure against
            const BYTE* row = image.bits + static_cast<ptrdiff_t>(y) * image.pitch;
            const BYTE* up = row - image.pitch;
            const BYTE* down = row + image.pitch;
            for (int x = r.xs; x <= r.xe; ++x) {
                const bool outline = (x == r.xs && x != 0) || (x == r.xe && x != w - 1) || !bincore_bit(up, x) ||
                                     !bincore_bit(down, x);
                if (!outline) continue;
                // Outside the rectangle the edge column stands in for its missing neighbour.
                const int xl = x > 0 ? x - 1 : 0;
                const int xr = x + 1 < w ? x + 1 : w - 1;
                int n = sobel_magnitude(g.pixels, xl, x, xr, y, g.stride);
                if (large && 2.0 * n <= m) {
                    const int half = sobel_half_magnitude(g.pixels, xl, x, xr, y, g.stride);
                    if (half > n) n = half;
                }
                sum += n;
                ++count;
            }
        }
        if (count && !(static_cast<double>(sum) >= m * static_cast<double>(count)))
            component_erase(c, image.bits, image.pitch, 0, top);
    };
    if (judge_components_by_band(image.bits, w, h, image.pitch, judge) != 0) return BINCORE_NO_MEMORY;
    return call.finish(out, outPitch);
}
