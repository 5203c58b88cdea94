// The TSub stage. The statistic at a corner is taken over samples of the bilinearly
// up-sampled image, but every sample is a weighted sum of at most four input pixels, so the
// window's sum and sum of squares are weighted sums of input pixels and of products of
// neighbouring input pixels. Along one axis a sample's weight for input line p is the hat
// function s - |X - s p| (times 1 / s); the weights the window gives each line, their squares
// and the products of adjacent lines' weights are sums of arithmetic series, computed in
// closed form. All sums are exact integers.
//
// The stage itself works corner row by corner row: the vertical half of the sums is formed
// once per row for a stretch of columns (plain row loops), then each needed corner adds up
// its few columns.
#include <math.h>
#include <string.h>

#include "bincore.h"
#include "memcorewrapper.h"
#include "subpixel.h"

namespace {

inline int64_t max64(int64_t a, int64_t b) { return a > b ? a : b; }
inline int64_t min64(int64_t a, int64_t b) { return a < b ? a : b; }

// Sums of t and t^2 for t = lo .. hi (lo >= -1).
inline int64_t series1(int64_t lo, int64_t hi) { return lo > hi ? 0 : (lo + hi) * (hi - lo + 1) / 2; }
inline int64_t squares_to(int64_t m) { return m * (m + 1) * (2 * m + 1) / 6; }
inline int64_t series2(int64_t lo, int64_t hi) { return lo > hi ? 0 : squares_to(hi) - squares_to(lo - 1); }

constexpr int64_t kMaxScaledWindow = INT64_C(1) << 18;

}  // namespace

bool subpixel_size(int w, int h, int s, int64_t* W, int64_t* H) {
    if (s < 1 || w < 1 || h < 1) return false;
    *W = static_cast<int64_t>(s) * (w - 1) + 1;
    *H = static_cast<int64_t>(s) * (h - 1) + 1;
    return *W <= INT32_MAX && *H <= INT32_MAX;
}

int tsub_coefficients(int s, int window, double k, TSUBCOEFFS* coeffs) {
    if (s < 1 || window % 2 == 0 || window < 2 * static_cast<int64_t>(s) || k != k) return SUBPIXEL_RANGE;
    const int64_t s2 = static_cast<int64_t>(s) * s;
    if (s2 > kMaxScaledWindow / window) return SUBPIXEL_RANGE;
    coeffs->s = s;
    coeffs->window = window;
    coeffs->half = (window - 1) / 2;
    coeffs->k = k;
    const double n = static_cast<double>(window) * static_cast<double>(window);
    coeffs->sampleScale = static_cast<double>(s2) * n;
    coeffs->squareScale = static_cast<double>(s2) * static_cast<double>(s2) * n;
    return SUBPIXEL_OK;
}

TsubAxisWeights tsub_axis_weights(int s, int half, int64_t centre, int n, int64_t p) {
    const int64_t last = static_cast<int64_t>(s) * (n - 1);
    const int64_t xa = max64(0, centre - half), xb = min64(last, centre + half);
    const int64_t sp = static_cast<int64_t>(s) * p;
    TsubAxisWeights r{0, 0, 0};
    // Samples left of the line (and on it): weight t = X - (s p - s), 1 .. s.
    int64_t lo = max64(xa, sp - s + 1), hi = min64(xb, sp);
    if (lo <= hi) {
        r.a += series1(lo - sp + s, hi - sp + s);
        r.aa += series2(lo - sp + s, hi - sp + s);
    }
    // Samples right of it: weight t = s p + s - X, 1 .. s - 1.
    lo = max64(xa, sp + 1);
    hi = min64(xb, sp + s - 1);
    if (lo <= hi) {
        r.a += series1(sp + s - hi, sp + s - lo);
        r.aa += series2(sp + s - hi, sp + s - lo);
    }
    // Samples beyond the edges stand on the edge line with the full weight s.
    const int64_t s64 = s;
    if (p == 0) {
        const int64_t outside = max64(0, half - centre);
        r.a += outside * s64;
        r.aa += outside * s64 * s64;
    }
    if (p == n - 1) {
        const int64_t outside = max64(0, centre + half - last);
        r.a += outside * s64;
        r.aa += outside * s64 * s64;
    }
    // Samples between lines p and p + 1 at d = X - s p weigh them s - d and d.
    if (p < n - 1) {
        lo = max64(xa, sp);
        hi = min64(xb, sp + s);
        if (lo <= hi) r.pair = s64 * series1(lo - sp, hi - sp) - series2(lo - sp, hi - sp);
    }
    return r;
}

