// Reading a block of a colour document with the binary recogniser, and character sizes.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "bitmaptotextimg.h"
#include "bitmapinfoutil.h"
#include "color_alloc.h"
#include "memcorewrapper.h"
#include "dib_paint.h"
#include "doc_trees.h"
#include "engine_double.h"
#include "globaldata.h"
#include "recognizedocument.h"
#include "segmentcolorrecognition.h"

namespace {

using colortest::box;
using testdib::dib;
using testdib::dib_options;

// The options record of the document calls: size, categories, option byte, reading mode.
struct options_record {
    uint8_t bytes[40] = {};
    options_record(uint32_t categories, uint8_t option, uint8_t mode) {
        const uint32_t size = 40;
        memcpy(bytes, &size, 4);
        memcpy(bytes + 4, &categories, 4);
        bytes[8] = option, bytes[9] = mode;
    }
};

struct page_input {
    dib page;
    ocr_bitmap_image image{};
    ocr_document_input input{};
    page_input(int bits, int width, int height, int dpi) : page(dib_options{width, height, bits}) {
        if (bits == 24) colortest::fill_rect(page, 0, 0, width - 1, height - 1, 0xF0F0F0);
        if (bits == 8) colortest::fill_rect(page, 0, 0, width - 1, height - 1, 240);
        image.bitmap = reinterpret_cast<const BYTE*>(page.header());
        image.resolution = dpi;
        image.end_x = uint16_t(width - 1), image.end_y = uint16_t(height - 1);
        input.image = &image;
    }
};

class BlockReading : public ::testing::Test {
protected:
    void SetUp() override { enginedouble::reset(); }
    void TearDown() override {
        if (area) recognizedocument_free_area_tree(area, nullptr);
    }
    ocr_doc_block* block_at(ocr_rect r) {
        area = colortest::make_area(box(0, 0, 399, 299));
        return colortest::add_block(area, 0, r);
    }
    ocr_doc_area* area = nullptr;
};

TEST_F(BlockReading, TextImageSettingsFollowTheResolution) {
    const struct {
        int dpi, m;
        double k;
        int reduction;
    } cases[] = {{200, 2, 0.1, 1}, {300, 1, 0.0, 1}, {330, 1, 0.0, 2}, {100, 3, 0.1, 1}};
    for (const auto& c : cases) {
        ocr_text_image_param p{};
        int32_t H, size;
        int reduction = 0;
        segmentcolorrecognition_text_image_settings(c.dpi, 40, 30, &p, &H, &size, &reduction);
        EXPECT_EQ(c.m, p.magnification) << c.dpi;
        EXPECT_EQ(c.k, p.niblack_k) << c.dpi;
        EXPECT_EQ(c.reduction, reduction) << c.dpi;
    }
}

TEST_F(BlockReading, GreyBlockIsReadFromItsTextImageAndMappedBack) {
    page_input in(8, 200, 120, 200);
    colortest::glyph(in.page, 30, 20, 45, 40, 10);
    ocr_doc_block* block = block_at(box(20, 10, 59, 39));
    enginedouble::next.chars = {enginedouble::result_char('A', ocr_rect{5, 6, 10, 13}),
                                enginedouble::result_char(0xFFFE, ocr_rect{})};
    const options_record opts(0x10001, 1, 0);
    ASSERT_EQ(0u, segmentcolorrecognition_recognize_block(nullptr, &in.input, opts.bytes, block, 0));
    ASSERT_EQ(1u, enginedouble::calls.size());
    const enginedouble::call& c = enginedouble::calls[0];
    EXPECT_EQ(400u, c.args.resolution_and_stride & 0xFFFF);
    EXPECT_EQ(59, c.args.height);  // (30 - 1) x 2 + 1
    EXPECT_EQ(OCR_POINT(0, 0), c.args.start);
    EXPECT_EQ(OCR_POINT(78, 58), c.args.end);
    EXPECT_EQ(0x10001u, c.options.categories);
    EXPECT_EQ(1u, c.options.language);

    // The recogniser saw the colour conversion of the block at m 2, k 0.1.
    BITMAPINFOHEADER* crop = bitmapinfoutil_crop(in.page.header(), 20, 10, 60, 40);
    ASSERT_NE(nullptr, crop);
    std::vector<uint8_t> rows;
    const size_t stride = size_t(bitmapinfoutil_stride(crop));
    std::vector<uint8_t> header(reinterpret_cast<uint8_t*>(crop), bitmapinfoutil_bits(crop));
    reinterpret_cast<BITMAPINFOHEADER*>(header.data())->biHeight = 30;
    for (int y = 0; y < 30; ++y) rows.insert(rows.end(), bitmapinfoutil_row(crop, y), bitmapinfoutil_row(crop, y) + stride);
    ocr_mem_free(crop, __FILE__, __LINE__);
    std::vector<uint8_t> expected(c.bits.size());
    ASSERT_EQ(0u, bitmaptotextimg_convert(reinterpret_cast<BITMAPINFOHEADER*>(header.data()), rows.data(), 12,
                                          ocr_text_image_param{2, 0, 1.0, 0.1}, expected.data(), 1, 1));
    EXPECT_EQ(expected, c.bits);

    // Halved, top-left down and bottom-right up, shifted by the block's corner.
    ASSERT_EQ(2u, block->char_count);
    const ocr_rect r = block->chars[0]->rect;
    EXPECT_EQ(22, r.left);
    EXPECT_EQ(13, r.top);
    EXPECT_EQ(25, r.right);
    EXPECT_EQ(17, r.bottom);
    EXPECT_EQ(1u, block->line_count);
    EXPECT_DOUBLE_EQ(1.16 * 8 / 2, block->chars[0]->size);  // (13 - 6 + 1) / 2, alphanumeric
}

TEST_F(BlockReading, OneBitPageBuildsAndFreesItsOwnRows) {
    page_input in(1, 20, 4, 300);
    in.page.row(0)[0] = 0xFF, in.page.row(0)[1] = 0xFF, in.page.row(0)[2] = 0xFF;
    ocr_doc_block* block = block_at(box(0, 0, 19, 3));
    block->direction = 1;
    const long live = colortest::live_blocks();
    ASSERT_EQ(0u, segmentcolorrecognition_recognize_block(nullptr, &in.input, options_record(1, 0, 5).bytes, block, 2));
    EXPECT_EQ(live, colortest::live_blocks());
    ASSERT_EQ(1u, enginedouble::calls.size());
    const enginedouble::call& c = enginedouble::calls[0];
    EXPECT_EQ(2, c.kind);
    EXPECT_EQ(OCR_IMAGE_WORD(300, 3), c.args.resolution_and_stride);
    EXPECT_EQ(1u, c.options.mode);  // the block's direction
    // Entry 0 white: rows copied, the bits past the width cleared.
    EXPECT_EQ((std::vector<uint8_t>{0xFF, 0xFF, 0xF0}), std::vector<uint8_t>(c.bits.begin(), c.bits.begin() + 3));
}

TEST_F(BlockReading, NoCharacterChangesOnlyTheDirection) {
    page_input in(8, 60, 40, 200);
    ocr_doc_block* block = block_at(box(0, 0, 59, 39));
    colortest::add_char(block, 'x', box(1, 1, 5, 5), 7);
    enginedouble::next.direction = 1;
    ASSERT_EQ(0u, segmentcolorrecognition_recognize_block(nullptr, &in.input, options_record(1, 0, 2).bytes, block, 0));
    EXPECT_EQ(2u, enginedouble::calls[0].options.mode);
    EXPECT_EQ(1, block->direction);
    ASSERT_EQ(1u, block->char_count);
    EXPECT_EQ('x', block->chars[0]->candidates[0].code);
    EXPECT_EQ(7.0, block->chars[0]->size);
}

TEST_F(BlockReading, RecogniserFailuresPassThroughAndEmptyAnswersCount) {
    page_input in(1, 16, 4, 300);
    ocr_doc_block* block = block_at(box(0, 0, 15, 3));
    for (ocr_status s : {0x30003u, 0x20008u}) {
        enginedouble::next.status = s;
        EXPECT_EQ(0u, segmentcolorrecognition_recognize_block(nullptr, &in.input, options_record(1, 0, 0).bytes, block, 1))
            << std::hex << s;
    }
    enginedouble::next.status = 0x30005;
    EXPECT_EQ(0x30005u, segmentcolorrecognition_recognize_block(nullptr, &in.input, options_record(1, 0, 0).bytes, block, 0));
    enginedouble::next.status = 0;
    enginedouble::next.result_status = 0x20003;
    EXPECT_EQ(0x20003u, segmentcolorrecognition_recognize_block(nullptr, &in.input, options_record(1, 0, 0).bytes, block, 0));
}

TEST_F(BlockReading, MemoryFailureKeepsTheOldCharacters) {
    page_input in(1, 16, 4, 300);
    ocr_doc_block* block = block_at(box(0, 0, 15, 3));
    colortest::add_char(block, 'o', box(1, 1, 5, 5), 3);
    enginedouble::next.chars = {enginedouble::result_char('a', ocr_rect{1, 1, 4, 3}),
                                enginedouble::result_char('b', ocr_rect{6, 1, 9, 3}),
                                enginedouble::result_char('c', ocr_rect{11, 1, 14, 3})};
    ocr_status rc = 0;
    colortest::memory_sweep(
        [] {}, [&] { rc = segmentcolorrecognition_recognize_block(nullptr, &in.input, options_record(1, 0, 0).bytes, block, 0); },
        [&] {
            if (rc) {
                EXPECT_EQ(0x20001u, rc);
                EXPECT_TRUE(block->char_count == 1 || block->char_count == 3) << block->char_count;
            }
        });
    EXPECT_EQ(3u, block->char_count);
}

TEST(LineRequest, FieldsOfTheCuttingRequest) {
    ocr_image_args args{};
    args.resolution_and_stride = OCR_IMAGE_WORD(300, 40);
    args.height = 100;
    args.start = OCR_POINT(10, 20);
    args.end = OCR_POINT(200, 80);
    const struct {
        uint32_t mode;
        int category_bit;
        uint16_t direction, categories;
    } cases[] = {{1, 0, 3, 0x8000}, {2, 7, 1, 0x4}, {0, 12, 2, 0x1}};
    for (const auto& c : cases) {
        ocr_recog_options o{c.mode, (1u << c.category_bit) | 0x30000u, 0x5, nullptr};
        segmentcolorrecognition_line_image image{};
        segmentcolorrecognition_line_request q{};
        q.image = &image;
        const uint16_t codes[2] = {0x41, 0x42};
        segmentcolorrecognition_make_line_params(&args, &o, &q, codes, 2);
        EXPECT_EQ(c.direction, q.direction) << c.mode;
        EXPECT_EQ(c.categories, q.categories) << c.category_bit;
        EXPECT_EQ(3u, q.category_high);
        EXPECT_EQ(uint16_t(1u << c.category_bit), q.category_low);
        EXPECT_EQ(1, q.option);
        EXPECT_EQ(0x40000u, q.constant);
        EXPECT_EQ(1, q.one);
        EXPECT_EQ((std::vector<uint16_t>{10, 20, 200, 20, 10, 80, 200, 80}),
                  std::vector<uint16_t>(q.corners, q.corners + 8));
        EXPECT_EQ(201, image.width);
        EXPECT_EQ(40, image.bytes_per_line);
        EXPECT_EQ(300, image.resolution2);
        EXPECT_EQ(codes, q.codes);
    }
}

// ---- Character sizes.

class CharSizes : public ::testing::Test {
protected:
    void SetUp() override {
        enginedouble::reset();
        area = colortest::make_area(box(0, 0, 999, 999));
        block = colortest::add_block(area, 0, box(0, 0, 999, 999));
    }
    void TearDown() override { recognizedocument_free_area_tree(area, nullptr); }
    // A line of n characters of one size at (x, y), then a line end.
    void line(int x, int y, double size, int n = 3, uint16_t code = 0x3042) {
        for (int i = 0; i < n; ++i)
            colortest::add_char(block, code, box(x + 30 * i, y, x + 30 * i + 20, y + int(size) - 1), size);
        colortest::add_char(block, 10, box(0, 0, 0, 0));
    }
    ocr_doc_area* area;
    ocr_doc_block* block;
};

TEST_F(CharSizes, NeighbouringLinesOfNearlyOneSizeAreEvenedOut) {
    const struct {
        std::vector<double> sizes;
        bool columns;
        std::vector<double> expected;  // line sizes / 1.05
    } cases[] = {
        {{20, 24}, false, {22, 22}},
        {{20, 27}, false, {20, 27}},
        {{30, 10, 30}, false, {30, 10, 30}},
        {{20, 21}, true, {20, 21}},
    };
    for (const auto& c : cases) {
        TearDown(), SetUp();
        for (size_t i = 0; i < c.sizes.size(); ++i)
            c.columns ? line(int(i) * 500, 0, c.sizes[i], 2) : line(0, int(i) * 60, c.sizes[i]);
        ASSERT_EQ(1, segmentcolorrecognition_make_lines(block, 0));
        ASSERT_EQ(c.sizes.size(), block->line_count);
        double sum = 0;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            EXPECT_NEAR(1.05 * c.expected[i], block->lines[i]->char_size, 1e-9) << i;
            EXPECT_EQ(block->lines[i]->char_size, block->lines[i]->chars[0]->size);
            sum += block->lines[i]->char_size;
        }
        EXPECT_NEAR(sum / c.sizes.size(), block->char_size, 1e-9);
    }
}

