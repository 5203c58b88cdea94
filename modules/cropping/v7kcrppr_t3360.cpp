// The T3360 edge path: rows and columns compared with profiles taken at the page's own
// margins, where only the scanner's background shows; an edge is the first place that
// departs from the background with a strong enough gradient.
#include <algorithm>
#include <cstring>

#include "crop_engine.h"
#include "win32/memory.h"

namespace crop {

namespace {

// Truncates instead of rounding: at 150 dpi, 3 mm gives 17 pixels and 10 mm gives 59.
inline int mm(int dpi, double k) { return static_cast<int>(dpi * k / 25.4); }

// Positive where values fall as the index rises, negative where they rise. Both neighbours are
// read, so i must stay within 1 .. length - 2; the callers clip their scan ranges for this.
inline int grad(const unsigned char* v, int i) { return std::max(-128, std::min(127, int(v[i - 1]) - int(v[i + 1]))); }

int fail(const char* message, int code) {
    CROP_STEP("[ERROR]", message);
    return code;
}

// Search state of one call: the window, the references and the rejected columns.
struct Search {
    // The page, the references and both buffers are borrowed and must outlive the search.
    const ImageRecord* im;
    T3360Refs refs;
    int W, H, nc, thick;
    // Starts as a copy of the page's window, so verify can widen it for a moment without touching
    // the page record.
    int left, top, right, bottom;  // the window
    // Null when the search comes from edge_v, which uses column() alone; rowSearch must not be
    // called on such an object.
    unsigned char* row;            // nc x W
    unsigned char* col;            // nc x H
    // Kept for the whole search: a column rejected in one row is refused in all later rows,
    // separately for each scan direction.
    std::vector<int> rejectedLeft, rejectedRight;

    Search(const ImageRecord* page, const T3360Refs& r, unsigned char* rowBuf, unsigned char* colBuf, int thickPaper)
        : im(page), refs(r), W(page->width), H(page->height), nc(BytesPerPixel(page)), thick(thickPaper),
          left(page->left), top(page->top), right(page->right), bottom(page->bottom), row(rowBuf), col(colBuf) {}

    // Column x against the background: top edge t and bottom edge b (0 = none).
    void column(int x, const unsigned char* ref1, const unsigned char* ref2, bool ramp, int* t, int* b) {
        *t = *b = 0;
        if (right - left + 1 <= 1 || bottom - top + 1 <= 1) return;
        // Keeps y - 1 and y + 1 inside the profile. As y0 is at least 1, a result of 0 can stand
        // for "none".
        const int y0 = std::max(top, 1), y1 = std::min(H - 2, bottom);
        if (x < 0 || x >= W) return;
        ColumnProfiles(im, x, col);
        auto passes = [&](int y, int T) {
            for (int c = 0; c < nc; ++c) {
                const unsigned char* v = col + static_cast<size_t>(c) * H;
                // The level is compared with the top reference at this same x, while ref1 and ref2
                // only supply the background's gradient along y.
                const int bg = refs.top[static_cast<size_t>(c) * W + x];
                int g = grad(v, y);
                g = T3360_ZoneDamp(g, grad(ref1 + static_cast<size_t>(c) * H, y), grad(ref2 + static_cast<size_t>(c) * H, y),
                                   y, H, im->xres);
                // Level and gradient must both depart, in the same channel; one such channel is
                // enough.
                if (std::abs(bg - int(v[y])) > 6 && std::abs(g) > T) return true;
            }
            return false;
        };
        for (int y = y0; y <= y1; ++y)
            if (passes(y, T3360_TopThreshold(y, im->xres, ramp ? thick : 0))) {
                *t = y;
                break;
            }
        // Nothing is lost by stopping here: the bottom threshold is never below the one used for
        // the top, so the upward scan would find nothing either.
        if (*t == 0) return;
        const int T = ramp && thick ? 15 : 4;
        for (int y = y1; y >= y0; --y)
            if (passes(y, T)) {
                // When a single row passes, it counts as the top edge and the bottom stays 0.
                if (y != *t) *b = y;
                break;
            }
    }

