// Helpers shared by the segmentation passes that hand area lists to the layout objects.
#ifndef OCR_LAYOUT_SEGMENT_AREA_VIEW_H
#define OCR_LAYOUT_SEGMENT_AREA_VIEW_H

#include <stddef.h>

#include "segline_text.h"
#include "segment_areas.h"

static_assert(sizeof(ocr_area_box) == sizeof(segline_area_box) && offsetof(segline_area_box, sides) == 10,
              "area boxes are read as the layout objects' area boxes");
static_assert(sizeof(ocr_rule_segment) == sizeof(segline_rule_segment), "rule segments likewise");

namespace segment_areas_detail {

// The five area pairs seen as the layout objects' area lists (same layout, no copy).
inline segline_area_lists view_of(const ocr_area_lists& lists) {
    segline_area_lists v{};
    for (int p = 0; p < 5; ++p)
        v.pairs[p] = {uint16_t(lists.pairs[p].kind), lists.pairs[p].count,
                      reinterpret_cast<const segline_area_box*>(lists.pairs[p].boxes)};
    return v;
}

}  // namespace segment_areas_detail

#endif
