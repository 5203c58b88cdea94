// Pages drawn for the cropping module: a light rectangular document at a known position and
// skew on a dark background, with the shadow a sheet casts below its trailing edge.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "V7kCrpprTQ.h"

namespace croppages {

struct DrawnPage {
    std::vector<unsigned char> bytes;
    ImageRecord rec{};
    CropPoint corners[4];  // UL, DL, DR, UR in engine form (x, -row), page pixels
    double sensorX = 0;    // mm: the document's centre column
    double sensorY = 0;    // mm: the top edge's row at that column
};

struct PageLayout {
    double pageW = 180, pageH = 250;  // mm
    int xres = 200, yres = 200, bpp = 24;
    double docW = 148, docH = 210;  // mm, before the turn
    double cx = 90, cy = 125;       // mm, the document's centre
    double skew = 0;                // degrees; the cut turns the page back by this angle
    int background = 40, paper = 230;
    double shadow = 1.0;            // mm of dark band below the bottom edge
};

inline DrawnPage draw_page(const PageLayout& s) {
    DrawnPage p;
    const int W = static_cast<int>(s.pageW * s.xres / 25.4), H = static_cast<int>(s.pageH * s.yres / 25.4);
    const int b = s.bpp == 24 ? 3 : 1, bpl = W * b;
    p.bytes.assign(static_cast<size_t>(bpl) * H, static_cast<unsigned char>(s.background));
    p.rec = ImageRecord{p.bytes.data(), s.bpp, 0, W, H, bpl, bpl * H, s.xres, s.yres, 0, 0, W - 1, H - 1};
    const double a = s.skew * 3.141592654 / 180, ca = std::cos(a), sa = std::sin(a);
    const double hw = s.docW / 2, hh = s.docH / 2;
    const unsigned char paper[3] = {static_cast<unsigned char>(s.paper), static_cast<unsigned char>(s.paper - 2),
                                    static_cast<unsigned char>(s.paper - 5)};
    for (int y = 0; y < H; ++y) {
        const double dy = (y + 0.5) * 25.4 / s.yres - s.cy;
        unsigned char* row = p.bytes.data() + static_cast<size_t>(y) * bpl;
        for (int x = 0; x < W; ++x) {
            const double dx = (x + 0.5) * 25.4 / s.xres - s.cx;
            const double u = dx * ca + dy * sa, v = -dx * sa + dy * ca;
            if (std::fabs(u) > hw) continue;
            if (std::fabs(v) <= hh) {
                for (int c = 0; c < b; ++c) row[x * b + c] = b == 3 ? paper[c] : paper[0];
            } else if (v > hh && v <= hh + s.shadow) {
                for (int c = 0; c < b; ++c) row[x * b + c] = 0;
            }
        }
    }
    // Document frame (u, v) to the page: the inverse of the turn above.
    auto corner = [&](double u, double v) {
        const double x = s.cx + u * ca - v * sa, y = s.cy + u * sa + v * ca;
        return CropPoint{static_cast<int32_t>(std::lround(x * s.xres / 25.4 - 0.5)),
                         -static_cast<int32_t>(std::lround(y * s.yres / 25.4 - 0.5))};
    };
    p.corners[CROP_UL] = corner(-hw, -hh);
    p.corners[CROP_DL] = corner(-hw, hh);
    p.corners[CROP_DR] = corner(hw, hh);
    p.corners[CROP_UR] = corner(hw, -hh);
    p.sensorX = s.cx;
    p.sensorY = s.cy - hh / ca;
    return p;
}

}  // namespace croppages

namespace croppages {

// Several upright documents on one page (all skew 0); corners of each as draw_page gives them.
struct MultiPage {
    std::vector<unsigned char> bytes;
    ImageRecord rec{};
    std::vector<DrawnPage> docs;  // corners only
};

inline MultiPage draw_multi_page(PageLayout page, const std::vector<PageLayout>& docs) {
    MultiPage m;
    page.docW = page.docH = 0;
    DrawnPage base = draw_page(page);
    m.bytes = base.bytes;
    m.rec = base.rec;
    m.rec.data = m.bytes.data();
    const int b = page.bpp == 24 ? 3 : 1;
    for (PageLayout d : docs) {
        d.pageW = page.pageW;
        d.pageH = page.pageH;
        d.xres = page.xres;
        d.yres = page.yres;
        d.bpp = page.bpp;
        d.background = page.background;
        DrawnPage one = draw_page(d);
        for (size_t i = 0; i < m.bytes.size(); ++i)
            if (one.bytes[i] != page.background) m.bytes[i] = one.bytes[i];
        one.bytes.clear();
        m.docs.push_back(one);
    }
    (void)b;
    return m;
}

}  // namespace croppages
