// Work images of the second engine's entry points: a caller's bitmap or 1-bit page turned
// into the 24-bit, grey and 1-bit images at the working scale.
#include <string.h>

#include <algorithm>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
#endif

#include "tablekernels.h"
#include "tablemain2.h"

namespace {

constexpr int kMaxSide = 65535;

size_t stride24(int width) { return (static_cast<size_t>(width) * 3 + 3) / 4 * 4; }
size_t stride8(int width) { return (static_cast<size_t>(width) + 3) / 4 * 4; }
size_t bytes1(int width) { return (static_cast<size_t>(width) + 7) / 8; }

// Palette entries a header declares (what follows it in a packed bitmap), -1 when unusable.
long declared_palette(const BITMAPINFOHEADER* h) {
    if (h->biClrUsed > 256) return -1;
    if (h->biClrUsed) return static_cast<long>(h->biClrUsed);
    return h->biBitCount <= 8 ? (1L << h->biBitCount) : 0;
}

// Every second pixel of a 24-bit row: four bytes a copy, the fourth overwritten by the next
// pixel; the last one alone, so that nothing past its three bytes is read. Their grey after
// them when `grey` is not null.
void every_second_pixel_bytes(const uint8_t* p, int n, uint8_t* out, uint8_t* grey) {
    if (n <= 0) return;
    for (int i = 0; i + 1 < n; ++i) memcpy(out + 3 * i, p + 6 * i, 4);
    memcpy(out + 3 * (n - 1), p + 6 * (n - 1), 3);
    if (grey) table_grey_row(out, n, grey);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// Eight pixels a step from three loads of 16 source bytes (at 0, 18 and 31 of the step's 48):
// byte shuffles gather the output bytes and, as 16-bit lanes, blue and green pairs and red
// alone, whose weighted sums give the grey exactly as table_grey_row does. The same bytes of
// the row read next (`next`, when not null) are fetched meanwhile: the rows skipped between
// them break the hardware's sequential fetching, and the loads here wait on memory.
__attribute__((target("avx2"), noinline)) void every_second_pixel(const uint8_t* p, int n, uint8_t* out,
                                                                   uint8_t* grey, const uint8_t* next) {
    const __m128i outA = _mm_setr_epi8(0, 1, 2, 6, 7, 8, 12, 13, 14, -1, -1, -1, -1, -1, -1, -1);
    const __m128i outB = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, 6, 7, 8, 12);
    const __m128i outD = _mm_setr_epi8(0, 1, 5, 6, 7, 11, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i bgA = _mm_setr_epi8(0, -1, 1, -1, 6, -1, 7, -1, 12, -1, 13, -1, -1, -1, -1, -1);
    const __m128i bgB1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, -1, 1, -1);
    const __m128i rA = _mm_setr_epi8(2, -1, -1, -1, 8, -1, -1, -1, 14, -1, -1, -1, -1, -1, -1, -1);
    const __m128i rB1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, -1, -1, -1);
    const __m128i bgB2 = _mm_setr_epi8(6, -1, 7, -1, 12, -1, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i bgD = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 5, -1, 6, -1, 11, -1, 12, -1);
    const __m128i rB2 = _mm_setr_epi8(8, -1, -1, -1, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i rD = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 7, -1, -1, -1, 13, -1, -1, -1);
    const __m128i wBG = _mm_setr_epi16(117, 601, 117, 601, 117, 601, 117, 601);
    const __m128i wR = _mm_setr_epi16(306, 0, 306, 0, 306, 0, 306, 0);
    const __m128i half = _mm_set1_epi32(512);
    // A step reads source bytes 48 i .. 48 i + 46, inside the 6 n - 3 of the row's pixels.
    int i = 0;
    for (; 6 * i + 47 <= 6 * n - 3; i += 8) {
        const uint8_t* s = p + 6 * i;
        if (next) _mm_prefetch(reinterpret_cast<const char*>(next + 6 * i), _MM_HINT_T0);
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 18));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 31));
        uint8_t* o = out + 3 * i;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_or_si128(_mm_shuffle_epi8(a, outA), _mm_shuffle_epi8(b, outB)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 16), _mm_shuffle_epi8(d, outD));
        if (!grey) continue;
        const __m128i bg1 = _mm_or_si128(_mm_shuffle_epi8(a, bgA), _mm_shuffle_epi8(b, bgB1));
        const __m128i r1 = _mm_or_si128(_mm_shuffle_epi8(a, rA), _mm_shuffle_epi8(b, rB1));
        const __m128i bg2 = _mm_or_si128(_mm_shuffle_epi8(b, bgB2), _mm_shuffle_epi8(d, bgD));
        const __m128i r2 = _mm_or_si128(_mm_shuffle_epi8(b, rB2), _mm_shuffle_epi8(d, rD));
        const __m128i g1 = _mm_srli_epi32(
            _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(bg1, wBG), _mm_madd_epi16(r1, wR)), half), 10);
        const __m128i g2 = _mm_srli_epi32(
            _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(bg2, wBG), _mm_madd_epi16(r2, wR)), half), 10);
        const __m128i w = _mm_packs_epi32(g1, g2);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(grey + i), _mm_packus_epi16(w, w));
    }
    every_second_pixel_bytes(p + 6 * i, n - i, out + 3 * i, grey ? grey + i : nullptr);
}
__attribute__((target("default"), noinline)) void every_second_pixel(const uint8_t* p, int n, uint8_t* out,
                                                                     uint8_t* grey, const uint8_t*) {
    every_second_pixel_bytes(p, n, out, grey);
}
#else
void every_second_pixel(const uint8_t* p, int n, uint8_t* out, uint8_t* grey, const uint8_t*) {
    every_second_pixel_bytes(p, n, out, grey);
}
#endif

