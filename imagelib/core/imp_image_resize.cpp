// Resizing to any size: doubling paths of their own, box smoothing and sampling for
// reductions by 2 or more (in two stages from 6 on), bilinear resampling otherwise. The
// pixel steps hand runs of destination rows to the workers.
#include <algorithm>
#include <memory>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
#endif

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

IMP_ROW_KERNEL void set_row(uint16_t* __restrict v, const BYTE* __restrict a, size_t n) {
    for (size_t i = 0; i < n; i++) v[i] = a[i];
}

// Box sums of the column sums v over the windows N x - g .. N x - g + N - 1 of pixels
// x0 .. x1 - 1 (windows inside the row), each divided by the window's pixel count.
template <int N, int PX>
inline void box_span(BYTE* __restrict d, const uint16_t* __restrict v, size_t x0, size_t x1, int g, uint32_t m) {
    for (size_t x = x0; x < x1; x++)
        for (int c = 0; c < PX; c++) {
            uint32_t sum = 0;
            for (int i = 0; i < N; i++) sum += v[(N * x - g + i) * PX + c];
            d[x * PX + c] = (BYTE)((sum * m) >> 18);
        }
}

IMP_ROW_KERNEL void box_row(BYTE* d, const uint16_t* v, size_t x0, size_t x1, int n, int px, int g, uint32_t m) {
    switch (n * 4 + px) {
    case 2 * 4 + 1: box_span<2, 1>(d, v, x0, x1, g, m); break;
    case 3 * 4 + 1: box_span<3, 1>(d, v, x0, x1, g, m); break;
    case 4 * 4 + 1: box_span<4, 1>(d, v, x0, x1, g, m); break;
    case 5 * 4 + 1: box_span<5, 1>(d, v, x0, x1, g, m); break;
    case 2 * 4 + 3: box_span<2, 3>(d, v, x0, x1, g, m); break;
    case 3 * 4 + 3: box_span<3, 3>(d, v, x0, x1, g, m); break;
    case 4 * 4 + 3: box_span<4, 3>(d, v, x0, x1, g, m); break;
    default: box_span<5, 3>(d, v, x0, x1, g, m); break;
    }
}

// Halving of grey rows: the mean of each 2 x 2 block straight from the two source rows,
// the common case read once instead of through the column sums. Each pixel pair is read as
// one 16-bit word and summed in its own lane, so that the bytes are not first spread apart
// and packed again.
typedef uint16_t __attribute__((may_alias, aligned(1))) PixelPair;

