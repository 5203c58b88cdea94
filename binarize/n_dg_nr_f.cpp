// Niblack delta-G by the grid method, then noise removal band by band: components too
// small, or whose outline averages below the edge minimum in unscaled Sobel units, go.
#include <math.h>

#include "bincore.h"
#include "clabel.h"
#include "components.h"
#include "niblackutil.h"
#include "sobel.h"

namespace {
struct ByteBits {
    BYTE count[256];
    constexpr ByteBits() : count() {
        for (int v = 1; v < 256; ++v) count[v] = static_cast<BYTE>(count[v >> 1] + (v & 1));
    }
};
constexpr ByteBits kByteBits;
}  // namespace

BINCORE_EXPORT int WINAPI Niblack_DeltaG_NoizeRemove_fast(const BITMAPINFOHEADER* header, const BYTE* pixels,
                                                          int window, float k, float deltaMin, float edgeMin,
                                                          int areaMin, char** out, int* outPitch, int x0, int y0,
                                                          int x1, int y1) {
    BinCall call;
    call.whiteOutput = false;  // the grid method clears the bitmap first, whatever it returns
    // The grey rows are made as the grid method first reads them, while the input rows are
    // fresh; the edge tests below read the rows of each band the method has finished.
    int rc = call.start(header, pixels, out, outPitch, x0, y0, x1, y1, BIN_GREY_FAST, true, true);
    if (rc != BINCORE_OK) return rc;
    BinOutput& image = call.image;
    const BinGrey& g = call.grey;

    // The edge minimum in unscaled gradient units (1 / 0.16 = 6.25), rounded.
    const double m = trunc(static_cast<double>(edgeMin) * 6.25 + 0.5);
    const int w = g.width, h = g.height;
    // The outline pixels of a run on row y (not the rectangle's first or last row): its ends,
    // unless on the rectangle's edge, and its pixels under or over a white pixel, as bits of
    // the run's bytes (first .. last, byte b).
    const auto outline_bits = [&](const CLABELRUN& r, const BYTE* up, const BYTE* down, int b, int first, int last) {
        unsigned mask = 0xFFu;
        if (b == first) mask &= 0xFFu >> (r.xs & 7);
        if (b == last) mask &= (0xFFu << (7 - (r.xe & 7))) & 0xFFu;
        unsigned bits = ~unsigned(up[b] & down[b]) & mask;
        if (b == first && r.xs != 0) bits |= 0x80u >> (r.xs & 7);
        if (b == last && r.xe != w - 1) bits |= 0x80u >> (r.xe & 7);
        return bits;
    };
    // Set bits of a byte, from a table (the baseline instruction set has no population count).
    const auto bit_count = [](unsigned b) { return static_cast<int>(kByteBits.count[b]); };
    const auto outline_count = [&](const CLABELRUN& r, int y) {
        const BYTE* row = image.bits + static_cast<ptrdiff_t>(y) * image.pitch;
        const int first = r.xs >> 3, last = r.xe >> 3;
        int64_t n = 0;
        for (int b = first; b <= last; ++b)
            n += bit_count(outline_bits(r, row - image.pitch, row + image.pitch, b, first, last));
        return n;
    };
    // The same pixels in column order: fn(x) returns true to stop. False when it ran to the end.
    const auto outline = [&](const CLABELRUN& r, int y, auto fn) {
        const BYTE* row = image.bits + static_cast<ptrdiff_t>(y) * image.pitch;
        const BYTE* up = row - image.pitch;
        const BYTE* down = row + image.pitch;
        const int first = r.xs >> 3, last = r.xe >> 3;
        for (int b = first; b <= last; ++b) {
            unsigned bits = outline_bits(r, up, down, b, first, last);
            while (bits) {
                const int bit = __builtin_clz(bits) - 24;  // the leftmost pixel first
                bits &= ~(0x80u >> bit);
                if (fn(8 * b + bit)) return true;
            }
        }
        return false;
    };
    const auto judge = [&](const CLABELCOMP& c, int top) {
        if (component_box_sum(c) <= 6 || component_area(c) < areaMin) {
            component_erase(c, image.bits, image.pitch, 0, top);
            return;
        }
        const bool large = component_is_large(c, areaMin);
        // The outline's mean strength must reach m: with the outline counted first, the sum
        // can stop as soon as it reaches m times the count (strengths are never negative).
        int64_t count = 0;
        for (int i = 0; i < c.runCount; ++i) {
            const int y = top + c.runs[i].row;
            if (y == 0 || y == h - 1) continue;  // no row beyond the rectangle to measure against
            count += outline_count(c.runs[i], y);
        }
        if (!count) return;
        const double need = m * static_cast<double>(count);
        if (0.0 >= need) return;
        int64_t sum = 0;
        for (int i = 0; i < c.runCount; ++i) {
            const int y = top + c.runs[i].row;
            if (y == 0 || y == h - 1) continue;
            const bool reached = outline(c.runs[i], y, [&](int x) {
                // Outside the rectangle the edge column stands in for its missing neighbour.
                const int xl = x > 0 ? x - 1 : 0;
                const int xr = x + 1 < w ? x + 1 : w - 1;
                int n = sobel_magnitude(g.pixels, xl, x, xr, y, g.stride);
                if (large && 2.0 * n <= m) {
                    const int half = sobel_half_magnitude(g.pixels, xl, x, xr, y, g.stride);
                    if (half > n) n = half;
                }
                sum += n;
                return static_cast<double>(sum) >= need;
            });
            if (reached) return;
        }
        component_erase(c, image.bits, image.pitch, 0, top);
    };
    // Each band is judged as soon as the grid method has finished its rows, while they and
    // their grey rows are still in the cache; the rest once it returns.
    using Bands = BandJudging<decltype(judge)>;
    Bands bands(image.bits, w, h, image.pitch, judge);
    const NiblackRowsDone done = [](void* context, int row) { return static_cast<Bands*>(context)->advance(row); };
    rc = niblack_deltag_grid(&call.grey, window, k, 0, deltaMin, image.bits, image.pitch, done, &bands);
    bincore_grey_ready(&call.grey, h - 1);
    if (rc != 0) return BINCORE_NO_MEMORY;
    bands.advance(h - 1);
    if (bands.result() != 0) return BINCORE_NO_MEMORY;
    return call.finish(out, outPitch);
}
