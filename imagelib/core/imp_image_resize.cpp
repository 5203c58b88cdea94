// Resizing to any size: doubling paths of their own, box smoothing and sampling for
// reductions by 2 or more (in two stages from 6 on), bilinear resampling otherwise. The
// pixel steps split the destination rows among the workers, interleaved.
#include <memory>
#include <vector>

#include "ImpUtil.h"
#include "imp_clones.h"
#include "imp_internal.h"
#include "imp_workers.h"

namespace {

// ---------------------------------------------------------------------------------------
// Doubling

// Every bit of a byte doubled, the first byte of the pair in the high half.
struct DoubleTable {
    uint16_t v[256];
    DoubleTable() {
        for (unsigned b = 0; b < 256; b++) {
            unsigned r = 0;
            for (unsigned i = 0; i < 8; i++)
                if (b & (0x80u >> i)) r |= 0xC000u >> (2 * i);
            v[b] = (uint16_t)r;
        }
    }
};
const DoubleTable kDouble;

void double_bits(const CImpImage& s, CImpImage& d) {
    // Only the bytes that hold pixels are doubled: the doubled padding of a wide stride
    // would not fit the new rows.
    const size_t used = ((size_t)s.width + 7) / 8;
    const BYTE last = (s.width & 7) ? (BYTE)(0xFF << (8 - (s.width & 7))) : (BYTE)0xFF;
    for (LONG y = 0; y < s.height; y++) {
        const BYTE* a = s.lp(y);
        BYTE* e = d.lp(2 * y);
        for (size_t k = 0; k < used; k++) {
            const uint16_t v = kDouble.v[k + 1 < used ? a[k] : (BYTE)(a[k] & last)];
            e[2 * k] = (BYTE)(v >> 8);
            e[2 * k + 1] = (BYTE)v;
        }
        std::memcpy(d.lp(2 * y + 1), e, (size_t)d.xbyte);
    }
}

IMP_ROW_KERNEL void halves_row(BYTE* __restrict d, const BYTE* __restrict a, size_t n) {
    // d[2x] = a[x], d[2x+1] = (a[x] + a[x+1]) / 2 for x < n - 1.
    for (size_t x = 0; x + 1 < n; x++) {
        d[2 * x] = a[x];
        d[2 * x + 1] = (BYTE)((a[x] + a[x + 1]) >> 1);
    }
}

IMP_ROW_KERNEL void mean_rows(BYTE* __restrict d, const BYTE* __restrict a, const BYTE* __restrict b, size_t n) {
    for (size_t x = 0; x < n; x++) d[x] = (BYTE)((a[x] + b[x]) >> 1);
}

void double_grey(const CImpImage& s, CImpImage& d) {
    const size_t sw = (size_t)s.width;
    for (LONG y = 0; y < s.height; y++) {
        const BYTE* a = s.lp(y);
        BYTE* e = d.lp(2 * y);
        halves_row(e, a, sw);
        e[2 * sw - 2] = a[sw - 1];
        e[2 * sw - 1] = a[sw - 1];
    }
    const LONG dh = d.height;
    for (LONG y = 1; y + 1 < dh; y += 2) mean_rows(d.lp(y), d.lp(y - 1), d.lp(y + 1), 2 * sw);
    std::memcpy(d.lp(dh - 1), d.lp(dh - 2), 2 * sw);
}

// ---------------------------------------------------------------------------------------
// Box smoothing and sampling

// floor(n / d) for n <= 25 * 255 and d <= 25 as (n * m) >> 18: the error term stays below
// 6375 / 2^18 < 1 / 25, so the quotient is exact.
struct Reciprocals {
    uint32_t m[26];
    Reciprocals() {
        m[0] = 0;
        for (uint32_t d = 1; d <= 25; d++) m[d] = ((1u << 18) + d - 1) / d;
    }
};
const Reciprocals kRecip;

// Eight pixels of a byte as eight counts of 0 or 1, in pixel order in memory.
struct Unpack {
    uint64_t v[256];
    Unpack() {
        for (unsigned b = 0; b < 256; b++) {
            BYTE c[8];
            for (unsigned i = 0; i < 8; i++) c[i] = (BYTE)((b >> (7 - i)) & 1);
            std::memcpy(&v[b], c, 8);
        }
    }
};
const Unpack kUnpack;

std::vector<LONG> sample_positions(LONG from, LONG to) {
    std::vector<LONG> pos((size_t)to);
    // floor(i * from / to) by error accumulation.
    LONG p = 0;
    int64_t err = 0;
    for (LONG i = 0; i < to; i++) {
        pos[(size_t)i] = p;
        err += from;
        while (err >= to) {
            err -= to;
            p++;
        }
    }
    return pos;
}

IMP_ROW_KERNEL void add_row(uint16_t* __restrict v, const BYTE* __restrict a, size_t n) {
    for (size_t i = 0; i < n; i++) v[i] = (uint16_t)(v[i] + a[i]);
}

// Column counts of 1-bit rows: eight counts per word, each at most 5, so no carries.
void add_bit_row(BYTE* counts, const BYTE* row, size_t nbytes) {
    for (size_t b = 0; b < nbytes; b++) {
        uint64_t c;
        std::memcpy(&c, counts + 8 * b, 8);
        c += kUnpack.v[row[b]];
        std::memcpy(counts + 8 * b, &c, 8);
    }
}

inline int bit_at(const BYTE* row, LONG x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
inline void set_bit(BYTE* row, LONG x) { row[x >> 3] |= (BYTE)(0x80 >> (x & 7)); }

// D sampled from S smoothed by an n x n box (2 <= n <= 5). Only the smoothed pixels that
// the sampling reads are computed.
void box_sample(const CImpImage& S, CImpImage& D, int n) {
    const LONG sw = S.width, sh = S.height, dw = D.width, dh = D.height;
    const int g = (n + 1) / 2 - 1;
    const bool bits = S.bpp() == 1;
    const size_t px = S.bpp() == 24 ? 3 : 1;
    const std::vector<LONG> xs = sample_positions(sw, dw), ys = sample_positions(sh, dh);
    std::vector<LONG> c0((size_t)dw), c1((size_t)dw);
    for (size_t x = 0; x < (size_t)dw; x++) {
        c0[x] = xs[x] - g < 0 ? 0 : xs[x] - g;
        c1[x] = xs[x] - g + n - 1 > sw - 1 ? sw - 1 : xs[x] - g + n - 1;
    }
    const int workers = ImpMultiSupport::GetMaxThread(sh, 4);
    const size_t nbytes = ((size_t)sw + 7) / 8, cols = (size_t)sw * px;
    auto job = [&](int k) {
        std::vector<uint16_t> v(bits ? 0 : cols);
        std::vector<BYTE> counts(bits ? nbytes * 8 : 0);
        for (LONG y = k; y < dh; y += workers) {
            const LONG sy = ys[(size_t)y];
            const LONG r0 = sy - g < 0 ? 0 : sy - g, r1 = sy - g + n - 1 > sh - 1 ? sh - 1 : sy - g + n - 1;
            const uint32_t nr = (uint32_t)(r1 - r0 + 1);
            BYTE* d = D.lp(y);
            if (bits) {
                // A pixel stays black, or turns black when half its window is.
                std::fill(counts.begin(), counts.end(), (BYTE)0);
                for (LONG r = r0; r <= r1; r++) add_bit_row(counts.data(), S.lp(r), nbytes);
                const BYTE* centre = S.lp(sy);
                for (LONG x = 0; x < dw; x++) {
                    const LONG a = c0[(size_t)x], b = c1[(size_t)x];
                    uint32_t sum = 0;
                    for (LONG i = a; i <= b; i++) sum += counts[(size_t)i];
                    if (bit_at(centre, xs[(size_t)x]) || 2 * sum >= nr * (uint32_t)(b - a + 1)) set_bit(d, x);
                }
                continue;
            }
            std::fill(v.begin(), v.end(), (uint16_t)0);
            for (LONG r = r0; r <= r1; r++) add_row(v.data(), S.lp(r), cols);
            for (LONG x = 0; x < dw; x++) {
                const LONG a = c0[(size_t)x], b = c1[(size_t)x];
                const uint32_t m = kRecip.m[nr * (uint32_t)(b - a + 1)];
                for (size_t c = 0; c < px; c++) {
                    uint32_t sum = 0;
                    for (LONG i = a; i <= b; i++) sum += v[(size_t)i * px + c];
                    d[(size_t)x * px + c] = (BYTE)((sum * m) >> 18);
                }
            }
        }
    };
    imp::run_workers(workers, job);
}

// ---------------------------------------------------------------------------------------
// Resampling

// Integer part and remainder of i * from / to for i = 0 .. to-1, by error accumulation.
void positions_with_rest(LONG from, LONG to, std::vector<LONG>& pos, std::vector<LONG>& rest) {
    pos.resize((size_t)to);
    rest.resize((size_t)to);
    LONG p = 0;
    int64_t err = 0;
    for (LONG i = 0; i < to; i++) {
        pos[(size_t)i] = p;
        rest[(size_t)i] = (LONG)err;
        err += from;
        while (err >= to) {
            err -= to;
            p++;
        }
    }
}

// (BR fx + BL (1 - fx)) fy + (TR fx + TL (1 - fx)) (1 - fy) + 0.5, truncated, at most 255.
IMP_ROW_KERNEL void blend_row(BYTE* __restrict d, const double* __restrict tl, const double* __restrict tr,
                              const double* __restrict bl, const double* __restrict br, const double* __restrict fx,
                              const double* __restrict gx, double fy, double gy, size_t n) {
    for (size_t i = 0; i < n; i++) {
        const double v = (br[i] * fx[i] + bl[i] * gx[i]) * fy + (tr[i] * fx[i] + tl[i] * gx[i]) * gy + 0.5;
        const int t = (int)v;
        d[i] = (BYTE)(t > 255 ? 255 : t);
    }
}

void resample(const CImpImage& S, CImpImage& D) {
    const LONG sw = S.width, sh = S.height, dw = D.width, dh = D.height;
    const bool bits = S.bpp() == 1;
    const size_t px = S.bpp() == 24 ? 3 : 1;
    const int workers = ImpMultiSupport::GetMaxThread(sh, 4);
    const LONG q = sw / dw, r = sh / dh;
    if (q >= 1 && r >= 1 && sw / q == dw && sh / r == dh) {
        // Whole steps in both directions: plain sampling.
        auto job = [&](int k) {
            for (LONG y = k; y < dh; y += workers) {
                const BYTE* s = S.lp(y * r);
                BYTE* d = D.lp(y);
                for (LONG x = 0; x < dw; x++) {
                    if (bits) {
                        if (bit_at(s, x * q)) set_bit(d, x);
                    } else {
                        std::memcpy(d + (size_t)x * px, s + (size_t)x * q * px, px);
                    }
                }
            }
        };
        imp::run_workers(workers, job);
        return;
    }

    std::vector<LONG> jx, rx, hy, ry;
    positions_with_rest(sw, dw, jx, rx);
    positions_with_rest(sh, dh, hy, ry);
    // Per destination byte (per pixel for 1-bit): the source bytes left and right and the
    // weights; at the right edge the right neighbour is the pixel itself.
    const size_t n = (size_t)dw * (bits ? 1 : px);
    std::vector<size_t> il(n), ir(n);
    std::vector<double> fx(n), gx(n);
    for (size_t x = 0; x < (size_t)dw; x++) {
        const size_t j = (size_t)jx[x], jr = jx[x] + 1 < sw ? j + 1 : j;
        const double f = (double)rx[x] / dw;
        const size_t m = bits ? 1 : px;
        for (size_t c = 0; c < m; c++) {
            il[x * m + c] = j * m + c;
            ir[x * m + c] = jr * m + c;
            fx[x * m + c] = f;
            gx[x * m + c] = 1 - f;
        }
    }
    auto job = [&](int k) {
        std::vector<double> tl(n), tr(n), bl(n), br(n);
        std::vector<BYTE> out(bits ? n : 0);
        for (LONG y = k; y < dh; y += workers) {
            const LONG h = hy[(size_t)y];
            const double fy = (double)ry[(size_t)y] / dh, gy = 1 - fy;
            const BYTE* top = S.lp(h);
            const BYTE* bot = h + 1 < sh ? S.lp(h + 1) : nullptr;
            if (bits) {
                for (size_t i = 0; i < n; i++) {
                    tl[i] = bit_at(top, (LONG)il[i]);
                    tr[i] = bit_at(top, (LONG)ir[i]);
                }
                if (bot) {
                    for (size_t i = 0; i < n; i++) {
                        bl[i] = bit_at(bot, (LONG)il[i]);
                        br[i] = bit_at(bot, (LONG)ir[i]);
                    }
                }
            } else {
                for (size_t i = 0; i < n; i++) {
                    tl[i] = top[il[i]];
                    tr[i] = top[ir[i]];
                }
                if (bot) {
                    for (size_t i = 0; i < n; i++) {
                        bl[i] = bot[il[i]];
                        br[i] = bot[ir[i]];
                    }
                }
            }
            // On the last row both lower neighbours are the pixel itself.
            const double* lo_l = bot ? bl.data() : tl.data();
            const double* lo_r = bot ? br.data() : tl.data();
            BYTE* d = D.lp(y);
            if (!bits) {
                blend_row(d, tl.data(), tr.data(), lo_l, lo_r, fx.data(), gx.data(), fy, gy, n);
                continue;
            }
            blend_row(out.data(), tl.data(), tr.data(), lo_l, lo_r, fx.data(), gx.data(), fy, gy, n);
            for (size_t x = 0; x < n; x++)
                if (out[x]) set_bit(d, (LONG)x);
        }
    };
    imp::run_workers(workers, job);
}

// ---------------------------------------------------------------------------------------
// The reduction rule

bool is_reduction(const CImpImage& S, const CImpImage& D) {
    const LONG fx = S.width / D.width, fy = S.height / D.height;
    return fx >= 1 && fy >= 1 && (fx >= 2 || fy >= 2);
}

void reduce_step(const CImpImage& S, CImpImage& D);

void scale_step(const CImpImage& S, CImpImage& D) {
    if (is_reduction(S, D))
        reduce_step(S, D);
    else
        resample(S, D);
}

void reduce_step(const CImpImage& S, CImpImage& D) {
    const LONG fx = S.width / D.width, fy = S.height / D.height;
    const LONG n = fx > fy ? fx : fy;
    if (n <= 5) {
        box_sample(S, D, (int)n);
        return;
    }
    // Large factors go through an image of about half the reduction.
    const LONG iw = fx <= 1 ? S.width : (LONG)(S.width / (fx * 0.5));
    const LONG ih = fy <= 1 ? S.height : (LONG)(S.height / (fy * 0.5));
    CImpImage mid(iw, ih, D.xres, D.yres, D.bpp());
    scale_step(S, mid);
    scale_step(mid, D);
}

}  // namespace

CImpImage& CImpImage::Resize(int dw, int dh) {
    if (dw <= 0 || dh <= 0 || !img) IMP_RAISE(IMP_ERR_INVALID_ARG);
    if (dw == width && dh == height) return *this;
    CImpImage out(dw, dh, xres, yres, m_bitcnt);
    if ((int64_t)dw == 2 * (int64_t)width && (int64_t)dh == 2 * (int64_t)height && m_bitcnt != 24) {
        if (m_bitcnt == 1)
            double_bits(*this, out);
        else
            double_grey(*this, out);
    } else {
        scale_step(*this, out);
    }
    Set(out);
    return *this;
}

CImpImage& CImpImage::Magnify(int n) {
    if (n <= 0) IMP_RAISE(IMP_ERR_INVALID_ARG);
    if (n == 1) return *this;
    const int64_t w = (int64_t)width * n, h = (int64_t)height * n;
    if (w > 0x7FFFFFFF || h > 0x7FFFFFFF) IMP_RAISE(IMP_ERR_INVALID_ARG);
    return Resize((int)w, (int)h);
}
