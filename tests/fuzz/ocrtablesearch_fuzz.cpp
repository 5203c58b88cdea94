// The table searches of the first pipeline over a form and page places from the input: the
// node tree (parents may loop), the definition words the searches read (node_flag,
// max_str_no, clique_flag, matrix_flag, upper_item, independent_flag, foreside and
// elimination lists), up to two cell matrices of up to 4 x 4 cells with sets booked in
// them, the whole-page sets, and ruled lines and characters of the page. The keyword
// connection, link sharpening, collisions, propagation, settling, spot nodes, table check,
// character collection and flag copies are the engine's; only the set making (from the
// input) and the per-table processing (nothing) stand in.
// Input: node count, per node six words and two short lists, matrix count, per matrix its
// grid and per node its sets, the page's sets, then lines and characters; short input reads
// as zeros.
#include <stdint.h>
#include <stdlib.h>

#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "cells/cell_matrix.h"
#include "cells/ls_innertable.h"
#include "cells/ls_spot_node.h"
#include "cells/set_records_v1.h"
#include "fuzz_bytes.h"
#include "ls_counting_booking.h"
#include "make_params.h"
#include "memcorewrapper.h"
#include "node_info.h"
#include "word_extract.h"

namespace {

struct set_input {
    bool item;
    int32_t node;
    int32_t cell;  // -1: booked in no cell
    ocr_rect area, chars;
    float rate, score;
};

// What the input gives; the set steps read it back per matrix.
struct page_input {
    std::vector<std::vector<set_input>> sets;  // per table matrix, then the page's
    std::vector<uint16_t> columns, rows;
    std::deque<ext_word_extract> extracts;
    std::deque<ocr_doc_area> sources;
    ls_cell_matrix* tables = nullptr;
};
page_input* g_page = nullptr;

ocr_rect box(fuzz_bytes& r) {
    const uint16_t x = uint16_t(r.byte() * 4), y = uint16_t(r.byte() * 4);
    return ocr_rect{x, y, uint16_t(x + 1 + r.byte()), uint16_t(y + 1 + r.byte() % 64)};
}

template <class T>
T* grown(T* list, uint16_t count, T item) {
    T* bigger = static_cast<T*>(ocr_mem_calloc(size_t(count) + 1, sizeof(T), OCR_MEM_HERE));
    if (!bigger) return nullptr;
    for (uint16_t i = 0; i < count; ++i) bigger[i] = list[i];
    bigger[count] = item;
    ocr_mem_free(list, OCR_MEM_HERE);
    return bigger;
}
template <class T>
bool append(T*& list, uint16_t& count, T item) {
    T* bigger = grown(list, count, item);
    if (!bigger) return false;
    list = bigger;
    ++count;
    return true;
}
template <class T>
bool append(T*& list, int16_t& count, T item) {
    uint16_t n = uint16_t(count);
    const bool ok = append(list, n, item);
    count = int16_t(n);
    return ok;
}

// Each sub-cell is a placed cell of its own, its document cell 100 x 40 pixels.
ocr_status make_grid(ls_cell_matrix* m, uint16_t columns, uint16_t rows) {
    const size_t n = size_t(columns) * rows;
    m->subcells = static_cast<ls_subcell*>(ocr_mem_calloc(n, sizeof(ls_subcell), OCR_MEM_HERE));
    if (!m->subcells) return 0x10001u;
    m->subcell_count = uint16_t(n);
    void* grid = ocr_mem_calloc(1, rows * sizeof(ls_subcell**) + n * sizeof(ls_subcell*), OCR_MEM_HERE);
    if (!grid) return 0x10001u;
    m->subcell_grid = static_cast<ls_subcell***>(grid);
    ls_subcell** block = reinterpret_cast<ls_subcell**>(m->subcell_grid + rows);
    for (uint16_t y = 0; y < rows; ++y) m->subcell_grid[y] = block + size_t(y) * columns;
    for (uint16_t y = 0; y < rows; ++y)
        for (uint16_t x = 0; x < columns; ++x) {
            ls_matrix_cell* c = static_cast<ls_matrix_cell*>(ocr_mem_calloc(1, sizeof(ls_matrix_cell), OCR_MEM_HERE));
            if (!c) return 0x10001u;
            if (!append(m->added_cells, m->added_cell_count, c)) return ocr_mem_free(c, OCR_MEM_HERE), 0x10001u;
            g_page->sources.emplace_back();
            g_page->sources.back().rect = ocr_rect{uint16_t(100 * x), uint16_t(40 * y), uint16_t(100 * x + 99),
                                                   uint16_t(40 * y + 39)};
            c->placed = 1;
            c->table_no = c->cell_no_in_table = -1;
            c->cell_no = int16_t(m->cell_count++);
            c->start_x = x, c->start_y = y, c->end_x = uint16_t(x + 1), c->end_y = uint16_t(y + 1);
            c->source_cell = &g_page->sources.back();
            ls_subcell& s = m->subcells[size_t(y) * columns + x];
            s.cell = c;
            s.subcell_no = int16_t(size_t(y) * columns + x);
            block[size_t(y) * columns + x] = &s;
        }
    m->start_x = m->start_y = 0;
    m->end_x = columns, m->end_y = rows;
    return 0;
}

// One set from the input: listed by the matrix and its node and booked in its cell.
template <class S>
ocr_status add_set(ls_cell_matrix* m, const set_input& given, S**& matrix_list, uint16_t& matrix_count,
                   S**& node_list, uint16_t& node_count, S** ls_matrix_cell::*cell_list,
                   int16_t ls_matrix_cell::*cell_count) {
    S* s = static_cast<S*>(ocr_mem_calloc(1, sizeof(S), OCR_MEM_HERE));
    if (!s) return 0x10001u;
    if (!append(matrix_list, matrix_count, s)) return ocr_mem_free(s, OCR_MEM_HERE), 0x10001u;
    g_page->extracts.emplace_back();
    ext_word_extract* x = &g_page->extracts.back();
    x->area = given.area, x->e_area = given.chars, x->rate = given.rate;
    s->extract = x;
    s->node_info = m->node_infos[given.node];
    s->node_index = int16_t(given.node);
    s->score = s->weight = given.score;
    if (!append(node_list, node_count, s)) return 0x10001u;
    if (given.cell < 0 || given.cell >= int32_t(m->added_cell_count)) return 0;
    ls_matrix_cell* c = m->added_cells[given.cell];
    return append(s->cells, s->cell_count, c) && append(c->*cell_list, c->*cell_count, s) ? 0 : 0x10001u;
}

// The sets of matrix m (index k; the page's last) from the input, then the node links.
ocr_status attach(const ls_table_run& r, ls_cell_matrix* m, size_t k) {
    for (const set_input& given : g_page->sets[k]) {
        ls_node_info* n = m->node_infos[given.node];
        const ocr_status st =
            given.item ? add_set(m, given, m->item_sets, m->item_set_count, n->item_sets, n->item_set_count,
                                &ls_matrix_cell::item_sets, &ls_matrix_cell::item_set_count)
                      : add_set(m, given, m->data_sets, m->data_set_count, n->data_sets, n->data_set_count,
                                &ls_matrix_cell::data_sets, &ls_matrix_cell::data_set_count);
        if (st) return st;
    }
    const ls_node_defs* d = r.defs;
    return ls_link_nodeinfo(r.params, r.state, m, d->node_count, d->link_count, d->parents, d->children);
}

ocr_status sets_inner(const ls_table_run& r, ls_cell_matrix* m) {
    const size_t k = size_t(m - g_page->tables);
    if (ocr_status st = make_grid(m, g_page->columns[k], g_page->rows[k])) return st;
    if (ocr_status st = ls_make_nodeinfo_array(r.params, r.state, m, r.defs->defs, r.defs->node_count)) return st;
    return attach(r, m, k);
}
ocr_status sets_outer(const ls_table_run& r, ls_cell_matrix* m) { return attach(r, m, g_page->sets.size() - 1); }
ocr_status collisions(const ls_table_run&, ls_cell_matrix* m) { return ls_counting_booking_collisions(m); }
ocr_status no_processing(const ls_table_run&, ls_cell_matrix*, int32_t) { return 0; }

void write_seed(const char* folder, const char* name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(std::string(folder) + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* seeds = getenv("FUZZ_SEEDS");
    if (!seeds) return 0;
    // Root, an item with its datum beside it in one table of 2 x 1 cells and on the page.
    write_seed(seeds, "label_value",
               {3,                                // nodes
                0, 0, 0, 1, 1, 0, 0, 0, 0, 0,     // root
                0, 0, 0, 1, 1, 0, 0, 0, 0, 0,     // item under the root
                1, 1, 0, 0, 1, 0, 0, 0, 0, 0,     // datum under the item
                1, 1, 0,                          // one table of 2 x 1 cells
                1, 1, 0, 2, 2, 40, 15, 3, 255, 64,  // item set of node 1 in cell 0
                0, 2, 1, 27, 2, 40, 15, 3, 255, 64, // data set of node 2 in cell 1
                1, 1, 0, 2, 2, 40, 15, 3, 255, 64,  // the page's item set
                0, 2, 0, 27, 2, 40, 15, 3, 255, 64, // and data set
                1, 0, 14, 70, 30, 1,              // a ruled line below both
                0});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_bytes r{data, size};
    const uint16_t node_count = uint16_t(2 + r.byte() % 10);
    std::vector<ls_node_def> defs(node_count);
    std::vector<uint16_t> parents, children, conv;
    std::deque<std::vector<ls_node_def*>> lists;
    for (uint16_t k = 0; k < node_count; ++k) {
        ls_node_def& d = defs[k];
        d.node_no = k;
        d.meta_node_id = k;
        d.node_type = r.byte() & 1;
        const uint16_t parent = uint16_t(r.byte() % node_count);  // may be the node or below it
        if (k > 0) parents.push_back(parent), children.push_back(k);
        d.node_flag = r.byte() % 4;
        d.max_str_no = uint16_t(r.byte() % 3);
        d.clique_flag = uint16_t(r.byte() % 3);
        d.matrix_flag = uint16_t(r.byte() % 3);
        d.upper_item = int16_t(r.byte() & 0x0F);
        d.independent_flag = r.byte() % 4;
        uint16_t* counts[2] = {&d.foreside_cllique_no, &d.elimination_node_no};
        ls_node_def*** arrays[2] = {&d.foreside_cllique, &d.elimination_node};
        for (int l = 0; l < 2; ++l) {
            lists.emplace_back();
            for (int i = r.byte() % 3; i > 0; --i) lists.back().push_back(&defs[r.byte() % node_count]);
            *counts[l] = uint16_t(lists.back().size());
            *arrays[l] = lists.back().data();
        }
        conv.push_back(k);
    }
    ls_node_defs node_defs{};
    node_defs.parents = parents.data();
    node_defs.children = children.data();
    node_defs.defs = defs.data();
    node_defs.conv_no = conv.data();
    node_defs.node_count = node_count;
    node_defs.link_count = uint16_t(node_count - 1);

    page_input page;
    g_page = &page;
    const uint16_t table_count = uint16_t(r.byte() % 3);
    auto read_sets = [&](uint16_t cells) {
        std::vector<set_input> list;
        while (list.size() < 24) {
            const uint8_t more = r.byte();
            if (more & 0x80) break;
            set_input s{};
            s.node = r.byte() % node_count;
            s.item = defs[size_t(s.node)].node_type == 0;
            const uint8_t cell = r.byte();
            s.cell = cells ? cell % (cells + 1) : -1;
            if (s.cell == cells) s.cell = -1;
            s.area = box(r);
            s.chars = s.area;
            s.chars.right = uint16_t(s.chars.left + (s.area.right - s.area.left) * (1 + r.byte() % 4) / 4);
            s.rate = float(r.byte()) / 255.0f;
            s.score = float(r.byte()) / 64.0f;
            list.push_back(s);
            if (!more) break;
        }
        return list;
    };
    for (uint16_t t = 0; t < table_count; ++t) {
        page.columns.push_back(uint16_t(1 + r.byte() % 4));
        page.rows.push_back(uint16_t(1 + r.byte() % 4));
        page.sets.push_back(read_sets(uint16_t(page.columns.back() * page.rows.back())));
    }
    page.sets.push_back(read_sets(0));
    // Ruled lines and characters of the page.
    std::deque<ocr_doc_block> lines(r.byte() % 3);
    std::vector<ocr_doc_block*> blocks;
    for (ocr_doc_block& b : lines) b.kind = 4, b.rect = box(r), blocks.push_back(&b);
    std::deque<ocr_doc_char> chars(r.byte() % 4);
    std::vector<ocr_doc_char*> char_list;
    for (ocr_doc_char& c : chars) c.rect = box(r), char_list.push_back(&c);
    ocr_document_structure doc{};
    doc.blocks = blocks.data(), doc.block_count = uint32_t(blocks.size());
    doc.chars = char_list.data(), doc.char_count = uint32_t(char_list.size());

    ls_params_v1 params{};
    ls_state* state = nullptr;
    if (ls_make_params_v1(&params) != 0 || ls_make_params_init(&state) != 0) {
        ls_free_params_v1(&params);
        ls_free_params_state(state);
        return 0;
    }
    *state->char_height = 20;
    ls_table_search_steps steps = ls_table_search_step_calls();
    steps.sets_inner = sets_inner, steps.sets_outer = sets_outer;
    steps.ratings_inner = steps.ratings_outer = collisions;
    steps.process_table = no_processing;
    ls_set_table_search_steps(&steps);

    std::vector<ls_cell_matrix> tables(table_count);
    page.tables = tables.data();
    std::vector<int32_t> order(table_count);
    ls_cell_matrix outer{};
    outer.node_count = node_count;
    const ls_table_run run{nullptr, &doc, nullptr, &params, state, tables.data(), table_count, &node_defs,
                           node_count, nullptr, nullptr};
    ocr_status st = 0;
    if (table_count) {
        for (ls_cell_matrix& m : tables) m.node_count = node_count;
        st = ls_spot_node(tables.data(), table_count, order.data());
        if (!st) st = ls_innertable(run, order.data());
        if (!st) st = ls_innertable_link_nodes(tables.data(), table_count, order.data());
    }
    if (!st) st = ls_outertable(run, &outer);
    if (!st) st = ls_innertable_score_nodes(&outer);
    // Whatever the form, the chosen sets are sets of their own node.
    std::vector<ls_cell_matrix*> all{&outer};
    for (ls_cell_matrix& m : tables) all.push_back(&m);
    for (ls_cell_matrix* m : all) {
        for (uint16_t i = 0; !st && m->node_infos && i < m->node_count; ++i) {
            const ls_node_info* n = m->node_infos[i];
            for (uint16_t k = 0; n && k < n->item_count; ++k)
                if (!n->items[k] || n->items[k]->node_info != n) abort();
            for (uint16_t k = 0; n && k < n->data_count; ++k)
                if (!n->data[k] || n->data[k]->node_info != n) abort();
        }
    }

    ls_set_table_search_steps(nullptr);
    for (ls_cell_matrix& m : tables) {
        ls_free_nodeinfo_array(&params, state, &m);
        ls_free_cell_matrix(&m);
    }
    ls_free_nodeinfo_array(&params, state, &outer);
    ls_free_cell_matrix(&outer);
    ls_free_params_state(state);
    ls_free_params_v1(&params);
    g_page = nullptr;
    return 0;
}
