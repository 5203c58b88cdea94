// Character erasure.
#include "ekerasechar.h"

#include <math.h>
#include <string.h>

#include <vector>

#include "memcorewrapper.h"
#include "tablekernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
#endif

namespace {

inline int imin(int a, int b) { return a < b ? a : b; }
inline int imax(int a, int b) { return a > b ? a : b; }

inline int bit_at(const uint8_t* bits, int bpr, int x, int y) {
    return (bits[static_cast<size_t>(y) * bpr + (x >> 3)] >> (7 - (x & 7))) & 1;
}

// Marks a long horizontal run of row y, columns a .. b: ends (when `ends`) near, the rest on
// the run; the rows above and below near.
void mark_hrun(uint8_t* row, int s, int a, int b, bool ends) {
    for (int x = a; x <= b; ++x) {
        row[x] |= (ends && (x == a || x == b)) ? ERASE_HNEAR : ERASE_HRUN;
        row[x - s] |= ERASE_HNEAR;
        row[x + s] |= ERASE_HNEAR;
    }
}

void mark_vrun(uint8_t* map, int s, int x, int a, int b, bool ends) {
    for (int y = a; y <= b; ++y) {
        uint8_t* p = map + static_cast<size_t>(y) * s + x;
        *p |= (ends && (y == a || y == b)) ? ERASE_VNEAR : ERASE_VRUN;
        p[-1] |= ERASE_VNEAR;
        p[1] |= ERASE_VNEAR;
    }
}

}  // namespace

namespace {

// Eight pixels of a bit row as eight bytes of ERASE_INK or 0, the first pixel (high bit) first.
struct InkSpread {
    uint64_t bytes[256];
    InkSpread() {
        for (int b = 0; b < 256; ++b) {
            uint64_t v = 0;
            for (int k = 0; k < 8; ++k) v |= static_cast<uint64_t>(((b >> (7 - k)) & 1) ? ERASE_INK : 0) << (8 * k);
            bytes[b] = v;
        }
    }
};
const InkSpread ink_spread;

// The pixels of bit-row bytes b[k0 .. k1] as bytes of ERASE_INK or 0, out[8 k0] through
// out[8 k1 + 7].
void spread_ink_bytes(const uint8_t* b, int k0, int k1, uint8_t* out) {
    for (int k = k0; k <= k1; ++k) memcpy(out + 8 * k, &ink_spread.bytes[b[k]], 8);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// Four bit-row bytes a step: each spread over eight output bytes, each output byte's bit
// tested against its own mask.
__attribute__((target("avx2"), noinline)) void spread_ink(const uint8_t* b, int k0, int k1, uint8_t* out) {
    const __m256i pick = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3,
                                          3, 3, 3, 3, 3, 3, 3);
    const __m256i bit = _mm256_set1_epi64x(0x0102040810204080ll);
    const __m256i ink = _mm256_set1_epi8(static_cast<char>(ERASE_INK));
    int k = k0;
    for (; k + 3 <= k1; k += 4) {
        uint32_t w;
        memcpy(&w, b + k, 4);
        // Bytes 0-3 of each 128-bit half hold the four source bytes: the shuffle works per half.
        const __m256i v = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(w)), pick);
        const __m256i on = _mm256_cmpeq_epi8(_mm256_and_si256(v, bit), bit);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * k), _mm256_and_si256(on, ink));
    }
    spread_ink_bytes(b, k, k1, out);
}
__attribute__((target("default"), noinline)) void spread_ink(const uint8_t* b, int k0, int k1, uint8_t* out) {
    spread_ink_bytes(b, k0, k1, out);
}
#else
void spread_ink(const uint8_t* b, int k0, int k1, uint8_t* out) { spread_ink_bytes(b, k0, k1, out); }
#endif

// Whether ink or a large component's surroundings lie on the pixel or the two beside it,
// across the runs: the rows above and below (horizontal runs) or the columns left and right
// (vertical runs). The run marks the passes add are other bits, so this holds throughout.
// ERASE_LARGE where a pixel of the component lies on ink, else 0; non-zero when any does.
// The labels are read only for blocks of 32 pixels holding ink: the large components are
// mostly rules around paper.
template <int N>
__attribute__((always_inline)) inline int large_marks_span(const int32_t* __restrict l, int32_t label,
                                                           const uint8_t* __restrict r, uint8_t* __restrict m, int n) {
    int any = 0;
    for (int i = 0; i < (N ? N : n); ++i) {
        const bool on = (l[i] == label) & ((r[i] & ERASE_INK) != 0);
        m[i] = on ? ERASE_LARGE : 0;
        any |= on;
    }
    return any;
}

TABLE_ROW_KERNEL
int large_marks(int n, const int32_t* __restrict l, int32_t label, const uint8_t* __restrict r, uint8_t* __restrict m) {
    constexpr int kBlock = 32;
    constexpr uint64_t kInk = 0x0101010101010101ull * ERASE_INK;
    int any = 0, i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        uint64_t w[4];
        memcpy(w, r + i, sizeof w);
        if (!((w[0] | w[1] | w[2] | w[3]) & kInk)) {
            memset(m + i, 0, kBlock);
            continue;
        }
        any |= large_marks_span<kBlock>(l + i, label, r + i, m + i, kBlock);
    }
    return any | large_marks_span<0>(l + i, label, r + i, m + i, n - i);
}

