/*
 * Arithmetic and pixel work on packed bitmaps: one memory block holding a BITMAPINFOHEADER, then
 * its colour table, then rows padded to four bytes. Every address and size is derived from the
 * header, with a positive height meaning that the bottom row is stored first. The functions that
 * make a new block first put the source through shape_of, then take a zeroed block from
 * new_bitmap_like and fill its rows; sub-byte pixels are moved with the two bit-shift routines at
 * the end. Results are separate blocks from the ocr_mem allocator, which the caller owns, and a
 * null or 0 result reports refusal.
 */
#include "bitmapinfoutil.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "memcorewrapper.h"

namespace {

// An explicit biClrUsed wins at any depth, so even a 24-bit bitmap may have a table in front of
// its rows. The three entries for BI_BITFIELDS are the colour masks, 12 bytes that occupy the
// place of a table and must be skipped to reach the rows.
DWORD palette_entries(const BITMAPINFOHEADER* bitmap) {
    if (bitmap->biClrUsed != 0) return bitmap->biClrUsed;
    switch (bitmap->biBitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    case 32: return bitmap->biCompression == BI_BITFIELDS ? 3 : 0;
    default: return 0;
    }
}

// The height is widened before it is negated, because the most negative 32-bit value has no
// positive counterpart in 32 bits.
int64_t rows_of(const BITMAPINFOHEADER* bitmap) {
    const int64_t h = bitmap->biHeight;
    return h < 0 ? -h : h;
}

// A height of zero counts as top-down.
bool bottom_up(const BITMAPINFOHEADER* bitmap) { return bitmap->biHeight > 0; }

// What every operation that makes a new block needs to trust the header: a known depth,
// sizes that fit 32 bits, and a header at least as long as the record.
struct shape {
    // Bytes from one stored row to the next, padding included.
    LONG stride;
    // Row count without the sign that carries the row order.
    LONG height;
    LONG palette;
    // Stride times height, not the header's biSizeImage, which may be 0 or differ.
    LONG image;
};

// The size functions answer -1 for an unknown depth, a negative width or an overflow, so testing
// the signs is enough to catch all three. The limits on header and table length keep later offset
// sums small.
bool shape_of(const BITMAPINFOHEADER* bitmap, shape* s) {
    if (!bitmap || bitmap->biSize < sizeof(BITMAPINFOHEADER) || bitmap->biSize > 0x10000) return false;
    s->stride = bitmapinfoutil_stride(bitmap);
    s->palette = bitmapinfoutil_palette_count(bitmap);
    s->image = bitmapinfoutil_image_size(bitmap);
    if (s->stride < 0 || s->palette < 0 || s->image < 0 || s->palette > 0x10000) return false;
    s->height = static_cast<LONG>(rows_of(bitmap));
    return bitmapinfoutil_total_size(bitmap) >= 0;
}

// A new zeroed block of header + colour table + rows with the header of `from` and the given
// geometry. The colour table (same depth only) is copied; the block always holds the rows.
BITMAPINFOHEADER* new_bitmap_like(const BITMAPINFOHEADER* from, LONG width, LONG signed_height, WORD bits,
                                  DWORD size_image, bool keep_table = true) {
    BITMAPINFOHEADER h = *from;
    // Only the basic header is carried over, so the extra bytes of a longer one are dropped. The
    // table is therefore read at from->biSize but written straight after the short header.
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = width;
    h.biHeight = signed_height;
    h.biBitCount = bits;
    const bool same_depth = keep_table && bits == from->biBitCount;
    // A count that belonged to the old depth would misplace the rows; zero makes palette_entries
    // fall back to the default of the new depth.
    if (!same_depth) h.biClrUsed = 0;
    const LONG image = bitmapinfoutil_image_size(&h);
    if (image < 0) return nullptr;
    // DWORD(-1) asks for the computed size; any other value, 0 included, is stored as given. The
    // allocation below uses the computed size in either case.
    h.biSizeImage = size_image == DWORD(-1) ? DWORD(image) : size_image;
    const size_t palette = palette_entries(&h);
    // Zeroed memory matters to the callers: row padding stays 0, and reduce sets pixels by OR
    // alone.
    auto* out = static_cast<BITMAPINFOHEADER*>(ocr_mem_calloc(1, sizeof h + 4 * palette + size_t(image), OCR_MEM_HERE));
    if (!out) return nullptr;
    *out = h;
    if (same_depth && palette)
        memcpy(reinterpret_cast<BYTE*>(out) + sizeof h, reinterpret_cast<const BYTE*>(from) + from->biSize, 4 * palette);
    return out;
}

// Table entries are stored blue, green, red, unused, and the result is 0x00RRGGBB: bytes 10 20 30
// 00 (hex) give 0x302010. An index past the end of the table reads as black instead of running
// into the rows.
DWORD table_colour(const BITMAPINFOHEADER* bitmap, DWORD index) {
    if (index >= palette_entries(bitmap)) return 0;
    const BYTE* e = reinterpret_cast<const BYTE*>(bitmap) + bitmap->biSize + 4 * size_t(index);
    return DWORD(e[2]) << 16 | DWORD(e[1]) << 8 | e[0];
}

// Bits [first, first + count) of a run of bytes, most significant bit first.
void run_mask(BYTE* mask, size_t bytes, size_t first, size_t count) {
    memset(mask, 0, bytes);
    for (size_t i = first; i < first + count; ++i) mask[i >> 3] |= BYTE(0x80u >> (i & 7));
}

}  // namespace

