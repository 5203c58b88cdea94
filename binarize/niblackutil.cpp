#include "niblackutil.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>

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
template <int N, class Col, class Sum = Col>
inline void set_row_span(const BYTE* __restrict g, Sum* __restrict s, Col* __restrict q, int n) {
    const int count = N > 0 ? N : n;
    for (int i = 0; i < count; ++i) {
        const Col v = g[i];
        s[i] = static_cast<Sum>(v);
        q[i] = v * v;
    }
}

// The next window row: s += v, q += v * v.
template <int N, class Col, class Sum>
inline void add_next_row_span(const BYTE* __restrict g, Sum* __restrict s, Col* __restrict q, int n) {
    const int count = N > 0 ? N : n;
    for (int i = 0; i < count; ++i) {
        const Col v = g[i];
        s[i] = static_cast<Sum>(s[i] + v);
        q[i] += v * v;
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

// Row helpers of the cloned kernels are inlined into each clone, so that they take its
// instruction set.
#define BINCORE_INLINE inline __attribute__((always_inline))

#if defined(__GNUC__) && !defined(__clang__)  // GCC vector extensions
typedef uint8_t GridBytes __attribute__((vector_size(32)));
#define BINCORE_MAX_BYTES(a, b) ((a) > (b) ? (a) : (b))
#define BINCORE_MIN_BYTES(a, b) ((a) < (b) ? (a) : (b))
#endif

// The largest and smallest level of each column over `rows` rows from `first` on. Whole
// vectors keep their extremes in registers down the rows: one store each, not one a row.
BINCORE_INLINE void column_extremes(const BYTE* first, ptrdiff_t stride, int rows, int width, BYTE* __restrict hi,
                                    BYTE* __restrict lo) {
    int x = 0;
#if defined(__GNUC__) && !defined(__clang__)
    for (; x + 32 <= width; x += 32) {
        GridBytes h, l, v;
        memcpy(&h, first + x, sizeof h);
        l = h;
        for (int r = 1; r < rows; ++r) {
            memcpy(&v, first + r * stride + x, sizeof v);
            h = BINCORE_MAX_BYTES(h, v);
            l = BINCORE_MIN_BYTES(l, v);
        }
        memcpy(hi + x, &h, sizeof h);
        memcpy(lo + x, &l, sizeof l);
    }
#endif
    for (int c = x; c < width; ++c) hi[c] = lo[c] = first[c];
    for (int r = 1; r < rows; ++r) {
        const BYTE* __restrict g = first + r * stride;
        for (int c = x; c < width; ++c) {
            hi[c] = g[c] > hi[c] ? g[c] : hi[c];
            lo[c] = g[c] < lo[c] ? g[c] : lo[c];
        }
    }
}

// Windows up to this many columns take their ranges in one pass (window_ranges); wider ones
// by doubling runs.
constexpr int kDirectSpan = 8;

// range[x] = the largest hi minus the smallest lo over columns x .. x + span - 1, for x in
// x0 .. x1 (x1 + span <= the row's length).
BINCORE_INLINE void window_ranges(const BYTE* __restrict hi, const BYTE* __restrict lo, int x0, int x1, int span,
                                  BYTE* __restrict range) {
    int x = x0;
#if defined(__GNUC__) && !defined(__clang__)
    for (; x + 31 <= x1; x += 32) {
        GridBytes h, l, u, v;
        memcpy(&h, hi + x, sizeof h);
        memcpy(&l, lo + x, sizeof l);
        for (int j = 1; j < span; ++j) {
            memcpy(&u, hi + x + j, sizeof u);
            memcpy(&v, lo + x + j, sizeof v);
            h = BINCORE_MAX_BYTES(h, u);
            l = BINCORE_MIN_BYTES(l, v);
        }
        const GridBytes d = h - l;
        memcpy(range + x, &d, sizeof d);
    }
#endif
    for (; x <= x1; ++x) {
        BYTE h = hi[x], l = lo[x];
        for (int j = 1; j < span; ++j) {
            h = hi[x + j] > h ? hi[x + j] : h;
            l = lo[x + j] < l ? lo[x + j] : l;
        }
        range[x] = static_cast<BYTE>(h - l);
    }
}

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

// x / d for x < 2^26 and d < 2^12 (the 16-bit form's sums over windows of at most 49
// pixels: spreads below 49 * 49 * 128^2) by one 64-bit multiplication: with m = 2^38 / d + 1
// the error of x m / 2^38 stays below 1 / d, so the integer part is exact, and x m < 2^64.
inline uint64_t divide_magic(uint32_t d) { return (UINT64_C(1) << 38) / d + 1; }
inline uint32_t divide_small(uint32_t x, uint64_t magic) { return static_cast<uint32_t>((x * magic) >> 38); }

// The grid method. Grid rows are computed as the pixel rows reach them and kept three at a
// time (the rows above, at and below the current cell). Acc is the type of the weighted
// sums: 32-bit whenever the window and k keep them in range, 128-bit otherwise; Col holds
// column sums over the window rows.
template <class Acc, class Col, bool NarrowDark = sizeof(Acc) == 2>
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
    // Dark counts and sums of a column over at most 128 window rows (at most 128 * 255) fit
    // in 16 bits: twice the lanes of a vector. NarrowDark holds for such windows only; so do
    // the columns' sums of levels (not of their squares).
    using Dark = typename std::conditional<NarrowDark, int16_t, Col>::type;

public:
    GridMethod(const BYTE* grey, int width, int height, int stride, int a, float k, float g, BinGrey* rows,
               NiblackRowsDone done, void* context)
        : grey_(grey), lazy_(rows), done_(done), context_(context), W_(width), H_(height), stride_(stride), a_(a), f_((a - 1) / 2), k_(k) {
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
        spans_.reset(ocr_mem_malloc(5 * (GW + 1) * sizeof(Span), OCR_MEM_HERE));
        need_.reset(ocr_mem_malloc(GW + 1, OCR_MEM_HERE));
        extremes_.reset(ocr_mem_malloc(4 * W, OCR_MEM_HERE));
        cellFlags_.reset(ocr_mem_malloc(GW + 8, OCR_MEM_HERE));
        bounds_block_.reset(ocr_mem_malloc(4 * GW * sizeof(int32_t), OCR_MEM_HERE));
        if (!cols_.get() || !tcol_.get() || !flags_.get() || !rows_.get() || !lines_.get() || !spans_.get() ||
            !need_.get() || !extremes_.get() || !bounds_block_.get() || !cellFlags_.get())
            return false;
        for (int i = 0; i < 4; ++i) {
            bounds_[i].index = -1;
            bounds_[i].range = bounds_block_.as<int32_t>() + i * GW;
        }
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

    // Rows run band by band over the columns whose pixels can be black: a cell's pixels
    // weigh its four grid points' contrasts by non-negative weights summing to a * a, so a
    // cell whose largest contrast times a * a stays below the minimum is white whatever its
    // thresholds say, and is not evaluated. Rows start white. The rows go in stretches
    // between the rows the consumer asks for: its call, which may touch any memory, stays
    // out of the row loop, whose fields then stay in registers.
    void run(BYTE* bitmap, int pitch) {
        int cellCount = 0;
        int report = done_ ? done_(context_, -1) : H_;
        for (int y = 0; y < H_;) {
            const int last = report < H_ - 1 ? report : H_ - 1;
            // Each stretch starts white just before its pixels are set, while it is in the
            // cache (a whole bitmap cleared first would be fetched again row by row).
            if (pitch > 0)
                memset(bitmap + static_cast<ptrdiff_t>(y) * pitch, 0,
                       static_cast<size_t>(last - y + 1) * static_cast<size_t>(pitch));
            run_rows(bitmap, pitch, y, last, cellCount);
            if (last == report) report = done_(context_, last);
            y = last + 1;
        }
    }

private:
    // Rows first .. last; `spans` carries the count of the cell row's spans from one stretch
    // to the next.
    BINCORE_ROW_CLONES void run_rows(BYTE* bitmap, int pitch, int first, int last, int& spans) {
        const size_t W = static_cast<size_t>(W_);
        BYTE* flags = flags_.as<BYTE>();
        Acc* rt = rows_.template as<Acc>();
        Acc* rd = rt + W;
        Acc* st = rd + W;
        Acc* sd = st + W;
        const Acc a = static_cast<Acc>(a_), a2 = a2_, gmin = gmin_;
        Span* cells = spans_.as<Span>();
        Span* edges = cells + (GW_ + 1);
        Span* both = edges + (GW_ + 1);
        int cellCount = spans;
        for (int y = first; y <= last; ++y) {
            const int64_t q = y / a_;
            const int o = y % a_;
            ready(y);
            const BYTE* g = grey_ + static_cast<ptrdiff_t>(y) * stride_;
            BYTE* bits = bitmap + static_cast<ptrdiff_t>(y) * pitch;
            if (q >= GH_) {
                // The last row lies on the line beyond the last grid row: the last cell's
                // bottom edge, taken with its top grid points.
                const Slot& s = slot(GH_ - 1);
                const int n = live_spans(s, s, edges, false);
                clear_spans(flags, edges, n);
                edge_row(g, s, flags, edges, n);
                pack_spans(flags, bits, edges, n);
            } else if (o == 0) {
                const Slot& top = slot(q);
                const Slot& bottom = slot(q + 1 < GH_ ? q + 1 : GH_ - 1);
                // A row on an interior grid line is also the last row of the cell above: its
                // columns start white where the cells below do not set them.
                const Slot* above = q >= 1 ? &slot(q - 1) : nullptr;
                const int edgeCount = above ? live_spans(*above, *above, edges, false) : 0;
                clear_spans(flags, edges, edgeCount);
                cellCount = live_spans(top, bottom, cells, true);
                for_spans(cells, cellCount, [&](auto N, int x, int count) {
                    grid_first_row_span<decltype(N)::value, Acc>(g + x, top.HT + x, bottom.HT + x, top.HD + x,
                                                                 bottom.HD + x, rt + x, rd + x, st + x, sd + x,
                                                                 flags + x, a, a2, gmin, count);
                });
                start_line_columns(top, bottom, cells, cellCount);
                if (above) {
                    edge_row(g, *above, flags, edges, edgeCount);
                    const int m = merge_spans(cells, cellCount, edges, edgeCount, both);
                    pack_spans(flags, bits, both, m);
                } else {
                    pack_spans(flags, bits, cells, cellCount);
                }
                line_columns<false>(g, bits, cells, cellCount);
            } else {
                for_spans(cells, cellCount, [&](auto N, int x, int count) {
                    grid_next_row_span<decltype(N)::value, Acc>(g + x, rt + x, rd + x, st + x, sd + x, flags + x, a2,
                                                                gmin, count);
                });
                pack_spans(flags, bits, cells, cellCount);
                line_columns<true>(g, bits, cells, cellCount);
            }
        }
        spans = cellCount;
    }

    struct Slot {
        int64_t index = -1;
        BinBlock grid;
        BinBlock sums;
        bool complete = false;  // every point has its statistics (else only the needed ones)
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
    // The object's fields are read into locals first: stores through the work arrays could
    // otherwise alias them and force a reload after every store.
    //
    // Only the points of cells that may be evaluated get their exact statistics (see
    // needed_points); the others keep threshold and delta 0. A 0 delta stands below the
    // exact one, so a cell with such a point still reads as white to run(), as it is.
    BINCORE_ROW_CLONES void compute(int64_t gr, Slot& s) {
        s.index = gr;
        const int width = W_, height = H_, stride = stride_, a = a_, f = f_;
        const int64_t GW = GW_;
        const float k = k_;
        const BYTE* const grey = grey_;
        const size_t W = static_cast<size_t>(width);
        Col* __restrict colQ = cols_.template as<Col>() + W;
        Dark* __restrict colS = reinterpret_cast<Dark*>(cols_.template as<Col>());
        Dark* __restrict colN = reinterpret_cast<Dark*>(colQ + W);
        Dark* __restrict colD = colN + W;
        int16_t* __restrict tcol = tcol_.as<int16_t>();
        int64_t* __restrict T = s.T;
        int32_t* __restrict D = s.D;
        Stat* __restrict pointSum = points_.template as<Stat>();
        Stat* __restrict pointCount = pointSum + GW;
        const BYTE* need = needed_points(gr);
        // Runs of needed points, and the columns their windows cover.
        Span* runs = spans_.as<Span>() + 3 * (GW + 1);
        Span* columns = runs + (GW + 1);
        int runCount = 0;
        s.complete = true;
        if (needAll_) runs[runCount++] = {0, static_cast<int>(GW - 1)};
        // Runs of needed (1) and unneeded (0) points, eight flags at a time where they agree.
        const auto run_end = [&](int64_t gx, BYTE flag) {
            const uint64_t same = flag ? UINT64_C(0x0101010101010101) : 0;
            while (gx + 8 <= GW) {
                uint64_t word;
                memcpy(&word, need + gx, 8);
                if (word != same) break;
                gx += 8;
            }
            while (gx < GW && need[gx] == flag) ++gx;
            return gx;
        };
        if (!needAll_) {
            // Unneeded points keep 0: the whole row first (two calls rather than one a run).
            memset(T, 0, static_cast<size_t>(GW) * sizeof *T);
            memset(D, 0, static_cast<size_t>(GW) * sizeof *D);
        }
        for (int64_t gx = 0; !needAll_ && gx < GW;) {
            const int64_t end = run_end(gx, need[gx]);
            if (need[gx])
                runs[runCount++] = {static_cast<int>(gx), static_cast<int>(end - 1)};
            else
                s.complete = false;
            gx = end;
        }
        for (int i = 0; i < runCount; ++i)
            columns[i] = {static_cast<int>(max64(0, int64_t(runs[i].first) * a - f)),
                          static_cast<int>(min64(width - 1, int64_t(runs[i].last) * a + f))};
        const int64_t cy = gr * a;
        const int ya = static_cast<int>(max64(0, cy - f));
        const int yb = static_cast<int>(min64(height - 1, cy + f));
        const int64_t rows = yb - ya + 1;
        ready(yb);
        // Sums start with the first window row. Columns outside every window (gaps of an even
        // window, the end of the row) are never summed, so their values do not matter.
        for (int y = ya; y <= yb; ++y) {
            const BYTE* g = grey + static_cast<ptrdiff_t>(y) * stride;
            for_spans(columns, runCount, [&](auto N, int x, int count) {
                if (y == ya)
                    set_row_span<decltype(N)::value, Col, Dark>(g + x, colS + x, colQ + x, count);
                else
                    add_next_row_span<decltype(N)::value, Col, Dark>(g + x, colS + x, colQ + x, count);
            });
        }
        // The window of grid point gx: its columns and the sums of two column arrays over them.
        struct window {
            int xa, xb;
            Stat first, second;
        };
        const auto window_sums = [&](int64_t gx, const auto* p, const auto* q) {
            const int64_t cx = gx * a;
            window wnd{static_cast<int>(max64(0, cx - f)), static_cast<int>(min64(width - 1, cx + f)), 0, 0};
            for_count(wnd.xb - wnd.xa + 1, [&](int i) {
                wnd.first += p[wnd.xa + i];
                wnd.second += q[wnd.xa + i];
            });
            return wnd;
        };
        Stat lastCount = -1;
        Stat factor = 0;
        uint64_t countMagic = countMagic_, squareMagic = squareMagic_;
        for (int r = 0; r < runCount; ++r)
            for (int64_t gx = runs[r].first; gx <= runs[r].last; ++gx) {
                const window wnd = window_sums(gx, colS, colQ);
                const int xa = wnd.xa, xb = wnd.xb;
                const Stat S = wnd.first, Q = wnd.second;
                const Stat n = static_cast<Stat>(rows * (xb - xa + 1));
                if (n != lastCount) {  // windows differ only at the borders
                    lastCount = n;
                    factor = static_cast<Stat>(
                        trunc_saturated(static_cast<double>(static_cast<float>(n) * k), kFactorLimit));
                    if (kSmall) {
                        countMagic = divide_magic(static_cast<uint32_t>(n));
                        squareMagic = divide_magic(static_cast<uint32_t>(n * n));
                    }
                }
                const Stat spread = n * Q - S * S;
                const int v = kSmall ? static_cast<int>(divide_small(static_cast<uint32_t>(spread), squareMagic))
                                     : static_cast<int>(spread / (n * n));
                const int sd = niblack_isqrt_inline(v);
                const Stat numerator = S + static_cast<Stat>(sd) * factor;
                Stat t;
                if (kSmall)
                    t = numerator >= 0
                            ? static_cast<Stat>(divide_small(static_cast<uint32_t>(numerator), countMagic))
                            : -static_cast<Stat>(divide_small(static_cast<uint32_t>(-numerator), countMagic));
                else
                    t = numerator / n;
                if (t > kThresholdLimit) t = kThresholdLimit;
                if (t < -kThresholdLimit) t = -kThresholdLimit;
                T[gx] = static_cast<int64_t>(t);
                pointSum[gx] = S;
                pointCount[gx] = n;
                const int16_t split = static_cast<int16_t>(t < 0 ? 0 : t > 256 ? 256 : static_cast<int>(t));
                for_count(xb - xa + 1, [&](int i) { tcol[xa + i] = split; });
            }
        countMagic_ = countMagic;
        squareMagic_ = squareMagic;
        for (int y = ya; y <= yb; ++y) {
            const BYTE* g = grey + static_cast<ptrdiff_t>(y) * stride;
            for_spans(columns, runCount, [&](auto N, int x, int count) {
                if (y == ya)
                    add_dark_span<decltype(N)::value, true, Dark>(g + x, tcol + x, colN + x, colD + x, count);
                else
                    add_dark_span<decltype(N)::value, false, Dark>(g + x, tcol + x, colN + x, colD + x, count);
            });
        }
        const uint64_t* magic = magic_;
        for (int r = 0; r < runCount; ++r)
            for (int64_t gx = runs[r].first; gx <= runs[r].last; ++gx) {
                const window wnd = window_sums(gx, colN, colD);
                const Stat darkCount = wnd.first, darkSum = wnd.second;
                const Stat brightCount = pointCount[gx] - darkCount;
                const Stat brightSum = pointSum[gx] - darkSum;
                int32_t delta = 0;
                if (darkCount && brightCount) {
                    if (kSmall)
                        delta = static_cast<int32_t>(
                            divide_small(static_cast<uint32_t>(brightSum), magic[brightCount]) -
                            divide_small(static_cast<uint32_t>(darkSum), magic[darkCount]));
                    else
                        delta = static_cast<int32_t>(brightSum / brightCount - darkSum / darkCount);
                }
                D[gx] = delta;
            }
        // Interpolation along the row: column x of cell c at offset t = x - c * a weighs the
        // cell's left point by a - t and its right point (the last one at the end) by t. Only
        // cells with a needed point (those before and within each run) can be evaluated.
        Acc* __restrict HT = s.HT;
        Acc* __restrict HD = s.HD;
        const Acc aa = static_cast<Acc>(a);
        for (int r = 0; r < runCount; ++r) {
            for (int64_t c = max64(0, runs[r].first - 1); c <= runs[r].last; ++c) {
                const int64_t next = c + 1 < GW ? c + 1 : GW - 1;
                const Acc tl = static_cast<Acc>(T[c]), tr = static_cast<Acc>(T[next]);
                const Acc dl = static_cast<Acc>(D[c]), dr = static_cast<Acc>(D[next]);
                const int64_t start = c * a;
                const int64_t end = min64(start + a, width);
                Acc* ht = HT + start;
                Acc* hd = HD + start;
                // (a - t) l + t r, stepping by r - l.
                Acc vt = static_cast<Acc>(aa * tl), vd = static_cast<Acc>(aa * dl);
                const Acc stepT = static_cast<Acc>(tr - tl), stepD = static_cast<Acc>(dr - dl);
#if defined(__GNUC__) && !defined(__clang__)  // GCC vector extensions
                if constexpr (kSmall) {
                    // A cell of five columns from one vector of 16-bit lanes each (they wrap as
                    // the sums above do).
                    if (end - start == 5) {
                        typedef uint16_t Steps __attribute__((vector_size(16)));
                        const Steps offset = {0, 1, 2, 3, 4, 5, 6, 7};
                        const Steps ts = static_cast<uint16_t>(vt) + offset * static_cast<uint16_t>(stepT);
                        const Steps ds = static_cast<uint16_t>(vd) + offset * static_cast<uint16_t>(stepD);
                        memcpy(ht, &ts, 5 * sizeof(Acc));
                        memcpy(hd, &ds, 5 * sizeof(Acc));
                        continue;
                    }
                }
#endif
                for_count(end - start, [&](int t) {
                    ht[t] = vt;
                    hd[t] = vd;
                    vt = static_cast<Acc>(vt + stepT);
                    vd = static_cast<Acc>(vd + stepD);
                });
            }
        }
        // A last column on the line beyond the last grid point: offset a, taken as 0.
        if (GW * a < width) {
            HT[GW * a] = static_cast<Acc>(aa * static_cast<Acc>(T[GW - 1]));
            HD[GW * a] = static_cast<Acc>(aa * static_cast<Acc>(D[GW - 1]));
        }
    }

    // The points of grid row gr whose statistics a cell that run() may evaluate reads: the
    // corners of every cell (in the cell rows above and below the grid row) whose contrast
    // bound times a * a reaches the minimum. No delta exceeds its window's range (the bright
    // mean is at most the largest level, the dark one at least the smallest), so every cell
    // outside stays below the minimum and white. With a minimum of 0 or less every cell
    // may be black: every point is needed.
    BINCORE_ROW_CLONES const BYTE* needed_points(int64_t gr) {
        BYTE* need = need_.as<BYTE>();
        const int64_t GW = GW_, GH = GH_;
        const Wide aa = static_cast<Wide>(a_) * a_, minimum = gmin_;
        // A page dense with contrast (a noisy background) needs nearly every point: its bounds
        // are then taken again only every eighth grid row.
        needAll_ = minimum <= 0 || (dense_ && gr % 8 != 0);
        if (needAll_) {
            memset(need, 1, static_cast<size_t>(GW));
            return need;
        }
        memset(need, 0, static_cast<size_t>(GW));
        BYTE* live = cellFlags_.as<BYTE>();
        const int32_t least = static_cast<int32_t>((minimum + aa - 1) / aa);  // aa * range >= minimum
        for (int64_t q = gr - 1; q <= gr; ++q) {
            if (q < 0 || q >= GH) continue;
            const int64_t below = q + 1 < GH ? q + 1 : GH - 1;
            live_cells(bound_row(q), bound_row(below), least, live);
            need[0] |= live[0];
            for (int64_t c = 1; c < GW; ++c) need[c] |= static_cast<BYTE>(live[c] | live[c - 1]);
        }
        int64_t needed = 0;
        for (int64_t gx = 0; gx < GW; ++gx) needed += need[gx];
        dense_ = 4 * needed >= 3 * GW;
        return need;
    }

    // Cells whose largest corner value reaches `least`: live[c] for cell c (corners c and
    // c + 1, the last cell's both c) of the grid rows top and bottom.
    void live_cells(const int32_t* __restrict top, const int32_t* __restrict bottom, int32_t least,
                    BYTE* __restrict live) const {
        const int64_t n = GW_;
        // Each grid column's test first, then each cell's two columns.
        for (int64_t c = 0; c < n; ++c) live[c] = static_cast<BYTE>((top[c] >= least) | (bottom[c] >= least));
        for (int64_t c = 0; c + 1 < n; ++c) live[c] = static_cast<BYTE>(live[c] | live[c + 1]);
    }

    // The range of each grid point's window in grid row r, kept for four grid rows: the
    // columns' extremes over the window rows, then over runs of window-wide columns (doubled
    // until they span the window), read at each interior window's first column.
    BINCORE_ROW_CLONES const int32_t* bound_row(int64_t r) {
        Bounds& b = bounds_[r % 4];
        if (b.index == r) return b.range;
        b.index = r;
        const int width = W_, a = a_, f = f_, stride = stride_;
        const int64_t GW = GW_;
        BYTE* __restrict hi = extremes_.as<BYTE>();
        BYTE* __restrict lo = hi + width;
        BYTE* __restrict hi2 = lo + width;
        BYTE* __restrict lo2 = hi2 + width;
        const int ya = static_cast<int>(max64(0, r * a - f));
        const int yb = static_cast<int>(min64(H_ - 1, r * a + f));
        ready(yb);
        column_extremes(grey_ + static_cast<ptrdiff_t>(ya) * stride, stride, yb - ya + 1, width, hi, lo);
        // Windows clipped by the row's ends from the columns' extremes themselves.
        auto clipped = [&](int64_t gx) {
            const int xa = static_cast<int>(max64(0, gx * a - f));
            const int xb = static_cast<int>(min64(width - 1, gx * a + f));
            BYTE mx = 0, mn = 255;
            for (int x = xa; x <= xb; ++x) {
                mx = hi[x] > mx ? hi[x] : mx;
                mn = lo[x] < mn ? lo[x] : mn;
            }
            b.range[gx] = int32_t(mx) - int32_t(mn);
        };
        const int span = 2 * f + 1;
        // Interior points: gx * a - f >= 0 and gx * a + f <= width - 1.
        const int64_t first = (f + a - 1) / a, last = min64(GW - 1, (width - 1 - f) / a);
        if (span > width || first > last) {
            for (int64_t gx = 0; gx < GW; ++gx) clipped(gx);
            return b.range;
        }
        for (int64_t gx = 0; gx < first; ++gx) clipped(gx);
        for (int64_t gx = last + 1; gx < GW; ++gx) clipped(gx);
        const int64_t x0 = first * a - f, x1 = last * a - f;
        if (span <= kDirectSpan) {
            // Narrow windows: each column's range over its window's columns in one pass.
            window_ranges(hi, lo, static_cast<int>(x0), static_cast<int>(x1), span, hi2);
            for (int64_t gx = first; gx <= last; ++gx) b.range[gx] = hi2[gx * a - f];
            return b.range;
        }
        // hi[x], lo[x] over columns x .. x + k - 1, for x + k <= width (the passes reuse the
        // columns' own extremes).
        int k = 1;
        BYTE *h = hi, *l = lo, *h2 = hi2, *l2 = lo2;
        while (2 * k <= span) {
            const int n = width - 2 * k + 1;
            for (int x = 0; x < n; ++x) {
                h2[x] = h[x] > h[x + k] ? h[x] : h[x + k];
                l2[x] = l[x] < l[x + k] ? l[x] : l[x + k];
            }
            std::swap(h, h2);
            std::swap(l, l2);
            k *= 2;
        }
        if (k < span) {
            const int shift = span - k, n = width - span + 1;
            for (int x = 0; x < n; ++x) {
                h2[x] = h[x] > h[x + shift] ? h[x] : h[x + shift];
                l2[x] = l[x] < l[x + shift] ? l[x] : l[x + shift];
            }
            std::swap(h, h2);
            std::swap(l, l2);
        }
        // The ranges of every column run first (whole vectors), then read at the windows.
        for (int64_t x = x0; x <= x1; ++x) h2[x] = static_cast<BYTE>(h[x] - l[x]);
        for (int64_t gx = first; gx <= last; ++gx) b.range[gx] = h2[gx * a - f];
        return b.range;
    }

    // Inclusive column spans, in order, with their grid-line columns m * a (0 < m < GW):
    // lines first .. last.
    struct Span {
        int first, last;
        int lineFirst = 0, lineLast = -1;
    };

    // The columns of every cell between the grid rows whose contrasts can reach the minimum,
    // each with the next cell's first column (a grid-line column also takes this cell's
    // points), merged where they touch.
    BINCORE_ROW_CLONES int live_spans(const Slot& top, const Slot& bottom, Span* spans, bool cellRow) {
        const Wide aa = static_cast<Wide>(a_) * a_, minimum = gmin_;
        const int64_t n = GW_;
        const int step = a_, last = W_ - 1;
        const bool complete = top.complete && bottom.complete;
        // After a cell row taken whole, so is the next and its edge row (every eighth is
        // looked at again).
        if (complete && full_ && (!cellRow || top.index % 8 != 0)) {
            spans[0] = {0, last};
            set_lines(spans, 1);
            return 1;
        }
        int count = 0, live = 0;
        BYTE* cellLive = cellFlags_.as<BYTE>();
        if (minimum <= 0) {
            memset(cellLive, 1, static_cast<size_t>(n));
        } else {
            live_cells(top.D, bottom.D, static_cast<int32_t>((minimum + aa - 1) / aa), cellLive);
        }
        for (int64_t c = 0; c < n; ++c) {
            // Eight dead cells at a time.
            if (c + 8 <= n) {
                uint64_t word;
                memcpy(&word, cellLive + c, 8);
                if (!word) {
                    c += 7;
                    continue;
                }
            }
            if (!cellLive[c]) continue;
            const int x0 = static_cast<int>(c) * step;
            const int x1 = x0 + step < last ? x0 + step : last;
            if (count && spans[count - 1].last >= x0 - 1)
                spans[count - 1].last = x1;
            else
                spans[count++] = {x0, x1};
            live += x1 - x0 + 1;
        }
        // Many short spans cost more than the whole row (a noisy background): the row, then,
        // when every point of both grid rows has its statistics.
        const bool whole = count > 1 && complete && (live > last / 2 || count > last / 64);
        if (cellRow) full_ = whole;
        if (whole) {
            spans[0] = {0, last};
            count = 1;
        }
        set_lines(spans, count);
        return count;
    }

    // fn(count constant, start, count) over the spans in blocks, as bincore_for_blocks.
    template <class Fn>
    static void for_spans(const Span* spans, int count, Fn fn) {
        for (int i = 0; i < count; ++i) {
            const int x0 = spans[i].first;
            bincore_for_blocks(spans[i].last - x0 + 1, [&](auto N, int x, int n) { fn(N, x0 + x, n); });
        }
    }

    // The union of two span lists, in order.
    static int merge_spans(const Span* a, int na, const Span* b, int nb, Span* out) {
        int i = 0, j = 0, count = 0;
        while (i < na || j < nb) {
            const Span next = j >= nb || (i < na && a[i].first <= b[j].first) ? a[i++] : b[j++];
            if (count && out[count - 1].last >= next.first - 1)
                out[count - 1].last = std::max(out[count - 1].last, next.last);
            else
                out[count++] = next;
        }
        return count;
    }

    // Packs the spans' flags into the row's bits.
    static void pack_spans(const BYTE* flags, BYTE* bits, const Span* spans, int count) {
        for (int i = 0; i < count; ++i) {
            const int x0 = spans[i].first;
            bincore_pack_flags(flags + x0, spans[i].last - x0 + 1, bits, x0);
        }
    }
    static void clear_spans(BYTE* flags, const Span* spans, int count) {
        for (int i = 0; i < count; ++i)
            memset(flags + spans[i].first, 0, static_cast<size_t>(spans[i].last - spans[i].first + 1));
    }
    // The grid-line columns of the spans, once per span (the divisions are not repeated for
    // every row of a cell row).
    void set_lines(Span* spans, int count) const {
        const int step = a_, n = static_cast<int>(GW_);
        for (int i = 0; i < count; ++i) {
            spans[i].lineFirst = std::max(1, (spans[i].first + step - 1) / step);
            spans[i].lineLast = std::min(n - 1, spans[i].last / step);
        }
    }
    static void line_range(const Span& span, int64_t, int64_t, int64_t* first, int64_t* last) {
        *first = span.lineFirst;
        *last = span.lineLast;
    }

    // Adds the test of a row with one grid row alone (weights of offset 0) over the spans.
    void edge_row(const BYTE* g, const Slot& s, BYTE* flags, const Span* spans, int count) const {
        const Acc a = static_cast<Acc>(a_), a2 = a2_, gmin = gmin_;
        const Wide aa = static_cast<Wide>(a_) * a_, scale = a2_, minimum = gmin_;
        const int step = a_;
        const int64_t n = GW_;
        for_spans(spans, count, [&](auto N, int x, int n) {
            grid_edge_row_span<decltype(N)::value, Acc>(g + x, s.HT + x, s.HD + x, flags + x, a, a2, gmin, n);
        });
        for (int i = 0; i < count; ++i) {
            int64_t m0, m1;
            line_range(spans[i], step, n, &m0, &m1);
            for (int64_t m = m0; m <= m1; ++m) {
                const int64_t x = m * step;
                if (!flags[x] && scale * g[x] < aa * static_cast<Wide>(s.T[m - 1]) &&
                    aa * static_cast<Wide>(s.D[m - 1]) >= minimum)
                    flags[x] = 1;
            }
        }
    }

    // A column on an interior grid line is also the last column of the cell to its left,
    // where it takes that cell's left grid points. Its sums, like the row's, start at a cell's
    // first row and step down it: for grid column m - 1, threshold a (a - o) T0 + a o T1.
    // Only the grid-line columns of the evaluated spans are kept.
    void start_line_columns(const Slot& top, const Slot& bottom, const Span* spans, int count) {
        Wide* __restrict lt = lines_.template as<Wide>();
        Wide* __restrict ld = lt + GW_;
        Wide* __restrict lst = ld + GW_;
        Wide* __restrict lsd = lst + GW_;
        const int64_t* __restrict t0 = top.T;
        const int64_t* __restrict t1 = bottom.T;
        const int32_t* __restrict d0 = top.D;
        const int32_t* __restrict d1 = bottom.D;
        const Wide a = a_;
        for (int i = 0; i < count; ++i) {
            int64_t m0, m1;
            line_range(spans[i], a_, GW_, &m0, &m1);
            for (int64_t m = m0; m <= m1; ++m) {
                lt[m] = a * a * static_cast<Wide>(t0[m - 1]);
                ld[m] = a * a * static_cast<Wide>(d0[m - 1]);
                lst[m] = a * (static_cast<Wide>(t1[m - 1]) - static_cast<Wide>(t0[m - 1]));
                lsd[m] = a * (static_cast<Wide>(d1[m - 1]) - static_cast<Wide>(d0[m - 1]));
            }
        }
    }
    // The grid-line columns' second test on a row, added to their bits in the packed row
    // (their flags, just written by whole vectors, would be read back one byte at a time);
    // with Step, after their sums move down a row (one pass for both).
    template <bool Step>
    void line_columns(const BYTE* __restrict g, BYTE* __restrict bits, const Span* spans, int count) {
        Wide* __restrict lt = lines_.template as<Wide>();
        Wide* __restrict ld = lt + GW_;
        const Wide* __restrict lst = ld + GW_;
        const Wide* __restrict lsd = lst + GW_;
        const Wide scale = a2_, minimum = gmin_;
        const int64_t step = a_, n = GW_;
        for (int i = 0; i < count; ++i) {
            int64_t m0, m1;
            line_range(spans[i], step, n, &m0, &m1);
            for (int64_t m = m0; m <= m1; ++m) {
                if (Step) {
                    lt[m] += lst[m];
                    ld[m] += lsd[m];
                }
                const int64_t x = m * step;
                const unsigned black = (scale * g[x] < lt[m]) & (ld[m] >= minimum);
                bits[x >> 3] = static_cast<BYTE>(bits[x >> 3] | (black << (7 - (x & 7))));
            }
        }
    }

    // Rows 0 .. y of the grey image made (when they are made on demand).
    void ready(int64_t y) {
        if (lazy_ && y >= lazy_->ready) bincore_grey_ready(lazy_, static_cast<int>(y));
    }

    const BYTE* grey_;
    BinGrey* lazy_;  // the grey image when its rows are made on demand, else null
    NiblackRowsDone done_;  // told of the finished rows, when given
    void* context_;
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
    BinBlock spans_;   // the evaluated columns of the current cell row, of the edge row and both; the
                       // needed points' runs and their windows' columns
    BinBlock need_;    // the needed points of the grid row being computed
    BinBlock extremes_;  // largest and smallest level of each column over a grid row's window rows
    BinBlock cellFlags_;  // the cells of a cell row that may reach the minimum
    BinBlock bounds_block_;
    struct Bounds {
        int64_t index;
        int32_t* range;
    } bounds_[4];
    bool dense_ = false;  // the last grid row whose bounds were taken needed most of its points
    bool needAll_ = false;  // every point of the grid row being computed is needed
    bool full_ = false;   // the last cell row was evaluated whole
    uint64_t magic_[kSmallCount + 1] = {};
    uint64_t countMagic_ = 0, squareMagic_ = 0;
    Slot slots_[3];
};

// The bitmap white, when the method does not run.
void clear_bitmap(BYTE* bitmap, int height, int pitch) {
    if (height > 0 && pitch > 0) memset(bitmap, 0, static_cast<size_t>(height) * static_cast<size_t>(pitch));
}

template <class Acc, class Col, bool NarrowDark = sizeof(Acc) == 2>
int run_grid(const BYTE* grey, int width, int height, int stride, int a, float k, float g, BYTE* bitmap, int pitch,
             BinGrey* rows, NiblackRowsDone done, void* context) {
    GridMethod<Acc, Col, NarrowDark> method(grey, width, height, stride, a, k, g, rows, done, context);
    if (!method.allocate()) {
        clear_bitmap(bitmap, height, pitch);
        return NIBLACK_GRID_NO_MEMORY;
    }
    method.run(bitmap, pitch);
    return 0;
}

// The method over a grey image, its rows made on demand when `rows` is given.
int grid(const BYTE* grey, int width, int height, int stride, int window, float k, float deltaMin, BYTE* bitmap,
         int pitch, BinGrey* rows, NiblackRowsDone done = nullptr, void* context = nullptr) {
    // No grid for a window below 1 (it is the grid spacing), no cell in a one-pixel-wide or
    // -high image, and no comparison holds with a NaN factor or minimum. Otherwise the method
    // clears each row as it comes to it.
    if (window < 1 || width < 2 || height < 2 || k != k || deltaMin != deltaMin) {
        clear_bitmap(bitmap, height, pitch);
        return 0;
    }
    // Thresholds stay within 256 + 256 |k| (the deviation is at most 255): a * a times that
    // bound decides how wide the weighted sums must be. The windows callers pass with their
    // factors fit in 16 bits up to 11, in 32 bits far beyond.
    const double bound = static_cast<double>(window) * window * (256.0 + 256.0 * fabs(static_cast<double>(k)));
    if (window <= 7 && 2.0 * bound < 32767.0)
        return run_grid<int16_t, int32_t>(grey, width, height, stride, window, k, deltaMin, bitmap, pitch, rows, done,
                                          context);
    if (window <= 128 && bound < 1073741824.0)
        return run_grid<int32_t, int32_t, true>(grey, width, height, stride, window, k, deltaMin, bitmap, pitch, rows,
                                                done, context);
    if (window <= 2048 && bound < 1073741824.0)
        return run_grid<int32_t, int32_t>(grey, width, height, stride, window, k, deltaMin, bitmap, pitch, rows, done,
                                          context);
    return run_grid<__int128, int64_t>(grey, width, height, stride, window, k, deltaMin, bitmap, pitch, rows, done,
                                       context);
}

}  // namespace

int niblack_deltag_grid(const BYTE* grey, int width, int height, int stride, int window, float k, int reserved,
                        float deltaMin, BYTE* bitmap, int pitch) {
    (void)reserved;
    return grid(grey, width, height, stride, window, k, deltaMin, bitmap, pitch, nullptr);
}

int niblack_deltag_grid(BinGrey* grey, int window, float k, int reserved, float deltaMin, BYTE* bitmap, int pitch) {
    (void)reserved;
    return grid(grey->pixels, grey->width, grey->height, grey->stride, window, k, deltaMin, bitmap, pitch, grey);
}

int niblack_deltag_grid(BinGrey* grey, int window, float k, int reserved, float deltaMin, BYTE* bitmap, int pitch,
                        NiblackRowsDone done, void* context) {
    (void)reserved;
    return grid(grey->pixels, grey->width, grey->height, grey->stride, window, k, deltaMin, bitmap, pitch, grey, done,
                context);
}
