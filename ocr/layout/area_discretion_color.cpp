// The area split of colour documents: rule candidates and big areas among the components,
// with the rule thickness limited by the engine setting.
#include <algorithm>

#include "area_judge.h"
#include "engineparam.h"
#include "memcorewrapper.h"

// Sorts the components into long thin rules and big areas, skipping the rest, and returns the
// number of big areas. The character size is first brought into a usable range and sets both
// limits. One pass counts each kind so that the arrays fit, and a second applies the same tests
// and fills them. The caller owns both arrays, and each rule is shrunk to a point in the caller's
// component list.
int area_discretion_color(ocr_cc_rect* components, int largest_mean, int count, int char_size, int percent,
                          ocr_area_item** big, ocr_area_pair* rules) {
    if (big) *big = nullptr;
    if (rules) *rules = {0, 0, nullptr};
    if (!components || count <= 0 || !big || !rules) return 0;
    int d = char_size;
    if (d == largest_mean || d < 8)
        d = 20;
    else if (d > 200)
        d = 200;
    else if (largest_mean < 4 * d)
        return 0;
    // A setting below 1 lifts the thickness limit. With d 20, a 200 x 5 box is a rule (200 > 80,
    // 5/200 = 0.025), while 200 x 7 is not (0.035).
    const int separatorMax = get_engine_param_SeparatorHeightMax();
    const uint16_t bigSide = uint16_t(uint16_t(d) * uint16_t(percent) / 100);
    auto isRule = [&](const ocr_cc_rect& c) {
        const int w = c.x2 - c.x1 + 1, h = c.y2 - c.y1 + 1;
        const int longer = std::max(w, h), shorter = std::min(w, h);
        return longer > 4 * d && float(shorter) / float(longer) < 0.03f &&
               (separatorMax < 1 || shorter < separatorMax);
    };
    auto isBig = [&](const ocr_cc_rect& c) {
        return uint16_t(((c.x2 - c.x1 + 1) + (c.y2 - c.y1 + 1)) / 2) >= bigSide;
    };
    int nRules = 0, nBig = 0;
    for (int i = 0; i < count; ++i) {
        if (isRule(components[i]))
            ++nRules;
        else if (isBig(components[i]))
            ++nBig;
    }
    auto* r = static_cast<ocr_area_item*>(ocr_mem_calloc(size_t(nRules ? nRules : 1), sizeof(ocr_area_item), OCR_MEM_HERE));
    auto* b = static_cast<ocr_area_item*>(ocr_mem_calloc(size_t(nBig ? nBig : 1), sizeof(ocr_area_item), OCR_MEM_HERE));
    if (!r || !b || nRules > 0xFFFF) {
        ocr_mem_free(r, OCR_MEM_HERE);
        ocr_mem_free(b, OCR_MEM_HERE);
        return 0;
    }
    int kr = 0, kb = 0;
    for (int i = 0; i < count; ++i) {
        ocr_cc_rect& c = components[i];
        if (isRule(c)) {
            const int w = c.x2 - c.x1 + 1, h = c.y2 - c.y1 + 1;
            r[kr++] = {c.x1, c.y1, c.x2, c.y2, uint16_t(h < w ? 4 : 5), 0};
            // Collapses the component onto its top left corner, so that later users of the list no
            // longer see its extent. The rule was recorded just above, so its real box survives
            // there.
            c.x2 = c.x1;
            c.y2 = c.y1;
        } else if (isBig(c)) {
            b[kb++] = {c.x1, c.y1, c.x2, c.y2, uint16_t(i), 0};
        }
    }
    rules->count = uint16_t(kr);
    rules->boxes = r;
    *big = b;
    return kb;
}
