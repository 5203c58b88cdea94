// Characters from component boxes, neighbour links, seed lines and their validation,
// one-character lines; line extension, claims, successor pairing and the chain merge.
#include <stdint.h>

#include <initializer_list>
#include <memory>
#include <new>
#include <stdlib.h>
#include <string.h>

#include "color/layout_services.h"
#include "memcorewrapper.h"
#include "segline_grid.h"
#include "segline_pairing.h"
#include "segline_text.h"

namespace {

using obj = ocr_layout_object;

int imax(int a, int b) { return a > b ? a : b; }
int imin(int a, int b) { return a < b ? a : b; }
int width(const obj* o) { return o->x2 - o->x1 + 1; }
int height(const obj* o) { return o->y2 - o->y1 + 1; }

bool inside_box(const obj* b, const ocr_layout_box& r) {
    return b->x1 >= r.x1 && b->y1 >= r.y1 && b->x2 <= r.x2 && b->y2 <= r.y2;
}

// Sizes within 1.5 of each other in integers (plain) or floating point (aligned).
bool sizes_fit(int a, int b, bool aligned) {
    // The integer form of hi / lo <= 1.5: sizes 20 and 30 give 120 >= 120 and fit, 20 and 31 give
    // 120 < 124 and do not. In the aligned form a zero size fits another zero size and nothing
    // else, which also avoids dividing by zero.
    int lo = imin(a, b), hi = imax(a, b);
    if (aligned) return lo > 0 ? double(hi) / double(lo) <= 1.5 : hi == 0;
    return lo * 6 >= hi * 4;
}

// Keeps the low half as a signed number, so a value with bit 15 set turns negative and the size
// limits fall back to their defaults.
int low16(int32_t resolution) { return int16_t(resolution & 0xFFFF); }

// Finds for every free character its right neighbour (next_h) and lower neighbour (next_v). Each
// pass lets a character choose its nearest candidate on both sides, with link holding the backward
// choice, and then keeps a forward link where the other side chose back. The resulting chains
// cannot branch, which the seeding relies on.
int link_neighbours(ocr_object_list* list, bool aligned) {
    if (!list || list->count == 0) return 0;
    segline_grid grid;
    if (segline_grid_build(list, &grid)) return 1;
    obj** items = list->items;
    // Both passes act only on neighbours whose boxes meet the window they scan (and the boxes
    // stay as the grid took them): the others are skipped on the grid's copy of their boxes.
    // Horizontal pass.
    for (int i = 0; i < list->count; ++i) {
        obj* a = items[i];
        if (!a || a->state != OCR_STATE_FREE) continue;
        a->next_h = nullptr;
        a->link = nullptr;
        // The search reaches half the longer side: a character of 30 x 40 looks 20 pixels to each
        // side.
        int r = int(0.5 * imax(width(a), height(a)));
        int left = imax(a->x1 - r, 0);
        segline_grid_visit_meeting(&grid, left, a->y1, a->x2 + r, a->y2, [&](int k) {
            obj* b = items[k];
            if (b == a || !b || b->state != OCR_STATE_FREE || !inside_box(b, a->limit)) return;
            if (!sizes_fit(a->char_size, b->char_size, aligned)) return;
            if (aligned && !segline_aligned_across(a, b, OCR_DIR_HORIZONTAL)) return;
            // Forward choice: of the boxes that meet the area from a itself to r beyond its right
            // edge, the one with the smallest x1 wins. A box overlapping a is also a candidate.
            if (b->x2 >= a->x1 && b->y2 >= a->y1 && b->x1 <= a->x2 + r && b->y1 <= a->y2)
                if (!a->next_h || b->x1 < a->next_h->x1) a->next_h = b;
            // Backward choice, the mirror image: the box reaching furthest right wins. One
            // neighbour may pass both tests.
            if (b->x2 >= left && b->y2 >= a->y1 && b->x1 <= a->x2 && b->y1 <= a->y2)
                if (!a->link || b->x2 > a->link->x2) a->link = b;
        });
    }
    for (int i = 0; i < list->count; ++i) {
        obj* a = items[i];
        // Drops one-sided choices. If a picks b but b's backward choice is some c, a ends its
        // chain here and b can follow c alone.
        if (a && a->state == OCR_STATE_FREE && a->next_h && a->next_h->link != a) a->next_h = nullptr;
    }
    // link was scratch for this pass and has to be empty before the vertical pass stores its own
    // backward choices in it.
    for (int i = 0; i < list->count; ++i)
        if (items[i]) items[i]->link = nullptr;
    // Vertical pass: no size test.
    for (int i = 0; i < list->count; ++i) {
        obj* a = items[i];
        if (!a || a->state != OCR_STATE_FREE) continue;
        a->next_v = nullptr;
        int r = int(0.5 * imax(width(a), height(a)));
        int top = imax(a->y1 - r, 0);
        segline_grid_visit_meeting(&grid, a->x1, top, a->x2, a->y2 + r, [&](int k) {
            obj* b = items[k];
            if (b == a || !b || b->state != OCR_STATE_FREE || !inside_box(b, a->limit)) return;
            if (!(b->x2 >= a->x1 && b->x1 <= a->x2)) return;
            if (aligned && !segline_aligned_across(a, b, OCR_DIR_VERTICAL)) return;
            if (b->y2 >= a->y1 && b->y1 <= a->y2 + r)
                if (!a->next_v || b->y1 < a->next_v->y1) a->next_v = b;
            if (b->y2 >= top && b->y1 <= a->y2)
                if (!a->link || b->y2 > a->link->y2) a->link = b;
        });
    }
    for (int i = 0; i < list->count; ++i) {
        obj* a = items[i];
        // The same mutual check as in the horizontal pass, now for lower neighbours.
        if (a && a->state == OCR_STATE_FREE && a->next_v && a->next_v->link != a) a->next_v = nullptr;
    }
    for (int i = 0; i < list->count; ++i)
        if (items[i]) items[i]->link = nullptr;
    segline_grid_free(&grid);
    return 0;
}

void box_of_children(obj* o) {
    // Wraps the object in a list on the stack, since the fitting pass takes lists. The object is
    // borrowed, not handed over.
    ocr_object_list one{1, &o};
    segline_fit_boxes_to_children(&one);
}

// One direction of seeding: chain heads along next_h (direction 1) or next_v (2).
int seed_direction(ocr_object_list* chars, ocr_object_list* lines, uint16_t direction) {
    obj** items = chars->items;
    // The marks steer this pass: -1 is a free character nobody links to, -2 a successor of
    // another, -3 one already placed in a line, 0 one that is not free.
    for (int i = 0; i < chars->count; ++i)
        if (items[i]) items[i]->mark = items[i]->state == OCR_STATE_FREE ? -1 : 0;
    for (int i = 0; i < chars->count; ++i) {
        obj* a = items[i];
        if (!a || a->state != OCR_STATE_FREE) continue;
        obj* next = direction == OCR_DIR_HORIZONTAL ? a->next_h : a->next_v;
        if (next) next->mark = -2;
    }
    // Each remaining -1 starts a chain, so a character without neighbours still gets a line of
    // one. A closed ring has no start and yields no line.
    for (int i = 0; i < chars->count; ++i) {
        obj* head = items[i];
        if (!head || head->mark != -1) continue;
        obj* line = segline_new_object(OCR_KIND_LINE, OCR_STATE_CHAIN, direction);
        if (!line) return 1;
        if (segline_list_append(lines, line)) {
            segline_free_object(line);
            return 1;
        }
        // Stops at a character already taken, so the walk ends even if links lead back into the
        // chain.
        for (obj* c = head; c && c->mark != -3; c = direction == OCR_DIR_HORIZONTAL ? c->next_h : c->next_v) {
            c->mark = -3;
            if (segline_list_append(&line->children, c)) return 1;
            // Records the reverse reference. A character seeded in both directions ends up with
            // two owners, the horizontal line first, and the validation decides between them.
            if (segline_list_append(&c->owners, line)) {
                // Keep both sides consistent: the line holds c only when c names the line.
                --line->children.count;
                return 1;
            }
        }
        box_of_children(line);
    }
    return 0;
}

// Removes the lines marked 0 from their characters' owners and frees them.
int drop_lines(ocr_object_list* chars, ocr_object_list* lines) {
    // The references have to go before the lines are freed, or characters would keep owners that
    // no longer exist. Characters that lose their last owner stay free.
    for (int i = 0; i < lines->count; ++i) {
        obj* l = lines->items[i];
        if (!l || l->mark != 0) continue;
        for (int k = 0; k < l->children.count; ++k)
            if (l->children.items[k] && segline_list_remove(&l->children.items[k]->owners, l)) return 1;
    }
    (void)chars;
    return segline_list_remove_marked(lines, 0);
}

// The smallest width and height of a seed line, about a sixtieth of the resolution, rounded: 300
// gives 330 / 60 = 5, 200 gives 230 / 60 = 3. Without a usable resolution it is 5, the value for
// 300.
int min_side(int d) { return d < 1 ? 5 : (d + 30) / 60; }
// The smallest mean character size of a seed line, about a fifteenth of the resolution: 300 gives
// 615 / 30 = 20, 200 gives 415 / 30 = 13.
int min_mean_size(int d) { return d < 1 ? 20 : (2 * d + 15) / 30; }

// Steps 6 to 8 of validation, shared by both validations.
int finish_validation(ocr_object_list* chars, ocr_object_list* lines) {
    // Expects every line to carry a mark of 0 or 1 from the caller. Afterwards no free character
    // has an owner left and no line is in the chain state.
    if (drop_lines(chars, lines)) return 1;
    for (int i = 0; i < chars->count; ++i) {
        obj* c = chars->items[i];
        // A character still held by two surviving lines is ambiguous, so both lines are given up
        // and their characters become free again unless another line holds them.
        if (c && c->state == OCR_STATE_FREE && c->owners.count == 2) {
            c->owners.items[0]->mark = 0;
            c->owners.items[1]->mark = 0;
        }
    }
    if (drop_lines(chars, lines)) return 1;
    for (int i = 0; i < chars->count; ++i) {
        obj* c = chars->items[i];
        if (!c || c->state != OCR_STATE_FREE) continue;
        // No line wanted this character: it stays free for the later passes, without a direction.
        if (c->owners.count == 0) {
            c->direction = OCR_DIR_NONE;
        } else if (c->owners.count == 1) {
            // The one surviving owner wins. The owners list has done its work and is cleared, so a
            // later seeding starts from an empty one.
            c->direction = c->owners.items[0]->direction;
            c->state = OCR_STATE_ATTACHED;
            segline_list_clear(&c->owners);
        }
    }
    // Leaving the chain state marks a line as accepted: later validations pass over it, and the
    // nearest-line search starts to see it.
    for (int i = 0; i < lines->count; ++i)
        if (lines->items[i] && lines->items[i]->state == OCR_STATE_CHAIN) lines->items[i]->state = OCR_STATE_FREE;
    return 0;
}

bool has_null(const ocr_object_list* list) {
    for (int i = 0; i < list->count; ++i)
        if (!list->items[i]) return true;
    return false;
}

// The boxes of a list of lines side by side for the nearest-line search, with the lines
// appended while it runs. Entries that take no part (holes, chain members, the padding) carry
// a clear `in` word. Each block of kBlock entries keeps the box around its entries that
// take part, whose distance bounds theirs from below (while none of them is inverted).
struct packed_lines {
    static constexpr int kBlock = 16;
    std::unique_ptr<int32_t[]> store;
    int32_t *x1 = nullptr, *y1 = nullptr, *x2 = nullptr, *y2 = nullptr, *in = nullptr;
    int32_t *bx1 = nullptr, *by1 = nullptr, *bx2 = nullptr, *by2 = nullptr, *bstate = nullptr;
    int count = 0, capacity = 0;
    enum : int32_t { kBlockEmpty = 0, kBlockBoxed = 1, kBlockInverted = 2 };

