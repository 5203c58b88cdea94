#include "O9ipShare.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "win32/module.h"

PLATFORM_ORDINAL_TABLE({SHARE_ORD_INIT, "ShareInit"}, {SHARE_ORD_ROTATE_CROP24, "ShareRotateCrop24"},
                       {SHARE_ORD_ROTATE_CROP, "ShareRotateCrop"}, {SHARE_ORD_RESAMPLE, "ShareResample"},
                       {SHARE_ORD_RESAMPLE_FREE, "ShareResampleFree"},
                       {SHARE_ORD_RESAMPLE_CREATE, "ShareResampleCreate"},
                       {SHARE_ORD_RESAMPLE_SETUP, "ShareResampleSetup"},
                       {SHARE_ORD_ROTATE_BY_ORIENTATION, "ShareRotateByOrientation"});

namespace {

constexpr double kPi = 3.14159265358979323846;

// Clips a region to [0, w) x [0, h); false when nothing is left.
bool clip(ShareRect& r, int32_t w, int32_t h) {
    const int64_t x0 = std::max<int64_t>(r.x, 0), y0 = std::max<int64_t>(r.y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(r.x) + r.width, w), y1 = std::min<int64_t>(int64_t(r.y) + r.height, h);
    if (x1 <= x0 || y1 <= y0) return false;
    r = {int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
    return true;
}

// Narrows [lo, hi] to the X for which low <= b + X k <= high.
void narrow(double b, double k, double low, double high, double& lo, double& hi) {
    if (std::fabs(k) < 1e-12) {
        if (b < low || b > high) hi = lo - 1;
        return;
    }
    double a0 = (low - b) / k, a1 = (high - b) / k;
    if (a0 > a1) std::swap(a0, a1);
    lo = std::max(lo, a0);
    hi = std::min(hi, a1);
}

struct ByteWriter {
    void operator()(unsigned char* row, int64_t i, int v) const { row[i] = static_cast<unsigned char>(v); }
};

// Rotation of an interleaved 8-bit image of C channels; `put` writes one channel value.
template <int C, class Put>
void rotate_core(const unsigned char* src, int32_t srcStep, ShareRect sr, unsigned char* dst, int32_t dstStep,
                 ShareRect dr, double angle, double xShift, double yShift, int interpolation, Put put) {
    const double a = angle * kPi / 180.0, c = std::cos(a), s = std::sin(a);
    const double eps = 1e-7;
    const double sx0 = sr.x, sx1 = sr.x + sr.width - 1, sy0 = sr.y, sy1 = sr.y + sr.height - 1;
    const int32_t ix1 = sr.x + sr.width - 1, iy1 = sr.y + sr.height - 1;
    for (int32_t Y = dr.y; Y < dr.y + dr.height; ++Y) {
        const double v = Y - yShift;
        const double bx = -xShift * c - v * s, by = -xShift * s + v * c;
        double lo = dr.x, hi = dr.x + dr.width - 1;
        narrow(bx, c, sx0 - eps, sx1 + eps, lo, hi);
        narrow(by, s, sy0 - eps, sy1 + eps, lo, hi);
        if (hi < lo) continue;
        const int32_t X0 = int32_t(std::ceil(lo - 1e-9)), X1 = int32_t(std::floor(hi + 1e-9));
        unsigned char* out = dst + int64_t(Y) * dstStep;
        for (int32_t X = X0; X <= X1; ++X) {
            const double fx = std::min(std::max(bx + X * c, sx0), sx1);
            const double fy = std::min(std::max(by + X * s, sy0), sy1);
            if (interpolation == 1) {
                const int32_t x = std::min(int32_t(fx + 0.5), ix1), y = std::min(int32_t(fy + 0.5), iy1);
                const unsigned char* p = src + int64_t(y) * srcStep + x * C;
                for (int k = 0; k < C; ++k) put(out, int64_t(X) * C + k, p[k]);
                continue;
            }
            const int32_t x0 = int32_t(fx), y0 = int32_t(fy);
            const int wx = int((fx - x0) * 1024 + 0.5), wy = int((fy - y0) * 1024 + 0.5);
            const int32_t x1 = std::min(x0 + 1, ix1), y1 = std::min(y0 + 1, iy1);
            const unsigned char* r0 = src + int64_t(y0) * srcStep;
            const unsigned char* r1 = src + int64_t(y1) * srcStep;
            for (int k = 0; k < C; ++k) {
                const int top = r0[x0 * C + k] * (1024 - wx) + r0[x1 * C + k] * wx;
                const int bottom = r1[x0 * C + k] * (1024 - wx) + r1[x1 * C + k] * wx;
                put(out, int64_t(X) * C + k, (top * (1024 - wy) + bottom * wy + (1 << 19)) >> 20);
            }
        }
    }
}

// The sampling kernels are built twice, for AVX2 and for the baseline, the better one chosen
// when the library is loaded.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define SHARE_KERNEL __attribute__((target_clones("avx2", "default"), noinline))
#else
#define SHARE_KERNEL __attribute__((noinline))
#endif

// What the bilinear sampler of one row needs.
struct RowSampler {
    const unsigned char* src;
    int32_t srcStep;
    int32_t ix1, iy1;  // last column and row of the source region
    double bx, by, c, s, sx0, sx1, sy0, sy1;
    // X 2048 c and X 2048 s for every destination column X of the turn, the same products
    // for every row, made once per turn (indexed by X).
    const double* cx = nullptr;
    const double* sx = nullptr;
    int32_t firstX = 0;  // the column of cx[0] and sx[0]
};

constexpr int kChunk = 256;

// The source positions of the pixels Xc .. Xc + n - 1 of a row, whole parts and 1024th
// weights, the values of rotate_core: a loop that vectorises (std::min / std::max spelt out).
// The positions move monotonically along a row, so the chunk's ends tell where all of them
// lie. Where they lie inside the region, at 1 or beyond and below 2^20, the clamps change
// nothing and both values come from g = floor(2048 f): (f - x0) 1024 + 0.5 is then exact in
// doubles (a multiple of 2^-42 below 2^11), so its whole part is that of half of
// g - 2048 x0 + 1. And 2048 f is the same double as 2048 b + X 2048 k (scaling by a power of
// two rounds alike).
__attribute__((always_inline)) inline void positions(const RowSampler& r, int32_t Xc, int n, int32_t* px, int32_t* py,
                                                     int32_t* wxs, int32_t* wys) {
    const int32_t Xl = Xc + n - 1;
    const double fx0 = r.bx + Xc * r.c, fx1 = r.bx + Xl * r.c, fy0 = r.by + Xc * r.s, fy1 = r.by + Xl * r.s;
    const double xlo = std::max(r.sx0, 1.0), ylo = std::max(r.sy0, 1.0);
    const bool inside = std::min(fx0, fx1) >= xlo && std::max(fx0, fx1) <= r.sx1 && std::min(fy0, fy1) >= ylo &&
                        std::max(fy0, fy1) <= r.sy1 && r.sx1 < 1048576.0 && r.sy1 < 1048576.0;
    if (inside) {
        const double bx = r.bx * 2048, by = r.by * 2048;
        const double* cx = r.cx + (Xc - r.firstX);
        const double* sx = r.sx + (Xc - r.firstX);
        for (int i = 0; i < n; ++i) {
            const int32_t gx = int32_t(bx + cx[i]), gy = int32_t(by + sx[i]);
            px[i] = gx >> 11;
            py[i] = gy >> 11;
            wxs[i] = ((gx & 2047) + 1) >> 1;
            wys[i] = ((gy & 2047) + 1) >> 1;
        }
        return;
    }
    for (int i = 0; i < n; ++i) {
        const int32_t X = Xc + i;
        double fx = r.bx + X * r.c, fy = r.by + X * r.s;
        fx = fx < r.sx0 ? r.sx0 : fx;
        fx = r.sx1 < fx ? r.sx1 : fx;
        fy = fy < r.sy0 ? r.sy0 : fy;
        fy = r.sy1 < fy ? r.sy1 : fy;
        const int32_t x0 = int32_t(fx), y0 = int32_t(fy);
        px[i] = x0;
        py[i] = y0;
        wxs[i] = int((fx - x0) * 1024 + 0.5);
        wys[i] = int((fy - y0) * 1024 + 0.5);
    }
}

// One pixel on its own, as rotate_core makes it.
template <int C, class T>
__attribute__((always_inline)) inline void sample_one(const RowSampler& r, int32_t xa, int32_t ya, int wx, int wy,
                                                      T* out) {
    const int32_t xb = std::min(xa + 1, r.ix1), yb = std::min(ya + 1, r.iy1);
    const unsigned char* ra = r.src + int64_t(ya) * r.srcStep;
    const unsigned char* rb = r.src + int64_t(yb) * r.srcStep;
    for (int k = 0; k < C; ++k) {
        const int top = ra[xa * C + k] * (1024 - wx) + ra[xb * C + k] * wx;
        const int bottom = rb[xa * C + k] * (1024 - wx) + rb[xb * C + k] * wx;
        out[k] = static_cast<T>((top * (1024 - wy) + bottom * wy + (1 << 19)) >> 20);
    }
}

// Pixel j continues the run of pixel j - 1 when it reads the same pair of rows one source
// pixel further on, short of the region's last column: flags for the whole chunk in one loop
// that vectorises, then the runs found eight flags at a time.
struct Runs {
    unsigned char next[kChunk + 8];
    Runs(const int32_t* px, const int32_t* py, int n, int32_t ix1) {
        next[0] = 0;
        for (int j = 1; j < n; ++j)
            next[j] = static_cast<unsigned char>((py[j] == py[j - 1]) & (px[j] == px[j - 1] + 1) & (px[j] < ix1));
        std::memset(next + n, 0, 8);
    }
    // The end of the run that starts at pixel i.
    int end(int i, int32_t x0, int32_t ix1) const {
        int j = i + 1;
        if (x0 < ix1) {
            uint64_t eight;
            while (std::memcpy(&eight, next + j, 8), eight == 0x0101010101010101ull) j += 8;
            while (next[j]) ++j;
        }
        return j;
    }
};

// The row below a run's lower row is the next output row's lower row: fetched now, it is in
// the cache then (the runs jump from row to row, which the hardware does not foresee).
__attribute__((always_inline)) inline void prefetch_below(const unsigned char* p1, int32_t y0, int32_t iy1,
                                                          int32_t srcStep, int bytes) {
    if (y0 + 2 > iy1) return;
    const unsigned char* ahead = p1 + srcStep;
    for (int k = 0; k < bytes; k += 64) __builtin_prefetch(ahead + k);
    __builtin_prefetch(ahead + bytes - 1);
}

// Bilinear samples of the pixels Xc .. Xc + n - 1 of a row into o, the same values as
// rotate_core's. Where neighbouring pixels read neighbouring source pixels of one pair of rows
// (most of a deskew), the blends run as one loop over the bytes; a (1024 - w) + b w is written
// a 1024 + (b - a) w, the same integer. The chunk is made in a buffer of its own and copied
// out: a run's loop may then go on past the run's end to a whole number of vectors (the bytes
// beyond are made again by the pixels they belong to, or never copied), so that no run ends
// in a byte-by-byte tail.
template <int C>
__attribute__((always_inline)) inline void sample_chunk(const RowSampler& r, int32_t Xc, int n, unsigned char* o) {
    constexpr int kSlack = 32;  // bytes a run's loop may go past its end
    int32_t px[kChunk], py[kChunk], wxs[kChunk + kSlack], wys[kChunk + kSlack];
    int32_t wxe[kChunk * C + kSlack], wye[kChunk * C + kSlack];
    unsigned char made[kChunk * C + kSlack];
    positions(r, Xc, n, px, py, wxs, wys);
    const int32_t* wxa = wxs;
    const int32_t* wya = wys;
    if (C == 3) {
        for (int i = 0; i < n; ++i) {
            wxe[i * C] = wxe[i * C + 1] = wxe[i * C + 2] = wxs[i];
            wye[i * C] = wye[i * C + 1] = wye[i * C + 2] = wys[i];
        }
        wxa = wxe;
        wya = wye;
    }
    // The weights past the chunk feed only bytes that are never copied out.
    std::memset(C == 3 ? wxe + n * C : wxs + n, 0, sizeof(int32_t) * kSlack);
    std::memset(C == 3 ? wye + n * C : wys + n, 0, sizeof(int32_t) * kSlack);
    const int32_t ix1 = r.ix1, iy1 = r.iy1;
    // Reads past a run's end stay before the end of the region's last pixel.
    const unsigned char* srcEnd = r.src + int64_t(iy1) * r.srcStep + int64_t(ix1 + 1) * C;
    const Runs runs(px, py, n, ix1);
    int i = 0;
    while (i < n) {
        const int32_t x0 = px[i], y0 = py[i];
        const int j = runs.end(i, x0, ix1);
        if (j - i >= 4) {
            // Side by side: x1 = x0 + 1 all along, one pair of rows.
            const unsigned char* p0 = r.src + int64_t(y0) * r.srcStep + int64_t(x0) * C;
            const unsigned char* p1 = r.src + int64_t(std::min(y0 + 1, iy1)) * r.srcStep + int64_t(x0) * C;
            const int32_t* wx = wxa + i * C;
            const int32_t* wy = wya + i * C;
            unsigned char* q = made + i * C;
            const int m = (j - i) * C;
            prefetch_below(p1, y0, iy1, r.srcStep, m + C);
            const int whole = (m + kSlack - 1) / kSlack * kSlack;
            const int count = std::max(p0, p1) + whole + C <= srcEnd ? whole : m;
            for (int k = 0; k < count; ++k) {
                const int32_t top = p0[k] * 1024 + (p0[k + C] - p0[k]) * wx[k];
                const int32_t bottom = p1[k] * 1024 + (p1[k + C] - p1[k]) * wx[k];
                q[k] = static_cast<unsigned char>((top * 1024 + (bottom - top) * wy[k] + (1 << 19)) >> 20);
            }
            i = j;
            continue;
        }
        for (; i < j; ++i) sample_one<C>(r, px[i], py[i], wxs[i], wys[i], made + i * C);
    }
    std::memcpy(o, made, size_t(n) * C);
}

// Eight lanes of 32-bit integers, one AVX2 register.
typedef int32_t Lanes __attribute__((vector_size(32)));

// Eight bytes into the lanes, one widening read (through a reference: the baseline passes
// such a vector by value otherwise than AVX2 does).
__attribute__((always_inline)) inline void widen(const unsigned char* p, Lanes& v) {
    int32_t w[8];
    for (int k = 0; k < 8; ++k) w[k] = p[k];
    std::memcpy(&v, w, sizeof v);
}

// The lanes of v that s names (GCC's vector shuffle; clang has no shuffle by a variable
// vector, so there it goes lane by lane).
__attribute__((always_inline)) inline Lanes pick(const Lanes& v, const Lanes& s) {
#if defined(__clang__)
    Lanes out;
    for (int k = 0; k < 8; ++k) out[k] = v[s[k] & 7];
    return out;
#else
    return __builtin_shuffle(v, s);
#endif
}

// Bilinear samples of the pixels Xc .. Xc + n - 1 of a row into o, the same values as
// rotate_core's, 24-bit rows. The blend of each byte is written as one sum of its four
// source bytes, a (1024 - wx)(1024 - wy) + b wx (1024 - wy) + c (1024 - wx) wy + d wx wy: the
// same integer as rotate_core's two steps, under 2^28. Where neighbouring pixels read
// neighbouring source pixels of one pair of rows (most of a deskew), eight pixels at a time
// take their four weights, each spread over the pixel's three bytes, and their 24 bytes from
// four overlapping reads. The sums are made in a buffer of their own and narrowed into o in
// one loop: a run may then end in a whole group of eight (the pixels beyond are made again by
// the run or the pixel they belong to, or never copied).
__attribute__((always_inline)) inline void sample_chunk_colour(const RowSampler& r, int32_t Xc, int n,
                                                               unsigned char* o) {
    constexpr int kSlack = 8;  // pixels a run's groups may go past its end
    int32_t px[kChunk], py[kChunk], wxs[kChunk + kSlack], wys[kChunk + kSlack];
    int32_t made[(kChunk + kSlack) * 3];
    positions(r, Xc, n, px, py, wxs, wys);
    // The weights past the chunk feed only sums that are never copied out.
    std::memset(wxs + n, 0, sizeof(int32_t) * kSlack);
    std::memset(wys + n, 0, sizeof(int32_t) * kSlack);
    const int32_t ix1 = r.ix1, iy1 = r.iy1;
    // Reads past a run's end stay before the end of the region's last pixel.
    const unsigned char* srcEnd = r.src + int64_t(iy1) * r.srcStep + int64_t(ix1 + 1) * 3;
    const Runs runs(px, py, n, ix1);
    // Lane k of the three groups of a pixel group: byte k, k + 8 and k + 16 of its 24 bytes.
    const Lanes spread[3] = {{0, 0, 0, 1, 1, 1, 2, 2}, {2, 3, 3, 3, 4, 4, 4, 5}, {5, 5, 6, 6, 6, 7, 7, 7}};
    int i = 0;
    while (i < n) {
        const int32_t x0 = px[i], y0 = py[i];
        const int j = runs.end(i, x0, ix1);
        if (j - i >= 4) {
            // Side by side: x1 = x0 + 1 all along, one pair of rows.
            const unsigned char* p0 = r.src + int64_t(y0) * r.srcStep + int64_t(x0) * 3;
            const unsigned char* p1 = r.src + int64_t(std::min(y0 + 1, iy1)) * r.srcStep + int64_t(x0) * 3;
            const int m = j - i;
            prefetch_below(p1, y0, iy1, r.srcStep, 3 * m + 3);
            // Whole groups read only the run's own pixels; a last part group reads up to 24
            // bytes further.
            const int groups = std::max(p0, p1) + 3 * ((m + 7) / 8 * 8) + 3 <= srcEnd ? (m + 7) / 8 : m / 8;
            for (int g = 0; g < groups; ++g) {
                const int t = 8 * g;
                Lanes wx, wy;
                std::memcpy(&wx, wxs + i + t, sizeof wx);
                std::memcpy(&wy, wys + i + t, sizeof wy);
                const Lanes ux = 1024 - wx, uy = 1024 - wy;
                const Lanes wa = ux * uy, wb = wx * uy, wc = ux * wy, wd = wx * wy;
                const unsigned char* a = p0 + 3 * t;
                const unsigned char* c = p1 + 3 * t;
                int32_t* q = made + 3 * (i + t);
                for (int h = 0; h < 3; ++h) {
                    const Lanes s = spread[h];
                    Lanes pa, pb, pc, pd;
                    widen(a + 8 * h, pa);
                    widen(a + 8 * h + 3, pb);
                    widen(c + 8 * h, pc);
                    widen(c + 8 * h + 3, pd);
                    const Lanes v = pa * pick(wa, s) + pb * pick(wb, s) + pc * pick(wc, s) + pd * pick(wd, s) +
                                    (1 << 19);
                    const Lanes sum = v >> 20;
                    std::memcpy(q + 8 * h, &sum, sizeof sum);
                }
            }
            i += std::min(8 * groups, m);
            if (i == j) continue;
        }
        for (; i < j; ++i) sample_one<3>(r, px[i], py[i], wxs[i], wys[i], made + 3 * i);
    }
    for (int k = 0; k < 3 * n; ++k) o[k] = static_cast<unsigned char>(made[k]);
}

SHARE_KERNEL void sample_chunk1(const RowSampler& r, int32_t Xc, int n, unsigned char* o) { sample_chunk<1>(r, Xc, n, o); }
// The colour groups want AVX2's 32-bit multiplies, widening reads and lane moves; without
// them, the loop over the bytes is the faster.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target("avx2"), noinline)) void sample_chunk3(const RowSampler& r, int32_t Xc, int n, unsigned char* o) {
    sample_chunk_colour(r, Xc, n, o);
}
__attribute__((target("default"), noinline)) void sample_chunk3(const RowSampler& r, int32_t Xc, int n,
                                                                unsigned char* o) {
    sample_chunk<3>(r, Xc, n, o);
}
#else
SHARE_KERNEL void sample_chunk3(const RowSampler& r, int32_t Xc, int n, unsigned char* o) { sample_chunk<3>(r, Xc, n, o); }
#endif

// Bilinear rotation into bytes, the same pixels as rotate_core, in stretches of a row.
template <int C>
void rotate_bilinear(const unsigned char* src, int32_t srcStep, ShareRect sr, unsigned char* dst, int32_t dstStep,
                     ShareRect dr, double angle, double xShift, double yShift, double* products) {
    const double a = angle * kPi / 180.0, c = std::cos(a), s = std::sin(a);
    const double eps = 1e-7;
    RowSampler r{src, srcStep, sr.x + sr.width - 1, sr.y + sr.height - 1, 0, 0, c, s,
                 double(sr.x), double(sr.x + sr.width - 1), double(sr.y), double(sr.y + sr.height - 1)};
    // The positions' products, the same doubles as X * (2048 c) made pixel by pixel.
    const double c2048 = c * 2048, s2048 = s * 2048;
    for (int32_t X = 0; dr.height > 0 && X < dr.width; ++X) {
        const int32_t at = dr.x + X;
        products[size_t(X)] = at * c2048;
        products[size_t(dr.width) + size_t(X)] = at * s2048;
    }
    r.cx = products;
    r.sx = products + dr.width;
    r.firstX = dr.x;
    // The destination lines after a chunk, up to a chunk's worth, are fetched while the chunk
    // is made: its stores then find their lines in the cache, rather than wait for each from
    // memory (the destination of a page's turn is much larger than the caches). The fetches
    // stay within the destination region's rows.
    const unsigned char* regionEnd = dst + int64_t(dr.y + dr.height - 1) * dstStep + int64_t(dr.x + dr.width) * C;
    for (int32_t Y = dr.y; Y < dr.y + dr.height; ++Y) {
        const double v = Y - yShift;
        r.bx = -xShift * c - v * s;
        r.by = -xShift * s + v * c;
        double lo = dr.x, hi = dr.x + dr.width - 1;
        narrow(r.bx, c, r.sx0 - eps, r.sx1 + eps, lo, hi);
        narrow(r.by, s, r.sy0 - eps, r.sy1 + eps, lo, hi);
        if (hi < lo) continue;
        const int32_t X0 = int32_t(std::ceil(lo - 1e-9)), X1 = int32_t(std::floor(hi + 1e-9));
        unsigned char* out = dst + int64_t(Y) * dstStep;
        for (int32_t Xc = X0; Xc <= X1; Xc += kChunk) {
            const int n = int(std::min<int64_t>(kChunk, int64_t(X1) - Xc + 1));
            if (C == 3) {
                const unsigned char* next = out + (int64_t(Xc) + n) * 3;
                const unsigned char* end = std::min(next + kChunk * 3, regionEnd);
                for (; next < end; next += 64) __builtin_prefetch(next, 1);
            }
            if (C == 1)
                sample_chunk1(r, Xc, n, out + int64_t(Xc));
            else
                sample_chunk3(r, Xc, n, out + int64_t(Xc) * 3);
        }
    }
}

// Room for a turn's products of the destination columns (two doubles a column); a region
// without rows has none to make.
bool products_for(const ShareRect& dr, std::vector<double>& products) {
    try {
        products.resize(dr.height > 0 ? 2 * size_t(std::max<int32_t>(dr.width, 1)) : 2);
    } catch (...) {
        return false;
    }
    return true;
}

int check_rotate(const unsigned char* src, int32_t width, int32_t height, int32_t srcStep, ShareRect& sr,
                 unsigned char* dst, int32_t dstStep, const ShareRect& dr, double angle, double xShift, double yShift,
                 int32_t interpolation) {
    if (!src || !dst) return SHARE_E_NULL;
    // A NaN or infinite turn or shift places no destination pixel anywhere: the row bounds
    // would not narrow and the sampler would read outside the source.
    if (!std::isfinite(angle) || !std::isfinite(xShift) || !std::isfinite(yShift)) return SHARE_E_SIZE;
    if (width <= 0 || height <= 0 || srcStep <= 0 || dstStep <= 0 || dr.width < 0 || dr.height < 0 || dr.x < 0 ||
        dr.y < 0)
        return SHARE_E_SIZE;
    if (interpolation != 1 && interpolation != 2) return SHARE_E_INTERPOLATION;
    if (!clip(sr, width, height)) return SHARE_E_SIZE;
    return 0;
}

}  // namespace

