// Drawn form pages for the form unit's tests against the form recognition library: two
// ruled layouts, one the library knows neither of, and the canvas as the host's page.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "O9ipCommonTest.h"
#include "form_render.h"
#include "unit_pages.h"

namespace unittest {

// Layout 0: 14 by 14 rules; layout 1: 9 by 21 rules. Drawn on a 1500 x 1100 page at
// 300 dpi, at scale and moved by shift pixels.
inline formtest::FormCanvas form_layout(int k, double scale = 1.0, int shift = 0) {
    static const std::vector<int> cols[2] = {{60, 120, 60, 120, 60, 120, 60, 120, 60, 120, 60, 120, 60},
                                             {170, 120, 150, 180, 130, 160, 140, 150}};
    static const std::vector<int> rows[2] = {{50, 90, 50, 90, 50, 90, 50, 90, 50, 90, 50, 90, 50},
                                             {40, 50, 45, 40, 55, 45, 40, 50, 45, 40, 55, 45, 40, 50, 45, 40, 55, 45,
                                              40, 50}};
    auto s = [&](int v) { return int(v * scale + 0.5); };
    formtest::FormCanvas c(s(1500), s(1100));
    std::vector<int> cs, rs;
    for (int v : cols[k]) cs.push_back(s(v));
    for (int v : rows[k]) rs.push_back(s(v));
    c.grid(s(100) + shift, s(100) + shift, cs, rs, 2);
    return c;
}

// More than twice the long lines of either layout.
inline formtest::FormCanvas unknown_form_layout() {
    formtest::FormCanvas c(1500, 1100);
    c.grid(80, 80, std::vector<int>(65, 20), std::vector<int>(32, 28), 2);
    return c;
}

// A page without a single rule: too few lines to recognise or register.
inline formtest::FormCanvas blank_form_layout() { return formtest::FormCanvas(1500, 1100); }

// The canvas as the host's 24-bit page: rows top to bottom, red, green, blue; upright
// (orientation code 1). `turnedLeft` lays it a quarter turn counter-clockwise, as a sheet
// fed sideways comes in: the host's orientation code 2 turns it back.
inline O9ipPage form_page(const formtest::FormCanvas& c, int dpi, uint32_t colourMode = 16, bool turnedLeft = false) {
    int stride = 0;
    const std::vector<uint8_t> bgr = c.bgr24(&stride);
    const int w = c.width(), h = c.height();
    const int outW = turnedLeft ? h : w, outH = turnedLeft ? w : h;
    const int outStride = (outW * 3 + 3) & ~3;
    std::vector<uint8_t> rgb(size_t(outStride) * outH);
    for (int y = 0; y < outH; ++y)
        for (int x = 0; x < outW; ++x) {
            const int sx = turnedLeft ? w - 1 - y : x, sy = turnedLeft ? x : y;
            const uint8_t* s = &bgr[size_t(sy) * stride + 3 * size_t(sx)];
            uint8_t* d = &rgb[size_t(y) * outStride + 3 * size_t(x)];
            d[0] = s[2], d[1] = s[1], d[2] = s[0];
        }
    const PageInfo info = page_info(0, colourMode);
    const O9ipPage p = o9test::create_page(&info);
    o9test::set_image(p, 0, 24, outW, outH, dpi, rgb.data(), outStride);
    o9test::set_param(p, -1, 0x2183, 1);
    return p;
}

}  // namespace unittest
