// The records of keyword-driven extraction and of the estimation steps it shares with the
// extract-word extraction: the keyword list of the keyword file, the match record of one
// keyword under search with its labels and slots, the number table and the extract-word
// list of the date and company paths. Every array is engine-allocated, zero-filled and owned
// by the record holding it.
#pragma once

#include <stdint.h>

#include "ext_core_services.h"

// One keyword character with its labels (page characters whose candidates match it) and,
// per slot, the label it matched.
struct keyword_char {
    uint16_t code;  // full-width code; 0 any number string ("*" of a value pattern)
    uint16_t label_count;
    uint16_t* label_target;
    int32_t* label_rank;
    int32_t* slot_target;  // -1 not matched
    int32_t* slot_rank;
};

// One keyword under search: a label spelling, a value pattern or an extract-word item.
struct keyword_match {
    int32_t char_count;
    keyword_char* chars;
    int32_t label_count;  // all characters together
    int32_t best_size;
    uint16_t* label_target;  // every label, in keyword-character order
    int32_t* label_rank;
    int32_t* slot_parts;
    int32_t* slot_matched;  // 0 rejected
    int32_t* slot_links[4];  // -1 initially
    int32_t* slot_link_values[4];
    ocr_rect* slot_area;
    ocr_rect* slot_search_area;
    int32_t slot_count;
    int32_t neighbour_check;
};

struct number_table {
    uint16_t* digits;  // page-character index of each admitted character, in page order
    uint16_t* digit_ranks;
    int32_t digit_count;
    int32_t* next_digit;  // -1
    int32_t* prev_digit;  // -1
    int32_t* number_of;   // -1
    int32_t* number_heads;
    int32_t number_count;
    ocr_rect** number_boxes;  // per number: whole number first, then shorter prefixes
    int32_t* number_box_counts;
};

struct extract_word_entry {
    uint16_t code;  // as recognised; 0 for a number
    uint16_t is_number;
    int32_t target;
    uint16_t rank;
    ocr_rect box;
};

// Character classes of a keyword, in the order of its class flags.
enum keyword_class { KW_NUM, KW_ALP, KW_PER, KW_HYP, KW_DAT, KW_YEN, KW_HRG, KW_KTK, KW_KJI, KW_CLASS_COUNT };

struct keyword_def {
    char* name;
    int32_t up, down, left, right;  // 0 not searched, -1 unlimited, n > 0 eighths of an inch
    int32_t class_flags[KW_CLASS_COUNT][2];  // label path, value path
    int32_t all_flags[2];
    uint16_t* extra_codes;
    int32_t extra_code_count;
    keyword_match* label_matches;
    int32_t label_match_count;
    keyword_match* value_label_matches;
    int32_t value_label_match_count;
    number_table numbers;
    uint16_t* separators;
    int32_t separator_count;
};

struct keyword_value_def {
    keyword_match* patterns;
    int32_t pattern_count;
    number_table value_numbers;
    number_table found;
    extract_word_entry* extract_words;
    int32_t extract_word_count;
    int32_t date_path;
    int32_t company_path;
};

struct keyword_list {
    keyword_def* keywords;
    int32_t keyword_count;
    keyword_value_def* value_defs;  // parallel to keywords
    int32_t* area_numbers;
};

// Reads the keyword file into the three outputs, which are the caller's from the moment they
// are set, also on failure. 0; 0x10000 when the file cannot be opened, has no count or a
// count of 0 or less or above the limit, or ends early; 0x10001 when memory runs out (also a
// negative pattern count or a token that is not code page 932).
ocr_status readkeyword(const char* path, keyword_def** keywords, int32_t* keyword_count, keyword_value_def** values);

// Releases everything the list holds and clears it; missing parts are skipped.
void freekeyword(keyword_list* list);
// Releases every array of the table (each number's box list first) and zeroes its counts.
void freenumbertbl(number_table* table);
// Releases the characters, labels and slots of a match record and clears it.
void free_keyword_match(keyword_match* match);
