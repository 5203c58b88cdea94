// Outlines of black components. The boundary is taken as crack edges between pixels:
// on every line between two rows, the horizontal edges where the rows differ and the
// vertical sides of the runs. Contours follow the edges with black on the right-hand
// side, preferring a left turn, so outsides follow 8-connected components and holes
// 4-connected white regions.
//
// A vertical side that runs over several rows is kept as one edge: a contour that
// reaches its first unit always goes straight on through all of them (straight is the
// first choice, and every unit has that one way in), so the contours are those of the
// unit edges, with far fewer edges to follow.
#include <algorithm>

#include "ImpOutline.h"
#include "ImpRunlen.h"
#include "imp_internal.h"

namespace {

const char kSrc[] = "imp_outline";

// A crack edge from corner (x1, line) to corner (x2, last): corner x lies left of pixel
// x, line y above row y. Horizontal edges have last = line; vertical ones x2 = x1 and
// span the lines between line and last. The low bits of the flags give the direction;
// `next` is the index of the edge that continues the contour (-1 none).
struct Crack {
    LONG x1;
    LONG x2;
    LONG line;
    LONG last;
    LONG flags;
    LONG next;
};

enum : LONG { kRight = 0, kUp = 1, kLeft = 2, kDown = 3, kDirMask = 7, kVisited = 0x20, kFirstEdge = 0x40 };

[[noreturn]] void fail(LONG code, int line) { throw CImpException(code, kSrc, line); }

template <class T>
void push(MEM_BUFFER<T>& b, const T& v) {
    const unsigned n = b.size();
    b.resize(n + 1);
    b[n] = v;
}

// Grows a buffer to hold `n` elements (n counted in 64 bits), as out of memory when it
// cannot be counted in 32.
template <class T>
void reserve(MEM_BUFFER<T>& b, uint64_t n) {
    if (n > 0xFFFFFFFFu) throw (LONG)IMP_ERR_NO_MEMORY;
    const unsigned keep = b.size();
    if (n > keep) b.resize((unsigned)n);
    b.resize(keep);
}

// A run end of the row last seen below a line: its corner, and for a run start the
// first row of the up edge on its side with that edge's successor, for a run end the
// index of the down edge on its side.
struct Side {
    LONG x;
    LONG v;
    LONG next;
};

// The crack edges of the area in (line, x1) order, each linked to the edge that
// continues its contour: of the edges that start at its end corner, the one turning
// least to the right (straight, then left).
class EdgeTable {
public:
    MEM_BUFFER<Crack> edges;
    uint64_t pixels = 0;  // boundary pixels the edges give at most

    // Two run tables take turns holding the rows above and below each line.
    void build(const CImpImage& image, const RECT& r) {
        CRunlen32 rows[2];
        CRunlen32* above = &rows[0];
        CRunlen32* below = &rows[1];
        for (LONG y = r.top; y <= r.bottom + 1; y++) {
            if (y <= r.bottom) {
                below->OneLine(image.lp(y), r.left, r.right, y, 0);
            } else {
                below->Delete(0);
            }
            const RUNLENPTR32 a = {above->run, above->run ? above->nrun : 0};
            const RUNLENPTR32 b = {below->run, below->run ? below->nrun : 0};
            add_line(&a, &b, y);
            std::swap(above, below);
        }
    }

private:
    MEM_BUFFER<Side> starts_[2], ends_[2];  // of the rows above and below the line

    // Of the edges that start at one corner (by direction, -1 none), the one a contour
    // arriving in direction `dir` takes.
    static LONG pick(const LONG (&here)[4], LONG dir) {
        for (LONG turn = 0; turn < 4; turn++)
            if (here[(dir + turn) & 3] >= 0) return here[(dir + turn) & 3];
        return -1;
    }

