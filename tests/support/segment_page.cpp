/*
 * Draws synthetic 1-bit pages out of filled rectangles and hands out two ready-made ones. Text,
 * tables, frames and halftones all come down to fill, which sets pixels black one at a time;
 * nothing turns a pixel white again, so shapes may overlap in any order. Both page functions go
 * through serialise, the test-data cache and parse, so a freshly drawn page and a cached one reach
 * the caller by the same route.
 */
#include "segment_page.h"

#include <string.h>

#include "test_data.h"

namespace testsupport {

bit_page::bit_page(int w, int h, int align) : width(w), height(h) {
    // Whole bytes first, then up to a multiple of align: a width of 2480 needs 310 bytes, which
    // align 4 makes 312.
    stride = ((w + 7) / 8 + align - 1) / align * align;
    bits.assign(size_t(stride) * size_t(h), 0);
}

// Nothing is clipped, so callers must keep the box on the page; a box with x2 < x1 or y2 < y1
// draws nothing.
void bit_page::fill(int x1, int y1, int x2, int y2) {
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) set(x, y);
}

void bit_page::frame(int x1, int y1, int x2, int y2, int t) {
    // The thickness grows inwards, so the outer edges stay exactly on the given box.
    fill(x1, y1, x2, y1 + t - 1);
    fill(x1, y2 - t + 1, x2, y2);
    fill(x1, y1, x1 + t - 1, y2);
    fill(x2 - t + 1, y1, x2, y2);
}

void bit_page::paragraph(int x, int y, int lines, int per_line, int gw, int gh, int pitch, int line_pitch) {
    for (int l = 0; l < lines; ++l)
        for (int k = 0; k < per_line; ++k)
            fill(x + k * pitch, y + l * line_pitch, x + k * pitch + gw - 1, y + l * line_pitch + gh - 1);
}

void bit_page::table(int x1, int y1, int x2, int y2, int rows, int columns) {
    frame(x1, y1, x2, y2, 2);
    for (int r = 1; r < rows; ++r) {
        // Multiplying before dividing spreads the rounding over the rows: 250 pixels in 4 rows put
        // the inner rules 62, 125 and 187 below y1.
        int y = y1 + (y2 - y1) * r / rows;
        fill(x1, y, x2, y + 1);
    }
    for (int c = 1; c < columns; ++c) {
        int x = x1 + (x2 - x1) * c / columns;
        fill(x, y1, x + 1, y2);
    }
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            int cx = x1 + (x2 - x1) * c / columns + 10, cy = y1 + (y2 - y1) * r / rows + 10;
            fill(cx, cy, cx + 15, cy + 19);
        }
}

void bit_page::dither(int x1, int y1, int x2, int y2, int pitch) {
    // Neighbouring dot rows are staggered by half a pitch. The parity comes from the absolute y,
    // so at pitch 4 a box starting at y 1750 (1750 / 4 = 437, odd) begins with a shifted row.
    for (int y = y1; y + 1 <= y2; y += pitch)
        for (int x = x1 + (y / pitch % 2) * (pitch / 2); x + 1 <= x2; x += pitch) fill(x, y, x + 1, y + 1);
}

std::string bit_page::serialise() const {
    std::string s(12, '\0');
    // The header is three 32-bit integers in the machine's own byte order; parse must read the
    // same order.
    int32_t head[3] = {width, height, stride};
    memcpy(&s[0], head, sizeof head);
    s.append(reinterpret_cast<const char*>(bits.data()), bits.size());
    return s;
}

bit_page bit_page::parse(const std::string& bytes) {
    bit_page p;
    int32_t head[3] = {0, 0, 0};
    // Input too short for the header gives an empty 0 x 0 page.
    if (bytes.size() < sizeof head) return p;
    memcpy(head, bytes.data(), sizeof head);
    p.width = head[0];
    p.height = head[1];
    p.stride = head[2];
    p.bits.assign(bytes.begin() + sizeof head, bytes.end());
    return p;
}

bit_page segment_test_page(const segment_page_layout& l) {
    std::string name = "segment/page_" + std::to_string(l.width) + "x" + std::to_string(l.height) + "_" +
                       std::to_string(l.rule_y1) + "_" + std::to_string(l.table_x1) + ".bin";
    return bit_page::parse(cached_test_data(name, [&] {
        bit_page p(l.width, l.height);
        p.paragraph(l.para_x, l.para_y, l.para_lines, l.para_per_line);
        p.table(l.table_x1, l.table_y1, l.table_x2, l.table_y2, 4, 3);
        p.fill(l.figure_x1, l.figure_y1, l.figure_x2, l.figure_y2);
        p.fill(l.rule_x1, l.rule_y1, l.rule_x2, l.rule_y2);
        p.paragraph(l.para_x, 560, 3, 18);
        return p.serialise();
    }));
}

bit_page segment_a4_page() {
    return bit_page::parse(cached_test_data("segment/a4.bin", [] {
        bit_page p(2480, 3508, 4);
        p.paragraph(150, 200, 30, 35, 24, 30, 30, 46);    // left column
        p.paragraph(1300, 200, 30, 35, 24, 30, 30, 46);   // right column
        p.fill(150, 1650, 2330, 1653);                    // rule
        p.table(150, 1750, 1150, 2550, 8, 5);
        p.dither(1300, 1750, 2330, 2550, 4);              // halftone patch
        p.frame(150, 2700, 2330, 3300, 3);
        p.paragraph(250, 2800, 10, 60, 24, 30, 30, 46);
        return p.serialise();
    }));
}

}  // namespace testsupport
