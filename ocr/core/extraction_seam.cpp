#include "extraction_seam.h"

#include "memcorewrapper.h"

namespace {
const extraction_services no_bodies{};
const extraction_services* current = &no_bodies;
}  // namespace

const extraction_services& extraction_seam() { return *current; }

void extraction_seam_set(const extraction_services* services) { current = services ? services : &no_bodies; }

void ext_freekeyword(ext_keyword_set* sets, uint32_t count) {
    if (!sets) return;
    for (uint32_t i = 0; i < count; ++i) {
        ext_keyword_set& s = sets[i];
        for (int32_t j = 0; s.items && j < s.item_count; ++j) {
            ocr_mem_free(s.items[j].text, OCR_MEM_HERE);
            ocr_mem_free(s.items[j].matches, OCR_MEM_HERE);
        }
        ocr_mem_free(s.items, OCR_MEM_HERE);
        ocr_mem_free(s.data, OCR_MEM_HERE);
    }
    ocr_mem_free(sets, OCR_MEM_HERE);
}

int ep_erase_line_segment(int direction, BYTE* rows, int width, int bytes_per_line, int height, int x1, int y1, int x2,
                          int y2, const int32_t* record) {
    const auto body = current->erase_line_segment;
    return body ? body(direction, rows, width, bytes_per_line, height, x1, y1, x2, y2, record) : 0;
}

ocr_status ext_clique(int32_t n, const int32_t* matrix, int32_t* aux, int32_t** list, int32_t limit) {
    const auto body = current->clique;
    return body ? body(n, matrix, aux, list, limit) : 0x10000u;
}
