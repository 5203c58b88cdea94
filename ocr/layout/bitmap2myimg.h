// The working image of layout analysis: the caller's page reduced when its resolution is
// high, palette and grey pages as 24 bits, and rows always top row first with 1-bit black
// as 1, whatever the header's height sign says. Inversion of 1-bit rows for the white parts.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

#define BITMAP2MYIMG_REDUCE 1u
#define BITMAP2MYIMG_TO_24BIT 2u
#define BITMAP2MYIMG_TOP_DOWN_COPY 4u

// Flags as above (layout analysis passes all three). The working image's header is the
// 40-byte header it was made from, its colour table zero, its rows top-down. Statuses:
// 0x40008 for a resolution of 0 or below, above the limits, or a page whose header gives
// no known size; 0x20001 when reduction or conversion runs out of memory; 0x40001 when the
// copy does. Nothing is returned on failure.
ocr_status bitmap2myimg_convert(const ocr_bitmap_image* image, BITMAPINFOHEADER** working, double* resolution,
                                uint32_t flags);
// Frees the working image unless it is the caller's own bitmap; 0.
int bitmap2myimg_free(const ocr_bitmap_image* image, BITMAPINFOHEADER* working);

// A new buffer of bytes_per_line x height bytes with every bit of the rows inverted;
// 0x10001 (and null) without memory.
ocr_status invertbits_copy_inverted(const BYTE* rows, int32_t bytes_per_line, int32_t height, BYTE** copy);
