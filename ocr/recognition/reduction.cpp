// The reduction table: 16 rows of 288 weights that project a feature to 16 values.
#include <stdio.h>

#include <string>

#include "feat2.h"
#include "globaldata.h"
#include "memcorewrapper.h"
#include "ocr_dictionaries.h"
#include "win32/paths.h"

// Returns 1 without tables or memory, 4 when the file cannot be opened, 5 on a read error and 6
// when it is too short. The old table stays in use in each of these cases, since it is released
// only once the new one is complete.
int reduction_load_table(const char* path, ocr_dictionary_set* set) {
    ocr_dictionary_tables* t = ocr_tables(set);
    if (!t) return 1;
    FILE* f = fopen(plat::map_path(std::string(path)).c_str(), "rb");
    if (!f) return 4;
    uint8_t bytes[OCR_REDUCTION_VALUES * 2];
    size_t got = fread(bytes, 1, sizeof bytes, f);
    int rc = got == sizeof bytes ? 0 : (ferror(f) ? 5 : 6);
    fclose(f);
    if (rc) return rc;
    auto* table = static_cast<int16_t*>(ocr_mem_malloc(sizeof(int16_t) * OCR_REDUCTION_VALUES, OCR_MEM_HERE));
    if (!table) return 1;
    // Weights are stored high byte first: 0x01 0x02 gives 258, 0xFF 0xFE gives -2.
    for (int i = 0; i < OCR_REDUCTION_VALUES; ++i) table[i] = int16_t(uint16_t(bytes[2 * i] << 8 | bytes[2 * i + 1]));
    ocr_mem_free(t->reduction, OCR_MEM_HERE);
    t->reduction = table;
    return 0;
}

void reduction_project(const ocr_feature_vector* feature, ocr_feature_vector* reduced, const ocr_dictionary_set* set) {
    const ocr_dictionary_tables* t = ocr_tables(set);
    reduced->dimension = OCR_REDUCED_DIMS;
    for (int i = 0; i < OCR_REDUCED_DIMS; ++i) {
        int16_t sum = 0;  // wraps, as the stored templates were made with
        // Without a loaded table the sum stays 0, so the output is all zeros.
        if (t && t->reduction) {
            const int16_t* row = t->reduction + i * OCR_FEATURE_DIMS;
            for (int d = 0; d < OCR_FEATURE_DIMS; ++d)
                sum = int16_t(uint16_t(sum) + uint16_t(int32_t(feature->values[d]) * row[d]));
        }
        // Division keeps the high part and rounds toward zero: -300 gives -1, where a shift would
        // give -2.
        reduced->values[i] = int8_t(sum / 256);
    }
}
