// Candidate splitting, merging and filtering on one direction's candidate map.
#include <string.h>

#include <initializer_list>

#include "ekcandidate.h"
#include "memcorewrapper.h"

namespace {

inline int imin(int a, int b) { return a < b ? a : b; }
inline int imax(int a, int b) { return a > b ? a : b; }
inline int iabs(int a) { return a < 0 ? -a : a; }

// An item is live while its label is its index plus one. A merged item carries another item's
// label and a deleted one -1, so both fail this test.
inline bool live(const LABELMAP* m, int i) { return m->items[i].label == i + 1; }

// Box ends along and across the direction.
inline int amin(const LABELITEM& it, int d) { return d == 1 ? it.x1 : it.y1; }
inline int amax(const LABELITEM& it, int d) { return d == 1 ? it.x2 : it.y2; }
inline int cmin(const LABELITEM& it, int d) { return d == 1 ? it.y1 : it.x1; }
inline int cmax(const LABELITEM& it, int d) { return d == 1 ? it.y2 : it.x2; }
inline int32_t& amin_ref(LABELITEM& it, int d) { return d == 1 ? it.x1 : it.y1; }
inline int32_t& amax_ref(LABELITEM& it, int d) { return d == 1 ? it.x2 : it.y2; }
inline int32_t& cmin_ref(LABELITEM& it, int d) { return d == 1 ? it.y1 : it.x1; }
inline int32_t& cmax_ref(LABELITEM& it, int d) { return d == 1 ? it.y2 : it.x2; }

inline int black_at(const HRIMAGEINFO* info, int x, int y) {
    return hrimageinfo_bit(info->region_bits, x, y, info->bytes_per_row1);
}
inline int32_t label_at(const LABELMAP* m, int x, int y) { return m->labels[static_cast<size_t>(y) * m->width + x]; }

// Holds for class 8 without class 4; an item with both classes, or with neither, gives false.
inline bool class8_alone(int flags) { return (flags & CAND_CLASS_MASK) == CAND_CLASS8; }

// Far across: beyond len0010 on either side and centres more than 2 len0025 apart.
bool far_across(const LABELITEM& a, const LABELITEM& b, const KEISENPARAM* kp, int d) {
    const bool gap = cmin(b, d) - cmax(a, d) > kp->len0010 || cmin(a, d) - cmax(b, d) > kp->len0010;
    // The sums of the box ends are twice the centres, so the doubled limit means a centre distance
    // above len0025. No halving means no rounding.
    const bool centre = iabs(cmin(b, d) + cmax(b, d) - cmin(a, d) - cmax(a, d)) > 2 * kp->len0025;
    return gap && centre;
}

}  // namespace

// Weighs the candidate's own pixels and returns whether more than `percent` of the weight is black
// on the page. A percent of 0 stands for 50, and a candidate with no pixel in its box counts as
// black.
int IsMostlyBlack(const LABELMAP* m, const LABELITEM* c, const HRIMAGEINFO* info, int percent) {
    if (percent == 0) percent = 50;
    int64_t total = 0, black = 0;
    for (int y = c->y1; y <= c->y2; ++y)
        for (int x = c->x1; x <= c->x2; ++x) {
            if (label_at(m, x, y) != c->label) continue;
            // Pixels on the rim of the box count half as much as inner ones. A full 3 x 3 box
            // weighs 8 * 1 + 2 = 10, so at 50 percent the black weight must be 6 or more.
            const int wgt = (x == c->x1 || x == c->x2 || y == c->y1 || y == c->y2) ? 1 : 2;
            total += wgt;
            if (black_at(info, x, y)) black += wgt;
        }
    return total == 0 || 100 * black > static_cast<int64_t>(percent) * total;
}

// The rectangle is clipped to the page first, so one that is empty or wholly outside gives 0.
// `colour` is compared with the page bit, 1 for black and 0 for white.
int CountColour(const HRIMAGEINFO* info, const HRRECT* r, int colour) {
    int n = 0;
    for (int y = imax(r->y1, 0); y <= imin(r->y2, info->height - 1); ++y)
        for (int x = imax(r->x1, 0); x <= imin(r->x2, info->width - 1); ++x) n += black_at(info, x, y) == colour;
    return n;
}

