// Layout-structure recognition of a drawn page as a host calls it: a ruled 3 x 3 table at a
// place that is no multiple of 8, its header row coloured, text in its cells, and two text
// blocks beside it; 24-bit and 1-bit pages at 200 and 300 dpi, tables from the area
// recognition's extraction and from the newer table engine.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include "road_support.h"

namespace roadtest {
namespace {

using layout_fn = ocr_status(WINAPI*)(const ocr_document_input*, const void*, ocr_document_structure**);
using free_fn = ocr_status(WINAPI*)(ocr_document_structure*, void*);

// The drawn page at 200 dpi; at 300 dpi every place is 1.5 times as far (glyphs keep their size).
struct table_page {
    int scale2;  // twice the scale
    std::vector<int> xs, ys;
    const char* texts[3][3] = {{"AB", "CD", "DA"}, {"12", "34", "56"}, {"78", "90", "13"}};
    box beside[2];
    const char* beside_text[2] = {"ABCD", "1234"};
    canvas c;
    static constexpr rgb kHeader{150, 190, 255};
    int at(int v) const { return v * scale2 / 2; }
    explicit table_page(int dpi)
        : scale2(dpi == 300 ? 3 : 2), c(at(1300), at(800)) {
        for (int x : {101, 361, 621, 881}) xs.push_back(at(x));
        for (int y : {301, 401, 501, 601}) ys.push_back(at(y));
        c.fill(xs[0], ys[0], xs[3], ys[1], kHeader);
        c.grid(xs, ys, 3);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) c.text(xs[size_t(k)] + at(30), ys[size_t(r)] + at(30), texts[r][k]);
        beside[0] = c.text(at(960), at(320), beside_text[0]);
        beside[1] = c.text(at(960), at(520), beside_text[1]);
    }
    // Cell (row, column) between the outer edges of its rules.
    box cell(int r, int k) const {
        return {xs[size_t(k)], ys[size_t(r)], xs[size_t(k) + 1] + 2, ys[size_t(r) + 1] + 2};
    }
};

struct run_case {
    int bits, dpi;
    uint32_t steps;
};

std::string dump(const ocr_document_structure* d) {
    std::string s;
    char line[256];
    for (uint32_t i = 0; i < d->block_count; ++i) {
        const ocr_doc_block* b = d->blocks[i];
        snprintf(line, sizeof line, "block %u kind %d %s area %p '%s'\n", i, b->kind, str(b->rect).c_str(),
                 static_cast<void*>(b->area), text_of(b).c_str());
        s += line;
    }
    for (uint32_t i = 0; i < d->area_count; ++i) {
        const ocr_doc_area* a = d->areas[i];
        snprintf(line, sizeof line, "area %u %s attr %d bg %d,%d,%d blocks %u\n", i, str(a->rect).c_str(),
                 a->attribute, a->background.color ? a->background.color->red : -1,
                 a->background.color ? a->background.color->green : -1,
                 a->background.color ? a->background.color->blue : -1, a->block_count);
        s += line;
    }
    for (uint32_t i = 0; i < d->rule_count; ++i) {
        const ocr_doc_rule* r = d->rules[i];
        snprintf(line, sizeof line, "rule %u (%d,%d)-(%d,%d) kind %u\n", i, r->x1, r->y1, r->x2, r->y2, r->kind);
        s += line;
    }
    for (uint32_t i = 0; i < d->cell_count; ++i) {
        const ocr_doc_cell* c = d->cells[i];
        snprintf(line, sizeof line, "cell %u (%d,%d)-(%d,%d) flags %u\n", i, c->x1, c->y1, c->x2, c->y2, c->flags);
        s += line;
    }
    return s;
}

class LayoutRoad : public testsupport::RootedTest {
protected:
    void SetUp() override {
        RootedTest::SetUp();
        ocr_.reset(new engine);
        ASSERT_EQ(ocr_->failure(), "");
        layout_ = ocr_->entry<layout_fn>("zuvo_ocr_recognize_layout_structure");
        free_ = ocr_->entry<free_fn>("zuvo_ocr_free_document_structure");
        ASSERT_TRUE(layout_ && free_);
    }
    void TearDown() override {
        ocr_.reset();
        RootedTest::TearDown();
    }
    std::unique_ptr<engine> ocr_;
    layout_fn layout_ = nullptr;
    free_fn free_ = nullptr;
};

// Runs of the page: the bit depth, the resolution and the step flags (tables from the area
// recognition's extraction or from the newer engine; 1-bit pages coloured black on white).
const run_case kRuns[] = {{24, 200, 0x007}, {1, 200, 0x00F}, {24, 300, 0x007}, {1, 300, 0x00F},
                          {24, 200, 0x046}, {24, 300, 0x046}, {1, 300, 0x04E}};

bool overlaps(const ocr_rect& a, const ocr_rect& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}
bool inside(const ocr_rect& r, const box& b) {
    return r.left >= b.x1 && r.right <= b.x2 && r.top >= b.y1 && r.bottom <= b.y2;
}

// Every cell, rule and text block in page pixels where the page has them; the table's text in
// its cells, the text beside it outside it, the header row's colour in the header cells.
TEST_F(LayoutRoad, TablesCellsAndTextComeBackWhereTheyWereDrawn) {
    for (const run_case& rc : kRuns) {
        SCOPED_TRACE(std::to_string(rc.bits) + " bits, " + std::to_string(rc.dpi) + " dpi, steps " +
                     std::to_string(rc.steps));
        table_page p(rc.dpi);
        const std::vector<uint32_t> dib = p.c.dib(rc.bits);
        ocr_bitmap_image image{28, reinterpret_cast<const BYTE*>(dib.data()), rc.dpi, 0, 0,
                               uint16_t(p.c.width() - 1), uint16_t(p.c.height() - 1), nullptr, 0};
        ocr_document_input input{&image, {0}, 0};
        ocr_document_params params{};
        params.size = 40;
        params.categories = kCategories;
        params.max_colors = 16;
        params.steps = rc.steps;
        ocr_document_structure* doc = nullptr;
        ASSERT_EQ(layout_(&input, &params, &doc), 0u);
        ASSERT_NE(doc, nullptr);
        const std::string all = dump(doc);
        // One table block over the drawn table.
        const ocr_doc_block* table = nullptr;
        for (uint32_t i = 0; i < doc->block_count; ++i)
            if (doc->blocks[i]->kind == 1) {
                EXPECT_EQ(table, nullptr) << all;
                table = doc->blocks[i];
            }
        ASSERT_NE(table, nullptr) << all;
        // The block spans the drawn rules; the grid's outer edges may lie a few pixels beyond.
        const box outer{p.xs[0], p.ys[0], p.xs[3] + 2, p.ys[3] + 2};
        EXPECT_TRUE(near(table->rect, outer, 5)) << str(table->rect) << "\n" << all;
        // Its rules on the drawn ones: every end point within 3 pixels of a drawn rule.
        for (uint32_t i = 0; i < table->rule_count; ++i) {
            const ocr_doc_rule* r = table->rules[i];
            const bool horizontal = r->orientation == 1;
            bool drawn = false;
            for (int v : horizontal ? p.ys : p.xs) {
                const int at = horizontal ? r->y1 : r->x1;
                drawn |= at >= v - 3 && at <= v + 5;
            }
            EXPECT_TRUE(drawn) << "rule " << r->x1 << "," << r->y1 << "-" << r->x2 << "," << r->y2 << "\n" << all;
            EXPECT_TRUE(r->x1 >= outer.x1 - 3 && r->x2 <= outer.x2 + 3 && r->y1 >= outer.y1 - 3 && r->y2 <= outer.y2 + 3)
                << all;
        }
        // Nine cell areas, each inside a drawn cell (3 pixels of slack) and centred on it within
        // 3 pixels of the page the run worked on (a colour page above 200 dpi is worked at half
        // its resolution), holding its text.
        const int f = rc.bits == 24 && rc.dpi > 200 ? 2 : 1;
        int cells = 0;
        for (uint32_t a = 0; a < table->area_count; ++a) {
            const ocr_doc_area* area = table->areas[a];
            if (!area || area->attribute < 0) continue;
            ++cells;
            int row = -1, col = -1;
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 3; ++k) {
                    const box c = p.cell(r, k);
                    const ocr_rect& a = area->rect;
                    const bool within = inside(a, box{c.x1 - 3, c.y1 - 3, c.x2 + 3, c.y2 + 3});
                    const bool centred = abs((a.left + a.right) - (c.x1 + c.x2)) <= 6 * f &&
                                         abs((a.top + a.bottom) - (c.y1 + c.y2)) <= 6 * f;
                    if (within && centred) row = r, col = k;
                }
            ASSERT_GE(row, 0) << "cell area " << str(area->rect) << "\n" << all;
            std::string text;
            for (uint32_t b = 0; b < area->block_count; ++b) text += text_of(area->blocks[b]);
            EXPECT_EQ(text, p.texts[row][col]) << str(area->rect);
            if (rc.bits == 24) {
                // The header row's colour measured inside the header cells, white below.
                ASSERT_NE(area->background.color, nullptr);
                const rgb want = row == 0 ? table_page::kHeader : kWhite;
                const ocr_palette_color& got = *area->background.color;
                EXPECT_NEAR(got.red, want.r, 24) << str(area->rect);
                EXPECT_NEAR(got.green, want.g, 24) << str(area->rect);
                EXPECT_NEAR(got.blue, want.b, 24) << str(area->rect);
            }
        }
        EXPECT_EQ(cells, 9) << all;
        // The two text blocks beside the table: in the page area, outside the table, read.
        const ocr_doc_area* page = doc->root;
        std::vector<std::string> beside;
        for (uint32_t b = 0; b < page->block_count; ++b) {
            const ocr_doc_block* k = page->blocks[b];
            if (k->kind != 0) continue;
            EXPECT_FALSE(overlaps(k->rect, table->rect)) << str(k->rect) << "\n" << all;
            beside.push_back(text_of(k));
            EXPECT_TRUE(inside(k->rect, box{p.beside[0].x1 - 10, p.beside[0].y1 - 10, p.beside[0].x2 + 10,
                                            p.beside[1].y2 + 10}))
                << str(k->rect);
        }
        EXPECT_EQ(beside, (std::vector<std::string>{p.beside_text[0], p.beside_text[1]})) << all;
        free_(doc, nullptr);
    }
}

}  // namespace
}  // namespace roadtest
