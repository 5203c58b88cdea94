// Reading a block of a colour document with the engine's own recognition (pages of the
// generated glyphs read with the generated dictionary set), and character sizes.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "bitmaptotextimg.h"
#include "bitmapinfoutil.h"
#include "color_alloc.h"
#include "memcorewrapper.h"
#include "dib_paint.h"
#include "doc_trees.h"
#include "engineparam.h"
#include "globaldata.h"
#include "line_reading.h"
#include "recognizedocument.h"
#include "segmentcolorrecognition.h"
#include "text_pages.h"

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
    // The generated glyph of code with its top-left corner at (x, y), black, at half its size
    // when asked (read at the dictionaries' size from a text image magnified by 2).
    void glyph(uint16_t code, int x, int y, bool half = false) {
        const uint32_t ink = page.bits() == 24 ? 0x101010u : page.bits() == 8 ? 10u : uint32_t(black_bit);
        texttest::plot_glyph(code, x, y, half ? 2 : 1, [&](int px, int py) { page.set(px, py, ink); });
    }
    int black_bit = 1;
};

std::vector<uint16_t> codes_of(const ocr_doc_block* b) {
    std::vector<uint16_t> v;
    for (uint32_t i = 0; i < b->char_count; ++i) v.push_back(texttest::narrow(b->chars[i]->candidates[0].code));
    return v;
}

constexpr uint32_t kCapitals = 0x4 | OCR_OPTION_BASIC_DICTIONARY;
constexpr uint32_t kDigits = 0x2 | OCR_OPTION_BASIC_DICTIONARY;
const std::vector<uint16_t> kAB = {'A', 'B', 0xFFFE};

// A line reader's answer replaced: the status it reports (0: as read).
int g_reader_status = 0;
void fail_readers(ocr_line_reader, int* answer, int* status) {
    if (!g_reader_status) return;
    *answer = 0;
    *status = g_reader_status;
}