// Sums the candidate along its direction into a profile across it and looks for a dip between two
// thick parts. Returns 1 with the two boxes set, 0 for no split and -1 for no memory. It also
// narrows the item's own box, even when it returns 0, so a caller must not rely on the box it had
// before.
int FindValley(const HRIMAGEINFO* info, LABELMAP* m, int index, int d, HRRECT* b1, HRRECT* b2) {
    LABELITEM& C = m->items[index];
    const int L = C.label;
    if (L <= 0) return 0;
    const int c0 = cmin(C, d), n = cmax(C, d) - c0 + 1, a0 = amin(C, d), a1 = amax(C, d);
    // Up to four positions across are too thin to hold a valley with a part on either side; the
    // box is left as it is.
    if (n <= 4) return 0;
    int stackBuf[3 * 50];
    int* buf = stackBuf;
    if (n > 50) {
        buf = static_cast<int*>(ocr_mem_malloc(static_cast<size_t>(3) * n * sizeof(int), OCR_MEM_HERE));
        if (!buf) return -1;
    }
    int* value = buf;
    int* first = buf + n;
    int* last = buf + 2 * n;
    for (int i = 0; i < n; ++i) {
        int v = 0, f = -1, l = -1;
        for (int a = a0; a <= a1; ++a) {
            const int x = d == 1 ? a : c0 + i, y = d == 1 ? c0 + i : a;
            if (label_at(m, x, y) == L) {
                // The candidate's own pixels weigh 2 and other black pixels 1, so black the label
                // map lacks still helps to fill a dip.
                v += 2;
                if (f < 0) f = a;
                l = a;
            } else if (black_at(info, x, y)) {
                v += 1;
            }
        }
        // A position without own pixels stores 0 for both ends, which gives it an extent of 0 in
        // the comparison of the two sides below.
        value[i] = v, first[i] = f < 0 ? 0 : f, last[i] = l < 0 ? 0 : l;
    }
    int f = 0, e = 0;
    for (int i = 0; i < n; ++i)
        if (value[i] > f) f = value[i], e = i;
    // The search range runs from the first to the last position reaching half the peak. For the
    // profile 2 3 20 18 2 1 16 20 4 the peak is 20 at e = 2, so o = 2, and the final 4 makes t =
    // 1.
    int o = e;
    for (int i = 0; i <= e; ++i)
        if (value[i] >= f / 2) {
            o = i;
            break;
        }
    int t = 0;
    for (int i = n - 1; i > e && value[i] < f / 2; --i) ++t;
    // The valley below a third of the peak.
    int s = -1, u = 0, j = -1, v0 = -1;
    bool inside = false;
    int i = o;
    for (; i < n - t; ++i) {
        // With that profile the limit is 20 / 3 = 6. Position 4 opens the valley with s = 3,
        // position 5 lowers u to 1, and position 6 ends it with j = 6.
        if (value[i] < f / 3) {
            if (!inside) {
                inside = true;
                v0 = i;
                s = imax(o, i - 1);
                u = value[i];
            } else {
                u = imin(u, value[i]);
            }
        } else if (inside) {
            j = i;
            break;
        }
    }
    // Ended inside the valley: its last entry ends it, unless it is the valley's only one.
    if (inside && j < 0 && v0 != i - 1) j = i - 1;
    int result = 0;
    bool trim = true;
    // Both shoulders must be at least twice the lowest value of the valley; a valley that drops to
    // 0 meets this at once.
    if (inside && j >= 0 && value[s] >= 2 * u && value[j] >= 2 * u) {
        bool refuse = false;
        // A mostly black candidate with a narrow valley is kept whole if its two sides have
        // similar extents. With w = 100 and w2 = 80, both 560 < 1000 and 700 < 800 hold and the
        // split is refused; with w2 = 60, 700 < 600 fails and it goes ahead.
        if (IsMostlyBlack(m, &C, info, 50) && j - s < 5) {
            int w = 0, w2 = 0;
            for (int q = 0; q <= s; ++q) w = imax(w, last[q] - first[q]);
            for (int q = j; q < n; ++q) w2 = imax(w2, last[q] - first[q]);
            refuse = 7 * w2 < 10 * w && 7 * w < 10 * w2;
        }
        if (refuse) {
            trim = false;
        } else {
            *b1 = HRRECT{C.x1, C.y1, C.x2, C.y2};
            *b2 = *b1;
            // The first box ends at s and the second starts at j - 1, the last valley position.
            // With s = 3 and j = 6 they meet at 3 and 5; position 4 is in neither box, and
            // SplitLabel clears its pixels.
            if (d == 1)
                b1->y2 = c0 + s, b2->y1 = c0 + j - 1;
            else
                b1->x2 = c0 + s, b2->x1 = c0 + j - 1;
            const int hi = cmax(C, d);
            cmin_ref(C, d) = c0 + o;
            cmax_ref(C, d) = hi - t;
            result = 1;
            trim = false;
        }
    }
    if (trim) {
        // Never past the pixels of any along position.
        const int hi = cmax(C, d);
        // Without a split, o and t shrink until neither margin holds a pixel of this label, so the
        // box loses only empty positions. The loop ends early once both are 0.
        for (int a = a0; a <= a1 && (o > 0 || t > 0); ++a) {
            int fa = -1, la = -1;
            for (int q = 0; q < n; ++q) {
                const int x = d == 1 ? a : c0 + q, y = d == 1 ? c0 + q : a;
                if (label_at(m, x, y) == L) {
                    if (fa < 0) fa = q;
                    la = q;
                }
            }
            if (fa < 0) continue;
            o = imin(o, fa);
            t = imin(t, n - 1 - la);
        }
        cmin_ref(C, d) = c0 + o;
        cmax_ref(C, d) = hi - t;
    }
    if (buf != stackBuf) ocr_mem_free(buf, OCR_MEM_HERE);
    return result;
}

