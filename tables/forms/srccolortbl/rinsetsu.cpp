// Band scans over the line image: runs that are nearly solid in a band, flat along the run
// and set off from the rows (or columns) beside it become pieces of ruled lines.
#include <stdlib.h>

#include <algorithm>

#include "memcorewrapper.h"
#include "srccolortbl/senbunfbmain.h"

namespace {

// Finds pieces of ruled lines by sliding overlapping bands over the line image and testing the
// rows or columns inside each band. A row or column needs enough black bits and must then pass
// check_line_contrast, which compares its grey mean and flatness with a strip on either side.
// PieceSink joins neighbouring accepted ones into one piece. Bands advance left to right or top to
// bottom, and the pieces come out in that order, which the chaining step relies on.
struct BitCounts {
    uint8_t v[256];
    constexpr BitCounts() : v() {
        for (int i = 0; i < 256; ++i) v[i] = static_cast<uint8_t>((i & 1) + ((i >> 1) & 1) + ((i >> 2) & 1) +
                                                                  ((i >> 3) & 1) + ((i >> 4) & 1) + ((i >> 5) & 1) +
                                                                  ((i >> 6) & 1) + ((i >> 7) & 1));
    }
};
constexpr BitCounts kBitCounts;

SEGWINDOW clipped(const SEGWINDOW& b, int32_t W, int32_t H) {
    return SEGWINDOW{std::max(b.x1, 0), std::max(b.y1, 0), std::min(b.x2, W - 1), std::min(b.y2, H - 1)};
}

// Rows (or columns) accepted by one band become pieces; consecutive ones extend a piece.
struct PieceSink {
    SEGPIECE* pieces;
    int32_t capacity;
    int32_t* n;
    bool open = false;

    bool add(int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool horizontal) {
        // An open piece only grows in thickness; its extent along the run is fixed by the band.
        // Growing needs no new slot, so the capacity is not checked here.
        if (open) {
            SEGPIECE& p = pieces[*n - 1];
            if (horizontal)
                p.y2 = y2;
            else
                p.x2 = x2;
            return true;
        }
        if (*n >= capacity) return false;
        pieces[*n] = SEGPIECE{0, 0, x1, y1, x2, y2};
        ++*n;
        open = true;
        return true;
    }
};

bool accepted(const uint8_t* grey, int32_t W, int32_t H, const SEGWINDOW& box, int32_t count, int32_t full,
              int32_t nearly) {
    // A run with the full count passes on the plain contrast test. One with only the nearly count
    // must also separate two sides whose means differ by 20 or more.
    if (count >= full && check_line_contrast(grey, W, H, box, 0)) return true;
    return count >= nearly && check_line_contrast(grey, W, H, box, 1);
}

}  // namespace

// Counts black bits from a to b, both included, with the leftmost pixel in the highest bit. The
// caller must keep b inside the row, as only a is clipped. For a = 3 and b = 12 the masks are 0x1F
// and 0xF8, giving at most 5 + 5 bits.
int32_t count_bits_in_range(const uint8_t* row, int32_t a, int32_t b) {
    if (a > b || b < 0) return 0;
    a = std::max(a, 0);
    const int32_t ba = a >> 3, bb = b >> 3;
    const uint8_t first = static_cast<uint8_t>(0xFF >> (a & 7));
    const uint8_t last = static_cast<uint8_t>(0xFF << (7 - (b & 7)));
    // Within a single byte both masks apply together; adding two masked counts would count bits
    // twice.
    if (ba == bb) return kBitCounts.v[row[ba] & first & last];
    int32_t n = kBitCounts.v[row[ba] & first] + kBitCounts.v[row[bb] & last];
    for (int32_t i = ba + 1; i < bb; ++i) n += kBitCounts.v[row[i]];
    return n;
}

int32_t box_mean(const uint8_t* grey, int32_t W, int32_t H, const SEGWINDOW& box) {
    const SEGWINDOW b = clipped(box, W, H);
    if (b.x1 > b.x2 || b.y1 > b.y2) return 0;
    int64_t sum = 0;
    for (int32_t y = b.y1; y <= b.y2; ++y) {
        const uint8_t* row = grey + static_cast<size_t>(y) * W;
        int32_t s = 0;
        for (int32_t x = b.x1; x <= b.x2; ++x) s += row[x];
        sum += s;
    }
    const int64_t n = static_cast<int64_t>(b.x2 - b.x1 + 1) * (b.y2 - b.y1 + 1);
    // Adding n / 2 rounds the mean to the nearest value. An empty box has already returned 0.
    return static_cast<int32_t>((sum + n / 2) / n);
}

