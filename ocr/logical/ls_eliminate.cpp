// Link elimination of the second pipeline.
#include "ls_eliminate.h"

#include <algorithm>

#include "bookingarea.h"
#include "cells/doc_view.h"
#include "cells/cell_matrix.h"
#include "convert_record.h"
#include "logical_alloc.h"

namespace {

// Clears the booked mark of links whose geometry speaks against them, working on the pairs that
// tie an ancestor's set to the member sets below it. A shared walk visits the pairs and hands them
// to a check, which compares keyword areas through union boxes and sets booked to 0. Later checks
// skip such a member, so the marks are the state that passes from one check to the next. The merge
// of split data also rewrites a keyword's cells and area, which is why it runs ahead of the
// geometric checks. The check for cut links stands outside that run, because it needs nodes that
// are already decided.
constexpr int32_t kAncestorSteps = 100;

// Once this holds, the keyword pointer is known to be set, so area_of may be called on the set
// without a further test.
bool usable(const ls_set* s) { return s && s->state.flags == 0 && s->keyword && s->keyword->flags == 0; }
bool live(const ls_set_member* m) { return m && m->booked == 1; }

bool touches(const ocr_rect& a, const ocr_rect& b) {
    uint16_t ra = 0, rb = 0;
    // A share of either rectangle is enough, so a small box inside a large one counts whichever
    // way round they are passed.
    ls_rect_shares(a, b, &ra, &rb);
    return ra || rb;
}
ocr_rect union_box(const ocr_rect& p, const ocr_rect& q) {
    return ocr_rect{std::min(p.left, q.left), std::min(p.top, q.top), std::max(p.right, q.right),
                    std::max(p.bottom, q.bottom)};
}
// For areas side by side: the gap between them.
ocr_rect box_between(const ocr_rect& p, const ocr_rect& q) {
    // Taking the larger left and the smaller right gives the inner edges. Apart, they come out
    // crossed and the min and max below swap them: 10 to 50 and 80 to 120 give 80 and 50, so the
    // gap is 50 to 80. Where the spans overlap, as rows do for neighbours, the result is the
    // common span.
    const uint16_t x_in = std::max(p.left, q.left), x_out = std::min(p.right, q.right);
    const uint16_t y_in = std::max(p.top, q.top), y_out = std::min(p.bottom, q.bottom);
    return ocr_rect{std::min(x_in, x_out), std::min(y_in, y_out), std::max(x_in, x_out), std::max(y_in, y_out)};
}
const ocr_rect& area_of(const ls_set* s) { return s->keyword->area; }

// Every pair of every level of every node.
template <class F>
void for_each_pair(ls_conversion* c, F f) {
    // The callback returns nothing and cannot stop the walk; a caller that fails must make its
    // remaining calls return early. Pairs passed on are non-null, but their members may still be
    // null.
    for (int32_t n = 0; c && c->nodes && n < c->node_count; ++n) {
        ls_conv_node* node = c->nodes[n];
        for (int32_t l = 0; node && node->levels && l < node->level_count; ++l) {
            ls_set_level* level = node->levels[l];
            for (int32_t p = 0; level && level->pairs && p < level->pair_count; ++p)
                if (level->pairs[p]) f(*node, *level, *level->pairs[p]);
        }
    }
}
// The range test lets an index taken from one pair be tried on another pair with fewer members.
ls_set_member* member_at(const ls_set_pair& p, int32_t i) {
    return p.members && i >= 0 && i < p.member_count ? p.members[i] : nullptr;
}

bool descends_from(const ls_conv_node* d, const ls_conv_node* ancestor) {
    // The walk starts at the parent, so a node does not count as its own descendant.
    const ls_conv_node* n = d ? d->parent : nullptr;
    // The step limit ends the walk even if the parent links form a loop; an ancestor further up
    // than the limit is reported as not found.
    for (int32_t step = 0; n && step < kAncestorSteps; ++step, n = n->parent)
        if (n == ancestor) return true;
    return false;
}

}  // namespace

