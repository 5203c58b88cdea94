// The pieces of the binary page that a table cell's text is read from, and the blanking of
// the rules along their sides.
#pragma once

#include <cstdint>
#include <vector>

namespace pageroad {

// The w x h pixels from (x0, y0) of 1-bit rows `in` (inStride bytes each, x0 + w within
// them), into `out` as rows of `stride` bytes (at least (w + 7) / 8) from bit 0, the bits
// right of w white.
void CopyBits(const uint8_t* in, int inStride, int x0, int y0, int w, int h, int stride, std::vector<uint8_t>& out);

// Blanks, in the 1-bit piece `bits` (w x h pixels, rows of `stride` bytes, the first pixel in
// a byte's top bit, the pixels right of w white), the rules along its four sides: from each
// side inwards, within `depth` lines, the columns (then the rows) that are four fifths black,
// up to the first line that is not once one was found, with the rule's ragged edge towards
// the cell (black runs of at most three pixels that only continue it).
void BlankTableRules(uint8_t* bits, int w, int h, int stride, int depth);

}  // namespace pageroad
