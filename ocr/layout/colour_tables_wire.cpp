// Binds the tables and figures of colour areas to the engine's own steps: the layout
// analysis's mean-size histogram, colour area split and layout objects, and the colour
// table bridge of the cells library.
#include <string.h>

#include "area_judge.h"
#include "cells.h"
#include "cells_color.h"
#include "doc_tablefigure_color.h"
#include "memcorewrapper.h"
#include "segline_text.h"
#include "segment4.h"
#include "segment_areas.h"
#include "tablebridge_services.h"

namespace {

// Translates between the record types of the layout analysis and those of the colour table code,
// and registers the translating functions when the program starts. Area splitting and object
// making each convert their input, call the layout step, copy the result into fresh arrays for the
// caller and release the intermediate ones. Table extraction only passes its arguments on with the
// bitmap from the context. Zero-length requests still allocate one element, so a null result
// always means that memory ran out.
template <class T>
T* alloc_zero(size_t n) {
    return static_cast<T*>(ocr_mem_calloc(n ? n : 1, sizeof(T), OCR_MEM_HERE));
}

// Packs index into the low half of the word and sides into the high half: 5 and 2 give 0x00020005.
// For a rule the low half is its direction tag, 4 or 5. make_objects unpacks in the same way, so
// both must change together.
ocr_color_candidate candidate_of(const ocr_area_item& b) {
    return ocr_color_candidate{b.x1, b.y1, b.x2, b.y2, uint32_t(b.index) | uint32_t(b.sides) << 16};
}

// The boxes are changed in place, as the split shrinks those it takes as rules. A return of 0
// stands for no big area as well as for lack of memory, but after a memory failure here the
// candidates stay null, and rules may be present even when the count is 0.
int area_split(ocr_cc_rect* boxes, int largest_mean, int count, int char_size, int option,
               ocr_color_candidate** candidates, ocr_color_rule_pair* rules) {
    *candidates = nullptr;
    *rules = ocr_color_rule_pair{};
    ocr_area_item* big = nullptr;
    ocr_area_pair pair{0, 0, nullptr};
    const int n = area_discretion_color(boxes, largest_mean, count, char_size, option, &big, &pair);
    ocr_color_candidate* c = alloc_zero<ocr_color_candidate>(size_t(n > 0 ? n : 0));
    ocr_color_candidate* r = alloc_zero<ocr_color_candidate>(pair.count);
    if (!c || !r) {
        ocr_mem_free(c, OCR_MEM_HERE);
        ocr_mem_free(r, OCR_MEM_HERE);
        ocr_mem_free(big, OCR_MEM_HERE);
        ocr_mem_free(pair.boxes, OCR_MEM_HERE);
        return 0;
    }
    for (int i = 0; i < n; ++i) c[i] = candidate_of(big[i]);
    for (int i = 0; i < pair.count; ++i) r[i] = candidate_of(pair.boxes[i]);
    *candidates = c;
    *rules = ocr_color_rule_pair{pair.kind, pair.count, r};
    ocr_mem_free(big, OCR_MEM_HERE);
    ocr_mem_free(pair.boxes, OCR_MEM_HERE);
    return n > 0 ? n : 0;
}

int make_objects(const ocr_color_class_lists* lists, const ocr_color_rule_pair* rules, const ocr_cc_rect* thin,
                 int thin_count, int width, int height, ocr_color_layout_item** items, int* item_count) {
    *items = nullptr;
    *item_count = 0;
    segline_area_box* boxes[5] = {};
    segline_rule_segment* segments = nullptr;
    ocr_object_list out[6];  // all, then lists 1 to 5
    // Has to come before the first possible release, which frees all six lists on every exit.
    for (ocr_object_list& l : out) segline_init_object_list(&l);
    auto release = [&] {
        for (segline_area_box* b : boxes) ocr_mem_free(b, OCR_MEM_HERE);
        ocr_mem_free(segments, OCR_MEM_HERE);
        for (ocr_object_list& l : out) segline_free_object_list(&l);
    };
    segline_area_lists view{};
    for (int p = 0; p < 5; ++p) {
        // A list without items counts as empty, whatever its count says.
        const uint16_t n = lists->items[p] ? lists->count[p] : 0;
        boxes[p] = alloc_zero<segline_area_box>(n);
        if (!boxes[p]) {
            release();
            return 1;
        }
        for (int i = 0; i < n; ++i) {
            const ocr_color_candidate& c = lists->items[p][i];
            boxes[p][i] = segline_area_box{c.x1, c.y1, c.x2, c.y2, uint16_t(c.word), uint16_t(c.word >> 16)};
        }
        view.pairs[p] = segline_area_pair{lists->kind[p], n, boxes[p]};
    }
    const uint16_t nr = rules && rules->boxes ? rules->count : 0;
    segments = alloc_zero<segline_rule_segment>(nr);
    if (!segments) {
        release();
        return 1;
    }
    for (int i = 0; i < nr; ++i) {
        const ocr_color_candidate& c = rules->boxes[i];
        // Only the direction tag in the low half is carried over.
        segments[i] = segline_rule_segment{c.x1, c.y1, c.x2, c.y2, uint16_t(c.word)};
    }
    const segline_rule_list rule_list{nr, segments};
    int rc = segline_make_objects_from_areas(&view, &rule_list, thin, thin_count, &out[0], &out[1], &out[2],
                                             &out[3], &out[4], &out[5], width, height);
    if (rc) {
        release();
        return rc;
    }
    int total = 0;
    // List 0 holds all objects, so it is left out to avoid taking them twice. The total is an
    // upper bound, as null entries are skipped while copying and the count handed back is k.
    for (int l = 1; l <= 5; ++l) total += out[l].count;
    ocr_color_layout_item* made = alloc_zero<ocr_color_layout_item>(size_t(total));
    if (!made) {
        release();
        return 1;
    }
    int k = 0;
    for (int l = 1; l <= 5; ++l)
        for (int i = 0; i < out[l].count; ++i)
            if (const ocr_layout_object* o = out[l].items[i])
                made[k++] = ocr_color_layout_item{uint16_t(l), o->kind, o->x1, o->y1, o->x2, o->y2};
    // The objects are read through the lists, so these may go only after the copy is complete.
    release();
    *items = made;
    *item_count = k;
    return 0;
}

// The context may be null, in which case no bitmap is passed on.
int extract_table(const void* context, const BYTE* bits, int page_width, int rows, int region_width, int resolution,
                  const BYTE* second, int second_width, int second_height, int second_resolution,
                  ocr_cell_table* out, tbl_image* out_image, ocr_point start, ocr_point end, int x_offset,
                  int y_offset, GRIDINFO* grid) {
    const auto* c = static_cast<const ocr_color_table_context*>(context);
    return kkcall_color_extract_table(c ? c->dib : nullptr, bits, page_width, rows, region_width, resolution, second,
                                      second_width, second_height, 0, second_resolution, out, out_image, 0, start,
                                      end, x_offset, y_offset, grid, nullptr);
}

// Nothing reads this value; it exists so that its initialiser runs during static initialisation
// and registers both tables of functions. Removing it as unused would drop the registration.
[[maybe_unused]] const bool wired = [] {
    const ocr_color_layout_steps steps{ryoiki_s_mean_size_histogram, area_split, make_objects};
    doc_tablefigure_color_set_layout_steps(&steps);
    const ocr_color_table_bridge bridge{extract_table, callnewtableextract, kkcall_color_free_cell_table,
                                        kkcall_add_patch, segment4_free_segment_result};
    ocr_set_color_table_bridge(&bridge);
    return true;
}();

}  // namespace
