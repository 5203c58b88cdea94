// Sixty-four pixels of a 1-bit row (most significant bit leftmost) as one word.
#pragma once

#include <stdint.h>
#include <string.h>

// The eight bytes at p as a word whose top bit is the first byte's first pixel.
inline uint64_t ocr_pixel_word(const uint8_t* p) {
    uint64_t w;
    memcpy(&w, p, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    return w;
}
