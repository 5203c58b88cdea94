// The frame lines of a table cell erased from its 1-bit image before its text blocks are
// searched: a new image of the cell area keeps the content and may widen the area's box to
// take in content that reaches past the frame.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

// On entry the five values are the area's region layout (first byte, width in pixels rounded
// to whole bytes, height, row bytes, line width in pixels). On success with a change they
// describe a new image from the engine allocator (the caller frees it; its rows are width / 8
// bytes, its line width the width), the area's box is widened and the image arguments'
// region is the new box. A frame too small for the margin changes nothing. 0 or 0x10001;
// on failure the caller's image, its region and the area's box are unchanged.
ocr_status removelineimage_remove(ocr_image_args* image, const BYTE** bits, int32_t* width, int32_t* height,
                                  int32_t* stride, int32_t* line_width, ocr_doc_area* area);
