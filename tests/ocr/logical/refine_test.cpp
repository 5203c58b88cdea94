// Character services of the first pipeline: the label/value cut, code tests, the
// characters of item and data areas, the box below a data area and its growth.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>

#include "color_alloc.h"
#include "logical_services.h"
#include "ls_check.h"
#include "sets_v1_fixture.h"

namespace {

ocr_doc_char glyph(uint16_t code, int x1, int y1, int x2, int y2, ocr_doc_block* block = nullptr) {
    ocr_doc_char c{};
    c.block = block;
    c.candidates[0].code = code;
    for (int i = 1; i < 10; ++i) c.candidates[i].distance = 0xFFFF;
    c.rect = c.rect2 = ocr_rect{uint16_t(x1), uint16_t(y1), uint16_t(x2), uint16_t(y2)};
    return c;
}

class Refine : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ls_make_params_v1(&params_), 0u); }
    void TearDown() override { ls_free_params_v1(&params_); }
    // A row of characters 10 wide at the given left edges.
    void row(std::initializer_list<int> lefts, std::initializer_list<uint16_t> codes) {
        auto code = codes.begin();
        for (int x : lefts) store_.push_back(glyph(*code++, x, 0, x + 9, 20, &block_));
        for (auto& c : store_) chars_.push_back(&c);
    }
    void set_document() {
        for (auto& c : store_) doc_chars_.push_back(&c);
        doc_.chars = doc_chars_.data();
        doc_.char_count = uint32_t(doc_chars_.size());
    }
    ls_params_v1 params_{};
    ocr_doc_block block_{};
    std::vector<ocr_doc_char> store_;
    std::vector<ocr_doc_char*> chars_, doc_chars_;
    ocr_document_structure doc_{};
};

TEST_F(Refine, SeparatorGapScoresElevenTimesAnotherOfEqualWeight) {
    // Label A B : then value 1 2, all 30 apart (equal gaps), no colour. Gaps 2 and 3 lie
    // after the label end (i = 1) with position weight 1.0; gap 2 follows the colon.
    store_.reserve(8);
    row({0, 30, 60, 90, 120, 150}, {'A', 'B', ':', '1', '2', '3'});
    const uint16_t flags[6] = {1, 1, 0, 2, 2, 2};
    double products[5] = {};
    const int32_t cut = ls_split_choose_cut(&params_, nullptr, chars_.data(), 6, flags, 1, products);
    EXPECT_EQ(cut, 2);
    EXPECT_DOUBLE_EQ(products[2], 11 * products[3]);
    EXPECT_GT(products[3], 0.0);
    // The areas: the label up to the colon, the value from the first data character.
    ls_char_info item{}, data{};
    item.right = data.right = 200, item.bottom = data.bottom = 20;
    ASSERT_EQ(ls_split_item_data(&params_, nullptr, chars_.data(), 6, flags, &item, &data, 1), 0u);
    EXPECT_EQ(item.left, 0);
    EXPECT_EQ(item.right, 69);
    EXPECT_EQ(data.left, 90);
    EXPECT_EQ(data.right, 159);
}

TEST_F(Refine, SmallGapsWeighTheSame) {
    // Gaps under 20 pixels: the wide gap 3 counts no more than the others; position decides.
    row({0, 12, 24, 50, 62}, {'A', 'B', 'C', 'D', 'E'});
    const uint16_t flags[5] = {1, 1, 0, 2, 2};
    double products[4] = {};
    EXPECT_EQ(ls_split_choose_cut(&params_, nullptr, chars_.data(), 5, flags, 0, products), 1);
    EXPECT_DOUBLE_EQ(products[1], 1.5);
    EXPECT_DOUBLE_EQ(products[2], 1.0);
    EXPECT_DOUBLE_EQ(products[3], 1.0);
    EXPECT_DOUBLE_EQ(products[0], 0.5);
    // A colour change between C and D: with the colour form the cut moves there.
    ocr_palette_color red{200, 0, 0, 0, 0, 0, 0, 0}, blue{0, 0, 200, 0, 0, 0, 0, 0};
    for (int k = 0; k < 5; ++k) store_[size_t(k)].color.color = k < 3 ? &red : &blue;
    EXPECT_EQ(ls_split_choose_cut(&params_, nullptr, chars_.data(), 5, flags, 1, products), 2);
    // One character without colour: the colour weights are all 1 again.
    store_[4].color.color = nullptr;
    EXPECT_EQ(ls_split_choose_cut(&params_, nullptr, chars_.data(), 5, flags, 1, products), 1);
}

