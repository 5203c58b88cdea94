// Ruled-line candidates: the per-direction pipeline and its plane filters.
#include "ekcandidate.h"

#include <string.h>

#include <initializer_list>
#include <new>
#include <vector>

#include "ekplanes.h"
#include "memcorewrapper.h"
#include "tablekernels.h"
#include "tablememory.h"

namespace {

inline int imin(int a, int b) { return a < b ? a : b; }
inline int imax(int a, int b) { return a > b ? a : b; }

inline void kill(LABELITEM& it) { it.label = -1; }

// Along and across ends of a box.
struct Axes {
    int32_t *amin, *amax, *cmin, *cmax;
};
inline Axes axes(LABELITEM& it, int d) {
    return d == 1 ? Axes{&it.x1, &it.x2, &it.y1, &it.y2} : Axes{&it.y1, &it.y2, &it.x1, &it.x2};
}

// keisen_next_nonzero and keisen_run_end with the next eight bytes tried first: on patterned
// paper the runs and the gaps between them are mostly a few bytes long, and the wide steps
// of those scans would cost more than the run.
inline int near_nonzero(const uint8_t* p, int i, int len) {
    if (i + 8 <= len) {
        uint64_t w;
        memcpy(&w, p + i, 8);
        if (w) return i + __builtin_ctzll(w) / 8;
        i += 8;
    }
    return keisen_next_nonzero(p, i, len);
}
inline int near_run_end(const uint8_t* p, int j, int len, uint8_t v) {
    if (j + 8 <= len) {
        uint64_t w;
        memcpy(&w, p + j, 8);
        w ^= 0x0101010101010101ull * v;
        if (w) return j + __builtin_ctzll(w) / 8;
        j += 8;
    }
    return keisen_run_end(p, j, len, v);
}

#if defined(__SSE2__)
// Patterned paper leaves lines of many runs shorter than the filter's length, each of which
// the filter erases; the bytes from p up to the first run of n or more equal non-zero bytes
// (32 at most) are cleared at once. Such a run from byte a puts n - 1 consecutive "equal to
// the byte before, not zero" flags from a + 1 on; the flags of `bytes` (64 or 128, at least
// n + 31) bytes are read, p[-1] being zero. 2 <= n <= 97. The count of bytes to clear: 32
// when no such run starts among the 32 from p (the last run that does may go on past them:
// it is short, and what of it remains is erased after), else the bytes before that run.
inline int short_runs_ahead(const uint8_t* p, int n, int bytes) {
    typedef unsigned __int128 Bits;
    const __m128i zero = _mm_setzero_si128();
    Bits e = 0;
    for (int q = 0; q < bytes / 16; ++q) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q - 1));
        const uint32_t m =
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_andnot_si128(_mm_cmpeq_epi8(a, zero), _mm_cmpeq_epi8(a, b))));
        e |= static_cast<Bits>(m) << (16 * q);
    }
    // Bit j kept where the flags j .. j + want - 1 are all set: a long run from byte j - 1.
    const int want = n - 1;
    int have = 1;
    for (; 2 * have <= want; have *= 2) e &= e >> have;
    if (have < want) e &= e >> (want - have);
    const uint64_t starts = static_cast<uint64_t>(e) & 0x1FFFFFFFEull;  // runs from bytes 0 .. 31
    return starts ? __builtin_ctzll(starts) - 1 : 32;
}
#endif

// One line of a run filter: len bytes `step` apart. Contiguous: step is 1, known when
// compiled, so that the erasures and fills are plain byte stores (most lines are rows or
// transposed columns, and on patterned paper they hold many short runs).
template <bool Contiguous>
void filter_line_of(uint8_t* p, ptrdiff_t stride, int len, int n, int g) {
    const ptrdiff_t step = Contiguous ? 1 : stride;
    int r = 0, s = 0, q = 0, value = 0, segStart = 0, segValue = 0;
    bool prevGap = false;
    auto at = [&](int i) -> uint8_t& { return p[i * step]; };
    // Bytes [end - count, end) set to v: up to eight of a row as one word (its bytes below
    // them written back as they are), which costs less than the call a loop becomes.
    auto set_before = [&](int end, int count, uint8_t v) {
        if (Contiguous && count <= 8 && end >= 8) {
            uint64_t w;
            memcpy(&w, p + end - 8, 8);
            const uint64_t keep = count == 8 ? 0 : ~0ull >> (8 * count);
            w = (w & keep) | (0x0101010101010101ull * v & ~keep);
            memcpy(p + end - 8, &w, 8);
            return;
        }
        for (int i = end - count; i < end; ++i) at(i) = v;
    };
    auto erase = [&](int end, int count) { set_before(end, count, 0); };
    auto fill_gap = [&]() { set_before(segStart, q, static_cast<uint8_t>(segValue)); };
#if defined(__SSE2__)
    const int ahead = n <= 33 ? 64 : 128;
    const bool clearShort = Contiguous && n >= 2 && n <= 97;
#endif
    for (int i = 0; i < len; ++i) {
        if (r == 0 && step == 1) {
            // Outside a run a zero byte changes nothing.
            i = Contiguous ? near_nonzero(p, i, len) : keisen_next_nonzero(p, i, len);
#if defined(__SSE2__)
            // Outside a run the byte before i is zero: the short runs ahead go at once.
            if (clearShort)
                while (i >= 1 && i + ahead <= len) {
                    const int k = short_runs_ahead(p + i, n, ahead);
                    memset(p + i, 0, static_cast<size_t>(k));
                    if (k < 32) {
                        i += k;  // a long run starts here
                        break;
                    }
                    i = near_nonzero(p, i + 32, len);
                }
#endif
            if (i == len) break;
        }
        const int v = at(i);
        if (v != 0 && (v == value || s == 0)) {
            if (s == 0 && q > 0) segStart = i, segValue = v;
            // The bytes equal to v that follow go the same way: along a row they are taken at once.
            const int k = Contiguous ? near_run_end(p, i + 1, len, static_cast<uint8_t>(v)) - i
                          : step == 1  ? keisen_run_end(p, i + 1, len, static_cast<uint8_t>(v)) - i
                                       : 1;
            r += k, s += k;
            i += k - 1;
            value = v;
            prevGap = false;
            continue;
        }
        if (r == 0) continue;
        if (r < n) {
            erase(i, r);
            r = s = q = 0;
            prevGap = false;
            if (v != 0) r = s = 1, value = v;
        } else if (q == 0) {
            ++r, q = 1, s = 0;
            prevGap = true;
        } else if (prevGap) {
            if (q <= g) {
                ++q, ++r;
            } else {
                r = s = q = 0, value = 0;
                prevGap = false;
            }
        } else {
            fill_gap();
            r = s = q = 0, value = 0;
            if (v != 0) r = s = 1, value = v;
        }
    }
    if (r > 0 && r < n) erase(len, r);
    else if (r >= n && q > 0 && s > 0) fill_gap();
}

