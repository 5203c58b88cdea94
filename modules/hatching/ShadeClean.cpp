// Pattern method of the hatching eraser and the call's flow.
#include "ShadeClean.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <vector>

#include "FilterImage.h"
#include "FilterKernel.h"
#include "FilterSettings.h"

namespace {

const char kSource[] = "v7kshadecleangrymain";

inline unsigned char* row(const ImageRecord* r, int32_t y) { return r->data + int64_t(y) * r->bytesPerLine; }

#define TIME(tag, msg) ShadeTime(ctx, tag, kSource, __LINE__, msg)

// Frees the working images of one scope on every way out.
struct Images {
    ImageRecord* list[4];
    int n = 0;
    explicit Images(std::initializer_list<ImageRecord*> l) {
        for (ImageRecord* r : l) {
            *r = ImageRecord{};
            list[n++] = r;
        }
    }
    ~Images() {
        for (int i = 0; i < n; ++i) FreeImage(list[i]);
    }
};

// The cells of the 6-times reduced area map S covered by the 0-valued diamond
// |dx| + |dy| <= n (or one half of it) around (x, y). Only every sixth pixel of every sixth
// row of the full map is sampled into S, so the diamonds are drawn at those pixels alone.
void clear_diamond_sampled(ImageRecord* S, int32_t x, int32_t y, int n, unsigned char code) {
    const int dyFirst = code == 200 ? 0 : -n, dyLast = code == 160 ? 0 : n;
    // The first row of the sixth-row lattice at or below y + dyFirst (y + dyFirst >= 0).
    int dy = dyFirst + (6 - (y + dyFirst) % 6) % 6;
    for (; dy <= dyLast; dy += 6) {
        const int span = n - std::abs(dy);
        int32_t x0 = x - span, x1 = x + span;
        if (code == 120) x0 = x;
        if (code == 80) x1 = x;
        unsigned char* s = row(S, (y + dy) / 6);
        for (int32_t c = (x0 + 5) / 6; 6 * c <= x1; ++c) s[c] = 0;
    }
}

}  // namespace

namespace {

// The 6-times reduced area map of a map of `model`'s size, white: the pattern codes' diamonds
// are drawn into it, then the area search runs on it.
int new_reduced_map(const ImageRecord* model, ImageRecord* S) {
    ImageRecord m = *model;
    m.width = static_cast<int32_t>((int64_t(model->width) + 5) / 6);
    m.height = static_cast<int32_t>((int64_t(model->height) + 5) / 6);
    m.left = 0, m.top = 0, m.right = m.width - 1, m.bottom = m.height - 1;
    *S = ImageRecord{};
    const int rc = CreateImageUnfilled_08u(&m, S);
    if (rc == FILTER_OK) std::memset(S->data, 255, size_t(S->imageSize));
    return rc;
}

// The area search on a reduced map holding the diamonds; S is freed when it fails.
int search_areas(ImageRecord* S, const ShadeCleanContext& ctx) {
    TIME("[TIME_S2]", "SearchAmiArea_08u Start");
    const int rc = SearchAmiArea_08u(S, 30 / 6);
    TIME("[TIME_E2]", "SearchAmiArea_08u End");
    if (rc != FILTER_OK) FreeImage(S);
    return rc;
}

}  // namespace

int V7kGetAreaAmikake(const ImageRecord* J, int n, const ShadeCleanContext& ctx, ImageRecord* S) {
    const int32_t w = J->width, h = J->height;
    int rc = new_reduced_map(J, S);
    if (rc != FILTER_OK) return rc;
    for (int32_t y = n; y < h - n; ++y) {
        const unsigned char* j = row(J, y);
        for (int32_t x = n; x < w - n; ++x) {
            // Codes are sparse: skip eight empty pixels at a time.
            uint64_t eight;
            if (x + 8 <= w - n && (std::memcpy(&eight, j + x, 8), eight == 0)) {
                x += 7;
                continue;
            }
            if (j[x]) clear_diamond_sampled(S, x, y, n, j[x]);
        }
    }
    return search_areas(S, ctx);
}

