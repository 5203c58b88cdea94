#include <gtest/gtest.h>

#include <vector>

#include "color_alloc.h"
#include "fake_recogniser.h"
#include "graytotextimg_select.h"
#include "memcorewrapper.h"
#include "nest2d.h"

namespace {
constexpr int kM = 2;
constexpr double kBlend = 0.15, kScale = 1.0, kK = -0.1;
constexpr uint16_t kText = 0x82A0, kAmbiguous = 0x8CFB;

struct page {
    int w, h;
    std::vector<uint8_t> grey, flat, bits;
    size_t row;
    page(int w_, int h_) : w(w_), h(h_), grey(size_t(w_) * h_, 220), flat(size_t(w_) * h_, 128), row((w_ + 7) / 8) {
        bits.assign(row * h_, 0);
    }
    void dark(int x1, int y1, int x2, int y2) {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) {
                grey[size_t(y) * w + x] = 30;
                bits[y * row + x / 8] |= uint8_t(0x80 >> (x % 8));
            }
    }
    void frame(int x1, int y1, int x2, int y2) {
        dark(x1, y1, x2, y1 + 1), dark(x1, y2 - 1, x2, y2), dark(x1, y1, x1 + 1, y2), dark(x2 - 1, y1, x2, y2);
    }
};
ocr_cc_rect box(int x1, int y1, int x2, int y2) {
    return ocr_cc_rect{1, uint16_t(x1), uint16_t(y1), uint16_t(x2), uint16_t(y2), 0, 0};
}
bool bit(const uint8_t* b, size_t row, int x, int y) { return b[y * row + x / 8] & (0x80 >> (x % 8)); }

class RecognitionSelection : public ::testing::Test {
protected:
    void SetUp() override {
        fakeocr::reset();
        fakeocr::install();
    }
    void TearDown() override {
        fakeocr::uninstall();
        EXPECT_EQ(colortest::live_blocks(), 0);
    }
    // Components of a 12 x 16 blob at magnification 2 read as `code`.
    static void blobs_read_as(uint16_t code) { fakeocr::recogniser().map.push_back({15, 31, 22, 40, {code, 900, 100}}); }
    // A word of three blobs, each box with a margin of 3.
    static std::vector<ocr_cc_rect> word(page& p, int x, int y) {
        std::vector<ocr_cc_rect> boxes;
        for (int k = 0; k < 3; ++k) {
            p.dark(x + 20 * k, y, x + 20 * k + 11, y + 15);
            boxes.push_back(box(x + 20 * k - 3, y - 3, x + 20 * k + 14, y + 18));
        }
        return boxes;
    }
};

TEST_F(RecognitionSelection, GreyFrameRoundAWordIsDroppedAndTheWordKept) {
    page p(360, 90);
    p.frame(5, 5, 334, 74);  // 330 pixels: never read itself
    std::vector<ocr_cc_rect> boxes{box(5, 5, 334, 74)};
    for (const ocr_cc_rect& b : word(p, 40, 30)) boxes.push_back(b);
    blobs_read_as(kText);
    ocr_cc_rect* kept = nullptr;
    uint16_t n = 0;
    ASSERT_EQ(graytotextimg_select_by_ocr(p.grey.data(), p.bits.data(), p.w, p.h, boxes.data(), uint16_t(boxes.size()),
                                          kM, kBlend, kScale, kK, &kept, &n),
              0);
    EXPECT_EQ(boxes[0].work, GRAYTOTEXTIMG_STATE_DROPPED);
    ASSERT_EQ(n, 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(boxes[k + 1].work, GRAYTOTEXTIMG_STATE_CHECKED);
        EXPECT_EQ(kept[k].x1, boxes[k + 1].x1);
        EXPECT_EQ(kept[k].label, k + 1);
        EXPECT_EQ(kept[k].work, 0);
    }
    // each word box read once, at 150 dpi per magnification step, all categories
    const auto& reads = fakeocr::recogniser().reads;
    ASSERT_EQ(reads.size(), 3u);
    for (const fakeocr::reading& r : reads) {
        EXPECT_EQ(r.width, 17 * kM + 1);
        EXPECT_EQ(r.resolution, 150 * kM);
        EXPECT_EQ(r.mode, 0u);
        EXPECT_EQ(r.categories, 0x1ffffu);
        EXPECT_EQ(r.components, 1);
    }
    ocr_mem_free(kept, OCR_MEM_HERE);
}