extern "C" {

int ShareInit() { return 0; }

int ShareRotateCrop24(const unsigned char* src, int32_t width, int32_t height, int32_t srcStep, ShareRect srcRegion,
                      unsigned char* dst, int32_t dstStep, ShareRect dstRegion, double angle, double xShift,
                      double yShift, int32_t interpolation) {
    int rc = check_rotate(src, width, height, srcStep, srcRegion, dst, dstStep, dstRegion, angle, xShift, yShift,
                          interpolation);
    if (rc) return rc;
    if (srcStep < 3 * width || dstStep < 3 * (dstRegion.x + dstRegion.width)) return SHARE_E_SIZE;
    if (interpolation == 2) {
        std::vector<double> products;
        if (!products_for(dstRegion, products)) return SHARE_E_MEMORY;
        rotate_bilinear<3>(src, srcStep, srcRegion, dst, dstStep, dstRegion, angle, xShift, yShift, products.data());
    } else {
        rotate_core<3>(src, srcStep, srcRegion, dst, dstStep, dstRegion, angle, xShift, yShift, 1, ByteWriter{});
    }
    return 0;
}

int ShareRotateCrop(const unsigned char* src, int32_t width, int32_t height, int32_t srcStep, ShareRect srcRegion,
                    unsigned char* dst, int32_t dstStep, ShareRect dstRegion, double angle, double xShift,
                    double yShift, int32_t interpolation) {
    int rc = check_rotate(src, width, height, srcStep, srcRegion, dst, dstStep, dstRegion, angle, xShift, yShift,
                          interpolation);
    if (rc) return rc;
    if (srcStep >= width) {
        if (dstStep < dstRegion.x + dstRegion.width) return SHARE_E_SIZE;
        if (interpolation == 2) {
            std::vector<double> products;
            if (!products_for(dstRegion, products)) return SHARE_E_MEMORY;
            rotate_bilinear<1>(src, srcStep, srcRegion, dst, dstStep, dstRegion, angle, xShift, yShift,
                               products.data());
        } else {
            rotate_core<1>(src, srcStep, srcRegion, dst, dstStep, dstRegion, angle, xShift, yShift, 1, ByteWriter{});
        }
        return 0;
    }
    // 1-bit rows: read as 0 / 255 bytes, written back as bits (128 and above black).
    if (srcStep < (width + 7) / 8 || dstStep * 8 < dstRegion.x + dstRegion.width) return SHARE_E_SIZE;
    std::vector<unsigned char> grey;
    try {
        grey.resize(size_t(width) * height);
    } catch (...) {
        return SHARE_E_MEMORY;
    }
    for (int32_t y = 0; y < height; ++y) {
        const unsigned char* row = src + int64_t(y) * srcStep;
        unsigned char* g = grey.data() + size_t(y) * width;
        for (int32_t x = 0; x < width; ++x) g[x] = static_cast<unsigned char>(0 - ((row[x >> 3] >> (7 - (x & 7))) & 1));
    }
    struct Bit {
        void operator()(unsigned char* row, int64_t x, int v) const {
            const unsigned char m = static_cast<unsigned char>(0x80u >> (x & 7));
            row[x >> 3] = static_cast<unsigned char>(v >= 128 ? row[x >> 3] | m : row[x >> 3] & ~m);
        }
    };
    rotate_core<1>(grey.data(), width, srcRegion, dst, dstStep, dstRegion, angle, xShift, yShift, interpolation, Bit{});
    return 0;
}

}  // extern "C"