namespace {

// Dots whose ring |dx| + |dy| = 4 in E is all 255 are whitened in W on their diamond (the
// diamonds are marks that only ever whiten W, so they go straight into it).
void erase_isolated(const ImageRecord* E, ImageRecord* W) {
    const int32_t w = E->width, h = E->height;
    for (int32_t y = 4; y < h - 4; y += 2) {
        const unsigned char* e = row(E, y);
        for (int32_t x = 4; x < w - 4; x += 2) {
            // Edge pixels are few: sixteen pixels without one are passed at once.
            if (x + 16 <= w - 4) {
                uint64_t lo, hi;
                std::memcpy(&lo, e + x, 8);
                std::memcpy(&hi, e + x + 8, 8);
                if ((lo & hi) == ~uint64_t{0}) {
                    x += 14;
                    continue;
                }
            }
            if (e[x] == 255) continue;
            bool ring = true;
            for (int dy = -4; dy <= 4 && ring; ++dy) {
                const int dx = 4 - std::abs(dy);
                const unsigned char* r = row(E, y + dy);
                ring = r[x - dx] == 255 && r[x + dx] == 255;
            }
            if (!ring) continue;
            for (int dy = -4; dy <= 4; ++dy) {
                const int span = 4 - std::abs(dy);
                std::memset(row(W, y + dy) + x - span, 255, size_t(2 * span + 1));
            }
        }
    }
}

// d = 1 where the grey row is dark (not 255), else 0.
FILTER_ROW_KERNEL void dark_row(const unsigned char* __restrict g, unsigned char* __restrict d, int32_t w) {
    for (int32_t x = 0; x < w; ++x) d[x] = g[x] != 255;
}

// The connected-dot test of one row from the dark rows t, u, c, v, b (two rows above to two
// below): o = 1 where the pixel is dark and its 5 x 5 border is white except at most one
// side. The counts are at most 16: bytes hold them.
FILTER_ROW_KERNEL void connected_row(const unsigned char* __restrict t, const unsigned char* __restrict u,
                                     const unsigned char* __restrict c, const unsigned char* __restrict v,
                                     const unsigned char* __restrict b, int32_t w, unsigned char* __restrict o) {
    for (int32_t x = 2; x < w - 2; ++x) {
        const unsigned char nt = static_cast<unsigned char>(t[x - 2] + t[x - 1] + t[x] + t[x + 1] + t[x + 2]);
        const unsigned char nb = static_cast<unsigned char>(b[x - 2] + b[x - 1] + b[x] + b[x + 1] + b[x + 2]);
        const unsigned char nl = static_cast<unsigned char>(t[x - 2] + u[x - 2] + c[x - 2] + v[x - 2] + b[x - 2]);
        const unsigned char nr = static_cast<unsigned char>(t[x + 2] + u[x + 2] + c[x + 2] + v[x + 2] + b[x + 2]);
        const unsigned char corners = static_cast<unsigned char>(t[x - 2] + t[x + 2] + b[x - 2] + b[x + 2]);
        const unsigned char all = static_cast<unsigned char>(nt + nb + nl + nr - corners);
        o[x] = static_cast<unsigned char>(c[x] & ((all == 0) | (all == nt) | (all == nb) | (all == nl) | (all == nr)));
    }
}

// W becomes white where M holds the mark. The rows go through restrict pointers and a local
// width: a byte store through W's row could otherwise be the record's width, which blocks
// the loop's vector form.
void whiten_row(unsigned char* __restrict g, const unsigned char* __restrict m, int32_t w, unsigned char mark) {
    for (int32_t x = 0; x < w; ++x) g[x] |= static_cast<unsigned char>(-int(m[x] == mark));
}

// Dark pixels whose 5 x 5 border is white except at most one side are marked on their 3 x 3
// square, and W becomes white under the marks. Marks made earlier in the scan count for later
// pixels (a marked pixel marks nothing), while the test reads W as it was before any of
// them: the test of a row is made for the whole row at once, the marks follow it pixel by
// pixel, and a row of W is whitened only once no later test reads it (two rows on). The marks
// live in four rows that go round.
int erase_connected(ImageRecord* W) {
    const int32_t w = W->width, h = W->height;
    if (w < 5 || h < 5) return FILTER_OK;
    const size_t n = size_t(w);
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[n * 10 + 32]);
    if (!buffer) return FILTER_NO_MEMORY;
    unsigned char* dark[5];
    unsigned char* marks[4];
    for (int i = 0; i < 5; ++i) dark[i] = buffer.get() + n * size_t(i);
    for (int i = 0; i < 4; ++i) marks[i] = buffer.get() + n * size_t(5 + i);
    unsigned char* test = buffer.get() + n * 9;
    std::memset(buffer.get() + n * 5, 0, n * 5 + 32);  // marks, test row and its tail
    for (int32_t r = 0; r < 4; ++r) dark_row(row(W, r), dark[r % 5], w);
    for (int32_t y = 2; y < h - 2; ++y) {
        dark_row(row(W, y + 2), dark[(y + 2) % 5], w);
        connected_row(dark[(y - 2) % 5], dark[(y - 1) % 5], dark[y % 5], dark[(y + 1) % 5], dark[(y + 2) % 5], w, test);
        unsigned char* above = marks[(y - 1) & 3];
        unsigned char* here = marks[y & 3];
        unsigned char* next = marks[(y + 1) & 3];
        for (int32_t x = 2; x < w - 2; ++x) {
            // Most of a row passes no test: 32 pixels at a time.
            uint64_t q[4];
            std::memcpy(q, test + x, 32);
            if (!(q[0] | q[1] | q[2] | q[3])) {
                x += 31;
                continue;
            }
            if (!test[x] || here[x] == 64) continue;
            std::memset(above + x - 1, 64, 3);
            std::memset(here + x - 1, 64, 3);
            std::memset(next + x - 1, 64, 3);
        }
        // Row y - 2 is read by no later test and gets no more marks.
        unsigned char* done = marks[(y - 2) & 3];
        whiten_row(row(W, y - 2), done, w, 64);
        std::memset(done, 0, n);
    }
    for (int32_t r = h - 4; r <= h - 2; ++r) whiten_row(row(W, r), marks[r & 3], w, 64);
    return FILTER_OK;
}

