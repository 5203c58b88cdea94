// Item interpolation of the first pipeline.
#include "ls_polate.h"

#include <string.h>

#include "bookingarea.h"
#include "cells/cell_matrix.h"
#include "cells/set_records_v1.h"
#include "logical_alloc.h"
#include "node_info.h"
#include "word_extract.h"

namespace {

// Widens a node's first item set sideways when the marks at its ends are zero, so that its area
// and cell list take in neighbouring table columns. The entry point walks the matrices and hands
// qualifying nodes to a helper, which handles the tail before the head. Widening estimates a
// target rectangle from the document's characters, then grows a block of sub-cell columns until it
// covers that target or has to stop. One scratch array of cell pointers serves all searches, so
// its content lasts only until the next one. A nonzero status ends the whole run.
constexpr ocr_status kNoMemory = 0x10001u;
constexpr ocr_status kMissing = 0x10000u;
constexpr ocr_status kLimit = 1;

uint16_t share_of_first(const ocr_rect& a, const ocr_rect& b) {
    uint16_t of_a = 0, of_b = 0;
    ls_rect_shares(a, b, &of_a, &of_b);
    return of_a;
}

// A block of sub-cell columns and rows, ends exclusive.
struct block {
    // A cell with columns 2 to 4 fills columns 2 and 3, so x1 - x0 is the number of columns and x1
    // is also the index of the closing pixel edge.
    int32_t x0, y0, x1, y1;
};

// Bounding block of the set's cells, null entries skipped. Returns false and leaves b untouched
// when there is no cell to measure.
bool span_of(const ls_item_set* p, block* b) {
    bool any = false;
    for (uint16_t i = 0; p->cells && i < p->cell_count; ++i) {
        const ls_matrix_cell* c = p->cells[i];
        if (!c) continue;
        if (!any) {
            *b = block{c->start_x, c->start_y, c->end_x, c->end_y};
            any = true;
            continue;
        }
        if (c->start_x < b->x0) b->x0 = c->start_x;
        if (c->start_y < b->y0) b->y0 = c->start_y;
        if (c->end_x > b->x1) b->x1 = c->end_x;
        if (c->end_y > b->y1) b->y1 = c->end_y;
    }
    return any;
}

// The cells of a block, the set's own first; sourceless is set when a square of the block has
// no table cell behind it.
struct block_cells {
    // Borrowed array with room for kLsPolateLimit pointers; add refuses to write beyond that.
    ls_matrix_cell** at;
    int32_t count = 0;
    // Entries below this index come from the set itself, those from it up to count were met in the
    // block. The split lets the caller hand back just the new ones.
    int32_t own = 0;
    bool sourceless = false;