    // The edges of line y between the rows above and below, in one sweep over the
    // corners where either row changes colour, so that they come out sorted by x1.
    // A right edge is written when its stretch starts and given its end when it ends;
    // an up edge is written at its lowest unit, from the first row and successor kept
    // with its run start; a down edge at its highest unit, and lengthened while the rows
    // below continue it. Every edge that ends at a corner of this line gets its
    // successor when the sweep is at that corner.
    void add_line(const RUNLENPTR32* above, const RUNLENPTR32* below, LONG y) {
        const RUNLENGTH32* a = above ? above->run : nullptr;
        const RUNLENGTH32* b = below ? below->run : nullptr;
        const LONG na = a ? above->count : 0, nb = b ? below->count : 0;
        MEM_BUFFER<Side>& starts_below = starts_[(y + 1) & 1];
        MEM_BUFFER<Side>& ends_below = ends_[(y + 1) & 1];
        starts_below.resize((unsigned)nb);
        ends_below.resize((unsigned)nb);
        Side* sb = starts_below.data;
        Side* eb = ends_below.data;
        const Side* sa = starts_[y & 1].data;
        const Side* ea = ends_[y & 1].data;
        // At most one up and one down edge per run, and one stretch of one row without the
        // other ending at each run end or run start.
        reserve(edges, (uint64_t)edges.size() + 3 * (uint64_t)(na + nb));
        Crack* const base = edges.data;
        Crack* out = base + edges.size();
        LONG ia = 0, ib = 0, left_start = 0, left_next = -1;
        bool pa = false, pb = false;  // colours left of the corner: above, below
        Crack* open_right = nullptr;
        const int64_t none = INT64_MAX;
        for (;;) {
            const int64_t xa = ia < na ? (pa ? (int64_t)a[ia].xe + 1 : a[ia].xs) : none;
            const int64_t xb = ib < nb ? (pb ? (int64_t)b[ib].xe + 1 : b[ib].xs) : none;
            const int64_t xc = std::min(xa, xb);
            if (xc == none) break;
            const LONG x = (LONG)xc;
            bool qa = pa, qb = pb;  // colours right of the corner
            if (xa == xc) {
                qa = !pa;
                if (pa) ia++;
            }
            if (xb == xc) {
                qb = !pb;
                if (pb) ib++;
            }
            const bool below_left = pb && !pa, below_right = qb && !qa;  // black below, white above
            const bool above_left = pa && !pb, above_right = qa && !qb;  // black above, white below
            const bool start_above = !pa && qa, start_below = !pb && qb;
            const bool end_above = pa && !qa, end_below = pb && !qb;
            LONG here[4] = {-1, -1, -1, -1};
            Crack* right = nullptr;
            const Side* up_from = nullptr;
            if (below_right && !below_left) {
                here[kRight] = (LONG)(out - base);
                right = out;
                *out++ = Crack{x, x, y, y, kRight, -1};
            }
            if (start_above) {
                up_from = sa++;
                if (!start_below) {
                    here[kUp] = (LONG)(out - base);
                    *out++ = Crack{x, x, y, up_from->v, kUp, up_from->next};
                }
            }
            if (above_left && !above_right) {
                here[kLeft] = (LONG)(out - base);
                *out++ = Crack{x, left_start, y, y, kLeft, left_next};
                pixels += (uint64_t)((int64_t)x - left_start);
            }
            const Side* down_from = end_above ? ea++ : nullptr;
            if (end_below && !end_above) {
                here[kDown] = (LONG)(out - base);
                *eb++ = Side{x, here[kDown], -1};
                *out++ = Crack{x, x, y, y + 1, kDown, -1};
            }
            // The edges that end at this corner.
            if (below_left && !below_right) {
                open_right->x2 = x;
                open_right->next = pick(here, kRight);
                pixels += (uint64_t)((int64_t)x - open_right->x1);
            }
            if (above_right && !above_left) {
                left_start = x;
                left_next = pick(here, kLeft);
            }
            if (start_below) *sb++ = up_from ? *up_from : Side{x, y, pick(here, kUp)};
            if (down_from) {
                if (end_below) {
                    base[down_from->v].last = y + 1;
                    *eb++ = *down_from;
                } else {
                    base[down_from->v].next = pick(here, kDown);
                }
            }
            if (right) open_right = right;
            pa = qa;
            pb = qb;
        }
        edges.resize((unsigned)(out - base));
        pixels += (uint64_t)(na + nb);  // a pixel per unit of the vertical edges
    }
};

// Whether the closed polygon of `n` points holds point t: a vertex equal to it, or an
// odd count of steps leaving row ty downwards from a vertex right of it.
bool encloses(const POINT* p, LONG n, const POINT& t) {
    bool odd = false;
    for (LONG i = 0; i < n; i++) {
        const POINT& a = p[i == 0 ? n - 1 : i - 1];
        const POINT& b = p[i];
        if (b.x == t.x && b.y == t.y) return true;
        if ((a.y == t.y && b.y > t.y && a.x > t.x) || (b.y == t.y && a.y > t.y && b.x > t.x)) odd = !odd;
    }
    return odd;
}

// Follows every contour from its first right edge, in (line, x1) order, and turns its
// edges into boundary pixels as it goes.
class Tracer {
public:
    MEM_BUFFER<POINT> points;
    MEM_BUFFER<Outline> outlines;

    void trace(EdgeTable& t) {
        reserve(points, t.pixels);
        Crack* e = t.edges.data;
        const LONG n = (LONG)t.edges.size();
        for (LONG i = 0; i < n; i++) {
            if ((e[i].flags & kDirMask) != kRight || (e[i].flags & kVisited)) continue;
            follow(e, i);
        }
    }

private:
    unsigned start_ = 0;
    LONG kind_ = -1, kind_x_ = 0;

    void follow(Crack* e, LONG first) {
        start_ = points.size();
        kind_ = -1;
        e[first].flags |= kVisited | kFirstEdge;
        LONG cur = first;
        for (;;) {
            add_edge(e[cur]);
            const LONG next = e[cur].next;
            if (next < 0) fail(IMP_ERR_MISSING, __LINE__);
            if (next == first) break;
            // Each edge belongs to one contour: meeting a used one means the edges are broken.
            if (e[next].flags & kVisited) fail(IMP_ERR_MISSING, __LINE__);
            e[next].flags |= kVisited;
            cur = next;
        }
        finish();
    }