// The ink and large-component work bits only ever lie on the region's rows.
TABLE_ROW_KERNEL
void clear_work_bits(int n, uint8_t* __restrict row) {
    for (int i = 0; i < n; ++i) row[i] &= static_cast<uint8_t>(~(ERASE_INK | ERASE_LARGE));
}

TABLE_ROW_KERNEL
void or_row(int n, const uint8_t* __restrict m, uint8_t* __restrict out) {
    for (int i = 0; i < n; ++i) out[i] |= m[i];
}

// The first 0 of the 0 / 1 flags p[i .. len - 1] (len when none), eight at a time.
inline int next_zero_flag(const uint8_t* p, int i, int len) {
    for (; i + 8 <= len; i += 8) {
        uint64_t w;
        memcpy(&w, p + i, 8);
        const uint64_t zero = ~w & 0x0101010101010101ull;
        if (zero) return i + __builtin_ctzll(zero) / 8;
    }
    while (i < len && p[i]) ++i;
    return i;
}

TABLE_ROW_KERNEL
void near_ink(int n, const uint8_t* __restrict a, const uint8_t* __restrict b, const uint8_t* __restrict c,
              uint8_t* __restrict out) {
    for (int i = 0; i < n; ++i) out[i] = ((a[i] | b[i] | c[i]) & (ERASE_INK | ERASE_LARGE)) != 0;
}

// One row of the vertical run counters, every column a lane: the same steps as the
// horizontal scan, a finished long run reported in `ended` (its length; the caller clears
// it again, so that lanes without an end are 0). Non-zero when the row ended one. A lane is
// blocked when ink or a large component's surroundings lie on it or the columns beside it
// (`row`, from column -1 to n), or when its gap limit is passed and ink lies above it (`up`).
// Counters of T: 16 bits (twice the lanes) when no run can pass 32767 rows, the limits then
// clamped to -1 .. 32767, which keeps every comparison.
template <class T>
__attribute__((always_inline)) inline int vertical_run_steps(int n, const uint8_t* __restrict row,
                                                             const uint8_t* __restrict up, T gapMax, T lenMin,
                                                             T* __restrict j, uint8_t* __restrict bridge,
                                                             T* __restrict ended) {
    int any = 0;
    for (int i = 0; i < n; ++i) {
        const T jv = j[i];
        const bool bv = bridge[i] != 0;
        const bool near = ((row[i - 1] | row[i] | row[i + 1]) & (ERASE_INK | ERASE_LARGE)) != 0;
        const bool blocked = near | ((jv > gapMax) & ((up[i] & ERASE_INK) != 0));
        const bool open = !blocked & (jv != 0);
        const bool end = open & (jv > lenMin);
        const bool grow = open & !(jv > lenMin) & !bv;
        j[i] = (blocked | grow) ? static_cast<T>(jv + 1) : T(0);
        bridge[i] = static_cast<uint8_t>(end ? false : (grow ? true : bv));
        ended[i] = end ? jv : T(0);
        any |= end;
    }
    return any;
}

// Lanes in blocks of 32: a block without ink beside it and with all counters 0 (and, when
// the gap limit is negative, without ink above it) keeps its state: the counters stay 0, the
// bridges as they are, nothing ends. Most blocks of a page's paper are such.
constexpr int kRunBlock = 32;

// Whether a block of lanes from i keeps its state (see below), byte by byte.
template <class T>
struct QuietBlock {
    __attribute__((always_inline)) bool operator()(const uint8_t* __restrict row, const uint8_t* __restrict up,
                                                   const T* __restrict j, bool testAbove) const {
        uint8_t ink = 0, above = 0;
        T counted = 0;
        for (int k = 0; k < kRunBlock; ++k) {
            ink |= row[k - 1] | row[k] | row[k + 1];
            above |= up[k];
            counted |= j[k];
        }
        return !(ink & (ERASE_INK | ERASE_LARGE)) && !counted && (!testAbove || !(above & ERASE_INK));
    }
};

template <class T, class Quiet>
__attribute__((always_inline)) inline int vertical_run_blocks(int n, const uint8_t* __restrict row,
                                                              const uint8_t* __restrict up, T gapMax, T lenMin,
                                                              T* __restrict j, uint8_t* __restrict bridge,
                                                              T* __restrict ended, Quiet quiet) {
    int any = 0, i = 0;
    for (; i + kRunBlock <= n; i += kRunBlock) {
        if (quiet(row + i, up + i, j + i, gapMax < 0)) continue;
        any |= vertical_run_steps<T>(kRunBlock, row + i, up + i, gapMax, lenMin, j + i, bridge + i, ended + i);
    }
    return any | vertical_run_steps<T>(n - i, row + i, up + i, gapMax, lenMin, j + i, bridge + i, ended + i);
}