void filter_line(uint8_t* p, ptrdiff_t step, int len, int n, int g) {
    if (step == 1)
        filter_line_of<true>(p, 1, len, n, g);
    else
        filter_line_of<false>(p, step, len, n, g);
}

// The region of a plane transposed into `scratch` (its columns become rows of `height`
// bytes), and back.
void to_columns(const uint8_t* plane, int stride, const HRRECT& rg, uint8_t* scratch) {
    const int w = rg.x2 - rg.x1 + 1, h = rg.y2 - rg.y1 + 1;
    keisen_transpose_bytes(plane + static_cast<ptrdiff_t>(rg.y1) * stride + rg.x1, stride, w, h, scratch, h);
}
void from_columns(const uint8_t* scratch, uint8_t* plane, int stride, const HRRECT& rg) {
    const int w = rg.x2 - rg.x1 + 1, h = rg.y2 - rg.y1 + 1;
    keisen_transpose_bytes(scratch, h, h, w, plane + static_cast<ptrdiff_t>(rg.y1) * stride + rg.x1, stride);
}

// The class flags of n pixels from their line and edge bytes.
TABLE_ROW_KERNEL
void class_row(int n, const uint8_t* __restrict e, uint8_t* __restrict l) {
    for (int x = 0; x < n; ++x)
        l[x] = static_cast<uint8_t>((l[x] ? CAND_CLASS4 : 0) | (e[x] ? CAND_CLASS8 : 0) |
                                    ((e[x] & 0x0F) ? CAND_LOW_NIBBLE : 0));
}

}  // namespace

size_t cand_planes_size(int W, int H) {
    const size_t S = static_cast<size_t>(W + 3) / 4 * 4;
    const size_t half = static_cast<size_t>(((W + 1) / 2 + 3) / 4 * 4) * ((H + 1) / 2);
    return static_cast<size_t>(imax(W, H)) * 4 + 5 * S * H + half;
}

HRRECT cand_search_region(const HRIMAGEINFO* info, const KEISENPARAM* kp) {
    const int w = kp->window, h = w / 2, W = info->width, H = info->height;
    HRRECT r;
    r.x1 = imax(info->region.x1 - w, h);
    r.y1 = imax(info->region.y1 - w, h);
    r.x2 = info->region.x2 + w >= W - h ? W - h - 1 : info->region.x2 + w;
    r.y2 = info->region.y2 + w >= H - h ? H - h - 1 : info->region.y2 + w;
    return r;
}

void FilterRuns(uint8_t* plane, int stride, const HRRECT* rg, int n, int g, int d, uint8_t* scratch) {
    if (rg->x1 > rg->x2 || rg->y1 > rg->y2) return;
    const int w = rg->x2 - rg->x1 + 1, h = rg->y2 - rg->y1 + 1;
    if (d == 1) {
        for (int y = rg->y1; y <= rg->y2; ++y) filter_line(plane + static_cast<size_t>(y) * stride + rg->x1, 1, w, n, g);
    } else if (scratch) {
        to_columns(plane, stride, *rg, scratch);
        for (int x = 0; x < w; ++x) filter_line(scratch + static_cast<size_t>(x) * h, 1, h, n, g);
        from_columns(scratch, plane, stride, *rg);
    } else {
        for (int x = rg->x1; x <= rg->x2; ++x)
            filter_line(plane + static_cast<size_t>(rg->y1) * stride + x, stride, h, n, g);
    }
}