    bool reserve(int n) {
        // Rounded up to whole blocks so that the inner loop can run a full block: 20 entries give
        // a capacity of 32 in 2 blocks.
        capacity = (n + kBlock - 1) / kBlock * kBlock;
        const int blocks = capacity / kBlock;
        // Scratch of this pass only, outside the engine allocator (whose counts the callers see).
        store.reset(new (std::nothrow) int32_t[5 * size_t(capacity) + 5 * size_t(blocks)]);
        // Failure is no error here: the caller falls back to searching the list itself.
        if (!store) return false;
        // One allocation cut into ten arrays, five per entry and five per block. A capacity of 32
        // takes 5 * 32 + 5 * 2 = 170 words.
        x1 = store.get();
        y1 = x1 + capacity;
        x2 = y1 + capacity;
        y2 = x2 + capacity;
        in = y2 + capacity;
        bx1 = in + capacity;
        by1 = bx1 + blocks;
        bx2 = by1 + blocks;
        by2 = bx2 + blocks;
        bstate = by2 + blocks;
        // Zero means takes no part for an entry and empty for a block, so padding and untouched
        // blocks need no further set-up.
        for (int k = 0; k < 5 * capacity + 5 * blocks; ++k) store[size_t(k)] = 0;
        return true;
    }
    // Entry k stands for position k in the line list, so entries must be pushed in list order,
    // holes included, and no more of them than reserve() was given room for.
    void push(const obj* p) {
        const int k = count++;
        const bool takes_part = p && p->state != OCR_STATE_CHAIN;
        x1[k] = p ? p->x1 : 0;
        y1[k] = p ? p->y1 : 0;
        x2[k] = p ? p->x2 : 0;
        y2[k] = p ? p->y2 : 0;
        in[k] = takes_part ? -1 : 0;
        // Entries that take no part stay out of the block's box, which keeps its bound tight.
        if (!takes_part) return;
        const int b = k / kBlock;
        if (bstate[b] == kBlockEmpty) {
            bx1[b] = x1[k];
            by1[b] = y1[k];
            bx2[b] = x2[k];
            by2[b] = y2[k];
            bstate[b] = kBlockBoxed;
        } else {
            bx1[b] = x1[k] < bx1[b] ? x1[k] : bx1[b];
            by1[b] = y1[k] < by1[b] ? y1[k] : by1[b];
            bx2[b] = x2[k] > bx2[b] ? x2[k] : bx2[b];
            by2[b] = y2[k] > by2[b] ? y2[k] : by2[b];
        }
        // A reversed box may lie nearer than the block's box suggests, so such a block loses the
        // right to be skipped. The state sticks, since later pushes find the block no longer
        // empty.
        if (x2[k] < x1[k] || y2[k] < y1[k]) bstate[b] = kBlockInverted;
    }
    // Sum of the gaps in x and y, 0 where the boxes overlap: x 0..10 against 25..40 gives dx = 15,
    // and with overlapping y the distance is 15.
    static int32_t distance(int32_t rx1, int32_t ry1, int32_t rx2, int32_t ry2, int32_t px1, int32_t py1,
                            int32_t px2, int32_t py2) {
        const int32_t dx = rx2 < px1 ? px1 - rx2 : px2 < rx1 ? rx1 - px2 : 0;
        const int32_t dy = ry2 < py1 ? py1 - ry2 : py2 < ry1 ? ry1 - py2 : 0;
        return dx + dy;
    }
    // What segline_find_nearest answers: the first entry of the least distance dx + dy
    // between the boxes, -1 when none takes part. One running best per lane, folded at the
    // end (the lanes hold the earliest entry of their best), so that the loop vectorises.
    // Blocks run in list order, so a block none of whose entries can come nearer than the
    // best so far holds no answer (an equal distance of a later entry loses) and is skipped.
    int nearest(const obj* r) const {
        constexpr int32_t kNone = INT32_MAX;
        const int32_t rx1 = r->x1, ry1 = r->y1, rx2 = r->x2, ry2 = r->y2;
        // The bound of a block holds for a proper query box; for a reversed one every block with
        // entries is scanned.
        const bool bounded = rx1 <= rx2 && ry1 <= ry2;
        int32_t best[kBlock], at[kBlock];
        for (int j = 0; j < kBlock; ++j) {
            best[j] = kNone;
            at[j] = -1;
        }
        int32_t so_far = kNone;
        // Counts entries, rounded up to whole blocks. The padding it takes in has a clear in word
        // and cannot win.
        const int blocks = (count + kBlock - 1) / kBlock * kBlock;
        for (int k0 = 0; k0 < blocks; k0 += kBlock) {
            const int b = k0 / kBlock;
            if (bstate[b] == kBlockEmpty) continue;
            // Skipping on equality is right because this block's entries come later in the list
            // and would lose a tie anyway.
            if (bstate[b] == kBlockBoxed && bounded &&
                distance(rx1, ry1, rx2, ry2, bx1[b], by1[b], bx2[b], by2[b]) >= so_far)
                continue;
            for (int j = 0; j < kBlock; ++j) {
                const int k = k0 + j;
                const int32_t px1 = x1[k], py1 = y1[k], px2 = x2[k], py2 = y2[k];
                // Masks of all ones or zeros in place of branches.
                const int32_t xa = -int32_t(rx2 < px1), xb = ~xa & -int32_t(px2 < rx1);
                const int32_t ya = -int32_t(ry2 < py1), yb = ~ya & -int32_t(py2 < ry1);
                const int32_t dx = ((px1 - rx2) & xa) | ((rx1 - px2) & xb);
                const int32_t dy = ((py1 - ry2) & ya) | ((ry1 - py2) & yb);
                // Entries that take no part get the largest value, which can never be less than a
                // running best.
                const int32_t d = ((dx + dy) & in[k]) | (kNone & ~in[k]);
                const int32_t better = -int32_t(d < best[j]);
                best[j] = (d & better) | (best[j] & ~better);
                at[j] = (k & better) | (at[j] & ~better);
            }
            for (int j = 0; j < kBlock; ++j) so_far = best[j] < so_far ? best[j] : so_far;
        }
        int32_t d = kNone, found = -1;
        // Each lane holds its own earliest best, so ties between lanes go to the smaller index.
        // That gives the first entry of the whole list, as a plain scan would.
        for (int j = 0; j < kBlock; ++j)
            if (at[j] >= 0 && (best[j] < d || (best[j] == d && at[j] < found))) {
                d = best[j];
                found = at[j];
            }
        return found;
    }
};

// Makes a one-character line of each free character, with the direction of its nearest line. New
// lines join the search at once, so one character's direction can pass on to the next. typed
// decides what happens when there is no line to ask: horizontal when false, the fallback when
// true.
int single_lines(ocr_object_list* chars, ocr_object_list* lines, int fallback, bool typed) {
    if (!chars || !lines) return 0;
    // Only new lines join the list during the pass, and no state turns to or from a chain,
    // so the packed boxes answer as the list would.
    packed_lines packed;
    int free_chars = 0;
    for (int i = 0; i < chars->count; ++i) free_chars += chars->items[i] && chars->items[i]->state == OCR_STATE_FREE;
    // Each free character adds at most one line, so this size covers the whole pass. When the
    // memory is refused, each search goes through the list instead, with the same answers.
    const bool fast = free_chars > 0 && packed.reserve(lines->count + free_chars);
    for (int k = 0; fast && k < lines->count; ++k) packed.push(lines->items[k]);
    for (int i = 0; i < chars->count; ++i) {
        obj* c = chars->items[i];
        if (!c || c->state != OCR_STATE_FREE) continue;
        const obj* nearest = nullptr;
        if (fast) {
            const int k = packed.nearest(c);
            nearest = k >= 0 ? lines->items[k] : nullptr;
        } else {
            nearest = segline_find_nearest(c, lines);
        }
        uint16_t direction;
        if (nearest) {
            direction = nearest->direction;
        } else if (!typed) {
            direction = OCR_DIR_HORIZONTAL;
        } else if (fallback == 0) {
            // Ends the whole pass with success: without any line to copy from, this character and
            // the free ones after it stay free.
            return 0;
        } else if (fallback == 1 || fallback == 2) {
            direction = uint16_t(fallback);
        } else {
            // A fallback outside 0..2 is an error of its own, distinct from the 1 used for memory.
            return 14;
        }
        obj* line = segline_new_object(OCR_KIND_LINE, OCR_STATE_ATTACHED, direction);
        if (!line) return 1;
        segline_copy_boxes(c, line);
        line->char_size = c->char_size;
        // The character is changed further down, after both lists took their entry, so a failure
        // here leaves it free.
        if (segline_list_append(&line->children, c) || segline_list_append(lines, line)) {
            segline_free_object(line);
            return 1;
        }
        // Keeps the packed entries in step with the list, whose positions the search returns.
        if (fast) packed.push(line);
        c->direction = direction;
        c->state = OCR_STATE_ATTACHED;
        c->parent = line;
    }
    return 0;
}

// ---- Extension.
int find_extensions(ocr_object_list* chars, ocr_object_list* lines, bool aligned) {
    if (!chars || !lines) return 0;
    // Clears old candidates before the early return, so the claim step finds none when there is
    // nothing to search. On lines, next_h will hold the character before the line and next_v the
    // one after it.
    for (int i = 0; i < lines->count; ++i)
        if (lines->items[i]) lines->items[i]->next_h = lines->items[i]->next_v = nullptr;
    if (chars->count == 0 || lines->count == 0) return 0;
    segline_grid grid;
    if (segline_grid_build(chars, &grid)) return 1;
    for (int i = 0; i < lines->count; ++i) {
        obj* L = lines->items[i];
        if (!L) continue;
        bool along_x = L->direction == OCR_DIR_HORIZONTAL;
        // The reach grows with the line's size and spacing: char_size 30 and gap 10 look 20 pixels
        // beyond each end. The window widens along the line's direction alone.
        int r = int(0.5 * (L->char_size + L->gap));
        int wx1 = L->x1, wy1 = L->y1, wx2 = L->x2, wy2 = L->y2;
        if (along_x) {
            wx1 = imax(wx1 - r, 0);
            wx2 += r;
        } else {
            wy1 = imax(wy1 - r, 0);
            wy2 += r;
        }
        // Only characters whose boxes meet the window extend the line (and no box moves here).
        segline_grid_visit_meeting(&grid, wx1, wy1, wx2, wy2, [&](int k) {
            obj* c = chars->items[k];
            // The space box bounds growth: a character has to lie wholly inside it, even if it
            // meets the window.
            if (!c || c->state != OCR_STATE_FREE || !inside_box(c, L->space)) return;
            if (!(c->x2 >= wx1 && c->x1 <= wx2 && c->y2 >= wy1 && c->y1 <= wy2)) return;
            int cs = c->char_size, ls = L->char_size;
            if (cs >= ls) {
                // A larger character has to be within 1.5 of the line's size. In the plain form, a
                // line of 20 takes a character of 30 (120 < 120 fails) and refuses one of 31 (120
                // < 124).
                if (aligned ? (ls > 0 ? double(cs) / ls > 1.5 : cs != 0) : (cs != 0 && 6 * ls < 4 * cs)) return;
            } else if (L->children.count <= 1) {
                // A smaller character is measured in this way against a line of at most one child.
                // A longer line takes small ones of any size.
                if (aligned ? (cs > 0 ? double(ls) / cs > 1.5 : true) : (6 * cs < 4 * ls)) return;
            }
            if (aligned && !segline_on_centre_line(L, c)) return;
            int c_lo = along_x ? c->x1 : c->y1, c_hi = along_x ? c->x2 : c->y2;
            int l_lo = along_x ? L->x1 : L->y1, l_hi = along_x ? L->x2 : L->y2;
            if (c_hi < l_lo) {
                // Before the line, the character whose far edge lies closest to the line's start
                // wins.
                int best = L->next_h ? (along_x ? L->next_h->x2 : L->next_h->y2) : -1;
                if (!L->next_h || c_hi > best) L->next_h = c;
            } else if (l_hi >= c_lo && c_hi >= l_lo) {
                // A character that overlaps the line's extent is neither before nor after it, so
                // it is no extension.
                return;
            } else {
                // After the line, the character that starts first wins. The 0 stands in for a
                // missing candidate and is not compared.
                int best = L->next_v ? (along_x ? L->next_v->x1 : L->next_v->y1) : 0;
                if (!L->next_v || c_lo < best) L->next_v = c;
            }
        });
    }
    segline_grid_free(&grid);
    return 0;
}

}  // namespace

