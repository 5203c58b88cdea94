// Sixty-four pixels of a 1-bit row (most significant bit leftmost) as one word, and the
// black pixels of a word.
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

// The set bits of a word, without the processor's count instruction (which plain x86-64
// lacks and the compiler would make a library call).
inline int ocr_bit_count64(uint64_t v) {
    v = v - ((v >> 1) & 0x5555555555555555ull);
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return int((v * 0x0101010101010101ull) >> 56);
}

// Pixels and runs of a row fed 64 pixels at a time, first pixel in the top bit: a run starts
// at a black pixel after a white one or the row's start.
struct ocr_row_word_counts {
    unsigned pixels = 0, runs = 0;
    uint64_t before = 0;  // the pixel before the next word
    void add(uint64_t w) {
        pixels += unsigned(__builtin_popcountll(w));
        runs += unsigned(__builtin_popcountll(w & ~((w >> 1) | (before << 63))));
        before = w & 1;
    }
};