void EraseDottedBands(uint8_t* edge, int stride, int W, int H, const WORKKEISEN* dots, int count,
                      const KEISENPARAM* kp, int d) {
    if (!dots) return;
    const int e = kp->lenP4 / 2;
    // (u, v): u along, v across; the plane is addressed through the direction.
    const int U = d == 1 ? W : H, V = d == 1 ? H : W;
    auto at = [&](int u, int v) -> uint8_t& {
        return d == 1 ? edge[static_cast<size_t>(v) * stride + u] : edge[static_cast<size_t>(u) * stride + v];
    };
    for (int i = 0; i < count; ++i) {
        const WORKKEISEN& k = dots[i];
        if (k.score < 60) continue;
        const int a1 = d == 1 ? k.x1 : k.y1, a2 = imin(d == 1 ? k.x2 : k.y2, U - 1);
        const int c1 = d == 1 ? k.y1 : k.x1, c2 = d == 1 ? k.y2 : k.x2;
        if (a1 > a2) continue;
        bool clear = a2 - a1 > kp->cellSpan;
        if (!clear) {
            // Two separate dark strips across the band.
            const int n = a2 - a1 + 1;
            bool dark = false, lightAfterDark = false;
            for (int v = imax(0, c1 - e); v <= imin(V - 1, c2 + e) && !clear; ++v) {
                int on = 0;
                for (int u = a1; u <= a2; ++u) on += at(u, v) != 0;
                if (4 * on > 3 * n) {
                    if (lightAfterDark) clear = true;
                    dark = true;
                } else if (4 * (n - on) > 3 * n && dark) {
                    lightAfterDark = true;
                }
            }
        }
        if (!clear) continue;
        for (int c : {c1, c2})
            for (int v = imax(0, c - e); v <= imin(V - 1, c + e); ++v)
                for (int u = a1; u <= a2; ++u) at(u, v) = 0;
    }
}

namespace {

// A run of at least lenP5x4 line bytes along line v, from ua to ub (through the zero byte
// that ends it, or to the line's end).
struct LongRun {
    int v, ua, ub;
};

// The long runs of one line of len bytes from a1 (contiguous bytes), appended to runs.
void collect_long_runs(const uint8_t* p, int len, int a1, int v, int k0, std::vector<LongRun>& runs) {
    for (int i = keisen_next_nonzero(p, 0, len); i < len; i = keisen_next_nonzero(p, i, len)) {
        int e = i;
        while (e < len && p[e]) ++e;
        if (e - i >= k0) runs.push_back(LongRun{v, a1 + i, e < len ? a1 + e : a1 + len - 1});
        i = e;
    }
}

// The edge bytes within lenP4 + 1 across of each long run cleared.
void clear_long_runs(uint8_t* edge, int stride, int V, const std::vector<LongRun>& runs, const KEISENPARAM* kp, int d) {
    const int reach = kp->lenP4 + 1;
    for (const LongRun& r : runs) {
        const int wa = imax(0, r.v - reach), wb = imin(V - 1, r.v + reach);
        if (wa > wb) continue;
        if (d == 1) {
            for (int w = wa; w <= wb; ++w) memset(edge + static_cast<size_t>(w) * stride + r.ua, 0, r.ub - r.ua + 1);
        } else {
            for (int u = r.ua; u <= r.ub; ++u) memset(edge + static_cast<size_t>(u) * stride + wa, 0, wb - wa + 1);
        }
    }
}

}  // namespace

void ClearAroundLongRuns(const uint8_t* line, uint8_t* edge, int stride, int W, int H, const HRRECT* sr,
                         const KEISENPARAM* kp, int d, uint8_t* scratch) {
    const int x1 = imax(sr->x1, 0), y1 = imax(sr->y1, 0), x2 = imin(sr->x2, W - 1), y2 = imin(sr->y2, H - 1);
    if (x1 > x2 || y1 > y2) return;
    const int a1 = d == 1 ? x1 : y1, a2 = d == 1 ? x2 : y2, c1 = d == 1 ? y1 : x1, c2 = d == 1 ? y2 : x2;
    const int k0 = kp->lenP5x4;
    std::vector<LongRun> runs;
    // A run ending at a zero byte clears through that byte; one ending at the line's end
    // clears to the end.
    const int len = a2 - a1 + 1;
    const bool transposed = d != 1 && scratch;
    if (transposed) to_columns(line, stride, HRRECT{x1, y1, x2, y2}, scratch);
    for (int v = c1; v <= c2; ++v) {
        if (d == 1 || transposed) {
            const uint8_t* p = d == 1 ? line + static_cast<size_t>(v) * stride + a1
                                      : scratch + static_cast<size_t>(v - c1) * len;
            collect_long_runs(p, len, a1, v, k0, runs);
            continue;
        }
        int k = 0;
        for (int u = a1; u <= a2; ++u) {
            if (line[static_cast<size_t>(u) * stride + v]) {
                ++k;
                continue;
            }
            if (k >= k0) runs.push_back(LongRun{v, u - k, u});
            k = 0;
        }
        if (k >= k0) runs.push_back(LongRun{v, a2 - k + 1, a2});
    }
    clear_long_runs(edge, stride, d == 1 ? H : W, runs, kp, d);
}

namespace {

// CAND_CLASS4 where a pixel holds class 4 without class 8 (a pixel that closes a gap).
TABLE_ROW_KERNEL
void lone4_row(int n, const uint8_t* __restrict r, uint8_t* __restrict on) {
    for (int i = 0; i < n; ++i) on[i] = (r[i] & CAND_CLASS4) && !(r[i] & CAND_CLASS8) ? CAND_CLASS4 : 0;
}

// Whether any of n bytes holds class 4 without class 8, eight at a time.
inline bool has_lone4(const uint8_t* p, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        memcpy(&w, p + i, 8);
        if ((w & ~(w >> 1)) & 0x0404040404040404ull) return true;  // bit 2 set, bit 3 clear
    }
    for (; i < n; ++i)
        if ((p[i] & CAND_CLASS4) && !(p[i] & CAND_CLASS8)) return true;
    return false;
}

