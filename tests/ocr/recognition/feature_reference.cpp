// The contour feature as it was first written, kept as the reference a faster form must
// match value for value (tests only).
#include "feature_reference.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "memcorewrapper.h"

namespace featref {

namespace {

// 48 cells and a margin of two on each side, so a contour mark just outside the glyph still has
// neighbours that can be read.
constexpr int kGrid = 52;
constexpr int kMaxSide = 48;

// The high bit is the leftmost pixel: x = 10 reads bit 5 of byte 1. There is no bounds check, so
// the box must lie inside the image.
bool black_at(const ocr_bit_image* im, int x, int y) {
    return (im->bits[size_t(y) * size_t(im->bytes_per_line) + size_t(x >> 3)] >> (7 - (x & 7))) & 1;
}

// Counts the 16.16 steps needed to reach `last`: the quotient is rounded, then one more is added
// if the sample at that index still lands inside. For last = 39 and step = 99001 the quotient is
// 26, sample 26 falls at 39, and the count is 27.
int enlarged_count(int64_t last, int64_t step) {
    int64_t n = (last * 131072 + step) / (2 * step);
    if (last >= (step * n + 32768) / 65536) ++n;
    return int(std::clamp<int64_t>(n, 1, kMaxSide));
}

}  // namespace

// Blows each pixel up to an f x f block of +1 or -1, then samples that work area at even steps and
// takes a majority over a small window. Only the cells of the resulting size are written; the rest
// of the grid keeps its contents. Returns -1 with nothing written if memory runs out.
int normalize_enlarge(const ocr_bit_image* im, int x1, int y1, int w, int h, int a, bool perAxis,
                      ocr_char_grid* g, int* factor, int* window) {
    // Smaller sizes get a larger factor: size 12 gives 47 / 12 + 1 = 4, size 36 gives 2, and size
    // 48 gives 1.
    const int f = perAxis ? 2 : std::min(47 / std::max(a, 1) + 1, 4);
    const int ww = f * w + 4, wh = f * h + 4;
    // The zeroed border of two cells keeps the largest window inside the area and counts neither
    // as black nor as white.
    auto* work = static_cast<int8_t*>(ocr_mem_calloc(size_t(ww) * size_t(wh), 1, OCR_MEM_HERE));
    if (!work) return -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int8_t v = black_at(im, x1 + x, y1 + y) ? 1 : -1;
            for (int dy = 0; dy < f; ++dy) memset(work + size_t(2 + y * f + dy) * ww + 2 + x * f, uint8_t(v), f);
        }
    // Spreads 48 samples over the reference length. With a shared size the box keeps its
    // proportions; per axis each side is stretched to 48 cells. The size must be at least 1 in the
    // shared case, as 0 would make the step negative.
    const int64_t sy = ((int64_t(perAxis ? f * h : f * a) - 1) * 65536) / 47;
    const int64_t sx = ((int64_t(perAxis ? f * w : f * a) - 1) * 65536) / 47;
    const int lastY = f * h - 1, lastX = f * w - 1;
    const int nh = enlarged_count(lastY, sy), nw = enlarged_count(lastX, sx);
    const int r = f == 4 ? 2 : 1;
    for (int i = 0; i < nh; ++i) {
        // Rounds to the nearest row and holds it at the last one; the 2 skips the border.
        const int cy = 2 + int(std::min<int64_t>((32768 + i * sy) / 65536, lastY));
        for (int j = 0; j < nw; ++j) {
            const int cx = 2 + int(std::min<int64_t>((32768 + j * sx) / 65536, lastX));
            int sum = 0;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx) sum += work[size_t(cy + dy) * ww + cx + dx];
            // A tie counts as black. It can occur only where the window reaches the zero border,
            // since 9 or 25 values of +1 and -1 never sum to 0.
            g->cells[i + 2][j + 2] = sum >= 0;
        }
    }
    ocr_mem_free(work, OCR_MEM_HERE);
    g->width = nw;
    g->height = nh;
    if (factor) *factor = f;
    if (window) *window = 2 * r + 1;
    return 0;
}

