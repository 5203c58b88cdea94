// Packed device-independent bitmaps of the colour-document steps: a BITMAPINFOHEADER, its
// colour table and the pixel rows (each padded to 4 bytes) in one engine block. The helpers
// take biHeight as the row count; the colour steps keep their working copies top row first.
#pragma once

#include <stddef.h>

#include "win32/types.h"

// A copy of header, colour table and rows; null for null input or on memory failure.
BITMAPINFOHEADER* dibutil_duplicate(const BITMAPINFOHEADER* dib);
void dibutil_free_dib(BITMAPINFOHEADER* dib);
// The first pixel row: after the 40-byte header and the colour table.
BYTE* dibutil_get_bits(BITMAPINFOHEADER* dib);
const BYTE* dibutil_get_bits(const BITMAPINFOHEADER* dib);
// stride x biHeight; 0 for null.
size_t dibutil_image_size(const BITMAPINFOHEADER* dib);
// biClrUsed when set, else 2, 16 or 256 for 1, 4 and 8 bits; 0 for other depths and null.
size_t dibutil_get_color_count(const BITMAPINFOHEADER* dib);
// Bytes per row for 1, 4, 8 and 24 bits; 0 for null or another depth.
size_t dibutil_row_stride(const BITMAPINFOHEADER* dib);
// 1 for an uncompressed header of at least 40 bytes, a positive width and a non-zero height
// whose colour table fits its depth and whose rows count fits 32 bits; else 0.
int dibutil_is_valid_dib(const BITMAPINFOHEADER* dib);
// Swaps the bit sense of a two-colour bitmap in place (rows complemented, padding kept 0,
// colour-table entries 0 and 1 exchanged); other bitmaps are left alone.
void dibutil_invert_mono(BITMAPINFOHEADER* dib);
// Reverses the row order in place; 1, or 0 when the row buffer cannot be had (unchanged).
int dibutil_flip_rows(BITMAPINFOHEADER* dib);