// Shares out one candidate's pixels between two boxes: the item keeps its label for the first, and
// a new item at the end of the list takes the second. Returns 1 for no memory, with the map
// unchanged, otherwise 0.
int SplitLabel(LABELMAP* m, int index, const HRRECT* b1, const HRRECT* b2) {
    if (m->count >= m->capacity) {
        const int cap = m->capacity ? m->capacity + 10 : 10;
        void* grown = ocr_mem_realloc(m->items, static_cast<size_t>(cap) * sizeof(LABELITEM), OCR_MEM_HERE);
        if (!grown) return 1;
        // The item array may have moved, so references into it are taken only after this point,
        // and a caller must not keep one across the call.
        m->items = static_cast<LABELITEM*>(grown);
        memset(m->items + m->capacity, 0, static_cast<size_t>(cap - m->capacity) * sizeof(LABELITEM));
        m->capacity = cap;
    }
    LABELITEM& C = m->items[index];
    // The new label is the new item's index plus one, which is what live() expects.
    const int32_t L = C.label, N = m->count + 1;
    const LABELITEM old = C;
    LABELITEM& nw = m->items[m->count];
    nw = LABELITEM{N, C.flags, b2->x1, b2->y1, b2->x2, b2->y2, 0};
    ++m->count;
    LABELITEM& c = m->items[index];
    // The boxes start inside out so that the first pixel sets all four ends.
    LABELITEM boxes[2] = {{L, c.flags, 1 << 30, 1 << 30, -1, -1, 0}, {N, c.flags, 1 << 30, 1 << 30, -1, -1, 0}};
    auto in = [](const HRRECT* r, int x, int y) { return x >= r->x1 && x <= r->x2 && y >= r->y1 && y <= r->y2; };
    for (int y = old.y1; y <= old.y2; ++y) {
        int32_t* l = m->labels + static_cast<size_t>(y) * m->width;
        for (int x = old.x1; x <= old.x2; ++x) {
            if (l[x] != L) continue;
            // The first box wins where the two overlap. A pixel in neither becomes background.
            int k = in(b1, x, y) ? 0 : in(b2, x, y) ? 1 : -1;
            if (k < 0) {
                l[x] = 0;
                continue;
            }
            l[x] = boxes[k].label;
            LABELITEM& b = boxes[k];
            b.x1 = imin(b.x1, x), b.y1 = imin(b.y1, y), b.x2 = imax(b.x2, x), b.y2 = imax(b.y2, y), ++b.pixels;
        }
    }
    for (int k = 0; k < 2; ++k) {
        LABELITEM& dst = k == 0 ? m->items[index] : m->items[N - 1];
        // A part that received no pixel is marked deleted rather than left live with a meaningless
        // box.
        if (boxes[k].pixels == 0) {
            dst.pixels = 0;
            dst.label = -1;
            continue;
        }
        dst.x1 = boxes[k].x1, dst.y1 = boxes[k].y1, dst.x2 = boxes[k].x2, dst.y2 = boxes[k].y2;
        dst.pixels = boxes[k].pixels;
    }
    return 0;
}

