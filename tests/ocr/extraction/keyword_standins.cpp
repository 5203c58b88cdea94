// Stand-ins for this program of what the keyword readers' character layer and the layout
// analysis provide: the full-width conversion of digits, Latin letters and the few signs the
// tests use, the code-page classes by their ranges, and the character-code kinds.
#include <stdint.h>

#include "ext_layout_services.h"
#include "keyword_records_standin.h"

uint16_t ext_to_zenkaku(uint16_t c) {
    if (c >= 0x30 && c <= 0x39) return uint16_t(0x824F + (c - 0x30));
    if (c >= 0x41 && c <= 0x5A) return uint16_t(0x8260 + (c - 0x41));
    if (c >= 0x61 && c <= 0x7A) return uint16_t(0x8281 + (c - 0x61));
    if (c == 0x2C) return 0x8143;
    if (c == 0x2E) return 0x8144;
    if (c == 0x2D) return 0x817C;
    return c;
}
int _ismbcdigit(unsigned int c) { return (c >= 0x30 && c <= 0x39) || (c >= 0x824F && c <= 0x8258); }
int _ismbchira(unsigned int c) { return c >= 0x829F && c <= 0x82F1; }
int _ismbckata(unsigned int c) { return c >= 0x8340 && c <= 0x8396; }
int _ismbcl1(unsigned int c) { return c >= 0x889F && c <= 0x9872; }
int _ismbcl2(unsigned int c) { return c >= 0x989F && c <= 0xEAA4; }

int maesyori_char_code_kind(uint16_t code) {
    if (code == 10 || code == 12 || code == 0xFFFE) return -1;
    if (code <= 9 || code == 11 || (code >= 13 && code <= 15) || code == 32 || code == 0x8140 || code >= 0xFFF0)
        return 0;
    return 1;
}

