// Frame search down a candidate's horizontal lines, with the pairing states that let a line
// serve as lower line of one frame and upper line of the next; the rounded corners of the
// cells handed to the closed areas; the enclosure test of a member; line renumbering.
#include <stdlib.h>

#include "srccmn/segments.h"
#include "srctablemain/tablesteps.h"

namespace {

// Returns the index of the first line holding this order, or -1 where the numbering has no such
// order, so callers test for a negative index.
int32_t line_with_order(const HLINE* hlines, int32_t count, int32_t order) {
    for (int32_t i = 0; i < count; ++i)
        if (hlines[i].order == order) return i;
    return -1;
}

// Yields -1 for an empty list, which keeps loops that run from order 0 up to this value from
// starting.
int32_t highest_order(const HLINE* hlines, int32_t count) {
    int32_t m = -1;
    for (int32_t i = 0; i < count; ++i)
        if (hlines[i].order > m) m = hlines[i].order;
    return m;
}

// The most significant bit is the leftmost pixel: x = 10 reads byte 1 shifted right by 5.
bool bit(const uint8_t* row, int32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

// Compares one end of the upper line with the same end of the lower: equal within the tolerance,
// one line reaching further, or kApart when the spans overlap by no more than the tolerance.
enum EndClass { kMatch, kUpperLonger, kLowerLonger, kApart };

}  // namespace

// Walks the orders upward from *start. The upper line is the first whose link is not -1, and
// *start moves to its order. Finding no partner leaves *lower equal to *upper, which
// find_next_frame reads as "no pair".
void find_frame_lines(int32_t hlineCount, const HLINE* hlines, int32_t* start, int32_t* upper, int32_t* lower) {
    const int32_t top = highest_order(hlines, hlineCount);
    int32_t s = *start;
    int32_t u = -1;
    for (; s <= top; ++s) {
        u = line_with_order(hlines, hlineCount, s);
        if (u >= 0 && hlines[u].link != -1) break;
        u = -1;
    }
    if (u < 0) {
        // Nothing left below the start: report no pair.
        u = hlineCount > 0 ? (line_with_order(hlines, hlineCount, *start) >= 0
                                  ? line_with_order(hlines, hlineCount, *start)
                                  : 0)
                           : 0;
        *upper = *lower = u;
        return;
    }
    *start = s;
    *upper = u;
    *lower = u;
    for (int32_t o = s + 1; o <= top; ++o) {
        for (int32_t i = 0; i < hlineCount; ++i) {
            const HLINE& l = hlines[i];
            if (l.order != o) continue;
            // A line with link 0 qualifies whatever its pairing. Once linked it needs pairing 1, 3
            // or 4, the states that leave it open as a lower line; 0 and 2 do not.
            if (l.link != -1 && (l.link == 0 || l.pairing == 1 || l.pairing == 3 || l.pairing == 4)) {
                *lower = i;
                return;
            }
        }
    }
}

// Finds the smallest order within first..last whose line may still act as an upper line, which is
// pairing 1, 2 or 4 with a link other than -1. *order becomes -1 if there is none.
void find_restart_line(const HLINE* hlines, int32_t first, int32_t last, int32_t hlineCount, int32_t* order) {
    int32_t best = -1;
    for (int32_t i = 0; i < hlineCount; ++i) {
        const HLINE& l = hlines[i];
        if (l.order < first || l.order > last || l.link == -1) continue;
        if (l.pairing != 1 && l.pairing != 2 && l.pairing != 4) continue;
        if (best < 0 || l.order < best) best = l.order;
    }
    *order = best;
}

int32_t test_frame_pair(int32_t vlineCount, const VLINE* vlines, HLINE* hlines, int32_t upper, int32_t lower,
                        int32_t* rightBound, int32_t* leftBound, int32_t mode) {
    const int32_t t = join_tolerance;
    HLINE& U = hlines[upper];
    HLINE& L = hlines[lower];
    if (L.pairing == 0 || L.y1 <= U.y2 || L.link == -1) return 1;
    if (U.pairing > 1 && L.pairing > 1) return 5;
    const int32_t spanU = U.rightX - U.leftX, spanL = L.rightX - L.leftX;
    // A clearly shorter lower line needs at least two vertical lines tying it to the upper one.
    // With tolerance 5, spans of 400 and 200 come here because 200 < 395.
    if (spanL < spanU - t) {
        int32_t joined = 0;
        for (int32_t i = 0; i < vlineCount; ++i) {
            const VLINE& v = vlines[i];
            // The vertical must begin no more than the tolerance below the upper line and end no
            // more than the tolerance above the lower one; the next test places it within both
            // spans.
            if (v.link == -1 || v.topY - t > U.y2 || v.bottomY + t < L.y1) continue;
            if (v.x1 < U.rightX + t && v.x2 > U.leftX - t && v.x1 < L.rightX + t && v.x2 > L.leftX - t) ++joined;
        }
        if (joined < 2) return 4;
    }
    EndClass right, left;
    // Each end is first tested for a match, so the later branches deal only with differences above
    // the tolerance.
    if (abs(U.rightX - L.rightX) <= t)
        right = kMatch;
    else if (U.leftX < L.rightX - t)
        right = U.rightX >= L.rightX + t ? kUpperLonger : kLowerLonger;
    else
        right = kApart;
    if (abs(U.leftX - L.leftX) <= t)
        left = kMatch;
    else if (U.rightX - L.leftX > t)
        left = U.leftX <= L.leftX - t ? kUpperLonger : kLowerLonger;
    else
        left = kApart;
    *rightBound = (right == kMatch || right == kLowerLonger) ? U.rightX + t : L.rightX + t;
    *leftBound = (left == kMatch || left == kLowerLonger) ? U.leftX - t : L.leftX - t;
    if (right == kMatch && left == kMatch) {
        U.link = L.link = 1;
        // Matching ends use both lines up, except that an upper line in state 3 stays open as a
        // lower line and a lower line in state 2 stays open as an upper one.
        if (U.pairing != 3) U.pairing = 0;
        if (L.pairing != 2) L.pairing = 0;
        return 0;
    }
    if (right == kApart || left == kApart) return 4;
    // Mode 1 accepts any overlapping pair, even where the upper line sticks out. The longer line
    // keeps a state that lets it be used again, and the shorter one drops to 0.
    if (mode == 1) {
        U.link = L.link = 1;
        if (spanL < spanU) {
            // State 2 leaves the line open as an upper line. If it was already open as a lower
            // line (3 or 4), it becomes 4, which covers both roles.
            U.pairing = (U.pairing == 3 || U.pairing == 4) ? 4 : 2;
            L.pairing = 0;
        } else {
            U.pairing = 0;
            L.pairing = (L.pairing == 2 || L.pairing == 4) ? 4 : 3;
        }
        return 0;
    }
    // In the other modes the lower line must reach at least as far as the upper one at both ends,
    // within the tolerance.
    if (right != kUpperLonger && left != kUpperLonger) {
        *rightBound = U.rightX + t;
        *leftBound = U.leftX - t;
        U.link = L.link = 1;
        U.pairing = 0;
        L.pairing = L.pairing == 4 ? 4 : 3;
        return 0;
    }
    return 1;
}

// Moves *lower down to the first line, starting with the current one, whose two ends both lie more
// than the tolerance away from the outermost verticals hanging from the upper line. Without such
// verticals or such a line, *lower stays as it was.
void find_inner_bottom(const HLINE* hlines, int32_t hlineCount, const VLINE* vlines, int32_t vlineCount,
                       int32_t upper, int32_t* lower) {
    const int32_t t = join_tolerance;
    const HLINE& U = hlines[upper];
    int32_t leftmost = -1, rightmost = -1;
    for (int32_t i = 0; i < vlineCount; ++i) {
        const VLINE& v = vlines[i];
        // Counts only verticals that start at or above the upper line's lower edge and run on
        // below it by more than the tolerance. One vertical can be both leftmost and rightmost.
        if (!(v.topY <= U.y2 && v.bottomY > U.y2 + t)) continue;
        if (leftmost < 0 || v.x1 < vlines[leftmost].x1) leftmost = i;
        if (rightmost < 0 || v.x2 > vlines[rightmost].x2) rightmost = i;
    }
    if (leftmost < 0 || rightmost < 0) return;
    const int32_t top = highest_order(hlines, hlineCount);
    for (int32_t o = hlines[*lower].order; o <= top; ++o) {
        for (int32_t i = 0; i < hlineCount; ++i) {
            const HLINE& l = hlines[i];
            if (l.order != o) continue;
            if (abs(l.rightX - vlines[rightmost].x2) > t && abs(l.leftX - vlines[leftmost].x1) > t) {
                *lower = i;
                return;
            }
        }
    }
}

// Returns 0 with a pair and its bounds, or 2 when the search is exhausted. *order carries the
// starting point between attempts and back to the caller. *restart is set here but never cleared,
// so a caller that wants another pass from the top must reset it.
int32_t find_next_frame(HLINE* hlines, VLINE* vlines, int32_t vlineCount, int32_t hlineCount, int32_t* order,
                        int32_t* upper, int32_t* lower, int32_t* rightBound, int32_t* leftBound, int32_t mode,
                        int32_t* restart) {
    *upper = 0;
    *lower = 0;
    if (hlineCount <= 0) return 2;
    for (int32_t attempt = 0; attempt < hlineCount; ++attempt) {
        find_frame_lines(hlineCount, hlines, order, upper, lower);
        // Equal indices mean no pair was found. The first time, the search goes back to the
        // topmost line still open as an upper line; with *restart already 1 it ends.
        if (*upper == *lower) {
            if (*restart == 1) return 2;
            *restart = 1;
            find_restart_line(hlines, 0, hlines[*upper].order, hlineCount, order);
            if (*order == -1) return 2;
            continue;
        }
        int32_t m = mode;
        // Each round moves the lower line down or switches the mode once.
        for (int32_t round = 0; round < 2 * hlineCount + 4; ++round) {
            if (m == 1) find_inner_bottom(hlines, hlineCount, vlines, vlineCount, *upper, lower);
            const int32_t r = test_frame_pair(vlineCount, vlines, hlines, *upper, *lower, rightBound, leftBound, m);
            if (r == 0) return 0;
            // Both lines are already in a state above 1, so the lower line becomes the starting
            // point for the next attempt.
            if (r == 5) {
                *order = hlines[*lower].order;
                break;
            }
            if (hlineCount == 2) return 2;
            // Steps by order, not by index. The new line's link and pairing are not checked here,
            // because test_frame_pair turns unusable lines down.
            const int32_t next = line_with_order(hlines, hlineCount, hlines[*lower].order + 1);
            if (next >= 0) {
                *lower = next;
                continue;
            }
            // Mode 2 has run out of lower lines, so the same upper line is tried again from the
            // line just below it under the looser mode 1.
            if (m == 2) {
                m = 1;
                const int32_t below = line_with_order(hlines, hlineCount, hlines[*upper].order + 1);
                if (below < 0) return 2;
                *lower = below;
                continue;
            }
            find_restart_line(hlines, 0, hlines[*lower].order, hlineCount, order);
            // Getting the same upper line back would only repeat this attempt.
            if (*order == -1 || *order == hlines[*upper].order) return 2;
            break;
        }
    }
    return 2;
}

// Hands each rounded corner of a cell to the first area that contains the cell. A corner of the
// area itself sets a flag; a corner part way along an edge splits the areas there; a corner
// touching no edge is just cleared.
void assign_cells_to_frames(int32_t vlineCount, const VLINE* vlines, int32_t hlineCount, const HLINE* hlines,
                            int32_t cellCount, CELLFRAME* cells, CMNINFO* cmn) {
    (void)vlineCount;
    (void)hlineCount;
    if (!cmn || !cmn->areas) return;
    static const int32_t kBits[4] = {0x80, 0x10, 0x40, 0x20};
    // The count is read afresh on each pass, so areas added by a split are visited as well.
    for (int32_t ai = 0; ai < cmn->area_count; ++ai) {
        for (int32_t ci = 0; ci < cellCount; ++ci) {
            CELLFRAME& C = cells[ci];
            {
                const FREQAREA& A = cmn->areas[ai];
                // Containment is judged by line order, not by index, since the index of a line
                // need not follow its position.
                if (!(hlines[A.top_line].order <= hlines[C.topLine].order &&
                      hlines[C.bottomLine].order <= hlines[A.bottom_line].order &&
                      vlines[A.left_line].order <= vlines[C.leftLine].order &&
                      vlines[C.rightLine].order <= vlines[A.right_line].order))
                    continue;
            }
            for (int32_t b : kBits) {
                if (!(C.corners & b)) continue;
                // Cleared before it is placed, so no later area receives the same corner.
                C.corners &= ~b;
                const bool topBit = b == 0x80 || b == 0x40, leftBit = b == 0x80 || b == 0x10;
                const int32_t h = topBit ? C.topLine : C.bottomLine;
                const int32_t v = leftBit ? C.leftLine : C.rightLine;
                // The edges are read again for every corner because a split made for the previous
                // one may have moved them.
                FREQAREA& A = cmn->areas[ai];
                const int32_t Ah = topBit ? A.top_line : A.bottom_line;
                const int32_t Av = leftBit ? A.left_line : A.right_line;
                if (h == Ah && v == Av) {
                    A.corner_flags |= static_cast<uint8_t>(b);
                } else if (h == Ah) {
                    const VLINE& V = vlines[v];
                    // The count is fixed before the loop, so parts appended during this split are
                    // not examined again.
                    const int32_t n0 = cmn->area_count;
                    for (int32_t aj = 0; aj < n0; ++aj) {
                        FREQAREA& a = cmn->areas[aj];
                        // Any area the vertical line crosses from top to bottom is split, not just
                        // the one holding the cell.
                        if (!(vlines[a.left_line].order < V.order && V.order < vlines[a.right_line].order &&
                              V.y1 <= hlines[a.top_line].y2 && hlines[a.bottom_line].y1 <= V.y2))
                            continue;
                        // The copy is needed because the area is cut down in place before its
                        // right part is built from the old values.
                        const FREQAREA old = a;
                        a.right_line = v;
                        a.right_x = V.x2;
                        if (cmn->area_count < kCmnAreas) {
                            FREQAREA& n = cmn->areas[cmn->area_count++];
                            n = old;
                            n.left_line = v;
                            n.left_x = V.x1;
                            // 0x60 covers the two right-hand corners, which go with the right
                            // part: flags 0xC0 become 0x80 on the left and 0x40 on the right.
                            n.corner_flags = old.corner_flags & 0x60;
                            a.corner_flags &= static_cast<uint8_t>(~0x60);
                            if (aj == ai) {
                                // A left corner sits where the right part begins, a right corner
                                // where the left part ends.
                                if (leftBit)
                                    n.corner_flags |= static_cast<uint8_t>(b);
                                else
                                    a.corner_flags |= static_cast<uint8_t>(b);
                            }
                        } else if (aj == ai && !leftBit) {
                            a.corner_flags |= static_cast<uint8_t>(b);
                        }
                    }
                } else if (v == Av) {
                    // The same split across a horizontal line: the area keeps the upper part, and
                    // the bottom corners (0x30) move to the new lower part.
                    const HLINE& H = hlines[h];
                    const int32_t n0 = cmn->area_count;
                    for (int32_t aj = 0; aj < n0; ++aj) {
                        FREQAREA& a = cmn->areas[aj];
                        if (!(hlines[a.top_line].order < H.order && H.order < hlines[a.bottom_line].order &&
                              H.x1 <= vlines[a.left_line].x2 && vlines[a.right_line].x1 <= H.x2))
                            continue;
                        const FREQAREA old = a;
                        a.bottom_line = h;
                        a.bottom_y = H.y2;
                        if (cmn->area_count < kCmnAreas) {
                            FREQAREA& n = cmn->areas[cmn->area_count++];
                            n = old;
                            n.top_line = h;
                            n.top_y = H.y1;
                            n.corner_flags = old.corner_flags & 0x30;
                            a.corner_flags &= static_cast<uint8_t>(~0x30);
                            if (aj == ai) {
                                if (topBit)
                                    n.corner_flags |= static_cast<uint8_t>(b);
                                else
                                    a.corner_flags |= static_cast<uint8_t>(b);
                            }
                        } else if (aj == ai && !topBit) {
                            a.corner_flags |= static_cast<uint8_t>(b);
                        }
                    }
                }
            }
        }
    }
}

// Looks right, left, down and up from the point and counts the directions that meet a set pixel, 0
// to 4. The point itself belongs to all four rays, so a set point gives 4. A missing mask or a
// point outside the box gives 0.
int32_t enclosure_count(int32_t x, int32_t y, XYLABEL candidate, const uint8_t* mask) {
    const int32_t w = candidate.x2 - candidate.x1 + 1, h = candidate.y2 - candidate.y1 + 1;
    const int32_t px = x - candidate.x1, py = y - candidate.y1;
    if (!mask || w <= 0 || h <= 0 || px < 0 || py < 0 || px >= w || py >= h) return 0;
    // Mask rows start at the candidate's left edge and are padded to whole bytes, so a width of 20
    // takes 3.
    const int32_t rowBytes = (w + 7) / 8;
    const uint8_t* row = mask + static_cast<size_t>(py) * rowBytes;
    int32_t n = 0, found = 0;
    for (int32_t i = px; i < w && !found; ++i) found = bit(row, i);
    n += found;
    found = 0;
    for (int32_t i = px; i >= 0 && !found; --i) found = bit(row, i);
    n += found;
    found = 0;
    for (int32_t j = py; j < h && !found; ++j) found = bit(mask + static_cast<size_t>(j) * rowBytes, px);
    n += found;
    found = 0;
    for (int32_t j = py; j >= 0 && !found; --j) found = bit(mask + static_cast<size_t>(j) * rowBytes, px);
    return n + found;
}

namespace {

// Turns an old line index into the place that line now has in the list. With line values 4, 2, 7,
// index 7 becomes 2, while an index not listed, such as 5, is returned unchanged.
int32_t position_of(const SELKEISEN* lines, int32_t count, int32_t index) {
    for (int32_t i = 0; i < count; ++i)
        if (lines[i].line == index) return i;
    return index;
}

}  // namespace

// Run this once per reordering of the line lists: a second run would take the new positions for
// old indices.
void renumber_cell_lines(SELHYOU* table) {
    for (int32_t i = 0; i < table->cellCount && table->cells; ++i) {
        SELCELL& c = table->cells[i];
        c.topLine = position_of(table->hlines, table->hlineCount, c.topLine);
        c.bottomLine = position_of(table->hlines, table->hlineCount, c.bottomLine);
        c.leftLine = position_of(table->vlines, table->vlineCount, c.leftLine);
        c.rightLine = position_of(table->vlines, table->vlineCount, c.rightLine);
    }
}

// Follows the same rule for the frames. Neither function changes the line lists, so the two can
// run in either order.
void renumber_frame_lines(SELHYOU* table) {
    for (int32_t i = 0; i < table->frameCount && table->frames; ++i) {
        HYOUFRAME& f = table->frames[i];
        f.topLine = position_of(table->hlines, table->hlineCount, f.topLine);
        f.bottomLine = position_of(table->hlines, table->hlineCount, f.bottomLine);
        f.leftLine = position_of(table->vlines, table->vlineCount, f.leftLine);
        f.rightLine = position_of(table->vlines, table->vlineCount, f.rightLine);
    }
}
