/*
 * Sweeps a line along x over inclusive boxes to merge overlapping ones, to record which boxes
 * contain which, and to collect components for the boxes of a second set. A box becomes a start
 * event at x1 and an end event at x2; between the two it sits in a linked list of active boxes,
 * against which newcomers are compared. Merging repeats its sweep until a pass changes nothing,
 * while the other two jobs need one sweep. Boxes must have x1 <= x2, so that a start comes before
 * its end. The public functions returning int give 1 when memory runs out.
 */
#include "nest2d.h"

#include <string.h>

#include <algorithm>
#include <memory>
#include <new>

#include "memcorewrapper.h"

namespace {

// Sorted by coordinate, then set (components first), then starts before ends; equal keys
// by index, so that the sweep is the same on every run.
struct sweep_event {
    uint16_t coord;
    uint8_t set;
    // Within one set, starts sort first so that boxes sharing a single column still meet: with x
    // ranges 0..5 and 5..9 the second starts while the first is still in the list.
    uint8_t kind;  // 1 start, 2 end
    uint32_t index;
};
// merge_work::make sizes its array of uint64_t keys with sizeof(sweep_event), so it depends on
// this.
static_assert(sizeof(sweep_event) == sizeof(uint64_t), "an event is as large as its key");
// The coordinate sits from bit 40, the set from 36, the kind from 32 and the index below.
// Coordinate 5, set 0, kind 1, index 3 gives 0x50100000003. Set and kind must stay below 16.
inline uint64_t event_key(const sweep_event& e) {
    return (uint64_t(e.coord) << 40) | (uint64_t(e.set) << 36) | (uint64_t(e.kind) << 32) | e.index;
}
// The keys are unique (they hold the index) and hold every field: sorting them alone and
// unpacking gives the order a sort of the records gives, at a fraction of the moves.
void sort_events(sweep_event* e, size_t n) {
    // Without memory for the keys the records are sorted in place into the same order, so there is
    // no failure to report.
    std::unique_ptr<uint64_t[]> keys(new (std::nothrow) uint64_t[n ? n : 1]);
    if (!keys) {
        std::sort(e, e + n, [](const sweep_event& a, const sweep_event& b) { return event_key(a) < event_key(b); });
        return;
    }
    for (size_t i = 0; i < n; ++i) keys[i] = event_key(e[i]);
    std::sort(keys.get(), keys.get() + n);
    for (size_t i = 0; i < n; ++i) {
        const uint64_t k = keys[i];
        e[i] = {uint16_t(k >> 40), uint8_t((k >> 36) & 0xF), uint8_t((k >> 32) & 0xF), uint32_t(k)};
    }
}

// Both ends are inclusive: rows 0..4 and 4..9 meet, 0..4 and 5..9 do not.
bool rows_meet(uint16_t ay1, uint16_t ay2, uint16_t by1, uint16_t by2) { return by2 >= ay1 && ay2 >= by1; }

// Runs merge passes over cur[0..n) until one merges nothing; returns the final count and
// leaves the final boxes in *cur. The events are sorted as their keys (event_key) in place.
int merge_passes(nest2d_box*& cur, nest2d_box*& spare, int n, uint64_t* events) {
    // One pass may not be enough, because its events keep the old coordinates while boxes grow.
    // Take D at x 0..9, y 0..1, A at x 1..3, y 0..5 and E at x 5..8, y 4..5. A absorbs D but
    // leaves at 3, and D does not meet E. In the second pass A spans x 0..9 and E absorbs it; the
    // third changes nothing and ends the loop.
    for (;;) {
        for (int i = 0; i < n; ++i) {
            events[2 * i] = event_key({cur[i].x1, 0, 1, uint32_t(i)});
            events[2 * i + 1] = event_key({cur[i].x2, 0, 2, uint32_t(i)});
        }
        std::sort(events, events + size_t(n) * 2);
        nest2d_box* head = nullptr;
        for (int k = 0; k < 2 * n; ++k) {
            nest2d_box* a = &cur[uint32_t(events[k])];
            if (((events[k] >> 32) & 0xF) == 1) {
                for (nest2d_box* d = head; d; d = d->next) {
                    if (rows_meet(a->y1, a->y2, d->y1, d->y2)) {
                        a->x1 = std::min(a->x1, d->x1);
                        a->y1 = std::min(a->y1, d->y1);
                        a->x2 = std::max(a->x2, d->x2);
                        a->y2 = std::max(a->y2, d->y2);
                        // d stays in the list until its own end event unlinks it. Another box
                        // starting meanwhile may overwrite absorbed_by, which does no harm because
                        // nest2d_collect_unmerged tests it just for null.
                        d->absorbed_by = a;
                    }
                }
                a->prev = nullptr;
                a->next = head;
                if (head) head->prev = a;
                head = a;
            } else {
                if (a->prev)
                    a->prev->next = a->next;
                else
                    head = a->next;
                if (a->next) a->next->prev = a->prev;
                a->prev = a->next = nullptr;
            }
        }
        uint16_t m = 0;
        nest2d_collect_unmerged(cur, n, spare, &m);
        std::swap(cur, spare);
        if (m == n) return n;
        n = m;
    }
}

void load_boxes(const ocr_cc_rect* c, int n, nest2d_box* b) {
    for (int i = 0; i < n; ++i) b[i] = {nullptr, nullptr, c[i].x1, c[i].y1, c[i].x2, c[i].y2, uint16_t(i), nullptr};
}

// The destructor releases the buffers on each return path, also after a make that failed halfway.
// Callers swap local copies of a and b, so the members keep the original pointers.
struct merge_work {
    nest2d_box* a = nullptr;
    nest2d_box* b = nullptr;
    uint64_t* e = nullptr;  // event keys
    bool make(size_t n) {
        const size_t m = n ? n : 1;
        a = static_cast<nest2d_box*>(ocr_mem_malloc(m * sizeof(nest2d_box), OCR_MEM_HERE));
        b = static_cast<nest2d_box*>(ocr_mem_malloc(m * sizeof(nest2d_box), OCR_MEM_HERE));
        e = static_cast<uint64_t*>(ocr_mem_malloc(2 * m * sizeof(sweep_event), OCR_MEM_HERE));
        return a && b && e;
    }
    ~merge_work() {
        ocr_mem_free(a, OCR_MEM_HERE);
        ocr_mem_free(b, OCR_MEM_HERE);
        ocr_mem_free(e, OCR_MEM_HERE);
    }
};

}  // namespace