// The row of source pixel row y (top down) as BGR bytes, columns x0, x0 + step, ... for n
// output pixels, and their grey when `grey` is not null.
void source_row(const DibSource& s, int y, int x0, int step, int n, uint8_t* out, uint8_t* grey) {
    auto row_at = [&s](int r) { return s.pixels + static_cast<size_t>(s.bottomUp ? s.height - 1 - r : r) * s.stride; };
    const uint8_t* row = row_at(y);
    switch (s.depth) {
        case 24:
            if (step == 1) {
                memcpy(out, row + static_cast<size_t>(x0) * 3, static_cast<size_t>(n) * 3);
            } else if (step == 2) {
                every_second_pixel(row + static_cast<size_t>(x0) * 3, n, out, grey,
                                   y + 2 < s.height ? row_at(y + 2) + static_cast<size_t>(x0) * 3 : nullptr);
                return;
            } else {
                for (int i = 0; i < n; ++i) {
                    const uint8_t* p = row + static_cast<size_t>(x0 + i * step) * 3;
                    out[3 * i] = p[0];
                    out[3 * i + 1] = p[1];
                    out[3 * i + 2] = p[2];
                }
            }
            break;
        case 8:
            for (int i = 0; i < n; ++i) memcpy(out + 3 * i, s.palette[row[x0 + i * step]], 3);
            break;
        case 4:
            for (int i = 0; i < n; ++i) {
                const int x = x0 + i * step;
                memcpy(out + 3 * i, s.palette[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15], 3);
            }
            break;
        case 1:
            for (int i = 0; i < n; ++i) {
                const int x = x0 + i * step;
                memcpy(out + 3 * i, s.palette[(row[x >> 3] >> (7 - (x & 7))) & 1], 3);
            }
            break;
        default: break;
    }
    if (grey) table_grey_row(out, n, grey);
}

}  // namespace

TABLE_ROW_KERNEL
void table_grey_row(const uint8_t* __restrict bgr, int n, uint8_t* __restrict grey) {
    for (int x = 0; x < n; ++x)
        grey[x] = static_cast<uint8_t>((306 * bgr[3 * x + 2] + 601 * bgr[3 * x + 1] + 117 * bgr[3 * x] + 512) >> 10);
}

int tablemain2_reduction(int dpi) {
    static const int limits[] = {250, 450, 600, 750, 900, 1050, 1200};
    for (int k = 0; k < 7; ++k)
        if (dpi <= limits[k]) return k + 1;
    return 8;
}

int tablemain2_old_reduction(int dpi) { return dpi <= 100 ? 1 : dpi <= 600 ? 2 : 8; }

bool dib_source(const BITMAPINFOHEADER* h, const uint8_t* pixels, DibSource* out) {
    if (!h || !pixels || !out) return false;
    if (h->biSize < sizeof(BITMAPINFOHEADER) || h->biSize > 1024) return false;
    if (h->biCompression != BI_RGB) return false;
    const int depth = h->biBitCount;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 24) return false;
    if (h->biWidth < 1 || h->biWidth > kMaxSide || h->biHeight == 0 || h->biHeight < -kMaxSide ||
        h->biHeight > kMaxSide)
        return false;
    const long declared = declared_palette(h);
    if (declared < 0) return false;
    out->width = h->biWidth;
    out->height = h->biHeight < 0 ? -h->biHeight : h->biHeight;
    out->bottomUp = h->biHeight > 0;
    out->depth = depth;
    out->stride = (static_cast<size_t>(h->biWidth) * depth + 31) / 32 * 4;
    out->pixels = pixels;
    memset(out->palette, 255, sizeof out->palette);
    if (depth <= 8) {
        // Indexes past the palette's count read as white.
        const long count = std::min<long>(declared, 1L << depth);
        const RGBQUAD* colours = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(h) + h->biSize);
        for (long i = 0; i < count; ++i) {
            out->palette[i][0] = colours[i].rgbBlue;
            out->palette[i][1] = colours[i].rgbGreen;
            out->palette[i][2] = colours[i].rgbRed;
        }
    }
    return true;
}

