/*
 * Sets, joins and intersects rectangles given by their edges, with one emptiness test shared by
 * union and intersection.
 */
#include "win32/rects.h"

namespace {
bool empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
}  // namespace

BOOL WINAPI SetRect(LPRECT rect, int left, int top, int right, int bottom) {
    if (!rect) return FALSE;
    rect->left = left;
    rect->top = top;
    rect->right = right;
    rect->bottom = bottom;
    return TRUE;
}

BOOL WINAPI UnionRect(LPRECT dst, const RECT* a, const RECT* b) {
    if (!dst || !a || !b) return FALSE;
    // Copies come first because dst may be a or b; writing dst->left directly would otherwise
    // change a source still to be read.
    const RECT ra = *a, rb = *b;
    if (empty(ra) && empty(rb)) {
        *dst = RECT{0, 0, 0, 0};
        return FALSE;
    }
    if (empty(ra)) {
        *dst = rb;
        return TRUE;
    }
    if (empty(rb)) {
        *dst = ra;
        return TRUE;
    }
    dst->left = ra.left < rb.left ? ra.left : rb.left;
    dst->top = ra.top < rb.top ? ra.top : rb.top;
    dst->right = ra.right > rb.right ? ra.right : rb.right;
    dst->bottom = ra.bottom > rb.bottom ? ra.bottom : rb.bottom;
    return TRUE;
}

BOOL WINAPI IntersectRect(LPRECT dst, const RECT* a, const RECT* b) {
    if (!dst || !a || !b) return FALSE;
    const RECT ra = *a, rb = *b;
    // The larger left and top meet the smaller right and bottom: 0..10 and 5..20 give 5..10, while
    // 0..5 and 5..9 give 5..5, which counts as empty.
    RECT r{ra.left > rb.left ? ra.left : rb.left, ra.top > rb.top ? ra.top : rb.top,
           ra.right < rb.right ? ra.right : rb.right, ra.bottom < rb.bottom ? ra.bottom : rb.bottom};
    if (empty(ra) || empty(rb) || empty(r)) {
        *dst = RECT{0, 0, 0, 0};
        return FALSE;
    }
    *dst = r;
    return TRUE;
}