    void emit(LONG x, LONG y) {
        const unsigned n = points.size();
        if (n > start_ && points[n - 1].x == x && points[n - 1].y == y) return;
        push(points, POINT{x, y});
    }

    // A right edge gives the pixels below it, a left edge those above it, an up edge the
    // pixels to its right and a down edge those to its left, in the direction of travel.
    void add_edge(const Crack& e) {
        const LONG dir = e.flags & kDirMask;
        switch (dir) {
        case kRight:
            for (LONG x = e.x1; x < e.x2; x++) emit(x, e.line);
            break;
        case kLeft:
            for (LONG x = e.x1 - 1; x >= e.x2; x--) emit(x, e.line - 1);
            break;
        case kDown:
            for (LONG y = e.line; y < e.last; y++) emit(e.x1 - 1, y);
            break;
        default:
            for (LONG y = e.line - 1; y >= e.last; y--) emit(e.x1, y);
            break;
        }
        // The kind follows from the leftmost vertical edge: the left side of black (up)
        // for an outside, the right side of black (down) for a hole.
        if ((dir == kUp || dir == kDown) && (kind_ < 0 || e.x1 < kind_x_)) {
            kind_ = dir == kUp ? 0 : 1;
            kind_x_ = e.x1;
        }
    }

    void finish() {
        if (kind_ < 0) fail(IMP_ERR_MISSING, __LINE__);
        unsigned n = points.size() - start_;
        if (n >= 2 && points[points.size() - 1].x == points[start_].x && points[points.size() - 1].y == points[start_].y) {
            n--;
            points.resize(start_ + n);
        }
        if (n < 2) {
            points.resize(start_);
            return;
        }
        Outline o = {(LONG)start_, (LONG)n, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, kind_, -1, 0};
        for (unsigned i = start_; i < start_ + n; i++) {
            o.left = std::min(o.left, points[i].x);
            o.top = std::min(o.top, points[i].y);
            o.right = std::max(o.right, points[i].x);
            o.bottom = std::max(o.bottom, points[i].y);
        }
        push(outlines, o);
    }
};

// Sorts the outlines by top (outsides first at equal top) and gives each the nearest
// earlier outline of the other kind that holds it. Outlines whose bottom lies above the
// current top can hold nothing further on and leave the list of candidates.
void nest(MEM_BUFFER<Outline>& out, const POINT* points) {
    Outline* o = out.data;
    const unsigned n = out.size();
    if (!n) return;
    std::stable_sort(o, o + n, [](const Outline& a, const Outline& b) {
        return a.top != b.top ? a.top < b.top : a.hole < b.hole;
    });
    MEM_BUFFER<int> alive;
    for (unsigned k = 0; k < n; k++) {
        Outline& c = o[k];
        unsigned kept = 0;
        for (unsigned i = 0; i < alive.size(); i++)
            if (o[alive[i]].bottom >= c.top) alive[kept++] = alive[i];
        alive.resize(kept);
        for (unsigned i = kept; i-- > 0;) {
            const Outline& p = o[alive[i]];
            if (p.hole == c.hole) continue;
            if (p.left > c.left || p.top > c.top || p.right < c.right || p.bottom < c.bottom) continue;
            if (!encloses(points + p.first, p.count, points[c.first])) continue;
            c.parent = alive[i];
            break;
        }
        if (c.hole && c.parent < 0) fail(IMP_ERR_MISSING, __LINE__);
        push(alive, (int)k);
    }
}

}  // namespace

COutline::COutline() : outline(nullptr), point(nullptr), noutline(0), npoint(0) {}

COutline::~COutline() { Delete(); }

void COutline::Delete() {
    std::free(outline);
    std::free(point);
    outline = nullptr;
    point = nullptr;
    noutline = 0;
    npoint = 0;
}

void COutline::swap(COutline& other) {
    std::swap(outline, other.outline);
    std::swap(point, other.point);
    std::swap(noutline, other.noutline);
    std::swap(npoint, other.npoint);
}

COutline& COutline::Build(const IMP_IMAGE* image, const RECT* area) {
    if (!image) fail(IMP_ERR_INVALID_ARG, __LINE__);
    const CImpImage wrapped(*image, 1);
    return Build(wrapped, area);
}

COutline& COutline::Build(const CImpImage& image, const RECT* area) {
    if (image.bpp() != 1 || !image.img) fail(IMP_ERR_INVALID_ARG, __LINE__);
    RECT r;
    if (CImpImage::checkRect(&image, area, &r) != 0) fail(IMP_ERR_INVALID_ARG, __LINE__);
    EdgeTable edges;
    edges.build(image, r);
    Tracer tracer;
    tracer.trace(edges);
    nest(tracer.outlines, tracer.points.data);

    COutline result;
    result.outline = tracer.outlines.data;
    result.noutline = (LONG)tracer.outlines.size();
    tracer.outlines.not_owned = true;
    result.point = tracer.points.data;
    result.npoint = (LONG)tracer.points.size();
    tracer.points.not_owned = true;
    swap(result);
    return *this;
}
