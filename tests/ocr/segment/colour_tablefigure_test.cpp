// Tables and figures of a colour area: the component floor, the figure minimum, the
// classification of candidates by table mode, the table blocks of the table library's tables
// found on a drawn region, and the detection on the engine's own layout steps.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "doc_tablefigure_color.h"
#include "globaldata.h"
#include "memcorewrapper.h"
#include "recognizedocument.h"
#include "segment_doubles.h"
#include "segment_page.h"
#include "O9iptablecore.h"
#include "test_root.h"
#include "win32/module.h"

namespace {

ocr_cc_rect box(int w, int h) { return ocr_cc_rect{1, 10, 20, uint16_t(10 + w - 1), uint16_t(20 + h - 1), 0, 0}; }

// The table library for one test: the real one, a fake loaded by its file, or none (the
// program's listener puts the engine's back when the test ends).
struct bound {
    HMODULE module = nullptr;
    explicit bound(const char* library) {
        if (library) module = LoadLibraryA(testsupport::from_program_folder(library).c_str());
        globaldata_set_table_module(module);
    }
    bound() { segdouble::bind_table_library(); }
    ~bound() {
        globaldata_set_table_module(nullptr);
        if (module) FreeLibrary(module);
    }
};

// Releases the area's blocks with everything they own, as the area tree's release does.
void free_blocks(ocr_doc_area& area) {
    auto* owner = static_cast<ocr_doc_area*>(ocr_mem_calloc(1, sizeof(ocr_doc_area), OCR_MEM_HERE));
    ASSERT_NE(owner, nullptr);
    owner->blocks = area.blocks;
    owner->block_count = area.block_count;
    for (uint32_t i = 0; i < area.block_count; ++i)
        if (area.blocks[i]) area.blocks[i]->area = owner;
    area.blocks = nullptr;
    area.block_count = 0;
    recognizedocument_free_area_tree(owner, nullptr);
}

// A 512 x 400 region at 300 dpi, 1 black, lying at (16, 24) of its white colour page (top
// row first).
struct page {
    testsupport::bit_page bits{512, 400};
    ocr_color_table_images images{bits.bits.data(), 64, 400, 300, nullptr, 0, 0, 0};
    std::vector<BYTE> dib = white_page(528, 424);
    ocr_color_table_context context{reinterpret_cast<const BITMAPINFOHEADER*>(dib.data()), 16, 24};
    // The region's black pixels painted black on the colour page too.
    void paint() {
        auto* header = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
        const size_t row = size_t((header->biWidth * 3 + 3) / 4 * 4);
        BYTE* pixels = dib.data() + sizeof(BITMAPINFOHEADER);
        for (int y = 0; y < bits.height; ++y)
            for (int x = 0; x < bits.width; ++x)
                if (bits.black(x, y)) memset(pixels + size_t(y + 24) * row + size_t(x + 16) * 3, 0, 3);
    }
    static std::vector<BYTE> white_page(int w, int h) {
        std::vector<BYTE> d(sizeof(BITMAPINFOHEADER) + size_t((w * 3 + 3) / 4 * 4) * size_t(h), 0xFF);
        auto* header = reinterpret_cast<BITMAPINFOHEADER*>(d.data());
        *header = BITMAPINFOHEADER{};
        header->biSize = sizeof(BITMAPINFOHEADER);
        header->biWidth = w;
        header->biHeight = -h;
        header->biPlanes = 1;
        header->biBitCount = 24;
        return d;
    }
};

}  // namespace

