/*
 * Creates, frees, copies, shrinks, inverts and converts 1-, 8- and 24-bit images held in
 * ImageRecord structures. The create functions and ShrinkImage_08u go through build, which sets
 * the geometry and allocates the pixel buffer that FreeImage later releases. The copying and
 * converting functions allocate nothing: the output needs its buffer beforehand, and they stay
 * within the rows and bytes both images have. In 1-bit images a set bit is black and the top bit
 * is the leftmost pixel; in 8-bit ones 255 is white.
 */
#include "FilterImage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "FilterKernel.h"

namespace {

// Does not compare bytesPerLine with the width, so CopyImageData and the converters limit their
// row lengths themselves.
bool usable(const ImageRecord* r) { return r && r->data && r->width > 0 && r->height > 0 && r->bytesPerLine > 0; }

// Fills the output from the model and allocates its zero-filled buffer.
int build(const ImageRecord* model, ImageRecord* out, int bpp, int64_t lineBytes, bool wholeRect, bool zero = true) {
    if (!model || !out) return FILTER_BAD_ARG;
    const ImageRecord m = *model;  // the model may be the output itself
    // With wholeRect the record starts out cleared; otherwise fields not assigned below keep what
    // the output held before.
    if (wholeRect) *out = ImageRecord{};
    // The old pointer is dropped, not freed. A caller whose output still owns a buffer must free
    // it or keep the pointer first.
    out->data = nullptr;
    out->bpp = bpp;
    out->reserved = 0;
    out->width = m.width;
    out->height = m.height;
    out->xres = m.xres;
    out->yres = m.yres;
    if (wholeRect) {
        out->left = 0;
        out->top = 0;
        // The rectangle's right and bottom edges are inclusive: a width of 100 gives right = 99.
        out->right = m.width - 1;
        out->bottom = m.height - 1;
    } else {
        out->left = m.left;
        out->top = m.top;
        out->right = m.right;
        out->bottom = m.bottom;
    }
    if (m.width <= 0 || m.height <= 0) {
        out->bytesPerLine = 0;
        out->imageSize = 0;
        return FILTER_BAD_ARG;
    }
    // Sizes must fit the record's 32-bit fields. A 24-bit image of 40000 x 40000 needs
    // 4,800,000,000 bytes, above 2,147,483,647, so it ends as FILTER_NO_MEMORY with null data.
    const int64_t size = lineBytes * m.height;
    if (lineBytes > INT32_MAX || size > INT32_MAX) {
        out->bytesPerLine = 0;
        out->imageSize = 0;
        return FILTER_NO_MEMORY;
    }
    out->bytesPerLine = static_cast<int32_t>(lineBytes);
    out->imageSize = static_cast<int32_t>(size);
    out->data = static_cast<unsigned char*>(zero ? std::calloc(static_cast<size_t>(size), 1)
                                                 : std::malloc(static_cast<size_t>(size ? size : 1)));
    return out->data ? FILTER_OK : FILTER_NO_MEMORY;
}

// Bytes of a row that hold pixels, without padding: 9 pixels take 27, 9 or 2 bytes at 24, 8 or 1
// bit. The -1 for other depths becomes FILTER_BAD_ARG in CopyImageData.
int64_t row_bytes(const ImageRecord* r) {
    switch (r->bpp) {
        case 24: return int64_t(r->width) * 3;
        case 8: return r->width;
        case 1: return (int64_t(r->width) + 7) / 8;
        default: return -1;
    }
}

}  // namespace

int CreateImage_01u(const ImageRecord* model, ImageRecord* out) {
    return build(model, out, 1, model ? (int64_t(model->width) + 7) / 8 : 0, true);
}

int CreateImage_01u_Dword(const ImageRecord* model, ImageRecord* out) {
    // Rows are padded to whole 32-bit words, and the division must come before the multiplication:
    // width 33 gives 64 / 32 * 4 = 8 bytes, where CreateImage_01u gives 5.
    return build(model, out, 1, model ? (int64_t(model->width) + 31) / 32 * 4 : 0, true);
}

int CreateImage_08u(const ImageRecord* model, ImageRecord* out) {
    return build(model, out, 8, model ? model->width : 0, false);
}

// The buffer's content is undefined, so the caller must write the whole of it before reading; this
// saves the zero fill.
int CreateImageUnfilled_08u(const ImageRecord* model, ImageRecord* out) {
    return build(model, out, 8, model ? model->width : 0, false, false);
}

int CreateImage_24u(const ImageRecord* model, ImageRecord* out) {
    return build(model, out, 24, model ? int64_t(model->width) * 3 : 0, false);
}

