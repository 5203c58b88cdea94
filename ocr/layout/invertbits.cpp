#include <string.h>

#include "bitmap2myimg.h"
#include "memcorewrapper.h"

ocr_status invertbits_copy_inverted(const BYTE* rows, int32_t bytes_per_line, int32_t height, BYTE** copy) {
    *copy = nullptr;
    if (!rows || bytes_per_line <= 0 || height <= 0) return OCR_STATUS_NULL_POINTER;
    const size_t n = size_t(bytes_per_line) * size_t(height);
    auto* out = static_cast<BYTE*>(ocr_mem_malloc(n, OCR_MEM_HERE));
    if (!out) return OCR_STATUS_NO_MEMORY;
    // Whole 32-bit words, then whatever a row length that is not a multiple of 4 leaves.
    const size_t words = n / 4;
    for (size_t i = 0; i < words; ++i) {
        uint32_t w;
        memcpy(&w, rows + 4 * i, 4);
        w = ~w;
        memcpy(out + 4 * i, &w, 4);
    }
    for (size_t i = 4 * words; i < n; ++i) out[i] = BYTE(~rows[i]);
    *copy = out;
    return 0;
}
