// Object measures, limits at separators, free space, the object hierarchy from components,
// rectangles around hints, and overlap removal.
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <new>

#include "memcorewrapper.h"
#include "segline.h"

namespace {

using obj = ocr_layout_object;

bool box_empty(const ocr_layout_box& b) { return b.x2 < b.x1 || b.y2 < b.y1; }

void measure_unit(obj* o) {
    int w = o->x2 - o->x1 + 1, h = o->y2 - o->y1 + 1;
    int size = o->direction == OCR_DIR_HORIZONTAL ? h : o->direction == OCR_DIR_VERTICAL ? w : (w > h ? w : h);
    size = uint16_t(size);
    if (size == 0) size = 1;
    if (size < 40) size = 40;
    o->char_size = uint16_t(size);
    o->gap = uint16_t(size / 2);
}

void measure_group(obj* o) {
    int n = o->children.count;
    // An object without children has no size of its own.
    if (n == 0) {
        o->char_size = 1;
        o->gap = 0;
        return;
    }
    uint16_t sum = 0;
    for (int i = 0; i < n; ++i) sum = uint16_t(sum + o->children.items[i]->char_size);
    uint16_t size = uint16_t(sum / unsigned(n));
    o->char_size = size ? size : 1;
    if (n >= 2 && (o->direction == OCR_DIR_HORIZONTAL || o->direction == OCR_DIR_VERTICAL)) {
        // Overlapping neighbours make a negative term, which wraps in the 16-bit sum.
        uint16_t gaps = 0;
        for (int i = 1; i < n; ++i) {
            const obj* prev = o->children.items[i - 1];
            const obj* next = o->children.items[i];
            int term = o->direction == OCR_DIR_HORIZONTAL ? next->x1 - prev->x2 - 1 : next->y1 - prev->y2 - 1;
            gaps = uint16_t(gaps + term);
        }
        o->gap = uint16_t(gaps / unsigned(n - 1));
    } else {
        o->gap = uint16_t(o->char_size / 2);
    }
}

// Area of the intersection without the + 1 of inclusive sizes; 0 when the boxes are apart.
long long overlap_area(const obj* a, const obj* b) {
    long long w = (long long)(a->x2 < b->x2 ? a->x2 : b->x2) - (a->x1 > b->x1 ? a->x1 : b->x1);
    long long h = (long long)(a->y2 < b->y2 ? a->y2 : b->y2) - (a->y1 > b->y1 ? a->y1 : b->y1);
    return w > 0 && h > 0 ? w * h : 0;
}

obj* holder_of(const ocr_object_list* list, const obj* child) {
    if (!list) return nullptr;
    for (int i = 0; i < list->count; ++i)
        if (list->items[i] && segline_list_holds(&list->items[i]->children, child)) return list->items[i];
    return nullptr;
}

// A new object with the source's boxes and the source as only child, appended to the list.
obj* wrap_into(const obj* source, uint16_t kind, uint16_t direction, ocr_object_list* list) {
    obj* o = segline_new_object(kind, OCR_STATE_FREE, direction);
    if (!o) return nullptr;
    segline_copy_boxes(source, o);
    if (segline_list_append(&o->children, const_cast<obj*>(source)) || segline_list_append(list, o)) {
        segline_free_object(o);
        return nullptr;
    }
    const_cast<obj*>(source)->parent = o;
    return o;
}

}  // namespace

void segline_measure_objects(ocr_object_list* list) {
    if (!list) return;
    for (int i = 0; i < list->count; ++i) {
        obj* o = list->items[i];
        if (!o) continue;
        if (o->kind == OCR_KIND_COMPONENT || o->kind == OCR_KIND_CHARACTER)
            measure_unit(o);
        else if (o->kind == OCR_KIND_LINE || o->kind == OCR_KIND_TEXT_BLOCK)
            measure_group(o);
    }
}

