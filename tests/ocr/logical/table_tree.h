// Node records of one matrix for the table steps of the first pipeline: children linked into
// their parents' lists, the sets listed by their nodes and by the matrix, places of sets on
// the page, and hand-set level-0 link costs. Everything is the test's own except the chosen
// item and data lists that the steps grow (released here).
#pragma once

#include <deque>
#include <vector>

#include "cells/cell_matrix.h"
#include "cells/set_records_v1.h"
#include "logical_alloc.h"
#include "node_info.h"
#include "sets_v1_fixture.h"
#include "word_extract.h"

struct table_tree {
    setstest::nodes nodes;
    std::deque<std::vector<ls_node_info*>> kids;
    std::deque<ls_item_set> items;
    std::deque<ls_data_set> data;
    std::vector<ls_item_set*> matrix_items;
    std::vector<ls_data_set*> matrix_data;
    std::deque<ext_word_extract> places;
    std::deque<std::vector<float>> cells;
    std::deque<std::vector<float*>> rows;
    std::deque<std::vector<float**>> levels;
    std::deque<std::vector<int32_t>> sizes;
    std::vector<ls_node_info*> owners;
    ls_cell_matrix m{};

    table_tree() {
        matrix_items.reserve(256);
        matrix_data.reserve(256);
    }
    ~table_tree() {
        for (ls_node_info* n : nodes.list) {
            LS_FREE(n->items);
            LS_FREE(n->data);
        }
    }
    ls_node_info* add(ls_node_info* parent) {
        ls_node_info* n = nodes.add(parent);
        kids.emplace_back();
        n->empty_belief = 0.1f;
        if (parent)
            for (size_t k = 0; k < owners.size(); ++k)
                if (owners[k] == parent) {
                    kids[k].push_back(n);
                    parent->children = kids[k].data();
                    parent->child_count = uint16_t(kids[k].size());
                }
        owners.push_back(n);
        nodes.into(&m);
        return n;
    }
    ls_node_def& def(ls_node_info* n) { return nodes.defs[n->def->node_no]; }
    ls_item_set* item(ls_node_info* n, float certainty, int16_t flags = 0) {
        items.emplace_back();
        items.back().certainty = certainty;
        items.back().flags = flags;
        std::vector<ls_item_set*> list(n->item_sets, n->item_sets + n->item_set_count);
        list.push_back(&items.back());
        nodes.items(n, list);
        matrix_items.push_back(&items.back());
        m.item_sets = matrix_items.data();
        m.item_set_count = uint16_t(matrix_items.size());
        return &items.back();
    }
    ls_data_set* datum(ls_node_info* n, float certainty, int16_t flags = 0) {
        data.emplace_back();
        data.back().certainty = certainty;
        data.back().flags = flags;
        data.back().word2 = 7;
        std::vector<ls_data_set*> list(n->data_sets, n->data_sets + n->data_set_count);
        list.push_back(&data.back());
        nodes.data(n, list);
        matrix_data.push_back(&data.back());
        m.data_sets = matrix_data.data();
        m.data_set_count = uint16_t(matrix_data.size());
        return &data.back();
    }
    // The set's place: area, and its characters' box (the area when not given); rate 1.
    template <class S>
    S* at(S* s, ocr_rect area, const ocr_rect* chars = nullptr) {
        places.emplace_back();
        places.back().area = area;
        places.back().e_area = chars ? *chars : area;
        places.back().rate = 1.0f;
        s->extract = &places.back();
        return s;
    }
    // Level-0 costs of n against its parent's item sets: row r, column j = costs[r][j].
    void costs(ls_node_info* n, const std::vector<std::vector<float>>& table) {
        const int r = int(table.size()) + 1, c = int(table.empty() ? 0 : table[0].size()) + 1;
        cells.emplace_back(size_t(r * c), 1000000.0f);
        rows.emplace_back();
        for (int i = 0; i < r; ++i) rows.back().push_back(cells.back().data() + i * c);
        for (size_t i = 0; i < table.size(); ++i)
            for (size_t j = 0; j < table[i].size(); ++j) rows.back()[i][j] = table[i][j];
        levels.emplace_back(1, rows.back().data());
        sizes.emplace_back(std::vector<int32_t>{r, c});
        n->link_cost = levels.back().data();
        n->link_cost_rows = sizes.back().data();
        n->link_cost_columns = sizes.back().data() + 1;
    }
};