// Measures how much the grey changes along the longer side: 0 is flat, and a steady rise of 5 per
// pixel gives 15. At each position the pixel pair ahead is compared with the pair here, and the
// smallest difference across the thickness counts. A box of three pixels or fewer along the run
// gives 0.
int32_t box_flatness(const uint8_t* grey, int32_t W, int32_t H, const SEGWINDOW& box) {
    const SEGWINDOW b = clipped(box, W, H);
    if (b.x1 > b.x2 || b.y1 > b.y2) return 0;
    int64_t total = 0;
    int32_t n = 0;
    if (b.y2 - b.y1 < b.x2 - b.x1) {
        if (b.x1 >= b.x2 - 2) return 0;
        // each step reads four columns ahead; near the region's edge the positions stop there
        const int32_t last = std::min(b.x2 - 3, W - 5);
        for (int32_t x = b.x1; x <= last; ++x) {
            int32_t v = 1 << 30;
            for (int32_t y = b.y1; y <= b.y2; ++y) {
                const uint8_t* g = grey + static_cast<size_t>(y) * W + x;
                v = std::min(v, abs(g[0] + g[1] - g[3] - g[4]));
            }
            total += v;
            ++n;
        }
    } else {
        if (b.y1 >= b.y2 - 2) return 0;
        const int32_t last = std::min(b.y2 - 3, H - 5);
        for (int32_t y = b.y1; y <= last; ++y) {
            const uint8_t* g0 = grey + static_cast<size_t>(y) * W;
            const size_t w = static_cast<size_t>(W);
            int32_t v = 1 << 30;
            for (int32_t x = b.x1; x <= b.x2; ++x)
                v = std::min(v, abs(g0[x] + g0[w + x] - g0[3 * w + x] - g0[4 * w + x]));
            total += v;
            ++n;
        }
    }
    if (n == 0) return 0;
    // Each difference is between sums of two pixels, so the mean is halved, with rounding.
    return static_cast<int32_t>((total + n) / (2 * static_cast<int64_t>(n)));
}

int32_t check_line_contrast(const uint8_t* grey, int32_t W, int32_t H, const SEGWINDOW& box, int32_t strict) {
    SEGWINDOW s1 = box, s2 = box;
    if (box.x2 - box.x1 > box.y2 - box.y1) {
        // The side strips have the box's thickness and leave one row free between: a box on row 10
        // is compared with rows 8 and 12.
        const int32_t d = box.y2 - box.y1 + 2;
        s1.y1 = box.y1 - d;
        s1.y2 = box.y2 - d;
        s2.y1 = box.y1 + d;
        s2.y2 = box.y2 + d;
        // A strip beyond the border is pulled back to the edge row, so near the border it can lie
        // right beside the box or on it.
        if (s1.y1 < 0) {
            s1.y1 = 0;
            s1.y2 = std::max(s1.y2, 0);
        }
        if (s2.y2 > H - 1) {
            s2.y2 = H - 1;
            s2.y1 = std::min(s2.y1, H - 1);
        }
    } else {
        const int32_t d = box.x2 - box.x1 + 2;
        s1.x1 = box.x1 - d;
        s1.x2 = box.x2 - d;
        s2.x1 = box.x1 + d;
        s2.x2 = box.x2 + d;
        if (s1.x1 < 0) {
            s1.x1 = 0;
            s1.x2 = std::max(s1.x2, 0);
        }
        if (s2.x2 > W - 1) {
            s2.x2 = W - 1;
            s2.x1 = std::min(s2.x1, W - 1);
        }
    }
    const int32_t g0 = box_flatness(grey, W, H, box);
    // The line itself must be even in grey along its run.
    if (g0 > 20) return 0;
    const int32_t g1 = box_flatness(grey, W, H, s1), g2 = box_flatness(grey, W, H, s2);
    const int32_t m0 = box_mean(grey, W, H, box), m1 = box_mean(grey, W, H, s1), m2 = box_mean(grey, W, H, s2);
    const int32_t spread = std::max({abs(m1 - m0), abs(m2 - m0), abs(m1 - m2)});
    // With line and sides nearly equal in grey, only a clear difference in flatness between the
    // sides can save the run. Means of 100, 105 and 108 give a spread of 8.
    if (spread < 12 && abs(g1 - g2) < 20) return 0;
    const int32_t brightFlat = m1 <= m2 ? g2 : g1;
    const int32_t darkFlat = m1 <= m2 ? g1 : g2;
    // Rejects a run whose brighter side is uneven while the darker side is flat. On equal means s2
    // counts as the brighter side.
    if (brightFlat > 25 && darkFlat < 25) return 0;
    if (strict && abs(m1 - m2) < 20) return 0;
    return 1;
}

