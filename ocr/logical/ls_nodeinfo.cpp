// The per-matrix node records of the version-1 pipeline.
#include <string.h>

#include "cells/cell_matrix.h"
#include "cells/set_records_v1.h"
#include "logical_alloc.h"
#include "logical_services.h"
#include "make_params.h"
#include "node_info.h"
#include "word_extract.h"

namespace {

// Keeps the node records of a matrix and the flat form definition behind them. Reading a
// definition yields node definitions, strings and parent and child index lists; the record array
// then points into such definitions, so these must outlive it. Linking sets the parents and sizes
// the cost matrices by the set counts, and therefore belongs after the sets are attached. The most
// certain sets are then chosen per node, and the view functions at the end hand out the result by
// record index. Records, chosen lists and views borrow the sets; freeing the records does not free
// them.
constexpr int32_t kSubtreeLimit = 1000;
// Starting cost of a pairing of two sets, far above the border values of 2.5 and the like that
// ls_make_link_cost writes.
constexpr float kNoLink = 1000000.0f;

// Grows by exactly one entry. The old array is freed only after the copy, so a failure leaves list
// and count as they were; pointers into the old array are stale after success.
template <class T, class N>
ocr_status append(T**& list, N& count, T* item) {
    T** grown = LS_ALLOC(T*, size_t(count) + 1);
    if (!grown) return 0x10001u;
    if (count) memcpy(grown, list, sizeof(T*) * size_t(count));
    LS_FREE(list);
    list = grown;
    list[count++] = item;
    return 0;
}

// Row pointers and values share one block, so a single free releases the matrix. With 3 rows of 4
// columns, 3 pointers are followed by 12 floats and row 2 starts at float 8.
float** new_matrix(int32_t rows, int32_t cols) {
    const size_t head = size_t(rows) * sizeof(float*);
    float** table = static_cast<float**>(ocr_mem_calloc(1, head + size_t(rows) * size_t(cols) * sizeof(float),
                                                        OCR_MEM_HERE));
    if (!table) return nullptr;
    float* block = reinterpret_cast<float*>(reinterpret_cast<char*>(table) + head);
    for (int32_t r = 0; r < rows; ++r) table[r] = block + size_t(r) * size_t(cols);
    return table;
}

// The first set of highest certainty above the node's empty belief, among the usable ones
// only when asked; its index, -1 for none.
template <class S>
int32_t best_index(const ls_node_info* n, S* const* sets, uint16_t count, bool usable_only) {
    int32_t best = -1;
    if (!n || (n->flags & 8)) return best;
    // A set has to beat the belief that the node is empty, and the strict comparison lets the
    // first of equals win: belief 0.4 with certainties 0.3, 0.7, 0.7 gives index 1.
    float top = n->empty_belief;
    for (uint16_t i = 0; sets && i < count; ++i)
        if (sets[i] && (!usable_only || sets[i]->flags == 0) && sets[i]->certainty > top) {
            top = sets[i]->certainty;
            best = i;
        }
    return best;
}

template <class S>
ocr_status best_of(const ls_node_info* n, S* const* sets, uint16_t count, S** best) {
    if (!best) return 0;
    // Sets with non-zero flags compete here too. Finding none is a success with a null result.
    const int32_t b = best_index(n, sets, count, false);
    *best = b < 0 ? nullptr : sets[b];
    return 0;
}

constexpr int kDeepest = 4096;  // a guard against a looped parent chain

}  // namespace

// The per-level lists of a record are sized by this value, so making, linking and freeing must be
// given parameters with the same level count. Missing parameters give 0.
int32_t ls_nodeinfo_levels(const ls_params_v1* p) { return p && p->block5 ? p->block5->f25 : 0; }

