// The text blocks of a colour area on the engine's own labelling and block segmentation.
#include <gtest/gtest.h>

#include <vector>

#include "memcorewrapper.h"
#include "recognizedocument.h"
#include "segline_tree_extract4.h"
#include "segment_areas.h"
#include "textcolor.h"
#include "profiler.h"
#include "text_pages.h"

namespace {

// A one-bit page where a set bit is ink and the top bit of a byte is its leftmost pixel. Rows are
// padded to whole 4-byte words: a width of 800 gives (800 + 31) / 32 * 4 = 100 bytes. The corners
// passed to fill are inclusive and must lie on the page, since it writes without clamping.
struct page {
    int width, height, stride;
    std::vector<BYTE> bits;
    page(int w, int h) : width(w), height(h), stride((w + 31) / 32 * 4), bits(size_t(stride) * h, 0) {}
    void fill(int x1, int y1, int x2, int y2) {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) bits[size_t(y) * stride + x / 8] |= BYTE(0x80u >> (x % 8));
    }
};

}  // namespace

TEST(ColourTextBlocksEngine, LinesOfGlyphsBecomeTextBlocksWithLines) {
    for (int dpi : {300, 400}) {
        page p(800, 400);
        for (int line = 0; line < 3; ++line)
            for (int k = 0; k < 20; ++k) {
                const int x = 40 + k * 30, y = 40 + line * 50;
                p.fill(x, y, x + 19, y + 27);
            }
        ocr_image_args img{};
        img.resolution_and_stride = OCR_IMAGE_WORD(dpi, p.stride);
        img.height = p.height;
        img.bits = p.bits.data();
        img.start = OCR_POINT(0, 0);
        img.end = OCR_POINT(p.width - 1, p.height - 1);
        // Zeroed memory makes the block list start empty. It comes from the engine's allocator
        // because ocr_mem_free releases it below.
        ocr_doc_area* area = static_cast<ocr_doc_area*>(ocr_mem_calloc(1, sizeof(ocr_doc_area), OCR_MEM_HERE));
        area->rect = {0, 0, uint16_t(p.width - 1), uint16_t(p.height - 1)};
        ocr_document_params params{};
        params.size = 40;
        params.reading_mode = 0;
        ASSERT_EQ(textblockcolor_extract(nullptr, &img, &params, area, 0, nullptr, 0), 0u) << dpi;
        ASSERT_GE(area->block_count, 1u);
        bool text = false;
        for (uint32_t i = 0; i < area->block_count; ++i) {
            const ocr_doc_block* b = area->blocks[i];
            // The link back to the area is checked for each block, before the other kinds are
            // skipped.
            EXPECT_EQ(b->area, area);
            if (b->kind != 0) continue;
            text = true;
            EXPECT_GE(b->line_count, 1u);
            EXPECT_LE(b->rect.left, 40);
            // The limit is 621, so a text block may end up to eight pixels short of the last
            // glyph's right edge at 629.
            EXPECT_GE(b->rect.right, 40 + 19 * 30 + 19 - 8);
        }
        EXPECT_TRUE(text) << dpi;
        // The blocks go first, because they are reached through the area.
        recognizedocument_free_block_list(area);
        ocr_mem_free(area, OCR_MEM_HERE);
    }
}

// With the sub-pixel text image (step 0x200) the area's blocks come from the text-block
// tree, which reads the glyphs it joins (from that image, the context, at its
// magnification; its steps are profiled); without it, from the line extraction.
TEST(ColourTextBlocksEngine, TheSubPixelTextImageSendsTheAreaThroughTheBlockTree) {
    ASSERT_EQ(texttest::install_dictionaries(), 0);
    page p(400, 200);
    for (int k = 0; k < 10; ++k) p.fill(40 + k * 30, 40, 40 + k * 30 + 19, 67);
    ocr_image_args img{};
    img.resolution_and_stride = OCR_IMAGE_WORD(300, p.stride);
    img.height = p.height;
    img.bits = p.bits.data();
    img.end = OCR_POINT(p.width - 1, p.height - 1);
    page magnified(800, 400);
    // The same ten glyphs at twice the size, to agree with the magnification 2 and the 600 dpi
    // passed along: the first, x 40 to 59 and y 40 to 67, becomes x 80 to 119 and y 80 to 135.
    for (int k = 0; k < 10; ++k) magnified.fill(80 + k * 60, 80, 80 + k * 60 + 39, 135);
    ocr_image_args text{};
    text.resolution_and_stride = OCR_IMAGE_WORD(600, magnified.stride);
    text.height = magnified.height;
    text.bits = magnified.bits.data();
    // The pass without the step runs first, so its expected count of 0 cannot be disturbed by a
    // section the tree pass recorded.
    for (uint32_t steps : {0u, OCR_DOC_STEP_SUBPIXEL_TEXT}) {
        SCOPED_TRACE(steps);
        ocr_profile_enable(1);
        ocr_doc_area* area = static_cast<ocr_doc_area*>(ocr_mem_calloc(1, sizeof(ocr_doc_area), OCR_MEM_HERE));
        area->rect = {0, 0, uint16_t(p.width - 1), uint16_t(p.height - 1)};
        ocr_document_params params{};
        params.size = 40;
        params.steps = steps;
        textblockcolor_extract(nullptr, &img, &params, area, 0, &text, 2);
        EXPECT_EQ(ocr_profile_section_count(kTreeExtractLabels[0]), steps ? 1u : 0u);
        ocr_profile_enable(0);
        EXPECT_GE(area->block_count, 1u);
        recognizedocument_free_block_list(area);
        ocr_mem_free(area, OCR_MEM_HERE);
    }
    texttest::remove_dictionaries();
}
