// Skew of a 1-bit page from the slopes of its horizontal stroke edges (a Hough vote over a
// small range of angles, band by band), and rotation in place: two shears for 1-bit pages,
// an inverse map about the centre for grey and colour pages.
#include <cmath>
#include <memory>

#include "ImpRunlen.h"
#include "imp_internal.h"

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

// ORs bits x0 .. x1 of src into the same bits of dst.
void or_bits(BYTE* dst, const BYTE* src, int64_t x0, int64_t x1) {
    const int64_t b0 = x0 >> 3, b1 = x1 >> 3;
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

void deskew_bits(CImpImage& im, BYTE* work, double angle, double k, int black) {
    const LONG H = im.height;
    const size_t stride = (size_t)im.xbyte;
    const int64_t nbits = (int64_t)stride * 8;
    const double sn = std::sin(angle), cs = std::cos(angle);

    // Pass 1: every row is shifted by y sin / k and scaled by cos.
    const int64_t h = (int64_t)(16384.0 * cs);
    std::unique_ptr<bool[]> used(new (std::nothrow) bool[(size_t)H]);
    if (!used) IMP_RAISE(IMP_ERR_NO_MEMORY);
    for (LONG y = 0; y < H; y++) {
        const int64_t s = (int64_t)(y * sn / k);
        BYTE* d = work + (size_t)y * stride;
        bool any = false;
        for_each_run(im.lp(y), stride, [&](int64_t x0, int64_t x1) {
            int64_t t0 = s + ((x0 * h) >> 14), t1 = s + ((x1 * h) >> 14);
            if (t1 < 0 || t0 >= nbits) return;
            if (t0 < 0) t0 = 0;
            if (t1 >= nbits) t1 = nbits - 1;
            set_bits(d, t0, t1);
            any = true;
        });
        if (black) {
            if (s > 0) set_bits(d, 0, (s < nbits ? s : nbits) - 1);
            const int64_t right = s + ((nbits * h) >> 14);
            set_bits(d, right < 0 ? 0 : right, nbits - 1);
            any = true;
        }
        used[y] = any;
    }

    // Pass 2: every column is shifted by x tan k and the rows stretched by 1 / cos.
    std::memset(im.img, 0, stride * (size_t)H);
    const int64_t d = (int64_t)(16384.0 * std::tan(angle) * k);
    const int64_t step = (int64_t)(16384.0 / cs);
    const int sign = d > 0 ? 1 : d < 0 ? -1 : 0;
    const ShearWalk walk{d < 0 ? -d : d};

    auto draw = [&](LONG src, int64_t j) {
        if (j < 0 || j >= H || !used[src]) return;
        const BYTE* s = work + (size_t)src * stride;
        for (int64_t m = 0;; m++) {
            const int64_t row = j - sign * m;
            if (row < 0 || row >= H) break;
            const int64_t x0 = walk.first(m);
            if (x0 >= nbits) break;
            int64_t x1 = walk.first(m + 1) - 1;
            if (x1 >= nbits) x1 = nbits - 1;
            if (x1 >= x0) or_bits(im.lp((LONG)row), s, x0, x1);
            if (sign == 0) break;
        }
    };
    auto blacken = [&](int64_t row, int64_t x0, int64_t x1) {
        if (row < 0 || row >= H) return;
        if (x0 < 0) x0 = 0;
        if (x1 >= nbits) x1 = nbits - 1;
        set_bits(im.lp((LONG)row), x0, x1);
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
        draw(src, j);
        last = j;
        if (src == H - 1) break;
        acc += step;
        if (acc >= kOne && j >= H - 1) break;
        while (acc >= kOne) {
            acc -= kOne;
            j++;
            if (acc >= kOne) {
                draw(src, j);
                last = j;
            }
        }
    }

    if (black) {
        // Below the last drawn row: the wedge under its slope, then whole rows below the
        // lowest row it reaches.
        int64_t lowest = last;
        if (sign != 0) {
            int64_t row = last;
            for (int64_t m = 0;; m++) {
                const int64_t x = walk.first(m + 1) - 1;
                if (x >= nbits) break;
                if (sign > 0) {
                    blacken(row, x, nbits - 1);
                    row--;
                    if (row < 0) break;
                } else {
                    row++;
                    if (row >= H) break;
                    blacken(row, 0, x - 1);
                }
            }
            if (sign < 0) lowest = row;
        }
        for (int64_t row = lowest + 1; row < H; row++) blacken(row, 0, nbits - 1);
    }
}

void deskew_grey(CImpImage& im, double angle) {
    const LONG w = im.width, h = im.height;
    const int px = im.bpp() / 8;
    CImpImage out = im.Dup();
    const int64_t cx = w / 2, cy = h / 2;
    const int64_t S = (int64_t)(std::sin(angle) * 65536.0), C = (int64_t)(std::cos(angle) * 65536.0);
    const ptrdiff_t stride = im.xbyte;
    for (LONG y = 0; y < h; y++) {
        BYTE* d = out.lp(y);
        int64_t sx = 65536 * cx - C * cx - S * (y - cy);
        int64_t sy = 65536 * cy - S * cx + C * (y - cy);
        for (LONG x = 0; x < w; x++, sx += C, sy += S, d += px) {
            const int64_t ix = sx / 65536, iy = sy / 65536;
            if (ix < 0 || ix >= w || iy < 0 || iy >= h) continue;
            const unsigned fx = (unsigned)(sx & 0xFFFF), fy = (unsigned)(sy & 0xFFFF);
            // Each fraction falls in a third: weights 2:0, 1:1 or 0:2 between the pixel
            // and its neighbour, so the table's four forms are one sum over 4.
            const unsigned tx = (fx >= 21845) + (fx >= 43691), ty = (fy >= 21845) + (fy >= 43691);
            const unsigned ax = 2 - tx, ay = 2 - ty;
            const BYTE* p = im.lp((LONG)iy) + ix * px;
            const ptrdiff_t right = ix + 1 < w ? px : 0, down = iy + 1 < h ? stride : 0;
            for (int c = 0; c < px; c++) {
                const unsigned P = p[c], R = p[c + right], D = p[c + down], Q = p[c + down + right];
                d[c] = (BYTE)((ay * (ax * P + tx * R) + ty * (ax * D + tx * Q) + 2) >> 2);
            }
        }
    }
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

    StandAlone(this);
    const size_t bytes = (size_t)xbyte * (size_t)height;
    std::unique_ptr<BYTE, void (*)(void*)> work(static_cast<BYTE*>(std::calloc(bytes ? bytes : 1, 1)), std::free);
    if (!work) IMP_RAISE(IMP_ERR_NO_MEMORY);
    if (black) clear_last(1);
    deskew_bits(*this, work.get(), angle, k, black);
    clear_last(0);
    return *this;
}
