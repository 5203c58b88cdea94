// Vectorization of skeletons: chains between feature points first, then the chains and
// loops that remain; each chain becomes a polyline within a distance tolerance.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ImpLog.h"
#include "cimp_matrix_internal.h"
#include "cimp_matrix_tables.h"
#include "settings_internal.h"

namespace CImpMatrix {

namespace {

using cimp_matrix::fail;
using cimp_matrix::kA;
using cimp_matrix::kB;
using cimp_matrix::kPruning;
using cimp_matrix::kSteps;

template <class T>
void push(MEM_BUFFER<T>& b, const T& v) {
    const unsigned n = b.size();
    b.resize(n + 1);
    b[n] = v;
}

inline bool same(const POINT& a, const POINT& b) { return a.x == b.x && a.y == b.y; }

// The two ends of a segment while the table is built; the full records are written once,
// into the table handed to the caller.
struct Ends {
    LONG x1, y1, x2, y2;
};

// A new table of the segments, every other field 0, from the run-time heap like Alloc's
// (each record is written whole once, so the block is not zeroed first); out of memory
// raises at `line`.
CIMP_VECTOR* make_table(const MEM_BUFFER<Ends>& segs, unsigned atLeast, int line) {
    const size_t n = segs.size() > atLeast ? segs.size() : atLeast;
    CIMP_VECTOR* t = static_cast<CIMP_VECTOR*>(std::malloc(n * sizeof(CIMP_VECTOR)));
    if (!t) {
        if (line) fail(IMP_ERR_NO_MEMORY, line);
        cimp_matrix::out_of_memory();
    }
    for (size_t i = 0; i < n; i++) {
        CIMP_VECTOR v;
        std::memset(&v, 0, sizeof v);
        if (i < segs.size()) {
            v.x1 = segs[(unsigned)i].x1;
            v.y1 = segs[(unsigned)i].y1;
            v.x2 = segs[(unsigned)i].x2;
            v.y2 = segs[(unsigned)i].y2;
        }
        t[i] = v;
    }
    return t;
}

// The points of one trace, for finding a point the trace meets again: an open-addressing
// set whose entries of earlier traces count as empty (a trace number per entry), so that
// nothing is cleared between traces.
class TraceSet {
public:
    TraceSet() { grow(1024); }
    ~TraceSet() { std::free(slots_); }
    void next_trace() {
        count_ = 0;
        if (++trace_ == 0) {  // the numbers wrapped: start afresh
            std::memset(slots_, 0, sizeof(Slot) * (mask_ + 1));
            trace_ = 1;
        }
    }
    // False when p was in the set already.
    bool insert(const POINT& p) {
        if (2 * (count_ + 1) > mask_ + 1) rehash();
        const uint64_t k = cimp_matrix::key(p.x, p.y);
        for (size_t i = hash(k);; i = (i + 1) & mask_) {
            Slot& s = slots_[i];
            if (s.trace != trace_) {
                s.key = k;
                s.trace = trace_;
                count_++;
                return true;
            }
            if (s.key == k) return false;
        }
    }

private:
    TraceSet(const TraceSet&) = delete;
    TraceSet& operator=(const TraceSet&) = delete;
    struct Slot {
        uint64_t key;
        uint32_t trace;
    };
    size_t hash(uint64_t k) const { return (size_t)((k * 0x9E3779B97F4A7C15ull) >> 40) & mask_; }
    void grow(size_t n) {
        Slot* s = static_cast<Slot*>(std::calloc(n, sizeof(Slot)));
        if (!s) throw (LONG)IMP_ERR_NO_MEMORY;
        slots_ = s;
        mask_ = n - 1;
    }
    void rehash() {
        Slot* old = slots_;
        const size_t n = mask_ + 1;
        const uint32_t t = trace_;
        grow(2 * n);
        count_ = 0;
        for (size_t i = 0; i < n; i++)
            if (old[i].trace == t) {
                size_t j = hash(old[i].key);
                while (slots_[j].trace == t) j = (j + 1) & mask_;
                slots_[j] = old[i];
                count_++;
            }
        std::free(old);
    }
    Slot* slots_ = nullptr;
    size_t mask_ = 0;
    size_t count_ = 0;
    uint32_t trace_ = 1;
};

inline void erase_pixel(IMP_IMAGE& im, const POINT& p) {
    im.img[(ptrdiff_t)p.y * im.xbyte + (p.x >> 3)] &= (BYTE)~(0x80u >> (p.x & 7));
}

// ---- Polyline approximation

class Polyline {
public:
    // Appends the segments of the chain to `out`.
    void run(const POINT* pts, int n, double tolerance, MEM_BUFFER<Ends>& out) {
        if (n < 2) return;
        pt_.resize((unsigned)n);
        unsigned m = 0;
        for (int i = 0; i < n; i++) {
            // An inner point halfway between its neighbours lies on their chord.
            if (i > 0 && i + 1 < n && (int64_t)pts[i - 1].x + pts[i + 1].x == 2 * (int64_t)pts[i].x &&
                (int64_t)pts[i - 1].y + pts[i + 1].y == 2 * (int64_t)pts[i].y)
                continue;
            pt_[m++] = EndPoint{pts[i].x, pts[i].y, 0};
        }
        pt_.resize(m);
        // Coordinates below 2^30 keep every product of differences within 64 bits.
        bool small = true;
        for (unsigned i = 0; i < m && small; i++)
            small = pt_[i].x > -(1 << 30) && pt_[i].x < (1 << 30) && pt_[i].y > -(1 << 30) && pt_[i].y < (1 << 30);
        if (small) split<int64_t>(0, m - 1, tolerance);
        else split<__int128>(0, m - 1, tolerance);
        const EndPoint* prev = nullptr;
        for (unsigned i = 0; i < m; i++) {
            if (!pt_[i].kind) continue;
            if (prev && (prev->x != pt_[i].x || prev->y != pt_[i].y)) push(out, Ends{prev->x, prev->y, pt_[i].x, pt_[i].y});
            prev = &pt_[i];
        }
    }

private:
    struct Range {
        unsigned first, last;
    };