TEST(ColourTableFigure, ComponentFloorKeepsOnlyLargerComponents) {
    struct {
        std::vector<ocr_cc_rect> in;
        int status, kept;
    } cases[] = {
        {{box(3, 3)}, 8, 0},
        {{box(4, 1)}, 0, 1},
        {{box(1, 4), box(3, 3), box(2, 1)}, 0, 1},
        {{box(3, 3), box(4, 1), box(2, 2), box(1, 5)}, 0, 2},
    };
    for (auto& c : cases) {
        ocr_cc_rect* out = nullptr;
        int n = -1, floor = 0;
        EXPECT_EQ(doc_tablefigure_color_select(c.in.data(), int(c.in.size()), &out, &n, &floor), c.status);
        EXPECT_EQ(floor, 3);
        EXPECT_EQ(n, c.kept);
        for (int i = 0; i < n; ++i) EXPECT_GT(std::max(out[i].x2 - out[i].x1, out[i].y2 - out[i].y1) + 1, 3);
        ocr_mem_free(out, OCR_MEM_HERE);
    }
    // Kept in order.
    std::vector<ocr_cc_rect> in{box(3, 3), box(4, 1), box(2, 2), box(1, 5)};
    ocr_cc_rect* out = nullptr;
    int n = 0;
    ASSERT_EQ(doc_tablefigure_color_select(in.data(), 4, &out, &n, nullptr), 0);
    EXPECT_EQ(out[0].x2, 13);
    EXPECT_EQ(out[1].y2, 24);
    ocr_mem_free(out, OCR_MEM_HERE);
}

TEST(ColourTableFigure, ManyComponentsRaiseTheFloor) {
    struct {
        int count, size, floor, status;
    } cases[] = {{70000, 12, 10, 8}, {65535, 12, 3, 0}, {70000, 2, 3, 8}, {66000, 6, 6, 8}};
    for (auto& c : cases) {
        std::vector<ocr_cc_rect> in(size_t(c.count), box(c.size, 1));
        ocr_cc_rect* out = nullptr;
        int n = 0, floor = 0;
        EXPECT_EQ(doc_tablefigure_color_select(in.data(), c.count, &out, &n, &floor), c.status) << c.count;
        EXPECT_EQ(floor, c.floor) << c.count << " of " << c.size;
        EXPECT_EQ(out == nullptr, c.status != 0);
        ocr_mem_free(out, OCR_MEM_HERE);
    }
}

TEST(ColourTableFigure, FigureMinimumFollowsTheResolution) {
    const int cases[][2] = {{200, 120}, {300, 120}, {400, 120}, {600, 180}, {800, 240}};
    for (auto& c : cases) EXPECT_EQ(doc_tablefigure_color_figure_minimum(c[0]), c[1]) << c[0];
}

TEST(ColourTableFigure, ModeTwoMakesNoTableAndKeepsLargeCandidatesAsFigures) {
    bound b;  // the table library is not asked in mode 2
    page p;
    ocr_doc_area area{};
    const ocr_color_candidate cands[] = {{0, 0, 119, 119, 7}, {0, 0, 118, 300, 0}, {10, 10, 200, 129, 0}};
    ocr_color_class_lists lists{};
    int tables = -1;
    ASSERT_EQ(doc_tablefigure_color_classify(&p.context, &p.images, cands, 3, OCR_COLOR_TABLES_NONE, &area, nullptr,
                                             nullptr, nullptr, &lists, &tables),
              0);
    EXPECT_EQ(area.block_count, 0u);
    EXPECT_EQ(tables, 0);
    EXPECT_EQ(lists.count[0], 0);
    ASSERT_EQ(lists.count[2], 2);  // the 119-wide one is no figure
    EXPECT_EQ(lists.items[2][0].word, 7u);
    EXPECT_EQ(lists.items[2][1].x1, 10);
    EXPECT_EQ(lists.kind[2], 2);
    doc_tablefigure_color_free_lists(&lists);
}