// Rounds a row up to whole bytes, then to a multiple of four. A 1-bit row of 33 pixels needs 5
// bytes and takes 8; a 24-bit row of 5 pixels needs 15 and takes 16. The sum is done in 64 bits so
// that a width too large is answered with -1 instead of wrapping.
LONG bitmapinfoutil_stride(const BITMAPINFOHEADER* bitmap) {
    const int64_t w = bitmap->biWidth;
    if (w < 0) return -1;
    int64_t stride;
    switch (bitmap->biBitCount) {
    case 1: stride = ((w + 7) / 8 + 3) / 4 * 4; break;
    case 4: stride = (w / 2 + w % 2 + 3) / 4 * 4; break;
    case 8: stride = (w + 3) / 4 * 4; break;
    case 24: stride = (3 * w + 3) / 4 * 4; break;
    case 32: stride = 4 * w; break;
    default: return -1;
    }
    return stride > INT32_MAX ? -1 : static_cast<LONG>(stride);
}

LONG bitmapinfoutil_palette_count(const BITMAPINFOHEADER* bitmap) {
    DWORD n = palette_entries(bitmap);
    return n > INT32_MAX ? -1 : static_cast<LONG>(n);
}

LONG bitmapinfoutil_image_size(const BITMAPINFOHEADER* bitmap) {
    const LONG stride = bitmapinfoutil_stride(bitmap);
    if (stride < 0) return -1;
    // Both factors are at most 2^31, so the 64-bit product cannot overflow before it is compared.
    const int64_t size = int64_t(stride) * rows_of(bitmap);
    return size > INT32_MAX ? -1 : static_cast<LONG>(size);
}

// Bytes of the whole block. A nonzero biSizeImage takes precedence over the computed row size, so
// the two can differ. A 100 by 10 bitmap at 8 bits with a full table and biSizeImage 0 gives 40 +
// 1024 + 1000 = 2064.
LONG bitmapinfoutil_total_size(const BITMAPINFOHEADER* bitmap) {
    const LONG image = bitmapinfoutil_image_size(bitmap);
    const LONG palette = bitmapinfoutil_palette_count(bitmap);
    if (image < 0 || palette < 0) return -1;
    const int64_t total = int64_t(bitmap->biSize) + 4 * int64_t(palette) +
                          (bitmap->biSizeImage ? int64_t(bitmap->biSizeImage) : int64_t(image));
    return total > INT32_MAX ? -1 : static_cast<LONG>(total);
}

BYTE* bitmapinfoutil_bits(BITMAPINFOHEADER* bitmap) {
    return reinterpret_cast<BYTE*>(bitmap) + bitmap->biSize + 4 * static_cast<uint64_t>(palette_entries(bitmap));
}

const BYTE* bitmapinfoutil_bits(const BITMAPINFOHEADER* bitmap) {
    return bitmapinfoutil_bits(const_cast<BITMAPINFOHEADER*>(bitmap));
}

