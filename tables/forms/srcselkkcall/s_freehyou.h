#pragma once

#include <stdint.h>

#include "formrecords.h"

// Releases a SELHYOU array with everything its records own: the segment lists of the line
// outputs, the item boxes of the cell outputs, the four arrays, then the array itself (also
// when count is 0). Null arrays are passed over.
void s_freehyou(SELHYOU* list, int32_t count);
