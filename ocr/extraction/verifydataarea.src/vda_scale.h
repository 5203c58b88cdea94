// Text-image pixels per page pixel. Areas, character records and answers are kept in the
// page's own pixels; the text image they are read again in is the page reduced by the
// document's reduction factor and then magnified, so one page pixel is magnification /
// reduction text-image pixels: 2 at 200 dpi, 1 at 300 and 400 dpi, 2/3 at 600 dpi.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

struct vda_scale {
    int32_t num = 1;
    int32_t den = 1;

    vda_scale() = default;
    // A text image f times the page (f below 1 counts as 1).
    vda_scale(int32_t f) : num(f > 0 ? f : 1) {}
    vda_scale(int32_t n, int32_t d) : num(n > 0 ? n : 1), den(d > 0 ? d : 1) {
        int32_t a = num, b = den;
        while (b) {
            const int32_t t = a % b;
            a = b;
            b = t;
        }
        num /= a;
        den /= a;
    }
    // The first text-image pixel of page pixel x.
    int64_t to_text(int64_t x) const { return x * num / den; }
    // The last text-image pixel of page pixel x.
    int64_t to_text_last(int64_t x) const { return ((x + 1) * num + den - 1) / den - 1; }
    // The page pixel that holds text-image pixel t.
    int64_t to_page(int64_t t) const { return t * den / num; }
    bool operator==(const vda_scale& o) const { return num == o.num && den == o.den; }
};

// The scale of the document's text image: its magnification over the document's reduction.
inline vda_scale vda_text_scale(const ocr_document_structure* doc) {
    const int32_t m = doc && doc->text_params ? doc->text_params->magnification : 1;
    return vda_scale(m, doc ? doc->reduction : 1);
}