    // Keeps the farthest point of every part that strays beyond the tolerance, part by
    // part; the parts are independent, so a stack serves instead of recursion. Wide is
    // the integer type that holds a cross product of two coordinate differences.
    template <class Wide>
    void split(unsigned first, unsigned last, double tolerance) {
        stack_.resize(0);
        push(stack_, Range{first, last});
        const double tol2 = tolerance * tolerance;
        while (stack_.size()) {
            const Range r = stack_[stack_.size() - 1];
            stack_.resize(stack_.size() - 1);
            pt_[r.first].kind = 1;
            pt_[r.last].kind = 1;
            if (r.last - r.first < 2) continue;
            const EndPoint& f = pt_[r.first];
            const EndPoint& l = pt_[r.last];
            const EndPoint* p = pt_.data;
            unsigned e = r.first + 1;
            if (f.x == l.x && f.y == l.y) {
                Wide best = -1;
                for (unsigned i = r.first + 1; i < r.last; i++) {
                    const Wide dx = (Wide)p[i].x - f.x, dy = (Wide)p[i].y - f.y;
                    const Wide d2 = dx * dx + dy * dy;
                    if (d2 > best) best = d2, e = i;
                }
                if ((double)best <= tol2) continue;
            } else {
                const Wide lx = (Wide)l.x - f.x, ly = (Wide)l.y - f.y;
                Wide best = -1;
                for (unsigned i = r.first + 1; i < r.last; i++) {
                    Wide c = ((Wide)p[i].x - f.x) * ly - ((Wide)p[i].y - f.y) * lx;
                    if (c < 0) c = -c;
                    if (c > best) best = c, e = i;
                }
                if (best <= 0) continue;
                if ((double)best <= tolerance * std::sqrt((double)lx * (double)lx + (double)ly * (double)ly)) continue;
            }
            push(stack_, Range{e, r.last});
            push(stack_, Range{r.first, e});
        }
    }

