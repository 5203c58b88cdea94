// The table through which area segmentation reaches the steps of other parts of the engine.
#include <algorithm>

#include "recognition/slant.h"
#include "segment_areas.h"

namespace {

int split_thin_components(ocr_cc_rect** components, uint16_t* count, int char_size, ocr_cc_rect** rules,
                          uint16_t* rule_count) {
    return slant_split_thin_components(components, count, uint16_t(std::clamp(char_size, 0, 65535)), rules,
                                       rule_count);
}

constexpr ocr_segment_services kBuiltIn = [] {
    ocr_segment_services s{};
    s.split_thin_components = split_thin_components;
    s.build_text_lines = doc_segmant_s_build_text_lines;
    return s;
}();
const ocr_segment_services* current = &kBuiltIn;

}  // namespace

const ocr_segment_services* ocr_segment_services_get() { return current; }

const ocr_segment_services* ocr_set_segment_services(const ocr_segment_services* services) {
    const ocr_segment_services* previous = current;
    current = services ? services : &kBuiltIn;
    return previous;
}
