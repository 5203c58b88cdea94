// Colour per-box binarisation: each box picks the plane (grey, red-blue, green-blue) whose
// values split best into two classes, then follows the grey per-box binarisation, with local
// thresholds at the plane's own resolution and an optional edge-assisted mode.
#pragma once

#include <stdint.h>

#include "ocr_cc.h"

// Otsu threshold T of the box; bright/dark blended thresholds and the separation (the
// largest between-class variance).
int bitmaptotextimg_box_thresholds(const uint8_t* plane, int stride, int x1, int y1, int x2, int y2, double blend,
                                   int* bright, int* dark, float* separation);
// The same for two blend factors, with the separability (separation / total variance).
int bitmaptotextimg_box_thresholds2(const uint8_t* plane, int stride, int x1, int y1, int x2, int y2, double b1,
                                    double b2, int* bright1, int* bright2, int* dark1, int* dark2, float* separation,
                                    float* separability);
// |lower Sobel row - upper Sobel row|, at most 255, borders 0. 0, or 1 when memory runs out.
int bitmaptotextimg_vertical_edge(const uint8_t* plane, int width, int height, uint8_t** out);

// 0 grey, 1 red-blue, 2 green-blue: the plane with the largest separation, ties to the
// earlier plane.
int bitmaptotextimg_choose_plane(float grey, float red_blue, float green_blue);
// Sub-pixel weights w00, w01, w10, w11 (in 1/256) for row offset i and column offset j.
void bitmaptotextimg_weights(int m, int i, int j, int32_t w[4]);
// Clears every component of the text image smaller than 6 x 6 text-image pixels whose page
// rectangle holds a cell origin marked in E (width x height bytes). 0 or the labeller's code.
int bitmaptotextimg_remove_specks(uint8_t* text_image, int W, int H, const uint8_t* E, int width, int height, int m);

int bitmaptotextimg_binarize_boxes(const uint8_t* grey, const uint8_t* red_blue, const uint8_t* green_blue, int width,
                                   int height, double blend, int m, const ocr_cc_rect* boxes, uint16_t count,
                                   double window_scale, double niblack_k, uint8_t* text_image, int* out_width,
                                   int* out_height, float* timings[4], int edge_selector, int unused,
                                   int force_normal, int edge_enable);

int bitmaptotextimg_binarize_box(const uint8_t* grey, const uint8_t* red_blue, const uint8_t* green_blue, int width,
                                 int height, double blend, int m, const ocr_cc_rect& box, double window_scale,
                                 double niblack_k, uint8_t** image, int* out_width, int* out_height);