void tsub_axis_lines(int s, int half, int64_t centre, int n, int* first, int* last) {
    const int64_t end = static_cast<int64_t>(s) * (n - 1);
    const int64_t xa = max64(0, centre - half), xb = min64(end, centre + half);
    *first = static_cast<int>(xa / s);
    *last = static_cast<int>((xb + s - 1) / s);
}

int tsub_threshold_of(int64_t sum, int64_t squares, const TSUBCOEFFS& coeffs) {
    const double mu = static_cast<double>(sum) / coeffs.sampleScale;
    double v = static_cast<double>(squares) / coeffs.squareScale - mu * mu;
    // With no spread the deviation term is 0 whatever k is (also an infinite one).
    const double t = v > 0.0 ? sqrt(v) * coeffs.k + mu : mu;
    if (t >= 2147483647.0) return INT32_MAX;
    if (t <= -2147483648.0) return INT32_MIN;
    return static_cast<int>(t);
}

int tsub_threshold(const BYTE* grey, int w, int h, int stride, int s, int window, double k, const TSUBCOEFFS& coeffs,
                   int x, int y, int* T) {
    (void)window;
    (void)k;
    const int half = coeffs.half;
    const int64_t cx = static_cast<int64_t>(s) * x, cy = static_cast<int64_t>(s) * y;
    int p0, p1, q0, q1;
    tsub_axis_lines(s, half, cx, w, &p0, &p1);
    tsub_axis_lines(s, half, cy, h, &q0, &q1);
    int64_t sum = 0, squares = 0;
    for (int q = q0; q <= q1; ++q) {
        const TsubAxisWeights wy = tsub_axis_weights(s, half, cy, h, q);
        const BYTE* g = grey + static_cast<ptrdiff_t>(q) * stride;
        const BYTE* gd = q < q1 ? g + stride : nullptr;
        for (int p = p0; p <= p1; ++p) {
            const TsubAxisWeights wx = tsub_axis_weights(s, half, cx, w, p);
            const int64_t P = g[p];
            sum += wx.a * wy.a * P;
            squares += wx.aa * wy.aa * P * P;
            if (p < p1) squares += 2 * wx.pair * wy.aa * P * g[p + 1];
            if (gd) squares += 2 * wx.aa * wy.pair * P * gd[p];
            if (gd && p < p1) squares += 2 * wx.pair * wy.pair * (P * gd[p + 1] + static_cast<int64_t>(g[p + 1]) * gd[p]);
        }
    }
    *T = tsub_threshold_of(sum, squares, coeffs);
    return 0;
}

