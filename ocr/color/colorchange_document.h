// Document-wide colour changes: snapping to white and black, black-on-white colouring of
// 1-bit pages, text and background colours of text blocks, and the colour-count limit.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"
#include "colorpalette.h"

struct colorchange_rgb {
    int red, green, blue;
};

// 0, or 1 when the palette cannot register a slot.
int colorchange_snap_document(ocr_doc_area* page, ocr_palette* palette);
int colorchange_snap_block(ocr_doc_block* block, ocr_palette* palette);
int colorchange_monochrome(ocr_doc_area* area, ocr_palette* palette);
int colorchange_block_text_colour(ocr_doc_block* block, colorchange_rgb area_colour, ocr_palette* palette);
int colorchange_propagate_background(ocr_doc_area* area, ocr_palette* palette);
int colorchange_propagate_nested(ocr_doc_block* block, colorchange_rgb outer, colorchange_rgb own,
                                 ocr_palette* palette);
// Brings the colours in use within the palette's maximum; 0 or the error of the step run.
int colorchange_limit_colors(ocr_doc_area* page, int32_t color_option, ocr_palette* palette);
