/*
 * Supplies image and geometry helpers for finding a document's edges and corners. Pixel rows and
 * columns are smoothed into byte profiles, whose gradients mark changes of brightness; edge lines
 * are sorted, crossed and turned into ordered corners. Lines use y = -row, growing upward, whereas
 * ClampCorners and OrderCorners take y as a row growing downward, so the sign has to change
 * between them. The sine and cosine table is shared, loaded once under a lock and then read
 * without one; the rest works on what the caller passes in, apart from thresholds in g_settings.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include "EveryThirdPixel.h"
#include "crop_geometry.h"
#include "crop_module.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/memory.h"

namespace crop {

namespace {
// Loaded by the first position call of any thread; calls that start together wait for the
// one that loads it.
std::atomic<double*> g_sincos{nullptr};
std::mutex g_sincosLoad;

// Converts with saturation, since casting a double outside the int32_t range is undefined; NaN
// gives 0. Nearly parallel lines can cross far enough away to need this.
int32_t to_int32(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483647.0) return -2147483647;  // keeps negation defined
    return static_cast<int32_t>(v);
}

inline const unsigned char* row_ptr(const ImageRecord* im, int y) {
    return im->data + static_cast<ptrdiff_t>(y) * im->bytesPerLine;
}


}  // namespace

// ---- sine/cosine table ----

int LoadSinCosTable() {
    std::lock_guard<std::mutex> hold(g_sincosLoad);
    if (g_sincos.load(std::memory_order_relaxed)) return 0;
    if (!ModuleFolder().empty()) {
        const std::string path = ModuleFolder() + "SinCos.bin";
        HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f != INVALID_HANDLE_VALUE) {
            DWORD high = 0;
            if (GetFileSize(f, &high) == static_cast<DWORD>(kSinCosBytes) && high == 0) {
                double* t = static_cast<double*>(std::malloc(kSinCosBytes));
                DWORD got = 0;
                if (!t) {
                    CROP_STEP("[ERROR]", "MemoryAllocate");
                } else if (ReadFile(f, t, kSinCosBytes, &got, nullptr) && got == static_cast<DWORD>(kSinCosBytes)) {
                    // Stored after the last entry is in place; the release here pairs with the
                    // acquire in SinCosTable, so a reader that sees the pointer sees the numbers
                    // too.
                    g_sincos.store(t, std::memory_order_release);
                } else {
                    std::free(t);
                }
            }
            CloseHandle(f);
            if (g_sincos.load(std::memory_order_relaxed)) return 0;
        }
    }
    double* t = static_cast<double*>(std::calloc(kSinCosEntries * 2, sizeof(double)));
    if (!t) {
        CROP_STEP("[ERROR]", "MemoryAllocate");
        return V7KCRPPR_ERR_MEMORY;
    }
    for (int k = 0; k < kSinCosEntries; ++k) {
        // Pairs of sine and cosine, one a tenth of a degree: k = 10 is 1 degree and lands in t[20]
        // and t[21].
        t[2 * k] = std::sin(k * kPi / 1800);
        t[2 * k + 1] = std::cos(k * kPi / 1800);
    }
    g_sincos.store(t, std::memory_order_release);
    return 0;
}

const double* SinCosTable() { return g_sincos.load(std::memory_order_acquire); }

// At unload (and between tests), when no call runs.
void FreeSinCosTable() {
    std::lock_guard<std::mutex> hold(g_sincosLoad);
    std::free(g_sincos.exchange(nullptr));
}

// ---- images ----

bool UsableImage(const ImageRecord* im) {
    return im && im->data && im->width > 0 && im->height > 0 &&
           static_cast<int64_t>(im->bytesPerLine) >= static_cast<int64_t>(im->width) * BytesPerPixel(im);
}

// Makes a reduced copy by taking one pixel out of each fx by fy cell, without averaging. The
// caller sets xres, yres and bpp in out beforehand; zero resolutions become 100. On success out
// holds a new block to be released with FreeMiniImg; a pointer already in out->data is replaced,
// not freed.
int GetMiniImg(const ImageRecord* src, ImageRecord* out) {
    if (!src || !out) return V7KCRPPR_ERR_NULL;
    if (out->xres == 0) out->xres = 100;
    if (out->yres == 0) out->yres = 100;
    const int tx = out->xres, ty = out->yres;
    if (!UsableImage(src) || src->xres <= 0 || src->yres <= 0 || tx < 0 || ty < 0) return V7KCRPPR_ERR_NULL;
    // Whole factors: 300 to 100 gives 3, and 400 to 150 gives 2, so the copy is then finer than
    // out->xres says. A source below the target gives 0 and is refused.
    const int fx = src->xres / tx, fy = src->yres / ty;
    if (fx <= 0 || fy <= 0) return V7KCRPPR_ERR_NULL;
    const int bp = out->bpp == 24 ? 3 : 1;
    if (bp > BytesPerPixel(src)) return V7KCRPPR_ERR_NULL;  // the source has fewer bytes per pixel
    // Rounded up so the last partial step still yields a pixel: 1000 wide at 3 gives 334, the last
    // taken from column 999.
    const int w = (src->width + fx - 1) / fx, h = (src->height + fy - 1) / fy;
    const int64_t bpl = static_cast<int64_t>(w) * bp;
    if (bpl * h > std::numeric_limits<int32_t>::max()) return V7KCRPPR_ERR_MEMORY;
    // Every byte of the block is written below.
    unsigned char* data = static_cast<unsigned char*>(GlobalAlloc(GMEM_FIXED, static_cast<SIZE_T>(bpl * h)));
    if (!data) {
        CROP_STEP("[ERROR]", "MemoryAllocate");
        return V7KCRPPR_ERR_MEMORY;
    }
    const int sbp = BytesPerPixel(src);
    for (int y = 0; y < h; ++y) {
        const unsigned char* s = row_ptr(src, y * fy);
        unsigned char* d = data + y * bpl;
        if (bp == 3) {
            // Four bytes a pixel, the fourth made again as the next pixel's first: the source
            // pixel after each one but the last lies in the row (x fx + 1 <= (w - 1) fx).
            const int step = fx * sbp;
            if (step == 9) {
                every_third_pixel::pick(s, d, w);
            } else {
                for (int x = 0; x < w - 1; ++x) std::memcpy(d + 3 * x, s + static_cast<ptrdiff_t>(x) * step, 4);
                std::memcpy(d + 3 * (w - 1), s + static_cast<ptrdiff_t>(w - 1) * step, 3);
            }
        } else {
            const int step = fx * sbp;
            // One byte a pixel: a colour source contributes the first byte of each pixel taken,
            // not a grey mix.
            for (int x = 0; x < w; ++x) d[x] = s[x * step];
        }
    }
    out->data = data;
    out->reserved = 0;
    out->width = w;
    out->height = h;
    out->bytesPerLine = static_cast<int32_t>(bpl);
    out->imageSize = static_cast<int32_t>(bpl * h);
    out->left = 0;
    out->top = 0;
    out->right = w - 1;
    out->bottom = h - 1;
    return 0;
}

void FreeMiniImg(ImageRecord* image) {
    if (image && image->data) {
        GlobalFree(image->data);
        image->data = nullptr;
    }
}

// Turns the image half round in place: pixel x of row y trades places with pixel W - 1 - x of row
// H - 1 - y, and the bytes inside a pixel keep their order.
void Turn180(ImageRecord* im) {
    if (!im || (im->bpp != 8 && im->bpp != 24) || !UsableImage(im)) return;
    const int W = im->width, H = im->height, bp = BytesPerPixel(im);
    auto swap_rows = [&](unsigned char* a, unsigned char* b, int pixels) {
        for (int x = 0; x < pixels; ++x)
            for (int c = 0; c < bp; ++c) std::swap(a[x * bp + c], b[(W - 1 - x) * bp + c]);
    };
    for (int y = 0; y < H / 2; ++y)
        swap_rows(im->data + static_cast<ptrdiff_t>(y) * im->bytesPerLine,
                  im->data + static_cast<ptrdiff_t>(H - 1 - y) * im->bytesPerLine, W);
    if (H % 2) {
        unsigned char* r = im->data + static_cast<ptrdiff_t>(H / 2) * im->bytesPerLine;
        // The middle row is its own partner; going past W / 2 would swap the pixels back.
        swap_rows(r, r, W / 2);
    }
}

const unsigned char kInvGamma[256] = {
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   1,   1,   1,   1,   1,   2,   2,   2,   2,   2,
    3,   3,   3,   4,   4,   4,   4,   5,   5,   5,   6,   6,   6,   7,   7,   8,   8,   8,   9,   9,   10,  10,
    11,  11,  11,  12,  12,  13,  13,  14,  14,  15,  15,  16,  16,  17,  18,  18,  19,  19,  20,  20,  21,  22,
    22,  23,  23,  24,  25,  25,  26,  27,  27,  28,  29,  29,  30,  31,  32,  32,  33,  34,  34,  35,  36,  37,
    37,  38,  39,  40,  41,  41,  42,  43,  44,  45,  46,  46,  47,  48,  49,  50,  51,  52,  52,  53,  54,  55,
    56,  57,  58,  59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,
    78,  79,  80,  81,  82,  83,  84,  85,  87,  88,  89,  90,  91,  92,  93,  95,  96,  97,  98,  99,  100, 102,
    103, 104, 105, 106, 108, 109, 110, 111, 113, 114, 115, 116, 118, 119, 120, 121, 123, 124, 125, 127, 128, 129,
    131, 132, 133, 135, 136, 137, 139, 140, 142, 143, 144, 146, 147, 149, 150, 151, 153, 154, 156, 157, 159, 160,
    161, 163, 164, 166, 167, 169, 170, 172, 173, 175, 176, 178, 180, 181, 183, 184, 186, 187, 189, 190, 192, 194,
    195, 197, 198, 200, 202, 203, 205, 207, 208, 210, 211, 213, 215, 216, 218, 220, 221, 223, 225, 227, 228, 230,
    232, 233, 235, 237, 239, 240, 242, 244, 246, 247, 249, 251, 253, 255};

// Maps whole lines in place, row padding included, so it needs no width or channel count. Running
// it twice maps the values twice.
void DoInvGamma(ImageRecord* im) {
    if (!im || !im->data || im->height <= 0 || im->bytesPerLine <= 0) return;
    for (int y = 0; y < im->height; ++y) {
        unsigned char* r = im->data + static_cast<ptrdiff_t>(y) * im->bytesPerLine;
        for (int i = 0; i < im->bytesPerLine; ++i) r[i] = kInvGamma[r[i]];
    }
}

// Returns 0 when the first and last three rows are similar and bright and the image is tall
// enough, otherwise 1, unusable images included. With thresholds 10, 185 and 10160, bands of 200
// and 195 pass, and at an xres of 300 the height must exceed 300 * 10160 / 2540 = 1200.
int CheckThickPaper(const ImageRecord* im) {
    if (!UsableImage(im) || im->height < 3) return 1;
    const int n = im->width * BytesPerPixel(im);
    auto band_mean = [&](int first) {
        int64_t sum = 0;
        for (int y = first; y < first + 3; ++y) {
            const unsigned char* r = row_ptr(im, y);
            for (int i = 0; i < n; ++i) sum += r[i];
        }
        return static_cast<int>(sum / (3 * static_cast<int64_t>(n)));
    };
    const int top = band_mean(0), bottom = band_mean(im->height - 3);
    if (std::abs(top - bottom) >= g_settings.CheckThickPaperTh) return 1;
    const int64_t limit = static_cast<int64_t>(im->xres) * g_settings.CheckThickPaperLength / 2540;
    if (im->height > limit && top > g_settings.CheckThickPaperBGTh && bottom > g_settings.CheckThickPaperBGTh)
        return 0;
    return 1;
}

// ---- profiles ----

namespace {

// The profiles of channels c0 .. c0 + nc - 1 of row r, channel k's at out + k W. Five-row
// sums of every byte of the rows first, then the five-pixel sums of every byte (with the
// same channel's bytes two pixels either side), both plain loops over contiguous values
// that vectorise; each channel's profile is then read out of the second.
template <int BP>
void row_profiles_of(const ImageRecord* im, int r, int c0, int nc, unsigned char* out) {
    const int W = im->width;
    const size_t n = static_cast<size_t>(W) * BP;
    int32_t* col = static_cast<int32_t*>(std::malloc(2 * n * sizeof(int32_t)));
    if (!col) {
        std::memset(out, 0, static_cast<size_t>(W) * nc);
        return;
    }
    int32_t* across = col + n;
    const unsigned char* p0 = row_ptr(im, r - 2);
    const unsigned char* p1 = row_ptr(im, r - 1);
    const unsigned char* p2 = row_ptr(im, r);
    const unsigned char* p3 = row_ptr(im, r + 1);
    const unsigned char* p4 = row_ptr(im, r + 2);
    for (size_t k = 0; k < n; ++k) col[k] = p0[k] + p1[k] + p2[k] + p3[k] + p4[k];
    const size_t last = static_cast<size_t>(W - 2) * BP;
    // Stops two pixels short at either side, where the window would leave the row. Those entries
    // of across stay unset, which is why the loop below reads from 2 to W - 3.
    for (size_t t = 2 * BP; t < last; ++t)
        across[t] = col[t - 2 * BP] + col[t - BP] + col[t] + col[t + BP] + col[t + 2 * BP];
    for (int k = 0; k < nc; ++k) {
        const int32_t* a = across + c0 + k;
        unsigned char* o = out + static_cast<size_t>(k) * W;
        // Multiplying by 41 and shifting by 10 stands in for division by 25: 25 bytes of 255 sum
        // to 6375, giving 261375 >> 10 = 255, so the result fits a byte.
        for (int x = 2; x <= W - 3; ++x) o[x] = static_cast<unsigned char>((a[static_cast<size_t>(x) * BP] * 41) >> 10);
        o[0] = o[1] = o[2];
        o[W - 2] = o[W - 1] = o[W - 3];
    }
    std::free(col);
}

void row_profiles(const ImageRecord* im, int r, int c0, int nc, unsigned char* out) {
    const int W = im->width;
    if (W < 5 || r < 2 || r + 2 >= im->height) {
        std::memset(out, 0, W > 0 ? static_cast<size_t>(W) * nc : 0);
        return;
    }
    if (BytesPerPixel(im) == 3)
        row_profiles_of<3>(im, r, c0, nc, out);
    else
        row_profiles_of<1>(im, r, c0, nc, out);
}

// The profiles of channels c0 .. c0 + NC - 1 of a column, channel k's at out + k H. Each
// row's five bytes are summed once and kept (eight rows round) until the running sum drops
// them five rows on.
template <int NC>
void column_profiles(const ImageRecord* im, int column, int c0, unsigned char* out) {
    const int H = im->height;
    if (H < 5 || column < 2 || column + 2 >= im->width) {
        std::memset(out, 0, H > 0 ? static_cast<size_t>(H) * NC : 0);
        return;
    }
    const int bp = BytesPerPixel(im);
    const unsigned char* p = im->data + (column - 2) * bp + c0;
    const ptrdiff_t step = im->bytesPerLine;
    auto five = [&](int y, int k) {
        const unsigned char* q = p + y * step + k;
        return q[0] + q[bp] + q[2 * bp] + q[3 * bp] + q[4 * bp];
    };
    // Ring of row sums: the window needs five rows plus the incoming one, and eight slots let & 7
    // pick the slot.
    int32_t f[8][NC], s[NC];
    for (int k = 0; k < NC; ++k) {
        for (int y = 0; y < 5; ++y) f[y][k] = five(y, k);
        s[k] = f[0][k] + f[1][k] + f[2][k] + f[3][k] + f[4][k];
        out[k * H + 2] = static_cast<unsigned char>((s[k] * 41) >> 10);
    }
    for (int y = 3; y <= H - 3; ++y)
        for (int k = 0; k < NC; ++k) {
            const int32_t add = five(y + 2, k);
            f[(y + 2) & 7][k] = add;
            // At y = 3 row 5 comes in and row 0 drops out, leaving the sum over rows 1 to 5.
            s[k] += add - f[(y - 3) & 7][k];
            out[k * H + y] = static_cast<unsigned char>((s[k] * 41) >> 10);
        }
    for (int k = 0; k < NC; ++k) {
        unsigned char* o = out + k * H;
        o[0] = o[1] = o[2];
        o[H - 2] = o[H - 1] = o[H - 3];
    }
}

}  // namespace

void RowProfile(const ImageRecord* im, int r, int c, unsigned char* out) { row_profiles(im, r, c, 1, out); }

void RowProfiles(const ImageRecord* im, int r, unsigned char* out) { row_profiles(im, r, 0, BytesPerPixel(im), out); }

void ColumnProfile(const ImageRecord* im, int column, int c, unsigned char* out) {
    column_profiles<1>(im, column, c, out);
}

void ColumnProfiles(const ImageRecord* im, int column, unsigned char* out) {
    if (BytesPerPixel(im) == 3)
        column_profiles<3>(im, column, 0, out);
    else
        column_profiles<1>(im, column, 0, out);
}

void MakeStdData(const ImageRecord* im, unsigned char* out) { RowProfiles(im, 2, out); }

namespace {
inline int pix(const ImageRecord* im, int x, int y, int c) { return row_ptr(im, y)[x * BytesPerPixel(im) + c]; }
inline unsigned char avg4(int sum) { return static_cast<unsigned char>(static_cast<int>(sum / 4.0 + 0.5)); }
}  // namespace

// Averages each pixel with its left, upper and upper-left neighbours. Nothing is checked: y and
// start must be at least 1 and start + n no more than the width. Channel c's n values begin at out
// + c * n.
void RowAverage2x2(const ImageRecord* im, int y, int start, int n, unsigned char* out) {
    for (int c = 0; c < BytesPerPixel(im); ++c)
        for (int i = 0; i < n; ++i) {
            const int x = start + i;
            out[c * n + i] = avg4(pix(im, x - 1, y - 1, c) + pix(im, x, y - 1, c) + pix(im, x - 1, y, c) + pix(im, x, y, c));
        }
}

void ColumnAverage2x2(const ImageRecord* im, int x, int start, int n, unsigned char* out) {
    for (int c = 0; c < BytesPerPixel(im); ++c)
        for (int i = 0; i < n; ++i) {
            const int y = start + i;
            out[c * n + i] = avg4(pix(im, x - 1, y - 1, c) + pix(im, x, y - 1, c) + pix(im, x - 1, y, c) + pix(im, x, y, c));
        }
}

namespace {
// Central difference over two steps, not halved, so results span -255 to 255: 10, 20, 50 gives 40
// in the middle. The ends lack a neighbour and are set to 0, for each channel apart.
void gradient(const unsigned char* v, int L, bool three, int32_t* out, int sign) {
    if (L <= 0) return;
    for (int k = 0; k < (three ? 3 : 1); ++k) {
        const unsigned char* a = v + static_cast<ptrdiff_t>(k) * L;
        int32_t* o = out + static_cast<ptrdiff_t>(k) * L;
        for (int i = 1; i < L - 1; ++i) o[i] = sign * (a[i + 1] - a[i - 1]);
        o[0] = 0;
        o[L - 1] = 0;
    }
}
}  // namespace

void ForwardGradient(const unsigned char* v, int L, bool three, int32_t* out) { gradient(v, L, three, out, 1); }
void BackwardGradient(const unsigned char* v, int L, bool three, int32_t* out) { gradient(v, L, three, out, -1); }

// ---- corners ----

void ClampCorners(const ImageRecord* im, CropPoint pt[4]) {
    for (int i = 0; i < 4; ++i) {
        pt[i].x = std::max(0, std::min(pt[i].x, im->width - 1));
        pt[i].y = std::max(0, std::min(pt[i].y, im->height - 1));
    }
}

// Turns about the origin, not the image centre: (100, 0) by 90 degrees becomes (0, -100). Results
// are rounded to whole pixels, so repeated turns add up rounding errors.
void TurnCorners(CropPoint pt[4], double degrees) {
    const double a = degrees * kPi / 180, c = std::cos(a), s = std::sin(a);
    for (int i = 0; i < 4; ++i) {
        const double x = pt[i].x, y = pt[i].y;
        pt[i].x = to_int32(std::round(x * c + y * s));
        pt[i].y = to_int32(std::round(y * c - x * s));
    }
}

// Sorts by x, then splits the left pair and the right pair by y, the smaller y being the upper.
// (0,10), (100,0), (5,110), (105,100) give UL (0,10), DL (5,110), DR (105,100), UR (100,0). Equal
// y values within a pair leave the outer point as the upper one.
void OrderCorners(CropPoint pt[4]) {
    CropPoint p[4] = {pt[0], pt[1], pt[2], pt[3]};
    for (int pass = 0; pass < 3; ++pass)
        for (int i = 0; i < 3; ++i)
            if (p[i + 1].x < p[i].x) std::swap(p[i], p[i + 1]);
    const bool firstUp = !(p[1].y < p[0].y);
    pt[CROP_UL] = firstUp ? p[0] : p[1];
    pt[CROP_DL] = firstUp ? p[1] : p[0];
    const bool thirdDown = !(p[3].y > p[2].y);
    pt[CROP_DR] = thirdDown ? p[2] : p[3];
    pt[CROP_UR] = thirdDown ? p[3] : p[2];
}

// ---- lines ----

DocLine PerpendicularLine(const DocLine& l, double px, double py) {
    if (l.vertical) return DocLine{0.0, py, 0, 0.0};
    if (l.slope == 0.0) return DocLine{0.0, 0.0, 1, px};
    // Slope 2 through (4, 3) gives slope -0.5 and intercept 5. The cases above take out vertical
    // and flat lines, for which this formula has no answer.
    return DocLine{-1.0 / l.slope, px / l.slope + py, 0, 0.0};
}

DocLine ParallelLine(const DocLine& l, double px, double py) {
    if (l.vertical) return DocLine{l.slope, l.intercept, 1, px};
    return DocLine{l.slope, l.slope == 0.0 ? py : py - px * l.slope, 0, 0.0};
}

// Returns 1 and leaves p alone when the lines are parallel, else 0. y = 2x + 1 and y = -x + 7 meet
// at x = 6 / 3 = 2, y = 5. Fractions are cut towards zero.
int Intersection(const DocLine& a, const DocLine& b, CropPoint* p) {
    const bool av = a.vertical != 0, bv = b.vertical != 0;
    const bool ah = !av && a.slope == 0.0, bh = !bv && b.slope == 0.0;
    if ((av && bv) || (ah && bh) || (!av && !bv && a.slope == b.slope)) return 1;
    double x, y;
    if (av) {
        x = a.x;
        y = b.slope * a.x + b.intercept;
    } else if (ah && bv) {
        x = b.x;
        y = a.intercept;
    } else if (ah) {
        x = (a.intercept - b.intercept) / b.slope;
        y = a.intercept;
    } else if (bv) {
        x = b.x;
        y = a.slope * b.x + a.intercept;
    } else {
        x = (b.intercept - a.intercept) / (a.slope - b.slope);
        y = b.slope * x + b.intercept;
    }
    p->x = to_int32(x);
    p->y = to_int32(y);
    return 0;
}

namespace {
void foot(const DocLine& l, double px, double py, double* fx, double* fy) { LineFoot(l, px, py, fx, fy); }
}  // namespace

// Takes an image row and negates it to match the lines' upward y. An overlarge or undefined
// distance becomes the largest int32_t, so it counts as far away.
double PointLineDistance(double px, double row, const DocLine& l) {
    double fx, fy;
    foot(l, px, -row, &fx, &fy);
    const double d = std::hypot(px - fx, -row - fy);
    return d > 2147483647.0 || !(d == d) ? 2147483647.0 : d;
}

// Distance cut to a whole number, negative when the point lies on the inner side of the line. The
// side follows the order SortStraightLine produces: 0 left, 1 bottom, 2 right, 3 top. With the
// foot on a left line at x = 10, a point level with it at x = 15 gives -5.
int32_t SignedDistance(double px, double row, const DocLine& l, int side) {
    const double py = -row;
    double fx, fy;
    foot(l, px, py, &fx, &fy);
    const int32_t d = to_int32(std::hypot(px - fx, py - fy));
    bool inside = false;
    switch (side) {
    case 0: inside = fx < px; break;
    case 1: inside = fy < py; break;
    case 2: inside = fx > px; break;
    case 3: inside = fy > py; break;
    default: break;
    }
    return inside ? -d : d;
}

// Reorders the lines in place to left, bottom, right, top. The first two steep ones become left
// and right; a third steep one counts among the rest. On an error the array is unchanged.
int SortStraightLine(DocLine lines[4]) {
    int steep[4], ns = 0, rest[4], nr = 0;
    for (int i = 0; i < 4; ++i) {
        if (IsSteep(lines[i]) && ns < 2)
            steep[ns++] = i;
        else
            rest[nr++] = i;
    }
    if (ns < 2) return V7KCRPPR_ERR_FEW_EDGES;
    const int top = lines[rest[1]].intercept > lines[rest[0]].intercept ? rest[1] : rest[0];
    const int bottom = top == rest[0] ? rest[1] : rest[0];
    // Left and right are told apart by where the steep lines cross y = 0, the top row of the
    // image.
    const DocLine axis{0.0, 0.0, 0, 0.0};
    CropPoint p0, p1;
    if (Intersection(lines[steep[0]], axis, &p0) || Intersection(lines[steep[1]], axis, &p1))
        return V7KCRPPR_ERR_FEW_EDGES;
    const int left = p1.x < p0.x ? steep[1] : steep[0];
    const int right = left == steep[0] ? steep[1] : steep[0];
    const DocLine sorted[4] = {lines[left], lines[bottom], lines[right], lines[top]};
    for (int i = 0; i < 4; ++i) lines[i] = sorted[i];
    return 0;
}

// Pairs lines[0] with the first other line of like direction, crosses both with the remaining two
// and returns the corners in the order OrderCorners gives. The corners keep the upward y of the
// lines and are written only on success.
int GetAllXPoints4(const DocLine lines[4], CropPoint corners[4]) {
    const bool steep0 = IsSteep(lines[0]);
    int i = -1;
    for (int k = 1; k < 4 && i < 0; ++k)
        if (steep0 ? IsSteep(lines[k]) : (!lines[k].vertical && std::fabs(lines[k].slope) <= 1.0)) i = k;
    if (i < 0) return V7KCRPPR_ERR_FEW_EDGES;
    if (!lines[0].vertical && !lines[i].vertical) {
        // 0.839 and 1.1918 are the tangents of about 40 and 50 degrees. Near 45 degrees two lines
        // can pass the same steepness test yet be almost perpendicular: slopes 1 and -1 are
        // refused, 1 and 0.95 go on.
        auto up = [](double s) { return s > 0.839 && s < 1.1918; };
        auto down = [](double s) { return s > -1.1918 && s < -0.839; };
        const double a = lines[0].slope, b = lines[i].slope;
        if ((up(a) && down(b)) || (down(a) && up(b))) return V7KCRPPR_ERR_FEW_EDGES;
    }
    int other[2], no = 0;
    for (int k = 1; k < 4; ++k)
        if (k != i) other[no++] = k;
    CropPoint P[4];
    if (Intersection(lines[0], lines[other[0]], &P[0]) || Intersection(lines[0], lines[other[1]], &P[1]) ||
        Intersection(lines[i], lines[other[0]], &P[2]) || Intersection(lines[i], lines[other[1]], &P[3]))
        return V7KCRPPR_ERR_FEW_EDGES;
    // Opposite sides must run the same way. If P[0] to P[1] goes down while P[2] to P[3] goes up,
    // two sides cross between the corners and the points form no proper quadrilateral.
    bool crossed;
    if (steep0)
        crossed = (P[1].y < P[0].y && P[2].y < P[3].y) || (P[0].y < P[1].y && P[3].y < P[2].y) ||
                  (P[2].x < P[0].x && P[1].x < P[3].x) || (P[0].x < P[2].x && P[3].x < P[1].x);
    else
        crossed = (P[1].x < P[0].x && P[2].x < P[3].x) || (P[0].x < P[1].x && P[3].x < P[2].x) ||
                  (P[2].y < P[0].y && P[1].y < P[3].y) || (P[0].y < P[2].y && P[3].y < P[1].y);
    if (crossed) return V7KCRPPR_ERR_FEW_EDGES;
    // OrderCorners takes the smaller y as upper, so y is negated to rows and back afterwards.
    // to_int32 never returns the lowest int32_t, so both negations are defined.
    for (int k = 0; k < 4; ++k) P[k].y = -P[k].y;
    OrderCorners(P);
    for (int k = 0; k < 4; ++k) {
        corners[k] = P[k];
        corners[k].y = -corners[k].y;
    }
    return 0;
}

}  // namespace crop
