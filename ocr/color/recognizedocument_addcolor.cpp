// Colour addition: the colours of a document structure that was made without them (text,
// figures, backgrounds, ruled lines, text lines), measured on the binarised working page.
#include <string.h>

#include <algorithm>

#include "colorpalette.h"
#include "colorreconstruction.h"
#include "core_services.h"
#include "getcolor.h"
#include "recognizedocument.h"
#include "recognizedocument_binarize.h"
#include "recognizedocument_layout.h"

namespace {

constexpr ocr_status kNotBound = OCR_STAGE_API | 0x10u;

int32_t abs_height(const BITMAPINFOHEADER* h) { return h->biHeight < 0 ? -h->biHeight : h->biHeight; }

// A rectangle of the structure (page pixels, corners in any order) on the working page.
struct box {
    int32_t x1, y1, x2, y2;
};

box to_working(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int factor, const BITMAPINFOHEADER* working) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    auto clamp = [](int32_t v) { return uint16_t(std::min(std::max(v, 0), 0xFFFF)); };
    ocr_rect r{clamp(x1), clamp(y1), clamp(x2), clamp(y2)};
    // The working page is the page reduced by the factor, so its size times the factor
    // clamps the far corner to the working page.
    recognizedocument_scale_rect_down(&r, factor, working->biWidth * factor, abs_height(working) * factor);
    return {r.left, r.top, r.right, r.bottom};
}

ocr_point start_of(const box& b) { return OCR_POINT(b.x1, b.y1); }
ocr_point end_of(const box& b) { return OCR_POINT(b.x2, b.y2); }

box block_box(const ocr_doc_block* b, int f, const BITMAPINFOHEADER* w) {
    return to_working(b->rect.left, b->rect.top, b->rect.right, b->rect.bottom, f, w);
}
box rule_box(const ocr_doc_rule* r, int f, const BITMAPINFOHEADER* w) { return to_working(r->x1, r->y1, r->x2, r->y2, f, w); }
box line_box(const ocr_doc_line* l, int f, const BITMAPINFOHEADER* w) { return to_working(l->x1, l->y1, l->x2, l->y2, f, w); }

void put_given(ocr_color_slot* slot, const BYTE bgr[3]) {
    slot->given_red = bgr[2];
    slot->given_green = bgr[1];
    slot->given_blue = bgr[0];
}

struct measure_run {
    const BITMAPINFOHEADER* working;
    const ocr_image_args* page;
    const ocr_image_args* subpixel;
    ocr_image_args* mask;
    ocr_document_structure* structure;
    int factor;

    int measure(const box& b, int mode, const ocr_image_args* c, BYTE bgr[3]) const {
        return addcolorlimit_measure_area(working, page, subpixel, c, start_of(b), end_of(b), mode, bgr);
    }

    void clear_mask() const {
        memset(const_cast<BYTE*>(mask->bits), 0,
               size_t(int16_t(mask->resolution_and_stride >> 16)) * size_t(std::max(mask->height, 0)));
    }

    // The tables, ruled lines and text lines that lie partly over the area.
    int mask_area(const box& area) const {
        const ocr_document_structure& s = *structure;
        auto fill = [&](const box& o) {
            return recognizedocument_mask_rect(mask, start_of(o), end_of(o), start_of(area), end_of(area));
        };
        for (uint32_t i = 0; s.blocks && i < s.block_count; ++i)
            if (const ocr_doc_block* b = s.blocks[i]; b && b->kind == 1 && !fill(block_box(b, factor, working)))
                return 0;
        for (uint32_t i = 0; s.rules && i < s.rule_count; ++i)
            if (const ocr_doc_rule* r = s.rules[i]; r && !fill(rule_box(r, factor, working))) return 0;
        for (uint32_t i = 0; s.lines && i < s.line_count; ++i)
            if (const ocr_doc_line* l = s.lines[i]; l && !fill(line_box(l, factor, working))) return 0;
        return 1;
    }