namespace {

// Packed touch bits of cell row y: cell x touches black when any of the coarse pixels
// (x .. x + 1, y .. y + 1) is black. Bits from w - 1 on are clear.
void touch_row(const BYTE* coarse, int coarsePitch, int w, int y, BYTE* touch) {
    const int bytes = (w + 7) / 8;
    const BYTE* a = coarse + static_cast<ptrdiff_t>(y) * coarsePitch;
    const BYTE* b = a + coarsePitch;
    for (int i = 0; i < bytes; ++i) touch[i] = a[i] | b[i];
    // Bit x also takes bit x + 1 (the next lower bit, or the first of the next byte).
    for (int i = 0; i < bytes; ++i) {
        const BYTE next = i + 1 < bytes ? touch[i + 1] : 0;
        touch[i] = static_cast<BYTE>(touch[i] | (touch[i] << 1) | (next >> 7));
    }
    // Cells end at w - 2.
    const int cells = w - 1;
    if (cells % 8) touch[cells / 8] &= static_cast<BYTE>(0xFF << (8 - cells % 8));
    for (int i = (cells + 7) / 8; i < bytes; ++i) touch[i] = 0;
}

// Calls fn(x) for every set bit, left to right.
template <class Fn>
inline void for_set_bits(const BYTE* bits, int bytes, Fn fn) {
    for (int i = 0; i < bytes; ++i) {
        unsigned b = bits[i];
        while (b) {
            const int bit = __builtin_clz(b) - 24;
            fn(8 * i + bit);
            b &= ~(0x80u >> bit);
        }
    }
}

// The stage's state: the closed form's row sums for one corner row at a time.
class TsubStage {
public:
    TsubStage(const BYTE* grey, int stride, const BYTE* coarse, int w, int h, int coarsePitch, const TSUBCOEFFS& c,
              BYTE* out, int pitch)
        : grey_(grey), stride_(stride), coarse_(coarse), w_(w), h_(h), coarsePitch_(coarsePitch), c_(c), s_(c.s),
          out_(out), pitch_(pitch) {}

    bool allocate() {
        bytes_ = (w_ + 7) / 8;
        const size_t w = static_cast<size_t>(w_);
        // Interior pattern: lines x - m .. x + m.
        m_ = (c_.half + s_ - 1) / s_;
        const size_t K = 2 * static_cast<size_t>(m_) + 1;
        const size_t rows = K + 2;
        sums_.reset(ocr_mem_calloc(3 * w + 3 * K + 3 * rows, sizeof(int64_t), OCR_MEM_HERE));
        thresholds_.reset(ocr_mem_calloc(2 * w, sizeof(int32_t), OCR_MEM_HERE));
        bits_.reset(ocr_mem_calloc(4 * static_cast<size_t>(bytes_), 1, OCR_MEM_HERE));
        if (!sums_.get() || !thresholds_.get() || !bits_.get()) return false;
        v1_ = sums_.as<int64_t>();
        vpp_ = v1_ + w;
        vpair_ = vpp_ + w;
        ia_ = vpair_ + w;
        iaa_ = ia_ + K;
        ipair_ = iaa_ + K;
        ba_ = ipair_ + K;
        baa_ = ba_ + rows;
        bpair_ = baa_ + rows;
        tUpper_ = thresholds_.as<int32_t>();
        tLower_ = tUpper_ + w;
        touchUpper_ = bits_.as<BYTE>();
        touchLower_ = touchUpper_ + bytes_;
        needed_ = touchLower_ + bytes_;
        for (size_t j = 0; j < K; ++j) {
            const TsubAxisWeights wt =
                tsub_axis_weights(s_, c_.half, static_cast<int64_t>(s_) * m_, 2 * m_ + 2, static_cast<int64_t>(j));
            ia_[j] = wt.a;
            iaa_[j] = wt.aa;
            ipair_[j] = wt.pair;
        }
        return true;
    }

