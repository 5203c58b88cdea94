// The SPNibFast stage: the whole grey image up-sampled bilinearly with integer samples, then
// the grid Niblack delta-G over it. Each input row is first interpolated along the row
// (exact integers, H = (s - u) P(x) + u P(x + 1), a strided pass over the input's rows only),
// then every up-sampled row between the two rows around it ((s - v) H0 + v H1, a plain loop
// over contiguous rows) and divided by s^2; the numerator is the same as the sample's.
#include <string.h>

#include "bincore.h"
#include "memcorewrapper.h"
#include "niblackutil.h"
#include "subpixel.h"

namespace {

// Along one input row: H[s x + u] = (s - u) P[x] + u P[x + 1], and H[W - 1] = s P[w - 1].
template <class R>
void along_row(const BYTE* __restrict p, int w, int s, R* __restrict out) {
    for (int x = 0; x + 1 < w; ++x) {
        const unsigned a = p[x], b = p[x + 1];
        R* o = out + static_cast<size_t>(x) * s;
        for (int u = 0; u < s; ++u) o[u] = static_cast<R>((s - u) * a + u * b);
    }
    out[static_cast<size_t>(w - 1) * s] = static_cast<R>(s * p[w - 1]);
}

// One up-sampled row: ((s - v) H0 + v H1) / s^2 with the scale a constant.
template <int N, int S>
inline void down_span(const uint16_t* __restrict a, const uint16_t* __restrict b, BYTE* __restrict o, uint16_t top,
                      uint16_t bottom, int n) {
    const int count = N > 0 ? N : n;
    for (int i = 0; i < count; ++i) o[i] = static_cast<BYTE>(static_cast<uint16_t>(top * a[i] + bottom * b[i]) / (S * S));
}
template <int S>
void down_rows(const uint16_t* h0, const uint16_t* h1, int v, int W, BYTE* out) {
    const uint16_t top = static_cast<uint16_t>(S - v), bottom = static_cast<uint16_t>(v);
    bincore_for_blocks(W, [&](auto N, int x0, int count) {
        down_span<decltype(N)::value, S>(h0 + x0, h1 + x0, out + x0, top, bottom, count);
    });
}

// Any scale: x / d as (x m) >> 32 with m = 2^32 / d + 1, exact while x < 2^32 / d; the
// numerators are at most 255 d, which holds up to s = 64. Beyond, plain division.
void down_rows_any(const uint32_t* __restrict h0, const uint32_t* __restrict h1, int s, int v, int W, BYTE* __restrict out) {
    const uint32_t top = static_cast<uint32_t>(s - v), bottom = static_cast<uint32_t>(v);
    const uint64_t d = static_cast<uint64_t>(s) * static_cast<uint64_t>(s);
    if (s <= 64) {
        const uint64_t m = (UINT64_C(1) << 32) / d + 1;
        for (int X = 0; X < W; ++X)
            out[X] = static_cast<BYTE>((static_cast<uint64_t>(top * h0[X] + bottom * h1[X]) * m) >> 32);
    } else {
        for (int X = 0; X < W; ++X)
            out[X] = static_cast<BYTE>((static_cast<uint64_t>(top) * h0[X] + static_cast<uint64_t>(bottom) * h1[X]) / d);
    }
}

template <int S>
void upsample_constant(const BYTE* grey, int stride, int w, int h, BYTE* up, size_t W, uint16_t* rows) {
    uint16_t* h0 = rows;
    uint16_t* h1 = rows + W;
    along_row<uint16_t>(grey, w, S, h0);
    for (int y = 0; y + 1 < h; ++y) {
        along_row<uint16_t>(grey + static_cast<ptrdiff_t>(y + 1) * stride, w, S, h1);
        const int vEnd = y + 2 == h ? S : S - 1;  // the last cell row also writes its bottom edge
        for (int v = 0; v <= vEnd; ++v) down_rows<S>(h0, h1, v, static_cast<int>(W), up + (static_cast<size_t>(y) * S + v) * W);
        uint16_t* t = h0;
        h0 = h1;
        h1 = t;
    }
}

void upsample_any(const BYTE* grey, int stride, int w, int h, int s, BYTE* up, size_t W, uint32_t* rows) {
    uint32_t* h0 = rows;
    uint32_t* h1 = rows + W;
    along_row<uint32_t>(grey, w, s, h0);
    for (int y = 0; y + 1 < h; ++y) {
        along_row<uint32_t>(grey + static_cast<ptrdiff_t>(y + 1) * stride, w, s, h1);
        const int vEnd = y + 2 == h ? s : s - 1;
        for (int v = 0; v <= vEnd; ++v) down_rows_any(h0, h1, s, v, static_cast<int>(W), up + (static_cast<size_t>(y) * s + v) * W);
        uint32_t* t = h0;
        h0 = h1;
        h1 = t;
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
    BinBlock rows(ocr_mem_malloc(2 * Wz * sizeof(uint32_t), OCR_MEM_HERE));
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
            upsample_any(grey, stride, w, h, s, image, Wz, rows.as<uint32_t>());
    }
    // The grid method failing for memory would leave the result white: that is reported,
    // not taken for a page without ink.
    if (niblack_deltag_grid(image, *W, *H, *W, window, k, reserved, deltaMin, out, *pitch) != 0) return SUBPIXEL_NO_MEMORY;
    return SUBPIXEL_OK;
}