// Runs FindValley and SplitLabel over the whole list. New parts are appended and the count is read
// afresh on each turn, so they are examined too. The limit of 64 splits in a row at one index
// bounds the repetition. Returns 0, or 1 for no memory.
int SplitAtValleys(const HRIMAGEINFO* info, LABELMAP* m, int d) {
    int again = 0;
    for (int i = 0; i < m->count;) {
        HRRECT b1, b2;
        const int r = FindValley(info, m, i, d, &b1, &b2);
        if (r < 0) return 1;
        // Every split makes the candidate thinner, so the same index is looked at again.
        if (r == 1 && again < 64) {
            const int rc = SplitLabel(m, i, &b1, &b2);
            if (rc != 0) return rc;
            ++again;
            continue;
        }
        again = 0;
        ++i;
    }
    return 0;
}

// Joins two candidates when the centre of one lies within the other's thickness and their overlap,
// lengthened by len0010, covers the full length of either.
void MergeNested(const HRIMAGEINFO*, LABELMAP* m, const KEISENPARAM* kp, int d) {
    for (int i = 0; i < m->count; ++i) {
        if (!live(m, i)) continue;
        LABELITEM& A = m->items[i];
        for (int j = i + 1; j < m->count; ++j) {
            if (!live(m, j)) continue;
            LABELITEM& B = m->items[j];
            const int ma = (cmin(A, d) + cmax(A, d) + 1) / 2, mb = (cmin(B, d) + cmax(B, d) + 1) / 2;
            const bool share = (ma >= cmin(B, d) && ma <= cmax(B, d)) || (mb >= cmin(A, d) && mb <= cmax(A, d));
            if (!share) continue;
            // The allowance lets a short piece stick out a little. With len0010 = 5, lines at
            // 0..100 and 96..104 give 100 - 96 + 5 = 9, the full length of the second, so they
            // merge.
            const int overlap = imin(amax(A, d), amax(B, d)) - imax(amin(A, d), amin(B, d)) + kp->len0010;
            if (overlap < amax(A, d) - amin(A, d) + 1 && overlap < amax(B, d) - amin(B, d) + 1) continue;
            A.x1 = imin(A.x1, B.x1), A.y1 = imin(A.y1, B.y1), A.x2 = imax(A.x2, B.x2), A.y2 = imax(A.y2, B.y2);
            A.pixels += B.pixels;
            // Only the item is redirected here; its pixels keep their old label in the map until
            // the flattening after the loops.
            B.label = A.label;
        }
    }
    LabelMapFlatten(m);
}

// Merges B into A. Mode 1 keeps A's box, mode 2 takes B's, and any other value combines them by
// length. The pixel counts are added in each mode; B is not changed, so the caller must redirect
// its label.
void MergeBoxes(LABELITEM* A, const LABELITEM* B, int mode, int d) {
    // Without a class bit the flags become 0, so the direction bits are lost as well.
    auto low4 = [](int f) { return (f & CAND_CLASS_MASK) ? (f & 0x0F) : 0; };
    auto with_class = [](int dirFrom, int classFrom) {
        return (classFrom & CAND_CLASS_MASK) ? ((dirFrom & CAND_DIR_MASK) | (classFrom & CAND_CLASS_MASK)) : 0;
    };
    // The low-nibble bit is carried over only from flags that have class 8, and not onto a result
    // that is class 4 alone.
    auto keep10 = [](int result, int named) {
        if ((named & CAND_CLASS8) && (result & CAND_CLASS_MASK) != CAND_CLASS4) result |= named & CAND_LOW_NIBBLE;
        return result;
    };
    const int fa = A->flags, fb = B->flags;
    if (mode == 1) {
        A->flags = keep10(low4(fa), fa);
    } else if (mode == 2) {
        A->flags = keep10(with_class(fa, fb), fb);
        A->x1 = B->x1, A->y1 = B->y1, A->x2 = B->x2, A->y2 = B->y2;
    } else {
        const int a = imax(A->x2 - A->x1, A->y2 - A->y1) + 1, b = imax(B->x2 - B->x1, B->y2 - B->y1) + 1;
        int w = 0, flags;
        bool first = false, second = false;
        // A line more than twice as long decides the flags, and one more than four times as long
        // also decides the position. For a = 100, b = 40 gives w = 0 and b = 20 gives w = 1.
        if (2 * b < a) {
            flags = keep10(low4(fa), fa);
            w = 4 * b < a ? 1 : 0;
            first = true;
        } else if (2 * a < b) {
            flags = keep10(with_class(fa, fb), fa);
            w = 4 * a < b ? 2 : 0;
            second = true;
        } else {
            flags = keep10(with_class(fa, fa | fb), fa);
        }
        // The copy is needed because the ends of A are overwritten while later formulas still read
        // the old ones.
        const LABELITEM oldA = *A;
        amin_ref(*A, d) = imin(amin(oldA, d), amin(*B, d));
        amax_ref(*A, d) = imax(amax(oldA, d), amax(*B, d));
        if (w != 0) {
            // The thickness ends are averaged by length and rounded. Lengths 100 and 20 at rows
            // 10..12 and 16..18 give 1320 / 120 = 11 and 1560 / 120 = 13.
            cmin_ref(*A, d) = static_cast<int>((cmin(oldA, d) * static_cast<double>(a) + cmin(*B, d) * static_cast<double>(b)) / (a + b) + 0.5);
            cmax_ref(*A, d) = static_cast<int>((cmax(oldA, d) * static_cast<double>(a) + cmax(*B, d) * static_cast<double>(b)) / (a + b) + 0.5);
        } else {
            cmin_ref(*A, d) = imin(cmin(oldA, d), cmin(*B, d));
            cmax_ref(*A, d) = imax(cmax(oldA, d), cmax(*B, d));
        }
        // The average stands only if the result is class 8 alone. Otherwise the much longer line
        // sets the position, or, at closer lengths, the partner of a line that is class 8 alone.
        if (!class8_alone(flags)) {
            if (w == 1 || (class8_alone(fb) && !second)) {
                cmin_ref(*A, d) = cmin(oldA, d), cmax_ref(*A, d) = cmax(oldA, d);
            } else if (w == 2 || (class8_alone(fa) && !first)) {
                cmin_ref(*A, d) = cmin(*B, d), cmax_ref(*A, d) = cmax(*B, d);
            }
        }
        A->flags = flags;
    }
    A->pixels += B->pixels;
}

