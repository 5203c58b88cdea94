// The fields of the keyword records that character admission reads, until the keyword
// records and the full-width conversion of the keyword readers are in this library.
#pragma once

#include <stdint.h>

struct keyword_char {
    uint16_t code;  // full width; 0 any number
    uint16_t label_count;
};

struct keyword_match {
    int32_t char_count;
    keyword_char* chars;
};

// Class order of class_flags: num, alp, per, hyp, dat, yen, hrg, ktk, kji; [0] label path.
struct keyword_def {
    char* name;
    int32_t up, down, left, right;
    int32_t class_flags[9][2];
    int32_t all_flags[2];
    uint16_t* extra_codes;
    int32_t extra_code_count;
    keyword_match* label_matches;
    int32_t label_match_count;
};

struct keyword_list {
    keyword_def* keywords;
    int32_t keyword_count;
    void* value_defs;
    int32_t* area_numbers;
};

// The full-width form of a code and the code-page classes the admission asks about: digits,
// Latin letters, comma, period and minus to full width; the classes by their code ranges.
uint16_t keyword_full_width(uint16_t code);
int keyword_is_digit(unsigned int c);
int keyword_is_hiragana(unsigned int c);
int keyword_is_katakana(unsigned int c);
int keyword_is_kanji1(unsigned int c);
int keyword_is_kanji2(unsigned int c);
