// Areas of several documents on one page: a grid of edge records (left and right per scanned
// row, top and bottom per scanned column) from which documents are peeled one at a time
// from the upper left, each area then given margins clear of its neighbours.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "crop_engine.h"

namespace crop {

namespace {

inline int mm(int dpi, double k) { return static_cast<int>(dpi * k / 25.4); }

int fail(const char* message, int code) {
    CROP_STEP("[ERROR]", message);
    return code;
}

int first_multiple(int edge, int s) { return edge == 0 ? s : (edge + s - 1) / s * s; }

// Records of `list` with sides a then b per scanned line; a line without a point gets the
// sentinel pair. byRow: lines are rows (x varies), else columns.
void build_grid(const ImageRecord* im, const EdgeList& work, bool byRow, EdgeList& grid) {
    // The step is 2 mm at the horizontal resolution for rows and columns alike, 15 pixels at 200
    // dpi. The points of each side must come in rising line order, since they are merged in one
    // pass.
    const int s = std::max(1, mm(im->xres, 2));
    const int sideA = byRow ? kSideLeft : kSideTop, sideB = byRow ? kSideRight : kSideBottom;
    EdgeList a, b;
    for (const EdgePoint& p : work) (p.side == sideA ? a : b).push_back(p);
    size_t ia = 0, ib = 0;
    auto put = [&](int line, bool real) {
        auto pos = [&](const EdgePoint& p) { return byRow ? p.y : p.x; };
        if (real && ia < a.size() && pos(a[ia]) == line)
            grid.push_back(a[ia++]);
        else
            grid.push_back(byRow ? EdgePoint{kNoLeft, line, sideA, 0} : EdgePoint{line, kNoLeft, sideA, 0});
        if (real && ib < b.size() && pos(b[ib]) == line)
            grid.push_back(b[ib++]);
        else
            grid.push_back(byRow ? EdgePoint{kNoRight, line, sideB, 0} : EdgePoint{line, kNoRight, sideB, 0});
    };
    grid.clear();
    // The first and last lines are always empty, so GetPartArea still finds an empty row above and
    // an empty column left of a document that starts at the page's edge.
    put(0, false);
    const int n = byRow ? im->height : im->width;
    const int from = byRow ? im->top : im->left, to = byRow ? im->bottom : im->right;
    for (int line = first_multiple(std::max(0, from), s); line < std::min(n - 2, to); line += s) {
        // Points the refinement left on a line before this one are passed over.
        while (ia < a.size() && (byRow ? a[ia].y : a[ia].x) < line) ++ia;
        while (ib < b.size() && (byRow ? b[ib].y : b[ib].x) < line) ++ib;
        put(line, true);
    }
    put(n - 1, false);
}

bool same_area(const DocPosition& a, const DocPosition& b) {
    for (int k = 0; k < 4; ++k)
        if (a.pt[k].x != b.pt[k].x || a.pt[k].y != b.pt[k].y) return false;
    return true;
}

// The window lives in the caller's record and bounds the lines build_grid walks; GetDocProcArea
// leaves its last one there.
void set_rect(ImageRecord* im, int l, int t, int r, int b) {
    im->left = l;
    im->top = t;
    im->right = r;
    im->bottom = b;
}

struct Box {
    int l, t, r, b;
};
Box box_of(const DocPosition& d) { return Box{d.pt[CROP_UL].x, d.pt[CROP_UL].y, d.pt[CROP_DR].x, d.pt[CROP_DR].y}; }
DocPosition area_of(const Box& x) {
    DocPosition d{};
    d.pt[CROP_UL] = CropPoint{x.l, x.t};
    d.pt[CROP_DL] = CropPoint{x.l, x.b};
    d.pt[CROP_DR] = CropPoint{x.r, x.b};
    d.pt[CROP_UR] = CropPoint{x.r, x.t};
    return d;
}

}  // namespace

// Searches, refines, then lays the points on the grid. On a failure the grid is left as it was,
// which the peel loop relies on when V7KCRPPR_ERR_NO_EDGE comes back.
int GetEdgeH_ForMulti(ImageRecord* im, const unsigned char* stdData, EdgeList& grid) {
    const size_t nc = BytesPerPixel(im);
    EdgeList work;
    int r = T3360_GetEdgeH(im, T3360_Refs(im, stdData), im->width * nc, im->height * nc, 0, work, 0);
    if (r != 0) return r;
    r = GetEdgeH2(im, work, 0);
    if (r != 0) return r;
    build_grid(im, work, true, grid);
    return 0;
}

int GetEdgeV_ForMulti(ImageRecord* im, const unsigned char* stdData, EdgeList& grid) {
    const T3360Refs refs = T3360_Refs(im, stdData);
    EdgeList work;
    int r = T3360_GetEdgeV(im, refs.top, refs.left, refs.right, work, 0);
    if (r != 0) return r;
    r = T3360_RmvEdgeV(im, work, EdgeList{});
    if (r != 0) return r;
    r = GetEdgeV2(im, work, 0, 0, 0);
    if (r != 0) return r;
    build_grid(im, work, false, grid);
    return 0;
}

// Looks for a row whose first left edge lies right of some column, while that column's first top
// edge lies below the row. Their crossing is a lower right corner with the document above and to
// the left of it. The box runs along the empty grid lines around the sheet, so it is slightly
// larger than the sheet. Both grids must be in rising line order.
bool GetPartArea(const EdgeList& rowGrid, const EdgeList& colGrid, DocPosition* area) {
    EdgeList L, T;
    for (const EdgePoint& p : rowGrid)
        if (p.side == kSideLeft) L.push_back(p);
    for (const EdgePoint& p : colGrid)
        if (p.side == kSideTop) T.push_back(p);
    size_t l0 = 0, t0 = 0;
    while (l0 < L.size() && L[l0].x == kNoLeft) ++l0;
    while (t0 < T.size() && T[t0].y == kNoLeft) ++t0;
    if (l0 == L.size() || t0 == T.size()) return false;
    int minX = kNoLeft, minY = kNoLeft;
    for (size_t i = l0; i < L.size(); ++i) {
        const EdgePoint& o = L[i];
        minX = std::min(minX, o.x);
        for (size_t j = t0; j < T.size(); ++j) {
            const EdgePoint& m = T[j];
            minY = std::min(minY, m.y);
            // With step 15, a sheet with left edge 100 on rows 60 to 300 and top edge 50 on
            // columns 105 to 390 gives its first hit at the empty row 315 and the empty column
            // 405. The two minimum tests keep out crossings left of or above the edges met so far.
            if (!(o.x > m.x && o.y < m.y && m.x >= minX && o.y >= minY)) continue;
            int nl = 0, nt = 0;
            // At least three rows above and three columns to the left must touch the document, so
            // one or two stray points make no area; counting stops at three.
            for (size_t k = l0; k < L.size() && L[k].y < o.y && nl < 3; ++k)
                if (L[k].x < m.x) ++nl;
            for (size_t k = t0; k < T.size() && T[k].x < m.x && nt < 3; ++k)
                if (T[k].y < o.y) ++nt;
            if (nl < 3 || nt < 3) continue;
            const int right = m.x, bottom = o.y;
            // From the bottom and from the right: the empty row above and column left of it.
            for (size_t ci = L.size(); ci-- > 0;) {
                // In the example above, c is the empty row 45 and a the empty column 90, which
                // gives the box 90, 45, 405, 315.
                const EdgePoint& c = L[ci];
                if (!(c.y < bottom && c.x > right)) continue;
                for (size_t ai = T.size(); ai-- > 0;) {
                    const EdgePoint& a = T[ai];
                    if (a.x < right && a.y > bottom && c.x > a.x && c.y < a.y) {
                        *area = area_of(Box{a.x, c.y, right, bottom});
                        return true;
                    }
                }
                return false;  // the first such c has no partner a: no area
            }
            return false;
        }
    }
    return false;
}

// Areas are widened in place, so later ones measure the gap to neighbours already widened: with c
// = 39 and a gap of 40, the first takes 20 and the second 10.
void SetAreaOvs(const ImageRecord* im, std::vector<DocPosition>& areas, double a, std::vector<double>& bottomMm) {
    const int c = static_cast<int>(a / 25.4 * im->xres);
    bottomMm.assign(areas.size(), 0.0);
    for (size_t i = 0; i < areas.size(); ++i) {
        Box bi = box_of(areas[i]);
        int mt = c, mb = c, ml = c, mr = c;
        for (size_t j = 0; j < areas.size(); ++j) {
            if (j == i) continue;
            const Box bj = box_of(areas[j]);
            // Neighbours that share columns limit the top and bottom margins; those that share
            // rows limit the sides.
            if (bi.l < bj.r && bj.l < bi.r) {
                if (bi.t >= bj.b) mt = std::min(mt, (bi.t - bj.b) / 2);
                if (bj.t >= bi.b) mb = std::min(mb, (bj.t - bi.b) / 2);
            }
            if (bi.t < bj.b && bj.t < bi.b) {
                if (bj.l >= bi.r) mr = std::min(mr, (bj.l - bi.r) / 2);
                if (bi.l >= bj.r) ml = std::min(ml, (bi.l - bj.r) / 2);
            }
        }
        bi.b = std::min(im->height - 1, bi.b + mb);
        bi.t = std::max(0, bi.t - mt);
        bi.l = std::max(0, bi.l - ml);
        bi.r = std::min(im->width - 1, bi.r + mr);
        areas[i] = area_of(bi);
        // The bottom margin in mm, taken before the page edge cuts it: 39 pixels at 200 dpi give
        // about 4.95.
        bottomMm[i] = mb * 25.4 / im->xres;
    }
}

int GetDocProcArea(ImageRecord* im, ScanInfo* scan, DocProcArea* out) {
    if (!im || !scan || !out) return V7KCRPPR_ERR_NULL;
    if (!UsableImage(im) || im->xres <= 0 || im->yres <= 0) return V7KCRPPR_ERR_NULL;
    const int W = im->width, H = im->height;
    const size_t nc = BytesPerPixel(im);
    if (g_settings.LogMode > 3) CROP_STEP("[TIME_S]", "T3360_MakeStdData START");
    std::unique_ptr<unsigned char, decltype(&std::free)> std_(
        static_cast<unsigned char*>(std::calloc((2 * size_t(W) + 2 * size_t(H)) * nc, 1)), &std::free);
    if (!std_) return MemoryError();
    unsigned char* stdData = std_.get();
    T3360_MakeStdData(im, stdData);
    if (g_settings.LogMode > 3) CROP_STEP("[TIME_E]", "T3360_MakeStdData END");

    EdgeList rows, cols;
    CROP_STEP("[TIME_S]", "Multi First GetEdge START");
    set_rect(im, 0, 0, W - 1, H - 1);
    int r = GetEdgeH_ForMulti(im, stdData, rows);
    if (r != 0) return fail("Func:GetEdgeH_ForMulti", r);
    r = GetEdgeV_ForMulti(im, stdData, cols);
    if (r != 0) return fail("Func:GetEdgeV_ForMulti", r);
    CROP_STEP("[TIME_E]", "Multi First GetEdge END");

    std::vector<DocPosition> areas;
    const int mm2x = mm(im->xres, 2), mm5x = mm(im->xres, 5), mm2y = mm(im->yres, 2), mm5y = mm(im->yres, 5);
    if (g_settings.LogMode > 3) CROP_STEP("[TIME_S]", "GetPartArea START");
    while (areas.size() < size_t(V7KCRPPR_MAX_DOCS)) {
        set_rect(im, 0, 0, W - 1, H - 1);
        DocPosition a{};
        if (!GetPartArea(rows, cols, &a)) break;
        // When neither second search finds an edge, the grids stay unchanged and the same area
        // comes back; this ends the loop.
        if (!areas.empty() && same_area(a, areas.back())) break;
        areas.push_back(a);
        const Box b = box_of(a);

        CROP_STEP("[TIME_S]", "Multi Second GetEdge START");
        // The search to the right starts past the peeled box by half the gap to the next column
        // with a top edge above b.b, held between 2 and 5 mm. At 200 dpi a gap of 60 gives 30, 20
        // gives 15 and 100 gives 39.
        int mx = mm5x;
        for (const EdgePoint& p : cols)
            if (p.side == kSideTop && p.x > b.r && p.y < b.b) {
                mx = std::max(mm2x, std::min(mm5x, (p.x - b.r) / 2));
                break;
            }
        EdgeList fresh;
        set_rect(im, std::min(b.r + mx, W - 1), b.t, W - 1, b.b);
        r = GetEdgeH_ForMulti(im, stdData, fresh);
        // V7KCRPPR_ERR_NO_EDGE only means that nothing was found to the right; fresh is then empty
        // and the rows stay.
        if (r != 0 && r != V7KCRPPR_ERR_NO_EDGE) return fail("Func:GetEdgeH_ForMulti", r);
        {
            size_t nl = 0, nr = 0;
            auto next = [&](size_t& i, int side) {
                while (i < fresh.size() && fresh[i].side != side) ++i;
            };
            next(nl, kSideLeft);
            next(nr, kSideRight);
            // Rows of the peeled box take the edges found to its right, or sentinels, so the sheet
            // drops out of the grid. Both lists use the same multiples of the step, so one pass
            // pairs them by y; rows outside the window keep their values.
            for (EdgePoint& g : rows) {
                size_t& i = g.side == kSideLeft ? nl : nr;
                if (i < fresh.size() && fresh[i].y == g.y) {
                    g.x = fresh[i].x;
                    ++i;
                    next(i, g.side);
                }
            }
        }
        if (rows.empty()) break;

        // The same step downwards: columns across the box then show what lies below it.
        int my = mm5y;
        for (const EdgePoint& p : rows)
            if (p.side == kSideLeft && p.x < b.r && p.y > b.b) {
                my = std::max(mm2y, std::min(mm5y, (p.y - b.b) / 2));
                break;
            }
        // Without this, a column search ending in V7KCRPPR_ERR_NO_EDGE would leave row records
        // here, to be matched as columns.
        fresh.clear();
        set_rect(im, b.l, std::min(b.b + my, H - 1), b.r, H - 1);
        r = GetEdgeV_ForMulti(im, stdData, fresh);
        if (r != 0 && r != V7KCRPPR_ERR_NO_EDGE) return fail("Func:GetEdgeV_ForMulti", r);
        {
            size_t nt = 0, nb = 0;
            auto next = [&](size_t& i, int side) {
                while (i < fresh.size() && fresh[i].side != side) ++i;
            };
            next(nt, kSideTop);
            next(nb, kSideBottom);
            for (EdgePoint& g : cols) {
                size_t& i = g.side == kSideTop ? nt : nb;
                if (i < fresh.size() && fresh[i].x == g.x) {
                    g.y = fresh[i].y;
                    ++i;
                    next(i, g.side);
                }
            }
        }
        CROP_STEP("[TIME_E]", "Multi Second GetEdge START");
    }
    if (g_settings.LogMode > 3) CROP_STEP("[TIME_E]", "GetPartArea END");

    // Small areas are dropped only now, since they had to be peeled for the sheets behind them to
    // come up. At 200 dpi 20 mm is 157 pixels.
    const int minW = static_cast<int>(im->xres * 20 / 25.4 + 0.5), minH = static_cast<int>(im->yres * 20 / 25.4 + 0.5);
    std::vector<DocPosition> kept;
    for (const DocPosition& a : areas) {
        const Box b = box_of(a);
        if (b.r - b.l >= minW && b.b - b.t >= minH) kept.push_back(a);
    }

    CROP_STEP("[TIME_S]", "ChkDocShort START");
    std::vector<int32_t> flags(kept.size(), 0);
    const T3360Refs refs = T3360_Refs(im, stdData);
    for (size_t i = 0; i < kept.size(); ++i) {
        const Box b = box_of(kept[i]);
        // The check gets each box as peeled, before SetAreaOvs widens it.
        set_rect(im, b.l, b.t, b.r, b.b);
        r = T3360_ChkDocShort(im, refs, W * nc, H * nc, &flags[i]);
        if (r != 0) return fail("Func:T3360_ChkDocShort", r);
    }
    CROP_STEP("[TIME_E]", "ChkDocShort END");

    CROP_STEP("[TIME_S]", "SetAreaOvs START");
    std::vector<double> bottomMm;
    SetAreaOvs(im, kept, scan->SensorPositionY, bottomMm);
    CROP_STEP("[TIME_E]", "SetAreaOvs END");

    std::memset(out, 0, sizeof *out);
    out->areas.count = static_cast<int32_t>(kept.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        out->areas.doc[i] = kept[i];
        out->areas.condition[i] = flags[i];
        out->margin[i] = bottomMm[i];
    }
    return 0;
}

void SortDocProcArea(DocProcArea* a) {
    if (!a) return;
    const int n = std::max(0, std::min(a->areas.count, V7KCRPPR_MAX_DOCS));
    // The smaller negated y of the two upper corners, widened so that negating cannot overflow.
    // With engine-form corners, y values -100 and -900 give keys 100 and 900, so the upper sheet
    // comes first.
    auto key = [&](int i) {
        return std::min(-static_cast<int64_t>(a->areas.doc[i].pt[CROP_UL].y),
                        -static_cast<int64_t>(a->areas.doc[i].pt[CROP_UR].y));
    };
    // Equal keys are not swapped, so such areas keep their order.
    for (int pass = 0; pass < n; ++pass)
        for (int i = 0; i + 1 < n - pass; ++i)
            if (key(i) > key(i + 1)) {
                std::swap(a->areas.doc[i], a->areas.doc[i + 1]);
                std::swap(a->areas.condition[i], a->areas.condition[i + 1]);
            }
}

}  // namespace crop
