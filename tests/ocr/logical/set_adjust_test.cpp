// Set area adjustments of the first pipeline: stroke lines, re-admission around a table,
// separator absorption and the trimming of asterisk data.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "color_alloc.h"
#include "logical_builders.h"
#include "ls_make_set.h"
#include "make_params.h"
#include "memcorewrapper.h"
#include "sets_v1_fixture.h"

namespace {

using setstest::box;

class SetAdjust : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ls_make_params_v1(&params_), 0u);
        ASSERT_EQ(ls_make_params_init(&state_), 0u);
        *state_->char_height = 20;
    }
    void TearDown() override {
        ls_free_params_state(state_);
        ls_free_params_v1(&params_);
    }
    int excluded() { return ls_state_head(state_)->excluded_area_count; }
    ls_params_v1 params_{};
    ls_state* state_ = nullptr;
    setstest::page page_;
    setstest::extracts extracts_;
};

TEST_F(SetAdjust, StrokeLinesNeedMoreThanTenAndSeventyPercent) {
    struct stroke_case {
        int strokes, others, unboxed;
        uint16_t distance;
        int excluded;
    } cases[] = {
        {10, 0, 0, 0, 0},    // exactly 10: not excluded
        {11, 4, 0, 0, 1},    // 11 of 15 boxed
        {11, 5, 0, 0, 0},    // 11 of 16 is not above 0.7
        {11, 4, 3, 0, 1},    // characters without a box do not count
        {11, 0, 0, 1500, 0}, // candidates at the distance limit are not compared
    };
    for (const stroke_case& c : cases) {
        setstest::page page;
        std::vector<ocr_doc_char*> line;
        const uint16_t codes[] = {'|', 'l', '1', 0x8756, 0x8250};
        for (int k = 0; k < c.strokes; ++k) {
            line.push_back(page.glyph(100 + k * 12, 50, {'Q', 'Q', 'Q', codes[k % 5]}));
            line.back()->candidates[3].distance = c.distance;
        }
        for (int k = 0; k < c.others; ++k) line.push_back(page.glyph(400 + k * 12, 50, {'A'}));
        for (int k = 0; k < c.unboxed; ++k) {
            line.push_back(page.glyph(0, 0, {'A'}));
            line.back()->rect = ocr_rect{};
        }
        page.line(line);
        ls_state* state = nullptr;
        ASSERT_EQ(ls_make_params_init(&state), 0u);
        ASSERT_EQ(ls_make_set_exclude_stroke_lines(page.document(), &params_, state), 0u);
        EXPECT_EQ(ls_state_head(state)->excluded_area_count, c.excluded) << c.strokes << "/" << c.others;
        if (c.excluded) {
            const ocr_rect r = ls_state_head(state)->excluded_areas[0];
            EXPECT_EQ(r.left, 100);
            EXPECT_EQ(r.top, 50);
        }
        ls_free_params_state(state);
    }
}

// A table outline 100..400 x 100..300 (or moved left), one rejected item set of a node whose
// child waits for data; the item node hangs below a root.
struct readmission {
    setstest::nodes nodes;
    setstest::extracts extracts;
    ls_cell_matrix m{};
    uint16_t xs[2] = {100, 400}, ys[2] = {100, 300};
    ls_item_set set{};
    ls_item_set* list[1] = {&set};
    ls_data_set datum{};
    ls_data_set* data[1] = {&datum};
    ls_node_info* root = nullptr;
    ls_node_info* item = nullptr;
    ls_node_info* child = nullptr;
    ls_node_info* kids[1] = {};
    std::deque<ls_node_info*> links;

    explicit readmission(ocr_rect area, uint16_t left = 100) {
        xs[0] = left;
        root = nodes.add();
        item = nodes.add(root);
        child = nodes.add(item);
        kids[0] = child;
        item->children = kids;
        item->child_count = 1;
        child->data_sets = data;
        child->data_set_count = 1;
        set.flags = 0x80;
        set.extract = extracts.at(area);
        set.node_info = item;
        m.x_edges = xs, m.y_edges = ys;
        m.x_edge_count = m.y_edge_count = 2;
        m.end_x = m.end_y = 1;
        m.item_sets = list;
        m.item_set_count = 1;
        nodes.into(&m);
    }
    ~readmission() { ocr_mem_free(item->item_sets, OCR_MEM_HERE); }
    // A chain of the given length below the child, so the item's subtree holds that many
    // intermediate nodes more than the item and the child.
    void deepen(int length) {
        ls_node_info* above = child;
        for (int k = 0; k <= length; ++k) {
            ls_node_info* n = nodes.add(above);
            links.push_back(n);
            above->children = &links.back();
            above->child_count = 1;
            above = n;
        }
        nodes.into(&m);
    }
};

