// The page images of the layout-structure recognition: the page, sub-pixel and text images of
// a page, the magnified text image of the region, the text blocks pasted into the sub-pixel
// image and the magnified region and hints.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "color_alloc.h"
#include "dib_paint.h"
#include "engineparam.h"
#include "globaldata.h"
#include "graytotextimg.h"
#include "memcorewrapper.h"
#include "colordetermine_support.h"
#include "recognizedocument_binarize.h"
#include "test_root.h"

using namespace colortest;

namespace {

// Pixels run from the high bit down and a set bit is ink. The signed high half of
// resolution_and_stride gives the bytes per row, so x = 45 reads byte 5 of the row under the mask
// 0x80 >> 5 = 0x04.
bool bit(const ocr_image_args& a, int x, int y) {
    const int stride = int16_t(a.resolution_and_stride >> 16);
    return (a.bits[size_t(y) * size_t(stride) + size_t(x / 8)] & (0x80u >> (x & 7))) != 0;
}
// Counts whole rows of bytes, padding bits included, so a result of 0 shows that the entire buffer
// is clear. ink_split, by contrast, stops at the pixel width it is given.
int ink(const ocr_image_args& a) {
    const size_t n = size_t(int16_t(a.resolution_and_stride >> 16)) * size_t(a.height);
    int k = 0;
    for (size_t i = 0; i < n; ++i) k += __builtin_popcount(a.bits[i]);
    return k;
}
// Ink inside and outside the box x1..x2 x y1..y2.
std::pair<int, int> ink_split(const ocr_image_args& a, int width, int x1, int y1, int x2, int y2) {
    int in = 0, out = 0;
    // Both box edges are inclusive. The width is passed separately because the record holds a byte
    // stride, which may cover more pixels than the image has.
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < width; ++x)
            if (bit(a, x, y)) ++(x >= x1 && x <= x2 && y >= y1 && y <= y2 ? in : out);
    return {in, out};
}
void free_image(ocr_image_args& a) {
    ocr_mem_free(const_cast<BYTE*>(a.bits), OCR_MEM_HERE);
    ocr_mem_free(a.rects, OCR_MEM_HERE);
    // Clearing the record drops the freed pointers, so a record reused by the next run of a memory
    // sweep starts empty.
    a = {};
}

// The delivered binarization engine bound as the engine core binds it, from a folder of its
// own under a fresh root.
struct real_engine {
    // The engine's path is built from root, so root must stay declared before engine: members are
    // constructed in declaration order and destroyed in reverse, which also keeps the root alive
    // until the engine is gone.
    real_engine() : engine(testsupport::from_program_folder(BINCORE_FILE), root.path() + "/engine") {
        reset_engine_params();
    }
    ~real_engine() { reset_engine_params(); }
    testsupport::TempRoot root;
    colordet::bound_bincore engine;
};

// The engine's own answer for the rectangle under the page binarization's parameters, pasted
// into a zeroed page of `stride` bytes a row at the rectangle's place.
std::vector<BYTE> engine_page(testdib::dib& d, int x1, int y1, int x2, int y2, int stride) {
    // Reads the global entry table, so the caller must keep a real_engine alive. A missing entry
    // or a failed call gives an empty vector, which the caller has to check before comparing
    // bytes.
    const ocr_bincore_entries& e = ocr_globals.bincore_entries;
    std::vector<BYTE> page(size_t(stride) * size_t(d.height()), 0);
    char* bin = nullptr;
    int pitch = 0;
    if (!e.noize_remove_fast || e.noize_remove_fast(d.header(), d.pixels(), 5, -0.1f, 8.0f, 8.0f, 6, &bin, &pitch, x1,
                                                    y1, x2, y2) != 0)
        return {};
    // The engine's rows start at x1, not at the page's left edge, so each pixel is moved singly.
    // For x1 = 24, x = 45 is read from bit 21 of the engine's row (byte 2, mask 0x04) and written
    // to byte 5 of the page row under the same mask.
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x)
            if (bin[size_t(y - y1) * size_t(pitch) + size_t((x - x1) / 8)] & (0x80 >> ((x - x1) % 8)))
                page[size_t(y) * size_t(stride) + size_t(x / 8)] |= BYTE(0x80 >> (x % 8));
    // The bitmap came from the engine, so it goes back through the engine's own release entry and
    // not through ocr_mem_free.
    e.free_bin_img(bin);
    return page;
}