TEST_F(RecognitionSelection, ColourFrameRoundAWordIsDroppedAndTheWordKept) {
    page p(260, 90);
    p.frame(5, 5, 204, 74);  // 200 pixels: read, three characters and the frame
    std::vector<ocr_cc_rect> boxes{box(5, 5, 204, 74)};
    for (const ocr_cc_rect& b : word(p, 40, 30)) boxes.push_back(b);
    boxes.push_back(box(240, 10, 250, 20));  // alone: kept unread
    boxes.push_back(box(0, 0, 330, 80));     // over 300: dropped unread
    blobs_read_as(kText);
    uint8_t* bits = nullptr;
    ocr_cc_rect* kept = nullptr;
    uint16_t n = 0;
    ASSERT_EQ(graytotextimg_select_by_nesting(p.grey.data(), p.flat.data(), p.flat.data(), p.bits.data(), p.w, p.h,
                                              boxes.data(), uint16_t(boxes.size()), kM, kBlend, kScale, kK, &bits,
                                              &kept, &n),
              0);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(kept[0].x1, boxes[1].x1);
    EXPECT_EQ(kept[3].x1, 240);
    EXPECT_TRUE(bit(bits, p.row, 45, 35));   // inside a word box
    EXPECT_FALSE(bit(bits, p.row, 5, 5));    // the frame's own pixels are gone
    EXPECT_FALSE(bit(bits, p.row, 100, 74));
    // the frame, then its first content; the other word boxes become roots and stay unread
    EXPECT_EQ(fakeocr::recogniser().reads.size(), 2u);
    ocr_mem_free(bits, OCR_MEM_HERE), ocr_mem_free(kept, OCR_MEM_HERE);
}

// An outer box holding a 20 x 20 blob A and an inner box that cuts a bar C to 16 x 10. The
// outer reading sees A and the whole 24 x 10 bar (rejected); the inner one the cut bar.
struct nested_case {
    uint16_t outer_reads, outer_distance, inner_reads;
    bool outer_kept;
    size_t reads;
};
class NestedReading : public RecognitionSelection, public ::testing::WithParamInterface<nested_case> {
protected:
    page p{80, 70};
    std::vector<ocr_cc_rect> boxes{box(2, 2, 61, 61), box(32, 37, 52, 56)};
    void SetUp() override {
        RecognitionSelection::SetUp();
        p.dark(7, 7, 26, 26);
        p.dark(37, 42, 60, 51);
        fakeocr::recogniser().map = {{33, 45, 33, 45, {GetParam().outer_reads, 900, GetParam().outer_distance}},
                                     {25, 37, 13, 25, {GetParam().inner_reads, 900, 100}}};
    }
};

