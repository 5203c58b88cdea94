// A renderer of form pages for the table-extraction tests and benchmarks: ruled grids,
// dotted and dashed rules, blobs on rules, shaded cells, text-like strokes and specks,
// drawn on a colour canvas and handed out as 24-bit BGR, 8-bit grey and 1-bit images in
// the row layouts the engines take; and 1-bit images written as rows of '#' and '.'.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "win32/types.h"

namespace formtest {

// Colours are 0xRRGGBB.
constexpr uint32_t kInk = 0x000000;
constexpr uint32_t kPaper = 0xFFFFFF;

// A rule as drawn: a horizontal rule covers columns from..to with its top row at pos, a
// vertical one rows from..to with its left column at pos.
struct DrawnRule {
    bool horizontal;
    int pos, from, to;
    int thickness;
    uint32_t colour;
};

class FormCanvas {
public:
    FormCanvas(int width, int height, uint32_t paper = kPaper);

    int width() const { return width_; }
    int height() const { return height_; }

    // Everything is clipped to the canvas; boxes are inclusive.
    void fill(int x1, int y1, int x2, int y2, uint32_t colour);
    // A rule whose top row (left column) is y (x), `thickness` pixels thick.
    void hrule(int x1, int x2, int y, int thickness, uint32_t colour = kInk);
    void vrule(int x, int y1, int y2, int thickness, uint32_t colour = kInk);
    // Dashes `dash` long with `gap` white pixels between them: dash == thickness draws dots.
    void dashed_hrule(int x1, int x2, int y, int thickness, int dash, int gap, uint32_t colour = kInk);
    void dashed_vrule(int x, int y1, int y2, int thickness, int dash, int gap, uint32_t colour = kInk);
    // A ruled grid from (x, y): columns and rows give the distances between neighbouring
    // rules, so there are columns.size() + 1 vertical and rows.size() + 1 horizontal rules.
    void grid(int x, int y, const std::vector<int>& columns, const std::vector<int>& rows, int thickness,
              uint32_t colour = kInk);
    // A filled ellipse (a stamp, a blot on a rule, a character blob).
    void blob(int cx, int cy, int rx, int ry, uint32_t colour = kInk);
    // Text-like strokes in a line from (x, y): `count` glyphs of `size` pixels.
    void text(int x, int y, int count, int size, uint32_t seed, uint32_t colour = kInk);
    // Specks of one or two pixels scattered over a box.
    void specks(int x1, int y1, int x2, int y2, int count, uint32_t seed, uint32_t colour = kInk);
    // Grey noise of +-amplitude on every channel.
    void noise(int amplitude, uint32_t seed);

    uint32_t pixel(int x, int y) const;
    void set(int x, int y, uint32_t colour);

    // Rows padded to 4 bytes, blue, green, red.
    std::vector<uint8_t> bgr24(int* stride = nullptr) const;
    // (306 R + 601 G + 117 B + 512) >> 10, rows padded to 4 bytes.
    std::vector<uint8_t> grey8(int* stride = nullptr) const;
    // 1 where the grey value is below the threshold; rows of rowBytes (0: (width + 7) / 8).
    std::vector<uint8_t> bits1(int rowBytes = 0, int threshold = 128) const;
    // The whole canvas as a region cut the way the OCR engine cuts one: its 1-bit rows
    // inside a white frame of 64 pixels, the width rounded up to whole bytes; the framed
    // size in *framedWidth and *framedHeight.
    std::vector<uint8_t> framed_bits1(int* framedWidth, int* framedHeight) const;
    // A bottom-up header for the canvas at 1, 8 or 24 bits.
    BITMAPINFOHEADER header(int bitCount) const;
    // A packed bottom-up 24-bit DIB (header, then rows) at the resolution.
    std::vector<uint8_t> packed_dib24(int dpi) const;

    // Every hrule and vrule drawn so far (grids included), the drawing list tests use as
    // their oracle.
    const std::vector<DrawnRule>& drawn() const { return drawn_; }

private:
    int width_, height_;
    std::vector<uint32_t> px_;
    std::vector<DrawnRule> drawn_;
};

// A form as a list of rules, drawn by draw_layout.
struct FormLayout {
    int width = 0, height = 0;
    std::vector<DrawnRule> rules;
};
// A seeded ruled grid of columns x rows cells inside a margin of a tenth of the page, cell
// sizes varying by up to a third, rules 1 to maxThickness pixels thick.
FormLayout seeded_grid(uint32_t seed, int width, int height, int columns, int rows, int maxThickness = 3);
// The same form scanned again: shifted by 10 to 30 pixels, scaled by 1 to 2 percent,
// `dropped` rules left out and `added` short rules added.
FormLayout same_form(const FormLayout& form, uint32_t seed, int dropped, int added);
void draw_layout(FormCanvas& canvas, const FormLayout& form);

// A 1-bit image, most significant bit first, 1 = black.
struct BitImage {
    int width = 0;
    int height = 0;
    int rowBytes = 0;
    std::vector<uint8_t> data;

    BitImage() = default;
    BitImage(int w, int h, int rowBytesOr0 = 0);
    // '#' black, any other character white; rows of rowBytes (0: (width + 7) / 8).
    static BitImage art(const std::vector<std::string>& rows, int rowBytes = 0);
    bool at(int x, int y) const;
    void set(int x, int y, bool black = true);
    uint8_t* row(int y) { return data.data() + static_cast<size_t>(y) * rowBytes; }
    int black() const;
    std::vector<std::string> art() const;
};

// Rows joined by newlines, for failure messages.
std::string show(const std::vector<std::string>& rows);

// The standard test form on an A4 page at the resolution: a title rule pair, a ruled table
// of 5 columns by 12 rows with a shaded header row, text in the cells, a dotted and a dashed
// rule, a blob touching a rule, a stamp-like blob, and specks.
FormCanvas a4_form(int dpi);

}  // namespace formtest
