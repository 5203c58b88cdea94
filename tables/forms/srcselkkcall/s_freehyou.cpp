/*
 * Takes an array of table records apart from the inside out, since the inner pointers can be read
 * only while the array holding them still exists. The line and cell counts must still match their
 * arrays, because they alone bound the loops.
 */
#include "srcselkkcall/s_freehyou.h"

#include "memcorewrapper.h"

namespace {

void free_lines(SELKEISEN* lines, int32_t count) {
    if (!lines) return;
    for (int32_t i = 0; i < count; ++i) ocr_mem_free(lines[i].segments, OCR_MEM_HERE);
    ocr_mem_free(lines, OCR_MEM_HERE);
}

}  // namespace

void s_freehyou(SELHYOU* list, int32_t count) {
    if (list) {
        for (int32_t t = 0; t < count; ++t) {
            SELHYOU& table = list[t];
            free_lines(table.hlines, table.hlineCount);
            free_lines(table.vlines, table.vlineCount);
            if (table.cells) {
                for (int32_t c = 0; c < table.cellCount; ++c) ocr_mem_free(table.cells[c].items, OCR_MEM_HERE);
                ocr_mem_free(table.cells, OCR_MEM_HERE);
            }
            ocr_mem_free(table.frames, OCR_MEM_HERE);
        }
    }
    ocr_mem_free(list, OCR_MEM_HERE);
}
