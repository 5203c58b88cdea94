// First stage of segment extraction: the binary edge map (threshold and 3 x 3 closing)
// and its projections onto the horizontal and the vertical block map.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "fpcore.h"

// Turns the gradient power and direction of a page into a binary edge map and two block maps that
// show where long horizontal and vertical edges may run. BuildEdgeBlockMaps drives the work: it
// scales and thresholds the power, closes small gaps, counts edge pixels by direction in
// overlapping blocks, marks well-filled places and filters the result. The horizontal map has one
// row per pixel row and one cell per block; the vertical map has one row per band and one cell per
// pixel column. The three maps belong to EdgeBlockMaps, and release frees them and may be called
// again.
void EdgeBlockMaps::release() {
    free(binary);
    free(hmap);
    free(vmap);
    binary = hmap = vmap = nullptr;
}

// Gives the share of a block that edge pixels must fill; 0 and fields above 6 mean one half.
double fp_fill_ratio(unsigned field) {
    switch (field) {
    case 1: return 0.6;
    case 2: return 0.7;
    case 3: return 0.75;
    case 4: return 0.8;
    case 5: return 0.85;
    case 6: return 0.9;
    default: return 0.5;
    }
}

// Returns the last bin at which the running total is still below 80 percent of the pixels. With
// 100 pixels and 70, 5 and 10 in the first bins, the totals are 70, 75 and 85, so the result is 1.
// If bin 0 already reaches the limit, the result is 0.
int fp_power_threshold(const int* histogram, long long pixels) {
    const double limit = 0.8 * static_cast<double>(pixels);
    long long total = 0;
    int t = 0;
    for (int k = 0; k < 256; ++k) {
        total += histogram[k];
        if (static_cast<double>(total) < limit)
            t = k;
        else
            break;
    }
    return t;
}

namespace {

// Applies every set bit of the element as a shifted pass over whole rows: dilation ORs the
// source into the destination, erosion ANDs it (a clear source pixel clears the target).
template <bool Dilate>
void element_passes(const uint8_t* src, int width, int height, const uint8_t* element, int ew, int eh, int ax,
                    int ay, uint8_t* dst) {
    // Each element row starts on a new byte, with its leftmost column in the highest bit.
    const int rowBytes = (ew + 7) / 8;
    for (int r = 0; r < eh; ++r)
        for (int c = 0; c < ew; ++c) {
            if (!(element[r * rowBytes + c / 8] & (0x80 >> (c % 8)))) continue;
            const int dy = r - ay, dx = c - ax;
            // The source range is cut so that the shifted target stays inside the image. With dy =
            // -1 it starts at row 1, which lands on row 0.
            const int y0 = std::max(0, -dy), y1 = std::min(height, height - dy);
            const int x0 = std::max(0, -dx), x1 = std::min(width, width - dx);
            for (int y = y0; y < y1; ++y) {
                const uint8_t* s = src + static_cast<size_t>(y) * width;
                uint8_t* d = dst + static_cast<size_t>(y + dy) * width + dx;
                for (int x = x0; x < x1; ++x) {
                    if (Dilate)
                        d[x] |= s[x];
                    else
                        d[x] &= s[x];
                }
            }
        }
}

}  // namespace

// Only adds to dst, so the caller must clear it first; src and dst must be separate buffers, or
// later passes would read pixels already changed.
int DilateByElement(const uint8_t* src, int width, int height, const uint8_t* element, int ew, int eh, int ax, int ay,
                    uint8_t* dst) {
    element_passes<true>(src, width, height, element, ew, eh, ax, ay, dst);
    return 0;
}

// Only clears bits in dst, so the caller must fill it with 255 first.
int ErodeByElement(const uint8_t* src, int width, int height, const uint8_t* element, int ew, int eh, int ax, int ay,
                   uint8_t* dst) {
    element_passes<false>(src, width, height, element, ew, eh, ax, ay, dst);
    if (width > 0 && height > 0) {
        // Neighbours outside the image never clear a pixel in the passes, so the outermost rows
        // and columns are set to 0 here instead of keeping an incomplete result.
        memset(dst, 0, width);
        memset(dst + static_cast<size_t>(height - 1) * width, 0, width);
        for (int y = 0; y < height; ++y) {
            dst[static_cast<size_t>(y) * width] = 0;
            dst[static_cast<size_t>(y) * width + width - 1] = 0;
        }
    }
    return 0;
}