ocr_status ls_make_nodeinfo_array(const ls_params_v1* params, ls_state*, ls_cell_matrix* m, const ls_node_def* defs,
                                  uint16_t n) {
    if (!m || (n && !defs) || !params || !params->block5) return 0x10000u;
    const int32_t levels = ls_nodeinfo_levels(params);
    if (!n) return 0;
    if (!(m->node_infos = LS_ALLOC(ls_node_info*, n))) return 0x10001u;
    // Set before the records exist, so that after a failure below ls_free_nodeinfo_array can walk
    // the list, skipping the slots still null.
    m->node_count = n;
    for (uint16_t i = 0; i < n; ++i) {
        ls_node_info* r = LS_ALLOC(ls_node_info, 1);
        if (!r) return 0x10001u;
        m->node_infos[i] = r;
        // A pointer into the caller's array, not a copy.
        r->def = &defs[i];
        r->bp_flag = 1;
        // One slot per level, level 0 for the parent, 1 for the grandparent and so on. The
        // matrices themselves come later from ls_make_link_cost. With no levels link_cost stays
        // null, which that function refuses.
        if (levels > 0 && (!(r->link_cost = LS_ALLOC(float**, levels)) ||
                           !(r->link_cost_rows = LS_ALLOC(int32_t, levels)) ||
                           !(r->link_cost_columns = LS_ALLOC(int32_t, levels))))
            return 0x10001u;
    }
    return 0;
}

void ls_free_nodeinfo_array(const ls_params_v1* params, ls_state*, ls_cell_matrix* m) {
    if (!m || !m->node_infos) return;
    const int32_t levels = ls_nodeinfo_levels(params);
    for (uint16_t i = 0; i < m->node_count; ++i) {
        ls_node_info* r = m->node_infos[i];
        if (!r) continue;
        // Needs the level count the array was made with; a smaller one would leave matrices
        // behind, a larger one would read past the list.
        for (int32_t k = 0; r->link_cost && k < levels; ++k) LS_FREE(r->link_cost[k]);
        LS_FREE(r->link_cost);
        LS_FREE(r->link_cost_rows);
        LS_FREE(r->link_cost_columns);
        LS_FREE(r->children);
        // Only the pointer lists go here. The sets they name are also listed in the matrix and are
        // not released.
        LS_FREE(r->data);
        LS_FREE(r->items);
        LS_FREE(r->data_sets);
        LS_FREE(r->item_sets);
        LS_FREE(r);
    }
    LS_FREE(m->node_infos);
    // node_count keeps its value, so code that walks the records has to test this pointer as well
    // as the count.
    m->node_infos = nullptr;
}

// Forgets the choice but not the sets: item_sets and data_sets stay, so a new choice can be made
// from them.
void ls_nodeinfo_drop_chosen(ls_node_info* r) {
    if (!r) return;
    LS_FREE(r->items);
    LS_FREE(r->data);
    r->items = nullptr, r->data = nullptr;
    r->item_count = r->data_count = 0;
}

// Rows stand for the ancestor's a sets and columns for the node's b sets, plus one extra row and
// column. For a = 2 and b = 3 the matrix is 3 by 4: inner cells hold kNoLink, the last row 10.0,
// the last column 2.5 and the corner 2/3. An existing matrix is kept at its old size.
ocr_status ls_make_link_cost(ls_node_info* ancestor, ls_node_info* node, int32_t a, int32_t b, int32_t level) {
    if (!ancestor || !node || !node->link_cost || level < 0 || a < 0 || b < 0) return 0x10000u;
    if (!node->link_cost[level]) {
        float** m = new_matrix(a + 1, b + 1);
        if (!m) return 0x10001u;
        for (int32_t r = 0; r <= a; ++r)
            for (int32_t c = 0; c <= b; ++c) m[r][c] = kNoLink;
        // The order of these three writes matters: row and column both cover the corner, which
        // must end up with its own value.
        for (int32_t c = 0; c <= b; ++c) m[a][c] = float(b + 1) * 2.5f;
        for (int32_t r = 0; r <= a; ++r) m[r][b] = 2.5f;
        m[a][b] = 2.0f / 3.0f;
        node->link_cost[level] = m;
        node->link_cost_rows[level] = a + 1;
        node->link_cost_columns[level] = b + 1;
    }
    if (level == 0) {
        // Level 0 is also what enters the node among its ancestor's children, without looking for
        // duplicates; a second level 0 call for the same pair would list the child twice.
        if (ocr_status s = append(ancestor->children, ancestor->child_count, node)) return s;
        // The stored size holds, should the set counts have changed since the matrix was made.
        float** m = node->link_cost[0];
        // Stops one short in both directions, so a matrix kept from before gets fresh inner costs
        // while its border values remain.
        for (int32_t r = 0; r + 1 < node->link_cost_rows[0]; ++r)
            for (int32_t c = 0; c + 1 < node->link_cost_columns[0]; ++c) m[r][c] = kNoLink;
    }
    return 0;
}

