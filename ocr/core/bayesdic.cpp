// The Bayes dictionary file: 3525 big-endian records of 6628 bytes, read field by field
// into the tables of the dictionary set; and the MQDF wrappers, which hand the file to the
// recognition subsystem's loader by encoding.
#include "bayesdic.h"

#include <stdio.h>

#include "O9ipocrcore_recog.h"
#include "globaldata.h"
#include "line_reading.h"
#include "memcorewrapper.h"
#include "ocr_dictionaries.h"
#include "win32/paths.h"
#include "win32/pointers.h"

namespace {

ocr_bayes_dictionary g_bayes;

// The vectors of all records lie in one block, reached through the first record, so it has to be
// freed before the records are. The block count and the parameter pair are left alone.
void free_tables(ocr_bayes_dictionary* d) {
    if (d->records) ocr_mem_free(d->records[0].eigenvectors, OCR_MEM_HERE);
    ocr_mem_free(d->records, OCR_MEM_HERE);
    d->records = nullptr;
    d->record_count = 0;
    d->variance = 0;
    ocr_globals.dictionaries.bayes = nullptr;
}

// A length of zero succeeds without touching the file, which a load with no blocks needs for its
// vectors.
bool read_exact(FILE* f, void* to, size_t n) { return n == 0 || fread(to, 1, n, f) == n; }

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

}  // namespace

ocr_bayes_dictionary* bayes_dictionary() { return &g_bayes; }

// Loads the whole file into new tables and publishes them only when every record was read. The old
// tables go first, so a bad path or a short file leaves no dictionary loaded; only a block count
// out of range keeps the old one.
OCRCORE_EXPORT int WINAPI zuvo_ocr_init_bayes(const char* path, int32_t blocks) {
    // Past 20 blocks the padding would be negative: outside the format.
    if (blocks < 0 || blocks > OCR_BAYES_MAX_VECTORS) return OCR_DETAIL_RANGE;
    ocr_bayes_dictionary* d = &g_bayes;
    // A second load replaces the first one's tables rather than losing them.
    free_tables(d);
    d->n = blocks;
    if (!path || IsBadStringPtrA(path, 4096)) return OCR_DETAIL_OPEN;
    FILE* f = fopen(plat::map_path(path).c_str(), "rb");
    if (!f) return OCR_DETAIL_OPEN;

    const size_t n = static_cast<size_t>(blocks);
    const size_t classes = OCR_BAYES_RECORDS, vec = OCR_BAYES_VECTOR;
    auto* records = static_cast<ocr_bayes_record*>(ocr_mem_calloc(classes, sizeof(ocr_bayes_record), OCR_MEM_HERE));
    // With no blocks one byte is still requested, so that null means failure; the byte is freed
    // again at the end.
    auto* vectors = static_cast<int8_t*>(ocr_mem_malloc(n ? classes * n * vec : 1, OCR_MEM_HERE));
    if (!records || !vectors) {
        ocr_mem_free(records, OCR_MEM_HERE);
        ocr_mem_free(vectors, OCR_MEM_HERE);
        fclose(f);
        return OCR_DETAIL_MEMORY;
    }
    records[0].eigenvectors = vectors;  // the one block of every record's vectors
    float sum = 0.0f;
    bool whole = true;
    // A record is 4 + 288 + 576 + 5760 = 6628 bytes. With 8 blocks, 2304 bytes of vectors are kept
    // and the other 3456 are read into padding, so the next record starts in the right place.
    uint8_t head[4], raw[OCR_BAYES_VECTOR * 2], padding[OCR_BAYES_MAX_VECTORS * OCR_BAYES_VECTOR];
    for (size_t r = 0; r < classes && whole; ++r) {
        ocr_bayes_record& c = records[r];
        int8_t* own = vectors + r * n * vec;
        whole = read_exact(f, head, 4) && read_exact(f, c.mean, vec) && read_exact(f, raw, sizeof raw) &&
                read_exact(f, own, n * vec) &&
                (n == OCR_BAYES_MAX_VECTORS || read_exact(f, padding, (OCR_BAYES_MAX_VECTORS - n) * vec));
        if (!whole) break;
        c.code = be16(head);
        // One word of the file gives both weights their value.
        c.weight_h = c.weight_g = be16(head + 2);
        c.eigenvectors = n ? own : nullptr;
        for (size_t i = 0; i < vec; ++i) {
            const uint16_t w = be16(raw + 2 * i);
            // Every eigenvalue enters the sum, although only the first n are stored, so the
            // variance does not depend on the number of blocks.
            sum += static_cast<float>(w);
            if (i < n) c.eigenvalues[i] = w;
        }
    }
    fclose(f);
    if (!whole) {
        ocr_mem_free(vectors, OCR_MEM_HERE);
        ocr_mem_free(records, OCR_MEM_HERE);
        return OCR_DETAIL_READ;
    }
    records[0].eigenvectors = n ? vectors : nullptr;
    if (!n) ocr_mem_free(vectors, OCR_MEM_HERE);
    d->records = records;
    d->record_count = static_cast<int32_t>(classes);
    // The mean over all 3525 * 288 = 1015200 eigenvalues of the file.
    d->variance = sum / static_cast<float>(classes * vec);
    ocr_globals.dictionaries.bayes = d;
    return 0;
}

// Unlike a reload, which keeps the parameter pair, this also clears the pair and the block count.
OCRCORE_EXPORT int WINAPI zuvo_ocr_end_bayes(void) {
    free_tables(&g_bayes);
    g_bayes.n = 0;
    g_bayes.k = g_bayes.rerank = 0;
    return 0;
}

// The pair can be set before a dictionary is loaded, as it lives in the process-wide record and a
// load does not reset it.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_bayes_paramset(const int32_t* pair) try {
    if (!pair || IsBadReadPtr(pair, 2 * sizeof(int32_t))) return OCR_STATUS_NULL_POINTER;
    g_bayes.k = pair[0];
    g_bayes.rerank = pair[1];
    return 0;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_init_mqdf(const char* path) try {
    switch (ocr_encoding_mode) {
    case OCR_ENCODING_SHIFT_JIS:
    case OCR_ENCODING_EUC_KR:
        if (!path) return OCR_STATUS_NULL_POINTER;
        if (IsBadStringPtrA(path, 4096)) return OCR_STATUS_BAD_POINTER;
        return ocr_mqdf_load_dictionary(path, &ocr_globals.dictionaries);
    // These encodings take no file here: a null path succeeds and any other is refused.
    case OCR_ENCODING_GBK:
    case OCR_ENCODING_BIG5:
        return path ? OCR_STATUS_BAD_POINTER : 0;
    default:
        return OCR_STAGE_API | 0x15u;
    }
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_end_mqdf(void) try {
    mqdf_free_set(&ocr_globals.dictionaries);
    return 0;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}
