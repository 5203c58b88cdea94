/*
 * Tests the line candidates of a table against the pixels and corrects them in place. The verify
 * methods trace the segments of a line and drop the line, by setting link to -1, when its strokes
 * wander too much. The measure methods skip dropped lines and average a thickness from the
 * full-resolution page, and the last method cuts and stretches lines to fit the cell frames.
 * Segments refer to their line by index, so the line array must keep its order between these
 * steps.
 */
#include <math.h>

#include "formsettings.h"
#include "srccmn/stroketrace.h"
#include "srctablemain/linepixels.h"
#include "srctablemain/linesteps.h"

namespace {

int32_t at_least_zero(int32_t v) { return v < 0 ? 0 : v; }

bool wanders(int32_t L, int32_t A, int32_t B, int32_t C) {
    // With nothing traced there is no evidence against the line, so it is kept; this also avoids a
    // division by zero. Otherwise the three counts may reach 4 percent of the traced length: 9
    // over a length of 200 is 0.045 and drops the line, 6 is 0.03 and keeps it.
    if (L < 1) return false;
    const float l = static_cast<float>(L);
    return A / l + B / l + C / l > 0.04f;
}

}  // namespace

void verify_vlines(XYLABEL, int32_t, int32_t count, const VSEGMENT* segs, const uint8_t* image, int32_t rowBytes,
                   VLINE* lines, int32_t lineCount, float slope) {
    for (int32_t i = 0; i < lineCount; ++i) {
        VLINE& line = lines[i];
        // Hollow lines are left alone here, since the traces follow a single stroke.
        if (line.link == -1 || line.hasHollow == 2) continue;
        int32_t L = 0, A = 0, B = 0, C = 0;
        for (int32_t k = 0; k < count; ++k) {
            const VSEGMENT& s = segs[k];
            if (s.line != i || s.hollow == 1 || s.withdrawn == -1) continue;
            int32_t cx, r, low, high;
            vstroke_centre(s.x1, s.x2, s.y1, s.y2, &cx, &r, &low, &high, image, rowBytes);
            int32_t ex, e1, l1, r1, b1, e2, l2, r2, b2;
            // Two traces leave the same centre point, one towards each end of the segment, so e1 -
            // e2 is the length they cover together.
            count_trace_vstroke(0, s.x1, s.x2, cx, r, s.y2, +1, &ex, &e1, gap_unit, image, rowBytes, &l1, &r1, &b1);
            count_trace_vstroke(0, s.x1, s.x2, cx, r, s.y1, -1, &ex, &e2, gap_unit, image, rowBytes, &l2, &r2, &b2);
            L += e1 - e2;
            C += b1 + b2;
            // The traces run in opposite directions, so a steady lean shows in the first count of
            // one and the second count of the other. Pairing them crosswise puts it into a single
            // sum.
            int32_t a = l1 + r2, b = r1 + l2;
            // The sideways drift that the page slope alone explains over this segment: slope 0.01
            // over 200 rows gives 2. It is taken off one side's count, so that a skewed but
            // straight line is not judged to wander.
            const float f = fabsf(slope) * static_cast<float>(s.y2 - s.y1);
            if (f <= static_cast<float>(s.x2 - s.x1)) {
                const int32_t k2 = static_cast<int32_t>(f + 0.5f);
                if (slope >= 0)
                    b = at_least_zero(b - k2);
                else
                    a = at_least_zero(a - k2);
            } else {
                // The slope would carry the stroke further than the segment's box is wide, so the
                // side counts say nothing; b1 and b2 still count through C.
                a = b = 0;
            }
            A += a;
            B += b;
        }
        if (wanders(L, A, B, C)) line.link = -1;
    }
}

