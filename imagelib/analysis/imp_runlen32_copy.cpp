// The 32-bit run-length table: the row index and appending single runs.
#include "runlen_impl.h"

namespace {
typedef runlen::Ops<CRunlen32> Ops;
}

void CRunlen32::make_rnp(int sort) { Ops::make_rnp(*this, sort); }

void CRunlen32::add_runlen(const RUNLENGTH32* r) { Ops::add_runlen(*this, r->xs, r->xe, r->y); }

void CRunlen32::add_runlen(int xs, int xe, int y) { Ops::add_runlen(*this, xs, xe, y); }

int CRunlen32::realloc_run(LONG add, double factor) { return Ops::realloc_run(*this, add, factor); }
