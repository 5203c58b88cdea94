// Outlines of the black regions of a 1-bit image: one closed outline for the outside of
// every 8-connected black component and one for every hole in it, as boundary pixels in
// tracing order, with box, kind and the enclosing outline.
#pragma once

#include "ImpImage.h"

// One outline: points first .. first + count - 1 of COutline::point, clockwise on the
// screen for an outside and counter-clockwise for a hole (black on the right-hand side).
struct Outline {
    LONG first;
    LONG count;   // at least 2
    LONG left;    // inclusive box of the points
    LONG top;
    LONG right;
    LONG bottom;
    LONG hole;    // 0 the outside of a component, 1 a hole
    LONG parent;  // the enclosing outline of the other kind, -1 when none
    LONG reserved;
};

static_assert(sizeof(Outline) == 36, "Outline is nine int32");

class PICTKIT_API COutline {
public:
    Outline* outline;
    POINT* point;
    LONG noutline;
    LONG npoint;

    COutline();
    ~COutline();

    // Traces the black pixels of a 1-bit image inside `area` (inclusive; null: the whole
    // image) and replaces the contents. On failure the previous contents stay.
    COutline& Build(const CImpImage& image, const RECT* area = nullptr);
    COutline& Build(const IMP_IMAGE* image, const RECT* area = nullptr);

private:
    COutline(const COutline&) = delete;
    COutline& operator=(const COutline&) = delete;
    void Delete();
    void swap(COutline& other);
};
