// Skew of a 1-bit page from the slopes of its horizontal stroke edges (a Hough vote over a
// small range of angles, band by band), and rotation in place: two shears for 1-bit pages,
// an inverse map about the centre for grey and colour pages.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "ImpRunlen.h"
#include "imp_bitrows.h"
#include "imp_clones.h"

namespace {

const int kBins = 513;        // distance bins of a band
const int kAngles = 75;       // (i - 37) x 0.2 degrees
const int kCentre = 37;       // index of angle 0
const LONG kBandRows = 172;
const int kCandidates = 12;
const LONG kBlock = 1024;     // votes measure x from the start of their 1024-pixel block
const LONG kMinRun = 7;

struct Candidate {
    uint16_t count;
    uint16_t angle;
};

struct Spread {
    double mean;
    double sd;
};

Spread spread_of(const Candidate* c) {
    double total = 0, sum = 0;
    for (int k = 0; k < kCandidates; k++) {
        total += c[k].count;
        sum += (double)c[k].count * c[k].angle;
    }
    Spread s;
    s.mean = total > 0 ? sum / total : 0.0;
    if (total <= 1) {
        s.sd = 2147483647.0;
        return s;
    }
    double sq = 0;
    for (int k = 0; k < kCandidates; k++) sq += c[k].count * (c[k].angle - s.mean) * (c[k].angle - s.mean);
    s.sd = std::sqrt(sq / (total - 1));
    return s;
}

// One band's Hough accumulator: counts[bin * 75 + angle].
class SkewVote {
public:
    SkewVote() : counts_(new (std::nothrow) uint16_t[(size_t)kBins * kAngles]) {
        if (!counts_) IMP_RAISE(IMP_ERR_NO_MEMORY);
        for (int i = 0; i < kAngles; i++) {
            const double a = (i - kCentre) * 0.2 * M_PI / 180.0;
            sin_[i] = (float)std::sin(a);
            cos_[i] = (float)std::cos(a);
        }
    }

    void clear() {
        std::memset(counts_.get(), 0, sizeof(uint16_t) * (size_t)kBins * kAngles);
        lo_ = kBins;
        hi_ = -1;
    }

    // Pixels a .. b (measured from the block start) of band row r vote for every angle.
    void vote(LONG a, LONG b, LONG r) {
        const LONG n = b - a + 1;
        for (int i = 0; i < kAngles; i++) {
            const float s = sin_[i], rc = (float)r * cos_[i];
            // The bins are computed apart from the counting so that this loop vectorises;
            // the products stay in single precision as the table is, the rest is exact.
            for (LONG k = 0; k < n; k++) {
                const float v = (float)(a + k) * s - rc;
                bin_[k] = (int)((double)v * 0.5 + 256.5);
            }
            // A bin is monotonic in x, so the ends bound the touched range. With x below
            // 1024 and r below 172 every bin lies between 105 and 322.
            const int e0 = bin_[0], e1 = bin_[n - 1];
            if (e0 < lo_) lo_ = e0;
            if (e1 < lo_) lo_ = e1;
            if (e0 > hi_) hi_ = e0;
            if (e1 > hi_) hi_ = e1;
            uint16_t* col = counts_.get() + i;
            for (LONG k = 0; k < n; k++) {
                if ((unsigned)bin_[k] >= (unsigned)kBins) continue;
                uint16_t& cell = col[(size_t)bin_[k] * kAngles];
                cell = (uint16_t)(cell + (cell != 0xFFFF)); // saturates on very wide pages
            }
        }
    }