inline void half_grey_pixels(BYTE* __restrict d, const BYTE* __restrict a, const BYTE* __restrict b, size_t x0,
                             size_t n) {
    const PixelPair* __restrict pa = reinterpret_cast<const PixelPair*>(a);
    const PixelPair* __restrict pb = reinterpret_cast<const PixelPair*>(b);
    for (size_t x = x0; x < n; x++) {
        const unsigned p = pa[x], q = pb[x];
        d[x] = (BYTE)(((p & 0xFF) + (p >> 8) + (q & 0xFF) + (q >> 8)) >> 2);
    }
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
// With 32-byte vectors: one multiply-add by ones sums each pixel pair of a row into a 16-bit
// lane, so 32 results take four of them, two additions, two shifts and one pack.
__attribute__((target("avx2"), noinline)) void half_grey_row(BYTE* __restrict d, const BYTE* __restrict a,
                                                            const BYTE* __restrict b, size_t n) {
    const __m256i ones = _mm256_set1_epi8(1);
    size_t x = 0;
    for (; x + 32 <= n; x += 32) {
        const __m256i p0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 2 * x));
        const __m256i q0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 2 * x));
        const __m256i p1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 2 * x + 32));
        const __m256i q1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 2 * x + 32));
        const __m256i s0 = _mm256_add_epi16(_mm256_maddubs_epi16(p0, ones), _mm256_maddubs_epi16(q0, ones));
        const __m256i s1 = _mm256_add_epi16(_mm256_maddubs_epi16(p1, ones), _mm256_maddubs_epi16(q1, ones));
        const __m256i v = _mm256_packus_epi16(_mm256_srli_epi16(s0, 2), _mm256_srli_epi16(s1, 2));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), _mm256_permute4x64_epi64(v, 0xD8));
    }
    half_grey_pixels(d, a, b, x, n);
}
__attribute__((target("default"), noinline)) void half_grey_row(BYTE* __restrict d, const BYTE* __restrict a,
                                                               const BYTE* __restrict b, size_t n) {
    half_grey_pixels(d, a, b, 0, n);
}
#else
void half_grey_row(BYTE* __restrict d, const BYTE* __restrict a, const BYTE* __restrict b, size_t n) {
    half_grey_pixels(d, a, b, 0, n);
}
#endif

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
    // Where the width is divided by the window size exactly, the windows of the inner
    // columns are regular and summed by one kernel per window size.
    size_t in0 = 0, in1 = 0;
    if (!bits && (LONG)n * dw == sw) {
        in0 = (size_t)((g + n - 1) / n);  // the first window that starts inside
        in1 = (size_t)dw;                  // with g < n every window ends inside
    }
    const size_t nbytes = ((size_t)sw + 7) / 8, cols = (size_t)sw * px;
    // Every source byte is summed once (1-bit rows are counted bit by bit).
    const int workers = imp::workers_for(sh, bits ? (int64_t)nbytes * sh : (int64_t)cols * sh, bits ? 10 : 1);
    auto job = [&](int, imp::RowRuns& runs) {
        std::vector<uint16_t> v(bits ? 0 : cols);
        std::vector<BYTE> counts(bits ? nbytes * 8 : 0);
        long begin, end;
        while (runs.take(begin, end)) {
            for (LONG y = (LONG)begin; y < (LONG)end; y++) {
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
                if (n == 2 && px == 1 && nr == 2 && in0 == 0 && in1 == (size_t)dw) {
                    half_grey_row(d, S.lp(r0), S.lp(r1), (size_t)dw);
                    continue;
                }
                set_row(v.data(), S.lp(r0), cols);
                for (LONG r = r0 + 1; r <= r1; r++) add_row(v.data(), S.lp(r), cols);
                if (in1 > in0) box_row(d, v.data(), in0, in1, n, (int)px, g, kRecip.m[nr * (uint32_t)n]);
                for (LONG x = 0; x < dw; x++) {
                    if ((size_t)x == in0 && in1 > in0) x = (LONG)in1;
                    if (x >= dw) break;
                    const LONG a = c0[(size_t)x], b = c1[(size_t)x];
                    const uint32_t m = kRecip.m[nr * (uint32_t)(b - a + 1)];
                    for (size_t c = 0; c < px; c++) {
                        uint32_t sum = 0;
                        for (LONG i = a; i <= b; i++) sum += v[(size_t)i * px + c];
                        d[(size_t)x * px + c] = (BYTE)((sum * m) >> 18);
                    }
                }
            }
        }
    };
    imp::run_rows(workers, dh, job);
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

// The blend is computed exactly. With fx = a / dw and fy = b / dh it is
//   ((BR a + BL (dw - a)) b + (TR a + TL (dw - a)) (dh - b)) / (dw dh) + 0.5,
// truncated: the horizontal parts are integers, and the vertical step forms the integer
// numerator in doubles (exact below 2^53).

// TR a + TL (dw - a) along one source row for pixels x0 .. x1-1 of PX bytes: pixel x
// starts at byte at[x], its right neighbour `right` bytes further.
template <int PX>
inline void across_span(int32_t* __restrict out, const BYTE* __restrict row, const int32_t* __restrict at, int right,
                        const int32_t* __restrict a, const int32_t* __restrict ca, size_t x0, size_t x1) {
    for (size_t x = x0; x < x1; x++) {
        const BYTE* p = row + at[x];
        for (int c = 0; c < PX; c++) out[x * PX + c] = p[c + right] * a[x] + p[c] * ca[x];
    }
}

// The left and right source pixels of every inner destination pixel side by side (PX bytes
// each, in destination order): the gather by positions is a copy per pixel, the blend after
// it one loop over the bytes with the weights spread per byte (a3, ca3), which vectorises.
// The first `whole` pixels are copied as words of 4 bytes, each overwriting the spare byte of
// the one before (their source pixels go on for at least a word; the buffers hold 16 bytes
// more than the pixels). The pixels before `from` are staged already (gather_blocks3).
template <int PX>
IMP_ROW_KERNEL void across_staged(int32_t* __restrict out, const BYTE* __restrict row, const int32_t* __restrict at,
                                  const int32_t* __restrict a3, const int32_t* __restrict ca3, size_t n, size_t whole,
                                  BYTE* __restrict left, BYTE* __restrict right, size_t from) {
    for (size_t x = from; x < whole; x++) {
        std::memcpy(left + x * PX, row + at[x], 4);
        std::memcpy(right + x * PX, row + at[x] + PX, 4);
    }
    for (size_t x = std::max(whole, from); x < n; x++)
        for (int c = 0; c < PX; c++) {
            left[x * PX + c] = row[at[x] + c];
            right[x * PX + c] = row[at[x] + PX + c];
        }
    for (size_t i = 0; i < n * PX; i++) out[i] = right[i] * a3[i] + left[i] * ca3[i];
}