// ---- Characters.
int segline_wrap_components(ocr_object_list* input, ocr_object_list* characters) {
    if (!input || !characters) return 0;
    for (int i = 0; i < input->count; ++i) {
        obj* in = input->items[i];
        if (!in) continue;
        obj* c = segline_new_object(OCR_KIND_CHARACTER, OCR_STATE_FREE, OCR_DIR_NONE);
        if (!c) return 1;
        segline_copy_boxes(in, c);
        // The input object is marked as attached after both appends have succeeded, so a failure
        // leaves its state and parent as they were.
        if (segline_list_append(&c->children, in) || segline_list_append(characters, c)) {
            segline_free_object(c);
            return 1;
        }
        in->state = OCR_STATE_ATTACHED;
        in->parent = c;
    }
    return 0;
}

int segline_is_nearer_partner(const obj* object, const obj* candidate) {
    // Without a partner so far, any candidate is nearer. Otherwise squared distances between box
    // centres are compared, and a tie keeps the partner found first.
    if (!object->next_h) return 1;
    auto dist = [&](const obj* b) {
        long dx = (object->x1 + object->x2) / 2 - (b->x1 + b->x2) / 2;
        long dy = (object->y1 + object->y2) / 2 - (b->y1 + b->y2) / 2;
        return dx * dx + dy * dy;
    };
    return dist(candidate) < dist(object->next_h) ? 1 : 0;
}

