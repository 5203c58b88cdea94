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

// One bit per pixel of the image's rows, zeroed.
class PixelFlags {
public:
    PixelFlags(const IMP_IMAGE& im) : stride_((size_t)im.xbyte) {
        bits_ = static_cast<BYTE*>(std::calloc(stride_ * (size_t)(im.height > 0 ? im.height : 1), 1));
        if (!bits_) throw (LONG)IMP_ERR_NO_MEMORY;
    }
    ~PixelFlags() { std::free(bits_); }
    bool get(const POINT& p) const { return (bits_[at(p)] >> (p.x & 7)) & 1; }
    void set(const POINT& p) { bits_[at(p)] |= (BYTE)(1u << (p.x & 7)); }
    void clear(const POINT& p) { bits_[at(p)] &= (BYTE)~(1u << (p.x & 7)); }

private:
    PixelFlags(const PixelFlags&) = delete;
    PixelFlags& operator=(const PixelFlags&) = delete;
    size_t at(const POINT& p) const { return (size_t)p.y * stride_ + (size_t)(p.x >> 3); }
    size_t stride_;
    BYTE* bits_;
};

inline void erase_pixel(IMP_IMAGE& im, const POINT& p) {
    im.img[(ptrdiff_t)p.y * im.xbyte + (p.x >> 3)] &= (BYTE)~(0x80u >> (p.x & 7));
}

// ---- Polyline approximation

class Polyline {
public:
    // Appends the segments of the chain to `out`.
    void run(const POINT* pts, int n, double tolerance, MEM_BUFFER<CIMP_VECTOR>& out) {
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
        split(0, m - 1, tolerance);
        const EndPoint* prev = nullptr;
        for (unsigned i = 0; i < m; i++) {
            if (!pt_[i].kind) continue;
            if (prev && (prev->x != pt_[i].x || prev->y != pt_[i].y)) {
                CIMP_VECTOR v;
                std::memset(&v, 0, sizeof v);
                v.x1 = prev->x;
                v.y1 = prev->y;
                v.x2 = pt_[i].x;
                v.y2 = pt_[i].y;
                push(out, v);
            }
            prev = &pt_[i];
        }
    }

private:
    struct Range {
        unsigned first, last;
    };

