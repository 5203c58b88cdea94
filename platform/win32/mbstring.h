// Code page 932 (Shift-JIS) multibyte characters, as the C run time's multibyte services
// give them on a Japanese system, without a locale or iconv: the decoder, the character
// classes and the single-byte to double-byte conversion and back. A character code is a
// 16-bit value: a two-byte character is lead byte x 256 + trail byte, a single byte (ASCII
// or half-width katakana) is its byte value.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Lead bytes 0x81-0x9F and 0xE0-0xFC; trail bytes 0x40-0x7E and 0x80-0xFC.
bool cp932_is_lead(uint8_t byte);
bool cp932_is_trail(uint8_t byte);

// Decodes the character at bytes[0..size): its code into *code and its length (1 or 2);
// 0 when size is 0 or the character is broken (a lead byte at the end, or one followed by a
// byte that cannot trail it).
size_t cp932_decode(const uint8_t* bytes, size_t size, uint16_t* code);

// Decodes a whole string into at most capacity codes; the number of codes, or -1 when a
// broken sequence stands in it or the codes do not fit.
long cp932_decode_all(const uint8_t* bytes, size_t size, uint16_t* codes, size_t capacity);

// Character classes of the run time for code page 932.
int _ismbcdigit(unsigned int c);  // 0x30-0x39 and the full-width digits 0x824F-0x8258
int _ismbchira(unsigned int c);   // hiragana 0x829F-0x82F1
int _ismbckata(unsigned int c);   // katakana 0x8340-0x8396
int _ismbcl1(unsigned int c);     // JIS level-1 kanji 0x889F-0x9872
int _ismbcl2(unsigned int c);     // JIS level-2 kanji 0x989F-0xEAA4

// Printable ASCII (0x20-0x7E) and half-width katakana (0xA1-0xDF) to their full-width
// two-byte codes; every other code is returned unchanged.
unsigned int _mbbtombc(unsigned int c);
// The inverse: a full-width code of either table back to its single byte; others unchanged.
unsigned int _mbctombb(unsigned int c);
