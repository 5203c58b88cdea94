#include "page_road.h"

#include "cell_rules.h"
#include "edit_distance.h"
#include "grey_rows.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "ImageRecord.h"
#include "O9ipbincore.h"
#include "O9ipocrcore.h"
#include "O9ipocrcore_recog.h"
#include "O9iptablecore.h"
#include "V7kCrpprTQ.h"
#include "win32/memory.h"
#include "win32/module.h"

namespace pageroad {

namespace {

using GetDocPos2Fn = int (*)(ImageRecord*, ScanInfo*, int32_t, int32_t, CropParam*);
using Cropping2Fn = int (*)(ImageRecord*, CropParam*, ImageRecord*, int32_t);
using FreeCroppedFn = int (*)(void**, int32_t, int32_t, int32_t);
using RemoveHighlightFn = int32_t (*)(const ImageRecord*, void*, ImageRecord*, void*, uint32_t);
using FilterFn = int32_t (*)(const ImageRecord*, void*, ImageRecord*, void*);
using FilterFreeFn = int32_t (*)(void*, void*, void**, void*);
using LayoutFn = ocr_status(WINAPI*)(const ocr_document_input*, const void*, ocr_document_structure**);
using FreeStructureFn = ocr_status(WINAPI*)(ocr_document_structure*, ocr_logical_structure*);

bool g_threadCpuClock = false;

// The road's binarization (Niblack delta-G with noise removal, grid method) at the page's
// resolution.
struct BinarizeParams {
    int window;
    float k, deltaMin, edgeMin;
    int areaMin;
};
BinarizeParams BinarizeFor(int dpi) {
    if (dpi <= 0) dpi = 300;
    BinarizeParams p{31, -0.7f, 64.0f, 24.0f, 6};
    // The window as measured on the generated pages at 150, 200 and 300 dpi (9, 11 and 31
    // pixels), in between from the nearer two, beyond in proportion to the resolution.
    double window;
    if (dpi <= 150)
        window = 9.0 * dpi / 150;
    else if (dpi <= 200)
        window = 9.0 + 2.0 * (dpi - 150) / 50;
    else if (dpi <= 300)
        window = 11.0 + 20.0 * (dpi - 200) / 100;
    else
        window = 31.0 * dpi / 300;
    p.window = std::max(3, int(std::lround(window))) | 1;
    // Below 300 dpi a stroke is fewer pixels wide and the optics' blur spreads it over more of
    // its neighbours: its contrast drops (the dots of a dotted rule at 150 dpi stand about 60
    // grey levels off the paper), and a threshold far below the window's mean wears it away.
    // The contrast minimum and the factor go down with the resolution; above 300 dpi they stay.
    const float below = float(std::min(dpi, 300)) / 300.0f;
    p.k = -0.7f * below;
    p.deltaMin = 64.0f * below;
    return p;
}

// The binary page the road hands out: the same method with a window of a twentieth of an inch
// and a threshold a whole deviation below the window's mean, which leaves strokes at about their
// printed width. The readers keep the page of BinarizeFor, whose fuller strokes they read best.
BinarizeParams InkBinarizeFor(int dpi) {
    BinarizeParams p = BinarizeFor(dpi);
    if (dpi <= 0) dpi = 300;
    p.window = std::max(3, dpi / 20 | 1);
    p.k = -1.0f;
    return p;
}

// The engine's rows into a binary page of four-byte rows.
void TakeRows(const char* out, int pitch, int width, int height, int dpi, int ydpi, Image* page) {
    page->width = width, page->height = height, page->bpp = 1, page->dpi = dpi, page->ydpi = ydpi;
    page->stride = (width + 31) / 32 * 4;
    if (pitch == page->stride) {
        // The engine's rows are ours: one copy, no zero fill first.
        page->px.assign(reinterpret_cast<const uint8_t*>(out), reinterpret_cast<const uint8_t*>(out) + size_t(pitch) * height);
    } else {
        page->px.assign(size_t(page->stride) * height, 0);
        for (int y = 0; y < height; ++y)
            std::memcpy(page->row(y), out + size_t(y) * pitch, std::min(size_t(pitch), size_t(page->stride)));
    }
}

// The OCR engine is one per process: the first road to load starts it, later roads (one per
// thread) share it with the same dictionaries, and the last road to go ends it.
// The engine frees each thread's record when the thread ends, with its own code: once
// started, its library stays loaded until the process ends (`kept`), so that no thread that
// read with it ends after the library is gone.
struct SharedEngine {
    std::mutex lock;
    int roads = 0;
    std::string dictionaries;
    bool mqdf = false;
    HMODULE kept = nullptr;
};
SharedEngine& shared_engine() {
    static SharedEngine* e = new SharedEngine;  // outlives every road, also at exit
    return *e;
}

double Now() {
    if (g_threadCpuClock) {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

ImageRecord Record(const Image& im) {
    ImageRecord r{};
    r.data = const_cast<uint8_t*>(im.px.data());
    r.bpp = im.bpp;
    r.width = im.width;
    r.height = im.height;
    r.bytesPerLine = im.stride;
    r.imageSize = im.stride * im.height;
    r.xres = im.dpi;
    r.yres = im.ydpi > 0 ? im.ydpi : im.dpi;
    r.right = im.width - 1;
    r.bottom = im.height - 1;
    return r;
}

// A copy of a record the library allocated, which then goes back to it.
Image CopyOf(const ImageRecord& r, int dpi, int ydpi = 0) {
    Image im;
    if (!r.data || r.width <= 0 || r.height <= 0 || r.bytesPerLine <= 0) return im;
    im.width = r.width, im.height = r.height, im.bpp = r.bpp, im.stride = r.bytesPerLine, im.dpi = dpi;
    im.ydpi = ydpi;
    im.px.assign(r.data, r.data + size_t(r.bytesPerLine) * r.height);
    return im;
}

// Blue-green-red pixels from red-green-blue ones, five pixels to a 16-byte shuffle (one
// byte shuffle instruction where the processor has one); its sixteenth byte, the next
// pixel's first, is written again by the next step. The shuffle needs instructions the
// baseline set lacks: on x86-64 (GCC) an AVX2 copy is chosen at load time where the
// processor has it (not under ThreadSanitizer, whose run time starts after the clone is
// chosen).
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx2", "default")))
#endif
void SwapRedBlue(const uint8_t* __restrict in, uint8_t* __restrict out, int width) {
    int x = 0;
#if defined(__GNUC__) && !defined(__clang__)  // GCC vector extensions (__builtin_shuffle)
    typedef uint8_t Bytes16 __attribute__((vector_size(16)));
    for (; x + 6 <= width; x += 5) {
        Bytes16 v;
        std::memcpy(&v, in + 3 * x, 16);
        v = __builtin_shuffle(v, Bytes16{2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15});
        std::memcpy(out + 3 * x, &v, 16);
    }
#endif
    for (; x < width; ++x) out[3 * x] = in[3 * x + 2], out[3 * x + 1] = in[3 * x + 1], out[3 * x + 2] = in[3 * x];
}

// The set bits of n bytes of a, or of those of a not set in b: eight bytes to a count (one
// call of the bit counter per byte cost as much as a page's binarization).
size_t SetBits(const uint8_t* a, const uint8_t* b, size_t n) {
    size_t count = 0, i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t u, v = 0;
        std::memcpy(&u, a + i, 8);
        if (b) std::memcpy(&v, b + i, 8);
        if (u & ~v) count += size_t(__builtin_popcountll(u & ~v));
    }
    for (; i < n; ++i) count += size_t(__builtin_popcount(unsigned(a[i] & ~(b ? b[i] : 0))));
    return count;
}

// A packed device-independent bitmap of an image: header, palette, rows padded to four
// bytes, blue-green-red for colour, top-down (a negative height). Written into the given
// buffer, which keeps its memory from page to page; every byte is written once (a page's
// worth of zeros first would cost as much again). The head (header and palette) first, then
// each row on its own, so that a pass over the image's rows can pack them as it goes.
size_t PackedDibHead(const Image& im, std::vector<uint8_t>& dib) {
    const int paletteEntries = im.bpp == 8 ? 256 : im.bpp == 1 ? 2 : 0;
    const size_t row = (size_t(im.width) * im.bpp + 31) / 32 * 4;
    const size_t head = 40 + 4 * size_t(paletteEntries);
    dib.resize(head + row * im.height);
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = im.width;
    h.biHeight = -im.height;
    h.biPlanes = 1;
    h.biBitCount = WORD(im.bpp);
    h.biSizeImage = DWORD(row * im.height);
    h.biXPelsPerMeter = LONG(std::lround(im.dpi / 0.0254));
    h.biYPelsPerMeter = LONG(std::lround((im.ydpi > 0 ? im.ydpi : im.dpi) / 0.0254));
    h.biClrUsed = DWORD(paletteEntries);
    std::memcpy(dib.data(), &h, sizeof h);
    for (int i = 0; i < paletteEntries; ++i) {
        // 1-bit: entry 0 white, so that a set bit is black as in our rows.
        const uint8_t v = im.bpp == 1 ? uint8_t(i ? 0 : 255) : uint8_t(i);
        uint8_t* q = &dib[40 + 4 * size_t(i)];
        q[0] = q[1] = q[2] = v;
        q[3] = 0;
    }
    return head;
}

// Row y of the image into the packed bitmap whose head PackedDibHead wrote.
void PackedDibRow(const Image& im, int y, std::vector<uint8_t>& dib, size_t head) {
    const size_t row = (size_t(im.width) * im.bpp + 31) / 32 * 4;
    const size_t filled = im.bpp == 24 ? 3 * size_t(im.width) : std::min(row, size_t(im.stride));
    uint8_t* out = &dib[head + row * size_t(y)];
    const uint8_t* in = im.row(y);
    if (im.bpp == 24)
        SwapRedBlue(in, out, im.width);
    else
        std::memcpy(out, in, filled);
    std::memset(out + filled, 0, row - filled);
}

// Each row of an image of `height` rows, in bands of rows from the last to the first, each
// band in order: when a bitmap is packed so, its first rows, which its reader takes first,
// are written last and are still in the cache then.
template <class RowFn>
void RowsLastBandFirst(int height, RowFn each) {
    constexpr int kBand = 64;
    for (int top = (height - 1) / kBand * kBand; top >= 0; top -= kBand)
        for (int y = top; y < std::min(height, top + kBand); ++y) each(y);
}

void PackedDib(const Image& im, std::vector<uint8_t>& dib) {
    const size_t head = PackedDibHead(im, dib);
    RowsLastBandFirst(im.height, [&](int y) { PackedDibRow(im, y, dib, head); });
}

// The grey page both binarizations read, made once from the cleaned page's packed bitmap
// (top-down rows, blue-green-red or grey): an 8-bit bitmap of the whole page whose height is
// stored as positive. The engine reads such a bitmap in place, where it would convert (or,
// for a top-down one, copy) the page for each call; it takes the rows in the order they are
// stored either way, so the result is the same. Grey rows are the engine's own levels; an
// 8-bit page is its own grey page and only gets a header of its own. Returns the pixels.
const uint8_t* GreyPageOf(const Image& im, const std::vector<uint8_t>& dib, std::vector<uint8_t>& grey) {
    const size_t head = 40 + (im.bpp == 8 ? 1024 : 0);
    BITMAPINFOHEADER h;
    std::memcpy(&h, dib.data(), sizeof h);
    h.biHeight = im.height;
    if (im.bpp == 8) {
        grey.assign(dib.data(), dib.data() + head);
        std::memcpy(grey.data(), &h, sizeof h);
        return dib.data() + head;
    }
    const size_t in = (size_t(im.width) * 24 + 31) / 32 * 4, out = (size_t(im.width) + 3) / 4 * 4;
    grey.resize(40 + 1024 + out * size_t(im.height));
    h.biBitCount = 8;
    h.biSizeImage = DWORD(out * size_t(im.height));
    h.biClrUsed = 256;
    std::memcpy(grey.data(), &h, sizeof h);
    for (int i = 0; i < 256; ++i) {
        uint8_t* q = &grey[40 + 4 * size_t(i)];
        q[0] = q[1] = q[2] = uint8_t(i);
        q[3] = 0;
    }
    const uint8_t* rows = dib.data() + head;
    uint8_t* pixels = grey.data() + 40 + 1024;
    // Last band first: the first rows, which the engine reads first, are then still in the
    // cache. The colour row 16 rows below is fetched meanwhile.
    RowsLastBandFirst(im.height, [&](int y) {
        const int ahead = std::min(y + 16, im.height - 1);
        uint8_t* row = pixels + out * size_t(y);
        GreyRow(rows + in * size_t(y), row, im.width, rows + in * size_t(ahead));
        std::memset(row + im.width, 0, out - size_t(im.width));
    });
    return pixels;
}

// A page of unequal resolutions with its rows taken at the horizontal resolution: each row
// of the result is interpolated between the two page rows about its centre. The deskewed cut
// turns the sheet in pixels, which must be square for the turn to be the sheet's.
Image SquareRows(const Image& page) {
    const int ydpi = page.ydpi > 0 ? page.ydpi : page.dpi;
    const int64_t rows = (int64_t(page.height) * page.dpi + ydpi / 2) / ydpi;
    Image sq;
    if (page.empty() || rows <= 0 || rows > (int64_t(1) << 24)) return sq;
    sq.width = page.width, sq.height = int(rows), sq.bpp = page.bpp, sq.stride = page.stride, sq.dpi = page.dpi;
    sq.px.resize(size_t(sq.stride) * size_t(sq.height));
    const size_t bytes = size_t(page.stride);
    for (int y = 0; y < sq.height; ++y) {
        const double at = std::max(0.0, (y + 0.5) * ydpi / page.dpi - 0.5);
        const int y0 = std::min(int(at), page.height - 1), y1 = std::min(y0 + 1, page.height - 1);
        const int w = int(std::lround((at - y0) * 256));
        const uint8_t *a = page.row(y0), *b = page.row(y1);
        uint8_t* out = sq.row(y);
        for (size_t i = 0; i < bytes; ++i) out[i] = uint8_t((a[i] * (256 - w) + b[i] * w + 128) >> 8);
    }
    return sq;
}

// Grey level of a pixel of a 24-bit or 8-bit image.
int GreyAt(const Image& im, int x, int y) {
    const uint8_t* p = im.row(y) + (im.bpp == 24 ? 3 * size_t(x) : size_t(x));
    return im.bpp == 24 ? (299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000 : p[0];
}

// The backing's grey level: the median of the page's four corner pixels, which lie outside a
// sheet the cropper found.
int BackingLevel(const Image& page) {
    int v[4] = {GreyAt(page, 0, 0), GreyAt(page, page.width - 1, 0), GreyAt(page, 0, page.height - 1),
                GreyAt(page, page.width - 1, page.height - 1)};
    std::sort(v, v + 4);
    return (v[1] + v[2]) / 2;
}

// The backing a cut holds along its sides: the found edges may lie a pixel or two out, on
// the backing or on the pixels that mix it with the sheet's edge. From each side inwards, on
// every row (or column) up to `limit` pixels, the pixels darker than the sheet at `limit`
// pixels in and no darker than the backing take that pixel of the sheet; the first pixel
// that is not ends the walk. What is printed wider than the walk stays, as the pixel it is
// compared with is then print too. Returns the pixels replaced.
size_t ClearBacking(Image& cut, int backing, int limit) {
    if (cut.empty() || (cut.bpp != 24 && cut.bpp != 8)) return 0;
    const int b = cut.bpp / 8;
    limit = std::min({limit, cut.width / 4, cut.height / 4});
    if (limit < 1) return 0;
    size_t replaced = 0;
    // One line inwards from (x, y) by (dx, dy).
    auto walk = [&](int x, int y, int dx, int dy) {
        const int rx = x + dx * limit, ry = y + dy * limit, inner = GreyAt(cut, rx, ry);
        const uint8_t* ref = cut.row(ry) + size_t(rx) * b;
        for (int k = 0; k < limit; ++k, x += dx, y += dy) {
            const int g = GreyAt(cut, x, y);
            if (g >= inner - 3 || g < backing - 24) return;
            std::memcpy(cut.row(y) + size_t(x) * b, ref, size_t(b));
            ++replaced;
        }
    };
    // The walks along the rows read a line or two at either end of each row, a row apart in
    // memory: fetched some rows ahead, they arrive while the walks of the rows before run.
    constexpr int kAhead = 16;
    const size_t rowBytes = size_t(cut.width) * b, sideBytes = size_t(limit + 1) * b;
    for (int y = 0; y < cut.height; ++y) {
        if (y + kAhead < cut.height) {
            const uint8_t* ahead = cut.row(y + kAhead);
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + sideBytes - 1);
            __builtin_prefetch(ahead + rowBytes - sideBytes);
            __builtin_prefetch(ahead + rowBytes - 1);
        }
        walk(0, y, 1, 0);
        walk(cut.width - 1, y, -1, 0);
    }
    for (int x = 0; x < cut.width; ++x) {
        walk(x, 0, 0, 1);
        walk(x, cut.height - 1, 0, -1);
    }
    return replaced;
}

std::string Format(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* f, ...) {
    char buf[512];
    va_list a;
    va_start(a, f);
    std::vsnprintf(buf, sizeof buf, f, a);
    va_end(a);
    return buf;
}

// A character code as one printable character: ASCII, the full-width letters and digits of
// Shift-JIS as their ASCII forms, anything else '?'.
char ReadableCode(uint16_t code) {
    if (code >= 0x20 && code < 0x7F) return char(code);
    if (code >= 0x824F && code <= 0x8258) return char('0' + code - 0x824F);
    if (code >= 0x8260 && code <= 0x8279) return char('A' + code - 0x8260);
    if (code >= 0x8281 && code <= 0x829A) return char('a' + code - 0x8281);
    return '?';
}

// Fresh heap touched once and given back, so that the first page finds its memory mapped
// as every later page does. Blocks stay under the mapping threshold set at load: freed, they
// stay in the heap of the calling thread.
void ReserveHeap(size_t bytes) {
    constexpr size_t kBlock = size_t(16) << 20, kPage = 4096;
    std::vector<void*> blocks;
    for (size_t done = 0; done < bytes; done += kBlock) {
        void* p = std::malloc(kBlock);
        if (!p) break;
        for (size_t i = 0; i < kBlock; i += kPage) static_cast<volatile char*>(p)[i] = 0;
        blocks.push_back(p);
    }
    for (auto b = blocks.rbegin(); b != blocks.rend(); ++b) std::free(*b);
}

size_t EditDistance(const std::string& a, const std::string& b) { return textcompare::edit_distance(a, b); }

std::string JsonText(const std::string& t) {
    std::string o;
    for (char c : t) {
        if (c == '"' || c == '\\') o += '\\';
        o += c;
    }
    return o;
}

bool Contains(const Box& outer, const Box& inner, int slack) {
    return inner.x1 >= outer.x1 - slack && inner.y1 >= outer.y1 - slack && inner.x2 <= outer.x2 + slack &&
           inner.y2 <= outer.y2 + slack;
}

// Whether another cell lies beside cell k, across one rule (a gap of at most `gap` pixels)
// along a side they share.
bool HasNeighbour(const std::vector<FoundCell>& cells, size_t k, int gap) {
    const Box& a = cells[k].box;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i == k) continue;
        const Box& b = cells[i].box;
        const bool rows = std::min(a.y2, b.y2) > std::max(a.y1, b.y1), columns = std::min(a.x2, b.x2) > std::max(a.x1, b.x1);
        if (rows && (std::abs(b.x1 - a.x2) <= gap || std::abs(a.x1 - b.x2) <= gap)) return true;
        if (columns && (std::abs(b.y1 - a.y2) <= gap || std::abs(a.y1 - b.y2) <= gap)) return true;
    }
    return false;
}

// Blanks, in a piece of the page whose top left corner is `at`, the rules the table stage
// found: across each rule, at every point of it, the black run through it (the rule's width
// with its ragged edges) when that is at most `thickness` pixels; a longer run is a stroke
// that crosses the rule and stays.
void BlankFoundRules(uint8_t* bits, int w, int h, int stride, int atX, int atY, const std::vector<Box>& hrules,
                     const std::vector<Box>& vrules, int thickness) {
    auto black = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < w && y < h && ((bits[size_t(y) * size_t(stride) + size_t(x >> 3)] >> (7 - (x & 7))) & 1);
    };
    auto wipe = [&](int x, int y) { bits[size_t(y) * size_t(stride) + size_t(x >> 3)] &= uint8_t(~(0x80u >> (x & 7))); };
    // Along a rule, pixel (t, across) of it; `across` is the rule's line, moved by -1..1 when
    // the line itself misses the ink there.
    auto blank = [&](int from, int to, int line, auto&& pixel, auto&& clear) {
        for (int t = from; t <= to; ++t) {
            int c = line;
            if (!pixel(t, c)) c = pixel(t, line - 1) ? line - 1 : pixel(t, line + 1) ? line + 1 : line;
            if (!pixel(t, c)) continue;
            int a = c, b = c;
            while (b - a < thickness && pixel(t, a - 1)) --a;
            while (b - a < thickness && pixel(t, b + 1)) ++b;
            if (b - a >= thickness) continue;
            for (int k = a; k <= b; ++k) clear(t, k);
        }
    };
    for (const Box& k : hrules) {
        const int y = (k.y1 + k.y2) / 2 - atY;
        if (y < -thickness || y >= h + thickness) continue;
        blank(std::max(0, k.x1 - atX), std::min(w - 1, k.x2 - atX), y, [&](int x, int yy) { return black(x, yy); },
              [&](int x, int yy) { wipe(x, yy); });
    }
    for (const Box& k : vrules) {
        const int x = (k.x1 + k.x2) / 2 - atX;
        if (x < -thickness || x >= w + thickness) continue;
        blank(std::max(0, k.y1 - atY), std::min(h - 1, k.y2 - atY), x, [&](int y, int xx) { return black(xx, y); },
              [&](int y, int xx) { wipe(xx, y); });
    }
}

