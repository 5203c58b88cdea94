// The 32-bit run-length table: construction, copies, exchange, freeing and moving.
#include "runlen_impl.h"

namespace {
// Passes the lifetime members on to Ops<CRunlen32>; those that return *this can be chained. Only
// GetPointLabel does its own work: it reads labels and links, so Labeling or a component copy must
// have filled them first.
typedef runlen::Ops<CRunlen32> Ops;
}

CRunlen32::CRunlen32() { Ops::zero(*this); }

CRunlen32::CRunlen32(const CRunlen32& other) { Ops::copy_table(*this, other); }

CRunlen32::CRunlen32(const RUNLABEL32& component) { Ops::construct_component(*this, component); }

CRunlen32::~CRunlen32() { Ops::Delete(*this, 1); }

CRunlen32& CRunlen32::operator=(const CRunlen32& other) {
    Ops::assign_table(*this, other);
    return *this;
}

CRunlen32& CRunlen32::operator=(const RUNLABEL32& component) { return Copy(component); }

CRunlen32& CRunlen32::Copy(const RUNLABEL32& component) {
    Ops::assign_component(*this, component);
    return *this;
}

CRunlen32& CRunlen32::swap(CRunlen32& other) {
    Ops::swap(*this, other);
    return *this;
}

CRunlen32& CRunlen32::Delete(int with_runs) {
    Ops::Delete(*this, with_runs);
    return *this;
}

CRunlen32& CRunlen32::Offset(LONG dx, LONG dy) {
    Ops::Offset(*this, dx, dy);
    return *this;
}

void CRunlen32::delete_run(int with_runs) { Ops::delete_run(*this, with_runs); }
void CRunlen32::delete_label() { Ops::delete_label(*this); }
void CRunlen32::delete_region() { Ops::delete_region(*this); }

// Returns a pointer into table.label, which lasts only until the labels are freed or made again;
// null means no labels or a point on the background.
const RUNLABEL32* CImpRunlen::GetPointLabel(const CRunlen32& table, const POINT& point) {
    if (table.nlabel <= 0 || !table.label) return nullptr;
    for (LONG i = 0; i < table.nlabel; i++) {
        const RUNLABEL32& l = table.label[i];
        // The box test, edges included, spares most walks over the runs but cannot decide alone:
        // the hole of a ring lies inside the ring's box.
        if (point.x < l.left || point.x > l.right || point.y < l.top || point.y > l.bottom) continue;
        for (const RUNLINK32* k = l.first; k; k = k->next)
            if (k->run->y == point.y && k->run->xs <= point.x && point.x <= k->run->xe) return &l;
    }
    return nullptr;
}
