// The first engine's component labellers. Both find the 8-connected black components of a
// rectangle of a 1-bit image (most significant bit first, 1 = black) and fill records
// 1..count of the caller's XYLABEL array (*labels) with exact inclusive boxes, numbered in
// raster order of each component's first pixel; record 0 gets label 0. They return the
// count, or -1 (out of memory, too many provisional labels, bad arguments), and write the
// count only on success. `work` is the caller's labelling work area (48 MiB, never cleared).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "O9iptablecore.h"

// The fast labeller: boxes only, for x1..x2, y1..y2 of rows of (width + 7) / 8 bytes.
// `unused` is not read.
int32_t lbefs_xy2(uint8_t* image, void* unused, void* work, int32_t width, int32_t x1, int32_t y1, int32_t x2,
                  int32_t y2, int32_t* count, XYLABEL** labels);
// Its core, for rows of width / 8 bytes and a region whose rows ys and ye, column xe and
// pixels left of xs (within bytes xs / 8 .. xe / 8) are white. lines holds two rows of
// width int32. Records are in buffer coordinates.
int32_t lbefs_xy(uint8_t* buffer, int32_t* lines, void* work, int32_t width, int32_t xs, int32_t ys, int32_t xe,
                 int32_t ye, int32_t* count, XYLABEL** labels);

// The three-pass labeller: boxes and a map of (x2 - x1 + 1) x (y2 - y1 + 1) int32, each
// pixel's final number or 0 for white. On -1 the map is left as it was.
int32_t newlb3_xy2(uint8_t* image, int32_t* map, void* work, int32_t width, int32_t x1, int32_t y1, int32_t x2,
                   int32_t y2, int32_t* count, XYLABEL** labels);
// Its core, on a region with the same contract as lbefs_xy's (and white right of xe in byte
// xe / 8). The map must hold 8 x (xe / 8 - xs / 8 + 1) x (ye - ys + 1) entries; it comes
// back compacted to rows of xe - xs + 1 entries for rows ys..ye.
int32_t newlb3_xy(uint8_t* buffer, int32_t* map, void* work, int32_t width, int32_t xs, int32_t ys, int32_t xe,
                  int32_t ye, int32_t* count, XYLABEL** labels);

// Whitens rows ys and ye (bytes xs / 8 .. xe / 8) and, in the rows between, the pixels left
// of xs and from xe onward in those end bytes. Rows of (width + 7) / 8 bytes.
void clear_region_border(uint8_t* buffer, int32_t width, int32_t xs, int32_t ys, int32_t xe, int32_t ye);
// The same border, saved first, for in-place work on rows of width / 8 bytes. The save area
// takes 2 x (xe / 8 - xs / 8 + 1) + 2 x (ye - ys - 1) bytes.
void save_clear_box_border(uint8_t* buffer, int32_t width, int32_t xs, int32_t ys, int32_t xe, int32_t ye,
                           uint8_t* save);
void restore_box_border(uint8_t* buffer, int32_t width, int32_t xs, int32_t ys, int32_t xe, int32_t ye,
                        const uint8_t* save);

// Labels the components inside box x1..x2, y1..y2 of a buffer of rows of width / 8 bytes
// with a white margin around the box, in place; the buffer comes back bit-identical. The
// count is written only on success, so the caller sets it to 0 first.
int32_t lbl_label_in_box(uint8_t* buffer, int32_t width, uint8_t* save, int32_t* lines, void* work, int32_t* count,
                         XYLABEL** labels, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The same with a label map: rows y1..y2, (x2 - x1 + 1) entries each, from the map's start.
// The map needs 8 x ((x2 + 1) / 8 - x1 / 8 + 1) x (y2 - y1 + 3) entries while it is built.
int32_t lbl_map_in_box(uint8_t* buffer, int32_t width, uint8_t* save, int32_t* map, void* work, int32_t* count,
                       XYLABEL** labels, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