void nest2d_collect_unmerged(const nest2d_box* from, int count, nest2d_box* to, uint16_t* out_count) {
    uint16_t m = 0;
    for (int i = 0; i < count; ++i) {
        if (from[i].absorbed_by) continue;
        to[m] = from[i];
        to[m].prev = to[m].next = to[m].absorbed_by = nullptr;
        to[m].index = m;
        ++m;
    }
    *out_count = m;
}

// The components are copied into the work buffer before anything is written, so *output may be the
// components array itself. When memory runs out, *output and *out_count stay as they were.
int nest2d_merge_overlapping_boxes(const ocr_cc_rect* components, uint16_t count, ocr_cc_rect** output,
                                   uint16_t* out_count) {
    merge_work w;
    if (!w.make(count)) return 1;
    load_boxes(components, count, w.a);
    nest2d_box* cur = w.a;
    nest2d_box* spare = w.b;
    const int n = count ? merge_passes(cur, spare, count, w.e) : 0;
    ocr_cc_rect* out = *output;
    for (int i = 0; i < n; ++i) {
        out[i].x1 = cur[i].x1;
        out[i].y1 = cur[i].y1;
        out[i].x2 = cur[i].x2;
        out[i].y2 = cur[i].y2;
    }
    *out_count = uint16_t(n);
    return 0;
}

// Bands are half-open index ranges between neighbouring entries of band_table, which holds
// *band_count + 1 of them; boxes of different bands do not merge. With entries 0, 3, 5, a first
// band merging into one box and a second keeping its two, the table ends as 0, 1, 3 and *out_count
// is 3.
int nest2d_merge_overlapping_boxes_grouped(const ocr_cc_rect* components, uint16_t count, ocr_cc_rect** output,
                                           uint16_t* out_count, int* band_count, int32_t* band_table) {
    merge_work w;
    if (!w.make(count)) return 1;
    ocr_cc_rect* out = *output;
    int total = 0;
    const int bands = band_count ? *band_count : 0;
    int32_t next_start = bands > 0 ? band_table[0] : 0;
    for (int b = 0; b < bands; ++b) {
        // Clamping keeps the range within the components, and an entry lower than its predecessor
        // gives an empty band.
        const int from = std::max(0, std::min<int>(next_start, count));
        // Must be read before this round overwrites the entry with the running total, since the
        // next band starts at the input value.
        next_start = band_table[b + 1];
        const int to = std::max(from, std::min<int>(next_start, count));
        const int n = to - from;
        load_boxes(components + from, n, w.a);
        nest2d_box* cur = w.a;
        nest2d_box* spare = w.b;
        const int m = n ? merge_passes(cur, spare, n, w.e) : 0;
        for (int i = 0; i < m; ++i, ++total) {
            out[total].x1 = cur[i].x1;
            out[total].y1 = cur[i].y1;
            out[total].x2 = cur[i].x2;
            out[total].y2 = cur[i].y2;
        }
        band_table[b + 1] = total;
    }
    *out_count = uint16_t(total);
    return 0;
}