    // Confirms a candidate column by looking further inward, 4 and 8 pixels along dir, for an edge
    // in those whole columns. A streak with only background behind it fails.
    bool verify(int x, int dir, std::vector<int>& R, int k) {
        if (std::find(R.begin(), R.end(), x) != R.end()) return false;
        // k counts scanned rows from 1, so the costly column test runs on rows 1, 4, 7 and so on.
        // The other rows accept any column not yet rejected.
        if (k % 3 != 1) return true;
        const int saveTop = top, saveBottom = bottom;
        bool ok = true;
        for (int d = 4; d <= 8 && ok; d += 4) {
            const int cx = x + dir * d;
            // Too close to the page border to test: refused for this row, but not remembered as
            // rejected.
            if (cx < 2 || cx > W - 3) {
                ok = false;
                break;
            }
            // column() reads the window members, so they are opened to full height for this call
            // and put back straight after; otherwise later rows would search with the wrong
            // window. The call overwrites col but leaves row intact, which the running row scan
            // still needs.
            top = 0;
            bottom = H - 1;
            int t, b;
            column(cx, refs.left, refs.right, false, &t, &b);
            top = saveTop;
            bottom = saveBottom;
            if (t == 0 && b == 0) {
                R.push_back(x);
                ok = false;
            }
        }
        return ok;
    }

