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

namespace {
struct SmallRoots {
    BYTE root[1024];
    constexpr SmallRoots() : root() {
        int r = 0;
        for (int v = 0; v < 1024; ++v) {
            if ((r + 1) * (r + 1) <= v) ++r;
            root[v] = static_cast<BYTE>(r);
        }
    }
};
constexpr SmallRoots kSmallRoots;
}  // namespace

const BYTE* const niblack_small_roots = kSmallRoots.root;

int niblack_isqrt(int v) { return niblack_isqrt_inline(v); }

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

// The first window row: s = v, q = v * v.
template <int N, class Col>
inline void set_row_span(const BYTE* __restrict g, Col* __restrict s, Col* __restrict q, int n) {
    const int count = N > 0 ? N : n;
    for (int i = 0; i < count; ++i) {
        const Col v = g[i];
        s[i] = v;
        q[i] = v * v;
    }
}

// Dark pixels (below the column's threshold) counted and summed per column; the first row
// sets the sums.
template <int N, bool First, class Col>
inline void add_dark_span(const BYTE* __restrict g, const int16_t* __restrict split, Col* __restrict darkCount,
                          Col* __restrict darkSum, int n) {
    const int count = N > 0 ? N : n;
    for (int i = 0; i < count; ++i) {
        const int16_t v = g[i];
        const Col dark = v < split[i];
        darkCount[i] = (First ? 0 : darkCount[i]) + dark;
        darkSum[i] = (First ? 0 : darkSum[i]) + dark * v;
    }
}

// The grid test of a row stretch: black when a^2 v < the weighted threshold and the
// weighted delta reaches the minimum. Moving down a cell the weighted sums change by the
// same step every row, so rows after a cell's first only add it. The casts keep 16-bit sums
// in 16-bit lanes (the values fit whenever Acc is 16 bits).
template <class Acc>
inline BYTE grid_black(BYTE v, Acc a2, Acc threshold, Acc delta, Acc gmin) {
    return static_cast<BYTE>((static_cast<Acc>(a2 * static_cast<Acc>(v)) < threshold) & (delta >= gmin));
}

// A cell's first row: sums = a x the top grid row's, step = bottom - top.
template <int N, class Acc>
inline void grid_first_row_span(const BYTE* __restrict g, const Acc* __restrict ht0, const Acc* __restrict ht1,
                                const Acc* __restrict hd0, const Acc* __restrict hd1, Acc* __restrict rt,
                                Acc* __restrict rd, Acc* __restrict st, Acc* __restrict sd, BYTE* __restrict flags,
                                Acc a, Acc a2, Acc gmin, int n) {
    const int count = N > 0 ? N : n;
    for (int i = 0; i < count; ++i) {
        rt[i] = static_cast<Acc>(a * ht0[i]);
        rd[i] = static_cast<Acc>(a * hd0[i]);
        st[i] = static_cast<Acc>(ht1[i] - ht0[i]);
        sd[i] = static_cast<Acc>(hd1[i] - hd0[i]);
        flags[i] = grid_black(g[i], a2, rt[i], rd[i], gmin);
    }
}

template <int N, class Acc>
inline void grid_next_row_span(const BYTE* __restrict g, Acc* __restrict rt, Acc* __restrict rd,
                               const Acc* __restrict st, const Acc* __restrict sd, BYTE* __restrict flags, Acc a2,
                               Acc gmin, int n) {
    const int count = N > 0 ? N : n;
    for (int i = 0; i < count; ++i) {
        rt[i] = static_cast<Acc>(rt[i] + st[i]);
        rd[i] = static_cast<Acc>(rd[i] + sd[i]);
        flags[i] = grid_black(g[i], a2, rt[i], rd[i], gmin);
    }
}