TABLE_ROW_KERNEL
int vertical_run_row(int n, const uint8_t* __restrict row, const uint8_t* __restrict up, int32_t gapMax,
                     int32_t lenMin, int32_t* __restrict j, uint8_t* __restrict bridge, int32_t* __restrict ended) {
    return vertical_run_blocks<int32_t>(n, row, up, gapMax, lenMin, j, bridge, ended, QuietBlock<int32_t>{});
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// The same test on whole registers: the three ink rows' bytes, the block's 32 counters and
// the bytes above, each tested at once.
struct QuietBlockAvx2 {
    __attribute__((target("avx2"))) bool operator()(const uint8_t* __restrict row,
                                                                   const uint8_t* __restrict up,
                                                                   const int16_t* __restrict j,
                                                                   bool testAbove) const {
        const __m256i ink = _mm256_or_si256(
            _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row - 1)),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row))),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 1)));
        if (!_mm256_testz_si256(ink, _mm256_set1_epi8(static_cast<char>(ERASE_INK | ERASE_LARGE)))) return false;
        const __m256i counted = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(j)),
                                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(j + 16)));
        if (!_mm256_testz_si256(counted, counted)) return false;
        return !testAbove || _mm256_testz_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(up)),
                                                _mm256_set1_epi8(static_cast<char>(ERASE_INK)));
    }
};
static_assert(kRunBlock == 32, "one register of bytes, two of counters a block");

__attribute__((target("avx2"), noinline)) int vertical_run_row16(int n, const uint8_t* __restrict row,
                                                                 const uint8_t* __restrict up, int16_t gapMax,
                                                                 int16_t lenMin, int16_t* __restrict j,
                                                                 uint8_t* __restrict bridge, int16_t* __restrict ended) {
    return vertical_run_blocks<int16_t>(n, row, up, gapMax, lenMin, j, bridge, ended, QuietBlockAvx2{});
}
__attribute__((target("default"), noinline)) int vertical_run_row16(int n, const uint8_t* __restrict row,
                                                                    const uint8_t* __restrict up, int16_t gapMax,
                                                                    int16_t lenMin, int16_t* __restrict j,
                                                                    uint8_t* __restrict bridge,
                                                                    int16_t* __restrict ended) {
    return vertical_run_blocks<int16_t>(n, row, up, gapMax, lenMin, j, bridge, ended, QuietBlock<int16_t>{});
}
#else
int vertical_run_row16(int n, const uint8_t* __restrict row, const uint8_t* __restrict up, int16_t gapMax,
                       int16_t lenMin, int16_t* __restrict j, uint8_t* __restrict bridge, int16_t* __restrict ended) {
    return vertical_run_blocks<int16_t>(n, row, up, gapMax, lenMin, j, bridge, ended, QuietBlock<int16_t>{});
}
#endif

int vertical_run_row(int n, const uint8_t* row, const uint8_t* up, int16_t gapMax, int16_t lenMin, int16_t* j,
                     uint8_t* bridge, int16_t* ended) {
    return vertical_run_row16(n, row, up, gapMax, lenMin, j, bridge, ended);
}

inline int16_t clamp16(int v) { return static_cast<int16_t>(v < -1 ? -1 : v > 32767 ? 32767 : v); }

}  // namespace