    // Row y (k-th scanned): left and right edge columns, -1 when none.
    void rowSearch(int y, int k, int T, int* lx, int* rx) {
        *lx = *rx = -1;
        if (right - left + 1 <= 1 || bottom - top + 1 <= 1) return;
        const int x0 = std::max(left, 1), x1 = std::min(W - 2, right);
        if (x1 < x0) {
            *lx = x0;
            if (x1 != x0) *rx = x1;
            return;
        }
        RowProfiles(im, y, row);
        const int side = mm(im->xres, 5);
        auto candidate = [&](int x, int c) {
            const unsigned char* v = row + static_cast<size_t>(c) * W;
            const unsigned char* tr = refs.top + static_cast<size_t>(c) * W;
            const unsigned char* br = refs.bottom + static_cast<size_t>(c) * W;
            int g = grad(v, x);
            // Within 5 mm of either side the background has a gradient of its own, so up to half
            // of it, capped at 8, is taken off. With f = 8, g = 20 becomes 16 and g = 5 becomes 2;
            // negative gradients mirror this.
            if (x < side || x >= W - side) {
                const int gt = grad(tr, x), gb = grad(br, x);
                const int f = std::max(0, std::min(8, std::max(gt, gb)));
                const int m = std::max(-8, std::min(0, std::min(gt, gb)));
                if (f > 0 && g > 0)
                    g = g < f ? g * 50 / 100 : g - f * 50 / 100;
                else if (std::min(gt, gb) < 0 && g < 0)
                    g = m < g ? g * 50 / 100 : g - m * 50 / 100;
            }
            return std::abs(int(tr[x]) - int(v[x])) > 6 && std::abs(g) > T;
        };
        // Scans inward from the left. The first channel that passes decides: verify runs once for
        // the column, and a refusal moves on to the next column.
        for (int x = x0; x <= x1 && *lx < 0; ++x)
            for (int c = 0; c < nc; ++c)
                if (candidate(x, c)) {
                    if (verify(x, 1, rejectedLeft, k)) *lx = x;
                    break;
                }
        for (int x = x1; x >= x0; --x) {
            bool done = false;
            for (int c = 0; c < nc; ++c)
                if (candidate(x, c)) {
                    if (verify(x, -1, rejectedRight, k)) {
                        // Reaching the left edge's own column ends the scan with no right edge, so
                        // one column is never reported twice.
                        if (x != *lx) *rx = x;
                        done = true;
                    }
                    break;
                }
            if (done) break;
        }
    }
};

// Rounds up to a multiple of s, with 0 moved to s so that the outermost line is not scanned. For s
// = 11, an edge of 25 gives 33 and 22 stays 22.
int first_multiple(int edge, int s) { return edge == 0 ? s : (edge + s - 1) / s * s; }

}  // namespace

// Reduces gradient g at row y by the part the background shows there too. g1 and g2 are the
// references' gradients; p, the percentage kept, comes from five zones split at 3 and 10 mm from
// the top and bottom.
int T3360_ZoneDamp(int g, int g1, int g2, int y, int H, int xdpi) {
    int p;
    // A zero gradient can't exceed any threshold, so in this mode no edge is found in the first
    // 3.6 mm.
    if (g_state.T3360Mode == 2 && y < mm(xdpi, 3.6)) return 0;
    if (y < mm(xdpi, 3))
        p = g_settings.YokoSujiPos[0];
    else if (y < mm(xdpi, 10))
        p = g_settings.YokoSujiPos[1];
    else if (y < H - mm(xdpi, 10))
        p = g_settings.YokoSujiPos[2];
    else if (y < H - mm(xdpi, 3))
        p = g_settings.YokoSujiPos[3];
    else
        p = g_settings.YokoSujiPos[4];
    if (g > 0) {
        const int M = std::max(0, std::min(20, std::max(g1, g2)));
        // With p = 50 and M = 20, g = 30 becomes 20 and g = 10 becomes 5. p = 100 leaves g as it
        // is; p = 0 removes the background's share entirely. Both branches meet at g = M, so there
        // is no jump.
        if (M != 0) g = g < M ? p * g / 100 : g - (100 - p) * M / 100;
        return g;
    }
    if (g < 0 && std::min(g1, g2) < 0) {
        const int m = std::max(-20, std::min(0, std::min(g1, g2)));
        g = m < g ? p * g / 100 : g - (100 - p) * m / 100;
    }
    return g;
}

// For thick paper the threshold climbs from 4 at 6.5 mm to 15 at 10 mm. At 150 dpi that is rows 38
// to 59, and row 48 gives 4 + 110 / 21 = 9. Otherwise it is 4 everywhere.
int T3360_TopThreshold(int y, int xdpi, int thick) {
    if (!thick) return 4;
    const int a = mm(xdpi, 6.5), b = mm(xdpi, 10);
    if (y < a) return 4;
    if (y < b) return 4 + 11 * (y - a) / (b - a);
    return 15;
}

// Reduces a 150 dpi page to 100 dpi by dropping every third row and column, without averaging. On
// failure out is left untouched.
int T3360_GetMiniImg(const ImageRecord* src, ImageRecord* out) {
    if (!src || !out) return V7KCRPPR_ERR_NULL;
    if (src->xres != 150 || src->yres != 150) return V7KCRPPR_ERR_NULL;
    if (!UsableImage(src)) return V7KCRPPR_ERR_NULL;
    // out->bpp is an input: the caller sets 24 for colour, and anything else gives 8 bits taken
    // from the first channel of each pixel.
    const int sbp = BytesPerPixel(src), bp = out->bpp == 24 ? 3 : 1;
    if (bp > sbp) return V7KCRPPR_ERR_NULL;
    // Always even, so the pairwise copy below never overruns a row; up to two source columns or
    // rows at the end are dropped. A width of 1000 gives 666.
    const int w = src->width / 3 * 2, h = src->height / 3 * 2;
    if (w <= 0 || h <= 0) return V7KCRPPR_ERR_NULL;
    const size_t bpl = static_cast<size_t>(w) * bp;
    unsigned char* data = static_cast<unsigned char*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(bpl * h)));
    if (!data) return fail("MemoryAllocate", V7KCRPPR_ERR_MEMORY);
    for (int j = 0; j < h; ++j) {
        const unsigned char* s = src->data + static_cast<size_t>(3 * j / 2) * src->bytesPerLine;
        unsigned char* d = data + j * bpl;
        // Source columns 0, 1, 3, 4, ...: pairs of pixels every three.
        for (int i = 0; i < w; i += 2) {
            const unsigned char* a = s + static_cast<size_t>(3 * i / 2) * sbp;
            for (int c = 0; c < bp; ++c) {
                d[i * bp + c] = a[c];
                d[(i + 1) * bp + c] = a[sbp + c];
            }
        }
    }
    // The block passes to the caller, who must release it. A pointer already held in out is
    // overwritten, not freed.
    out->data = data;
    out->reserved = 0;
    out->bpp = bp == 3 ? 24 : 8;
    out->width = w;
    out->height = h;
    out->bytesPerLine = static_cast<int32_t>(bpl);
    out->imageSize = static_cast<int32_t>(bpl * h);
    out->xres = out->yres = 100;
    out->left = 0;
    out->top = 0;
    out->right = w - 1;
    out->bottom = h - 1;
    return 0;
}

