// The run time's single-byte to double-byte conversion of the Japanese code page (932),
// without locale or iconv.
#pragma once

// The full-width double-byte code of a single-byte character: 0x20-0x7E (space, ASCII) and
// 0xA1-0xDF (half-width katakana) map to their code-page 932 full-width forms; every other
// value comes back unchanged.
unsigned int _mbbtombc(unsigned int c);
