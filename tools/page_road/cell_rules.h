// The blanking of the rules along the sides of a table cell's piece of the binary page,
// before the cell's text is read.
#pragma once

#include <cstdint>

namespace pageroad {

// Blanks, in the 1-bit piece `bits` (w x h pixels, rows of `stride` bytes, the first pixel in
// a byte's top bit, the pixels right of w white), the rules along its four sides: from each
// side inwards, within `depth` lines, the columns (then the rows) that are four fifths black,
// up to the first line that is not once one was found, with the rule's ragged edge towards
// the cell (black runs of at most three pixels that only continue it).
void BlankTableRules(uint8_t* bits, int w, int h, int stride, int depth);

}  // namespace pageroad
