// The nested search of the label table: the inside of an examined label's box labelled in
// place, level by level, with outline tracing to tell pieces of the label's own outline from
// the components inside it.
#include <algorithm>

#include "srccmn/labelling.h"
#include "srccmn/lbl.h"

namespace {

// Lists what lies inside an examined label's box by labelling smaller and smaller boxes in place
// and telling pieces of the label's own outline from foreign components. lbl_search_box handles
// the components of a box; where one holds something unknown, a label map is made and the pieces
// marked in it, and lbl_search_pieces and lbl_search_box then take turns going inwards. Boxes too
// large for the map go to lbl_search_big_box, which traces outlines instead. The levels share one
// item list, one map area and one record array, in which each level writes behind the records of
// the level above.
constexpr int32_t kDx[8] = {0, -1, -1, -1, 0, 1, 1, 1};
constexpr int32_t kDy[8] = {1, 1, 0, -1, -1, -1, 0, 1};

LblBox box_of(const XYLABEL& r) { return LblBox{r.x1, r.y1, r.x2, r.y2}; }
LblBox box_of(const LBLINF& r) { return LblBox{r.x1, r.y1, r.x2, r.y2}; }
TraceImage image_of(const LblSearch& s) { return TraceImage{s.copy, s.copyWidth, s.copyHeight}; }

// Records are written from records[1] on. The copy's pixels are restored before this returns, so
// nested labelling and outline tracing see the whole image again.
int32_t label_in(LblSearch& s, XYLABEL* records, const LblBox& b) {
    int32_t n = 0;
    lbl_label_in_box(s.copy, s.copyWidth, s.save, s.lines, s.work, &n, &records, b.x1, b.y1, b.x2, b.y2);
    return n;
}

// Appends an item; false once the list is full.
bool append(LblSearch& s, const LblBox& b, uint8_t kind, uint8_t flag, int32_t depth, int32_t label = 0) {
    // The item is stored before the test, so the one at index kLabelItems - 1 still fits but
    // already reports a full list, and the search gives up there.
    s.items[s.itemCount++] = LBLITEM{static_cast<int16_t>(b.x1), static_cast<int16_t>(b.y1), static_cast<int16_t>(b.x2),
                                     static_cast<int16_t>(b.y2), kind, flag, static_cast<uint8_t>(depth), label};
    return s.itemCount < kLabelItems;
}
bool append_reference(LblSearch& s, int32_t M, int32_t depth) {
    s.items[s.itemCount++] = LBLITEM{static_cast<int16_t>(M), 0, 0, 0, kItemLabel, s.inf[M].noInner,
                                     static_cast<uint8_t>(depth), M};
    return s.itemCount < kLabelItems;
}

// The contained neighbour of the examined label whose box is b, or 0.
int32_t contained_with_box(const LblSearch& s, const LblBox& b) {
    for (int32_t k = 0; k < s.near->containedCount; ++k) {
        const int32_t M = s.near->list[k];
        if (box_of(s.inf[M]) == b) return M;
    }
    return 0;
}

bool inside_frame(const LblFrame& f, const LblBox& b) {
    return b.x1 >= f.x1 && b.x2 <= f.x2 && b.y1 >= f.y1 && b.y2 <= f.y2;
}
// Rows are as wide as the frame, as lbl_map_in_box leaves them: with x from 10 to 19 and y from 5,
// pixel (12, 7) is entry 22. Coordinates are not checked, so callers test inside_frame first.
int32_t map_at(const LblSearch& s, const LblFrame& f, int32_t x, int32_t y) {
    return s.map[static_cast<size_t>(y - f.y1) * (f.x2 - f.x1 + 1) + (x - f.x1)];
}
bool border_above(const LblSearch& s, const LblFrame& f, const LblBox& r) {
    if (!inside_frame(f, r)) return false;
    for (int32_t x = r.x1; x <= r.x2; ++x)
        if (map_at(s, f, x, r.y1) > f.threshold || map_at(s, f, x, r.y2) > f.threshold) return true;
    for (int32_t y = r.y1 + 1; y < r.y2; ++y)
        if (map_at(s, f, r.x1, y) > f.threshold || map_at(s, f, r.x2, y) > f.threshold) return true;
    return false;
}

bool big_box(const LblBox& r) {
    // A box of 120 x 120 gives 122 * 134 * 4 = 65392 and still uses the map; 121 x 121 gives 66420
    // and does not. The product is taken in 64 bits so that it cannot overflow.
    return static_cast<int64_t>(r.y2 - r.y1 + 3) * (r.x2 - r.x1 + 15) * 4 > 65536;
}

// The box of the outline traced from a component's start, or false when it has none.
bool outline_of(const TraceImage& img, const LblBox& c, LblBox* out) {
    const int32_t x = find_contour_start(img, c);
    return x >= c.x1 && trace_outer_contour(img, x, c.y1, 6, 1, out);
}

}  // namespace

