/*
 * Draws synthetic forms and turns them into the pixel formats that tests feed on. A FormCanvas
 * holds one 0xRRGGBB value per pixel; the drawing calls write into it with clipping, and the
 * export calls make padded colour, grey or 1-bit copies. Solid rules are also noted in drawn_ as
 * they are painted. Everything random comes from a seed, so equal calls give equal pictures, and
 * changing the number or order of random draws changes every later one.
 */
#include "form_render.h"

#include <string.h>
#include <algorithm>

namespace formtest {

namespace {

// A linear congruential generator, kept here so that a seed gives the same picture on every
// platform. The low bits of such a generator repeat quickly, hence the shift by 8 in next.
struct Lcg {
    uint32_t state;
    explicit Lcg(uint32_t seed) : state(seed * 2654435761u + 12345u) {}
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    // Gives 0 to n - 1. For n of zero or less it returns 0 without advancing the state.
    int below(int n) { return n <= 0 ? 0 : static_cast<int>(next() % static_cast<uint32_t>(n)); }
};

inline int clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

}  // namespace

FormCanvas::FormCanvas(int width, int height, uint32_t paper)
    : width_(width), height_(height), px_(static_cast<size_t>(width) * height, paper) {}

uint32_t FormCanvas::pixel(int x, int y) const { return px_[static_cast<size_t>(y) * width_ + x]; }

// Points outside the canvas are dropped, which lets blob and specks draw over the edge without
// checks of their own.
void FormCanvas::set(int x, int y, uint32_t colour) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    px_[static_cast<size_t>(y) * width_ + x] = colour;
}

// Both corners are included. Clipping happens before the loops, and a rectangle that is reversed
// or wholly outside leaves them nothing to do.
void FormCanvas::fill(int x1, int y1, int x2, int y2, uint32_t colour) {
    if (x1 < 0) x1 = 0;
    if (y1 < 0) y1 = 0;
    if (x2 > width_ - 1) x2 = width_ - 1;
    if (y2 > height_ - 1) y2 = height_ - 1;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) px_[static_cast<size_t>(y) * width_ + x] = colour;
}

void FormCanvas::hrule(int x1, int x2, int y, int thickness, uint32_t colour) {
    // The rule is noted with the ends and thickness asked for, before fill clips it, so the record
    // can reach beyond the canvas. The thickness grows downwards from y.
    drawn_.push_back({true, y, x1, x2, thickness, colour});
    fill(x1, y, x2, y + thickness - 1, colour);
}

void FormCanvas::vrule(int x, int y1, int y2, int thickness, uint32_t colour) {
    drawn_.push_back({false, x, y1, y2, thickness, colour});
    fill(x, y1, x + thickness - 1, y2, colour);
}

// The last dash is cut at x2: from 0 to 8 with dash 4 and gap 2, the dashes cover 0-3 and 6-8.
// dash + gap must be positive for the loop to advance. Dashed rules are not noted in drawn_.
void FormCanvas::dashed_hrule(int x1, int x2, int y, int thickness, int dash, int gap, uint32_t colour) {
    for (int x = x1; x <= x2; x += dash + gap) fill(x, y, x + dash - 1 < x2 ? x + dash - 1 : x2, y + thickness - 1, colour);
}

void FormCanvas::dashed_vrule(int x, int y1, int y2, int thickness, int dash, int gap, uint32_t colour) {
    for (int y = y1; y <= y2; y += dash + gap) fill(x, y, x + thickness - 1, y + dash - 1 < y2 ? y + dash - 1 : y2, colour);
}

// Takes column widths and row heights, and draws one more rule than there are entries in each
// direction. With x = 10, columns 20 and 30 and thickness 2, the vertical rules start at 10, 30
// and 60, and the horizontal ones run to 61 so that the last corner is filled.
void FormCanvas::grid(int x, int y, const std::vector<int>& columns, const std::vector<int>& rows, int thickness,
                      uint32_t colour) {
    int right = x, bottom = y;
    for (int c : columns) right += c;
    for (int r : rows) bottom += r;
    int yy = y;
    for (size_t i = 0; i <= rows.size(); ++i) {
        hrule(x, right + thickness - 1, yy, thickness, colour);
        if (i < rows.size()) yy += rows[i];
    }
    int xx = x;
    for (size_t i = 0; i <= columns.size(); ++i) {
        vrule(xx, y, bottom + thickness - 1, thickness, colour);
        if (i < columns.size()) xx += columns[i];
    }
}