// Tells whether two candidates may become one line. Along the direction they must overlap, touch
// or leave at most one empty position.
int CanJoin(const LABELITEM* A, const LABELITEM* B, const KEISENPARAM* kp, int d) {
    const int aa1 = amin(*A, d), aa2 = amax(*A, d), ba1 = amin(*B, d), ba2 = amax(*B, d);
    if (aa2 < ba1 - 2 || ba2 < aa1 - 2) return 0;
    // The distance runs one way, from A's far edge to B's near edge, so A is taken to be the upper
    // or left one. Overlap gives a negative value and passes.
    if (d == 1 ? B->y1 - A->y2 <= 3 : B->x1 - A->x2 <= kp->len0010) return 1;
    // Two long lines that are not this close across stay separate, whatever their classes.
    if (aa2 - aa1 + 1 >= kp->len0500 && ba2 - ba1 + 1 >= kp->len0500) return 0;
    const int r = kp->len0025;
    // The x range must lie within the y range but may stick out by r at one end, not both. With r
    // = 5, 8..50 fits 10..60 but 8..62 does not.
    auto within = [r](int x1, int x2, int y1, int y2) { return (x1 >= y1 && x2 - y2 <= r) || (y1 - x1 <= r && y2 >= x2); };
    if ((A->flags & CAND_CLASS8) && within(aa1, aa2, ba1, ba2)) return 1;
    if ((B->flags & CAND_CLASS8) && within(ba1, ba2, aa1, aa2)) return 1;
    return 0;
}

// Finds a short line lying beside a longer one along its extent: 1 means A is the one to drop, 2
// means B, 0 neither.
int IsNestedShort(const LABELITEM* A, const LABELITEM* B, const KEISENPARAM* kp, int d) {
    const int ax1 = amin(*A, d), ax2 = amax(*A, d), bx1 = amin(*B, d), bx2 = amax(*B, d);
    if (ax2 < bx1 || bx2 < ax1) return 0;
    const int by1 = cmin(*B, d), ay2 = cmax(*A, d);
    // A distance of len0010 or more is accepted only below len0025 and only while A is shorter
    // than len3P5.
    if (by1 >= ay2 + kp->len0010 && (by1 >= ay2 + kp->len0025 || ax2 - ax1 >= kp->len3P5)) return 0;
    const int a = ax2 - ax1, b = bx2 - bx1;
    // The inner line must be under a quarter of the outer one, or under half if it has class 8.
    // Against 100, a length of 20 always qualifies and 40 only with class 8.
    if (ax1 >= bx1 && ax2 <= bx2 && (4 * a < b || ((A->flags & CAND_CLASS8) && 2 * a < b))) return 1;
    if (ax1 > bx1) return 0;
    if (bx2 <= ax2 && (4 * b < a || ((B->flags & CAND_CLASS8) && 2 * b < a))) return 2;
    return 0;
}