// ---- resize ----

namespace {

constexpr uint32_t kWorkMagic = 0x52534D50;

struct WorkHeader {
    uint32_t magic;
    int32_t size;
};

int64_t work_bytes(int64_t dstWidth, int channels) { return dstWidth * 12 + 2 * dstWidth * channels * 4 + 64; }

// The row loops of the enlarging resize: pairs of source columns into 32-bit sums, and pairs
// of those rows into bytes.
template <int C>
__attribute__((always_inline)) inline void resize_columns(const unsigned char* p, const int32_t* x0, const int32_t* x1,
                                                          const int32_t* ax, int32_t n, int32_t* out) {
    for (int32_t i = 0; i < n; ++i)
        for (int k = 0; k < C; ++k) out[i * C + k] = p[x0[i] + k] * (2048 - ax[i]) + p[x1[i] + k] * ax[i];
}
SHARE_KERNEL void resize_columns1(const unsigned char* p, const int32_t* x0, const int32_t* x1, const int32_t* ax,
                                  int32_t n, int32_t* out) {
    resize_columns<1>(p, x0, x1, ax, n, out);
}
SHARE_KERNEL void resize_columns3(const unsigned char* p, const int32_t* x0, const int32_t* x1, const int32_t* ax,
                                  int32_t n, int32_t* out) {
    resize_columns<3>(p, x0, x1, ax, n, out);
}
SHARE_KERNEL void resize_rows(const int32_t* r0, const int32_t* r1, int32_t b, int32_t count, unsigned char* out) {
    const int32_t wb = 2048 - b;
    for (int32_t i = 0; i < count; ++i) out[i] = static_cast<unsigned char>((r0[i] * wb + r1[i] * b + (1 << 21)) >> 22);
}

// Enlarging (yf >= 1): each source row's column pairs are summed once and kept for the output
// rows between it and the next.
template <int C>
void resize_linear_cached(const unsigned char* src, int32_t srcStep, ShareRect sr, unsigned char* dst, int32_t dstStep,
                   ShareRect dr, double xf, double yf, double xShift, double yShift, unsigned char* work) {
    const int32_t n = dr.width;
    int32_t* x0 = reinterpret_cast<int32_t*>(work);
    int32_t* x1 = x0 + n;
    int32_t* ax = x1 + n;
    int32_t* rows[2] = {ax + n, ax + n + int64_t(n) * C};
    int32_t rowOf[2] = {-1, -1};
    const int32_t lastX = sr.x + sr.width - 1, lastY = sr.y + sr.height - 1;
    for (int32_t i = 0; i < n; ++i) {
        double fx = (dr.x + i + 0.5 - xShift) / xf - 0.5;
        fx = std::min(std::max(fx, double(sr.x)), double(lastX));
        const int32_t ix = int32_t(fx);
        x0[i] = ix * C;
        x1[i] = std::min(ix + 1, lastX) * C;
        ax[i] = int32_t((fx - ix) * 2048 + 0.5);
    }
    auto horizontal = [&](int32_t y, int32_t* out) {
        const unsigned char* p = src + int64_t(y) * srcStep;
        if (C == 1)
            resize_columns1(p, x0, x1, ax, n, out);
        else
            resize_columns3(p, x0, x1, ax, n, out);
    };
    for (int32_t j = 0; j < dr.height; ++j) {
        double fy = (dr.y + j + 0.5 - yShift) / yf - 0.5;
        fy = std::min(std::max(fy, double(sr.y)), double(lastY));
        const int32_t y0 = int32_t(fy), y1 = std::min(y0 + 1, lastY);
        const int32_t b = int32_t((fy - y0) * 2048 + 0.5);
        // Keep the two source rows in the two buffers, computing only what is missing.
        int32_t* r0;
        int32_t* r1;
        if (rowOf[0] == y0 || rowOf[1] == y0) {
            const int s0 = rowOf[0] == y0 ? 0 : 1;
            r0 = rows[s0];
            if (rowOf[1 - s0] != y1) {
                horizontal(y1, rows[1 - s0]);
                rowOf[1 - s0] = y1;
            }
            r1 = rows[1 - s0];
        } else {
            const int s1 = rowOf[0] == y1 ? 0 : (rowOf[1] == y1 ? 1 : -1);
            const int s0 = s1 == 0 ? 1 : 0;
            horizontal(y0, rows[s0]);
            rowOf[s0] = y0;
            if (s1 < 0) {
                horizontal(y1, rows[1 - s0]);
                rowOf[1 - s0] = y1;
            }
            r0 = rows[s0];
            r1 = rows[1 - s0];
        }
        unsigned char* out = dst + int64_t(dr.y + j) * dstStep + int64_t(dr.x) * C;
        resize_rows(r0, r1, b, n * C, out);
    }
}

// One output row of the linear resize: the two source rows blended first, over the columns
// the row reads (a plain loop that vectorises), then the pairs of columns. The sum of the four
// weighted pixels is the same integer in either order (at most 255 * 2048 * 2048, inside 32 bits).
template <int C>
__attribute__((always_inline)) inline void resize_row(const unsigned char* p0, const unsigned char* p1, int32_t b,
                                                      int32_t first, int32_t count, int32_t* rowMix, const int32_t* x0,
                                                      const int32_t* x1, const int32_t* ax, int32_t n,
                                                      unsigned char* out) {
    const int32_t wb = 2048 - b;
    const unsigned char* q0 = p0 + int64_t(first) * C;
    const unsigned char* q1 = p1 + int64_t(first) * C;
    for (int32_t k = 0; k < count * C; ++k) rowMix[k] = q0[k] * wb + q1[k] * b;
    // a (2048 - w) + b w as a 2048 + (b - a) w: the same integer, one product fewer.
    const int32_t* v = rowMix - int64_t(first) * C;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t* a = v + x0[i];
        const int32_t* c = v + x1[i];
        const int32_t w = ax[i];
        for (int k = 0; k < C; ++k)
            out[i * C + k] = static_cast<unsigned char>((a[k] * 2048 + (c[k] - a[k]) * w + (1 << 21)) >> 22);
    }
}

