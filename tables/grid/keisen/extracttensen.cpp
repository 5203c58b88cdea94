// Dotted ruled lines: rows or columns of small, evenly spaced dots of one colour (ink dots on
// paper, or paper holes in ink), found among the components of the page's label map.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <vector>

#include "ekcellline.h"
#include "ekerasechar.h"
#include "memcorewrapper.h"

namespace {

inline int colour_of(const LABELITEM& it) { return it.flags & (DOT_INK | DOT_PAPER); }
// Item i is live while its label is i + 1; the steps below delete a dot by writing 0, so a pixel
// may still carry the number of a deleted one.
inline bool alive(const LABELMAP* map, int32_t label) {
    return label >= 1 && label <= map->count && map->items[label - 1].label == label;
}
// The compactions of the items are not carried to the pixels at once: a pixel's current
// label is its stored one through `table` (labels 1 .. n; above n 0), and the pixels are
// rewritten once when the stage ends.
struct PixelView {
    std::vector<int32_t> table;  // empty: the stored labels are current
    int32_t n = 0;
};

// Passed to all steps as const, yet the items behind map are changed through it.
struct Ctx {
    const HRIMAGEINFO* info;
    LABELMAP* map;
    const KEISENAREA* area;
    const uint8_t* erase;
    const KEISENPARAM* kp;
    int W, H;
    const PixelView* view;
};

// Translates a stored pixel label into the current item number: stored 7 with table[7] = 3 reads
// as 3. Zero and negative labels come back as they are, so callers test for less than 1.
inline int32_t label_at(const Ctx& c, int x, int y) {
    const int32_t v = c.map->labels[static_cast<size_t>(y) * c.map->width + x];
    if (v <= 0 || c.view->table.empty()) return v;
    return v <= c.view->n ? c.view->table[v] : 0;
}

// The items compacted, the view following the new numbers.
int compact_through_view(LABELMAP* map, PixelView* view) {
    // Indexed by old label, hence one slot more than there are items, slot 0 standing for no
    // label.
    std::vector<int32_t> t(static_cast<size_t>(map->count) + 1);
    const int rc = LabelMapCompactItems(map, t.data());
    if (rc != 0) return rc;
    if (view->table.empty()) {
        view->table.swap(t);
        view->n = static_cast<int32_t>(view->table.size()) - 1;
        return 0;
    }
    const int32_t n = static_cast<int32_t>(t.size()) - 1;
    // A second compaction is chained onto the first: a stored 7 that the table sends to 3 reads as
    // 2 once t[3] is 2. The stored pixels themselves stay untouched.
    for (int32_t& v : view->table) v = v > 0 ? (v <= n ? t[v] : 0) : v;
    return 0;
}

// Pixel (x, y) passes the threshold test for a dot of the colour: darker than its local
// threshold for ink, not darker for paper.
inline bool threshold_pixel(const Ctx& c, int x, int y, int colour) {
    // The threshold plane has W entries a row while the grey page uses its own stride, so the two
    // need separate offsets.
    const size_t i = static_cast<size_t>(y) * c.W + x;
    const bool dark = c.info->gray8[static_cast<size_t>(y) * c.info->stride8 + x] < c.info->nib_threshold[i];
    return colour == DOT_INK ? dark : !dark;
}

int count_threshold(const Ctx& c, int x1, int y1, int x2, int y2, int colour) {
    x1 = std::max(x1, 0), y1 = std::max(y1, 0), x2 = std::min(x2, c.W - 1), y2 = std::min(y2, c.H - 1);
    int n = 0;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) n += threshold_pixel(c, x, y, colour);
    return n;
}

// Walks the ring of pixels just outside the box. Each must lie off the page, carry no label,
// belong to the dot itself or be part of a large component; one pixel of another small component
// rejects the dot.
bool is_on_background(const Ctx& c, const LABELITEM& it) {
    const int s = std::min(c.kp->groundSizeA, c.kp->groundSizeB);
    // The ring's pixels mostly share the stored label of the one before: its answer is kept.
    int32_t lastStored = 0;
    bool lastLarge = true;  // stored 0 reads as no component: large
    auto large = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= c.W || y >= c.H) return true;
        const int32_t stored = c.map->labels[static_cast<size_t>(y) * c.map->width + x];
        if (stored == lastStored) return lastLarge;
        lastStored = stored;
        const int32_t l = label_at(c, x, y);
        if (l < 1 || l > c.map->count || l == it.label) return lastLarge = true;
        const LABELITEM& o = c.map->items[l - 1];
        const int w = o.x2 - o.x1 + 1, h = o.y2 - o.y1 + 1;
        // With s = 15 a component is large from 225 pixels on, provided its box is at least 16
        // wide or high.
        return lastLarge = o.pixels >= s * s && (w >= s + 1 || h >= s + 1);
    };
    for (int x = it.x1 - 1; x <= it.x2 + 1; ++x)
        if (!large(x, it.y1 - 1) || !large(x, it.y2 + 1)) return false;
    for (int y = it.y1; y <= it.y2; ++y)
        if (!large(it.x1 - 1, y) || !large(it.x2 + 1, y)) return false;
    return true;
}