    MEM_BUFFER<EndPoint> pt_;
    MEM_BUFFER<Range> stack_;
};

// ---- Tracing

class Vectorizer {
public:
    Vectorizer(CImpImage& image, double tolerance)
        : im_(image), tol_(tolerance), cur_(image) {}

    void run(MEM_BUFFER<Ends>& out) {
        find_features();
        trace_from_features(out);
        for (unsigned i = 0; i < feat_.size(); i++) erase_pixel(im_, POINT{feat_[i].x, feat_[i].y});
        snap_to_blocks(out);
        trace_rest(out);
    }

private:
    // The neighbour code of every black pixel of row y, as the cursor gives it, handed to
    // fn(x, code).
    template <class Fn>
    void each_black(LONG y, Fn fn) const {
        const BYTE* ra = im_.lp(y - 1);
        const BYTE* rc = im_.lp(y);
        const BYTE* rb = im_.lp(y + 1);
        const LONG last = cimp_matrix::last_word(im_);
        for (LONG w = 0; w <= last; w++) {
            const uint32_t c = imp::load_be32(rc + 4 * w);
            if (!c) continue;
            uint64_t wa = (uint64_t)imp::load_be32(ra + 4 * w) << 1, wc = (uint64_t)c << 1,
                     wb = (uint64_t)imp::load_be32(rb + 4 * w) << 1;
            if (w > 0) {
                wa |= (uint64_t)(ra[4 * w - 1] & 1) << 33;
                wc |= (uint64_t)(rc[4 * w - 1] & 1) << 33;
                wb |= (uint64_t)(rb[4 * w - 1] & 1) << 33;
            }
            if (w < last) {
                wa |= ra[4 * w + 4] >> 7;
                wc |= rc[4 * w + 4] >> 7;
                wb |= rb[4 * w + 4] >> 7;
            }
            for (uint32_t left = c; left;) {
                const unsigned k = (unsigned)__builtin_clz(left);
                const unsigned sh = 31 - k;
                const unsigned ta = (unsigned)(wa >> sh) & 7u, tc = (unsigned)(wc >> sh) & 7u,
                               tb = (unsigned)(wb >> sh) & 7u;
                fn((LONG)(32 * w + (LONG)k), ta << 5 | (tc & 4u) << 2 | (tc & 1u) << 3 | tb);
                left &= ~(0x80000000u >> k);
            }
        }
    }

    void find_features() {
        for (LONG y = 1; y <= im_.height - 2; y++) {
            each_black(y, [&](LONG x, unsigned code) {
                const int a = kA[code];
                LONG kind;
                if (a == 0) return;
                if (a == 2) {
                    if (kB[code] < 4 || !cimp_matrix::has_block(code)) return;
                    kind = 5;
                } else {
                    kind = a;
                }
                if ((code & 0x0B) == 0x0B) kind = 6;
                push(feat_, EndPoint{x, y, kind});
            });
        }
        rowFirst_.resize((unsigned)im_.height + 1);
        unsigned i = 0;
        for (LONG y = 0; y <= im_.height; y++) {
            while (i < feat_.size() && feat_[i].y < y) i++;
            rowFirst_[(unsigned)y] = i;
        }
    }

    // The first feature point at p, -1 when none (the points are in scan order, and
    // rowFirst_ holds where each row's points begin).
    int feature_at(const POINT& p) const {
        if (p.y < 0 || p.y >= im_.height) return -1;
        unsigned lo = rowFirst_[(unsigned)p.y], hi = rowFirst_[(unsigned)p.y + 1];
        while (lo < hi) {
            const unsigned mid = (lo + hi) / 2;
            const EndPoint& f = feat_[mid];
            if (f.y < p.y || (f.y == p.y && f.x < p.x)) lo = mid + 1;
            else hi = mid;
        }
        return lo < feat_.size() && feat_[lo].x == p.x && feat_[lo].y == p.y ? (int)lo : -1;
    }

