// Ruled-line adjustment after cell extraction: line ends pulled onto the cell corners that
// use them, or onto their first and last grid points, so delivered lines meet cleanly.
#pragma once

#include <stdint.h>

#include "O9iptablecore.h"
#include "makehyouresult.h"

struct WORKCELL;

// Moves the ends of every line with index >= 0 that lie less than `tolerance` pixels from
// their target; a moved line is kept only when it still touches a frame. 0 (also when
// nothing is done: a null array, grid or no grid position), 1 when memory ran out (nothing
// changed).
int adjustkeisen_adjust_lines(int hCount, WORKKEISEN* h, int vCount, WORKKEISEN* v, int cellCount,
                              const WORKCELL* cells, int frameCount, const HYOUFRAME* frames, const GRIDINFO* grid,
                              int tolerance);
// 1 when the inclusive box touches or overlaps at least one frame box; 0 for null frames.
int adjustkeisen_overlaps_frame(int x1, int y1, int x2, int y2, const HYOUFRAME* frames, int frameCount);
