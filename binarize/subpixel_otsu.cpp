// The sub-pixel Otsu stage. Each touching cell needs the Otsu threshold and deviation of the
// neighbourhood of its upper-left pixel; along a row of cells the neighbourhoods overlap, so
// one histogram slides with them (columns leave on the left and enter on the right) and the
// scan visits only its occupied levels. The result is the one otsu_rect_stats gives.
#include <math.h>
#include <string.h>

#include "bincore.h"
#include "otsu.h"
#include "subpixel.h"

namespace {

// The Otsu scans of four neighbourhoods side by side, one per vector lane: each scan is a
// chain of dependent single-precision sums, so four of them fill the time one would wait.
// Lanes with fewer levels are padded with zero probabilities, which change nothing.
typedef float f4 __attribute__((vector_size(16)));
typedef int i4 __attribute__((vector_size(16)));
typedef float f2 __attribute__((vector_size(8)));
typedef double d2 __attribute__((vector_size(16)));

inline f4 pick(i4 m, f4 a, f4 b) { return (f4)((m & (i4)a) | (~m & (i4)b)); }

// float(double(w) * (1 - double(w))) lane by lane.
inline f4 spread(f4 w) {
    d2 lo = __builtin_convertvector(__builtin_shufflevector(w, w, 0, 1), d2);
    d2 hi = __builtin_convertvector(__builtin_shufflevector(w, w, 2, 3), d2);
    const d2 one = {1.0, 1.0};
    lo = lo * (one - lo);
    hi = hi * (one - hi);
    return __builtin_shufflevector(__builtin_convertvector(lo, f2), __builtin_convertvector(hi, f2), 0, 1, 2, 3);
}

// The least float that is not below the double 0.00001: d < 0.00001 exactly when d < it.
inline float score_floor() {
    float f = static_cast<float>(0.00001);
    if (static_cast<double>(f) < 0.00001) f = nextafterf(f, 1.0f);
    return f;
}

struct OtsuBatch {
    static constexpr int kLanes = 4;
    f4 level[256];
    f4 prob[256];
    int count[kLanes];
    float meanOfSquares[kLanes];
    float total[kLanes];
    int x[kLanes], y[kLanes];
    int size = 0;

