// Affine and bilinear maps from point pairs, and resampling through them with bilinear
// interpolation only near edges of the source.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ImpBinarize.h"
#include "imp_clones.h"
#include "cimp_transform_internal.h"

namespace {

constexpr double kEps = 2.220446049250313e-16;

inline double det3(double a, double b, double c, double d, double e, double f, double g, double h, double i) {
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

// Solves the bilinear map relative to pair 0 by Cramer's rule.
int solve_pseudo(const LONG x[4], const LONG y[4], const LONG tx[4], const LONG ty[4],
                 CImpMlqUty::PseudoAffineParam* param) {
    double u[3], v[3], p[3], q[3];
    for (int k = 1; k <= 3; k++) {
        u[k - 1] = (double)x[k] - x[0];
        v[k - 1] = (double)y[k] - y[0];
        p[k - 1] = (double)tx[k] - tx[0];
        q[k - 1] = (double)ty[k] - ty[0];
    }
    const double det = det3(u[0] * v[0], u[0], v[0], u[1] * v[1], u[1], v[1], u[2] * v[2], u[2], v[2]);
    if (!(std::fabs(det) > kEps)) return 0;
    auto solve = [&](const double r[3], double out[3]) {
        out[0] = det3(r[0], u[0], v[0], r[1], u[1], v[1], r[2], u[2], v[2]) / det;
        out[1] = det3(u[0] * v[0], r[0], v[0], u[1] * v[1], r[1], v[1], u[2] * v[2], r[2], v[2]) / det;
        out[2] = det3(u[0] * v[0], u[0], r[0], u[1] * v[1], u[1], r[1], u[2] * v[2], u[2], r[2]) / det;
    };
    double gab[3], hcd[3];
    solve(p, gab);
    solve(q, hcd);
    const double x0 = x[0], y0 = y[0];
    param->g = gab[0];
    param->a = gab[1] - gab[0] * y0;
    param->b = gab[2] - gab[0] * x0;
    param->e = gab[0] * x0 * y0 - gab[1] * x0 - gab[2] * y0 + tx[0];
    param->h = hcd[0];
    param->c = hcd[1] - hcd[0] * y0;
    param->d = hcd[2] - hcd[0] * x0;
    param->f = hcd[0] * x0 * y0 - hcd[1] * x0 - hcd[2] * y0 + ty[0];
    return 1;
}

}  // namespace

namespace xfimpl {

CImpImage make_interp_mask(const CImpImage& src) {
    // Shares src's buffer: every step below writes into a new or private buffer.
    CImpImage mask(src);
    if (src.bpp() == 1) {
        mask.aEdge(1);
    } else {
        mask.Dropout(0, nullptr);
        CImpImage::gray_filter(&mask, 2, 6);
        CImpImage bin;
        CImpBinarize::BinarizeOtsu(bin, mask);
        mask.Set(bin);
        mask.Not();
    }
    mask.Expand(2, nullptr);
    return mask;
}

namespace {
// Reads the buffer record of any image (the member is protected).
struct FolderAccess : CImpImage {
    static ImageFolder* CImpImage::*member() { return &FolderAccess::m_folder; }
};
}  // namespace

void make_private(CImpImage& image) {
    const CImpImage::ImageFolder* folder = image.*FolderAccess::member();
    if (folder && folder->count > 1) {
        CImpImage own = image.Copy(nullptr, 0);
        image.Set(own);
    }
}

Sampler::Sampler(const CImpImage& source, const CImpImage& maskImage, long mode, long fill)
    : src(source.img), stride(source.xbyte), w(source.width), h(source.height), mask(maskImage.img),
      mstride(maskImage.xbyte), bpp(source.bpp()), outside(Outside::Value), value{0, 0, 0} {
    if (bpp == 1) {
        const bool black = !(mode == 0 || mode == 1 || (mode == 3 && fill == 0));
        outside = black ? Outside::Value : Outside::Keep;
        return;
    }
    if (mode == 0) {
        outside = Outside::Nearest;
    } else if (mode == 1) {
        outside = Outside::Keep;
    } else if (mode == 3) {
        const uint32_t f = (uint32_t)fill & (bpp == 8 ? 0xFFu : 0xFFFFFFu);
        if (f == (bpp == 8 ? 0xFFu : 0xFFFFFFu)) {
            outside = Outside::Keep;
        } else if (bpp == 8) {
            value[0] = (BYTE)f;
        } else {
            value[0] = (BYTE)(f >> 16);
            value[1] = (BYTE)(f >> 8);
            value[2] = (BYTE)f;
        }
    }
}

namespace {

inline int clamp_index(double v, LONG n) {
    if (!(v >= 0)) return 0;
    if (v >= n) return n - 1;
    return (int)v;
}

inline BYTE lerp4(int p00, int p10, int p01, int p11, double fx, double fy) {
    const double top = p00 + (p10 - p00) * fx;
    const double bottom = p01 + (p11 - p01) * fx;
    const int v = (int)(top + (bottom - top) * fy + 0.5);
    return (BYTE)(v > 255 ? 255 : v);
}

inline bool inside_at(double sx, double sy, double dx, double dy, double k, double wd, double hd) {
    const double X = sx + k * dx, Y = sy + k * dy;
    return X >= 0 && Y >= 0 && X < wd && Y < hd;
}

// The positions k in [0, n) whose source position lies inside the source form one stretch,
// since each coordinate moves one way along the row. It is estimated from the edges and
// then settled with the same test as the pixels themselves. False when it is empty or the
// estimate misses it (a row touching the source at a corner): the caller tests every pixel.
bool inside_stretch(double sx, double sy, double dx, double dy, double wd, double hd, LONG n, LONG* lo, LONG* hi) {
    double a = 0, b = (double)n - 1;
    auto bound = [&](double s, double d, double limit) {
        if (d == 0) {
            if (!(s >= 0 && s < limit)) b = -1;
            return;
        }
        double k0 = -s / d, k1 = (limit - s) / d;
        if (d < 0) std::swap(k0, k1);
        if (k0 > a) a = k0;
        if (k1 < b) b = k1;
    };
    bound(sx, dx, wd);
    bound(sy, dy, hd);
    if (!(a <= b)) return false;
    LONG l = (LONG)std::ceil(a), r = (LONG)std::floor(b);
    auto in = [&](LONG k) { return inside_at(sx, sy, dx, dy, (double)k, wd, hd); };
    while (l <= r && !in(l)) l++;
    while (l > 0 && in(l - 1)) l--;
    while (r >= l && !in(r)) r--;
    while (r < n - 1 && in(r + 1)) r++;
    if (l > r) return false;
    *lo = l;
    *hi = r;
    return true;
}

template <int BYTES>
inline void sample_outside(const Sampler& s, BYTE* o, double X, double Y) {
    if (s.outside == Outside::Nearest) {
        const int i = clamp_index(X, s.w), j = clamp_index(Y, s.h);
        const BYTE* p = s.src + j * s.stride + (ptrdiff_t)i * BYTES;
        for (int c = 0; c < BYTES; c++) o[c] = p[c];
    } else if (s.outside == Outside::Value) {
        for (int c = 0; c < BYTES; c++) o[c] = s.value[c];
    }
}

template <int BYTES>
inline void sample_inside(const Sampler& s, BYTE* o, double X, double Y) {
    const int i = (int)X, j = (int)Y;
    const BYTE* r0 = s.src + j * s.stride;
    if ((s.mask[j * s.mstride + (i >> 3)] >> (7 - (i & 7))) & 1) {
        const int i1 = i + 1 < s.w ? i + 1 : i;
        const BYTE* r1 = j + 1 < s.h ? r0 + s.stride : r0;
        const double fx = X - i, fy = Y - j;
        for (int c = 0; c < BYTES; c++)
            o[c] = lerp4(r0[i * BYTES + c], r0[i1 * BYTES + c], r1[i * BYTES + c], r1[i1 * BYTES + c], fx, fy);
    } else {
        for (int c = 0; c < BYTES; c++) o[c] = r0[i * BYTES + c];
    }
}

template <int BYTES>
void sample_outside_span(const Sampler& s, BYTE* out, LONG x0, LONG k0, LONG k1, double sx, double sy, double dx,
                         double dy) {
    if (s.outside == Outside::Keep || k0 > k1) return;
    for (LONG k = k0; k <= k1; k++) {
        const double kd = (double)k;
        sample_outside<BYTES>(s, out + (ptrdiff_t)(x0 + k) * BYTES, sx + kd * dx, sy + kd * dy);
    }
}

constexpr LONG kChunk = 256;

// The eight bits of every byte value as bytes of 0 and 1, the most significant first.
struct BitSpread {
    BYTE px[256][8];
    constexpr BitSpread() : px() {
        for (int v = 0; v < 256; v++)
            for (int k = 0; k < 8; k++) px[v][k] = (BYTE)((v >> (7 - k)) & 1);
    }
};
constexpr BitSpread kSpread;

// Pixels k0 .. k0 + n - 1 of a row's inside stretch (o is pixel k0), the same bytes as
// sample_inside one at a time. The source positions come first, in a loop that vectorises.
// Where neighbouring pixels read neighbouring source pixels of one pair of rows (most of a
// small turn), a run without mask bits is a copy, and one with mask bits interpolates every
// pixel in one loop over the pixels and keeps the nearest pixel where the bit is clear.
template <int BYTES>
__attribute__((always_inline)) inline void sample_inside_chunk(const Sampler& s, BYTE* o, LONG k0, LONG n, double sx,
                                                               double sy, double dx, double dy) {
    int ii[kChunk], jj[kChunk];
    double fxs[kChunk], fys[kChunk];
    BYTE ms[kChunk + 8];
    for (LONG t = 0; t < n; t++) {
        const double kd = (double)(k0 + t);
        const double X = sx + kd * dx, Y = sy + kd * dy;
        const int i = (int)X, j = (int)Y;
        ii[t] = i;
        jj[t] = j;
        fxs[t] = X - i;
        fys[t] = Y - j;
    }
    // Pixel u continues the run of pixel u - 1 when it reads the same pair of rows one source
    // pixel further on, short of the last column: flags for the whole chunk in one loop that
    // vectorises, then the runs found eight flags at a time.
    BYTE next[kChunk + 8];
    next[0] = 0;
    for (LONG u = 1; u < n; u++)
        next[u] = (BYTE)((jj[u] == jj[u - 1]) & (ii[u] == ii[u - 1] + 1) & (ii[u] + 1 < s.w));
    std::memset(next + n, 0, 8);
    LONG t = 0;
    while (t < n) {
        const int i = ii[t], j = jj[t];
        LONG u = t + 1;
        if (i + 1 < s.w) {
            uint64_t eight;
            while (std::memcpy(&eight, next + u, 8), eight == 0x0101010101010101ull) u += 8;
            while (next[u]) u++;
        }
        if (u - t < 4) {
            for (; t < u; t++) {
                const int a = ii[t], b = jj[t];
                BYTE* q = o + (ptrdiff_t)t * BYTES;
                const BYTE* r0 = s.src + b * s.stride;
                if ((s.mask[b * s.mstride + (a >> 3)] >> (7 - (a & 7))) & 1) {
                    const int a1 = a + 1 < s.w ? a + 1 : a;
                    const BYTE* r1 = b + 1 < s.h ? r0 + s.stride : r0;
                    for (int c = 0; c < BYTES; c++)
                        q[c] = lerp4(r0[a * BYTES + c], r0[a1 * BYTES + c], r1[a * BYTES + c], r1[a1 * BYTES + c], fxs[t],
                                     fys[t]);
                } else {
                    for (int c = 0; c < BYTES; c++) q[c] = r0[a * BYTES + c];
                }
            }
            continue;
        }
        const LONG m = (u - t) * BYTES;
        const BYTE* p0 = s.src + j * s.stride + (ptrdiff_t)i * BYTES;
        const BYTE* p1 = j + 1 < s.h ? p0 + s.stride : p0;
        BYTE* q = o + (ptrdiff_t)t * BYTES;
        // The row below is the next output row's lower row: fetched now, it is in the cache
        // then (the runs jump from row to row, which the hardware does not foresee).
        if (j + 2 < s.h) {
            const BYTE* ahead = p1 + s.stride;
            for (LONG b = 0; b < m + BYTES; b += 64) __builtin_prefetch(ahead + b);
            __builtin_prefetch(ahead + m + BYTES - 1);
        }
        // The run's mask bits lie side by side in one mask row: whole bytes tested at once.
        const BYTE* mrow = s.mask + j * s.mstride;
        const int last = i + (int)(u - t) - 1;
        BYTE any = 0;
        if ((i >> 3) == (last >> 3)) {
            any = (BYTE)(mrow[i >> 3] & (0xFF >> (i & 7)) & (0xFF << (7 - (last & 7))));
        } else {
            any = (BYTE)((mrow[i >> 3] & (0xFF >> (i & 7))) | (mrow[last >> 3] & (0xFF << (7 - (last & 7)))));
            for (int k = (i >> 3) + 1; k < (last >> 3); k++) any |= mrow[k];
        }
        if (!any) {
            std::memcpy(q, p0, (size_t)m);
            t = u;
            continue;
        }
        // The run's mask bits as bytes, eight at a time (the bytes past the run are made
        // again by the run they belong to).
        for (LONG v = t; v < u; v += 8) {
            const int x = i + (int)(v - t);
            const int byte = x >> 3;
            const unsigned pair = (unsigned)mrow[byte] << 8 | (byte + 1 < s.mstride ? mrow[byte + 1] : 0u);
            std::memcpy(ms + v, kSpread.px[(pair >> (8 - (x & 7))) & 0xFF], 8);
        }
        const double* fx = fxs + t;
        const double* fy = fys + t;
        const BYTE* mk = ms + t;
        // The channels of a pixel side by side under its one pair of weights.
        for (LONG v = 0; v < u - t; v++)
            for (int c = 0; c < BYTES; c++) {
                const LONG b = v * BYTES + c;
                const int p00 = p0[b], p10 = p0[b + BYTES], p01 = p1[b], p11 = p1[b + BYTES];
                const double top = p00 + (p10 - p00) * fx[v];
                const double bottom = p01 + (p11 - p01) * fx[v];
                const int val = (int)(top + (bottom - top) * fy[v] + 0.5);
                const int l = val > 255 ? 255 : val;
                q[b] = (BYTE)(mk[v] ? l : p00);
            }
        t = u;
    }
}

IMP_ROW_KERNEL void sample_inside_chunk1(const Sampler& s, BYTE* o, LONG k0, LONG n, double sx, double sy, double dx,
                                         double dy) {
    sample_inside_chunk<1>(s, o, k0, n, sx, sy, dx, dy);
}
IMP_ROW_KERNEL void sample_inside_chunk3(const Sampler& s, BYTE* o, LONG k0, LONG n, double sx, double sy, double dx,
                                         double dy) {
    sample_inside_chunk<3>(s, o, k0, n, sx, sy, dx, dy);
}

template <int BYTES>
void sample_grey(const Sampler& s, BYTE* out, LONG x0, LONG x1, double sx, double sy, double dx, double dy) {
    const double wd = s.w, hd = s.h;
    const LONG n = x1 - x0 + 1;
    LONG lo, hi;
    if (!inside_stretch(sx, sy, dx, dy, wd, hd, n, &lo, &hi)) {
        for (LONG k = 0; k < n; k++) {
            const double kd = (double)k;
            const double X = sx + kd * dx, Y = sy + kd * dy;
            BYTE* o = out + (ptrdiff_t)(x0 + k) * BYTES;
            if (X >= 0 && Y >= 0 && X < wd && Y < hd) sample_inside<BYTES>(s, o, X, Y);
            else sample_outside<BYTES>(s, o, X, Y);
        }
        return;
    }
    sample_outside_span<BYTES>(s, out, x0, 0, lo - 1, sx, sy, dx, dy);
    BYTE* o = out + (ptrdiff_t)x0 * BYTES;
    for (LONG k = lo; k <= hi; k += kChunk) {
        const LONG n = std::min<LONG>(kChunk, hi - k + 1);
        if (BYTES == 1) sample_inside_chunk1(s, o + k, k, n, sx, sy, dx, dy);
        else sample_inside_chunk3(s, o + (ptrdiff_t)k * 3, k, n, sx, sy, dx, dy);
    }
    sample_outside_span<BYTES>(s, out, x0, hi + 1, n - 1, sx, sy, dx, dy);
}

inline int src_bit(const Sampler& s, int i, int j) { return (s.src[j * s.stride + (i >> 3)] >> (7 - (i & 7))) & 1; }

void sample_bits(const Sampler& s, BYTE* out, LONG x0, LONG x1, double sx, double sy, double dx, double dy) {
    const double wd = s.w, hd = s.h;
    for (LONG x = x0; x <= x1; x++) {
        const double k = (double)(x - x0);
        const double X = sx + k * dx, Y = sy + k * dy;
        bool black;
        if (X >= 0 && Y >= 0 && X < wd && Y < hd) {
            const int i = (int)X, j = (int)Y;
            if ((s.mask[j * s.mstride + (i >> 3)] >> (7 - (i & 7))) & 1) {
                const int i1 = i + 1 < s.w ? i + 1 : i;
                const int j1 = j + 1 < s.h ? j + 1 : j;
                black = lerp4(src_bit(s, i, j), src_bit(s, i1, j), src_bit(s, i, j1), src_bit(s, i1, j1), X - i,
                              Y - j) != 0;
            } else {
                black = src_bit(s, i, j) != 0;
            }
        } else {
            black = s.outside == Outside::Value;
        }
        if (black) out[x >> 3] |= (BYTE)(0x80 >> (x & 7));
    }
}

}  // namespace

void sample_row(const Sampler& s, BYTE* out, LONG x0, LONG x1, double sx, double sy, double dx, double dy) {
    if (s.bpp == 8) sample_grey<1>(s, out, x0, x1, sx, sy, dx, dy);
    else if (s.bpp == 24) sample_grey<3>(s, out, x0, x1, sx, sy, dx, dy);
    else sample_bits(s, out, x0, x1, sx, sy, dx, dy);
}

}  // namespace xfimpl

namespace CImpMlqUty {

int affine_suitei(const RelPoint* pairs, long n, AffineParam* param) {
    if (!param) return 0;
    *param = AffineParam{1, 0, 0, 1, 0, 0};
    if (n <= 2 || !pairs) return 0;
    const double x0 = pairs[0].x, y0 = pairs[0].y, tx0 = pairs[0].tx, ty0 = pairs[0].ty;
    if (n == 3) {
        const double u1 = pairs[1].x - x0, v1 = pairs[1].y - y0, p1 = pairs[1].tx - tx0, q1 = pairs[1].ty - ty0;
        const double u2 = pairs[2].x - x0, v2 = pairs[2].y - y0, p2 = pairs[2].tx - tx0, q2 = pairs[2].ty - ty0;
        const double det = u1 * v2 - v1 * u2;
        if (!(std::fabs(det) > kEps)) return 0;
        AffineParam r;
        r.a = (p1 * v2 - p2 * v1) / det;
        r.b = (p2 * u1 - p1 * u2) / det;
        r.c = (q1 * v2 - q2 * v1) / det;
        r.d = (q2 * u1 - q1 * u2) / det;
        r.e = tx0 - (r.a * x0 + r.b * y0);
        r.f = ty0 - (r.c * x0 + r.d * y0);
        *param = r;
        return 1;
    }
    double su = 0, sv = 0, sp = 0, sq = 0, suu = 0, svv = 0, suv = 0, spu = 0, spv = 0, squ = 0, sqv = 0;
    for (long k = 0; k < n; k++) {
        const double u = pairs[k].x - x0, v = pairs[k].y - y0, p = pairs[k].tx - tx0, q = pairs[k].ty - ty0;
        su += u; sv += v; sp += p; sq += q;
        suu += u * u; svv += v * v; suv += u * v;
        spu += p * u; spv += p * v; squ += q * u; sqv += q * v;
    }
    const double N = (double)n;
    const double Suu = suu - su * su / N, Svv = svv - sv * sv / N, Suv = suv - su * sv / N;
    const double Spu = spu - sp * su / N, Spv = spv - sp * sv / N;
    const double Squ = squ - sq * su / N, Sqv = sqv - sq * sv / N;
    const double det = Svv * Suu - Suv * Suv;
    if (!(std::fabs(det) > kEps)) return 0;
    AffineParam r;
    r.a = (Svv * Spu - Spv * Suv) / det;
    r.b = (Spv * Suu - Suv * Spu) / det;
    r.c = (Squ * Svv - Sqv * Suv) / det;
    r.d = (Sqv * Suu - Squ * Suv) / det;
    r.e = (sp - r.a * su - r.b * sv) / N - r.a * x0 - r.b * y0 + tx0;
    r.f = (sq - r.c * su - r.d * sv) / N - r.c * x0 - r.d * y0 + ty0;
    *param = r;
    return 1;
}

int pseudo_affine_param(const RelPoint* pairs, PseudoAffineParam* param) {
    if (!pairs || !param) return 0;
    LONG x[4], y[4], tx[4], ty[4];
    for (int k = 0; k < 4; k++) {
        x[k] = pairs[k].x; y[k] = pairs[k].y; tx[k] = pairs[k].tx; ty[k] = pairs[k].ty;
    }
    return solve_pseudo(x, y, tx, ty, param);
}

int pseudo_affine_param(const POINT (*pts)[4], PseudoAffineParam* param) {
    if (!pts || !param) return 0;
    LONG x[4], y[4], tx[4], ty[4];
    for (int k = 0; k < 4; k++) {
        x[k] = pts[0][k].x; y[k] = pts[0][k].y; tx[k] = pts[1][k].x; ty[k] = pts[1][k].y;
    }
    return solve_pseudo(x, y, tx, ty, param);
}

int rotation_param(double* angle, double* scaleX, double* scaleY, const AffineParam& param) {
    if (!angle || !scaleX || !scaleY) return 0;
    *angle = *scaleX = *scaleY = 0;
    if (!(param.a > 0) || !(param.d > 0)) return 0;
    *scaleX = param.a;
    *scaleY = param.d;
    *angle = (param.c / param.d - param.b / param.a) / 2;
    return 1;
}

void PseudoAffineTransform(CImpImage& dst, const CImpImage& src, const PseudoAffineParam& p, const RECT* rect,
                           long mode, long fill) {
    if (!dst.img || !src.img) IMP_RAISE(IMP_ERR_INVALID_ARG);
    RECT r{0, 0, dst.width - 1, dst.height - 1};
    if (rect) {
        r = *rect;
        if (r.left < 0 || r.left > r.right || r.right >= dst.width || r.top < 0 || r.top > r.bottom ||
            r.bottom >= dst.height)
            IMP_RAISE(IMP_ERR_INVALID_ARG);
    }
    // Pixels are written at src's depth: another depth would overrun dst's rows.
    if (dst.bpp() != src.bpp()) IMP_RAISE(IMP_ERR_INVALID_ARG);
    // dst may share src's buffer (or be src): it must not change what is being read.
    const CImpImage source(src);
    const CImpImage mask = xfimpl::make_interp_mask(source);
    xfimpl::make_private(dst);
    const xfimpl::Sampler s(source, mask, mode, fill);
    for (LONG y = r.top; y <= r.bottom; y++) {
        const double yd = y, xl = r.left;
        const double dx = p.g * yd + p.a, dy = p.h * yd + p.c;
        const double sx = dx * xl + p.b * yd + p.e, sy = dy * xl + p.d * yd + p.f;
        xfimpl::sample_row(s, dst.lp(y), r.left, r.right, sx, sy, dx, dy);
    }
}

void AffineTransform(CImpImage& dst, const CImpImage& src, const AffineParam& param, const RECT* rect, long mode,
                     long fill) {
    const PseudoAffineParam p{0, param.a, param.b, 0, param.c, param.d, param.e, param.f};
    PseudoAffineTransform(dst, src, p, rect, mode, fill);
}

}  // namespace CImpMlqUty