int CreateImageUnfilled_24u(const ImageRecord* model, ImageRecord* out) {
    return build(model, out, 24, model ? int64_t(model->width) * 3 : 0, false, false);
}

// Keeps the top left pixel of each step x step block, without averaging.
int ShrinkImage_08u(const ImageRecord* src, ImageRecord* out, int step) {
    if (!usable(src) || !out || step <= 0 || src->bpp != 8) return FILTER_BAD_ARG;
    // The copy keeps the source's data pointer and stride readable even if src and out are the
    // same record, which build overwrites.
    const ImageRecord s = *src;
    ImageRecord model = s;
    // Rounds up so that a partial block at the edge still gives a pixel: width 10 with step 4
    // gives 3, read from columns 0, 4 and 8.
    model.width = static_cast<int32_t>((int64_t(s.width) + step - 1) / step);
    model.height = static_cast<int32_t>((int64_t(s.height) + step - 1) / step);
    int rc = build(&model, out, 8, model.width, true);
    if (rc != FILTER_OK) return rc;
    std::memset(out->data, 255, static_cast<size_t>(out->imageSize));
    for (int32_t y = 0; y < out->height; ++y) {
        const unsigned char* in = s.data + int64_t(y) * step * s.bytesPerLine;
        unsigned char* o = out->data + int64_t(y) * out->bytesPerLine;
        for (int32_t x = 0; x < out->width; ++x) o[x] = in[int64_t(x) * step];
    }
    return FILTER_OK;
}

// Accepts null and clears the pointer, so a second call does nothing. The other fields stay, and
// the data must come from malloc or calloc.
int FreeImage(ImageRecord* image) {
    if (image && image->data) {
        std::free(image->data);
        image->data = nullptr;
    }
    return FILTER_OK;
}

int CopyImageData(const ImageRecord* src, ImageRecord* dst) {
    if (!usable(src) || !usable(dst)) return FILTER_BAD_ARG;
    const int64_t n = row_bytes(src);
    if (n < 0) return FILTER_BAD_ARG;
    // The shortest of the three lengths keeps the copy inside both rows: 10 pixels of 24 bits copy
    // 30 bytes even where both strides are 32. Bytes and rows beyond that stay as they were in
    // dst.
    const size_t count = static_cast<size_t>(std::min<int64_t>({n, src->bytesPerLine, dst->bytesPerLine}));
    const int32_t rows = std::min(src->height, dst->height);
    for (int32_t y = 0; y < rows; ++y)
        std::memcpy(dst->data + int64_t(y) * dst->bytesPerLine, src->data + int64_t(y) * src->bytesPerLine, count);
    return FILTER_OK;
}

int InvertImage(ImageRecord* image) {
    if (!usable(image)) return FILTER_BAD_ARG;
    // The record's fields in locals: the rows' bytes may alias them, and the loop would not
    // vectorise.
    const int32_t h = image->height, n = image->bytesPerLine;
    unsigned char* const data = image->data;
    for (int32_t y = 0; y < h; ++y) {
        unsigned char* row = data + int64_t(y) * n;
        for (int32_t x = 0; x < n; ++x) row[x] = static_cast<unsigned char>(~row[x]);
    }
    return FILTER_OK;
}

// Only pure white, 255, stays white; 254 already turns black. Bits are set but never cleared, so
// the output must start zeroed, as CreateImage_01u leaves it.
int V7kGry2Bw(const ImageRecord* grey, ImageRecord* bits) {
    if (!usable(grey) || !usable(bits) || grey->bpp != 8 || bits->bpp != 1) return FILTER_BAD_ARG;
    const int32_t w = std::min({grey->width, grey->bytesPerLine, bits->bytesPerLine * 8});
    const int32_t h = std::min(grey->height, bits->height);
    for (int32_t y = 0; y < h; ++y) {
        const unsigned char* g = grey->data + int64_t(y) * grey->bytesPerLine;
        unsigned char* b = bits->data + int64_t(y) * bits->bytesPerLine;
        int32_t x = 0;
        for (; x + 8 <= w; x += 8) {
            unsigned v = 0;
            // The pixels 255, 0, 254 and five more of 255 give 01100000, or 0x60.
            for (int k = 0; k < 8; ++k) v |= unsigned(g[x + k] != 255) << (7 - k);
            b[x >> 3] |= static_cast<unsigned char>(v);
        }
        for (; x < w; ++x)
            if (g[x] != 255) b[x >> 3] |= static_cast<unsigned char>(0x80u >> (x & 7));
    }
    return FILTER_OK;
}