// A row between two: the class 4 of the row above where the one below closes, and the other way.
TABLE_ROW_KERNEL
void close_across(int n, const uint8_t* __restrict up, const uint8_t* __restrict onUp, const uint8_t* __restrict down,
                  const uint8_t* __restrict onDown, uint8_t* __restrict r) {
    for (int i = 0; i < n; ++i) r[i] |= (up[i] & onDown[i]) | (down[i] & onUp[i]);
}

// A row along itself, from its copy b and closing bytes on (both readable one byte before
// and after the n).
TABLE_ROW_KERNEL
void close_along(int n, const uint8_t* __restrict b, const uint8_t* __restrict on, uint8_t* __restrict r) {
    for (int i = 0; i < n; ++i) r[i] = b[i] | (b[i - 1] & on[i + 1]) | (b[i + 1] & on[i - 1]);
}

}  // namespace

// A pixel holding class 4 without class 8 passes the class 4 of the pixel two steps across
// (d 1: rows, d 2: columns) to the one between, all from the plane as it was. Only rows next
// to such pixels change, so the others are passed over; the original rows a changed row
// still needs are kept in the scratch plane.
void CloseAcrossGaps(uint8_t* line, uint8_t* scratch, int stride, int W, int H, const HRRECT* sr, int d,
                     uint8_t* rows) {
    const int ya = imax(d == 1 ? 2 : 1, sr->y1), yb = imin(H - (d == 1 ? 3 : 2), sr->y2);
    const int xa = imax(d == 1 ? 1 : 2, sr->x1), xb = imin(W - (d == 1 ? 2 : 3), sr->x2);
    if (ya > yb || xa > xb) return;
    const int n = xb - xa + 1;
    auto row = [&](int y) { return line + static_cast<size_t>(y) * stride; };
    uint8_t* const copyA = scratch;
    uint8_t* const copyB = scratch + stride;
    uint8_t* const onUp = scratch + 2 * static_cast<size_t>(stride);
    uint8_t* const onDown = scratch + 3 * static_cast<size_t>(stride);
    if (d != 1) {
        // copyA and onUp hold one row from xa - 1 to xb + 1.
        onUp[xa - 1] = onUp[xb + 1] = 0;
        for (int y = ya; y <= yb; ++y) {
            uint8_t* r = row(y);
            if ((rows && !(rows[y] & CAND_ROW_LONE4)) || !has_lone4(r + xa, n)) continue;
            memcpy(copyA + xa - 1, r + xa - 1, static_cast<size_t>(n) + 2);
            lone4_row(n, r + xa, onUp + xa);
            close_along(n, copyA + xa, onUp + xa, r + xa);
        }
        return;
    }
    std::vector<uint8_t> closing(static_cast<size_t>(yb - ya + 1));
    for (int y = ya; y <= yb; ++y)
        closing[y - ya] = (!rows || (rows[y] & CAND_ROW_LONE4)) && has_lone4(row(y) + xa, n);
    auto closes = [&](int y) { return y >= ya && y <= yb && closing[y - ya]; };
    uint8_t* const zero = scratch + 4 * static_cast<size_t>(stride);
    memset(zero + xa, 0, static_cast<size_t>(n));
    const uint8_t* above = row(ya - 1);  // the row above as it was
    uint8_t* spare = copyA;
    for (int y = ya; y <= yb; ++y) {
        uint8_t* r = row(y);
        const bool fromAbove = closes(y - 1), fromBelow = closes(y + 1);
        if (!fromAbove && !fromBelow) {
            above = r;
            continue;
        }
        memcpy(spare + xa, r + xa, static_cast<size_t>(n));
        // The row may now hold class 4, and class 4 alone.
        if (rows) rows[y] |= CAND_CLASS4 | CAND_ROW_LONE4;
        if (fromAbove) lone4_row(n, above + xa, onUp + xa);
        if (fromBelow) lone4_row(n, row(y + 1) + xa, onDown + xa);
        close_across(n, above + xa, fromAbove ? onUp + xa : zero + xa, row(y + 1) + xa,
                     fromBelow ? onDown + xa : zero + xa, r + xa);
        above = spare;
        spare = spare == copyA ? copyB : copyA;
    }
}

namespace {

int compare_keys(const LABELITEM* a, const LABELITEM* b, int d) {
    const int32_t ka[4] = {d == 1 ? a->y1 : a->x1, d == 1 ? a->y2 : a->x2, d == 1 ? a->x1 : a->y1,
                           d == 1 ? a->x2 : a->y2};
    const int32_t kb[4] = {d == 1 ? b->y1 : b->x1, d == 1 ? b->y2 : b->x2, d == 1 ? b->x1 : b->y1,
                           d == 1 ? b->x2 : b->y2};
    for (int i = 0; i < 4; ++i)
        if (ka[i] != kb[i]) return ka[i] < kb[i] ? -1 : 1;
    if (a->pixels != b->pixels) return a->pixels > b->pixels ? -1 : 1;
    return a->label < b->label ? -1 : a->label > b->label;
}

}  // namespace

int cand_compare_h(const void* a, const void* b) {
    return compare_keys(static_cast<const LABELITEM*>(a), static_cast<const LABELITEM*>(b), 1);
}
int cand_compare_v(const void* a, const void* b) {
    return compare_keys(static_cast<const LABELITEM*>(a), static_cast<const LABELITEM*>(b), 2);
}

