#include "vda_area.h"

int ltc_check_box_size(int32_t a, int32_t b, int32_t, int32_t, int32_t left, int32_t top, int32_t right,
                       int32_t bottom) {
    const int64_t height = int64_t(bottom) - top, width = int64_t(right) - left;
    return 20 * int64_t(a) * height >= 10 * width && 100 * int64_t(b) > 44 * int64_t(a) ? 1 : 0;
}

void vda_freechars(ocr_doc_char** chars, int32_t count) {
    if (!chars) return;
    for (int32_t i = 0; i < count; ++i) ocr_mem_free(chars[i], OCR_MEM_HERE);
    ocr_mem_free(chars, OCR_MEM_HERE);
}

ocr_status vda_makechars2(const ocr_rect* rect, ocr_doc_char* const* chars, int32_t count, ocr_doc_char*** out,
                          int32_t* out_count) {
    *out = nullptr;
    *out_count = 0;
    int32_t n = 0;
    auto inside = [&](const ocr_doc_char* c) {
        const int32_t cx = (int32_t(c->rect.left) + c->rect.right) / 2;
        const int32_t cy = (int32_t(c->rect2.top) + c->rect2.bottom) / 2;
        return cx >= rect->left && cx <= rect->right && cy >= rect->top && cy <= rect->bottom;
    };
    for (int32_t i = 0; i < count; ++i) n += inside(chars[i]) ? 1 : 0;
    auto** list = static_cast<ocr_doc_char**>(ocr_mem_calloc(size_t(n > 0 ? n : 1), sizeof(ocr_doc_char*), OCR_MEM_HERE));
    if (!list) return 0x10001;
    int32_t m = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (!inside(chars[i])) continue;
        auto* copy = static_cast<ocr_doc_char*>(ocr_mem_calloc(1, sizeof(ocr_doc_char), OCR_MEM_HERE));
        if (!copy) {
            vda_freechars(list, m);
            return 0x10001;
        }
        for (int j = 0; j < 10; ++j) copy->candidates[j] = chars[i]->candidates[j];
        copy->certainty = chars[i]->certainty;
        copy->rect = chars[i]->rect;
        copy->rect2 = chars[i]->rect2;
        list[m++] = copy;
    }
    for (int32_t i = 0; i < m; ++i)
        for (int32_t j = i + 1; j < m; ++j)
            if (list[j]->rect.left < list[i]->rect.left) {
                ocr_doc_char* t = list[i];
                list[i] = list[j];
                list[j] = t;
            }
    *out = list;
    *out_count = m;
    return 0;
}