void Bw2GryRow(const unsigned char* bits, unsigned char* grey, int32_t w) {
    // The eight grey pixels of every byte value, most significant bit first.
    struct Spread {
        unsigned char px[256][8];
        Spread() {
            // A set bit gives 1 - 1 = 0, black; a clear one gives -1, which the cast turns into
            // 255. Byte 0xA0 becomes 0, 255, 0 and five times 255.
            for (int v = 0; v < 256; ++v)
                for (int k = 0; k < 8; ++k) px[v][k] = static_cast<unsigned char>(((v >> (7 - k)) & 1) - 1);
        }
    };
    // Filled once, on the first call; C++ makes that initialisation of a local static thread-safe.
    static const Spread spread;
    int32_t x = 0;
    // Pages are mostly white: 64 white pixels are written at once.
    for (; x + 64 <= w; x += 64) {
        uint64_t word;
        // memcpy lets the eight bytes start at any address, and the test for zero does not depend
        // on byte order.
        std::memcpy(&word, bits + (x >> 3), 8);
        if (!word) {
            std::memset(grey + x, 255, 64);
            continue;
        }
        for (int32_t k = 0; k < 64; k += 8) std::memcpy(grey + x + k, spread.px[bits[(x + k) >> 3]], 8);
    }
    for (; x + 8 <= w; x += 8) std::memcpy(grey + x, spread.px[bits[x >> 3]], 8);
    for (; x < w; ++x) grey[x] = static_cast<unsigned char>(((bits[x >> 3] >> (7 - (x & 7))) & 1) - 1);  // black 0, white 255
}

// Overwrites the pixels it covers, so the grey image need not be cleared first. After V7kGry2Bw
// only 0 and 255 come back as they were; other greys return as 0.
int V7kBw2Gry(const ImageRecord* bits, ImageRecord* grey) {
    if (!usable(grey) || !usable(bits) || grey->bpp != 8 || bits->bpp != 1) return FILTER_BAD_ARG;
    const int32_t w = std::min({grey->width, grey->bytesPerLine, bits->bytesPerLine * 8});
    const int32_t h = std::min(grey->height, bits->height);
    for (int32_t y = 0; y < h; ++y)
        Bw2GryRow(bits->data + int64_t(y) * bits->bytesPerLine, grey->data + int64_t(y) * grey->bytesPerLine, w);
    return FILTER_OK;
}

namespace {

// One row of the plane (interleaved channels: an AVX2 copy where the processor has it).
template <bool Saturation>
FILTER_ROW_KERNEL void plane_row(const unsigned char* __restrict c, unsigned char* __restrict g, int32_t w) {
    for (int32_t x = 0; x < w; ++x) {
        const unsigned char r = c[3 * x], gr = c[3 * x + 1], b = c[3 * x + 2];
        const unsigned char hi = std::max(r, std::max(gr, b));
        // Saturation here is the largest channel minus the smallest, not a ratio: 200, 150, 50
        // gives 150, and brightness gives 200. The choice is a template parameter, so it is
        // settled at compile time, outside the pixel loop.
        g[x] = Saturation ? static_cast<unsigned char>(hi - std::min(r, std::min(gr, b))) : hi;
    }
}

template <bool Saturation>
int colour_plane(const ImageRecord* colour, ImageRecord* grey) {
    if (!usable(colour) || !usable(grey)) return FILTER_BAD_ARG;
    if (colour->bpp != 24) return FILTER_BAD_ARG;
    // Dividing the stride by 3 counts whole pixels only: 32 bytes hold 10.
    const int32_t w = std::min({colour->width, colour->bytesPerLine / 3, grey->bytesPerLine});
    const int32_t h = std::min(colour->height, grey->height);
    for (int32_t y = 0; y < h; ++y) {
        const unsigned char* c = colour->data + int64_t(y) * colour->bytesPerLine;
        unsigned char* g = grey->data + int64_t(y) * grey->bytesPerLine;
        plane_row<Saturation>(c, g, w);
    }
    return FILTER_OK;
}

}  // namespace

int GetBrightness(const ImageRecord* colour, ImageRecord* grey) { return colour_plane<false>(colour, grey); }

// Checks nothing: w pixels must fit both rows, and the rows must not overlap, because plane_row
// declares them __restrict.
void GetBrightnessRow(const unsigned char* colour, unsigned char* grey, int32_t w) { plane_row<false>(colour, grey, w); }

int GetSaturation(const ImageRecord* colour, ImageRecord* grey) { return colour_plane<true>(colour, grey); }
