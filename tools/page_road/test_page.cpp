/*
 * Draws an order form with known contents and then lays it, turned, on a scanner backing. The
 * drawing is done on a flat sheet, and each truth box is recorded from the same numbers that place
 * the ink; the turn then resamples the sheet into the page. So boxes, rules and lines are in sheet
 * pixels, while the corners are in page pixels and the sensor place is in mm of the page. Later
 * drawing covers earlier, and each block takes its position from the one above it, so the order of
 * the steps matters. TruthJson writes the truth out as text.
 */
#include "test_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace pageroad {

namespace {

// A 5 x 7 stroke font: seven rows of five bits, the leftmost pixel in bit 4. Lower case is
// drawn as upper case.
struct Glyph {
    char c;
    // A row of 0x0C is 01100 in binary, so it lights the second and third pixels from the left.
    uint8_t rows[7];
};
const Glyph kFont[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'/', {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10}}, {'#', {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A}},
};

// The search is linear over the font table. A null answer still takes up a character's width in
// DrawText and TextWidth, which count characters, not glyphs found.
const Glyph* FindGlyph(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const Glyph& g : kFont)
        if (g.c == c) return &g;
    return nullptr;  // a space, or a character the font lacks: an empty cell
}

// Pixels of one font unit and of one character cell (five units and one of space).
int Unit(int capHeight) { return std::max(1, capHeight / 7); }

// Draws into a buffer it does not own, which must hold w * h * 3 bytes and outlive the canvas.
struct Canvas {
    std::vector<uint8_t>& px;
    int w, h;
    void fill(int x1, int y1, int x2, int y2, const uint8_t c[3]) {
        // Both corners belong to the rectangle. One lying wholly outside ends up with its first
        // edge beyond its last, and the loops then draw nothing.
        x1 = std::max(x1, 0), y1 = std::max(y1, 0), x2 = std::min(x2, w - 1), y2 = std::min(y2, h - 1);
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) std::memcpy(&px[(size_t(y) * w + x) * 3], c, 3);
    }
};

const uint8_t kPaper[3] = {246, 244, 238};
const uint8_t kInk[3] = {22, 22, 26};
const uint8_t kRule[3] = {30, 30, 34};
const uint8_t kPen[3] = {190, 30, 90};
const uint8_t kStampRed[3] = {205, 35, 40};
const uint8_t kHatch[3] = {70, 70, 74};

}  // namespace

// Each character advances six units and the blank unit after the last is taken off. "PAID" at a
// height of 59 has a unit of 8, so it is 4 * 48 - 8 = 184 pixels wide.
int TextWidth(const std::string& text, int capHeight) {
    const int u = Unit(capHeight);
    return text.empty() ? 0 : int(text.size()) * 6 * u - u;
}

// (x, y) is the upper-left pixel of the first character. Only lit font pixels are painted, so what
// lies behind the text shows between the strokes. The height drawn is seven whole units: a
// capHeight of 38 gives a unit of 5 and letters 35 pixels high.
void DrawText(std::vector<uint8_t>& rgb, int width, int height, int x, int y, const std::string& text, int capHeight,
              const uint8_t colour[3]) {
    Canvas c{rgb, width, height};
    const int u = Unit(capHeight);
    for (size_t i = 0; i < text.size(); ++i) {
        const Glyph* g = FindGlyph(text[i]);
        if (!g) continue;
        // The place comes from the index and not from a running position, so a skipped character
        // leaves its gap: with a unit of 5 the fourth character starts 90 pixels in.
        const int gx = x + int(i) * 6 * u;
        for (int r = 0; r < 7; ++r)
            for (int b = 0; b < 5; ++b)
                if ((g->rows[r] >> (4 - b)) & 1) c.fill(gx + b * u, y + r * u, gx + b * u + u - 1, y + r * u + u - 1, colour);
    }
}

// Weights in thousandths that add up to 1000, with 500 added to round: the pen colour 190, 30, 90
// becomes 85 and the paper 244. White stays at 255, so the byte cannot overflow.
std::vector<uint8_t> TestPage::grey() const {
    std::vector<uint8_t> g(rgb.size() / 3);
    for (size_t i = 0; i < g.size(); ++i)
        g[i] = uint8_t((299 * rgb[3 * i] + 587 * rgb[3 * i + 1] + 114 * rgb[3 * i + 2] + 500) / 1000);
    return g;
}

