#include "niblackutil.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "bincore.h"
#include "memcorewrapper.h"

const BYTE niblack_isqrt_table[256] = {
    0,   16,  22,  27,  32,  35,  39,  42,  45,  48,  50,  53,  55,  57,  59,  61,   // 0..15
    64,  65,  67,  69,  71,  73,  75,  76,  78,  80,  81,  83,  84,  86,  87,  89,   // 16..31
    90,  91,  93,  94,  96,  97,  98,  100, 101, 102, 104, 105, 106, 107, 108, 110,  // 32..47
    111, 112, 113, 114, 115, 116, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127,  // 48..63
    128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 139, 140, 141, 142,  // 64..79
    143, 144, 145, 146, 147, 147, 148, 149, 150, 151, 152, 153, 153, 154, 155, 156,  // 80..95
    157, 157, 158, 159, 160, 161, 161, 162, 163, 164, 165, 165, 166, 167, 168, 168,  // 96..111
    169, 170, 171, 171, 172, 173, 174, 174, 175, 176, 177, 177, 178, 179, 179, 180,  // 112..127
    181, 182, 182, 183, 184, 184, 185, 186, 186, 187, 188, 188, 189, 190, 190, 191,  // 128..143
    192, 192, 193, 194, 194, 195, 196, 196, 197, 198, 198, 199, 200, 200, 201, 202,  // 144..159
    202, 203, 203, 204, 205, 205, 206, 207, 207, 208, 208, 209, 210, 210, 211, 211,  // 160..175
    212, 213, 213, 214, 214, 215, 216, 216, 217, 217, 218, 219, 219, 220, 220, 221,  // 176..191
    221, 222, 223, 223, 224, 224, 225, 225, 226, 227, 227, 228, 228, 229, 229, 230,  // 192..207
    231, 231, 232, 232, 233, 233, 234, 234, 235, 235, 236, 237, 237, 238, 238, 239,  // 208..223
    239, 240, 240, 241, 241, 242, 242, 243, 243, 244, 245, 245, 246, 246, 247, 247,  // 224..239
    248, 248, 249, 249, 250, 250, 251, 251, 252, 252, 253, 253, 254, 254, 255, 255,  // 240..255
};

int niblack_isqrt(int v) {
    if (v < 0) return 0;
    if (v < 1024) {
        int r = static_cast<int>(sqrt(static_cast<double>(v)));
        while (r * r > v) --r;
        while ((r + 1) * (r + 1) <= v) ++r;
        return r;
    }
    if (v <= 65024) return niblack_isqrt_table[(v + 128) >> 8];
    return 255;
}

namespace {

inline int64_t min64(int64_t a, int64_t b) { return a < b ? a : b; }
inline int64_t max64(int64_t a, int64_t b) { return a > b ? a : b; }

// Truncation toward zero, saturated at +-limit (the value is not NaN).
inline int64_t trunc_saturated(double v, int64_t limit) {
    if (v >= static_cast<double>(limit)) return limit;
    if (v <= -static_cast<double>(limit)) return -limit;
    return static_cast<int64_t>(v);
}

// Column sums of window rows: s += sign * v, q += sign * v * v.
template <int N, class Col>
inline void add_row_span(const BYTE* __restrict g, Col* __restrict s, Col* __restrict q, Col sign, int n) {
    const int count = N > 0 ? N : n;
    for (int i = 0; i < count; ++i) {
        const Col v = g[i];
        s[i] += sign * v;
        q[i] += sign * v * v;
    }
}

// Dark pixels (below the column's threshold) counted and summed per column.
template <int N, class Col>
inline void add_dark_span(const BYTE* __restrict g, const int16_t* __restrict split, Col* __restrict darkCount,
                          Col* __restrict darkSum, int n) {
    const int count = N > 0 ? N : n;
    for (int i = 0; i < count; ++i) {
        const int16_t v = g[i];
        const Col dark = v < split[i];
        darkCount[i] += dark;
        darkSum[i] += dark * v;
    }
}

// The grid test of a row stretch: black when a^2 v < the weighted threshold and the
// weighted delta reaches the minimum.
template <int N, class Acc>
inline void grid_test_span(const BYTE* __restrict g, const Acc* __restrict ht0, const Acc* __restrict ht1,
                           const Acc* __restrict hd0, const Acc* __restrict hd1, BYTE* __restrict flags, Acc wt,
                           Acc wb, Acc a2, Acc gmin, int n) {
    const int count = N > 0 ? N : n;
    for (int i = 0; i < count; ++i) {
        const Acc threshold = wt * ht0[i] + wb * ht1[i];
        const Acc delta = wt * hd0[i] + wb * hd1[i];
        flags[i] |= static_cast<BYTE>((a2 * static_cast<Acc>(g[i]) < threshold) & (delta >= gmin));
    }
}

}  // namespace