// First step: keeps the components whose size, shape and surroundings suit a dot and sets the
// directions in which each may serve. The others get label 0 but stay in the array until the
// compaction.
void select_dots(const Ctx& c) {
    const KEISENPARAM* kp = c.kp;
    const KEISENAREA* a = c.area;
    for (int i = 0; i < c.map->count; ++i) {
        LABELITEM& it = c.map->items[i];
        if (it.label != i + 1) continue;
        // Bit 0 of the incoming flags gives the colour and is overwritten along with the rest, so
        // this step can run just once on a map.
        it.flags = (it.flags & 1) ? DOT_INK : DOT_PAPER;
        bool inside = true;
        // A limit of 0 is the page edge and is not tested. With xmin 50 and dotSizeMin 1, a dot
        // must reach column 52.
        if (a->xmin > 0 && !(it.x2 > a->xmin + kp->dotSizeMin)) inside = false;
        if (a->xmax > 0 && !(it.x1 < a->xmax - kp->dotSizeMin)) inside = false;
        if (a->ymin > 0 && !(it.y2 > a->ymin + kp->dotSizeMin)) inside = false;
        if (a->ymax > 0 && !(it.y1 < a->ymax - kp->dotSizeMin)) inside = false;
        const int w = it.x2 - it.x1 + 1, h = it.y2 - it.y1 + 1;
        // At 200 dpi this allows widths of 2 to 16 and heights of 1 to 6, the height at most 2
        // above the width. A 3 by 3 dot passes both shape tests and can serve in either direction.
        const bool hShape = w >= kp->dotLenMin && w <= kp->dotLenMax && h >= kp->dotSizeMin &&
                            h - 1 < kp->dotThickMax && h <= w + kp->dotLenMin;
        const bool vShape = h >= kp->dotLenMin && h <= kp->dotLenMax && w >= kp->dotSizeMin &&
                            w - 1 < kp->dotThickMax && w <= h + kp->dotLenMin;
        if (inside && (hShape || vShape) && is_on_background(c, it)) {
            if (hShape) it.flags |= DOT_H;
            if (vShape) it.flags |= DOT_V;
        } else {
            it.label = 0;
        }
    }
}

// Distinct other live dots sharing a direction with the item in the window.
int window_labels(const Ctx& c, int i, const LABELITEM& it, int x1, int y1, int x2, int y2, int32_t* out) {
    x1 = std::max(x1, 0), y1 = std::max(y1, 0), x2 = std::min(x2, c.W - 1), y2 = std::min(y2, c.H - 1);
    int n = 0;
    // A stored label met again is judged as before: a dot's pixels come in runs.
    int32_t last = 0;
    // The caller's buffers hold 100 labels per window, so the search stops there.
    for (int y = y1; y <= y2 && n < 100; ++y) {
        const int32_t* stored = c.map->labels + static_cast<size_t>(y) * c.map->width;
        for (int x = x1; x <= x2 && n < 100; ++x) {
            if (stored[x] == last) continue;
            last = stored[x];
            // Dots removed earlier in this step still count: a screen is crowded as drawn.
            const int32_t l = label_at(c, x, y);
            if (l == i + 1 || l < 1 || l > c.map->count) continue;
            if (!(c.map->items[l - 1].flags & it.flags & (DOT_H | DOT_V))) continue;
            bool seen = false;
            for (int k = 0; k < n && !seen; ++k) seen = out[k] == l;
            if (!seen) out[n++] = l;
        }
    }
    return n;
}

// Removes dots that stand in a screen or texture instead of a row. Four overlapping windows reach
// 10 pixels beyond the dot; when two opposite ones hold at least 4 other dots each, the dot and
// those neighbours go.
void drop_crowded_dots(const Ctx& c) {
    int32_t w[4][100];
    const int s = c.info->stride8;
    for (int i = 0; i < c.map->count; ++i) {
        // A dot removed as another's neighbour still judges its own windows.
        LABELITEM& it = c.map->items[i];
        if (!(it.flags & (DOT_H | DOT_V))) continue;
        int n[4];
        n[0] = window_labels(c, i, it, it.x1 - 10, it.y1 - 10, it.x2 - 2, it.y2 - 2, w[0]);  // up-left
        n[1] = window_labels(c, i, it, it.x1 + 2, it.y1 - 10, it.x2 + 10, it.y2 - 2, w[1]);  // up-right
        n[2] = window_labels(c, i, it, it.x1 + 2, it.y1 + 2, it.x2 + 10, it.y2 + 10, w[2]);  // down-right
        n[3] = window_labels(c, i, it, it.x1 - 10, it.y1 + 2, it.x2 - 2, it.y2 + 10, w[3]);  // down-left
        bool removed = false;
        // p = 0 pairs up-left with down-right, p = 1 up-right with down-left. Dots in a single row
        // do not fill such a pair as easily as a screen does.
        for (int p = 0; p < 2; ++p) {
            if (n[p] < 4 || n[p + 2] < 4) continue;
            removed = true;
            for (int q : {p, p + 2})
                for (int k = 0; k < n[q]; ++k) c.map->items[w[q][k] - 1].label = 0;
        }
        if (removed || it.label != i + 1) {
            it.label = 0;
            continue;
        }
        // Dots touching long runs belong to a ruled line.
        int touching = 0;
        // Counts the dot's pixels that lie on a run or have one directly beside, above or below
        // them. Two settle the matter, so the loops stop there; a single touching pixel is
        // tolerated.
        for (int y = it.y1; y <= it.y2 && touching <= 1; ++y) {
            for (int x = it.x1; x <= it.x2 && touching <= 1; ++x) {
                if (label_at(c, x, y) != it.label) continue;
                const uint8_t* e = c.erase + static_cast<size_t>(y) * s + x;
                int f = e[0];
                if (x > 0) f |= e[-1];
                if (x < c.W - 1) f |= e[1];
                if (y > 0) f |= e[-s];
                if (y < c.H - 1) f |= e[s];
                touching += (f & (ERASE_HRUN | ERASE_VRUN)) != 0;
            }
        }
        if (touching > 1) it.label = 0;
    }
}