TEST_F(SetAdjust, ReadmissionAroundTheTable) {
    struct readmit_case {
        ocr_rect area;
        uint16_t left;
        bool child_waits;
        int16_t flags;
    } cases[] = {
        {box(150, 41, 250, 61), 100, true, 0},       // 39 above
        {box(150, 40, 250, 60), 100, true, 0x80},    // 40 above
        {box(150, 41, 250, 61), 100, false, 0x80},   // no child waits for data
        {box(95, 41, 250, 61), 100, true, 0},        // within the margin of the left edge
        {box(89, 41, 250, 61), 100, true, 0x80},
        {box(5, 41, 250, 61), 8, true, 0x80},        // left edge below the margin: nothing above
        {box(0, 150, 60, 170), 100, true, 0},        // 40 left of it
        {box(0, 150, 60, 170), 500, true, 0x80},     // 440 left
        {box(150, 150, 250, 170), 100, true, 0},     // inside
    };
    for (const readmit_case& c : cases) {
        readmission r(c.area, c.left);
        if (!c.child_waits) r.child->data_set_count = 0;
        ASSERT_EQ(ls_make_set_table(&params_, state_, &r.m, nullptr, nullptr, nullptr), 0u);
        EXPECT_EQ(r.set.flags, c.flags) << c.area.left << "," << c.area.top << " left " << c.left;
        EXPECT_EQ(r.item->item_set_count, c.flags ? 0 : 1);
    }
    // A flagged ancestor keeps the set out.
    {
        readmission r(box(150, 41, 250, 61));
        ls_node_info* top = r.nodes.add();
        r.item->parent = top;
        top->flags = 1;
        r.nodes.into(&r.m);
        ASSERT_EQ(ls_make_set_table(&params_, state_, &r.m, nullptr, nullptr, nullptr), 0u);
        EXPECT_EQ(r.set.flags, 0x80);
    }
}

TEST_F(SetAdjust, ReadmissionLeavesOutTheSubtreesOfLargeNodes) {
    // The item node, its child and the chain below are the intermediate nodes of the item's
    // subtree; more than four make it a large node whose subtree keeps its sets out, unless
    // its definition's node flag is 2.
    const struct {
        int chain;
        int16_t node_flag;
        int16_t flags;
    } cases[] = {{0, 0, 0}, {2, 0, 0}, {3, 0, 0x80}, {3, 2, 0}, {5, 0, 0x80}};
    for (const auto& c : cases) {
        readmission r(box(150, 41, 250, 61));
        r.deepen(c.chain);
        const_cast<ls_node_def*>(r.item->def)->node_flag = c.node_flag;
        ASSERT_EQ(ls_make_set_table(&params_, state_, &r.m, nullptr, nullptr, nullptr), 0u);
        EXPECT_EQ(r.set.flags, c.flags) << c.chain << " flag " << c.node_flag;
        EXPECT_EQ(r.item->item_set_count, c.flags ? 0 : 1);
    }
}

TEST_F(SetAdjust, SeparatorAbsorptionStopsAtAWideGap) {
    struct separator_case {
        int gap;  // from the item's right edge to the separator
        int before;  // characters between them (12 apart)
        uint16_t code;
        bool absorbed;
    } cases[] = {
        {99, 0, ':', true},
        {100, 0, ':', false},  // exactly 5 x typical_height: stops unabsorbed
        {2, 2, 0x8145, true},  // the third character, the middle dot
        {2, 3, ':', false},    // the fourth is beyond the reach
        {2, 0, 'X', false},
    };
    for (const separator_case& c : cases) {
        setstest::page page;
        setstest::nodes nodes;
        ls_node_info* n = nodes.add();
        ls_item_set s{};
        s.extract = extracts_.at(box(0, 0, 100, 20));
        nodes.items(n, {&s});
        int x = 100 + c.gap;
        for (int k = 0; k < c.before; ++k, x += 12) page.glyph(x, 0, {'A'});
        page.glyph(x, 2, {c.code}, 10, 25);
        ls_cell_matrix m{};
        nodes.into(&m);
        ASSERT_EQ(ls_make_set_absorb_separator(&m, page.document(), &params_, state_), 0u);
        EXPECT_EQ(s.extract->area.right, c.absorbed ? x + 9 : 100) << c.gap << " " << c.before;
        EXPECT_EQ(s.extract->e_area.bottom, c.absorbed ? 26 : 20);
    }
}

// Asterisk data of a child over the characters of its parent's item and beyond.
struct star_data {
    setstest::page page;
    setstest::nodes nodes;
    setstest::extracts extracts;
    std::string text = "*";
    ext_data_label label{};
    ext_data_entry entry{};
    ls_item_set item{};
    ls_data_set datum{};
    ls_item_set* items[1] = {&item};
    ls_data_set* data[1] = {&datum};
    ls_cell_matrix m{};
    std::vector<ocr_doc_char*> chars;

