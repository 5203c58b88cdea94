// The graph of a segment table: end points indexed by position, crossings where ends
// meet, clean-up of repeated, empty and marked segments, arcs between branch points and
// free ends, strokes straight through branch points, and connected groups of arcs.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "cimp_matrix_internal.h"

namespace CImpMatrix {

namespace {

using cimp_matrix::fail;
using cimp_matrix::hand_over;

// Builds a graph from loose segments. An end is named by a reference: the segment index, with the
// top bit set for its start. MakeTxTy sorts the ends by position, MakeCrs numbers the positions
// shared by several ends, MakeArc chains segments through two-ended crossings, MakeStroke links
// arcs across larger ones and MakeLabel groups arcs that touch. The steps share state in the
// segments (crs1, crs2, arc, stroke, mark) and may swap their ends, so position tables have to be
// rebuilt afterwards. MakeStroke and MakeLabel expect the output of MakeArc.
constexpr LONG kStart = (LONG)0x80000000;  // reference flag: the start / forward travel
// Negative, so it cannot be mistaken for a position; 0 would be a valid one.
constexpr LONG kNone = (LONG)0x80000000;   // TX entry without ends

inline LONG idx(LONG ref) { return ref & 0x7FFFFFFF; }
inline bool is_start(LONG ref) { return (ref & kStart) != 0; }

inline LONG end_x(const CIMP_VECTOR& v, LONG ref) { return is_start(ref) ? v.x1 : v.x2; }
inline LONG end_y(const CIMP_VECTOR& v, LONG ref) { return is_start(ref) ? v.y1 : v.y2; }

template <class T>
void push(MEM_BUFFER<T>& b, const T& v) {
    const unsigned n = b.size();
    b.resize(n + 1);
    b[n] = v;
}

// Zeroed work array of n records from the run-time heap, freed with the object.
template <class T>
class Block {
public:
    explicit Block(size_t n) {
        if (n > 0x7FFFFFFFu / sizeof(T)) cimp_matrix::out_of_memory();
        // One record is requested for n = 0 because calloc may return null for a size of 0, which
        // would look like a failure.
        p_ = static_cast<T*>(std::calloc(n ? n : 1, sizeof(T)));
        if (!p_) cimp_matrix::out_of_memory();
    }
    ~Block() { std::free(p_); }
    T* get() const { return p_; }
    T& operator[](size_t i) const { return p_[i]; }
    // Hands the array to a caller, who frees it with Free.
    T* release() {
        T* p = p_;
        p_ = nullptr;
        return p;
    }

private:
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    T* p_;
};

// The three tables of MakeTxTyCrs, owned until handed over.
struct Index {
    CIMP_CRSTBL* crs = nullptr;
    int ncrs = 0;
    CIMP_TXTBL* tx = nullptr;
    int ntx = 0;
    CIMP_TYTBL* ty = nullptr;
    Index() = default;
    Index(const Index&) = delete;
    Index& operator=(const Index&) = delete;
    ~Index() {
        Free(crs);
        Free(tx);
        Free(ty);
    }
};

// Ends at a crossing: n2 - n1 + 1.
inline LONG ends_at(const Index& ix, LONG k) { return ix.crs[k].n2 - ix.crs[k].n1 + 1; }

// The TY range of the ends at (x, y): first .. last, empty when last < first.
void ends_at_point(const CIMP_TXTBL* tx, int ntx, const CIMP_TYTBL* ty, LONG x, LONG y, LONG* first, LONG* last) {
    *first = 0;
    *last = -1;
    if (x < 0 || x >= ntx || tx[x].n1 == kNone) return;
    const CIMP_TYTBL* b = ty + tx[x].n1;
    const CIMP_TYTBL* e = ty + tx[x].n2 + 1;
    // Binary search within the column of x, which relies on MakeTxTy having sorted it by y.
    const CIMP_TYTBL* lo = std::lower_bound(b, e, y, [](const CIMP_TYTBL& t, LONG v) { return t.y < v; });
    const CIMP_TYTBL* hi = std::upper_bound(lo, e, y, [](LONG v, const CIMP_TYTBL& t) { return v < t.y; });
    *first = (LONG)(lo - ty);
    *last = (LONG)(hi - ty) - 1;
}

void swap_ends(CIMP_VECTOR& v) {
    std::swap(v.x1, v.x2);
    std::swap(v.y1, v.y2);
    std::swap(v.crs1, v.crs2);
}

// Packs the survivors to the front in their old order. Indexes shift, so tables built before no
// longer fit the array.
void remove_marked(CIMP_VECTOR* vecs, int* n, bool (*gone)(const CIMP_VECTOR&)) {
    int kept = 0;
    for (int i = 0; i < *n; i++)
        if (!gone(vecs[i])) vecs[kept++] = vecs[i];
    *n = kept;
}

}  // namespace

void* Alloc(unsigned count, unsigned size) { return std::calloc(count, size); }

void Free(void* p) { std::free(p); }

// Makes a two-level index: tx[x] gives the range of ty with the ends in column x, sorted by y.
// maxX above 0 fixes the table size and must cover every x; otherwise the largest x plus 32
// entries are used. Outputs are cleared first and stay null when n <= 0. The caller releases both
// tables with Free.
void MakeTxTy(CIMP_TXTBL** tx, int* txCount, CIMP_TYTBL** ty, const CIMP_VECTOR* vecs, int n, int maxX) {
    if (tx) *tx = nullptr;
    if (txCount) *txCount = 0;
    if (ty) *ty = nullptr;
    if (!tx || !txCount || !ty) fail(IMP_ERR_INVALID_ARG, __LINE__);
    if (n <= 0) return;
    if (!vecs) fail(IMP_ERR_INVALID_ARG, __LINE__);
    // The TX table is indexed by x: every x must lie inside it.
    LONG largest = 0;
    for (int i = 0; i < n; i++) {
        if (vecs[i].x1 < 0 || vecs[i].x2 < 0) fail(IMP_ERR_INVALID_ARG, __LINE__);
        largest = std::max(largest, std::max(vecs[i].x1, vecs[i].x2));
    }
    const int64_t entries = maxX > 0 ? (int64_t)maxX + 1 : (int64_t)largest + 32;
    if (maxX > 0 && maxX < largest) fail(IMP_ERR_INVALID_ARG, __LINE__);
    if (entries > INT_MAX || (uint64_t)n * 2 > INT_MAX) fail(IMP_ERR_INVALID_ARG, __LINE__);

    // Both ends of every segment by x, then by y within one x. Equal keys keep the order
    // start before end, segment by segment, so the tables do not depend on the sort.
    Block<CIMP_TYTBL> t((size_t)n * 2);
    for (int i = 0; i < n; i++) {
        // The y field holds x for the first sort, so one comparison serves both sorts. For
        // segments 0 (5,9)-(2,4) and 1 (2,4)-(5,1), column 2 gets entries 0 to 1 and column 5
        // entries 2 to 3.
        t[2 * (size_t)i] = CIMP_TYTBL{vecs[i].x1, (LONG)i | kStart};
        t[2 * (size_t)i + 1] = CIMP_TYTBL{vecs[i].x2, (LONG)i};
    }
    auto order = [](const CIMP_TYTBL& a, const CIMP_TYTBL& b) {
        if (a.y != b.y) return a.y < b.y;
        const LONG ia = idx(a.vec), ib = idx(b.vec);
        if (ia != ib) return ia < ib;
        return is_start(a.vec) && !is_start(b.vec);
    };
    std::sort(t.get(), t.get() + 2 * (size_t)n, order);
    Block<CIMP_TXTBL> x((size_t)entries);
    for (int64_t i = 0; i < entries; i++) x[(size_t)i] = CIMP_TXTBL{kNone, kNone};
    for (LONG i = 0; i < 2 * n;) {
        LONG j = i;
        while (j + 1 < 2 * n && t[(size_t)j + 1].y == t[(size_t)i].y) j++;
        // Must come before the loop below, which replaces the x in these entries by y. Column 5 of
        // the example is then reordered to y = 1, 9.
        x[(size_t)t[(size_t)i].y] = CIMP_TXTBL{i, j};
        for (LONG k = i; k <= j; k++) {
            const CIMP_VECTOR& v = vecs[idx(t[(size_t)k].vec)];
            t[(size_t)k].y = end_y(v, t[(size_t)k].vec);
        }
        std::sort(t.get() + i, t.get() + j + 1, order);
        i = j + 1;
    }
    *tx = x.release();
    *txCount = (int)entries;
    *ty = t.release();
}

void MakeCrs(CIMP_CRSTBL** crs, int* crsCount, const CIMP_TXTBL* tx, int txCount, const CIMP_TYTBL* ty,
             CIMP_VECTOR* vecs, int n) {
    if (crs) *crs = nullptr;
    if (crsCount) *crsCount = 0;
    if (!crs || !crsCount) fail(IMP_ERR_INVALID_ARG, __LINE__);
    MEM_BUFFER<CIMP_CRSTBL> table;
    // Entry 0 is a placeholder, so that 0 in crs1 or crs2 can mean that no other end is there. The
    // returned count includes it.
    push(table, CIMP_CRSTBL{0, 0});
    for (int x = 0; x < txCount; x++) {
        if (tx[x].n1 == kNone) continue;
        for (LONG i = tx[x].n1; i <= tx[x].n2;) {
            LONG j = i;
            while (j + 1 <= tx[x].n2 && ty[j + 1].y == ty[i].y) j++;
            // A lone end makes no crossing. If segment 0 ends and segment 1 starts at (2,4), they
            // share crossing 1, with crs2 = 1 in segment 0 and crs1 = 1 in segment 1.
            if (j > i) push(table, CIMP_CRSTBL{i, j});
            i = j + 1;
        }
    }
    for (int i = 0; i < n; i++) vecs[i].crs1 = vecs[i].crs2 = 0;
    for (unsigned k = 1; k < table.size(); k++)
        for (LONG e = table[k].n1; e <= table[k].n2; e++) {
            CIMP_VECTOR& v = vecs[idx(ty[e].vec)];
            if (is_start(ty[e].vec)) v.crs1 = (LONG)k;
            else v.crs2 = (LONG)k;
        }
    CIMP_CRSTBL* out = hand_over(table.data, table.size());
    *crs = out;
    *crsCount = (int)table.size();
}

void MakeTxTyCrs(CIMP_CRSTBL** crs, int* crsCount, CIMP_TXTBL** tx, int* txCount, CIMP_TYTBL** ty,
                 CIMP_VECTOR* vecs, int n, int maxX) {
    if (crs) *crs = nullptr;
    if (crsCount) *crsCount = 0;
    MakeTxTy(tx, txCount, ty, vecs, n, maxX);
    try {
        MakeCrs(crs, crsCount, *tx, *txCount, *ty, vecs, n);
    } catch (...) {
        Free(*tx);
        Free(*ty);
        *tx = nullptr;
        *ty = nullptr;
        *txCount = 0;
        throw;
    }
}

// Removes segments that repeat another one in either direction. tx and ty must describe vecs as it
// stands and are stale afterwards. Unless resetMarks is set, segments already marked -1 are
// removed too.
void DoubleDelete(CIMP_VECTOR* vecs, int* n, const CIMP_TXTBL* tx, int txCount, const CIMP_TYTBL* ty,
                  int resetMarks) {
    if (!n || *n <= 0) return;
    if (resetMarks)
        for (int i = 0; i < *n; i++) vecs[i].mark = 0;
    for (int a = 0; a < *n; a++) {
        const CIMP_VECTOR& va = vecs[a];
        // A segment already given up must not condemn others, or both copies of a pair would go:
        // (0,0)-(5,0) marks (5,0)-(0,0), which is then skipped.
        if (va.mark == -1) continue;
        LONG first, last;
        ends_at_point(tx, txCount, ty, va.x2, va.y2, &first, &last);
        for (LONG e = first; e <= last; e++) {
            const LONG r = idx(ty[e].vec);
            if (r == a) continue;
            CIMP_VECTOR& vr = vecs[r];
            const bool reversed = is_start(ty[e].vec) && vr.x2 == va.x1 && vr.y2 == va.y1;
            const bool repeated = !is_start(ty[e].vec) && vr.x1 == va.x1 && vr.y1 == va.y1;
            if (reversed || repeated) vr.mark = -1;
        }
    }
    remove_marked(vecs, n, [](const CIMP_VECTOR& v) { return v.mark == -1; });
}

void ZeroDelete(CIMP_VECTOR* vecs, int* n) {
    if (!n || *n <= 0) return;
    remove_marked(vecs, n, [](const CIMP_VECTOR& v) { return v.x1 == v.x2 && v.y1 == v.y2; });
}

void VecDelete(CIMP_VECTOR* vecs, int* n) {
    if (!n || *n <= 0) return;
    remove_marked(vecs, n, [](const CIMP_VECTOR& v) { return v.mark == -1; });
}

// An arc runs between free ends or branch points through crossings of exactly two ends. It becomes
// a range of segList, and its segments get the arc number and are turned to point along it. Marks
// set earlier are lost, as mark serves here to show visited segments.
void MakeArc(CIMP_ARCTBL** arcs, int* narc, int** segList, CIMP_VECTOR* vecs, int n) {
    if (arcs) *arcs = nullptr;
    if (narc) *narc = 0;
    if (segList) *segList = nullptr;
    if (!arcs || !narc || !segList) fail(IMP_ERR_INVALID_ARG, __LINE__);
    if (n <= 0) return;
    Index ix;
    MakeTxTyCrs(&ix.crs, &ix.ncrs, &ix.tx, &ix.ntx, &ix.ty, vecs, n, 0);
    Block<int> list((size_t)n);
    MEM_BUFFER<CIMP_ARCTBL> table;
    for (int i = 0; i < n; i++) vecs[i].mark = 0;
    LONG length = 0;  // entries of the segment list written

    // The number of other ends at a crossing: 0 for a free end, 1 for a joint, 2 or more for a
    // branch point.
    auto kind_at = [&](LONG k) { return k == 0 ? 0 : ends_at(ix, k) - 1; };
    // r names the end to start from. Each step crosses to the far end and, at a joint, continues
    // with the other segment's end there, whose start flag says which way that segment is
    // travelled.
    auto trace = [&](LONG r) {
        const LONG number = (LONG)table.size();
        const LONG n1 = length;
        const CIMP_VECTOR& v0 = vecs[idx(r)];
        const LONG k0 = is_start(r) ? v0.crs1 : v0.crs2;
        const LONG bx = end_x(v0, r), by = end_y(v0, r);
        const LONG kind1 = kind_at(k0);
        LONG kind2 = 0;
        for (;;) {
            list[(size_t)length++] = (int)r;
            CIMP_VECTOR& v = vecs[idx(r)];
            v.arc = number;
            v.mark = 1;
            const LONG far = is_start(r) ? v.crs2 : v.crs1;
            if (far == 0) {
                kind2 = 0;
                break;
            }
            const LONG c = ends_at(ix, far) - 1;
            if (c != 1) {
                kind2 = c;
                break;
            }
            // If both ends at the joint belong to this segment, next stays r, whose mark is
            // already set, and the arc closes on itself just as a longer ring does.
            LONG next = r;
            for (LONG e = ix.crs[far].n1; e <= ix.crs[far].n2; e++)
                if (idx(ix.ty[e].vec) != idx(r)) {
                    next = ix.ty[e].vec;
                    break;
                }
            if (vecs[idx(next)].mark) {
                kind2 = 1;
                break;
            }
            r = next;
        }
        LONG k1 = kind1;
        const CIMP_VECTOR& vl = vecs[idx(r)];
        // The far end of the last segment.
        const LONG ex = is_start(r) ? vl.x2 : vl.x1, ey = is_start(r) ? vl.y2 : vl.y1;
        // An arc that leaves and re-enters the same branch point gets kind 1 on both sides like a
        // ring, which stops MakeStroke from linking it.
        if (k1 > 1 && kind2 > 1 && ex == bx && ey == by) k1 = kind2 = 1;
        push(table, CIMP_ARCTBL{n1, length - 1, k1, kind2, 0, 0, number});
    };
    auto joint = [&](LONG k) { return k != 0 && ends_at(ix, k) == 2; };

    // Chains with an outer end go first, begun from that end; with a joint at the start only,
    // travel runs backwards from the end. What is left consists of rings, which can begin
    // anywhere. Without this order an arc could start in the middle of a chain.
    for (int i = 0; i < n; i++) {
        if (vecs[i].mark) continue;
        const bool js = joint(vecs[i].crs1), je = joint(vecs[i].crs2);
        if (js && je) continue;
        if (js) trace((LONG)i);
        else trace((LONG)i | kStart);
    }
    for (int i = 0; i < n; i++)
        if (!vecs[i].mark) trace((LONG)i | kStart);

    // Every segment points along its arc; the list keeps plain indexes.
    for (LONG p = 0; p < length; p++) {
        // Given (0,0)-(5,0) and (9,0)-(5,0), the second is entered at its end and becomes
        // (5,0)-(9,0).
        if (!is_start(list[(size_t)p])) swap_ends(vecs[idx(list[(size_t)p])]);
        list[(size_t)p] = idx(list[(size_t)p]);
    }
    CIMP_ARCTBL* out = hand_over(table.data, table.size());
    *arcs = out;
    *narc = (int)table.size();
    *segList = list.release();
}

// Cosine of the bend when passing from one segment to the other at the named ends: 1 is straight
// on, 0 a right angle, -1 doubling back. Both directions point away from the meeting point, hence
// the minus sign: (-5,0) and (5,0) give 25 / 25 = 1. A segment without length gives -1, and with
// positiveOnly so does a bend of 90 degrees or more.
double vec_kakudo_cos(int ref1, int ref2, const CIMP_VECTOR* vecs, int positiveOnly) {
    auto away = [&](int ref, int64_t* dx, int64_t* dy) {
        const CIMP_VECTOR& v = vecs[idx(ref)];
        if (is_start(ref)) *dx = (int64_t)v.x2 - v.x1, *dy = (int64_t)v.y2 - v.y1;
        else *dx = (int64_t)v.x1 - v.x2, *dy = (int64_t)v.y1 - v.y2;
    };
    int64_t x1, y1, x2, y2;
    away(ref1, &x1, &y1);
    away(ref2, &x2, &y2);
    const double s = -((double)x1 * (double)x2 + (double)y1 * (double)y2);
    if (positiveOnly && s <= 0) return -1.0;
    const double l1 = (double)x1 * (double)x1 + (double)y1 * (double)y1;
    const double l2 = (double)x2 * (double)x2 + (double)y2 * (double)y2;
    if (l1 > 0 && l2 > 0) return s / std::sqrt(l2 * l1);
    return -1.0;
}

// Pairs arc ends that run nearly straight on at branch points, then follows the links to form
// strokes. arcs, segList and vecs must be as MakeArc left them; they are changed in place.
void MakeStroke(CIMP_STROKE** strokes, int* nstroke, int** arcList, CIMP_ARCTBL* arcs, int narc, int* segList,
                CIMP_VECTOR* vecs, int n, double cosLimit) {
    if (strokes) *strokes = nullptr;
    if (nstroke) *nstroke = 0;
    if (arcList) *arcList = nullptr;
    if (!strokes || !nstroke || !arcList) fail(IMP_ERR_INVALID_ARG, __LINE__);
    if (n <= 0 || narc <= 0) return;
    {
        Index ix;
        // Built anew because MakeArc may have swapped the ends its own tables referred to.
        MakeTxTyCrs(&ix.crs, &ix.ncrs, &ix.tx, &ix.ntx, &ix.ty, vecs, n, 0);
        for (int i = 0; i < narc; i++) arcs[i].link1 = arcs[i].link2 = -1;
        // A limit of 0.7 allows a bend of about 45 degrees.
        const double limit = cosLimit > 0 && cosLimit < 1 ? cosLimit : 0.7;
        MEM_BUFFER<BYTE> used;
        for (int k = 1; k < ix.ncrs; k++) {
            const LONG first = ix.crs[k].n1, last = ix.crs[k].n2;
            if (last - first + 1 < 3) continue;
            used.resize((unsigned)(last - first + 1));
            std::memset(used.data, 0, used.size());
            // Takes the straightest free pair each time until none beats the limit, so an end
            // joins at most one other. An end compared with itself scores -1 and cannot win.
            for (;;) {
                double best = limit;
                LONG bu = -1, bv = -1;
                for (LONG u = first; u <= last; u++) {
                    if (used[(unsigned)(u - first)]) continue;
                    for (LONG v = first; v <= last; v++) {
                        if (used[(unsigned)(v - first)]) continue;
                        const double score = vec_kakudo_cos(ix.ty[u].vec, ix.ty[v].vec, vecs, 1);
                        if (score > best) best = score, bu = u, bv = v;
                    }
                }
                if (bu < 0) break;
                // The side of its arc at which each end of the pair meets the node.
                const LONG ends[2] = {ix.ty[bu].vec, ix.ty[bv].vec};
                LONG arc[2], begins[2];
                bool known = true;
                for (int s = 0; s < 2; s++) {
                    arc[s] = vecs[idx(ends[s])].arc;
                    const CIMP_ARCTBL& a = arcs[arc[s]];
                    if (is_start(ends[s]) && segList[a.n1] == idx(ends[s])) begins[s] = 1;
                    else if (!is_start(ends[s]) && segList[a.n2] == idx(ends[s])) begins[s] = 0;
                    else known = false;
                }
                // Marked before the continue below, otherwise a pair that cannot be linked would
                // be chosen again without end.
                used[(unsigned)(bu - first)] = used[(unsigned)(bv - first)] = 1;
                if (!known || arcs[arc[0]].kind1 == 1 || arcs[arc[1]].kind1 == 1) continue;
                for (int s = 0; s < 2; s++) {
                    // The flag tells how the partner is travelled when entered here. If arc 2 ends
                    // and arc 5 begins at the node, arc 2 gets link2 = 5 | kStart and arc 5 gets
                    // link1 = 2, meaning backwards.
                    const LONG other = arc[1 - s] | (begins[1 - s] ? kStart : 0);
                    if (begins[s]) arcs[arc[s]].link1 = other;
                    else arcs[arc[s]].link2 = other;
                }
            }
        }
    }
    for (int i = 0; i < narc; i++) arcs[i].tag = 0;

    Block<int> list((size_t)narc);
    MEM_BUFFER<CIMP_STROKE> table;
    LONG length = 0;
    auto build = [&](LONG a, LONG f) {
        const LONG first = length, start = a;
        for (;;) {
            list[(size_t)length++] = (int)(a | f);
            arcs[a].tag = -1;
            const LONG next = f ? arcs[a].link2 : arcs[a].link1;
            if (next == -1) break;
            a = idx(next);
            f = next & kStart;
            // Links pair arc sides one to one, so only the first arc can come round again;
            // an arc already taken ends the stroke all the same.
            if (a == start || arcs[a].tag != 0) break;
        }
        push(table, CIMP_STROKE{first, length - 1, {0, 0, 0, 0}});
    };
    // Strokes begin at an arc side without a link, travelling away from it. Only closed loops of
    // links remain for the second pass, where any arc will do as the start.
    for (int i = 0; i < narc; i++) {
        if (arcs[i].tag != 0) continue;
        if (arcs[i].link1 == -1) build(i, kStart);
        else if (arcs[i].link2 == -1) build(i, 0);
    }
    for (int i = 0; i < narc; i++)
        if (arcs[i].tag == 0) build(i, kStart);

    // Arcs travelled backwards are turned round.
    for (LONG p = 0; p < length; p++) {
        const LONG e = list[(size_t)p];
        if (!is_start(e)) {
            const CIMP_ARCTBL& a = arcs[e];
            // The order of the segments and the direction of each one must change together, or the
            // chain would no longer join end to start.
            std::reverse(segList + a.n1, segList + a.n2 + 1);
            for (LONG q = a.n1; q <= a.n2; q++) swap_ends(vecs[segList[q]]);
        }
        list[(size_t)p] = idx(e);
    }
    for (unsigned s = 0; s < table.size(); s++)
        for (LONG p = table[s].n1; p <= table[s].n2; p++) {
            const CIMP_ARCTBL& a = arcs[list[(size_t)p]];
            for (LONG q = a.n1; q <= a.n2; q++) vecs[segList[q]].stroke = (LONG)s;
        }
    CIMP_STROKE* out = hand_over(table.data, table.size());
    *strokes = out;
    *nstroke = (int)table.size();
    *arcList = list.release();
}

// Groups arcs whose outer ends meet. Each label is a range of labelArcList with the bounding
// rectangle of its segments, and labels are ordered by their smallest arc index.
void MakeLabel(CIMP_VECLABEL** labels, int* nlabel, int** labelArcList, CIMP_ARCTBL* arcs, int narc, int* segList,
               CIMP_VECTOR* vecs, int n) {
    if (labels) *labels = nullptr;
    if (nlabel) *nlabel = 0;
    if (labelArcList) *labelArcList = nullptr;
    if (!labels || !nlabel || !labelArcList) fail(IMP_ERR_INVALID_ARG, __LINE__);
    if (n <= 0 || narc <= 0) return;
    struct Pair {
        LONG arc;
        LONG tag;
    };
    Block<Pair> pairs((size_t)narc);
    {
        Index ix;
        MakeTxTy(&ix.tx, &ix.ntx, &ix.ty, vecs, n, 0);
        for (int i = 0; i < narc; i++) arcs[i].tag = i;
        // Groups as a union of arcs under their smallest index: the same partition and tags
        // as relabelling every arc of the larger tag at each meeting.
        Block<LONG> parent((size_t)narc);
        for (int i = 0; i < narc; i++) parent[(size_t)i] = i;
        auto root = [&](LONG a) {
            while (parent[(size_t)a] != a) a = parent[(size_t)a] = parent[(size_t)parent[(size_t)a]];
            return a;
        };
        for (int i = 0; i < narc; i++) {
            // The start of the first segment and the end of the last are the outer ends only
            // because each segment points along its arc.
            const LONG query[2] = {(LONG)segList[arcs[i].n1] | kStart, (LONG)segList[arcs[i].n2]};
            for (LONG q : query) {
                const CIMP_VECTOR& v = vecs[idx(q)];
                LONG first, last;
                ends_at_point(ix.tx, ix.ntx, ix.ty, end_x(v, q), end_y(v, q), &first, &last);
                int taken = 0;
                for (LONG e = first; e <= last && taken < 32; e++) {
                    if (ix.ty[e].vec == q) continue;
                    taken++;
                    const LONG ri = root(i), rj = root(vecs[idx(ix.ty[e].vec)].arc);
                    // The smaller index becomes the root, so a group's tag is its smallest arc.
                    if (ri != rj) parent[(size_t)std::max(ri, rj)] = std::min(ri, rj);
                }
            }
        }
        for (int i = 0; i < narc; i++) {
            arcs[i].tag = root(i);
            pairs[(size_t)i] = Pair{i, arcs[i].tag};
        }
    }
    // With arcs 0 and 2 joined the tags are 0, 1, 0 and the order becomes 0, 2, 1, giving label
    // ranges 0 to 1 and 2 to 2. Stable sorting keeps arcs ascending within a group.
    std::stable_sort(pairs.get(), pairs.get() + narc, [](const Pair& a, const Pair& b) { return a.tag < b.tag; });
    Block<int> list((size_t)narc);
    MEM_BUFFER<CIMP_VECLABEL> table;
    for (int i = 0; i < narc;) {
        int j = i;
        while (j + 1 < narc && pairs[(size_t)j + 1].tag == pairs[(size_t)i].tag) j++;
        RECT r = {INT_MAX, INT_MAX, INT_MIN, INT_MIN};
        for (int p = i; p <= j; p++) {
            list[(size_t)p] = pairs[(size_t)p].arc;
            const CIMP_ARCTBL& a = arcs[pairs[(size_t)p].arc];
            for (LONG q = a.n1; q <= a.n2; q++) {
                const CIMP_VECTOR& v = vecs[segList[q]];
                r.left = std::min({r.left, v.x1, v.x2});
                r.top = std::min({r.top, v.y1, v.y2});
                r.right = std::max({r.right, v.x1, v.x2});
                r.bottom = std::max({r.bottom, v.y1, v.y2});
            }
        }
        push(table, CIMP_VECLABEL{i, j, r, 0});
        i = j + 1;
    }
    CIMP_VECLABEL* out = hand_over(table.data, table.size());
    *labels = out;
    *nlabel = (int)table.size();
    *labelArcList = list.release();
}

}  // namespace CImpMatrix