int BuildEraseMap(const HRIMAGEINFO* info, const uint8_t* bits, const HRRECT* rg, uint8_t* map, LABELMAP* pageMap,
                  const KEISENPARAM* kp) {
    const int W = info->width, H = info->height, s = info->stride8, bpr = info->bytes_per_row1;
    const int x1 = rg->x1, y1 = rg->y1, x2 = rg->x2, y2 = rg->y2;
    const int n = x2 - x1 + 1;
    // Work rows: the near-ink flags and the vertical counters.
    uint8_t* work = static_cast<uint8_t*>(
        ocr_mem_malloc(2 * static_cast<size_t>(n) + 2 * sizeof(int32_t) * static_cast<size_t>(n), OCR_MEM_HERE));
    if (!work) return 1;
    // The counters first, on the block's alignment.
    int32_t* const jv = reinterpret_cast<int32_t*>(work);
    int32_t* const ended = jv + n;
    uint8_t* const blocked = reinterpret_cast<uint8_t*>(ended + n);
    uint8_t* const bridgev = blocked + n;
    // The ink of the region, zeros around it. The bytes of the region's bit bytes are spread
    // in place, from the first one's eight pixels on; the last one's through a copy when its
    // eight would pass the row, and what lies outside the region cleared after.
    const int k0 = x1 >> 3, k1 = x2 >> 3;
    const bool lastInRow = 8 * k1 + 8 <= s;
    for (int y = 0; y < H; ++y) {
        uint8_t* row = map + static_cast<size_t>(y) * s;
        if (y < y1 || y > y2) {
            memset(row, 0, static_cast<size_t>(s));
            continue;
        }
        const uint8_t* b = bits + static_cast<size_t>(y) * bpr;
        spread_ink(b, k0, lastInRow ? k1 : k1 - 1, row);
        if (!lastInRow) memcpy(row + 8 * k1, &ink_spread.bytes[b[k1]], static_cast<size_t>(x2 - 8 * k1 + 1));
        memset(row, 0, static_cast<size_t>(x1));
        memset(row + x2 + 1, 0, static_cast<size_t>(s - x2 - 1));
    }
    int rc = LabelImage(pageMap, W, H, bits, bpr, x1, y1, x2, y2, nullptr, 0, 0, 1, 1);
    if (rc != 0) {
        ocr_mem_free(work, OCR_MEM_HERE);
        return rc;
    }

    const int lenMin = kp->runLenMin, gapMax = kp->runGapMax;
    // Large components: their surroundings count as run pixels.
    for (int i = 0; i < pageMap->count; ++i) {
        const LABELITEM& it = pageMap->items[i];
        if (it.label != i + 1 || !(it.flags & 1)) continue;
        const int w = it.x2 - it.x1, h = it.y2 - it.y1;
        if (w < lenMin || h < lenMin || (w < 2 * lenMin && h < 2 * lenMin)) continue;
        // A row's marks first (the ink bits they test are never changed), then spread right
        // and down.
        const int m = w;
        for (int y = it.y1; y < it.y2; ++y) {
            const int32_t* l = pageMap->labels + static_cast<size_t>(y) * W;
            uint8_t* r = map + static_cast<size_t>(y) * s;
            if (!large_marks(m, l + it.x1, it.label, r + it.x1, blocked)) continue;
            or_row(m, blocked, r + it.x1 + 1);
            or_row(m, blocked, r + s + it.x1);
            or_row(m, blocked, r + s + it.x1 + 1);
        }
    }

    // Horizontal runs. Outside a run only a blocked pixel starts one (when the gap limit is
    // not negative): the scan jumps from one near-ink pixel to the next.
    for (int y = y1; y <= y2; ++y) {
        uint8_t* r = map + static_cast<size_t>(y) * s;
        near_ink(n, r - s + x1, r + x1, r + s + x1, blocked);
        int j = 0;
        bool bridge = false;
        for (int x = x1; x <= x2; ++x) {
            if (j == 0 && gapMax >= 0) {
                x = x1 + table_next_nonzero(blocked, x - x1, n);
                if (x > x2) break;
            }
            if (blocked[x - x1]) {
                // Every pixel of a near-ink stretch only counts.
                const int end = x1 + next_zero_flag(blocked, x - x1, n);
                j += end - x;
                x = end - 1;
                continue;
            }
            const bool blockedHere = j > gapMax && (r[x - 1] & ERASE_INK);
            if (blockedHere) {
                ++j;
            } else if (j == 0) {
            } else if (j > lenMin) {
                mark_hrun(r, s, x - j, x - 1, true);
                j = 0;
                bridge = false;
            } else if (bridge) {
                j = 0;
            } else {
                ++j;
                bridge = true;
            }
        }
        if (j > lenMin) mark_hrun(r, s, x2 - j + 1, x2, false);
    }

    // Vertical runs: every column's counters advance row by row; the runs a row ends are
    // marked after it.
    auto vertical = [&](auto* j, auto* end, auto gap, auto len) {
        memset(j, 0, sizeof *j * static_cast<size_t>(n));
        memset(end, 0, sizeof *end * static_cast<size_t>(n));
        memset(bridgev, 0, static_cast<size_t>(n));
        for (int y = y1; y <= y2; ++y) {
            uint8_t* r = map + static_cast<size_t>(y) * s;
            const int ends = vertical_run_row(n, r + x1, r - s + x1, gap, len, j, bridgev, end);
            // The work bits of the row above are read no more (the marks set other bits).
            if (y > y1) clear_work_bits(s, r - s);
            if (!ends) continue;
            for (int i = 0; i < n; ++i)
                if (end[i]) {
                    mark_vrun(map, s, x1 + i, y - end[i], y - 1, true);
                    end[i] = 0;
                }
        }
        clear_work_bits(s, map + static_cast<size_t>(y2) * s);
        for (int x = x1; x <= x2; ++x)
            if (j[x - x1] > lenMin) mark_vrun(map, s, x, y2 - j[x - x1] + 1, y2, false);
    };
    // A counter never exceeds the rows scanned.
    if (y2 - y1 + 1 <= 32766)
        vertical(reinterpret_cast<int16_t*>(jv), reinterpret_cast<int16_t*>(ended), clamp16(gapMax), clamp16(lenMin));
    else
        vertical(jv, ended, gapMax, lenMin);

    ocr_mem_free(work, OCR_MEM_HERE);
    return 0;
}

