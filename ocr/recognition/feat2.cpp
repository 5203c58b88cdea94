// Character normalisation and the directional contour feature.
#include "feat2.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "memcorewrapper.h"
#include "pixel_words.h"

namespace {

constexpr int kGrid = 52;
constexpr int kMaxSide = 48;

bool source_black(const ocr_bit_image* im, int x, int y) {
    return (im->bits[size_t(y) * size_t(im->bytes_per_line) + size_t(x >> 3)] >> (7 - (x & 7))) & 1;
}

void clear_grid(ocr_char_grid* g) {
    memset(g->cells, 0, sizeof g->cells);
    g->width = 0;
    g->height = 0;
}

// Output samples of an axis of `length` source pixels at the given 16.16 step.
int scaled_count(int length, int64_t step, bool common) {
    if (step == 0) return 1;
    int64_t n = ((int64_t(length) - 1) * 131072 + step) / (2 * step) + (common ? 1 : 0);
    if (n > 0 && int64_t(length) - 1 < (step * (n - 1) + 32768) / 65536) --n;
    return int(std::clamp<int64_t>(n, 1, kMaxSide));
}

int enlarged_count(int64_t last, int64_t step) {
    int64_t n = (last * 131072 + step) / (2 * step);
    if (last >= (step * n + 32768) / 65536) ++n;
    return int(std::clamp<int64_t>(n, 1, kMaxSide));
}

}  // namespace

void feat2_normalize_copy(const ocr_bit_image* im, int x1, int y1, int w, int h, ocr_char_grid* g) {
    w = std::min(w, kMaxSide);
    h = std::min(h, kMaxSide);
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) g->cells[i + 2][j + 2] = source_black(im, x1 + j, y1 + i);
    g->width = w;
    g->height = h;
}

void feat2_normalize_scale(const ocr_bit_image* im, int x1, int y1, int w, int h, int a, bool perAxis,
                           ocr_char_grid* g) {
    const int64_t sx = ((int64_t(perAxis ? w : a) - 1) * 65536) / 47;
    const int64_t sy = ((int64_t(perAxis ? h : a) - 1) * 65536) / 47;
    const int nw = scaled_count(w, sx, !perAxis);
    const int nh = scaled_count(h, sy, !perAxis);
    // The sampled columns are the same on every row.
    int xs[kGrid];
    for (int j = 0; j < nw && j < kGrid; ++j) xs[j] = int(std::min<int64_t>(x1 + (32768 + j * sx) / 65536, x1 + w - 1));
    // Their bytes and the shifts that bring their pixels to bit 0.
    int byteAt[kGrid], shiftBy[kGrid];
    for (int j = 0; j < nw && j < kGrid; ++j) {
        byteAt[j] = xs[j] >> 3;
        shiftBy[j] = 7 - (xs[j] & 7);
    }
    for (int i = 0; i < nh; ++i) {
        const int y = std::min<int64_t>(y1 + (32768 + i * sy) / 65536, y1 + h - 1);
        const uint8_t* row = im->bits + size_t(y) * size_t(im->bytes_per_line);
        uint8_t* cells = g->cells[i + 2] + 2;
        for (int j = 0; j < nw; ++j) cells[j] = (row[byteAt[j]] >> shiftBy[j]) & 1;
    }
    g->width = nw;
    g->height = nh;
}

