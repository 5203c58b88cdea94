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

// Each bit of the 1-bit copy as one byte: 255 for a set bit, 0 for a clear one.
void unpack(const ImageRecord* Y, unsigned char* U) {
    const int32_t w = Y->width;
    for (int32_t y = 0; y < Y->height; ++y) {
        const unsigned char* b = row(Y, y);
        unsigned char* u = U + int64_t(y) * w;
        for (int32_t x = 0; x < w; ++x) u[x] = (b[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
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

int GetAmiArea(unsigned char* U, int width, int height, int d, std::vector<LabelBox>* R, std::vector<LabelBox>* Q) {
    R->clear();
    Q->clear();
    const int64_t total = int64_t(width) * height;
    auto labels = alloc<int32_t>(total), counts = alloc<int32_t>(total + 1);
    auto cells = alloc<unsigned char>(total);
    if (!labels || !counts || !cells) return FILTER_NO_MEMORY;
    const int32_t n = LabelingScan8(width, height, U, labels.get(), counts.get());
    if (n <= 0) return FILTER_OK;
    auto boxes = alloc<LabelBox>(int64_t(n) + 1);
    if (!boxes) return FILTER_NO_MEMORY;
    LabelBoxes8(width, height, labels.get(), n, boxes.get());
    std::memset(cells.get(), 255, size_t(total));
    try {
        std::vector<int32_t> smalls;
        for (int32_t j = 1; j <= n; ++j)
            if (IsSmallDot(boxes[j])) smalls.push_back(j);
        for (int32_t i = 1; i <= n; ++i) {
            const LabelBox& big = boxes[i];
            if (!IsLargeStructure(big, d)) continue;
            const size_t first = R->size();
            for (int32_t j : smalls)
                if (DotOverlapsLarge(boxes[j], big)) R->push_back(boxes[j]);
            for (size_t k = first; k < R->size(); ++k) {
                const LabelBox& dot = (*R)[k];
                if (cells[int64_t(dot.top) * width + dot.left] == 0) continue;
                const int32_t top = big.top + 23 * floor_div(dot.top - big.top + 11, 23) - 11;
                const int32_t left = big.left + 23 * floor_div(dot.left - big.left + 11, 23) - 11;
                const int32_t y0 = std::max(top, 0), y1 = std::min(top + 22, height - 1);
                const int32_t x0 = std::max(left, 0), x1 = std::min(left + 22, width - 1);
                for (int32_t y = y0; y <= y1; ++y) std::memset(cells.get() + int64_t(y) * width + x0, 0, size_t(x1 - x0 + 1));
            }
        }
        const int32_t m = LabelingScan8(width, height, cells.get(), labels.get(), counts.get());
        if (m > 0) {
            auto areaBoxes = alloc<LabelBox>(int64_t(m) + 1);
            if (!areaBoxes) return FILTER_NO_MEMORY;
            LabelBoxes8(width, height, labels.get(), m, areaBoxes.get());
            for (int32_t i = 1; i <= m; ++i)
                if (IsLargeStructure(areaBoxes[i], d)) Q->push_back(areaBoxes[i]);
        }
    } catch (const std::bad_alloc&) {
        return FILTER_NO_MEMORY;
    }
    return FILTER_OK;
}

int RemoveAmiGeneral(const ImageRecord* source, const ImageRecord* P, ImageRecord* Y, const ShadeCleanContext& ctx) {
    if (!source || !P || !Y || P->bpp != 8 || source->bpp != 24 || Y->bpp != 1) return FILTER_BAD_ARG;
    const int32_t w = Y->width, h = Y->height;
    ImageRecord S{}, G{};
    struct Free {
        ImageRecord *s, *g;
        ~Free() {
            FreeImage(s);
            FreeImage(g);
        }
    } freeLater{&S, &G};
    int rc;
    if ((rc = CreateImage_08u(P, &S)) || (rc = CreateImage_08u(P, &G))) return rc;
    auto U = alloc<unsigned char>(int64_t(w) * h);
    if (!U) return FILTER_NO_MEMORY;
    unpack(Y, U.get());
    TIME("[TIME_S2]", "GetSaturation Start");
    rc = GetSaturation(source, &S);
    TIME("[TIME_E2]", "GetSaturation End");
    if (rc != FILTER_OK) return rc;
    TIME("[TIME_S2]", "Gaussian3x3 Start");
    rc = Gaussian3x3(P, &G);
    TIME("[TIME_E2]", "Gaussian3x3 End");
    if (rc != FILTER_OK) return FILTER_PRIMITIVE;
    std::vector<LabelBox> R, Q;
    TIME("[TIME_S2]", "GetAmiArea Start");
    rc = GetAmiArea(U.get(), w, h, Y->xres, &R, &Q);
    if (rc != FILTER_OK) return rc;
    if (Q.empty()) return FILTER_OK;
    TIME("[TIME_E2]", "GetAmiArea End");
    U.reset();
    TIME("[TIME_S2]", "eraseDotArea Start");
    erase_dot_area(R, &S, Y, ctx.threshSat);
    TIME("[TIME_E2]", "eraseDotArea End");
    TIME("[TIME_S2]", "SetLocalNoAmiImg2 Start");
    set_local_no_ami(Q, &S, &G, Y, ctx.threshSat, ctx.threshBrt);
    TIME("[TIME_E2]", "SetLocalNoAmiImg2 End");
    TIME("[TIME_S2]", "GetMinLabel Start");
    {
        const int64_t total = int64_t(w) * h;
        auto U2 = alloc<unsigned char>(total);
        auto labels = alloc<int32_t>(total), counts = alloc<int32_t>(total + 1);
        if (!U2 || !labels || !counts) return FILTER_NO_MEMORY;
        unpack(Y, U2.get());
        const int32_t n = LabelingScan8(w, h, U2.get(), labels.get(), counts.get());
        R.clear();
        if (n > 0) {
            auto boxes = alloc<LabelBox>(int64_t(n) + 1);
            if (!boxes) return FILTER_NO_MEMORY;
            LabelBoxes8(w, h, labels.get(), n, boxes.get());
            try {
                for (int32_t i = 1; i <= n; ++i)
                    if (IsSmallDot(boxes[i])) R.push_back(boxes[i]);
            } catch (const std::bad_alloc&) {
                return FILTER_NO_MEMORY;
            }
        }
    }
    TIME("[TIME_E2]", "GetMinLabel End");
    TIME("[TIME_S2]", "eraseDotArea Start");
    erase_dot_area(R, &S, Y, ctx.threshSat);
    TIME("[TIME_E2]", "eraseDotArea End");
    return FILTER_OK;
}
