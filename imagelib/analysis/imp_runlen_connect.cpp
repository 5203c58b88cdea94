// The 16-bit run-length table: joining runs across small gaps.
#include "runlen_impl.h"

namespace {
typedef runlen::Ops<CRunlen> Ops;
}

CRunlen& CRunlen::Connect(LONG gap, RUNLENGTH* runs, LONG* count) {
    Ops::Connect(*this, gap, runs, count);
    return *this;
}