// The box enlarged f times (+1 black, -1 white) in a border of two zero rows and columns;
// each output cell is the sign of the sum of its (2r + 1)^2 window there. The enlarged rows
// repeat each source row f times: a window sums, for every source row its rows cover (as
// often as they cover it), the source pixels its columns cover (as often as they cover
// them), so the enlarged image itself is never built.
int feat2_normalize_enlarge(const ocr_bit_image* im, int x1, int y1, int w, int h, int a, bool perAxis,
                            ocr_char_grid* g, int* factor, int* window) {
    const int f = perAxis ? 2 : std::min(47 / std::max(a, 1) + 1, 4);
    const int64_t sy = ((int64_t(perAxis ? f * h : f * a) - 1) * 65536) / 47;
    const int64_t sx = ((int64_t(perAxis ? f * w : f * a) - 1) * 65536) / 47;
    const int lastY = f * h - 1, lastX = f * w - 1;
    const int nh = enlarged_count(lastY, sy), nw = enlarged_count(lastX, sx);
    const int r = f == 4 ? 2 : 1;
    // Sums over each output column's window, per source row; the source row's bytes.
    const int lead = x1 & 7;
    const size_t rowBytes = size_t(lead + w + 7) / 8;
    // A character's sums fit a buffer on the stack (an enlarged box is at most 48 source rows
    // of 48 columns); the engine's allocator only for larger ones.
    const size_t workBytes = size_t(h) * size_t(nw) * sizeof(int16_t) + rowBytes + 2;
    alignas(16) int16_t local[kMaxSide * kMaxSide + 16];
    const bool onStack = workBytes <= sizeof local;
    auto* work = onStack ? local : static_cast<int16_t*>(ocr_mem_malloc(workBytes, OCR_MEM_HERE));
    if (!work) return -1;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(work + size_t(h) * size_t(nw));
    bytes[rowBytes] = bytes[rowBytes + 1] = 0;
    // The source indexes a window centred on enlarged position `centre` covers (at most three,
    // consecutive: f >= 2, 2r + 1 <= 5), and how often.
    struct cover {
        int at[3], times[3], count;
    };
    // (p - 2) / f as n ceil(2^16 / f) / 2^16, a division per window place being a tenth of the
    // call: exact for f of 2 and 4, and for 3 below 2^15 (f is 3 only for boxes of at most 23
    // pixels a side).
    const unsigned reciprocal = (65536u + unsigned(f) - 1) / unsigned(f);
    auto covering = [&](int centre, int length) {
        cover c{};
        for (int p = centre - r; p <= centre + r; ++p) {
            if (p < 2 || p >= length + 2) continue;  // the zero border
            const int source = int((unsigned(p - 2) * reciprocal) >> 16);
            if (c.count && c.at[c.count - 1] == source) {
                ++c.times[c.count - 1];
            } else {
                c.at[c.count] = source;
                c.times[c.count] = 1;
                ++c.count;
            }
        }
        return c;
    };
    // Each column's window sum for the eight values of the three source pixels from its first
    // covered one (bit 2 the first), read from the row's bytes at a byte and a shift. Pixels
    // past the covered ones weigh 0.
    int16_t sumOf[kMaxSide][8];
    int byteAt[kMaxSide], shiftBy[kMaxSide];
    for (int j = 0; j < nw; ++j) {
        const cover c = covering(2 + int(std::min<int64_t>((32768 + j * sx) / 65536, lastX)), f * w);
        const int first = lead + (c.count ? c.at[0] : 0);
        byteAt[j] = first >> 3;
        shiftBy[j] = 13 - (first & 7);
        for (int v = 0; v < 8; ++v) {
            int sum = 0;
            for (int k = 0; k < c.count; ++k) sum += c.times[k] * (2 * ((v >> (2 - k)) & 1) - 1);
            sumOf[j][v] = int16_t(sum);
        }
    }
    if (lead + w + 2 <= 64) {
        // The row's pixels in one word (first pixel in the top bit, zeros past the row's
        // bytes), the three from a column's first covered one within it: a shift per column
        // instead of two byte reads.
        int wordShift[kMaxSide];
        for (int j = 0; j < nw; ++j) wordShift[j] = 61 - (8 * byteAt[j] + 13 - shiftBy[j]);
        for (int y = 0; y < h; ++y) {
            uint8_t raw[8] = {};
            memcpy(raw, im->bits + size_t(y1 + y) * size_t(im->bytes_per_line) + size_t(x1 >> 3), rowBytes);
            const uint64_t word = ocr_pixel_word(raw);
            int16_t* sums = work + size_t(y) * size_t(nw);
            for (int j = 0; j < nw; ++j) sums[j] = sumOf[j][(word >> wordShift[j]) & 7];
        }
    } else {
        for (int y = 0; y < h; ++y) {
            memcpy(bytes, im->bits + size_t(y1 + y) * size_t(im->bytes_per_line) + size_t(x1 >> 3), rowBytes);
            int16_t* sums = work + size_t(y) * size_t(nw);
            for (int j = 0; j < nw; ++j) {
                const unsigned pair = unsigned(bytes[byteAt[j]]) << 8 | bytes[byteAt[j] + 1];
                sums[j] = sumOf[j][(pair >> shiftBy[j]) & 7];
            }
        }
    }
    // Each output row sums whole rows of column sums (a loop over the columns per source row;
    // the sums stay within +-25, so 16 bits hold them).
    int16_t acc[kMaxSide];
    for (int i = 0; i < nh; ++i) {
        const cover rows = covering(2 + int(std::min<int64_t>((32768 + i * sy) / 65536, lastY)), f * h);
        // The first covered row starts the sums (a window always covers one: its centre lies in
        // the box); zeroing them first compiled to a string store per row, a third of the call.
        const int16_t t0 = int16_t(rows.times[0]);
        const int16_t* first = work + size_t(rows.at[0]) * size_t(nw);
        for (int j = 0; j < nw; ++j) acc[j] = int16_t(t0 * first[j]);
        for (int k = 1; k < rows.count; ++k) {
            const int16_t t = int16_t(rows.times[k]);
            const int16_t* src = work + size_t(rows.at[k]) * size_t(nw);
            for (int j = 0; j < nw; ++j) acc[j] = int16_t(acc[j] + t * src[j]);
        }
        uint8_t* cells = g->cells[i + 2] + 2;
        for (int j = 0; j < nw; ++j) cells[j] = acc[j] >= 0;
    }
    if (!onStack) ocr_mem_free(work, OCR_MEM_HERE);
    g->width = nw;
    g->height = nh;
    if (factor) *factor = f;
    if (window) *window = 2 * r + 1;
    return 0;
}