// The engine's pending result: its characters, followed by one empty record; false when the
// engine does not hand them over.
bool PendingChars(zuvo_ocr_result_fn result, const ocr_text_info& info, std::vector<ocr_result_char>& cs) {
    cs.assign(info.char_count + 1u, ocr_result_char{});
    std::vector<ocr_result_line> ls(info.line_count + 1u);
    std::vector<ocr_result_box> bs(info.box_count + 1u);
    ocr_result res{};
    res.chars = cs.data();
    res.char_count = info.char_count;
    res.lines = ls.data();
    res.line_count = info.line_count;
    res.boxes = bs.data();
    res.box_count = info.box_count;
    if (result(&res) != 0) return false;
    cs.resize(std::min<size_t>(res.char_count, info.char_count));
    return true;
}

// The lines of a read text: the runs of characters between the separators (10, which the
// reader puts between lines), ends of line (11) and of area (12), up to the end of the text.
// Each line with a box goes to `take`; `chars` counts the characters with a box, `known`
// those read as letters, digits or signs.
template <class Take>
void SplitLines(const std::vector<ocr_result_char>& cs, bool fullWidthSpaces, size_t* chars, size_t* known,
                Take&& take) {
    FoundLine line{{1 << 30, 1 << 30, -1, -1}, -1, ""};
    auto close = [&] {
        if (!line.box.empty()) take(line);
        line = FoundLine{{1 << 30, 1 << 30, -1, -1}, -1, ""};
    };
    for (const ocr_result_char& ch : cs) {
        const uint16_t code = ch.candidates[0].code;
        if (code == 10 || code == 11 || code == 12 || code == 0xFFFE) {
            close();
            continue;
        }
        line.text += code == 0x8140 && fullWidthSpaces ? ' ' : ReadableCode(code);
        const ocr_rect& cb = ch.box;
        if (code == 0x20 || cb.right < cb.left || cb.bottom < cb.top || (cb.left | cb.top | cb.right | cb.bottom) == 0)
            continue;  // spaces and records without a box
        ++*chars;
        *known += ReadableCode(code) != '?';
        Box& lb = line.box;
        lb = {std::min<int>(lb.x1, cb.left), std::min<int>(lb.y1, cb.top), std::max<int>(lb.x2, cb.right),
              std::max<int>(lb.y2, cb.bottom)};
    }
    close();
}

}  // namespace

