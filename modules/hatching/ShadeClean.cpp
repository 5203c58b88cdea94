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

// Edge pixels as bits, one 1-bit row per page row (1 = edge, the first pixel in the most
// significant bit), each row followed by eight zero bytes so that any pixel's word of 64 can
// be read whole: an eighth of the 8-bit edge image, which only the judgement and the
// isolated dots read.
int new_edge_bits(int32_t w, int32_t h, ImageRecord* E) {
    *E = ImageRecord{};
    const int64_t line = (int64_t(w) + 7) / 8 + 8, size = line * h;
    if (size > INT32_MAX) return FILTER_NO_MEMORY;
    E->data = static_cast<unsigned char*>(std::malloc(size_t(size)));
    if (!E->data) return FILTER_NO_MEMORY;
    E->bpp = 1;
    E->width = w;
    E->height = h;
    E->bytesPerLine = static_cast<int32_t>(line);
    E->imageSize = static_cast<int32_t>(size);
    E->right = w - 1;
    E->bottom = h - 1;
    return FILTER_OK;
}

inline bool edge_at(const unsigned char* bits, int32_t x) { return (bits[x >> 3] >> (7 - (x & 7))) & 1; }

// A row of 0 / 1 bytes (at least eight past w, zero there) as a row of edge bits with its
// zero tail: byte i of each little-endian word of flags lands on bit 7 - i.
void pack_flags(const unsigned char* flags, unsigned char* bits, int32_t w, int32_t line) {
    const int32_t bytes = (w + 7) / 8;
    for (int32_t k = 0; k < bytes; ++k) {
        uint64_t v;
        std::memcpy(&v, flags + 8 * k, 8);
        bits[k] = static_cast<unsigned char>((v * 0x8040201008040201ull) >> 56);
    }
    std::memset(bits + bytes, 0, size_t(line - bytes));
}

// d = 1 where the grey row is dark (not 255), else 0.
FILTER_ROW_KERNEL void dark_row(const unsigned char* __restrict g, unsigned char* __restrict d, int32_t w) {
    for (int32_t x = 0; x < w; ++x) d[x] = g[x] != 255;
}

// The connected-dot test of one row from the dark rows t, u, c, v, b (two rows above to two
// below): o = 1 where the pixel is dark and its 5 x 5 border is white except at most one
// side. The counts are at most 16: bytes hold them.
inline void connected_pixels(const unsigned char* __restrict t, const unsigned char* __restrict u,
                             const unsigned char* __restrict c, const unsigned char* __restrict v,
                             const unsigned char* __restrict b, int32_t x0, int32_t x1, unsigned char* __restrict o) {
    for (int32_t x = x0; x < x1; ++x) {
        const unsigned char nt = static_cast<unsigned char>(t[x - 2] + t[x - 1] + t[x] + t[x + 1] + t[x + 2]);
        const unsigned char nb = static_cast<unsigned char>(b[x - 2] + b[x - 1] + b[x] + b[x + 1] + b[x + 2]);
        const unsigned char nl = static_cast<unsigned char>(t[x - 2] + u[x - 2] + c[x - 2] + v[x - 2] + b[x - 2]);
        const unsigned char nr = static_cast<unsigned char>(t[x + 2] + u[x + 2] + c[x + 2] + v[x + 2] + b[x + 2]);
        const unsigned char corners = static_cast<unsigned char>(t[x - 2] + t[x + 2] + b[x - 2] + b[x + 2]);
        const unsigned char all = static_cast<unsigned char>(nt + nb + nl + nr - corners);
        o[x] = static_cast<unsigned char>(c[x] & ((all == 0) | (all == nt) | (all == nb) | (all == nl) | (all == nr)));
    }
}

