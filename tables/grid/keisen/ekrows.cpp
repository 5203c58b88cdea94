// Vertical candidates against the rows between long horizontal lines: short strokes that
// stand inside a row without reaching its lines are deleted.
#include <stdlib.h>
#include <string.h>

#include "ekcandidate.h"
#include "memcorewrapper.h"

namespace {

inline int imin(int a, int b) { return a < b ? a : b; }
inline int imax(int a, int b) { return a > b ? a : b; }
inline int iabs(int a) { return a < 0 ? -a : a; }

// qsort keeps no order among equals, so lines with the same y1 are ordered by pos, their place
// before the sort; the row list then comes out the same on each run.
int by_y1(const void* pa, const void* pb) {
    const HLINEREF* a = static_cast<const HLINEREF*>(pa);
    const HLINEREF* b = static_cast<const HLINEREF*>(pb);
    if (a->y1 != b->y1) return a->y1 < b->y1 ? -1 : 1;
    return a->pos < b->pos ? -1 : a->pos > b->pos;
}

}  // namespace

// Scans the item's rows, clipped to the image, for a pixel of the item's colour between x0 and x1.
// The first and last such row go to the caller. On 0 the outputs are left untouched: index out of
// range, an item without CAND_CLASS4, or no matching pixel.
int MatchingRows(const HRIMAGEINFO* info, const LABELMAP* map, int index, int x0, int x1, int* first, int* last) {
    if (index < 0 || index >= map->count) return 0;
    const LABELITEM& c = map->items[index];
    if (!(c.flags & CAND_CLASS4)) return 0;
    const int colour = IsMostlyBlack(map, &c, info, 50) ? 1 : 0;
    x0 = imax(x0, 0), x1 = imin(x1, info->width - 1);
    int f = -1, l = -1;
    for (int y = imax(c.y1, 0); y <= imin(c.y2, info->height - 1); ++y)
        for (int x = x0; x <= x1; ++x)
            if (hrimageinfo_bit(info->region_bits, x, y, info->bytes_per_row1) == colour) {
                if (f < 0) f = y;
                l = y;
                break;
            }
    if (f < 0) return 0;
    *first = f, *last = l;
    return 1;
}

// Takes the first long line from start on that overlaps a..b; the list is sorted by y1, so that is
// the topmost one. The shared columns become a row, and what the line leaves uncovered on either
// side is searched further down by recursion.
int FindRowsBelow(const HLINEREF* list, int upper, int length, int a, int b, int start, TABLEROW** rows,
                  int* rowCount, const KEISENPARAM* kp) {
    const HLINEREF& U = list[upper];
    int li = -1;
    for (int j = start; j < length; ++j)
        if (list[j].isLong && list[j].x1 < b && list[j].x2 > a) {
            li = j;
            break;
        }
    if (li < 0) return 0;
    const HLINEREF& L = list[li];
    const int minLen = kp->len0100;
    const bool left = a < L.x1 && L.x1 - a >= minLen;
    const int ma = imax(a, L.x1), mb = imin(b, L.x2);
    const bool middle = mb - ma >= minLen;
    const bool right = L.x2 < b && b - L.x2 >= minLen;
    if (middle && U.y2 < L.y1) {
        // A gap of v pixels or less gives no row: with len0100 at 20, v is 22 / 5 = 4, so lines
        // ending at 100 and starting at 104 give w = 0.
        const int v = (kp->len0100 + 2) / 5, w = L.y1 - U.y2 - v;
        if (w > 0) {
            void* grown = ocr_mem_realloc(*rows, static_cast<size_t>(*rowCount + 1) * sizeof(TABLEROW), OCR_MEM_HERE);
            if (!grown) return 1;
            *rows = static_cast<TABLEROW*>(grown);
            TABLEROW& r = (*rows)[*rowCount];
            const int g = kp->gapReach;
            r = TABLEROW{*rowCount, U.id, L.id, upper, li, ma, U.y2, mb, L.y1, ma, U.y1, mb, L.y2,
                         imin(w, kp->len0250), v, iabs(U.x1 - ma) <= g, iabs(U.x2 - mb) <= g,
                         iabs(L.x2 - mb) <= g, iabs(L.x1 - ma) <= g};
            ++*rowCount;
        }
    }
    // Rows lost to a failed growth would leave strokes unchecked, so the failure goes up.
    if (left) {
        // Starting at li + 1 loses nothing: the entries before li were short or missed a..b, and
        // so miss this part of it too.
        const int rc = FindRowsBelow(list, upper, length, a, L.x1, li + 1, rows, rowCount, kp);
        if (rc != 0) return rc;
    }
    if (right) {
        const int rc = FindRowsBelow(list, upper, length, L.x2, b, li + 1, rows, rowCount, kp);
        if (rc != 0) return rc;
    }
    return 0;
}

// Gives the index of the one row the stroke belongs to. The result is -1 when no row fits, when
// two do, or when the stroke stands just outside a row at the end of a long line; the caller then
// keeps the stroke.
int FindRowOf(const VLINEREF* v, const TABLEROW* rows, int rowCount, int a) {
    int found = -1;
    for (int i = 0; i < rowCount; ++i) {
        const TABLEROW& R = rows[i];
        const int h = (R.y1 - R.y0) / 2;
        // The stroke may overrun the two lines by less than half the row's height: with y0 = 100,
        // y1 = 140 and upperTop = 97, it must start below 77.
        if (!(v->y1 > R.upperTop - h && v->y2 < R.lowerBottom + h)) continue;
        bool taken = false;
        if (v->y1 <= R.y0 && v->y2 >= R.y1) {
            taken = true;
        } else if (R.x0 < v->x1 && v->x2 < R.x1 && (v->y1 + v->y2) / 2 > R.y0 && (v->y1 + v->y2) / 2 < R.y1) {
            taken = true;
        } else {
            const bool nearUpper = R.y0 - a / 2 <= v->y1 && v->y1 <= R.y0 + a;
            const bool nearLower = R.y1 - a <= v->y2 && v->y2 <= R.y1 + a / 2;
            const bool leftEnd = R.x0 - a <= v->x1 && v->x2 <= R.x0;
            const bool rightEnd = R.x1 <= v->x1 && v->x2 <= R.x1 + a;
            if ((nearUpper && leftEnd && R.upperLeftEnd) || (nearUpper && rightEnd && R.upperRightEnd) ||
                (nearLower && rightEnd && R.lowerRightEnd) || (nearLower && leftEnd && R.lowerLeftEnd))
                return -1;
        }
        if (!taken) continue;
        if (found >= 0) return -1;
        found = i;
    }
    return found;
}