    // The 12 largest cells, in descending order of count, ties in scan order.
    void best(Candidate* out) const {
        for (int k = 0; k < kCandidates; k++) out[k] = Candidate{0, 0};
        if (hi_ < lo_) return;
        const int lo = lo_ < 0 ? 0 : lo_, hi = hi_ >= kBins ? kBins - 1 : hi_;
        for (int c = lo; c <= hi; c++) {
            const uint16_t* row = counts_.get() + (size_t)c * kAngles;
            for (int i = 0; i < kAngles; i++) {
                const uint16_t v = row[i];
                if (v <= out[kCandidates - 1].count) continue;
                int k = kCandidates - 1;
                while (k > 0 && out[k - 1].count < v) {
                    out[k] = out[k - 1];
                    k--;
                }
                out[k] = Candidate{v, (uint16_t)i};
            }
        }
    }

private:
    std::unique_ptr<uint16_t[]> counts_;
    float sin_[kAngles];
    float cos_[kAngles];
    int bin_[kBlock];
    int lo_ = kBins, hi_ = -1;
};

}  // namespace

int CImpImage::getSkew(double* skew, const RECT* rect) const {
    std::unique_ptr<SkewVote> vote(new (std::nothrow) SkewVote);
    if (!vote) IMP_RAISE(IMP_ERR_NO_MEMORY);
    if (skew) *skew = 0.0;
    if (!img || width <= 0 || height <= 0) IMP_RAISE(IMP_ERR_INVALID_ARG);
    RECT r;
    if (LONG e = checkRect(this, rect, &r)) IMP_RAISE(e);
    if (r.left == 0 && r.top == 0 && r.right == width - 1 && r.bottom == height - 1) {
        if (width >= 256) {
            r.left = 32;
            r.right = width - 33;
        }
        if (height >= 256) {
            r.top = 32;
            r.bottom = height - 33;
        }
    }

    // Rows are read as bits whatever the depth, over whole bytes.
    const LONG b0 = r.left / 8, nbytes = r.right / 8 - b0 + 1;
    std::unique_ptr<BYTE[]> edge(new (std::nothrow) BYTE[(size_t)nbytes]);
    std::unique_ptr<BYTE[]> black(new (std::nothrow) BYTE[(size_t)nbytes]);
    if (!edge || !black) IMP_RAISE(IMP_ERR_NO_MEMORY);
    std::memset(black.get(), 0xFF, (size_t)nbytes);
    CRunlen32 runs;
    Candidate cand[kCandidates];
    Spread sp{0, 0};
    bool accepted = false;

    for (LONG start = r.top; start <= r.bottom && !accepted; start += kBandRows) {
        const LONG end = start + kBandRows - 1 < r.bottom ? start + kBandRows - 1 : r.bottom;
        vote->clear();
        for (LONG y = start; y <= end; y++) {
            // Black pixels whose upper or lower neighbour is white; beyond the image the
            // neighbours count as black.
            const BYTE* cur = lp(y) + b0;
            const BYTE* up = y > 0 ? lp(y - 1) + b0 : black.get();
            const BYTE* down = y + 1 < height ? lp(y + 1) + b0 : black.get();
            BYTE* e = edge.get();
            bool any = false;
            for (LONG i = 0; i < nbytes; i++) {
                e[i] = (BYTE)(cur[i] & ~(up[i] & down[i]));
                any |= e[i] != 0;
            }
            if (!any) continue;
            runs.OneLine(e, 0, nbytes * 8 - 1, y - start, 0);
            const LONG rr = y - start;
            for (LONG k = 0; k < runs.nrun; k++) {
                const LONG xs = runs.run[k].xs, xe = runs.run[k].xe;
                if (xe - xs + 1 < kMinRun) continue;
                for (LONG a = xs; a <= xe;) {
                    const LONG block = a / kBlock * kBlock;
                    const LONG b = xe < block + kBlock - 1 ? xe : block + kBlock - 1;
                    if (b - a + 1 >= kMinRun) vote->vote(a - block, b - block, rr);
                    a = b + 1;
                }
            }
        }
        vote->best(cand);
        const unsigned peak = cand[0].count;
        const unsigned keep = (unsigned)(cand[0].count * 0.4);
        for (int k = 1; k < kCandidates; k++)
            if (cand[k].count < keep) cand[k] = Candidate{0, 0};
        sp = spread_of(cand);
        accepted = (sp.sd <= 1.5 && peak >= 100) || peak >= 400;
    }
    if (!accepted) return 0;

    // Outliers go, farthest first, until the rest agree.
    while (sp.sd > 1.5) {
        int far = -1;
        double dist = 0;
        for (int k = 0; k < kCandidates; k++) {
            if (!cand[k].count) continue;
            const double d = std::fabs(cand[k].angle - sp.mean);
            if (d > dist) {
                dist = d;
                far = k;
            }
        }
        if (far < 0) return 0;
        cand[far] = Candidate{0, 0};
        unsigned total = 0;
        for (int k = 0; k < kCandidates; k++) total += cand[k].count;
        sp = spread_of(cand);
        if (total < 2) sp.mean = 0;
    }
    if (skew) *skew = (sp.mean - kCentre) * 0.2;
    return 1;
}