    int run() const {
        ocr_document_structure& s = *structure;
        BYTE bgr[3];
        for (uint32_t i = 0; s.blocks && i < s.block_count; ++i) {
            ocr_doc_block* b = s.blocks[i];
            if (!b || (b->kind != 0 && b->kind != 4 && b->kind != 5)) continue;
            if (int rc = measure(block_box(b, factor, working), b->kind == 0 ? 3 : 12, mask, bgr)) return rc;
            put_given(&b->color, bgr);
        }
        for (uint32_t i = 0; s.areas && i < s.area_count; ++i) {
            ocr_doc_area* a = s.areas[i];
            if (!a) continue;
            const box area = to_working(a->rect.left, a->rect.top, a->rect.right, a->rect.bottom, factor, working);
            clear_mask();
            if (!mask_area(area)) return 1;
            int rc = measure(area, 1, mask, bgr);
            if (rc == 8) {
                // Nothing was left outside the masked objects: the whole area is measured.
                clear_mask();
                rc = measure(area, 1, mask, bgr);
                if (!rc) a->background.valid = 1;
            }
            if (rc) return rc;
            put_given(&a->background, bgr);
        }
        clear_mask();
        for (uint32_t i = 0; s.rules && i < s.rule_count; ++i) {
            ocr_doc_rule* r = s.rules[i];
            if (!r) continue;
            if (int rc = measure(rule_box(r, factor, working), 2, mask, bgr)) return rc;
            put_given(&r->color, bgr);
        }
        for (uint32_t i = 0; s.lines && i < s.line_count; ++i) {
            ocr_doc_line* l = s.lines[i];
            if (!l) continue;
            if (int rc = measure(line_box(l, factor, working), 11, mask, bgr)) return rc;
            put_given(&l->color, bgr);
        }
        return 0;
    }
};

// The reserved colours go after the entries the structure holds already, so that the
// colour pointers and indexes its records hold stay valid.
int append_colour_table(ocr_palette* palette, ocr_document_structure* s) {
    ocr_palette_color** table = nullptr;
    uint32_t count = 0;
    if (!palette_build_table(palette, &table, &count)) return 0;
    if (!s->color_table) {
        s->color_table = table;
        s->color_count = count;
        return 1;
    }
    ocr_palette_color** joined = COLOR_ALLOC(ocr_palette_color*, size_t(s->color_count) + count + 1);
    if (!joined) {
        // The entries were handed over to the table: they are released with it.
        for (uint32_t i = 0; i < count; ++i) COLOR_FREE(table[i]);
        COLOR_FREE(table);
        return 0;
    }
    if (s->color_count) memcpy(joined, s->color_table, sizeof(ocr_palette_color*) * s->color_count);
    if (count) memcpy(joined + s->color_count, table, sizeof(ocr_palette_color*) * count);
    COLOR_FREE(s->color_table);
    COLOR_FREE(table);
    s->color_table = joined;
    s->color_count += count;
    return 1;
}

// Everything one colour addition owns, released in one place.
struct add_state {
    ocr_bitmap_image image{};
    ocr_document_params options{};
    ocr_image_args request{};
    BITMAPINFOHEADER* working = nullptr;
    ocr_image_args page_image{};
    ocr_image_args subpixel_image{};
    ocr_palette palette{};
    bool palette_made = false;

    ~add_state() {
        COLOR_FREE(image.rects);
        COLOR_FREE(request.rects);
        if (working) COLOR_FREE(working);
        recognizedocument_free_image_pair(&page_image, &subpixel_image);
        if (palette_made) palette_free(&palette);
    }
};

}  // namespace