// Works in two passes, because the links may come in an order where a parent's own parent is not
// known yet. An index out of range ends the call with the earlier links still in place.
ocr_status ls_link_nodeinfo(const ls_params_v1* params, ls_state*, ls_cell_matrix* m, uint16_t n, uint16_t links,
                            const uint16_t* parents, const uint16_t* children) {
    if (!m || !m->node_infos || (links && (!parents || !children))) return 0x10000u;
    const int32_t levels = ls_nodeinfo_levels(params);
    if (levels <= 0) return 0x10000u;
    n = n < m->node_count ? n : m->node_count;
    for (uint16_t i = 0; i < links; ++i) {
        if (parents[i] >= n || children[i] >= n) return 0x10000u;
        ls_node_info* p = m->node_infos[parents[i]];
        ls_node_info* c = m->node_infos[children[i]];
        if (!p || !c) return 0x10000u;
        c->parent = p;
        // The parent's item and data sets both count here, while the higher levels below size
        // their rows by the ancestor's item sets alone.
        const ocr_status s = ls_make_link_cost(p, c, p->item_set_count + p->data_set_count,
                                               c->item_set_count + c->data_set_count, 0);
        if (s) return s;
    }
    for (uint16_t i = 0; levels > 1 && i < n; ++i) {
        ls_node_info* r = m->node_infos[i];
        if (!r || !r->parent) continue;
        const ls_node_info* up = r->parent;
        for (int32_t k = 1; k < levels; ++k) {
            // Moves up before use, so level 1 means the grandparent. With 3 levels, a node that
            // has a grandparent but nothing above it gets matrices 0 and 1, and slot 2 stays null.
            up = up->parent;
            if (!up) break;
            const ocr_status s = ls_make_link_cost(const_cast<ls_node_info*>(up), r, up->item_set_count,
                                                   r->item_set_count + r->data_set_count, k);
            if (s) return s;
        }
    }
    return 0;
}

// The index refers to item_sets, as returned by ls_nodeinfo_best_usable_item. The chosen list
// shares the set, and choosing the same index twice enters it twice.
ocr_status ls_nodeinfo_add_item(ls_node_info* r, int32_t index) {
    if (!r || index < 0 || index >= r->item_set_count || !r->item_sets) return 0x10000u;
    return append(r->items, r->item_count, r->item_sets[index]);
}

ocr_status ls_nodeinfo_add_data(ls_node_info* r, int32_t index) {
    if (!r || index < 0 || index >= r->data_set_count || !r->data_sets) return 0x10000u;
    return append(r->data, r->data_count, r->data_sets[index]);
}

// Lists the node before its children. The caller sets the counter to its starting value and must
// provide room for kSubtreeLimit entries.
ocr_status ls_collect_subtree(ls_node_info** array, ls_node_info* r, int32_t* counter) {
    if (!array || !r || !counter || *counter < 0 || *counter >= kSubtreeLimit) return 0x10000u;
    array[(*counter)++] = r;
    // The entry that reaches the limit is stored and then reported as an error, so starting from 0
    // at most 999 nodes succeed. The shared counter also ends the recursion if the children form a
    // loop.
    if (*counter >= kSubtreeLimit) return 0x10000u;
    for (uint16_t i = 0; r->children && i < r->child_count; ++i)
        if (ocr_status s = ls_collect_subtree(array, r->children[i], counter)) return s;
    return 0;
}

