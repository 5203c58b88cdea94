// Tables and figures, and text blocks, of one area of a colour document on the engine's own
// labelling, segmentation and detection, over drawn 1-bit regions.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "dib_paint.h"
#include "doc_trees.h"
#include "engineparam.h"
#include "globaldata.h"
#include "layout_services.h"
#include "memcorewrapper.h"
#include "packed_page.h"
#include "recognizedocument.h"
#include "textcolor.h"

using colortest::box;

namespace {

// A 1-bit page, 1 black, with glyph-like words.
struct page : colortest::packed_page {
    using packed_page::packed_page;
    // Glyph-like blobs of 20 x 24 at a pitch of 28, one line.
    void word(int x, int y, int n) {
        for (int i = 0; i < n; ++i) {
            fill(x + 28 * i, y, x + 28 * i + 3, y + 23);
            fill(x + 28 * i + 16, y, x + 28 * i + 19, y + 23);
            fill(x + 28 * i, y + 10, x + 28 * i + 19, y + 13);
        }
    }
};

using colortest::g_answer;
using colortest::g_events;
using colortest::params_with;
using colortest::record_event;

bool inside(const ocr_rect& r, int x1, int y1, int x2, int y2) {
    return r.left >= x1 && r.top >= y1 && r.right <= x2 && r.bottom <= y2;
}

class ColourAreaSteps : public ::testing::Test {
protected:
    void SetUp() override {
        g_events.clear();
        g_answer = 1;
        globaldata_set_table_module(nullptr);  // the detection finds no table library
    }
    void TearDown() override {
        for (ocr_doc_area* a : areas) {
            recognizedocument_free_block_list(a);
            ocr_mem_free(a, OCR_MEM_HERE);
        }
        segline_set_join_blocks_flag(0);
    }
    ocr_doc_area* area(ocr_rect r, void* owner = nullptr) {
        areas.push_back(colortest::make_area(r, owner));
        return areas.back();
    }
    std::vector<ocr_doc_area*> areas;
};

}  // namespace

TEST_F(ColourAreaSteps, TableStepWorksOnACopyWhenHintsAreGiven) {
    page p(64, 40);
    p.fill(10, 5, 30, 20);
    const std::vector<BYTE> before = p.bits;
    ocr_rect hint = box(12, 6, 20, 10);
    ocr_image_args img = p.args(300, 9, 2, 40, 30);
    img.rects = &hint;
    img.rect_count = 1;
    ocr_doc_area* a = area(box(9, 2, 40, 30));
    uint32_t stop = 0;
    const ocr_document_params params = params_with(record_event);
    ASSERT_EQ(tablefigurecolor_extract(nullptr, &img, &params, a, &stop, nullptr, nullptr, nullptr, 0), 0u);
    EXPECT_EQ(p.bits, before);  // the area's image keeps its pixels
    EXPECT_EQ(stop, 0u);
    EXPECT_GE(g_events.size(), 2u);  // before and after labelling, then the detection's own
    for (const colour_progress_event& e : g_events) EXPECT_EQ(e.area, a);

    // A stop at the first event sets the flag and adds nothing.
    g_answer = 0;
    g_events.clear();
    stop = 0;
    EXPECT_EQ(tablefigurecolor_extract(nullptr, &img, &params, a, &stop, nullptr, nullptr, nullptr, 0), 0u);
    EXPECT_EQ(stop, 1u);
    EXPECT_EQ(g_events.size(), 1u);
    EXPECT_EQ(a->block_count, 0u);
}

TEST_F(ColourAreaSteps, NewTableStepTakesThePageAreaAndTreatsDetailEightAsDone) {
    page p(64, 40);
    ocr_doc_area* a = area(box(0, 0, 63, 39));
    const ocr_image_args img = p.args(300, 0, 0, 0, 0);
    const ocr_document_params params = params_with(record_event);
    uint32_t stop = 0;
    // A page area without ink: the labeller's detail 8, which the step takes as done, and the
    // event after its work.
    EXPECT_EQ(tablefigurecolor_new_table_step(nullptr, &img, nullptr, nullptr, &params, a, &stop, nullptr), 0u);
    EXPECT_EQ(stop, 0u);
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[1].area, a);
    // The table step of an area without ink gives the labeller's detail 8 in stage 4.
    const ocr_image_args whole = p.args(300, 0, 0, 63, 39);
    EXPECT_EQ(tablefigurecolor_extract(nullptr, &whole, &params, a, &stop, nullptr, nullptr, nullptr, 0), 0x40008u);
}

