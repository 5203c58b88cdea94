/*
 * Recovers the ink colour of characters, ruled lines and blocks of kinds 4 and 5 from pixels in
 * which ink and background are mixed. A cut-out around the object is binarized at a magnification,
 * the share of ink bits per source pixel becomes a coverage map, and a least-squares fit of the
 * image against the smoothed map gives the ink for the palette. Code 8 means that no usable
 * coverage came out, and the walk then leaves the earlier colour in place; code 1 is lack of
 * memory and ends it.
 */
#include "colorreconstruction.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "core_services.h"
#include "dibutil.h"
#include "getcolor.h"
#include "graytotextimg.h"
#include "bitmaptotextimg.h"

namespace {

constexpr int kBinNoMemory = 4;  // the binarization engine's own memory code

bool empty_box(const ocr_rect& r) { return !r.left && !r.top && !r.right && !r.bottom; }

int clamp_byte(double v) { return v <= 0 ? 0 : v >= 255 ? 255 : int(v); }

// A 24-bit copy of the cut-out with the image's header (rows top first, padded to 4 bytes).
BITMAPINFOHEADER* cut_out(const BITMAPINFOHEADER* image, int32_t x1, int32_t y1, int32_t w, int32_t h) {
    // Five pixels take 15 bytes, and (15 + 3) / 4 * 4 pads the row to 16.
    const size_t stride = (size_t(w) * 3 + 3) / 4 * 4;
    BITMAPINFOHEADER* dib = static_cast<BITMAPINFOHEADER*>(ocr_mem_calloc(1, 40 + stride * size_t(h), OCR_MEM_HERE));
    if (!dib) return nullptr;
    // The copied header keeps the resolution of the image; the fields set below describe a 24-bit
    // cut-out without a colour table, whose pixels start right after the 40 bytes.
    memcpy(dib, image, 40);
    dib->biSize = 40;
    dib->biWidth = w;
    dib->biHeight = h;
    dib->biBitCount = 24;
    dib->biCompression = 0;
    dib->biClrUsed = dib->biClrImportant = 0;
    dib->biSizeImage = DWORD(stride * size_t(h));
    BYTE* bits = reinterpret_cast<BYTE*>(dib) + 40;
    if (image->biBitCount == 24) {
        const BYTE* src = dibutil_get_bits(image);
        const size_t src_stride = dibutil_row_stride(image);
        for (int32_t y = 0; y < h; ++y)
            memcpy(bits + size_t(y) * stride, src + size_t(y1 + y) * src_stride + size_t(x1) * 3, size_t(w) * 3);
    } else {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint32_t p = getcolor_read_pixel(image, x1 + x, y1 + y);
                // The pixel value holds red in bits 16 to 23 and blue in the low byte, so 0x102030
                // is stored as the hex bytes 30 20 10, the blue, green, red order of a 24-bit
                // bitmap.
                BYTE* d = bits + size_t(y) * stride + size_t(x) * 3;
                d[0] = BYTE(p), d[1] = BYTE(p >> 8), d[2] = BYTE(p >> 16);
            }
    }
    return dib;
}