    void run() {
        if (s_ == 1) {
            // One sample per cell: only the upper-left corner's threshold decides, and the
            // window is plain input pixels.
            if (static_cast<int64_t>(c_.window) * 65025 <= INT32_MAX)
                run_single<int32_t>();
            else
                run_single<int64_t>();
            return;
        }
        memset(touchUpper_, 0, static_cast<size_t>(bytes_));
        for (int r = 0; r < h_; ++r) {
            // Corner row r serves cell rows r - 1 and r: corner x is needed by cells x - 1 and x.
            if (r + 1 < h_)
                touch_row(coarse_, coarsePitch_, w_, r, touchLower_);
            else
                memset(touchLower_, 0, static_cast<size_t>(bytes_));
            for (int i = 0; i < bytes_; ++i) {
                const BYTE n = touchUpper_[i] | touchLower_[i];
                const BYTE before = i > 0 ? static_cast<BYTE>(touchUpper_[i - 1] | touchLower_[i - 1]) : 0;
                needed_[i] = static_cast<BYTE>(n | (n >> 1) | (before << 7));
            }
            const bool any = thresholds_for(r, needed_, tLower_);
            if (any && r > 0) decide(r - 1);
            int32_t* t = tUpper_;
            tUpper_ = tLower_;
            tLower_ = t;
            BYTE* b = touchUpper_;
            touchUpper_ = touchLower_;
            touchLower_ = b;
        }
    }

private:
    // s = 1: the window's samples are the pixels of rows and columns r - half .. r + half,
    // each clamped to the image. Column sums of values and squares slide down the image a
    // row at a time; a threshold adds up its window's columns.
    template <class Sum>
    void run_single() {
        const int half = c_.half;
        Sum* col = reinterpret_cast<Sum*>(v1_);
        Sum* colSq = reinterpret_cast<Sum*>(vpp_);
        const auto row_of = [&](int64_t q) {
            const int64_t r = q < 0 ? 0 : q > h_ - 1 ? h_ - 1 : q;
            return grey_ + static_cast<ptrdiff_t>(r) * stride_;
        };
        const int w = w_;
        memset(col, 0, static_cast<size_t>(w) * sizeof(Sum));
        memset(colSq, 0, static_cast<size_t>(w) * sizeof(Sum));
        for (int64_t j = -half; j <= half; ++j) add_row<Sum, 1>(row_of(j), col, colSq, w);
        const int64_t lastColumn = w_ - 1;
        for (int y = 0; y + 1 < h_; ++y) {
            if (y > 0) {
                add_row<Sum, -1>(row_of(static_cast<int64_t>(y) - 1 - half), col, colSq, w);
                add_row<Sum, 1>(row_of(static_cast<int64_t>(y) + half), col, colSq, w);
            }
            touch_row(coarse_, coarsePitch_, w_, y, touchUpper_);
            bool any = false;
            for (int i = 0; i < bytes_ && !any; ++i) any = touchUpper_[i] != 0;
            if (!any) continue;
            for_set_bits(touchUpper_, bytes_, [&](int x) {
                int64_t sum = 0, squares = 0;
                if (x - half >= 0 && x + static_cast<int64_t>(half) <= lastColumn) {
                    for (int p = x - half; p <= x + half; ++p) {
                        sum += col[p];
                        squares += colSq[p];
                    }
                } else {
                    for (int64_t i = -half; i <= half; ++i) {
                        const int64_t p = x + i < 0 ? 0 : x + i > lastColumn ? lastColumn : x + i;
                        sum += col[p];
                        squares += colSq[p];
                    }
                }
                tUpper_[x] = tsub_threshold_of(sum, squares, c_);
            });
            decide_single(y);
        }
    }
    template <class Sum, int Sign>
    static void add_row(const BYTE* g, Sum* col, Sum* colSq, int w) {
        bincore_for_blocks(w, [&](auto N, int x0, int count) {
            constexpr int kN = decltype(N)::value;
            const int n = kN > 0 ? kN : count;
            const BYTE* __restrict gg = g + x0;
            Sum* __restrict c = col + x0;
            Sum* __restrict q = colSq + x0;
            for (int i = 0; i < n; ++i) {
                const Sum v = gg[i];
                c[i] += Sign * v;
                q[i] += Sign * v * v;
            }
        });
    }