namespace {

// Both ends are inclusive and are clipped to the map; a range that is empty after clipping changes
// nothing.
void fill_rows(uint8_t* map, int cells, int rows, int first, int last, uint8_t v) {
    first = std::max(first, 0);
    last = std::min(last, rows - 1);
    for (int y = first; y <= last; ++y) memset(map + static_cast<size_t>(y) * cells, v, cells);
}

void fill_columns(uint8_t* map, int cells, int rows, int first, int last, uint8_t v) {
    first = std::max(first, 0);
    last = std::min(last, cells - 1);
    // Needed because the length passed to memset would otherwise be zero or wrap to a huge value.
    if (first > last) return;
    for (int y = 0; y < rows; ++y) memset(map + static_cast<size_t>(y) * cells + first, v, last - first + 1);
}

}  // namespace

// Leaves maps with 4 or fewer cells or rows alone. The top band is at least one row deep, even for
// n = 0.
int ClearEdgeBandsH(uint8_t* map, int cells, int rows, int n) {
    if (!map || cells <= 4 || rows <= 4) return 0;
    fill_rows(map, cells, rows, 0, std::max(n, 1) - 1, 0);
    fill_rows(map, cells, rows, rows - n - 1, rows - 2, 0);
    return 0;
}

int MarkEdgeBandsH(uint8_t* map, int cells, int rows, int n) {
    if (!map || cells <= 4 || rows <= 4) return 0;
    // Marked bands are at least two rows deep, while the clearing version starts from one.
    const int m = std::max(n, 2);
    fill_rows(map, cells, rows, 0, m - 1, 255);
    fill_rows(map, cells, rows, rows - m - 1, rows - 2, 255);
    return 0;
}

// Clears m whole columns at each side; in the vertical map a column is one pixel wide.
int ClearEdgeBandsV(uint8_t* map, int cells, int rows, int n) {
    if (!map || cells <= 4 || rows <= 4) return 0;
    const int m = std::max(n, 1);
    fill_columns(map, cells, rows, 0, m - 1, 0);
    fill_columns(map, cells, rows, cells - m, cells - 1, 0);
    return 0;
}

int MarkEdgeBandsV(uint8_t* map, int cells, int rows, int n) {
    if (!map || cells <= 4 || rows <= 4) return 0;
    const int m = std::max(n, 2);
    fill_columns(map, cells, rows, 0, m - 1, 255);
    fill_columns(map, cells, rows, cells - m, cells - 1, 255);
    return 0;
}

// Grows each set cell by one to both sides within its row. Returns 34 without changing the map if
// the copy cannot be made.
int DilateBlocksH(uint8_t* map, int cells, int rows) {
    if (!map || cells < 3) return 0;
    uint8_t* copy = static_cast<uint8_t*>(malloc(static_cast<size_t>(cells) * rows));
    if (!copy) return 34;
    // Reading from the copy limits the growth to one cell; in place, the first loop would carry a
    // set cell on to the end of the row.
    memcpy(copy, map, static_cast<size_t>(cells) * rows);
    for (int y = 0; y < rows; ++y) {
        const uint8_t* s = copy + static_cast<size_t>(y) * cells;
        uint8_t* d = map + static_cast<size_t>(y) * cells;
        for (int x = 1; x < cells; ++x) d[x] |= s[x - 1];
        for (int x = 0; x + 1 < cells; ++x) d[x] |= s[x + 1];
    }
    free(copy);
    return 0;
}

// Keeps a cell only if the two cells on each side are set as well. Cells beyond the ends of the
// row are not asked for, so a run touching an end is not shortened there.
int ErodeBlocksH(uint8_t* map, int cells, int rows) {
    if (!map || cells < 3) return 0;
    uint8_t* copy = static_cast<uint8_t*>(malloc(static_cast<size_t>(cells) * rows));
    if (!copy) return 34;
    memcpy(copy, map, static_cast<size_t>(cells) * rows);
    for (int y = 0; y < rows; ++y) {
        const uint8_t* s = copy + static_cast<size_t>(y) * cells;
        uint8_t* d = map + static_cast<size_t>(y) * cells;
        for (int k = 1; k <= 2; ++k) {
            for (int x = k; x < cells; ++x) d[x] &= s[x - k];
            for (int x = 0; x + k < cells; ++x) d[x] &= s[x + k];
        }
    }
    free(copy);
    return 0;
}

