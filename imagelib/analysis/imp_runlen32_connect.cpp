// The 32-bit run-length table: joining runs across small gaps.
#include "runlen_impl.h"

namespace {
typedef runlen::Ops<CRunlen32> Ops;
}

CRunlen32& CRunlen32::Connect(LONG gap, RUNLENGTH32* runs, LONG* count) {
    Ops::Connect(*this, gap, runs, count);
    return *this;
}

void CImpRunlen::ConnectRun(RUNLENGTH32* runs, LONG* count, LONG gap) {
    if (!runs || !count) return;
    Ops::connect_row(runs, *count, gap, 1);
}