// Builds one sorted list of horizontal lines, derives the rows from it, gives each vertical item
// its row and marks the failing strokes with label -1. Returns 1 when memory runs out, and in that
// case no label has been changed yet.
int CheckVerticalInRows(const HRIMAGEINFO* info, LABELMAP* hMap, LABELMAP* vMap, const WORKKEISEN* hDots, int hCount,
                        const WORKKEISEN*, int, const KEISENPARAM* kp) {
    const int W = info->width, H = info->height;
    const int nh = hMap->count, nd = hDots ? imax(hCount, 0) : 0;
    const int length = nh + 2 + nd;
    HLINEREF* list = static_cast<HLINEREF*>(ocr_mem_calloc(length, sizeof(HLINEREF), OCR_MEM_HERE));
    if (!list) return 1;
    int k = 0;
    for (int i = 0; i < nh; ++i, ++k) {
        const LABELITEM& it = hMap->items[i];
        // Deleted items keep their place in the list but are not long, so they cannot bound a row.
        const bool isLive = it.label == i + 1;
        const int ext = imax(iabs(it.x2 - it.x1), iabs(it.y2 - it.y1));
        list[k] = HLINEREF{i, it.x1, it.y1, it.x2, it.y2, k, isLive && ext >= kp->cellSpan};
    }
    const int b = kp->len0100 / 5;
    // The top and bottom edges of the page act as long lines. Their negative ids, like the -3 of
    // the dotted lines, keep MatchingRows from being asked about an item that does not exist.
    list[k] = HLINEREF{-1, b, 0, W - b - 1, 0, k, 1}, ++k;
    list[k] = HLINEREF{-2, b, H - 1, W - b - 1, H - 1, k, 1}, ++k;
    for (int i = 0; i < nd; ++i, ++k) {
        const WORKKEISEN& dk = hDots[i];
        const int ext = imax(iabs(dk.x2 - dk.x1), iabs(dk.y2 - dk.y1));
        list[k] = HLINEREF{-3, dk.x1, dk.y1, dk.x2, dk.y2, k, ext >= kp->cellSpan};
    }
    qsort(list, length, sizeof(HLINEREF), by_y1);
    TABLEROW* rows = nullptr;
    int rowCount = 0, rc = 0;
    for (int i = 0; i < length && rc == 0; ++i)
        if (list[i].isLong) rc = FindRowsBelow(list, i, length, list[i].x1, list[i].x2, i + 1, &rows, &rowCount, kp);
    VLINEREF* vl = nullptr;
    if (rc == 0 && rowCount > 0 && vMap->count > 0) {
        vl = static_cast<VLINEREF*>(ocr_mem_calloc(vMap->count, sizeof(VLINEREF), OCR_MEM_HERE));
        if (!vl) rc = 1;
    }
    if (vl) {
        for (int i = 0; i < vMap->count; ++i) {
            const LABELITEM& it = vMap->items[i];
            vl[i] = VLINEREF{i, it.x1, it.y1, it.x2, it.y2, -1};
            vl[i].row = FindRowOf(&vl[i], rows, rowCount, kp->gapReach);
        }
        for (int i = 0; i < vMap->count; ++i) {
            LABELITEM& V = vMap->items[i];
            if (V.label != i + 1 || vl[i].row < 0 || V.y2 - V.y1 >= kp->cellSpan) continue;
            const TABLEROW& R = rows[vl[i].row];
            // With the clear gap at 100..130 and a stroke at 105..118 the overlap is 13; a
            // minOverlap of 26 deletes the stroke.
            if (imin(V.y2, R.y1) - imax(V.y1, R.y0) < R.minOverlap) {
                V.label = -1;
                continue;
            }
            // A stroke running past the outer edges of both lines crosses the row and is kept.
            if (!(V.y1 >= R.upperTop || V.y2 <= R.lowerBottom)) continue;
            int e1 = R.y0, e2 = R.upperTop, t1 = V.y1, t2 = V.y2, f, l;
            // The line may slope or be uneven, so its lower edge is measured again within the
            // stroke's own columns.
            if (R.upperId >= 0 && MatchingRows(info, hMap, R.upperId, V.x1, V.x2, &f, &l)) e1 = l;
            if (R.lowerId >= 0) {
                if (MatchingRows(info, hMap, R.lowerId, V.x1, V.x2, &f, &l)) e2 = f;
                if (MatchingRows(info, vMap, i, V.x1, V.x2, &f, &l)) t1 = f, t2 = l;
            }
            if (t1 - e1 >= R.reach || e2 - t2 >= R.reach) V.label = -1;
        }
        LabelMapFlatten(vMap);
    }
    ocr_mem_free(vl, OCR_MEM_HERE);
    ocr_mem_free(rows, OCR_MEM_HERE);
    ocr_mem_free(list, OCR_MEM_HERE);
    return rc;
}
