// Whole runs of the version-1 driver over label-value forms with the linked steps: the
// form's keyword sets, the keyword pass over the real word extraction (a blank drawn page,
// so the page reading adds nothing to the characters the layout analysis found), the sets, the nested
// and outer table searches with their keyword connection, table check and character
// collection, the page's flag copy, the item interpolation, the tree, the data location, the
// area-data extension and the item-less passes. Whole runs compare golden tree dumps.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cell_matrix.h"
#include "color_alloc.h"
#include "extractword.src/ext_set_zuvoocr_keyword.h"
#include "form_v1.h"
#include "golden_tree.h"
#include "location_support.h"
#include "logical_alloc.h"
#include "logical_pipeline.h"
#include "logical_services.h"
#include "make_params.h"
#include "node_info.h"
#include "set_records_v1.h"
#include "tree_dump.h"
#include "blank_page.h"
#include "word_extract.h"

namespace {

using loctest::box;

// The best set of a node record on its side: where it lies.
ocr_rect best_place(const ls_node_info* n) {
    ls_item_set* item = nullptr;
    ls_data_set* data = nullptr;
    ls_nodeinfo_best_item_set(n, &item);
    ls_nodeinfo_best_data_set(n, &data);
    return item ? item->extract->area : data ? data->extract->area : ocr_rect{};
}
bool inside(const ocr_rect& r, const ocr_rect& cell) {
    return r.left >= cell.left && r.right <= cell.right && r.top >= cell.top && r.bottom <= cell.bottom;
}

// What the node records hold where a run ends.
struct node_seen {
    uint16_t flags;
    ocr_rect best;
    uint16_t items, data;  // chosen sets
};
struct run_seen {
    std::vector<node_seen> nodes;
    bool reached = false;
};
run_seen* g_seen = nullptr;

void look(const ls_cell_matrix* m) {
    g_seen->reached = true;
    g_seen->nodes.clear();
    for (uint16_t i = 0; i < m->node_count; ++i) {
        const ls_node_info* n = m->node_infos[i];
        g_seen->nodes.push_back({n->flags, best_place(n), n->item_count, n->data_count});
    }
}
// Only looks: the linked scoring's answer is the run's.
ocr_status score_nodes(ls_cell_matrix* outer) {
    const ocr_status st = ls_default_steps().ls_innertable_score_nodes(outer);
    look(outer);
    return st;
}

// A data string's text of one character or more, of any length.
void any_length(zuvoocr_keyword_string& s) {
    s.data[0].strings[0].min_length = 1;
    s.data[0].strings[0].max_length = -1;
}

// A page, the characters its layout analysis found (one line per text, in a layout area) and
// the form: a table node under the root holding four label nodes, each with its value node.
class Driver1 : public ::testing::Test {
protected:
    void SetUp() override {
        colortest::reset();
        ls_pipeline_steps s = ls_default_steps();
        s.ls_innertable_score_nodes = score_nodes;
        ls_set_pipeline_steps(&s);
        g_seen = &seen_;
        make_form(false);
    }
    // A table node under the root holding four label nodes, each with its value node: any
    // text, or (wildcard) the value's first digit and "*", extended at the wildcard. As the
    // form's record node the table node keeps the page's search off its nodes.
    void make_form(bool wildcard, bool record_node = false) {
        form_ = formtest::form_v1{};
        const int root = form_.node(-1, 0, "form");
        const int table = form_.node(root, 0, "table", 1);
        if (record_node) form_.entry(table)->node_flag = 1;
        for (int i = 0; i < 4; ++i) {
            const int label = form_.node(table, 0, "label", uint16_t(10 + 10 * i));
            form_.string(label, {kLabels[i]}, {});
            const int value = form_.node(label, 1, "value", uint16_t(11 + 10 * i));
            if (wildcard)
                any_length(form_.string(value, {}, {{std::string(1, kValues[i][0]) + "*"}}, 0x20));
            else
                form_.string(value, {}, {{"*"}});
            form_.entry(value)->clique_flag = 1;  // evidence climbs from the label
        }
    }
    void TearDown() override {
        release(false);
        ls_set_pipeline_steps(nullptr);
        g_seen = nullptr;
    }
    // The text as characters 26 x 30 at a pitch of 30 on a line of their own in the layout
    // area, as the page's layout analysis found them before the run.
    void text(int x, int y, const char* t) {
        lines_.emplace_back(new ocr_doc_line{});
        ocr_doc_line* line = lines_.back().get();
        const int n = int(strlen(t));
        line->x1 = int16_t(x), line->y1 = int16_t(y), line->x2 = int16_t(x + 30 * n), line->y2 = int16_t(y + 30);
        line->block = &block_;
        texts_.push_back({x, y, t, line});
        page_text(x, y, t, line);
    }
    ocr_status run() {
        const long live = colortest::live_blocks();
        const ocr_status st = attempt();
        release();
        EXPECT_EQ(colortest::live_blocks(), live);
        return st;
    }
    // Characters of the page before the run (layout analysis found them), in a layout area.
    void page_text(int x, int y, const char* t, ocr_doc_line* line = nullptr) {
        const int n = int(strlen(t));
        auto* grown = static_cast<ocr_doc_char**>(ocr_mem_realloc(
            page_.d.doc.chars, sizeof(ocr_doc_char*) * (page_.d.doc.char_count + uint32_t(n)), OCR_MEM_HERE));
        ASSERT_NE(grown, nullptr);
        page_.d.doc.chars = grown;
        for (int i = 0; i < n; ++i) {
            ocr_doc_char* ch = LS_ALLOC(ocr_doc_char, 1);
            ASSERT_NE(ch, nullptr);
            ch->rect = box(x + 30 * i, y, x + 30 * i + 26, y + 30);
            ch->block = &block_;
            ch->line = line;
            ch->candidates[0].code = uint16_t(uint8_t(t[i]));
            ch->certainty = 1000;
            grown[page_.d.doc.char_count++] = ch;
            if (line) {
                // The line lists its characters and gives them its box, as the layout analysis
                // leaves them.
                ch->rect2 = ocr_rect{uint16_t(line->x1), uint16_t(line->y1), uint16_t(line->x2), uint16_t(line->y2)};
                std::vector<ocr_doc_char*>& listed = line_chars_[line];
                listed.push_back(ch);
                line->chars = listed.data();
                line->char_count = uint32_t(listed.size());
            }
        }
    }
    // A run to its end; the tree's dump.
    std::string whole_run() {
        const ocr_status st = attempt();
        EXPECT_EQ(st, 0u);
        EXPECT_EQ(count_, 1u);
        return st == 0 && count_ == 1 ? colortest::dump_tree(*trees_[0]) : std::string();
    }
    // The tree node of a definition node.
    const ls_logical_node* tree_node(int32_t id) const {
        for (uint32_t i = 0; trees_ && trees_[0] && i < trees_[0]->node_count; ++i)
            if (trees_[0]->nodes[i]->Node_ID == id) return trees_[0]->nodes[i];
        return nullptr;
    }
    // The one record of a definition node's tree node; null (a failure) otherwise.
    const ls_char_info* only_record(int32_t id, const std::string& dump) const {
        const ls_logical_node* n = tree_node(id);
        EXPECT_TRUE(n && n->connected_count == 1) << id << "\n" << dump;
        return n && n->connected_count == 1 ? n->connected[0] : nullptr;
    }
    ocr_status attempt() {
        return ls_recognize_logical_tree_v1(&blank_.input, &blank_.options, &page_.d.doc, form_.get(), &trees_,
                                            &count_);
    }
    // The trees and the document's characters; the texts are put back for the next run
    // (other characters of the page are a run's own setup).
    void release(bool restore = true) {
        zuvo_ocr_free_logical_tree(trees_, count_);
        trees_ = nullptr, count_ = 0;
        for (uint32_t i = 0; i < page_.d.doc.char_count; ++i) LS_FREE(page_.d.doc.chars[i]);
        LS_FREE(page_.d.doc.chars);
        page_.d.doc.chars = nullptr, page_.d.doc.char_count = 0;
        line_chars_.clear();
        for (const placed& p : restore ? texts_ : std::vector<placed>{}) page_text(p.x, p.y, p.text, p.line);
    }
    // Every refused allocation ends the run with 0x10001; the run's own end is `end`. The
    // page's own characters (setup) are made again for every run.
    void sweep(ocr_status end, const std::function<void()>& setup = nullptr) {
        long leak = -1, k = 0;
        const long refused = colortest::memory_sweep(
            setup,
            [&] {
                const ocr_status st = attempt();
                EXPECT_EQ(st, colortest::was_refused() ? 0x10001u : end) << "allocation " << k;
                ++k;
            },
            [&] { release(); }, &leak);
        EXPECT_GT(refused, 100);
        EXPECT_EQ(leak, -1);
    }
    // Records 2, 4, 6, 8 are the labels, 3, 5, 7, 9 their values.
    void expect_labels_and_values(const std::vector<ocr_rect>& label_places, const std::vector<ocr_rect>& value_places) {
        ASSERT_EQ(seen_.nodes.size(), 10u);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(kLabels[i]);
            const node_seen& label = seen_.nodes[size_t(2 + 2 * i)];
            const node_seen& value = seen_.nodes[size_t(3 + 2 * i)];
            EXPECT_EQ(label.flags & 1, 1);
            EXPECT_EQ(value.flags & 1, 1);
            EXPECT_TRUE(inside(label.best, label_places[size_t(i)]));
            EXPECT_TRUE(inside(value.best, value_places[size_t(i)]));
        }
    }

