// The 16-bit run-length table: the row index and appending single runs.
#include "runlen_impl.h"

namespace {
typedef runlen::Ops<CRunlen> Ops;
}

void CRunlen::make_rnp(int sort) { Ops::make_rnp(*this, sort); }

void CRunlen::add_runlen(const RUNLENGTH* r) { Ops::add_runlen(*this, r->xs, r->xe, r->y); }

void CRunlen::add_runlen(int xs, int xe, int y) { Ops::add_runlen(*this, xs, xe, y); }

int CRunlen::realloc_run(LONG add, double factor) { return Ops::realloc_run(*this, add, factor); }
