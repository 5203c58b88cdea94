// Otsu's threshold of a histogram, and of the 8-bit pixels of a rectangle.
#include <cmath>

#include "imp_internal.h"

// Finds the level k that splits a histogram into levels up to k and levels above it with the
// largest variance between the two classes. The rectangle version counts its pixels, hands the
// histogram to the general version and, for a positive ratio, moves k towards the mean of either
// class. prob receives the share of each level, and a negative total with zero in prob[entries]
// asks for a separability measure in that slot.
int CImpImage::threshold_otsu(const int* hist, int entries, int total, double* prob) {
    if (total == 0 || entries <= 0 || !hist || !prob) IMP_RAISE(IMP_ERR_INVALID_ARG);
    // The extra slot is read before anything is written, as it asks for the measure.
    const bool measure = total < 0 && prob[entries] == 0.0;
    // The sign of total is only a flag; its magnitude is the pixel count.
    const double n = std::fabs((double)total);
    double muT = 0;
    for (int i = 0; i < entries; i++) {
        prob[i] = hist[i] / n;
        muT += i * prob[i];
    }
    const double kEpsilon = 2.220446049250313e-16;
    double omega = 0, mu = 0, best = 0;
    bool found = false;
    int threshold = 0;
    for (int k = 0; k < entries; k++) {
        omega += prob[k];
        mu += k * prob[k];
        const double w = omega * (1 - omega);
        // w is zero while one class is empty, so this also guards the division below.
        if (w <= kEpsilon) continue;
        const double d = omega * muT - mu;
        const double s = d * d / w;
        // The strict comparison keeps the lowest of equal levels: counts 2, 0, 0, 2 give s = 2.25
        // at k = 0, 1 and 2, and 0 is returned.
        if (!found || s > best) {
            found = true;
            best = s;
            threshold = k;
        }
    }
    if (measure) {
        double variance = 0;
        for (int i = 0; i < entries; i++) variance += (i - muT) * (i - muT) * prob[i];
        // Without two classes, or without spread, there is nothing to separate.
        prob[entries] = found && variance > 0 ? best / variance : 0.0;
    }
    return threshold;
}

int CImpImage::threshold_otsu(const int* hist, int total, double* prob) { return threshold_otsu(hist, 256, total, prob); }

int CImpImage::Otsu(const RECT* rect, double ratio, int* upper, int* lower) const {
    if (!img || m_bitcnt != 8) IMP_RAISE(IMP_ERR_INVALID_ARG);
    RECT r;
    const LONG rc = checkRect(this, rect, &r);
    if (rc != 0) IMP_RAISE(rc);
    // Eight partial histograms fed from one 64-bit load, so that runs of equal pixels do
    // not wait on one counter.
    uint32_t part[8][256] = {};
    const size_t n = (size_t)(r.right - r.left + 1);
    for (LONG y = r.top; y <= r.bottom; y++) {
        const BYTE* p = lp(y) + r.left;
        size_t x = 0;
        for (; x + 8 <= n; x += 8) {
            // Byte order does not matter, as the eight partial counts are added up afterwards.
            uint64_t v;
            std::memcpy(&v, p + x, 8);
            part[0][v & 0xFF]++;
            part[1][(v >> 8) & 0xFF]++;
            part[2][(v >> 16) & 0xFF]++;
            part[3][(v >> 24) & 0xFF]++;
            part[4][(v >> 32) & 0xFF]++;
            part[5][(v >> 40) & 0xFF]++;
            part[6][(v >> 48) & 0xFF]++;
            part[7][v >> 56]++;
        }
        for (; x < n; x++) part[0][p[x]]++;
    }
    int hist[256];
    for (int i = 0; i < 256; i++) {
        uint32_t t = 0;
        for (int k = 0; k < 8; k++) t += part[k][i];
        hist[i] = (int)t;
    }
    const int total = (int)(n * (size_t)(r.bottom - r.top + 1));
    double prob[257];
    const int k = threshold_otsu(hist, 256, total, prob);
    // The negated test also catches a NaN ratio; upper and lower stay unwritten.
    if (!(ratio > 0)) return k;
    double sumLow = 0, sumHigh = 0, nLow = 0, nHigh = 0;
    for (int i = 0; i < 256; i++) {
        if (i <= k) {
            sumLow += (double)i * hist[i];
            nLow += hist[i];
        } else {
            sumHigh += (double)i * hist[i];
            nHigh += hist[i];
        }
    }
    const double mLow = nLow > 0 ? sumLow / nLow : 255.0, mHigh = nHigh > 0 ? sumHigh / nHigh : 0.0;
    // With k = 100, ratio 0.25 and class means 40 and 200, upper becomes 125 and lower 85.
    if (upper) *upper = imp::trunc_to_int(k * (1 - ratio) + mHigh * ratio);
    if (lower) *lower = imp::trunc_to_int(k * (1 - ratio) + mLow * ratio);
    return k;
}
