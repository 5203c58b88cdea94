// The texture steps of figure text: preparation (copy, erosion, labelling through the table
// library, size filters, pixel lists and outer rings), grouping and measuring of components
// that look like strokes of one run of characters, and the choice of the best set of
// non-overlapping groups by maximal cliques, painted into the output image.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "O9ipocrcore.h"
#include "char_code_kind.h"
#include "tablefigure_records.h"
#include "texture.h"

constexpr int kTextureNoLabeller = 0x20010;
constexpr int kTextureMaxComponents = 65533;
constexpr int kTextureFailedDistance = 10000;

// One labelling: a u16 label per pixel of the labelled rectangle (rows of width cells) and
// the 1-based component array (the work value holds the pixel count). Engine allocator.
struct texture_labelling {
    uint16_t* labels = nullptr;
    int width = 0, height = 0;
    texture_component* components = nullptr;
    int count = 0;
};
void texture_free_labelling(texture_labelling* l);

// Pixels of one component as (x, y) pairs in label-image coordinates.
struct texture_pixel_list {
    uint16_t label;
    int32_t count;
    int32_t border;
    int32_t* pixels;
};
struct texture_contour_set {
    int32_t count;
    int32_t* pixels;
};
struct texture_contour_list {
    int32_t set_count;  // 0 or 1
    texture_contour_set* sets;
};
struct texture_group {
    int32_t count;
    int32_t* members;  // 0-based component indices
};
struct texture_candidate {
    uint16_t x1, y1, x2, y2;
    int32_t area;
    float ratio;
    uint32_t certainty_total;
    int32_t certainty;
    uint32_t distance_total;
    int32_t distance;
    int32_t vertical;
    int32_t pixels;
};

// ---- Preparation.
// A pool copy of the region's bytes x1 / 8 .. x2 / 8 with the bits outside x1..x2 cleared.
int texture_copy_region(const BYTE* image, BYTE** out, int x1, int y1, int x2, int y2, int width, int height);
// Rows of x2 / 8 - x1 / 8 + 1 bytes: a black pixel stays when its four neighbours inside the
// buffer are black (missing neighbours do not count).
void texture_erode_region(const BYTE* region, int x1, int y1, int x2, int y2, int value, BYTE* out);
// newlb_xy2_api of the table library, looked up on every call: 0, 8 no component, 0x20010.
int texture_call_newlb_xy2_api(BYTE* image, int* map, void* work, int width, int x1, int y1, int x2, int y2,
                               int* count, void* components);
// Labelling of the inner rectangle 1..bytes * 8 - 2, 1..rows - 2 of a region buffer, and
// of a rectangle of the page: 0, 1 memory, 8 none or more than 65533, 0x20010.
int texture_tools_label_region(const BYTE* region, int bytes_per_row, int rows, texture_labelling* out);
int texture_tools_label_image_rect(const BYTE* image, int width, int height, int x1, int y1, int x2, int y2,
                                   texture_labelling* out);
// Boxes still in the labelled image's frame; (ox, oy) is the rectangle's origin there.
void texture_tools_count_pixels(texture_labelling* l, int ox, int oy);
void texture_shift_boxes(texture_component* c, int x1, int y1, int count);
void texture_components_union_box(const texture_component* c, int count, int* x1, int* y1, int* x2, int* y2);
// Character-size windows of a region of short side s; the array is replaced by a new pool
// array of the kept components. 0 or 0x3D03E9.
int texture_tools_filter_black(texture_component** c, int* count, int s, bool vertical);
int texture_tools_filter_white(texture_component** c, int* count, int s, bool vertical, int bx1, int by1, int bx2,
                               int by2);
bool texture_is_border_pixel(const uint16_t* labels, int width, const texture_component& c, int x, int y);
int texture_component_pixels(int width, const uint16_t* labels, const texture_component* c, int count,
                             texture_pixel_list** out);
int texture_component_contours(int width, const uint16_t* labels, int height, const texture_component* c,
                               int count, texture_contour_list** out);
int texture_empty_contour_lists(int count, texture_contour_list** out);
void texture_free_pixel_lists(texture_pixel_list* p, int count);
void texture_free_contour_lists(texture_contour_list* c, int count);

// The prepared components of one colour (1-based array of count components).
struct texture_colour {
    texture_labelling labelling;  // its full label image
    texture_component* components = nullptr;
    int count = 0;
    texture_pixel_list* pixels = nullptr;
    texture_contour_list* contours = nullptr;
    // Where a pixel of the component frame lies in the full label image.
    int full_dx = 0, full_dy = 0;
};
void texture_free_colour(texture_colour* c);
// Low-resolution preparation of both colours over the region rectangle of the page.
int maesyori_prepare_components(const BYTE* page, int width, int height, int x1, int y1, int x2, int y2,
                                texture_colour* black, texture_colour* white);
// High-resolution preparation: the eroded region copies, with outer rings.
int maesyori_prepare_components_eroded(const BYTE* page, int width, int height, int x1, int y1, int x2, int y2,
                                       texture_colour* black, texture_colour* white);

// ---- Measures.
int texture_find_neighbours(const texture_component* c, int count, const texture_pixel_list* p, int s, int l,
                            bool vertical, int32_t** lists, int32_t* sizes);
int texture_group_components(const texture_component* c, int count, const texture_pixel_list* p, int s, int l,
                             bool vertical, texture_group** groups, int* group_count);
void texture_free_groups(texture_group* g, int count);
// Region box inclusive (page coordinates), for the area ratio.
int texture_recognise_group(const texture_group& g, const texture_colour& colour, texture_candidate* cand,
                            int resolution);
int texture_measure_groups(const texture_group* black_groups, int black_count, const texture_group* white_groups,
                           int white_count, const texture_colour& black, const texture_colour& white,
                           texture_candidate* cands, int x1, int y1, int x2, int y2, int resolution);

// ---- Cliques.
// Maximal cliques of an m x m compatibility matrix, kept as (size, members...) runs in
// one store; at most min(m^3, 1000000) of them.
struct clique_store {
    int32_t* words = nullptr;
    size_t used = 0, capacity = 0;
    int32_t count = 0;
    int32_t largest = 0;
};
int clique_enumerate(int m, const int32_t* matrix, clique_store* out);
void clique_free_list(clique_store* s);
int64_t clique_cap(int m);
int texture_select_by_cliques(const texture_candidate* cands, const texture_group* black_groups, int black_count,
                              const texture_group* white_groups, int white_count, int32_t** black_out,
                              int32_t** white_out, int* black_n, int* white_n, int32_t* score);
// Paints the chosen components (pixels and outer rings) black; shift_x is 0 on the
// high-resolution path and x1 mod 8 on the low-resolution one.
void texture_tools_paint_selection(const texture_colour& black, const texture_colour& white,
                                   const int32_t* black_chosen, int black_n, const int32_t* white_chosen,
                                   int white_n, int shift_x, BYTE* out, int stride, int rows);

// The bodies of the two drivers' steps (the seam's texture entries).
int texture_steps_high_res(const ocr_texture_args* args, int32_t* weight);
int texture_steps_low_res(const ocr_texture_args* args, int32_t* weight);
