// Whole runs of the version-2 driver over ruled forms with every step linked: the page's
// characters as its layout analysis found them, a white page image for the keyword pass's
// reading, no mark lines, and the character height estimated from the characters.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cell_matrix.h"
#include "color_alloc.h"
#include "golden_tree.h"
#include "convert_record.h"
#include "blank_page.h"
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

// The driver's defaults give no character-height histogram; these are the version-1
// parameters' own, so the estimate gives the height of the page's characters.
void height_histogram(form_v2& form) {
    ls_attr_string& s = *form.get()->defaults.string;
    s.min_char_height = 10;
    s.histogram_size = 150;
    s.certainty_threshold = 700;
}

// A ruled table of label and value cells with every step linked; the page is white, so the
// keyword pass's reading adds nothing to the characters the layout analysis found.
class Driver2 : public ::testing::Test {
protected:
    void SetUp() override { colortest::reset(); }
    void TearDown() override { zuvo_ocr_free_logical_tree(trees_, count_); }
    ocr_status run(form_v2& form) {
        height_histogram(form);
        return ls_main2_recognize(&blank_.input, &blank_.options, &page_.d.doc, form.ext(), &trees_, &count_, nullptr, 0, 0);
    }
    // One text line in the cell's text block from x (in the cell), characters `width` apart,
    // each 2 narrower, rows top to top + height of the cell.
    void text(const colortest::grid_table& g, char cell, const char* t, int x, int width, int top, int height) {
        const ocr_rect c = g.cell(cell)->rect;
        lines_.emplace_back(new ocr_doc_line{});
        ocr_doc_line* line = lines_.back().get();
        line->block = g.cell(cell)->blocks[0];
        const int n = int(strlen(t));
        line->x1 = int16_t(c.left + x), line->y1 = int16_t(c.top + top);
        line->x2 = int16_t(c.left + x + n * width), line->y2 = int16_t(c.top + top + height);
        for (int i = 0; i < n; ++i) {
            page_.add_char(box(c.left + x + i * width, c.top + top, c.left + x + (i + 1) * width - 2,
                               c.top + top + height));
            ocr_doc_char* ch = page_.chars.back();
            ch->block = line->block;
            ch->line = line;
            ch->candidates[0].code = uint16_t(uint8_t(t[i]));
            ch->certainty = 1000;
        }
    }
    page page_;
    logicaltest::blank_page blank_{2000, 3000};
    std::vector<std::unique_ptr<ocr_doc_line>> lines_;
    ls_logical_tree** trees_ = nullptr;
    uint32_t count_ = 0;
};

// Labels fill their cells, characters 20 high in the cells' lower part (no room for a value
// beside or below them; the estimated height is 20): the labels are decided; each value (left
// open by the decision steps, its keyword a candidate) gets the cell on its label's right.
TEST_F(Driver2, LabelValueFormGivesEachValueItsCell) {
    colortest::grid_table g =
        colortest::add_grid_area(page_.d.page, {{100, 400, 1000}, {100, 200, 300, 400}, "AB/CD/EF"});
    const char rows[3][2] = {{'A', 'B'}, {'C', 'D'}, {'E', 'F'}};
    const char* labels[3] = {"No", "Id", "Ky"};
    const char* values[3] = {"12", "34", "56"};
    for (int i = 0; i < 3; ++i) {
        text(g, rows[i][0], labels[i], 10, 140, 60, 20);
        text(g, rows[i][1], values[i], 10, 145, 60, 20);
    }
    const long live = colortest::live_blocks();
    {
        form_v2 form;
        for (int i = 0; i < 3; ++i) {
            ls_meta_node* item = form.node(nullptr, 0, 10 + 10 * i, "label");
            form.string(item, {labels[i]});
            ls_meta_node* data = form.node(item, 1, 11 + 10 * i, "value");
            form.string(data, {}, {{"*"}});
        }
        ASSERT_EQ(run(form), 0u);
        ASSERT_EQ(count_, 1u);
        const ls_logical_tree& t = *trees_[0];
        for (int i = 0; i < 3; ++i) {
            const ls_logical_node* data = t.nodes[2 + 2 * i];
            ASSERT_EQ(data->Node_TYPE, 1u);
            ASSERT_EQ(data->connected_count, 1u) << colortest::dump_tree(t);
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

// The same form with narrow values left in their cells: the labels and the values are found
// by the keyword pass over the real word extraction.
TEST_F(Driver2, KeywordPassOverTheWordExtractionThenEveryLaterStep) {
    colortest::grid_table g =
        colortest::add_grid_area(page_.d.page, {{100, 400, 1000}, {100, 200, 300, 400}, "AB/CD/EF"});
    // One text line per cell: a label filling its cell, a value of two digits.
    const char rows[3][2] = {{'A', 'B'}, {'C', 'D'}, {'E', 'F'}};
    const char* values[3] = {"12", "34", "56"};
    const char* labels[3] = {"No", "Id", "Ky"};
    for (int i = 0; i < 3; ++i) {
        text(g, rows[i][0], labels[i], 10, 140, 30, 30);
        text(g, rows[i][1], values[i], 20, 25, 30, 30);
    }
    const long live = colortest::live_blocks();
    {
        form_v2 form;
        for (int i = 0; i < 3; ++i) {
            ls_meta_node* item = form.node(nullptr, 0, 10 + 10 * i, "label");
            form.string(item, {labels[i]});
            ls_meta_node* data = form.node(item, 1, 11 + 10 * i, "value");
            form.string(data, {}, {{"*"}});
        }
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