// The same over a row, 32 pixels at a time: a block without a dark pixel passes no test.
// Whether any pixel of the row passed.
FILTER_ROW_KERNEL bool connected_row(const unsigned char* __restrict t, const unsigned char* __restrict u,
                                     const unsigned char* __restrict c, const unsigned char* __restrict v,
                                     const unsigned char* __restrict b, int32_t w, unsigned char* __restrict o) {
    constexpr int32_t kBlock = 32;
    int32_t x = 2;
    unsigned char passed = 0;
    for (; x + kBlock <= w - 2; x += kBlock) {
        unsigned char dark = 0;
        for (int32_t i = 0; i < kBlock; ++i) dark |= c[x + i];
        if (dark) {
            connected_pixels(t, u, c, v, b, x, x + kBlock, o);
            for (int32_t i = 0; i < kBlock; ++i) passed |= o[x + i];
        } else {
            std::memset(o + x, 0, size_t(kBlock));
        }
    }
    connected_pixels(t, u, c, v, b, x, w - 2, o);
    for (; x < w - 2; ++x) passed |= o[x];
    return passed != 0;
}

// W becomes white where M holds the mark. The rows go through restrict pointers and a local
// width: a byte store through W's row could otherwise be the record's width, which blocks
// the loop's vector form.
FILTER_ROW_KERNEL void whiten_row(unsigned char* __restrict g, const unsigned char* __restrict m, int32_t w,
                                  unsigned char mark) {
    for (int32_t x = 0; x < w; ++x) g[x] |= static_cast<unsigned char>(-int(m[x] == mark));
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

// The grey copy W of B cleaned of the pattern's dots (E: the edge bits) and written back
// into B inside the areas, in one pass down the page that keeps only the rows of W still in use (sixteen rows
// that go round), instead of a page-sized W passed over step by step. Each row of W goes
// through the steps in their order, as late as the steps that read it allow:
//   row t       grey copy of B's row t;
//   row t - 4   isolated dots centred there whiten W on their diamonds (rows t - 8 .. t);
//   row t - 8   takes no more isolated whitening: its dark flags are taken;
//   row t - 10  connected-dot test (dark flags of rows t - 12 .. t - 8), marks on 3 x 3;
//   row t - 12  read by no later test and marked no more: whitened under its marks, then
//               written into B inside the areas.
class DotEraser {
public:
    DotEraser(const ImageRecord* E, const ImageRecord* S, ImageRecord* B) : E_(E), S_(S), B_(B), w_(B->width), h_(B->height) {}

    int Run() {
        if (w_ <= 0 || h_ <= 0) return FILTER_OK;
        const size_t n = size_t(w_), bytes = (n + 7) / 8;
        // The rows of W, the dark flags, the marks, the test row (with a zero tail for the
        // 32-byte reads) and the area mask of the current cell row (with an 8-byte tail).
        buffer_.reset(new (std::nothrow) unsigned char[n * (kRows + 5 + 4 + 1) + 32 + bytes + 8]);
        if (!buffer_) return FILTER_NO_MEMORY;
        unsigned char* p = buffer_.get();
        for (int i = 0; i < kRows; ++i, p += n) grey_[i] = p;
        for (int i = 0; i < 5; ++i, p += n) dark_[i] = p;
        std::memset(p, 0, n * 5 + 32 + bytes + 8);
        for (int i = 0; i < 4; ++i, p += n) marks_[i] = p;
        test_ = p;
        p += n + 32;
        inside_ = p;
        for (int32_t t = 0; t < h_ + 12; ++t) {
            if (t < h_) Bw2GryRow(row(B_, t), grey(t), w_);
            const int32_t c = t - 4;
            if (c >= 4 && c < h_ - 4 && c % 2 == 0) IsolatedRow(c);
            if (t - 8 >= 0 && t - 8 < h_) dark_row(grey(t - 8), dark_[(t - 8) % 5], w_);
            if (t - 10 >= 2 && t - 10 < h_ - 2) ConnectedRow(t - 10);
            if (t - 12 >= 0) {
                const int32_t q = t - 12;
                unsigned char* m = marks_[q & 3];
                whiten_row(grey(q), m, w_, 64);
                std::memset(m, 0, n);
                AreaRow(q);
            }
        }
        return FILTER_OK;
    }

private:
    static constexpr int kRows = 16;  // rows t - 12 .. t of W
    unsigned char* grey(int32_t y) const { return grey_[y & (kRows - 1)]; }

    // Dots whose ring |dx| + |dy| = 4 holds no edge pixel whiten W on their diamond (marks
    // that only ever whiten W go straight into it).
    void IsolatedRow(int32_t y) {
        const unsigned char* e = row(E_, y);
        for (int32_t x = 4; x < w_ - 4; x += 2) {
            // Edge pixels are few: 64 pixels without one are passed at once.
            if ((x & 7) == 0 || x == 4) {
                uint64_t word;
                std::memcpy(&word, e + (x >> 3), 8);
                if (!word) {
                    x = (x & ~7) + 62;
                    continue;
                }
            }
            if (!edge_at(e, x)) continue;
            bool ring = true;
            for (int dy = -4; dy <= 4 && ring; ++dy) {
                const int dx = 4 - std::abs(dy);
                const unsigned char* r = row(E_, y + dy);
                ring = !edge_at(r, x - dx) && !edge_at(r, x + dx);
            }
            if (!ring) continue;
            for (int dy = -4; dy <= 4; ++dy) {
                const int span = 4 - std::abs(dy);
                std::memset(grey(y + dy) + x - span, 255, size_t(2 * span + 1));
            }
        }
    }

    // Dark pixels whose 5 x 5 border is white except at most one side are marked on their
    // 3 x 3 square. Marks made earlier in the scan count for later pixels (a marked pixel
    // marks nothing), while the test reads W as it was before any of them: the test of a
    // row is made for the whole row at once, the marks follow it pixel by pixel.
    void ConnectedRow(int32_t y) {
        if (!connected_row(dark_[(y - 2) % 5], dark_[(y - 1) % 5], dark_[y % 5], dark_[(y + 1) % 5], dark_[(y + 2) % 5],
                           w_, test_))
            return;
        unsigned char* above = marks_[(y - 1) & 3];
        unsigned char* here = marks_[y & 3];
        unsigned char* next = marks_[(y + 1) & 3];
        for (int32_t x = 2; x < w_ - 2; ++x) {
            // Most of a row passes no test: 32 pixels at a time.
            uint64_t q[4];
            std::memcpy(q, test_ + x, 32);
            if (!(q[0] | q[1] | q[2] | q[3])) {
                x += 31;
                continue;
            }
            if (!test_[x] || here[x] == 64) continue;
            std::memset(above + x - 1, 64, 3);
            std::memset(here + x - 1, 64, 3);
            std::memset(next + x - 1, 64, 3);
        }
    }

    // Inside the areas (reduced map S <= 16, each cell six pixels wide and high) B takes the
    // row of W: W = 0 black, else white. Every sixth row the row of cells becomes one mask
    // byte per byte of B; bytes whose mask is empty keep their pixels.
    void AreaRow(int32_t y) {
        const int32_t bytes = (w_ + 7) / 8;
        unsigned char* in = inside_;
        if (y % 6 == 0) {
            std::memset(in, 0, size_t(bytes));
            const unsigned char* s = row(S_, y / 6);
            const int32_t cells = (w_ + 5) / 6;
            for (int32_t c = 0; c < cells; ++c) {
                if (s[c] > 16) continue;
                const int32_t x1 = std::min(6 * c + 6, w_);
                for (int32_t x = 6 * c; x < x1; ++x) in[x >> 3] = static_cast<unsigned char>(in[x >> 3] | (0x80u >> (x & 7)));
            }
        }
        const unsigned char* g = grey(y);
        unsigned char* b = row(B_, y);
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
            if (8 * k + 8 <= w_) {
                black = zero_bits(g + 8 * k);
            } else {
                black = 0;
                for (int32_t x = 8 * k; x < w_; ++x) black |= unsigned(g[x] == 0) << (7 - (x & 7));
            }
            b[k] = static_cast<unsigned char>((b[k] & ~m) | (black & m));
        }
    }

    const ImageRecord* E_;
    const ImageRecord* S_;
    ImageRecord* B_;
    const int32_t w_, h_;
    std::unique_ptr<unsigned char[]> buffer_;
    unsigned char* grey_[kRows];
    unsigned char* dark_[5];
    unsigned char* marks_[4];
    unsigned char* test_ = nullptr;
    unsigned char* inside_ = nullptr;
};

