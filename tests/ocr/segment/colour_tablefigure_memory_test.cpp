// Tables and figures of a colour area with every engine allocation refused in turn: 1 and
// nothing of the call left, on a drawn table found by the table library.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "doc_tablefigure_color.h"
#include "globaldata.h"
#include "memcorewrapper.h"
#include "memcore_blocks.h"
#include "recognizedocument.h"
#include "segment_page.h"
#include "test_root.h"
#include "textcolor.h"
#include "win32/module.h"

namespace {

// The real table library, loaded by name from beside the program, for the test's length.
struct table_library {
    HMODULE module = LoadLibraryA(testsupport::from_program_folder("libO9iptablecore.so").c_str());
    HMODULE previous = globaldata_set_table_module(module);
    ~table_library() {
        globaldata_set_table_module(previous);
        if (module) FreeLibrary(module);
    }
};

// A 512 x 400 region at 300 dpi with a ruled table of 2 x 3 cells, lying at (16, 24) of its
// colour page, where the table is drawn too.
struct table_region {
    testsupport::bit_page bits{512, 400};
    std::vector<BYTE> dib;
    ocr_color_table_images images{};
    ocr_color_table_context context{};
    table_region() {
        bits.table(100, 60, 400, 300, 2, 3);
        const int w = 528, h = 424;
        const size_t row = size_t((w * 3 + 3) / 4 * 4);
        dib.assign(sizeof(BITMAPINFOHEADER) + row * size_t(h), 0xFF);
        auto* header = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
        *header = BITMAPINFOHEADER{};
        header->biSize = sizeof(BITMAPINFOHEADER);
        header->biWidth = w;
        header->biHeight = -h;
        header->biPlanes = 1;
        header->biBitCount = 24;
        BYTE* pixels = dib.data() + sizeof(BITMAPINFOHEADER);
        for (int y = 0; y < bits.height; ++y)
            for (int x = 0; x < bits.width; ++x)
                if (bits.black(x, y)) memset(pixels + size_t(y + 24) * row + size_t(x + 16) * 3, 0, 3);
        images = {bits.bits.data(), 64, 400, 300, nullptr, 0, 0, 0};
        context = {header, 16, 24};
    }
};

// Releases the area's blocks with everything they own, as the area tree's release does.
void free_blocks(ocr_doc_area& area) {
    auto* owner = static_cast<ocr_doc_area*>(ocr_mem_calloc(1, sizeof(ocr_doc_area), OCR_MEM_HERE));
    if (!owner) return;
    owner->blocks = area.blocks;
    owner->block_count = area.block_count;
    for (uint32_t i = 0; i < area.block_count; ++i)
        if (area.blocks[i]) area.blocks[i]->area = owner;
    area.blocks = nullptr;
    area.block_count = 0;
    recognizedocument_free_area_tree(owner, nullptr);
}

// Twenty character-sized components, a wide thin rule, a box and the table's frame.
std::vector<ocr_cc_rect> area_components() {
    std::vector<ocr_cc_rect> c;
    for (int i = 0; i < 20; ++i) {
        const uint16_t x = uint16_t(20 + (i % 10) * 30), y = uint16_t(330 + (i / 10) * 30);
        c.push_back(ocr_cc_rect{uint16_t(i + 1), x, y, uint16_t(x + 19), uint16_t(y + 19), 0, 0});
    }
    c.push_back(ocr_cc_rect{21, 5, 390, 400, 391, 0, 0});
    c.push_back(ocr_cc_rect{22, 420, 20, 505, 120, 0, 0});
    c.push_back(ocr_cc_rect{23, 100, 60, 400, 300, 0, 0});
    return c;
}

// Runs `call` once unrefused (it must give 0 with `want` blocks), then with each of its
// allocations refused: 1 (or no table, where the table library's own allocation was refused)
// and no block of the call left once the area's blocks are released; the table extraction
// adds no block then, the detection keeps in the area the blocks it added before.
template <class Call>
void sweep(Call call, uint32_t want, bool empty_on_failure) {
    {
        ocr_doc_area area{};
        ASSERT_EQ(call(&area), 0);
        ASSERT_EQ(area.block_count, want);
        free_blocks(area);
    }
    int total = 0;
    const size_t before = memtest::live_blocks();
    {
        const int from = fake_memcore_count();
        ocr_doc_area area{};
        ASSERT_EQ(call(&area), 0);
        free_blocks(area);
        memtest::live_blocks(&total, from);
    }
    ASSERT_GT(total, 3);
    for (int n = 1; n <= total; ++n) {
        ocr_doc_area area{};
        fake_memcore_fail_nth(n);
        const int st = call(&area);
        fake_memcore_fail_nth(0);
        // The table library answers an allocation of its own refused as finding no table.
        if (st == 3 || st == 8) EXPECT_EQ(area.block_count, 0u) << "allocation " << n;
        if (st && st != 3 && st != 8) {
            EXPECT_EQ(st, 1) << "allocation " << n;
            if (empty_on_failure) EXPECT_EQ(area.block_count, 0u) << "allocation " << n;
        }
        free_blocks(area);
        EXPECT_EQ(memtest::live_blocks(), before) << "allocation " << n;
    }
}

TEST(ColourTableFigureMemory, EveryRefusedAllocationOfTheTableBlocksGivesOneAndLeavesNothing) {
    table_library library;
    ASSERT_NE(library.module, nullptr);
    table_region r;
    sweep(
        [&](ocr_doc_area* area) {
            int n = 0;
            return gettableframe_color_extract(&r.context, &r.images, OCR_POINT(13, 5), OCR_POINT(511, 399), &n, area,
                                               nullptr, OCR_COLOR_TABLES_FIRST);
        },
        1, true);
}

TEST(ColourTableFigureMemory, DetectionGivesOneOnEveryRefusedAllocationAndKeepsNothingOwned) {
    table_library library;
    ASSERT_NE(library.module, nullptr);
    table_region r;
    const std::vector<ocr_cc_rect> comps = area_components();
    ocr_doc_area probe{};
    int stopped = 0;
    ASSERT_EQ(doc_tablefigure_color_detect(&r.context, &r.images, comps.data(), int(comps.size()), 100, nullptr,
                                           nullptr, &stopped, &probe, nullptr, OCR_COLOR_TABLES_FIRST),
              0);
    const uint32_t blocks = probe.block_count;
    free_blocks(probe);
    EXPECT_GE(blocks, 1u);  // the table
    sweep(
        [&](ocr_doc_area* area) {
            int s = 0;
            return doc_tablefigure_color_detect(&r.context, &r.images, comps.data(), int(comps.size()), 100, nullptr,
                                                nullptr, &s, area, nullptr, OCR_COLOR_TABLES_FIRST);
        },
        blocks, false);
}

// Text blocks of a drawn line of glyph-like blobs at 400 dpi (the labels counted on a copy):
// out of memory or the blocks, and no block of the call left once the area's are released.
TEST(ColourTableFigureMemory, EveryFailedAllocationOfTheTextBlocksGivesMemoryAndLeavesNothing) {
    testsupport::bit_page p(200, 100);
    p.paragraph(20, 20, 1, 5);
    const ocr_image_args img{OCR_IMAGE_WORD(400, p.stride), uint32_t(p.height), p.bits.data(), OCR_POINT(0, 0),
                             OCR_POINT(199, 99), nullptr, 0};
    auto call = [&](ocr_doc_area* area) { return textblockcolor_extract(nullptr, &img, nullptr, area, 0, nullptr, 0); };
    {
        ocr_doc_area area{};
        ASSERT_EQ(call(&area), 0u);
        ASSERT_GE(area.block_count, 1u);
        free_blocks(area);
    }
    int total = 0;
    const size_t before = memtest::live_blocks();
    {
        const int from = fake_memcore_count();
        ocr_doc_area area{};
        ASSERT_EQ(call(&area), 0u);
        free_blocks(area);
        memtest::live_blocks(&total, from);
    }
    ASSERT_GT(total, 3);
    for (int n = 1; n <= total; ++n) {
        ocr_doc_area area{};
        fake_memcore_fail_nth(n);
        const ocr_status st = call(&area);
        fake_memcore_fail_nth(0);
        EXPECT_TRUE(st == 0 || st == 0x10001u) << "allocation " << n << ": " << std::hex << st;
        free_blocks(area);
        EXPECT_EQ(memtest::live_blocks(), before) << "allocation " << n;
    }
}

}  // namespace