namespace {

// k (1 .. 56) pixels of a bit row from pixel x, the first in the top bit; bytes past the row
// read as 0.
inline uint64_t bits_from(const uint8_t* row, int bpr, int x, int k) {
    const int byte = x >> 3;
    uint64_t w;
    if (bpr - byte >= 8) {
        memcpy(&w, row + byte, 8);
    } else {
        uint8_t b[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        memcpy(b, row + byte, static_cast<size_t>(bpr - byte));
        memcpy(&w, b, 8);
    }
    return (__builtin_bswap64(w) << (x & 7)) & (~0ull << (64 - k));
}

// The pixels i < n at which row a from xa and row b from xb differ (b null: the ink pixels of a).
__attribute__((target_clones("popcnt", "default"))) int64_t count_differing(const uint8_t* a, int xa, const uint8_t* b,
                                                                            int xb, int n, int bpr) {
    int64_t c = 0;
    for (int i = 0; i < n; i += 56) {
        const int k = n - i < 56 ? n - i : 56;
        const uint64_t u = bits_from(a, bpr, xa + i, k);
        c += __builtin_popcountll(b ? u ^ bits_from(b, bpr, xb + i, k) : u);
    }
    return c;
}

}  // namespace

void EdgeProfile(const LABELITEM& it, const uint8_t* bits, int bpr, EDGEPROFILE* out) {
    const int col = it.flags & 1;
    const int w = it.x2 - it.x1 + 1;
    auto row_of = [&](int y) { return bits + static_cast<size_t>(y) * bpr; };
    auto row_count = [&](int y) {
        const int ink = static_cast<int>(count_differing(row_of(y), it.x1, nullptr, 0, w, bpr));
        return col ? ink : w - ink;
    };
    auto col_count = [&](int x) {
        int c = 0;
        for (int y = it.y1; y <= it.y2; ++y) c += bit_at(bits, bpr, x, y) == col;
        return c;
    };
    auto row_changes = [&](int y) {
        return static_cast<int>(count_differing(row_of(y), it.x1 + 1, row_of(y), it.x1, w - 1, bpr));
    };
    auto col_changes = [&](int x) {
        int c = 0;
        for (int y = it.y1 + 1; y <= it.y2; ++y) c += bit_at(bits, bpr, x, y) != bit_at(bits, bpr, x, y - 1);
        return c;
    };
    // The outer line, or the one inside it when that holds more (never the opposite side).
    auto choose = [](int outer, int inner, bool hasInner, auto count, int* chosen) {
        int co = count(outer);
        if (hasInner) {
            const int ci = count(inner);
            if (ci > co) {
                *chosen = inner;
                return ci;
            }
        }
        *chosen = outer;
        return co;
    };
    int top, bottom, left, right;
    out->top = choose(it.y1, it.y1 + 1, it.y1 + 1 < it.y2, row_count, &top);
    out->bottom = choose(it.y2, it.y2 - 1, it.y2 - 1 > it.y1, row_count, &bottom);
    out->left = choose(it.x1, it.x1 + 1, it.x1 + 1 < it.x2, col_count, &left);
    out->right = choose(it.x2, it.x2 - 1, it.x2 - 1 > it.x1, col_count, &right);
    out->transitions = row_changes(top) + row_changes(bottom) + col_changes(left) + col_changes(right);
}

int TransitionRate(const LABELITEM& it, const uint8_t* bits, int bpr) {
    const int64_t w = it.x2 - it.x1 + 1, h = it.y2 - it.y1 + 1;
    const int n = static_cast<int>(w);
    int64_t changes = 0;
    for (int y = it.y1; y <= it.y2; ++y) {
        const uint8_t* row = bits + static_cast<size_t>(y) * bpr;
        changes += count_differing(row, it.x1 + 1, row, it.x1, n - 1, bpr);
        if (y > it.y1) changes += count_differing(row, it.x1, row - bpr, it.x1, n, bpr);
    }
    return static_cast<int>((changes * 100 + 50) / (w * h));
}

int IsLineLike(const LABELMAP* m, const LABELITEM& it, const KEISENPARAM* kp) {
    const int w = it.x2 - it.x1 + 1, h = it.y2 - it.y1 + 1;
    const int lo = imin(w, h), hi = imax(w, h);
    if ((w > kp->charSideMin && h > kp->charSideMin) ||
        static_cast<int64_t>(hi) * kp->lineAspectMax < static_cast<int64_t>(lo) * 100)
        return 0;
    const int W = m->width, H = m->height, c = kp->lineClearance;
    auto any_label = [&](int xa, int ya, int xb, int yb) {
        xa = imax(xa, 0), ya = imax(ya, 0), xb = imin(xb, W - 1), yb = imin(yb, H - 1);
        for (int y = ya; y <= yb; ++y) {
            const int32_t* l = m->labels + static_cast<size_t>(y) * W;
            for (int x = xa; x <= xb; ++x)
                if (l[x] > 0) return true;
        }
        return false;
    };
    if (h < w) {
        if (any_label(it.x1, it.y1 - c, it.x2, it.y1 - 1)) return 0;
        return !any_label(it.x1, it.y2 + 1, it.x2, it.y2 + c);
    }
    if (any_label(it.x1 - c, it.y1, it.x1 - 1, it.y2)) return 0;
    return !any_label(it.x2 + 1, it.y1, it.x2 + c, it.y2);
}

void ClassifyComponents(const HRIMAGEINFO* info, const uint8_t* bits, LABELMAP* m, const KEISENPARAM* kp) {
    const int bpr = info->bytes_per_row1;
    auto set_class = [](LABELITEM& it, int c) { it.flags = (it.flags & ~CHAR_CLASS_MASK) | c; };
    for (int i = 0; i < m->count; ++i) {
        LABELITEM& it = m->items[i];
        if (it.label <= 0) continue;
        set_class(it, CHAR_CLASS_OTHER);
        const int64_t n = it.pixels, w = it.x2 - it.x1 + 1, h = it.y2 - it.y1 + 1;
        if (n <= kp->charAreaMin || n > kp->charAreaMax) continue;
        if (!(n <= kp->charAreaSmall || w * h * 7 >= n * 10)) continue;
        if (!((w <= kp->charSideLimit || h - 1 < kp->charSideMax) && (w <= kp->charSideMax || h - 1 < kp->charSideLimit) &&
              h - 1 >= kp->charSideMin))
            continue;
        EDGEPROFILE e;
        EdgeProfile(it, bits, bpr, &e);
        const int64_t d = (100 * n + 50) / (w * h);
        const int64_t a = 100 * (w < h ? w : h) / (w < h ? h : w);
        const int r = TransitionRate(it, bits, bpr);
        if (!(a > kp->charAspectMin || (w >= kp->charSideMin && h >= kp->charSideMin))) continue;
        int straight = 0;
        bool other = false;
        for (int c : {e.top, e.bottom, e.left, e.right}) {
            if (10 * static_cast<int64_t>(c) > 9 * w) {
                if (w > 30)
                    other = true;
                else if (w > 20)
                    ++straight;
            }
        }
        if (other || straight >= 2) continue;
        const int t = e.transitions;
        if ((t > 8 && d > 45) || (t > 4 && a > 30 && (d > 40 || (r > 30 && r < 70)))) set_class(it, CHAR_CLASS_CHARACTER);
    }
    for (int i = 0; i < m->count; ++i) {
        LABELITEM& it = m->items[i];
        if (it.label <= 0 || char_class(it) == CHAR_CLASS_OTHER) continue;
        if (IsLineLike(m, it, kp)) set_class(it, CHAR_CLASS_OTHER);
        const int w = it.x2 - it.x1 + 1, h = it.y2 - it.y1 + 1;
        if (w <= kp->charSideMin + 1 || h <= kp->charSideMin + 1) set_class(it, CHAR_CLASS_THIN);
    }
}

int EstimateBackground(const HRIMAGEINFO* info, const uint8_t* colour, const LABELMAP* m, int32_t label,
                       const uint8_t* eraseMap, uint8_t bgr[3]) {
    const LABELITEM& it = m->items[label - 1];
    const int W = info->width, H = info->height, s = info->stride8, s24 = info->stride24;
    const int xa = imax(it.x1 - 1, 0), ya = imax(it.y1 - 1, 0), xb = imin(it.x2 + 1, W - 1),
              yb = imin(it.y2 + 1, H - 1);
    auto sampled_ring = [&](int x, int y) {
        return !(eraseMap[static_cast<size_t>(y) * s + x] & (ERASE_HRUN | ERASE_VRUN)) &&
               m->labels[static_cast<size_t>(y) * W + x] != label;
    };
    // The box's pixels off the item, on the ring those off long runs.
    int64_t sum[3] = {0, 0, 0}, n = 0;
    auto add = [&](const uint8_t* p) { sum[0] += p[0], sum[1] += p[1], sum[2] += p[2], ++n; };
    for (int y = ya; y <= yb; ++y) {
        const int32_t* l = m->labels + static_cast<size_t>(y) * W;
        const uint8_t* row = colour + static_cast<size_t>(y) * s24;
        if (y == ya || y == yb) {
            for (int x = xa; x <= xb; ++x)
                if (sampled_ring(x, y)) add(row + 3 * x);
            continue;
        }
        if (sampled_ring(xa, y)) add(row + 3 * xa);
        for (int x = xa + 1; x < xb; ++x)
            if (l[x] != label) add(row + 3 * x);
        if (xb != xa && sampled_ring(xb, y)) add(row + 3 * xb);
    }
    if (n == 0) return 0;
    const int mean[3] = {static_cast<int>(sum[0] / n), static_cast<int>(sum[1] / n), static_cast<int>(sum[2] / n)};
    // The sampled ring pixels near the mean, each ring pixel once.
    int64_t kept[3] = {0, 0, 0}, k = 0;
    auto keep = [&](int x, int y) {
        if (!sampled_ring(x, y)) return;
        const uint8_t* p = colour + static_cast<size_t>(y) * s24 + 3 * x;
        bool near = true;
        for (int c = 0; c < 3; ++c) near = near && p[c] >= mean[c] - 50 && p[c] <= mean[c] + 50;
        if (!near) return;
        kept[0] += p[0], kept[1] += p[1], kept[2] += p[2], ++k;
    };
    for (int x = xa; x <= xb; ++x) {
        keep(x, ya);
        if (yb != ya) keep(x, yb);
    }
    for (int y = ya + 1; y < yb; ++y) {
        keep(xa, y);
        if (xb != xa) keep(xb, y);
    }
    for (int c = 0; c < 3; ++c) bgr[c] = static_cast<uint8_t>(k ? kept[c] / k : mean[c]);
    return 1;
}

const int32_t* erase_fill_weights() {
    struct Table {
        int32_t w[49];
        Table() {
            const double c = 0.017683882867420668;
            double total = 0;
            for (int dy = -3; dy <= 3; ++dy)
                for (int dx = -3; dx <= 3; ++dx) total += c * exp(-(dx * dx + dy * dy) / 162.0);
            for (int dy = -3; dy <= 3; ++dy)
                for (int dx = -3; dx <= 3; ++dx)
                    w[(dy + 3) * 7 + dx + 3] =
                        static_cast<int32_t>(floor(floor(10000 * c * exp(-(dx * dx + dy * dy) / 162.0)) / total));
        }
    };
    static const Table table;
    return table.w;
}

namespace {

// The weights laid over the 21 bytes (7 pixels of blue, green, red) of a window row, 16
// bits each, in three groups of eight lanes (the last three lanes 0).
struct LaneWeights {
    int16_t w[7][24];
};

const LaneWeights& lane_weights() {
    struct Table {
        LaneWeights lw{};
        Table() {
            const int32_t* wt = erase_fill_weights();
            for (int r = 0; r < 7; ++r)
                for (int i = 0; i < 21; ++i) lw.w[r][i] = static_cast<int16_t>(wt[7 * r + i / 3]);
        }
    };
    static const Table table;
    return table.lw;
}

// The weighted sums of blue, green and red over a 7 x 7 window whose top-left pixel is at q.
// The weights are below 256 and the pixels bytes, so every product fits 16 bits unsigned and
// the sums are exact.
inline void window_sums(const uint8_t* q, int s24, const int32_t* wt, const LaneWeights& lw, int32_t* s0, int32_t* s1,
                        int32_t* s2) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i acc[6] = {zero, zero, zero, zero, zero, zero};
    for (int r = 0; r < 7; ++r, q += s24) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));  // bytes 0-15
        // Bytes 16-20 without reading past the window: bytes 13-20, moved down by three.
        const __m128i b = _mm_srli_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q + 13)), 3);
        const __m128i* w = reinterpret_cast<const __m128i*>(lw.w[r]);
        const __m128i p[3] = {_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), _mm_loadu_si128(w)),
                              _mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), _mm_loadu_si128(w + 1)),
                              _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), _mm_loadu_si128(w + 2))};
        for (int k = 0; k < 3; ++k) {
            acc[2 * k] = _mm_add_epi32(acc[2 * k], _mm_unpacklo_epi16(p[k], zero));
            acc[2 * k + 1] = _mm_add_epi32(acc[2 * k + 1], _mm_unpackhi_epi16(p[k], zero));
        }
    }
    // Lane i holds channel i % 3; lanes twelve apart hold the same channels.
    int32_t a[4], b[4], c[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a), _mm_add_epi32(acc[0], acc[3]));  // channels 0 1 2 0
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b), _mm_add_epi32(acc[1], acc[4]));  // 1 2 0 1
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c), _mm_add_epi32(acc[2], acc[5]));  // 2 0 1 2
    *s0 = a[0] + a[3] + b[2] + c[1];
    *s1 = a[1] + b[0] + b[3] + c[2];
    *s2 = a[2] + b[1] + c[0] + c[3];
    (void)wt;
