// Sub-cell maps of the cell matrices, for both pipelines.
#include "subcell_map.h"

#include <string.h>

#include "bookingarea.h"
#include "cells/cell_matrix.h"
#include "cells/set_records_v1.h"
#include "convert_record.h"
#include "core/extraction_helpers.h"
#include "logical_alloc.h"
#include "word_extract.h"

namespace {

constexpr ocr_status kNoMemory = 0x10001u;

// Copies the list into an array one slot longer, frees the old array and points list at the new
// one. When the allocation fails, list and count stay as they were, so the holder can still free
// what was gathered.
bool push(void**& list, int32_t& count, void* item) {
    void** g = LS_ALLOC(void*, size_t(count) + 1);
    if (!g) return false;
    if (count) memcpy(g, list, sizeof(void*) * size_t(count));
    g[count++] = item;
    LS_FREE(list);
    list = g;
    return true;
}

ocr_rect unite(const ocr_rect& a, const ocr_rect& b) {
    return ocr_rect{a.left < b.left ? a.left : b.left, a.top < b.top ? a.top : b.top,
                    a.right > b.right ? a.right : b.right, a.bottom > b.bottom ? a.bottom : b.bottom};
}

ocr_rect record_rect(const ls_char_info* r) { return ocr_rect{r->left, r->top, r->right, r->bottom}; }

// Whether the record lies in the document cell. Version 1 records name document cells;
// version 2 records name layout areas (whole table areas), so there a record lies in the cell
// whose box holds the centre of its area.
bool record_in_cell(const ls_char_info* r, const ocr_doc_area* cell, bool v2, intptr_t entry) {
    // Version 1 entries are addresses of document cells kept as integers, so the match is by
    // identity, not by position.
    if (!v2) return entry == reinterpret_cast<intptr_t>(cell);
    if (!entry) return false;
    // Integer halving rounds toward the left and top edge: left 10 and right 21 give 10 + 11 / 2 =
    // 15. The edges count as inside, so a centre on an edge shared by two cells lies in both.
    const int32_t cx = r->left + (r->right - r->left) / 2, cy = r->top + (r->bottom - r->top) / 2;
    return cx >= cell->rect.left && cx <= cell->rect.right && cy >= cell->rect.top && cy <= cell->rect.bottom;
}

// Appends the records lying in the document cell, one slot for each matching entry of a record's
// cell list. Answers 1 when a further record matches although the map cell already holds
// kLsMapCellRecords; those taken before stay listed.
ocr_status take_records(ls_map_cell* mc, const ls_char_info* const* records, uint32_t count, const ocr_doc_area* cell,
                        bool v2) {
    for (uint32_t i = 0; records && i < count; ++i) {
        const ls_char_info* r = records[i];
        if (!r || !r->cells) continue;
        for (uint32_t k = 0; k < r->cell_count; ++k) {
            if (!record_in_cell(r, cell, v2, r->cells[k])) continue;
            if (mc->char_info_count >= kLsMapCellRecords) return 1;
            // The list passes through a local of the type push expects. It has to be stored back,
            // because push has freed the array that char_infos still names.
            void** list = reinterpret_cast<void**>(mc->char_infos);
            if (!push(list, mc->char_info_count, const_cast<ls_char_info*>(r))) return kNoMemory;
            mc->char_infos = reinterpret_cast<ls_char_info**>(list);
        }
    }
    return 0;
}

// Fills the lists of one map cell from the square's matrix cell. build calls it for each square
// and again for the first square of each group, so both arrays of map cells own separate lists. A
// null square leaves the lists empty but still gets its counters.
ocr_status fill_map_cell(const ls_cell_matrix* m, const ls_subcell* square, ls_map_cell* mc, const ls_logical_tree* tree,
                         bool v2) {
    const ls_matrix_cell* cell = square ? square->cell : nullptr;
    if (cell && cell->placed) {
        // Version 2 matrix cells carry the entries themselves; version 1 cells carry sets, from
        // which the entry is taken. Null sets are skipped, so in version 1 the entry count can be
        // lower than the set count.
        if (v2) {
            for (int32_t i = 0; cell->item_entries && i < cell->item_set_count; ++i)
                if (!push(mc->item_entries, mc->item_entry_count, cell->item_entries[i])) return kNoMemory;
            for (int32_t i = 0; cell->data_entries && i < cell->data_set_count; ++i)
                if (!push(mc->data_entries, mc->data_entry_count, cell->data_entries[i])) return kNoMemory;
        } else {
            for (int32_t i = 0; cell->item_sets && i < cell->item_set_count; ++i)
                if (cell->item_sets[i] && !push(mc->item_entries, mc->item_entry_count, cell->item_sets[i]->keyword_entry))
                    return kNoMemory;
            for (int32_t i = 0; cell->data_sets && i < cell->data_set_count; ++i)
                if (cell->data_sets[i] && !push(mc->data_entries, mc->data_entry_count, cell->data_sets[i]->keyword_entry))
                    return kNoMemory;
        }
    }
    if (cell && cell->source_cell && tree) {
        if (!v2) {
            if (ocr_status s = take_records(mc, tree->records, tree->record_count, cell->source_cell, v2)) return s;
        } else {
            for (uint32_t n = 0; tree->nodes && n < tree->node_count; ++n)
                if (const ls_logical_node* node = tree->nodes[n])
                    if (ocr_status s = take_records(mc, node->connected, node->connected_count, cell->source_cell, v2))
                        return s;
        }
    }
    // One counter per node. count_sets just increments them, so they must start at zero, which is
    // left to LS_ALLOC.
    if (m->node_count && !(mc->string_counts = LS_ALLOC(uint16_t, m->node_count))) return kNoMemory;
    return 0;
}

// Whether the set's area lies more than 100 per mille inside the cell and clear of every
// current record of the tree.
bool counts_in(const ocr_rect& area, const ocr_doc_area* cell, const ls_logical_tree* tree) {
    uint16_t of_set = 0, of_cell = 0;
    ls_rect_shares(area, cell->rect, &of_set, &of_cell);
    if (of_set <= 100) return false;
    for (uint32_t n = 0; tree && tree->nodes && n < tree->node_count; ++n) {
        const ls_logical_node* node = tree->nodes[n];
        for (uint32_t k = 0; node && node->connected && k < node->connected_count; ++k) {
            if (!node->connected[k]) continue;
            uint16_t a = 0, b = 0;
            ls_rect_shares(area, record_rect(node->connected[k]), &a, &b);
            // Either share is enough, so a small record inside a large set area is caught by its
            // own share. An overlap of exactly 100 is still tolerated here, while exactly 100
            // inside the cell is too little above.
            if (a > 100 || b > 100) return false;
        }
    }
    return true;
}

// Adds one to the counter of the set's node for each set with flags 0 or 2 that counts_in accepts.
// The cell and its counters must exist, and the node index must lie below node_count, the length
// of the counters.
template <class S>
void count_sets(ls_map_cell* mc, S* const* sets, uint32_t count, uint16_t node_count, const ls_logical_tree* tree) {
    for (uint32_t i = 0; sets && i < count; ++i) {
        const S* s = sets[i];
        if (!s || (s->flags != 0 && s->flags != 2) || !s->extract) continue;
        if (s->node_index < 0 || s->node_index >= node_count) continue;
        if (counts_in(s->extract->area, mc->cell, tree)) ++mc->string_counts[s->node_index];
    }
}

// The comparisons are strict: a character ending at 50 where the box starts at 50 touches it but
// is not in it.
bool text_in(const ocr_document_structure* doc, const ocr_rect& box) {
    for (uint32_t i = 0; doc && doc->chars && i < doc->char_count; ++i) {
        const ocr_doc_char* c = doc->chars[i];
        if (c && c->rect.left < box.right && box.left < c->rect.right && c->rect.top < box.bottom &&
            box.top < c->rect.bottom)
            return true;
    }
    return false;
}

struct group_key {
    const void* owner;
    int32_t table_no, cell_no;
    bool operator==(const group_key& o) const {
        return owner == o.owner && table_no == o.table_no && cell_no == o.cell_no;
    }
};

// Fills one entry per grid square, then joins the squares into groups, one map cell each. The map
// has to arrive without arrays and with map_cell_count 0, since nothing old is released here. On
// an error the arrays made so far stay in the map for the free function.
ocr_status build(ls_cell_matrix* m, ls_subcell_map* map, ls_logical_tree* tree, ocr_doc_area* root,
                 ocr_document_structure* document, bool v2) {
    if (!m || !map) return 0x10000u;
    // These are end indices, not differences, so a square keeps its matrix row and column as its
    // address. They are stored before the allocations because free_map derives from them how many
    // entries to walk.
    map->rows = m->end_y;
    map->columns = m->end_x;
    if (!m->x_edges || !m->y_edges || !m->subcell_grid || m->end_x <= m->start_x || m->end_y <= m->start_y) return 0;
    map->box = ocr_rect{m->x_edges[m->start_x], m->y_edges[m->start_y], m->x_edges[m->end_x], m->y_edges[m->end_y]};
    const size_t squares = size_t(map->rows) * size_t(map->columns);
    if (!(map->subcells = LS_ALLOC(ls_map_cell, squares))) return kNoMemory;
    auto square = [&](int32_t r, int32_t c) { return m->subcell_grid[r][c]; };
    for (int32_t r = m->start_y; r < m->end_y; ++r)
        for (int32_t c = m->start_x; c < m->end_x; ++c) {
            ls_map_cell* e = &map->subcells[size_t(r) * map->columns + c];
            e->box = ocr_rect{m->x_edges[c], m->y_edges[r], m->x_edges[c + 1], m->y_edges[r + 1]};
            if (ocr_status s = fill_map_cell(m, square(r, c), e, tree, v2)) return s;
        }

    // Grouping: a uniform grid of several squares by the nearest document cell of each square,
    // anything else by matrix cell.
    const ls_matrix_cell* first = square(m->start_y, m->start_x) ? square(m->start_y, m->start_x)->cell : nullptr;
    bool uniform = true;
    for (int32_t r = m->start_y; uniform && r < m->end_y; ++r)
        for (int32_t c = m->start_x; uniform && c < m->end_x; ++c) {
            const ls_matrix_cell* mc = square(r, c) ? square(r, c)->cell : nullptr;
            uniform = mc && first && mc->table_no == first->table_no && mc->cell_no_in_table == first->cell_no_in_table;
        }
    // squares also counts the rows and columns before the start. With start 1 and end 2 on both
    // axes it is 4 although the range holds one square; the last product then keeps the grouping
    // by matrix cell.
    const bool by_owner = uniform && squares > 1 && (m->end_x - m->start_x) * (m->end_y - m->start_y) > 1;

    if (!(map->cell_map = LS_ALLOC(int32_t, squares))) return kNoMemory;
    // The squares before the start keep -1, as they belong to no group.
    for (size_t i = 0; i < squares; ++i) map->cell_map[i] = -1;
    // Sized for the worst case of one group per square; map_cell_count tells how many entries are
    // in use.
    if (!(map->map_cells = LS_ALLOC(ls_map_cell, squares))) return kNoMemory;
    group_key* keys = LS_ALLOC(group_key, squares);
    if (!keys) return kNoMemory;
    ocr_status st = 0;
    for (int32_t r = m->start_y; st == 0 && r < m->end_y; ++r)
        for (int32_t c = m->start_x; st == 0 && c < m->end_x; ++c) {
            const size_t at = size_t(r) * map->columns + c;
            const ls_matrix_cell* mc = square(r, c) ? square(r, c)->cell : nullptr;
            group_key key{nullptr, mc ? mc->table_no : -1, mc ? mc->cell_no_in_table : -1};
            if (by_owner) {
                const ocr_doc_area* owner = nullptr;
                // The numbers in the key are fixed at 0 so that the owner alone decides. Squares
                // for which the owner stays null share one group.
                ls_find_nearest_cell(&owner, map->subcells[at].box, root);
                key = group_key{owner, 0, 0};
            } else if (!mc) {
                // A square without a matrix cell groups with nothing.
                key.owner = &map->subcells[at];
            }
            int32_t found = -1;
            for (int32_t k = 0; k < map->map_cell_count; ++k)
                if (keys[k] == key) {
                    found = k;
                    break;
                }
            const ocr_rect& edges = map->subcells[at].box;
            if (found >= 0) {
                map->cell_map[at] = found;
                // Later squares of a group widen its box but add no entries; the lists and
                // counters come from its first square.
                map->map_cells[found].pixel_box = unite(map->map_cells[found].pixel_box, edges);
                continue;
            }
            const int32_t n = map->map_cell_count++;
            map->cell_map[at] = n;
            keys[n] = key;
            ls_map_cell* cell = &map->map_cells[n];
            if ((st = fill_map_cell(m, square(r, c), cell, tree, v2)) != 0) break;
            cell->pixel_box = edges;
            // Has to be set before count_sets, which measures the sets against this cell.
            cell->cell = mc ? mc->source_cell : nullptr;
            if (cell->cell && cell->string_counts) {
                count_sets(cell, m->item_sets, m->item_set_count, m->node_count, tree);
                count_sets(cell, m->data_sets, m->data_set_count, m->node_count, tree);
            }
            // Text is looked for in the whole document cell, not just in the group's pixel box.
            cell->has_text = cell->cell && text_in(document, cell->cell->rect) ? 1 : 0;
        }
    LS_FREE(keys);
    return st;
}

// Frees the lists but not the entries and records they name. Pointers and counts are cleared, so a
// second call finds nothing left to free.
void free_entry(ls_map_cell* e) {
    LS_FREE(e->item_entries);
    LS_FREE(e->data_entries);
    LS_FREE(e->char_infos);
    LS_FREE(e->string_counts);
    e->item_entries = e->data_entries = nullptr;
    e->char_infos = nullptr;
    e->string_counts = nullptr;
    e->item_entry_count = e->data_entry_count = e->char_info_count = 0;
}

void free_map(ls_subcell_map* map) {
    if (!map) return;
    const size_t squares = map->rows > 0 && map->columns > 0 ? size_t(map->rows) * size_t(map->columns) : 0;
    for (size_t i = 0; map->subcells && i < squares; ++i) free_entry(&map->subcells[i]);
    // Walks every square instead of stopping at map_cell_count, which also reaches a group whose
    // filling failed; unused entries must therefore hold null lists.
    for (size_t i = 0; map->map_cells && i < squares; ++i) free_entry(&map->map_cells[i]);
    LS_FREE(map->subcells);
    LS_FREE(map->map_cells);
    LS_FREE(map->cell_map);
    map->subcells = map->map_cells = nullptr;
    map->cell_map = nullptr;
    map->map_cell_count = 0;
}

}  // namespace