// A row tested with one grid row alone (the bottom edge of the cell above).
template <int N, class Acc>
inline void grid_edge_row_span(const BYTE* __restrict g, const Acc* __restrict ht, const Acc* __restrict hd,
                               BYTE* __restrict flags, Acc a, Acc a2, Acc gmin, int n) {
    const int count = N > 0 ? N : n;
    for (int i = 0; i < count; ++i)
        flags[i] |= grid_black(g[i], a2, static_cast<Acc>(a * ht[i]), static_cast<Acc>(a * hd[i]), gmin);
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

// fn(i) for i in 0 .. count - 1, unrolled for the window widths callers pass.
template <class Fn>
inline void for_count(int64_t count, Fn fn) {
    switch (count) {
        case 5:
            for (int i = 0; i < 5; ++i) fn(i);
            break;
        case 7:
            for (int i = 0; i < 7; ++i) fn(i);
            break;
        default:
            for (int64_t i = 0; i < count; ++i) fn(static_cast<int>(i));
    }
}

// x / d for x < 2^31 and d < 2^32 by one multiplication: with m = 2^63 / d + 1 the error of
// x m / 2^63 stays below 1 / d, so the integer part is exact.
inline uint64_t divide_magic(uint32_t d) { return (UINT64_C(1) << 63) / d + 1; }
inline uint32_t divide_small(uint32_t x, uint64_t magic) {
    return static_cast<uint32_t>((static_cast<unsigned __int128>(x) * magic) >> 63);
}

// The grid method. Grid rows are computed as the pixel rows reach them and kept three at a
// time (the rows above, at and below the current cell). Acc is the type of the weighted
// sums: 32-bit whenever the window and k keep them in range, 128-bit otherwise; Col holds
// column sums over the window rows.
template <class Acc, class Col>
class GridMethod {
    // Grid-point statistics: 32 bits hold them for the windows of 16-bit sums, 64 bits up to
    // windows of 2048, 128 bits beyond. Factors and thresholds saturate far outside any
    // value that can change a verdict of the narrower forms.
    using Stat = typename std::conditional<
        sizeof(Acc) == 2, int32_t, typename std::conditional<sizeof(Acc) == 4, int64_t, __int128>::type>::type;
    static constexpr int64_t kFactorLimit = sizeof(Acc) == 2 ? INT64_C(1) << 20 : INT64_C(1) << 40;
    static constexpr Stat kThresholdLimit = static_cast<Stat>(sizeof(Acc) == 2 ? INT64_C(1) << 20 : INT64_C(1) << 62);
    // Scalar sums, at least 32 bits.
    using Wide = typename std::conditional<sizeof(Acc) < sizeof(int32_t), int32_t, Acc>::type;
    // In the 16-bit form windows hold at most 49 pixels: quotients by counts and squared
    // counts are taken by multiplication.
    static constexpr bool kSmall = sizeof(Acc) == 2;
    static constexpr int kSmallCount = 49;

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
        if (kSmall)
            for (int d = 1; d <= kSmallCount; ++d) magic_[d] = divide_magic(static_cast<uint32_t>(d));
        points_.reset(ocr_mem_calloc(2 * GW, sizeof(Stat), OCR_MEM_HERE));
        if (!points_.get()) return false;
        cols_.reset(ocr_mem_calloc(4 * W, sizeof(Col), OCR_MEM_HERE));
        tcol_.reset(ocr_mem_calloc(W, sizeof(int16_t), OCR_MEM_HERE));
        flags_.reset(ocr_mem_calloc(W, 1, OCR_MEM_HERE));
        rows_.reset(ocr_mem_calloc(4 * W, sizeof(Acc), OCR_MEM_HERE));
        lines_.reset(ocr_mem_calloc(5 * GW, sizeof(Wide), OCR_MEM_HERE));
        if (!cols_.get() || !tcol_.get() || !flags_.get() || !rows_.get() || !lines_.get()) return false;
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
        const size_t W = static_cast<size_t>(W_);
        BYTE* flags = flags_.as<BYTE>();
        Acc* rt = rows_.template as<Acc>();
        Acc* rd = rt + W;
        Acc* st = rd + W;
        Acc* sd = st + W;
        const Acc a = static_cast<Acc>(a_), a2 = a2_, gmin = gmin_;
        for (int y = 0; y < H_; ++y) {
            const int64_t q = y / a_;
            const int o = y % a_;
            const BYTE* g = grey_ + static_cast<ptrdiff_t>(y) * stride_;
            if (q >= GH_) {
                // The last row lies on the line beyond the last grid row: the last cell's
                // bottom edge, taken with its top grid points.
                memset(flags, 0, W);
                edge_row(g, slot(GH_ - 1), flags);
            } else if (o == 0) {
                const Slot& top = slot(q);
                const Slot& bottom = slot(q + 1 < GH_ ? q + 1 : GH_ - 1);
                bincore_for_blocks(W_, [&](auto N, int x, int count) {
                    grid_first_row_span<decltype(N)::value, Acc>(g + x, top.HT + x, bottom.HT + x, top.HD + x,
                                                                 bottom.HD + x, rt + x, rd + x, st + x, sd + x,
                                                                 flags + x, a, a2, gmin, count);
                });
                start_line_columns(top, bottom);
                line_columns(g, flags);
                // A row on an interior grid line is also the last row of the cell above.
                if (q >= 1) edge_row(g, slot(q - 1), flags);
            } else {
                bincore_for_blocks(W_, [&](auto N, int x, int count) {
                    grid_next_row_span<decltype(N)::value, Acc>(g + x, rt + x, rd + x, st + x, sd + x, flags + x, a2,
                                                                gmin, count);
                });
                step_line_columns();
                line_columns(g, flags);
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
        Col* colS = cols_.template as<Col>();
        Col* colQ = colS + W;
        Col* colN = colQ + W;
        Col* colD = colN + W;
        int16_t* tcol = tcol_.as<int16_t>();
        const int64_t cy = gr * a_;
        const int ya = static_cast<int>(max64(0, cy - f_));
        const int yb = static_cast<int>(min64(H_ - 1, cy + f_));
        const int64_t rows = yb - ya + 1;
        // Sums start with the first window row. Columns outside every window (gaps of an even
        // window, the end of the row) are never summed, so their values do not matter.
        for (int y = ya; y <= yb; ++y) {
            const BYTE* g = grey_ + static_cast<ptrdiff_t>(y) * stride_;
            bincore_for_blocks(W_, [&](auto N, int x, int count) {
                if (y == ya)
                    set_row_span<decltype(N)::value, Col>(g + x, colS + x, colQ + x, count);
                else
                    add_row_span<decltype(N)::value, Col>(g + x, colS + x, colQ + x, 1, count);
            });
        }
        Stat* pointSum = points_.template as<Stat>();
        Stat* pointCount = pointSum + GW_;
        Stat lastCount = -1;
        Stat factor = 0;
        for (int64_t gx = 0; gx < GW_; ++gx) {
            const int64_t cx = gx * a_;
            const int xa = static_cast<int>(max64(0, cx - f_));
            const int xb = static_cast<int>(min64(W_ - 1, cx + f_));
            Stat S = 0;
            Stat Q = 0;
            for_count(xb - xa + 1, [&](int i) {
                S += colS[xa + i];
                Q += colQ[xa + i];
            });
            const Stat n = static_cast<Stat>(rows * (xb - xa + 1));
            if (n != lastCount) {  // windows differ only at the borders
                lastCount = n;
                factor = static_cast<Stat>(trunc_saturated(static_cast<double>(static_cast<float>(n) * k_), kFactorLimit));
                if (kSmall) {
                    countMagic_ = divide_magic(static_cast<uint32_t>(n));
                    squareMagic_ = divide_magic(static_cast<uint32_t>(n * n));
                }
            }
            const Stat spread = n * Q - S * S;
            const int v = kSmall ? static_cast<int>(divide_small(static_cast<uint32_t>(spread), squareMagic_))
                                 : static_cast<int>(spread / (n * n));
            const int sd = niblack_isqrt_inline(v);
            const Stat numerator = S + static_cast<Stat>(sd) * factor;
            Stat T;
            if (kSmall)
                T = numerator >= 0 ? static_cast<Stat>(divide_small(static_cast<uint32_t>(numerator), countMagic_))
                                   : -static_cast<Stat>(divide_small(static_cast<uint32_t>(-numerator), countMagic_));
            else
                T = numerator / n;
            if (T > kThresholdLimit) T = kThresholdLimit;
            if (T < -kThresholdLimit) T = -kThresholdLimit;
            s.T[gx] = static_cast<int64_t>(T);
            pointSum[gx] = S;
            pointCount[gx] = n;
            const int16_t split = static_cast<int16_t>(T < 0 ? 0 : T > 256 ? 256 : static_cast<int>(T));
            for_count(xb - xa + 1, [&](int i) { tcol[xa + i] = split; });
        }
        for (int y = ya; y <= yb; ++y) {
            const BYTE* g = grey_ + static_cast<ptrdiff_t>(y) * stride_;
            bincore_for_blocks(W_, [&](auto N, int x, int count) {
                if (y == ya)
                    add_dark_span<decltype(N)::value, true, Col>(g + x, tcol + x, colN + x, colD + x, count);
                else
                    add_dark_span<decltype(N)::value, false, Col>(g + x, tcol + x, colN + x, colD + x, count);
            });
        }
        for (int64_t gx = 0; gx < GW_; ++gx) {
            const int64_t cx = gx * a_;
            const int xa = static_cast<int>(max64(0, cx - f_));
            const int xb = static_cast<int>(min64(W_ - 1, cx + f_));
            Stat darkCount = 0;
            Stat darkSum = 0;
            for_count(xb - xa + 1, [&](int i) {
                darkCount += colN[xa + i];
                darkSum += colD[xa + i];
            });
            const Stat brightCount = pointCount[gx] - darkCount;
            const Stat brightSum = pointSum[gx] - darkSum;
            int32_t delta = 0;
            if (darkCount && brightCount) {
                if (kSmall)
                    delta = static_cast<int32_t>(divide_small(static_cast<uint32_t>(brightSum), magic_[brightCount]) -
                                                 divide_small(static_cast<uint32_t>(darkSum), magic_[darkCount]));
                else
                    delta = static_cast<int32_t>(brightSum / brightCount - darkSum / darkCount);
            }
            s.D[gx] = delta;
        }
        // Interpolation along the row: column x of cell c at offset t = x - c * a weighs the
        // cell's left point by a - t and its right point (the last one at the end) by t.
        for (int64_t c = 0; c < GW_; ++c) {
            const int64_t next = c + 1 < GW_ ? c + 1 : GW_ - 1;
            const Acc tl = static_cast<Acc>(s.T[c]), tr = static_cast<Acc>(s.T[next]);
            const Acc dl = static_cast<Acc>(s.D[c]), dr = static_cast<Acc>(s.D[next]);
            const int64_t start = c * a_;
            const int64_t end = min64(start + a_, W_);
            Acc* ht = s.HT + start;
            Acc* hd = s.HD + start;
            const Acc a = static_cast<Acc>(a_);
            for_count(end - start, [&](int t) {
                ht[t] = static_cast<Acc>((a - t) * tl + t * tr);
                hd[t] = static_cast<Acc>((a - t) * dl + t * dr);
            });
        }
        // A last column on the line beyond the last grid point: offset a, taken as 0.
        if (GW_ * a_ < W_) {
            s.HT[GW_ * a_] = static_cast<Acc>(static_cast<Acc>(a_) * static_cast<Acc>(s.T[GW_ - 1]));
            s.HD[GW_ * a_] = static_cast<Acc>(static_cast<Acc>(a_) * static_cast<Acc>(s.D[GW_ - 1]));
        }
    }

    // Adds the test of a row with one grid row alone (weights of offset 0).
    void edge_row(const BYTE* g, const Slot& s, BYTE* flags) const {
        const Acc a = static_cast<Acc>(a_), a2 = a2_, gmin = gmin_;
        bincore_for_blocks(W_, [&](auto N, int x, int count) {
            grid_edge_row_span<decltype(N)::value, Acc>(g + x, s.HT + x, s.HD + x, flags + x, a, a2, gmin, count);
        });
        const Wide aa = static_cast<Wide>(a_) * a_, scale = a2_, minimum = gmin_;
        for (int64_t m = 1; m < GW_; ++m) {
            const int64_t x = m * a_;
            if (!flags[x] && scale * g[x] < aa * static_cast<Wide>(s.T[m - 1]) && aa * static_cast<Wide>(s.D[m - 1]) >= minimum)
                flags[x] = 1;
        }
    }

    // A column on an interior grid line is also the last column of the cell to its left,
    // where it takes that cell's left grid points. Its sums, like the row's, start at a cell's
    // first row and step down it: for grid column m - 1, threshold a (a - o) T0 + a o T1.
    void start_line_columns(const Slot& top, const Slot& bottom) {
        Wide* lt = lines_.template as<Wide>();
        Wide* ld = lt + GW_;
        Wide* lst = ld + GW_;
        Wide* lsd = lst + GW_;
        const Wide a = a_;
        for (int64_t m = 1; m < GW_; ++m) {
            lt[m] = a * a * static_cast<Wide>(top.T[m - 1]);
            ld[m] = a * a * static_cast<Wide>(top.D[m - 1]);
            lst[m] = a * (static_cast<Wide>(bottom.T[m - 1]) - static_cast<Wide>(top.T[m - 1]));
            lsd[m] = a * (static_cast<Wide>(bottom.D[m - 1]) - static_cast<Wide>(top.D[m - 1]));
        }
    }
    void step_line_columns() {
        Wide* __restrict lt = lines_.template as<Wide>();
        Wide* __restrict ld = lt + GW_;
        const Wide* __restrict lst = ld + GW_;
        const Wide* __restrict lsd = lst + GW_;
        const int64_t n = GW_;
        for (int64_t m = 1; m < n; ++m) {
            lt[m] += lst[m];
            ld[m] += lsd[m];
        }
    }
    void line_columns(const BYTE* g, BYTE* flags) const {
        const Wide* __restrict lt = lines_.template as<Wide>();
        const Wide* __restrict ld = lt + GW_;
        const Wide scale = a2_, minimum = gmin_;
        const int64_t step = a_, n = GW_;
        for (int64_t m = 1; m < n; ++m) {
            const int64_t x = m * step;
            flags[x] = static_cast<BYTE>(flags[x] | ((scale * g[x] < lt[m]) & (ld[m] >= minimum)));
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
    BinBlock rows_;   // the weighted sums of the current row and their steps per row
    BinBlock lines_;   // the same for the grid-line columns' second test
    BinBlock points_;  // sum and count of each grid point's window
    uint64_t magic_[kSmallCount + 1] = {};
    uint64_t countMagic_ = 0, squareMagic_ = 0;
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
    // Thresholds stay within 256 + 256 |k| (the deviation is at most 255): a * a times that
    // bound decides how wide the weighted sums must be. The windows callers pass with their
    // factors fit in 16 bits up to 11, in 32 bits far beyond.
    const double bound = static_cast<double>(window) * window * (256.0 + 256.0 * fabs(static_cast<double>(k)));
    if (window <= 7 && 2.0 * bound < 32767.0)
        return run_grid<int16_t, int32_t>(grey, width, height, stride, window, k, deltaMin, bitmap, pitch);
    if (window <= 2048 && bound < 1073741824.0)
        return run_grid<int32_t, int32_t>(grey, width, height, stride, window, k, deltaMin, bitmap, pitch);
    return run_grid<__int128, int64_t>(grey, width, height, stride, window, k, deltaMin, bitmap, pitch);
}
