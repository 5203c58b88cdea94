// Utility filters around binarization: colour planes, box means, minimum and maximum,
// dithering, equality and the bounding rectangle of black content.
#include <algorithm>
#include <new>
#include <vector>

#include "cimp_binarize_internal.h"
#include "imp_clones.h"

// Pixel routines on 1, 8 and 24 bit images. Those that produce an image check their input, build
// the result in a local image and pass it on with Set as the last step, so an exception thrown
// earlier leaves the destination as it was. copy_edge_image differs: it writes straight into the
// caller's image, and filterMinMax uses it for the border its window cannot reach. The comparison
// and the bounding rectangle answer unusable input with 0 instead of throwing.
#define UTIL_TEXT(text) "cimp_image_utility:" text
#define RAISE_TEXT(code, text) throw CImpException((LONG)(code), UTIL_TEXT(text), __LINE__)

namespace binimpl {

// Copies a frame b pixels wide from src and leaves the interior of dst alone. Both images must be
// 8 bit and equal in size; a frame that is empty or wider than the image is ignored before those
// checks.
void copy_edge_image(CImpImage* dst, const CImpImage& src, int b) {
    if (b <= 0 || src.width < b || src.height < b) return;
    if (dst->bpp() != 8 || src.bpp() != 8)
        RAISE_TEXT(IMP_ERR_MISSING, "CImpImageUtility::copy_edge_image: dst->bpp() != 8 || src.bpp() != 8");
    if (dst->width != src.width || dst->height != src.height)
        RAISE_TEXT(IMP_ERR_MISSING, "CImpImageUtility::copy_edge_image: unmatched image size");
    const LONG W = src.width, H = src.height;
    for (LONG y = 0; y < H; y++) {
        const BYTE* s = src.lp(y);
        BYTE* d = dst->lp(y);
        if (y < b || y >= H - b) {
            std::memcpy(d, s, (size_t)W);
        } else {
            std::memcpy(d, s, (size_t)std::min<LONG>(b, W));
            std::memcpy(d + W - b, s + W - b, (size_t)b);
        }
    }
}

}  // namespace binimpl

