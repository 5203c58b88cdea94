// Erasure of a ruled-line segment from a 1-bit image that keeps the character strokes
// crossing it.
#pragma once

#include <stdint.h>

#include "win32/types.h"

// Directions as steps: 0 (1, 0), 1 (1, -1), 2 (0, -1), 3 (-1, -1).
struct ep_step {
    int dx, dy;
};
extern const ep_step ep_directions[4];

// orientation 1 horizontal, 3 vertical; rows of bytes_per_line bytes, most significant bit
// leftmost, 1 black; the rectangle x1..x2 x y1..y2 inclusive; windows: three (forward,
// backward) pairs. 1 on success, 0 on failure (see the source for what stays erased).
int extpat_erase_line_segment(int orientation, BYTE* bits, int width, int bytes_per_line, int height, int x1, int y1,
                              int x2, int y2, const int32_t* windows);

// The column's stroke direction from its four scores (own direction scored 0): the mark
// (direction + 1), or 0 when no direction reaches n.
int ep_choose_mark(const int scores[4], int base, int n);
// Clears or aligns lone marks of columns first + 1 .. last - 1 (marks indexed by column).
void ep_smooth_marks(BYTE* marks, int first, int last, int base);