// Binarizes the cut-out at its magnification and fills the raw coverage; 0, 8, 1 or a failure.
int raw_coverage(const BITMAPINFOHEADER* dib, int method, float* map, int32_t w, int32_t h) {
    const BYTE* bits = reinterpret_cast<const BYTE*>(dib) + 40;
    if (method == kCoverageNiblack) {
        const ocr_bincore_entries& e = ocr_globals.bincore_entries;
        if (!e.spnibfast || !e.free_bin_img) return 8;  // no engine: the measured colours stand
        char* out = nullptr;
        int ow = 0, oh = 0, pitch = 0;
        const int rc = e.spnibfast(dib, bits, 15, -0.1f, 8.0f, 0, 13, 3, -0.3f, 10.0f, 0, &out, &ow, &oh, &pitch, 0, 0,
                                   w - 1, h - 1);
        // out is checked on failure too, so that a buffer set before the error is released.
        if (rc != 0) {
            if (out) e.free_bin_img(out);
            return rc == kBinNoMemory ? 1 : 8;
        }
        // The factor 3 has to match the magnification of the engine's output: nine output bits
        // make up one source pixel.
        const bool ink = out && colorreconstruction_block_coverage(reinterpret_cast<const BYTE*>(out), ow, oh, pitch,
                                                                   3, map, w, h);
        e.free_bin_img(out);
        return ink ? 0 : 8;
    }
    ocr_text_image_param para{};
    int32_t tw = 0, th = 0, size = 0;
    if (graytotextimg_extract_text_para(125, w, h, &para, &tw, &th, &size) != 0 || size <= 0 ||
        para.magnification < 1)
        return 8;
    para.niblack_k = -0.1;
    BYTE* text = COLOR_ALLOC(BYTE, size_t(size));
    if (!text) return 1;
    const ocr_status rc = bitmaptotextimg_convert(dib, bits, 0, para, text, 1, 1);
    bool ink = false;
    if (rc == 0)
        ink = colorreconstruction_block_coverage(text, tw, th, int32_t(graytotextimg_text_row(w, para.magnification)),
                                                 para.magnification, map, w, h);
    COLOR_FREE(text);
    if (rc == 0x60001) return 1;
    return rc == 0 && ink ? 0 : 8;
}

// Each pixel is taken as a * ink + (1 - a) * background, with a its coverage. A known background
// leaves one unknown per channel: with background 255, a = 0.5 and a pixel of 155, t1 = 0.5 * (155
// - 127.5) = 13.75 and s11 = 0.25, giving 55. The corners are inclusive and relative to the map,
// whose rows are w wide; ox and oy shift them into the image.
void estimate(const BITMAPINFOHEADER* image, int32_t ox, int32_t oy, const float* map, int32_t w, int32_t x1,
              int32_t y1, int32_t x2, int32_t y2, const int* background, int rgb[3]) {
    double s11 = 0, s12 = 0, s22 = 0, t1[3] = {0, 0, 0}, t2[3] = {0, 0, 0}, mean[3] = {0, 0, 0};
    double n = 0;
    for (int32_t y = y1; y <= y2; ++y)
        for (int32_t x = x1; x <= x2; ++x) {
            const double a = map[size_t(y) * size_t(w) + size_t(x)];
            const uint32_t p = getcolor_read_pixel(image, ox + x, oy + y);
            const double I[3] = {double((p >> 16) & 0xFF), double((p >> 8) & 0xFF), double(p & 0xFF)};
            s11 += a * a;
            s12 += a * (1 - a);
            s22 += (1 - a) * (1 - a);
            for (int c = 0; c < 3; ++c) {
                if (background)
                    t1[c] += a * (I[c] - (1 - a) * background[c]);
                else
                    t1[c] += a * I[c], t2[c] += (1 - a) * I[c];
                mean[c] += I[c];
            }
            n += 1;
        }
    for (int c = 0; c < 3; ++c) {
        if (background) {
            rgb[c] = s11 > 0 && t1[c] > 0 ? clamp_byte(t1[c] / s11) : 0;
            continue;
        }
        // With both colours unknown, the ink comes from a 2 by 2 system. Pixels of 40 at a = 1 and
        // 120 at a = 0.5 give s11 = 1.25, s12 = s22 = 0.25, t1 = 100, t2 = 60, d = 0.25 and (25 -
        // 15) / 0.25 = 40.
        const double d = s11 * s22 - s12 * s12;
        // All coverages equal leave the system singular: the mean observed value stands.
        if (d == 0)
            rgb[c] = n > 0 ? clamp_byte(mean[c] / n) : 0;
        else
            rgb[c] = clamp_byte((s22 * t1[c] - s12 * t2[c]) / d);
    }
}

struct cut {
    int32_t x1, y1, x2, y2;
    int32_t w() const { return x2 - x1 + 1; }
    int32_t h() const { return y2 - y1 + 1; }
};