void UseThreadCpuClock(bool on) { g_threadCpuClock = on; }

Image Image::Make(int width, int height, int bpp, int dpi) {
    Image im;
    im.width = width, im.height = height, im.bpp = bpp, im.dpi = dpi;
    // 1-bit rows are padded to four bytes as the OCR engine reads them.
    im.stride = bpp == 1 ? (width + 31) / 32 * 4 : width * (bpp / 8);
    im.px.assign(size_t(im.stride) * height, bpp == 1 ? 0 : 255);
    return im;
}

void PageRoad::Reserve(const Image& like, const ScanPlace& place) const {
    if (!x_ || like.width <= 0 || like.height <= 0 || (like.bpp != 24 && like.bpp != 8)) return;
    Image white = Image::Make(like.width, like.height, like.bpp, like.dpi);
    white.ydpi = like.ydpi;
    (void)Run(white, place);
}

const Stage* RoadResult::stage(const std::string& name) const {
    for (const Stage& s : stages)
        if (s.name == name) return &s;
    return nullptr;
}

double RoadResult::total_ms() const {
    double t = 0;
    for (const Stage& s : stages) t += s.ms;
    return t;
}

struct PageRoad::Exports {
    HMODULE modules[7] = {};
    GetDocPos2Fn getDocPos2 = nullptr;
    Cropping2Fn cropping2 = nullptr;
    FreeCroppedFn freeCropped = nullptr;
    RemoveHighlightFn removeHighlight = nullptr;
    FilterFreeFn removeHighlightFree = nullptr;
    FilterFn sealClean = nullptr;
    FilterFreeFn sealCleanFree = nullptr;
    FilterFn shadeClean = nullptr;
    Niblack_DeltaG_NoizeRemove_fastFn binarize = nullptr;
    FreeBinImgFn freeBinImg = nullptr;
    TableMain2Fn tableMain2 = nullptr;
    FreeHYOUALLFn freeHyouall = nullptr;
    FreeGridFn freeGrid = nullptr;
    LayoutFn layout = nullptr;
    FreeStructureFn freeStructure = nullptr;
    zuvo_ocr_end_fn ocrEnd = nullptr;
    decltype(&zuvo_ocr_text) text = nullptr;
    zuvo_ocr_result_fn result = nullptr;
    bool ocrStarted = false;
    ReadOptions read;
    // Working buffers of the road, kept from page to page: a page's worth of fresh memory
    // costs more to touch than most stages take.
    std::vector<uint8_t> cleanedDib, tableDib, framed, binaryDib, cell, cellPiece, greyDib;
};

