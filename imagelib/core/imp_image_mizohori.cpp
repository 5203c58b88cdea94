// A frame of one colour along the four borders of an image.
#include "imp_internal.h"

CImpImage& CImpImage::Mizohori(LONG n, LONG colour) {
    if (!img || width < n || height < n) IMP_RAISE(IMP_ERR_INVALID_ARG);
    if (colour < 0) colour = 0;  // -1 is not the black default here
    for (LONG i = 0; i < n; i++) {
        Line(0, i, width - 1, i, 0, 1, colour);
        Line(0, height - 1 - i, width - 1, height - 1 - i, 0, 1, colour);
    }
    for (LONG i = 0; i < n; i++) {
        Line(i, 0, i, height - 1, 0, 1, colour);
        Line(width - 1 - i, 0, width - 1 - i, height - 1, 0, 1, colour);
    }
    return *this;
}

CImpImage& CImpImage::Mizohori(LONG colour) { return Mizohori(1, colour); }