// Here y counts from the top of the picture whatever the storage order: with height 10, y = 0 is
// stored row 9 when bottom-up and stored row 0 when top-down. The range of y is not checked, and
// the header must have a depth that has a stride.
BYTE* bitmapinfoutil_row(BITMAPINFOHEADER* bitmap, LONG y) {
    const int64_t stored = bottom_up(bitmap) ? int64_t(bitmap->biHeight) - y - 1 : y;
    return bitmapinfoutil_bits(bitmap) + int64_t(bitmapinfoutil_stride(bitmap)) * stored;
}

const BYTE* bitmapinfoutil_row(const BITMAPINFOHEADER* bitmap, LONG y) {
    return bitmapinfoutil_row(const_cast<BITMAPINFOHEADER*>(bitmap), y);
}

// Returns the stored value, not a colour: a table index up to 8 bits, and for 24 bits blue, green
// and red in the top three bytes with the low byte 0. Neither x nor y is checked.
DWORD bitmapinfoutil_read_pixel(const BITMAPINFOHEADER* bitmap, LONG x, LONG y) {
    const BYTE* row = bitmapinfoutil_row(bitmap, y);
    switch (bitmap->biBitCount) {
    // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted down by 5.
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4: return (x & 1) ? row[x >> 1] & 0x0Fu : row[x >> 1] >> 4;
    case 8: return row[x];
    case 24: {
        const BYTE* p = row + 3 * size_t(x);
        return DWORD(p[0]) << 24 | DWORD(p[1]) << 16 | DWORD(p[2]) << 8;
    }
    case 32: {
        DWORD v;
        memcpy(&v, row + 4 * size_t(x), 4);
        return v;
    }
    default: return 0;
    }
}

DWORD bitmapinfoutil_get_pixel(const BITMAPINFOHEADER* bitmap, LONG x, LONG y) {
    const DWORD raw = bitmapinfoutil_read_pixel(bitmap, x, y);
    switch (bitmap->biBitCount) {
    case 1:
    case 4:
    case 8: return table_colour(bitmap, raw);
    // Turns the raw order, blue on top, into 0x00RRGGBB: blue drops to the low byte, green moves
    // to the middle and red goes up to bits 16-23.
    case 24: return (raw >> 24) | ((raw >> 8) & 0xFF00u) | ((raw << 8) & 0xFF0000u);
    // Drops the top byte; the masks of a BI_BITFIELDS bitmap are not consulted.
    case 32: return raw & 0xFFFFFFu;
    default: return 0;
    }
}

// Returns bare rows, without header or table, in the requested order and with the source stride.
// Only the order of rows changes, never the pixels within one.
BYTE* bitmapinfoutil_copy_rows_flipped(const BITMAPINFOHEADER* bitmap, int top_down) {
    shape s;
    if (!shape_of(bitmap, &s)) return nullptr;
    auto* out = static_cast<BYTE*>(ocr_mem_malloc(size_t(s.image), OCR_MEM_HERE));
    if (!out) return nullptr;
    const BYTE* bits = bitmapinfoutil_bits(bitmap);
    const bool same = top_down ? !bottom_up(bitmap) : bottom_up(bitmap);
    if (same) {
        memcpy(out, bits, size_t(s.image));
    } else {
        for (LONG r = 0; r < s.height; ++r)
            memcpy(out + size_t(r) * s.stride, bits + size_t(s.height - 1 - r) * s.stride, size_t(s.stride));
    }
    return out;
}

// The sign of the height is kept, so rows convert one to one in storage order. 32-bit input is
// refused.
BITMAPINFOHEADER* bitmapinfoutil_to_24bit(const BITMAPINFOHEADER* bitmap) {
    shape s;
    if (!shape_of(bitmap, &s)) return nullptr;
    const WORD bits = bitmap->biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return nullptr;
    BITMAPINFOHEADER* out = new_bitmap_like(bitmap, bitmap->biWidth, bitmap->biHeight, 24, 0, false);
    if (!out) return nullptr;
    out->biClrImportant = 0;
    const LONG stride = bitmapinfoutil_stride(out);
    // Source and result have their own strides: 10 pixels take 12 bytes at 8 bits and 32 at 24
    // bits.
    const BYTE* from = bitmapinfoutil_bits(bitmap);
    BYTE* to = bitmapinfoutil_bits(out);
    if (bits == 24) {
        // The rows only: a colour table in front of them is not part of a plain 24-bit page.
        memcpy(to, from, size_t(s.image));
        return out;
    }
    const LONG w = bitmap->biWidth;
    for (LONG r = 0; r < s.height; ++r) {
        const BYTE* src = from + size_t(r) * s.stride;
        BYTE* dst = to + size_t(r) * stride;
        for (LONG x = 0; x < w; ++x) {
            DWORD index;
            if (bits == 1) index = (src[x >> 3] >> (7 - (x & 7))) & 1u;
            else if (bits == 4) index = (x & 1) ? src[x >> 1] & 0x0Fu : src[x >> 1] >> 4;
            else index = src[x];
            const DWORD c = table_colour(bitmap, index);
            // Stored as blue, green, red, the reverse of how the value reads in hex.
            dst[3 * x] = BYTE(c);
            dst[3 * x + 1] = BYTE(c >> 8);
            dst[3 * x + 2] = BYTE(c >> 16);
        }
    }
    return out;
}