// Joins fragments of one character. Each round derives a reference size, lets every character
// choose its nearest fitting partner, merges the pairs that chose each other, and starts over with
// the larger boxes until no mutual pair is left. Pieces of three or more fragments come together
// over several rounds.
int segline_wrap_components_merged(ocr_object_list* input, ocr_object_list* characters, int32_t resolution) {
    if (segline_wrap_components(input, characters)) return 1;
    if (!characters || characters->count == 0) return 0;
    // Sizes below t are left out of the reference size, so that specks do not pull it down.
    int t = (low16(resolution) > 200 || recognizedocument_colour_pass_count() == 1) ? 20 : 15;
    for (;;) {
        int n = characters->count;
        obj** items = characters->items;
        // Reference size over the sizes t..1023.
        long long sum = 0, counted = 0;
        int largest = 0;
        for (int i = 0; i < n; ++i) {
            // The longer side as a plain difference of coordinates, capped at 1023 so that one
            // huge component has limited weight in the mean.
            int s = imin(imax(items[i]->x2 - items[i]->x1, items[i]->y2 - items[i]->y1), 1023);
            if (s >= t) {
                sum += s;
                ++counted;
                largest = imax(largest, s);
            }
        }
        // The mean needs more than 20 characters to be used; with fewer, the largest size serves.
        // If no size reaches t, c is 0, no pair can pass the tests below, and the loop ends.
        int c = counted != 0 && n > 20 ? int(sum / counted) : n > 0 ? largest : 1;
        for (int i = 0; i < n; ++i) {
            items[i]->mark = 1;
            items[i]->next_h = nullptr;
        }
        for (int i = 0; i < n; ++i) {
            obj* a = items[i];
            for (int k = 0; k < n; ++k) {
                obj* b = items[k];
                if (k == i) continue;
                int W = imax(a->x2, b->x2) - imin(a->x1, b->x1) + 1;
                int H = imax(a->y2, b->y2) - imin(a->y1, b->y1) + 1;
                // The union has to stay within the size of one character: with c = 40, less than
                // 60 pixels each way.
                if (!(W < 1.5 * c && H < 1.5 * c)) continue;
                if (!segline_is_nearer_partner(a, b)) continue;
                if (!(abs((a->y2 - a->y1) - (b->y2 - b->y1)) < 0.5 * c)) continue;
                // The horizontal and vertical gaps, 0 where the boxes overlap by more than their
                // edges. With c = 40 the limits below are 14 pixels sideways and 20 up or down.
                int hg = b->x1 >= a->x2 ? b->x1 - a->x2 + 1 : a->x1 >= b->x2 ? a->x1 - b->x2 + 1 : 0;
                int vg = b->y1 >= a->y2 ? b->y1 - a->y2 + 1 : a->y1 >= b->y2 ? a->y1 - b->y2 + 1 : 0;
                if (!(hg < 0.35 * c && vg < 0.5 * c)) continue;
                int centres = abs((a->x1 + a->x2) / 2 - (b->x1 + b->x2) / 2);
                // Accepts either a flat union (under 46 high for c = 40) or pieces stacked nearly
                // above each other, whose centre offset and vertical gap add up to less than 20.
                // The choice stands until a nearer candidate passes all tests.
                if (H < 1.15 * c || centres + vg < 0.5 * c) a->next_h = b;
            }
        }
        int pairs = 0;
        for (int i = 0; i < n; ++i) {
            obj* a = items[i];
            // Every mutual pair is counted from both sides, which does no harm, as the number is
            // only compared with zero.
            if (a->next_h && a->next_h->next_h == a) ++pairs;
        }
        for (int i = 0; i < n; ++i) {
            obj* a = items[i];
            obj* b = a->next_h;
            // Both have to be unmerged and have chosen each other, so an object takes part in one
            // merge per round at most.
            if (a->mark != 1 || !b || b->next_h != a || b->mark != 1) continue;
            a->x1 = uint16_t(imin(a->x1, b->x1));
            a->y1 = uint16_t(imin(a->y1, b->y1));
            a->x2 = uint16_t(imax(a->x2, b->x2));
            a->y2 = uint16_t(imax(a->y2, b->y2));
            for (int k = 0; k < b->children.count; ++k) {
                obj* child = b->children.items[k];
                if (segline_list_append(&a->children, child)) return 1;
                // Moved to the survivor before b is removed, so that no child is left naming a
                // parent that is gone.
                child->state = OCR_STATE_ATTACHED;
                child->parent = a;
            }
            // The children now belong to a alone.
            segline_list_clear(&b->children);
            a->next_h = nullptr;
            b->mark = 0;
        }
        if (segline_list_remove_marked(characters, 0)) return 1;
        if (pairs == 0) break;
    }
    // Leftover one-sided choices are wiped, because the neighbour linking uses next_h for
    // something else.
    for (int i = 0; i < characters->count; ++i) characters->items[i]->next_h = nullptr;
    return 0;
}