// Both corners belong to the region. The hint is borrowed, not copied, so it must outlive the
// request; a null hint gives a count of 0.
ocr_image_args request_of(int x1, int y1, int x2, int y2, ocr_rect* hint) {
    ocr_image_args r{};
    r.resolution_and_stride = OCR_IMAGE_WORD(300, 0);
    r.start = OCR_POINT(x1, y1);
    r.end = OCR_POINT(x2, y2);
    r.rects = hint;
    r.rect_count = hint ? 1 : 0;
    return r;
}

}  // namespace

TEST(PageImages, TwoColourPageFillsEveryRecordAtMagnificationOne) {
    const long start = live_blocks();
    testdib::dib_options o;
    o.width = 16, o.height = 4, o.bits = 1, o.top_down = true, o.entry0_white = false;
    testdib::dib d(o);
    // Index bits 0000 1111: the first four pixels take entry 0, which is black here. With 1
    // meaning ink the same pixels read 1111 0000, the 0xF0 expected below.
    d.pixels()[0] = 0x0F;
    const ocr_image_args request = request_of(0, 0, 15, 3, nullptr);
    ocr_image_args page{}, sub{}, text{};
    ocr_text_image_param param{};
    // Starts at a value the call should not leave, so the 0 checked below must have been written
    // by it.
    int made = 7;
    ASSERT_EQ(recognizedocument_binarize_page(&request, d.header(), &page, &sub, &param, &made, &text, 1, 0), 0);
    EXPECT_EQ(param.magnification, 1);
    EXPECT_EQ(made, 0);  // no block is binarised again
    for (const ocr_image_args* a : {&page, &sub, &text}) {
        EXPECT_EQ(a->bits[0], 0xF0);  // black first entry: inverted
        EXPECT_EQ(a->height, 4);
    }
    free_image(page), free_image(sub), free_image(text);
    EXPECT_EQ(live_blocks(), start);
}

TEST(PageImages, ColourPageGivesPageSubPixelAndTextImages) {
    const long start = live_blocks();
    testdib::dib d = small_page(120, 80, 24, kWhite, true);
    fill_rect(d, 40, 20, 49, 59, kBlack);
    fill_rect(d, 2, 2, 8, 8, kBlack);  // outside the region
    // Squares on the region's top-left and bottom-right corners: only their parts inside
    // are binarized.
    fill_rect(d, 18, 4, 30, 16, kBlack);
    fill_rect(d, 94, 64, 106, 76, kBlack);
    ocr_rect hint{30, 12, 60, 30};
    const ocr_image_args request = request_of(24, 10, 100, 70, &hint);
    for (int contrast_free : {1, 0}) {
        // A new engine for each setting. Its constructor resets the parameters, so it has to come
        // before the store below, which would otherwise be lost.
        real_engine engine;
        ASSERT_TRUE(engine.engine.ok());
        engine_param_store(engine_param_slot("UseContrastFreeWithNewTB"), contrast_free ? "true" : "false");
        ocr_image_args page{}, sub{}, text{};
        ocr_text_image_param param{};
        int made = 0;
        ASSERT_EQ(recognizedocument_binarize_page(&request, d.header(), &page, &sub, &param, &made, &text, 1, 0), 0);
        // 120 pixels take exactly 15 bytes; rows of the page image are not padded to four bytes.
        EXPECT_EQ(page.resolution_and_stride, OCR_IMAGE_WORD(300, 15));
        EXPECT_EQ(page.height, 80);
        // The engine's answer for the region under the fixed parameters, at the region's place.
        const std::vector<BYTE> expected = engine_page(d, 24, 10, 100, 70, 15);
        // Must stop the test before the comparison: engine_page returns an empty vector when the
        // engine fails.
        ASSERT_EQ(expected.size(), size_t(15 * 80));
        EXPECT_EQ(std::vector<BYTE>(page.bits, page.bits + 15 * 80), expected);
        const auto split = ink_split(page, 120, 24, 10, 100, 70);
        EXPECT_GT(split.first, 0);
        // Covers the separate square at 2..8 as well as the outer parts of the two corner squares.
        EXPECT_EQ(split.second, 0);
        EXPECT_TRUE(bit(page, 45, 40));  // the bar
        EXPECT_TRUE(bit(page, 25, 11) && bit(page, 99, 69));  // the corner squares' inner parts
        EXPECT_EQ(page.end, OCR_POINT(100, 70));
        ASSERT_EQ(page.rect_count, 1);
        // The record needs a hint array of its own, since free_image releases it; the request's
        // hint lives on the stack.
        EXPECT_NE(page.rects, &hint);

        // the sub-pixel page image: zeroed, m times the page, filled later block by block
        ocr_text_image_param want{};
        int32_t tw = 0, th = 0, size = 0;
        // The expected sizes come from the same sizing function, fed with the full page and not
        // the region, so the magnification is not fixed in the test.
        ASSERT_EQ(graytotextimg_extract_text_para(300, 120, 80, &want, &tw, &th, &size), 0);
        const int m = want.magnification;
        EXPECT_EQ(param.magnification, m);
        EXPECT_EQ(made, 1);
        // size is the byte count of the whole image, so dividing it by the th rows gives the
        // stride.
        EXPECT_EQ(sub.resolution_and_stride, OCR_IMAGE_WORD(300 * m, size / th));
        EXPECT_EQ(sub.height, th);
        EXPECT_EQ(ink(sub), 0);
        EXPECT_EQ(sub.start, OCR_POINT(24 * m, 10 * m));
        EXPECT_EQ(sub.end, OCR_POINT(100 * m, 70 * m));
        ASSERT_EQ(sub.rect_count, 1);
        EXPECT_EQ(sub.rects[0].right, 60 * m);

        // the text image: converted from the region at magnification 1, or the page image's copy
        EXPECT_EQ(text.height, 80);
        if (contrast_free) {
            const auto split = ink_split(text, 120, 24, 10, 100, 70);
            EXPECT_GT(split.first, 0);
            EXPECT_EQ(split.second, 0);
        } else {
            // Equal bytes in a separate buffer: page and text are each freed below, so a shared
            // pointer would be released twice.
            EXPECT_NE(text.bits, page.bits);
            EXPECT_EQ(memcmp(text.bits, page.bits, 15 * 80), 0);
        }
        free_image(page), free_image(sub), free_image(text);
    }
    EXPECT_EQ(live_blocks(), start);
}

