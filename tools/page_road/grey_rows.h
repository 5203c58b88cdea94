// The grey levels the road's binarization reads, made once from the colour page.
#pragma once

#include <cstdint>

namespace pageroad {

// Grey levels of `width` red-green-blue pixels, (306 R + 601 G + 117 B + 512) >> 10: the
// binarization engine's own conversion of colour pixels, so that a page binarized from these
// levels gets the bits it gets from its colour pixels.
void GreyRow(const uint8_t* rgb, uint8_t* out, int width);

}  // namespace pageroad
