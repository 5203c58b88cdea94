// The 16-bit run-length table: construction, copies, exchange, freeing and moving.
#include "runlen_impl.h"

namespace {
// Gives the 16-bit table its copy and move behaviour by handing each member to Ops<CRunlen>.
// Constructors start from zeroed fields, because the destructor and Delete free whatever the
// pointers hold. Assignments build the new content aside and swap it in, so a failed copy leaves
// the target as it was. Delete(0) keeps the run array for reuse, Delete(1) frees it too.
typedef runlen::Ops<CRunlen> Ops;
}

CRunlen::CRunlen() { Ops::zero(*this); }

CRunlen::CRunlen(const CRunlen& other) { Ops::copy_table(*this, other); }

CRunlen::CRunlen(const RUNLABEL& component) { Ops::construct_component(*this, component); }

CRunlen::~CRunlen() { Ops::Delete(*this, 1); }

CRunlen& CRunlen::operator=(const CRunlen& other) {
    Ops::assign_table(*this, other);
    return *this;
}

CRunlen& CRunlen::operator=(const RUNLABEL& component) { return Copy(component); }

CRunlen& CRunlen::Copy(const RUNLABEL& component) {
    Ops::assign_component(*this, component);
    return *this;
}

CRunlen& CRunlen::swap(CRunlen& other) {
    Ops::swap(*this, other);
    return *this;
}

CRunlen& CRunlen::Delete(int with_runs) {
    Ops::Delete(*this, with_runs);
    return *this;
}

CRunlen& CRunlen::Offset(LONG dx, LONG dy) {
    Ops::Offset(*this, dx, dy);
    return *this;
}

void CRunlen::delete_run(int with_runs) { Ops::delete_run(*this, with_runs); }
void CRunlen::delete_label() { Ops::delete_label(*this); }
void CRunlen::delete_region() { Ops::delete_region(*this); }