    static constexpr const char* kLabels[4] = {"No", "Id", "Ky", "Mo"};
    static constexpr const char* kValues[4] = {"12", "34", "56", "78"};
    struct placed {
        int x, y;
        const char* text;
        ocr_doc_line* line;
    };
    loctest::page page_;
    logicaltest::blank_page blank_{1100, 600};
    std::vector<placed> texts_;
    std::map<ocr_doc_line*, std::vector<ocr_doc_char*>> line_chars_;
    formtest::form_v1 form_;
    std::vector<std::unique_ptr<ocr_doc_line>> lines_;
    ocr_doc_block block_{};
    run_seen seen_;
    ls_logical_tree** trees_ = nullptr;
    uint32_t count_ = 0;
};

// A ruled table of labels and values: the nested-table search settles every label with its
// item and every value with the datum in the cell on its label's right, and its collection
// gives them their sets; the page's flag copy leaves them found. The run goes on to its end;
// every refused allocation ends it with 0x10001 and leaves nothing behind.
TEST_F(Driver1, ATablePageIsSettledByTheNestedSearchAndRunsToItsEnd) {
    colortest::grid_table g = colortest::add_grid_area(page_.d.page, {{100, 400, 1000}, {100, 200, 300, 400, 500}, "AB/CD/EF/GH"});
    const char* cells[4] = {"AB", "CD", "EF", "GH"};
    std::vector<ocr_rect> labels, values;
    for (int i = 0; i < 4; ++i) {
        const ocr_rect l = g.cell(cells[i][0])->rect, v = g.cell(cells[i][1])->rect;
        text(l.left + 20, l.top + 30, kLabels[i]);
        text(v.left + 20, v.top + 30, kValues[i]);
        labels.push_back(l), values.push_back(v);
    }
    EXPECT_EQ(run(), 0u);
    ASSERT_TRUE(seen_.reached);
    expect_labels_and_values(labels, values);
    sweep(0);
}

