// Small records for the set steps of the first pipeline: page characters with candidate
// codes, extracts over them, node records with definitions and a matrix listing them. Sets
// and extracts here are the test's own; steps that make sets append engine-allocated ones to
// the matrix, which ls_free_cell_matrix releases.
#pragma once

#include <algorithm>
#include <deque>
#include <initializer_list>
#include <vector>

#include "cells/cell_matrix.h"
#include "cells/set_records_v1.h"
#include "node_info.h"
#include "word_extract.h"

namespace setstest {

inline ocr_rect box(int x0, int y0, int x1, int y1) {
    return ocr_rect{uint16_t(x0), uint16_t(y0), uint16_t(x1), uint16_t(y1)};
}

struct page {
    std::deque<ocr_doc_char> chars;
    std::vector<ocr_doc_char*> listed;
    std::deque<ocr_doc_line> lines;
    std::vector<ocr_doc_line*> line_list;
    std::deque<std::vector<ocr_doc_char*>> line_chars;
    ocr_document_structure doc{};

    // A character at (x, y), 10 x 20 unless given, reading the codes in rank order (distance 0).
    ocr_doc_char* glyph(int x, int y, std::initializer_list<uint16_t> codes = {'A'}, int w = 10, int h = 20,
                        bool list = true) {
        chars.emplace_back();
        ocr_doc_char& c = chars.back();
        c.rect = box(x, y, x + w - 1, y + h - 1);
        int k = 0;
        for (uint16_t code : codes) c.candidates[k++] = ocr_candidate{code, 0};
        if (list) listed.push_back(&c);
        return &c;
    }
    // A text line over the characters, its box theirs.
    ocr_doc_line* line(std::vector<ocr_doc_char*> members) {
        line_chars.push_back(std::move(members));
        lines.emplace_back();
        ocr_doc_line& l = lines.back();
        std::vector<ocr_doc_char*>& m = line_chars.back();
        l.chars = m.data();
        l.char_count = uint32_t(m.size());
        bool first = true;
        for (ocr_doc_char* c : m) {
            if (!c->rect.right && !c->rect.bottom) continue;  // no box
            if (first) {
                l.x1 = int16_t(c->rect.left), l.y1 = int16_t(c->rect.top);
                l.x2 = int16_t(c->rect.right), l.y2 = int16_t(c->rect.bottom);
                first = false;
            }
            l.x1 = std::min<int16_t>(l.x1, int16_t(c->rect.left)), l.y1 = std::min<int16_t>(l.y1, int16_t(c->rect.top));
            l.x2 = std::max<int16_t>(l.x2, int16_t(c->rect.right)), l.y2 = std::max<int16_t>(l.y2, int16_t(c->rect.bottom));
        }
        line_list.push_back(&l);
        return &l;
    }
    ocr_document_structure* document() {
        doc.chars = listed.data();
        doc.char_count = uint32_t(listed.size());
        doc.lines = line_list.data();
        doc.line_count = uint32_t(line_list.size());
        return &doc;
    }
};

// Extracts over page characters (null: a position without a character), area their box
// unless given, rate 1, char values 0 and marks B of 2.
struct extracts {
    std::deque<ext_word_extract> records;
    std::deque<std::vector<ocr_doc_char*>> chars;
    std::deque<std::vector<int32_t>> values, marks_a, marks_b;

    ext_word_extract* make(std::vector<ocr_doc_char*> members, const ocr_rect* area = nullptr, float rate = 1.0f) {
        chars.push_back(std::move(members));
        std::vector<ocr_doc_char*>& m = chars.back();
        values.emplace_back(m.size(), 0);
        marks_a.emplace_back(m.size(), 1);
        marks_b.emplace_back(m.size(), 2);
        records.emplace_back();
        ext_word_extract& x = records.back();
        x.chars = m.data();
        x.char_values = values.back().data();
        x.num = x.w_num = int32_t(m.size());
        x.marks_a = marks_a.back().data();
        x.mark_a_count = x.num;
        x.marks_b = marks_b.back().data();
        x.mark_b_count = x.num;
        x.rate = rate;
        bool first = true;
        for (ocr_doc_char* c : m) {
            if (!c) continue;
            if (first) x.area = c->rect, first = false;
            x.area.left = std::min(x.area.left, c->rect.left), x.area.top = std::min(x.area.top, c->rect.top);
            x.area.right = std::max(x.area.right, c->rect.right), x.area.bottom = std::max(x.area.bottom, c->rect.bottom);
        }
        if (area) x.area = *area;
        x.e_area = x.area;
        return &x;
    }
    ext_word_extract* at(ocr_rect area, float rate = 1.0f) { return make({}, &area, rate); }
};

// Node records with their definitions, linked into a matrix (node_infos borrowed: clear
// them before ls_free_cell_matrix).
struct nodes {
    std::deque<ls_node_def> defs;
    std::deque<ls_node_info> infos;
    std::vector<ls_node_info*> list;
    std::deque<std::vector<ls_item_set*>> item_lists;
    std::deque<std::vector<ls_data_set*>> data_lists;
    std::deque<std::vector<ls_node_def*>> def_lists;

    ls_node_info* add(ls_node_info* parent = nullptr) {
        defs.emplace_back();
        defs.back().node_no = uint16_t(defs.size() - 1);
        infos.emplace_back();
        ls_node_info& r = infos.back();
        r.def = &defs.back();
        r.parent = parent;
        list.push_back(&r);
        return &r;
    }
    // The node's neighbour list (the other lists are set alike through def_list).
    void neighbours(ls_node_info* n, std::vector<ls_node_info*> others) {
        uint16_t* count = &const_cast<ls_node_def*>(n->def)->neighbour_node_no;
        ls_node_def*** list_of = &const_cast<ls_node_def*>(n->def)->neighbour_node;
        def_list(count, list_of, std::move(others));
    }
    void def_list(uint16_t* count, ls_node_def*** out, std::vector<ls_node_info*> others) {
        def_lists.emplace_back();
        for (ls_node_info* o : others) def_lists.back().push_back(const_cast<ls_node_def*>(o->def));
        *out = def_lists.back().data();
        *count = uint16_t(def_lists.back().size());
    }
    void items(ls_node_info* n, std::vector<ls_item_set*> sets) {
        item_lists.push_back(std::move(sets));
        n->item_sets = item_lists.back().data();
        n->item_set_count = uint16_t(item_lists.back().size());
        for (ls_item_set* s : item_lists.back()) s->node_info = n;
    }
    void data(ls_node_info* n, std::vector<ls_data_set*> sets) {
        data_lists.push_back(std::move(sets));
        n->data_sets = data_lists.back().data();
        n->data_set_count = uint16_t(data_lists.back().size());
        for (ls_data_set* s : data_lists.back()) s->node_info = n;
    }
    void into(ls_cell_matrix* m) {
        m->node_infos = list.data();
        m->node_count = uint16_t(list.size());
    }
};

}  // namespace setstest
