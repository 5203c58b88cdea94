// The fit table of the lattice: which lattice character may fill which pattern position, by
// reading each character once freely and once per position restricted to its codes.
#include "ltc_lattice.h"

#include "extractword.src/extractword.h"
#include "vda_recognise.h"

// Fills a table with a row per pattern position and a column per character, where 1 means the
// character may stand there. A position without codes accepts every character, while a separator
// read freely fits only such positions. Otherwise the restricted reading must agree with the free
// one after widening, or have a small enough distance: at 1000, a free distance of 700 passes
// (7000 >= 7000) and 699 fails. Status 0x20008 counts as a reading; other failures stop both
// loops.
ocr_status ltc_makecorrespond(ocr_image_args* image, const void* options, ocr_doc_char* const* k, int32_t k_count,
                              uint16_t* const* codes, const int32_t* code_counts, int32_t P, const ocr_rect* s,
                              int32_t*** correspond) {
    *correspond = nullptr;
    // Without this exit, ltc_new_table's null for zero rows would be reported as 0x10001; success
    // can therefore come with a null table.
    if (P <= 0) return 0;
    int32_t** t = ltc_new_table(P, k_count, 0);
    if (!t) return 0x10001;
    ocr_status st = 0;
    for (int32_t j = 0; j < k_count && st == 0; ++j) {
        const ocr_rect box = vda_clipped_box(k[j], *s);
        ocr_doc_char free_reading{};
        st = vda_ocr_char3(image, &box, options, &free_reading, nullptr, 0);
        if (st != 0 && st != 0x20008) break;
        st = 0;
        const uint16_t r0 = free_reading.candidates[0].code;
        for (int32_t i = 0; i < P; ++i) {
            if (code_counts[i] == 0) {
                t[i][j] = 1;
                continue;
            }
            if (vda_is_separator(r0)) continue;
            uint16_t two[2];
            const uint16_t* list = nullptr;
            const int32_t lc = vda_position_codes(codes[i], code_counts[i], two, &list);
            ocr_doc_char q{};
            st = vda_ocr_char3(image, &box, options, &q, list, lc);
            if (st != 0 && st != 0x20008) break;
            st = 0;
            const int64_t dq = q.candidates[0].distance, dr = free_reading.candidates[0].distance;
            if (ext_to_zenkaku(q.candidates[0].code) == ext_to_zenkaku(r0)) t[i][j] = 1;
            else if (dq == 0) t[i][j] = dr != 0 ? 1 : 0;
            else if (dq <= 700) t[i][j] = 1;
            else t[i][j] = dr * 10 >= dq * 7 ? 1 : 0;  // dr / dq >= 0.7
        }
    }
    if (st != 0) {
        ltc_free_table(t, P);
        return st;
    }
    *correspond = t;
    // The caller now owns the table, a single block released through ltc_free_table.
    return 0;
}