inline unsigned char below(unsigned char v, unsigned char t) { return static_cast<unsigned char>(v < t); }

// The edge test of the pixels x0 .. x1 - 1 of the value row p against the 5 x 5 windows of
// the rows r0 .. r4 centred on the same columns: the median is at least t = p + 15 exactly
// when at most 12 of the 25 pixels are below t, so the count replaces the median itself
// (above 240, p + 15 passes every median). Written as E's bytes (0 edge, 255 not) or, for
// the edge bits, as flags (1 edge, 0 not).
template <bool Flags>
inline void edge_pixels(const unsigned char* __restrict r0, const unsigned char* __restrict r1,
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
        const bool edge = c <= 12 && v <= 240;
        e[x] = static_cast<unsigned char>(Flags ? edge : edge ? 0 : 255);
    }
}

// The same over a row, a block of 32 pixels at a time: a block whose values all lie above
// 240 (paper, mostly) holds no edge and is written without its windows.
template <bool Flags>
FILTER_ROW_KERNEL void edge_span(const unsigned char* __restrict r0, const unsigned char* __restrict r1,
                                 const unsigned char* __restrict r2, const unsigned char* __restrict r3,
                                 const unsigned char* __restrict r4, const unsigned char* __restrict p,
                                 unsigned char* __restrict e, int32_t x0, int32_t x1) {
    constexpr int32_t kBlock = 32;
    int32_t x = x0;
    for (; x + kBlock <= x1; x += kBlock) {
        unsigned char dark = 0;
        for (int32_t i = 0; i < kBlock; ++i) dark |= static_cast<unsigned char>(p[x + i] <= 240);
        if (dark)
            edge_pixels<Flags>(r0, r1, r2, r3, r4, p, e, x, x + kBlock);
        else
            std::memset(e + x, Flags ? 0 : 255, size_t(kBlock));
    }
    edge_pixels<Flags>(r0, r1, r2, r3, r4, p, e, x, x1);
}