// With no frame in force (threshold 0), each component is labelled once more to see whether it
// holds anything not yet examined, and only then is a map made for it. Once a frame is in force no
// deeper level builds a map, so the shared map area stays valid through the recursion. Returns -1
// when a limit is reached.
int32_t lbl_search_box(LblSearch& s, XYLABEL* records, int32_t offset, const LblBox& b, const LblFrame& frame,
                       int32_t depth) {
    if (offset > kInnerRecordLimit) return -1;
    const int32_t n = label_in(s, records, b);
    if (n < 2) return 0;
    // Record 0 of each level is unused, so n records take n + 1 places and the next level starts
    // right behind them.
    XYLABEL* next = records + n + 1;
    const int32_t nextOffset = offset + n + 1;
    for (int32_t i = 1; i <= n; ++i) {
        const LblBox r = box_of(records[i]);
        // The component that fills the box is the one being searched; entering it again would
        // never end.
        if (r == b) continue;
        const int32_t known = contained_with_box(s, r);
        if (known && s.inf[known].done) {
            if (!append_reference(s, known, depth)) return -1;
            continue;
        }
        LblFrame f = frame;
        int32_t m = 0;
        bool marked = false;
        if (frame.threshold == 0) {
            if (offset + n >= kInnerRecordLimit) return -1;
            m = label_in(s, next, r);
            bool allKnown = true;
            for (int32_t j = 1; j <= m && allKnown; ++j) {
                const LblBox c = box_of(next[j]);
                if (c == r) continue;
                const int32_t M = contained_with_box(s, c);
                allKnown = M && s.inf[M].done;
            }
            if (m >= 2 && !allKnown) {
                if (big_box(r)) {
                    // This call appends r itself, so the append further down must be skipped.
                    if (lbl_search_big_box(s, next, nextOffset, r, b, depth) != 0) return -1;
                    continue;
                }
                int32_t pieces = 0;
                XYLABEL* recs = next;
                lbl_map_in_box(s.copy, s.copyWidth, s.save, s.map, s.work, &pieces, &recs, r.x1, r.y1, r.x2, r.y2);
                // Map values are indices into the records of this same labelling, which has
                // replaced the earlier ones in next.
                const int32_t t = lbl_mark_outline_pieces(s, next, pieces, b, r);
                if (t) {
                    f = LblFrame{r.x1, r.x2, r.y1, r.y2, t};
                    marked = true;
                }
            }
        }
        if (!append(s, r, kItemInside, depth == 1 && m == 1 ? 1 : 0, depth)) return -1;
        if ((frame.threshold != 0 || marked) && border_above(s, f, r))
            if (lbl_search_pieces(s, next, nextOffset, r, f, depth + 1) != 0) return -1;
    }
    return 0;
}

