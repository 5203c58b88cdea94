// Pairwise tests of layout objects. Factors are applied in double precision and compared
// with the integers as doubles; strict and non-strict comparisons are deliberate.
#include <stdlib.h>

#include "segline.h"

namespace {

using obj = ocr_layout_object;

// The difference is cut to 16 bits, so the width lies in 0 to 65535 even when x2 is below x1: x1 =
// 10 and x2 = 8 give 65534.
int W(const obj* a) { return uint16_t(a->x2 - a->x1); }
int H(const obj* a) { return uint16_t(a->y2 - a->y1); }
// Integer division drops the half, so edges 10 and 13 give centre 11.
int cx(const obj* a) { return (a->x1 + a->x2) / 2; }
int cy(const obj* a) { return (a->y1 + a->y2) / 2; }
int n(const obj* a) { return a->children.count; }
int absd(int a, int b) { return abs(a - b); }
int max2(int a, int b) { return a > b ? a : b; }

// The cross axis of a direction: x for vertical, y otherwise.
struct cross {
    // Edges across the direction (lo, hi), the extent between them (T) and the centre (c).
    int lo, hi, T, c;
};
cross across(const obj* a, int direction) {
    if (direction == OCR_DIR_VERTICAL) return {a->x1, a->x2, W(a), cx(a)};
    return {a->y1, a->y2, H(a), cy(a)};
}

// Distance along the direction.
int along_gap(const obj* a, const obj* b, int direction) {
    // Only when a ends before b starts are the facing edges measured; otherwise a's start is
    // compared with b's end. Overlapping boxes therefore do not get 0: 0..100 and 50..150 give
    // 150.
    if (direction == OCR_DIR_VERTICAL) return a->y2 < b->y1 ? absd(a->y2, b->y1) : absd(a->y1, b->y2);
    return a->x2 < b->x1 ? absd(a->x2, b->x1) : absd(a->x1, b->x2);
}

bool intersects_union(const obj* p, const obj* a, const obj* b) {
    int ux1 = a->x1 < b->x1 ? a->x1 : b->x1, uy1 = a->y1 < b->y1 ? a->y1 : b->y1;
    int ux2 = a->x2 > b->x2 ? a->x2 : b->x2, uy2 = a->y2 > b->y2 ? a->y2 : b->y2;
    return p->x2 >= ux1 && p->y2 >= uy1 && ux2 >= p->x1 && uy2 >= p->y1;
}

// An object other than a and b obstructs when it touches their common bounding box, shared edges
// included. A negative more_children_than turns the child filter off; with 2, only objects of at
// least three children obstruct.
int nothing_between(const obj* a, const obj* b, const ocr_object_list* list, int more_children_than) {
    if (!list) return 1;
    for (int i = 0; i < list->count; ++i) {
        const obj* p = list->items[i];
        if (!p || p == a || p == b) continue;
        if (more_children_than >= 0 && p->children.count <= more_children_than) continue;
        if (intersects_union(p, a, b)) return 0;
    }
    return 1;
}

int continues(const obj* a, const obj* b, bool loose) {
    if (a->direction != b->direction) return 0;
    int d = a->direction;
    cross A = across(a, d), B = across(b, d);
    int M = max2(A.T, B.T);
    // The tolerance is a fifth of the thicker object: 20 and 22 give 4.4, so centres up to 4 apart
    // pass.
    double m = 0.2 * M;
    double dT = absd(A.T, B.T), dc = absd(A.c, B.c), dhi = absd(A.hi, B.hi), dlo = absd(A.lo, B.lo);
    // Loose mode relaxes non-vertical pairs only: once the centres agree, one agreeing edge can
    // stand in for similar thickness. Vertical pairs take the strict branch in both modes.
    if (loose && d != OCR_DIR_VERTICAL) {
        if (m >= dc && (m > dT || m >= dhi || m >= dlo)) return 1;
    } else if (m >= dc && m > dT) {
        return 1;
    }
    // An object under a quarter of the other's thickness (4 against 20, as 5 > 4) fails the
    // thickness test above, so an agreeing hi edge or centre is enough here.
    if ((0.25 * B.T > A.T || 0.25 * A.T > B.T) && (m >= dhi || m >= dc)) return 1;
    if (M > along_gap(a, b, d) && m >= dhi && m >= dlo) return 1;
    bool nests = (A.lo < B.lo && B.hi < A.hi) || (B.lo < A.lo && A.hi < B.hi);
    if (nests && m > dT) return 1;
    return 0;
}

}  // namespace