TEST_P(NestedReading, OnlyCodesOutsideTheTableProveText) {
    const nested_case& c = GetParam();
    ocr_cc_rect* kept = nullptr;
    uint16_t n = 0;
    ASSERT_EQ(graytotextimg_select_by_ocr(p.grey.data(), p.bits.data(), p.w, p.h, boxes.data(), 2, kM, kBlend, kScale,
                                          kK, &kept, &n),
              0);
    EXPECT_EQ(boxes[0].work, c.outer_kept ? GRAYTOTEXTIMG_STATE_CHECKED : GRAYTOTEXTIMG_STATE_DROPPED);
    EXPECT_EQ(n, c.outer_kept ? 2 : 1);
    EXPECT_EQ(fakeocr::recogniser().reads.size(), 2u);  // each box once
    ocr_mem_free(kept, OCR_MEM_HERE);

    // the colour walk: one character outside the table makes the contents parts of it, unread
    fakeocr::recogniser().reads.clear();
    nest2d_nest_node* nodes = static_cast<nest2d_nest_node*>(ocr_mem_calloc(2, sizeof(nest2d_nest_node), OCR_MEM_HERE));
    ASSERT_EQ(nest2d_link_overlapping_boxes(boxes.data(), 2, nodes), 0);
    int32_t states[2] = {GRAYTOTEXTIMG_STATE_UNVISITED, GRAYTOTEXTIMG_STATE_UNVISITED};
    int flags[2] = {}, counts[2] = {};
    graytotextimg_nesting_state s{p.grey.data(), p.flat.data(), p.flat.data(), p.w, p.h, kM, kBlend, kScale, kK,
                                  boxes.data(), states, flags, counts, 0.0f};
    const int outer = graytotextimg_nesting_walk(&nodes[0], s);
    EXPECT_EQ(fakeocr::recogniser().reads.size(), c.reads);
    if (c.reads == 1) {
        EXPECT_EQ(outer, GRAYTOTEXTIMG_STATE_TEXT);
        EXPECT_EQ(states[1], GRAYTOTEXTIMG_STATE_PART_OF_ONE);
    } else {
        EXPECT_EQ(outer, c.outer_kept ? GRAYTOTEXTIMG_STATE_CHECKED : GRAYTOTEXTIMG_STATE_DROPPED);
        EXPECT_EQ(nodes[1].container_count, c.outer_kept ? 1 : 0);
    }
    EXPECT_GT(s.elapsed, 0.0f);
    nest2d_free_overlap_links(nodes, 2);
}

INSTANTIATE_TEST_SUITE_P(Codes, NestedReading,
                         ::testing::Values(nested_case{kText, 100, kText, true, 1},  // not looked into
                                           nested_case{kAmbiguous, 100, kText, false, 2},  // 8CFB proves nothing
                                           nested_case{kAmbiguous, 100, kAmbiguous, true, 2},
                                           nested_case{kText, 1, kText, false, 2},      // distance 1: not accepted
                                           nested_case{kText, 1001, kText, false, 2}));

TEST_F(RecognitionSelection, FailedReadingsCountAsNoneAndMemoryFailuresLeakNothing) {
    page p(80, 70);
    p.dark(7, 7, 26, 26);
    p.dark(37, 42, 60, 51);
    ocr_cc_rect boxes[] = {box(2, 2, 61, 61), box(32, 37, 52, 56), box(70, 10, 60, 20)};  // last inverted
    fakeocr::recogniser().map = {{0, 1000, 0, 1000, {kText, 900, 100}}};
    fakeocr::recogniser().fail = 0x30008;
    ocr_cc_rect* kept = nullptr;
    uint16_t n = 0;
    ASSERT_EQ(graytotextimg_select_by_ocr(p.grey.data(), p.bits.data(), p.w, p.h, boxes, 3, kM, kBlend, kScale, kK,
                                          &kept, &n),
              0);
    EXPECT_EQ(n, 3);
    ocr_mem_free(kept, OCR_MEM_HERE);
    fakeocr::recogniser().fail = 0;

    uint8_t* bits = nullptr;
    const long grey_runs = colortest::memory_sweep(
        [] {},
        [&] {
            graytotextimg_select_by_ocr(p.grey.data(), p.bits.data(), p.w, p.h, boxes, 3, kM, kBlend, kScale, kK,
                                        &kept, &n);
        },
        [&] { ocr_mem_free(kept, OCR_MEM_HERE), kept = nullptr; });
    EXPECT_GT(grey_runs, 3);
    const long colour_runs = colortest::memory_sweep(
        [] {},
        [&] {
            graytotextimg_select_by_nesting(p.grey.data(), p.flat.data(), p.flat.data(), p.bits.data(), p.w, p.h,
                                            boxes, 3, kM, kBlend, kScale, kK, &bits, &kept, &n);
        },
        [&] {
            ocr_mem_free(kept, OCR_MEM_HERE), ocr_mem_free(bits, OCR_MEM_HERE);
            kept = nullptr, bits = nullptr;
        });
    EXPECT_GT(colour_runs, 3);
}

}  // namespace
