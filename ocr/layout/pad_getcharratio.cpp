// Share of an area covered by the boxes of the components that overlap it.
#include "area_judge.h"
#include "memcorewrapper.h"
#include "recognition/nest2d.h"

// Adds up the inclusive sizes of the boxes the nesting call lists for the area, each counted
// whole, so parts outside the area and shared pixels can push the result past 100. Unusable input
// gives 0, a failed nesting -2.
int pad_getcharratio_char_cover_percent(const ocr_cc_rect* components, int count, const ocr_cc_rect& area) {
    const uint64_t areaSize = uint64_t(area.x2 - area.x1 + 1) * uint64_t(area.y2 - area.y1 + 1);
    if (!components || count <= 0 || area.x2 < area.x1 || area.y2 < area.y1) return 0;
    nest2d_box_members members{};
    if (nest2d_nest_components_in_boxes(components, uint16_t(count > 0xFFFF ? 0xFFFF : count), &area, 1, &members))
        return -2;
    uint64_t sum = 0;
    for (int k = 0; k < members.count; ++k) {
        const ocr_cc_rect& c = components[members.members[k]];
        sum += uint64_t(c.x2 - c.x1 + 1) * uint64_t(c.y2 - c.y1 + 1);
    }
    ocr_mem_free(members.members, OCR_MEM_HERE);
    // Whole division: 39 covered pixels of 1000 give 3.
    const uint64_t percent = 100 * sum / areaSize;
    return percent > 0x7FFFFFFF ? 0x7FFFFFFF : int(percent);
}
