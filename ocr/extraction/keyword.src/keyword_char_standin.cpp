// The character classes of character admission, until the code-page layer of the keyword
// readers serves them.
#include "keyword_records_standin.h"

// Shifts digits and letters by their offset into the matching full-width run: 0x37 becomes 0x824F
// + 7 = 0x8256. Codes without a mapping, including those already full width, come back unchanged.
uint16_t keyword_full_width(uint16_t c) {
    if (c >= 0x30 && c <= 0x39) return uint16_t(0x824F + (c - 0x30));
    if (c >= 0x41 && c <= 0x5A) return uint16_t(0x8260 + (c - 0x41));
    if (c >= 0x61 && c <= 0x7A) return uint16_t(0x8281 + (c - 0x61));
    if (c == 0x2C) return 0x8143;
    if (c == 0x2E) return 0x8144;
    if (c == 0x2D) return 0x817C;
    return c;
}
// Accepts a digit in either width, so it gives the same answer before and after
// keyword_full_width.
int keyword_is_digit(unsigned int c) { return (c >= 0x30 && c <= 0x39) || (c >= 0x824F && c <= 0x8258); }
int keyword_is_hiragana(unsigned int c) { return c >= 0x829F && c <= 0x82F1; }
int keyword_is_katakana(unsigned int c) { return c >= 0x8340 && c <= 0x8396; }
int keyword_is_kanji1(unsigned int c) { return c >= 0x889F && c <= 0x9872; }
int keyword_is_kanji2(unsigned int c) { return c >= 0x989F && c <= 0xEAA4; }