TEST_F(CharSizes, MostlyAlphanumericLinesGetTheLargerMargin) {
    const struct {
        uint32_t encoding;
        int alnum;
        double factor;
    } cases[] = {{OCR_ENCODING_SHIFT_JIS, 8, 1.16}, {OCR_ENCODING_SHIFT_JIS, 7, 1.05},
                 {OCR_ENCODING_ASCII, 10, 1.05},    {OCR_ENCODING_GBK, 8, 1.16}};
    for (const auto& c : cases) {
        TearDown(), SetUp();
        ocr_globals.encoding_mode = c.encoding;
        for (int i = 0; i < 10; ++i)
            colortest::add_char(block, i < c.alnum ? uint16_t('a' + i) : 0x3042, box(30 * i, 0, 30 * i + 20, 19), 20);
        ASSERT_EQ(1, segmentcolorrecognition_make_lines(block, 0));
        ASSERT_EQ(1u, block->line_count);
        EXPECT_NEAR(c.factor * 20, block->lines[0]->char_size, 1e-9) << c.encoding << " " << c.alnum;
    }
}

TEST_F(CharSizes, RunsWithoutSizedCharactersMakeNoLine) {
    colortest::add_char(block, 0xFFFF, box(1, 1, 9, 9), 9);
    colortest::add_char(block, 'a', box(0, 0, 0, 0), 9);
    colortest::add_char(block, 10, box(0, 0, 0, 0));
    line(0, 100, 20);
    ASSERT_EQ(1, segmentcolorrecognition_make_lines(block, 0));
    ASSERT_EQ(1u, block->line_count);
    EXPECT_EQ(3u, block->lines[0]->char_count);
    EXPECT_EQ(0, block->lines[0]->x1);
    EXPECT_EQ(100, block->lines[0]->y1);
    EXPECT_EQ(80, block->lines[0]->x2);
}