PageRoad::~PageRoad() {
    if (!x_) return;
    if (x_->ocrStarted) {
        SharedEngine& e = shared_engine();
        std::lock_guard<std::mutex> hold(e.lock);
        if (--e.roads == 0) x_->ocrEnd();
    }
    for (HMODULE m : x_->modules)
        if (m) FreeLibrary(m);
    delete x_;
}

bool PageRoad::Load(const std::string& dictionaries, std::string* failure, const ReadOptions& read) {
    if (x_) return true;
#ifdef __GLIBC__
    // Pages and their copies in the libraries come from the heap and stay there between
    // pages: a page's worth of memory mapped afresh and touched again for every page costs
    // more than most stages do.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    // The first page of an A4 sheet at 300 dpi in colour takes about four and a half page
    // images of fresh heap (the cut and its cleaned copy, the erasers' pages, the bitmaps
    // the engines read, their work areas); touching that for the first time costs as much as
    // the page's stages. It is touched here instead, on the thread that loads the road,
    // which is the thread that runs its pages.
    ReserveHeap(size_t(5) * 2480 * 3508 * 3);
#endif
    x_ = new Exports;
    x_->read = read;
    const char* names[7] = {"V7kCrpprTQ.dll",    "O9ipMarkerWipe.dll", "O9ipSealClean.dll", "O9ipShadeClean.dll",
                            BINCORE_LIBRARY_NAME, TABLECORE_LIBRARY_NAME, "O9ipocrcore.dll"};
    std::string missing;
    for (int i = 0; i < 7; ++i) {
        x_->modules[i] = LoadLibraryA(names[i]);
        if (!x_->modules[i]) missing += std::string(missing.empty() ? "" : ", ") + names[i];
    }
    auto get = [&](int i, const char* name) -> FARPROC {
        FARPROC p = x_->modules[i] ? GetProcAddress(x_->modules[i], name) : nullptr;
        if (!p && x_->modules[i]) missing += std::string(missing.empty() ? "" : ", ") + name;
        return p;
    };
    x_->getDocPos2 = plat::proc_cast<GetDocPos2Fn>(get(0, "V7kGetDocPos2"));
    x_->cropping2 = plat::proc_cast<Cropping2Fn>(get(0, "V7kCropping2"));
    x_->freeCropped = plat::proc_cast<FreeCroppedFn>(get(0, "V7kFreeCroppedImg"));
    x_->removeHighlight = plat::proc_cast<RemoveHighlightFn>(get(1, "RemoveHighlight"));
    x_->removeHighlightFree = plat::proc_cast<FilterFreeFn>(get(1, "RemoveHighlight_free"));
    x_->sealClean = plat::proc_cast<FilterFn>(get(2, "V7kSealClean"));
    x_->sealCleanFree = plat::proc_cast<FilterFreeFn>(get(2, "V7kSealClean_free"));
    x_->shadeClean = plat::proc_cast<FilterFn>(get(3, "V7kShadeClean"));
    x_->binarize = plat::proc_cast<Niblack_DeltaG_NoizeRemove_fastFn>(get(4, "Niblack_DeltaG_NoizeRemove_fast"));
    x_->freeBinImg = plat::proc_cast<FreeBinImgFn>(get(4, "FreeBinImg"));
    x_->tableMain2 = plat::proc_cast<TableMain2Fn>(get(5, "TableMain2"));
    x_->freeHyouall = plat::proc_cast<FreeHYOUALLFn>(get(5, "FreeHYOUALL"));
    x_->freeGrid = plat::proc_cast<FreeGridFn>(get(5, "FreeGrid"));
    x_->layout = plat::proc_cast<LayoutFn>(get(6, "zuvo_ocr_layout_analysis"));
    x_->freeStructure = plat::proc_cast<FreeStructureFn>(get(6, "zuvo_ocr_free_document_structure"));
    auto init = plat::proc_cast<zuvo_ocr_init_globalization_fn>(get(6, "zuvo_ocr_init_globalization"));
    x_->ocrEnd = plat::proc_cast<zuvo_ocr_end_fn>(get(6, "zuvo_ocr_end"));
    x_->text = plat::proc_cast<decltype(&zuvo_ocr_text)>(get(6, "zuvo_ocr_text"));
    x_->result = plat::proc_cast<zuvo_ocr_result_fn>(get(6, "zuvo_ocr_result"));
    if (!missing.empty()) {
        if (failure) *failure = "cannot load " + missing;
        return false;
    }
    SharedEngine& engine = shared_engine();
    std::lock_guard<std::mutex> hold(engine.lock);
    if (engine.roads > 0) {
        // Another road of this process runs the engine: shared when it reads with the same
        // dictionaries.
        if (engine.dictionaries != dictionaries || engine.mqdf != read.mqdf) {
            if (failure) *failure = "the OCR engine already runs with the dictionaries of " + engine.dictionaries;
            return false;
        }
        ++engine.roads;
        x_->ocrStarted = true;
        return true;
    }
    // The engine binds the binarization and table libraries beside it when it starts; the
    // language module is not part of the suite. The road reads in Shift-JIS mode. Started as
    // "ASCII", the engine would hand every line to the outside alphanumeric recogniser
    // (engine parameter UseCenparmiEngine, on by default), which the suite does not carry:
    // each line would come back unrecognised. With UseCenparmiEngine set to "false" the
    // engine reads Latin text with its own classifier and dictionaries.
    static const ocr_init_options kNoLanguageModule{8, 0};
    std::string p[8];
    const char* files[8] = {"reduction.bin", "mask.bin", "basic.dic", "basic.mng",
                            "user1.dic",     "user1.mng", "user2.dic", "user2.mng"};
    for (int i = 0; i < 8; ++i) p[i] = dictionaries + "/" + files[i];
    const ocr_status st = init(p[0].c_str(), p[1].c_str(), p[2].c_str(), p[3].c_str(), p[4].c_str(), p[5].c_str(),
                               p[6].c_str(), p[7].c_str(), nullptr, nullptr, "SHIFT_JIS", &kNoLanguageModule);
    if (st != 0) {
        if (failure) *failure = Format("the OCR engine did not start with the dictionaries of %s (0x%X)",
                                       dictionaries.c_str(), unsigned(st));
        return false;
    }
    if (read.mqdf) {
        // Loaded after initialisation, which releases a previous one.
        auto initMqdf = plat::proc_cast<ocr_status(WINAPI*)(const char*)>(get(6, "zuvo_ocr_init_mqdf"));
        const std::string path = dictionaries + "/mqdf.bin";
        const ocr_status ms = initMqdf ? initMqdf(path.c_str()) : 0xFFFFFFFFu;
        if (ms != 0) {
            if (failure) *failure = Format("the OCR engine did not read %s (0x%X)", path.c_str(), unsigned(ms));
            x_->ocrEnd();
            return false;
        }
    }
    x_->ocrStarted = true;
    if (!engine.kept) engine.kept = LoadLibraryA("O9ipocrcore.dll");
    engine.roads = 1;
    engine.dictionaries = dictionaries;
    engine.mqdf = read.mqdf;
    return true;
}