int segline_link_unit_neighbours(ocr_object_list* characters) { return link_neighbours(characters, false); }
int segline_link_unit_neighbours_aligned(ocr_object_list* characters) { return link_neighbours(characters, true); }

int segline_seed_lines_dir(ocr_object_list* characters, ocr_object_list* lines, int32_t mode) {
    if (!characters || !lines) return 0;
    // The low byte of mode selects: 0 seeds horizontal lines alone, 1 vertical lines alone, any
    // other value both. Horizontal comes first, which fixes the order of a character's owners.
    if ((mode & 0xFF) != 1 && seed_direction(characters, lines, OCR_DIR_HORIZONTAL)) return 1;
    if ((mode & 0xFF) != 0 && seed_direction(characters, lines, OCR_DIR_VERTICAL)) return 1;
    return 0;
}

int segline_seed_lines(ocr_object_list* characters, ocr_object_list* lines) {
    return segline_seed_lines_dir(characters, lines, 2);
}

int segline_validate_seed_lines(ocr_object_list* characters, ocr_object_list* lines, int32_t resolution) {
    // A hole in either list makes the validation do nothing and report success, as the steps below
    // read every entry unchecked.
    if (!characters || !lines || has_null(characters) || has_null(lines)) return 0;
    int d = low16(resolution);
    for (int i = 0; i < lines->count; ++i) lines->items[i]->mark = 1;
    for (int i = 0; i < characters->count; ++i) {
        obj* c = characters->items[i];
        if (c->state != OCR_STATE_FREE || c->owners.count != 2) continue;
        obj *R = c->owners.items[0], *Q = c->owners.items[1];
        // Where two lines cross in a character, one lying wholly inside the other is dropped. Two
        // lines with equal boxes contain each other, so both go.
        if (Q->x1 >= R->x1 && Q->y1 >= R->y1 && Q->x2 <= R->x2 && Q->y2 <= R->y2) Q->mark = 0;
        if (R->x1 >= Q->x1 && R->y1 >= Q->y1 && R->x2 <= Q->x2 && R->y2 <= Q->y2) R->mark = 0;
    }
    if (drop_lines(characters, lines)) return 1;
    for (int i = 0; i < characters->count; ++i) {
        obj* c = characters->items[i];
        if (c->state != OCR_STATE_FREE) continue;
        if (c->owners.count == 2) {
            const obj *R = c->owners.items[0], *Q = c->owners.items[1];
            // R is the horizontal owner and Q the vertical one. If either is a lone character, the
            // other needs more than 3 to decide: 6 against 1 gives horizontal, 3 against 1 gives
            // no direction.
            int nr = R->children.count, nq = Q->children.count;
            if (nr < 2 || nq < 2)
                c->direction = nq == 1 && nr > 3 ? 1 : nr == 1 && nq > 3 ? 2 : 0;
            else
                c->direction = Q->gap < R->gap ? 2 : 1;
        } else if (c->owners.count == 1) {
            c->direction = c->owners.items[0]->direction;
        } else {
            c->direction = 0;
        }
    }
    int m = min_side(d), floor_size = min_mean_size(d);
    for (int i = 0; i < lines->count; ++i) {
        obj* l = lines->items[i];
        // Lines accepted earlier keep their mark of 1.
        if (l->state != OCR_STATE_CHAIN) continue;
        int n = l->children.count, same = 0;
        long long sizes = 0;
        for (int k = 0; k < n; ++k) {
            const obj* c = l->children.items[k];
            if (c->direction == l->direction) ++same;
            sizes += imax(width(c), height(c));
        }
        int w = width(l), h = height(l);
        bool elongated = l->direction == OCR_DIR_HORIZONTAL ? w >= 3 * h : h >= 3 * w;
        // At least 4 characters, 70 percent of them voting for this direction: 7 of 10 gives 70
        // and passes, 9 of 13 gives 69 and fails. Testing n first also keeps the divisions away
        // from zero.
        bool keep = n > 3 && same * 100 / n > 69 && elongated && w >= m && h >= m && sizes / n >= floor_size;
        l->mark = keep ? 1 : 0;
    }
    return finish_validation(characters, lines);
}

