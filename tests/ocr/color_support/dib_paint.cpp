/*
 * Draws simple shapes into test bitmaps by writing stored pixel values. Pages, frames, glyphs,
 * grids and cell backgrounds are all made of fill_rect calls, which clip the rectangle once; rings
 * and strokes test each pixel instead. Rectangle corners are inclusive, and later painting
 * replaces earlier, except at stroke edges, where the value already there is read back and mixed
 * with the ink.
 */
#include "dib_paint.h"

#include <math.h>

#include <algorithm>

namespace colortest {
namespace {
bool inside(const testdib::dib& d, int x, int y) { return x >= 0 && y >= 0 && x < d.width() && y < d.height(); }
void put(testdib::dib& d, int x, int y, uint32_t v) {
    if (inside(d, x, y)) d.set(x, y, v);
}
// Mixes by the share a of ink, from 0 to 1. At 8 bits the whole value is one number: 255 under ink
// 0 with a = 0.25 gives 191. Otherwise the three low bytes are mixed separately and the top byte
// of the result is 0.
uint32_t blend(uint32_t under, uint32_t ink, double a, int bits) {
    if (bits == 8) return uint32_t(lround((under & 0xFF) * (1 - a) + (ink & 0xFF) * a));
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const double u = (under >> shift) & 0xFF, k = (ink >> shift) & 0xFF;
        out |= uint32_t(lround(u * (1 - a) + k * a)) << shift;
    }
    return out;
}
}  // namespace

// Does no bounds check, so x and y must lie inside the bitmap.
uint32_t value_at(testdib::dib& d, int x, int y) {
    const BYTE* r = d.row(y);
    switch (d.bits()) {
    // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
    case 1: return (r[x / 8] >> (7 - x % 8)) & 1;
    // Two pixels share a byte, the even x in the high half.
    case 4: return x % 2 ? r[x / 2] & 15 : r[x / 2] >> 4;
    case 8: return r[x];
    case 24: return uint32_t(r[3 * x]) | uint32_t(r[3 * x + 1]) << 8 | uint32_t(r[3 * x + 2]) << 16;
    default: return uint32_t(r[4 * x]) | uint32_t(r[4 * x + 1]) << 8 | uint32_t(r[4 * x + 2]) << 16;
    }
}

testdib::dib small_page(int width, int height, int bits, uint32_t value, bool top_down) {
    testdib::dib_options o;
    o.width = width, o.height = height, o.bits = bits, o.top_down = top_down;
    testdib::dib d(o);
    fill_rect(d, 0, 0, width - 1, height - 1, value);
    return d;
}

void fill_rect(testdib::dib& d, int x1, int y1, int x2, int y2, uint32_t value) {
    // A rectangle wholly outside ends up with its first edge past its last, so the loops do not
    // run.
    x1 = std::max(x1, 0), y1 = std::max(y1, 0);
    x2 = std::min(x2, d.width() - 1), y2 = std::min(y2, d.height() - 1);
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) d.set(x, y, value);
}

// The thickness grows inwards: with t = 2 and x from 10 to 20, the sides cover columns 10-11 and
// 19-20.
void frame(testdib::dib& d, int x1, int y1, int x2, int y2, int t, uint32_t value) {
    fill_rect(d, x1, y1, x2, y1 + t - 1, value);
    fill_rect(d, x1, y2 - t + 1, x2, y2, value);
    fill_rect(d, x1, y1, x1 + t - 1, y2, value);
    fill_rect(d, x2 - t + 1, y1, x2, y2, value);
}

void glyph(testdib::dib& d, int x1, int y1, int x2, int y2, uint32_t value) {
    // A 10 by 10 box at (0, 0) gives strokes of 2: stems in columns 0-1 and 8-9, bar in rows 3-4.
    // Small boxes still get strokes of one pixel.
    const int s = std::max(1, (x2 - x1 + 1) / 5);
    fill_rect(d, x1, y1, x1 + s - 1, y2, value);
    fill_rect(d, x2 - s + 1, y1, x2, y2, value);
    const int mid = (y1 + y2) / 2;
    fill_rect(d, x1, mid - s / 2, x2, mid - s / 2 + s - 1, value);
}

// Lines extend right and down from their grid position, so the last ones lie beyond cols * cw and
// rows * ch. With x = 10, 2 columns of 20 and t = 3, the vertical lines cover 10-12, 30-32 and
// 50-52, and the horizontal ones run to 52 to close the corner.
void ruled_grid(testdib::dib& d, int x, int y, int cols, int rows, int cw, int ch, int t, uint32_t value) {
    for (int r = 0; r <= rows; ++r) fill_rect(d, x, y + r * ch, x + cols * cw + t - 1, y + r * ch + t - 1, value);
    for (int c = 0; c <= cols; ++c) fill_rect(d, x + c * cw, y, x + c * cw + t - 1, y + rows * ch + t - 1, value);
}

// Starts behind the line and stops before the next one, so with the same geometry as ruled_grid
// the lines stay untouched: for x = 10, cw = 20 and t = 3 the first cell fills columns 13-29.
void cell_backgrounds(testdib::dib& d, int x, int y, int cols, int rows, int cw, int ch, int t,
                      const uint32_t* colours) {
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            fill_rect(d, x + c * cw + t, y + r * ch + t, x + (c + 1) * cw - 1, y + (r + 1) * ch - 1,
                      colours[r * cols + c]);
}

void ring_seal(testdib::dib& d, int cx, int cy, int radius, int width, uint32_t value) {
    // The half pixels make the ring exactly width pixels thick along the axes: radius 10 and width
    // 3 accept distances 7.5 to 10.5, that is pixels 8, 9 and 10.
    const double outer = radius + 0.5, inner = radius - width + 0.5;
    for (int y = cy - radius - 1; y <= cy + radius + 1; ++y)
        for (int x = cx - radius - 1; x <= cx + radius + 1; ++x) {
            const double r = hypot(x - cx, y - cy);
            if (r <= outer && r >= inner) put(d, x, y, value);
        }
}

void antialiased_stroke(testdib::dib& d, double x1, double y1, double x2, double y2, double width, uint32_t ink) {
    // The lower bound keeps the division below defined when both ends coincide; the stroke is then
    // a round dot.
    const double dx = x2 - x1, dy = y2 - y1, len2 = std::max(dx * dx + dy * dy, 1e-9);
    const double half = width / 2;
    const int bx1 = int(floor(std::min(x1, x2) - half - 1)), bx2 = int(ceil(std::max(x1, x2) + half + 1));
    const int by1 = int(floor(std::min(y1, y2) - half - 1)), by2 = int(ceil(std::max(y1, y2) + half + 1));
    for (int y = by1; y <= by2; ++y)
        for (int x = bx1; x <= bx2; ++x) {
            if (!inside(d, x, y)) continue;
            // Position of the nearest point on the segment, 0 at the start and 1 at the end.
            // Clamping it gives the stroke round ends.
            const double t = std::clamp(((x - x1) * dx + (y - y1) * dy) / len2, 0.0, 1.0);
            const double dist = hypot(x - (x1 + t * dx), y - (y1 + t * dy));
            // Coverage falls from 1 to 0 over one pixel around the edge. For width 2, distance 0.5
            // gives 1, distance 1 gives 0.5 and distance 1.5 gives 0.
            const double cover = std::clamp(half + 0.5 - dist, 0.0, 1.0);
            if (cover <= 0) continue;
            d.set(x, y, cover >= 1 ? ink : blend(value_at(d, x, y), ink, cover, d.bits()));
        }
}

}  // namespace colortest