// Fills an ellipse using the integer form of its equation, dx²·ry² + dy²·rx² <= rx²·ry², which
// needs no division. Radii below 1 are raised to 1, which gives a plus of five pixels.
void FormCanvas::blob(int cx, int cy, int rx, int ry, uint32_t colour) {
    if (rx < 1) rx = 1;
    if (ry < 1) ry = 1;
    for (int dy = -ry; dy <= ry; ++dy)
        for (int dx = -rx; dx <= rx; ++dx)
            if (static_cast<long>(dx) * dx * ry * ry + static_cast<long>(dy) * dy * rx * rx <=
                static_cast<long>(rx) * rx * ry * ry)
                set(cx + dx, cy + dy, colour);
}

// Imitates writing with two to four random strokes per glyph. For size 20 the glyphs are 15 pixels
// apart, the strokes 2 thick and 6 to 16 long, each starting up to 10 pixels right of and below
// the glyph's corner.
void FormCanvas::text(int x, int y, int count, int size, uint32_t seed, uint32_t colour) {
    Lcg rng(seed);
    const int stroke = size / 10 > 1 ? size / 10 : 1;
    for (int g = 0; g < count; ++g) {
        // Worked out from the index, so a skipped glyph still leaves its gap.
        const int gx = x + g * (size * 3 / 4);
        if (rng.below(100) < 12) continue;  // a space
        const int strokes = 2 + rng.below(3);
        for (int s = 0; s < strokes; ++s) {
            const bool across = rng.below(2) != 0;
            const int len = size / 3 + rng.below(size / 2 + 1);
            const int sx = gx + rng.below(size / 2 + 1), sy = y + rng.below(size / 2 + 1);
            if (across)
                fill(sx, sy, sx + len - 1, sy + stroke - 1, colour);
            else
                fill(sx, sy, sx + stroke - 1, sy + len - 1, colour);
        }
    }
}

void FormCanvas::specks(int x1, int y1, int x2, int y2, int count, uint32_t seed, uint32_t colour) {
    Lcg rng(seed);
    for (int i = 0; i < count; ++i) {
        const int x = x1 + rng.below(x2 - x1 + 1), y = y1 + rng.below(y2 - y1 + 1);
        set(x, y, colour);
        // About half of the specks get a second pixel, straight below or below to the right.
        if (rng.below(2)) set(x + (rng.below(2) ? 1 : 0), y + 1, colour);
    }
}

void FormCanvas::noise(int amplitude, uint32_t seed) {
    Lcg rng(seed);
    for (uint32_t& c : px_) {
        // One offset serves all three channels, so a pixel gets lighter or darker without a tint
        // until a channel is clamped. Amplitude 3 gives -3 to 3.
        const int d = rng.below(2 * amplitude + 1) - amplitude;
        const int r = clamp255(static_cast<int>((c >> 16) & 255) + d);
        const int g = clamp255(static_cast<int>((c >> 8) & 255) + d);
        const int b = clamp255(static_cast<int>(c & 255) + d);
        c = static_cast<uint32_t>(r << 16 | g << 8 | b);
    }
}

