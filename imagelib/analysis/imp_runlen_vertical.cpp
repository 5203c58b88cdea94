// The 16-bit run-length table: vertical runs of one image column.
#include "runlen_impl.h"

namespace {
typedef runlen::Ops<CRunlen> Ops;
}

CRunlen& CRunlen::OneLineY(IMP_IMAGE* image, LONG ys, LONG ye, LONG x, int append) {
    Ops::OneLineY(*this, image, ys, ye, x, append);
    return *this;
}

LONG CRunlen::make_vrunlen_one(IMP_IMAGE* image, LONG ys, LONG ye, LONG x) {
    return Ops::make_vrunlen_one(*this, image, ys, ye, x);
}