int32_t rinsetsu_hpieces(const uint8_t* grey, const uint8_t* lineImage, int32_t W, int32_t H, SEGPIECE* pieces,
                         int32_t capacity, int32_t* n) {
    *n = 0;
    if (W <= 0 || H <= 0) return 1;
    int32_t* count = static_cast<int32_t*>(ocr_mem_calloc(static_cast<size_t>(H), sizeof(int32_t), OCR_MEM_HERE));
    if (!count) return 0;
    const int32_t rowBytes = (W + 7) / 8;
    int32_t full = 50, nearly = 47;
    int32_t ok = 1;
    // Bands are 52 columns wide and start 8 apart, so neighbours share 44 columns and a line
    // crossing several bands yields overlapping pieces.
    for (int32_t x0 = 2;; x0 += 8) {
        int32_t bs = x0, be = x0 + 51;
        const bool lastBand = x0 + 51 >= W - 3;
        if (lastBand) {
            // The last band is pushed back to end at W - 3 with full width. For W = 100 the bands
            // start at 2, 10 and so on to 42, then the last covers 46..97.
            bs = W - 54;
            be = W - 3;
            if (bs < 2) {
                bs = 2;
                // A narrow region gets one shorter band of W - 4 columns and scaled limits: W = 40
                // gives 36 columns, full 35 and nearly 33.
                full = (W - 4) * 98 / 100;
                nearly = (W - 4) * 92 / 100;
            }
        }
        // a region under 6 columns has no band at all
        if (bs > be) break;
        for (int32_t y = 0; y < H; ++y)
            count[y] = count_bits_in_range(lineImage + static_cast<size_t>(y) * rowBytes, bs, be);
        // A fresh sink for each band keeps a piece from running on into the next one.
        PieceSink sink{pieces, capacity, n};
        for (int32_t y = 0; y < H && ok; ++y) {
            const SEGWINDOW box{bs, y, be, y};
            if (!accepted(grey, W, H, box, count[y], full, nearly)) {
                sink.open = false;
                continue;
            }
            // A full piece array makes the function return 0, like a failed allocation.
            if (!sink.add(bs, y, be, y, true)) ok = 0;
        }
        if (!ok || lastBand) break;
    }
    ocr_mem_free(count, OCR_MEM_HERE);
    return ok;
}

int32_t rinsetsu_vpieces(const uint8_t* grey, const uint8_t* lineImage, int32_t W, int32_t H, SEGPIECE* pieces,
                         int32_t capacity, int32_t* n) {
    *n = 0;
    if (W <= 0 || H <= 0) return 1;
    int32_t* count = static_cast<int32_t*>(ocr_mem_calloc(static_cast<size_t>(W), sizeof(int32_t), OCR_MEM_HERE));
    if (!count) return 0;
    const int32_t rowBytes = (W + 7) / 8;
    int32_t full = 24, nearly = 23;
    int32_t ok = 1;
    // Vertical bands are 25 rows high and start 4 apart, sharing 21 rows with the next.
    for (int32_t y0 = 2;; y0 += 4) {
        int32_t bs = y0, be = y0 + 24;
        const bool lastBand = y0 + 24 >= H - 3;
        if (lastBand) {
            bs = H - 27;
            be = H - 3;
            if (bs < 2) {
                bs = 2;
                full = (H - 4) * 98 / 100;
                nearly = (H - 4) * 92 / 100;
            }
        }
        if (bs > be) break;
        // The counts are added up row by row, so they must be cleared for each band; the
        // horizontal scan assigns its counts instead.
        std::fill(count, count + W, 0);
        for (int32_t y = bs; y <= be; ++y) {
            const uint8_t* row = lineImage + static_cast<size_t>(y) * rowBytes;
            for (int32_t x = 0; x < W; ++x) count[x] += (row[x >> 3] >> (7 - (x & 7))) & 1;
        }
        PieceSink sink{pieces, capacity, n};
        for (int32_t x = 0; x < W && ok; ++x) {
            const SEGWINDOW box{x, bs, x, be};
            if (!accepted(grey, W, H, box, count[x], full, nearly)) {
                sink.open = false;
                continue;
            }
            if (!sink.add(x, bs, x, be, false)) ok = 0;
        }
        if (!ok || lastBand) break;
    }
    ocr_mem_free(count, OCR_MEM_HERE);
    return ok;
}