RoadResult PageRoad::Run(const Image& page, const ScanPlace& place) const {
    RoadResult r;
    if (!x_) return r;
    const Exports& x = *x_;
    Exports& work_buffers = *x_;
    const int dpi = page.dpi;
    auto stage = [&](const char* name) -> Stage& {
        r.stages.push_back(Stage{name, 0, 0, false, ""});
        return r.stages.back();
    };
    auto skipped = [&](Stage& s, const char* why) { s.result = why; };

    // Document position: row-form corners and the skew.
    CropParam position{};
    {
        Stage& s = stage("position");
        ImageRecord src = Record(page);
        ScanInfo scan{};
        scan.SensorPositionX = place.sensorX;
        scan.SensorPositionY = place.sensorY;
        const double t0 = Now();
        // An empty page goes in as it is: the cropper answers for it.
        if (page.empty()) src.data = nullptr;
        s.code = x.getDocPos2(&src, &scan, V7KCRPPR_MOD_NORMAL, 0, &position);
        s.ms = Now() - t0;
        s.ok = s.code == V7KCRPPR_OK;
        if (s.ok) {
            r.located = true;
            r.skew = position.pos.skew;
            for (int i = 0; i < 4; ++i) r.corners[i] = {position.pos.pt[i].x, position.pos.pt[i].y};
            s.result = Format("skew %.2f deg, corners (%d,%d) (%d,%d) (%d,%d) (%d,%d)", r.skew, r.corners[0].x,
                              r.corners[0].y, r.corners[1].x, r.corners[1].y, r.corners[2].x, r.corners[2].y,
                              r.corners[3].x, r.corners[3].y);
        } else {
            s.result = "no document found";
        }
    }
    // The deskewed cut.
    {
        Stage& s = stage("cut");
        if (!r.located) {
            // Without a document position the whole page goes on, as a driver keeps it.
            r.cut = page;
            skipped(s, page.empty() ? "no page" : "no position: the whole page goes on");
        } else {
            const double t0 = Now();
            // A page of unequal resolutions is cut from its rows at the horizontal
            // resolution, the corners' rows moved with them: the cut's pixels are square.
            const int ydpi = page.ydpi > 0 ? page.ydpi : dpi;
            Image square;
            if (ydpi != dpi) square = SquareRows(page);
            if (!square.empty()) {
                for (CropPoint& p : position.pos.pt)
                    p.y = int32_t(std::lround((p.y + 0.5) * dpi / ydpi - 0.5));
            }
            ImageRecord src = Record(square.empty() ? page : square), dst{};
            // The cut's size first, then the cut straight into the road's own image, zeroed
            // as the cropper's own buffer would be: no copy of the cut page afterwards.
            CropParam g = position;
            g.mode |= V7KCRPPR_FLAG_GEOMETRY_ONLY;
            s.code = x.cropping2(&src, &g, &dst, 0);
            if (s.code == V7KCRPPR_OK && dst.width > 0 && dst.height > 0 && dst.bytesPerLine > 0) {
                Image cut;
                cut.width = dst.width, cut.height = dst.height, cut.bpp = page.bpp, cut.stride = dst.bytesPerLine;
                cut.dpi = dpi;
                cut.px.assign(size_t(cut.stride) * cut.height, 0);
                dst = Record(cut);
                CropParam p = position;
                p.mode |= V7KCRPPR_FLAG_CALLER_BUFFER;
                s.code = x.cropping2(&src, &p, &dst, 0);
                if (s.code == V7KCRPPR_OK && dst.data == cut.px.data()) {
                    r.cut = std::move(cut);
                } else {
                    // A mode that allocates its own cut: copied, and given back.
                    if (s.code == V7KCRPPR_OK) r.cut = CopyOf(dst, dpi);
                    if (dst.data && dst.data != cut.px.data()) x.freeCropped(reinterpret_cast<void**>(&dst), 0, 0, 0);
                }
            }
            // The backing the cut holds along its sides (up to a millimetre) is no part of
            // the sheet.
            const size_t cleared = ClearBacking(r.cut, BackingLevel(page), std::max(2, dpi / 25));
            s.ms = Now() - t0;
            s.ok = !r.cut.empty();
            s.result = s.ok ? Format("%d x %d pixels", r.cut.width, r.cut.height) : "no cut";
            if (cleared) s.result += Format(", %zu pixels of backing along its sides cleared", cleared);
        }
    }
    const bool colour = r.cut.bpp == 24;
    // The highlight and the stamp erasers take colour pages only; they work on the cleaned
    // page, which starts as the cut. Each eraser's page differs from ours in few rows, found
    // by comparing the pages row by row: those rows are taken over into ours, rather than the
    // whole page copied. The last eraser's pass also packs each row into the bitmap that
    // binarization reads, while the row is in the cache.
    // On a colour page the highlight eraser's pass makes the cleaned page, row by row from the
    // eraser's page or the cut as it compares the two, instead of a copy of the cut first that
    // the comparison would then read again; `before` is the page an eraser starts from.
    Image& work = r.cleaned;
    const bool fromCut = colour && !r.cut.empty() && r.cut.px.size() == size_t(r.cut.stride) * size_t(r.cut.height);
    if (fromCut) {
        work.width = r.cut.width, work.height = r.cut.height, work.bpp = r.cut.bpp, work.stride = r.cut.stride;
        work.dpi = r.cut.dpi, work.ydpi = r.cut.ydpi;
    } else {
        work = r.cut;
    }
    bool dibPacked = false;  // the cleaned page's bitmap is packed as the page now stands
    std::vector<uint8_t>& cleanedDib = work_buffers.cleanedDib;
    for (const char* name : {"highlight", "stamp"}) {
        Stage& s = stage(name);
        const bool building = work.px.empty() && fromCut;
        const Image& before = building ? r.cut : work;
        if (before.empty()) {
            skipped(s, "no cut");
            continue;
        }
        if (!colour) {
            skipped(s, "grey page: not a colour filter's input");
            continue;
        }
        const bool highlight = name[0] == 'h';
        ImageRecord src = Record(before), dst{};
        const double t0 = Now();
        s.code = highlight ? x.removeHighlight(&src, nullptr, &dst, nullptr, 0) : x.sealClean(&src, nullptr, &dst, nullptr);
        const bool same = s.code == FILTER_OK && dst.data && dst.width == before.width &&
                          dst.height == before.height && dst.bytesPerLine == before.stride;
        size_t changed = 0;
        if (same) {
            const bool pack = !highlight && !building;
            const size_t head = pack ? PackedDibHead(work, cleanedDib) : 0;
            if (building) work.px.reserve(r.cut.px.size());
            auto take = [&](int y) {
                const uint8_t* in = dst.data + size_t(y) * size_t(dst.bytesPerLine);
                const bool differs = std::memcmp(in, before.row(y), size_t(before.width) * 3) != 0;
                changed += differs;
                if (building) {
                    const uint8_t* from = differs ? in : before.row(y);
                    work.px.insert(work.px.end(), from, from + size_t(work.stride));
                } else if (differs) {
                    std::memcpy(work.row(y), in, size_t(work.stride));
                }
                if (pack) PackedDibRow(work, y, cleanedDib, head);
            };
            if (pack)
                RowsLastBandFirst(work.height, take);
            else
                for (int y = 0; y < work.height; ++y) take(y);
            dibPacked = pack;
        }
        Image out;
        if (!same && s.code == FILTER_OK) out = CopyOf(dst, work.dpi, work.ydpi);
        if (dst.data) (highlight ? x.removeHighlightFree : x.sealCleanFree)(nullptr, nullptr, reinterpret_cast<void**>(&dst.data), nullptr);
        s.ms = Now() - t0;
        s.ok = same || (!out.empty() && out.width == before.width && out.height == before.height);
        if (s.ok) {
            if (!same) {
                for (int y = 0; y < out.height; ++y)
                    changed += std::memcmp(out.row(y), before.row(y), size_t(out.width) * 3) != 0;
                work = std::move(out);
                dibPacked = false;
            }
            s.result = Format("%zu rows changed", changed);
        } else {
            s.result = "answered " + std::to_string(s.code);
        }
        if (work.px.empty()) work = r.cut;  // the eraser left the page as it was
    }
    if (work.px.empty()) work = r.cut;

    Image inkPage;  // the binary page handed out (InkBinarizeFor)
    // Binarization of the cleaned page; its packed bitmap serves the table engine too. The
    // buffer keeps its size from the last page (emptied only when no bitmap is packed), so
    // that packing a page of the same size writes each byte once, without zeros first.
    {
        Stage& s = stage("binarize");
        if (work.empty()) {
            cleanedDib.clear();
            skipped(s, "no cut");
        } else {
            const double t0 = Now();
            if (!dibPacked) PackedDib(work, cleanedDib);
            const uint8_t* grey = GreyPageOf(work, cleanedDib, work_buffers.greyDib);
            const auto* greyHeader = reinterpret_cast<const BITMAPINFOHEADER*>(work_buffers.greyDib.data());
            char* out = nullptr;
            int pitch = 0;
            // At 300 dpi a window of 31 pixels, a threshold 0.7 deviations below its mean, a
            // contrast of 64 grey levels and outlines of at least 24: measured on printed text
            // over white paper, grey security patterns, dot screens and light fills
            // (bench_binarize_inks) and on the generated pages against their drawn ink
            // (bench_page_kinds), this leaves light backgrounds white and keeps what the
            // recognition reads. A window of 21 with -0.8 gives strokes nearer their drawn width
            // and a higher ink score, but the text of the test form then reads twice as often
            // wrong (the page handed out has such strokes; the stages read this one); contrasts
            // below 64 at 300 dpi fill the security pattern in; stronger outlines (48) lose the
            // dots of dotted rules.
            const BinarizeParams bp = BinarizeFor(dpi);
            s.code = x.binarize(greyHeader, grey, bp.window, bp.k, bp.deltaMin, bp.edgeMin, bp.areaMin, &out, &pitch, 0,
                                0, work.width - 1, work.height - 1);
            if (s.code == BINCORE_OK && out && pitch >= (work.width + 7) / 8)
                TakeRows(out, pitch, work.width, work.height, dpi, work.ydpi, &r.binary);
            if (out) x.freeBinImg(out);
            out = nullptr;
            const size_t black = r.binary.empty() ? 0 : SetBits(r.binary.px.data(), nullptr, r.binary.px.size());
            // The page handed out, from the same pixels; without it the readers' page serves.
            // It keeps only what the readers' page has black (the hatching stage takes what
            // is not): where that is nothing, it is the readers' white page.
            if (!r.binary.empty() && black == 0) {
                inkPage = r.binary;
            } else if (!r.binary.empty()) {
                const BinarizeParams ip = InkBinarizeFor(dpi);
                if (x.binarize(greyHeader, grey, ip.window, ip.k, ip.deltaMin, ip.edgeMin, ip.areaMin, &out, &pitch, 0, 0,
                               work.width - 1, work.height - 1) == BINCORE_OK &&
                    out && pitch >= (work.width + 7) / 8)
                    TakeRows(out, pitch, work.width, work.height, dpi, work.ydpi, &inkPage);
                if (out) x.freeBinImg(out);
            }
            s.ms = Now() - t0;
            s.ok = !r.binary.empty();
            if (s.ok) {
                s.result = Format("%.1f%% black", 100.0 * black / (double(work.width) * work.height));
            } else {
                s.result = "answered " + std::to_string(s.code);
            }
        }
    }
    // The hatching eraser works on the binary page beside its colour source; the page as it
    // was before goes to the table engine, in its 64-pixel white frame: framed before the
    // eraser runs, which leaves the frame's copy as the page before it.
    // The framed buffer keeps last page's bytes: only the frame and each row's ends are
    // cleared, the rest is the copy. The table engine reads the page as binarization left it:
    // the hatching eraser takes the dots of a dotted rule inside a table for hatching where
    // they are under 4 pixels across (below 300 dpi) and erases the rule, while the table
    // engine finds the cells of hatched tables as they are.
    std::vector<uint8_t>& framed = work_buffers.framed;
    const int frameW = r.binary.empty() ? 0 : 8 * ((r.binary.width - 1) / 8 + 1) + 128;
    const int frameH = r.binary.height + 128, frameRow = frameW / 8;
    {
        Stage& s = stage("hatching");
        if (r.binary.empty()) {
            skipped(s, "no binary page");
        } else {
            const int h = r.binary.height;
            const size_t stride = size_t(r.binary.stride), rb = size_t(frameRow);
            const double t0 = Now();
            framed.resize(rb * size_t(frameH));
            // The binary rows (four-byte padded) fit the frame's (eight bytes of frame on
            // either side of the byte-padded row).
            std::memset(framed.data(), 0, rb * 64);
            for (int y = 0; y < h; ++y) {
                uint8_t* row = &framed[size_t(y + 64) * rb];
                std::memset(row, 0, 8);
                std::memcpy(row + 8, r.binary.row(y), stride);
                std::memset(row + 8 + stride, 0, rb - 8 - stride);
            }
            std::memset(&framed[size_t(h + 64) * rb], 0, rb * 64);
            ImageRecord src = Record(work), bin = Record(r.binary);
            s.code = x.shadeClean(&src, nullptr, &bin, nullptr);
            s.ms = Now() - t0;
            s.ok = s.code == FILTER_OK;
            size_t cleared = 0;
            for (int y = 0; y < h; ++y) cleared += SetBits(&framed[size_t(y + 64) * rb + 8], r.binary.row(y), stride);
            // What the eraser took from the readers' page goes from the page handed out too.
            if (inkPage.px.size() == r.binary.px.size()) {
                uint8_t* ink = inkPage.px.data();
                const uint8_t* kept = r.binary.px.data();
                for (size_t i = 0, n = inkPage.px.size(); i < n; ++i) ink[i] &= kept[i];
            }
            s.result = s.ok ? Format("%zu black pixels cleared", cleared) : "answered " + std::to_string(s.code);
        }
    }
    // The table: the framed page as the region. The cells are kept for the reading of their
    // text.
    // How far a rule reaches: the gap between neighbouring cells and the margin of a table
    // around its cells.
    const int reach = std::max(8, dpi / 20);
    {
        Stage& s = stage("table");
        if (r.binary.empty()) {
            skipped(s, "no binary page");
        } else {
            const int w = r.binary.width, h = r.binary.height;
            const int W = frameW, H = frameH;
            const double t0 = Now();
            // The colour source is the top-down bitmap binarization was given (the engine
            // takes either row order); without it, one of its own.
            std::vector<uint8_t>& dib = cleanedDib.empty() ? work_buffers.tableDib : cleanedDib;
            if (cleanedDib.empty()) PackedDib(work, dib);
            HYOUALL all{};
            GRIDINFO grid{};
            auto corner = [](int cx, int cy) { return int((uint32_t(cy) << 16) | uint32_t(cx)); };
            s.code = x.tableMain2(framed.data(), framed.data(), W, H, W, dpi, &all, 1,
                                  reinterpret_cast<BITMAPINFOHEADER*>(dib.data()), dib.data(), 0, 0, 0, 0, 3, &grid,
                                  reinterpret_cast<const BITMAPINFO*>(dib.data()), corner(0, 0), corner(w - 1, h - 1), 0, 0);
            s.ms = Now() - t0;
            s.ok = s.code == 0;
            if (s.ok) {
                for (int t = 0; t < all.tableCount; ++t) {
                    const HYOU& tab = all.tables[t];
                    for (int i = 0; i < tab.hlineCount; ++i) {
                        const KEISEN& k = tab.hlines[i];
                        r.hrules.push_back({k.x1 - 64, k.y1 - 64, k.x2 - 64, k.y2 - 64});
                    }
                    for (int i = 0; i < tab.vlineCount; ++i) {
                        const KEISEN& k = tab.vlines[i];
                        r.vrules.push_back({k.x1 - 64, k.y1 - 64, k.x2 - 64, k.y2 - 64});
                    }
                    for (int i = 0; i < tab.cellCount; ++i) {
                        const HYOUCELL& c = tab.cells[i];
                        const Box b{c.x1 - 64, c.y1 - 64, c.x2 - 64, c.y2 - 64};
                        r.cells.push_back({b, {}});
                    }
                }
                s.result = Format("%d table(s), %zu cells, %zu + %zu rules", all.tableCount, r.cells.size(),
                                  r.hrules.size(), r.vrules.size());
            } else {
                s.result = "answered " + std::to_string(s.code);
            }
            x.freeHyouall(all);
            x.freeGrid(&grid);
        }
    }
    // Layout analysis of the binary page: text areas and their lines.
    {
        Stage& s = stage("layout");
        if (r.binary.empty()) {
            skipped(s, "no binary page");
        } else {
            const double t0 = Now();
            std::vector<uint8_t>& dib = work_buffers.binaryDib;
            PackedDib(r.binary, dib);
            ocr_bitmap_image img{};
            img.bitmap = dib.data();
            img.resolution = dpi;
            img.end_x = uint16_t(r.binary.width - 1);
            img.end_y = uint16_t(r.binary.height - 1);
            const ocr_document_input input{&img, 0, 0};
            BYTE param[OCR_DOCUMENT_PARAM_MIN_SIZE] = {};
            param[9] = 4;  // the record's version
            ocr_document_structure* doc = nullptr;
            s.code = int(x.layout(&input, param, &doc));
            s.ms = Now() - t0;
            s.ok = s.code == 0 && doc;
            if (s.ok) {
                for (uint32_t i = 0; i < doc->block_count; ++i) {
                    const ocr_doc_block& b = *doc->blocks[i];
                    if (b.kind != 0 && b.kind != 6) continue;
                    const Box area{b.rect.left, b.rect.top, b.rect.right, b.rect.bottom};
                    // An area within a cell of a grid is that cell's text, rules and all: the
                    // cells are read on their own. A framed box on its own keeps its area.
                    bool inGrid = false;
                    for (size_t k = 0; k < r.cells.size() && !inGrid; ++k)
                        inGrid = Contains(r.cells[k].box, area, reach) && HasNeighbour(r.cells, k, reach);
                    if (!inGrid) r.areas.push_back(area);
                }
                s.result = Format("%zu text areas (of %u blocks)", r.areas.size(), doc->block_count);
            } else {
                s.result = Format("answered 0x%X", unsigned(s.code));
            }
            if (doc) x.freeStructure(doc, nullptr);
        }
    }
    // Reading each text area: its lines, and characters as far as the loaded dictionaries
    // know them.
    {
        Stage& s = stage("text");
        if (r.areas.empty()) {
            skipped(s, "no text area");
        } else {
            const double t0 = Now();
            size_t chars = 0, known = 0;
            for (size_t a = 0; a < r.areas.size(); ++a) {
                const Box& b = r.areas[a];
                ocr_image_args args{};
                args.resolution_and_stride = OCR_IMAGE_WORD(dpi, r.binary.stride);
                args.height = r.binary.height;
                args.bits = r.binary.px.data();
                args.start = OCR_POINT(b.x1, b.y1);
                args.end = OCR_POINT(b.x2, b.y2);
                // Horizontal lines, the categories of the read options, the basic dictionary.
                const ocr_recog_options options{0, x.read.categories | OCR_OPTION_BASIC_DICTIONARY, 0, nullptr};
                ocr_text_info info{};
                const ocr_status st = x.text(args, options, &info);
                if (st != 0) {
                    if (!s.code) s.code = int(st);
                    continue;
                }
                std::vector<ocr_result_char> cs;
                if (!PendingChars(x.result, info, cs)) continue;
                SplitLines(cs, x.read.fullWidthSpaces, &chars, &known, [&](FoundLine& line) {
                    line.area = int(a);
                    r.lines.push_back(line);
                });
            }
            s.ms = Now() - t0;
            s.ok = !r.lines.empty();
            s.result = Format("%zu lines, %zu characters (%zu read as letters, digits or signs)", r.lines.size(), chars,
                              known);
        }
    }
    // The text of the cells: each cell the table stage found is read from its own pixels,
    // with the rules along its sides blanked, so that the engine need not find the tables
    // again. The lines read go to the cell, top to bottom.
    {
        Stage& s = stage("cell text");
        if (r.cells.empty()) {
            skipped(s, "no table cell");
        } else {
            const double t0 = Now();
            const ocr_recog_options options{0, x.read.categories | OCR_OPTION_BASIC_DICTIONARY, 0, nullptr};
            std::vector<uint8_t>& copy = work_buffers.cell;
            std::vector<uint8_t>& piece = work_buffers.cellPiece;
            // Rules are at most a twentieth of an inch thick.
            const int margin = std::max(2, std::max(dpi, 20) / 20);
            size_t chars = 0, known = 0, lines = 0;
            std::vector<ocr_result_char> cs;
            for (FoundCell& c : r.cells) {
                const Box b{std::max(0, c.box.x1), std::max(0, c.box.y1), std::min(r.binary.width - 1, c.box.x2),
                            std::min(r.binary.height - 1, c.box.y2)};
                if (b.x2 < b.x1 || b.y2 < b.y1) continue;
                // The cell with a margin that holds the rules around it: they are found and
                // blanked whole, then the cell is taken out on its own.
                const Box m{std::max(0, b.x1 - margin), std::max(0, b.y1 - margin),
                            std::min(r.binary.width - 1, b.x2 + margin), std::min(r.binary.height - 1, b.y2 + margin)};
                const int mw = m.x2 - m.x1 + 1, mh = m.y2 - m.y1 + 1, mstride = (mw + 31) / 32 * 4;
                CopyBits(r.binary.px.data(), r.binary.stride, m.x1, m.y1, mw, mh, mstride, piece);
                BlankFoundRules(piece.data(), mw, mh, mstride, m.x1, m.y1, r.hrules, r.vrules, margin);
                BlankTableRules(piece.data(), mw, mh, mstride, 2 * margin);
                const int w = b.x2 - b.x1 + 1, h = b.y2 - b.y1 + 1, stride = (w + 31) / 32 * 4;
                CopyBits(piece.data(), mstride, b.x1 - m.x1, b.y1 - m.y1, w, h, stride, copy);
                ocr_image_args args{};
                args.resolution_and_stride = OCR_IMAGE_WORD(dpi, stride);
                args.height = h;
                args.bits = copy.data();
                args.start = OCR_POINT(0, 0);
                args.end = OCR_POINT(w - 1, h - 1);
                ocr_text_info info{};
                const ocr_status st = x.text(args, options, &info);
                // A cell that holds no text answers that its region is empty or unreadable.
                const uint32_t detail = st & 0xFFFFu;
                if (detail == OCR_DETAIL_EMPTY || detail == OCR_DETAIL_UNSUPPORTED) continue;
                if (detail) {
                    if (!s.code) s.code = int(st);
                    continue;
                }
                if (!PendingChars(x.result, info, cs)) continue;
                for (ocr_result_char& ch : cs)
                    for (ocr_rect* cb : {&ch.box, &ch.cut_box})
                        if (cb->left | cb->top | cb->right | cb->bottom) {
                            cb->left = uint16_t(cb->left + b.x1), cb->right = uint16_t(cb->right + b.x1);
                            cb->top = uint16_t(cb->top + b.y1), cb->bottom = uint16_t(cb->bottom + b.y1);
                        }
                SplitLines(cs, x.read.fullWidthSpaces, &chars, &known, [&](FoundLine& line) {
                    // The cell's margin before its text reads as a blank: the line's text
                    // starts and ends with what is printed.
                    const size_t from = line.text.find_first_not_of(' '), to = line.text.find_last_not_of(' ');
                    line.text = from == std::string::npos ? std::string() : line.text.substr(from, to - from + 1);
                    c.lines.push_back(line);
                    ++lines;
                });
                std::stable_sort(c.lines.begin(), c.lines.end(),
                                 [](const FoundLine& a, const FoundLine& b) { return a.box.y1 < b.box.y1; });
            }
            s.ms = Now() - t0;
            s.ok = s.code == 0;
            if (lines)
                s.result = Format("%zu lines in the cells, %zu characters (%zu read as letters, digits or signs)", lines,
                                  chars, known);
            else
                s.result = s.ok ? "no text in the cells" : Format("answered 0x%X", unsigned(s.code));
        }
    }
    if (inkPage.px.size() == r.binary.px.size() && !r.binary.empty()) {
        r.reading = std::move(r.binary);
        r.binary = std::move(inkPage);
    } else {
        r.reading = r.binary;
    }
    return r;
}