// Colour pixels gathered three at a time where their six source pixels lie within 16 bytes
// of the first: one read, and one byte shuffle each for the left and the right pixels
// (`masks`: 32 bytes per block, the left then the right; `fits`: the block qualifies). Each
// block's 9 bytes go out as 16, the rest overwritten by the next block or by the pixels the
// caller stages after these blocks (the buffers hold 16 bytes more than the pixels).
#if defined(__GNUC__) && !defined(__clang__)
IMP_ROW_KERNEL void gather_blocks3(const BYTE* __restrict row, const int32_t* __restrict at, const BYTE* __restrict masks,
                                   const BYTE* __restrict fits, size_t blocks, BYTE* __restrict left,
                                   BYTE* __restrict right) {
    typedef BYTE Bytes16 __attribute__((vector_size(16)));
    for (size_t k = 0; k < blocks; k++) {
        const size_t x = 3 * k;
        if (fits[k]) {
            Bytes16 v, ml, mr;
            std::memcpy(&v, row + at[x], 16);
            std::memcpy(&ml, masks + 32 * k, 16);
            std::memcpy(&mr, masks + 32 * k + 16, 16);
            const Bytes16 l = __builtin_shuffle(v, ml), r = __builtin_shuffle(v, mr);
            std::memcpy(left + 3 * x, &l, 16);
            std::memcpy(right + 3 * x, &r, 16);
        } else {
            for (size_t i = x; i < x + 3; i++)
                for (int c = 0; c < 3; c++) {
                    left[i * 3 + c] = row[at[i] + c];
                    right[i * 3 + c] = row[at[i] + 3 + c];
                }
        }
    }
}
#endif

// The blocks of gather_blocks3 over the first `inner` pixels (those with a right neighbour):
// their number, their shuffle masks and whether each fits.
struct ColourBlocks {
    size_t blocks = 0;
    std::vector<BYTE> masks, fits;
};

ColourBlocks colour_blocks(const int32_t* at, size_t inner, size_t rowBytes) {
    ColourBlocks b;
#if defined(__GNUC__) && !defined(__clang__)
    b.blocks = inner / 3;
    b.masks.assign(32 * b.blocks, 0);
    b.fits.assign(b.blocks, 0);
    for (size_t k = 0; k < b.blocks; k++) {
        const size_t x = 3 * k;
        const int64_t base = at[x];
        if (base + 16 > (int64_t)rowBytes || at[x + 2] - base + 6 > 16) continue;
        for (size_t i = 0; i < 3; i++)
            for (int c = 0; c < 3; c++) {
                b.masks[32 * k + 3 * i + c] = (BYTE)(at[x + i] - base + c);
                b.masks[32 * k + 16 + 3 * i + c] = (BYTE)(at[x + i] - base + 3 + c);
            }
        b.fits[k] = 1;
    }
#else
    (void)at, (void)inner, (void)rowBytes;
#endif
    return b;
}

// `inner` pixels have a right neighbour, the rest take their own value (or, with `same`,
// every pixel does). `whole` inner pixels may have their pixels read as words.
void across_row(int32_t* out, const BYTE* row, const int32_t* at, const int32_t* a, const int32_t* ca,
                const int32_t* a3, const int32_t* ca3, size_t inner, size_t whole, size_t n, int px, bool same,
                BYTE* left, BYTE* right, const ColourBlocks& blocks) {
    const size_t edge = same ? 0 : inner;
    if (px == 3) {
#if defined(__GNUC__) && !defined(__clang__)
        if (edge && blocks.blocks) {
            // The blocks first, then the pixels after them as below.
            gather_blocks3(row, at, blocks.masks.data(), blocks.fits.data(), blocks.blocks, left, right);
            const size_t from = 3 * blocks.blocks;
            across_staged<3>(out, row, at, a3, ca3, edge, std::min(whole, edge), left, right, from);
            across_span<3>(out, row, at, 0, a, ca, edge, n);
            return;
        }
#endif
        across_staged<3>(out, row, at, a3, ca3, edge, std::min(whole, edge), left, right, 0);
        across_span<3>(out, row, at, 0, a, ca, edge, n);
    } else {
        across_staged<1>(out, row, at, a3, ca3, edge, std::min(whole, edge), left, right, 0);
        across_span<1>(out, row, at, 0, a, ca, edge, n);
    }
}