class BlockReading : public ::testing::Test {
protected:
    void SetUp() override {
        reset_engine_params();
        ASSERT_EQ(texttest::install_dictionaries(), 0);
    }
    void TearDown() override {
        ocr_set_line_reader_hook(nullptr);
        g_reader_status = 0;
        if (area) recognizedocument_free_area_tree(area, nullptr);
        texttest::remove_dictionaries();
        globaldata_end_thread();  // the reading made this thread's engine work record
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

// A grey page at 200 dpi is read from the block's text image at magnification 2: the glyphs
// drawn at half size are read with the document's categories, and their rectangles come back
// halved and shifted by the block's corner.
TEST_F(BlockReading, GreyBlockIsReadFromItsTextImageAndMappedBack) {
    const struct {
        uint32_t categories;
        bool capitals;
    } cases[] = {{kCapitals, true}, {kDigits, false}};
    for (const auto& c : cases) {
        page_input in(8, 200, 120, 200);
        in.glyph('A', 30, 20, true);
        in.glyph('B', 48, 20, true);
        if (area) recognizedocument_free_area_tree(area, nullptr);
        ocr_doc_block* block = block_at(box(28, 12, 79, 49));  // no indentation before the A
        ASSERT_EQ(0u, segmentcolorrecognition_recognize_block(nullptr, &in.input, options_record(c.categories, 1, 0).bytes,
                                                              block, 0));
        if (!c.capitals) {
            EXPECT_NE(codes_of(block), kAB);  // no capital among the digits
            continue;
        }
        ASSERT_EQ(codes_of(block), kAB);
        for (int k = 0; k < 2; ++k) {
            const ocr_rect r = block->chars[k]->rect;
            const int x = 30 + 18 * k;
            EXPECT_NEAR(r.left, x, 1) << k;
            EXPECT_NEAR(r.top, 20, 1) << k;
            EXPECT_NEAR(r.right, x + texttest::kGlyphW / 2 - 1, 1) << k;
            EXPECT_NEAR(r.bottom, 20 + texttest::kGlyphH / 2 - 1, 1) << k;
        }
        EXPECT_EQ(1u, block->line_count);
        EXPECT_EQ(0, block->direction);
        // The size is the text-image height halved, with the alphanumeric margin.
        EXPECT_NEAR(1.16 * texttest::kGlyphH / 2, block->chars[0]->size, 1.16);
    }
}

// A 1-bit page is read from rows the reading builds and frees itself, black on either colour
// table, with the block's direction as the reading mode.
TEST_F(BlockReading, OneBitPageBuildsAndFreesItsOwnRows) {
    for (bool entry0_white : {true, false}) {
        page_input in(1, 205, 60, 300);
        testdib::dib_options o{205, 60, 1};
        o.entry0_white = entry0_white;
        in.page = testdib::dib(o);
        in.image.bitmap = reinterpret_cast<const BYTE*>(in.page.header());
        in.black_bit = entry0_white ? 1 : 0;
        if (!entry0_white) colortest::fill_rect(in.page, 0, 0, 204, 59, 1);
        in.glyph('A', 4, 10);
        in.glyph('B', 36, 10);
        if (area) recognizedocument_free_area_tree(area, nullptr);
        const long live = colortest::live_blocks();
        ocr_doc_block* block = block_at(box(0, 0, 204, 59));
        // Reading kind 2 is the figure export, which finds no figure in a line of text and
        // leaves nothing to fetch.
        EXPECT_EQ(0x20003u, segmentcolorrecognition_recognize_block(nullptr, &in.input,
                                                                    options_record(kCapitals, 0, 5).bytes, block, 2));
        EXPECT_EQ(0u, block->char_count);
        ASSERT_EQ(0u, segmentcolorrecognition_recognize_block(nullptr, &in.input, options_record(kCapitals, 0, 5).bytes,
                                                              block, 0))
            << entry0_white;
        EXPECT_EQ(codes_of(block), kAB) << entry0_white;
        EXPECT_EQ(0, block->direction);
        EXPECT_NEAR(block->chars[1]->rect.left, 36, 1);
        // What the block holds is all that stays (besides the thread's engine work record):
        // the rows went.
        recognizedocument_free_area_tree(area, nullptr);
        area = nullptr;
        globaldata_end_thread();
        EXPECT_EQ(live, colortest::live_blocks());
    }
}

// Statuses whose low word is 3 or 8 go on to the fetch, which finds nothing pending; others
// are answered as they come. The old characters stay in every case.
TEST_F(BlockReading, RecogniserFailuresPassThroughAndEmptyAnswersReachTheFetch) {
    const struct {
        bool blank;
        int reader_status;
        ocr_status expected;
    } cases[] = {
        {true, 0, 0x20003u},   // nothing on the page: the reading's 0x20008
        {false, 3, 0x20003u},  // the reading's 0x30003
        {false, 5, 0x30005u},
        {false, 14, 0x3000Eu},
    };
    ocr_set_line_reader_hook(fail_readers);
    for (const auto& c : cases) {
        page_input in(1, 101, 60, 300);
        if (!c.blank) in.glyph('A', 10, 10);
        if (area) recognizedocument_free_area_tree(area, nullptr);
        ocr_doc_block* block = block_at(box(0, 0, 100, 59));
        colortest::add_char(block, 'o', box(1, 1, 5, 5), 3);
        g_reader_status = c.reader_status;
        EXPECT_EQ(c.expected, segmentcolorrecognition_recognize_block(nullptr, &in.input,
                                                                      options_record(kCapitals, 0, 0).bytes, block, 0))
            << c.reader_status;
        ASSERT_EQ(1u, block->char_count);
        EXPECT_EQ('o', block->chars[0]->candidates[0].code);
    }
    g_reader_status = 0;
    // Without the dictionaries the reading's own failure is answered.
    texttest::remove_dictionaries();
    page_input in(1, 101, 60, 300);
    in.glyph('A', 10, 10);
    ocr_doc_block* block = area->blocks[0];
    EXPECT_EQ(0x20006u, segmentcolorrecognition_recognize_block(nullptr, &in.input, options_record(kCapitals, 0, 0).bytes,
                                                                block, 0));
    EXPECT_EQ(1u, block->char_count);
}

// Every refused allocation (the reading's own among them) leaves the block with its old
// character, or, when only the lines could not be made, with the new ones.
TEST_F(BlockReading, MemoryFailureKeepsTheOldCharacters) {
    page_input in(1, 140, 60, 300);
    in.glyph('A', 4, 10);
    in.glyph('B', 36, 10);
    in.glyph('C', 68, 10);
    ocr_doc_block* block = nullptr;
    ocr_status rc = 0;
    std::vector<uint16_t> read;
    const long runs = colortest::memory_sweep(
        [&] {
            block = block_at(box(0, 0, 139, 59));
            colortest::add_char(block, 'o', box(1, 1, 5, 5), 3);
        },
        [&] { rc = segmentcolorrecognition_recognize_block(nullptr, &in.input, options_record(kCapitals, 0, 0).bytes, block, 0); },
        [&] {
            if (rc) {
                EXPECT_TRUE(block->char_count == 1 || (rc == 0x20001u && block->char_count == 4))
                    << std::hex << rc << " " << block->char_count;
            }
            read = codes_of(block);
            recognizedocument_free_area_tree(area, nullptr);
            area = nullptr;
            globaldata_end_thread();
        });
    EXPECT_GT(runs, 10);
    EXPECT_EQ(0u, rc);
    EXPECT_EQ(read, (std::vector<uint16_t>{'A', 'B', 'C', 0xFFFE}));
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
        saved_encoding = ocr_globals.encoding_mode;
        ocr_globals.encoding_mode = OCR_ENCODING_SHIFT_JIS;
        area = colortest::make_area(box(0, 0, 999, 999));
        block = colortest::add_block(area, 0, box(0, 0, 999, 999));
    }
    void TearDown() override {
        recognizedocument_free_area_tree(area, nullptr);
        ocr_globals.encoding_mode = saved_encoding;
    }
    // A line of n characters of one size at (x, y), then a line end.
    void line(int x, int y, double size, int n = 3, uint16_t code = 0x3042) {
        for (int i = 0; i < n; ++i)
            colortest::add_char(block, code, box(x + 30 * i, y, x + 30 * i + 20, y + int(size) - 1), size);
        colortest::add_char(block, 10, box(0, 0, 0, 0));
    }
    ocr_doc_area* area;
    ocr_doc_block* block;
    uint32_t saved_encoding = 0;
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
    reset_engine_params();
    page_input in(1, 80, 60, 300);
    in.glyph('A', 20, 10);
    options_record opts(kCapitals, 0, 0);
    ocr_document_structure* s = nullptr;
    EXPECT_EQ(0x20002u, zuvo_ocr_charsize_estimation(nullptr, opts.bytes, &s));
    EXPECT_EQ(0x20002u, zuvo_ocr_charsize_estimation(&in.input, nullptr, &s));
    EXPECT_EQ(0x20002u, zuvo_ocr_charsize_estimation(&in.input, opts.bytes, nullptr));

    // Without the dictionaries the reading fails.
    const long live = colortest::live_blocks();
    ASSERT_EQ(0x20006u, zuvo_ocr_charsize_estimation(&in.input, opts.bytes, &s));
    ASSERT_NE(nullptr, s);
    ASSERT_NE(nullptr, s->root);
    ASSERT_EQ(1u, s->root->block_count);
    EXPECT_EQ(0u, s->block_count);
    EXPECT_EQ(79, s->root->blocks[0]->rect.right);
    EXPECT_EQ(0, s->root->blocks[0]->kind);
    recognizedocument_free_layout_structure(s, nullptr);
    globaldata_end_thread();
    EXPECT_EQ(live, colortest::live_blocks());

    ASSERT_EQ(texttest::install_dictionaries(), 0);
    ASSERT_EQ(0u, zuvo_ocr_charsize_estimation(&in.input, opts.bytes, &s));
    EXPECT_NEAR(1.16 * texttest::kGlyphH, s->root->blocks[0]->char_size, 1.16);
    recognizedocument_free_layout_structure(s, nullptr);
    colortest::fail_at(0);
    EXPECT_EQ(1u, zuvo_ocr_charsize_estimation(&in.input, opts.bytes, &s));
    EXPECT_EQ(nullptr, s);
    colortest::reset();
    texttest::remove_dictionaries();
    globaldata_end_thread();
}

}  // namespace
