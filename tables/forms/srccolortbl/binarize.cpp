// Local two-stage Niblack tests on 5 x 5 windows, and the tracing binarization that tests
// only pixels along rows and columns reached from seeds.
#include <math.h>

#include <algorithm>

#include "memcorewrapper.h"
#include "srccolortbl/senbunfbmain.h"

namespace {

// Squares of all grey values, built at compile time. The largest is 65025, so the sum over 25
// pixels, 1625625, fits an int32.
struct Squares {
    int32_t v[256];
    constexpr Squares() : v() {
        for (int i = 0; i < 256; ++i) v[i] = i * i;
    }
};
constexpr Squares kSquares;

// The window buffer holds 25 values: larger windows are cut to half size 2.
constexpr int32_t kMaxHalf = 2;

// Pixels on each side of the centre: side 5 gives 2, sides 3 and 4 give 1, side 7 is cut to 2, and
// 0 or less gives 0.
int32_t half_size(int32_t side) { return std::min(std::max((side - 1) / 2, 0), kMaxHalf); }

// T = trunc(m + k s) in single precision, the root taken in double and rounded back.
int32_t niblack_threshold(int32_t n, int32_t sum, int32_t squares, float k, float* mean = nullptr,
                          float* variance = nullptr) {
    // n must not be 0. Example with k = -0.25: 20 pixels of 200 and 5 of 50 have mean 170 and
    // variance 32500 - 28900 = 3600, so the threshold is 170 - 0.25 x 60 = 155.
    const float m = static_cast<float>(sum) / static_cast<float>(n);
    float var = static_cast<float>(squares) / static_cast<float>(n) - m * m;
    if (!(var > 0.0f)) var = 0.0f;  // rounding can go just below 0; a root of it is no number
    if (mean) *mean = m;
    if (variance) *variance = var;
    const float s = static_cast<float>(sqrt(static_cast<double>(var)));
    const float t = m + k * s;
    return static_cast<int32_t>(t);
}

using Stats = SEGWINSTATS;

// Statistics of a window. With p >= 0 the work stops as soon as the test's outcome is
// known: after S for a window all 0 or all 255, after T1 for a pixel below it.
Stats window_stats(const uint8_t* grey, int32_t W, const SEGWINDOW& w, float k, int32_t p = -1) {
    uint8_t buf[(2 * kMaxHalf + 1) * (2 * kMaxHalf + 1)];
    int32_t n = 0;
    // An oversized window keeps its top left corner and loses columns and rows at the far side, so
    // buf cannot overflow. The window must already lie inside the image, as nothing is clamped
    // here.
    const int32_t x2 = std::min(w.x2, w.x1 + 2 * kMaxHalf);
    const int32_t y2 = std::min(w.y2, w.y1 + 2 * kMaxHalf);
    if (x2 - w.x1 == 2 * kMaxHalf && y2 - w.y1 == 2 * kMaxHalf) {
        // the whole window inside the region: fixed trip counts the compiler unrolls
        const uint8_t* row = grey + static_cast<size_t>(w.y1) * W + w.x1;
        for (int32_t y = 0; y <= 2 * kMaxHalf; ++y, row += W)
            for (int32_t x = 0; x <= 2 * kMaxHalf; ++x) buf[n++] = row[x];
    } else {
        for (int32_t y = w.y1; y <= y2; ++y) {
            const uint8_t* row = grey + static_cast<size_t>(y) * W;
            for (int32_t x = w.x1; x <= x2; ++x) buf[n++] = row[x];
        }
    }
    Stats st{};
    st.n = n;
    if (n == 0) return st;
    int32_t q = 0;
    for (int32_t i = 0; i < n; ++i) {
        st.sum += buf[i];
        q += kSquares.v[buf[i]];
    }
    // t1, bright and t2 are still 0 on this return, so a caller passing p has to look at sum
    // before them.
    if (p >= 0 && (st.sum == 0 || st.sum >= 255 * n)) return st;
    st.t1 = niblack_threshold(n, st.sum, q, k, &st.mean, &st.variance);
    // Here bright and t2 are still 0, so p has to be compared with t1 before bright is read.
    if (p >= 0 && p < st.t1) return st;
    int32_t q2 = 0;
    for (int32_t i = 0; i < n; ++i)
        if (buf[i] >= st.t1) {
            // The second stage repeats the test on the pixels at or above t1 only. In the example
            // above these are the 20 pixels of 200, with variance 0 and so t2 = 200: a pixel of 50
            // is black by t1, one of 200 is white.
            ++st.bright;
            st.bsum += buf[i];
            q2 += kSquares.v[buf[i]];
        }
    // No pixel lies below t1, as in a window of one uniform grey, and t2 is not needed: the
    // callers take the pixel as white.
    if (p >= 0 && st.bright == n) return st;
    // With a positive k, t1 can lie above every pixel; the check avoids dividing by 0.
    st.t2 = st.bright > 0 ? niblack_threshold(st.bright, st.bsum, q2, k) : 0;
    return st;
}

inline bool bit_at(const uint8_t* img, int32_t rowBytes, int32_t x, int32_t y) {
    return (img[static_cast<size_t>(y) * rowBytes + (x >> 3)] >> (7 - (x & 7))) & 1;
}

inline void set_bit(uint8_t* img, int32_t rowBytes, int32_t x, int32_t y) {
    img[static_cast<size_t>(y) * rowBytes + (x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
}

// One tracing run: testing a pixel sets it when black and reports a miss when white.
struct Tracer {
    // out is both the result and a memory: pixels already black are not tested again, while white
    // ones are tested each time a trace meets them.
    const uint8_t* grey;
    int32_t W, H, b;
    float k;
    uint8_t* out;
    int32_t rowBytes;

    // true for a miss
    bool miss(int32_t x, int32_t y) const {
        if (bit_at(out, rowBytes, x, y)) return false;
        // The window is clipped at the image edges, so with b = 2 the pixel at x = 0 sees only
        // columns 0 to 2.
        const SEGWINDOW win{std::max(x - b, 0), std::max(y - b, 0), std::min(x + b, W - 1), std::min(y + b, H - 1)};
        if (binarize_pixel_test(grey, W, H, win, k, x, y)) {
            set_bit(out, rowBytes, x, y);
            return false;
        }
        return true;
    }
};

}  // namespace

SEGWINSTATS colortbl_window_stats(const uint8_t* grey, int32_t W, const SEGWINDOW& window, float k) {
    // Without p no early return for a known outcome applies, so both thresholds are worked out for
    // a window that is not empty.
    return window_stats(grey, W, window, k);
}

int32_t binarize_pixel_test(const uint8_t* grey, int32_t W, int32_t, const SEGWINDOW& window, float k, int32_t x,
                            int32_t y) {
    const int32_t p = grey[static_cast<size_t>(y) * W + x];
    const Stats st = window_stats(grey, W, window, k, p);
    // The checks follow the order in which window_stats can stop early. A window all 0 is black,
    // one all 255 or empty is white.
    if (st.n == 0) return 0;
    if (st.sum == 0) return 1;
    if (st.sum >= 255 * st.n) return 0;
    if (p < st.t1) return 1;
    if (st.bright == st.n) return 0;
    return p < st.t2 ? 1 : 0;
}

// Tests every pixel of the box, corners included, after clipping it to the image. Bits are only
// ever set, so out keeps what was black before.
void binarize_box(const uint8_t* grey, int32_t W, int32_t H, int32_t wx, int32_t wy, int32_t x1, int32_t y1,
                  int32_t x2, int32_t y2, float k, uint8_t* out) {
    if (!grey || !out || W <= 0 || H <= 0) return;
    const int32_t bx = half_size(wx), by = half_size(wy);
    const int32_t rowBytes = (W + 7) / 8;
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, W - 1);
    y2 = std::min(y2, H - 1);
    for (int32_t y = y1; y <= y2; ++y) {
        for (int32_t x = x1; x <= x2; ++x) {
            if (bit_at(out, rowBytes, x, y)) continue;
            const SEGWINDOW win{std::max(x - bx, 0), std::max(y - by, 0), std::min(x + bx, W - 1),
                                std::min(y + by, H - 1)};
            const int32_t p = grey[static_cast<size_t>(y) * W + x];
            const Stats st = window_stats(grey, W, win, k, p);
            // Unlike in binarize_pixel_test, a window all 0 leaves the pixel as it is.
            if (st.n == 0 || st.sum == 0 || st.sum >= 255 * st.n) continue;
            bool black;
            if (p < st.t1) {
                black = true;
            } else if (st.bright == st.n) {
                black = false;
            } else {
                // Neither part is empty here: p itself is at or above t1, and bright differs from
                // n.
                const int32_t darkSum = st.sum - st.bsum, darkCount = st.n - st.bright;
                // A dark sum above the count makes darkMean at least 1, so the division below is
                // valid. Bright 120 against dark 100 gives 20, and the pixel is left as it is.
                if (darkSum > darkCount) {
                    const int32_t brightMean = st.bsum / st.bright;
                    const int32_t darkMean = darkSum / darkCount;
                    // the brighter part less than 30 % brighter: no contrast to speak of
                    if (brightMean * 100 / darkMean - 100 < 30) continue;
                }
                black = p < st.t2;
            }
            if (black) set_bit(out, rowBytes, x, y);
        }
    }
}

// Each row of the block is seeded by its first 10 pixels; fewer than 4 misses start a trace of the
// rows from 3 above to 3 below, even beyond the block. r[y] is the column that row y has been
// traced up to, carried from block to block so that a later one knows how far back to go.
void colortbl_block_rows(const uint8_t* grey, int32_t W, int32_t H, int32_t wsize, float k, uint8_t* out,
                         int32_t* r, int32_t i, int32_t iEnd, int32_t j, int32_t jEnd) {
    const Tracer t{grey, W, H, half_size(wsize), k, out, (W + 7) / 8};
    int32_t done = 0;
    for (int32_t y = i; y < iEnd; ++y) {
        int32_t misses = 0;
        const int32_t seedEnd = std::min(j + 10, jEnd);
        for (int32_t x = j; x < seedEnd && misses < 4; ++x)
            if (t.miss(x, y)) ++misses;
        if (misses >= 4) {
            r[y] = std::max(r[y], j);
            continue;
        }
        const int32_t last = std::min(y + 3, H - 1);
        // done is the last row traced in this block, so overlapping neighbourhoods do not go
        // further back than it.
        for (int32_t yy = std::max(y - 3, done); yy <= last; ++yy) {
            // backward, in chunks of 10 ending on multiples of 10, while right of the reach
            for (int32_t top = j - 1; r[yy] < top; top -= 10) {
                int32_t m = 0;
                for (int32_t x = top; x >= top - 9 && x >= 0 && m < 4; --x)
                    if (t.miss(x, yy)) ++m;
                if (m >= 4) break;
            }
            // A chunk that fails sets the reach to its own start, one that passes to its end: from
            // j = 50, a failure in 70 to 79 gives 70. In a narrow last block the reach may pass
            // jEnd, which is harmless as it is only compared, never used as an index.
            int32_t stop = j + 10;
            for (int32_t s = j + 10; s < jEnd; s += 10) {
                stop = s;
                int32_t m = 0;
                const int32_t e = std::min(s + 10, jEnd);
                for (int32_t x = s; x < e && m < 4; ++x)
                    if (t.miss(x, yy)) ++m;
                if (m >= 4) break;
                stop = s + 10;
            }
            r[yy] = stop;
        }
        done = last;
    }
}

// The same trace with rows and columns exchanged; c[x] is the row that column x has been traced
// down to. Seeds start at column j + 4, whose neighbourhood goes back to j + 1.
void colortbl_block_columns(const uint8_t* grey, int32_t W, int32_t H, int32_t wsize, float k, uint8_t* out,
                            int32_t* c, int32_t i, int32_t iEnd, int32_t j, int32_t jEnd) {
    const Tracer t{grey, W, H, half_size(wsize), k, out, (W + 7) / 8};
    int32_t done = 0;
    for (int32_t x = j + 4; x < jEnd; ++x) {
        int32_t misses = 0;
        const int32_t seedEnd = std::min(i + 10, iEnd);
        for (int32_t y = i; y < seedEnd && misses < 4; ++y)
            if (t.miss(x, y)) ++misses;
        if (misses >= 4) {
            c[x] = std::max(c[x], i);
            continue;
        }
        const int32_t last = std::min(x + 3, W - 1);
        for (int32_t xx = std::max(x - 3, done); xx <= last; ++xx) {
            for (int32_t top = i - 1; c[xx] < top; top -= 10) {
                int32_t m = 0;
                for (int32_t y = top; y >= top - 9 && y >= 0 && m < 4; --y)
                    if (t.miss(xx, y)) ++m;
                if (m >= 4) break;
            }
            int32_t stop = i + 10;
            for (int32_t s = i + 10; s < iEnd; s += 10) {
                stop = s;
                int32_t m = 0;
                const int32_t e = std::min(s + 10, iEnd);
                for (int32_t y = s; y < e && m < 4; ++y)
                    if (t.miss(xx, y)) ++m;
                if (m >= 4) break;
                stop = s + 10;
            }
            c[xx] = stop;
        }
        done = last;
    }
}

// Returns 1, or 0 with out untouched on bad arguments or when memory runs out. out needs (W + 7) /
// 8 bytes per row and should come in cleared, since bits are only added.
int32_t colortbl_binarize(const uint8_t* grey, int32_t W, int32_t H, int32_t wsize, float k, uint8_t* out) {
    if (!grey || !out || W <= 0 || H <= 0) return 0;
    // One block holds H row reaches followed by W column reaches. They must start at 0, meaning
    // nothing traced yet.
    int32_t* reach = static_cast<int32_t*>(
        ocr_mem_calloc(static_cast<size_t>(W) + static_cast<size_t>(H), sizeof(int32_t), OCR_MEM_HERE));
    if (!reach) return 0;
    int32_t* r = reach;
    int32_t* c = reach + H;
    // Blocks of 50 columns by 30 rows go left to right, then down, because the backward walks rely
    // on the reaches left by the blocks to the left and above. The column pass skips pixels that
    // the row pass has already set.
    for (int32_t i = 0; i < H; i += 30) {
        const int32_t iEnd = std::min(i + 30, H);
        for (int32_t j = 0; j < W; j += 50) {
            const int32_t jEnd = std::min(j + 50, W);
            colortbl_block_rows(grey, W, H, wsize, k, out, r, i, iEnd, j, jEnd);
            colortbl_block_columns(grey, W, H, wsize, k, out, c, i, iEnd, j, jEnd);
        }
    }
    ocr_mem_free(reach, OCR_MEM_HERE);
    return 1;
}
