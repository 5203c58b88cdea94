// Packed device-independent bitmaps: one block holding a BITMAPINFOHEADER, its colour
// table (or the three bit-field masks of a 32-bit bitmap) and the pixel rows, each row
// padded to a multiple of 4 bytes. The engines hand page images around in this form.
#pragma once

#include "win32/types.h"

// Bytes per pixel row for 1, 4, 8, 24 and 32 bits per pixel; -1 for any other depth, a
// negative width, or a row longer than a 32-bit length.
LONG bitmapinfoutil_stride(const BITMAPINFOHEADER* bitmap);
// Entries of the colour table: biClrUsed when set, else 2, 16 or 256 for 1, 4 or 8 bits,
// 3 (the masks) for 32 bits with BI_BITFIELDS, otherwise 0; -1 for a biClrUsed no
// 32-bit count holds.
LONG bitmapinfoutil_palette_count(const BITMAPINFOHEADER* bitmap);
// The first byte of the pixel rows: biSize bytes and the colour table after the start.
BYTE* bitmapinfoutil_bits(BITMAPINFOHEADER* bitmap);
const BYTE* bitmapinfoutil_bits(const BITMAPINFOHEADER* bitmap);
