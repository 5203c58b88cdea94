// The contour feature as it was first written (tests only): the reference of the engine's
// faster form.
#pragma once

#include "feat2.h"

namespace featref {

int extract(ocr_char_grid* grid, ocr_feature_vector* out, ocr_feature_stats* stats);
uint8_t cell_byte(uint32_t v, uint32_t contour, bool diagonal);
int normalize_enlarge(const ocr_bit_image* image, int x1, int y1, int w, int h, int a, bool perAxis,
                      ocr_char_grid* grid, int* factor, int* window);

}  // namespace featref
