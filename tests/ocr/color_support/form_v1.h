// Literal version-1 form definitions for tests: ITEM and DATA nodes with their strings (item
// texts, data alternatives whose labels mark '*' with 8), parents, node lists and classes.
// The form owns every record; pointers stay valid while it lives.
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
    // A string of the node with these item texts and data alternatives (each a group of
    // labels, the first being the data text; '*' marks a wildcard, mark byte 8).
    zuvoocr_keyword_string& string(int node, const std::vector<std::string>& items,
                                   const std::vector<std::vector<std::string>>& data, uint32_t flags = 0,
                                   int32_t weight = 1000) {
        zuvoocr_keyword_string& s = string(node, int(items.size()), int(data.size()), flags, weight);
        text_lists_.emplace_back();
        for (const std::string& t : items) text_lists_.back().push_back(keep(t));
        s.items = text_lists_.back().data();
        s.data = groups(data);
        return s;
    }
    // A class with its data alternatives; its keyword set follows the node sets. The
    // reference holds until the next class is added.
    zuvoocr_keyword_class& add_class(const std::vector<std::vector<std::string>>& data, uint32_t flags = 0) {
        classes_.emplace_back();
        zuvoocr_keyword_class& c = classes_.back();
        c.flags = flags;
        c.data = groups(data);
        c.data_count = int32_t(data.size());
        return c;
    }
    // The node's class record.
    void class_ref(int node, int32_t number, const std::string& name) {
        class_refs_.emplace_back();
        class_refs_.back().number = number;
        class_refs_.back().name = keep(name);
        nodes_[size_t(node)]->class_ref = &class_refs_.back();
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
        def_.classes = classes_.empty() ? nullptr : classes_.data();
        def_.class_count = int32_t(classes_.size());
        return &def_;
    }

private:
    char* keep(const std::string& t) {
        texts_.push_back(t);
        return const_cast<char*>(texts_.back().c_str());
    }
    ls_meta_string_set* groups(const std::vector<std::vector<std::string>>& data) {
        sets_.emplace_back();
        std::vector<ls_meta_string_set>& sets = sets_.back();
        for (const std::vector<std::string>& labels : data) {
            parts_.emplace_back();
            for (const std::string& t : labels) {
                ls_meta_char_string p{};
                p.text = keep(t);
                marks_.emplace_back();
                for (char ch : t) marks_.back().push_back(ch == '*' ? 8 : 0);
                p.categories = marks_.back().data();
                p.category_count = int32_t(t.size());
                parts_.back().push_back(p);
            }
            sets.push_back({parts_.back().data(), int32_t(parts_.back().size())});
        }
        return sets.empty() ? nullptr : sets.data();
    }
    std::deque<std::string> texts_;
    std::deque<std::vector<char*>> text_lists_;
    std::deque<std::vector<BYTE>> marks_;
    std::deque<std::vector<ls_meta_char_string>> parts_;
    std::deque<std::vector<ls_meta_string_set>> sets_;
    std::vector<zuvoocr_keyword_class> classes_;
    std::deque<zuvoocr_keyword_class_ref> class_refs_;
    std::deque<zuvoocr_keyword_entry> entries_;
    std::deque<zuvoocr_keyword_string> store_;
    std::deque<std::string> names_;
    std::vector<zuvoocr_keyword_entry*> nodes_;
    std::deque<std::vector<zuvoocr_keyword_string*>> strings_;
    std::deque<std::vector<zuvoocr_keyword_entry*>> lists_;
    zuvoocr_keyword def_{};
};

}  // namespace formtest
