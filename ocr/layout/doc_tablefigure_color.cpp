// Tables and figures of a colour area: component selection, candidate classification and
// the table blocks of the cells library's colour table extraction, on the layout analysis's
// mean-size histogram, area split and layout objects.
#include "doc_tablefigure_color.h"

#include <string.h>

#include <algorithm>

#include "area_judge.h"
#include "cells.h"
#include "cells_color.h"
#include "core_services.h"
#include "segline_text.h"
#include "segment_areas.h"
#include "recognition/nest2d.h"
#include "recognition/slant.h"
#include "recognition/tools.h"

namespace {

// Asks for one element when n is zero, so an empty list still gets a real pointer and callers can
// take null to mean failed allocation and nothing else.
template <class T>
T* alloc_zero(size_t n) {
    return static_cast<T*>(ocr_mem_calloc(n ? n : 1, sizeof(T), OCR_MEM_HERE));
}

// Packs two fields into one word: index in the low 16 bits, sides from bit 16 up. Index 5 with
// sides 3 gives 0x00030005, which make_objects takes apart again with the same layout.
ocr_color_candidate candidate_of(const ocr_area_item& b) {
    return ocr_color_candidate{b.x1, b.y1, b.x2, b.y2, uint32_t(b.index) | uint32_t(b.sides) << 16};
}

// Runs the area split and rewrites its boxes as candidates, which the caller then owns. Both
// outputs are cleared first, so the early return leaves the caller null pointers rather than stale
// ones.
int area_split(ocr_cc_rect* boxes, int largest_mean, int count, int char_size, int option,
               ocr_color_candidate** candidates, ocr_color_rule_pair* rules) {
    *candidates = nullptr;
    *rules = ocr_color_rule_pair{};
    ocr_area_item* big = nullptr;
    ocr_area_pair pair{0, 0, nullptr};
    const int n = area_discretion_color(boxes, largest_mean, count, char_size, option, &big, &pair);
    // n is clamped here and in the return, so a negative result of the split is treated as no
    // candidates.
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

// Turns the five class lists, the rules and the thin components into the inputs of the layout
// step, then flattens its five output lists into one array. A non-zero result leaves *items null
// and *item_count 0; on success the caller owns the array.
int make_objects(const ocr_color_class_lists* lists, const ocr_color_rule_pair* rules, const ocr_cc_rect* thin,
                 int thin_count, int width, int height, ocr_color_layout_item** items, int* item_count) {
    *items = nullptr;
    *item_count = 0;
    segline_area_box* boxes[5] = {};
    segline_rule_segment* segments = nullptr;
    ocr_object_list out[6];  // all, then lists 1 to 5
    // All six lists are initialised before the first step that can fail, because release frees
    // every one of them whichever step gave up.
    for (ocr_object_list& l : out) segline_init_object_list(&l);
    auto release = [&] {
        for (segline_area_box* b : boxes) ocr_mem_free(b, OCR_MEM_HERE);
        ocr_mem_free(segments, OCR_MEM_HERE);
        for (ocr_object_list& l : out) segline_free_object_list(&l);
    };
    segline_area_lists view{};
    for (int p = 0; p < 5; ++p) {
        // A list whose array was never allocated counts as empty whatever its counter says.
        const uint16_t n = lists->items[p] ? lists->count[p] : 0;
        boxes[p] = alloc_zero<segline_area_box>(n);
        if (!boxes[p]) {
            release();
            return 1;
        }
        for (int i = 0; i < n; ++i) {
            const ocr_color_candidate& c = lists->items[p][i];
            // Undoes the packing of candidate_of: a word of 0x00030005 becomes the two fields 5
            // and 3.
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
        // Only the low half of the word, the index, is passed on for a rule; the upper half is
        // dropped.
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
    // Starts at 1 because out[0] holds the objects of all lists, and counting it too would enter
    // every object twice.
    for (int l = 1; l <= 5; ++l) total += out[l].count;
    ocr_color_layout_item* made = alloc_zero<ocr_color_layout_item>(size_t(total));
    if (!made) {
        release();
        return 1;
    }
    int k = 0;
    // The list number is stored with each item, since doc_tablefigure_color_block_kind later picks
    // the block kind from it. Null entries are skipped, so k may end below total, and k is the
    // count that is returned.
    for (int l = 1; l <= 5; ++l)
        for (int i = 0; i < out[l].count; ++i)
            if (const ocr_layout_object* o = out[l].items[i])
                made[k++] = ocr_color_layout_item{uint16_t(l), o->kind, o->x1, o->y1, o->x2, o->y2};
    // The items hold copies of the object fields, not pointers to the objects, so the lists can go
    // before the array is handed over.
    release();
    *items = made;
    *item_count = k;
    return 0;
}

int extract_table(const void* context, const BYTE* bits, int page_width, int rows, int region_width, int resolution,
                  const BYTE* second, int second_width, int second_height, int second_resolution,
                  ocr_cell_table* out, tbl_image* out_image, ocr_point start, ocr_point end, int x_offset,
                  int y_offset, GRIDINFO* grid) {
    // The context is optional; without one the extraction gets a null dib.
    const auto* c = static_cast<const ocr_color_table_context*>(context);
    return kkcall_color_extract_table(c ? c->dib : nullptr, bits, page_width, rows, region_width, resolution, second,
                                      second_width, second_height, 0, second_resolution, out, out_image, 0, start,
                                      end, x_offset, y_offset, grid, nullptr);
}

// The longer side in pixels, with both corners counted as inside: a box from x 10 to 14 and y 3 to
// 5 is 5 by 3 and has size 5.
int size_of(const ocr_cc_rect& c) { return std::max(c.x2 - c.x1 + 1, c.y2 - c.y1 + 1); }

// Adds in int and keeps the low 16 bits, so a negative shift works as well: 100 moved by -30 gives
// 70. A sum outside 0 to 65535 wraps round.
uint16_t moved(uint16_t v, int by) { return uint16_t(v + by); }

void move_rect(ocr_rect& r, int x, int y) {
    // An empty box stays empty.
    if (!r.left && !r.top && !r.right && !r.bottom) return;
    r.left = moved(r.left, x);
    r.right = moved(r.right, x);
    r.top = moved(r.top, y);
    r.bottom = moved(r.bottom, y);
}

// Grows the pointer array by one through a new copy. The old array is freed only once the new one
// exists, so on failure the area is unchanged and the block still belongs to the caller.
bool append_block(ocr_doc_area* area, ocr_doc_block* block) {
    ocr_doc_block** grown = COLOR_ALLOC(ocr_doc_block*, size_t(area->block_count) + 1);
    if (!grown) return false;
    if (area->block_count) memcpy(grown, area->blocks, sizeof(ocr_doc_block*) * area->block_count);
    COLOR_FREE(area->blocks);
    area->blocks = grown;
    area->blocks[area->block_count++] = block;
    return true;
}

void free_frame(ocr_doc_extra* f) {
    if (!f) return;
    COLOR_FREE(f->buffer1);
    COLOR_FREE(f->buffer2);
    COLOR_FREE(f);
}

// One table block of a first-engine table. Every array is made before any record is taken
// over, so a failure leaves the entry's records to the cell table's release.
bool add_table_block(ocr_doc_area* area, const ocr_cell_table_entry& e, const tbl_image& image, int x, int y) {
    auto* b = COLOR_ALLOC(ocr_doc_block, 1);
    if (!b) return false;
    // Negative counts are taken as zero before the conversion to unsigned, which would otherwise
    // turn -1 into a huge array size.
    const uint32_t nr = uint32_t(std::max(e.hline_count, 0) + std::max(e.vline_count, 0));
    const uint32_t na = uint32_t(std::max(e.cell_count, 0)), nc = uint32_t(std::max(e.table_count, 0));
    b->rules = nr ? COLOR_ALLOC(ocr_doc_rule*, nr) : nullptr;
    b->areas = na ? COLOR_ALLOC(ocr_doc_area*, na) : nullptr;
    b->cells = nc ? COLOR_ALLOC(ocr_doc_cell*, nc) : nullptr;
    // Each block gets its own copy of the frame image, because the extraction frees the shared
    // pixels once the blocks are made.
    b->frame = gettableframe_color_new_byte_image(image.pixels, image.row_bytes, image.rows);
    // Frees what this function allocated and nothing that the entry owns, so it may be used only
    // until the block has joined the area.
    auto fail = [&] {
        COLOR_FREE(b->rules);
        COLOR_FREE(b->areas);
        COLOR_FREE(b->cells);
        free_frame(b->frame);
        COLOR_FREE(b);
        return false;
    };
    // A null array counts as failure only when its count is not zero; for an empty group null is
    // the normal value.
    if ((nr && !b->rules) || (na && !b->areas) || (nc && !b->cells) || !b->frame) return fail();
    // This is the last step that can fail. Placed any earlier, a later failure would free a block
    // that the area's list already points to.
    if (!append_block(area, b)) return fail();
    b->area = area;
    b->kind = 1;
    b->rect = ocr_rect{e.x1, e.y1, e.x2, e.y2};
    move_rect(b->rect, x, y);
    b->direction = 2;
    uint32_t k = 0;
    // Stores the line, points it back to its block and moves it to page coordinates. A null line
    // still takes its slot, so the filled slots agree with rule_count.
    auto take_line = [&](ocr_doc_rule* l) {
        b->rules[k++] = l;
        if (!l) return;
        l->block = b;
        l->x1 = moved(l->x1, x);
        l->x2 = moved(l->x2, x);
        l->y1 = moved(l->y1, y);
        l->y2 = moved(l->y2, y);
    };
    // Horizontal lines come first and vertical ones follow: with 3 and 2 of them, slots 0 to 2 are
    // horizontal and 3 to 4 vertical.
    for (int i = 0; i < e.hline_count; ++i) take_line(e.hlines[i]);
    for (int i = 0; i < e.vline_count; ++i) take_line(e.vlines[i]);
    b->rule_count = nr;
    for (uint32_t i = 0; i < na; ++i) {
        ocr_doc_area* c = e.cells[i];
        b->areas[i] = c;
        if (!c) continue;
        c->owner = b;
        // An end marker gets its owner but is not moved, so its rectangle and hints keep the
        // values they came with.
        if (c->attribute == OCR_CELL_END_MARKER) continue;
        move_rect(c->rect, x, y);
        // Hints are boxes in the same region coordinates as the cell, so they need the same shift
        // to stay over it.
        for (int h = 0; h < c->hint_count; ++h) move_rect(c->hints[h], x, y);
    }
    b->area_count = na;
    for (uint32_t i = 0; i < nc; ++i) {
        ocr_doc_cell* c = e.tables[i];
        b->cells[i] = c;
        if (!c) continue;
        c->block = b;
        c->x1 = moved(c->x1, x);
        c->x2 = int16_t(c->x2 + x);
        c->y1 = int16_t(c->y1 + y);
        c->y2 = int16_t(c->y2 + y);
    }
    b->cell_count = nc;
    return true;
}

// Makes a list's array at its first entry, with room for every candidate. classify puts a
// candidate into one list at most, so the array cannot overflow and needs no growth.
bool push(ocr_color_class_lists* lists, int which, const ocr_color_candidate& c, int capacity) {
    if (!lists->items[which]) {
        lists->items[which] = COLOR_ALLOC(ocr_color_candidate, capacity);
        if (!lists->items[which]) return false;
    }
    lists->items[which][lists->count[which]++] = c;
    return true;
}

}  // namespace

void doc_tablefigure_color_free_lists(ocr_color_class_lists* lists) {
    if (!lists) return;
    // The pointers are freed first and then the whole record is cleared, kinds and counts
    // included, so the lists can be filled again or released a second time.
    for (auto*& items : lists->items) COLOR_FREE(items);
    *lists = ocr_color_class_lists{};
}

// Keeps the components whose longer side is above a floor, and raises that floor when too many
// would remain. Returns 8 for missing input, for nothing kept and for more than 65535 kept;
// returns 1 when memory fails. The caller owns *out.
int doc_tablefigure_color_select(const ocr_cc_rect* components, int count, ocr_cc_rect** out, int* out_count,
                                 int* floor) {
    if (out) *out = nullptr;
    if (out_count) *out_count = 0;
    if (!components || count <= 0 || !out || !out_count) return 8;
    long bins[11] = {};
    // Sizes of 10 and more share the last bin, since the floor is never raised above 10.
    for (int i = 0; i < count; ++i) ++bins[std::min(size_of(components[i]), 10)];
    int k = 1;
    long atLeast = 0;
    // Goes down from the largest sizes until more than 65535 components have been counted, and
    // that size becomes the floor. With 60000 components of size 10 or more and 10000 of size 9,
    // the count passes the limit at 9, so only the 60000 larger ones stay.
    for (int s = 10; s >= 2; --s) {
        atLeast += bins[s];
        if (atLeast > 65535) {
            k = s;
            break;
        }
    }
    // Components of size 3 or less are dropped even when the page has few.
    const int f = std::max(3, k);
    if (floor) *floor = f;
    int kept = 0;
    for (int i = 0; i < count; ++i) kept += size_of(components[i]) > f;
    // The limit matters to the detection, which carries this count on as a 16-bit number. It can
    // still be exceeded here when bin 10 alone was over the limit, because sizes above 10 are not
    // thinned further.
    if (!kept || kept > 65535) return 8;
    ocr_cc_rect* a = COLOR_ALLOC(ocr_cc_rect, kept);
    if (!a) return 1;
    int n = 0;
    for (int i = 0; i < count; ++i)
        if (size_of(components[i]) > f) a[n++] = components[i];
    *out = a;
    *out_count = n;
    return 0;
}

// The smallest side of a figure: 120 pixels up to resolution 400, then growing in proportion, so
// 600 gives 180.
int doc_tablefigure_color_figure_minimum(int resolution) { return std::max(120, 120 * resolution / 400); }

// Tries each candidate as a table first. One that yields tables goes to list 0, one that yields
// none but is large enough both ways goes to list 2, and the rest are dropped. Entries already
// pushed stay in the lists on an early return, so the caller has to free them in every case.
int doc_tablefigure_color_classify(const ocr_color_table_context* context, const ocr_color_table_images* images,
                                   const ocr_color_candidate* candidates, int count, int table_mode,
                                   ocr_doc_area* area, tbl_patch_list* patches, ocr_color_stop_check stop,
                                   void* stop_user, ocr_color_class_lists* lists, int* tables) {
    if (tables) *tables = 0;
    if (!lists || !images || (count > 0 && !candidates)) return 14;
    lists->kind[0] = 0;
    lists->kind[2] = 2;
    const int minimum = doc_tablefigure_color_figure_minimum(images->resolution);
    int found = 0;
    for (int i = 0; i < count; ++i) {
        // A stop ends the loop but not with an error: the lists filled so far stay and 0 is
        // returned, so the caller must ask the stop check itself.
        if (stop && stop(stop_user)) break;
        const ocr_color_candidate& c = candidates[i];
        int n = 0;
        if (table_mode != OCR_COLOR_TABLES_NONE) {
            const int status = gettableframe_color_extract(context, images, OCR_POINT(c.x1, c.y1),
                                                           OCR_POINT(c.x2, c.y2), &n, area, patches, table_mode);
            // Statuses 3 and 8 are let through like 0. n is then still 0, because the extraction
            // sets it only on success, so the candidate may still count as a figure.
            if (status != 0 && status != 3 && status != 8) return status;
        }
        if (n > 0) {
            if (!push(lists, 0, c, count)) return 1;
            ++found;
        } else if (c.x2 - c.x1 + 1 >= minimum && c.y2 - c.y1 + 1 >= minimum) {
            if (!push(lists, 2, c, count)) return 1;
        }
    }
    if (tables) *tables = found;
    return 0;
}

// Extracts the tables inside one rectangle and adds their blocks to the area. The points carry x
// in the low and y in the high 16 bits. *table_count is zeroed on entry and set only when every
// step has succeeded.
int gettableframe_color_extract(const ocr_color_table_context* context, const ocr_color_table_images* images,
                                ocr_point start, ocr_point end, int* table_count, ocr_doc_area* area,
                                tbl_patch_list* patches, int table_mode) {
    if (table_count) *table_count = 0;
    FreeGridFn freeGrid = nullptr;
    if (table_mode == OCR_COLOR_TABLES_NEWER) {
        // Looked up at every call: the table library may be replaced or lack the entry.
        freeGrid = reinterpret_cast<FreeGridFn>(reinterpret_cast<void*>(globaldata_table_entry("FreeGrid")));
        if (!freeGrid) return int(OCR_STATUS_MISSING_LIBRARY);
    }
    if (!images || !images->bits || images->row_bytes <= 0 || images->height <= 0 || !area) return 14;
    const int ox = context ? context->origin_x : 0, oy = context ? context->origin_y : 0;
    int x1 = int(start & 0xFFFF), y1 = int(start >> 16);
    // The far corner is cut back to the bitmap, as everything after this reads the rows directly.
    // A rectangle that lies wholly outside ends up inverted and returns 0 with no tables.
    int x2 = std::min(int(end & 0xFFFF), images->row_bytes * 8 - 1);
    int y2 = std::min(int(end >> 16), images->height - 1);
    if (x1 > x2 || y1 > y2) return 0;
    // Widens the region to whole bytes so it can be addressed without shifting bits. For x1 13 and
    // x2 40, xb is 1 and bytes is 5, which covers pixels 8 to 47.
    const int xb = x1 / 8, bytes = (x2 - xb * 8 + 1 + 7) / 8, rows = y2 - y1 + 1;
    const BYTE* region = images->bits + size_t(y1) * size_t(images->row_bytes) + size_t(xb);
    ocr_cell_table table{};
    tbl_image frame{};
    GRIDINFO grid{};
    const int status = extract_table(context, region, images->row_bytes * 8, rows, bytes * 8,
                                            images->resolution, images->second, images->second_row_bytes,
                                            images->second_height, images->second_resolution, &table, &frame,
                                            OCR_POINT(x1, y1), OCR_POINT(x2, y2), ox, oy,
                                            freeGrid ? &grid : nullptr);
    if (status != 0) return status;
    auto release = [&] {
        kkcall_color_free_cell_table(&table);
        COLOR_FREE(frame.pixels);
    };
    // The extraction answers in the coordinates of the bits it was given, which start at byte x1 / 8
    // of row y1: the records go to the page at the area's origin plus that corner.
    const int px = ox + xb * 8, py = oy + y1;
    // The region's rows are copied whole from its first byte: past the image's end by the bytes
    // it starts within its rows, which the copies take as white.
    const size_t readable = size_t(images->row_bytes) * size_t(images->height) - size_t(region - images->bits);
    bool ok = true;
    if (table_mode == OCR_COLOR_TABLES_NEWER) {
        // Either path moves the records by px and py. With an origin of 100 and x1 of 13, px is
        // 108, so a table edge at 5 in the region lies at 113 on the page.
        ok = callnewtableextract(area, &grid, region, images->row_bytes, rows, px, py, table, readable) != 0;
        // The grid is released whether or not the call before it succeeded.
        freeGrid(&grid);
    } else {
        // Testing ok in the loop condition ends the loop at the first entry whose block cannot be
        // made.
        for (int i = 0; ok && i < table.entry_count; ++i) ok = add_table_block(area, table.entries[i], frame, px, py);
    }
    // The patch is added last, so a table whose blocks failed leaves none. readable caps the copy:
    // with 100 bytes a row, 50 rows, y1 10 and xb 3 it is 5000 - 1003 = 3997, three bytes short of
    // the 40 whole rows asked for.
    if (ok && patches) ok = kkcall_add_patch(patches, region, images->row_bytes, rows, xb, y1, readable) != 0;
    if (!ok) {
        release();
        return 1;
    }
    // Must come before release, which frees the table that the count is read from.
    if (table_count) *table_count = table.entry_count;
    release();
    return 0;
}

// Copies width times height bytes into a new record, where width counts bytes, not pixels. An
// empty size returns a record without making a pixel buffer, so a null result means that memory
// failed.
ocr_doc_extra* gettableframe_color_new_byte_image(const BYTE* bytes, int width, int height) {
    auto* f = COLOR_ALLOC(ocr_doc_extra, 1);
    if (!f) return nullptr;
    const size_t n = width > 0 && height > 0 ? size_t(width) * size_t(height) : 0;
    if (!n) return f;
    f->buffer1 = COLOR_ALLOC(BYTE, n);
    if (!f->buffer1) {
        COLOR_FREE(f);
        return nullptr;
    }
    if (bytes) memcpy(f->buffer1, bytes, n);
    // The sizes are stored only after the buffer exists, and each is cut to 16 bits.
    f->word0 = uint32_t(uint16_t(width));
    f->word1 = uint32_t(uint16_t(height));
    return f;
}

// Takes the record by value, so what it points to is freed while the caller's own copy keeps its
// old pointers and must not be used again.
void recognizedocument_release_table_result(ocr_cell_table result) {
    kkcall_color_free_cell_table(&result);
}

namespace {

// The caller's stop check, remembering whether it asked to stop.
struct stop_watch {
    ocr_color_stop_check check;
    void* user;
    bool stopped;
    // Has the form of a stop check itself, so the detection can hand it to classify with the watch
    // as its user pointer.
    static int ask(void* self) {
        auto* w = static_cast<stop_watch*>(self);
        // Once the answer has been yes the caller's check is not asked again. A stop seen inside
        // classify is therefore still reported afterwards, even if the check would by then say no.
        if (!w->stopped && w->check && w->check(w->user)) w->stopped = true;
        return w->stopped ? 1 : 0;
    }
};

// Everything the detection owns, released on every path.
struct detect_work {
    ocr_cc_rect* selected = nullptr;
    ocr_cc_rect* thin = nullptr;
    ocr_cc_rect* merged = nullptr;
    uint16_t* histogram = nullptr;
    ocr_color_candidate* candidates = nullptr;
    ocr_color_rule_pair rules{};
    ocr_color_class_lists lists{};
    ocr_color_layout_item* items = nullptr;
    // Frees whatever the fields hold at the end, so a step that releases one of them early has to
    // set it to null as well.
    ~detect_work() {
        COLOR_FREE(selected);
        COLOR_FREE(thin);
        COLOR_FREE(merged);
        COLOR_FREE(histogram);
        COLOR_FREE(candidates);
        COLOR_FREE(rules.boxes);
        doc_tablefigure_color_free_lists(&lists);
        COLOR_FREE(items);
    }
};

// The dominant size of a histogram, which is released; *status set on failure.
int dominant_size(uint16_t*& histogram, int top, int level, int* status) {
    int lo = 0, hi = 0;
    *status = 0;
    const int size = histogram ? tools_find_histogram_peaks(histogram, top, level, &lo, &hi, status) : 0;
    COLOR_FREE(histogram);
    // The pointer is a reference to the field in detect_work. Clearing it stops the destructor
    // from freeing the histogram twice and leaves the field ready for the second one.
    histogram = nullptr;
    return size;
}

// One block per kept item, appended at once (the block list grows by their number).
int append_item_blocks(ocr_doc_area* area, const ocr_color_layout_item* items, int count, int x, int y) {
    int n = 0;
    // Counts with the same test that the loop below uses, so the new array has exactly enough room
    // for the blocks.
    for (int i = 0; i < count; ++i) n += doc_tablefigure_color_block_kind(items[i]) >= 0;
    if (!n) return 0;
    ocr_doc_block** grown = COLOR_ALLOC(ocr_doc_block*, size_t(area->block_count) + size_t(n));
    if (!grown) return 1;
    uint32_t k = area->block_count;
    if (k) memcpy(grown, area->blocks, sizeof(ocr_doc_block*) * k);
    for (int i = 0; i < count; ++i) {
        const int kind = doc_tablefigure_color_block_kind(items[i]);
        if (kind < 0) continue;
        auto* b = COLOR_ALLOC(ocr_doc_block, 1);
        if (!b) break;  // the blocks made so far stay
        b->area = area;
        b->kind = kind;
        b->rect = ocr_rect{items[i].x1, items[i].y1, items[i].x2, items[i].y2};
        move_rect(b->rect, x, y);
        b->direction = 0xFF;
        grown[k++] = b;
    }
    // k reaches the old count plus n only when no allocation failed. Otherwise 1 is returned,
    // although the blocks already made do join the area.
    const bool all = k == area->block_count + uint32_t(n);
    COLOR_FREE(area->blocks);
    area->blocks = grown;
    area->block_count = k;
    return all ? 0 : 1;
}

}  // namespace

// Picks the block kind from the list number that make_objects stored, which runs from 1 to 5. List
// 3 depends on the item as well: kind 64 gives 4 and any other gives 5. Lists 2 and 4 give -1,
// which means no block.
int doc_tablefigure_color_block_kind(const ocr_color_layout_item& item) {
    switch (item.list) {
    case 1:
        return 2;
    case 5:
        return 4;
    case 3:
        return item.kind == 64 ? 4 : 5;
    default:
        return -1;
    }
}

// Selects components, finds a character size, splits off the thin ones and merges the overlapping
// rest. The merged boxes are split into candidates, the candidates are classified, and the layout
// objects made from them become blocks. Table blocks join the area during classification, before
// the layout blocks. A stop returns 0 with *stopped set to 1.
int doc_tablefigure_color_detect(const ocr_color_table_context* context, const ocr_color_table_images* images,
                                 const ocr_cc_rect* components, int count, int option, ocr_color_stop_check stop,
                                 void* stop_user, int* stopped, ocr_doc_area* area, tbl_patch_list* patches,
                                 int table_mode) {
    if (stopped) *stopped = 0;
    if (!images || !area) return 14;
    stop_watch watch{stop, stop_user, false};
    auto halted = [&] {
        if (!stop_watch::ask(&watch)) return false;
        if (stopped) *stopped = 1;
        return true;
    };
    detect_work w;
    int kept = 0;
    if (int rc = doc_tablefigure_color_select(components, count, &w.selected, &kept, nullptr)) return rc;
    if (halted()) return 0;
    int top = 0, level = 0, status = 0;
    if (tools_size_histogram(w.selected, kept, 1, &w.histogram, &top, &level)) return 1;
    const int char_size = dominant_size(w.histogram, top, level, &status);
    if (status) return status;
    // The selection never keeps more than 65535, so this conversion loses nothing.
    uint16_t remaining = uint16_t(kept);
    uint16_t thin_count = 0;
    // The array and its count both go in by address, so w.selected and remaining have to be read
    // afresh after the call.
    if (int rc = slant_split_thin_components(&w.selected, &remaining, uint16_t(char_size), &w.thin, &thin_count))
        return rc;
    uint16_t merged_count = 0;
    // When only thin components are left the merge is skipped. merged_count then stays 0 and the
    // split further down is skipped too.
    if (remaining) {
        w.merged = COLOR_ALLOC(ocr_cc_rect, remaining);
        if (!w.merged) return 1;
        if (int rc = nest2d_merge_overlapping_boxes(w.selected, remaining, &w.merged, &merged_count)) return rc;
    }
    COLOR_FREE(w.selected);
    w.selected = nullptr;
    if (halted()) return 0;
    int largest = 0, peak = 0;
    if (ryoiki_s_mean_size_histogram(w.merged, merged_count, &w.histogram, &largest, &peak)) return 1;
    // The size passed to the split is at least 40, even when the histogram gives a smaller one or
    // none.
    const int mean = std::max(dominant_size(w.histogram, largest, peak, &status), 40);
    if (status) return status;
    const int n = merged_count ? area_split(w.merged, largest, merged_count, mean, option & 0xFFFF, &w.candidates, &w.rules)
                               : 0;
    if (n > 0) {
        int tables = 0;
        // The watch is passed in place of the caller's own check, so that a stop during
        // classification is remembered for the test after it.
        if (int rc = doc_tablefigure_color_classify(context, images, w.candidates, n, table_mode, area, patches,
                                                    &stop_watch::ask, &watch, &w.lists, &tables))
            return rc;
    }
    // Table blocks added before a stop stay in the area; only the layout blocks are left out.
    if (halted()) return 0;
    int item_count = 0;
    // Runs even without candidates, since rules and thin components alone may still give layout
    // objects.
    if (int rc = make_objects(&w.lists, &w.rules, w.thin, thin_count, images->row_bytes * 8, images->height,
                                &w.items, &item_count))
        return rc;
    const int ox = context ? context->origin_x : 0, oy = context ? context->origin_y : 0;
    // The items are in bitmap coordinates, so the origin is added here; the table blocks got
    // theirs during extraction.
    return append_item_blocks(area, w.items, item_count, ox, oy);
}
