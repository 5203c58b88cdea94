// Otsu kernels over inclusive rectangles of 8-bit grey images.
#pragma once

#include "win32/types.h"

// The Otsu threshold 0..255 of the rectangle: callers make grey < threshold black, so 0
// leaves everything white.
int otsu_rect_threshold(const BYTE* grey, int stride, int x0, int y0, int x1, int y1);
// The same threshold, and the rectangle's grey standard deviation (truncated) in *stdOut.
int otsu_rect_stats(const BYTE* grey, int stride, int x0, int y0, int x1, int y1, int* stdOut);
// Sets the bitmap's bits of the rectangle where grey < t and clears them elsewhere; the
// pixels outside the rectangle keep their value.
void otsu_fill_rect(const BYTE* grey, int stride, int x0, int y0, int x1, int y1, int t, BYTE* bitmap, int pitch);

// The Otsu scan over the occupied grey levels of a histogram, ascending, with their
// probabilities count / N in single precision and their mean muT = sum of level x p,
// accumulated in that order: the first level whose score strictly exceeds every earlier one
// (0 when none is positive). Skipping empty levels changes nothing: they add zero to the
// running sums and repeat the previous score.
inline int otsu_scan_levels(const BYTE* levels, const float* p, int count, float muT) {
    float omega = 0.0f;
    float mu = 0.0f;
    float best = 0.0f;
    int threshold = 0;
    for (int j = 0; j < count; ++j) {
        omega += p[j];
        mu += static_cast<float>(levels[j]) * p[j];
        const float d = static_cast<float>(static_cast<double>(omega) * (1.0 - static_cast<double>(omega)));
        if (d < 0.00001) continue;
        const float between = omega * muT - mu;
        const float b2 = between * between;
        // b2 / d > best exactly when b2 > best * d (a product of two floats is exact in
        // double); only then can the rounded quotient exceed best, so most divisions go.
        if (!(static_cast<double>(b2) > static_cast<double>(best) * static_cast<double>(d))) continue;
        const float score = b2 / d;
        if (score > best) {
            best = score;
            threshold = levels[j];
        }
    }
    return threshold;
}

// The same, with the mean computed here; *meanOut receives it.
inline int otsu_scan(const BYTE* levels, const float* p, int count, float* meanOut) {
    float muT = 0.0f;
    for (int j = 0; j < count; ++j) muT += static_cast<float>(levels[j]) * p[j];
    if (meanOut) *meanOut = muT;
    return otsu_scan_levels(levels, p, count, muT);
}