// Exact method. Row sums of the window columns slide down the rectangle; the dark/bright
// split is counted per pixel, and only for pixels below their threshold (the others are
// white whatever the split).
int niblack_deltag_window(const BYTE* grey, int width, int height, int stride, int window, float k, float ratioMin,
                          float deltaMin, BYTE* bitmap, int pitch, int x0, int y0, int x1, int y1) {
    const int64_t f = (static_cast<int64_t>(window) - 1) / 2;
    const int w = x1 - x0 + 1;
    constexpr int kChunk = 1024;
    BYTE flags[kChunk];
    if (f < 0) {  // an empty window: no statistics, every pixel white
        memset(flags, 0, sizeof flags);
        for (int y = y0; y <= y1; ++y)
            for (int c = 0; c < w; c += kChunk)
                bincore_pack_flags(flags, w - c < kChunk ? w - c : kChunk, bitmap + static_cast<ptrdiff_t>(y) * pitch, x0 + c);
        return BINCORE_OK;
    }
    const int cx0 = static_cast<int>(max64(0, x0 - f));
    const int cx1 = static_cast<int>(min64(width - 1, x1 + f));
    const size_t ncols = static_cast<size_t>(cx1 - cx0 + 1);
    // Column sums over the window rows, and their running totals along the row.
    BinBlock block(ocr_mem_malloc(4 * (ncols + 1) * sizeof(int64_t), OCR_MEM_HERE));
    if (!block.get()) return BINCORE_NO_MEMORY;
    int64_t* colS = block.as<int64_t>();
    int64_t* colQ = colS + (ncols + 1);
    int64_t* sumS = colQ + (ncols + 1);
    int64_t* sumQ = sumS + (ncols + 1);
    memset(colS, 0, 2 * (ncols + 1) * sizeof(int64_t));

    const auto addRow = [&](int64_t y, int64_t sign) {
        const BYTE* g = grey + static_cast<ptrdiff_t>(y) * stride + cx0;
        bincore_for_blocks(static_cast<int>(ncols), [&](auto N, int x, int count) {
            add_row_span<decltype(N)::value, int64_t>(g + x, colS + x, colQ + x, sign, count);
        });
    };
    for (int64_t y = max64(0, y0 - f); y <= min64(height - 1, y0 + f); ++y) addRow(y, 1);

    for (int y = y0; y <= y1; ++y) {
        if (y > y0) {
            if (y - 1 - f >= 0) addRow(y - 1 - f, -1);
            if (y + f <= height - 1) addRow(y + f, 1);
        }
        const int ya = static_cast<int>(max64(0, y - f));
        const int yb = static_cast<int>(min64(height - 1, y + f));
        const int64_t rows = yb - ya + 1;
        sumS[0] = 0;
        sumQ[0] = 0;
        for (size_t i = 0; i < ncols; ++i) {
            sumS[i + 1] = sumS[i] + colS[i];
            sumQ[i + 1] = sumQ[i] + colQ[i];
        }
        const BYTE* centre = grey + static_cast<ptrdiff_t>(y) * stride;
        BYTE* row = bitmap + static_cast<ptrdiff_t>(y) * pitch;
        for (int c = 0; c < w; c += kChunk) {
            const int n = w - c < kChunk ? w - c : kChunk;
            for (int i = 0; i < n; ++i) {
                const int x = x0 + c + i;
                const int xa = static_cast<int>(max64(0, x - f));
                const int xb = static_cast<int>(min64(width - 1, x + f));
                const int64_t count = rows * (xb - xa + 1);
                const int64_t S = sumS[xb + 1 - cx0] - sumS[xa - cx0];
                const int64_t Q = sumQ[xb + 1 - cx0] - sumQ[xa - cx0];
                const float mean = static_cast<float>(S) / static_cast<float>(count);
                const float variance = static_cast<float>(Q) / static_cast<float>(count) - mean * mean;
                const float sd = static_cast<float>(sqrt(static_cast<double>(variance)));
                const float T = sd * k + mean;
                flags[i] = 0;
                if (T != T) continue;  // NaN: every comparison fails, white
                // Thresholds beyond 0..256 split 8-bit values as 0 or 256 do.
                const int Ti = T <= 0.0f ? 0 : T >= 256.0f ? 256 : static_cast<int>(T);
                if (!(centre[x] < Ti)) continue;
                int64_t darkCount = 0;
                int64_t darkSum = 0;
                for (int yy = ya; yy <= yb; ++yy) {
                    const BYTE* g = grey + static_cast<ptrdiff_t>(yy) * stride;
                    int dc = 0;
                    int64_t ds = 0;
                    for (int xx = xa; xx <= xb; ++xx) {
                        const int dark = g[xx] < Ti;
                        dc += dark;
                        ds += dark ? g[xx] : 0;
                    }
                    darkCount += dc;
                    darkSum += ds;
                }
                const int64_t brightCount = count - darkCount;
                const int64_t delta =
                    darkCount && brightCount ? (S - darkSum) / brightCount - darkSum / darkCount : 0;
                const bool ratioOk = sd / static_cast<float>(delta + 1) >= ratioMin;
                const bool deltaOk = static_cast<float>(delta) >= deltaMin;
                flags[i] = ratioOk && deltaOk;
            }
            bincore_pack_flags(flags, n, row, x0 + c);
        }
    }
    return BINCORE_OK;
}