std::vector<uint8_t> FormCanvas::bgr24(int* strideOut) const {
    // Rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and gets 16. The
    // rows come top first.
    const int stride = (3 * width_ + 3) / 4 * 4;
    if (strideOut) *strideOut = stride;
    std::vector<uint8_t> out(static_cast<size_t>(stride) * height_, 0);
    for (int y = 0; y < height_; ++y) {
        uint8_t* row = out.data() + static_cast<size_t>(y) * stride;
        const uint32_t* src = px_.data() + static_cast<size_t>(y) * width_;
        for (int x = 0; x < width_; ++x) {
            row[3 * x] = static_cast<uint8_t>(src[x]);
            row[3 * x + 1] = static_cast<uint8_t>(src[x] >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(src[x] >> 16);
        }
    }
    return out;
}

std::vector<uint8_t> FormCanvas::grey8(int* strideOut) const {
    const int stride = (width_ + 3) / 4 * 4;
    if (strideOut) *strideOut = stride;
    std::vector<uint8_t> out(static_cast<size_t>(stride) * height_, 0);
    for (int y = 0; y < height_; ++y) {
        uint8_t* row = out.data() + static_cast<size_t>(y) * stride;
        const uint32_t* src = px_.data() + static_cast<size_t>(y) * width_;
        for (int x = 0; x < width_; ++x) {
            const uint32_t c = src[x];
            // The weights add up to 1024 and 512 rounds to nearest before the shift, so white
            // stays exactly 255.
            row[x] = static_cast<uint8_t>((306 * ((c >> 16) & 255) + 601 * ((c >> 8) & 255) + 117 * (c & 255) + 512) >> 10);
        }
    }
    return out;
}

// Pixels darker than the threshold become 1 bits, leftmost pixel in the high bit. A rowBytes of
// zero or less selects the tightest row; any other value must hold the full width.
std::vector<uint8_t> FormCanvas::bits1(int rowBytes, int threshold) const {
    if (rowBytes <= 0) rowBytes = (width_ + 7) / 8;
    int stride = 0;
    const std::vector<uint8_t> grey = grey8(&stride);
    std::vector<uint8_t> out(static_cast<size_t>(rowBytes) * height_, 0);
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x)
            if (grey[static_cast<size_t>(y) * stride + x] < threshold)
                out[static_cast<size_t>(y) * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    return out;
}

std::vector<uint8_t> FormCanvas::framed_bits1(int* framedWidth, int* framedHeight) const {
    // Adds 64 white pixels on each side after rounding the width up to whole bytes. A width of 10
    // becomes 16 + 128 = 144, so the right margin is up to 7 pixels wider than the left.
    const int W = 8 * ((width_ - 1) / 8 + 1) + 128, H = height_ + 128;
    // prb has to equal the row size bits1 picks by default, since the page is read back with it.
    const int rb = (W + 7) / 8, prb = (width_ + 7) / 8;
    const std::vector<uint8_t> pb = bits1();
    std::vector<uint8_t> out(static_cast<size_t>(rb) * H, 0);
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x)
            if ((pb[static_cast<size_t>(y) * prb + x / 8] >> (7 - x % 8)) & 1)
                out[static_cast<size_t>(y + 64) * rb + (x + 64) / 8] |= static_cast<uint8_t>(0x80 >> ((x + 64) % 8));
    if (framedWidth) *framedWidth = W;
    if (framedHeight) *framedHeight = H;
    return out;
}

BITMAPINFOHEADER FormCanvas::header(int bitCount) const {
    BITMAPINFOHEADER h;
    memset(&h, 0, sizeof h);
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = width_;
    h.biHeight = height_;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(bitCount);
    return h;
}

std::vector<uint8_t> FormCanvas::packed_dib24(int dpi) const {
    BITMAPINFOHEADER h = header(24);
    // Dots per inch to pixels per metre, rounded: 300 dpi gives 11811.
    h.biXPelsPerMeter = h.biYPelsPerMeter = static_cast<LONG>(dpi / 0.0254 + 0.5);
    int stride = 0;
    const std::vector<uint8_t> rows = bgr24(&stride);
    std::vector<uint8_t> out(sizeof h + rows.size());
    memcpy(out.data(), &h, sizeof h);
    // The positive biHeight means a bottom-up bitmap, so the top row is copied to the end.
    for (int y = 0; y < height_; ++y)
        memcpy(out.data() + sizeof h + static_cast<size_t>(height_ - 1 - y) * stride,
               rows.data() + static_cast<size_t>(y) * stride, stride);
    return out;
}

namespace {

uint32_t next_random(uint32_t& s) {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
}

}  // namespace