int feat2_normalize(const ocr_bit_image* im, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, ocr_char_grid* g,
                    int s, int mode, int* sizeClass) {
    clear_grid(g);
    if (x2 < x1 || y2 < y1) return -1;
    const int w = x2 - x1 + 1, h = y2 - y1 + 1, m = std::max(w, h);
    const int a = m > s / 2 ? m : s;
    int rc = 0;
    if (mode != 1) {
        bool perAxis = false;
        if (a <= 36) {
            rc = feat2_normalize_enlarge(im, x1, y1, w, h, a, false, g, nullptr, nullptr);
        } else if (a <= kMaxSide) {
            feat2_normalize_copy(im, x1, y1, w, h, g);
        } else {
            perAxis = w >= kMaxSide && h >= kMaxSide && w < 3 * h && h < 3 * w;
            feat2_normalize_scale(im, x1, y1, w, h, a, perAxis, g);
        }
        if (w >= kMaxSide || h >= kMaxSide)
            *sizeClass = perAxis ? OCR_SIZE_SMALL : OCR_SIZE_LARGE;
        else
            *sizeClass = (a / 3 >= h || a / 3 >= w) ? OCR_SIZE_SMALL : OCR_SIZE_NORMAL;
    } else if (*sizeClass == OCR_SIZE_LARGE) {
        feat2_normalize_scale(im, x1, y1, w, h, a, true, g);
    } else if (*sizeClass == OCR_SIZE_NORMAL) {
        rc = feat2_normalize_enlarge(im, x1, y1, w, h, a, true, g, nullptr, nullptr);
    } else if (a <= 36) {
        rc = feat2_normalize_enlarge(im, x1, y1, w, h, a, false, g, nullptr, nullptr);
    } else if (a <= kMaxSide) {
        feat2_normalize_copy(im, x1, y1, w, h, g);
    } else {
        const bool common = (w < kMaxSide && h < kMaxSide) || w >= 3 * h || h >= 3 * w;
        feat2_normalize_scale(im, x1, y1, w, h, a, !common, g);
    }
    if (rc) clear_grid(g);
    return rc;
}