int segline_clip_at_separator(obj* o, const obj* s) {
    int sx1 = s->x1, sy1 = s->y1, sx2 = s->x2, sy2 = s->y2;
    if (s->kind == OCR_KIND_HRULE || s->kind == OCR_KIND_THIN_LINE) {
        sy1 = sy2 = (s->y1 + s->y2) / 2;
    } else if (s->kind == OCR_KIND_VRULE) {
        sx1 = sx2 = (s->x1 + s->x2) / 2;
    }
    if (sx2 >= o->x1 && o->x2 >= sx1) {
        if (o->y2 < sy1) {
            int cut = sy1 - 1;
            if (o->limit.y2 >= sy1) o->limit.y2 = uint16_t(cut);
            if (o->space.y2 >= sy1) o->space.y2 = uint16_t(cut);
            return cut;
        }
        if (sy2 < o->y1) {
            int cut = sy2 + 1;
            if (o->limit.y1 <= sy2) o->limit.y1 = uint16_t(cut);
            if (o->space.y1 <= sy2) o->space.y1 = uint16_t(cut);
            return cut;
        }
        return o->x1;
    }
    if (sy2 >= o->y1 && o->y2 >= sy1) {
        if (o->x2 < sx1) {
            int cut = sx1 - 1;
            if (o->limit.x2 >= sx1) o->limit.x2 = uint16_t(cut);
            if (o->space.x2 >= sx1) o->space.x2 = uint16_t(cut);
            return cut;
        }
        if (sx2 < o->x1) {
            int cut = sx2 + 1;
            if (o->limit.x1 <= sx2) o->limit.x1 = uint16_t(cut);
            if (o->space.x1 <= sx2) o->space.x1 = uint16_t(cut);
            return cut;
        }
    }
    return o->x1;
}