// Ignores the usable flags, unlike ls_nodeinfo_best_usable_item. A null record yields a null set
// and success.
ocr_status ls_nodeinfo_best_item_set(const ls_node_info* r, ls_item_set** best) {
    return best_of(r, r ? r->item_sets : nullptr, r ? r->item_set_count : 0, best);
}

ocr_status ls_nodeinfo_best_data_set(const ls_node_info* r, ls_data_set** best) {
    return best_of(r, r ? r->data_sets : nullptr, r ? r->data_set_count : 0, best);
}

// Only sets whose flags are 0 take part; -1 also covers a null record and a node with bit 8 set.
int32_t ls_nodeinfo_best_usable_item(const ls_node_info* r) {
    return r ? best_index(r, r->item_sets, r->item_set_count, true) : -1;
}
int32_t ls_nodeinfo_best_usable_data(const ls_node_info* r) {
    return r ? best_index(r, r->data_sets, r->data_set_count, true) : -1;
}

// The node itself counts as well as its ancestors. Listed numbers are compared with the
// definition's node_no, and those outside the matrix's node range never match.
bool ls_nodeinfo_below_listed(const ls_cell_matrix* m, const ls_node_info* n, const int32_t* nodes, int32_t count) {
    if (!m || !nodes) return false;
    for (int depth = 0; n && depth < kDeepest; n = n->parent, ++depth)
        for (int32_t k = 0; k < count; ++k)
            if (n->def && n->def->node_no == nodes[k] && nodes[k] >= 0 && nodes[k] < m->node_count) return true;
    return false;
}

// Chooses for nodes with bit 1 set that stand in or below a listed node. Items and data are
// settled separately, so one node can end up with one of each, or with none when no usable set
// beats its empty belief.
ocr_status ls_nodeinfo_collect_chars(ls_cell_matrix* m, const int32_t* nodes, int32_t count) {
    if (!m || (count > 0 && !nodes)) return 0x10000u;
    for (uint16_t i = 0; m->node_infos && i < m->node_count; ++i) {
        ls_node_info* n = m->node_infos[i];
        if (!n || !(n->flags & 1) || !ls_nodeinfo_below_listed(m, n, nodes, count)) continue;
        // A set chosen before (by the table check) stays the node's only one.
        if (n->item_count == 0) {
            const int32_t b = ls_nodeinfo_best_usable_item(n);
            if (b >= 0)
                if (ocr_status st = ls_nodeinfo_add_item(n, b)) return st;
        }
        if (n->data_count == 0) {
            const int32_t b = ls_nodeinfo_best_usable_data(n);
            if (b >= 0)
                if (ocr_status st = ls_nodeinfo_add_data(n, b)) return st;
        }
    }
    return 0;
}

// Weights are stored in thousandths: 500 gives 0.5. Zero, a negative weight or no definition
// counts as a neutral 1.0.
float ls_set_weight_of(const ls_string_def* d) { return d && d->weight > 0 ? float(d->weight) / 1000.0f : 1.0f; }
// Values below 1 and a missing definition fall back to 100.
int32_t ls_set_ratio_of(const ls_string_def* d) { return d && d->ratio >= 1 ? d->ratio : 100; }

// ---- Reading the version-1 form definition.