    bool holds(const ls_matrix_cell* c) const {
        for (int32_t i = 0; i < count; ++i)
            if (at[i] == c) return true;
        return false;
    }
    // A cell spanning several squares is met once per square, so duplicates are dropped and count
    // as success. The limit applies to distinct cells.
    ocr_status add(ls_matrix_cell* c) {
        if (holds(c)) return 0;
        if (count >= kLsPolateLimit) return kLimit;
        at[count++] = c;
        return 0;
    }
    // Starts over on each call, so the same object can be refilled for a larger, smaller or
    // remembered block. A square without a table cell does not end the scan: the flag is raised
    // and the remaining squares are still gathered.
    ocr_status collect(const ls_cell_matrix* m, const ls_item_set* p, const block& b) {
        count = own = 0;
        sourceless = false;
        for (uint16_t i = 0; p->cells && i < p->cell_count; ++i)
            if (p->cells[i])
                if (ocr_status s = add(p->cells[i])) return s;
        own = count;
        for (int32_t r = b.y0; r < b.y1; ++r)
            for (int32_t c = b.x0; c < b.x1; ++c) {
                const ls_subcell* sq = m->subcell_grid && m->subcell_grid[r] ? m->subcell_grid[r][c] : nullptr;
                ls_matrix_cell* cell = sq ? sq->cell : nullptr;
                if (!cell || !cell->source_cell) {
                    sourceless = true;
                    continue;
                }
                if (ocr_status s = add(cell)) return s;
            }
        return 0;
    }
    // True when no gathered cell sticks out of the block. With columns 2 to 4, a cell on columns 3
    // to 5 is cut and gives false; one more step to the right takes it in whole.
    bool clean(const block& b) const {
        for (int32_t i = 0; i < count; ++i) {
            const ls_matrix_cell* c = at[i];
            if (c->start_x < b.x0 || c->end_x > b.x1 || c->start_y < b.y0 || c->end_y > b.y1) return false;
        }
        return true;
    }
};

ocr_rect pixels(const ls_cell_matrix* m, const block& b) {
    return ocr_rect{m->x_edges[b.x0], m->y_edges[b.y0], m->x_edges[b.x1], m->y_edges[b.y1]};
}

// Bit 0x10 of the string the set matched: the node string named by its entry.
uint32_t string_flags(const ls_item_set* p, const ls_node_defs* defs) {
    if (defs && defs->node_strings && defs->strings && p->node_index >= 0 && p->node_index < defs->node_count) {
        const ls_node_strings& ns = defs->node_strings[p->node_index];
        if (ns.item_strings && p->entry_index >= 0 && p->entry_index < ns.item_string_count) {
            const uint16_t u = ns.item_strings[p->entry_index];
            for (int32_t k = 0; k < defs->string_count; ++k)
                if (defs->strings[k].node_index == uint16_t(p->node_index) && defs->strings[k].string_index == u)
                    return defs->strings[k].string_flags;
        }
    }
    return p->string_def ? p->string_def->string_flags : 0;
}

// The head of the set's cells gets no anchor, every other cell points to it; false when no
// cell has both the smallest column and the smallest row.
bool set_anchor(ls_item_set* p) {
    int32_t min_x = 0x7FFFFFFF, min_y = 0x7FFFFFFF;
    for (uint16_t i = 0; i < p->cell_count; ++i)
        if (const ls_matrix_cell* c = p->cells[i]) {
            if (c->start_x < min_x) min_x = c->start_x;
            if (c->start_y < min_y) min_y = c->start_y;
        }
    ls_matrix_cell* head = nullptr;
    for (uint16_t i = 0; i < p->cell_count && !head; ++i)
        if (p->cells[i] && p->cells[i]->start_x == min_x && p->cells[i]->start_y == min_y) head = p->cells[i];
    for (uint16_t i = 0; i < p->cell_count; ++i)
        if (p->cells[i]) p->cells[i]->merge_anchor = head && p->cells[i] != head ? head : nullptr;
    return head != nullptr;
}

// Replaces the set's array by a longer one and frees the old one, so pointers into the old array
// are dead afterwards. The limit and allocation checks come first, hence a failure leaves the set
// as it was.
ocr_status append_cells(ls_item_set* p, ls_matrix_cell* const* cells, int32_t n) {
    if (n <= 0) return 0;
    if (int32_t(p->cell_count) + n > 0xFFFF) return kLimit;
    ls_matrix_cell** grown = LS_ALLOC(ls_matrix_cell*, size_t(p->cell_count) + size_t(n));
    if (!grown) return kNoMemory;
    if (p->cell_count) memcpy(grown, p->cells, sizeof(ls_matrix_cell*) * p->cell_count);
    memcpy(grown + p->cell_count, cells, sizeof(ls_matrix_cell*) * size_t(n));
    LS_FREE(p->cells);
    p->cells = grown;
    p->cell_count = uint16_t(p->cell_count + n);
    return 0;
}

struct interpolation {
    const ocr_document_structure* doc;
    const ls_cell_matrix* m;
    ls_matrix_cell** found;  // room for the limit

    // One side: 0 the tail (right), 1 the head (left).
    ocr_status widen(ls_item_set* p, int32_t side) {
        ext_word_extract* x = p->extract;
        // New cells go to the end of the list, so this entry is the same for the head pass as for
        // the tail pass before it.
        const ls_matrix_cell* c0 = p->cells && p->cell_count ? p->cells[0] : nullptr;
        const uint16_t e_edge = side ? x->e_area.left : x->e_area.right;
        const uint16_t a_edge = side ? x->area.left : x->area.right;
        // Without a source cell there is no edge to compare with, and any difference between the
        // two areas is enough to take e_area.
        const bool cell_known = c0 && c0->source_cell;
        const uint16_t c_edge = cell_known ? (side ? c0->source_cell->rect.left : c0->source_cell->rect.right) : 0;
        // Characters beyond the cell's edge that the area left out: the area takes them.
        if (e_edge != a_edge && (!cell_known || e_edge != c_edge)) {
            x->area = x->e_area;
            return 0;
        }
        if (!p->cells || !p->cell_count) return 0;
        ocr_rect target{};
        if (ocr_status s = ls_polate_target(doc, p, &target, side)) return s;
        bool any = false;
        ocr_rect cells_box{};
        for (uint16_t i = 0; i < p->cell_count; ++i) {
            const ls_matrix_cell* c = p->cells[i];
            if (!c || !c->source_cell) continue;
            const ocr_rect& r = c->source_cell->rect;
            if (!any) {
                cells_box = r;
                any = true;
                continue;
            }
            if (r.left < cells_box.left) cells_box.left = r.left;
            if (r.top < cells_box.top) cells_box.top = r.top;
            if (r.right > cells_box.right) cells_box.right = r.right;
            if (r.bottom > cells_box.bottom) cells_box.bottom = r.bottom;
        }
        // The target already lies within the cells the set holds, so the area grows and the cell
        // list stays as it is.
        if (any && share_of_first(target, cells_box) == 1000) {
            x->area = target;
            return 0;
        }
        int32_t n = 0;
        if (ocr_status s = ls_polate_cells(m, &target, p, found, &n, side)) return s;
        // Has to follow the cell search, which may pull the target back to a column edge.
        x->area = target;
        if (ocr_status s = append_cells(p, found, n)) return s;
        // A set without a head cell is an error just for the head side; the tail side accepts it.
        if (!set_anchor(p) && side == 1) return kMissing;
        return 0;
    }