namespace {

// One line's free region, neighbour by neighbour in list order: the region stays as it was
// when it first comes out empty.
void space_in_order(obj* L, const ocr_object_list* lines) {
    L->space_ok = 1;
    L->space = L->limit;
    for (int k = 0; k < lines->count; ++k) {
        const obj* P = lines->items[k];
        if (!P || P == L) continue;
        if (P->y2 >= L->y1 && L->y2 >= P->y1) {
            if (P->x2 < L->x1 && P->x2 > L->space.x1) L->space.x1 = P->x2;
            if (L->x2 < P->x1 && P->x1 < L->space.x2) L->space.x2 = P->x1;
        }
        if (P->x2 >= L->x1 && L->x2 >= P->x1) {
            if (P->y2 < L->y1 && P->y2 > L->space.y1) L->space.y1 = P->y2;
            if (L->y2 < P->y1 && P->y1 < L->space.y2) L->space.y2 = P->y1;
        }
        if (box_empty(L->space)) {
            L->space_ok = 0;
            break;
        }
    }
}

// Coordinates as signed 16-bit values in the same order (the compare and the maximum and
// minimum of 16-bit lanes are plain vector instructions on every x86-64).
inline int16_t ordered(uint16_t v) { return int16_t(v ^ 0x8000u); }
inline uint16_t unordered(int16_t v) { return uint16_t(uint16_t(v) ^ 0x8000u); }

constexpr int kBlock = 16;

// The bounds {left, top, right, bottom} of a line's free region narrowed to the nearest of
// `count` boxes (a multiple of kBlock) beside, above and below the line's box. One running
// bound per lane, folded at the end: the form the compiler vectorises.
void nearest_bounds(const int16_t* __restrict bx1, const int16_t* __restrict by1, const int16_t* __restrict bx2,
                    const int16_t* __restrict by2, int count, int16_t lx1, int16_t ly1, int16_t lx2, int16_t ly2,
                    int16_t* bounds) {
    int16_t left[kBlock], top[kBlock], right[kBlock], bottom[kBlock];
    for (int j = 0; j < kBlock; ++j) {
        left[j] = bounds[0];
        top[j] = bounds[1];
        right[j] = bounds[2];
        bottom[j] = bounds[3];
    }
    for (int k0 = 0; k0 < count; k0 += kBlock) {
        for (int j = 0; j < kBlock; ++j) {
            const int k = k0 + j;
            const int16_t px1 = bx1[k], py1 = by1[k], px2 = bx2[k], py2 = by2[k];
            // Masks of all ones or zeros in place of branches, which the vectoriser can lose.
            const int16_t across = int16_t(-int16_t((py2 >= ly1) & (ly2 >= py1)));  // beside the line
            const int16_t along = int16_t(-int16_t((px2 >= lx1) & (lx2 >= px1)));   // above or below it
            const int16_t ml = int16_t(across & -int16_t(px2 < lx1)), mr = int16_t(across & -int16_t(px1 > lx2));
            const int16_t mt = int16_t(along & -int16_t(py2 < ly1)), mb = int16_t(along & -int16_t(py1 > ly2));
            const int16_t l = int16_t((px2 & ml) | (INT16_MIN & ~ml));
            const int16_t r = int16_t((px1 & mr) | (INT16_MAX & ~mr));
            const int16_t t = int16_t((py2 & mt) | (INT16_MIN & ~mt));
            const int16_t b = int16_t((py1 & mb) | (INT16_MAX & ~mb));
            left[j] = l > left[j] ? l : left[j];
            right[j] = r < right[j] ? r : right[j];
            top[j] = t > top[j] ? t : top[j];
            bottom[j] = b < bottom[j] ? b : bottom[j];
        }
    }
    for (int j = 0; j < kBlock; ++j) {
        bounds[0] = left[j] > bounds[0] ? left[j] : bounds[0];
        bounds[1] = top[j] > bounds[1] ? top[j] : bounds[1];
        bounds[2] = right[j] < bounds[2] ? right[j] : bounds[2];
        bounds[3] = bottom[j] < bounds[3] ? bottom[j] : bounds[3];
    }
}


// A set of boxes as four columns, padded to whole blocks with copies of its first box (which
// change no maximum or minimum).
struct box_columns {
    int16_t *x1 = nullptr, *y1 = nullptr, *x2 = nullptr, *y2 = nullptr;
    int count = 0, padded = 0;
    void narrow(int from, int to, const int16_t* line, int16_t* bounds) const {
        from = from / kBlock * kBlock;
        to = (to + kBlock - 1) / kBlock * kBlock;
        if (to > from)
            nearest_bounds(x1 + from, y1 + from, x2 + from, y2 + from, to - from, line[0], line[1], line[2], line[3],
                           bounds);
    }
};

// The boxes of a list for the free-space search. A long list is kept twice, sorted by top
// and by left edge, without its tallest and widest sixteenth: every box beside a line (its
// rows meet the line's) is then a tall one or one of a run of tops near the line's, and every
// box above or below it a wide one or one of a run of left edges; the bounds are taken over
// those runs and the few tall and wide boxes only, which holds all that can narrow them.
struct space_finder {
    static constexpr int kSweepFrom = 256;
    std::unique_ptr<int16_t[]> store;
    std::unique_ptr<int32_t[]> index;
    box_columns all, by_top, tall, by_left, wide;
    int tall_from = 0, wide_from = 0;  // heights and widths beyond these are tall and wide
    bool sweep = false;

    int16_t* take(box_columns& c, int16_t*& cursor, int count) {
        c.count = count;
        c.padded = (count + kBlock - 1) / kBlock * kBlock;
        c.x1 = cursor;
        c.y1 = c.x1 + c.padded;
        c.x2 = c.y1 + c.padded;
        c.y2 = c.x2 + c.padded;
        cursor = c.y2 + c.padded;
        return cursor;
    }
    static void pad(box_columns& c) {
        for (int k = c.count; c.count > 0 && k < c.padded; ++k) {
            c.x1[k] = c.x1[0];
            c.y1[k] = c.y1[0];
            c.x2[k] = c.x2[0];
            c.y2[k] = c.y2[0];
        }
    }
    void copy(box_columns& to, const int32_t* pick) const {
        for (int k = 0; k < to.count; ++k) {
            to.x1[k] = all.x1[pick[k]];
            to.y1[k] = all.y1[pick[k]];
            to.x2[k] = all.x2[pick[k]];
            to.y2[k] = all.y2[pick[k]];
        }
        pad(to);
    }