TEST(PageImages, FailuresClearTheRecordsAndKeepNothing) {
    testdib::dib d = small_page(64, 40, 24, kWhite, true);
    fill_rect(d, 10, 10, 20, 30, kBlack);
    ocr_rect hint{1, 1, 5, 5};
    const ocr_image_args request = request_of(0, 0, 63, 39, &hint);
    const long start = live_blocks();
    {
        // Empties the global table for this block; the real_engine built after it binds the
        // entries again for the sweep.
        ocr_globals.bincore_entries = {};  // no binarization engine
        ocr_image_args page{}, sub{}, text{};
        ocr_text_image_param param{};
        int made = 0;
        EXPECT_EQ(recognizedocument_binarize_page(&request, d.header(), &page, &sub, &param, &made, &text, 1, 0), 8);
        EXPECT_EQ(page.bits, nullptr);
        EXPECT_EQ(live_blocks(), start);
    }
    real_engine engine;
    ASSERT_TRUE(engine.engine.ok());
    ocr_image_args page{}, sub{}, text{};
    int made = 0, rc = 0;
    long leak = -1;
    // Repeats the call with allocations refused until it gets through. The records and rc live
    // outside the lambdas because the cleanup step frees what a run delivered and the last run's
    // status is checked at the end.
    const long runs = memory_sweep(
        [] {},
        [&] {
            ocr_text_image_param param{};
            rc = recognizedocument_binarize_page(&request, d.header(), &page, &sub, &param, &made, &text, 1, 0);
            if (rc != 0) {
                // A refused allocation is reported as 1, distinct from the 8 returned when no
                // engine is bound.
                EXPECT_EQ(rc, 1);
                EXPECT_EQ(page.bits, nullptr);
                EXPECT_EQ(sub.bits, nullptr);
                EXPECT_EQ(text.bits, nullptr);
                EXPECT_EQ(made, 0);
            }
        },
        [&] { free_image(page), free_image(sub), free_image(text); }, &leak);
    EXPECT_GT(runs, 3);
    EXPECT_EQ(leak, -1);
    EXPECT_EQ(rc, 0);
}

