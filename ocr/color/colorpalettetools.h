// The colour determination of a recognised colour page: backgrounds, object colours, ink
// reconstruction, unification, snapping, the colour limit, background propagation and the
// colour frames of table cells, in that order.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"
#include "colorcorner.h"
#include "colorpalette.h"

// color_option: the colour-option word of the request (4 selects the white-page variant).
// given and flags: the caller's character records and their per-record flags, or null with a
// count of 0. 0, or 1 memory, 8 when the colour frames fail, 14 inconsistent arguments.
// The last step alone: the colour frames of the page's table cells into the output record
// (left as it is when there is nothing to frame). 0, 1 memory or 8.
int colorpalettetools_colour_frames(ocr_doc_area* page, ocr_palette* palette, colorcorner_output* corners);

int colorpalettetools_determine_colors(const BITMAPINFOHEADER* image, const ocr_image_args* binary,
                                       const ocr_image_args* text, int32_t color_option,
                                       ocr_doc_char* const* given, uint32_t given_count, const uint32_t* flags,
                                       int32_t reserved, ocr_doc_area* page, ocr_palette* palette,
                                       colorcorner_output* corners);