// The positive height makes the result bottom-up, and the zeroed rows make every pixel colour0.
// The 8 extra bytes are the two table entries that palette_entries assumes for 1 bit when
// biClrUsed is 0.
BITMAPINFOHEADER* bitmapinfoutil_create_mono(LONG width, LONG height, DWORD colour0, DWORD colour1) {
    if (width <= 0 || height <= 0) return nullptr;
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = 1;
    const LONG image = bitmapinfoutil_image_size(&h);
    if (image < 0) return nullptr;
    h.biSizeImage = DWORD(image);
    auto* out = static_cast<BITMAPINFOHEADER*>(ocr_mem_calloc(1, sizeof h + 8 + size_t(image), OCR_MEM_HERE));
    if (!out) return nullptr;
    *out = h;
    BYTE* table = reinterpret_cast<BYTE*>(out) + sizeof h;
    memcpy(table, &colour0, 4);
    memcpy(table + 4, &colour1, 4);
    return out;
}

// The input rows come top row first and are turned to bottom-up through bitmapinfoutil_row. A 0
// bit is white and a 1 bit black, so a row_length shorter than the stride leaves the remainder
// white.
BITMAPINFOHEADER* bitmapinfoutil_create_mono_from_bits(const BYTE* bits, LONG width, LONG height, LONG row_length) {
    if (!bits || row_length < 0) return nullptr;
    BITMAPINFOHEADER* out = bitmapinfoutil_create_mono(width, height, 0x00FFFFFFu, 0);
    if (!out) return nullptr;
    // A longer input row would spill into the neighbouring row, or past the block for the last one
    // stored.
    if (row_length > bitmapinfoutil_stride(out)) {
        ocr_mem_free(out, OCR_MEM_HERE);
        return nullptr;
    }
    for (LONG y = 0; y < height; ++y)
        memcpy(bitmapinfoutil_row(out, y), bits + size_t(y) * row_length, size_t(row_length));
    return out;
}

BITMAPINFOHEADER* bitmapinfoutil_crop(const BITMAPINFOHEADER* bitmap, LONG x1, LONG y1, LONG x2, LONG y2) {
    return bitmapinfoutil_crop_ex(bitmap, x1, y1, x2, y2, 0);
}