TEST(PageImages, SubPixelTextImageOfTheRegionLandsAtMTimesItsPlace) {
    const long start = live_blocks();
    testdib::dib d = small_page(120, 80, 24, kWhite, true);
    fill_rect(d, 40, 20, 49, 59, kBlack);
    fill_rect(d, 2, 2, 8, 8, kBlack);  // outside the region
    const ocr_image_args request = request_of(24, 10, 100, 70, nullptr);
    ocr_image_args out{};
    int32_t m = 0;
    ASSERT_EQ(recognizedocument_make_subpixel_text_image(&request, d.header(), &out, &m, 0), 0);
    ocr_text_image_param want{};
    int32_t tw = 0, th = 0, size = 0;
    ASSERT_EQ(graytotextimg_extract_text_para(300, 120, 80, &want, &tw, &th, &size), 0);
    EXPECT_EQ(m, want.magnification);
    // Unlike the page image, rows here are rounded up to 32 bits: a width of 240 pixels would give
    // (240 + 31) / 32 * 4 = 32 bytes, not 30.
    EXPECT_EQ(out.resolution_and_stride, OCR_IMAGE_WORD(300 * m, (tw + 31) / 32 * 4));
    EXPECT_EQ(out.height, th);
    EXPECT_EQ(out.start, OCR_POINT(24 * m, 10 * m));
    const auto split = ink_split(out, tw, 24 * m, 10 * m, 100 * m, 70 * m);
    EXPECT_GT(split.first, 0);
    EXPECT_EQ(split.second, 0);
    free_image(out);
    EXPECT_EQ(live_blocks(), start);
}

TEST(PageImages, TextBlockIsWidenedInsideThePageAndPastedMagnified) {
    const long start = live_blocks();
    testdib::dib d = small_page(96, 64, 24, kWhite, true);
    fill_rect(d, 0, 0, 9, 29, kBlack);     // the block at the page corner
    fill_rect(d, 60, 40, 70, 60, kBlack);  // another block, not asked for
    ocr_text_image_param param{};
    int32_t tw = 0, th = 0, size = 0;
    ASSERT_EQ(graytotextimg_extract_text_para(300, 96, 64, &param, &tw, &th, &size), 0);
    const int m = param.magnification;
    for (int full : {0, 1}) {
        // Zeroed afresh for each pass, so ink from the first cannot satisfy the second. The vector
        // owns the buffer, so this record must not go to free_image.
        std::vector<BYTE> bits(size_t(size), 0);
        ocr_image_args sub{};
        sub.resolution_and_stride = OCR_IMAGE_WORD(300 * m, size / th);
        sub.height = th;
        sub.bits = bits.data();
        ASSERT_EQ(recognizedocument_binarize_text_block(d.header(), &sub, &param, OCR_POINT(0, 0), OCR_POINT(12, 32),
                                                        full, 300),
                  0)
            << full;
        // The box allows the block to grow by up to m page pixels to the right and below before
        // scaling: for m = 2 it ends at (12 + 2) * 2 = 28 and (32 + 2) * 2 = 68. Left and top stay
        // at 0 because the block already touches the page corner.
        const auto split = ink_split(sub, tw, 0, 0, (12 + m) * m, (32 + m) * m);
        EXPECT_GT(split.first, 0) << full;
        EXPECT_EQ(split.second, 0) << full;
    }
    EXPECT_EQ(live_blocks(), start);
}

TEST(PageImages, ScaledRegionAndHintsAreMultipliedByTheMagnification) {
    ocr_rect hint{3, 4, 10, 12};
    const ocr_image_args request = request_of(2, 5, 40, 30, &hint);
    ocr_text_image_param param{};
    param.magnification = 3;
    ocr_point s = 0, e = 0;
    ocr_rect* rects = nullptr;
    int32_t count = 0;
    // Success is 1 here, unlike the 0 returned by the other calls in these tests.
    ASSERT_EQ(recognizedocument_scale_rects(&request, &param, &s, &e, &rects, &count), 1);
    EXPECT_EQ(s, OCR_POINT(6, 15));
    // End corners are multiplied plainly, 40 * 3 and 30 * 3, without stretching to the last
    // magnified pixel of the source pixel.
    EXPECT_EQ(e, OCR_POINT(120, 90));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(rects[0].left, 9);
    EXPECT_EQ(rects[0].bottom, 36);
    EXPECT_EQ(hint.left, 3);  // the request's own hints are left alone
    // The scaled array is a new allocation that passes to the caller.
    ocr_mem_free(rects, OCR_MEM_HERE);
}
