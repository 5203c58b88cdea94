// The 16-bit run-length table: 8-connected components.
#include "runlen_impl.h"

CRunlen& CRunlen::Labeling() {
    runlen::Ops<CRunlen>::Labeling(*this);
    return *this;
}