void verify_hlines(XYLABEL, int32_t hstep, int32_t count, const HSEGMENT* segs, const uint8_t* image,
                   int32_t rowBytes, HLINE* lines, int32_t lineCount, float slope) {
    for (int32_t i = 0; i < lineCount; ++i) {
        HLINE& line = lines[i];
        if (line.link == -1 || line.hasHollow == 2) continue;
        // A line whose leftX to rightX extent is too short for its x1 to x2 extent is dropped
        // without tracing. If ratio_fraction were 0.8, extents of 70 and 100 would drop it,
        // because 80 > 70.
        if ((line.x2 - line.x1) * ratio_fraction > static_cast<float>(line.rightX - line.leftX)) {
            line.link = -1;
            continue;
        }
        int32_t L = 0, A = 0, B = 0, C = 0;
        for (int32_t k = 0; k < count; ++k) {
            const HSEGMENT& s = segs[k];
            if (s.line != i || s.hollow == 1) continue;
            int32_t col, cy, low, high;
            hstroke_centre(hstep, s.x1, s.x2, s.y1, s.y2, &col, &cy, &low, &high, image, rowBytes);
            int32_t ey, e1, u1, d1, b1, e2, u2, d2, b2;
            count_trace_hstroke(col, s.x2, cy, low, high, &e1, &ey, +1, gap_unit, image, rowBytes, &u1, &d1, &b1);
            count_trace_hstroke(col, s.x1, cy, low, high, &e2, &ey, -1, gap_unit, image, rowBytes, &u2, &d2, &b2);
            L += e1 - e2;
            C += b1 + b2;
            int32_t a = u1 + d2, b = d1 + u2;
            const float f = fabsf(slope) * static_cast<float>(s.x2 - s.x1);
            if (f <= static_cast<float>(s.y2 - s.y1)) {
                // The drift is truncated here, whereas verify_vlines rounds it: 2.6 counts as 2.
                const int32_t k2 = static_cast<int32_t>(f);
                if (slope >= 0)
                    b = at_least_zero(b - k2);
                else
                    a = at_least_zero(a - k2);
            } else {
                a = b = 0;
            }
            A += a;
            B += b;
        }
        if (wanders(L, A, B, C)) line.link = -1;
    }
}

int32_t measure_hline_thickness(int32_t T, int32_t count, XYLABEL, const HSEGMENT* segs, const uint8_t* page,
                                int32_t, HLINE* lines, int32_t lineCount, int32_t) {
    // Page rows are (page_width + 7) / 8 bytes, as the page itself is stored.
    const linepix::Work img = linepix::page(page);
    // Guards the scale against an unset reduction; a factor of 0 would collapse the scaled
    // coordinates to 0.
    const int32_t R = page_reduction > 0 ? page_reduction : 1;
    const int32_t K = T * 8 / 10;
    for (int32_t i = 0; i < lineCount; ++i) {
        HLINE& line = lines[i];
        if (line.link == -1) continue;
        if (line.kind == 2) {
            line.thickness = 2.0f;
            continue;
        }
        int32_t sum = 0, n = 0;
        for (int32_t k = 0; k < count; ++k) {
            const HSEGMENT& s = segs[k];
            // Only segments strictly inside the line's extent are measured, which leaves out those
            // at its ends. If none remain, the thickness falls back to 2.
            if (s.line != i || s.hollow == 1 || !(line.x1 < s.x1 && s.x2 < line.x2)) continue;
            const int32_t X1 = s.x1 * R, X2 = (s.x2 + 1) * R;
            int32_t ys = s.y1 * R;
            // The scans below reach R rows beyond the box on both sides, so the box is pulled in
            // until those rows still lie on the page.
            if (ys - R < 0) ys = R;
            int32_t ye = (s.y2 + 1) * R;
            if (ye + R >= page_height) ye = page_height - R - 1;
            // A row counts as part of the stroke from R * K black pixels on. With T = 50, K is 40,
            // and R = 2 asks for 80.
            auto black = [&](int32_t y) { return img.row(y, X1, X2) >= R * K; };
            int32_t top, bottom;
            if (s.hollow == 2 && s.y2 - s.y1 > 1) {
                // For a hollow segment the pixel search is skipped and the box is used, less a
                // margin. With R = 2, y1 = 10 and y2 = 14 this gives rows 22 to 26, a thickness of
                // 5.
                top = (s.y1 + 1) * R;
                bottom = (s.y2 - 1) * R;
            } else if (s.hollow == 2) {
                top = ys;
                bottom = ye;
            } else {
                // Thickness runs from the first black row met from above to the first met from
                // below. If no row is black enough, top and bottom both stay at ye and the segment
                // counts as 1.
                top = ye;
                for (int32_t y = ys - R; y <= ye; ++y)
                    if (black(y)) {
                        top = y;
                        break;
                    }
                if (ye + R < top) {
                    bottom = ye;
                } else {
                    bottom = top;
                    for (int32_t y = ye + R; y >= top; --y)
                        if (black(y)) {
                            bottom = y;
                            break;
                        }
                }
            }
            sum += bottom - top + 1;
            ++n;
        }
        // The mean is an integer division before the cast: a sum of 7 over 2 segments gives 3.
        line.thickness = sum > 0 && n > 0 ? static_cast<float>(sum / n) : 2.0f;
    }
    return 0;
}