ocr_status ls_eliminate_across_areas(ocr_document_structure* document, ls_conversion* conversion) {
    const ocr_doc_view view{document};
    // The loop below starts at area 1, so with a single area there is nothing to measure.
    if (view.area_count() <= 1) return 0;
    for_each_pair(conversion, [&](ls_conv_node&, ls_set_level&, ls_set_pair& pair) {
        const ls_set* a = pair.ancestor_set;
        if (!a || !a->keyword) return;
        for (int32_t i = 0; i < pair.member_count; ++i) {
            ls_set_member* m = member_at(pair, i);
            const ls_set* s = m ? m->own_set : nullptr;
            if (!live(m) || !s || !s->keyword) continue;
            const ls_keyword& x = *s->keyword;
            const ls_keyword& y = *a->keyword;
            if (x.origin != 0 || y.origin != 0 || x.no_area != 1 || y.no_area != 1) continue;
            const ocr_rect u = union_box(x.area, y.area);
            int64_t covered = 0;
            for (uint32_t k = 1; k < view.area_count(); ++k) {
                const ocr_doc_block* area = view.area(k);
                if (!area) continue;
                uint16_t c = 0, other = 0;
                ls_rect_shares(u, ocr_doc_view::rect(area), &c, &other);
                int32_t left = c;
                for (uint32_t e = 0; e < ocr_doc_view::excluded_count(area); ++e) {
                    uint16_t ex = 0;
                    ls_rect_shares(u, ocr_doc_view::excluded(area)[e], &ex, &other);
                    // A share larger than what remains is not taken off, which keeps left from
                    // going negative: 40 less 15 leaves 25, and a further 30 is then skipped.
                    if (ex <= left) left -= ex;
                }
                covered += left;
            }
            // There is no threshold: whatever share remains in the layout areas, however small,
            // drops the link.
            if (covered > 0) m->booked = 0;
        }
    });
    return 0;
}

ocr_status ls_eliminate_nearer_own(ocr_document_structure*, ls_conversion* conversion) {
    for_each_pair(conversion, [&](ls_conv_node&, ls_set_level&, ls_set_pair& pair) {
        const ls_set* a = pair.ancestor_set;
        if (!usable(a)) return;
        for (int32_t i = 0; i < pair.member_count; ++i) {
            ls_set_member* m = member_at(pair, i);
            if (!live(m) || !usable(m->own_set)) continue;
            const ocr_rect u1 = union_box(area_of(a), area_of(m->own_set));
            for (int32_t k = 0; k < pair.member_count && m->booked == 1; ++k) {
                const ls_set_member* m2 = member_at(pair, k);
                // First half of the test: the other set must reach into the box spanned by the
                // ancestor and this set.
                if (k == i || !live(m2) || !usable(m2->own_set) || !touches(area_of(m2->own_set), u1)) continue;
                const ocr_rect u2 = union_box(area_of(a), area_of(m2->own_set));
                // Second half: this set lies outside the box of the ancestor and the other set, so
                // the other one is nearer. With the ancestor at 0 to 10, the other at 20 to 30 and
                // this one at 40 to 50, box 0 to 50 meets the other, but box 0 to 30 misses this
                // one. If both boxes meet, neither link is dropped.
                if (!touches(area_of(m->own_set), u2)) m->booked = 0;
            }
        }
    });
    return 0;
}

ocr_status ls_eliminate_nearer_anchor(ocr_document_structure*, ls_conversion* conversion) {
    for_each_pair(conversion, [&](ls_conv_node&, ls_set_level& level, ls_set_pair& pair) {
        const ls_set* a = pair.ancestor_set;
        if (!usable(a)) return;
        for (int32_t l = 0; l < pair.member_count; ++l) {
            ls_set_member* m = member_at(pair, l);
            if (!live(m) || !usable(m->own_set)) continue;
            const ls_set* s = m->own_set;
            const ocr_rect u1 = union_box(area_of(a), area_of(s));
            for (int32_t p = 0; p < level.pair_count && m->booked == 1; ++p) {
                const ls_set_pair* other = level.pairs ? level.pairs[p] : nullptr;
                if (!other || other == &pair || !usable(other->ancestor_set)) continue;
                // The same member index is looked up in the other pair, and it counts only if it
                // leads to the same set there.
                const ls_set_member* same = member_at(*other, l);
                if (!live(same) || same->own_set != s) continue;
                const ocr_rect& b = area_of(other->ancestor_set);
                if (!touches(b, u1)) continue;
                // The nearer anchor wins: with this anchor at 0 to 10, the other at 30 to 40 and
                // the set at 60 to 70, the box 30 to 70 misses this anchor and its link goes.
                if (!touches(area_of(a), union_box(area_of(s), b))) m->booked = 0;
            }
        }
    });
    return 0;
}