// Looks on both sides across the direction for small dots of the same colour. Too many of them
// mean a pattern several rows deep, and the dot loses this direction but may keep the other.
void drop_stacked_dots(const Ctx& c, int d) {
    const int bit = d == 1 ? DOT_H : DOT_V;
    const int reach = c.kp->dotStackReach, size = c.kp->dotStackSize, limit = d == 1 ? 8 : 5;
    for (int i = 0; i < c.map->count; ++i) {
        LABELITEM& it = c.map->items[i];
        if (it.label != i + 1 || !(it.flags & bit)) continue;
        int sum = 0;
        for (int side = 0; side < 2 && sum <= limit; ++side) {
            for (int k = 1; k < reach && sum <= limit; ++k) {
                // Across position of the k-th line beyond the dot, and its widened span.
                const int a = d == 1 ? (side == 0 ? it.y2 + k : it.y1 - k) : (side == 0 ? it.x2 + k : it.x1 - k);
                // The span widens by one pixel at each end per step: a dot at 100..103 is compared
                // with 98..105 at k = 3.
                const int p0 = (d == 1 ? it.x1 : it.y1) - (k - 1), p1 = (d == 1 ? it.x2 : it.y2) + (k - 1);
                if (a < 0 || a >= (d == 1 ? c.H : c.W)) break;
                for (int p = std::max(p0, 0); p <= std::min(p1, (d == 1 ? c.W : c.H) - 1); ++p) {
                    const int32_t l = d == 1 ? label_at(c, p, a) : label_at(c, a, p);
                    if (!alive(c.map, l) || l == it.label) continue;
                    const LABELITEM& o = c.map->items[l - 1];
                    if (!(o.flags & bit) || colour_of(o) != colour_of(it)) continue;
                    const int extent = d == 1 ? o.x2 - o.x1 + 1 : o.y2 - o.y1 + 1;
                    if (extent > size + 1) continue;
                    // Counted for each pixel met, so three pixels of larger dots (9) exceed the
                    // horizontal limit of 8 and two (6) the vertical limit of 5, while one-pixel
                    // dots add 1.
                    sum += o.pixels == 1 ? 1 : 3;
                }
            }
        }
        // Takes effect at once: dots later in the loop no longer count this one.
        if (sum > limit) it.flags &= ~bit;
    }
}

// Runs after both directions have been judged, since a dot that lost one may still serve in the
// other.
void drop_without_direction(const Ctx& c) {
    for (int i = 0; i < c.map->count; ++i) {
        LABELITEM& it = c.map->items[i];
        if (it.label == i + 1 && !(it.flags & (DOT_H | DOT_V))) it.label = 0;
    }
}

// Longest run of consecutive lines (columns for d = 1) holding ink within the rectangle.
bool ink_run_across(const Ctx& c, int x1, int y1, int x2, int y2, int d) {
    x1 = std::max(x1, 0), y1 = std::max(y1, 0), x2 = std::min(x2, c.W - 1), y2 = std::min(y2, c.H - 1);
    if (x1 > x2 || y1 > y2) return false;
    // Reads the binary page and not the labels, so ink that is no longer a dot, or never was one,
    // still counts.
    const uint8_t* bits = c.info->bits1;
    const int bpr = c.info->bytes_per_row1;
    int run = 0, best = 0;
    const int n0 = d == 1 ? x1 : y1, n1 = d == 1 ? x2 : y2;
    for (int q = n0; q <= n1; ++q) {
        bool ink = false;
        if (d == 1) {
            for (int y = y1; y <= y2 && !ink; ++y) ink = hrimageinfo_bit(bits, q, y, bpr);
        } else {
            for (int x = x1; x <= x2 && !ink; ++x) ink = hrimageinfo_bit(bits, x, q, bpr);
        }
        run = ink ? run + 1 : 0;
        best = std::max(best, run);
    }
    // One unbroken run as long as the shortest dot is enough.
    return best >= c.kp->dotLenMin;
}

