// Outlines of black components. The boundary is taken as crack edges between pixels:
// on every line between two rows, the horizontal edges where the rows differ and the
// vertical sides of the runs. Contours follow the edges with black on the right-hand
// side, preferring a left turn, so outsides follow 8-connected components and holes
// 4-connected white regions.
#include <algorithm>

#include "ImpOutline.h"
#include "ImpRunlen.h"
#include "imp_internal.h"

namespace {

const char kSrc[] = "imp_outline";

// An edge is a RUNLENGTH32 {x1, x2, line, flags}. Corner x lies left of pixel x, line y
// above row y; the low bits of the flags give the direction.
enum : LONG { kRight = 0, kUp = 1, kLeft = 2, kDown = 3, kDirMask = 7, kVisited = 0x20, kFirstEdge = 0x40 };

[[noreturn]] void fail(LONG code, int line) { throw CImpException(code, kSrc, line); }

template <class T>
void push(MEM_BUFFER<T>& b, const T& v) {
    const unsigned n = b.size();
    b.resize(n + 1);
    b[n] = v;
}

// Maximal stretches black in `a` and white in `b` (both sorted, disjoint runs of a row).
template <class Emit>
void difference(const RUNLENGTH32* a, LONG na, const RUNLENGTH32* b, LONG nb, Emit emit) {
    LONG j = 0;
    for (LONG i = 0; i < na; i++) {
        const LONG s = a[i].xs, e = a[i].xe;
        while (j < nb && b[j].xe < s) j++;
        LONG cur = s;
        for (LONG k = j; k < nb && b[k].xs <= e; k++) {
            if (b[k].xs > cur) emit(cur, b[k].xs - 1);
            cur = std::max(cur, b[k].xe + 1);
        }
        if (cur <= e) emit(cur, e);
    }
}

// The crack edges of every line of the area, each line's edges sorted by x1.
class EdgeTable {
public:
    MEM_BUFFER<RUNLENGTH32> edges;
    MEM_BUFFER<RUNLENPTR32> lines;  // line area.top + i
    LONG top = 0;

    void build(const CImpImage& image, const RECT& r) {
        const LONG nlines = r.bottom - r.top + 2;
        top = r.top;
        lines.resize((unsigned)nlines);
        CRunlen32 rows[2];
        CRunlen32* prev = &rows[0];
        CRunlen32* cur = &rows[1];
        prev->Delete(0);
        for (LONG y = r.top; y <= r.bottom + 1; y++) {
            if (y <= r.bottom) {
                cur->OneLine(image.lp(y), r.left, r.right, y, 0);
            } else {
                cur->Delete(0);
            }
            const unsigned before = edges.size();
            add_line(*prev, *cur, y);
            lines[(unsigned)(y - r.top)].count = (LONG)(edges.size() - before);
            std::swap(prev, cur);
        }
        // The edge array has stopped growing: point the line index into it.
        unsigned k = 0;
        for (unsigned i = 0; i < (unsigned)nlines; i++) {
            lines[i].run = lines[i].count ? edges.data + k : nullptr;
            k += (unsigned)lines[i].count;
        }
    }

private:
    MEM_BUFFER<RUNLENGTH32> part[4];  // per direction, for the line being made

    void add_line(const CRunlen32& up, const CRunlen32& down, LONG y) {
        for (auto& p : part) p.resize(0);
        const RUNLENGTH32* a = up.run;
        const RUNLENGTH32* b = down.run;
        const LONG na = a ? up.nrun : 0, nb = b ? down.nrun : 0;
        difference(b, nb, a, na, [&](LONG s, LONG e) { push(part[kRight], RUNLENGTH32{s, e + 1, y, kRight}); });
        difference(a, na, b, nb, [&](LONG s, LONG e) { push(part[kLeft], RUNLENGTH32{e + 1, s, y, kLeft}); });
        for (LONG i = 0; i < na; i++) push(part[kUp], RUNLENGTH32{a[i].xs, a[i].xs, y, kUp});
        for (LONG i = 0; i < nb; i++) push(part[kDown], RUNLENGTH32{b[i].xe + 1, b[i].xe + 1, y, kDown});
        // Each list is sorted by x1 already: merge them.
        unsigned at[4] = {0, 0, 0, 0};
        for (;;) {
            int best = -1;
            for (int d = 0; d < 4; d++) {
                if (at[d] < part[d].size() && (best < 0 || part[d][at[d]].xs < part[best][at[best]].xs)) best = d;
            }
            if (best < 0) break;
            push(edges, part[best][at[best]++]);
        }
    }
};

// The edge on `line` that continues a contour at corner x after direction `dir`: of the
// edges starting there, the one turning least to the right (straight, then left).
RUNLENGTH32* next_edge(const RUNLENPTR32& line, LONG x, LONG dir) {
    RUNLENGTH32* e = line.run;
    const LONG n = line.count;
    LONG i = 0;
    if (n >= 32) {
        i = (LONG)(std::lower_bound(e, e + n, x, [](const RUNLENGTH32& a, LONG v) { return a.xs < v; }) - e);
    } else {
        while (i < n && e[i].xs < x) i++;
    }
    RUNLENGTH32* best = nullptr;
    LONG best_turn = 4;
    for (; i < n && e[i].xs == x; i++) {
        const LONG turn = ((e[i].link & kDirMask) - dir + 4) & 3;
        if (turn < best_turn) {
            best = &e[i];
            best_turn = turn;
        }
    }
    return best;
}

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

class Tracer {
public:
    MEM_BUFFER<POINT> points;
    MEM_BUFFER<Outline> outlines;

