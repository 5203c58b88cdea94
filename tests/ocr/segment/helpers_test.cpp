// The module helpers offered on their own: reduction by 2, 4 and 8, row counts, side flags
// of area lists, size and gap histograms, big components, the hint-frame test, the typed
// list drivers and the block-tree path of hinted segmentation.
#include <gtest/gtest.h>

#include <vector>

#include "memcorewrapper.h"
#include "pad_ppspget.h"
#include "segment_areas.h"
#include "segment_doubles.h"
#include "segment_page.h"
#include "profiler.h"
#include "segline_tree_extract4.h"
#include "text_pages.h"

namespace {

// Corners are inclusive, so box(0, 0, 0, 0) is a single pixel and a width is x2 - x1 + 1.
// Coordinates are cast to uint16_t, so values must stay within 0 to 65535.
ocr_cc_rect box(int x1, int y1, int x2, int y2) {
    return {1, uint16_t(x1), uint16_t(y1), uint16_t(x2), uint16_t(y2), 0, 0};
}

TEST(Reduce, WindowOnePixelLargerThanTheFactorBlackAboveTwentyPercent) {
    struct Case {
        int factor, black;
        // Each pair sits on both sides of 20 percent. Factor 2 looks at 3 x 3 = 9 pixels, limit
        // 1.8; factor 4 at 5 x 5 = 25, where exactly 5 is still white; factor 8 at 8 x 8 = 64,
        // limit 12.8, so 13 turns black.
        bool expected;
    } cases[] = {{2, 1, false}, {2, 2, true}, {4, 5, false}, {4, 6, true}, {8, 12, false}, {8, 13, true}};
    for (const Case& c : cases) {
        testsupport::bit_page p(64, 64);
        // The window is capped at 8 pixels, so factor 8 gets 8 x 8 and not 9 x 9; without the cap
        // the black pixels would spill outside the window.
        const int side = std::min(c.factor + 1, 8);
        // Fills the top left window row by row. With side 5, k = 5 lands on (0, 1).
        for (int k = 0; k < c.black; ++k) p.set(k % side, k / side);
        uint8_t* out = pad_drawblack_reduce(p.bits.data(), 64, 64, c.factor);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ((out[0] & 0x80) != 0, c.expected) << c.factor << " " << c.black;
        // The neighbouring output pixels must stay white. At factor 4 the window of the second
        // pixel shares column 4 with the first, but one black pixel there is far below the limit.
        EXPECT_EQ(out[0] & 0x7F, 0);
        ocr_mem_free(out, OCR_MEM_HERE);
    }
    testsupport::bit_page p(64, 64);
    EXPECT_EQ(pad_drawblack_reduce(p.bits.data(), 64, 64, 3), nullptr);
}

TEST(Reduce, LastOutputColumnWindowStaysInsideTheRow) {
    // Width 24, factor 8: three output pixels; the last window ends at the row's end.
    testsupport::bit_page p(24, 8);
    p.fill(16, 0, 23, 7);
    uint8_t* out = pad_drawblack_reduce(p.bits.data(), 24, 8, 8);
    ASSERT_NE(out, nullptr);
    // 24 / 8 gives three output pixels, most significant bit first, so the third one is 0x20 and
    // the five unused low bits stay zero.
    EXPECT_EQ(out[0], 0x20);
    ocr_mem_free(out, OCR_MEM_HERE);
}

TEST(RowCounts, EveryFourthRowAndRefusedRegions) {
    std::vector<uint8_t> bits(2 * 8, 0);
    for (int y = 0; y < 8; ++y) {
        bits[size_t(y) * 2] = 0x03;  // bits 6 and 7 ...
        bits[size_t(y) * 2 + 1] = 0xC0;  // ... through bit 1 of the next byte: one run
    }
    pad_region_bits region{bits.data(), 8, 16, 2};
    pad_region_sums sums{};
    ASSERT_EQ(pad_getneedlabelnum_row_counts(&region, &sums), 0);
    for (int y = 0; y < 8; ++y) {
        // Rows 3 and 7 are the sampled ones; the others keep zero counts although their bits are
        // set.
        const bool sampled = y % 4 == 3;
        EXPECT_EQ(sums.row_runs[y], sampled ? 1 : 0) << y;
        EXPECT_EQ(sums.row_pixels[y], sampled ? 4 : 0) << y;
    }
    // Released here because the next call fills the same structure again.
    pad_ppspgetsum_free_sums(&sums);
    // A single row never reaches row 3, so the call succeeds with a zero count instead of being
    // refused.
    pad_region_bits oneRow{bits.data(), 1, 16, 2};
    ASSERT_EQ(pad_getneedlabelnum_row_counts(&oneRow, &sums), 0);
    EXPECT_EQ(sums.row_runs[0], 0);
    pad_ppspgetsum_free_sums(&sums);
    // Refused in turn: zero rows, zero width, null bits, and zero width with a large stride.
    for (pad_region_bits bad : {pad_region_bits{bits.data(), 0, 16, 2}, pad_region_bits{bits.data(), 8, 0, 0},
                                pad_region_bits{nullptr, 8, 16, 2}, pad_region_bits{bits.data(), 8, 0, 8192}}) {
        EXPECT_EQ(pad_getneedlabelnum_row_counts(&bad, &sums), 8);
        // A refused call leaves no arrays behind, so the loop has nothing to free.
        EXPECT_EQ(sums.row_pixels, nullptr);
    }
}

TEST(AreaSideFlags, TenPixelWindowsIntoTheFlagWord) {
    testsupport::bit_page p(256, 200);
    p.frame(16, 16, 215, 175, 2);  // lines in the outermost pixels
    p.fill(40, 90, 223, 91);       // a line 8 rows above the bottom edge of the second area
    // The second area ends at row 99. Its ten-row window covers rows 90 to 99 and catches the line
    // at 90 and 91, while a five-row window starts at 95 and misses it.
    ocr_area_box areas[2] = {{16, 16, 215, 175, 0, 0}, {40, 40, 223, 99, 1, 0}};
    ASSERT_EQ(ryoiki_s_area_side_flags(areas, 2, p.bits.data(), 256), 0);
    EXPECT_EQ(areas[0].sides, 15);
    // Bit 8 stands for the bottom side. It is masked out because the right line of the frame, near
    // x 215, also runs through this area.
    EXPECT_EQ(areas[1].sides & 8, 8) << "inside the 10-row window";
    int error = 0;
    EXPECT_EQ(ryoiki_s_rect_side_flags(p.bits.data(), 256, 40, 40, 223, 99, &error) & 8, 0)
        << "outside the 5-row window of the single rectangle";
}

TEST(SizeHistograms, UnboundedMeanSizesAndGapsBetweenNeighbours) {
    std::vector<ocr_cc_rect> boxes = {box(0, 0, 0, 0), box(10, 0, 19, 9), box(30, 0, 39, 9)};
    uint16_t* h = nullptr;
    int largest = 0, peak = 0;
    ASSERT_EQ(ryoiki_s_mean_size_histogram_all(boxes.data(), 3, &h, &largest, &peak), 0);
    EXPECT_EQ(largest, 10);
    EXPECT_EQ(h[1], 1) << "a 1 x 1 box counts without the size bounds";
    // The peak is the count in the fullest bin, here the two boxes of mean size 10, and not the
    // size itself.
    EXPECT_EQ(peak, 2);
    // Each histogram call hands over a new array, so the old one must be freed before h is
    // overwritten.
    ocr_mem_free(h, OCR_MEM_HERE);
    ASSERT_EQ(ryoiki_s_mean_size_histogram(boxes.data(), 3, &h, &largest, &peak), 0);
    EXPECT_EQ(h[1], 0);
    ocr_mem_free(h, OCR_MEM_HERE);

    // Gaps along x: 5, an overlap (not counted), 4; along y the same boxes stacked.
    std::vector<ocr_cc_rect> row = {box(0, 0, 9, 9), box(15, 0, 20, 9), box(18, 0, 30, 9), box(35, 0, 40, 9)};
    // A gap counts the white pixels between inclusive edges: 15 - 9 - 1 = 5 and 35 - 30 - 1 = 4.
    // The boxes at 15 to 20 and 18 to 30 overlap and add nothing.
    ASSERT_EQ(ryoiki_s_gap_histogram(row.data(), 4, 0, &h, &largest, &peak), 0);
    EXPECT_EQ(largest, 5);
    EXPECT_EQ(h[5], 1);
    EXPECT_EQ(h[4], 1);
    EXPECT_EQ(peak, 1);
    ocr_mem_free(h, OCR_MEM_HERE);
    std::vector<ocr_cc_rect> column = {box(0, 0, 9, 9), box(0, 12, 9, 20), box(0, 23, 9, 30)};
    // Axis 1 measures along y: 12 - 9 - 1 and 23 - 20 - 1 both give 2, so one bin holds both gaps.
    ASSERT_EQ(ryoiki_s_gap_histogram(column.data(), 3, 1, &h, &largest, &peak), 0);
    EXPECT_EQ(largest, 2);
    EXPECT_EQ(h[2], 2);
    ocr_mem_free(h, OCR_MEM_HERE);
}

TEST(BigComponents, AboveFiftyEightTimesTheDominantSize) {
    // Mean sizes 116 and 117 against dominant 2 (limit 116); against dominant == largest the
    // limit is 58 x 45 = 2610.
    std::vector<ocr_cc_rect> boxes = {box(0, 0, 115, 115), box(0, 0, 116, 116), box(0, 0, 2610, 2610)};
    struct Case {
        int dominant, largest, expected;
    } cases[] = {{2, 10, 2}, {10, 10, 1}};
    for (const Case& c : cases) {
        ocr_cc_rect* big = nullptr;
        int n = 0;
        ASSERT_EQ(ryoiki_s_find_big_components(boxes.data(), 3, c.dominant, c.largest, &big, &n), 0);
        EXPECT_EQ(n, c.expected) << c.dominant;
        if (n) {
            EXPECT_EQ(big[n - 1].x2, 2610);
        }
        ocr_mem_free(big, OCR_MEM_HERE);
    }
}

TEST(CountBits, LowByteOnly) {
    struct Case {
        int value, bits;
    } cases[] = {{0, 0}, {0x05, 2}, {0xFF, 8}, {0x100, 0}, {0x1FF, 8}, {-1, 8}};
    // 0x100 has no bit in the low byte and gives 0, while -1 has all eight set there.
    for (const Case& c : cases) EXPECT_EQ(ryoiki_s_count_bits(c.value), c.bits) << c.value;
}

TEST(HintFrame, ThinLinesAndFramesOfTheGivenRectangles) {
    const ocr_rect rects[1] = {{100, 100, 499, 499}};
    struct Case {
        ocr_cc_rect c;
        int expected;
    } cases[] = {
        {box(0, 0, 600, 1), 1},        // 601 x 2: thin line
        {box(0, 0, 400, 1), 0},        // ratio 200.5: not thin
        {box(102, 97, 501, 502), 1},   // frame within 3 pixels at 300 dpi (longer side 406 > 375)
        {box(104, 100, 499, 499), 0},  // 4 pixels off
        {box(200, 200, 299, 299), 0},  // inside, small
    };
    for (const Case& c : cases)
        EXPECT_EQ(doc_segment_is_hint_frame(c.c, OCR_IMAGE_WORD(300, 0), rects, 1), c.expected) << c.c.x1;
    // The same box matched above; without rectangles nothing is left to match, as 400 x 406 is no
    // thin line.
    EXPECT_EQ(doc_segment_is_hint_frame(box(102, 97, 501, 502), OCR_IMAGE_WORD(300, 0), nullptr, 0), 0);
}

TEST(HintedSegmentation, TreeFlagGoesThroughTheTreeEntry) {
    testsupport::bit_page p = testsupport::segment_test_page();
    std::vector<ocr_cc_rect> comps = {box(40, 60, 59, 83), box(68, 60, 87, 83)};
    ocr_image_args hints{};
    hints.resolution_and_stride = OCR_IMAGE_WORD(300, 75);
    hints.height = p.height;
    // The end point is the last pixel inside the page, hence the - 1.
    hints.end = OCR_POINT(p.width - 1, p.height - 1);
    ocr_area_result r{};
    // Must come before the tree run, which reads glyphs; profiling must also be on by then for its
    // section to be counted.
    ASSERT_EQ(texttest::install_dictionaries(), 0);
    ocr_profile_enable(1);
    // Tree flag 1 runs the block tree, which reads the glyphs; its steps are profiled.
    ASSERT_EQ(doc_segment_segment_from_components(p.bits.data(), p.width, p.height, 0, &r, comps.data(), 2,
                                                  OCR_IMAGE_WORD(300, 75), &hints, 0, 1, nullptr, 0),
              0);
    EXPECT_EQ(ocr_profile_section_count(kTreeExtractLabels[0]), 1u);
    ASSERT_EQ(r.count, 1);
    EXPECT_EQ(r.records[0].kind, 0);
    // The single text record spans both components, from x 40 of the first to x 87 of the second.
    EXPECT_EQ(r.records[0].x1, 40);
    EXPECT_EQ(r.records[0].x2, 87);
    doc_segment_free_area_result(&r);

    // Tree flag 0 keeps the hinted line extraction.
    ASSERT_EQ(doc_segment_segment_from_components(p.bits.data(), p.width, p.height, 1, &r, comps.data(), 2,
                                                  OCR_IMAGE_WORD(300, 75), &hints, 0),
              0);
    // The counter keeps its value between calls, so still 1 means this run did not enter the tree.
    EXPECT_EQ(ocr_profile_section_count(kTreeExtractLabels[0]), 1u);
    EXPECT_EQ(r.count, 1);
    doc_segment_free_area_result(&r);
    ocr_profile_enable(0);
    texttest::remove_dictionaries();
}

TEST(TypedListDrivers, TextAreasHandedToTheCaller) {
    testsupport::bit_page p = testsupport::segment_test_page();
    std::vector<ocr_cc_rect> comps = {box(40, 60, 59, 83), box(68, 60, 87, 83), box(96, 60, 115, 83)};
    segdouble::bind_table_library();
    ocr_area_result r{};
    uint16_t size = 0;
    ocr_object_list* text = nullptr;
    ASSERT_EQ(doc_segment_segment_document_lists(p.bits.data(), p.width, p.height, 2, &r, comps.data(), 3,
                                                 OCR_IMAGE_WORD(300, 75), &size, &text),
              0);
    ASSERT_NE(text, nullptr);
    EXPECT_GT(text->count, 0);
    for (int i = 0; i < r.count; ++i) EXPECT_NE(r.records[i].kind, 0) << "only non-text areas";
    // Two steps: the contents go first, then the list structure, which the call allocated. The
    // lists further down are local variables, so only their contents are freed.
    segline_free_object_list(text);
    ocr_mem_free(text, OCR_MEM_HERE);
    doc_segment_free_area_result(&r);

    segdouble::bind_table_library();
    ocr_object_list lists[6]{}, all{};
    ocr_object_list* typed[6] = {&lists[0], &lists[1], &lists[2], &lists[3], &lists[4], &lists[5]};
    EXPECT_EQ(doc_segment_extract_objects(p.bits.data(), p.width, p.height, 2, comps.data(), 3,
                                          OCR_IMAGE_WORD(300, 75), &size, typed, &all),
              0);
    EXPECT_GT(lists[0].count, 0);
    for (ocr_object_list& l : lists) segline_free_object_list(&l);
    segline_free_object_list(&all);

    // Two specks of 2 x 2 pixels make the call return 8 instead of succeeding with empty lists.
    ocr_cc_rect dots[2] = {box(0, 0, 1, 1), box(5, 5, 6, 6)};
    EXPECT_EQ(doc_segment_extract_objects(p.bits.data(), p.width, p.height, 2, dots, 2, OCR_IMAGE_WORD(300, 75),
                                          &size, typed, &all),
              8);
}

}  // namespace
