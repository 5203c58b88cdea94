// Rectangle helpers of the window system's rectangle functions.
#pragma once

#include "win32/types.h"

// Stores the four sides as given (no ordering); FALSE only for a null rectangle.
BOOL WINAPI SetRect(LPRECT rect, int left, int top, int right, int bottom);
// A rectangle is empty when right <= left or bottom <= top (the right and bottom edges are
// outside it). Union: an empty source is passed over; two empty sources give 0, 0, 0, 0 and
// FALSE. Intersection: no common area gives 0, 0, 0, 0 and FALSE. The destination may be
// one of the sources; null pointers give FALSE.
BOOL WINAPI UnionRect(LPRECT dst, const RECT* a, const RECT* b);
BOOL WINAPI IntersectRect(LPRECT dst, const RECT* a, const RECT* b);
