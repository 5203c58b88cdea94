// Form definitions to keyword sets: both kinds of definition, hand-built with the same
// content, through the three conversions.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "color_alloc.h"
#include "extractword.src/ext_set_zuvoocr_keyword.h"
#include "extractword.src/extractword.h"
#include "logical/keyword_checks.h"

namespace {

struct Label {
    const char* text;
    std::vector<uint16_t> codes = {};
    std::vector<BYTE> kinds = {};
    int32_t min = 1, max = -1;
};
// A data group's labels and, for the meta form, its attribute values.
struct Group {
    std::vector<Label> labels;
    int32_t min_match = 500, verify = 0;
};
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

// One definition content built as a version-1 definition and as a meta structure; the
// records live as long as the forms.
class Forms {
public:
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
                    d.candidates = &sets[g];
                    d.attributes.string = string_block(0, s.groups[g].min_match, 0);
                    d.attributes.position = position_block(s.groups[g].verify);
                    meta_data_.back().push_back(d);
                }
                ms.data = meta_data_.back().data();
                ms.data_count = int32_t(s.groups.size());
                meta_string_lists_.back().push_back(&ms);
            }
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
            v1_classes_.push_back(v);
            meta_classes_.emplace_back();
            ls_meta_class& mc = meta_classes_.back();
            mc.flags = c.flags;
            mc.word4 = uint32_t(c.merge);
            meta_data_.emplace_back();
            for (size_t g = 0; g < c.groups.size(); ++g) {
                ls_meta_logical_data d{};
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
    Forms(const Forms&) = delete;
    Forms& operator=(const Forms&) = delete;
    zuvoocr_keyword* v1() { return &v1_; }
    ls_meta_logical_structure* meta() { return &meta_; }

private:
    ls_meta_string_set* groups(const std::vector<Group>& gs) {
        sets_.emplace_back();
        for (const Group& g : gs) {
            labels_.emplace_back();
            for (const Label& l : g.labels) {
                codes_.push_back(l.codes);
                kinds_.push_back(l.kinds);
                ls_meta_char_string c{};
                c.text = const_cast<char*>(l.text);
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

// An item node (id 10) and a data node (id 11), three classes.
const std::vector<Node> kNodes = {
    {0, 10, {{0x12, 0, {{"  No.  x", 750, 600, 1}, {" \t ", 900, 400, 0}, {nullptr}}, {}}, {0, 0, {{"Date"}}, {}}}},
    {1,
     11,
     {{0x0C, 0, {}, {{{{"1*", {0x31, 0x2A, 0xB6DE}, {1, 8}, 2, 5}}, 650, 1}, {{{nullptr}}, 500, 0}}},
      {0x05, -5, {}, {{{{" A  b"}}}}},
      {0x01, 7, {}, {{{{"B"}, {"C"}}}}}}},
};
const std::vector<Class> kClasses = {{0x04, 0, {{{{"*"}}}}}, {0x08, 7, {{{{"X"}}}, {{{"Y"}}}}}, {}};

// What every conversion gives alike, seen through either kind of set.
template <class Set>
void expect_common(const Set* sets, int32_t n, int32_t c) {
    ASSERT_EQ(n, 2);
    ASSERT_EQ(c, 3);
    ASSERT_EQ(sets[0].item_count, 4);
    EXPECT_EQ(sets[0].data_count, 0);
    EXPECT_STREQ(sets[0].items[0].keyword, "No.") << "leading white space dropped, the first token kept";
    EXPECT_STREQ(sets[0].items[1].keyword, "") << "white space only";
    EXPECT_STREQ(sets[0].items[2].keyword, "") << "a null text";
    EXPECT_STREQ(sets[0].items[3].keyword, "Date");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sets[0].items[i].vertical, 1);
        EXPECT_EQ(sets[0].items[i].multiple, 1);
    }
    EXPECT_EQ(sets[0].items[3].vertical + sets[0].items[3].multiple, 0);
    EXPECT_EQ(sets[0].items[3].node_id, 10);
    EXPECT_EQ(sets[0].items[3].extract_info_count, 0);
    ASSERT_EQ(sets[1].data_count, 4);
    EXPECT_EQ(sets[1].item_count, 0);
    const auto& d0 = sets[1].data[0];
    ASSERT_EQ(d0.label_count, 1);
    const ext_data_label& l = d0.labels[0];
    EXPECT_STREQ(l.text, "1*");
    ASSERT_EQ(l.code_count, 3);
    EXPECT_EQ(l.codes[0], 0x8250);
    EXPECT_EQ(l.codes[1], 0x2A);
    EXPECT_EQ(l.codes[2], 0x834B);
    ASSERT_EQ(l.category_count, 2);
    EXPECT_EQ(l.categories[1], 8);
    EXPECT_EQ(l.min_length, 2);
    EXPECT_EQ(l.max_length, 5);
    EXPECT_EQ(d0.take_all, 2) << "0x04 and 0x08 together";
    EXPECT_EQ(d0.in_cell, 0);
    EXPECT_EQ(d0.merge_distance, 100) << "merge 0";
    EXPECT_EQ(d0.node_id, 11);
    EXPECT_EQ(sets[1].data[1].labels[0].text, nullptr) << "a null label text stays null";
    EXPECT_EQ(sets[1].data[1].merge_distance, 0) << "no label with a text";
    EXPECT_STREQ(sets[1].data[2].labels[0].text, "A");
    EXPECT_EQ(sets[1].data[2].merge_distance, 100) << "merge -5";
    EXPECT_EQ(sets[1].data[2].take_all, 1);
    EXPECT_EQ(sets[1].data[2].in_cell, 1);
    EXPECT_EQ(sets[1].data[3].merge_distance, 7);
    EXPECT_EQ(sets[1].data[3].label_count, 2);
    // The class sets: data only, the class's flag byte and merge value, no node.
    for (int j = 2; j < 5; ++j) EXPECT_EQ(sets[j].item_count, 0);
    ASSERT_EQ(sets[2].data_count, 1);
    EXPECT_EQ(sets[2].data[0].take_all, 1);
    EXPECT_EQ(sets[2].data[0].merge_distance, 100);
    ASSERT_EQ(sets[3].data_count, 2);
    EXPECT_EQ(sets[3].data[1].take_all, 2);
    EXPECT_EQ(sets[3].data[1].merge_distance, 7);
    EXPECT_EQ(sets[3].data[1].node_id, 0);
    EXPECT_EQ(sets[3].data[1].min_match_permille, 500);
    EXPECT_EQ(sets[4].data_count, 0);
}

TEST(FormSets, VersionOneAndTwoGiveTheSameSets) {
    const long before = colortest::live_blocks();
    {
        Forms f(kNodes, kClasses);
        for (const bool meta : {false, true}) {
            ext_keyword_set* sets = nullptr;
            int32_t n = -1, c = -1;
            ASSERT_EQ(meta ? ext_set_zuvoocr_keyword_v2(f.meta(), &sets, &n, &c)
                           : ext_set_zuvoocr_keyword_v1(f.v1(), &sets, &n, &c),
                      0u);
            expect_common(sets, n, c);
            // No attribute values in these two.
            EXPECT_EQ(sets[0].items[0].consistency_permille, 1000);
            EXPECT_EQ(sets[0].items[0].min_match_permille, 500);
            EXPECT_EQ(sets[1].data[0].min_match_permille, 500);
            EXPECT_EQ(ext_freekeyword(sets, n + c), 0u);
        }
    }
    EXPECT_EQ(colortest::live_blocks(), before);
}

TEST(FormSets, FromMetaTakesTheAttributeBlocks) {
    const long before = colortest::live_blocks();
    {
        Forms f(kNodes, kClasses);
        ext_ex_keyword_set* sets = nullptr;
        int32_t n = 0, c = 0;
        ASSERT_EQ(ext_set_zuvoocr_keyword_from_meta(f.meta(), &sets, &n, &c, 3), 0u);
        expect_common(sets, n, c);
        EXPECT_EQ(sets[0].items[0].consistency_permille, 750);
        EXPECT_EQ(sets[0].items[0].min_match_permille, 600);
        EXPECT_EQ(sets[0].items[0].verify_area, 1);
        EXPECT_EQ(sets[0].items[1].consistency_permille, 900);
        EXPECT_EQ(sets[0].items[1].verify_area, 0);
        EXPECT_EQ(sets[1].data[0].min_match_permille, 650);
        EXPECT_EQ(sets[1].data[0].verify_area, 1);
        EXPECT_EQ(sets[1].data[1].verify_area, 0);
        EXPECT_EQ(sets[3].data[0].verify_area, 0) << "class entries are never verified";
        ls_free_keyword_sets(sets, n + c);
        ocr_mem_free(sets, OCR_MEM_HERE);
    }
    EXPECT_EQ(colortest::live_blocks(), before);
}

TEST(FormSets, ANodeOfAnotherTypeKeepsItsPlaceEmpty) {
    std::vector<Node> nodes = kNodes;
    nodes[0].type = 2;
    nodes.push_back({0, 12, {{0, 0, {{"Tel"}}, {}}}});
    Forms f(nodes, {});
    ext_keyword_set* sets = nullptr;
    int32_t n = 0, c = 0;
    ASSERT_EQ(ext_set_zuvoocr_keyword_v1(f.v1(), &sets, &n, &c), 0u);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(sets[0].item_count + sets[0].data_count, 0);
    EXPECT_EQ(sets[1].data_count, 4);
    ASSERT_EQ(sets[2].item_count, 1);
    EXPECT_STREQ(sets[2].items[0].keyword, "Tel");
    ext_freekeyword(sets, n + c);
    // Nothing to convert: no array, status 0.
    Forms empty({}, {});
    ASSERT_EQ(ext_set_zuvoocr_keyword_v2(empty.meta(), &sets, &n, &c), 0u);
    EXPECT_EQ(sets, nullptr);
    EXPECT_EQ(n + c, 0);
}

TEST(FormSets, RefusedMemoryGivesNoMemoryAndTheReleaseLeavesNothing) {
    Forms f(kNodes, kClasses);
    for (int kind = 0; kind < 3; ++kind) {
        ext_keyword_set* sets = nullptr;
        ext_ex_keyword_set* ex = nullptr;
        int32_t n = 0, c = 0;
        bool bad = false;
        const long runs = colortest::memory_sweep(
            [] {},
            [&] {
                ocr_status st = kind == 0   ? ext_set_zuvoocr_keyword_v1(f.v1(), &sets, &n, &c)
                                : kind == 1 ? ext_set_zuvoocr_keyword_v2(f.meta(), &sets, &n, &c)
                                            : ext_set_zuvoocr_keyword_from_meta(f.meta(), &ex, &n, &c, 0);
                if (st != 0 && st != 0x10001u) bad = true;
                if ((kind == 2 ? ex == nullptr : sets == nullptr) && st == 0) bad = true;
            },
            [&] {
                ext_freekeyword(sets, n + c);
                ls_free_keyword_sets(ex, n + c);
                if (ex) ocr_mem_free(ex, OCR_MEM_HERE);
                sets = nullptr;
                ex = nullptr;
            });
        EXPECT_GT(runs, 10) << "kind " << kind;
        EXPECT_FALSE(bad) << "kind " << kind;
    }
}

}  // namespace