TEST_F(Refine, CharCodeOfOneAndTwoByteStrings) {
    struct Case {
        uint16_t code;
        uint16_t distance;
        int rank;
        const char* text;
        int16_t expected;
    };
    for (const Case c : {Case{0x003A, 0, 0, ":", 1}, Case{0x813A, 0, 0, ":", 0}, Case{0x8146, 100, 3, "\x81\x46", 1},
                         Case{0x8146, 100, 4, "\x81\x46", 0}, Case{0x003A, 1700, 0, ":", 0}}) {
        ocr_doc_char ch = glyph('x', 0, 0, 1, 1);
        ch.candidates[c.rank] = ocr_candidate{c.code, c.distance};
        int16_t flag = 0;
        ASSERT_EQ(ls_check_char_code(&params_, nullptr, &ch, c.text, &flag), 0u);
        EXPECT_EQ(flag, c.expected) << std::hex << c.code << " rank " << c.rank;
    }
    int16_t flag = 5;
    EXPECT_EQ(ls_check_char_code(&params_, nullptr, nullptr, ":", &flag), 0u);
    EXPECT_EQ(flag, 5);
}

TEST_F(Refine, BlockLessDuplicateSurvivesOnEitherSide) {
    const ocr_rect item{0, 0, 100, 30}, data{0, 0, 100, 30};
    for (const int shift : {-1, 1}) {
        store_.clear();
        chars_.clear();
        doc_chars_.clear();
        // K: the keyword's own character, without a block; B: its copy in a block, a pixel
        // to the left or right; X: another block character.
        store_.push_back(glyph('K', 20, 5, 39, 25));
        store_.push_back(glyph('K', 20 + shift, 5, 39 + shift, 25, &block_));
        store_.push_back(glyph('X', 60, 5, 79, 25, &block_));
        set_document();
        ocr_doc_char* keyword[1] = {&store_[0]};
        ocr_doc_char* out[kLsCharLimit];
        uint16_t flags[kLsCharLimit];
        int32_t n = 0;
        ASSERT_EQ(ls_main_match_chars_to_area(&doc_, &params_, nullptr, item, keyword, 1, data, out, flags, &n), 0u);
        ASSERT_EQ(n, 2) << shift;
        EXPECT_EQ(out[0], &store_[0]) << shift;
        EXPECT_EQ(flags[0], 1);
        EXPECT_EQ(out[1], &store_[2]);
        EXPECT_EQ(flags[1], 3);
    }
}

TEST_F(Refine, ListsPastTheLimitGiveOne) {
    store_.reserve(kLsCharLimit + 1);
    for (int i = 0; i <= kLsCharLimit; ++i) store_.push_back(glyph('a', i % 50, 0, i % 50 + 1, 1, &block_));
    set_document();
    const ocr_rect area{0, 0, 100, 10};
    auto out = std::make_unique<ocr_doc_char*[]>(kLsCharLimit);
    auto flags = std::make_unique<uint16_t[]>(kLsCharLimit);
    int32_t n = 0;
    EXPECT_EQ(ls_collect_pair_chars(&doc_, &params_, nullptr, area, area, out.get(), flags.get(), &n), 1u);
    EXPECT_EQ(ls_main_collect_inside_chars(&doc_, &params_, nullptr, area, area, out.get(), flags.get(), &n), 1u);
    EXPECT_EQ(ls_main_match_chars_to_area(&doc_, &params_, nullptr, area, nullptr, 0, area, out.get(), flags.get(), &n),
              1u);
    doc_.char_count = kLsCharLimit;
    EXPECT_EQ(ls_collect_pair_chars(&doc_, &params_, nullptr, area, area, out.get(), flags.get(), &n), 0u);
    EXPECT_EQ(n, kLsCharLimit);
    std::vector<ocr_doc_char*> many(kLsCharLimit + 1, &store_[0]);
    std::vector<uint16_t> f(kLsCharLimit + 1, 1);
    ls_char_info a{}, b{};
    a.right = b.right = 10;
    EXPECT_EQ(ls_split_item_data(&params_, nullptr, many.data(), kLsCharLimit + 1, f.data(), &a, &b, 0), 1u);
}