// Widens each seed to the whole peak around it. With counts 0, 10, 30, 66, 40, 20, 0 and a seed at
// the 66, the floor is 26.4 and the entries 30, 66 and 40 are set. Entries already set stay set.
void fp_spread(const int* count, int n, const uint8_t* seeds, uint8_t* set) {
    int r = 0;
    while (r < n) {
        if (!seeds[r]) {
            ++r;
            continue;
        }
        // The peak is sought up to 5 places either side of the seed, since the first seed met is
        // often on the flank; the first of equal maxima wins.
        const int lo = std::max(0, r - 5), hi = std::min(r + 5, n - 1);
        int p = lo;
        for (int k = lo + 1; k <= hi; ++k)
            if (count[k] > count[p]) p = k;
        const double floor = 0.4 * count[p];
        int top = p;
        while (top > 0 && count[top - 1] >= floor) --top;
        if (top == 0) top = p;  // a spread reaching the first row collapses to the peak
        int bottom = p;
        while (bottom < n - 1 && count[bottom + 1] >= floor) ++bottom;
        // The same rule at the far end: a spread reaching the last entry is cut back to the peak.
        if (bottom == n - 1) bottom = p;
        for (int k = top; k <= bottom; ++k) set[k] = 255;
        // Skips seeds inside the finished spread. The peak may lie before r and its spread may end
        // there too, so the maximum guarantees progress.
        r = std::max(r, bottom) + 1;
    }
}

void fp_remove_tall_runs(uint8_t* map, int cells, int rows) {
    for (int c = 0; c < cells; ++c) {
        int start = -1;
        // Runs one step past the last row so that a run touching the bottom is also closed and
        // measured.
        for (int y = 0; y <= rows; ++y) {
            bool alone = false;
            if (y < rows) {
                const uint8_t* row = map + static_cast<size_t>(y) * cells;
                // Only cells with no set neighbour to the left or right count. Clearing such a
                // cell cannot make a cell of the next column stand alone, so the order of the
                // columns does not matter.
                alone = row[c] && (c == 0 || !row[c - 1]) && (c == cells - 1 || !row[c + 1]);
            }
            if (alone) {
                if (start < 0) start = y;
                continue;
            }
            // A run of 100 rows stays and one of 101 is cleared.
            if (start >= 0 && y - start > 100)
                for (int k = start; k < y; ++k) map[static_cast<size_t>(k) * cells + c] = 0;
            start = -1;
        }
    }
}

int WriteHistogramCsv(const char* name, const int* values, int n, int threshold, int level, const LogContext* ctx) {
    if (!(fp_log_mask() & 0x80u) || !name || !name[0]) return 0;
    // Levels above 2 report success without writing anything.
    if (level > 2) return 1;
    FILE* f = OpenImageLogCsv(name, ctx);
    if (!f) return 0;
    // The file is opened for appending, so this marker separates one record from the next.
    fprintf(f, "[NewFile]\n%d,%d\n", n, threshold);
    for (int i = 0; i < n; ++i) fprintf(f, "%d,", values[i]);
    fputc('\n', f);
    fclose(f);
    return 1;
}

namespace {

// Accepts angles within 0.2 radians, about 11 degrees, of a quarter turn either way.
bool near_vertical_angle(double d) {  // a horizontal edge: gradient along y
    return fabs(d - kHalfPi) < 0.2 || fabs(d + kHalfPi) < 0.2;
}
bool near_horizontal_angle(double d) {
    // Zero and both signs of pi describe the same axis, so an edge counts whichever side is
    // darker.
    return fabs(d) < 0.2 || fabs(d - kPi) < 0.2 || fabs(d + kPi) < 0.2;
}

void write_masked_dir(const uint8_t* binary, const double* dir, int W, int H, const LogContext* ctx) {
    DrawBuffer b;
    if (!b.make(W, H)) return;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const size_t i = static_cast<size_t>(y) * W + x;
            if (!binary[i]) continue;
            if (near_vertical_angle(dir[i]))
                b.put(x, y, 0, 0, 255);
            else if (near_horizontal_angle(dir[i]))
                b.put(x, y, 255, 0, 0);
            else
                b.put(x, y, 0, 200, 0);
        }
    // The buffer can go straight to the writer because make pads rows to 4 bytes by the same
    // formula.
    WriteImageLogPpm("07a_masked_dir.ppm", b.data, W, H, ctx);
}

}  // namespace

