// Bases of the layout analysis: the dominant character size, the white components large
// enough to hold text (containers) with the containers lying directly inside each, the text
// objects of every base, and separator lines from white gutters.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"
#include "ocr_cc.h"
#include "segline.h"
#include "extract_cc0.h"

// The containers lying directly inside one container, ascending.
struct ocr_container_children {
    int32_t count;
    int32_t* items;
};

// 55 for an empty list, else the dominant height of the objects' boxes. 0, or the
// histogram helpers' code.
ocr_status dividebase_set_estimate_char_size(const ocr_object_list* objects, int* char_size);
// Keeps (in order, at the front) the components wider and taller than 2c; the label word
// then holds the index before compaction. *children gets one entry per container (free with
// makecontain_free_children). 0 or 0x10001.
ocr_status makecontain_build_containers(ocr_cc_rect* components, uint16_t* count, int char_size,
                                        ocr_container_children** children, int* container_count);
void makecontain_free_children(ocr_container_children* children, int count);
// Merges containers with nearly equal sides (the later one gets work word -1), then gives
// each remaining container copies of the objects inside it and inside none of its direct
// children (boxes times `factor`). *bases gets one list per container (free with
// dividebase_set_free_bases). 0, 0x10001, or a failed append as a stage-2 status.
ocr_status dividebase_set_build_bases(const ocr_object_list* objects, const ocr_container_children* children,
                                      ocr_cc_rect* containers, int container_count, double factor, int* base_count,
                                      ocr_object_list** bases);
void dividebase_set_free_bases(ocr_object_list* bases, int count);
// Drops the rectangles wider than tall and narrows the rest to vertical lines three pixels
// wide (25 pixels shorter at each end when taller than 51); packs them and updates *count.
void makecontain_make_separator_lines(ocr_white_rect* rects, int* count);

// Inclusive containment of b's box in the container's box.
inline bool makecontain_box_inside(const ocr_cc_rect& c, int x1, int y1, int x2, int y2) {
    return x1 >= c.x1 && y1 >= c.y1 && x2 <= c.x2 && y2 <= c.y2;
}
