// Rounded table corners (a white cut across the corner with an arc inside) on the working
// image, and diagonal strokes through cells (struck-out cells) on the page image.
#include <stdlib.h>

#include "srccmn/segments.h"
#include "srctablemain/tablesteps.h"
#include "tablesettings.h"

namespace {

// Reads outside the image are white.
inline bool work_black(const uint8_t* image, int32_t rowBytes, int32_t x, int32_t y) {
    // The width is taken from the row length, so padding bits at the end of a row count as inside
    // the image.
    if (x < 0 || y < 0 || x >= rowBytes * 8 || y >= work_height) return false;
    return (image[static_cast<size_t>(y) * rowBytes + (x >> 3)] >> (7 - (x & 7))) & 1;
}

// Page rows are taken as packed to whole bytes with no further padding: 2481 pixels make 311
// bytes.
inline int32_t page_row_bytes() { return (page_width + 7) / 8; }

inline bool page_black(const uint8_t* page, int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= page_width || y >= page_height) return false;
    return (page[static_cast<size_t>(y) * page_row_bytes() + (x >> 3)] >> (7 - (x & 7))) & 1;
}

// Inclusive limits in page pixels that the end point of a probe may not leave.
struct TraceBox {
    int32_t left, top, right, bottom;
};

// One probe of 31 columns from (x, y); sx, sy the direction of travel.
bool probe_columns(const uint8_t* page, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy) {
    // More than 24 of the 31 columns must hit: the probe is decided once that is reached or
    // out of reach.
    // Each column's five rows are read from one byte column with one bit; rows and columns
    // outside the page are white.
    const int32_t rowBytes = page_row_bytes(), pw = page_width, ph = page_height;
    int32_t counted = 0;
    for (int32_t k = 0; k <= 30; ++k) {
        const int32_t col = x + k * sx;
        // The row follows the slope h / w, rounded down per column; going up, the offset is one
        // column ahead. With w = 100 and h = 50 the last column lies 15 rows away in either
        // direction.
        const int32_t row = sy > 0 ? y + k * h / w : y - (k + 1) * h / w;
        bool hit = false;
        if (col >= 0 && col < pw) {
            const uint8_t* p = page + (col >> 3);
            const uint8_t bit = static_cast<uint8_t>(0x80u >> (col & 7));
            // A column hits when one of the five rows around the ideal one is black, which absorbs
            // rounding and a slightly wavy stroke.
            const int32_t r1 = row - 2 < 0 ? 0 : row - 2, r2 = row + 2 >= ph ? ph - 1 : row + 2;
            for (int32_t r = r1; r <= r2 && !hit; ++r) hit = (p[static_cast<size_t>(r) * rowBytes] & bit) != 0;
        }
        counted += hit;
        if (counted > 24) return true;
        // The seventh miss ends the probe, since at most 24 hits are then possible.
        if (counted + (30 - k) <= 24) return false;
    }
    return false;
}

// Tries m starts shifted along x, then m shifted along y, and takes the first that matches. x and
// y come by value, so the caller may pass its own position as the output; on failure the outputs
// stay unchanged.
bool probe(const uint8_t* page, int32_t x, int32_t y, int32_t w, int32_t h, int32_t* xo, int32_t* yo, int32_t m,
           const TraceBox& box, int32_t sx, int32_t sy) {
    const int32_t drop = 31 * h / w;
    auto fits = [&](int32_t far, int32_t endRow) {
        if (sx < 0 ? far < box.left : far > box.right) return false;
        return sy > 0 ? endRow <= box.bottom : endRow >= box.top;
    };
    for (int32_t j = 0; j < m; ++j) {
        const int32_t sxj = x + j * sx;
        // far is the last column read, and the next probe starts on it, so successive probes share
        // one column.
        const int32_t far = sxj + 30 * sx, endRow = y + sy * drop;
        if (!fits(far, endRow)) continue;
        if (probe_columns(page, sxj, y, w, h, sx, sy)) {
            *xo = far;
            *yo = endRow;
            return true;
        }
    }
    for (int32_t j = 0; j < m; ++j) {
        const int32_t yj = y + j * sy;
        const int32_t far = x + 30 * sx, endRow = yj + sy * drop;
        if (!fits(far, endRow)) continue;
        if (probe_columns(page, x, yj, w, h, sx, sy)) {
            *xo = far;
            *yo = y + sy * (drop + j);
            return true;
        }
    }
    return false;
}

