// Table and figure segmentation of a region and the level loop over the sub-regions that
// tables yield, with the table library finding the drawn tables.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "O9ipocrcore_table.h"
#include "doc_tablefigure.h"
#include "doc_tablefigure_color.h"
#include "memcorewrapper.h"
#include "globaldata.h"
#include "memfree.h"
#include "segment_doubles.h"
#include "segment_page.h"

namespace {

using testsupport::bit_page;

ocr_image_args args_of(const bit_page& p, int sx = 0, int sy = 0, int ex = -1, int ey = -1) {
    return {OCR_IMAGE_WORD(300, p.stride), p.height, p.bits.data(), OCR_POINT(sx, sy),
            OCR_POINT(ex < 0 ? p.width - 1 : ex, ey < 0 ? p.height - 1 : ey), nullptr, 0};
}

struct owned_result {
    ocr_segment_result r{};
    ~owned_result() { zuvo_ocr_free_segment_result(&r); }
    std::vector<int> kinds() const {
        std::vector<int> k;
        for (int i = 0; i < r.area_count; ++i) k.push_back(r.areas[i].kind);
        return k;
    }
    int count(int kind) const {
        int n = 0;
        for (int k : kinds()) n += k == kind;
        return n;
    }
};

// Each table area's runs lie inside the result's arrays and end with their terminators.
void expect_closed_runs(const ocr_segment_result& r) {
    for (int i = 0; i < r.area_count; ++i) {
        const ocr_segment_area& a = r.areas[i];
        if (a.kind != 1) continue;
        ASSERT_GE(a.first_group, r.groups);
        ASSERT_LT(a.first_group, r.groups + r.group_count);
        ASSERT_GE(a.first_rule, r.rules);
        ASSERT_LT(a.first_rule, r.rules + r.rule_count);
        ASSERT_GE(a.first_cell, r.cells);
        ASSERT_LT(a.first_cell, r.cells + r.cell_count);
        const ocr_segment_group* g = a.first_group;
        while (g < r.groups + r.group_count && g->mark1 != -1) ++g;
        ASSERT_LT(g, r.groups + r.group_count) << "the groups end";
        EXPECT_EQ(g->mark2, -1);
        EXPECT_GT(g, a.first_group);
        const ocr_segment_rule* l = a.first_rule;
        while (l < r.rules + r.rule_count && l->kind != 12) ++l;
        ASSERT_LT(l, r.rules + r.rule_count) << "the rules end";
        EXPECT_GT(l, a.first_rule);
        const ocr_segment_cell* c = a.first_cell;
        while (c < r.cells + r.cell_count && c->flag != -1) ++c;
        ASSERT_LT(c, r.cells + r.cell_count) << "the cells end";
        EXPECT_GT(c, a.first_cell);
        EXPECT_EQ(a.direction, 3);
    }
}

int progress_stop() { return 0; }
int progress_calls = 0;
int progress_third_stops() { return ++progress_calls >= 3 ? 0 : 1; }

class TableFigure : public ::testing::Test {
protected:
    void SetUp() override { segdouble::bind_table_library(); }
};

TEST_F(TableFigure, SelectionKeepsTheComponentsAboveTheCutThatLeavesAtMost65535) {
    std::vector<ocr_cc_rect> comps;
    auto add = [&](int n, int side) {
        for (int i = 0; i < n; ++i)
            comps.push_back({uint16_t(comps.size() + 1), 0, 0, uint16_t(side - 1), uint16_t(side > 2 ? 1 : 0), 0, 0});
    };
    add(50000, 7);
    add(10000, 5);
    add(10000, 4);
    add(5000, 2);
    ocr_cc_rect* kept = nullptr;
    int n = 0;
    ASSERT_EQ(doc_tablefigure_select_components(comps.data(), int(comps.size()), &kept, &n), 0);
    EXPECT_EQ(n, 60000);
    for (int i = 0; i < n; ++i) EXPECT_GT(kept[i].x2 - kept[i].x1 + 1, 4) << i;
    ocr_mem_free(kept, OCR_MEM_HERE);
    std::vector<ocr_cc_rect> small(10, ocr_cc_rect{1, 0, 0, 2, 2, 0, 0});
    EXPECT_EQ(doc_tablefigure_select_components(small.data(), 10, &kept, &n), 8);
}

TEST_F(TableFigure, TwoFramesOfOneAreaGiveTwoTablesWithClosedRuns) {
    bit_page p(400, 320);
    p.table(40, 40, 180, 280, 2, 2);
    p.table(221, 40, 360, 280, 2, 2);
    owned_result out;
    ASSERT_EQ(zuvo_ocr_tablefigure(args_of(p), &out.r), 0u);
    ASSERT_EQ(out.kinds(), (std::vector<int>{1, 1}));
    EXPECT_EQ((std::vector<int>{out.r.areas[0].x1, out.r.areas[0].x2, out.r.areas[1].x1, out.r.areas[1].x2}),
              (std::vector<int>{40, 182, 218, 362}));
    EXPECT_EQ(out.r.group_count, 10) << "four cells and an end mark each";
    expect_closed_runs(out.r);
    // Each table's cells in page coordinates, within its own box.
    for (int t = 0; t < 2; ++t) {
        const ocr_segment_area& a = out.r.areas[t];
        for (const ocr_segment_group* g = a.first_group; g->mark1 != -1; ++g) {
            EXPECT_GE(g->x1, a.x1) << t;
            EXPECT_LE(g->x2, a.x2) << t;
        }
    }
    EXPECT_EQ(out.r.areas[1].first_group->x1, 226);

    // After the merge of the level loop the pointers still name each table's runs.
    owned_result merged;
    ASSERT_EQ(zuvo_ocr_segment3(args_of(p), 4, 1, 0, nullptr, 50, &merged.r), 0u);
    EXPECT_EQ(merged.count(1), 2);
    EXPECT_EQ(merged.count(0), 1);
    expect_closed_runs(merged.r);
}

TEST_F(TableFigure, AreasWithoutFramesAreFiguresOnlyFromSixTimesTheSize) {
    struct {
        int side;
        ocr_status status;
        int figures;
    } cases[] = {{150, 0x40008u, 0}, {260, 0u, 1}};
    for (const auto& c : cases) {
        bit_page p(320, 320);
        p.fill(20, 20, 20 + c.side - 1, 20 + c.side - 1);  // solid: no frame lines
        owned_result out;
        EXPECT_EQ(zuvo_ocr_tablefigure(args_of(p), &out.r), c.status) << c.side;
        EXPECT_EQ(out.count(2), c.figures) << c.side;
        EXPECT_EQ(out.r.area_count, c.figures) << c.side;
    }
}

TEST_F(TableFigure, AHorizontalRuleAloneGivesOneKindFourArea) {
    bit_page p(400, 300);
    p.fill(50, 150, 349, 152);
    owned_result out;
    ASSERT_EQ(zuvo_ocr_tablefigure(args_of(p), &out.r), 0u);
    ASSERT_EQ(out.kinds(), (std::vector<int>{4}));
    EXPECT_EQ(out.r.areas[0].x1, 50);
    EXPECT_EQ(out.r.areas[0].y2, 152);
}

// The table step's page copy comes back; a drawn table needs no patch, so the copy holds
// the page as it was, and the caller's page is untouched.
TEST_F(TableFigure, PatchesOfTheTableStepComeBackAsAPageCopy) {
    bit_page p(300, 300);
    p.table(20, 20, 279, 279, 3, 3);
    const std::vector<uint8_t> before = p.bits;
    owned_result out;
    ASSERT_EQ(zuvo_ocr_tablefigure(args_of(p), &out.r), 0u);
    EXPECT_EQ(out.kinds(), std::vector<int>{1});
    ASSERT_NE(out.r.page_copy, nullptr);
    EXPECT_EQ(out.r.page_copy->height, 300);
    EXPECT_EQ(std::vector<uint8_t>(out.r.page_copy->bits, out.r.page_copy->bits + before.size()), before);
    EXPECT_NE(out.r.page_copy->bits, p.bits.data());
    EXPECT_EQ(p.bits, before);
}

TEST_F(TableFigure, WideLinesAndStopsAreAnswered) {
    bit_page wide(8192 * 8, 2);
    owned_result out;
    ocr_image_args a = args_of(wide, 0, 0, 100, 1);
    EXPECT_EQ(zuvo_ocr_tablefigure(a, &out.r), 0x20009u);
    EXPECT_EQ(zuvo_ocr_segment3(a, 4, 1, 0, nullptr, 50, &out.r), 0x20009u);

    bit_page p(400, 320);
    p.frame(40, 40, 360, 280);
    for (auto progress : {&progress_stop, &progress_third_stops}) {
        progress_calls = 0;
        owned_result r;
        EXPECT_EQ(zuvo_ocr_segment3(args_of(p), 4, 0, 0, progress, 50, &r.r), 0u);
        EXPECT_EQ(r.r.area_count, 0);
        EXPECT_EQ(r.r.areas, nullptr);
    }
    int cancelled = 0;
    ocr_segment_result direct{};
    ocr_image_args whole = args_of(p);
    EXPECT_EQ(ocrapi_tablefigure(&whole, &progress_stop, 50, &cancelled, &direct, nullptr), 0u);
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(direct.area_count, 0);
}

TEST_F(TableFigure, TheFirstRegionLosesItsMarginOnlyWhenLargeEnoughAndKeepsMeetingHints) {
    bit_page p(200, 200);
    struct {
        int sx, sy, ex, ey;
        ocr_rect want;
    } cases[] = {{5, 5, 25, 44, {5, 5, 25, 44}}, {5, 5, 26, 26, {15, 15, 16, 16}}, {0, 0, 99, 99, {10, 10, 89, 89}}};
    for (const auto& c : cases) {
        ocr_image_args a = args_of(p, c.sx, c.sy, c.ex, c.ey);
        ocr_rect box{};
        ocr_rect* rects = nullptr;
        int n = -1;
        ASSERT_EQ(ocrapi_segment3_top_region(&a, &box, &rects, &n), 0);
        EXPECT_EQ(memcmp(&box, &c.want, sizeof box), 0) << c.ex;
        EXPECT_EQ(n, 0);
        // With text flag 0 the region's one text area shows its bounds.
        owned_result out;
        ASSERT_EQ(zuvo_ocr_segment3(a, 4, 1, 0, nullptr, 50, &out.r), 0u);
        ASSERT_EQ(out.kinds(), (std::vector<int>{0}));
        EXPECT_EQ(out.r.areas[0].x1, c.want.left);
        EXPECT_EQ(out.r.areas[0].y2, c.want.bottom);
        EXPECT_EQ(out.r.areas[0].direction, 2);
    }
    ocr_rect hints[] = {{2, 2, 8, 8}, {5, 50, 30, 60}, {95, 95, 99, 99}};
    ocr_image_args a = args_of(p, 0, 0, 99, 99);
    a.rects = hints;
    a.rect_count = 3;
    ocr_rect box{};
    ocr_rect* rects = nullptr;
    int n = 0;
    ASSERT_EQ(ocrapi_segment3_top_region(&a, &box, &rects, &n), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(rects[0].left, 10);
    EXPECT_EQ(rects[0].right, 30);
    ocr_mem_free(rects, OCR_MEM_HERE);
}

// An outer table whose cell holds a nested table, whose own cell holds nothing.
struct nested_page {
    bit_page page{480, 400};
    nested_page() {
        page.frame(20, 20, 460, 380);
        page.frame(100, 100, 300, 250);
    }
};

TEST_F(TableFigure, TheLevelLimitBoundsHowDeepSubRegionsAreFollowed) {
    struct {
        int levels;
        int regions, tables;
    } cases[] = {{1, 1, 1}, {2, 2, 2}, {0, 3, 2}, {-1, 3, 2}};
    for (const auto& c : cases) {
        nested_page n;
        owned_result out;
        ASSERT_EQ(zuvo_ocr_segment3(args_of(n.page), 4, c.levels, 0, nullptr, 50, &out.r), 0u) << c.levels;
        EXPECT_EQ(out.count(0), c.regions) << c.levels;
        EXPECT_EQ(out.count(1), c.tables) << c.levels;
        expect_closed_runs(out.r);
    }
}

// A frame is a one-cell table: its cell is segmented once as a sub-region of its own (its
// right border line a rule of it) and yields no table, so nothing is queued again.
TEST_F(TableFigure, SubRegionsEqualToOrOutsideTheirRegionAreNotQueuedAgain) {
    bit_page p(400, 320);
    p.frame(40, 40, 360, 280);
    owned_result out;
    ASSERT_EQ(zuvo_ocr_segment3(args_of(p), 4, 0, 0, nullptr, 50, &out.r), 0u);
    std::vector<std::vector<int>> got;
    for (int i = 0; i < out.r.area_count; ++i) {
        const ocr_segment_area& a = out.r.areas[i];
        got.push_back({a.kind, a.x1, a.y1, a.x2, a.y2});
    }
    EXPECT_EQ(got, (std::vector<std::vector<int>>{
                       {0, 10, 10, 389, 309}, {1, 40, 40, 362, 280}, {0, 46, 45, 354, 276}, {5, 354, 45, 354, 276}}));
    expect_closed_runs(out.r);
}

TEST_F(TableFigure, TextFlagOneReadsTheTextBlocksOfEveryRegion) {
    nested_page n;
    n.page.paragraph(130, 210, 1, 5);  // in the nested table's cell, below its sub-region
    owned_result out;
    ASSERT_EQ(zuvo_ocr_segment3(args_of(n.page), 4, 0, 1, nullptr, 50, &out.r), 0u);
    EXPECT_EQ(out.count(1), 2);
    expect_closed_runs(out.r);
    // The glyph line is read as text of the regions that hold it, in page coordinates.
    int holding = 0;
    for (int i = 0; i < out.r.area_count; ++i) {
        const ocr_segment_area& a = out.r.areas[i];
        holding += a.kind == 0 && a.x1 <= 130 && a.y1 <= 210 && a.x2 >= 240 && a.y2 >= 233;
    }
    EXPECT_GE(holding, 1);
}

TEST_F(TableFigure, SecondGenerationFormsReachTheirBodies) {
    bit_page p(100, 100);
    // A blank page gives one whole-region area.
    ocr_segment_result real{};
    EXPECT_EQ(zuvo_ocr_segment4(args_of(p), 4, 1, 0, &real), 0u);
    EXPECT_EQ(real.area_count, 1);
    EXPECT_EQ(zuvo_ocr_free_segment4_result(&real), 0u);
    EXPECT_EQ(real.areas, nullptr);
    EXPECT_EQ(zuvo_ocr_segment4_emf(args_of(p), nullptr, 0, 4, 1, 0, &real), 0u);
    EXPECT_EQ(real.area_count, 1);
    EXPECT_EQ(zuvo_ocr_free_segment4_emf_result(&real), 0u);
}

}  // namespace

// The colour twin of the step on the engine's own layout steps, which the engine binds: a large
// box among character-sized ones is a figure block of the area in table mode 2, and the table
// bridge is the cells library's (no table library here: it answers as for a missing one).
TEST_F(TableFigure, ColourAreaDetectionRunsOnTheEngineLayoutSteps) {
    globaldata_set_table_module(nullptr);
    std::vector<ocr_cc_rect> comps;
    for (int i = 0; i < 30; ++i) {
        const uint16_t x = uint16_t(20 + (i % 10) * 30), y = uint16_t(400 + (i / 10) * 30);
        comps.push_back({uint16_t(i + 1), x, y, uint16_t(x + 19), uint16_t(y + 19), 0, 0});
    }
    comps.push_back({31, 40, 40, 339, 339, 0, 0});
    std::vector<BYTE> bits(size_t(64) * 520, 0);
    const ocr_color_table_images images{bits.data(), 64, 520, 300, nullptr, 0, 0, 0};
    // the white colour page the region lies on, top row first
    std::vector<BYTE> page(sizeof(BITMAPINFOHEADER) + size_t(520) * 524 * 3, 0xFF);
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(page.data());
    *header = BITMAPINFOHEADER{};
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = 520;
    header->biHeight = -524;
    header->biPlanes = 1;
    header->biBitCount = 24;
    const ocr_color_table_context context{header, 8, 4};
    ocr_doc_area area{};
    int stopped = -1;
    ASSERT_EQ(doc_tablefigure_color_detect(&context, &images, comps.data(), int(comps.size()), 100, nullptr, nullptr,
                                           &stopped, &area, nullptr, OCR_COLOR_TABLES_NONE),
              0);
    EXPECT_EQ(stopped, 0);
    ASSERT_EQ(area.block_count, 1u);
    EXPECT_EQ(area.blocks[0]->kind, 2);
    EXPECT_EQ(area.blocks[0]->rect.left, 48);
    EXPECT_EQ(area.blocks[0]->rect.top, 44);
    EXPECT_EQ(area.blocks[0]->rect.right, 347);
    EXPECT_EQ(area.blocks[0]->direction, 0xFF);
    // the first table engine through the bound bridge: no table library, so 0x20010 ends the run
    EXPECT_EQ(doc_tablefigure_color_detect(&context, &images, comps.data(), int(comps.size()), 100, nullptr, nullptr,
                                           &stopped, &area, nullptr, OCR_COLOR_TABLES_FIRST),
              int(OCR_STATUS_MISSING_LIBRARY));
    for (uint32_t i = 0; i < area.block_count; ++i) ocr_mem_free(area.blocks[i], OCR_MEM_HERE);
    ocr_mem_free(area.blocks, OCR_MEM_HERE);
}
