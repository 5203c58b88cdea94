// Helpers of the grey-scale text path: a rectangle of a packed bitmap as one byte per pixel,
// and a box brought down to a reduced page.
#pragma once

#include "O9ipocrcore.h"
#include "win32/types.h"

// Writes (right - left) x (bottom - top) bytes, rows without padding: channel 0 the mean of
// red, green and blue, 1 red, 2 green, 3 blue, any other 0. A null rectangle is the whole
// bitmap; right and bottom are exclusive.
void imghelper_extract_gray_region(BYTE* out, const BITMAPINFOHEADER* image, int channel, const RECT* rect);
// Divides the box by the factor, a box one pixel wide kept and a narrow one divided less so
// it stays at least one pixel. A box with x2 < x1 or a factor below 1 is left unchanged.
void imghelper_scale_rect_down(ocr_rect* box, int factor);