ocr_status ls_eliminate_cut_links(ls_conversion* conversion) {
    for_each_pair(conversion, [&](ls_conv_node& node, ls_set_level&, ls_set_pair& pair) {
        if (node.state.decided) return;
        const ls_set* a = pair.ancestor_set;
        const ls_conv_node* owner = a && a->level ? a->level->node : nullptr;
        // Only links from the set that the ancestor's node finally chose are judged; links from
        // its other sets stay untouched.
        if (!a || !a->keyword || !owner || !owner->state.decided || owner->state.chosen_set != a) return;
        for (int32_t i = 0; i < pair.member_count; ++i) {
            ls_set_member* m = member_at(pair, i);
            if (!live(m) || !usable(m->own_set)) continue;
            const ocr_rect between = box_between(area_of(a), area_of(m->own_set));
            for (int32_t d = 0; d < conversion->node_count && m->booked == 1; ++d) {
                const ls_conv_node* other = conversion->nodes[d];
                if (!other || other == owner || !other->state.decided || !other->state.chosen_set ||
                    !other->state.chosen_set->keyword)
                    continue;
                // Descendants of the owner may stand in the gap, so only the chosen keyword of an
                // unrelated decided node cuts the link. The member's own node cannot cut it, since
                // it is still open.
                if (touches(other->state.chosen_set->keyword->area, between) && !descends_from(other, owner))
                    m->booked = 0;
            }
        }
    });
    return 0;
}

namespace {

ls_matrix_cell* owner_at(const ls_cell_matrix& m, int32_t row, int32_t column) {
    // Row and column must lie inside the grid, as they are not checked here. A cell that spans
    // several grid places is returned as the same pointer for each of them, which the border test
    // and the removal of duplicates rely on.
    const ls_subcell* s = m.subcell_grid && m.subcell_grid[row] ? m.subcell_grid[row][column] : nullptr;
    return s ? s->cell : nullptr;
}

int32_t cell_left(const ls_cell_matrix* m, const ls_matrix_cell* c) {
    if (c->source_cell) return c->source_cell->rect.left;
    // The grid edge stands in when there is no document cell. The fallback 0 makes the merge test
    // fail, because no anchor's right edge is below 0.
    return m && m->x_edges && c->start_x < m->x_edge_count ? m->x_edges[c->start_x] : 0;
}

template <class F>
bool any_cell(const ls_keyword* k, F f) {
    // Stops at the first cell for which f returns true; an f that returns false therefore sees all
    // the cells.
    for (int32_t i = 0; k->area_cells && i < k->area_count; ++i)
        if (k->area_cells[i] && f(*k->area_cells[i])) return true;
    return false;
}

}  // namespace

