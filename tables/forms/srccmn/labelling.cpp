// Stand-ins of the two labellers until the labelling lands: every page reads as blank.
#include "srccmn/labelling.h"

namespace {

int32_t no_components(int32_t* count, XYLABEL** labels) {
    if (count) *count = 0;
    if (labels && *labels) (*labels)[0].label = 0;
    return 0;
}

}  // namespace

int32_t lbefs_xy2(uint8_t*, void*, void*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t* count,
                  XYLABEL** labels) {
    return no_components(count, labels);
}

int32_t newlb3_xy2(uint8_t*, int32_t*, void*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t* count,
                   XYLABEL** labels) {
    return no_components(count, labels);
}
