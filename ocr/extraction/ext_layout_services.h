// What keyword and data extraction use of the layout analysis: the kind of a character code.
#pragma once

#include <stdint.h>

// 1 a real character, 0 a blank or control code, -1 a line or area separator (10, 12, 0xFFFE).
int maesyori_char_code_kind(uint16_t code);
