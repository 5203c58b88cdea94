// The 32-bit run-length table: drawing runs and components into images.
#include "runlen_impl.h"

namespace {
// Draws whole tables or single components into images, and single runs into bare rows. Table
// drawing walks the row index, so Build or make_rnp comes first; component drawing follows the
// links that start at the label. Parts outside the image are cut off, and origin is the table
// point that lands on pixel (0, 0).
typedef runlen::Ops<CRunlen32> Ops;
}

const CRunlen32& CRunlen32::Draw(CImpImage& image, LONG value, const POINT* origin) const {
    Ops::Draw(*this, image, value, origin);
    return *this;
}

const CRunlen32& CRunlen32::Draw(IMP_IMAGE* image, const POINT* origin, int set) const {
    Ops::Draw(*this, image, origin, set);
    return *this;
}

const CRunlen32& CRunlen32::Draw(CImpImage& image, const RUNLABEL32* component, LONG value, const POINT* origin) const {
    Ops::Draw(image, component, value, origin);
    return *this;
}

const CRunlen32& CRunlen32::Draw(IMP_IMAGE* image, const RUNLABEL32* component, const POINT* origin, int set) const {
    Ops::Draw(image, component, origin, set);
    return *this;
}

void CRunlen32::Draw(unsigned char* row, LONG width, LONG bpp, const RUNLENGTH32* run, LONG value) {
    if (run) runlen::draw_span(row, width, bpp, run->xs, run->xe, value);
}

void CRunlen32::Draw(unsigned char* row, LONG width, const RUNLENGTH32* run, int set) {
    if (run) runlen::draw_span(row, width, 1, run->xs, run->xe, set ? 1 : 0);
}

// bit_run checks nothing itself, so bad ranges are turned away here; no width is passed, so the
// caller must keep xe inside the row.
void CRunlen32::set_bit_run(unsigned char* row, LONG xs, LONG xe) {
    if (row && xs >= 0 && xs <= xe) runlen::bit_run(row, xs, xe, true);
}

void CRunlen32::clear_bit_run(unsigned char* row, LONG xs, LONG xe) {
    if (row && xs >= 0 && xs <= xe) runlen::bit_run(row, xs, xe, false);
}