// The window is half-open: x2 and y2 lie just outside it. Mode 0 counts y from the top of the
// picture, mode 2 counts from the last stored row, and other modes count stored rows directly. An
// empty window, or one reaching outside the bitmap, is refused, not clipped.
BITMAPINFOHEADER* bitmapinfoutil_crop_ex(const BITMAPINFOHEADER* bitmap, LONG x1, LONG y1, LONG x2, LONG y2,
                                         int mode) {
    shape s;
    if (!shape_of(bitmap, &s)) return nullptr;
    const LONG H = s.height;
    if (x1 < 0 || y1 < 0 || x1 >= x2 || y1 >= y2 || x2 > bitmap->biWidth || y2 > H) return nullptr;
    const WORD bits = bitmap->biBitCount;
    if ((mode == 0 && bottom_up(bitmap)) || mode == 2) {
        // Mirrors the range into stored rows: with H = 100, rows 10 to 30 become 70 to 90. The old
        // y1 is saved because both new values depend on the old ones.
        const LONG top = y1;
        y1 = H - y2;
        y2 = H - top;
    }
    const LONG w = x2 - x1, h = y2 - y1;
    BITMAPINFOHEADER* out = new_bitmap_like(bitmap, w, bitmap->biHeight < 0 ? -h : h, bits, DWORD(-1));
    if (!out) return nullptr;
    const LONG stride = bitmapinfoutil_stride(out);
    const BYTE* from = bitmapinfoutil_bits(bitmap);
    BYTE* to = bitmapinfoutil_bits(out);
    // Bit and nibble rows go through a work row: masked to the window, shifted to bit 0.
    const size_t first = bits == 1 ? size_t(x1) / 8 : size_t(x1) / 2;
    // The bytes first to last - 1 cover the window. For 1 bit with x1 = 10 and x2 = 21, that is
    // bytes 1 and 2, shift is 2 and end_bits is 5, so the last byte is masked with 0xF8.
    const size_t last = bits == 1 ? (size_t(x2) + 7) / 8 : (size_t(x2) + 1) / 2;
    const int shift = bits == 1 ? int(x1 % 8) : 4 * int(x1 % 2);
    const int end_bits = bits == 1 ? int(x2 % 8) : 4 * int(x2 % 2);
    BYTE* work = nullptr;
    if (bits == 1 || bits == 4) {
        work = static_cast<BYTE*>(ocr_mem_malloc(last - first + 1, OCR_MEM_HERE));
        if (!work) {
            ocr_mem_free(out, OCR_MEM_HERE);
            return nullptr;
        }
    }
    const size_t bpp = bits / 8;
    for (LONG r = 0; r < h; ++r) {
        const BYTE* src = from + size_t(y1 + r) * s.stride;
        BYTE* dst = to + size_t(r) * stride;
        if (bits >= 8) {
            memcpy(dst, src + size_t(x1) * bpp, size_t(w) * bpp);
            continue;
        }
        const size_t n = last - first;
        memcpy(work, src + first, n);
        work[0] &= BYTE(0xFFu >> shift);
        // Clears the pixels right of x2 so that they do not end up in the padding of the new row.
        // This must precede the shift, since end_bits refers to source positions. With a single
        // byte, both masks apply to it.
        if (end_bits) work[n - 1] &= BYTE(0xFFu << (8 - end_bits));
        bitmapinfoutil_shift_bits_left(work, n, shift);
        // The result can need fewer bytes than the work row: x1 = 7 and x2 = 9 touch two source
        // bytes but yield two pixels in one.
        memcpy(dst, work, bits == 1 ? (size_t(w) + 7) / 8 : (size_t(w) + 1) / 2);
    }
    ocr_mem_free(work, OCR_MEM_HERE);
    return out;
}

// Depth and row order must agree, as pixels are copied without conversion; the colour tables are
// not compared, so indices keep their value and may show other colours. The position is that of
// the source's top left corner in the destination.
int bitmapinfoutil_paste(const BITMAPINFOHEADER* source, BITMAPINFOHEADER* destination, LONG x, LONG y) {
    shape s, d;
    if (!shape_of(source, &s) || !shape_of(destination, &d)) return 0;
    if (source->biBitCount != destination->biBitCount) return 0;
    if (bottom_up(source) != bottom_up(destination)) return 0;
    return bitmapinfoutil_copy_rect(bitmapinfoutil_bits(source), source->biWidth, s.height, s.stride,
                                    source->biBitCount, bitmapinfoutil_bits(destination), destination->biWidth,
                                    d.height, d.stride, x, y, bottom_up(source));
}

