// Isolated dot removal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cleandots.h"
#include "form_render.h"

namespace {

using formtest::BitImage;
using formtest::show;

// Draws the picture from text, cleans it in place over the whole image and returns it as text
// again. The last column is passed as width - 1 but the last row as height, so the column bound is
// inclusive and the row bound exclusive. The return code is checked with EXPECT, so the picture
// still comes back for comparison if that check fails.
std::vector<std::string> cleaned(const std::vector<std::string>& before) {
    BitImage im = BitImage::art(before);
    EXPECT_EQ(0, clean_isolated_dots(im.data.data(), im.width, im.height, 0, im.width - 1, 0, im.height));
    return im.art();
}

struct Case {
    const char* name;
    std::vector<std::string> before, after;
};

TEST(CleanIsolatedDots, SpecksGoAndStrokesStay) {
    const Case cases[] = {
        {"lone pixel", {"........", "...#....", "........", "........"},
                       {"........", "........", "........", "........"}},
        {"horizontal pair", {"........", "...##...", "........", "........"},
                            {"........", "........", "........", "........"}},
        {"vertical pair", {"........", "...#....", "...#....", "........", "........"},
                          {"........", "........", "........", "........", "........"}},
        {"run of three survives the horizontal test",
         {"..........", "...###....", "...###....", "...###....", ".........."},
         {"..........", "...###....", "...###....", "...###....", ".........."}},
        {"bump on a rule",
         {"............", "............", ".....#......", ".##########.", ".##########.", ".##########.",
          "............"},
         {"............", "............", "............", ".##########.", ".##########.", ".##########.",
          "............"}},
        {"vertical pair against a black column on its right",
         {"...........", ".....###...", ".....###...", "....####...", "....####...", ".....###...", ".....###...",
          "..........."},
         {"...........", ".....###...", ".....###...", ".....###...", ".....###...", ".....###...", ".....###...",
          "..........."}},
        {"specks on the image border read white around them",
         {"#.......#", ".........", ".........", "#.......#"},
         {".........", ".........", ".........", "........."}},
    };
    // The second call to cleaned runs just when the comparison fails, and it starts again from the
    // drawing, so the picture shown has been cleaned once, not twice.
    for (const Case& c : cases) EXPECT_EQ(c.after, cleaned(c.before)) << c.name << show(cleaned(c.before));
}

TEST(CleanIsolatedDots, OnlyTheRectangleIsCleanedAndItIsClippedToTheImage) {
    const std::vector<std::string> before = {"..........", ".#......#.", "..........", ".........."};
    BitImage im = BitImage::art(before);
    // Columns 0..4 only: the right speck stays.
    clean_isolated_dots(im.data.data(), im.width, im.height, 0, 4, 0, 4);
    EXPECT_TRUE(im.at(8, 1));
    EXPECT_FALSE(im.at(1, 1));
    // A rectangle reaching far outside the image cleans the image and touches nothing beyond it.
    std::vector<uint8_t> guarded(im.data.size() + 8, 0xFF);
    // The copy is taken after the first call, so the right speck is still in it for the wide
    // rectangle to remove; the eight 0xFF bytes behind it show any write past the image.
    std::copy(im.data.begin(), im.data.end(), guarded.begin());
    clean_isolated_dots(guarded.data(), im.width, im.height, -20, 500, -7, 900);
    // Column 8 is the top bit of byte 1 in its row, so the byte is zero once the speck goes.
    EXPECT_EQ(0, guarded[1 * im.rowBytes + 1]);  // the speck at 8 is gone
    for (size_t i = im.data.size(); i < guarded.size(); ++i) EXPECT_EQ(0xFF, guarded[i]);
    EXPECT_EQ(0, clean_isolated_dots(nullptr, 10, 10, 0, 9, 0, 10));
}

TEST(CleanIsolatedDots, ClearsOnlyInsideTheImageAtItsRightEdge) {
    // Width 16 fills both bytes: clearing x + 1 or y + 1 past the edge must touch nothing.
    std::vector<std::string> rows(3, std::string(16, '.'));
    // The speck sits in the bottom right corner, in byte 2 * 2 + 1 = 5, the last of six. The guard
    // pushed below is byte 6, right behind it.
    rows[2][15] = '#';
    BitImage im = BitImage::art(rows);
    std::vector<uint8_t> guarded(im.data);
    guarded.push_back(0xFF);
    clean_isolated_dots(guarded.data(), 16, 3, 0, 15, 0, 3);
    EXPECT_EQ(0, guarded[2 * 2 + 1]);
    EXPECT_EQ(0xFF, guarded.back());
}

TEST(CleanIsolatedDots, TextAndRulesOfAFormSurvive) {
    // At 300 dpi, where the first engine uses it: strokes and rules are 3 pixels and more.
    formtest::FormCanvas page = formtest::a4_form(300);
    std::vector<uint8_t> bits = page.bits1();
    const std::vector<uint8_t> before = bits;
    clean_isolated_dots(bits.data(), page.width(), page.height(), 0, page.width() - 1, 0, page.height());
    // Only black pixels go, and few of them: the specks of the page and the ends of thin strokes.
    size_t cleared = 0, total = 0;
    for (size_t i = 0; i < bits.size(); ++i) {
        // A bit that is black now but was white before would show here, so this proves that
        // cleaning adds no black.
        EXPECT_EQ(0, bits[i] & ~before[i]);
        cleared += __builtin_popcount(static_cast<unsigned>(before[i] & ~bits[i]));
        total += __builtin_popcount(before[i]);
    }
    // Without this lower bound, a function that does nothing would pass the test.
    EXPECT_GT(cleared, 0u);
    // Less than a twentieth of the black may go: of 1000 black pixels, 49 cleared pass (980 <
    // 1000) and 50 fail.
    EXPECT_LT(cleared * 20, total);
}

}  // namespace
