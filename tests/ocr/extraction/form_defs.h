// Form definitions for the extraction tests: one content built both as a version-1 keyword
// definition and as a meta logical structure, by hand (no meta-structure exports), with the
// attribute values of the meta entries; answer trees of nodes, candidates and areas. The
// records live as long as the builders.
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "O9ipocrcore.h"

namespace formdefs {

// text is kept as a pointer and must outlive the builder, while codes and kinds are copied. The
// bounds 1 and -1 are those the keyword file reader gives when no line sets them.
struct Label {
    const char* text;
    std::vector<uint16_t> codes = {};
    std::vector<BYTE> kinds = {};
    int32_t min = 1, max = -1;
};
// A data group's labels and, for the meta form, its attribute values.
struct Group {
    std::vector<Label> labels;
    // Both values reach the meta form alone, and just for groups under a node's string: the
    // constructor gives the groups of a Class no attribute blocks.
    int32_t min_match = 500, verify = 0;
};
// The version-1 form takes only the text; the three numbers go into attribute blocks of the meta
// form.
struct Item {
    const char* text;
    int32_t consistency = 1000, min_match = 500, verify = 0;
};
struct String {
    uint32_t flags = 0;
    int32_t merge = 0;
    std::vector<Item> items = {};
    std::vector<Group> groups = {};
};
// The version-1 entry keeps id in 16 bits and the meta node keeps all of it, so ids above 65535
// would part the two forms: 65537 would become 1 in version 1.
struct Node {
    int32_t type;
    int32_t id;
    std::vector<String> strings;
};
struct Class {
    uint32_t flags = 0;
    int32_t merge = 0;
    std::vector<Group> groups = {};
};

// Owns the records of both forms and links them by raw pointers. Records that are pointed at lie
// in deques, whose elements stay put when more are appended, and a vector's data() is taken only
// once that vector is full. The label sets exist once and are shared, so a change made through one
// form shows in the other.
class Forms {
public:
    // Builds both forms in one pass, so that a node, string or group sits at the same index in
    // each.
    Forms(const std::vector<Node>& nodes, const std::vector<Class>& classes) {
        for (const Node& n : nodes) {
            v1_nodes_.emplace_back();
            zuvoocr_keyword_entry& e = v1_nodes_.back();
            e.node_type = n.type;
            e.meta_node_id = uint16_t(n.id);
            meta_nodes_.emplace_back();
            ls_meta_node& m = meta_nodes_.back();
            m.type = n.type;
            m.Meta_Node_ID = n.id;
            v1_string_lists_.emplace_back();
            meta_string_lists_.emplace_back();
            for (const String& s : n.strings) {
                v1_strings_.emplace_back();
                zuvoocr_keyword_string& v = v1_strings_.back();
                v.flags = s.flags;
                v.merge_distance = s.merge;
                v.item_count = int32_t(s.items.size());
                texts_.emplace_back();
                for (const Item& i : s.items) texts_.back().push_back(const_cast<char*>(i.text));
                v.items = texts_.back().data();
                v.data_count = int32_t(s.groups.size());
                v.data = groups(s.groups);
                v1_string_lists_.back().push_back(&v);

                meta_strings_.emplace_back();
                ls_meta_string& ms = meta_strings_.back();
                ms.flags = s.flags;
                // A string's block carries just the merge value; consistency and match limits sit
                // in the blocks of its items and data.
                ms.attributes.string = string_block(0, 0, s.merge);
                meta_items_.emplace_back();
                for (const Item& i : s.items) {
                    ls_meta_logical_item it{};
                    it.text = const_cast<char*>(i.text);
                    it.attributes.string = string_block(i.consistency, i.min_match, 0);
                    it.attributes.position = position_block(i.verify);
                    meta_items_.back().push_back(it);
                }
                ms.items = meta_items_.back().data();
                ms.item_count = int32_t(s.items.size());
                meta_data_.emplace_back();
                ls_meta_string_set* sets = v.data;
                for (size_t g = 0; g < s.groups.size(); ++g) {
                    ls_meta_logical_data d{};
                    // One meta entry for each label set, pointing at the version-1 set of the same
                    // index: with two groups, the second entry holds &v.data[1].
                    d.candidates = &sets[g];
                    d.attributes.string = string_block(0, s.groups[g].min_match, 0);
                    d.attributes.position = position_block(s.groups[g].verify);
                    meta_data_.back().push_back(d);
                }
                ms.data = meta_data_.back().data();
                ms.data_count = int32_t(s.groups.size());
                meta_string_lists_.back().push_back(&ms);
            }
            // Read after the string loop, because appending to the list may move its storage and
            // leave an earlier pointer dangling.
            e.strings = v1_string_lists_.back().data();
            e.string_count = int32_t(n.strings.size());
            m.strings = meta_string_lists_.back().data();
            m.string_count = int32_t(n.strings.size());
            v1_node_list_.push_back(&e);
            meta_node_list_.push_back(&m);
        }
        for (const Class& c : classes) {
            zuvoocr_keyword_class v{};
            v.flags = c.flags;
            v.merge_distance = c.merge;
            v.data = groups(c.groups);
            v.data_count = int32_t(c.groups.size());
            // v is copied into a vector that may move as it grows, so nothing may point at v or at
            // its copy yet.
            v1_classes_.push_back(v);
            meta_classes_.emplace_back();
            ls_meta_class& mc = meta_classes_.back();
            mc.flags = c.flags;
            mc.word4 = uint32_t(c.merge);
            meta_data_.emplace_back();
            for (size_t g = 0; g < c.groups.size(); ++g) {
                ls_meta_logical_data d{};
                // This points into sets_, not into v, so it stays good after v goes out of scope.
                d.candidates = &v.data[g];
                meta_data_.back().push_back(d);
            }
            mc.entries = meta_data_.back().data();
            mc.entry_count = int32_t(c.groups.size());
            meta_class_list_.push_back(&mc);
        }
        v1_.nodes = v1_node_list_.data();
        v1_.node_count = int32_t(v1_node_list_.size());
        v1_.classes = v1_classes_.data();
        v1_.class_count = int32_t(v1_classes_.size());
        meta_.nodes = meta_node_list_.data();
        meta_.node_count = int32_t(meta_node_list_.size());
        meta_.classes = meta_class_list_.data();
        meta_.class_count = int32_t(meta_class_list_.size());
    }
    // A copy would hold pointers into the records of the original and dangle once that is gone.
    Forms(const Forms&) = delete;
    Forms& operator=(const Forms&) = delete;
    zuvoocr_keyword* v1() { return &v1_; }
    ls_meta_logical_structure* meta() { return &meta_; }

private:
    // Builds one contiguous array of label sets. Groups with 2 labels and 1 label add two vectors
    // to labels_ and one vector of two records to sets_, with label counts 2 and 1. With no groups
    // the result must not be dereferenced; the caller's count is 0.
    ls_meta_string_set* groups(const std::vector<Group>& gs) {
        sets_.emplace_back();
        for (const Group& g : gs) {
            labels_.emplace_back();
            for (const Label& l : g.labels) {
                codes_.push_back(l.codes);
                kinds_.push_back(l.kinds);
                ls_meta_char_string c{};
                c.text = const_cast<char*>(l.text);
                // An empty list becomes null with count 0, since data() of an empty vector need
                // not be null.
                c.codes = codes_.back().empty() ? nullptr : codes_.back().data();
                c.code_count = int32_t(l.codes.size());
                c.categories = kinds_.back().empty() ? nullptr : kinds_.back().data();
                c.category_count = int32_t(l.kinds.size());
                c.min_length = l.min;
                c.max_length = l.max;
                labels_.back().push_back(c);
            }
            sets_.back().push_back({labels_.back().data(), int32_t(labels_.back().size())});
        }
        return sets_.back().data();
    }
    ls_attr_string* string_block(int32_t consistency, int32_t min_match, int32_t merge) {
        string_blocks_.emplace_back();
        string_blocks_.back().f5 = consistency;
        string_blocks_.back().f6 = min_match;
        string_blocks_.back().data_merge_param = merge;
        return &string_blocks_.back();
    }
    ls_attr_position* position_block(int32_t verify) {
        position_blocks_.emplace_back();
        position_blocks_.back().f33 = verify;
        return &position_blocks_.back();
    }
    std::deque<std::vector<uint16_t>> codes_;
    std::deque<std::vector<BYTE>> kinds_;
    std::deque<std::vector<ls_meta_char_string>> labels_;
    std::deque<std::vector<ls_meta_string_set>> sets_;
    std::deque<std::vector<char*>> texts_;
    std::deque<zuvoocr_keyword_string> v1_strings_;
    std::deque<std::vector<zuvoocr_keyword_string*>> v1_string_lists_;
    std::deque<zuvoocr_keyword_entry> v1_nodes_;
    std::vector<zuvoocr_keyword_entry*> v1_node_list_;
    std::vector<zuvoocr_keyword_class> v1_classes_;
    std::deque<ls_attr_string> string_blocks_;
    std::deque<ls_attr_position> position_blocks_;
    std::deque<std::vector<ls_meta_logical_item>> meta_items_;
    std::deque<std::vector<ls_meta_logical_data>> meta_data_;
    std::deque<ls_meta_string> meta_strings_;
    std::deque<std::vector<ls_meta_string*>> meta_string_lists_;
    std::deque<ls_meta_node> meta_nodes_;
    std::vector<ls_meta_node*> meta_node_list_;
    std::deque<ls_meta_class> meta_classes_;
    std::vector<ls_meta_class*> meta_class_list_;
    zuvoocr_keyword v1_{};
    ls_meta_logical_structure meta_{};
};

// An answer tree: nodes of candidates, each a list of (area flag, area) records.
class Answer {
public:
    using Record = std::pair<uint32_t, ocr_rect>;
    // Copies the areas, so the argument may be a temporary. Candidates {{a, b}, {c}} give three
    // char infos, two ls_candidate records with counts 2 and 1, and a node with candidate_count 2.
    void node(uint32_t type, int32_t id, const std::vector<std::vector<Record>>& candidates) {
        nodes_.emplace_back();
        ls_logical_node& n = nodes_.back();
        n.Node_TYPE = type;
        n.Meta_Node_ID = id;
        cand_lists_.emplace_back();
        for (const auto& records : candidates) {
            lists_.emplace_back();
            for (const Record& r : records) {
                infos_.emplace_back();
                ls_char_info& info = infos_.back();
                info.Area_flag = r.first;
                info.left = r.second.left, info.top = r.second.top;
                info.right = r.second.right, info.bottom = r.second.bottom;
                lists_.back().push_back(&info);
            }
            cands_.push_back(ls_candidate{lists_.back().data(), int32_t(records.size())});
            cand_lists_.back().push_back(&cands_.back());
        }
        n.candidates = cand_lists_.back().data();
        n.candidate_count = int32_t(candidates.size());
        list_.push_back(&n);
    }
    // The node list is linked in here and not in node(), because adding a node can move it. After
    // more nodes are added, get() has to be called again.
    ls_logical_tree* get() {
        tree_.nodes = list_.data();
        tree_.node_count = uint32_t(list_.size());
        return &tree_;
    }

private:
    std::deque<ls_char_info> infos_;
    std::deque<std::vector<ls_char_info*>> lists_;
    std::deque<ls_candidate> cands_;
    std::deque<std::vector<ls_candidate*>> cand_lists_;
    std::deque<ls_logical_node> nodes_;
    std::vector<ls_logical_node*> list_;
    ls_logical_tree tree_{};
};

// The texts of the result tree's nodes of one type (the common root left out).
inline std::vector<std::string> texts(ls_logical_tree** trees, uint32_t type) {
    std::vector<std::string> out;
    // No tree gives an empty list, the same as a tree without a matching node.
    if (!trees || !trees[0]) return out;
    const ls_logical_tree* t = trees[0];
    for (uint32_t i = 0; i < t->node_count; ++i) {
        const ls_logical_node* n = t->nodes[i];
        // The root may be listed among the nodes as well, so it is recognised by its pointer.
        if (n == t->root || n->Node_TYPE != type) continue;
        // Needs a matching node to have a connected entry with a non-null KWD; the first one's
        // text stands for the node.
        out.push_back(n->connected[0]->KWD);
    }
    return out;
}

}  // namespace formdefs