namespace {

// Work rows of the mean filter.
std::vector<uint32_t> make_integ_matrix(LONG W, LONG H) {
    try {
        return std::vector<uint32_t>((size_t)W * H);
    } catch (const std::bad_alloc&) {
        RAISE_TEXT(IMP_ERR_NO_MEMORY, "CImpImageUtility::make_integ_matrix: Couldn't allocate intbuf");
    }
}

// Threshold ranks, stored row by row. The 4 by 4 tables hold each of 0 to 15 once; makeDither
// turns ranks into grey levels and tiles them over the image.
const int kMatrix2[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
const int kMatrix3[16] = {11, 4, 6, 9, 12, 0, 2, 14, 7, 8, 10, 5, 3, 15, 13, 1};
const int kMatrix4[16] = {7, 10, 13, 0, 12, 1, 6, 11, 2, 15, 8, 5, 9, 4, 3, 14};
const int kMatrixOther[16] = {10, 4, 6, 8, 12, 0, 2, 14, 7, 9, 11, 5, 3, 15, 13, 1};
const int kMatrix5[9] = {1, 4, 7, 6, 0, 2, 3, 8, 5};
const int kMatrix6[4] = {0, 2, 3, 1};
const int kMatrix7[25] = {22, 23, 10, 20, 14, 25, 3, 8, 5, 17, 15, 6, 1, 2, 11, 12, 9, 4, 7, 21, 18, 19, 13, 24, 16};

// The sum is formed in int because e can be negative; without the clamp 250 + 20 would wrap to 14
// and turn light into dark.
inline void add_clamped(BYTE& v, int e) { v = (BYTE)std::min(255, std::max(0, v + e)); }

// One output row from the prefix sums of the window's column sums. Each quotient is exact
// in double precision: the sums stay below 2^32, far inside the 53-bit mantissa.
inline BYTE mean_of(uint32_t s, uint32_t n) {
    // n is 0 when only nonzero pixels count and the window has none; the mean is then 0. The
    // result is truncated, so 11 / 4 gives 2.
    const double q = n ? (double)s / (double)n : 0.0;
    return (BYTE)(q > 255.0 ? 255.0 : q);
}

// pre and npre have W + 1 entries, entry i covering the columns before i, so columns l to rr sum
// to pre[rr + 1] - pre[l]. Unsigned subtraction stays right after the prefixes wrap, as long as
// the window sum itself fits 32 bits. plain divides by the pixels in the window, otherwise npre
// supplies the number of nonzero ones.
IMP_ROW_KERNEL void mean_row(const uint32_t* __restrict pre, const uint32_t* __restrict npre, BYTE* __restrict d,
                             LONG W, LONG r, uint32_t rows, bool plain) {
    auto edge = [&](LONG x) {
        const LONG l = x - r < 0 ? 0 : x - r;
        const LONG rr = (int64_t)x + r > W - 1 ? W - 1 : x + r;
        const uint32_t n = plain ? (uint32_t)(rr - l + 1) * rows : npre[rr + 1] - npre[l];
        d[x] = mean_of(pre[rr + 1] - pre[l], n);
    };
    // Columns whose window lies inside the row: contiguous reads that vectorise.
    const LONG x0 = std::min<LONG>(r, W), x1 = (LONG)std::max<int64_t>(x0, (int64_t)W - r);
    // For W = 5 and r = 1 the clipped columns are 0 and 4 and the middle is 1 to 3. If r reaches
    // W, x0 and x1 both equal W and every column is clipped.
    for (LONG x = 0; x < x0; x++) edge(x);
    const uint32_t full = (uint32_t)(2 * r + 1) * rows;
    if (plain)
        for (LONG x = x0; x < x1; x++) d[x] = mean_of(pre[x + r + 1] - pre[x - r], full);
    else
        for (LONG x = x0; x < x1; x++) d[x] = mean_of(pre[x + r + 1] - pre[x - r], npre[x + r + 1] - npre[x - r]);
    for (LONG x = x1; x < W; x++) edge(x);
}

}  // namespace

namespace CImpImageUtility {

// planes must point to three 8 bit images of equal size and row stride; planes 0, 1 and 2 supply
// the first, second and third byte of each pixel.
void mergeRGB(CImpImage* dst, const CImpImage* planes) {
    if (!dst || !planes) throw CImpException(IMP_ERR_INVALID_ARG, __LINE__, "%s: input bpp != 8", "mergeRGB");
    for (int k = 0; k < 3; k++)
        if (planes[k].bpp() != 8 || !planes[k].img || planes[k].width <= 0 || planes[k].height <= 0)
            throw CImpException(IMP_ERR_INVALID_ARG, __LINE__, "%s: input bpp != 8", "mergeRGB");
    for (int k = 1; k < 3; k++)
        if (planes[k].width != planes[0].width || planes[k].height != planes[0].height ||
            planes[k].xbyte != planes[0].xbyte)
            throw CImpException(IMP_ERR_INVALID_ARG, __LINE__, "%s: input rgb plane mismatched", "mergeRGB");
    CImpImage out = binimpl::blank_like(planes[0], 24);
    for (LONG y = 0; y < out.height; y++) {
        const BYTE *r = planes[0].lp(y), *g = planes[1].lp(y), *b = planes[2].lp(y);
        BYTE* d = out.lp(y);
        for (LONG x = 0; x < out.width; x++) d[3 * x] = r[x], d[3 * x + 1] = g[x], d[3 * x + 2] = b[x];
    }
    dst->Set(out);
}

// The inverse of mergeRGB; dst must have room for three images.
void splitRGB(CImpImage* dst, const CImpImage& src) {
    if (!dst || src.bpp() != 24 || !src.img || src.width <= 0 || src.height <= 0)
        throw CImpException(IMP_ERR_INVALID_ARG, __LINE__, "%s: paramter error", "splitRGB");
    CImpImage p[3] = {binimpl::blank_like(src, 8), binimpl::blank_like(src, 8), binimpl::blank_like(src, 8)};
    for (LONG y = 0; y < src.height; y++) {
        const BYTE* s = src.lp(y);
        BYTE *r = p[0].lp(y), *g = p[1].lp(y), *b = p[2].lp(y);
        for (LONG x = 0; x < src.width; x++) r[x] = s[3 * x], g[x] = s[3 * x + 1], b[x] = s[3 * x + 2];
    }
    for (int k = 0; k < 3; k++) dst[k].Set(p[k]);
}

// The mean over a square of side 2 * radius + 1, clipped at the borders, at a cost per pixel that
// does not grow with the radius. With flag nonzero all pixels count; with flag 0 only nonzero ones
// do, so a window of 0, 0, 30 and 50 gives 20 or 40.
void filterMean(CImpImage* dst, const CImpImage& src, int radius, int flag) {
    if (!src.img || src.bpp() != 8) RAISE_TEXT(IMP_ERR_INVALID_ARG, "CImpImageUtility::filterMean: src is NULL or not a grayscale");
    if (radius <= 0) RAISE_TEXT(IMP_ERR_INVALID_ARG, "CImpImageUtility::filterMean: radius <= 0");
    if (!dst) RAISE_TEXT(IMP_ERR_INVALID_ARG, "CImpImageUtility::filterMean: dst is NULL");
    const LONG W = src.width, H = src.height;
    CImpImage out = binimpl::blank_like(src, 8);
    if (W <= 0 || H <= 0) {
        dst->Set(out);
        return;
    }
    // Column sums over the rows of the window, moved down one row at a time, then a prefix
    // along the row: the same 32-bit (wrapping) window sums as integral images give.
    std::vector<uint32_t> col = make_integ_matrix(W, 1), ncol = make_integ_matrix(W, 1);
    std::vector<uint32_t> pre = make_integ_matrix(W + 1, 1), npre = make_integ_matrix(W + 1, 1);
    const LONG r = radius;
    auto add_row = [&](LONG y, int sign) {
        const BYTE* p = src.lp(y);
        uint32_t* __restrict c = col.data();
        uint32_t* __restrict nc = ncol.data();
        if (sign > 0)
            for (LONG x = 0; x < W; x++) c[x] += p[x], nc[x] += p[x] != 0;
        else
            for (LONG x = 0; x < W; x++) c[x] -= p[x], nc[x] -= p[x] != 0;
    };
    for (LONG y = 0; y <= std::min<int64_t>(H - 1, r); y++) add_row(y, 1);
    for (LONG y = 0; y < H; y++) {
        if (y > 0) {
            // Row y + r enters and row y - r - 1 leaves. With H = 5 and r = 1, y = 2 adds row 3
            // and drops row 0, while y = 4 only drops row 2. The 64-bit sums keep a huge radius
            // from overflowing.
            if ((int64_t)y + r <= H - 1) add_row(y + r, 1);
            if ((int64_t)y - r - 1 >= 0) add_row(y - r - 1, -1);
        }
        pre[0] = npre[0] = 0;
        for (LONG x = 0; x < W; x++) pre[(size_t)x + 1] = pre[(size_t)x] + col[(size_t)x], npre[(size_t)x + 1] = npre[(size_t)x] + ncol[(size_t)x];
        const LONG t = (LONG)std::max<int64_t>(0, (int64_t)y - r), b = (LONG)std::min<int64_t>(H - 1, (int64_t)y + r);
        const uint32_t rows = (uint32_t)(b - t + 1);
        BYTE* __restrict d = out.lp(y);
        mean_row(pre.data(), npre.data(), d, W, r, rows, flag != 0);
    }
    dst->Set(out);
}

// Compares size, depth and pixels; row stride and padding may differ. Empty images and depths
// other than 1, 8 and 24 give 0, even when an image is compared with itself.
int isEqualImage(const CImpImage& a, const CImpImage& b) {
    if (a.width <= 0 || a.height <= 0 || !a.img || !b.img) return 0;
    if (a.width != b.width || a.height != b.height || a.bpp() != b.bpp()) return 0;
    if (a.bpp() != 1 && a.bpp() != 8 && a.bpp() != 24) return 0;
    if (a.img == b.img && a.xbyte == b.xbyte) return 1;
    for (LONG y = 0; y < a.height; y++) {
        const BYTE *p = a.lp(y), *q = b.lp(y);
        if (a.bpp() == 1) {
            const size_t whole = (size_t)a.width / 8;
            if (std::memcmp(p, q, whole)) return 0;
            const int r = a.width % 8;
            // Only the pixels of the last partial byte count. At width 10, r is 2 and the mask
            // 0xC0, so the six padding bits may differ.
            if (r && ((p[whole] ^ q[whole]) & (BYTE)(0xFF00 >> r))) return 0;
        } else if (std::memcmp(p, q, (size_t)a.width * (a.bpp() / 8))) {
            return 0;
        }
    }
    return 1;
}

// Takes the extremes along the rows first and then down the columns, which gives the same result
// as scanning the whole square with far fewer comparisons. Either output may be null, but not
// both.
void filterMinMax(CImpImage* minOut, CImpImage* maxOut, const CImpImage& src, int wsiz) {
    if (!src.img || src.bpp() != 8)
        RAISE_TEXT(IMP_ERR_INVALID_ARG, "CImpImageUtility::filterMinMax: image_in == NULL or Not a grayscale");
    if (!minOut && !maxOut)
        RAISE_TEXT(IMP_ERR_INVALID_ARG, "CImpImageUtility::filterMinMax: min_out == NULL && max_out == NULL");
    if (wsiz != 3 && wsiz != 5 && wsiz != 7)
        RAISE_TEXT(IMP_ERR_INVALID_ARG,
                   "CImpImageUtility::filterMinMax: wsiz < 3 or wsiz > MAX_MINMAX_WINSZ or wsiz % 2 == 0");
    const LONG W = src.width, H = src.height;
    CImpImage mn = binimpl::blank_like(src, 8), mx = binimpl::blank_like(src, 8);
    // An image smaller than the window in either direction skips the filter, and the outputs stay
    // as blank_like made them.
    if (W >= wsiz && H >= wsiz) {
        const int h = wsiz / 2;
        binimpl::copy_edge_image(&mn, src, h);
        binimpl::copy_edge_image(&mx, src, h);
        std::vector<BYTE> lo, hi;
        try {
            lo.resize((size_t)W * wsiz);
            hi.resize((size_t)W * wsiz);
        } catch (const std::bad_alloc&) {
            RAISE_TEXT(IMP_ERR_NO_MEMORY, "CImpImageUtility::minmax_filter_main: Couldn't allocate linebuf");
        }
        for (LONG y = 0; y < H; y++) {
            // Horizontal pass of row y into its ring slot.
            const BYTE* s = src.lp(y);
            BYTE* l = lo.data() + (size_t)(y % wsiz) * W;
            BYTE* u = hi.data() + (size_t)(y % wsiz) * W;
            for (LONG x = h; x < W - h; x++) {
                BYTE a = s[x - h], b = s[x - h];
                for (int k = 1; k < wsiz; k++) a = std::min(a, s[x - h + k]), b = std::max(b, s[x - h + k]);
                l[x] = a;
                u[x] = b;
            }
            // The ring holds the last wsiz row results and must be full before a column pass can
            // run. With wsiz 5 the first output comes at y = 4 and belongs to row 2. Later rows
            // overwrite the oldest slot; slot order does not matter to a minimum or maximum.
            if (y < wsiz - 1) continue;
            const LONG oy = y - h;
            BYTE* dmin = mn.lp(oy);
            BYTE* dmax = mx.lp(oy);
            for (LONG x = h; x < W - h; x++) {
                BYTE a = 255, b = 0;
                for (int k = 0; k < wsiz; k++) {
                    a = std::min(a, lo[(size_t)k * W + x]);
                    b = std::max(b, hi[(size_t)k * W + x]);
                }
                dmin[x] = a;
                dmax[x] = b;
            }
        }
    }
    if (minOut) minOut->Set(mn);
    if (maxOut) maxOut->Set(mx);
}

// Produces one bit per pixel, a set bit being black. Types 8 and 9 spread the rounding error to
// pixels not yet visited, which is why they work on a copy; the other types compare with a tiled
// threshold table. A 1 bit source is copied whatever the type.
void makeDither(CImpImage* dst, const CImpImage& src, int type, int dropout) {
    if (!dst) RAISE_TEXT(IMP_ERR_INVALID_ARG, "CImpImageUtility::makeDither: dst is NULL");
    if (src.bpp() == 1) {
        dst->Set(binimpl::deep_copy(src));
        return;
    }
    if (src.bpp() != 8 && src.bpp() != 24)
        RAISE_TEXT(IMP_ERR_INVALID_ARG, "CImpImageUtility::makeDither: src.bpp() != 8 && src.bpp() != 24");
    if (!src.img) RAISE_TEXT(IMP_ERR_INVALID_ARG, "CImpImageUtility::makeDither: src is NULL");
    CImpImage g = binimpl::deep_copy(src);
    if (g.bpp() == 24) g.Dropout(dropout, nullptr);
    CImpImage out = binimpl::blank_like(g, 1);
    const LONG W = g.width, H = g.height;
    if (type == 8 || type == 9) {
        for (LONG y = 0; y < H; y++) {
            BYTE* row = g.lp(y);
            BYTE* next = y + 1 < H ? g.lp(y + 1) : nullptr;
            BYTE* next2 = y + 2 < H ? g.lp(y + 2) : nullptr;
            BYTE* o = out.lp(y);
            for (LONG x = 0; x < W; x++) {
                const int v = row[x];
                const int target = v < 128 ? 0 : 255;
                if (!target) binimpl::set_bit(o, x);
                if (type == 8) {
                    // Rounding to 0 or 255 leaves an error for the neighbours. For v = 100, e is
                    // 100 and 43, 18, 31 and 6 go right, below left, below and below right;
                    // integer division drops the other 2.
                    const int e = v - target;
                    if (x + 1 < W) add_clamped(row[x + 1], e * 7 / 16);
                    if (next) {
                        if (x > 0) add_clamped(next[x - 1], e * 3 / 16);
                        add_clamped(next[x], e * 5 / 16);
                        if (x + 1 < W) add_clamped(next[x + 1], e / 16);
                    }
                } else {
                    // Six neighbours get an eighth each, so at most three quarters of the error is
                    // passed on: v = 100 hands out 6 * 12 = 72.
                    const int e = (v - target) / 8;
                    if (x + 1 < W) add_clamped(row[x + 1], e);
                    if (x + 2 < W) add_clamped(row[x + 2], e);
                    if (next) {
                        if (x > 0) add_clamped(next[x - 1], e);
                        add_clamped(next[x], e);
                        if (x + 1 < W) add_clamped(next[x + 1], e);
                    }
                    if (next2) add_clamped(next2[x], e);
                }
            }
        }
    } else {
        const int* m;
        int n;
        switch (type) {
            case 2: m = kMatrix2, n = 4; break;
            case 3: m = kMatrix3, n = 4; break;
            case 4: m = kMatrix4, n = 4; break;
            case 5: m = kMatrix5, n = 3; break;
            case 6: m = kMatrix6, n = 2; break;
            case 7: m = kMatrix7, n = 5; break;
            default: m = kMatrixOther, n = 4; break;
        }
        int t[25];
        for (int i = 0; i < n * n; i++) {
            const int idx = m[i];
            // Spreads the ranks over the grey range: rank 10 of a 4 by 4 table gives 168, rank 4
            // of the 3 by 3 gives 113 + 4 = 117, rank 1 of the 2 by 2 gives 66.
            t[i] = n == 4 ? 16 * idx + 8 : n == 3 ? 256 * idx / 9 + 4 : n == 2 ? 64 * idx + 2 : 256 * idx / 25 + 12;
        }
        for (LONG y = 0; y < H; y++) {
            const BYTE* row = g.lp(y);
            BYTE* o = out.lp(y);
            const int* tr = t + (y % n) * n;
            for (LONG x = 0; x < W; x++)
                if (row[x] < tr[x % n]) binimpl::set_bit(o, x);
        }
    }
    dst->Set(out);
}

// Bounding rectangle of the set bits, right and bottom inclusive. For a blank image the result is
// 0 and rect holds the inverted starting values, so test the result before using rect. Rows are
// read in whole 32-bit words, so the row stride must be a multiple of four bytes.
int OutsideRect(const CImpImage& image, RECT* rect) {
    if (image.bpp() != 1 || !image.img || image.width <= 0 || image.height <= 0) {
        if (rect) *rect = RECT{0, 0, 0, 0};
        return 0;
    }
    LONG left = image.width - 1, top = image.height - 1, right = 0, bottom = 0;
    bool found = false;  // a blank single row must not pass for content
    const LONG words = (image.width + 31) / 32;
    const int tail = image.width % 32;
    // Cuts off the padding beyond the width: 40 columns take two words, tail is 8 and the mask
    // 0xFF000000. A tail of 0 needs the full mask, since a shift by 0 would leave nothing.
    const uint32_t lastMask = tail ? ~(0xFFFFFFFFu >> tail) : 0xFFFFFFFFu;
    for (LONG y = 0; y < image.height; y++) {
        const BYTE* row = image.lp(y);
        LONG first = -1, last = -1;
        for (LONG i = 0; i < words; i++) {
            uint32_t v = imp::load_be32(row + 4 * i);
            if (i == words - 1) v &= lastMask;
            if (!v) continue;
            // Big-endian loading puts the leftmost pixel in the top bit. If word 1 is 0x00100000,
            // 11 leading and 20 trailing zeros give column 43 for both ends. Zero words are
            // skipped above because both builtins are undefined for 0.
            if (first < 0) first = i * 32 + __builtin_clz(v);
            last = i * 32 + 31 - __builtin_ctz(v);
        }
        if (first < 0) continue;
        found = true;
        left = std::min(left, first);
        right = std::max(right, last);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    if (rect) *rect = RECT{left, top, right, bottom};
    return found && top <= bottom ? 1 : 0;
}

}  // namespace CImpImageUtility