namespace {

// Since a length of 0 still yields memory, null can only mean that memory ran out. A form with a
// single node, for instance, has no links.
template <class T>
T* alloc_list(size_t n) {
    return LS_ALLOC(T, n ? n : 1);  // an empty list is still allocated
}

// The index of the entry in the definition's list, -1 when it is not there.
int32_t entry_index(const zuvoocr_keyword* d, const zuvoocr_keyword_entry* e) {
    // Compares addresses, not contents, so an entry must be the very object that stands in the
    // definition's list.
    if (!e) return -1;
    for (int32_t i = 0; i < d->node_count; ++i)
        if (d->nodes[i] == e) return i;
    return -1;
}

// Turns a list of entries into pointers to the matching elements of defs, which therefore must not
// move afterwards. A count of 0 leaves the outputs untouched.
ocr_status resolve(const zuvoocr_keyword* d, ls_node_def* defs, zuvoocr_keyword_entry* const* list, uint16_t count,
                   uint16_t* out_count, ls_node_def*** out) {
    if (!count) return 0;
    if (!list) return 0x10000u;
    ls_node_def** r = alloc_list<ls_node_def*>(count);
    if (!r) return 0x10001u;
    *out = r;
    *out_count = count;
    // List and count are already stored by now, so an entry missing from the form can end the call
    // and ls_free_node_defs still finds the list.
    for (uint16_t i = 0; i < count; ++i) {
        const int32_t k = entry_index(d, list[i]);
        if (k < 0) return 0x10000u;
        r[i] = &defs[k];
    }
    return 0;
}

ocr_status read_defs(const zuvoocr_keyword* d, ls_node_defs* o) {
    // Node indices are kept in 16 bits, hence the upper bound.
    if (d->node_count <= 0 || d->node_count > 0xFFFF || !d->nodes) return 0x10000u;
    const int32_t n = d->node_count;
    int64_t total = 0;
    // Checks entries and strings before anything is allocated; the later passes follow these
    // pointers without testing them again.
    for (int32_t k = 0; k < n; ++k) {
        const zuvoocr_keyword_entry* e = d->nodes[k];
        if (!e || (e->string_count > 0 && !e->strings)) return 0x10000u;
        int64_t alternatives = 0;
        for (int32_t u = 0; u < e->string_count; ++u) {
            const zuvoocr_keyword_string* s = e->strings[u];
            if (!s) return 0x10000u;
            // Type 0 nodes count their item alternatives, other types their data alternatives;
            // negative counts are taken as 0.
            alternatives += (e->node_type == 0 ? s->item_count : s->data_count) > 0
                                ? (e->node_type == 0 ? s->item_count : s->data_count)
                                : 0;
        }
        // Both numbers end up in 16-bit fields, the first as the length of item_strings or
        // data_strings.
        if (alternatives > 0xFFFF || e->string_count > 0xFFFF) return 0x10000u;
        if (e->string_count > 0) total += e->string_count;
    }
    // Sized by the strings the nodes hold, whatever the definition's total says.
    o->node_count = uint16_t(n);
    o->defs = alloc_list<ls_node_def>(size_t(n));
    o->strings = alloc_list<ls_string_def>(size_t(total));
    o->conv_no = alloc_list<uint16_t>(size_t(n));
    o->node_strings = alloc_list<ls_node_strings>(size_t(n));
    if (!o->defs || !o->strings || !o->conv_no || !o->node_strings) return 0x10001u;
    o->string_count = int32_t(total);

    for (int32_t k = 0; k < n; ++k) {
        const zuvoocr_keyword_entry* e = d->nodes[k];
        size_t alternatives = 0;
        for (int32_t u = 0; u < e->string_count; ++u) {
            const int32_t a = e->node_type == 0 ? e->strings[u]->item_count : e->strings[u]->data_count;
            if (a > 0) alternatives += size_t(a);
        }
        ls_node_strings& ns = o->node_strings[k];
        // One of the two lists gets the real size and the other a single unused entry, so that
        // neither is null.
        ns.item_strings = alloc_list<uint16_t>(e->node_type == 0 ? alternatives : 0);
        if (!ns.item_strings) return 0x10001u;
        ns.data_strings = alloc_list<uint16_t>(e->node_type == 0 ? 0 : alternatives);
        if (!ns.data_strings) return 0x10001u;
    }

    // Runs on across the nodes, so the strings of node 0 come first, then those of node 1; it ends
    // at the total counted above.
    int32_t next = 0;
    for (int32_t k = 0; k < n; ++k) {
        const zuvoocr_keyword_entry* e = d->nodes[k];
        ls_node_def& def = o->defs[k];
        o->conv_no[k] = uint16_t(k);
        def.meta_node_id = e->meta_node_id;
        // The number is the position in the form's list, so it also serves as an index into defs.
        def.node_no = uint16_t(k);
        def.node_flag = int32_t(e->node_flag);
        def.node_type = e->node_type;
        def.max_str_no = e->max_str_no;
        def.clique_flag = e->clique_flag;
        def.matrix_flag = e->matrix_flag;
        def.upper_item = e->upper_item;
        def.position_flag = e->position_flag;
        def.independent_flag = e->independent_flag;
        def.entry = e;
        def.class_record = e->class_ref;
        ls_node_strings& ns = o->node_strings[k];
        for (int32_t u = 0; u < e->string_count; ++u) {
            const zuvoocr_keyword_string* s = e->strings[u];
            o->strings[next++] = ls_string_def{uint16_t(k),          uint16_t(u), s->max_char_no, s->min_char_no,
                                               s->fixed_char_no,     s->flags,    s->weight,      s->ratio};
            // Maps each alternative back to its string: two strings with 2 and 3 alternatives give
            // 0, 0, 1, 1, 1. The counters start at 0 because the records were allocated cleared.
            for (int32_t a = 0; a < (e->node_type == 0 ? s->item_count : s->data_count); ++a) {
                if (e->node_type == 0)
                    ns.item_strings[ns.item_string_count++] = uint16_t(u);
                else
                    ns.data_strings[ns.data_string_count++] = uint16_t(u);
            }
        }
    }

    for (int32_t k = 0; k < n; ++k) {
        const zuvoocr_keyword_entry* e = d->nodes[k];
        ls_node_def& def = o->defs[k];
        ocr_status st;
        if ((st = resolve(d, o->defs, e->backside, e->backside_count, &def.backside_cllique_no,
                          &def.backside_cllique)) != 0 ||
            (st = resolve(d, o->defs, e->foreside, e->foreside_count, &def.foreside_cllique_no,
                          &def.foreside_cllique)) != 0 ||
            (st = resolve(d, o->defs, e->elimination, e->elimination_count, &def.elimination_node_no,
                          &def.elimination_node)) != 0 ||
            (st = resolve(d, o->defs, e->neighbour, e->neighbour_count, &def.neighbour_node_no,
                          &def.neighbour_node)) != 0)
            return st;
        if (e->name) {
            // Longer names are cut to the size of the field, leaving room for the terminator.
            const size_t len = strnlen(e->name, sizeof def.name - 1);
            memcpy(def.name, e->name, len);
            def.name[len] = '\0';
        }
    }

    o->parents = alloc_list<uint16_t>(size_t(n - 1));
    o->children = alloc_list<uint16_t>(size_t(n - 1));
    if (!o->parents || !o->children) return 0x10001u;
    // Entry 0 is the root and its parent is not looked at; any other entry needs a parent within
    // the form. With three nodes where 1 and 2 hang below 0, parents is 0, 0 and children is 1, 2.
    for (int32_t k = 1; k < n; ++k) {
        const int32_t p = entry_index(d, d->nodes[k]->parent);
        if (p < 0) return 0x10000u;
        o->parents[k - 1] = uint16_t(p);
        o->children[k - 1] = uint16_t(k);
    }
    o->link_count = uint16_t(n - 1);
    return 0;
}

// Nulling the pointer lets ls_free_node_defs run twice over the same structure without freeing
// anything again.
template <class T>
void release(T*& p) {
    LS_FREE(p);
    p = nullptr;
}

}  // namespace