// A stroke traced from both ends towards the middle: a (sxA, syA) from (ax, ay), b back
// from (bx, by). Success for a continuation of a at x >= right - m, of b at x < left + m
// (x <= left + m when inclusive).
int32_t trace_two_ways(const uint8_t* page, const TraceBox& box, int32_t ax, int32_t ay, int32_t sxA, int32_t syA,
                       int32_t bx, int32_t by, int32_t w, int32_t h, int32_t m, bool inclusiveB) {
    // w is a divisor in the slope calculation, so an empty size has to leave first.
    if (w <= 0 || h <= 0) return 0;
    const int32_t mid = (box.left + box.right) / 2;
    bool reachedA = false, reachedB = false;
    int32_t x = ax, y = ay;
    // Expects sxA = +1, as both callers pass: each success moves x at least 30 columns on, so the
    // loop ends past the middle or at the first failed probe.
    while (x <= mid) {
        reachedA = probe(page, x, y, w, h, &x, &y, m, box, sxA, syA);
        if (!reachedA) break;
    }
    int32_t u = bx, v = by;
    while (u >= mid) {
        reachedB = probe(page, u, v, w, h, &u, &v, m, box, -sxA, -syA);
        if (!reachedB) break;
    }
    // Both halves got past the middle, which is enough for the stroke to count as complete.
    if (reachedA && reachedB) return 1;
    // Only one half got past the middle, so it has to make up for the other by running on to
    // within m of the far side.
    if (reachedA) {
        for (;;) {
            if (x >= box.right - m) return 1;
            if (!probe(page, x, y, w, h, &x, &y, m, box, sxA, syA)) return 0;
        }
    }
    if (reachedB) {
        for (;;) {
            if (inclusiveB ? box.left + m >= u : u < box.left + m) return 1;
            if (!probe(page, u, v, w, h, &u, &v, m, box, -sxA, -syA)) return 0;
        }
    }
    return 0;
}

}  // namespace

// Collects the outer lines of the table from its cells and tells whether they meet at their
// starting ends. The line indexes are stored even when the answer is 0, and the caller goes on
// using them; only cellCount <= 0 leaves them unset.
int32_t table_corners_closed(int32_t cellCount, int32_t* left, int32_t* right, int32_t* top, int32_t* bottom,
                             const VLINE* vlines, const HLINE* hlines, const CELLFRAME* cells) {
    if (cellCount <= 0) return 0;
    *left = cells[0].leftLine;
    *right = cells[0].rightLine;
    *top = cells[0].topLine;
    *bottom = cells[0].bottomLine;
    for (int32_t i = 1; i < cellCount; ++i) {
        const CELLFRAME& c = cells[i];
        if (c.leftLine == *right) *right = c.rightLine;
        if (c.leftLine == *left) *bottom = c.bottomLine;
        // A cell that begins before the first one's left or top line means the first cell is not
        // the top left corner of the table.
        if (vlines[c.leftLine].order < vlines[*left].order || hlines[c.topLine].order < hlines[*top].order) return 0;
    }
    const int32_t t = join_tolerance;
    const VLINE& L = vlines[*left];
    return hlines[*top].x1 <= L.x2 + t && hlines[*bottom].x1 <= L.x2 + t && L.y1 <= hlines[*top].y2 + t &&
           vlines[*right].y1 <= hlines[*top].y2 + t;
}

