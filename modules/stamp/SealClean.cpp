// The stamp eraser's pipeline. Detection and measurement run on the reduced page; the
// rewriting runs on the full page, inside each area's box only.
#include "EveryThirdPixel.h"
#include "SealClean.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "FilterImage.h"
#include "FilterKernel.h"
#include "Labeling.h"
#include "OutputStore.h"
#include "StreamCopy.h"
#include "win32/paths.h"

namespace {

const char kSource[] = "sealcleanmain";

struct Images {  // working images, released on every way out
    ImageRecord r{}, d{}, d2{}, work{}, bits{}, m{}, b{};
    ~Images() {
        for (ImageRecord* p : {&r, &d, &d2, &work, &bits, &m, &b}) FreeImage(p);
    }
};

void step(FilterModule* log, bool start, const char* name, int line) {
    if (!log) return;
    std::string text = std::string(name) + (start ? " Start" : " End");
    log->TimeLine(start ? "[TIME_S1]" : "[TIME_E1]", kSource, line, text.c_str());
}

// The whole part of the root of the sum of squares n (at most 195075, exact in a float) is
// that of its float root: the float root of a square is exact, and below the next square
// (k + 1)^2 the root stays 1 / (2 (k + 1)) or more under k + 1, far more than half a float
// step there (2^-15). Float roots go eight to a vector.
inline int magnitude(int r, int g, int b) {
    return static_cast<int>(std::sqrt(static_cast<float>(r * r + g * g + b * b))) * 255 / 441;
}

// Step 1: per-channel mean of each 3 x 3 block: the block's three rows summed first, in one
// loop over the bytes, then each byte's mean with the bytes of the same channel one and two
// pixels on (the same sum of nine) for every byte of the row, and the means of the blocks'
// first pixels picked out: contiguous loops, where the blocks' own stride of nine does not
// vectorise.
FILTER_ROW_KERNEL void sum_three_rows(const unsigned char* __restrict a, const unsigned char* __restrict b,
                                      const unsigned char* __restrict c, uint16_t* __restrict v, int32_t n) {
    for (int32_t i = 0; i < n; ++i) v[i] = static_cast<uint16_t>(a[i] + b[i] + c[i]);
}

FILTER_ROW_KERNEL void means_of_nine(const uint16_t* __restrict v, unsigned char* __restrict q, int32_t n) {
    for (int32_t i = 0; i < n; ++i) q[i] = static_cast<unsigned char>(static_cast<uint16_t>(v[i] + v[i + 3] + v[i + 6]) / 9);
}


// The reduced page, and the copy of the source's rows 0 .. 3 x height' - 1 into the
// destination (the erased image's start) while they are in cache: one read of those rows.
int reduce(const ImageRecord& src, ImageRecord& r, ImageRecord& dst) {
    const size_t n = size_t(9) * size_t(r.width);
    std::unique_ptr<uint16_t[]> sums(new (std::nothrow) uint16_t[n]);
    std::unique_ptr<unsigned char[]> means(new (std::nothrow) unsigned char[n]);
    if (!sums || !means) return FILTER_NO_MEMORY;
    const size_t rowBytes = size_t(3) * size_t(src.width);
    void (*const copy)(unsigned char*, const unsigned char*, size_t) =
        stream_copy::large(int64_t(dst.bytesPerLine) * dst.height) ? stream_copy::row
                                                                    : [](unsigned char* d, const unsigned char* s,
                                                                         size_t n) { std::memcpy(d, s, n); };
    for (int32_t y = 0; y < r.height; ++y) {
        const unsigned char* s0 = src.data + int64_t(3 * y) * src.bytesPerLine;
        const unsigned char* s1 = s0 + src.bytesPerLine;
        const unsigned char* s2 = s1 + src.bytesPerLine;
        unsigned char* d0 = dst.data + int64_t(3 * y) * dst.bytesPerLine;
        copy(d0, s0, rowBytes);
        copy(d0 + dst.bytesPerLine, s1, rowBytes);
        copy(d0 + 2 * int64_t(dst.bytesPerLine), s2, rowBytes);
        sum_three_rows(s0, s1, s2, sums.get(), int32_t(n));
        means_of_nine(sums.get(), means.get(), int32_t(n) - 6);
        every_third_pixel::pick(means.get(), r.data + int64_t(y) * r.bytesPerLine, r.width);
    }
    stream_copy::done();
    return FILTER_OK;
}

// Step 2: redness of the pixels whose hue lies within 30 degrees of red. The scale
// trunc(min(255, (n - 32) / 96 x 255)) is, for every n from 33 to 510, the integer
// min(n - 32, 96) x 255 / 96 (checked value by value): 16-bit steps, sixteen pixels a vector.
FILTER_ROW_KERNEL void red_row(const unsigned char* __restrict p, unsigned char* __restrict o, int32_t w) {
    for (int32_t x = 0; x < w; ++x) {
        const int c0 = p[3 * x], c1 = p[3 * x + 1], c2 = p[3 * x + 2];
        const int m = std::min(c1, c2);
        // h = 60 (c1 - c2) / (c0 - m) within (-30, 30), in exact integer form.
        const int diff = 2 * (c1 - c2);
        const bool hue = c0 > c1 && c0 > c2 && diff < c0 - m && -diff < c0 - m;
        const int n = 2 * c0 - c1 - c2;
        const int v = std::min(n - 32, 96) * 255 / 96;
        o[x] = static_cast<unsigned char>(hue && n > 32 ? v : 0);
    }
}

void red_image(const ImageRecord& r, ImageRecord& d) {
    for (int32_t y = 0; y < r.height; ++y)
        red_row(r.data + int64_t(y) * r.bytesPerLine, d.data + int64_t(y) * d.bytesPerLine, r.width);
}

// Step 4: the magnitude of each reduced pixel (the square root in one loop over the row:
// this file is built without errno for it, which changes no value).
FILTER_ROW_KERNEL void magnitude_row(const unsigned char* __restrict p, unsigned char* __restrict o, int32_t w) {
    for (int32_t x = 0; x < w; ++x) o[x] = static_cast<unsigned char>(magnitude(p[3 * x], p[3 * x + 1], p[3 * x + 2]));
}

// Step 3: the bits of the dilated redness, black from 32 on, eight pixels a byte (the row
// starts white).
FILTER_ROW_KERNEL void red_bits_row(const unsigned char* __restrict p, unsigned char* __restrict o, int32_t w) {
    const int32_t whole = w / 8;
    for (int32_t k = 0; k < whole; ++k) {
        unsigned b = 0;
        for (int i = 0; i < 8; ++i) b |= unsigned(p[8 * k + i] >= 32) << (7 - i);
        o[k] = static_cast<unsigned char>(b);
    }
    for (int32_t x = 8 * whole; x < w; ++x)
        if (p[x] >= 32) o[x >> 3] = static_cast<unsigned char>(o[x >> 3] | (0x80u >> (x & 7)));
}

// Step 3, the separable maximum with its 255 frame.
void dilate_red(const ImageRecord& d, ImageRecord& work, ImageRecord& d2, int r) {
    const int32_t w = d.width, h = d.height;
    for (int32_t y = r; y < h - r; ++y) {
        const unsigned char* s = d.data + int64_t(y) * d.bytesPerLine;
        unsigned char* o = work.data + int64_t(y) * work.bytesPerLine;
        for (int32_t x = r; x < w - r; ++x) o[x] = s[x - r];
        for (int k = -r + 1; k <= r; ++k)
            for (int32_t x = r; x < w - r; ++x) o[x] = std::max(o[x], s[x + k]);
    }
    for (int32_t y = 0; y < h; ++y) {
        unsigned char* o = d2.data + int64_t(y) * d2.bytesPerLine;
        if (y < r || y >= h - r) {
            std::memset(o, 255, size_t(w));
            continue;
        }
        // The frame: the left r columns and, from the end of the interior on, the right ones
        // (a row no wider than 2r has no interior and is all frame).
        std::memset(o, 255, size_t(std::min(r, w)));
        const int32_t right = std::max(r, w - r);
        if (w > right) std::memset(o + right, 255, size_t(w - right));
        const unsigned char* s = work.data + int64_t(y - r) * work.bytesPerLine;
        for (int32_t x = r; x < w - r; ++x) o[x] = s[x];
        for (int k = 1; k <= 2 * r; ++k) {
            const unsigned char* t = s + int64_t(k) * work.bytesPerLine;
            for (int32_t x = r; x < w - r; ++x) o[x] = std::max(o[x], t[x]);
        }
    }
}

// Step 3, labelling of the binary image; areas within the size limits are appended.
int find_areas(ImageRecord& bits, const SealCleanSettings& settings, int dpi, std::list<StampArea>& areas) {
    CABitmap source, map;
    BitmapDesc desc{bits.data, bits.imageSize, 1, bits.width, bits.height, bits.bytesPerLine};
    source.Attach(desc);
    const RECT region{bits.left, bits.top, bits.right, bits.bottom};
    LabelInfo info{};
    if (LabelingImage_01u(&source, &map, &region, &info) != 0) return FILTER_NO_MEMORY;
    std::list<StampArea> components;
    for (int32_t i = 1; i <= info.count; ++i) {
        const LabelRect& lr = info.rects[i];
        StampArea a;
        a.label = static_cast<uint16_t>(i);
        a.left = lr.left, a.top = lr.top, a.right = lr.right, a.bottom = lr.bottom;
        components.push_back(a);
    }
    // The label map's 16-bit copy, released at once: its allocation is still a failure.
    ImageRecord labels{};
    labels.bpp = 16;
    labels.width = bits.width;
    labels.height = bits.height;
    labels.bytesPerLine = 2 * bits.width;
    labels.imageSize = labels.bytesPerLine * bits.height;
    labels.xres = bits.xres, labels.yres = bits.yres;
    labels.right = bits.width - 1, labels.bottom = bits.height - 1;
    // Nothing reads the copy before it is released: only its allocation can change the result.
    labels.data = static_cast<unsigned char*>(std::malloc(size_t(labels.imageSize)));
    const bool copied = labels.data != nullptr;
    std::free(labels.data);
    FreeLabelInfo(&info);
    map.Release();
    source.Release();
    if (!copied) return FILTER_NO_MEMORY;
    int lo = 0, hi = 0;
    StampSizeLimits(dpi, settings, &lo, &hi);
    std::vector<char> chosen(components.size(), 0);
    size_t i = 0;
    for (const StampArea& a : components)
        chosen[i++] = lo < a.right - a.left && a.right - a.left < hi && lo < a.bottom - a.top && a.bottom - a.top < hi;
    JoinStampParts(components, bits.width, bits.height, hi, &chosen);
    i = 0;
    for (const StampArea& a : components)
        if (chosen[i++]) areas.push_back(a);
    return FILTER_OK;
}

int scan_down(const int64_t* hist, int64_t target) {
    if (target == 0) return 255;
    int64_t sum = 0;
    for (int v = 255; v >= 0; --v)
        if ((sum += hist[v]) >= target) return v;
    return 0;
}

int scan_up(const int64_t* hist, int64_t target) {
    if (target == 0) return 0;
    int64_t sum = 0;
    for (int v = 0; v <= 255; ++v)
        if ((sum += hist[v]) >= target) return v;
    return 255;
}

// Step 5: text, stamp and background colours of one area, over its widened window.
void measure(const ImageRecord& r, const ImageRecord& d, const ImageRecord& m, int g, StampArea& a) {
    const int32_t x0 = std::max(a.left - g, 0), x1 = std::min(a.right + g, r.width - 1);
    const int32_t y0 = std::max(a.top - g, 0), y1 = std::min(a.bottom + g, r.height - 1);
    int64_t hm[256] = {}, hd[256] = {};
    int64_t n = 0, nz = 0;
    for (int32_t y = y0; y <= y1; ++y) {
        const unsigned char* pm = m.data + int64_t(y) * m.bytesPerLine;
        const unsigned char* pd = d.data + int64_t(y) * d.bytesPerLine;
        for (int32_t x = x0; x <= x1; ++x) {
            ++hm[pm[x]];
            ++hd[pd[x]];
        }
        n += x1 - x0 + 1;
    }
    for (int v = 1; v < 256; ++v) nz += hd[v];
    hd[0] = 0;
    const int t5 = scan_down(hm, n * 5 / 100), t15 = scan_down(hm, n * 15 / 100);
    const int t1 = scan_up(hm, n / 100);
    const int t30 = scan_down(hd, nz * 30 / 100);
    int64_t sb[3] = {}, st[3] = {}, ss[3] = {}, cb = 0, ct = 0, cs = 0;
    for (int32_t y = y0; y <= y1; ++y) {
        const unsigned char* pr = r.data + int64_t(y) * r.bytesPerLine;
        const unsigned char* pm = m.data + int64_t(y) * m.bytesPerLine;
        const unsigned char* pd = d.data + int64_t(y) * d.bytesPerLine;
        for (int32_t x = x0; x <= x1; ++x) {
            const unsigned char* p = pr + 3 * x;
            if (pm[x] >= t15 && pm[x] <= t5) sb[0] += p[0], sb[1] += p[1], sb[2] += p[2], ++cb;
            if (pm[x] <= t1) st[0] += p[0], st[1] += p[1], st[2] += p[2], ++ct;
            if (pd[x] >= t30) ss[0] += p[0], ss[1] += p[1], ss[2] += p[2], ++cs;
        }
    }
    for (int c = 0; c < 3; ++c) {
        a.back[c] = cb ? int32_t(sb[c] / cb) : 0;
        a.text[c] = ct ? int32_t(st[c] / ct) : 0;
        a.stamp[c] = cs ? int32_t(ss[c] / cs) : 0;
    }
}

// Step 9 for one area: fades the stamp-coloured pixels of the box into the background.
// b covers the boxes from (bx, by) on.
void erase_area(const ImageRecord& src, const ImageRecord& b, int32_t bx, int32_t by, ImageRecord& e,
                const StampArea& a) {
    const int te = StampMagnitude(a.text[0], a.text[1], a.text[2]);
    const int ts = StampMagnitude(a.stamp[0], a.stamp[1], a.stamp[2]);
    const int mid = (te + ts) * 2 / 4;
    if (mid == te) return;
    for (int32_t y = a.top; y <= a.bottom; ++y) {
        const unsigned char* s = src.data + int64_t(y) * src.bytesPerLine;
        const unsigned char* pb = b.data + int64_t(y - by) * b.bytesPerLine;
        unsigned char* o = e.data + int64_t(y) * e.bytesPerLine;
        for (int32_t x = a.left; x <= a.right; ++x) {
            const int c0 = s[3 * x], c1 = s[3 * x + 1], c2 = s[3 * x + 2];
            const int red = 2 * c0 - c1 - c2;
            const double ka = red <= 32 ? 0.0 : std::min(1.0, (red - 32) / 96.0);
            const int w = magnitude(c0, c1, c2);
            const double kb = w < te ? 0.0 : w >= mid ? 1.0 : double(w - te) / double(mid - te);
            const double k = ka * kb;
            if (k == 0.0) continue;  // E already holds the source pixel
            for (int c = 0; c < 3; ++c) {
                const int v = s[3 * x + c];
                const int back = pb[3 * (x - bx) + c];
                o[3 * x + c] = k == 1.0 ? static_cast<unsigned char>(back)
                                        : static_cast<unsigned char>(v + static_cast<int>((back - v) * k));
            }
        }
    }
}

void write_list(FilterModule* log, const std::list<StampArea>& areas) {
    if (!log || log->LogMode() <= 3 || log->LogFolder().empty()) return;
    FILE* f = std::fopen(plat::map_path(log->LogFolder() + "SEALCLEAN.log").c_str(), "ab");
    if (!f) return;
    const std::string text = StampListText(areas);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

bool usable(const ImageRecord* r) {
    return r->data && r->width > 0 && r->height > 0 && int64_t(r->bytesPerLine) >= 3 * int64_t(r->width) &&
           int64_t(r->bytesPerLine) * r->height <= INT32_MAX;
}

}  // namespace

int StampMagnitude(int r, int g, int b) { return magnitude(r, g, b); }
void StampBlockMeans(const unsigned char* means, unsigned char* out, int32_t width) {
    every_third_pixel::pick(means, out, width);
}

void JoinStampParts(const std::list<StampArea>& components, int32_t width, int32_t height, int hi,
                    std::vector<char>* chosen) {
    std::vector<const StampArea*> c;
    for (const StampArea& a : components) c.push_back(&a);
    // The frame of the dilated image spans the page: what touches the page's edge is never
    // a part, nor is a component more than twice the largest stamp.
    auto eligible = [&](const StampArea& a) {
        return a.left > 0 && a.top > 0 && a.right < width - 1 && a.bottom < height - 1 && a.right - a.left < 2 * hi &&
               a.bottom - a.top < 2 * hi;
    };
    auto inside = [](const StampArea& in, const StampArea& out) {
        return in.left >= out.left && in.right <= out.right && in.top >= out.top && in.bottom <= out.bottom;
    };
    // A frame around a stamp's word, then the small print within the frames and words. Each
    // pass compares the candidates with the areas chosen before it (a page holds few).
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<size_t> areas;
        for (size_t i = 0; i < c.size(); ++i)
            if ((*chosen)[i]) areas.push_back(i);
        for (size_t i = 0; i < c.size(); ++i) {
            if ((*chosen)[i] || !eligible(*c[i])) continue;
            for (size_t j : areas)
                if (pass == 0 ? inside(*c[j], *c[i]) : inside(*c[i], *c[j])) {
                    (*chosen)[i] = 2;
                    break;
                }
        }
    }
}