int LabelCandidatePixels(const uint8_t* line, int stride, LABELMAP* map, const HRRECT* sr, int c,
                         const KEISENPARAM* kp, int d, const uint8_t* rows) {
    const int W = map->width, H = map->height;
    const int ya = imax(1, sr->y1), yb = imin(H - 2, sr->y2), xa = imax(1, sr->x1), xb = imin(W - 2, sr->x2);
    LabelMapExcludeOutside(map, xa, ya, xb, yb);
    const int causal = map->count == 0;
    const int32_t before = map->count;
    for (int y = ya; y <= yb; ++y) {
        if (rows && !(rows[y] & c)) continue;
        const uint8_t* r = line + static_cast<size_t>(y) * stride;
        int32_t* l = map->labels + static_cast<size_t>(y) * W;
        // Candidate pixels are few: the scan jumps from one to the next.
        const int n = xb - xa + 1;
        for (int x = xa; x <= xb; ++x) {
            x = xa + keisen_next_with_bits(r + xa, x - xa, n, static_cast<uint8_t>(c));
            if (x > xb) break;
            // A candidate across the rows has its next pixels right below: their labels and
            // the neighbours they read are fetched two rows ahead.
            if (y + 2 < H) __builtin_prefetch(l + x + 2 * static_cast<ptrdiff_t>(W));
            const uint8_t b = r[x];
            const int32_t cur = l[x];
            if (cur == -1 || (cur > 0 && (map->items[cur - 1].flags & c))) continue;
            const int32_t flags = c == CAND_CLASS4 ? (d | CAND_CLASS4) : (d | CAND_CLASS8 | (b & CAND_LOW_NIBBLE));
            const int32_t key = d | CAND_CLASS_MASK | ((b & CAND_CLASS8) ? (b & CAND_LOW_NIBBLE) : 0);
            int rf = 0;
            int32_t j = LabelMapMergeNeighboursAt(map, x, y, flags, key, &rf, 0, causal);
            if (rf & 2) LabelMapRecolourNeighboursAt(map, x, y, flags, key);
            if (j > 0 && cur > 0 && j >= cur) continue;
            if (j <= 0) j = map->count + 1;
            const int rc = LabelMapSetPixelAt(map, x, y, j, flags);
            if (rc != 0) {
                LabelMapFree(map);
                return rc;
            }
        }
    }
    // Each pixel is visited once, so only the items from before this pass can have lost
    // pixels (or boxes changed by the steps between passes); the ones it made have gained
    // pixels only, their boxes and counts exact.
    for (int32_t l = 1; l <= before; ++l) LabelMapRecountItem(map, l);
    // Joined, the short and thick ones dropped, compacted and sorted: one relabelling.
    const auto dropShort = [](LABELMAP* m, void* context) {
        const KEISENPARAM* p = static_cast<const KEISENPARAM*>(context);
        for (int i = 0; i < m->count; ++i) {
            LABELITEM& it = m->items[i];
            if (it.label <= 0) continue;
            const int dir = (it.flags & CAND_DIR_MASK) == 2 ? 2 : 1;
            const Axes a = axes(it, dir);
            const int length = *a.amax - *a.amin + 1, thickness = *a.cmax - *a.cmin;
            if (length < p->lenP5 || length < 5 * thickness + 5) kill(it);
        }
    };
    int rc = LabelMapResolveCompactSort(map, dropShort, const_cast<KEISENPARAM*>(kp),
                                        d == 1 ? cand_compare_h : cand_compare_v);
    if (rc != 0) {
        LabelMapFree(map);
        return rc;
    }
    return 0;
}

namespace {

// Zero where the erase map holds no run (0x11) of n pixels.
TABLE_ROW_KERNEL
void keep_runs_row(int n, const uint8_t* __restrict e, uint8_t* __restrict m) {
    for (int i = 0; i < n; ++i) m[i] = (e[i] & 0x11) ? m[i] : 0;
}

}  // namespace

void BuildSearchMask(const HRIMAGEINFO* info, const LABELMAP* charMap, const KEISENAREA* area,
                     const uint8_t* eraseMap, uint8_t* mask) {
    const int W = info->width, H = info->height, S = info->stride8;
    for (int y = 0; y < H; ++y) {
        memset(mask + static_cast<size_t>(y) * S, 7, W);
        memset(mask + static_cast<size_t>(y) * S + W, 0, S - W);
    }
    if (charMap && charMap->items) {
        for (int i = 0; i < charMap->count; ++i) {
            const LABELITEM& it = charMap->items[i];
            if (it.label < 0 || (it.flags & ~1) != 2) continue;
            const int xa = imax(it.x1 - 1, 0), ya = imax(it.y1 - 1, 0), xb = imin(it.x2 + 1, W - 1),
                      yb = imin(it.y2 + 1, H - 1);
            // The box is cleared; the ring around it where the erase map holds no run.
            const auto ring = [&](int y, int x1, int x2) {
                const size_t o = static_cast<size_t>(y) * S;
                if (eraseMap)
                    keep_runs_row(x2 - x1 + 1, eraseMap + o + x1, mask + o + x1);
                else if (x1 <= x2)
                    memset(mask + o + x1, 0, static_cast<size_t>(x2 - x1 + 1));
            };
            const int ia = imax(it.x1, xa), ib = imin(it.x2, xb);
            for (int y = ya; y <= yb; ++y) {
                if (y < it.y1 || y > it.y2 || ia > ib) {
                    ring(y, xa, xb);
                    continue;
                }
                ring(y, xa, ia - 1);
                memset(mask + static_cast<size_t>(y) * S + ia, 0, static_cast<size_t>(ib - ia + 1));
                ring(y, ib + 1, xb);
            }
        }
    }
    if (area && area->outside) {
        for (int i = 0; i < area->outsideCount; ++i) {
            const HRRECT& r = area->outside[i];
            const int x1 = imax(r.x1, 0), x2 = imin(r.x2, W - 1);
            if (x1 > x2) continue;
            for (int y = imax(r.y1, 0); y <= imin(r.y2, H - 1); ++y)
                memset(mask + static_cast<size_t>(y) * S + x1, 0, static_cast<size_t>(x2 - x1 + 1));
        }
    }
}

