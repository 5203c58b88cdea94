// Set area adjustments of the first pipeline: stroke lines excluded before the sets are made,
// item sets re-admitted around a table, separators absorbed into items and asterisk data
// trimmed of their parent item's characters.
#include <algorithm>
#include <vector>

#include "bookingarea.h"
#include "ls_check.h"
#include "ls_make_set.h"
#include "ls_make_set_common.h"
#include "cells/ls_spot_node.h"
#include "word_extract.h"

using namespace ls_sets;

namespace {

const ls_v1_characters* chars_block(const ls_params_v1* p) { return p ? p->characters : nullptr; }
// The defaults in these accessors apply only when the parameter block is absent; a zero stored in
// a present block is used as it is.
int32_t candidates_examined(const ls_params_v1* p) { return chars_block(p) ? chars_block(p)->f18 : 4; }
int32_t distance_limit(const ls_params_v1* p) { return chars_block(p) ? chars_block(p)->f20 : 1500; }
int32_t separator_reach(const ls_params_v1* p) { return chars_block(p) ? chars_block(p)->f27 : 3; }
int32_t gap_factor(const ls_params_v1* p) { return chars_block(p) ? chars_block(p)->f29 : 5; }
int32_t header_above(const ls_params_v1* p) { return chars_block(p) ? chars_block(p)->f34 : 40; }
int32_t header_above_min(const ls_params_v1* p) { return chars_block(p) ? chars_block(p)->f35 : 0; }
int32_t header_left(const ls_params_v1* p) { return chars_block(p) ? chars_block(p)->f36 : 400; }
int32_t header_left_min(const ls_params_v1* p) { return chars_block(p) ? chars_block(p)->f37 : 0; }
int32_t header_margin(const ls_params_v1* p) { return chars_block(p) ? chars_block(p)->f38 : 10; }
// Takes its value from block5, so its default is independent of whether the characters block is
// present.
int32_t star_overlap(const ls_params_v1* p) { return p && p->block5 ? p->block5->f31 : 250; }

// Only the right and bottom edges have to be nonzero, so a box of no width still passes; null is
// allowed.
bool has_box(const ocr_doc_char* c) { return c && c->rect.right && c->rect.bottom; }

// One of the first candidates (distance below the limit) has the code of a stroke string.
bool reads_stroke(const ls_params_v1* params, const ocr_doc_char* c) {
    const ls_v1_general* g = params ? params->general : nullptr;
    if (!g || !g->list) return false;
    const int32_t examined = std::min(candidates_examined(params), 10);
    const int32_t limit = distance_limit(params);
    for (int32_t k = 0; k < examined; ++k) {
        const ocr_candidate& cand = c->candidates[k];
        // Signed and strict: a limit of zero or less leaves no candidate with a nonnegative
        // distance.
        if (int32_t(cand.distance) >= limit) continue;
        for (int32_t s = 0; s < g->list_count; ++s) {
            const char* t = g->list[s];
            if (!t || !t[0]) continue;
            // Reading t[1] is in bounds because t[0] is not the terminator.
            const uint8_t b0 = uint8_t(t[0]), b1 = uint8_t(t[1]);
            // Two bytes are joined with the first one high, so 0x81 0x41 is compared as 0x8141. A
            // one-byte string matches just a code whose high byte is zero, and bytes after the
            // second are ignored.
            const bool match = b1 ? cand.code == uint16_t(b0 << 8 | b1) : cand.code == b0;
            if (match) return true;
        }
    }
    return false;
}

// Shared edges count as inside.
bool wholly_inside(const ocr_rect& inner, const ocr_rect& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// A character of a text object of a placed cell lies wholly inside the area.
bool covers_cell_text(ls_cell_matrix& m, const ocr_rect& area) {
    // Shared by both walks through the lambda. Once it is true the loops in test do nothing more,
    // so a later cell cannot reset it.
    bool found = false;
    auto test = [&](const ls_matrix_cell& c) {
        const ocr_cell* a = c.source_cell;
        for (uint32_t b = 0; a && a->blocks && b < a->block_count && !found; ++b) {
            const ocr_doc_block* blk = a->blocks[b];
            if (!blk || blk->kind != 0) continue;
            for (uint32_t h = 0; blk->chars && h < blk->char_count && !found; ++h)
                found = blk->chars[h] && wholly_inside(blk->chars[h]->rect, area);
        }
    };
    for_each_table_cell(m, [&](ls_matrix_cell& c) -> ocr_status {
        test(c);
        return found ? 1 : 0;
    });
    // Added cells are held in their own array and need this second pass; those not placed are
    // passed over.
    for (uint16_t i = 0; !found && m.added_cells && i < m.added_cell_count; ++i)
        if (m.added_cells[i] && m.added_cells[i]->placed) test(*m.added_cells[i]);
    return found;
}

bool ancestor_flagged(const ls_node_info* r) {
    // The walk begins at the parent, so the node's own flags play no part. The depth bound ends it
    // after 64 ancestors, even if the parent links formed a loop.
    int32_t depth = 0;
    for (const ls_node_info* p = r ? r->parent : nullptr; p && depth < 64; p = p->parent, ++depth)
        if (p->flags) return true;
    return false;
}

// Looks two levels down for an unflagged node that already has data sets. A flagged child does not
// hide its own children, which are still examined.
bool child_waits_for_data(const ls_node_info* r) {
    for (uint16_t i = 0; r && r->children && i < r->child_count; ++i) {
        const ls_node_info* c = r->children[i];
        if (!c) continue;
        if (c->flags == 0 && c->data_set_count > 0) return true;
        for (uint16_t j = 0; c->children && j < c->child_count; ++j) {
            const ls_node_info* g = c->children[j];
            if (g && g->flags == 0 && g->data_set_count > 0) return true;
        }
    }
    return false;
}

// Above, left of or inside the matrix's outline. The margin is subtracted without sign: a
// table whose edge lies below the margin takes nothing on that side.
bool around_table(const ls_params_v1* params, const ls_cell_matrix& m, const ocr_rect& a) {
    // end_x and end_y index the edge arrays, so a matrix without edges, or with an outline past
    // the last edge, has nothing around it.
    if (!m.x_edges || !m.y_edges || m.end_x >= uint16_t(m.x_edge_count) || m.end_y >= uint16_t(m.y_edge_count))
        return false;
    const uint32_t left = m.x_edges[m.start_x], right = m.x_edges[m.end_x];
    const uint32_t top = m.y_edges[m.start_y], bottom = m.y_edges[m.end_y];
    // Unsigned on purpose of the comparisons below: with left = 5 and a margin of 10 the
    // difference wraps to 4294967291, which no 16-bit coordinate exceeds.
    const uint32_t margin = uint32_t(header_margin(params));
    const int32_t above_gap = int32_t(top) - int32_t(a.bottom), left_gap = int32_t(left) - int32_t(a.right);
    // The area must fit the table's width, give or take the margin, and its distance must lie
    // strictly between the two bounds. With the defaults 0 and 40, gaps of 1 to 39 pass; an area
    // touching the table does not.
    const bool above = left - margin < a.left && a.right < right + margin && header_above_min(params) < above_gap &&
                       above_gap < header_above(params);
    const bool left_of = top - margin < a.top && a.bottom < bottom + margin && header_left_min(params) < left_gap &&
                         left_gap < header_left(params);
    // Strict on all sides and without the margin, so an area sharing an edge with the outline is
    // not inside.
    const bool inside = top < a.top && a.bottom < bottom && left < a.left && a.right < right;
    return above || left_of || inside;
}

bool is_separator(const ls_params_v1* params, ls_state* state, const ocr_doc_char* c) {
    const ls_v1_characters* p = chars_block(params);
    for (int32_t k = 0; p && p->separators && k < p->separator_count; ++k) {
        // Reset for each separator, so that one comparison's answer cannot carry over to the next.
        int16_t flag = 0;
        ls_check_char_code(params, state, c, p->separators[k], &flag);
        if (flag) return true;
    }
    return false;
}

// The left edge is left alone because absorbed characters start to the right of the item.
void widen(ocr_rect& r, const ocr_rect& c) {
    r.right = std::max(r.right, c.right);
    r.top = std::min(r.top, c.top);
    r.bottom = std::max(r.bottom, c.bottom);
}

ocr_status absorb(ls_item_set* s, const ocr_document_structure* document, const ls_params_v1* params,
                  ls_state* state) {
    ext_word_extract* x = s ? s->extract : nullptr;
    if (!x || !document || !document->chars) return 0;
    const ocr_rect e = x->e_area;
    std::vector<const ocr_doc_char*> right;
    for (uint32_t k = 0; k < document->char_count; ++k) {
        const ocr_doc_char* c = document->chars[k];
        // Keeps characters that share some height with the item and begin strictly beyond its
        // right edge.
        if (!c || !(e.top < c->rect.bottom && c->rect.top < e.bottom) || !(e.right < c->rect.left)) continue;
        if (right.size() == size_t(kLsCharLimit)) return 1;
        right.push_back(c);
    }
    // The document's order need not run from left to right, and the gap test below compares
    // neighbours. Characters with the same left edge keep their document order.
    std::stable_sort(right.begin(), right.end(),
                     [](const ocr_doc_char* a, const ocr_doc_char* b) { return a->rect.left < b->rect.left; });
    const int32_t wide = gap_factor(params) * typical_height(state);
    // Counted in characters. A negative setting is raised to 0 first, since converting it to
    // size_t would give a huge reach.
    const size_t reach = size_t(std::max(separator_reach(params), 0));
    int32_t previous_right = e.right;
    int32_t first_separator = -1;
    for (size_t k = 0; k < right.size() && k < reach; ++k) {
        // Each gap is measured from the previous character, not from the item. With a factor of 5
        // and a typical height of 30, a gap of 149 goes on and one of 150 stops.
        if (int32_t(right[k]->rect.left) - previous_right >= wide) break;
        if (first_separator < 0 && is_separator(params, state, right[k])) first_separator = int32_t(k);
        previous_right = right[k]->rect.right;
    }
    // Takes in everything up to and including the first separator, also the characters before it.
    // Without a separator the index is -1 and the item keeps its areas. Only the areas grow; the
    // extract's character arrays are unchanged.
    for (int32_t k = 0; k <= first_separator; ++k) {
        widen(x->area, right[size_t(k)]->rect);
        widen(x->e_area, right[size_t(k)]->rect);
    }
    return 0;
}

bool starts_with_star(const ls_data_set* d) {
    // The cast relies on the keyword_entry of a data set pointing to an ext_data_entry.
    const ext_data_entry* e = static_cast<const ext_data_entry*>(d->keyword_entry);
    return e && e->labels && e->label_count > 0 && e->labels[0].text && e->labels[0].text[0] == '*';
}

// The last position of the data extract that belongs to the item: taken positions (mark 2
// with a box) overlapping the item's e-area more than the limit per mille of either box; the
// first later one with no share in it ends the scan. -1 when none.
int32_t star_cut(const ext_word_extract* d, const ocr_rect& item, uint16_t limit) {
    int32_t cut = -1;
    // The marks have a count of their own, so both bounds are needed.
    for (int32_t p = 0; d->chars && d->marks_b && p < d->num && p < d->mark_b_count; ++p) {
        const ocr_doc_char* c = d->chars[p];
        if (d->marks_b[p] != 2 || !has_box(c)) continue;
        uint16_t of_char = 0, of_item = 0;
        ls_rect_shares(c->rect, item, &of_char, &of_item);
        // With a limit of 250, shares of 300, 100 and 400 at positions 0 to 2 give a cut of 2: the
        // weak overlap in the middle neither moves the cut nor ends the scan.
        if (of_char > limit || of_item > limit)
            cut = p;
        else if (cut >= 0 && of_char == 0 && of_item == 0)
            break;
    }
    return cut;
}

// Removes positions 0 .. cut: the kept arrays are made first and swapped in with their counts,
// so a refused allocation leaves the extract as it was.
ocr_status cut_front(ls_data_set* s, int32_t cut) {
    ext_word_extract& x = *s->extract;
    const int32_t drop = cut + 1;
    // The characters and the marks are shortened separately, each held at zero when the cut
    // reaches past its end.
    const int32_t kept = std::max(x.num - drop, 0);
    const int32_t kept_b = std::max(x.mark_b_count - drop, 0);
    // Nothing kept means no allocation, and the extract then ends up with null arrays and zero
    // counts.
    ocr_doc_char** chars = kept ? LS_ALLOC(ocr_doc_char*, size_t(kept)) : nullptr;
    int32_t* values = kept && x.char_values ? LS_ALLOC(int32_t, size_t(kept)) : nullptr;
    int32_t* marks = kept_b && x.marks_b ? LS_ALLOC(int32_t, size_t(kept_b)) : nullptr;
    // A null array is a failure only where one was needed: an extract without char_values or
    // marks_b goes on without them.
    if ((kept && !chars) || (kept && x.char_values && !values) || (kept_b && x.marks_b && !marks)) {
        LS_FREE(chars);
        LS_FREE(values);
        LS_FREE(marks);
        return 0x10001u;
    }
    for (int32_t p = 0; p < kept; ++p) {
        // Only the pointers move to the new array; the characters themselves are not copied.
        chars[p] = x.chars[p + drop];
        if (values) values[p] = x.char_values[p + drop];
    }
    for (int32_t p = 0; marks && p < kept_b; ++p) marks[p] = x.marks_b[p + drop];
    // The old arrays may go only now, after the kept entries have been read from them.
    LS_FREE(x.chars);
    LS_FREE(x.char_values);
    LS_FREE(x.marks_b);
    x.chars = chars, x.char_values = values, x.marks_b = marks;
    x.num = kept;
    x.w_num = std::max(x.w_num - drop, 0);
    x.mark_b_count = kept_b;
    bool any = false;
    ocr_rect box{};
    for (int32_t p = 0; p < kept; ++p) {
        const ocr_doc_char* c = chars[p];
        if (!has_box(c)) continue;
        if (!any) box = c->rect, any = true;
        box.left = std::min(box.left, c->rect.left), box.top = std::min(box.top, c->rect.top);
        box.right = std::max(box.right, c->rect.right), box.bottom = std::max(box.bottom, c->rect.bottom);
    }
    // Both areas are rebuilt from the remaining boxes, so any difference between them is lost.
    x.area = x.e_area = box;
    // With no boxed character left the areas are all zero, and the nonzero flag takes the set out
    // of passes that skip flagged sets, as the trimming below does.
    if (!any) s->flags = 0x1000;
    return 0;
}

}  // namespace

ocr_status ls_make_set_exclude_stroke_lines(ocr_document_structure* document, ls_params_v1* params, ls_state* state) {
    if (!document || !params || !params->general) return 0;
    const float ratio = params->general->f4;
    const int32_t minimum = params->general->f5;
    for (uint32_t l = 0; document->lines && l < document->line_count; ++l) {
        const ocr_doc_line* line = document->lines[l];
        if (!line || !line->chars || line->char_count == 0) continue;
        int32_t boxed = 0, stroke = 0;
        for (uint32_t k = 0; k < line->char_count; ++k) {
            const ocr_doc_char* c = line->chars[k];
            // Only an entirely zero rectangle is skipped, so a flat box still counts towards the
            // ratio.
            if (!c || (!c->rect.left && !c->rect.top && !c->rect.right && !c->rect.bottom)) continue;
            ++boxed;
            if (reads_stroke(params, c)) ++stroke;
        }
        // Both limits must be exceeded: with a ratio of 0.5 and a minimum of 3, a line of 8
        // characters needs 5 strokes and one of 4 needs 4.
        if (float(stroke) > ratio * float(boxed) && stroke > minimum) {
            const ocr_rect r{uint16_t(line->x1), uint16_t(line->y1), uint16_t(line->x2), uint16_t(line->y2)};
            if (ocr_status st = ls_state_add_excluded(state, r)) return st;
        }
    }
    return 0;
}

ocr_status ls_make_set_table(const ls_params_v1* params, ls_state* state, ls_cell_matrix* matrix,
                             const ls_string_def*, ext_keyword_set*, ls_node_strings* node_strings) {
    if (!matrix) return 0x10000u;
    ls_cell_matrix& m = *matrix;
    // The extra entry keeps the request above zero bytes when the matrix has no nodes.
    uint16_t* marks = LS_ALLOC(uint16_t, size_t(m.node_count) + 1);
    if (!marks) return 0x10001u;
    ocr_status st = ls_spot_node_mark_subtrees(params, state, matrix, marks);
    for (uint16_t k = 0; st == 0 && m.item_sets && k < m.item_set_count; ++k) {
        ls_item_set* s = m.item_sets[k];
        // Only sets already flagged are considered, since the purpose of the loop is to bring them
        // back.
        if (!s || s->flags == 0 || !s->extract || !s->node_info) continue;
        const ocr_rect& a = s->extract->area;
        // The area must hold no cell text and lie around the table, no ancestor may be flagged,
        // and a child or grandchild must have data that could use the item.
        if (covers_cell_text(m, a) || ancestor_flagged(s->node_info) || !around_table(params, m, a) ||
            !child_waits_for_data(s->node_info))
            continue;
        // The node's definition takes precedence over the index stored in the set. A number
        // outside the marks is not looked up and does not block the set.
        const int32_t node = s->node_info->def ? s->node_info->def->node_no : s->node_index;
        if (node >= 0 && node < m.node_count && marks[node]) continue;
        // Clearing the flags alone is not enough: the set must also join its node's list, which
        // later steps such as the separator pass walk. A failed append ends the loop.
        s->flags = 0;
        st = append(s->node_info->item_sets, s->node_info->item_set_count, s);
    }
    // Released before the status is examined, so the failing path frees it too.
    LS_FREE(marks);
    if (st) return st;
    // Runs only after all re-admissions have succeeded, so the check sees the completed lists.
    return ls_make_set_check_item_sets(params, state, matrix, node_strings);
}

ocr_status ls_make_set_table_step(ls_params_v1* params, ls_state* state, ls_cell_matrix* matrix,
                                  ext_keyword_set* sets, const ls_node_defs* defs) {
    // Without defs both string arguments are null, and the closing check receives a null
    // node_strings.
    return ls_make_set_table(params, state, matrix, defs ? defs->strings : nullptr, sets,
                             defs ? defs->node_strings : nullptr);
}

ocr_status ls_make_set_absorb_separator(ls_cell_matrix* matrix, const ocr_document_structure* document,
                                        const ls_params_v1* params, ls_state* state) {
    if (!matrix) return 0x10000u;
    // Works through the item lists held by the nodes rather than the matrix's own list. The first
    // failure ends the pass, and areas widened before it stay widened.
    for (uint16_t i = 0; matrix->node_infos && i < matrix->node_count; ++i) {
        ls_node_info* r = matrix->node_infos[i];
        for (uint16_t k = 0; r && r->item_sets && k < r->item_set_count; ++k)
            if (ocr_status st = absorb(r->item_sets[k], document, params, state)) return st;
    }
    return 0;
}

ocr_status ls_make_set_trim_star_data(ls_cell_matrix* matrix, const ocr_document_structure*,
                                      const ls_params_v1* params, ls_state*) {
    if (!matrix) return 0x10000u;
    ls_cell_matrix& m = *matrix;
    // A negative setting becomes 0 rather than wrapping to a large limit; then any share above
    // zero counts as an overlap.
    const uint16_t limit = uint16_t(std::max(star_overlap(params), 0));
    for (uint16_t k = 0; m.data_sets && k < m.data_set_count; ++k) {
        ls_data_set* d = m.data_sets[k];
        if (!d || d->flags || !d->extract || !d->node_info || !starts_with_star(d)) continue;
        const ls_node_info* parent = d->node_info->parent;
        int32_t cut = -1;
        for (uint16_t j = 0; parent && m.item_sets && j < m.item_set_count; ++j) {
            const ls_item_set* it = m.item_sets[j];
            // Only unflagged items of the parent node of the data can claim its leading
            // characters.
            if (!it || it->flags || !it->extract || it->node_info != parent) continue;
            if (!ls_rects_overlap(it->extract->e_area, d->extract->area)) continue;
            const int32_t c = star_cut(d->extract, it->extract->e_area, limit);
            // The smallest cut among the items is used: cuts of 3 and 1 give 1, which removes
            // positions 0 and 1.
            if (c >= 0 && (cut < 0 || c < cut)) cut = c;
        }
        // A cut of 0 is valid and removes one position. The trim waits until all items are
        // measured, because cut_front replaces the arrays and areas that the measuring reads.
        if (cut >= 0)
            if (ocr_status st = cut_front(d, cut)) return st;
    }
    return 0;
}