    void trace(EdgeTable& t) {
        const unsigned nlines = t.lines.size();
        for (unsigned li = 0; li < nlines; li++) {
            RUNLENGTH32* e = t.lines[li].run;
            for (LONG j = 0; j < t.lines[li].count; j++) {
                if ((e[j].link & kDirMask) != kRight || (e[j].link & kVisited)) continue;
                follow(t, &e[j]);
                add_outline();
            }
        }
    }

private:
    MEM_BUFFER<RUNLENGTH32*> contour;

    void follow(EdgeTable& t, RUNLENGTH32* first) {
        contour.resize(0);
        first->link |= kVisited | kFirstEdge;
        push(contour, first);
        const RUNLENGTH32* cur = first;
        for (;;) {
            const LONG dir = cur->link & kDirMask;
            const int64_t line = (int64_t)cur->y + (dir == kUp ? -1 : dir == kDown ? 1 : 0);
            const int64_t li = line - t.top;
            RUNLENGTH32* next = nullptr;
            if (li >= 0 && li < (int64_t)t.lines.size()) next = next_edge(t.lines[(unsigned)li], cur->xe, dir);
            if (!next) fail(IMP_ERR_MISSING, __LINE__);
            if (next == first) break;
            // Each edge belongs to one contour: meeting a used one means the edges are broken.
            if (next->link & kVisited) fail(IMP_ERR_MISSING, __LINE__);
            next->link |= kVisited;
            push(contour, next);
            cur = next;
        }
    }

    void emit(LONG x, LONG y) {
        const unsigned n = points.size();
        if (n > start_ && points[n - 1].x == x && points[n - 1].y == y) return;
        push(points, POINT{x, y});
    }

    void add_outline() {
        start_ = points.size();
        LONG kind = -1, kind_x = 0;
        for (unsigned i = 0; i < contour.size(); i++) {
            const RUNLENGTH32& e = *contour[i];
            const LONG dir = e.link & kDirMask;
            switch (dir) {
            case kRight:
                for (LONG x = e.xs; x < e.xe; x++) emit(x, e.y);
                break;
            case kLeft:
                for (LONG x = e.xs - 1; x >= e.xe; x--) emit(x, e.y - 1);
                break;
            case kDown:
                emit(e.xs - 1, e.y);
                break;
            default:
                emit(e.xs, e.y - 1);
                break;
            }
            if ((dir == kUp || dir == kDown) && (kind < 0 || e.xs < kind_x)) {
                kind = dir == kUp ? 0 : 1;
                kind_x = e.xs;
            }
        }
        if (kind < 0) fail(IMP_ERR_MISSING, __LINE__);
        unsigned n = points.size() - start_;
        if (n >= 2 && points[points.size() - 1].x == points[start_].x && points[points.size() - 1].y == points[start_].y) {
            n--;
            points.resize(start_ + n);
        }
        if (n < 2) {
            points.resize(start_);
            return;
        }
        Outline o = {(LONG)start_, (LONG)n, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, kind, -1, 0};
        for (unsigned i = start_; i < start_ + n; i++) {
            o.left = std::min(o.left, points[i].x);
            o.top = std::min(o.top, points[i].y);
            o.right = std::max(o.right, points[i].x);
            o.bottom = std::max(o.bottom, points[i].y);
        }
        push(outlines, o);
    }

    unsigned start_ = 0;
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
