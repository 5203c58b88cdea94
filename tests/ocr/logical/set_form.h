// A version-1 form in the records the set steps read: node definitions, string definitions,
// node strings and keyword sets whose entries hold extracts at given places, over a cell
// matrix with node information. Sets the steps make are released with the matrix.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "cells/cell_matrix.h"
#include "cells/set_records_v1.h"
#include "ls_alltbl.h"
#include "ls_make_set_common.h"
#include "make_params.h"
#include "memcorewrapper.h"
#include "node_info.h"
#include "sets_v1_fixture.h"
#include "word_extract.h"

namespace setstest {

// Copied field by field into the string definition of one item or data text. An omitted argument
// gives zero counts, zero flags and a weight of 1000.
struct string_limits {
    uint16_t max_char_no = 0, min_char_no = 0, fixed_char_no = 0;
    uint32_t flags = 0;
    int32_t weight = 1000;
};

// Collects nodes, texts and cells in growing containers, then hands raw pointers into them to the
// set steps. The order is therefore fixed: node() first, then item(), datum() and class_data(),
// then one call of make(), and only then item_sets(), data_sets() or class_groups(). Texts added
// after make() would miss the linking and could move entries the keyword sets already point to.
// Cells are gathered separately with cell() and closed with table(). The destructor releases what
// the steps allocated, while the containers own the input records.
class set_form {
public:
    set_form() {
        ls_make_params_v1(&params);
        ls_make_params_init(&state);
        *state->char_height = 20;
        // Definitions sit in a vector, so this keeps their addresses fixed for up to 32 nodes; a
        // 33rd would move them all.
        defs.reserve(32);
    }
    ~set_form() {
        // The sets go first, while the node information still exists; the state and params go last
        // because freeing the node information takes both.
        ls_free_matrix_sets(&m);
        // Cells are in cell_store before table() and in cell_vector after it, never in both, so
        // walking the two frees each list once.
        for (ls_matrix_cell& c : cell_store) free_lists(c);
        for (ls_matrix_cell& c : cell_vector) free_lists(c);
        ls_free_nodeinfo_array(&params, state, &m);
        for (ls_node_strings& ns : node_strings) {
            // The similarity pointer is tested in the loop condition because it stays null when
            // make(false) skipped the tables. Release runs from the inside out: the records of
            // each node, the node array of each string, then the outer array, since each level
            // holds the pointers to the next.
            for (uint16_t j = 0; ns.item_similarity && j < ns.item_string_count; ++j) {
                for (int32_t k = 0; k < ns.item_similarity[j].count; ++k)
                    ocr_mem_free(ns.item_similarity[j].nodes[k].records, OCR_MEM_HERE);
                ocr_mem_free(ns.item_similarity[j].nodes, OCR_MEM_HERE);
            }
            ocr_mem_free(ns.item_similarity, OCR_MEM_HERE);
        }
        ls_free_params_state(state);
        ls_free_params_v1(&params);
    }

    // Returns the index that names the node in every other call and that also becomes its node_no.
    // The per-node lists grow in step with defs, so one index fits them all. A parent of -1 means
    // a root; the parent is only noted here and linked in make().
    int node(int parent = -1) {
        defs.emplace_back();
        defs.back().node_no = uint16_t(defs.size() - 1);
        parents.push_back(parent);
        items.emplace_back();
        data.emplace_back();
        item_strings.emplace_back();
        data_strings.emplace_back();
        return int(defs.size()) - 1;
    }
    // An item text of the node (a string of its own) found at the places.
    void item(int node, const std::string& text, std::vector<ocr_rect> places, string_limits limits = {},
              std::vector<std::vector<ocr_doc_char*>> chars = {}) {
        const uint16_t index = add_string(node, limits);
        texts.push_back(text);
        ext_item_entry e{};
        // The entry keeps a raw pointer to the characters, so texts is a deque: appending to it
        // leaves earlier strings in place, where a growing vector could move short strings along
        // with their characters.
        e.keyword = &texts.back()[0];
        items[size_t(node)].push_back(e);
        item_strings[size_t(node)].push_back(index);
        extracts.emplace_back(places, chars);
        // The entry is noted by node and position rather than by address, because a later item of
        // the same node may reallocate the entry vector. make() resolves the position.
        item_extracts.push_back({node, int(items[size_t(node)].size()) - 1, &extracts.back()});
    }
    void datum(int node, const std::string& text, std::vector<ocr_rect> places, string_limits limits = {},
               std::vector<std::vector<ocr_doc_char*>> chars = {}) {
        // Items and data of a node share one numbering: after two items, the first datum gets
        // string index 2, although its entry is number 0 in the node's data.
        const uint16_t index = add_string(node, limits);
        add_data(node, text, places, chars);
        data_strings[size_t(node)].push_back(index);
    }
    // A class with one data entry found at the places.
    void class_data(const std::string& text, std::vector<ocr_rect> places) {
        // A class gets no node and no string definition, just a vector with a single data entry,
        // kept parallel to class_extracts.
        class_entries.emplace_back();
        label_texts.push_back(text);
        ext_data_label l{};
        l.text = &label_texts.back()[0];
        labels.push_back(l);
        ext_data_entry e{};
        e.labels = &labels.back();
        e.label_count = 1;
        class_entries.back().push_back(e);
        extracts.emplace_back(places, std::vector<std::vector<ocr_doc_char*>>{});
        class_extracts.push_back(&extracts.back());
    }