const uint8_t* dib_packed_bits(const BITMAPINFOHEADER* h) {
    if (!h) return nullptr;
    const long declared = declared_palette(h);
    if (declared < 0 || h->biSize < sizeof(BITMAPINFOHEADER) || h->biSize > 1024) return nullptr;
    return reinterpret_cast<const uint8_t*>(h) + h->biSize + 4 * declared;
}

void tablemain2_work_header(BITMAPINFOHEADER* out, const BITMAPINFOHEADER* source, int width, int height, int bits) {
    if (!out) return;
    if (source)
        memcpy(out, source, sizeof *out);
    else
        memset(out, 0, sizeof *out);
    out->biSize = sizeof(BITMAPINFOHEADER);
    out->biWidth = width;
    out->biHeight = height;
    out->biPlanes = 1;
    out->biBitCount = static_cast<WORD>(bits);
    out->biCompression = BI_RGB;
    out->biSizeImage = 0;
    out->biClrUsed = 0;
}

void dib_to_rgb24(const BITMAPINFOHEADER* header, const uint8_t* pixels, BITMAPINFOHEADER* outHeader, uint8_t* out,
                  int outWidth, int outHeight, int step) {
    tablemain2_work_header(outHeader, header, outWidth, outHeight, 24);
    DibSource s;
    if (!out || step < 1 || !dib_source(header, pixels, &s)) return;
    const int cols = std::min(outWidth, (s.width + step - 1) / step);
    const int rows = std::min(outHeight, (s.height + step - 1) / step);
    for (int y = 0; y < rows; ++y) source_row(s, y * step, 0, step, cols, out + static_cast<size_t>(y) * stride24(outWidth), nullptr);
}

void crop_dib_to_rgb24(const BITMAPINFO* packed, const HRRECT& rect, int dstX, int dstY, BITMAPINFOHEADER* outHeader,
                       uint8_t* out, int outWidth, int outHeight, int k, HRRECT* written, uint8_t* grey) {
    if (written) *written = HRRECT{1, 1, 0, 0};
    const BITMAPINFOHEADER* h = packed ? &packed->bmiHeader : nullptr;
    tablemain2_work_header(outHeader, h, outWidth, outHeight, 24);
    DibSource s;
    if (!out || k < 1 || !dib_source(h, dib_packed_bits(h), &s)) return;
    // Source columns x1, x1 + k, ... inside both the rectangle and the bitmap, landing inside
    // the buffer.
    int64_t x1 = std::max<int64_t>(rect.x1, 0), x2 = std::min<int64_t>(rect.x2, s.width - 1);
    int64_t y1 = std::max<int64_t>(rect.y1, 0), y2 = std::min<int64_t>(rect.y2, s.height - 1);
    // Keep the sampling grid of the rectangle when its start was clipped.
    x1 = rect.x1 + (x1 - rect.x1 + k - 1) / k * k;
    y1 = rect.y1 + (y1 - rect.y1 + k - 1) / k * k;
    int64_t first = (x1 - rect.x1) / k;  // output column offset of x1
    int64_t dx = dstX + first;
    if (dx < 0) {
        x1 += -dx * k;
        dx = 0;
    }
    if (x1 > x2 || y1 > y2) return;
    int64_t n = (x2 - x1) / k + 1;
    n = std::min<int64_t>(n, outWidth - dx);
    if (n <= 0) return;
    int64_t firstRow = -1, lastRow = -1;
    for (int64_t y = y1; y <= y2; y += k) {
        const int64_t oy = dstY + (y - rect.y1) / k;
        if (oy < 0) continue;
        if (oy >= outHeight) break;
        uint8_t* const row = out + static_cast<size_t>(oy) * stride24(outWidth) + static_cast<size_t>(dx) * 3;
        source_row(s, static_cast<int>(y), static_cast<int>(x1), k, static_cast<int>(n), row,
                   grey ? grey + static_cast<size_t>(oy) * stride8(outWidth) + dx : nullptr);
        if (firstRow < 0) firstRow = oy;
        lastRow = oy;
    }
    // Rows follow each other: the sampled rows lie on the rectangle's grid.
    if (written && firstRow >= 0)
        *written = HRRECT{static_cast<int32_t>(dx), static_cast<int32_t>(firstRow), static_cast<int32_t>(dx + n - 1),
                          static_cast<int32_t>(lastRow)};
}