SHARE_KERNEL void resize_row1(const unsigned char* p0, const unsigned char* p1, int32_t b, int32_t first,
                              int32_t count, int32_t* rowMix, const int32_t* x0, const int32_t* x1, const int32_t* ax,
                              int32_t n, unsigned char* out) {
    resize_row<1>(p0, p1, b, first, count, rowMix, x0, x1, ax, n, out);
}
SHARE_KERNEL void resize_row3(const unsigned char* p0, const unsigned char* p1, int32_t b, int32_t first,
                              int32_t count, int32_t* rowMix, const int32_t* x0, const int32_t* x1, const int32_t* ax,
                              int32_t n, unsigned char* out) {
    resize_row<3>(p0, p1, b, first, count, rowMix, x0, x1, ax, n, out);
}

// Reducing (yf < 1): the rows are blended first, once per output row, then the columns.
// False when the row of blended source pixels cannot be had.
template <int C>
bool resize_linear(const unsigned char* src, int32_t srcStep, ShareRect sr, unsigned char* dst, int32_t dstStep,
                   ShareRect dr, double xf, double yf, double xShift, double yShift, unsigned char* work) {
    const int32_t n = dr.width;
    int32_t* x0 = reinterpret_cast<int32_t*>(work);
    int32_t* x1 = x0 + n;
    int32_t* ax = x1 + n;
    const int32_t lastX = sr.x + sr.width - 1, lastY = sr.y + sr.height - 1;
    for (int32_t i = 0; i < n; ++i) {
        double fx = (dr.x + i + 0.5 - xShift) / xf - 0.5;
        fx = std::min(std::max(fx, double(sr.x)), double(lastX));
        const int32_t ix = int32_t(fx);
        x0[i] = ix * C;
        x1[i] = std::min(ix + 1, lastX) * C;
        ax[i] = int32_t((fx - ix) * 2048 + 0.5);
    }
    // The columns the rows read (the positions grow with i).
    const int32_t first = x0[0] / C, count = x1[n - 1] / C - first + 1;
    std::vector<int32_t> rowMix;
    try {
        rowMix.resize(size_t(count) * C);
    } catch (...) {
        return false;
    }
    for (int32_t j = 0; j < dr.height; ++j) {
        double fy = (dr.y + j + 0.5 - yShift) / yf - 0.5;
        fy = std::min(std::max(fy, double(sr.y)), double(lastY));
        const int32_t y0 = int32_t(fy), y1 = std::min(y0 + 1, lastY);
        const int32_t b = int32_t((fy - y0) * 2048 + 0.5);
        const unsigned char* p0 = src + int64_t(y0) * srcStep;
        const unsigned char* p1 = src + int64_t(y1) * srcStep;
        unsigned char* out = dst + int64_t(dr.y + j) * dstStep + int64_t(dr.x) * C;
        if (C == 1)
            resize_row1(p0, p1, b, first, count, rowMix.data(), x0, x1, ax, n, out);
        else
            resize_row3(p0, p1, b, first, count, rowMix.data(), x0, x1, ax, n, out);
    }
    return true;
}

