// Layout objects and their pointer lists.
#include "segline.h"

#include <string.h>

#include <initializer_list>

#include "globaldata.h"
#include "memcorewrapper.h"

namespace {

// Layout objects are linked through lists of plain pointers, and several lists may refer to the
// same object. Clearing, copying or dropping therefore handles just the pointer array, while the
// freeing functions also release the objects. How arrays are sized depends on ocr_mem_bound: on
// the heap they may have spare entries and are edited in place, otherwise removals move to a block
// of the exact size. Functions that return int give 0 for success, including when there was
// nothing to do, and 1 for failure.
ocr_layout_object** new_items(size_t count) {
    return static_cast<ocr_layout_object**>(ocr_mem_malloc(count * sizeof(ocr_layout_object*), OCR_MEM_HERE));
}

// Copies the list's array into a block of its own (null for an empty list). False when
// memory ran out.
bool duplicate_items(const ocr_object_list& list, ocr_layout_object*** out) {
    *out = nullptr;
    if (list.count == 0 || !list.items) return true;
    ocr_layout_object** items = new_items(list.count);
    if (!items) return false;
    memcpy(items, list.items, list.count * sizeof(ocr_layout_object*));
    *out = items;
    return true;
}

// Matches are counted first, so the one allocation that can fail happens before anything is
// changed or freed. A result of 1 leaves the list as it was.
int remove_marked(ocr_object_list* list, int16_t value, bool free_them) {
    if (!list || list->count == 0) return 0;
    int matches = 0;
    for (int i = 0; i < list->count; ++i)
        if (list->items[i] && list->items[i]->mark == value) ++matches;
    if (matches == 0) return 0;
    int rest = list->count - matches;
    // On the heap the survivors close up in the list's own block (see segline_list_append);
    // with the memory-control library bound they move to a block of exactly their count.
    const bool in_place = rest > 0 && !ocr_mem_bound();
    // When nothing survives, items stays null and the old block is freed below, leaving the list
    // empty without a zero-sized allocation.
    ocr_layout_object** items = in_place ? list->items : nullptr;
    if (rest > 0 && !in_place && !(items = new_items(size_t(rest)))) return 1;
    int n = 0;
    for (int i = 0; i < list->count; ++i) {
        ocr_layout_object* o = list->items[i];
        if (o && o->mark == value) {
            // The object's memory goes at once, so no other list may still be using this pointer.
            if (free_them) segline_free_object(o);
        } else {
            // In place, n never runs ahead of i, so no entry is overwritten before it has been
            // read. Null entries survive and were counted in rest.
            items[n++] = o;
        }
    }
    if (!in_place) {
        ocr_mem_free(list->items, OCR_MEM_HERE);
        list->items = items;
    }
    list->count = uint16_t(rest);
    return 0;
}

}  // namespace

ocr_object_list* segline_init_object_list(ocr_object_list* list) {
    if (list) {
        list->count = 0;
        list->items = nullptr;
    }
    return list;
}

int segline_list_append(ocr_object_list* list, ocr_layout_object* object) {
    if (!list) return 1;
    // Counts are 16-bit: a full list cannot take another item.
    if (list->count == UINT16_MAX) return 1;
    size_t room = size_t(list->count) + 1;
    if (!ocr_mem_bound()) {
        // On the heap a list's block may hold more entries than the list: an append fills
        // the room left, and a full block grows to twice its entries, so that a list built
        // one item at a time is not copied on every append. With the memory-control library
        // bound every list keeps a block of exactly its entries (the blocks it counts stay as
        // they are).
        if (list->items && ocr_mem_msize(list->items, OCR_MEM_HERE) / sizeof(ocr_layout_object*) >= room) {
            list->items[list->count++] = object;
            return 0;
        }
        // A first append reserves 4 entries, and a full block of 4 grows to 8. Near the top, 40000
        // entries would ask for 80000 and get 65535, which still leaves room because a full list
        // was refused above.
        room = room < 4 ? 4 : 2 * size_t(list->count);
        if (room > UINT16_MAX) room = UINT16_MAX;
    }
    void* grown = ocr_mem_realloc(list->items, room * sizeof(ocr_layout_object*), OCR_MEM_HERE);
    if (!grown) return 1;
    // The list keeps its old block until the new one is known to exist, so a failed append loses
    // nothing.
    list->items = static_cast<ocr_layout_object**>(grown);
    list->items[list->count++] = object;
    return 0;
}

int segline_list_holds(const ocr_object_list* list, const ocr_layout_object* object) {
    if (!list) return 0;
    for (int i = 0; i < list->count; ++i)
        if (list->items[i] == object) return 1;
    return 0;
}

// The result is 0 both when the object was already there and when it was added, so it does not
// tell the two apart.
int segline_list_append_unique(ocr_object_list* list, ocr_layout_object* object) {
    if (segline_list_holds(list, object)) return 0;
    return segline_list_append(list, object);
}

