// Gaussian smoothing: a separable blur with integer kernels in horizontal bands, and a
// fixed 5 x 5 blur applied only where the local grey range is small.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "cimp_binarize_internal.h"
#include "imp_clones.h"

// Offers two blurs that build their result in a separate image and hand it to dst at the end.
// filterGaussian splits an 8-bit image into overlapping bands, and in each one
// gaussian_filter_main sends rows through horizontal_row into a ring buffer and combines them with
// vertical_row. The two passes use unnormalized integer weights, so the division by the kernel sum
// happens once, in the vertical pass. SelectiveGaussianBlur takes 8-bit or 24-bit images and lets
// SelectiveJob blur only pixels with a small grey range around them.
#define UTIL_TEXT(text) "cimp_image_utility:" text
// The text must be a string literal, because UTIL_TEXT joins it to the prefix at compile time.
#define RAISE_TEXT(code, text) throw CImpException((LONG)(code), UTIL_TEXT(text), __LINE__)

namespace {

struct Kernel {
    int h;
    int32_t H[4];  // H[0] centre, H[k] at distance k
    int32_t V[4];
    // Sum of the full two-dimensional kernel, by which the vertical pass divides.
    int64_t N;
};

// Rounds the Gaussian to integers, at scale 1024 across and 512 down. With sigma = 1 and wsiz = 3,
// H is 1024, 621 and V is 512, 311, so N = (1024 + 2 * 621) * (512 + 2 * 311) = 2266 * 1134 =
// 2569644. Weights beyond h stay 0.
Kernel make_kernel(double sigma, int wsiz) {
    Kernel k{};
    k.h = wsiz / 2;
    int64_t sh = 0, sv = 0;
    for (int i = 0; i <= k.h; i++) {
        const double g = std::exp(-(double)(i * i) / (2 * sigma * sigma));
        k.H[i] = (int32_t)(1024 * g + 0.5);
        k.V[i] = (int32_t)(512 * g + 0.5);
        // Off-centre weights count twice because they apply on both sides.
        sh += (i ? 2 : 1) * k.H[i];
        sv += (i ? 2 : 1) * k.V[i];
    }
    k.N = sh * sv;
    return k;
}

// Writes weighted sums without dividing. The first and last h entries of out are not written, and
// vertical_row does not read them.
IMP_ROW_KERNEL void horizontal_row(const BYTE* __restrict p, int32_t* __restrict out, LONG W, const Kernel& k) {
    const int h = k.h;
    const int32_t h0 = k.H[0], h1 = k.H[1], h2 = k.H[2], h3 = k.H[3];
    if (h == 1) {
        for (LONG x = 1; x < W - 1; x++) out[x] = h0 * p[x] + h1 * (p[x - 1] + p[x + 1]);
    } else if (h == 2) {
        for (LONG x = 2; x < W - 2; x++)
            out[x] = h0 * p[x] + h1 * (p[x - 1] + p[x + 1]) + h2 * (p[x - 2] + p[x + 2]);
    } else {
        for (LONG x = 3; x < W - 3; x++)
            out[x] = h0 * p[x] + h1 * (p[x - 1] + p[x + 1]) + h2 * (p[x - 2] + p[x + 2]) + h3 * (p[x - 3] + p[x + 3]);
    }
}

// Output row from the 2h + 1 ring rows r[0] (top) .. r[2h]; S / N exactly in double, since
// S and N stay far below 2^53 and no quotient can round up to the next integer.
template <class Acc>
IMP_ROW_KERNEL void vertical_row(const int32_t* const* r, BYTE* __restrict out, LONG W, const Kernel& k) {
    const int h = k.h;
    const Acc v0 = k.V[0], v1 = k.V[1], v2 = k.V[2], v3 = k.V[3];
    const double N = (double)k.N;
    const int32_t* __restrict c = r[h];
    const int32_t* __restrict a1 = r[h - 1];
    const int32_t* __restrict b1 = r[h + 1];
    // For small kernels the unused pointers refer to the centre row, so they stay valid without
    // reading r out of range.
    const int32_t* __restrict a2 = h >= 2 ? r[h - 2] : c;
    const int32_t* __restrict b2 = h >= 2 ? r[h + 2] : c;
    const int32_t* __restrict a3 = h >= 3 ? r[h - 3] : c;
    const int32_t* __restrict b3 = h >= 3 ? r[h + 3] : c;
    for (LONG x = h; x < W - h; x++) {
        Acc S = v0 * (Acc)c[x] + v1 * ((Acc)a1[x] + b1[x]);
        if (h >= 2) S += v2 * ((Acc)a2[x] + b2[x]);
        if (h >= 3) S += v3 * ((Acc)a3[x] + b3[x]);
        const double q = (double)S / N;
        // The fraction is cut off. A uniform area keeps its value, since S is then exactly that
        // value times N.
        out[x] = (BYTE)std::min(255.0, std::max(0.0, q));
    }
}

struct Band {
    CImpImage* dst;
    const CImpImage* src;
    // First and last row read, both inclusive. The rows written are ys + h to ye - h.
    LONG ys, ye;
    int wsiz;
    double sigma;
    CImpException error{0, nullptr, 0};
};

void gaussian_filter_main(Band& band) {
    const CImpImage& src = *band.src;
    const LONG W = src.width, H = src.height;
    if (band.ys < 0 || band.ye >= H || band.ye < band.ys)
        RAISE_TEXT(IMP_ERR_NO_MEMORY, "CImpImageUtility::gaussian_filter_main: invalid ys or ye");
    const int w = band.wsiz;
    // Fewer rows than the kernel is high never fill a window, so there is nothing to write.
    if (band.ye - band.ys + 1 < w) return;
    const Kernel k = make_kernel(band.sigma, w);
    std::vector<int32_t> ring;
    try {
        ring.resize((size_t)W * w);
    } catch (const std::bad_alloc&) {
        RAISE_TEXT(IMP_ERR_NO_MEMORY, "CImpImageUtility::gaussian_filter_main: Couldn't allocate linebuf");
    }
    // The largest sum is 255 x (sum H) x (sum V); beyond 31 bits the vertical pass adds up
    // in 64 bits.
    const bool wide = 255 * k.N > INT32_MAX;
    const int32_t* rows[7];
    for (LONG y = band.ys; y <= band.ye; y++) {
        // The ring holds the last w rows; the new one overwrites the oldest.
        horizontal_row(src.lp(y), ring.data() + (size_t)((y - band.ys) % w) * W, W, k);
        if (y - band.ys + 1 < w) continue;
        const LONG first = y - w + 1;
        // Puts the ring rows back in top-to-bottom order. For w = 3 and the fourth row of the band
        // (y - ys = 3) the slots are 1, 2, 0.
        for (int i = 0; i < w; i++) rows[i] = ring.data() + (size_t)((first + i - band.ys) % w) * W;
        BYTE* out = band.dst->lp(y - k.h);
        if (wide)
            vertical_row<int64_t>(rows, out, W, k);
        else
            vertical_row<int32_t>(rows, out, W, k);
    }
}

// 5 x 5 kernel of the selective blur, sum 159.
const int kBlur[5][5] = {{2, 4, 5, 4, 2}, {4, 9, 12, 9, 4}, {5, 12, 15, 12, 5}, {4, 9, 12, 9, 4}, {2, 4, 5, 4, 2}};

struct SelectiveJob {
    const CImpImage* src;
    const CImpImage* grey;
    CImpImage* out;
    int threshold;
    int n;