int rgb24_to_gray8(const BITMAPINFOHEADER* header, const uint8_t* pixels, BITMAPINFOHEADER* outHeader, uint8_t* out,
                   int step) {
    if (!header || header->biBitCount != 24) return 0;
    const int w = header->biWidth, h = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    if (step < 1) step = 1;
    const int ow = (w + step - 1) / step, oh = (h + step - 1) / step;
    tablemain2_work_header(outHeader, header, ow, oh, 8);
    if (!pixels || !out || w < 1) return 1;
    const size_t in = stride24(w), o = stride8(ow);
    for (int y = 0; y < oh; ++y) {
        const uint8_t* src = pixels + static_cast<size_t>(y) * step * in;
        uint8_t* dst = out + static_cast<size_t>(y) * o;
        if (step == 1) {
            table_grey_row(src, ow, dst);
        } else {
            for (int x = 0; x < ow; ++x) {
                const uint8_t* p = src + static_cast<size_t>(x) * step * 3;
                dst[x] = static_cast<uint8_t>((306 * p[2] + 601 * p[1] + 117 * p[0] + 512) >> 10);
            }
        }
    }
    return 1;
}

namespace {

// Black pixels per output column of the k source rows from y0 (clipped), and the pixels of
// each column's block.
void block_counts(const uint8_t* bits, int width, int height, int y0, int k, int outWidth, std::vector<uint8_t>& unpacked,
                  std::vector<int>& black, std::vector<int>& total) {
    std::fill(black.begin(), black.end(), 0);
    std::fill(total.begin(), total.end(), 0);
    const int y1 = std::min(height, y0 + k);
    if (y0 >= y1) return;
    const size_t rb = bytes1(width);
    const int rows = y1 - y0;
    for (int y = y0; y < y1; ++y) {
        const uint8_t* row = bits + static_cast<size_t>(y) * rb;
        uint8_t* u = unpacked.data();
        for (int x = 0; x < width; ++x) u[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
        if (k == 1) {
            const int n = std::min(width, outWidth);
            for (int x = 0; x < n; ++x) black[x] += u[x];
        } else {
            for (int ox = 0; ox < outWidth; ++ox) {
                const int x0 = ox * k, x1 = std::min(width, x0 + k);
                int b = 0;
                for (int x = x0; x < x1; ++x) b += u[x];
                black[ox] += b;
            }
        }
    }
    for (int ox = 0; ox < outWidth; ++ox) {
        const int x0 = ox * k, x1 = std::min(width, x0 + k);
        total[ox] = x1 > x0 ? (x1 - x0) * rows : 0;
    }
}

// The four 2 x 2 blocks of a source byte pair (one byte of each row) as a nibble, the first
// block highest: a block is black from two black pixels on, that is when both pixels of
// one row are black or each row has one.
inline uint8_t halved_nibble(uint8_t a, uint8_t b) {
    const uint8_t both = static_cast<uint8_t>((a & (a >> 1)) | (b & (b >> 1)));
    const uint8_t each = static_cast<uint8_t>((a | (a >> 1)) & (b | (b >> 1)));
    const uint8_t r = static_cast<uint8_t>((both | each) & 0x55);  // the low bit of each pair
    return static_cast<uint8_t>(((r >> 3) & 8) | ((r >> 2) & 4) | ((r >> 1) & 2) | (r & 1));
}

// n output bytes from 2n bytes of each of two source rows.
TABLE_ROW_KERNEL
void halve_bytes(int n, const uint8_t* __restrict row0, const uint8_t* __restrict row1, uint8_t* __restrict dst) {
    for (int b = 0; b < n; ++b)
        dst[b] = static_cast<uint8_t>((halved_nibble(row0[2 * b], row1[2 * b]) << 4) |
                                      halved_nibble(row0[2 * b + 1], row1[2 * b + 1]));
}

// One output row of the reduction by 2 from two source rows (`rb` bytes apart): a block of
// four pixels is black from two black pixels on; the block of a last single column from one.
void halve_bit_row(const uint8_t* row0, size_t rb, int width, uint8_t* dst, int outWidth) {
    const uint8_t* row1 = row0 + rb;
    const size_t ob = bytes1(outWidth);
    // Output bytes whose two source bytes both exist, then the rest (missing bytes white).
    const size_t whole = std::min(ob, rb / 2);
    halve_bytes(static_cast<int>(whole), row0, row1, dst);
    for (size_t b = whole; b < ob; ++b) {
        const uint8_t a0 = 2 * b < rb ? row0[2 * b] : 0, b0 = 2 * b < rb ? row1[2 * b] : 0;
        const uint8_t a1 = 2 * b + 1 < rb ? row0[2 * b + 1] : 0, b1 = 2 * b + 1 < rb ? row1[2 * b + 1] : 0;
        dst[b] = static_cast<uint8_t>((halved_nibble(a0, b0) << 4) | halved_nibble(a1, b1));
    }
    // Blocks past the last whole pair: one column (a black pixel of two makes it black) or none.
    for (int ox = width / 2; ox < outWidth; ++ox) {
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (ox & 7));
        dst[ox >> 3] = static_cast<uint8_t>(dst[ox >> 3] & ~bit);
        const int x = 2 * ox;
        if (x < width && (((row0[x >> 3] | row1[x >> 3]) >> (7 - (x & 7))) & 1)) dst[ox >> 3] |= bit;
    }
    if (outWidth & 7) dst[ob - 1] &= static_cast<uint8_t>(0xFF00 >> (outWidth & 7));
}

}  // namespace

