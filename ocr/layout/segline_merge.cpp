// Line consolidation: overlap classes and their merging, attaching free characters to the
// lines they touch, merging the children of a line that overlap along it, and the sweep
// count and sort orders the overlap removal uses.
#include <stdlib.h>

#include "memcorewrapper.h"
#include "segline.h"
#include "segline_grid.h"

namespace {

using obj = ocr_layout_object;

// Equal edges pass. The test is one-way: o can fit holder's limit while holder does not fit o's,
// so argument order matters.
bool inside_limit(const obj* o, const obj* holder) {
    return o->x1 >= holder->limit.x1 && o->y1 >= holder->limit.y1 && holder->limit.x2 >= o->x2 &&
           holder->limit.y2 >= o->y2;
}

// Builds each object's overlap class in its group list and returns 1 if some pair overlapped. A 0
// can mean an empty list, a null entry, no overlap or a failure; only the failure sets status to
// 1.
int find_overlapping(ocr_object_list* list, int* status, bool in_limit) {
    if (status) *status = 0;
    if (!list || list->count == 0) return 0;
    for (int i = 0; i < list->count; ++i)
        if (!list->items[i]) return 0;
    segline_grid grid;
    if (segline_grid_build(list, &grid)) {
        if (status) *status = 1;
        return 0;
    }
    bool failed = false, found = false;
    for (int i = 0; i < list->count && !failed; ++i) {
        obj* o = list->items[i];
        segline_list_clear(&o->group);
        failed = segline_list_append(&o->group, o) != 0;
    }
    for (int i = 0; i < list->count && !failed; ++i) {
        obj* I = list->items[i];
        // Only objects whose boxes meet I's can join its class (and no box moves here).
        segline_grid_visit_meeting(&grid, I->x1, I->y1, I->x2, I->y2, [&](int j) {
            // A pair is handled when i is its later index. The visitor returns nothing, so after a
            // failure the remaining calls drop out on the flag.
            if (failed || j >= i) return;
            obj* J = list->items[j];
            if (!segline_boxes_intersect(I, J) || J->direction != I->direction) return;
            if (in_limit && !inside_limit(J, I)) return;
            // Only this pair ends with equal lists. If A meets B and B meets C, in list order, A
            // keeps {A, B} while B and C hold {A, B, C}. merge_classes still joins the three,
            // because C later absorbs A along with what A took from B.
            if (segline_list_union(&J->group, &I->group) || segline_list_copy(&I->group, &J->group)) {
                failed = true;
                return;
            }
            found = true;
        });
    }
    segline_grid_free(&grid);
    if (failed) {
        if (status) *status = 1;
        return 0;
    }
    if (!found)
        for (int i = 0; i < list->count; ++i) segline_list_clear(&list->items[i]->group);
    return found ? 1 : 0;
}

// Moves the children of p into h (those h does not hold yet); children that had p as
// parent get h.
int absorb(obj* h, obj* p) {
    // p's own list is only read, so a later holder can collect the same children. The parent test
    // leaves alone a child that an earlier holder has taken over.
    for (int c = 0; c < p->children.count; ++c) {
        obj* child = p->children.items[c];
        if (segline_list_append_unique(&h->children, child)) return 1;
        if (child && child->parent == p) child->parent = h;
    }
    return 0;
}

// An object still marked 1 when reached becomes a holder and takes the children of its group
// members, whose marks drop to 0. A holder may itself be absorbed later, handing on what it
// gathered. Boxes are not refitted here.
int merge_classes(ocr_object_list* list, bool once) {
    if (!list) return 0;
    for (int i = 0; i < list->count; ++i)
        if (list->items[i]) list->items[i]->mark = 1;
    for (int i = 0; i < list->count; ++i) {
        obj* h = list->items[i];
        if (!h || h->mark != 1 || h->group.count == 0) continue;
        for (int g = 0; g < h->group.count; ++g) {
            obj* p = h->group.items[g];
            if (!p || p == h) continue;
            // With once, an absorbed member gives its children to no second holder. Without it,
            // two holders listing the same member both get its children.
            if (once && p->mark == 0) continue;
            p->mark = 0;
            if (absorb(h, p)) return 1;
        }
    }
    if (segline_list_remove_marked(list, 0)) return 1;
    for (int i = 0; i < list->count; ++i)
        if (list->items[i]) segline_list_clear(&list->items[i]->group);
    return 0;
}

// Records each contact on both sides, in the line's group and the character's owners, and leaves
// the character free so it can collect several lines. The overlap classes use the same group
// field, so it must be empty on entry or leftovers would later be attached as children.
int link_units(ocr_object_list* characters, ocr_object_list* lines, bool in_limit) {
    if (!characters || !lines) return 0;
    for (int i = 0; i < lines->count; ++i)
        if (!lines->items[i]) return 0;
    segline_grid grid;
    if (segline_grid_build(lines, &grid)) return 1;
    int code = 0;
    for (int i = 0; i < characters->count && !code; ++i) {
        obj* c = characters->items[i];
        if (!c || c->state != OCR_STATE_FREE) continue;
        // Only lines whose boxes meet the character's take it (and no box moves here).
        segline_grid_visit_meeting(&grid, c->x1, c->y1, c->x2, c->y2, [&](int j) {
            obj* line = lines->items[j];
            if (code || !segline_boxes_intersect(c, line)) return;
            if (in_limit && !inside_limit(c, line)) return;
            if (segline_list_append_unique(&line->group, c) || segline_list_append_unique(&c->owners, line)) code = 1;
        });
    }
    segline_grid_free(&grid);
    return code;
}

struct sweep_event {
    int coordinate;
    int start;  // 1 start, 0 end
    int index;  // into the objects, count for the reference
};

// At equal coordinates starts sort before ends, so boxes that only touch count as overlapping
// along x. With a reference from 10 to 20 and an object from 20 to 30, the object opens before the
// reference closes.
int compare_events(const void* pa, const void* pb) {
    const auto* a = static_cast<const sweep_event*>(pa);
    const auto* b = static_cast<const sweep_event*>(pb);
    if (a->coordinate != b->coordinate) return a->coordinate < b->coordinate ? -1 : 1;
    return b->start - a->start;
}

}  // namespace