// The eight pixels at g as the bits of one byte, the first pixel the most significant, set
// where the pixel is 0. In one word: the high bit of (low seven bits + 0x7F) | byte is set
// exactly for the bytes that are not 0, and one product gathers the eight flags (byte i of
// the little-endian word lands on bit 7 - i).
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "zero_bits reads pixels as a little-endian word");
inline unsigned zero_bits(const unsigned char* g) {
    uint64_t v;
    std::memcpy(&v, g, 8);
    const uint64_t high = 0x8080808080808080ull;
    const uint64_t nonzero = (((v & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full) | v) & high;
    const uint64_t zero = (~nonzero & high) >> 7;
    return static_cast<unsigned>((zero * 0x8040201008040201ull) >> 56);
}

// Inside the areas (reduced map S <= 16, each cell six pixels wide and high) B takes W's
// pixels: W = 0 black, else white. The cells inside become a row of bit masks, one per byte
// of B, every sixth row; bytes whose mask is empty keep their pixels.
int erase_area(const ImageRecord* W, const ImageRecord* S, ImageRecord* B) {
    const int32_t w = B->width, bytes = (w + 7) / 8;
    std::unique_ptr<unsigned char[]> inside(new (std::nothrow) unsigned char[size_t(bytes) + 8]);
    if (!inside) return FILTER_NO_MEMORY;
    unsigned char* in = inside.get();
    std::memset(in + bytes, 0, 8);
    const int32_t cells = (w + 5) / 6;
    for (int32_t y = 0; y < B->height; ++y) {
        if (y % 6 == 0) {
            std::memset(in, 0, size_t(bytes));
            const unsigned char* s = row(S, y / 6);
            for (int32_t c = 0; c < cells; ++c) {
                if (s[c] > 16) continue;
                const int32_t x1 = std::min(6 * c + 6, w);
                for (int32_t x = 6 * c; x < x1; ++x) in[x >> 3] = static_cast<unsigned char>(in[x >> 3] | (0x80u >> (x & 7)));
            }
        }
        const unsigned char* g = row(W, y);
        unsigned char* b = row(B, y);
        for (int32_t k = 0; k < bytes; ++k) {
            uint64_t eight;
            std::memcpy(&eight, in + k, 8);
            if (!eight) {
                k += 7;
                continue;
            }
            const unsigned m = in[k];
            if (!m) continue;
            unsigned black;
            if (8 * k + 8 <= w) {
                black = zero_bits(g + 8 * k);
            } else {
                black = 0;
                for (int32_t x = 8 * k; x < w; ++x) black |= unsigned(g[x] == 0) << (7 - (x & 7));
            }
            b[k] = static_cast<unsigned char>((b[k] & ~m) | (black & m));
        }
    }
    return FILTER_OK;
}

}  // namespace