// Builds a table of uneven cells inside a margin of a tenth of the page. columns and rows must be
// at least 1, because cuts divides by them.
FormLayout seeded_grid(uint32_t seed, int width, int height, int columns, int rows, int maxThickness) {
    FormLayout f;
    f.width = width;
    f.height = height;
    uint32_t s = seed * 2654435761u + 1;
    const int left = width / 10, top = height / 10, right = width - width / 10, bottom = height - height / 10;
    const auto cuts = [&](int from, int to, int n) {
        std::vector<int> at{from};
        const int mean = (to - from) / n;
        int pos = from;
        for (int i = 1; i < n; ++i) {
            // Each step is the mean cell size give or take a third: a mean of 90 gives 60 to 120.
            pos += mean - mean / 3 + static_cast<int>(next_random(s) % static_cast<uint32_t>(2 * (mean / 3) + 1));
            // Keeps the inner rules at least a third of a cell away from the closing one.
            at.push_back(std::min(pos, to - mean / 3));
        }
        at.push_back(to);
        return at;
    };
    // Columns are drawn from the generator before rows, and the thicknesses after both; another
    // order would give other forms for the same seeds.
    const std::vector<int> xs = cuts(left, right, columns), ys = cuts(top, bottom, rows);
    const uint32_t thick = static_cast<uint32_t>(std::max(1, maxThickness));
    for (int y : ys) f.rules.push_back({true, y, left, right, 1 + static_cast<int>(next_random(s) % thick), kInk});
    for (int x : xs) f.rules.push_back({false, x, top, bottom, 1 + static_cast<int>(next_random(s) % thick), kInk});
    return f;
}

// Imitates a second scan of a form: all rules are enlarged by 1.0 to 2.0 percent and moved 10 to
// 30 pixels right and down, then some are removed and others added. A rule at 100 with factor
// 1.015 and shift 20 lands at 101 + 20 = 121. Thickness and colour stay.
FormLayout same_form(const FormLayout& form, uint32_t seed, int dropped, int added) {
    uint32_t s = seed * 2246822519u + 7;
    const int dx = 10 + static_cast<int>(next_random(s) % 21), dy = 10 + static_cast<int>(next_random(s) % 21);
    const double k = 1.01 + (next_random(s) % 11) / 1000.0;
    FormLayout f;
    f.width = form.width;
    f.height = form.height;
    for (const DrawnRule& r : form.rules) {
        DrawnRule m = r;
        // A horizontal rule takes the vertical shift for its position and the horizontal one for
        // its ends; for a vertical rule it is the other way round.
        const int shift = r.horizontal ? dy : dx, along = r.horizontal ? dx : dy;
        m.pos = static_cast<int>(r.pos * k) + shift;
        m.from = static_cast<int>(r.from * k) + along;
        m.to = static_cast<int>(r.to * k) + along;
        f.rules.push_back(m);
    }
    // Dropping comes before adding, so the added rules always stay. Asking for more than there are
    // empties the list and stops.
    for (int i = 0; i < dropped && !f.rules.empty(); ++i)
        f.rules.erase(f.rules.begin() + next_random(s) % f.rules.size());
    for (int i = 0; i < added; ++i) {
        const int x = form.width / 5 + static_cast<int>(next_random(s) % static_cast<uint32_t>(form.width / 2));
        const int y = form.height / 5 + static_cast<int>(next_random(s) % static_cast<uint32_t>(form.height / 2));
        f.rules.push_back({true, y, x, x + form.width / 6, 2, kInk});
    }
    return f;
}

// Goes through hrule and vrule, so the canvas notes these rules too.
void draw_layout(FormCanvas& canvas, const FormLayout& form) {
    for (const DrawnRule& r : form.rules) {
        if (r.horizontal)
            canvas.hrule(r.from, r.to, r.pos, r.thickness, r.colour);
        else
            canvas.vrule(r.pos, r.from, r.to, r.thickness, r.colour);
    }
}

// data is sized from the member rowBytes, which must therefore be declared ahead of it.
BitImage::BitImage(int w, int h, int rowBytesOr0)
    : width(w), height(h), rowBytes(rowBytesOr0 > 0 ? rowBytesOr0 : (w + 7) / 8),
      data(static_cast<size_t>(rowBytes) * h, 0) {}

// The first row sets the width: longer rows are cut there, and shorter ones leave white pixels.
BitImage BitImage::art(const std::vector<std::string>& rows, int rowBytes) {
    const int w = rows.empty() ? 0 : static_cast<int>(rows[0].size());
    BitImage b(w, static_cast<int>(rows.size()), rowBytes);
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < w && x < static_cast<int>(rows[y].size()); ++x)
            if (rows[y][x] == '#') b.set(x, y);
    return b;
}