    // Links everything; node information for every node, parents and children linked.
    void make(bool similarity = true) {
        for (size_t n = 0; n < defs.size(); ++n) {
            ext_keyword_set s{};
            s.items = items[n].data();
            s.item_count = int32_t(items[n].size());
            sets.push_back(s);
            ls_node_strings ns{};
            ns.item_strings = item_strings[n].data();
            ns.item_string_count = uint16_t(item_strings[n].size());
            ns.data_strings = data_strings[n].data();
            ns.data_string_count = uint16_t(data_strings[n].size());
            node_strings.push_back(ns);
            // The conversion table is the identity: node n uses keyword set n.
            conv.push_back(uint16_t(n));
        }
        // Only now are the entry vectors final, so the extracts can be attached through the noted
        // positions. The count is the number of places; a text given no places gets 0.
        for (auto& x : item_extracts) {
            ext_item_entry& e = items[size_t(x.node)][size_t(x.entry)];
            e.extract_infos = x.extracts->records.data();
            e.extract_info_count = int32_t(x.extracts->records.size());
        }
        for (auto& x : data_extracts) {
            ext_data_entry& e = data[size_t(x.node)][size_t(x.entry)];
            e.extract_infos = x.extracts->records.data();
            e.extract_info_count = int32_t(x.extracts->records.size());
        }
        for (size_t n = 0; n < defs.size(); ++n) {
            sets[n].data = data[n].data();
            sets[n].data_count = int32_t(data[n].size());
        }
        for (size_t c = 0; c < class_entries.size(); ++c) {
            class_entries[c][0].extract_infos = class_extracts[c]->records.data();
            class_entries[c][0].extract_info_count = int32_t(class_extracts[c]->records.size());
            ext_keyword_set s{};
            s.data = class_entries[c].data();
            s.data_count = 1;
            // Class sets follow the node sets: with 3 nodes and 2 classes they are sets[3] and
            // sets[4].
            sets.push_back(s);
        }
        ls_make_nodeinfo_array(&params, state, &m, defs.data(), uint16_t(defs.size()));
        // All node records exist by now, so a parent may have a higher index than its child.
        // Children are appended in index order.
        for (size_t n = 0; n < defs.size(); ++n) {
            if (parents[n] < 0) continue;
            ls_node_info* p = m.node_infos[parents[n]];
            m.node_infos[n]->parent = p;
            ls_sets::append(p->children, p->child_count, m.node_infos[n]);
        }
        // Counts the strings of all nodes, items and data together, not the nodes.
        m.keyword_count = uint16_t(strings.size());
        m.class_count = uint16_t(class_entries.size());
        if (similarity)
            ls_alltbl(defs.data(), strings.data(), sets.data(), nullptr, conv.data(), uint16_t(defs.size()),
                      node_strings.data());
    }
    // A placed table cell whose source cell is the rectangle.
    ls_matrix_cell* cell(ocr_rect r) {
        areas.emplace_back();
        areas.back().rect = r;
        cell_store.emplace_back();
        ls_matrix_cell& c = cell_store.back();
        c.placed = 1;
        c.source_cell = &areas.back();
        return &c;
    }
    // The cells as the matrix's one table (call after the last cell()).
    void table() {
        // The copies take over any list pointers of the cells, and clearing the store leaves each
        // list with one owner. A second call would replace the table with an empty one.
        cell_vector.assign(cell_store.begin(), cell_store.end());
        cell_store.clear();
        // Keep addresses: the table's cells live in cell_vector from now on.
        table_ptr = cell_vector.data();
        cell_count16 = int16_t(cell_vector.size());
        m.table_count = 1;
        m.table_cells = &table_ptr;
        m.table_cell_counts = &cell_count16;
    }