// A dot needs company along its direction: two matching dots, on one side or on both, or one
// matching dot together with a run of ink where another could stand. Each side is walked outwards
// through a near and a far zone.
bool has_dot_neighbour(const Ctx& c, const LABELITEM& it, int d) {
    const KEISENPARAM* kp = c.kp;
    const int bit = d == 1 ? DOT_H : DOT_V;
    const int along0 = d == 1 ? it.x1 : it.y1, along1 = d == 1 ? it.x2 : it.y2;
    int b0 = d == 1 ? it.y1 : it.x1, b1 = d == 1 ? it.y2 : it.x2;
    // A dot 1 or 2 pixels thick gets a band one pixel wider on each side, so that a neighbour
    // slightly out of line is still met.
    if (b1 - b0 + 1 <= 2) b0 = b0 - 1, b1 = b1 + 1;
    const int alongExtent = d == 1 ? c.W : c.H, acrossExtent = d == 1 ? c.H : c.W;
    b0 = std::max(b0, 0), b1 = std::min(b1, acrossExtent - 1);
    // With dotGapMax 12 and dotLenMax 16 the zones are 12 and 27 pixels deep, room for two gaps
    // and a dot of full length between them.
    const int nearZone = kp->dotGapMax, farZone = kp->dotGapMax + kp->dotLenMax - 1;
    int single = it.pixels == 1 ? 1 : 0;
    int counted = 0;
    bool ink = false;
    auto zone_rect_ink = [&](int q0, int q1) {
        const int lo = std::min(q0, q1), hi = std::max(q0, q1);
        return d == 1 ? ink_run_across(c, lo, b0, hi, b1, 1) : ink_run_across(c, b0, lo, b1, hi, 2);
    };
    for (int side = 0; side < 2; ++side) {
        const int dir = side == 0 ? -1 : 1;
        const int start = side == 0 ? along0 - 1 : along1 + 1;
        int sideCount = 0;
        int32_t firstLabel = 0;
        bool ended = false;
        for (int k = 0; k < nearZone + farZone && !ended; ++k) {
            const int q = start + dir * k;
            if (q < 0 || q >= alongExtent) break;
            for (int p = b0; p <= b1; ++p) {
                const int32_t l = d == 1 ? label_at(c, q, p) : label_at(c, p, q);
                if (l == it.label || !alive(c.map, l)) continue;
                const LABELITEM& o = c.map->items[l - 1];
                if (!(o.flags & bit) || colour_of(o) != colour_of(it) || l == firstLabel) continue;
                // One-pixel dots are weak evidence. The second one, counting the dot itself, ends
                // the walk on the first side and fails the dot on the second.
                if (o.pixels == 1 && ++single >= 2) {
                    if (side == 1) return false;
                    single = 1;
                    ended = true;
                    break;
                }
                // The label is kept so that further pixels of the same dot are not taken for a
                // second neighbour. A first find here completes the pair if the other side already
                // had one.
                if (sideCount == 0) {
                    sideCount = 1, firstLabel = l;
                    if (++counted >= 2) return true;
                } else {
                    return true;
                }
                break;
            }
            if (ended) break;
            // Ink stands in for a dot in the near zone if none was found there. The far zone is
            // tested at its last pixel, so a walk stopped by the page edge skips that test.
            if (k == nearZone - 1 && sideCount == 0) ink = ink || zone_rect_ink(start, start + dir * (nearZone - 1));
            if (k == nearZone + farZone - 1)
                ink = ink || zone_rect_ink(start + dir * nearZone, start + dir * (nearZone + farZone - 1));
        }
    }
    return counted == 1 && ink;
}

// Applies the neighbour test per direction. Removals count at once, so dots later in the array are
// judged against those still left.
void neighbour_test(const Ctx& c) {
    for (int i = 0; i < c.map->count; ++i) {
        LABELITEM& it = c.map->items[i];
        if (it.label != i + 1) continue;
        // A single ink pixel cannot be a dot of a line, though until its turn comes it can still
        // be met by the dots before it.
        if (it.pixels == 1 && (it.flags & DOT_INK)) it.flags &= ~(DOT_H | DOT_V);
        if ((it.flags & DOT_H) && !has_dot_neighbour(c, it, 1)) it.flags &= ~DOT_H;
        if ((it.flags & DOT_V) && !has_dot_neighbour(c, it, 2)) it.flags &= ~DOT_V;
        if (!(it.flags & (DOT_H | DOT_V))) it.label = 0;
    }
}

// --- lists and chains -----------------------------------------------------------------

inline int len_of(const DOT& t, int d) { return d == 1 ? t.x2 - t.x1 + 1 : t.y2 - t.y1 + 1; }
inline int cross_of(const DOT& t, int d) { return d == 1 ? t.y2 - t.y1 + 1 : t.x2 - t.x1 + 1; }
// a0 and a1 are the ends along the line, c0 and c1 those across it, both inclusive; through them
// the chain code serves either direction.
inline int a0(const DOT& t, int d) { return d == 1 ? t.x1 : t.y1; }
inline int a1(const DOT& t, int d) { return d == 1 ? t.x2 : t.y2; }
inline int c0(const DOT& t, int d) { return d == 1 ? t.y1 : t.x1; }
inline int c1(const DOT& t, int d) { return d == 1 ? t.y2 : t.x2; }
inline int dot_colour(const DOTSET& s, const DOT& t) { return colour_of(*s.refs[t.ref].item); }