// The rectangle grown by m, clipped to the bounds; false when nothing is left.
bool grow(const ocr_rect& r, int32_t m, int32_t bx1, int32_t by1, int32_t bx2, int32_t by2, cut* c) {
    // The corners are sorted first, so a rule given back to front works as well. Left 12 and right
    // 10 with m = 3 and bounds 0 to 14 give 7 to 14, the right side being clipped from 15.
    c->x1 = std::max<int32_t>(int32_t(std::min(r.left, r.right)) - m, bx1);
    c->y1 = std::max<int32_t>(int32_t(std::min(r.top, r.bottom)) - m, by1);
    c->x2 = std::min<int32_t>(int32_t(std::max(r.left, r.right)) + m, bx2);
    c->y2 = std::min<int32_t>(int32_t(std::max(r.top, r.bottom)) + m, by2);
    return c->x1 <= c->x2 && c->y1 <= c->y2;
}

// A slot without a colour counts as white.
void slot_rgb(const ocr_color_slot& s, int rgb[3]) {
    if (s.color)
        rgb[0] = s.color->red, rgb[1] = s.color->green, rgb[2] = s.color->blue;
    else
        rgb[0] = rgb[1] = rgb[2] = 255;
}

struct context {
    const BITMAPINFOHEADER* image;
    int32_t m;
    int mode4;
    ocr_palette* palette;
    int32_t iw, ih;
};

// Whole-cut-out estimate into the slot; 0, a skipped 8 as 0, or the failure.
int object_ink(context& cx, const cut& c, int method, const int* background, ocr_color_slot* slot) {
    float* map = nullptr;
    const int rc = colorreconstruction_coverage(cx.image, c.x1, c.y1, c.x2, c.y2, method, &map);
    if (rc == 8) return 0;
    if (rc) return rc;
    int rgb[3];
    estimate(cx.image, c.x1, c.y1, map, c.w(), 0, 0, c.w() - 1, c.h() - 1, background, rgb);
    COLOR_FREE(map);
    if (!palette_add_rgb(cx.palette, slot, rgb[0], rgb[1], rgb[2])) return 1;
    slot->valid = 1;
    return 0;
}

// Binarizes the block once and then fits each character over its own rectangle in the shared map,
// against the background of the area that holds the block.
int text_block(context& cx, ocr_doc_block* b, const ocr_doc_area* holder) {
    cut c;
    // In this mode the cut-out exceeds the block by one pixel and may leave the area; otherwise it
    // grows by the resolution-dependent margin but stays inside both area and image.
    if (cx.mode4) {
        if (!grow(b->rect, 1, 0, 0, cx.iw - 1, cx.ih - 1, &c)) return 0;
    } else {
        const ocr_rect& ar = holder->rect;
        if (!grow(b->rect, cx.m, std::max(0, int(ar.left)), std::max(0, int(ar.top)),
                  std::min<int32_t>(ar.right, cx.iw - 1), std::min<int32_t>(ar.bottom, cx.ih - 1), &c))
            return 0;
    }
    float* map = nullptr;
    const int rc = colorreconstruction_coverage(cx.image, c.x1, c.y1, c.x2, c.y2, kCoverageTextImage, &map);
    if (rc == 8) return 0;
    if (rc) return rc;
    int background[3];
    slot_rgb(holder->background, background);
    for (uint32_t l = 0; l < b->line_count; ++l) {
        ocr_doc_line* line = b->lines[l];
        for (uint32_t k = 0; line && k < line->char_count; ++k) {
            ocr_doc_char* ch = line->chars[k];
            if (!ch || empty_box(ch->rect)) continue;
            cut r;
            // Clipping to the cut-out keeps the map indices in range; a character wholly outside
            // keeps its earlier colour.
            if (!grow(ch->rect, 0, c.x1, c.y1, c.x2, c.y2, &r)) continue;
            int rgb[3];
            // Map coordinates start at the cut-out's corner: a character at x = 110 in a cut-out
            // from x = 100 begins in column 10, and estimate adds the 100 back to read the image.
            estimate(cx.image, c.x1, c.y1, map, c.w(), r.x1 - c.x1, r.y1 - c.y1, r.x2 - c.x1, r.y2 - c.y1, background,
                     rgb);
            if (!palette_add_rgb(cx.palette, &ch->color, rgb[0], rgb[1], rgb[2])) {
                COLOR_FREE(map);
                return 1;
            }
            ch->color.valid = 1;
        }
    }
    COLOR_FREE(map);
    return 0;
}