// floor(num / D + 0.5) with num = bot b + top cb, at most 255. The exact quotient either is
// a multiple of 1 / (2D) on an integer, or lies at least 1 / (2D) from one; the product
// with the rounded reciprocal errs by less than 1 / (4D), which `half` = 0.5 + 1 / (4D)
// covers in both cases.
IMP_ROW_KERNEL void down_row(BYTE* __restrict d, const int32_t* __restrict top, const int32_t* __restrict bot, double b,
                             double cb, double inv, double half, size_t n) {
    for (size_t i = 0; i < n; i++) {
        const int32_t t = (int32_t)(((double)bot[i] * b + (double)top[i] * cb) * inv + half);
        d[i] = (BYTE)(t > 255 ? 255 : t);
    }
}

// The same where every numerator fits in 32 bits (255 dw dh below 2^31): the numerator is
// the same integer formed in 32-bit lanes, and the same double from there.
IMP_ROW_KERNEL void down_row32(BYTE* __restrict d, const int32_t* __restrict top, const int32_t* __restrict bot,
                               int32_t b, int32_t cb, double inv, double half, size_t n) {
    for (size_t i = 0; i < n; i++) {
        const int32_t t = (int32_t)((double)(bot[i] * b + top[i] * cb) * inv + half);
        d[i] = (BYTE)(t > 255 ? 255 : t);
    }
}

// Where the processor has 32-byte integer vectors, each output's two source bytes are set
// side by side as 16-bit values by one byte shuffle per eight outputs, and one multiply-add
// with the two weights gives the horizontal parts of all eight (the same integers as above).
// Not under ThreadSanitizer, for the reason given with the row kernel clones.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define IMP_PAIR_LANES 1
#endif

// Steps of eight outputs (output i: channel i % m of destination pixel i / m), each of two
// lanes of four whose source bytes lie within 16 bytes of the lane's lowest: that byte, the
// shuffle (per output its left byte, then its right byte, each a 16-bit value) and the
// weights (per output the left's, then the right's). Steps that do not qualify are done
// output by output.
struct PairLanes {
    size_t steps = 0;
    std::vector<int32_t> base;     // 2 per step
    std::vector<BYTE> masks;       // 32 per step
    std::vector<int16_t> weights;  // 16 per step
    std::vector<BYTE> fits;        // 1 per step
    std::vector<int32_t> left, right, wl, wr;  // per output, for the steps that do not fit
};

// None where the weights do not fit in 16 bits or the build has no such vectors (the caller
// asks for none where the processor has not).
PairLanes pair_lanes(const int32_t* at, const int32_t* a, const int32_t* ca, size_t inner, size_t dw, size_t m,
                     size_t rowBytes) {
    PairLanes p;
#ifdef IMP_PAIR_LANES
    if (dw > 32767) return p;
    const size_t n = dw * m;
    p.steps = n / 8;
    p.base.assign(2 * p.steps, 0);
    p.masks.assign(32 * p.steps, 0x80);
    p.weights.assign(16 * p.steps, 0);
    p.fits.assign(p.steps, 1);
    p.left.resize(n);
    p.right.resize(n);
    p.wl.resize(n);
    p.wr.resize(n);
    for (size_t i = 0; i < n; i++) {
        const size_t x = i / m, c = i % m;
        p.left[i] = at[x] + (int32_t)c;
        p.right[i] = p.left[i] + (x < inner ? (int32_t)m : 0);
        p.wl[i] = ca[x];
        p.wr[i] = a[x];
    }
    for (size_t k = 0; k < p.steps; k++)
        for (size_t lane = 0; lane < 2; lane++) {
            const size_t i0 = 8 * k + 4 * lane;
            // Where outputs share a source pixel, a later channel 0 lies before an earlier
            // channel 1: the lane starts at its lowest byte.
            int32_t base = p.left[i0], top = p.right[i0];
            for (size_t j = 1; j < 4; j++) {
                base = std::min(base, p.left[i0 + j]);
                top = std::max(top, p.right[i0 + j]);
            }
            p.base[2 * k + lane] = base;
            if ((size_t)base + 16 > rowBytes || top - base > 15) p.fits[k] = 0;
            for (size_t j = 0; j < 4; j++) {
                BYTE* mk = &p.masks[32 * k + 16 * lane + 4 * j];
                mk[0] = (BYTE)(p.left[i0 + j] - base);
                mk[2] = (BYTE)(p.right[i0 + j] - base);
                p.weights[16 * k + 8 * lane + 2 * j] = (int16_t)p.wl[i0 + j];
                p.weights[16 * k + 8 * lane + 2 * j + 1] = (int16_t)p.wr[i0 + j];
            }
        }
#else
    (void)at, (void)a, (void)ca, (void)inner, (void)dw, (void)m, (void)rowBytes;
#endif
    return p;
}