// Counts black pixels on a diagonal from x to xEnd inclusive. The y limits may come in either
// order, and a dx that points away from xEnd gives 0.
void count_along_path(const uint8_t* image, int32_t rowBytes, int32_t x, int32_t xEnd, int32_t y, int32_t limitA,
                      int32_t limitB, int32_t dx, int32_t dy, int32_t* count) {
    *count = 0;
    if ((dx > 0 && x > xEnd) || (dx < 0 && x < xEnd) || dx == 0) return;
    const int32_t lo = limitA < limitB ? limitA : limitB, hi = limitA < limitB ? limitB : limitA;
    do {
        if (work_black(image, rowBytes, x, y)) ++*count;
        // Tested after the count, so the first point beyond the limits is still included.
        if (y < lo || y > hi) return;
        x += dx;
        y += dy;
    } while (dx > 0 ? x <= xEnd : x >= xEnd);
}

// Works on 45 degree cuts across one corner. First a cut at the outer corner must be fully white,
// then a black arc must be met further in, and finally a nearly white cut must follow on the inner
// side.
int32_t test_round_corner(CMNINFO* cmn, const CELLFRAME* cell, int32_t dx, int32_t dy, const uint8_t* image,
                          int32_t rowBytes) {
    const int32_t X = dx < 0 ? cell->left : cell->right;
    const int32_t Y = dy > 0 ? cell->top : cell->bottom;
    const int32_t IX = dx < 0 ? cell->innerLeft : cell->innerRight;
    const int32_t IY = dy > 0 ? cell->innerTop : cell->innerBottom;
    const int32_t tv = abs(IX - X), th = abs(IY - Y);
    // Sides whose thicknesses differ more than sixfold are not compared.
    if (tv * 6 < th || th * 6 < tv) return 0;
    const int32_t t = (tv + th) / 2;
    int32_t S = cell->right - cell->left;
    if (cell->bottom - cell->top < S) S = cell->bottom - cell->top;
    const int32_t r = cmn->corner_extent;
    // The white cut is sought from half the expected corner size down to just above a quarter: r =
    // 40 tries 20 to 11. An r of 0 or 1 fails at once, so corner_extent has to be set before.
    int32_t i = r / 2;
    if (i <= r / 4) return 0;
    int32_t n = 0;
    count_along_path(image, rowBytes, X - i * dx, X, Y, Y, Y + i * dy, dx, dy, &n);
    while (n != 0) {
        --i;
        if (i <= r / 4) return 0;
        count_along_path(image, rowBytes, X - i * dx, X, Y, Y, Y + i * dy, dx, dy, &n);
    }
    const int32_t j = t / 2;
    bool arc = false;
    const int32_t kEnd = (tv > th ? tv : th) + j + t;
    // Looks for the arc close to the outer corner: a cut at distance k counts when about 70 per
    // cent of it is black, for k = 10 at least 7 pixels.
    for (int32_t k = j; k <= kEnd && !arc; ++k) {
        count_along_path(image, rowBytes, X - k * dx, X, Y, Y, Y + k * dy, dx, dy, &n);
        if (n >= static_cast<int32_t>(k * 0.7 + 0.5)) arc = true;
    }
    // Without an arc so far the search may go half as far again, but not beyond the shorter side
    // of the cell.
    const int32_t limit = arc ? r : static_cast<int32_t>(r * 1.5);
    if (limit < S) S = limit;
    if (S < j) return 0;
    int32_t hits = 0;
    for (int32_t m = j; m <= S; ++m) {
        // At m = 2 the threshold for a black cut below works out at 0, which any path would meet.
        if (m == 2) continue;
        count_along_path(image, rowBytes, X - (t + m) * dx, IX + dx, IY + dy, IY, IY + m * dy, dx, dy, &n);
        // White behind the arc settles it. With t = 4 and m = 16 a single black pixel is
        // tolerated, and 20 is added as a sample of the corner size unless the line tracing has
        // measured it.
        if (arc && n <= static_cast<int32_t>((t + m - 2) * 0.1)) {
            if (cmn->extent_measured == 0) {
                cmn->extent_sum += m + t;
                ++cmn->extent_samples;
            }
            return 1;
        }
        // An arc not met at the outer corner needs two black cuts here, which need not be
        // neighbours.
        if (n >= static_cast<int32_t>((m - 2) * 0.7 + 0.5) && ++hits >= 2) arc = true;
    }
    return 0;
}