// A ruled table drawn on the region: the table library finds it and its records become one
// table block in page pixels (the region's origin plus the corner of the bits it was given).
TEST(ColourTableFigure, FirstEngineTablesBecomeTableBlocksInPagePixels) {
    bound b;
    page p;
    p.bits.table(100, 60, 400, 300, 2, 3);
    p.paint();
    ocr_doc_area area{};
    const ocr_color_candidate cands[] = {{13, 5, 700, 500, 0}};
    ocr_color_class_lists lists{};
    int tables = 0;
    ASSERT_EQ(doc_tablefigure_color_classify(&p.context, &p.images, cands, 1, OCR_COLOR_TABLES_FIRST, &area,
                                             nullptr, nullptr, nullptr, &lists, &tables),
              0);
    EXPECT_EQ(tables, 1);
    EXPECT_EQ(lists.count[0], 1);
    EXPECT_EQ(lists.count[2], 0);
    ASSERT_EQ(area.block_count, 1u);
    const ocr_doc_block* blk = area.blocks[0];
    EXPECT_EQ(blk->area, &area);
    EXPECT_EQ(blk->kind, 1);
    EXPECT_EQ(blk->direction, 2);
    // The table library's box holds its ruled lines with a few pixels to spare.
    auto near = [](int v, int want) { return v >= want - 5 && v <= want + 5; };
    EXPECT_TRUE(near(blk->rect.left, 16 + 100) && near(blk->rect.top, 24 + 60) && near(blk->rect.right, 16 + 400) &&
                near(blk->rect.bottom, 24 + 300))
        << blk->rect.left << "," << blk->rect.top << "-" << blk->rect.right << "," << blk->rect.bottom;
    // Three horizontal and four vertical rules, every one on the page within the table.
    ASSERT_EQ(blk->rule_count, 7u);
    for (uint32_t i = 0; i < blk->rule_count; ++i) {
        const ocr_doc_rule* r = blk->rules[i];
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->block, blk);
        EXPECT_TRUE(r->x1 >= blk->rect.left - 3 && r->x2 <= blk->rect.right + 3 && r->y1 >= blk->rect.top - 3 &&
                    r->y2 <= blk->rect.bottom + 3)
            << i;
    }
    // Six cell areas and the end marker; the cells moved onto the page, the marker not.
    ASSERT_EQ(blk->area_count, 7u);
    int cells = 0;
    for (uint32_t i = 0; i < blk->area_count; ++i) {
        const ocr_doc_area* c = blk->areas[i];
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->owner, blk);
        if (c->attribute == OCR_CELL_END_MARKER) {
            EXPECT_EQ(c->rect.left, 0);
            continue;
        }
        ++cells;
        EXPECT_TRUE(c->rect.left >= blk->rect.left && c->rect.right <= blk->rect.right &&
                    c->rect.top >= blk->rect.top && c->rect.bottom <= blk->rect.bottom)
            << i;
    }
    EXPECT_EQ(cells, 6);
    ASSERT_NE(blk->frame, nullptr);
    doc_tablefigure_color_free_lists(&lists);
    free_blocks(area);
}

// A candidate without a table is kept as a figure; without the table library the run ends
// with its status.
TEST(ColourTableFigure, NoTableMakesAFigureAndAMissingTableLibraryEndsTheRun) {
    for (bool library : {true, false}) {
        SCOPED_TRACE(library);
        std::unique_ptr<bound> b(library ? new bound() : new bound(nullptr));
        page p;
        ocr_doc_area area{};
        const ocr_color_candidate cands[] = {{0, 0, 150, 150, 0}};
        ocr_color_class_lists lists{};
        int tables = -1;
        EXPECT_EQ(doc_tablefigure_color_classify(&p.context, &p.images, cands, 1, OCR_COLOR_TABLES_FIRST, &area,
                                                 nullptr, nullptr, nullptr, &lists, &tables),
                  library ? 0 : int(OCR_STATUS_MISSING_LIBRARY));
        EXPECT_EQ(area.block_count, 0u);
        if (library) {
            EXPECT_EQ(lists.count[2], 1) << "no table found: a figure";
        }
        doc_tablefigure_color_free_lists(&lists);
        int n = -1;
        if (!library) {
            EXPECT_EQ(gettableframe_color_extract(&p.context, &p.images, OCR_POINT(0, 0), OCR_POINT(99, 99), &n, &area,
                                                  nullptr, OCR_COLOR_TABLES_FIRST),
                      int(OCR_STATUS_MISSING_LIBRARY));
        }
    }
}