    void operator()(int i) const {
        const LONG W = src->width, H = src->height;
        const int ch = src->bpp() / 8;
        for (LONG y = i; y < H - 2; y += n) {
            // Continuing instead of starting at row 2 keeps the step of n, and with it the split
            // of rows among the workers.
            if (y < 2) continue;
            for (LONG x = 2; x < W - 2; x++) {
                int lo = 255, hi = 0;
                for (int dy = -2; dy <= 2; dy++) {
                    const BYTE* g = grey->lp(y + dy) + x - 2;
                    for (int dx = 0; dx < 5; dx++) lo = std::min<int>(lo, g[dx]), hi = std::max<int>(hi, g[dx]);
                }
                // Contrast is judged on the grey image for all channels together. A skipped pixel
                // keeps the source value, because out starts as a copy of src.
                if (hi - lo >= threshold) continue;
                for (int c = 0; c < ch; c++) {
                    int s = 0;
                    for (int dy = -2; dy <= 2; dy++) {
                        const BYTE* p = src->lp(y + dy) + (size_t)(x - 2) * ch + c;
                        for (int dx = 0; dx < 5; dx++) s += kBlur[dy + 2][dx] * p[(size_t)dx * ch];
                    }
                    // Dividing by the kernel sum keeps the result within 0 to 255: a uniform 100
                    // gives 15900 / 159 = 100.
                    out->lp(y)[(size_t)x * ch + c] = (BYTE)(s / 159);
                }
            }
        }
    }
};

}  // namespace

