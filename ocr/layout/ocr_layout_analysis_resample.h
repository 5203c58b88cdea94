// Box-averaging resampler of the colour-page segmentation: every target pixel is black when
// the share of black pixels in its source box passes the threshold.
#pragma once

#include <stdint.h>

// Rows of (width + 7) / 8 bytes (depth 1) or width bytes (depth 8, above 0 black; a black
// target pixel is 1). The target is cleared first; an empty source or target, or another
// depth, leaves it untouched.
void ocr_layout_analysis_resample_image(const uint8_t* source, int source_width, int source_height, int source_depth,
                                        uint8_t* target, int target_width, int target_height, int target_depth,
                                        float threshold);