TEST_F(Refine, ItemTailAndPairCharacters) {
    row({0, 30, 60, 90}, {'A', 'B', 'C', 'D'});
    uint16_t flags[4] = {1, 0, 0, 2};
    ocr_doc_char k1 = glyph('A', 0, 0, 9, 20);
    ocr_doc_char* keyword[3] = {&k1, nullptr, nullptr};  // two unmatched at the end
    int32_t all = -1;
    ASSERT_EQ(ls_mark_item_tail(chars_.data(), 4, flags, keyword, 3, &all), 0u);
    EXPECT_EQ(all, 0);
    EXPECT_EQ((std::vector<uint16_t>(flags, flags + 4)), (std::vector<uint16_t>{1, 1, 1, 2}));
    ocr_doc_char* none[2] = {nullptr, nullptr};
    EXPECT_EQ(ls_mark_item_tail(chars_.data(), 4, flags, none, 2, &all), 0x10000u);

    set_document();
    ocr_doc_char* out[kLsCharLimit];
    uint16_t got[kLsCharLimit];
    int32_t n = 0;
    ASSERT_EQ(ls_collect_pair_chars(&doc_, &params_, nullptr, ocr_rect{0, 0, 40, 20}, ocr_rect{85, 0, 100, 20}, out,
                                    got, &n),
              0u);
    EXPECT_EQ((std::vector<uint16_t>(got, got + n)), (std::vector<uint16_t>{1, 1, 0, 2}));
}

TEST_F(Refine, BoxBelowAndGrowth) {
    // A data area with a box (kind 4) 50 pixels below; a character in between hides the box.
    ocr_doc_block boxes[2] = {};
    boxes[0].kind = 4, boxes[0].rect = ocr_rect{10, 80, 90, 120};
    boxes[1].kind = 4, boxes[1].rect = ocr_rect{10, 300, 90, 320};  // too far
    ocr_doc_block* list[2] = {&boxes[0], &boxes[1]};
    doc_.blocks = list;
    doc_.block_count = 2;
    ocr_rect box{};
    EXPECT_TRUE(ls_find_box_below(ocr_rect{0, 0, 50, 30}, &doc_, &box));
    EXPECT_EQ(box.top, 80);
    store_.push_back(glyph('z', 20, 40, 25, 45, &block_));
    store_.push_back(glyph('n', 60, 5, 69, 25, &block_));   // 10 right of the area: grown
    store_.push_back(glyph('m', 75, 5, 84, 25, &block_));   // then this one, 5 further
    store_.push_back(glyph('f', 120, 5, 129, 25, &block_)); // too far
    set_document();
    EXPECT_FALSE(ls_find_box_below(ocr_rect{0, 0, 50, 30}, &doc_, &box));
    ls_char_info r{};
    r.left = 0, r.top = 0, r.right = 50, r.bottom = 30;
    ASSERT_EQ(ls_grow_area_adjacent(&r, &doc_, nullptr, nullptr), 0u);
    EXPECT_EQ(r.right, 84);
    // An item of another node standing on the rows between blocks the growth.
    ls_char_info other{};
    other.left = 55, other.top = 0, other.right = 58, other.bottom = 30;
    ls_char_info* connected[1] = {&other};
    ls_logical_node item{}, self{};
    item.Node_TYPE = 0, item.connected = connected, item.connected_count = 1;
    ls_logical_node* nodes[2] = {&item, &self};
    ls_logical_tree tree{};
    tree.nodes = nodes, tree.node_count = 2;
    r.right = 50;
    ASSERT_EQ(ls_grow_area_adjacent(&r, &doc_, &tree, &self), 0u);
    EXPECT_EQ(r.right, 50);
}

}  // namespace