// The edge test of a whole row of values p (w > 4) against the windows of the rows r[0..4]:
// the two columns at each side take the window of the nearest interior column.
template <bool Flags>
void edge_row(const unsigned char* const r[5], const unsigned char* p, unsigned char* e, int32_t w) {
    edge_span<Flags>(r[0], r[1], r[2], r[3], r[4], p, e, 2, w - 2);
    for (int32_t x : {0, 1, w - 2, w - 1}) {
        const int32_t cx = x < 2 ? 2 : w - 3;
        const unsigned char v = p[x];
        const unsigned char t = static_cast<unsigned char>(v > 240 ? 255 : v + 15);
        int c = 0;
        for (int k = 0; k < 5; ++k)
            for (int dx = -2; dx <= 2; ++dx) c += below(r[k][cx + dx], t);
        const bool edge = c <= 12 && v <= 240;
        e[x] = static_cast<unsigned char>(Flags ? edge : edge ? 0 : 255);
    }
}

// The window rows of page row y: those of the nearest interior row.
template <class RowAt>
void window_rows(RowAt at, int32_t y, int32_t h, const unsigned char* r[5]) {
    const int32_t cy = std::min(std::max(y, 2), h - 3);
    for (int k = 0; k < 5; ++k) r[k] = at(cy - 2 + k);
}

