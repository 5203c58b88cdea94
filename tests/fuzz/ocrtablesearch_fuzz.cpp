// The table searches of the first pipeline over a form and page places from the input: the
// node tree (parents may loop), the definition words the searches read (node_flag,
// max_str_no, clique_flag, matrix_flag, upper_item, independent_flag, foreside and
// elimination lists), up to two cell matrices of up to 4 x 4 cells, ruled lines and
// characters of the page, and the words the word extraction found (each an item or datum of
// a node with its string limits, its place and its characters). Every step is the engine's:
// set making and booking, keyword connection, ratings, link sharpening, collisions,
// propagation, settling, spot nodes, table check, character collection, the per-table
// processing and the flag copies.
// Input: node count, per node six words and two short lists, matrix count, per matrix its
// grid, ruled lines, characters, then the words; short input reads as zeros.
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
#include "make_params.h"
#include "memcorewrapper.h"
#include "node_info.h"
#include "word_extract.h"

namespace {

ocr_rect box(fuzz_bytes& r) {
    const uint16_t x = uint16_t(r.byte() * 4), y = uint16_t(r.byte() * 4);
    return ocr_rect{x, y, uint16_t(x + 1 + r.byte()), uint16_t(y + 1 + r.byte() % 64)};
}

// The matrix's one table: each sub-cell a placed cell of its own, its document cell 100 x 40
// pixels (engine blocks, released with the matrix).
ocr_status make_grid(ls_cell_matrix* m, uint16_t columns, uint16_t rows, std::deque<ocr_doc_area>& sources) {
    const size_t n = size_t(columns) * rows;
    m->subcells = static_cast<ls_subcell*>(ocr_mem_calloc(n, sizeof(ls_subcell), OCR_MEM_HERE));
    if (!m->subcells) return 0x10001u;
    m->subcell_count = uint16_t(n);
    void* grid = ocr_mem_calloc(1, rows * sizeof(ls_subcell**) + n * sizeof(ls_subcell*), OCR_MEM_HERE);
    if (!grid) return 0x10001u;
    m->subcell_grid = static_cast<ls_subcell***>(grid);
    ls_subcell** block = reinterpret_cast<ls_subcell**>(m->subcell_grid + rows);
    for (uint16_t y = 0; y < rows; ++y) m->subcell_grid[y] = block + size_t(y) * columns;
    m->table_cells = static_cast<ls_matrix_cell**>(ocr_mem_calloc(1, sizeof(ls_matrix_cell*), OCR_MEM_HERE));
    m->table_cell_counts = static_cast<int16_t*>(ocr_mem_calloc(1, sizeof(int16_t), OCR_MEM_HERE));
    if (!m->table_cells || !m->table_cell_counts) return 0x10001u;
    m->table_count = 1;
    ls_matrix_cell* cells = static_cast<ls_matrix_cell*>(ocr_mem_calloc(n, sizeof(ls_matrix_cell), OCR_MEM_HERE));
    if (!cells) return 0x10001u;
    m->table_cells[0] = cells;
    m->table_cell_counts[0] = int16_t(n);
    for (uint16_t y = 0; y < rows; ++y)
        for (uint16_t x = 0; x < columns; ++x) {
            const size_t i = size_t(y) * columns + x;
            ls_matrix_cell* c = &cells[i];
            sources.emplace_back();
            sources.back().rect = ocr_rect{uint16_t(100 * x), uint16_t(40 * y), uint16_t(100 * x + 99),
                                           uint16_t(40 * y + 39)};
            c->placed = 1;
            c->table_no = 0;
            c->cell_no = c->cell_no_in_table = int16_t(i);
            c->start_x = x, c->start_y = y, c->end_x = uint16_t(x + 1), c->end_y = uint16_t(y + 1);
            c->source_cell = &sources.back();
            ls_subcell& s = m->subcells[i];
            s.cell = c;
            s.subcell_no = int16_t(i);
            block[i] = &s;
        }
    m->cell_count = uint16_t(n);
    m->start_x = m->start_y = 0;
    m->end_x = columns, m->end_y = rows;
    return 0;
}

// What the word extraction found for the form, in the records the driver hands on.
struct found_words {
    std::deque<std::vector<ext_item_entry>> items;  // per node
    std::deque<std::vector<ext_data_entry>> data;
    std::deque<std::vector<uint16_t>> item_strings, data_strings;
    std::deque<std::string> texts;
    std::deque<ext_data_label> labels;
    std::deque<ext_word_extract> extracts;
    std::deque<std::vector<ocr_doc_char*>> chars;
    std::deque<std::vector<int32_t>> values, marks_a, marks_b;
    std::vector<ls_string_def> strings;
    std::vector<ls_node_strings> node_strings;
    std::vector<ext_keyword_set> sets;
};

// One word of node n: its string's limits, its place and up to four of the page's characters.
void read_word(fuzz_bytes& r, found_words& w, int32_t n, bool item, const std::vector<ocr_doc_char*>& page) {
    ls_string_def d{};
    d.node_index = uint16_t(n);
    d.string_index = uint16_t(w.item_strings[size_t(n)].size() + w.data_strings[size_t(n)].size());
    d.max_char_no = uint16_t(r.byte() % 8);
    d.min_char_no = uint16_t(r.byte() % 4);
    d.fixed_char_no = uint16_t(r.byte() % 6);
    d.string_flags = r.byte() & 1;
    d.weight = int32_t(r.byte()) * 8;
    w.strings.push_back(d);
    w.extracts.emplace_back();
    ext_word_extract& x = w.extracts.back();
    x.area = box(r);
    x.e_area = x.area;
    x.e_area.right = uint16_t(x.area.left + (x.area.right - x.area.left) * (1 + r.byte() % 4) / 4);
    x.rate = float(r.byte()) / 255.0f;
    const int count = 1 + r.byte() % 4;
    w.chars.emplace_back();
    for (int k = 0; k < count; ++k) w.chars.back().push_back(page.empty() ? nullptr : page[r.byte() % page.size()]);
    w.values.emplace_back(size_t(count), 0);
    w.marks_a.emplace_back(size_t(count), 1);
    w.marks_b.emplace_back(size_t(count), 2);
    x.chars = w.chars.back().data();
    x.char_values = w.values.back().data();
    x.num = x.w_num = count;
    x.marks_a = w.marks_a.back().data(), x.mark_a_count = count;
    x.marks_b = w.marks_b.back().data(), x.mark_b_count = count;
    if (item) {
        w.texts.push_back("K" + std::to_string(n));
        ext_item_entry e{};
        e.keyword = &w.texts.back()[0];
        e.extract_infos = &x;
        e.extract_info_count = 1;
        w.items[size_t(n)].push_back(e);
        w.item_strings[size_t(n)].push_back(d.string_index);
    } else {
        w.texts.push_back("*");
        ext_data_label l{};
        l.text = &w.texts.back()[0];
        w.labels.push_back(l);
        ext_data_entry e{};
        e.labels = &w.labels.back();
        e.label_count = 1;
        e.extract_infos = &x;
        e.extract_info_count = 1;
        w.data[size_t(n)].push_back(e);
        w.data_strings[size_t(n)].push_back(d.string_index);
    }
}

void write_seed(const char* folder, const char* name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(std::string(folder) + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* seeds = getenv("FUZZ_SEEDS");
    if (!seeds) return 0;
    // Root, an item with its datum beside it in one table of 2 x 1 cells.
    write_seed(seeds, "label_value",
               {3,                                    // nodes
                0, 0, 0, 1, 1, 0, 0, 0, 0, 0,         // root
                0, 0, 0, 1, 1, 0, 0, 0, 0, 0,         // item under the root
                1, 1, 0, 0, 1, 0, 0, 0, 0, 0,         // datum under the item
                1, 1, 0,                              // one table of 2 x 1 cells
                1, 0, 14, 70, 30,                     // a ruled line below both
                2, 2, 2, 40, 15, 27, 2, 40, 15,       // two characters
                1, 1, 0, 0, 0, 0, 125, 2, 2, 40, 15, 3, 255, 0, 0,    // the item over the first
                0, 2, 0, 0, 0, 0, 125, 27, 2, 40, 15, 3, 255, 0, 1}); // and the datum over the second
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
    const uint16_t table_count = uint16_t(r.byte() % 3);
    std::vector<uint16_t> columns, rows;
    for (uint16_t t = 0; t < table_count; ++t) {
        columns.push_back(uint16_t(1 + r.byte() % 4));
        rows.push_back(uint16_t(1 + r.byte() % 4));
    }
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
    // The words found.
    found_words words;
    for (uint16_t k = 0; k < node_count; ++k) {
        words.items.emplace_back();
        words.data.emplace_back();
        words.item_strings.emplace_back();
        words.data_strings.emplace_back();
    }
    for (int count = 0; count < 24; ++count) {
        const uint8_t more = r.byte();
        if (more & 0x80) break;
        const int32_t n = r.byte() % node_count;
        read_word(r, words, n, defs[size_t(n)].node_type == 0, char_list);
        if (!more) break;
    }
    for (uint16_t k = 0; k < node_count; ++k) {
        ext_keyword_set set{};
        set.items = words.items[k].data(), set.item_count = int32_t(words.items[k].size());
        set.data = words.data[k].data(), set.data_count = int32_t(words.data[k].size());
        words.sets.push_back(set);
        ls_node_strings ns{};
        ns.item_strings = words.item_strings[k].data();
        ns.item_string_count = uint16_t(words.item_strings[k].size());
        ns.data_strings = words.data_strings[k].data();
        ns.data_string_count = uint16_t(words.data_strings[k].size());
        words.node_strings.push_back(ns);
    }
    ls_node_defs node_defs{};
    node_defs.parents = parents.data();
    node_defs.children = children.data();
    node_defs.defs = defs.data();
    node_defs.strings = words.strings.data();
    node_defs.conv_no = conv.data();
    node_defs.node_strings = words.node_strings.data();
    node_defs.node_count = node_count;
    node_defs.string_count = int32_t(words.strings.size());
    node_defs.link_count = uint16_t(node_count - 1);

    ls_params_v1 params{};
    ls_state* state = nullptr;
    if (ls_make_params_v1(&params) != 0 || ls_make_params_init(&state) != 0) {
        ls_free_params_v1(&params);
        ls_free_params_state(state);
        return 0;
    }
    *state->char_height = 20;

    std::deque<ocr_doc_area> sources;
    std::vector<ls_cell_matrix> tables(table_count);
    std::vector<int32_t> order(table_count);
    ls_cell_matrix outer{};
    outer.node_count = node_count;
    outer.keyword_count = uint16_t(words.strings.size());
    const ls_table_run run{nullptr, &doc, nullptr, &params, state, tables.data(), table_count, &node_defs,
                           node_count, words.sets.data(), nullptr};
    ocr_status st = 0;
    for (uint16_t t = 0; !st && t < table_count; ++t) {
        tables[t].node_count = node_count;
        tables[t].keyword_count = uint16_t(words.strings.size());
        st = make_grid(&tables[t], columns[t], rows[t], sources);
    }
    if (table_count && !st) {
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

    for (ls_cell_matrix& m : tables) {
        ls_free_nodeinfo_array(&params, state, &m);
        ls_free_cell_matrix(&m);
    }
    ls_free_nodeinfo_array(&params, state, &outer);
    ls_free_cell_matrix(&outer);
    ls_free_params_state(state);
    ls_free_params_v1(&params);
    return 0;
}
