// 1-bit test pages drawn from rectangles (most significant bit leftmost, 1 black): text as
// glyph blocks, columns, a ruled table, a figure, a dithered photograph patch, rules and a
// framed box, at 300 dpi.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace testsupport {

struct bit_page {
    int width = 0, height = 0, stride = 0;  // stride: bytes per row
    std::vector<uint8_t> bits;

    bit_page() = default;
    // Rows padded to `align` bytes.
    bit_page(int w, int h, int align = 1);
    bool black(int x, int y) const { return (bits[size_t(y) * stride + x / 8] >> (7 - x % 8)) & 1; }
    void set(int x, int y) { bits[size_t(y) * stride + x / 8] |= uint8_t(0x80u >> (x % 8)); }
    void fill(int x1, int y1, int x2, int y2);                      // inclusive
    void frame(int x1, int y1, int x2, int y2, int thickness = 2);  // a box outline
    // Glyph blocks of gw x gh at pitch, `lines` lines of `per_line`.
    void paragraph(int x, int y, int lines, int per_line, int gw = 20, int gh = 24, int pitch = 28, int line_pitch = 40);
    // A table of rows x columns cells with ruled lines, one glyph block per cell.
    void table(int x1, int y1, int x2, int y2, int rows, int columns);
    // A halftone: dots of 2 x 2 on a grid of `pitch`.
    void dither(int x1, int y1, int x2, int y2, int pitch = 4);
    std::string serialise() const;
    static bit_page parse(const std::string& bytes);
};

// Where the parts of the standard page lie.
struct segment_page_layout {
    int width = 600, height = 800;
    int para_x = 40, para_y = 60, para_lines = 3, para_per_line = 18;  // 20 x 24 glyphs, pitch 28, lines 40
    int table_x1 = 40, table_y1 = 220, table_x2 = 300, table_y2 = 470;
    int figure_x1 = 330, figure_y1 = 220, figure_x2 = 570, figure_y2 = 470;
    int rule_x1 = 40, rule_y1 = 520, rule_x2 = 560, rule_y2 = 522;
};

// The standard page: a paragraph, a ruled table, a solid figure and a mid-page rule (made
// once per build and read back).
bit_page segment_test_page(const segment_page_layout& layout = {});
// An A4 page at 300 dpi: two columns of text, a ruled table, a halftone patch and rules.
bit_page segment_a4_page();

}  // namespace testsupport