// ---------------------------------------------------------------------------------------
// deskew

namespace {

const double kHalfPi = 1.5707963267948966;
const int64_t kOne = 16384;  // one pixel of the shear accumulators

// Calls f(x0, x1) for every run of black pixels among the bits of `nbytes` bytes.
template <class F>
void for_each_run(const BYTE* row, size_t nbytes, F f) {
    int64_t start = -1;
    size_t i = 0;
    while (i < nbytes) {
        uint64_t w;
        int bits;
        if (i + 8 <= nbytes) {
            w = imp::load_be64(row + i);
            bits = 64;
        } else {
            w = 0;
            bits = (int)(nbytes - i) * 8;
            for (size_t k = 0; k < nbytes - i; k++) w |= (uint64_t)row[i + k] << (56 - 8 * k);
        }
        const int64_t base = (int64_t)i * 8;
        i += (size_t)bits / 8;
        if (start < 0 ? w == 0 : (bits == 64 && w == ~0ull)) continue;
        int p = 0;
        while (p < bits) {
            if (start < 0) {
                const uint64_t m = w << p;
                if (!m) break;
                p += __builtin_clzll(m);
                start = base + p;
            } else {
                const uint64_t m = ~w << p;
                if (!m) break;
                p += __builtin_clzll(m);
                if (p > bits) p = bits;
                f(start, base + p - 1);
                start = -1;
            }
        }
    }
    if (start >= 0) f(start, (int64_t)nbytes * 8 - 1);
}

// Sets bits x0 .. x1 (inclusive; none when x1 < x0) of a row.
void set_bits(BYTE* row, int64_t x0, int64_t x1) {
    if (x1 < x0) return;
    const int64_t b0 = x0 >> 3, b1 = x1 >> 3;
    const BYTE m0 = (BYTE)(0xFF >> (x0 & 7)), m1 = (BYTE)(0xFF << (7 - (x1 & 7)));
    if (b0 == b1) {
        row[b0] |= (BYTE)(m0 & m1);
        return;
    }
    row[b0] |= m0;
    if (b1 - b0 > 1) std::memset(row + b0 + 1, 0xFF, (size_t)(b1 - b0 - 1));
    row[b1] |= m1;
}

// ORs bits x0 .. x1 of src into the same bits of dst (rows of `stride` bytes).
inline void or_bits(BYTE* dst, const BYTE* src, int64_t x0, int64_t x1, size_t stride) {
    const int64_t b0 = x0 >> 3;
    if (x1 - (b0 << 3) < 64 && (size_t)b0 + 8 <= stride) {
        // One 64-bit word holds the whole stretch.
        const unsigned lead = (unsigned)(x0 & 7), span = (unsigned)(x1 - x0 + 1);
        const uint64_t mask = (~0ull >> lead) & ~(span + lead >= 64 ? 0ull : ~0ull >> (span + lead));
        const uint64_t v = imp::load_be64(src + b0) & mask;
        if (v) imp::store_be64(dst + b0, imp::load_be64(dst + b0) | v);
        return;
    }
    const int64_t b1 = x1 >> 3;
    BYTE m0 = (BYTE)(0xFF >> (x0 & 7));
    const BYTE m1 = (BYTE)(0xFF << (7 - (x1 & 7)));
    if (b0 == b1) {
        dst[b0] |= (BYTE)(src[b0] & m0 & m1);
        return;
    }
    dst[b0] |= (BYTE)(src[b0] & m0);
    for (int64_t b = b0 + 1; b < b1; b++) dst[b] |= src[b];
    dst[b1] |= (BYTE)(src[b1] & m1);
}

// The vertical walk of one shear row: pixel x moves floor((8192 + x |d|) / 16384) rows.
// first(m) is the first pixel moved by m rows or more.
struct ShearWalk {
    int64_t ad;  // |d|
    int64_t first(int64_t m) const {
        if (m <= 0) return 0;
        if (ad == 0) return INT64_MAX;
        return (kOne * m - kOne / 2 + ad - 1) / ad;
    }
};

// The rotation of the first `stride` bytes of every row of `im` into `out` (zeroed rows of
// that stride): pass 1 of a row goes to a row buffer and pass 2 draws it at once, so that
// no whole work image is needed and `im` is only read.
void deskew_bits(const CImpImage& im, size_t stride, BYTE* out, double angle, double k, int black) {
    const LONG H = im.height;
    const int64_t nbits = (int64_t)stride * 8;
    const double sn = std::sin(angle), cs = std::cos(angle);
    auto out_row = [&](int64_t y) { return out + (size_t)y * stride; };

    // Pass 1: every row is shifted by y sin / k and scaled by cos. Pixel x lands on
    // s + x - m with m = ceil(x e / 16384): for small turns a row is a few long stretches of
    // one shift each, copied whole; otherwise its black runs are mapped.
    const int64_t h = (int64_t)(16384.0 * cs);
    const int64_t e = kOne - h;
    const bool stretches = e <= 256;
    std::unique_ptr<BYTE[]> buf(new (std::nothrow) BYTE[3 * (stride + 8)]);
    if (!buf) IMP_RAISE(IMP_ERR_NO_MEMORY);
    BYTE* row = buf.get();
    BYTE* piece = row + stride + 8;
    BYTE* work = piece + stride + 8;
    // The padding bits of the row's last word count as black with the black fill.
    const size_t lastWord = (size_t)(im.width / 32) * 4;
    const uint32_t pad = (im.width & 31) ? 0xFFFFFFFFu >> (im.width & 31) : 0u;
    auto shear = [&](LONG y) -> bool {
        const int64_t s = (int64_t)(y * sn / k);
        std::memcpy(row, im.lp(y), stride);
        if (black && pad) imp::store_be32(row + lastWord, imp::load_be32(row + lastWord) | pad);
        std::memset(work, 0, stride);
        BYTE seen = 0;
        for (size_t i = 0; i < stride; i++) seen |= row[i];
        bool any = seen != 0;
        if (any && stretches) {
            for (int64_t m = 0;; m++) {
                const int64_t x0 = m == 0 ? 0 : (e ? (m - 1) * kOne / e + 1 : nbits);
                if (x0 >= nbits) break;
                int64_t x1 = e ? m * kOne / e + 1 : nbits;  // first pixel of the next stretch
                if (x1 > nbits) x1 = nbits;
                int64_t t = s + x0 - m, from = x0, n = x1 - x0;
                if (t >= nbits) break;
                if (t < 0) {
                    from -= t;
                    n += t;
                    t = 0;
                }
                if (t + n > nbits) n = nbits - t;
                if (n <= 0) continue;
                imp::extract_bits(piece, row, (LONG)from, (LONG)n);
                imp::or_row_bits(work, t, piece, n);
            }
        } else if (any) {
            for_each_run(row, stride, [&](int64_t x0, int64_t x1) {
                int64_t t0 = s + ((x0 * h) >> 14), t1 = s + ((x1 * h) >> 14);
                if (t1 < 0 || t0 >= nbits) return;
                if (t0 < 0) t0 = 0;
                if (t1 >= nbits) t1 = nbits - 1;
                set_bits(work, t0, t1);
            });
        }
        if (black) {
            if (s > 0) set_bits(work, 0, (s < nbits ? s : nbits) - 1);
            const int64_t right = s + ((nbits * h) >> 14);
            set_bits(work, right < 0 ? 0 : right, nbits - 1);
            any = true;
        }
        return any;
    };

    // Pass 2: every column is shifted by x tan k and the rows stretched by 1 / cos.
    const int64_t d = (int64_t)(16384.0 * std::tan(angle) * k);
    const int64_t step = (int64_t)(16384.0 / cs);
    const int sign = d > 0 ? 1 : d < 0 ? -1 : 0;
    const ShearWalk walk{d < 0 ? -d : d};

    // The stretches of one vertical shift along a row: first pixel, and for those inside
    // one 64-bit word from their first byte that byte and the word's mask in memory order.
    struct Stretch {
        int64_t x0, x1;
        size_t byte;
        uint64_t mask;  // 0: the stretch needs the byte loop
    };
    std::vector<Stretch> stretch;
    for (int64_t m = 0; m <= H; m++) {
        const int64_t x0 = walk.first(m);
        if (x0 >= nbits) break;
        const int64_t next = walk.first(m + 1);
        const int64_t x1 = (next < nbits ? next : nbits) - 1;
        Stretch st{x0, x1, (size_t)(x0 >> 3), 0};
        if (x1 >= x0 && x1 - (x0 & ~(int64_t)7) < 64 && st.byte + 8 <= stride) {
            const unsigned lead = (unsigned)(x0 & 7), end = lead + (unsigned)(x1 - x0 + 1);
            BYTE m8[8];
            imp::store_be64(m8, (~0ull >> lead) & ~(end >= 64 ? 0ull : ~0ull >> end));
            std::memcpy(&st.mask, m8, 8);
        }
        stretch.push_back(st);
    }
    auto draw = [&](int64_t j) {
        if (j < 0 || j >= H) return;
        const size_t n = stretch.size();
        for (size_t m = 0; m < n; m++) {
            const int64_t r = j - sign * (int64_t)m;
            if (r < 0 || r >= H) break;
            const Stretch& st = stretch[m];
            BYTE* o = out_row(r);
            if (st.mask) {
                uint64_t v, w;
                std::memcpy(&v, work + st.byte, 8);
                v &= st.mask;
                if (!v) continue;
                std::memcpy(&w, o + st.byte, 8);
                w |= v;
                std::memcpy(o + st.byte, &w, 8);
            } else if (st.x1 >= st.x0) {
                or_bits(o, work, st.x0, st.x1, stride);
            }
        }
    };
    auto blacken = [&](int64_t r, int64_t x0, int64_t x1) {
        if (r < 0 || r >= H) return;
        if (x0 < 0) x0 = 0;
        if (x1 >= nbits) x1 = nbits - 1;
        set_bits(out_row(r), x0, x1);
    };

    // Above the first drawn row, for a rise to the left: the wedge no source row reaches.
    if (black && sign < 0) {
        for (int64_t m = 0; m < H; m++) {
            const int64_t x = walk.first(m + 1) - 1;
            if (x >= nbits) break;
            blacken(m, x, nbits - 1);
        }
    }

    int64_t acc = 0, j = 0, last = 0;
    for (LONG src = 0; src < H; src++) {
        const bool any = shear(src);
        if (any) draw(j);
        last = j;
        if (src == H - 1) break;
        acc += step;
        if (acc >= kOne && j >= H - 1) break;
        while (acc >= kOne) {
            acc -= kOne;
            j++;
            if (acc >= kOne) {
                if (any) draw(j);
                last = j;
            }
        }
    }

    if (black) {
        // Below the last drawn row: the wedge under its slope, then whole rows below the
        // lowest row it reaches.
        int64_t lowest = last;
        if (sign != 0) {
            int64_t r = last;
            for (int64_t m = 0;; m++) {
                const int64_t x = walk.first(m + 1) - 1;
                if (x >= nbits) break;
                if (sign > 0) {
                    blacken(r, x, nbits - 1);
                    r--;
                    if (r < 0) break;
                } else {
                    r++;
                    if (r >= H) break;
                    blacken(r, 0, x - 1);
                }
            }
            if (sign < 0) lowest = r;
        }
        for (int64_t r = lowest + 1; r < H; r++) blacken(r, 0, nbits - 1);
    }
}

inline int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
inline int64_t ceil_div(int64_t a, int64_t b) { return -floor_div(-a, b); }

// The columns [x0, x1) of 0 .. n-1 where lo < a + c x < hi.
void open_range(int64_t a, int64_t c, int64_t lo, int64_t hi, int64_t n, int64_t& x0, int64_t& x1) {
    if (c == 0) {
        x0 = 0;
        x1 = lo < a && a < hi ? n : 0;
    } else if (c > 0) {
        x0 = floor_div(lo - a, c) + 1;
        x1 = ceil_div(hi - a, c);
    } else {
        x0 = floor_div(a - hi, -c) + 1;
        x1 = ceil_div(a - lo, -c);
    }
    if (x0 < 0) x0 = 0;
    if (x1 > n) x1 = n;
    if (x1 < x0) x1 = x0;
}

// Destination pixels x0 .. x1-1 of one row, the source position stepping by (c, s) from
// (sx, sy). With `inner` every position has its right and lower neighbours in the image.
template <int PX, bool inner>
inline void map_span(BYTE* __restrict d, const CImpImage& im, LONG x0, LONG x1, int64_t sx, int64_t sy, int64_t c,
                     int64_t s) {
    const LONG w = im.width, h = im.height;
    const ptrdiff_t stride = im.xbyte;
    for (LONG x = x0; x < x1; x++, sx += c, sy += s) {
        // Positions between -1 and 0 truncate to 0 and keep the low 16 bits as fraction.
        const int64_t ix = sx < 0 ? 0 : sx >> 16, iy = sy < 0 ? 0 : sy >> 16;
        const unsigned fx = (unsigned)(sx & 0xFFFF), fy = (unsigned)(sy & 0xFFFF);
        // Each fraction falls in a third: weights 2:0, 1:1 or 0:2 between the pixel and its
        // neighbour, so the table's nine forms are one sum over 4.
        const unsigned tx = (fx >= 21845) + (fx >= 43691), ty = (fy >= 21845) + (fy >= 43691);
        const unsigned ax = 2 - tx, ay = 2 - ty;
        const BYTE* p = im.lp((LONG)iy) + ix * PX;
        const ptrdiff_t right = inner || ix + 1 < w ? PX : 0, down = inner || iy + 1 < h ? stride : 0;
        BYTE* q = d + (size_t)x * PX;
        for (int k = 0; k < PX; k++) {
            const unsigned P = p[k], R = p[k + right], D = p[k + down], Q = p[k + down + right];
            q[k] = (BYTE)((ay * (ax * P + tx * R) + ty * (ax * D + tx * Q) + 2) >> 2);
        }
    }
}

// Small turns: along a row the source row and the column offset and x third stay the same
// over stretches of pixels, so that each stretch blends two shifted source rows; the y
// third is worked out per pixel from the fraction fy0 + s i, which stays inside its 65536.
template <int PX>
inline void blend_span(BYTE* __restrict d, const BYTE* __restrict r0, const BYTE* __restrict r1, size_t n,
                       unsigned ax, unsigned tx, int32_t fy0, int32_t s) {
    for (size_t i = 0; i < n; i++) {
        const int32_t fy = fy0 + s * (int32_t)i;
        const unsigned ty = (unsigned)(fy >= 21845) + (unsigned)(fy >= 43691), ay = 2 - ty;
        for (int c = 0; c < PX; c++) {
            const size_t k = i * PX + c;
            d[k] = (BYTE)((ay * (ax * r0[k] + tx * r0[k + PX]) + ty * (ax * r1[k] + tx * r1[k + PX]) + 2) >> 2);
        }
    }
}

IMP_ROW_KERNEL void blend_row(BYTE* d, const BYTE* r0, const BYTE* r1, size_t n, unsigned ax, unsigned tx, int32_t fy0,
                              int32_t s, int px) {
    if (px == 3)
        blend_span<3>(d, r0, r1, n, ax, tx, fy0, s);
    else
        blend_span<1>(d, r0, r1, n, ax, tx, fy0, s);
}

// Steps, from value v moving by `delta` per pixel, until v enters another third of its
// 65536 (v >= 0 or the thirds taken by floor); INT64_MAX when it never does.
inline int64_t steps_in_third(int64_t v, int64_t delta) {
    if (delta == 0) return INT64_MAX;
    const int64_t base = v & ~(int64_t)0xFFFF, f = v & 0xFFFF;
    if (delta > 0) {
        const int64_t next = base + (f < 21845 ? 21845 : f < 43691 ? 43691 : 65536);
        return (next - v + delta - 1) / delta;
    }
    const int64_t start = base + (f >= 43691 ? 43691 : f >= 21845 ? 21845 : 0);
    return (v - start) / -delta + 1;
}

// Steps until v >= 0 moving by delta leaves its 65536.
inline int64_t steps_in_unit(int64_t v, int64_t delta) {
    if (delta == 0) return INT64_MAX;
    const int64_t f = v & 0xFFFF;
    return delta > 0 ? (65536 - f + delta - 1) / delta : f / -delta + 1;
}

inline unsigned third_of(int64_t v) {
    const int64_t f = v & 0xFFFF;
    return (unsigned)((f >= 21845) + (f >= 43691));
}

template <int PX>
void map_stretches(BYTE* d, const CImpImage& im, int64_t x, int64_t end, int64_t sx, int64_t sy, int64_t c,
                   int64_t s) {
    while (x < end) {
        // The column offset and x third follow u = sx - 65536 x, which moves by c - 65536.
        const int64_t u = sx - 65536 * x;
        int64_t len = end - x;
        len = std::min(len, steps_in_unit(sy, s));
        len = std::min(len, steps_in_third(u, c - 65536));
        const int64_t iy = sy >> 16, off = u >> 16;
        const unsigned tx = third_of(u);
        const BYTE* r0 = im.lp((LONG)iy) + (x + off) * PX;
        blend_row(d + x * PX, r0, r0 + im.xbyte, (size_t)len, 2 - tx, tx, (int32_t)(sy & 0xFFFF), (int32_t)s, PX);
        x += len;
        sx += c * len;
        sy += s * len;
    }
}

template <int PX>
void deskew_rows(const CImpImage& im, CImpImage& out, double angle) {
    const LONG w = im.width, h = im.height;
    const int64_t cx = w / 2, cy = h / 2;
    const int64_t S = (int64_t)(std::sin(angle) * 65536.0), C = (int64_t)(std::cos(angle) * 65536.0);
    const int64_t one = 65536;
    // Stretches of a few pixels at least: turns of up to about 3.5 degrees.
    const bool small = std::llabs(S) < 4096 && 65536 - C < 4096;
    for (LONG y = 0; y < h; y++) {
        BYTE* d = out.lp(y);
        const int64_t sx = one * cx - C * cx - S * (y - cy);
        const int64_t sy = one * cy - S * cx + C * (y - cy);
        // Pixels taken: both integer parts inside; of them the inner ones have their right
        // and lower neighbours too.
        int64_t a0, a1, b0, b1, i0, i1, j0, j1;
        open_range(sx, C, -one, one * w, w, a0, a1);
        open_range(sy, S, -one, one * h, w, b0, b1);
        open_range(sx, C, -one, one * (w - 1), w, i0, i1);
        open_range(sy, S, -one, one * (h - 1), w, j0, j1);
        const int64_t v0 = std::max(a0, b0), v1 = std::max(v0, std::min(a1, b1));
        int64_t n0 = std::max(i0, j0), n1 = std::min(i1, j1);
        n0 = std::min(std::max(n0, v0), v1);
        n1 = std::max(std::min(n1, v1), n0);
        auto at = [&](int64_t x, bool inner, int64_t to) {
            if (to <= x) return;
            if (inner)
                map_span<PX, true>(d, im, (LONG)x, (LONG)to, sx + C * x, sy + S * x, C, S);
            else
                map_span<PX, false>(d, im, (LONG)x, (LONG)to, sx + C * x, sy + S * x, C, S);
        };
        at(v0, false, n0);
        if (small) {
            // Positions left of or above the image keep their clamp in the pixel path.
            int64_t p0, p1, q0, q1;
            open_range(sx, C, -1, INT64_MAX / 2, w, p0, p1);
            open_range(sy, S, -1, INT64_MAX / 2, w, q0, q1);
            const int64_t f0 = std::min(std::max(std::max(p0, q0), n0), n1);
            const int64_t f1 = std::max(std::min(std::min(p1, q1), n1), f0);
            at(n0, true, f0);
            map_stretches<PX>(d, im, f0, f1, sx + C * f0, sy + S * f0, C, S);
            at(f1, true, n1);
        } else {
            at(n0, true, n1);
        }
        at(n1, false, v1);
    }
}

void deskew_grey(CImpImage& im, double angle) {
    CImpImage out = im.Dup();
    if (im.bpp() == 8)
        deskew_rows<1>(im, out, angle);
    else
        deskew_rows<3>(im, out, angle);
    im.Set(out);
}

}  // namespace