// The rows the judgement of row y reads at one pitch p: y - 2p, y - p, y - p/2, y, y + p/2,
// y + p, y + 2p.
struct JudgeRows {
    const unsigned char* up2;
    const unsigned char* up1;
    const unsigned char* upHalf;
    const unsigned char* at;
    const unsigned char* downHalf;
    const unsigned char* down1;
    const unsigned char* down2;
};

template <class RowAt>
JudgeRows judge_rows(RowAt rowAt, int32_t y, int p) {
    return {rowAt(y - 2 * p), rowAt(y - p), rowAt(y - p / 2), rowAt(y), rowAt(y + p / 2), rowAt(y + p), rowAt(y + 2 * p)};
}

// The judgement's codes of the pixels x0 .. x0 + n - 1 of row y at pitch p, every one of
// them in a loop that vectorises (the judgement reads the even ones that are edge pixels):
// the eight directions' tests as bits, then 255 for all eight, 200, 160, 120 or 80 for the
// five of a corner or a side, 0 for none.
FILTER_ROW_KERNEL void judge_codes(const unsigned char* __restrict up2, const unsigned char* __restrict up1,
                                   const unsigned char* __restrict upHalf, const unsigned char* __restrict at,
                                   const unsigned char* __restrict downHalf, const unsigned char* __restrict down1,
                                   const unsigned char* __restrict down2, int p, int32_t x0, int n,
                                   unsigned char* __restrict code) {
    const int q = p / 2;
    for (int i = 0; i < n; ++i) {
        const int32_t x = x0 + i;
        const unsigned char v = at[x];
        // n - v >= 16 and n - far >= 16, in bytes: n is at least 16 and n - 16 at least both.
        auto dir = [v](unsigned char nb, unsigned char far) {
            const unsigned char k = static_cast<unsigned char>(nb - 16);
            return static_cast<unsigned char>((nb >= 16) & (k >= v) & (k >= far));
        };
        const unsigned char bits = static_cast<unsigned char>(
            (dir(up1[x], up2[x]) << 7) | (dir(upHalf[x - q], up1[x - p]) << 6) |
            (dir(upHalf[x + q], up1[x + p]) << 5) | (dir(at[x - p], at[x - 2 * p]) << 4) |
            (dir(at[x + p], at[x + 2 * p]) << 3) | (dir(downHalf[x - q], down1[x - p]) << 2) |
            (dir(downHalf[x + q], down1[x + p]) << 1) | dir(down1[x], down2[x]));
        // The codes rank as their values: the largest that holds wins.
        auto pick = [bits](unsigned char mask, unsigned char value) {
            return static_cast<unsigned char>(static_cast<unsigned char>(0 - ((bits & mask) == mask)) & value);
        };
        const unsigned char c = std::max(std::max(std::max(pick(255, 255), pick(1 | 2 | 4 | 8 | 16, 200)),
                                                  std::max(pick(8 | 16 | 32 | 64 | 128, 160), pick(1 | 2 | 8 | 32 | 128, 120))),
                                         pick(1 | 4 | 16 | 64 | 128, 80));
        code[i] = c;
    }
}