// Recurses through table cells, so text inside a cell is fitted against the background of the
// cell's own area, not that of the page. The !rc in the loop conditions stops the walk at the
// first failure.
int area_blocks(context& cx, ocr_doc_area* area) {
    for (uint32_t i = 0; i < area->block_count; ++i) {
        ocr_doc_block* b = area->blocks[i];
        if (!b) continue;
        int rc = 0;
        if (b->kind == 0 && b->char_count) {
            rc = text_block(cx, b, area);
        } else if (b->kind == 1) {
            for (uint32_t k = 0; !rc && k < b->cell_count; ++k) {
                ocr_doc_cell* cell = b->cells[k];
                if (!cell) continue;
                for (uint32_t j = 0; !rc && j < cell->rule_count; ++j) {
                    ocr_doc_rule* rule = cell->rules[j];
                    cut c;
                    if (!rule || !grow(ocr_rect{rule->x1, rule->y1, rule->x2, rule->y2}, cx.m, 0, 0, cx.iw - 1,
                                       cx.ih - 1, &c))
                        continue;
                    // No background is passed for a rule, so the fit solves for ink and background
                    // together and does not depend on an area's slot.
                    rc = object_ink(cx, c, kCoverageNiblack, nullptr, &rule->color);
                }
                for (uint32_t j = 0; !rc && j < cell->area_count; ++j)
                    if (cell->areas[j]) rc = area_blocks(cx, cell->areas[j]);
            }
        } else if (b->kind == 4 || b->kind == 5) {
            cut c;
            if (grow(b->rect, cx.m, 0, 0, cx.iw - 1, cx.ih - 1, &c)) {
                int background[3];
                slot_rgb(area->background, background);
                rc = object_ink(cx, c, kCoverageNiblack, background, &b->color);
            }
        }
        if (rc) return rc;
    }
    return 0;
}

}  // namespace

// Symmetric weights that add up to about 1 (2 * 0.0592333 + 2 * 0.0985593 + 0.6844133), so a flat
// region away from the edges keeps its coverage.
const float colorreconstruction_taps[5] = {0.0592333f, 0.0985593f, 0.6844133f, 0.0985593f, 0.0592333f};

// Dots per inch divided by 40. At 11811 pixels per metre, 11811.5 * 2.54 / 100 = 300.01, so r =
// 300 and the margin is 7. Without the added half, 7874 per metre would come to 199.9996 and be
// cut to 199. A resolution of 0 gives a margin of 0.
int32_t colorreconstruction_margin(const BITMAPINFOHEADER* image) {
    const int32_t r = int32_t((double(image->biXPelsPerMeter) + 0.5) * 2.54 / 100);
    return r / 40;
}

bool colorreconstruction_block_coverage(const BYTE* bits, int32_t out_w, int32_t out_h, int32_t pitch, int32_t g,
                                        float* map, int32_t w, int32_t h) {
    const float scale = 1.0f / float(g * g);
    bool ink = false;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            int n = 0;
            // Blocks reaching past the output are cut short, and the lost bits count as blank
            // because scale still divides by g * g.
            const int32_t by2 = std::min(g * y + g, out_h), bx2 = std::min(g * x + g, out_w);
            for (int32_t yy = g * y; yy < by2; ++yy) {
                const BYTE* row = bits + size_t(yy) * size_t(pitch);
                // The leftmost pixel is the highest bit and a set bit is ink: xx = 10 reads bit 5
                // of byte 1.
                for (int32_t xx = g * x; xx < bx2; ++xx) n += (row[xx >> 3] >> (7 - (xx & 7))) & 1;
            }
            map[size_t(y) * size_t(w) + size_t(x)] = float(n) * scale;
            ink |= n > 0;
        }
    return ink;
}