std::string Comparison::Line() const {
    return Format("corners %.1f px, angle %.3f deg, rules %d/%d (%.1f px), cells %d/%d (%.1f px), lines %d/%d in area "
                  "%d (%.1f px), text %zu/%zu characters wrong (%.1f %%), cell lines %d/%d, cell text %zu/%zu "
                  "characters wrong (%.1f %%)",
                  cornerError, angleError, rulesFound, rules, ruleError, cellsFound, cells, cellError, linesFound,
                  lines, linesInArea, lineError, textEdits, textChars,
                  textChars ? 100.0 * double(textEdits) / double(textChars) : 0.0, cellLinesFound, cellLines,
                  cellTextEdits, cellTextChars, cellTextChars ? 100.0 * double(cellTextEdits) / double(cellTextChars) : 0.0);
}

bool Comparison::WithinTolerances() const {
    return cornerError <= 4 && angleError <= 0.1 && rulesFound == rules && cellsFound == cells &&
           linesInArea == lines && cellLinesFound == cellLines;
}

Comparison Compare(const PageTruth& t, const RoadResult& f) {
    Comparison c;
    const int tol = std::max(4, t.dpi * 8 / 300);
    if (f.located) {
        // Per coordinate, as the cropper's own checks measure a corner.
        for (int i = 0; i < 4; ++i)
            c.cornerError = std::max({c.cornerError, double(std::abs(f.corners[i].x - t.corners[i].x)),
                                      double(std::abs(f.corners[i].y - t.corners[i].y))});
        c.angleError = std::fabs(f.skew - t.angle);
    } else {
        c.cornerError = c.angleError = 1e9;
    }
    // The cut starts at the found upper-left corner: the sheet's positions move by that
    // corner's error, turned into the sheet's frame, so that each later stage is judged on
    // its own.
    // Where the resolutions differ, the truth's sheet rows are at the vertical resolution and
    // the cut's at its own: rows of the truth are taken at the cut's, and the corner's error
    // is turned in one unit across and down.
    const int truthYdpi = t.ydpi > 0 ? t.ydpi : t.dpi;
    const int cutYdpi = f.cut.ydpi > 0 ? f.cut.ydpi : f.cut.dpi > 0 ? f.cut.dpi : truthYdpi;
    const double rowScale = double(cutYdpi) / truthYdpi;
    auto row = [&](int y) { return rowScale == 1.0 ? y : int(std::lround((y + 0.5) * rowScale - 0.5)); };
    double ox = 0, oy = 0;
    if (f.located) {
        const double a = t.angle * M_PI / 180, dx = f.corners[0].x - t.corners[0].x;
        const double dy = double(f.corners[0].y - t.corners[0].y) * t.dpi / truthYdpi;
        ox = dx * std::cos(a) + dy * std::sin(a);
        oy = (-dx * std::sin(a) + dy * std::cos(a)) * cutYdpi / t.dpi;
    }
    const int sx = int(std::lround(ox)), sy = int(std::lround(oy));
    auto moved = [&](const Box& b) { return Box{b.x1 - sx, row(b.y1) - sy, b.x2 - sx, row(b.y2) - sy}; };
    // A rule is found when a found line of its direction lies within the tolerance of it and
    // covers most of its length.
    auto rule = [&](bool horizontal, int pos, int from, int to) {
        double best = 1e9;
        for (const Box& b : horizontal ? f.hrules : f.vrules) {
            const int p = horizontal ? (b.y1 + b.y2) / 2 : (b.x1 + b.x2) / 2;
            const int lo = horizontal ? b.x1 : b.y1, hi = horizontal ? b.x2 : b.y2;
            const int cover = std::min(hi, to) - std::max(lo, from);
            if (cover < (to - from) * 8 / 10) continue;
            best = std::min(best, double(std::abs(p - pos)));
        }
        ++c.rules;
        if (best <= tol) ++c.rulesFound;
        c.ruleError = std::max(c.ruleError, best);
    };
    for (int y : t.rows) rule(true, row(y) - sy, t.columns.front() - sx, t.columns.back() - sx);
    for (size_t k = 0; k < t.columns.size(); ++k) {
        // The rule between the merged columns stops at the merged row: its longest run counts.
        int from = t.rows.front(), to = t.rows.back();
        for (const TruthCell& cell : t.cells)
            if (cell.columnSpan > 1 && int(k) > cell.column && int(k) < cell.column + cell.columnSpan) {
                const int above = t.rows[cell.row] - from, below = to - t.rows[cell.row + 1];
                if (above >= below) to = t.rows[cell.row];
                else from = t.rows[cell.row + 1];
            }
        rule(false, t.columns[k] - sx, row(from) - sy, row(to) - sy);
    }
    for (const TruthCell& cell : t.cells) {
        const Box inside = moved(cell.inside);
        double best = 1e9;
        for (const FoundCell& fc : f.cells) {
            const double e = std::max({std::abs(fc.box.x1 - inside.x1), std::abs(fc.box.y1 - inside.y1),
                                       std::abs(fc.box.x2 - inside.x2), std::abs(fc.box.y2 - inside.y2)});
            best = std::min(best, e);
        }
        ++c.cells;
        if (best <= tol) ++c.cellsFound;
        c.cellError = std::max(c.cellError, best);
    }
    for (const PageTruth::Line& truthLine : t.lines) {
        const Box box = moved(truthLine.box);
        double best = 1e9;
        const FoundLine* match = nullptr;
        for (const FoundLine& fl : f.lines) {
            const double e = std::max({std::abs(fl.box.x1 - box.x1), std::abs(fl.box.y1 - box.y1),
                                       std::abs(fl.box.x2 - box.x2), std::abs(fl.box.y2 - box.y2)});
            if (e < best) best = e, match = &fl;
        }
        ++c.lines;
        const std::string read = best <= tol ? match->text : std::string();
        c.text.push_back({truthLine.text, read});
        c.textChars += truthLine.text.size();
        c.textEdits += EditDistance(truthLine.text, read);
        if (best <= tol) {
            ++c.linesFound;
            if (match->area >= 0 && Contains(f.areas[size_t(match->area)], box, tol)) ++c.linesInArea;
        }
        c.lineError = std::max(c.lineError, best);
    }
    // The cells' lines: the nearest line read in any found cell.
    for (const TruthCell& cell : t.cells)
        for (const TruthLine& truthLine : cell.lines) {
            const Box box = moved(truthLine.box);
            double best = 1e9;
            const FoundLine* match = nullptr;
            for (const FoundCell& fc : f.cells)
                for (const FoundLine& fl : fc.lines) {
                    const double e = std::max({std::abs(fl.box.x1 - box.x1), std::abs(fl.box.y1 - box.y1),
                                               std::abs(fl.box.x2 - box.x2), std::abs(fl.box.y2 - box.y2)});
                    if (e < best) best = e, match = &fl;
                }
            ++c.cellLines;
            const std::string read = best <= tol ? match->text : std::string();
            c.cellText.push_back({truthLine.text, read});
            c.cellTextChars += truthLine.text.size();
            c.cellTextEdits += EditDistance(truthLine.text, read);
            if (best <= tol) ++c.cellLinesFound;
        }
    return c;
}