// The pattern judgement of row y at one pitch (edge bits e of the row): `mark(x, code)` gets
// every pixel whose code is not 0, from left to right. Returns the number of pixels with code
// 255.
template <class Mark>
int judge_row(const JudgeRows& r, const unsigned char* e, int32_t w, int pitch, Mark mark) {
    const int m = 2 * pitch;
    int count = 0;
    unsigned char code[64];
    // Edge pixels are few: 64 pixels without one are passed at once (m is a multiple of 8);
    // the codes of a block that holds one are made together.
    for (int32_t x0 = m; x0 < w - m; x0 += 64) {
        uint64_t word;
        std::memcpy(&word, e + (x0 >> 3), 8);
        if (!word) continue;
        const int n = int(std::min<int32_t>(64, w - m - x0));
        // Bit i for pixel x0 + i (each byte's bits reversed: the first pixel is the byte's
        // highest bit), kept for the even pixels the judgement reads.
        word = ((word >> 1) & 0x5555555555555555ull) | ((word & 0x5555555555555555ull) << 1);
        word = ((word >> 2) & 0x3333333333333333ull) | ((word & 0x3333333333333333ull) << 2);
        word = ((word >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((word & 0x0F0F0F0F0F0F0F0Full) << 4);
        word &= 0x5555555555555555ull & (n == 64 ? ~0ull : (1ull << n) - 1);
        if (!word) continue;
        judge_codes(r.up2, r.up1, r.upHalf, r.at, r.downHalf, r.down1, r.down2, pitch, x0, n, code);
        for (; word; word &= word - 1) {
            const int i = __builtin_ctzll(word);
            if (!code[i]) continue;
            mark(x0 + i, code[i]);
            count += code[i] == 255;
        }
    }
    return count;
}

// The edge bits and the judgement at both pitches in one pass down the page, from the
// brightness rows of the source, which are kept only while the two steps read them (64
// rows that go round): no page-sized brightness plane or edge image. Each code's diamond is
// drawn straight into the pitch's reduced area map (S4, S8), which is all the codes are
// read for (every code lies at least twice the pitch inside the page). At brightness row t:
//   edge rows t - 2 (and at the top and bottom the two border rows, which take the window
//   of the nearest interior row) are tested;
//   row t - 2p is judged at pitch p, its window rows t - 4p .. t in hand.
class PatternJudge {
public:
    PatternJudge(const ImageRecord* source, ImageRecord* E, ImageRecord* S4, ImageRecord* S8)
        : source_(source), E_(E), S_{S4, S8}, w_(source->width), h_(source->height) {}

    // FILTER_PRIMITIVE for a page of at most 4 pixels either way (no interior for the median).
    int Run(int* flags) {
        if (w_ <= 4 || h_ <= 4) return FILTER_PRIMITIVE;
        const size_t n = size_t(w_);
        buffer_.reset(new (std::nothrow) unsigned char[n * (kRows + 1) + 8]);
        if (!buffer_) return FILTER_NO_MEMORY;
        flagsRow_ = buffer_.get() + n * kRows;
        std::memset(flagsRow_ + n, 0, 8);
        int counts[2] = {0, 0};
        for (int32_t t = 0; t < h_; ++t) {
            GetBrightnessRow(row(source_, t), brightness(t), std::min(w_, source_->bytesPerLine / 3));
            if (t == 4) Edges(0), Edges(1);
            if (t >= 4) Edges(t - 2);
            if (t == h_ - 1) Edges(h_ - 2), Edges(h_ - 1);
            for (int k = 0; k < 2; ++k) {
                const int p = 4 << k;
                const int32_t y = t - 2 * p;
                if (y < 2 * p || y >= h_ - 2 * p || y % 2) continue;
                ImageRecord* S = S_[k];
                counts[k] += judge_row(judge_rows([this](int32_t r) { return brightness(r); }, y, p), row(E_, y), w_, p,
                                       [&](int32_t x, unsigned char code) { clear_diamond_sampled(S, x, y, p, code); });
            }
        }
        if (counts[0] > 150) *flags |= AMI_PITCH4;
        if (counts[1] > 150) *flags |= AMI_PITCH8;
        return FILTER_OK;
    }

private:
    static constexpr int kRows = 64;  // rows t - 32 .. t of the brightness
    unsigned char* brightness(int32_t y) const { return buffer_.get() + size_t(y & (kRows - 1)) * size_t(w_); }

    void Edges(int32_t y) {
        const unsigned char* r[5];
        window_rows([this](int32_t k) { return brightness(k); }, y, h_, r);
        edge_row<true>(r, brightness(y), flagsRow_, w_);
        pack_flags(flagsRow_, row(E_, y), w_, E_->bytesPerLine);
    }

    const ImageRecord* source_;
    ImageRecord* E_;
    ImageRecord* S_[2];
    const int32_t w_, h_;
    std::unique_ptr<unsigned char[]> buffer_;
    unsigned char* flagsRow_ = nullptr;
};

}  // namespace

void ShadeTime(const ShadeCleanContext& ctx, const char* tag, const char* sourceFile, int line, const char* message) {
    if (ctx.log) ctx.log->TimeLine(tag, sourceFile, line, message);
}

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
        const unsigned char* r[5];
        window_rows([P](int32_t k) { return row(P, k); }, y, h, r);
        edge_row<false>(r, row(P, y), row(E, y), w);
    }
    return FILTER_OK;
}