    // The thresholds and deviations (as otsu_rect_stats gives them) of the lanes in use.
    void scan(int* threshold, int* deviation) {
        int n = 0;
        for (int l = 0; l < size; ++l) n = count[l] > n ? count[l] : n;
        for (int l = 0; l < kLanes; ++l) {
            for (int j = l < size ? count[l] : 0; j < n; ++j) {
                level[j][l] = 0.0f;
                prob[j][l] = 0.0f;
            }
            if (l >= size) total[l] = 1.0f;
        }
        // Counts become probabilities count / N, then the mean.
        const f4 N = {total[0], total[1], total[2], total[3]};
        f4 muT = {0, 0, 0, 0};
        for (int j = 0; j < n; ++j) {
            prob[j] = prob[j] / N;
            muT += level[j] * prob[j];
        }
        for (int l = 0; l < size; ++l) {
            const double variance =
                static_cast<double>(meanOfSquares[l]) - static_cast<double>(muT[l]) * static_cast<double>(muT[l]);
            deviation[l] = variance > 0.0 ? static_cast<int>(sqrt(variance)) : 0;
        }
        const float floor = score_floor();
        const f4 least = {floor, floor, floor, floor};
        const f4 zero = {0, 0, 0, 0};
        f4 omega = zero, mu = zero, best = zero, found = zero;
        for (int j = 0; j < n; ++j) {
            const f4 p = prob[j], v = level[j];
            omega += p;
            mu += v * p;
            const f4 d = spread(omega);
            const f4 between = omega * muT - mu;
            const f4 score = pick(d >= least, between * between / d, zero);
            const i4 better = score > best;
            best = pick(better, score, best);
            found = pick(better, v, found);
        }
        for (int l = 0; l < size; ++l) threshold[l] = static_cast<int>(found[l]);
    }
};

// A histogram that knows its occupied levels.
class SlidingHistogram {
public:
    void clear() {
        for (int wd = 0; wd < 4; ++wd) {
            uint64_t m = mask_[wd];
            while (m) {
                count_[64 * wd + __builtin_ctzll(m)] = 0;
                m &= m - 1;
            }
            mask_[wd] = 0;
        }
        squares_ = 0;
        total_ = 0;
    }
    // Column x of rows ya .. yb in or out. The level masks and the sum of squares are
    // gathered in registers: updating them in memory pixel by pixel makes every pixel wait
    // for the one before.
    void add(const BYTE* grey, int stride, int x, int ya, int yb) {
        const BYTE* g = grey + static_cast<ptrdiff_t>(ya) * stride + x;
        uint64_t m0 = 0, m1 = 0, m2 = 0, m3 = 0, squares = 0;
        for (int y = ya; y <= yb; ++y, g += stride) {
            const unsigned v = *g;
            ++count_[v];
            const uint64_t bit = UINT64_C(1) << (v & 63), word = v >> 6;
            m0 |= bit & (UINT64_C(0) - (word == 0));
            m1 |= bit & (UINT64_C(0) - (word == 1));
            m2 |= bit & (UINT64_C(0) - (word == 2));
            m3 |= bit & (UINT64_C(0) - (word == 3));
            squares += v * v;
        }
        mask_[0] |= m0;
        mask_[1] |= m1;
        mask_[2] |= m2;
        mask_[3] |= m3;
        squares_ += squares;
        total_ += yb - ya + 1;
    }
    void remove(const BYTE* grey, int stride, int x, int ya, int yb) {
        const BYTE* g = grey + static_cast<ptrdiff_t>(ya) * stride + x;
        uint64_t m0 = 0, m1 = 0, m2 = 0, m3 = 0, squares = 0;
        for (int y = ya; y <= yb; ++y, g += stride) {
            const unsigned v = *g;
            // Counts only fall here: a level that reaches 0 stays empty.
            const uint64_t gone = (UINT64_C(0) - (--count_[v] == 0)) & (UINT64_C(1) << (v & 63)), word = v >> 6;
            m0 |= gone & (UINT64_C(0) - (word == 0));
            m1 |= gone & (UINT64_C(0) - (word == 1));
            m2 |= gone & (UINT64_C(0) - (word == 2));
            m3 |= gone & (UINT64_C(0) - (word == 3));
            squares += v * v;
        }
        mask_[0] &= ~m0;
        mask_[1] &= ~m1;
        mask_[2] &= ~m2;
        mask_[3] &= ~m3;
        squares_ -= squares;
        total_ -= yb - ya + 1;
    }

    // The occupied levels with their probabilities into lane `lane` of a batch.
    template <class Batch>
    void collect(Batch* batch, int lane) {
        const float N = static_cast<float>(total_);
        int n = 0;
        for (int wd = 0; wd < 4; ++wd) {
            uint64_t m = mask_[wd];
            while (m) {
                const int v = 64 * wd + __builtin_ctzll(m);
                m &= m - 1;
                batch->level[n][lane] = static_cast<float>(v);
                batch->prob[n][lane] = static_cast<float>(count_[v]);  // divided by N in the scan
                ++n;
            }
        }
        batch->count[lane] = n;
        batch->total[lane] = N;
        batch->meanOfSquares[lane] = static_cast<float>(squares_) / N;
    }

private:
    uint32_t count_[256] = {};
    uint64_t mask_[4] = {};
    uint64_t squares_ = 0;
    int64_t total_ = 0;
};

}  // namespace

