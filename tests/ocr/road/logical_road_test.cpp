// The logical trees of a drawn ruled form as a host reads them: layout-structure recognition
// of the page, then both logical-tree exports and form tagging on the structure it made, with form
// definitions written here (labels left, values right).
#include <gtest/gtest.h>

#include <string.h>

#include <deque>
#include <map>
#include <set>

#include "address_sanitizer.h"
#include "form_v1.h"
#include "road_support.h"

#if PLAT_ADDRESS_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

namespace roadtest {
namespace {

using layout_fn = ocr_status(WINAPI*)(const ocr_document_input*, const void*, ocr_document_structure**);
using free_fn = ocr_status(WINAPI*)(ocr_document_structure*, void*);
using tree_v1_fn = ocr_status(WINAPI*)(const ocr_document_input*, const void*, ocr_document_structure*,
                                       ls_logical_tree***, uint32_t*, zuvoocr_keyword*);
using tree_ext_fn = ocr_status(WINAPI*)(const ocr_document_input*, const void*, ocr_document_structure*,
                                        ls_logical_tree***, uint32_t*, const ocr_extended_param*);

// Texts of the generated glyphs. No value starts with 5 or 8 beside a label ending in A: the
// made-up glyphs of those digits are close to that of B, and the keyword AB would be found
// across the column rule.
const char* const kLabels[4] = {"AB", "CD", "DA", "BC"};
const char* const kValues[4] = {"12", "34", "70", "92"};

// A 2 x 4 ruled form at 300 dpi: labels in the left column, values in the right one.
struct form_page {
    canvas c{1100, 900};
    std::vector<int> xs{101, 501, 901}, ys{101, 251, 401, 551, 701};
    form_page() {
        c.grid(xs, ys, 3);
        for (int r = 0; r < 4; ++r) {
            c.text(xs[0] + 40, ys[size_t(r)] + 50, kLabels[r]);
            c.text(xs[1] + 40, ys[size_t(r)] + 50, kValues[r]);
        }
    }
    box cell(int r, int k) const { return {xs[size_t(k)], ys[size_t(r)], xs[size_t(k) + 1] + 2, ys[size_t(r) + 1] + 2}; }
};

// The version-1 form: a table node (the form's record node) holding one label node per row,
// each with its value node (any text, evidence climbing from the label).
zuvoocr_keyword* form_v1(formtest::form_v1& f) {
    const int root = f.node(-1, 0, "form");
    const int table = f.node(root, 0, "table", 1);
    f.entry(table)->node_flag = 1;
    for (int i = 0; i < 4; ++i) {
        const int label = f.node(table, 0, "label", uint16_t(10 + 10 * i));
        f.string(label, {kLabels[i]}, {});
        const int value = f.node(label, 1, "value", uint16_t(11 + 10 * i));
        f.string(value, {}, {{"*"}});
        f.entry(value)->clique_flag = 1;
    }
    return f.get();
}

// The version-2 form as plain records the caller owns: the root, one label node per row with
// its text, each with a value node taking any text; every node with the default attributes.
class form_v2 {
public:
    explicit form_v2(int32_t resolution) {
        general_.resolution = resolution;
        general_.f4 = 0.7f;
        general_.f5 = 10;
        // The standard character height: at least 10 pixels at the form's resolution, from
        // a histogram of 150 heights of the characters read with a certainty above 0.
        string_.min_char_height = 10;
        string_.histogram_size = 150;
        string_.certainty_threshold = 0;
        string_.f15 = 0.5f;
        string_.f16 = 5.0f;
        cell_.f8 = 900;
        position_.f21 = 700;
        position_.f22 = 2;
        position_.min_dx = -500, position_.min_dy = -100, position_.max_dx = 1000, position_.max_dy = 400;
        node_.f2 = 3, node_.f3 = 2, node_.f4 = 15, node_.f5 = 0.7f;
        // A value lies in the cell on its label's right: one column step, no row step.
        value_position_ = position_;
        value_position_.max_column_step = 1;
        value_position_.max_row_step = 0;
        meta_.defaults = attributes();
        ls_meta_node* root = node(nullptr, 0, 0, "root");
        meta_.root = root;
    }
    // A node under parent (null: the root).
    ls_meta_node* node(ls_meta_node* parent, int32_t type, int32_t id, const char* name) {
        if (!parent) parent = meta_.root;
        nodes_.emplace_back();
        ls_meta_node* n = &nodes_.back();
        n->type = type;
        n->Meta_Node_ID = id;
        n->Meta_Node_char = keep(name);
        n->parent = parent;
        n->attributes = attributes();
        if (parent) {
            children_[parent].push_back(n);
            parent->children = children_[parent].data();
            parent->child_count = int32_t(children_[parent].size());
        }
        all_.push_back(n);
        meta_.nodes = all_.data();
        meta_.node_count = int32_t(all_.size());
        return n;
    }
    // An item string (texts) or a data string (one entry of any text).
    void string(ls_meta_node* n, const char* item) {
        strings_.emplace_back();
        ls_meta_string* s = &strings_.back();
        s->owner = n;
        if (item) {
            items_.emplace_back();
            items_.back().owner = s;
            items_.back().text = keep(item);
            s->items = &items_.back();
            s->item_count = 1;
        } else {
            chars_.emplace_back();
            ls_meta_char_string& any = chars_.back();
            any.text = keep("*");
            marks_.emplace_back(1, BYTE(8));
            any.categories = marks_.back().data();
            any.category_count = 1;
            sets_.push_back({&any, 1});
            data_.emplace_back();
            data_.back().owner = s;
            data_.back().candidates = &sets_.back();
            data_.back().attributes = attributes();
            data_.back().attributes.position = &value_position_;
            s->data = &data_.back();
            s->data_count = 1;
        }
        node_strings_[n].push_back(s);
        n->strings = node_strings_[n].data();
        n->string_count = int32_t(node_strings_[n].size());
        all_strings_.push_back(s);
        meta_.strings = all_strings_.data();
        meta_.string_count = int32_t(all_strings_.size());
    }
    ocr_extended_param ext() { return ocr_extended_param{2, 0, nullptr, &meta_}; }

private:
    ls_attribute attributes() { return {&general_, &mode_, &string_, &cell_, &position_, &node_, &extra_}; }
    char* keep(const char* t) {
        texts_.emplace_back(t);
        return &texts_.back()[0];
    }
    ls_attr_general general_{};
    ls_attr_mode mode_{};
    ls_attr_string string_{};
    ls_attr_cell cell_{};
    ls_attr_position position_{};
    ls_attr_position value_position_{};
    ls_attr_node node_{};
    ls_attr_extra extra_{};
    ls_meta_logical_structure meta_{};
    std::deque<ls_meta_node> nodes_;
    std::map<ls_meta_node*, std::vector<ls_meta_node*>> children_;
    std::map<ls_meta_node*, std::vector<ls_meta_string*>> node_strings_;
    std::vector<ls_meta_node*> all_;
    std::vector<ls_meta_string*> all_strings_;
    std::deque<ls_meta_string> strings_;
    std::deque<ls_meta_logical_item> items_;
    std::deque<ls_meta_logical_data> data_;
    std::deque<ls_meta_string_set> sets_;
    std::deque<ls_meta_char_string> chars_;
    std::deque<std::vector<BYTE>> marks_;
    std::deque<std::string> texts_;
};

class LogicalRoad : public testsupport::RootedTest {
protected:
    void SetUp() override {
        RootedTest::SetUp();
        ocr_.reset(new engine);
        ASSERT_EQ(ocr_->failure(), "");
        layout_ = ocr_->entry<layout_fn>("zuvo_ocr_recognize_layout_structure");
        free_ = ocr_->entry<free_fn>("zuvo_ocr_free_document_structure");
        v1_ = ocr_->entry<tree_v1_fn>("zuvo_ocr_recognize_logical_tree");
        ext_ = ocr_->entry<tree_ext_fn>("zuvo_ocr_extended_recognize_logical_tree");
        free_trees_ = ocr_->entry<zuvo_ocr_free_logical_tree_fn>("zuvo_ocr_free_logical_tree");
        ASSERT_TRUE(layout_ && free_ && v1_ && ext_ && free_trees_);
        dib_ = page_.c.dib(1);
        image_ = {28, reinterpret_cast<const BYTE*>(dib_.data()), 300, 0, 0, uint16_t(page_.c.width() - 1),
                  uint16_t(page_.c.height() - 1), nullptr, 0};
        input_ = {&image_, {0}, 0};
        params_.size = 40;
        params_.categories = kCategories;
        params_.max_colors = 16;
        params_.steps = 0x00F;
        ASSERT_EQ(layout_(&input_, &params_, &doc_), 0u);
        ASSERT_NE(doc_, nullptr);
    }
    void TearDown() override {
        if (trees_) free_trees_(trees_, count_);
        if (doc_) free_(doc_, nullptr);
        ocr_.reset();
        RootedTest::TearDown();
    }
    // The layout area of a cell of the form (row, column): the one over the drawn cell.
    const ocr_doc_area* cell_area(int r, int k) const {
        const box c = page_.cell(r, k);
        for (uint32_t i = 1; i < doc_->area_count; ++i) {
            const ocr_doc_area* a = doc_->areas[i];
            if (a && a->attribute >= 0 && a->rect.left >= c.x1 && a->rect.right <= c.x2 && a->rect.top >= c.y1 &&
                a->rect.bottom <= c.y2 && a->rect.right - a->rect.left > (c.x2 - c.x1) / 2)
                return a;
        }
        return nullptr;
    }
    // Labels 10, 20, 30, 40 with their texts found in their own cells, and the values 11, 21,
    // 31, 41 of the first `rows` rows each given one cell-based record: the cell on its
    // label's right.
    void expect_labels_and_values(int rows) {
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(kLabels[i]);
            const ls_logical_node* label = node_of(10 + 10 * i);
            const ls_logical_node* value = node_of(11 + 10 * i);
            ASSERT_TRUE(label && value);
            EXPECT_EQ(label->Node_TYPE, 0u);
            EXPECT_EQ(value->Node_TYPE, 1u);
            EXPECT_EQ(value->parent, label);
            ASSERT_EQ(label->connected_count, 1u);
            const ls_char_info* l = label->connected[0];
            EXPECT_STREQ(l->text, kLabels[i]);
            const box own = page_.cell(i, 0);
            EXPECT_TRUE(l->left >= own.x1 && l->right <= own.x2 && l->top >= own.y1 && l->bottom <= own.y2);
            if (i >= rows) continue;
            ASSERT_EQ(value->connected_count, 1u);
            const ls_char_info* v = value->connected[0];
            const ocr_doc_area* right = cell_area(i, 1);
            ASSERT_NE(right, nullptr);
            EXPECT_EQ(v->Area_flag, 1u);
            EXPECT_EQ(v->left, right->rect.left);
            EXPECT_EQ(v->top, right->rect.top);
            EXPECT_EQ(v->right, right->rect.right);
            EXPECT_EQ(v->bottom, right->rect.bottom);
        }
    }
    const ls_logical_node* node_of(int32_t id) const {
        for (uint32_t i = 0; trees_ && trees_[0] && i < trees_[0]->node_count; ++i)
            if (trees_[0]->nodes[i]->Meta_Node_ID == id) return trees_[0]->nodes[i];
        return nullptr;
    }
    form_page page_;
    std::vector<uint32_t> dib_;
    ocr_bitmap_image image_{};
    ocr_document_input input_{};
    ocr_document_params params_{};
    std::unique_ptr<engine> ocr_;
    layout_fn layout_ = nullptr;
    free_fn free_ = nullptr;
    tree_v1_fn v1_ = nullptr;
    tree_ext_fn ext_ = nullptr;
    zuvo_ocr_free_logical_tree_fn free_trees_ = nullptr;
    ocr_document_structure* doc_ = nullptr;
    ls_logical_tree** trees_ = nullptr;
    uint32_t count_ = 0;
};

// The layout structure of the form: the table's eight cell areas, each with the text drawn
// in it; what both pipelines read.
TEST_F(LogicalRoad, TheLayoutStructureHoldsTheFormsCellsAndTheirText) {
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 2; ++k) {
            const ocr_doc_area* a = cell_area(r, k);
            ASSERT_NE(a, nullptr) << r << "," << k;
            std::string text;
            for (uint32_t b = 0; b < a->block_count; ++b) text += text_of(a->blocks[b]);
            EXPECT_EQ(text, k ? kValues[r] : kLabels[r]);
        }
}