int V7kJudgeAmikake_d45(const ImageRecord* P, const ImageRecord* E, ImageRecord* J, int pitch, int bit, int* flags) {
    if (!P || !E || !J || !flags || (pitch != 4 && pitch != 8)) return FILTER_BAD_ARG;
    const int32_t w = P->width, h = P->height;
    // The edge pixels of E (its 0 pixels) as the bits the judgement reads.
    const int32_t line = (w + 7) / 8 + 8;
    std::vector<unsigned char> flagRow(size_t(w) + 8, 0), bits(static_cast<size_t>(line));
    int count = 0;
    for (int32_t y = 2 * pitch; y < h - 2 * pitch; y += 2) {
        const unsigned char* e = row(E, y);
        for (int32_t x = 0; x < w; ++x) flagRow[size_t(x)] = e[x] == 0;
        pack_flags(flagRow.data(), bits.data(), w, line);
        unsigned char* j = row(J, y);
        count += judge_row(judge_rows([P](int32_t r) { return row(P, r); }, y, pitch), bits.data(), w, pitch,
                           [j](int32_t x, unsigned char code) { j[x] = code; });
    }
    if (count > 150) *flags |= bit;
    return FILTER_OK;
}

int V7kEraseAmikake_d45(const ImageRecord* E, ImageRecord* S, ImageRecord* B, const ShadeCleanContext& ctx) {
    int rc;
    TIME("[TIME_S1]", "V7kGetAreaAmikake Start");
    rc = search_areas(S, ctx);
    TIME("[TIME_E1]", "V7kGetAreaAmikake End");
    if (rc != FILTER_OK) return rc;
    // The grey copy, both dot erasures and the write-back run in one pass down the page:
    // their timing lines follow it in their order.
    TIME("[TIME_S1]", "V7kBw2Gry Start");
    rc = DotEraser(E, S, B).Run();
    TIME("[TIME_E1]", "V7kBw2Gry End");
    if (rc != FILTER_OK) return rc;
    static const char* const kFused[][2] = {{"V7kExtractIsolatedDot Start", "V7kExtractIsolatedDot End"},
                                            {"V7kEraseIsolatedDot Start", "V7kEraseIsolatedDot End"},
                                            {"V7kExtractConnectedDot Start", "V7kExtractConnectedDot End"},
                                            {"V7kEraseConnectedDot2 Start", "V7kEraseConnectedDot2 End"},
                                            {"V7kEraseArea Start", "V7kEraseArea End"}};
    for (const auto& step : kFused) {
        TIME("[TIME_S1]", step[0]);
        TIME("[TIME_E1]", step[1]);
    }
    TIME("[TIME_S1]", "EraseMinDot_01u Start");
    rc = EraseMinDot_01u(B, 4);
    TIME("[TIME_E1]", "EraseMinDot_01u End");
    return rc;
}