    // The chain from s into pts_; 0 when none leaves s. The direction taken leaves `mask`.
    unsigned trace(const POINT& s, unsigned& mask, bool useStops) {
        pts_.resize(0);
        cur_.SetPos(s);
        unsigned d = kSteps[8][cur_.GetMatrix() & mask];
        if (d == 8) return 0;
        push(pts_, s);
        mask &= ~cimp_matrix::kDirBit[d];
        seen_.next_trace();
        seen_.insert(s);
        for (;;) {
            cur_.MovePos((int)d);
            const POINT p = cur_.GetPos();
            d = kSteps[d][cur_.GetMatrix()];
            push(pts_, p);
            if (d == 8 || same(p, s) || (useStops && is_stop(p))) break;
            if (!seen_.insert(p)) {
                // The step table leaves no way back into a chain; should one come back all
                // the same, it ends there rather than going round for ever.
                if (CImpLog* log = imp_status::library_log())
                    log->print_log("Vectorization: trace from (%d, %d) came back to (%d, %d)\n", (int)s.x, (int)s.y,
                                   (int)p.x, (int)p.y);
                break;
            }
        }
        return pts_.size();
    }

    // The stop list holds only feature points: a count per feature point, and per row
    // the number of its feature points that are in the list.
    void stop_add(int i) {
        if (stopCount_[(unsigned)i]++ == 0) rowStops_[(unsigned)feat_[(unsigned)i].y]++;
    }
    void stop_remove(int i) {
        if (stopCount_[(unsigned)i] > 0 && --stopCount_[(unsigned)i] == 0) rowStops_[(unsigned)feat_[(unsigned)i].y]--;
    }
    bool is_stop(const POINT& p) const {
        if (!rowStops_[(unsigned)p.y]) return false;
        const int i = feature_at(p);
        return i >= 0 && stopCount_[(unsigned)i] > 0;
    }

    void trace_from_features(MEM_BUFFER<Ends>& out) {
        const unsigned nf = feat_.size();
        left_.resize(nf);
        mask_.resize(nf);
        stopCount_.resize(nf);
        for (unsigned i = 0; i < nf; i++) {
            left_[i] = feat_[i].kind;
            mask_[i] = 0xFF;
            stopCount_[i] = 0;
        }
        rowStops_.resize((unsigned)im_.height);
        std::memset(rowStops_.data, 0, sizeof(LONG) * rowStops_.size());
        for (int pass = 0; pass < 4; pass++) {
            bool any = false;
            for (unsigned i = 0; i < nf; i++) {
                if (left_[i] <= 0) continue;
                const POINT f = {feat_[i].x, feat_[i].y};
                cur_.SetPos(f);
                unsigned m = mask_[i] & kPruning[cur_.GetMatrix()];
                const unsigned n = trace(f, m, true);
                mask_[i] = (BYTE)m;
                if (n == 0) continue;
                any = true;
                poly_.run(pts_.data, (int)n, tol_, out);
                for (unsigned k = 1; k + 1 < n; k++) erase_pixel(im_, pts_[k]);
                const int ends[2] = {(int)i, feature_at(pts_[n - 1])};
                for (int e : ends) {
                    if (e < 0 || left_[(unsigned)e] <= 0) continue;
                    if (--left_[(unsigned)e] == 1) stop_remove(e);
                }
                for (int e : ends)
                    if (e >= 0 && left_[(unsigned)e] == 2) stop_add(e);
            }
            if (!any) break;
        }
    }