namespace {
// The length of a diagonal profile: x + y and y - x + 51 both run from 0 to 102 for indices 0 to
// 51.
constexpr int kLong = 103;
constexpr int kKernel[7] = {4, 8, 16, 32, 16, 8, 4};

struct extent {
    int first = 0, last = -1;
};

// Entries carry 3 per marked cell, so a line with a single cell (3) is ignored and one with two
// (6) counts. With none above the limit the extent is 0 to 0.
extent extent_of(const int32_t* p, int n) {
    extent e;
    for (int i = 0; i < n; ++i)
        if (p[i] > 4) {
            if (e.last < 0) e.first = i;
            e.last = i;
        }
    if (e.last < 0) e.last = 0;
    return e;
}

// Adds into `out`, so callers pass it zeroed, and as a separate array from `in`. A lone 3 becomes
// 96 at its own index, then 48, 24 and 12 on either side. At the ends the missing weights are
// dropped without rescaling.
void smooth_add(const int32_t* in, int32_t* out, int n) {
    for (int i = 0; i < n; ++i) {
        int32_t s = 0;
        for (int k = -3; k <= 3; ++k)
            if (i + k >= 0 && i + k < n) s += kKernel[k + 3] * in[i + k];
        out[i] += s;
    }
}

// Cut j is the first index where the running sum reaches (j + 1) / n of the total. Masses 2, 2, 6,
// 2 in three parts have limits 4 and 8, giving cuts 1, 2 and 3. One heavy entry can hold several
// equal cuts.
void equal_mass_cuts(const int32_t* p, extent e, int n, int* cuts) {
    int64_t total = 0;
    for (int i = e.first; i <= e.last; ++i) total += p[i];
    int j = 0;
    int64_t run = 0;
    for (int i = e.first; i <= e.last && j < n - 1; ++i) {
        run += p[i];
        while (j < n - 1 && int64_t(n) * run >= int64_t(j + 1) * total) cuts[j++] = i;
    }
    while (j < n - 1) cuts[j++] = e.last;
    cuts[n - 1] = e.last;
}

struct run {
    int8_t y;
    int8_t start, end;
};

// Adds `weight` at an entry of a band profile: entries below 1 go to entry 0, entries past
// the profile (52 or 103 entries, so also those past 255) are not used.
void add_entry(int32_t* p, int n, int index, int weight, bool unitAtEnds) {
    // The straight directions add their full weight at entry 0; the diagonal ones add a single
    // unit there, whatever the weight.
    if (index < 1)
        p[0] += unitAtEnds ? 1 : weight;
    else if (index < n)
        p[index] += weight;
}

}  // namespace

uint8_t cell_byte(uint32_t v, uint32_t contour, bool diagonal) {
    if (contour == 0) return 0;
    // Works in 64 bits because 720 * v overflows 32. For v = 900 and contour 90 the quotient is
    // 80, or 120 on a diagonal; 80 becomes 4 * sqrt(80) rounded, which is 36.
    uint64_t q64 = (uint64_t(720) * v) / (uint64_t(diagonal ? 60 : 90) * contour);
    const uint32_t q = q64 > 0xFFFF ? 0xFFFF : uint32_t(q64);
    if (q == 0) return 0;
    // The curve already rounds to 57 at 200, so the limit continues it without a jump and the byte
    // fits a signed value.
    if (q > 200) return 57;
    return uint8_t(floor(4.0 * sqrt(double(q)) + 0.5));
}