// Expects power and direction as W by H arrays in row order and changes direction for pixels added
// by the closing. The maps are overwritten without being freed, so old ones must be released
// first. Returns 34 for lack of memory, with no map left to free.
int BuildEdgeBlockMaps(const double* power, double* direction, int W, int H, unsigned mode, int band,
                       const BITMAPINFOHEADER* page, const LogContext* ctx, EdgeBlockMaps* maps) {
    *maps = EdgeBlockMaps();
    maps->W = W;
    maps->H = H;
    const size_t N = static_cast<size_t>(W) * H;
    const bool images = (fp_log_mask() & 0x20000000u) != 0;
    const char* label = "[ExtractSegmentsByProjection_hv]";

    // 1. Threshold.
    double P = 0.0;
    for (size_t i = 0; i < N; ++i) P = std::max(P, power[i]);
    // The lower bound of 1 avoids dividing by zero on a blank page and keeps very weak gradients
    // from being stretched to the full range.
    const double M = std::max(1.0, P);
    WriteLogF(0x40, ctx, "INF - %s Pow[Max/---]=[%.2f/----] Dir[---/---]=[----/----]", label, M);
    uint8_t* binary = static_cast<uint8_t*>(malloc(N ? N : 1));
    uint8_t* copy = static_cast<uint8_t*>(malloc(N ? N : 1));
    uint8_t* work = static_cast<uint8_t*>(malloc(N ? N : 1));
    std::vector<uint8_t> bins;
    int histogram[256] = {};
    int T = 0;
    try {
        bins.resize(N);
    } catch (...) {
        free(binary), free(copy), free(work);
        return 34;
    }
    if (!binary || !copy || !work) {
        free(binary), free(copy), free(work);
        return 34;
    }
    // Scales the maximum to bin 255 and cuts off fractions: with M = 510, a power of 100 lands in
    // bin 50.
    for (size_t i = 0; i < N; ++i) bins[i] = static_cast<uint8_t>(static_cast<int>(power[i] * 255.0 / M));
    for (size_t i = 0; i < N; ++i) ++histogram[bins[i]];
    T = fp_power_threshold(histogram, static_cast<long long>(N));
    for (size_t i = 0; i < N; ++i) binary[i] = bins[i] > T ? 255 : 0;
    WriteHistogramCsv("04a_histram_pow2.csv", histogram, 256, T, 2, ctx);
    WriteImageLogPgm("05a_otsu_binary.pgm", binary, W, H, W, ctx);

    // 2. Closing by the full 3 x 3 element, then directions for the pixels it added.
    static const uint8_t element[3] = {0xE0, 0xE0, 0xE0};
    // The mask before closing is kept, because the direction step must tell original pixels from
    // added ones.
    memcpy(copy, binary, N);
    memset(work, 0, N);
    // The element bytes have their top three bits set, and the anchor 1, 1 is the centre, so each
    // set pixel grows into its eight neighbours.
    DilateByElement(binary, W, H, element, 3, 3, 1, 1, work);
    // Erosion only clears, so its target has to start fully set.
    memset(binary, 255, N);
    ErodeByElement(work, W, H, element, 3, 3, 1, 1, binary);
    free(work);
    WriteImageLogPgm("06a_after_closing_binary.pgm", binary, W, H, W, ctx);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const size_t i = static_cast<size_t>(y) * W + x;
            if (!binary[i] || copy[i]) continue;
            // Tries above, below, left and right in that order and takes the direction of the
            // first original pixel. Testing the old mask keeps copied directions from spreading
            // further. A pixel with only diagonal neighbours keeps its own direction.
            if (y > 0 && copy[i - W])
                direction[i] = direction[i - W];
            else if (y + 1 < H && copy[i + W])
                direction[i] = direction[i + W];
            else if (x > 0 && copy[i - 1])
                direction[i] = direction[i - 1];
            else if (x + 1 < W && copy[i + 1])
                direction[i] = direction[i + 1];
        }
    free(copy);
    if (images) write_masked_dir(binary, direction, W, H, ctx);
    // From here on the struct owns the binary map, so later failures go through release.
    maps->binary = binary;

    // 3. Block geometry.
    int B, S;
    if (mode & 0x10)
        B = 33, S = 16;
    else if (mode & 0x20)
        B = 32, S = 16;
    else
        B = 66, S = 33;
    // The lowest four mode bits choose the horizontal ratio and bits 8 to 11 the vertical one:
    // mode 0x203 gives 0.75 and 0.7.
    const double rH = fp_fill_ratio(mode & 0xF), rV = fp_fill_ratio((mode >> 8) & 0xF);
    // Rounded up so that the last columns get a block: W = 1000 and S = 33 give 31 cells, the last
    // starting at column 990 with 10 columns.
    const int cells = (W + S - 1) / S;
    const int bands = (H + 15) / 16;
    maps->B = B;
    maps->S = S;
    maps->hCells = cells;
    maps->vBands = bands;

    // Per-pixel direction classes, as prefix sums along rows (horizontal edges) and down
    // columns (vertical edges), so every block or band count is one subtraction.
    std::vector<int> rowPrefix, colPrefix, counts, vcounts;
    std::vector<uint8_t> seeds, set;
    std::vector<int> col;
    maps->hmap = static_cast<uint8_t*>(calloc(static_cast<size_t>(cells) * H + 1, 1));
    maps->vmap = static_cast<uint8_t*>(calloc(static_cast<size_t>(W) * bands + 1, 1));
    try {
        // One extra column per row, and below one extra row, hold the zero from which each prefix
        // sum starts.
        rowPrefix.resize(static_cast<size_t>(W + 1) * H);
        colPrefix.resize(static_cast<size_t>(W) * (H + 1));
        counts.resize(static_cast<size_t>(cells) * H);
        vcounts.resize(static_cast<size_t>(W) * bands);
        // Sized for the longer side because both projections use the same two buffers.
        seeds.resize(std::max(W, H));
        col.resize(H);
        set.resize(std::max(W, H));
    } catch (...) {
        maps->release();
        return 34;
    }
    if (!maps->hmap || !maps->vmap) {
        maps->release();
        return 34;
    }
    for (int y = 0; y < H; ++y) {
        const size_t o = static_cast<size_t>(y) * W;
        int* pre = &rowPrefix[static_cast<size_t>(y) * (W + 1)];
        int* cp = &colPrefix[static_cast<size_t>(y + 1) * W];
        const int* cpPrev = &colPrefix[static_cast<size_t>(y) * W];
        pre[0] = 0;
        for (int x = 0; x < W; ++x) {
            const bool on = binary[o + x] != 0;
            pre[x + 1] = pre[x] + (on && near_vertical_angle(direction[o + x]));
            cp[x] = cpPrev[x] + (on && near_horizontal_angle(direction[o + x]));
        }
    }

    // 4. Horizontal projection.
    for (int b = 0; b < cells; ++b) {
        const int x0 = b * S, x1 = std::min(b * S + B, W);
        const int columns = x1 - x0;
        for (int y = 0; y < H; ++y) {
            const int* pre = &rowPrefix[static_cast<size_t>(y) * (W + 1)];
            // Counts the horizontal-edge pixels of columns x0 to x1 - 1 in this row.
            const int c = pre[x1] - pre[x0];
            counts[static_cast<size_t>(y) * cells + b] = c;
        }
        for (int y = 0; y < H; ++y) {
            col[y] = counts[static_cast<size_t>(y) * cells + b];
            // Measured against the real width, so a cut-off block can still qualify: 10 columns at
            // 0.75 need 8 pixels.
            seeds[y] = col[y] >= columns * rH ? 255 : 0;
            set[y] = seeds[y];
        }
        fp_spread(col.data(), H, seeds.data(), set.data());
        for (int y = 0; y < H; ++y) maps->hmap[static_cast<size_t>(y) * cells + b] = set[y];
    }

    // 5. Debug drawings of the horizontal projection.
    if (images && page) {
        DrawBuffer d;
        if (d.copy_page(page)) {
            // B / S is 2 for each block size, so the bar of a full block is at most S pixels long
            // and does not reach into the next one.
            const int per = B / S;
            for (int y = 0; y < H; ++y)
                for (int b = 0; b < cells; ++b) {
                    const int len = counts[static_cast<size_t>(y) * cells + b] / per;
                    for (int k = 0; k < len; ++k) d.put(b * S + k, y, 255, 0, 0);
                }
            WriteImageLogPpm("08a_histo_horiz.ppm", d.data, d.width, d.height, ctx);
        }
    }
    WriteImageLogPgm("09a_reduce_image_h.pgm", maps->hmap, cells, H, cells, ctx);

    // 6. Filters of the horizontal map.
    if (mode & 0x80) ClearEdgeBandsH(maps->hmap, cells, H, band);
    if (mode & 0x1000) MarkEdgeBandsH(maps->hmap, cells, H, band);
    if (mode & 0x40) {
        // Growing by 1, shrinking by 2 and growing by 1 closes gaps of up to two cells and then
        // removes runs shorter than three. Away from the row ends a lone cell becomes 3, then 0,
        // while a run of 3 goes 5, 1, 3.
        if (DilateBlocksH(maps->hmap, cells, H) || ErodeBlocksH(maps->hmap, cells, H) ||
            DilateBlocksH(maps->hmap, cells, H)) {
            maps->release();
            return 34;
        }
    }
    // 7. Tall runs of one block column are not ruled lines.
    fp_remove_tall_runs(maps->hmap, cells, H);
    WriteImageLogPgm("10a_reduce_image_h2.pgm", maps->hmap, cells, H, cells, ctx);

    // 8. Vertical projection.
    for (int k = 0; k < bands; ++k) {
        // Bands are 33 rows high and start every 16 rows whatever the mode, so neighbours overlap.
        // With H = 100 the seventh band covers only rows 96 to 99.
        const int y0 = 16 * k, y1 = std::min(16 * k + 33, H);
        const int rows = y1 - y0;
        const int* top = &colPrefix[static_cast<size_t>(y0) * W];
        const int* bottom = &colPrefix[static_cast<size_t>(y1) * W];
        int* vc = &vcounts[static_cast<size_t>(k) * W];
        for (int x = 0; x < W; ++x) {
            // Row y1 of the prefix table holds the sums of the rows before y1, so the difference
            // covers y0 to y1 - 1.
            vc[x] = bottom[x] - top[x];
            seeds[x] = vc[x] >= rows * rV ? 255 : 0;
            set[x] = seeds[x];
        }
        // The counts of a band are already contiguous, so unlike the horizontal pass no column has
        // to be copied out first.
        fp_spread(vc, W, seeds.data(), set.data());
        memcpy(maps->vmap + static_cast<size_t>(k) * W, set.data(), W);
    }
    WriteImageLogPgm("11a_reduce_image_v0.pgm", maps->vmap, W, bands, W, ctx);
    if (mode & 0x80) ClearEdgeBandsV(maps->vmap, W, bands, band);
    if (mode & 0x1000) MarkEdgeBandsV(maps->vmap, W, bands, band);
    if (images && page) {
        DrawBuffer d;
        if (d.copy_page(page)) {
            for (int k = 0; k < bands; ++k)
                for (int x = 0; x < W; ++x) {
                    // Halving limits a full band of 33 to 16 pixels, the distance to the next
                    // band.
                    const int len = vcounts[static_cast<size_t>(k) * W + x] / 2;
                    for (int j = 0; j < len; ++j) d.put(x, 16 * k + j, 255, 0, 0);
                }
            WriteImageLogPpm("12a_histo_vert.ppm", d.data, d.width, d.height, ctx);
        }
    }
    WriteImageLogPgm("13a_reduce_image_v.pgm", maps->vmap, W, bands, W, ctx);
    return 0;
}