namespace {

// The grid method. Grid rows are computed as the pixel rows reach them and kept three at a
// time (the rows above, at and below the current cell). Acc is the type of the weighted
// sums: 32-bit whenever the window and k keep them in range, 128-bit otherwise; Col holds
// column sums over the window rows.
template <class Acc, class Col>
class GridMethod {
public:
    GridMethod(const BYTE* grey, int width, int height, int stride, int a, float k, float g)
        : grey_(grey), W_(width), H_(height), stride_(stride), a_(a), f_((a - 1) / 2), k_(k) {
        GW_ = (static_cast<int64_t>(width) + a - 2) / a;
        GH_ = (static_cast<int64_t>(height) + a - 2) / a;
        a2_ = static_cast<Acc>(static_cast<int64_t>(a) * a);
        // The contrast sums lie in 0 .. a * a * 255: a minimum outside that range decides as
        // its bound does.
        const double minimum = trunc(static_cast<double>(static_cast<float>(static_cast<int64_t>(a) * a) * g));
        const double top = static_cast<double>(a) * a * 255.0 + 1.0;
        gmin_ = minimum <= -1.0 ? static_cast<Acc>(-1) : minimum >= top ? static_cast<Acc>(static_cast<int64_t>(top))
                                                                       : static_cast<Acc>(static_cast<int64_t>(minimum));
    }

    bool allocate() {
        const size_t W = static_cast<size_t>(W_);
        const size_t GW = static_cast<size_t>(GW_);
        cols_.reset(ocr_mem_calloc(4 * W, sizeof(Col), OCR_MEM_HERE));
        tcol_.reset(ocr_mem_calloc(W, sizeof(int16_t), OCR_MEM_HERE));
        flags_.reset(ocr_mem_calloc(W, 1, OCR_MEM_HERE));
        if (!cols_.get() || !tcol_.get() || !flags_.get()) return false;
        for (Slot& s : slots_) {
            s.index = -1;
            s.grid.reset(ocr_mem_calloc(GW, sizeof(int64_t) + sizeof(int32_t), OCR_MEM_HERE));
            s.sums.reset(ocr_mem_calloc(2 * (W + 1), sizeof(Acc), OCR_MEM_HERE));
            if (!s.grid.get() || !s.sums.get()) return false;
            s.T = s.grid.template as<int64_t>();
            s.D = reinterpret_cast<int32_t*>(s.T + GW);
            s.HT = s.sums.template as<Acc>();
            s.HD = s.HT + (W + 1);
        }
        return true;
    }

    void run(BYTE* bitmap, int pitch) {
        BYTE* flags = flags_.as<BYTE>();
        for (int y = 0; y < H_; ++y) {
            const int64_t q = y / a_;
            const int o = y % a_;
            const BYTE* g = grey_ + static_cast<ptrdiff_t>(y) * stride_;
            memset(flags, 0, static_cast<size_t>(W_));
            if (q < GH_) {
                const Slot& top = slot(q);
                const Slot& bottom = slot(q + 1 < GH_ ? q + 1 : GH_ - 1);
                test(g, top, bottom, o, flags);
                // A row on an interior grid line is also the last row of the cell above.
                if (o == 0 && q >= 1) {
                    const Slot& above = slot(q - 1);
                    test(g, above, above, 0, flags);
                }
            } else {
                // The last row lies on the line beyond the last grid row: the last cell's
                // bottom edge, taken with its top grid points.
                const Slot& last = slot(GH_ - 1);
                test(g, last, last, 0, flags);
            }
            bincore_pack_flags(flags, W_, bitmap + static_cast<ptrdiff_t>(y) * pitch, 0);
        }
    }

private:
    struct Slot {
        int64_t index = -1;
        BinBlock grid;
        BinBlock sums;
        int64_t* T = nullptr;   // threshold at each grid point of the row
        int32_t* D = nullptr;   // delta at each grid point
        Acc* HT = nullptr;      // thresholds interpolated along the row, times a
        Acc* HD = nullptr;      // deltas likewise
    };