    bool build(const ocr_object_list* lines) {
        int m = 0;
        for (int k = 0; k < lines->count; ++k) m += lines->items[k] != nullptr;
        sweep = m >= kSweepFrom;
        // Scratch of this pass only, outside the engine allocator (whose counts the callers see).
        const size_t columns = 4 * (size_t(m) + kBlock) * (sweep ? 5 : 1);
        store.reset(new (std::nothrow) int16_t[columns]);
        if (!store) return false;
        int16_t* cursor = store.get();
        take(all, cursor, m);
        for (int k = 0, j = 0; k < lines->count; ++k)
            if (const obj* P = lines->items[k]) {
                all.x1[j] = ordered(P->x1);
                all.y1[j] = ordered(P->y1);
                all.x2[j] = ordered(P->x2);
                all.y2[j] = ordered(P->y2);
                ++j;
            }
        pad(all);
        if (!sweep) return true;
        index.reset(new (std::nothrow) int32_t[2 * size_t(m)]);
        if (!index) {
            sweep = false;
            return true;
        }
        int32_t* extent = index.get() + m;
        // Heights: the sixteenth beyond the cut are the tall boxes (an inverted box counts as
        // short: its rows meet the line's only where its top lies inside the line).
        auto cut = [&](bool vertical) {
            for (int k = 0; k < m; ++k)
                extent[k] = vertical ? int32_t(unordered(all.y2[k])) - unordered(all.y1[k])
                                     : int32_t(unordered(all.x2[k])) - unordered(all.x1[k]);
            std::nth_element(extent, extent + m * 15 / 16, extent + m);
            return std::max(0, extent[m * 15 / 16]);
        };
        auto split = [&](bool vertical, int limit, box_columns& sorted, box_columns& rest, int16_t*& at) {
            int32_t* pick = index.get();
            int short_count = 0;
            for (int k = 0; k < m; ++k) {
                const int e = vertical ? int(unordered(all.y2[k])) - unordered(all.y1[k])
                                       : int(unordered(all.x2[k])) - unordered(all.x1[k]);
                if (e <= limit) pick[short_count++] = k;
            }
            int long_count = short_count;
            for (int k = 0; k < m; ++k) {
                const int e = vertical ? int(unordered(all.y2[k])) - unordered(all.y1[k])
                                       : int(unordered(all.x2[k])) - unordered(all.x1[k]);
                if (e > limit) pick[long_count++] = k;
            }
            const int16_t* key = vertical ? all.y1 : all.x1;
            std::sort(pick, pick + short_count, [key](int32_t a, int32_t b) { return key[a] < key[b]; });
            take(sorted, at, short_count);
            copy(sorted, pick);
            take(rest, at, m - short_count);
            copy(rest, pick + short_count);
        };
        tall_from = cut(true);
        split(true, tall_from, by_top, tall, cursor);
        wide_from = cut(false);
        split(false, wide_from, by_left, wide, cursor);
        return true;
    }

    // Narrows {left, top, right, bottom} (ordered values) to the line's nearest neighbours.
    void narrow(const obj* L, int16_t* bounds) const {
        const int16_t line[4] = {ordered(L->x1), ordered(L->y1), ordered(L->x2), ordered(L->y2)};
        if (!sweep) {
            all.narrow(0, all.count, line, bounds);
            return;
        }
        auto run = [](const box_columns& c, const int16_t* key, int lo, int hi, int* from, int* to) {
            const int16_t a = ordered(uint16_t(std::max(lo, 0))), b = ordered(uint16_t(hi));
            *from = int(std::lower_bound(key, key + c.count, a) - key);
            *to = int(std::upper_bound(key, key + c.count, b) - key);
        };
        int from = 0, to = 0;
        run(by_top, by_top.y1, int(L->y1) - tall_from, L->y2, &from, &to);
        by_top.narrow(from, to, line, bounds);
        tall.narrow(0, tall.count, line, bounds);
        run(by_left, by_left.x1, int(L->x1) - wide_from, L->x2, &from, &to);
        by_left.narrow(from, to, line, bounds);
        wide.narrow(0, wide.count, line, bounds);
    }
};

}  // namespace

