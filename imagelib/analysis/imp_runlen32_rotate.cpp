// The 32-bit run-length table: exchanging x and y.
#include "runlen_impl.h"

CRunlen32& CRunlen32::Rotate() {
    runlen::Ops<CRunlen32>::Rotate(*this);
    return *this;
}