int segline_boxes_intersect(const obj* a, const obj* b) {
    return b->x2 >= a->x1 && b->y2 >= a->y1 && a->x2 >= b->x1 && a->y2 >= b->y1;
}

int segline_x_ranges_overlap(const obj* a, const obj* b) { return b->x2 >= a->x1 && a->x2 >= b->x1; }

int segline_y_ranges_overlap(const obj* a, const obj* b) { return b->y2 >= a->y1 && a->y2 >= b->y1; }

int segline_box_contains(const obj* a, const obj* b) {
    return b->x1 >= a->x1 && b->y1 >= a->y1 && a->x2 >= b->x2 && a->y2 >= b->y2;
}

int segline_no_object_between(const obj* a, const obj* b, const ocr_object_list* list) {
    return nothing_between(a, b, list, -1);
}

int segline_no_large_object_between(const obj* a, const obj* b, const ocr_object_list* list) {
    return nothing_between(a, b, list, 2);
}

// Up to one child is small whatever it holds; two children are small while they hold at most 100
// objects together, a null child counting as 0; three or more are not.
int segline_is_small_block(const obj* a) {
    if (n(a) <= 1) return 1;
    if (n(a) == 2) {
        const obj* c0 = a->children.items[0];
        const obj* c1 = a->children.items[1];
        int held = (c0 ? n(c0) : 0) + (c1 ? n(c1) : 0);
        return held <= 100;
    }
    return 0;
}

int segline_same_line_pair(const obj* a, const obj* b, int force) {
    if (a->direction != b->direction) return 0;
    // A nonzero force replaces all the geometry below, but not the direction check: 1 accepts,
    // other values refuse.
    if (force != 0) return force == 1;
    double e = 0.2 * max2(a->char_size, b->char_size);
    double g = 0.2 * max2(a->gap, b->gap);
    // Sizes 20 and 24 pass (4.8 > 4), 20 and 26 do not (5.2 < 6). Two gaps of 0 fail as well,
    // because 0 > 0 is false.
    if (!(e > absd(a->char_size, b->char_size)) || !(g > absd(a->gap, b->gap))) return 0;
    bool single = n(a) == 1 || n(b) == 1;
    if (a->direction == OCR_DIR_HORIZONTAL) {
        if (e > absd(a->x2, b->x2) && e > absd(cx(a), cx(b))) return 1;
        if (e > absd(a->y1, b->y1) && e > absd(a->y2, b->y2)) return 1;
        // With a single child on either side the bottom edge is ignored, since one low or short
        // character would shift it. The vertical rules have no such case.
        if (single && e > absd(a->y1, b->y1)) return 1;
        if (e > absd(cy(a), cy(b)) && 0.2 * max2(H(a), H(b)) > absd(H(a), H(b)) && !single) return 1;
        return 0;
    }
    if (e > absd(a->y2, b->y2) && e > absd(cy(a), cy(b))) return 1;
    if (e > absd(a->x1, b->x1) && e > absd(a->x2, b->x2)) return 1;
    if (e > absd(cx(a), cx(b)) && 0.2 * max2(W(a), W(b)) > absd(W(a), W(b)) && !single) return 1;
    return 0;
}

int segline_continues_line(const obj* a, const obj* b) { return continues(a, b, false); }

int segline_continues_line_loose(const obj* a, const obj* b) { return continues(a, b, true); }