// Collects the live dots of one direction and sorts them along it. On 1 whatever was allocated
// stays in the set for FreeDotSet.
int build_dot_list(const Ctx& c, int d, DOTSET* set) {
    const int bit = d == 1 ? DOT_H : DOT_V;
    int n = 0;
    for (int i = 0; i < c.map->count; ++i) n += c.map->items[i].label == i + 1 && (c.map->items[i].flags & bit);
    set->dotCount = 0;
    if (n == 0) return 0;
    set->refs = static_cast<DOTREF*>(ocr_mem_calloc(n, sizeof(DOTREF), OCR_MEM_HERE));
    set->dots = static_cast<DOT*>(ocr_mem_calloc(n, sizeof(DOT), OCR_MEM_HERE));
    if (!set->refs || !set->dots) return 1;
    for (int i = 0; i < c.map->count; ++i) {
        LABELITEM& it = c.map->items[i];
        if (it.label != i + 1 || !(it.flags & bit)) continue;
        const int k = set->dotCount++;
        // Keeps a pointer into the item array, so the map must not be compacted again while the
        // set is in use.
        set->refs[k] = DOTREF{&it, i, k};
        set->dots[k] = DOT{k, 0, -1, -1, it.x1, it.y1, it.x2, it.y2};
    }
    // Sorting moves the dots but not refs; ref leads back to the item and also breaks ties, which
    // keeps the order repeatable.
    std::sort(set->dots, set->dots + n, [d](const DOT& a, const DOT& b) {
        const int ka[4] = {a0(a, d), c0(a, d), a1(a, d), a.ref}, kb[4] = {a0(b, d), c0(b, d), a1(b, d), b.ref};
        return std::lexicographical_compare(ka, ka + 4, kb, kb + 4);
    });
    return 0;
}

// Decides whether a wide gap may hide a faint dot: at least 2 pixels must pass the threshold test
// close behind the one dot or close before the other.
bool gap_has_faint_ink(const Ctx& c, const DOTSET& s, const DOT& cur, const DOT& nx, int d) {
    const KEISENPARAM* kp = c.kp;
    const int colour = dot_colour(s, cur);
    const int b0 = std::min(c0(cur, d), c0(nx, d)), b1 = std::max(c1(cur, d), c1(nx, d));
    const int e = a1(cur, d), nx1 = a0(nx, d);
    // With the dot ending at 100, the next starting at 140, dotGapMin 1 and dotGapMax 12, the
    // columns 102..112 and 129..139 are counted. The second window begins after the first, so no
    // pixel counts twice.
    const int w1s = e + kp->dotGapMin + 1, w1e = std::min(e + kp->dotGapMax, nx1 - kp->dotGapMin);
    const int w2s = std::max(std::max(w1e, e + kp->dotGapMin), nx1 - kp->dotGapMax) + 1, w2e = nx1 - kp->dotGapMin;
    auto count = [&](int q0, int q1) {
        if (q0 > q1) return 0;
        return d == 1 ? count_threshold(c, q0, b0, q1, b1, colour) : count_threshold(c, b0, q0, b1, q1, colour);
    };
    int n = count(w1s, w1e);
    if (n < 2) n += count(w2s, w2e);
    return n >= 2;
}

// Returns the dot that continues the chain, or -1. A candidate must be unused, of the same colour,
// overlap the current dot across and have a similar length.
int find_next_dot(const Ctx& c, const DOTSET& s, int cur, double meanLen, double meanGap, int d, int* gapOut) {
    const KEISENPARAM* kp = c.kp;
    const DOT& a = s.dots[cur];
    const int colour = dot_colour(s, a), la = len_of(a, d);
    // The search goes far enough for a missing dot: twice the mean length plus gap, but not less
    // than dotGapMax.
    const double stop = std::max(static_cast<double>(kp->dotGapMax), 2 * (meanLen + meanGap));
    for (int k = cur + 1; k < s.dotCount; ++k) {
        const DOT& b = s.dots[k];
        const int gap = a0(b, d) - a1(a, d) - 1;
        // Sorted along: every later dot lies at least this far, and one in the row would
        // end the search.
        if (gap > stop) return -1;
        if (b.chainId != 0 || dot_colour(s, b) != colour) continue;
        if (c0(b, d) > c1(a, d) || c0(a, d) > c1(b, d)) continue;
        if (gap < kp->dotGapMin) continue;
        // The first dot in the row with too wide a gap ends the search, as later ones lie no
        // nearer. With mean length 4 and mean gap 8, a gap of 20 is bridged if faint pixels are
        // found, one of 25 is not.
        if (gap > kp->dotGapMax && (gap > 2 * (meanLen + meanGap) || !gap_has_faint_ink(c, s, a, b, d))) return -1;
        const int lb = len_of(b, d);
        // The length must be within a factor of three of both the chain's mean and the current
        // dot: 4 for both allows 2 to 12.
        if (3 * lb >= meanLen && 3 * lb >= la && lb <= 3 * meanLen && lb <= 3 * la) {
            *gapOut = gap;
            return k;
        }
    }
    return -1;
}