void bits_to_gray24(const uint8_t* bits, int width, int height, BITMAPINFOHEADER* outHeader, uint8_t* out,
                    int outWidth, int outHeight, int k, int black) {
    tablemain2_work_header(outHeader, nullptr, outWidth, outHeight, 24);
    if (outHeader) outHeader->biSize = 0;  // zero but for the size, planes and depth
    if (!bits || !out || k < 1 || width < 1 || height < 1) return;
    std::vector<uint8_t> unpacked(static_cast<size_t>(width));
    std::vector<int> blacks(static_cast<size_t>(outWidth)), total(static_cast<size_t>(outWidth));
    for (int oy = 0; oy < outHeight; ++oy) {
        uint8_t* dst = out + static_cast<size_t>(oy) * stride24(outWidth);
        block_counts(bits, width, height, oy * k, k, outWidth, unpacked, blacks, total);
        for (int ox = 0; ox < outWidth; ++ox) {
            const int n = total[ox];
            const int other = black ? n - blacks[ox] : blacks[ox];
            const uint8_t g = n ? static_cast<uint8_t>(255 * other / n) : 255;
            dst[3 * ox] = dst[3 * ox + 1] = dst[3 * ox + 2] = g;
        }
    }
}

void reduce_bits(const uint8_t* bits, int width, int height, uint8_t* out, int outWidth, int outHeight, int k) {
    if (!out) return;
    const size_t ob = bytes1(outWidth);
    memset(out, 0, ob * static_cast<size_t>(outHeight));
    if (!bits || k < 1 || width < 1 || height < 1) return;
    if (k == 1) {
        // One source pixel per block: the bits themselves, cut to the shorter width.
        const int n = std::min(width, outWidth);
        const size_t full = static_cast<size_t>(n) / 8, rb = bytes1(width);
        const uint8_t tail = static_cast<uint8_t>(0xFF00 >> (n & 7));
        for (int y = 0; y < std::min(height, outHeight); ++y) {
            const uint8_t* src = bits + static_cast<size_t>(y) * rb;
            uint8_t* dst = out + static_cast<size_t>(y) * ob;
            memcpy(dst, src, full);
            if (n & 7) dst[full] = src[full] & tail;
        }
        return;
    }
    std::vector<uint8_t> unpacked(static_cast<size_t>(width));
    std::vector<int> blacks(static_cast<size_t>(outWidth)), total(static_cast<size_t>(outWidth));
    for (int oy = 0; oy < outHeight; ++oy) {
        uint8_t* dst = out + static_cast<size_t>(oy) * ob;
        if (k == 2 && 2 * oy + 1 < height) {
            halve_bit_row(bits + static_cast<size_t>(2 * oy) * bytes1(width), bytes1(width), width, dst, outWidth);
            continue;
        }
        block_counts(bits, width, height, oy * k, k, outWidth, unpacked, blacks, total);
        for (int ox = 0; ox < outWidth; ++ox)
            if (total[ox] > 0 && 2 * blacks[ox] >= total[ox]) dst[ox >> 3] |= static_cast<uint8_t>(0x80 >> (ox & 7));
    }
}