// Fills out with the top row, bottom row, left column and right column, in that order, each taken
// 2 pixels inside the page border. T3360_Refs relies on this layout.
void T3360_MakeStdData(const ImageRecord* im, unsigned char* out) {
    const int W = im->width, H = im->height, nc = BytesPerPixel(im);
    const size_t w = size_t(W) * nc, h = size_t(H) * nc;
    RowProfiles(im, 2, out);
    RowProfiles(im, H - 3, out + w);
    ColumnProfiles(im, 2, out + 2 * w);
    ColumnProfiles(im, W - 3, out + 2 * w + h);
}

// Returns pointers into d, not copies, so d must outlive the result.
T3360Refs T3360_Refs(const ImageRecord* im, const unsigned char* d) {
    const size_t w = size_t(im->width) * BytesPerPixel(im), h = size_t(im->height) * BytesPerPixel(im);
    return T3360Refs{d, d + w, d + 2 * w, d + 2 * w + h};
}

void T3360_RefColumns(const ImageRecord* im, int xl, int xr, unsigned char* outL, unsigned char* outR) {
    xl = std::max(xl, 2);
    xr = std::min(xr, im->width - 3);
    ColumnProfiles(im, xl, outL);
    ColumnProfiles(im, xr, outR);
}

// Scans rows 2 mm apart, or 4 mm when pass is non-zero (7 or 15 rows at 100 dpi), and appends the
// edges found to side without clearing it.
int T3360_GetEdgeH(const ImageRecord* im, const T3360Refs& refs, size_t rowSize, size_t colSize, int pass,
                   EdgeList& side, int thick) {
    const int s = std::max(1, mm(im->xres, pass ? 4 : 2));
    HeapBlock rowBuf(std::max(rowSize, size_t(im->width) * BytesPerPixel(im)));
    HeapBlock colBuf(std::max(colSize, size_t(im->height) * BytesPerPixel(im)));
    if (!rowBuf.p || !colBuf.p) return MemoryError();
    Search q(im, refs, rowBuf.p, colBuf.p, thick);
    const int T = thick ? 15 : 4;
    int k = 0;
    for (int y = first_multiple(std::max(0, q.top), s); y < std::min(q.H - 2, q.bottom); y += s) {
        int lx, rx;
        q.rowSearch(y, ++k, T, &lx, &rx);
        if (lx >= 0) side.push_back(EdgePoint{lx, y, kSideLeft, 0});
        if (rx >= 0) side.push_back(EdgePoint{rx, y, kSideRight, 0});
    }
    return 0;
}

