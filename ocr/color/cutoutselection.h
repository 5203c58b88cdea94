// Cut-outs of a selection area: the selected part of the colour page and of the binary page
// with white margins around it, for the table engine; and the clamp of the engine's tables
// back into the selected part.
#pragma once

#include "O9iptablecore.h"
#include "win32/types.h"

// The header block of a cut-out: the bitmap header and the word that follows it.
struct cutout_header_block {
    BITMAPINFOHEADER header;
    DWORD word;
};

// Copies the header block (the header and the word after it) into *out and the selection
// x1..x2, y1..y2 (all four 0: the whole image) of the 24-bit source into new pixels (engine
// allocator, *pixels), padded with V white rows above and below, L columns left and R right;
// the cut-out is top-down whatever the source (row_order 0: the source rows are bottom-up).
// Pixels outside the source are left white. 0, or 1 when the pixels cannot be had.
int cutoutcolorimginselectionarea2_cut_out(const BITMAPINFOHEADER* source, const BYTE* source_pixels,
                                           cutout_header_block* out, BYTE** pixels, uint32_t x1, uint32_t y1,
                                           uint32_t x2, uint32_t y2, int v, int l, int r, int row_order);
// The same of a 1-bit image (rows of (width + 7) / 8 bytes, 1 black, top row first): the out
// width and height rounded up to multiples of 8, zeroed around the copied pixels.
int cutoutbinimginselectionarea_cut_out(const BYTE* bits, int width, int height, BYTE** out, int* out_width,
                                        int* out_height, uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, int v,
                                        int l, int r);
// Every rectangle of every table into x1 .. x2 - x1 - 1 by y1 .. y2 - y1 - 1 (x1, y1 the
// margins, x2, y2 the padded sizes); coordinates are not shifted. 0.
int cutoutbinimginselectionarea_clip_cells(HYOU* tables, int count, int x1, int y1, int x2, int y2);