TEST_F(CharSizes, UpdateRecomputesExistingLines) {
    line(0, 0, 20);
    line(0, 60, 40);
    ASSERT_EQ(1, segmentcolorrecognition_make_lines(block, 0));
    block->lines[1]->chars[0]->size = 24;
    block->lines[1]->chars[1]->size = 24;
    block->lines[1]->chars[2]->size = 0xFFFF;  // no character: not looked at
    block->lines[1]->chars[2]->candidates[0].code = 0xFFFF;
    block->lines[0]->chars[0]->size = 20;
    EXPECT_EQ(1, segmentcolorrecognition_update_line_sizes(block));
    // 1.05 x 21 (the sizes make_lines wrote) and 1.05 x 24, close enough to be evened out.
    EXPECT_NEAR((1.05 * 21 + 1.05 * 24) / 2, block->lines[0]->char_size, 1e-9);
    EXPECT_NEAR(block->lines[0]->char_size, block->lines[1]->char_size, 1e-9);
}

TEST(CharsizeEstimation, HandsBackTheStructureAlsoWhenReadingFails) {
    enginedouble::reset();
    page_input in(1, 32, 8, 300);
    options_record opts(1, 0, 0);
    ocr_document_structure* s = nullptr;
    EXPECT_EQ(0x20002u, zuvo_ocr_charsize_estimation(nullptr, opts.bytes, &s));
    EXPECT_EQ(0x20002u, zuvo_ocr_charsize_estimation(&in.input, nullptr, &s));
    EXPECT_EQ(0x20002u, zuvo_ocr_charsize_estimation(&in.input, opts.bytes, nullptr));

    enginedouble::next.status = 0x30005;
    const long live = colortest::live_blocks();
    ASSERT_EQ(0x30005u, zuvo_ocr_charsize_estimation(&in.input, opts.bytes, &s));
    ASSERT_NE(nullptr, s);
    ASSERT_NE(nullptr, s->root);
    ASSERT_EQ(1u, s->root->block_count);
    EXPECT_EQ(0u, s->block_count);
    EXPECT_EQ(31, s->root->blocks[0]->rect.right);
    EXPECT_EQ(0, s->root->blocks[0]->kind);
    recognizedocument_free_layout_structure(s, nullptr);
    EXPECT_EQ(live, colortest::live_blocks());

    enginedouble::next = {};
    enginedouble::next.chars = {enginedouble::result_char('a', ocr_rect{1, 1, 4, 6})};
    ASSERT_EQ(0u, zuvo_ocr_charsize_estimation(&in.input, opts.bytes, &s));
    EXPECT_NEAR(1.16 * 6, s->root->blocks[0]->char_size, 1e-9);
    recognizedocument_free_layout_structure(s, nullptr);
    colortest::fail_at(0);
    EXPECT_EQ(1u, zuvo_ocr_charsize_estimation(&in.input, opts.bytes, &s));
    EXPECT_EQ(nullptr, s);
    colortest::reset();
}

}  // namespace