ocr_status ls_eliminate_collect_cells(ls_conversion*, const ls_keyword* x, const ls_keyword* y,
                                      ls_matrix_cell*** cells, int32_t* count) {
    *cells = nullptr;
    *count = 0;
    if (!x || !y || y->origin != 1 || y->area_count <= 0 || !y->area_matrices || !y->area_matrices[0]) return 0;
    const ls_cell_matrix& m = *y->area_matrices[0];
    const int32_t rows = m.y_edge_count - 1, columns = m.x_edge_count - 1;
    if (rows <= 0 || columns <= 0 || !m.subcell_grid) return 0;
    // The bounds start inside out, so if no cell is found the box stays empty and the function
    // returns with no cells.
    int32_t x0 = columns, y0 = rows, x1 = 0, y1 = 0;
    for (const ls_keyword* k : {y, x})
        any_cell(k, [&](const ls_matrix_cell& c) {
            x0 = std::min<int32_t>(x0, c.start_x), y0 = std::min<int32_t>(y0, c.start_y);
            x1 = std::max<int32_t>(x1, c.end_x), y1 = std::max<int32_t>(y1, c.end_y);
            return false;
        });
    // End columns and rows are exclusive; the clamp keeps the lookups below within the grid.
    x1 = std::min(x1, columns), y1 = std::min(y1, rows);
    if (x0 >= x1 || y0 >= y1) return 0;
    // The box must follow cell borders on all four sides.
    for (int32_t c = x0; c < x1; ++c) {
        // The same owner on both sides means a cell crosses the box edge: a cell over rows 1 and 2
        // rules out a box starting at row 2. Edges on the rim of the grid need no test.
        if (y0 > 0 && owner_at(m, y0 - 1, c) == owner_at(m, y0, c)) return 0;
        if (y1 < rows && owner_at(m, y1 - 1, c) == owner_at(m, y1, c)) return 0;
    }
    for (int32_t r = y0; r < y1; ++r) {
        if (x0 > 0 && owner_at(m, r, x0 - 1) == owner_at(m, r, x0)) return 0;
        if (x1 < columns && owner_at(m, r, x1 - 1) == owner_at(m, r, x1)) return 0;
    }
    ls_matrix_cell** list = LS_ALLOC(ls_matrix_cell*, size_t(x1 - x0) * size_t(y1 - y0));
    if (!list) return 0x10001u;
    int32_t n = 0;
    for (int32_t r = y0; r < y1; ++r)
        for (int32_t c = x0; c < x1; ++c) {
            ls_matrix_cell* cell = owner_at(m, r, c);
            // A cell spanning several places is met more than once but listed once, so one entry
            // per place is enough room.
            if (cell && std::find(list, list + n, cell) == list + n) list[n++] = cell;
        }
    if (n == 0) {
        LS_FREE(list);
        return 0;
    }
    // The first entry becomes the topmost of the leftmost cells. The merge compares the row span
    // of that entry when it tries further pieces.
    std::stable_sort(list, list + n, [](const ls_matrix_cell* a, const ls_matrix_cell* b) { return a->start_x < b->start_x; });
    *cells = list;
    *count = n;
    return 0;
}

ocr_status ls_eliminate_set_cells(ls_keyword* k, ls_matrix_cell* const* cells, int32_t count) {
    if (!k || !cells || count <= 0) return 0;
    ls_cell_matrix** matrices = LS_ALLOC(ls_cell_matrix*, count);
    int32_t* groups = LS_ALLOC(int32_t, count);
    const ocr_doc_block** areas = LS_ALLOC(const ocr_doc_block*, count);
    ls_matrix_cell** own = LS_ALLOC(ls_matrix_cell*, count);
    // All four arrays must exist before the keyword is touched, so a failure leaves it unchanged.
    if (!matrices || !groups || !areas || !own) {
        LS_FREE(matrices);
        LS_FREE(groups);
        LS_FREE(areas);
        LS_FREE(own);
        return 0x10001u;
    }
    // Read before the old arrays are freed below; the new entries all inherit the matrix and group
    // of the first old one.
    ls_cell_matrix* first_matrix = k->area_matrices && k->area_count > 0 ? k->area_matrices[0] : nullptr;
    const int32_t first_group = k->table_groups && k->area_count > 0 ? k->table_groups[0] : 0;
    // Starts inside out so that the first document cell sets all four sides.
    ocr_rect area{0xFFFF, 0xFFFF, 0, 0};
    for (int32_t i = 0; i < count; ++i) {
        own[i] = cells[i];
        // The layout area of a cell is the table area that holds it.
        const ocr_doc_area* source = cells[i] ? cells[i]->source_cell : nullptr;
        areas[i] = source ? ocr_doc_view::cell_area(source) : nullptr;
        matrices[i] = first_matrix;
        groups[i] = first_group;
        if (!source) continue;
        const ocr_rect& r = source->rect;
        area = ocr_rect{std::min(area.left, r.left), std::min(area.top, r.top), std::max(area.right, r.right),
                        std::max(area.bottom, r.bottom)};
    }
    LS_FREE(k->area_matrices);
    LS_FREE(k->table_groups);
    LS_FREE(k->areas);
    LS_FREE(k->area_cells);
    // The keyword now owns the new arrays; the caller's cell list was copied and remains the
    // caller's to free.
    k->area_matrices = matrices;
    k->table_groups = groups;
    k->areas = areas;
    k->area_cells = own;
    k->area_count = count;
    k->cell_no = count;
    k->area = area;
    if (k->origin != 2) k->e_area = area;
    return 0;
}