#ifdef IMP_PAIR_LANES
__attribute__((target("avx2"), noinline)) bool across_pairs(int32_t* __restrict out, const BYTE* __restrict row,
                                                           const PairLanes& p, size_t n) {
    // The tables held apart from the output, so that its stores do not make them reload.
    const int32_t* __restrict base = p.base.data();
    const BYTE* __restrict masks = p.masks.data();
    const int16_t* __restrict weights = p.weights.data();
    const BYTE* __restrict fits = p.fits.data();
    const int32_t* __restrict left = p.left.data();
    const int32_t* __restrict right = p.right.data();
    const int32_t* __restrict wl = p.wl.data();
    const int32_t* __restrict wr = p.wr.data();
    const size_t steps = p.steps;
    for (size_t k = 0; k < steps; k++) {
        if (!fits[k]) {
            for (size_t i = 8 * k; i < 8 * k + 8; i++) out[i] = row[right[i]] * wr[i] + row[left[i]] * wl[i];
            continue;
        }
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + base[2 * k]));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + base[2 * k + 1]));
        const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
        const __m256i mask = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(masks + 32 * k));
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + 16 * k));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * k),
                            _mm256_madd_epi16(_mm256_shuffle_epi8(v, mask), w));
    }
    for (size_t i = 8 * steps; i < n; i++) out[i] = row[right[i]] * wr[i] + row[left[i]] * wl[i];
    return true;
}
__attribute__((target("default"), noinline)) bool across_pairs(int32_t*, const BYTE*, const PairLanes&, size_t) {
    return false;
}

struct NarrowDivision {
    __m256i vb, vcb, vD, below, above;
    __m256 inv;
    __attribute__((target("avx2"))) NarrowDivision(int32_t b, int32_t cb, int32_t D)
        : vb(_mm256_set1_epi32(b)), vcb(_mm256_set1_epi32(cb)), vD(_mm256_set1_epi32(D)),
          below(_mm256_set1_epi32(-D)), above(_mm256_set1_epi32(D - 1)), inv(_mm256_set1_ps((float)(1.0 / D))) {}
    __attribute__((target("avx2"), always_inline)) inline __m256i quotients(const int32_t* top,
                                                                            const int32_t* bot) const {
        return blend(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(top)),
                     _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bot)));
    }
    // floor((bot b + top cb) / D + 0.5) of eight horizontal parts.
    __attribute__((target("avx2"), always_inline)) inline __m256i blend(__m256i t, __m256i u) const {
        const __m256i num = _mm256_add_epi32(_mm256_mullo_epi32(u, vb), _mm256_mullo_epi32(t, vcb));
        __m256i q = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(num), inv));
        const __m256i e2 = _mm256_slli_epi32(_mm256_sub_epi32(num, _mm256_mullo_epi32(q, vD)), 1);
        q = _mm256_sub_epi32(q, _mm256_cmpgt_epi32(e2, above));  // 2e >= D: one more
        return _mm256_add_epi32(q, _mm256_cmpgt_epi32(below, e2));  // 2e < -D: one less
    }
};

// down_row32 eight outputs at a time in single precision: the rounded quotient is at most
// one off (the relative error stays below 2^-22 on quotients up to 255), and the remainder
// e = num - q D puts it right: q is floor(num / D + 0.5) exactly when -D <= 2e < D.
__attribute__((target("avx2"), noinline)) bool down_row_pairs(BYTE* __restrict d, const int32_t* __restrict top,
                                                             const int32_t* __restrict bot, int32_t b, int32_t cb,
                                                             int32_t D, size_t n) {
    const NarrowDivision div(b, cb, D);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i q0 = div.quotients(top + i, bot + i), q1 = div.quotients(top + i + 8, bot + i + 8);
        const __m256i w = _mm256_permute4x64_epi64(_mm256_packus_epi32(q0, q1), 0xD8);
        const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), bytes);
    }
    for (; i < n; i++) {
        const int64_t num = (int64_t)bot[i] * b + (int64_t)top[i] * cb;
        const int64_t t = (2 * num + D) / (2 * (int64_t)D);
        d[i] = (BYTE)(t > 255 ? 255 : t);
    }
    return true;
}
__attribute__((target("default"), noinline)) bool down_row_pairs(BYTE*, const int32_t*, const int32_t*, int32_t,
                                                                int32_t, int32_t, size_t) {
    return false;
}