// The angle must stay well inside 90 degrees either way: the page size takes the cosine as
// positive and sensorY divides by it.
TestPage MakeTestPage(const PageSpec& spec) {
    TestPage page;
    PageTruth& t = page.truth;
    const double pxPerMm = spec.dpi / 25.4;
    // Sizes are millimetres; the left margin, the table's columns and the stamp's place
    // follow the sheet's width (an A4 sheet at 1), the rows go down one after another.
    const double s = spec.paperW / 210.0;
    auto mm = [&](double v) { return int(std::lround(v * pxPerMm)); };
    // On an A4 sheet at 300 dpi across(20) is 236 pixels; on a sheet half as wide it is 118, while
    // mm(7.0) stays 83 on both.
    auto across = [&](double v) { return int(std::lround(v * s * pxPerMm)); };
    t.dpi = spec.dpi;
    t.docW = int(std::lround(spec.paperW * pxPerMm));
    t.docH = int(std::lround(spec.paperH * pxPerMm));
    t.angle = spec.angle;
    const int W = t.docW, H = t.docH;
    page.sheet.assign(size_t(W) * H * 3, 0);
    for (size_t i = 0; i < page.sheet.size(); i += 3) std::memcpy(&page.sheet[i], kPaper, 3);
    Canvas c{page.sheet, W, H};

    // The floor of 14 keeps font strokes two pixels wide at low resolutions. At 300 dpi the height
    // is 38.
    const int cap = std::max(14, mm(3.2)), pitch = mm(7.0);
    // Draws a line and records it in one step. The box ends at the seven units really drawn, not
    // at cap, and the last box in t.lines is what the next block is placed from.
    auto line = [&](int x, int y, const std::string& text, int area, const uint8_t* colour = kInk) {
        DrawText(page.sheet, W, H, x, y, text, cap, colour);
        const int u = Unit(cap);
        t.lines.push_back({{x, y, x + TextWidth(text, cap) - 1, y + 7 * u - 1}, area, text});
    };
    // Joins the boxes of the lines added since `first`. The start box is inside out, so the first
    // line replaces it whole; there must be at least one. Areas have to be closed in the order of
    // the numbers given to line(), which are indexes into t.areas.
    auto close_area = [&](size_t first) {
        Box a{1 << 30, 1 << 30, -1, -1};
        for (size_t i = first; i < t.lines.size(); ++i) {
            const Box& b = t.lines[i].box;
            a = {std::min(a.x1, b.x1), std::min(a.y1, b.y1), std::max(a.x2, b.x2), std::max(a.y2, b.y2)};
        }
        t.areas.push_back(a);
    };

    // Title and the first paragraph, its second line under a highlighter band.
    const int left = across(20);
    size_t first = t.lines.size();
    // The top margin shrinks with a narrow sheet but does not grow with a wide one: 16 mm at A4
    // width or more, 8 mm at 105 mm.
    line(left, int(std::lround(16 * std::min(1.0, s) * pxPerMm)), "ORDER FORM 114 - SUPPLY DEPARTMENT", 0);
    close_area(first);
    const char* paragraph1[] = {"THE GOODS LISTED BELOW WERE RECEIVED ON 12/03", "PLEASE CHECK EVERY QUANTITY AGAINST THE NOTE",
                                "AND SIGN THE FORM BEFORE IT GOES TO ACCOUNTS", "REF 2291-A, STORE 7, DOCK 3"};
    first = t.lines.size();
    const int para1 = t.lines.back().box.y2 + mm(12);
    {
        const int u = Unit(cap);
        const int hx1 = left - 3 * u, hy1 = para1 + pitch - 4 * u;
        const int hx2 = left + TextWidth(paragraph1[1], cap) + 3 * u, hy2 = para1 + pitch + 11 * u;
        // The band is painted before the paragraph, or it would cover its own text. With a unit of
        // 5 it starts 20 pixels above the line and ends about as far below it, clear of the lines
        // on both sides at a pitch of 83.
        c.fill(hx1, hy1, hx2, hy2, kPen);
        t.highlight = {hx1, hy1, hx2, hy2};
    }
    // The highlighter's band is as the highlight remover takes it: dark on the black-and-white
    // copy, the line's text showing through it light (the remover turns the band over, and
    // its light places are what tells a pen's band from a printed bar).
    for (int i = 0; i < 4; ++i) line(left, para1 + i * pitch, paragraph1[i], 1, i == 1 ? kPaper : kInk);
    close_area(first);

    // The table: five columns, a header row and five rows; the second row's middle columns
    // are one merged cell, the rule above the last row is dotted, one cell is hatched.
    const double colMm[] = {45, 35, 30, 30, 30};
    const double rowMm[] = {11, 9, 9, 9, 9, 9};
    const int th = std::max(2, mm(0.3));
    t.thickness = th;
    int x = left, y = t.lines.back().box.y2 + mm(12);
    // Edges add up widths that are already rounded, and there is one more edge than columns. At
    // 300 dpi on A4 the first two are 236 and 236 + 531 = 767. Drawing and truth both use these
    // edges, so rounding cannot part them.
    t.columns.push_back(x);
    for (double w : colMm) t.columns.push_back(x += across(w));
    t.rows.push_back(y);
    for (double h : rowMm) t.rows.push_back(y += mm(h));
    // An index into t.rows, where 0 is the top edge: rule 5 is the upper edge of the last row, and
    // rule 6 the bottom of the table.
    t.dottedRow = 5;
    const int nc = int(t.columns.size()) - 1, nr = int(t.rows.size()) - 1;
    const int mergedRow = 2, mergedCol = 1;  // columns 1 and 2 of row 2
    const int hatchRow = 3, hatchCol = 3;
    // An even thickness puts its extra pixel before the centre: 4 gives lo 2 and hi 1, so a rule
    // at 767 covers 765 to 768; 3 gives 1 and 1.
    const int lo = th / 2, hi = th - lo - 1;  // a rule covers centre - lo .. centre + hi
    for (int r = 0; r <= nr; ++r) {
        const int yc = t.rows[r];
        if (r == t.dottedRow) {
            // Dots are one thickness long with two of blank between them: 4 pixels on and 8 off at
            // a thickness of 4.
            for (int xx = t.columns[0]; xx <= t.columns[nc]; xx += 3 * th) c.fill(xx, yc - lo, xx + th - 1, yc + hi, kRule);
        } else {
            c.fill(t.columns[0] - lo, yc - lo, t.columns[nc] + hi, yc + hi, kRule);
        }
    }
    // Vertical rules are drawn row by row so that one piece can be left out. Each piece reaches
    // over the full thickness of the rules above and below, which leaves no notch at the
    // crossings.
    for (int k = 0; k <= nc; ++k) {
        const int xc = t.columns[k];
        for (int r = 0; r < nr; ++r) {
            // Edge 2 in row 2 is the wall between columns 1 and 2; without it the two cells become
            // one.
            if (r == mergedRow && k == mergedCol + 1) continue;
            c.fill(xc - lo, t.rows[r] - lo, xc + hi, t.rows[r + 1] + hi, kRule);
        }
    }
    t.table = {t.columns[0] - lo, t.rows[0] - lo, t.columns[nc] + hi, t.rows[nr] + hi};
    for (int r = 0; r < nr; ++r)
        for (int k = 0; k < nc; ++k) {
            // The merged cell's right half gets no entry of its own, so the 5 by 6 grid gives 29
            // cells.
            if (r == mergedRow && k == mergedCol + 1) continue;
            const int span = r == mergedRow && k == mergedCol ? 2 : 1;
            // The box holds only pixels free of the rules' full width: between edges 236 and 767
            // at a thickness of 4 it runs from 238 to 764.
            TruthCell cell{k, r, span, 1, {t.columns[k] + hi + 1, t.rows[r] + hi + 1, t.columns[k + span] - lo - 1,
                                           t.rows[r + 1] - lo - 1}, {}};
            t.cells.push_back(cell);
        }
    // Hatching: a 45-degree lattice of small dots, eight pixels apart at 300 dpi.
    {
        // Points into t.cells, so no cell may be added while it is in use. The cell is found as
        // long as hatchRow and hatchCol name one that has its own entry.
        const TruthCell* hc = nullptr;
        for (const TruthCell& cell : t.cells)
            if (cell.row == hatchRow && cell.column == hatchCol) hc = &cell;
        const Box b = hc->inside;
        // At 300 dpi the dots are 2 pixels wide and 8 apart; rows follow every 4 pixels, and each
        // second row is shifted by 4, which makes the slant.
        const int p = std::max(4, spec.dpi * 8 / 300), d = std::max(1, p / 4);
        // Drawn two thicknesses in from the cell's edges, so the dots do not touch the rules.
        const Box in{b.x1 + 2 * th, b.y1 + 2 * th, b.x2 - 2 * th, b.y2 - 2 * th};
        for (int yy = in.y1; yy + d <= in.y2; yy += p / 2)
            for (int xx = in.x1 + ((yy - in.y1) / (p / 2) % 2) * (p / 2); xx + d <= in.x2; xx += p)
                c.fill(xx, yy, xx + d - 1, yy + d - 1, kHatch);
        t.hatched = in;
    }
    // Cell texts: the header row and a few entries, a third of a text line high.
    const char* header[] = {"ITEM", "QTY", "UNIT", "PRICE", "TOTAL"};
    // A cap of 38 gives 28 here, so cell letters are 28 pixels high against the 35 of the text
    // lines.
    const int cellCap = std::max(10, cap * 3 / 4);
    for (TruthCell& cell : t.cells) {
        std::string text;
        // The merged cell is tested before the numbers, or it would read 31 (2 * 13 + 5). The
        // hatched cell falls through every case and stays empty.
        if (cell.row == 0) text = header[cell.column];
        else if (cell.row == mergedRow && cell.column == mergedCol) text = "SEE NOTE";
        else if (cell.column == 0) text = "PART " + std::to_string(100 + 7 * cell.row);
        else if (!(cell.row == hatchRow && cell.column == hatchCol)) text = std::to_string(cell.row * 13 + cell.column * 5);
        // Centred by the height really drawn. Cell texts go into the cell's own list and not into
        // t.lines, so they do not widen a text area.
        const int tx = cell.inside.x1 + mm(2.5), ty = (cell.inside.y1 + cell.inside.y2) / 2 - 7 * Unit(cellCap) / 2;
        DrawText(page.sheet, W, H, tx, ty, text, cellCap, kInk);
        if (!text.empty())
            cell.lines.push_back({{tx, ty, tx + TextWidth(text, cellCap) - 1, ty + 7 * Unit(cellCap) - 1}, text});
    }

    // A second paragraph under the table.
    const char* paragraph2[] = {"GOODS RECEIVED IN GOOD ORDER EXCEPT AS NOTED", "DAMAGED ITEMS ARE RETURNED WITHIN 14 DAYS",
                                "QUESTIONS: CALL THE STORE ON EXTENSION 4410", "PAYMENT TERMS 30 DAYS NET",
                                "SIGNED FOR THE SUPPLIER", "SIGNED FOR THE STORE"};
    first = t.lines.size();
    const int para2 = t.rows[nr] + mm(16);
    for (int i = 0; i < 6; ++i) line(left, para2 + i * pitch, paragraph2[i], 2);
    close_area(first);

    // The stamp: a red ring with a word in it, right of the short lines.
    {
        // The centre is level with the paragraph's last line and, on A4, 160 mm from the sheet's
        // left edge. At 300 dpi the radius is 154 and the ring 12 pixels wide.
        const int cx = left + across(140), cy = para2 + 5 * pitch, r = mm(13), ring = std::max(3, mm(1.0));
        for (int yy = cy - r; yy <= cy + r; ++yy)
            for (int xx = cx - r; xx <= cx + r; ++xx) {
                // Squared distances save a root: with those sizes a pixel is in the ring from 142
                // * 142 = 20164 to 154 * 154 = 23716.
                const int d2 = (xx - cx) * (xx - cx) + (yy - cy) * (yy - cy);
                if (d2 <= r * r && d2 >= (r - ring) * (r - ring)) c.fill(xx, yy, xx, yy, kStampRed);
            }
        const int scap = std::max(10, mm(5));
        DrawText(page.sheet, W, H, cx - TextWidth("PAID", scap) / 2, cy - 7 * Unit(scap) / 2, "PAID", scap, kStampRed);
        t.stamp = {cx - r, cy - r, cx + r, cy + r};
    }

    // The sheet on the backing, turned about its centre. The turn is the cropper's: a page
    // point is (centre + R(angle) * sheet point), the sheet's rows going down to the right
    // for a positive angle.
    const double a = spec.angle * M_PI / 180, ca = std::cos(a), sa = std::sin(a);
    const int margin = int(std::lround(spec.margin * pxPerMm));
    // The box around the turned sheet, plus the margin on both sides. An A4 sheet at 300 dpi, 2480
    // by 3508, turned by 2 degrees needs 2601 columns before margins.
    t.pageW = int(std::ceil(W * ca + H * std::fabs(sa))) + 2 * margin;
    t.pageH = int(std::ceil(H * ca + W * std::fabs(sa))) + 2 * margin;
    const double cx = t.pageW / 2.0, cy = t.pageH / 2.0;
    const int shadow = int(std::lround(spec.shadow * pxPerMm));
    page.rgb.assign(size_t(t.pageW) * t.pageH * 3, uint8_t(spec.background));
    // Goes over page pixels and looks up the sheet point of each, the turn taken backwards, so the
    // page gets no holes. Pixels passed over keep the backing colour.
    for (int py = 0; py < t.pageH; ++py) {
        uint8_t* out = &page.rgb[size_t(py) * t.pageW * 3];
        const double dy = py + 0.5 - cy;
        for (int px = 0; px < t.pageW; ++px) {
            const double dx = px + 0.5 - cx;
            // Sheet coordinates, pixel centres at integer + 0.5.
            const double u = dx * ca + dy * sa + W / 2.0, v = -dx * sa + dy * ca + H / 2.0;
            // One pixel of slack around the sheet lets its border pixels be blended; below the
            // sheet the shadow is let through as well.
            if (u < -1 || u > W + 1 || v < -1 || v > H + shadow + 1) continue;
            if (v > H + 0.5) {
                if (u >= 0 && u <= W) std::memset(out + 3 * px, 0, 3);
                continue;
            }
            // Back from centres to indexes: u = 10.75 gives fu = 10.25, so column 10 weighs 0.75
            // and column 11 weighs 0.25.
            const double fu = u - 0.5, fv = v - 0.5;
            const int iu = int(std::floor(fu)), iv = int(std::floor(fv));
            const double wu = fu - iu, wv = fv - iv;
            double acc[3] = {0, 0, 0};
            for (int k = 0; k < 4; ++k) {
                // Bit 0 of k picks the right neighbour and bit 1 the lower one. The four weights
                // add up to 1, so the sum stays within a byte.
                const int su = iu + (k & 1), sv = iv + (k >> 1);
                const double w = ((k & 1) ? wu : 1 - wu) * ((k >> 1) ? wv : 1 - wv);
                // Neighbours off the sheet count as backing, which softens the edge as it passes
                // between pixels.
                if (su < 0 || sv < 0 || su >= W || sv >= H) {
                    for (int ch = 0; ch < 3; ++ch) acc[ch] += w * spec.background;
                } else {
                    const uint8_t* p = &page.sheet[(size_t(sv) * W + su) * 3];
                    for (int ch = 0; ch < 3; ++ch) acc[ch] += w * p[ch];
                }
            }
            for (int ch = 0; ch < 3; ++ch) out[3 * px + ch] = uint8_t(std::lround(acc[ch]));
        }
    }
    // The forward turn, the inverse of the lookup above, from an offset to the sheet's centre to a
    // page pixel. The two must keep the same sign of sa, or the truth corners would lean the other
    // way from the picture.
    auto corner = [&](double u, double v) {
        const double x = cx + u * ca - v * sa, y = cy + u * sa + v * ca;
        return Point{int(std::lround(x - 0.5)), int(std::lround(y - 0.5))};
    };
    // Upper left, lower left, lower right, upper right: down the left side first.
    t.corners[0] = corner(-W / 2.0, -H / 2.0);
    t.corners[1] = corner(-W / 2.0, H / 2.0);
    t.corners[2] = corner(W / 2.0, H / 2.0);
    t.corners[3] = corner(W / 2.0, -H / 2.0);
    t.sensorX = cx / pxPerMm;
    // The height at which the upper edge crosses the centre column. That point lies H / 2 / cos
    // above the centre, a little higher than the middle of the edge itself once the sheet is
    // turned.
    t.sensorY = (cy - (H / 2.0) / ca) / pxPerMm;
    return page;
}