bool BitImage::at(int x, int y) const {
    return (data[static_cast<size_t>(y) * rowBytes + x / 8] >> (7 - x % 8)) & 1;
}

void BitImage::set(int x, int y, bool black) {
    uint8_t& byte = data[static_cast<size_t>(y) * rowBytes + x / 8];
    const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
    // Changes one bit and keeps its neighbours: x = 10 is mask 0x20 in byte 1.
    byte = black ? (byte | bit) : (byte & static_cast<uint8_t>(~bit));
}

int BitImage::black() const {
    int n = 0;
    // Goes by pixels and not by bytes, so padding bits at the row ends are not counted.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) n += at(x, y);
    return n;
}

std::vector<std::string> BitImage::art() const {
    std::vector<std::string> rows(height, std::string(width, '.'));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (at(x, y)) rows[y][x] = '#';
    return rows;
}

std::string show(const std::vector<std::string>& rows) {
    std::string s;
    // The newline comes first, so the picture starts on a line of its own in a failure message.
    for (const std::string& r : rows) s += "\n" + r;
    return s;
}

// Draws a sample page whose positions are given in inches, so it keeps its look at different
// resolutions. At 300 dpi it measures 2481 by 3507 pixels.
FormCanvas a4_form(int dpi) {
    const int w = 827 * dpi / 100, h = 1169 * dpi / 100;  // 8.27 x 11.69 inch
    FormCanvas page(w, h);
    auto in = [dpi](double inches) { return static_cast<int>(inches * dpi + 0.5); };
    const int thick = dpi >= 300 ? 3 : 2;

    // Title between a pair of rules.
    page.hrule(in(0.8), w - in(0.8), in(0.7), thick);
    page.text(in(1.0), in(0.8), 24, in(0.2), 1);
    page.hrule(in(0.8), w - in(0.8), in(1.1), thick);

    // The table: 5 columns, a shaded header row and 11 rows of text.
    const std::vector<int> columns = {in(1.6), in(1.2), in(1.2), in(1.2), in(1.4)};
    std::vector<int> rows(12, in(0.45));
    const int tx = in(0.8), ty = in(1.6);
    int right = tx;
    for (int c : columns) right += c;
    // The shading goes in first, or it would cover the rules and the header text.
    page.fill(tx, ty, right, ty + rows[0], 0xC8C8C8);
    page.grid(tx, ty, columns, rows, thick);
    int yy = ty;
    for (size_t r = 0; r < rows.size(); ++r) {
        int xx = tx;
        for (size_t c = 0; c < columns.size(); ++c) {
            // The glyph count follows the column width, less two to stay clear of the next rule:
            // 480 / 45 - 2 = 8 in the first column at 300 dpi. The seed differs for each cell, so
            // no two are given the same one.
            page.text(xx + in(0.1), yy + in(0.12), static_cast<int>(columns[c] / in(0.15)) - 2, in(0.15),
                      static_cast<uint32_t>(100 + r * 10 + c));
            xx += columns[c];
        }
        // After the last row yy is the top of the bottom rule; the blot is centred on it and
        // everything further down is measured from it.
        yy += rows[r];
    }
    // A blot touching the table's bottom rule.
    page.blob(tx + in(2.2), yy + thick / 2, in(0.06), in(0.05));

    // Below the table: a dotted and a dashed rule with text above them.
    const int by = yy + in(0.8);
    page.text(in(1.0), by - in(0.25), 30, in(0.15), 7);
    page.dashed_hrule(in(1.0), w - in(1.2), by, thick, thick, thick * 2);
    page.text(in(1.0), by + in(0.25), 30, in(0.15), 8);
    page.dashed_hrule(in(1.0), w - in(1.2), by + in(0.5), thick, in(0.08), in(0.04));

    // A box with a stamp-like blob, then specks over the lower page.
    page.grid(w - in(2.8), by + in(1.0), {in(2.0)}, {in(1.2)}, thick);
    // Centred in the box, with 0.2 inch left above and below.
    page.blob(w - in(1.8), by + in(1.6), in(0.4), in(0.4), 0xD04030);
    // Starts 0.2 inch under the box, so the specks stay off it.
    page.specks(in(0.5), by + in(2.4), w - in(0.5), h - in(0.5), 400, 9);
    return page;
}

}  // namespace formtest
