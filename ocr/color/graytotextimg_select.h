// Text-component selection between the thresholded edge image and the magnified
// binarisation: size, count and contrast filters and the removal of long straight runs.
// 1-bit images have rows of (width + 7) / 8 bytes, most significant bit leftmost.
#pragma once

#include <stdint.h>

#include "ocr_cc.h"

// Drops boxes of size 1, and boxes of size <= size_limit holding <= size_limit black pixels
// with a grey range <= contrast_limit, clearing their rectangles in a copy of the image.
// With pre_clean, black pixels without a black 4-neighbour are not copied. The kept boxes
// form a new list numbered from 1. 0, or 1 when memory runs out (no outputs then).
int graytotextimg_filter_components(const uint8_t* grey, const uint8_t* bits, int width, int height,
                                    const ocr_cc_rect* boxes, uint16_t count, int size_limit, int contrast_limit,
                                    uint8_t** out_bits, ocr_cc_rect** out_boxes, uint16_t* out_count, int pre_clean);

// Clears the long horizontal and vertical runs (ruled lines) inside large boxes, in a copy
// of the image. 0, or 1 when memory runs out (no image then).
int graytotextimg_remove_long_runs(const uint8_t* bits, int width, int height, const ocr_cc_rect* boxes,
                                   uint16_t count, double size_factor, double run_factor, uint8_t** out_bits);

// Character codes (Shift-JIS; single bytes as themselves) that are no proof of text: a
// recognised character counts only when its code is not in this table.
#define GRAYTOTEXTIMG_SHAPE_AMBIGUOUS_CODES 366
bool graytotextimg_is_shape_ambiguous(uint16_t code);
const uint16_t* graytotextimg_shape_ambiguous_codes();

// Box states of the recognition selections (kept in the boxes' work values).
enum {
    GRAYTOTEXTIMG_STATE_CHECKED = 100,      // no evidence of text inside
    GRAYTOTEXTIMG_STATE_TEXT = 101,         // reads as text
    GRAYTOTEXTIMG_STATE_DROPPED = 102,      // encloses text, or too large
    GRAYTOTEXTIMG_STATE_UNVISITED = 103,    // colour path
    GRAYTOTEXTIMG_STATE_ALONE = 104,        // no container and no content: kept unread
    GRAYTOTEXTIMG_STATE_PART_OF_ONE = 105,  // inside a box reading as one character: kept unread
};

// Binarises the box alone at magnification m and reads it with the engine's text
// recogniser: *accepted counts the characters whose best distance is at most 1000 and not 1,
// *outside_table is set when one of them is no shape-ambiguous code. A failed reading
// counts as none. 0, 1 when the box image cannot be had, 0x10001 for the character array.
int graytotextimg_ocr_check_box(const uint8_t* grey, int width, int height, const ocr_cc_rect& box, int m,
                                double blend, double window_scale, double niblack_k, int* outside_table,
                                int* accepted);
// The same on the colour path's three planes (the box binarised on its best plane); the
// time it takes is added to *elapsed when given.
int graytotextimg_ocr_check_box_colour(const uint8_t* grey, const uint8_t* red_blue, const uint8_t* green_blue,
                                       int width, int height, const ocr_cc_rect& box, int m, double blend,
                                       double window_scale, double niblack_k, int* outside_table, int* accepted,
                                       float* elapsed);

// Grey path: drops every box that encloses a box reading as text, and every box over 300
// pixels that was not found to read as one character. States go into the input's work
// values; the kept boxes form a new list numbered from 1. 0 or an error code.
int graytotextimg_select_by_ocr(const uint8_t* grey, const uint8_t* bits, int width, int height, ocr_cc_rect* boxes,
                                uint16_t count, int m, double blend, double window_scale, double niblack_k,
                                ocr_cc_rect** out_boxes, uint16_t* out_count);

// Colour path: boxes of at most 300 pixels, walked down their containment graph from the
// boxes no other box encloses. The new 1-bit image holds the input's black pixels inside
// the kept boxes. 0 or an error code.
int graytotextimg_select_by_nesting(const uint8_t* grey, const uint8_t* red_blue, const uint8_t* green_blue,
                                    const uint8_t* bits, int width, int height, const ocr_cc_rect* boxes,
                                    uint16_t count, int m, double blend, double window_scale, double niblack_k,
                                    uint8_t** out_bits, ocr_cc_rect** out_boxes, uint16_t* out_count);

struct nest2d_nest_node;
// What the walk shares over one selection: the planes and parameters of the checks and,
// per node index, the state, the outside-table flag and the accepted count.
struct graytotextimg_nesting_state {
    const uint8_t* grey;
    const uint8_t* red_blue;
    const uint8_t* green_blue;
    int width, height;
    int m;
    double blend, window_scale, niblack_k;
    const ocr_cc_rect* boxes;  // the selection's boxes, by node index
    int32_t* states;
    int* outside_table;
    int* accepted;
    float elapsed;
};
// Resolves one node (and what it must of the nodes it encloses): its state, 100 to 105,
// or an error code below 100.
int graytotextimg_nesting_walk(nest2d_nest_node* node, graytotextimg_nesting_state& state);
