// Layout objects: the nodes (components, characters, lines, blocks and the non-text areas)
// that layout analysis builds during one call, the pointer lists that hold them, and the
// operations every layout step shares: list and object handling, pairwise tests, measures,
// free space, overlap removal and line consolidation.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

struct ocr_layout_object;

// A list of object pointers: exactly count entries, items null when empty. Lists hold
// references; whoever frees objects decides which list owns them.
struct ocr_object_list {
    uint16_t count;
    ocr_layout_object** items;
};

// An inclusive box in page pixels.
struct ocr_layout_box {
    uint16_t x1, y1, x2, y2;
};

// Kind codes.
enum : uint16_t {
    OCR_KIND_COMPONENT = 1,
    OCR_KIND_CHARACTER = 2,
    OCR_KIND_LINE = 3,
    OCR_KIND_TEXT_BLOCK = 4,
    OCR_KIND_NON_TEXT_BLOCK = 5,
    OCR_KIND_TABLE = 16,
    OCR_KIND_FIGURE = 32,
    OCR_KIND_FRAMED = 0x30,  // plus the side flags below
    OCR_KIND_HRULE = 64,
    OCR_KIND_VRULE = 80,
    OCR_KIND_THIN_LINE = 96,
};
enum : uint16_t { OCR_SIDE_LEFT = 1, OCR_SIDE_RIGHT = 2, OCR_SIDE_TOP = 4, OCR_SIDE_BOTTOM = 8 };
inline bool ocr_kind_is_framed(uint16_t kind) { return (kind & 0xF0) == OCR_KIND_FRAMED; }

// States.
enum : int16_t { OCR_STATE_FREE = 1, OCR_STATE_ATTACHED = 2, OCR_STATE_CHAIN = 3 };

// Directions.
enum : uint16_t { OCR_DIR_NONE = 0, OCR_DIR_HORIZONTAL = 1, OCR_DIR_VERTICAL = 2 };

struct ocr_layout_object {
    uint32_t id;  // per-thread serial number, modulo 65536
    uint16_t kind;
    int16_t state;
    ocr_layout_object* parent;
    ocr_object_list children;
    uint16_t x1, y1, x2, y2;
    ocr_layout_box limit;  // the region the object may grow into
    int16_t limit_ok;
    ocr_layout_box space;  // the free region up to the neighbours
    int16_t space_ok;
    uint16_t direction;
    int16_t excluded;  // overlap mark; the reading-order number of a block once ordered
    uint16_t gap;
    uint16_t spacing_a, spacing_b;
    uint16_t char_size;
    ocr_layout_object* next_h;
    ocr_layout_object* next_v;
    ocr_layout_object* link;
    ocr_object_list group;
    ocr_object_list owners;
    int16_t mark;
};

// ---- Lists and objects. List operations answer 0, or 1 when memory ran out.
ocr_object_list* segline_init_object_list(ocr_object_list* list);
int segline_list_append(ocr_object_list* list, ocr_layout_object* object);
int segline_list_append_unique(ocr_object_list* list, ocr_layout_object* object);
int segline_list_union(const ocr_object_list* source, ocr_object_list* destination);
int segline_list_copy(const ocr_object_list* source, ocr_object_list* destination);
int segline_list_remove(ocr_object_list* list, const ocr_layout_object* object);
int segline_list_drop_marked(ocr_object_list* list, int16_t value);
int segline_list_remove_marked(ocr_object_list* list, int16_t value);
void segline_list_clear(ocr_object_list* list);
// 1 when the list holds the pointer.
int segline_list_holds(const ocr_object_list* list, const ocr_layout_object* object);
void segline_free_object(ocr_layout_object* object);
void segline_free_object_list(ocr_object_list* list);
void segline_free_object_lists(ocr_object_list* lists, int count);
// Null when the calling thread's record or memory is missing.
ocr_layout_object* segline_new_object(uint16_t kind, int16_t state, uint16_t direction);
ocr_layout_object* segline_new_object_with_box(uint16_t kind, int16_t state, uint16_t direction, uint16_t x1,
                                               uint16_t y1, uint16_t x2, uint16_t y2);