// The result replaces the input, and work needs w * h elements. Nothing makes up for taps beyond
// the edge: in a wide flat map of 1, the row pass turns the first column into 0.842.
void colorreconstruction_smooth(float* map, float* work, int32_t w, int32_t h) {
    const float t0 = colorreconstruction_taps[0], t1 = colorreconstruction_taps[1], t2 = colorreconstruction_taps[2];
    // Rows into work, then columns back; taps beyond the edge are left out (read as 0).
    for (int32_t y = 0; y < h; ++y) {
        const float* s = map + size_t(y) * size_t(w);
        float* d = work + size_t(y) * size_t(w);
        auto at = [&](int32_t x) { return x >= 0 && x < w ? s[x] : 0.0f; };
        // The three loops write each column once in narrow maps too: with w = 3, edge is 2, the
        // middle loop is empty and the last one does column 2.
        const int32_t edge = std::min<int32_t>(2, w);
        for (int32_t x = 0; x < edge; ++x)
            d[x] = t0 * (at(x - 2) + at(x + 2)) + t1 * (at(x - 1) + at(x + 1)) + t2 * s[x];
        for (int32_t x = 2; x < w - 2; ++x) d[x] = t0 * (s[x - 2] + s[x + 2]) + t1 * (s[x - 1] + s[x + 1]) + t2 * s[x];
        for (int32_t x = std::max<int32_t>(edge, w - 2); x < w; ++x)
            d[x] = t0 * (at(x - 2) + at(x + 2)) + t1 * (at(x - 1) + at(x + 1)) + t2 * s[x];
    }
    auto row = [&](int32_t y) { return y >= 0 && y < h ? work + size_t(y) * size_t(w) : nullptr; };
    for (int32_t y = 0; y < h; ++y) {
        const float *a = row(y - 2), *b = row(y - 1), *c = row(y), *e = row(y + 1), *f = row(y + 2);
        float* d = map + size_t(y) * size_t(w);
        if (a && f) {
            for (int32_t x = 0; x < w; ++x) d[x] = t0 * (a[x] + f[x]) + t1 * (b[x] + e[x]) + t2 * c[x];
            continue;
        }
        // The rows next to the top and bottom edge: what lies outside is left out.
        for (int32_t x = 0; x < w; ++x) d[x] = t2 * c[x];
        const float* rows[4] = {a, b, e, f};
        const float taps[4] = {t0, t1, t1, t0};
        for (int k = 0; k < 4; ++k)
            if (const float* r = rows[k])
                for (int32_t x = 0; x < w; ++x) d[x] += taps[k] * r[x];
    }
}

// On success the caller gets a map of w * h floats to release with COLOR_FREE; on failure the
// result pointer stays null. A box that leaves the image is refused rather than clipped, so
// callers clip with grow first.
int colorreconstruction_coverage(const BITMAPINFOHEADER* image, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                 int method, float** out) {
    *out = nullptr;
    const int32_t w = x2 - x1 + 1, h = y2 - y1 + 1;
    if (w < 1 || h < 1 || x1 < 0 || y1 < 0 || x2 >= image->biWidth || y2 >= getcolor_image_height(image)) return 8;
    BITMAPINFOHEADER* dib = cut_out(image, x1, y1, w, h);
    float* map = COLOR_ALLOC(float, size_t(w) * size_t(h));
    if (!dib || !map) {
        COLOR_FREE(dib);
        COLOR_FREE(map);
        return 1;
    }
    int rc = raw_coverage(dib, method, map, w, h);
    COLOR_FREE(dib);
    if (rc == 0) {
        float* work = COLOR_ALLOC(float, size_t(w) * size_t(h));
        if (!work)
            rc = 1;
        else
            colorreconstruction_smooth(map, work, w, h);
        COLOR_FREE(work);
    }
    if (rc) {
        COLOR_FREE(map);
        return rc;
    }
    *out = map;
    return 0;
}