// Works on bare rows, with x and y counted from the top left of the picture. The source must fit
// entirely, because nothing is clipped; an empty source inside the bounds succeeds without
// touching anything.
int bitmapinfoutil_copy_rect(const BYTE* source, LONG source_width, LONG source_height, LONG source_stride,
                             int bit_count, BYTE* destination, LONG width, LONG height, LONG stride, LONG x, LONG y,
                             int bottom_up_rows) {
    if (x < 0 || y < 0 || source_width < 0 || source_height < 0) return 0;
    if (int64_t(width) < int64_t(source_width) + x || int64_t(height) < int64_t(source_height) + y) return 0;
    if (bit_count != 1 && bit_count != 4 && bit_count != 8 && bit_count != 24 && bit_count != 32) return 0;
    const LONG w = source_width;
    if (w == 0 || source_height == 0) return 1;
    // Bits (or nibbles) per pixel and the pasted run in the work row.
    const size_t unit = bit_count < 8 ? size_t(bit_count) : 0;
    size_t work_bytes = 0, lead = 0, source_bytes = 0;
    BYTE* work = nullptr;
    BYTE* mask = nullptr;
    if (unit) {
        // Bit offset of the first pixel in its destination byte. For 1 bit, x = 13 and w = 6 give
        // lead 5, one source byte but two work bytes, and the mask 07 E0 (hex).
        lead = size_t(x % (8 / LONG(unit))) * unit;
        source_bytes = (size_t(w) * unit + 7) / 8;
        work_bytes = (size_t(w) * unit + lead + 7) / 8;
        work = static_cast<BYTE*>(ocr_mem_malloc(2 * work_bytes, OCR_MEM_HERE));
        if (!work) return 0;
        mask = work + work_bytes;
        run_mask(mask, work_bytes, lead, size_t(w) * unit);
    }
    for (LONG i = 0; i < source_height; ++i) {
        // Both sides count from their own end when bottom-up: source height 3, height 10 and y = 2
        // send source row 2 to destination row 7 first.
        const LONG sr = bottom_up_rows ? source_height - 1 - i : i;
        const LONG dr = bottom_up_rows ? height - 1 - (y + i) : y + i;
        const BYTE* src = source + size_t(sr) * source_stride;
        BYTE* dst = destination + size_t(dr) * stride;
        if (!unit) {
            const size_t bpp = size_t(bit_count) / 8;
            memcpy(dst + size_t(x) * bpp, src, size_t(w) * bpp);
            continue;
        }
        // The work row still holds the previous shifted row, and the source may fill one byte less
        // than the work row needs.
        memset(work, 0, work_bytes);
        memcpy(work, src, source_bytes);
        bitmapinfoutil_shift_bits_right(work, work_bytes, int(lead));
        BYTE* to = dst + size_t(x) * unit / 8;
        // Only bits under the mask are replaced, so neighbouring pixels sharing the first and last
        // byte survive, and stray source bits beyond the width are discarded.
        for (size_t b = 0; b < work_bytes; ++b) to[b] = BYTE((to[b] & ~mask[b]) | (work[b] & mask[b]));
    }
    ocr_mem_free(work, OCR_MEM_HERE);
    return 1;
}

// Keeps one pixel out of each factor by factor cell, with no averaging. Sizes round up: width 10
// with factor 3 gives 4 pixels, taken from x = 0, 3, 6 and 9. The sign of the height is kept even
// with flip, so flip turns the picture upside down.
BITMAPINFOHEADER* bitmapinfoutil_reduce(const BITMAPINFOHEADER* bitmap, int factor, int flip) {
    shape s;
    if (factor < 1 || !shape_of(bitmap, &s)) return nullptr;
    const WORD bits = bitmap->biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return nullptr;
    const LONG a = factor;
    const LONG w = LONG((int64_t(bitmap->biWidth) + a - 1) / a);
    const LONG h = LONG((int64_t(s.height) + a - 1) / a);
    BITMAPINFOHEADER* out = new_bitmap_like(bitmap, w, bitmap->biHeight < 0 ? -h : h, bits, 0);
    if (!out) return nullptr;
    const LONG stride = bitmapinfoutil_stride(out);
    const BYTE* from = bitmapinfoutil_bits(bitmap);
    BYTE* to = bitmapinfoutil_bits(out);
    // Halving 1-bit rows: the even bits of a byte as a nibble.
    static const struct even_bits {
        BYTE v[256];
        // Bits 7, 5, 3 and 1 move to bits 3, 2, 1 and 0: 0xA0 becomes 0x0C. The table is filled
        // once, on the first call that reaches it.
        even_bits() {
            for (int b = 0; b < 256; ++b)
                v[b] = BYTE(((b >> 4) & 8) | ((b >> 3) & 4) | ((b >> 2) & 2) | ((b >> 1) & 1));
        }
    } halves;
    for (LONG n = 0; n < h; ++n) {
        // Sampling starts at the last stored row, which is the top of the picture when bottom-up.
        // As h is rounded up, (h - 1) * a stays below the height and the index never goes
        // negative.
        const BYTE* src = from + size_t(s.height - 1 - int64_t(n) * a) * s.stride;
        // Without flip, the rows are filled from the end too, which preserves the storage order.
        BYTE* dst = to + size_t(flip ? n : h - 1 - n) * stride;
        switch (bits) {
        case 1:
            if (a == 1) {
                memcpy(dst, src, size_t(stride));
            } else if (a == 2) {
                // Each full output byte consumes two source bytes, 16 pixels. The loop after it
                // handles the last w % 8 pixels singly, so no byte beyond the source pixels is
                // needed.
                const LONG full = w / 8;
                for (LONG b = 0; b < full; ++b)
                    dst[b] = BYTE(halves.v[src[2 * b]] << 4 | halves.v[src[2 * b + 1]]);
                for (LONG j = full * 8; j < w; ++j)
                    if ((src[j >> 2] >> (7 - ((2 * j) & 7))) & 1) dst[j >> 3] |= BYTE(0x80u >> (j & 7));
            } else {
                for (LONG j = 0; j < w; ++j) {
                    const size_t sx = size_t(j) * a;
                    if ((src[sx >> 3] >> (7 - (sx & 7))) & 1) dst[j >> 3] |= BYTE(0x80u >> (j & 7));
                }
            }
            break;
        case 4:
            for (LONG j = 0; j < w; ++j) {
                const size_t sx = size_t(j) * a;
                const BYTE v = (sx & 1) ? src[sx >> 1] & 0x0F : src[sx >> 1] >> 4;
                // The even pixel goes in the high nibble; OR is sufficient because the row starts
                // zeroed.
                dst[j >> 1] |= BYTE((j & 1) ? v : v << 4);
            }
            break;
        case 8:
            for (LONG j = 0; j < w; ++j) dst[j] = src[size_t(j) * a];
            break;
        default:
            for (LONG j = 0; j < w; ++j) {
                const BYTE* p = src + 3 * size_t(j) * a;
                dst[3 * j] = p[0];
                dst[3 * j + 1] = p[1];
                dst[3 * j + 2] = p[2];
            }
            break;
        }
    }
    return out;
}