namespace {

void Append(std::string& o, const Box& b) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "[%d, %d, %d, %d]", b.x1, b.y1, b.x2, b.y2);
    o += buf;
}

void AppendInts(std::string& o, const std::vector<int>& v) {
    o += "[";
    for (size_t i = 0; i < v.size(); ++i) o += (i ? ", " : "") + std::to_string(v[i]);
    o += "]";
}

}  // namespace

// Texts are written as they are, without escaping, so page and cell texts must hold no quotes or
// backslashes. The dotted row is an index into the list of rows, and an area number one into the
// list of areas.
std::string TruthJson(const PageTruth& t) {
    std::string o = "{\n";
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "  \"dpi\": %d,\n  \"sheet\": [%d, %d],\n  \"page\": [%d, %d],\n  \"angle\": %.3f,\n  \"corners\": "
                  "[[%d, %d], [%d, %d], [%d, %d], [%d, %d]],\n",
                  t.dpi, t.docW, t.docH, t.pageW, t.pageH, t.angle, t.corners[0].x, t.corners[0].y, t.corners[1].x,
                  t.corners[1].y, t.corners[2].x, t.corners[2].y, t.corners[3].x, t.corners[3].y);
    o += buf;
    o += "  \"table\": {\"frame\": ";
    Append(o, t.table);
    o += ", \"thickness\": " + std::to_string(t.thickness) + ", \"rows\": ";
    AppendInts(o, t.rows);
    o += ", \"columns\": ";
    AppendInts(o, t.columns);
    o += ", \"dotted_row\": " + std::to_string(t.dottedRow) + ",\n    \"cells\": [";
    for (size_t i = 0; i < t.cells.size(); ++i) {
        const TruthCell& c = t.cells[i];
        // The comma goes before each entry but the first, so none is left hanging at the end; the
        // lists below do the same.
        std::snprintf(buf, sizeof buf, "%s\n      {\"column\": %d, \"row\": %d, \"columns\": %d, \"rows\": %d, \"box\": ",
                      i ? "," : "", c.column, c.row, c.columnSpan, c.rowSpan);
        o += buf;
        Append(o, c.inside);
        o += ", \"lines\": [";
        for (size_t k = 0; k < c.lines.size(); ++k) {
            o += k ? ", {\"box\": " : "{\"box\": ";
            Append(o, c.lines[k].box);
            o += ", \"text\": \"" + c.lines[k].text + "\"}";
        }
        o += "]}";
    }
    o += "]},\n  \"areas\": [";
    for (size_t i = 0; i < t.areas.size(); ++i) {
        o += i ? ", " : "";
        Append(o, t.areas[i]);
    }
    o += "],\n  \"lines\": [";
    for (size_t i = 0; i < t.lines.size(); ++i) {
        o += std::string(i ? "," : "") + "\n    {\"area\": " + std::to_string(t.lines[i].area) + ", \"box\": ";
        Append(o, t.lines[i].box);
        o += ", \"text\": \"" + t.lines[i].text + "\"}";
    }
    o += "],\n  \"highlight\": ";
    Append(o, t.highlight);
    o += ",\n  \"stamp\": ";
    Append(o, t.stamp);
    o += ",\n  \"hatched\": ";
    Append(o, t.hatched);
    o += "\n}\n";
    return o;
}

}  // namespace pageroad