namespace {

constexpr int kLong = 103;
constexpr int kKernel[7] = {4, 8, 16, 32, 16, 8, 4};

struct extent {
    int first = 0, last = -1;
};

// The first and the last entry above 4 (0 and 0 when there is none), each found from its
// own end of the profile.
extent extent_of(const int32_t* p, int n) {
    extent e;
    int i = 0;
    while (i < n && p[i] <= 4) ++i;
    if (i == n) {
        e.last = 0;
        return e;
    }
    e.first = i;
    int j = n - 1;
    while (p[j] <= 4) --j;
    e.last = j;
    return e;
}

void smooth_add(const int32_t* in, int32_t* out, int n) {
    // The kernel's reach is clipped at the ends only: the entries between take all seven.
    const int inner0 = std::min(3, n), inner1 = std::max(inner0, n - 3);
    auto clipped = [&](int i) {
        int32_t s = 0;
        for (int k = -3; k <= 3; ++k)
            if (i + k >= 0 && i + k < n) s += kKernel[k + 3] * in[i + k];
        out[i] += s;
    };
    for (int i = 0; i < inner0; ++i) clipped(i);
    for (int i = inner0; i < inner1; ++i)
        out[i] += 4 * in[i - 3] + 8 * in[i - 2] + 16 * in[i - 1] + 32 * in[i] + 16 * in[i + 1] + 8 * in[i + 2] +
                  4 * in[i + 3];
    for (int i = inner1; i < n; ++i) clipped(i);
}

// The sums of each band's smoothed profile (smooth_add into a zeroed one) over the twelve
// runs of entries that end at the cuts, the first starting at `first`, for the six band
// profiles of a direction at once: entry y of band b is in[y][b] (lanes 6 and 7 unused), the
// sums of band b go to sums[12 b ..]. A smoothed entry is the kernel's weighted sum of seven
// entries, so the smoothed entries up to x sum to the kernel's weighted sum of the seven
// running totals of the profile up to x - 3 .. x + 3 (the profile is 0 outside its n
// entries): two such sums per run instead of smoothing every entry. The sums wrap as running
// totals of the smoothed entries would. The bands share the cuts, so every step is the same
// for all lanes (which the compiler vectorises).
constexpr int kLanes = 8;
void smoothed_band_run_sums(const int32_t (*in)[kLanes], int n, int first, const int* cuts, uint32_t* sums) {
    const int last = cuts[11];
    // totals[y - base]: entries base .. y. The running totals start at the lowest entry read
    // (x - 3 for x = first - 1): the entries before it add the same to every total, which
    // the weighted sums of differences drop.
    const int base = first - 4;
    uint32_t totals[kLong + 8][kLanes];
    uint32_t total[kLanes] = {};
    int y = base;
    for (; y < 0; ++y)
        for (int l = 0; l < kLanes; ++l) totals[y - base][l] = 0;
    for (const int top = std::min(last + 3, n - 1); y <= top; ++y)
        for (int l = 0; l < kLanes; ++l) totals[y - base][l] = total[l] += uint32_t(in[y][l]);
    for (; y <= last + 3; ++y)
        for (int l = 0; l < kLanes; ++l) totals[y - base][l] = total[l];
    auto upto = [&](int x, uint32_t* u) {
        const uint32_t(*t)[kLanes] = totals + (x - base);
        for (int l = 0; l < kLanes; ++l)
            u[l] = 4u * (t[-3][l] + t[3][l]) + 8u * (t[-2][l] + t[2][l]) + 16u * (t[-1][l] + t[1][l]) + 32u * t[0][l];
    };
    uint32_t end[kLanes], before[kLanes];
    upto(cuts[0], end);
    upto(first - 1, before);
    for (int b = 0; b < 6; ++b) sums[12 * b] = end[b] - before[b];
    for (int k = 1; k < 12; ++k) {
        const int from = std::min(cuts[k - 1] + 1, cuts[k]);
        if (from - 1 == cuts[k - 1])
            memcpy(before, end, sizeof end);
        else
            upto(from - 1, before);
        upto(cuts[k], end);
        for (int b = 0; b < 6; ++b) sums[12 * b + k] = end[b] - before[b];
    }
}

void equal_mass_cuts(const int32_t* p, extent e, int n, int* cuts) {
    int64_t total = 0;
    for (int i = e.first; i <= e.last; ++i) total += p[i];
    // Cut j falls at the first entry where n times the running mass reaches (j + 1) times the
    // total; both sides kept as running values.
    int j = 0;
    int64_t scaledRun = 0, reach = total;
    for (int i = e.first; i <= e.last && j < n - 1; ++i) {
        scaledRun += int64_t(n) * p[i];
        while (j < n - 1 && scaledRun >= reach) {
            cuts[j++] = i;
            reach += total;
        }
    }
    while (j < n - 1) cuts[j++] = e.last;
    cuts[n - 1] = e.last;
}

struct run {
    int8_t y;
    int8_t start, end;
};

// Cells of a grid row equal to v (1 or 2) as bits (cell x is bit x). The 52 cells are read
// as 56 bytes (the grid's own memory: the next row, after the last the recorded size); the
// last four are masked off. Without byte compares, eight at a time: a byte of the row xor v
// is zero exactly where the cell is v.
uint64_t row_bits(const uint8_t* row, uint8_t v) {
#if defined(__SSE2__)
    // A byte compare and the bytes' top bits, sixteen cells at a time.
    const __m128i value = _mm_set1_epi8(char(v));
    auto bits16 = [&](const __m128i cells) { return uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(cells, value)))); };
    const uint64_t bits = bits16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row))) |
                          bits16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 16))) << 16 |
                          bits16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 32))) << 32 |
                          bits16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 48))) << 48;
#else
    constexpr uint64_t kOnes = 0x0101010101010101ull, kLow7 = 0x7F7F7F7F7F7F7F7Full;
    uint64_t bits = 0;
    for (int i = 0; i < 56; i += 8) {
        uint64_t word;
        memcpy(&word, row + i, 8);
        const uint64_t t = word ^ (kOnes * v);
        const uint64_t zero = ~(((t & kLow7) + kLow7) | t | kLow7) >> 7;  // 1 in each byte that was v
        bits |= ((zero * 0x0102040810204080ull) >> 56) << i;
    }
#endif
    return bits & ((uint64_t(1) << kGrid) - 1);
}