Image DrawOverlay(const RoadResult& r, const Image& base) {
    Image im = base;
    if (im.bpp == 8) {  // drawn in colour
        Image rgb = Image::Make(base.width, base.height, 24, base.dpi);
        for (int y = 0; y < base.height; ++y)
            for (int x = 0; x < base.width; ++x) std::memset(rgb.row(y) + 3 * x, base.row(y)[x], 3);
        im = std::move(rgb);
    }
    if (im.empty() || im.bpp != 24) return im;
    auto box = [&](const Box& b, uint8_t cr, uint8_t cg, uint8_t cb, int t) {
        for (int y = b.y1 - t + 1; y <= b.y2 + t - 1; ++y) {
            if (y < 0 || y >= im.height) continue;
            for (int x = b.x1 - t + 1; x <= b.x2 + t - 1; ++x) {
                if (x < 0 || x >= im.width) continue;
                const bool edge = y < b.y1 + 1 || y > b.y2 - 1 || x < b.x1 + 1 || x > b.x2 - 1;
                if (!edge) continue;
                uint8_t* p = im.row(y) + 3 * x;
                p[0] = cr, p[1] = cg, p[2] = cb;
            }
        }
    };
    const int t = std::max(2, base.dpi / 100);
    for (const FoundCell& c : r.cells) box(c.box, 0, 160, 255, t);
    for (const Box& a : r.areas) box(a, 0, 190, 0, t);
    for (const FoundLine& l : r.lines) box(l.box, 255, 120, 0, 1);
    for (const FoundCell& c : r.cells)
        for (const FoundLine& l : c.lines) box(l.box, 255, 120, 0, 1);
    for (const Box& b : r.hrules) box({b.x1, (b.y1 + b.y2) / 2, b.x2, (b.y1 + b.y2) / 2}, 230, 0, 200, 1);
    for (const Box& b : r.vrules) box({(b.x1 + b.x2) / 2, b.y1, (b.x1 + b.x2) / 2, b.y2}, 230, 0, 200, 1);
    return im;
}