TEST_F(ColourAreaSteps, TextBlocksAreAppendedMovedByTheRegionOrigin) {
    page p(400, 120);
    p.word(40, 40, 5);
    ocr_doc_area* a = area(box(13, 10, 380, 110));
    colortest::add_block(a, 1, box(0, 0, 5, 5));  // kept in front
    const ocr_image_args img = p.args(300, 13, 10, 380, 110);
    const ocr_document_params params = params_with(nullptr, 5, 0x010);
    ASSERT_EQ(textblockcolor_extract(nullptr, &img, &params, a, 0, nullptr, 0), 0u);
    EXPECT_EQ(segline_join_blocks_flag(), 1);  // mode 5 joins blocks
    ASSERT_GE(a->block_count, 2u);
    EXPECT_EQ(a->blocks[0]->kind, 1);
    const ocr_doc_block* b = a->blocks[1];
    EXPECT_EQ(b->area, a);
    EXPECT_EQ(b->kind, 0);
    // In page pixels around the drawn word.
    EXPECT_TRUE(inside(b->rect, 36, 36, 40 + 28 * 4 + 24, 68))
        << b->rect.left << "," << b->rect.top << "-" << b->rect.right << "," << b->rect.bottom;
    EXPECT_LE(b->rect.left, 40);
    EXPECT_GE(b->rect.right, 40 + 28 * 4 + 19);
    ASSERT_GE(b->line_count, 1u);
    EXPECT_EQ(b->lines[0]->block, b);
    EXPECT_LE(b->lines[0]->x1, 40);

    // Mode 4 switches the joining off; a region without ink gives detail 8 and adds nothing.
    const uint32_t blocks = a->block_count;
    const ocr_document_params four = params_with(nullptr, 4, 0x010);
    const ocr_image_args blank = p.args(300, 13, 80, 380, 110);
    EXPECT_EQ(textblockcolor_extract(nullptr, &blank, &four, a, 0, nullptr, 0), 0x40008u);
    EXPECT_EQ(a->block_count, blocks);
    ASSERT_EQ(textblockcolor_extract(nullptr, &img, &four, a, 0, nullptr, 0), 0u);
    EXPECT_EQ(segline_join_blocks_flag(), 0);
}

TEST_F(ColourAreaSteps, TextBlocksOfAHintedRegionOrHighResolutionUseACopy) {
    page p(200, 100);
    p.word(20, 20, 4);
    const std::vector<BYTE> before = p.bits;
    ocr_doc_area* a = area(box(0, 0, 199, 99));
    ocr_rect hint = box(0, 0, 199, 99);
    ocr_image_args img = p.args(300, 0, 0, 199, 99);
    img.rects = &hint;
    img.rect_count = 1;
    // Everything is hinted: no component is left, so no block either.
    EXPECT_EQ(textblockcolor_extract(nullptr, &img, nullptr, a, 0, nullptr, 0), 0x40008u);
    EXPECT_EQ(p.bits, before);
    EXPECT_EQ(a->block_count, 0u);
    // At 400 dpi the labels are counted on a copy: the page keeps its pixels.
    const ocr_image_args high = p.args(400, 0, 0, 199, 99);
    EXPECT_EQ(textblockcolor_extract(nullptr, &high, nullptr, a, 0, nullptr, 0), 0u);
    EXPECT_EQ(p.bits, before);
    EXPECT_GE(a->block_count, 1u);
}

