// The kind of a character code, as the layout analysis and the keyword and data extraction
// tell real characters from blanks and separators.
#pragma once

#include <stdint.h>

// 1 a real character, 0 a blank or control code, -1 a line or area separator (10, 12, 0xFFFE).
int maesyori_char_code_kind(uint16_t code);