    // Thresholds of corner row r at the needed columns into t; false when none is needed.
    bool thresholds_for(int r, const BYTE* needed, int32_t* t) {
        int first = -1, last = -1;
        for (int i = 0; i < bytes_; ++i)
            if (needed[i]) {
                if (first < 0) first = 8 * i + __builtin_clz(static_cast<unsigned>(needed[i])) - 24;
                last = 8 * i + 7 - __builtin_ctz(static_cast<unsigned>(needed[i]));
            }
        if (first < 0) return false;
        if (last > w_ - 1) last = w_ - 1;
        const int half = c_.half;
        const int64_t cy = static_cast<int64_t>(s_) * r;
        int q0, q1, pa, pb, unused;
        tsub_axis_lines(s_, half, cy, h_, &q0, &q1);
        for (int q = q0; q <= q1; ++q) {
            const TsubAxisWeights wy = tsub_axis_weights(s_, half, cy, h_, q);
            ba_[q - q0] = wy.a;
            baa_[q - q0] = wy.aa;
            bpair_[q - q0] = wy.pair;
        }
        tsub_axis_lines(s_, half, static_cast<int64_t>(s_) * first, w_, &pa, &unused);
        tsub_axis_lines(s_, half, static_cast<int64_t>(s_) * last, w_, &unused, &pb);
        column_sums(q0, q1, pa, pb);
        const int64_t lastSample = static_cast<int64_t>(s_) * (w_ - 1);
        for_set_bits(needed, bytes_, [&](int x) {
            if (x >= w_) return;
            const int64_t cx = static_cast<int64_t>(s_) * x;
            int64_t sum = 0, squares = 0;
            if (cx - half >= 0 && cx + half <= lastSample) {
                const int base = x - m_;
                const int K = 2 * m_ + 1;
                for (int j = 0; j < K; ++j) {
                    sum += ia_[j] * v1_[base + j];
                    squares += iaa_[j] * vpp_[base + j] + 2 * ipair_[j] * vpair_[base + j];
                }
            } else {
                int p0, p1;
                tsub_axis_lines(s_, half, cx, w_, &p0, &p1);
                for (int p = p0; p <= p1; ++p) {
                    const TsubAxisWeights wx = tsub_axis_weights(s_, half, cx, w_, p);
                    sum += wx.a * v1_[p];
                    squares += wx.aa * vpp_[p] + 2 * wx.pair * vpair_[p];
                }
            }
            t[x] = tsub_threshold_of(sum, squares, c_);
        });
        return true;
    }

    // The vertical half of the sums for columns pa .. pb of the current corner row:
    // v1 = sum of b * P, vpp = the squares' part of one column, vpair = the part shared by
    // columns p and p + 1.
    void column_sums(int q0, int q1, int pa, int pb) {
        const int n = pb - pa + 1;
        int64_t* __restrict v1 = v1_ + pa;
        int64_t* __restrict vpp = vpp_ + pa;
        int64_t* __restrict vpair = vpair_ + pa;
        memset(v1, 0, static_cast<size_t>(n) * sizeof(int64_t));
        memset(vpp, 0, static_cast<size_t>(n) * sizeof(int64_t));
        memset(vpair, 0, static_cast<size_t>(n) * sizeof(int64_t));
        // Pairs reach column p + 1, which exists up to w - 2.
        const int np = pb < w_ - 1 ? n : n - 1;
        for (int q = q0; q <= q1; ++q) {
            const BYTE* __restrict g = grey_ + static_cast<ptrdiff_t>(q) * stride_ + pa;
            const int64_t a = ba_[q - q0], aa = baa_[q - q0];
            for (int i = 0; i < n; ++i) {
                const int64_t P = g[i];
                v1[i] += a * P;
                vpp[i] += aa * P * P;
            }
            if (s_ > 1) {
                for (int i = 0; i < np; ++i) vpair[i] += aa * static_cast<int64_t>(g[i]) * g[i + 1];
                if (q < q1) {
                    const BYTE* __restrict gd = g + stride_;
                    const int64_t pr = bpair_[q - q0];
                    for (int i = 0; i < n; ++i) vpp[i] += 2 * pr * static_cast<int64_t>(g[i]) * gd[i];
                    for (int i = 0; i < np; ++i)
                        vpair[i] += pr * (static_cast<int64_t>(g[i]) * gd[i + 1] + static_cast<int64_t>(g[i + 1]) * gd[i]);
                }
            }
        }
    }

