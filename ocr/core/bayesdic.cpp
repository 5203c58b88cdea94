// The Bayes dictionary file: 3525 big-endian records of 6628 bytes, read field by field
// into the tables of the dictionary set; and the MQDF wrappers, which hand the file to the
// recognition subsystem's loader by encoding.
#include "bayesdic.h"

#include <stdio.h>

#include "O9ipocrcore_recog.h"
#include "globaldata.h"
#include "line_reading_seam.h"
#include "memcorewrapper.h"
#include "recognition_seam.h"
#include "win32/paths.h"
#include "win32/pointers.h"

namespace {

ocr_bayes_dictionary g_bayes;

void free_tables(ocr_bayes_dictionary* d) {
    ocr_mem_free(d->codes, OCR_MEM_HERE);
    ocr_mem_free(d->bytes, OCR_MEM_HERE);
    ocr_mem_free(d->candidates, OCR_MEM_HERE);
    ocr_mem_free(d->blocks, OCR_MEM_HERE);
    ocr_mem_free(d->values1, OCR_MEM_HERE);
    ocr_mem_free(d->values2, OCR_MEM_HERE);
    d->codes = nullptr;
    d->bytes = nullptr;
    d->candidates = nullptr;
    d->blocks = nullptr;
    d->values1 = d->values2 = nullptr;
}

bool read_exact(FILE* f, void* to, size_t n) { return n == 0 || fread(to, 1, n, f) == n; }

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

}  // namespace

ocr_bayes_dictionary* bayes_dictionary() {
    ocr_globals.dictionaries.bayes = &g_bayes;
    return &g_bayes;
}

OCRCORE_EXPORT int WINAPI zuvo_ocr_init_bayes(const char* path, int32_t blocks) {
    // Past 20 blocks the padding would be negative: outside the format.
    if (blocks < 0 || blocks > OCR_BAYES_MAX_BLOCKS) return OCR_DETAIL_RANGE;
    ocr_bayes_dictionary* d = bayes_dictionary();
    // A second load replaces the first one's tables rather than losing them.
    free_tables(d);
    d->block_count = blocks;
    if (!path || IsBadStringPtrA(path, 4096)) return OCR_DETAIL_OPEN;
    FILE* f = fopen(plat::map_path(path).c_str(), "rb");
    if (!f) return OCR_DETAIL_OPEN;

    const size_t n = static_cast<size_t>(blocks);
    const size_t classes = OCR_BAYES_CLASSES, vec = OCR_BAYES_VECTOR;
    uint16_t* words = nullptr;
    d->codes = static_cast<uint16_t*>(ocr_mem_malloc(classes * 2, OCR_MEM_HERE));
    d->bytes = static_cast<uint8_t*>(ocr_mem_malloc(classes * vec, OCR_MEM_HERE));
    words = static_cast<uint16_t*>(ocr_mem_malloc(classes * vec * 2, OCR_MEM_HERE));
    d->candidates = static_cast<uint16_t*>(ocr_mem_malloc(n ? classes * n * 2 : 1, OCR_MEM_HERE));
    d->blocks = static_cast<uint8_t*>(ocr_mem_malloc(n ? classes * n * vec : 1, OCR_MEM_HERE));
    d->values1 = static_cast<int32_t*>(ocr_mem_malloc(classes * 4, OCR_MEM_HERE));
    d->values2 = static_cast<int32_t*>(ocr_mem_malloc(classes * 4, OCR_MEM_HERE));
    if (!d->codes || !d->bytes || !words || !d->candidates || !d->blocks || !d->values1 || !d->values2) {
        ocr_mem_free(words, OCR_MEM_HERE);
        free_tables(d);
        fclose(f);
        return OCR_DETAIL_MEMORY;
    }

    float sum = 0.0f;
    bool whole = true;
    uint8_t head[4], raw[OCR_BAYES_VECTOR * 2], padding[OCR_BAYES_MAX_BLOCKS * OCR_BAYES_VECTOR];
    for (size_t r = 0; r < classes && whole; ++r) {
        uint16_t* w = words + r * vec;
        whole = read_exact(f, head, 4) && read_exact(f, d->bytes + r * vec, vec) && read_exact(f, raw, sizeof raw) &&
                read_exact(f, d->blocks + r * n * vec, n * vec) &&
                (n == OCR_BAYES_MAX_BLOCKS || read_exact(f, padding, (OCR_BAYES_MAX_BLOCKS - n) * vec));
        if (!whole) break;
        d->codes[r] = be16(head);
        d->values1[r] = d->values2[r] = be16(head + 2);
        for (size_t i = 0; i < vec; ++i) {
            w[i] = be16(raw + 2 * i);
            sum += static_cast<float>(w[i]);
        }
        for (size_t i = 0; i < n; ++i) d->candidates[r * n + i] = w[i];
    }
    ocr_mem_free(words, OCR_MEM_HERE);
    fclose(f);
    if (!whole) {
        free_tables(d);
        return OCR_DETAIL_READ;
    }
    d->mean = sum / static_cast<float>(classes * vec);
    return 0;
}

OCRCORE_EXPORT int WINAPI zuvo_ocr_end_bayes(void) {
    ocr_bayes_dictionary* d = bayes_dictionary();
    free_tables(d);
    d->block_count = 0;
    d->params[0] = d->params[1] = 0;
    return 0;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_bayes_paramset(const int32_t* pair) {
    if (!pair || IsBadReadPtr(pair, 2 * sizeof(int32_t))) return OCR_STATUS_NULL_POINTER;
    ocr_bayes_dictionary* d = bayes_dictionary();
    d->params[0] = pair[0];
    d->params[1] = pair[1];
    return 0;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_init_mqdf(const char* path) {
    switch (ocr_encoding_mode) {
    case OCR_ENCODING_SHIFT_JIS:
    case OCR_ENCODING_EUC_KR:
        if (!path) return OCR_STATUS_NULL_POINTER;
        if (IsBadStringPtrA(path, 4096)) return OCR_STATUS_BAD_POINTER;
        return ocr_line_reading()->mqdf_load_dictionary(path, &ocr_globals.dictionaries);
    case OCR_ENCODING_GBK:
    case OCR_ENCODING_BIG5:
        return path ? OCR_STATUS_BAD_POINTER : 0;
    default:
        return OCR_STAGE_API | 0x15u;
    }
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_end_mqdf(void) {
    ocr_recognition()->mqdf_free_dictionary(&ocr_globals.dictionaries);
    return 0;
}
