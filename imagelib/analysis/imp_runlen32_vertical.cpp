// The 32-bit run-length table: vertical runs of one image column.
#include "runlen_impl.h"

namespace {
typedef runlen::Ops<CRunlen32> Ops;
}

CRunlen32& CRunlen32::OneLineY(IMP_IMAGE* image, LONG ys, LONG ye, LONG x, int append) {
    Ops::OneLineY(*this, image, ys, ye, x, append);
    return *this;
}

LONG CRunlen32::make_vrunlen_one(IMP_IMAGE* image, LONG ys, LONG ye, LONG x) {
    return Ops::make_vrunlen_one(*this, image, ys, ye, x);
}