inline int rounded_mean(int64_t sum, int n) { return n > 0 ? static_cast<int>((sum + n / 2) / n) : 0; }

// Mean distance between dot centres, taken twice so that a skipped dot does not stretch it.
// Distances 10, 10, 10 and 20 average 13; the second pass keeps 10..17 and gives 10. A chain of
// one dot has pitch 0.
int dot_pitch(const DOTSET& s, int head, int d) {
    int64_t sum = 0;
    int n = 0, lo = INT32_MAX, hi = INT32_MIN;
    for (int k = head; s.dots[k].next != -1; k = s.dots[k].next) {
        const DOT &a = s.dots[k], &b = s.dots[s.dots[k].next];
        const int dist = (a0(b, d) + a1(b, d)) / 2 - (a0(a, d) + a1(a, d)) / 2;
        sum += dist, ++n, lo = std::min(lo, dist), hi = std::max(hi, dist);
    }
    if (n == 0) return 0;
    const int m = rounded_mean(sum, n);
    const int from = (lo + m) / 2 - 1, to = (hi + m) / 2 + 1;
    int64_t s2 = 0;
    int n2 = 0;
    for (int k = head; s.dots[k].next != -1; k = s.dots[k].next) {
        const DOT &a = s.dots[k], &b = s.dots[s.dots[k].next];
        const int dist = (a0(b, d) + a1(b, d)) / 2 - (a0(a, d) + a1(a, d)) / 2;
        if (dist >= from && dist <= to) s2 += dist, ++n2;
    }
    return n2 ? rounded_mean(s2, n2) : m;
}

// Statistics of a chain: pitch, mean length, mean cross size and score.
void score_line(const DOTSET& s, DOTTEDLINE* line, int d) {
    const int pitch = dot_pitch(s, line->head, d);
    int64_t lens = 0, cross = 0;
    int dots = 0;
    for (int k = line->head; k != -1; k = s.dots[k].next) lens += len_of(s.dots[k], d), cross += cross_of(s.dots[k], d), ++dots;
    const int meanLen = rounded_mean(lens, dots), meanCross = rounded_mean(cross, dots);
    int p = 0, sl = 0, pairs = 0;
    for (int k = line->head; k != -1; k = s.dots[k].next) {
        const DOT& a = s.dots[k];
        if (abs(len_of(a, d) - meanLen) > 2) ++sl;
        if (a.next == -1) continue;
        const DOT& b = s.dots[a.next];
        const int dist = (a0(b, d) + a1(b, d)) / 2 - (a0(a, d) + a1(a, d)) / 2;
        if (abs(dist - pitch) > 2) ++p;
        ++pairs;
    }
    // Share of irregular distances and lengths in percent, lengths weighing double. Ten dots with
    // 2 odd distances and 3 odd lengths give 800 / 29 = 27, hence a score of 141 - 54 = 87.
    const int irr = (p + 2 * sl) * 100 / std::max(pairs + 2 * dots, 1);
    line->pitch = pitch;
    line->meanLength = meanLen;
    line->meanCross = meanCross;
    line->score = irr <= 20 ? 100 : (irr >= 70 ? 1 : 141 - 2 * irr);
}

// Turns a chain into a straight line. Returns false when the pitch is more than six times the mean
// dot length, too sparse for a dotted line.
bool make_dotted_line(const Ctx& c, const DOTSET& s, int head, int tail, int d, DOTTEDLINE* line) {
    memset(line, 0, sizeof *line);
    line->head = head, line->tail = tail;
    const int pitch = dot_pitch(s, head, d);
    int64_t lens = 0, t0 = 0, t1 = 0;
    int n = 0;
    for (int k = head; k != -1; k = s.dots[k].next) {
        lens += len_of(s.dots[k], d), t0 += c0(s.dots[k], d), t1 += c1(s.dots[k], d), ++n;
    }
    const int meanLen = rounded_mean(lens, n);
    if (pitch - meanLen > 5 * meanLen) return false;
    const DOT &f = s.dots[head], &l = s.dots[tail];
    // Both ends get the same across position, halfway between the mean near edge and the mean far
    // edge of the dots.
    const int across = (rounded_mean(t0, n) + rounded_mean(t1, n)) / 2;
    int start = a0(f, d), end = a1(l, d);
    const int colour = dot_colour(s, f);
    const int alongExtent = d == 1 ? c.W : c.H;
    auto hits = [&](int q, const DOT& t) {
        if (q < 0 || q >= alongExtent) return 0;
        return d == 1 ? count_threshold(c, q, t.y1, q, t.y2, colour) : count_threshold(c, t.x1, q, t.x2, q, colour);
    };
    // A faint last dot may have escaped the label map. With the first dot at 100 and pitch 12,
    // column 88 is tested over that dot's rows, and 2 matching pixels move the start there; the
    // far end is treated alike.
    if (pitch > 0 && hits(start - pitch, f) >= 2) start = std::max(start - pitch, 0);
    if (pitch > 0 && hits(end + pitch, l) >= 2) end = std::min(end + pitch, alongExtent - 1);
    if (d == 1) line->x1 = start, line->x2 = end, line->y1 = line->y2 = across;
    else line->y1 = start, line->y2 = end, line->x1 = line->x2 = across;
    line->pitch = pitch;
    line->meanLength = meanLen;
    return true;
}