// The output is cleared without freeing, so it must not still own lists from an earlier read. On
// failure the partial lists are released and it is left empty.
ocr_status ls_read_nodeinfo(const zuvoocr_keyword* definition, ls_node_defs* out) {
    if (!out) return 0x10000u;
    *out = ls_node_defs{};
    if (!definition) return 0x10000u;
    const ocr_status st = read_defs(definition, out);
    if (st) ls_free_node_defs(definition, out);
    return st;
}

void ls_free_node_defs(const zuvoocr_keyword*, ls_node_defs* o) {
    if (!o) return;
    release(o->parents);
    release(o->children);
    // The lists hanging off each definition go before the array that holds their pointers. The
    // entry and class_record pointers belong to the form and are left alone.
    for (uint16_t k = 0; o->defs && k < o->node_count; ++k) {
        ls_node_def& d = o->defs[k];
        release(d.backside_cllique);
        release(d.foreside_cllique);
        release(d.elimination_node);
        release(d.neighbour_node);
        d.backside_cllique_no = d.foreside_cllique_no = d.elimination_node_no = d.neighbour_node_no = 0;
    }
    release(o->defs);
    release(o->strings);
    release(o->conv_no);
    for (uint16_t k = 0; o->node_strings && k < o->node_count; ++k) {
        ls_node_strings& ns = o->node_strings[k];
        if (ns.item_similarity) {
            // The similarity list has one element per item string, so item_string_count may be
            // reset only after this walk.
            for (uint16_t i = 0; i < ns.item_string_count; ++i) {
                ls_item_similarity& s = ns.item_similarity[i];
                for (int32_t j = 0; s.nodes && j < s.count; ++j) release(s.nodes[j].records);
                release(s.nodes);
            }
            release(ns.item_similarity);
        }
        release(ns.item_strings);
        release(ns.data_strings);
        ns.item_string_count = ns.data_string_count = 0;
    }
    release(o->node_strings);
    // Reset last, because both loops above depend on it.
    o->node_count = 0;
    o->string_count = 0;
    o->link_count = 0;
}

