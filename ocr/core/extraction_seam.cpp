#include "extraction_seam.h"

#include "memcorewrapper.h"

namespace {
const extraction_services no_bodies{};
const extraction_services* current = &no_bodies;
}  // namespace

const extraction_services& extraction_seam() { return *current; }

void extraction_seam_set(const extraction_services* services) { current = services ? services : &no_bodies; }

int ep_erase_line_segment(int direction, BYTE* rows, int width, int bytes_per_line, int height, int x1, int y1, int x2,
                          int y2, const int32_t* record) {
    const auto body = current->erase_line_segment;
    return body ? body(direction, rows, width, bytes_per_line, height, x1, y1, x2, y2, record) : 0;
}

ocr_status ext_clique(int32_t n, const int32_t* matrix, int32_t* aux, int32_t** list, int32_t limit) {
    const auto body = current->clique;
    return body ? body(n, matrix, aux, list, limit) : 0x10000u;
}