// Starts a chain at each unused dot in sorted order and follows find_next_dot until nothing fits.
// On 1 the lines stored so far stay in the set for FreeDotSet.
int chain_dots(const Ctx& c, DOTSET* s, int d) {
    int chains = 0, capacity = 0;
    for (int i = 0; i < s->dotCount; ++i) {
        if (s->dots[i].chainId != 0) continue;
        const int id = ++chains;
        s->dots[i].chainId = id;
        // The gap sum starts with one assumed gap of dotGapMax, so it has as many terms as there
        // are dots and count divides both sums. With 12 assumed, a first real gap of 4 gives a
        // mean of 8.
        int64_t lenSum = len_of(s->dots[i], d), gapSum = c.kp->dotGapMax;
        int count = 1, cur = i, gap = 0;
        for (;;) {
            const int nx = find_next_dot(c, *s, cur, static_cast<double>(lenSum) / count,
                                         static_cast<double>(gapSum) / count, d, &gap);
            if (nx < 0) break;
            s->dots[cur].next = nx;
            s->dots[nx].prev = cur;
            s->dots[nx].chainId = id;
            gapSum += gap;
            lenSum += len_of(s->dots[nx], d);
            ++count;
            cur = nx;
        }
        // The dots of a chain that is too short keep their chain number and are not offered to
        // later chains.
        if (count < c.kp->dotChainMin) continue;
        DOTTEDLINE line;
        if (!make_dotted_line(c, *s, i, cur, d, &line)) continue;
        if (s->lineCount >= capacity) {
            capacity += 16;
            DOTTEDLINE* grown =
                static_cast<DOTTEDLINE*>(ocr_mem_realloc(s->lines, sizeof(DOTTEDLINE) * capacity, OCR_MEM_HERE));
            if (!grown) return 1;
            s->lines = grown;
        }
        s->lines[s->lineCount++] = line;
    }
    return 0;
}

// Joins a line with another that starts within it or shortly after its end, at about the same
// across position and with similar pitch and dot length. Every join changes the figures compared,
// so the search begins again until a full pass finds nothing.
void merge_dotted_lines(DOTSET* s, int d) {
    auto pos = [d](const DOTTEDLINE& l) { return d == 1 ? l.y1 : l.x1; };
    auto st = [d](const DOTTEDLINE& l) { return d == 1 ? l.x1 : l.y1; };
    auto en = [d](const DOTTEDLINE& l) { return d == 1 ? l.x2 : l.y2; };
    auto within2 = [](int a, int b) { return a <= 2 * b && b <= 2 * a; };
    for (bool again = true; again;) {
        again = false;
        for (int r = 0; r < s->lineCount && !again; ++r) {
            DOTTEDLINE& R = s->lines[r];
            if (R.dropped) continue;
            for (int q = 0; q < s->lineCount && !again; ++q) {
                DOTTEDLINE& Q = s->lines[q];
                if (q == r || Q.dropped) continue;
                if (abs(pos(Q) - pos(R)) > std::min(Q.meanCross, R.meanCross) + 1) continue;
                // Q must not start before R, because its chain is hung on behind. With R ending at
                // 200 and pitches of 10 and 12, Q may start up to 222.
                if (st(Q) < st(R) || st(Q) > en(R) + Q.pitch + R.pitch) continue;
                if (!within2(Q.pitch, R.pitch) || !within2(Q.meanLength, R.meanLength)) continue;
                // The figures are averaged by length, so a short piece changes a long line little;
                // 64 bits keep the products from overflowing.
                const int64_t lr = en(R) - st(R) + 1, lq = en(Q) - st(Q) + 1, lt = lr + lq;
                auto avg = [&](int a, int b) { return static_cast<int>((a * lr + b * lq + lt / 2) / lt); };
                // A line lying within the other keeps the longer end.
                if (en(Q) > en(R)) {
                    if (d == 1) R.x2 = Q.x2, R.y2 = Q.y2;
                    else R.y2 = Q.y2, R.x2 = Q.x2;
                }
                R.pitch = avg(R.pitch, Q.pitch);
                R.meanLength = avg(R.meanLength, Q.meanLength);
                R.meanCross = avg(R.meanCross, Q.meanCross);
                R.score = avg(R.score, Q.score);
                R.thickness = avg(R.thickness, Q.thickness);
                // Links the two chains, so that walking from R.head reaches the dots of both.
                s->dots[R.tail].next = Q.head;
                s->dots[Q.head].prev = R.tail;
                R.tail = Q.tail;
                Q.dropped = 1;
                again = true;
            }
        }
    }
    int out = 0;
    for (int i = 0; i < s->lineCount; ++i)
        if (!s->lines[i].dropped) s->lines[out++] = s->lines[i];
    s->lineCount = out;
}