#else
    (void)lw;
    int32_t a = 0, b = 0, c = 0;
    for (int r = 0; r < 7; ++r, q += s24) {
        const int32_t* w = wt + 7 * r;
        for (int k = 0; k < 7; ++k) a += w[k] * q[3 * k], b += w[k] * q[3 * k + 1], c += w[k] * q[3 * k + 2];
    }
    *s0 = a, *s1 = b, *s2 = c;
#endif
}

}  // namespace

void FillComponent(const HRIMAGEINFO* info, uint8_t* colour, const LABELMAP* m, int32_t label, const uint8_t bgr[3]) {
    const LABELITEM& it = m->items[label - 1];
    const int W = info->width, H = info->height, s24 = info->stride24;
    for (int y = it.y1; y <= it.y2; ++y) {
        const int32_t* l = m->labels + static_cast<size_t>(y) * W;
        uint8_t* p = colour + static_cast<size_t>(y) * s24;
        for (int x = it.x1; x <= it.x2; ++x)
            if (l[x] == label) p[3 * x] = bgr[0], p[3 * x + 1] = bgr[1], p[3 * x + 2] = bgr[2];
    }
    const int32_t* wt = erase_fill_weights();
    // The weights' total, for windows wholly on the page. The sums are exact in 32 bits
    // (weights below 10000 in all, times 255), so their order does not matter.
    int32_t wsAll = 0;
    for (int k = 0; k < 49; ++k) wsAll += wt[k];
    // A window's sums are below 2^24 (255 times the total): the quotient by the total is the
    // product with ceil(2^(24 + l) / total), 2^l >= total, shifted down, exactly. The pixels
    // are smoothed one after the other, each window holding the one before, and a division
    // would be on that path.
    int l = 0;
    while (l < 31 && (1 << l) < wsAll) ++l;
    const int shift = 24 + l;
    const uint64_t inverse = wsAll > 0 ? ((uint64_t{1} << shift) + static_cast<uint64_t>(wsAll) - 1) / wsAll : 0;
    auto by_total = [&](int32_t v) { return static_cast<int32_t>((static_cast<uint64_t>(v) * inverse) >> shift); };
    const LaneWeights& laneWeights = lane_weights();
    for (int y = it.y1; y <= it.y2; ++y) {
        const int32_t* l = m->labels + static_cast<size_t>(y) * W;
        const bool rowsInside = y >= 3 && y + 3 < H;
        for (int x = it.x1; x <= it.x2; ++x) {
            if (l[x] != label) continue;
            if (rowsInside && x >= 3 && x + 3 < W && wsAll > 0) {
                // Pixels are smoothed in place, in order: each window sees the ones before.
                int32_t s0, s1, s2;
                window_sums(colour + static_cast<size_t>(y - 3) * s24 + 3 * (x - 3), s24, wt, laneWeights, &s0, &s1,
                            &s2);
                uint8_t* p = colour + static_cast<size_t>(y) * s24 + 3 * x;
                const int32_t v0 = by_total(s0), v1 = by_total(s1), v2 = by_total(s2);
                p[0] = static_cast<uint8_t>(v0 > 255 ? 255 : v0);
                p[1] = static_cast<uint8_t>(v1 > 255 ? 255 : v1);
                p[2] = static_cast<uint8_t>(v2 > 255 ? 255 : v2);
                continue;
            }
            int64_t sum[3] = {0, 0, 0}, ws = 0;
            for (int dy = -3; dy <= 3; ++dy) {
                const int yy = y + dy;
                if (yy < 0 || yy >= H) continue;
                const uint8_t* q = colour + static_cast<size_t>(yy) * s24;
                for (int dx = -3; dx <= 3; ++dx) {
                    const int xx = x + dx;
                    if (xx < 0 || xx >= W) continue;
                    const int32_t k = wt[(dy + 3) * 7 + dx + 3];
                    sum[0] += k * q[3 * xx], sum[1] += k * q[3 * xx + 1], sum[2] += k * q[3 * xx + 2];
                    ws += k;
                }
            }
            uint8_t* p = colour + static_cast<size_t>(y) * s24 + 3 * x;
            for (int c = 0; c < 3; ++c) {
                const int64_t v = ws ? sum[c] / ws : p[c];
                p[c] = static_cast<uint8_t>(v > 255 ? 255 : v);
            }
        }
    }
}