    // Both variants get the same arguments; the document may be left null.
    ocr_status item_sets(bool booked = false, ocr_document_structure* document = nullptr) {
        return booked ? ls_make_set_item_sets_booked(document, &params, state, &m, sets.data(), strings.data(),
                                                     conv.data(), uint16_t(defs.size()), node_strings.data())
                      : ls_make_set_item_sets(document, &params, state, &m, sets.data(), strings.data(), conv.data(),
                                              uint16_t(defs.size()), node_strings.data());
    }
    ocr_status data_sets(bool booked = false) {
        return booked ? ls_make_set_data_sets_booked(&m, &params, state, sets.data(), strings.data(), conv.data(),
                                                     uint16_t(defs.size()), node_strings.data())
                      : ls_make_set_data_sets(&m, &params, state, sets.data(), strings.data(), conv.data(),
                                              uint16_t(defs.size()), node_strings.data());
    }
    ocr_status class_groups() {
        return ls_make_set_class_groups(nullptr, &params, state, &m, sets.data(), strings.data(), node_strings.data());
    }
    // Valid only after make(), which fills the node information.
    ls_node_info* info(int n) { return m.node_infos[n]; }

    ls_params_v1 params{};
    ls_state* state = nullptr;
    ls_cell_matrix m{};
    std::vector<ls_node_def> defs;
    std::vector<ls_string_def> strings;
    std::vector<uint16_t> conv;
    std::vector<ls_node_strings> node_strings;
    std::vector<ext_keyword_set> sets;
    std::deque<ls_matrix_cell> cell_store;
    std::vector<ls_matrix_cell> cell_vector;

private:
    // Frees the arrays of set pointers, not the sets they list, which go with the matrix.
    static void free_lists(ls_matrix_cell& c) {
        ocr_mem_free(c.item_sets, OCR_MEM_HERE);
        ocr_mem_free(c.data_sets, OCR_MEM_HERE);
        c.item_sets = nullptr;
        c.data_sets = nullptr;
    }
    struct extract_list {
        std::deque<std::vector<ocr_doc_char*>> chars;
        std::vector<ext_word_extract> records;
        // Builds one extract per place, with both areas equal to it. Characters are matched by
        // position: with 3 places and 1 character list, the second and third extracts have no
        // characters. Those still count 1 position, while a list of 4 characters gives 4.
        extract_list(const std::vector<ocr_rect>& places, const std::vector<std::vector<ocr_doc_char*>>& members) {
            for (size_t k = 0; k < places.size(); ++k) {
                chars.push_back(k < members.size() ? members[k] : std::vector<ocr_doc_char*>{});
                ext_word_extract x{};
                x.area = x.e_area = places[k];
                x.chars = chars.back().data();
                x.num = x.w_num = chars.back().empty() ? 1 : int32_t(chars.back().size());
                x.rate = 1.0f;
                records.push_back(x);
            }
        }
    };
    struct entry_extracts {
        int node, entry;
        extract_list* extracts;
    };
    uint16_t add_string(int node, const string_limits& l) {
        uint16_t index = 0;
        // The next index is the number of strings the node already has, so calls for different
        // nodes may be interleaved.
        for (const ls_string_def& s : strings)
            if (s.node_index == node) ++index;
        ls_string_def d{};
        d.node_index = uint16_t(node);
        d.string_index = index;
        d.max_char_no = l.max_char_no, d.min_char_no = l.min_char_no, d.fixed_char_no = l.fixed_char_no;
        d.string_flags = l.flags;
        d.weight = l.weight;
        strings.push_back(d);
        return index;
    }
    void add_data(int node, const std::string& text, const std::vector<ocr_rect>& places,
                  const std::vector<std::vector<ocr_doc_char*>>& chars) {
        label_texts.push_back(text);
        ext_data_label l{};
        l.text = &label_texts.back()[0];
        labels.push_back(l);
        ext_data_entry e{};
        e.labels = &labels.back();
        e.label_count = 1;
        data[size_t(node)].push_back(e);
        extracts.emplace_back(places, chars);
        data_extracts.push_back({node, int(data[size_t(node)].size()) - 1, &extracts.back()});
    }

    // Parallel to defs, -1 for a root.
    std::vector<int> parents;
    // Deques from here on keep the addresses of elements that other records point to while more
    // are appended.
    std::deque<std::vector<ext_item_entry>> items;
    std::deque<std::vector<ext_data_entry>> data;
    std::deque<std::vector<uint16_t>> item_strings, data_strings;
    std::deque<std::string> texts, label_texts;
    std::deque<ext_data_label> labels;
    std::deque<extract_list> extracts;
    std::vector<entry_extracts> item_extracts, data_extracts;
    std::deque<std::vector<ext_data_entry>> class_entries;
    std::vector<extract_list*> class_extracts;
    std::deque<ocr_doc_area> areas;
    ls_matrix_cell* table_ptr = nullptr;
    int16_t cell_count16 = 0;
};

}  // namespace setstest
