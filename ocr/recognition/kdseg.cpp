// Full-character tests and the combined nodes of a line's lattice.
#include <algorithm>

#include "globaldata.h"
#include "lattice.h"
#include "line_records.h"
#include "memcorewrapper.h"

namespace {
// Builds the multi-segment nodes of a line's lattice, for characters that were cut into pieces.
// The line's segments are first tested for full-character size against b and near-square shape;
// those that pass are never joined. From each other segment, runs then grow rightwards or
// downwards until they meet a full character or become too long. The pieces must come in reading
// order.
float aspect(int w, int h) { return w == 0 ? 0.0f : float(h) / float(w); }
// The bounds are strict and use integer division. For b = 40, d must lie between -7 and 5, so
// sizes 34 to 44 pass; below b = 8 no size passes.
bool size_near(int v, int b) {
    const int16_t d = int16_t(v - b);
    return int16_t(-7 * b / 40) < d && d < int16_t(b / 8);
}
}  // namespace

bool is_full_char_horizontal(int w, int h, int b, uint16_t options) {
    // With this option width alone decides, and the shape is ignored.
    if (options & OCR_OPT_WIDE_CANDIDATES) return w > 1.5 * b;
    const float q = aspect(w, h);
    return size_near(w, b) && 0.8f < q && q < 1.2f;
}

bool is_full_char_vertical(int w, int h, int b) {
    const float q = aspect(w, h);
    return size_near(h, b) && 0.8f < q && q < 1.2f;
}

int kdseg_make_combined_nodes(ocr_cand_node* slot, const ocr_char_node* first, int vertical, int sizeHorizontal,
                              int sizeVertical, int n, int capacity, int* error, ocr_work_area* work) {
    *error = 0;
    if (n <= 0 || !first) return 0;
    const uint16_t options = work && work->thread ? work->thread->option_flags : 0;
    const int b = vertical ? sizeVertical : sizeHorizontal;
    const int limit = std::min(capacity, OCR_LATTICE_NODES);
    auto* seg = static_cast<const ocr_char_node**>(ocr_mem_calloc(size_t(n), sizeof(ocr_char_node*), OCR_MEM_HERE));
    auto* full = static_cast<char*>(ocr_mem_calloc(size_t(n), 1, OCR_MEM_HERE));
    if (!seg || !full) {
        ocr_mem_free(seg, OCR_MEM_HERE);
        ocr_mem_free(full, OCR_MEM_HERE);
        *error = 1;
        return 0;
    }
    int k = 0;
    for (const ocr_char_node* c = first; c && k < n; c = c->next, ++k) {
        seg[k] = c;
        full[k] = vertical ? is_full_char_vertical(c->width, c->height, b)
                           : is_full_char_horizontal(c->width, c->height, b, options);
    }
    // The list may be shorter than the caller's n, so the count is cut to the segments really
    // found.
    n = k;
    const int maxLength = vertical ? 5 * b / 4 : ((options & OCR_OPT_WIDE_CANDIDATES) ? 8 * b / 4 : 6 * b / 4);
    int written = 0;
    for (int i = 0; i < n && !*error; ++i) {
        if (full[i]) continue;
        int lo = vertical ? seg[i]->x : seg[i]->y;
        int hi = vertical ? seg[i]->x + seg[i]->width - 1 : seg[i]->y + seg[i]->height - 1;
        for (int j = i + 1; j < n && !full[j]; ++j) {
            // Elementary nodes count towards the limit too. The test precedes the length check, so
            // a full lattice is an error even if the next run would be too long.
            if (n + written >= limit) {
                *error = 8;
                break;
            }
            const ocr_char_node* s = seg[j];
            lo = std::min<int>(lo, vertical ? s->x : s->y);
            hi = std::max<int>(hi, vertical ? s->x + s->width - 1 : s->y + s->height - 1);
            const int a1 = vertical ? seg[i]->y : seg[i]->x;
            const int a2 = vertical ? s->y + s->height - 1 : s->x + s->width - 1;
            // For b = 40 the limit is 50 vertically, and 60 or 80 horizontally.
            if (a2 - a1 > maxLength) break;
            ocr_cand_node& c = slot[written++];
            c = ocr_cand_node{};
            c.first = int16_t(i);
            c.last = int16_t(j);
            c.x1 = int16_t(vertical ? lo : a1);
            c.x2 = int16_t(vertical ? hi : a2);
            c.y1 = int16_t(vertical ? a1 : lo);
            c.y2 = int16_t(vertical ? a2 : hi);
        }
    }
    ocr_mem_free(seg, OCR_MEM_HERE);
    ocr_mem_free(full, OCR_MEM_HERE);
    return *error ? 0 : written;
}