    // s = 1: cell (x, y) is black at (x + 1, y + 1) when P(x, y) < T(x, y).
    void decide_single(int y) {
        const BYTE* g = grey_ + static_cast<ptrdiff_t>(y) * stride_;
        BYTE* row = out_ + static_cast<ptrdiff_t>(y + 1) * pitch_;
        for_set_bits(touchUpper_, bytes_, [&](int x) {
            if (g[x] < tUpper_[x]) bincore_set_bit(row, x + 1);
        });
    }

    // Cell row y with its corner thresholds in tUpper_ (row y) and tLower_ (row y + 1).
    void decide(int y) {
        const int64_t s = s_, s2 = s * s;
        const BYTE* g0 = grey_ + static_cast<ptrdiff_t>(y) * stride_;
        const BYTE* g1 = g0 + stride_;
        for_set_bits(touchUpper_, bytes_, [&](int x) {
            const int64_t e00 = g0[x] - static_cast<int64_t>(tUpper_[x]);
            const int64_t e01 = g0[x + 1] - static_cast<int64_t>(tUpper_[x + 1]);
            const int64_t e10 = g1[x] - static_cast<int64_t>(tLower_[x]);
            const int64_t e11 = g1[x + 1] - static_cast<int64_t>(tLower_[x + 1]);
            for (int64_t v = 0; v < s; ++v) {
                BYTE* row = out_ + static_cast<ptrdiff_t>(y * s + v + 1) * pitch_;
                const int64_t left = (s - v) * e00 + v * e10;
                const int64_t right = (s - v) * e01 + v * e11;
                for (int64_t u = 0; u < s; ++u) {
                    // The interpolated difference truncated toward zero is negative.
                    if ((s - u) * left + u * right <= -s2) bincore_set_bit(row, static_cast<int>(x * s + u + 1));
                }
            }
        });
    }

    const BYTE* grey_;
    int stride_;
    const BYTE* coarse_;
    int w_, h_, coarsePitch_;
    const TSUBCOEFFS& c_;
    int s_;
    BYTE* out_;
    int pitch_;
    int bytes_ = 0;
    int m_ = 0;
    BinBlock sums_, thresholds_, bits_;
    int64_t *v1_ = nullptr, *vpp_ = nullptr, *vpair_ = nullptr;
    int64_t *ia_ = nullptr, *iaa_ = nullptr, *ipair_ = nullptr;
    int64_t *ba_ = nullptr, *baa_ = nullptr, *bpair_ = nullptr;
    int32_t *tUpper_ = nullptr, *tLower_ = nullptr;
    BYTE *touchUpper_ = nullptr, *touchLower_ = nullptr, *needed_ = nullptr;
};

}  // namespace

int subpixel_tsub_niblack(const BYTE* grey, int stride, const BYTE* coarse, int w, int h, int coarsePitch,
                          int window, double k, int s, BYTE* out, int* W, int* H, int* pitch) {
    if (window <= 1) return SUBPIXEL_RANGE;
    int64_t W64, H64;
    if (!subpixel_size(w, h, s, &W64, &H64)) return SUBPIXEL_RANGE;
    *W = static_cast<int>(W64);
    *H = static_cast<int>(H64);
    *pitch = bincore_pitch(*W);
    TSUBCOEFFS coeffs;
    if (tsub_coefficients(s, window, k, &coeffs) != SUBPIXEL_OK) return SUBPIXEL_RANGE;
    if (w < 2 || h < 2) return SUBPIXEL_OK;  // no cell
    TsubStage stage(grey, stride, coarse, w, h, coarsePitch, coeffs, out, *pitch);
    if (!stage.allocate()) return SUBPIXEL_NO_MEMORY;
    stage.run();
    return SUBPIXEL_OK;
}
