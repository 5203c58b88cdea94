// Pseudo border lines: a stack of horizontal rules without drawn left or right borders gets
// a vertical line at each end, so that the grid stage can still build cells.
#include <string.h>

#include <algorithm>

#include "ekcellline.h"

namespace {

// Adds up to two vertical lines to a list of verticals, one through the left ends and one through
// the right ends of horizontal lines that stop at nearly the same x. AddPseudoLines picks the
// sides from the long horizontals, then runs each side through collecting, trimming against
// existing verticals, recounting and appending. A Pseudo carries the candidate's x and row span
// between these steps, and trimming changes it in place.
struct Pseudo {
    int x, y1, y2;
};

// Supporting lines of a side: their end (start for the left side) lies strictly within
// x +- tol. 0 when two or fewer support it.
bool collect_pseudo_line(int hCount, const WORKKEISEN* h, int x, bool left, int tol, Pseudo* out) {
    int n = 0;
    int64_t sum = 0;
    int y1 = INT32_MAX, y2 = INT32_MIN;
    for (int i = 0; i < hCount; ++i) {
        const int e = left ? h[i].x1 : h[i].x2;
        if (e <= x - tol || e >= x + tol) continue;
        ++n;
        sum += e;
        y1 = std::min(y1, static_cast<int>(h[i].y1));
        y2 = std::max(y2, static_cast<int>(h[i].y2));
    }
    // On failure `out` stays unset, so the caller must not read it.
    if (n <= 2) return false;
    *out = Pseudo{static_cast<int>(sum / n), y1, y2};
    return true;
}

// Drops or shortens the pseudo line against the verticals on its side.
bool check_against_verticals(int vCount, const WORKKEISEN* v, Pseudo* p, bool left, int overlap) {
    for (int i = 0; i < vCount; ++i) {
        const WORKKEISEN& V = v[i];
        // A vertical counts when it lies outward of the candidate or reaches less than `overlap`
        // inward of it.
        const bool side = left ? V.x2 < p->x + overlap : V.x1 > p->x - overlap;
        if (!side || V.y2 < p->y1 + overlap || p->y2 < V.y1 + overlap) continue;
        if (V.y1 <= p->y1 && V.y2 >= p->y2) return false;
        const int above = V.y1 - p->y1, below = p->y2 - V.y2;
        // Keeps the longer uncovered piece: a span 100..500 against a vertical 80..200 gives above
        // -20 and below 300, so it becomes 200..500. Later verticals are tested against the
        // shortened span.
        if (below > above) p->y1 = V.y2;
        else p->y2 = V.y1;
        if (p->y1 >= p->y2) return false;
    }
    return true;
}

// Counts again because x is now the mean of the ends and trimming may have cut off rows that
// supported the line.
int count_support(int hCount, const WORKKEISEN* h, const Pseudo& p, bool left, int tol) {
    int n = 0;
    const int xlo = std::max(p.x - tol, 0), xhi = p.x + tol;
    const int ylo = std::max(p.y1 - tol, 0), yhi = p.y2 + tol;
    for (int i = 0; i < hCount; ++i) {
        const int e = left ? h[i].x1 : h[i].x2;
        const int row = (h[i].y1 + h[i].y2) / 2;
        if (e > xlo && e < xhi && row > ylo && row < yhi) ++n;
    }
    return n;
}

int append_pseudo_line(int* vCount, WORKKEISEN** v, const Pseudo& p) {
    WORKKEISEN k;
    memset(&k, 0, sizeof k);
    k.x1 = k.x2 = static_cast<uint16_t>(std::max(p.x, 0));
    k.y1 = static_cast<uint16_t>(std::max(p.y1, 0));
    k.y2 = static_cast<uint16_t>(std::max(p.y2, 0));
    k.thickness = 2;
    k.kind = WORKKEISEN_PSEUDO;
    k.kind2 = 0;
    k.score = 0;
    return AppendWorkLine(vCount, v, &k);
}

}  // namespace

int AddPseudoLines(int hCount, const WORKKEISEN* h, int* vCount, WORKKEISEN** v, const KEISENAREA* area,
                   const KEISENPARAM* kp) {
    if (hCount <= 0 || !h) return 0;
    const int w = area->xmax - area->xmin;
    // With pseudoLen 100, an area 105 wide asks for 94, while widths of 90 or 200 ask for 100.
    const int b = w < kp->pseudoLen ? kp->pseudoLen : std::min(kp->pseudoLen, 9 * w / 10);
    int e = INT32_MAX, hx = INT32_MIN, n = 0, g = INT32_MAX, f = INT32_MIN;
    for (int i = 0; i < hCount; ++i) {
        e = std::min(e, static_cast<int>(h[i].x1));
        hx = std::max(hx, static_cast<int>(h[i].x2));
        if (h[i].x2 - h[i].x1 + 1 < b) continue;
        ++n;
        g = std::min(g, static_cast<int>(h[i].x1));
        f = std::max(f, static_cast<int>(h[i].x2));
    }
    if (n == 0) return 0;
    // A side qualifies only if no shorter line sticks out past the long ones by more than
    // pseudoOverhang.
    const bool hasLeft = g - e <= kp->pseudoOverhang;
    const bool hasRight = hx - f <= kp->pseudoOverhang;
    if ((!hasLeft && !hasRight) || n < 3) return 0;
    for (int side = 0; side < 2; ++side) {
        const bool left = side == 0;
        if (left ? !hasLeft : !hasRight) continue;
        Pseudo p;
        if (!collect_pseudo_line(hCount, h, left ? g : f, left, kp->pseudoTol, &p)) continue;
        // `*vCount` and `*v` are read afresh for each side, since appending the left line changes
        // the list.
        if (!check_against_verticals(*vCount, *v, &p, left, kp->pseudoOverlap)) continue;
        if (count_support(hCount, h, p, left, kp->pseudoTol) < 3) continue;
        // A failure on the right side leaves an already appended left line in place.
        if (append_pseudo_line(vCount, v, p)) return 1;
    }
    return 0;
}