// The same labels and values on a page without tables: the whole-page search settles them
// and the completion gives each its set; the run goes on to its end.
TEST_F(Driver1, APageWithoutTablesIsSettledByTheWholePageSearch) {
    std::vector<ocr_rect> labels, values;
    for (int i = 0; i < 4; ++i) {
        const int y = 130 + 100 * i;
        text(120, y, kLabels[i]);
        text(420, y, kValues[i]);
        labels.push_back(box(100, y - 10, 400, y + 40)), values.push_back(box(400, y - 10, 1000, y + 40));
    }
    EXPECT_EQ(run(), 0u);
    ASSERT_TRUE(seen_.reached);
    expect_labels_and_values(labels, values);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(seen_.nodes[size_t(2 + 2 * i)].items, 1);
        EXPECT_EQ(seen_.nodes[size_t(3 + 2 * i)].data, 1);
    }
    sweep(0);
}

// The label and value table through every step, the table node the form's record node: each
// value gets one cell-based record, the box of the cell on its label's right.
TEST_F(Driver1, TheLabelValueTableGivesEachValueItsRightHandCell) {
    colortest::grid_table g =
        colortest::add_grid_area(page_.d.page, {{100, 400, 1000}, {100, 200, 300, 400, 500}, "AB/CD/EF/GH"});
    const char* cells[4] = {"AB", "CD", "EF", "GH"};
    for (int i = 0; i < 4; ++i) {
        const ocr_rect l = g.cell(cells[i][0])->rect, v = g.cell(cells[i][1])->rect;
        text(l.left + 20, l.top + 30, kLabels[i]);
        text(v.left + 20, v.top + 30, kValues[i]);
    }
    make_form(false, true);
    const long live = colortest::live_blocks();
    const std::string dump = whole_run();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(kValues[i]);
        const ls_logical_node* value = tree_node(3 + 2 * i);
        ASSERT_NE(value, nullptr);
        ASSERT_EQ(value->connected_count, 1u) << dump;
        EXPECT_EQ(value->connected[0]->Area_flag, 1u);
        loctest::expect_box(value->connected[0], g.cell(cells[i][1])->rect);
    }
    goldentest::expect_golden("label_value_v1", dump);
    release();
    EXPECT_EQ(colortest::live_blocks(), live);
    // Under refused allocations every step down to the item-less passes gives 0x10001.
    sweep(0);
}