// Order is kept and new items go to the end. If an append fails, the items added up to then stay
// in the destination. Each item is searched for linearly, so large lists cost the product of both
// lengths.
int segline_list_union(const ocr_object_list* source, ocr_object_list* destination) {
    if (!source || !destination) return 0;
    // A union with itself adds nothing (and the source array must not move under us).
    if (source == destination) return 0;
    for (int i = 0; i < source->count; ++i)
        if (segline_list_append_unique(destination, source->items[i])) return 1;
    return 0;
}

int segline_list_copy(const ocr_object_list* source, ocr_object_list* destination) {
    if (!destination) return 0;
    // Copying a list onto itself would free the source first.
    if (source == destination) return 0;
    // Only the destination's old array is released, not the objects it pointed to. Afterwards both
    // lists refer to the same objects.
    segline_list_clear(destination);
    if (!source) return 0;
    for (int i = 0; i < source->count; ++i)
        if (segline_list_append(destination, source->items[i])) return 1;
    return 0;
}

// Takes out the first occurrence and closes the gap, keeping the order. The object itself is not
// freed, and an absent object counts as success.
int segline_list_remove(ocr_object_list* list, const ocr_layout_object* object) {
    if (!list) return 0;
    int at = -1;
    for (int i = 0; i < list->count; ++i)
        if (list->items[i] == object) {
            at = i;
            break;
        }
    if (at < 0) return 0;
    // Removing the last entry clears the list, so the code below never asks for a block of zero
    // entries.
    if (list->count == 1) {
        segline_list_clear(list);
        return 0;
    }
    if (!ocr_mem_bound()) {
        // The ranges overlap, hence memmove. Removing index 1 of 4 shifts two pointers down and
        // leaves the block's size alone, as spare room for a later append.
        memmove(list->items + at, list->items + at + 1, size_t(list->count - at - 1) * sizeof(ocr_layout_object*));
        --list->count;
        return 0;
    }
    // The smaller block is obtained before the list is touched, so on failure the object is still
    // in it.
    ocr_layout_object** items = new_items(size_t(list->count) - 1);
    if (!items) return 1;
    memcpy(items, list->items, size_t(at) * sizeof(ocr_layout_object*));
    memcpy(items + at, list->items + at + 1, size_t(list->count - at - 1) * sizeof(ocr_layout_object*));
    ocr_mem_free(list->items, OCR_MEM_HERE);
    list->items = items;
    --list->count;
    return 0;
}

int segline_list_drop_marked(ocr_object_list* list, int16_t value) { return remove_marked(list, value, false); }

int segline_list_remove_marked(ocr_object_list* list, int16_t value) { return remove_marked(list, value, true); }

void segline_list_clear(ocr_object_list* list) {
    if (!list) return;
    if (list->items) ocr_mem_free(list->items, OCR_MEM_HERE);
    list->items = nullptr;
    list->count = 0;
}

// Frees the object and its three pointer arrays, but not the children, group members or owners
// they refer to. Those must be released through some other list.
void segline_free_object(ocr_layout_object* object) {
    if (!object) return;
    segline_list_clear(&object->children);
    segline_list_clear(&object->group);
    segline_list_clear(&object->owners);
    ocr_mem_free(object, OCR_MEM_HERE);
}

// Each object may appear only once in the list, since a repeated pointer would be freed twice.
// Null entries are skipped by segline_free_object.
void segline_free_object_list(ocr_object_list* list) {
    if (!list) return;
    for (int i = 0; i < list->count; ++i) segline_free_object(list->items[i]);
    segline_list_clear(list);
}

void segline_free_object_lists(ocr_object_list* lists, int count) {
    if (!lists) return;
    for (int i = 0; i < count; ++i) segline_free_object_list(&lists[i]);
}

// The zeroed allocation gives the object an empty box and three empty lists, so it can be freed or
// appended to straight away.
ocr_layout_object* segline_new_object(uint16_t kind, int16_t state, uint16_t direction) {
    ocr_thread_data* thread = globaldata_get();
    if (!thread) return nullptr;
    auto* o = static_cast<ocr_layout_object*>(ocr_mem_calloc(1, sizeof(ocr_layout_object), OCR_MEM_HERE));
    if (!o) return nullptr;
    o->id = thread->next_object_id;
    // Ids are 16-bit and wrap from 65535 to 0, so they are unique only within 65536 consecutive
    // objects.
    thread->next_object_id = uint16_t(thread->next_object_id + 1);
    o->kind = kind;
    o->state = state;
    o->direction = direction;
    return o;
}

ocr_layout_object* segline_new_object_with_box(uint16_t kind, int16_t state, uint16_t direction, uint16_t x1,
                                               uint16_t y1, uint16_t x2, uint16_t y2) {
    ocr_layout_object* o = segline_new_object(kind, state, direction);
    if (o) {
        o->x1 = x1;
        o->y1 = y1;
        o->x2 = x2;
        o->y2 = y2;
    }
    return o;
}