// Pass 1 joins only long lines that overlap by at least half of each. Passes 2 and 3 also drop
// short nested lines and join the rest; the repeat catches pairs that fit only after a box has
// grown. A mask c of 0 admits all live items.
void MergeCollinearItems(LABELMAP* m, const KEISENPARAM* kp, int c, int d) {
    auto takes_part = [&](int i) { return live(m, i) && (c == 0 || (m->items[i].flags & c)); };
    for (int pass = 1; pass <= 3; ++pass) {
        for (int i = 0; i < m->count; ++i) {
            if (!takes_part(i)) continue;
            // Item i is tested again on each turn because a merge can change its flags so that it
            // no longer matches c.
            for (int j = i + 1; j < m->count && takes_part(i); ++j) {
                if (!takes_part(j)) continue;
                LABELITEM& A = m->items[i];
                LABELITEM& B = m->items[j];
                // Leaving the loop, not just this pair, counts on the items being ordered across
                // the direction, so that later ones lie no nearer.
                if (far_across(A, B, kp, d)) break;
                if (pass == 1) {
                    const int la = amax(A, d) - amin(A, d), lb = amax(B, d) - amin(B, d);
                    const int ov = imin(amax(A, d), amax(B, d)) - imax(amin(A, d), amin(B, d));
                    if (CanJoin(&A, &B, kp, d) && la >= kp->cellSpan && lb >= kp->cellSpan && 2 * ov >= la &&
                        2 * ov >= lb) {
                        MergeBoxes(&A, &B, 0, d);
                        B.label = A.label;
                    }
                    continue;
                }
                const int nested = IsNestedShort(&A, &B, kp, d);
                if (nested == 1) {
                    A.label = -1;
                    break;
                }
                if (nested == 2) {
                    B.label = -1;
                } else if (CanJoin(&A, &B, kp, d)) {
                    MergeBoxes(&A, &B, 0, d);
                    // A may itself be merged or dropped later, so this label can end up naming an
                    // item that is no longer live.
                    B.label = A.label;
                }
            }
        }
    }
}

void MergeCollinear(const HRIMAGEINFO*, LABELMAP* m, const KEISENPARAM* kp, int c, int d) {
    MergeCollinearItems(m, kp, c, d);
    LabelMapFlatten(m);
}

// Decides from the page whether two parallel candidates are the edges of one thick line. Returns 0
// to keep them apart, else the MergeBoxes mode plus one: 1 combines the boxes, 2 keeps Q's, 3
// takes P's.
int CheckParallelPair(const HRIMAGEINFO* info, const LABELMAP* m, const LABELITEM* Q, const LABELITEM* P,
                      const KEISENPARAM* kp, int d) {
    const int e = imin(amax(*Q, d), amax(*P, d)) - imax(amin(*Q, d), amin(*P, d)) + 1;
    const int lq = amax(*Q, d) - amin(*Q, d), lp = amax(*P, d) - amin(*P, d);
    int r = 1;
    if (e == lp && 2 * e < lq)
        r = 2;
    else if (e == lq && 2 * e < lp)
        r = 3;
    const int gap = imax(cmin(*Q, d), cmin(*P, d)) - imin(cmax(*Q, d), cmax(*P, d)) - 1;
    if (e < kp->len0025 || gap > kp->len0025) return 0;
    // Boxes that touch or overlap across are accepted without looking at the page.
    if (gap <= 0) return r;
    // The span between the facing edges.
    const int sa1 = imax(amin(*Q, d), amin(*P, d)), sa2 = imin(amax(*Q, d), amax(*P, d));
    // For rows 10..12 and 15..17 the gap is 2 and the span runs from 12 to 15. Each strip below is
    // then one row thick: row 12 for one line, row 15 for the other.
    const int sc1 = imin(cmax(*Q, d), cmax(*P, d)), sc2 = imax(cmin(*Q, d), cmin(*P, d));
    auto rect = [d](int a1, int a2, int c1, int c2) { return d == 1 ? HRRECT{a1, c1, a2, c2} : HRRECT{c1, a1, c2, a2}; };
    int colour = -1;
    for (const LABELITEM* X : {Q, P}) {
        const int c1 = imax(sc1, cmin(*X, d)), c2 = imin(sc2, cmax(*X, d));
        if (c1 > c2 || sa1 > sa2) return 0;
        const HRRECT strip = rect(sa1, sa2, c1, c2);
        const int area = (sa2 - sa1 + 1) * (c2 - c1 + 1);
        const int black = CountColour(info, &strip, 1) > area / 2;
        // The facing edge must agree with the candidate's own pixels: more than 40 percent black
        // for a black edge, at most 60 percent for a white one. Both edges must also share one
        // colour.
        if (black ? !IsMostlyBlack(m, X, info, 40) : IsMostlyBlack(m, X, info, 60)) return 0;
        if (colour >= 0 && colour != black) return 0;
        colour = black;
    }
    const HRRECT span = rect(sa1, sa2, sc1, sc2);
    const int64_t area = static_cast<int64_t>(sa2 - sa1 + 1) * (sc2 - sc1 + 1);
    // More than 80 percent of the span must have that colour. For 50 x 4 = 200 pixels, 160 is not
    // enough and 161 is.
    return 10 * static_cast<int64_t>(CountColour(info, &span, colour)) > 8 * area ? r : 0;
}

