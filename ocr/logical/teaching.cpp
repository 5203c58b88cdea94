/*
 * Teaches a meta structure a new item with its data field and records where the data lies relative
 * to the item. The export builds an unlinked pair of nodes and strings, links it into the parent
 * and the meta lists, then finds the table cell under each box and counts the steps between the
 * cells. Steps and coordinate offsets widen the position ranges on the data side. Until linking
 * succeeds the export has to release the pair; afterwards the meta structure holds it.
 */
#include <algorithm>
#include <cstdlib>

#include "attribute.h"
#include "bookingarea.h"
#include "logical_alloc.h"
#include "meta_structure.h"

namespace {

constexpr int32_t kFar = 1000;    // a step count that was never reached
constexpr int kMaxCandidates = 100;

struct Box {
    int32_t left, top, right, bottom;
};

Box box_of(const ocr_rect& r) { return {r.left, r.top, r.right, r.bottom}; }

uint16_t ratio(const Box& a, const Box& b, bool of_first) {
    uint16_t r1 = 0, r2 = 0;
    ls_calculate_bookingarea(OCR_POINT(a.left, a.top), OCR_POINT(a.right, a.bottom), OCR_POINT(b.left, b.top),
                             OCR_POINT(b.right, b.bottom), &r1, &r2);
    return of_first ? r1 : r2;
}

// The cell area that covers the box best, less what its hint boxes take; null when none
// scores above 0 or the list holds no cell.
const ocr_doc_area* best_cell(const ocr_document_structure* doc, const Box& area) {
    // Index 0 is not treated as a cell here or in the walk, so a list of one area holds none.
    if (!doc || !doc->areas || doc->area_count < 2) return nullptr;
    const ocr_doc_area* best = nullptr;
    int64_t best_score = 0;
    for (uint32_t i = 1; i < doc->area_count; ++i) {
        const ocr_doc_area* cell = doc->areas[i];
        if (!cell) continue;
        const Box c = box_of(cell->rect);
        const int64_t a = ratio(area, c, true), b = ratio(area, c, false);
        // The product is high only when both ratios are. With a = 80, b = 50 and one hint ratio of
        // 30 the score is 4000 - 1500 = 2500.
        int64_t score = a * b;
        for (int32_t k = 0; cell->hints && k < cell->hint_count; ++k)
            score -= int64_t(ratio(area, box_of(cell->hints[k]), true)) * b;
        if (score > best_score) best_score = score, best = cell;
    }
    return best;
}

// Indices into a cell's frames. Two cells count as neighbours when they hold the same frame line,
// compared by equality, not by nearby coordinates.
enum Frame { kLeft = 0, kTop = 1, kRight = 2, kBottom = 3 };

struct Walker {
    const ocr_document_structure* doc;