// A byte's bits as eight bytes of 0 or 1: bit k at byte k, or (backward) at byte 7 - k.
struct spread_table {
    uint8_t forward[256][8], backward[256][8];
    constexpr spread_table() : forward(), backward() {
        for (int v = 0; v < 256; ++v)
            for (int k = 0; k < 8; ++k) {
                forward[v][k] = uint8_t((v >> k) & 1);
                backward[v][7 - k] = uint8_t((v >> k) & 1);
            }
    }
};
constexpr spread_table kSpread{};

inline int bit_count(uint64_t v) { return ocr_bit_count64(v); }

inline int lowest_bit(uint64_t v) { return __builtin_ctzll(v); }

// Adds `amount` to the entry's lanes of the bands set in `bands` (bits 0-5): the first without a
// branch (none: lane 6, which no sum reads), the seldom further ones in a loop.
inline void add_to_bands(int32_t* entry, unsigned bands, int amount) {
    entry[lowest_bit(bands | 0x40u)] += amount;
    for (bands &= bands - 1; bands; bands &= bands - 1) entry[lowest_bit(bands)] += amount;
}

}  // namespace

namespace {

// 4 sqrt(q) rounded, for q = 0 .. 200.
struct Roots {
    uint8_t of[201];
    uint8_t capped[202];  // of, and 57 at 201
    Roots() {
        for (int q = 0; q <= 200; ++q) capped[q] = of[q] = uint8_t(floor(4.0 * sqrt(double(q)) + 0.5));
        capped[201] = 57;
    }
};
const Roots kRoots;

// q = 720 v / (90 X) = 8 v / X for the edge directions and 720 v / (60 X) = 12 v / X for the
// diagonal ones (the same quotients, so the same floors); 0 below 1, 57 above 200, else
// 4 sqrt(q) rounded.
// Division by the contour count, the same for all 288 bytes of a character: a 32-bit
// dividend n gives n / d as the high half of n times ceil(2^64 / d) (exact for every 32-bit n
// and d >= 2).
struct contour_divider {
    uint32_t d;
    uint64_t inverse;
    explicit contour_divider(uint32_t contour) : d(contour), inverse(contour > 1 ? ~uint64_t(0) / contour + 1 : 0) {}
    uint32_t quotient(uint32_t n) const {
        return d > 1 ? uint32_t((unsigned __int128)inverse * n >> 64) : n;
    }
};

inline uint8_t cell_byte(uint32_t v, const contour_divider& contour, uint32_t factor) {
    if (contour.d == 0) return 0;
    const uint64_t scaled = uint64_t(factor) * v;
    if (scaled < contour.d) return 0;
    if (scaled >= uint64_t(201) * contour.d) return 57;
    // Within a grid the quotient's dividend fits 32 bits (the cheaper division).
    return kRoots.of[scaled >> 32 ? uint32_t(scaled / contour.d) : contour.quotient(uint32_t(scaled))];
}

}  // namespace

uint8_t feat2_cell_byte(uint32_t v, uint32_t contour, bool diagonal) {
    return cell_byte(v, contour_divider(contour), diagonal ? 12 : 8);
}