int segline_revalidate_seed_lines(ocr_object_list* characters, ocr_object_list* lines, int32_t resolution) {
    if (!characters || !lines || has_null(characters) || has_null(lines)) return 0;
    int m = min_side(low16(resolution));
    for (int i = 0; i < lines->count; ++i) {
        obj* l = lines->items[i];
        l->mark = 1;
        if (l->state != OCR_STATE_CHAIN) continue;
        // The search passes over lines in the chain state, so the nearest line is one accepted
        // before. Where no such line exists, every new seed is dropped.
        const obj* nearest = segline_find_nearest(l, lines);
        bool keep = nearest && nearest->direction == l->direction && l->children.count > 2 && width(l) >= m &&
                    height(l) >= m;
        l->mark = keep ? 1 : 0;
    }
    return finish_validation(characters, lines);
}

int segline_make_single_lines(ocr_object_list* characters, ocr_object_list* lines) {
    // The fallback of 1 has no effect here: the untyped form takes horizontal when there is no
    // line to copy from.
    return single_lines(characters, lines, 1, false);
}

int segline_make_single_lines_typed(ocr_object_list* characters, ocr_object_list* lines, int fallback) {
    return single_lines(characters, lines, fallback, true);
}

// ---- Line growth.
int segline_find_extensions(ocr_object_list* characters, ocr_object_list* lines) {
    return find_extensions(characters, lines, false);
}
int segline_find_extensions_aligned(ocr_object_list* characters, ocr_object_list* lines) {
    return find_extensions(characters, lines, true);
}

