// Device-independent bitmaps of 1, 4, 8 and 24 bits to 8-bit grey, and the grey table of a
// colour table, shared by the grey and colour text-image conversions.
#pragma once

#include <stdint.h>

#include "win32/types.h"

// Grey of a colour, weights adding up to 1024.
inline uint8_t bitmaptograyimg_grey(unsigned blue, unsigned green, unsigned red) {
    return uint8_t((117u * blue + 601u * green + 306u * red + 512u) >> 10);
}

// Colour-table entries a 1, 4 or 8-bit header declares: biClrUsed, or 2 to the power of the
// depth when that is 0, and never more than 256.
int bitmaptograyimg_palette_size(const BITMAPINFOHEADER* header);
// 256 entries: the grey of each colour-table entry (read from byte 40 of the header block),
// 255 past the table, so an index outside it reads as white.
void bitmaptograyimg_grey_table(const BITMAPINFOHEADER* header, uint8_t table[256]);
// True for the depths the conversion turns into grey.
inline bool bitmaptograyimg_converts(int bit_count) {
    return bit_count == 1 || bit_count == 4 || bit_count == 8 || bit_count == 24;
}

// Grey rows of (width + 3) & ~3 bytes, the padding zeroed, in the source's row order.
// Nothing is written for other depths or a height below 1.
void bitmaptograyimg_convert(const BITMAPINFOHEADER* header, const uint8_t* bits, uint8_t* grey);