    const Slot& slot(int64_t index) {
        Slot& s = slots_[index % 3];
        if (s.index != index) compute(index, s);
        return s;
    }

    // Statistics of grid row gr. Windows of neighbouring grid points do not overlap (their
    // width 2f + 1 is at most the spacing), so one pass over the window rows serves them all.
    void compute(int64_t gr, Slot& s) {
        s.index = gr;
        const size_t W = static_cast<size_t>(W_);
        Col* colS = cols_.as<Col>();
        Col* colQ = colS + W;
        Col* colN = colQ + W;
        Col* colD = colN + W;
        int16_t* tcol = tcol_.as<int16_t>();
        const int64_t cy = gr * a_;
        const int ya = static_cast<int>(max64(0, cy - f_));
        const int yb = static_cast<int>(min64(H_ - 1, cy + f_));
        const int64_t rows = yb - ya + 1;
        memset(colS, 0, 4 * W * sizeof(Col));
        memset(tcol, 0, W * sizeof(int16_t));
        for (int y = ya; y <= yb; ++y) {
            const BYTE* g = grey_ + static_cast<ptrdiff_t>(y) * stride_;
            bincore_for_blocks(W_, [&](auto N, int x, int count) {
                add_row_span<decltype(N)::value, Col>(g + x, colS + x, colQ + x, 1, count);
            });
        }
        for (int64_t gx = 0; gx < GW_; ++gx) {
            const int64_t cx = gx * a_;
            const int xa = static_cast<int>(max64(0, cx - f_));
            const int xb = static_cast<int>(min64(W_ - 1, cx + f_));
            int64_t S = 0;
            int64_t Q = 0;
            for (int x = xa; x <= xb; ++x) {
                S += colS[x];
                Q += colQ[x];
            }
            const int64_t n = rows * (xb - xa + 1);
            const __int128 spread = static_cast<__int128>(n) * Q - static_cast<__int128>(S) * S;
            const int v = static_cast<int>(spread / (static_cast<__int128>(n) * n));
            const int sd = niblack_isqrt(v);
            const int64_t nk = trunc_saturated(static_cast<double>(static_cast<float>(n) * k_), INT64_C(1) << 62);
            __int128 T = (static_cast<__int128>(S) + static_cast<__int128>(sd) * nk) / n;
            const __int128 limit = static_cast<__int128>(1) << 62;
            if (T > limit) T = limit;
            if (T < -limit) T = -limit;
            s.T[gx] = static_cast<int64_t>(T);
            const int16_t split = static_cast<int16_t>(T < 0 ? 0 : T > 256 ? 256 : static_cast<int>(T));
            for (int x = xa; x <= xb; ++x) tcol[x] = split;
        }
        for (int y = ya; y <= yb; ++y) {
            const BYTE* g = grey_ + static_cast<ptrdiff_t>(y) * stride_;
            bincore_for_blocks(W_, [&](auto N, int x, int count) {
                add_dark_span<decltype(N)::value, Col>(g + x, tcol + x, colN + x, colD + x, count);
            });
        }
        for (int64_t gx = 0; gx < GW_; ++gx) {
            const int64_t cx = gx * a_;
            const int xa = static_cast<int>(max64(0, cx - f_));
            const int xb = static_cast<int>(min64(W_ - 1, cx + f_));
            int64_t S = 0;
            int64_t darkCount = 0;
            int64_t darkSum = 0;
            for (int x = xa; x <= xb; ++x) {
                S += colS[x];
                darkCount += colN[x];
                darkSum += colD[x];
            }
            const int64_t n = rows * (xb - xa + 1);
            const int64_t brightCount = n - darkCount;
            s.D[gx] = darkCount && brightCount ? static_cast<int32_t>((S - darkSum) / brightCount - darkSum / darkCount)
                                               : 0;
        }
        // Interpolation along the row: column x of cell c at offset t = x - c * a weighs the
        // cell's left point by a - t and its right point (the last one at the end) by t.
        for (int64_t c = 0; c < GW_; ++c) {
            const int64_t next = c + 1 < GW_ ? c + 1 : GW_ - 1;
            const Acc tl = static_cast<Acc>(s.T[c]), tr = static_cast<Acc>(s.T[next]);
            const Acc dl = static_cast<Acc>(s.D[c]), dr = static_cast<Acc>(s.D[next]);
            const int64_t start = c * a_;
            const int64_t end = min64(start + a_, W_);
            for (int64_t x = start; x < end; ++x) {
                const Acc t = static_cast<Acc>(x - start);
                const Acc left = static_cast<Acc>(a_) - t;
                s.HT[x] = left * tl + t * tr;
                s.HD[x] = left * dl + t * dr;
            }
        }
        // A last column on the line beyond the last grid point: offset a, taken as 0.
        if (GW_ * a_ < W_) {
            s.HT[GW_ * a_] = static_cast<Acc>(a_) * static_cast<Acc>(s.T[GW_ - 1]);
            s.HD[GW_ * a_] = static_cast<Acc>(a_) * static_cast<Acc>(s.D[GW_ - 1]);
        }
    }