    // Segment ends next to the top-left pixel of a 2 x 2 block move onto it; segments that
    // shrink to a point go.
    void snap_to_blocks(MEM_BUFFER<Ends>& out) {
        const unsigned nv = out.size();
        struct End {
            uint64_t key;
            unsigned ref;  // 2 * segment, + 1 for the end point
        };
        // Only the ends within one pixel of a block corner can move: the corners by row.
        MEM_BUFFER<POINT> corners;
        for (unsigned i = 0; i < feat_.size(); i++)
            if (feat_[i].kind == 6) push(corners, POINT{feat_[i].x, feat_[i].y});
        if (corners.size() == 0 || nv == 0) return;
        MEM_BUFFER<unsigned> rowCorner;
        rowCorner.resize((unsigned)im_.height + 1);
        for (unsigned y = 0, i = 0; y <= (unsigned)im_.height; y++) {
            while (i < corners.size() && (unsigned)corners[i].y < y) i++;
            rowCorner[y] = i;
        }
        auto near_block = [&](LONG x, LONG y) {
            for (LONG yy = y - 1; yy <= y + 1; yy++) {
                if (yy < 0 || yy >= im_.height || rowCorner[(unsigned)yy] == rowCorner[(unsigned)yy + 1]) continue;
                const POINT* b = corners.data + rowCorner[(unsigned)yy];
                const POINT* e = corners.data + rowCorner[(unsigned)yy + 1];
                const POINT* f = std::lower_bound(b, e, x - 1, [](const POINT& a, LONG v) { return a.x < v; });
                if (f != e && f->x <= x + 1) return true;
            }
            return false;
        };
        MEM_BUFFER<End> ends;
        for (unsigned i = 0; i < nv; i++) {
            if (near_block(out[i].x1, out[i].y1)) push(ends, End{cimp_matrix::key(out[i].x1, out[i].y1), 2 * i});
            if (near_block(out[i].x2, out[i].y2)) push(ends, End{cimp_matrix::key(out[i].x2, out[i].y2), 2 * i + 1});
        }
        if (ends.size() == 0) return;
        std::sort(ends.data, ends.data + ends.size(),
                  [](const End& a, const End& b) { return a.key != b.key ? a.key < b.key : a.ref < b.ref; });
        for (unsigned i = 0; i < feat_.size(); i++) {
            const EndPoint& p = feat_[i];
            if (p.kind != 6) continue;
            for (int dy = -1; dy <= 1; dy++) {
                for (int dx = -1; dx <= 1; dx++) {
                    if (!dx && !dy) continue;
                    const uint64_t k = cimp_matrix::key(p.x + dx, p.y + dy);
                    const End* e = std::lower_bound(ends.data, ends.data + ends.size(), k,
                                                    [](const End& a, uint64_t v) { return a.key < v; });
                    for (; e != ends.data + ends.size() && e->key == k; e++) {
                        Ends& v = out[e->ref / 2];
                        if (e->ref & 1) v.x2 = p.x, v.y2 = p.y;
                        else v.x1 = p.x, v.y1 = p.y;
                    }
                }
            }
        }
        unsigned kept = 0;
        for (unsigned i = 0; i < nv; i++)
            if (out[i].x1 != out[i].x2 || out[i].y1 != out[i].y2) out[kept++] = out[i];
        out.resize(kept);
    }

    void trace_rest(MEM_BUFFER<Ends>& out) {
        const LONG last = cimp_matrix::last_word(im_);
        for (LONG y = 1; y <= im_.height - 2; y++) {
            BYTE* row = im_.lp(y);
            for (LONG w = 0; w <= last; w++) {
                for (uint32_t c; (c = imp::load_be32(row + 4 * w)) != 0;) {
                    const POINT s = {32 * w + __builtin_clz(c), y};
                    cur_.SetPos(s);
                    unsigned m = kPruning[cur_.GetMatrix()];
                    const unsigned n = trace(s, m, false);
                    if (n == 0) break;
                    poly_.run(pts_.data, (int)n, tol_, out);
                    for (unsigned k = 0; k < n; k++) erase_pixel(im_, pts_[k]);
                }
            }
        }
    }