bool StampColoured(const int32_t colour[3]) { return 2 * colour[0] - colour[1] - colour[2] >= kStampRedness; }

void StampSizeLimits(int dpi, const SealCleanSettings& settings, int* lo, int* hi) {
    *lo = static_cast<int>(settings.sizeMin / 25.4 * dpi);
    *hi = static_cast<int>(settings.sizeMax / 25.4 * dpi);
}

std::string StampListText(const std::list<StampArea>& areas) {
    std::string out = "\n";
    char buf[160];
    std::snprintf(buf, sizeof buf, "%-12s%s", "[INFO]", "Stamp List Information\n");
    out += buf;
    std::snprintf(buf, sizeof buf, "%12sStamp Area Number = %d\n", "", static_cast<int>(areas.size()));
    out += buf;
    out += "\n";
    int i = 0;
    for (const StampArea& a : areas) {
        std::snprintf(buf, sizeof buf, "##### Area No.%04d #####\n, ", i++);
        out += buf;
        out += "\n";
        out += "[ SX, EY, SY, EY ] = ";
        std::snprintf(buf, sizeof buf, "[ %04d, %04d, %04d, %04d ]\n ", a.left, a.right, a.top, a.bottom);
        out += buf;
        out += "\n";
        std::snprintf(buf, sizeof buf, "0 : CHAR  RGB = [ %03d, %03d, %03d ]\n", a.text[0], a.text[1], a.text[2]);
        out += buf;
        std::snprintf(buf, sizeof buf, "1 : STAMP RGB = [ %03d, %03d, %03d ]\n", a.stamp[0], a.stamp[1], a.stamp[2]);
        out += buf;
        std::snprintf(buf, sizeof buf, "2 : BACk  RGB = [ %03d, %03d, %03d ]\n", a.back[0], a.back[1], a.back[2]);
        out += buf;
        out += "\n";
    }
    out += "\n";
    return out;
}

