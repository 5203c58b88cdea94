// Painters over the test bitmaps of dib_builder.h for colour-document tests. A value is the
// stored one: a colour-table index up to 8 bits, 0xRRGGBB for 24 and 32 bits. Everything is
// clipped to the bitmap.
#pragma once

#include <stdint.h>

#include "dib_builder.h"

namespace colortest {

constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000, kRed = 0xFF0000;

// A page of the depth with every pixel the value; 1-bit pages are white (entry 0 white).
testdib::dib small_page(int width, int height, int bits, uint32_t value, bool top_down = false);
void fill_rect(testdib::dib& d, int x1, int y1, int x2, int y2, uint32_t value);
// A rectangle outline `thickness` pixels wide inside (x1, y1)-(x2, y2).
void frame(testdib::dib& d, int x1, int y1, int x2, int y2, int thickness, uint32_t value);
// A character-like blob in the box: two stems and a bar, strokes about a fifth of the box.
void glyph(testdib::dib& d, int x1, int y1, int x2, int y2, uint32_t value);
// Grid lines of a table of cols x rows cells from (x, y); lines `thickness` wide.
void ruled_grid(testdib::dib& d, int x, int y, int cols, int rows, int cell_width, int cell_height, int thickness,
                uint32_t value);
// The inside of every cell of such a grid filled with colours[row * cols + col].
void cell_backgrounds(testdib::dib& d, int x, int y, int cols, int rows, int cell_width, int cell_height,
                      int thickness, const uint32_t* colours);
// A ring of the radius and width around (cx, cy), red unless given.
void ring_seal(testdib::dib& d, int cx, int cy, int radius, int width, uint32_t value = kRed);
// A line of the width from (x1, y1) to (x2, y2), its edge pixels blended with what lies
// under them (24 and 32 bits; 8 bits over a grey-ramp table treats indexes as grey).
void antialiased_stroke(testdib::dib& d, double x1, double y1, double x2, double y2, double width, uint32_t ink);
// The stored value at (x, y) (row counted from the top).
uint32_t value_at(testdib::dib& d, int x, int y);

}  // namespace colortest