// Tests cells on the table's outer lines and stores the result as bits in corners. The samples
// gathered on the way change corner_extent only at the end, so the same size applies to all cells
// of one call.
void detect_round_corners(const uint8_t* image, int32_t rowBytes, CMNINFO* cmn, int32_t hlineCount,
                          const HLINE* hlines, int32_t vlineCount, const VLINE* vlines, CELLFRAME* cells,
                          int32_t cellCount) {
    (void)hlineCount;
    (void)vlineCount;
    if (cellCount <= 0) return;
    int32_t tl = 0, tr = 0, tt = 0, tb = 0;
    const int32_t closed = table_corners_closed(cellCount, &tl, &tr, &tt, &tb, vlines, hlines, cells);
    // Table corners: top left, top right, bottom left, bottom right.
    static const int32_t kFlag[4] = {0x80, 0x40, 0x10, 0x20};
    // The cell at each table corner, -1 while none has qualified; cells rejected by the size tests
    // below are not entered.
    int32_t cornerCell[4] = {-1, -1, -1, -1};
    bool found[4] = {};
    for (int32_t ci = 0; ci < cellCount; ++ci) {
        CELLFRAME& c = cells[ci];
        c.corners = 0;
        const int32_t ow = c.right - c.left + 1, oh = c.bottom - c.top + 1;
        if (ow < cmn->min_frame_size || oh < cmn->min_frame_size) continue;
        if (!(c.innerTop < c.innerBottom && c.innerLeft < c.innerRight)) continue;
        // The inner rectangle must keep more than four fifths of the outer one in both directions:
        // for an outer span of 100 the inner size must exceed 80.
        if (!(c.innerBottom - c.innerTop + 1 > ((c.bottom - c.top) * 4 + 4) / 5 &&
              c.innerRight - c.innerLeft + 1 > ((c.right - c.left) * 4 + 4) / 5))
            continue;
        const bool onTop = c.topLine == tt, onBottom = c.bottomLine == tb;
        const bool onLeft = c.leftLine == tl, onRight = c.rightLine == tr;
        if (onTop && onLeft) cornerCell[0] = ci;
        if (onTop && onRight) cornerCell[1] = ci;
        if (onBottom && onLeft) cornerCell[2] = ci;
        if (onBottom && onRight) cornerCell[3] = ci;
        // One outer line is enough, so a cell in the middle of the top row is tested at both upper
        // corners too.
        const bool tests[4] = {onTop || onLeft, onTop || onRight, onBottom || onLeft, onBottom || onRight};
        static const int32_t kDx[4] = {-1, 1, -1, 1}, kDy[4] = {1, 1, -1, -1};
        for (int32_t k = 0; k < 4; ++k) {
            if (!tests[k] || !test_round_corner(cmn, &c, kDx[k], kDy[k], image, rowBytes)) continue;
            // Each flag is stored twice, 0x80 becoming 0x8080; detect_cell_diagonals reads the low
            // byte.
            c.corners |= kFlag[k] | (kFlag[k] << 8);
            found[k] = true;
        }
    }
    const int32_t foundCount = found[0] + found[1] + found[2] + found[3];
    // Two rounded corners on a closed table are taken as proof for the others, so the corner cells
    // still lacking a flag receive it.
    if (closed && foundCount >= 2)
        for (int32_t k = 0; k < 4; ++k)
            if (cornerCell[k] >= 0 && !found[k]) cells[cornerCell[k]].corners |= kFlag[k] | (kFlag[k] << 8);
    if (cmn->extent_measured == 0 && cmn->extent_samples != 0)
        cmn->corner_extent = cmn->extent_sum / cmn->extent_samples;
}