// Records the pair on both sides, each list growing by one pointer through a new array. The old
// array is freed after the copy, so a failed allocation leaves that list intact. If the second
// append fails, the entry made by the first remains.
int nest2d_add_nesting(nest2d_nest_node* inner, nest2d_nest_node* outer) {
    auto append = [](nest2d_nest_node**& list, int32_t& n, nest2d_nest_node* item) {
        auto* longer = static_cast<nest2d_nest_node**>(
            ocr_mem_malloc(size_t(n + 1) * sizeof(nest2d_nest_node*), OCR_MEM_HERE));
        if (!longer) return false;
        if (n) memcpy(longer, list, size_t(n) * sizeof(nest2d_nest_node*));
        ocr_mem_free(list, OCR_MEM_HERE);
        longer[n++] = item;
        list = longer;
        return true;
    };
    if (!append(inner->containers, inner->container_count, outer)) return 1;
    if (!append(outer->contained, outer->contained_count, inner)) return 1;
    return 0;
}

// Records containment; boxes that merely overlap get no link. The lists point into nodes, so that
// array must not move while they are in use. After a failure the lists made so far remain, for
// nest2d_free_overlap_links to release.
int nest2d_link_overlapping_boxes(const ocr_cc_rect* components, uint16_t count, nest2d_nest_node* nodes) {
    for (int i = 0; i < count; ++i) {
        const ocr_cc_rect& c = components[i];
        nodes[i] = {nullptr, nullptr, nullptr, 0, nullptr, 0, c.x1, c.y1, c.x2, c.y2, uint16_t(i)};
    }
    if (!count) return 0;
    auto* events = static_cast<sweep_event*>(ocr_mem_malloc(2 * size_t(count) * sizeof(sweep_event), OCR_MEM_HERE));
    if (!events) return 1;
    for (int i = 0; i < count; ++i) {
        events[2 * i] = {nodes[i].x1, 0, 1, uint32_t(i)};
        events[2 * i + 1] = {nodes[i].x2, 0, 2, uint32_t(i)};
    }
    sort_events(events, size_t(count) * 2);
    nest2d_nest_node* head = nullptr;
    int rc = 0;
    for (int k = 0; k < 2 * count && !rc; ++k) {
        nest2d_nest_node* N = &nodes[events[k].index];
        if (events[k].kind == 1) {
            for (nest2d_nest_node* A = head; A && !rc; A = A->next) {
                // A entered the list first, so N can contain A just when both start in the same
                // column. For identical boxes this first test wins: the one with the lower index
                // becomes the container, with no link the other way.
                if (A->x1 <= N->x1 && N->x2 <= A->x2 && A->y1 <= N->y1 && N->y2 <= A->y2)
                    rc = nest2d_add_nesting(N, A);
                else if (A->x1 == N->x1 && N->x2 >= A->x2 && N->y1 <= A->y1 && N->y2 >= A->y2)
                    rc = nest2d_add_nesting(A, N);
            }
            N->prev = nullptr;
            N->next = head;
            if (head) head->prev = N;
            head = N;
        } else {
            if (N->prev)
                N->prev->next = N->next;
            else
                head = N->next;
            if (N->next) N->next->prev = N->prev;
            N->prev = N->next = nullptr;
        }
    }
    ocr_mem_free(events, OCR_MEM_HERE);
    return rc;
}

void nest2d_free_overlap_links(nest2d_nest_node* nodes, uint16_t count) {
    if (!nodes) return;
    for (int i = 0; i < count; ++i) {
        ocr_mem_free(nodes[i].containers, OCR_MEM_HERE);
        ocr_mem_free(nodes[i].contained, OCR_MEM_HERE);
    }
    ocr_mem_free(nodes, OCR_MEM_HERE);
}

