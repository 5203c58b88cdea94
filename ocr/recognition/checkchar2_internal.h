// The code-dependent rules that the Shift-JIS checks and their GBK twins share.
#pragma once

#include <stdint.h>

struct ocr_work_area;

namespace checkchar2 {
struct rules {
    int (*latin_class)(uint16_t);
    int (*size_class)(uint16_t, int, int);
    uint16_t (*choose_case)(int, int, uint16_t, int, ocr_work_area*);
    uint16_t tall_digits_from, tall_digits_to;  // full-width digits that are tall references
    uint16_t cell_codes_from, cell_codes_to;    // letter-like codes of the cell extension
    bool gbk;
};
}  // namespace checkchar2
