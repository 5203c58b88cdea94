/*
 * Measures a cut-out page and its binarization against the drawn truth. OffsetOf turns the found
 * first corner into one whole-pixel shift, and Align refines that shift tile by tile on grey
 * values. CountCellLines uses the single shift to match text line boxes, while ScoreInk asks the
 * Alignment for a shift at each pixel and compares black with the ink mask. Throughout, a sheet
 * position is the cut's position plus the offset, with the cut's row first scaled to the sheet's
 * vertical resolution.
 */
#include "page_score.h"

#include <algorithm>
#include <cmath>

namespace pagegen {

using pageroad::Box;

// The corner difference is taken in millimetres, because a rotation mixes the axes and they may
// differ in resolution. It is then turned back by the page's angle and converted to sheet pixels
// per axis. An unlocated page or a missing dpi gives the default offset.
CutOffset OffsetOf(const pageroad::PageTruth& t, const pageroad::RoadResult& f) {
    CutOffset o;
    if (!f.located || t.dpi <= 0) return o;
    const double kx = t.dpi / 25.4, ky = (t.ydpi ? t.ydpi : t.dpi) / 25.4;
    const double a = t.angle * M_PI / 180;
    const double dx = (f.corners[0].x - t.corners[0].x) / kx, dy = (f.corners[0].y - t.corners[0].y) / ky;
    o.dx = int(std::lround((dx * std::cos(a) + dy * std::sin(a)) * kx));
    o.dy = int(std::lround((-dx * std::sin(a) + dy * std::cos(a)) * ky));
    return o;
}

namespace {

// The sheet's row (at the truth's vertical resolution) under a row of the cut, whose pixels are
// square at the horizontal resolution.
struct RowScale {
    // Stays 1 when ydpi is 0, so rows then pass through unchanged.
    double k = 1;  // sheet rows per cut row
    explicit RowScale(const pageroad::PageTruth& t) {
        if (t.dpi > 0 && t.ydpi > 0) k = double(t.ydpi) / t.dpi;
    }
    // Works from the pixel's centre: at 200 x 100 dpi k is 0.5, so cut rows 2 and 3 both give
    // sheet row 1. Rounding down keeps rows above the sheet negative.
    int sheet(int y) const { return k == 1 ? y : int(std::floor((y + 0.5) * k)); }
    int cut(int y) const { return k == 1 ? y : int(std::lround((y + 0.5) / k - 0.5)); }
};

}  // namespace

CellLines CountCellLines(const pageroad::PageTruth& t, const std::vector<Box>& found, const CutOffset& o) {
    CellLines c;
    // 8 pixels at 300 dpi, 5 at 200, and never below 4.
    const int tol = std::max(4, t.dpi * 8 / 300);
    const RowScale rows(t);
    auto moved = [&](const Box& b) {
        // The offset is in sheet rows, so it has to come off before the row is scaled to the cut.
        return Box{b.x1 - o.dx, rows.cut(b.y1 - o.dy), b.x2 - o.dx, rows.cut(b.y2 - o.dy)};
    };
    for (const pageroad::TruthCell& cell : t.cells) {
        const Box inside = moved(cell.inside);
        for (const pageroad::TruthLine& line : cell.lines) {
            ++c.lines;
            const Box b = moved(line.box);
            for (const Box& f : found) {
                if (f.empty() || f.x1 < inside.x1 - tol || f.y1 < inside.y1 - tol || f.x2 > inside.x2 + tol ||
                    f.y2 > inside.y2 + tol)
                    continue;
                // Box ends are inclusive: 100..199 and 150..260 share 50 columns. Boxes that lie
                // apart give zero or less and fail the half-overlap test below.
                const int ow = std::min(f.x2, b.x2) - std::max(f.x1, b.x1) + 1;
                const int oh = std::min(f.y2, b.y2) - std::max(f.y1, b.y1) + 1;
                // A found "line" twice the truth's height or more holds more than this line
                // (the next line, or the whole cell with its rules).
                if (2 * ow >= b.width() && 2 * oh >= b.height() && f.height() < 2 * b.height()) {
                    ++c.found;
                    break;
                }
            }
        }
    }
    return c;
}

CellLines CountCellLines(const pageroad::PageTruth& t, const pageroad::RoadResult& f) {
    // The lines the road read in its cells, and any outside line that lies in a cell.
    std::vector<Box> boxes;
    for (const pageroad::FoundCell& cell : f.cells)
        for (const pageroad::FoundLine& l : cell.lines) boxes.push_back(l.box);
    // Every outside line goes in; the containment test of the other overload drops those that lie
    // in no cell.
    for (const pageroad::FoundLine& l : f.lines) boxes.push_back(l.box);
    return CountCellLines(t, boxes, OffsetOf(t, f));
}

// Positions past the tile grid take the nearest edge tile's shift; without a grid the base applies
// everywhere.
CutOffset Alignment::At(int x, int y) const {
    if (tile <= 0 || columns <= 0 || rows <= 0) return base;
    const int c = std::min(columns - 1, std::max(0, x / tile)), r = std::min(rows - 1, std::max(0, y / tile));
    return shifts[size_t(r) * columns + c];
}

// Tries every shift within radius of base for each tile and keeps the one with the smallest mean
// grey difference. An unsuitable cut or a sheet of the wrong size returns the base alone. The ink
// mask is indexed like the sheet, so it must be docW x docH too.
Alignment Align(const Page& page, const pageroad::Image& cut, const CutOffset& base, int radius) {
    Alignment a;
    a.base = base;
    const int W = page.truth.docW, H = page.truth.docH;
    if (cut.empty() || (cut.bpp != 24 && cut.bpp != 8) || page.sheet.size() != size_t(W) * H * 3) return a;
    const int w = cut.width, h = cut.height, T = a.tile;
    const RowScale rows(page.truth);
    // Rounded up, so a partial tile at the right or bottom edge gets its own shift.
    a.columns = (w + T - 1) / T, a.rows = (h + T - 1) / T;
    a.shifts.assign(size_t(a.columns) * a.rows, base);
    std::vector<uint8_t> cg(size_t(w) * h), sg(size_t(W) * H);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = cut.row(y) + (cut.bpp == 24 ? 3 * x : x);
            cg[size_t(y) * w + x] = cut.bpp == 24 ? uint8_t((299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000) : p[0];
        }
    for (size_t i = 0; i < sg.size(); ++i)
        sg[i] = uint8_t((299 * page.sheet[3 * i] + 587 * page.sheet[3 * i + 1] + 114 * page.sheet[3 * i + 2]) / 1000);
    for (int r = 0; r < a.rows; ++r)
        for (int c = 0; c < a.columns; ++c) {
            const int x1 = c * T, y1 = r * T, x2 = std::min(w, x1 + T), y2 = std::min(h, y1 + T);
            // Tiles without ink keep the corner's offset: there is nothing to match on.
            int ink = 0;
            for (int y = y1; y < y2; ++y)
                for (int x = x1; x < x2; ++x) {
                    const int sx = x + base.dx, sy = rows.sheet(y) + base.dy;
                    if (sx >= 0 && sy >= 0 && sx < W && sy < H) ink += page.ink[size_t(sy) * W + sx];
                }
            // This also guarantees a tile of at least 20 pixels, so the sample minimum below is at
            // least 2 and the division by n never meets zero.
            if (ink < 20) continue;
            long best = -1;
            for (int dy = -radius; dy <= radius; ++dy)
                for (int dx = -radius; dx <= radius; ++dx) {
                    long sad = 0, n = 0;
                    // Every second pixel of every second row is enough to tell the shifts apart.
                    for (int y = y1; y < y2; y += 2)
                        for (int x = x1; x < x2; x += 2) {
                            const int sx = x + base.dx + dx, sy = rows.sheet(y) + base.dy + dy;
                            if (sx < 0 || sy < 0 || sx >= W || sy >= H) continue;
                            sad += std::abs(int(cg[size_t(y) * w + x]) - int(sg[size_t(sy) * W + sx]));
                            ++n;
                        }
                    // Sampling takes about a quarter of the tile, so this asks for roughly half of
                    // the samples to land on the sheet: 512 of 1024 for a 64 x 64 tile. Otherwise
                    // a shift could win on a few pixels at the border.
                    if (n < (x2 - x1) * (y2 - y1) / 8) continue;
                    // A mean, since shifts near the edge have fewer samples; the factor 1024 keeps
                    // fractions of a grey level in integer arithmetic.
                    sad = sad * 1024 / n;
                    if (best < 0 || sad < best) best = sad, a.shifts[size_t(r) * a.columns + c] = {base.dx + dx, base.dy + dy};
                }
        }
    return a;
}

// Counts hits, false black and missed ink over the cut's pixels, then adds the ink no cut pixel
// reached. Mismatched sizes return the score untouched.
InkScore ScoreInk(const Page& page, const std::vector<uint8_t>& black, int w, int h, const Alignment& where) {
    InkScore s;
    const int W = page.truth.docW, H = page.truth.docH;
    if (w <= 0 || h <= 0 || black.size() < size_t(w) * size_t(h) || page.ink.size() != size_t(W) * size_t(H)) return s;
    std::vector<uint8_t> seen(page.ink.size(), 0);
    const RowScale rows(page.truth);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool b = black[size_t(y) * w + x] != 0;
            const CutOffset o = where.At(x, y);
            const int sx = x + o.dx, sy = rows.sheet(y) + o.dy;
            const bool onSheet = sx >= 0 && sy >= 0 && sx < W && sy < H;
            const bool ink = onSheet && page.ink[size_t(sy) * W + sx];
            if (onSheet) seen[size_t(sy) * W + sx] = 1;
            s.tp += b && ink;
            // Black that falls off the sheet counts as false too.
            s.fp += b && !ink;
            s.fn += !b && ink;
        }
    // Ink of the sheet outside the cut is ink the binary page lost.
    for (size_t i = 0; i < page.ink.size(); ++i) s.fn += page.ink[i] && !seen[i];
    return s;
}

// Gives one byte of 0 or 1 per pixel, the layout ScoreInk reads; an image that is not 1 bit deep
// gives an empty vector.
std::vector<uint8_t> Unpack(const pageroad::Image& b) {
    std::vector<uint8_t> v;
    if (b.empty() || b.bpp != 1) return v;
    v.resize(size_t(b.width) * b.height);
    for (int y = 0; y < b.height; ++y) {
        const uint8_t* row = b.row(y);
        // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1.
        for (int x = 0; x < b.width; ++x) v[size_t(y) * b.width + x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
    }
    return v;
}

}  // namespace pagegen