int append_dotted_lines(const DOTSET& s, int* count, WORKKEISEN** lines) {
    for (int i = 0; i < s.lineCount; ++i) {
        const DOTTEDLINE& l = s.lines[i];
        // A score of 50 stands for about 45 percent irregularity: 45 gives 51 and passes, 46 gives
        // 49 and does not.
        if (l.score < 50) continue;
        WORKKEISEN k;
        memset(&k, 0, sizeof k);
        k.x1 = static_cast<uint16_t>(std::max(l.x1, 0));
        k.y1 = static_cast<uint16_t>(std::max(l.y1, 0));
        k.x2 = static_cast<uint16_t>(std::max(l.x2, 0));
        k.y2 = static_cast<uint16_t>(std::max(l.y2, 0));
        k.thickness = l.thickness;
        k.kind = k.kind2 = WORKKEISEN_DOTTED;
        k.score = l.score;
        if (AppendWorkLine(count, lines, &k)) return 1;
    }
    return 0;
}

}  // namespace

// The items that refs points to belong to the label map and are not released here.
void FreeDotSet(DOTSET* set) {
    if (!set) return;
    ocr_mem_free(set->refs, OCR_MEM_HERE);
    ocr_mem_free(set->dots, OCR_MEM_HERE);
    ocr_mem_free(set->lines, OCR_MEM_HERE);
    memset(set, 0, sizeof *set);
}

// Filters the components down to dots, then builds, scores and joins the chains of each direction.
// Missing input gives 0 with empty sets. On 1 the sets may be partly filled, and the caller has to
// release them.
int CollectDottedLines(const HRIMAGEINFO* info, LABELMAP* map, const KEISENAREA* area, const uint8_t* eraseMap,
                       const KEISENPARAM* kp, DOTSET* h, DOTSET* v, bool pixelsDiscarded) {
    memset(h, 0, sizeof *h);
    memset(v, 0, sizeof *v);
    if (!info || !map || !map->labels || !area || !eraseMap || !info->gray8 || !info->nib_threshold || !info->bits1)
        return 0;
    // Declared before relabel, whose destructor still reads the table and runs first.
    PixelView view;
    const Ctx c{info, map, area, eraseMap, kp, info->width, info->height, &view};
    // The pixels take the items' final numbers however the stage ends.
    struct Relabel {
        LABELMAP* map;
        const PixelView& view;
        bool skip;
        ~Relabel() {
            if (!skip && !view.table.empty()) LabelMapRelabelPixels(map, view.table.data(), view.n);
        }
    } relabel{map, view, pixelsDiscarded};
    select_dots(c);
    drop_crowded_dots(c);
    // Until here removed dots had to stay countable for the crowding test; from now on they are
    // gone from the items.
    int rc = compact_through_view(map, &view);
    if (rc) return rc;
    drop_stacked_dots(c, 1);
    drop_stacked_dots(c, 2);
    drop_without_direction(c);
    neighbour_test(c);
    // The last compaction must come before build_dot_list, which stores pointers to the items.
    if ((rc = compact_through_view(map, &view)) != 0) return rc;
    for (int d = 1; d <= 2; ++d) {
        DOTSET* s = d == 1 ? h : v;
        if (build_dot_list(c, d, s) || chain_dots(c, s, d)) return 1;
        for (int i = 0; i < s->lineCount; ++i) {
            DOTTEDLINE& l = s->lines[i];
            // Has to run before the thickness below, which uses meanCross, and before the merge,
            // which averages score, pitch and thickness.
            score_line(*s, &l, d);
            // Thickness: the mean cross size, within 1 .. mean bottom - mean top + 1.
            int64_t t0 = 0, t1 = 0;
            int n = 0;
            for (int k = l.head; k != -1; k = s->dots[k].next) t0 += c0(s->dots[k], d), t1 += c1(s->dots[k], d), ++n;
            const int span = rounded_mean(t1, n) - rounded_mean(t0, n) + 1;
            l.thickness = std::max(1, std::min(l.meanCross, std::max(span, 1)));
        }
        merge_dotted_lines(s, d);
    }
    return 0;
}

// Appends the dotted lines of both directions to the caller's arrays and merges each array as a
// whole, including lines that were there before.
int ExtractTensen(const HRIMAGEINFO* info, LABELMAP* pageMap, int* hCount, WORKKEISEN** hLines, int* vCount,
                  WORKKEISEN** vLines, const KEISENAREA* area, const uint8_t* eraseMap, const KEISENPARAM* kp,
                  bool pixelsDiscarded) {
    // Not initialised here: CollectDottedLines zeroes both before it does anything that can fail
    // or throw.
    DOTSET h, v;
    int rc = 0;
    // The dot sets and the collection's views are containers: running out of memory in them
    // is the stage's 1, with the sets released.
    try {
        rc = CollectDottedLines(info, pageMap, area, eraseMap, kp, &h, &v, pixelsDiscarded);
        if (rc == 0) rc = append_dotted_lines(h, hCount, hLines);
        if (rc == 0) rc = append_dotted_lines(v, vCount, vLines);
    } catch (const std::bad_alloc&) {
        rc = 1;
    }
    // The appended lines are copies, so the sets can go before the merge.
    FreeDotSet(&h);
    FreeDotSet(&v);
    if (rc == 0) rc = MergeCollinearLines(hCount, *hLines, kp, 1);
    if (rc == 0) rc = MergeCollinearLines(vCount, *vLines, kp, 2);
    return rc;
}