// A value whose string ends with the wildcard takes the characters beside it on the page (the
// search joins them to its occurrence).
TEST_F(Driver1, AWildcardValueGainsTheCharactersBesideIt) {
    make_form(true);
    for (int i = 0; i < 4; ++i) {
        const int y = 130 + 100 * i;
        text(120, y, kLabels[i]);
        text(420, y, kValues[i]);
    }
    page_text(482, 130, "90");  // on no line, 6 pixels after the first value
    const std::string dump = whole_run();
    const ls_logical_node* value = tree_node(3);
    ASSERT_NE(value, nullptr);
    ASSERT_EQ(value->connected_count, 1u) << dump;
    EXPECT_STREQ(value->connected[0]->KWD, "1290");
    EXPECT_EQ(value->connected[0]->char_count, 4u);
    EXPECT_EQ(value->connected[0]->right, 538);
    const ls_logical_node* other = tree_node(5);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(other->connected_count, 1u);
    EXPECT_STREQ(other->connected[0]->KWD, "34");
    goldentest::expect_golden("wildcard_v1", dump);
    release();
    // Down to the extension's grown texts, every refused allocation gives 0x10001.
    sweep(0, [this] { page_text(482, 130, "90"); });
}

// A form of one label and its value: any text, or (wildcard) "1" and "*", extended at the
// wildcard.
void label_and_value(formtest::form_v1& form, bool wildcard) {
    form = formtest::form_v1{};
    const int root = form.node(-1, 0, "form");
    const int label = form.node(root, 0, "label", 10);
    form.string(label, {"No"}, {});
    const int value = form.node(label, 1, "value", 11);
    if (wildcard)
        any_length(form.string(value, {}, {{"1*"}}, 0x20));
    else
        form.string(value, {}, {{"*"}});
    form.entry(value)->clique_flag = 1;
}

// Label and value read as one line: the value's place begins at the label, so the
// refinement cuts the run after the separator; the label keeps "No:", the value "12".
TEST_F(Driver1, ALabelAndItsValueOnOneLineAreCutAtTheSeparator) {
    label_and_value(form_, false);
    text(120, 130, "No:12");
    const std::string dump = whole_run();
    const ls_char_info* l = only_record(1, dump);
    const ls_char_info* v = only_record(2, dump);
    ASSERT_TRUE(l && v);
    loctest::expect_box(l, box(120, 130, 206, 160));
    loctest::expect_box(v, box(210, 130, 266, 160));
    release();
    sweep(0);
}

// A label just above a ruled table of two cells and its value in the right-hand one: the
// table's own pairing joins them, the cell-area step gives the value its cell, and the data
// location and the wildcard extension read the value's cell list as the document cell it
// names (a character beyond the cell stays out).
TEST_F(Driver1, ALabelAboveATablePairedWithItsValueGivesTheValueItsCell) {
    colortest::grid_table g = colortest::add_grid_area(page_.d.page, {{100, 400, 1000}, {200, 300}, "AB"});
    label_and_value(form_, true);
    text(420, 160, "No");
    text(420, 205, "12");
    const auto beyond = [this] { page_text(1004, 205, "9"); };
    beyond();
    const std::string dump = whole_run();
    const ls_char_info* l = only_record(1, dump);
    const ls_char_info* v = only_record(2, dump);
    ASSERT_TRUE(l && v);
    // The label was booked in no cell: its area stays, its cell list is emptied.
    EXPECT_EQ(l->Area_flag, 1u);
    loctest::expect_box(l, box(420, 160, 476, 190));
    EXPECT_EQ(l->cell_count, 0u);
    EXPECT_EQ(v->Area_flag, 1u);
    loctest::expect_box(v, g.cell('B')->rect);
    ASSERT_EQ(v->cell_count, 1u);
    EXPECT_EQ(reinterpret_cast<const ocr_doc_area*>(v->cells[0]), g.cell('B'));
    EXPECT_STREQ(v->KWD, "12");
    release();
    sweep(0, beyond);
}

}  // namespace