// Settles which line gets a character that several lines want, then attaches the winners. While
// claims are open, the line points to the character and the character points back to the line, and
// both ends have to be changed together. Expects the candidates left on the lines by the find
// step.
int segline_claim_extensions(ocr_object_list* characters, ocr_object_list* lines, int* status) {
    if (status) *status = 0;
    if (!characters || !lines) return 0;
    for (int i = 0; i < characters->count; ++i) {
        obj* c = characters->items[i];
        if (c && c->state == OCR_STATE_FREE) {
            // On a character, mark 0 means unclaimed, 255 claimed by a line it precedes (held in
            // next_h), and 1 claimed by a line it follows (held in next_v). Old neighbour links
            // are wiped, as the same fields are reused.
            c->mark = 0;
            c->next_h = c->next_v = nullptr;
        }
    }
    for (int i = 0; i < lines->count; ++i) {
        obj* L = lines->items[i];
        if (!L) continue;
        bool along_x = L->direction == OCR_DIR_HORIZONTAL;
        if (obj* c = L->next_h) {  // before candidate
            // The distance between line and character, kept in the character's gap for as long as
            // the claim stands: a line starting at 100 and a character ending at 90 give 10.
            uint16_t a = uint16_t(along_x ? L->x1 - c->x2 : L->y1 - c->y2);
            if (c->mark == 0) {
                c->next_h = L;
                c->mark = 255;
                c->gap = a;
            } else if (c->mark == 255) {
                if (a < c->gap) {
                    // The nearer line takes over, and the earlier claimant loses its candidate. On
                    // equal distance the earlier one keeps it.
                    c->next_h->next_h = nullptr;
                    c->next_h = L;
                    c->gap = a;
                } else {
                    L->next_h = nullptr;
                }
            } else if (a < c->gap) {
                // The character was claimed from its other side, so the loser's reference sits in
                // next_v, and the claim changes sides.
                c->next_v->next_v = nullptr;
                c->next_v = nullptr;
                c->mark = 255;
                c->next_h = L;
                c->gap = a;
            } else {
                L->next_h = nullptr;
            }
        }
        if (obj* c = L->next_v) {  // after candidate
            uint16_t a = uint16_t(along_x ? c->x1 - L->x2 : c->y1 - L->y2);
            if (c->mark == 0) {
                c->next_v = L;
                c->mark = 1;
                c->gap = a;
            } else if (c->mark == 1) {
                if (a < c->gap) {
                    c->next_v->next_v = nullptr;
                    c->next_v = L;
                    c->gap = a;
                } else {
                    L->next_v = nullptr;
                }
            } else if (a < c->gap) {
                // The mirror case: a line that wanted this character in front of it loses it to a
                // nearer line that it follows.
                c->next_h->next_h = nullptr;
                c->next_h = nullptr;
                c->mark = 1;
                c->next_v = L;
                c->gap = a;
            } else {
                L->next_v = nullptr;
            }
        }
    }
    int attached = 0;
    for (int i = 0; i < lines->count; ++i) {
        obj* L = lines->items[i];
        if (!L) continue;
        // After the contest each character is named by a single line, so none can be attached
        // twice here.
        for (obj* c : {L->next_h, L->next_v}) {
            if (!c) continue;
            if (segline_list_append(&L->children, c)) {
                // The count is withheld on failure; extensions attached before this point stay
                // attached.
                if (status) *status = 1;
                return 0;
            }
            c->state = OCR_STATE_ATTACHED;
            c->direction = L->direction;
            // Claim links are removed from both sides, so the next linking or pairing starts
            // clean.
            c->next_h = c->next_v = nullptr;
            ++attached;
        }
        L->next_h = L->next_v = nullptr;
    }
    return attached;
}

// ---- Successor pairing.
int segline_pair_objects(ocr_object_list* list, const segline_pairing& p) {
    if (!list || list->count == 0) return 0;
    if (has_null(list)) return 0;
    obj** items = list->items;
    for (int i = 0; i < list->count; ++i) items[i]->next_h = items[i]->next_v = nullptr;
    segline_grid grid;
    if (segline_grid_build(list, &grid)) return 1;
    for (int i = 0; i < list->count; ++i) {
        obj* a = items[i];
        // Window axis: x when the reach runs along x.
        bool key_x = p.key_x(a);
        bool win_x = p.window_x(a);
        // Must be no less than the reach for any single partner, as objects outside this window
        // are not looked at.
        int rmax = p.max_reach(a, list);
        int across = p.across ? p.across(a) : 0;
        int wx1 = a->x1, wy1 = a->y1, wx2 = a->x2, wy2 = a->y2;
        if (win_x) {
            wx1 = imax(wx1 - rmax, 0);
            wx2 += rmax;
            wy1 = imax(wy1 - across, 0);
            wy2 += across;
        } else {
            wy1 = imax(wy1 - rmax, 0);
            wy2 += rmax;
            wx1 = imax(wx1 - across, 0);
            wx2 += across;
        }
        segline_grid_visit(&grid, wx1, wy1, wx2, wy2, [&](int k) {
            obj* b = items[k];
            // Partners share a's direction and lie wholly inside its limit box, so no chain link
            // crosses that border.
            if (b == a || b->direction != a->direction || !inside_box(b, a->limit)) return;
            int r = p.reach(a, b, list);
            // A rule can exclude a pair by giving a negative reach.
            if (r < 0) return;
            // Along and across coordinates of the window axis.
            int a_lo = win_x ? a->x1 : a->y1, a_hi = win_x ? a->x2 : a->y2;
            int b_lo = win_x ? b->x1 : b->y1, b_hi = win_x ? b->x2 : b->y2;
            int ac_lo = win_x ? a->y1 : a->x1, ac_hi = win_x ? a->y2 : a->x2;
            int bc_lo = win_x ? b->y1 : b->x1, bc_hi = win_x ? b->y2 : b->x2;
            // The successor has to meet the area from a's start to r beyond its end; the
            // predecessor test below mirrors this. An overlapping object can be a candidate for
            // both.
            bool successor = b_hi >= a_lo && bc_hi >= ac_lo && b_lo <= a_hi + r && bc_lo <= ac_hi + across;
            bool predecessor = b_hi >= imax(a_lo - r, 0) && bc_hi >= imax(ac_lo - across, 0) && b_lo <= a_hi &&
                               bc_lo <= ac_hi;
            if (successor) {
                int key = key_x ? b->x1 : b->y1;
                // The cheap position test runs before the rule tests, and a candidate failing a
                // rule leaves the earlier choice in place. An object met again in another cell is
                // not strictly nearer than itself, so repeated visits change nothing.
                if (!a->next_h || key < (key_x ? a->next_h->x1 : a->next_h->y1))
                    if ((!p.size_rule || p.size_rule(a, b)) && (!p.test || p.test(a, b, list))) a->next_h = b;
            }
            if (predecessor) {
                int key = key_x ? b->x2 : b->y2;
                if (!a->next_v || key > (key_x ? a->next_v->x2 : a->next_v->y2))
                    if ((!p.size_rule || p.size_rule(a, b)) && (!p.test || p.test(a, b, list))) a->next_v = b;
            }
        });
    }
    for (int i = 0; i < list->count; ++i) {
        obj* a = items[i];
        // A link survives if the successor chose a as its predecessor and the optional keep rule
        // agrees. next_v must stay intact until this loop has finished.
        if (a->next_h && (a->next_h->next_v != a || (p.keep && !p.keep(a, a->next_h)))) a->next_h = nullptr;
    }
    for (int i = 0; i < list->count; ++i) items[i]->next_v = nullptr;
    segline_grid_free(&grid);
    return 0;
}

