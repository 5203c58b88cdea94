// Plane sweeps along x over sets of inclusive boxes: merging of overlapping boxes, the
// nesting relation of boxes, and the components overlapping each box of a second set.
#pragma once

#include <stdint.h>

#include "ocr_cc.h"

// Sweep record of the merge.
struct nest2d_box {
    nest2d_box* prev;
    nest2d_box* next;
    uint16_t x1, y1, x2, y2;
    uint16_t index;
    nest2d_box* absorbed_by;  // null while the box stands on its own
};

// Nesting relation of one box (the caller allocates one per box with the engine allocator).
struct nest2d_nest_node {
    nest2d_nest_node* prev;
    nest2d_nest_node* next;
    nest2d_nest_node** containers;  // boxes that contain this one
    int32_t container_count;
    nest2d_nest_node** contained;   // boxes this one contains
    int32_t contained_count;
    uint16_t x1, y1, x2, y2;
    uint16_t index;
};

// Components (indices) overlapping one box; the array is the caller's once filled.
struct nest2d_box_members {
    int32_t count;
    uint16_t* members;
};

// Writes the boxes of the merged clusters into the first records of *output (room for
// count records; only the box fields are written) in the order of their surviving members.
int nest2d_merge_overlapping_boxes(const ocr_cc_rect* components, uint16_t count, ocr_cc_rect** output,
                                   uint16_t* out_count);
// The same per band; band entries after the first become the running output counts.
int nest2d_merge_overlapping_boxes_grouped(const ocr_cc_rect* components, uint16_t count, ocr_cc_rect** output,
                                           uint16_t* out_count, int* band_count, int32_t* band_table);
// Copies the boxes not absorbed, in index order, into `to` with new indices and no links.
void nest2d_collect_unmerged(const nest2d_box* from, int count, nest2d_box* to, uint16_t* out_count);
int nest2d_link_overlapping_boxes(const ocr_cc_rect* components, uint16_t count, nest2d_nest_node* nodes);
int nest2d_add_nesting(nest2d_nest_node* inner, nest2d_nest_node* outer);
// Releases every node's lists and then the node array.
void nest2d_free_overlap_links(nest2d_nest_node* nodes, uint16_t count);
int nest2d_nest_components_in_boxes(const ocr_cc_rect* components, uint16_t component_count, const ocr_cc_rect* boxes,
                                    uint16_t box_count, nest2d_box_members* members);