namespace {

// The flags of a class row (CAND_ROW_LONE4 and the classes its pixels hold) while it is in
// the cache.
uint8_t row_flags(const uint8_t* l, int n) {
    uint8_t any = 0;
    int i = table_next_nonzero(l, 0, n);
    if (i == n) return 0;
    for (; i < n; ++i) any |= l[i];
    return static_cast<uint8_t>((any & (CAND_CLASS4 | CAND_CLASS8)) | (has_lone4(l, n) ? CAND_ROW_LONE4 : 0));
}

// The class flags of the line plane from the line and edge planes (the line plane made
// zero outside the search region; every pixel class 4 inside it for a small region).
void class_plane(const CANDPLANES* pl, int S, int H, const HRRECT& sr, bool small, uint8_t* rows = nullptr) {
    const int cx1 = imax(sr.x1, 0), cx2 = imin(sr.x2, S - 1);
    for (int y = 0; y < H; ++y) {
        uint8_t* l = pl->linePlane + static_cast<size_t>(y) * S;
        const uint8_t* e = pl->edgePlane + static_cast<size_t>(y) * S;
        if (rows) rows[y] = 0;
        if (y < sr.y1 || y > sr.y2 || cx1 > cx2) {
            memset(l, 0, S);
            continue;
        }
        memset(l, 0, static_cast<size_t>(cx1));
        if (small)
            memset(l + cx1, CAND_CLASS4, static_cast<size_t>(cx2 - cx1 + 1));
        else
            class_row(cx2 - cx1 + 1, e + cx1, l + cx1);
        memset(l + cx2 + 1, 0, static_cast<size_t>(S - 1 - cx2));
        if (rows) rows[y] = row_flags(l + cx1, cx2 - cx1 + 1);
    }
}

// The line and edge planes filtered along rows, the edge bytes around the line plane's long
// runs cleared and the class flags made; the long runs are listed as each row is filtered.
void row_classes(HRIMAGEINFO* info, const WORKKEISEN* dots, int dotCount, CANDPLANES* pl, const KEISENPARAM* kp,
                 const HRRECT& sr, uint8_t* rows) {
    const int W = info->width, H = info->height, S = info->stride8, w = sr.x2 - sr.x1 + 1;
    std::vector<LongRun> runs;
    for (int y = sr.y1; y <= sr.y2; ++y) {
        uint8_t* p = pl->linePlane + static_cast<size_t>(y) * S + sr.x1;
        filter_line(p, 1, w, kp->lenP5 + 1, 0);
        collect_long_runs(p, w, sr.x1, y, kp->lenP5x4, runs);
    }
    hrimageinfo_edge_plane(info, &sr, 0, kp->len0035, pl->searchMask, reinterpret_cast<int16_t*>(pl->halfPlanes),
                           pl->profile, pl->halfPlane, 1, pl->edgePlane);
    EraseDottedBands(pl->edgePlane, S, W, H, dots, dotCount, kp, 1);
    FilterRuns(pl->edgePlane, S, &sr, kp->lenP5x4 + 1, 1, 1, pl->halfPlanes);
    clear_long_runs(pl->edgePlane, S, H, runs, kp, 1);
    class_plane(pl, S, H, sr, false, rows);
}

// Whether the columns' pass below can keep the line plane's transposed copy at the end of
// the half-size work areas while the edge plane is made (its smoothed half-size page takes
// their start).
bool columns_fit(const HRIMAGEINFO* info, const HRRECT& sr) {
    const size_t smoothed = sizeof(int16_t) * static_cast<size_t>(info->half_width) * info->half_height;
    const size_t copy = static_cast<size_t>(sr.x2 - sr.x1 + 1) * (sr.y2 - sr.y1 + 1);
    return smoothed + copy <= 2 * static_cast<size_t>(info->stride8) * info->height;
}

// The same along columns: both planes are filtered as transposed copies in the half-size
// work areas (the line plane's at their end, beside the edge plane's smoothed page, the edge
// plane's at their start once that is made), the edge bytes cleared there, and the class
// flags transposed back into the line plane. Only the region's edge bytes are read after, so
// those outside it are not cleared.
void column_classes(HRIMAGEINFO* info, const WORKKEISEN* dots, int dotCount, CANDPLANES* pl, const KEISENPARAM* kp,
                    const HRRECT& sr) {
    const int W = info->width, H = info->height, S = info->stride8;
    const int w = sr.x2 - sr.x1 + 1, h = sr.y2 - sr.y1 + 1;
    uint8_t* const edges = pl->halfPlanes;
    uint8_t* const lines = pl->halfPlanes + 2 * static_cast<size_t>(S) * H - static_cast<size_t>(w) * h;
    std::vector<LongRun> runs;
    to_columns(pl->linePlane, S, sr, lines);
    for (int x = 0; x < w; ++x) {
        uint8_t* p = lines + static_cast<size_t>(x) * h;
        filter_line(p, 1, h, kp->lenP5 + 1, 0);
        collect_long_runs(p, h, sr.y1, sr.x1 + x, kp->lenP5x4, runs);
    }
    hrimageinfo_edge_plane(info, &sr, 0, kp->len0035, pl->searchMask, reinterpret_cast<int16_t*>(pl->halfPlanes),
                           pl->profile, pl->halfPlane, 2, pl->edgePlane);
    EraseDottedBands(pl->edgePlane, S, W, H, dots, dotCount, kp, 2);
    to_columns(pl->edgePlane, S, sr, edges);
    for (int x = 0; x < w; ++x) filter_line(edges + static_cast<size_t>(x) * h, 1, h, kp->lenP5x4 + 1, 1);
    const int reach = kp->lenP4 + 1;
    for (const LongRun& r : runs) {
        const int wa = imax(sr.x1, r.v - reach), wb = imin(sr.x2, r.v + reach);
        for (int x = wa; x <= wb; ++x)
            memset(edges + static_cast<size_t>(x - sr.x1) * h + (r.ua - sr.y1), 0, r.ub - r.ua + 1);
    }
    // The copies share their layout: the class flags of the whole region in one pass along
    // them, then transposed back.
    class_row(w * h, edges, lines);
    from_columns(lines, pl->linePlane, S, sr);
    for (int y = 0; y < H; ++y) {
        uint8_t* l = pl->linePlane + static_cast<size_t>(y) * S;
        if (y < sr.y1 || y > sr.y2) {
            memset(l, 0, S);
            continue;
        }
        memset(l, 0, static_cast<size_t>(sr.x1));
        memset(l + sr.x2 + 1, 0, static_cast<size_t>(S - 1 - sr.x2));
    }
}

}  // namespace