ocr_status ls_set_subcell_map(ls_cell_matrix* matrix, ls_subcell_map* map, ls_logical_tree* tree, ocr_doc_area* root,
                              ocr_document_structure* document) {
    return build(matrix, map, tree, root, document, false);
}

ocr_status ls_set_subcell_map2(ls_cell_matrix* matrix, ls_subcell_map* map, ls_logical_tree* tree, ocr_doc_area* root,
                               ocr_document_structure* document) {
    return build(matrix, map, tree, root, document, true);
}

void ls_free_subcell_map(ls_subcell_map* map) { free_map(map); }

void ls_free_subcell_map2(ls_subcell_map* map) {
    free_map(map);
    if (map) map->rows = map->columns = 0;
}

// Appends the group of each node's chosen keyword to the entry lists of the matrix cells in its
// area: the item lists for nodes of type 0, the data lists for the others. ls_set_subcell_map2
// copies these lists, so the groups show in the map only if this has run before. Cells reached
// before a failed allocation keep their new entry.
ocr_status ls_set_subcell_flags2(ls_cell_matrix*, uint16_t, ls_conversion* conversion) {
    for (int32_t i = 0; conversion && conversion->nodes && i < conversion->node_count; ++i) {
        const ls_conv_node* n = conversion->nodes[i];
        const ls_set* chosen = n ? n->state.chosen_set : nullptr;
        const ls_keyword* k = chosen ? chosen->keyword : nullptr;
        if (!k || !n->meta_node) continue;
        const bool item = n->meta_node->type == 0;
        for (int32_t a = 0; k->area_cells && a < k->area_count; ++a) {
            ls_matrix_cell* cell = k->area_cells[a];
            if (!cell) continue;
            int32_t count = item ? cell->item_set_count : cell->data_set_count;
            void** list = reinterpret_cast<void**>(item ? cell->item_entries : cell->data_entries);
            // push works on local copies of the list and count; both are written back below, since
            // the cell's old array is gone by then.
            if (!push(list, count, item ? k->item_group : k->data_group)) return kNoMemory;
            if (item) {
                cell->item_entries = reinterpret_cast<ls_keyword_group**>(list);
                cell->item_set_count = int16_t(count);
            } else {
                cell->data_entries = reinterpret_cast<ls_keyword_group**>(list);
                cell->data_set_count = int16_t(count);
            }
        }
    }
    return 0;
}

ls_subcell_map* ls_subcell_maps_new(uint32_t count) { return count ? LS_ALLOC(ls_subcell_map, count) : nullptr; }
ls_subcell_map* ls_subcell_map_at(ls_subcell_map* maps, uint32_t index) { return maps ? maps + index : nullptr; }
