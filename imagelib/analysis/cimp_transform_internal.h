// Shared by the transforms and the rotation: the interpolation mask and the row sampler
// that reads the source along a straight line of positions.
#pragma once

#include <cstdint>

#include "ImpTransform.h"
#include "imp_internal.h"

namespace xfimpl {

// 1-bit, the size of src: black on and near the edges of src, where the sampler
// interpolates; elsewhere it takes the nearest pixel.
CImpImage make_interp_mask(const CImpImage& src);

// What an output pixel whose source position lies outside src receives.
enum class Outside { Nearest, Keep, Value };

struct Sampler {
    const BYTE* src;     // first source row
    ptrdiff_t stride;
    LONG w, h;
    const BYTE* mask;    // first mask row
    ptrdiff_t mstride;
    int bpp;             // 1, 8 or 24
    Outside outside;
    BYTE value[3];       // Value: the bytes written (1-bit: black)

    Sampler(const CImpImage& source, const CImpImage& maskImage, long mode, long fill);
};

// Writes output pixels x0 .. x1 of the row `out`; pixel x0 + k reads the source at
// (sx + k dx, sy + k dy).
void sample_row(const Sampler& s, BYTE* out, LONG x0, LONG x1, double sx, double sy, double dx, double dy);

// Makes the image's buffer its own before pixels are written into it.
void make_private(CImpImage& image);

}  // namespace xfimpl
