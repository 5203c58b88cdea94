// The 32-bit run-length table: runs of an image area and of single rows.
#include "runlen_impl.h"

namespace {
typedef runlen::Ops<CRunlen32> Ops;
}

CRunlen32& CRunlen32::Build(const IMP_IMAGE* image, const RECT* area) {
    Ops::Build(*this, image, area);
    return *this;
}

CRunlen32& CRunlen32::OneLine(const unsigned char* row, LONG xs, LONG xe, LONG y, int append) {
    Ops::OneLine(*this, row, xs, xe, y, append);
    return *this;
}

LONG CRunlen32::make_runlen(const IMP_IMAGE* image, const RECT* area) { return Ops::make_runlen(*this, image, area); }

LONG CRunlen32::make_runlen_one(const unsigned char* row, LONG xs, LONG xe, LONG y) {
    return Ops::make_runlen_one(*this, row, xs, xe, y);
}