    // Keeps the farthest point of every part that strays beyond the tolerance, part by
    // part; the parts are independent, so a stack serves instead of recursion.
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
            unsigned e = r.first + 1;
            if (f.x == l.x && f.y == l.y) {
                __int128 best = -1;
                for (unsigned i = r.first + 1; i < r.last; i++) {
                    const __int128 dx = (int64_t)pt_[i].x - f.x, dy = (int64_t)pt_[i].y - f.y;
                    const __int128 d2 = dx * dx + dy * dy;
                    if (d2 > best) best = d2, e = i;
                }
                if ((double)best <= tol2) continue;
            } else {
                const int64_t lx = (int64_t)l.x - f.x, ly = (int64_t)l.y - f.y;
                __int128 best = -1;
                for (unsigned i = r.first + 1; i < r.last; i++) {
                    __int128 c = (__int128)((int64_t)pt_[i].x - f.x) * ly - (__int128)((int64_t)pt_[i].y - f.y) * lx;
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
        : im_(image), tol_(tolerance), cur_(image), visited_(image), stops_(image) {}

    void run(MEM_BUFFER<CIMP_VECTOR>& out) {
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
    }

    // The first feature point at p, -1 when none (the points are in scan order).
    int feature_at(const POINT& p) const {
        unsigned lo = 0, hi = feat_.size();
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
        visited_.set(s);
        for (;;) {
            cur_.MovePos((int)d);
            const POINT p = cur_.GetPos();
            d = kSteps[d][cur_.GetMatrix()];
            push(pts_, p);
            if (d == 8 || same(p, s) || (useStops && stops_.get(p))) break;
            if (visited_.get(p)) {
                // The step table leaves no way back into a chain; should one come back all
                // the same, it ends there rather than going round for ever.
                if (CImpLog* log = imp_status::library_log())
                    log->print_log("Vectorization: trace from (%d, %d) came back to (%d, %d)\n", (int)s.x, (int)s.y,
                                   (int)p.x, (int)p.y);
                break;
            }
            visited_.set(p);
        }
        for (unsigned i = 0; i + 1 < pts_.size(); i++) visited_.clear(pts_[i]);
        return pts_.size();
    }

    // The stop list as a count per feature point; a pixel flag marks the points it holds.
    void stop_add(int i) {
        if (stopCount_[(unsigned)i]++ == 0) stops_.set(POINT{feat_[(unsigned)i].x, feat_[(unsigned)i].y});
    }
    void stop_remove(int i) {
        if (stopCount_[(unsigned)i] > 0 && --stopCount_[(unsigned)i] == 0)
            stops_.clear(POINT{feat_[(unsigned)i].x, feat_[(unsigned)i].y});
    }

    void trace_from_features(MEM_BUFFER<CIMP_VECTOR>& out) {
        const unsigned nf = feat_.size();
        left_.resize(nf);
        mask_.resize(nf);
        stopCount_.resize(nf);
        for (unsigned i = 0; i < nf; i++) {
            left_[i] = feat_[i].kind;
            mask_[i] = 0xFF;
            stopCount_[i] = 0;
        }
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
    void snap_to_blocks(MEM_BUFFER<CIMP_VECTOR>& out) {
        const unsigned nv = out.size();
        struct End {
            uint64_t key;
            unsigned ref;  // 2 * segment, + 1 for the end point
        };
        MEM_BUFFER<End> ends;
        bool anyBlock = false;
        for (unsigned i = 0; i < feat_.size() && !anyBlock; i++) anyBlock = feat_[i].kind == 6;
        if (!anyBlock || nv == 0) return;
        ends.resize(2 * nv);
        for (unsigned i = 0; i < nv; i++) {
            ends[2 * i] = End{cimp_matrix::key(out[i].x1, out[i].y1), 2 * i};
            ends[2 * i + 1] = End{cimp_matrix::key(out[i].x2, out[i].y2), 2 * i + 1};
        }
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
                        CIMP_VECTOR& v = out[e->ref / 2];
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

    void trace_rest(MEM_BUFFER<CIMP_VECTOR>& out) {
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
    PixelFlags visited_;
    PixelFlags stops_;
    Polyline poly_;
    MEM_BUFFER<POINT> pts_;
    MEM_BUFFER<EndPoint> feat_;
    MEM_BUFFER<LONG> left_;       // branches still to trace
    MEM_BUFFER<BYTE> mask_;       // directions still open
    MEM_BUFFER<LONG> stopCount_;  // entries in the stop list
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
    MEM_BUFFER<CIMP_VECTOR> out;
    if (image.height >= 3 && image.width > 0) {
        Vectorizer v(image, tolerance);
        v.run(out);
    }
    CIMP_VECTOR* table = static_cast<CIMP_VECTOR*>(Alloc(out.size() ? out.size() : 1, sizeof(CIMP_VECTOR)));
    if (!table) cimp_matrix::out_of_memory();
    if (out.size()) std::memcpy(table, out.data, out.size() * sizeof(CIMP_VECTOR));
    *vecs = table;
    *count = (int)out.size();
}

void PointsToVecs(CIMP_VECTOR** vecs, int* count, const POINT* points, int n, double tolerance) {
    if (vecs) *vecs = nullptr;
    if (count) *count = 0;
    if (!vecs || !count || (n > 0 && !points)) fail(IMP_ERR_INVALID_ARG, __LINE__);
    MEM_BUFFER<CIMP_VECTOR> out;
    Polyline poly;
    poly.run(points, n, tolerance, out);
    if (out.size() == 0) return;
    CIMP_VECTOR* table = static_cast<CIMP_VECTOR*>(Alloc(out.size(), sizeof(CIMP_VECTOR)));
    if (!table) fail(IMP_ERR_NO_MEMORY, __LINE__);
    std::memcpy(table, out.data, out.size() * sizeof(CIMP_VECTOR));
    *vecs = table;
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