// Looks for marked pieces among the components of r. A component counts as one when some value
// above the threshold occurs on all four sides of its box, so that the box belongs to that piece
// and not to a neighbour reaching into it. It is listed as outline and its inside searched one
// level deeper.
int32_t lbl_search_pieces(LblSearch& s, XYLABEL* records, int32_t offset, const LblBox& r, const LblFrame& frame,
                          int32_t depth) {
    if (offset > kInnerRecordLimit) return -1;
    const int32_t n = label_in(s, records, r);
    XYLABEL* next = records + n + 1;
    const int32_t nextOffset = offset + n + 1;
    for (int32_t i = 1; i <= n; ++i) {
        const LblBox c = box_of(records[i]);
        if (!inside_frame(frame, c)) continue;
        auto occurs_row = [&](int32_t t, int32_t y) {
            for (int32_t x = c.x1; x <= c.x2; ++x)
                if (map_at(s, frame, x, y) == t) return true;
            return false;
        };
        auto occurs_right = [&](int32_t t) {
            for (int32_t y = c.y1; y <= c.y2; ++y)
                if (map_at(s, frame, c.x2, y) == t) return true;
            return false;
        };
        int32_t previous = 0;
        for (int32_t y = c.y1; y <= c.y2; ++y) {
            const int32_t t = map_at(s, frame, c.x1, y);
            if (t == previous) continue;
            previous = t;
            if (t <= frame.threshold || !occurs_right(t) || !occurs_row(t, c.y1) || !occurs_row(t, c.y2)) continue;
            if (!append(s, c, kItemOutline, 0, depth)) return -1;
            if (lbl_search_box(s, next, nextOffset, c, frame, depth + 1) != 0) return -1;
            // One matching value is enough; going on could list the same box twice.
            break;
        }
    }
    return 0;
}

// Does without a map: a component of r is a piece of the examined label when its outline, traced
// through the whole copy, has the box b. Whatever lies inside such a piece without being one
// itself is searched in the same way, two depths further down, with b unchanged.
int32_t lbl_search_big_box(LblSearch& s, XYLABEL* records, int32_t offset, const LblBox& r, const LblBox& b,
                           int32_t depth) {
    if (offset > kInnerRecordLimit) return -1;
    if (!append(s, r, kItemInside, 0, depth)) return -1;
    const int32_t n = label_in(s, records, r);
    const TraceImage img = image_of(s);
    for (int32_t i = 1; i <= n; ++i) {
        const LblBox p = box_of(records[i]);
        // A piece cut off by the box r must reach one of its sides, so the others are spared the
        // trace.
        if (p == r || !(p.x1 == r.x1 || p.x2 == r.x2 || p.y1 == r.y1 || p.y2 == r.y2)) continue;
        LblBox traced;
        if (!outline_of(img, p, &traced) || traced != b) continue;
        if (!append(s, p, kItemOutline, 0, depth + 1)) return -1;
        if (offset + n >= kInnerRecordLimit) return -1;
        XYLABEL* inner = records + n + 1;
        const int32_t m = label_in(s, inner, p);
        XYLABEL* next = inner + m + 1;
        const int32_t nextOffset = offset + n + 1 + m + 1;
        for (int32_t j = 1; j <= m; ++j) {
            const LblBox l = box_of(inner[j]);
            if (l == p) continue;
            if (outline_of(img, l, &traced) && traced == b) continue;
            if (lbl_search_big_box(s, next, nextOffset, l, b, depth + 2) != 0) return -1;
        }
    }
    return 0;
}