TEST_F(ColourAreaSteps, StampCandidatesAreFoundForThePageAreaOnly) {
    testdib::dib colour = colortest::small_page(200, 150, 24, colortest::kWhite, true);
    colortest::fill_rect(colour, 70, 40, 129, 99, colortest::kRed);
    page p(200, 150);
    p.fill(70, 40, 129, 99);
    const ocr_image_args img = p.args(300, 0, 0, 199, 149);
    struct row {
        uint32_t steps;
        bool cell;
        size_t found;
    } rows[] = {{7 | 0x20, false, 1}, {7 | 0x20, true, 0}, {7, false, 0}};
    for (const row& r : rows) {
        ocr_doc_area* a = area(box(0, 0, 199, 149), r.cell ? this : nullptr);
        const ocr_document_params params = params_with(nullptr, 0, r.steps);
        ocr_stamp_box* list = nullptr;
        uint32_t stop = 0;
        ASSERT_EQ(tablefigurecolor_extract(colour.header(), &img, &params, a, &stop, nullptr, nullptr, &list,
                                           OCR_COLOR_TABLES_NONE),
                  0u);
        size_t n = 0;
        while (list && (list[n].x1 || list[n].y1 || list[n].x2 || list[n].y2)) ++n;
        EXPECT_EQ(n, r.found) << r.steps << " " << r.cell;
        if (n) {
            EXPECT_EQ(list[0].x1, 70);
            EXPECT_EQ(list[0].y2, 99);
        }
        ocr_mem_free(list, OCR_MEM_HERE);
    }
}

// A cell whose frame lines lie inside its region: with the removal asked they leave the image
// before segmentation, so the cell's text block holds the word alone.
TEST_F(ColourAreaSteps, CellFrameLinesLeaveTheImageBeforeSegmentation) {
    page p(400, 140);
    const int lines_[4][4] = {{20, 20, 22, 120}, {20, 20, 380, 22}, {378, 20, 380, 120}, {20, 118, 380, 120}};
    ocr_doc_rule lines[4]{};
    ocr_doc_area* a = area(box(20, 20, 380, 120), this);
    for (int k = 0; k < 4; ++k) {
        lines[k].x1 = uint16_t(lines_[k][0]), lines[k].y1 = uint16_t(lines_[k][1]);
        lines[k].x2 = uint16_t(lines_[k][2]), lines[k].y2 = uint16_t(lines_[k][3]);
        a->frames[k] = &lines[k];
        p.fill(lines_[k][0], lines_[k][1], lines_[k][2], lines_[k][3]);
    }
    p.word(100, 60, 4);
    const ocr_image_args img = p.args(300, 20, 20, 380, 120);
    const ocr_document_params params = params_with(nullptr, 0, 7);
    // Without the removal the frame is a component of the block.
    ASSERT_EQ(textblockcolor_extract(nullptr, &img, &params, a, 0, nullptr, 0), 0u);
    ASSERT_GE(a->block_count, 1u);
    EXPECT_EQ(a->blocks[0]->rect.left, 20);
    EXPECT_EQ(a->blocks[0]->rect.bottom, 120);
    recognizedocument_free_block_list(a);
    ASSERT_EQ(textblockcolor_extract(nullptr, &img, &params, a, 1, nullptr, 0), 0u);
    ASSERT_GE(a->block_count, 1u);
    for (uint32_t i = 0; i < a->block_count; ++i)
        EXPECT_TRUE(inside(a->blocks[i]->rect, 90, 50, 100 + 28 * 3 + 30, 94))
            << a->blocks[i]->rect.left << "," << a->blocks[i]->rect.top << "-" << a->blocks[i]->rect.right << ","
            << a->blocks[i]->rect.bottom;
    for (auto& l : lines) ocr_mem_free(l.areas, OCR_MEM_HERE);
}

TEST_F(ColourAreaSteps, RegionPastTheImageIsCutAtItsEdges) {
    page p(64, 40);
    p.fill(10, 5, 30, 20);
    ocr_doc_area* a = area(box(8, 4, 300, 200));
    const ocr_image_args img = p.args(300, 8, 4, 300, 200);
    const ocr_document_params params = params_with(record_event);
    uint32_t stop = 0;
    ASSERT_EQ(tablefigurecolor_extract(nullptr, &img, &params, a, &stop, nullptr, nullptr, nullptr,
                                       OCR_COLOR_TABLES_NONE),
              0u);
    EXPECT_GE(g_events.size(), 2u);
    const ocr_image_args outside = p.args(300, 100, 50, 300, 200);
    EXPECT_EQ(tablefigurecolor_extract(nullptr, &outside, &params, a, &stop, nullptr, nullptr, nullptr, 0), 0x20002u);
    EXPECT_EQ(textblockcolor_extract(nullptr, &outside, &params, a, 0, nullptr, 0), 0x20002u);
}
