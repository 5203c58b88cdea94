// The grey levels the binarization engine's fast method takes of colour rows.
#pragma once

#include <cstdint>

namespace pageroad {

// The level of a blue-green-red pixel: (306 R + 601 G + 117 B + 512) >> 10.
uint8_t GreyOf(unsigned blue, unsigned green, unsigned red);

// The levels of `width` blue-green-red pixels of `bgr` into `out`; `ahead` (a row of the
// same width, or the row itself) is fetched into the cache meanwhile.
void GreyRow(const uint8_t* bgr, uint8_t* out, int width, const uint8_t* ahead);

}  // namespace pageroad
