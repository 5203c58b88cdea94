// The 16-bit run-length table: polygon region, pixel counts, centroids and boxes.
#include "runlen_impl.h"

namespace {
// Measures a 16-bit table through Ops<CRunlen>. MaxLabel with flagged_only relies on the flags of
// LblInRegion, which in turn needs both Labeling and CreateRegion. The CountInRegion form without
// arguments walks the row index and overwrites the link numbers in the runs although it is const;
// Count needs only the run array.
typedef runlen::Ops<CRunlen> Ops;
}

CRunlen& CRunlen::CreateRegion(const POINT* points, LONG count) {
    Ops::CreateRegion(*this, points, count);
    return *this;
}

CRunlen& CRunlen::LblInRegion() {
    Ops::LblInRegion(*this);
    return *this;
}

LONG CRunlen::CountInRegion(LONG index, RECT* box) const { return Ops::CountInRegion(*this, index, box); }

LONG CRunlen::CountInRegion() const { return Ops::CountInRegion(*this); }

LONG CRunlen::Count() const { return Ops::Count(*this); }

POINT CRunlen::Centroid(LONG index) const { return Ops::Centroid(*this, index); }

POINT CRunlen::CentroidRegion(LONG* pixels, int in_region) const { return Ops::CentroidRegion(*this, pixels, in_region); }

CRunlen& CRunlen::MaxLabel(LONG* max_width, LONG* max_height, int flagged_only) {
    Ops::MaxLabel(*this, max_width, max_height, flagged_only);
    return *this;
}

RECT CRunlen::RectRegion(const RUNLENGTH* runs, LONG count) { return Ops::RectRegion(runs, count); }

RECT CRunlen::RectRegion(const CRunlen& table) { return Ops::RectRegion(table); }