// Renumbers the components of r whose full outline has box b. With n = 5 and pieces 2 and 4
// matching, these become 6 and 7 and the result is 5, the threshold above which values mean
// outline. Returns 0 when nothing matched.
int32_t lbl_mark_outline_pieces(LblSearch& s, const XYLABEL* records, int32_t n, const LblBox& b, const LblBox& r) {
    const int32_t w = r.x2 - r.x1 + 1, lastRow = r.y2 - r.y1;
    const TraceImage img = image_of(s);
    int32_t* map = s.map;
    int32_t next = n;
    for (int32_t i = 1; i <= n; ++i) {
        const XYLABEL& c = records[i];
        // One bit per side touched: left 1, right 2, top 4, bottom 8, so a piece in the top left
        // corner has code 5.
        const int32_t code = (c.x1 == r.x1) + 2 * (c.x2 == r.x2) + 4 * (c.y1 == r.y1) + 8 * (c.y2 == r.y2);
        // Left and right only, or with the top: no side gives a start, so these pass.
        if (code < 1 || code > 14 || code == 3 || code == 7) continue;
        // Each scan runs away from the back direction, so the first pixel found has none of its
        // own piece behind it within r. For code 5 the top row is read from the right and back is
        // 6, the right-hand side.
        int32_t sx = -1, sy = -1, back = 0, sense = 1;
        if (code == 1 || code == 2) {
            const int32_t col = code == 1 ? 0 : w - 1;
            for (int32_t y = c.y1; y <= c.y2 && sx < 0; ++y)
                if (map[(y - r.y1) * w + col] == i) sx = r.x1 + col, sy = y;
            back = 4;
            sense = code == 1 ? -1 : 1;
        } else {
            const bool top = code <= 6;
            const int32_t row = top ? 0 : lastRow;
            const int32_t* line = map + row * w;
            if (code == 5 || code == 9) {
                for (int32_t x = c.x2; x >= c.x1 && sx < 0; --x)
                    if (line[x - r.x1] == i) sx = x;
                back = 6;
                sense = code == 5 ? -1 : 1;
            } else {
                for (int32_t x = c.x1; x <= c.x2 && sx < 0; ++x)
                    if (line[x - r.x1] == i) sx = x;
                back = 2;
                sense = top ? 1 : -1;
            }
            sy = r.y1 + row;
        }
        if (sx < 0) continue;
        LblBox traced;
        if (!trace_outer_contour(img, sx, sy, back, sense, &traced) || traced != b) continue;
        ++next;
        for (int32_t y = c.y1; y <= c.y2; ++y)
            for (int32_t x = c.x1; x <= c.x2; ++x) {
                int32_t& v = map[(y - r.y1) * w + (x - r.x1)];
                // New numbers lie above n, so no later round can mistake them for a component
                // still to be tested.
                if (v == i) v = next;
            }
    }
    return next > n ? n : 0;
}

// Turns from back in the given sense and takes the first black neighbour that follows a white one.
// With black in 2, 3 and 6, back 2 and sense 1, direction 3 is refused because 2 is black, and 6
// is taken. Returns -1 when the neighbours are all white or all black.
int32_t contour_step(uint32_t neighbours, int32_t back, int32_t sense) {
    for (int32_t k = 1; k <= 8; ++k) {
        const int32_t g = ((back + k * sense) % 8 + 8) % 8;
        const int32_t before = ((g - sense) % 8 + 8) % 8;
        if (((neighbours >> g) & 1) && !((neighbours >> before) & 1)) return g;
    }
    return -1;
}

namespace {

int32_t step_with(uint32_t neighbours, int32_t& x, int32_t& y, int32_t& back, int32_t sense) {
    const int32_t g = contour_step(neighbours, back, sense);
    if (g < 0) return 0;
    x += kDx[g];
    y += kDy[g];
    // Opposite directions differ by 4, so this points to the pixel just left.
    back = (g + 4) % 8;
    return 1;
}

uint32_t neighbours_at(const TraceImage& img, int32_t x, int32_t y) {
    uint32_t n = 0;
    for (int32_t d = 0; d < 8; ++d) n |= static_cast<uint32_t>(img.black(x + kDx[d], y + kDy[d])) << d;
    return n;
}

uint32_t neighbours_in(const TraceImage& img, int32_t x, int32_t y, const LblBox& box) {
    uint32_t n = 0;
    for (int32_t d = 0; d < 8; ++d) {
        const int32_t nx = x + kDx[d], ny = y + kDy[d];
        if (nx >= box.x1 && nx <= box.x2 && ny >= box.y1 && ny <= box.y2)
            n |= static_cast<uint32_t>(img.black(nx, ny)) << d;
    }
    return n;
}

void widen(LblBox& b, int32_t x, int32_t y) {
    b.x1 = std::min(b.x1, x), b.y1 = std::min(b.y1, y), b.x2 = std::max(b.x2, x), b.y2 = std::max(b.y2, y);
}

// Pixel and back direction together have no more than this many states, so a longer walk must be
// repeating itself.
int64_t step_budget(const TraceImage& img) { return 8 * static_cast<int64_t>(img.width) * img.height; }

}  // namespace

int32_t contour_step_at(const TraceImage& img, int32_t& x, int32_t& y, int32_t& back, int32_t sense) {
    return step_with(neighbours_at(img, x, y), x, y, back, sense);
}

