#include "otsu.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "bincore.h"

namespace {

// Grey histogram of the rectangle. Eight partial tables, one per byte of a 64-bit load,
// keep runs of equal pixels from waiting on each other's increment.
void rect_histogram(const BYTE* grey, int stride, int x0, int y0, int x1, int y1, uint64_t hist[256]) {
    const int w = x1 - x0 + 1;
    // Small rectangles (blocks, windows): two 16-bit tables, a kilobyte to clear (larger
    // clears go to a string store that costs more than counting a block).
    if (static_cast<int64_t>(w) * (y1 - y0 + 1) <= 65535) {
        uint16_t small[2][256];
        memset(small, 0, sizeof small);
        for (int y = y0; y <= y1; ++y) {
            const BYTE* p = grey + static_cast<ptrdiff_t>(y) * stride + x0;
            int x = 0;
            for (; x + 4 <= w; x += 4) {
                uint32_t v;
                memcpy(&v, p + x, 4);
                ++small[0][v & 0xFF];
                ++small[1][(v >> 8) & 0xFF];
                ++small[0][(v >> 16) & 0xFF];
                ++small[1][v >> 24];
            }
            for (; x < w; ++x) ++small[0][p[x]];
        }
        for (int i = 0; i < 256; ++i) hist[i] = static_cast<uint64_t>(small[0][i]) + small[1][i];
        return;
    }
    uint32_t part[8][256];
    memset(part, 0, sizeof part);
    memset(hist, 0, 256 * sizeof(uint64_t));
    int64_t inPart = 0;
    for (int y = y0; y <= y1; ++y) {
        const BYTE* p = grey + static_cast<ptrdiff_t>(y) * stride + x0;
        int x = 0;
        for (; x + 8 <= w; x += 8) {
            uint64_t v;
            memcpy(&v, p + x, 8);
            ++part[0][v & 0xFF];
            ++part[1][(v >> 8) & 0xFF];
            ++part[2][(v >> 16) & 0xFF];
            ++part[3][(v >> 24) & 0xFF];
            ++part[4][(v >> 32) & 0xFF];
            ++part[5][(v >> 40) & 0xFF];
            ++part[6][(v >> 48) & 0xFF];
            ++part[7][v >> 56];
        }
        for (; x < w; ++x) ++part[0][p[x]];
        // Fold the 32-bit tables before any of them can wrap.
        inPart += w;
        if (inPart >= (INT64_C(1) << 31) || y == y1) {
            for (int i = 0; i < 256; ++i)
                for (int t = 0; t < 8; ++t) hist[i] += part[t][i];
            memset(part, 0, sizeof part);
            inPart = 0;
        }
    }
}

// The threshold from the histogram, and the probabilities' mean. Empty bins change neither
// the running sums nor the score, so only the occupied ones are visited.
int threshold_of(const uint64_t hist[256], uint64_t total, float* meanOut) {
    BYTE levels[256];
    float p[256];
    int count = 0;
    const float n = static_cast<float>(total);
    for (int i = 0; i < 256; ++i)
        if (hist[i]) {
            levels[count] = static_cast<BYTE>(i);
            p[count] = static_cast<float>(hist[i]) / n;
            ++count;
        }
    return otsu_scan(levels, p, count, meanOut);
}

// flags[i] = g[i] < level, or 1 everywhere when allBlack.
template <int N>
inline void below_span(const BYTE* __restrict g, BYTE* __restrict flags, BYTE level, BYTE allBlack, int n) {
    const int count = N > 0 ? N : n;
    for (int i = 0; i < count; ++i) flags[i] = static_cast<BYTE>((g[i] < level) | allBlack);
}

}  // namespace

int otsu_rect_threshold(const BYTE* grey, int stride, int x0, int y0, int x1, int y1) {
    uint64_t hist[256];
    rect_histogram(grey, stride, x0, y0, x1, y1, hist);
    const uint64_t total = static_cast<uint64_t>(x1 - x0 + 1) * static_cast<uint64_t>(y1 - y0 + 1);
    return threshold_of(hist, total, nullptr);
}

int otsu_rect_stats(const BYTE* grey, int stride, int x0, int y0, int x1, int y1, int* stdOut) {
    uint64_t hist[256];
    rect_histogram(grey, stride, x0, y0, x1, y1, hist);
    const uint64_t total = static_cast<uint64_t>(x1 - x0 + 1) * static_cast<uint64_t>(y1 - y0 + 1);
    float mean = 0.0f;
    const int threshold = threshold_of(hist, total, &mean);
    uint64_t squares = 0;
    for (int i = 0; i < 256; ++i) squares += hist[i] * static_cast<uint64_t>(i * i);
    const float meanOfSquares = static_cast<float>(squares) / static_cast<float>(total);
    // Rounding can leave the single-precision difference a hair below zero.
    const double variance = static_cast<double>(meanOfSquares) - static_cast<double>(mean) * static_cast<double>(mean);
    if (stdOut) *stdOut = variance > 0.0 ? static_cast<int>(sqrt(variance)) : 0;
    return threshold;
}

void otsu_fill_rect(const BYTE* grey, int stride, int x0, int y0, int x1, int y1, int t, BYTE* bitmap, int pitch) {
    const int w = x1 - x0 + 1;
    const BYTE level = static_cast<BYTE>(t < 0 ? 0 : t > 255 ? 255 : t);
    const BYTE allBlack = t > 255;
    // Flags for the packer, a stretch of the row at a time.
    constexpr int kChunk = 1024;
    BYTE flags[kChunk];
    for (int y = y0; y <= y1; ++y) {
        const BYTE* g = grey + static_cast<ptrdiff_t>(y) * stride + x0;
        BYTE* row = bitmap + static_cast<ptrdiff_t>(y) * pitch;
        for (int c = 0; c < w; c += kChunk) {
            const int n = w - c < kChunk ? w - c : kChunk;
            bincore_for_blocks(n, [&](auto N, int x, int count) {
                below_span<decltype(N)::value>(g + c + x, flags + x, level, allBlack, count);
            });
            bincore_pack_flags(flags, n, row, x0 + c);
        }
    }
}
