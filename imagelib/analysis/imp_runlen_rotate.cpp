// The 16-bit run-length table: exchanging x and y.
#include "runlen_impl.h"

CRunlen& CRunlen::Rotate() {
    runlen::Ops<CRunlen>::Rotate(*this);
    return *this;
}