namespace {

int edge_v(const ImageRecord* im, const unsigned char* topRef, const unsigned char* outerL, const unsigned char* outerR,
           const unsigned char* innerL, const unsigned char* innerR, int xl, int xr, int step, EdgeList& tb, int thick) {
    HeapBlock colBuf(size_t(im->height) * BytesPerPixel(im));
    if (!colBuf.p) return MemoryError();
    // column() reads only the top reference from here, so the same pointer fills the bottom slot.
    T3360Refs refs{topRef, topRef, outerL, outerR};
    Search q(im, refs, nullptr, colBuf.p, thick);
    const int two = mm(im->xres, 2);
    for (int x = first_multiple(std::max(0, q.left), step); x < std::min(q.W - 2, q.right); x += step) {
        // Columns between xl and xr are compared with the inner references, those outside with the
        // page's margins. A null innerL turns this off.
        const bool inner = innerL && x >= xl && x <= xr;
        int t, b;
        q.column(x, inner ? innerL : outerL, inner ? innerR : outerR, true, &t, &b);
        // 0 marks a solid pair, top and bottom more than 2 mm apart; 1 marks a doubtful point,
        // lone or part of a close pair. T3360_RmvEdgeV decides on the doubtful ones.
        const int work = t && b && b - t > two ? 0 : 1;
        if (t) tb.push_back(EdgePoint{x, t, kSideTop, work});
        if (b) tb.push_back(EdgePoint{x, b, kSideBottom, work});
    }
    return 0;
}

}  // namespace

int T3360_GetEdgeV(const ImageRecord* im, const T3360Refs& refs, const unsigned char* innerL,
                   const unsigned char* innerR, int xl, int xr, int pass, EdgeList& tb, int thick) {
    return edge_v(im, refs.top, refs.left, refs.right, innerL, innerR, xl, xr, std::max(1, mm(im->xres, pass ? 4 : 2)),
                  tb, thick);
}

int T3360_GetEdgeV(const ImageRecord* im, const unsigned char* topRef, const unsigned char* ref1,
                   const unsigned char* ref2, EdgeList& tb, int thick) {
    return edge_v(im, topRef, ref1, ref2, nullptr, nullptr, 0, -1, std::max(1, mm(im->xres, 2)), tb, thick);
}

int T3360_RmvEdgeV(const ImageRecord* im, EdgeList& V, const EdgeList& Hl) {
    const int W = im->width, m10 = mm(im->xres, 10), m20 = mm(im->xres, 20), m5 = mm(im->xres, 5);
    // Counts per side for the outer 10 mm and the 10 mm next to it, taken before anything is
    // erased.
    int inL = 0, nextL = 0, inR = 0, nextR = 0;
    for (const EdgePoint& p : V) {
        if (p.x <= m10) ++inL;
        else if (p.x <= m20) ++nextL;
        if (p.x >= W - m10) ++inR;
        else if (p.x >= W - m20) ++nextR;
    }
    // Points only in the outer 10 mm are the scanner's frame, not the document.
    if (inL && !nextL) V.erase(std::remove_if(V.begin(), V.end(), [&](const EdgePoint& p) { return p.x <= m10; }), V.end());
    if (inR && !nextR)
        V.erase(std::remove_if(V.begin(), V.end(), [&](const EdgePoint& p) { return p.x >= W - m10; }), V.end());
    std::vector<int> lx, rx;
    for (const EdgePoint& p : Hl) (p.side == kSideLeft ? lx : rx).push_back(p.x);
    std::sort(lx.begin(), lx.end());
    std::sort(rx.begin(), rx.end());
    // Medians, so a few stray side points don't move the limits. If a side has no points, the
    // defaults W and 0 leave no x between L and R, and every doubtful point then needs a solid
    // neighbour.
    const int L = lx.empty() ? W : lx[lx.size() / 2], R = rx.empty() ? 0 : rx[rx.size() / 2];
    std::vector<char> drop(V.size(), 0);
    for (size_t i = 0; i < V.size(); ++i) {
        // Solid points stay, and so do doubtful ones strictly between the side edges. The rest
        // need a solid point, top or bottom, within 5 mm.
        if (V[i].work != 1 || (V[i].x > L && V[i].x < R)) continue;
        bool near = false;
        for (const EdgePoint& o : V)
            if (o.work == 0 && std::abs(o.x - V[i].x) <= m5) near = true;
        drop[i] = !near;
    }
    EdgeList kept;
    // Survivors are all marked solid. This waits until the tests are over, so no doubtful point
    // can vouch for another.
    for (size_t i = 0; i < V.size(); ++i)
        if (!drop[i]) kept.push_back(EdgePoint{V[i].x, V[i].y, V[i].side, 0});
    V.swap(kept);
    return 0;
}