// Each table block of the newer engine and the region's patch keep a copy of the region's
// rows, taken from the region's first byte: where the region starts within its rows, the last
// row's copy runs past the image by those bytes; it ends with the image, the bytes beyond it
// white.
TEST(ColourTableFigure, TheNewerEnginesRowCopyEndsWithTheImage) {
    page p;
    p.bits.table(100, 60, 400, 300, 2, 3);
    p.paint();
    // The image is the first 399 rows of the buffer; the row beyond it is black.
    p.bits.fill(0, 399, 511, 399);
    p.images.height = 399;
    bound real;
    ocr_doc_area area{};
    tbl_patch_list patches{};
    int n = -1;
    ASSERT_EQ(gettableframe_color_extract(&p.context, &p.images, OCR_POINT(13, 5), OCR_POINT(511, 398), &n, &area,
                                          &patches, OCR_COLOR_TABLES_NEWER),
              0);
    ASSERT_EQ(n, 1);
    // The patch of the region is the same copy.
    ASSERT_EQ(patches.count, 1);
    ASSERT_EQ(patches.items[0].bytes_per_row, 64);
    ASSERT_EQ(patches.items[0].rows, 394);
    EXPECT_EQ(patches.items[0].pixels[size_t(64) * 394 - 1], 0);
    EXPECT_EQ(patches.items[0].pixels[size_t(64) * 394 - 2], p.bits.bits[size_t(398) * 64 + 63]);
    kkcall_free_patches(&patches);
    int copies = 0;
    for (uint32_t i = 0; i < area.block_count; ++i) {
        const ocr_doc_extra* f = area.blocks[i] ? area.blocks[i]->frame : nullptr;
        if (!f || !f->buffer1) continue;
        ++copies;
        // Rows 5 to 398 from byte 1: the copy's last byte would be the first of row 399.
        ASSERT_EQ(f->word0, 64u);
        ASSERT_EQ(f->word1, 394u);
        const BYTE* copy = static_cast<const BYTE*>(f->buffer1);
        EXPECT_EQ(copy[size_t(64) * 394 - 1], 0) << "block " << i;
        EXPECT_EQ(copy[size_t(64) * 394 - 2], p.bits.bits[size_t(398) * 64 + 63]) << "block " << i;
    }
    EXPECT_GE(copies, 1);
    free_blocks(area);
}

TEST(ColourTableFigure, NewerEngineLooksFreeGridUpAtEachCall) {
    page p;
    ocr_doc_area area{};
    int n = -1;
    // No table library, then the delivered one without its FreeGrid entry.
    for (bool library : {false, true}) {
        bound b(nullptr);
        if (library) {
            segdouble::bind_table_library();
            plat::module_set_proc_failure("O9iptablecore", "FreeGrid", true);
        }
        EXPECT_EQ(gettableframe_color_extract(&p.context, &p.images, OCR_POINT(0, 0), OCR_POINT(99, 99), &n, &area,
                                              nullptr, OCR_COLOR_TABLES_NEWER),
                  int(OCR_STATUS_MISSING_LIBRARY))
            << library;
        plat::module_clear_failures();
    }
    // With FreeGrid, the newer engine's grid and cells of a drawn table become the area's
    // table blocks.
    bound real;
    p.bits.table(100, 60, 400, 300, 2, 3);
    p.paint();
    EXPECT_EQ(gettableframe_color_extract(&p.context, &p.images, OCR_POINT(13, 5), OCR_POINT(511, 399), &n, &area,
                                          nullptr, OCR_COLOR_TABLES_NEWER),
              0);
    EXPECT_EQ(n, 1);
    EXPECT_GE(area.block_count, 1u);
    free_blocks(area);
}

TEST(ColourTableFigure, StopBeforeACandidateEndsWithSuccess) {
    bound b(nullptr);  // an extraction would answer 0x20010
    page p;
    ocr_doc_area area{};
    const ocr_color_candidate cands[] = {{0, 0, 150, 150, 0}};
    ocr_color_class_lists lists{};
    int tables = -1;
    EXPECT_EQ(doc_tablefigure_color_classify(&p.context, &p.images, cands, 1, OCR_COLOR_TABLES_FIRST, &area, nullptr,
                                             [](void*) { return 1; }, nullptr, &lists, &tables),
              0);
    EXPECT_EQ(lists.count[2], 0);
}

TEST(ColourTableFigure, ByteImageCopiesOrIsEmpty) {
    const BYTE bytes[6] = {1, 2, 3, 4, 5, 6};
    ocr_doc_extra* f = gettableframe_color_new_byte_image(bytes, 3, 2);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->word0, 3u);
    EXPECT_EQ(f->word1, 2u);
    EXPECT_EQ(memcmp(f->buffer1, bytes, 6), 0);
    ocr_mem_free(f->buffer1, OCR_MEM_HERE);
    ocr_mem_free(f, OCR_MEM_HERE);
    f = gettableframe_color_new_byte_image(bytes, 0, 2);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->word0 | f->word1, 0u);
    EXPECT_EQ(f->buffer1, nullptr);
    ocr_mem_free(f, OCR_MEM_HERE);
}

