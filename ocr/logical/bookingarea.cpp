/*
 * Measures how much two rectangles cover each other and finds the commonest character height on a
 * page by histogram. The two versioned estimators only check their parameter records, unpack them
 * and pass the numbers to the shared ls_estimate_char_height, which writes the result into the
 * caller's state.
 */
#include "bookingarea.h"

#include <algorithm>

#include "logical_alloc.h"

ocr_status ls_calculate_bookingarea(ocr_point start1, ocr_point end1, ocr_point start2, ocr_point end2,
                                    uint16_t* ratio1, uint16_t* ratio2) {
    const uint32_t left = std::max(OCR_POINT_X(start1), OCR_POINT_X(start2));
    const uint32_t right = std::min(OCR_POINT_X(end1), OCR_POINT_X(end2));
    const uint32_t top = std::max(OCR_POINT_Y(start1), OCR_POINT_Y(start2));
    const uint32_t bottom = std::min(OCR_POINT_Y(end1), OCR_POINT_Y(end2));
    uint16_t a = 0, b = 0;
    // The coordinates are unsigned, so the differences below would wrap for disjoint rectangles.
    // Rectangles that only touch pass this test, but their overlap is 0.
    if (left <= right && top <= bottom) {
        // Scaling before the division keeps the per mille in integers: a 50x100 overlap of a
        // 100x100 rectangle gives 5000000 / 10000 = 500. A share under one per mille truncates to
        // 0.
        const uint64_t overlap = uint64_t(right - left) * (bottom - top) * 1000u;
        auto area = [](ocr_point s, ocr_point e) {
            return int64_t(int32_t(OCR_POINT_X(e)) - OCR_POINT_X(s)) * (int32_t(OCR_POINT_Y(e)) - OCR_POINT_Y(s));
        };
        const int64_t area1 = area(start1, end1), area2 = area(start2, end2);
        if (area1 > 0) a = uint16_t(overlap / uint64_t(area1));
        if (area2 > 0) b = uint16_t(overlap / uint64_t(area2));
    }
    if (ratio1) *ratio1 = a;
    if (ratio2) *ratio2 = b;
    return 0;
}

ocr_status ls_estimate_char_height(const ocr_document_input* input, const ocr_document_structure* document,
                                   uint32_t r, uint32_t h0, uint32_t n, uint32_t t, int mode, ls_state* state) {
    if (!document || !state || !state->char_height || n == 0) return 0x10000u;
    // Counting starts without clearing, so it relies on LS_ALLOC returning zeroed memory.
    uint32_t* counter = LS_ALLOC(uint32_t, n);
    if (!counter) return 0x10001u;
    bool any = false;
    for (uint32_t i = 0; document->chars && i < document->char_count; ++i) {
        const ocr_doc_char* c = document->chars[i];
        if (!c || (c->rect.top == 0 && c->rect.bottom == 0)) continue;
        bool counts;
        // Modes 0 and 1 apply the threshold, 2 and 3 count every character, and higher modes count
        // none, which ends in 0x10000.
        if (mode < 0)  // version 1
            counts = c->certainty > t;
        else
            counts = ((mode == 0 || mode == 1) && c->certainty > t) || mode == 2 || mode == 3;
        if (!counts) continue;
        const uint32_t h = uint32_t(c->rect.bottom - c->rect.top) & 0xFFFFu;
        // The last bin collects everything too tall: with n = 100 a height of 250 lands in bin 99.
        ++counter[h < n ? h : n - 1];
        any = true;
    }
    if (!any) {
        LS_FREE(counter);
        return 0x10000u;
    }
    const int32_t resolution = input && input->image ? input->image->resolution : 0;
    // The added 0.1 keeps rounding from losing a pixel: 12 at 300 dpi on a 200 dpi page gives
    // about 8.1, so the search starts at 8.
    const float scaled = r ? float(h0) / float(r) * float(resolution) + 0.1f : 0.0f;
    const uint32_t start = scaled > 0.0f ? uint32_t(scaled) : 0u;
    uint32_t best = 0;
    // The strict comparison keeps the lower height on a tie.
    for (uint32_t k = start; k < n; ++k)
        if (counter[best] < counter[k]) best = k;
    *state->char_height = best;
    LS_FREE(counter);
    return 0;
}

ocr_status ls_estimate_char_height_v1(const ocr_document_input* input, const ocr_document_structure* document,
                                      const ls_params_v1* params, ls_state* state) {
    if (!params || !params->general || !params->characters) return 0x10000u;
    return ls_estimate_char_height(input, document, params->general->resolution,
                                   params->characters->min_char_height, params->characters->histogram_size,
                                   params->characters->certainty_threshold, -1, state);
}

ocr_status ls_estimate_char_height_v2(const ocr_document_input* input, const ocr_document_structure* document,
                                      const ls_attribute* defaults, ls_state* state, int32_t mode) {
    if (!defaults || !defaults->general || !defaults->string) return 0x10000u;
    const ls_attr_general& g = *defaults->general;
    const ls_attr_string& s = *defaults->string;
    // Negative values would turn into huge unsigned ones in the casts below.
    if (g.resolution < 0 || s.min_char_height < 0 || s.histogram_size < 0) return 0x10000u;
    return ls_estimate_char_height(input, document, uint32_t(g.resolution), uint32_t(s.min_char_height),
                                   uint32_t(s.histogram_size), uint32_t(s.certainty_threshold),
                                   mode < 0 ? 4 : mode, state);  // a negative mode counts nothing, as 4 does
}
