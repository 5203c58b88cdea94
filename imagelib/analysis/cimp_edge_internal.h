// The stages of Canny edge detection on the 24-bit working image (byte 0: direction
// sector in bits 6-7 and the flags, bytes 1-2: magnitude, high byte first). Exported for
// the tests, which build working images of chosen magnitudes.
#pragma once

#include "ImpImage.h"

namespace canny_impl {

constexpr BYTE kSuppress = 0x10;
constexpr BYTE kEdge = 0x08;
constexpr BYTE kGrown = 0x04;

// Zeroes every interior pixel that is 0 or smaller than a neighbour along its sector.
PICTKIT_API void suppress(CImpImage& work);
// Otsu's threshold of min(magnitude, 255) over all pixels.
PICTKIT_API int otsu_high(const CImpImage& work);
// Flags the pixels above high, then grows edges into pixels above low.
PICTKIT_API void hysteresis(CImpImage& work, int high, int low);
// 1-bit image, black where the edge flag is set.
PICTKIT_API CImpImage edge_bits(const CImpImage& work);

}  // namespace canny_impl