// ---- the detection of an area, on the engine's own layout steps

namespace {

// Twenty character-sized components, a long thin rule and two large boxes.
std::vector<ocr_cc_rect> area_components() {
    std::vector<ocr_cc_rect> c;
    for (int i = 0; i < 20; ++i) {
        const uint16_t x = uint16_t(20 + (i % 10) * 30), y = uint16_t(20 + (i / 10) * 30);
        c.push_back(ocr_cc_rect{uint16_t(i + 1), x, y, uint16_t(x + 19), uint16_t(y + 19), 0, 0});
    }
    c.push_back(ocr_cc_rect{21, 5, 300, 400, 301, 0, 0});  // rule-like: wide and thin
    return c;
}

}  // namespace

// A 200 x 200 box among character-sized ones is a figure and a wide thin component a rule:
// blocks of the area, moved by the origin (16, 24).
TEST(ColourTableFigure, DetectionTurnsTheLayoutListsIntoBlocks) {
    bound b(nullptr);
    page p;
    std::vector<ocr_cc_rect> comps = area_components();
    comps.push_back(ocr_cc_rect{22, 20, 100, 219, 299, 0, 0});
    ocr_doc_area area{};
    int stopped = -1;
    ASSERT_EQ(doc_tablefigure_color_detect(&p.context, &p.images, comps.data(), int(comps.size()), 0x10064,
                                           nullptr, nullptr, &stopped, &area, nullptr, OCR_COLOR_TABLES_NONE),
              0);
    EXPECT_EQ(stopped, 0);
    std::vector<int> kinds;
    for (uint32_t i = 0; i < area.block_count; ++i) {
        const ocr_doc_block* blk = area.blocks[i];
        kinds.push_back(blk->kind);
        EXPECT_EQ(blk->direction, 0xFF) << i;
        EXPECT_EQ(blk->area, &area) << i;
    }
    ASSERT_EQ(std::count(kinds.begin(), kinds.end(), 2), 1);
    const ocr_doc_block* figure = area.blocks[std::find(kinds.begin(), kinds.end(), 2) - kinds.begin()];
    EXPECT_EQ(figure->rect.left, 20 + 16);
    EXPECT_EQ(figure->rect.top, 100 + 24);
    EXPECT_EQ(figure->rect.right, 219 + 16);
    EXPECT_EQ(figure->rect.bottom, 299 + 24);
    ASSERT_EQ(std::count(kinds.begin(), kinds.end(), 4), 1);
    const ocr_doc_block* rule = area.blocks[std::find(kinds.begin(), kinds.end(), 4) - kinds.begin()];
    EXPECT_EQ(rule->rect.left, 5 + 16);
    EXPECT_EQ(rule->rect.top, 300 + 24);
    EXPECT_EQ(rule->rect.right, 400 + 16);
    EXPECT_EQ(rule->rect.bottom, 301 + 24);
    free_blocks(area);
}

TEST(ColourTableFigure, DetectionStopsOrFailsCleanly) {
    bound b(nullptr);
    page p;
    const std::vector<ocr_cc_rect> comps = area_components();
    {  // a stop at the first check: nothing added
        ocr_doc_area area{};
        int stopped = 0;
        EXPECT_EQ(doc_tablefigure_color_detect(&p.context, &p.images, comps.data(), int(comps.size()), 0,
                                               [](void*) { return 1; }, nullptr, &stopped, &area, nullptr,
                                               OCR_COLOR_TABLES_FIRST),
                  0);
        EXPECT_EQ(stopped, 1);
        EXPECT_EQ(area.block_count, 0u);
    }
    {  // no component above the floor
        const ocr_cc_rect small[] = {box(3, 3), box(2, 1)};
        ocr_doc_area area{};
        int stopped = 0;
        EXPECT_EQ(doc_tablefigure_color_detect(&p.context, &p.images, small, 2, 0, nullptr, nullptr, &stopped, &area,
                                               nullptr, OCR_COLOR_TABLES_NONE),
                  8);
        EXPECT_EQ(area.block_count, 0u);
    }
}