// Compares each live candidate with all others, on both sides in the list, so the result does not
// rest on which of a pair comes first.
void MergeParallel(const HRIMAGEINFO* info, LABELMAP* m, const KEISENPARAM* kp, int d) {
    for (int qi = 0; qi < m->count; ++qi) {
        if (!live(m, qi)) continue;
        for (int pi = 0; pi < m->count; ++pi) {
            if (pi == qi || !live(m, pi)) continue;
            LABELITEM& Q = m->items[qi];
            LABELITEM& P = m->items[pi];
            const bool gaps = cmin(P, d) - cmax(Q, d) <= kp->len0010 && cmin(Q, d) - cmax(P, d) <= kp->len0010;
            const bool centres = iabs(cmin(P, d) + cmax(P, d) - cmin(Q, d) - cmax(Q, d)) <= 2 * kp->len0025;
            if (!gaps && !centres) continue;
            const int r = CheckParallelPair(info, m, &Q, &P, kp, d);
            if (r == 0) continue;
            MergeBoxes(&Q, &P, r - 1, d);
            P.label = Q.label;
            // The loop's increment turns -1 into 0. The restart is needed because Q's box has
            // changed, and it ends because each merge leaves one live item fewer.
            pi = -1;  // Q is examined again from the first candidate
        }
    }
    LabelMapFlatten(m);
}

void TouchesCharacters(const LABELITEM* c, const LABELMAP* cm, int areaSmall, int window, int d, int* large,
                       int* small) {
    *large = *small = 0;
    if (!cm || !cm->labels || !cm->items || cm->count <= 0) return;
    const int W = cm->width, H = cm->height;
    // The low-nibble flag selects the side searched: above or left of the line when set, below or
    // right otherwise. The window includes the line's own edge position.
    const bool before = (c->flags & CAND_LOW_NIBBLE) != 0;
    int b1, b2;
    if (d == 1) {
        b1 = before ? imax(c->y1 - window, 0) : c->y2;
        b2 = before ? c->y1 : imin(c->y2 + window, H - 1);
    } else {
        b1 = before ? imax(c->x1 - window, 0) : c->x2;
        b2 = before ? c->x1 : imin(c->x2 + window, W - 1);
    }
    const int aEnd = amax(*c, d);
    for (int a = amin(*c, d); a <= aEnd; ++a) {
        // Across columns each position is a row of its own: the row some positions on is
        // fetched early.
        if (d != 1 && a + 8 <= aEnd && b1 >= 0 && b2 < W && b1 <= b2) {
            const int32_t* row = cm->labels + static_cast<size_t>(a + 8) * W;
            __builtin_prefetch(row + b1);
            __builtin_prefetch(row + b2);
        }
        bool big = false, little = false;
        // One large character settles a position, so it is counted once, as large, even if small
        // ones are there too.
        for (int q = b1; q <= b2 && !big; ++q) {
            const int x = d == 1 ? a : q, y = d == 1 ? q : a;
            if (x < 0 || y < 0 || x >= W || y >= H) continue;
            const int32_t l = label_at(cm, x, y);
            if (l <= 0 || l > cm->count) continue;
            const LABELITEM& it = cm->items[l - 1];
            if (!(it.flags & 1)) continue;
            if (it.pixels >= areaSmall)
                big = true;
            else
                little = true;
        }
        if (big)
            ++*large;
        else if (little)
            ++*small;
    }
}

