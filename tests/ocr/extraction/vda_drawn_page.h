// Drawn pages for the tests that read the text image the extraction makes of a page: a row
// of character-like glyphs on a grey or colour page at a given resolution.
#pragma once

#include <vector>

#include "dib_paint.h"
#include "vda_page_double.h"

namespace vdatest {

// A page of the depth (8 or 24 bits, white) at the resolution with a row of character-like
// glyphs of the text, 15 x 40 pixels 30 apart from (40, 40) at 200 dpi and as large at
// other resolutions; the glyphs' boxes in the page's pixels.
struct DrawnRow {
    testdib::dib picture;
    std::vector<Glyph> glyphs;
};

inline DrawnRow drawn_row(const char* text, int dpi, int bits) {
    const auto at = [&](int v) { return v * dpi / 200; };
    DrawnRow row{colortest::small_page(at(400), at(120), bits, bits == 8 ? 255 : colortest::kWhite), {}};
    for (int i = 0; text[i]; ++i) {
        const ocr_rect g{uint16_t(at(40 + 30 * i)), uint16_t(at(40)), uint16_t(at(40 + 30 * i + 15) - 1),
                         uint16_t(at(80) - 1)};
        colortest::glyph(row.picture, g.left, g.top, g.right, g.bottom, 0);
        row.glyphs.push_back(Glyph{uint16_t(static_cast<unsigned char>(text[i])), g});
    }
    return row;
}

}  // namespace vdatest