// The region only shrinks, so when it ends up non-empty it never was empty on the way and the
// order does not matter: the four bounds are a plain maximum and minimum over the neighbours,
// taken over contiguous columns of their boxes (of those that can narrow it, on a long list).
// A line whose own box is inverted (it could then bound itself) or whose region ends up
// empty goes through the ordered loop.
void segline_compute_space(ocr_object_list* lines) {
    if (!lines) return;
    for (int i = 0; i < lines->count; ++i) {
        obj* L = lines->items[i];
        if (!L) continue;
        L->limit_ok = 0;
        if (L->children.count == 0) continue;
        ocr_layout_box r = L->children.items[0]->limit;
        bool ok = !box_empty(r);
        for (int k = 1; ok && k < L->children.count; ++k) {
            const ocr_layout_box& c = L->children.items[k]->limit;
            if (c.x1 > r.x1) r.x1 = c.x1;
            if (c.y1 > r.y1) r.y1 = c.y1;
            if (c.x2 < r.x2) r.x2 = c.x2;
            if (c.y2 < r.y2) r.y2 = c.y2;
            ok = !box_empty(r);
        }
        L->limit = r;
        L->limit_ok = ok ? 1 : 0;
    }
    const int n = lines->count;
    if (n == 0) return;
    space_finder finder;
    const bool packed = finder.build(lines);
    for (int i = 0; i < n; ++i) {
        obj* L = lines->items[i];
        if (!L) continue;
        if (L->limit_ok != 1) {
            L->space_ok = 0;
            continue;
        }
        if (!packed || L->x2 < L->x1 || L->y2 < L->y1) {
            space_in_order(L, lines);
            continue;
        }
        int16_t bounds[4] = {ordered(L->limit.x1), ordered(L->limit.y1), ordered(L->limit.x2), ordered(L->limit.y2)};
        finder.narrow(L, bounds);
        if (bounds[2] < bounds[0] || bounds[3] < bounds[1]) {
            space_in_order(L, lines);
            continue;
        }
        L->space = {unordered(bounds[0]), unordered(bounds[1]), unordered(bounds[2]), unordered(bounds[3])};
        L->space_ok = 1;
    }
}

int segline_attach_to_hierarchy(obj* k, ocr_object_list* C, ocr_object_list* L, ocr_object_list* B) {
    if (!k) return 0;
    obj* character = holder_of(C, k);
    obj* line = nullptr;
    if (!character) {
        if (!(character = wrap_into(k, OCR_KIND_CHARACTER, OCR_DIR_NONE, C))) return 1;
    } else {
        line = holder_of(L, character);
    }
    if (!line && !(line = wrap_into(character, OCR_KIND_LINE, OCR_DIR_NONE, L))) return 1;
    if (holder_of(B, line)) return 0;
    double required = 0.75 * (double(int(line->x2) - line->x1) * double(int(line->y2) - line->y1));
    for (int i = 0; B && i < B->count; ++i) {
        obj* block = B->items[i];
        if (!block || double(overlap_area(block, line)) < required) continue;
        if (segline_list_append(&block->children, line)) return 1;
        line->parent = block;
        ocr_layout_box box{block->x1, block->y1, block->x2, block->y2};
        segline_box_union(&box, &box, line);
        block->x1 = box.x1;
        block->y1 = box.y1;
        block->x2 = box.x2;
        block->y2 = box.y2;
        return 0;
    }
    return wrap_into(line, OCR_KIND_TEXT_BLOCK, OCR_DIR_HORIZONTAL, B) ? 0 : 1;
}