std::string TableJson(const RoadResult& r) {
    std::string o = "{\n  \"hrules\": [";
    for (size_t i = 0; i < r.hrules.size(); ++i)
        o += Format("%s[%d, %d, %d, %d]", i ? ", " : "", r.hrules[i].x1, r.hrules[i].y1, r.hrules[i].x2, r.hrules[i].y2);
    o += "],\n  \"vrules\": [";
    for (size_t i = 0; i < r.vrules.size(); ++i)
        o += Format("%s[%d, %d, %d, %d]", i ? ", " : "", r.vrules[i].x1, r.vrules[i].y1, r.vrules[i].x2, r.vrules[i].y2);
    o += "],\n  \"cells\": [";
    for (size_t i = 0; i < r.cells.size(); ++i) {
        const Box& b = r.cells[i].box;
        o += Format("%s\n    {\"box\": [%d, %d, %d, %d], \"lines\": [", i ? "," : "", b.x1, b.y1, b.x2, b.y2);
        for (size_t k = 0; k < r.cells[i].lines.size(); ++k) {
            const FoundLine& l = r.cells[i].lines[k];
            o += Format("%s{\"box\": [%d, %d, %d, %d], \"read\": \"%s\"}", k ? ", " : "", l.box.x1, l.box.y1, l.box.x2,
                        l.box.y2, JsonText(l.text).c_str());
        }
        o += "]}";
    }
    return o + "]\n}\n";
}

std::string TextJson(const RoadResult& r) {
    std::string o = "{\n  \"areas\": [";
    for (size_t i = 0; i < r.areas.size(); ++i) {
        const Box& b = r.areas[i];
        o += Format("%s\n    {\"box\": [%d, %d, %d, %d], \"lines\": [", i ? "," : "", b.x1, b.y1, b.x2, b.y2);
        bool first = true;
        for (const FoundLine& l : r.lines)
            if (l.area == int(i)) {
                o += Format("%s\n      {\"box\": [%d, %d, %d, %d], \"read\": \"%s\"}", first ? "" : ",", l.box.x1,
                            l.box.y1, l.box.x2, l.box.y2, JsonText(l.text).c_str());
                first = false;
            }
        o += "]}";
    }
    return o + "]\n}\n";
}

}  // namespace pageroad