int ExtractCandidateDir(HRIMAGEINFO* info, const LABELMAP* charMap, LABELMAP* map, const WORKKEISEN* dots,
                        int dotCount, CANDPLANES* pl, const KEISENPARAM* kp, int d) try {
    const int W = info->width, H = info->height, S = info->stride8;
    const HRRECT sr = cand_search_region(info, kp);
    int rc = hrimageinfo_ruled_line_niblack_shared(info, &sr, kp->window2, kp->window3, kp->count5, pl->searchMask,
                                                   d, &pl->linePlane, pl->lineShare);
    if (rc != 0) return rc;
    const bool small = info->region.x2 - info->region.x1 + 1 < kp->lenP5x4 &&
                       info->region.y2 - info->region.y1 + 1 < kp->lenP5x4;
    const bool inside = sr.x1 >= 0 && sr.y1 >= 0 && sr.x1 <= sr.x2 && sr.y1 <= sr.y2 && sr.x2 < W && sr.y2 < H;
    // Row flags where the class rows are made along the rows (while they are in the cache).
    std::vector<uint8_t> rowFlags;
    if (!small && inside && d == 1) {
        rowFlags.resize(static_cast<size_t>(H));
        row_classes(info, dots, dotCount, pl, kp, sr, rowFlags.data());
    } else if (!small && inside && columns_fit(info, sr)) {
        column_classes(info, dots, dotCount, pl, kp, sr);
    } else {
        // The half-size work areas are free before and after the edge plane: scratch of the
        // run filters.
        FilterRuns(pl->linePlane, S, &sr, kp->lenP5 + 1, 0, d, pl->halfPlanes);
        if (small) {
            memset(pl->edgePlane, 0, static_cast<size_t>(S) * H);
        } else {
            hrimageinfo_edge_plane(info, &sr, 0, kp->len0035, pl->searchMask,
                                   reinterpret_cast<int16_t*>(pl->halfPlanes), pl->profile, pl->halfPlane, d,
                                   pl->edgePlane);
            EraseDottedBands(pl->edgePlane, S, W, H, dots, dotCount, kp, d);
            FilterRuns(pl->edgePlane, S, &sr, kp->lenP5x4 + 1, 1, d, pl->halfPlanes);
            ClearAroundLongRuns(pl->linePlane, pl->edgePlane, S, W, H, &sr, kp, d, pl->halfPlanes);
        }
        class_plane(pl, S, H, sr, small);
    }
    uint8_t* const rows = rowFlags.empty() ? nullptr : rowFlags.data();
    CloseAcrossGaps(pl->linePlane, pl->edgePlane, S, W, H, &sr, d, rows);
    rc = LabelCandidatePixels(pl->linePlane, S, map, &sr, CAND_CLASS4, kp, d, rows);
    if (rc != 0) return rc;
    rc = SplitAtValleys(info, map, d);
    if (rc != 0) return rc;
    MergeNested(info, map, kp, d);
    int failure = 0;
    if (!chkFlatLabel(info, map, 0, map->count, kp, d, CAND_CLASS4, &failure)) return failure ? failure : 1;
    rc = LabelCandidatePixels(pl->linePlane, S, map, &sr, CAND_CLASS8, kp, d, rows);
    if (rc != 0) return rc;
    for (int i = 0; i < map->count; ++i) {
        LABELITEM& it = map->items[i];
        if (it.label <= 0 || !(it.flags & CAND_CLASS8)) continue;
        int large = 0, smallCount = 0;
        TouchesCharacters(&it, charMap, kp->areaSmall, kp->window, d, &large, &smallCount);
        if (large > smallCount) {
            kill(it);
            continue;
        }
        int without = 0, with = 0;
        CountContrastPositions(info, &it, kp->contrastMin, d, &without, &with);
        if (without > with) kill(it);
    }
    const int L = (kp->len0035 + 1) / 2;
    for (int i = 0; i < map->count; ++i) {
        LABELITEM& it = map->items[i];
        if (it.label <= 0 || !(it.flags & CAND_CLASS8)) continue;
        const Axes a = axes(it, d);
        *a.amin = imin(*a.amin + L, *a.amax);
        *a.amax = imax(*a.amax - L, *a.amin);
    }
    if (map->count > 0 && !chkFlatLabel(info, map, 0, map->count, kp, d, CAND_CLASS8, &failure))
        return failure ? failure : 1;
    // Both collinear merges' flattenings and the compaction after the border test, as one
    // relabelling: the test reads the pixels through the tables so far.
    std::vector<int32_t> table(static_cast<size_t>(map->count) + 1), next;
    const int32_t n = map->count;
    const auto flatten = [&](bool compactOnly) {
        next.assign(static_cast<size_t>(map->count) + 1, 0);
        const int32_t before = map->count;
        if (compactOnly)
            LabelMapCompactItems(map, next.data());
        else
            LabelMapFlattenItems(map, next.data());
        LabelMapThenTable(table.data(), n, next.data(), before);
    };
    MergeCollinearItems(map, kp, CAND_CLASS4, d);
    LabelMapFlattenItems(map, table.data());
    MergeCollinearItems(map, kp, 0, d);
    flatten(false);
    for (int i = 0; i < map->count; ++i) {
        LABELITEM& it = map->items[i];
        if (it.label <= 0 || (it.flags & CAND_CLASS_MASK) != CAND_CLASS8) continue;
        const Axes a = axes(it, d);
        const int G = *a.amax - *a.amin;
        if (G >= 2 * kp->cellSpan) continue;
        if ((2 * G + 2) / kp->cellSpan + kp->lenP4 < *a.cmax - *a.cmin + 1)
            kill(it);
        else if (IsAreaBorder(info, map, &it, kp, d, table.data(), n))
            kill(it);
    }
    flatten(true);
    rc = LabelMapRelabelPixels(map, table.data(), n);
    if (rc == 0) rc = SplitAtValleys(info, map, d);
    if (rc != 0) return rc;
    MergeParallel(info, map, kp, d);
    return 0;
} catch (const std::bad_alloc&) {
    return 1;
}