int32_t contour_step_in_box(const TraceImage& img, int32_t& x, int32_t& y, int32_t& back, int32_t sense,
                            const LblBox& box) {
    return step_with(neighbours_in(img, x, y, box), x, y, back, sense);
}

// Follows one closed outline and judges at its rightmost point whether it is an outer one. If it
// is the edge of a hole, the walk starts again from the right end of the black run there. The step
// count runs on over the restarts, so the budget limits them as well.
bool trace_outer_contour(const TraceImage& img, int32_t x0, int32_t y0, int32_t r0, int32_t sense, LblBox* out) {
    const int64_t budget = step_budget(img);
    const int32_t turnA = ((6 - sense) % 8 + 8) % 8, turnB = ((6 - 2 * sense) % 8 + 8) % 8;
    int64_t steps = 0;
    for (;;) {
        LblBox box{x0, y0, x0, y0};
        bool outer = r0 != 2;
        int32_t x = x0, y = y0, r = r0;
        if (!contour_step_at(img, x, y, r, sense)) {
            *out = box;
            return true;
        }
        const int32_t sx = x, sy = y;
        widen(box, x, y);
        int32_t maxX = x0, rx = x0, ry = y0, rb = r0;
        bool test = false;
        if (x > maxX) maxX = rx = x, ry = y, rb = r, test = true;
        for (;;) {
            const bool atStart = x == x0 && y == y0;
            if (!contour_step_at(img, x, y, r, sense) || ++steps > budget) return false;
            // Being back at the start is not enough, since a thin shape can pass through it more
            // than once; the first step must repeat too.
            if (atStart && x == sx && y == sy) break;
            widen(box, x, y);
            if (test) {
                // At the rightmost point an outer outline walked with sense 1 turns down or
                // down-left, which leaves back at 4 or 5; with sense -1 it turns up, leaving 0 or
                // 7. Going straight back the way it came, at the tip of a line, also counts as
                // outer.
                outer = r == (rb + 4) % 8 || r == turnA || r == turnB;
                test = false;
            }
            if (x > maxX) maxX = rx = x, ry = y, rb = r, test = true;
        }
        if (outer) {
            *out = box;
            return true;
        }
        // An inner outline: go on from the right end of the run at its rightmost point.
        x0 = rx;
        y0 = ry;
        while (img.black(x0 + 1, y0)) ++x0;
        r0 = 6;
        if (++steps > budget) return false;
    }
}

// Pixels outside limit count as white, so this follows the shape as cut by the box, and does not
// ask whether the outline is an outer one.
bool trace_contour_in_box(const TraceImage& img, int32_t x0, int32_t y0, int32_t back, int32_t sense, LblBox* out,
                          const LblBox& limit) {
    const int64_t budget = step_budget(img);
    LblBox box{x0, y0, x0, y0};
    int32_t x = x0, y = y0, r = back;
    if (!contour_step_in_box(img, x, y, r, sense, limit)) {
        *out = box;
        return true;
    }
    const int32_t sx = x, sy = y;
    widen(box, x, y);
    for (int64_t steps = 0; steps < budget; ++steps) {
        const bool atStart = x == x0 && y == y0;
        if (!contour_step_in_box(img, x, y, r, sense, limit)) return false;
        if (atStart && x == sx && y == sy) {
            *out = box;
            return true;
        }
        widen(box, x, y);
    }
    return false;
}

// Tries the right ends of the black runs in the top row of c, from right to left, until the
// outline traced within c fills c exactly. For runs 12 to 14 and 18 to 20 it tries 20, then 14. A
// run that goes on past c.x2 yields its true end, which may lie outside c, so that the pixel to
// its right is white. A result below c.x1 means none was found.
int32_t find_contour_start(const TraceImage& img, const LblBox& c) {
    int32_t x = c.x2;
    const int32_t y = c.y1;
    while (img.black(x, y)) ++x;
    while (x >= c.x1 && !img.black(x, y)) --x;
    while (x >= c.x1) {
        LblBox traced;
        if (trace_contour_in_box(img, std::min(x, c.x2), y, 6, 1, &traced, c) && traced == c) return x;
        while (x >= c.x1 && img.black(x, y)) --x;
        while (x >= c.x1 && !img.black(x, y)) --x;
    }
    return x;
}
