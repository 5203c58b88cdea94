// The 32-bit run-length table: 8-connected components.
#include "runlen_impl.h"

CRunlen32& CRunlen32::Labeling() {
    runlen::Ops<CRunlen32>::Labeling(*this);
    return *this;
}