const ls_meta_string_set* ls_data_alternative(const zuvoocr_keyword_entry* entry, int32_t string_index,
                                              int32_t alternative) {
    if (!entry || !entry->strings || string_index < 0 || string_index >= entry->string_count) return nullptr;
    const zuvoocr_keyword_string* s = entry->strings[string_index];
    if (!s || !s->data || s->data_count <= 0) return nullptr;
    // An alternative outside the range falls back to the first one, whereas a bad string index
    // gives null.
    const ls_meta_string_set* parts = &s->data[alternative >= 0 && alternative < s->data_count ? alternative : 0];
    // A non-null answer has at least one string, so callers may read the first and the last
    // without checking.
    return parts->strings && parts->count > 0 ? parts : nullptr;
}

// ---- What the cell-area step and the data-area refinement read of a node record: how it
// was settled, its definition, its chosen sets and its relations.

namespace {

// Null can also mean a slot inside the range that holds no record.
const ls_node_info* record_at(const ls_cell_matrix* m, int32_t index) {
    if (!m || !m->node_infos || index < 0 || index >= m->node_count) return nullptr;
    return m->node_infos[index];
}
bool holds_sets(const ls_node_info* r) { return (r->item_count && r->items) || (r->data_count && r->data); }
// A count without its list is taken as 0, which keeps the positions accepted by
// ls_nodeinfo_refine_set within real arrays.
int32_t chosen_count(const ls_node_info* r) {
    return (r->items ? r->item_count : 0) + (r->data ? r->data_count : 0);
}
// A null record gives -1, which is how a root without a parent shows up as partner in the refine
// view.
int32_t index_of(const ls_cell_matrix* m, const ls_node_info* r) {
    for (uint16_t i = 0; r && m->node_infos && i < m->node_count; ++i)
        if (m->node_infos[i] == r) return i;
    return -1;
}

// What both steps read of a record: whether it holds chosen sets, how it was settled and the
// meta node number of its definition.
template <class V>
void read_record(const ls_node_info* r, V* v) {
    *v = V{};
    // The view has just been wiped, so callers must run this before filling in fields of their
    // own.
    v->has_sets = holds_sets(r) ? 1 : 0;
    v->kind = r->origin;
    v->definition_id = r->def ? r->def->meta_node_id : -1;
}

void read_extract(const ext_word_extract* e, ls_refine_set_view* v) {
    if (!e) return;
    v->area = e->area;
    // The view borrows the extract's characters; they are not copied and last only as long as the
    // extract.
    if (e->chars && e->num > 0) v->keyword = e->chars, v->keyword_count = e->num;
}

}  // namespace