    // Least number of steps from a to b, walking back from b over cells whose `after` frame
    // line is b's `before` frame line; kFar when a is not reached.
    int32_t walk(const ocr_doc_area* a, const ocr_doc_area* b, Frame before, Frame after, Frame side1, Frame side2,
                 bool horizontal_overlap, int32_t depth, int32_t best) const {
        if (b == a) return depth;
        // A further step costs at least depth + 1, so with best = 3 a branch at depth 2 is given
        // up. The area count bounds the depth too, which ends walks round a ring of frame lines.
        if (depth + 1 >= best || depth >= int32_t(doc->area_count)) return best;
        const ocr_doc_area* found[kMaxCandidates];
        int n = 0;
        // The first pass also wants a shared side line, which keeps the walk in one row or column.
        // Only when it finds nothing does the second accept cells that merely overlap b.
        for (int pass = 0; pass < 2 && n == 0; ++pass)
            for (uint32_t i = 1; i < doc->area_count && n < kMaxCandidates; ++i) {
                const ocr_doc_area* c = doc->areas[i];
                if (!c || c == b || !b->frames[before] || c->frames[after] != b->frames[before]) continue;
                bool ok;
                if (pass == 0)
                    ok = (b->frames[side1] && c->frames[side1] == b->frames[side1]) ||
                         (b->frames[side2] && c->frames[side2] == b->frames[side2]);
                else if (horizontal_overlap)
                    ok = c->rect.left < b->rect.right && b->rect.left < c->rect.right;
                else
                    ok = c->rect.top < b->rect.bottom && b->rect.top < c->rect.bottom;
                if (ok) found[n++] = c;
            }
        for (int i = 0; i < n; ++i)
            best = std::min(best, walk(a, found[i], before, after, side1, side2, horizontal_overlap, depth + 1, best));
        return best;
    }
    // For cells A, B, C side by side, right(A, C) goes from C to B to A and gives 2.
    int32_t right(const ocr_doc_area* a, const ocr_doc_area* b) const {
        return walk(a, b, kLeft, kRight, kTop, kBottom, false, 0, kFar);
    }
    int32_t down(const ocr_doc_area* a, const ocr_doc_area* b) const {
        return walk(a, b, kTop, kBottom, kLeft, kRight, true, 0, kFar);
    }
};

// Row and column steps from the item cell to the data cell.
void cell_steps(const ocr_document_structure* doc, const ocr_doc_area* ic, const ocr_doc_area* dc, int32_t* row,
                int32_t* col) {
    if (ic == dc) {
        *row = *col = 0;
        return;
    }
    const Walker w{doc};
    const Box i = box_of(ic->rect), d = box_of(dc->rect);
    *row = *col = kFar;
    // This test comes first because such a data cell also overlaps the item cell both ways and
    // would fall into the next case. After it, shared columns mean 0 column steps and shared rows
    // 0 row steps; counts turn negative when the data lies above or to the left.
    if (d.right > i.left && d.right < i.right && d.bottom > i.top && d.bottom < i.bottom) {
        *row = *col = 1;
    } else if (d.left < i.right && i.left < d.right) {
        *col = 0;
        *row = d.top >= i.bottom ? w.down(ic, dc) : -w.down(dc, ic);
    } else if (!(d.top >= i.bottom) && !(i.top >= d.bottom)) {
        *row = 0;
        *col = d.left >= i.right ? w.right(ic, dc) : -w.right(dc, ic);
    } else {
        // The cells share neither rows nor columns, so the path bends at a corner cell: p lies in
        // the item's columns and the data's rows, r in the data's columns and the item's rows.
        const ocr_doc_area* p = best_cell(doc, Box{i.left, d.top, i.right, d.bottom});
        const ocr_doc_area* r = best_cell(doc, Box{d.left, i.top, d.right, i.bottom});
        int32_t row_p = kFar, col_p = kFar, row_r = kFar, col_r = kFar;
        if (p) {
            row_p = i.top < p->rect.bottom ? w.down(ic, p) : -w.down(p, ic);
            col_p = d.left >= p->rect.right ? w.right(p, dc) : -w.right(dc, p);
        }
        if (r) {
            col_r = i.left < r->rect.right ? w.right(ic, r) : -w.right(r, ic);
            row_r = d.top >= r->rect.bottom ? w.down(r, dc) : -w.down(dc, r);
        }
        // The shorter bend wins: 1 row and 2 columns through p beat 2 and 2 through r. Equal
        // totals take the larger signed value of each count, and with no corner cell at all both
        // stay 1000.
        const int32_t via_p = std::abs(row_p) + std::abs(col_p), via_r = std::abs(row_r) + std::abs(col_r);
        if (via_p < via_r) *row = row_p, *col = col_p;
        else if (via_r < via_p) *row = row_r, *col = col_r;
        else *row = std::max(row_p, row_r), *col = std::max(col_p, col_r);
    }
}

// Ranges only grow, so they cover the values already in the block and the new sample. Offsets
// start at the item's upper left corner: item left 100 with data from 300 to 450 offers 200 to
// min_dx and 350 to max_dx.
void widen(ls_attr_position* p, bool cells, int32_t row, int32_t col, const Box& item, const Box& data) {
    if (!p) return;
    if (cells) {
        p->min_column_step = std::min(p->min_column_step, col);
        p->max_column_step = std::max(p->max_column_step, col);
        p->min_row_step = std::min(p->min_row_step, row);
        p->max_row_step = std::max(p->max_row_step, row);
    }
    p->min_dx = std::min(p->min_dx, data.left - item.left);
    p->max_dx = std::max(p->max_dx, data.right - item.left);
    p->min_dy = std::min(p->min_dy, data.top - item.top);
    p->max_dy = std::max(p->max_dy, data.bottom - item.top);
}

// Speaks for the whole node: the first character record of its first candidate, or null if a link
// is absent.
const ls_char_info* first_record(const ls_logical_node* n) {
    if (!n->candidates || n->candidate_count < 1 || !n->candidates[0]) return nullptr;
    const ls_candidate* c = n->candidates[0];
    return c->chars && c->char_count > 0 ? c->chars[0] : nullptr;
}

// Has no destructor, so a pair that was not linked must be released by hand.
struct Pair {
    ls_meta_node* item = nullptr;
    ls_meta_node* data = nullptr;
    ls_meta_string* item_string = nullptr;
    ls_meta_string* data_string = nullptr;
    void release() {
        ls_meta_free_string(item_string);
        ls_meta_free_string(data_string);
        ls_meta_free_node(item);
        ls_meta_free_node(data);
    }
};

// Builds the pair unlinked; 0 or 0x10001 (what was made stays in the pair).
ocr_status build_pair(const ls_meta_logical_structure* meta, ls_meta_node* parent, const char* text, Pair* p) {
    const ls_attribute* defaults = &meta->defaults;
    // One new id serves both nodes: the item takes it and the data node the next, as neither is in
    // the meta lists yet.
    const int32_t id = ls_meta_next_id(meta);
    if (!(p->item = LS_ALLOC(ls_meta_node, 1)) || !(p->data = LS_ALLOC(ls_meta_node, 1))) return 0x10001u;
    p->item->Meta_Node_ID = id;
    p->item->parent = parent;
    if (!(p->item->Meta_Node_char = ls_strdup(text))) return 0x10001u;
    p->data->type = 1;
    p->data->Meta_Node_ID = id + 1;
    p->data->parent = p->item;
    const size_t n = std::strlen(text);
    // Seven bytes hold "(Data)" and its NUL, so "Total" needs 5 + 7 = 12.
    if (!(p->data->Meta_Node_char = LS_ALLOC(char, n + 7))) return 0x10001u;
    std::memcpy(p->data->Meta_Node_char, text, n);
    std::memcpy(p->data->Meta_Node_char + n, "(Data)", 7);
    if (!ls_meta_append(reinterpret_cast<void***>(&p->item->children), &p->item->child_count, p->data))
        return 0x10001u;

    if (!(p->item_string = LS_ALLOC(ls_meta_string, 1)) || !(p->data_string = LS_ALLOC(ls_meta_string, 1)))
        return 0x10001u;
    p->item_string->flags = 1;
    p->item_string->owner = p->item;
    p->data_string->flags = 1;
    p->data_string->owner = p->data;
    ocr_status s = zuvo_ocr_meta_logical_structure_add_logical_item(p->item_string, text);
    if (s) return s;
    BYTE category = 8;
    ls_meta_char_string star{const_cast<char*>("*"), &category, 1, nullptr, 0, 0, 0};
    ls_meta_string_set set{&star, 1};
    if ((s = zuvo_ocr_meta_logical_structure_add_logical_data(p->data_string, &set))) return s;
    if (!ls_meta_append(reinterpret_cast<void***>(&p->item->strings), &p->item->string_count, p->item_string))
        return 0x10001u;
    if (!ls_meta_append(reinterpret_cast<void***>(&p->data->strings), &p->data->string_count, p->data_string))
        return 0x10001u;
    // The last two blocks lie in entries that the add calls made, so the defaults are copied after
    // them.
    ls_attribute* blocks[] = {&p->item->attributes, &p->data->attributes, &p->item_string->attributes,
                              &p->data_string->attributes, &p->item_string->items[0].attributes,
                              &p->data_string->data[0].attributes};
    for (ls_attribute* b : blocks)
        if ((s = ls_copy_attribute(defaults, b))) return s;
    return 0;
}

// Links the pair in; on a refused list growth what was appended is taken out again.
bool link_pair(ls_meta_logical_structure* meta, ls_meta_node* parent, Pair* p) {
    // The chain of appends stops at the first refusal, so some lists may have grown and others
    // not. Resetting all three counts unlists the pair before the caller frees it.
    const int32_t children = parent->child_count, nodes = meta->node_count, strings = meta->string_count;
    bool ok = ls_meta_append(reinterpret_cast<void***>(&parent->children), &parent->child_count, p->item) &&
              ls_meta_append(reinterpret_cast<void***>(&meta->nodes), &meta->node_count, p->item) &&
              ls_meta_append(reinterpret_cast<void***>(&meta->nodes), &meta->node_count, p->data) &&
              ls_meta_append(reinterpret_cast<void***>(&meta->strings), &meta->string_count, p->item_string) &&
              ls_meta_append(reinterpret_cast<void***>(&meta->strings), &meta->string_count, p->data_string);
    if (!ok) {
        // The grown lists keep their slots; only the counts go back.
        parent->child_count = children;
        meta->node_count = nodes;
        meta->string_count = strings;
    }
    return ok;
}

}  // namespace

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_meta_logical_structure_partial_adding_tuple(
    ocr_document_structure* document, ls_meta_logical_structure* meta, ls_logical_node* item, ls_logical_node* data,
    int32_t parent_id) try {
    // A missing argument is no error: it gives 0 and changes nothing. An unknown parent or an item
    // without text gives 0x10000, also before anything is built.
    if (!meta || !item || !data) return 0;
    ls_meta_node* parent = ls_meta_find_node(meta, parent_id);
    if (!parent) return 0x10000u;
    const ls_char_info* item_record = first_record(item);
    if (!item_record || !item_record->text) return 0x10000u;
    Pair pair;
    ocr_status status = build_pair(meta, parent, item_record->text, &pair);
    if (status || !link_pair(meta, parent, &pair)) {
        pair.release();
        return status ? status : 0x10001u;
    }
    const ls_char_info* data_record = first_record(data);
    if (!data_record) return 0x10000u;
    const Box ib{item_record->left, item_record->top, item_record->right, item_record->bottom};
    const Box db{data_record->left, data_record->top, data_record->right, data_record->bottom};
    const ocr_doc_area* ic = best_cell(document, ib);
    const ocr_doc_area* dc = best_cell(document, db);
    int32_t row = 0, col = 0;
    const bool cells = ic && dc;
    if (cells) cell_steps(document, ic, dc, &row, &col);
    // The same sample goes to the data node, its string and the string's first entry; the item's
    // blocks keep the defaults.
    widen(pair.data->attributes.position, cells, row, col, ib, db);
    widen(pair.data_string->attributes.position, cells, row, col, ib, db);
    widen(pair.data_string->data[0].attributes.position, cells, row, col, ib, db);
    return 0;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}