// Marks the contour in the grid, builds profiles along four directions, cuts each into 6 bands of
// 12 cells, and sums the contour evidence per cell. The error returns for no black or no contour
// come after the stats are written but before any feature value is.
int extract(ocr_char_grid* grid, ocr_feature_vector* out, ocr_feature_stats* stats) {
    auto& c = grid->cells;
    const int W = std::clamp(grid->width, 0, kMaxSide), H = std::clamp(grid->height, 0, kMaxSide);
    int32_t row[kGrid] = {}, col[kGrid] = {}, dia[kLong] = {}, ant[kLong] = {};
    int B = 0, X = 0;
    for (int y = 1; y <= H + 2; ++y)
        for (int x = 1; x <= W + 2; ++x) {
            uint8_t& v = c[y][x];
            if (v == 1) {
                ++B;
            } else if (c[y][x - 1] == 1 || c[y][x + 1] == 1 || c[y - 1][x] == 1 || c[y + 1][x] == 1) {
                // Marking during the scan is harmless, because the neighbour tests look for 1 and
                // a contour cell is 2. The scan goes one cell past the glyph on each side to catch
                // the outer contour.
                v = 2;
                ++X;
            } else {
                continue;
            }
            row[y] += 3;
            col[x] += 3;
            dia[x + y] += 3;
            ant[y - x + 51] += 3;
        }
    if (stats) *stats = {B, X, X ? B / (2 * X) + 1 : 0};
    if (B == 0) return -2;
    if (X == 0) return -3;
    // How far a contour cell's entry is moved into the ink, growing with stroke thickness. A solid
    // 48 x 48 square has B = 2304 and X = 192, giving 2304 / 384 + 1 = 7.
    const int w = B / (2 * X) + 1;
    const extent er = extent_of(row, kGrid), ec = extent_of(col, kGrid), ed = extent_of(dia, kLong),
                 ea = extent_of(ant, kLong);

    // Contour runs per row, and the diagonal points, over the widened extents.
    const int ry0 = std::max(er.first - 1, 1), ry1 = std::min(er.last + 1, kGrid - 2);
    // Limiting the scan to 1 to 50 keeps every neighbour read within the 52 cells.
    const int cx0 = std::max(ec.first - 1, 1), cx1 = std::min(ec.last + 1, kGrid - 2);
    run runs[kGrid * kGrid / 2];
    int runCount = 0;
    uint8_t rising[kGrid][kGrid] = {}, falling[kGrid][kGrid] = {};
    for (int y = ry0; y <= ry1; ++y) {
        int start = -1;
        for (int x = cx0; x <= cx1; ++x) {
            const bool edge = c[y][x] == 2;
            if (edge && start < 0) start = x;
            // A run still open at the last scanned column ends there.
            if (start >= 0 && (!edge || x == cx1)) {
                // A run closed by a non-contour cell ends one column earlier; one still open at
                // the last column includes it.
                runs[runCount++] = {int8_t(y), int8_t(start), int8_t(edge ? x : x - 1)};
                start = -1;
            }
            if (!edge) continue;
            rising[y][x] = uint8_t((c[y - 1][x + 1] == 2) + (c[y + 1][x - 1] == 2));
            falling[y][x] = uint8_t((c[y - 1][x - 1] == 2) + (c[y + 1][x + 1] == 2));
        }
    }

    int32_t srow[kGrid] = {}, scol[kGrid] = {}, sdia[kLong] = {}, sant[kLong] = {};
    smooth_add(row, srow, kGrid);
    smooth_add(col, scol, kGrid);
    smooth_add(dia, sdia, kLong);
    smooth_add(ant, sant, kLong);
    int32_t arow[kGrid], acol[kGrid], adia[kLong], aant[kLong];
    memcpy(arow, row, sizeof row);
    memcpy(acol, col, sizeof col);
    memcpy(adia, dia, sizeof dia);
    memcpy(aant, ant, sizeof ant);
    for (int r = 0; r < runCount; ++r)
        for (int x = runs[r].start; x <= runs[r].end; ++x) {
            const int y = runs[r].y;
            // These copies favour lines the contour follows: 10 per contour cell for rows, and 10
            // per linked pair for the others. Looking only at the row above counts each pair once.
            arow[y] += 10;
            if (c[y - 1][x] == 2) acol[x] += 10;
            if (c[y - 1][x - 1] == 2) aant[y - x + 51] += 10;
            if (c[y - 1][x + 1] == 2) adia[x + y] += 10;
        }
    int32_t sarow[kGrid] = {}, sacol[kGrid] = {}, sadia[kLong] = {}, saant[kLong] = {};
    smooth_add(arow, sarow, kGrid);
    smooth_add(acol, sacol, kGrid);
    smooth_add(adia, sadia, kLong);
    smooth_add(aant, saant, kLong);

    uint32_t acc[288] = {};
    struct direction {
        const int32_t* cellProfile;
        extent cellExtent;
        const int32_t* bandProfile;
        extent bandExtent;
        int length;
    };
    // Each direction pairs the plain smoothed profile that sets its 12 cells with the weighted
    // profile of the crossing axis that sets its 6 bands.
    const direction dirs[4] = {{srow, er, sacol, ec, kGrid},
                               {scol, ec, sarow, er, kGrid},
                               {sdia, ed, saant, ea, kLong},
                               {sant, ea, sadia, ed, kLong}};
    for (int d = 0; d < 4; ++d) {
        const direction& D = dirs[d];
        int cellCuts[12], bandCuts[6];
        equal_mass_cuts(D.cellProfile, D.cellExtent, 12, cellCuts);
        equal_mass_cuts(D.bandProfile, D.bandExtent, 6, bandCuts);
        for (int b = 0; b < 6; ++b) {
            // Neighbouring bands share their cut index, so a contour cell lying on a cut is
            // counted in both.
            const int lo = b == 0 ? D.bandExtent.first : bandCuts[b - 1], hi = bandCuts[b];
            int32_t prof[kLong] = {};
            const int n = D.length;
            if (d == 0) {
                for (int r = 0; r < runCount; ++r) {
                    const run& R = runs[r];
                    if (R.y < er.first || R.y > er.last) continue;
                    const int s = std::max<int>(R.start, lo), e = std::min<int>(R.end, hi);
                    if (s > e) continue;
                    for (int x = s; x <= e; ++x) {
                        int weight;
                        // The weight counts a cell's contour neighbours along the row, even past
                        // the band's edge. A run over 5 to 9 seen in band 5 to 7 gives 1, 2, 2. A
                        // one-cell overlap gives at most 1.
                        if (s == e)
                            weight = (c[R.y][x - 1] == 2 || c[R.y][x + 1] == 2) ? 1 : 0;
                        else if (x == s)
                            weight = 1 + (R.start < s);
                        else if (x == e)
                            weight = 1 + (R.end > e);
                        else
                            weight = 2;
                        // The entry moves w rows towards the black side, so a cell with ink both
                        // above and below adds two.
                        if (c[R.y + 1][x] == 1) add_entry(prof, n, R.y + w, weight, false);
                        if (c[R.y - 1][x] == 1) add_entry(prof, n, R.y - w, weight, false);
                    }
                }
            } else if (d == 1) {
                for (int r = 0; r < runCount; ++r) {
                    const run& R = runs[r];
                    if (R.y < lo || R.y > hi) continue;
                    // Only the two ends of a run can have black beside them in the row. The weight
                    // is the number of contour cells directly above and below that end, so an
                    // isolated end adds 0.
                    if (c[R.y][R.start - 1] == 1)
                        add_entry(prof, n, R.start - w, (c[R.y - 1][R.start] == 2) + (c[R.y + 1][R.start] == 2), false);
                    if (c[R.y][R.end + 1] == 1)
                        add_entry(prof, n, R.end + w, (c[R.y - 1][R.end] == 2) + (c[R.y + 1][R.end] == 2), false);
                }
            } else {
                for (int y = er.first; y <= er.last; ++y)
                    for (int x = cx0; x <= cx1; ++x) {
                        if (d == 2) {
                            const int band = y - x + 51;
                            if (!rising[y][x] || band < lo || band > hi) continue;
                            // The shift is w + 1 along the diagonal's index, towards the black
                            // corner; the 50 and 52 below are the same shift applied to the offset
                            // of 51.
                            if (c[y - 1][x - 1] == 1) add_entry(prof, n, x + y - w - 1, rising[y][x], true);
                            if (c[y + 1][x + 1] == 1) add_entry(prof, n, x + y + w + 1, rising[y][x], true);
                        } else {
                            const int band = x + y;
                            if (!falling[y][x] || band < lo || band > hi) continue;
                            if (c[y - 1][x + 1] == 1) add_entry(prof, n, y - x + 50 - w, falling[y][x], true);
                            if (c[y + 1][x - 1] == 1) add_entry(prof, n, y - x + 52 + w, falling[y][x], true);
                        }
                    }
            }
            int32_t smooth[kLong] = {};
            smooth_add(prof, smooth, n);
            for (int k = 0; k < 12; ++k) {
                // Cells do not overlap unless cuts coincide: with cuts 7 and 7 the second cell
                // reads entry 7 again and is not left empty.
                const int from = k == 0 ? D.cellExtent.first : std::min(cellCuts[k - 1] + 1, cellCuts[k]);
                uint32_t v = 0;
                for (int i = from; i <= cellCuts[k]; ++i) v += uint32_t(smooth[i]);
                // Direction, band, cell: direction 2, band 1, cell 3 lands at 144 + 12 + 3 = 159.
                acc[d * 72 + b * 12 + k] = v;
            }
        }
    }
    out->dimension = 288;
    // Values from 144 on belong to directions 2 and 3 and take the diagonal scale. Dividing by the
    // contour length X evens out glyphs with more or less outline.
    for (int i = 0; i < 288; ++i) out->values[i] = int8_t(cell_byte(acc[i], uint32_t(X), i >= 144));
    return 0;
}

}  // namespace featref
