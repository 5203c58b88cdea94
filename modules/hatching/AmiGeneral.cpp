// General method of the hatching eraser: small achromatic dots around large merged-dot
// structures, and the light achromatic pixels of the areas they form, become white.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "FilterImage.h"
#include "ShadeClean.h"

namespace {

const char kSource[] = "removeamigeneral";
#define TIME(tag, msg) ShadeTime(ctx, tag, kSource, __LINE__, msg)

inline unsigned char* row(const ImageRecord* r, int32_t y) { return r->data + int64_t(y) * r->bytesPerLine; }

template <typename T>
std::unique_ptr<T[]> alloc(int64_t n) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[size_t(n)]);
}

// Floor division for the cell grid (the offset may be negative).
int32_t floor_div(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// A row's run of black pixels, columns left .. right, and the provisional label it took.
struct Run {
    int32_t left, right, label;
};

// The black runs of a 1-bit row of the inverted copy (a clear bit is black), cut to the
// columns 1 .. w - 2: the labelling leaves the outermost columns out. Words of 64 pixels
// without a black one are passed at once.
void bit_runs(const unsigned char* r, int32_t w, std::vector<Run>* out) {
    const int32_t bytes = (w + 7) / 8, last = w - 2;
    if (last < 1) return;
    int32_t start = -1;
    auto close = [&](int32_t end) {
        const int32_t a = std::max(start, 1), b = std::min(end, last);
        if (a <= b) out->push_back({a, b, 0});
        start = -1;
    };
    for (int32_t k = 0; k < bytes && 8 * k <= last; k += 8) {
        const int nb = std::min<int32_t>(8, bytes - k);
        uint64_t v = 0;
        if (nb == 8) {
            std::memcpy(&v, r + k, 8);
            v = __builtin_bswap64(v);
        } else {
            for (int i = 0; i < nb; ++i) v |= uint64_t(r[k + i]) << (56 - 8 * i);
            v |= ~0ull >> (8 * nb);  // past the row: white
        }
        const uint64_t black = ~v;  // bit 63 is column 8k
        const int32_t x0 = 8 * k;
        if (start < 0 && !black) continue;
        if (start >= 0 && !v) continue;
        int pos = 0;
        while (pos < 64) {
            const uint64_t t = (start < 0 ? black : v) << pos;
            if (!t) break;
            pos += __builtin_clzll(t);
            if (start < 0) start = x0 + pos;
            else close(x0 + pos - 1);
        }
    }
    if (start >= 0) close(last);
}

// The black runs (0 bytes) of a byte row, cut to the columns 1 .. w - 2.
void byte_runs(const unsigned char* r, int32_t w, std::vector<Run>* out) {
    const int32_t last = w - 2;
    int32_t x = 1;
    while (x <= last) {
        // White stretches (255 or any non-zero byte) go eight bytes at a time.
        uint64_t eight;
        if (x + 8 <= last + 1) {
            std::memcpy(&eight, r + x, 8);
            const uint64_t high = 0x8080808080808080ull;
            const uint64_t nonzero = (((eight & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full) | eight) & high;
            if (nonzero == high) {
                x += 8;
                continue;
            }
        }
        if (r[x]) {
            ++x;
            continue;
        }
        const int32_t a = x;
        while (x <= last && !r[x]) ++x;
        out->push_back({a, x - 1, 0});
    }
}

// Clears the bits of columns x0 .. x1 of a 1-bit row.
void clear_bits(unsigned char* r, int32_t x0, int32_t x1) {
    const int32_t b0 = x0 >> 3, b1 = x1 >> 3;
    const unsigned char head = static_cast<unsigned char>(0xFFu >> (x0 & 7));
    const unsigned char tail = static_cast<unsigned char>(0xFFu << (7 - (x1 & 7)));
    if (b0 == b1) {
        r[b0] = static_cast<unsigned char>(r[b0] & ~(head & tail));
        return;
    }
    r[b0] = static_cast<unsigned char>(r[b0] & ~head);
    std::memset(r + b0 + 1, 0, size_t(b1 - b0 - 1));
    r[b1] = static_cast<unsigned char>(r[b1] & ~tail);
}

// The boxes of the 8-connected components of black pixels of a page of width x height,
// leaving out the outermost rows and columns, numbered 1 .. n by their first pixel in row
// order (boxes[0] unused), as LabelingScan8 and LabelBoxes8 number them: runs of each row
// are joined to the runs of the row above that touch them, each component's first run takes
// the smallest label of its component. `runs(y, out)` gives the black runs of row y.
template <class Runs>
void run_boxes(int32_t width, int32_t height, Runs runs, std::vector<LabelBox>* boxes) {
    boxes->clear();
    std::vector<int32_t> parent{0};
    std::vector<LabelBox> own{LabelBox{}};
    std::vector<Run> above, here;
    auto find = [&](int32_t v) {
        while (parent[size_t(v)] != v) v = parent[size_t(v)] = parent[size_t(parent[size_t(v)])];
        return v;
    };
    for (int32_t y = 1; y + 1 < height && width > 2; ++y) {
        here.clear();
        runs(y, &here);
        size_t j = 0;
        for (Run& c : here) {
            while (j < above.size() && above[j].right < c.left - 1) ++j;
            int32_t label = 0;
            for (size_t k = j; k < above.size() && above[k].left <= c.right + 1; ++k) {
                const int32_t r = find(above[k].label);
                if (!label) label = r;
                else if (r != label) {
                    const int32_t lo = std::min(r, label), hi = std::max(r, label);
                    parent[size_t(hi)] = lo;
                    label = lo;
                }
            }
            if (!label) {
                label = int32_t(parent.size());
                parent.push_back(label);
                own.push_back({c.left, y, c.right, y});
            } else {
                LabelBox& b = own[size_t(label)];
                b.left = std::min(b.left, c.left);
                b.right = std::max(b.right, c.right);
                b.bottom = y;
            }
            c.label = label;
        }
        std::swap(above, here);
    }
    // Each label's box joins its root's; the roots in increasing order are the components.
    const int32_t labels = int32_t(parent.size());
    std::vector<int32_t> number(size_t(labels), 0);
    boxes->push_back(LabelBox{});
    for (int32_t i = 1; i < labels; ++i) {
        const int32_t r = find(i);
        if (r == i) {
            number[size_t(i)] = int32_t(boxes->size());
            boxes->push_back(own[size_t(i)]);
            continue;
        }
        LabelBox& b = (*boxes)[size_t(number[size_t(r)])];
        const LabelBox& o = own[size_t(i)];
        b.left = std::min(b.left, o.left);
        b.right = std::max(b.right, o.right);
        b.top = std::min(b.top, o.top);
        b.bottom = std::max(b.bottom, o.bottom);
    }
}

inline void set_bit(ImageRecord* Y, int32_t x, int32_t y) { row(Y, y)[x >> 3] |= static_cast<unsigned char>(0x80 >> (x & 7)); }

void erase_dot_area(const std::vector<LabelBox>& R, const ImageRecord* S, ImageRecord* Y, int32_t tSat) {
    for (const LabelBox& b : R)
        for (int32_t y = b.top; y <= b.bottom; ++y) {
            const unsigned char* s = row(S, y);
            for (int32_t x = b.left; x <= b.right; ++x)
                if (s[x] < tSat) set_bit(Y, x, y);
        }
}

void set_local_no_ami(const std::vector<LabelBox>& Q, const ImageRecord* S, const ImageRecord* G, ImageRecord* Y,
                      int32_t tSat, int32_t tBrt) {
    for (const LabelBox& b : Q)
        for (int32_t y = b.top + 1; y < b.bottom; ++y) {
            const unsigned char* s = row(S, y);
            const unsigned char* g = row(G, y);
            for (int32_t x = b.left + 1; x < b.right; ++x)
                if (s[x] < tSat && g[x] >= tBrt) set_bit(Y, x, y);
        }
}

}  // namespace

bool IsSmallDot(const LabelBox& b) { return b.right - b.left < 4 && b.bottom - b.top < 4; }

bool IsLargeStructure(const LabelBox& b, int d) {
    const int32_t L = static_cast<int32_t>(d * 20 / 25.4), s = static_cast<int32_t>(d * 3 / 25.4);
    return (b.right - b.left >= L || b.bottom - b.top >= L) && b.right - b.left + 1 > s && b.bottom - b.top + 1 > s;
}

bool DotOverlapsLarge(const LabelBox& dot, const LabelBox& large) {
    const int32_t right = dot.left == dot.right ? dot.right + 1 : dot.right;
    const int32_t bottom = dot.top == dot.bottom ? dot.bottom + 1 : dot.bottom;
    return dot.left < large.right && large.left < right && dot.top < large.bottom && large.top < bottom;
}

namespace {

// R and Q from the boxes of the page's components (boxes[1 .. n]).
int ami_area(const std::vector<LabelBox>& boxes, int width, int height, int d, std::vector<LabelBox>* R,
             std::vector<LabelBox>* Q) {
    const int32_t n = int32_t(boxes.size()) - 1;
    if (n <= 0) return FILTER_OK;
    // The cells around the dots, as bits (a clear bit is a cell's pixel).
    const int64_t line = (int64_t(width) + 7) / 8;
    auto cells = alloc<unsigned char>(line * height);
    if (!cells) return FILTER_NO_MEMORY;
    std::memset(cells.get(), 255, size_t(line * height));
    auto cell_row = [&](int32_t y) { return cells.get() + y * line; };
    std::vector<int32_t> smalls;
    for (int32_t j = 1; j <= n; ++j)
        if (IsSmallDot(boxes[size_t(j)])) smalls.push_back(j);
    for (int32_t i = 1; i <= n; ++i) {
        const LabelBox& big = boxes[size_t(i)];
        if (!IsLargeStructure(big, d)) continue;
        const size_t first = R->size();
        for (int32_t j : smalls)
            if (DotOverlapsLarge(boxes[size_t(j)], big)) R->push_back(boxes[size_t(j)]);
        for (size_t k = first; k < R->size(); ++k) {
            const LabelBox& dot = (*R)[k];
            if (!((cell_row(dot.top)[dot.left >> 3] >> (7 - (dot.left & 7))) & 1)) continue;
            const int32_t top = big.top + 23 * floor_div(dot.top - big.top + 11, 23) - 11;
            const int32_t left = big.left + 23 * floor_div(dot.left - big.left + 11, 23) - 11;
            const int32_t y0 = std::max(top, 0), y1 = std::min(top + 22, height - 1);
            const int32_t x0 = std::max(left, 0), x1 = std::min(left + 22, width - 1);
            for (int32_t y = y0; y <= y1; ++y) clear_bits(cell_row(y), x0, x1);
        }
    }
    std::vector<LabelBox> areas;
    run_boxes(width, height, [&](int32_t y, std::vector<Run>* out) { bit_runs(cell_row(y), width, out); }, &areas);
    for (size_t i = 1; i < areas.size(); ++i)
        if (IsLargeStructure(areas[i], d)) Q->push_back(areas[i]);
    return FILTER_OK;
}

// The boxes of the black components of the inverted 1-bit copy Y.
void bit_boxes(const ImageRecord* Y, std::vector<LabelBox>* boxes) {
    run_boxes(Y->width, Y->height, [Y](int32_t y, std::vector<Run>* out) { bit_runs(row(Y, y), Y->width, out); }, boxes);
}

}  // namespace

int GetAmiArea(unsigned char* U, int width, int height, int d, std::vector<LabelBox>* R, std::vector<LabelBox>* Q) {
    R->clear();
    Q->clear();
    if (width <= 0 || height <= 0 || !U) return FILTER_OK;
    try {
        // The outermost rows and columns take no part.
        const int64_t total = int64_t(width) * height;
        std::memset(U, 255, size_t(width));
        std::memset(U + (total - width), 255, size_t(width));
        for (int32_t y = 0; y < height; ++y) U[int64_t(y) * width] = U[int64_t(y) * width + width - 1] = 255;
        std::vector<LabelBox> boxes;
        run_boxes(width, height, [&](int32_t y, std::vector<Run>* out) { byte_runs(U + int64_t(y) * width, width, out); },
                  &boxes);
        return ami_area(boxes, width, height, d, R, Q);
    } catch (const std::bad_alloc&) {
        return FILTER_NO_MEMORY;
    }
}

int RemoveAmiGeneral(const ImageRecord* source, const ImageRecord* P, ImageRecord* Y, const ShadeCleanContext& ctx) {
    if (!source || !Y || (P && P->bpp != 8) || source->bpp != 24 || Y->bpp != 1) return FILTER_BAD_ARG;
    const int32_t w = Y->width, h = Y->height;
    ImageRecord S{}, G{}, brightness{};
    struct Free {
        ImageRecord *s, *g, *b;
        ~Free() {
            FreeImage(s);
            FreeImage(g);
            FreeImage(b);
        }
    } freeLater{&S, &G, &brightness};
    // The smoothing below needs three rows and columns, whether or not an area is found.
    if ((P ? P->width : source->width) < 3 || (P ? P->height : source->height) < 3) return FILTER_PRIMITIVE;
    int rc;
    std::vector<LabelBox> R, Q;
    TIME("[TIME_S2]", "GetAmiArea Start");
    try {
        std::vector<LabelBox> boxes;
        bit_boxes(Y, &boxes);
        rc = ami_area(boxes, w, h, Y->xres, &R, &Q);
    } catch (const std::bad_alloc&) {
        rc = FILTER_NO_MEMORY;
    }
    if (rc != FILTER_OK) return rc;
    if (Q.empty()) return FILTER_OK;
    TIME("[TIME_E2]", "GetAmiArea End");
    // The saturation and the smoothed brightness are read inside the areas only: a page
    // without an area needs neither.
    if (!P) {
        if ((rc = CreateImageUnfilled_08u(source, &brightness)) || (rc = GetBrightness(source, &brightness))) return rc;
        P = &brightness;
    }
    if ((rc = CreateImageUnfilled_08u(P, &S)) || (rc = CreateImageUnfilled_08u(P, &G))) return rc;
    TIME("[TIME_S2]", "GetSaturation Start");
    rc = GetSaturation(source, &S);
    TIME("[TIME_E2]", "GetSaturation End");
    if (rc != FILTER_OK) return rc;
    TIME("[TIME_S2]", "Gaussian3x3 Start");
    rc = Gaussian3x3(P, &G);
    TIME("[TIME_E2]", "Gaussian3x3 End");
    if (rc != FILTER_OK) return FILTER_PRIMITIVE;
    TIME("[TIME_S2]", "eraseDotArea Start");
    erase_dot_area(R, &S, Y, ctx.threshSat);
    TIME("[TIME_E2]", "eraseDotArea End");
    TIME("[TIME_S2]", "SetLocalNoAmiImg2 Start");
    set_local_no_ami(Q, &S, &G, Y, ctx.threshSat, ctx.threshBrt);
    TIME("[TIME_E2]", "SetLocalNoAmiImg2 End");
    TIME("[TIME_S2]", "GetMinLabel Start");
    try {
        std::vector<LabelBox> boxes;
        bit_boxes(Y, &boxes);
        R.clear();
        for (size_t i = 1; i < boxes.size(); ++i)
            if (IsSmallDot(boxes[i])) R.push_back(boxes[i]);
    } catch (const std::bad_alloc&) {
        return FILTER_NO_MEMORY;
    }
    TIME("[TIME_E2]", "GetMinLabel End");
    TIME("[TIME_S2]", "eraseDotArea Start");
    erase_dot_area(R, &S, Y, ctx.threshSat);
    TIME("[TIME_E2]", "eraseDotArea End");
    return FILTER_OK;
}