// Sets bit 1 when edges fill the 5 mm band at the page's top and bit 2 for the bottom band. A band
// is looked at only where the window reaches that page border.
int T3360_ChkDocShort(const ImageRecord* im, const T3360Refs& refs, size_t rowSize, size_t colSize, int32_t* flags) {
    *flags = 0;
    const int H = im->height;
    if (im->top != 0 && im->bottom != H - 1) return 0;
    const int band = mm(im->xres, 5);
    HeapBlock rowBuf(std::max(rowSize, size_t(im->width) * BytesPerPixel(im)));
    HeapBlock colBuf(std::max(colSize, size_t(H) * BytesPerPixel(im)));
    if (!rowBuf.p || !colBuf.p) return MemoryError();
    Search q(im, refs, rowBuf.p, colBuf.p, 0);
    auto band_found = [&](int from, int to) {
        int k = 0, count = 0;
        // Every row is scanned, not one per step, and columns rejected in the top band stay
        // rejected in the bottom one.
        for (int y = from; y <= to; ++y) {
            if (y < 2 || y > H - 3) continue;
            int lx, rx;
            q.rowSearch(y, ++k, 4, &lx, &rx);
            if (lx >= 0 || rx >= 0) ++count;
        }
        // More than 80 % of the band's rows must show an edge: at 150 dpi the band is 29 rows, so
        // 24 are needed.
        return count * 100 > band * 80;
    };
    if (im->top == 0 && band_found(im->top + 2, im->top + band + 1)) *flags |= 1;
    if (im->bottom == H - 1 && band_found(im->bottom - band - 2, im->bottom - 3)) *flags |= 2;
    return 0;
}

// Side edges come first, because they set the range for the inner reference columns and the limits
// used to filter the top and bottom points.
int T3360_FirstSearch(ImageRecord* reduced, unsigned char* stdData, int coarse, EdgeList& side, EdgeList& tb,
                      int thick) {
    const T3360Refs refs = T3360_Refs(reduced, stdData);
    const size_t nc = BytesPerPixel(reduced), rowSize = reduced->width * nc, colSize = reduced->height * nc;
    int r = T3360_GetEdgeH(reduced, refs, rowSize, colSize, coarse, side, thick);
    if (r != 0) return fail("Func:T3360_GetEdgeH", r);
    // With no side points xl stays above xr, so the range is empty and every column uses the outer
    // references.
    int xl = reduced->width, xr = 0;
    for (const EdgePoint& p : side) {
        xl = std::min(xl, p.x);
        xr = std::max(xr, p.x);
    }
    // The inner columns are written behind the four standard profiles, so stdData needs room for
    // two rows and four columns, with the first part already filled for this reduced page.
    unsigned char* innerL = stdData + 2 * rowSize + 2 * colSize;
    unsigned char* innerR = innerL + colSize;
    T3360_RefColumns(reduced, xl, xr, innerL, innerR);
    r = T3360_GetEdgeV(reduced, refs, innerL, innerR, xl, xr, coarse, tb, thick);
    if (r != 0) return fail("Func:T3360_GetEdgeV", r);
    r = T3360_RmvEdgeV(reduced, tb, side);
    if (r != 0) return fail("Func:T3360_RmvEdgeV", r);
    return 0;
}

}  // namespace crop