    ocr_status node(ls_node_info* n, const ls_node_defs* defs) {
        ls_item_set* p = n->items[0];
        ext_word_extract* x = p ? p->extract : nullptr;
        if (!x) return 0;
        if (string_flags(p, defs) & 0x10) {
            // Only an item on one line.
            const ocr_doc_char* a = x->chars && x->num > 0 ? x->chars[0] : nullptr;
            const ocr_doc_char* b = x->chars && x->num > 0 ? x->chars[x->num - 1] : nullptr;
            // The vertical extents of the first and last character must overlap: 10 to 30 and 25
            // to 45 pass, 10 to 30 and 30 to 50 do not.
            if (!a || !b || !(a->rect.top < b->rect.bottom && b->rect.top < a->rect.bottom)) return 0;
        }
        if (!x->marks_a || x->mark_a_count <= 0) return 0;
        if (x->marks_a[x->mark_a_count - 1] == 0)
            if (ocr_status s = widen(p, 0)) return s;
        // With marks 0,1 the head is widened, with 1,0 the tail, with 0,1,0 both. If all are zero,
        // the tail alone is widened.
        bool all_zero = true;
        for (int32_t k = 0; k < x->mark_a_count; ++k) all_zero = all_zero && x->marks_a[k] == 0;
        if (x->marks_a[0] == 0 && !all_zero)
            if (ocr_status s = widen(p, 1)) return s;
        return 0;
    }
};

}  // namespace

// Moves one side of the area outwards by the room for the missing characters, each taken as the
// widest character plus the widest gap found inside the area. With 2 missing, width 12 and gap 3,
// a right edge of 400 becomes 430. Without document characters the shift is 0 and the target
// equals the area.
ocr_status ls_polate_target(const ocr_document_structure* doc, const ls_item_set* p, ocr_rect* target, int32_t side) {
    if (!p || !p->extract || !target) return kMissing;
    const ext_word_extract* x = p->extract;
    *target = x->area;
    const ocr_doc_char** list = nullptr;
    int32_t n = 0;
    if (doc && doc->chars && doc->char_count) {
        list = LS_ALLOC(const ocr_doc_char*, kLsPolateLimit);
        if (!list) return kNoMemory;
    }
    for (uint32_t i = 0; list && i < doc->char_count; ++i) {
        const ocr_doc_char* c = doc->chars[i];
        if (!c || !c->block || share_of_first(c->rect, x->area) <= 990) continue;
        if (n >= kLsPolateLimit) {
            LS_FREE(list);
            return kLimit;
        }
        // By left edge; a character goes before those with the same left.
        int32_t at = n++;
        for (; at > 0 && list[at - 1]->rect.left >= c->rect.left; --at) list[at] = list[at - 1];
        list[at] = c;
    }
    int32_t widest = 0, gap = 0, reach = -1;
    bool overlapping = false;
    for (int32_t i = 0; i < n; ++i) {
        const ocr_rect& r = list[i]->rect;
        if (int32_t(r.right) - r.left > widest) widest = int32_t(r.right) - r.left;
        // The gap is measured to the neighbour in left order, while the overlap test below uses
        // the furthest right edge so far, which also catches a character lying under an earlier
        // wide one.
        if (i > 0 && int32_t(r.left) - list[i - 1]->rect.right > gap) gap = int32_t(r.left) - list[i - 1]->rect.right;
        if (i > 0 && int32_t(r.left) < reach) overlapping = true;
        if (int32_t(r.right) > reach) reach = r.right;
    }
    LS_FREE(list);
    int32_t missing = x->num - ext_expected_chars(x);
    // Overlapping characters make width and gap useless as a pitch, so the target then stays at
    // the area.
    if (missing < 0 || overlapping) missing = 0;
    const int64_t shift = int64_t(missing) * (widest + gap);
    if (side == 0) {
        // Computed in 64 bits and clamped, since the rectangle's coordinates are 16 bits wide and
        // would wrap.
        const int64_t right = int64_t(target->right) + shift;
        target->right = uint16_t(right > 0xFFFF ? 0xFFFF : right);
    } else {
        const int64_t left = int64_t(target->left) - shift;
        target->left = uint16_t(left < 0 ? 0 : left);
    }
    return 0;
}

