/*
 * Takes mean colours of the colour image under 1-bit masks and registers them in the palette slots
 * of pages, cell areas, characters, ruled lines and blocks. getcolor_measure does the averaging,
 * and getcolor_measure_box turns its result into a slot with a validity flag. The background
 * procedures first draw known content into a scratch mask, then measure what stays uncovered.
 * Tables are walked recursively, a cell area getting its background before the objects inside it.
 * Memory failure comes back as 1 and stops the walk, while a box without usable pixels merely
 * leaves a default colour marked invalid.
 */
#include "getcolor.h"

#include <string.h>

#include <algorithm>

#include "core_services.h"
#include "dibutil.h"

namespace {

// Bits run from the high end of each byte, so pixel 10 is bit 5 of byte 1. Nothing is checked
// here: callers clip the coordinates first.
inline bool mask_bit(const BYTE* bits, int32_t bpl, int32_t x, int32_t y) {
    return (bits[size_t(y) * size_t(bpl) + size_t(x >> 3)] >> (7 - (x & 7))) & 1;
}

int32_t bytes_per_line(const ocr_image_args* m) { return int32_t(int16_t(m->resolution_and_stride >> 16)); }

bool empty_box(const ocr_rect& r) { return !r.left && !r.top && !r.right && !r.bottom; }

struct sums {
    uint64_t r = 0, g = 0, b = 0;
    uint64_t n = 0;
    void add(uint32_t p) {
        r += (p >> 16) & 0xFF;
        g += (p >> 8) & 0xFF;
        b += p & 0xFF;
        ++n;
    }
};

// Widest rectangle the row method takes. It sizes the stack buffers of measure_rows and keeps the
// 32-bit row totals in range: 4096 x 255 is 1,044,480.
constexpr int32_t kRowLimit = 4096;

// Each mask byte as eight 0/1 bytes, the leftmost pixel first.
struct byte_spread {
    uint64_t of[256];
    // Bit 0x80 >> j sets byte j counted from the low end, so on a little-endian machine memcpy
    // writes the leftmost pixel first. The value 0xA0 becomes the bytes 1, 0, 1, 0, 0, 0, 0, 0.
    constexpr byte_spread() : of() {
        for (int v = 0; v < 256; ++v)
            for (int j = 0; j < 8; ++j)
                if (v & (0x80 >> j)) of[v] |= uint64_t(1) << (8 * j);
    }
};
constexpr byte_spread kSpread;

// The mask bytes holding pixels x1..x1 + n - 1 spread out, 1 where the bit is the wanted
// one; pixel x1 lands at out[x1 & 7].
void unpack_row(const BYTE* row, int32_t x1, int32_t n, bool want, uint8_t* out) {
    // Whole mask bytes are unpacked, so up to 7 flags on either side of the range are written too.
    // With x1 = 7 and n = 4096 that makes 513 bytes or 4104 flags, which the 16 spare bytes of the
    // caller's rows take in.
    const int32_t first = x1 >> 3, last = (x1 + n - 1) >> 3;
    const uint64_t flip = want ? 0 : 0x0101010101010101ull;
    for (int32_t k = first; k <= last; ++k) {
        const uint64_t v = kSpread.of[row[k]] ^ flip;
        memcpy(out + 8 * (k - first), &v, 8);
    }
}

// The sums of a 24-bit image under a mask of its own scale, one row at a time with the
// class and inner tests as 0/1 factors, so that the row loops stay free of branches. The
// sum of every pixel is left to the caller (only wanted when the class is empty).
void measure_rows(const BYTE* bits, int32_t bpl, const BYTE* pixels, size_t stride, int32_t x1, int32_t y1,
                  int32_t x2, int32_t y2, bool want, sums* cls, sums* inner) {
    const int32_t n = x2 - x1 + 1, off = x1 & 7;
    // Three rows rotate: above, current and below. The row above is unset on the first pass and
    // the row below is stale on the last, but neither is read then, because inside is false on
    // both passes.
    uint8_t flags[3][kRowLimit + 16];
    uint8_t *up = flags[0], *cur = flags[1], *down = flags[2];
    unpack_row(bits + size_t(y1) * size_t(bpl), x1, n, want, cur);
    for (int32_t y = y1; y <= y2; ++y) {
        if (y < y2) unpack_row(bits + size_t(y + 1) * size_t(bpl), x1, n, want, down);
        const BYTE* p = pixels + size_t(y) * stride + size_t(x1) * 3;
        const uint8_t *c0 = cur + off, *u0 = up + off, *d0 = down + off;
        uint32_t r = 0, g = 0, b = 0, c = 0, ir = 0, ig = 0, ib = 0, ic = 0;
        const bool inside = y > y1 && y < y2;
        // The two end columns count for the class but not as inner pixels, since they have a
        // neighbour outside the rectangle. In a one-column rectangle both ends are the same pixel,
        // and the break keeps it from being added twice.
        for (int32_t i : {0, n - 1}) {
            if (i == n - 1 && n == 1) break;
            const uint32_t f = c0[i];
            b += f * p[3 * i], g += f * p[3 * i + 1], r += f * p[3 * i + 2], c += f;
        }
        if (inside) {
            for (int32_t i = 1; i < n - 1; ++i) {
                const uint32_t f = c0[i];
                // An inner pixel is a wanted one with at least one wanted neighbour to the left,
                // right, above or below, so a lone speck drops out.
                const uint32_t e = f & (c0[i - 1] | c0[i + 1] | u0[i] | d0[i]);
                const uint32_t pb = p[3 * i], pg = p[3 * i + 1], pr = p[3 * i + 2];
                b += f * pb, g += f * pg, r += f * pr, c += f;
                ib += e * pb, ig += e * pg, ir += e * pr, ic += e;
            }
        } else {
            for (int32_t i = 1; i < n - 1; ++i) {
                const uint32_t f = c0[i];
                b += f * p[3 * i], g += f * p[3 * i + 1], r += f * p[3 * i + 2], c += f;
            }
        }
        cls->r += r, cls->g += g, cls->b += b, cls->n += c;
        inner->r += ir, inner->g += ig, inner->b += ib, inner->n += ic;
        uint8_t* t = up;
        up = cur, cur = down, down = t;
    }
}

// Every pixel of the rectangle of a 24-bit image.
void sum_all(const BYTE* pixels, size_t stride, int32_t x1, int32_t y1, int32_t x2, int32_t y2, sums* all) {
    const int32_t n = x2 - x1 + 1;
    for (int32_t y = y1; y <= y2; ++y) {
        const BYTE* p = pixels + size_t(y) * stride + size_t(x1) * 3;
        uint32_t r = 0, g = 0, b = 0;
        for (int32_t i = 0; i < n; ++i) b += p[3 * i], g += p[3 * i + 1], r += p[3 * i + 2];
        all->r += r, all->g += g, all->b += b, all->n += uint64_t(n);
    }
}

// Registers the colour on the slot with the validity; 0, or 1 on memory failure.
int put(ocr_palette* palette, ocr_color_slot* slot, int red, int green, int blue, int valid) {
    if (!palette_add_rgb(palette, slot, red, green, blue)) return 1;
    slot->valid = valid;
    return 0;
}

// Sets the rectangle of image pixels, scaled by u, into the mask.
void set_image_rect(ocr_image_args* mask, const ocr_rect& r, int32_t u) {
    // Image pixel c covers mask columns c * u to c * u + u - 1, so with u = 3 the columns 2 to 4
    // become 6 to 14.
    getcolor_set_rect(mask, int32_t(r.left) * u, int32_t(r.top) * u, int32_t(r.right) * u + u - 1,
                      int32_t(r.bottom) * u + u - 1);
}

ocr_point start_of(const ocr_rect& r) { return OCR_POINT(r.left, r.top); }
ocr_point end_of(const ocr_rect& r) { return OCR_POINT(r.right, r.bottom); }

}  // namespace