// background must not be null, since estimate would then switch to the fit with two unknowns.
void colorreconstruction_estimate_known(const BITMAPINFOHEADER* image, int32_t ox, int32_t oy, const float* map,
                                        int32_t w, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                        const int background[3], int rgb[3]) {
    estimate(image, ox, oy, map, w, x1, y1, x2, y2, background, rgb);
}

void colorreconstruction_estimate_unknown(const BITMAPINFOHEADER* image, int32_t ox, int32_t oy, const float* map,
                                          int32_t w, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int rgb[3]) {
    estimate(image, ox, oy, map, w, x1, y1, x2, y2, nullptr, rgb);
}

// Colours from the earlier steps have to be in place, as they serve as known backgrounds and as
// the fallback where coverage fails.
int colorreconstruction_document(const BITMAPINFOHEADER* image, ocr_doc_area* page, int mode4, ocr_palette* palette) {
    if (!image || !page) return 14;
    context cx{image, colorreconstruction_margin(image), mode4, palette, image->biWidth, getcolor_image_height(image)};
    return area_blocks(cx, page);
}

int addcolorlimit_measure_area(const BITMAPINFOHEADER* image, const ocr_image_args* a, const ocr_image_args* b,
                               const ocr_image_args* c, ocr_point start, ocr_point end, int mode, BYTE out[3]) {
    const int32_t x1 = OCR_POINT_X(start), y1 = OCR_POINT_Y(start), x2 = OCR_POINT_X(end), y2 = OCR_POINT_Y(end);
    if (!image) return 8;
    // An area under three pixels in both directions is refused; 2 by 40 still passes.
    if ((abs(x2 - x1) + 1 < 3 && abs(y2 - y1) + 1 < 3) || (start == 0 && end == 0)) return 8;
    const ocr_image_args* mask;
    int type;
    switch (mode) {
    case 0:
    case 1: mask = c, type = kGetcolorBackground; break;
    case 2: mask = a, type = kGetcolorForeground; break;
    case 3:
    case 11: mask = b, type = kGetcolorForeground; break;
    case 12: mask = a, type = kGetcolorForegroundToo; break;
    default: return 8;
    }
    int rgb[3], none;
    if (getcolor_measure(mask, image, x1, y1, x2, y2, &rgb[0], &rgb[1], &rgb[2], type, &none)) return 8;
    // Modes from 2 up measure ink, so the fit replaces the measured value when coverage is
    // available; with code 8 the measurement stands. Modes 0 and 1 keep the measured background.
    if (mode >= 2) {
        cut cc;
        const ocr_rect r{uint16_t(x1), uint16_t(y1), uint16_t(x2), uint16_t(y2)};
        if (grow(r, colorreconstruction_margin(image), 0, 0, image->biWidth - 1, getcolor_image_height(image) - 1,
                 &cc)) {
            float* map = nullptr;
            const int rc = colorreconstruction_coverage(image, cc.x1, cc.y1, cc.x2, cc.y2,
                                                        mode == 3 || mode == 11 ? kCoverageTextImage : kCoverageNiblack,
                                                        &map);
            if (rc == 1) return 1;
            if (rc == 0) {
                estimate(image, cc.x1, cc.y1, map, cc.w(), 0, 0, cc.w() - 1, cc.h() - 1, nullptr, rgb);
                COLOR_FREE(map);
            }
        }
    }
    // Written blue first, the byte order of a bitmap pixel, while rgb holds red first.
    out[0] = BYTE(rgb[2]);
    out[1] = BYTE(rgb[1]);
    out[2] = BYTE(rgb[0]);
    return 0;
}
