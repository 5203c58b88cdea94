// The host's rotate-and-crop primitives in the form the cropping module calls them, for the
// tests that cut through the real share library rather than a double.
#pragma once

#include <cstdint>

#include "O9ipShare.h"
#include "crop_module.h"

namespace croppages {

inline int host24(const unsigned char* s, int32_t w, int32_t h, int32_t step, crop::ShareRect32 sr, unsigned char* d,
                  int32_t dstep, crop::ShareRect32 dr, double a, double xs, double ys, int32_t mode) {
    return ShareRotateCrop24(s, w, h, step, ShareRect{sr.x, sr.y, sr.width, sr.height}, d, dstep,
                             ShareRect{dr.x, dr.y, dr.width, dr.height}, a, xs, ys, mode);
}

inline int host8(const unsigned char* s, int32_t w, int32_t h, int32_t step, crop::ShareRect32 sr, unsigned char* d,
                 int32_t dstep, crop::ShareRect32 dr, double a, double xs, double ys, int32_t mode) {
    return ShareRotateCrop(s, w, h, step, ShareRect{sr.x, sr.y, sr.width, sr.height}, d, dstep,
                           ShareRect{dr.x, dr.y, dr.width, dr.height}, a, xs, ys, mode);
}

}  // namespace croppages