// Besides the corners this carries over limit and space. The id, kind, state and lists of the
// destination stay its own.
void segline_copy_boxes(const ocr_layout_object* source, ocr_layout_object* destination) {
    if (!source || !destination) return;
    destination->x1 = source->x1;
    destination->y1 = source->y1;
    destination->x2 = source->x2;
    destination->y2 = source->y2;
    destination->limit = source->limit;
    destination->space = source->space;
}

// The destination may be the same box as the source, which is how segline_fit_boxes_to_children
// accumulates its result.
void segline_box_union(ocr_layout_box* destination, const ocr_layout_box* source, const ocr_layout_object* object) {
    if (!destination || !source || !object) return;
    ocr_layout_box u;
    u.x1 = source->x1 < object->x1 ? source->x1 : object->x1;
    u.y1 = source->y1 < object->y1 ? source->y1 : object->y1;
    u.x2 = source->x2 > object->x2 ? source->x2 : object->x2;
    u.y2 = source->y2 > object->y2 ? source->y2 : object->y2;
    *destination = u;
}

// Children (10,10)-(40,20) and (30,5)-(60,18) give their parent (10,5)-(60,20), so a box can
// shrink as well as grow. A parent with no children, or only null ones, keeps its box.
void segline_fit_boxes_to_children(ocr_object_list* list) {
    if (!list) return;
    for (int i = 0; i < list->count; ++i) {
        ocr_layout_object* o = list->items[i];
        if (!o || o->children.count == 0) continue;
        bool first = true;
        ocr_layout_box box{};
        for (int k = 0; k < o->children.count; ++k) {
            const ocr_layout_object* c = o->children.items[k];
            if (!c) continue;
            if (first) {
                box = {c->x1, c->y1, c->x2, c->y2};
                first = false;
            } else {
                segline_box_union(&box, &box, c);
            }
        }
        if (first) continue;
        o->x1 = box.x1;
        o->y1 = box.y1;
        o->x2 = box.x2;
        o->y2 = box.y2;
    }
}

// The result's former contents are overwritten without being freed, so it must hold nothing that
// is still needed. On failure it is left untouched.
int segline_list_clone_objects(const ocr_object_list* source, ocr_object_list* result) {
    if (!result) return 1;
    int count = source ? source->count : 0;
    if (count == 0) {
        result->count = 0;
        result->items = nullptr;
        return 0;
    }
    auto* items = static_cast<ocr_layout_object**>(ocr_mem_calloc(size_t(count), sizeof(ocr_layout_object*),
                                                                  OCR_MEM_HERE));
    if (!items) return 1;
    // Each copy gets arrays of its own, so that freeing copies and sources frees every array
    // once.
    for (int i = 0; i < count; ++i) {
        ocr_layout_object* copy = segline_clone_object(source->items[i]);
        // A null entry in the source also ends up here, because cloning null returns null, and
        // makes the whole call fail. The copies made so far are freed with their arrays.
        if (!copy) {
            for (int k = 0; k < i; ++k) segline_free_object(items[k]);
            ocr_mem_free(items, OCR_MEM_HERE);
            return 1;
        }
        items[i] = copy;
    }
    result->count = uint16_t(count);
    result->items = items;
    return 0;
}

// The clone has its own arrays, but they point to the same children, group members and owners as
// the source's.
ocr_layout_object* segline_clone_object(const ocr_layout_object* source) {
    if (!source) return nullptr;
    ocr_layout_object* copy = segline_new_object(source->kind, source->state, source->direction);
    ocr_layout_object **children = nullptr, **group = nullptr, **owners = nullptr;
    if (!copy || !duplicate_items(source->children, &children) || !duplicate_items(source->group, &group) ||
        !duplicate_items(source->owners, &owners)) {
        // The duplicated arrays are not attached to the copy yet, so they are freed one by one.
        // The copy's own lists are still empty, and freeing its block is enough.
        for (ocr_layout_object** block : {children, group, owners})
            if (block) ocr_mem_free(block, OCR_MEM_HERE);
        if (copy) ocr_mem_free(copy, OCR_MEM_HERE);
        return nullptr;
    }
    // This overwrites the fresh id too, so the clone carries the source's id although the counter
    // has moved on. It also brings in the source's array pointers, which must be replaced at once
    // or both objects would free the same blocks.
    memcpy(copy, source, sizeof(ocr_layout_object));
    copy->children.items = children;
    copy->group.items = group;
    copy->owners.items = owners;
    // A source count without an array would otherwise leave the clone claiming entries it cannot
    // reach.
    if (!children) copy->children.count = 0;
    if (!group) copy->group.count = 0;
    if (!owners) copy->owners.count = 0;
    return copy;
}

// Does nothing; callers can report times without any effect.
void segline_report_time(const char*, int32_t, int32_t) {}