    explicit star_data(int data_chars) {
        ls_node_info* parent = nodes.add();
        ls_node_info* child = nodes.add(parent);
        for (int k = 0; k < data_chars; ++k) chars.push_back(page.glyph(100 + k * 12, 0));
        item.extract = extracts.at(box(100, 0, 123, 19));  // the first two characters
        item.node_info = parent;
        label.text = &text[0];
        entry.labels = &label;
        entry.label_count = 1;
        datum.keyword_entry = &entry;
        datum.node_info = child;
        datum.extract = formtest::make_extract({});
        m.item_sets = items, m.item_set_count = 1;
        m.data_sets = data, m.data_set_count = 1;
        nodes.into(&m);
        refill();
    }
    // The extract over the characters again, marks B 2.
    void refill() {
        ext_word_extract* x = datum.extract;
        ocr_mem_free(x->chars, OCR_MEM_HERE);
        ocr_mem_free(x->char_values, OCR_MEM_HERE);
        ocr_mem_free(x->marks_b, OCR_MEM_HERE);
        const size_t n = chars.size();
        x->chars = static_cast<ocr_doc_char**>(ocr_mem_calloc(n + 1, sizeof(ocr_doc_char*), OCR_MEM_HERE));
        x->char_values = static_cast<int32_t*>(ocr_mem_calloc(n + 1, sizeof(int32_t), OCR_MEM_HERE));
        x->marks_b = static_cast<int32_t*>(ocr_mem_calloc(n + 1, sizeof(int32_t), OCR_MEM_HERE));
        for (size_t k = 0; k < n; ++k) x->chars[k] = chars[k], x->char_values[k] = int32_t(k), x->marks_b[k] = 2;
        x->num = x->w_num = x->mark_b_count = int32_t(n);
        x->area = x->e_area = box(100, 0, 100 + int(n) * 12 - 3, 19);
        datum.flags = 0;
    }
    ~star_data() { formtest::free_extract(datum.extract); }
};

TEST_F(SetAdjust, AsteriskDataLoseTheParentItemsCharacters) {
    star_data s(4);
    ASSERT_EQ(ls_make_set_trim_star_data(&s.m, s.page.document(), &params_, state_), 0u);
    const ext_word_extract* x = s.datum.extract;
    ASSERT_EQ(x->num, 2);
    EXPECT_EQ(x->w_num, 2);
    EXPECT_EQ(x->mark_b_count, 2);
    EXPECT_EQ(x->chars[0], s.chars[2]);
    EXPECT_EQ(x->char_values[0], 2);
    EXPECT_EQ(x->area.left, 124);
    EXPECT_EQ(x->e_area.right, 145);
    EXPECT_EQ(s.datum.flags, 0);

    // Data that does not begin with "*" stay whole.
    s.refill();
    s.text = "A*";
    s.label.text = &s.text[0];
    ASSERT_EQ(ls_make_set_trim_star_data(&s.m, s.page.document(), &params_, state_), 0u);
    EXPECT_EQ(s.datum.extract->num, 4);
}

TEST_F(SetAdjust, AsteriskDataCutAtEveryPositionGet0x1000) {
    star_data s(2);
    ASSERT_EQ(ls_make_set_trim_star_data(&s.m, s.page.document(), &params_, state_), 0u);
    EXPECT_EQ(s.datum.extract->num, 0);
    EXPECT_EQ(s.datum.flags, 0x1000);
    const ocr_rect zero{};
    EXPECT_EQ(std::memcmp(&s.datum.extract->area, &zero, sizeof zero), 0);
}

TEST_F(SetAdjust, RefusedMemoryLeavesEveryRecordAsItWas) {
    // The trim: the extract keeps every position when its kept arrays cannot be made.
    star_data s(4);
    for (long k = 0; k < 3; ++k) {
        s.refill();
        colortest::fail_at(k);
        EXPECT_EQ(ls_make_set_trim_star_data(&s.m, s.page.document(), &params_, state_), 0x10001u);
        colortest::reset();
        EXPECT_EQ(s.datum.extract->num, 4);
        EXPECT_EQ(s.datum.extract->chars[0], s.chars[0]);
        EXPECT_EQ(s.datum.extract->mark_b_count, 4);
    }
    // The stroke lines and the re-admission.
    std::vector<ocr_doc_char*> line;
    for (int k = 0; k < 12; ++k) line.push_back(page_.glyph(100 + k * 12, 50, {'|'}));
    page_.line(line);
    colortest::fail_at(0);
    EXPECT_EQ(ls_make_set_exclude_stroke_lines(page_.document(), &params_, state_), 0x10001u);
    colortest::reset();
    EXPECT_EQ(excluded(), 0);
    // The marks, the spot-node counters and the admission's list.
    for (long k = 0; k < 4; ++k) {
        readmission r(box(150, 41, 250, 61));
        colortest::fail_at(k);
        EXPECT_EQ(ls_make_set_table(&params_, state_, &r.m, nullptr, nullptr, nullptr), 0x10001u) << k;
        colortest::reset();
        EXPECT_EQ(r.item->item_set_count, 0);
    }
}

}  // namespace