CImpImage& CImpImage::deskew(double angle, double k, int black) {
    if (!img) IMP_RAISE(IMP_ERR_INVALID_ARG);
    if (m_bitcnt == 8 || m_bitcnt == 24) {
        if (!(std::fabs(angle) <= kHalfPi)) IMP_RAISE(IMP_ERR_INVALID_ARG);
        deskew_grey(*this, angle);
        return *this;
    }
    if (!(k > 0)) throw CImpException(IMP_ERR_INVALID_ARG, "deskew: kpara <= 0", __LINE__);
    // The shear amounts must fit the accumulators' 31-bit steps.
    const double a = std::fabs(angle), limit = 2147483647.0;
    if (!(a <= kHalfPi)) IMP_RAISE(IMP_ERR_INVALID_ARG);
    const double d = std::fabs(16384.0 * std::tan(angle) * k), step = 16384.0 / std::cos(angle);
    const double shift = (height - 1) * std::fabs(std::sin(angle)) / k;
    if (!(d < limit) || !(step < limit) || !(shift < limit)) IMP_RAISE(IMP_ERR_INVALID_ARG);
    if (height * a / k < 2 && xbyte * a * 8 * k < 2) return *this;

    // The rotation reads this image and writes a new buffer. A shared buffer is left to the
    // images that share it (as a private copy would leave it, whose stride the new buffer
    // has); a private one, held caller memory included, receives the result.
    if (m_folder && m_folder->count > 1) {
        CImpImage turned;
        turned.create_buffer(width, height, xres, yres, 1, true);
        deskew_bits(*this, (size_t)turned.xbyte, turned.img, angle, k, black);
        turned.clear_last(0);
        Set(turned);
        return *this;
    }
    const size_t bytes = (size_t)xbyte * (size_t)height;
    std::unique_ptr<BYTE, void (*)(void*)> turned(static_cast<BYTE*>(std::calloc(bytes ? bytes : 1, 1)), std::free);
    if (!turned) IMP_RAISE(IMP_ERR_NO_MEMORY);
    deskew_bits(*this, (size_t)xbyte, turned.get(), angle, k, black);
    std::memcpy(img, turned.get(), bytes);
    clear_last(0);
    return *this;
}