// Both source rows of a destination row at once, straight to its bytes: the tables are read
// once per destination row and the horizontal parts stay in registers, which costs less
// than keeping them for the next row.
__attribute__((target("avx2"), noinline)) bool blend_rows_pairs(BYTE* __restrict d, const BYTE* __restrict top,
                                                               const BYTE* __restrict bot, const PairLanes& p,
                                                               int32_t b, int32_t cb, int32_t D, size_t n) {
    const int32_t* __restrict base = p.base.data();
    const BYTE* __restrict masks = p.masks.data();
    const int16_t* __restrict weights = p.weights.data();
    const BYTE* __restrict fits = p.fits.data();
    const int32_t* __restrict left = p.left.data();
    const int32_t* __restrict right = p.right.data();
    const int32_t* __restrict wl = p.wl.data();
    const int32_t* __restrict wr = p.wr.data();
    const size_t steps = p.steps;
    const NarrowDivision div(b, cb, D);
    auto one = [&](size_t i) {
        const int64_t t = top[right[i]] * wr[i] + top[left[i]] * wl[i];
        const int64_t u = bot[right[i]] * wr[i] + bot[left[i]] * wl[i];
        const int64_t v = (2 * (u * b + t * cb) + D) / (2 * (int64_t)D);
        d[i] = (BYTE)(v > 255 ? 255 : v);
    };
    for (size_t k = 0; k < steps; k++) {
        if (!fits[k]) {
            for (size_t i = 8 * k; i < 8 * k + 8; i++) one(i);
            continue;
        }
        const __m256i mask = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(masks + 32 * k));
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + 16 * k));
        const BYTE* t0 = top + base[2 * k];
        const BYTE* t1 = top + base[2 * k + 1];
        const BYTE* u0 = bot + base[2 * k];
        const BYTE* u1 = bot + base[2 * k + 1];
        const __m256i vt = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t0))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(t1)), 1);
        const __m256i vu = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u0))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(u1)), 1);
        const __m256i q = div.blend(_mm256_madd_epi16(_mm256_shuffle_epi8(vt, mask), w),
                                    _mm256_madd_epi16(_mm256_shuffle_epi8(vu, mask), w));
        const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 8 * k), _mm_packus_epi16(words, words));
    }
    for (size_t i = 8 * steps; i < n; i++) one(i);
    return true;
}
__attribute__((target("default"), noinline)) bool blend_rows_pairs(BYTE*, const BYTE*, const BYTE*, const PairLanes&,
                                                                  int32_t, int32_t, int32_t, size_t) {
    return false;
}
// Whether the kernels above do the work on this processor.
__attribute__((target("avx2"), noinline)) bool pair_kernels() { return true; }
__attribute__((target("default"), noinline)) bool pair_kernels() { return false; }
#else
inline bool pair_kernels() { return false; }
inline bool across_pairs(int32_t*, const BYTE*, const PairLanes&, size_t) { return false; }
inline bool down_row_pairs(BYTE*, const int32_t*, const int32_t*, int32_t, int32_t, int32_t, size_t) { return false; }
inline bool blend_rows_pairs(BYTE*, const BYTE*, const BYTE*, const PairLanes&, int32_t, int32_t, int32_t, size_t) {
    return false;
}
#endif

// The same for destinations too wide for those sums: 64-bit integers, pixel by pixel.
void resample_wide(const CImpImage& S, CImpImage& D, const std::vector<LONG>& jx, const std::vector<LONG>& rx,
                   LONG y, LONG h, LONG ry) {
    const LONG sw = S.width, sh = S.height, dw = D.width, dh = D.height;
    const bool bits = S.bpp() == 1;
    const int m = S.bpp() == 24 ? 3 : 1;
    const BYTE* top = S.lp(h);
    const BYTE* low = h + 1 < sh ? S.lp(h + 1) : nullptr;
    BYTE* d = D.lp(y);
    const int64_t DD = (int64_t)dw * dh;
    for (LONG x = 0; x < dw; x++) {
        const int64_t j = jx[(size_t)x], jr = j + 1 < sw ? j + 1 : j, a = rx[(size_t)x];
        for (int c = 0; c < (bits ? 1 : m); c++) {
            auto px = [&](const BYTE* row, int64_t col) -> int64_t {
                return bits ? bit_at(row, (LONG)col) : row[col * m + c];
            };
            const int64_t tl = px(top, j), tr = px(top, jr);
            const int64_t bl = low ? px(low, j) : tl, br = low ? px(low, jr) : tl;
            const int64_t num = (br * a + bl * (dw - a)) * ry + (tr * a + tl * (dw - a)) * (dh - ry);
            int64_t t = (2 * num + DD) / (2 * DD);
            if (t > 255) t = 255;
            if (bits) {
                if (t) set_bit(d, x);
            } else {
                d[(size_t)x * m + c] = (BYTE)t;
            }
        }
    }
}

