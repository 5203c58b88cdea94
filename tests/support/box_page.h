// Pages of boxes for layout tests: glyph boxes of a given size and pitch laid out as lines,
// paragraphs, columns and vertical text, and rules, frames and tables as separators. No
// pixels: every box is inclusive page coordinates.
#pragma once

#include <vector>

namespace testsupport {

struct page_box {
    int x1, y1, x2, y2;
};

enum class separator_kind { hrule, vrule, frame, table, figure };
struct page_separator {
    separator_kind kind;
    page_box box;
    int sides = 0;  // frames: 1 left, 2 right, 4 top, 8 bottom (0: all four)
};

struct glyph_layout {
    int width = 30, height = 30;  // glyph size
    int pitch = 40;               // glyph start to glyph start along the line
    int line_pitch = 46;          // line start to line start across
};

struct box_page {
    int width = 2480, height = 3508;  // A4 at 300 dpi
    std::vector<page_box> glyphs;
    std::vector<page_separator> separators;

    // count glyphs from (x, y) along x (or along y when vertical).
    void line(int x, int y, int count, const glyph_layout& g = {}, bool vertical = false);
    // lines of per_line glyphs; vertical text stacks its lines right to left.
    void paragraph(int x, int y, int lines, int per_line, const glyph_layout& g = {}, bool vertical = false);
    // columns side by side, gutter pixels apart.
    void columns(int x, int y, int count, int gutter, int lines, int per_line, const glyph_layout& g = {});
    void separator(separator_kind kind, page_box box, int sides = 0) { separators.push_back({kind, box, sides}); }
};

// The box the glyphs of a paragraph cover.
page_box paragraph_box(int x, int y, int lines, int per_line, const glyph_layout& g = {}, bool vertical = false);

}  // namespace testsupport
