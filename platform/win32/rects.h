// Rectangle helpers of the window system's rectangle functions.
#pragma once

#include "win32/types.h"

// Stores the four sides as given (no ordering); FALSE only for a null rectangle.
BOOL WINAPI SetRect(LPRECT rect, int left, int top, int right, int bottom);