void resample(const CImpImage& S, CImpImage& D) {
    const LONG sw = S.width, sh = S.height, dw = D.width, dh = D.height;
    const bool bits = S.bpp() == 1;
    const size_t px = S.bpp() == 24 ? 3 : 1;
    const LONG q = sw / dw, r = sh / dh;
    // Per result pixel: one copy where both steps are whole, otherwise four neighbours
    // weighted.
    const bool wholeSteps = q >= 1 && r >= 1 && sw / q == dw && sh / r == dh;
    const int workers = imp::workers_for(sh, (int64_t)dw * dh * (int64_t)px, wholeSteps ? 2 : 20);
    if (wholeSteps) {
        // Whole steps in both directions: plain sampling.
        auto job = [&](int, imp::RowRuns& runs) {
            long begin, end;
            while (runs.take(begin, end)) {
                for (LONG y = (LONG)begin; y < (LONG)end; y++) {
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
            }
        };
        imp::run_rows(workers, dh, job);
        return;
    }

    std::vector<LONG> jx, rx, hy, ry;
    positions_with_rest(sw, dw, jx, rx);
    positions_with_rest(sh, dh, hy, ry);
    // The exact sums fit: horizontal parts in 31 bits, numerators and 1 / (4D) margins in
    // doubles.
    const bool wide = 255 * (int64_t)dw >= 0x7FFFFFFF || 255 * (int64_t)dw * dh >= ((int64_t)1 << 40);
    if (wide) {
        auto job = [&](int, imp::RowRuns& runs) {
            long begin, end;
            while (runs.take(begin, end))
                for (LONG y = (LONG)begin; y < (LONG)end; y++)
                    resample_wide(S, D, jx, rx, y, hy[(size_t)y], ry[(size_t)y]);
        };
        imp::run_rows(workers, dh, job);
        return;
    }

    // Per destination pixel (1-bit rows are first spread to one byte per pixel): its left
    // source byte, the step to the right neighbour (none at the right edge) and the weights.
    const size_t m = bits ? 1 : px, n = (size_t)dw * m;
    std::vector<int32_t> at((size_t)dw), a((size_t)dw), ca((size_t)dw), a3(n), ca3(n);
    size_t inner = 0;  // pixels whose left source pixel has a right neighbour
    size_t whole = 0;  // pixels whose two source pixels can be read as two words
    for (size_t x = 0; x < (size_t)dw; x++) {
        at[x] = (int32_t)((size_t)jx[x] * m);
        if (jx[x] + 1 < sw) inner = x + 1;
        if ((int64_t)(jx[x] + 1) * (int64_t)m + 4 <= (int64_t)sw * (int64_t)m) whole = x + 1;
        a[x] = rx[x];
        ca[x] = dw - rx[x];
        for (size_t c = 0; c < m; c++) a3[x * m + c] = a[x], ca3[x * m + c] = ca[x];
    }
    const ColourBlocks blocks = px == 3 && !bits ? colour_blocks(at.data(), inner, (size_t)sw * 3) : ColourBlocks{};
    const PairLanes pairs =
        pair_kernels() ? pair_lanes(at.data(), a.data(), ca.data(), inner, (size_t)dw, m, (size_t)sw * m) : PairLanes{};
    const double DD = (double)dw * (double)dh, inv = 1.0 / DD, half = 0.5 + 0.25 / DD;
    const bool narrow = 255 * (int64_t)dw * dh < ((int64_t)1 << 31);
    auto job = [&](int, imp::RowRuns& runs) {
        // The horizontal parts of the last two source rows used: consecutive destination
        // rows mostly share one.
        struct Across {
            int64_t key = -1;
            uint64_t used = 0;
            std::vector<int32_t> v;
        } slot[2];
        uint64_t clock = 0;
        slot[0].v.resize(n);
        slot[1].v.resize(n);
        std::vector<BYTE> spread(bits ? (size_t)sw : 0), out(bits ? n : 0);
        // 1-bit rows spread to a byte per pixel for the blend of both rows at once: the last
        // two, as consecutive destination rows mostly share one.
        struct Spread {
            LONG row = -1;
            std::vector<BYTE> v;
        } spreads[2];
        for (auto& sp : spreads) sp.v.resize(bits ? (size_t)sw : 0);
        auto spread_pair = [&](LONG h, const BYTE*& t, const BYTE*& u) {
            auto find = [&](LONG row) { return spreads[0].row == row ? 0 : spreads[1].row == row ? 1 : -1; };
            auto fill = [&](int slot, LONG row) {
                const BYTE* src = S.lp(row);
                BYTE* v = spreads[slot].v.data();
                for (LONG x = 0; x < sw; x++) v[(size_t)x] = (BYTE)bit_at(src, x);
                spreads[slot].row = row;
            };
            int st = find(h), su = find(h + 1);
            if (st < 0) fill(st = su == 0 ? 1 : 0, h);
            if (su < 0) fill(su = 1 - st, h + 1);
            t = spreads[st].v.data();
            u = spreads[su].v.data();
        };
        std::vector<BYTE> left(n + 16), right(n + 16);
        // The row's own part, or with `same` the left neighbour twice (the last row's lower
        // neighbours are both the upper left pixel). The part used longest ago is replaced.
        auto across = [&](LONG row, bool same) -> const int32_t* {
            const int64_t key = 2 * (int64_t)row + same;
            clock++;
            for (auto& sl : slot)
                if (sl.key == key) {
                    sl.used = clock;
                    return sl.v.data();
                }
            Across& sl = slot[0].used <= slot[1].used ? slot[0] : slot[1];
            sl.key = key;
            sl.used = clock;
            const BYTE* src = S.lp(row);
            if (bits) {
                for (LONG x = 0; x < sw; x++) spread[(size_t)x] = (BYTE)bit_at(src, x);
                src = spread.data();
            }
            if (!same && pairs.steps && across_pairs(sl.v.data(), src, pairs, n)) return sl.v.data();
            across_row(sl.v.data(), src, at.data(), a.data(), ca.data(), a3.data(), ca3.data(), inner, whole,
                       (size_t)dw, (int)m, same, left.data(), right.data(), blocks);
            return sl.v.data();
        };
        long begin, end;
        while (runs.take(begin, end)) {
            for (LONG y = (LONG)begin; y < (LONG)end; y++) {
                const LONG h = hy[(size_t)y];
                const double b = ry[(size_t)y], cb = dh - ry[(size_t)y];
                BYTE* d = D.lp(y);
                BYTE* to = bits ? out.data() : d;
                if (narrow && pairs.steps && h + 1 < sh) {
                    const BYTE* t = S.lp(h);
                    const BYTE* u = S.lp(h + 1);
                    if (bits) spread_pair(h, t, u);
                    if (blend_rows_pairs(to, t, u, pairs, ry[(size_t)y], dh - ry[(size_t)y], dw * dh, n)) {
                        if (bits)
                            for (size_t x = 0; x < n; x++)
                                if (out[x]) set_bit(d, (LONG)x);
                        continue;
                    }
                }
                const int32_t* top = across(h, false);
                const int32_t* bot = h + 1 < sh ? across(h + 1, false) : across(h, true);
                if (narrow && down_row_pairs(to, top, bot, ry[(size_t)y], dh - ry[(size_t)y], dw * dh, n)) {
                } else if (narrow)
                    down_row32(to, top, bot, ry[(size_t)y], dh - ry[(size_t)y], inv, half, n);
                else
                    down_row(to, top, bot, b, cb, inv, half, n);
                if (!bits) continue;
                for (size_t x = 0; x < n; x++)
                    if (out[x]) set_bit(d, (LONG)x);
            }
        }
    };
    imp::run_rows(workers, dh, job);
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
    // Every step writes each pixel byte of a grey or colour result; only the padding is
    // made white here. 1-bit steps set black pixels into a white result.
    CImpImage out;
    out.create_buffer(dw, dh, xres, yres, m_bitcnt, m_bitcnt == 1);
    if (m_bitcnt != 1) {
        const size_t used = (size_t)dw * (size_t)(m_bitcnt / 8);
        for (LONG y = 0; y < dh; y++) std::memset(out.lp(y) + used, 0xFF, (size_t)out.xbyte - used);
    }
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