int segline_fit_rect_around_hints(const ocr_image_args* region, const uint32_t rect_in[2], uint32_t rect_out[2]) {
    int in_x1 = rect_in[0] & 0xFFFF, in_y1 = rect_in[0] >> 16, in_x2 = rect_in[1] & 0xFFFF, in_y2 = rect_in[1] >> 16;
    int rx1 = region->start & 0xFFFF, ry1 = region->start >> 16, rx2 = region->end & 0xFFFF, ry2 = region->end >> 16;
    int l = in_x1 > rx1 ? in_x1 : rx1, m = in_x2 < rx2 ? in_x2 : rx2;
    if (m < l) m = l;
    int o = in_y1 > ry1 ? in_y1 : ry1, r = in_y2 < ry2 ? in_y2 : ry2;
    if (r < o) r = o;
    int hints = region->rects && region->rect_count > 0 ? int(int16_t(region->rect_count)) : 0;
    for (int i = 0; i < hints; ++i) {
        const ocr_rect& h = region->rects[i];
        long long w = h.left, E = h.top, D = h.right, F = h.bottom;
        if (!(w <= m && D >= l && E <= r && F >= o)) continue;
        bool spans_x = w <= l && D >= m, spans_y = E <= o && F >= r;
        bool right = w >= l && D >= m, left = w <= l && D <= m;
        bool top = E <= o && F <= r, bottom = E >= o && F >= r;
        bool inside_x = w >= l && D <= m, inside_y = E >= o && F <= r;
        long long a_left = (w - l - 1) * (r - o), a_right = (m - D - 1) * (r - o);
        long long a_above = (E - o - 1) * (m - l), a_below = (r - F - 1) * (m - l);
        enum { KEEP_LEFT, KEEP_RIGHT, KEEP_ABOVE, KEEP_BELOW, COLUMN, NONE } cut;
        if (spans_x && spans_y) cut = COLUMN;
        else if (spans_x && top) cut = KEEP_BELOW;
        else if (right && spans_y) cut = KEEP_LEFT;
        else if (spans_x && bottom) cut = KEEP_ABOVE;
        else if (left && spans_y) cut = KEEP_RIGHT;
        else if (spans_x && inside_y) cut = E - o > r - F ? KEEP_ABOVE : KEEP_BELOW;
        else if (spans_y && inside_x) cut = w - l > m - D ? KEEP_LEFT : KEEP_RIGHT;
        else if (right && top) cut = a_left > a_below ? KEEP_LEFT : KEEP_BELOW;
        else if (right && bottom) cut = a_left > a_above ? KEEP_LEFT : KEEP_ABOVE;
        else if (bottom && left) cut = a_right > a_above ? KEEP_RIGHT : KEEP_ABOVE;
        else if (top && left) cut = a_right > a_below ? KEEP_RIGHT : KEEP_BELOW;
        else if (top && inside_x)
            cut = a_left > a_below && a_left > a_right ? KEEP_LEFT
                  : a_below > a_left && a_below > a_right ? KEEP_BELOW : KEEP_RIGHT;
        else if (right && inside_y)
            cut = a_left > a_above && a_left > a_below ? KEEP_LEFT
                  : a_above > a_left && a_above > a_below ? KEEP_ABOVE : KEEP_BELOW;
        else if (bottom && inside_x)
            cut = a_left > a_above && a_left > a_right ? KEEP_LEFT
                  : a_above > a_left && a_above > a_right ? KEEP_ABOVE : KEEP_RIGHT;
        else if (left && inside_y)
            cut = a_right > a_above && a_right > a_below ? KEEP_RIGHT
                  : a_above > a_right && a_above > a_below ? KEEP_ABOVE : KEEP_BELOW;
        else cut = NONE;
        switch (cut) {
            case KEEP_LEFT: m = int(w) - 1; break;
            case KEEP_RIGHT: l = int(D) + 1; break;
            case KEEP_ABOVE: r = int(E) - 1; break;
            case KEEP_BELOW: o = int(F) + 1; break;
            case COLUMN: m = l; break;
            case NONE: break;
        }
        if (m < l) m = l;
        if (r < o) r = o;
    }
    // Cuts past the page edge are held at the 16-bit coordinate range.
    auto clamp = [](int v) { return uint32_t(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v); };
    rect_out[0] = clamp(l) | clamp(o) << 16;
    rect_out[1] = clamp(m) | clamp(r) << 16;
    return rect_out[0] == rect_in[0] && rect_out[1] == rect_in[1] ? 0 : 1;
}