// Puts the 14-byte BMP file header in front of the block and writes the block as it lies in
// memory, so header, table and rows must be contiguous.
int bitmapinfoutil_write_bmp(const BITMAPINFOHEADER* bitmap, const char* path) {
    const LONG total = bitmapinfoutil_total_size(bitmap);
    const LONG palette = bitmapinfoutil_palette_count(bitmap);
    if (!path || total < 0 || int64_t(total) + 14 > INT32_MAX) return 0;
    FILE* f = fopen(path, "wb");
    if (!f) return 0;
    BYTE head[14] = {'B', 'M'};
    const DWORD size = DWORD(total) + 14;
    // Position of the rows in the file: 14 + 40 + 1024 = 1078 for 8 bits with a full table.
    const DWORD offset = 14 + bitmap->biSize + 4 * DWORD(palette);
    for (int i = 0; i < 4; ++i) {
        // Written byte by byte, low byte first, as the format requires; bytes 6 to 9 stay 0.
        head[2 + i] = BYTE(size >> (8 * i));
        head[10 + i] = BYTE(offset >> (8 * i));
    }
    fwrite(head, 1, sizeof head, f);
    fwrite(bitmap, 1, size_t(total), f);
    fclose(f);
    return 1;
}

// Treats the buffer as one long bit string: 12 34 (hex) shifted by 4 becomes 23 40. A k outside 1
// to 7 changes nothing, so callers can pass 0 for aligned pixels.
void bitmapinfoutil_shift_bits_left(BYTE* buffer, size_t length, int k) {
    if (k <= 0 || k > 7 || length == 0) return;
    // Runs forward because each byte needs its right neighbour before that one is shifted.
    for (size_t i = 0; i + 1 < length; ++i) buffer[i] = BYTE(buffer[i] << k | buffer[i + 1] >> (8 - k));
    buffer[length - 1] = BYTE(buffer[length - 1] << k);
}

void bitmapinfoutil_shift_bits_right(BYTE* buffer, size_t length, int k) {
    if (k <= 0 || k > 7 || length == 0) return;
    // Runs backward, since each byte takes bits from its unshifted left neighbour: 12 34 (hex) by
    // 4 becomes 01 23. Bits leaving the last byte are lost, which is why copy_rect counts lead
    // into its work length.
    for (size_t i = length - 1; i > 0; --i) buffer[i] = BYTE(buffer[i] >> k | buffer[i - 1] << (8 - k));
    buffer[0] = BYTE(buffer[0] >> k);
}