TEST_F(LogicalRoad, Version1PutsEachValueInItsRecordUnderItsLabel) {
    formtest::form_v1 f;
    ASSERT_EQ(v1_(&input_, &params_, doc_, &trees_, &count_, form_v1(f)), 0u);
    ASSERT_EQ(count_, 1u);
    ASSERT_EQ(trees_[0]->node_count, 10u);
    expect_labels_and_values(4);
}

TEST_F(LogicalRoad, Version2PutsEachValueInItsRecordUnderItsLabel) {
    form_v2 f(300);
    for (int i = 0; i < 4; ++i) {
        ls_meta_node* label = f.node(nullptr, 0, 10 + 10 * i, "label");
        f.string(label, kLabels[i]);
        ls_meta_node* value = f.node(label, 1, 11 + 10 * i, "value");
        f.string(value, nullptr);
    }
    const ocr_extended_param ext = f.ext();
    ASSERT_EQ(ext_(&input_, &params_, doc_, &trees_, &count_, &ext), 0u);
    ASSERT_EQ(count_, 1u);
    ASSERT_EQ(trees_[0]->node_count, 9u);
    expect_labels_and_values(4);
}

// Form tagging of the layout structure: the table's cells are tagged and the logical
// structure holds a name and a value record of each.
TEST_F(LogicalRoad, TheLogicalStructureIsMadeOfTheTaggedCells) {
    using logical_fn = ocr_status(WINAPI*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t);
    auto logical = ocr_->entry<logical_fn>("zuvo_ocr_recognize_logical_structure");
    ASSERT_NE(logical, nullptr);
    const ocr_tag_options options{'/', ':', '/', 0, -1, -1, 0};
    ocr_logical_structure* out = nullptr;
    ASSERT_EQ(logical(1, uintptr_t(&options), uintptr_t(&image_), uintptr_t(doc_), uintptr_t(&out)), 0u);
    ASSERT_NE(out, nullptr);
    // A name and a value record for each of the form's eight cells, on the cell's area.
    std::set<const ocr_doc_area*> cells;
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 2; ++k) cells.insert(cell_area(r, k));
    ASSERT_EQ(out->name_count, 8u);
    ASSERT_EQ(out->value_count, 8u);
    std::set<const ocr_doc_area*> named, valued;
    for (uint32_t i = 0; i < 8; ++i) {
        named.insert(out->names[i]->cell);
        valued.insert(out->values[i]->cell);
    }
    EXPECT_EQ(named, cells);
    EXPECT_EQ(valued, cells);
    free_(nullptr, out);
}