void segline_copy_boxes(const ocr_layout_object* source, ocr_layout_object* destination);
void segline_box_union(ocr_layout_box* destination, const ocr_layout_box* source, const ocr_layout_object* object);
void segline_fit_boxes_to_children(ocr_object_list* list);
// Copies of every object; each copy has arrays of its own for children, group and owners.
int segline_list_clone_objects(const ocr_object_list* source, ocr_object_list* result);
// A copy of the whole object (serial id included) with arrays of its own; null when the
// calling thread's record or memory is missing.
ocr_layout_object* segline_clone_object(const ocr_layout_object* source);
void segline_report_time(const char* section, int32_t milliseconds, int32_t tag);

// ---- Pairwise tests (1 yes, 0 no); none changes an object.
int segline_boxes_intersect(const ocr_layout_object* a, const ocr_layout_object* b);
int segline_x_ranges_overlap(const ocr_layout_object* a, const ocr_layout_object* b);
int segline_y_ranges_overlap(const ocr_layout_object* a, const ocr_layout_object* b);
int segline_box_contains(const ocr_layout_object* a, const ocr_layout_object* b);
int segline_no_object_between(const ocr_layout_object* a, const ocr_layout_object* b, const ocr_object_list* list);
int segline_no_large_object_between(const ocr_layout_object* a, const ocr_layout_object* b,
                                    const ocr_object_list* list);
int segline_is_small_block(const ocr_layout_object* a);
int segline_same_line_pair(const ocr_layout_object* a, const ocr_layout_object* b, int force);
int segline_continues_line(const ocr_layout_object* a, const ocr_layout_object* b);
int segline_continues_line_loose(const ocr_layout_object* a, const ocr_layout_object* b);
int segline_no_obstacle_between(const ocr_layout_object* a, const ocr_layout_object* b, const ocr_object_list* list);
int segline_on_centre_line(const ocr_layout_object* a, const ocr_layout_object* b);
int segline_aligned_across(const ocr_layout_object* a, const ocr_layout_object* b, int direction);
ocr_layout_object* segline_find_nearest(const ocr_layout_object* reference, const ocr_object_list* list);

// ---- Measures, free space and overlap removal.
void segline_measure_objects(ocr_object_list* list);
int segline_clip_at_separator(ocr_layout_object* object, const ocr_layout_object* separator);
void segline_compute_space(ocr_object_list* lines);
int segline_attach_to_hierarchy(ocr_layout_object* component, ocr_object_list* characters, ocr_object_list* lines,
                                ocr_object_list* blocks);
// Rectangles are two words: (x1 | y1 << 16) and (x2 | y2 << 16), inclusive.
int segline_fit_rect_around_hints(const ocr_image_args* region, const uint32_t rect_in[2], uint32_t rect_out[2]);
void segline_split_overlap(ocr_layout_object* a, ocr_layout_object* b);
// 0, 1 memory, 14 when the overlap count disagrees with the marks.
int segline_resolve_overlaps(ocr_object_list* list);

// ---- Line consolidation, attachment and character merging.
struct ocr_intersection {
    int16_t x1, y1, x2, y2;
    int16_t cx, cy;
    ocr_layout_object* other;
    double area;
};

int segline_find_overlapping_lines(ocr_object_list* list, int* status);
int segline_find_overlapping_lines_in_limit(ocr_object_list* list, int* status);
int segline_merge_overlap_classes(ocr_object_list* list);
int segline_merge_overlap_classes_once(ocr_object_list* list);
int segline_link_units_to_lines(ocr_object_list* characters, ocr_object_list* lines);
int segline_link_units_to_lines_in_limit(ocr_object_list* characters, ocr_object_list* lines);
int segline_attach_linked_units(ocr_object_list* characters, ocr_object_list* lines);
int segline_merge_units_in_lines(ocr_object_list* children, ocr_object_list* parents);
void segline_box_intersection(ocr_intersection* record, const ocr_layout_object* a, ocr_layout_object* b);
int segline_count_overlaps_sweep(const ocr_layout_object* reference, ocr_layout_object* const* objects, int count,
                                 int* marked);
int segline_compare_x1(const void* a, const void* b);
int segline_compare_y1(const void* a, const void* b);
int segline_compare_x1_y1(const void* a, const void* b);
int segline_compare_intersection(const void* a, const void* b);