// The same measurement across columns. The result is again in full-resolution pixels, and the
// line's kind is not consulted here.
int32_t measure_vline_thickness(int32_t T, int32_t count, XYLABEL, const VSEGMENT* segs, const uint8_t* page,
                                int32_t, VLINE* lines, int32_t lineCount, int32_t) {
    const linepix::Work img = linepix::page(page);
    const int32_t R = page_reduction > 0 ? page_reduction : 1;
    const int32_t K = T * 8 / 10;
    for (int32_t i = 0; i < lineCount; ++i) {
        VLINE& line = lines[i];
        if (line.link == -1) continue;
        int32_t sum = 0, n = 0;
        for (int32_t k = 0; k < count; ++k) {
            const VSEGMENT& s = segs[k];
            if (s.line != i || s.hollow == 1 || !(line.y1 < s.y1 && s.y2 < line.y2)) continue;
            const int32_t Y1 = s.y1 * R, Y2 = s.y2 * R;
            int32_t xs = s.x1 * R;
            if (xs < R) xs = R;
            int32_t xe = s.x2 * R;
            // As with rows, this keeps the scan up to xe + R inside the page width.
            if (xe + R >= page_width) xe = page_width - R - 1;
            auto black = [&](int32_t x) { return img.column(x, Y1, Y2) >= R * K; };
            int32_t left, right;
            if (s.hollow == 2 && s.x2 - s.x1 > 1) {
                left = (s.x1 + 1) * R;
                right = (s.x2 - 1) * R;
            } else if (s.hollow == 2) {
                left = xs;
                right = xe;
            } else {
                left = xe;
                for (int32_t x = xs - R; x <= xe; ++x)
                    if (black(x)) {
                        left = x;
                        break;
                    }
                if (xe + R < left) {
                    right = xe;
                } else {
                    right = left;
                    for (int32_t x = xe + R; x >= left; --x)
                        if (black(x)) {
                            right = x;
                            break;
                        }
                }
            }
            sum += right - left + 1;
            ++n;
        }
        line.thickness = sum > 0 && n > 0 ? static_cast<float>(sum / n) : 2.0f;
    }
    return 0;
}

void fit_lines_to_cells(int32_t vcount, VLINE* vlines, int32_t hcount, HLINE* hlines, int32_t cellCount,
                        const CELLFRAME* cells) {
    for (int32_t c = 0; c < cellCount; ++c) {
        const CELLFRAME& cell = cells[c];
        // A cell needs four valid border lines; one with an index outside the arrays changes
        // nothing.
        if (cell.topLine < 0 || cell.topLine >= hcount || cell.bottomLine < 0 || cell.bottomLine >= hcount ||
            cell.leftLine < 0 || cell.leftLine >= vcount || cell.rightLine < 0 || cell.rightLine >= vcount)
            continue;
        HLINE& top = hlines[cell.topLine];
        HLINE& bottom = hlines[cell.bottomLine];
        VLINE& right = vlines[cell.rightLine];
        VLINE& left = vlines[cell.leftLine];
        for (int32_t k = 0; k < vcount; ++k) {
            VLINE& v = vlines[k];
            // Only live lines ordered strictly between the left and right borders can run through
            // the cell, so the borders themselves are not cut.
            if (v.link == -1 || v.order <= left.order || v.order >= right.order) continue;
            // The part outside the cell is kept. With the top border at rows 100 to 102 and the
            // bottom at 200 to 202, a line from 50 to 150 ends at 102 and one from 150 to 300
            // starts at 200. A line from 50 to 300 is cut at the top first, fails the second test
            // and keeps its upper part.
            if (v.y1 < top.y1 && v.y2 > top.y2) v.y2 = v.bottomY = top.y2;
            if (v.y1 < bottom.y1 && v.y2 > bottom.y2) v.y1 = v.topY = bottom.y1;
        }
        for (int32_t k = 0; k < hcount; ++k) {
            HLINE& h = hlines[k];
            if (h.link == -1 || h.order <= top.order || h.order >= bottom.order) continue;
            if (h.x1 < left.x1 && h.x2 > left.x2) h.x2 = h.rightX = left.x2;
            if (h.x1 < right.x1 && h.x2 > right.x2) h.x1 = h.leftX = right.x1;
        }
        // Next the borders are stretched where they stop short of each other, so that the four
        // corners meet. The lines are shared between cells, so later cells see these changes.
        if (top.y2 < right.y1) right.y1 = right.topY = cell.top;
        if (top.y2 < left.y1) left.y1 = left.topY = cell.top;
        if (right.y2 < bottom.y1) right.y2 = right.bottomY = cell.bottom;
        if (left.y2 < bottom.y1) left.y2 = left.bottomY = cell.bottom;
        if (top.x2 < right.x1) top.x2 = top.rightX = cell.right;
        if (left.x2 < top.x1) top.x1 = top.leftX = cell.left;
        if (bottom.x2 < right.x1) bottom.x2 = bottom.rightX = cell.right;
        if (left.x2 < bottom.x1) bottom.x1 = bottom.leftX = cell.left;
    }
}
