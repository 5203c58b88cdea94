// Built into the recognition library, below both the layout analysis and the extraction that
// ask it.
#include "char_code_kind.h"

int maesyori_char_code_kind(uint16_t code) {
    if (code == 10 || code == 12 || code == 0xFFFE) return -1;
    if (code <= 9 || code == 11 || (code >= 13 && code <= 15) || code == 32 || code == 0x8140 || code >= 0xFFF0)
        return 0;
    return 1;
}
