// The first engine's two labellers of the working image. Both label the rectangle x1..x2,
// y1..y2 (inclusive) of a 1-bit image with rows of (width + 7) / 8 bytes into the records
// 1..count of the caller's XYLABEL array (*labels) and return the count, or -1.
#pragma once

#include <stdint.h>

#include "O9iptablecore.h"

// The fast labeller: boxes only. `unused` is not read; `work` is the 48 MiB work area.
int32_t lbefs_xy2(uint8_t* image, void* unused, void* work, int32_t width, int32_t x1, int32_t y1, int32_t x2,
                  int32_t y2, int32_t* count, XYLABEL** labels);
// The three-pass labeller: boxes and a label map of the rectangle.
int32_t newlb3_xy2(uint8_t* image, int32_t* map, void* work, int32_t width, int32_t x1, int32_t y1, int32_t x2,
                   int32_t y2, int32_t* count, XYLABEL** labels);