void EraseCharacters(const HRIMAGEINFO* info, uint8_t* colour, const LABELMAP* m, const uint8_t* eraseMap,
                     uint8_t* grey) {
    for (int i = 0; i < m->count; ++i) {
        const LABELITEM& it = m->items[i];
        // Every character is erased, whatever its number.
        if (it.label != i + 1 || char_class(it) != CHAR_CLASS_CHARACTER) continue;
        uint8_t bgr[3];
        if (!EstimateBackground(info, colour, m, it.label, eraseMap, bgr)) continue;
        FillComponent(info, colour, m, it.label, bgr);
        // The fill writes only the item's own pixels, and no later fill writes them.
        if (grey)
            for (int y = it.y1; y <= it.y2; ++y)
                table_grey_row(colour + static_cast<size_t>(y) * info->stride24 + 3 * it.x1, it.x2 - it.x1 + 1,
                               grey + static_cast<size_t>(y) * info->stride8 + it.x1);
    }
}

int EraseChar(const HRIMAGEINFO* info, uint8_t* colour, LABELMAP* charMap, LABELMAP* pageMap, uint8_t* eraseMap,
              const KEISENPARAM* kp, uint8_t* grey) {
    if (!info || !colour || !charMap || !pageMap || !eraseMap || !kp || !info->bits1 || !info->region_bits ||
        info->width < 3 || info->height < 3)
        return 2;
    HRRECT rg{imax(info->region.x1, 1), imax(info->region.y1, 1), imin(info->region.x2, info->width - 2),
              imin(info->region.y2, info->height - 2)};
    if (rg.x1 > rg.x2 || rg.y1 > rg.y2) return 2;
    int rc = BuildEraseMap(info, info->bits1, &rg, eraseMap, pageMap, kp);
    if (rc != 0) return rc;
    rc = LabelImage(charMap, info->width, info->height, info->region_bits, info->bytes_per_row1, rg.x1, rg.y1, rg.x2,
                    rg.y2, eraseMap, ERASE_HRUN | ERASE_VRUN, 0, 1, 1);
    if (rc != 0) return rc;
    if (charMap->count > 0) {
        ClassifyComponents(info, info->region_bits, charMap, kp);
        EraseCharacters(info, colour, charMap, eraseMap, grey);
    }
    return 0;
}