    CImpImage& im_;
    double tol_;
    CImpMtx cur_;
    TraceSet seen_;
    Polyline poly_;
    MEM_BUFFER<POINT> pts_;
    MEM_BUFFER<EndPoint> feat_;
    MEM_BUFFER<unsigned> rowFirst_;  // first feature point of each row, and the count at the end
    MEM_BUFFER<LONG> left_;       // branches still to trace
    MEM_BUFFER<BYTE> mask_;       // directions still open
    MEM_BUFFER<LONG> stopCount_;  // entries in the stop list
    MEM_BUFFER<LONG> rowStops_;   // feature points of the row in the stop list
};

bool row_has_black(const IMP_IMAGE& im, LONG y) {
    const BYTE* row = im.img + (ptrdiff_t)y * im.xbyte;
    const LONG full = im.width / 8;
    for (LONG i = 0; i < full; i++)
        if (row[i]) return true;
    const int rest = im.width % 8;
    return rest && (row[full] & (BYTE)(0xFF00u >> rest));
}

}  // namespace

void Vectorization(CIMP_VECTOR** vecs, int* count, CImpImage& image, double tolerance) {
    if (vecs) *vecs = nullptr;
    if (count) *count = 0;
    if (!vecs || !count || !cimp_matrix::is_bitmap(image)) fail(IMP_ERR_INVALID_ARG, __LINE__);
    if (image.height > 0 && (row_has_black(image, 0) || row_has_black(image, image.height - 1)))
        fail(IMP_ERR_INVALID_ARG, __LINE__);
    cimp_matrix::clear_padding(image);
    MEM_BUFFER<Ends> out;
    if (image.height >= 3 && image.width > 0) {
        Vectorizer v(image, tolerance);
        v.run(out);
    }
    // An array also when there is no segment.
    *vecs = make_table(out, 1, 0);
    *count = (int)out.size();
}

void PointsToVecs(CIMP_VECTOR** vecs, int* count, const POINT* points, int n, double tolerance) {
    if (vecs) *vecs = nullptr;
    if (count) *count = 0;
    if (!vecs || !count || (n > 0 && !points)) fail(IMP_ERR_INVALID_ARG, __LINE__);
    MEM_BUFFER<Ends> out;
    Polyline poly;
    poly.run(points, n, tolerance, out);
    if (out.size() == 0) return;
    *vecs = make_table(out, 0, __LINE__);
    *count = (int)out.size();
}

int GetPixelWidth(const CImpImage& image, int x, int y, int maxRun, int* hWidth, int* vWidth) {
    if (!cimp_matrix::is_bitmap(image)) fail(IMP_ERR_INVALID_ARG, __LINE__);
    if (hWidth) *hWidth = 0;
    if (vWidth) *vWidth = 0;
    auto black = [&](LONG px, LONG py) {
        return (image.lp(py)[px >> 3] >> (7 - (px & 7))) & 1;
    };
    if (x < 0 || y < 0 || x >= image.width || y >= image.height || !black(x, y)) return 0;
    const LONG cap = maxRun > 0 ? maxRun : 0;
    auto run = [&](int dx, int dy, LONG limit) {
        LONG n = 0;
        for (LONG px = x + dx, py = y + dy; n < limit && black(px, py); px += dx, py += dy) n++;
        return n;
    };
    const LONG up = run(0, -1, std::min<LONG>(cap, y));
    const LONG down = run(0, 1, std::min<LONG>(cap, image.height - 1 - y));
    const LONG left = run(-1, 0, std::min<LONG>(cap, x));
    const LONG right = run(1, 0, std::min<LONG>(cap, image.width - 1 - x));
    const int h = (int)(left + right + 1), v = (int)(up + down + 1);
    if (hWidth) *hWidth = h;
    if (vWidth) *vWidth = v;
    return std::min(h, v);
}

void SetVectorWidth(CIMP_VECTOR* vecs, int count, const CImpImage& image, int maxRun) {
    if (count > 0 && !vecs) fail(IMP_ERR_INVALID_ARG, __LINE__);
    for (int i = 0; i < count; i++) {
        CIMP_VECTOR& v = vecs[i];
        const int64_t dx = (int64_t)v.x2 - v.x1, dy = (int64_t)v.y2 - v.y1;
        const int64_t fx[3] = {((int64_t)v.x1 + v.x2) / 2, v.x1 + dx / 4, v.x1 + 3 * dx / 4};
        const int64_t fy[3] = {((int64_t)v.y1 + v.y2) / 2, v.y1 + dy / 4, v.y1 + 3 * dy / 4};
        int w = 0;
        for (int k = 0; k < 3 && w == 0; k++) w = GetPixelWidth(image, (int)fx[k], (int)fy[k], maxRun, nullptr, nullptr);
        v.width = w ? w : 1;
    }
}

}  // namespace CImpMatrix