// Bit counts and the byte loops run several times faster with the instructions of the newer
// processors (the same integer results on both). Not under ThreadSanitizer: a program that
// links this chooses the clone while it is relocated, before the sanitizer's run time has
// started, and the instrumented chooser would call into it.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define FEAT2_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define FEAT2_CLONES
#endif
FEAT2_CLONES int feat2_extract(ocr_char_grid* grid, ocr_feature_vector* out, ocr_feature_stats* stats) {
    auto& c = grid->cells;
    const int W = std::clamp(grid->width, 0, kMaxSide), H = std::clamp(grid->height, 0, kMaxSide);
    int32_t row[kGrid] = {}, col[kGrid] = {}, dia[kLong] = {}, ant[kLong] = {};
    // The rows as bits: black cells and contour cells. Nothing below row H + 4 is read.
    const int rows = std::min(H + 5, kGrid);
    uint64_t K1[kGrid], K2[kGrid];
    for (int y = 0; y < rows; ++y) {
        K1[y] = row_bits(c[y], 1);
        K2[y] = row_bits(c[y], 2);
    }
    // Cells of columns 1 .. W + 2 on rows 1 .. H + 2 that are not black but touch a black
    // cell along an edge become contour.
    const uint64_t span = ((uint64_t(1) << (W + 2)) - 1) << 1;
    int B = 0, X = 0;
    // Black and contour cells per column, diagonal x + y and anti-diagonal (below).
    uint8_t colCount[64] = {}, diaCount[2 * 64] = {}, antCount[2 * 64] = {};
    for (int y = 1; y <= H + 2; ++y) {
        const uint64_t black = K1[y] & span;
        const uint64_t marked = ((K1[y] << 1) | (K1[y] >> 1) | K1[y - 1] | K1[y + 1]) & span & ~K1[y];
        B += bit_count(black);
        X += bit_count(marked);
        const uint64_t both = black | marked;
        row[y] += 3 * bit_count(both);
        // Counted as bytes (at most one per row for each column and diagonal): the row's
        // cells as 64 bytes, and in reverse order for the anti-diagonals.
        uint8_t cells[64], reversed[64];
        for (int k = 0; k < 8; ++k) {
            const unsigned bits = unsigned(both >> (8 * k)) & 0xFF;
            memcpy(cells + 8 * k, kSpread.forward[bits], 8);
            memcpy(reversed + 56 - 8 * k, kSpread.backward[bits], 8);
        }
        for (int x = 0; x < 64; ++x) colCount[x] = uint8_t(colCount[x] + cells[x]);
        uint8_t* d = diaCount + y;
        for (int x = 0; x < 64; ++x) d[x] = uint8_t(d[x] + cells[x]);
        uint8_t* a = antCount + y;  // cell x at entry y + 63 - x, anti-diagonal y - x + 51
        for (int x = 0; x < 64; ++x) a[x] = uint8_t(a[x] + reversed[x]);
        for (uint64_t b = marked; b; b &= b - 1) c[y][lowest_bit(b)] = 2;
        K2[y] |= marked;
    }
    for (int x = 0; x < kGrid; ++x) col[x] = 3 * colCount[x];
    for (int i = 0; i < kLong; ++i) dia[i] = 3 * diaCount[i];
    for (int i = 0; i < kLong; ++i) ant[i] = 3 * antCount[i + 12];
    if (stats) *stats = {B, X, X ? B / (2 * X) + 1 : 0};
    if (B == 0) return -2;
    if (X == 0) return -3;
    const int w = B / (2 * X) + 1;
    const extent er = extent_of(row, kGrid), ec = extent_of(col, kGrid), ed = extent_of(dia, kLong),
                 ea = extent_of(ant, kLong);

    // Contour runs per row, and the diagonal points, over the widened extents.
    const int ry0 = std::max(er.first - 1, 1), ry1 = std::min(er.last + 1, kGrid - 2);
    const int cx0 = std::max(ec.first - 1, 1), cx1 = std::min(ec.last + 1, kGrid - 2);
    const uint64_t columns = ((uint64_t(2) << (cx1 - cx0)) - 1) << cx0;
    run runs[kGrid * kGrid / 2];
    int runCount = 0;
    int32_t arow[kGrid], acol[kGrid], adia[kLong], aant[kLong];
    memcpy(arow, row, sizeof row);
    memcpy(acol, col, sizeof col);
    memcpy(adia, dia, sizeof dia);
    memcpy(aant, ant, sizeof ant);
    int rowStart[kGrid];
    for (int y = ry0; y <= ry1; ++y) {
        rowStart[y] = runCount;
        const uint64_t edge = K2[y] & columns;
        for (uint64_t b = edge; b;) {
            const int start = lowest_bit(b);
            const int length = lowest_bit(~(b >> start));
            runs[runCount++] = {int8_t(y), int8_t(start), int8_t(start + length - 1)};
            b &= ~(((uint64_t(1) << length) - 1) << start);
        }
        // Contour cells below a contour cell, or below one to the left or the right.
        const uint64_t up2 = K2[y - 1];
        arow[y] += 10 * bit_count(edge);
        for (uint64_t b = edge & up2; b; b &= b - 1) acol[lowest_bit(b)] += 10;
        for (uint64_t b = edge & (up2 << 1); b; b &= b - 1) aant[y - lowest_bit(b) + 51] += 10;
        for (uint64_t b = edge & (up2 >> 1); b; b &= b - 1) adia[lowest_bit(b) + y] += 10;
    }
    // The first run on row y or below (the runs are in row order, from row ry0).
    auto firstRun = [&](int y) { return y <= ry0 ? 0 : y > ry1 ? runCount : rowStart[y]; };
    int32_t srow[kGrid] = {}, scol[kGrid] = {}, sdia[kLong] = {}, sant[kLong] = {};
    smooth_add(row, srow, kGrid);
    smooth_add(col, scol, kGrid);
    smooth_add(dia, sdia, kLong);
    smooth_add(ant, sant, kLong);
    int32_t sarow[kGrid] = {}, sacol[kGrid] = {}, sadia[kLong] = {}, saant[kLong] = {};
    smooth_add(arow, sarow, kGrid);
    smooth_add(acol, sacol, kGrid);
    smooth_add(adia, sadia, kLong);
    smooth_add(aant, saant, kLong);

    uint32_t acc[288] = {};
    struct direction {
        const int32_t* cellProfile;
        extent cellExtent;
        const int32_t* bandProfile;
        extent bandExtent;
        int length;
    };
    const direction dirs[4] = {{srow, er, sacol, ec, kGrid},
                               {scol, ec, sarow, er, kGrid},
                               {sdia, ed, saant, ea, kLong},
                               {sant, ea, sadia, ed, kLong}};
    // The six band profiles of a direction side by side (entry y of band b at bands[y][b]).
    int32_t bands[kLong + 1][kLanes];
    for (int d = 0; d < 4; ++d) {
        const direction& D = dirs[d];
        int cellCuts[12], bandCuts[6];
        equal_mass_cuts(D.cellProfile, D.cellExtent, 12, cellCuts);
        equal_mass_cuts(D.bandProfile, D.bandExtent, 6, bandCuts);
        const int n = D.length;
        int bandLows[6];
        for (int b = 0; b < 6; ++b) bandLows[b] = b == 0 ? D.bandExtent.first : bandCuts[b - 1];
        auto bandLow = [&](int b) { return bandLows[b]; };
        // Each position below `size` marked with the bands whose range holds it (bit b: band b).
        auto markBands = [&](uint8_t* inBands, int size) {
            for (int b = 0; b < 6; ++b)
                for (int i = std::max(bandLow(b), 0), i1 = std::min(bandCuts[b], size - 1); i <= i1; ++i)
                    inBands[i] = uint8_t(inBands[i] | 1u << b);
        };
        // The first direction's six band profiles in one pass over the runs of the row
        // extent, each run adding to the bands its cells reach (the bands are consecutive
        // ranges of columns).
        // Entries below 1 go to entry 0 (as every band profile puts them); entry kGrid takes
        // those past the profile, which are dropped.
        // The run sums read the profile entries from four before the cell extent to three past
        // its last cut only: only those are cleared for each direction (the others keep what
        // earlier directions wrote there, or nothing yet, and are never read).
        const int readFrom = std::max(D.cellExtent.first - 4, 0), readTo = std::min(cellCuts[11] + 3, n - 1);
        if (readFrom <= readTo) memset(bands[readFrom], 0, sizeof bands[0] * size_t(readTo - readFrom + 1));
        if (d == 0) {
            auto slot = [&](int index) { return index < 1 ? 0 : std::min(index, n); };
            // Per column: the bands ending before it, and the bands starting at or before it.
            uint8_t endingBefore[kGrid], startingBy[kGrid];
            for (int x = 0; x < kGrid; ++x) {
                int before = 0, by = 0;
                for (int b = 0; b < 6; ++b) {
                    before += bandCuts[b] < x;
                    by += bandLow(b) <= x;
                }
                endingBefore[x] = uint8_t(before);
                startingBy[x] = uint8_t(by);
            }
            for (int r = firstRun(er.first), r1 = firstRun(er.last + 1); r < r1; ++r) {
                const run& R = runs[r];
                const uint64_t below = K1[R.y + 1], above = K1[R.y - 1];
                const int belowAt = slot(R.y + w), aboveAt = slot(R.y - w);
                // The bands the run reaches: from the first ending at or after its start to the
                // last starting at or before its end.
                for (int b = endingBefore[R.start], b1 = startingBy[R.end]; b < b1; ++b) {
                    // Each run's cells in the band weigh 2, its clipped ends 1 where the run
                    // itself ends there (a run of one cell: 1 beside a contour neighbour, else
                    // 0), summed per run for the black cells below and above.
                    const int s = std::max<int>(R.start, bandLow(b)), e = std::min<int>(R.end, bandCuts[b]);
                    if (s == e) {
                        const int weight = int(((K2[R.y] >> (s - 1)) | (K2[R.y] >> (s + 1))) & 1);
                        bands[belowAt][b] += weight & int(below >> s);
                        bands[aboveAt][b] += weight & int(above >> s);
                        continue;
                    }
                    const uint64_t cells = ((uint64_t(2) << (e - s)) - 1) << s;
                    auto weighed = [&](uint64_t black) {
                        return 2 * bit_count(black & cells) - (R.start == s ? int((black >> s) & 1) : 0) -
                               (R.end == e ? int((black >> e) & 1) : 0);
                    };
                    if (below & cells) bands[belowAt][b] += weighed(below);
                    if (above & cells) bands[aboveAt][b] += weighed(above);
                }
            }
        }
        if (d == 1) {
            // The runs of the rows of each band (the bands are ranges of rows that share their
            // ends): a run beside a black cell adds, at its start's or end's column moved by
            // the stroke width, its contour neighbours above and below there. Entries below 1
            // go to entry 0, those past the profile are dropped. Each run once, to every band
            // its row lies in.
            uint8_t inBands[kGrid] = {};
            markBands(inBands, kGrid);
            auto add = [&](unsigned in, int index, int weight) {
                if (index < n) add_to_bands(bands[index < 1 ? 0 : index], in, weight);
            };
            for (int r = 0; r < runCount; ++r) {
                const run& R = runs[r];
                const unsigned in = inBands[R.y];
                if (!in) continue;
                const uint64_t black = K1[R.y], above = K2[R.y - 1], below = K2[R.y + 1];
                if ((black >> (R.start - 1)) & 1)
                    add(in, R.start - w, int((above >> R.start) & 1) + int((below >> R.start) & 1));
                if ((black >> (R.end + 1)) & 1)
                    add(in, R.end + w, int((above >> R.end) & 1) + int((below >> R.end) & 1));
            }
        }
        if (d >= 2) {
            // Contour points on the rows of the row extent with contour neighbours along a
            // diagonal: a rising neighbour pair adds to the anti-diagonal direction's bands
            // (the point's anti-diagonal in the band's range), a falling pair to the diagonal
            // one's; the ranges share their ends, so a point may add to two bands or more.
            uint8_t inBands[kLong] = {};
            markBands(inBands, kLong);
            // An entry below 1 takes a unit at entry 0; past the profile nothing.
            auto add = [&](int band, int index, int weight) {
                if (index < kLong) add_to_bands(bands[index < 1 ? 0 : index], inBands[band], index < 1 ? 1 : weight);
            };
            for (int y = std::max(er.first, ry0), y1 = std::min(er.last, ry1); y <= y1; ++y) {
                const uint64_t edge = K2[y] & columns;
                const uint64_t up2 = K2[y - 1], dn2 = K2[y + 1], up1 = K1[y - 1], dn1 = K1[y + 1];
                if (d == 2) {
                    const uint64_t riseUp = up2 >> 1, riseDown = dn2 << 1;  // (y - 1, x + 1), (y + 1, x - 1)
                    for (uint64_t b = edge & (riseUp | riseDown); b; b &= b - 1) {
                        const int x = lowest_bit(b);
                        const int r = int((riseUp >> x) & 1) + int((riseDown >> x) & 1);
                        if ((up1 >> (x - 1)) & 1) add(y - x + 51, x + y - w - 1, r);
                        if ((dn1 >> (x + 1)) & 1) add(y - x + 51, x + y + w + 1, r);
                    }
                } else {
                    const uint64_t fallUp = up2 << 1, fallDown = dn2 >> 1;  // (y - 1, x - 1), (y + 1, x + 1)
                    for (uint64_t b = edge & (fallUp | fallDown); b; b &= b - 1) {
                        const int x = lowest_bit(b);
                        const int f = int((fallUp >> x) & 1) + int((fallDown >> x) & 1);
                        if ((up1 >> (x + 1)) & 1) add(x + y, y - x + 50 - w, f);
                        if ((dn1 >> (x - 1)) & 1) add(x + y, y - x + 52 + w, f);
                    }
                }
            }
        }
        // Only the smoothed entries of the cells are summed.
        smoothed_band_run_sums(bands, n, D.cellExtent.first, cellCuts, acc + d * 72);
    }
    out->dimension = 288;
    // cell_byte without its branches: X is at most the grid's cells (below 2^12), so 201 X
    // is below 2^20; a quotient capped at 201 reads 0 below 1 and 57 at 201. A sum at or
    // above the cap is capped before it is scaled, which keeps the scaled one in 32 bits.
    // The capped dividend n and X are exact as floats (below 2^24) and their quotient is
    // rounded to the nearest float: it is an integer k exactly when n / X is, and otherwise
    // lies at least 1 / X > 2^-12 below the next integer, far more than the half step of a
    // float below 256 (2^-17), so its integer part is the exact quotient (eight at a time).
    const uint32_t cap = 201u * uint32_t(X);
    const float divisor = float(X);
    uint32_t quotients[288];
    for (int i = 0; i < 288; ++i) {
        const uint32_t factor = i >= 144 ? 12 : 8;
        const uint32_t n = std::min(factor * std::min(acc[i], cap), cap);
        quotients[i] = uint32_t(int32_t(float(int32_t(n)) / divisor));
    }
    for (int i = 0; i < 288; ++i) out->values[i] = int8_t(kRoots.capped[quotients[i]]);
    return 0;
}