// startY is the lower edge and endY the upper one, which is why they change places in the box.
int32_t trace_rising_diagonal(const uint8_t* page, int32_t left, int32_t startY, int32_t right, int32_t endY,
                              int32_t w, int32_t h, int32_t m) {
    const TraceBox box{left, endY, right, startY};
    return trace_two_ways(page, box, left, startY, 1, -1, right, endY, w, h, m, true);
}

// Like the rising trace but going down, and the closing limit on the left side is exclusive.
int32_t trace_falling_diagonal(const uint8_t* page, int32_t left, int32_t startY, int32_t right, int32_t endY,
                               int32_t w, int32_t h, int32_t m) {
    const TraceBox box{left, startY, right, endY};
    return trace_two_ways(page, box, left, startY, 1, 1, right, endY, w, h, m, false);
}

// Returns 2 when a second stroke runs parallel to the one from (x1, yA) to (x2, yB), as in
// hatching, and 1 when there is none or the width is empty.
int32_t confirm_lone_diagonal(const uint8_t* page, int32_t x1, int32_t yA, int32_t x2, int32_t yB) {
    const int32_t W = x2 - x1 + 1, H = abs(yA - yB) + 1;
    if (W <= 0) return 1;
    const int32_t s = yB >= yA ? 1 : -1;
    // Shifts the stroke sideways by 30 to 50 per cent of the width. With W = 100 the first shifted
    // path has 69 columns and needs more than 55 of them black.
    for (int32_t c = x1 + W * 30 / 100; c <= x1 + W * 50 / 100; ++c) {
        int32_t black = 0;
        for (int32_t col = c, n = 1; col <= x2 - 1; ++col, ++n) black += page_black(page, col, yA + s * (n * H / W));
        if (black > (x2 - c) * 80 / 100) return 2;
    }
    // The same shifts from the other end, for a neighbour on the other side; W = 100 gives x2 - 30
    // down to x2 - 50.
    const int32_t from = x2 + ((x1 - x2) * 30 - 30) / 100, to = x2 + ((x1 - x2) * 50 - 50) / 100;
    for (int32_t c = from; c >= to; --c) {
        int32_t black = 0;
        for (int32_t col = c, n = 1; col >= x1 + 1; --col, ++n) black += page_black(page, col, yB - s * (n * H / W));
        if (black > (c - x1) * 80 / 100) return 2;
    }
    return 1;
}

// Both corners are inclusive, and an empty rectangle gives 0 instead of a division by zero.
float black_ratio(const uint8_t* page, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (x2 < x1 || y2 < y1) return 0.0f;
    int64_t black = 0;
    for (int32_t y = y1; y <= y2; ++y)
        for (int32_t x = x1; x <= x2; ++x) black += page_black(page, x, y);
    return static_cast<float>(black) / (static_cast<float>(x2 - x1 + 1) * static_cast<float>(y2 - y1 + 1));
}