namespace {

// The refinement over the node records of a matrix: record 1 the item (meta 10), record 2
// its datum (meta 20, definition text "abc"), both settled in a table (kind 1) with one
// chosen set each; the tree's nodes of both hold one record.
class RefineAreas : public Refine {
protected:
    void SetUp() override {
        Refine::SetUp();
        ls_node_info* root = records_.add();
        item_rec_ = records_.add(root);
        data_rec_ = records_.add(item_rec_);
        records_.defs[1].meta_node_id = 10;
        records_.defs[2].meta_node_id = 20;
        records_.defs[2].entry = definition("abc");
        records_.into(&matrix_);
        item_node_.Meta_Node_ID = 10, item_node_.Node_TYPE = 0;
        data_node_.Meta_Node_ID = 20, data_node_.Node_TYPE = 1;
        item_list_[0] = &item_, data_list_[0] = &data_;
        item_node_.connected = item_list_, item_node_.connected_count = 1;
        data_node_.connected = data_list_, data_node_.connected_count = 1;
        nodes_[0] = &item_node_, nodes_[1] = &data_node_;
        tree_.nodes = nodes_, tree_.node_count = 2;
    }
    // A definition entry whose one data string has one text alternative of one part.
    const zuvoocr_keyword_entry* definition(const char* text) {
        labels_.emplace_back();
        labels_.back().text = const_cast<char*>(text);
        alternatives_.push_back(ls_meta_string_set{&labels_.back(), 1});
        strings_.emplace_back();
        strings_.back().data = &alternatives_.back();
        strings_.back().data_count = 1;
        string_list_.push_back(&strings_.back());
        entries_.emplace_back();
        entries_.back().strings = &string_list_.back();
        entries_.back().string_count = 1;
        return &entries_.back();
    }
    // The record's chosen set: an extract over the keyword characters with the area.
    void choose(ls_node_info* r, const ocr_rect& area, bool item) {
        ext_word_extract* x = extracts_.make(keyword_, &area);
        if (item) {
            item_sets_.emplace_back();
            item_sets_.back().extract = x;
            item_ptrs_.push_back(&item_sets_.back());
            r->items = &item_ptrs_.back(), r->item_count = 1;
        } else {
            data_sets_.emplace_back();
            data_sets_.back().extract = x;
            data_sets_.back().string_def = &string_def_;
            data_ptrs_.push_back(&data_sets_.back());
            r->data = &data_ptrs_.back(), r->data_count = 1;
        }
        r->origin = 1;
    }
    void views(const ocr_rect& item, const ocr_rect& data) {
        choose(item_rec_, item, true);
        choose(data_rec_, data, false);
        item_.left = item.left, item_.top = item.top, item_.right = item.right, item_.bottom = item.bottom;
        data_.left = data.left, data_.top = data.top, data_.right = data.right, data_.bottom = data.bottom;
    }
    ocr_status run(int32_t kind = 1) {
        return ls_refine_data_areas(&params_, nullptr, &matrix_, 3, &tree_, nullptr, &doc_, kind);
    }
    setstest::nodes records_;
    setstest::extracts extracts_;
    ls_cell_matrix matrix_{};
    ls_node_info* item_rec_ = nullptr;
    ls_node_info* data_rec_ = nullptr;
    ls_string_def string_def_{};
    std::deque<ls_item_set> item_sets_;
    std::deque<ls_data_set> data_sets_;
    std::deque<ls_item_set*> item_ptrs_;
    std::deque<ls_data_set*> data_ptrs_;
    std::deque<ls_meta_char_string> labels_;
    std::deque<ls_meta_string_set> alternatives_;
    std::deque<zuvoocr_keyword_string> strings_;
    std::deque<zuvoocr_keyword_string*> string_list_;
    std::deque<zuvoocr_keyword_entry> entries_;
    std::vector<ocr_doc_char*> keyword_;
    ls_char_info item_{}, data_{};
    ls_char_info* item_list_[1] = {};
    ls_char_info* data_list_[1] = {};
    ls_logical_node item_node_{}, data_node_{};
    ls_logical_node* nodes_[2] = {};
    ls_logical_tree tree_{};
};

TEST_F(RefineAreas, SharedAreaIsCutAtTheSeparator) {
    store_.reserve(8);
    row({0, 30, 60, 90, 120, 150, 180, 210}, {'N', 'a', 'm', 'e', ':', 'B', 'o', 'b'});
    set_document();
    keyword_ = {&store_[0], &store_[1], &store_[2], &store_[3]};
    const ocr_rect cell{0, 0, 230, 30};
    views(cell, cell);
    ASSERT_EQ(run(), 0u);
    EXPECT_EQ((std::vector<int>{item_.left, item_.right}), (std::vector<int>{0, 129}));
    EXPECT_EQ((std::vector<int>{data_.left, data_.right}), (std::vector<int>{150, 219}));
    // Another table kind leaves the areas.
    views(cell, cell);
    ASSERT_EQ(run(4), 0u);
    EXPECT_EQ(item_.right, 230);
    // No keyword character matched: 0x10000.
    keyword_ = {nullptr};
    views(cell, cell);
    EXPECT_EQ(run(), 0x10000u);
    // A record without sets between the datum and its item: the item stands in.
    keyword_ = {&store_[0], &store_[1], &store_[2], &store_[3]};
    views(cell, cell);
    ls_node_info* between = records_.add(item_rec_);
    records_.into(&matrix_);
    data_rec_->parent = between;
    ASSERT_EQ(run(), 0u);
    EXPECT_EQ((std::vector<int>{item_.left, item_.right, data_.left, data_.right}),
              (std::vector<int>{0, 129, 150, 219}));
}

// A datum whose text starts (or ends) with the wildcard stops at the record in front of it
// (behind it) where their sets overlap.
TEST_F(RefineAreas, LinkedDataStopAtTheirNeighbours) {
    ls_node_info* other = records_.add(item_rec_);
    records_.defs[3].meta_node_id = 30;
    records_.into(&matrix_);
    ls_char_info other_record{};
    ls_char_info* other_list[1] = {&other_record};
    ls_logical_node other_node{};
    other_node.Meta_Node_ID = 30, other_node.Node_TYPE = 1;
    other_node.connected = other_list, other_node.connected_count = 1;
    ls_logical_node* nodes[3] = {&item_node_, &data_node_, &other_node};
    tree_.nodes = nodes, tree_.node_count = 3;
    ls_node_def& def = records_.defs[2];
    for (const char* text : {"*X", "X*", "*X*"}) {
        SCOPED_TRACE(text);
        records_.defs[2].entry = definition(text);
        const bool front = text[0] == '*';
        def.foreside_cllique_no = def.backside_cllique_no = 0;
        records_.def_list(front ? &def.foreside_cllique_no : &def.backside_cllique_no,
                          front ? &def.foreside_cllique : &def.backside_cllique, {other});
        choose(data_rec_, ocr_rect{100, 0, 300, 20}, false);
        choose(other, ocr_rect{150, 0, 250, 20}, false);  // inside the first: its share is larger
        data_.left = 100, data_.right = 300;
        other_record.left = 150, other_record.right = 250;
        ASSERT_EQ(ls_adjust_linked_areas(&matrix_, 4, &tree_, &doc_, 1), 0u);
        const bool both = strcmp(text, "*X*") == 0;
        EXPECT_EQ(data_.left, front && !both ? 249 : 100);
        EXPECT_EQ(data_.right, !front ? 149 : 300);
    }
    tree_.nodes = nodes_, tree_.node_count = 2;
}

TEST_F(RefineAreas, DataBelowTheItemIsExtendedToABoxBelowIt) {
    ocr_doc_block boxes[1] = {};
    boxes[0].kind = 4, boxes[0].rect = ocr_rect{0, 100, 300, 140};
    ocr_doc_block* list[1] = {&boxes[0]};
    doc_.blocks = list;
    doc_.block_count = 1;
    store_.reserve(4);
    store_.push_back(glyph('h', 10, 85, 19, 95, &block_));       // between area and box
    store_.push_back(glyph('w', 150, 130, 159, 150, &block_));   // across the box's bottom
    set_document();
    keyword_ = {&store_[1]};
    views(ocr_rect{0, 0, 50, 30}, ocr_rect{0, 60, 40, 80});
    // The character between area and box hides it: only the sideways growth runs.
    ASSERT_EQ(run(), 0u);
    EXPECT_EQ((std::vector<int>{data_.left, data_.top, data_.right, data_.bottom}),
              (std::vector<int>{0, 60, 40, 80}));
    doc_chars_ = {&store_[1]};
    doc_.chars = doc_chars_.data();
    doc_.char_count = 1;
    views(ocr_rect{0, 0, 50, 30}, ocr_rect{0, 60, 40, 80});
    ASSERT_EQ(run(), 0u);
    EXPECT_EQ((std::vector<int>{data_.left, data_.top, data_.right, data_.bottom}),
              (std::vector<int>{0, 60, 159, 150}));
}

}  // namespace
