/*
 * Lays out glyph boxes by plain arithmetic: columns places paragraphs, paragraph places lines, and
 * line appends one inclusive box per glyph, while paragraph_box works out the covered extent
 * without needing a page.
 */
#include "box_page.h"

namespace testsupport {

void box_page::line(int x, int y, int count, const glyph_layout& g, bool vertical) {
    for (int i = 0; i < count; ++i) {
        int gx = vertical ? x : x + i * g.pitch, gy = vertical ? y + i * g.pitch : y;
        glyphs.push_back({gx, gy, gx + g.width - 1, gy + g.height - 1});
    }
}

void box_page::paragraph(int x, int y, int lines, int per_line, const glyph_layout& g, bool vertical) {
    for (int l = 0; l < lines; ++l) {
        if (vertical)
            line(x + (lines - 1 - l) * g.line_pitch, y, per_line, g, true);
        else
            line(x, y + l * g.line_pitch, per_line, g, false);
    }
}

void box_page::columns(int x, int y, int count, int gutter, int lines, int per_line, const glyph_layout& g) {
    // The last glyph adds its width and not a pitch: ten default glyphs cover 9 * 40 + 30 = 390
    // pixels.
    int column_width = (per_line - 1) * g.pitch + g.width;
    for (int c = 0; c < count; ++c) paragraph(x + c * (column_width + gutter), y, lines, per_line, g);
}

page_box paragraph_box(int x, int y, int lines, int per_line, const glyph_layout& g, bool vertical) {
    // In vertical text, along is measured down the page and across over its width.
    int along = (per_line - 1) * g.pitch + (vertical ? g.height : g.width);
    int across = (lines - 1) * g.line_pitch + (vertical ? g.width : g.height);
    return vertical ? page_box{x, y, x + across - 1, y + along - 1} : page_box{x, y, x + along - 1, y + across - 1};
}

}  // namespace testsupport
