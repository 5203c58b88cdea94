// Removal of isolated dots of one or two black pixels from a rectangle of a 1-bit image
// (rows of (width + 7) / 8 bytes, most significant bit first, 1 = black), in place. Both
// engines of the library use it.
#pragma once

#include <stdint.h>

// Columns xFirst .. xLast inclusive, rows yFirst .. yEnd - 1; the rectangle is clipped to the
// image, and pixels around it that lie outside the image read as white. Returns 0.
int clean_isolated_dots(uint8_t* bits, int width, int height, int xFirst, int xLast, int yFirst, int yEnd);
