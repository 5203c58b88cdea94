// The table through which area segmentation reaches the steps of other parts of the engine.
#include "segment_areas.h"

namespace {
const ocr_segment_services kBuiltIn{};
const ocr_segment_services* current = &kBuiltIn;
}  // namespace

const ocr_segment_services* ocr_segment_services_get() { return current; }

const ocr_segment_services* ocr_set_segment_services(const ocr_segment_services* services) {
    const ocr_segment_services* previous = current;
    current = services ? services : &kBuiltIn;
    return previous;
}