template <int C>
void resize_nearest(const unsigned char* src, int32_t srcStep, ShareRect sr, unsigned char* dst, int32_t dstStep,
                    ShareRect dr, double xf, double yf, double xShift, double yShift, unsigned char* work) {
    int32_t* xs = reinterpret_cast<int32_t*>(work);
    for (int32_t i = 0; i < dr.width; ++i) {
        const double fx = std::floor((dr.x + i + 0.5 - xShift) / xf);
        xs[i] = int32_t(std::min(std::max(fx, double(sr.x)), double(sr.x + sr.width - 1))) * C;
    }
    for (int32_t j = 0; j < dr.height; ++j) {
        const double fy = std::floor((dr.y + j + 0.5 - yShift) / yf);
        const int32_t y = int32_t(std::min(std::max(fy, double(sr.y)), double(sr.y + sr.height - 1)));
        const unsigned char* p = src + int64_t(y) * srcStep;
        unsigned char* out = dst + int64_t(dr.y + j) * dstStep + int64_t(dr.x) * C;
        for (int32_t i = 0; i < dr.width; ++i)
            for (int k = 0; k < C; ++k) out[i * C + k] = p[xs[i] + k];
    }
}

}  // namespace

extern "C" {

int ShareResampleSetup(ShareRect srcRect, ShareRect dstRect, int32_t channels, int32_t interpolation, int32_t* size) {
    if (!size) return SHARE_E_NULL;
    if (interpolation != 1 && interpolation != 2) return SHARE_E_INTERPOLATION;
    if ((channels != 1 && channels != 3) || srcRect.width <= 0 || srcRect.height <= 0 || dstRect.width <= 0 ||
        dstRect.height <= 0)
        return SHARE_E_SIZE;
    const int64_t bytes = (work_bytes(dstRect.width, channels) + 3) / 4 * 4 + channels;
    if (bytes > INT32_MAX) return SHARE_E_MEMORY;
    *size = int32_t(bytes);
    return 0;
}

void* ShareResampleCreate(int32_t size) {
    if (size <= 0) return nullptr;
    WorkHeader* h = static_cast<WorkHeader*>(std::malloc(sizeof(WorkHeader) + size_t(size) + 16));
    if (!h) return nullptr;
    h->magic = kWorkMagic;
    h->size = size;
    return h;
}

void ShareResampleFree(void* buffer) {
    if (!buffer) return;
    static_cast<WorkHeader*>(buffer)->magic = 0;
    std::free(buffer);
}

int ShareResample(const unsigned char* src, int32_t width, int32_t height, int32_t srcStep, ShareRect srcRect,
                  unsigned char* dst, int32_t dstStep, ShareRect dstRect, double xFactor, double yFactor,
                  double xShift, double yShift, int32_t interpolation, void* buffer) {
    if (!src || !dst || !buffer) return SHARE_E_NULL;
    if (interpolation != 1 && interpolation != 2) return SHARE_E_INTERPOLATION;
    const WorkHeader* h = static_cast<const WorkHeader*>(buffer);
    if (h->magic != kWorkMagic) return SHARE_E_NULL;
    const int channels = h->size % 4;
    if (channels != 1 && channels != 3) return SHARE_E_MEMORY;
    if (!(xFactor > 0) || !(yFactor > 0) || !std::isfinite(xFactor) || !std::isfinite(yFactor) ||
        !std::isfinite(xShift) || !std::isfinite(yShift))
        return SHARE_E_SIZE;
    if (width <= 0 || height <= 0 || srcStep < int64_t(width) * channels || dstRect.x < 0 || dstRect.y < 0 ||
        dstRect.width <= 0 || dstRect.height <= 0 || dstStep < (int64_t(dstRect.x) + dstRect.width) * channels)
        return SHARE_E_SIZE;
    if (!clip(srcRect, width, height)) return SHARE_E_SIZE;
    if (work_bytes(dstRect.width, channels) > h->size) return SHARE_E_MEMORY;
    unsigned char* work = reinterpret_cast<unsigned char*>(const_cast<WorkHeader*>(h) + 1);
    if (interpolation == 2 && yFactor >= 1) {
        if (channels == 3)
            resize_linear_cached<3>(src, srcStep, srcRect, dst, dstStep, dstRect, xFactor, yFactor, xShift, yShift, work);
        else
            resize_linear_cached<1>(src, srcStep, srcRect, dst, dstStep, dstRect, xFactor, yFactor, xShift, yShift, work);
    } else if (interpolation == 2) {
        const bool done =
            channels == 3
                ? resize_linear<3>(src, srcStep, srcRect, dst, dstStep, dstRect, xFactor, yFactor, xShift, yShift, work)
                : resize_linear<1>(src, srcStep, srcRect, dst, dstStep, dstRect, xFactor, yFactor, xShift, yShift, work);
        if (!done) return SHARE_E_MEMORY;
    } else if (channels == 3) {
        resize_nearest<3>(src, srcStep, srcRect, dst, dstStep, dstRect, xFactor, yFactor, xShift, yShift, work);
    } else {
        resize_nearest<1>(src, srcStep, srcRect, dst, dstStep, dstRect, xFactor, yFactor, xShift, yShift, work);
    }
    return 0;
}

// ---- page turn ----

int ShareRotateByOrientation(PageInfo*, PageImageInfo* image, int32_t orientation) {
    if (!image || !image->data) return SHARE_E_NULL;
    if (orientation == 0 || orientation == SHARE_ORIENT_UPRIGHT) return 0;
    if (orientation != SHARE_ORIENT_CW90 && orientation != SHARE_ORIENT_180 && orientation != SHARE_ORIENT_CCW90)
        return SHARE_E_ORIENTATION;
    const int bpp = image->bpp;
    const int32_t w = image->width, h = image->height;
    if ((bpp != 1 && bpp != 8 && bpp != 24) || w <= 0 || h <= 0 || image->bytesPerLine < (int64_t(w) * bpp + 7) / 8 ||
        int64_t(image->bytesPerLine) * h > image->imageSize)
        return SHARE_E_SIZE;
    const bool turn = orientation != SHARE_ORIENT_180;
    const int32_t nw = turn ? h : w, nh = turn ? w : h;
    const int64_t nline = (int64_t(nw) * bpp + 7) / 8, nsize = nline * nh;
    unsigned char* out = static_cast<unsigned char*>(std::calloc(size_t(nsize), 1));
    if (!out) return SHARE_E_MEMORY;
    const int bytes = bpp / 8;
    for (int32_t y = 0; y < nh; ++y)
        for (int32_t x = 0; x < nw; ++x) {
            int32_t sx, sy;  // the source pixel of (x, y)
            if (orientation == SHARE_ORIENT_CW90) {
                sx = y;
                sy = h - 1 - x;
            } else if (orientation == SHARE_ORIENT_CCW90) {
                sx = w - 1 - y;
                sy = x;
            } else {
                sx = w - 1 - x;
                sy = h - 1 - y;
            }
            const unsigned char* srow = image->data + int64_t(sy) * image->bytesPerLine;
            unsigned char* drow = out + y * nline;
            if (bpp == 1) {
                if ((srow[sx >> 3] >> (7 - (sx & 7))) & 1) drow[x >> 3] |= static_cast<unsigned char>(0x80u >> (x & 7));
            } else {
                std::memcpy(drow + int64_t(x) * bytes, srow + int64_t(sx) * bytes, size_t(bytes));
            }
        }
    if (nsize <= image->imageSize) {
        std::memcpy(image->data, out, size_t(nsize));
        std::free(out);
    } else {
        // More room is needed (1-bit rows round up): a new host block.
        void* block = nullptr;
        if (O9ipCommonAllocMem(&block, uint32_t(nsize)) != 0) {
            std::free(out);
            return SHARE_E_MEMORY;
        }
        std::memcpy(block, out, size_t(nsize));
        std::free(out);
        O9ipCommonFreeMem(image->data);
        image->data = static_cast<unsigned char*>(block);
    }
    image->imageSize = int32_t(nsize);
    image->width = nw;
    image->height = nh;
    image->bytesPerLine = int32_t(nline);
    return 0;
}

}  // extern "C"