int32_t getcolor_mask_width(const ocr_image_args* mask) { return mask ? bytes_per_line(mask) * 8 : 0; }
int32_t getcolor_mask_height(const ocr_image_args* mask) { return mask ? int32_t(int16_t(mask->height)) : 0; }
int32_t getcolor_image_height(const BITMAPINFOHEADER* image) {
    return image->biHeight < 0 ? -image->biHeight : image->biHeight;
}

// The ones subtracted fit a mask enlarged to (height - 1) * scale + 1 rows: 100 image rows and 298
// mask rows give 297 / 99 = 3. An image one row high would divide by zero, so it gets scale 1
// directly.
int32_t getcolor_scale(const ocr_image_args* mask, const BITMAPINFOHEADER* image) {
    const int32_t h = getcolor_image_height(image);
    const int32_t mh = getcolor_mask_height(mask);
    if (h <= 1 || mh <= 1) return 1;
    return std::max<int32_t>(1, (mh - 1) / (h - 1));
}

uint32_t getcolor_read_pixel(const BITMAPINFOHEADER* image, int32_t x, int32_t y) {
    if (!image || x < 0 || y < 0 || x >= image->biWidth || y >= getcolor_image_height(image)) return 0xFFFFFF;
    const BYTE* row = dibutil_get_bits(image) + size_t(y) * dibutil_row_stride(image);
    uint32_t index;
    switch (image->biBitCount) {
    case 24: {
        const BYTE* p = row + size_t(x) * 3;
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    case 8: index = row[x]; break;
    case 4: index = (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF; break;
    case 1: index = (row[x >> 3] >> (7 - (x & 7))) & 1; break;
    default: return 0xFFFFFF;
    }
    // An index past the colour table counts as white instead of reading beyond the table.
    if (index >= dibutil_get_color_count(image)) return 0xFFFFFF;
    const BYTE* e = reinterpret_cast<const BYTE*>(image) + 40 + 4 * size_t(index);
    return uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
}

int getcolor_measure(const ocr_image_args* mask, const BITMAPINFOHEADER* image, int32_t x1, int32_t y1, int32_t x2,
                     int32_t y2, int* red, int* green, int* blue, int type, int* none) {
    *red = *green = *blue = 0;
    if (none) *none = 1;
    if (!mask || !mask->bits || !image || image->biWidth <= 0) return 8;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    const int32_t w = image->biWidth, h = getcolor_image_height(image);
    // The rectangle is clipped to the image before scaling and to the mask after it. Both are
    // needed, because the mask width includes row padding and can exceed the picture.
    x1 = std::max(x1, 0), y1 = std::max(y1, 0);
    x2 = std::min(x2, w - 1), y2 = std::min(y2, h - 1);
    if (x1 > x2 || y1 > y2) return 8;
    const int32_t u = getcolor_scale(mask, image);
    const int32_t mw = getcolor_mask_width(mask), mh = getcolor_mask_height(mask), bpl = bytes_per_line(mask);
    const int32_t mx1 = x1 * u, my1 = y1 * u;
    const int32_t mx2 = std::min(x2 * u + u - 1, mw - 1), my2 = std::min(y2 * u + u - 1, mh - 1);
    if (mx1 > mx2 || my1 > my2) return 8;

    const bool foreground = type == kGetcolorForeground || type == kGetcolorForegroundToo;
    // The sparse type samples every third row and column, about a ninth of the pixels; its
    // neighbour test still looks at the directly adjacent mask bits.
    const int32_t step = type == kGetcolorBackgroundSparse ? 3 : 1;
    const bool want = foreground;
    const BYTE* bits = mask->bits;
    sums all, cls, inner;
    // The row method needs 24-bit pixels, one mask pixel per image pixel, no skipping and a row
    // that fits its buffers. Its class and inner sums equal those of the loop below, so the choice
    // does not change the colour.
    if (image->biBitCount == 24 && u == 1 && step == 1 && mx2 - mx1 + 1 <= kRowLimit) {
        measure_rows(bits, bpl, dibutil_get_bits(image), dibutil_row_stride(image), mx1, my1, mx2, my2, want, &cls,
                     &inner);
        if (foreground && !cls.n) sum_all(dibutil_get_bits(image), dibutil_row_stride(image), mx1, my1, mx2, my2, &all);
    } else {
        for (int32_t y = my1; y <= my2; y += step) {
            const bool edge_row = y == my1 || y == my2;
            for (int32_t x = mx1; x <= mx2; x += step) {
                // Dividing by u maps the mask pixel back to its image pixel, which is thus
                // weighted by how many of its mask pixels belong to the class.
                const uint32_t p = getcolor_read_pixel(image, x / u, y / u);
                if (foreground) all.add(p);
                if (mask_bit(bits, bpl, x, y) != want) continue;
                cls.add(p);
                // Edge pixels stay out of the inner sum, which also keeps the neighbour reads
                // inside the rectangle.
                if (edge_row || x == mx1 || x == mx2) continue;
                if (mask_bit(bits, bpl, x - 1, y) == want || mask_bit(bits, bpl, x + 1, y) == want ||
                    mask_bit(bits, bpl, x, y - 1) == want || mask_bit(bits, bpl, x, y + 1) == want)
                    inner.add(p);
            }
        }
    }
    const uint64_t s = uint64_t(std::max(mx2 - mx1 + 1, my2 - my1 + 1));
    // Inner pixels are used when there are at least as many as the longer side is long: a 20 x 10
    // box needs 20. With fewer the whole class is averaged, and with an empty class every pixel of
    // the box. That last sum is gathered for foreground types only, so a fully covered background
    // ends in 8.
    const sums* used = inner.n >= s ? &inner : cls.n ? &cls : &all;
    if (!used->n) return 8;
    *red = int(used->r / used->n);
    *green = int(used->g / used->n);
    *blue = int(used->b / used->n);
    if (none) *none = 0;
    return 0;
}

int getcolor_measure_box(const ocr_image_args* mask, const BITMAPINFOHEADER* image, ocr_point start, ocr_point end,
                         ocr_color_slot* slot, int type, ocr_palette* palette) {
    int r, g, b, none;
    if (getcolor_measure(mask, image, OCR_POINT_X(start), OCR_POINT_Y(start), OCR_POINT_X(end), OCR_POINT_Y(end), &r,
                         &g, &b, type, &none) == 0)
        return put(palette, slot, r, g, b, 1);
    // The default colour goes into the palette as well, so this call can fail for lack of memory
    // just like the measured case.
    const int d = type == kGetcolorBackground ? 255 : 0;
    return put(palette, slot, d, d, d, 0);
}

int getcolor_make_mask(const ocr_image_args* like, ocr_image_args* mask) {
    *mask = *like;
    // The record was copied from like, so its rectangle list is dropped here; the mask would
    // otherwise share a list it does not own.
    mask->rects = nullptr;
    mask->rect_count = 0;
    const size_t bytes = size_t(std::max(0, bytes_per_line(like))) * size_t(std::max(0, getcolor_mask_height(like)));
    // At least one byte is requested, so that a null result means failure and not merely an empty
    // mask.
    BYTE* bits = COLOR_ALLOC(BYTE, bytes ? bytes : 1);
    mask->bits = bits;
    return bits ? 0 : 1;
}

void getcolor_free_mask(ocr_image_args* mask) {
    COLOR_FREE(mask->bits);
    mask->bits = nullptr;
}

void getcolor_set_rect(ocr_image_args* mask, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    const int32_t bpl = bytes_per_line(mask);
    x1 = std::max(x1, 0), y1 = std::max(y1, 0);
    x2 = std::min(x2, getcolor_mask_width(mask) - 1), y2 = std::min(y2, getcolor_mask_height(mask) - 1);
    if (x1 > x2 || y1 > y2) return;
    BYTE* bits = const_cast<BYTE*>(mask->bits);
    for (int32_t y = y1; y <= y2; ++y) {
        BYTE* row = bits + size_t(y) * size_t(bpl);
        // Bits are only added, so overlapping rectangles may be drawn in any order.
        for (int32_t x = x1; x <= x2; ++x) row[x >> 3] |= BYTE(0x80 >> (x & 7));
    }
}

int getcolor_page_background(const BITMAPINFOHEADER* image, const ocr_image_args* text, ocr_doc_area* page,
                             ocr_palette* palette) {
    // The mask covers the colour image itself, one bit per pixel.
    ocr_image_args like{};
    // Rows are rounded up to whole 32-bit words: 100 pixels take 131 / 32 * 4 = 16 bytes. With the
    // image's own height the scale works out as 1.
    like.resolution_and_stride = OCR_IMAGE_WORD(0, (image->biWidth + 31) / 32 * 4);
    like.height = getcolor_image_height(image);
    ocr_image_args mask;
    if (getcolor_make_mask(&like, &mask)) return 1;
    for (uint32_t i = 0; i < page->block_count; ++i) {
        // Blocks of kinds 0 to 2 are covered as whole rectangles here, whereas
        // getcolor_cell_background covers kind 0 character by character.
        const ocr_doc_block* b = page->blocks[i];
        if (b && b->kind >= 0 && b->kind <= 2) set_image_rect(&mask, b->rect, 1);
    }
    for (int32_t i = 0; page->hints && i < page->hint_count; ++i) set_image_rect(&mask, page->hints[i], 1);
    const ocr_rect& r = page->rect;
    int red, green, blue, none, rc;
    // Three attempts in turn: pixels outside the blocks and hints, then pixels outside the ink of
    // the text image if the first gave no sample, and last black marked invalid.
    if (getcolor_measure(&mask, image, r.left, r.top, r.right, r.bottom, &red, &green, &blue,
                         kGetcolorBackgroundSparse, &none) == 0)
        rc = put(palette, &page->background, red, green, blue, 1);
    else if (getcolor_measure(text, image, r.left, r.top, r.right, r.bottom, &red, &green, &blue,
                              kGetcolorBackgroundSparse, &none) == 0)
        rc = put(palette, &page->background, red, green, blue, 1);
    else
        rc = put(palette, &page->background, 0, 0, 0, 0);
    getcolor_free_mask(&mask);
    return rc;
}

int getcolor_cell_background(const BITMAPINFOHEADER* image, const ocr_image_args* binary, ocr_image_args* mask,
                             ocr_doc_area* area, ocr_palette* palette) {
    const ocr_rect& ar = area->rect;
    const int32_t u = getcolor_scale(mask, image);
    for (uint32_t i = 0; i < area->block_count; ++i) {
        const ocr_doc_block* b = area->blocks[i];
        if (!b) continue;
        if (b->kind == 1 || b->kind == 2) set_image_rect(mask, b->rect, u);
        // A block of kind 0 is not covered as a whole. Its characters are, so the paper between
        // them still counts towards the background.
        if (b->kind != 0 || !b->line_count) continue;
        for (uint32_t c = 0; c < b->char_count; ++c) {
            const ocr_doc_char* ch = b->chars[c];
            if (!ch || empty_box(ch->rect)) continue;
            const ocr_rect& r = ch->rect;
            int32_t x1 = int32_t(r.left) * u, y1 = int32_t(r.top) * u;
            int32_t x2 = int32_t(r.right) * u + u - 1, y2 = int32_t(r.bottom) * u + u - 1;
            // The box grows by one mask pixel on each side that lies within the area's edge, so
            // pixels bordering a character do not count as background. With u = 2, columns 10 to
            // 12 become 20 to 25 and then 19 to 26.
            if (r.left > ar.left) --x1;
            if (r.top > ar.top) --y1;
            if (r.right < ar.right) ++x2;
            if (r.bottom < ar.bottom) ++y2;
            getcolor_set_rect(mask, x1, y1, x2, y2);
        }
    }
    for (int32_t i = 0; area->hints && i < area->hint_count; ++i) set_image_rect(mask, area->hints[i], u);
    // Grow the ink of the page binary image, only where it has the mask's own scale.
    if (u == 1 && binary && binary->bits && getcolor_scale(binary, image) == 1) {
        const int32_t bpl = bytes_per_line(binary);
        const int32_t x2 = std::min<int32_t>(ar.right, getcolor_mask_width(binary) - 1);
        const int32_t y2 = std::min<int32_t>(ar.bottom, getcolor_mask_height(binary) - 1);
        // Each ink pixel covers one pixel before it and two after it in both directions, cut off
        // at the area's edge: column 10 covers 9 to 12.
        for (int32_t y = ar.top; y <= y2; ++y)
            for (int32_t x = ar.left; x <= x2; ++x)
                if (mask_bit(binary->bits, bpl, x, y))
                    getcolor_set_rect(mask, std::max<int32_t>(x - 1, ar.left), std::max<int32_t>(y - 1, ar.top),
                                      std::min<int32_t>(x + 2, ar.right), std::min<int32_t>(y + 2, ar.bottom));
    }
    int red, green, blue, none;
    if (getcolor_measure(mask, image, ar.left, ar.top, ar.right, ar.bottom, &red, &green, &blue, kGetcolorBackground,
                         &none) == 0)
        return put(palette, &area->background, red, green, blue, 1);
    // Finding nothing uncovered is not an error: the area becomes white but invalid, and the
    // callers test that flag to try again under the text image.
    return put(palette, &area->background, 255, 255, 255, 0);
}

int getcolor_page_background_mode4(const BITMAPINFOHEADER* image, const ocr_image_args* text,
                                   const ocr_image_args* binary, ocr_doc_area* page, ocr_palette* palette) {
    ocr_image_args mask;
    if (getcolor_make_mask(binary, &mask)) return 1;
    int rc = getcolor_cell_background(image, binary, &mask, page, palette);
    getcolor_free_mask(&mask);
    if (!rc && !page->background.valid)
        rc = getcolor_measure_box(text, image, start_of(page->rect), end_of(page->rect), &page->background,
                                  kGetcolorBackground, palette);
    return rc;
}

// Walks the blocks by kind: 0 measures characters line by line, 1 handles the ruled lines and
// areas of table cells, 4 and 5 measure the block's own rectangle, and other kinds are left as
// they are. Characters are measured under the text image, rules and blocks under the binary one.
// The background of the area passed in is left to the caller.
int getcolor_object_colors(const BITMAPINFOHEADER* image, const ocr_image_args* binary, const ocr_image_args* text,
                           ocr_doc_area* area, ocr_palette* palette, int colours_given) {
    for (uint32_t i = 0; i < area->block_count; ++i) {
        ocr_doc_block* b = area->blocks[i];
        if (!b) continue;
        if (b->kind == 0) {
            for (uint32_t l = 0; l < b->line_count; ++l) {
                ocr_doc_line* line = b->lines[l];
                for (uint32_t c = 0; line && c < line->char_count; ++c) {
                    ocr_doc_char* ch = line->chars[c];
                    if (!ch || empty_box(ch->rect)) continue;
                    ocr_color_slot& s = ch->color;
                    // Given colours are passed by value before the same slot is rewritten. They
                    // apply to characters alone; rules and blocks are measured either way.
                    const int rc = colours_given ? put(palette, &s, s.given_red, s.given_green, s.given_blue, 1)
                                                 : getcolor_measure_box(text, image, start_of(ch->rect),
                                                                        end_of(ch->rect), &s, kGetcolorForeground,
                                                                        palette);
                    if (rc) return rc;
                }
            }
        } else if (b->kind == 1) {
            for (uint32_t c = 0; c < b->cell_count; ++c) {
                ocr_doc_cell* cell = b->cells[c];
                if (!cell) continue;
                for (uint32_t k = 0; k < cell->rule_count; ++k) {
                    ocr_doc_rule* rule = cell->rules[k];
                    if (!rule) continue;
                    if (getcolor_measure_box(binary, image, OCR_POINT(rule->x1, rule->y1),
                                             OCR_POINT(rule->x2, rule->y2), &rule->color, kGetcolorForeground,
                                             palette))
                        return 1;
                }
                if (!cell->area_count) continue;
                ocr_image_args mask;
                if (getcolor_make_mask(binary, &mask)) return 1;
                const size_t bytes = size_t(bytes_per_line(binary)) * size_t(getcolor_mask_height(binary));
                int rc = 0;
                for (uint32_t a = 0; !rc && a < cell->area_count; ++a) {
                    ocr_doc_area* cell_area = cell->areas[a];
                    if (!cell_area) continue;
                    // One mask serves all areas of the cell, so it is cleared each time; content
                    // drawn for the previous area would otherwise hide pixels of the next.
                    memset(const_cast<BYTE*>(mask.bits), 0, bytes);
                    rc = getcolor_cell_background(image, binary, &mask, cell_area, palette);
                    if (!rc && !cell_area->background.valid)
                        rc = getcolor_measure_box(text, image, start_of(cell_area->rect), end_of(cell_area->rect),
                                                  &cell_area->background, kGetcolorBackground, palette);
                }
                // The mask is released before the recursion, so nested tables do not hold one per
                // level, and before the error return, so a failure does not leak it.
                getcolor_free_mask(&mask);
                for (uint32_t a = 0; !rc && a < cell->area_count; ++a)
                    if (cell->areas[a])
                        rc = getcolor_object_colors(image, binary, text, cell->areas[a], palette, colours_given);
                if (rc) return rc;
            }
        } else if (b->kind == 4 || b->kind == 5) {
            if (getcolor_measure_box(binary, image, start_of(b->rect), end_of(b->rect), &b->color,
                                     kGetcolorForegroundToo, palette))
                return 1;
        }
    }
    return 0;
}

// Adds to *counter without resetting it, so the caller sets the start value. A cell with two
// areas, one of them holding a table of three one-area cells, adds 2 + 3 = 5.
void getcolor_count_cells(const ocr_doc_area* area, uint32_t* counter) {
    if (!area) return;
    for (uint32_t i = 0; i < area->block_count; ++i) {
        const ocr_doc_block* b = area->blocks[i];
        if (!b || b->kind != 1) continue;
        for (uint32_t c = 0; c < b->cell_count; ++c) {
            const ocr_doc_cell* cell = b->cells[c];
            if (!cell) continue;
            *counter += cell->area_count;
            for (uint32_t a = 0; a < cell->area_count; ++a) getcolor_count_cells(cell->areas[a], counter);
        }
    }
}
