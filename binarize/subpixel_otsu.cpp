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
    // Adds (sign 1) or removes (sign -1) column x of rows ya .. yb.
    void column(const BYTE* grey, int stride, int x, int ya, int yb, int sign) {
        const BYTE* g = grey + static_cast<ptrdiff_t>(ya) * stride + x;
        for (int y = ya; y <= yb; ++y, g += stride) {
            const int v = *g;
            if (sign > 0) {
                if (count_[v]++ == 0) mask_[v >> 6] |= UINT64_C(1) << (v & 63);
                squares_ += static_cast<uint64_t>(v * v);
            } else {
                if (--count_[v] == 0) mask_[v >> 6] &= ~(UINT64_C(1) << (v & 63));
                squares_ -= static_cast<uint64_t>(v * v);
            }
        }
        total_ += sign * static_cast<int64_t>(yb - ya + 1);
    }

    // The Otsu threshold and the deviation (truncated), exactly as otsu_rect_stats.
    int stats(int* deviation) {
        BYTE levels[256];
        float p[256];
        int n = 0;
        const float N = static_cast<float>(total_);
        if (total_ != tableTotal_) fill_table();
        const bool tabled = total_ <= kTable;
        for (int wd = 0; wd < 4; ++wd) {
            uint64_t m = mask_[wd];
            while (m) {
                const int v = 64 * wd + __builtin_ctzll(m);
                m &= m - 1;
                levels[n] = static_cast<BYTE>(v);
                p[n] = tabled ? table_[count_[v]] : static_cast<float>(count_[v]) / N;
                ++n;
            }
        }
        float mean = 0.0f;
        const int t = otsu_scan(levels, p, n, &mean);
        const float meanOfSquares = static_cast<float>(squares_) / N;
        const double variance = static_cast<double>(meanOfSquares) - static_cast<double>(mean) * static_cast<double>(mean);
        *deviation = variance > 0.0 ? static_cast<int>(sqrt(variance)) : 0;
        return t;
    }

private:
    // count / N for every count, while N is small: the neighbourhoods of a row share one N
    // except near the borders.
    static constexpr int64_t kTable = 1024;
    void fill_table() {
        tableTotal_ = total_;
        if (total_ > kTable) return;
        const float N = static_cast<float>(total_);
        for (int64_t c = 0; c <= total_; ++c) table_[c] = static_cast<float>(c) / N;
    }

    uint32_t count_[256] = {};
    uint64_t mask_[4] = {};
    uint64_t squares_ = 0;
    int64_t total_ = 0;
    int64_t tableTotal_ = -1;
    float table_[kTable + 1] = {};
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
    for (int y = 0; y + 1 < h; ++y) {
        const BYTE* c0 = coarse + static_cast<ptrdiff_t>(y) * coarsePitch;
        const BYTE* c1 = c0 + coarsePitch;
        const int ya = y - g < 0 ? 0 : y - g;
        const int yb = y + static_cast<int64_t>(g) > h - 1 ? h - 1 : y + g;
        const BYTE* p0 = grey + static_cast<ptrdiff_t>(y) * stride;
        const BYTE* p1 = p0 + stride;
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
                    for (int c = xa; c <= xb; ++c) hist.column(grey, stride, c, ya, yb, 1);
                } else {
                    for (int c = curA; c < xa; ++c) hist.column(grey, stride, c, ya, yb, -1);
                    for (int c = curB + 1; c <= xb; ++c) hist.column(grey, stride, c, ya, yb, 1);
                }
                curA = xa;
                curB = xb;
                int sigma = 0;
                const int t = hist.stats(&sigma);
                const double T = sigma * k + t;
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
        }
    }
    return SUBPIXEL_OK;
}