int ExtractKeisenCandidate(const HRIMAGEINFO* src, const LABELMAP* charMap, LABELMAP* hMap, LABELMAP* vMap,
                           const WORKKEISEN* hDots, int hCount, const WORKKEISEN* vDots, int vCount,
                           const KEISENPARAM* kp, const KEISENAREA* area, const uint8_t* eraseMap) {
    if (!src || !hMap || !vMap || !kp || !src->gray8 || !src->region_bits || !src->nib_threshold) return 2;
    HRIMAGEINFO info = *src;
    const int W = info.width, H = info.height;
    const HRREGION& g = info.region;
    int rc = LabelMapInitKept(hMap, W, H, g.x1, g.y1, g.x2, g.y2);
    if (rc == 0) rc = LabelMapInitKept(vMap, W, H, g.x1, g.y1, g.x2, g.y2);
    if (rc != 0) {
        LabelMapFree(hMap);
        LabelMapFree(vMap);
        return rc;
    }
    CANDPLANES pl{};
    pl.width = W, pl.height = H;
    pl.size = cand_planes_size(W, H);
    // Not cleared: the search mask is written whole below, the line plane where it is made,
    // and the edge plane and its work areas before they are read (or cleared, for a small
    // region), in either direction.
    pl.base = static_cast<uint8_t*>(table_block_take_hinted(pl.size));
    if (!pl.base) {
        LabelMapFree(hMap);
        LabelMapFree(vMap);
        return 1;
    }
    const size_t SH = static_cast<size_t>(info.stride8) * H;
    pl.colour = info.rgb24;
    pl.linePlane = pl.base;
    pl.edgePlane = pl.base + SH;
    pl.searchMask = pl.base + 2 * SH;
    pl.halfPlanes = pl.base + 3 * SH;
    pl.profile = reinterpret_cast<int32_t*>(pl.base + 5 * SH);
    pl.halfPlane = pl.base + 5 * SH + static_cast<size_t>(imax(W, H)) * 4;

    BuildSearchMask(&info, charMap, area, eraseMap, pl.searchMask);
    HRLINESHARE lineShare{};
    pl.lineShare = &lineShare;
    rc = ExtractCandidateDir(&info, charMap, hMap, hDots, hCount, &pl, kp, 1);
    if (rc == 0 && hMap->count < 2) {
        hrimageinfo_line_share_free(&lineShare);
        LabelMapFree(hMap);
        table_block_give(pl.base, pl.size);
        return 0;
    }
    // The second direction needs no cleared planes: the line plane is cleared where it is
    // made, and the edge plane and its half-size work areas are written whole before they
    // are read (or cleared, for a small region).
    if (rc == 0) rc = ExtractCandidateDir(&info, charMap, vMap, vDots, vCount, &pl, kp, 2);
    hrimageinfo_line_share_free(&lineShare);
    pl.lineShare = nullptr;
    if (rc == 0 && vMap->count < 2) {
        LabelMapFree(hMap);
        LabelMapFree(vMap);
        table_block_give(pl.base, pl.size);
        return 0;
    }
    if (rc == 0) rc = CheckVerticalInRows(&info, hMap, vMap, hDots, hCount, vDots, vCount, kp);
    table_block_give(pl.base, pl.size);
    if (rc != 0) {
        LabelMapFree(hMap);
        LabelMapFree(vMap);
    }
    return rc;
}
