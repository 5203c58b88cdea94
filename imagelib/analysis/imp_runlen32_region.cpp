// The 32-bit run-length table: polygon region, pixel counts, centroids and boxes.
#include "runlen_impl.h"

namespace {
// Hands region and measuring calls to Ops<CRunlen32>. CreateRegion comes first: LblInRegion, both
// CountInRegion forms and CentroidRegion with in_region set raise an error without a region. Calls
// that take an index need labels and a number below nlabel. The two static RectRegion forms need
// neither region nor labels.
typedef runlen::Ops<CRunlen32> Ops;
}

CRunlen32& CRunlen32::CreateRegion(const POINT* points, LONG count) {
    Ops::CreateRegion(*this, points, count);
    return *this;
}

CRunlen32& CRunlen32::LblInRegion() {
    Ops::LblInRegion(*this);
    return *this;
}

LONG CRunlen32::CountInRegion(LONG index, RECT* box) const { return Ops::CountInRegion(*this, index, box); }

LONG CRunlen32::CountInRegion() const { return Ops::CountInRegion(*this); }

LONG CRunlen32::Count() const { return Ops::Count(*this); }

POINT CRunlen32::Centroid(LONG index) const { return Ops::Centroid(*this, index); }

POINT CRunlen32::CentroidRegion(LONG* pixels, int in_region) const { return Ops::CentroidRegion(*this, pixels, in_region); }

CRunlen32& CRunlen32::MaxLabel(LONG* max_width, LONG* max_height, int flagged_only) {
    Ops::MaxLabel(*this, max_width, max_height, flagged_only);
    return *this;
}

RECT CRunlen32::RectRegion(const RUNLENGTH32* runs, LONG count) { return Ops::RectRegion(runs, count); }

RECT CRunlen32::RectRegion(const CRunlen32& table) { return Ops::RectRegion(table); }