    // One test of the row: vertical weights a - o for the top grid row, o for the bottom one.
    void test(const BYTE* g, const Slot& top, const Slot& bottom, int o, BYTE* flags) const {
        const Acc wt = static_cast<Acc>(a_ - o);
        const Acc wb = static_cast<Acc>(o);
        const Acc a2 = a2_;
        const Acc gmin = gmin_;
        bincore_for_blocks(W_, [&](auto N, int x, int count) {
            grid_test_span<decltype(N)::value, Acc>(g + x, top.HT + x, bottom.HT + x, top.HD + x, bottom.HD + x,
                                                    flags + x, wt, wb, a2, gmin, count);
        });
        // A column on an interior grid line is also the last column of the cell to its left,
        // where it takes that cell's left grid points.
        const Acc a = static_cast<Acc>(a_);
        for (int64_t m = 1; m < GW_; ++m) {
            const int64_t x = m * a_;
            const Acc threshold = wt * a * static_cast<Acc>(top.T[m - 1]) + wb * a * static_cast<Acc>(bottom.T[m - 1]);
            const Acc delta = wt * a * static_cast<Acc>(top.D[m - 1]) + wb * a * static_cast<Acc>(bottom.D[m - 1]);
            if (a2 * static_cast<Acc>(g[x]) < threshold && delta >= gmin) flags[x] = 1;
        }
    }

    const BYTE* grey_;
    int W_, H_, stride_;
    int a_;
    int f_;
    float k_;
    int64_t GW_ = 0, GH_ = 0;
    Acc a2_ = 0;
    Acc gmin_ = 0;
    BinBlock cols_;
    BinBlock tcol_;
    BinBlock flags_;
    Slot slots_[3];
};

template <class Acc, class Col>
int run_grid(const BYTE* grey, int width, int height, int stride, int a, float k, float g, BYTE* bitmap, int pitch) {
    GridMethod<Acc, Col> method(grey, width, height, stride, a, k, g);
    if (!method.allocate()) return NIBLACK_GRID_NO_MEMORY;
    method.run(bitmap, pitch);
    return 0;
}

}  // namespace

int niblack_deltag_grid(const BYTE* grey, int width, int height, int stride, int window, float k, int reserved,
                        float deltaMin, BYTE* bitmap, int pitch) {
    (void)reserved;
    if (height > 0 && pitch > 0) memset(bitmap, 0, static_cast<size_t>(height) * static_cast<size_t>(pitch));
    // No grid for a window below 1 (it is the grid spacing), no cell in a one-pixel-wide or
    // -high image, and no comparison holds with a NaN factor or minimum.
    if (window < 1 || width < 2 || height < 2 || k != k || deltaMin != deltaMin) return 0;
    // Thresholds stay within 256 + 256 |k| (the deviation is at most 255): then a * a times
    // that bound fitting in 2^30 keeps every weighted sum in 32 bits.
    const double bound = static_cast<double>(window) * window * (256.0 + 256.0 * fabs(static_cast<double>(k)));
    if (window <= 2048 && bound < 1073741824.0)
        return run_grid<int32_t, int32_t>(grey, width, height, stride, window, k, deltaMin, bitmap, pitch);
    return run_grid<__int128, int64_t>(grey, width, height, stride, window, k, deltaMin, bitmap, pitch);
}