int segline_find_overlapping_lines(ocr_object_list* list, int* status) { return find_overlapping(list, status, false); }

int segline_find_overlapping_lines_in_limit(ocr_object_list* list, int* status) {
    return find_overlapping(list, status, true);
}

int segline_merge_overlap_classes(ocr_object_list* list) { return merge_classes(list, false); }

int segline_merge_overlap_classes_once(ocr_object_list* list) { return merge_classes(list, true); }

int segline_link_units_to_lines(ocr_object_list* characters, ocr_object_list* lines) {
    return link_units(characters, lines, false);
}

int segline_link_units_to_lines_in_limit(ocr_object_list* characters, ocr_object_list* lines) {
    return link_units(characters, lines, true);
}

// Settles the links recorded by link_units. A character linked to one line is attached to it; one
// linked to several is taken out of those lines' groups and stays free. That pass must finish
// before the groups are read below.
int segline_attach_linked_units(ocr_object_list* characters, ocr_object_list* lines) {
    if (!characters || !lines) return 0;
    for (int i = 0; i < characters->count; ++i) {
        obj* c = characters->items[i];
        if (!c) continue;
        if (c->owners.count > 1)
            for (int k = 0; k < c->owners.count; ++k)
                if (c->owners.items[k] && segline_list_remove(&c->owners.items[k]->group, c)) return 1;
        segline_list_clear(&c->owners);
    }
    for (int i = 0; i < lines->count; ++i) {
        obj* line = lines->items[i];
        if (!line) continue;
        for (int k = 0; k < line->group.count; ++k) {
            obj* c = line->group.items[k];
            if (segline_list_append(&line->children, c)) return 1;
            c->direction = line->direction;
            c->state = OCR_STATE_ATTACHED;
            c->parent = line;
        }
        segline_list_clear(&line->group);
    }
    return 0;
}