void ShadeTime(const ShadeCleanContext& ctx, const char* tag, const char* sourceFile, int line, const char* message) {
    if (ctx.log) ctx.log->TimeLine(tag, sourceFile, line, message);
}

namespace {

inline unsigned char below(unsigned char v, unsigned char t) { return static_cast<unsigned char>(v < t); }

// The edge test of the pixels x0 .. x1 - 1 of the value row p against the 5 x 5 windows of
// the rows r0 .. r4 centred on the same columns: the median is at least t = p + 15 exactly
// when at most 12 of the 25 pixels are below t, so the count replaces the median itself
// (above 240, p + 15 passes every median).
FILTER_ROW_KERNEL void edge_span(const unsigned char* __restrict r0, const unsigned char* __restrict r1,
                                 const unsigned char* __restrict r2, const unsigned char* __restrict r3,
                                 const unsigned char* __restrict r4, const unsigned char* __restrict p,
                                 unsigned char* __restrict e, int32_t x0, int32_t x1) {
    for (int32_t x = x0; x < x1; ++x) {
        const unsigned char v = p[x];
        const unsigned char t = static_cast<unsigned char>(v > 240 ? 255 : v + 15);
        unsigned char c = 0;
        c += below(r0[x - 2], t) + below(r0[x - 1], t) + below(r0[x], t) + below(r0[x + 1], t) + below(r0[x + 2], t);
        c += below(r1[x - 2], t) + below(r1[x - 1], t) + below(r1[x], t) + below(r1[x + 1], t) + below(r1[x + 2], t);
        c += below(r2[x - 2], t) + below(r2[x - 1], t) + below(r2[x], t) + below(r2[x + 1], t) + below(r2[x + 2], t);
        c += below(r3[x - 2], t) + below(r3[x - 1], t) + below(r3[x], t) + below(r3[x + 1], t) + below(r3[x + 2], t);
        c += below(r4[x - 2], t) + below(r4[x - 1], t) + below(r4[x], t) + below(r4[x + 1], t) + below(r4[x + 2], t);
        e[x] = static_cast<unsigned char>(c <= 12 && v <= 240 ? 0 : 255);
    }
}

// The same test of pixel (x, y) against the window centred on (cx, cy).
void edge_one(const ImageRecord* P, int32_t cx, int32_t cy, int32_t x, int32_t y, ImageRecord* E) {
    const unsigned char v = row(P, y)[x];
    const unsigned char t = static_cast<unsigned char>(v > 240 ? 255 : v + 15);
    int c = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) c += below(row(P, cy + dy)[cx + dx], t);
    row(E, y)[x] = static_cast<unsigned char>(c <= 12 && v <= 240 ? 0 : 255);
}

}  // namespace