ocr_status ls_eliminate_merge_split_data(ocr_document_structure*, ls_conversion* conversion) {
    ocr_status st = 0;
    for_each_pair(conversion, [&](ls_conv_node&, ls_set_level&, ls_set_pair& pair) {
        const ls_set* a = pair.ancestor_set;
        // After a failure the remaining pairs are passed over and the first error is kept.
        if (st || !usable(a)) return;
        for (int32_t i = 0; i < pair.member_count && !st; ++i) {
            ls_set_member* m = member_at(pair, i);
            if (!live(m) || !usable(m->own_set)) continue;
            ls_keyword* x = m->own_set->keyword;
            for (int32_t e = 0; e < pair.member_count && !st; ++e) {
                ls_set_member* piece = member_at(pair, e);
                if (e == i || !live(piece) || !usable(piece->own_set) || piece->own_set->keyword->origin != 1) continue;
                const ls_keyword* y = piece->own_set->keyword;
                if (x->area_count <= 0 || y->area_count <= 0 || !x->area_cells || !y->area_cells) continue;
                const ls_matrix_cell* fx = x->area_cells[0];
                const ls_matrix_cell* fy = y->area_cells[0];
                if (!fx || !fy || fx->start_y != fy->start_y || fx->end_y != fy->end_y) continue;
                const ls_cell_matrix* my = y->area_matrices ? y->area_matrices[0] : nullptr;
                // The piece must begin to the right of the anchor.
                if (int32_t(area_of(a).right) >= cell_left(my, fy)) continue;
                const bool joined = any_cell(y, [&](const ls_matrix_cell& cy) {
                    // Some cell of the piece must end at the column where a cell of x starts: a
                    // piece over columns 2 and 3 ends at 4 and joins a keyword starting at 4.
                    return any_cell(x, [&](const ls_matrix_cell& cx) { return cy.end_x == cx.start_x; });
                });
                if (!joined) continue;
                ls_matrix_cell** cells = nullptr;
                int32_t n = 0;
                // No cells means the two do not form a clean box; both links then stay as they
                // are.
                if ((st = ls_eliminate_collect_cells(conversion, x, y, &cells, &n)) != 0 || n == 0) continue;
                piece->booked = 0;
                st = ls_eliminate_set_cells(x, cells, n);
                LS_FREE(cells);
                // x now starts further left, so a piece refused before may join. With x at column
                // 2, a piece at column 0 fails until the one at column 1 is merged. Each restart
                // has unbooked one piece, so the scan ends.
                e = -1;  // the scan of the pieces starts again
            }
        }
    });
    return st;
}

ocr_status ls_eliminate_run(ocr_document_structure* document, ls_conversion* conversion) {
    // The merge has to come first: an unmerged piece lies between the anchor and the rest of its
    // data, and the nearer-set check could take it for a nearer set and drop the keyword's link.
    ocr_status st = ls_eliminate_merge_split_data(document, conversion);
    if (st == 0) st = ls_eliminate_across_areas(document, conversion);
    if (st == 0) st = ls_eliminate_nearer_own(document, conversion);
    if (st == 0) st = ls_eliminate_nearer_anchor(document, conversion);
    return st;
}