// Within a line, children whose ranges overlap along its direction are joined into the first of
// them, which takes over their children. The children's groups must be empty on entry, since the
// runs are collected there.
int segline_merge_units_in_lines(ocr_object_list* children, ocr_object_list* parents) {
    if (!parents) return 0;
    for (int i = 0; i < parents->count; ++i) {
        obj* P = parents->items[i];
        if (!P || (P->direction != OCR_DIR_HORIZONTAL && P->direction != OCR_DIR_VERTICAL)) continue;
        int n = P->children.count;
        if (n == 0) continue;
        bool horizontal = P->direction == OCR_DIR_HORIZONTAL;
        obj** kids = P->children.items;
        // The comparers dereference the entries, so nulls must be ruled out before the sort.
        for (int k = 0; k < n; ++k)
            if (!kids[k]) return 14;
        qsort(kids, size_t(n), sizeof(obj*), horizontal ? segline_compare_x1 : segline_compare_y1);
        for (int k = 0; k < n; ++k) kids[k]->mark = 1;
        // b is the head of the current run. Each child is tested against the whole run because a
        // long early child can reach past later ones: with ranges 0 to 100, 10 to 20 and 50 to 60,
        // the third misses the second but meets the first.
        int b = 0;
        for (int k = 1; k < n; ++k) {
            bool joined = false;
            for (int l = b; l < k && !joined; ++l) {
                bool overlap = horizontal ? segline_x_ranges_overlap(kids[k], kids[l])
                                          : segline_y_ranges_overlap(kids[k], kids[l]);
                if (!overlap) continue;
                if (segline_list_append(&kids[b]->group, kids[k])) return 1;
                kids[k]->mark = 0;
                joined = true;
            }
            if (!joined) b = k;
        }
        // Joined children stay in P's list until this loop ends, because kids points into that
        // list's storage.
        for (int k = 0; k < n; ++k) {
            obj* c = kids[k];
            if (c->mark == 0) {
                if (segline_list_remove(children, c)) return 1;
            } else {
                for (int g = 0; g < c->group.count; ++g)
                    if (absorb(c, c->group.items[g])) return 1;
            }
        }
        if (segline_list_remove_marked(&P->children, 0)) return 1;
        for (int k = 0; k < P->children.count; ++k) segline_list_clear(&P->children.items[k]->group);
    }
    segline_fit_boxes_to_children(children);
    return 0;
}

// When the boxes do not meet, other is still set and the remaining fields are zero.
void segline_box_intersection(ocr_intersection* record, const obj* a, obj* b) {
    record->other = b;
    if (!segline_boxes_intersect(a, b)) {
        record->x1 = record->y1 = record->x2 = record->y2 = 0;
        record->cx = record->cy = 0;
        record->area = 0;
        return;
    }
    // For x ranges 0 to 10 and 6 to 20, with both y ranges 0 to 4, the overlap is 6 to 10 by 0 to
    // 4, its centre 8, 2 and its area 16.
    int ix1 = a->x1 > b->x1 ? a->x1 : b->x1, iy1 = a->y1 > b->y1 ? a->y1 : b->y1;
    int ix2 = a->x2 < b->x2 ? a->x2 : b->x2, iy2 = a->y2 < b->y2 ? a->y2 : b->y2;
    record->x1 = int16_t(ix1);
    record->y1 = int16_t(iy1);
    record->x2 = int16_t(ix2);
    record->y2 = int16_t(iy2);
    record->cx = int16_t(ix1 + (ix2 - ix1) / 2);
    record->cy = int16_t(iy1 + (iy2 - iy1) / 2);
    record->area = double(iy2 - iy1) * double(ix2 - ix1);
}