// E = 0 where the 5 x 5 median (border pixels take the nearest interior pixel's median) is
// 15 or more above P.
int V7kGetEdge(const ImageRecord* P, ImageRecord* E) {
    if (!P || !E || P->bpp != 8 || E->bpp != 8) return FILTER_BAD_ARG;
    if (!P->data || P->bytesPerLine < P->width || !E->data || E->width != P->width || E->height != P->height ||
        E->bytesPerLine < P->width)
        return FILTER_PRIMITIVE;
    const int32_t w = P->width, h = P->height;
    if (w <= 4 || h <= 4) return FILTER_PRIMITIVE;
    for (int32_t y = 0; y < h; ++y) {
        // Every pixel is judged against the window of the nearest interior pixel.
        const int32_t cy = std::min(std::max(y, 2), h - 3);
        edge_span(row(P, cy - 2), row(P, cy - 1), row(P, cy), row(P, cy + 1), row(P, cy + 2), row(P, y), row(E, y), 2,
                  w - 2);
        for (int32_t x : {0, 1}) edge_one(P, 2, cy, x, y, E);
        for (int32_t x : {w - 2, w - 1}) edge_one(P, w - 3, cy, x, y, E);
    }
    return FILTER_OK;
}

namespace {

// True when one of the eight bytes is 0.
inline bool has_zero_byte(uint64_t v) { return ((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) != 0; }

// The pattern judgement at one pitch: `mark(x, y, code)` gets every pixel whose code is not
// 0. Returns the number of pixels with code 255.
template <class Mark>
int judge(const ImageRecord* P, const ImageRecord* E, int pitch, Mark mark) {
    const int m = 2 * pitch, an = pitch, af = 2 * pitch, dn = pitch / 2, df = pitch;
    const int32_t w = P->width, h = P->height;
    const int64_t bpl = P->bytesPerLine;
    int count = 0;
    for (int32_t y = m; y < h - m; y += 2) {
        const unsigned char* e = row(E, y);
        const unsigned char* p = row(P, y);
        for (int32_t x = m; x < w - m; x += 2) {
            // Edge pixels are few: sixteen pixels without one are passed at once.
            if (x + 16 <= w - m) {
                uint64_t lo, hi;
                std::memcpy(&lo, e + x, 8);
                std::memcpy(&hi, e + x + 8, 8);
                if (!has_zero_byte(lo) && !has_zero_byte(hi)) {
                    x += 14;
                    continue;
                }
            }
            if (e[x] != 0) continue;
            const unsigned char* c = p + x;
            const int v = c[0];
            auto dir = [&](int64_t nearOff, int64_t farOff) {
                const int n = c[nearOff];
                return n - v >= 16 && n - int(c[farOff]) >= 16;
            };
            const int bits = (dir(-an * bpl, -af * bpl) << 7) | (dir(-dn * bpl - dn, -df * bpl - df) << 6) |
                             (dir(-dn * bpl + dn, -df * bpl + df) << 5) | (dir(-an, -af) << 4) | (dir(an, af) << 3) |
                             (dir(dn * bpl - dn, df * bpl - df) << 2) | (dir(dn * bpl + dn, df * bpl + df) << 1) |
                             int(dir(an * bpl, af * bpl));
            auto all = [bits](int mask) { return (bits & mask) == mask; };
            if (bits == 255) {
                mark(x, y, 255);
                ++count;
            } else if (all(1 | 2 | 4 | 8 | 16)) mark(x, y, 200);
            else if (all(8 | 16 | 32 | 64 | 128)) mark(x, y, 160);
            else if (all(1 | 2 | 8 | 32 | 128)) mark(x, y, 120);
            else if (all(1 | 4 | 16 | 64 | 128)) mark(x, y, 80);
        }
    }
    return count;
}

// The judgement at one pitch straight into the reduced area map S (new, freed by the
// caller): the codes are only ever read to draw their diamonds of size `pitch` (every code
// lies at least twice the pitch inside the page), so no page-sized map of them is kept.
int judge_into_area(const ImageRecord* P, const ImageRecord* E, int pitch, int bit, int* flags, ImageRecord* S) {
    const int rc = new_reduced_map(P, S);
    if (rc != FILTER_OK) return rc;
    const int count = judge(P, E, pitch, [&](int32_t x, int32_t y, unsigned char code) {
        clear_diamond_sampled(S, x, y, pitch, code);
    });
    if (count > 150) *flags |= bit;
    return FILTER_OK;
}

}  // namespace

int V7kJudgeAmikake_d45(const ImageRecord* P, const ImageRecord* E, ImageRecord* J, int pitch, int bit, int* flags) {
    if (!P || !E || !J || !flags || (pitch != 4 && pitch != 8)) return FILTER_BAD_ARG;
    const int count = judge(P, E, pitch, [&](int32_t x, int32_t y, unsigned char code) { row(J, y)[x] = code; });
    if (count > 150) *flags |= bit;
    return FILTER_OK;
}

int V7kEraseAmikake_d45(const ImageRecord* P, const ImageRecord* E, ImageRecord* S, ImageRecord* B,
                        const ShadeCleanContext& ctx) {
    ImageRecord W;
    Images owned{&W};
    int rc;
    TIME("[TIME_S1]", "V7kGetAreaAmikake Start");
    rc = search_areas(S, ctx);
    TIME("[TIME_E1]", "V7kGetAreaAmikake End");
    if (rc != FILTER_OK) return rc;
    // W is written whole by V7kBw2Gry before it is read.
    if ((rc = CreateImageUnfilled_08u(P, &W))) return rc;
    TIME("[TIME_S1]", "V7kBw2Gry Start");
    rc = V7kBw2Gry(B, &W);
    TIME("[TIME_E1]", "V7kBw2Gry End");
    if (rc != FILTER_OK) return rc;
    // The marks of both dot kinds whiten W as they are found.
    TIME("[TIME_S1]", "V7kExtractIsolatedDot Start");
    erase_isolated(E, &W);
    TIME("[TIME_E1]", "V7kExtractIsolatedDot End");
    TIME("[TIME_S1]", "V7kEraseIsolatedDot Start");
    TIME("[TIME_E1]", "V7kEraseIsolatedDot End");
    TIME("[TIME_S1]", "V7kExtractConnectedDot Start");
    rc = erase_connected(&W);
    TIME("[TIME_E1]", "V7kExtractConnectedDot End");
    if (rc != FILTER_OK) return rc;
    TIME("[TIME_S1]", "V7kEraseConnectedDot2 Start");
    TIME("[TIME_E1]", "V7kEraseConnectedDot2 End");
    TIME("[TIME_S1]", "V7kEraseArea Start");
    rc = erase_area(&W, S, B);
    if (rc != FILTER_OK) return rc;
    TIME("[TIME_E1]", "V7kEraseArea End");
    TIME("[TIME_S1]", "EraseMinDot_01u Start");
    rc = EraseMinDot_01u(B, 4);
    TIME("[TIME_E1]", "EraseMinDot_01u End");
    return rc;
}

int ShadeCleanProcess(const ImageRecord* source, const ImageRecord* P, ImageRecord* B, ImageRecord* Y, int* mode,
                      const ShadeCleanContext& ctx) {
    *mode = 0;
    if (source->bpp != 24 || P->bpp != 8 || B->bpp != 1) return FILTER_BAD_ARG;
    ImageRecord E, S4, S8;
    Images owned{&E, &S4, &S8};
    int rc;
    // E is written whole by V7kGetEdge before it is read.
    if ((rc = CreateImageUnfilled_08u(P, &E))) return rc;
    TIME("[TIME_S1]", "V7kGetEdge Start");
    rc = V7kGetEdge(P, &E);
    TIME("[TIME_E1]", "V7kGetEdge End");
    if (rc != FILTER_OK) return rc;
    if (ctx.log) ctx.log->DumpImage(&E, "V7kGetEdge");
    int flags = 0;
    TIME("[TIME_S1]", "V7kJudgeAmikake_d45_4x4 Start");
    rc = judge_into_area(P, &E, 4, AMI_PITCH4, &flags, &S4);
    TIME("[TIME_E1]", "V7kJudgeAmikake_d45_4x4 End");
    if (rc != FILTER_OK) return rc;
    TIME("[TIME_S1]", "V7kJudgeAmikake_d45_8x8 Start");
    rc = judge_into_area(P, &E, 8, AMI_PITCH8, &flags, &S8);
    TIME("[TIME_E1]", "V7kJudgeAmikake_d45_8x8 End");
    if (rc != FILTER_OK) return rc;
    if (flags) {
        if (flags & AMI_PITCH4) {
            TIME("[TIME_S1]", "V7kEraseAmikake_d45_4x4 Start");
            rc = V7kEraseAmikake_d45(P, &E, &S4, B, ctx);
            TIME("[TIME_E1]", "V7kEraseAmikake_d45_4x4 End");
            if (rc != FILTER_OK) return rc;
            *mode = 1;
        }
        if (flags & AMI_PITCH8) {
            TIME("[TIME_S1]", "V7kEraseAmikake_d45_8x8 Start");
            rc = V7kEraseAmikake_d45(P, &E, &S8, B, ctx);
            TIME("[TIME_E1]", "V7kEraseAmikake_d45_8x8 End");
            if (rc != FILTER_OK) return rc;
            *mode = 1;
        }
        if (ctx.log) ctx.log->DumpImage(B, "V7kEraseAmikake_d45");
        return FILTER_OK;
    }
    InvertImage(Y);
    rc = RemoveAmiGeneral(source, P, Y, ctx);
    InvertImage(Y);
    if (rc != FILTER_OK) return rc;
    *mode = 2;
    if (ctx.log) ctx.log->DumpImage(Y, "RemoveAmiGeneral");
    return FILTER_OK;
}

int ShadeCleanRun(const ImageRecord* source, ImageRecord* image, const ShadeCleanContext& ctx) {
    if (!source || !image) return FILTER_BAD_ARG;
    if ((source->bpp != 24 && source->bpp != 8) || image->bpp != 1 || !image->data) return FILTER_BAD_ARG;
    // Records that cannot describe the same page are refused before anything is built.
    const int32_t w = source->width, h = source->height;
    if (!source->data || w <= 0 || h <= 0 || image->width != w || image->height != h ||
        int64_t(source->bytesPerLine) < int64_t(w) * (source->bpp / 8) ||
        int64_t(image->bytesPerLine) < (int64_t(w) + 7) / 8)
        return FILTER_BAD_ARG;
    ImageRecord P, Y, B;
    Images owned{&P, &Y, &B};
    int rc;
    // P is written whole by GetBrightness or the copy before it is read.
    if ((rc = CreateImageUnfilled_08u(source, &P)) || (rc = CreateImage_01u(source, &Y)) ||
        (rc = CreateImage_01u_Dword(source, &B)))
        return rc;
    rc = source->bpp == 24 ? GetBrightness(source, &P) : CopyImageData(source, &P);
    if (rc != FILTER_OK) return rc;
    if ((rc = CopyImageData(image, &B)) || (rc = CopyImageData(image, &Y))) return rc;
    int mode = 0;
    rc = ShadeCleanProcess(source, &P, &B, &Y, &mode, ctx);
    if (rc != FILTER_OK) return rc;
    if (mode == 1) rc = CopyImageData(&B, image);
    else if (mode == 2) rc = CopyImageData(&Y, image);
    return rc;
}