namespace {

bool line_key_x(const obj* a) { return a->direction == OCR_DIR_HORIZONTAL; }
// With char_size 30 and gap 10 the next line may start up to 20 pixels away.
int half_reach(const obj* a) { return int(0.5 * (a->char_size + a->gap)); }
int line_reach(const obj* a, const obj*, const ocr_object_list*) { return half_reach(a); }
int line_max_reach(const obj* a, const ocr_object_list*) { return half_reach(a); }
// The largest right or bottom edge in the list, so the search window covers everything along the
// line's direction.
int far_reach(const obj* a, const obj*, const ocr_object_list* list) {
    int r = 0;
    for (int i = 0; i < list->count; ++i)
        r = imax(r, a->direction == OCR_DIR_HORIZONTAL ? list->items[i]->x2 : list->items[i]->y2);
    return r;
}
// far_reach does not look at the candidate, so null can stand in for it.
int far_max_reach(const obj* a, const ocr_object_list* list) { return far_reach(a, nullptr, list); }

// Larger / smaller S within 1.5, or the smaller (the candidate on equal sizes) is a single
// character beside a longer line.
bool near_sizes(const obj* a, const obj* b) {
    int sa = a->char_size, sb = b->char_size;
    int lo = imin(sa, sb), hi = imax(sa, sb);
    // Sizes 20 and 30 give 1.5 and pass; 20 and 32 give 1.6, which fails here but passes the loose
    // rule. A size of 0 can pass through the single-character case alone.
    if (lo > 0 && double(hi) / lo <= 1.5) return true;
    const obj* smaller = sb <= sa ? b : a;
    const obj* other = smaller == b ? a : b;
    return smaller->children.count == 1 && other->children.count > 1;
}
bool loose_sizes(const obj* a, const obj* b) {
    int sa = a->char_size, sb = b->char_size;
    const obj* smaller = sb <= sa ? b : a;
    const obj* other = smaller == b ? a : b;
    if (smaller->children.count == 1 && other->children.count > 1) return true;
    int lo = imin(sa, sb), hi = imax(sa, sb);
    return lo > 0 && double(hi) / lo <= 1.6;
}
bool continues_test(const obj* a, const obj* b, const ocr_object_list*) { return segline_continues_line(a, b); }
bool loose_test(const obj* a, const obj* b, const ocr_object_list*) { return segline_continues_line_loose(a, b); }
bool far_test(const obj* a, const obj* b, const ocr_object_list* list) {
    return segline_no_obstacle_between(a, b, list);
}

}  // namespace

int segline_pair_lines_near(ocr_object_list* lines) {
    segline_pairing p{line_key_x, line_key_x, line_reach, line_max_reach, nullptr, near_sizes, nullptr, nullptr};
    return segline_pair_objects(lines, p);
}
int segline_pair_lines_near_aligned(ocr_object_list* lines) {
    segline_pairing p{line_key_x, line_key_x, line_reach, line_max_reach, nullptr, near_sizes, continues_test, nullptr};
    return segline_pair_objects(lines, p);
}
int segline_pair_lines_far(ocr_object_list* lines) {
    // The reach spans the whole list, so the obstacle test is what keeps lines with something
    // between them apart.
    segline_pairing p{line_key_x, line_key_x, far_reach, far_max_reach, nullptr, near_sizes, far_test, nullptr};
    return segline_pair_objects(lines, p);
}
int segline_pair_lines_loose(ocr_object_list* lines) {
    segline_pairing p{line_key_x, line_key_x, line_reach, line_max_reach, nullptr, loose_sizes, loose_test, nullptr};
    return segline_pair_objects(lines, p);
}

namespace {
void mark_heads(ocr_object_list* list) {
    // Marks 1 on objects nobody links to and 0 on the rest. Needs a list without holes, which the
    // callers check first.
    for (int i = 0; i < list->count; ++i) list->items[i]->mark = 1;
    for (int i = 0; i < list->count; ++i)
        if (list->items[i]->next_h) list->items[i]->next_h->mark = 0;
}
}  // namespace

// Folds every chain along next_h into its first object, which takes over the children, and removes
// the emptied followers from the list. Returns how many objects were merged away: links A to B to
// C beside a lone D give 2 and leave A and D.
int segline_merge_chains(ocr_object_list* list, int* status) {
    if (status) *status = 0;
    if (!list || list->count == 0 || has_null(list)) return 0;
    mark_heads(list);
    enum : int16_t { VISITED = 2, WALKING = 3 };
    int merged = 0;
    for (int i = 0; i < list->count; ++i) {
        obj* h = list->items[i];
        if (h->mark != 1) continue;
        h->mark = WALKING;
        // A link back to a visited object ends the walk, so a cycle cannot loop forever.
        for (obj* p = h->next_h; p && p->mark == 0; p = p->next_h) {
            p->mark = VISITED;
            for (int k = 0; k < p->children.count; ++k) {
                obj* child = p->children.items[k];
                // A child already held by the head is not added again, so overlapping groups leave
                // no duplicates.
                if (segline_list_holds(&h->children, child)) continue;
                if (segline_list_append(&h->children, child)) {
                    if (status) *status = 1;
                    // Free nothing: the objects walked so far keep their own children too.
                    for (int j = 0; j < list->count; ++j) list->items[j]->mark = 1;
                    return 0;
                }
                // Only children that named p as their parent are redirected; one that belongs
                // elsewhere keeps its parent.
                if (child && child->parent == p) child->parent = h;
            }
            ++merged;
        }
        h->mark = 1;
    }
    // Objects of a cycle without a head were never walked: they stay.
    for (int i = 0; i < list->count; ++i) {
        obj* o = list->items[i];
        // Turns the walk marks into keep flags for the removal: followers get 0, heads and
        // unwalked objects 1.
        o->mark = o->mark == VISITED ? 0 : 1;
    }
    if (segline_list_remove_marked(list, 0)) {
        if (status) *status = 1;
        return 0;
    }
    return merged;
}

int segline_count_chain_heads(ocr_object_list* list, int* status) {
    if (status) *status = 0;
    if (!list || has_null(list)) return 0;
    mark_heads(list);
    int heads = 0;
    // A lone object counts as a chain of one, so fewer heads mean that the pairing joined more.
    for (int i = 0; i < list->count; ++i) heads += list->items[i]->mark == 1;
    return heads;
}