int SealCleanRun(const ImageRecord* source, ImageRecord* destination, const SealCleanSettings& settings,
                 FilterModule* log) {
    if (!source || !destination) return FILTER_BAD_ARG;
    if (source->bpp != 24 || !usable(source)) return FILTER_BAD_ARG;
    // The destination gets every byte of its rows from the source's copy (made with the
    // reduction, the rows it leaves after it below), so it is allocated without the
    // builders' zero fill, or is a kept output block of an earlier page.
    ImageRecord dst{};
    dst.bpp = 24;
    dst.width = source->width, dst.height = source->height;
    dst.xres = source->xres, dst.yres = source->yres;
    dst.left = source->left, dst.top = source->top, dst.right = source->right, dst.bottom = source->bottom;
    dst.bytesPerLine = 3 * source->width;
    dst.imageSize = dst.bytesPerLine * source->height;
    dst.data = static_cast<unsigned char*>(output_block_take(size_t(dst.imageSize)));
    if (!dst.data) dst.data = static_cast<unsigned char*>(std::malloc(size_t(dst.imageSize)));
    if (!dst.data) return FILTER_NO_MEMORY;
    *destination = dst;
    // A failure (or a throw) before the copy hands back the zero-filled image it always has.
    struct ZeroUnlessDone {
        ImageRecord& image;
        bool done = false;
        ~ZeroUnlessDone() {
            if (!done) std::memset(image.data, 0, size_t(image.imageSize));
        }
    } zeroUnlessDone{dst};

    const int32_t w = source->width, h = source->height;
    Images im;
    std::list<StampArea> areas;
    // The reduced page: a page narrower or lower than one block has no area.
    ImageRecord model = *source;
    model.width = w / 3, model.height = h / 3;
    model.xres = source->xres / 3, model.yres = source->yres / 3;
    model.left = 0, model.top = 0, model.right = model.width - 1, model.bottom = model.height - 1;
    int32_t copied = 0;  // leading rows of the source already in the destination
    if (model.width > 0 && model.height > 0) {
        step(log, true, "V7kGausian3x3", __LINE__);
        // R, D, D2 and M get every pixel from their step: built without the zero fill.
        if (CreateImageUnfilled_24u(&model, &im.r) != 0 || reduce(*source, im.r, dst) != 0) return FILTER_NO_MEMORY;
        copied = 3 * model.height;
        step(log, false, "V7kGausian3x3", __LINE__);
        const int dpi = im.r.xres;

        step(log, true, "GetRedStrImg", __LINE__);
        if (CreateImageUnfilled_08u(&im.r, &im.d) != 0) return FILTER_NO_MEMORY;
        red_image(im.r, im.d);
        step(log, false, "GetRedStrImg", __LINE__);

        step(log, true, "GetStampArea", __LINE__);
        if (settings.areaMode == 1) {
            StampArea a;
            a.right = model.width - 1, a.bottom = model.height - 1;
            areas.push_back(a);
        } else {
            const int r = dpi < 200 ? 2 : dpi < 300 ? 3 : 4;
            // The work image is read zero outside the rows the first pass writes; every pixel
            // of D2 is written (interior or frame).
            if (CreateImageUnfilled_08u(&im.r, &im.work) != 0 || CreateImageUnfilled_08u(&im.r, &im.d2) != 0)
                return FILTER_NO_MEMORY;
            for (int32_t y = 0; y < im.work.height; ++y)
                if (y < r || y >= im.work.height - r)
                    std::memset(im.work.data + int64_t(y) * im.work.bytesPerLine, 0, size_t(im.work.width));
            dilate_red(im.d, im.work, im.d2, r);
            FreeImage(&im.work);
            if (CreateImage_01u_Dword(&im.r, &im.bits) != 0) return FILTER_NO_MEMORY;
            for (int32_t y = 0; y < im.d2.height; ++y)
                red_bits_row(im.d2.data + int64_t(y) * im.d2.bytesPerLine,
                             im.bits.data + int64_t(y) * im.bits.bytesPerLine, im.d2.width);
            im.bits.left = 0, im.bits.top = 0, im.bits.right = im.bits.width - 1, im.bits.bottom = im.bits.height - 1;
            FreeImage(&im.d2);
            if (find_areas(im.bits, settings, dpi, areas) != 0) return FILTER_NO_MEMORY;
            FreeImage(&im.bits);
        }
        step(log, false, "GetStampArea", __LINE__);

        step(log, true, "GetBlkStrImg", __LINE__);
        if (CreateImageUnfilled_08u(&im.r, &im.m) != 0) return FILTER_NO_MEMORY;
        for (int32_t y = 0; y < im.r.height; ++y)
            magnitude_row(im.r.data + int64_t(y) * im.r.bytesPerLine, im.m.data + int64_t(y) * im.m.bytesPerLine,
                          im.r.width);
        step(log, false, "GetBlkStrImg", __LINE__);

        step(log, true, "CalcStampArea", __LINE__);
        const int g = static_cast<int>(dpi * 5 / 25.4);
        for (StampArea& a : areas) measure(im.r, im.d, im.m, g, a);
        // Detected areas whose stamp colour is a light tint (a pink cell fill, a pale red
        // heading) are no stamps: erasing them would only bleach the tint.
        if (settings.areaMode != 1) areas.remove_if([](const StampArea& a) { return !StampColoured(a.stamp); });
        step(log, false, "CalcStampArea", __LINE__);
        write_list(log, areas);
        for (StampArea& a : areas) a.left *= 3, a.top *= 3, a.right *= 3, a.bottom *= 3;
    }

    // The background image: each box filled with its colour, later areas winning. Only the
    // boxes are ever read, so the image covers their union and starts at its corner.
    step(log, true, "V7kDilate_24u", __LINE__);
    int32_t bx = 0, by = 0;
    if (!areas.empty()) {
        int32_t x1 = 0, y1 = 0;
        bx = w, by = h;
        for (const StampArea& a : areas) {
            bx = std::min(bx, a.left), by = std::min(by, a.top);
            x1 = std::max(x1, a.right), y1 = std::max(y1, a.bottom);
        }
        ImageRecord cover = *source;
        cover.width = x1 - bx + 1, cover.height = y1 - by + 1;
        if (CreateImage_24u(&cover, &im.b) != 0) return FILTER_NO_MEMORY;
        for (const StampArea& a : areas)
            for (int32_t y = a.top; y <= a.bottom; ++y) {
                unsigned char* o = im.b.data + int64_t(y - by) * im.b.bytesPerLine;
                for (int32_t x = a.left - bx; x <= a.right - bx; ++x)
                    o[3 * x] = uint8_t(a.back[0]), o[3 * x + 1] = uint8_t(a.back[1]), o[3 * x + 2] = uint8_t(a.back[2]);
            }
    }
    step(log, false, "V7kDilate_24u", __LINE__);

    // The erased image is built in the destination itself: nothing can fail after this point.
    // The rows below the last block row are copied now.
    step(log, true, "EraceStampImg", __LINE__);
    zeroUnlessDone.done = true;
    for (int32_t y = copied; y < h; ++y)
        std::memcpy(dst.data + int64_t(y) * dst.bytesPerLine, source->data + int64_t(y) * source->bytesPerLine,
                    size_t(3) * w);
    for (const StampArea& a : areas) erase_area(*source, im.b, bx, by, dst, a);
    step(log, false, "EraceStampImg", __LINE__);

    step(log, true, "DropOutColorArea", __LINE__);
    if (settings.dropout)
        for (const StampArea& a : areas)
            for (int32_t y = a.top; y <= a.bottom; ++y) {
                unsigned char* o = dst.data + int64_t(y) * dst.bytesPerLine;
                for (int32_t x = a.left; x <= a.right; ++x) o[3 * x + 1] = o[3 * x + 2] = o[3 * x];
            }
    step(log, false, "DropOutColorArea", __LINE__);
    return FILTER_OK;
}
