// Whole runs of the version-2 driver over ruled forms with the linked steps; in the first the
// keyword pass is a double filing hand-made keywords.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cell_matrix.h"
#include "color_alloc.h"
#include "golden_tree.h"
#include "convert_record.h"
#include "keyword_pass_fixture.h"
#include "location_support.h"
#include "logical_builders.h"
#include "logical_pipeline.h"
#include "logical_services.h"
#include "make_params.h"
#include "tree_dump.h"

namespace {

using namespace formtest;
using namespace loctest;
using goldentest::expect_golden;

// What the double files: per form node, a keyword on the page and the layout area that
// holds it (the text block of its cell).
struct planned {
    int32_t node;
    ocr_rect area;
    const ocr_doc_block* layout;
};
std::vector<planned> g_plan;
const ls_meta_logical_structure* g_form = nullptr;

template <class T>
T* engine(size_t n) {
    return static_cast<T*>(ocr_mem_calloc(n, sizeof(T), OCR_MEM_HERE));
}

ocr_status keyword_pass(const ocr_document_input*, const void*, ocr_document_structure*,
                        const ls_meta_logical_structure* definition, ls_logical_tree*, ls_state*,
                        ls_node_keywords** sets, void*, uint32_t, int32_t) {
    const int32_t n = definition->node_count + definition->class_count;
    *sets = engine<ls_node_keywords>(size_t(n));
    for (const planned& p : g_plan) {
        const ls_meta_node* node = definition->nodes[p.node];
        ls_meta_string* s = node->strings[0];
        ls_node_keywords* list = &(*sets)[p.node];
        ls_keyword_group* g = nullptr;
        if (node->type == 0) {
            g = list->item_group_count ? list->item_groups[0] : add_item_group(list, &s->items[0]);
        } else {
            g = list->data_group_count ? list->data_groups[0] : add_data_group(list, &s->data[0]);
        }
        ls_keyword* kw = add_keyword(list, g, make_keyword(p.area, 2));
        // The four area arrays as the keyword-area step of the pass leaves them.
        kw->area_count = 1;
        kw->area_matrices = engine<ls_cell_matrix*>(1);
        kw->table_groups = engine<int32_t>(1);
        kw->areas = engine<const ocr_doc_block*>(1);
        kw->areas[0] = p.layout;
        kw->area_cells = engine<ls_matrix_cell*>(1);
    }
    return 0;
}

ocr_status no_lines(ocr_document_structure*, const ls_attribute*, ls_state*) { return 0; }
ocr_status height_20(const ocr_document_input*, const ocr_document_structure*, const ls_attribute*, ls_state* state,
                     int32_t) {
    *state->char_height = 20;
    return 0;
}

class Driver2 : public ::testing::Test {
protected:
    void SetUp() override {
        colortest::reset();
        ls_pipeline_steps s = ls_default_steps();
        s.ls_make_set2_exclude_mark_lines = no_lines;
        s.ls_make_set2_exclude_dotted_runs = no_lines;
        s.ls_estimate_char_height_v2 = height_20;
        s.ls_keyword_pass_v2 = keyword_pass;
        ls_set_pipeline_steps(&s);
        image_.end_x = 1999, image_.end_y = 2999;
        image_.resolution = 400;
        input_.image = &image_;
    }
    void TearDown() override {
        zuvo_ocr_free_logical_tree(trees_, count_);
        ls_set_pipeline_steps(nullptr);
        g_plan.clear();
    }
    ocr_status run(form_v2& form) {
        g_form = form.get();
        return ls_main2_recognize(&input_, nullptr, &page_.d.doc, form.ext(), &trees_, &count_, nullptr, 0, 0);
    }
    page page_;
    ocr_bitmap_image image_{};
    ocr_document_input input_{};
    ls_logical_tree** trees_ = nullptr;
    uint32_t count_ = 0;
};

TEST_F(Driver2, LabelValueFormGivesEachValueItsCell) {
    colortest::grid_table g =
        colortest::add_grid_area(page_.d.page, {{100, 400, 1000}, {100, 200, 300, 400}, "AB/CD/EF"});
    const long live = colortest::live_blocks();
    {
        form_v2 form;
        const char rows[3][2] = {{'A', 'B'}, {'C', 'D'}, {'E', 'F'}};
        for (int i = 0; i < 3; ++i) {
            ls_meta_node* item = form.node(nullptr, 0, 10 + 10 * i, "label");
            form.string(item, {"No"});
            ls_meta_node* data = form.node(item, 1, 11 + 10 * i, "value");
            form.string(data, {}, {{"*"}});
            const ocr_rect l = g.cell(rows[i][0])->rect, v = g.cell(rows[i][1])->rect;
            // Labels fill their cells: no room for a value beside them.
            g_plan.push_back({form.index_of(item), box(l.left + 10, l.top + 20, l.right - 10, l.top + 60),
                              g.cell(rows[i][0])->blocks[0]});
            g_plan.push_back({form.index_of(data), box(v.left + 10, v.top + 20, v.left + 300, v.top + 60),
                              g.cell(rows[i][1])->blocks[0]});
        }
        ASSERT_EQ(run(form), 0u);
        ASSERT_EQ(count_, 1u);
        const ls_logical_tree& t = *trees_[0];
        // The labels are decided; each value (left open by the decision steps, its keyword
        // a candidate) gets the cell on its label's right.
        for (int i = 0; i < 3; ++i) {
            const ls_logical_node* data = t.nodes[2 + 2 * i];
            ASSERT_EQ(data->Node_TYPE, 1u);
            ASSERT_EQ(data->connected_count, 1u);
            const ocr_rect v = g.cell(rows[i][1])->rect;
            EXPECT_EQ(data->connected[0]->Area_flag, 1u);
            EXPECT_EQ(data->connected[0]->left, v.left);
            EXPECT_EQ(data->connected[0]->top, v.top);
            EXPECT_EQ(data->connected[0]->right, v.right);
            EXPECT_EQ(data->connected[0]->bottom, v.bottom);
        }
        expect_golden("label_value_v2", colortest::dump_tree(t));
    }
    zuvo_ocr_free_logical_tree(trees_, count_);
    trees_ = nullptr;
    count_ = 0;
    EXPECT_EQ(colortest::live_blocks(), live);
}

// The same form read by the keyword pass over the real word extraction: the labels and the
// values are characters of the page, found by the pass, and every step is the linked one.
TEST_F(Driver2, KeywordPassOverTheWordExtractionThenEveryLaterStep) {
    colortest::grid_table g =
        colortest::add_grid_area(page_.d.page, {{100, 400, 1000}, {100, 200, 300, 400}, "AB/CD/EF"});
    // One text line per cell, in the cell's text block: a label filling its cell, a value of
    // two digits.
    std::vector<std::unique_ptr<ocr_doc_line>> lines;
    const auto text = [&](char cell, const char* t, int x, int width) {
        const ocr_rect c = g.cell(cell)->rect;
        lines.emplace_back(new ocr_doc_line{});
        ocr_doc_line* line = lines.back().get();
        line->block = g.cell(cell)->blocks[0];
        const int n = int(strlen(t));
        line->x1 = int16_t(c.left + x), line->y1 = int16_t(c.top + 30);
        line->x2 = int16_t(c.left + x + n * width), line->y2 = int16_t(c.top + 60);
        for (int i = 0; i < n; ++i) {
            page_.add_char(box(c.left + x + i * width, c.top + 30, c.left + x + (i + 1) * width - 2, c.top + 60));
            ocr_doc_char* ch = page_.chars.back();
            ch->block = line->block;
            ch->line = line;
            ch->candidates[0].code = uint16_t(uint8_t(t[i]));
            ch->certainty = 1000;
        }
    };
    const char rows[3][2] = {{'A', 'B'}, {'C', 'D'}, {'E', 'F'}};
    const char* values[3] = {"12", "34", "56"};
    const char* labels[3] = {"No", "Id", "Ky"};
    for (int i = 0; i < 3; ++i) {
        text(rows[i][0], labels[i], 10, 140);
        text(rows[i][1], values[i], 20, 25);
    }
    passtest::no_extra_reading reading;
    const long live = colortest::live_blocks();
    {
        form_v2 form;
        for (int i = 0; i < 3; ++i) {
            ls_meta_node* item = form.node(nullptr, 0, 10 + 10 * i, "label");
            form.string(item, {labels[i]});
            ls_meta_node* data = form.node(item, 1, 11 + 10 * i, "value");
            form.string(data, {}, {{"*"}});
        }
        ls_pipeline_steps s = ls_steps();
        s.ls_keyword_pass_v2 = ls_default_steps().ls_keyword_pass_v2;
        s.ls_make_set2_exclude_mark_lines = ls_default_steps().ls_make_set2_exclude_mark_lines;
        s.ls_make_set2_exclude_dotted_runs = ls_default_steps().ls_make_set2_exclude_dotted_runs;
        ls_set_pipeline_steps(&s);
        ASSERT_EQ(run(form), 0u);
        ASSERT_EQ(count_, 1u);
        const ls_logical_tree& t = *trees_[0];
        // Labels decided; each value gets its label's right-hand cell from the data location.
        // The form leaves the step limits at 0, so no value is booked to the label of its own
        // row (one step away); those of the rows below are, over the table path, and the
        // decisions take them for the first two rows: the dump keeps that.
        for (int i = 0; i < 3; ++i) {
            const ls_logical_node* data = t.nodes[2 + 2 * i];
            ASSERT_EQ(data->connected_count, 1u) << i;
            const ocr_rect v = g.cell(rows[i][1])->rect;
            EXPECT_EQ(data->connected[0]->Area_flag, 1u);
            EXPECT_EQ(data->connected[0]->left, v.left);
            EXPECT_EQ(data->connected[0]->top, v.top);
            EXPECT_EQ(data->connected[0]->right, v.right);
            EXPECT_EQ(data->connected[0]->bottom, v.bottom);
        }
        expect_golden("label_value_keyword_pass_v2", colortest::dump_tree(t));
    }
    zuvo_ocr_free_logical_tree(trees_, count_);
    trees_ = nullptr;
    count_ = 0;
    EXPECT_EQ(colortest::live_blocks(), live);
}

}  // namespace