// Each position along the line goes into exactly one of the two counts, so they add up to its
// length. The box must lie within the page, as no bounds are checked here.
void CountContrastPositions(const HRIMAGEINFO* info, const LABELITEM* c, int contrastMin, int d, int* without,
                            int* with) {
    *without = *with = 0;
    for (int a = amin(*c, d); a <= amax(*c, d); ++a) {
        bool any = false;
        for (int q = cmin(*c, d); q <= cmax(*c, d) && !any; ++q) {
            const int x = d == 1 ? a : q, y = d == 1 ? q : a;
            any = info->nib_contrast[static_cast<size_t>(y) * info->width + x] > contrastMin;
        }
        ++*(any ? with : without);
    }
}

// Judges whether the candidate is the border of a filled area rather than a free line, from the
// lengths of the single-colour runs that start on either side of it.
int IsAreaBorder(const HRIMAGEINFO* info, const LABELMAP* m, const LABELITEM* c, const KEISENPARAM* kp, int d,
                 const int32_t* table, int32_t tableCount) {
    // A pixel's label, through the table when the relabelling is still to come.
    const auto label = [&](int x, int y) {
        const int32_t v = label_at(m, x, y);
        if (!table) return v;
        // A label beyond the table reads as background, while a negative one passes through
        // unchanged.
        return v > 0 ? (v <= tableCount ? table[v] : 0) : v;
    };
    const int W = info->width, H = info->height, lim = kp->len3P5;
    // A run of one colour from (x, y) stepping (dx, dy): its colour and length, -1 when it
    // reaches the limit.
    auto run = [&](int x, int y, int dx, int dy, int* colour) {
        if (x < 0 || y < 0 || x >= W || y >= H) return 0;
        *colour = black_at(info, x, y);
        int n = 0;
        while (x >= 0 && y >= 0 && x < W && y < H && black_at(info, x, y) == *colour) {
            if (++n >= lim) return -1;
            x += dx, y += dy;
        }
        return n;
    };
    // Picks the longer of two runs of the same colour, but prefers a measured length to -1, the
    // mark of a run that reached the limit.
    auto longer = [](int a, int b) { return a < 0 ? (b < 0 ? -1 : b) : (b < 0 ? a : imax(a, b)); };
    int total = 0, shorts = 0, nb = 0, nw = 0;
    int64_t blackSum = 0;
    int blackMax = 0, whiteMax = 0;
    for (int a = amin(*c, d); a <= amax(*c, d); ++a) {
        int first = -1, last = -1;
        for (int q = cmin(*c, d); q <= cmax(*c, d); ++q) {
            const int x = d == 1 ? a : q, y = d == 1 ? q : a;
            if (label(x, y) == c->label) {
                if (first < 0) first = q;
                last = q;
            }
        }
        if (first < 0) continue;
        int col1 = -1, col2 = -1, r1, r2;
        if (d == 1) {
            r1 = run(a, c->y1 - 1, 0, -1, &col1);
            r2 = run(a, c->y2 + 1, 0, 1, &col2);
        } else {
            r1 = run(first - 1, a, -1, 0, &col1);
            r2 = run(last + 1, a, 1, 0, &col2);
        }
        int k = 0, w = 0;
        bool hasK = false, hasW = false;
        for (int side = 0; side < 2; ++side) {
            const int col = side ? col2 : col1, len = side ? r2 : r1;
            if (col == 1) k = hasK ? longer(k, len) : len, hasK = true;
            if (col == 0) w = hasW ? longer(w, len) : len, hasW = true;
        }
        ++total;
        if (k < kp->lenP4 && w < kp->lenP4) {
            ++shorts;
            continue;
        }
        // Runs that are missing (0) or reached the limit (-1) stay out of the sums, so nb and nw
        // count measured runs only.
        if (k > 0 && k < lim) blackSum += k, blackMax = imax(blackMax, k), ++nb;
        if (w > 0 && w < lim) whiteMax = imax(whiteMax, w), ++nw;
    }
    // At least half of the positions must have a run that is not short, and both colours must have
    // been measured. This also keeps nb from being 0 in the division below.
    if (!(total >= 2 * shorts && nb > 0 && nw > 0)) return 0;
    const int third = kp->lenP5 / 3;
    // Black runs that are long on average are enough alone. With lenP5 = 30 the limit is 10, so
    // four runs summing to 48 average 12 and pass. Otherwise both colours must appear at half of
    // the positions that are not short, each with a longest run above the limit.
    if (blackSum / nb > third) return 1;
    return 2 * nb >= total - shorts && 2 * nw >= total - shorts && imin(blackMax, whiteMax) > third;
}