// Sets diagonal to 1 for a falling stroke, 2 for a rising one and 0 for none. The cell's inner
// rectangle is scaled up to page pixels, and detect_round_corners has to run first, as its flags
// shorten the strokes.
void detect_cell_diagonals(const uint8_t* page, CELLFRAME* cells, int32_t cellCount, XYLABEL, const CMNINFO* cmn) {
    const int32_t R = page_reduction > 0 ? page_reduction : 1;
    for (int32_t ci = 0; ci < cellCount; ++ci) {
        CELLFRAME& c = cells[ci];
        c.diagonal = 0;
        const int32_t left = c.innerLeft * R, top = c.innerTop * R, right = c.innerRight * R,
                      bottom = c.innerBottom * R;
        const int32_t w = right - left + 1, h = bottom - top + 1;
        if (w <= 0 || h <= 0) continue;
        const float wf = static_cast<float>(w), hf = static_cast<float>(h);
        if ((wf / hf > hf / wf ? wf / hf : hf / wf) > 30.0f) continue;
        // The search margin is 25 pixels, or half the shorter side in small cells: 100 by 60 gives
        // 25, 60 by 40 gives 20.
        const int32_t m = (w / 2 >= 25 && h >= 50) ? 25 : (w / 2 < h / 2 ? w / 2 : h / 2);
        if (!(m <= left && m <= right && m <= top && m <= bottom && w >= 30 && h >= 30)) continue;
        int32_t g = 0;
        // A rising stroke takes precedence here; the falling one is tried only when it fails.
        if (trace_rising_diagonal(page, left, bottom, right, top, w, h, m))
            g = 2;
        else if (trace_falling_diagonal(page, left, top, right, bottom, w, h, m))
            g = 1;
        int32_t l2 = left, r2 = right;
        const int32_t flags = c.corners & 0xFF;
        // A stroke may stop at a rounded corner, so its ends are drawn in by the corner size. w
        // and h stay those of the full cell, which keeps the slope. A corner_extent of 12 with R =
        // 2 shifts a flagged end by 24 pixels.
        if (flags && cmn) {
            const int32_t size = cmn->corner_extent * R;
            l2 = left + ((flags & 0x10) ? size : 0);
            r2 = right - ((flags & 0x40) ? size : 0);
            if (trace_rising_diagonal(page, l2, bottom, r2, top, w, h, m)) g = 2;
            // The falling trace takes its own two corners off in addition to those of the rising
            // one, and its success overrides g.
            const int32_t l3 = l2 + ((flags & 0x80) ? size : 0), r3 = r2 - ((flags & 0x20) ? size : 0);
            if (trace_falling_diagonal(page, l3, top, r3, bottom, w, h, m)) {
                g = 1;
                l2 = l3;
                r2 = r3;
            }
        }
        // A stroke with a parallel neighbour is dropped, since it belongs to a pattern and does
        // not strike out the cell.
        if (g == 1 && confirm_lone_diagonal(page, l2, top, r2, bottom) == 1) c.diagonal = 1;
        if (g == 2 && confirm_lone_diagonal(page, l2, bottom, r2, top) == 1) c.diagonal = 2;
        // Over a fifth of black in the whole interior speaks for shading or dense content, so the
        // stroke is discarded.
        if (c.diagonal && black_ratio(page, left, top, right, bottom) > 0.2f) c.diagonal = 0;
    }
}

// Appends one line record for each marked cell while there is room; cells beyond kMaxLines are
// passed over.
void diagonals_to_lines(const CELLFRAME* cells, int32_t cellCount, int32_t* hlineCount, HLINE* hlines) {
    for (int32_t ci = 0; ci < cellCount; ++ci) {
        const CELLFRAME& c = cells[ci];
        if (!c.diagonal || *hlineCount >= kMaxLines) continue;
        HLINE& l = hlines[*hlineCount];
        l = HLINE{};
        // The ends lie halfway between the outer and inner edges, in the middle of the border:
        // left 10 and innerLeft 14 give 12.
        l.x1 = (c.left + c.innerLeft) / 2;
        l.x2 = (c.right + c.innerRight) / 2;
        l.y1 = (c.top + c.innerTop) / 2;
        l.y2 = (c.bottom + c.innerBottom) / 2;
        l.order = *hlineCount;
        l.rightX = l.x2;
        l.leftX = l.x1;
        // y1 and y2 hold the upper and lower edge for both kinds, so only leftY and rightY tell a
        // falling stroke from a rising one.
        l.rightY = c.diagonal == 1 ? l.y2 : l.y1;
        l.leftY = c.diagonal == 1 ? l.y1 : l.y2;
        l.link = 0;
        l.pairing = 1;
        l.kind = 3;
        l.thickness = 3.0f;
        ++*hlineCount;
    }
}