int ShadeCleanProcess(const ImageRecord* source, ImageRecord* B, ImageRecord* Y, int* mode,
                      const ShadeCleanContext& ctx) {
    *mode = 0;
    if (source->bpp != 24 || B->bpp != 1) return FILTER_BAD_ARG;
    ImageRecord E, S4, S8;
    Images owned{&E, &S4, &S8};
    int rc;
    if ((rc = new_edge_bits(source->width, source->height, &E)) || (rc = new_reduced_map(source, &S4)) ||
        (rc = new_reduced_map(source, &S8)))
        return rc;
    // The edge test and both judgements run in one pass down the page: their timing lines
    // follow it in their order.
    int flags = 0;
    TIME("[TIME_S1]", "V7kGetEdge Start");
    rc = PatternJudge(source, &E, &S4, &S8).Run(&flags);
    TIME("[TIME_E1]", "V7kGetEdge End");
    if (rc != FILTER_OK) return rc;
    if (ctx.log && ctx.log->DumpsImages()) {
        // The hook sees the edge image as the step makes it: 0 edge, 255 elsewhere.
        ImageRecord grey;
        Images dump{&grey};
        if ((rc = CreateImageUnfilled_08u(source, &grey))) return rc;
        for (int32_t y = 0; y < grey.height; ++y)
            for (int32_t x = 0; x < grey.width; ++x) row(&grey, y)[x] = edge_at(row(&E, y), x) ? 0 : 255;
        ctx.log->DumpImage(&grey, "V7kGetEdge");
    }
    TIME("[TIME_S1]", "V7kJudgeAmikake_d45_4x4 Start");
    TIME("[TIME_E1]", "V7kJudgeAmikake_d45_4x4 End");
    TIME("[TIME_S1]", "V7kJudgeAmikake_d45_8x8 Start");
    TIME("[TIME_E1]", "V7kJudgeAmikake_d45_8x8 End");
    if (flags) {
        if (flags & AMI_PITCH4) {
            TIME("[TIME_S1]", "V7kEraseAmikake_d45_4x4 Start");
            rc = V7kEraseAmikake_d45(&E, &S4, B, ctx);
            TIME("[TIME_E1]", "V7kEraseAmikake_d45_4x4 End");
            if (rc != FILTER_OK) return rc;
            *mode = 1;
        }
        if (flags & AMI_PITCH8) {
            TIME("[TIME_S1]", "V7kEraseAmikake_d45_8x8 Start");
            rc = V7kEraseAmikake_d45(&E, &S8, B, ctx);
            TIME("[TIME_E1]", "V7kEraseAmikake_d45_8x8 End");
            if (rc != FILTER_OK) return rc;
            *mode = 1;
        }
        if (ctx.log) ctx.log->DumpImage(B, "V7kEraseAmikake_d45");
        return FILTER_OK;
    }
    // The general method: the byte-row copy of the caller's image (B holds it unchanged) and
    // the page's brightness plane.
    FreeImage(&E);
    if ((rc = CreateImage_01u(source, Y)) || (rc = CopyImageData(B, Y))) return rc;
    InvertImage(Y);
    rc = RemoveAmiGeneral(source, nullptr, Y, ctx);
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
    ImageRecord B, Y, C;
    Images owned{&B, &Y, &C};
    int rc;
    if ((rc = CreateImage_01u_Dword(source, &B)) || (rc = CopyImageData(image, &B))) return rc;
    // A grey page is judged as the colour page of its grey: the same brightness plane, and no
    // saturation, so that the general method takes every pixel as achromatic.
    const ImageRecord* colour = source;
    if (source->bpp == 8) {
        if ((rc = CreateImageUnfilled_24u(source, &C))) return rc;
        for (int32_t y = 0; y < h; ++y) {
            const unsigned char* g = source->data + int64_t(y) * source->bytesPerLine;
            unsigned char* c = C.data + int64_t(y) * C.bytesPerLine;
            for (int32_t x = 0; x < w; ++x) c[3 * x] = c[3 * x + 1] = c[3 * x + 2] = g[x];
        }
        colour = &C;
    }
    int mode = 0;
    rc = ShadeCleanProcess(colour, &B, &Y, &mode, ctx);
    if (rc != FILTER_OK) return rc;
    if (mode == 1) rc = CopyImageData(&B, image);
    else if (mode == 2) rc = CopyImageData(&Y, image);
    return rc;
}
