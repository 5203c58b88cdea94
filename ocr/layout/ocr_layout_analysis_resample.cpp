#include "ocr_layout_analysis_resample.h"

#include <string.h>

#include "memcorewrapper.h"

void ocr_layout_analysis_resample_image(const uint8_t* source, int source_width, int source_height, int source_depth,
                                        uint8_t* target, int target_width, int target_height, int target_depth,
                                        float threshold) {
    // A zero target size would divide by zero below; nothing to do for it.
    if (!source || !target || source_width <= 0 || source_height <= 0 || target_width <= 0 || target_height <= 0)
        return;
    if ((source_depth != 1 && source_depth != 8) || (target_depth != 1 && target_depth != 8)) return;
    const size_t sstride = source_depth == 1 ? (size_t(source_width) + 7) / 8 : size_t(source_width);
    const size_t tstride = target_depth == 1 ? (size_t(target_width) + 7) / 8 : size_t(target_width);
    // Black pixels per source column over the current box rows, and their running sums.
    auto* columns = static_cast<uint32_t*>(ocr_mem_calloc(size_t(source_width) + 8, sizeof(uint32_t), OCR_MEM_HERE));
    auto* sums = static_cast<uint32_t*>(ocr_mem_calloc(size_t(source_width) + 1, sizeof(uint32_t), OCR_MEM_HERE));
    auto* spans = static_cast<int32_t*>(ocr_mem_calloc(2 * size_t(target_width), sizeof(int32_t), OCR_MEM_HERE));
    if (!columns || !sums || !spans) {
        ocr_mem_free(columns, OCR_MEM_HERE);
        ocr_mem_free(sums, OCR_MEM_HERE);
        ocr_mem_free(spans, OCR_MEM_HERE);
        return;
    }
    memset(target, 0, tstride * size_t(target_height));
    const float qx = float(source_width) / float(target_width);
    const float qy = float(source_height) / float(target_height);
    for (int j = 0; j < target_width; ++j) {
        int c0 = int(qx * float(j)), c1 = int(qx * float(j + 1));
        if (c1 > source_width - 1) c1 = source_width - 1;
        if (c0 > c1) c0 = c1;
        spans[2 * j] = c0;
        spans[2 * j + 1] = c1;
    }
    for (int i = 0; i < target_height; ++i) {
        int r0 = int(qy * float(i)), r1 = int(qy * float(i + 1));
        if (r1 > source_height - 1) r1 = source_height - 1;
        if (r0 > r1) r0 = r1;
        memset(columns, 0, sizeof(uint32_t) * size_t(source_width));
        for (int r = r0; r <= r1; ++r) {
            const uint8_t* row = source + size_t(r) * sstride;
            if (source_depth == 8) {
                for (int x = 0; x < source_width; ++x) columns[x] += row[x] != 0;
            } else {
                const int bytes = int(sstride);
                for (int b = 0; b < bytes; ++b) {
                    const unsigned v = row[b];
                    uint32_t* c = columns + 8 * b;  // room for the padding bits of the last byte
                    for (int bit = 0; bit < 8; ++bit) c[bit] += (v >> (7 - bit)) & 1u;
                }
            }
        }
        sums[0] = 0;
        for (int x = 0; x < source_width; ++x) sums[x + 1] = sums[x] + columns[x];
        const float rows = float(r1 - r0 + 1);
        uint8_t* out = target + size_t(i) * tstride;
        for (int j = 0; j < target_width; ++j) {
            const int c0 = spans[2 * j], c1 = spans[2 * j + 1];
            const float share = float(sums[c1 + 1] - sums[c0]) / (rows * float(c1 - c0 + 1));
            if (!(share > threshold)) continue;
            if (target_depth == 8) out[j] = 1;
            else out[j >> 3] |= uint8_t(0x80u >> (j & 7));
        }
    }
    ocr_mem_free(columns, OCR_MEM_HERE);
    ocr_mem_free(sums, OCR_MEM_HERE);
    ocr_mem_free(spans, OCR_MEM_HERE);
}