int subpixel_otsu(const BYTE* grey, int stride, const BYTE* coarse, int w, int h, int coarsePitch, int window,
                  double k, int s, BYTE* out, int* W, int* H, int* pitch) {
    if (window <= 1) return SUBPIXEL_RANGE;
    int64_t W64, H64;
    if (!subpixel_size(w, h, s, &W64, &H64)) return SUBPIXEL_RANGE;
    *W = static_cast<int>(W64);
    *H = static_cast<int>(H64);
    *pitch = bincore_pitch(*W);
    if (w < 2 || h < 2) return SUBPIXEL_OK;
    const int g = window / 2;
    const int64_t s64 = s, s2 = s64 * s64;
    const int bytes = (w + 7) / 8;
    const int cells = w - 1;
    SlidingHistogram hist;
    OtsuBatch batch;
    // The cells of a full batch, decided.
    const auto decide = [&]() {
        int thresholds[OtsuBatch::kLanes], deviations[OtsuBatch::kLanes];
        batch.scan(thresholds, deviations);
        for (int l = 0; l < batch.size; ++l) {
            const int x = batch.x[l], y = batch.y[l];
            const double T = deviations[l] * k + thresholds[l];
            const BYTE* p0 = grey + static_cast<ptrdiff_t>(y) * stride;
            const BYTE* p1 = p0 + stride;
            if (s64 == 1) {
                if (T > static_cast<double>(p0[x])) bincore_set_bit(out + static_cast<ptrdiff_t>(y + 1) * *pitch, x + 1);
                continue;
            }
            const int64_t P00 = p0[x], P01 = p0[x + 1], P10 = p1[x], P11 = p1[x + 1];
            for (int64_t v = 0; v < s64; ++v) {
                BYTE* row = out + static_cast<ptrdiff_t>(y * s64 + v + 1) * *pitch;
                const int64_t left = (s64 - v) * P00 + v * P10;
                const int64_t right = (s64 - v) * P01 + v * P11;
                for (int64_t u = 0; u < s64; ++u) {
                    const int64_t value = ((s64 - u) * left + u * right) / s2;
                    if (T > static_cast<double>(value)) bincore_set_bit(row, static_cast<int>(x * s64 + u + 1));
                }
            }
        }
        batch.size = 0;
    };
    for (int y = 0; y + 1 < h; ++y) {
        const BYTE* c0 = coarse + static_cast<ptrdiff_t>(y) * coarsePitch;
        const BYTE* c1 = c0 + coarsePitch;
        const int ya = y - g < 0 ? 0 : y - g;
        const int yb = y + static_cast<int64_t>(g) > h - 1 ? h - 1 : y + g;
        int curA = 0, curB = -1;  // columns in the histogram
        hist.clear();
        for (int i = 0; i < bytes; ++i) {
            const BYTE next = i + 1 < bytes ? static_cast<BYTE>(c0[i + 1] | c1[i + 1]) : 0;
            const BYTE both = c0[i] | c1[i];
            unsigned touch = static_cast<BYTE>(both | (both << 1) | (next >> 7));
            while (touch) {
                const int bit = __builtin_clz(touch) - 24;
                touch &= ~(0x80u >> bit);
                const int x = 8 * i + bit;
                if (x >= cells) break;
                const int xa = x - g < 0 ? 0 : x - g;
                const int xb = x + static_cast<int64_t>(g) > w - 1 ? w - 1 : x + g;
                if (curB < curA || xa > curB) {
                    hist.clear();
                    for (int c = xa; c <= xb; ++c) hist.add(grey, stride, c, ya, yb);
                } else {
                    for (int c = curA; c < xa; ++c) hist.remove(grey, stride, c, ya, yb);
                    for (int c = curB + 1; c <= xb; ++c) hist.add(grey, stride, c, ya, yb);
                }
                curA = xa;
                curB = xb;
                hist.collect(&batch, batch.size);
                batch.x[batch.size] = x;
                batch.y[batch.size] = y;
                if (++batch.size == OtsuBatch::kLanes) decide();
            }
        }
    }
    if (batch.size) decide();
    return SUBPIXEL_OK;
}
