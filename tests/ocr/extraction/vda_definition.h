// The definition side of data-area verification tests: both forms of a definition of meta
// node 5 whose label lists are given per string record, the DATA node's records, and the call
// of either version's verification over them.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "vda_verify.h"

namespace vdatest {

// Owns the text and kinds; define keeps a copy, so the caller's labels may go away afterwards.
struct Label {
    std::string text;
    std::vector<BYTE> kinds;
};

struct definition {
    // One string record per label list, one group each.
    void define(std::vector<std::vector<Label>> lists) {
        // Builds from the inside out: labels, label lists, sets, then the wrappers of each
        // version. The loops below run over all sets held, so clear_definition has to come before
        // a second define.
        for (auto& list : lists) {
            std::vector<ls_meta_char_string> ls;
            for (auto& l : list) {
                label_storage.push_back(l);
                // The record points into the kept copy. A deque does not move its elements on
                // push_back, so these pointers survive the labels that follow.
                Label& kept = label_storage.back();
                ls_meta_char_string c{};
                c.text = &kept.text[0];
                c.categories = kept.kinds.data();
                c.category_count = int32_t(kept.kinds.size());
                // Every label allows a run of one or more characters without an upper bound.
                c.min_length = 1;
                c.max_length = -1;
                ls.push_back(c);
            }
            label_lists.push_back(ls);
            sets.push_back(ls_meta_string_set{label_lists.back().data(), int32_t(label_lists.back().size())});
        }
        // Both versions share the same sets: version 1 reaches a set through a keyword string,
        // version 2 through logical data and then a string.
        for (auto& s : sets) {
            zuvoocr_keyword_string k{};
            k.data_count = 1;
            k.data = &s;
            v1_strings.push_back(k);
            ls_meta_logical_data d{};
            d.candidates = &s;
            v2_data.push_back(d);
        }
        for (size_t i = 0; i < sets.size(); ++i) {
            v1_string_ptrs.push_back(&v1_strings[i]);
            ls_meta_string m{};
            m.data = &v2_data[i];
            m.data_count = 1;
            v2_strings.push_back(m);
        }
        for (auto& s : v2_strings) v2_string_ptrs.push_back(&s);
        entry.meta_node_id = 5;
        // The arrays of pointers are vectors, which may move as they grow, so their addresses are
        // taken only now that they are complete.
        entry.strings = v1_string_ptrs.data();
        entry.string_count = int32_t(v1_string_ptrs.size());
        entry_ptr = &entry;
        keyword.nodes = &entry_ptr;
        keyword.node_count = 1;
        meta_node.Meta_Node_ID = 5;
        meta_node.strings = v2_string_ptrs.data();
        meta_node.string_count = int32_t(v2_string_ptrs.size());
        meta_ptr = &meta_node;
        meta.nodes = &meta_ptr;
        meta.node_count = 1;
    }
    // Adds a character area for the DATA node. The returned pointer stays valid while more areas
    // are added, until clear_definition.
    ls_char_info* area(ocr_rect r, uint32_t chars, int32_t st_no = 0) {
        ls_char_info c{};
        c.left = r.left;
        c.top = r.top;
        c.right = r.right;
        c.bottom = r.bottom;
        c.char_count = chars;
        c.meta_st_no = st_no;
        c.meta_id_no = 0;
        records.push_back(c);
        node_records.push_back(&records.back());
        return &records.back();
    }
    // Either version's verification of the DATA node of meta node meta_id over the records.
    ocr_status verify(int version, int32_t meta_id, void* page_image, const void* opts, ocr_document_structure* doc) {
        // The node is filled afresh on each call, so areas added since the last call are included.
        // define must have run before, as keyword and meta are passed on as it left them.
        node.Node_TYPE = 1;
        node.Meta_Node_ID = meta_id;
        node.connected = node_records.data();
        node.connected_count = uint32_t(node_records.size());
        node_ptr = &node;
        tree.nodes = &node_ptr;
        tree.node_count = 1;
        return version == 1 ? vda_verifydataarea_v1(page_image, opts, doc, &keyword, &tree, &node_ptr, 1)
                            : vda_verifydataarea_v2(page_image, opts, doc, &meta, &tree, &node_ptr, 1);
    }
    // Empties the storage only: keyword and meta keep their old pointers until define sets them
    // again, so verify must not be called in between.
    void clear_definition() {
        label_storage.clear();
        label_lists.clear();
        sets.clear();
        v1_strings.clear();
        v1_string_ptrs.clear();
        v2_data.clear();
        v2_strings.clear();
        v2_string_ptrs.clear();
        records.clear();
        node_records.clear();
    }

    std::deque<Label> label_storage;
    std::deque<std::vector<ls_meta_char_string>> label_lists;
    std::deque<ls_meta_string_set> sets;
    std::deque<zuvoocr_keyword_string> v1_strings;
    std::vector<zuvoocr_keyword_string*> v1_string_ptrs;
    std::deque<ls_meta_logical_data> v2_data;
    std::deque<ls_meta_string> v2_strings;
    std::vector<ls_meta_string*> v2_string_ptrs;
    zuvoocr_keyword_entry entry{};
    // This and the other pointers to members tie the object to its place; a copy would still point
    // into the original.
    zuvoocr_keyword_entry* entry_ptr = nullptr;
    zuvoocr_keyword keyword{};
    ls_meta_node meta_node{};
    ls_meta_node* meta_ptr = nullptr;
    ls_meta_logical_structure meta{};
    std::deque<ls_char_info> records;
    std::vector<ls_char_info*> node_records;
    ls_logical_node node{};
    ls_logical_node* node_ptr = nullptr;
    ls_logical_tree tree{};
};

}  // namespace vdatest
