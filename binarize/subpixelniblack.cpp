// The SPNibFast stage: the whole grey image up-sampled bilinearly with integer samples, then
// the grid Niblack delta-G over it. Each up-sampled row is first interpolated between its
// two input rows (exact integers, r = (s - v) P0 + v P1), then along the row; the division
// by s^2 is a multiplication by a reciprocal, exact for these numerators.
#include <string.h>

#include "bincore.h"
#include "memcorewrapper.h"
#include "niblackutil.h"
#include "subpixel.h"

namespace {

// r[p] = (s - v) P0[p] + v P1[p].
template <class R>
void interpolate_rows(const BYTE* __restrict p0, const BYTE* __restrict p1, R* __restrict r, int w, R s, R v) {
    const R top = static_cast<R>(s - v);
    bincore_for_blocks(w, [&](auto N, int x, int count) {
        constexpr int kN = decltype(N)::value;
        const int n = kN > 0 ? kN : count;
        for (int i = 0; i < n; ++i) r[x + i] = static_cast<R>(top * p0[x + i] + v * p1[x + i]);
    });
}

// The scales callers use, with constant weights and divisor.
template <int S>
void interpolate_along(const uint16_t* __restrict r, int cells, BYTE* __restrict out) {
    for (int x = 0; x < cells; ++x) {
        const unsigned a = r[x], b = r[x + 1];
        for (int u = 0; u < S; ++u) out[S * x + u] = static_cast<BYTE>(((S - u) * a + u * b) / (S * S));
    }
    out[S * cells] = static_cast<BYTE>(r[cells] / S);
}

// Any scale: one pass per sub-step u, each a plain loop over the cells.
void interpolate_along_any(const uint32_t* __restrict r, int cells, int s, BYTE* __restrict out,
                           uint32_t* __restrict phase) {
    const uint64_t d = static_cast<uint64_t>(s) * static_cast<uint64_t>(s);
    // x / d as (x m) >> 32 with m = 2^32 / d + 1: exact while x < 2^32 / d, and x <= 255 d
    // here, which holds up to s = 64.
    const bool reciprocal = s <= 64;
    const uint64_t m = (UINT64_C(1) << 32) / d + 1;
    for (int u = 0; u < s; ++u) {
        const uint32_t wl = static_cast<uint32_t>(s - u), wr = static_cast<uint32_t>(u);
        if (reciprocal) {
            for (int x = 0; x < cells; ++x)
                phase[x] = static_cast<uint32_t>((static_cast<uint64_t>(wl * r[x] + wr * r[x + 1]) * m) >> 32);
        } else {
            for (int x = 0; x < cells; ++x)
                phase[x] = static_cast<uint32_t>((static_cast<uint64_t>(wl) * r[x] + static_cast<uint64_t>(wr) * r[x + 1]) / d);
        }
        BYTE* o = out + u;
        for (int x = 0; x < cells; ++x) o[static_cast<size_t>(x) * s] = static_cast<BYTE>(phase[x]);
    }
    out[static_cast<size_t>(cells) * s] = static_cast<BYTE>(r[cells] / static_cast<uint32_t>(s));
}

template <int S>
void upsample_constant(const BYTE* grey, int stride, int w, int h, BYTE* up, size_t W, uint16_t* r) {
    const int cells = w - 1;
    for (int y = 0; y + 1 < h; ++y) {
        const BYTE* p0 = grey + static_cast<ptrdiff_t>(y) * stride;
        const int vEnd = y + 2 == h ? S : S - 1;  // the last cell row also writes its bottom edge
        for (int v = 0; v <= vEnd; ++v) {
            interpolate_rows<uint16_t>(p0, p0 + stride, r, w, S, static_cast<uint16_t>(v));
            interpolate_along<S>(r, cells, up + (static_cast<size_t>(y) * S + v) * W);
        }
    }
}

void upsample_any(const BYTE* grey, int stride, int w, int h, int s, BYTE* up, size_t W, uint32_t* r,
                  uint32_t* phase) {
    const int cells = w - 1;
    for (int y = 0; y + 1 < h; ++y) {
        const BYTE* p0 = grey + static_cast<ptrdiff_t>(y) * stride;
        const int vEnd = y + 2 == h ? s : s - 1;
        for (int v = 0; v <= vEnd; ++v) {
            interpolate_rows<uint32_t>(p0, p0 + stride, r, w, static_cast<uint32_t>(s), static_cast<uint32_t>(v));
            interpolate_along_any(r, cells, s, up + (static_cast<size_t>(y) * s + v) * W, phase);
        }
    }
}

}  // namespace

int subpixel_niblack_fast(const BYTE* grey, int stride, int w, int h, int window, float k, float deltaMin,
                          int reserved, int s, BYTE* out, int* W, int* H, int* pitch) {
    if (window <= 1) return SUBPIXEL_RANGE;
    int64_t W64, H64;
    if (!subpixel_size(w, h, s, &W64, &H64)) return SUBPIXEL_RANGE;
    *W = static_cast<int>(W64);
    *H = static_cast<int>(H64);
    *pitch = bincore_pitch(*W);
    // Without a cell nothing is sampled, and the grid method leaves a one-pixel-wide or -high
    // image white.
    if (w < 2 || h < 2) return SUBPIXEL_OK;
    const size_t Wz = static_cast<size_t>(W64);
    BinBlock up(ocr_mem_malloc(Wz * static_cast<size_t>(H64), OCR_MEM_HERE));
    BinBlock rows(ocr_mem_malloc(2 * (static_cast<size_t>(w) + 1) * sizeof(uint32_t), OCR_MEM_HERE));
    if (!up.get() || !rows.get()) return SUBPIXEL_NO_MEMORY;
    BYTE* image = up.as<BYTE>();
    switch (s) {
        case 1:
            for (int y = 0; y < h; ++y) memcpy(image + static_cast<size_t>(y) * Wz, grey + static_cast<ptrdiff_t>(y) * stride, Wz);
            break;
        case 2: upsample_constant<2>(grey, stride, w, h, image, Wz, rows.as<uint16_t>()); break;
        case 3: upsample_constant<3>(grey, stride, w, h, image, Wz, rows.as<uint16_t>()); break;
        case 4: upsample_constant<4>(grey, stride, w, h, image, Wz, rows.as<uint16_t>()); break;
        default:
            upsample_any(grey, stride, w, h, s, image, Wz, rows.as<uint32_t>(), rows.as<uint32_t>() + w + 1);
    }
    // The grid method failing for memory would leave the result white: that is reported,
    // not taken for a page without ink.
    if (niblack_deltag_grid(image, *W, *H, *W, window, k, reserved, deltaMin, out, *pitch) != 0) return SUBPIXEL_NO_MEMORY;
    return SUBPIXEL_OK;
}