int segline_no_obstacle_between(const obj* a, const obj* b, const ocr_object_list* list) {
    int t0 = max2(a->char_size, b->char_size);
    double t = 0.25 * t0, u = 0.1 * t0;
    bool sizes_differ = absd(a->char_size, b->char_size) >= t;
    bool vertical = a->direction == OCR_DIR_VERTICAL;
    if (vertical) {
        // An edge that is off by a quarter of the larger character size is forgiven only if the
        // centres agree and the character sizes are close.
        if ((absd(a->x1, b->x1) >= t || absd(a->x2, b->x2) >= t) && !(absd(cx(a), cx(b)) < t && !sizes_differ))
            return 0;
    } else {
        if ((absd(a->y1, b->y1) >= t || absd(a->y2, b->y2) >= t) && !(absd(cy(a), cy(b)) < t && !sizes_differ))
            return 0;
    }
    if (!list || list->count == 0) return 1;
    int ux1 = a->x1 < b->x1 ? a->x1 : b->x1, uy1 = a->y1 < b->y1 ? a->y1 : b->y1;
    int ux2 = a->x2 > b->x2 ? a->x2 : b->x2, uy2 = a->y2 > b->y2 ? a->y2 : b->y2;
    for (int i = 0; i < list->count; ++i) {
        const obj* p = list->items[i];
        // The first other object touching the common box decides the result, so the order of the
        // list matters.
        if (!p || p == a || p == b || !intersects_union(p, a, b)) continue;
        int h = int(p->y2) - int(p->y1), w = int(p->x2) - int(p->x1);
        // A flat object counts as an obstacle, and leaving here also keeps the division below from
        // a zero height.
        if (h == 0) return 0;
        double ratio = double(w - h) / double(h);
        // Only a roughly square object can be tolerated: 24 by 20 gives 0.2 and goes on, 30 by 20
        // gives 0.5 and blocks.
        if ((ratio < 0 ? -ratio : ratio) >= 0.25) return 0;
        if (vertical) return (ux1 - u < p->x1 && ux2 + u > p->x2) ? 1 : 0;
        return (uy1 - u < p->y1 && uy2 + u > p->y2) ? 1 : 0;
    }
    return 1;
}

// Not symmetric: a's direction picks the axis for both, and b lying within a counts while a lying
// within b does not.
int segline_on_centre_line(const obj* a, const obj* b) {
    cross A = across(a, a->direction), B = across(b, a->direction);
    if (A.c == B.c) return 1;
    if (B.lo >= A.lo && A.hi >= B.hi) return 1;
    if (0.5 * A.T > B.T && 0.2 * A.T > absd(A.hi, B.hi)) return 1;
    return 0;
}

int segline_aligned_across(const obj* a, const obj* b, int direction) {
    int Sa = max2(W(a), H(a)), Sb = max2(W(b), H(b));
    double tol = 0.2 * (Sb >= Sa ? Sb : Sa);
    int edge;
    if (direction == OCR_DIR_VERTICAL) {
        if (tol > absd(cx(b), cx(a))) return 1;
        edge = absd(a->x2, b->x2);
    } else {
        if (tol > absd(cy(b), cy(a))) return 1;
        edge = absd(a->y2, b->y2);
    }
    // Sizes are the longer sides. With 30 against 100 the smaller is under 40, so far edges less
    // than 20 apart suffice even if the centres disagree.
    bool small = Sb >= Sa ? Sa < 0.4 * Sb : Sb < 0.4 * Sa;
    return small && tol > edge;
}

// Distance is the horizontal gap plus the vertical gap, 0 for touching boxes; on a tie the earlier
// entry stays. The reference is not skipped, so it must be absent from the list or in the chain
// state. The result is null when no candidate is left.
ocr_layout_object* segline_find_nearest(const obj* reference, const ocr_object_list* list) {
    if (!reference || !list) return nullptr;
    ocr_layout_object* best = nullptr;
    long best_distance = 0;
    for (int i = 0; i < list->count; ++i) {
        ocr_layout_object* p = list->items[i];
        if (!p || p->state == OCR_STATE_CHAIN) continue;
        long dx = reference->x2 < p->x1 ? p->x1 - reference->x2 : p->x2 < reference->x1 ? reference->x1 - p->x2 : 0;
        long dy = reference->y2 < p->y1 ? p->y1 - reference->y2 : p->y2 < reference->y1 ? reference->y1 - p->y2 : 0;
        if (!best || dx + dy < best_distance) {
            best = p;
            best_distance = dx + dy;
        }
    }
    return best;
}
