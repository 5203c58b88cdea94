// The contour feature as it was first written (tests only): the reference of the engine's
// faster form.
#pragma once

#include "feat2.h"

namespace featref {

int extract(ocr_char_grid* grid, ocr_feature_vector* out, ocr_feature_stats* stats);

}  // namespace featref
