// The ruled lines an accepted colour table reports: its line outputs are compacted to the
// reported lines, each given its box (diagonal strokes their two end points), kind,
// thickness and line index; the segment lists of the others are released.
#include <string.h>

#include "formsettings.h"
#include "memcorewrapper.h"
#include "srccolorwb/colorwb.h"

namespace {

SELKEISEN* take(int32_t n) {
    return static_cast<SELKEISEN*>(ocr_mem_calloc(n > 0 ? static_cast<size_t>(n) : 1, sizeof(SELKEISEN),
                                                  OCR_MEM_HERE));
}

// One direction: the reported records into `work`; returns how many.
template <class Line, class Box>
int32_t report(Line* lines, int32_t count, SELKEISEN* old, int32_t oldCount, bool diagonals, int32_t linesOnly,
               SELKEISEN* work, Box box) {
    int32_t k = 0;
    for (int32_t i = 0; i < count; ++i) {
        Line& L = lines[i];
        if (linesOnly == 1 || (diagonals && keep_diagonal_lines == 1 && L.kind == 3)) {
            L.usedByCell = 1;
            L.link = 0;
        }
        SELKEISEN* o = old && i < oldCount ? &old[i] : nullptr;
        if (L.usedByCell == 1 && L.link != -1) {
            SELKEISEN& r = work[k++];
            if (o) r = *o;
            box(L, r);
            r.kind = L.kind;
            r.one = 1;
            r.line = i;
            r.thickness = L.thickness;
        } else if (o) {
            ocr_mem_free(o->segments, OCR_MEM_HERE);
            memset(o, 0, sizeof *o);
        }
    }
    return k;
}

// An array of exactly n records copied from work, or null for none; false when out of memory.
bool exact(const SELKEISEN* work, int32_t n, SELKEISEN** out) {
    *out = nullptr;
    if (n == 0) return true;
    *out = take(n);
    if (!*out) return false;
    const size_t want = sizeof(SELKEISEN) * static_cast<size_t>(n);
    size_t have = ocr_mem_msize(const_cast<SELKEISEN*>(work), OCR_MEM_HERE);
    if (have > want) have = want;
    memcpy(*out, work, have);
    return true;
}

}  // namespace

int32_t setruledline_color(HLINE* hlines, int32_t hlineCount, VLINE* vlines, int32_t vlineCount, const HSEGMENT*,
                           int32_t, const VSEGMENT*, int32_t, SELHYOU* table, int32_t linesOnly) {
    if (hlineCount < 0) hlineCount = 0;
    if (vlineCount < 0) vlineCount = 0;
    SELKEISEN* hw = take(hlineCount);
    if (!hw) return 10;
    SELKEISEN* vw = take(vlineCount);
    if (!vw) {
        ocr_mem_free(hw, OCR_MEM_HERE);
        return 10;
    }
    const int32_t hk = report(hlines, hlineCount, table->hlines, table->hlineCount, true, linesOnly, hw,
                              [](const HLINE& L, SELKEISEN& r) {
                                  const bool diagonal = L.kind == 3;
                                  r.x1 = L.x1;
                                  r.y1 = diagonal ? L.leftY : L.y1;
                                  r.x2 = L.x2;
                                  r.y2 = diagonal ? L.rightY : L.y2;
                              });
    const int32_t vk = report(vlines, vlineCount, table->vlines, table->vlineCount, false, linesOnly, vw,
                              [](const VLINE& L, SELKEISEN& r) {
                                  r.x1 = L.x1;
                                  r.y1 = L.y1;
                                  r.x2 = L.x2;
                                  r.y2 = L.y2;
                              });
    SELKEISEN *hn = nullptr, *vn = nullptr;
    if (!exact(hw, hk, &hn)) {
        ocr_mem_free(hw, OCR_MEM_HERE);
        ocr_mem_free(vw, OCR_MEM_HERE);
        return 10;
    }
    ocr_mem_free(hw, OCR_MEM_HERE);
    if (!exact(vw, vk, &vn)) {
        ocr_mem_free(hn, OCR_MEM_HERE);
        ocr_mem_free(vw, OCR_MEM_HERE);
        return 10;
    }
    ocr_mem_free(vw, OCR_MEM_HERE);
    // Blocks only: the kept segment lists now belong to the new records.
    ocr_mem_free(table->hlines, OCR_MEM_HERE);
    ocr_mem_free(table->vlines, OCR_MEM_HERE);
    table->hlines = hn;
    table->hlineCount = hk;
    table->vlines = vn;
    table->vlineCount = vk;
    return 0;
}