namespace CImpImageUtility {

void filterGaussian(CImpImage* dst, const CImpImage& src, double sigma, int wsiz) {
    if (!src.img || src.bpp() != 8)
        RAISE_TEXT(IMP_ERR_INVALID_ARG, "CImpImageUtility::filterGaussian: image_in == NULL or Not a grayscale");
    if (wsiz != 3 && wsiz != 5 && wsiz != 7)
        RAISE_TEXT(IMP_ERR_INVALID_ARG, "CImpImageUtility::filterGaussian: wsiz < 3 || wsiz > 7 || wsiz % 2 == 0");
    if (!(sigma > 0)) RAISE_TEXT(IMP_ERR_INVALID_ARG, "CImpImageUtility::filterGaussian: sigma <= 0");
    if (!dst) RAISE_TEXT(IMP_ERR_INVALID_ARG, "CImpImageUtility::filterGaussian: dst is NULL");
    const LONG W = src.width, H = src.height;
    CImpImage work = binimpl::blank_like(src, 8);
    if (W < wsiz || H < wsiz) {
        dst->Set(work);
        return;
    }
    const int h = wsiz / 2;
    // The bands do not write the outer h rows and columns, so these stay as this call leaves them.
    binimpl::copy_edge_image(&work, src, h);
    const int n = binimpl::workers_for(H, (int64_t)W * H, 3 * wsiz);
    std::vector<Band> bands((size_t)n);
    for (int j = 0; j < n; j++) {
        const LONG e0 = (LONG)std::min<int64_t>(H, (int64_t)H * j / n);
        const LONG e1 = (LONG)std::min<int64_t>(H, (int64_t)H * (j + 1) / n);
        // A band reads h extra rows on both sides so that the written rows join without gap or
        // overlap. For H = 100, n = 2 and h = 2 the first reads 0 to 51 and writes 2 to 49, the
        // second reads 48 to 99 and writes 50 to 97.
        bands[(size_t)j] = Band{&work, &src, std::max<LONG>(0, e0 - h), std::min<LONG>(H - 1, e1 + h - 1), wsiz, sigma};
    }
    // Stores a failure in its band instead of letting it leave the worker. The loop after
    // run_workers throws the first one in band order, before dst is touched.
    struct Job {
        std::vector<Band>* bands;
        void operator()(int j) const {
            Band& b = (*bands)[(size_t)j];
            try {
                gaussian_filter_main(b);
            } catch (const CImpException& e) {
                b.error = e;
            } catch (...) {
                b.error = CImpException(IMP_ERR_NO_MEMORY, UTIL_TEXT("CImpImageUtility::gaussian_filter_main: Couldn't allocate sumbuf"), __LINE__);
            }
        }
    } job{&bands};
    try {
        imp::run_workers(n, job);
    } catch (const CImpException& e) {
        if (e.code != IMP_ERR_MISSING) throw;
        RAISE_TEXT(IMP_ERR_MISSING, "CImpImageUtility::filterGaussian: Thread::create error");
    }
    for (const Band& b : bands)
        if (b.error.code != 0) throw CImpException(b.error);
    dst->Set(work);
}

void SelectiveGaussianBlur(CImpImage* dst, const CImpImage& src, int threshold) {
    if (!src.img || (src.bpp() != 8 && src.bpp() != 24)) BIN_RAISE("cimp_image_utility", IMP_ERR_INVALID_ARG);
    if (threshold >= 255) BIN_RAISE("cimp_image_utility", IMP_ERR_INVALID_ARG);
    if (!dst) BIN_RAISE("cimp_image_utility", IMP_ERR_INVALID_ARG);
    // Zero or a negative threshold selects the default. 255 and above were refused earlier.
    if (threshold <= 0) threshold = 50;
    CImpImage grey;
    if (src.bpp() == 8) {
        grey.Set(src);
    } else {
        // Dropout changes the image it is called on, so it gets a deep copy and src keeps its
        // colours for the blur.
        grey = binimpl::deep_copy(src);
        grey.Dropout(0, nullptr);
    }
    CImpImage out = binimpl::deep_copy(src);
    // Smaller images have no pixel with a full 5 x 5 surrounding and are returned as a plain copy.
    if (src.width >= 5 && src.height >= 5) {
        const int n = binimpl::workers_for(src.height, (int64_t)src.width * src.height * (src.bpp() / 8), 16);
        SelectiveJob job{&src, &grey, &out, threshold, n};
        imp::run_workers(n, job);
    }
    dst->Set(out);
}

}  // namespace CImpImageUtility