void segline_split_overlap(obj* a, obj* b) {
    if (!segline_boxes_intersect(a, b)) return;
    if ((b->x1 == b->x2 && b->y1 == b->y2) || (a->x1 == a->x2 && a->y1 == a->y2)) return;
    int ix1 = a->x1 > b->x1 ? a->x1 : b->x1, iy1 = a->y1 > b->y1 ? a->y1 : b->y1;
    int ix2 = a->x2 < b->x2 ? a->x2 : b->x2, iy2 = a->y2 < b->y2 ? a->y2 : b->y2;
    int cx = (ix1 + ix2) / 2, cy = (iy1 + iy2) / 2;
    long long Wa = int(a->x2) - a->x1, Ha = int(a->y2) - a->y1, Wb = int(b->x2) - b->x1, Hb = int(b->y2) - b->y1;
    struct candidate {
        int ax1, ay1, ax2, ay2, bx1, by1, bx2, by2;
        bool valid;
        long long area;
    };
    candidate base{a->x1, a->y1, a->x2, a->y2, b->x1, b->y1, b->x2, b->y2, false, 0};
    candidate A = base, B = base, C = base, D = base;
    // A: a above b.
    if (cy + 1 > b->y2) { A.ay2 = cy - 1; A.by1 = cy; } else { A.ay2 = cy; A.by1 = cy + 1; }
    A.valid = A.ay2 >= A.ay1;
    A.area = (b->y2 - A.by1) * Wb + (A.ay2 - a->y1) * Wa;
    // B: a left of b.
    if (cx + 1 > b->x2) { B.ax2 = cx - 1; B.bx1 = cx; } else { B.ax2 = cx; B.bx1 = cx + 1; }
    B.valid = B.ax2 >= B.ax1;
    B.area = (B.ax2 - a->x1) * Ha + (b->x2 - B.bx1) * Hb;
    // C: a below b.
    if (cy - 1 < b->y1) { C.by2 = cy; C.ay1 = cy + 1; } else { C.by2 = cy - 1; C.ay1 = cy; }
    C.valid = C.ay1 <= C.ay2;
    C.area = (C.by2 - b->y1) * Wb + (a->y2 - C.ay1) * Wa;
    // D: a right of b.
    if (cx - 1 < b->x1) { D.bx2 = cx; D.ax1 = cx + 1; } else { D.bx2 = cx - 1; D.ax1 = cx; }
    D.valid = D.ax1 <= D.ax2;
    D.area = (D.bx2 - b->x1) * Hb + (a->x2 - D.ax1) * Ha;
    const candidate* chosen = A.valid ? &A : nullptr;
    for (const candidate* c : {&B, &C, &D})
        if (c->valid && (!chosen || c->area > chosen->area)) chosen = c;
    // With well-formed boxes one candidate is always valid; only boxes with inverted corners
    // get none, and those are left as they are.
    if (!chosen) return;
    a->x1 = uint16_t(chosen->ax1); a->y1 = uint16_t(chosen->ay1);
    a->x2 = uint16_t(chosen->ax2); a->y2 = uint16_t(chosen->ay2);
    b->x1 = uint16_t(chosen->bx1); b->y1 = uint16_t(chosen->by1);
    b->x2 = uint16_t(chosen->bx2); b->y2 = uint16_t(chosen->by2);
}

int segline_resolve_overlaps(ocr_object_list* list) {
    if (!list || list->count < 2) return 0;
    for (int i = 0; i < list->count; ++i)
        if (!list->items[i]) return 14;
    qsort(list->items, list->count, sizeof(obj*), segline_compare_x1_y1);
    for (int i = 0; i + 1 < list->count; ++i) {
        obj* P = list->items[i];
        obj* const* later = list->items + i + 1;
        int later_count = list->count - i - 1;
        int k = 0;
        int code = segline_count_overlaps_sweep(P, later, later_count, &k);
        if (code) return code;
        if (k == 0) continue;
        int marked = 0;
        for (int j = 0; j < later_count; ++j)
            if (later[j]->excluded == 1) ++marked;
        if (marked != k) return 14;
        auto* records = static_cast<ocr_intersection*>(ocr_mem_malloc(size_t(k) * sizeof(ocr_intersection),
                                                                      OCR_MEM_HERE));
        if (!records) return 1;
        int n = 0;
        for (int j = 0; j < later_count; ++j)
            if (later[j]->excluded == 1) segline_box_intersection(&records[n++], P, later[j]);
        qsort(records, size_t(n), sizeof(ocr_intersection), segline_compare_intersection);
        for (int j = 0; j < n; ++j) segline_split_overlap(P, records[j].other);
        ocr_mem_free(records, OCR_MEM_HERE);
    }
    return 0;
}