int nest2d_nest_components_in_boxes(const ocr_cc_rect* components, uint16_t component_count, const ocr_cc_rect* boxes,
                                    uint16_t box_count, nest2d_box_members* members) {
    for (int b = 0; b < box_count; ++b) members[b] = {0, nullptr};
    const size_t total = size_t(component_count) + box_count;
    if (!total) return 0;
    // Active lists of both sets as index links; slots 0..nc-1 components, nc.. boxes.
    auto* events = static_cast<sweep_event*>(ocr_mem_malloc(2 * total * sizeof(sweep_event), OCR_MEM_HERE));
    auto* links = static_cast<int32_t*>(ocr_mem_malloc(2 * total * sizeof(int32_t), OCR_MEM_HERE));
    auto* room = static_cast<int32_t*>(ocr_mem_calloc(box_count ? box_count : 1, sizeof(int32_t), OCR_MEM_HERE));
    // On success just the work buffers go and the member arrays pass to the caller; on failure
    // those arrays go too and the entries are reset.
    auto release_all = [&](bool failed) {
        ocr_mem_free(events, OCR_MEM_HERE);
        ocr_mem_free(links, OCR_MEM_HERE);
        ocr_mem_free(room, OCR_MEM_HERE);
        if (failed)
            for (int b = 0; b < box_count; ++b) {
                ocr_mem_free(members[b].members, OCR_MEM_HERE);
                members[b] = {0, nullptr};
            }
        return failed ? 1 : 0;
    };
    if (!events || !links || !room) return release_all(true);
    int32_t* prev = links;
    int32_t* next = links + total;
    size_t ne = 0;
    for (int i = 0; i < component_count; ++i) {
        events[ne++] = {components[i].x1, 0, 1, uint32_t(i)};
        events[ne++] = {components[i].x2, 0, 2, uint32_t(i)};
    }
    for (int i = 0; i < box_count; ++i) {
        events[ne++] = {boxes[i].x1, 1, 1, uint32_t(i)};
        events[ne++] = {boxes[i].x2, 1, 2, uint32_t(i)};
    }
    sort_events(events, ne);
    int32_t head[2] = {-1, -1};
    const int nc = component_count;
    // New slots go to the front, so the lists are walked newest first and members are not sorted
    // by index.
    auto enter = [&](int set, int32_t slot) {
        prev[slot] = -1;
        next[slot] = head[set];
        if (head[set] >= 0) prev[head[set]] = slot;
        head[set] = slot;
    };
    auto leave = [&](int set, int32_t slot) {
        if (prev[slot] >= 0)
            next[prev[slot]] = next[slot];
        else
            head[set] = next[slot];
        if (next[slot] >= 0) prev[next[slot]] = prev[slot];
    };
    // Member arrays grow on demand (doubling); members and their order are the sweep's.
    auto add = [&](int b, int c) {
        nest2d_box_members& m = members[b];
        if (m.count == room[b]) {
            // Capacity goes 8, 16, 32: a box with 20 members has room for 32 until its end event
            // trims the array to 20.
            const int32_t grown = room[b] ? room[b] * 2 : 8;
            auto* bigger = static_cast<uint16_t*>(ocr_mem_malloc(size_t(grown) * sizeof(uint16_t), OCR_MEM_HERE));
            if (!bigger) return false;
            if (m.count) memcpy(bigger, m.members, size_t(m.count) * sizeof(uint16_t));
            ocr_mem_free(m.members, OCR_MEM_HERE);
            m.members = bigger;
            room[b] = grown;
        }
        m.members[m.count++] = uint16_t(c);
        return true;
    };
    for (size_t k = 0; k < ne; ++k) {
        const sweep_event& e = events[k];
        const int i = int(e.index);
        if (e.set == 0) {
            const ocr_cc_rect& c = components[i];
            if (e.kind == 1) {
                enter(0, i);
                continue;
            }
            for (int32_t s = head[1]; s >= 0; s = next[s]) {
                const ocr_cc_rect& b = boxes[s - nc];
                if (b.x1 < c.x1 && rows_meet(b.y1, b.y2, c.y1, c.y2) && !add(s - nc, i)) return release_all(true);
            }
            leave(0, i);
        } else {
            const ocr_cc_rect& b = boxes[i];
            if (e.kind == 1) {
                for (int32_t s = head[0]; s >= 0; s = next[s])
                    if (rows_meet(b.y1, b.y2, components[s].y1, components[s].y2) && !add(i, s))
                        return release_all(true);
                enter(1, nc + i);
                continue;
            }
            leave(1, nc + i);
            for (int32_t s = head[0]; s >= 0; s = next[s]) {
                const ocr_cc_rect& c = components[s];
                if (b.x1 < c.x1 && rows_meet(b.y1, b.y2, c.y1, c.y2) && !add(i, s)) return release_all(true);
            }
            // The box has left the active list, so nothing more can be added and the final size is
            // known. A box without members ends with a null pointer.
            nest2d_box_members& m = members[i];
            if (m.count == 0) {
                ocr_mem_free(m.members, OCR_MEM_HERE);
                m.members = nullptr;
            } else if (m.count < room[i]) {
                auto* exact = static_cast<uint16_t*>(ocr_mem_malloc(size_t(m.count) * sizeof(uint16_t), OCR_MEM_HERE));
                if (!exact) return release_all(true);
                memcpy(exact, m.members, size_t(m.count) * sizeof(uint16_t));
                ocr_mem_free(m.members, OCR_MEM_HERE);
                m.members = exact;
                room[i] = m.count;
            }
        }
    }
    return release_all(false);
}