// Form discrimination of the page against the form read from that very page: the form's
// tree comes back on the page with each value node's record read again by the engine's own
// layout-structure reading over its cell, and each label keeping its text as its keyword.
TEST_F(LogicalRoad, FormDiscriminationReadsEachValueAgainOverItsCell) {
    using discriminate_fn = ocr_status(WINAPI*)(const ocr_document_input*, const void*, ocr_document_structure* const*,
                                                uint32_t, ls_logical_tree* const*, ls_form_candidate* const*, uint32_t,
                                                const uint16_t*, uint32_t, uint32_t, ls_logical_tree**);
    auto discriminate = ocr_->entry<discriminate_fn>("zuvo_ocr_form_discrimination_by_logical_structure");
    ASSERT_NE(discriminate, nullptr);
    formtest::form_v1 f;
    ASSERT_EQ(v1_(&input_, &params_, doc_, &trees_, &count_, form_v1(f)), 0u);
    ASSERT_EQ(count_, 1u);
    ls_logical_tree* form = trees_[0];
    std::vector<uint16_t> flags(form->node_count, 7);
    ls_form_candidate candidate{form, 0, 0, 0, flags.data()};
    ls_form_candidate* forms[1] = {&candidate};
    // The caller's records are read, not changed: the reading gets copies with its own steps.
    const ocr_bitmap_image image_before = image_;
    const ocr_document_params params_before = params_;
    ls_logical_tree* result = nullptr;
    ASSERT_EQ(discriminate(&input_, &params_, nullptr, 0, trees_, forms, 1, nullptr, 0, 0, &result), 0u);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(memcmp(&image_, &image_before, sizeof image_), 0);
    EXPECT_EQ(memcmp(&params_, &params_before, sizeof params_), 0);
    EXPECT_GT(candidate.matched, 0);
    // The result takes the form's place in the array, which releases it. The exports give a
    // host no way to release a single tree, so the form's tree stays until the engine goes
    // (the leak checker is told so).
    trees_[0] = result;
#if PLAT_ADDRESS_SANITIZER
    __lsan_ignore_object(form);
#endif
    std::map<int32_t, const ls_char_info*> records;
    for (uint32_t i = 0; i < result->node_count; ++i) {
        const ls_logical_node* n = result->nodes[i];
        if (n->connected_count) records[n->Meta_Node_ID] = n->connected[0];
    }
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(kLabels[i]);
        const ls_char_info* label = records[10 + 10 * i];
        const ls_char_info* value = records[11 + 10 * i];
        ASSERT_TRUE(label && value);
        EXPECT_STREQ(label->KWD, kLabels[i]);
        // Read again: the record holds the reading's characters and its keyword text, the
        // first character within the value's cell.
        ASSERT_NE(value->KWD, nullptr);
        EXPECT_NE(value->KWD[0], 0);
        ASSERT_GE(value->char_count, 1u);
        ASSERT_NE(value->chars[0], nullptr);
        const ocr_rect first = value->chars[0]->rect;
        EXPECT_TRUE(first.left >= value->left && first.right <= value->right && first.top >= value->top &&
                    first.bottom <= value->bottom)
            << str(first);
    }
}

}  // namespace
}  // namespace roadtest
