// The grey text image's selection by recognition, on grey pages of the generated glyphs read
// back by the engine's own text recognition with the generated dictionary set.
#include <vector>

#include "graytotextimg_select.h"
#include "memcorewrapper.h"
#include "nest2d.h"
#include "test_root.h"
#include "text_fixture.h"
#include "text_pages.h"

namespace texttest {
namespace {

constexpr int kM = 2;
constexpr double kBlend = 0.15, kScale = 1.0, kK = -0.1;

// A grey page (220 white, 30 dark) with its flat colour planes and 1-bit marks of the dark
// pixels.
struct grey_page {
    int w, h;
    std::vector<uint8_t> grey, flat, bits;
    size_t row;
    grey_page(int w_, int h_)
        : w(w_), h(h_), grey(size_t(w_) * h_, 220), flat(size_t(w_) * h_, 128), row((w_ + 7) / 8) {
        bits.assign(row * h_, 0);
    }
    void dark(int x, int y) {
        grey[size_t(y) * w + x] = 30;
        bits[y * row + x / 8] |= uint8_t(0x80 >> (x % 8));
    }
    void dark(int x1, int y1, int x2, int y2) {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) dark(x, y);
    }
    void frame(int x1, int y1, int x2, int y2) {
        dark(x1, y1, x2, y1 + 1), dark(x1, y2 - 1, x2, y2), dark(x1, y1, x1 + 1, y2), dark(x2 - 1, y1, x2, y2);
    }
    // The generated glyph of code at half its size (14 x 18), so that the selection's
    // magnification by 2 reads it at the dictionary's size; its box.
    ocr_cc_rect glyph(uint16_t code, int x, int y) {
        const auto size = texttest::plot_glyph(code, x, y, 2, [&](int px, int py) { dark(px, py); });
        return {1, uint16_t(x), uint16_t(y), uint16_t(x + size.first - 1), uint16_t(y + size.second - 1), 0, 0};
    }
};
ocr_cc_rect box(int x1, int y1, int x2, int y2) {
    return ocr_cc_rect{1, uint16_t(x1), uint16_t(y1), uint16_t(x2), uint16_t(y2), 0, 0};
}
ocr_cc_rect widened(const ocr_cc_rect& b, int margin) {
    return box(b.x1 - margin, b.y1 - margin, b.x2 + margin, b.y2 + margin);
}

class BoxSelection : public TextTest {
protected:
    // A word of three hiragana, each box with a margin of 3.
    static std::vector<ocr_cc_rect> word(grey_page& p, int x, int y) {
        std::vector<ocr_cc_rect> boxes;
        for (int k = 0; k < 3; ++k) boxes.push_back(widened(p.glyph(kHiragana, x + 20 * k, y), 3));
        return boxes;
    }
};

bool bit(const uint8_t* b, size_t row, int x, int y) { return b[y * row + x / 8] & (0x80 >> (x % 8)); }

TEST_F(BoxSelection, GreyFrameRoundAWordIsDroppedAndTheWordKept) {
    grey_page p(360, 90);
    p.frame(5, 5, 334, 74);  // 330 pixels: never read itself
    std::vector<ocr_cc_rect> boxes{box(5, 5, 334, 74)};
    for (const ocr_cc_rect& b : word(p, 40, 30)) boxes.push_back(b);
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
    ocr_mem_free(kept, OCR_MEM_HERE);
}

TEST_F(BoxSelection, ColourFrameRoundAWordIsDroppedAndTheWordKept) {
    grey_page p(260, 90);
    p.frame(5, 5, 204, 74);  // 200 pixels: read, three characters and the frame
    std::vector<ocr_cc_rect> boxes{box(5, 5, 204, 74)};
    for (const ocr_cc_rect& b : word(p, 40, 30)) boxes.push_back(b);
    boxes.push_back(box(240, 10, 250, 20));  // alone: kept unread
    boxes.push_back(box(0, 0, 330, 80));     // over 300: dropped unread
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
    ocr_mem_free(bits, OCR_MEM_HERE), ocr_mem_free(kept, OCR_MEM_HERE);
}

// Without a dictionary every reading fails: the boxes count as holding no text.
TEST_F(BoxSelection, FailedReadingsCountAsNone) {
    grey_page p(120, 60);
    std::vector<ocr_cc_rect> boxes = word(p, 20, 20);
    for (const ocr_cc_rect& b : boxes) {
        int outside = 0, accepted = 0;
        EXPECT_EQ(graytotextimg_ocr_check_box(p.grey.data(), p.w, p.h, b, kM, kBlend, kScale, kK, &outside, &accepted), 0);
        EXPECT_EQ(accepted, 1);
        EXPECT_EQ(outside, 1);
    }
    remove_dictionaries();
    for (const ocr_cc_rect& b : boxes) {
        int outside = 1, accepted = 1;
        EXPECT_EQ(graytotextimg_ocr_check_box(p.grey.data(), p.w, p.h, b, kM, kBlend, kScale, kK, &outside, &accepted), 0);
        EXPECT_EQ(accepted, 0);
        EXPECT_EQ(outside, 0);
    }
    ocr_cc_rect* kept = nullptr;
    uint16_t n = 0;
    ASSERT_EQ(graytotextimg_select_by_ocr(p.grey.data(), p.bits.data(), p.w, p.h, boxes.data(), uint16_t(boxes.size()),
                                          kM, kBlend, kScale, kK, &kept, &n),
              0);
    EXPECT_EQ(n, 3);
    ocr_mem_free(kept, OCR_MEM_HERE);
    ASSERT_EQ(install_dictionaries(), 0);
}

// An outer box holding a glyph and an inner box that cuts a second glyph from the bar it
// runs into. The outer reading sees the first glyph and the glyph with its bar (no character);
// the inner one the cut glyph alone.
struct nested_case {
    const char* what;
    uint16_t outer_glyph;  // 0: a blot that reads as nothing
    uint16_t inner_glyph;
    bool outer_kept;
    bool one_reading;  // the walk reads the outer box only
};
class NestedReading : public BoxSelection, public ::testing::WithParamInterface<nested_case> {
protected:
    grey_page p{80, 70};
    std::vector<ocr_cc_rect> boxes{box(2, 2, 61, 61), box(32, 37, 52, 56)};
    void SetUp() override {
        BoxSelection::SetUp();
        if (GetParam().outer_glyph)
            p.glyph(GetParam().outer_glyph, 7, 7);
        else
            p.dark(7, 7, 26, 26);
        p.glyph(GetParam().inner_glyph, 37, 40);
        p.dark(51, 46, 60, 49);
    }
};

TEST_P(NestedReading, OnlyCodesOutsideTheTableProveText) {
    const nested_case& c = GetParam();
    SCOPED_TRACE(c.what);
    ocr_cc_rect* kept = nullptr;
    uint16_t n = 0;
    ASSERT_EQ(graytotextimg_select_by_ocr(p.grey.data(), p.bits.data(), p.w, p.h, boxes.data(), 2, kM, kBlend, kScale,
                                          kK, &kept, &n),
              0);
    EXPECT_EQ(boxes[0].work, c.outer_kept ? GRAYTOTEXTIMG_STATE_CHECKED : GRAYTOTEXTIMG_STATE_DROPPED);
    EXPECT_EQ(n, c.outer_kept ? 2 : 1);
    ocr_mem_free(kept, OCR_MEM_HERE);

    // the colour walk: one character outside the table makes the contents parts of it, unread
    nest2d_nest_node* nodes = static_cast<nest2d_nest_node*>(ocr_mem_calloc(2, sizeof(nest2d_nest_node), OCR_MEM_HERE));
    ASSERT_EQ(nest2d_link_overlapping_boxes(boxes.data(), 2, nodes), 0);
    int32_t states[2] = {GRAYTOTEXTIMG_STATE_UNVISITED, GRAYTOTEXTIMG_STATE_UNVISITED};
    int flags[2] = {}, counts[2] = {};
    graytotextimg_nesting_state s{p.grey.data(), p.flat.data(), p.flat.data(), p.w, p.h, kM, kBlend, kScale, kK,
                                  boxes.data(), states, flags, counts, 0.0f};
    const int outer = graytotextimg_nesting_walk(&nodes[0], s);
    if (c.one_reading) {
        EXPECT_EQ(outer, GRAYTOTEXTIMG_STATE_TEXT);
        EXPECT_EQ(states[1], GRAYTOTEXTIMG_STATE_PART_OF_ONE);
    } else {
        EXPECT_EQ(outer, c.outer_kept ? GRAYTOTEXTIMG_STATE_CHECKED : GRAYTOTEXTIMG_STATE_DROPPED);
        EXPECT_EQ(nodes[1].container_count, c.outer_kept ? 1 : 0);
    }
    EXPECT_GT(s.elapsed, 0.0f);
    nest2d_free_overlap_links(nodes, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Glyphs, NestedReading,
    ::testing::Values(nested_case{"a hiragana outside: not looked into", kHiragana, kHiragana, true, true},
                      nested_case{"an A proves nothing, the inner hiragana does", 0x41, kHiragana, false, false},
                      nested_case{"A inside A", 0x41, 0x41, true, false},
                      nested_case{"a blot is not accepted, the inner hiragana is", 0, kHiragana, false, false}));

}  // namespace
}  // namespace texttest
