// A block reading whose recogniser succeeds with no character: the engine's own recognition
// never answers so (an empty page answers 0x20008 and leaves nothing to fetch), so this one
// case is read by the scripted recogniser of the engine double.
#include <gtest/gtest.h>

#include <string.h>

#include "color_alloc.h"
#include "dib_paint.h"
#include "doc_trees.h"
#include "engine_double.h"
#include "recognizedocument.h"
#include "segmentcolorrecognition.h"

namespace {

using colortest::box;

TEST(EmptyBlockReading, NoCharacterChangesOnlyTheDirection) {
    enginedouble::reset();
    testdib::dib page(testdib::dib_options{60, 40, 8});
    colortest::fill_rect(page, 0, 0, 59, 39, 240);
    ocr_bitmap_image image{};
    image.bitmap = reinterpret_cast<const BYTE*>(page.header());
    image.resolution = 200;
    image.end_x = 59, image.end_y = 39;
    ocr_document_input input{};
    input.image = &image;
    ocr_doc_area* area = colortest::make_area(box(0, 0, 399, 299));
    ocr_doc_block* block = colortest::add_block(area, 0, box(0, 0, 59, 39));
    colortest::add_char(block, 'x', box(1, 1, 5, 5), 7);
    // Size, categories, option byte, reading mode 2.
    uint8_t options[40] = {40, 0, 0, 0, 1, 0, 0, 0, 0, 2};
    enginedouble::next.direction = 1;
    ASSERT_EQ(0u, segmentcolorrecognition_recognize_block(nullptr, &input, options, block, 0));
    EXPECT_EQ(2u, enginedouble::calls[0].options.mode);
    EXPECT_EQ(1, block->direction);
    ASSERT_EQ(1u, block->char_count);
    EXPECT_EQ('x', block->chars[0]->candidates[0].code);
    EXPECT_EQ(7.0, block->chars[0]->size);
    recognizedocument_free_area_tree(area, nullptr);
    enginedouble::reset();
}

}  // namespace
