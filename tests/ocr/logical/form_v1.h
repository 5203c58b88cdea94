// Literal version-1 form definitions for tests: ITEM and DATA nodes with their strings,
// parents and node lists. The form owns every record; pointers stay valid while it lives.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "O9ipocrcore.h"

namespace formtest {

class form_v1 {
public:
    // A node under `parent` (-1 for the root), ITEM (type 0) or DATA (type 1).
    int node(int parent, int type, const std::string& name, uint16_t meta_id = 0) {
        entries_.emplace_back();
        zuvoocr_keyword_entry& e = entries_.back();
        e.node_type = type;
        e.meta_node_id = meta_id;
        names_.push_back(name);
        e.parent = parent < 0 ? nullptr : nodes_[size_t(parent)];
        nodes_.push_back(&e);
        strings_.emplace_back();
        lists_.emplace_back();
        return int(nodes_.size()) - 1;
    }
    // A string of the node with `items` item and `data` data alternatives.
    zuvoocr_keyword_string& string(int node, int items, int data, uint32_t flags = 0, int32_t weight = 1000) {
        store_.emplace_back();
        zuvoocr_keyword_string& s = store_.back();
        s.item_count = items;
        s.data_count = data;
        s.flags = flags;
        s.weight = weight;
        strings_[size_t(node)].push_back(&s);
        return s;
    }
    // The node's foreside list (the other three lists are built alike).
    void foreside(int node, std::vector<zuvoocr_keyword_entry*> list) { lists_[size_t(node)] = std::move(list); }
    zuvoocr_keyword_entry* entry(int node) { return nodes_[size_t(node)]; }

    zuvoocr_keyword* get() {
        int32_t total = 0;
        for (size_t k = 0; k < nodes_.size(); ++k) {
            zuvoocr_keyword_entry& e = *nodes_[k];
            e.name = const_cast<char*>(names_[k].c_str());
            e.strings = strings_[k].data();
            e.string_count = int32_t(strings_[k].size());
            e.foreside = lists_[k].data();
            e.foreside_count = uint16_t(lists_[k].size());
            total += e.string_count;
        }
        def_.nodes = nodes_.data();
        def_.node_count = int32_t(nodes_.size());
        def_.string_total = total;
        return &def_;
    }

private:
    std::deque<zuvoocr_keyword_entry> entries_;
    std::deque<zuvoocr_keyword_string> store_;
    std::deque<std::string> names_;
    std::vector<zuvoocr_keyword_entry*> nodes_;
    std::deque<std::vector<zuvoocr_keyword_string*>> strings_;
    std::deque<std::vector<zuvoocr_keyword_entry*>> lists_;
    zuvoocr_keyword def_{};
};

}  // namespace formtest