// Sweeps the sorted x edges and tests y directly on the objects open at that point. It resets
// excluded on the objects, then sets it to 1 on those counted. The count goes to marked; the
// return value is only a result code.
int segline_count_overlaps_sweep(const obj* reference, obj* const* objects, int count, int* marked) {
    if (marked) *marked = 0;
    if (!reference || count < 0 || (count > 0 && !objects)) return 14;
    for (int i = 0; i < count; ++i) {
        if (!objects[i]) return 14;
        objects[i]->excluded = 0;
    }
    int total = count + 1;
    auto* events = static_cast<sweep_event*>(ocr_mem_malloc(size_t(total) * 2 * sizeof(sweep_event), OCR_MEM_HERE));
    // Active objects as a packed set: position of each object in it, -1 when inactive.
    auto* active = static_cast<int*>(ocr_mem_malloc(size_t(total) * 2 * sizeof(int), OCR_MEM_HERE));
    if (!events || !active) {
        if (events) ocr_mem_free(events, OCR_MEM_HERE);
        if (active) ocr_mem_free(active, OCR_MEM_HERE);
        return 1;
    }
    int* position = active + total;
    for (int i = 0; i < total; ++i) {
        const obj* o = i < count ? objects[i] : reference;
        events[2 * i] = {o->x1, 1, i};
        events[2 * i + 1] = {o->x2, 0, i};
        position[i] = -1;
    }
    qsort(events, size_t(total) * 2, sizeof(sweep_event), compare_events);
    int active_count = 0, found = 0, code = 0;
    bool counting = false;
    for (int e = 0; e < total * 2; ++e) {
        const sweep_event& ev = events[e];
        if (ev.start) {
            position[ev.index] = active_count;
            active[active_count++] = ev.index;
            // Objects opened earlier wait uncounted in the active set; the reference's start
            // triggers the scan that picks up those still open. The excluded flag keeps later
            // scans from counting them twice.
            if (ev.index == count) counting = true;
            if (!counting) continue;
            for (int a = 0; a < active_count; ++a) {
                int idx = active[a];
                if (idx == count) continue;
                obj* o = objects[idx];
                if (o == reference || o->excluded == 1 || !segline_y_ranges_overlap(o, reference)) continue;
                o->excluded = 1;
                ++found;
            }
        } else {
            int at = position[ev.index];
            // An end met before its start means x2 is less than x1, as in a box from 8 to 5.
            if (at < 0) {
                code = 14;
                break;
            }
            // The last active entry fills the hole: removing 5 from 3, 5, 7 leaves 3, 7. The -1
            // must be written last, because when the removed entry is itself the last one, the
            // line before stores its old position again.
            int last = active[--active_count];
            active[at] = last;
            position[last] = at;
            position[ev.index] = -1;
            if (ev.index == count) break;
        }
    }
    ocr_mem_free(events, OCR_MEM_HERE);
    ocr_mem_free(active, OCR_MEM_HERE);
    if (code) return code;
    if (marked) *marked = found;
    return 0;
}

int segline_compare_x1(const void* a, const void* b) {
    return int((*static_cast<obj* const*>(a))->x1) - int((*static_cast<obj* const*>(b))->x1);
}

int segline_compare_y1(const void* a, const void* b) {
    return int((*static_cast<obj* const*>(a))->y1) - int((*static_cast<obj* const*>(b))->y1);
}

int segline_compare_x1_y1(const void* a, const void* b) {
    const obj* p = *static_cast<obj* const*>(a);
    const obj* q = *static_cast<obj* const*>(b);
    if (p->x1 != q->x1) return int(p->x1) - int(q->x1);
    return int(p->y1) - int(q->y1);
}

// Sorts the records themselves, smallest area first. Areas are compared, not subtracted, because
// their difference may not fit the int result.
int segline_compare_intersection(const void* a, const void* b) {
    const auto* p = static_cast<const ocr_intersection*>(a);
    const auto* q = static_cast<const ocr_intersection*>(b);
    if (p->area != q->area) return p->area < q->area ? -1 : 1;
    if (p->x1 != q->x1) return p->x1 - q->x1;
    return p->y1 - q->y1;
}