// Grows the set's block one column at a time towards the given side and returns the cells the set
// lacks. The target may be shortened on the way. A set without cells, or a block outside the
// matrix, yields success with a count of 0 and an unchanged target.
ocr_status ls_polate_cells(const ls_cell_matrix* m, ocr_rect* target, const ls_item_set* p, ls_matrix_cell** cells,
                           int32_t* count, int32_t side) {
    if (!count) return kMissing;
    *count = 0;
    if (!m || !target || !p || !cells || !m->x_edges || !m->y_edges || !m->subcell_grid) return kMissing;
    block b{};
    if (!span_of(p, &b)) return 0;
    if (b.x0 < m->start_x || b.y0 < m->start_y || b.x1 > m->end_x || b.y1 > m->end_y || b.x0 >= b.x1 || b.y0 >= b.y1)
        return 0;
    block_cells k{cells};
    block previous = b, remembered{};
    bool have_remembered = false, first = true;
    for (;;) {
        if (ocr_status s = k.collect(m, p, b)) return s;
        const bool stopped = k.sourceless;
        if (stopped && !first) {
            // Back to the block before the square without a cell.
            b = previous;
            if (ocr_status s = k.collect(m, p, b)) return s;
        }
        const bool clean = k.clean(b);
        uint16_t of_target = 0, of_block = 0;
        ls_rect_shares(*target, pixels(m, b), &of_target, &of_block);
        const bool covers = of_target >= 990;
        // Keeps the latest block that cuts no cell but is still too small, as the fallback if
        // growth ends early.
        if (clean && !covers) remembered = b, have_remembered = true;
        const bool at_edge = side == 0 ? b.x1 >= m->end_x : b.x0 <= m->start_x;
        if (!stopped && !at_edge) {
            if (clean && covers) break;
            previous = b;
            if (side == 0)
                ++b.x1;
            else
                --b.x0;
            first = false;
            continue;
        }
        // After a stop at a cell-less square, covering the target is enough even if a cell is cut.
        // At the matrix edge both conditions must hold.
        if (covers && (clean || stopped)) break;
        if (!have_remembered) {
            // Nothing to fall back on: dropping the gathered cells makes the result empty, and the
            // target keeps its full width.
            k.count = k.own;
            break;
        }
        // The target shrinks to the fallback block. If that ends at column 4 with its edge at 300,
        // a target right of 430 becomes 300.
        if (side == 0)
            target->right = m->x_edges[remembered.x1];
        else
            target->left = m->x_edges[remembered.x0];
        if (ocr_status s = k.collect(m, p, remembered)) return s;
        break;
    }
    // The cells the set does not hold yet.
    for (int32_t i = k.own; i < k.count; ++i) cells[(*count)++] = cells[i];
    return 0;
}

ocr_status ls_polate_items(ocr_document_structure* document, ls_cell_matrix* matrices, uint16_t count,
                           const ls_node_defs* defs) {
    if (!matrices || !count) return 0;
    ls_matrix_cell** found = LS_ALLOC(ls_matrix_cell*, kLsPolateLimit);
    if (!found) return kNoMemory;
    ocr_status st = 0;
    for (uint16_t k = 0; st == 0 && k < count; ++k) {
        ls_cell_matrix* m = &matrices[k];
        interpolation ip{document, m, found};
        for (uint16_t i = 0; st == 0 && m->node_infos && i < m->node_count; ++i) {
            ls_node_info* n = m->node_infos[i];
            // Nodes that already carry data are left alone, as are those whose flags or origin
            // differ from 1.
            if (!n || n->flags != 1 || n->origin != 1 || !n->item_count || !n->items || n->data_count) continue;
            st = ip.node(n, defs);
        }
    }
    LS_FREE(found);
    return st;
}
