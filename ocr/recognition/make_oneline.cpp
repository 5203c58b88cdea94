/*
 * Turns a list of component rectangles into one line record: the nodes sit in a single block,
 * linked in the order given, and the line's box is the union of the rectangles. The caller
 * receives the record only once it is complete.
 */
#include "make_oneline.h"

#include <algorithm>

#include "line_records.h"
#include "memcorewrapper.h"

int make_oneline_make_line(const ocr_cc_rect* components, int count, ocr_line_record** line, int direction) {
    *line = nullptr;
    auto* l = static_cast<ocr_line_record*>(ocr_mem_calloc(1, sizeof(ocr_line_record), OCR_MEM_HERE));
    if (!l) return 0x10001;
    if (count > 0) {
        l->nodes = static_cast<ocr_char_node*>(ocr_mem_calloc(size_t(count), sizeof(ocr_char_node), OCR_MEM_HERE));
        if (!l->nodes) {
            // The record is not yet visible to the caller, so it has to be freed here.
            ocr_mem_free(l, OCR_MEM_HERE);
            return 0x10001;
        }
    }
    for (int k = 0; k < count; ++k) {
        const ocr_cc_rect& c = components[k];
        ocr_char_node& n = l->nodes[k];
        n.next = k + 1 < count ? &l->nodes[k + 1] : nullptr;
        n.x = int16_t(c.x1);
        n.y = int16_t(c.y1);
        // Edges are inclusive: x1 = 10 and x2 = 14 give a width of 5.
        n.width = int16_t(c.x2 - c.x1 + 1);
        n.height = int16_t(c.y2 - c.y1 + 1);
        // The first component sets the box; taking the minimum against the zeroed record would
        // hold x1 and y1 at 0.
        if (k == 0) {
            l->x1 = int16_t(c.x1);
            l->y1 = int16_t(c.y1);
            l->x2 = int16_t(c.x2);
            l->y2 = int16_t(c.y2);
        } else {
            l->x1 = std::min<int16_t>(l->x1, int16_t(c.x1));
            l->y1 = std::min<int16_t>(l->y1, int16_t(c.y1));
            l->x2 = std::max<int16_t>(l->x2, int16_t(c.x2));
            l->y2 = std::max<int16_t>(l->y2, int16_t(c.y2));
        }
    }
    l->direction = int16_t(direction);
    l->count = int16_t(count);
    *line = l;
    return 0;
}