ocr_status ls_nodeinfo_cell_view(ls_cell_matrix* matrix, int32_t index, ls_cell_area_view* view) {
    const ls_node_info* r = record_at(matrix, index);
    if (!r || !view) return 0x10000u;
    read_record(r, view);
    view->single_cell = matrix->cell_count == 1 ? 1 : 0;
    // The first chosen item decides the cells; the first data set is used only when there is no
    // such item. The cell list is shared with the set, so booking further cells makes the view's
    // pointer stale.
    if (r->item_count && r->items && r->items[0]) {
        view->set_cells = r->items[0]->cells;
        view->set_cell_count = r->items[0]->cells ? r->items[0]->cell_count : 0;
    } else if (r->data_count && r->data && r->data[0]) {
        view->set_cells = r->data[0]->cells;
        view->set_cell_count = r->data[0]->cells ? r->data[0]->cell_count : 0;
    }
    // The groups are handed over only when both the cells and their sizes exist; otherwise the
    // three fields keep their cleared values.
    if (matrix->table_cells && matrix->table_cell_counts) {
        view->cell_groups = matrix->table_cells;
        view->group_sizes = matrix->table_cell_counts;
        view->group_count = matrix->table_count;
    }
    return 0;
}

ocr_status ls_nodeinfo_refine_view(ls_cell_matrix* matrix, int32_t index, ls_refine_record_view* view) {
    const ls_node_info* r = record_at(matrix, index);
    if (!r || !view) return 0x10000u;
    read_record(r, view);
    view->partner = index_of(matrix, r->parent);
    // Gives the number of positions that ls_nodeinfo_refine_set accepts for this record.
    view->set_count = chosen_count(r);
    if (r->def)
        view->linked_count = int32_t(r->def->foreside_cllique ? r->def->foreside_cllique_no : 0) +
                             int32_t(r->def->backside_cllique ? r->def->backside_cllique_no : 0);
    return 0;
}

ocr_status ls_nodeinfo_refine_set(ls_cell_matrix* matrix, int32_t index, int32_t position, ls_refine_set_view* set) {
    const ls_node_info* r = record_at(matrix, index);
    if (!r || !set || position < 0 || position >= chosen_count(r)) return 0x10000u;
    *set = ls_refine_set_view{};
    const int32_t items = r->items ? r->item_count : 0;
    // Positions run through the items and then on into the data sets: with 2 items and 1 data set,
    // position 2 is data[0].
    if (position < items) {
        if (const ls_item_set* s = r->items[position]) read_extract(s->extract, set);
        return 0;
    }
    // The range check above used chosen_count, so getting here means that the data list exists.
    const ls_data_set* s = r->data[position - items];
    // An empty slot is a success with a cleared view; only a bad position is an error.
    if (!s) return 0;
    read_extract(s->extract, set);
    // The definition string the data set realises, in the text alternative it was found for.
    if (s->string_def && r->def)
        if (const ls_meta_string_set* parts =
                ls_data_alternative(r->def->entry, s->string_def->string_index, s->alternative_no)) {
            // For a single part both texts are the same string. They point into the form
            // definition, which has to outlive the view.
            set->first_text = parts->strings[0].text;
            set->last_text = parts->strings[parts->count - 1].text;
        }
    return 0;
}

// Takes positions below the linked_count of ls_nodeinfo_refine_view. With 2 nodes in front and 1
// behind, positions 0 and 1 read the front list, 2 reads the back list and 3 is an error.
ocr_status ls_nodeinfo_refine_linked(ls_cell_matrix* matrix, int32_t index, int32_t position, int32_t* linked) {
    const ls_node_info* r = record_at(matrix, index);
    if (!r || !r->def || !linked || position < 0) return 0x10000u;
    // The nodes in front of it, then those behind it.
    const ls_node_def* d = r->def;
    const int32_t front = d->foreside_cllique ? d->foreside_cllique_no : 0;
    const int32_t back = d->backside_cllique ? d->backside_cllique_no : 0;
    const ls_node_def* other = position < front          ? d->foreside_cllique[position]
                               : position < front + back ? d->backside_cllique[position - front]
                                                         : nullptr;
    if (!other) return 0x10000u;
    *linked = other->node_no;
    return 0;
}
