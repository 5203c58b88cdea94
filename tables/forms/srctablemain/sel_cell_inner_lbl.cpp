// The interior check of an accepted cell: a cell whose interior is sprinkled with tiny
// components (a halftone or speckled background) is cleaned in page image B, which the
// engine's caller reads back for recognition.
#include "clabel.h"
#include "cleandots.h"
#include "memcorewrapper.h"
#include "sheetcore/tablemain1.h"
#include "srccmn/labelling.h"
#include "srctablemain/tablesteps.h"
#include "tablesettings.h"

namespace {

// Outside the image this answers false, meaning white, while white_neighbour's false there means
// not white; the two are not interchangeable at the border.
inline bool black_at(const uint8_t* image, int32_t rowBytes, int32_t width, int32_t height, int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    return (image[static_cast<size_t>(y) * rowBytes + (x >> 3)] >> (7 - (x & 7))) & 1;
}

// The image border counts as black for the boundary test.
inline bool white_neighbour(const uint8_t* image, int32_t rowBytes, int32_t width, int32_t height, int32_t x,
                            int32_t y) {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    return !((image[static_cast<size_t>(y) * rowBytes + (x >> 3)] >> (7 - (x & 7))) & 1);
}

// Has no bounds check, so callers must clip x and y first.
inline void clear_at(uint8_t* image, int32_t rowBytes, int32_t x, int32_t y) {
    image[static_cast<size_t>(y) * rowBytes + (x >> 3)] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
}

}  // namespace

// Labels the black components of the rectangle and clears the small or thin ones in place. Returns
// 0 when done, 8 when nothing is left after clipping or the rectangle is too large, and otherwise
// the labeller's own error code.
int32_t niblack4(uint8_t* image, int32_t width, int32_t height, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                 int32_t minPixels, int32_t minBox) {
    // The rectangle is clipped to the image; nothing outside it is read as part of it.
    if (x1 < 0) x1 = 0;
    if (y1 < 0) y1 = 0;
    if (x2 >= width) x2 = width - 1;
    if (y2 >= height) y2 = height - 1;
    if (x1 > x2 || y1 > y2 || x2 > 0xFFFF || y2 - y1 + 1 > 0xFFFF) return 8;
    const int32_t rowBytes = (width + 7) / 8;
    // Labelling starts on a byte boundary, so run positions are relative to byteX, not x1. For x1
    // = 13 and x2 = 30, byteX is 8 and rectWidth 24, and a run starting at 5 lies at page column
    // 13.
    const int32_t byteX = x1 / 8 * 8;
    const int32_t rectWidth = (x2 / 8 - x1 / 8) * 8 + 8;
    CLABELCOMP* records = nullptr;
    WORD count = 0;
    int bands = 0;
    int* bandStarts = nullptr;
    const int rc = clabel4_label(&records, &count, image + static_cast<size_t>(y1) * rowBytes + x1 / 8, rectWidth,
                                 y2 - y1 + 1, rowBytes, &bands, &bandStarts);
    if (rc != CLABEL_OK) return rc;
    for (WORD i = 0; i < count; ++i) {
        const CLABELCOMP& c = records[i];
        // Runs are cut to x1..x2: the bytes around the region are not the cell's.
        int32_t pixels = 0, boundary = 0, bx1 = 0x7FFFFFFF, bx2 = -1, by1 = 0x7FFFFFFF, by2 = -1;
        for (WORD r = 0; r < c.runCount; ++r) {
            const CLABELRUN& run = c.runs[r];
            int32_t xs = run.xs + byteX, xe = run.xe + byteX;
            const int32_t y = run.row + y1;
            if (xs < x1) xs = x1;
            if (xe > x2) xe = x2;
            if (xs > xe) continue;
            pixels += xe - xs + 1;
            if (xs < bx1) bx1 = xs;
            if (xe > bx2) bx2 = xe;
            if (y < by1) by1 = y;
            if (y > by2) by2 = y;
            for (int32_t x = xs; x <= xe; ++x)
                if (white_neighbour(image, rowBytes, width, height, x - 1, y) ||
                    white_neighbour(image, rowBytes, width, height, x + 1, y) ||
                    white_neighbour(image, rowBytes, width, height, x, y - 1) ||
                    white_neighbour(image, rowBytes, width, height, x, y + 1))
                    ++boundary;
        }
        // A component lying wholly in the extra bits beside x1..x2 still has its sentinel box,
        // which must not reach the sums below.
        if (pixels == 0) continue;
        // With the limits 11 and 8 used below, a solid 3 x 4 block goes because 3 + 4 < 8. A line
        // two pixels wide goes because every pixel touches white, a ratio of 1.0, while a solid 3
        // x 20 bar has 60 / 42 = 1.43 and stays.
        const bool erase = pixels < minPixels || (bx2 - bx1 + 1) + (by2 - by1 + 1) < minBox ||
                           (boundary != 0 && static_cast<double>(static_cast<float>(pixels) /
                                                                 static_cast<float>(boundary)) < 1.1);
        if (!erase) continue;
        for (WORD r = 0; r < c.runCount; ++r) {
            const CLABELRUN& run = c.runs[r];
            int32_t xs = run.xs + byteX, xe = run.xe + byteX;
            if (xs < x1) xs = x1;
            if (xe > x2) xe = x2;
            for (int32_t x = xs; x <= xe; ++x) clear_at(image, rowBytes, x, run.row + y1);
        }
    }
    clabel_free(records, count, bandStarts);
    return 0;
}