int recognizedocument_mask_rect(ocr_image_args* mask, ocr_point object_start, ocr_point object_end,
                                ocr_point area_start, ocr_point area_end) {
    const int32_t ox1 = OCR_POINT_X(object_start), oy1 = OCR_POINT_Y(object_start);
    const int32_t ox2 = OCR_POINT_X(object_end), oy2 = OCR_POINT_Y(object_end);
    const int32_t ax1 = OCR_POINT_X(area_start), ay1 = OCR_POINT_Y(area_start);
    const int32_t ax2 = OCR_POINT_X(area_end), ay2 = OCR_POINT_Y(area_end);
    const bool overlaps = ox1 <= ax2 && ax1 <= ox2 && oy1 <= ay2 && ay1 <= oy2;
    const bool same = ox1 == ax1 && oy1 == ay1 && ox2 == ax2 && oy2 == ay2;
    const bool contains = ox1 <= ax1 && oy1 <= ay1 && ox2 >= ax2 && oy2 >= ay2;
    if (overlaps && !same && !contains) getcolor_set_rect(mask, ox1, oy1, ox2, oy2);
    return 1;
}

int recognizedocument_measure_structure_colors(const BITMAPINFOHEADER* working, const ocr_image_args* page,
                                               const ocr_image_args* subpixel, int factor,
                                               ocr_document_structure* structure) {
    // The mask covers the page image: its size, resolution and region, rows top row first.
    ocr_image_args mask{};
    if (getcolor_make_mask(page, &mask)) return 1;
    const measure_run m{working, page, subpixel, &mask, structure, std::max(factor, 1)};
    const int rc = m.run();
    getcolor_free_mask(&mask);
    return rc;
}

ocr_status recognizedocument_add_color(const ocr_document_input* input, const void* params, uint32_t /*reserved*/,
                                       ocr_document_structure** structure) {
    // 1.
    colour_pass_counter = 0;
    add_state r;
    // 2.
    if (int d = recognizedocument_check_request(input, params, &r.image, &r.options))
        return d == 1 ? OCR_STATUS_NO_MEMORY : (OCR_STAGE_API | uint32_t(d));
    if (!structure || !*structure) return OCR_STAGE_API | 0x2u;
    ocr_document_structure* s = *structure;
    const auto* dib = reinterpret_cast<const BITMAPINFOHEADER*>(r.image.bitmap);
    // 3.
    if (dib->biBitCount != 24) return OCR_STAGE_API | 0x8u;
    // 4.
    const ocr_bincore_entries* b = globaldata_bincore();
    if (!b || !b->noize_remove_fast || !b->free_bin_img) return kNotBound;
    const int f = r.image.resolution <= 200 ? 1 : r.image.resolution <= 400 ? 2 : 3;
    const int32_t width = dib->biWidth, height = abs_height(dib);
    recognizedocument_reduce_request(&r.image, f, width, height, &r.request);
    // 5. The table engine keeps no patches between runs here.
    r.working = recognizedocument_copy_dib_depth(dib, f);
    if (!r.working) return OCR_STATUS_NO_MEMORY;
    r.request.height = abs_height(r.working);
    // 6.
    ocr_text_image_param text_params{};
    int subpixel_made = 0;
    const bool full = (r.options.steps & OCR_DOC_STEP_FULL) == OCR_DOC_STEP_FULL;
    if (int d = recognizedocument_binarize_page(&r.request, r.working, &r.page_image, &r.subpixel_image, &text_params,
                                                &subpixel_made, nullptr, 0, full))
        return 0x60000u | uint32_t(d);
    // 7. The given characters are the caller's, read only; nothing here reads them.
    // 8.
    if (!palette_init(&r.palette, int32_t(r.options.max_colors), r.options.reserved_count, r.options.reserved_colors))
        return OCR_STATUS_NO_MEMORY;
    r.palette_made = true;
    // 9. The request's resolution, as the layout-structure recognition sets it.
    r.working->biXPelsPerMeter = r.working->biYPelsPerMeter = LONG(double(r.image.resolution) * 100.0 / 2.54);
    // 10. The structure's rectangles are page pixels: each is measured divided by f.
    if (int d = recognizedocument_measure_structure_colors(r.working, &r.page_image, &r.subpixel_image, f, s))
        return 0x60000u | uint32_t(d);
    // 11.
    if (r.palette.count && !append_colour_table(&r.palette, s)) return OCR_STATUS_NO_MEMORY;
    // 12.
    return 0;
}