// The rectangle comes as x1, x2, y1, y2, unlike niblack4's x1, y1, x2, y2. Pixels are cleared
// while scanning, so later tests see earlier removals.
void trim_spur_pass(uint8_t* image, int32_t width, int32_t height, int32_t x1, int32_t x2, int32_t y1, int32_t y2) {
    if (x1 < 0) x1 = 0;
    if (y1 < 0) y1 = 0;
    if (x2 >= width) x2 = width - 1;
    if (y2 >= height) y2 = height - 1;
    const int32_t rb = (width + 7) / 8;
    auto b = [&](int32_t x, int32_t y) { return black_at(image, rb, width, height, x, y); };
    for (int32_t y = y1; y <= y2; ++y) {
        int32_t noted = 0;
        for (int32_t x = x1; x <= x2; ++x) {
            if (!b(x, y)) continue;
            const bool L = b(x - 1, y), R = b(x + 1, y), U = b(x, y - 1), D = b(x, y + 1);
            const bool UL = b(x - 1, y - 1), UR = b(x + 1, y - 1), DL = b(x - 1, y + 1), DR = b(x + 1, y + 1);
            // Removes isolated pixels and the free ends of one-pixel-wide vertical strokes. As the
            // row above has already been trimmed, a stroke with a free top disappears downwards
            // within a single pass until it meets a wider part.
            if (!L && !R && ((!UL && !U && !UR) || (!DL && !D && !DR))) {
                clear_at(image, rb, x, y);
                continue;
            }
            // From here on only pixels with nothing directly above or below can go, which limits
            // the trimming to the ends of thin horizontal runs.
            if (U || D) continue;
            if (!UR && !R && !DR) {
                clear_at(image, rb, x, y);
            } else if (!UL && !L && !DL && noted != x - 1) {
                // The next pixel is spared, so a run loses one pixel at each end per pass.
                clear_at(image, rb, x, y);
                noted = x;
            }
        }
    }
}

// A lone horizontal run at x = 10..16 shrinks to 11..15, 12..14 and then 13; a run of six is gone
// after the third pass.
void trim_spurs(uint8_t* image, int32_t width, int32_t height, int32_t x1, int32_t x2, int32_t y1, int32_t y2) {
    for (int32_t pass = 0; pass < 3; ++pass) trim_spur_pass(image, width, height, x1, x2, y1, y2);
}

// Judges the interior on pageA but cleans only pageB. Returns 1 after cleaning, 2 when the cell is
// degenerate or not speckled enough, 3 when it holds no components, 10 when the label array cannot
// be allocated, and -1 when labelling or niblack4 fails. The caller turns 1 into halftone and 3
// into empty.
int32_t sel_cell_inner_lbl(uint8_t* pageA, uint8_t* pageB, const CELLFRAME* cell, void* work, void* spare) {
    if (!(cell->left < cell->right && cell->top < cell->bottom && cell->innerLeft < cell->innerRight &&
          cell->innerTop < cell->innerBottom))
        return 2;
    const int32_t R = page_reduction > 0 ? page_reduction : 1;
    // Cell coordinates are in reduced pixels, so they are scaled to the page after stepping one
    // pixel inwards: 10 and 50 with R = 2 give 22 and 98.
    int32_t xf = (cell->innerLeft + 1) * R, xt = (cell->innerRight - 1) * R;
    int32_t yf = (cell->innerTop + 1) * R, yt = (cell->innerBottom - 1) * R;
    // A region reaching past the page is cut to it.
    if (xf < 0) xf = 0;
    if (yf < 0) yf = 0;
    if (xt >= page_width) xt = page_width - 1;
    if (yt >= page_height) yt = page_height - 1;
    if (!(xf < xt && yf < yt)) return 2;
    XYLABEL* labels = static_cast<XYLABEL*>(ocr_mem_calloc(kLabelRecords, sizeof(XYLABEL), OCR_MEM_HERE));
    if (!labels) return 10;
    int32_t n = 0;
    if (lbefs_xy2(pageA, spare, work, (page_width + 7) / 8 * 8, xf, yf, xt, yt, &n, &labels) == -1) {
        ocr_mem_free(labels, OCR_MEM_HERE);
        return -1;
    }
    int32_t tiny = 0;
    // Labels are numbered from 1. A difference below 4 means at most 4 pixels per side, as the box
    // ends are inclusive.
    for (int32_t i = 1; i <= n; ++i) tiny += labels[i].x2 - labels[i].x1 < 4 && labels[i].y2 - labels[i].y1 < 4;
    ocr_mem_free(labels, OCR_MEM_HERE);
    const float density =
        static_cast<float>(tiny) / (static_cast<float>(yt - yf + 1) * static_cast<float>(xt - xf + 1));
    // Must come before the density test, which would turn an interior without components into 2
    // and lose the empty result.
    if (n == 0) return 3;
    // In a 100 x 50 interior, 6 tiny components give 0.0012 and pass, while 4 give 0.0008 and
    // leave pageB untouched.
    if (!(static_cast<double>(density) > 0.001)) return 2;
    const int32_t r = niblack4(pageB, page_width, page_height, xf, yf, xt, yt, 11, 8);
    if (r != 0 && r != 8) return -1;
    trim_spurs(pageB, page_width, page_height, xf, xt, yf, yt);
    // The dot pass takes an exclusive last row; the last row of the region stays as it is.
    if (page_dpi > 300) clean_isolated_dots(pageB, page_width, page_height, xf, xt, yf, yt);
    return 1;
}
